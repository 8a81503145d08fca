// NUMERIC values wider than a double: exact decimal text in the database,
// rounding to the scale, range checks, and comparison, ordering, grouping and
// indexes by value; the decimal routines themselves; columns of earlier
// databases kept in doubles.
#include <sqlite3.h>

#include "esql92/decimal.h"
#include "esql_fixture.h"

namespace esql92_decimal_test {

using namespace esqltest;

namespace {

// Folds the return code and the text into one string, so a table row can expect either. A nonzero
// code becomes "<code>" and whatever was written to the output text is ignored.
std::string Canon(const std::string& in, uint32_t p, int s, int32_t* rc = nullptr)
{
    std::string out;
    // The input goes in by pointer and size, so the parser gets the exact length, which for "" is
    // 0.
    int32_t r = esql::DecCanonical(in.data(), in.size(), p, s, &out);
    if (rc)
        *rc = r;
    return r ? "<" + std::to_string(r) + ">" : out;
}

// Two kinds of refusal are kept apart: malformed text such as "1e" or "1 2" gives -20214, while a
// well-formed number too large for p and s gives -20212. 1e-400 and 1e400 both lie outside a
// double's range, yet the first must round to 0.00 and only the second is refused.
// 1.00499999999999999999 would be the same double as 1.005, so its 1.00 shows that rounding works
// on the decimal digits.
TEST(EsqlDecimal, ParsesRoundsAndWritesCanonicalText)
{
    struct Case {
        const char* in;
        // Total digits, of which p - s are left for the integer part. With 4 and scale 2 the limit
        // is 99.99, so 99.995, which rounds to 100.00, no longer fits.
        uint32_t p;
        int s;
        const char* out;  // "<code>" for a refusal
    } cases[] = {
        {"123456789012345678.90", 20, 2, "123456789012345678.90"},
        {"1.005", 10, 2, "1.01"},  // half away from zero, in decimal
        {"-1.005", 10, 2, "-1.01"},
        {"1.00499999999999999999", 10, 2, "1.00"},
        {"-0.004", 10, 2, "0.00"},     // no negative zero
        {"9.995", 10, 2, "10.00"},     // the carry adds a digit
        {"99.995", 4, 2, "<-20212>"},  // ... beyond p-s integer digits
        {"99.994", 4, 2, "99.99"},
        {"  +7 ", 5, 2, "7.00"},
        {".5", 5, 2, "0.50"},
        {"5.", 5, 0, "5"},
        {"0.5", 5, 0, "1"},
        {"1.5e3", 10, 2, "1500.00"},
        {"-12.5E-1", 10, 3, "-1.250"},
        {"1e-400", 10, 2, "0.00"},
        {"1e400", 50, 0, "<-20212>"},
        {"00012.3400", 10, 4, "12.3400"},
        {"-0.12345678901234567890123456789012345678901234567895", 50, 50,
         "-0.12345678901234567890123456789012345678901234567895"},
        {"99999999999999999999999999999999999999999999999999", 50, 0,
         "99999999999999999999999999999999999999999999999999"},
        {"", 10, 2, "<-20214>"},
        {"-", 10, 2, "<-20214>"},
        {".", 10, 2, "<-20214>"},
        {"1e", 10, 2, "<-20214>"},
        {"0x10", 10, 2, "<-20214>"},
        {"1.2.3", 10, 2, "<-20214>"},
        {"1 2", 10, 2, "<-20214>"},
        {"inf", 10, 2, "<-20214>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, Canon(c.in, c.p, c.s)) << c.in;
}

TEST(EsqlDecimal, ComparesByValue)
{
    // Parses both texts and returns the comparison. The parse checks are EXPECT because a fatal
    // ASSERT cannot be used in a lambda that returns a value. The callers expect exactly -1, 0 or
    // 1, not just a sign.
    auto cmp = [](const char* a, const char* b) {
        esql::DecView x, y;
        EXPECT_TRUE(esql::DecParse(a, strlen(a), &x)) << a;
        EXPECT_TRUE(esql::DecParse(b, strlen(b), &y)) << b;
        return esql::DecCompare(x, y);
    };
    EXPECT_EQ(0, cmp("1.5", "1.50"));
    EXPECT_EQ(0, cmp("-0.00", "0"));
    EXPECT_EQ(0, cmp("1e2", "100.0"));
    EXPECT_EQ(1, cmp("10", "9.99"));
    // For negatives the larger magnitude is the smaller value, so the digit comparison has to be
    // turned round.
    EXPECT_EQ(-1, cmp("-10", "-9.99"));
    EXPECT_EQ(-1, cmp("0.001", "0.01"));
    EXPECT_EQ(-1, cmp("-0.001", "0"));
    EXPECT_EQ(-1, cmp("123456789012345678.90", "123456789012345678.91"));
    // These differ only in their last digit, far beyond the 17 or so digits a double can tell
    // apart.
    EXPECT_EQ(1, cmp("100000000000000000000000000000000000001", "100000000000000000000000000000000000000"));
}

// The numeric slot tested here starts with 'T' and a second byte, followed by the decimal text
// from byte 2 up to a zero byte.
TEST(EsqlDecimal, SlotTextIsWrittenWhereItFits)
{
    // The zero fill matters: the memcpy below copies the text without its terminator, so the zeros
    // left behind it end the string.
    std::vector<unsigned char> slot(TPE_NUMERIC_SLOT, 0);
    // Sign, zero, point and 50 digits make 53 characters, so an output buffer needs 54 bytes with
    // the terminator.
    std::string text = "-0." + std::string(50, '7');
    slot[0] = 'T';
    slot[1] = 50;
    memcpy(slot.data() + 2, text.data(), text.size());
    char out[64];
    // With exactly 54 bytes the call succeeds and returns 53, the length without the terminator.
    EXPECT_EQ(static_cast<int32_t>(text.size()),
              tpe_value_to_text(TPE_TYPE_NUMERIC, TPE_NUMERIC_SLOT, slot.data(), "", 1, 54, out));
    EXPECT_EQ(text, out);
    // One byte less is refused with -1 and leaves an empty string rather than a shortened number,
    // which could be taken for a real value.
    EXPECT_EQ(-1, tpe_value_to_text(TPE_TYPE_NUMERIC, TPE_NUMERIC_SLOT, slot.data(), "", 1, 53, out));
    EXPECT_STREQ("", out);
    memset(slot.data() + 2, '1', TPE_NUMERIC_SLOT - 2);  // no terminator within the slot
    EXPECT_EQ(-1, tpe_value_to_text(TPE_TYPE_NUMERIC, TPE_NUMERIC_SLOT, slot.data(), "", 1, 64, out));
}

// Adds to the base fixture a table d with two wide exact columns. A precision of 38 and a scale of
// 4 leave 34 integer digits, the limit the range tests work against.
class EsqlExact : public EsqlTest {
protected:
    void SetUp() override
    {
        EsqlTest::SetUp();
        c.Ok("CREATE TABLE d (id INTEGER, v DECIMAL(38,4), w NUMERIC(38,4))");
    }
};

// Sends values in through each route, a number literal, a string literal, and text, integer and
// double parameters, and expects the same four-decimal form back from all of them.
TEST_F(EsqlExact, ValuesRoundTripByLiteralAndParameter)
{
    c.Ok("INSERT INTO d (id, v) VALUES (1, 1234567890123456789012345678901234.5678)");
    c.Ok("INSERT INTO d (id, v) VALUES (2, -1234567890123456789012345678901234.5678)");
    c.Ok("INSERT INTO d (id, v) VALUES (3, '0.00005')");  // string literal, rounded
    c.Ok("INSERT INTO d (id, v) VALUES (4, ?)", {Param::Text({"9999999999999999999999999999999999.99994"}, 64, 3)});
    // INT64_MIN has no positive counterpart in 64 bits, so a conversion that negated it before
    // writing the digits would overflow.
    c.Ok("INSERT INTO d (id, v) VALUES (5, ?)", {Param::Fixed<int64_t>(TPE_TYPE_BIGINT, {INT64_MIN})});
    // The double nearest 0.1 is not exactly 0.1; rounding to four decimals gives 0.1000.
    c.Ok("INSERT INTO d (id, v) VALUES (6, ?)", {Param::Fixed<double>(TPE_TYPE_FLOAT, {0.1})});
    // Blanks around the number are accepted, and -0.00004 rounds to zero, which must come back
    // without its minus sign.
    c.Ok("INSERT INTO d (id, v) VALUES (7, ?)", {Param::Text({" -0.00004 "}, 64, TPE_TYPE_NUMERIC)});
    c.Ok("UPDATE d SET w = -98765432109876543210.1234 WHERE id = 1");
    EXPECT_EQ((Rows{{"1", "1234567890123456789012345678901234.5678", "-98765432109876543210.1234"},
                    {"2", "-1234567890123456789012345678901234.5678", "NULL"},
                    {"3", "0.0001", "NULL"},
                    {"4", "9999999999999999999999999999999999.9999", "NULL"},
                    {"5", "-9223372036854775808.0000", "NULL"},
                    {"6", "0.1000", "NULL"},
                    {"7", "0.0000", "NULL"}}),
              c.Query("SELECT id, v, w FROM d ORDER BY id"));
    // What the database holds is the canonical text.
    EXPECT_EQ("1234567890123456789012345678901234.5678", c.Scalar("SELECT CAST(v AS VARCHAR(60)) FROM d WHERE id = 1"));
    // Described, and listed in the catalog, as declared.
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("SELECT v, w FROM d", &cur)) << c.ca.sqlerrm;
    std::vector<Col> cols = c.Describe(cur);
    // Fatal, because the checks below index cols[0].
    ASSERT_EQ(2u, cols.size());
    EXPECT_EQ(TPE_TYPE_NUMERIC, cols[0].type);
    EXPECT_EQ(38u, cols[0].precision);
    EXPECT_EQ(4, cols[0].scale);
    // 38 digits, a sign, a decimal point and a terminator make 41.
    EXPECT_EQ(41u, cols[0].length);
    // The join matches a field's _File-recid with the rowid of its table's entry. DECIMAL and
    // NUMERIC columns are expected to be listed alike, and ordering by name puts v before w.
    EXPECT_EQ((Rows{{"v", "decimal", "5", "numeric", "38", "4"}, {"w", "decimal", "5", "numeric", "38", "4"}}),
              c.Query("SELECT \"_Field-Name\", \"_Data-Type\", \"_dtype\", \"_Fetch-type\", \"_Width\", \"_Decimals\" "
                      "FROM PUB.\"_Field\" f, PUB.\"_File\" t WHERE f.\"_File-recid\" = t.rowid AND "
                      "t.\"_File-Name\" = 'd' AND \"_Field-Name\" <> 'id' ORDER BY 1"));
    EXPECT_EQ((Rows{{"numeric", "38", "4"}}),
              c.Query("SELECT COLTYPE, WIDTH, SCALE FROM SYSPROGRESS.SYSCOLUMNS WHERE TBL = 'd' AND COL = 'v'"));
}

TEST_F(EsqlExact, WidestValuesFitTheSlot)
{
    c.Ok("CREATE TABLE x (a NUMERIC(50,0), b NUMERIC(50,50))");
    // With the terminator a needs 52 bytes and b needs 54. The scale of b equals its precision, so
    // it has no integer digits and its text still carries the leading "0.".
    std::string a = "-" + std::string(50, '9'), b = "-0." + std::string(49, '9') + "7";
    c.Ok("INSERT INTO x VALUES (" + a + ", " + b + ")");
    c.Ok("INSERT INTO x VALUES (?, ?)", {Param::Text({a}, 64, 3), Param::Text({b}, 64, 3)});
    // Needs no ORDER BY: the literal and the parameter insert must give identical rows, so their
    // order makes no difference.
    EXPECT_EQ((Rows{{a, b}, {a, b}}), c.Query("SELECT a, b FROM x"));
}

TEST_F(EsqlExact, ValuesOutsideTheColumnAreRefused)
{
    std::string big = std::string(35, '9');  // 35 integer digits, 34 allowed
    EXPECT_EQ(TPE_E_RANGE, c.Exec("INSERT INTO d (v) VALUES (" + big + ")"));
    EXPECT_EQ(TPE_E_RANGE, c.Exec("INSERT INTO d (v) VALUES (-" + big + ".5)"));
    // No insert has succeeded yet, so d is empty and the update touches no row. The refusal must
    // therefore come from the literal itself, not from storing it.
    EXPECT_EQ(TPE_E_RANGE, c.Exec("UPDATE d SET v = " + big));
    EXPECT_EQ(TPE_E_RANGE, c.Exec("INSERT INTO d (v) VALUES (?)", {Param::Text({big}, 64, 3)}));
    // 1e40 has 41 integer digits against the 34 allowed, so doubles are held to the same range as
    // text.
    EXPECT_EQ(TPE_E_RANGE, c.Exec("INSERT INTO d (v) VALUES (?)", {Param::Fixed<double>(TPE_TYPE_FLOAT, {1e40})}));
    // Text that is no number gets a different code from a number that is too large. The same goes
    // for the comma below, which is not taken as a decimal point.
    EXPECT_EQ(TPE_E_NUMBER, c.Exec("INSERT INTO d (v) VALUES ('12a')"));
    EXPECT_EQ(TPE_E_NUMBER, c.Exec("INSERT INTO d (v) VALUES (?)", {Param::Text({"1,5"}, 64, 3)}));
    // The default is checked when the table is created, not at the first insert: 1e30 has 31
    // integer digits and NUMERIC(20,2) allows 18.
    EXPECT_EQ(TPE_E_RANGE, c.Exec("CREATE TABLE e (v NUMERIC(20,2) DEFAULT 1e30)"));
    // The largest value is taken, and so is a value that rounds below it.
    c.Ok("INSERT INTO d (v) VALUES (" + std::string(34, '9') + ".99994)");
    // A count of one shows that none of the refused inserts above left a row behind.
    EXPECT_EQ("1", c.Scalar("SELECT COUNT(*) FROM d"));
    // A column kept in doubles refuses a literal beyond it too.
    c.Ok("CREATE TABLE s (v NUMERIC(5,2))");
    // NUMERIC(5,2) has three integer digits, so 999.99 is its limit and 1000 is out. -999.994
    // below rounds back to the limit and is taken.
    EXPECT_EQ(TPE_E_RANGE, c.Exec("INSERT INTO s VALUES (1000)"));
    c.Ok("INSERT INTO s VALUES (-999.994)");
    EXPECT_EQ("-999.99", c.Scalar("SELECT v FROM s"));
}

TEST_F(EsqlExact, ComparesSortsGroupsAndIndexesByValue)
{
    // Values a double cannot tell apart, and values whose text order is not
    // their numeric order.
    const char* vals[] = {"12345678901234567.02", "12345678901234567.01", "-5", "10", "9.5", "-10.25", "0"};
    // Doubles of this size are 2 apart, so the first two values collapse into one when compared as
    // doubles. As text, "10" sorts before "9.5".
    int id = 0;
    // Ids count from 1 in array order, so 1 and 2 are the large values, 3 is -5, 4 is 10, 5 is
    // 9.5, 6 is -10.25 and 7 is 0. The id lists expected below rest on this.
    for (const char* v : vals)
        c.Ok("INSERT INTO d VALUES (" + std::to_string(++id) + ", " + v + ", " + v + ")");
    // Must succeed although rows 1 and 2 are equal as doubles. An index keyed on doubles would
    // report a duplicate here.
    c.Ok("CREATE UNIQUE INDEX d_v ON d (v)");
    // Trailing zeros make no new value: 0.0200 repeats row 1, and 9.50 in the next line repeats
    // row 5.
    EXPECT_EQ(TPE_E_UNIQUE, c.Exec("INSERT INTO d (id, v) VALUES (99, 12345678901234567.0200)"));
    EXPECT_EQ(TPE_E_UNIQUE, c.Exec("INSERT INTO d (id, v) VALUES (99, ?)", {Param::Text({"9.50"}, 64, 3)}));

    // Returns the matching ids in id order, each followed by a space, so an expected string shows
    // which rows matched and nothing about the order of v.
    auto ids = [&](const std::string& where, std::vector<Param> ps = {}) {
        std::string out;
        for (auto& r : c.Query("SELECT id FROM d WHERE " + where + " ORDER BY id", std::move(ps)))
            out += r[0] + " ";
        return out;
    };
    EXPECT_EQ("1 ", ids("v = 12345678901234567.02"));
    EXPECT_EQ("2 ", ids("v = '12345678901234567.0100'"));
    EXPECT_EQ("1 ", ids("v > 12345678901234567.01"));
    EXPECT_EQ("1 2 ", ids("v >= 12345678901234567.01"));
    // Row 5 is the telling one: as text 9.5000 would sort after 10.0000 and be missed.
    EXPECT_EQ("3 5 6 7 ", ids("v < 10"));
    EXPECT_EQ("6 ", ids("v < -5"));
    EXPECT_EQ("3 ", ids("v = -5.0000"));
    EXPECT_EQ("4 5 ", ids("v BETWEEN 9 AND 11"));
    EXPECT_EQ("3 6 ", ids("v BETWEEN -11 AND -5"));
    EXPECT_EQ("2 4 6 ", ids("v IN (10, -10.25, 12345678901234567.01)"));
    // 2 * 4.75 is 9.5, which row 5 equals, so the strict comparison leaves it out.
    EXPECT_EQ("1 2 4 ", ids("v > 2 * 4.75"));  // an expression
    EXPECT_EQ("2 ", ids("v = ?", {Param::Text({"12345678901234567.01"}, 64, 3)}));
    // The parameter lies between rows 2 and 1, so only row 1 is greater. As doubles all three
    // would be equal and nothing would match.
    EXPECT_EQ("1 ", ids("v > ?", {Param::Text({"12345678901234567.015"}, 64, TPE_TYPE_VARCHAR)}));
    EXPECT_EQ("5 ", ids("v = ?", {Param::Fixed<double>(TPE_TYPE_FLOAT, {9.5})}));
    EXPECT_EQ("4 ", ids("v = ?", {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {10})}));
    EXPECT_EQ("1 2 3 4 5 6 7 ", ids("v = w"));  // two exact columns
    EXPECT_EQ("4 ", ids("v = id + 6"));         // a column of integers
    EXPECT_EQ("1 2 4 5 ", ids("v > id"));
    // Arithmetic on the column meets numbers, literal or parameter.
    EXPECT_EQ("1 2 4 ", ids("2 * v > 19"));
    EXPECT_EQ("1 2 4 ", ids("v * 2 > 19.5"));
    // Negating turns -5 into 5 and -10.25 into 10.25, so rows 3 and 6 pass; compared as text,
    // "10.25" would fall below "5".
    EXPECT_EQ("3 6 ", ids("-v >= ?", {Param::Text({"5"}, 64, 3)}));
    EXPECT_EQ("4 ", ids("v + 1 IN (11, 12)"));
    // 9.5 / 2 is 4.75, the inclusive upper bound, while 10 / 2 is 5 and falls outside.
    EXPECT_EQ("5 ", ids("v / 2 BETWEEN 4 AND 4.75"));

    // Unlike ids, this keeps the order the query gives, so it can check ORDER BY itself.
    auto col = [&](const std::string& sql) {
        std::string out;
        for (auto& r : c.Query(sql))
            out += r[0] + " ";
        return out;
    };
    EXPECT_EQ("-10.2500 -5.0000 0.0000 9.5000 10.0000 12345678901234567.0100 12345678901234567.0200 ",
              col("SELECT v FROM d ORDER BY v"));
    EXPECT_EQ("1 2 4 5 7 3 6 ", col("SELECT id FROM d ORDER BY w DESC"));
    EXPECT_EQ("12345678901234567.0200 ", col("SELECT MAX(v) FROM d"));
    EXPECT_EQ("-10.2500 ", col("SELECT MIN(w) FROM d"));
    EXPECT_EQ("7 ", col("SELECT COUNT(DISTINCT v) FROM d"));
    // Row 8 has no v and repeats the w of row 2, so the second largest group below counts 2. Rows
    // 1 and 2 must still form separate groups.
    c.Ok("INSERT INTO d (id, w) VALUES (8, 12345678901234567.01)");
    EXPECT_EQ("1 2 1 1 1 1 1 ", col("SELECT COUNT(*) FROM d WHERE w IS NOT NULL GROUP BY w ORDER BY w DESC"));
    // Arithmetic computes in doubles.
    EXPECT_EQ("19.5000 ", col("SELECT SUM(v) FROM d WHERE v BETWEEN 0 AND 10"));
    EXPECT_EQ("10.5000 ", col("SELECT v + 1 FROM d WHERE id = 5"));
    // ... and a result stored back keeps the double's 15 significant digits,
    // read and compared by value.
    c.Ok("UPDATE d SET w = w * 2 WHERE id = 2");
    // Twice 12345678901234567.01 is 24691357802469134.02; keeping 15 significant digits turns the
    // last two integer digits and the fraction into zeros.
    EXPECT_EQ("24691357802469100.0000 ", col("SELECT w FROM d WHERE id = 2"));
    EXPECT_EQ("2 ", col("SELECT id FROM d WHERE w = 24691357802469100"));
}

// Function results and compound queries over exact columns: the values
// keep comparing and ordering by value, not as text.
TEST_F(EsqlExact, ResultsOfFunctionsAndUnionsCompareByValue)
{
    // The scale of 2 differs from the 4 of table d, which the unions below depend on. k numbers
    // the rows, and g groups them with one NULL in group 2.
    c.Ok("CREATE TABLE e (g INTEGER, v NUMERIC(20,2), k INTEGER)");
    c.Ok("INSERT INTO e VALUES (1, 9.5, 1)");
    c.Ok("INSERT INTO e VALUES (1, 10, 2)");
    c.Ok("INSERT INTO e VALUES (2, -3, 3)");
    c.Ok("INSERT INTO e VALUES (2, NULL, 4)");
    c.Ok("INSERT INTO e VALUES (3, 100000000000000000.01, 5)");
    auto col = [&](const std::string& sql) {
        std::string out;
        for (auto& r : c.Query(sql))
            out += r[0] + " ";
        return out;
    };
    EXPECT_EQ("2 5 ", col("SELECT k FROM e WHERE COALESCE(v, 0) > 9.5 ORDER BY k"));
    // The NULL of row 4 counts as 0, so it sorts between -3 and 9.5.
    EXPECT_EQ("3 4 1 2 5 ", col("SELECT k FROM e ORDER BY COALESCE(v, 0)"));
    EXPECT_EQ("4 ", col("SELECT k FROM e WHERE IFNULL(v, 0) = 0"));
    // No g is 9, so each row takes its own v. The unused 0 only mixes an integer into the result,
    // which must not change how the column's values sort.
    EXPECT_EQ("3 1 2 5 ", col("SELECT k FROM e WHERE v IS NOT NULL ORDER BY DECODE(g, 9, 0, v)"));
    EXPECT_EQ("5 2 1 3 ", col("SELECT k FROM e WHERE v IS NOT NULL ORDER BY CASE WHEN g = 9 THEN 0 ELSE v END DESC"));
    EXPECT_EQ("5 2 1 3 ", col("SELECT k FROM e WHERE v IS NOT NULL ORDER BY CASE WHEN g > 0 THEN v END DESC"));
    EXPECT_EQ("1 2 ", col("SELECT g FROM e GROUP BY g HAVING MAX(v) < 11 ORDER BY g"));
    EXPECT_EQ("2 1 3 ", col("SELECT g FROM e GROUP BY g ORDER BY MIN(v)"));
    EXPECT_EQ("100000000000000000.01 ", col("SELECT MAX(v) FROM e"));
    // A union of exact columns removes equal values and sorts by value,
    // whatever their scales; another type takes part through a CAST.
    c.Ok("INSERT INTO d (id, v) VALUES (1, 10)");
    c.Ok("INSERT INTO d (id, v) VALUES (2, 99.5)");
    // 10.00 from e and 10.0000 from d are equal, so one of them goes. The result is written with
    // the scale of the first SELECT, which turns 99.5000 into 99.50.
    EXPECT_EQ("-3.00 9.50 10.00 99.50 100000000000000000.01 ",
              col("SELECT v FROM e WHERE v IS NOT NULL UNION SELECT v FROM d ORDER BY 1"));
    EXPECT_EQ("-3.00 1.00 2.00 3.00 4.00 5.00 9.50 10.00 ",
              col("SELECT v FROM e WHERE v < 11 UNION SELECT CAST(k AS NUMERIC(20,2)) FROM e ORDER BY 1"));
}

TEST_F(EsqlExact, CastToAWideNumericIsExact)
{
    // d is still empty, so the FROM branch gives no row and the value comes from the SELECT
    // without a table. The half in .125 rounds away from zero to .13.
    EXPECT_EQ("12345678901234567890.13",
              c.Scalar("SELECT CAST('12345678901234567890.125' AS NUMERIC(25,2)) FROM d "
                       "UNION ALL SELECT CAST('12345678901234567890.125' AS NUMERIC(25,2))"));
    c.Ok("INSERT INTO d (id, v) VALUES (1, 10)");
    EXPECT_EQ("1", c.Scalar("SELECT id FROM d WHERE CAST(v AS NUMERIC(20,1)) > 9"));
    EXPECT_EQ("1", c.Scalar("SELECT id FROM d WHERE CAST(v AS NUMERIC(20,1)) = '10.00'"));
    // NUMERIC(20,19) leaves one integer digit, and the stored 10 needs two.
    EXPECT_EQ(TPE_E_RANGE, c.Exec("SELECT CAST(v AS NUMERIC(20,19)) FROM d"));
    c.Ok("INSERT INTO d (id, v) VALUES (2, 9.5)");
    // By value 9.5 comes before 10, giving ids 2 then 1; text order would give the reverse.
    EXPECT_EQ("2 1 ", [&] {
        std::string out;
        for (auto& r : c.Query("SELECT id FROM d ORDER BY COALESCE(CAST(v AS NUMERIC(20,1)), 0)"))
            out += r[0] + " ";
        return out;
    }());
}

TEST_F(EsqlExact, CastToANarrowNumericRoundsAndChecksItsRange)
{
    EXPECT_EQ("1.24",
              c.Scalar("SELECT CAST(1.239 AS NUMERIC(10,2)) FROM d UNION ALL SELECT CAST(1.239 AS NUMERIC(10,2))"));
    // DECIMAL(5) names no scale and is expected to round to whole numbers, with -2.5 going away
    // from zero to -3.
    EXPECT_EQ("-3", c.Scalar("SELECT CAST('-2.5' AS DECIMAL(5)) FROM d UNION ALL SELECT CAST('-2.5' AS DECIMAL(5))"));
    // NUMERIC(4,1) leaves three integer digits and 123456 has six.
    EXPECT_EQ(TPE_E_RANGE,
              c.Exec("SELECT CAST(123456 AS NUMERIC(4,1)) FROM d UNION ALL SELECT CAST(123456 AS NUMERIC(4,1))"));
    c.Ok("INSERT INTO d (id, v) VALUES (1, 10)");
    // The condition uses constants only, so it needs the row just inserted to have something to
    // select. 2.449 must be rounded to 2.4 before the comparison for it to match.
    EXPECT_EQ("1", c.Scalar("SELECT id FROM d WHERE CAST(2.449 AS NUMERIC(3,1)) = 2.4"));
}

TEST_F(EsqlExact, DefaultIsKeptExactly)
{
    // The default has 21 integer digits, more than a double can carry. Rounding .23456 to three
    // decimals gives .235.
    c.Ok("CREATE TABLE e (k INTEGER, v NUMERIC(30,3) DEFAULT -123456789012345678901.23456)");
    c.Ok("INSERT INTO e (k) VALUES (1)");
    EXPECT_EQ("-123456789012345678901.235", c.Scalar("SELECT v FROM e"));
}

// A database made before wide NUMERIC columns were kept as text: its columns
// hold doubles and read, compare and take new values as they did.
TEST_F(EsqlTest, EarlierNumericColumnsKeepTheirDoubles)
{
    {
        // Creates the table through SQLite directly, bypassing the library, so the column gets
        // SQLite's own NUMERIC storage instead of the exact text form.
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                          "CREATE TABLE old (k INTEGER, v NUMERIC(20,2));"
                                          "INSERT INTO old VALUES (1, 1234567.25), (2, -0.5), (3, 10);",
                                          nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    c.Ok("INSERT INTO old VALUES (4, 99.994)");
    c.Ok("INSERT INTO old VALUES (5, ?)", {Param::Text({"2.5"}, 64, 3)});
    EXPECT_EQ((Rows{{"2", "-0.50"}, {"5", "2.50"}, {"3", "10.00"}, {"4", "99.99"}, {"1", "1234567.25"}}),
              c.Query("SELECT k, v FROM old ORDER BY v"));
    // Matches only if 99.994 was rounded to 99.99 when it was stored, not merely when it was read.
    EXPECT_EQ("4", c.Scalar("SELECT k FROM old WHERE v = 99.99"));
    EXPECT_EQ("1", c.Scalar("SELECT k FROM old WHERE v > ?", {Param::Text({"100"}, 64, 3)}));
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("SELECT v FROM old", &cur));
    std::vector<Col> cols = c.Describe(cur);
    EXPECT_EQ(20u, cols[0].precision);
    EXPECT_EQ(2, cols[0].scale);
}

}  // namespace

}  // namespace esql92_decimal_test
