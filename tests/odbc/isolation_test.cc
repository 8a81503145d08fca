// The isolation level a connection reports is the level it runs at, from
// the DefaultTxnIso setting (DEFTXNISO) on; SQL_DEFAULT_TXN_ISOLATION
// answers the setting, or read committed where none is given.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "kvstmt.h"
#include "kvtest.h"

namespace isolation_test {

namespace {

using kv::Session;

SQLUINTEGER DefaultIsolation(Session& s)
{
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DEFAULT_TXN_ISOLATION, &v, sizeof v, nullptr), SQL_SUCCESS);
    return v;
}

SQLULEN Isolation(Session& s)
{
    SQLULEN v = 0;
    EXPECT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), SQL_SUCCESS);
    return v;
}

// Connection a reads row 1 in its transaction, b changes it and commits,
// then a changes it too. At repeatable read and above a's change is
// refused (40001) and b's value stays; below, a's change is made on b's.
TEST(Isolation, ServedAsConfigured)
{
    const struct {
        const char* setting;
        SQLULEN level;
        bool conflict;
    } cases[] = {{"", SQL_TXN_READ_COMMITTED, false},
                 {"Read Uncommitted", SQL_TXN_READ_UNCOMMITTED, false},
                 {"Read Committed", SQL_TXN_READ_COMMITTED, false},
                 {"Repeatable Read", SQL_TXN_REPEATABLE_READ, true},
                 {"Serializable", SQL_TXN_SERIALIZABLE, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        Session a(SQL_OV_ODBC3, "", std::string("DEFTXNISO=") + c.setting + ";");
        ASSERT_TRUE(a.ok);
        ASSERT_TRUE(
            a.ExecAll({"CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, v INTEGER)", "INSERT INTO t VALUES (1, 10)"}));
        Session b(SQL_OV_ODBC3, a.db);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(Isolation(a), c.level);
        EXPECT_EQ(DefaultIsolation(a), c.level);

        ASSERT_EQ(SQLSetConnectAttr(a.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
        ASSERT_EQ(a.Exec("SELECT v FROM t WHERE id = 1"), SQL_SUCCESS) << a.Diag().message;
        ASSERT_EQ(SQLFetch(a.stmt), SQL_SUCCESS);
        SQLFreeStmt(a.stmt, SQL_CLOSE);
        ASSERT_EQ(b.Exec("UPDATE t SET v = 20 WHERE id = 1"), SQL_SUCCESS) << b.Diag().message;
        const SQLRETURN rc = a.Exec("UPDATE t SET v = v + 1 WHERE id = 1");
        if (c.conflict) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(a.Diag().state, "40001") << a.Diag().message;
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << a.Diag().message;
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_COMMIT), SQL_SUCCESS);
        }
        ASSERT_EQ(b.Exec("SELECT v FROM t WHERE id = 1"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(b.stmt), SQL_SUCCESS);
        SQLINTEGER v = 0;
        SQLGetData(b.stmt, 1, SQL_C_SLONG, &v, 0, nullptr);
        EXPECT_EQ(v, c.conflict ? 20 : 21);
        SQLFreeStmt(b.stmt, SQL_CLOSE);
    }
}

// The default answers the setting, not the level the connection was
// switched to since.
TEST(Isolation, DefaultStaysWhenTheLevelChanges)
{
    for (const char* setting : {"", "Repeatable Read"}) {
        SCOPED_TRACE(setting);
        Session s(SQL_OV_ODBC3, "", std::string("DEFTXNISO=") + setting + ";");
        ASSERT_TRUE(s.ok);
        const SQLUINTEGER before = DefaultIsolation(s);
        ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_SERIALIZABLE, 0), SQL_SUCCESS);
        EXPECT_EQ(Isolation(s), static_cast<SQLULEN>(SQL_TXN_SERIALIZABLE));
        EXPECT_EQ(DefaultIsolation(s), before);
        EXPECT_EQ(before, *setting ? SQL_TXN_REPEATABLE_READ : SQL_TXN_READ_COMMITTED);
    }
}

}  // namespace

}  // namespace isolation_test
