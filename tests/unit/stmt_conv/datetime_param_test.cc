// Date, time and timestamp cells into C types; the parameter value helpers:
// date/time text into cells, exact numeric text and doubles, GUID text.
#include <cmath>
#include <ctime>

#include "conv_test.h"

namespace datetime_param_test {

using namespace convtest;

namespace {

// Checks date and time handling in both directions, then the numeric and GUID parameter helpers.
// Cells built by Date, Time and Stamp go through one of three converters into a C type, with
// results passed to Check. In the other direction, text is parsed into a cell whose raw bytes are
// compared with the same builders' output, once as narrow and once as UTF-16 text. The numeric and
// GUID tests turn structures into text, and the GUID is also parsed back.
enum Cell { D, T, TS };

// The scale reaches only ConvertTIMESTAMP; the DATE and TIME converters take none. Date and time
// cells are 6 bytes, timestamps 16.
struct DateCase {
    Cell cell;
    std::string value;  // the cell bytes
    int cType;
    SQLLEN bufLen;
    int scale;
    Expect e;
};

// Dates and times have no part that may be cut, so text needs every character and the terminator:
// 11 bytes narrow or 22 wide for a date. Buffer length 0 instead asks for the length and gets
// 01004. For timestamps, scale 3 pads a half second to .500 but still prints all nine digits of
// 123456789 nanoseconds. With 22 bytes, 21 characters remain and end in .5; with 21 bytes the cut
// would end on the point, which is dropped too.
TEST(DateTimeConv, Cells)
{
    const std::string d = Date(2004, 5, 6), t = Time(10, 20, 30);
    const std::string ts = Stamp(2004, 5, 6, 7, 8, 9, 500000000);
    const DateCase cases[] = {
        {D, d, SQL_C_CHAR, 11, 0, {0, 0, 10, Text("2004-05-06")}},
        {D, d, SQL_C_CHAR, 10, 0, {-1, ERR_22003, 0, ""}},
        {D, d, SQL_C_WCHAR, 22, 0, {0, 0, 20, WText(u"2004-05-06")}},
        {D, d, SQL_C_WCHAR, 21, 0, {-1, ERR_22003, 0, ""}},
        {D, d, SQL_C_CHAR, 0, 0, {1, ERR_01004, 10, ""}},
        {D, Date(-50, 1, 2), SQL_C_CHAR, 11, 0, {0, 0, 10, Text("0050-01-02")}},
        {D, d, SQL_C_BINARY, 6, 0, {0, 0, 6, d}},
        {D, d, SQL_C_BINARY, 5, 0, {-1, ERR_22003, 0, ""}},
        {D, d, SQL_C_TYPE_DATE, 0, 0, {0, 0, 6, d}},
        {D, d, SQL_C_TIMESTAMP, 0, 0, {0, 0, 16, Stamp(2004, 5, 6, 0, 0, 0, 0)}},
        {D, d, SQL_C_TYPE_TIME, 0, 0, {-1, ERR_07006, 0, ""}},
        {T, t, SQL_C_CHAR, 9, 0, {0, 0, 8, Text("10:20:30")}},
        {T, t, SQL_C_CHAR, 8, 0, {-1, ERR_22003, 0, ""}},
        {T, t, SQL_C_TIME, 0, 0, {0, 0, 6, t}},
        {T, t, SQL_C_TYPE_TIMESTAMP, 0, 0, {0, 0, 16, Stamp(0, 0, 0, 10, 20, 30, 0)}},
        {T, t, SQL_C_DATE, 0, 0, {-1, ERR_07006, 0, ""}},
        {TS, ts, SQL_C_CHAR, 32, 3, {0, 0, 23, Text("2004-05-06 07:08:09.500")}},
        {TS, ts, SQL_C_CHAR, 32, 0, {0, 0, 19, Text("2004-05-06 07:08:09")}},
        {TS,
         Stamp(2004, 5, 6, 7, 8, 9, 123456789),
         SQL_C_CHAR,
         32,
         3,
         {0, 0, 29, Text("2004-05-06 07:08:09.123456789")}},
        // A cut inside the fraction is 01004; below 19 characters 22003.
        {TS, ts, SQL_C_CHAR, 22, 3, {1, ERR_01004, 23, Text("2004-05-06 07:08:09.5")}},
        {TS, ts, SQL_C_CHAR, 21, 3, {1, ERR_01004, 23, Text("2004-05-06 07:08:09")}},
        {TS, ts, SQL_C_CHAR, 19, 3, {-1, ERR_22003, 0, ""}},
        {TS, ts, SQL_C_WCHAR, 48, 1, {0, 0, 42, WText(u"2004-05-06 07:08:09.5")}},
        {TS, ts, SQL_C_WCHAR, 40, 1, {1, ERR_01004, 42, WText(u"2004-05-06 07:08:09")}},
        {TS, ts, SQL_C_BINARY, 16, 0, {0, 0, 16, ts}},
        {TS, ts, SQL_C_BINARY, 15, 0, {-1, ERR_22003, 0, ""}},
        {TS, ts, SQL_C_TYPE_TIMESTAMP, 0, 0, {0, 0, 16, ts}},
        // A dropped time part or fraction is 01S07.
        {TS, ts, SQL_C_TYPE_DATE, 0, 0, {1, ERR_01S07, 6, d}},
        {TS, Stamp(2004, 5, 6, 0, 0, 0, 0), SQL_C_DATE, 0, 0, {0, 0, 6, d}},
        {TS, ts, SQL_C_TYPE_TIME, 0, 0, {1, ERR_01S07, 6, Time(7, 8, 9)}},
        {TS, Stamp(2004, 5, 6, 7, 8, 9, 0), SQL_C_TIME, 0, 0, {0, 0, 6, Time(7, 8, 9)}},
        {TS, ts, SQL_C_LONG, 0, 0, {-1, ERR_07006, 0, ""}},
    };
    for (const auto& c : cases) {
        // Fixed-size rows pass bufLen 0 and still expect a full result, so the converters must
        // take the target size from the C type. Rows for text and binary allocate exactly bufLen.
        size_t size = CTypeSize(c.cType) ? CTypeSize(c.cType) : static_cast<size_t>(c.bufLen);
        Target t(size);
        uint32_t err = 0;
        SQLLEN len = -99;
        // The chained choice treats everything that is neither D nor T as a timestamp, so a new
        // enumerator needs its own branch here.
        int rc = c.cell == D   ? ConvertDATE(c.value.data(), c.cType, t.p(), c.bufLen, &len, &err)
                 : c.cell == T ? ConvertTIME(c.value.data(), c.cType, t.p(), c.bufLen, &len, &err)
                               : ConvertTIMESTAMP(c.value.data(), c.cType, t.p(), c.bufLen, &len, c.scale, &err);
        std::string what = std::string("cell ") + std::to_string(c.cell) + " to " + CTypeName(c.cType) + " bufLen " +
                           std::to_string(c.bufLen);
        Check(what.c_str(), rc, err, len, t, c.e);
    }
}

// The parsers return the diagnostic itself, 0 for success, rather than the 1, 0 or -1 of the
// converters. Refused rows leave cell empty, and their kind is not compared.
struct ParseCase {
    const char* text;
    int sqlType;
    uint32_t row;
    std::string cell;  // expected cell bytes (6 or 16)
    ValueType kind;
};

// Blanks around the value, a keyword in either case and one-digit months pass, but both separators
// must match and the keyword must agree with the quoted text. Fraction digits after the ninth are
// cut: .123456789999 is stored as 123456789 nanoseconds. A date converts to a TIME as midnight,
// yet a time is refused for a DATE. February 29 exists in 2000 but not in 1900, because a century
// year must be divisible by 400. A type that is no date or time gives S1009 even for good text.
TEST(DateTimeParam, TextIntoCells)
{
    const ParseCase cases[] = {
        {"{ts '2004-05-06 07:08:09.5'}", SQL_TYPE_TIMESTAMP, 0, Stamp(2004, 5, 6, 7, 8, 9, 500000000), VT_TIMESTAMP},
        {"{TS '2004-05-06 07:08:09.123456789999'}", SQL_TIMESTAMP, 0, Stamp(2004, 5, 6, 7, 8, 9, 123456789),
         VT_TIMESTAMP},
        {" {d '1999/12/31'} ", SQL_TYPE_DATE, 0, Date(1999, 12, 31), VT_DATE},
        {"{t '10:20:30'}", SQL_TIME, 0, Time(10, 20, 30), VT_TIME},
        {"2004-05-06", SQL_DATE, 0, Date(2004, 5, 6), VT_DATE},
        {"2004-5-6", SQL_TYPE_TIMESTAMP, 0, Stamp(2004, 5, 6, 0, 0, 0, 0), VT_TIMESTAMP},
        {"{ts '2004-5-6'}", SQL_TYPE_TIMESTAMP, 0, Stamp(2004, 5, 6, 0, 0, 0, 0), VT_TIMESTAMP},
        {" 2004-05-06  07:08:09 ", SQL_TYPE_TIMESTAMP, 0, Stamp(2004, 5, 6, 7, 8, 9, 0), VT_TIMESTAMP},
        {"23:59:59", SQL_TYPE_TIME, 0, Time(23, 59, 59), VT_TIME},
        {"2004-02-29", SQL_TYPE_DATE, 0, Date(2004, 2, 29), VT_DATE},
        {"2000-02-29", SQL_TYPE_DATE, 0, Date(2000, 2, 29), VT_DATE},
        // A timestamp keeps its date for a DATE and its time for a TIME; a date is midnight for a TIME.
        {"{ts '2004-05-06 07:08:09.5'}", SQL_TYPE_DATE, 0, Date(2004, 5, 6), VT_DATE},
        {"2004-05-06 07:08:09.5", SQL_TYPE_TIME, 0, Time(7, 8, 9), VT_TIME},
        {"{d '2004-05-06'}", SQL_TYPE_TIME, 0, Time(0, 0, 0), VT_TIME},
        // SQL type 0: the text decides.
        {"{t '10:20:30'}", 0, 0, Time(10, 20, 30), VT_TIME},
        {"2004-05-06 07:08:09", 0, 0, Stamp(2004, 5, 6, 7, 8, 9, 0), VT_TIMESTAMP},
        // Not a date or time: 22007 and the cell untouched.
        {"2004-13-01", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"2004-02-30", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"1900-02-29", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"0000-01-01", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"24:00:00", SQL_TYPE_TIME, ERR_22007, "", 0},
        {"10:60:00", SQL_TYPE_TIME, ERR_22007, "", 0},
        {"10:20", SQL_TYPE_TIME, ERR_22007, "", 0},
        {"10:20:30.", SQL_TYPE_TIME, ERR_22007, "", 0},
        {"2004-05-06x", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"2004/05-06", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"20045-01-01", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"hello", SQL_TYPE_TIMESTAMP, ERR_22007, "", 0},
        {"", SQL_TYPE_TIMESTAMP, ERR_22007, "", 0},
        {"{d '2004-05-06'", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"{x '2004-05-06'}", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"{d'2004-05-06'}", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"{d '10:20:30'}", SQL_TYPE_TIME, ERR_22007, "", 0},
        {"{t '2004-05-06 07:08:09'}", SQL_TYPE_TIMESTAMP, ERR_22007, "", 0},
        {"10:20:30", SQL_TYPE_DATE, ERR_22007, "", 0},
        {"2004-05-06 07:08:09 and a great deal more text than any date or time could hold", SQL_TYPE_TIMESTAMP,
         ERR_22007, "", 0},
        {"2004-05-06", SQL_VARCHAR, ERR_S1009, "", 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // Copies each char into one UTF-16 unit, which gives the same text only while the table
        // stays ASCII.
        std::u16string wide(text.begin(), text.end());
        for (int pass = 0; pass < 2; ++pass) {
            // A refused row has no cell to take a size from, so it gets 16 bytes, the largest
            // cell. Accepted rows get the exact size, so that a 16-byte write for a 6-byte date
            // hits the guard.
            size_t size = c.cell.empty() ? 16 : c.cell.size();
            Target cell(size);
            ValueType kind = 0;
            // The narrow parser takes a length in characters, the wide one in bytes, hence the
            // doubled size.
            uint32_t row = pass == 0 ? ParseDateTimeEscape(cell.p(), text.data(), text.size(), c.sqlType, &kind)
                                     : ParseDateTimeEscapeW(cell.p(), wide.data(), 2 * wide.size(), c.sqlType, &kind);
            std::string what = std::string(pass ? "wide '" : "narrow '") + c.text + "' as " + std::to_string(c.sqlType);
            EXPECT_EQ(row, c.row) << what;
            EXPECT_TRUE(cell.GuardIntact()) << what;
            if (c.row != 0) {
                // A caller's cell must keep its old contents when the text is refused; a partly
                // parsed date must not show.
                EXPECT_TRUE(cell.Untouched()) << what;
                continue;
            }
            EXPECT_EQ(cell.Bytes(size), c.cell) << what;
            EXPECT_EQ(kind, c.kind) << what;
        }
    }
}

// A time alone has no date, so a timestamp target takes the current local one. The last argument
// is null here, so the kind output is optional.
TEST(DateTimeParam, TimeIntoTimestampTakesToday)
{
    DS_Timestamp ts{};
    // The clock is read on both sides of the call because midnight may pass in between. If before
    // falls on the 6th and after on the 7th, either date is right.
    time_t before = time(nullptr);
    ASSERT_EQ(ParseDateTimeEscape(&ts, "10:20:30", 8, SQL_TYPE_TIMESTAMP, nullptr), 0u);
    time_t after = time(nullptr);
    struct tm a, b;
    // Each result goes into its own struct; plain localtime may reuse one static buffer, and the
    // second call would then overwrite the first date.
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    bool today = (ts.year == a.tm_year + 1900 && ts.month == a.tm_mon + 1 && ts.day == a.tm_mday) ||
                 (ts.year == b.tm_year + 1900 && ts.month == b.tm_mon + 1 && ts.day == b.tm_mday);
    EXPECT_TRUE(today);
    EXPECT_EQ(ts.hour, 10);
    EXPECT_EQ(ts.second, 30);
}

// A wide text with a character outside ASCII is no date.
TEST(DateTimeParam, NonAsciiWideText)
{
    const std::u16string w = u"2004\u20100-05-06";
    DS_Date d{};
    EXPECT_EQ(ParseDateTimeEscapeW(&d, w.data(), 2 * w.size(), SQL_TYPE_DATE, nullptr), ERR_22007);
}

// Sign 1 is positive and 0 negative, and the magnitude is a decimal integer without its point:
// scale 2 and "12345" mean 123.45. The bytes are copied into a real structure instead of casting
// the string's storage.
SQL_NUMERIC_STRUCT Num(int scale, int sign, const char* magnitude)
{
    std::string raw = Numeric(38, scale, sign, magnitude);
    SQL_NUMERIC_STRUCT n;
    memcpy(&n, raw.data(), sizeof n);
    return n;
}

// The text keeps all digits of the scale, so zero at scale 3 is 0.000, and a negative scale
// appends zeros: 12 at -2 is 1200. Zero loses its minus sign. The 39-digit magnitude is 2 to the
// power 128 minus 1, the most that 16 bytes hold.
TEST(NumericParam, ExactTextAndNearestDouble)
{
    struct Case {
        int scale, sign;
        const char* magnitude;
        const char* text;
        double value;
    } cases[] = {
        {2, 0, "12345", "-123.45", -123.45},
        {5, 1, "5", "0.00005", 0.00005},
        {2, 1, "5", "0.05", 0.05},
        {-2, 1, "12", "1200", 1200.0},
        {0, 0, "0", "0", 0.0},
        {3, 0, "0", "0.000", 0.0},
        {10, 1, "123456789012345678901234567890", "12345678901234567890.1234567890", 12345678901234567890.123456789},
        {0, 1, "340282366920938463463374607431768211455", "340282366920938463463374607431768211455",
         340282366920938463463374607431768211455.0},
        {38, 1, "99999999999999999999999999999999999999", "0.99999999999999999999999999999999999999", 1.0},
    };
    for (const auto& c : cases) {
        SQL_NUMERIC_STRUCT n = Num(c.scale, c.sign, c.magnitude);
        char text[NumericTextMax];
        size_t len = NumericToText(&n, text, sizeof text);
        EXPECT_EQ(std::string(text, len), c.text);
        // Compared exactly, not within a tolerance: the result must be the double nearest to the
        // decimal value, so 38 nines after the point give 1.0.
        EXPECT_EQ(NumericToDouble(&n), c.value) << c.text;
    }
    // The longest text: 39 digits and a scale of -128.
    SQL_NUMERIC_STRUCT big = Num(-128, 0, "340282366920938463463374607431768211455");
    char text[NumericTextMax];
    // The minus sign, the 39 digits and the 128 appended zeros make 168 characters. The returned
    // length leaves out the terminator, and NumericTextMax must have room for both.
    EXPECT_EQ(NumericToText(&big, text, sizeof text), 1u + 39u + 128u);
    EXPECT_DOUBLE_EQ(NumericToDouble(&big), -3.40282366920938463463374607431768211455e166);
    // A buffer too small: nothing but an empty text.
    SQL_NUMERIC_STRUCT n = Num(2, 0, "12345");
    // The text -123.45 has 7 characters, so 7 bytes fall short by just the terminator. The x
    // filling proves that the empty text is really written.
    char small[7] = "xxxxxx";
    EXPECT_EQ(NumericToText(&n, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

TEST(GuidParam, UpperCaseTextWithoutTerminator)
{
    SQLGUID g{0x0012ABCD, 0x9ABC, 0x0EF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
    // Exactly 36 bytes, so a terminator written after the text would damage the guard.
    Target t(36);
    GuidToText(static_cast<char*>(t.p()), &g);
    EXPECT_EQ(t.Bytes(36), "0012ABCD-9ABC-0EF0-1234-56789ABCDEF0");
    EXPECT_TRUE(t.GuardIntact());
    SQLGUID back{};
    uint32_t err = 0;
    // The length is passed explicitly because the text has no terminator. Parsing it back shows
    // that both directions agree on the field order.
    EXPECT_EQ(ParseGuidText(static_cast<char*>(t.p()), 36, &back, &err), 0);
    // Comparing raw memory works because the 4, 2, 2 and 8 byte fields leave no padding in the
    // structure.
    EXPECT_EQ(memcmp(&back, &g, sizeof g), 0);
}

}  // namespace

}  // namespace datetime_param_test
