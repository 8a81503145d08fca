// Parameters end to end: every C type into the database and back, NULL and
// SQL_DEFAULT_PARAM, parameter arrays (column-wise and row-wise, bind offset,
// status and operation arrays), values supplied at execution in pieces,
// SQLDescribeParam and SQLNumParams. Procedure calls: proc_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "kvstmt.h"

namespace params_test {

namespace {

using kv::Session;

// First column of the first row of a query as text ("<null>" for NULL).
std::string ScalarText(Session& s, const std::string& sql)
{
    // The query runs on a statement of its own, so the caller's s.stmt keeps its prepared text,
    // its bindings and attributes such as a parameter set size, and can be executed again straight
    // after the check.
    SQLHSTMT h = s.NewStmt();
    // Failures come back as text in angle brackets instead of ending the test here. The caller's
    // EXPECT_EQ then prints the SQLSTATE beside the value it wanted, and a failed query can't be
    // taken for an empty string.
    if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return "<error " + kv::StmtState(h) + ">";
    if (SQLFetch(h) != SQL_SUCCESS)
        return "<no row>";
    std::string out;
    // A value longer than the buffer arrives in parts of at most 4095 characters, each with its
    // own terminator. The 62000 hexadecimal digits of a 31000-byte column, for instance, need at
    // least 16 calls of SQLGetData.
    char buf[4096];
    SQLLEN len = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(h, 1, SQL_C_CHAR, buf, sizeof buf, &len)) != SQL_NO_DATA) {
        if (!SQL_SUCCEEDED(rc))
            return "<getdata " + kv::StmtState(h) + ">";
        // Looked at before the buffer is used, because a NULL leaves no text in it. NULL thus
        // reads as "<null>" and an empty string as "", a difference many of the expectations below
        // rest on.
        if (len == SQL_NULL_DATA)
            return "<null>";
        out += buf;
        // SQL_SUCCESS marks the last part; a part that was cut answers SQL_SUCCESS_WITH_INFO, and
        // the loop goes on for the rest.
        if (rc == SQL_SUCCESS)
            break;
    }
    SQLCloseCursor(h);
    return out;
}

// SQLSTATE of the session's main statement, on which the tests bind and execute. It has to be read
// before the next call on that handle, which replaces the diagnostics; ScalarText may run in
// between, as it uses another handle.
std::string State(Session& s) { return kv::StmtState(s.stmt); }

// The parameter is the ODBC version the session asks for, 3 or 2. Each test opens its own Session
// with it, so the fixture holds no state. Where an expectation depends on the version, it is
// mostly a SQLSTATE: the same fault is 22007 under ODBC 3 and 22008 under ODBC 2.
class Params : public ::testing::TestWithParam<long> {};

// Every fixed-size C type, text, wide text and binary, NULL and
// SQL_DEFAULT_PARAM, through one INSERT and read back.
TEST_P(Params, EveryCTypeRoundTrips)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    // One column for each family of target types. A case writes one column and leaves the others
    // NULL, so one table serves them all and the SELECT after it reads back the very column the
    // case names.
    ASSERT_EQ(s.Exec("CREATE TABLE t (k INTEGER, v VARCHAR(200), n NUMERIC(38,10), b VARBINARY(20), "
                     "d DATE, tm TIME, ts TIMESTAMP)"),
              SQL_SUCCESS);
    // One value on its way in and out: the C type and buffer it is bound with, the SQL type
    // declared for it, the column it goes to, and the text ScalarText must answer.
    struct Case {
        const char* name;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        const void* value;
        // Becomes the length/indicator: 0 for fixed-size types, whose length is not looked at,
        // SQL_NTS for terminated text, a byte count for binary, or one of the codes SQL_NULL_DATA
        // and SQL_DEFAULT_PARAM, for which the value itself must be ignored.
        SQLLEN len;
        const char* column;
        const char* expect;
    };
    SQLSMALLINT ss = -12;
    // Has its top bit set, so reading it as the signed type of the same width would store -1
    // instead of 65535. The unsigned tinyint 200 does the same job below: taken as signed it would
    // be -56.
    SQLUSMALLINT us = 65535;
    SQLINTEGER sl = -2147483647;
    // Goes to the text column, because a signed 32-bit integer ends at 2147483647. Taken as
    // signed, this value would read back as -1.
    SQLUINTEGER ul = 4294967295u;
    signed char st = -100;
    unsigned char ut = 200;
    unsigned char bit = 1;
    // This is -(2^53 + 1), the first magnitude a double can't hold exactly. A conversion by way of
    // double would give ...992 instead of ...993.
    SQLBIGINT sb = -9007199254740993LL;
    // 2^64 - 1, the largest value of the type. As a signed 64-bit number it would come back as -1.
    SQLUBIGINT ub = 18446744073709551615ULL;
    float f = 1.5f;
    double dbl = -2.25;
    SQL_DATE_STRUCT date{2024, 2, 29};
    SQL_TIME_STRUCT tim{23, 59, 58};
    // The last field counts billionths of a second, so 500000000 is half a second and reads back
    // as ".500".
    SQL_TIMESTAMP_STRUCT ts{1999, 12, 31, 23, 59, 59, 500000000};
    SQL_NUMERIC_STRUCT num{};
    // 1234567890123456789.0123456789 needs more digits than a double holds.
    num.precision = 38;
    // The struct holds a whole number and the power of ten that divides it. The 29 digits built
    // below, with ten of them after the point, give 1234567890123456789.0123456789.
    num.scale = 10;
    // In this struct 1 means positive and 0 negative, so a zeroed struct would stand for a
    // negative number.
    num.sign = 1;
    {
        // 12345678901234567890123456789 as a 128-bit little-endian magnitude.
        unsigned __int128 m = 0;
        // No integer literal reaches 29 digits, so the number is built digit by digit in the
        // compiler's 128-bit type.
        for (const char* p = "12345678901234567890123456789"; *p; ++p)
            m = m * 10 + static_cast<unsigned>(*p - '0');
        // Byte i takes bits 8i to 8i + 7, so val[0] is the lowest byte whatever the byte order of
        // the machine.
        for (int i = 0; i < 16; ++i)
            num.val[i] = static_cast<SQLCHAR>(m >> (8 * i));
    }
    // The first three fields are numbers and print as such; the last eight bytes print in the
    // order they stand, two before the dash and six after it. Hence
    // "01234567-89AB-CDEF-0123-456789ABCDEF".
    SQLGUID guid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    // The zero in the third place shows that the length decides: a copy that treated the bytes as
    // text would stop after DEAD.
    const unsigned char bytes[4] = {0xDE, 0xAD, 0x00, 0xEF};
    // UTF-16 text with characters that take two and three bytes in UTF-8. It must read back as the
    // same bytes the "utf-8 text" case stores, so both ways in meet in one stored form.
    const char16_t wide[] = u"gr\u00fc\u00df \u20ac";
    // "default type" leaves the C type to be derived from the SQL type, so for SQL_INTEGER the
    // buffer is read as a long. "null" and "default param" point at the same number, which must
    // not be stored: both are expected as NULL. The date and timestamp cases take a struct, plain
    // text or an ODBC escape to the same kind of column.
    const Case cases[] = {
        {"short", SQL_C_SSHORT, SQL_INTEGER, &ss, 0, "k", "-12"},
        {"ushort", SQL_C_USHORT, SQL_INTEGER, &us, 0, "k", "65535"},
        {"long", SQL_C_SLONG, SQL_INTEGER, &sl, 0, "k", "-2147483647"},
        {"ulong", SQL_C_ULONG, SQL_VARCHAR, &ul, 0, "v", "4294967295"},
        {"tinyint", SQL_C_STINYINT, SQL_INTEGER, &st, 0, "k", "-100"},
        {"utinyint", SQL_C_UTINYINT, SQL_INTEGER, &ut, 0, "k", "200"},
        {"bit", SQL_C_BIT, SQL_INTEGER, &bit, 0, "k", "1"},
        {"sbigint", SQL_C_SBIGINT, SQL_VARCHAR, &sb, 0, "v", "-9007199254740993"},
        {"ubigint", SQL_C_UBIGINT, SQL_VARCHAR, &ub, 0, "v", "18446744073709551615"},
        {"float", SQL_C_FLOAT, SQL_VARCHAR, &f, 0, "v", "1.5"},
        {"double", SQL_C_DOUBLE, SQL_VARCHAR, &dbl, 0, "v", "-2.25"},
        {"numeric", SQL_C_NUMERIC, SQL_VARCHAR, &num, 0, "v", "1234567890123456789.0123456789"},
        {"guid", SQL_C_GUID, SQL_VARCHAR, &guid, 0, "v", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, 0, "d", "2024-02-29"},
        {"time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, &tim, 0, "tm", "23:59:58"},
        {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &ts, 0, "ts", "1999-12-31 23:59:59.500"},
        {"binary", SQL_C_BINARY, SQL_VARBINARY, bytes, 4, "b", "DEAD00EF"},
        {"hex text", SQL_C_CHAR, SQL_VARBINARY, "0102ff", SQL_NTS, "b", "0102FF"},
        {"text", SQL_C_CHAR, SQL_VARCHAR, "plain", SQL_NTS, "v", "plain"},
        {"empty text", SQL_C_CHAR, SQL_VARCHAR, "", SQL_NTS, "v", ""},
        {"utf-8 text", SQL_C_CHAR, SQL_VARCHAR, "gr\xc3\xbc\xc3\x9f \xe2\x82\xac", SQL_NTS, "v",
         "gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
        {"wide text", SQL_C_WCHAR, SQL_WVARCHAR, wide, SQL_NTS, "v", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
        {"date text", SQL_C_CHAR, SQL_TYPE_DATE, "2001-02-03", SQL_NTS, "d", "2001-02-03"},
        {"date escape", SQL_C_CHAR, SQL_TYPE_DATE, "{d '2001-02-04'}", SQL_NTS, "d", "2001-02-04"},
        {"timestamp text", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "2001-02-03 04:05:06.25", SQL_NTS, "ts",
         "2001-02-03 04:05:06.250"},
        {"default type", SQL_C_DEFAULT, SQL_INTEGER, &sl, 0, "k", "-2147483647"},
        {"null", SQL_C_SLONG, SQL_INTEGER, &sl, SQL_NULL_DATA, "k", "<null>"},
        {"default param", SQL_C_SLONG, SQL_INTEGER, &sl, SQL_DEFAULT_PARAM, "k", "<null>"},
    };
    // Counts the cases only so that the first DELETE, which finds an empty table, can be told from
    // the later ones, which remove the row of the case before.
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // The table is empty before the first case: under ODBC 3 its DELETE
        // changes no row and answers SQL_NO_DATA.
        ASSERT_EQ(s.Exec("DELETE FROM t"), id == 1 && GetParam() == SQL_OV_ODBC3 ? SQL_NO_DATA : SQL_SUCCESS);
        // Each case binds afresh. The length variable lives inside the loop body, so a binding
        // kept from the case before would point at a variable that is gone by the time the INSERT
        // runs.
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
        std::string sql = std::string("INSERT INTO t (") + c.column + ") VALUES (?)";
        SQLLEN len = c.len;
        // Matters for the binary case alone. The other values are fixed in size or end at their
        // terminator.
        SQLLEN bufLen = c.cType == SQL_C_BINARY ? 4 : 0;
        // Scale 10 is given for the numeric struct alone, in step with num.scale. The timestamp is
        // bound with scale 0 and its half second is still expected back.
        ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 200,
                                   c.cType == SQL_C_NUMERIC ? 10 : 0, const_cast<void*>(c.value), bufLen, &len),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State(s);
        std::string got = ScalarText(s, std::string("SELECT ") + c.column + " FROM t");
        EXPECT_EQ(got, c.expect);
    }
}

// One prepared INSERT run again and again with values of other shapes: a
// shorter text after a longer one, NULL after a value, a zero date (sent as
// NULL) before a real one, an array of rows after one row and one row after
// an array, then another C type for a parameter. Each row keeps its own
// values (nothing of an earlier run shows through).
TEST_P(Params, RunAgainWithValuesOfOtherShapes)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (k INTEGER, v VARCHAR(20), w VARCHAR(20), d DATE, b VARBINARY(8))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    // The buffers hold three rows from the start, although the first runs use one. A single run
    // takes row 0 and the array run takes all three, without binding again in between.
    SQLINTEGER k[3] = {};
    char v[3][21] = {};
    char16_t w[3][21] = {};
    SQL_DATE_STRUCT d[3] = {};
    unsigned char b[3][8] = {};
    // Only the text and the binary parameter have length arrays. The key, the wide text and the
    // date are bound with a null indicator: the wide text then runs to its terminator and can't be
    // NULL, and the date becomes NULL through an all-zero struct.
    SQLLEN vLen[3] = {}, bLen[3] = {};
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, k, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, v, 21, vLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, w, sizeof w[0], nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, d, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 5, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, b, 8, bLen), SQL_SUCCESS);
    // One row's worth of values. Since b is measured with strlen, its bytes must not include a
    // zero.
    struct Run {
        const char* v;  // null: NULL
        const char16_t* w;
        SQL_DATE_STRUCT d;
        const char* b;  // bytes as text, as long as strlen says
    };
    // Writes one row into the bound buffers without touching the bindings; the driver picks the
    // values up at the next SQLExecute. Keys are given by hand, so each stored row can be looked
    // up afterwards.
    auto put = [&](int row, int key, const Run& r) {
        k[row] = key;
        vLen[row] = r.v != nullptr ? SQL_NTS : SQL_NULL_DATA;
        // The end of a longer earlier text stays in the buffer behind the new terminator. After
        // twenty letters, "ab" is followed by a zero and then "defgh...", which would show in the
        // table if the old length were used again.
        snprintf(v[row], sizeof v[row], "%s", r.v != nullptr ? r.v : "");
        // The + 1 copies the terminator, which is the only thing that tells the driver where this
        // text ends.
        std::char_traits<char16_t>::copy(w[row], r.w, std::char_traits<char16_t>::length(r.w) + 1);
        d[row] = r.d;
        bLen[row] = static_cast<SQLLEN>(strlen(r.b));
        // No terminator is added and the old bytes stay behind the new ones. In the second run the
        // buffer is 09 02 03 04 with length 1, and 09 alone must be stored.
        memcpy(b[row], r.b, strlen(r.b));
    };
    // The order is the point: full width first, then short values and a zero date, then NULL with
    // empty wide text and empty binary, then plain values again.
    const Run one[] = {
        {"abcdefghijklmnopqrst", u"wxyz12", {2020, 1, 2}, "\x01\x02\x03\x04"},
        {"ab", u"w", {0, 0, 0}, "\x09"},
        {nullptr, u"", {2021, 3, 4}, ""},
        {"xyz", u"q", {2022, 5, 6}, "\x0a\x0b"},
    };
    for (int i = 0; i < 4; ++i) {
        // Row 0 is filled again for each run, under the keys 1 to 4, while the statement stays
        // prepared and bound as it was.
        put(0, i + 1, one[i]);
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << i << " " << State(s);
    }
    // Three rows of other lengths, then one row again.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    // Key numbers start again at 10 for the array run, so rows of the different phases can't be
    // mistaken for one another.
    put(0, 10, {"tenth row", u"ten ten ten", {2000, 10, 10}, "\x10"});
    put(1, 11, {"e", u"eleven", {2000, 11, 11}, "\x11\x11\x11"});
    put(2, 12, {nullptr, u"12", {2000, 12, 12}, ""});
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    // The set size is 1 again, so only row 0 is sent; rows 1 and 2 still hold the keys 11 and 12,
    // and sending them again would raise the count checked below.
    put(0, 13, {"t", u"thirteen thirteen!", {2001, 1, 13}, "\x13"});  // wider than any before
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
    // Another C type for the text parameter.
    SQLINTEGER number = 42;
    // Replaces the binding of parameter 2 alone on the statement as prepared. The four other
    // parameters keep the buffers they had.
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_VARCHAR, 20, 0, &number, 0, nullptr),
              SQL_SUCCESS);
    // The text given here goes to a buffer that is no longer bound. What is stored for v is the
    // number 42 as text.
    put(0, 14, {"", u"14", {2001, 1, 14}, ""});
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);

    // Four single runs, three rows of the array, one single run after it and one with the new C
    // type: 4 + 3 + 1 + 1 = 9.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "9");
    // A row as "v|w|d|b" (binary as hexadecimal text).
    auto row = [&](int key) {
        // Row 3 shows how to read the form: "<null>||2021-03-04|" is a NULL text, an empty wide
        // text, the date and an empty binary value.
        std::string out;
        for (const char* col : {"v", "w", "d", "b"})
            out += std::string(out.empty() ? "" : "|") +
                   ScalarText(s, std::string("SELECT ") + col + " FROM t WHERE k = " + std::to_string(key));
        return out;
    };
    const std::pair<int, const char*> expect[] = {
        {1, "abcdefghijklmnopqrst|wxyz12|2020-01-02|01020304"},
        {2, "ab|w|<null>|09"},
        {3, "<null>||2021-03-04|"},
        {4, "xyz|q|2022-05-06|0A0B"},
        {10, "tenth row|ten ten ten|2000-10-10|10"},
        {11, "e|eleven|2000-11-11|111111"},
        {12, "<null>|12|2000-12-12|"},
        {13, "t|thirteen thirteen!|2001-01-13|13"},
        {14, "42|14|2001-01-14|"},
    };
    for (const auto& [key, want] : expect)
        EXPECT_EQ(row(key), want) << key;
}

// Text bound to a date column that is no date is refused with 22007, and a
// binary value cannot be measured by a terminator (HY090).
TEST_P(Params, BadValuesAreRefusedAndTheHandleStaysUsable)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (d DATE, b VARBINARY(10))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // The driver reads the indicator when the statement is executed, so this variable has to
    // outlive every binding that points at it.
    SQLLEN nts = SQL_NTS;
    // Five ways to be no date: month 13, a plain word, 30 February inside a well-formed escape, a
    // good date with text after it, and an escape much longer than a date can be.
    const char* bad[] = {"2001-13-01", "yesterday", "{d '2001-02-30'}", "2001-02-03 and more",
                         "{ts 'a very long text that would never fit a cell of sixteen bytes'}"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        ASSERT_EQ(
            SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, (SQLPOINTER)text, 0, &nts),
            SQL_SUCCESS);
        // The binding succeeds each time because the text is not looked at until execution; the
        // fault shows here.
        EXPECT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"INSERT INTO t (d) VALUES (?)", SQL_NTS), SQL_ERROR);
        EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "22007" : "22008");
    }
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    // The same indicator, SQL_NTS, is right for text and wrong for bytes, which may hold zeros of
    // their own. The buffer length of 2 does not make up for it.
    ASSERT_EQ(
        SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 10, 0, (SQLPOINTER) "ab", 2, &nts),
        SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"INSERT INTO t (b) VALUES (?)", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "HY090" : "S1090");
    // The same handle takes a plain INSERT after six refusals. The count of 1 below also shows
    // that none of the refused values left a row behind.
    EXPECT_EQ(s.Exec("INSERT INTO t (d) VALUES ({d '2000-01-01'})"), SQL_SUCCESS);
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "1");
}

// One prepared INSERT run again and again with the same binding: from the
// second run on the row is refilled in place, and each run must store what a
// first run of the same value stores, or be refused with the same SQLSTATE
// (a fresh statement run once is the reference). The values change shape
// from run to run: shorter and longer text, NULL and back, a value refused
// between good ones, a value supplied at execution between plain ones.
TEST_P(Params, RunsAgainAsAFirstRunDoes)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    // Beside the key there is one column for each kind of storage. A case fills its own column and
    // leaves the rest NULL, which the last count of this test relies on.
    ASSERT_EQ(s.Exec("CREATE TABLE t (k INTEGER, i INTEGER, f DOUBLE PRECISION, v VARCHAR(12), b VARBINARY(8), "
                     "d DATE)"),
              SQL_SUCCESS);
    // One execution's input. The bytes are what lies in the bound buffer and len is what the
    // indicator says about them; the two may disagree on purpose, as in "abcdef" with length 3.
    struct Value {
        std::string bytes;  // the buffer's content
        SQLLEN len;         // length/indicator; SQL_DATA_AT_EXEC: the bytes are put at execution
    };
    // The raw bytes of a number or struct, so that every C type can travel in the same string
    // member.
    auto bytesOf = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    // Two bytes for each UTF-16 unit, terminator included. Lengths of wide text count bytes too:
    // u"abcd" with length 4 is the two units "ab".
    auto wide = [](const char16_t* w) {
        return std::string(reinterpret_cast<const char*>(w), 2 * (std::char_traits<char16_t>::length(w) + 1));
    };
    // A string made of one zero byte. Added to a text it puts the terminator into the value's own
    // bytes, since the copy into the buffer goes by size.
    const std::string nts(1, '\0');
    // The runs of a case are executed in order on one prepared statement, so the place of a value
    // in the list matters: what came before it is part of the test.
    struct Case {
        const char* name;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        const char* column;
        std::vector<Value> runs;
    };
    // Names for two indicator codes. NTS says that the text ends at its terminator, while nts in
    // small letters is the terminator itself; NUL means the SQL value NULL and not a zero byte.
    const SQLLEN NTS = SQL_NTS, NUL = SQL_NULL_DATA;
    // Values the column can't take stand between good ones: thirteen characters for VARCHAR(12)
    // are followed by "fits", and length -7 by a value put at execution. The run after a refusal
    // then shows whether the prepared row was left in order.
    const Case cases[] = {
        {"long",
         SQL_C_SLONG,
         SQL_INTEGER,
         "i",
         {{bytesOf(SQLINTEGER{7}), 0},
          {bytesOf(SQLINTEGER{-5}), 0},
          {bytesOf(SQLINTEGER{1}), NUL},
          {bytesOf(SQLINTEGER{9}), 0},
          {bytesOf(SQLINTEGER{3}), SQL_DEFAULT_PARAM},
          {bytesOf(SQLINTEGER{11}), SQL_DATA_AT_EXEC},
          {bytesOf(SQLINTEGER{12}), 0}}},
        {"short", SQL_C_SSHORT, SQL_INTEGER, "i", {{bytesOf(SQLSMALLINT{3}), 0}, {bytesOf(SQLSMALLINT{-4}), 0}}},
        {"double", SQL_C_DOUBLE, SQL_DOUBLE, "f", {{bytesOf(1.5), 0}, {bytesOf(-2.25), 0}, {bytesOf(0.0), NUL}}},
        {"date",
         SQL_C_TYPE_DATE,
         SQL_TYPE_DATE,
         "d",
         {{bytesOf(SQL_DATE_STRUCT{2024, 2, 29}), 0},
          {bytesOf(SQL_DATE_STRUCT{0, 0, 0}), 0},
          {bytesOf(SQL_DATE_STRUCT{2001, 1, 1}), 0}}},
        {"text",
         SQL_C_CHAR,
         SQL_VARCHAR,
         "v",
         {{"abcdefgh" + nts, NTS},
          {"ab" + nts, NTS},
          {"abcdefghijkl" + nts, NTS},
          {nts, NTS},
          {"x" + nts, NUL},
          {"abcdef", 3},
          {std::string("ab\0\0\0", 5), 5},
          {std::string("a\0b", 3), 3},
          {"0123456789abc" + nts, NTS},
          {"fits" + nts, NTS},
          {"abc" + nts, -7},
          {"on time", SQL_DATA_AT_EXEC},
          {"ok" + nts, NTS}}},
        {"wide text",
         SQL_C_WCHAR,
         SQL_WVARCHAR,
         "v",
         {{wide(u"wide text"), NTS},
          {wide(u"w"), NTS},
          {wide(u"gr\u00fc\u00df \u20ac"), NTS},
          {wide(u""), NTS},
          {wide(u"abcd"), 4}}},
        {"bigint", SQL_C_SBIGINT, SQL_VARCHAR, "v", {{bytesOf(SQLBIGINT{123}), 0}, {bytesOf(SQLBIGINT{-9}), 0}}},
        {"binary",
         SQL_C_BINARY,
         SQL_VARBINARY,
         "b",
         {{"\xde\xad\x00\xef", 4}, {"\x01", 1}, {"\x02\x03", NTS}, {"\x04\x05", 2}}},
        {"hex text", SQL_C_CHAR, SQL_VARBINARY, "b", {{"0102ff" + nts, NTS}, {"0a" + nts, NTS}, {"0g" + nts, NTS}}},
        {"date text",
         SQL_C_CHAR,
         SQL_TYPE_DATE,
         "d",
         {{"2001-02-03" + nts, NTS}, {"{d '2001-02-04'}" + nts, NTS}, {"yesterday" + nts, NTS}}},
    };
    // Runs one value on statement h (bound to buffer/len) as row k; answers
    // the stored text or "error STATE".
    alignas(16) char buffer[64];
    // The buffer, this length and the key are shared by the long-lived statement and the fresh
    // ones: all of them are bound to the same addresses, so both runs of a value read exactly the
    // same input.
    SQLLEN len = 0;
    SQLINTEGER key = 0;
    auto run = [&](SQLHSTMT h, int k, const Value& val) -> std::string {
        // Cleared in full first, so that a remnant of an earlier value in the table can only come
        // from what the driver kept and not from this buffer.
        memset(buffer, 0, sizeof buffer);
        // There is no check of the size: a value added to the table must fit the 64 bytes.
        memcpy(buffer, val.bytes.data(), val.bytes.size());
        len = val.len;
        key = k;
        SQLRETURN rc = SQLExecute(h);
        // Happens for the values marked SQL_DATA_AT_EXEC. The first SQLParamData names the
        // parameter, SQLPutData hands over the bytes, and the second SQLParamData runs the INSERT,
        // so its return code is the one that counts.
        if (rc == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            if (SQLParamData(h, &token) != SQL_NEED_DATA)
                return "error in SQLParamData " + kv::StmtState(h);
            // Text is told from a number by its size. "on time" has 7 bytes and is put with that
            // length, while the 4-byte integer is put with 0, as its C type fixes the size. A text
            // put at execution must therefore not be 4 or 8 bytes long.
            const bool text = val.bytes.size() != 4 && val.bytes.size() != 8;
            SQLPutData(h, buffer, text ? static_cast<SQLLEN>(val.bytes.size()) : 0);
            rc = SQLParamData(h, &token);
        }
        if (!SQL_SUCCEEDED(rc))
            return "error " + kv::StmtState(h);
        // An empty answer means that the row is stored; the caller then reads it back by its key.
        return "";
    };
    // Runs on across all cases, because they share one table and rows are found by key alone.
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sql = std::string("INSERT INTO t (k, ") + c.column + ") VALUES (?, ?)";
        // Used for the long-lived statement and for each fresh one, so the two differ in nothing
        // but how often they have been executed.
        auto prepare = [&](SQLHSTMT h) {
            SQLFreeStmt(h, SQL_CLOSE);
            SQLFreeStmt(h, SQL_RESET_PARAMS);
            EXPECT_EQ(SQLPrepare(h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS);
            EXPECT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                      SQL_SUCCESS);
            // Column size 12 matches the VARCHAR(12). The buffer length is the full 64 bytes for
            // text and 8 for the other types.
            EXPECT_EQ(SQLBindParameter(h, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 12, 0, buffer,
                                       c.cType == SQL_C_CHAR || c.cType == SQL_C_WCHAR ? sizeof buffer : 8, &len),
                      SQL_SUCCESS);
        };
        // Once for each case and not once for each run: the statement under test must carry its
        // state from one value to the next.
        prepare(s.stmt);
        for (size_t r = 0; r < c.runs.size(); ++r) {
            SCOPED_TRACE(r);
            // Each value takes two keys, one for the statement run again and one for the
            // reference: the first value gets 1 and 2, the second 3 and 4.
            const int again = ++k;
            const int first = ++k;
            const std::string got = run(s.stmt, again, c.runs[r]);
            // The reference is a new handle that has executed nothing yet, so no earlier value can
            // have shaped its answer.
            SQLHSTMT fresh = s.NewStmt();
            prepare(fresh);
            const std::string want = run(fresh, first, c.runs[r]);
            SQLFreeHandle(SQL_HANDLE_STMT, fresh);
            // The handle has just been freed, so its entry is taken off the session's list as
            // well. This has to come before the ScalarText calls below, which ask for further
            // statements and would put other handles at the end of the list.
            s.extra.pop_back();
            // Both empty when the value was stored, or both the same error with the same SQLSTATE.
            EXPECT_EQ(got, want);
            // Refused in the same way by both statements: there is no row to compare.
            if (!want.empty())
                continue;
            const std::string select = std::string("SELECT ") + c.column + " FROM t WHERE k = ";
            EXPECT_EQ(ScalarText(s, select + std::to_string(again)), ScalarText(s, select + std::to_string(first)));
        }
    }
    // The table of what a first run stores, for the values that cover each
    // kind of cell (the comparison above holds both runs to it).
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t WHERE i = -5"), "2");
    // Each stored value gives two rows, so three values count as 'ab': the text itself, "ab" with
    // zero bytes behind it at length 5, and the wide "abcd" cut by its length of 4 bytes to two
    // characters.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t WHERE v = 'ab'"), "6");
    // Comes from "abcdef" with length 3. The text "abc" with length -7 must not be stored, or
    // there would be four.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t WHERE v = 'abc'"), "2");
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t WHERE v = 'w'"), "2");
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t WHERE v = 'on time'"), "2");
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t WHERE v = '-9'"), "2");
    // Five values store NULL, two rows each: the long with SQL_NULL_DATA, the long with
    // SQL_DEFAULT_PARAM, the double, the all-zero date and the text. Empty text must not be among
    // them.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t WHERE d IS NULL AND k > 0 AND i IS NULL AND v IS NULL AND "
                            "b IS NULL AND f IS NULL"),
              "10");
}

// A prepared INSERT whose bindings change between runs: another buffer of
// the same type, another C type, a bind offset set after a run and then
// moved. Each run stores the value the binding in force points at.
TEST_P(Params, BindingsChangedBetweenRuns)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (k INTEGER, v VARCHAR(20))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    // The spare elements are there for the bind offset at the end, which makes the driver read
    // keys[2] without a new binding.
    SQLINTEGER keys[4] = {1, 2, 0, 0};
    char text[2][21] = {"first", "second"};
    SQLLEN nts[2] = {SQL_NTS, SQL_NTS};
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &keys[0], 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text[0], 21, &nts[0]),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
    // Other buffers of the same types.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &keys[1], 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text[1], 21, &nts[1]),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
    // Another C type for each: the key as text, the text from a double.
    double amount = 2.5;
    // The key now comes as the text "3" for an INTEGER column and the text from a double. If
    // either conversion were kept from the run before, the row with key 3 would be missing or
    // would not read "2.5".
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, (SQLPOINTER) "3", 0, &nts[0]),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_VARCHAR, 20, 0, &amount, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
    // Back to the arrays, then a bind offset of one element set after a run.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, 21, nts), SQL_SUCCESS);
    // Changed after binding: the driver has to read the buffer when it executes, so this run
    // stores the key 4.
    keys[0] = 4;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
    SQLLEN offset = 0;
    // The statement is given the address of the offset, which is read anew at each execution. It
    // is 0 for now, so the next run must store the same text as before.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    keys[0] = 5;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
    offset = sizeof(SQLLEN);  // the key moves two elements, the length one, the text as far
    keys[2] = 6;
    // With an 8-byte SQLLEN the offset moves the text to text[0] + 8, behind "first" and its
    // terminator, the key to keys[2] and the indicator to nts[1]. The six bytes are "moved" and
    // its terminator.
    memcpy(text[0] + sizeof(SQLLEN), "moved", 6);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
    EXPECT_EQ(ScalarText(s, "SELECT v FROM t WHERE k = 1"), "first");
    EXPECT_EQ(ScalarText(s, "SELECT v FROM t WHERE k = 2"), "second");
    EXPECT_EQ(ScalarText(s, "SELECT v FROM t WHERE k = 3"), "2.5");
    EXPECT_EQ(ScalarText(s, "SELECT v FROM t WHERE k = 4"), "first");
    // The runs with keys 4 and 5 both read text[0] from its start, the second by way of an offset
    // of 0.
    EXPECT_EQ(ScalarText(s, "SELECT v FROM t WHERE k = 5"), "first");
    EXPECT_EQ(ScalarText(s, "SELECT v FROM t WHERE k = 6"), "moved");
}

// An SQL type outside ODBC is refused when bound (HY004); a C type of ODBC
// that the driver does not convert is 07006, also through the ODBC 1 binding.
// (unixODBC itself answers HY003 for a C type outside ODBC: the driver's
// answer is in the direct tests.) The statement stays usable.
TEST_P(Params, UnknownTypesAreRefusedAtBind)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    SQLINTEGER value = 5;
    SQLLEN len = sizeof value;
    // The type is refused by the bind call itself, before any statement is prepared, so nothing
    // needs to be executed to see the error.
    EXPECT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, -9999, 10, 0, &value, 0, &len), SQL_ERROR);
    EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "HY004" : "S1004");
    // An interval is a C type ODBC knows, hence the answer "this conversion is not served" instead
    // of "no such type". The state 07006 is the same in both versions.
    EXPECT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_INTERVAL_DAY, SQL_INTEGER, 10, 0, &value, 0, &len),
              SQL_ERROR);
    EXPECT_EQ(State(s), "07006");
    // The older call has no direction and no buffer length, but must end in the same check.
    EXPECT_EQ(SQLSetParam(s.stmt, 1, SQL_C_INTERVAL_DAY, SQL_INTEGER, 10, 0, &value, &len), SQL_ERROR);
    EXPECT_EQ(State(s), "07006");
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &value, 0, &len),
              SQL_SUCCESS);
    // The good parameter is already bound while this statement without markers runs. The binding
    // has to survive it and serve the INSERT that follows.
    ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(ScalarText(s, "SELECT a FROM t"), "5");
}

// A statement serves at most 1,024 parameter markers: one with more is
// refused at prepare with a message naming the limit, never counted with a
// wrapped 16-bit number, and the statement stays usable.
TEST_P(Params, MarkerLimitAtPrepare)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS);
    // The first marker is part of the opening text, so the loop adds markers - 1 more. It starts
    // at 1 for that reason; for one marker the result is "IN (?)".
    auto text = [](size_t markers) {
        std::string sql = "SELECT a FROM t WHERE a IN (?";
        for (size_t i = 1; i < markers; ++i)
            sql += ",?";
        return sql + ")";
    };
    const std::string syntax = GetParam() == SQL_OV_ODBC3 ? "42000" : "37000";
    // The limit and one above it, then two counts that 16 bits would spoil: 40000 would become
    // -25536 in a signed count, and 70000 would wrap to 4464.
    struct Case {
        size_t markers;
        bool ok;
    } cases[] = {{1024, true}, {1025, false}, {40000, false}, {70000, false}};
    for (const Case& c : cases) {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        std::string sql = text(c.markers);
        SQLRETURN rc = SQLPrepare(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        // Starts at a value no statement can have, so a count that was not written is noticed.
        SQLSMALLINT n = -1;
        if (c.ok) {
            ASSERT_EQ(rc, SQL_SUCCESS) << c.markers << ": " << s.Diag().message;
            EXPECT_EQ(SQLNumParams(s.stmt, &n), SQL_SUCCESS);
            EXPECT_EQ(n, static_cast<SQLSMALLINT>(c.markers));
            continue;
        }
        ASSERT_EQ(rc, SQL_ERROR) << c.markers;
        kv::DiagRec d = s.Diag();
        EXPECT_EQ(d.state, syntax) << c.markers;
        // The text is checked beside the state because 42000 (37000 under ODBC 2) covers any
        // syntax error; the message tells that the limit was the reason.
        EXPECT_NE(d.message.find("Too many parameter markers"), std::string::npos) << d.message;
        EXPECT_NE(d.message.find("1024"), std::string::npos) << d.message;
        // Nothing prepared: no count to answer.
        EXPECT_EQ(SQLNumParams(s.stmt, &n), SQL_ERROR) << c.markers;
    }
    // After three refused statements the same handle binds and executes an ordinary one.
    SQLINTEGER v = 1;
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &v, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(ScalarText(s, "SELECT a FROM t"), "1");
}

// 1000 rows column-wise: one ignored, one failing (duplicate key); the status
// array tells which, every other row is in.
TEST_P(Params, ArrayWithIgnoredAndFailingRows)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER PRIMARY KEY, c VARCHAR(20), d DATE)"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    constexpr int N = 1000;
    std::vector<SQLINTEGER> ids(N);
    // One flat block with 20 bytes to a row. The buffer length given when binding is also the step
    // from one row to the next, so it must stay equal to the 20 used here; the dates do the same
    // with 24.
    std::vector<char> texts(N * 20);
    std::vector<SQLLEN> textLens(N), dateLens(N);
    std::vector<char> dates(N * 24);
    // The status starts at a value that is none of the status codes, so a row the driver did not
    // report on can't pass for a good one.
    std::vector<SQLUSMALLINT> status(N, 0xFFFF), ops(N, SQL_PARAM_PROCEED);
    for (int r = 0; r < N; ++r) {
        // Rows count from 0 and ids from 1: row r has id r + 1 and the text "row r". The queries
        // at the end go by id.
        ids[r] = r + 1;
        snprintf(&texts[r * 20], 20, "row %d", r);
        // Every seventh text is NULL, beginning with row 3, which is why id 4 reads as "<null>"
        // and id 5 as "row 4".
        textLens[r] = r % 7 == 3 ? SQL_NULL_DATA : SQL_NTS;
        // Escapes, plain text and NULL mixed in one column.
        if (r % 3 == 0)
            snprintf(&dates[r * 24], 24, "{d '2020-01-%02d'}", r % 28 + 1);
        else
            snprintf(&dates[r * 24], 24, "2020-02-%02d", r % 28 + 1);
        // Rows 1, 6, 11 and so on have no date, so id 2 is NULL. The days run from 1 to 28 and are
        // good in both months used above.
        dateLens[r] = r % 5 == 1 ? SQL_NULL_DATA : SQL_NTS;
    }
    ids[600] = 17;  // duplicate of row 16
    // Row 300 has id 301, which must be missing from the table. Its place in the status array says
    // unused, not failed.
    ops[300] = SQL_PARAM_IGNORE;
    SQLULEN processed = 0;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)N, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_OPERATION_PTR, ops.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, texts.data(), 20, textLens.data()),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, dates.data(), 24,
                               dateLens.data()),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS_WITH_INFO);
    // 999: the failing row was processed, the ignored one was not.
    EXPECT_EQ(processed, static_cast<SQLULEN>(N - 1));
    EXPECT_EQ(status[300], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[600], SQL_PARAM_ERROR);
    int good = 0;
    for (int r = 0; r < N; ++r)
        good += status[r] == SQL_PARAM_SUCCESS;
    // 1000 rows less the ignored one and the duplicate. The status array, SQLRowCount and the
    // table itself must all come to 998.
    EXPECT_EQ(good, N - 2);
    SQLLEN count = -99;
    EXPECT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, N - 2);
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), std::to_string(N - 2));
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t WHERE i = 301"), "0");
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t WHERE i = 4"), "<null>");
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t WHERE i = 5"), "row 4");
    EXPECT_EQ(ScalarText(s, "SELECT d FROM t WHERE i = 1"), "2020-01-01");
    EXPECT_EQ(ScalarText(s, "SELECT d FROM t WHERE i = 2"), "<null>");
    // Row 2 is not a multiple of 3, so it was sent as plain text with day 2 + 1. Id 1 came through
    // the {d ...} escape, and both forms work in one column.
    EXPECT_EQ(ScalarText(s, "SELECT d FROM t WHERE i = 3"), "2020-02-03");
}

// SQLRowCount after a parameter array is the sum of the rows its parameter
// rows changed, rows that failed counting nothing, whichever row fails (an
// UPDATE or DELETE row may change several rows, or none). The status array
// and the rows processed stay as they are.
TEST_P(Params, ArrayRowCountIsTheSumOfItsRows)
{
    constexpr int kSet = 5;
    struct Case {
        const char* what;
        const char* sql;
        // Values of the first and second marker, one for each row of the set, all sent as text.
        // Numbers as text make it possible to send "x1", which is no integer.
        const char* first[kSet];
        const char* second[kSet];  // null: the statement has one parameter
        SQLUSMALLINT status[kSet];
        SQLLEN count;
    };
    constexpr SQLUSMALLINT ok = SQL_PARAM_SUCCESS;
    constexpr SQLUSMALLINT bad = SQL_PARAM_ERROR;
    // t holds ids 1..10 in groups g = id % 3 (0: 3 rows, 1: 4 rows, 2: 3
    // rows); row 5 (group 2) is referenced by another table.
    const Case cases[] = {
        {"insert, the second row a duplicate key",
         "INSERT INTO t (id, g) VALUES (?, ?)",
         {"11", "1", "12", "13", "14"},
         {"0", "0", "0", "0", "0"},
         {ok, bad, ok, ok, ok},
         4},
        {"insert, a value the driver refuses",
         "INSERT INTO t (id, g) VALUES (?, ?)",
         {"11", "x1", "12", "13", "14"},
         {"0", "0", "0", "0", "0"},
         {ok, bad, ok, ok, ok},
         4},
        {"update of several rows each, the second too long",
         "UPDATE t SET c = ? WHERE g = ?",
         {"a", "toolong", "b", "c", "d"},
         {"0", "1", "2", "7", "1"},
         {ok, bad, ok, ok, ok},
         10},
        {"update, every row good",
         "UPDATE t SET c = ? WHERE g = ?",
         {"a", "b", "c", "d", "e"},
         {"0", "1", "2", "7", "1"},
         {ok, ok, ok, ok, ok},
         14},
        {"delete of groups, the referenced one failing second and last",
         "DELETE FROM t WHERE g = ?",
         {"0", "2", "1", "7", "2"},
         {nullptr, nullptr, nullptr, nullptr, nullptr},
         {ok, bad, ok, ok, bad},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes or deletes rows, so each one starts with a new session and fills the
        // tables again.
        Session s(GetParam());
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (id INTEGER PRIMARY KEY, g INTEGER, c VARCHAR(5))",
                               "CREATE TABLE r (id INTEGER, FOREIGN KEY (id) REFERENCES t (id))"}));
        for (int id = 1; id <= 10; ++id)
            ASSERT_TRUE(SQL_SUCCEEDED(
                s.Exec("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id % 3) + ", 'n')")));
        // This row is what makes deleting group 2 fail: the group holds the ids 2, 5 and 8, and id
        // 5 is now referred to by a foreign key.
        ASSERT_TRUE(s.ExecAll({"INSERT INTO r VALUES (5)"}));

        char first[kSet][16] = {}, second[kSet][16] = {};
        SQLLEN firstLens[kSet], secondLens[kSet];
        for (int r = 0; r < kSet; ++r) {
            strcpy(first[r], c.first[r]);
            firstLens[r] = SQL_NTS;
            // With one marker the second array stays empty, and it is not bound either.
            if (c.second[r] != nullptr)
                strcpy(second[r], c.second[r]);
            secondLens[r] = SQL_NTS;
        }
        std::vector<SQLUSMALLINT> status(kSet, 0xFFFF);
        SQLULEN processed = 0;
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)kSet, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
        // The first marker is the text column in the UPDATE cases and a number in the others.
        const bool text = strncmp(c.sql, "UPDATE", 6) == 0;
        ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, text ? SQL_VARCHAR : SQL_INTEGER, 10, 0,
                                   first, sizeof first[0], firstLens),
                  SQL_SUCCESS);
        // Tested on the first row alone: within a case the second values are either all there or
        // all null.
        if (c.second[0] != nullptr) {
            ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0, second,
                                       sizeof second[0], secondLens),
                      SQL_SUCCESS);
        }
        bool anyBad = false;
        for (SQLUSMALLINT st : c.status)
            anyBad = anyBad || st == bad;
        // A failing row does not stop the set. The call answers success with information and the
        // remaining rows still run.
        EXPECT_EQ(SQLExecute(s.stmt), anyBad ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << s.Diag().message;
        // Failing rows count as processed, so this is 5 in every case.
        EXPECT_EQ(processed, static_cast<SQLULEN>(kSet));
        for (int r = 0; r < kSet; ++r)
            EXPECT_EQ(status[r], c.status[r]) << "row " << r;
        SQLLEN count = -99;
        EXPECT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
        // For the update with a text too long: group 0 changes 3 rows, group 1 fails, group 2
        // changes 3, group 7 has none and group 1 then changes 4, 10 in all. With every row good
        // it is 3 + 4 + 3 + 0 + 4 = 14. The delete removes 3 + 4 = 7. A row that finds nothing to
        // change is a success that adds 0.
        EXPECT_EQ(count, c.count);
        // Asked again, the count stands.
        EXPECT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, c.count);
    }
}

// Every failing row of a parameter array has its own diagnostic record, in
// row order, whose SQL_DIAG_ROW_NUMBER is that row (1-based): a row the
// database refuses (a CHECK), a value the driver refuses (no such day), and
// the one row left to run of an array whose other rows are ignored.
TEST_P(Params, EveryFailingRowOfAnArrayHasItsRecord)
{
    const bool odbc3 = GetParam() == SQL_OV_ODBC3;
    const std::string badDay = odbc3 ? "22007" : "22008";
    // One expected diagnostic record: its SQLSTATE and the number of the row it belongs to,
    // counted from 1.
    struct Record {
        std::string state;
        SQLLEN row;
    };
    const struct {
        const char* what;
        SQLUSMALLINT ops[3];
        SQLRETURN rc;
        SQLUSMALLINT status[3];
        std::vector<Record> records;
    } cases[] = {
        {"every row runs",
         {SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED},
         SQL_SUCCESS_WITH_INFO,
         {SQL_PARAM_ERROR, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR},
         {{"23000", 1}, {badDay, 3}}},
        {"only the last row runs",
         {SQL_PARAM_IGNORE, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED},
         SQL_ERROR,
         {SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_ERROR},
         {{badDay, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(GetParam());
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER CHECK (i > 0), ts TIMESTAMP)"), SQL_SUCCESS);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        // Row 1 breaks the CHECK with its -1, and row 3 names 29 February in 2023, which is no
        // leap year. Row 2 is good.
        SQLINTEGER ids[3] = {-1, 2, 3};
        char stamps[3][24] = {"2023-01-31 10:00:00", "2023-02-28 10:00:00", "2023-02-29 10:00:00"};
        SQLLEN stampLens[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
        SQLUSMALLINT status[3] = {0xFFFF, 0xFFFF, 0xFFFF}, ops[3];
        // The statement is given a pointer to writable memory, so the operations are copied out of
        // the constant table.
        memcpy(ops, c.ops, sizeof ops);
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, stamps,
                                   sizeof stamps[0], stampLens),
                  SQL_SUCCESS);
        // When a row got through, the failures come as SQL_SUCCESS_WITH_INFO. When the one row
        // that ran has failed, the whole call is SQL_ERROR.
        EXPECT_EQ(SQLExecute(s.stmt), c.rc);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(status[r], c.status[r]) << "row " << r + 1;
        SQLINTEGER count = -1;
        // Record number 0 addresses the header, which holds the number of records. Comparing it
        // first rules out additional records.
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(count, static_cast<SQLINTEGER>(c.records.size()));
        // Diagnostic records count from 1 and the expected list from 0. The row 1 error comes from
        // the database and the row 3 error from the driver, yet they must appear in the order of
        // the rows.
        for (SQLSMALLINT k = 1; k <= count; ++k) {
            const Record& want = c.records[k - 1];
            SQLCHAR state[6] = {0};
            SQLINTEGER native = 0;
            SQLCHAR msg[512] = {0};
            SQLSMALLINT len = 0;
            ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, s.stmt, k, state, &native, msg, sizeof msg, &len), SQL_SUCCESS);
            EXPECT_EQ(reinterpret_cast<char*>(state), want.state) << "record " << k << ": " << msg;
            SQLLEN row = 0;
            // The row number is a field of its own and is not part of SQLGetDiagRec. In the second
            // case it must be 3 although only one row ran: ignored rows still count as positions.
            ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, k, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(row, want.row) << "record " << k;
        }
        // Row 2 is stored in the first case and nothing in the second.
        EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), c.rc == SQL_ERROR ? "0" : "1");
    }
}

// A parameter array whose every row is ignored runs nothing: it counts 0
// (also after a run that counted rows) and, having changed no row, answers
// SQL_NO_DATA under ODBC 3 (SQL_SUCCESS under ODBC 2).
TEST_P(Params, ArrayOfIgnoredRowsCountsNothing)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLINTEGER ids[3] = {1, 2, 3};
    SQLUSMALLINT status[3], ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    // Starts at a number that neither run can produce.
    SQLULEN processed = 99;
    // The attributes and the binding are set before anything is prepared and must hold for both
    // statements of the loop.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    // The order matters: the DELETE finds the three rows the INSERT has stored, which gives it a
    // count of 3 as well.
    for (const char* sql : {"INSERT INTO t VALUES (?)", "DELETE FROM t WHERE i = ?"}) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS);
        // Set back for the second statement, since the first pass left every row ignored.
        std::fill(std::begin(ops), std::end(ops), SQL_PARAM_PROCEED);
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State(s);
        SQLLEN count = -99;
        ASSERT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 3);
        // The driver holds the address of this array, so changing its content is enough; the
        // statement is executed again without new attributes.
        std::fill(std::begin(ops), std::end(ops), SQL_PARAM_IGNORE);
        EXPECT_EQ(SQLExecute(s.stmt), GetParam() == SQL_OV_ODBC3 ? SQL_NO_DATA : SQL_SUCCESS);
        EXPECT_EQ(processed, 0u);
        for (SQLUSMALLINT st : status)
            EXPECT_EQ(st, SQL_PARAM_UNUSED);
        // The count of 3 from the run before must be gone, even though no row was sent this time.
        ASSERT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 0);
        // The same number is kept in the header of the diagnostics and must agree with
        // SQLRowCount.
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, 0, SQL_DIAG_ROW_COUNT, &count, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(count, 0);
    }
    // Three rows came in and three went out. A row stored by the run that ignored them all would
    // show here.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "0");
}

// Row-wise binding with a bind offset; SQLParamOptions sets the set size.
TEST_P(Params, RowWiseWithBindOffset)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, c VARCHAR(10), x DOUBLE PRECISION)"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // Each value lies next to its own indicator, as a program's record would have it. The compiler
    // may leave gaps between the members, so the step from row to row is taken from sizeof(Row).
    struct Row {
        SQLINTEGER i;
        SQLLEN iInd;
        char c[10];
        SQLLEN cLen;
        double x;
        SQLLEN xInd;
    };
    Row rows[2][3] = {};  // the second block is what the offset selects
    for (int r = 0; r < 3; ++r) {
        // Only the second block is filled. If the offset were not applied, the zeroed first block
        // would be stored and the queries below would find no id 10, 11 or 12.
        rows[1][r].i = 10 + r;
        snprintf(rows[1][r].c, sizeof rows[1][r].c, "v%d", r);
        rows[1][r].cLen = SQL_NTS;
        rows[1][r].x = r + 0.5;
        rows[1][r].xInd = r == 1 ? SQL_NULL_DATA : 0;
    }
    // The size of three whole rows, which leads from rows[0] to rows[1].
    SQLLEN offset = sizeof rows[0];
    SQLULEN processed = 0;
    // A bind type other than 0 switches from column-wise to row-wise: all parameters then move on
    // by this many bytes from one row to the next.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    // The ODBC 1 way to give the set size and the address for the rows processed in one call.
    ASSERT_EQ(SQLParamOptions(s.stmt, 3, &processed), SQL_SUCCESS);
    SQLULEN got = 0;
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_TYPE, &got, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, sizeof(Row));
    // The address read is the bound one plus the offset plus the row times sizeof(Row), for the
    // value and its indicator alike. For the third row that leads from rows[0][0].i to
    // rows[1][2].i, which is 12.
    ASSERT_EQ(
        SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &rows[0][0].i, 0, &rows[0][0].iInd),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, rows[0][0].c, 10,
                               &rows[0][0].cLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &rows[0][0].x, 0,
                               &rows[0][0].xInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS) << State(s);
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "3");
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t WHERE i = 12"), "v2");
    EXPECT_EQ(ScalarText(s, "SELECT x FROM t WHERE i = 11"), "<null>");
    EXPECT_EQ(ScalarText(s, "SELECT x FROM t WHERE i = 10"), "0.5");
}

// Values supplied at execution in uneven pieces: text up to the column's
// width, binary, NULL, a date as text pieces, a fixed-size value.
TEST_P(Params, DataAtExecutionInPieces)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, c VARCHAR(4000), b VARBINARY(4000), d DATE, n VARCHAR(10))"),
              SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    std::string text;
    for (int k = 0; text.size() < 4000; ++k)
        text += static_cast<char>('a' + k % 26);
    // Begins 00 07 0E 15 and has further zero bytes along the way, so any step that treated the
    // value as text would cut it short.
    std::string bin(4000, '\0');
    for (size_t k = 0; k < bin.size(); ++k)
        bin[k] = static_cast<char>(k * 7);
    // Two ways to say "at execution": with the total length announced, as for the long text and
    // the binary value, or with no length at all.
    SQLLEN daeI = SQL_DATA_AT_EXEC, daeC = SQL_LEN_DATA_AT_EXEC(4000), daeB = SQL_LEN_DATA_AT_EXEC(4000),
           daeD = SQL_DATA_AT_EXEC, daeN = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    // For a value supplied later the buffer pointer is not read as data. It comes back from
    // SQLParamData to tell which parameter is wanted, so plain numbers from 1 to 5 do.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, (SQLPOINTER)1, 0, &daeI),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4000, 0, (SQLPOINTER)2, 0, &daeC),
              SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4000, 0, (SQLPOINTER)3, 0, &daeB),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, (SQLPOINTER)4, 0, &daeD),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (SQLPOINTER)5, 0, &daeN),
              SQL_SUCCESS);
    // A piece before any SQLParamData is a sequence error.
    EXPECT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "x", 1), SQL_ERROR);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    // Adds up to 4000. The uneven sizes put the joints in places that match no round buffer size.
    const size_t cuts[] = {1, 999, 7, 1993, 1000};
    for (int p = 1; p <= 5; ++p) {
        // Each call ends the parameter before it and names the next one. Five parameters need five
        // calls here and a sixth after the loop, which runs the INSERT.
        ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << State(s);
        ASSERT_EQ(token, (SQLPOINTER)(intptr_t)p);
        switch (p) {
        case 1: {
            SQLINTEGER v = 42;
            ASSERT_EQ(SQLPutData(s.stmt, &v, sizeof v), SQL_SUCCESS);
            break;
        }
        case 2:
        case 3: {
            const std::string& all = p == 2 ? text : bin;
            size_t at = 0;
            for (size_t n : cuts) {
                ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)(all.data() + at), (SQLLEN)n), SQL_SUCCESS);
                at += n;
            }
            break;
        }
        case 4:
            // The pieces are measured in turn by terminator, by length and by terminator, and make
            // "2021-07-08". None of them is a date alone, so the text can be judged only when it
            // is complete.
            ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "2021-", SQL_NTS), SQL_SUCCESS);
            ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "07-0", 4), SQL_SUCCESS);
            ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "8", SQL_NTS), SQL_SUCCESS);
            break;
        case 5:
            // A NULL is given as one piece without a buffer.
            ASSERT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
            break;
        }
    }
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    // The values are spent: a stray piece is a sequence error.
    EXPECT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "x", 1), SQL_ERROR);
    EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "HY010" : "S1010");
    EXPECT_EQ(ScalarText(s, "SELECT i FROM t"), "42");
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t"), text);
    EXPECT_EQ(ScalarText(s, "SELECT LENGTH(b) FROM t"), "4000");
    EXPECT_EQ(ScalarText(s, "SELECT d FROM t"), "2021-07-08");
    EXPECT_EQ(ScalarText(s, "SELECT n FROM t"), "<null>");
    std::string hex;
    for (int k = 0; k < 4; ++k) {
        char h[3];
        // The cast keeps a byte above 7F from being widened as a negative number, which would
        // print as more than two digits.
        snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(bin[k]));
        hex += h;
    }
    // The first four bytes, 00070E15, are enough here, as the length has been checked above.
    EXPECT_EQ(ScalarText(s, "SELECT b FROM t").substr(0, 8), hex);
    // Binary pieces cannot be measured by a terminator.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    SQLINTEGER v = 43;
    // Length 0 for an integer is accepted because the C type fixes the size.
    ASSERT_EQ(SQLPutData(s.stmt, &v, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    // An empty piece is still a value: the column must hold an empty string and not NULL.
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "ab", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "HY090" : "S1090");
    // A failed piece ends the sequence; the execute starts over.
    EXPECT_EQ(SQLParamData(s.stmt, &token), SQL_ERROR);
    // Everything starts over with the first parameter; the values given before the failure are not
    // kept.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, &v, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "ab", 2), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    // An ODBC escape is understood in a value put at execution just as in a bound one.
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "{d '2021-07-09'}", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "x", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t WHERE i = 43"), "");
    EXPECT_EQ(ScalarText(s, "SELECT d FROM t WHERE i = 43"), "2021-07-09");
}

// Values at execution in a parameter array: each row's value is asked for
// with that row's address; an ignored row is not asked for.
TEST_P(Params, DataAtExecutionInAnArray)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, c VARCHAR(20))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLINTEGER ids[4] = {1, 2, 3, 4};
    char texts[4][20] = {"", "plain", "", ""};
    // Whether a value is asked for is decided row by row: rows 0 and 2 are, row 1 has its text in
    // the buffer, and row 3 would be but is ignored.
    SQLLEN lens[4] = {SQL_DATA_AT_EXEC, SQL_NTS, SQL_LEN_DATA_AT_EXEC(5), SQL_DATA_AT_EXEC};
    SQLUSMALLINT ops[4] = {SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE};
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)4, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, texts, 20, lens),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    // In an array the token is the address of that row's own element, the bound address plus 20
    // bytes for each row. The program can tell the row from it.
    EXPECT_EQ(token, (SQLPOINTER)texts[0]);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "fir", 3), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "st", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    // Row 1 is passed over, so the second question is about the third row.
    EXPECT_EQ(token, (SQLPOINTER)texts[2]);
    // Five bytes were announced for this row. A NULL may be given all the same.
    ASSERT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    // No question is left, since row 3 is ignored, so this call runs the statement.
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "3");
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t WHERE i = 1"), "first");
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t WHERE i = 2"), "plain");
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t WHERE i = 3"), "<null>");
}

// The agent asks for values at execution: pieces of the largest widths in
// uneven cuts (narrow and wide text, binary), "abc" + "def", NULL by piece,
// values of every kind that travel as text (BIGINT, NUMERIC, GUID, dates).
TEST_P(Params, DataAtExecutionThroughTheAgent)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(
        s.Exec(
            "CREATE TABLE t (k INTEGER, c VARCHAR(31000), w VARCHAR(31100), b VARBINARY(31000), "
            "g BIGINT, gt VARCHAR(40), n NUMERIC(20,4), u VARCHAR(40), ts TIMESTAMP, z VARCHAR(10), gn NUMERIC(20,0))"),
        SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    std::string text;
    std::u16string wide;
    std::string bin(31000, '\0');
    // The accented letter stands at every thousandth place, 31 times in all. It takes two bytes in
    // UTF-8 and one unit in UTF-16, so the wide text has 31000 characters but 31031 bytes once
    // converted, and places counted in bytes would drift.
    for (size_t k = 0; k < 31000; ++k) {
        text += static_cast<char>('a' + k % 26);
        wide += static_cast<char16_t>(k % 1000 == 0 ? u'\u00e9' : u'A' + k % 26);
        bin[k] = static_cast<char>(k * 13 + 1);
    }
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", SQL_NTS),
              SQL_SUCCESS);
    SQLLEN dae[11];
    // Announces a length of 0, while up to 62000 bytes follow. The announced length must not limit
    // what may be put.
    for (SQLLEN& d : dae)
        d = SQL_LEN_DATA_AT_EXEC(0);
    struct Bind {
        SQLSMALLINT cType, sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
    };
    // Entry p belongs to marker p + 1 and to the case of the same number in the switch below. The
    // three have to be changed together.
    const Bind binds[11] = {{SQL_C_LONG, SQL_INTEGER, 0, 0},         {SQL_C_CHAR, SQL_VARCHAR, 31000, 0},
                            {SQL_C_WCHAR, SQL_WVARCHAR, 31000, 0},   {SQL_C_BINARY, SQL_VARBINARY, 31000, 0},
                            {SQL_C_SBIGINT, SQL_BIGINT, 0, 0},       {SQL_C_SBIGINT, SQL_VARCHAR, 40, 0},
                            {SQL_C_NUMERIC, SQL_NUMERIC, 20, 4},     {SQL_C_GUID, SQL_VARCHAR, 40, 0},
                            {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 9}, {SQL_C_CHAR, SQL_VARCHAR, 10, 0},
                            {SQL_C_UBIGINT, SQL_BIGINT, 0, 0}};
    for (int p = 0; p < 11; ++p)
        ASSERT_EQ(SQLBindParameter(s.stmt, p + 1, SQL_PARAM_INPUT, binds[p].cType, binds[p].sqlType, binds[p].size,
                                   binds[p].digits, (SQLPOINTER)(intptr_t)(p + 1), 0, &dae[p]),
                  SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA) << State(s);
    // The sum is 31000, the full width. Single elements at both ends and one very large piece
    // exercise short and long joints in one value.
    const size_t cuts[] = {1, 9999, 7, 13, 20979, 1};
    // The cuts count elements and unit is the bytes in each, so a wide text is cut between UTF-16
    // units and never inside one.
    auto pieces = [&](const char* all, size_t unit) {
        size_t at = 0;
        for (size_t n : cuts) {
            ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)(all + at * unit), (SQLLEN)(n * unit)), SQL_SUCCESS) << State(s);
            at += n;
        }
    };
    SQLPOINTER token = nullptr;
    for (int p = 1; p <= 11; ++p) {
        ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << State(s);
        ASSERT_EQ(token, (SQLPOINTER)(intptr_t)p);
        switch (p) {
        case 1: {
            SQLINTEGER v = 7;
            ASSERT_EQ(SQLPutData(s.stmt, &v, 0), SQL_SUCCESS);  // a fixed size takes its size
            // A fixed-size value comes in one piece.
            EXPECT_EQ(SQLPutData(s.stmt, &v, sizeof v), SQL_ERROR);
            EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "HY010" : "S1010");
            // The driver manager ends the dialogue after a failed piece; a
            // new execute starts over and the handle goes on.
            ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA) << State(s);
            // The new dialogue asks for parameter 1 again, so the loop goes on to 2 as if nothing
            // had happened.
            ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << State(s);
            ASSERT_EQ(SQLPutData(s.stmt, &v, sizeof v), SQL_SUCCESS);
            break;
        }
        case 2:
            pieces(text.data(), 1);
            break;
        case 3:
            pieces(reinterpret_cast<const char*>(wide.data()), 2);
            break;
        case 4:
            pieces(bin.data(), 1);
            break;
        case 5:
        case 6: {
            // -(2^63 - 1) for the BIGINT column, far past what a double holds exactly, and a
            // thirteen-digit number for the text column, which 32 bits could not hold.
            SQLBIGINT v = p == 5 ? -9223372036854775807LL : 1234567890123LL;
            ASSERT_EQ(SQLPutData(s.stmt, &v, sizeof v), SQL_SUCCESS);
            break;
        }
        case 7: {
            SQL_NUMERIC_STRUCT num{};
            num.precision = 20;
            num.scale = 4;
            num.sign = 1;
            // The number fits in 64 bits, so eight bytes are filled; the upper eight stay zero
            // from the initialiser.
            uint64_t m = 123456789012ULL;  // 12345678.9012
            for (int i = 0; i < 8; ++i)
                num.val[i] = static_cast<SQLCHAR>(m >> (8 * i));
            ASSERT_EQ(SQLPutData(s.stmt, &num, sizeof num), SQL_SUCCESS);
            break;
        }
        case 8: {
            SQLGUID g = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
            ASSERT_EQ(SQLPutData(s.stmt, &g, sizeof g), SQL_SUCCESS);
            break;
        }
        case 9:
            // The escape is cut in the middle, so neither piece can be read alone. Joined, it
            // gives 09:10:11.25, stored with three decimals as .250.
            ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "{ts '2021-07-08 ", SQL_NTS), SQL_SUCCESS);
            ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "09:10:11.25'}", SQL_NTS), SQL_SUCCESS);
            break;
        case 10:
            ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "abc", SQL_NTS), SQL_SUCCESS);
            // A null pointer with length 0 is an empty piece and not a NULL: it adds nothing and
            // the value goes on. The last piece gives 3 of its 5 characters, which makes "abcdef".
            ASSERT_EQ(SQLPutData(s.stmt, nullptr, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "defgh", 3), SQL_SUCCESS);
            break;
        case 11: {
            // Above 2^53, so its last digits would be lost in a double. It goes through SQL_BIGINT
            // into a NUMERIC(20,0) column.
            SQLUBIGINT v = 98765432109876543ULL;
            ASSERT_EQ(SQLPutData(s.stmt, &v, sizeof v), SQL_SUCCESS);
            break;
        }
        }
    }
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "1");
    EXPECT_EQ(ScalarText(s, "SELECT k FROM t"), "7");
    EXPECT_EQ(ScalarText(s, "SELECT c FROM t"), text);
    EXPECT_EQ(ScalarText(s, "SELECT LENGTH(w) FROM t"), "31000");
    // The letters follow k % 26, so places 2 and 3 are B and C.
    EXPECT_EQ(ScalarText(s, "SELECT SUBSTRING(w, 1, 3) FROM t"), "\u00e9BC");
    // Place 1001 is k = 1000, an accented letter, and the next is k = 1001 with 1001 % 26 = 13, an
    // N. A piece lost, doubled or moved by one before that point would change this.
    EXPECT_EQ(ScalarText(s, "SELECT SUBSTRING(w, 1001, 2) FROM t"), "\u00e9N");
    EXPECT_EQ(ScalarText(s, "SELECT LENGTH(b) FROM t"), "31000");
    EXPECT_EQ(ScalarText(s, "SELECT g FROM t"), "-9223372036854775807");
    EXPECT_EQ(ScalarText(s, "SELECT gt FROM t"), "1234567890123");
    EXPECT_EQ(ScalarText(s, "SELECT n FROM t"), "12345678.9012");
    EXPECT_EQ(ScalarText(s, "SELECT u FROM t"), "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(ScalarText(s, "SELECT ts FROM t"), "2021-07-08 09:10:11.250");
    EXPECT_EQ(ScalarText(s, "SELECT z FROM t"), "abcdef");
    EXPECT_EQ(ScalarText(s, "SELECT gn FROM t"), "98765432109876543");
    std::string hex;
    for (int k = 0; k < 31000; ++k) {
        char h[3];
        snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(bin[k]));
        hex += h;
    }
    // All 62000 digits are compared, so an error at any joint shows. ScalarText collects them in
    // parts.
    EXPECT_EQ(ScalarText(s, "SELECT b FROM t"), hex);
    // The dialogue is over: a stray piece is a sequence error.
    EXPECT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "x", 1), SQL_ERROR);
    EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "HY010" : "S1010");
}

// Faults of a value put at execution are reported and leave the handle
// usable: text that is no timestamp (22007), bytes measured by a terminator
// (HY090), a NULL piece, and a value the database refuses.
TEST_P(Params, DataAtExecutionFaults)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (ts TIMESTAMP, b VARBINARY(10), c VARCHAR(3) NOT NULL)"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLLEN daeT = SQL_DATA_AT_EXEC, daeB = SQL_DATA_AT_EXEC, daeC = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 23, 3, (SQLPOINTER)1, 0, &daeT),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 10, 0, (SQLPOINTER)2, 0, &daeB),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, (SQLPOINTER)3, 0, &daeC),
              SQL_SUCCESS);
    SQLPOINTER token = nullptr;
    // A long text that is no timestamp never reaches the 16-byte cell.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    std::string junk(200, '9');
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)junk.c_str(), SQL_NTS), SQL_SUCCESS);
    // The piece itself was accepted. The text is complete only when the next parameter is asked
    // for, and that call reports the fault.
    EXPECT_EQ(SQLParamData(s.stmt, &token), SQL_ERROR);
    EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "22007" : "22008");
    // Bytes have no terminator.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA) << State(s);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    // A date without a time is enough for a timestamp; the call after it moves on to parameter 2.
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "2020-01-02", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << State(s);
    // Refused at once by SQLPutData, unlike the bad timestamp, because the length alone is wrong
    // whatever the content.
    EXPECT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "ab", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "HY090" : "S1090");
    // NULL into a NOT NULL column: the database's error, then a good row.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA) << State(s);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "2020-01-02 03:04:05", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    // The NULL piece is valid in itself. The NOT NULL column objects when the last SQLParamData
    // runs the INSERT.
    EXPECT_EQ(SQLParamData(s.stmt, &token), SQL_ERROR);
    EXPECT_FALSE(State(s).empty());
    // The next execution works with new values and nothing of the three failed ones, as the count
    // of 1 shows.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA) << State(s);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "\x01\x02", 2), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "ok", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "1");
    EXPECT_EQ(ScalarText(s, "SELECT ts FROM t"), "<null>");
    EXPECT_EQ(ScalarText(s, "SELECT b FROM t"), "0102");
    // SQLCancel ends a dialogue (the driver manager refuses SQL_CLOSE while
    // data are needed): a piece after it is a sequence error, nothing ran,
    // and the next execute starts afresh.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA) << State(s);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "2020-01-02", SQL_NTS), SQL_SUCCESS);
    // Refused, and the dialogue is still open afterwards, so SQLCancel has something to end.
    EXPECT_EQ(SQLFreeStmt(s.stmt, SQL_CLOSE), SQL_ERROR);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(s.stmt)));
    EXPECT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "x", 1), SQL_ERROR);
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "1");
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA) << State(s);
    for (const char* v : {"2021-03-04", "", "new"}) {
        ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << State(s);
        // Parameter 2 is binary and must not be measured by a terminator, so the empty value is
        // put with length 0 and the two texts with SQL_NTS.
        ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)v, v[0] != 0 ? SQL_NTS : 0), SQL_SUCCESS) << State(s);
    }
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    // A date without a time is stored as midnight.
    EXPECT_EQ(ScalarText(s, "SELECT ts FROM t WHERE c = 'new'"), "2021-03-04 00:00:00.000");
}

// Hexadecimal text for a binary column may be cut anywhere, inside a byte
// too; a value that ends inside a byte is refused.
TEST_P(Params, DataAtExecutionHexTextInOddPieces)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (b VARBINARY(10))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARBINARY, 10, 0, (SQLPOINTER)1, 0, &dae),
              SQL_SUCCESS);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    // Together "01aBCd". The digits of the first byte come in two pieces, and so do those of the
    // last, with an empty piece between that must not break a pair. Small and capital letters
    // count alike.
    for (const char* piece : {"0", "1aB", "", "C", "d"})
        ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)piece, SQL_NTS), SQL_SUCCESS) << State(s);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    EXPECT_EQ(ScalarText(s, "SELECT b FROM t"), "01ABCD");

    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    // Three digits are one byte and a half. The piece is accepted, since another digit could
    // follow, and the end of the value brings the error.
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "ABC", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(s.stmt, &token), SQL_ERROR);
    EXPECT_EQ(State(s), GetParam() == SQL_OV_ODBC3 ? "22018" : "22005");
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM t"), "1");
}

// A parameter array with values at execution in several rows: the agent asks
// row by row, column by column, and the rows processed follow.
TEST_P(Params, DataAtExecutionInSeveralRows)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, c VARCHAR(20), d VARCHAR(20))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLINTEGER ids[3] = {1, 2, 3};
    char c[3][20] = {"", "two", ""};
    char d[3][20] = {"", "", "three"};
    // Marks which cells are put at execution: c in rows 1 and 3, d in rows 1 and 2. The other two
    // have their text in the buffer.
    SQLLEN lc[3] = {SQL_DATA_AT_EXEC, SQL_NTS, SQL_DATA_AT_EXEC};
    SQLLEN ld[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_NTS};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, c, 20, lc), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, d, 20, ld), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_NEED_DATA);
    // One expected question: the address that comes back, the row number the counter shows at that
    // moment, and the value to answer with.
    struct Ask {
        SQLPOINTER token;
        SQLULEN row;
        const char* value;
    };
    // Row 1 asks for both columns before row 2 begins. Row 2 then asks for d alone and row 3 for c
    // alone, so four questions cover three rows.
    const Ask asks[] = {{c[0], 1, "c0"}, {d[0], 1, "d0"}, {d[1], 2, "d1"}, {c[2], 3, "c2"}};
    SQLPOINTER token = nullptr;
    for (const Ask& a : asks) {
        ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << State(s);
        EXPECT_EQ(token, a.token);
        // The counter is already at the row being asked about while the dialogue is open, so a
        // program can follow where the set stands.
        EXPECT_EQ(processed, a.row);
        ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)a.value, SQL_NTS), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(ScalarText(s, "SELECT c || '/' || d FROM t WHERE i = 1"), "c0/d0");
    EXPECT_EQ(ScalarText(s, "SELECT c || '/' || d FROM t WHERE i = 2"), "two/d1");
    EXPECT_EQ(ScalarText(s, "SELECT c || '/' || d FROM t WHERE i = 3"), "c2/three");

    // A query's value at execution: the result is fetched as any other.
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    // Resetting the parameters drops the bindings but not the set size, which would still be 3 for
    // the query.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    SQLLEN daeI = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, (SQLPOINTER)9, 0, &daeI),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT d FROM t WHERE i = ?", SQL_NTS), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    SQLINTEGER two = 2;
    ASSERT_EQ(SQLPutData(s.stmt, &two, sizeof two), SQL_SUCCESS);
    // For a query this last call opens the result, where an INSERT would have finished. Fetching
    // can start at once.
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    char buf[32] = {0};
    SQLLEN len = 0;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << State(s);
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "d1");
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
}

// A procedure call with outputs before and after the values supplied at
// execution: outputs have no column in the parameter Dataset, so the agent's
// columns are mapped past them and each token is the right binding's.
TEST_P(Params, DataAtExecutionAroundOutputsOfACall)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    // One output stands before the two inputs and one after them, so a marker's position and its
    // place among the inputs differ.
    ASSERT_EQ(s.Exec("CREATE PROCEDURE twice (OUT r INTEGER, IN a INTEGER, IN t VARCHAR(10), OUT u VARCHAR(20)) "
                     "BEGIN SET r = :a * 2; SET u = :t || '.' END"),
              SQL_SUCCESS)
        << State(s);
    SQLINTEGER r = 0;
    char u[32] = {0};
    SQLLEN rInd = 0, uLen = 0, daeA = SQL_DATA_AT_EXEC, daeT = SQL_LEN_DATA_AT_EXEC(3);
    // The markers of the call are numbered with the outputs included: the inputs are 2 and 3, and
    // their tokens are chosen to match.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &r, 0, &rInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, (SQLPOINTER)2, 0, &daeA),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (SQLPOINTER)3, 0, &daeT),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 4, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, u, sizeof u, &uLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"{call twice(?, ?, ?, ?)}", SQL_NTS), SQL_NEED_DATA) << State(s);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << State(s);
    // The first question is for marker 2. An answer of 3 here would mean that the output before it
    // had been miscounted.
    EXPECT_EQ(token, (SQLPOINTER)2);
    SQLINTEGER a = 21;
    ASSERT_EQ(SQLPutData(s.stmt, &a, sizeof a), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << State(s);
    EXPECT_EQ(token, (SQLPOINTER)3);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "ab", 2), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "c", SQL_NTS), SQL_SUCCESS);
    // The call runs now, and the output buffers are filled when this returns: 21 * 2 = 42, and
    // "ab" and "c" with the point added.
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << State(s);
    EXPECT_EQ(r, 42);
    EXPECT_STREQ(u, "abc.");
    // The length of an output text leaves out its terminator.
    EXPECT_EQ(uLen, 4);
}

// The compared columns type the markers.
TEST_P(Params, DescribeParamAfterPrepare)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER, b VARCHAR(30), c DATE)"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ENABLE_AUTO_IPD, (SQLPOINTER)SQL_TRUE, 0);
    struct Case {
        const char* sql;
        std::vector<SQLSMALLINT> types;
    };
    // Both ends of the BETWEEN take the type of b. In the INSERT the literal 1 fills the second
    // column, so the second marker belongs to the third column, a date. Its type code is SQL_DATE
    // under ODBC 2 and SQL_TYPE_DATE under ODBC 3.
    const Case cases[] = {
        {"SELECT * FROM t WHERE a = ? AND b BETWEEN ? AND ?", {SQL_INTEGER, SQL_VARCHAR, SQL_VARCHAR}},
        {"UPDATE t SET a = ? WHERE b = ?", {SQL_INTEGER, SQL_VARCHAR}},
        {"INSERT INTO t VALUES (?, 1, ?)",
         {SQL_INTEGER, static_cast<SQLSMALLINT>(GetParam() == SQL_OV_ODBC3 ? SQL_TYPE_DATE : SQL_DATE)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS) << State(s);
        SQLSMALLINT n = -1;
        ASSERT_EQ(SQLNumParams(s.stmt, &n), SQL_SUCCESS);
        ASSERT_EQ(n, static_cast<SQLSMALLINT>(c.types.size()));
        // Markers count from 1, the expected types from 0.
        for (SQLUSMALLINT k = 1; k <= n; ++k) {
            SQLSMALLINT type = 0, scale = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeParam(s.stmt, k, &type, &size, &scale, &nullable), SQL_SUCCESS) << State(s);
            // The Unicode driver describes character columns as wide.
            SQLSMALLINT want = c.types[k - 1];
            if (want == SQL_VARCHAR && kv::Unicode())
                want = SQL_WVARCHAR;
            EXPECT_EQ(type, want) << "parameter " << k;
            // The size is checked for text alone, where it is the declared width of column b.
            if (type == SQL_VARCHAR || type == SQL_WVARCHAR) {
                EXPECT_EQ(size, 30u);
            }
        }
        SQLSMALLINT type = 0;
        // One past the last marker must be an error. The outputs that are not wanted are passed as
        // null.
        EXPECT_EQ(SQLDescribeParam(s.stmt, n + 1, &type, nullptr, nullptr, nullptr), SQL_ERROR);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
}

// Runs every test of the class twice, and the function below turns the version number into a
// readable ending for the test's name.
INSTANTIATE_TEST_SUITE_P(Versions, Params, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

}  // namespace

}  // namespace params_test
