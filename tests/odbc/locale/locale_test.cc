// Numbers under the application's locale: the same statements give the same
// values whether the process runs in the C locale or in one that writes a
// decimal comma (de_DE.UTF-8, set with setlocale as Qt, GTK and any program
// that calls setlocale(LC_ALL, "") do). Literals, parameters of each kind,
// fetch as text and as numbers, conversions in SQL and procedure arguments.
// In an executable of its own: the locale is the whole process's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kvstmt.h"

namespace {

using kv::Session;

// First column of the first row of a query as text ("<null>" for NULL,
// "<error STATE>" for a failure).
std::string Scalar(Session& s, const std::string& sql)
{
    SQLHSTMT h = s.NewStmt();
    if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return "<error " + kv::StmtState(h) + ">";
    if (SQLFetch(h) != SQL_SUCCESS)
        return "<no row " + kv::StmtState(h) + ">";
    char buf[512] = {};
    SQLLEN len = 0;
    if (!SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_CHAR, buf, sizeof buf, &len)))
        return "<getdata " + kv::StmtState(h) + ">";
    SQLCloseCursor(h);
    return len == SQL_NULL_DATA ? "<null>" : buf;
}

// First column of the first row as a double (NaN when it cannot be read).
double ScalarDouble(Session& s, const std::string& sql)
{
    SQLHSTMT h = s.NewStmt();
    double v = std::nan("");
    SQLLEN len = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS)) && SQLFetch(h) == SQL_SUCCESS &&
        !SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_DOUBLE, &v, sizeof v, &len)))
        v = std::nan("");
    SQLCloseCursor(h);
    return v;
}

// Runs an INSERT with one parameter bound as given; the SQLSTATE of a
// failure, "" on success.
std::string InsertWith(Session& s, const std::string& sql, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                       SQLSMALLINT digits, void* value, SQLLEN len)
{
    SQLHSTMT h = s.NewStmt();
    SQLLEN ind = len;
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, cType, sqlType, size, digits, value, 0, &ind);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    return SQL_SUCCEEDED(rc) ? "" : kv::StmtState(h) + " " + s.Diag(h).message;
}

// The whole road, run once in the C locale and once in the decimal-comma
// one: each must give the C locale's answers.
void RunNumberRoads(const char* where)
{
    SCOPED_TRACE(where);
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (k INTEGER, r REAL, f FLOAT, n NUMERIC(10,2), w NUMERIC(30,4))"), SQL_SUCCESS);

    // Literals into each column type, and a literal with more decimals than
    // the scale (rounded to it).
    EXPECT_EQ(s.Exec("INSERT INTO t VALUES (1, 1.5, 0.25, 1.25, 12.3456)"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(s.Exec("INSERT INTO t (k, n, w) VALUES (2, 1.257, 0.123456)"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ScalarDouble(s, "SELECT r FROM t WHERE k = 1"), 1.5);
    EXPECT_EQ(Scalar(s, "SELECT COUNT(*) FROM t WHERE r = 1.5"), "1");
    EXPECT_EQ(Scalar(s, "SELECT COUNT(*) FROM t WHERE r = 1.0"), "0");
    EXPECT_EQ(Scalar(s, "SELECT COUNT(*) FROM t WHERE f > 0.2 AND f < 0.3"), "1");
    EXPECT_EQ(Scalar(s, "SELECT r FROM t WHERE k = 1"), "1.5");
    EXPECT_EQ(Scalar(s, "SELECT f FROM t WHERE k = 1"), "0.25");
    EXPECT_EQ(Scalar(s, "SELECT n FROM t WHERE k = 1"), "1.25");
    EXPECT_EQ(Scalar(s, "SELECT w FROM t WHERE k = 1"), "12.3456");
    EXPECT_EQ(Scalar(s, "SELECT n FROM t WHERE k = 2"), "1.26");
    EXPECT_EQ(Scalar(s, "SELECT w FROM t WHERE k = 2"), "0.1235");
    EXPECT_EQ(ScalarDouble(s, "SELECT n FROM t WHERE k = 1"), 1.25);

    // Text into FLOAT and NUMERIC, as a literal and as a parameter.
    EXPECT_EQ(s.Exec("INSERT INTO t (k, f, n) VALUES (3, '0.5', '2.75')"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Scalar(s, "SELECT f FROM t WHERE k = 3"), "0.5");
    EXPECT_EQ(Scalar(s, "SELECT n FROM t WHERE k = 3"), "2.75");
    char text[] = "3.5";
    EXPECT_EQ(InsertWith(s, "INSERT INTO t (k, f) VALUES (4, ?)", SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, SQL_NTS), "");
    EXPECT_EQ(InsertWith(s, "INSERT INTO t (k, r) VALUES (5, ?)", SQL_C_CHAR, SQL_REAL, 0, 0, text, SQL_NTS), "");
    EXPECT_EQ(InsertWith(s, "INSERT INTO t (k, n) VALUES (6, ?)", SQL_C_CHAR, SQL_NUMERIC, 10, 2, text, SQL_NTS), "");
    EXPECT_EQ(Scalar(s, "SELECT f FROM t WHERE k = 4"), "3.5");
    EXPECT_EQ(Scalar(s, "SELECT r FROM t WHERE k = 5"), "3.5");
    EXPECT_EQ(Scalar(s, "SELECT n FROM t WHERE k = 6"), "3.50");

    // Binary numbers into NUMERIC and REAL, and a SQL_NUMERIC_STRUCT.
    double d = 0.75;
    float fl = 2.5F;
    EXPECT_EQ(InsertWith(s, "INSERT INTO t (k, n) VALUES (7, ?)", SQL_C_DOUBLE, SQL_NUMERIC, 10, 2, &d, 0), "");
    EXPECT_EQ(InsertWith(s, "INSERT INTO t (k, w) VALUES (8, ?)", SQL_C_DOUBLE, SQL_NUMERIC, 30, 4, &d, 0), "");
    EXPECT_EQ(InsertWith(s, "INSERT INTO t (k, r) VALUES (9, ?)", SQL_C_FLOAT, SQL_REAL, 0, 0, &fl, 0), "");
    SQL_NUMERIC_STRUCT num{};
    num.precision = 10;
    num.scale = 3;
    num.sign = 1;
    num.val[0] = 0x39;  // 1337: 1.337
    num.val[1] = 0x05;
    EXPECT_EQ(InsertWith(s, "INSERT INTO t (k, n) VALUES (10, ?)", SQL_C_NUMERIC, SQL_NUMERIC, 10, 3, &num, 0), "");
    EXPECT_EQ(Scalar(s, "SELECT n FROM t WHERE k = 7"), "0.75");
    EXPECT_EQ(Scalar(s, "SELECT w FROM t WHERE k = 8"), "0.7500");
    EXPECT_EQ(Scalar(s, "SELECT r FROM t WHERE k = 9"), "2.5");
    EXPECT_EQ(Scalar(s, "SELECT n FROM t WHERE k = 10"), "1.34");

    // Conversions inside the statement.
    EXPECT_EQ(Scalar(s, "SELECT CAST(f AS NUMERIC(10,2)) FROM t WHERE k = 1"), "0.25");
    EXPECT_EQ(Scalar(s, "SELECT CAST(f AS NUMERIC(20,3)) FROM t WHERE k = 1"), "0.250");
    EXPECT_EQ(Scalar(s, "SELECT CAST(n AS FLOAT) FROM t WHERE k = 1"), "1.25");
    EXPECT_EQ(Scalar(s, "SELECT CAST('1.5' AS REAL) FROM t WHERE k = 1"), "1.5");
    EXPECT_EQ(Scalar(s, "SELECT n * 2 FROM t WHERE k = 1"), "2.50");

    // A procedure's literal argument and its NUMERIC result.
    ASSERT_EQ(s.Exec("CREATE PROCEDURE half (IN x FLOAT, OUT y NUMERIC(10,3)) BEGIN SET y = :x / 2 END"), SQL_SUCCESS)
        << s.Diag().message;
    SQLHSTMT h = s.NewStmt();
    char out[32] = {};
    SQLLEN outLen = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_NUMERIC, 10, 3, out, sizeof out, &outLen)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)"{call half(1.5, ?)}", SQL_NTS))) << s.Diag(h).message;
    while (SQLMoreResults(h) == SQL_SUCCESS) {
    }
    EXPECT_STREQ(out, "0.750");
}

TEST(Locale, NumbersIgnoreTheApplicationsLocale)
{
    RunNumberRoads("C locale");
    kv::DecimalCommaLocale comma;
    ASSERT_TRUE(comma.ok) << comma.why;
    RunNumberRoads("de_DE.UTF-8");
}

}  // namespace
