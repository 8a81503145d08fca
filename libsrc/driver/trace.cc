// Trace file: where the trace goes, its name pattern, banners and the locked
// line writers.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "driver/driver.h"
#include "util/util.h"

// Writes up to two trace streams, one for ODBC and one for XA, indexed by kind; a null entry means
// that the stream is closed. TraceOpen resolves the configured name, opens the target and
// publishes the stream, after which the line writers test the pointer, take the shared lock and
// flush each line. TraceClose writes the closing lines, then withdraws the pointer under the same
// lock. Callers that trace connection strings can pass them through the password mask here first.
std::atomic<FILE*> g_traceStreams[2];

namespace {

// One lock for both streams. It is never destroyed: a thread may be about to
// take it while another closes the trace.
pthread_mutex_t g_traceLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// 0 closed, 1 standard error, 2 file.
std::atomic<int> g_traceState{0};

constexpr size_t kMaxNameLength = 1023;

// Holds the trace lock for a scope, so early returns release it too. Copying is disabled because a
// copy would unlock a second time.
struct TraceGuard {
    TraceGuard() { pthread_mutex_lock(&g_traceLock); }
    ~TraceGuard() { pthread_mutex_unlock(&g_traceLock); }
    TraceGuard(const TraceGuard&) = delete;
    TraceGuard& operator=(const TraceGuard&) = delete;
};

// Prefix, text and newline go out under one lock, so lines from different threads do not mix. The
// flush after each line leaves the trace complete up to the last call if the process dies.
void VWriteLine(int kind, const char* prefix, const char* format, va_list args)
{
    // A cheap test without the lock. The stream is loaded again once the lock is held, because
    // TraceClose may have closed it in between.
    if (g_traceState.load() == 0)
        return;
    TraceGuard guard;
    FILE* f = g_traceStreams[kind].load();
    if (f == nullptr)
        return;
    if (prefix != nullptr)
        fputs(prefix, f);
    vfprintf(f, format, args);
    fputc('\n', f);
    fflush(f);
}

void WriteLine(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteLine(int kind, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VWriteLine(kind, nullptr, format, args);
    va_end(args);
}

// The time stamps of the trace: in a file name, and on the first and last
// lines of the file.
enum class Stamp { FileName, Started, Finished };

std::string TimeText(Stamp stamp)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char buf[128];
    size_t n = 0;
    switch (stamp) {
    case Stamp::FileName:
        n = strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
        break;
    case Stamp::Started:
        n = strftime(buf, sizeof buf, "** started on %a %b %d %H:%M:%S %Y **", &tm);
        break;
    case Stamp::Finished:
        n = strftime(buf, sizeof buf, "\n** finished on %a %b %d %H:%M:%S %Y **", &tm);
        break;
    }
    // The length comes from strftime, which returns 0 if the text does not fit, so the unspecified
    // buffer contents are then never used.
    return std::string(buf, n);
}

// The configured name: BDX_DEBUGFILE, else DebugFile of the driver's section.
std::string ConfiguredName()
{
    std::string name;
    // A variable that is set but empty still wins over DebugFile, and the empty name makes
    // TraceOpen leave the trace closed.
    if (const char* env = getenv("BDX_DEBUGFILE")) {
        name = env;
    } else {
        char buf[kMaxNameLength + 1];
        buf[0] = '\0';
        GetSetupRegValue("ODBC", "DebugFile", "", buf, static_cast<int>(sizeof buf));
        name = buf;
    }
    if (name.size() > kMaxNameLength)
        name.resize(utf8_cut(name.c_str(), name.size(), kMaxNameLength));
    return name;
}

// Creates the file for writing, never through a symbolic link, readable by
// its owner only (it holds SQL text).
FILE* OpenTraceFile(const char* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // The mode given to open applies only to a file it creates. An existing regular file with,
    // say, mode 0644 is narrowed to 0600 here, while devices and pipes keep their mode.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        fchmod(fd, 0600);
    FILE* f = fdopen(fd, "w");
    // fdopen takes over the descriptor only on success, so on failure it has to be closed here.
    if (f == nullptr)
        close(fd);
    return f;
}

}  // namespace

// Expands the '$' codes in a file name, in either letter case. In process 42, "/tmp/$p-$$.log"
// becomes "/tmp/42-$.log". The result comes from strdup, so the caller must free it; it is null
// for a null pattern or when memory runs out.
char* TraceExpandName(const char* pattern)
{
    if (pattern == nullptr)
        return nullptr;
    std::string out;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '$') {
            out += *p;
            continue;
        }
        char c = p[1];
        if (c == '\0')
            break;  // a '$' at the end ends the name
        ++p;
        switch (c) {
        case '$':
            out += '$';
            break;
        case 'H':
        case 'h': {
            std::string home = plat_home_dir();
            out += home;
            // The separator is supplied here, so "$htrace" with the home directory "/home/u" gives
            // "/home/u/trace".
            if (home.empty() || home.back() != '/')
                out += '/';
            break;
        }
        case 'P':
        case 'p':
            out += std::to_string(static_cast<long>(plat_process_id()));
            break;
        case 'T':
        case 't':
            out += TimeText(Stamp::FileName);
            break;
        case 'U':
        case 'u': {
            std::string user = plat_user_name();
            if (user.size() > 255)
                user.resize(utf8_cut(user.c_str(), user.size(), 255));
            out += user;
            break;
        }
        default:
            break;  // both characters dropped
        }
    }
    return strdup(out.c_str());
}

bool TraceXaOn() { return g_traceStreams[TRACE_XA].load() != nullptr; }

// Leaves the stream closed, without reporting anything, when no name is configured or the file
// cannot be opened. An already open stream is kept, so a repeated call does not truncate its file.
void TraceOpen(int kind)
{
    if (kind != TRACE_ODBC && kind != TRACE_XA)
        return;
    if (g_traceStreams[kind].load() != nullptr)
        return;
    std::string name = ConfiguredName();
    if (name.empty())
        return;
    FILE* f = nullptr;
    int state = 1;
    // The name is compared before expansion and must match exactly; this target gets no file and
    // no "-xa" suffix.
    if (name == "stderr") {
        f = stderr;
    } else {
        char* path = TraceExpandName(name.c_str());
        if (path == nullptr)
            return;
        std::string full = path;
        free(path);
        // Both kinds share one configured name, so the suffix keeps the XA trace from truncating
        // the ODBC trace.
        if (kind == TRACE_XA)
            full += "-xa";
        f = OpenTraceFile(full.c_str());
        if (f == nullptr)
            return;
        state = 2;
    }
    {
        TraceGuard guard;
        g_traceStreams[kind].store(f);
        // State 2 is not lowered to 1, so a second stream going to standard error does not hide
        // that a file was opened.
        if (g_traceState.load() != 2)
            g_traceState.store(state);
    }
    std::string started = TimeText(Stamp::Started);
    if (kind == TRACE_ODBC) {
        std::string exe = plat_exe_name();
        // One byte longer than the name, so that the terminating NUL lies inside the size handed
        // to utf8_toupper.
        std::string upper(exe.size() + 1, '\0');
        memcpy(upper.data(), exe.c_str(), exe.size() + 1);
        utf8_toupper(upper.data(), upper.size());
        WriteLine(TRACE_ODBC, "** Brindlex ODBC Trace file for %s **", upper.c_str());
        WriteLine(TRACE_ODBC, "%s", started.c_str());
    } else {
        WriteLine(TRACE_XA, "** Brindlex XA Trace File **");
        WriteLine(TRACE_XA, "%s", started.c_str());
        WriteLine(TRACE_XA, "%s", "");
    }
}

void TraceClose(int kind)
{
    if (kind != TRACE_ODBC && kind != TRACE_XA)
        return;
    if (g_traceStreams[kind].load() == nullptr)
        return;
    // The closing lines must be written while the stream is still published, since the writers
    // drop anything for a null stream.
    std::string finished = TimeText(Stamp::Finished);
    WriteLine(kind, "%s", finished.c_str());
    WriteLine(kind, "** normal end **");
    // Swapping the pointer and closing the file under the lock means no writer can be using the
    // FILE while it is closed. Standard error belongs to the process and is only let go.
    TraceGuard guard;
    FILE* f = g_traceStreams[kind].exchange(nullptr);
    if (f != nullptr && f != stderr)
        fclose(f);
    // The state falls to 0 only when both streams are gone; otherwise the early test in VWriteLine
    // would silence the one still open.
    if (g_traceStreams[TRACE_ODBC].load() == nullptr && g_traceStreams[TRACE_XA].load() == nullptr)
        g_traceState.store(0);
}

void Trace(const char* format, ...)
{
    if (g_traceStreams[TRACE_ODBC].load() == nullptr)
        return;
    va_list args;
    va_start(args, format);
    VWriteLine(TRACE_ODBC, nullptr, format, args);
    va_end(args);
}

void TraceXa(uint32_t withThreadId, const char* format, ...)
{
    if (g_traceStreams[TRACE_XA].load() == nullptr)
        return;
    // Filled only when a thread id is wanted; otherwise a null pointer is passed and the array is
    // never read.
    char prefix[32];
    if (withThreadId != 0)
        snprintf(prefix, sizeof prefix, "[%ld] ", static_cast<long>(plat_thread_id()));
    va_list args;
    va_start(args, format);
    VWriteLine(TRACE_XA, withThreadId != 0 ? prefix : nullptr, format, args);
    va_end(args);
}

// Log lines of the support library go into the ODBC stream, whole, under the
// trace lock.
void TraceLogEmit(LogSink*, int, const char* text)
{
    TraceGuard guard;
    FILE* f = g_traceStreams[TRACE_ODBC].load();
    if (f == nullptr)
        return;
    fputs(text, f);
    fflush(f);
}

// Copies a connection string with the value of PWD replaced by "***", for use in the trace.
// "UID=a;PWD={x;}}y};DB=b" becomes "UID=a;PWD=***;DB=b". The caller frees the result.
char* TraceMaskConnStr(const char* text, long n)
{
    if (text == nullptr)
        return nullptr;
    // SQL_NTS means NUL-terminated; any other length of zero or less is treated as empty text,
    // which gives an empty string and not null.
    size_t len = n == SQL_NTS ? strlen(text) : n > 0 ? static_cast<size_t>(n) : 0;
    std::string in(text, len);
    std::string out;
    size_t i = 0;
    while (i < len) {
        size_t eq = in.find_first_of("=;", i);
        if (eq == std::string::npos || in[eq] == ';') {
            // A pair without '=': kept as it is.
            size_t end = eq == std::string::npos ? len : eq + 1;
            out.append(in, i, end - i);
            i = end;
            continue;
        }
        std::string key = in.substr(i, eq - i);
        // Blanks around the key are trimmed for the comparison only; the output keeps the key as
        // it was written.
        size_t k0 = key.find_first_not_of(" \t");
        size_t k1 = key.find_last_not_of(" \t");
        std::string trimmed = k0 == std::string::npos ? "" : key.substr(k0, k1 - k0 + 1);
        // The value: braced (may hold ';', "}}" is a literal brace) or up to ';'.
        size_t v = eq + 1;
        size_t vs = in.find_first_not_of(" \t", v);
        size_t end;
        if (vs != std::string::npos && in[vs] == '{') {
            size_t j = vs + 1;
            while (j < len) {
                if (in[j] == '}') {
                    if (j + 1 < len && in[j + 1] == '}') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // The search for ';' starts at the closing brace, so one inside the braces does not
            // end the value. Without a closing brace, the value runs to the end of the text.
            end = in.find(';', j < len ? j : len);
        } else {
            end = in.find(';', v);
        }
        if (end == std::string::npos)
            end = len;
        out.append(in, i, eq + 1 - i);
        if (ascii_strcasecmp(trimmed.c_str(), "PWD") == 0)
            out += "***";
        else
            out.append(in, v, end - v);
        if (end < len)
            out += ';';
        // Steps past the ';' already copied, or to len after the last pair, which ends the loop.
        i = end < len ? end + 1 : len;
    }
    return strdup(out.c_str());
}
