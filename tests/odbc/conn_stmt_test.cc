// Connection settings and transactions seen through statements.
#include <gtest/gtest.h>

#include <string>

#include "kvstmt.h"

namespace {

SQLLEN CountRows(kv::Session& s, const char* table)
{
    std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    if (!SQL_SUCCEEDED(s.Exec(sql)) || !SQL_SUCCEEDED(SQLFetch(s.stmt)))
        return -1;
    SQLINTEGER n = -1;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &n, 0, nullptr);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    return n;
}

TEST(ConnStatements, ReadOnlyConnectionRefusesChanges)
{
    std::string db = kv::FreshDb("ro");
    {
        kv::Session w(SQL_OV_ODBC3, db);
        ASSERT_TRUE(w.ok);
        ASSERT_TRUE(w.ExecAll({"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (1)"}));
    }
    kv::Session r(SQL_OV_ODBC3, db, "READONLY=YES");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Exec("INSERT INTO t VALUES (2)"), SQL_ERROR);
    EXPECT_EQ(r.Diag().state, "IM916");
    EXPECT_EQ(CountRows(r, "t"), 1);  // reads still work, the handle is usable
}

TEST(ConnStatements, CommitAndRollbackSeenFromASecondConnection)
{
    std::string db = kv::FreshDb("txn");
    kv::Session a(SQL_OV_ODBC3, db);
    kv::Session b(SQL_OV_ODBC3, db);
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_TRUE(a.ExecAll({"CREATE TABLE t (a INTEGER)"}));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(a.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));

    ASSERT_TRUE(a.ExecAll({"INSERT INTO t VALUES (1)"}));
    EXPECT_EQ(CountRows(a, "t"), 1);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(CountRows(b, "t"), 0);
    EXPECT_EQ(CountRows(a, "t"), 0);

    ASSERT_TRUE(a.ExecAll({"INSERT INTO t VALUES (2)"}));
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(CountRows(b, "t"), 1);

    // Back to autocommit: every statement is committed at once.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(a.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));
    ASSERT_TRUE(a.ExecAll({"INSERT INTO t VALUES (3)"}));
    EXPECT_EQ(CountRows(b, "t"), 2);
}

TEST(ConnStatements, NoAutoCommitKeywordStartsInManualCommit)
{
    std::string db = kv::FreshDb("noac");
    kv::Session a(SQL_OV_ODBC3, db, "NOAC=YES");
    kv::Session b(SQL_OV_ODBC3, db);
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_TRUE(b.ExecAll({"CREATE TABLE t (a INTEGER)"}));
    ASSERT_TRUE(a.ExecAll({"INSERT INTO t VALUES (1)"}));
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(CountRows(b, "t"), 0);
}

}  // namespace
