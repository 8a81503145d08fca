// Thin operating-system layer: locks, process facts, string table, message boxes.
#include "platform/platform.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "util/util.h"

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

static void init_recursive(pthread_mutex_t* m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The default mutex type makes no promise that its holder can lock it again, and callers of
    // PlatMutex may nest.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &attr);
    // The mutex keeps nothing of the attribute object after pthread_mutex_init, so it can go at
    // once.
    pthread_mutexattr_destroy(&attr);
}

namespace {

// The lock word: 0 free, 1 held, 2 held and somebody may sleep on it.
std::atomic_ref<int> StateOf(CritSection* cs) { return std::atomic_ref<int>(cs->state); }

}  // namespace

// Whoever gets out of here holds the lock with the word at 2, even when nobody else sleeps: a
// taker cannot tell whether others still do. The cost is at most one needless wake at its
// crit_leave; leaving 1 instead could strand a sleeper.
void crit_wait(CritSection* cs, int seen)
{
    // Mark the word "waiters" and sleep until it is found free.
    if (seen != 2)
        seen = StateOf(cs).exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        // The kernel sleeps only while the word still reads 2. A release that slips in before the
        // call therefore returns at once instead of being missed, and an interrupted or stray wake
        // is sorted out by the exchange that follows.
        syscall(SYS_futex, &cs->state, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
        seen = StateOf(cs).exchange(2, std::memory_order_acquire);
    }
}

void crit_wake(CritSection* cs)
{
    // crit_leave has taken the word from 2 to 1, which still counts as held, so it must become 0
    // here. The store comes before the wake: a sleeper woken earlier could find the word taken and
    // sleep again with no further wake due.
    StateOf(cs).store(0, std::memory_order_release);
    syscall(SYS_futex, &cs->state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void crit_init(CritSection* cs)
{
    if (!cs)
        return;
    cs->state = 0;
    cs->owner = 0;
    cs->depth = 0;
    // Until this is set, crit_enter and crit_leave return without touching the lock. The fields
    // are written plainly, so no other thread may be using the record yet.
    cs->ready = 1;
}

// The lock owns no kernel object, so clearing the flag is all there is to release. A second call
// does nothing.
void crit_delete(CritSection* cs)
{
    if (!cs || !cs->ready)
        return;
    cs->ready = 0;
}

bool crit_try_enter(CritSection* cs)
{
    if (!cs || !cs->ready)
        return false;
    const uintptr_t self = plat_self();
    std::atomic_ref<uintptr_t> owner(cs->owner);
    if (owner.load(std::memory_order_relaxed) == self) {
        ++cs->depth;
        return true;
    }
    // Only a free word (0) is taken. A failed try leaves the word as it was, so it never announces
    // a waiter that is not going to sleep.
    int expected = 0;
    if (!StateOf(cs).compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    owner.store(self, std::memory_order_relaxed);
    cs->depth = 1;
    return true;
}

// Defined only here, so users of the header can hold a pointer but cannot embed or copy the mutex.
struct PlatMutex {
    pthread_mutex_t mutex;
};

PlatMutex* plat_mutex_create(void)
{
    PlatMutex* m = new (std::nothrow) PlatMutex;
    if (m)
        init_recursive(&m->mutex);
    return m;
}

// The mutex must be unlocked by now, since destroying a held pthread mutex is undefined.
void plat_mutex_destroy(PlatMutex* m)
{
    if (!m)
        return;
    pthread_mutex_destroy(&m->mutex);
    delete m;
}

void plat_mutex_lock(PlatMutex* m)
{
    if (m)
        pthread_mutex_lock(&m->mutex);
}

// A null handle answers false, so the caller does not take it for held. A repeated try by the
// holder succeeds and needs its own unlock.
bool plat_mutex_trylock(PlatMutex* m) { return m && pthread_mutex_trylock(&m->mutex) == 0; }

void plat_mutex_unlock(PlatMutex* m)
{
    if (m)
        pthread_mutex_unlock(&m->mutex);
}

// ---------------------------------------------------------------------------
// Process and environment
// ---------------------------------------------------------------------------

uint64_t plat_thread_id(void) { return static_cast<uint64_t>(syscall(SYS_gettid)); }

uint64_t plat_process_id(void) { return static_cast<uint64_t>(getpid()); }

uint64_t plat_tick_count(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12000 + 345 = 12345.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Runs fn on the password entry of the effective user; false when none.
template <class F>
static bool with_passwd(F fn)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 for no fixed limit. Starting from 4096, the six attempts reach 131072
    // bytes.
    size_t size = hint > 0 ? static_cast<size_t>(hint) : 4096;
    for (int attempt = 0; attempt < 6; ++attempt, size *= 2) {
        std::vector<char> buf(size);
        struct passwd pw;
        struct passwd* found = nullptr;
        int rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE)
            continue;
        if (rc != 0 || !found)
            return false;
        // The strings of the entry point into buf, which dies with this pass of the loop, so fn
        // has to copy what it wants to keep.
        fn(*found);
        return true;
    }
    return false;
}

std::string plat_user_name(void)
{
    std::string name;
    with_passwd([&](const struct passwd& pw) {
        if (pw.pw_name)
            name = pw.pw_name;
    });
    return name;
}

std::string plat_home_dir(void)
{
    const char* home = getenv("HOME");
    if (home && *home)
        return home;
    std::string dir;
    with_passwd([&](const struct passwd& pw) {
        if (pw.pw_dir)
            dir = pw.pw_dir;
    });
    return dir;
}

std::string plat_temp_dir(void)
{
    std::string dir = "/tmp";
    const char* env = getenv("TMPDIR");
    struct stat st;
    if (env && *env && stat(env, &st) == 0 && S_ISDIR(st.st_mode))
        dir = env;
    // dir is never empty here, being "/tmp" or a non-empty TMPDIR, so back() is valid.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string plat_module_path(void)
{
    Dl_info info;
    // The address of a function in this very code makes dladdr name the object that contains it,
    // whichever program loaded it.
    if (dladdr(reinterpret_cast<void*>(&plat_module_path), &info) && info.dli_fname && *info.dli_fname) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved))
            return resolved;
        return info.dli_fname;
    }
    return plat_exe_path();
}

std::string plat_module_dir(void)
{
    std::string path = plat_module_path();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return path.substr(0, slash + 1);
}

std::string plat_exe_path(void)
{
    std::vector<char> buf(PATH_MAX);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return "";
        // readlink cuts a long path without an error and adds no terminator. A result that fills
        // the buffer may be cut, so only a shorter one is accepted; otherwise the buffer doubles.
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
    return "";
}

std::string plat_exe_name(void)
{
    std::string path = plat_exe_path();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string plat_host_name(void)
{
    char buf[256];
    if (gethostname(buf, sizeof buf) != 0)
        return "";
    // A host name that was cut to fit may come back without a terminator.
    buf[sizeof buf - 1] = '\0';
    return buf;
}

namespace {

// The first line of a small system file ("" when it cannot be read).
std::string FirstLine(const char* path)
{
    std::string line;
    if (FILE* f = fopen(path, "re")) {
        char buf[256];
        // At most 255 bytes are taken; a longer line is cut there.
        if (fgets(buf, sizeof buf, f) != nullptr) {
            line = buf;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
        }
        fclose(f);
    }
    return line;
}

}  // namespace

std::string plat_process_scope(void)
{
    std::string machine = FirstLine("/etc/machine-id");
    if (machine.empty())
        machine = FirstLine("/var/lib/dbus/machine-id");
    char ns[128] = {};
    const ssize_t n = readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    const std::string space = n > 0 ? std::string(ns, static_cast<size_t>(n)) : std::string();
    const std::string host = plat_host_name();
    if (machine.empty() && space.empty() && host.empty())
        return "";
    // A part that could not be read keeps its empty line, so a missing host name cannot make one
    // part pass for another.
    return machine + "\n" + host + "\n" + space;
}

std::string plat_boot_id(void) { return FirstLine("/proc/sys/kernel/random/boot_id"); }

bool plat_process_exists(uint64_t pid)
{
    // kill gives zero and negative ids a group meaning: 4294967295 would turn into -1, which
    // addresses every process the caller may signal.
    if (pid == 0 || pid > static_cast<uint64_t>(INT_MAX))
        return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool plat_process_start(uint64_t pid, uint64_t* ticks)
{
    if (ticks == nullptr || pid == 0 || pid > static_cast<uint64_t>(INT_MAX))
        return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%llu/stat", static_cast<unsigned long long>(pid));
    FILE* f = fopen(path, "re");
    if (f == nullptr)
        return false;
    char buf[1024];
    const size_t got = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[got] = '\0';
    // The command name (field 2) is in parentheses and may hold anything:
    // the fields after it begin past the last ')'. Field 22 is the 20th
    // after it.
    const char* p = strrchr(buf, ')');
    if (p == nullptr)
        return false;
    ++p;
    // Skips the 19 fields 3 to 21. On a short line p stops at the terminator, no digits are found
    // below and the answer is false with *ticks untouched.
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ')
            ++p;
        while (*p != '\0' && *p != ' ')
            ++p;
    }
    while (*p == ' ')
        ++p;
    uint64_t v = 0;
    const char* digits = p;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (p == digits)
        return false;
    *ticks = v;
    return true;
}

// ---------------------------------------------------------------------------
// String resources and message boxes
// ---------------------------------------------------------------------------

namespace {
std::atomic<const PlatString*> g_strings{nullptr};
std::atomic<size_t> g_string_count{0};
CritSection* string_lock()
{
    // Built on first use, so the lock is ready even for a call made while other static objects are
    // still being constructed.
    static CritSection cs = [] {
        CritSection c{};
        crit_init(&c);
        return c;
    }();
    return &cs;
}
}  // namespace

void plat_set_strings(const PlatString* table, size_t count)
{
    // Table and count change under one lock, so a lookup never pairs the new table with the old
    // count.
    PlatLock lock(string_lock());
    g_strings.store(table ? table : nullptr);
    g_string_count.store(table ? count : 0);
}

const char* plat_load_string(unsigned id)
{
    PlatLock lock(string_lock());
    const PlatString* table = g_strings.load();
    size_t count = g_string_count.load();
    // The first entry wins when an id occurs twice. The returned pointer leads into the table
    // itself and is used after the lock is gone.
    for (size_t i = 0; table && i < count; ++i)
        if (table[i].id == id)
            return table[i].text;
    return nullptr;
}

size_t plat_load_string_buf(unsigned id, char* out, size_t size)
{
    const char* text = plat_load_string(id);
    if (!out || size == 0)
        return 0;
    if (!text) {
        out[0] = '\0';
        return 0;
    }
    // One byte of size is held back for the terminator.
    size_t len = utf8_cut(text, strlen(text), size - 1);
    memcpy(out, text, len);
    out[len] = '\0';
    return len;
}

int plat_message_box(const char* text, const char* caption, unsigned flags)
{
    const char* kind = "";
    // Only the icon bits count: 0x41 is masked to 0x40, information. An error icon or none adds no
    // prefix.
    switch (flags & 0xF0u) {
    case PLAT_MB_ICONWARNING:
        kind = "warning ";
        break;
    case PLAT_MB_ICONINFORMATION:
        kind = "information ";
        break;
    default:
        break;
    }
    log_write(LOG_LEVEL_ERROR, __FILE__, __LINE__, "%s%s: %s", kind, caption ? caption : "message", text ? text : "");
    return PLAT_IDOK;
}

int plat_message_box_id(unsigned id, const char* caption, unsigned flags)
{
    const char* text = plat_load_string(id);
    if (text)
        return plat_message_box(text, caption, flags);
    // Room enough: "string " and the ten digits of the largest 32-bit id take 18 bytes with the
    // terminator.
    char buf[32];
    snprintf(buf, sizeof buf, "string %u", id);
    return plat_message_box(buf, caption, flags);
}
