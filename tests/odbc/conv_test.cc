// Every fetched value into every C type, through unixODBC: one table of cases
// per source column type, each read once with SQLGetData and once through
// SQLBindCol + SQLFetch, with the value, return code, SQLSTATE (ODBC 3 form)
// and length indicator expected, and guard bytes after every buffer. Then
// piecewise SQLGetData of long non-ASCII text and binary in odd-sized pieces.
// Under the Unicode driver text columns are UTF-16 cells, so SQL_C_CHAR on
// them goes through the wide conversion; under the ANSI driver through the
// narrow one. The expected results are the same except where a row says so.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

namespace conv_test {

namespace {

using kv::Session;

// Also the value Check puts in the indicator before the call. It is negative and differs from
// SQL_NULL_DATA and SQL_NO_TOTAL, so it cannot be confused with a real length or either of those
// indicators.
constexpr SQLLEN kAny = -12345;  // length indicator not checked
// Nonzero, so an untouched byte can be told from a terminator or from a buffer cleared for a NULL.
constexpr unsigned char kFill = 0xCD;

// Gives the object bytes of v in host byte order, which is how Check compares buffers. The type
// has to be spelled out where the width matters: B<int16_t>(300) is two bytes, while B(300) would
// be four and fail against a 2-byte buffer.
template <class T>
std::string B(T v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Builds the bytes of a SQL_NUMERIC_STRUCT. `mag` is the unscaled integer, so the value is mag /
// 10^scale: Num(10, 2, true, 12345) stands for 123.45. Precision takes part in the byte
// comparison, so the tables have to state the precision the driver reports as well as the value.
std::string Num(int prec, int scale, bool positive, unsigned __int128 mag)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = static_cast<SQLCHAR>(prec);
    n.scale = static_cast<SQLSCHAR>(scale);
    // In this struct 1 means positive and 0 negative, the reverse of a usual sign bit.
    n.sign = positive ? 1 : 0;
    // The magnitude is stored least significant byte first: 12345 is 0x3039, so val[0] is 0x39 and
    // val[1] is 0x30. All 16 bytes are written because all of them are compared.
    for (int k = 0; k < 16; ++k, mag >>= 8)
        n.val[k] = static_cast<SQLCHAR>(mag & 0xFF);
    return B(n);
}

// Parses decimal digits into 128 bits, since C++ has no integer literal that wide. It takes digits
// alone: no sign, no point and no overflow check. The 38-digit values used here fit, as 2^128 is
// about 3.4e38.
unsigned __int128 U128(const char* digits)
{
    unsigned __int128 v = 0;
    for (; *digits; ++digits)
        v = v * 10 + static_cast<unsigned>(*digits - '0');
    return v;
}

// The casts are required because brace initialization refuses to narrow an int. The result is the
// 6 bytes a date buffer of length 6 receives.
std::string Date(int y, int m, int d)
{
    SQL_DATE_STRUCT v{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
    return B(v);
}

std::string Time(int h, int m, int s)
{
    SQL_TIME_STRUCT v{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(s)};
    return B(v);
}

// `frac` counts nanoseconds, so .123 seconds is written 123000000. Six 2-byte fields and one
// 4-byte field make 16 bytes with no padding, which lets the struct be compared byte by byte.
std::string Ts(int y, int mo, int d, int h, int mi, int s, unsigned frac)
{
    SQL_TIMESTAMP_STRUCT v{static_cast<SQLSMALLINT>(y),
                           static_cast<SQLUSMALLINT>(mo),
                           static_cast<SQLUSMALLINT>(d),
                           static_cast<SQLUSMALLINT>(h),
                           static_cast<SQLUSMALLINT>(mi),
                           static_cast<SQLUSMALLINT>(s),
                           frac};
    return B(v);
}

// How a case calls.
enum Flags : unsigned {
    // Set on the rows with a buffer length of 0, which ask for the length and expect no bytes.
    kGetDataOnly = 1,  // not repeated through SQLBindCol
    // Used for a NULL value, which then has nowhere to be reported and is expected to fail with
    // 22002.
    kNoIndicator = 2,  // StrLen_or_Ind pointer null
    kNullTarget = 4,   // TargetValue pointer null
    // Check is not called for such a row under the other driver, but RunSource still inserts its
    // value, so row ids stay equal to table positions.
    kOnlyA = 8,        // ANSI driver only (narrow text cells)
    kOnlyW = 16,       // Unicode driver only (UTF-16 text cells)
    kRawImage = 32,    // `want` is the buffer's image as it stands (half of a surrogate pair)
};

// One row of a table. Rows are aggregate initialized by position, so a row that sets prec and
// scale has to write its flags first, hence the "0, 10, 2" endings. The position of a Case in its
// vector is also the id of its row in the database.
struct Case {
    // Pasted into the INSERT as it stands, so text, dates and times carry their own quotes while
    // numbers and NULL are bare.
    const char* value;  // SQL literal stored in the column
    SQLSMALLINT ctype;  // C type asked for
    // May be 0 or negative. Check passes it on unchanged but sizes the real allocation from
    // max(buf, 0).
    SQLLEN buf;         // BufferLength
    SQLRETURN rc;       // expected return code
    const char* state;  // expected first SQLSTATE, "" for none
    // The length of the whole value in bytes, without terminator, even when the buffer cuts it:
    // 'h\xc3\xa9llo' read into 3 bytes still reports 6. SQL_NULL_DATA also makes Image take `want`
    // as raw bytes.
    SQLLEN ind;         // expected length / indicator (kAny: not checked)
    // For SQL_C_CHAR and SQL_C_WCHAR the terminator is left out, because Image adds it when it
    // fits. For other types, SQL_C_DEFAULT included, any terminator has to be written in the
    // string.
    std::string want;   // bytes written: UTF-8 text for SQL_C_CHAR and SQL_C_WCHAR, raw bytes otherwise
    unsigned flags = 0;
    // A negative prec leaves the ARD alone. Check tests prec and not scale, so a scale without a
    // precision has no effect.
    int prec = -1, scale = -1;  // SQL_C_NUMERIC precision and scale set in the ARD
};

struct Source {
    const char* name;
    const char* colType;
    // Check derives a row's id by subtracting data() from the address of the Case, so cases have
    // to be passed by reference to elements of this vector.
    std::vector<Case> cases;
};

const SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, ERR = SQL_ERROR;

// The expected image of the buffer: `want` as the C type stores it, with the
// terminator of a text target when it fits.
std::string Image(const Case& c)
{
    // A failed SQLGetData has to leave the buffer untouched: with an empty image, Check expects
    // the fill byte everywhere. Bound columns never reach this comparison on an error.
    if (c.rc == SQL_ERROR)
        return "";
    // Tested before the text branches, so nothing is converted or terminated here. A NULL text
    // read into a 10-byte wide buffer expects ten zero bytes, and half a surrogate pair has no
    // UTF-8 form that Utf16 could convert.
    if (c.ind == SQL_NULL_DATA || (c.flags & kRawImage))
        return c.want;  // a NULL clears the buffer
    // The terminator fits when the text is strictly shorter than the buffer. "42" in 10 bytes
    // gives 3 bytes; an empty text in 1 byte gives the terminator alone, and in 0 bytes nothing.
    if (c.ctype == SQL_C_CHAR)
        return static_cast<SQLLEN>(c.want.size()) < c.buf ? c.want + '\0' : c.want;
    // Sizes are in bytes and the terminator takes two. Four bytes of text in a buffer of 6 become
    // 6; three characters in a buffer of 9 become 8, leaving the ninth byte untouched; a 1-byte
    // buffer stays empty.
    if (c.ctype == SQL_C_WCHAR) {
        std::u16string w = Session::Utf16(c.want);
        std::string bytes(reinterpret_cast<const char*>(w.data()), 2 * w.size());
        if (static_cast<SQLLEN>(bytes.size()) + 2 <= c.buf)
            bytes += std::string(2, '\0');
        return bytes;
    }
    return c.want;
}

// Label for SCOPED_TRACE. The rows share one Check function, so this text is what tells a reader
// which row and which read path failed.
std::string Describe(const Source& src, const Case& c, const char* how)
{
    return std::string(how) + " " + src.colType + " " + c.value + " as C type " + std::to_string(c.ctype) + " buffer " +
           std::to_string(c.buf);
}

// One case read once, by SQLGetData or through a bound column: return code,
// state, length, the bytes written and nothing past them.
// The tables name ODBC 2's 22003; the driver's ODBC 3 state table reports a
// value out of range as HY019.
std::string Expected(const char* state, long version)
{
    // Just this one state is translated. Other states pass through, so the ODBC 2 tables spell
    // theirs directly (22005, S1090) and keep 22003 as it is.
    return version >= static_cast<long>(SQL_OV_ODBC3) && std::string(state) == "22003" ? "HY019" : state;
}

// Runs one case on its own query: select the row, set up the ARD if a precision is given, bind and
// fetch or fetch and get, save the diagnostics, release the statement, then compare. `c` has to be
// an element of src.cases. A failed ASSERT leaves just this function, so RunSource goes on to the
// next case.
void Check(Session& s, const Source& src, const Case& c, bool bind, long version)
{
    std::string what = Describe(src, c, bind ? "SQLBindCol" : "SQLGetData");
    SCOPED_TRACE(what);
    // The 40 extra bytes catch writes past BufferLength. The max keeps a length of -1, used to
    // provoke HY090, from turning into a huge allocation.
    std::vector<unsigned char> buf(static_cast<size_t>(std::max<SQLLEN>(c.buf, 0)) + 40, kFill);
    SQLPOINTER target = (c.flags & kNullTarget) ? nullptr : buf.data();
    SQLLEN ind = kAny;
    SQLLEN* indp = (c.flags & kNoIndicator) ? nullptr : &ind;
    // A copy, because a case with a precision replaces it by SQL_ARD_TYPE below.
    SQLSMALLINT ctype = c.ctype;

    // The address difference is the index of the case, which RunSource stored as the id of its
    // row.
    ASSERT_EQ(s.Exec(std::string("SELECT v FROM c WHERE id = ") + std::to_string(&c - src.cases.data())), SQL_SUCCESS)
        << s.Diag().message;
    // Stays null unless the case changes the descriptor, which is how the cleanup below knows
    // whether record 1 has to be dropped.
    SQLHDESC ard = nullptr;
    if (c.prec >= 0) {
        SQLGetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
        // The type goes first: in ODBC, setting SQL_DESC_TYPE resets precision and scale to their
        // defaults, so values set earlier would be lost.
        ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_NUMERIC, 0), SQL_SUCCESS)
            << kv::FirstDiagOf(SQL_HANDLE_DESC, ard).message;
        ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_PRECISION, (SQLPOINTER)(intptr_t)c.prec, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_SCALE, (SQLPOINTER)(intptr_t)c.scale, 0), SQL_SUCCESS);
        // Tells SQLGetData to take type, precision and scale from ARD record 1. Passing
        // SQL_C_NUMERIC itself would use the default precision and scale 0.
        ctype = SQL_ARD_TYPE;
    }
    SQLRETURN rc;
    if (bind) {
        // SQLBindCol is avoided here because it would set the type again and with it reset the
        // precision and scale just stored.
        if (c.prec >= 0) {
            // Point the numeric record set up above at the buffer.
            SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)c.buf, 0);
            // Indicator and octet length share one variable, which is also what SQLBindCol sets up
            // from its single StrLen_or_Ind argument.
            SQLSetDescField(ard, 1, SQL_DESC_INDICATOR_PTR, indp, 0);
            SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, indp, 0);
            // The data pointer is set last. A non-null value in this field is what makes the
            // column bound, and changing fields such as the type afterwards would unbind it again.
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, target, 0), SQL_SUCCESS) << s.Diag().message;
        } else {
            ASSERT_EQ(SQLBindCol(s.stmt, 1, ctype, target, c.buf, indp), SQL_SUCCESS) << s.Diag().message;
        }
        // With a bound column the conversion happens during the fetch, so its return code is the
        // result under test.
        rc = SQLFetch(s.stmt);
    } else {
        // With SQLGetData the fetch converts nothing for this column and has to succeed even in
        // cases that expect an error.
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
        rc = SQLGetData(s.stmt, 1, ctype, target, c.buf, indp);
    }
    // The diagnostics are copied before SQLFreeStmt, because the next call on the statement handle
    // discards them.
    std::string state = rc == SQL_SUCCESS ? "" : s.Diag().state;
    std::string message = rc == SQL_SUCCESS ? "" : s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // The bound addresses point into the local `buf` and `ind`, which are gone once this function
    // returns, so the column has to be unbound before the statement is used again.
    SQLFreeStmt(s.stmt, SQL_UNBIND);
    // A count of 0 removes record 1, so the next case does not inherit its numeric type, precision
    // and scale. This matters on the SQLGetData path too, where the record was changed without
    // being bound.
    if (ard != nullptr)
        SQLSetDescField(ard, 0, SQL_DESC_COUNT, (SQLPOINTER)0, 0);

    EXPECT_EQ(rc, c.rc) << message;
    EXPECT_EQ(state, Expected(c.state, version)) << message;
    // A failed bound fetch leaves the indicator undefined, just as it does the buffer.
    if (c.ind != kAny && indp != nullptr && !(bind && c.rc == SQL_ERROR)) {
        EXPECT_EQ(ind, c.ind);
    }
    if (bind && c.rc == SQL_ERROR)
        return;  // what a failed row leaves in its buffers is not defined
    // The comparison length is capped at the allocation, so an expected image longer than the
    // buffer shows up as a mismatch instead of a read out of bounds.
    std::string image = Image(c);
    std::string got(reinterpret_cast<const char*>(buf.data()), std::min(image.size(), buf.size()));
    EXPECT_EQ(got, image);
    // This covers the unused part of the buffer as well as the guard bytes. For "42" in a buffer
    // of 10 the image is 3 bytes, and bytes 3 to 49 still have to hold the fill value.
    for (size_t k = image.size(); k < buf.size(); ++k)
        if (buf[k] != kFill) {
            ADD_FAILURE() << "byte " << k << " written past the value (buffer length " << c.buf << ")";
            // One report per case is enough; a long overrun would otherwise fail once per byte.
            break;
        }
}

// Creates table c with the source's column type, stores the literal of case k under id k, then
// sends the cases through Check. It opens its own Session on each call, and CREATE TABLE has to
// succeed, so that session must not already see a table c.
void RunSource(const Source& src, long version = SQL_OV_ODBC3)
{
    Session s(version);
    // An ASSERT in a helper returns from the helper alone. The calling test carries on with its
    // next RunSource.
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec(std::string("CREATE TABLE c (id INTEGER, v ") + src.colType + ")")))
        << s.Diag().message;
    // Rows meant for the other driver are inserted too, so that id and index stay the same.
    // ExecUtf8 is used because the literals contain non-ASCII text.
    for (size_t k = 0; k < src.cases.size(); ++k)
        ASSERT_TRUE(
            SQL_SUCCEEDED(s.ExecUtf8("INSERT INTO c VALUES (" + std::to_string(k) + ", " + src.cases[k].value + ")")))
            << src.cases[k].value << ": " << s.Diag().message;
    for (const Case& c : src.cases) {
        if ((c.flags & kOnlyA) && kv::Unicode())
            continue;
        if ((c.flags & kOnlyW) && !kv::Unicode())
            continue;
        Check(s, src, c, false, version);
        // The excluded rows cannot be repeated by binding: a null target passed to SQLBindCol
        // unbinds the column, and a negative length is refused by SQLBindCol itself, which Check
        // asserts to succeed.
        if (!(c.flags & (kGetDataOnly | kNullTarget | kNoIndicator)) && c.buf >= 0)
            Check(s, src, c, true, version);
    }
}

const int32_t I32MAX = 2147483647;
const int64_t I64MIN = INT64_MIN;

// 'h\xc3\xa9llo' is 5 characters, 6 bytes in UTF-8 and 10 in UTF-16, which gives the indicators 6
// and 10. A narrow buffer of 3 keeps two bytes for text, so the cut falls inside the second
// character; a wide buffer of 6 keeps two whole code units and a terminator.
TEST(Conv, CharText)
{
    // Text read as a number ignores surrounding blanks, and a currency sign and thousands comma
    // are accepted for SQL_C_DOUBLE and SQL_C_FLOAT but not SQL_C_LONG. Text that is no number is
    // 22018, a number outside the target's range 22003. A GUID one character short is 22026, while
    // one of full length with a wrong separator is 22018. In the 4-byte wide buffer one code unit
    // fits beside the terminator, so just the first surrogate, D83D, arrives as bytes 3D D8.
    RunSource({"text",
               "VARCHAR(60)",
               {
                   {"'42'", SQL_C_CHAR, 10, OK, "", 2, "42"},
                   {"'h\xc3\xa9llo'", SQL_C_CHAR, 10, OK, "", 6, "h\xc3\xa9llo"},
                   // A cut fills the buffer less its terminator, even inside a character.
                   {"'h\xc3\xa9llo'", SQL_C_CHAR, 3, INFO, "01004", 6, "h\xc3"},
                   {"'h\xc3\xa9llo'", SQL_C_WCHAR, 20, OK, "", 10, "h\xc3\xa9llo"},
                   {"'h\xc3\xa9llo'", SQL_C_WCHAR, 6, INFO, "01004", 10, "h\xc3\xa9"},
                   // A 1-byte wide buffer holds no terminator: nothing written.
                   {"'h\xc3\xa9llo'", SQL_C_WCHAR, 1, INFO, "01004", 10, ""},
                   {"'h\xc3\xa9llo'", SQL_C_CHAR, 0, INFO, "01004", 6, "", kGetDataOnly},
                   // Outside the BMP: 4 UTF-8 bytes, a surrogate pair.
                   {"'\xf0\x9f\x98\x80'", SQL_C_CHAR, 4, INFO, "01004", 4, "\xf0\x9f\x98"},
                   {"'\xf0\x9f\x98\x80'", SQL_C_CHAR, 5, OK, "", 4, "\xf0\x9f\x98\x80"},
                   {"'\xf0\x9f\x98\x80'", SQL_C_WCHAR, 4, INFO, "01004", 4, std::string("\x3d\xd8\0\0", 4), kRawImage},
                   {"'\xf0\x9f\x98\x80'", SQL_C_WCHAR, 6, OK, "", 4, "\xf0\x9f\x98\x80"},
                   {"'ab'", SQL_C_BINARY, 10, OK, "", 2, "ab", kOnlyA},
                   {"'ab'", SQL_C_BINARY, 10, OK, "", 4, std::string("a\0b\0", 4), kOnlyW},
                   {"'ab'", SQL_C_BINARY, -1, ERR, "HY090", kAny, ""},
                   {"' -42 '", SQL_C_SHORT, 2, OK, "", 2, B<int16_t>(-42)},
                   {"'40000'", SQL_C_SSHORT, 2, ERR, "22003", kAny, ""},
                   {"'65535'", SQL_C_USHORT, 2, OK, "", 2, B<uint16_t>(65535)},
                   {"'12x'", SQL_C_LONG, 4, ERR, "22018", kAny, ""},
                   {"''", SQL_C_SLONG, 4, ERR, "22018", kAny, ""},
                   {"'-0'", SQL_C_ULONG, 4, OK, "", 4, B<uint32_t>(0)},
                   {"'-1'", SQL_C_ULONG, 4, ERR, "22003", kAny, ""},
                   {"'4294967295'", SQL_C_ULONG, 4, OK, "", 4, B<uint32_t>(4294967295u)},
                   {"'-128'", SQL_C_TINYINT, 1, OK, "", 1, B<int8_t>(-128)},
                   {"'-129'", SQL_C_STINYINT, 1, ERR, "22003", kAny, ""},
                   {"'255'", SQL_C_UTINYINT, 1, OK, "", 1, B<uint8_t>(255)},
                   {"'256'", SQL_C_UTINYINT, 1, ERR, "22003", kAny, ""},
                   {"'1'", SQL_C_BIT, 1, OK, "", 1, B<uint8_t>(1)},
                   {"'2'", SQL_C_BIT, 1, ERR, "22003", kAny, ""},
                   {"'-9223372036854775808'", SQL_C_SBIGINT, 8, OK, "", 8, B<int64_t>(I64MIN)},
                   {"'9223372036854775808'", SQL_C_SBIGINT, 8, ERR, "22003", kAny, ""},
                   {"'18446744073709551615'", SQL_C_UBIGINT, 8, OK, "", 8, B<uint64_t>(UINT64_MAX)},
                   {"'-1'", SQL_C_UBIGINT, 8, ERR, "22003", kAny, ""},
                   {"'$1,234.5'", SQL_C_DOUBLE, 8, OK, "", 8, B<double>(1234.5)},
                   {"'$1,234.5'", SQL_C_FLOAT, 4, OK, "", 4, B<float>(1234.5f)},
                   {"'1e39'", SQL_C_FLOAT, 4, ERR, "22003", kAny, ""},
                   {"'$1,234.5'", SQL_C_LONG, 4, ERR, "22018", kAny, ""},
                   // SQL_C_NUMERIC without precision and scale in the ARD: scale 0,
                   // the precision the digits need (up to a full 128-bit magnitude).
                   {"'12345678901234567890123456789012345678'", SQL_C_NUMERIC, 19, OK, "", 19,
                    Num(38, 0, true, U128("12345678901234567890123456789012345678"))},
                   {"'-123.456'", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(3, 0, false, 123)},
                   {"'6F9619FF-8B86-D011-B42D-00C04FC964FF'", SQL_C_GUID, 16, OK, "", 16,
                    B(SQLGUID{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}})},
                   {"'6F9619FF-8B86-D011-B42D-00C04FC964F'", SQL_C_GUID, 16, ERR, "22026", kAny, ""},
                   {"'6F9619FF:8B86-D011-B42D-00C04FC964FF'", SQL_C_GUID, 16, ERR, "22018", kAny, ""},
                   // SQL_C_DEFAULT: the narrow driver's text is SQL_C_CHAR, the Unicode driver's SQL_C_WCHAR.
                   {"'h\xc3\xa9'", SQL_C_DEFAULT, 10, OK, "", 3, std::string("h\xc3\xa9\0", 4), kOnlyA},
                   {"'h\xc3\xa9'", SQL_C_DEFAULT, 10, OK, "", 4, std::string("h\0\xe9\0\0\0", 6), kOnlyW},
                   {"'2024-02-29'", SQL_C_TYPE_DATE, 6, ERR, "HYC00", kAny, ""},
                   {"'13:45:07'", SQL_C_TYPE_TIMESTAMP, 16, ERR, "HYC00", kAny, ""},
                   {"'x'", SQL_C_CHAR, 10, ERR, "HY009", kAny, "", kNullTarget},
               }});
}

// The indicators of 2 prove the missing padding: 'ab' filled up to CHAR(8) would report 8. The
// numeric conversions follow the same rules as VARCHAR text, blanks included.
TEST(Conv, FixedChar)
{
    // The database keeps a CHAR value as given (no padding).
    RunSource({"CHAR",
               "CHAR(8)",
               {
                   {"'ab'", SQL_C_CHAR, 10, OK, "", 2, "ab"},
                   {"'\xc3\xa9'", SQL_C_WCHAR, 20, OK, "", 2, "\xc3\xa9"},
                   {"' 42 '", SQL_C_SLONG, 4, OK, "", 4, B<int32_t>(42)},
                   {"'-1.5'", SQL_C_DOUBLE, 8, OK, "", 8, B<double>(-1.5)},
                   {"'1.5'", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(1, 0, true, 1)},
                   {"'1'", SQL_C_BIT, 1, OK, "", 1, B<uint8_t>(1)},
               }});
}

// Ten digits and a terminator need 11 bytes, so 11 succeeds and 3 is an error. A length of 0 is
// treated apart from other short buffers: it returns 01004 with the full length instead of 22003.
TEST(Conv, Integer)
{
    // 22003 marks a value that does not fit a possible target; 07006 marks a target type that an
    // integer cannot be converted to at all. As SQL_C_NUMERIC the expected precision is 9 for -5
    // but 10 for 2147483647, which has ten digits. The float row expects 2147483648, since a float
    // cannot hold 2147483647 exactly.
    RunSource({"INTEGER",
               "INTEGER",
               {
                   {"2147483647", SQL_C_CHAR, 12, OK, "", 10, "2147483647"},
                   {"2147483647", SQL_C_CHAR, 11, OK, "", 10, "2147483647"},
                   // Whole digits that do not fit are an error, not a cut.
                   {"2147483647", SQL_C_CHAR, 3, ERR, "22003", kAny, ""},
                   // A buffer length of 0 asks for the length.
                   {"2147483647", SQL_C_CHAR, 0, INFO, "01004", 10, "", kGetDataOnly},
                   {"-5", SQL_C_WCHAR, 6, OK, "", 4, "-5"},
                   {"-5", SQL_C_WCHAR, 1, ERR, "22003", kAny, ""},
                   {"2147483647", SQL_C_LONG, 4, OK, "", 4, B<int32_t>(I32MAX)},
                   {"2147483647", SQL_C_ULONG, 4, OK, "", 4, B<uint32_t>(I32MAX)},
                   {"2147483647", SQL_C_SHORT, 2, ERR, "22003", kAny, ""},
                   {"2147483647", SQL_C_SBIGINT, 8, OK, "", 8, B<int64_t>(I32MAX)},
                   {"2147483647", SQL_C_DOUBLE, 8, OK, "", 8, B<double>(I32MAX)},
                   {"2147483647", SQL_C_FLOAT, 4, OK, "", 4, B<float>(2147483648.0f)},
                   {"2147483647", SQL_C_BINARY, 4, OK, "", 4, B<int32_t>(I32MAX)},
                   {"2147483647", SQL_C_BINARY, 2, ERR, "22003", kAny, ""},
                   {"2147483647", SQL_C_DEFAULT, 4, OK, "", 4, B<int32_t>(I32MAX)},
                   {"-5", SQL_C_ULONG, 4, ERR, "22003", kAny, ""},
                   {"-5", SQL_C_USHORT, 2, ERR, "22003", kAny, ""},
                   {"-5", SQL_C_UTINYINT, 1, ERR, "22003", kAny, ""},
                   {"-5", SQL_C_UBIGINT, 8, ERR, "22003", kAny, ""},
                   {"-5", SQL_C_TINYINT, 1, OK, "", 1, B<int8_t>(-5)},
                   {"-5", SQL_C_NUMERIC, 19, OK, "", 19, Num(9, 0, false, 5)},
                   {"2147483647", SQL_C_NUMERIC, 19, OK, "", 19, Num(10, 0, true, I32MAX)},
                   {"-5", SQL_C_BIT, 1, ERR, "22003", kAny, ""},
                   {"1", SQL_C_BIT, 1, OK, "", 1, B<uint8_t>(1)},
                   {"-5", SQL_C_TYPE_DATE, 6, ERR, "07006", kAny, ""},
                   {"-5", SQL_C_GUID, 16, ERR, "07006", kAny, ""},
               }});
}

TEST(Conv, SmallIntAndTinyInt)
{
    // "-32768" is six characters and needs 7 bytes, so a buffer of 6 fails although the digits
    // alone would fit. As SQL_C_NUMERIC, 300 is expected with precision 4 and -32768 with 5,
    // because all five digits have to be covered.
    RunSource({"SMALLINT",
               "SMALLINT",
               {
                   {"-32768", SQL_C_SHORT, 2, OK, "", 2, B<int16_t>(-32768)},
                   {"-32768", SQL_C_CHAR, 7, OK, "", 6, "-32768"},
                   {"-32768", SQL_C_CHAR, 6, ERR, "22003", kAny, ""},
                   {"-32768", SQL_C_USHORT, 2, ERR, "22003", kAny, ""},
                   {"-32768", SQL_C_ULONG, 4, ERR, "22003", kAny, ""},
                   {"-32768", SQL_C_STINYINT, 1, ERR, "22003", kAny, ""},
                   {"-32768", SQL_C_LONG, 4, OK, "", 4, B<int32_t>(-32768)},
                   {"300", SQL_C_UTINYINT, 1, ERR, "22003", kAny, ""},
                   {"300", SQL_C_BINARY, 2, OK, "", 2, B<int16_t>(300)},
                   {"300", SQL_C_DOUBLE, 8, OK, "", 8, B<double>(300)},
                   {"300", SQL_C_DEFAULT, 2, OK, "", 2, B<int16_t>(300)},
                   {"300", SQL_C_NUMERIC, 19, OK, "", 19, Num(4, 0, true, 300)},
                   {"-32768", SQL_C_NUMERIC, 19, OK, "", 19, Num(5, 0, false, 32768)},
                   {"300", SQL_C_TYPE_TIME, 6, ERR, "07006", kAny, ""},
               }});
    // TINYINT is signed here: -1 reads back as -1 in the signed types and is out of range for the
    // unsigned ones, whatever their width.
    RunSource({"TINYINT",
               "TINYINT",
               {
                   {"-1", SQL_C_TINYINT, 1, OK, "", 1, B<int8_t>(-1)},
                   {"-1", SQL_C_UTINYINT, 1, ERR, "22003", kAny, ""},
                   {"-1", SQL_C_ULONG, 4, ERR, "22003", kAny, ""},
                   {"-1", SQL_C_SBIGINT, 8, OK, "", 8, B<int64_t>(-1)},
                   {"127", SQL_C_STINYINT, 1, OK, "", 1, B<int8_t>(127)},
                   {"127", SQL_C_CHAR, 4, OK, "", 3, "127"},
                   {"127", SQL_C_WCHAR, 8, OK, "", 6, "127"},
                   {"127", SQL_C_BINARY, 1, OK, "", 1, B<int8_t>(127)},
                   {"127", SQL_C_FLOAT, 4, OK, "", 4, B<float>(127)},
                   {"127", SQL_C_NUMERIC, 19, OK, "", 19, Num(3, 0, true, 127)},
                   {"127", SQL_C_DEFAULT, 1, OK, "", 1, B<int8_t>(127)},
                   {"127", SQL_C_TYPE_TIMESTAMP, 16, ERR, "07006", kAny, ""},
               }});
}

// The minimum is 20 characters, so it needs 21 narrow or 42 wide bytes. Its magnitude,
// 9223372036854775808, is one more than the largest int64_t, hence U128. As a power of two it is
// also exact in a double. 4294967295 and 4294967296 sit on either side of the SQL_C_ULONG limit.
TEST(Conv, BigInt)
{
    RunSource(
        {"BIGINT",
         "BIGINT",
         {
             {"-9223372036854775808", SQL_C_SBIGINT, 8, OK, "", 8, B<int64_t>(I64MIN)},
             {"-9223372036854775808", SQL_C_CHAR, 21, OK, "", 20, "-9223372036854775808"},
             {"-9223372036854775808", SQL_C_CHAR, 20, ERR, "22003", kAny, ""},
             {"-9223372036854775808", SQL_C_WCHAR, 42, OK, "", 40, "-9223372036854775808"},
             // SQL_C_BINARY on BIGINT is the 8-byte integer and needs 8 bytes.
             {"-9223372036854775808", SQL_C_BINARY, 8, OK, "", 8, B<int64_t>(I64MIN)},
             {"-9223372036854775808", SQL_C_BINARY, 4, ERR, "22003", kAny, ""},
             {"-9223372036854775808", SQL_C_UBIGINT, 8, ERR, "22003", kAny, ""},
             {"-9223372036854775808", SQL_C_LONG, 4, ERR, "22003", kAny, ""},
             {"-9223372036854775808", SQL_C_DOUBLE, 8, OK, "", 8, B<double>(-9223372036854775808.0)},
             {"-9223372036854775808", SQL_C_NUMERIC, 19, OK, "", 19, Num(19, 0, false, U128("9223372036854775808"))},
             {"9223372036854775807", SQL_C_UBIGINT, 8, OK, "", 8, B<uint64_t>(INT64_MAX)},
             {"9223372036854775807", SQL_C_DEFAULT, 8, OK, "", 8, B<int64_t>(INT64_MAX)},
             {"4294967295", SQL_C_ULONG, 4, OK, "", 4, B<uint32_t>(4294967295u)},
             {"4294967296", SQL_C_ULONG, 4, ERR, "22003", kAny, ""},
             {"1", SQL_C_BIT, 1, OK, "", 1, B<uint8_t>(1)},
             {"1", SQL_C_TYPE_DATE, 6, ERR, "07006", kAny, ""},
         }});
}

TEST(Conv, NumericAndDecimal)
{
    // The text has 16 characters. A buffer of 16 takes 15 of them and ends in ".2". A buffer of 15
    // has room for 14, which would end in a bare point, so the point is dropped and 13 digits
    // remain. A buffer of 13 would lose a whole digit and is an error. Integer targets truncate
    // toward zero, -12.50 giving -12 with 01S07.
    RunSource({"DECIMAL",
               "DECIMAL(20,2)",
               {
                   {"1234567890123.25", SQL_C_CHAR, 30, OK, "", 16, "1234567890123.25"},
                   // Dropped fraction digits are a cut; dropped whole digits an error.
                   {"1234567890123.25", SQL_C_CHAR, 16, INFO, "01004", 16, "1234567890123.2"},
                   {"1234567890123.25", SQL_C_CHAR, 15, INFO, "01004", 16, "1234567890123"},
                   {"1234567890123.25", SQL_C_CHAR, 13, ERR, "22003", kAny, ""},
                   {"1234567890123.25", SQL_C_WCHAR, 1, ERR, "22003", kAny, ""},
                   {"1234567890123.25", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(13, 0, true, 1234567890123)},
                   {"1234567890123.25", SQL_C_WCHAR, 34, OK, "", 32, "1234567890123.25"},
                   {"1234567890123.25", SQL_C_WCHAR, 30, INFO, "01004", 32, "1234567890123"},
                   {"1234567890123.25", SQL_C_SBIGINT, 8, INFO, "01S07", 8, B<int64_t>(1234567890123)},
                   {"1234567890123.25", SQL_C_DOUBLE, 8, OK, "", 8, B<double>(1234567890123.25)},
                   {"12.00", SQL_C_LONG, 4, OK, "", 4, B<int32_t>(12)},
                   {"-12.50", SQL_C_SHORT, 2, INFO, "01S07", 2, B<int16_t>(-12)},
                   {"-12.50", SQL_C_ULONG, 4, ERR, "22003", kAny, ""},
                   {"-12.50", SQL_C_DEFAULT, 10, OK, "", 6, std::string("-12.50\0", 7)},
                   {"-12.50", SQL_C_TYPE_DATE, 6, ERR, "07006", kAny, ""},
               }});
    // The text keeps the declared scale, trailing zero included: -1.250 is 6 characters and needs
    // 7 bytes.
    RunSource({"NUMERIC",
               "NUMERIC(10,3)",
               {
                   {"-1.250", SQL_C_FLOAT, 4, OK, "", 4, B<float>(-1.25f)},
                   {"-1.250", SQL_C_CHAR, 7, OK, "", 6, "-1.250"},
                   {"-1.250", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(1, 0, false, 1)},
               }});
}

// An ODBC 2 application reads the ODBC 2 states, and SQL_C_DEFAULT on text
// is SQL_C_CHAR with either driver.
TEST(Conv, Odbc2States)
{
    // The states are spelled in their ODBC 2 form: 22005 where the ODBC 3 table has 22018, S1C00
    // for HYC00, S1090 for HY090 and S1009 for HY009. The SQL_C_DEFAULT row carries no driver flag
    // because both drivers have to give the same bytes.
    RunSource({"text",
               "VARCHAR(20)",
               {
                   {"'12x'", SQL_C_SLONG, 4, ERR, "22005", kAny, ""},
                   {"'40000'", SQL_C_SSHORT, 2, ERR, "22003", kAny, ""},
                   {"'2024-02-29'", SQL_C_DATE, 6, ERR, "S1C00", kAny, ""},
                   {"'ab'", SQL_C_CHAR, -1, ERR, "S1090", kAny, ""},
                   {"'ab'", SQL_C_CHAR, 10, ERR, "S1009", kAny, "", kNullTarget},
                   {"'h\xc3\xa9'", SQL_C_DEFAULT, 10, OK, "", 3, std::string("h\xc3\xa9\0", 4)},
               }},
              SQL_OV_ODBC2);
    RunSource({"INTEGER", "INTEGER", {{"7", SQL_C_DATE, 6, ERR, "07006", kAny, ""}}}, SQL_OV_ODBC2);
}

// SQL_C_NUMERIC with the precision and scale an application sets in the ARD
// (read by SQLGetData with SQL_ARD_TYPE and by a bound column).
TEST(Conv, NumericWithArdPrecisionAndScale)
{
    // The last three numbers of a row are flags, precision and scale. Text is truncated to the
    // scale: 123.456 at scale 2 is 12345, not 12346, with 01S07. A larger scale appends zeros
    // without a warning, as -0.5 becoming 50 shows. The last value has 18 whole digits, one more
    // than precision 17 can hold, hence 22003.
    RunSource({"text",
               "VARCHAR(40)",
               {
                   {"'123.456'", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(10, 2, true, 12345), 0, 10, 2},
                   {"'-0.5'", SQL_C_NUMERIC, 19, OK, "", 19, Num(10, 2, false, 50), 0, 10, 2},
                   {"'123456789012345678.90'", SQL_C_NUMERIC, 19, OK, "", 19,
                    Num(20, 2, true, U128("12345678901234567890")), 0, 20, 2},
                   {"'123456789012345678.90'", SQL_C_NUMERIC, 19, OK, "", 19,
                    Num(38, 4, true, U128("1234567890123456789000")), 0, 38, 4},
                   {"'123456789012345678.90'", SQL_C_NUMERIC, 19, ERR, "22003", kAny, "", 0, 17, 0},
               }});
    // An integer is scaled up to the ARD scale: -5 at scale 2 is stored as magnitude 500, and 127
    // at scale 1 as 1270.
    RunSource({"INTEGER", "INTEGER", {{"-5", SQL_C_NUMERIC, 19, OK, "", 19, Num(10, 2, false, 500), 0, 10, 2}}});
    RunSource({"TINYINT", "TINYINT", {{"127", SQL_C_NUMERIC, 19, OK, "", 19, Num(4, 1, true, 1270), 0, 4, 1}}});
    // At the column's own scale of 3 nothing is lost. At scale 1 the value -1.250 becomes 12,
    // because exact types are truncated here; rounding half away from zero would give 13.
    RunSource({"NUMERIC",
               "NUMERIC(10,3)",
               {
                   {"-1.250", SQL_C_NUMERIC, 19, OK, "", 19, Num(10, 3, false, 1250), 0, 10, 3},
                   {"-1.250", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(10, 1, false, 12), 0, 10, 1},
               }});
    // The nearest double to 0.29 lies slightly below it, and multiplying by 100 and truncating
    // would give 28. Going through the decimal form gives 29. Unlike the exact types, 1.236 rounds
    // up to 124.
    RunSource({"DOUBLE",
               "DOUBLE PRECISION",
               {
                   // Rounded to nearest from the double's shortest decimal form.
                   {"0.29", SQL_C_NUMERIC, 19, OK, "", 19, Num(10, 2, true, 29), 0, 10, 2},
                   {"1.234", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(10, 2, true, 123), 0, 10, 2},
                   {"1.236", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(10, 2, true, 124), 0, 10, 2},
               }});
}

// A DECIMAL beyond the 17 digits a double holds comes back exact, as text and
// as SQL_C_NUMERIC, up to 38 digits; values a double cannot tell apart stay
// apart in comparisons and order; parameters (text and SQL_C_NUMERIC) are
// stored exactly and rounded to the column's scale in decimal.
TEST(Conv, DecimalBeyondDoublePrecision)
{
    // 34 whole digits and 4 of fraction, the full width of DECIMAL(38,4). With the point it is 39
    // characters, which is the indicator expected below.
    const char* d38 = "1234567890123456789012345678901234.5678";
    // These values have 20 significant digits. A conversion that passed through a double at any
    // stage would change the last ones, so the exact text and magnitudes would not match.
    RunSource({"DECIMAL",
               "DECIMAL(20,2)",
               {
                   {"123456789012345678.90", SQL_C_CHAR, 30, OK, "", 21, "123456789012345678.90"},
                   {"123456789012345678.90", SQL_C_NUMERIC, 19, INFO, "01S07", 19,
                    Num(18, 0, true, U128("123456789012345678"))},
                   {"123456789012345678.90", SQL_C_SBIGINT, 8, INFO, "01S07", 8, B<int64_t>(123456789012345678)},
                   {"-99999999999999999.99", SQL_C_CHAR, 30, OK, "", 21, "-99999999999999999.99"},
                   {"-99999999999999999.99", SQL_C_WCHAR, 44, OK, "", 42, "-99999999999999999.99"},
                   {"-99999999999999999.99", SQL_C_NUMERIC, 19, OK, "", 19,
                    Num(20, 2, false, U128("9999999999999999999")), 0, 20, 2},
               }});
    // A buffer of 37 leaves 36 characters: 34 whole digits, the point and one digit of the
    // fraction.
    RunSource({"DECIMAL",
               "DECIMAL(38,4)",
               {
                   {d38, SQL_C_CHAR, 50, OK, "", 39, d38},
                   {d38, SQL_C_WCHAR, 80, OK, "", 78, d38},
                   {d38, SQL_C_CHAR, 37, INFO, "01004", 39, "1234567890123456789012345678901234.5"},
                   {d38, SQL_C_NUMERIC, 19, OK, "", 19,
                    Num(38, 4, true, U128("12345678901234567890123456789012345678")), 0, 38, 4},
                   {"-0.0001", SQL_C_CHAR, 10, OK, "", 7, "-0.0001"},
               }});

    // The second half checks storing and comparing instead of fetching, on a table of its own.
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE d (k INTEGER, v DECIMAL(38,4))"})) << s.Diag().message;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO d VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER k = 1;
    // tl stays SQL_NTS, so the text can be replaced by one of another length without touching the
    // binding. nl serves as both the buffer length and the indicator of the numeric parameter.
    SQLLEN kl = 0, nl = sizeof(SQL_NUMERIC_STRUCT), tl = SQL_NTS;
    SQL_NUMERIC_STRUCT num{};
    num.precision = 38;
    num.scale = 4;
    num.sign = 1;  // positive
    // 38 nines at scale 4 is the largest value DECIMAL(38,4) can hold.
    unsigned __int128 mag = U128("99999999999999999999999999999999999999");
    for (int i = 0; i < 16; ++i, mag >>= 8)
        num.val[i] = static_cast<SQLCHAR>(mag & 0xFF);
    // Parameters are bound by address and read at execution, so k, num, text and their lengths
    // must stay alive, and changing them is all the next SQLExecute needs.
    SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, &kl);
    SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 38, 4, &num, nl, &nl);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    char text[64] = "12345678901234567.015";  // rounds half away from zero to .0150
    k = 2;
    // Just parameter 2 is bound anew, now as text; parameter 1 still points at k.
    SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 4, text, sizeof text, &tl);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    // Overwrites the buffer already bound. This value differs from the previous one by 0.005,
    // while doubles of this size are 2 apart, so the two rows would be equal if compared as
    // doubles.
    strcpy(text, "12345678901234567.01");
    k = 3;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    // k is still 3, but the row is refused, so the table keeps three rows and the queries below
    // show nothing of it.
    strcpy(text, "123456789012345678901234567890123456.5");  // 36 whole digits: beyond DECIMAL(38,4)
    ASSERT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Expected("22003", SQL_OV_ODBC3));
    // The queries below have no parameter or a different one, so the old bindings are dropped
    // first.
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);

    // Runs a query and joins column 1 of its rows as text, each value followed by a space, with
    // "NULL" for a null. The loop stops at any result other than SQL_SUCCESS, so a failing fetch
    // shows up as a string that is too short.
    auto rows = [&](const std::string& sql, const char* param = nullptr) {
        std::string out;
        SQLLEN pl = SQL_NTS;
        // `pl` and `param` are read during Exec, so both outlive the call. The binding is removed
        // at the end because `pl` is local to this lambda.
        if (param != nullptr)
            SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 4, (SQLPOINTER)param, 0, &pl);
        EXPECT_EQ(s.Exec(sql), SQL_SUCCESS) << sql << ": " << s.Diag().message;
        while (SQLFetch(s.stmt) == SQL_SUCCESS) {
            char buf[64] = {0};
            SQLLEN ind = 0;
            SQLGetData(s.stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
            out += std::string(ind == SQL_NULL_DATA ? "NULL" : buf) + " ";
        }
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
        return out;
    };
    // The scale of 4 is filled up in the text, so .015 comes back as .0150.
    EXPECT_EQ(rows("SELECT v FROM d ORDER BY v DESC"),
              "9999999999999999999999999999999999.9999 12345678901234567.0150 12345678901234567.0100 ");
    // Matches row 3 alone. Compared as doubles, row 2 would match as well.
    EXPECT_EQ(rows("SELECT k FROM d WHERE v = 12345678901234567.01"), "3 ");
    // The same boundary as a text parameter: row 3 equals it and is excluded, row 2 is larger by
    // 0.005.
    EXPECT_EQ(rows("SELECT k FROM d WHERE v > ? ORDER BY k", "12345678901234567.01"), "1 2 ");
    // The lower bound of .011 lies between the two close values, so .0100 has to fall outside and
    // .0150 inside.
    EXPECT_EQ(rows("SELECT k FROM d WHERE v BETWEEN 12345678901234567.011 AND 12345678901234567.02"), "2 ");
    EXPECT_EQ(rows("SELECT k FROM d WHERE v IN (12345678901234567.015, 1) ORDER BY k"), "2 ");
    // Two of the three values share the same nearest double, so counting them as doubles would
    // give 2.
    EXPECT_EQ(rows("SELECT COUNT(DISTINCT v) FROM d"), "3 ");
    EXPECT_EQ(rows("SELECT MIN(v) FROM d"), "12345678901234567.0100 ");

    // Described as declared.
    ASSERT_EQ(s.Exec("SELECT v FROM d"), SQL_SUCCESS);
    // digits starts at -1, so a scale the driver never wrote cannot pass for a real one.
    SQLSMALLINT type = 0, digits = -1, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(s.stmt, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 38u);
    EXPECT_EQ(digits, 4);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// A NUMERIC expression whose value outgrows the precision it is described
// with is refused with 22003 by both drivers, never cut; a SUM and a UNION
// are described wide enough for their values.
TEST(Conv, NumericTextLongerThanItsCell)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE n (v NUMERIC(5,2))", "INSERT INTO n VALUES (999.5)",
                           "INSERT INTO n VALUES (999.25)", "INSERT INTO n VALUES (999.25)"}))
        << s.Diag().message;
    char text[64] = {0};
    SQLLEN ind = 0;
    // 999.50 + 999.25 + 999.25 is 2998.00, six digits, one more than the column's NUMERIC(5,2) can
    // hold.
    ASSERT_EQ(s.Exec("SELECT SUM(v) FROM n"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    EXPECT_STREQ(text, "2998.00");
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // A union is described wide enough for every branch's values.
    ASSERT_EQ(s.Exec("SELECT v FROM n UNION ALL SELECT 123456789.5 FROM n ORDER BY 1"), SQL_SUCCESS)
        << s.Diag().message;
    SQLRETURN rc;
    std::vector<std::string> got;
    // rc is kept after the loop so that the check below can tell the end of the data from a failed
    // fetch.
    while ((rc = SQLFetch(s.stmt)) == SQL_SUCCESS) {
        ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS) << s.Diag().message;
        got.emplace_back(text);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << s.Diag().message;
    // The literal appears three times because its branch selects once per row of n, and it takes
    // on scale 2 from the other branch.
    EXPECT_EQ(got,
              (std::vector<std::string>{"999.25", "999.25", "999.50", "123456789.50", "123456789.50", "123456789.50"}));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // A CAST is checked against its precision as a column would be.
    rc = s.Exec("SELECT CAST(v AS NUMERIC(1,0)) FROM n");
    // The refusal may come when the statement runs or when the first row is fetched, and the test
    // accepts either. Every stored value has three whole digits, so none fits NUMERIC(1,0).
    if (rc == SQL_SUCCESS)
        rc = SQLFetch(s.stmt);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Expected("22003", SQL_OV_ODBC3));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

TEST(Conv, RealAndDouble)
{
    // Text from a REAL uses its few significant digits, so 0.1 stays "0.1". Conversion to
    // SQL_C_NUMERIC rounds, 2.5 giving 3, while conversion to an integer truncates, 1.5 giving 1;
    // both report 01S07.
    RunSource({"REAL",
               "REAL",
               {
                   {"1.5", SQL_C_FLOAT, 4, OK, "", 4, B<float>(1.5f)},
                   {"1.5", SQL_C_DOUBLE, 8, OK, "", 8, B<double>(1.5)},
                   {"0.1", SQL_C_CHAR, 10, OK, "", 3, "0.1"},
                   {"0.1", SQL_C_WCHAR, 10, OK, "", 6, "0.1"},
                   {"1.5", SQL_C_LONG, 4, INFO, "01S07", 4, B<int32_t>(1)},
                   {"-1.5", SQL_C_ULONG, 4, ERR, "22003", kAny, ""},
                   {"3e38", SQL_C_SBIGINT, 8, ERR, "22003", kAny, ""},
                   {"1.5", SQL_C_BINARY, 4, OK, "", 4, B<float>(1.5f)},
                   {"2.5", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(7, 0, true, 3)},
                   {"1.5", SQL_C_DEFAULT, 4, OK, "", 4, B<float>(1.5f)},
                   {"1", SQL_C_BIT, 1, OK, "", 1, B<uint8_t>(1)},
               }});
    // Text from a double has up to 17 significant digits, which is why 0.1 takes 19 characters.
    // The wide buffer of 14 bytes has room for six characters of 12345.678; the sixth would be the
    // point, so five digits are returned. 255.9 fits an unsigned byte once truncated, 256 does
    // not. The value 9223372036854775808 is one past the largest int64_t, yet fits unsigned.
    for (const char* type : {"DOUBLE PRECISION", "FLOAT"})
        RunSource(
            {type,
             type,
             {
                 {"0.1", SQL_C_CHAR, 20, OK, "", 19, "0.10000000000000001"},
                 {"0.1", SQL_C_CHAR, 5, INFO, "01004", 19, "0.10"},
                 {"12345.678", SQL_C_CHAR, 3, ERR, "22003", kAny, ""},
                 {"12345.678", SQL_C_WCHAR, 14, INFO, "01004", 18, "12345"},
                 {"1e300", SQL_C_FLOAT, 4, ERR, "22003", kAny, ""},
                 // An exponent forbids any cut.
                 {"1e300", SQL_C_CHAR, 24, OK, "", 23, "1.0000000000000001e+300"},
                 {"1e300", SQL_C_CHAR, 23, ERR, "22003", kAny, ""},
                 {"1.5e-300", SQL_C_CHAR, 8, ERR, "22003", kAny, ""},
                 {"2147483648", SQL_C_LONG, 4, ERR, "22003", kAny, ""},
                 {"-2147483648", SQL_C_LONG, 4, OK, "", 4, B<int32_t>(INT32_MIN)},
                 {"9223372036854775808", SQL_C_SBIGINT, 8, ERR, "22003", kAny, ""},
                 {"9223372036854775808", SQL_C_UBIGINT, 8, OK, "", 8, B<uint64_t>(9223372036854775808u)},
                 {"255.9", SQL_C_UTINYINT, 1, INFO, "01S07", 1, B<uint8_t>(255)},
                 {"256", SQL_C_UTINYINT, 1, ERR, "22003", kAny, ""},
                 {"1e30", SQL_C_NUMERIC, 19, OK, "", 19, Num(31, 0, true, U128("1000000000000000000000000000000"))},
                 {"-0.29", SQL_C_NUMERIC, 19, INFO, "01S07", 19, Num(15, 0, true, 0)},
                 {"0.1", SQL_C_DEFAULT, 8, OK, "", 8, B<double>(0.1)},
                 {"0.5", SQL_C_BIT, 1, INFO, "01S07", 1, B<uint8_t>(0)},
                 {"2", SQL_C_BIT, 1, ERR, "22003", kAny, ""},
                 {"0.1", SQL_C_TYPE_DATE, 6, ERR, "07006", kAny, ""},
             }});
}

TEST(Conv, DateTimeAndTimestamp)
{
    // A date is never cut: its 10 characters and terminator need 11 narrow or 22 wide bytes, and a
    // single byte less is 22003. Read as a timestamp, it gets a time of midnight.
    RunSource({"DATE",
               "DATE",
               {
                   {"'2024-02-29'", SQL_C_CHAR, 11, OK, "", 10, "2024-02-29"},
                   {"'2024-02-29'", SQL_C_CHAR, 10, ERR, "22003", kAny, ""},
                   {"'2024-02-29'", SQL_C_WCHAR, 22, OK, "", 20, "2024-02-29"},
                   {"'2024-02-29'", SQL_C_WCHAR, 21, ERR, "22003", kAny, ""},
                   {"'2024-02-29'", SQL_C_TYPE_DATE, 6, OK, "", 6, Date(2024, 2, 29)},
                   {"'2024-02-29'", SQL_C_DATE, 6, OK, "", 6, Date(2024, 2, 29)},
                   {"'2024-02-29'", SQL_C_TYPE_TIMESTAMP, 16, OK, "", 16, Ts(2024, 2, 29, 0, 0, 0, 0)},
                   {"'2024-02-29'", SQL_C_BINARY, 6, OK, "", 6, Date(2024, 2, 29)},
                   {"'2024-02-29'", SQL_C_DEFAULT, 6, OK, "", 6, Date(2024, 2, 29)},
                   {"'2024-02-29'", SQL_C_TYPE_TIME, 6, ERR, "07006", kAny, ""},
                   {"'2024-02-29'", SQL_C_LONG, 4, ERR, "07006", kAny, ""},
               }});
    // As with dates, text is all or nothing: 8 characters need 9 narrow bytes.
    RunSource({"TIME",
               "TIME",
               {
                   {"'13:45:07'", SQL_C_CHAR, 9, OK, "", 8, "13:45:07"},
                   {"'13:45:07'", SQL_C_CHAR, 8, ERR, "22003", kAny, ""},
                   {"'13:45:07'", SQL_C_WCHAR, 18, OK, "", 16, "13:45:07"},
                   {"'13:45:07'", SQL_C_TYPE_TIME, 6, OK, "", 6, Time(13, 45, 7)},
                   {"'13:45:07'", SQL_C_TIME, 6, OK, "", 6, Time(13, 45, 7)},
                   {"'13:45:07'", SQL_C_BINARY, 6, OK, "", 6, Time(13, 45, 7)},
                   {"'13:45:07'", SQL_C_DEFAULT, 6, OK, "", 6, Time(13, 45, 7)},
                   {"'13:45:07'", SQL_C_TYPE_TIMESTAMP, 16, OK, "", 16, Ts(0, 0, 0, 13, 45, 7, 0)},  // no date
                   {"'13:45:07'", SQL_C_TYPE_DATE, 6, ERR, "07006", kAny, ""},
                   {"'13:45:07'", SQL_C_DOUBLE, 8, ERR, "07006", kAny, ""},
               }});
    // The text has 23 characters, 19 of them up to the seconds. A buffer of 20 just holds those
    // and the terminator. A wide buffer of 42 has room for 20 characters, and the twentieth would
    // be the point, so it is dropped. The fraction is written with three digits even when it is
    // zero.
    RunSource(
        {"TIMESTAMP",
         "TIMESTAMP",
         {
             {"'2024-02-29 13:45:07.123'", SQL_C_CHAR, 30, OK, "", 23, "2024-02-29 13:45:07.123"},
             // A cut inside the fraction is 01004; below 19 characters 22003.
             {"'2024-02-29 13:45:07.123'", SQL_C_CHAR, 20, INFO, "01004", 23, "2024-02-29 13:45:07"},
             {"'2024-02-29 13:45:07.123'", SQL_C_CHAR, 19, ERR, "22003", kAny, ""},
             {"'2024-02-29 13:45:07.123'", SQL_C_WCHAR, 48, OK, "", 46, "2024-02-29 13:45:07.123"},
             {"'2024-02-29 13:45:07.123'", SQL_C_WCHAR, 42, INFO, "01004", 46, "2024-02-29 13:45:07"},
             {"'2024-02-29 13:45:07.123'", SQL_C_WCHAR, 30, ERR, "22003", kAny, ""},
             {"'2024-02-29 13:45:07.123'", SQL_C_TYPE_TIMESTAMP, 16, OK, "", 16, Ts(2024, 2, 29, 13, 45, 7, 123000000)},
             {"'2024-02-29 13:45:07.123'", SQL_C_TIMESTAMP, 16, OK, "", 16, Ts(2024, 2, 29, 13, 45, 7, 123000000)},
             {"'2024-02-29 13:45:07.123'", SQL_C_BINARY, 16, OK, "", 16, Ts(2024, 2, 29, 13, 45, 7, 123000000)},
             {"'2024-02-29 13:45:07.123'", SQL_C_DEFAULT, 16, OK, "", 16, Ts(2024, 2, 29, 13, 45, 7, 123000000)},
             // A dropped time part or fraction is fractional truncation.
             {"'2024-02-29 13:45:07.123'", SQL_C_TYPE_DATE, 6, INFO, "01S07", 6, Date(2024, 2, 29)},
             {"'2024-02-29 13:45:07.123'", SQL_C_TYPE_TIME, 6, INFO, "01S07", 6, Time(13, 45, 7)},
             {"'2024-02-29 00:00:00'", SQL_C_TYPE_DATE, 6, OK, "", 6, Date(2024, 2, 29)},
             {"'2024-02-29 13:45:07'", SQL_C_TYPE_TIME, 6, OK, "", 6, Time(13, 45, 7)},
             {"'2024-02-29 13:45:07'", SQL_C_CHAR, 24, OK, "", 23, "2024-02-29 13:45:07.000"},
             {"'2024-02-29 13:45:07.123'", SQL_C_SLONG, 4, ERR, "07006", kAny, ""},
         }});
}

TEST(Conv, BitBinaryAndNull)
{
    RunSource({"BIT",
               "BIT",
               {
                   {"1", SQL_C_BIT, 1, OK, "", 1, B<uint8_t>(1)},
                   {"1", SQL_C_DEFAULT, 1, OK, "", 1, B<uint8_t>(1)},
                   {"1", SQL_C_CHAR, 2, OK, "", 1, "1"},
                   {"1", SQL_C_WCHAR, 4, OK, "", 2, "1"},
                   {"0", SQL_C_LONG, 4, OK, "", 4, B<int32_t>(0)},
                   {"1", SQL_C_DOUBLE, 8, OK, "", 8, B<double>(1)},
                   {"1", SQL_C_BINARY, 1, OK, "", 1, B<uint8_t>(1)},
                   {"1", SQL_C_TYPE_DATE, 6, ERR, "07006", kAny, ""},
               }});
    // As text, a byte becomes two hex digits, and a cut may split the pair: a buffer of 4 gives
    // "0AF". A wide buffer of 9 holds three digits and a terminator in 8 bytes, and its ninth byte
    // must stay untouched.
    RunSource({"VARBINARY",
               "VARBINARY(10)",
               {
                   {"X'0AFF'", SQL_C_BINARY, 10, OK, "", 2, "\x0a\xff"},
                   {"X'0AFF'", SQL_C_BINARY, 1, INFO, "01004", 2, "\x0a"},
                   {"X'0AFF'", SQL_C_DEFAULT, 10, OK, "", 2, "\x0a\xff"},
                   {"X'0AFF'", SQL_C_CHAR, 5, OK, "", 4, "0AFF"},
                   {"X'0AFF'", SQL_C_CHAR, 4, INFO, "01004", 4, "0AF"},
                   {"X'0AFF'", SQL_C_CHAR, 1, INFO, "01004", 4, ""},
                   {"X'0AFF'", SQL_C_WCHAR, 10, OK, "", 8, "0AFF"},
                   {"X'0AFF'", SQL_C_WCHAR, 9, INFO, "01004", 8, "0AF"},
                   // No terminator unless it fits.
                   {"X'0AFF'", SQL_C_WCHAR, 1, INFO, "01004", 8, ""},
                   {"X'0AFF'", SQL_C_BINARY, -1, ERR, "HY090", kAny, ""},
                   {"X'0AFF'", SQL_C_LONG, 4, ERR, "07006", kAny, ""},
                   {"X'0AFF'", SQL_C_TYPE_DATE, 6, ERR, "07006", kAny, ""},
               }});
    // The length is given explicitly because the value starts with a zero byte, where construction
    // from a plain C string would stop.
    RunSource({"BINARY",
               "BINARY(3)",
               {
                   {"X'00FF10'", SQL_C_BINARY, 3, OK, "", 3, std::string("\x00\xff\x10", 3)},
                   {"X'00FF10'", SQL_C_CHAR, 7, OK, "", 6, "00FF10"},
               }});
    // A NULL clears the target: 4 bytes for a long, the struct for a timestamp, and the whole
    // buffer length for text. Without an indicator it cannot be reported and is 22002.
    RunSource({"NULL",
               "INTEGER",
               {
                   {"NULL", SQL_C_LONG, 4, OK, "", SQL_NULL_DATA, B<int32_t>(0)},
                   {"NULL", SQL_C_CHAR, 10, OK, "", SQL_NULL_DATA, std::string(10, '\0')},
                   {"NULL", SQL_C_TYPE_TIMESTAMP, 16, OK, "", SQL_NULL_DATA, Ts(0, 0, 0, 0, 0, 0, 0)},
                   {"NULL", SQL_C_LONG, 4, ERR, "22002", kAny, "", kNoIndicator},
               }});
    RunSource({"NULL text",
               "VARCHAR(10)",
               {
                   {"NULL", SQL_C_WCHAR, 10, OK, "", SQL_NULL_DATA, std::string(10, '\0')},
                   {"NULL", SQL_C_BINARY, 10, OK, "", SQL_NULL_DATA, std::string(10, '\0')},
               }});
}

// Reads column 1 of the current row by SQLGetData in pieces, the buffer
// length cycling through `sizes`, until SQL_NO_DATA. Every piece: a length
// that is what is left to deliver (or SQL_NO_TOTAL), a terminator inside the
// buffer, nothing past it. Returns the bytes delivered (without terminators).
std::string ReadInPieces(Session& s, SQLSMALLINT ctype, const std::vector<SQLLEN>& sizes, size_t total)
{
    // Terminator size in bytes, which is also the step of the scan below. Binary data has none.
    const size_t term = ctype == SQL_C_CHAR ? 1 : ctype == SQL_C_WCHAR ? 2 : 0;
    std::string got;
    for (size_t call = 0;; ++call) {
        // A driver that keeps returning data without advancing would loop forever. The limit
        // leaves ample room for the calls with tiny buffers that deliver nothing.
        if (call > 4 * total + 100) {
            ADD_FAILURE() << "no end after " << call << " pieces";
            return got;
        }
        const SQLLEN len = sizes[call % sizes.size()];
        // A new filled buffer for each call, so bytes from an earlier piece cannot pass for data
        // or for a terminator.
        std::vector<unsigned char> buf(static_cast<size_t>(len) + 16, kFill);
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(s.stmt, 1, ctype, buf.data(), len, &ind);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            ADD_FAILURE() << "piece " << call << ": " << rc << " " << s.Diag().state << " " << s.Diag().message;
            return got;
        }
        // The indicator counts what was left before this call, so with 100 bytes in total and 40
        // already read it has to be 60, however small the buffer.
        if (ind != SQL_NO_TOTAL && static_cast<size_t>(ind) != total - got.size()) {
            ADD_FAILURE() << "piece " << call << " of " << len << " bytes: length " << ind << ", left "
                          << total - got.size();
            return got;
        }
        // For binary data this is the final count: a full buffer, or the remainder if that is
        // shorter.
        size_t n = ind == SQL_NO_TOTAL ? static_cast<size_t>(len) : std::min<size_t>(ind, len);
        // Text may end earlier than the buffer allows, because a character that does not fit whole
        // is held back. The length therefore comes from scanning for the terminator, which works
        // as long as the text holds no zero character.
        if (term > 0) {  // the text before the terminator
            n = 0;
            // Moves by whole code units. In UTF-16 the letter a is stored as 61 00, and a bytewise
            // search would take its zero byte for part of a terminator.
            while (n + term <= static_cast<size_t>(len) && !(buf[n] == 0 && (term == 1 || buf[n + 1] == 0)))
                n += term;
            // A buffer smaller than the terminator, such as 1 byte for wide text, may come back
            // without one; the piece then counts as empty.
            if (n + term > static_cast<size_t>(len) && len >= static_cast<SQLLEN>(term)) {
                ADD_FAILURE() << "piece " << call << " without a terminator";
                return got;
            }
        }
        // Success with information is expected exactly when something remains after this piece, so
        // the last piece has to return plain SQL_SUCCESS.
        EXPECT_EQ(rc == SQL_SUCCESS_WITH_INFO, got.size() + n < total) << "piece " << call;
        // Bytes the driver may have written: the data and, where it fits, the terminator. In a
        // 7-byte wide buffer that is 6 at most, so the odd last byte has to keep the fill value.
        size_t used = n + (static_cast<size_t>(len) >= n + term ? term : 0);
        for (size_t k = used; k < buf.size(); ++k)
            if (buf[k] != kFill) {
                ADD_FAILURE() << "piece " << call << " of " << len << " bytes wrote byte " << k;
                return got;
            }
        // Appended last, because the checks above need the count from before this piece.
        got.append(reinterpret_cast<const char*>(buf.data()), n);
    }
    return got;
}

TEST(Conv, LongValuesInOddPieces)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE p (v VARCHAR(31995), b VARBINARY(31995))"))) << s.Diag().message;
    // About 30 KB of UTF-8: characters of 1, 2, 3 and 4 bytes (the last
    // outside the BMP) in a pattern that drifts against the piece sizes.
    std::string utf8;
    const char* chars[] = {"a", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "z", "\xf0\x90\x8d\x88", "\xd0\x96"};
    // The index expression mixes the characters irregularly, so a piece boundary falls at changing
    // places within them. The loop stops at the first size of 30000 or more, which stays below the
    // column's 31995.
    for (size_t k = 0; utf8.size() < 30000; ++k)
        utf8 += chars[(k * k + k / 3) % 7];
    std::u16string wide = Session::Utf16(utf8);
    std::string wideBytes(reinterpret_cast<const char*>(wide.data()), 2 * wide.size());
    std::string bytes(30011, '\0');
    // The term k * 131 repeats every 256 bytes; adding k / 256 shifts each block by one, so a
    // block that is lost or delivered twice changes the result.
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>((k * 131 + k / 256) & 0xFF);
    // Both lengths are in bytes, and both variables are read again at execution through the
    // pointers bound below.
    SQLLEN tl = static_cast<SQLLEN>(wideBytes.size()), bl = static_cast<SQLLEN>(bytes.size());
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO p VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 31995, 0, wide.data(), tl, &tl);
    SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 31995, 0, bytes.data(), bl, &bl);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);

    // The expected text of the binary column: two uppercase digits per byte, high half first, so
    // byte 1 of the pattern (131, 0x83) becomes "83".
    std::string hex;
    for (unsigned char c : bytes) {
        hex += "0123456789ABCDEF"[c >> 4];
        hex += "0123456789ABCDEF"[c & 15];
    }
    std::u16string hex16 = Session::Utf16(hex);
    std::string hexWide(reinterpret_cast<const char*>(hex16.data()), 2 * hex16.size());
    struct Read {
        const char* select;
        SQLSMALLINT ctype;
        std::vector<SQLLEN> sizes;
        // A reference to one of the strings built above, which outlive the loop, so the 30 KB
        // values are not copied.
        const std::string& want;
    } reads[] = {
        // Buffers of 1 to 4 bytes hold no 4-byte character: those calls deliver nothing and must not advance.
        {"SELECT v FROM p", SQL_C_CHAR, {7, 1, 2, 13, 3, 4, 5, 999, 6, 101}, utf8},
        {"SELECT v FROM p", SQL_C_WCHAR, {7, 1, 2, 13, 3, 4, 5, 999, 6, 101}, wideBytes},
        {"SELECT b FROM p", SQL_C_BINARY, {7, 1, 13, 2, 999, 3, 101}, bytes},
        {"SELECT b FROM p", SQL_C_CHAR, {7, 1, 2, 13, 3, 999, 4, 101}, hex},
        {"SELECT b FROM p", SQL_C_WCHAR, {7, 1, 2, 13, 3, 999, 4, 101}, hexWide},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(std::string(r.select) + " as C type " + std::to_string(r.ctype));
        ASSERT_EQ(s.Exec(r.select), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
        // The total is in bytes of the target form, so a wide read passes twice its number of code
        // units.
        std::string got = ReadInPieces(s, r.ctype, r.sizes, r.want.size());
        EXPECT_EQ(got.size(), r.want.size());
        // Compared through EXPECT_TRUE so that a failure prints the first differing offset instead
        // of two 30 KB strings.
        EXPECT_TRUE(got == r.want) << "first difference at byte "
                                   << std::mismatch(got.begin(), got.end(), r.want.begin(), r.want.end()).first -
                                          got.begin();
    }

    // Between pieces: a null target is HY009 and leaves the read where it
    // was; another C type ends the column (SQL_NO_DATA).
    ASSERT_EQ(s.Exec("SELECT v FROM p"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    char piece[8];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS_WITH_INFO);
    // The piece is terminated, so the string holds the bytes actually delivered, at most 7 here.
    std::string first = piece;
    EXPECT_EQ(SQLGetData(s.stmt, 1, SQL_C_CHAR, nullptr, sizeof piece, &ind), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY009");
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS_WITH_INFO);
    // Had the rejected call consumed anything, less than this would be left.
    EXPECT_EQ(ind, static_cast<SQLLEN>(utf8.size() - first.size()));
    EXPECT_EQ(first + piece, utf8.substr(0, first.size() + strlen(piece)));
    EXPECT_EQ(SQLGetData(s.stmt, 1, SQL_C_WCHAR, piece, sizeof piece, &ind), SQL_NO_DATA);
    // The negative length is refused before the state of the column matters: HY090, although the
    // column has already ended.
    EXPECT_EQ(SQLGetData(s.stmt, 1, SQL_C_BINARY, piece, -1, &ind), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY090");
}

// Hexadecimal text into a binary column: pairs of hex digits, any case; an
// odd count or a non-hex character is 22018 and the statement stays usable.
TEST(Conv, HexTextIntoBinary)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE h (b VARBINARY(10))"))) << s.Diag().message;
    // Text, expected return code and expected SQLSTATE. The empty string is valid input and stores
    // a value of length 0, not a NULL.
    struct {
        const char* text;
        SQLRETURN rc;
        const char* state;
    } cases[] = {
        {"0aFF10", SQL_SUCCESS, ""},
        {"0AF", SQL_ERROR, "22018"},
        {"0G", SQL_ERROR, "22018"},
        {"", SQL_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SQLLEN n = SQL_NTS;
        // Each case prepares again on the same handle, which after a failed case also shows that
        // the statement is still usable.
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO h VALUES (?)", SQL_NTS), SQL_SUCCESS);
        SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARBINARY, 10, 0, (SQLPOINTER)c.text, 0, &n);
        SQLRETURN rc = SQLExecute(s.stmt);
        EXPECT_EQ(rc, c.rc) << s.Diag().message;
        EXPECT_EQ(rc == SQL_SUCCESS ? "" : s.Diag().state, c.state);
        // `n` goes out of scope with this pass, so its binding must not survive it.
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    }
    ASSERT_EQ(s.Exec("SELECT b FROM h"), SQL_SUCCESS) << s.Diag().message;
    unsigned char b[8];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_BINARY, b, sizeof b, &ind), SQL_SUCCESS);
    // Lowercase and uppercase digits give the same bytes, and `ind` supplies the length because
    // binary data has no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), ind), "\x0a\xff\x10");
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_BINARY, b, sizeof b, &ind), SQL_SUCCESS);
    // Zero length, as opposed to SQL_NULL_DATA.
    EXPECT_EQ(ind, 0);
    // Just two rows exist: the two rejected texts inserted nothing.
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
}

// A rowset whose middle row does not convert: that row is SQL_ROW_ERROR, the
// others are delivered, and the fetch reports success with information.
TEST(Conv, RowsetWithARowThatDoesNotConvert)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE r (id INTEGER, v INTEGER)", "INSERT INTO r VALUES (1, 10)",
                           "INSERT INTO r VALUES (2, -10)", "INSERT INTO r VALUES (3, 30)"}));
    // Starts at 99, which is none of the statuses checked below, so an entry the driver failed to
    // write is noticed.
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN fetched = 0;
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    ASSERT_EQ(s.Exec("SELECT v FROM r ORDER BY id"), SQL_SUCCESS) << s.Diag().message;
    SQLUSMALLINT v[3] = {0, 0, 0};
    SQLLEN ind[3] = {0, 0, 0};
    // One bind covers the whole rowset: v and ind are arrays with one element per row. The buffer
    // length is 0 because ODBC ignores it for fixed-length C types. Reading as unsigned is what
    // makes the -10 of row 2 fail.
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_USHORT, v, 0, ind), SQL_SUCCESS);
    EXPECT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s.Diag().state, "HY019");  // 22003 in the ODBC 3 state table
    // The failing row counts as fetched. v[1] is left unchecked, since its content is not defined.
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[2], 30);
    // The cursor has moved past all three rows, the failed one included.
    EXPECT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
}

// A number delivered as text and cut in its fraction continues with the rest
// of the fraction on the next SQLGetData.
TEST(Conv, NumberCutInItsFractionContinues)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE n (v DECIMAL(20,2))", "INSERT INTO n VALUES (1234567890123.25)"}));
    for (SQLSMALLINT ctype : {SQL_C_CHAR, SQL_C_WCHAR}) {
        SCOPED_TRACE(ctype);
        // Bytes per character, so the same character counts serve both C types.
        const SQLLEN unit = ctype == SQL_C_CHAR ? 1 : 2;
        ASSERT_EQ(s.Exec("SELECT v FROM n"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
        // Declared as char16_t so that it is aligned for the wide read; the narrow read uses the
        // same memory through a char pointer.
        char16_t buf[20];
        SQLLEN ind = 0;
        std::string got;
        // Takes the first `len` characters of the buffer as narrow text. Dropping the high byte of
        // a wide unit loses nothing, as the value is plain digits and a point.
        auto text = [&](SQLLEN len) {
            std::string t;
            for (SQLLEN k = 0; k < len; ++k)
                t += ctype == SQL_C_CHAR ? reinterpret_cast<char*>(buf)[k] : static_cast<char>(buf[k]);
            return t;
        };
        // 15 units leave room for 14 characters, and the fourteenth would be a bare point. Just
        // the 13 whole digits are delivered, while the indicator reports all 16 characters.
        ASSERT_EQ(SQLGetData(s.stmt, 1, ctype, buf, 15 * unit, &ind), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(ind, 16 * unit);
        got += text(13);
        ASSERT_EQ(SQLGetData(s.stmt, 1, ctype, buf, 10 * unit, &ind), SQL_SUCCESS);
        // The point held back by the first piece comes now, so what is left is ".25", three
        // characters, and the call returns plain success.
        EXPECT_EQ(ind, 3 * unit);
        got += text(3);
        EXPECT_EQ(got, "1234567890123.25");
        EXPECT_EQ(SQLGetData(s.stmt, 1, ctype, buf, 10 * unit, &ind), SQL_NO_DATA);
    }
}

}  // namespace

}  // namespace conv_test
