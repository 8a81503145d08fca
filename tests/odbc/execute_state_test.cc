// SQLExecute against the statement's state, where the driver manager lets it
// through: with a result open it answers 24000 and changes nothing; on a
// statement that SQLPrepare never prepared (run by SQLExecDirect only) it
// answers HY010.
#include <gtest/gtest.h>

#include <string>

#include "kvstmt.h"

namespace execute_state_test {

namespace {

using kv::Outcome;
using kv::Session;

// The sequence of a static cursor, rowset 3: SQLExecDirect of a query,
// SQLExecDirect of another one refused by the driver manager (24000, the
// result is open), a fetch before the first row; the driver manager then
// lets SQLExecute through. The statement was never prepared and its result
// is open: refused with 24000 (in either ODBC version), and once closed
// HY010; prepared, it runs.
TEST(ExecuteState, OpenResultOfAStatementNeverPrepared)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE rw (id INTEGER)", "INSERT INTO rw VALUES (1)", "INSERT INTO rw VALUES (2)",
                           "CREATE TABLE ro (id INTEGER)", "INSERT INTO ro VALUES (7)"}));
    SQLHSTMT h = s.NewStmt();
    SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    SQLINTEGER id[3] = {};
    SQLLEN ind[3] = {};
    SQLBindCol(h, 1, SQL_C_SLONG, id, 0, ind);
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR*)"SELECT id FROM rw ORDER BY id", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag(h).message;
    EXPECT_EQ(Outcome(h, SQLExecDirect(h, (SQLCHAR*)"SELECT id FROM ro", SQL_NTS)), "24000");
    EXPECT_EQ(Outcome(h, SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, 0)), "no data");
    EXPECT_EQ(Outcome(h, SQLExecute(h)), "24000");
    SQLFreeStmt(h, SQL_CLOSE);
    EXPECT_EQ(Outcome(h, SQLExecute(h)), "HY010");
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"SELECT id FROM ro", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Outcome(h, SQLExecute(h)), "ok");
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(id[0], 7);
    EXPECT_EQ(Outcome(h, SQLFetchScroll(h, SQL_FETCH_NEXT, 0)), "no data");
}

}  // namespace

}  // namespace execute_state_test
