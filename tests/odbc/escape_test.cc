// ODBC escape sequences and the initial SQL file, end to end: what the
// translator writes must run on the database and give ODBC's answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kvstmt.h"

namespace escape_test {

namespace {

// The first column of the first row as text ("NULL" for a NULL), or
// "<error STATE>" when the statement fails.
std::string ScalarText(kv::Session& s, const std::string& sql)
{
    SQLRETURN rc = s.Exec(sql);
    // A refused statement comes back as text, so a test can search the result for "<error 42000"
    // while the driver's message still shows in the failure output.
    if (!SQL_SUCCEEDED(rc))
        return "<error " + s.Diag().state + ": " + s.Diag().message + ">";
    rc = SQLFetch(s.stmt);
    if (!SQL_SUCCEEDED(rc))
        return "<fetch " + std::to_string(rc) + ">";
    char buf[512] = {0};
    SQLLEN ind = 0;
    rc = SQLGetData(s.stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
    // The cursor is closed before the result of SQLGetData is tested, so a failed read also leaves
    // the statement free for the next query. By then the diagnostics may be gone, so only the
    // return code is reported.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    if (!SQL_SUCCEEDED(rc))
        return "<getdata " + std::to_string(rc) + ">";
    // The indicator is looked at first, because the driver gives no text for a NULL.
    return ind == SQL_NULL_DATA ? "NULL" : std::string(buf);
}

// Puts one known row in table one before each test. The INSERT itself uses the {d} and {ts}
// escapes, so a broken translation of those already fails in SetUp.
class Escapes : public ::testing::Test {
protected:
    kv::Session s;
    void SetUp() override
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(
            s.ExecAll({"CREATE TABLE one (s VARCHAR(20), d DATE, ts TIMESTAMP, x NUMERIC(5,1), n INTEGER)",
                       "INSERT INTO one VALUES ('Hello', {d '2024-03-15'}, {ts '2024-03-15 13:45:30'}, -2.5, 7)"}));
    }
};

TEST_F(Escapes, ScalarFunctionsRunAndGiveOdbcAnswers)
{
    // The wanted dates follow from 2024-03-15, a Friday: day 6 counting from Sunday as 1, and day
    // 31 + 29 + 15 = 75 of a leap year. For insert, the 3 characters from position 2 of 'Hello'
    // ("ell") give way to 'XY', which leaves "HXYo".
    const struct {
        const char* expr;
        const char* want;
    } cases[] = {
        {"{fn ascii('A')}", "65"},
        {"{fn char(66)}", "B"},
        {"{fn concat(s, '!')}", "Hello!"},
        {"{fn lcase(s)}", "hello"},
        {"{fn ucase(s)}", "HELLO"},
        {"{fn left(s, 2)}", "He"},
        {"{fn right(s, 3)}", "llo"},
        {"{fn length(s)}", "5"},
        {"{fn locate('l', s)}", "3"},
        {"{fn substring(s, 2, 3)}", "ell"},
        {"{fn repeat('ab', 2)}", "abab"},
        {"{fn insert(s, 2, 3, 'XY')}", "HXYo"},
        {"{fn dayname(d)}", "Friday"},
        {"{fn dayofmonth(d)}", "15"},
        {"{fn dayofweek(d)}", "6"},
        {"{fn dayofyear(d)}", "75"},
        {"{fn monthname(d)}", "March"},
        {"{fn month(d)}", "3"},
        {"{fn year(d)}", "2024"},
        {"{fn quarter(d)}", "1"},
        {"{fn week(d)}", "11"},
        {"{fn hour(ts)}", "13"},
        {"{fn minute(ts)}", "45"},
        {"{fn second(ts)}", "30"},
        {"{fn abs(x)}", "2.5"},
        {"{fn ceiling(x)}", "-2.0"},  // the type of the argument
        {"{fn floor(x)}", "-3.0"},
        {"{fn sign(x)}", "-1"},
        {"{fn mod(n, 3)}", "1"},
        {"{fn power(2, 10)}", "1024"},
        {"{fn log10(100)}", "2"},
        {"{fn ifnull(NULL, 'z')}", "z"},
        {"{fn convert(n, SQL_VARCHAR)}", "7"},
        {"{fn year({fn curdate()})} > 2000", "1"},
        {"{fn ucase({fn left(s, 3)})}", "HEL"},  // nested
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScalarText(s, std::string("SELECT ") + c.expr + " FROM one"), c.want) << c.expr;
}

TEST_F(Escapes, LiteralsJoinsLikeAndTextThatLooksLikeEscapes)
{
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM one WHERE d = {d '2024-03-15'}"), "1");
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM one WHERE ts = {ts '2024-03-15 13:45:30'}"), "1");
    EXPECT_EQ(ScalarText(s, "SELECT {fn hour({t '07:08:09'})} FROM one"), "7");
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE two (n INTEGER, v VARCHAR(10))", "INSERT INTO two VALUES (8, 'x')"}));
    // one.n is 7 and two.n is 8, so nothing matches. The outer join still keeps the row of one,
    // with NULL for two.v; an inner join would count 0.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM {oj one LEFT OUTER JOIN two ON one.n = two.n}"), "1");
    EXPECT_EQ(ScalarText(s, "SELECT two.v FROM {oj one LEFT OUTER JOIN two ON one.n = two.n}"), "NULL");
    // The C++ literal '\\' is one backslash in the SQL. With it the % stands for itself and
    // 'Hello' does not match; without it, on the next line, the % is a wildcard and the row
    // counts.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM one WHERE s LIKE 'H\\%' {escape '\\'}"), "0");
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM one WHERE s LIKE 'H%' {escape '\\'}"), "1");
    // Braces and doubled quotes inside strings are text, not escapes.
    EXPECT_EQ(ScalarText(s, "SELECT '{fn x}''s' FROM one"), "{fn x}'s");
    // An unknown escape is refused with a syntax error, nothing dropped.
    std::string refused = ScalarText(s, "SELECT {fn nosuch(1)} FROM one");
    EXPECT_NE(refused.find("<error 42000"), std::string::npos) << refused;
}

// Outer joins cut short: an old-style join mark (+) or an {oj} escape whose
// condition the statement's end (or a comment left open) cuts off is a
// syntax error, and the statement serves on; complete ones still join.
TEST_F(Escapes, OuterJoinsCutShortAreSyntaxErrors)
{
    // Key 1 is in both tables and key 2 only in b, so the row of b with key 2 tells an outer join
    // from an inner one.
    ASSERT_TRUE(
        s.ExecAll({"CREATE TABLE a (k INTEGER, v INTEGER)", "CREATE TABLE b (k INTEGER, v INTEGER)",
                   "INSERT INTO a VALUES (1, 10)", "INSERT INTO b VALUES (1, 1)", "INSERT INTO b VALUES (2, 2)"}));
    const char* const cut[] = {
        "SELECT * FROM a, b WHERE a.k (+) = b.k AND a.v (+) =",
        "SELECT * FROM a, b WHERE a.k (+) =",
        "SELECT * FROM a, b WHERE a.k (+) <>",
        "SELECT * FROM a, b WHERE a.k (+) = /* b.k",
        "SELECT * FROM a, b WHERE a.k (+) = -- b.k",
        "SELECT * FROM {oj a RIGHT OUTER JOIN b ON a.k = /*b.k} WHERE b.v > 0",
        "SELECT * FROM {oj a RIGHT OUTER JOIN b ON a.k =} WHERE b.v > 0",
        "SELECT * FROM {oj a RIGHT OUTER JOIN b ON a.k = --b.k} WHERE b.v > 0",
        "SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = /*b.k}",
    };
    // The texts run one after another on the same statement, so each also shows that the refusal
    // before it left the statement usable.
    for (const char* sql : cut) {
        const std::string got = ScalarText(s, sql);
        EXPECT_NE(got.find("<error 42000"), std::string::npos) << sql << " -> " << got;
    }
    // The mark stands on a's column, so a is the side filled with NULLs and both rows of b stay:
    // 2, where an inner join gives 1.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM a, b WHERE a.k (+) = b.k"), "2");
    // COUNT(a.v) skips NULLs. Both rows of b pass the WHERE, but only the one with key 1 has a
    // value from a.
    EXPECT_EQ(ScalarText(s, "SELECT COUNT(a.v) FROM {oj a RIGHT OUTER JOIN b ON a.k = b.k} WHERE b.v > 0"), "1");
}

TEST_F(Escapes, NativeSqlShowsTheTranslation)
{
    const char* in = "SELECT {fn ucase(s)} FROM one WHERE d = {d '2024-03-15'}";
    char out[256] = {0};
    SQLINTEGER len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLNativeSql(s.dbc, (SQLCHAR*)in, SQL_NTS, (SQLCHAR*)out, sizeof out, &len)));
    std::string text(out);
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
    // The length reported is that of the translated text without its terminator.
    EXPECT_EQ(len, static_cast<SQLINTEGER>(text.size()));
    // The translated text runs.
    EXPECT_EQ(ScalarText(s, text), "HELLO");
}

TEST(InitialSql, RunsAfterConnectAndAMissingFileDoesNotFailTheConnect)
{
    std::string db = kv::FreshDb("init");
    std::string file = (kv::TempDir() / "init_stmt").string();  // ".sql" is added
    {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written and closed before the session below connects.
        std::ofstream(file + ".sql") << "CREATE TABLE made_at_connect (a INTEGER)";
    }
    {
        kv::Session s(SQL_OV_ODBC3, db, "INITSQL=" + file);
        ASSERT_TRUE(s.ok);
        // A count of 0 instead of an error shows that the table exists, and only the initial SQL
        // creates it.
        EXPECT_EQ(ScalarText(s, "SELECT COUNT(*) FROM made_at_connect"), "0");
    }
    kv::Session missing(SQL_OV_ODBC3, db, "INITSQL=" + file + "_missing");
    EXPECT_TRUE(missing.ok);
}

}  // namespace

}  // namespace escape_test
