// Numbers in text: the decimal reader, exact integer and SQL_NUMERIC_STRUCT
// building, doubles read in the C locale, and the numeric parameter helpers.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "stmt/conv_internal.h"

namespace conv {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// Only ASCII '0' to '9' count, in narrow and UTF-16 text alike, so a digit of another script ends
// the number.
template <class C>
bool IsDigit(C c)
{
    return c >= '0' && c <= '9';
}

// One pass: prefix, digits, exponent, trailing blanks, and then the whole text must be used up.
// After a false return zero and point have not been set, so *d must not be read.
template <class C>
bool ParseDecimalT(const C* s, size_t n, bool money, DecNum* d)
{
    size_t i = 0;
    while (i < n && IsBlank(s[i]))
        ++i;
    // The '$' stands before the sign: "$-5" is read, while "-$5" stops at the '$' without a digit
    // and fails.
    if (money && i < n && s[i] == '$')
        ++i;
    d->neg = false;
    d->sticky = false;
    d->count = 0;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        d->neg = s[i++] == '-';
    int64_t intDigits = 0;  // digits before the '.'
    int64_t lead = 0;       // zeros before the first non-zero digit
    bool digit = false, nonZero = false, point = false;
    for (; i < n; ++i) {
        C c = s[i];
        if (IsDigit(c)) {
            int v = c - '0';
            digit = true;
            if (!point)
                ++intDigits;
            // Leading zeros are counted but not stored, on both sides of the '.', which keeps d0
            // non-zero as DecNum requires.
            if (!nonZero && v == 0) {
                ++lead;
                continue;
            }
            nonZero = true;
            // Digits past kMaxDigits are dropped from the array but still moved intDigits above,
            // so the magnitude stays right; sticky remembers that the value is not exact.
            if (d->count < kMaxDigits)
                d->dig[d->count++] = static_cast<uint8_t>(v);
            else if (v != 0)
                d->sticky = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == ',' && money) {
            continue;
        } else {
            break;
        }
    }
    // Rejects blank text, a lone sign and a lone '.', none of which holds a digit.
    if (!digit)
        return false;
    int64_t exp = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            eneg = s[i++] == '-';
        bool edigit = false;
        for (; i < n && IsDigit(s[i]); ++i) {
            edigit = true;
            // Stops growing at ten digits at most, so a long exponent cannot overflow int64_t and
            // is still far outside every target's range.
            if (exp < 1000000000)
                exp = exp * 10 + (s[i] - '0');
        }
        if (!edigit)
            return false;
        if (eneg)
            exp = -exp;
    }
    while (i < n && IsBlank(s[i]))
        ++i;
    // Whatever stopped the digit loop, such as a second '.' or a letter, is still unread here and
    // makes the text invalid.
    if (i != n)
        return false;
    d->zero = !nonZero;
    // "12.5e3" has intDigits 2, lead 0 and exp 3, so point is 5: 0.125 x 10^5. "0.00123" has
    // intDigits 1 and lead 3, so point is -2: 0.123 x 10^-2.
    d->point = d->zero ? 0 : intDigits - lead + exp;
    return true;
}

// Does not check the grammar: blanks inside the text vanish too, so "1 2" would become "12".
// Callers run ParseDecimal on the same text first.
template <class C>
bool CleanDecimalT(const C* s, size_t n, bool money, char* out, size_t size, size_t* len)
{
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        C c = s[i];
        if (IsBlank(c) || (money && (c == '$' || c == ',')))
            continue;
        // std::from_chars takes no leading '+'; one after the 'e' is accepted there and stays.
        if (c == '+' && k == 0)
            continue;
        // The k + 1 keeps a byte for the terminator. The ASCII test makes the narrowing cast below
        // lossless for UTF-16 input.
        if (!IsAscii(c) || k + 1 >= size)
            return false;
        out[k++] = static_cast<char>(c);
    }
    out[k] = 0;
    *len = k;
    return true;
}

// Gives 0 for zero, so a caller that needs at least one digit must raise the result itself.
int DigitCount(u128 v)
{
    int n = 0;
    while (v != 0) {
        v /= 10;
        ++n;
    }
    return n;
}

// Decimal digits of v, most significant first, into out (at least 40 bytes);
// returns the count ("0" for zero).
size_t U128Digits(u128 v, char* out)
{
    // The largest 128-bit value has 39 digits; they are collected here least significant first and
    // reversed at the end.
    char tmp[40];
    size_t k = 0;
    do {
        // Two steps per division: 10^19 fits 64 bits.
        uint64_t chunk = static_cast<uint64_t>(v % 10000000000000000000ull);
        v /= 10000000000000000000ull;
        // While v is not 0 the chunk is padded to 19 digits, because its zeros are inner zeros of
        // the number. For 10^19 the first round writes 19 zeros and the second the '1'; the top
        // chunk stops at its last non-zero digit.
        for (int i = 0; i < 19 && (chunk != 0 || v != 0); ++i) {
            tmp[k++] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    } while (v != 0);
    if (k == 0)
        tmp[k++] = '0';
    for (size_t i = 0; i < k; ++i)
        out[i] = tmp[k - 1 - i];
    return k;
}

// The integer part of d within [lo, hi]; 0, 1 (01S07) or -1 (22003).
int DecToRange(const DecNum& d, i128 lo, i128 hi, i128* out, uint32_t* err)
{
    if (d.zero) {
        *out = 0;
        return 0;
    }
    // With at most 38 whole digits mag stays below 10^38, which is under 2^127, so neither the
    // loop nor the negation below can overflow.
    if (d.point > 38)
        return Fail(err, ERR_22003);
    u128 mag = 0;  // below 10^38: fits a signed 128-bit value
    // Positions past the stored digits are zeros: 12e2 is kept as the digits 1, 2 with point 4 and
    // gives 1200. A point of 0 or less skips the loop and leaves 0.
    for (int64_t i = 0; i < d.point; ++i)
        mag = mag * 10 + (i < d.count ? d.dig[i] : 0);
    bool frac = d.sticky;
    // A negative point means every stored digit belongs to the fraction, so the scan starts at 0.
    for (int64_t i = std::max<int64_t>(d.point, 0); i < d.count && !frac; ++i)
        frac = d.dig[i] != 0;
    i128 v = d.neg ? -static_cast<i128>(mag) : static_cast<i128>(mag);
    // The range is tested after the fraction is cut, so -0.5 for an unsigned target becomes 0 with
    // 01S07 and not 22003. *out is untouched on failure.
    if (v < lo || v > hi)
        return Fail(err, ERR_22003);
    *out = v;
    return frac ? Warn(err, ERR_01S07) : 0;
}

// Computed in 128 bits so that the upper bound of an unsigned 64-bit integer, 2^64 - 1, fits a
// signed type like the others.
void Bounds(bool isSigned, int bits, i128* lo, i128* hi)
{
    if (isSigned) {
        *lo = -(static_cast<i128>(1) << (bits - 1));
        *hi = (static_cast<i128>(1) << (bits - 1)) - 1;
    } else {
        *lo = 0;
        *hi = (static_cast<i128>(1) << bits) - 1;
    }
}

// Accepts only text used up to its end. An out-of-range number counts as read, with *range set and
// *v left as it was, so the caller must test *range before using *v.
template <class T>
bool FromChars(const char* s, size_t len, T* v, bool* range)
{
    auto r = std::from_chars(s, s + len, *v, std::chars_format::general);
    *range = r.ec == std::errc::result_out_of_range;
    return (r.ec == std::errc() || *range) && r.ptr == s + len;
}

// Reads a validated literal as a double or float. Beyond the type's range is
// 22003; a value too small for it becomes 0 with 01S07.
template <class T, class C>
int TextToFloating(const C* text, size_t n, T* out, uint32_t* err)
{
    DecNum d;
    if (!ParseDecimal(text, n, true, &d))
        return Fail(err, ERR_22005);
    // Room for 512 characters and the terminator; the text has been validated, so only its length
    // can make CleanDecimal fail.
    char buf[513];
    size_t len;
    if (!CleanDecimal(text, n, true, buf, sizeof buf, &len))
        return Fail(err, ERR_22003);
    T v{};
    bool range = false;
    if (!FromChars(buf, len, &v, &range))
        return Fail(err, ERR_22005);
    if (range) {
        // from_chars reports overflow and underflow with the same code. The decimal point position
        // tells them apart: 1e999 has point 1000, 1e-999 has point -998.
        if (d.point > 0)
            return Fail(err, ERR_22003);
        *out = d.neg ? -T(0) : T(0);
        return Warn(err, ERR_01S07);
    }
    *out = v;
    return 0;
}

// Passes money as false, unlike TextToFloating, so '$' and ',' give 22005. The bounds are the
// caller's; *out is written only for results 0 and 1.
template <class C>
int TextToNumber(const C* text, size_t n, int64_t minimum, int64_t maximum, int64_t* out, uint32_t* err)
{
    DecNum d;
    if (!ParseDecimal(text, n, false, &d))
        return Fail(err, ERR_22005);
    i128 v;
    int rc = DecToRange(d, minimum, maximum, &v, err);
    if (rc >= 0)
        *out = static_cast<int64_t>(v);
    return rc;
}

// Separate from TextToNumber because an unsigned 64-bit maximum does not fit its int64_t bounds. A
// negative result is stored as its two's complement pattern.
template <class C>
int TextToNumber64(const C* text, size_t n, bool isSigned, uint64_t* out, uint32_t* err)
{
    DecNum d;
    if (!ParseDecimal(text, n, false, &d))
        return Fail(err, ERR_22005);
    return DecToInteger(d, isSigned, 64, out, err);
}

// Extra decimals are cut, not rounded: "1.239" at scale 2 gives the magnitude 123 with 01S07.
template <class C>
int TextToNumeric(const C* text, size_t n, SQL_NUMERIC_STRUCT* out, int scale, int precision, uint32_t* err)
{
    DecNum d;
    if (!ParseDecimal(text, n, false, &d))
        return Fail(err, ERR_22005);
    return DecToNumeric(d, scale, precision, 0, false, out, err);
}

// The text need not end in a NUL, so the precision limits what is read; at most 512 bytes reach
// the trace.
void TraceText(const char* name, const char* text, size_t n)
{
    if (Tracing())
        Trace("%s: %.*s", name, static_cast<int>(std::min<size_t>(n, 512)), text);
}

// Used by the UTF-16 entries, whose text a %s cannot print.
void TraceName(const char* name)
{
    if (Tracing())
        Trace("%s", name);
}

}  // namespace

bool ParseDecimal(const char* text, size_t n, bool money, DecNum* out) { return ParseDecimalT(text, n, money, out); }
bool ParseDecimal(const char16_t* text, size_t n, bool money, DecNum* out)
{
    return ParseDecimalT(text, n, money, out);
}
bool CleanDecimal(const char* text, size_t n, bool money, char* out, size_t size, size_t* len)
{
    return CleanDecimalT(text, n, money, out, size, len);
}
bool CleanDecimal(const char16_t* text, size_t n, bool money, char* out, size_t size, size_t* len)
{
    return CleanDecimalT(text, n, money, out, size, len);
}

void DecFromInteger(uint64_t magnitude, bool neg, DecNum* out)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    ParseDecimalT(buf, static_cast<size_t>(r.ptr - buf), false, out);
    // The digits carry no sign, so it is set after the parse; zero stays positive.
    out->neg = neg && magnitude != 0;
}

bool DecFromDouble(double v, DecNum* out)
{
    if (!std::isfinite(v))
        return false;
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return ParseDecimalT(buf, static_cast<size_t>(r.ptr - buf), false, out);
}

// Not routed through DecFromDouble: the shortest text of 0.1f is "0.1", but widened to double it
// would read 0.10000000149011612.
bool DecFromFloat(float v, DecNum* out)
{
    if (!std::isfinite(v))
        return false;
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return ParseDecimalT(buf, static_cast<size_t>(r.ptr - buf), false, out);
}

// Bounds and DecToRange work in 128 bits; only the checked result is narrowed to the low 64, so -1
// comes out as all ones.
int DecToInteger(const DecNum& d, bool isSigned, int bits, uint64_t* out, uint32_t* err)
{
    i128 lo, hi, v;
    Bounds(isSigned, bits, &lo, &hi);
    int rc = DecToRange(d, lo, hi, &v, err);
    if (rc >= 0)
        *out = static_cast<uint64_t>(v);
    return rc;
}

int DecToNumeric(const DecNum& d, int scale, int precision, int minPrecision, bool round, SQL_NUMERIC_STRUCT* out,
                 uint32_t* err)
{
    if (precision > 38)
        precision = 38;
    if (precision < 0 || scale < 0 || (precision != 0 && scale > precision))
        return Fail(err, ERR_S1104);
    u128 mag = 0;
    bool dropped = false;
    if (!d.zero) {
        // 123.45 at scale 1 has point 3, so m is 4 and the loop builds 1234; the 5 at index 4 is
        // the first digit dropped.
        int64_t m = d.point + scale;  // digits of the magnitude before rounding
        if (m > 38)
            return Fail(err, ERR_22003);
        for (int64_t i = 0; i < m; ++i)
            mag = mag * 10 + (i < d.count ? d.dig[i] : 0);
        dropped = d.sticky;
        for (int64_t i = std::max<int64_t>(m, 0); i < d.count && !dropped; ++i)
            dropped = d.dig[i] != 0;
        // The sign is held apart, so adding to the magnitude rounds away from zero. With m at 0
        // the first digit decides (0.5 becomes 1 at scale 0); below 0 the value is under a tenth
        // of a unit and stays 0.
        if (round && m >= 0 && m < d.count && d.dig[m] >= 5)
            ++mag;
    }
    // Counted after rounding, since a carry can add a digit: 9.99 at scale 1 goes from 99 to 100
    // and no longer fits precision 2.
    int digits = DigitCount(mag);
    int p = precision;
    if (p == 0)
        p = std::min(38, std::max({digits, scale, minPrecision, 1}));
    if (digits > p)
        return Fail(err, ERR_22003);
    // Reached only with precision 0 and a scale above 38; a given precision was checked against
    // the scale at the top.
    if (scale > p)
        return Fail(err, ERR_S1104);
    out->precision = static_cast<SQLCHAR>(p);
    out->scale = static_cast<SQLSCHAR>(scale);
    out->sign = d.neg && mag != 0 ? 0 : 1;
    // The magnitude is stored least significant byte first, as SQL_NUMERIC_STRUCT requires.
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i)
        out->val[i] = static_cast<SQLCHAR>(mag >> (8 * i));
    return dropped ? Warn(err, ERR_01S07) : 0;
}

}  // namespace conv

using namespace conv;

int CharToNumber(const char* text, size_t n, int64_t minimum, int64_t maximum, int64_t* out, uint32_t* err)
{
    TraceText("CharToNumber", text, n);
    return TextToNumber(text, n, minimum, maximum, out, err);
}

int WCharToNumber(const char16_t* text, size_t n, int64_t minimum, int64_t maximum, int64_t* out, uint32_t* err)
{
    TraceName("WCharToNumber");
    return TextToNumber(text, n, minimum, maximum, out, err);
}

int CharToNumber64(const char* text, size_t n, bool isSigned, uint64_t* out, uint32_t* err)
{
    TraceText("CharToNumber64", text, n);
    return TextToNumber64(text, n, isSigned, out, err);
}

int WCharToNumber64(const char16_t* text, size_t n, bool isSigned, uint64_t* out, uint32_t* err)
{
    TraceName("WCharToNumber64");
    return TextToNumber64(text, n, isSigned, out, err);
}

int CharToDecimal(const char* text, size_t n, double* out, uint32_t* err)
{
    TraceText("CharToDecimal", text, n);
    return TextToFloating(text, n, out, err);
}

int WCharToDecimal(const char16_t* text, size_t n, double* out, uint32_t* err)
{
    TraceName("WCharToDecimal");
    return TextToFloating(text, n, out, err);
}

namespace conv {
// Parsed straight into a float: going through double would round twice and could miss the nearest
// float.
int CharToFloat(const char* text, size_t n, float* out, uint32_t* err) { return TextToFloating(text, n, out, err); }
int WCharToFloat(const char16_t* text, size_t n, float* out, uint32_t* err)
{
    return TextToFloating(text, n, out, err);
}
}  // namespace conv

int CharToNumeric(const char* text, size_t n, SQL_NUMERIC_STRUCT* out, int scale, int precision, uint32_t* err)
{
    TraceText("CharToNumeric", text, n);
    return TextToNumeric(text, n, out, scale, precision, err);
}

int WCharToNumeric(const char16_t* text, size_t n, SQL_NUMERIC_STRUCT* out, int scale, int precision, uint32_t* err)
{
    TraceName("WCharToNumeric");
    return TextToNumeric(text, n, out, scale, precision, err);
}

// Rounds where the text converters cut, and works on the shortest decimal text of the double. NaN
// and infinities give 22003.
int DoubleToNumeric(double value, SQL_NUMERIC_STRUCT* out, int scale, int precision, uint32_t* err)
{
    if (Tracing())
        Trace("DoubleToNumeric: %s", TracedNumber(value).text);
    DecNum d;
    if (!DecFromDouble(value, &d))
        return Fail(err, ERR_22003);
    return DecToNumeric(d, scale, precision, 0, true, out, err);
}

// Returns the length without the terminator, or 0 with an empty string when the text does not fit.
size_t NumericToText(const SQL_NUMERIC_STRUCT* num, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = 0;
    u128 mag = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i)
        mag = (mag << 8) | num->val[i];
    char digits[40];
    size_t nd = U128Digits(mag, digits);
    int scale = num->scale;  // NOLINT(bugprone-signed-char-misuse): SQLSCHAR scale, negative allowed
    bool neg = num->sign == 0 && mag != 0;
    // Length: sign, digits, zeros for a negative scale, "0." and leading
    // zeros when the scale exceeds the digits.
    size_t need = (neg ? 1 : 0) + nd;
    // For magnitude 5 and scale 3 this adds 1 + (1 + 3 - 1) to the single digit: five characters,
    // "0.005". Zero ignores a negative scale and is written as "0".
    if (mag != 0 && scale < 0)
        need += static_cast<size_t>(-scale);
    else if (scale > 0)
        need += 1 + (static_cast<size_t>(scale) >= nd ? 1 + static_cast<size_t>(scale) - nd : 0);
    if (need + 1 > size)
        return 0;
    char* p = out;
    if (neg)
        *p++ = '-';
    if (scale <= 0) {
        memcpy(p, digits, nd);
        p += nd;
        if (mag != 0)
            for (int i = 0; i < -scale; ++i)
                *p++ = '0';
    } else if (static_cast<size_t>(scale) < nd) {
        size_t whole = nd - static_cast<size_t>(scale);
        memcpy(p, digits, whole);
        p += whole;
        *p++ = '.';
        memcpy(p, digits + whole, static_cast<size_t>(scale));
        p += scale;
    } else {
        *p++ = '0';
        *p++ = '.';
        for (size_t i = nd; i < static_cast<size_t>(scale); ++i)
            *p++ = '0';
        memcpy(p, digits, nd);
        p += nd;
    }
    *p = 0;
    return static_cast<size_t>(p - out);
}

double NumericToDouble(const SQL_NUMERIC_STRUCT* num)
{
    // Goes through text so that from_chars does one correct rounding; scaling by powers of ten in
    // binary would add errors.
    char text[NumericTextMax];
    size_t len = NumericToText(num, text, sizeof text);
    // At most 39 digits times 10^128 or divided by 10^127: always within the
    // range of a double.
    double v = 0;
    bool range;
    FromChars(text, len, &v, &range);
    return v;
}

size_t BigIntToText(int cType, const void* value, char (&out)[BigIntTextMax])
{
    // Copied out byte-wise, since value may stand at any address. Every type other than
    // SQL_C_UBIGINT is read as signed.
    int64_t s;
    uint64_t u;
    int k;
    if (cType == SQL_C_UBIGINT) {
        memcpy(&u, value, sizeof u);
        k = snprintf(out, sizeof out, "%" PRIu64, u);
    } else {
        memcpy(&s, value, sizeof s);
        k = snprintf(out, sizeof out, "%" PRId64, s);
    }
    return k > 0 ? static_cast<size_t>(k) : 0;
}

namespace {

// The text is the application's: its units are read byte-wise.
template <class C>
size_t LengthToStore(const C* text, size_t n)
{
    size_t end = 0;
    while (end < n && AppRead<C>(text + end) != 0)
        ++end;
    // NULs are allowed only as padding at the end: "ab" followed by two NULs gives 2, while a NUL
    // between 'a' and 'b' gives kEmbeddedNul.
    for (size_t k = end; k < n; ++k)
        if (AppRead<C>(text + k) != 0)
            return kEmbeddedNul;
    return end;
}

}  // namespace

size_t TextLengthToStore(const char* text, size_t bytes) { return LengthToStore(text, bytes); }
size_t WideLengthToStore(const char16_t* text, size_t units) { return LengthToStore(text, units); }
