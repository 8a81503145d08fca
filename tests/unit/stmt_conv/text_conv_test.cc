// Text cells (narrow and UTF-16) into every C type: numbers, exact numerics,
// GUIDs, refused types, and the text and binary targets.
#include <cmath>
#include <limits>

#include "conv_test.h"
#include "kvtest.h"

namespace text_conv_test {

using namespace convtest;

namespace {

// Rows of text go through ConvertCHAR and ConvertWCHAR, and the return code, error, length and
// target bytes are compared with what each row expects. RunBoth drives the tables for fixed-size
// targets: Widen turns an ASCII row into UTF-16, so a single expected outcome serves both
// converters. Text and binary targets have their own table, because there the outcome depends on
// the encoding of the source. The remaining tests cover what surrounds a conversion: the error
// slot shared between columns, the process locale, and the helpers that prepare parameter text.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// One row of a fixed-size table. The rows fill e in the order return code, error, length, target
// bytes. Scale and precision are handed to the converter as they stand and are 0 except in the
// exact numeric table.
struct FixedCase {
    const char* text;
    int cType;
    int scale, precision;
    Expect e;
};

// Converts one ASCII text through ConvertCHAR and, as UTF-16, through
// ConvertWCHAR: both must give the same outcome.
void RunBoth(const FixedCase& c)
{
    // Rows must be ASCII: Widen makes one UTF-16 unit of each char, so a two-byte UTF-8 character
    // would become two wrong units and the passes would no longer read the same text.
    std::string narrow = c.text;
    std::u16string wide = Widen(narrow);
    // A type for which CTypeSize gives 0 still gets a target, of 32 bytes, so that rows expecting
    // a refusal have a real buffer to pass.
    size_t size = CTypeSize(c.cType) ? CTypeSize(c.cType) : 32;
    // Pass 0 is narrow, pass 1 is UTF-16. Both converters take the source length in bytes, hence 2
    // * wide.size() for the second. Target, error and length are made anew in each pass, so
    // nothing the first one wrote can satisfy the second.
    for (int pass = 0; pass < 2; ++pass) {
        Target t(size);
        uint32_t err = 0;
        // No row expects -99, so a successful conversion that forgets to report its length is
        // noticed.
        SQLLEN len = -99;
        // Fixed-size targets are written whole: the buffer length (0 here) does not apply.
        int rc =
            pass == 0
                ? ConvertCHAR(narrow.data(), narrow.size(), 0, c.cType, t.p(), 0, &len, &err, c.scale, c.precision)
                : ConvertWCHAR(wide.data(), 2 * wide.size(), 0, c.cType, t.p(), 0, &len, &err, c.scale, c.precision);
        std::string what = std::string(pass == 0 ? "narrow '" : "wide '") + c.text + "' to " + CTypeName(c.cType);
        Check(what.c_str(), rc, err, len, t, c.e);
    }
}

// Malformed text gives 22005 and a value outside the type 22003, except for SQL_C_BIT. The range
// is judged after the fraction is cut: "-0.5" fits an unsigned target as 0 with a warning, while
// "-1" does not fit.
TEST(TextConv, IntegerTargets)
{
    // Exponents are worked out exactly, so "1.5E1" is 15 with no fraction lost and no warning. A
    // huge exponent overflows unless the digits are zero: "1e999999999999" is 22003,
    // "0e999999999999" is plain 0. Leading zeros do not count towards the range, as the 46-digit
    // row for 123 shows.
    const FixedCase cases[] = {
        {" -42 ", SQL_C_SHORT, 0, 0, {0, 0, 2, Raw<int16_t>(-42)}},
        {"40000", SQL_C_SHORT, 0, 0, {-1, ERR_22003, 0, ""}},
        {"12x", SQL_C_SHORT, 0, 0, {-1, ERR_22005, 0, ""}},
        {"", SQL_C_SHORT, 0, 0, {-1, ERR_22005, 0, ""}},
        {"  ", SQL_C_LONG, 0, 0, {-1, ERR_22005, 0, ""}},
        {"1 2", SQL_C_LONG, 0, 0, {-1, ERR_22005, 0, ""}},
        {"-0", SQL_C_ULONG, 0, 0, {0, 0, 4, Raw<uint32_t>(0)}},
        {"-1", SQL_C_ULONG, 0, 0, {-1, ERR_22003, 0, ""}},
        {"4294967295", SQL_C_ULONG, 0, 0, {0, 0, 4, Raw<uint32_t>(4294967295u)}},
        {"4294967296", SQL_C_ULONG, 0, 0, {-1, ERR_22003, 0, ""}},
        {"-2147483648", SQL_C_SLONG, 0, 0, {0, 0, 4, Raw<int32_t>(INT32_MIN)}},
        {"2147483648", SQL_C_LONG, 0, 0, {-1, ERR_22003, 0, ""}},
        {"+7", SQL_C_LONG, 0, 0, {0, 0, 4, Raw<int32_t>(7)}},
        // A DECIMAL value read as an integer: the fraction goes with 01S07.
        {"12.50", SQL_C_LONG, 0, 0, {1, ERR_01S07, 4, Raw<int32_t>(12)}},
        {"-12.5", SQL_C_LONG, 0, 0, {1, ERR_01S07, 4, Raw<int32_t>(-12)}},
        {"12.000", SQL_C_LONG, 0, 0, {0, 0, 4, Raw<int32_t>(12)}},
        {"-0.5", SQL_C_ULONG, 0, 0, {1, ERR_01S07, 4, Raw<uint32_t>(0)}},
        {"1e3", SQL_C_LONG, 0, 0, {0, 0, 4, Raw<int32_t>(1000)}},
        {"1.5E1", SQL_C_LONG, 0, 0, {0, 0, 4, Raw<int32_t>(15)}},
        {"1e", SQL_C_LONG, 0, 0, {-1, ERR_22005, 0, ""}},
        {"1e999999999999", SQL_C_LONG, 0, 0, {-1, ERR_22003, 0, ""}},
        {"0e999999999999", SQL_C_LONG, 0, 0, {0, 0, 4, Raw<int32_t>(0)}},
        {"$5", SQL_C_LONG, 0, 0, {-1, ERR_22005, 0, ""}},
        {"-9223372036854775808", SQL_C_SBIGINT, 0, 0, {0, 0, 8, Raw<int64_t>(INT64_MIN)}},
        {"9223372036854775808", SQL_C_SBIGINT, 0, 0, {-1, ERR_22003, 0, ""}},
        {"18446744073709551615", SQL_C_UBIGINT, 0, 0, {0, 0, 8, Raw<uint64_t>(UINT64_MAX)}},
        {"18446744073709551616", SQL_C_UBIGINT, 0, 0, {-1, ERR_22003, 0, ""}},
        {"-1", SQL_C_UBIGINT, 0, 0, {-1, ERR_22003, 0, ""}},
        {"0000000000000000000000000000000000000000000123", SQL_C_UBIGINT, 0, 0, {0, 0, 8, Raw<uint64_t>(123)}},
        {"255", SQL_C_UTINYINT, 0, 0, {0, 0, 1, Raw<uint8_t>(255)}},
        {"256", SQL_C_UTINYINT, 0, 0, {-1, ERR_22003, 0, ""}},
        {"-128", SQL_C_STINYINT, 0, 0, {0, 0, 1, Raw<int8_t>(-128)}},
        {"128", SQL_C_TINYINT, 0, 0, {-1, ERR_22003, 0, ""}},
        {"65535", SQL_C_USHORT, 0, 0, {0, 0, 2, Raw<uint16_t>(65535)}},
        {"-32768", SQL_C_SSHORT, 0, 0, {0, 0, 2, Raw<int16_t>(-32768)}},
        // Bit: 0 or 1; a fraction below 2 is dropped with 01S07; every failure reads as 22003.
        {"1", SQL_C_BIT, 0, 0, {0, 0, 1, Raw<uint8_t>(1)}},
        {"0.5", SQL_C_BIT, 0, 0, {1, ERR_01S07, 1, Raw<uint8_t>(0)}},
        {"2", SQL_C_BIT, 0, 0, {-1, ERR_22003, 0, ""}},
        {"abc", SQL_C_BIT, 0, 0, {-1, ERR_22003, 0, ""}},
    };
    for (const auto& c : cases)
        RunBoth(c);
}

// Floating targets accept a currency sign and thousands separators, which the integer and exact
// numeric tables refuse ("$5" is 22005 there). Names such as "nan" and "inf" and hexadecimal are
// refused as malformed.
TEST(TextConv, FloatingTargets)
{
    // Overflow is an error but underflow only a warning: 1e400 is beyond a double and gives 22003,
    // 1e-400 becomes 0.0 with 01S07. Rounding to the nearest value is silent: -16777217 is -(2^24
    // + 1), which a float cannot hold, and reads as -16777216 with return code 0.
    const FixedCase cases[] = {
        {"$1,234.5", SQL_C_DOUBLE, 0, 0, {0, 0, 8, Raw(1234.5)}},
        {" 1.5 ", SQL_C_DOUBLE, 0, 0, {0, 0, 8, Raw(1.5)}},
        {"-.25e2", SQL_C_DOUBLE, 0, 0, {0, 0, 8, Raw(-25.0)}},
        {"0.1", SQL_C_DOUBLE, 0, 0, {0, 0, 8, Raw(0.1)}},
        {"1e400", SQL_C_DOUBLE, 0, 0, {-1, ERR_22003, 0, ""}},
        {"1e-400", SQL_C_DOUBLE, 0, 0, {1, ERR_01S07, 8, Raw(0.0)}},
        {"nan", SQL_C_DOUBLE, 0, 0, {-1, ERR_22005, 0, ""}},
        {"inf", SQL_C_DOUBLE, 0, 0, {-1, ERR_22005, 0, ""}},
        {"0x10", SQL_C_DOUBLE, 0, 0, {-1, ERR_22005, 0, ""}},
        {"1.5.2", SQL_C_DOUBLE, 0, 0, {-1, ERR_22005, 0, ""}},
        {"0.1", SQL_C_FLOAT, 0, 0, {0, 0, 4, Raw(0.1f)}},
        {"3.5e38", SQL_C_FLOAT, 0, 0, {-1, ERR_22003, 0, ""}},
        {"-16777217", SQL_C_FLOAT, 0, 0, {0, 0, 4, Raw(-16777216.0f)}},
    };
    for (const auto& c : cases)
        RunBoth(c);
}

// The value is stored as an integer scaled by 10^scale, and surplus digits are cut, not rounded:
// 123.456 at scale 2 is stored as 12345 with 01S07. A scale that is negative or greater than a
// given precision is refused with S1104.
TEST(TextConv, ExactNumeric)
{
    // Precision 0 means the precision is taken from the value: "5" at scale 2 is stored as 500, so
    // 3. It does not fall below the scale, and a zero loses its sign: "-0.004" at scale 2 gives
    // precision 2, positive, digits 0. A given precision is a limit: 12345.67 needs 7 digits and
    // fails with 5. A precision above 38 is lowered to 38.
    const FixedCase cases[] = {
        {"123.456", SQL_C_NUMERIC, 2, 10, {1, ERR_01S07, 19, Numeric(10, 2, 1, "12345")}},
        {"123456789012345678.90", SQL_C_NUMERIC, 2, 20, {0, 0, 19, Numeric(20, 2, 1, "12345678901234567890")}},
        {"-123456789012345678.90", SQL_C_NUMERIC, 2, 0, {0, 0, 19, Numeric(20, 2, 0, "12345678901234567890")}},
        {"99999999999999999999999999999999999999",
         SQL_C_NUMERIC,
         0,
         38,
         {0, 0, 19, Numeric(38, 0, 1, "99999999999999999999999999999999999999")}},
        {"999999999999999999999999999999999999999", SQL_C_NUMERIC, 0, 0, {-1, ERR_22003, 0, ""}},
        {"0.00000000000000000000000000000000000001", SQL_C_NUMERIC, 38, 38, {0, 0, 19, Numeric(38, 38, 1, "1")}},
        {"12345.67", SQL_C_NUMERIC, 2, 5, {-1, ERR_22003, 0, ""}},
        {"12", SQL_C_NUMERIC, 3, 2, {-1, ERR_S1104, 0, ""}},
        {"12", SQL_C_NUMERIC, -1, 5, {-1, ERR_S1104, 0, ""}},
        {"12", SQL_C_NUMERIC, 0, 60, {0, 0, 19, Numeric(38, 0, 1, "12")}},
        {"-0.004", SQL_C_NUMERIC, 2, 0, {1, ERR_01S07, 19, Numeric(2, 2, 1, "0")}},
        {"1.5e2", SQL_C_NUMERIC, 0, 0, {0, 0, 19, Numeric(3, 0, 1, "150")}},
        {"5", SQL_C_NUMERIC, 2, 0, {0, 0, 19, Numeric(3, 2, 1, "500")}},
        {"0", SQL_C_NUMERIC, 0, 0, {0, 0, 19, Numeric(1, 0, 1, "0")}},
        {"$5", SQL_C_NUMERIC, 0, 0, {-1, ERR_22005, 0, ""}},
    };
    for (const auto& c : cases)
        RunBoth(c);
}

// Blanks around a GUID are ignored. A missing digit gives 22026, whereas the right length with a
// wrong separator or digit gives 22005. Date, time and timestamp targets are refused as S1C00 and
// the interval as 07006, even when the text would make a valid value.
TEST(TextConv, GuidAndRefusedTypes)
{
    // The first three fields are integers and so lie in memory in the machine's byte order, not in
    // the order of the text. Comparing with the raw struct keeps the expected bytes right either
    // way.
    SQLGUID g{0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
    const FixedCase cases[] = {
        {"12345678-9abc-DEF0-1234-56789abcdef0", SQL_C_GUID, 0, 0, {0, 0, 16, Raw(g)}},
        {" 12345678-9abc-DEF0-1234-56789abcdef0 ", SQL_C_GUID, 0, 0, {0, 0, 16, Raw(g)}},
        {"12345678-9abc-DEF0-1234-56789abcdef", SQL_C_GUID, 0, 0, {-1, ERR_22026, 0, ""}},
        {"12345678:9abc-DEF0-1234-56789abcdef0", SQL_C_GUID, 0, 0, {-1, ERR_22005, 0, ""}},
        {"1234567g-9abc-DEF0-1234-56789abcdef0", SQL_C_GUID, 0, 0, {-1, ERR_22005, 0, ""}},
        {"2004-01-01", SQL_C_TYPE_DATE, 0, 0, {-1, ERR_S1C00, 0, ""}},
        {"10:00:00", SQL_C_TIME, 0, 0, {-1, ERR_S1C00, 0, ""}},
        {"2004-01-01 10:00:00", SQL_C_TYPE_TIMESTAMP, 0, 0, {-1, ERR_S1C00, 0, ""}},
        {"1", SQL_C_INTERVAL_YEAR, 0, 0, {-1, ERR_07006, 0, ""}},
    };
    for (const auto& c : cases)
        RunBoth(c);
}

// Text into text and binary targets: counts in the target's units, cuts on
// character boundaries, the terminator only where it fits.
TEST(TextConv, TextAndBinaryTargets)
{
    const std::string s = "h\xC3\xA9llo";  // "héllo": 6 bytes, 5 UTF-16 units
    const std::u16string w = u"h\u00E9llo";
    // bufLen is in bytes for every target, and the reported length is that of the whole value even
    // when the piece is cut. A wide target of 11 bytes holds (11 - 2) / 2 = 4 units and the
    // terminator; one of 5 bytes holds a single unit. A narrow cut counts bytes alone, so 3 bytes
    // leave "h" and the first half of é.
    struct Case {
        bool wideSource;
        int cType;
        SQLLEN bufLen;
        Expect e;
    } cases[] = {
        {false, SQL_C_CHAR, 7, {0, 0, 6, Text(s)}},
        {false, SQL_C_CHAR, 3, {1, ERR_01004, 6, Text("h\xC3")}},  // the cut splits é
        {false, SQL_C_CHAR, 4, {1, ERR_01004, 6, Text("h\xC3\xA9")}},
        {false, SQL_C_WCHAR, 12, {0, 0, 10, WText(w)}},
        {false, SQL_C_WCHAR, 11, {1, ERR_01004, 10, WText(u"h\u00E9ll")}},
        {false, SQL_C_WCHAR, 1, {1, ERR_01004, 10, ""}},
        {false, SQL_C_BINARY, 2, {1, ERR_01004, 6, "h\xC3"}},
        {true, SQL_C_CHAR, 7, {0, 0, 6, Text(s)}},
        {true, SQL_C_CHAR, 3, {1, ERR_01004, 6, Text("h\xC3")}},
        {true, SQL_C_WCHAR, 12, {0, 0, 10, WText(w)}},
        {true, SQL_C_WCHAR, 5, {1, ERR_01004, 10, WText(u"h")}},
        {true, SQL_C_WCHAR, 1, {1, ERR_01004, 10, ""}},
        {true, SQL_C_BINARY, 10, {0, 0, 10, WideBytes(w)}},
        {true, SQL_C_CHAR, -1, {-1, ERR_S1090, 0, ""}},
        {false, SQL_C_WCHAR, -5, {-1, ERR_S1090, 0, ""}},
    };
    for (const auto& c : cases) {
        // A negative bufLen would turn into an enormous size_t, so the target is then empty. The
        // converter still receives the negative value and must refuse it.
        Target t(c.bufLen > 0 ? static_cast<size_t>(c.bufLen) : 0);
        uint32_t err = 0;
        SQLLEN len = -99;
        int rc = c.wideSource ? ConvertWCHAR(w.data(), 2 * w.size(), 0, c.cType, t.p(), c.bufLen, &len, &err, 0, 0)
                              : ConvertCHAR(s.data(), s.size(), 0, c.cType, t.p(), c.bufLen, &len, &err, 0, 0);
        std::string what = std::string(c.wideSource ? "wide" : "narrow") + " to " + CTypeName(c.cType) + " bufLen " +
                           std::to_string(c.bufLen);
        Check(what.c_str(), rc, err, len, t, c.e);
        // Both rows with a length of 1 have a wide target, whose terminator needs 2 bytes. A
        // narrow row of length 1 would need a narrower condition here, since its terminator fits.
        if (c.bufLen == 1) {
            EXPECT_TRUE(t.Untouched()) << what << ": a 1-byte wide buffer must stay untouched";
        }
    }
}

// The converters never erase a warning that an earlier column left in the
// slot, and report what they set.
TEST(TextConv, ErrorSlotKeepsEarlierWarning)
{
    // Since success leaves the slot as it was, err alone does not tell whether this conversion
    // warned; the return code does, and here it must be 0.
    uint32_t err = ERR_01004;
    int32_t v = 0;
    SQLLEN len = 0;
    EXPECT_EQ(ConvertCHAR("5", 1, 0, SQL_C_LONG, &v, 4, &len, &err, 0, 0), 0);
    EXPECT_EQ(err, ERR_01004);
    EXPECT_EQ(v, 5);
}

TEST(TextConv, NumbersIgnoreTheProcessLocale)
{
    // A locale with a decimal comma must not change how numbers read.
    double d = 0;
    uint32_t err = 0;
    char text[32] = {};
    SQLLEN len = 0;
    // Both return codes live outside the block so that they are checked after the comma locale
    // object is gone.
    int rc = 0;
    int rc2 = 0;
    {
        kv::DecimalCommaLocale comma;
        ASSERT_TRUE(comma.ok) << comma.why;
        // A reader that followed the locale would stop at the point and give 1. The null length
        // pointer must not stop the conversion.
        rc = ConvertCHAR("1.25", 4, 0, SQL_C_DOUBLE, &d, 8, nullptr, &err, 0, 0);
        // The opposite direction: formatting by the locale would write "1,25".
        rc2 = ConvertDOUBLE(1.25, SQL_C_CHAR, text, sizeof text, &len, &err, 0, 0);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(rc2, 0);
    EXPECT_STREQ(text, "1.25");
}

}  // namespace

namespace {

// The one text form of BIGINT parameters, and the length a text parameter
// stores: trailing NULs pad, an inner NUL refuses the value.
TEST(ParamText, BigIntTextAndLengthToStore)
{
    // The longest texts, INT64_MIN with its sign and UINT64_MAX, have 20 characters, and the
    // terminator comes on top.
    char buf[BigIntTextMax];
    const int64_t s[] = {-5, 0, INT64_MIN, INT64_MAX};
    for (int64_t v : s) {
        // The returned count leaves out the terminator, which is nevertheless written at buf[k].
        size_t k = BigIntToText(SQL_C_SBIGINT, &v, buf);
        EXPECT_EQ(std::string(buf, k), std::to_string(v));
        EXPECT_EQ(buf[k], '\0');
    }
    // The C type decides how the 8 bytes are read: taken as signed, this value would print as -1.
    const uint64_t u = UINT64_MAX;
    EXPECT_EQ(std::string(buf, BigIntToText(SQL_C_UBIGINT, &u, buf)), "18446744073709551615");

    // Texts with NULs are built with an explicit length, because a plain literal would end at the
    // first NUL.
    const struct {
        std::string text;
        size_t want;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {std::string("ab\0\0", 4), 2},
        {std::string("\0\0", 2), 0},
        {std::string("a\0b", 3), kEmbeddedNul},
        {std::string("\0b", 2), kEmbeddedNul},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextLengthToStore(c.text.data(), c.text.size()), c.want) << c.text.size();
        // WideLengthToStore counts UTF-16 units, not bytes as ConvertWCHAR does, so one expected
        // value serves both widths: "ab" with two padding NULs gives 2 in each.
        std::u16string w(c.text.begin(), c.text.end());
        EXPECT_EQ(WideLengthToStore(w.data(), w.size()), c.want) << c.text.size();
    }
}

}  // namespace

}  // namespace text_conv_test
