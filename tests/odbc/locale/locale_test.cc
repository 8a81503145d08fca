// The application's locale changes nothing the driver reads or writes: the
// same statements give the same answers whether the process runs in the C
// locale or in one its user chose (set with setlocale as Qt, GTK and any
// program that calls setlocale(LC_ALL, "") do).
//   Numbers, in de_DE.UTF-8 (a decimal comma): literals, parameters of each
//   kind, fetch as text and as numbers, conversions in SQL and procedure
//   arguments.
//   Letter case, in tr_TR.UTF-8 (where "i" and "I" are no case pair):
//   keywords, type names, SQL names, ODBC escapes, connect-string keywords
//   and the cursor library's analysis of a query.
// In an executable of its own: the locale is the whole process's.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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

// SQL type of each column of a query's result ("<error STATE>" for a
// failure), as "type,type,...".
std::string ColumnTypes(Session& s, const std::string& sql)
{
    SQLHSTMT h = s.NewStmt();
    if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return "<error " + kv::StmtState(h) + ">";
    SQLSMALLINT cols = 0;
    SQLNumResultCols(h, &cols);
    std::string out;
    for (SQLUSMALLINT c = 1; c <= cols; ++c) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(h, c, nullptr, 0, nullptr, &type, &size, &digits, &nullable);
        out += (c > 1 ? "," : "") + std::to_string(type);
    }
    SQLCloseCursor(h);
    return out;
}

// SQLSTATE of a statement that must fail ("<success>" when it ran).
std::string Refusal(Session& s, const std::string& sql)
{
    if (SQL_SUCCEEDED(s.Exec(sql)))
        return "<success>";
    return s.Diag().state;
}

// Connects with the connect string, keywords and all, as given; the access
// mode the connection reports and the rows of `probe` ("<error>" when the
// connect or the query fails).
std::string ConnectWith(const std::string& connStr, const std::string& probe)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string out = "<error>";
    if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connStr.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT))) {
        SQLUINTEGER mode = 0;
        SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr);
        out = mode == SQL_MODE_READ_ONLY ? "read-only" : "read-write";
        SQLINTEGER n = -1;
        SQLLEN len = 0;
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h)) &&
            SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)probe.c_str(), SQL_NTS)) && SQLFetch(h) == SQL_SUCCESS &&
            SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_SLONG, &n, 0, &len)))
            out += " " + std::to_string(n);
        else
            out += " <error " + (h != nullptr ? kv::StmtState(h) : std::string()) + ">";
        if (h != nullptr)
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return out;
}

// Keywords, type names and names in lower and mixed case, run once in the C
// locale and once in tr_TR.UTF-8: each must give the C locale's answers.
void RunLetterCaseRoads(const char* where)
{
    SCOPED_TRACE(where);
    Session s;
    ASSERT_TRUE(s.ok);

    // Transaction statements are refused in any case.
    for (const char* sql : {"BEGIN", "begin", "Begin Work", "begin transaction"})
        EXPECT_EQ(Refusal(s, sql), "42000") << sql;

    // Type names in lower case: the columns have their types, and text into
    // an INTEGER column is refused, whether the columns are named in the
    // case they were declared in or in another.
    ASSERT_EQ(s.Exec("create table liste (id integer not null primary key, isim varchar(20), "
                     "tutar numeric(10,2), sira smallint, tarih date)"),
              SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(s.Exec("CREATE TABLE REF (ID INTEGER, ISIM VARCHAR(20), TUTAR NUMERIC(10,2), SIRA SMALLINT, TARIH DATE)"),
              SQL_SUCCESS);
    const std::string types = ColumnTypes(s, "select id, isim, tutar, sira, tarih from liste");
    EXPECT_EQ(types, ColumnTypes(s, "SELECT ID, ISIM, TUTAR, SIRA, TARIH FROM REF"));
    EXPECT_EQ(types.substr(0, 2), std::to_string(SQL_INTEGER) + ",");
    EXPECT_EQ(Refusal(s, "insert into liste values ('abc', 'x', 1, 1, null)"), "22018");
    EXPECT_EQ(Refusal(s, "insert into LISTE (ID, ISIM) values ('iki', 'x')"), "22018");
    EXPECT_EQ(Refusal(s, "insert into liste (id, sira) values (9, 'bir')"), "22018");
    EXPECT_EQ(Scalar(s, "select count(*) from liste"), "0");
    for (const char* sql : {"insert into liste values (1, 'izmir', 1.5, 1, {d '2024-02-29'})",
                            "INSERT INTO LISTE (ID, ISIM, TUTAR) VALUES (2, 'Istanbul', 2.25)",
                            "Insert Into Liste (Id, Isim, Sira) Values (3, 'izmir', 3)"})
        EXPECT_EQ(s.Exec(sql), SQL_SUCCESS) << sql << ": " << s.Diag().message;

    // Names with "i" and "I" match whatever case they are written in.
    EXPECT_EQ(Scalar(s, "SELECT ISIM FROM LISTE WHERE ID = 2"), "Istanbul");
    EXPECT_EQ(Scalar(s, "select iSiM from Liste where Id = 1"), "izmir");
    EXPECT_EQ(Scalar(s, "select l.isim from liste l where l.ID in (2) and l.Sira is null"), "Istanbul");
    EXPECT_EQ(Scalar(s, "select min(id) from liste where isim = 'izmir' group by isim having max(id) > 2"), "1");

    // ODBC escapes and the functions they name in lower case; the letters
    // "i" and "I" case-mapped as everywhere else.
    EXPECT_EQ(Scalar(s, "select {fn ucase(isim)} from liste where id = 1"), "IZMIR");
    EXPECT_EQ(Scalar(s, "select {fn lcase(isim)} from liste where id = 2"), "istanbul");
    EXPECT_EQ(Scalar(s, "select {fn right(isim, 3)} from liste where id = 1"), "mir");
    EXPECT_EQ(Scalar(s, "select {fn ifnull(sira, 7)} from liste where id = 2"), "7");
    EXPECT_EQ(Scalar(s, "select tarih from liste where tarih = {d '2024-02-29'}"), "2024-02-29");
    EXPECT_EQ(Scalar(s, "select count(*) from liste where {fn ucase(isim)} like 'I%'"), "3");

    // The cursor library analyses a query in lower case for a keyset-driven
    // cursor: it is granted, and its rows are re-read by key.
    SQLHSTMT k = s.NewStmt();
    SQLSetStmtAttr(k, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
    ASSERT_EQ(SQLExecDirect(k, (SQLCHAR*)"select id, sira from liste where isim = 'izmir' order by id", SQL_NTS),
              SQL_SUCCESS)
        << kv::StmtState(k) << " " << s.Diag(k).message;
    SQLULEN type = 0;
    SQLGetStmtAttr(k, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
    {
        Session other(SQL_OV_ODBC3, s.db);
        ASSERT_TRUE(other.ok);
        ASSERT_EQ(other.Exec("update liste set sira = 30 where id = 3"), SQL_SUCCESS) << other.Diag().message;
    }
    std::string rows;
    for (SQLSMALLINT dir : {SQL_FETCH_FIRST, SQL_FETCH_NEXT}) {
        char name[32] = {};
        SQLLEN len = 0;
        SQLRETURN rc = SQLFetchScroll(k, dir, 0);
        if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLGetData(k, 2, SQL_C_CHAR, name, sizeof name, &len)))
            rows += std::string(rows.empty() ? "" : ",") + name;
        else
            rows += "<" + std::to_string(rc) + " " + kv::StmtState(k) + ">";
    }
    EXPECT_EQ(rows, "1,30");
    SQLCloseCursor(k);
    // DISTINCT in upper case: keys added to the query would return every row.
    SQLSetStmtAttr(k, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(k, (SQLCHAR*)"SELECT DISTINCT sira FROM liste WHERE sira IS NULL", SQL_NTS)))
        << s.Diag(k).message;
    int count = 0;
    while (SQL_SUCCEEDED(SQLFetchScroll(k, SQL_FETCH_NEXT, 0)))
        ++count;
    EXPECT_EQ(count, 1);
    SQLCloseCursor(k);

    // Connect-string keywords and their values in lower case.
    const std::string file = (kv::TempDir() / "ilk").string();  // ".sql" is added
    std::ofstream(file + ".sql") << "create table ilk (i integer)";
    const std::string driver = "DRIVER={" + kv::DriverName() + "};";
    EXPECT_EQ(ConnectWith(driver + "databasename=" + s.db + ";initsql=" + file, "select count(*) from ilk"),
              "read-write 0");
    EXPECT_EQ(ConnectWith(driver + "databasename=" + s.db + ";readonly=yes;iv=yes", "select count(*) from liste"),
              "read-only 3");
    ASSERT_EQ(s.Exec("drop table ilk"), SQL_SUCCESS) << s.Diag().message;
}

TEST(Locale, LetterCaseIgnoresTheApplicationsLocale)
{
    RunLetterCaseRoads("C locale");
    kv::TurkishLocale turkish;
    ASSERT_TRUE(turkish.ok) << turkish.why;
    RunLetterCaseRoads("tr_TR.UTF-8");
}

}  // namespace
