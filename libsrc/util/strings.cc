// String helpers shared by every layer (narrow text is UTF-8; white space and
// letter case here are those of ASCII, which never touch UTF-8 sequences).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/platform.h"
#include "util/util.h"

namespace {

// Byte count of a text given with a length that may be UT_NTS; a null text is
// empty and so is any other negative length.
size_t text_bytes(const char* text, long n)
{
    if (!text)
        return 0;
    if (n == UT_NTS)
        return strlen(text);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

// New terminated copy of n bytes wrapped in `before` and `after` (0: none);
// null when memory runs out.
char* copy_wrapped(const char* text, size_t n, char before, char after)
{
    size_t extra = (before ? 1 : 0) + (after ? 1 : 0) + 1;
    if (n > SIZE_MAX - extra)
        return nullptr;
    char* out = static_cast<char*>(malloc(n + extra));
    if (!out)
        return nullptr;
    char* o = out;
    if (before)
        *o++ = before;
    if (n)
        memcpy(o, text, n);
    o += n;
    if (after)
        *o++ = after;
    *o = '\0';
    return out;
}

bool quoted_by(const char* text, size_t n, char quote) { return n >= 2 && text[0] == quote && text[n - 1] == quote; }

const char* match_word(const char* keyword, const char* text, bool fold)
{
    if (!keyword || !text)
        return nullptr;
    const char* t = skip_blanks(text);
    const char* k = keyword;
    for (; *k; ++k, ++t) {
        if (!*t)
            return nullptr;
        if (fold ? ascii_lower(*k) != ascii_lower(*t) : *k != *t)
            return nullptr;
    }
    if (*t && !ascii_isspace(*t))
        return nullptr;
    return skip_blanks(t);
}

}  // namespace

int ascii_strncasecmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

int ascii_strcasecmp(const char* a, const char* b) { return ascii_strncasecmp(a, b, SIZE_MAX); }

int strdup_len(char** out, const char* text, long n)
{
    if (!out)
        return 0;
    *out = copy_wrapped(text, text_bytes(text, n), 0, 0);
    return 0;
}

int strdup_unquoted(char** out, const char* text, long n)
{
    if (!out)
        return 0;
    size_t len = text_bytes(text, n);
    if (len >= 2 && (text[0] == '\'' || text[0] == '"') && quoted_by(text, len, text[0]))
        *out = copy_wrapped(text + 1, len - 2, 0, 0);
    else
        *out = copy_wrapped(text, len, 0, 0);
    return 0;
}

char* quote_string(const char* text, long n, char quote)
{
    size_t len = text_bytes(text, n);
    if (quote == ' ' || quote == '\0')
        return copy_wrapped(text, len, 0, 0);
    // An embedded quote is doubled, so that the name stays one identifier.
    std::string body;
    try {
        body.reserve(len + 2);
        for (size_t i = 0; i < len; ++i) {
            body += text[i];
            if (text[i] == quote)
                body += quote;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return copy_wrapped(body.data(), body.size(), quote, quote);
}

char* unquote_string(const char* text, long n, char quote)
{
    size_t len = text_bytes(text, n);
    if (quote == ' ' || quote == '\0' || !quoted_by(text, len, quote))
        return copy_wrapped(text, len, 0, 0);
    // Both ends quote: they go, and a doubled quote inside becomes one.
    std::string body;
    try {
        body.reserve(len);
        for (size_t i = 1; i + 1 < len; ++i) {
            body += text[i];
            if (text[i] == quote && i + 2 < len && text[i + 1] == quote)
                ++i;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return copy_wrapped(body.data(), body.size(), 0, 0);
}

const char* match_keyword(const char* keyword, const char* text) { return match_word(keyword, text, true); }

const char* match_keyword_exact(const char* keyword, const char* text) { return match_word(keyword, text, false); }

const char* skip_blanks(const char* text)
{
    if (!text)
        return nullptr;
    while (ascii_isspace(*text))
        ++text;
    return text;
}

char* trim_right(char* text)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text);
    while (n > 0 && ascii_isspace(text[n - 1]))
        --n;
    text[n] = '\0';
    return n ? text + n - 1 : nullptr;
}

const char* stristr(const char* haystack, const char* needle)
{
    if (!haystack || !needle)
        return nullptr;
    if (!*needle)
        return haystack;
    for (const char* h = haystack; *h; ++h) {
        const char* a = h;
        const char* b = needle;
        while (*a && *b && ascii_lower(*a) == ascii_lower(*b)) {
            ++a;
            ++b;
        }
        if (!*b)
            return h;
        if (!*a)
            return nullptr;  // the rest of the haystack is shorter than the needle
    }
    return nullptr;
}

std::string set_file_ext(const char* path, const char* ext, int mode)
{
    if (!path)
        return {};
    std::string buffer(path);
    size_t base = buffer.find_last_of("/\\");
    base = base == std::string::npos ? 0 : base + 1;
    size_t dot = buffer.rfind('.');
    bool has_ext = dot != std::string::npos && dot > base;
    if (mode == 2) {
        if (!has_ext)
            buffer.append(".").append(ext ? ext : "");
    } else if (mode == 1) {
        if (has_ext)
            buffer.resize(dot);
        buffer.append(".").append(ext ? ext : "");
    } else if (has_ext) {
        buffer.resize(dot);
    }
    return buffer;
}

const char* get_process_name(void)
{
    static std::once_flag once;
    static char name[255];
    std::call_once(once, [] {
        std::string exe = plat_exe_name();
        size_t dot = exe.rfind('.');
        if (dot != std::string::npos)
            exe.resize(dot);
        else if (size_t blank = exe.find(' '); blank != std::string::npos)
            exe.resize(blank);
        exe.resize(utf8_cut(exe.data(), exe.size(), sizeof name - 1));
        for (char& c : exe)
            c = ascii_upper(c);
        if (exe.empty())
            exe = "Unknown";
        memcpy(name, exe.c_str(), exe.size() + 1);
    });
    return name;
}

const char* error_text(int code, char* buffer, size_t size)
{
    // GNU strerror_r returns the text, which may or may not be in buffer; it
    // answers "Unknown error N" for a number outside its table.
    const char* text = strerror_r(code, buffer, size);
    return text ? text : "";
}

char* str_stpcpy(char* dest, const char* src)
{
    if (!dest)
        return dest;
    if (!src)
        src = "";
    size_t n = strlen(src);
    memcpy(dest, src, n + 1);
    return dest + n;
}

int str_printf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}
