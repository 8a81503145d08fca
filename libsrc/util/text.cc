// UTF-8 <-> UTF-16 conversions, copy-outs, ANSI (UTF-8 here) helpers and
// case mapping.
//
// Every conversion is built from two decoders and two encoders:
//   - decode_u16: one character of UTF-16 (a pair, or one unit; a lone
//     surrogate reads as U+FFFD);
//   - decode_u8: one character of UTF-8 under the well-formedness rules of
//     Unicode; an ill-formed or truncated sequence reads as one U+FFFD covering
//     its maximal valid prefix (at least one byte), so nothing past the given
//     length is ever read;
//   - the encoders write real UTF-8 (1 to 4 bytes) and UTF-16 (1 or 2 units).
// Bounded outputs only ever take whole characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/casemap.h"
#include "util/util.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Char {
    char32_t cp;
    size_t len;  // units or bytes consumed
};

// UTF-16 text may stand at any address (an application's buffer is where
// the application put it, a column-wise cell of odd length at an odd one):
// its units are read and written byte-wise. A unit of UTF-8 is a byte.
char16_t unit(const char16_t* p)
{
    char16_t u;
    memcpy(&u, p, sizeof u);
    return u;
}
char unit(const char* p) { return *p; }
void put_unit(char16_t* p, char16_t u) { memcpy(p, &u, sizeof u); }
void put_unit(char* p, char c) { *p = c; }

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

Char decode_u16(const char16_t* s, size_t avail)
{
    const char16_t u = unit(s);
    if (is_high(u)) {
        const char16_t next = avail >= 2 ? unit(s + 1) : 0;
        if (is_low(next))
            return {0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(next) - 0xDC00), 2};
        return {kReplacement, 1};
    }
    if (is_low(u))
        return {kReplacement, 1};
    return {u, 1};
}

// Range of the second byte allowed after a lead byte, and the sequence length
// (0 for a byte that cannot start a sequence).
struct Lead {
    size_t len;
    unsigned char lo, hi;
};

Lead lead_of(unsigned char b)
{
    if (b < 0x80)
        return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    if (b == 0xED)
        return {3, 0x80, 0x9F};  // no encoded surrogates
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};  // no overlong 4-byte forms
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    if (b == 0xF4)
        return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    return {0, 0, 0};
}

Char decode_u8(const char* text, size_t avail)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    unsigned char b = s[0];
    Lead lead = lead_of(b);
    if (lead.len == 1)
        return {b, 1};
    if (lead.len == 0)
        return {kReplacement, 1};
    char32_t cp = b & (lead.len == 2 ? 0x1F : lead.len == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < lead.len; ++i) {
        if (i >= avail)
            return {kReplacement, i};
        unsigned char c = s[i];
        unsigned char lo = i == 1 ? lead.lo : 0x80;
        unsigned char hi = i == 1 ? lead.hi : 0xBF;
        if (c < lo || c > hi)
            return {kReplacement, i};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, lead.len};
}

size_t u8_len(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }
size_t u16_len(char32_t cp) { return cp < 0x10000 ? 1 : 2; }

size_t encode_u8(char32_t cp, char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t encode_u16(char32_t cp, char16_t* out)
{
    if (cp < 0x10000) {
        put_unit(out, static_cast<char16_t>(cp));
        return 1;
    }
    cp -= 0x10000;
    put_unit(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
    put_unit(out + 1, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    return 2;
}

// The same steps for either direction, chosen by the character types.
Char decode(const char16_t* s, size_t avail) { return decode_u16(s, avail); }
Char decode(const char* s, size_t avail) { return decode_u8(s, avail); }
size_t encoded_length(char32_t cp, const char*) { return u8_len(cp); }
size_t encoded_length(char32_t cp, const char16_t*) { return u16_len(cp); }
size_t encode(char32_t cp, char* out) { return encode_u8(cp, out); }
size_t encode(char32_t cp, char16_t* out) { return encode_u16(cp, out); }
size_t terminated_length(const char* s) { return strlen(s); }
size_t terminated_length(const char16_t* s) { return u16_strlen(s); }
// An ASCII unit stands for itself in both encodings: one unit in, one out.
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool is_ascii(char16_t u) { return u < 0x80; }

// Copies the run of ASCII units at the start of text (at most n, and at most
// max into out): the units copied. UTF-8 input is tested 8 bytes at a time.
template <class In, class Out>
size_t ascii_run(const In* text, size_t n, Out* out, size_t max)
{
    const size_t lim = n < max ? n : max;
    size_t i = 0;
    if constexpr (sizeof(In) == 1) {
        for (; lim - i >= 8; i += 8) {
            uint64_t v;
            memcpy(&v, text + i, 8);
            if (v & 0x8080808080808080ull)
                break;
            for (size_t k = 0; k < 8; ++k)
                put_unit(out + i + k, static_cast<Out>(text[i + k]));
        }
    }
    for (; i < lim && is_ascii(unit(text + i)); ++i)
        put_unit(out + i, static_cast<Out>(unit(text + i)));
    return i;
}

// Output units (bytes of UTF-8 or UTF-16 units) for n input units.
template <class Out, class In>
size_t measure(const In* text, size_t n)
{
    if (!text)
        return 0;
    size_t units = 0;
    for (size_t i = 0; i < n;) {
        if (is_ascii(unit(text + i))) {
            ++units;
            ++i;
            continue;
        }
        Char c = decode(text + i, n - i);
        units += encoded_length(c.cp, static_cast<const Out*>(nullptr));
        i += c.len;
    }
    return units;
}

// Converts whole characters of n input units while they fit into max output
// units; *consumed gets the input units used. Returns the units written.
template <class In, class Out>
size_t transcode(const In* text, size_t n, Out* out, size_t max, size_t* consumed)
{
    size_t i = 0, o = 0;
    if (text && out) {
        while (i < n) {
            const size_t run = ascii_run(text + i, n - i, out + o, max - o);
            i += run;
            o += run;
            if (i == n)
                break;
            Char c = decode(text + i, n - i);
            if (encoded_length(c.cp, out) > max - o)
                break;
            o += encode(c.cp, out + o);
            i += c.len;
        }
    }
    if (consumed)
        *consumed = i;
    return o;
}

// New terminated copy of n input units; null when memory runs out.
template <class Out, class In>
Out* transcode_dup(const In* text, size_t n)
{
    size_t units = measure<Out>(text, n);
    if (units == SIZE_MAX)
        return nullptr;
    Out* out = static_cast<Out*>(s_try_alloc(units + 1, sizeof(Out)));
    if (!out)
        return nullptr;
    put_unit(out + transcode(text, n, out, units, nullptr), Out(0));
    return out;
}

// A terminated text into size output units, terminated: 0 when it fits
// whole, -1 when cut (or for a null text or buffer or size 0).
template <class In, class Out>
int transcode_buf(const In* text, Out* out, size_t size, size_t* length)
{
    if (length)
        *length = 0;
    if (!text || !out || size == 0)
        return -1;
    size_t n = terminated_length(text);
    size_t consumed;
    size_t written = transcode(text, n, out, size - 1, &consumed);
    put_unit(out + written, Out(0));
    if (length)
        *length = written;
    return consumed == n ? 0 : -1;
}

// Resolves a length that may be UT_NTS: true and the count in *out, or false
// for a null text or a negative length other than UT_NTS.
template <class C>
bool resolve_length(const C* text, long n, size_t* out)
{
    if (!text)
        return false;
    if (n == UT_NTS) {
        *out = terminated_length(text);
        return true;
    }
    if (n < 0)
        return false;
    *out = static_cast<size_t>(n);
    return true;
}

// transcode_dup of n units or UT_NTS; another negative n gives an empty copy.
template <class Out, class In>
Out* transcode_dupn(const In* text, long n)
{
    if (!text)
        return nullptr;
    size_t units;
    if (!resolve_length(text, n, &units))
        units = 0;
    return transcode_dup<Out>(text, units);
}

size_t cut_length(const char* text, size_t n, size_t max) { return utf8_cut(text, n, max); }
size_t cut_length(const char16_t* text, size_t n, size_t max) { return utf16_cut(text, n, max); }

// Copy-out in one encoding: whole characters, terminated; *length gets the
// full count. Null text: -1. Null out: 0. Fits: 0. Size 0 or cut: -1.
template <class C>
int copy_out(const C* text, long n, C* out, size_t size, size_t* length)
{
    size_t units;
    if (!resolve_length(text, n, &units)) {
        if (length)
            *length = 0;
        return -1;
    }
    if (length)
        *length = units;
    if (!out)
        return 0;
    if (size == 0)
        return -1;
    size_t cut = cut_length(text, units, size - 1);
    memmove(out, text, cut * sizeof(C));
    put_unit(out + cut, C(0));
    return cut == units ? 0 : -1;
}

// Shared copy-out of UTF-8 into UTF-16 units: *length (when given) gets the
// full unit count. Null text: -1. Null out: 0. Fits: 0. Size 0 or cut: -1.
int u8_to_u16_out(const char* text, size_t bytes, char16_t* out, size_t size, size_t* length)
{
    size_t units = utf8_utf16_length(text, bytes);
    if (length)
        *length = units;
    if (!out)
        return 0;
    if (size == 0)
        return -1;
    put_unit(out + transcode(text, bytes, out, size - 1, nullptr), char16_t(0));
    return units + 1 <= size ? 0 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Core conversions
// ---------------------------------------------------------------------------

size_t u16_strlen(const char16_t* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (unit(text + n) != 0)
        ++n;
    return n;
}

size_t utf16_utf8_length(const char16_t* text, size_t units) { return measure<char>(text, units); }

size_t utf8_utf16_length(const char* text, size_t bytes) { return measure<char16_t>(text, bytes); }

size_t utf16_to_utf8(const char16_t* text, size_t units, char* out, size_t max, size_t* consumed)
{
    return transcode(text, units, out, max, consumed);
}

size_t utf8_to_utf16(const char* text, size_t bytes, char16_t* out, size_t max, size_t* consumed)
{
    return transcode(text, bytes, out, max, consumed);
}

size_t utf8_cut(const char* text, size_t bytes, size_t max)
{
    if (!text)
        return 0;
    if (bytes <= max)
        return bytes;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // A byte that is not a continuation byte always starts a character.
    if (!is_cont(s[max]))
        return max;
    // Find the last such byte within the three before max: a sequence begun
    // further back cannot reach max.
    size_t start = max;
    for (size_t back = 1; back <= 3 && back <= max; ++back) {
        if (!is_cont(s[max - back])) {
            start = max - back;
            break;
        }
    }
    if (start == max)
        return max;  // only stray continuation bytes: each stands alone
    Char c = decode_u8(text + start, bytes - start);
    return start + c.len <= max ? max : start;
}

size_t utf16_cut(const char16_t* text, size_t units, size_t max)
{
    if (!text)
        return 0;
    if (units <= max)
        return units;
    if (max > 0 && is_high(unit(text + max - 1)) && is_low(unit(text + max)))
        return max - 1;
    return max;
}

size_t utf8_code_points(const char* text, size_t bytes)
{
    if (!text)
        return 0;
    size_t n = 0;
    for (size_t i = 0; i < bytes; ++n)
        i += decode_u8(text + i, bytes - i).len;
    return n;
}

// ---------------------------------------------------------------------------
// UTF-16 -> UTF-8
// ---------------------------------------------------------------------------

size_t wide_utf8_length(const char16_t* text, long n)
{
    size_t units;
    if (!resolve_length(text, n, &units))
        return 0;
    return utf16_utf8_length(text, units);
}

size_t wide_to_utf8(const char16_t* text, char* out, size_t max)
{
    return utf16_to_utf8(text, u16_strlen(text), out, max, nullptr);
}

size_t wide_to_utf8_n(const char16_t* text, char* out, long n, size_t max, size_t* consumed)
{
    size_t units;
    if (!resolve_length(text, n, &units)) {
        if (consumed)
            *consumed = 0;
        return 0;
    }
    return utf16_to_utf8(text, units, out, max, consumed);
}

char* wide_to_utf8_dup(const char16_t* text) { return transcode_dupn<char>(text, UT_NTS); }

char* wide_to_utf8_dupn(const char16_t* text, long n) { return transcode_dupn<char>(text, n); }

int wide_to_utf8_buf(const char16_t* text, char* out, size_t size, size_t* length)
{
    return transcode_buf(text, out, size, length);
}

// ---------------------------------------------------------------------------
// UTF-8 -> UTF-16
// ---------------------------------------------------------------------------

size_t utf8_char_count(const char* text, long n)
{
    size_t bytes;
    if (!resolve_length(text, n, &bytes))
        return 0;
    return utf8_utf16_length(text, bytes);
}

size_t utf8_wide_length(const char* text, long n) { return utf8_char_count(text, n); }

size_t utf8_to_wide_n(const char* text, char16_t* out, size_t max)
{
    if (!text)
        return 0;
    return utf8_to_utf16(text, strlen(text), out, max, nullptr);
}

char16_t* utf8_to_wide_dup(const char* text) { return transcode_dupn<char16_t>(text, UT_NTS); }

char16_t* utf8_to_wide_dupn(const char* text, long n) { return transcode_dupn<char16_t>(text, n); }

int utf8_to_wide_buf(const char* text, char16_t* out, size_t size, size_t* length)
{
    return transcode_buf(text, out, size, length);
}

int utf8_to_wide_out(const char* text, char16_t* out, size_t size, size_t* length)
{
    return utf8_to_wide_out_n(text, UT_NTS, out, size, length);
}

int utf8_to_wide_out_n(const char* text, long n, char16_t* out, size_t size, size_t* length)
{
    size_t bytes;
    if (!resolve_length(text, n, &bytes)) {
        if (length)
            *length = 0;
        return -1;
    }
    return u8_to_u16_out(text, bytes, out, size, length);
}

char16_t* utf8_to_wide_ncpy(char16_t* out, const char* text, size_t size)
{
    if (!out || size == 0)
        return out;
    size_t n = text ? utf8_to_utf16(text, strlen(text), out, size - 1, nullptr) : 0;
    put_unit(out + n, char16_t(0));
    return out;
}

char16_t* utf8_to_wide_cpy(char16_t* out, const char* text)
{
    if (!out)
        return out;
    size_t n = text ? utf8_to_utf16(text, strlen(text), out, static_cast<size_t>(-1), nullptr) : 0;
    put_unit(out + n, char16_t(0));
    return out;
}

int utf8_copy_out(const char* text, long n, char* out, size_t size, size_t* length)
{
    return copy_out(text, n, out, size, length);
}

int wide_copy_out(const char16_t* text, long n, char16_t* out, size_t size, size_t* length)
{
    return copy_out(text, n, out, size, length);
}

// ---------------------------------------------------------------------------
// ANSI code page: UTF-8 on this platform
// ---------------------------------------------------------------------------

char16_t* ansi_to_wide_dup(const char* text, long n) { return utf8_to_wide_dupn(text, n); }

int ansi_to_wide_buf(const char* text, char16_t* out, size_t size, size_t* length)
{
    if (!text) {
        if (length)
            *length = 0;
        return -1;
    }
    size_t units = 0;
    int rc = u8_to_u16_out(text, strlen(text), out, size / sizeof(char16_t), &units);
    if (length)
        *length = units * sizeof(char16_t);
    return rc;
}

char16_t* ansi_to_wide_len(char16_t* out, const char* text) { return utf8_to_wide_cpy(out, text); }

char* wide_to_ansi_dup(const char16_t* text) { return wide_to_utf8_dup(text); }

char* ansi_to_utf8_buf(char* out, const char* text, size_t size)
{
    if (!out || size == 0)
        return out;
    // Decoded and encoded again, as through UTF-16: ill-formed input comes
    // out as U+FFFD.
    out[text ? transcode(text, strlen(text), out, size - 1, nullptr) : 0] = '\0';
    return out;
}

// ---------------------------------------------------------------------------
// Case mapping
// ---------------------------------------------------------------------------

namespace {

char* map_case(char* text, size_t size, char32_t (*map)(char32_t))
{
    if (!text || size == 0)
        return text;
    size_t bytes = strlen(text);
    // The result can be longer than the input: build it aside.
    size_t cap = size - 1;
    char small[256];
    char* tmp = cap <= sizeof small ? small : static_cast<char*>(malloc(cap));
    if (!tmp)
        return text;  // leave the text as it is rather than fail
    size_t o = 0;
    for (size_t i = 0; i < bytes;) {
        Char c = decode_u8(text + i, bytes - i);
        char32_t m = map(c.cp);
        if (o + u8_len(m) > cap)
            break;
        o += encode_u8(m, tmp + o);
        i += c.len;
    }
    memcpy(text, tmp, o);
    text[o] = '\0';
    if (tmp != small)
        free(tmp);
    return text;
}

}  // namespace

char32_t uc_toupper(char32_t c) { return casemap::ToUpper(c); }
char32_t uc_tolower(char32_t c) { return casemap::ToLower(c); }

char* utf8_toupper(char* text, size_t size) { return map_case(text, size, uc_toupper); }
char* utf8_tolower(char* text, size_t size) { return map_case(text, size, uc_tolower); }
