// Data integrity seen by an application: connect messages that say what to
// set, statement texts taken whole or refused, text functions and the types
// of the clock values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kvstmt.h"

namespace integrity_test {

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
    // The wide string is a named local because the call needs a writable buffer that lives until
    // it returns.
    if (kv::Unicode()) {
        std::u16string w = kv::Session::Utf16(cs);
        rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT);
    } else {
        rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    // Stays empty after a successful connect. After a refusal the record has to be read here,
    // before the handle that holds it is freed.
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
    // Reads from the row the cursor is on, so the caller must have fetched it. The indicator
    // counts the bytes of the whole value, hence the division; a NULL gives a negative indicator
    // and "?". Values must fit in 255 units and the terminator.
    SQLWCHAR buf[256] = {0};
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(SQLGetData(h, col, SQL_C_WCHAR, buf, sizeof buf, &ind)) || ind < 0)
        return u"?";
    return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(ind) / sizeof(SQLWCHAR));
}

TEST(Integrity, ConnectMessagesNameTheKeyword)
{
    const std::string driver = "DRIVER={" + kv::DriverName() + "};";
    // 5 + 65,536 characters: longer than any path the system accepts and than the 32 KB limit of
    // the width conversion, which is why ConnectDiag picks the entry by the driver's width.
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
        // 08001 is the state for a connection that could not be established. The message must
        // carry the keyword in both spellings and no "progress:" text.
        EXPECT_EQ(d.state, "08001") << c.what;
        EXPECT_NE(d.message.find("DATABASENAME"), std::string::npos) << c.what << ": " << d.message;
        EXPECT_NE(d.message.find("DatabaseName"), std::string::npos) << c.what << ": " << d.message;
        EXPECT_EQ(d.message.find("progress:"), std::string::npos) << c.what << ": " << d.message;
    }
    // A missing file: the message tells how a new database is made.
    std::string missing = (kv::TempDir() / "no-such.db").string();
    // The path is well formed but no file is there, so this refusal has to name the path itself.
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
    // The explicit length keeps what follows the NUL: 15 characters, the NUL and 14 more make 30.
    // Without it the string would end at the NUL and the test would send a harmless query.
    const std::string text("SELECT a FROM t\0; DROP TABLE t", 30);
    // Narrow and wide entries, run directly and prepared.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // HY090 is the state for an invalid string or buffer length. The text must be refused as a
    // whole: running only the part before the NUL would execute something other than what the
    // application passed.
    EXPECT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)text.data(), static_cast<SQLINTEGER>(text.size())), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY090");
    EXPECT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)text.data(), static_cast<SQLINTEGER>(text.size())), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY090");
    std::u16string wide = kv::Session::Utf16(text);
    // Makes sure that the conversion kept the NUL and what follows; otherwise the wide calls would
    // test a shorter text.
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
    // Here 15 characters and two NULs make 17. Nothing but NULs follows the text, so it must run,
    // and the row it reads also shows that the DROP above had no effect.
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)padded.data(), static_cast<SQLINTEGER>(padded.size())), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLINTEGER a = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &a, 0, nullptr);
    EXPECT_EQ(a, 1);
}

// The samples go beyond ASCII: accented Latin, Greek, Cyrillic, a digraph with its own capital
// form, and a letter that takes two UTF-16 units. Folding is letter for letter, so ß, which has no
// single-letter counterpart in this mapping, stays as it is.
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
    // Both conditions must hold for the one stored row: UPPER turns the small letters up and
    // leaves É, LOWER has to turn É into é.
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
    // Three dates, three times and three timestamps, each as a standard name, an ODBC function and
    // a SYS name; want lists the types in the same order.
    const char* sql =
        "SELECT CURRENT_DATE, {fn CURDATE()}, SYSDATE, CURRENT_TIME, {fn CURTIME()}, SYSTIME, CURRENT_TIMESTAMP, "
        "{fn NOW()}, SYSTIMESTAMP";
    const SQLSMALLINT want[] = {SQL_TYPE_DATE, SQL_TYPE_DATE,      SQL_TYPE_DATE,      SQL_TYPE_TIME,     SQL_TYPE_TIME,
                                SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP};
    ASSERT_EQ(s.Exec(sql), SQL_SUCCESS) << s.Diag().message;
    for (SQLUSMALLINT i = 1; i <= 9; ++i) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLen = 0;
        SQLULEN size = 0;
        SQLCHAR name[64];
        ASSERT_EQ(SQLDescribeCol(s.stmt, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_EQ(type, want[i - 1]) << "column " << i;
        // A column computed by an expression has no name of its own, so the driver makes one up;
        // only its first five characters are compared, as the rest is not fixed here.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 5), "EXPR_") << "column " << i;
    }
    // The special value and the function read the same date.
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQL_DATE_STRUCT a{}, b{};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_TYPE_DATE, &a, sizeof a, nullptr)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 2, SQL_C_TYPE_DATE, &b, sizeof b, nullptr)));
    // Packs each date into one number, 9 March 2024 becoming 20240309, so that a single comparison
    // covers year, month and day.
    EXPECT_EQ(a.year * 10000 + a.month * 100 + a.day, b.year * 10000 + b.month * 100 + b.day);
    // A clock value stored in a column of its type.
    ASSERT_TRUE(
        s.ExecAll({"CREATE TABLE c (d DATE, ts TIMESTAMP)", "INSERT INTO c VALUES (CURRENT_DATE, SYSTIMESTAMP)"}));
    // The stored timestamp was taken by an earlier statement, so it can be at most equal to the
    // current one; the date must match exactly.
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM c WHERE d = CURRENT_DATE AND ts <= CURRENT_TIMESTAMP"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLINTEGER count = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    EXPECT_EQ(count, 1);
}

}  // namespace

namespace {

// One column of each checked type beside a key; every bad value is tried
// on every write path into that column.
const char* const kTypedTable =
    "CREATE TABLE dd (id INTEGER PRIMARY KEY, d DATE, tm TIME, ts TIMESTAMP, i INTEGER, si SMALLINT, ti TINYINT, "
    "bi BIGINT, r REAL, f DOUBLE PRECISION, n NUMERIC(10,2), nx NUMERIC)";

// One value that its column must refuse, with the error expected on all write paths alike. The
// value is pasted into statements as SQL, so texts carry their own quotes.
struct BadValue {
    const char* column;
    const char* value;  // SQL text of the value
    const char* state;  // ODBC 3 SQLSTATE (22003 reads HY019 there)
    SQLINTEGER native;
};

// There are three kinds: impossible dates and times (-20213), texts that are no number (-20214)
// and numbers out of range (-20212). Range examples: 40000 is above 32767 for SMALLINT, -129 is
// below -128 for TINYINT, and 123456789 has nine digits where NUMERIC(10,2) leaves room for eight
// before the point.
const BadValue kBadValues[] = {
    {"d", "'2024-13-45'", "22007", -20213},
    {"d", "{d '2024-02-30'}", "22007", -20213},
    {"d", "'xyz'", "22007", -20213},
    {"tm", "'24:61:00'", "22007", -20213},
    {"ts", "'2024-01-01 25:00:00'", "22007", -20213},
    {"i", "'abc'", "22018", -20214},
    {"si", "'abc'", "22018", -20214},
    {"ti", "'abc'", "22018", -20214},
    {"bi", "'abc'", "22018", -20214},
    {"r", "'abc'", "22018", -20214},
    {"f", "'abc'", "22018", -20214},
    {"n", "'abc'", "22018", -20214},
    {"nx", "'abc'", "22018", -20214},
    {"i", "99999999999", "HY019", -20212},
    {"si", "40000", "HY019", -20212},
    {"ti", "-129", "HY019", -20212},
    {"bi", "99999999999999999999", "HY019", -20212},
    {"r", "1e39", "HY019", -20212},
    {"f", "1e999", "HY019", -20212},
    {"n", "123456789", "HY019", -20212},
    {"id", "99999999999", "HY019", -20212},
    {"id", "'abc'", "22018", -20214},
};

// The write paths: a statement that writes `value` into `column` of row 1
// (which exists with id 1), or into a new row 2.
std::vector<std::string> WritePaths(const std::string& column, const std::string& value)
{
    // The key is listed separately unless it is the column under test, which would otherwise
    // appear twice. For i and 'abc' the first statement is INSERT INTO dd (id, i) VALUES (2,
    // 'abc'); for id it is INSERT INTO dd (id) VALUES ('abc').
    std::string key = column == "id" ? "" : "id, ";
    std::string keyValue = column == "id" ? "" : "2, ";
    // The INSERT from SELECT and both updates need row 1 to exist, or they would touch no row and
    // succeed. The call needs the procedure put_ plus the column name, which the test creates
    // beforehand.
    return {
        "INSERT INTO dd (" + key + column + ") VALUES (" + keyValue + value + ")",
        "UPDATE dd SET " + column + " = " + value + " WHERE id = 1",
        "INSERT INTO dd (" + key + column + ") SELECT " + keyValue + value + " FROM dd WHERE id = 1",
        // A value computed by an expression: the text is not a literal of
        // the column.
        "UPDATE dd SET " + column + " = (SELECT " + value + " FROM dd WHERE id = 1) WHERE id = 1",
        "{call put_" + column + "()}",
    };
}

kv::DiagRec StmtDiagFull(SQLHSTMT h) { return kv::FirstDiagOf(SQL_HANDLE_STMT, h); }

TEST(Integrity, ValuesAColumnCannotHoldAreRefusedOnEveryWritePath)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    // Row 1 holds NULL in every column but the key, so any value that slips in can be seen at the
    // end.
    ASSERT_TRUE(s.ExecAll({kTypedTable, "INSERT INTO dd (id) VALUES (1)"}));
    for (const BadValue& b : kBadValues) {
        std::string proc = std::string("put_") + b.column;
        // Columns appear several times in the table of bad values, and the procedure's name
        // depends on the column alone, so the previous one has to go. The first time there is
        // none, and the error is ignored.
        s.Exec("DROP PROCEDURE " + proc);
        std::string body = std::string("UPDATE dd SET ") + b.column + " = " + b.value + " WHERE id = 1";
        // A literal the column cannot hold may be refused in the body at
        // CREATE already, with the same error.
        bool created = SQL_SUCCEEDED(s.Exec("CREATE PROCEDURE " + proc + " () BEGIN " + body + " END"));
        if (!created) {
            EXPECT_EQ(s.Diag().state, b.state) << body << ": " << s.Diag().message;
        }
        for (const std::string& sql : WritePaths(b.column, b.value)) {
            // Without the procedure the call would fail for a different reason, namely an unknown
            // name, and prove nothing about the value.
            if (!created && sql.compare(0, 6, "{call ") == 0)
                continue;
            EXPECT_EQ(s.Exec(sql), SQL_ERROR) << sql;
            // Read straight after the statement, before the next Exec replaces the diagnostics.
            kv::DiagRec d = StmtDiagFull(s.stmt);
            EXPECT_EQ(d.state, b.state) << sql << ": " << d.message;
            EXPECT_EQ(d.native, b.native) << sql << ": " << d.message;
        }
    }
    // Nothing was stored: row 1 as inserted, no row 2.
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM dd WHERE id = 1 AND d IS NULL AND i IS NULL AND r IS NULL AND n IS NULL "
                     "AND nx IS NULL AND ts IS NULL"),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLINTEGER count = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    EXPECT_EQ(count, 1);
    // The first count shows that row 1 kept its NULLs; this one, over the whole table, shows that
    // no insert left a second row.
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM dd"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    EXPECT_EQ(count, 1);
}

// The counterpart of the refusals: values at the very edge of each type, such as 32767, -128 and
// 99999999.99, a leap day, and numbers written as text must be accepted, so that the checks are
// not too strict.
TEST(Integrity, GoodValuesStillGoIn)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    // The second insert derives row 2 from row 1: id becomes 2 and i becomes -2147483648 + 1,
    // still in range. Its si was left NULL, so si - 1 in the update is NULL too and cannot go out
    // of range.
    ASSERT_TRUE(s.ExecAll({kTypedTable,
                           "INSERT INTO dd VALUES (1, '2024-02-29', '23:59:59', '2024-02-29 23:59:59.999', "
                           "-2147483648, 32767, -128, 9223372036854775807, 3.4e38, -1e308, 99999999.99, "
                           "'12345678901234567890.5')",
                           "INSERT INTO dd (id, d, i, f) SELECT id + 1, {fn CURDATE()}, i + 1, f / 2 FROM dd",
                           "UPDATE dd SET ts = {fn NOW()}, tm = {fn CURTIME()}, si = si - 1 WHERE id = 2",
                           "INSERT INTO dd (id, i, n) VALUES (3, '42', '1.5')"}));
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM dd"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLINTEGER count = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    // One row from each of the three inserts; the update adds none.
    EXPECT_EQ(count, 3);
}

TEST(Integrity, PrimaryKeyColumnsRefuseNullAndAreDescribedNotNull)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE k (id INTEGER PRIMARY KEY, v INTEGER)",
                           "CREATE TABLE k2 (a VARCHAR(10), b INTEGER, v INTEGER, PRIMARY KEY (a, b))",
                           "CREATE TABLE src (a INTEGER, b INTEGER)", "INSERT INTO src VALUES (NULL, 1)",
                           "CREATE PROCEDURE putk (IN x INTEGER) BEGIN INSERT INTO k (id, v) VALUES (:x, 5) END",
                           "INSERT INTO k VALUES (1, 1)"}));
    // NULL reaches a key in different ways: written out, by leaving the column out, from the row
    // (NULL, 1) of src, from a subquery, and computed, since v + NULL is NULL. The column list (v,
    // id) checks that values are matched by name and not by position. In k2 either half of the key
    // being NULL is enough.
    const char* refused[] = {
        "INSERT INTO k VALUES (NULL, 2)",
        "INSERT INTO k (v) VALUES (2)",
        "INSERT INTO k SELECT a, b FROM src",
        "INSERT INTO k (v, id) SELECT b, a FROM src",
        "INSERT INTO k VALUES ((SELECT a FROM src), 2)",
        "UPDATE k SET id = NULL",
        "UPDATE k SET v = 3, id = v + NULL",
        "INSERT INTO k2 VALUES (NULL, 1, 1)",
        "INSERT INTO k2 (a, v) VALUES ('x', 1)",
    };
    for (const char* sql : refused) {
        EXPECT_EQ(s.Exec(sql), SQL_ERROR) << sql;
        kv::DiagRec d = s.Diag();
        EXPECT_EQ(d.state, "23000") << sql << ": " << d.message;
        // 23000 is the state for a violated integrity constraint; the native code must be the same
        // whichever way the NULL came.
        EXPECT_EQ(d.native, -20117) << sql << ": " << d.message;
    }
    // A NULL parameter, bound directly and passed to a procedure.
    SQLLEN nullInd = SQL_NULL_DATA;
    // The value is never used: SQL_NULL_DATA in the indicator makes the parameter NULL. The driver
    // reads both variables at SQLExecute, so they must live until then.
    SQLINTEGER unused = 0;
    for (const char* sql : {"INSERT INTO k VALUES (?, 2)", "UPDATE k SET id = ?", "{call putk(?)}"}) {
        // The cursor and the bindings of the round before are dropped so that each statement
        // starts with its own single parameter.
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << sql;
        SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &unused, 0, &nullInd);
        EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR) << sql;
        EXPECT_EQ(s.Diag().state, "23000") << sql << ": " << s.Diag().message;
    }
    // Removes the binding, which points at local variables, before the handle runs statements
    // without parameters.
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM k"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLINTEGER count = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    // Only the row inserted at the start is left, so neither the literals nor the parameters
    // stored anything.
    EXPECT_EQ(count, 1);

    // NOT NULL in the catalog, in the description and in the attributes.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // The pattern k% covers k and k2 and leaves out src, whose columns a and b may be NULL and
    // would break the rule used in the loop.
    ASSERT_EQ(SQLColumns(s.stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"k%", SQL_NTS, nullptr, 0), SQL_SUCCESS);
    int keys = 0;
    while (SQL_SUCCEEDED(SQLFetch(s.stmt))) {
        SQLCHAR table[64] = {0}, column[64] = {0};
        SQLSMALLINT nullable = -1;
        // Columns 3, 4 and 11 of the SQLColumns result are the table name, the column name and the
        // nullable flag.
        SQLGetData(s.stmt, 3, SQL_C_CHAR, table, sizeof table, nullptr);
        SQLGetData(s.stmt, 4, SQL_C_CHAR, column, sizeof column, nullptr);
        SQLGetData(s.stmt, 11, SQL_C_SSHORT, &nullable, 0, nullptr);
        std::string c = reinterpret_cast<char*>(column);
        bool key = c == "id" || c == "a" || c == "b";
        keys += key;
        EXPECT_EQ(nullable, key ? SQL_NO_NULLS : SQL_NULLABLE) << table << "." << c;
    }
    // k.id, k2.a and k2.b. The count also catches an empty result, in which the loop would check
    // nothing.
    EXPECT_EQ(keys, 3);
    ASSERT_EQ(s.Exec("SELECT id, v FROM k"), SQL_SUCCESS);
    SQLSMALLINT type = 0, digits = 0, nullable = -1, len = 0;
    SQLULEN size = 0;
    SQLCHAR name[32];
    // The description of a query must agree with the catalog, for the key column here and for both
    // columns through SQLColAttribute below.
    ASSERT_EQ(SQLDescribeCol(s.stmt, 1, name, sizeof name, &len, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(nullable, SQL_NO_NULLS);
    SQLLEN attr = -1;
    ASSERT_EQ(SQLColAttribute(s.stmt, 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &attr), SQL_SUCCESS);
    EXPECT_EQ(attr, SQL_NO_NULLS);
    ASSERT_EQ(SQLColAttribute(s.stmt, 2, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &attr), SQL_SUCCESS);
    EXPECT_EQ(attr, SQL_NULLABLE);
}

}  // namespace

namespace {

// Executes the prepared statement with parameter value `v` and reads the
// one value it selects (-1 when it fails).
SQLINTEGER RunPrepared(SQLHSTMT h)
{
    // A cursor still open would make SQLExecute fail, so it is closed before and after the run.
    // The parameter is not passed in: the driver reads it from the variable bound to the handle.
    SQLFreeStmt(h, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLExecute(h)) || !SQL_SUCCEEDED(SQLFetch(h)))
        return -1;
    SQLINTEGER got = -1;
    SQLGetData(h, 1, SQL_C_SLONG, &got, 0, nullptr);
    SQLFreeStmt(h, SQL_CLOSE);
    return got;
}

TEST(Integrity, APreparedStatementOutlivesThousandsOfOthers)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (5)"}));
    // Bound by address, so later assignments change the next execution without a new bind. With a
    // = 5 in the table, 2 gives 10.
    SQLINTEGER param = 2;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT a * ? FROM t", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &param, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(RunPrepared(s.stmt), 10);
    // 5,000 statements allocated, run and freed, each with its own text.
    for (int i = 0; i < 5000; ++i) {
        SQLHSTMT h = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &h)));
        std::string sql = "SELECT a + " + std::to_string(i) + " FROM t";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS))) << i;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        // True at 999, 1999 and so on up to 4999. The first check sets the parameter to 999 and
        // expects 4995, which an old result or an old parameter value could not produce.
        if (i % 1000 == 999) {
            param = i;
            ASSERT_EQ(RunPrepared(s.stmt), 5 * i) << "after " << i + 1 << " others: " << s.Diag().message;
        }
    }
    // 1,500 statements prepared and kept: the oldest give their database
    // statement back and are prepared again when they run.
    std::vector<SQLHSTMT> kept;
    // These handles stay open, unlike the ones above, so the number of prepared statements really
    // grows; each text differs, so none can share another's statement.
    for (int i = 0; i < 1500; ++i) {
        SQLHSTMT h = s.NewStmt();
        ASSERT_NE(h, nullptr);
        std::string sql = "SELECT a - " + std::to_string(i) + " FROM t";
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << i;
        kept.push_back(h);
    }
    param = 3;
    EXPECT_EQ(RunPrepared(s.stmt), 15) << s.Diag().message;
    // The oldest, its neighbour, one from the middle and the newest: 5 - i gives 5, 4, -695 and
    // -1494. None of these is -1, RunPrepared's mark for a failure.
    for (int i : {0, 1, 700, 1499})
        EXPECT_EQ(RunPrepared(kept[static_cast<size_t>(i)]), 5 - i) << i << ": " << s.Diag(kept[i]).message;
    // Running the kept statements may have pushed this one out in turn, so it has to come back
    // once more with its parameter still bound.
    EXPECT_EQ(RunPrepared(s.stmt), 15) << s.Diag().message;
}

}  // namespace

namespace {

TEST(Integrity, WritesToADeletedOrReplacedFileFail)
{
    // Both cases are needed: after a deletion the path is gone, after a replacement it exists but
    // leads to a different file.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        std::string db = kv::FreshDb("gone");
        kv::Session s(SQL_OV_ODBC3, db);
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (1)"}));
        // Manual commit: a transaction open when the file goes.
        kv::Session m(SQL_OV_ODBC3, db, "NOAC=YES");
        ASSERT_TRUE(m.ok);
        ASSERT_TRUE(SQL_SUCCEEDED(m.Exec("INSERT INTO t VALUES (2)")));

        // An open file outlives the removal of its name on POSIX systems. Writes could therefore
        // appear to succeed and vanish when the last connection closes, which is what the driver
        // has to prevent.
        std::filesystem::remove(db);
        if (replace) {
            // A rename puts another valid database under the old name, so a check that merely
            // looks for a file at the path would notice nothing.
            std::string other = kv::FreshDb("other");
            std::filesystem::rename(other, db);
        }
        // An insert, a new table and an update, each committed on its own, so every one of them
        // has to detect the change.
        for (const char* sql : {"INSERT INTO t VALUES (3)", "CREATE TABLE u (b INTEGER)", "UPDATE t SET a = 4"}) {
            EXPECT_EQ(s.Exec(sql), SQL_ERROR) << sql;
            kv::DiagRec d = s.Diag();
            EXPECT_EQ(d.state, "HY000") << sql;
            EXPECT_NE(d.message.find("deleted or replaced"), std::string::npos) << sql << ": " << d.message;
        }
        // The insert of this session was accepted while the file was still there, so the commit is
        // the last point at which the loss can be reported. Its error is on the connection handle,
        // which SQLEndTran was given.
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, m.dbc, SQL_COMMIT), SQL_ERROR);
        kv::DiagRec d = kv::FirstDiagOf(SQL_HANDLE_DBC, m.dbc);
        EXPECT_NE(d.message.find("deleted or replaced"), std::string::npos) << d.message;
    }
}

}  // namespace

namespace {

// In a child process running as an unprivileged user (root writes
// anywhere): connects to `db` with `extra`, reads its rows, tries a write.
// Returns a description of what went wrong ("" when all held).
std::string ReadOnlyChild(const std::string& db, const std::string& extra, const std::string& why)
{
    // Problems are returned as text because a failed gtest assertion in a child process would not
    // reach the test's result in the parent.
    kv::Session s(SQL_OV_ODBC3, db, extra);
    if (!s.ok)
        return "connect failed: " + kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc).message;
    if (!SQL_SUCCEEDED(s.Exec("SELECT COUNT(*) FROM t")) || !SQL_SUCCEEDED(SQLFetch(s.stmt)))
        return "read failed: " + s.Diag().message;
    SQLINTEGER n = 0;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &n, 0, nullptr);
    if (n != 2)
        return "read " + std::to_string(n) + " rows";
    if (s.Exec("INSERT INTO t VALUES (3)") != SQL_ERROR)
        return "the write succeeded";
    kv::DiagRec d = s.Diag();
    // 25006 is the state for a write in a read-only transaction, and the message must say whether
    // the file or the directory is the cause. With READONLY=YES the application asked for it, so
    // any error will do.
    if (extra.empty() && (d.state != "25006" || d.message.find(why) == std::string::npos))
        return "write refused with " + d.state + " " + d.message;
    return "";
}

TEST(Integrity, AReadOnlyFileOrDirectoryIsOpenedForReading)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the connection as another user";
    const uid_t nobody = 65534;
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char templ[] = "/tmp/kvro.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::filesystem::path base = templ;
    // Exactly one of the two is writable in each case, and why is the word that the refusal must
    // contain for the other one.
    struct Case {
        const char* what;
        bool fileWritable, dirWritable;
        const char* why;
    } cases[] = {
        {"read-only directory", true, false, "directory"},
        {"read-only file", false, true, "the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path dir = base / (c.fileWritable ? "ro-dir" : "ro-file");
        std::filesystem::create_directory(dir);
        std::string db = (dir / "x.db").string();
        {
            // An empty file is what a new database starts from. The block ends the session before
            // owners and modes change, so the child meets a database that nobody has open.
            std::ofstream(db).close();
            kv::Session s(SQL_OV_ODBC3, db);
            ASSERT_TRUE(s.ok);
            ASSERT_TRUE(
                s.ExecAll({"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)"}));
        }
        // mkdtemp creates the directory for its owner alone; without this the other user could not
        // even reach the database below it.
        ASSERT_EQ(chmod(base.c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(chmod(db.c_str(), 0644), 0);
        // With modes 0755 and 0644 only the owner may write, so handing over the directory or the
        // file is what makes just that one writable for the child.
        if (c.dirWritable) {
            ASSERT_EQ(chown(dir.c_str(), nobody, nobody), 0);
        }
        if (c.fileWritable) {
            ASSERT_EQ(chown(db.c_str(), nobody, nobody), 0);
        }
        for (const std::string extra : {"", "READONLY=YES"}) {
            // The child's text is compared with "", so a failure prints its description. The extra
            // keyword is shown to tell the two runs apart.
            EXPECT_EQ(kv::AsUser(nobody, [&] { return ReadOnlyChild(db, extra, c.why); }), "") << extra;
        }
        // Nothing was lost or added.
        ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
        // Opened as root, whom permissions do not stop, to count what is really in the file: the
        // two rows from the setup.
        kv::Session s(SQL_OV_ODBC3, db);
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM t"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
        SQLINTEGER n = 0;
        SQLGetData(s.stmt, 1, SQL_C_SLONG, &n, 0, nullptr);
        EXPECT_EQ(n, 2);
    }
    // The error_code form does not throw, so a leftover directory cannot fail a test that has
    // already passed.
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
}

}  // namespace

}  // namespace integrity_test
