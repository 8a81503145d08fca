// Transaction statements in SQL text: the connection's transactions begin by
// themselves and end by autocommit or SQLEndTran, so BEGIN, START
// TRANSACTION, END, SAVEPOINT, RELEASE and other forms of COMMIT and
// ROLLBACK are refused (a syntax error that names the attribute and the call)
// and change nothing, while COMMIT [WORK] and ROLLBACK [WORK] act as
// SQLEndTran does. Under ODBC 3 and ODBC 2.
#include <gtest/gtest.h>

#include <string>

#include "kvstmt.h"

namespace txn_text_test {

namespace {

using kv::Session;

class TxnText : public ::testing::TestWithParam<long> {};

std::string Count(Session& s)
{
    SQLHSTMT h = s.NewStmt();
    SQLINTEGER n = -1;
    SQLLEN len = 0;
    if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)"SELECT COUNT(*) FROM t", SQL_NTS)) || SQLFetch(h) != SQL_SUCCESS ||
        !SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_SLONG, &n, 0, &len)))
        return "<error " + kv::StmtState(h) + ">";
    SQLCloseCursor(h);
    return std::to_string(n);
}

const char* const kRefused[] = {
    "BEGIN",
    "BEGIN WORK",
    "BEGIN TRANSACTION",
    "begin transaction;",
    "BEGIN IMMEDIATE TRANSACTION",
    "BEGIN DEFERRED",
    "START TRANSACTION",
    "START TRANSACTION ISOLATION LEVEL SERIALIZABLE",
    "END",
    "END TRANSACTION",
    "COMMIT TRANSACTION",
    "ROLLBACK TRANSACTION",
    "SAVEPOINT a",
    "RELEASE a",
    "ROLLBACK TO a",
};

// Each statement is refused by SQLExecDirect and by SQLPrepare with the
// syntax error, under autocommit and inside a manual transaction, which it
// leaves as it was.
TEST_P(TxnText, TransactionStatementsAreRefused)
{
    const std::string syntax = GetParam() == SQL_OV_ODBC3 ? "42000" : "37000";
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS);
    for (bool autocommit : {true, false}) {
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
        ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS);
        for (const char* sql : kRefused) {
            SCOPED_TRACE(std::string(sql) + (autocommit ? " (autocommit)" : " (manual commit)"));
            EXPECT_EQ(s.Exec(sql), SQL_ERROR);
            kv::DiagRec d = s.Diag();
            EXPECT_EQ(d.state, syntax);
            EXPECT_NE(d.message.find("Syntax error"), std::string::npos) << d.message;
            EXPECT_NE(d.message.find("transactions are controlled by SQL_ATTR_AUTOCOMMIT and SQLEndTran"),
                      std::string::npos)
                << d.message;
            SQLFreeStmt(s.stmt, SQL_CLOSE);
            EXPECT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)sql, SQL_NTS), SQL_ERROR);
            EXPECT_EQ(s.Diag().state, syntax);
        }
        // The INSERT before them stands as the mode says: under autocommit it
        // was committed; in a manual transaction a rollback still undoes it.
        if (autocommit) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
            EXPECT_EQ(Count(s), "1");
        } else {
            EXPECT_EQ(Count(s), "2");
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
            EXPECT_EQ(Count(s), "1");
        }
    }
}

// What an application that sends BEGIN then learns: under autocommit the
// next change is committed at once and a ROLLBACK statement cannot undo it;
// in a manual transaction COMMIT [WORK] and ROLLBACK [WORK] statements end
// it as SQLEndTran does.
TEST_P(TxnText, CommitAndRollbackStatementsEndTheTransaction)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS);
    EXPECT_EQ(s.Exec("BEGIN"), SQL_ERROR);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS);
    EXPECT_EQ(s.Exec("ROLLBACK"), SQL_SUCCESS);
    EXPECT_EQ(Count(s), "1");

    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (2)"), SQL_SUCCESS);
    EXPECT_EQ(s.Exec("ROLLBACK"), SQL_SUCCESS);
    EXPECT_EQ(Count(s), "1");
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (3)"), SQL_SUCCESS);
    EXPECT_EQ(s.Exec("COMMIT WORK"), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (4)"), SQL_SUCCESS);
    EXPECT_EQ(s.Exec("rollback work;"), SQL_SUCCESS);
    EXPECT_EQ(Count(s), "2");
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (5)"), SQL_SUCCESS);
    EXPECT_EQ(s.Exec("COMMIT"), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Count(s), "3");
    // A prepared COMMIT runs as often as it is executed.
    SQLHSTMT h = s.NewStmt();
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"COMMIT", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (6)"), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(h), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (7)"), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(h), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Count(s), "5");
}

INSTANTIATE_TEST_SUITE_P(Versions, TxnText, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2));

}  // namespace

}  // namespace txn_text_test
