// Shared pieces of the value converters (not part of the statement layer's
// interface): trace hook, target writers, the decimal number reader and the
// exact 128-bit numeric builder.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "driver/driver.h"
#include "stmt/stmt_appbuf.h"
#include "stmt/stmt_conv.h"

namespace conv {

// Trace lines are written only while the ODBC trace is on.
inline bool Tracing() { return TraceOn(); }

// A floating value as a trace line shows it: the shortest text that reads
// back to it, in the C locale (never through printf, which follows the
// host's locale).
struct TracedNumber {
    char text[32];
    template <typename T>
    explicit TracedNumber(T v)
    {
        auto r = std::to_chars(text, text + sizeof text - 1, v);
        *(r.ec == std::errc() ? r.ptr : text) = 0;
    }
};

// Sets the error slot (when given) and returns the converter result.
inline int Fail(uint32_t* err, uint32_t row)
{
    if (err)
        *err = row;
    return -1;
}
inline int Warn(uint32_t* err, uint32_t row)
{
    if (err)
        *err = row;
    return 1;
}
inline void PutLen(SQLLEN* lenOut, SQLLEN v)
{
    if (lenOut)
        AppWrite(lenOut, v);
}

// Stores a fixed-size value whole (the application's buffer length does not
// apply to fixed-size C types) and its size through the length pointer.
inline int PutFixed(void* target, const void* value, size_t size, SQLLEN* lenOut)
{
    memcpy(target, value, size);
    PutLen(lenOut, static_cast<SQLLEN>(size));
    return 0;
}

// White space around numbers and dates, in narrow or UTF-16 text; a NUL
// counts as well (fixed-width cells may be filled with NULs).
template <class C>
inline bool IsBlank(C c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0;
}
// Drops the blanks at both ends of a text.
template <class C>
inline void TrimBlanks(const C*& text, size_t& n)
{
    while (n > 0 && IsBlank(text[0])) {
        ++text;
        --n;
    }
    while (n > 0 && IsBlank(text[n - 1]))
        --n;
}
// A printable ASCII character or blank (anything else makes a number or a
// date invalid).
template <class C>
inline bool IsAscii(C c)
{
    return static_cast<std::make_unsigned_t<C>>(c) <= 0x7E;
}

// Stores the low bits of v as an integer of 8, 16, 32 or 64 bits (1: a bit,
// one byte) and its size through the length pointer. Returns 0.
int StoreInteger(void* target, uint64_t v, int bits, SQLLEN* lenOut);

// Whether a C type is one of the fixed-size integer types; gives its width in
// bits and signedness.
bool IntegerCType(int cType, int* bits, bool* isSigned);

// ---------------------------------------------------------------------------
// Decimal numbers read from text.
//
// A number is kept as up to kMaxDigits significant digits d0 d1 ... (d0 not
// 0 unless the value is zero) and a point position: the value is
// 0.d0d1d2... x 10^point. `sticky` records non-zero digits beyond those kept.
// ---------------------------------------------------------------------------
constexpr int kMaxDigits = 48;

struct DecNum {
    bool neg;
    bool zero;
    bool sticky;
    int count;
    int64_t point;
    uint8_t dig[kMaxDigits];
};

// Reads a numeric literal: blanks, an optional sign, digits with at most one
// '.', an optional exponent, blanks. With `money` set a '$' may precede the
// sign and ',' is ignored among the digits. False for anything else.
bool ParseDecimal(const char* text, size_t n, bool money, DecNum* out);
bool ParseDecimal(const char16_t* text, size_t n, bool money, DecNum* out);

// The number as a plain ASCII literal for std::from_chars ("-ddd.ddde-5"),
// blanks, '$', ',' and a '+' sign removed; false when it is longer than the
// buffer (the text is then too long to be a sensible number).
bool CleanDecimal(const char* text, size_t n, bool money, char* out, size_t size, size_t* len);
bool CleanDecimal(const char16_t* text, size_t n, bool money, char* out, size_t size, size_t* len);

// Text read as a float (SQL_C_FLOAT targets), as CharToDecimal.
int CharToFloat(const char* text, size_t n, float* out, uint32_t* err);
int WCharToFloat(const char16_t* text, size_t n, float* out, uint32_t* err);

// DecNum of an integer and of a floating value (shortest text that reads back
// to the same value; false for NaN and infinities).
void DecFromInteger(uint64_t magnitude, bool neg, DecNum* out);
bool DecFromDouble(double v, DecNum* out);
bool DecFromFloat(float v, DecNum* out);

// The integer part of a DecNum within [lo, hi] (two's complement pattern in
// *out). Returns 0, 1 (fraction dropped: 01S07 set) or -1 (22003 set).
int DecToInteger(const DecNum& d, bool isSigned, int bits, uint64_t* out, uint32_t* err);

// Builds an SQL_NUMERIC_STRUCT from a DecNum: magnitude = value x 10^scale,
// cut (round == false) or rounded half away from zero. precision 0 takes the
// digits of the value (at least `minPrecision`); a precision above 38 is taken
// as 38. Returns 0, 1 (non-zero digits dropped: 01S07) or -1 (22003 when the
// value needs more digits than the precision, S1104 for a scale outside
// 0..precision); nothing is stored on failure.
int DecToNumeric(const DecNum& d, int scale, int precision, int minPrecision, bool round, SQL_NUMERIC_STRUCT* out,
                 uint32_t* err);

// ---------------------------------------------------------------------------
// Text results of numbers, dates and times.
// ---------------------------------------------------------------------------

// How a formatted value may be cut to fit a text buffer.
enum class Cut {
    None,       // no cut: a buffer too small is 22003
    Fraction,   // only digits after the '.' may go (01004); an exponent forbids any cut
    Timestamp,  // at least 19 characters stay; digits of the fraction may go (01004)
};

// Copies an ASCII text (a formatted value) into a SQL_C_CHAR or SQL_C_WCHAR
// target with its terminator. A buffer length of 0 (below 2 for SQL_C_WCHAR)
// stores nothing but the length and gives 01004. Length out: the whole
// text's length in bytes of the target.
int PutText(const char* text, size_t len, Cut cut, bool wide, void* target, SQLLEN bufLen, SQLLEN* lenOut,
            uint32_t* err);

// Whether more of a value than the n units at hand is held elsewhere.
inline bool MoreFollows(SQLLEN total, size_t n) { return total > 0 && static_cast<size_t>(total) > n; }

// What one copy wrote: target bytes, and source units used.
struct Put {
    size_t written;
    size_t used;
    bool refused = false;  // the value may not be cut so: 22003, nothing written
};

// The rules every copy-out follows. `need` target bytes hold all of the
// source (terminator excluded), `full` is the length to report, `term` the
// terminator's size, `more` tells that more of the value is held elsewhere.
// `put(room)` writes whole characters into at most room bytes of the target
// (room is below need only when the value is cut).
template <class Fn>
int CopyOut(size_t need, SQLLEN full, size_t term, bool more, bool allowTrunc, void* target, SQLLEN bufLen,
            SQLLEN* lenOut, uint32_t* err, size_t* consumed, Fn put)
{
    if (consumed)
        *consumed = 0;
    if (bufLen < 0)
        return Fail(err, ERR_S1090);
    const size_t len = static_cast<size_t>(bufLen);
    if (len == 0 || len < term) {  // a buffer without room even for the terminator: the length only
        // ... unless the value may not be cut to nothing (a number's whole
        // digits): 22003 as for any buffer too small for it.
        if (len > 0 && need > 0 && (!allowTrunc || (target != nullptr && put(0).refused)))
            return Fail(err, ERR_22003);
        PutLen(lenOut, full);
        return Warn(err, ERR_01004);
    }
    if (target == nullptr)
        return Fail(err, ERR_S1009);
    size_t room = need;
    bool truncated = more;
    if (need + term > len) {
        if (!allowTrunc)
            return Fail(err, ERR_22003);
        truncated = true;
        room = len - term;
    }
    Put done = put(room);
    if (done.refused)
        return Fail(err, ERR_22003);
    memset(static_cast<char*>(target) + done.written, 0, term);
    PutLen(lenOut, full);
    if (consumed)
        *consumed = done.used;
    return truncated ? Warn(err, ERR_01004) : 0;
}

// Fills `gap` bytes at `out` with the first bytes of a character encoded in
// enc (encLen bytes, more than gap) and keeps the others in *tail.
inline void SplitCharacter(void* out, size_t gap, const void* enc, size_t encLen, PieceTail* tail)
{
    memcpy(out, enc, gap);
    if (tail != nullptr) {
        tail->len = static_cast<uint8_t>(encLen - gap);
        memcpy(tail->bytes, static_cast<const unsigned char*>(enc) + gap, tail->len);
    }
}

// Widens `count` ASCII characters into UTF-16 at target (any alignment).
void StoreAsciiAsUnits(void* target, const char* text, size_t count);

}  // namespace conv
