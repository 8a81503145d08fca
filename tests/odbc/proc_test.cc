// Procedure calls end to end: {call p(...)} with input, output and
// input/output parameters of every common type (non-ASCII text as SQL_C_CHAR
// and SQL_C_WCHAR), NULL outputs, a cut output (01004 with the full length),
// an output before an input, an input supplied at execution, a procedure with
// a result set read after its outputs, executing again with new inputs, a
// parameter array, a parameter bound against its declared direction, an
// unknown procedure, {?=call ...} (the database's procedures return no value:
// the return value reads NULL), and SQLProcedureColumns against what the call
// takes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvstmt.h"

namespace proc_test {

namespace {

using kv::Session;

std::string State(SQLHSTMT h) { return kv::StmtState(h); }

// The state of the first diagnostic as the environment's version writes it.
std::string V(long version, const char* odbc3, const char* odbc2) { return version == SQL_OV_ODBC3 ? odbc3 : odbc2; }

std::string Utf8(const char16_t* w, SQLLEN bytes)
{
    std::string out;
    for (SQLLEN i = 0; i < bytes / 2; ++i) {
        char32_t c = w[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < bytes / 2) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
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
    return out;
}

class Proc : public ::testing::TestWithParam<long> {
protected:
    void SetUp() override
    {
        s = std::make_unique<Session>(GetParam());
        ASSERT_TRUE(s->ok);
    }
    SQLHSTMT h() { return s->stmt; }
    // Creates a procedure (UTF-8 text).
    void Create(const std::string& ddl) { ASSERT_EQ(s->ExecUtf8(ddl), SQL_SUCCESS) << State(h()) << " " << ddl; }
    SQLRETURN Call(const char* sql)
    {
        SQLFreeStmt(h(), SQL_CLOSE);
        return SQLExecDirect(h(), (SQLCHAR*)sql, SQL_NTS);
    }
    std::unique_ptr<Session> s;
};

// IN, OUT and INOUT of INTEGER and VARCHAR; the text out both as UTF-8 and
// as UTF-16; NULL in makes NULL out; a prepared call runs again with new
// inputs.
TEST_P(Proc, InOutAndInoutRoundTripAndRunAgain)
{
    Create("CREATE PROCEDURE addmul (IN a INTEGER, INOUT b INTEGER, OUT s VARCHAR(30), IN t VARCHAR(10), "
           "OUT w VARCHAR(30)) BEGIN SET b = :a + :b; SET s = :t || ' ' || :b; SET w = 'w:' || :t END");
    SQLINTEGER a = 2, b = 3;
    SQLLEN aInd = 0, bInd = 0, sLen = 0, tLen = SQL_NTS, wLen = 0;
    char sBuf[64] = {0};
    char tBuf[32] = "Gr\xC3\xBC\xC3\x9F"
                    "e";  // "Grüße"
    char16_t wBuf[32] = {0};
    ASSERT_EQ(SQLPrepare(h(), (SQLCHAR*)"{call addmul(?, ?, ?, ?, ?)}", SQL_NTS), SQL_SUCCESS) << State(h());
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumParams(h(), &n), SQL_SUCCESS);
    EXPECT_EQ(n, 5);
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &aInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &b, 0, &bInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 3, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, sBuf, sizeof sBuf, &sLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, tBuf, 0, &tLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 5, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 30, 0, wBuf, sizeof wBuf, &wLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h()), SQL_SUCCESS) << State(h());
    EXPECT_EQ(b, 5);
    EXPECT_EQ(std::string(sBuf), "Gr\xC3\xBC\xC3\x9F"
                                 "e 5");
    EXPECT_EQ(sLen, 9);
    EXPECT_EQ(wLen, 14);  // "w:Grüße": 7 UTF-16 units
    EXPECT_EQ(Utf8(wBuf, wLen), "w:Gr\xC3\xBC\xC3\x9F"
                                "e");
    // Nothing to fetch: the call has no result set.
    SQLSMALLINT cols = -1;
    EXPECT_EQ(SQLNumResultCols(h(), &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 0);

    // Again with new inputs.
    SQLFreeStmt(h(), SQL_CLOSE);
    a = 10;
    b = -1;
    strcpy(tBuf, "x");
    ASSERT_EQ(SQLExecute(h()), SQL_SUCCESS) << State(h());
    EXPECT_EQ(b, 9);
    EXPECT_EQ(std::string(sBuf), "x 9");
    EXPECT_EQ(Utf8(wBuf, wLen), "w:x");

    // NULL in: the sum and the text are NULL.
    SQLFreeStmt(h(), SQL_CLOSE);
    aInd = SQL_NULL_DATA;
    ASSERT_EQ(SQLExecute(h()), SQL_SUCCESS) << State(h());
    EXPECT_EQ(bInd, SQL_NULL_DATA);
    EXPECT_EQ(sLen, SQL_NULL_DATA);
    EXPECT_EQ(Utf8(wBuf, wLen), "w:x");
}

// NUMERIC, DATE and TIMESTAMP in and out; NUMERIC keeps its declared scale.
TEST_P(Proc, NumericDateAndTimestamp)
{
    Create("CREATE PROCEDURE conv (IN n NUMERIC(10,2), OUT n2 NUMERIC(12,3), INOUT d DATE, OUT ts TIMESTAMP, "
           "OUT x FLOAT) BEGIN SET n2 = :n * 2; SET d = :d; "
           "SET ts = CAST('2024-02-29 12:34:56' AS TIMESTAMP); SET x = :n END");
    char nBuf[16] = "12.25", n2Buf[32] = {0};
    SQL_DATE_STRUCT d{2001, 2, 3};
    SQL_TIMESTAMP_STRUCT ts{};
    double x = 0;
    SQLLEN nLen = SQL_NTS, n2Len = 0, dInd = 0, tsInd = 0, xInd = 0;
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 10, 2, nBuf, 0, &nLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_NUMERIC, 12, 3, n2Buf, sizeof n2Buf, &n2Len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &d, 0, &dInd),
              SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(h(), 4, SQL_PARAM_OUTPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &ts, 0, &tsInd),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 5, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &x, 0, &xInd), SQL_SUCCESS);
    ASSERT_EQ(Call("{call conv(?, ?, ?, ?, ?)}"), SQL_SUCCESS) << State(h());
    EXPECT_EQ(std::string(n2Buf), "24.500");
    EXPECT_EQ(d.year, 2001);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 3);
    EXPECT_EQ(ts.year, 2024);
    EXPECT_EQ(ts.month, 2);
    EXPECT_EQ(ts.day, 29);
    EXPECT_EQ(ts.hour, 12);
    EXPECT_EQ(ts.minute, 34);
    EXPECT_EQ(ts.second, 56);
    EXPECT_EQ(x, 12.25);
}

// An input supplied at execution: the outputs are read when the last
// value has gone in.
TEST_P(Proc, InputAtExecutionThenOutputs)
{
    Create("CREATE PROCEDURE greet (IN who VARCHAR(20), OUT msg VARCHAR(40)) BEGIN SET msg = 'hi ' || :who END");
    SQLLEN dae = SQL_DATA_AT_EXEC, msgLen = 0;
    char msg[64] = {0};
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, (SQLPOINTER)1, 0, &dae),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, msg, sizeof msg, &msgLen),
              SQL_SUCCESS);
    ASSERT_EQ(Call("{call greet(?, ?)}"), SQL_NEED_DATA) << State(h());
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(h(), &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (SQLPOINTER)1);
    ASSERT_EQ(SQLPutData(h(), (SQLPOINTER) "wor", 3), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(h(), (SQLPOINTER) "ld", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(h(), &token), SQL_SUCCESS) << State(h());
    EXPECT_EQ(std::string(msg), "hi world");
    EXPECT_EQ(msgLen, 8);
}

// A value longer than the application's buffer: SQL_SUCCESS_WITH_INFO with
// 01004, the part that fits, and the full length.
TEST_P(Proc, CutOutputIs01004WithTheFullLength)
{
    Create("CREATE PROCEDURE longer (OUT s VARCHAR(20), OUT k INTEGER) BEGIN SET s = 'abcdefghij'; SET k = 7 END");
    char sBuf[5] = {0};
    SQLINTEGER k = 0;
    SQLLEN sLen = 0, kInd = 0;
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, sBuf, sizeof sBuf, &sLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, &kInd), SQL_SUCCESS);
    EXPECT_EQ(Call("{call longer(?, ?)}"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(h()), "01004");
    EXPECT_EQ(std::string(sBuf), "abcd");
    EXPECT_EQ(sLen, 10);
    EXPECT_EQ(k, 7);  // the outputs after the cut one are read too
}

// An output before an input: the inputs are matched by position.
TEST_P(Proc, OutputBeforeInput)
{
    Create("CREATE PROCEDURE bang (OUT r VARCHAR(20), IN a VARCHAR(10), OUT n INTEGER, IN m INTEGER) "
           "BEGIN SET r = :a || '!'; SET n = :m * 3 END");
    char r[32] = {0}, in[16] = "hey";
    SQLINTEGER nOut = 0, m = 14;
    SQLLEN rLen = 0, inLen = SQL_NTS, nInd = 0, mInd = 0;
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, r, sizeof r, &rLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, in, 0, &inLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 3, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &nOut, 0, &nInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 4, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &m, 0, &mInd), SQL_SUCCESS);
    ASSERT_EQ(Call("{call bang(?, ?, ?, ?)}"), SQL_SUCCESS) << State(h());
    EXPECT_EQ(std::string(r), "hey!");
    EXPECT_EQ(nOut, 42);
}

// A procedure with a result set: the outputs are there after the execute,
// the rows are fetched after them, and a second execute gives a new result.
TEST_P(Proc, ResultSetIsFetchedAfterTheOutputs)
{
    ASSERT_EQ(s->Exec("CREATE TABLE t (k INTEGER, v VARCHAR(10))"), SQL_SUCCESS);
    ASSERT_EQ(s->Exec("INSERT INTO t VALUES (1, 'one')"), SQL_SUCCESS);
    ASSERT_EQ(s->Exec("INSERT INTO t VALUES (2, NULL)"), SQL_SUCCESS);
    ASSERT_EQ(s->Exec("INSERT INTO t VALUES (3, 'three')"), SQL_SUCCESS);
    Create("CREATE PROCEDURE rows_from (IN lo INTEGER, OUT cnt INTEGER) RESULT (k INTEGER, v VARCHAR(10)) BEGIN "
           "SELECT k, v FROM t WHERE k >= :lo ORDER BY k; SET cnt = (SELECT count(*) FROM t WHERE k >= :lo) END");
    SQLINTEGER lo = 2, cnt = 0;
    SQLLEN loInd = 0, cntInd = 0;
    ASSERT_EQ(SQLPrepare(h(), (SQLCHAR*)"{call rows_from(?, ?)}", SQL_NTS), SQL_SUCCESS) << State(h());
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &lo, 0, &loInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &cnt, 0, &cntInd), SQL_SUCCESS);
    for (SQLINTEGER from : {2, 1}) {
        lo = from;
        SQLFreeStmt(h(), SQL_CLOSE);
        ASSERT_EQ(SQLExecute(h()), SQL_SUCCESS) << State(h());
        EXPECT_EQ(cnt, 4 - from);
        SQLSMALLINT cols = 0;
        ASSERT_EQ(SQLNumResultCols(h(), &cols), SQL_SUCCESS);
        ASSERT_EQ(cols, 2);
        char name[32] = {0};
        SQLSMALLINT nameLen = 0;
        ASSERT_EQ(SQLDescribeCol(h(), 2, (SQLCHAR*)name, sizeof name, &nameLen, nullptr, nullptr, nullptr, nullptr),
                  SQL_SUCCESS);
        EXPECT_STRCASEEQ(name, "v");
        std::string rows;
        SQLINTEGER k = 0;
        char v[16];
        SQLLEN kInd = 0, vInd = 0;
        ASSERT_EQ(SQLBindCol(h(), 1, SQL_C_LONG, &k, 0, &kInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(h(), 2, SQL_C_CHAR, v, sizeof v, &vInd), SQL_SUCCESS);
        SQLRETURN rc;
        while ((rc = SQLFetch(h())) == SQL_SUCCESS)
            rows += std::to_string(k) + "=" + (vInd == SQL_NULL_DATA ? std::string("NULL") : std::string(v)) + ";";
        EXPECT_EQ(rc, SQL_NO_DATA);
        EXPECT_EQ(rows, from == 2 ? "2=NULL;3=three;" : "1=one;2=NULL;3=three;");
        EXPECT_EQ(SQLMoreResults(h()), SQL_NO_DATA);
        SQLFreeStmt(h(), SQL_UNBIND);
    }
}

// A parameter array: the database runs a call once, so the driver runs it
// once per row; the outputs are the last row's.
TEST_P(Proc, ParameterArrayRunsTheCallPerRow)
{
    ASSERT_EQ(s->Exec("CREATE TABLE t (k INTEGER)"), SQL_SUCCESS);
    Create("CREATE PROCEDURE addk (IN k INTEGER, OUT n INTEGER) BEGIN INSERT INTO t VALUES (:k); "
           "SET n = (SELECT count(*) FROM t) END");
    SQLINTEGER k[3] = {1, 2, 3}, nOut = 0;
    SQLLEN kInd[3] = {0, 0, 0}, nInd = 0;
    SQLUSMALLINT status[3] = {9, 9, 9};
    SQLULEN processed = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h(), SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h(), SQL_ATTR_PARAM_STATUS_PTR, status, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0)));
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, k, 0, kInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &nOut, 0, &nInd), SQL_SUCCESS);
    ASSERT_EQ(Call("{call addk(?, ?)}"), SQL_SUCCESS) << State(h());
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    EXPECT_EQ(nOut, 3);
    SQLHSTMT q = s->NewStmt();
    SQLINTEGER rows = 0;
    SQLLEN rowsInd = 0;
    ASSERT_EQ(SQLExecDirect(q, (SQLCHAR*)"SELECT count(*) FROM t", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(q), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(q, 1, SQL_C_LONG, &rows, 0, &rowsInd), SQL_SUCCESS);
    EXPECT_EQ(rows, 3);  // each row ran once
}

// SQL_PARAM_OUTPUT on an IN parameter (and the reverse) is refused with the
// parameter named; the statement then runs once bound right.
TEST_P(Proc, WrongDirectionIsRefusedAndTheStatementStaysUsable)
{
    Create("CREATE PROCEDURE p1 (IN a INTEGER, OUT b INTEGER) BEGIN SET b = :a + 1 END");
    SQLINTEGER a = 4, b = 0;
    SQLLEN aInd = 0, bInd = 0;
    ASSERT_EQ(SQLPrepare(h(), (SQLCHAR*)"{call p1(?, ?)}", SQL_NTS), SQL_SUCCESS) << State(h());
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &aInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &b, 0, &bInd), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(h()), SQL_ERROR);
    kv::DiagRec d = kv::FirstDiagOf(SQL_HANDLE_STMT, h());
    EXPECT_EQ(d.state, V(GetParam(), "HY105", "S1105"));
    EXPECT_NE(d.message.find("Parameter 1"), std::string::npos) << d.message;
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &aInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &b, 0, &bInd), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(h()), SQL_ERROR);
    EXPECT_EQ(State(h()), V(GetParam(), "HY105", "S1105"));
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &b, 0, &bInd), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h()), SQL_SUCCESS) << State(h());
    EXPECT_EQ(b, 5);
}

// An unknown procedure is the database's error at prepare; the handle goes
// on working.
TEST_P(Proc, UnknownProcedure)
{
    SQLINTEGER a = 1;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(Call("{call nosuch(?)}"), SQL_ERROR);
    kv::DiagRec d = kv::FirstDiagOf(SQL_HANDLE_STMT, h());
    EXPECT_FALSE(d.state.empty());
    EXPECT_NE(d.message.find("nosuch"), std::string::npos) << d.message;
    SQLFreeStmt(h(), SQL_RESET_PARAMS);
    ASSERT_EQ(s->Exec("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS) << State(h());
}

// {?=call p(?)}: the return value is an output that reads NULL (the
// database's procedures return no value); bound as an input it is refused.
TEST_P(Proc, ReturnValueReadsNull)
{
    Create("CREATE PROCEDURE twice (INOUT a INTEGER) BEGIN SET a = :a * 2 END");
    SQLINTEGER ret = 99, a = 21;
    SQLLEN retInd = 0, aInd = 0;
    ASSERT_EQ(SQLPrepare(h(), (SQLCHAR*)"{? = call twice(?)}", SQL_NTS), SQL_SUCCESS) << State(h());
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumParams(h(), &n), SQL_SUCCESS);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &ret, 0, &retInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h(), 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &aInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h()), SQL_SUCCESS) << State(h());
    EXPECT_EQ(retInd, SQL_NULL_DATA);
    EXPECT_EQ(a, 42);
    ASSERT_EQ(SQLBindParameter(h(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &ret, 0, &retInd), SQL_SUCCESS);
    retInd = 0;
    EXPECT_EQ(SQLExecute(h()), SQL_ERROR);
    kv::DiagRec d = kv::FirstDiagOf(SQL_HANDLE_STMT, h());
    EXPECT_EQ(d.state, V(GetParam(), "HY105", "S1105"));
    EXPECT_NE(d.message.find("return value"), std::string::npos) << d.message;
    EXPECT_EQ(a, 42);
    // The catalog says the same: a procedure, not a function.
    SQLFreeStmt(h(), SQL_RESET_PARAMS);
    ASSERT_EQ(SQLProcedures(h(), nullptr, 0, nullptr, 0, (SQLCHAR*)"twice", SQL_NTS), SQL_SUCCESS) << State(h());
    ASSERT_EQ(SQLFetch(h()), SQL_SUCCESS);
    SQLSMALLINT type = -1;
    SQLLEN typeInd = 0;
    ASSERT_EQ(SQLGetData(h(), 8, SQL_C_SSHORT, &type, 0, &typeInd), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_PT_PROCEDURE);
}

// SQLProcedureColumns lists the parameters with the directions and types
// the call takes.
TEST_P(Proc, ProcedureColumnsAgreeWithTheCall)
{
    Create("CREATE PROCEDURE p3 (IN a INTEGER, INOUT b VARCHAR(12), OUT c NUMERIC(8,2)) BEGIN "
           "SET b = :b || 'x'; SET c = :a END");
    ASSERT_EQ(SQLProcedureColumns(h(), nullptr, 0, nullptr, 0, (SQLCHAR*)"p3", SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << State(h());
    std::vector<std::pair<std::string, SQLSMALLINT>> cols;
    std::vector<SQLSMALLINT> types;
    char name[64];
    SQLSMALLINT kind = 0, type = 0;
    SQLLEN nameLen = 0, kindInd = 0, typeInd = 0;
    SQLBindCol(h(), 4, SQL_C_CHAR, name, sizeof name, &nameLen);
    SQLBindCol(h(), 5, SQL_C_SSHORT, &kind, 0, &kindInd);
    SQLBindCol(h(), 6, SQL_C_SSHORT, &type, 0, &typeInd);
    while (SQLFetch(h()) == SQL_SUCCESS) {
        cols.emplace_back(name, kind);
        types.push_back(type);
    }
    SQLFreeStmt(h(), SQL_UNBIND);
    SQLFreeStmt(h(), SQL_CLOSE);
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_STRCASEEQ(cols[0].first.c_str(), "a");
    EXPECT_EQ(cols[0].second, SQL_PARAM_INPUT);
    EXPECT_EQ(cols[1].second, SQL_PARAM_INPUT_OUTPUT);
    EXPECT_EQ(cols[2].second, SQL_PARAM_OUTPUT);

    // The call describes the same types and takes the same directions.
    ASSERT_EQ(SQLPrepare(h(), (SQLCHAR*)"{call p3(?, ?, ?)}", SQL_NTS), SQL_SUCCESS) << State(h());
    for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        SQLSMALLINT t = 0;
        ASSERT_EQ(SQLDescribeParam(h(), i, &t, nullptr, nullptr, nullptr), SQL_SUCCESS) << i;
        EXPECT_EQ(t, types[i - 1]) << i;
    }
    SQLINTEGER a = 5;
    char b[32] = "ab";
    char c[16] = {0};
    SQLLEN aInd = 0, bLen = SQL_NTS, cLen = 0;
    for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        SQLRETURN rc =
            i == 1   ? SQLBindParameter(h(), 1, cols[0].second, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &aInd)
            : i == 2 ? SQLBindParameter(h(), 2, cols[1].second, SQL_C_CHAR, SQL_VARCHAR, 12, 0, b, sizeof b, &bLen)
                     : SQLBindParameter(h(), 3, cols[2].second, SQL_C_CHAR, SQL_NUMERIC, 8, 2, c, sizeof c, &cLen);
        ASSERT_EQ(rc, SQL_SUCCESS);
    }
    ASSERT_EQ(SQLExecute(h()), SQL_SUCCESS) << State(h());
    EXPECT_EQ(std::string(b), "abx");
    EXPECT_EQ(std::string(c), "5.00");
}

INSTANTIATE_TEST_SUITE_P(Versions, Proc, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

}  // namespace

}  // namespace proc_test
