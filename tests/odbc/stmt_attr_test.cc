// Statement options and attributes through unixODBC: each attribute set and
// read back in its ODBC 3 form (SQLSetStmtAttr) and, where it has one, its
// ODBC 2 form (SQLSetStmtOption), values granted lower answer 01S02, the
// rowset size limit of 100 and the keyword that lifts it, and the widths of
// what SQLGetStmtAttr writes.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>

#include "kvstmt.h"
#include "kvtest.h"

namespace stmt_attr_test {

namespace {

using kv::Session;

class StmtAttr : public ::testing::TestWithParam<long> {};

TEST_P(StmtAttr, TableOfAttributesSetAndReadBack)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    struct Case {
        SQLINTEGER attr;
        SQLULEN set, expect;
        SQLRETURN rc;
    } cases[] = {
        {SQL_ATTR_QUERY_TIMEOUT, 30, 0, SQL_SUCCESS_WITH_INFO},  // no timeouts: granted as none
        {SQL_ATTR_MAX_ROWS, 7, 7, SQL_SUCCESS},
        {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_NOSCAN_ON, SQL_SUCCESS},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS},
        {SQL_ATTR_ROW_ARRAY_SIZE, 20, 20, SQL_SUCCESS},
        {SQL_ATTR_ROW_ARRAY_SIZE, 500, 100, SQL_SUCCESS_WITH_INFO},
        {SQL_ATTR_ROW_BIND_TYPE, 64, 64, SQL_SUCCESS},
        {SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON, SQL_RD_ON, SQL_SUCCESS},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF, SQL_UB_OFF, SQL_SUCCESS},
        {SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, SQL_PARAM_BIND_BY_COLUMN, SQL_SUCCESS},
        {SQL_ATTR_PARAMSET_SIZE, 1, 1, SQL_SUCCESS},
        {SQL_ATTR_ENABLE_AUTO_IPD, 0, 0, SQL_SUCCESS},
        // Keyset sizes up to 5000; a larger one is granted as 5000, also one
        // beyond what 32 bits hold (whose low word alone would be 0 or 5).
        {SQL_ATTR_KEYSET_SIZE, 10, 10, SQL_SUCCESS},
        {SQL_ATTR_KEYSET_SIZE, 9000, 5000, SQL_SUCCESS_WITH_INFO},
        {SQL_ATTR_KEYSET_SIZE, SQLULEN{1} << 63, 5000, SQL_SUCCESS_WITH_INFO},
        {SQL_ATTR_KEYSET_SIZE, (SQLULEN{1} << 32) + 5, 5000, SQL_SUCCESS_WITH_INFO},
        {SQL_ATTR_KEYSET_SIZE, 0, 0, SQL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        SCOPED_TRACE(c.set);
        SQLRETURN rc = SQLSetStmtAttr(s.stmt, c.attr, reinterpret_cast<SQLPOINTER>(c.set), SQL_IS_UINTEGER);
        EXPECT_EQ(rc, c.rc) << s.Diag().message;
        if (rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(kv::StmtState(s.stmt), "01S02");
        }
        // Integer attributes are written 8 bytes wide.
        SQLULEN got = 0xDEADBEEFDEADBEEFull;
        ASSERT_EQ(SQLGetStmtAttr(s.stmt, c.attr, &got, 0, nullptr), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(got, c.expect);
    }
    // Pointer attributes, set and cleared.
    SQLULEN fetched = 0;
    SQLUSMALLINT status[4];
    SQLLEN offset = 0;
    struct PtrCase {
        SQLINTEGER attr;
        void* p;
    } ptrs[] = {
        {SQL_ATTR_ROWS_FETCHED_PTR, &fetched},     {SQL_ATTR_ROW_STATUS_PTR, status},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset},   {SQL_ATTR_ROW_OPERATION_PTR, status},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, &fetched}, {SQL_ATTR_PARAM_STATUS_PTR, status},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset}, {SQL_ATTR_PARAM_OPERATION_PTR, status},
    };
    for (const PtrCase& c : ptrs) {
        SCOPED_TRACE(c.attr);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, c.attr, c.p, SQL_IS_POINTER), SQL_SUCCESS) << s.Diag().message;
        void* got = nullptr;
        ASSERT_EQ(SQLGetStmtAttr(s.stmt, c.attr, &got, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, c.p);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, c.attr, nullptr, SQL_IS_POINTER), SQL_SUCCESS);
        ASSERT_EQ(SQLGetStmtAttr(s.stmt, c.attr, &got, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, nullptr) << "a null pointer clears the field";
    }
    // Unknown numbers and the metadata switch.
    EXPECT_EQ(SQLSetStmtAttr(s.stmt, 4242, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(kv::StmtState(s.stmt), GetParam() == SQL_OV_ODBC3 ? "HY092" : "S1092");
}

TEST_P(StmtAttr, Odbc2OptionsAndTheirAttributesAgree)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(SQLSetStmtOption(s.stmt, SQL_ROWSET_SIZE, 10), SQL_SUCCESS);
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtOption(s.stmt, SQL_ROWSET_SIZE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 10u);
    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, &ard, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &size, SQL_IS_UINTEGER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 10u) << "the ARD's array size is the rowset size";
    EXPECT_EQ(SQLSetStmtOption(s.stmt, SQL_BIND_TYPE, 32), SQL_SUCCESS);
    SQLINTEGER bindType = 0;
    ASSERT_EQ(SQLGetDescField(ard, 0, SQL_DESC_BIND_TYPE, &bindType, SQL_IS_INTEGER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(bindType, 32);
    EXPECT_EQ(SQLSetStmtOption(s.stmt, SQL_MAX_ROWS, 5), SQL_SUCCESS);
    SQLULEN maxRows = 0;
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_MAX_ROWS, &maxRows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(maxRows, 5u);
    // A static cursor is granted as it is; a statement that is no query
    // runs on it too.
    EXPECT_EQ(SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtOption(s.stmt, SQL_CURSOR_TYPE, &v), SQL_SUCCESS);
    EXPECT_EQ(static_cast<SQLUINTEGER>(v), static_cast<SQLUINTEGER>(SQL_CURSOR_STATIC));
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE t (a INTEGER)"))) << s.Diag().message;
    // After a DDL statement ran the driver manager keeps the statement
    // executed (24000 for the cursor type, by ODBC's state table) until it
    // is closed; then the cursor type can be set again.
    EXPECT_EQ(SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY), SQL_ERROR);
    EXPECT_EQ(kv::StmtState(s.stmt), "24000");
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY)))
        << s.Diag().state << s.Diag().message;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT a FROM t", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    // Unknown option numbers.
    EXPECT_EQ(SQLSetStmtOption(s.stmt, 4242, 0), SQL_ERROR);
}

// A keyset size set on the connection (SQLSetConnectOption, ODBC 2) is taken
// whole, as the statement attribute takes it: one beyond what 32 bits hold
// (whose low word alone would be 0 or 5) or beyond what the cursors take is
// granted lower with 01S02. Every statement there takes it, and one
// allocated afterwards reads back the size it uses.
TEST_P(StmtAttr, KeysetSizeOnTheConnectionIsTakenWhole)
{
    if (GetParam() == SQL_OV_ODBC3)
        GTEST_SKIP() << "statement options on the connection are ODBC 2's";
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    SQLHSTMT second = s.NewStmt();
    struct Case {
        SQLULEN set, expect;
        SQLRETURN rc;
    } cases[] = {
        {10, 10, SQL_SUCCESS},
        {9000, 5000, SQL_SUCCESS_WITH_INFO},
        {SQLULEN{1} << 32, 5000, SQL_SUCCESS_WITH_INFO},
        {(SQLULEN{1} << 32) + 5, 5000, SQL_SUCCESS_WITH_INFO},
        {SQLULEN{1} << 63, 5000, SQL_SUCCESS_WITH_INFO},
        {0, 0, SQL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_KEYSET_SIZE, c.set), c.rc);
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc).state, "01S02");
        }
        SQLHSTMT later = s.NewStmt();
        for (SQLHSTMT stmt : {s.stmt, second, later}) {
            SQLULEN got = 0xDEADBEEFDEADBEEFull;
            ASSERT_EQ(SQLGetStmtOption(stmt, SQL_KEYSET_SIZE, &got), SQL_SUCCESS) << s.Diag(stmt).message;
            EXPECT_EQ(got, c.expect);
        }
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, later), SQL_SUCCESS);
    }
}

// The connection's asynchronous-execution setting (ODBC 3: the attribute;
// ODBC 2: the option) is every statement's, those it has and those it
// allocates later, until a statement sets its own; each reads it back as 1.
// Every call still completes before it returns: none answers
// SQL_STILL_EXECUTING, through the driver manager either.
TEST_P(StmtAttr, AsyncEnableReachesTheStatementsAndCallsComplete)
{
    const bool v3 = GetParam() == SQL_OV_ODBC3;
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    auto setConn = [&](SQLULEN v) {
        return v3 ? SQLSetConnectAttr(s.dbc, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(v), 0)
                  : SQLSetConnectOption(s.dbc, SQL_ASYNC_ENABLE, v);
    };
    auto getConn = [&] {
        SQLUINTEGER v = 99;
        EXPECT_EQ(v3 ? SQLGetConnectAttr(s.dbc, SQL_ATTR_ASYNC_ENABLE, &v, 0, nullptr)
                     : SQLGetConnectOption(s.dbc, SQL_ASYNC_ENABLE, &v),
                  SQL_SUCCESS);
        return v;
    };
    auto setStmt = [&](SQLHSTMT h, SQLULEN v) {
        return v3 ? SQLSetStmtAttr(h, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(v), 0)
                  : SQLSetStmtOption(h, SQL_ASYNC_ENABLE, v);
    };
    auto getStmt = [&](SQLHSTMT h) {
        SQLULEN v = 99;
        EXPECT_EQ(v3 ? SQLGetStmtAttr(h, SQL_ATTR_ASYNC_ENABLE, &v, 0, nullptr)
                     : SQLGetStmtOption(h, SQL_ASYNC_ENABLE, &v),
                  SQL_SUCCESS);
        return v;
    };
    EXPECT_EQ(getConn(), SQL_ASYNC_ENABLE_OFF);
    EXPECT_EQ(getStmt(s.stmt), SQL_ASYNC_ENABLE_OFF);
    ASSERT_EQ(setConn(SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
    EXPECT_EQ(getConn(), SQL_ASYNC_ENABLE_ON);
    EXPECT_EQ(getStmt(s.stmt), SQL_ASYNC_ENABLE_ON);
    SQLHSTMT later = s.NewStmt();
    EXPECT_EQ(getStmt(later), SQL_ASYNC_ENABLE_ON);
    EXPECT_EQ(setStmt(later, SQL_ASYNC_ENABLE_OFF), SQL_SUCCESS);
    EXPECT_EQ(getStmt(later), SQL_ASYNC_ENABLE_OFF);
    EXPECT_EQ(getStmt(s.stmt), SQL_ASYNC_ENABLE_ON);
    EXPECT_EQ(setStmt(later, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS) << s.Diag(later).message;
    EXPECT_EQ(getStmt(later), SQL_ASYNC_ENABLE_ON);

    // Calls on a statement that says asynchronous: each one's own answer.
    ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(10))"), SQL_SUCCESS) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER ids[3] = {1, 2, 3};
    char names[3][10] = {"one", "two", "three"};
    SQLLEN nameLens[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, names, 10, nameLens),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    // A value supplied at execution.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    ids[0] = 4;
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, names[0], 10, &atExec),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    EXPECT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "four", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    // A query read to its end, a catalog result, the end of results.
    ASSERT_EQ(s.Exec("SELECT a, b FROM t ORDER BY a"), SQL_SUCCESS) << s.Diag().message;
    int rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(s.stmt)) == SQL_SUCCESS) {
        char b[16] = {};
        SQLLEN len = 0;
        EXPECT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, b, sizeof b, &len), SQL_SUCCESS);
        ++rows;
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(SQLMoreResults(s.stmt), SQL_NO_DATA);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    EXPECT_EQ(SQLTables(later, nullptr, 0, nullptr, 0, (SQLCHAR*)"t", SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << s.Diag(later).message;
    EXPECT_EQ(SQLFetch(later), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(later), SQL_NO_DATA);

    ASSERT_EQ(setConn(SQL_ASYNC_ENABLE_OFF), SQL_SUCCESS);
    EXPECT_EQ(getStmt(s.stmt), SQL_ASYNC_ENABLE_OFF);
    EXPECT_EQ(getStmt(later), SQL_ASYNC_ENABLE_OFF);
}

TEST(StmtAttrRowset, NoRowsetSizeLimitKeywordLiftsTheLimit)
{
    Session s(SQL_OV_ODBC3, "", "NRSSL=yes");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(500), 0), SQL_SUCCESS)
        << s.Diag().message;
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 500u);
    // A size beyond 32 bits is served as the largest the cursor takes, and
    // said so.
    const SQLULEN huge = (SQLULEN{1} << 33) + 5;
    EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(huge), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(kv::StmtState(s.stmt), "01S02");
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQLULEN{0xFFFFFFFFu});
}

TEST(StmtAttrDescs, DescriptorHandlesArePointerWideAndChecked)
{
    Session s;
    ASSERT_TRUE(s.ok);
    // (The driver manager reads an IRD only once the statement is prepared.)
    for (SQLINTEGER a : {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_PARAM_DESC}) {
        SQLHDESC d = nullptr;
        ASSERT_EQ(SQLGetStmtAttr(s.stmt, a, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        EXPECT_NE(d, nullptr);
        SQLSMALLINT alloc = 0;
        EXPECT_EQ(SQLGetDescField(d, 0, SQL_DESC_ALLOC_TYPE, &alloc, 0, nullptr), SQL_SUCCESS)
            << kv::FirstDiagOf(SQL_HANDLE_DESC, d).state << kv::FirstDiagOf(SQL_HANDLE_DESC, d).message;
        EXPECT_EQ(alloc, SQL_DESC_ALLOC_AUTO);
    }
    // Another statement's implicit ARD cannot stand in.
    SQLHSTMT other = s.NewStmt();
    SQLHDESC foreign = nullptr;
    SQLGetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, &foreign, SQL_IS_POINTER, nullptr);
    EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, foreign, 0), SQL_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Versions, StmtAttr, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

}  // namespace

}  // namespace stmt_attr_test
