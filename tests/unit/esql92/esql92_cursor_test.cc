// Cursors: block fetch, array execution, cursors that outlive a commit,
// several cursors and connections at once, ordering, statement ids, errors.
#include "esql_fixture.h"

namespace esql92_cursor_test {

using namespace esqltest;

namespace {

// Creates the table the cursor tests share, with keys 1 to n and the texts "v1" to "vn". It is
// created as PUB.nums and used as nums, so both names reach the same table. The commit at the end
// keeps a later rollback in a test from taking the rows away.
void FillNumbers(Conn& c, int n)
{
    c.Ok("CREATE TABLE PUB.nums (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20))");
    std::vector<int32_t> keys;
    std::vector<std::string> vals;
    for (int i = 1; i <= n; ++i) {
        keys.push_back(i);
        vals.push_back("v" + std::to_string(i));
    }
    // One execute with two arrays of n elements inserts all the rows, and the affected count is
    // the sum over the parameter rows.
    c.Ok("INSERT INTO nums VALUES (?, ?)", {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, keys), Param::Text(vals, 21)});
    EXPECT_EQ(static_cast<uint32_t>(n), c.ca.sqlrows_affected);
    c.Commit();
}

TEST_F(EsqlTest, BlockFetchEndsWithSqlcode100AndKeepsTheLastRows)
{
    FillNumbers(c, 10);
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("SELECT k, v FROM nums ORDER BY k", &cur));
    std::vector<Col> cols = c.Describe(cur);
    ASSERT_EQ(0, c.Open(cur));
    std::vector<std::pair<int32_t, uint32_t>> blocks;
    std::string seen;
    // Ten rows in blocks of four need three fetches; the other two show what a caller gets who
    // goes on after the end.
    for (int i = 0; i < 5; ++i) {
        // Set to a count no fetch can return, so a call that failed to store its own count would
        // show up in the blocks.
        uint32_t got = 99;
        int32_t rc = c.FetchBlock(cur, cols, 4, &got);
        blocks.push_back({rc, got});
        for (uint32_t r = 0; r < got; ++r)
            seen += CellText(cols[1], r) + " ";
        if (rc == TPE_NOT_FOUND) {
            EXPECT_STREQ("02000", c.ca.sqlstate);
        }
    }
    // The code 100 comes together with the last two rows, not after them, so a caller has to use
    // the rows it got before it stops. Fetching on repeats 100 with no rows.
    EXPECT_EQ((std::vector<std::pair<int32_t, uint32_t>>{{0, 4}, {0, 4}, {100, 2}, {100, 0}, {100, 0}}), blocks);
    EXPECT_EQ("v1 v2 v3 v4 v5 v6 v7 v8 v9 v10 ", seen);
    // Elements past the rows fetched are left alone.
    uint32_t got;
    // Closing and opening again restarts the query from its first row without a new prepare.
    ASSERT_EQ(0, tpe_sqlclose(c.tm, c.db, cur, &c.ca));
    ASSERT_EQ(0, c.Open(cur));
    ASSERT_EQ(0, c.FetchBlock(cur, cols, 4, &got));
    ASSERT_EQ(0, c.FetchBlock(cur, cols, 4, &got));
    ASSERT_EQ(TPE_NOT_FOUND, c.FetchBlock(cur, cols, 4, &got));
    // The third block fills elements 0 and 1 with keys 9 and 10. Element 2 held key 7 in the
    // second block, so the byte 0xEE is a mark put there before the fetch, and it must still be
    // there.
    EXPECT_EQ(7, cols[0].ind[2]);
    EXPECT_EQ(0xEE, cols[0].data[2 * cols[0].elem]);
    // An empty result: 100 at the first fetch.
    ASSERT_EQ(0, c.Prepare("SELECT k FROM nums WHERE k > ?", &cur));
    cols = c.Describe(cur);
    ASSERT_EQ(0, c.Open(cur, {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {100})}));
    EXPECT_EQ(TPE_NOT_FOUND, c.FetchBlock(cur, cols, 4, &got));
    EXPECT_EQ(0u, got);
}

TEST_F(EsqlTest, ArrayExecuteSumsAffectedRowsAndQueryRunsOncePerOpen)
{
    FillNumbers(c, 6);
    // Keys 1 and 2 match one row each and 99 matches none, which makes 1 + 1 + 0 = 2. A parameter
    // row without a match is not an error.
    c.Ok("UPDATE nums SET v = ? WHERE k = ?",
         {Param::Text({"x", "y", "z"}), Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {1, 2, 99})});
    EXPECT_EQ(2u, c.ca.sqlrows_affected);
    // The runs follow each other on the same table: k > 4 deletes 5 and 6, then k > 5 finds
    // nothing left, so the sum is 2.
    c.Ok("DELETE FROM nums WHERE k > ?", {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {4, 5})});
    EXPECT_EQ(2u, c.ca.sqlrows_affected);
    c.Ok("CREATE TABLE other (k INTEGER)");
    // A statement that touches no rows sets the count to 0 and does not leave the 2 of the delete
    // before it.
    EXPECT_EQ(0u, c.ca.sqlrows_affected);
    EXPECT_EQ((Rows{{"1", "x"}, {"2", "y"}, {"3", "v3"}, {"4", "v4"}}), c.Query("SELECT * FROM nums ORDER BY 1"));
    // A query given parameter rows binds its first row.
    EXPECT_EQ("3", c.Scalar("SELECT k FROM nums WHERE v = ?", {Param::Text({"v3", "v4"})}));
    // Markers without parameters are refused.
    EXPECT_EQ(TPE_E_PARAMS, c.Exec("DELETE FROM nums WHERE k = ?"));
    EXPECT_STREQ("07001", c.ca.sqlstate);
}

TEST_F(EsqlTest, ReadCursorSurvivesCommitAndRollbackOfItsConnection)
{
    FillNumbers(c, 6);
    tpe_cursor_t reader;
    ASSERT_EQ(0, c.Prepare("SELECT k FROM nums ORDER BY k", &reader));
    std::vector<Col> cols = c.Describe(reader);
    ASSERT_EQ(0, c.Open(reader));
    uint32_t got;
    // Takes two of the six rows, so the cursor is in the middle of its result when the commit and
    // the rollback come.
    ASSERT_EQ(0, c.FetchBlock(reader, cols, 2, &got));
    // Another statement of the connection writes while the cursor is open and commits.
    c.Ok("UPDATE nums SET v = 'changed' WHERE k = 1");
    c.Commit();
    ASSERT_EQ(0, c.FetchBlock(reader, cols, 2, &got)) << c.ca.sqlerrm;
    // The commit neither closes the cursor nor moves it: the next block starts at key 3.
    EXPECT_EQ("3", CellText(cols[0], 0));
    c.Ok("INSERT INTO nums VALUES (100, 'rolled back')");
    c.Rollback();
    // Keys 5 and 6 are left and five rows are asked for, so 100 comes with two rows. The rolled
    // back key 100 is not among them.
    ASSERT_EQ(TPE_NOT_FOUND, c.FetchBlock(reader, cols, 5, &got)) << c.ca.sqlerrm;
    EXPECT_EQ(2u, got);
    EXPECT_EQ("6", CellText(cols[0], 1));
    EXPECT_EQ("changed", c.Scalar("SELECT v FROM nums WHERE k = 1"));
    EXPECT_EQ("0", c.Scalar("SELECT count(*) FROM nums WHERE k = 100"));

    // The agent prepares again under the same statement id after a commit.
    unsigned char id[16] = {0x42};
    tpe_cursor_t a, b;
    ASSERT_EQ(0, tpe_set_cursor(c.tm, c.db, &a, id, 1, "SELECT count(*) FROM nums", &c.ca));
    ASSERT_EQ(0, tpe_sqlprepare(c.tm, c.db, a, &c.ca));
    ASSERT_EQ(0, tpe_set_cursor(c.tm, c.db, &b, id, 1, "SELECT count(*) FROM nums", &c.ca));
    EXPECT_EQ(a, b);
    ASSERT_EQ(0, tpe_sqlprepare(c.tm, c.db, b, &c.ca));
    // ... and a new text under a known id replaces the statement.
    ASSERT_EQ(0, tpe_set_cursor(c.tm, c.db, &b, id, 1, "SELECT max(k) FROM nums", &c.ca));
    EXPECT_EQ(a, b);
    ASSERT_EQ(0, tpe_sqlprepare(c.tm, c.db, b, &c.ca));
    cols = c.Describe(b);
    ASSERT_EQ(0, c.Open(b));
    // An aggregate gives a single row, fewer than the five asked for, so 100 arrives with the row
    // already at the first fetch.
    ASSERT_EQ(TPE_NOT_FOUND, c.FetchBlock(b, cols, 5, &got));
    EXPECT_EQ("6", CellText(cols[0], 0));
}

TEST_F(EsqlTest, SelectReadWhileUpdateRunsOnTheSameConnection)
{
    FillNumbers(c, 20);
    tpe_cursor_t reader, writer;
    // Rows are read with FOR UPDATE while a second cursor of the same connection changes them. The
    // clause has to be accepted, and the updates must not disturb the reader.
    ASSERT_EQ(0, c.Prepare("SELECT k, v FROM nums WHERE k <= 20 ORDER BY k FOR UPDATE OF v", &reader));
    std::vector<Col> cols = c.Describe(reader);
    ASSERT_EQ(0, c.Prepare("UPDATE nums SET v = ? WHERE k = ?", &writer));
    ASSERT_EQ(0, c.Open(reader));
    int rows = 0;
    for (;;) {
        uint32_t got;
        int32_t rc = c.FetchBlock(reader, cols, 3, &got);
        ASSERT_TRUE(rc == 0 || rc == TPE_NOT_FOUND) << c.ca.sqlerrm;
        for (uint32_t r = 0; r < got; ++r, ++rows) {
            int32_t k;
            // The column buffer is raw bytes with elem bytes to each row, so the key is copied out
            // and not read through a cast pointer.
            memcpy(&k, cols[0].data.data() + r * cols[0].elem, 4);
            std::vector<Param> ps{Param::Text({"seen-" + std::to_string(k)}),
                                  Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {k})};
            PRO_SQLDA* da = Conn::BindParams(ps);
            ASSERT_EQ(0, tpe_sqlexecute(c.tm, c.db, writer, da, &c.ca)) << c.ca.sqlerrm;
            EXPECT_EQ(1u, c.ca.sqlrows_affected);
            PRO_SQLDA_Deallocate(da);
        }
        // Tested after the rows are handled, since the last block brings rows and 100 together:
        // with 20 rows in blocks of three, the seventh fetch returns two.
        if (rc == TPE_NOT_FOUND)
            break;
    }
    // Exactly 20 rows shows that no updated row was read twice or skipped.
    EXPECT_EQ(20, rows);
    c.Commit();
    EXPECT_EQ("20", c.Scalar("SELECT count(*) FROM nums WHERE v LIKE 'seen-%'"));
}

TEST_F(EsqlTest, NullsSortHighAndTopBecomesALimit)
{
    c.Ok("CREATE TABLE t (k INTEGER, v VARCHAR(5))");
    c.Ok("INSERT INTO t VALUES (1, 'b'), (2, NULL), (3, 'a'), (4, NULL)");
    // Joins the first column of each row into one string, so an expected order can be written as a
    // run of digits.
    auto keys = [&](const std::string& sql) {
        std::string s;
        for (auto& r : c.Query(sql))
            s += r[0];
        return s;
    };
    // Nulls count as the highest values: 'a' (3), 'b' (1), then the two nulls by key (2, 4).
    EXPECT_EQ("3124", keys("SELECT k FROM t ORDER BY v, k"));
    EXPECT_EQ("3124", keys("SELECT k FROM t ORDER BY v ASC, k ASC"));
    // Descending turns this round, so the nulls come first, by descending key (4, 2), then 'b' (1)
    // and 'a' (3).
    EXPECT_EQ("4213", keys("SELECT k FROM t ORDER BY v DESC, k DESC"));
    // A column given by its position follows the same rule: 2 means v, and the nulls lead again
    // because it is descending.
    EXPECT_EQ("2413", keys("SELECT k, v FROM t ORDER BY 2 DESC, 1"));
    EXPECT_EQ("31", keys("SELECT k FROM (SELECT k, v FROM t ORDER BY v) x WHERE v IS NOT NULL"));
    EXPECT_EQ("2431", keys("SELECT k FROM t ORDER BY v NULLS FIRST, k"));  // as written
    // The limit applies after sorting, so the two rows kept are 'a' and 'b' and not the first two
    // inserted.
    EXPECT_EQ("31", keys("SELECT TOP 2 k FROM t ORDER BY v"));
}

TEST_F(EsqlTest, SecondConnectionWritesRowVersionsWhileFirstReads)
{
    FillNumbers(c, 50);
    c.Ok("CREATE TABLE BDXRVC (HCONN CHARACTER(8), HCURS CHARACTER(8), KEYVER CHARACTER(32), ROWVER CHARACTER(32))");
    // The second connection works on its own and can only see the new table once it is committed.
    c.Commit();
    tpe_cursor_t reader;
    ASSERT_EQ(0, c.Prepare("SELECT k FROM nums ORDER BY k", &reader));
    std::vector<Col> cols = c.Describe(reader);
    ASSERT_EQ(0, c.Open(reader));
    uint32_t got;
    // Ten of the 50 rows are taken, so this read is still under way while the other connection
    // inserts, updates and commits.
    ASSERT_EQ(0, c.FetchBlock(reader, cols, 10, &got));

    Conn rv;
    ASSERT_EQ(0, rv.Connect(path, "row-versions"));
    // Both values are exactly 32 characters, the full width of their CHARACTER(32) columns, so
    // padding plays no part in the comparisons.
    std::string key(32, 'A'), row(32, 'B');
    rv.Ok("INSERT INTO BDXRVC VALUES ( '00010001', '00030001', ?, ?)",
          {Param::Text({key}, 36), Param::Text({row}, 36)});
    rv.Commit();
    EXPECT_EQ(row, rv.Scalar("SELECT ROWVER FROM BDXRVC WHERE HCONN = '00010001' AND HCURS = '00030001' AND KEYVER = ?",
                             {Param::Text({key}, 36)}));
    rv.Ok("UPDATE BDXRVC SET ROWVER = ? WHERE HCONN = '00010001' AND HCURS = '00030001' AND KEYVER = ?",
          {Param::Text({std::string(32, 'C')}, 36), Param::Text({key}, 36)});
    EXPECT_EQ(1u, rv.ca.sqlrows_affected);
    rv.Commit();
    // The first connection reads on, then sees the committed version.
    ASSERT_EQ(0, c.FetchBlock(reader, cols, 10, &got)) << c.ca.sqlerrm;
    // The reader goes on at key 11, undisturbed by the two commits of the other connection.
    EXPECT_EQ("11", CellText(cols[0], 0));
    // Closing the cursor and committing end the first connection's read, so the query after them
    // starts a new transaction and finds the updated version.
    tpe_sqlclose(c.tm, c.db, reader, &c.ca);
    c.Commit();
    EXPECT_EQ(std::string(32, 'C'), c.Scalar("SELECT ROWVER FROM BDXRVC"));
    rv.Ok("DELETE FROM BDXRVC WHERE HCONN = '00010001' AND HCURS = '00030001'");
    EXPECT_EQ(1u, rv.ca.sqlrows_affected);
    rv.Commit();
}

TEST_F(EsqlTest, RefusedSqlGivesErrorsAndTheConnectionGoesOn)
{
    FillNumbers(c, 3);
    c.Ok("CREATE TABLE other (k VARCHAR(4) NOT NULL, v VARCHAR(10))");
    c.Ok("INSERT INTO nums VALUES (10, 'pending')");  // an open transaction survives the errors below
    // Each case is one refused statement with the code, the state and a piece of the message it
    // must give. The pieces name the object at fault where there is one, such as "other.k" for the
    // missing value.
    struct Case {
        const char* sql;
        int32_t code;
        const char* state;
        const char* words;
    } cases[] = {
        {"SELEKT * FROM nums", TPE_E_SYNTAX, "42000", "Syntax error"},
        {"SELECT * FROM nosuch", TPE_E_TABLE, "42S02", "nosuch"},
        {"SELECT nosuch FROM nums", TPE_E_COLUMN, "42S22", "nosuch"},
        {"CREATE TABLE nums (k INTEGER)", TPE_E_EXISTS, "42S01", "already exists"},
        {"DROP INDEX nosuch", TPE_E_INDEX, "42S12", "nosuch"},
        {"INSERT INTO nums VALUES (1, 'dup')", TPE_E_UNIQUE, "23000", "Duplicate"},
        {"INSERT INTO other (v) VALUES ('no key')", TPE_E_NOTNULL, "23000", "other.k"},
        {"SELECT 1 FROM nums; DELETE FROM nums", TPE_E_SYNTAX, "42000", "one statement"},
        {"", TPE_E_SYNTAX, "42000", "empty"},
        {"CALL myproc(1)", TPE_E_PROCEDURE, "42000", "Procedure"},
        {"SELECT * FROM nums WHERE k = 'unterminated", TPE_E_SYNTAX, "42000", "Syntax"},
    };
    for (const Case& cs : cases) {
        EXPECT_EQ(cs.code, c.Exec(cs.sql)) << cs.sql;
        EXPECT_EQ(cs.code, c.ca.sqlcode) << cs.sql;
        EXPECT_STREQ(cs.state, c.ca.sqlstate) << cs.sql;
        EXPECT_NE(nullptr, strstr(c.ca.sqlerrm, cs.words)) << cs.sql << ": " << c.ca.sqlerrm;
        EXPECT_GT(c.ca.sqlerrml, 0u);
    }
    c.Commit();
    // Three rows plus the pending one make four. A rollback on error would leave three, and
    // running the DELETE after the semicolon would leave none.
    EXPECT_EQ("4", c.Scalar("SELECT count(*) FROM nums"));

    // Calls out of order and bad handles are refused as errors too.
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("DELETE FROM nums WHERE k = 10", &cur));
    PRO_SQLDA* out = PRO_SQLDA_Allocate(1, TPE_DA_OUTPUT);
    // The statement is prepared but was never opened, so there is no row to fetch.
    EXPECT_EQ(TPE_E_CURSOR_STATE, tpe_sqlfetch(c.tm, c.db, cur, out, &c.ca));
    EXPECT_EQ(TPE_E_CURSOR_STATE, tpe_sqldeclare(c.tm, c.db, cur, nullptr, &c.ca));
    EXPECT_STREQ("24000", c.ca.sqlstate);
    // A made-up number in place of a handle. It has to be looked up and refused, because using it
    // as a pointer would touch memory that is not ours.
    tpe_cursor_t bogus = reinterpret_cast<tpe_cursor_t>(static_cast<uintptr_t>(0x7777777700000001ull));
    EXPECT_EQ(TPE_E_CURSOR_STATE, tpe_sqlprepare(c.tm, c.db, bogus, &c.ca));
    // The descriptor was allocated for one column and columns count from 1, so column 2 is out of
    // range. An unknown attribute and a count above the allocated size are refused with the same
    // code.
    EXPECT_EQ(TPE_E_DESCRIPTOR, PRO_SQLDA_Set_Col_Attribute_dh_u32_t(out, TPE_COL_LENGTH, 2, 4, &c.ca));
    EXPECT_EQ(TPE_E_DESCRIPTOR, PRO_SQLDA_Set_Col_Attribute_dh_u32_t(out, 77, 1, 4, &c.ca));
    EXPECT_EQ(TPE_E_DESCRIPTOR, PRO_SQLDA_Set_DA_Attribute_dh_u32_t(out, TPE_DA_COUNT, 2, &c.ca));
    PRO_SQLDA_Deallocate(out);
    // The refused calls left the prepared statement usable: it now runs and deletes the row with
    // key 10.
    ASSERT_EQ(0, tpe_sqlexecute(c.tm, c.db, cur, nullptr, &c.ca));
    EXPECT_EQ(1u, c.ca.sqlrows_affected);
}

TEST_F(EsqlTest, SchemaChangesReachPreparedStatementsAndACursorNameIsUnique)
{
    c.Ok("CREATE TABLE t (a INTEGER)");
    c.Ok("INSERT INTO t VALUES (1)");
    tpe_cursor_t star;
    ASSERT_EQ(0, c.Prepare("SELECT * FROM t", &star));
    EXPECT_EQ(1u, c.Describe(star).size());
    c.Ok("ALTER TABLE t ADD COLUMN b VARCHAR(3)");
    // Describing again is enough to see the added column; the cursor was not prepared a second
    // time.
    std::vector<Col> cols = c.Describe(star);
    ASSERT_EQ(2u, cols.size());
    EXPECT_EQ(12, cols[1].type);
    // The text has four characters and the column holds three, so it is refused and not cut short.
    EXPECT_EQ(TPE_E_TOO_LONG, c.Exec("UPDATE t SET b = 'long'"));  // the new column has its width too

    // Naming a second cursor like the first drops the first.
    tpe_cursor_t one, two;
    ASSERT_EQ(0, c.Prepare("SELECT 1 FROM t", &one));
    ASSERT_EQ(0, tpe_set_cursorname(one, "CN1", &c.ca));
    ASSERT_EQ(0, c.Prepare("SELECT 2 FROM t", &two));
    ASSERT_EQ(0, tpe_set_cursorname(two, "CN1", &c.ca));
    // The handle of the dropped cursor is refused from now on, while the one that took over the
    // name still prepares.
    EXPECT_EQ(TPE_E_CURSOR_STATE, tpe_sqlprepare(c.tm, c.db, one, &c.ca));
    EXPECT_EQ(0, tpe_sqlprepare(c.tm, c.db, two, &c.ca));
    // A cursor handle is refused on another connection's handles.
    Conn other;
    ASSERT_EQ(0, other.Connect(path, "other"));
    // A cursor belongs to the connection that made it, and being connected to the same file does
    // not help.
    EXPECT_EQ(TPE_E_CURSOR_STATE, tpe_sqlprepare(other.tm, other.db, two, &other.ca));
}

// Another connection's schema change reaches a prepared query: a table made
// anew as it was runs on; one with other columns answers TPE_E_CHANGED at
// every run until the cursor is prepared again, which describes the new
// columns (never the engine's stale copy of the schema).
TEST_F(EsqlTest, AnotherConnectionsSchemaChangeIsToldBeforeTheStatementRuns)
{
    c.Ok("CREATE TABLE t (a INTEGER)");
    c.Ok("INSERT INTO t VALUES (1)");
    c.Commit();
    tpe_cursor_t star;
    ASSERT_EQ(0, c.Prepare("SELECT * FROM t", &star));
    ASSERT_EQ(1u, c.Describe(star).size());
    Conn other;
    ASSERT_EQ(0, other.Connect(path, "other"));
    // Drops and creates the table on the other connection, then makes c current again. The insert
    // names column a, so it fits both shapes of the table, and b stays null where it exists.
    auto remake = [&](const char* create) {
        other.Current();
        other.Ok("DROP TABLE t");
        other.Ok(create);
        other.Ok("INSERT INTO t (a) VALUES (2)");
        other.Commit();
        c.Current();
    };
    remake("CREATE TABLE t (a INTEGER)");
    EXPECT_EQ(0, c.Open(star)) << c.ca.sqlerrm;
    // The cursor is closed and the transaction ended so that c is no longer reading t when the
    // other connection drops it.
    ASSERT_EQ(0, tpe_sqlclose(c.tm, c.db, star, &c.ca));
    c.Commit();
    remake("CREATE TABLE t (a INTEGER, b VARCHAR(3))");
    EXPECT_EQ(TPE_E_CHANGED, c.Open(star));
    // Asked twice because the first refusal must not quietly refresh the statement; only the
    // prepare below does that.
    EXPECT_EQ(TPE_E_CHANGED, c.Open(star));
    ASSERT_EQ(0, tpe_sqlprepare(c.tm, c.db, star, &c.ca)) << c.ca.sqlerrm;
    std::vector<Col> cols = c.Describe(star);
    ASSERT_EQ(2u, cols.size());
    EXPECT_EQ(12, cols[1].type);
    EXPECT_EQ(0, c.Open(star)) << c.ca.sqlerrm;
}

// A handle outlives its statement: an idle cursor pushed out by newer ones is prepared again on
// its next use, whereas an open one keeps its statement.
TEST_F(EsqlTest, IdleCursorsBeyondTheLimitComeBackAndDroppedOnesAreGone)
{
    c.Ok("CREATE TABLE t (a INTEGER)");
    c.Ok("INSERT INTO t VALUES (7)");
    tpe_cursor_t first, open_one, cur;
    ASSERT_EQ(0, c.Prepare("SELECT a FROM t", &first));
    ASSERT_EQ(0, c.Prepare("SELECT a + 1 FROM t", &open_one));
    ASSERT_EQ(0, c.Open(open_one));
    // Twice the limit, so the first cursor is certain to be among those pushed out. Each pass
    // overwrites cur and leaves one more idle cursor behind.
    for (uint32_t i = 0; i < 2 * TPE_MAX_IDLE_CURSORS; ++i)
        ASSERT_EQ(0, c.Prepare("SELECT 1", &cur));
    // The oldest idle one gave its statement back; it is prepared again when used.
    std::vector<Col> cols = c.Describe(first);
    ASSERT_EQ(1u, cols.size());
    uint32_t got = 0;
    ASSERT_EQ(0, c.Open(first));
    ASSERT_EQ(TPE_NOT_FOUND, c.FetchBlock(first, cols, 2, &got));
    ASSERT_EQ(1u, got);
    int32_t v = 0;
    memcpy(&v, cols[0].data.data(), 4);
    EXPECT_EQ(7, v);
    tpe_sqlca_t ca{};
    EXPECT_EQ(0, tpe_sqlclose(c.tm, c.db, open_one, &ca));  // an open cursor stays
    // A dropped cursor is gone.
    EXPECT_EQ(0, tpe_drop_cursor(c.tm, c.db, first, &ca));
    // Unlike a cursor pushed out while idle, a dropped one is not brought back by using it, and
    // dropping it a second time is an error too.
    EXPECT_EQ(TPE_E_CURSOR_STATE, tpe_sqlprepare(c.tm, c.db, first, &c.ca));
    EXPECT_EQ(TPE_E_CURSOR_STATE, tpe_drop_cursor(c.tm, c.db, first, &ca));
}

}  // namespace

}  // namespace esql92_cursor_test
