// The driver manager's own cursor library: an application that asks for it
// when needed (SQL_ATTR_ODBC_CURSORS = SQL_CUR_USE_IF_NEEDED, PHP's PDO_ODBC
// default) must be served by the driver itself, because the driver scrolls:
// prepare, execute with a parameter, fetch forward and scrolled, on both
// drivers (the test runs once per driver).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "kvstmt.h"
#include "kvtest.h"

namespace dm_cursor_test {

namespace {

// Connects with a chosen cursor library setting and runs one parameterised test through it, first
// forward and then scrolled in rowsets of two. A plain session fills the database beforehand. The
// suite repeats the test with each setting, and the results must be the same. A session is usable
// when ok is true, which takes both a connection and a statement; the destructor releases whatever
// statement handle the object holds at that time.
struct CursorLibSession {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    bool ok = false;

    // The order is fixed: the ODBC version must be set before a connection is allocated, and the
    // cursor setting before connecting, since the driver manager decides about its cursor library
    // as it connects. A failed connect returns early with ok false and stmt null.
    CursorLibSession(SQLULEN cursors, const std::string& db)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLSetConnectAttr(dbc, SQL_ATTR_ODBC_CURSORS, (SQLPOINTER)cursors, 0);
        const std::string cs = kv::ConnStr(db);
        if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                            SQL_DRIVER_NOPROMPT)))
            return;
        ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    }
    // Handles go from child to parent: statement, connection, environment. stmt is null after a
    // failed connect.
    ~CursorLibSession()
    {
        if (stmt != nullptr)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Reads stmt at the time of the call, so it also works after the test has replaced the handle.
    std::string State() const { return kv::StmtState(stmt); }
};

class DmCursorLibrary : public ::testing::TestWithParam<SQLULEN> {};

TEST_P(DmCursorLibrary, PrepareExecuteFetchAndScroll)
{
    const std::string db = kv::FreshDb("cursorlib");
    {
        // Scoped so that this session has ended before the connection under test is opened.
        kv::Session setup(SQL_OV_ODBC3, db);
        ASSERT_TRUE(setup.ok);
        ASSERT_TRUE(setup.ExecAll({"CREATE TABLE t (i INTEGER, s VARCHAR(10))", "INSERT INTO t VALUES (1, 'a')",
                                   "INSERT INTO t VALUES (2, 'b')", "INSERT INTO t VALUES (3, 'c')",
                                   "INSERT INTO t VALUES (4, 'd')", "INSERT INTO t VALUES (5, 'e')"}));
    }
    CursorLibSession c(GetParam(), db);
    ASSERT_TRUE(c.ok);
    // The driver scrolls: nothing needs the driver manager's cursor library.
    SQLUINTEGER fd = 0;
    ASSERT_EQ(SQLGetInfo(c.dbc, SQL_FETCH_DIRECTION, &fd, sizeof fd, nullptr), SQL_SUCCESS);
    // This is the bit the driver manager goes by under "if needed": a driver that can fetch the
    // prior rowset does not get the cursor library.
    EXPECT_NE(fd & SQL_FD_FETCH_PRIOR, 0u);

    // Forward: prepare, a parameter, execute, fetch to the end.
    ASSERT_EQ(SQLPrepare(c.stmt, (SQLCHAR*)"SELECT i, s FROM t WHERE i >= ? ORDER BY i", SQL_NTS), SQL_SUCCESS)
        << c.State();
    // Bound by address and read at execute, so the value 2 selects rows 2 to 5.
    SQLINTEGER low = 2;
    ASSERT_EQ(SQLBindParameter(c.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &low, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(c.stmt), SQL_SUCCESS) << c.State();
    SQLINTEGER i = 0;
    char s[11] = {};
    SQLLEN li = 0, ls = 0;
    ASSERT_EQ(SQLBindCol(c.stmt, 1, SQL_C_LONG, &i, 0, &li), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(c.stmt, 2, SQL_C_CHAR, s, sizeof s, &ls), SQL_SUCCESS);
    for (int want = 2; want <= 5; ++want) {
        ASSERT_EQ(SQLFetch(c.stmt), SQL_SUCCESS) << c.State();
        EXPECT_EQ(i, want);
        // Letters follow the ids: for 2, 'a' + 2 - 1 is 'b'.
        EXPECT_EQ(std::string(s), std::string(1, static_cast<char>('a' + want - 1)));
    }
    EXPECT_EQ(SQLFetch(c.stmt), SQL_NO_DATA);
    ASSERT_EQ(SQLCloseCursor(c.stmt), SQL_SUCCESS);

    // Scrolled: a static cursor, executed again with another value.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, c.stmt), SQL_SUCCESS);
    // Cleared so that, if the allocation below fails, the destructor doesn't free the old handle a
    // second time.
    c.stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.stmt), SQL_SUCCESS);
    // Set before the execute, because the cursor type can't be changed while a cursor is open.
    ASSERT_EQ(SQLSetStmtAttr(c.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS) << c.State();
    ASSERT_EQ(SQLPrepare(c.stmt, (SQLCHAR*)"SELECT i FROM t WHERE i >= ? ORDER BY i", SQL_NTS), SQL_SUCCESS);
    low = 1;
    ASSERT_EQ(SQLBindParameter(c.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &low, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(c.stmt), SQL_SUCCESS) << c.State();
    SQLINTEGER ids[2] = {};
    SQLULEN fetched = 0;
    // Rowsets of two, so ids needs two elements.
    SQLSetStmtAttr(c.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
    SQLSetStmtAttr(c.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    ASSERT_EQ(SQLBindCol(c.stmt, 1, SQL_C_LONG, ids, 0, nullptr), SQL_SUCCESS);
    // With five rows the last rowset is 4 and 5.
    ASSERT_EQ(SQLFetchScroll(c.stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << c.State();
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 5);
    // Steps back by one rowset, from the one starting at row 4 to the one starting at row 2.
    ASSERT_EQ(SQLFetchScroll(c.stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << c.State();
    EXPECT_EQ(ids[0], 2);
    // An absolute position counts rows, not rowsets: 3 starts at the third row.
    ASSERT_EQ(SQLFetchScroll(c.stmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << c.State();
    EXPECT_EQ(ids[0], 3);
    ASSERT_EQ(SQLFetchScroll(c.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << c.State();
    EXPECT_EQ(ids[0], 1);
    // The rowset already starts at row 1, so there is nothing before it.
    EXPECT_EQ(SQLFetchScroll(c.stmt, SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
}

// The lambda turns the setting into a readable suffix for the test's name.
INSTANTIATE_TEST_SUITE_P(Cursors, DmCursorLibrary, ::testing::Values(SQL_CUR_USE_IF_NEEDED, SQL_CUR_USE_DRIVER),
                         [](const ::testing::TestParamInfo<SQLULEN>& i) {
                             return i.param == SQL_CUR_USE_IF_NEEDED ? "if_needed" : "driver";
                         });

}  // namespace

}  // namespace dm_cursor_test
