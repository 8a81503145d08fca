// The row count of a statement that changes no rows is its own: after a
// change of several rows, a definition, direct or prepared, on the same or
// another statement handle, counts 0 rows, and a query's count stays unknown.
#include <gtest/gtest.h>

#include <string>

#include "kvstmt.h"

namespace rowcount_test {

namespace {

using kv::Session;

SQLLEN RowCount(SQLHSTMT h)
{
    SQLLEN n = -7;
    EXPECT_EQ(SQLRowCount(h, &n), SQL_SUCCESS);
    return n;
}

// Runs sql directly or prepared on h; its row count, or -100 when it failed.
SQLLEN Counted(Session& s, SQLHSTMT h, const std::string& sql, bool prepared)
{
    SQLFreeStmt(h, SQL_CLOSE);
    SQLRETURN rc = prepared ? SQLPrepare(h, (SQLCHAR*)sql.c_str(), SQL_NTS) : SQL_SUCCESS;
    if (SQL_SUCCEEDED(rc))
        rc = prepared ? SQLExecute(h) : SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        ADD_FAILURE() << sql << ": " << s.Diag(h).state << " " << s.Diag(h).message;
        return -100;
    }
    return RowCount(h);
}

TEST(RowCount, StatementsThatChangeNoRowsCountNone)
{
    Session s;
    ASSERT_TRUE(s.ok);
    SQLHSTMT other = s.NewStmt();
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (a INTEGER, b VARCHAR(10))", "INSERT INTO t VALUES (1, 'x')",
                           "INSERT INTO t VALUES (2, 'y')", "INSERT INTO t VALUES (3, 'z')"}));
    const char* const kNoRows[] = {
        "CREATE TABLE u (a INTEGER)",
        "CREATE INDEX u_a ON u (a)",
        "ALTER TABLE u ADD COLUMN c INTEGER",
        "CREATE VIEW v AS SELECT a FROM t",
        "DROP VIEW v",
        "DROP INDEX u_a",
        "DROP TABLE u",
    };
    for (bool prepared : {false, true}) {
        for (SQLHSTMT h : {s.stmt, other}) {
            for (const char* sql : kNoRows) {
                SCOPED_TRACE(std::string(sql) + (prepared ? " prepared" : " direct"));
                // A change of two rows first, on the session's statement.
                ASSERT_EQ(Counted(s, s.stmt, "UPDATE t SET b = 'w' WHERE a < 3", false), 2);
                EXPECT_EQ(Counted(s, h, sql, prepared), 0);
            }
        }
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        ASSERT_EQ(Counted(s, s.stmt, "DELETE FROM t WHERE a = 3", prepared), 1);
        EXPECT_EQ(Counted(s, other, "SELECT a FROM t", prepared), -1);
        EXPECT_EQ(Counted(s, other, "INSERT INTO t VALUES (3, 'z')", prepared), 1);
    }
}

}  // namespace

}  // namespace rowcount_test
