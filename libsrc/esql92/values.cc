// Values: fetched values into the descriptor's buffers, parameter buffers
// into the statement, dates and times, and numbers as text.
#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "decimal.h"
#include "esql_int.h"

namespace esql {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int* y, int* m, int* d)
{
    // Moves day 0 to 1 March of year 0. With years that start in March the leap day comes last, so
    // month lengths need no special case. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369,
    // doy 306 and mp 10: day 1, month 1, and the year 1969 plus one.
    z += 719468;
    // An era is 400 years, or 146097 days. Division cuts toward zero, so a negative z is shifted
    // first: -1 gives era -1, not 0.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing: one in 1460 days, except at the centuries, except
    // at the end of the era.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0; 153 is the number of days in five months from March on. The
    // results 10 and 11 are January and February, which belong to the next calendar year.
    int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yy + (*m <= 2));
}

// The month must be 1 to 12, as it indexes the table; ValidDateTime tests it before calling.
// February has 28 days in 1900 and 29 in 2000.
int DaysInMonth(int y, int m)
{
    static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return k[m - 1];
}

// Reads up to `max` digits; false when there is none.
bool Digits(const char*& p, const char* e, int max, int* v)
{
    // Moves p past the digits it takes and leaves the rest: from "20245" with max 4 it reads 2024
    // and stops at the 5. The callers ask for at most four digits, so r cannot overflow.
    int n = 0, r = 0;
    while (p < e && n < max && *p >= '0' && *p <= '9')
        r = r * 10 + (*p++ - '0'), ++n;
    *v = r;
    return n > 0;
}

// Trims blanks on both sides.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Accepts a whole number and nothing after it but blanks and tabs. "12.5", "1e3" and a number
// beyond 64 bits all give false, and the callers then try ParseDouble.
bool ParseInt(std::string_view s, int64_t* v)
{
    s = Trim(s);
    // The limit keeps the copy below, with its terminator, inside buf. The copy is needed because
    // strtoll wants a terminated text and a view has none.
    if (s.empty() || s.size() > 40)
        return false;
    char buf[48];
    memcpy(buf, s.data(), s.size());
    buf[s.size()] = 0;
    char* end;
    // strtoll reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    long long r = strtoll(buf, &end, 10);
    if (*end || errno)
        return false;
    *v = r;
    return true;
}

// Like ParseInt for doubles, read with the C locale so that the point is the decimal sign whatever
// the host has set.
bool ParseDouble(std::string_view s, double* v)
{
    s = Trim(s);
    if (s.empty() || s.size() > 400)
        return false;
    char buf[408];
    memcpy(buf, s.data(), s.size());
    buf[s.size()] = 0;
    char* end;
    double r = CStrtod(buf, &end);
    // Leftover text is refused, and so is a number too large for a double, such as "1e999", which
    // strtod turns into infinity.
    if (*end || !std::isfinite(r))
        return false;
    // Plain numbers only: no hexadecimal, no "inf"/"nan".
    for (const char* p = buf; *p; ++p)
        if (!strchr("0123456789+-.eE ", *p))
            return false;
    *v = r;
    return true;
}

bool IntRange(int32_t code, int64_t v)
{
    switch (code) {
    case TPE_TYPE_INTEGER:
        return v >= INT32_MIN && v <= INT32_MAX;
    case TPE_TYPE_SMALLINT:
        return v >= INT16_MIN && v <= INT16_MAX;
    case TPE_TYPE_TINYINT:
        return v >= -128 && v <= 127;
    // BIGINT holds each int64_t value. BIT passes as well, since the callers reduce it to 0 or 1
    // after this test.
    default:
        return true;
    }
}

// Number of seconds since 1970 to date and time fields.
DateTime FromEpoch(int64_t secs)
{
    DateTime d;
    // Rounds down for times before 1970, so that the rest stays between 0 and 86399. For -1 this
    // gives day -1 and rem 86399: 1969-12-31 23:59:59.
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rem = secs - days * 86400;
    CivilFromDays(days, &d.year, &d.month, &d.day);
    d.hour = static_cast<int>(rem / 3600);
    d.minute = static_cast<int>(rem / 60 % 60);
    d.second = static_cast<int>(rem % 60);
    return d;
}

// Reads the date/time value of a fetched column.
bool ColumnDateTime(sqlite3_value* v, DtKind kind, DateTime* dt)
{
    int t = sqlite3_value_type(v);
    // An integer is read as seconds since 1970. Other values go through their text, which must
    // parse and be a valid date or time for the kind.
    if (t == SQLITE_INTEGER) {
        *dt = FromEpoch(sqlite3_value_int64(v));
        return true;
    }
    // The text is fetched before its length: the call may convert the value, and
    // sqlite3_value_bytes then counts the converted form.
    const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return s && ParseDateTime(std::string_view(s, sqlite3_value_bytes(v)), kind, dt) && ValidDateTime(*dt, kind);
}

// Writes the packed layout that ParamBind::PackedDateTime reads back: 4 bytes for a DATE, 6 for a
// TIME, 10 for a TIMESTAMP, which the caller must have checked. The two-byte fields use memcpy
// since p need not be aligned.
void PutDateTime(const DateTime& d, int32_t code, unsigned char* p)
{
    uint16_t y = static_cast<uint16_t>(d.year);
    if (code == TPE_TYPE_TIME) {
        p[0] = static_cast<unsigned char>(d.hour);
        p[1] = static_cast<unsigned char>(d.minute);
        p[2] = static_cast<unsigned char>(d.second);
        // A TIME carries no fraction: d.msec is not written.
        p[3] = p[4] = p[5] = 0;
        return;
    }
    memcpy(p, &y, 2);
    p[2] = static_cast<unsigned char>(d.month);
    p[3] = static_cast<unsigned char>(d.day);
    if (code == TPE_TYPE_TIMESTAMP) {
        p[4] = static_cast<unsigned char>(d.hour);
        p[5] = static_cast<unsigned char>(d.minute);
        p[6] = static_cast<unsigned char>(d.second);
        p[7] = 0;
        uint16_t ms = static_cast<uint16_t>(d.msec);
        memcpy(p + 8, &ms, 2);
    }
}

// A code that is neither DATE nor TIME gives Timestamp, so callers make sure first that it is a
// date/time type.
DtKind KindOf(int32_t code)
{
    return code == TPE_TYPE_DATE ? DtKind::Date : code == TPE_TYPE_TIME ? DtKind::Time : DtKind::Timestamp;
}

// The numeric value of a fetched column as integer or double.
bool ColumnNumber(sqlite3_value* val, bool* is_int, int64_t* iv, double* dv)
{
    switch (sqlite3_value_type(val)) {
    case SQLITE_INTEGER:
        *is_int = true;
        *iv = sqlite3_value_int64(val);
        return true;
    case SQLITE_FLOAT:
        *is_int = false;
        *dv = sqlite3_value_double(val);
        return true;
    default: {
        const char* s = reinterpret_cast<const char*>(sqlite3_value_text(val));
        if (!s)
            return false;
        std::string_view v(s, sqlite3_value_bytes(val));
        // The integer reading comes first because a double would lose digits: "9007199254740993"
        // stays exact here, but as a double would end in 2.
        if (ParseInt(v, iv)) {
            *is_int = true;
            return true;
        }
        *is_int = false;
        return ParseDouble(v, dv);
    }
    }
}

}  // namespace

// Checks the form of the text; whether the fields make a real date is left to ValidDateTime. *out
// may be written even when the result is false, so it counts only after true.
bool ParseDateTime(std::string_view sv, DtKind kind, DateTime* out)
{
    sv = Trim(sv);
    const char* p = sv.data();
    const char* e = p + sv.size();
    DateTime d;
    // Steps over one character when it belongs to the set, and otherwise leaves p where it is.
    auto sep = [&](const char* set) {
        if (p < e && strchr(set, *p)) {
            ++p;
            return true;
        }
        return false;
    };
    if (kind != DtKind::Time) {
        // Month and day may have one digit, and the two separators need not be the same:
        // "2024/3-5" is accepted.
        if (!Digits(p, e, 4, &d.year) || !sep("-/") || !Digits(p, e, 2, &d.month) || !sep("-/") ||
            !Digits(p, e, 2, &d.day))
            return false;
        if (kind == DtKind::Date) {
            // A timestamp given for a date keeps its date part only when its time is midnight.
            if (p < e && (*p == ' ' || *p == 'T')) {
                DateTime t;
                ++p;
                // The rest is parsed as a time by this same function; the Time kind skips the date
                // branch, so it goes no deeper.
                if (!ParseDateTime(std::string_view(p, e - p), DtKind::Time, &t))
                    return false;
                if (t.hour || t.minute || t.second || t.msec)
                    return false;
                p = e;
            }
            *out = d;
            return p == e;
        }
        // A date alone is enough for a timestamp; the time fields keep the defaults of DateTime.
        if (p == e) {
            *out = d;
            return true;
        }
        if (!sep(" T"))
            return false;
        while (p < e && *p == ' ')
            ++p;
    }
    if (!Digits(p, e, 2, &d.hour) || !sep(":") || !Digits(p, e, 2, &d.minute))
        return false;
    // Seconds are optional: "12:30" is a complete time. Once a colon is there, digits must follow
    // it.
    if (sep(":")) {
        if (!Digits(p, e, 2, &d.second))
            return false;
    }
    // A colon can be met here only after the seconds, since one after the minutes was taken above.
    // It starts a fraction for timestamps, not for plain times.
    if (p < e && (*p == '.' || (*p == ':' && kind != DtKind::Time))) {
        bool colon = *p == ':';
        ++p;
        const char* f = p;
        int v = 0, n = 0;
        while (p < e && *p >= '0' && *p <= '9') {
            // Digits after the third are counted but dropped, not rounded: ".1239" gives 123
            // milliseconds.
            if (n < 3)
                v = v * 10 + (*p - '0');
            ++n;
            ++p;
        }
        if (p == f)
            return false;
        if (colon) {
            // 'hh:mm:ss:mmm' counts milliseconds.
            if (n > 3)
                return false;
            d.msec = v;
        } else {
            // Fills a short fraction up to three digits: ".5" has n = 1, and v goes from 5 to 50
            // to 500. After a colon the same 5 stays 5 milliseconds.
            for (int k = n; k < 3; ++k)
                v *= 10;
            d.msec = v;
        }
    }
    if (p != e)
        return false;
    *out = d;
    return true;
}

// Tests the fields that belong to the kind and ignores the others, so a Time passes with no date
// set.
bool ValidDateTime(const DateTime& d, DtKind kind)
{
    if (kind != DtKind::Time) {
        // The month is tested before DaysInMonth is reached, which keeps that function's index
        // inside its table.
        if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
            d.day > DaysInMonth(d.year, d.month))
            return false;
    }
    if (kind != DtKind::Date) {
        if (d.hour > 23 || d.minute > 59 || d.second > 59 || d.msec > 999)
            return false;
    }
    return true;
}

// Fields are padded to fixed widths, so for valid dates and times the order of the texts is the
// order in time. The Time form leaves out the milliseconds.
std::string FormatDateTime(const DateTime& d, DtKind kind)
{
    char buf[40];
    switch (kind) {
    case DtKind::Date:
        snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
        break;
    case DtKind::Time:
        snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second);
        break;
    default:
        snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute,
                 d.second, d.msec);
    }
    return buf;
}

namespace {

// The C locale as an object of its own: the process's locale stays the
// host's. (The C library hands out its built-in C locale here, without
// allocating, so this never fails.)
locale_t CLocale()
{
    // Made once, on first use, and shared by the two conversions below. With it "1.5" reads the
    // same when the host's locale has a decimal comma.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

// Returns the length without the terminator, or -1 when the text does not fit.
int Written(double v, std::chars_format f, int precision, char* out, size_t size)
{
    if (size == 0)
        return -1;
    // to_chars does not look at the locale and writes no zero byte, so one byte is held back for
    // it. With size 0 the subtraction would wrap, hence the test above.
    auto r = std::to_chars(out, out + size - 1, v, f, precision);
    if (r.ec != std::errc())
        return -1;
    *r.ptr = 0;
    return static_cast<int>(r.ptr - out);
}

}  // namespace

double CStrtod(const char* s, char** end) { return strtod_l(s, end, CLocale()); }

// Reads straight to a float. Going through a double and narrowing it could round twice and miss
// the nearest float.
float CStrtof(const char* s, char** end) { return strtof_l(s, end, CLocale()); }

int FormatFixed(double v, int decimals, char* out, size_t size)
{
    return Written(v, std::chars_format::fixed, decimals, out, size);
}

// Counts significant digits, not decimals, and may give an exponent: 100000 with one digit is
// "1e+05".
int FormatGeneral(double v, int digits, char* out, size_t size)
{
    return Written(v, std::chars_format::general, digits, out, size);
}

// Writes v without an exponent, with at least `scale` decimals and as many more as it takes to
// read back the same double. 1.5 at scale 2 gives "1.50"; 0.1 at scale 0 fails as "0" and ends as
// "0.1". False means not finite, a scale over 40 or a buffer too small.
bool FormatDecimal(double v, int scale, char* out, size_t size)
{
    if (!std::isfinite(v) || size == 0)
        return false;
    if (v == 0)
        v = 0;  // no "-0"
    if (scale < 0)
        scale = 0;
    // Large enough for the longest case: 309 digits before the point, 40 after it, sign, point and
    // terminator.
    char buf[400];
    for (int d = scale; d <= 40; ++d) {
        int n = FormatFixed(v, d, buf, sizeof buf);
        if (n < 0)
            return false;
        // At 40 decimals the text is taken even if it does not read back: 1e-50 comes out as
        // zeros.
        if (CStrtod(buf, nullptr) == v || d == 40) {
            if (static_cast<size_t>(n) + 1 > size)
                return false;
            memcpy(out, buf, n + 1);
            return true;
        }
    }
    return false;
}

// Rounds by the decimal text of d, not its binary value. 2.675 lies a little below its text as a
// double, yet at scale 2 it becomes 2.68. When a step fails, d comes back unchanged.
double RoundedToScale(double d, int scale)
{
    // Powers of ten up to 1e22 are exact as doubles, which the shortcut below relies on.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (!std::isfinite(d) || scale < 0)
        return d;
    // The common case at once: d is the double nearest to a number of
    // `scale` decimals (both steps are exact or correctly rounded).
    if (scale <= 22) {
        const double m = d * kPow10[scale];
        // Below 9e15 whole doubles are exact. 0.25 at scale 2 gives m = 25, and 25 / 100 is 0.25
        // again, so it is returned without making text.
        if (std::fabs(m) < 9e15 && m == std::nearbyint(m) && m / kPow10[scale] == d)
            return d;
    }
    // Else the shortest text of d rounded in decimal, half away from zero.
    char buf[400];
    DecView v;
    char out[kMaxDecimalDigits + 8];
    size_t n = 0;
    if (!FormatDecimal(d, 0, buf, sizeof buf) || !DecParse(buf, strlen(buf), &v) ||
        DecFormatTo(v, scale, true, -1, out, sizeof out, &n) != 0)
        return d;
    return CStrtod(out, nullptr);
}

namespace {

// A result column as a message names it.
std::string Described(const OutCol& c) { return c.name.empty() ? "expression" : "column " + c.name; }

}  // namespace

// Writes one fetched value into dst in the layout of the column's type and sets the indicator: -1
// for NULL, 0 otherwise. NULL leaves dst untouched. The result is 0 or the code of the error put
// into *err.
int32_t StoreValue(sqlite3_value* val, const OutCol& c, unsigned char* dst, uint32_t len, int32_t* ind, Error* err)
{
    int t = sqlite3_value_type(val);
    if (t == SQLITE_NULL) {
        if (ind)
            *ind = -1;
        return 0;
    }
    if (ind)
        *ind = 0;
    // Without a buffer the caller still learns from the indicator whether the value is NULL.
    if (!dst)
        return 0;
    int32_t code = c.type.code;
    switch (code) {
    case TPE_TYPE_CHARACTER:
    case TPE_TYPE_VARCHAR: {
        const unsigned char* s = sqlite3_value_text(val);
        uint32_t n = static_cast<uint32_t>(sqlite3_value_bytes(val));
        // Equal is too long as well, because the terminator needs a byte: a buffer of 11 takes 10
        // bytes of text. A longer value is refused, not cut.
        if (n >= len)
            return Fail(err, TPE_E_TOO_LONG, "Value too long for its buffer: " + Described(c));
        memcpy(dst, s, n);
        dst[n] = 0;
        return 0;
    }
    case TPE_TYPE_INTEGER:
    case TPE_TYPE_SMALLINT:
    case TPE_TYPE_TINYINT:
    case TPE_TYPE_BIT:
    case TPE_TYPE_BIGINT: {
        int64_t v;
        if (t == SQLITE_INTEGER) {
            v = sqlite3_value_int64(val);
        } else {
            bool is_int;
            double d;
            if (!ColumnNumber(val, &is_int, &v, &d))
                return Fail(err, TPE_E_NUMBER, "Invalid number in column " + c.name);
            if (!is_int) {
                // The bounds lie just inside the int64_t range, so the cast below is defined.
                // Written as a negated test, it also catches a NaN.
                if (!(d >= -9.2e18 && d <= 9.2e18))
                    return Fail(err, TPE_E_RANGE, "Numeric value out of range: column " + c.name);
                // The cast drops the fraction: 2.9 becomes 2 and -2.9 becomes -2.
                v = static_cast<int64_t>(d);
            }
        }
        if (!IntRange(code, v))
            return Fail(err, TPE_E_RANGE, "Numeric value out of range: column " + c.name);
        if (code == TPE_TYPE_INTEGER) {
            int32_t x = static_cast<int32_t>(v);
            memcpy(dst, &x, 4);
        } else if (code == TPE_TYPE_SMALLINT) {
            int16_t x = static_cast<int16_t>(v);
            memcpy(dst, &x, 2);
        } else if (code == TPE_TYPE_TINYINT) {
            dst[0] = static_cast<unsigned char>(static_cast<int8_t>(v));
        } else if (code == TPE_TYPE_BIT) {
            // A BIT is stored as 0 or 1, whatever nonzero number the column holds.
            dst[0] = v != 0;
        } else {
            if (len < 8)
                return Fail(err, TPE_E_DESCRIPTOR, "Element too small for a BIGINT value");
            memcpy(dst, &v, 8);
        }
        return 0;
    }
    case TPE_TYPE_REAL:
    case TPE_TYPE_FLOAT: {
        double d;
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
            d = sqlite3_value_double(val);
        } else {
            bool is_int;
            int64_t v;
            if (!ColumnNumber(val, &is_int, &v, &d))
                return Fail(err, TPE_E_NUMBER, "Invalid number in column " + c.name);
            if (is_int)
                d = static_cast<double>(v);
        }
        if (code == TPE_TYPE_REAL) {
            float f = static_cast<float>(d);
            memcpy(dst, &f, 4);
        } else {
            if (len < 8)
                return Fail(err, TPE_E_DESCRIPTOR, "Element too small for a FLOAT value");
            memcpy(dst, &d, 8);
        }
        return 0;
    }
    case TPE_TYPE_NUMERIC: {
        // A NUMERIC slot begins with a tag and the scale. After 'T' the text starts at byte 2;
        // after 'I' and 'D' an eight-byte integer or double starts at byte 8. tpe_value_to_text
        // reads the same layout, so both must change together.
        if (len < TPE_NUMERIC_SLOT)
            return Fail(err, TPE_E_DESCRIPTOR, "Element too small for a NUMERIC value");
        if (t == SQLITE_TEXT) {
            // Decimal text (an exact column): read without a double, written
            // back with the column's scale; 'T', the scale, the text.
            const char* s = reinterpret_cast<const char*>(sqlite3_value_text(val));
            DecView dv;
            if (!s || !DecParse(s, static_cast<size_t>(sqlite3_value_bytes(val)), &dv))
                return Fail(err, TPE_E_NUMBER, "Invalid number in column " + c.name);
            size_t n;
            // Writes straight into the slot, behind the two bytes for tag and scale. Those are set
            // only on success; otherwise the code below fills the slot anew.
            if (DecFormatTo(dv, c.type.scale, c.stored, -1, reinterpret_cast<char*>(dst) + 2, TPE_NUMERIC_SLOT - 2,
                            &n) == 0) {
                dst[0] = 'T';
                dst[1] = static_cast<unsigned char>(c.type.scale);
                return 0;
            }
            // Longer than any NUMERIC value: as a double, like a value of a
            // column kept in doubles.
        }
        bool is_int;
        int64_t v = 0;
        double d = 0;
        if (!ColumnNumber(val, &is_int, &v, &d))
            return Fail(err, TPE_E_NUMBER, "Invalid number in column " + c.name);
        // Without c.stored the double keeps its further decimals, and FormatDecimal shows them
        // later.
        if (!is_int && c.stored)
            d = RoundedToScale(d, c.type.scale);
        memset(dst, 0, 16);  // the tag, the scale and the value; the rest of the slot is not read
        dst[0] = is_int ? 'I' : 'D';
        dst[1] = static_cast<unsigned char>(c.type.scale);
        if (is_int)
            memcpy(dst + 8, &v, 8);
        else
            memcpy(dst + 8, &d, 8);
        return 0;
    }
    case TPE_TYPE_DATE:
    case TPE_TYPE_TIME:
    case TPE_TYPE_TIMESTAMP: {
        // These sizes match what PutDateTime writes; checking them here is what lets it write
        // without a length.
        uint32_t need = code == TPE_TYPE_DATE ? 4 : code == TPE_TYPE_TIME ? 6 : 10;
        if (len < need)
            return Fail(err, TPE_E_DESCRIPTOR, "Element too small for a date/time value");
        DateTime dt;
        if (!ColumnDateTime(val, KindOf(code), &dt))
            return Fail(err, TPE_E_DATETIME, "Invalid date/time value in column " + c.name);
        PutDateTime(dt, code, dst);
        return 0;
    }
    case TPE_TYPE_BINARY:
    case TPE_TYPE_VARBINARY: {
        const void* b = sqlite3_value_blob(val);
        uint32_t n = static_cast<uint32_t>(sqlite3_value_bytes(val));
        // The first test must come first: len is unsigned, and len - 4 would wrap to a huge number
        // for a smaller buffer.
        if (len < 4 || n > len - 4)
            return Fail(err, TPE_E_TOO_LONG, "Value too long for its buffer: " + Described(c));
        memcpy(dst, &n, 4);
        // SQLite gives a null pointer for an empty blob, which must not reach memcpy.
        if (n)
            memcpy(dst + 4, b, n);
        return 0;
    }
    default:
        return Fail(err, TPE_E_DESCRIPTOR, "Unsupported column type");
    }
}

// ---------------------------------------------------------------------------
// Parameters

namespace {

// Binds a number given as text in the form its column keeps. An exact column gets decimal text, an
// integer type an integer, a NUMERIC of scale 0 an integer where it can, and the rest a double.
// The text for an exact column lives in *scratch.
int32_t BindNumberText(sqlite3_stmt* st, int idx, std::string_view s, const Target& tg, std::string* scratch,
                       sqlite3_destructor_type keep, Error* err)
{
    const ColType& t = tg.type;
    if (t.exact && (tg.store || tg.bare)) {
        // Exact column: canonical decimal text, rounded in decimal.  (Compared
        // with arithmetic on such a column the value stays a number.)
        int32_t rc = DecCanonical(s.data(), s.size(), t.precision, t.scale, scratch);
        if (rc == TPE_E_NUMBER)
            return Fail(err, rc, "Invalid number for column " + tg.column);
        if (rc)
            return Fail(err, rc, "Numeric value out of range for column " + tg.column);
        // With SQLITE_STATIC the statement points into scratch, so the string must stay unchanged
        // until the statement has run.
        sqlite3_bind_text(st, idx, scratch->data(), static_cast<int>(scratch->size()), keep);
        return 0;
    }
    if (IsIntType(t.code)) {
        int64_t v;
        double d;
        if (!ParseInt(s, &v)) {
            if (!ParseDouble(s, &d))
                return Fail(err, TPE_E_NUMBER, "Invalid number for column " + tg.column);
            if (!(d >= -9.2e18 && d <= 9.2e18))
                return Fail(err, TPE_E_RANGE, "Numeric value out of range for column " + tg.column);
            // A number with decimals loses them: "12.7" is bound as 12. The range test below sees
            // the value after that.
            v = static_cast<int64_t>(d);
        }
        if (!IntRange(t.code, v))
            return Fail(err, TPE_E_RANGE, "Numeric value out of range for column " + tg.column);
        if (t.code == TPE_TYPE_BIT)
            v = v != 0;
        sqlite3_bind_int64(st, idx, v);
        return 0;
    }
    int64_t iv;
    if (t.code == TPE_TYPE_NUMERIC && t.scale == 0 && ParseInt(s, &iv)) {
        // With precision 3, lim is 1000: 999 passes and 1000 does not. From 19 digits on an
        // int64_t cannot exceed the precision, and lim itself would overflow.
        if (t.precision < 19) {
            int64_t lim = 1;
            for (uint32_t k = 0; k < t.precision; ++k)
                lim *= 10;
            if (iv >= lim || iv <= -lim)
                return Fail(err, TPE_E_RANGE, "Numeric value out of range for column " + tg.column);
        }
        sqlite3_bind_int64(st, idx, iv);
        return 0;
    }
    double d;
    if (!ParseDouble(s, &d))
        return Fail(err, TPE_E_NUMBER, "Invalid number for column " + tg.column);
    if (t.code == TPE_TYPE_REAL)
        d = static_cast<float>(d);
    if (t.code == TPE_TYPE_NUMERIC) {
        // Rounds to the scale, half away from zero: "1.239" at scale 2 becomes 123.9, then 124,
        // then 1.24. If the product overflows, r is not finite and d stays as it was.
        double f = std::pow(10.0, t.scale);
        double r = std::round(d * f) / f;
        if (std::isfinite(r))
            d = r;
        // Tested after rounding, which can add a digit: for NUMERIC(5,2) the limit is 1000, and
        // "999.996" rounds to 1000 and is refused.
        if (std::fabs(d) >= std::pow(10.0, static_cast<double>(t.precision) - t.scale))
            return Fail(err, TPE_E_RANGE, "Numeric value out of range for column " + tg.column);
        // A whole number this small is exact as a double, so it can go in as an integer like the
        // ones above: "1e3" is bound as 1000.
        if (t.scale == 0 && std::fabs(d) < 9e15) {
            sqlite3_bind_int64(st, idx, static_cast<int64_t>(d));
            return 0;
        }
    }
    sqlite3_bind_double(st, idx, d);
    return 0;
}

int32_t BindDateTime(sqlite3_stmt* st, int idx, DateTime dt, DtKind given, const Target& tg, std::string* scratch,
                     sqlite3_destructor_type keep, Error* err)
{
    // The column decides the form when it is a date/time column; for other targets the value keeps
    // the kind it was given with.
    DtKind want = given;
    if (tg.known && IsDateTimeType(tg.type.code))
        want = KindOf(tg.type.code);
    // A timestamp may go into a TIME column: the text below then holds its time of day without the
    // date. A bare date has no time to give and is refused.
    if (want == DtKind::Time && given != DtKind::Time) {
        if (given == DtKind::Date)
            return Fail(err, TPE_E_DATETIME, "A date cannot be stored in TIME column " + tg.column);
    } else if (want != DtKind::Time && given == DtKind::Time) {
        return Fail(err, TPE_E_DATETIME, "A time cannot be stored in date column " + tg.column);
    }
    // Refused rather than cut: a timestamp fits a DATE column only at midnight, the same rule
    // ParseDateTime has for text.
    if (want == DtKind::Date && given == DtKind::Timestamp && (dt.hour || dt.minute || dt.second || dt.msec))
        return Fail(err, TPE_E_DATETIME, "A timestamp with a time of day cannot be stored in DATE column " + tg.column);
    if (!ValidDateTime(dt, want))
        return Fail(err, TPE_E_DATETIME, "Invalid date/time value");
    *scratch = FormatDateTime(dt, want);
    sqlite3_bind_text(st, idx, scratch->data(), static_cast<int>(scratch->size()), keep);
    return 0;
}

// A character value of `n` bytes for a narrower character column.
[[gnu::cold]] int32_t TextTooLong(const Target& tg, size_t n, Error* err)
{
    return Fail(err, TPE_E_TOO_LONG,
                "Value too long for column " + tg.column + " (" + std::to_string(n) + " bytes, " +
                    std::to_string(tg.type.precision) + " allowed)");
}

// A character value of `n` bytes bound for a character column (or a
// parameter of no known column): refused when longer than the column.
inline int32_t BindCharText(sqlite3_stmt* st, int idx, const Target& tg, const char* p, size_t n,
                            sqlite3_destructor_type keep, Error* err)
{
    // The limit counts bytes, not characters: six letters of two bytes each are 12 and do not fit
    // VARCHAR(10). Without a known column there is no limit to test.
    if (tg.known && n > tg.type.precision)
        return TextTooLong(tg, n, err);
    sqlite3_bind_text(st, idx, p, static_cast<int>(n), keep);
    return 0;
}

// One parameter value being bound, by the type the application gave it.
struct ParamBind {
    sqlite3_stmt* st;
    int idx;
    const Target& tg;
    // Holds text made from the value. When keep is SQLITE_STATIC the statement reads it later, so
    // it must outlive this object and last until the statement has run.
    std::string* scratch;
    sqlite3_destructor_type keep;
    Error* err;

    int32_t TooSmall() const { return Fail(err, TPE_E_PARAMS, "Parameter element too small"); }

    // Character data (also NUMERIC and DECIMAL, which travel as text): by the
    // type of the column it meets.
    int32_t Text(const unsigned char* p, uint32_t len)
    {
        const ColType& t = tg.type;
        // The value ends at the first zero byte or at the end of the element, so a full buffer
        // needs no terminator.
        size_t n = strnlen(reinterpret_cast<const char*>(p), len);
        std::string_view s(reinterpret_cast<const char*>(p), n);
        if (!tg.known || IsCharType(t.code))
            return BindCharText(st, idx, tg, s.data(), n, keep, err);
        if (IsDateTimeType(t.code)) {
            DateTime dt;
            DtKind k = KindOf(t.code);
            if (!ParseDateTime(s, k, &dt)) {
                // A date text for a timestamp column, or a timestamp text for a date.
                if (!(k == DtKind::Timestamp && ParseDateTime(s, DtKind::Date, &dt)))
                    return Fail(err, TPE_E_DATETIME, "Invalid date/time value for column " + tg.column);
            }
            // k is the column's own kind, so BindDateTime finds no mismatch and goes on to check
            // the fields and write the text in that form.
            return BindDateTime(st, idx, dt, k, tg, scratch, keep, err);
        }
        if (IsBinaryType(t.code)) {
            if (n > t.precision)
                return Fail(err, TPE_E_TOO_LONG, "Value too long for column " + tg.column);
            sqlite3_bind_blob(st, idx, s.data(), static_cast<int>(n), keep);
            return 0;
        }
        return BindNumberText(st, idx, s, tg, scratch, keep, err);
    }

    // An integer of the width `type` gives.
    int32_t Integer(int32_t type, const unsigned char* p, uint32_t len)
    {
        const ColType& t = tg.type;
        int64_t v;
        if (type == TPE_TYPE_INTEGER) {
            int32_t x;
            if (len < 4)
                return TooSmall();
            memcpy(&x, p, 4);
            v = x;
        } else if (type == TPE_TYPE_SMALLINT) {
            int16_t x;
            if (len < 2)
                return TooSmall();
            memcpy(&x, p, 2);
            v = x;
        } else if (type == TPE_TYPE_TINYINT) {
            v = static_cast<int8_t>(p[0]);  // NOLINT(bugprone-signed-char-misuse): TINYINT is a signed byte
        } else if (type == TPE_TYPE_BIT) {
            v = p[0] != 0;
        } else {
            // Types not named above, BIGINT and -5, are read as eight bytes.
            if (len < 8)
                return TooSmall();
            memcpy(&v, p, 8);
        }
        // An exact column keeps decimal text, so the integer is written out and takes the road of
        // number texts, with the same checks and the same stored form.
        if (tg.known && t.exact && (tg.store || tg.bare)) {
            char buf[32];
            int n = snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
            return BindNumberText(st, idx, std::string_view(buf, static_cast<size_t>(n)), tg, scratch, keep, err);
        }
        if (tg.known) {
            if (IsIntType(t.code) && !IntRange(t.code, v))
                return Fail(err, TPE_E_RANGE, "Numeric value out of range for column " + tg.column);
            if (t.code == TPE_TYPE_BIT)
                v = v != 0;
            // Counts the digits before the point: NUMERIC(5,2) leaves three, lim is 1000, and 1000
            // is refused although it has fewer than five digits.
            if (t.code == TPE_TYPE_NUMERIC && t.precision < 19) {
                int64_t lim = 1;
                for (int k = 0; k < static_cast<int>(t.precision) - t.scale; ++k)
                    lim *= 10;
                if (v >= lim || v <= -lim)
                    return Fail(err, TPE_E_RANGE, "Numeric value out of range for column " + tg.column);
            }
            // A character column is not refused: the number is bound as an integer.
            if (IsDateTimeType(t.code) || IsBinaryType(t.code))
                return Fail(err, TPE_E_PARAMS, "A number cannot be stored in column " + tg.column);
        }
        sqlite3_bind_int64(st, idx, v);
        return 0;
    }

    // A REAL (four bytes) or a FLOAT (eight).
    int32_t Floating(int32_t type, const unsigned char* p, uint32_t len)
    {
        const ColType& t = tg.type;
        double d;
        if (type == TPE_TYPE_REAL) {
            float f;
            if (len < 4)
                return TooSmall();
            memcpy(&f, p, 4);
            d = f;
        } else {
            if (len < 8)
                return TooSmall();
            memcpy(&d, p, 8);
        }
        // SQLite turns a NaN into NULL when it is bound, so the value is refused here with a
        // message instead.
        if (!std::isfinite(d))
            return Fail(err, TPE_E_RANGE, "Numeric value out of range");
        if (tg.known && t.code == TPE_TYPE_REAL)
            d = static_cast<float>(d);  // kept in single precision
        if (tg.known && (IsIntType(t.code) || t.code == TPE_TYPE_NUMERIC)) {
            // Goes through decimal text so that rounding, range and exact columns follow the same
            // rules as numbers given as text. The buffer has the size FormatDecimal works with
            // itself.
            char buf[400];
            if (!FormatDecimal(d, 0, buf, sizeof buf))
                return Fail(err, TPE_E_RANGE, "Numeric value out of range");
            return BindNumberText(st, idx, buf, tg, scratch, keep, err);
        }
        if (tg.known && (IsDateTimeType(t.code) || IsBinaryType(t.code)))
            return Fail(err, TPE_E_PARAMS, "A number cannot be stored in column " + tg.column);
        sqlite3_bind_double(st, idx, d);
        return 0;
    }

    // A DATE, TIME or TIMESTAMP in the library's packed layout.
    int32_t PackedDateTime(int32_t type, const unsigned char* p, uint32_t len)
    {
        const ColType& t = tg.type;
        DateTime dt;
        // The sizes PutDateTime writes, so a fetched value can be sent back from the same buffer.
        uint32_t need = type == TPE_TYPE_DATE ? 4 : type == TPE_TYPE_TIME ? 6 : 10;
        if (len < need)
            return TooSmall();
        if (type == TPE_TYPE_TIME) {
            dt.hour = p[0];
            dt.minute = p[1];
            dt.second = p[2];
        } else {
            uint16_t y;
            memcpy(&y, p, 2);
            dt.year = y;
            dt.month = p[2];
            dt.day = p[3];
            // A date of zeros stands for NULL. This has to come before ValidDateTime, which
            // refuses year 0.
            if (dt.year == 0 && dt.month == 0 && dt.day == 0) {
                sqlite3_bind_null(st, idx);
                return 0;
            }
            if (type == TPE_TYPE_TIMESTAMP) {
                dt.hour = p[4];
                dt.minute = p[5];
                dt.second = p[6];
                uint16_t ms;
                // The milliseconds start at byte 8; byte 7 is filler and is not read.
                memcpy(&ms, p + 8, 2);
                dt.msec = ms;
            }
        }
        DtKind given = KindOf(type);
        // Checked as the kind it was given with, before a character column can receive it as text.
        if (!ValidDateTime(dt, given))
            return Fail(err, TPE_E_DATETIME, "Invalid date/time value");
        if (tg.known && !IsDateTimeType(t.code) && !IsCharType(t.code))
            return Fail(err, TPE_E_PARAMS, "A date/time value cannot be stored in column " + tg.column);
        if (tg.known && IsCharType(t.code)) {
            *scratch = FormatDateTime(dt, given);
            sqlite3_bind_text(st, idx, scratch->data(), static_cast<int>(scratch->size()), keep);
            return 0;
        }
        return BindDateTime(st, idx, dt, given, tg, scratch, keep, err);
    }

    // A BINARY or VARBINARY: a four-byte length, then the bytes.
    int32_t Binary(const unsigned char* p, uint32_t len)
    {
        const ColType& t = tg.type;
        uint32_t n;
        if (len < 4)
            return TooSmall();
        memcpy(&n, p, 4);
        // len is at least 4 here, so the subtraction cannot wrap. Without this test a wrong length
        // would make SQLite read past the element.
        if (n > len - 4)
            return Fail(err, TPE_E_PARAMS, "Binary parameter length beyond its element");
        // The precision is a limit in bytes for character and binary columns; for other types it
        // counts digits and says nothing about size.
        if (tg.known && (IsCharType(t.code) || IsBinaryType(t.code)) && n > t.precision)
            return Fail(err, TPE_E_TOO_LONG, "Value too long for column " + tg.column);
        sqlite3_bind_blob(st, idx, p + 4, static_cast<int>(n), keep);
        return 0;
    }
};

// The way for values of descriptor column `dc` (its type and length) bound
// against `tg`: the common pairs of buffer type and column, for which
// BindParam would come to a plain bind.
BindWay ChooseBindWay(const PRO_SQLDA_COL& dc, const Target& tg)
{
    const int32_t code = tg.type.code;
    // A pair belongs here only if the value needs no conversion or check beyond those in
    // BindValues. SMALLINT and NUMERIC columns need a range test and REAL a narrowing, so they
    // stay with BindParam.
    switch (dc.type) {
    case TPE_TYPE_INTEGER:
        // Every four-byte integer fits these columns as it is (an exact
        // NUMERIC column keeps decimal text: the general road).
        if (dc.length >= 4 &&
            (!tg.known || code == TPE_TYPE_INTEGER || code == TPE_TYPE_BIGINT || code == TPE_TYPE_FLOAT))
            return BindWay::Int32;
        break;
    case TPE_TYPE_FLOAT:
        if (dc.length >= 8 && (!tg.known || code == TPE_TYPE_FLOAT))
            return BindWay::Double;
        break;
    case TPE_TYPE_CHARACTER:
    case TPE_TYPE_VARCHAR:
        if (!tg.known || IsCharType(code))
            return BindWay::Text;
        break;
    default:
        break;
    }
    return BindWay::General;
}

}  // namespace

// Binds the n parameters of one row and stops at the first error. steps keeps the chosen way for
// each position between calls; steps, targets and scratch need n entries.
int32_t BindValues(sqlite3_stmt* st, const PRO_SQLDA& da, uint32_t row, size_t n, BindStep* steps,
                   const Target* targets, std::string* scratch, bool copy, Error* err)
{
    for (size_t i = 0; i < n; ++i) {
        const PRO_SQLDA_COL& dc = da.cols[i];
        BindStep& step = steps[i];
        // A step is chosen again when the buffer's type or length changes. The target is not
        // compared, so steps must not be reused with other targets.
        if (step.type != dc.type || step.length != dc.length)
            step = BindStep{dc.type, dc.length, ChooseBindWay(dc, targets[i])};
        // SQLite counts parameters from 1, the descriptor's columns from 0.
        const int idx = static_cast<int>(i + 1);
        // A NULL, an output-only parameter and a missing buffer take
        // BindParam's road, as does every other way.
        if (step.way == BindWay::General || dc.direction == 4 || dc.data == nullptr ||
            (dc.indicator != nullptr && dc.indicator[row] < 0)) {
            // Each parameter has a scratch string of its own: with copy false the bound texts must
            // all stay in place until the statement runs.
            if (int32_t rc = BindParam(st, idx, dc, row, targets[i], &scratch[i], copy, err))
                return rc;
            continue;
        }
        // Rows lie one after another, dc.length bytes apart: with length 4, row 3 starts at byte
        // 12. The cast makes the product a size_t.
        const unsigned char* p = static_cast<const unsigned char*>(dc.data) + static_cast<size_t>(row) * dc.length;
        switch (step.way) {
        case BindWay::Int32: {
            int32_t x;
            memcpy(&x, p, 4);
            sqlite3_bind_int64(st, idx, x);
            break;
        }
        case BindWay::Double: {
            double d;
            memcpy(&d, p, 8);
            // The same refusal as in ParamBind::Floating, which this way goes around.
            if (!std::isfinite(d))
                return Fail(err, TPE_E_RANGE, "Numeric value out of range");
            sqlite3_bind_double(st, idx, d);
            break;
        }
        case BindWay::Text: {
            const auto* text = reinterpret_cast<const char*>(p);
            if (int32_t rc = BindCharText(st, idx, targets[i], text, strnlen(text, dc.length),
                                          copy ? SQLITE_TRANSIENT : SQLITE_STATIC, err))
                return rc;
            break;
        }
        // Sent to BindParam above; the case is here to complete the switch.
        case BindWay::General:
            break;
        }
    }
    return 0;
}

// Binds one value by the general road. The order of the tests matters: an output parameter and a
// NULL are settled before the data pointer is looked at, so neither needs a buffer.
int32_t BindParam(sqlite3_stmt* st, int idx, const PRO_SQLDA_COL& dc, uint32_t row, const Target& tg,
                  std::string* scratch, bool copy, Error* err)
{
    // Values are read where they lie while a statement runs within the call;
    // an opened query reads them later, so it gets copies.
    sqlite3_destructor_type keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    if (dc.direction == 4) {  // output only: nothing is sent
        sqlite3_bind_null(st, idx);
        return 0;
    }
    if (dc.indicator && dc.indicator[row] < 0) {
        // tg.notnull holds the name of a column that refuses NULL and is empty otherwise. The
        // message can then name the column before the statement runs.
        if (!tg.notnull.empty())
            return Fail(err, TPE_E_NOTNULL, "Null value not allowed for column " + tg.notnull);
        sqlite3_bind_null(st, idx);
        return 0;
    }
    if (!dc.data)
        return Fail(err, TPE_E_PARAMS, "Parameter " + std::to_string(idx) + " has no data");
    const unsigned char* p = static_cast<const unsigned char*>(dc.data) + static_cast<size_t>(row) * dc.length;
    uint32_t len = dc.length;
    ParamBind bind{st, idx, tg, scratch, keep, err};
    switch (dc.type) {
    case TPE_TYPE_CHARACTER:
    case TPE_TYPE_VARCHAR:
    case TPE_TYPE_NUMERIC:
    case 3:   // DECIMAL
    case -1:  // long character
        return bind.Text(p, len);
    case TPE_TYPE_INTEGER:
    case TPE_TYPE_SMALLINT:
    case TPE_TYPE_TINYINT:
    case TPE_TYPE_BIT:
    // Handled as BIGINT: Integer reads eight bytes for it.
    case -5:
    case TPE_TYPE_BIGINT:
        return bind.Integer(dc.type, p, len);
    case TPE_TYPE_REAL:
    case TPE_TYPE_FLOAT:
    // Handled as FLOAT: Floating reads eight bytes for types other than REAL.
    case 6:
        return bind.Floating(dc.type, p, len);
    case TPE_TYPE_DATE:
    case TPE_TYPE_TIME:
    case TPE_TYPE_TIMESTAMP:
        return bind.PackedDateTime(dc.type, p, len);
    case TPE_TYPE_BINARY:
    case TPE_TYPE_VARBINARY:
        return bind.Binary(p, len);
    default:
        return Fail(err, TPE_E_PARAMS,
                    "Unsupported parameter type " + std::to_string(dc.type) + " for parameter " + std::to_string(idx));
    }
}

}  // namespace esql

using namespace esql;

// Turns a value in the layout of StoreValue into text and returns its length without the
// terminator. On -1 a usable dest holds an empty string.
extern "C" int32_t tpe_value_to_text(int32_t type, int32_t length, const void* src, const char* format, int32_t flags,
                                     int32_t dest_size, char* dest)
{
    if (!dest || dest_size <= 0)
        return -1;
    // Set before the other checks, so that each failure below leaves a terminated, empty text.
    dest[0] = 0;
    if (!src)
        return -1;
    const unsigned char* p = static_cast<const unsigned char*>(src);
    char buf[420];
    switch (type) {
    case TPE_TYPE_NUMERIC: {
        if (length < static_cast<int32_t>(TPE_NUMERIC_SLOT))
            return -1;
        int scale = static_cast<int8_t>(p[1]);  // NOLINT(bugprone-signed-char-misuse): the scale byte is signed
        if (p[0] == 'I') {
            int64_t v;
            memcpy(&v, p + 8, 8);
            int n = snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
            // The integer is the whole value, not a count of hundredths: 5 with scale 2 becomes
            // "5.00". The upper limit on the scale keeps the zeros inside buf.
            if (scale > 0 && scale < 60) {
                buf[n++] = '.';
                for (int k = 0; k < scale; ++k)
                    buf[n++] = '0';
                buf[n] = 0;
            }
        } else if (p[0] == 'D') {
            double d;
            memcpy(&d, p + 8, 8);
            if (!FormatDecimal(d, scale, buf, sizeof buf))
                return -1;
        } else if (p[0] == 'T') {
            size_t n = strnlen(reinterpret_cast<const char*>(p + 2), TPE_NUMERIC_SLOT - 2);
            // No terminator was found inside the slot, so the text cannot be relied on.
            if (n >= TPE_NUMERIC_SLOT - 2)
                return -1;
            memcpy(buf, p + 2, n + 1);
        } else {
            return -1;
        }
        break;
    }
    case TPE_TYPE_BIGINT:
    case -5: {
        if (length < 8)
            return -1;
        int64_t v;
        memcpy(&v, p, 8);
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
        break;
    }
    case TPE_TYPE_INTEGER: {
        int32_t v;
        memcpy(&v, p, 4);
        snprintf(buf, sizeof buf, "%d", v);
        break;
    }
    case TPE_TYPE_SMALLINT: {
        int16_t v;
        memcpy(&v, p, 2);
        snprintf(buf, sizeof buf, "%d", v);
        break;
    }
    case TPE_TYPE_TINYINT:
        snprintf(buf, sizeof buf, "%d", static_cast<int8_t>(p[0]));
        break;
    case TPE_TYPE_BIT:
        snprintf(buf, sizeof buf, "%d", p[0] != 0);
        break;
    case TPE_TYPE_REAL: {
        float f;
        memcpy(&f, p, 4);
        if (!std::isfinite(f))
            return -1;
        // Shortest form that reads back to the same float (9 digits always
        // do).
        for (int d = 1; d <= 9; ++d) {
            // Stops at the first length that reads back to the same float: 0.1 needs one digit,
            // although its value as a double has many more.
            if (FormatGeneral(f, d, buf, sizeof buf) > 0 && CStrtof(buf, nullptr) == f)
                break;
        }
        break;
    }
    case TPE_TYPE_FLOAT: {
        double d;
        memcpy(&d, p, 8);
        if (!std::isfinite(d))
            return -1;
        // The same search for doubles, where 17 digits are enough: 0.5 ends at the first try, 0.1
        // + 0.2 needs all 17 and gives "0.30000000000000004".
        for (int k = 1; k <= 17; ++k) {
            if (FormatGeneral(d, k, buf, sizeof buf) > 0 && CStrtod(buf, nullptr) == d)
                break;
        }
        // Plain decimals where they stay short; an exponent only beyond.
        double a = std::fabs(d);
        // 100000 was found with one digit as "1e+05" and is rewritten as "100000"; 1e17 and beyond
        // keep the exponent, as do values under 1e-5.
        if (strchr(buf, 'e') && a >= 1e-5 && a < 1e17)
            FormatDecimal(d, 0, buf, sizeof buf);
        break;
    }
    default:
        return -1;
    }
    size_t n = strlen(buf);
    // A text that does not fit is refused whole, since a shortened number would be a different
    // number.
    if (n + 1 > static_cast<size_t>(dest_size))
        return -1;
    memcpy(dest, buf, n + 1);
    return static_cast<int32_t>(n);
}
