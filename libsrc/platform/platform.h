// platform/platform.h: the thin operating-system layer of the driver.
//
// Locks:   CritSection (recursive, embeddable in plain records, zero until
//          crit_init) and PlatMutex (a named-less process mutex, also
//          recursive, created and destroyed by handle). PlatLock is a small
//          RAII guard over either.
// Process: thread and process ids, user name, home and temporary directories,
//          the path of the driver's own shared object and of the executable.
// Strings: a numbered string table that the driver registers once; message
//          boxes become ERROR log lines and never block.
#pragma once

#include <pthread.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

// Recursive lock that lives inside a record. All-zero means "not initialised";
// crit_init must run before the first crit_enter, crit_delete after the last.
// A word and the kernel's wait queue on it: taken and let go with one atomic
// instruction when nobody waits, with a plain store while the process has a
// single thread; the recursion is counted here (`owner` is
// the holding thread, `depth` its entries). A leave by a thread that does not
// hold the lock does nothing.
struct CritSection {
    int state;  // 0 free, 1 held, 2 held with waiters (atomic)
    int ready;
    uintptr_t owner;  // plat_self() of the holder, 0 when free (atomic)
    unsigned depth;   // entries of the holder, written by the holder only
};

void crit_init(CritSection* cs);
void crit_delete(CritSection* cs);
// true when the lock was taken.
bool crit_try_enter(CritSection* cs);

// The contended halves of crit_enter and crit_leave: sleep until the word is
// found free (`seen` is its value at the failed first try), wake a sleeper.
void crit_wait(CritSection* cs, int seen);
void crit_wake(CritSection* cs);

// The calling thread as the locks record it: never 0, unique among the
// threads alive. The thread pointer where one instruction reads it (the
// register the C library's thread data hangs from), else pthread_self().
inline uintptr_t plat_self()
{
#if defined(__x86_64__) || defined(__aarch64__)
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
}

// Every call of the driver passes a few of these: the path without a waiter
// is inline. The holder is read by other threads (who find it is not them)
// while the holder writes it; a thread always reads its own last write, so
// only the holder ever finds itself there.
inline void crit_enter(CritSection* cs)
{
    if (cs == nullptr || cs->ready == 0)
        return;
    const uintptr_t self = plat_self();
    std::atomic_ref<uintptr_t> owner(cs->owner);
    if (owner.load(std::memory_order_relaxed) == self) {
        ++cs->depth;
        return;
    }
    std::atomic_ref<int> state(cs->state);
    int seen = 0;
    if (__libc_single_threaded != 0) {
        // No other thread to meet (C library's own mutexes decide the same
        // way): the word is written without a locked instruction. The flag
        // never comes back once a thread was made, and the thread's start
        // publishes what was written before it.
        state.store(1, std::memory_order_relaxed);
    } else if (!state.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        crit_wait(cs, seen);
    }
    owner.store(self, std::memory_order_relaxed);
    cs->depth = 1;
}

inline void crit_leave(CritSection* cs)
{
    if (cs == nullptr || cs->ready == 0)
        return;
    std::atomic_ref<uintptr_t> owner(cs->owner);
    if (owner.load(std::memory_order_relaxed) != plat_self())
        return;
    if (--cs->depth > 0)
        return;
    owner.store(0, std::memory_order_relaxed);
    std::atomic_ref<int> state(cs->state);
    if (__libc_single_threaded != 0)
        state.store(0, std::memory_order_relaxed);
    else if (state.fetch_sub(1, std::memory_order_release) != 1)
        crit_wake(cs);
}

// Stand-in for an unnamed process mutex: recursive, owned by one thread.
struct PlatMutex;
// null when the mutex cannot be created.
PlatMutex* plat_mutex_create(void);
void plat_mutex_destroy(PlatMutex* m);
void plat_mutex_lock(PlatMutex* m);
bool plat_mutex_trylock(PlatMutex* m);
void plat_mutex_unlock(PlatMutex* m);

// Holds a CritSection or a PlatMutex for the life of a scope. A null pointer
// holds nothing.
class PlatLock {
public:
    explicit PlatLock(CritSection* cs) : cs_(cs), m_(nullptr)
    {
        if (cs_)
            crit_enter(cs_);
    }
    explicit PlatLock(PlatMutex* m) : cs_(nullptr), m_(m)
    {
        if (m_)
            plat_mutex_lock(m_);
    }
    ~PlatLock() { unlock(); }
    void unlock()
    {
        if (cs_)
            crit_leave(cs_);
        if (m_)
            plat_mutex_unlock(m_);
        cs_ = nullptr;
        m_ = nullptr;
    }
    PlatLock(const PlatLock&) = delete;
    PlatLock& operator=(const PlatLock&) = delete;

private:
    CritSection* cs_;
    PlatMutex* m_;
};

// ---------------------------------------------------------------------------
// Process and environment
// ---------------------------------------------------------------------------

// Kernel thread id of the calling thread (gettid).
uint64_t plat_thread_id(void);
uint64_t plat_process_id(void);
// Milliseconds of a monotonic clock (wraps like a tick count only after ages).
uint64_t plat_tick_count(void);
// Login name of the effective user (getpwuid_r); "" when unknown.
std::string plat_user_name(void);
// $HOME, else the home directory of the password entry; "" when unknown.
std::string plat_home_dir(void);
// $TMPDIR when it names a directory, else "/tmp"; always ends with '/'.
std::string plat_temp_dir(void);
// Full path of the shared object (or executable) that holds the driver code
// (dladdr); "" when unknown.
std::string plat_module_path(void);
// Directory part of plat_module_path, ending with '/' ("" when unknown).
std::string plat_module_dir(void);
// Full path of the running executable (/proc/self/exe); "" when unknown.
std::string plat_exe_path(void);
// Last component of plat_exe_path ("" when unknown).
std::string plat_exe_name(void);
// Host name (gethostname); "" when unknown.
std::string plat_host_name(void);
// What tells the processes of this system apart from those of another system
// that shares a file with it: the machine id, the host name and the process-id
// namespace of the calling process (processes of one namespace see each
// other's ids), one a line; "" when none can be read.
std::string plat_process_scope(void);
// The id of the system's current boot (/proc/sys/kernel/random/boot_id);
// "" when unknown.
std::string plat_boot_id(void);
// Whether a process with that id exists in the caller's namespace, one the
// caller may not signal included (kill with signal 0).
bool plat_process_exists(uint64_t pid);
// The start of process `pid` in clock ticks since the boot (field 22 of
// /proc/PID/stat): true with *ticks when the process exists and its start
// can be read. Two processes that had one id at different times have
// different starts.
bool plat_process_start(uint64_t pid, uint64_t* ticks);

// ---------------------------------------------------------------------------
// String resources and message boxes
// ---------------------------------------------------------------------------

struct PlatString {
    unsigned id;
    const char* text;
};

// Registers the table of numbered strings (not copied: it must outlive its
// use; a static table). A later call replaces the table; null clears it.
void plat_set_strings(const PlatString* table, size_t count);
// Text of string id, or null when the table has none.
const char* plat_load_string(unsigned id);
// Copies string id into out (size bytes, terminated, whole UTF-8 characters)
// and returns the bytes copied; 0 when unknown or size is 0.
size_t plat_load_string_buf(unsigned id, char* out, size_t size);

// Message box flags (only the button/icon kind is kept for the log line).
enum {
    PLAT_MB_OK = 0,
    PLAT_MB_ICONERROR = 0x10,
    PLAT_MB_ICONWARNING = 0x30,
    PLAT_MB_ICONINFORMATION = 0x40,
};
constexpr int PLAT_IDOK = 1;

// Writes "caption: text" as an ERROR log line and returns PLAT_IDOK at once.
int plat_message_box(const char* text, const char* caption, unsigned flags);
// The same with the text taken from the string table ("string %u" when absent).
int plat_message_box_id(unsigned id, const char* caption, unsigned flags);
