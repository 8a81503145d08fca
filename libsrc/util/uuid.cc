// Time-based (version 1) UUIDs: a 60-bit timestamp in 100-ns units since
// 1582-10-15, a 14-bit clock sequence and a 48-bit node id.
//
// The node id and the last state live in two small files, "nodeid" (6 bytes)
// and "state" (16 bytes: timestamp u64 LE, node 6 bytes, clock sequence u16
// LE), in a per-user state directory. Files are replaced atomically (written
// aside, then renamed). Without a usable directory the generator works from
// memory; a file that cannot be read or written never fails a call.
#include <fcntl.h>
#include <md5.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "util/util.h"

namespace {

// 100-ns intervals between 1582-10-15 and 1970-01-01.
constexpr uint64_t kGregorianOffset = 122192928000000000ull;
// Upper limit of the counter added to a single clock reading before uuid_get_time has to wait for
// a new one.
constexpr unsigned kTicksPerClock = 1024;
constexpr uint64_t kSaveInterval = 100000000ull;  // 10 s in 100-ns units

// Memory form of the "state" file. It is packed and unpacked field by field, so the order of
// members here does not affect the file layout.
struct State {
    uint64_t timestamp;
    uuid_node_t node;
    uint16_t clockseq;
};

// One instance serves all threads. The mutex is recursive because uuid_create holds it while
// calling public functions that lock it again; a plain mutex would deadlock there. The bool flags
// separate "not looked up yet" from a value that is empty or zero.
struct Generator {
    std::recursive_mutex lock;
    bool dir_known = false;
    std::string dir;  // "" when there is none
    bool node_known = false;
    uuid_node_t node{};
    bool state_loaded = false;
    State state{};
    // False until the first uuid_write_state, which then sets next_save to its own timestamp so
    // that this first state goes to disk at once.
    bool save_armed = false;
    uint64_t next_save = 0;
    bool time_started = false;
    uint64_t last_time = 0;
    unsigned ticks = 0;
    bool seeded = false;
    unsigned seed = 0;
};

Generator& gen()
{
    static Generator* g = new Generator;  // never destroyed: usable during exit
    return *g;
}

// mkdir -p with mode 0700 for the parts it creates.
bool make_dirs(const std::string& path)
{
    struct stat st;
    // An existing path ends the recursion. Something other than a directory in that place makes
    // the whole call fail.
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    // Parents come first: for /a/b/c with only /a present, the call for /a/b creates b, then this
    // one creates c. The slash > 0 test stops at the root, where the prefix would be empty.
    if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash)))
        return false;
    // Another process may create the same directory between the stat and the mkdir, so EEXIST
    // counts as success.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Looks the directory up once and caches the answer, an empty one included. It takes no lock
// itself; its callers run with the generator's lock held. Nothing is created here, write_file does
// that when it first needs the directory.
const std::string& state_dir()
{
    Generator& g = gen();
    if (!g.dir_known) {
        g.dir_known = true;
        g.dir.clear();
        const char* xdg = getenv("XDG_STATE_HOME");
        // A relative XDG_STATE_HOME is ignored and the home directory is tried instead, so the
        // state never depends on the current directory.
        if (xdg && xdg[0] == '/') {
            g.dir = std::string(xdg) + "/kavrondel";
        } else {
            std::string home = plat_home_dir();
            if (!home.empty() && home[0] == '/')
                g.dir = home + "/.local/state/kavrondel";
        }
    }
    return g.dir;
}

// Reads exactly n bytes of a state file; false when it is missing or short.
bool read_file(const char* name, void* out, size_t n)
{
    const std::string& dir = state_dir();
    if (dir.empty())
        return false;
    std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t got = 0;
    // read may deliver fewer bytes than asked, so the loop goes on until n bytes are in, the file
    // ends or an error occurs. After a failure out may be partly overwritten.
    while (got < n) {
        ssize_t r = read(fd, static_cast<char*>(out) + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    return got == n;
}

// Replaces a state file atomically; failures are ignored.
void write_file(const char* name, const void* data, size_t n)
{
    const std::string& dir = state_dir();
    if (dir.empty() || !make_dirs(dir))
        return;
    std::string path = dir + "/" + name;
    // The temporary file sits in the same directory because rename cannot cross file systems.
    // mkostemp replaces the six X characters in place, hence the writable temp.data().
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    size_t put = 0;
    while (put < n) {
        ssize_t w = write(fd, static_cast<const char*>(data) + put, n - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        put += static_cast<size_t>(w);
    }
    bool ok = put == n;
    // Some file systems report a failed write only at close, so its result counts before the old
    // file is replaced.
    if (close(fd) != 0)
        ok = false;
    // On any failure the previous state file stays as it was and only the temporary one is
    // removed.
    if (!ok || rename(temp.c_str(), path.c_str()) != 0)
        unlink(temp.c_str());
}

void put_le(unsigned char* out, uint64_t v, int bytes)
{
    // Lowest byte first, whatever the host's byte order: 0x0102 in 2 bytes is stored as 02 01.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t get_le(const unsigned char* in, int bytes)
{
    uint64_t v = 0;
    // Starts at the last byte, the most significant one, so that each shift makes room for the
    // next lower byte.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | in[i];
    return v;
}

void put_be(unsigned char* out, uint64_t v, int bytes)
{
    // Highest byte first: for 0x1234 in 2 bytes the shifts are 8 and 0, giving 12 34.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
}

uint64_t get_be(const unsigned char* in, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | in[i];
    return v;
}

// The 16 bytes of a UUID in network order (RFC 4122).
void to_bytes(const UUID_T& u, unsigned char out[16])
{
    // Copying the struct as a whole would put the integer fields in host byte order, so each one
    // is written out on its own.
    put_be(out, u.time_low, 4);
    put_be(out + 4, u.time_mid, 2);
    put_be(out + 6, u.time_hi_and_version, 2);
    out[8] = u.clock_seq_hi_and_reserved;
    out[9] = u.clock_seq_low;
    memcpy(out + 10, u.node, 6);
}

}  // namespace

void uuid_system_time(uint64_t* out)
{
    // A second holds 10,000,000 units and a unit 100 ns, so 1.000000250 s after 1970 gives the
    // offset plus 10,000,002; the remaining 50 ns are dropped.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *out = static_cast<uint64_t>(ts.tv_sec) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100u + kGregorianOffset;
}

void uuid_get_time(uint64_t* out)
{
    Generator& g = gen();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    // Starting with a full counter makes the very first call wait until the clock leaves the
    // reading taken here.
    if (!g.time_started) {
        uuid_system_time(&g.last_time);
        g.ticks = kTicksPerClock;
        g.time_started = true;
    }
    uint64_t now;
    for (;;) {
        uuid_system_time(&now);
        if (now != g.last_time) {
            g.last_time = now;
            g.ticks = 0;
            break;
        }
        // The clock has not moved since the last call, so the counter tells the results apart:
        // three calls that all read 1000 return 1000, 1001 and 1002. Once the counter is used up,
        // the loop polls the clock until it changes.
        if (g.ticks < kTicksPerClock) {
            g.ticks++;
            break;
        }
        // More UUIDs than the clock has ticks: wait for it to move on.
    }
    *out = now + g.ticks;
}

uint16_t uuid_random_seq(void)
{
    Generator& g = gen();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (!g.seeded) {
        uint64_t t;
        uuid_system_time(&t);
        // Drops the lowest bits of the time, then folds the upper half into the lower. Mixing in
        // the process id gives processes started at the same moment different seeds.
        t >>= 10;
        // A private generator: the host application's rand() sequence is its own.
        g.seed = static_cast<unsigned>(t ^ (t >> 32)) ^ static_cast<unsigned>(getpid());
        g.seeded = true;
    }
    // All 16 bits are kept here; uuid_format_v1 uses the lower 14.
    return static_cast<uint16_t>(rand_r(&g.seed));
}

void uuid_random_info(unsigned char digest[16])
{
    struct {
        struct sysinfo memory;
        struct utsname system;
        struct timespec now;
        struct timespec counter;
        uint64_t ticks;
        uint32_t name_length;
        char name[16];
    } info;
    // Every byte of the struct is hashed, padding included, so it must be cleared first. The
    // results of the system calls below are not checked, and a call that fails leaves its zeros in
    // place.
    memset(&info, 0, sizeof info);
    sysinfo(&info.memory);
    uname(&info.system);
    clock_gettime(CLOCK_REALTIME, &info.now);
    clock_gettime(CLOCK_MONOTONIC, &info.counter);
    info.ticks = plat_tick_count();
    info.name_length = sizeof info.name;
    std::string host = plat_host_name();
    // A longer host name is cut to 16 bytes without a terminator, a shorter one is followed by
    // zeros.
    memcpy(info.name, host.data(), host.size() < sizeof info.name ? host.size() : sizeof info.name);
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const uint8_t*>(&info), sizeof info);
    MD5Final(digest, &ctx);
}

void uuid_node_id(uuid_node_t* node)
{
    Generator& g = gen();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (!g.node_known) {
        // The stored id is preferred, so it survives restarts. Otherwise one is made from the
        // digest and saved; if saving fails, it still holds in memory until uuid_reset.
        if (!read_file("nodeid", g.node.nodeID, sizeof g.node.nodeID)) {
            unsigned char seed[16];
            uuid_random_info(seed);
            seed[0] |= 0x80;
            memcpy(g.node.nodeID, seed, sizeof g.node.nodeID);
            write_file("nodeid", g.node.nodeID, sizeof g.node.nodeID);
        }
        g.node_known = true;
    }
    *node = g.node;
}

int uuid_read_state(uint16_t* clockseq, uint64_t* timestamp, uuid_node_t* node)
{
    Generator& g = gen();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (!g.state_loaded) {
        unsigned char raw[16];
        // On failure the outputs are not set and state_loaded stays false, so the next call tries
        // the file again unless uuid_write_state has run in between.
        if (!read_file("state", raw, sizeof raw))
            return 0;
        // Offsets match uuid_write_state: timestamp at 0, node at 8, clock sequence at 14.
        g.state.timestamp = get_le(raw, 8);
        memcpy(g.state.node.nodeID, raw + 8, 6);
        g.state.clockseq = static_cast<uint16_t>(get_le(raw + 14, 2));
        g.state_loaded = true;
    }
    *clockseq = g.state.clockseq;
    *timestamp = g.state.timestamp;
    *node = g.state.node;
    return 1;
}

void uuid_write_state(uint16_t clockseq, uint64_t timestamp, uuid_node_t node)
{
    Generator& g = gen();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (!g.save_armed) {
        g.next_save = timestamp;
        g.save_armed = true;
    }
    g.state = State{timestamp, node, clockseq};
    // The memory copy is the state from now on, whether or not a file exists.
    g.state_loaded = true;
    // With a first write at T the file is saved and next_save becomes T + 100,000,000. A call 3 s
    // later, at T + 30,000,000, changes only the memory copy.
    if (timestamp >= g.next_save) {
        unsigned char raw[16];
        put_le(raw, timestamp, 8);
        memcpy(raw + 8, node.nodeID, 6);
        put_le(raw + 14, clockseq, 2);
        write_file("state", raw, sizeof raw);
        g.next_save = timestamp + kSaveInterval;
    }
}

void uuid_format_v1(UUID_T* uuid, uint16_t clockseq, uint64_t timestamp, uuid_node_t node)
{
    // The timestamp is split from its low end. 0x01EF123456789ABC gives time_low 56789ABC,
    // time_mid 1234 and, with the version 1 in the top four bits, time_hi_and_version 11EF.
    uuid->time_low = static_cast<uint32_t>(timestamp & 0xFFFFFFFFu);
    uuid->time_mid = static_cast<uint16_t>((timestamp >> 32) & 0xFFFF);
    uuid->time_hi_and_version = static_cast<uint16_t>(((timestamp >> 48) & 0x0FFF) | 0x1000);
    uuid->clock_seq_low = static_cast<uint8_t>(clockseq & 0xFF);
    // Keeps six bits and sets the variant bits 10 above them: for clockseq 0x7ABC the low byte is
    // BC and this one is 3A | 80 = BA.
    uuid->clock_seq_hi_and_reserved = static_cast<uint8_t>(((clockseq & 0x3F00) >> 8) | 0x80);
    memcpy(uuid->node, node.nodeID, sizeof uuid->node);
}

int uuid_create(UUID_T* uuid)
{
    Generator& g = gen();
    // Held from reading the time to storing the state, so no other thread can act on the same
    // previous state in between.
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    uint64_t now;
    uuid_node_t node;
    uuid_get_time(&now);
    uuid_node_id(&node);
    uint16_t clockseq;
    uint64_t last;
    uuid_node_t last_node;
    // A failed read leaves last_node unset, and the || then skips the memcmp. With no known state,
    // or one from a different node, the old sequence says nothing about this node, so a random one
    // is drawn.
    if (!uuid_read_state(&clockseq, &last, &last_node) || memcmp(&node, &last_node, sizeof node) != 0)
        clockseq = uuid_random_seq();
    else if (last > now)
        clockseq++;  // the clock went back
    uuid_format_v1(uuid, clockseq, now, node);
    // Stores what this UUID used, so that the next call compares its time and node with it.
    uuid_write_state(clockseq, now, node);
    return 1;
}

// The same namespace and name give the same UUID on every host, because the namespace is hashed in
// network order. It uses neither the generator nor its lock.
void uuid_create_md5(UUID_T* uuid, UUID_T nsid, const void* name, size_t namelen)
{
    unsigned char ns[16];
    to_bytes(nsid, ns);
    unsigned char hash[16];
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, ns, sizeof ns);
    // A null or empty name leaves a hash of the namespace alone.
    if (name && namelen)
        MD5Update(&ctx, static_cast<const uint8_t*>(name), namelen);
    MD5Final(hash, &ctx);
    uuid->time_low = static_cast<uint32_t>(get_be(hash, 4));
    uuid->time_mid = static_cast<uint16_t>(get_be(hash + 4, 2));
    // Four hash bits give way to the version: bytes AB CD become 3BCD. The next field loses two
    // bits to the variant in the same way, so F1 becomes B1.
    uuid->time_hi_and_version = static_cast<uint16_t>((get_be(hash + 6, 2) & 0x0FFF) | 0x3000);
    uuid->clock_seq_hi_and_reserved = static_cast<uint8_t>((hash[8] & 0x3F) | 0x80);
    uuid->clock_seq_low = hash[9];
    memcpy(uuid->node, hash + 10, 6);
}

int uuid_compare(const UUID_T* a, const UUID_T* b)
{
    // Subtracting could wrap for 32-bit fields, so values are compared instead. time_low decides
    // first, which means that version 1 UUIDs do not sort by creation time.
    auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int c = cmp(a->time_low, b->time_low))
        return c;
    if (int c = cmp(a->time_mid, b->time_mid))
        return c;
    if (int c = cmp(a->time_hi_and_version, b->time_hi_and_version))
        return c;
    if (int c = cmp(a->clock_seq_hi_and_reserved, b->clock_seq_hi_and_reserved))
        return c;
    if (int c = cmp(a->clock_seq_low, b->clock_seq_low))
        return c;
    int c = memcmp(a->node, b->node, sizeof a->node);
    // memcmp promises only a sign, so it is reduced to -1, 0 or 1 like the other fields.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void uuid_to_string(const UUID_T* uuid, char out[37])
{
    unsigned char b[16];
    to_bytes(*uuid, b);
    // 32 hex digits, 4 hyphens and the terminator fill the 37 bytes exactly.
    snprintf(out, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3],
             b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

const char* uuid_state_dir(void)
{
    Generator& g = gen();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    // The pointer refers to the cached string inside the generator, not to a copy.
    return state_dir().c_str();
}

void uuid_reset(void)
{
    Generator& g = gen();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    // The next call looks up the directory and reads the files again. The clock counter and the
    // random seed are kept, so time values and sequences continue where they were.
    g.dir_known = false;
    g.dir.clear();
    g.node_known = false;
    g.node = {};
    g.state_loaded = false;
    g.state = {};
    g.save_armed = false;
    g.next_save = 0;
}
