// SQL functions of the Progress dialect and of the ODBC scalar-function set
// that the embedded database lacks, registered on every connection.
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

#include "../util/casemap.h"
#include "decimal.h"
#include "esql_int.h"

namespace esql {

namespace {

// The view points into memory that belongs to the sqlite3_value, so it must not outlive the call
// of the SQL function. SQL NULL gives an empty view, the same as an empty string, which is why
// callers test for NULL first.
std::string_view Text(sqlite3_value* v)
{
    // The text is fetched before the byte count, because this call may convert the value to UTF-8
    // and so settle its length.
    const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return s ? std::string_view(s, sqlite3_value_bytes(v)) : std::string_view();
}

void ResultText(sqlite3_context* cx, const std::string& s)
{
    // SQLITE_TRANSIENT makes the engine copy the bytes at once; many callers pass a temporary that
    // dies when this returns.
    sqlite3_result_text(cx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int argc, sqlite3_value** argv)
{
    // With no arguments the loop finds nothing, so CONCAT() yields an empty string rather than
    // NULL.
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

// Characters of UTF-8 text as byte offsets: the offset of character n (0-based).
size_t CharOffset(std::string_view s, int64_t n)
{
    // Walks one lead byte and its continuation bytes (10xxxxxx) per character. In "aéb", bytes 61
    // C3 A9 62, character 2 is at offset 3. A count past the end stops at s.size() and a negative
    // one gives 0, so the result can be passed to substr.
    size_t i = 0;
    for (int64_t k = 0; k < n && i < s.size(); ++k) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

int64_t CharCount(std::string_view s)
{
    int64_t n = 0;
    // Counts the bytes that begin a character: the four bytes of "aéb" give 3.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// DECODE(e, s1, r1, ..., [default]): the r of the first s equal to e; NULL
// equals NULL.
bool SameValue(sqlite3_value* a, sqlite3_value* b)
{
    // The types are read before Text is called, since a conversion to text may change what the
    // engine reports as the type of a value.
    int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL)
        return ta == tb;
    bool na = ta == SQLITE_INTEGER || ta == SQLITE_FLOAT, nb = tb == SQLITE_INTEGER || tb == SQLITE_FLOAT;
    if (na && nb) {
        // Two integers are compared as integers, because as doubles 9007199254740992 and
        // 9007199254740993 would be equal. An integer and a float still meet as doubles.
        if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER)
            return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        return sqlite3_value_double(a) == sqlite3_value_double(b);
    }
    // Everything else is compared by its bytes as text: the number 1 equals '1' but not '1.0', and
    // case counts.
    return Text(a) == Text(b);
}

void Decode(sqlite3_context* cx, int argc, sqlite3_value** argv)
{
    // The function is registered for any number of arguments, so the engine does not check the
    // count.
    if (argc < 3) {
        sqlite3_result_error(cx, "DECODE needs at least three arguments", -1);
        return;
    }
    // i stands on the s of each pair. With e, s1, r1, default it goes from 1 to 3, where no pair
    // is left but argument 3 is, so that is the default. With three arguments it ends at 3 == argc
    // and the answer is NULL.
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        if (SameValue(argv[0], argv[i])) {
            sqlite3_result_value(cx, argv[i + 1]);
            return;
        }
    }
    if (i < argc)
        sqlite3_result_value(cx, argv[i]);
    else
        sqlite3_result_null(cx);
}

void Concat(sqlite3_context* cx, int argc, sqlite3_value** argv)
{
    // One NULL among the arguments makes the whole result NULL. Numbers are joined in their text
    // form.
    if (AnyNull(argc, argv))
        return sqlite3_result_null(cx);
    std::string r;
    for (int i = 0; i < argc; ++i)
        r += Text(argv[i]);
    ResultText(cx, r);
}

void Ascii(sqlite3_context* cx, int, sqlite3_value** argv)
{
    if (AnyNull(1, argv))
        return sqlite3_result_null(cx);
    std::string_view s = Text(argv[0]);
    // An empty string has no first byte to report, so it gives NULL.
    if (s.empty())
        return sqlite3_result_null(cx);
    // The answer is the first byte and not a code point: "é" gives 195. The cast keeps bytes from
    // 0x80 up from turning negative where char is signed.
    sqlite3_result_int(cx, static_cast<unsigned char>(s[0]));
}

void Left(sqlite3_context* cx, int, sqlite3_value** argv)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(cx);
    std::string_view s = Text(argv[0]);
    int64_t n = sqlite3_value_int64(argv[1]);
    // A count of zero or less gives an empty string, not NULL; one above the length gives the
    // whole text, since CharOffset stops at the end.
    if (n < 0)
        n = 0;
    ResultText(cx, std::string(s.substr(0, CharOffset(s, n))));
}

void Right(sqlite3_context* cx, int, sqlite3_value** argv)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(cx);
    std::string_view s = Text(argv[0]);
    int64_t n = sqlite3_value_int64(argv[1]), len = CharCount(s);
    if (n < 0)
        n = 0;
    // Limiting n to the length keeps len - n from going negative. RIGHT('héllo', 2) has len 5,
    // skips 3 characters, which is byte offset 4, and returns "lo".
    if (n > len)
        n = len;
    ResultText(cx, std::string(s.substr(CharOffset(s, len - n))));
}

// INSERT(s, start, length, s2): s with `length` characters from `start` replaced by s2.
void Insert(sqlite3_context* cx, int, sqlite3_value** argv)
{
    if (AnyNull(4, argv))
        return sqlite3_result_null(cx);
    std::string_view s = Text(argv[0]), t = Text(argv[3]);
    int64_t start = sqlite3_value_int64(argv[1]), n = sqlite3_value_int64(argv[2]);
    // Positions count from 1. A start below that or a negative length gives NULL, while a start
    // past the end simply appends s2.
    if (start < 1 || n < 0)
        return sqlite3_result_null(cx);
    // Both offsets are taken in the original text. INSERT('abcdef', 2, 3, 'X') has a = 1 and b =
    // 4, so "a", "X" and "ef" make "aXef".
    size_t a = CharOffset(s, start - 1), b = CharOffset(s, start - 1 + n);
    ResultText(cx, std::string(s.substr(0, a)) + std::string(t) + std::string(s.substr(b)));
}

// LOCATE(needle, haystack[, start]): 1-based character position, 0 when absent.
void Locate(sqlite3_context* cx, int argc, sqlite3_value** argv)
{
    if (AnyNull(argc, argv))
        return sqlite3_result_null(cx);
    std::string_view needle = Text(argv[0]), hay = Text(argv[1]);
    int64_t start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
    // A start of zero or less searches from the first character.
    if (start < 1)
        start = 1;
    size_t from = CharOffset(hay, start - 1);
    // A search by bytes is enough for well-formed UTF-8, where the encoding of one character never
    // begins inside that of another. An empty needle is found right at the starting position.
    size_t at = hay.find(needle, from);
    if (at == std::string_view::npos || from > hay.size())
        return sqlite3_result_int(cx, 0);
    // Turns the byte offset back into a character position: 'l' in 'héllo' is at byte 3, "hé"
    // before it has 2 characters, so the answer is 3.
    sqlite3_result_int64(cx, CharCount(hay.substr(0, at)) + 1);
}

void Repeat(sqlite3_context* cx, int, sqlite3_value** argv)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(cx);
    std::string_view s = Text(argv[0]);
    int64_t n = sqlite3_value_int64(argv[1]);
    if (n <= 0)
        return ResultText(cx, "");
    // The size is estimated in doubles, where a huge n cannot overflow as it would in the integer
    // product passed to reserve below. The test has to come before that allocation.
    if (static_cast<double>(s.size()) * static_cast<double>(n) > TPE_MAX_WIDTH * 4.0)
        return sqlite3_result_error_toobig(cx);
    std::string r;
    r.reserve(s.size() * n);
    for (int64_t i = 0; i < n; ++i)
        r += s;
    ResultText(cx, r);
}

void Space(sqlite3_context* cx, int, sqlite3_value** argv)
{
    if (AnyNull(1, argv))
        return sqlite3_result_null(cx);
    int64_t n = sqlite3_value_int64(argv[0]);
    // Checked before the string is built, so that an enormous count is refused without allocating
    // it. A negative count gives an empty string.
    if (n > TPE_MAX_WIDTH)
        return sqlite3_result_error_toobig(cx);
    ResultText(cx, std::string(n > 0 ? static_cast<size_t>(n) : 0, ' '));
}

void Substring(sqlite3_context* cx, int argc, sqlite3_value** argv)
{
    if (AnyNull(argc, argv))
        return sqlite3_result_null(cx);
    std::string_view s = Text(argv[0]);
    int64_t start = sqlite3_value_int64(argv[1]);
    // The length is counted from the adjusted start: SUBSTRING('abc', 0, 2) is 'ab'.
    if (start < 1)
        start = 1;
    size_t a = CharOffset(s, start - 1);
    // A negative length counts as zero, so b cannot fall below a; the unsigned b - a would
    // otherwise wrap to a huge count. Without a length the rest of the text is taken.
    size_t b = argc > 2 ? CharOffset(s, start - 1 + std::max<int64_t>(0, sqlite3_value_int64(argv[2]))) : s.size();
    ResultText(cx, std::string(s.substr(a, b - a)));
}

// The message of a division by zero; RecastEngineError knows it.
constexpr const char* kDivideByZero = "Division by zero";

void Mod(sqlite3_context* cx, int, sqlite3_value** argv)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(cx);
    // The numeric type also recognises numbers written as text, so MOD('7', '3') takes the integer
    // path and is exact.
    if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER &&
        sqlite3_value_numeric_type(argv[1]) == SQLITE_INTEGER) {
        int64_t a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
        if (b == 0)
            return sqlite3_result_error(cx, kDivideByZero, -1);
        // Any integer modulo -1 is 0. It is answered here because the smallest int64 % -1
        // overflows and can stop the process.
        if (b == -1)
            return sqlite3_result_int64(cx, 0);
        // The sign follows the dividend: MOD(-7, 3) is -1, and fmod below behaves the same way.
        return sqlite3_result_int64(cx, a % b);
    }
    // Text that is no number reads as 0 here, so as a divisor it is refused like a zero.
    double b = sqlite3_value_double(argv[1]);
    if (b == 0)
        return sqlite3_result_error(cx, kDivideByZero, -1);
    sqlite3_result_double(cx, std::fmod(sqlite3_value_double(argv[0]), b));
}

// esql_divisor(v): the divisor of a "/" or "%" (sqltext.cc, Divisors), as
// given, refusing zero where the engine would answer NULL. A text that is
// no number is left to the engine's arithmetic.
void Divisor(sqlite3_context* cx, int, sqlite3_value** argv)
{
    sqlite3_value* v = argv[0];
    // Zero written as text, such as '0' or '0.0', is recognised as a number and refused too.
    switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_INTEGER:
        if (sqlite3_value_int64(v) == 0)
            return sqlite3_result_error(cx, kDivideByZero, -1);
        break;
    case SQLITE_FLOAT:
        if (sqlite3_value_double(v) == 0)
            return sqlite3_result_error(cx, kDivideByZero, -1);
        break;
    // NULL also comes through here, so a division by NULL stays NULL and is not an error.
    default:
        break;
    }
    // The value goes back with its own type, so an integer divisor does not turn a whole-number
    // division into a floating one.
    sqlite3_result_value(cx, v);
}

// Writes one code point in the shortest UTF-8 form that holds it. U+00E9 is above 0x7F and below
// 0x800, so it becomes C3 (C0 | 3) and A9 (80 | 29). The caller must pass a valid code point, as
// none is rejected here.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Folds every letter of UTF-8 text; bytes that are no well-formed sequence
// are kept as they are.
std::string FoldCase(std::string_view s, bool upper)
{
    std::string out;
    // Only a first guess: a letter and its counterpart may take different numbers of bytes, so the
    // result can be longer or shorter than s.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += upper ? AsciiUpper(static_cast<char>(b)) : AsciiLower(static_cast<char>(b));
            ++i;
            continue;
        }
        int n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        char32_t c = n == 4 ? b & 0x07 : n == 3 ? b & 0x0F : b & 0x1F;
        // A sequence cut short by the end of the text fails here, before the loop could read past
        // the end.
        bool ok = n > 0 && i + n <= s.size();
        for (int k = 1; ok && k < n; ++k) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                ok = false;
            // Each continuation byte adds six bits. For C3 A9 the lead byte leaves 03, and 03 << 6
            // | 29 is E9, the letter é.
            c = c << 6 | (t & 0x3F);
        }
        // Only the one byte is copied and decoding starts again at the next, so a good character
        // right after a broken one is still folded.
        if (!ok) {
            out += s[i++];
            continue;
        }
        AppendUtf8(out, upper ? casemap::ToUpper(c) : casemap::ToLower(c));
        i += n;
    }
    return out;
}

// UCASE/UPPER and LCASE/LOWER (the user data is 1 for upper case).
void ChangeCase(sqlite3_context* cx, int, sqlite3_value** v)
{
    if (AnyNull(1, v))
        return sqlite3_result_null(cx);
    // Registered for LOWER and UPPER as well as LCASE and UCASE, it takes the place of the
    // engine's built-in pair, which by default folds only ASCII letters.
    bool upper = sqlite3_user_data(cx) != nullptr;
    ResultText(cx, FoldCase(Text(v[0]), upper));
}

// esql_key(v, 'table.column'): v, refusing NULL for a row-id key column
// (sqltext.cc, RowIdKey).
void Key(sqlite3_context* cx, int, sqlite3_value** v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        std::string msg = "Null value not allowed for column " + std::string(Text(v[1]));
        sqlite3_result_error(cx, msg.c_str(), static_cast<int>(msg.size()));
        return;
    }
    // A value that is not NULL passes through with its type unchanged; the second argument serves
    // only the error message.
    sqlite3_result_value(cx, v[0]);
}

void Rand(sqlite3_context* cx, int argc, sqlite3_value** argv)
{
    // The generator comes in as user data and is shared by both forms of RAND registered with it,
    // so a seed given in one call also steers later calls of RAND().
    std::mt19937_64& gen = *static_cast<std::mt19937_64*>(sqlite3_user_data(cx));
    // Each call with the same seed gives the same number. A NULL seed is ignored and the sequence
    // goes on.
    if (argc > 0 && sqlite3_value_type(argv[0]) != SQLITE_NULL)
        gen.seed(static_cast<uint64_t>(sqlite3_value_int64(argv[0])));
    sqlite3_result_double(cx, std::uniform_real_distribution<double>(0.0, 1.0)(gen));
}

// ---------------------------------------------------------------------------
// Dates and times

DateTime NowLocal()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    DateTime d;
    // struct tm counts years from 1900 and months from 0.
    d.year = t.tm_year + 1900;
    d.month = t.tm_mon + 1;
    d.day = t.tm_mday;
    d.hour = t.tm_hour;
    d.minute = t.tm_min;
    d.second = t.tm_sec;
    d.msec = static_cast<int>(ts.tv_nsec / 1000000);
    return d;
}

// The date and time fields of a value: a date, a time or a timestamp.
bool Fields(sqlite3_value* v, DateTime* d, bool* has_date, bool* has_time)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return false;
    // The value is tried as a timestamp first and as a time alone only after that. Text that is
    // neither makes the function return false, which DatePart turns into NULL.
    std::string_view s = Text(v);
    *has_date = *has_time = true;
    if (ParseDateTime(s, DtKind::Timestamp, d) && ValidDateTime(*d, DtKind::Timestamp)) {
        *has_time = s.find(':') != std::string_view::npos;
        return true;
    }
    // A time alone clears has_date, so that YEAR or DAYNAME of it is NULL instead of being read
    // from fields the text never gave.
    if (ParseDateTime(s, DtKind::Time, d) && ValidDateTime(*d, DtKind::Time)) {
        *has_date = false;
        return true;
    }
    return false;
}

// Days from 1970-01-01 in the Gregorian calendar, negative before it. For that day itself y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int y, int m, int d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero; yoe thus
    // stays within 0 to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int Weekday(const DateTime& d)
{  // 1 = Sunday .. 7 = Saturday
    int64_t days = DaysFromCivil(d.year, d.month, d.day);
    int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
    // In C++ the remainder of a negative number is negative. 1969-12-27 is day -5, which gives -1,
    // then 6, and so 7 for Saturday.
    if (w < 0)
        w += 7;
    return static_cast<int>(w) + 1;
}

// The difference to January 1 plus one, which takes leap years into account by itself: March 1 is
// day 60 or 61.
int DayOfYear(const DateTime& d)
{
    return static_cast<int>(DaysFromCivil(d.year, d.month, d.day) - DaysFromCivil(d.year, 1, 1)) + 1;
}

// Passed to DatePart as the user data of each registered function, cast to a pointer and back, so
// one C++ function serves all these SQL names.
enum Part {
    kYear,
    kMonth,
    kDay,
    kHour,
    kMinute,
    kSecond,
    kDayOfWeek,
    kDayOfYear,
    kQuarter,
    kWeek,
    kDayName,
    kMonthName
};

void DatePart(sqlite3_context* cx, int, sqlite3_value** argv)
{
    Part part = static_cast<Part>(reinterpret_cast<intptr_t>(sqlite3_user_data(cx)));
    DateTime d;
    bool has_date, has_time;
    if (!Fields(argv[0], &d, &has_date, &has_time))
        return sqlite3_result_null(cx);
    // Hour, minute and second can be asked of a time alone; every other part needs a date.
    bool date_part = part != kHour && part != kMinute && part != kSecond;
    if (date_part && !has_date)
        return sqlite3_result_null(cx);
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    switch (part) {
    case kYear:
        return sqlite3_result_int(cx, d.year);
    case kMonth:
        return sqlite3_result_int(cx, d.month);
    case kDay:
        return sqlite3_result_int(cx, d.day);
    case kHour:
        return sqlite3_result_int(cx, d.hour);
    case kMinute:
        return sqlite3_result_int(cx, d.minute);
    case kSecond:
        return sqlite3_result_int(cx, d.second);
    case kDayOfWeek:
        return sqlite3_result_int(cx, Weekday(d));
    case kDayOfYear:
        return sqlite3_result_int(cx, DayOfYear(d));
    case kQuarter:
        // Months 1 to 3 give quarter 1: May is (5 - 1) / 3 + 1 = 2.
        return sqlite3_result_int(cx, (d.month - 1) / 3 + 1);
    case kWeek: {
        // Week 1 holds January 1; weeks begin on Sunday.
        DateTime jan1 = d;
        jan1.month = jan1.day = 1;
        // In 1970 January 1 was a Thursday, weekday 5. Saturday the 3rd gives (3 + 5 - 2) / 7 + 1
        // = 1, and Sunday the 4th gives 7 / 7 + 1 = 2.
        return sqlite3_result_int(cx, (DayOfYear(d) + Weekday(jan1) - 2) / 7 + 1);
    }
    case kDayName:
        // The names are string literals that live as long as the program, so the engine may keep
        // the pointer without a copy.
        return sqlite3_result_text(cx, kDays[Weekday(d) - 1], -1, SQLITE_STATIC);
    case kMonthName:
        return sqlite3_result_text(cx, kMonths[d.month - 1], -1, SQLITE_STATIC);
    }
}

void Now(sqlite3_context* cx, int, sqlite3_value**)
{
    // The clock is read on each call, so two calls within one statement may give different times.
    DtKind kind = static_cast<DtKind>(reinterpret_cast<intptr_t>(sqlite3_user_data(cx)));
    ResultText(cx, FormatDateTime(NowLocal(), kind));
}

// CAST to DATE, TIME or TIMESTAMP: the stored text form, NULL for NULL, an
// error for what is not a date.
void CastDateTime(sqlite3_context* cx, int, sqlite3_value** argv)
{
    DtKind kind = static_cast<DtKind>(reinterpret_cast<intptr_t>(sqlite3_user_data(cx)));
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(cx);
    std::string_view s = Text(argv[0]);
    DateTime d;
    bool ok = ParseDateTime(s, kind, &d) && ValidDateTime(d, kind);
    // The exact form is tried first; only when it fails is the value read as another kind, and
    // FormatDateTime then writes just the kind that was asked for.
    if (!ok && kind == DtKind::Date) {  // the date of a timestamp
        ok = ParseDateTime(s, DtKind::Timestamp, &d) && ValidDateTime(d, DtKind::Timestamp);
    }
    if (!ok && kind == DtKind::Time) {  // the time of a timestamp
        ok = ParseDateTime(s, DtKind::Timestamp, &d) && ValidDateTime(d, DtKind::Timestamp);
    }
    if (!ok && kind == DtKind::Timestamp)
        ok = ParseDateTime(s, DtKind::Date, &d) && ValidDateTime(d, DtKind::Date);
    if (!ok) {
        // The beginning of this message is what RecastEngineError looks for, so the two texts must
        // change together. At most 64 bytes of the value are quoted.
        std::string msg = "Invalid date/time value: " + std::string(s.substr(0, 64));
        return sqlite3_result_error(cx, msg.c_str(), -1);
    }
    ResultText(cx, FormatDateTime(d, kind));
}

void ConnText(sqlite3_context* cx, int, sqlite3_value**)
{
    // The string belongs to the registration of the function and is deleted with it, so it is
    // there for every call.
    const std::string* s = static_cast<const std::string*>(sqlite3_user_data(cx));
    ResultText(cx, *s);
}

}  // namespace

Error MakeCodedError(int32_t code, std::string text)
{
    Error e = MakeError(code, std::move(text));
    if (code == TPE_E_DIVIDE)
        e.state = "22012";
    if (code == TPE_E_VALUES)
        e.state = "21S01";
    return e;
}

void RecastEngineError(Error* e)
{
    // Errors that already carry a more exact code are left alone; only general ones are told apart
    // by their wording.
    if (e->code != TPE_E_GENERAL)
        return;
    std::string detail = std::move(e->detail);  // kept: it names the parameter row
    // Refers to the text inside *e. Each branch builds its new error completely before assigning
    // it, so m is still intact when it is read.
    const std::string& m = e->text;
    auto starts = [&](const char* p) { return m.compare(0, strlen(p), p) == 0; };
    auto has = [&](const char* p) { return m.find(p) != std::string::npos; };
    if (starts(kFunctionNoMemory)) {
        *e = MakeError(TPE_E_NOMEM, "Memory allocation failure");
    } else if (starts(kDivideByZero)) {
        *e = MakeCodedError(TPE_E_DIVIDE, kDivideByZero);
    } else if (starts("Invalid date/time value")) {  // CAST to a date or time (CastDateTime)
        *e = MakeError(TPE_E_DATETIME, m);
    } else if ((has(" columns but ") && has(" values were supplied")) || (has(" values for ") && has(" columns")) ||
               starts("all VALUES must have the same number of terms")) {
        // The engine's wording of an INSERT whose rows or SELECT give another
        // number of values than the columns it names.
        *e = MakeCodedError(TPE_E_VALUES, "Insert value list does not match column list");
    }
    e->detail = std::move(detail);
}

// Has to run for every connection, since SQLite keeps functions per connection. rand_gen is stored
// as a bare pointer without a destructor, so the caller keeps it alive for as long as the
// functions can be called.
void RegisterFunctions(sqlite3* db, const std::string& user, const std::string& database, std::mt19937_64* rand_gen)
{
    // The flag lets the engine reuse a result for equal arguments. It is left out for RAND, the
    // clock functions and the connection texts.
    const int kDet = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // An argument count of -1 accepts any number. LOCATE and SUBSTRING are listed once per form,
    // and the shared function tells them apart by argc.
    struct Fn {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    } fns[] = {
        // Names that are keywords of the embedded database are called under
        // "esql_" names; the SQL layer renames such calls.
        {"decode", -1, EngineFunction<Decode>},
        {"concat", -1, EngineFunction<Concat>},
        {"ascii", 1, EngineFunction<Ascii>},
        {"esql_left", 2, EngineFunction<Left>},
        {"esql_right", 2, EngineFunction<Right>},
        {"esql_insert", 4, EngineFunction<Insert>},
        {"locate", 2, EngineFunction<Locate>},
        {"locate", 3, EngineFunction<Locate>},
        {"repeat", 2, EngineFunction<Repeat>},
        {"space", 1, EngineFunction<Space>},
        {"substring", 2, EngineFunction<Substring>},
        {"substring", 3, EngineFunction<Substring>},
        {"mod", 2, EngineFunction<Mod>},
        {"esql_key", 2, EngineFunction<Key>},
        {"esql_divisor", 1, EngineFunction<Divisor>},
    };
    for (const Fn& f : fns)
        sqlite3_create_function_v2(db, f.name, f.args, kDet, nullptr, f.fn, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "rand", 0, SQLITE_UTF8, rand_gen, EngineFunction<Rand>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "rand", 1, SQLITE_UTF8, rand_gen, EngineFunction<Rand>, nullptr, nullptr, nullptr);
    // ChangeCase reads upper case from a user data that is not null.
    for (auto [name, up] :
         {std::pair<const char*, bool>{"lcase", false}, {"ucase", true}, {"lower", false}, {"upper", true}})
        sqlite3_create_function_v2(db, name, 1, kDet, reinterpret_cast<void*>(static_cast<intptr_t>(up ? 1 : 0)),
                                   EngineFunction<ChangeCase>, nullptr, nullptr, nullptr);
    struct PartFn {
        const char* name;
        Part part;
    } parts[] = {{"year", kYear},       {"month", kMonth},   {"dayofmonth", kDay},      {"hour", kHour},
                 {"minute", kMinute},   {"second", kSecond}, {"dayofweek", kDayOfWeek}, {"dayofyear", kDayOfYear},
                 {"quarter", kQuarter}, {"week", kWeek},     {"dayname", kDayName},     {"monthname", kMonthName}};
    for (const PartFn& p : parts)
        sqlite3_create_function_v2(db, p.name, 1, kDet, reinterpret_cast<void*>(static_cast<intptr_t>(p.part)),
                                   EngineFunction<DatePart>, nullptr, nullptr, nullptr);
    struct NowFn {
        const char* name;
        DtKind kind;
    } nows[] = {{"curdate", DtKind::Date}, {"curtime", DtKind::Time}, {"now", DtKind::Timestamp},
                {"sysdate", DtKind::Date}, {"systime", DtKind::Time}, {"systimestamp", DtKind::Timestamp}};
    for (const NowFn& n : nows)
        sqlite3_create_function_v2(db, n.name, 0, SQLITE_UTF8, reinterpret_cast<void*>(static_cast<intptr_t>(n.kind)),
                                   EngineFunction<Now>, nullptr, nullptr, nullptr);
    struct CastFn {
        const char* name;
        DtKind kind;
    } casts[] = {
        {"esql_cast_date", DtKind::Date}, {"esql_cast_time", DtKind::Time}, {"esql_cast_timestamp", DtKind::Timestamp}};
    for (const CastFn& c : casts)
        sqlite3_create_function_v2(db, c.name, 1, kDet, reinterpret_cast<void*>(static_cast<intptr_t>(c.kind)),
                                   EngineFunction<CastDateTime>, nullptr, nullptr, nullptr);
    // Each string is owned by one registration: the engine calls del on it when the function is
    // replaced or the connection closes.
    auto* u = new std::string(user);
    auto* d = new std::string(database);
    auto del = [](void* p) { delete static_cast<std::string*>(p); };
    sqlite3_create_function_v2(db, "esql_user", 0, SQLITE_UTF8, u, EngineFunction<ConnText>, nullptr, nullptr, del);
    sqlite3_create_function_v2(db, "db_name", 0, SQLITE_UTF8, d, EngineFunction<ConnText>, nullptr, nullptr, del);
    // A second copy of the same name, because db_name and esql_database each delete their own;
    // sharing one would free it twice.
    auto* d2 = new std::string(database);
    sqlite3_create_function_v2(db, "esql_database", 0, SQLITE_UTF8, d2, EngineFunction<ConnText>, nullptr, nullptr,
                               del);
    RegisterDecimal(db);
}

}  // namespace esql
