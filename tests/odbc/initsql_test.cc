// The initial SQL file's statement is the application's first: under
// autocommit it is committed at once, also when the application does nothing
// else before it disconnects; under manual commit it belongs to the
// application's transaction, which SQLEndTran commits or rolls back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kvstmt.h"

namespace initsql_test {

namespace {

using kv::Session;

std::string Count(const std::string& db)
{
    Session s(SQL_OV_ODBC3, db);
    SQLINTEGER n = -1;
    SQLLEN len = 0;
    if (!s.ok || !SQL_SUCCEEDED(s.Exec("SELECT COUNT(*) FROM t")) || SQLFetch(s.stmt) != SQL_SUCCESS ||
        !SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_SLONG, &n, 0, &len)))
        return "<error " + s.Diag().state + " " + s.Diag().message + ">";
    return std::to_string(n);
}

constexpr int kNone = -1;

struct Case {
    const char* name;
    const char* extra;      // further connect keywords
    bool select;            // the application runs a query first
    int endTran;            // SQLEndTran before the disconnect (kNone: none)
    const char* rowsAfter;  // rows of t through a new connection
};

const Case kCases[] = {
    {"autocommit, nothing else", "", false, kNone, "1"},
    {"autocommit, a query", "", true, kNone, "1"},
    {"manual, a query, committed", "NOAC=TRUE;", true, SQL_COMMIT, "1"},
    {"manual, a query, rolled back", "NOAC=TRUE;", true, SQL_ROLLBACK, "0"},
    {"manual, nothing else", "NOAC=TRUE;", false, kNone, "0"},
};

TEST(InitSql, StatementIsTheApplicationsFirst)
{
    const std::string file = (kv::TempDir() / "init_insert").string();
    std::ofstream(file + ".sql") << "INSERT INTO t VALUES (7)";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string db = kv::FreshDb("initsql");
        {
            Session s(SQL_OV_ODBC3, db);
            ASSERT_TRUE(s.ok);
            ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS) << s.Diag().message;
        }
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        const std::string cs = kv::ConnStr(db, std::string(c.extra) + "INITSQL=" + file);
        EXPECT_EQ(
            SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
        SQLHSTMT stmt = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        if (c.select) {
            EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT a FROM t", SQL_NTS), SQL_SUCCESS);
            EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);  // its own row is seen
            EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
        }
        if (c.endTran != kNone) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, static_cast<SQLSMALLINT>(c.endTran)), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        EXPECT_EQ(Count(db), c.rowsAfter);
    }
}

}  // namespace

}  // namespace initsql_test
