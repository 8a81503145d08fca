// The statement execute road through the driver library alone, for what
// unixODBC refuses before the driver sees it: negative buffer lengths into
// the text outputs of SQLDescribeCol, SQLColAttribute, SQLGetCursorName and
// SQLNativeSql, and SQLCloseCursor on a statement without a cursor.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "kvdirect.h"
#include "kvtest.h"

namespace {

// Text in the deliverable's own form: UTF-16 for the Unicode driver (ASCII
// only here), bytes for the ANSI driver; NUL-terminated.
struct Text {
    // Both forms are built every time; Get() picks the one the loaded driver takes.
    std::vector<SQLWCHAR> w;
    std::string a;
    // The vector needs an explicit terminator for SQL_NTS, while std::string keeps one after its
    // data itself.
    explicit Text(const std::string& s) : w(s.begin(), s.end()), a(s) { w.push_back(0); }
    // The pointer leads into this object, so the Text must outlive the call that uses it. UTF-16
    // data is passed as SQLCHAR* to fit the narrow prototypes the tests use for both forms.
    SQLCHAR* Get() { return kv::Unicode() ? reinterpret_cast<SQLCHAR*>(w.data()) : (SQLCHAR*)a.data(); }
};

// Gives each test a connected statement handle on a database from kv::FreshDb. The handles start
// null and are filled in order, so TearDown can tell how far SetUp got and frees just those that
// exist.
class StmtDirect : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(drv_.Loaded()) << drv_.Error();
        auto alloc = drv_.Get<decltype(SQLAllocHandle)>("SQLAllocHandle");
        auto setEnv = drv_.Get<decltype(SQLSetEnvAttr)>("SQLSetEnvAttr");
        ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env_), SQL_SUCCESS);
        setEnv(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(alloc(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        Text cs("DATABASENAME=" + kv::FreshDb("direct") + ";");
        // The narrow prototype also serves the W export: the two differ only in what the text
        // pointers point to, not in how the arguments are passed.
        auto connect = drv_.Get<decltype(SQLDriverConnect)>(Name("SQLDriverConnect"));
        ASSERT_TRUE(SQL_SUCCEEDED(connect(dbc_, nullptr, cs.Get(), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    // Runs even when an assertion in SetUp failed, hence the null checks. The order is statement,
    // connection, environment, as ODBC requires.
    void TearDown() override
    {
        auto freeH = drv_.Get<decltype(SQLFreeHandle)>("SQLFreeHandle");
        if (stmt_ != nullptr)
            freeH(SQL_HANDLE_STMT, stmt_);
        if (dbc_ != nullptr) {
            drv_.Get<decltype(SQLDisconnect)>("SQLDisconnect")(dbc_);
            freeH(SQL_HANDLE_DBC, dbc_);
        }
        if (env_ != nullptr)
            freeH(SQL_HANDLE_ENV, env_);
    }

    // The export of a text call in the deliverable's form.
    static const char* Name(const char* narrow)
    {
        // One buffer is shared by all calls, so a returned pointer holds its text only until the
        // next Name(). Callers hand it straight to Get. For the Unicode driver "SQLExecDirect"
        // becomes "SQLExecDirectW".
        static std::string buf;
        buf = std::string(narrow) + (kv::Unicode() ? "W" : "");
        return buf.c_str();
    }

    SQLRETURN Exec(const std::string& sql)
    {
        Text t(sql);
        return drv_.Get<decltype(SQLExecDirect)>(Name("SQLExecDirect"))(stmt_, t.Get(), SQL_NTS);
    }

    // Takes the handle type because SQLNativeSql reports on the connection and the other calls on
    // the statement. Only st is zeroed, since msg is never read; with no record the result is "".
    std::string State(SQLSMALLINT type, SQLHANDLE h)
    {
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        std::string out;
        if (kv::Unicode()) {
            SQLWCHAR st[6] = {0}, msg[512];
            drv_.Get<decltype(SQLGetDiagRecW)>("SQLGetDiagRecW")(type, h, 1, st, &native, msg, 512, &len);
            for (SQLWCHAR* p = st; *p; ++p)
                out += static_cast<char>(*p);
        } else {
            SQLCHAR st[6] = {0}, msg[512];
            drv_.Get<decltype(SQLGetDiagRec)>("SQLGetDiagRec")(type, h, 1, st, &native, msg, 512, &len);
            out = reinterpret_cast<char*>(st);
        }
        return out;
    }

    kv::DirectDriver drv_;
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
};

// Each refused call gets a real buffer and is otherwise valid, so the negative length is the one
// thing to object to. The table stays empty because only column metadata is asked for.
TEST_F(StmtDirect, NegativeBufferLengthsAreRefused)
{
    ASSERT_EQ(Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(Exec("SELECT i FROM t"), SQL_SUCCESS);
    SQLWCHAR buf[32];
    SQLSMALLINT len = 0;

    auto describe = drv_.Get<decltype(SQLDescribeCol)>(Name("SQLDescribeCol"));
    EXPECT_EQ(describe(stmt_, 1, (SQLCHAR*)buf, -1, &len, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090");

    auto colAttr = drv_.Get<decltype(SQLColAttribute)>(Name("SQLColAttribute"));
    // SQLColAttribute counts this length in bytes, so -2 is a whole UTF-16 unit and is refused for
    // its sign, not for being odd.
    for (SQLUSMALLINT field : {SQL_DESC_NAME, SQL_DESC_TYPE_NAME, SQL_DESC_BASE_TABLE_NAME}) {
        EXPECT_EQ(colAttr(stmt_, 1, field, buf, -2, &len, nullptr), SQL_ERROR) << field;
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090");
    }

    auto getName = drv_.Get<decltype(SQLGetCursorName)>(Name("SQLGetCursorName"));
    EXPECT_EQ(getName(stmt_, (SQLCHAR*)buf, -1, &len), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090");

    auto native = drv_.Get<decltype(SQLNativeSql)>(Name("SQLNativeSql"));
    Text in("SELECT 1 FROM t");
    SQLINTEGER outLen = 0;
    EXPECT_EQ(native(dbc_, in.Get(), SQL_NTS, (SQLCHAR*)buf, -1, &outLen), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "HY090");
    // Here the output side is valid and the input length is wrong: SQL_NTS (-3) is the one
    // negative value with a meaning there, so -7 must be refused.
    EXPECT_EQ(native(dbc_, in.Get(), -7, (SQLCHAR*)buf, 32, &outLen), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "HY090");

    // The statement is still usable, its cursor still open.
    auto numCols = drv_.Get<decltype(SQLNumResultCols)>("SQLNumResultCols");
    SQLSMALLINT n = 0;
    EXPECT_EQ(numCols(stmt_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
}

// Walks through the states in turn: a new statement has no cursor, a SELECT opens one even over an
// empty table, and the first close uses it up, so the second close fails again.
TEST_F(StmtDirect, CloseCursorWithoutCursor)
{
    auto closeCursor = drv_.Get<decltype(SQLCloseCursor)>("SQLCloseCursor");
    EXPECT_EQ(closeCursor(stmt_), SQL_ERROR);
    ASSERT_EQ(Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(Exec("SELECT i FROM t"), SQL_SUCCESS);
    EXPECT_EQ(closeCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(closeCursor(stmt_), SQL_ERROR);
}

}  // namespace
