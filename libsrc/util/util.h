// util/util.h: the support library used by every layer of the driver.
//
//   allocation      s_alloc / s_realloc / s_strdup throw std::bad_alloc when
//                   memory runs out (for the driver's own small records; the
//                   call's dispatcher turns it into S1001); s_try_alloc /
//                   s_try_realloc return null instead (for buffers whose size an
//                   application chooses: rowsets, parameter arrays, long values).
//   memory pool     MemPool, a growing arena used as a string builder; its
//                   growth throws std::bad_alloc as s_alloc does.
//   logger          log_write and its sinks (LogSink).
//   text            UTF-16 (char16_t) <-> UTF-8 conversions, string helpers,
//                   case mapping of UTF-8 text.
//   hash table      htable, chained, fixed bucket count, string or binary keys.
//   UUID            uuid_create: time-based (version 1) UUIDs.
//   arguments       build_argv / free_argv: command-line style splitting.
//
// Lengths that may be SQL_NTS use `long` (the width of SQLLEN) and the value
// UT_NTS (-3): the text is NUL-terminated. Every other count is a size_t.
// Wide text is UTF-16 in char16_t; narrow text is UTF-8 (the "ANSI code page"
// of this platform is UTF-8 as well). Memory handed out by this library is
// released with free() (or s_free).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

constexpr long UT_NTS = -3;

// A caller's source position, taken where the call is written (a default
// argument of SrcPos::Here() is evaluated at the call). The compiler
// builtins instead of std::source_location: clang 14 (scripts/tidy) cannot
// compile libstdc++ 12's <source_location>.
struct SrcPos {
    const char* file;
    int line;
    static constexpr SrcPos Here(const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return SrcPos{file, line};
    }
};

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

// Zero-filled block of count * size bytes (1 byte when either is 0). A product
// that overflows size_t, or exhausted memory, logs an ERROR line naming the
// caller's source position and throws std::bad_alloc. A library loaded into
// an application never ends its process: the exception travels to the entry
// point's dispatcher, which answers S1001 and leaves the handle usable.
void* s_alloc(size_t count, size_t size, SrcPos where = SrcPos::Here());
// realloc; on failure logs "s_realloc: out of memory" and throws
// std::bad_alloc (the block is then untouched and still the caller's).
void* s_realloc(void* block, size_t size, SrcPos where = SrcPos::Here());
// Copy of a NUL-terminated text from s_alloc (a null text gives an empty copy).
char* s_strdup(const char* text, SrcPos where = SrcPos::Here());
// Puts a copy of text in place of the string *field holds, freeing the old
// one only once the copy is made: a refused allocation leaves *field as it was.
void s_strreplace(char** field, const char* text, SrcPos where = SrcPos::Here());

// Non-fatal allocation for application-sized buffers: zero-filled, null on
// overflow of count * size or when memory runs out. count or size 0 gives a
// 1-byte block.
[[nodiscard]] void* s_try_alloc(size_t count, size_t size);
// realloc that returns null (leaving the block untouched) on failure; size 0
// is treated as 1.
[[nodiscard]] void* s_try_realloc(void* block, size_t size);
void s_free(void* block);
// a * b into *out; false when the product overflows.
bool s_mul_ok(size_t a, size_t b, size_t* out);

// Runs console_pause, then ends the process with the given status. Nothing in
// the driver calls it: running out of memory throws instead.
[[noreturn]] void exit_program(int status);
// Prompts on standard error and waits for RETURN when the console flag is set
// (it never is inside the driver); then detaches from the console (no-op here).
void console_pause(void);
// Sets the console flag when standard input and standard error are terminals
// of a process that owns them. Nothing in the driver calls it.
void console_detect(void);

// ---------------------------------------------------------------------------
// Memory pool: one object at a time is built by appending bytes, then closed.
// An all-zero MemPool is a valid empty pool. Closed objects start on 16-byte
// boundaries and never move again; they live until mpl_destroy.
// ---------------------------------------------------------------------------

struct MemPool {
    void* chunks;  // newest chunk first
    char* base;    // start of the object being built
    char* next;    // next free byte (end of the object being built)
    char* limit;   // end of the current chunk
};

void mpl_init(MemPool* pool);
void mpl_destroy(MemPool* pool);
// Moves the object being built into a new chunk with room for `need` more bytes.
// When that chunk cannot be had it throws std::bad_alloc and the pool is as
// it was (the object built so far intact). Every call that appends or
// reserves may therefore throw.
void mpl_newchunk(MemPool* pool, size_t need);
// Appends n bytes; returns where they were copied.
char* mpl_grow(MemPool* pool, const void* bytes, size_t n);
// Closes the object being built and returns its start.
char* mpl_finish(MemPool* pool);
// Closes the object and stores its length in *length.
char* mpl_finish_len(MemPool* pool, size_t* length);
// Bytes of the object built so far.
size_t mpl_size(const MemPool* pool);
// Rounds the next free byte up to 16 and returns it.
char* mpl_align(MemPool* pool);
// Reserves n bytes as one closed object and returns it (zero-filled).
char* mpl_alloc(MemPool* pool, size_t n);
// null: discard the object being built. Else free every chunk newer than the
// one holding `to` and make `to` the start of the object being built.
void mpl_free_to(MemPool* pool, void* to);

// Memory from malloc, calloc, realloc or this library, owned by a scope or a
// record and released with free().
struct FreeDelete {
    void operator()(void* block) const { free(block); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDelete>;

// A pool owned by a scope: destroyed on every way out, a throw included.
struct ScopedPool {
    MemPool p{};
    ScopedPool() = default;
    ~ScopedPool() { mpl_destroy(&p); }
    ScopedPool(const ScopedPool&) = delete;
    ScopedPool& operator=(const ScopedPool&) = delete;
};

// Append one byte.
inline void mpl_putc(MemPool* pool, char c)
{
    if (pool->next >= pool->limit)
        mpl_newchunk(pool, 1);
    *pool->next++ = c;
}
// Append a NUL-terminated text (without its terminator).
char* mpl_puts(MemPool* pool, const char* text);
// Append formatted text (without a terminator).
void mpl_printf(MemPool* pool, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Logger
// ---------------------------------------------------------------------------

enum {
    LOG_LEVEL_EMERG = 0,
    LOG_LEVEL_ALERT = 1,
    LOG_LEVEL_CRIT = 2,
    LOG_LEVEL_ERROR = 3,
    LOG_LEVEL_WARNING = 4,
    LOG_LEVEL_NOTICE = 5,
    LOG_LEVEL_INFO = 6,
    LOG_LEVEL_DEBUG = 7,
};

// Style bits of a sink.
enum {
    LOG_STYLE_DATE = 1,     // date line on a new day
    LOG_STYLE_TIME = 2,     // time stamp
    LOG_STYLE_LEVEL = 4,    // level name
    LOG_STYLE_PROGRAM = 8,  // program name
    LOG_STYLE_SOURCE = 16,  // (file:line)
};

constexpr uint32_t LOG_ALL_CHANNELS = 0xFFFFFFFFu;

struct LogSink;
typedef void (*LogEmitFn)(LogSink* sink, int level, const char* text);
typedef void (*LogCloseFn)(LogSink* sink);

struct LogSink {
    LogSink* next;
    LogSink* prev;
    uint32_t masks[8];  // channel mask per level
    uint32_t style;
    uint32_t date_month, date_day, date_year;  // date of the last date line
    LogEmitFn emit;
    LogCloseFn close;
    FILE* stream;
    void* user;  // free for the sink's owner
};

struct LogChannelName {
    const char* name;
    uint32_t bits;
};

extern const char* const log_level_names[8];

// One line on channel 1. Without any sink only ERROR and worse reach standard
// error. Format extensions: %F source file, %L line, %m text of errno at entry.
// Everything after a newline in the format is dropped. Always returns 0.
int log_write(int level, const char* file, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
int log_write_channel(int level, const char* file, int line, uint32_t channel, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int log_vwrite(int level, const char* file, int line, uint32_t channel, const char* format, va_list args);
int log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
int log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
int log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
int log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Expands %F, %L and %m of a format into out (size bytes), stops at the first
// newline and ends the result with exactly one newline. Returns out.
char* log_expand_format(const char* format, const char* file, int line, int err, char* out, size_t size);

LogSink* log_new_sink(int level, uint32_t channels, uint32_t style);
LogSink* log_new_sink_fn(int level, uint32_t channels, uint32_t style, LogEmitFn emit, LogCloseFn close);
// Writes each line with fputs and flushes; the stream stays open on close.
LogSink* log_open_stream(FILE* stream, int level, uint32_t channels, uint32_t style);
// As log_open_stream, but closing the sink closes the stream.
LogSink* log_open_fp(FILE* stream, int level, uint32_t channels, uint32_t style);
// Opens path for appending; null when it cannot be opened.
LogSink* log_open_file(const char* path, int level, uint32_t channels, uint32_t style);
LogSink* log_open_null(int level, uint32_t channels, uint32_t style);
void log_set_mask(LogSink* sink, int level, uint32_t channels);
void log_set_level(LogSink* sink, int level);
// Runs the sink's close function, unlinks and frees the sink.
void log_close(LogSink* sink);
void log_close_all(void);
// Comma-separated names -> OR of their bits; -1 for an unknown name.
int log_parse_channels(const char* text, const LogChannelName* table, size_t count, uint32_t* out);
// Program name shown with LOG_STYLE_PROGRAM (copied).
void log_set_program_name(const char* name);
// Threshold for messages logged while no sink exists (default ERROR).
void log_set_stderr_level(int level);

// ---------------------------------------------------------------------------
// Text: UTF-16 <-> UTF-8 with explicit lengths.
//
// Real UTF-8: a surrogate pair is one 4-byte sequence; a lone surrogate becomes
// U+FFFD (EF BF BD). Reading UTF-8, every invalid or truncated sequence (bad
// lead byte, bad continuation, overlong form, encoded surrogate, beyond
// U+10FFFF) becomes one U+FFFD; nothing is read beyond the given length or the
// terminator. A code point above U+FFFF counts as two UTF-16 units. Outputs
// never end in the middle of a character.
// ---------------------------------------------------------------------------

// unixODBC's SQLWCHAR is a 16-bit unsigned short.
inline const char16_t* as_u16(const unsigned short* p) { return reinterpret_cast<const char16_t*>(p); }
inline char16_t* as_u16(unsigned short* p) { return reinterpret_cast<char16_t*>(p); }

// Units before the terminator.
size_t u16_strlen(const char16_t* text);
// UTF-8 bytes needed for n UTF-16 units.
size_t utf16_utf8_length(const char16_t* text, size_t units);
// UTF-16 units needed for n UTF-8 bytes.
size_t utf8_utf16_length(const char* text, size_t bytes);
// Converts up to `units` UTF-16 units into at most `max` bytes, whole
// characters only. *consumed (when given) gets the units used. Returns bytes.
size_t utf16_to_utf8(const char16_t* text, size_t units, char* out, size_t max, size_t* consumed);
// Converts up to `bytes` UTF-8 bytes into at most `max` UTF-16 units, never
// splitting a pair. *consumed (when given) gets the bytes used. Returns units.
size_t utf8_to_utf16(const char* text, size_t bytes, char16_t* out, size_t max, size_t* consumed);
// Largest prefix of text (bytes long) of at most max bytes that ends on a
// character boundary.
size_t utf8_cut(const char* text, size_t bytes, size_t max);
// Largest prefix of at most max units that does not split a surrogate pair.
size_t utf16_cut(const char16_t* text, size_t units, size_t max);
// Number of characters (code points) in bytes of UTF-8.
size_t utf8_code_points(const char* text, size_t bytes);

// The driver's named conversions. n is a unit count or UT_NTS.
// UTF-8 bytes for n units (UT_NTS: to the terminator; other negative n: 0).
size_t wide_utf8_length(const char16_t* text, long n);
// To the terminator, whole characters into max bytes; no terminator written.
size_t wide_to_utf8(const char16_t* text, char* out, size_t max);
// n units (or UT_NTS), whole characters into max bytes; no terminator.
size_t wide_to_utf8_n(const char16_t* text, char* out, long n, size_t max, size_t* consumed);
// New NUL-terminated UTF-8 copy; null for a null text or no memory.
char* wide_to_utf8_dup(const char16_t* text);
// As wide_to_utf8_dup for n units or UT_NTS; other negative n gives "".
char* wide_to_utf8_dupn(const char16_t* text, long n);
// Into out (size bytes), terminated. 0: whole text fits. -1: null text/buffer,
// size 0, or cut at a character boundary (length = bytes written).
int wide_to_utf8_buf(const char16_t* text, char* out, size_t size, size_t* length);

// UTF-16 units needed for n bytes of UTF-8 (or UT_NTS). Despite its name this
// counts UTF-16 units, which is what every caller sizes buffers with.
size_t utf8_char_count(const char* text, long n);
// Same count under an explicit name.
size_t utf8_wide_length(const char* text, long n);
// To the terminator, at most max units; no terminator.
size_t utf8_to_wide_n(const char* text, char16_t* out, size_t max);
// New NUL-terminated UTF-16 copy; null for a null text or no memory.
char16_t* utf8_to_wide_dup(const char* text);
// n bytes or UT_NTS.
char16_t* utf8_to_wide_dupn(const char* text, long n);
// size in units; as wide_to_utf8_buf (length = units written).
int utf8_to_wide_buf(const char* text, char16_t* out, size_t size, size_t* length);
// Output helper of the wide entry points: *length always gets the full unit
// count. Null text: -1. Null out: 0. Fits (size >= count + 1): 0. Else the
// largest whole-character prefix of size - 1 units plus terminator: -1.
int utf8_to_wide_out(const char* text, char16_t* out, size_t size, size_t* length);
// Same with an explicit byte length (n or UT_NTS).
int utf8_to_wide_out_n(const char* text, long n, char16_t* out, size_t size, size_t* length);
// Truncating copy into size units, terminated when size > 0. Returns out.
char16_t* utf8_to_wide_ncpy(char16_t* out, const char* text, size_t size);
// Unbounded copy; the caller sized out with utf8_char_count + 1. Returns out.
char16_t* utf8_to_wide_cpy(char16_t* out, const char* text);
// Copy-out of UTF-8 into a narrow buffer: whole characters, terminated.
// *length gets the full byte count. Null text: -1. Null out: 0. Fits: 0. Cut: -1.
int utf8_copy_out(const char* text, long n, char* out, size_t size, size_t* length);
// UTF-16 copy-out: whole characters, terminated; *length gets the full unit
// count. Null text: -1. Null out: 0. Fits: 0. Cut: -1.
int wide_copy_out(const char16_t* text, long n, char16_t* out, size_t size, size_t* length);

// ANSI code page (UTF-8 on this platform) <-> UTF-16. Sizes are real counts.
// n bytes or UT_NTS; null for a null text or no memory.
char16_t* ansi_to_wide_dup(const char* text, long n);
// size and *length in bytes (*length = 2 x units of the whole text).
int ansi_to_wide_buf(const char* text, char16_t* out, size_t size, size_t* length);
// Unbounded; returns out.
char16_t* ansi_to_wide_len(char16_t* out, const char* text);
char* wide_to_ansi_dup(const char16_t* text);
// Into size bytes, terminated when size > 0, whole characters only. Returns out.
char* ansi_to_utf8_buf(char* out, const char* text, size_t size);

// Case mapping by the simple Unicode case mappings, in place, at most size - 1
// bytes plus terminator (never cutting a character). Return text.
char* utf8_toupper(char* text, size_t size);
char* utf8_tolower(char* text, size_t size);
char32_t uc_toupper(char32_t c);
char32_t uc_tolower(char32_t c);

// ---------------------------------------------------------------------------
// String helpers (narrow / UTF-8 text). n is a byte count or UT_NTS.
// ---------------------------------------------------------------------------

// Letter case and character classes of ASCII, for keywords, type names and
// SQL names: the same whatever locale the host process sets (the C library's
// strcasecmp, toupper and is* follow it: under tr_TR "i" and "I" are no
// pair; they are undefined for negative chars too). Bytes of UTF-8 sequences
// (0x80 and up) are no letters, digits or space here.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool ascii_isspace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool ascii_isdigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_isalpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_isalnum(unsigned char c) { return ascii_isalpha(c) || ascii_isdigit(c); }
// strcasecmp / strncasecmp by ASCII case.
int ascii_strcasecmp(const char* a, const char* b);
int ascii_strncasecmp(const char* a, const char* b, size_t n);

// A null text counts as empty; so does a negative n other than UT_NTS. The
// copies come from malloc (free them with free) and are null when memory
// runs out; these never end the process.

// *out = new terminated copy of n bytes (or null: no memory). Returns 0.
int strdup_len(char** out, const char* text, long n);
// As strdup_len, dropping one outer pair of ' or " when the text has at least
// 2 bytes and starts and ends with the same one of them.
int strdup_unquoted(char** out, const char* text, long n);
// quote + n bytes + quote; a blank (or NUL) quote gives a plain copy.
char* quote_string(const char* text, long n, char quote);
// Copy without one outer pair of quote (when present); a blank quote gives a
// plain copy.
char* unquote_string(const char* text, long n, char quote);
// Skips white space, matches keyword ignoring ASCII case, requires white
// space or the end after it; returns the text after the keyword and its
// following white space, or null.
const char* match_keyword(const char* keyword, const char* text);
const char* match_keyword_exact(const char* keyword, const char* text);
// First character that is not ASCII white space.
const char* skip_blanks(const char* text);
// Removes trailing white space in place; the last remaining character, or
// null when nothing remains.
char* trim_right(char* text);
// First ASCII-case-insensitive occurrence; an empty needle matches at once.
const char* stristr(const char* haystack, const char* needle);
// The path with its extension changed, as long as the path is; '/' and '\'
// both end a directory part. The extension is the text after the last dot
// of the last part, unless that dot begins the part. Mode 2: add "." ext
// when there is none; 1: replace (or add); else strip. Null path: empty.
// Throws std::bad_alloc when memory runs out (no per-thread buffer: the C
// library would end the process when it cannot register one's destructor).
std::string set_file_ext(const char* path, const char* ext, int mode);
// Name of the executable up to its last dot, upper-cased ("Unknown" when it
// cannot be had); computed once.
const char* get_process_name(void);
// The C library's message for an error number ("Unknown error N" outside its
// table): a constant text or `buffer` (`size` bytes) holding it.
const char* error_text(int code, char* buffer, size_t size);
// Copies src (null: "") and returns the address of the copied terminator.
char* str_stpcpy(char* dest, const char* src);
// vsnprintf: returns the length the whole text would have.
int str_printf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------
// Hash table
// ---------------------------------------------------------------------------

struct htable_entry {
    void* key;
    void* value;
    htable_entry* next;
};

struct htable {
    htable_entry** buckets;
    int32_t size;         // bucket count, fixed
    uint32_t key_length;  // 0: NUL-terminated string keys
    uint32_t entries;
    uint32_t collisions;
};

typedef void (*htable_fn)(void* value, const void* key, void* arg);

htable* htable_create(int count, unsigned key_length);
void htable_destroy(htable* table);
int htable_foreach(htable* table, htable_fn fn, void* arg);
void* htable_get(const htable* table, const void* key);
htable_entry* htable_put(htable* table, const void* key, void* value);
int htable_remove(htable* table, const void* key);
void htable_stats(const htable* table, FILE* stream);
uint32_t htable_bucket(const htable* table, const void* key);

// ---------------------------------------------------------------------------
// UUID (version 1)
// ---------------------------------------------------------------------------

struct UUID_T {
    uint32_t time_low;
    uint16_t time_mid;
    uint16_t time_hi_and_version;
    uint8_t clock_seq_hi_and_reserved;
    uint8_t clock_seq_low;
    uint8_t node[6];
};

struct uuid_node_t {
    uint8_t nodeID[6];
};

// Always returns 1. State files "nodeid" and "state" live in
// $XDG_STATE_HOME/kavrondel or $HOME/.local/state/kavrondel (made on first
// use, replaced atomically, "state" at most every 10 s of UUID time); when
// they cannot be read or written the generator works from memory. Thread-safe.
int uuid_create(UUID_T* uuid);
void uuid_node_id(uuid_node_t* node);
void uuid_system_time(uint64_t* out);
void uuid_get_time(uint64_t* out);
uint16_t uuid_random_seq(void);
void uuid_random_info(unsigned char digest[16]);
// 1 and the stored values when state is known, else 0.
int uuid_read_state(uint16_t* clockseq, uint64_t* timestamp, uuid_node_t* node);
void uuid_write_state(uint16_t clockseq, uint64_t timestamp, uuid_node_t node);
void uuid_format_v1(UUID_T* uuid, uint16_t clockseq, uint64_t timestamp, uuid_node_t node);
// Version 3 (MD5, name-based).
void uuid_create_md5(UUID_T* uuid, UUID_T nsid, const void* name, size_t namelen);
int uuid_compare(const UUID_T* a, const UUID_T* b);
// 36 characters plus terminator: 8-4-4-4-12 lower-case hex.
void uuid_to_string(const UUID_T* uuid, char out[37]);
// Directory of the state files ("" when none); for diagnostics and tests.
// Valid until uuid_reset.
const char* uuid_state_dir(void);
// Forgets the in-memory node id and state (tests: after changing HOME).
void uuid_reset(void);

// ---------------------------------------------------------------------------
// Argument splitting
// ---------------------------------------------------------------------------

// Splits text like a command line. -1 for a null text (argc 0, argv null);
// else 0 with a null-terminated vector. Arguments of any length are kept whole.
int build_argv(const char* text, int* argc, char*** argv);
void free_argv(char** argv);
