// Logger: one message becomes one line, handed to every sink that takes its
// level and channel. Without any sink only ERROR and worse reach standard
// error, so a driver without a trace stays quiet in its host's stderr.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "util/util.h"

// Formats printf-style messages and passes each finished line to a linked list of sinks under one
// mutex. The front ends all lead to log_vwrite, which checks a sink's per-level channel mask,
// builds the prefix its style asks for, expands the format's own placeholders and then calls the
// sink's emit function. Opening a sink links it into the list, and closing it runs its close
// function, unlinks it and frees it. Levels run from 0, the most severe, to 7, and index both this
// table and the masks.
const char* const log_level_names[8] = {"EMERG", "ALERT", "CRIT", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};

namespace {

constexpr size_t kLineSize = 2048;
constexpr size_t kLongLine = size_t{64} * 1024;

// The sink list: circular, anchored by a static head; `created` stays set once
// the first sink was made (afterwards messages with no sink are dropped).
LogSink g_anchor;
bool g_created = false;
// Consulted only until the first sink is created.
int g_stderr_level = LOG_LEVEL_ERROR;
char g_program[256];

// The mutex is recursive because log_close_all holds it while calling log_close, and an emit
// function may itself log. As a function-local static it is built on first use, so logging during
// static initialisation finds it ready.
std::recursive_mutex& log_mutex()
{
    static std::recursive_mutex m;
    return m;
}

// Keeps a level usable as an index into the masks and the name table: -3 becomes 0 and 12 becomes
// 7.
int clamp_level(int level) { return level < 0 ? 0 : level > 7 ? 7 : level; }

// Linking the anchor to itself makes insertion and removal work without a case for the empty list.
// Callers hold the log mutex.
void ensure_list()
{
    if (!g_created) {
        g_anchor.next = g_anchor.prev = &g_anchor;
        g_created = true;
    }
}

// A sink is linked before its opener stores the stream, so a null stream is skipped here. Flushing
// after every text puts the line out even if the process dies soon after.
void stream_emit(LogSink* sink, int, const char* text)
{
    if (sink->stream) {
        fputs(text, sink->stream);
        fflush(sink->stream);
    }
}

void stream_close(LogSink* sink)
{
    if (sink->stream)
        fclose(sink->stream);
    sink->stream = nullptr;
}

void null_emit(LogSink*, int, const char*) {}
void null_close(LogSink*) {}

// Appends text to out (at most `room` more bytes, keeping space for "\n\0").
void put(char*& o, char* end, const char* text, size_t len)
{
    // Callers keep o at or before end, so the difference is never negative.
    size_t room = static_cast<size_t>(end - o);
    if (len > room)
        len = room;
    memcpy(o, text, len);
    o += len;
}

// Appends a formatted piece to the line buf of `size` bytes, `*used` of them
// filled; a piece that does not fit is cut, the line stays terminated.
__attribute__((format(printf, 4, 5))) void AddPiece(char* buf, size_t size, size_t* used, const char* fmt, ...)
{
    if (*used >= size)
        return;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf + *used, size - *used, fmt, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote. With size 2048 and 2040 used, a
    // piece of 10 adds only 7, leaving used at 2047, on the terminator.
    if (n > 0)
        *used += static_cast<size_t>(n) < size - *used ? static_cast<size_t>(n) : size - *used - 1;
}

}  // namespace

// Turns a message format into one that printf can take: %F becomes the file name, %L the line and
// %m the text for err, while other conversions pass through for the later vsnprintf. These three
// letters are therefore lost to printf; "%Lf" would yield the line number followed by an f.
// Copying stops at the first newline, and exactly one newline is put at the end when size is at
// least 2.
char* log_expand_format(const char* format, const char* file, int line, int err, char* out, size_t size)
{
    if (!out || size == 0)
        return out;
    if (size < 2) {
        out[0] = '\0';
        return out;
    }
    char* o = out;
    char* end = out + size - 2;  // room for newline and terminator
    const char* f = format ? format : "";
    while (*f && *f != '\n' && o < end) {
        if (f[0] == '%' && f[1] == 'F') {
            const char* name = file ? file : "";
            put(o, end, name, strlen(name));
            f += 2;
        } else if (f[0] == '%' && f[1] == 'L') {
            char num[16];
            int n = snprintf(num, sizeof num, "%d", line);
            put(o, end, num, n > 0 ? static_cast<size_t>(n) : 0);
            f += 2;
        } else if (f[0] == '%' && f[1] == 'm') {
            char buffer[256];
            const char* text = error_text(err, buffer, sizeof buffer);
            // The text goes through printf later: double its percent signs.
            for (const char* t = text; *t && o < end; ++t) {
                if (*t == '%') {
                    // A doubled sign needs two bytes; half of it would start a conversion in the
                    // later printf.
                    if (end - o < 2)
                        break;
                    *o++ = '%';
                }
                *o++ = *t;
            }
            f += 2;
        } else if (f[0] == '%' && f[1] != '\0' && f[1] != '\n') {
            // Copying the two characters together also makes "%%F" come out as a literal percent
            // sign and F, since the F is never seen as part of a placeholder.
            if (end - o < 2)
                break;  // never split a % pair
            *o++ = *f++;
            *o++ = *f++;
        } else if (f[0] == '%') {
            // A lone '%' at the end: keep it printable.
            if (end - o < 2)
                break;
            *o++ = '%';
            *o++ = '%';
            ++f;
        } else {
            *o++ = *f++;
        }
    }
    *o++ = '\n';
    *o = '\0';
    return out;
}

// Formats and delivers one message while holding the mutex, so lines from different threads do not
// mix within a sink. The caller's errno is restored and the result is always 0.
int log_vwrite(int level, const char* file, int line, uint32_t channel, const char* format, va_list args)
{
    // Taken before anything else, because locking, time and output calls may change errno and %m
    // must show the caller's value.
    int saved_errno = errno;
    std::lock_guard<std::recursive_mutex> lock(log_mutex());
    level = clamp_level(level);
    char expanded[kLineSize];
    if (!g_created) {
        // Before any sink exists the channel is ignored and only the level decides.
        if (level <= g_stderr_level) {
            log_expand_format(format, file, line, saved_errno, expanded, sizeof expanded);
            va_list copy;
            // A va_list can be walked only once, so each formatting pass works on its own copy.
            va_copy(copy, args);
            vfprintf(stderr, expanded, copy);
            va_end(copy);
            fflush(stderr);
        }
        errno = saved_errno;
        return 0;
    }
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    // The expanded format is the same for every sink, so it is made once, and not at all if no
    // sink takes the message.
    bool have_expanded = false;
    for (LogSink* s = g_anchor.next; s != &g_anchor;) {
        LogSink* following = s->next;  // an emit function may not unlink, but be safe
        // Channel 0 bypasses the masks and reaches every sink.
        if (channel != 0 && (s->masks[level] & channel) == 0) {
            s = following;
            continue;
        }
        // A date line goes out when the day differs from the one this sink last saw. A new sink is
        // zeroed, so its first accepted message is preceded by one.
        if ((s->style & LOG_STYLE_DATE) && (s->date_month != static_cast<uint32_t>(tm_now.tm_mon + 1) ||
                                            s->date_day != static_cast<uint32_t>(tm_now.tm_mday) ||
                                            s->date_year != static_cast<uint32_t>(tm_now.tm_year + 1900))) {
            char date[kLineSize];
            if (strftime(date, sizeof date, "\n\t\t%a %b %d %Y\n", &tm_now) > 0 && s->emit)
                s->emit(s, level, date);
            s->date_month = static_cast<uint32_t>(tm_now.tm_mon + 1);
            s->date_day = static_cast<uint32_t>(tm_now.tm_mday);
            s->date_year = static_cast<uint32_t>(tm_now.tm_year + 1900);
        }
        char buf[kLineSize];
        size_t used = 0;
        buf[0] = '\0';
        if (s->style & LOG_STYLE_TIME) {
            // With the date style, the separate date line carries the day and the time alone is
            // enough here; otherwise each line needs its own date.
            if (s->style & LOG_STYLE_DATE)
                AddPiece(buf, sizeof buf, &used, "%02u:%02u:%02u ", unsigned(tm_now.tm_hour), unsigned(tm_now.tm_min),
                         unsigned(tm_now.tm_sec));
            else
                AddPiece(buf, sizeof buf, &used, "%02u/%02u/%04u %02u:%02u:%02u ", unsigned(tm_now.tm_mon + 1),
                         unsigned(tm_now.tm_mday), unsigned(tm_now.tm_year + 1900), unsigned(tm_now.tm_hour),
                         unsigned(tm_now.tm_min), unsigned(tm_now.tm_sec));
        }
        if (s->style & LOG_STYLE_LEVEL)
            AddPiece(buf, sizeof buf, &used, "%s ", log_level_names[level]);
        if (s->style & LOG_STYLE_PROGRAM)
            AddPiece(buf, sizeof buf, &used, "%s ", g_program[0] ? g_program : get_process_name());
        if ((s->style & LOG_STYLE_SOURCE) && file)
            AddPiece(buf, sizeof buf, &used, "(%s:%d) ", file, line);
        // Closes the prefix with a colon by overwriting its last space: "ERROR (a.c:12) " becomes
        // "ERROR (a.c:12): ". A prefix holding only the time keeps its plain space.
        if (used > 0 && (s->style & (LOG_STYLE_LEVEL | LOG_STYLE_PROGRAM | LOG_STYLE_SOURCE)) && buf[used - 1] == ' ') {
            buf[used - 1] = ':';
            AddPiece(buf, sizeof buf, &used, " ");
        }
        if (!have_expanded) {
            log_expand_format(format, file, line, saved_errno, expanded, sizeof expanded);
            have_expanded = true;
        }
        // A text longer than the line buffer (a long file name) is written
        // whole from the heap up to kLongLine; beyond that, or without memory,
        // the line is cut, still ending with its newline.
        std::string whole;
        if (used < sizeof buf - 1) {
            va_list copy;
            va_copy(copy, args);
            int n = vsnprintf(buf + used, sizeof buf - used, expanded, copy);
            va_end(copy);
            // n excludes the terminator, so a value equal to the remaining space already means a
            // cut. With 20 bytes used, 2028 remain; a message of 3000 goes to the heap, one of
            // 70000 does not.
            if (n > 0 && static_cast<size_t>(n) >= sizeof buf - used && static_cast<size_t>(n) < kLongLine) {
                try {
                    whole.assign(buf, used);
                    // The extra byte takes the terminator that vsnprintf writes; the later resize
                    // drops it, giving 20 + 3000 = 3020 characters in that case.
                    whole.resize(used + static_cast<size_t>(n) + 1);
                    va_copy(copy, args);
                    vsnprintf(whole.data() + used, static_cast<size_t>(n) + 1, expanded, copy);
                    va_end(copy);
                    whole.resize(used + static_cast<size_t>(n));
                } catch (const std::bad_alloc&) {
                    // An empty string makes the emit call below fall back to the cut line in buf.
                    whole.clear();
                }
            }
            if (n > 0 && static_cast<size_t>(n) >= sizeof buf - used) {
                buf[sizeof buf - 2] = '\n';
                buf[sizeof buf - 1] = '\0';
            }
        }
        if (s->emit)
            s->emit(s, level, whole.empty() ? buf : whole.c_str());
        s = following;
    }
    errno = saved_errno;
    return 0;
}

// Uses channel bit 1, as the shorthand functions do, so a sink whose mask lacks that bit does not
// get these messages.
int log_write(int level, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vwrite(level, file, line, 1, format, args);
    va_end(args);
    return 0;
}

// The channel may combine several bits; a sink takes the message if its mask for the level shares
// at least one of them.
int log_write_channel(int level, const char* file, int line, uint32_t channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vwrite(level, file, line, channel, format, args);
    va_end(args);
    return 0;
}

// These functions pass no source position: the source prefix is left out, %F expands to nothing
// and %L to 0.
#define LOG_SHORTHAND(name, lvl)                                                                                       \
    int name(const char* format, ...)                                                                                  \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        log_vwrite(lvl, nullptr, 0, 1, format, args);                                                                  \
        va_end(args);                                                                                                  \
        return 0;                                                                                                      \
    }
LOG_SHORTHAND(log_error, LOG_LEVEL_ERROR)
LOG_SHORTHAND(log_warning, LOG_LEVEL_WARNING)
LOG_SHORTHAND(log_info, LOG_LEVEL_INFO)
LOG_SHORTHAND(log_debug, LOG_LEVEL_DEBUG)
#undef LOG_SHORTHAND

void log_set_mask(LogSink* sink, int level, uint32_t channels)
{
    if (!sink)
        return;
    level = clamp_level(level);
    // The given level is a threshold for the named channels only; bits of other channels stay.
    // Setting channel 1 to level 3 and then channel 2 to level 7 leaves masks[5] with channel 2
    // but not channel 1.
    for (int l = 0; l < 8; ++l) {
        if (l <= level)
            sink->masks[l] |= channels;
        else
            sink->masks[l] &= ~channels;
    }
}

void log_set_level(LogSink* sink, int level) { log_set_mask(sink, level, LOG_ALL_CHANNELS); }

// Returns null if memory runs out. The first call also ends the standard error fallback for good.
// The sink belongs to the list until log_close frees it.
LogSink* log_new_sink_fn(int level, uint32_t channels, uint32_t style, LogEmitFn emit, LogCloseFn close)
{
    LogSink* sink = static_cast<LogSink*>(calloc(1, sizeof(LogSink)));
    if (!sink)
        return nullptr;
    sink->style = style;
    sink->emit = emit;
    sink->close = close;
    // The masks are filled before the sink is linked, so no message meets it with them half set.
    log_set_mask(sink, level, channels);
    std::lock_guard<std::recursive_mutex> lock(log_mutex());
    ensure_list();
    sink->next = g_anchor.next;
    sink->prev = &g_anchor;
    // The old first sink must be relinked before the anchor's next pointer is overwritten. New
    // sinks go to the front and so receive each message before older ones.
    g_anchor.next->prev = sink;
    g_anchor.next = sink;
    return sink;
}

// With no emit function the sink produces no output, yet its existence still turns off the
// standard error fallback.
LogSink* log_new_sink(int level, uint32_t channels, uint32_t style)
{
    return log_new_sink_fn(level, channels, style, nullptr, nullptr);
}

// Without a close function, log_close leaves the stream open, which suits one the caller goes on
// using, such as stderr.
LogSink* log_open_stream(FILE* stream, int level, uint32_t channels, uint32_t style)
{
    LogSink* sink = log_new_sink_fn(level, channels, style, stream_emit, nullptr);
    if (sink)
        sink->stream = stream;
    return sink;
}

// Here the sink takes over the stream and log_close closes it. If the result is null, the stream
// is still the caller's.
LogSink* log_open_fp(FILE* stream, int level, uint32_t channels, uint32_t style)
{
    LogSink* sink = log_new_sink_fn(level, channels, style, stream_emit, stream_close);
    if (sink)
        sink->stream = stream;
    return sink;
}

// Appends, so earlier contents of the file are kept. Null means a null path, a file that could not
// be opened or no memory for the sink.
LogSink* log_open_file(const char* path, int level, uint32_t channels, uint32_t style)
{
    if (!path)
        return nullptr;
    FILE* f = fopen(path, "a");
    if (!f)
        return nullptr;
    LogSink* sink = log_open_fp(f, level, channels, style);
    // No sink took the file over, so it has to be closed here.
    if (!sink)
        fclose(f);
    return sink;
}

// Discards what it is given; opening one silences the standard error fallback.
LogSink* log_open_null(int level, uint32_t channels, uint32_t style)
{
    return log_new_sink_fn(level, channels, style, null_emit, null_close);
}

// The close function runs first, while the sink is still intact, and all of it happens under the
// mutex so that no other thread is walking the list. The pointer is invalid afterwards.
void log_close(LogSink* sink)
{
    if (!sink)
        return;
    std::lock_guard<std::recursive_mutex> lock(log_mutex());
    if (sink->close)
        sink->close(sink);
    if (sink->next && sink->prev) {
        sink->prev->next = sink->next;
        sink->next->prev = sink->prev;
    }
    free(sink);
}

// The created flag stays set, so later messages are dropped rather than sent to standard error
// until another sink is opened.
void log_close_all(void)
{
    std::lock_guard<std::recursive_mutex> lock(log_mutex());
    if (!g_created)
        return;
    while (g_anchor.next != &g_anchor)
        log_close(g_anchor.next);  // NOLINT(clang-analyzer-unix.Malloc): log_close unlinks the sink before freeing it
}

// Combines the bits of the comma-separated names found in the table. An unknown name makes the
// result -1, but the bits of the known ones are still stored. Null text gives 0 with no bits set.
int log_parse_channels(const char* text, const LogChannelName* table, size_t count, uint32_t* out)
{
    if (out)
        *out = 0;
    if (!text)
        return 0;
    int rc = 0;
    const char* p = text;
    while (true) {
        const char* comma = strchr(p, ',');
        size_t len = comma ? static_cast<size_t>(comma - p) : strlen(p);
        if (len > 2047)
            len = 2047;
        // Empty names, as in "a,,b", are passed over without an error.
        if (len > 0) {
            bool found = false;
            for (size_t i = 0; i < count && table; ++i) {
                // The whole name must match, case and blanks included, so " b" does not find "b".
                // The first matching table entry wins.
                if (table[i].name && strlen(table[i].name) == len && memcmp(table[i].name, p, len) == 0) {
                    if (out)
                        *out |= table[i].bits;
                    found = true;
                    break;
                }
            }
            if (!found)
                rc = -1;
        }
        if (!comma)
            break;
        p = comma + 1;
    }
    return rc;
}

// The name is copied and cut to 255 bytes. Null or empty text makes the prefix use
// get_process_name instead.
void log_set_program_name(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(log_mutex());
    snprintf(g_program, sizeof g_program, "%s", name ? name : "");
}

void log_set_stderr_level(int level)
{
    std::lock_guard<std::recursive_mutex> lock(log_mutex());
    // -1 lies below every clamped level, so it keeps standard error silent even for level 0.
    g_stderr_level = level < -1 ? -1 : level > 7 ? 7 : level;
}
