// Connection settings and transactions seen through statements.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kvstmt.h"

namespace conn_stmt_test {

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

// The two roads that switch autocommit: the ODBC 3 attribute, and the
// ODBC 2 option in an ODBC 2 environment.
struct AutocommitRoad {
    const char* name;
    long version;
};
const AutocommitRoad kAutocommitRoads[] = {{"SQLSetConnectAttr", SQL_OV_ODBC3}, {"SQLSetConnectOption", SQL_OV_ODBC2}};

SQLRETURN SetAutocommit(const AutocommitRoad& road, kv::Session& s, SQLULEN on)
{
    if (road.version == SQL_OV_ODBC2)
        return SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, on);
    return SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(on), 0);
}

SQLULEN Autocommit(const AutocommitRoad& road, kv::Session& s)
{
    SQLUINTEGER v = 99;
    if (road.version == SQL_OV_ODBC2)
        SQLGetConnectOption(s.dbc, SQL_AUTOCOMMIT, &v);
    else
        SQLGetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr);
    return v;
}

// Leaving manual commit commits the open transaction: its rows are seen by
// another connection at once and kept by the disconnect that follows. A
// switch to autocommit that is already on changes nothing. A cursor open at
// the switch reads on to its end.
TEST(ConnStatements, SwitchingToAutocommitCommitsTheOpenTransaction)
{
    for (const AutocommitRoad& road : kAutocommitRoads) {
        SCOPED_TRACE(road.name);
        std::string db = kv::FreshDb("acon");
        {
            kv::Session setup(SQL_OV_ODBC3, db);
            ASSERT_TRUE(setup.ok);
            ASSERT_TRUE(setup.ExecAll({"CREATE TABLE t (a INTEGER PRIMARY KEY)", "INSERT INTO t VALUES (1)",
                                       "INSERT INTO t VALUES (2)", "INSERT INTO t VALUES (3)"}));
        }
        kv::Session b(SQL_OV_ODBC3, db);
        ASSERT_TRUE(b.ok);
        {
            kv::Session a(road.version, db);
            ASSERT_TRUE(a.ok);
            ASSERT_EQ(SetAutocommit(road, a, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
            ASSERT_EQ(SQLExecDirect(a.stmt, (SQLCHAR*)"SELECT a FROM t ORDER BY a", SQL_NTS), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(a.stmt), SQL_SUCCESS);
            SQLHSTMT change = a.NewStmt();
            ASSERT_TRUE(SQL_SUCCEEDED(a.Exec("INSERT INTO t VALUES (4)", change)));
            ASSERT_TRUE(SQL_SUCCEEDED(a.Exec("DELETE FROM t WHERE a = 1", change)));
            EXPECT_EQ(CountRows(b, "t"), 3);

            ASSERT_EQ(SetAutocommit(road, a, SQL_AUTOCOMMIT_ON), SQL_SUCCESS)
                << kv::FirstDiagOf(SQL_HANDLE_DBC, a.dbc).message;
            EXPECT_EQ(Autocommit(road, a), SQL_AUTOCOMMIT_ON);
            EXPECT_EQ(CountRows(b, "t"), 3);
            EXPECT_EQ(CountRows(b, "t WHERE a = 4"), 1);
            SQLINTEGER v = 0;
            ASSERT_EQ(SQLFetch(a.stmt), SQL_SUCCESS) << a.Diag().message;
            SQLGetData(a.stmt, 1, SQL_C_SLONG, &v, 0, nullptr);
            EXPECT_EQ(v, 2);
            SQLRETURN rc;
            while ((rc = SQLFetch(a.stmt)) == SQL_SUCCESS) {
            }
            EXPECT_EQ(rc, SQL_NO_DATA) << a.Diag().message;
            SQLFreeStmt(a.stmt, SQL_CLOSE);

            // Already on: nothing to commit, nothing changes.
            EXPECT_EQ(SetAutocommit(road, a, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
            EXPECT_EQ(Autocommit(road, a), SQL_AUTOCOMMIT_ON);

            // Off, a change, on, and the disconnect: the change is kept.
            ASSERT_EQ(SetAutocommit(road, a, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(a.Exec("INSERT INTO t VALUES (5)", change)));
            ASSERT_EQ(SetAutocommit(road, a, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
            // The disconnect frees the statements: the session keeps none.
            ASSERT_EQ(SQLDisconnect(a.dbc), SQL_SUCCESS);
            a.stmt = nullptr;
            a.extra.clear();
        }
        EXPECT_EQ(CountRows(b, "t"), 4);
        EXPECT_EQ(CountRows(b, "t WHERE a = 5"), 1);
    }
}

// A commit that fails at the switch answers the call with the database's
// reason and leaves the connection in manual commit; the application can
// still roll back.
TEST(ConnStatements, FailedCommitAtTheSwitchKeepsManualCommit)
{
    for (const AutocommitRoad& road : kAutocommitRoads) {
        SCOPED_TRACE(road.name);
        std::string db = kv::FreshDb("acfail");
        kv::Session a(road.version, db);
        ASSERT_TRUE(a.ok);
        ASSERT_TRUE(a.ExecAll({"CREATE TABLE t (a INTEGER)"}));
        ASSERT_EQ(SetAutocommit(road, a, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
        ASSERT_TRUE(a.ExecAll({"INSERT INTO t VALUES (1)"}));
        // The database file goes: its commit cannot keep anything.
        std::filesystem::remove(db);

        EXPECT_EQ(SetAutocommit(road, a, SQL_AUTOCOMMIT_ON), SQL_ERROR);
        kv::DiagRec d = kv::FirstDiagOf(SQL_HANDLE_DBC, a.dbc);
        EXPECT_EQ(d.state, road.version == SQL_OV_ODBC2 ? "S1000" : "HY000") << d.message;
        EXPECT_NE(d.message.find("deleted or replaced"), std::string::npos) << d.message;
        EXPECT_EQ(Autocommit(road, a), SQL_AUTOCOMMIT_OFF);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_ROLLBACK), SQL_SUCCESS)
            << kv::FirstDiagOf(SQL_HANDLE_DBC, a.dbc).message;
    }
}

}  // namespace

}  // namespace conn_stmt_test
