// Exact decimal values: parsing, rounding, canonical text and the collation
// that orders decimal texts by value.
#include "decimal.h"

#include <cstring>

#include "esql_int.h"

namespace esql {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Blank(char c) { return c == ' ' || c == '\t'; }

// Texts that are no number sort after every number, byte by byte.
int CompareBytes(const void* a, int na, const void* b, int nb)
{
    int n = na < nb ? na : nb;
    int r = n > 0 ? memcmp(a, b, static_cast<size_t>(n)) : 0;
    if (r)
        return r < 0 ? -1 : 1;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// Orders numbers by value, so "1.0" and "1" are equal, and puts them before all texts that are no
// numbers. Equal bytes are settled first, without parsing. Indexes built with the collation depend
// on this order.
int Collate(void*, int na, const void* a, int nb, const void* b)
{
    if (na == nb && memcmp(a, b, static_cast<size_t>(na)) == 0)
        return 0;
    DecView x, y;
    bool px = DecParse(static_cast<const char*>(a), static_cast<size_t>(na), &x);
    bool py = DecParse(static_cast<const char*>(b), static_cast<size_t>(nb), &y);
    if (px && py)
        return DecCompare(x, y);
    if (px)
        return -1;
    if (py)
        return 1;
    return CompareBytes(a, na, b, nb);
}

// esql_numeric(x, p, s): x as canonical NUMERIC(p,s) text.
void NumericFn(sqlite3_context* cx, int, sqlite3_value** argv)
{
    int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_NULL)
        return sqlite3_result_null(cx);
    int p = sqlite3_value_int(argv[1]), s = sqlite3_value_int(argv[2]);
    std::string out;
    int32_t rc;
    if (t == SQLITE_FLOAT) {
        char buf[400];
        if (!FormatDecimal(sqlite3_value_double(argv[0]), 0, buf, sizeof buf))
            rc = TPE_E_RANGE;
        else
            rc = DecCanonical(buf, strlen(buf), static_cast<uint32_t>(p), s, &out);
    } else {
        // The text is fetched before its byte count, since the conversion of an integer to text
        // decides that count.
        const char* txt = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        if (!txt)
            return sqlite3_result_error_nomem(cx);
        rc = DecCanonical(txt, static_cast<size_t>(sqlite3_value_bytes(argv[0])), static_cast<uint32_t>(p), s, &out);
    }
    if (rc == TPE_E_RANGE)
        return sqlite3_result_error(cx, "Numeric value out of range", -1);
    if (rc)
        return sqlite3_result_error(cx, "Invalid number", -1);
    sqlite3_result_text(cx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Splits a text into sign, digits and exponent without copying: the view points into `s`, which
// must outlive it. The value is 0.D times 10 to the power adj, D being the whole digits followed
// by the fraction digits. "-0120.50" gives D = 1205 and adj = 3; "0.0045" gives D = 45 and adj =
// -2.
bool DecParse(const char* s, size_t n, DecView* out)
{
    const char* p = s;
    const char* e = s + n;
    while (p < e && Blank(*p))
        ++p;
    while (e > p && Blank(e[-1]))
        --e;
    DecView v;
    if (p < e && (*p == '+' || *p == '-'))
        v.neg = *p++ == '-';
    const char* i0 = p;
    while (p < e && Digit(*p))
        ++p;
    const char* i1 = p;
    const char* f0 = p;
    const char* f1 = p;
    if (p < e && *p == '.') {
        f0 = ++p;
        while (p < e && Digit(*p))
            ++p;
        f1 = p;
    }
    // "5." and ".5" are numbers, a lone point or sign is not.
    if (i0 == i1 && f0 == f1)
        return false;
    int64_t exp = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool eneg = false;
        if (p < e && (*p == '+' || *p == '-'))
            eneg = *p++ == '-';
        if (p == e || !Digit(*p))
            return false;
        while (p < e && Digit(*p)) {
            // Past this bound further digits are read but not added, so a long exponent stays huge
            // without overflowing.
            if (exp < 1000000000)
                exp = exp * 10 + (*p - '0');
            ++p;
        }
        if (eneg)
            exp = -exp;
    }
    if (p != e)
        return false;
    // Significant digits: no leading zeros of the whole, no trailing zeros.
    while (i0 < i1 && *i0 == '0')
        ++i0;
    if (i0 == i1) {
        const char* z = f0;
        while (f0 < f1 && *f0 == '0')
            ++f0;
        v.adj = -(f0 - z) + exp;
    } else {
        v.adj = (i1 - i0) + exp;
    }
    while (f1 > f0 && f1[-1] == '0')
        --f1;
    // Zeros at the end of the whole part may go only when no fraction follows: "1200" becomes 12
    // with adj still 4, while "100.5" keeps its zeros.
    if (f1 == f0)
        while (i1 > i0 && i1[-1] == '0')
            --i1;
    v.a = i0;
    v.na = static_cast<size_t>(i1 - i0);
    v.b = f0;
    v.nb = static_cast<size_t>(f1 - f0);
    // Every zero gets the same form, so "-0" and "0.00" don't differ.
    if (v.zero()) {
        v.neg = false;
        v.adj = 0;
    }
    *out = v;
    return true;
}

// DecParse leaves no leading or trailing zeros, which makes this work. The larger adj is the
// larger size (1000 has 4, 999 has 3); with equal adj the digits decide, and if one runs out first
// the longer is larger, as 1.25 is over 1.2.
int DecCompare(const DecView& x, const DecView& y)
{
    int sx = x.zero() ? 0 : x.neg ? -1 : 1;
    int sy = y.zero() ? 0 : y.neg ? -1 : 1;
    if (sx != sy)
        return sx < sy ? -1 : 1;
    if (sx == 0)
        return 0;
    int mag = 0;
    if (x.adj != y.adj) {
        mag = x.adj < y.adj ? -1 : 1;
    } else {
        size_t n = x.size() < y.size() ? x.size() : y.size();
        for (size_t i = 0; i < n && !mag; ++i) {
            char cx = x.at(i), cy = y.at(i);
            if (cx != cy)
                mag = cx < cy ? -1 : 1;
        }
        if (!mag && x.size() != y.size())
            mag = x.size() < y.size() ? -1 : 1;
    }
    return sx * mag;
}

// Writes plain notation with at least `scale` fraction digits, and more if `round` is false. A
// negative max_int sets no limit on the whole digits. `cap` includes the final NUL.
int32_t DecFormatTo(const DecView& v, int scale, bool round, int max_int, char* out, size_t cap, size_t* len)
{
    if (scale < 0)
        scale = 0;
    if (cap == 0)
        return TPE_E_RANGE;
    size_t max_len = cap - 1;
    // D and adj of the result.
    char d[kMaxDecimalDigits + 2];
    int64_t adj = v.adj;
    bool neg = v.neg;
    size_t keep = v.size();
    bool up = false;
    if (round && !v.zero()) {
        // Halves round away from zero. 12.345 at scale 2 has adj 2, so 4 digits stay, the next is
        // 5, and 12.35 results. 0.06 at scale 1 keeps none but still rounds up to 0.1; a negative
        // k is too small for that.
        int64_t k = adj + scale;  // digits that stay
        if (k < 0) {
            keep = 0;
        } else if (static_cast<uint64_t>(k) < v.size()) {
            keep = static_cast<size_t>(k);
            up = v.at(keep) >= '5';
        }
    }
    if (keep > max_len || keep > kMaxDecimalDigits)
        return TPE_E_RANGE;
    size_t nd = 0;
    for (size_t i = 0; i < keep; ++i)
        d[nd++] = v.at(i);
    if (up) {
        size_t i = nd;
        while (i > 0 && d[i - 1] == '9')
            d[--i] = '0';
        // All kept digits were nines, or none were kept, so a 1 goes in front and adj grows: 9.99
        // at scale 1 becomes 10.0.
        if (i == 0) {
            memmove(d + 1, d, nd++);
            d[0] = '1';
            ++adj;
        } else {
            ++d[i - 1];
        }
    }
    while (nd > 0 && d[nd - 1] == '0')
        --nd;
    // A value rounded down to nothing must not print as "-0".
    if (nd == 0) {
        neg = false;
        adj = 0;
    }
    int64_t int_digits = adj > 0 ? adj : 0;
    if (max_int >= 0 && int_digits > max_int)
        return TPE_E_RANGE;
    int64_t frac = static_cast<int64_t>(nd) - adj;
    if (frac < scale)
        frac = scale;
    // sign, integer digits (at least "0"), point, fraction digits
    int64_t n = (neg ? 1 : 0) + (int_digits ? int_digits : 1) + (frac ? 1 + frac : 0);
    if (n > static_cast<int64_t>(max_len))
        return TPE_E_RANGE;
    auto digit = [&](int64_t pos) {  // digit at position pos of 0.D (0-based), '0' outside D
        return pos >= 0 && pos < static_cast<int64_t>(nd) ? d[pos] : '0';
    };
    char* p = out;
    if (neg)
        *p++ = '-';
    if (int_digits == 0)
        *p++ = '0';
    for (int64_t i = 0; i < int_digits; ++i)
        *p++ = digit(i);
    if (frac) {
        *p++ = '.';
        for (int64_t i = 0; i < frac; ++i)
            *p++ = digit(adj + i);
    }
    *p = 0;
    *len = static_cast<size_t>(p - out);
    return 0;
}

int32_t DecFormat(const DecView& v, int scale, bool round, int max_int, size_t max_len, std::string* out)
{
    char buf[kMaxDecimalDigits + 8];
    size_t n = 0;
    // Keeps the length within buf, whatever the caller allows.
    if (max_len > kMaxDecimalDigits)
        max_len = kMaxDecimalDigits;
    int32_t rc = DecFormatTo(v, scale, round, max_int, buf, max_len + 1, &n);
    if (rc == 0)
        out->assign(buf, n);
    return rc;
}

int32_t DecCanonical(const char* text, size_t n, uint32_t precision, int scale, std::string* out)
{
    DecView v;
    if (!DecParse(text, n, &v))
        return TPE_E_NUMBER;
    // Whole digits are checked after rounding: for NUMERIC(5,2) three are allowed, so 999.995
    // becomes 1000.00 and is out of range.
    return DecFormat(v, scale, true, static_cast<int>(precision) - scale, kMaxDecimalText, out);
}

void RegisterDecimal(sqlite3* db)
{
    sqlite3_create_collation_v2(db, kDecCollation, SQLITE_UTF8, nullptr, Collate, nullptr);
    sqlite3_create_function_v2(db, "esql_numeric", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               EngineFunction<NumericFn>, nullptr, nullptr, nullptr);
}

}  // namespace esql
