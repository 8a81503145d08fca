// The Progress SQL dialect: scalar functions with ODBC's answers, CONVERT,
// CASTs to dates, DECODE, LIKE.
#include "esql_fixture.h"

namespace esql92_dialect_test {

using namespace esqltest;

namespace {

// Gives the tests a table holding exactly one row, so an expression selected from it yields
// exactly one value. x is negative to tell ceiling from floor, and s has a double l for the
// searches.
class EsqlDialect : public EsqlTest {
protected:
    void SetUp() override
    {
        EsqlTest::SetUp();
        c.Ok("CREATE TABLE one (d DATE, ts TIMESTAMP, tm TIME, s VARCHAR(20), n INTEGER, x FLOAT)");
        c.Ok("INSERT INTO one VALUES ('2024/03/15', '2024/03/15 13:45:30:250', '07:08:09', 'Hello', 7, -2.5)");
    }
};

// 2024-03-15 is a Friday; days count from Sunday as 1, which makes it 6, and 31 + 29 + 15 makes it
// day 75. Weeks also start on Sunday, so Saturday January 6 is in week 1 and January 7 opens week
// 2.
TEST_F(EsqlDialect, ScalarFunctionsGiveOdbcAnswers)
{
    // The database name is expected to be the file's name without directory and extension. It
    // differs from run to run, so it is worked out here.
    std::string stem = std::filesystem::path(path).stem().string();
    // Results that vary, such as rand() and now(), are checked through a relation that holds.
    // CONVERT to an integer type cuts 3.7 to 3, and mod takes the sign of its first argument.
    // DECODE treats two NULLs as a match, unlike =, and gives NULL when nothing matches and there
    // is no default.
    struct Case {
        const char* expr;
        // A std::string, not a char pointer, so that rows can hold the computed stem.
        std::string want;
    } cases[] = {
        {"ascii('A')", "65"},
        {"char(66)", "B"},
        {"concat('ab', 'cd')", "abcd"},
        {"concat(s, NULL)", "NULL"},
        {"dayname(d)", "Friday"},
        {"dayofmonth(d)", "15"},
        {"dayofweek(d)", "6"},
        {"dayofyear(d)", "75"},
        {"monthname(d)", "March"},
        {"month(d)", "3"},
        {"year(d)", "2024"},
        {"quarter(d)", "1"},
        {"week(d)", "11"},
        {"week('2024-01-06')", "1"},
        {"week('2024-01-07')", "2"},
        {"hour(ts)", "13"},
        {"minute(ts)", "45"},
        {"second(ts)", "30"},
        {"hour(tm)", "7"},
        {"year(tm)", "NULL"},
        {"lcase(s)", "hello"},
        {"ucase(s)", "HELLO"},
        {"left(s, 2)", "He"},
        {"right(s, 3)", "llo"},
        {"insert(s, 2, 3, 'XY')", "HXYo"},
        {"locate('l', s)", "3"},
        {"locate('l', s, 4)", "4"},
        {"locate('z', s)", "0"},
        {"repeat('ab', 3)", "ababab"},
        {"repeat(' ', (3))", "   "},
        {"space(2)", "  "},
        {"substring(s, 2, 3)", "ell"},
        {"length(s)", "5"},
        {"rtrim('ab  ')", "ab"},
        {"ifnull(NULL, 'z')", "z"},
        {"ceiling(x)", "-2"},
        {"floor(x)", "-3"},
        {"abs(x)", "2.5"},
        {"sign(x)", "-1"},
        {"log10(100)", "2"},
        {"degrees(pi())", "180"},
        {"radians(180)", "3.141592653589793"},
        {"power(2, 10)", "1024"},
        {"mod(7, 3)", "1"},
        {"mod(-7, 3)", "-1"},
        {"pi()", "3.141592653589793"},
        {"atan2(1, 1)", "0.7853981633974483"},
        {"sqrt(16)", "4"},
        {"exp(0)", "1"},
        {"rand() < 1", "1"},
        {"year(curdate()) > 2000", "1"},
        {"length(curtime())", "8"},
        {"year(now()) = year(curdate())", "1"},
        {"user()", "u"},
        {"database()", stem},
        {"db_name()", stem},
        {"convert(SQL_INTEGER, '42')", "42"},
        {"convert(SQL_VARCHAR, n)", "7"},
        {"convert(SQL_SMALLINT, 3.7)", "3"},
        {"convert(SQL_DATE, '2024/01/31')", "2024-01-31"},
        {"convert(SQL_TIMESTAMP, d)", "2024-03-15 00:00:00.000"},
        {"CAST('2024-02-01 10:00:00' AS DATE)", "2024-02-01"},
        {"CAST(ts AS TIME)", "13:45:30"},
        {"decode(n, 1, 'one', 7, 'seven', 'other')", "seven"},
        {"decode(n, 1, 'one')", "NULL"},
        {"decode(n, 1, 'one', 'other')", "other"},
        {"decode('recid', 'recid', 4, 9)", "4"},
        {"decode(NULL, NULL, 'nulls match', 'x')", "nulls match"},
        {"rtrim(decode(s, 'Hello', 'TABLE', 'x'))", "TABLE"},
    };
    for (const Case& cs : cases)
        EXPECT_EQ(cs.want, c.Scalar(std::string("SELECT ") + cs.expr + " FROM one")) << cs.expr;
}

TEST_F(EsqlDialect, FunctionResultsAreDescribedByType)
{
    struct Case {
        const char* expr;
        int32_t type;
        // For text this is the widest possible result: concat of a VARCHAR(20) and 'ab' gives 22,
        // and decode over 'abc' and 'de' gives 3. left(s, 2) keeps the 20 of its source, whatever
        // the count. For now() it is the 23 characters of a timestamp with milliseconds.
        uint32_t precision;
    } cases[] = {
        {"curdate()", 91, 10},
        {"now()", 93, 23},
        {"curtime()", 92, 8},
        {"year(d)", 4, 10},
        {"dayname(d)", 12, 9},
        {"pi()", 8, 15},
        {"concat(s, 'ab')", 12, 22},
        {"left(s, 2)", 12, 20},
        {"convert(SQL_SMALLINT, x)", 5, 5},
        {"convert(SQL_DATE, s)", 91, 10},
        {"CAST(s AS TIMESTAMP)", 93, 23},
        {"decode(n, 1, 2, 3)", 4, 10},
        {"decode(n, 1, 'abc', 'de')", 12, 3},
        {"mod(n, 2)", 4, 10},
    };
    for (const Case& cs : cases) {
        tpe_cursor_t cur;
        // The statement is prepared and described but never opened, so the types have to come from
        // the expression, not from a fetched value.
        ASSERT_EQ(0, c.Prepare(std::string("SELECT ") + cs.expr + " FROM one", &cur))
            << cs.expr << ": " << c.ca.sqlerrm;
        std::vector<Col> cols = c.Describe(cur);
        ASSERT_EQ(1u, cols.size());
        EXPECT_EQ(cs.type, cols[0].type) << cs.expr;
        EXPECT_EQ(cs.precision, cols[0].precision) << cs.expr;
    }
}

TEST_F(EsqlDialect, LikeIsCaseSensitiveAndTakesAnEscape)
{
    // With 'Hello' from the fixture this makes four rows. A bare underscore in 'a_b' matches a_b
    // and axb but not A_B; escaped, it matches a_b alone.
    c.Ok("INSERT INTO one (s) VALUES ('a_b'), ('axb'), ('A_B')");
    struct Case {
        const char* where;
        const char* count;
    } cases[] = {
        {"s LIKE 'h%'", "0"},  {"s LIKE 'H%'", "1"}, {"s LIKE 'a\\_b' ESCAPE '\\'", "1"},
        {"s LIKE 'a_b'", "2"}, {"s = 'hello'", "0"}, {"s LIKE '%\\_%' ESCAPE '\\'", "2"},
    };
    for (const Case& cs : cases)
        EXPECT_EQ(cs.count, c.Scalar(std::string("SELECT count(*) FROM one WHERE ") + cs.where)) << cs.where;
}

// RAND draws from its connection's own sequence: after RAND(seed) the next
// values are the seed's, whatever another connection of the thread draws
// in between.
TEST_F(EsqlDialect, RandSequenceIsTheConnections)
{
    // A second connection on the same thread with its own database, which is why it needs its own
    // table one.
    Conn other;
    ASSERT_EQ(0, other.Connect(kv::FreshDb("rand"), "rand-other")) << other.ca.sqlerrm;
    other.Ok("CREATE TABLE one (n INTEGER)");
    other.Ok("INSERT INTO one VALUES (1)");
    // The seeded call gives the first value of the sequence and the plain call after it the
    // second. Both are kept for comparison after the other connection has drawn.
    const std::string seeded = c.Scalar("SELECT rand(7) FROM one");
    const std::string next = c.Scalar("SELECT rand() FROM one");
    EXPECT_NE(seeded, next);
    // Seeding again restarts the sequence, so the next plain draw on c must be the second value
    // once more.
    EXPECT_EQ(seeded, c.Scalar("SELECT rand(7) FROM one"));
    other.Scalar("SELECT rand() FROM one");
    // Reseeding the other connection with 3 would move a generator shared by the thread, and the
    // last check would then see a different value.
    other.Scalar("SELECT rand(3) FROM one");
    EXPECT_EQ(next, c.Scalar("SELECT rand() FROM one"));
}

}  // namespace

namespace {

TEST_F(EsqlTest, OuterJoinMarkerBecomesALeftJoin)
{
    c.Ok("CREATE TABLE t1 (k INTEGER, a VARCHAR(5))");
    c.Ok("CREATE TABLE t2 (k INTEGER, v INTEGER)");
    c.Ok("INSERT INTO t1 VALUES (1, 'a1'), (2, 'a2')");
    // Keys 3 and 4 have no partner in t1, so they show the NULL filling, and the negative v of key
    // 4 lets a filter remove it.
    c.Ok("INSERT INTO t2 VALUES (1, 10), (2, 20), (3, 30), (4, -1)");
    // The side marked (+) is the one filled with NULL. In the third case x.a (+) = 'a1' belongs to
    // the join and not to the filter, so key 2 stays with NULL instead of disappearing. The last
    // case checks that a GROUP BY after the rewritten condition survives: one row has v at or
    // below 0 and three are above.
    struct Case {
        const char* sql;
        // Columns are separated by a space and each row ends with a comma, as the loop below
        // builds them.
        const char* rows;
    } cases[] = {
        // As the escape translator writes a RIGHT OUTER JOIN.
        {"SELECT t2.k, t1.a FROM t1, t2 WHERE ( t1.k  (+) = t2.k )  AND ( t2.v > 0 ) ORDER BY 1", "1 a1,2 a2,3 NULL,"},
        {"SELECT t2.k, t1.a FROM t2, t1 WHERE t2.k = t1.k (+) ORDER BY 1", "1 a1,2 a2,3 NULL,4 NULL,"},
        {"SELECT y.k, x.a FROM PUB.t1 x, PUB.t2 y WHERE x.k (+) = y.k AND x.a (+) = 'a1' AND y.v > 0 ORDER BY 1",
         "1 a1,2 NULL,3 NULL,"},
        {"SELECT count(*) FROM t1, t2 WHERE t1.k (+) = t2.k GROUP BY t2.v > 0 ORDER BY 1", "1,3,"},
    };
    for (const Case& cs : cases) {
        std::string got;
        for (auto& r : c.Query(cs.sql)) {
            for (size_t i = 0; i < r.size(); ++i)
                got += (i ? " " : "") + r[i];
            got += ",";
        }
        EXPECT_EQ(cs.rows, got) << cs.sql;
    }
    // The marker compares with a constant and there is no second table to join to, so the
    // statement is refused. The next one is refused because nosuch is not among the tables in
    // FROM.
    EXPECT_EQ(TPE_E_SYNTAX, c.Exec("SELECT 1 FROM t1 WHERE t1.k (+) = 1"));
    EXPECT_EQ(TPE_E_SYNTAX, c.Exec("SELECT 1 FROM t1, t2 WHERE nosuch.k (+) = t2.k"));
}

}  // namespace

}  // namespace esql92_dialect_test
