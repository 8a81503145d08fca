// What the server refuses, the library refuses, with the server's SQLCODE
// and SQLSTATE: double-quoted text as a value, INSERT rows of the wrong
// width, division by zero, text compared with a number or date column that
// is none, and grouped queries that select ungrouped columns. What it
// accepts keeps its answers.
#include <sqlite3.h>

#include "esql_fixture.h"

namespace esql92_refusals_test {

using namespace esqltest;

namespace {

// Checks the library's refusals against one small table: each test runs statements that must fail
// and compares return code, SQLSTATE and message, then runs close relatives that must still
// answer. The table's two committed rows are chosen so that row 1 divides cleanly and row 2 holds
// the zeros. ExpectRefused carries most of the failing cases; it ends with a rollback and counts
// two rows, so tests commit the views and tables they need before calling it and add rows to p
// only afterwards. Parameter cases call Prepare, Open and Exec directly, since the helper binds
// nothing.
class EsqlRefusals : public EsqlTest {
protected:
    void SetUp() override
    {
        EsqlTest::SetUp();
        c.Ok("CREATE TABLE p (k INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), r REAL, f FLOAT, n NUMERIC(10,2), "
             "x NUMERIC(30,2), big BIGINT, d DATE, t TIME, ts TIMESTAMP)");
        // Row 1 has no zero in a numeric column, so dividing by r, f, n, x, big or k succeeds
        // here.
        c.Ok("INSERT INTO p VALUES (1, 'one', 1.5, 2.5, 3.25, 4.5, 5, '2024-01-02', '10:11:12', "
             "'2024-01-02 10:11:12')");
        // Row 2 is zero in every numeric column but k, so a division by one of those columns fails
        // at this row only.
        c.Ok("INSERT INTO p VALUES (2, 'two', 0, 0, 0, 0, 0, '2024-02-03', '11:12:13', '2024-02-03 00:00:00')");
        // Committed because ExpectRefused rolls back; without this its rollback would take the two
        // rows away as well.
        c.Commit();
    }

    struct Refusal {
        const char* sql;
        int32_t code;
        const char* state;
        // Matched as a case-sensitive substring, so a case can name just the column or the counts
        // that matter.
        const char* words;  // in the message
    };
    // Runs each statement (a query to its end) and checks the error.
    void ExpectRefused(const std::vector<Refusal>& cases)
    {
        // A refusal may come from Prepare, from Open or execute, or from a later fetch; rc keeps
        // whichever failed first, and the case does not say which stage it was.
        for (const Refusal& r : cases) {
            tpe_cursor_t cur;
            int32_t rc = c.Prepare(r.sql, &cur);
            if (rc == 0) {
                // No described columns means the statement returns no rows, so it is executed
                // directly instead of being opened and fetched.
                std::vector<Col> cols = c.Describe(cur);
                if (cols.empty()) {
                    rc = tpe_sqlexecute(c.tm, c.db, cur, nullptr, &c.ca);
                } else if ((rc = c.Open(cur)) == 0) {
                    uint32_t got = 0;
                    // The fetched rows are ignored, but the query has to be read to its end: with
                    // k / big, for instance, row 1 gives a value and only row 2 fails.
                    while ((rc = c.FetchBlock(cur, cols, 4, &got)) == 0) {
                    }
                    // Running out of rows is a success here. Turning it into 0 makes a query that
                    // was not refused show up as 0 against the expected error code.
                    if (rc == TPE_NOT_FOUND)
                        rc = 0;
                }
            }
            EXPECT_EQ(r.code, rc) << r.sql << ": " << c.ca.sqlerrm;
            EXPECT_STREQ(r.state, c.ca.sqlstate) << r.sql;
            EXPECT_NE(nullptr, strstr(c.ca.sqlerrm, r.words)) << r.sql << ": " << c.ca.sqlerrm;
        }
        // Undoes whatever the statements left open, including uncommitted work the calling test
        // did before the call.
        c.Rollback();
        EXPECT_EQ("2", c.Scalar("SELECT count(*) FROM p"));  // nothing was written
    }
};

TEST_F(EsqlRefusals, DivisionByZeroForEveryNumericTypeWhereverItStands)
{
    const char* zero = "Division by zero";
    // The zeros come as literals, as column values of row 2, and as computed results: r - r, the
    // CASE that yields 0 for k = 1, and -f. The divisions stand in select lists, WHERE, ORDER BY,
    // a subquery, SET and inserted values. Where only row 2 is zero, row 1 passes first: 10 / f is
    // 10 / 2.5 = 4, then 10 / 0 fails.
    ExpectRefused({
        {"SELECT k / 0 FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT r / 0 FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT f / 0.0 FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT n / 0 FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT k / x FROM p", TPE_E_DIVIDE, "22012", zero},  // exact NUMERIC kept as text
        {"SELECT big / big FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT k / (r - r) FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT k / CASE WHEN k = 1 THEN 0 ELSE 1 END FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT k / -f FROM p WHERE k = 2", TPE_E_DIVIDE, "22012", zero},
        {"SELECT k % 0 FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT MOD(k, 0) FROM p", TPE_E_DIVIDE, "22012", zero},
        {"SELECT 1 / 0", TPE_E_DIVIDE, "22012", zero},
        {"SELECT k FROM p WHERE k / n > 0", TPE_E_DIVIDE, "22012", zero},
        {"SELECT k FROM p ORDER BY k / big", TPE_E_DIVIDE, "22012", zero},
        {"SELECT k FROM p WHERE k = (SELECT MAX(k) / 0 FROM p)", TPE_E_DIVIDE, "22012", zero},
        {"UPDATE p SET r = r / 0", TPE_E_DIVIDE, "22012", zero},
        {"UPDATE p SET f = 1 WHERE 10 / f > 1", TPE_E_DIVIDE, "22012", zero},
        {"INSERT INTO p (k, f) VALUES (3, 1 / 0.0)", TPE_E_DIVIDE, "22012", zero},
        {"INSERT INTO p (k, n) SELECT k + 10, 1 / n FROM p", TPE_E_DIVIDE, "22012", zero},
    });
}

TEST_F(EsqlRefusals, DivisionsThatAreNotByZeroKeepTheirAnswers)
{
    // Two integers divide to an integer (7 / 2 is 3), one decimal operand keeps the fraction
    // (3.5), and the remainder takes the sign of the dividend (-7 % 3 is -1). A NULL divisor gives
    // NULL and is no error. For k = 1 the last item is 1.0 / 2 = 0.5.
    EXPECT_EQ((Rows{{"3", "3.5", "1", "-1", "NULL", "0.5"}}),
              c.Query("SELECT 7 / 2, 7.0 / 2, 7 % 3, -7 % 3, k / NULL, k * 1.0 / (k + k) FROM p WHERE k = 1"));
    EXPECT_EQ("2", c.Scalar("SELECT count(*) FROM p WHERE k / k = 1"));
    // A zero divisor in a row the WHERE clause leaves out is never divided by.
    EXPECT_EQ("5", c.Scalar("SELECT big / k FROM p WHERE big <> 0"));
}

// A parameter divisor, and an array execute: the row that divides by zero
// undoes the call, and the message naming the row keeps the state.
TEST_F(EsqlRefusals, DivisionByAZeroParameter)
{
    tpe_cursor_t cur;
    // Prepare has to succeed, because the divisor is not known until the parameter is bound; the
    // error then comes from Open.
    ASSERT_EQ(0, c.Prepare("SELECT k / ? FROM p", &cur));
    EXPECT_EQ(TPE_E_DIVIDE, c.Open(cur, {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {0})}));
    EXPECT_STREQ("22012", c.ca.sqlstate);

    // Two parameter rows: (3, 10 / 2.0) is valid and (4, 10 / 0.0) is not, so the first row would
    // be inserted if it were not undone with the second.
    EXPECT_EQ(TPE_E_DIVIDE,
              c.Exec("INSERT INTO p (k, f) VALUES (?, 10 / ?)", {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {3, 4}),
                                                                 Param::Fixed<double>(TPE_TYPE_FLOAT, {2.0, 0.0})}));
    EXPECT_STREQ("22012", c.ca.sqlstate);
    // The checks that follow need c.ca to hold the divide error after this call, with the text
    // that names the failing parameter row.
    tpe_sqlc_clear(&c.ca);
    EXPECT_EQ(TPE_E_DIVIDE, c.ca.sqlcode);
    EXPECT_STREQ("22012", c.ca.sqlstate);
    EXPECT_NE(nullptr, strstr(c.ca.sqlerrm, "parameter row 2 of 2")) << c.ca.sqlerrm;
    // A commit, not a rollback: the count of 2 then proves that the failed call itself took row 3
    // back. Had that row survived, the count would be 3.
    c.Commit();
    EXPECT_EQ("2", c.Scalar("SELECT count(*) FROM p"));

    // A procedure body divides by its parameter the same way.
    c.Ok("CREATE PROCEDURE dz (IN a INTEGER, OUT total INTEGER) BEGIN SET total = 10 / :a END");
    // The literal 0 goes to a and the marker stands for the OUT parameter, so the body computes 10
    // / 0.
    EXPECT_EQ(TPE_E_DIVIDE, c.Exec("CALL dz(0, ?)", {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {0})}));
    EXPECT_STREQ("22012", c.ca.sqlstate);
}

// The engine keeps the text of a view, a CHECK and a DEFAULT and evaluates
// it later: each divides as a statement does.
TEST_F(EsqlRefusals, DivisionByZeroThroughViewsChecksAndDefaults)
{
    c.Ok("CREATE VIEW vd AS SELECT k, 10 / f AS d FROM p");
    c.Ok("CREATE VIEW vw AS SELECT k FROM p WHERE 10 / big > 1");
    // A view over a view: the division sits in vd and has to be refused when only dd is selected.
    c.Ok("CREATE VIEW vv AS SELECT k, d * 2 AS dd FROM vd");
    // The divisor is an aggregate: over both rows this is SUM(k) = 3 divided by MIN(r) = 0.
    c.Ok("CREATE VIEW va AS SELECT SUM(k) / MIN(r) AS s FROM p");
    c.Ok("CREATE VIEW vm AS SELECT k, k % n AS m FROM p");
    c.Ok("CREATE TABLE ck (a INTEGER, b INTEGER, CHECK (a / b > 0))");
    // Creating the table succeeds although its default can never be computed; the error belongs to
    // the insert that leaves b out.
    c.Ok("CREATE TABLE df (a INTEGER, b INTEGER DEFAULT (1 / 0))");
    // ExpectRefused ends with a rollback, and the views and tables are still needed after it.
    c.Commit();
    const char* zero = "Division by zero";
    // The condition on va would let a NULL through as well as a positive number, so a quotient
    // that quietly became NULL would return a row and fail the case.
    ExpectRefused({
        {"SELECT * FROM vd", TPE_E_DIVIDE, "22012", zero},
        {"SELECT p.k, vd.d FROM p JOIN vd ON vd.k = p.k", TPE_E_DIVIDE, "22012", zero},
        {"SELECT dd FROM vv", TPE_E_DIVIDE, "22012", zero},
        {"SELECT * FROM vw", TPE_E_DIVIDE, "22012", zero},
        {"SELECT s FROM va WHERE s IS NULL OR s > 0", TPE_E_DIVIDE, "22012", zero},
        {"SELECT m FROM vm", TPE_E_DIVIDE, "22012", zero},
        {"INSERT INTO ck VALUES (1, 0)", TPE_E_DIVIDE, "22012", zero},
        {"INSERT INTO df (a) VALUES (1)", TPE_E_DIVIDE, "22012", zero},
    });
    // Rows that divide by no zero keep their answers, typed as the same
    // expressions are in a query (FLOAT, NUMERIC).
    EXPECT_EQ((Rows{{"1", "4"}}), c.Query("SELECT * FROM vd WHERE k = 1"));
    // Compares the view with its own expression run directly, so a difference in how the value is
    // typed and printed shows up, not just a wrong number.
    EXPECT_EQ(c.Query("SELECT k, 10 / f FROM p WHERE k = 1"), c.Query("SELECT * FROM vd WHERE k = 1"));
    EXPECT_EQ((Rows{{"1", "8"}}), c.Query("SELECT * FROM vv WHERE k = 1"));
    // 1 % 3.25 is 1, printed with the two decimals of n.
    EXPECT_EQ((Rows{{"1", "1.00"}}), c.Query("SELECT * FROM vm WHERE k = 1"));
    EXPECT_EQ(c.Query("SELECT k, k % n FROM p WHERE k = 1"), c.Query("SELECT * FROM vm WHERE k = 1"));
    // 2 / 1 satisfies the check. The count of 1 also shows that the refused row (1, 0) is not in
    // the table.
    c.Ok("INSERT INTO ck VALUES (2, 1)");
    EXPECT_EQ("1", c.Scalar("SELECT count(*) FROM ck"));
    // A parameter of the outer statement picks the row.
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("SELECT d FROM vd WHERE k = ?", &cur));
    // k = 2 selects the row whose f is 0; with k = 1 the same view gives 10 / 2.5 = 4.
    EXPECT_EQ(TPE_E_DIVIDE, c.Open(cur, {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {2})}));
    EXPECT_STREQ("22012", c.ca.sqlstate);
    EXPECT_EQ("4", c.Scalar("SELECT d FROM vd WHERE k = ?", {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {1})}));
}

// The query of a view meets its columns as any query does: a text compared
// with a number or date column must be one, and a date is read as one.
TEST_F(EsqlRefusals, ViewQueriesCompareTextWithColumnsAsQueriesDo)
{
    // Both statements can use the name vx because the creation itself is refused, so no view of
    // that name comes into being.
    ExpectRefused({
        {"CREATE VIEW vx AS SELECT k FROM p WHERE k = 'abc'", TPE_E_NUMBER, "22018", "column k"},
        {"CREATE VIEW vx AS SELECT k FROM p WHERE d = 'tomorrow'", TPE_E_DATETIME, "22007", "column d"},
    });
    // The slashed form is read as 2024-01-02 and matches row 1; compared as plain text it would
    // match nothing.
    c.Ok("CREATE VIEW vdt AS SELECT k, d FROM p WHERE d = '2024/01/02'");
    c.Commit();
    EXPECT_EQ((Rows{{"1", "2024-01-02"}}), c.Query("SELECT * FROM vdt"));
    // Columns reached through the view keep their number and date types, so the same comparisons
    // are refused from outside it.
    ExpectRefused({
        {"SELECT k FROM vdt WHERE k = 'abc'", TPE_E_NUMBER, "22018", "column k"},
        {"SELECT k FROM vdt WHERE d = 'tomorrow'", TPE_E_DATETIME, "22007", "column d"},
    });
}

// A database whose views and checks were stored without the guard gets it
// when it is next opened.
TEST_F(EsqlRefusals, DefinitionsStoredUnguardedDivideAsNewOnes)
{
    // The library lets go of the database first, and the definitions are then written through
    // SQLite directly, so they are stored exactly as typed.
    c.Disconnect();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        // vold2 reads vold, so a stored view that depends on another stored view is covered too.
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                          "CREATE VIEW vold AS SELECT k, 10 / big AS d FROM p;"
                                          "CREATE VIEW vold2 AS SELECT k, d % 3 AS m FROM vold;"
                                          "CREATE TABLE ckold (a INTEGER, b INTEGER, CHECK (a / b > 0));",
                                          nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    ASSERT_EQ(0, c.Connect(path, "old-" + std::to_string(reinterpret_cast<uintptr_t>(this)))) << c.ca.sqlerrm;
    ExpectRefused({
        {"SELECT * FROM vold", TPE_E_DIVIDE, "22012", "Division by zero"},
        {"SELECT m FROM vold2", TPE_E_DIVIDE, "22012", "Division by zero"},
        {"INSERT INTO ckold VALUES (1, 0)", TPE_E_DIVIDE, "22012", "Division by zero"},
    });
    // For k = 1, d is 10 / 5 = 2 and m is 2 % 3 = 2, so the guarded definitions still give
    // ordinary answers.
    EXPECT_EQ((Rows{{"1", "2", "2"}}), c.Query("SELECT vold.k, d, m FROM vold JOIN vold2 ON vold2.k = vold.k "
                                               "WHERE vold.k = 1"));
    // Once guarded, the stored text stays as it is at the next opening.
    std::string stored = c.Scalar("SELECT sql FROM sqlite_schema WHERE name = 'vold'");
    // The name esql_divisor in the stored text is the sign that opening the database rewrote the
    // view.
    EXPECT_NE(std::string::npos, stored.find("esql_divisor")) << stored;
    c.Disconnect();
    ASSERT_EQ(0, c.Connect(path, "again-" + std::to_string(reinterpret_cast<uintptr_t>(this)))) << c.ca.sqlerrm;
    // Equal text after a second opening means the guard is not wrapped around a divisor that
    // already has it.
    EXPECT_EQ(stored, c.Scalar("SELECT sql FROM sqlite_schema WHERE name = 'vold'"));
}

// SQLite by itself can fall back to reading an unknown double-quoted name as a string, which would
// let these statements run; here they have to fail as unknown columns.
TEST_F(EsqlRefusals, DoubleQuotedTextIsAName)
{
    // The DEFAULT case differs from the rest: it is reported as a syntax error naming the column
    // being defined, not as a missing column.
    ExpectRefused({
        {"INSERT INTO p (k, name) VALUES (8, \"x\")", TPE_E_COLUMN, "42S22", "x"},
        {"SELECT k FROM p WHERE name = \"one\"", TPE_E_COLUMN, "42S22", "one"},
        {"UPDATE p SET name = \"two\" WHERE k = 1", TPE_E_COLUMN, "42S22", "two"},
        {"CREATE TABLE q (a VARCHAR(5), CHECK (a <> \"zz\"))", TPE_E_COLUMN, "42S22", "zz"},
        {"CREATE TABLE q (a VARCHAR(5) DEFAULT \"zz\")", TPE_E_SYNTAX, "42000", "DEFAULT value of column a"},
    });
    // Names, quoted or not, are found as before.
    EXPECT_EQ((Rows{{"1", "one"}}), c.Query("SELECT \"k\", \"NAME\" FROM \"PUB\".\"P\" WHERE \"K\" = 1"));
}

TEST_F(EsqlRefusals, InsertRowsGiveOneValuePerColumn)
{
    const char* words = "Insert value list does not match column list";
    // For VALUES the message counts both sides, with singular and plural forms, and p has ten
    // columns. In the two-row insert the first row fits, so the counts describe the second one,
    // (9). Rows from a SELECT are checked for the general wording only.
    ExpectRefused({
        {"INSERT INTO p VALUES (8)", TPE_E_VALUES, "21S01", "10 columns, 1 value"},
        {"INSERT INTO p (k, name) VALUES (8)", TPE_E_VALUES, "21S01", "2 columns, 1 value"},
        {"INSERT INTO p (k) VALUES (8, 'x')", TPE_E_VALUES, "21S01", "1 column, 2 values"},
        {"INSERT INTO p (k, name) VALUES (8, 'a'), (9)", TPE_E_VALUES, "21S01", "2 columns, 1 value"},
        {"INSERT INTO p (k, name) SELECT k + 10 FROM p", TPE_E_VALUES, "21S01", words},
        {"INSERT INTO p SELECT k + 10, name FROM p", TPE_E_VALUES, "21S01", words},
    });
    // Comes after ExpectRefused, which insists on exactly two rows in p.
    c.Ok("INSERT INTO p (k, name) VALUES (8, 'a'), (9, 'b')");
    // k < 3 leaves out the new rows 8 and 9, so only 11 and 12 are added: 2 + 2 + 2 = 6.
    c.Ok("INSERT INTO p (k, name) SELECT k + 10, name FROM p WHERE k < 3");
    EXPECT_EQ("6", c.Scalar("SELECT count(*) FROM p"));
}

TEST_F(EsqlRefusals, TextComparedWithANumberOrDateColumnMustBeOne)
{
    // The text may stand on either side of the operator, in an IN list or as a BETWEEN bound. An
    // empty string is not a number, and being well formed is not enough for a date or time:
    // 2024-02-30 and 25:00:00 are refused because no such day or hour exists.
    ExpectRefused({
        {"SELECT k FROM p WHERE k = 'abc'", TPE_E_NUMBER, "22018", "column k: abc"},
        {"SELECT k FROM p WHERE 'abc' < k", TPE_E_NUMBER, "22018", "column k"},
        {"SELECT k FROM p WHERE r = '1.5x'", TPE_E_NUMBER, "22018", "column r"},
        {"SELECT k FROM p WHERE n IN (1, 'two')", TPE_E_NUMBER, "22018", "column n"},
        {"SELECT k FROM p WHERE x BETWEEN '1' AND 'z'", TPE_E_NUMBER, "22018", "column x"},
        {"DELETE FROM p WHERE big = ''", TPE_E_NUMBER, "22018", "column big"},
        {"SELECT k FROM p WHERE d = 'tomorrow'", TPE_E_DATETIME, "22007", "column d"},
        {"SELECT k FROM p WHERE d = '2024-02-30'", TPE_E_DATETIME, "22007", "column d"},
        {"SELECT k FROM p WHERE t > '25:00:00'", TPE_E_DATETIME, "22007", "column t"},
        {"UPDATE p SET name = 'z' WHERE ts < 'soon'", TPE_E_DATETIME, "22007", "column ts"},
    });
    // Numbers and dates written as text, LIKE patterns, and text columns.
    EXPECT_EQ("1", c.Scalar("SELECT k FROM p WHERE k = ' 1 ' AND r = '1.5' AND x = '4.50' AND f = '25e-1'"));
    // A date without a time is accepted against the timestamp column; row 1, at 10:11:12 on
    // January 2, is later than 2024-01-01.
    EXPECT_EQ("1", c.Scalar("SELECT k FROM p WHERE d = '2024/01/02' AND ts > '2024-01-01' AND t = '10:11:12'"));
    // '2024-%' is no date, but LIKE takes it as a pattern, and 'abc' is fine against a text
    // column, so both rows count.
    EXPECT_EQ("2", c.Scalar("SELECT count(*) FROM p WHERE d LIKE '2024-%' AND name <> 'abc'"));
    EXPECT_EQ("1", c.Scalar("SELECT count(*) FROM p WHERE d = '2024-01-' || '02'"));  // a part of an expression
    // A parameter is read as the column's type the same way.
    tpe_cursor_t cur;
    // The statement prepares without error; the text is judged when Open binds it.
    ASSERT_EQ(0, c.Prepare("SELECT k FROM p WHERE k = ?", &cur));
    EXPECT_EQ(TPE_E_NUMBER, c.Open(cur, {Param::Text({"abc"})}));
    EXPECT_STREQ("22018", c.ca.sqlstate);
    ASSERT_EQ(0, c.Prepare("SELECT k FROM p WHERE d = ?", &cur));
    EXPECT_EQ(TPE_E_DATETIME, c.Open(cur, {Param::Text({"tomorrow"})}));
    EXPECT_STREQ("22007", c.ca.sqlstate);
}

TEST_F(EsqlRefusals, GroupedQueriesSelectGroupedColumnsAggregatesAndConstants)
{
    const char* words = "is neither in the GROUP BY clause nor inside an aggregate function";
    // Without GROUP BY, COUNT(*) makes the whole table one group, so a bare name is refused there
    // too. Grouping by a.k does not cover b.k of the same table under another alias, and in
    // UPPER(name) || d only d is at fault. Subqueries, INSERT sources and HAVING follow the same
    // rule.
    ExpectRefused({
        {"SELECT name FROM p GROUP BY k", TPE_E_SYNTAX, "42000", "Column name is neither"},
        {"SELECT k, name, COUNT(*) FROM p GROUP BY k", TPE_E_SYNTAX, "42000", "Column name"},
        {"SELECT name, COUNT(*) FROM p", TPE_E_SYNTAX, "42000", "Column name"},
        {"SELECT * FROM p GROUP BY k", TPE_E_SYNTAX, "42000", words},
        {"SELECT a.k, b.k FROM p a, p b GROUP BY a.k", TPE_E_SYNTAX, "42000", "Column b.k"},
        {"SELECT UPPER(name) || d FROM p GROUP BY name", TPE_E_SYNTAX, "42000", "Column d"},
        {"SELECT k FROM p WHERE k IN (SELECT name FROM p GROUP BY k)", TPE_E_SYNTAX, "42000", "Column name"},
        {"INSERT INTO p (k, name) SELECT k + 10, name FROM p GROUP BY k", TPE_E_SYNTAX, "42000", "Column name"},
        {"SELECT k FROM p GROUP BY k HAVING name = 'one'", TPE_E_SYNTAX, "42000", "Column name"},
    });
    // k + 1 is allowed because it is built from the grouped column alone, and constants need no
    // grouping. The select list says p.k while GROUP BY says k; both must be taken as the same
    // column.
    EXPECT_EQ((Rows{{"1", "1", "one", "2", "x", "5"}, {"2", "1", "two", "3", "x", "5"}}),
              c.Query("SELECT p.k, COUNT(*), MAX(name), k + 1, 'x', 5 FROM p GROUP BY k ORDER BY k"));
    // The alias k on the count is also a column name of p and must not be mistaken for an
    // ungrouped column.
    EXPECT_EQ((Rows{{"ONE", "1"}, {"TWO", "1"}}),
              c.Query("SELECT UPPER(name) AS u, COUNT(*) AS k FROM p GROUP BY name ORDER BY 1"));
    // The selected expression equals the grouped one, which is enough although k by itself is not
    // grouped.
    EXPECT_EQ((Rows{{"2", "1"}, {"3", "1"}}), c.Query("SELECT k + 1, COUNT(*) FROM p GROUP BY k + 1 ORDER BY 1"));
    // The 1 in GROUP BY means the first selected item, so k counts as grouped.
    EXPECT_EQ((Rows{{"1", "1"}, {"2", "1"}}), c.Query("SELECT k, COUNT(*) FROM p GROUP BY 1 ORDER BY 1"));
    EXPECT_EQ((Rows{{"2", "two"}}), c.Query("SELECT COUNT(*), MAX(name) FROM p"));
    EXPECT_EQ((Rows{{"2"}}), c.Query("SELECT k FROM p GROUP BY k HAVING MAX(name) = 'two' AND k > 1"));
    // Inside the subquery a.k refers to the outer grouped column, while b.k belongs to the
    // subquery's own table and is not held to the outer GROUP BY.
    EXPECT_EQ((Rows{{"1", "one"}, {"2", "two"}}),
              c.Query("SELECT a.k, (SELECT MAX(name) FROM p b WHERE b.k = a.k) FROM p a GROUP BY a.k ORDER BY 1"));
    // The selects in FROM and IN have no grouping of their own, so their plain columns k and name
    // are accepted.
    EXPECT_EQ((Rows{{"1", "1"}, {"2", "1"}}),
              c.Query("SELECT s.k, COUNT(*) FROM (SELECT k, name FROM p) s WHERE s.k IN (SELECT k FROM p) "
                      "GROUP BY s.k ORDER BY 1"));
    // The aggregate is found even inside arithmetic and a CAST; with one row per group, SUM(k) *
    // 10 gives 10 and 20.
    EXPECT_EQ((Rows{{"1", "10"}, {"2", "20"}}),
              c.Query("SELECT k, CAST(SUM(k) * 10 AS INTEGER) FROM p GROUP BY k ORDER BY k"));
}

}  // namespace

}  // namespace esql92_refusals_test
