// Values supplied at execution inside the agent (slots 38, 39) and the
// long-data piece slot (40), on real database files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stmt_fixture.h"

namespace agent_dae_test {

namespace {

using namespace stmttest;

struct DaeTest : StmtTest {
    // Slot 38: the code, with the column and row named.
    int Next(uint32_t* col = nullptr, uint32_t* row = nullptr)
    {
        uint32_t c = 99, r = 99, status = 0;
        void* result = reinterpret_cast<void*>(1);
        int rc = AgentOps().ParamData(cur, &c, &r, &result, &status);
        EXPECT_EQ(result, nullptr);
        if (col != nullptr)
            *col = c;
        if (row != nullptr)
            *row = r;
        return rc;
    }
    int Piece(ValueType type, const void* data, uint32_t bytes, uint16_t ind = DS_IND_VALUE)
    {
        return AgentOps().PutData(cur, type, ind, data, bytes);
    }
    int Text(const char* text) { return Piece(VT_CHAR, text, static_cast<uint32_t>(strlen(text))); }
};

void Mark(Dataset* ds, uint16_t col, uint32_t row) { ds->columns[col].ind[row] = DS_IND_DAE; }

// Two marked values: each slot-38 call names the next one, pieces append,
// the call after the last runs the statement.
TEST_F(DaeTest, TwoValuesInPiecesThenTheRun)
{
    ASSERT_EQ(Run("CREATE TABLE p (k INTEGER, v VARCHAR(20), w VARCHAR(20))"), 0);
    Dataset* ps = Params({{VT_INTEGER, 4}, {VT_CHAR, 4}, {VT_CHAR, 4}});
    Mark(ps, 0, 0);
    Put<char[4]>(ps, 1, 0, {'x', 'y', 0, 0});
    Mark(ps, 2, 0);
    ASSERT_EQ(Run("INSERT INTO p VALUES (?, ?, ?)", ps), kOaRowNeedData);
    // Nothing ran yet, and no value is asked for before slot 38.
    EXPECT_EQ(Text("early"), ERR_S1010);
    uint32_t col = 0, row = 0;
    ASSERT_EQ(Next(&col, &row), kOaRowNeedData);
    EXPECT_EQ(col, 0u);
    EXPECT_EQ(row, 0u);
    int32_t k = 41;
    ASSERT_EQ(Piece(VT_INTEGER, &k, 4), 0);
    // A fixed-size value comes in one piece; the failure changes nothing.
    EXPECT_EQ(Piece(VT_INTEGER, &k, 4), ERR_S1010);
    EXPECT_EQ(Piece(VT_INTEGER, &k, 4, DS_IND_NULL), ERR_S1010);
    ASSERT_EQ(Next(&col, &row), kOaRowNeedData);
    EXPECT_EQ(col, 2u);
    EXPECT_EQ(row, 0u);
    ASSERT_EQ(Text("abc"), 0);
    // A piece of another type is refused and the value stays as it was.
    EXPECT_EQ(Piece(VT_WCHAR, u"zz", 4), ERR_S1000);
    ASSERT_EQ(Piece(VT_CHAR, nullptr, 0), 0);
    ASSERT_EQ(Text("def"), 0);
    ASSERT_EQ(Next(), 0);
    EXPECT_EQ(Query("SELECT * FROM p"), (std::vector<Row>{{"41", "xy", "abcdef"}}));
    // The exchange is over.
    EXPECT_EQ(Next(), ERR_S1010);
    EXPECT_EQ(Text("late"), ERR_S1010);
}

// NULL by piece drops the pieces before it; a piece after a NULL starts the
// value again.
TEST_F(DaeTest, NullPiecesAndAValueAfterThem)
{
    ASSERT_EQ(Run("CREATE TABLE p (a VARCHAR(10), b VARCHAR(10), d DATE)"), 0);
    Dataset* ps = Params({{VT_CHAR, 4}, {VT_CHAR, 4}, {VT_DATE, 0}});
    Mark(ps, 0, 0);
    Mark(ps, 1, 0);
    Mark(ps, 2, 0);
    ASSERT_EQ(Run("INSERT INTO p VALUES (?, ?, ?)", ps), kOaRowNeedData);
    ASSERT_EQ(Next(), kOaRowNeedData);
    ASSERT_EQ(Text("gone"), 0);
    ASSERT_EQ(Piece(VT_CHAR, nullptr, 0, DS_IND_NULL), 0);
    ASSERT_EQ(Next(), kOaRowNeedData);
    ASSERT_EQ(Piece(VT_CHAR, nullptr, 0, DS_IND_NULL), 0);
    ASSERT_EQ(Text("back"), 0);
    ASSERT_EQ(Next(), kOaRowNeedData);
    DS_Date d{2024, 2, 29};
    ASSERT_EQ(Piece(VT_DATE, &d, sizeof d), 0);
    ASSERT_EQ(Next(), 0);
    EXPECT_EQ(Query("SELECT * FROM p"), (std::vector<Row>{{"NULL", "back", "2024-02-29"}}));
}

// Several rows: the values are asked for row by row, column by column; the
// columns are rebuilt to the longest value and the unmarked cells keep
// theirs (narrow, wide and binary text).
TEST_F(DaeTest, RowsAndColumnsOfTextWiderThanTheirCells)
{
    ASSERT_EQ(Run("CREATE TABLE p (k INTEGER, a VARCHAR(300), w VARCHAR(500), b VARBINARY(300))"), 0);
    Dataset* ps = Params({{VT_INTEGER, 4}, {VT_CHAR, 4}, {VT_WCHAR, 8}, {VT_VARBIN32, 8}}, 3);
    for (uint32_t r = 0; r < 3; ++r)
        Put<int32_t>(ps, 0, r, static_cast<int32_t>(r));
    PutText(ps, 1, 1, "one");
    const char16_t w[] = u"\u00e9t\u00e9";
    memcpy(DS_Cell(&ps->columns[2], 0), w, 6);
    ps->columns[2].ind[0] = 0;
    unsigned char b[8] = {2, 0, 0, 0, 0xAB, 0xCD};
    memcpy(DS_Cell(&ps->columns[3], 2), b, sizeof b);
    ps->columns[3].ind[2] = 0;
    Mark(ps, 1, 0);
    Mark(ps, 2, 1);
    Mark(ps, 3, 1);
    Mark(ps, 1, 2);
    Mark(ps, 2, 2);
    ASSERT_EQ(Run("INSERT INTO p VALUES (?, ?, ?, ?)", ps), kOaRowNeedData);
    const std::string longText(250, 'q');
    const std::u16string longWide(200, u'\u00e8');
    const std::string longBin(260, '\x5A');
    struct Ask {
        uint32_t col, row;
    };
    const Ask asks[] = {{1, 0}, {2, 1}, {3, 1}, {1, 2}, {2, 2}};
    for (const Ask& a : asks) {
        uint32_t col = 0, row = 0;
        ASSERT_EQ(Next(&col, &row), kOaRowNeedData);
        EXPECT_EQ(col, a.col);
        EXPECT_EQ(row, a.row);
        if (a.col == 1) {
            ASSERT_EQ(Text(a.row == 0 ? longText.substr(0, 100).c_str() : "x"), 0);
            if (a.row == 0) {
                ASSERT_EQ(Text(longText.substr(100).c_str()), 0);
            }
        } else if (a.col == 2) {
            const std::u16string& v = a.row == 1 ? longWide : u"z";
            ASSERT_EQ(Piece(VT_WCHAR, v.data(), static_cast<uint32_t>(v.size() * 2)), 0);
        } else {
            ASSERT_EQ(Piece(VT_BINARY, longBin.data(), 7), 0);
            ASSERT_EQ(Piece(VT_BINARY, longBin.data() + 7, static_cast<uint32_t>(longBin.size() - 7)), 0);
        }
    }
    ASSERT_EQ(Next(), 0);
    std::vector<Row> rows = Query("SELECT k, a, w, LENGTH(b), b FROM p ORDER BY k");
    ASSERT_EQ(rows.size(), 3u);
    std::string wideUtf8;
    for (int i = 0; i < 200; ++i)
        wideUtf8 += "\xC3\xA8";
    EXPECT_EQ(rows[0], (Row{"0", longText, "\xC3\xA9t\xC3\xA9", "NULL", "NULL"}));
    EXPECT_EQ(rows[1][1], "one");
    EXPECT_EQ(rows[1][2], wideUtf8);
    EXPECT_EQ(rows[1][3], "260");
    EXPECT_EQ(rows[2], (Row{"2", "x", "z", "2", "ABCD"}));
}

// Out of sequence and unknown handles; closing the cursor ends an exchange;
// slot 40 wants its four pointers and has no pieces to give.
TEST_F(DaeTest, SequenceErrorsCloseAndLongPieces)
{
    EXPECT_EQ(Next(), ERR_S1010);
    EXPECT_EQ(Text("x"), ERR_S1010);
    EXPECT_EQ(AgentOps().ParamData(cur + 7777, nullptr, nullptr, nullptr, nullptr), ERR_S1009);
    EXPECT_EQ(AgentOps().PutData(cur + 7777, VT_CHAR, 0, "x", 1), ERR_S1009);
    ASSERT_EQ(Run("CREATE TABLE p (a VARCHAR(10))"), 0);
    Dataset* ps = Params({{VT_CHAR, 4}});
    Mark(ps, 0, 0);
    ASSERT_EQ(Run("INSERT INTO p VALUES (?)", ps), kOaRowNeedData);
    ASSERT_EQ(Next(), kOaRowNeedData);
    ASSERT_EQ(Text("abc"), 0);
    ASSERT_EQ(AgentOps().CloseCursor(cur), 0);
    EXPECT_EQ(Text("x"), ERR_S1010);
    EXPECT_EQ(Next(), ERR_S1010);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM p"), (std::vector<Row>{{"0"}}));

    void* piece = nullptr;
    uint32_t len = 0, type = 0, left = 0;
    auto slot40 = AgentOps().GetDataPiece;
    EXPECT_EQ(slot40(cur, 1, 0, 10, nullptr, &len, &type, &left), ERR_S1009);
    EXPECT_EQ(slot40(cur + 7777, 1, 0, 10, &piece, &len, &type, &left), ERR_S1009);
    EXPECT_EQ(slot40(cur, 1, 0, 10, &piece, &len, &type, &left), ERR_S1C00);
}

// A positioned change's row values: OA_StartDataAtExec starts an exchange
// only for an update or add holding a marker; slot 38 names the markers row
// by row, slot 39 appends, and the call after the last marker merges the
// pieces into the row values before handing the change to the cursor
// library (which has none waiting here, so it answers S1010 and the merged
// values stay to be seen). The exchange is over then.
TEST_F(DaeTest, PositionedRowValuesTakeThePieces)
{
    Dataset* vals = Params({{VT_INTEGER, 4}, {VT_CHAR, 2}}, 2);
    Put<int32_t>(vals, 0, 0, 7);
    Put<char[2]>(vals, 1, 0, {'q', 0});
    EXPECT_EQ(OA_StartDataAtExec(cur, SQL_UPDATE, vals), 0);  // no marker
    Mark(vals, 1, 0);
    Mark(vals, 0, 1);
    Mark(vals, 1, 1);
    EXPECT_EQ(OA_StartDataAtExec(cur, SQL_DELETE, vals), 0);
    EXPECT_EQ(OA_StartDataAtExec(cur + 7777, SQL_UPDATE, vals), ERR_S1009);
    ASSERT_EQ(OA_StartDataAtExec(cur, SQL_ADD, vals), kOaRowNeedData);
    const std::pair<uint32_t, uint32_t> order[] = {{1, 0}, {0, 1}, {1, 1}};
    for (const auto& [c, r] : order) {
        uint32_t col = 99, row = 99;
        ASSERT_EQ(Next(&col, &row), kOaRowNeedData);
        EXPECT_EQ(col, c);
        EXPECT_EQ(row, r);
        if (c == 1) {
            ASSERT_EQ(Text(r == 0 ? "abc" : "longer than its cell,"), 0);
            ASSERT_EQ(Text(r == 0 ? "def" : " in two pieces"), 0);
        } else {
            int32_t k = 42;
            ASSERT_EQ(Piece(VT_INTEGER, &k, 4), 0);
            EXPECT_EQ(Piece(VT_INTEGER, &k, 4), ERR_S1010);
        }
    }
    EXPECT_EQ(Next(), ERR_S1010);
    ASSERT_EQ(vals->row_count, 2u);
    auto text = [&](uint32_t r) { return std::string(reinterpret_cast<const char*>(DS_Cell(&vals->columns[1], r))); };
    EXPECT_EQ(vals->columns[1].ind[0], DS_IND_VALUE);
    EXPECT_EQ(text(0), "abcdef");
    EXPECT_EQ(text(1), "longer than its cell, in two pieces");
    int32_t k = 0;
    memcpy(&k, DS_Cell(&vals->columns[0], 1), 4);
    EXPECT_EQ(k, 42);
    EXPECT_EQ(Next(), ERR_S1010);
    EXPECT_EQ(Text("late"), ERR_S1010);
    DS_Delete(vals);
}

// The merge on its own: a piece of another type than its column is refused;
// a marked long character cell cannot take pieces.
TEST(DaeMerge, RefusesMismatchedPiecesAndMarkedLongText)
{
    Dataset* ds = Params({{VT_INTEGER, 4}, {VT_LONGCHAR, 0}});
    ds->columns[0].ind[0] = DS_IND_DAE;
    OA_DaePiece pieces[1] = {{nullptr, 0, 0, true}};
    OA_DaePieceSet sets[2] = {{VT_CHAR, 1, pieces}, {VT_NONE, 1, pieces}};
    EXPECT_EQ(DAEDatasetMerge(ds, sets, 2), ERR_S1000);
    ds->columns[0].ind[0] = DS_IND_NULL;
    ds->columns[1].ind[0] = DS_IND_DAE;
    sets[1].type = VT_LONGCHAR;
    EXPECT_EQ(DAEDatasetMerge(ds, sets, 2), ERR_S1000);
    DS_Delete(ds);
}

}  // namespace

}  // namespace agent_dae_test
