// The end-to-end harness itself: the driver manager finds the driver under
// test through the project-local odbcinst.ini, loads it, and it connects.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "kvtest.h"

namespace harness_test {

namespace {

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string all;
    SQLCHAR state[6], text[512];
    SQLINTEGER native;
    SQLSMALLINT len;
    // Records are numbered from 1, and the call stops returning SQL_SUCCESS once there are no
    // more, which ends the loop.
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i)
        all += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text) + "\n";
    return all;
}

TEST(Harness, DriverManagerLoadsTheDriver)
{
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // Must come before the connection handle is allocated: the driver manager needs to know the
    // application's ODBC version by then.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    // Not const, because data() has to give the writable pointer that SQLDriverConnect's signature
    // asks for.
    std::string cs = kv::ConnStr(kv::FreshDb());
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    // The driver manager's own errors, such as a driver library it cannot load, arrive on the
    // connection handle, so the failure message shows why loading failed.
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diagnostics(SQL_HANDLE_DBC, dbc);
    // Handles go in reverse order of creation; a connection must be disconnected before it can be
    // freed.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

}  // namespace harness_test
