// Data integrity seen by an application: connect messages that say what to
// set, statement texts taken whole or refused, text functions and the types
// of the clock values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvstmt.h"

namespace {

// Connects with a connect string of the driver under test, through the
// entry of the driver's own width (unixODBC cuts a connect string longer
// than 32 KB when it converts one width to the other); the first diagnostic
// of a refused connect ("" state when it succeeded).
kv::DiagRec ConnectDiag(const std::string& cs)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLRETURN rc;
    if (kv::Unicode()) {
        std::u16string w = kv::Session::Utf16(cs);
        rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT);
    } else {
        rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    kv::DiagRec d;
    if (SQL_SUCCEEDED(rc))
        SQLDisconnect(dbc);
    else
        d = kv::FirstDiagOf(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return d;
}

// The text of column 1 of the next row, read as UTF-16 ("?" when none).
std::u16string FetchWide(SQLHSTMT h, SQLUSMALLINT col = 1)
{
    SQLWCHAR buf[256] = {0};
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(SQLGetData(h, col, SQL_C_WCHAR, buf, sizeof buf, &ind)) || ind < 0)
        return u"?";
    return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(ind) / sizeof(SQLWCHAR));
}

TEST(Integrity, ConnectMessagesNameTheKeyword)
{
    const std::string driver = "DRIVER={" + kv::DriverName() + "};";
    const std::string longName = "/tmp/" + std::string(64 * 1024, 'x');
    struct Case {
        const char* what;
        std::string cs;
    } cases[] = {
        {"empty database name", driver + "DATABASENAME=;"},
        {"64 KB database name", driver + "DATABASENAME=" + longName + ";"},
    };
    for (const Case& c : cases) {
        kv::DiagRec d = ConnectDiag(c.cs);
        EXPECT_EQ(d.state, "08001") << c.what;
        EXPECT_NE(d.message.find("DATABASENAME"), std::string::npos) << c.what << ": " << d.message;
        EXPECT_NE(d.message.find("DatabaseName"), std::string::npos) << c.what << ": " << d.message;
        EXPECT_EQ(d.message.find("progress:"), std::string::npos) << c.what << ": " << d.message;
    }
    // A missing file: the message tells how a new database is made.
    std::string missing = (kv::TempDir() / "no-such.db").string();
    kv::DiagRec d = ConnectDiag(kv::ConnStr(missing));
    EXPECT_EQ(d.state, "08001");
    EXPECT_NE(d.message.find(missing), std::string::npos) << d.message;
    EXPECT_NE(d.message.find("create an empty file"), std::string::npos) << d.message;
}

TEST(Integrity, StatementTextWithAnEmbeddedNulIsRefused)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (1)"}));
    const std::string text("SELECT a FROM t\0; DROP TABLE t", 30);
    // Narrow and wide entries, run directly and prepared.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    EXPECT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)text.data(), static_cast<SQLINTEGER>(text.size())), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY090");
    EXPECT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)text.data(), static_cast<SQLINTEGER>(text.size())), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY090");
    std::u16string wide = kv::Session::Utf16(text);
    ASSERT_EQ(wide.size(), text.size());
    EXPECT_EQ(SQLExecDirectW(s.stmt, reinterpret_cast<SQLWCHAR*>(wide.data()), static_cast<SQLINTEGER>(wide.size())),
              SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY090");
    EXPECT_EQ(SQLPrepareW(s.stmt, reinterpret_cast<SQLWCHAR*>(wide.data()), static_cast<SQLINTEGER>(wide.size())),
              SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY090");

    // Nothing of it ran: the table is there. A length that counts the
    // terminator (NULs only at the end) is the text before it.
    const std::string padded("SELECT a FROM t\0\0", 17);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)padded.data(), static_cast<SQLINTEGER>(padded.size())), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLINTEGER a = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &a, 0, nullptr);
    EXPECT_EQ(a, 1);
}

TEST(Integrity, CaseFunctionsFoldEveryLetter)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    struct Case {
        const char* sql;
        const char* want;  // UTF-8
    } cases[] = {
        {"SELECT {fn UCASE('bêta')}", "BÊTA"},
        {"SELECT {fn LCASE('ÉTÉ')}", "été"},
        {"SELECT UPPER('straße ωμέγα ǆ')", "STRAßE ΩΜΈΓΑ Ǆ"},
        {"SELECT LOWER('ÀÖØ ДОМ 𐐀')", "àöø дом 𐐨"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(s.ExecUtf8(c.sql), SQL_SUCCESS) << c.sql << ": " << s.Diag().message;
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << c.sql;
        EXPECT_TRUE(FetchWide(s.stmt) == kv::Session::Utf16(c.want)) << c.sql;
    }
    // The folded text compares with stored text as it should.
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE n (v VARCHAR(20))")));
    ASSERT_TRUE(SQL_SUCCEEDED(s.ExecUtf8("INSERT INTO n VALUES ('Émile')")));
    ASSERT_EQ(s.ExecUtf8("SELECT COUNT(*) FROM n WHERE UPPER(v) = 'ÉMILE' AND LOWER(v) = 'émile'"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLINTEGER count = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    EXPECT_EQ(count, 1);
}

TEST(Integrity, ClockValuesDescribeTheirOwnType)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    const char* sql =
        "SELECT CURRENT_DATE, {fn CURDATE()}, SYSDATE, CURRENT_TIME, {fn CURTIME()}, SYSTIME, CURRENT_TIMESTAMP, "
        "{fn NOW()}, SYSTIMESTAMP";
    const SQLSMALLINT want[] = {SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_TYPE_DATE,
                                SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_TYPE_TIME,
                                SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP};
    ASSERT_EQ(s.Exec(sql), SQL_SUCCESS) << s.Diag().message;
    for (SQLUSMALLINT i = 1; i <= 9; ++i) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLen = 0;
        SQLULEN size = 0;
        SQLCHAR name[64];
        ASSERT_EQ(SQLDescribeCol(s.stmt, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_EQ(type, want[i - 1]) << "column " << i;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 5), "EXPR_") << "column " << i;
    }
    // The special value and the function read the same date.
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQL_DATE_STRUCT a{}, b{};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_TYPE_DATE, &a, sizeof a, nullptr)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 2, SQL_C_TYPE_DATE, &b, sizeof b, nullptr)));
    EXPECT_EQ(a.year * 10000 + a.month * 100 + a.day, b.year * 10000 + b.month * 100 + b.day);
    // A clock value stored in a column of its type.
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE c (d DATE, ts TIMESTAMP)", "INSERT INTO c VALUES (CURRENT_DATE, SYSTIMESTAMP)"}));
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM c WHERE d = CURRENT_DATE AND ts <= CURRENT_TIMESTAMP"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLINTEGER count = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    EXPECT_EQ(count, 1);
}

}  // namespace
