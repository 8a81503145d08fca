// Row operations of the Dataset toolkit: insertion of NULL rows, comparison,
// copies and moves, append, clone and reverse. Long values are checked for
// ownership: a copy has a buffer of its own, a move leaves the source without
// one (ASan reports any double free or leak).
#include "ds_fixture.h"

namespace ds_rows_test {

using namespace dst;

namespace {

// (id INTEGER, note LONGCHAR) with rows "a", "b", ... as notes.
Dataset IdNotes(uint32_t rows, uint32_t room)
{
    Dataset ds = Make({{VT_INTEGER, 0}, {VT_LONGCHAR, 0}}, room);
    for (uint32_t r = 0; r < rows; ++r) {
        SetNum<int32_t>(&ds, r, 0, static_cast<int32_t>(r));
        SetText(&ds, r, 1, std::string(1, static_cast<char>('a' + r)));
    }
    return ds;
}

TEST(DsRows, InsertNullMovesRowsDown)
{
    Dataset ds = IdNotes(3, 4);
    ASSERT_EQ(DS_RowInsertNull(&ds, 0), 0);
    ASSERT_EQ(ds.row_count, 4u);
    EXPECT_EQ(Get(&ds, 0, 0), "<NULL>");
    EXPECT_EQ(Get(&ds, 0, 1), "<NULL>");
    EXPECT_EQ(LongPtr(&ds, 0, 1), nullptr);  // the vacated cell owns nothing
    for (uint32_t r = 1; r < 4; ++r) {
        EXPECT_EQ(GetInt(&ds, r, 0), static_cast<int32_t>(r - 1));
        EXPECT_EQ(Get(&ds, r, 1), std::string(1, static_cast<char>('a' + r - 1)));
    }
    // Full: no room for another row.
    EXPECT_EQ(DS_RowInsertNull(&ds, 1), ERR_S1000);
    DS_Free(&ds);

    Dataset tail = IdNotes(2, 3);
    ASSERT_EQ(DS_RowInsertNull(&tail, 2), 0);  // at the row count: a NULL row behind
    EXPECT_EQ(Get(&tail, 2, 1), "<NULL>");
    EXPECT_EQ(DS_RowInsertNull(&tail, 5), ERR_S1000);
    DS_Free(&tail);

    Dataset none;
    DS_Init(&none, 0);
    EXPECT_EQ(DS_RowInsertNull(&none, 0), ERR_S1000);
}

TEST(DsRows, CompareHonoursNullAndValues)
{
    Dataset a = Make({{VT_INTEGER, 0}, {VT_CSTR, 5}, {VT_LONGCHAR, 0}}, 8);
    // row: int, text, long
    struct Row {
        bool int_null;
        int32_t i;
        const char* text;  // null: NULL
        const char* lng;   // null: NULL
    } rows[] = {
        {false, 1, "x", "abc"},        // 0
        {false, 1, "x", "abd"},        // 1: long value differs in its last byte
        {false, 1, "x", nullptr},      // 2: NULL long
        {false, 1, "x", nullptr},      // 3: NULL long again
        {true, 0, "x", nullptr},       // 4: NULL integer
        {false, 0, "x", nullptr},      // 5: integer 0
        {false, 0, nullptr, nullptr},  // 6: NULL text
        {false, 0, "", nullptr},       // 7: empty text
    };
    for (uint32_t r = 0; r < 8; ++r) {
        if (rows[r].int_null)
            SetNull(&a, r, 0);
        else
            SetNum<int32_t>(&a, r, 0, rows[r].i);
        if (rows[r].text)
            SetText(&a, r, 1, rows[r].text);
        else
            SetNull(&a, r, 1);
        if (rows[r].lng)
            SetText(&a, r, 2, rows[r].lng);
        else
            SetNull(&a, r, 2);
    }
    struct Case {
        uint32_t i, j, equal;
    } cases[] = {
        {0, 0, 1}, {0, 1, 0},  // three-byte long values differing in the last byte
        {2, 3, 1},             // both long values NULL
        {0, 2, 0},             // value against NULL
        {4, 5, 0}, {5, 4, 0},  // NULL is not 0
        {6, 7, 0},             // NULL is not ''
        {4, 4, 1},
    };
    for (const auto& c : cases) {
        uint32_t eq = 99;
        ASSERT_EQ(DS_RowCompare(&a, c.i, &a, c.j, &eq), 0);
        EXPECT_EQ(eq, c.equal) << "rows " << c.i << " and " << c.j;
    }
    uint32_t eq;
    // Bytes a cell holds behind a value that ends early are no part of it
    // (a buffer filled again keeps what a longer value left there).
    Dataset t = Make({{VT_CSTR, 6}, {VT_VARCHAR16, 6}, {VT_WSTR, 3}}, 2);
    for (uint32_t r = 0; r < 2; ++r) {
        SetText(&t, r, 0, r == 0 ? std::string("ab\0xyz", 6) : std::string("ab\0qrs", 6));
        SetText(&t, r, 1, "cd");
        SetWide(&t, r, 2, u"e");
        DS_Cell(&t.columns[1], r)[5] = static_cast<unsigned char>('0' + r);
        DS_Cell(&t.columns[2], r)[4] = static_cast<unsigned char>('0' + r);
    }
    ASSERT_EQ(DS_RowCompare(&t, 0, &t, 1, &eq), 0);
    EXPECT_EQ(eq, 1u);
    SetText(&t, 1, 0, "ab");
    SetText(&t, 1, 1, "cdx");
    ASSERT_EQ(DS_RowCompare(&t, 0, &t, 1, &eq), 0);
    EXPECT_EQ(eq, 0u);
    DS_Free(&t);
    EXPECT_EQ(DS_RowCompare(&a, 8, &a, 0, &eq), ERR_S1000);                  // beyond the last row
    Dataset b = Make({{VT_INTEGER, 0}, {VT_CSTR, 6}, {VT_LONGCHAR, 0}}, 1);  // other width
    SetNum<int32_t>(&b, 0, 0, 1);
    EXPECT_EQ(DS_RowCompare(&a, 0, &b, 0, &eq), ERR_S1000);
    DS_Free(&a);
    DS_Free(&b);
}

TEST(DsRows, CopyAppendsCopiesAndMovesLongValues)
{
    Dataset src = IdNotes(3, 3);
    SetNull(&src, 2, 1);
    Dataset dst = IdNotes(1, 4);

    // Copy to the row count appends and owns a buffer of its own.
    ASSERT_EQ(DS_RowCopy(&dst, &src, 7, 1, 0), 0);
    ASSERT_EQ(dst.row_count, 2u);
    EXPECT_EQ(Get(&dst, 1, 1), "b");
    EXPECT_NE(LongPtr(&dst, 1, 1), LongPtr(&src, 1, 1));
    EXPECT_NE(LongPtr(&src, 1, 1), nullptr);

    // Over an existing long value: the old buffer goes (no leak), the row is replaced.
    ASSERT_EQ(DS_RowCopy(&dst, &src, 0, 0, 0), 0);
    EXPECT_EQ(Get(&dst, 0, 1), "a");

    // A NULL source cell gives a NULL cell without a buffer.
    ASSERT_EQ(DS_RowCopy(&dst, &src, 1, 2, 0), 0);
    EXPECT_EQ(Get(&dst, 1, 1), "<NULL>");

    // Move: the value changes owner.
    const void* p = LongPtr(&src, 1, 1);
    ASSERT_EQ(DS_RowCopy(&dst, &src, 2, 1, 1), 0);
    EXPECT_EQ(LongPtr(&dst, 2, 1), p);
    EXPECT_EQ(LongPtr(&src, 1, 1), nullptr);
    EXPECT_EQ(dst.row_count, 3u);

    // Errors: source row beyond its rows; layout mismatch; no room.
    EXPECT_EQ(DS_RowCopy(&dst, &src, 0, 3, 0), ERR_S1000);
    Dataset other = Make({{VT_INTEGER, 0}}, 2);
    EXPECT_EQ(DS_RowCopy(&other, &src, 0, 0, 0), ERR_S1000);
    ASSERT_EQ(DS_RowCopy(&dst, &src, 3, 0, 0), 0);
    EXPECT_EQ(DS_RowCopy(&dst, &src, 4, 0, 0), ERR_S1000);  // full
    DS_Free(&other);
    DS_Free(&src);
    DS_Free(&dst);
}

TEST(DsRows, AppendHandsOverLongValues)
{
    Dataset dst = IdNotes(2, 5);  // room beyond the rows is dropped
    Dataset src = IdNotes(3, 3);
    SetText(&src, 2, 1, std::string(100 * 1024, 'z'));
    const void* moved = LongPtr(&src, 2, 1);
    ASSERT_EQ(DS_Append(&dst, &src), 0);
    EXPECT_EQ(dst.row_count, 5u);
    EXPECT_EQ(dst.rows_alloc, 5u);
    const char* want[] = {"a", "b", "a", "b"};
    for (uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(Get(&dst, r, 1), want[r]);
    EXPECT_EQ(LongPtr(&dst, 4, 1), moved);
    EXPECT_EQ(GetInt(&dst, 4, 0), 2);
    for (uint32_t r = 0; r < 3; ++r)
        EXPECT_EQ(LongPtr(&src, r, 1), nullptr);

    // Nothing to append; a layout mismatch changes nothing.
    Dataset empty = IdNotes(0, 2);
    ASSERT_EQ(DS_Append(&dst, &empty), 0);
    Dataset other = Make({{VT_INTEGER, 0}}, 1);
    SetNum<int32_t>(&other, 0, 0, 9);
    EXPECT_EQ(DS_Append(&dst, &other), ERR_S1000);
    EXPECT_EQ(dst.row_count, 5u);
    DS_Free(&other);
    DS_Free(&empty);
    DS_Free(&src);  // holds no buffers any more
    DS_Free(&dst);
}

TEST(DsRows, CloneIsDeep)
{
    Dataset src = IdNotes(3, 4);
    SetNull(&src, 1, 1);
    Dataset* copy = nullptr;
    ASSERT_EQ(DS_Clone(&copy, &src), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->rows_alloc, 4u);
    EXPECT_EQ(copy->row_count, 3u);
    EXPECT_NE(LongPtr(copy, 0, 1), LongPtr(&src, 0, 1));
    DS_Free(&src);  // the clone's values stand on their own
    EXPECT_EQ(Get(copy, 0, 1), "a");
    EXPECT_EQ(Get(copy, 1, 1), "<NULL>");
    EXPECT_EQ(Get(copy, 2, 1), "c");
    DS_Delete(copy);

    Dataset bare;
    DS_Init(&bare, 3);
    Dataset* c2 = nullptr;
    ASSERT_EQ(DS_Clone(&c2, &bare), 0);
    EXPECT_EQ(c2->cols_alloc, 3);
    EXPECT_EQ(c2->col_count, 0);
    DS_Delete(c2);
    DS_Free(&bare);
}

TEST(DsRows, ReverseAndCreateLike)
{
    Dataset* ds = DS_New();
    *ds = IdNotes(3, 4);
    ASSERT_EQ(DS_Reverse(&ds), 0);
    ASSERT_EQ(ds->row_count, 3u);
    EXPECT_EQ(ds->rows_alloc, 4u);
    EXPECT_EQ(Get(ds, 0, 1), "c");
    EXPECT_EQ(Get(ds, 2, 1), "a");
    EXPECT_EQ(GetInt(ds, 0, 0), 2);

    // CreateLike reuses a given record: emptied and shaped anew.
    Dataset model = Make({{VT_SMALLINT, 0}, {VT_CSTR, 9}}, 1);
    Dataset* given = ds;
    ASSERT_EQ(DS_CreateLike(&ds, &model, 2), 0);
    EXPECT_EQ(ds, given);
    ASSERT_EQ(ds->col_count, 2);
    EXPECT_EQ(ds->columns[1].type, VT_CSTR);
    EXPECT_EQ(ds->columns[1].width, 10u);
    EXPECT_EQ(ds->rows_alloc, 2u);
    EXPECT_EQ(ds->row_count, 0u);
    EXPECT_EQ(ds->columns[0].ind[1], DS_IND_NULL);
    Dataset* fresh = nullptr;
    ASSERT_EQ(DS_CreateLike(&fresh, &model, 0), 0);
    EXPECT_EQ(fresh->col_count, 2);
    EXPECT_EQ(fresh->rows_alloc, 0u);
    EXPECT_EQ(DS_CreateLike(&fresh, nullptr, 1), ERR_S1000);
    DS_Delete(fresh);
    DS_Delete(ds);
    DS_Free(&model);
}

}  // namespace

// Reserving room: growing keeps the rows and their long values where they
// are, and the long cells gained own nothing (freeing the Dataset must not
// free garbage); shrinking never cuts the rows held and releases the long
// values of the cells that go.
TEST(DsRows, ReserveGrowsAndShrinksAroundTheRows)
{
    Dataset ds = IdNotes(3, 4);
    const void* kept = LongPtr(&ds, 2, 1);
    // Large enough for the allocator to move the blocks elsewhere.
    ASSERT_EQ(DS_Reserve(&ds, 300000), 0);
    EXPECT_EQ(ds.rows_alloc, 300000u);
    EXPECT_EQ(ds.row_count, 3u);
    for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(GetInt(&ds, r, 0), static_cast<int32_t>(r));
        EXPECT_EQ(Get(&ds, r, 1), std::string(1, static_cast<char>('a' + r)));
    }
    EXPECT_EQ(LongPtr(&ds, 2, 1), kept);
    for (uint32_t r : {3u, 4u, 150000u, 299999u})
        EXPECT_EQ(LongPtr(&ds, r, 1), nullptr) << r;

    // Rows written into the room gained are whole.
    Dataset more = IdNotes(3, 3);
    ASSERT_EQ(DS_CopyRows(&ds, &more, 3, 0, 3, 1), 0);
    EXPECT_EQ(ds.row_count, 6u);
    EXPECT_EQ(Get(&ds, 5, 1), "c");

    // A long value beyond the rows (a cell left by a shorter row count)
    // goes with the room; the rows stay.
    SetText(&ds, 7, 1, "beyond");
    ds.row_count = 6;
    ASSERT_EQ(DS_Reserve(&ds, 2), 0);
    EXPECT_EQ(ds.rows_alloc, 6u);
    EXPECT_EQ(Get(&ds, 5, 1), "c");
    EXPECT_EQ(LongPtr(&ds, 2, 1), kept);

    // No room at all for an empty Dataset, and bad arguments.
    Dataset empty = IdNotes(0, 5);
    ASSERT_EQ(DS_Reserve(&empty, 0), 0);
    EXPECT_EQ(empty.rows_alloc, 0u);
    EXPECT_EQ(empty.columns[0].data, nullptr);
    ASSERT_EQ(DS_Reserve(&empty, 2), 0);
    EXPECT_EQ(empty.rows_alloc, 2u);
    EXPECT_EQ(LongPtr(&empty, 1, 1), nullptr);
    EXPECT_EQ(DS_Reserve(nullptr, 1), ERR_S1000);
    DS_Free(&empty);
    DS_Free(&more);
    DS_Free(&ds);
}

// Cells fitted to their values: every variable-length type keeps its values
// through a copy into narrower cells, a widening and a copy back into cells of
// the full width; a cell too narrow for a value is refused and nothing is
// copied; fixed types keep their widths.
TEST(DsRows, FittedCellsKeepEveryValue)
{
    struct Case {
        ValueType type;
        uint32_t length;
        bool wide;
    } cases[] = {
        {VT_CSTR, 30, false},      {VT_VARCHAR8, 30, false}, {VT_VARCHAR16, 30, false},
        {VT_VARCHAR32, 30, false}, {VT_VARBIN8, 30, false},  {VT_VARBIN16, 30, false},
        {VT_VARBIN32, 30, false},  {VT_WSTR, 30, true},      {VT_WVARCHAR32, 30, true},
    };
    const std::vector<std::string> values = {"", "a", "\xc3\xa9t\xc3\xa9", "longest value"};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        ASSERT_TRUE(DS_Fittable(c.type));
        Dataset src = Make({{VT_INTEGER, 0}, {c.type, c.length}}, 6);
        for (uint32_t r = 0; r < values.size(); ++r) {
            SetNum<int32_t>(&src, r, 0, static_cast<int32_t>(r));
            if (c.wide)
                SetWide(&src, r, 1, std::u16string(values[r].begin(), values[r].end()));
            else
                SetText(&src, r, 1, values[r]);
        }
        SetNull(&src, 4, 1);
        SetNum<int32_t>(&src, 4, 0, 4);
        const uint32_t rows = src.row_count;
        auto value = [](const Dataset* ds, uint32_t r) { return Get(ds, r, 1); };

        const uint32_t need = DS_CellNeed(&src.columns[1], 0, rows);
        const uint32_t align = DS_ColumnAlign(c.type);
        const uint32_t narrow = (need + align - 1) / align * align;
        ASSERT_LT(narrow, src.columns[1].width);
        EXPECT_EQ(DS_CellNeed(&src.columns[1], 4, 1), 0u);  // NULL needs nothing

        Dataset* fitted = nullptr;
        ASSERT_EQ(DS_CreateLike(&fitted, &src, 0), 0);
        ASSERT_EQ(DS_ColSetWidth(fitted, 1, narrow), 0);
        EXPECT_EQ(DS_ColSetWidth(fitted, 0, 8), ERR_S1000);  // a fixed type keeps its width
        ASSERT_EQ(DS_Reserve(fitted, rows), 0);
        ASSERT_EQ(DS_CopyRowsResized(fitted, &src, 0, 0, rows, 0), 0);
        for (uint32_t r = 0; r < rows; ++r) {
            EXPECT_EQ(value(fitted, r), value(&src, r)) << r;
            EXPECT_EQ(GetInt(fitted, r, 0), static_cast<int32_t>(r));
        }

        // Narrower than the longest value: refused, nothing copied.
        Dataset* tight = nullptr;
        ASSERT_EQ(DS_CreateLike(&tight, &src, 0), 0);
        ASSERT_EQ(DS_ColSetWidth(tight, 1, narrow - align), 0);
        ASSERT_EQ(DS_Reserve(tight, rows), 0);
        EXPECT_EQ(DS_CopyRowsResized(tight, &src, 0, 0, rows, 0), ERR_S1000);
        EXPECT_EQ(tight->row_count, 0u);
        EXPECT_EQ(DS_CopyRows(fitted, &src, 0, 0, 1, 0), ERR_S1000);  // the plain copy wants one layout
        // Nor can a column holding values be narrowed below them.
        EXPECT_EQ(DS_ColSetWidth(fitted, 1, narrow - align), ERR_S1000);

        // Widened, and back into cells of the full width.
        ASSERT_EQ(DS_ColSetWidth(fitted, 1, narrow + 4 * align), 0);
        Dataset* full = nullptr;
        ASSERT_EQ(DS_CreateLike(&full, &src, rows), 0);
        ASSERT_EQ(DS_CopyRowsResized(full, fitted, 0, 0, rows, 0), 0);
        for (uint32_t r = 0; r < rows; ++r) {
            EXPECT_EQ(value(fitted, r), value(&src, r)) << r;
            EXPECT_EQ(value(full, r), value(&src, r)) << r;
            uint32_t equal = 0;
            ASSERT_EQ(DS_RowCompare(full, r, &src, r, &equal), 0);
            EXPECT_EQ(equal, 1u) << r;
        }
        DS_Delete(full);
        DS_Delete(tight);
        DS_Delete(fitted);
        DS_Free(&src);
    }
    EXPECT_FALSE(DS_Fittable(VT_CHAR));
    EXPECT_FALSE(DS_Fittable(VT_WCHAR));
    EXPECT_FALSE(DS_Fittable(VT_LONGCHAR));
}

// Batches appended one after another into fitted cells: short values in a
// wide column take cells as wide as they need, a longer value widens the
// column without losing the rows held, long values change owner, and a batch
// of other columns changes nothing.
TEST(DsRows, AppendFittedKeepsRowsInNarrowCells)
{
    auto batch = [](const std::vector<std::string>& names, uint32_t first) {
        Dataset b = Make({{VT_INTEGER, 0}, {VT_WVARCHAR32, 31995}, {VT_LONGCHAR, 0}}, 2);
        for (uint32_t r = 0; r < names.size(); ++r) {
            SetNum<int32_t>(&b, r, 0, static_cast<int32_t>(first + r));
            SetWide(&b, r, 1, std::u16string(names[r].begin(), names[r].end()));
            SetText(&b, r, 2, "note" + std::to_string(first + r));
        }
        return b;
    };
    Dataset acc;
    DS_Init(&acc, 0);
    const std::vector<std::vector<std::string>> batches = {{"ab", "c"}, {"d"}, {"a much longer name", ""}, {"e"}};
    std::vector<std::string> want;
    uint32_t n = 0;
    for (const auto& names : batches) {
        Dataset b = batch(names, n);
        const void* note = LongPtr(&b, 0, 2);
        ASSERT_EQ(DS_AppendFitted(&acc, &b), 0);
        EXPECT_EQ(LongPtr(&acc, n, 2), note);  // moved, not copied
        EXPECT_EQ(LongPtr(&b, 0, 2), nullptr);
        DS_Free(&b);
        want.insert(want.end(), names.begin(), names.end());
        n += static_cast<uint32_t>(names.size());
        ASSERT_EQ(acc.row_count, n);
        EXPECT_LE(acc.columns[1].width, 64u);  // never the described 64 KB
    }
    for (uint32_t r = 0; r < n; ++r) {
        EXPECT_EQ(GetInt(&acc, r, 0), static_cast<int32_t>(r));
        EXPECT_EQ(GetWide(&acc, r, 1), std::u16string(want[r].begin(), want[r].end())) << r;
        EXPECT_EQ(Get(&acc, r, 2), "note" + std::to_string(r));
    }

    // Nothing to append; other columns, in number or type: refused, nothing changes.
    Dataset empty = Make({{VT_INTEGER, 0}, {VT_WVARCHAR32, 31995}, {VT_LONGCHAR, 0}}, 1);
    EXPECT_EQ(DS_AppendFitted(&acc, &empty), 0);
    Dataset fewer = Make({{VT_INTEGER, 0}}, 1);
    SetNum<int32_t>(&fewer, 0, 0, 9);
    EXPECT_EQ(DS_AppendFitted(&acc, &fewer), ERR_S1000);
    Dataset other = Make({{VT_INTEGER, 0}, {VT_VARCHAR32, 10}, {VT_LONGCHAR, 0}}, 1);
    SetText(&other, 0, 1, "x");
    EXPECT_EQ(DS_AppendFitted(&acc, &other), ERR_S1000);
    EXPECT_EQ(acc.row_count, n);
    EXPECT_EQ(DS_AppendFitted(&acc, &acc), ERR_S1000);
    DS_Free(&other);
    DS_Free(&fewer);
    DS_Free(&empty);
    DS_Free(&acc);
}

}  // namespace ds_rows_test
