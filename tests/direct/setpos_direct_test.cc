// SQLSetPos and SQLBulkOperations through the driver library alone: the
// argument checks that unixODBC makes itself before the driver sees a call
// (an unknown operation or lock, row 0 with SQL_POSITION) are the driver's
// own too.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "kvdirect.h"
#include "kvtest.h"

namespace setpos_direct_test {

namespace {

// Drives SQLSetPos and SQLBulkOperations through pointers looked up by name in the loaded driver,
// and checks the SQLSTATE behind each refusal. One statement handle carries the whole run: it
// creates and fills a three-row table, opens a static cursor with a two-row rowset, and takes the
// refused calls before and after the first fetch. Each refusal is read back at once, because the
// next ODBC call on a handle replaces its diagnostics. Text goes through the wide exports when
// kv::Unicode() is true and through the narrow ones otherwise.
TEST(SetPosDirect, ArgumentChecksOfTheDriver)
{
    kv::DirectDriver drv;
    ASSERT_TRUE(drv.Loaded()) << drv.Error();
    auto alloc = drv.Get<decltype(SQLAllocHandle)>("SQLAllocHandle");
    auto freeHandle = drv.Get<decltype(SQLFreeHandle)>("SQLFreeHandle");
    auto setEnv = drv.Get<decltype(SQLSetEnvAttr)>("SQLSetEnvAttr");
    // The W form has the same parameter types, so one decltype serves both names.
    auto setStmt = drv.Get<decltype(SQLSetStmtAttr)>(kv::Unicode() ? "SQLSetStmtAttrW" : "SQLSetStmtAttr");
    auto fetchScroll = drv.Get<decltype(SQLFetchScroll)>("SQLFetchScroll");
    auto setPos = drv.Get<decltype(SQLSetPos)>("SQLSetPos");
    auto bulk = drv.Get<decltype(SQLBulkOperations)>("SQLBulkOperations");
    auto disconnect = drv.Get<decltype(SQLDisconnect)>("SQLDisconnect");
    ASSERT_TRUE(alloc && freeHandle && setEnv && setStmt && fetchScroll && setPos && bulk && disconnect);

    // Widens byte by byte, which is right only for ASCII SQL. The vector needs its own terminating
    // zero because SQL_NTS makes the driver look for one.
    auto exec = [&](SQLHANDLE h, const std::string& sql) {
        if (kv::Unicode()) {
            std::vector<SQLWCHAR> w(sql.begin(), sql.end());
            w.push_back(0);
            return drv.Get<decltype(SQLExecDirectW)>("SQLExecDirectW")(h, w.data(), SQL_NTS);
        }
        return drv.Get<decltype(SQLExecDirect)>("SQLExecDirect")(
            h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    };
    // Reads diagnostic record 1 of a statement handle. The buffers start zeroed, so a call that
    // left no record yields "" and fails the comparison instead of reading stray bytes.
    auto state = [&](SQLHANDLE h) {
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        std::string s;
        if (kv::Unicode()) {
            SQLWCHAR st[6] = {0}, text[256] = {0};
            drv.Get<decltype(SQLGetDiagRecW)>("SQLGetDiagRecW")(SQL_HANDLE_STMT, h, 1, st, &native, text, 256, &len);
            for (SQLWCHAR* p = st; *p; ++p)
                s += static_cast<char>(*p);
        } else {
            SQLCHAR st[6] = {0}, text[256] = {0};
            drv.Get<decltype(SQLGetDiagRec)>("SQLGetDiagRec")(SQL_HANDLE_STMT, h, 1, st, &native, text, 256, &len);
            s = reinterpret_cast<char*>(st);
        }
        return s;
    };

    SQLHANDLE env = nullptr, dbc = nullptr, h = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    setEnv(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    const std::string cs = "DATABASENAME=" + kv::FreshDb("setpos-direct") + ";";
    SQLRETURN rc;
    if (kv::Unicode()) {
        std::vector<SQLWCHAR> w(cs.begin(), cs.end());
        w.push_back(0);
        rc = drv.Get<decltype(SQLDriverConnectW)>("SQLDriverConnectW")(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0,
                                                                       nullptr, SQL_DRIVER_NOPROMPT);
    } else {
        rc = drv.Get<decltype(SQLDriverConnect)>("SQLDriverConnect")(
            dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.c_str())), SQL_NTS, nullptr, 0, nullptr,
            SQL_DRIVER_NOPROMPT);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(h, "CREATE TABLE t (i INTEGER)")));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(SQL_SUCCEEDED(exec(h, "INSERT INTO t VALUES (" + std::to_string(i) + ")")));
    // These attributes come before the SELECT because ODBC does not let the cursor type or
    // bookmark use change while a cursor is open.
    ASSERT_EQ(setStmt(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    // With bookmarks on, the SQL_FETCH_BY_BOOKMARK call near the end lacks only the binding of
    // column 0.
    ASSERT_EQ(setStmt(h, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    // Two of the three table rows fit the rowset, so row 3 exists in the table but lies outside
    // what SQLSetPos may address.
    ASSERT_EQ(setStmt(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(exec(h, "SELECT i FROM t ORDER BY i"), SQL_SUCCESS);
    // Executed, nothing fetched yet: no rowset to stand on.
    EXPECT_EQ(setPos(h, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(h), "07005");  // the driver's ODBC 3 form of 24000
    ASSERT_EQ(fetchScroll(h, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS);
    struct Case {
        SQLSETPOSIROW row;
        SQLUSMALLINT operation, lock;
        const char* state;
    };
    // The row number is checked at full width: 65537 is 0x10001, and cut to 16 bits it would
    // become row 1 and pass. Row 3 is the first one past the rowset.
    const Case cases[] = {
        {1, 9, SQL_LOCK_NO_CHANGE, "HY092"},
        {1, SQL_POSITION, 5, "HY092"},
        {1, SQL_POSITION, SQL_LOCK_EXCLUSIVE, "HYC00"},
        {0, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY109"},
        {3, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY107"},
        {65537, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY107"},
        {1, SQL_DELETE, SQL_LOCK_NO_CHANGE, "HY092"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setPos(h, c.row, c.operation, c.lock), SQL_ERROR) << c.row << " " << c.operation << " " << c.lock;
        EXPECT_EQ(state(h), c.state) << c.row << " " << c.operation << " " << c.lock;
    }
    // The last row of the rowset is accepted, so the upper bound is inclusive, and the refusals
    // above have left the cursor usable.
    EXPECT_EQ(setPos(h, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    // The operation is a signed 16-bit value, so an unknown value is tried on both sides of zero.
    EXPECT_EQ(bulk(h, 99), SQL_ERROR);
    EXPECT_EQ(state(h), "HY092");
    EXPECT_EQ(bulk(h, -1), SQL_ERROR);
    EXPECT_EQ(state(h), "HY092");
    // The bookmark column is not bound.
    EXPECT_EQ(bulk(h, SQL_FETCH_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(state(h), "HY092");
    // Children go before parents, and a connection must be disconnected before its handle can be
    // freed.
    freeHandle(SQL_HANDLE_STMT, h);
    disconnect(dbc);
    freeHandle(SQL_HANDLE_DBC, dbc);
    freeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

}  // namespace setpos_direct_test
