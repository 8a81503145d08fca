// Enlistment in a distributed transaction through unixODBC: this driver's
// agent has no XA, so SQL_ATTR_ENLIST_IN_DTC is refused with IM001 in ODBC 2
// and 3, before anything else is looked at; the connection stays usable and
// disconnects.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "kvtest.h"

namespace dtc_test {

namespace {

// Makes one pass per ODBC version against a single shared database, with a new environment and
// connection each time. A pass connects, tries to enlist through the attribute call and then the
// option call, and checks each refusal through LastDiag, which reads the connection's own
// diagnostics. It then creates, fills and reads a table on that same connection before releasing
// the handles.
struct Diag {
    std::string state, message;
};

// Call it right after the failing call, since the next ODBC call on dbc replaces its records. The
// buffers start zeroed, so with no record to read both strings come back empty and the state check
// fails cleanly.
Diag LastDiag(SQLHDBC dbc)
{
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, msg, sizeof msg, &len);
    return {reinterpret_cast<char*>(state), reinterpret_cast<char*>(msg)};
}

TEST(DtcEnlist, RefusedWithoutXaAndTheConnectionGoesOn)
{
    std::string db = kv::FreshDb("dtc");
    for (long version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
        SCOPED_TRACE(version);
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        // Must come before the connection handle is allocated, which the driver manager refuses
        // while no version is set. The number itself travels in the pointer argument.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        std::string in = kv::ConnStr(db, "UID=me;PWD=secret");
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        // A transaction object, null (leave), and the ODBC 2 form.
        for (SQLPOINTER value : {(SQLPOINTER)0x1234, (SQLPOINTER) nullptr}) {
            EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, value, 0), SQL_ERROR);
            Diag d = LastDiag(dbc);
            EXPECT_EQ(d.state, "IM001");
            // A substring search, because the driver manager puts bracketed prefixes before the
            // text.
            EXPECT_NE(d.message.find("Driver does not support this function"), std::string::npos) << d.message;
        }
        EXPECT_EQ(SQLSetConnectOption(dbc, SQL_ATTR_ENLIST_IN_DTC, 0x1234), SQL_ERROR);
        EXPECT_EQ(LastDiag(dbc).state, "IM001");

        // Still usable: a table, a row and a query.
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        // Both passes use one database, so a shared name would make the second CREATE TABLE fail.
        std::string table = version == SQL_OV_ODBC3 ? "dtc3" : "dtc2";
        std::string create = "CREATE TABLE " + table + " (n INTEGER)";
        std::string insert = "INSERT INTO " + table + " VALUES (7)";
        std::string select = "SELECT n FROM " + table;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)create.c_str(), SQL_NTS)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)insert.c_str(), SQL_NTS)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)select.c_str(), SQL_NTS)));
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        SQLINTEGER n = 0;
        SQLLEN ind = 0;
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, sizeof n, &ind), SQL_SUCCESS);
        EXPECT_EQ(n, 7);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);

        // Release runs from child to parent: a connected dbc cannot be freed, nor an env that
        // still has a dbc.
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
}

}  // namespace

}  // namespace dtc_test
