// A prepared statement run again and again: the way each parameter is bound
// is chosen once per descriptor shape and kept, so every execute after the
// first must still bind, check and refuse exactly as a fresh one would: with
// another buffer type, length, NULL or array size, after a refused row, after
// the schema changed under the statement, and with calls from several
// threads on one connection.
#include <cmath>
#include <thread>

#include "esql_fixture.h"

namespace esql92_reuse_test {

using namespace esqltest;

namespace {

// Executes prepared `cur` with `params` (every row of them).
int32_t ExecuteWith(Conn& c, tpe_cursor_t cur, std::vector<Param> params)
{
    // Each call builds its own descriptor and frees it before returning, so two executes on one
    // cursor share no buffers. The return code is held in rc across the deallocation, while the
    // message and SQLSTATE stay in c.ca for the caller to check.
    PRO_SQLDA* da = Conn::BindParams(params);
    int32_t rc = tpe_sqlexecute(c.tm, c.db, cur, da, &c.ca);
    PRO_SQLDA_Deallocate(da);
    return rc;
}

// One element per row, so the length of the vector is the array size of the execute. Int is also
// bound to the SMALLINT column below, which is how a value that fits the buffer can still be out
// of range for the column.
Param Int(std::vector<int32_t> v) { return Param::Fixed<int32_t>(TPE_TYPE_INTEGER, std::move(v)); }
Param Dbl(std::vector<double> v) { return Param::Fixed<double>(TPE_TYPE_FLOAT, std::move(v)); }

// The cases run in order on one prepared cursor and build on each other: the duplicate key needs
// row 1 from the first case, and keys 8, 9 and 10 are refused once before they are accepted. A
// refused execute that left a row behind would therefore turn a later case into a key violation.
TEST_F(EsqlTest, OnePreparedInsertTakesEveryShapeItIsGiven)
{
    c.Ok("CREATE TABLE t (i INTEGER NOT NULL PRIMARY KEY, name VARCHAR(5) NOT NULL, amount FLOAT, s SMALLINT)");
    tpe_cursor_t ins;
    ASSERT_EQ(0, c.Prepare("INSERT INTO t (i, name, amount, s) VALUES (?, ?, ?, ?)", &ins));
    struct Case {
        const char* what;
        std::vector<Param> params;
        int32_t code;
        const char* state;
        uint32_t affected;
    } cases[] = {
        {"the common shape", {Int({1}), Param::Text({"ab"}), Dbl({1.5}), Int({7})}, 0, "00000", 1},
        {"a text too long", {Int({2}), Param::Text({"abcdef"}), Dbl({1}), Int({7})}, TPE_E_TOO_LONG, "22001", 0},
        {"a duplicate key", {Int({1}), Param::Text({"dup"}), Dbl({1}), Int({7})}, TPE_E_UNIQUE, "23000", 0},
        {"a text for the integer", {Param::Text({"3"}), Param::Text({"cd"}), Dbl({2.5}), Int({7})}, 0, "00000", 1},
        {"a text that is no number",
         {Param::Text({"x4"}), Param::Text({"cd"}), Dbl({1}), Int({7})},
         TPE_E_NUMBER,
         "22018",
         0},
        {"a NULL for a NOT NULL column",
         {Int({5}), Param::Text({"x"}).Null(0), Dbl({1}), Int({7})},
         TPE_E_NOTNULL,
         "23000",
         0},
        {"a shorter text buffer", {Int({6}), Param::Text({"ef"}, 3), Dbl({1}), Int({7})}, 0, "00000", 1},
        {"an infinite double", {Int({7}), Param::Text({"gh"}), Dbl({INFINITY}), Int({7})}, TPE_E_RANGE, "22003", 0},
        {"an integer beyond the small column",
         {Int({8}), Param::Text({"ij"}), Dbl({1}), Int({70000})},
         TPE_E_RANGE,
         "22003",
         0},
        {"an eight-byte key and a NULL double",
         {Param::Fixed<int64_t>(TPE_TYPE_BIGINT, {8}), Param::Text({"kl"}), Dbl({0}).Null(0), Int({7})},
         0,
         "00000",
         1},
        {"an array with a text too long in its second row",
         {Int({9, 10, 11}), Param::Text({"a", "toolong", "c"}), Dbl({1, 2, 3}), Int({1, 2, 3})},
         TPE_E_TOO_LONG,
         "22001",
         0},
        {"an array that fits", {Int({9, 10}), Param::Text({"mn", "op"}), Dbl({3, 4}), Int({1, 2})}, 0, "00000", 2},
        {"the common shape again", {Int({12}), Param::Text({"qr"}), Dbl({5.25}), Int({-3})}, 0, "00000", 1},
    };
    // The array {9, 10, 11} fails on its second text, "toolong", and must take back row 9 as well.
    // The next case inserts 9 and 10 again and expects two rows, which works only if nothing of
    // the failed array stayed.
    for (Case& cs : cases) {
        EXPECT_EQ(cs.code, ExecuteWith(c, ins, cs.params)) << cs.what << ": " << c.ca.sqlerrm;
        EXPECT_STREQ(cs.state, c.ca.sqlstate) << cs.what;
        // The row count is compared for accepted cases only; the affected value of a refused case
        // is just a filler.
        if (cs.code == 0) {
            EXPECT_EQ(cs.affected, c.ca.sqlrows_affected) << cs.what;
        }
    }
    // Keys 2, 5, 7 and 11 occur in refused cases alone, so their absence here shows that no
    // refusal stored anything.
    EXPECT_EQ((Rows{{"1", "ab", "1.5", "7"},
                    {"3", "cd", "2.5", "7"},
                    {"6", "ef", "1", "7"},
                    {"8", "kl", "NULL", "7"},
                    {"9", "mn", "3", "1"},
                    {"10", "op", "4", "2"},
                    {"12", "qr", "5.25", "-3"}}),
              c.Query("SELECT i, name, amount, s FROM t ORDER BY i"));
}

// Two kinds of schema change are told apart. Adding a column leaves the two named columns as they
// were and the statement goes on running; a new table with other column types makes it fail until
// it is prepared again.
TEST_F(EsqlTest, APreparedInsertBindsByTheColumnsOfTheSchemaInForce)
{
    c.Ok("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
    tpe_cursor_t ins;
    ASSERT_EQ(0, c.Prepare("INSERT INTO t (a, b) VALUES (?, ?)", &ins));
    ASSERT_EQ(0, ExecuteWith(c, ins, {Int({1}), Param::Text({"one"})})) << c.ca.sqlerrm;
    c.Ok("ALTER TABLE t ADD COLUMN c INTEGER");
    // The column list names only a and b, so the added column c is filled with NULL and two
    // parameters are still enough.
    ASSERT_EQ(0, ExecuteWith(c, ins, {Int({2}), Param::Text({"two"})})) << c.ca.sqlerrm;
    EXPECT_EQ((Rows{{"1", "one", "NULL"}, {"2", "two", "NULL"}}), c.Query("SELECT a, b, c FROM t ORDER BY a"));
    // A table made anew with other types changes what describe told: the
    // statement runs no more, every time, until it is prepared again. Then
    // the same buffers meet the new columns: a number is no date, and the
    // text column is narrower now.
    c.Ok("DROP TABLE t");
    c.Ok("CREATE TABLE t (a DATE, b VARCHAR(2))");
    EXPECT_EQ(TPE_E_CHANGED, ExecuteWith(c, ins, {Int({3}), Param::Text({"ok"})})) << c.ca.sqlerrm;
    // The same call is repeated because the first refusal must not use up the change: a second
    // execute may not slip through with the old binding.
    EXPECT_EQ(TPE_E_CHANGED, ExecuteWith(c, ins, {Int({3}), Param::Text({"ok"})})) << c.ca.sqlerrm;
    ASSERT_EQ(0, tpe_sqlprepare(c.tm, c.db, ins, &c.ca)) << c.ca.sqlerrm;
    EXPECT_EQ(TPE_E_PARAMS, ExecuteWith(c, ins, {Int({3}), Param::Text({"ok"})})) << c.ca.sqlerrm;
    // With a NULL date the first parameter is acceptable for the new column, so the check reaches
    // the text: "three" has five bytes and the column holds two.
    EXPECT_EQ(TPE_E_TOO_LONG, ExecuteWith(c, ins, {Int({3}).Null(0), Param::Text({"three"})})) << c.ca.sqlerrm;
    ASSERT_EQ(0, ExecuteWith(c, ins, {Param::Text({"2024-02-29"}), Param::Text({"ok"})})) << c.ca.sqlerrm;
    // The four refused executes left no row; only the last one, with a leap day given as text, is
    // in the new table.
    EXPECT_EQ((Rows{{"2024-02-29", "ok"}}), c.Query("SELECT a, b FROM t"));
}

// The same conversion rules are tried through INSERT with literals, UPDATE and INSERT ... SELECT.
// Blanks around a number are accepted, as in ' 4.5 ', but an empty string is not taken as zero,
// and 2147483648 is one more than a 32-bit integer can hold.
TEST_F(EsqlTest, NumberColumnsTakeNumbersAndNumericTextFromEveryWritePath)
{
    c.Ok("CREATE TABLE t (k INTEGER NOT NULL PRIMARY KEY, i INTEGER, f FLOAT)");
    c.Ok("INSERT INTO t VALUES (1, 0, 0)");
    struct Case {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"INSERT INTO t VALUES (2, '12', ' 4.5 ')", 0},
        {"UPDATE t SET i = '13', f = '2' WHERE k = 1", 0},
        {"INSERT INTO t SELECT 3, '7', '8' FROM t WHERE k = 1", 0},
        {"INSERT INTO t (k, i) VALUES (4, 'x')", TPE_E_NUMBER},
        {"INSERT INTO t (k, f) VALUES (4, '')", TPE_E_NUMBER},
        {"INSERT INTO t (k, i) VALUES (4, X'00')", TPE_E_NUMBER},
        {"UPDATE t SET f = 'abc' WHERE k = 1", TPE_E_NUMBER},
        {"UPDATE t SET i = 2147483648 WHERE k = 1", TPE_E_RANGE},
    };
    // Each refused INSERT uses key 4, which stays free, so it can fail only on its value. The
    // SELECT in the third case finds exactly row 1 and so adds a single row.
    for (const Case& cs : cases)
        EXPECT_EQ(cs.code, c.Exec(cs.sql)) << cs.sql << ": " << c.ca.sqlerrm;
    // Row 1 keeps 13 and 2 from the successful UPDATE, although two later updates of it were
    // refused.
    EXPECT_EQ((Rows{{"1", "13", "2"}, {"2", "12", "4.5"}, {"3", "7", "8"}}),
              c.Query("SELECT k, i, f FROM t ORDER BY k"));
}

TEST_F(EsqlTest, ThreadsSharingAConnectionTakeTurns)
{
    c.Ok("CREATE TABLE t (k INTEGER NOT NULL PRIMARY KEY, w INTEGER)");
    c.Commit();
    // Thread t inserts the keys from t * 200 to t * 200 + 199, so thread 3 has 600 to 799. The
    // ranges do not overlap, and a unique violation cannot come from the test data.
    constexpr int kThreads = 4, kRows = 200;
    // One slot per thread and no resizing while they run, so the threads can write here without a
    // lock.
    std::vector<int32_t> failures(kThreads, 0);
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the thread is running. failures
        // is captured by reference and outlives the threads, which are joined below.
        ts.emplace_back([this, t, &failures] {
            // Each thread has its own communication area and cursor; only c.tm and c.db are
            // shared. Using c.ca here would let the threads overwrite each other's results.
            tpe_sqlca_t ca{};
            tpe_cursor_t cur = nullptr;
            unsigned char id[16] = {0};
            id[0] = 0xA0;
            // The thread number makes the sixteen id bytes different for each cursor.
            id[1] = static_cast<unsigned char>(t);
            if (tpe_set_cursor(c.tm, c.db, &cur, id, 1, "INSERT INTO t VALUES (?, ?)", &ca) ||
                tpe_sqlprepare(c.tm, c.db, cur, &ca)) {
                // -1 marks a thread that never got its statement ready, as opposed to a positive
                // count of failed inserts.
                failures[t] = -1;
                return;
            }
            for (int r = 0; r < kRows; ++r) {
                std::vector<Param> params{Int({t * kRows + r}), Int({t})};
                PRO_SQLDA* da = Conn::BindParams(params);
                if (tpe_sqlexecute(c.tm, c.db, cur, da, &ca) != 0)
                    ++failures[t];
                PRO_SQLDA_Deallocate(da);
            }
        });
    }
    for (auto& th : ts)
        th.join();
    // Read only after every join, when no thread can still write to it.
    EXPECT_EQ(std::vector<int32_t>(kThreads, 0), failures);
    c.Commit();
    EXPECT_EQ(std::to_string(kThreads * kRows), c.Scalar("SELECT count(*) FROM t"));
    // w holds the thread number, so the sum is 200 * 6 = 1200. The terms 0 to 3 are written out
    // and must be changed together with kThreads.
    EXPECT_EQ(std::to_string(kRows * (0 + 1 + 2 + 3)), c.Scalar("SELECT sum(w) FROM t"));
}

}  // namespace

}  // namespace esql92_reuse_test
