// The agent's statement road through its slots: prepare, execute, describe,
// fetch of the common types on narrow and wide connections, parameter
// binding of every parameter ValueType, row counts, row limits, autocommit,
// names, native SQL, more results and the failures on the way.
#include <thread>

#include "driver/conn.h"
#include "stmt_fixture.h"

namespace agent_stmt_test {

using namespace stmttest;

namespace {

// The column order here, the value order in kInsertRow and the entry order in kCols have to agree,
// because the check pairs them by position through SELECT *.
const char* kAllTypes =
    "CREATE TABLE t (i INTEGER, s SMALLINT, v VARCHAR(20), c CHAR(5), n NUMERIC(10,2), f FLOAT, r REAL, "
    "d DATE, tm TIME, ts TIMESTAMP, b BIGINT, vb VARBINARY(10), bt BIT, ti TINYINT)";
// Date, time and timestamp go in as ODBC escapes, so this insert also takes the escape translation
// on its way. Two values come back in another form than they went in: 12.5 as 12.50 from the
// NUMERIC(10,2) column, and the fraction .5 with nine digits.
const char* kInsertRow =
    "INSERT INTO t VALUES (42, -7, 'h\xC3\xA9llo', 'ab', 12.5, 2.25, 1.5, {d '2024-01-31'}, {t '10:20:30'}, "
    "{ts '2024-01-31 10:20:30.5'}, 9000000000, X'0A0B', 1, -3)";

// One expected column. The connection's width changes the SQL type of the two character columns
// alone: v goes from 12 to -9 and c from 1 to -8. NUMERIC and BIGINT keep their SQL type on both,
// yet their cells turn from VT_CSTR to VT_WSTR, since they travel as text.
struct Expect {
    const char* name;
    int32_t sqlType;
    int32_t wideSqlType;
    uint32_t columnSize;
    ValueType narrow;
    ValueType wide;
    // Text of the cell as the fixture renders it, in UTF-8 for narrow and wide cells alike, so one
    // value serves both connections.
    const char* value;
};

// An entry added here needs its column in kAllTypes and its value in kInsertRow at the same
// position; CheckAllTypes compares the described column count with the size of this array. The
// CHAR(5) value is expected as "ab", without padding blanks.
const Expect kCols[] = {
    {"i", 4, 4, 10, VT_INTEGER, VT_INTEGER, "42"},
    {"s", 5, 5, 5, VT_SMALLINT, VT_SMALLINT, "-7"},
    {"v", 12, -9, 20, VT_CSTR, VT_WSTR, "h\xC3\xA9llo"},
    {"c", 1, -8, 5, VT_CSTR, VT_WSTR, "ab"},
    {"n", 3, 3, 10, VT_CSTR, VT_WSTR, "12.50"},
    {"f", 8, 8, 15, VT_DOUBLE, VT_DOUBLE, "2.25"},
    {"r", 7, 7, 7, VT_REAL, VT_REAL, "1.5"},
    {"d", 91, 91, 10, VT_DATE, VT_DATE, "2024-01-31"},
    {"tm", 92, 92, 8, VT_TIME, VT_TIME, "10:20:30"},
    {"ts", 93, 93, 23, VT_TIMESTAMP, VT_TIMESTAMP, "2024-01-31 10:20:30.500000000"},
    {"b", -5, -5, 19, VT_CSTR, VT_WSTR, "9000000000"},
    {"vb", -3, -3, 10, VT_LONGBINARY, VT_LONGBINARY, "0A0B"},
    {"bt", -7, -7, 1, VT_UTINYINT, VT_UTINYINT, "1"},
    {"ti", -6, -6, 3, VT_TINYINT, VT_TINYINT, "-3"},
};

// Shared body of the narrow and the wide test, working through the fixture it is handed. A failed
// ASSERT returns from this function alone, not from the calling test, so a caller that adds steps
// after it would still run them.
void CheckAllTypes(StmtTest& t, bool wide)
{
    ASSERT_EQ(t.Run(kAllTypes), 0);
    ASSERT_EQ(t.Run(kInsertRow), 0);
    // This row sets i and leaves the other thirteen columns NULL, which covers a NULL cell of each
    // type. ORDER BY i DESC below puts the row with 42 first and this one second.
    ASSERT_EQ(t.Run("INSERT INTO t (i) VALUES (1)"), 0);
    // The expected date, time and timestamp codes 91, 92 and 93 are the ones of ODBC 3; ODBC 2
    // numbers these types differently. The version is therefore set before the SELECT is prepared
    // and described.
    uint32_t odbc3 = 3;
    ASSERT_EQ(OA_SetProperty(t.o.handle, OA_PROP_ODBCVERSION, &odbc3), 0);
    ASSERT_EQ(t.Run("SELECT * FROM t ORDER BY i DESC"), 0);
    // The description is there right after the execute.
    uint16_t n = 0;
    ColDesc* cols = nullptr;
    ASSERT_EQ(AgentOps().DescribeColumns(t.cur, &n, &cols), 0);
    // Fatal on purpose: the loop indexes kCols with the described count, so a larger count would
    // read past the array.
    ASSERT_EQ(n, std::size(kCols));
    for (size_t i = 0; i < n; ++i) {
        const Expect& e = kCols[i];
        EXPECT_STRCASEEQ(cols[i].name, e.name);
        EXPECT_EQ(cols[i].sql_type, wide ? e.wideSqlType : e.sqlType) << e.name;
        EXPECT_EQ(cols[i].column_size, e.columnSize) << e.name;
        EXPECT_EQ(cols[i].value_type, wide ? e.wide : e.narrow) << e.name;
    }
    ColDesc_Free(cols, n);
    std::vector<Row> rows = t.All();
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < std::size(kCols); ++i) {
        EXPECT_EQ(rows[0][i], kCols[i].value) << kCols[i].name;
        // In the second row column 0 holds 1 and the rest must read as NULL, not as zero or as
        // empty text.
        EXPECT_EQ(rows[1][i], i == 0 ? "1" : "NULL") << kCols[i].name;
    }
}

TEST_F(StmtTest, FetchesEveryCommonTypeOnANarrowConnection) { CheckAllTypes(*this, false); }

// Overriding the fixture's WideConn is the whole difference; the test below then runs the same
// statements and compares with the wide columns of kCols.
struct WideStmtTest : StmtTest {
    bool WideConn() const override { return true; }
};

TEST_F(WideStmtTest, FetchesEveryCommonTypeOnAWideConnection) { CheckAllTypes(*this, true); }

TEST_F(StmtTest, DescribesWithoutRecordsAndZeroColumns)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER, b VARCHAR(3))"), 0);
    ASSERT_EQ(AgentOps().Prepare(cur, "SELECT a, b, a + 1 FROM t"), 0);
    // Starting from 99 makes a call that returns 0 without writing the count fail the comparison
    // with 3.
    uint16_t n = 99;
    // A null description pointer asks for the count alone, and no records have to be freed
    // afterwards.
    ASSERT_EQ(AgentOps().DescribeColumns(cur, &n, nullptr), 0);
    EXPECT_EQ(n, 3);
    ColDesc* cols = nullptr;
    ASSERT_EQ(AgentOps().DescribeColumns(cur, &n, &cols), 0);
    // The expression a + 1 has no name of its own. It stands at index 2, counted from zero, and
    // gets that number in its generated name.
    EXPECT_STREQ(cols[2].name, "EXPR_2");
    // For VARCHAR(3) the display size is 4, one more than the column's length.
    EXPECT_EQ(cols[1].display_size, 4u);
    ColDesc_Free(cols, n);
    // A statement without result: count 0 and one zeroed record.
    ASSERT_EQ(AgentOps().Prepare(cur, "DELETE FROM t"), 0);
    ASSERT_EQ(AgentOps().DescribeColumns(cur, &n, &cols), 0);
    EXPECT_EQ(n, 0);
    ASSERT_NE(cols, nullptr);
    // The record handed out with a count of 0 is still an allocation of the caller's, so it goes
    // back through ColDesc_Free with that count.
    ColDesc_Free(cols, 0);
    EXPECT_EQ(AgentOps().DescribeColumns(12345, &n, nullptr), ERR_S1009);
}

TEST_F(StmtTest, DescribesParametersLikeTheirColumns)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER, b VARCHAR(3))"), 0);
    // In an INSERT without a column list the markers take their types by position: the first from
    // a, an INTEGER, the second from b, a VARCHAR of length 3.
    ASSERT_EQ(AgentOps().Prepare(cur, "INSERT INTO t VALUES (?, ?)"), 0);
    uint16_t n = 0;
    ColDesc* pars = nullptr;
    ASSERT_EQ(AgentOps().DescribeParams(cur, &n, &pars), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(pars[0].name, "*I");
    EXPECT_EQ(pars[0].sql_type, 4);
    EXPECT_EQ(pars[1].sql_type, 12);
    EXPECT_EQ(pars[1].column_size, 3u);
    ColDesc_Free(pars, n);
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

TEST_F(StmtTest, BindsEveryParameterTypeAndReadsItBack)
{
    ASSERT_EQ(Run("CREATE TABLE p (k INTEGER, v VARCHAR(100), b BIGINT, d DATE, ts TIMESTAMP, vb VARBINARY(50))"), 0);
    // Two parameter rows in one Dataset, so a single execute inserts both. The second number of a
    // column is its cell length, and VT_LONGCHAR has 0 because its text is stored through
    // DS_LongStore.
    Dataset* ps = Params(
        {{VT_INTEGER, 4}, {VT_LONGCHAR, 0}, {VT_UINTEGER, 4}, {VT_DATE, 0}, {VT_TIMESTAMP, 0}, {VT_VARBIN32, 8}}, 2);
    const std::string longText = "a value much longer than sixteen bytes, copied whole";
    for (uint32_t r = 0; r < 2; ++r) {
        Put<int32_t>(ps, 0, r, static_cast<int32_t>(r));
        // Row r stores r bytes fewer than the whole text, so row 1 lacks the last character.
        // Binding both rows with the length of the first would show in the comparison below.
        ASSERT_EQ(DS_LongStore(&ps->columns[1], r, longText.data(), static_cast<uint32_t>(longText.size() - r)), 0);
        // 4000000000 lies above 2147483647, the largest signed 32-bit value. Bound as a signed
        // integer it would arrive negative, which is why the target column is a BIGINT.
        Put<uint32_t>(ps, 2, r, 4000000000u + r);
        Put(ps, 3, r, r == 0 ? DS_Date{0, 0, 0} : DS_Date{2024, 2, 29});
        // The fraction goes in as 123456789 nanoseconds and is expected back as 123000000: three
        // digits survive the database.
        Put(ps, 4, r, DS_Timestamp{2024, 1, 31, 10, 20, 30, 123456789});
        // Length-prefixed binary: the second row is shorter than its cell.
        unsigned char cell[12] = {};
        // The first four bytes of the cell hold the length, the next eight the data. Row 0 fills
        // them with A0 to A7; row 1 gives length 3 and the bytes 0xA0 + 16 + i, that is B0, B1 and
        // B2, so the zeros behind them must not be stored.
        uint32_t len = r == 0 ? 8 : 3;
        memcpy(cell, &len, 4);
        for (uint32_t i = 0; i < len; ++i)
            cell[4 + i] = static_cast<unsigned char>(0xA0 + r * 16 + i);
        memcpy(DS_Cell(&ps->columns[5], r), cell, 12);
        // The raw copy into the cell does not touch the indicator, so it is set by hand to mark
        // the cell as holding a value.
        ps->columns[5].ind[r] = 0;
    }
    ASSERT_EQ(Run("INSERT INTO p VALUES (?, ?, ?, ?, ?, ?)", ps), 0);
    // The all-zero date went as NULL and shows as NULL in the parameters.
    EXPECT_EQ(ps->columns[3].ind[0], DS_IND_NULL);
    uint32_t count = 0;
    uint16_t len = 0;
    ASSERT_EQ(OA_GetProperty(cur, OA_PROP_ROWCOUNT, &count, 4, &len), 0);
    // The property gives the total over the parameter rows, not the count of the last one, which
    // would be 1.
    EXPECT_EQ(count, 2u);
    std::vector<Row> rows = Query("SELECT * FROM p ORDER BY k");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Row{"0", longText, "4000000000", "NULL", "2024-01-31 10:20:30.123000000", "A0A1A2A3A4A5A6A7"}));
    EXPECT_EQ(rows[1], (Row{"1", longText.substr(0, longText.size() - 1), "4000000001", "2024-02-29",
                            "2024-01-31 10:20:30.123000000", "B0B1B2"}));
}

TEST_F(StmtTest, BindsLengthPrefixedAndWideText)
{
    ASSERT_EQ(Run("CREATE TABLE p (a VARCHAR(20), b VARCHAR(20), c VARCHAR(20))"), 0);
    Dataset* ps = Params({{VT_VARCHAR16, 10}, {VT_WSTR, 10}, {VT_VARCHAR8, 10}});
    // A two-byte length, 5 with the low byte first, then the text. The X bytes lie beyond that
    // length and must not reach the column, which shows that the prefix ends the value and not a
    // NUL or the cell's end.
    unsigned char v16[12] = {5, 0, 'h', 'e', 'l', 'l', 'o', 'X', 'X'};
    memcpy(DS_Cell(&ps->columns[0], 0), v16, sizeof v16);
    ps->columns[0].ind[0] = 0;
    // Wide text carries no prefix: four characters and the terminator, 10 bytes in all, copied
    // whole so that the NUL marks the end.
    const char16_t w[] = u"w\u00e9de";
    memcpy(DS_Cell(&ps->columns[1], 0), w, sizeof w);
    ps->columns[1].ind[0] = 0;
    // The same idea with a one-byte length: 2 covers "ok" and leaves the Z out.
    unsigned char v8[11] = {2, 'o', 'k', 'Z'};
    memcpy(DS_Cell(&ps->columns[2], 0), v8, sizeof v8);
    ps->columns[2].ind[0] = 0;
    ASSERT_EQ(Run("INSERT INTO p VALUES (?, ?, ?)", ps), 0);
    // The expected literal is split after \xA9 because d and e are hexadecimal digits and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(Query("SELECT * FROM p"), (std::vector<Row>{{"hello",
                                                           "w\xC3\xA9"
                                                           "de",
                                                           "ok"}}));
}

TEST_F(StmtTest, RefusesABinaryValueLongerThanTheSlot)
{
    ASSERT_EQ(Run("CREATE TABLE p (vb VARBINARY(31995))"), 0);
    Dataset* ps = Params({{VT_LONGBINARY, 0}});
    // 40000 bytes exceed the 31995 of the column. The value must be refused with SQLSTATE 22001,
    // data truncated on the right, rather than stored cut; the row count of 0 at the end confirms
    // that nothing was inserted.
    std::string big(40000, 'x');
    ASSERT_EQ(DS_LongStore(&ps->columns[0], 0, big.data(), static_cast<uint32_t>(big.size())), 0);
    EXPECT_EQ(Run("INSERT INTO p VALUES (?)", ps), 57);
    std::vector<std::string> msgs = Errors(cur);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].find("22001"), std::string::npos) << msgs[0];
    // The cursor stays usable.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM p"), (std::vector<Row>{{"0"}}));
}

TEST_F(StmtTest, MarkersWithoutParametersAndSequenceErrors)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    uint32_t other = 0;
    ASSERT_EQ(AgentOps().AllocCursor(o.handle, &other), 0);
    // A freshly allocated cursor has no statement, so executing it is a sequence error.
    EXPECT_EQ(AgentOps().Execute(other), ERR_S1010);
    // One marker and no parameter Dataset: the run fails, and the next line shows that the same
    // cursor takes a new statement afterwards.
    EXPECT_EQ(Run("INSERT INTO t VALUES (?)", nullptr, other), 48);
    ASSERT_EQ(Run("UPDATE t SET a = 1", nullptr, other), 0);
    Dataset ds{};
    // The UPDATE succeeded but left no result set, so a fetch is out of sequence rather than an
    // empty block.
    EXPECT_EQ(AgentOps().Fetch(other, 10, &ds), ERR_S1010);
    EXPECT_EQ(AgentOps().FreeCursor(other), 0);
}

// ---------------------------------------------------------------------------
// Fetch
// ---------------------------------------------------------------------------

TEST_F(StmtTest, FetchesBlocksIntoTheSameBuffersAndCommitsAtTheEnd)
{
    ASSERT_EQ(Run("CREATE TABLE big (k INTEGER, v VARCHAR(10))"), 0);
    const uint32_t kRows = 5000;
    Dataset* ps = Params({{VT_INTEGER, 4}, {VT_CSTR, 10}}, kRows);
    for (uint32_t r = 0; r < kRows; ++r) {
        Put<int32_t>(ps, 0, r, static_cast<int32_t>(r));
        PutText(ps, 1, r, "v" + std::to_string(r));
    }
    ASSERT_EQ(Run("INSERT INTO big VALUES (?, ?)", ps), 0);
    ASSERT_EQ(Run("SELECT k, v FROM big ORDER BY k"), 0);
    // Under autocommit a SELECT keeps its transaction open while rows remain to be read. The
    // matching check after the loop expects it to be closed.
    EXPECT_TRUE(o.conn->txnFlags & kOaTxnOpen);
    Dataset ds{};
    // Address of the first column's cell array after the first block. Later blocks have to reuse
    // it, so callers must consume a block before fetching the next one into the same Dataset.
    const unsigned char* firstData = nullptr;
    uint32_t seen = 0;
    for (;;) {
        ASSERT_EQ(AgentOps().Fetch(cur, 1000, &ds), 0);
        // The end of the rows is not an error code: the fetch still returns 0 and gives an empty
        // block. The 5000 rows come in blocks of up to 1000, and seen carries the expected key
        // across them.
        if (ds.row_count == 0)
            break;
        if (firstData == nullptr)
            firstData = ds.columns[0].data;
        EXPECT_EQ(ds.columns[0].data, firstData);  // no new arrays per block
        for (uint32_t r = 0; r < ds.row_count; ++r, ++seen) {
            ASSERT_EQ(Cell(ds.columns[0], r), std::to_string(seen));
            ASSERT_EQ(Cell(ds.columns[1], r), "v" + std::to_string(seen));
        }
    }
    EXPECT_EQ(seen, kRows);
    EXPECT_FALSE(o.conn->txnFlags & kOaTxnOpen);  // autocommit: the end of the rows committed
    DS_Free(&ds);
    // Fetch after the end: empty, again and again.
    ASSERT_EQ(AgentOps().Fetch(cur, 10, &ds), 0);
    EXPECT_EQ(ds.row_count, 0u);
    DS_Free(&ds);
}

TEST_F(StmtTest, RowLimitCutsTheResult)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    Dataset* ps = Params({{VT_INTEGER, 4}}, 20);
    for (uint32_t r = 0; r < 20; ++r)
        Put<int32_t>(ps, 0, r, static_cast<int32_t>(r));
    ASSERT_EQ(Run("INSERT INTO t VALUES (?)", ps), 0);
    // The limit must be in place before the statement runs. With 20 rows stored and a limit of 10,
    // blocks of 8 give 8, then 2, then none.
    uint32_t limit = 10;
    ASSERT_EQ(OA_SetProperty(cur, OA_StmtOption(SQL_MAX_ROWS), &limit), 0);
    ASSERT_EQ(Run("SELECT a FROM t"), 0);
    Dataset ds{};
    ASSERT_EQ(AgentOps().Fetch(cur, 8, &ds), 0);
    EXPECT_EQ(ds.row_count, 8u);
    ASSERT_EQ(AgentOps().Fetch(cur, 8, &ds), 0);
    EXPECT_EQ(ds.row_count, 2u);
    ASSERT_EQ(AgentOps().Fetch(cur, 8, &ds), 0);
    EXPECT_EQ(ds.row_count, 0u);
    DS_Free(&ds);
}

TEST_F(StmtTest, ZeroRowsLeaveTheResultAsItWas)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (7)"), 0);
    ASSERT_EQ(Run("SELECT a FROM t"), 0);
    Dataset ds{};
    // Asking for zero rows gives an empty block too, but it must not count as the end of the
    // result: the row with 7 is still there for All().
    ASSERT_EQ(AgentOps().Fetch(cur, 0, &ds), 0);
    EXPECT_EQ(ds.row_count, 0u);
    EXPECT_EQ(All(), (std::vector<Row>{{"7"}}));
    DS_Free(&ds);
}

TEST_F(StmtTest, QueryWithParameterRowsGivesOneResultPerRow)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (1)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (2)"), 0);
    Dataset* ps = Params({{VT_INTEGER, 4}}, 3);
    for (uint32_t r = 0; r < 3; ++r)
        Put<int32_t>(ps, 0, r, static_cast<int32_t>(r));
    // The parameter rows are 0, 1 and 2 and the table holds 1 and 2. The first result is therefore
    // {1, 2}, the second {2} and the third empty. An empty result still counts as one, so
    // ERR_IM901 comes after the third and not instead of it.
    ASSERT_EQ(Run("SELECT a FROM t WHERE a > ? ORDER BY a", ps), 0);
    EXPECT_EQ(All().size(), 2u);
    ASSERT_EQ(AgentOps().MoreResults(cur), 0);
    EXPECT_EQ(All(), (std::vector<Row>{{"2"}}));
    ASSERT_EQ(AgentOps().MoreResults(cur), 0);
    EXPECT_TRUE(All().empty());
    EXPECT_EQ(AgentOps().MoreResults(cur), ERR_IM901);
}

TEST_F(StmtTest, CloseKeepsThePreparedStatement)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (5)"), 0);
    ASSERT_EQ(AgentOps().Prepare(cur, "SELECT a FROM t"), 0);
    // Closing ends the result but keeps the statement, so each round executes without another
    // prepare.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(AgentOps().Execute(cur), 0);
        EXPECT_EQ(All(), (std::vector<Row>{{"5"}}));
        ASSERT_EQ(AgentOps().CloseCursor(cur), 0);
    }
    // After a commit the statement still runs (the re-prepare mark is taken).
    ASSERT_EQ(OA_Commit(o.handle), 0);
    ASSERT_EQ(AgentOps().Execute(cur), 0);
    EXPECT_EQ(All(), (std::vector<Row>{{"5"}}));
}

// ---------------------------------------------------------------------------
// Failures stop at the first step
// ---------------------------------------------------------------------------

TEST_F(StmtTest, SyntaxErrorLeavesTheCursorUnprepared)
{
    EXPECT_EQ(AgentOps().Prepare(cur, "SELEKT 1"), ERR_37000);
    // The failed prepare must leave the prepared flag clear; otherwise the execute below would run
    // on a statement that does not exist instead of answering ERR_S1010.
    EXPECT_FALSE(C()->flags & kOaCurPrepared);
    EXPECT_FALSE(Errors(cur).empty());
    EXPECT_EQ(AgentOps().Execute(cur), ERR_S1010);
    // An escape that is never closed gives the same code as a syntax error in the statement
    // itself.
    EXPECT_EQ(AgentOps().Prepare(cur, "SELECT 1 {fn nosuch"), ERR_37000);
}

TEST_F(StmtTest, AFailedMakeCurrentStopsPrepareAndExecute)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    // Prepared while the connection name is still good, so the failure of the execute below comes
    // from making the connection current and from nothing earlier.
    ASSERT_EQ(AgentOps().Prepare(cur, "INSERT INTO t VALUES (1)"), 0);
    char* saved = o.conn->db->name;
    char bogus[] = "no-such-connection";
    // The name now points at a local array. The saved pointer has to be put back before the
    // connection is used again, since the array lives no longer than this test.
    o.conn->db->name = bogus;
    EXPECT_EQ(AgentOps().Execute(cur), ERR_S1000);
    EXPECT_EQ(AgentOps().Prepare(cur, "SELECT a FROM t"), ERR_S1000);
    std::vector<std::string> msgs = Errors(cur);
    // Two calls have failed by now, yet one message is left: the list holds the errors of the
    // latest call and does not pile them up.
    ASSERT_EQ(msgs.size(), 1u);  // only the failed make-current: nothing ran after it
    EXPECT_NE(msgs[0].find("no-such-connection"), std::string::npos) << msgs[0];
    o.conn->db->name = saved;
    // The count of 0 proves that the prepared INSERT did not run.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), (std::vector<Row>{{"0"}}));
}

TEST_F(StmtTest, ReadOnlyConnectionRefusesChanges)
{
    // The flag is set directly on the connection object. With it a CREATE TABLE is refused at
    // prepare, before anything executes, while a query still prepares.
    o.conn->readOnly = 1;
    EXPECT_EQ(AgentOps().Prepare(cur, "CREATE TABLE t (a INTEGER)"), 95);
    EXPECT_EQ(AgentOps().Prepare(cur, "SELECT 1 FROM PUB.\"_File\""), 0);
    o.conn->readOnly = 0;
}

TEST_F(StmtTest, FailedStatementUnderAutocommitEndsItsTransaction)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER PRIMARY KEY)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (1)"), 0);
    // The duplicate key makes the statement fail after its transaction has begun. Autocommit has
    // to end that transaction on failure as well as on success.
    EXPECT_EQ(Run("INSERT INTO t VALUES (1)"), ERR_S1000);
    EXPECT_FALSE(o.conn->txnFlags & kOaTxnOpen);
    // A second connection can write at once.
    Opened other = Connect(env, o.conn->database);
    ASSERT_EQ(other.rc, 0);
    // A transaction left open by the failed insert could keep this connection from writing, so the
    // insert checks the same rule from outside.
    EXPECT_EQ(Exec(other.conn, "INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(OA_Disconnect(other.handle), 0);
}

// ---------------------------------------------------------------------------
// Names, native SQL, NOSCAN, cursor options
// ---------------------------------------------------------------------------

TEST_F(StmtTest, CursorNamesAreDistinctAndCopiedOutWhole)
{
    uint32_t other = 0;
    ASSERT_EQ(AgentOps().AllocCursor(o.handle, &other), 0);
    char a[32], b[32];
    uint16_t la = 0, lb = 0;
    ASSERT_EQ(AgentOps().GetCursorName(cur, a, sizeof a, &la), 0);
    ASSERT_EQ(AgentOps().GetCursorName(other, b, sizeof b, &lb), 0);
    EXPECT_STRNE(a, b);
    for (const char* n : {a, b}) {
        EXPECT_EQ(std::string(n).substr(0, 2), "CN");
        // Behind the two letters a generated name may hold uppercase hexadecimal digits and
        // nothing else.
        EXPECT_EQ(std::string(n).find_first_not_of("0123456789ABCDEF", 2), std::string::npos) << n;
    }
    ASSERT_EQ(AgentOps().SetCursorName(other, "a_rather_long_cursor_name"), 0);
    char small[8];
    // A buffer of 8 takes seven characters and the terminator. The length reported is that of the
    // whole name, 25, so a caller can tell how large a buffer it needs.
    EXPECT_EQ(AgentOps().GetCursorName(other, small, sizeof small, &lb), ERR_01004);
    EXPECT_STREQ(small, "a_rathe");
    EXPECT_EQ(lb, 25);
    EXPECT_EQ(AgentOps().FreeCursor(other), 0);
}

TEST_F(StmtTest, NativeSqlTranslatesCutsAndFails)
{
    auto native = AgentOps().NativeSql;
    char buf[64];
    uint16_t len = 0;
    ASSERT_EQ(native(o.handle, "SELECT {fn ucase(a)} FROM t", buf, sizeof buf, &len), 0);
    // Two blanks are right: one stood before the escape and one after "{fn", and the translation
    // takes out just the braces and the keyword.
    EXPECT_STREQ(buf, "SELECT  ucase(a) FROM t");
    EXPECT_EQ(len, strlen(buf));
    char small[10];
    // The translated text has 19 characters and the buffer takes 9 of them plus the terminator.
    // The length is that of the translation, not of the text handed in or of the part copied.
    EXPECT_EQ(native(o.handle, "SELECT {d '2024-01-31'}", small, sizeof small, &len), ERR_01004);
    EXPECT_EQ(len, strlen("SELECT '2024/01/31'"));
    EXPECT_STREQ(small, "SELECT '2");
    // A text longer than 65535 bytes: the length is clamped, never wrapped.
    std::string huge = "SELECT '" + std::string(70000, 'x') + "'";
    // The translated text is 70009 bytes long. Kept in 16 bits without a clamp it would be
    // reported as 4473, a length that looks plausible and is wrong.
    EXPECT_EQ(native(o.handle, huge.c_str(), buf, sizeof buf, &len), ERR_01004);
    EXPECT_EQ(len, 0xFFFF);
    // A malformed escape is an error, not a success with information.
    EXPECT_EQ(native(o.handle, "SELECT {fn ucase(a) FROM t", buf, sizeof buf, &len), ERR_37000);
    EXPECT_EQ(len, 0);
    // Native SQL works on the connection, so its errors are read from the connection's handle and
    // not from a cursor.
    EXPECT_FALSE(Errors(o.handle).empty());
}

TEST_F(StmtTest, NoScanTakesTheTextAsItStands)
{
    uint32_t on = 1;
    ASSERT_EQ(OA_SetProperty(cur, OA_StmtOption(SQL_NOSCAN), &on), 0);
    ASSERT_EQ(Run("CREATE TABLE t (a VARCHAR(10))"), 0);
    Dataset* ps = Params({{VT_CSTR, 10}});
    PutText(ps, 0, 0, "x?");
    // The second question mark stands in a comment and must not count as a marker: the statement
    // runs with a Dataset of one column.
    ASSERT_EQ(Run("INSERT INTO t VALUES (?) -- a comment with a ? in it", ps), 0);
    EXPECT_EQ(Query("SELECT a FROM t WHERE a = 'x?'"), (std::vector<Row>{{"x?"}}));
    // With NOSCAN on the escape is not translated, so the same text that NativeSql accepts fails
    // to prepare here.
    EXPECT_EQ(AgentOps().Prepare(cur, "SELECT {fn ucase(a)} FROM t"), ERR_37000);
}

TEST_F(StmtTest, ScrollableCursorTypesAreKept)
{
    // The agent keeps the type; the cursor library decides at prepare what
    // it serves.
    for (uint32_t type : {1u, 3u}) {
        uint32_t v = type;
        EXPECT_EQ(OA_SetProperty(cur, OA_StmtOption(SQL_CURSOR_TYPE), &v), 0) << type;
        // Starts at a value that no cursor type has, so a read that leaves it untouched cannot
        // pass.
        uint32_t granted = 99;
        uint16_t len = 0;
        ASSERT_EQ(OA_GetProperty(cur, OA_StmtOption(SQL_CURSOR_TYPE), &granted, 4, &len), 0);
        EXPECT_EQ(granted, type) << type;
    }
    // Type 0 is forward-only, the ODBC default; 1 and 3 above are the keyset-driven and the static
    // cursor.
    uint32_t fwd = 0;
    EXPECT_EQ(OA_SetProperty(cur, OA_StmtOption(SQL_CURSOR_TYPE), &fwd), 0);
}

// ---------------------------------------------------------------------------
// Cancel
// ---------------------------------------------------------------------------

TEST_F(StmtTest, CancelInterruptsARunningStatementAndTheConnectionGoesOn)
{
    ASSERT_EQ(Run("CREATE TABLE n (a INTEGER)"), 0);
    // 2000 rows joined with themselves three times make 8000000000 combinations, enough work for
    // the count to be still running when the cancel arrives.
    Dataset* ps = Params({{VT_INTEGER, 4}}, 2000);
    for (uint32_t r = 0; r < 2000; ++r)
        Put<int32_t>(ps, 0, r, static_cast<int32_t>(r));
    ASSERT_EQ(Run("INSERT INTO n VALUES (?)", ps), 0);
    // A cancel on an idle cursor must not be remembered either: the query on the next line has to
    // finish normally.
    EXPECT_EQ(AgentOps().Cancel(cur), 0);  // nothing runs: nothing happens
    EXPECT_EQ(Query("SELECT COUNT(*) FROM n"), (std::vector<Row>{{"2000"}}));
    int rc = -1;
    // The runner writes rc by reference, so rc may be read only after the join, which also orders
    // the two threads' accesses.
    std::thread runner([&] { rc = Run("SELECT COUNT(*) FROM n x, n y, n z"); });
    // The loop below waits until the cursor is marked as running. A cancel sent earlier would find
    // nothing to interrupt, and the statement would run on to its end.
    OA_Cursor* c = C();
    while (c->running.load() == 0)
        std::this_thread::yield();
    // Let it get into the database, then cancel from this thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(AgentOps().Cancel(cur), 0);
    runner.join();
    EXPECT_EQ(rc, kOaRowCancelled);
    std::vector<std::string> msgs = Errors(cur);
    ASSERT_FALSE(msgs.empty());
    EXPECT_NE(msgs[0].find("HY008"), std::string::npos) << msgs[0];
    // A cancelled statement ends its autocommit transaction like any other failed one, and the
    // count that follows shows that the connection still works.
    EXPECT_FALSE(o.conn->txnFlags & kOaTxnOpen);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM n"), (std::vector<Row>{{"2000"}}));
    EXPECT_EQ(AgentOps().Cancel(99999), ERR_S1009);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Extended column attributes and the parameter probe
// ---------------------------------------------------------------------------

TEST_F(StmtTest, ExtendedColumnAttributesComeCompacted)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), 0);
    ASSERT_EQ(AgentOps().Prepare(cur, "SELECT a, b FROM t"), 0);
    uint16_t n = 0, entries = 0;
    ColDesc* cols = nullptr;
    OptionValue* attrs = nullptr;
    // The attribute array has no count-only form: a null pointer for it is refused, unlike the
    // null description pointer of DescribeColumns.
    EXPECT_EQ(AgentOps().DescribeColumnsEx(cur, &n, &entries, &cols, nullptr), ERR_S1009);
    ASSERT_EQ(AgentOps().DescribeColumnsEx(cur, &n, &entries, &cols, &attrs), 0);
    EXPECT_EQ(n, 2);
    ASSERT_GT(entries, 0);
    // Entries form one flat list over all columns, so a lookup needs both the attribute id and the
    // column. Columns count from 1 here: a is 1 and b is 2. An attribute that is not in the list
    // gives a null pointer.
    auto find = [&](int16_t id, uint16_t col) -> const OptionValue* {
        for (uint16_t i = 0; i < entries; ++i)
            if (attrs[i].id == id && attrs[i].column == col)
                return &attrs[i];
        return nullptr;
    };
    ASSERT_NE(find(14, 1), nullptr);
    EXPECT_STREQ(find(14, 1)->value.text, "INTEGER");
    EXPECT_STREQ(find(14, 2)->value.text, "VARCHAR");
    ASSERT_NE(find(13, 2), nullptr);
    EXPECT_EQ(find(13, 2)->value.u32, 3u);
    EXPECT_EQ(find(13, 1)->value.u32, 2u);
    EXPECT_STREQ(find(27, 2)->value.text, "'");
    // Entries of kind 0 own a text of their own, while others keep a number in the same union. The
    // texts have to be freed before the array, because the array holds the pointers to them.
    for (uint16_t i = 0; i < entries; ++i) {
        EXPECT_NE(attrs[i].id, 1053);
        EXPECT_NE(attrs[i].id, 1055);
        if (attrs[i].kind == 0)
            free(attrs[i].value.text);
    }
    free(attrs);
    ColDesc_Free(cols, n);
}

// Slot 66 reads the parameter rows where the caller keeps them: changed in
// place they run again (a null Dataset keeps them), and neither parameters
// set over them (slot 12) nor the cursor's release free them. Slots 12 and 43
// free what they are handed, also for a cursor they do not know or a text
// that does not prepare.
TEST_F(StmtTest, LentParametersStayTheCallers)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    ASSERT_EQ(AgentOps().Prepare(cur, "INSERT INTO t VALUES (?)"), 0);
    // The smart pointer keeps ownership for the whole test. If the agent freed these rows too,
    // they would be deleted twice.
    DatasetPtr lent(Params({{VT_INTEGER, 4}}));
    Put<int32_t>(lent.get(), 0, 0, 1);
    int64_t rows = -2;
    ASSERT_EQ(AgentOps().ExecParams(cur, lent.get(), 0, nullptr, &rows), 0);
    EXPECT_EQ(rows, 1);  // the row count slot 0 answers
    Put<int32_t>(lent.get(), 0, 0, 2);
    // No Dataset is passed, so the rows lent before run again, now with the 2 written into the
    // cell after the first run.
    ASSERT_EQ(AgentOps().ExecParams(cur, nullptr, 0, nullptr, nullptr), 0);
    // A plain pointer, because SetParams takes the rows over and this test must not delete them.
    Dataset* given = Params({{VT_INTEGER, 4}});
    Put<int32_t>(given, 0, 0, 4);
    ASSERT_EQ(AgentOps().SetParams(cur, given), 0);
    ASSERT_EQ(AgentOps().Execute(cur), 0);
    Put<int32_t>(lent.get(), 0, 0, 8);
    ASSERT_EQ(AgentOps().ExecParams(cur, lent.get(), 0, nullptr, nullptr), 0);
    // The four runs insert 1, 2, 4 and 8. As the values are powers of two, a sum of 15 with four
    // inserts means that each run used its own value, and a stale or skipped one would change the
    // sum.
    EXPECT_EQ(Query("SELECT SUM(a) FROM t"), (std::vector<Row>{{"15"}}));

    uint32_t other = 0;
    ASSERT_EQ(AgentOps().AllocCursor(o.handle, &other), 0);
    ASSERT_EQ(AgentOps().Prepare(other, "INSERT INTO t VALUES (?)"), 0);
    ASSERT_EQ(AgentOps().ExecParams(other, lent.get(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(AgentOps().FreeCursor(other), 0);
    EXPECT_EQ(lent->columns[0].ind[0], DS_IND_VALUE);  // still the caller's, untouched
    // The cursor was freed just above, so its handle is an unknown one by now.
    EXPECT_EQ(AgentOps().SetParams(other, Params({{VT_INTEGER, 4}})), ERR_S1009);
    EXPECT_NE(AgentOps().ExecDirect(cur, "NOT A STATEMENT ?", Params({{VT_INTEGER, 4}}), 0, nullptr), 0);
}

TEST_F(StmtTest, ProbeTypesParametersLikeTheirColumns)
{
    uint32_t on = 1;
    // Setting this option is what triggers the probe, and it needs a prepared statement: the first
    // call, on a cursor without one, is a sequence error.
    auto set = [&] { return OA_SetProperty(cur, OA_StmtOption(SQL_ATTR_ENABLE_AUTO_IPD), &on); };
    EXPECT_EQ(set(), ERR_S1010);  // nothing prepared
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), c DATE)"), 0);
    ASSERT_EQ(AgentOps().Prepare(cur, "SELECT * FROM t WHERE b = ? AND ? < a AND c IS NOT NULL"), 0);
    ASSERT_EQ(C()->parCount, 2);
    // The types are wiped first, so the values checked below can come from the probe alone.
    for (uint16_t i = 0; i < 2; ++i)
        C()->pars[i].sql_type = 0;
    ASSERT_EQ(set(), 0);
    // The first marker is compared with b and takes type 12 and length 10 from it. The second
    // stands to the left of its operator and takes type 4 from a, so the probe has to look at both
    // sides of a comparison.
    EXPECT_EQ(C()->pars[0].sql_type, 12);
    EXPECT_EQ(C()->pars[0].column_size, 10u);
    EXPECT_EQ(C()->pars[1].sql_type, 4);
    EXPECT_EQ(C()->probed, 1u);
    // Once executed, the probe changes nothing.
    ASSERT_EQ(AgentOps().Prepare(cur, "INSERT INTO t VALUES (?, 'x', ?)"), 0);
    Dataset* ps = Params({{VT_INTEGER, 4}, {VT_DATE, 0}});
    Put<int32_t>(ps, 0, 0, 1);
    Put(ps, 1, 0, DS_Date{2024, 1, 2});
    ASSERT_EQ(AgentOps().SetParams(cur, ps), 0);
    ASSERT_EQ(AgentOps().Execute(cur), 0);
    // Wiped again after the execute. The call still succeeds, but the type stays 0, which shows
    // that the probe left the parameters alone.
    C()->pars[1].sql_type = 0;
    EXPECT_EQ(set(), 0);
    EXPECT_EQ(C()->pars[1].sql_type, 0);
}

}  // namespace

namespace {

TEST_F(StmtTest, VeryWideRowsComeInSmallerBlocksAndAllArrive)
{
    ASSERT_EQ(Run("CREATE TABLE w (a VARCHAR, b VARCHAR, c VARCHAR)"), 0);
    Dataset* ps = Params({{VT_CSTR, 8}, {VT_CSTR, 8}, {VT_CSTR, 8}}, 500);
    for (uint32_t r = 0; r < 500; ++r)
        for (uint16_t c = 0; c < 3; ++c)
            PutText(ps, c, r, std::to_string(r));
    ASSERT_EQ(Run("INSERT INTO w VALUES (?, ?, ?)", ps), 0);
    ASSERT_EQ(Run("SELECT a, b, c FROM w"), 0);
    Dataset ds{};
    uint32_t total = 0, blocks = 0;
    for (;;) {
        ASSERT_EQ(AgentOps().Fetch(cur, 65535, &ds), 0);
        if (ds.row_count == 0)
            break;
        // The fetch asks for 65535 rows, but the cell arrays of the three equally wide columns
        // together must stay within 16 MiB. With 500 rows that limit is passed once a cell is
        // wider than 11184 bytes. The product is computed in 64 bits so that it cannot wrap.
        EXPECT_LE(static_cast<uint64_t>(ds.rows_alloc) * ds.columns[0].width * 3, 16ull << 20);
        total += ds.row_count;
        ++blocks;
    }
    EXPECT_EQ(total, 500u);
    // More than one block shows that the rows asked for were cut down; the total above shows that
    // none were lost by it.
    EXPECT_GT(blocks, 1u);
    DS_Free(&ds);
}

}  // namespace

namespace {

TEST_F(StmtTest, TwoOpenResultsAndAChangeBetweenTheirBlocks)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    Dataset* ps = Params({{VT_INTEGER, 4}}, 50);
    for (uint32_t r = 0; r < 50; ++r)
        Put<int32_t>(ps, 0, r, static_cast<int32_t>(r));
    ASSERT_EQ(Run("INSERT INTO t VALUES (?)", ps), 0);
    // Each open result needs a cursor of its own, and the insert between the blocks gets a third
    // one, since running it on either of the others would close that result.
    uint32_t second = 0, third = 0;
    ASSERT_EQ(AgentOps().AllocCursor(o.handle, &second), 0);
    ASSERT_EQ(AgentOps().AllocCursor(o.handle, &third), 0);
    ASSERT_EQ(Run("SELECT a FROM t ORDER BY a"), 0);
    ASSERT_EQ(Run("SELECT a FROM t ORDER BY a DESC", nullptr, second), 0);
    Dataset a{}, b{};
    uint32_t gotA = 0, gotB = 0;
    // Blocks of 7 need 8 rounds for 50 rows and blocks of 3 need 17, so 20 rounds finish both; the
    // fetches left over give empty blocks and add nothing. In round 2, when the insert comes, both
    // results are still partly read.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(AgentOps().Fetch(cur, 7, &a), 0);
        ASSERT_EQ(AgentOps().Fetch(second, 3, &b), 0);
        gotA += a.row_count;
        gotB += b.row_count;
        // An autocommitted change between blocks leaves both results going.
        if (round == 2) {
            ASSERT_EQ(Run("INSERT INTO t VALUES (1000)", nullptr, third), 0);
        }
    }
    // The inserted row appears in neither result, while the count below finds 51 rows.
    EXPECT_EQ(gotA, 50u);
    EXPECT_EQ(gotB, 50u);
    DS_Free(&a);
    DS_Free(&b);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), (std::vector<Row>{{"51"}}));
    EXPECT_EQ(AgentOps().FreeCursor(second), 0);
    EXPECT_EQ(AgentOps().FreeCursor(third), 0);
}

}  // namespace

namespace {

TEST_F(StmtTest, MalformedParameterCellsAreRefusedOrReadWithinTheirCells)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), 0);
    // An INTEGER column whose cells are too narrow for an integer.
    Dataset* narrow = Params({{VT_INTEGER, 4}, {VT_CSTR, 3}});
    // Narrowed after the Dataset was built, so the column claims four-byte integers in two-byte
    // cells. Reading one would run into the next cell or past the array, hence the refusal.
    narrow->columns[0].width = 2;
    narrow->columns[0].ind[0] = 0;
    PutText(narrow, 1, 0, "ab");
    EXPECT_EQ(Run("INSERT INTO t VALUES (?, ?)", narrow), ERR_S1000);
    EXPECT_FALSE(Errors(cur).empty());
    // A length prefix larger than its cell is read up to the cell's end.
    Dataset* prefix = Params({{VT_INTEGER, 4}, {VT_VARCHAR16, 3}});
    Put<int32_t>(prefix, 0, 0, 1);
    // The prefix claims 65535 bytes while the cell has room for three characters. The value is cut
    // to "xyz" instead of reading on behind the cell.
    unsigned char cell[6] = {0xFF, 0xFF, 'x', 'y', 'z', 0};
    memcpy(DS_Cell(&prefix->columns[1], 0), cell, prefix->columns[1].width);
    prefix->columns[1].ind[0] = 0;
    ASSERT_EQ(Run("INSERT INTO t VALUES (?, ?)", prefix), 0);
    EXPECT_EQ(Query("SELECT b FROM t"), (std::vector<Row>{{"xyz"}}));
}

}  // namespace

namespace {

TEST_F(StmtTest, AResultLeftBeforeItsEndEndsItsTransaction)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (1)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (2)"), 0);
    // Three ways to leave a result with one of its two rows unread: closing the cursor, preparing
    // another statement and asking for more results. Each has to end the autocommit transaction
    // that the fetch left open.
    for (int how = 0; how < 3; ++how) {
        ASSERT_EQ(Run("SELECT a FROM t"), 0);
        Dataset ds{};
        ASSERT_EQ(AgentOps().Fetch(cur, 1, &ds), 0);
        DS_Free(&ds);
        EXPECT_TRUE(o.conn->txnFlags & kOaTxnOpen);
        if (how == 0)
            EXPECT_EQ(AgentOps().CloseCursor(cur), 0);
        else if (how == 1)
            EXPECT_EQ(AgentOps().Prepare(cur, "SELECT a FROM t"), 0);
        else
            EXPECT_EQ(AgentOps().MoreResults(cur), ERR_IM901);
        EXPECT_FALSE(o.conn->txnFlags & kOaTxnOpen) << how;
    }
}

}  // namespace

namespace {

TEST_F(StmtTest, ParameterRowsMarkedToBeSkippedAreLeftOut)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER, b VARCHAR(5))"), 0);
    Dataset* ps = Params({{VT_INTEGER, 4}, {VT_CSTR, 5}}, 5);
    for (uint32_t r = 0; r < 5; ++r) {
        Put<int32_t>(ps, 0, r, static_cast<int32_t>(r));
        PutText(ps, 1, r, "r" + std::to_string(r));
    }
    // Rows 0, 2 and 3 are marked in both columns, which leaves rows 1 and 4. Skipping the first
    // row and two neighbours checks that later rows keep their own values and do not move up.
    for (uint32_t r : {0u, 2u, 3u}) {
        ps->columns[0].ind[r] = DS_IND_SKIP;
        ps->columns[1].ind[r] = DS_IND_SKIP;
    }
    ASSERT_EQ(Run("INSERT INTO t VALUES (?, ?)", ps), 0);
    // Skipped rows do not count: 2 rows, not the 5 of the Dataset.
    EXPECT_EQ(C()->rowCount, 2u);
    EXPECT_EQ(Query("SELECT a, b FROM t ORDER BY a"), (std::vector<Row>{{"1", "r1"}, {"4", "r4"}}));
}

}  // namespace

// Text fetched on a wide connection becomes UTF-16 in its cell: cut at a
// character boundary below the terminator, an element without a NUL read to
// its end, ill-formed bytes as U+FFFD; an ASCII start is widened before the
// transcoder takes the rest, with the transcoder's own result.
TEST(WideCells, FetchedTextBecomesTheTranscodersUtf16)
{
    // Bytes per source element. "abcdefgh" fills one exactly and so has no NUL, as does the text
    // of four letters and a four-byte character.
    constexpr uint32_t kElem = 8;
    const char* texts[] = {"",
                           "abc",
                           "abcdefgh",
                           "h\xC3\xA9llo",
                           "abcd\xC3\xA9",
                           "abcde\xC3\xA9",
                           "\xF0\x9F\x98\x80",
                           "abcd\xF0\x9F\x98\x80",
                           "\xFF"
                           "ab",
                           "ab\xE4\xB8\xAD"
                           "cd"};
    const uint32_t n = static_cast<uint32_t>(std::size(texts));
    ColDesc d{};
    d.value_type = VT_WSTR;
    d.value_length = 5;
    Dataset ds{};
    ASSERT_EQ(DS_DefineFromDescs(&d, 1, n, &ds), 0);
    // Zero-filled, so a text shorter than its element is terminated without further work. The copy
    // below stops at kElem and leaves the full ones without a terminator.
    std::vector<unsigned char> src(static_cast<size_t>(n) * kElem, 0);
    std::vector<uint16_t> ind(n, 0);
    for (uint32_t r = 0; r < n; ++r)
        memcpy(&src[static_cast<size_t>(r) * kElem], texts[r], std::min<size_t>(strlen(texts[r]), kElem));
    DS_Column* col = &ds.columns[0];
    ASSERT_EQ(db_ConvColumn(col, src.data(), kElem, TPE_TYPE_VARCHAR, n, ind.data()), 0);
    // Cell size in UTF-16 units, terminator included; the text itself may take max - 1 of them.
    const size_t max = col->width / 2;
    ASSERT_GE(max, 2u);
    for (uint32_t r = 0; r < n; ++r) {
        SCOPED_TRACE(r);
        const char* text = reinterpret_cast<const char*>(&src[static_cast<size_t>(r) * kElem]);
        std::u16string want(max, u'\0');
        // The expected text comes from the transcoder itself, so the test compares the column
        // conversion with it and not with fixed strings. strnlen keeps the read inside an element
        // that has no NUL, and the result is shortened to the count the transcoder returns.
        want.resize(utf8_to_utf16(text, strnlen(text, kElem), want.data(), max - 1, nullptr));
        const auto* cell = reinterpret_cast<const char16_t*>(DS_Cell(col, r));
        EXPECT_EQ(std::u16string(cell, std::char_traits<char16_t>::length(cell)), want);
    }
    DS_Free(&ds);
}

}  // namespace agent_stmt_test
