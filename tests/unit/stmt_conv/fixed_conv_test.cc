// Integer, floating and binary cells into every C type: ranges against the
// target type, fraction and text truncation codes, raw bytes, numerics.
#include <cmath>
#include <limits>

#include "conv_test.h"

namespace fixed_conv_test {

using namespace convtest;

namespace {

// Feeds integer, floating and binary cells to their converters and compares each outcome with a
// table row. Integer rows store the cell as raw bits that RunInt narrows to the source width;
// floating rows store a double that may be narrowed to float first. In all three tables a fresh
// Target receives the value, and Check gets the return code, diagnostic, length and target. Binary
// rows also verify how many source bytes were consumed, and values such as NaN that need another
// comparison have a test of their own.
enum Source { Byte, Short, Long };

// The same bits mean different values depending on isSigned: 0xFF in a Byte cell is -1 when signed
// and 255 when unsigned, so only the unsigned one fits SQL_C_UBIGINT. Scale and precision matter
// to the SQL_C_NUMERIC rows and are 0 elsewhere.
struct IntCase {
    Source src;
    uint32_t bits;  // the cell's bits
    bool isSigned;
    int cType;
    SQLLEN bufLen;  // for text and binary targets
    int scale, precision;
    Expect e;
};

// The casts keep just the low 8 or 16 bits, so the converter sees a cell of its own width and has
// to apply the sign itself. Long is handled by the default branch, which also gives every path a
// return value.
int RunInt(const IntCase& c, Target& t, SQLLEN* len, uint32_t* err)
{
    switch (c.src) {
    case Byte:
        return ConvertBYTE(static_cast<uint8_t>(c.bits), c.isSigned, c.cType, t.p(), c.bufLen, len, err, c.scale,
                           c.precision);
    case Short:
        return ConvertSHORT(static_cast<uint16_t>(c.bits), c.isSigned, c.cType, t.p(), c.bufLen, len, err, c.scale,
                            c.precision);
    default:
        return ConvertLONG(c.bits, c.isSigned, c.cType, t.p(), c.bufLen, len, err, c.scale, c.precision);
    }
}

// Three results recur: 0 for an exact value, 1 with 01004 when only a length is requested, and -1
// with a diagnostic and no data. Wide text counts bytes, so 12345 needs 12; 11 bytes are 5 whole
// units, leaving 4 for digits, and that is refused. For SQL_C_NUMERIC the scale multiplies the
// magnitude: -2147483648 at scale 2 becomes 214748364800 with sign 0. An explicit precision of 4
// refuses the five digits of 12345.
TEST(FixedConv, IntegerCells)
{
    const IntCase cases[] = {
        // Ranges are those of the target type, for signed and unsigned cells.
        {Byte, 200, false, SQL_C_STINYINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Byte, 200, false, SQL_C_UTINYINT, 0, 0, 0, {0, 0, 1, Raw<uint8_t>(200)}},
        {Byte, 0xFF, true, SQL_C_ULONG, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Byte, 0xFF, true, SQL_C_UTINYINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Byte, 0xFF, true, SQL_C_SHORT, 0, 0, 0, {0, 0, 2, Raw<int16_t>(-1)}},
        {Byte, 0xFF, true, SQL_C_SBIGINT, 0, 0, 0, {0, 0, 8, Raw<int64_t>(-1)}},
        {Byte, 0xFF, false, SQL_C_UBIGINT, 0, 0, 0, {0, 0, 8, Raw<uint64_t>(255)}},
        {Short, 0x8000, true, SQL_C_SSHORT, 0, 0, 0, {0, 0, 2, Raw<int16_t>(-32768)}},
        {Short, 40000, false, SQL_C_SHORT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Short, 40000, false, SQL_C_USHORT, 0, 0, 0, {0, 0, 2, Raw<uint16_t>(40000)}},
        {Short, 0xFFFB, true, SQL_C_USHORT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Short, 300, true, SQL_C_TINYINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Long, 3000000000u, false, SQL_C_LONG, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Long, 3000000000u, false, SQL_C_ULONG, 0, 0, 0, {0, 0, 4, Raw<uint32_t>(3000000000u)}},
        {Long, 3000000000u, false, SQL_C_SBIGINT, 0, 0, 0, {0, 0, 8, Raw<int64_t>(3000000000)}},
        {Long, 0xFFFFFFFFu, true, SQL_C_UBIGINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Long, 0xFFFFFFFFu, true, SQL_C_ULONG, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Long, 0x80000000u, true, SQL_C_SLONG, 0, 0, 0, {0, 0, 4, Raw<int32_t>(INT32_MIN)}},
        {Long, 1, true, SQL_C_BIT, 0, 0, 0, {0, 0, 1, Raw<uint8_t>(1)}},
        {Long, 2, true, SQL_C_BIT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {Long, 0x80000000u, true, SQL_C_DOUBLE, 0, 0, 0, {0, 0, 8, Raw(-2147483648.0)}},
        {Short, 1234, true, SQL_C_FLOAT, 0, 0, 0, {0, 0, 4, Raw(1234.0f)}},
        // Text: every digit is a whole digit, so a cut is 22003.
        {Long, 0x80000000u, true, SQL_C_CHAR, 12, 0, 0, {0, 0, 11, Text("-2147483648")}},
        {Long, 12345, true, SQL_C_CHAR, 6, 0, 0, {0, 0, 5, Text("12345")}},
        {Long, 12345, true, SQL_C_CHAR, 5, 0, 0, {-1, ERR_22003, 0, ""}},
        {Long, 12345, true, SQL_C_CHAR, 0, 0, 0, {1, ERR_01004, 5, ""}},
        {Long, 12345, true, SQL_C_WCHAR, 12, 0, 0, {0, 0, 10, WText(u"12345")}},
        {Long, 12345, true, SQL_C_WCHAR, 11, 0, 0, {-1, ERR_22003, 0, ""}},
        {Long, 12345, true, SQL_C_WCHAR, 1, 0, 0, {-1, ERR_22003, 0, ""}},  // no room for a digit
        {Byte, 0xFF, false, SQL_C_CHAR, 4, 0, 0, {0, 0, 3, Text("255")}},
        {Short, 0xFFFF, true, SQL_C_CHAR, 4, 0, 0, {0, 0, 2, Text("-1")}},
        // Raw bytes: the whole cell or 22003; buffer length 0 asks for the length.
        {Long, 0x01020304, true, SQL_C_BINARY, 4, 0, 0, {0, 0, 4, Raw<uint32_t>(0x01020304)}},
        {Long, 0x01020304, true, SQL_C_BINARY, 3, 0, 0, {-1, ERR_22003, 0, ""}},
        {Long, 0x01020304, true, SQL_C_BINARY, 0, 0, 0, {1, ERR_01004, 4, ""}},
        {Short, 0x0102, true, SQL_C_BINARY, 2, 0, 0, {0, 0, 2, Raw<uint16_t>(0x0102)}},
        // Numeric: exact, the scale applied; precision 0 fits the value.
        {Long, 0x80000000u, true, SQL_C_NUMERIC, 0, 2, 0, {0, 0, 19, Numeric(12, 2, 0, "214748364800")}},
        {Long, 2147483647, true, SQL_C_NUMERIC, 0, 0, 0, {0, 0, 19, Numeric(10, 0, 1, "2147483647")}},
        {Byte, 7, true, SQL_C_NUMERIC, 0, 0, 0, {0, 0, 19, Numeric(2, 0, 1, "7")}},
        {Long, 12345, true, SQL_C_NUMERIC, 0, 0, 4, {-1, ERR_22003, 0, ""}},
        {Long, 1, true, SQL_C_TYPE_DATE, 0, 0, 0, {-1, ERR_07006, 0, ""}},
        {Byte, 1, true, SQL_C_GUID, 0, 0, 0, {-1, ERR_07006, 0, ""}},
    };
    for (const auto& c : cases) {
        // CTypeSize gives 0 for types without a fixed size, and then bufLen sets the allocation. A
        // row for such a type must not use a negative bufLen, because the cast would turn it into
        // a huge size.
        size_t size = CTypeSize(c.cType) ? CTypeSize(c.cType) : static_cast<size_t>(c.bufLen);
        Target t(size);
        uint32_t err = 0;
        // No row expects -99, so a converter that succeeds without reporting a length can be told
        // apart from one that reports 0.
        SQLLEN len = -99;
        int rc = RunInt(c, t, &len, &err);
        std::string what = std::to_string(c.bits) + (c.isSigned ? " signed" : " unsigned") + " cell of source " +
                           std::to_string(c.src) + " to " + CTypeName(c.cType);
        Check(what.c_str(), rc, err, len, t, c.e);
    }
}

// The value is kept as double even for float cells. Narrowing matters: 0.1 as a float prints as
// 0.1, as a double as 0.10000000000000001.
struct FloatCase {
    double v;
    bool isFloat;  // the cell is a float (v converted to float first)
    int cType;
    SQLLEN bufLen;
    int scale, precision;
    Expect e;
};

// In text, only digits after the point may go. For 123.456, 6 bytes leave room for 123.4; 5 bytes
// would end on the point, so it is dropped and 123 remains; 3 bytes would lose a whole digit and
// give 22003. A wide -0.5 in 6 bytes keeps -0, while 5 bytes hold one character besides the
// terminator and are refused. Text with an exponent is never cut, since 1e+ would no longer be the
// value.
TEST(FixedConv, FloatingCells)
{
    // Every ordered comparison with NaN is false, so a range check that only asks whether the
    // value is too small or too large would let it through. The integer, bit and numeric rows must
    // all refuse it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The largest 64-bit integers have no exact double and would round up to these powers of two,
    // so the upper limits have to be exclusive. The negative limit is exact: -two63 fits
    // SQL_C_SBIGINT. The largest double below two64 is 18446744073709549568, used in the
    // SQL_C_UBIGINT row that succeeds.
    const double two63 = 9223372036854775808.0, two64 = 18446744073709551616.0;
    // Range is judged after the fraction is cut: -2147483648.9 still becomes INT32_MIN and -0.5
    // becomes 0 unsigned, but -2147483649.0 and -1.0 are refused. Numerics round halves away from
    // zero on the decimal digits. The double nearest 0.295 lies slightly below it, yet the result
    // is 30 because the short decimal form is what gets rounded. Rounding can also overflow the
    // precision: 99.995 at scale 2 becomes 100.00, five digits where 4 are allowed. An infinity
    // passes into SQL_C_FLOAT although the finite 1e300 does not.
    const FloatCase cases[] = {
        {0.1, false, SQL_C_CHAR, 32, 0, 0, {0, 0, 19, Text("0.10000000000000001")}},
        {0.1, true, SQL_C_CHAR, 32, 0, 0, {0, 0, 3, Text("0.1")}},
        {1e20, false, SQL_C_CHAR, 32, 0, 0, {0, 0, 5, Text("1e+20")}},
        {123.456, false, SQL_C_CHAR, 8, 0, 0, {0, 0, 7, Text("123.456")}},
        // Only fraction digits may be cut (01004); whole digits or an exponent that does not fit is 22003.
        {123.456, false, SQL_C_CHAR, 6, 0, 0, {1, ERR_01004, 7, Text("123.4")}},
        {123.456, false, SQL_C_CHAR, 5, 0, 0, {1, ERR_01004, 7, Text("123")}},
        {123.456, false, SQL_C_CHAR, 4, 0, 0, {1, ERR_01004, 7, Text("123")}},
        {123.456, false, SQL_C_CHAR, 3, 0, 0, {-1, ERR_22003, 0, ""}},
        {1e20, false, SQL_C_CHAR, 4, 0, 0, {-1, ERR_22003, 0, ""}},
        {-0.5, false, SQL_C_WCHAR, 6, 0, 0, {1, ERR_01004, 8, WText(u"-0")}},
        {-0.5, false, SQL_C_WCHAR, 5, 0, 0, {-1, ERR_22003, 0, ""}},
        // Into integers: cut toward zero with 01S07; limits are exclusive powers of two.
        {1.5, false, SQL_C_LONG, 0, 0, 0, {1, ERR_01S07, 4, Raw<int32_t>(1)}},
        {-1.5, false, SQL_C_LONG, 0, 0, 0, {1, ERR_01S07, 4, Raw<int32_t>(-1)}},
        {2147483647.0, false, SQL_C_LONG, 0, 0, 0, {0, 0, 4, Raw<int32_t>(INT32_MAX)}},
        {2147483648.0, false, SQL_C_LONG, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {2147483647.5, false, SQL_C_LONG, 0, 0, 0, {1, ERR_01S07, 4, Raw<int32_t>(INT32_MAX)}},
        {-2147483648.9, false, SQL_C_LONG, 0, 0, 0, {1, ERR_01S07, 4, Raw<int32_t>(INT32_MIN)}},
        {-2147483649.0, false, SQL_C_LONG, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {4294967295.0, false, SQL_C_ULONG, 0, 0, 0, {0, 0, 4, Raw<uint32_t>(UINT32_MAX)}},
        {4294967296.0, false, SQL_C_ULONG, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {two63, false, SQL_C_SBIGINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {-two63, false, SQL_C_SBIGINT, 0, 0, 0, {0, 0, 8, Raw<int64_t>(INT64_MIN)}},
        {two64, false, SQL_C_UBIGINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {18446744073709549568.0, false, SQL_C_UBIGINT, 0, 0, 0, {0, 0, 8, Raw<uint64_t>(18446744073709549568u)}},
        {-0.5, false, SQL_C_ULONG, 0, 0, 0, {1, ERR_01S07, 4, Raw<uint32_t>(0)}},
        {-1.0, false, SQL_C_UTINYINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {127.9, true, SQL_C_TINYINT, 0, 0, 0, {1, ERR_01S07, 1, Raw<int8_t>(127)}},
        {128.0, true, SQL_C_TINYINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {nan, false, SQL_C_LONG, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {nan, false, SQL_C_UBIGINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {nan, false, SQL_C_BIT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {HUGE_VAL, false, SQL_C_SBIGINT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {1.0, false, SQL_C_BIT, 0, 0, 0, {0, 0, 1, Raw<uint8_t>(1)}},
        {1.5, false, SQL_C_BIT, 0, 0, 0, {1, ERR_01S07, 1, Raw<uint8_t>(1)}},
        {2.0, false, SQL_C_BIT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        // Between the floating types.
        {1e300, false, SQL_C_FLOAT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {-1e39, false, SQL_C_FLOAT, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {0.1, false, SQL_C_FLOAT, 0, 0, 0, {0, 0, 4, Raw(0.1f)}},
        {HUGE_VAL, false, SQL_C_FLOAT, 0, 0, 0, {0, 0, 4, Raw(HUGE_VALF)}},
        {0.1, true, SQL_C_DOUBLE, 0, 0, 0, {0, 0, 8, Raw(static_cast<double>(0.1f))}},
        // Numeric: the shortest decimal form of the value, rounded at the scale.
        {0.29, false, SQL_C_NUMERIC, 0, 2, 0, {0, 0, 19, Numeric(15, 2, 1, "29")}},
        {0.294, false, SQL_C_NUMERIC, 0, 2, 0, {1, ERR_01S07, 19, Numeric(15, 2, 1, "29")}},
        {0.295, false, SQL_C_NUMERIC, 0, 2, 0, {1, ERR_01S07, 19, Numeric(15, 2, 1, "30")}},
        {-0.295, false, SQL_C_NUMERIC, 0, 2, 0, {1, ERR_01S07, 19, Numeric(15, 2, 0, "30")}},
        {0.1, true, SQL_C_NUMERIC, 0, 3, 5, {0, 0, 19, Numeric(5, 3, 1, "100")}},
        {4294967296.0, false, SQL_C_NUMERIC, 0, 0, 10, {0, 0, 19, Numeric(10, 0, 1, "4294967296")}},
        {1e16, false, SQL_C_NUMERIC, 0, 0, 20, {0, 0, 19, Numeric(20, 0, 1, "10000000000000000")}},
        {1e30, false, SQL_C_NUMERIC, 0, 0, 0, {0, 0, 19, Numeric(31, 0, 1, "1000000000000000000000000000000")}},
        {1e40, false, SQL_C_NUMERIC, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        {99.995, false, SQL_C_NUMERIC, 0, 2, 4, {-1, ERR_22003, 0, ""}},
        {nan, false, SQL_C_NUMERIC, 0, 0, 0, {-1, ERR_22003, 0, ""}},
        // Raw bytes.
        {2.5, false, SQL_C_BINARY, 8, 0, 0, {0, 0, 8, Raw(2.5)}},
        {2.5, false, SQL_C_BINARY, 7, 0, 0, {-1, ERR_22003, 0, ""}},
        {2.5, true, SQL_C_BINARY, 4, 0, 0, {0, 0, 4, Raw(2.5f)}},
        {2.5, false, SQL_C_TIME, 0, 0, 0, {-1, ERR_07006, 0, ""}},
    };
    for (const auto& c : cases) {
        size_t size = CTypeSize(c.cType) ? CTypeSize(c.cType) : static_cast<size_t>(c.bufLen);
        Target t(size);
        uint32_t err = 0;
        SQLLEN len = -99;
        // The cast happens here, before the call, so float rows convert the rounded value. That is
        // why 0.1 into SQL_C_DOUBLE expects 0.1f widened back and not 0.1.
        int rc = c.isFloat
                     ? ConvertFLOAT(static_cast<float>(c.v), c.cType, t.p(), c.bufLen, &len, &err, c.scale, c.precision)
                     : ConvertDOUBLE(c.v, c.cType, t.p(), c.bufLen, &len, &err, c.scale, c.precision);
        char what[96];
        // Seventeen significant digits tell any two different doubles apart, so near-limit rows
        // stay distinguishable in a failure message. The cast to long matches %ld whatever integer
        // type SQLLEN is.
        snprintf(what, sizeof what, "%s %.17g to %s bufLen %ld", c.isFloat ? "float" : "double", c.v,
                 CTypeName(c.cType), static_cast<long>(c.bufLen));
        Check(what, rc, err, len, t, c.e);
    }
}

// NaN differs even from itself and has many bit patterns, so isnan is used in place of a row with
// expected bytes.
TEST(FixedConv, NanAndInfinityStayThemselvesInFloatingTargets)
{
    double d = 0;
    uint32_t err = 0;
    // The length pointer is null: a caller that does not want the length may leave it out.
    EXPECT_EQ(ConvertDOUBLE(std::nan(""), SQL_C_DOUBLE, &d, 8, nullptr, &err, 0, 0), 0);
    EXPECT_TRUE(std::isnan(d));
    char text[8];
    SQLLEN len = 0;
    EXPECT_EQ(ConvertDOUBLE(-HUGE_VAL, SQL_C_CHAR, text, sizeof text, &len, &err, 0, 0), 0);
    EXPECT_STREQ(text, "-inf");
}

// Text targets get two hex digits per byte, so 2 bytes report length 4, or 8 in UTF-16. A known
// total replaces the source size: total 3 reports 6 with 01004 because a byte is still to come.
// With SQL_NO_TOTAL the length is passed on as unknown and a piece that fits is a plain success. A
// 4-byte text buffer holds 0AF, and the byte whose second digit was cut still counts as used.
TEST(FixedConv, BinaryCells)
{
    // The first byte has a zero high digit, which must be printed, and the second has its top bit
    // set, which must not be taken for a sign.
    const unsigned char bytes[] = {0x0A, 0xFF};
    struct Case {
        int cType;
        SQLLEN bufLen;
        SQLLEN total;
        size_t used;  // source bytes delivered
        Expect e;
    } cases[] = {
        {SQL_C_BINARY, 2, 0, 2, {0, 0, 2, "\x0A\xFF"}},
        {SQL_C_BINARY, 1, 0, 1, {1, ERR_01004, 2, "\x0A"}},
        {SQL_C_BINARY, 2, 10, 2, {1, ERR_01004, 10, "\x0A\xFF"}},  // more of the value follows
        {SQL_C_BINARY, 2, SQL_NO_TOTAL, 2, {0, 0, SQL_NO_TOTAL, "\x0A\xFF"}},
        {SQL_C_CHAR, 5, 0, 2, {0, 0, 4, Text("0AFF")}},
        {SQL_C_CHAR, 4, 0, 2, {1, ERR_01004, 4, Text("0AF")}},
        {SQL_C_CHAR, 1, 0, 0, {1, ERR_01004, 4, Text("")}},
        {SQL_C_CHAR, 0, 0, 0, {1, ERR_01004, 4, ""}},
        {SQL_C_CHAR, 5, SQL_NO_TOTAL, 2, {0, 0, SQL_NO_TOTAL, Text("0AFF")}},
        {SQL_C_CHAR, 5, 3, 2, {1, ERR_01004, 6, Text("0AFF")}},
        {SQL_C_WCHAR, 10, 0, 2, {0, 0, 8, WText(u"0AFF")}},
        {SQL_C_WCHAR, 9, 0, 2, {1, ERR_01004, 8, WText(u"0AF")}},
        {SQL_C_WCHAR, 2, 0, 0, {1, ERR_01004, 8, WText(u"")}},
        {SQL_C_WCHAR, 1, 0, 0, {1, ERR_01004, 8, ""}},
        {SQL_C_CHAR, -2, 0, 0, {-1, ERR_S1090, 0, ""}},
        {SQL_C_LONG, 4, 0, 0, {-1, ERR_07006, 0, ""}},
    };
    for (const auto& c : cases) {
        // The row with length -2 gets an empty target; it must be refused with S1090 before
        // anything is written.
        Target t(c.bufLen > 0 ? static_cast<size_t>(c.bufLen) : 0);
        uint32_t err = 0;
        SQLLEN len = -99;
        size_t used = 99;
        int rc = ConvertBINARY(bytes, 2, c.total, c.cType, t.p(), c.bufLen, &len, &err, &used);
        std::string what = std::string("binary to ") + CTypeName(c.cType) + " bufLen " + std::to_string(c.bufLen);
        Check(what.c_str(), rc, err, len, t, c.e);
        // A caller resumes from this count, so it must be 0 when only a terminator was written or
        // the conversion was refused.
        EXPECT_EQ(used, c.used) << what;
        // The C type is part of the condition because the other two rows with a 1-byte buffer do
        // write: one data byte for SQL_C_BINARY, a terminator for SQL_C_CHAR.
        if (c.bufLen == 1 && c.cType == SQL_C_WCHAR) {
            EXPECT_TRUE(t.Untouched()) << "a 2-byte terminator in a 1-byte buffer";
        }
    }
}

}  // namespace

}  // namespace fixed_conv_test
