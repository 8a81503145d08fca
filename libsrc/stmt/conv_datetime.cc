// Date, time and timestamp cells into C types; date and time text of
// parameters into cells.
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "stmt/conv_internal.h"

namespace conv {

namespace {

// Converts date, time and timestamp cells into application buffers, and date or time text into
// cells. Outbound, each Convert function copies the cell into a struct, then either builds text in
// a small local array for PutText or stores a struct. Inbound, both parse entry points share
// ParseDateTimeT, which narrows the text, lets Reader walk it into a Literal and has StoreDateTime
// shape that for the SQL type. Out-of-range cell fields are capped before formatting, because the
// local arrays are sized for fixed field widths.
unsigned Cap99(unsigned v) { return std::min(v, 99u); }
// The year is widened to int before abs, since -32768 has no positive counterpart in 16 bits. The
// result fits four digits, and a negative year loses its sign.
int YearText(int16_t y) { return std::min(std::abs(static_cast<int>(y)), 9999); }

// Each of these three tests accepts both the older code and the SQL_C_TYPE_ code, so callers need
// not look at the ODBC version.
bool IsTimestampType(int cType) { return cType == SQL_C_TIMESTAMP || cType == SQL_C_TYPE_TIMESTAMP; }
bool IsDateType(int cType) { return cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE; }
bool IsTimeType(int cType) { return cType == SQL_C_TIME || cType == SQL_C_TYPE_TIME; }

// ---------------------------------------------------------------------------
// Literal reader
// ---------------------------------------------------------------------------

enum class Kind { Date, Time, Timestamp };

struct Literal {
    Kind kind;
    DS_Timestamp ts;  // the fields the kind has; the others 0
};

// A cursor over [p, end) that does not depend on a terminating zero. It is cheap to copy, and
// ReadLiteral looks ahead by moving a copy. Take and Word leave p alone when they do not match,
// but Number may have moved it even when it returns false.
struct Reader {
    const char* p;
    const char* end;

    bool AtEnd() const { return p == end; }
    bool Peek(char c) const { return p < end && *p == c; }
    bool Take(char c)
    {
        if (!Peek(c))
            return false;
        ++p;
        return true;
    }
    void Blanks()
    {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    }
    // 1..maxDigits digits.
    bool Number(int maxDigits, unsigned* out)
    {
        unsigned v = 0;
        int k = 0;
        while (p < end && *p >= '0' && *p <= '9' && k < maxDigits) {
            v = v * 10 + static_cast<unsigned>(*p++ - '0');
            ++k;
        }
        *out = v;
        // Fails if no digit was read or if another digit follows the last one allowed: "123" with
        // maxDigits 2 reads 12 and returns false. *out is set either way.
        return k > 0 && !(p < end && *p >= '0' && *p <= '9');
    }
    // A keyword in any letter case.
    bool Word(const char* w)
    {
        // Works on q so that a partial match does not move the reader. Setting bit 0x20 folds
        // upper case to lower, so w must be given in lower case. Only a prefix is compared; the
        // caller checks what follows.
        const char* q = p;
        for (; *w; ++w, ++q)
            if (q == end || (*q | 0x20) != *w)
                return false;
        p = q;
        return true;
    }
};

// 2000 is a leap year and 1900 is not.
bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must already be within 1 to 12, as it indexes the table.
unsigned DaysInMonth(unsigned y, unsigned m)
{
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

bool ReadDate(Reader& r, DS_Timestamp* ts)
{
    unsigned y, m, d;
    if (!r.Number(4, &y))
        return false;
    // The first separator decides for both places: "2024/01/02" and "2024-01-02" are read,
    // "2024/01-02" is refused. If neither character is there, the following Take('-') fails.
    char sep = r.Peek('/') ? '/' : '-';
    if (!r.Take(sep) || !r.Number(2, &m) || !r.Take(sep) || !r.Number(2, &d))
        return false;
    // The month is tested before DaysInMonth is reached, which keeps the table index in range. *ts
    // is written only after every test has passed.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
        return false;
    ts->year = static_cast<int16_t>(y);
    ts->month = static_cast<uint16_t>(m);
    ts->day = static_cast<uint16_t>(d);
    return true;
}

bool ReadTime(Reader& r, DS_Timestamp* ts)
{
    unsigned h, mi, s;
    // Seconds are mandatory, so "12:30" is refused.
    if (!r.Number(2, &h) || !r.Take(':') || !r.Number(2, &mi) || !r.Take(':') || !r.Number(2, &s))
        return false;
    if (h > 23 || mi > 59 || s > 59)
        return false;
    uint32_t frac = 0;
    if (r.Take('.')) {
        // Fraction of a second: the first nine digits in nanoseconds.
        int k = 0;
        while (!r.AtEnd() && *r.p >= '0' && *r.p <= '9') {
            // Digits after the ninth are consumed but dropped, which truncates instead of
            // rounding. It also keeps frac at 999999999 or less, within 32 bits.
            if (k < 9) {
                frac = frac * 10 + static_cast<uint32_t>(*r.p - '0');
                ++k;
            }
            ++r.p;
        }
        // A point without digits is an error.
        if (k == 0)
            return false;
        // Scales short fractions up to nanoseconds: ".5" leaves frac 5 and k 1, and eight
        // multiplications make 500000000.
        for (; k < 9; ++k)
            frac *= 10;
    }
    ts->hour = static_cast<uint16_t>(h);
    ts->minute = static_cast<uint16_t>(mi);
    ts->second = static_cast<uint16_t>(s);
    ts->fraction = frac;
    return true;
}

// A plain literal: date, time, or date and time separated by blanks.
bool ReadLiteral(Reader& r, Literal* lit)
{
    lit->ts = DS_Timestamp{};
    // Only the character behind the leading digits matters, so the result of Number is ignored.
    // "12:30:00" shows ':' and is a time; "2024-01-02" shows '-' and goes on to ReadDate.
    Reader probe = r;
    unsigned first;
    probe.Number(4, &first);
    if (probe.Peek(':')) {
        lit->kind = Kind::Time;
        return ReadTime(r, &lit->ts);
    }
    if (!ReadDate(r, &lit->ts))
        return false;
    lit->kind = Kind::Date;
    Reader rest = r;
    rest.Blanks();
    // No time part follows. r stays right behind the date, so blanks or stray characters there are
    // left for the caller to accept or refuse.
    if (rest.p == r.p || rest.AtEnd() || *rest.p == '\'')
        return true;
    r = rest;
    lit->kind = Kind::Timestamp;
    return ReadTime(r, &lit->ts);
}

// Escape clause or plain literal, blanks around it.
bool ReadDateTime(const char* text, size_t len, Literal* lit)
{
    // Accepts forms such as "2024-01-02 03:04:05" and "{ts '2024-01-02 03:04:05'}". *lit is
    // meaningful only when this returns true.
    Reader r{text, text + len};
    r.Blanks();
    if (r.Take('{')) {
        r.Blanks();
        Kind want;
        // "ts" must be tried before "t": Word matches prefixes, so "t" would match the start of
        // "ts" and leave the s behind.
        if (r.Word("ts"))
            want = Kind::Timestamp;
        else if (r.Word("d"))
            want = Kind::Date;
        else if (r.Word("t"))
            want = Kind::Time;
        else
            return false;
        const char* before = r.p;
        r.Blanks();
        // At least one blank is required between the keyword and the quote, so "{d'2024-01-02'}"
        // is refused.
        if (r.p == before || !r.Take('\'') || !ReadLiteral(r, lit) || !r.Take('\''))
            return false;
        r.Blanks();
        if (!r.Take('}'))
            return false;
        // A ts clause may hold just a date. lit->kind remains Date then, and StoreDateTime widens
        // it if the SQL type is a timestamp.
        bool match = lit->kind == want || (want == Kind::Timestamp && lit->kind == Kind::Date);
        if (!match)
            return false;
    } else if (!ReadLiteral(r, lit)) {
        return false;
    }
    r.Blanks();
    return r.AtEnd();
}

// The target kind comes from sqlType and decides how many bytes of cell are written. Fields the
// target lacks are dropped without a warning. A date literal has zero time fields, so it becomes
// midnight in a timestamp cell and 00:00:00 in a time cell.
uint32_t StoreDateTime(void* cell, const Literal& lit, int sqlType, ValueType* kind)
{
    DS_Timestamp ts = lit.ts;
    Kind target;
    switch (sqlType) {
    // With no SQL type given, the literal's own kind decides.
    case 0:
        target = lit.kind;
        break;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        target = Kind::Date;
        break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        target = Kind::Time;
        break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        target = Kind::Timestamp;
        break;
    default:
        return ERR_S1009;
    }
    // A time alone holds no date to store.
    if (target == Kind::Date && lit.kind == Kind::Time)
        return ERR_22007;
    // A time bound to a timestamp gets today's local date. tm_year counts from 1900 and tm_mon
    // from 0, so 124 and 0 become 2024 and 1.
    if (target == Kind::Timestamp && lit.kind == Kind::Time) {
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        ts.year = static_cast<int16_t>(tm.tm_year + 1900);
        ts.month = static_cast<uint16_t>(tm.tm_mon + 1);
        ts.day = static_cast<uint16_t>(tm.tm_mday);
    }
    switch (target) {
    case Kind::Date: {
        DS_Date d{ts.year, ts.month, ts.day};
        memcpy(cell, &d, sizeof d);
        break;
    }
    case Kind::Time: {
        DS_Time t{ts.hour, ts.minute, ts.second};
        memcpy(cell, &t, sizeof t);
        break;
    }
    case Kind::Timestamp:
        memcpy(cell, &ts, sizeof ts);
        break;
    }
    // The kind is reported only on success, and a null pointer is allowed.
    if (kind)
        *kind = target == Kind::Date ? VT_DATE : target == Kind::Time ? VT_TIME : VT_TIMESTAMP;
    return 0;
}

// Longest date or time text considered, blanks around it excluded.
constexpr size_t kMaxDateTimeText = 64;

// C is char or char16_t, and len counts elements, not bytes.
template <class C>
uint32_t ParseDateTimeT(void* cell, const C* text, size_t len, int sqlType, ValueType* kind)
{
    TrimBlanks(text, len);
    // Must stand between the trim and the copy: surrounding blanks do not count, and buf holds
    // exactly this many characters. It gets no terminator, as the reader works from len.
    if (len > kMaxDateTimeText)
        return ERR_22007;
    char buf[kMaxDateTimeText];
    for (size_t i = 0; i < len; ++i) {
        // With non-ASCII characters refused, the cast to char below loses nothing.
        if (!IsAscii(text[i]))
            return ERR_22007;
        buf[i] = static_cast<char>(text[i]);
    }
    Literal lit;
    if (!ReadDateTime(buf, len, &lit))
        return ERR_22007;
    return StoreDateTime(cell, lit, sqlType, kind);
}

// Zero-padded decimal digits of v (below 10^width) into out.
char* Digits(char* out, unsigned v, int width)
{
    // Fills from the right, so 7 with width 2 becomes "07". Digits beyond the width would be lost,
    // which is why callers cap the value first.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return out + width;
}

// "YYYY-MM-DD" and "hh:mm:ss" (10 and 8 characters) into out; return the end.
char* DateText(const DS_Date& d, char* out)
{
    out = Digits(out, static_cast<unsigned>(YearText(d.year)), 4);
    *out++ = '-';
    out = Digits(out, Cap99(d.month), 2);
    *out++ = '-';
    return Digits(out, Cap99(d.day), 2);
}

// The caps keep the text at eight characters whatever the cell holds; a second of 120 shows as 99.
char* TimeText(const DS_Time& t, char* out)
{
    out = Digits(out, Cap99(t.hour), 2);
    *out++ = ':';
    out = Digits(out, Cap99(t.minute), 2);
    *out++ = ':';
    return Digits(out, Cap99(t.second), 2);
}

// A date or time cell (raw bytes) into SQL_C_BINARY, its own C type (when
// `own`) or a timestamp C type (as `stamp`); other C types are 07006.
int DateOrTimeTo(const void* raw, size_t size, bool own, const DS_Timestamp& stamp, int cType, void* target,
                 SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err)
{
    // Binary comes before the null check on target because CopyOutBytes passes the pointer on to
    // CopyOut, while the fixed-size stores below need a real target.
    if (cType == SQL_C_BINARY)
        return CopyOutBytes(raw, size, 0, false, false, target, bufLen, lenOut, err);
    if (!own && !IsTimestampType(cType))
        return Fail(err, ERR_07006);
    if (target == nullptr)
        return Fail(err, ERR_S1009);
    return own ? PutFixed(target, raw, size, lenOut) : PutFixed(target, &stamp, sizeof stamp, lenOut);
}

}  // namespace

}  // namespace conv

using namespace conv;

// As text the date needs all 10 characters plus a terminator, since Cut::None forbids shortening.
// As a timestamp it becomes midnight of that day.
int ConvertDATE(const void* cell, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err)
{
    if (Tracing())
        Trace("ConvertDATE: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    DS_Date d;
    // Copied out first, so the cell may lie at any address.
    memcpy(&d, cell, sizeof d);
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        char text[16];
        size_t len = static_cast<size_t>(DateText(d, text) - text);
        return PutText(text, len, Cut::None, cType == SQL_C_WCHAR, target, bufLen, lenOut, err);
    }
    return DateOrTimeTo(&d, sizeof d, IsDateType(cType), DS_Timestamp{d.year, d.month, d.day, 0, 0, 0, 0}, cType,
                        target, bufLen, lenOut, err);
}

int ConvertTIME(const void* cell, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err)
{
    if (Tracing())
        Trace("ConvertTIME: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    DS_Time t;
    memcpy(&t, cell, sizeof t);
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        char text[16];
        size_t len = static_cast<size_t>(TimeText(t, text) - text);
        return PutText(text, len, Cut::None, cType == SQL_C_WCHAR, target, bufLen, lenOut, err);
    }
    // The date fields are zero here, unlike StoreDateTime, which fills in today's date for a time
    // parameter.
    return DateOrTimeTo(&t, sizeof t, IsTimeType(cType), DS_Timestamp{0, 0, 0, t.hour, t.minute, t.second, 0}, cType,
                        target, bufLen, lenOut, err);
}

int ConvertTIMESTAMP(const void* cell, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, int scale, uint32_t* err)
{
    if (Tracing())
        Trace("ConvertTIMESTAMP: precision,scale (%ld,%ld) to %s", static_cast<long>(bufLen), static_cast<long>(scale),
              CTypeName(cType));
    DS_Timestamp ts;
    memcpy(&ts, cell, sizeof ts);
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        // Keeps the trimming loop below within the nine digits. Scale 0 leaves the fraction out
        // altogether.
        scale = std::clamp(scale, 0, 9);
        char text[32];
        char* p = DateText(DS_Date{ts.year, ts.month, ts.day}, text);
        *p++ = ' ';
        p = TimeText(DS_Time{ts.hour, ts.minute, ts.second}, p);
        if (scale > 0) {
            // Nine digits of nanoseconds, trailing zeros dropped down to the scale.
            *p++ = '.';
            char* frac = p;
            p = Digits(p, std::min<uint32_t>(ts.fraction, 999999999u), 9);
            // Only zeros are removed, so nothing is rounded. With scale 3, 120000000 becomes
            // "120", while 123456000 stays "123456" because its digits past the scale are not
            // zero.
            while (p - frac > scale && p[-1] == '0')
                --p;
        }
        *p = 0;
        size_t len = static_cast<size_t>(p - text);
        if (Tracing())
            Trace("ConvertTIMESTAMP temBuf string = %s", text);
        // Cut::Timestamp lets a short buffer lose fraction digits but not the seconds.
        return PutText(text, len, Cut::Timestamp, cType == SQL_C_WCHAR, target, bufLen, lenOut, err);
    }
    if (cType == SQL_C_BINARY)
        return CopyOutBytes(&ts, sizeof ts, 0, false, false, target, bufLen, lenOut, err);
    // The type is tested before target, so an unsupported type gives ERR_07006 even with a null
    // target.
    if (!IsDateType(cType) && !IsTimeType(cType) && !IsTimestampType(cType))
        return Fail(err, ERR_07006);
    if (target == nullptr)
        return Fail(err, ERR_S1009);
    if (IsTimestampType(cType))
        return PutFixed(target, &ts, sizeof ts, lenOut);
    // A part of the value is dropped: 01S07 when it was not zero.
    bool dropped;
    if (IsDateType(cType)) {
        DS_Date d{ts.year, ts.month, ts.day};
        PutFixed(target, &d, sizeof d, lenOut);
        dropped = ts.hour != 0 || ts.minute != 0 || ts.second != 0 || ts.fraction != 0;
    } else {
        DS_Time t{ts.hour, ts.minute, ts.second};
        PutFixed(target, &t, sizeof t, lenOut);
        dropped = ts.fraction != 0;
    }
    // The shortened value is already stored when the warning is returned.
    return dropped ? Warn(err, ERR_01S07) : 0;
}

uint32_t ParseDateTimeEscape(void* cell, const char* text, size_t len, int sqlType, ValueType* kind)
{
    return ParseDateTimeT(cell, text, len, sqlType, kind);
}

uint32_t ParseDateTimeEscapeW(void* cell, const char16_t* text, size_t len, int sqlType, ValueType* kind)
{
    // len is in bytes here and is halved to count UTF-16 units.
    return ParseDateTimeT(cell, text, len / 2, sqlType, kind);
}
