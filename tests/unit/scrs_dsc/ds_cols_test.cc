// Column operations of the Dataset toolkit: join, insert, remove, copy,
// widen, cell reads, narrowing of wide text and truncation.
#include "ds_fixture.h"

namespace ds_cols_test {

using namespace dst;

namespace {

// The joined Dataset takes over the buffers of both inputs, so the test checks the new column
// order, the common row room and that the emptied input can still be freed.
TEST(DsCols, JoinPutsTheSecondFirstAndEmptiesIt)
{
    Dataset a = Make({{VT_INTEGER, 0}, {VT_LONGCHAR, 0}}, 3);  // x, y
    Dataset b = Make({{VT_LONGCHAR, 0}}, 2);                   // z, fewer rows allocated
    for (uint32_t r = 0; r < 2; ++r) {
        SetNum<int32_t>(&a, r, 0, static_cast<int32_t>(r));
        SetText(&a, r, 1, "y" + std::to_string(r));
        SetText(&b, r, 0, "z" + std::to_string(r));
    }
    // The join leaves room for 2 rows only, so it has to release this value itself: afterwards no
    // DS_Free can reach row 2.
    SetText(&a, 2, 1, "beyond the rows");  // a value behind the row count
    a.row_count = 2;
    ASSERT_EQ(DS_JoinColumns(&a, &b), 0);
    ASSERT_EQ(a.col_count, 3);
    EXPECT_EQ(a.cols_alloc, 3);
    // The smaller of the two allocations, 3 and 2, since no column may be shorter than the row
    // room.
    EXPECT_EQ(a.rows_alloc, 2u);
    // The column of b is now number 0, and x and y have moved up to 1 and 2.
    EXPECT_EQ(Get(&a, 1, 0), "z1");
    EXPECT_EQ(GetInt(&a, 1, 1), 1);
    EXPECT_EQ(Get(&a, 1, 2), "y1");
    EXPECT_EQ(b.col_count, 0);
    EXPECT_EQ(b.columns, nullptr);
    DS_Free(&b);  // nothing left to free twice
    DS_Free(&a);

    Dataset c = Make({{VT_INTEGER, 0}}, 2), d = Make({{VT_INTEGER, 0}}, 2), e;
    // Writing row 0 gives c a row count of 1 while d stays at 0, which is the mismatch tested
    // below.
    SetNum<int32_t>(&c, 0, 0, 1);
    DS_Init(&e, 0);
    EXPECT_EQ(DS_JoinColumns(&c, &d), ERR_S1000);  // row counts differ
    EXPECT_EQ(DS_JoinColumns(&c, &e), ERR_S1000);  // no columns
    DS_Free(&c);
    DS_Free(&d);
}

TEST(DsCols, InsertRemoveAndType)
{
    Dataset ds = Make({{VT_INTEGER, 0}, {VT_SMALLINT, 0}, {VT_DOUBLE, 0}}, 4);  // x, y, z
    for (uint32_t r = 0; r < 2; ++r) {
        SetNum<int32_t>(&ds, r, 0, 10 + static_cast<int32_t>(r));
        SetNum<int16_t>(&ds, r, 1, static_cast<int16_t>(20 + r));
        SetNum<double>(&ds, r, 2, 30.5 + r);
    }
    // The later columns close the gap: y becomes column 0 and z column 1.
    ASSERT_EQ(DS_ColRemove(&ds, 0), 0);
    ASSERT_EQ(ds.col_count, 2);
    uint32_t t, w;
    ASSERT_EQ(DS_ColTypeGet(&ds, 0, &t, &w), 0);
    EXPECT_EQ(t, VT_SMALLINT);
    EXPECT_EQ(w, 2u);
    ASSERT_EQ(DS_ColTypeGet(&ds, 1, &t, &w), 0);
    EXPECT_EQ(t, VT_DOUBLE);
    // Index 2 equals the column count, the first one out of range.
    EXPECT_EQ(DS_ColTypeGet(&ds, 2, &t, &w), ERR_S1000);

    // A long column inserted into a Dataset with more room than rows covers
    // every allocated row (freeing it walks all of them).
    ASSERT_EQ(DS_ColInsert(&ds, 1, VT_LONGCHAR, 16), 0);
    ASSERT_EQ(ds.col_count, 3);
    EXPECT_EQ(ds.cols_alloc, 4);
    EXPECT_EQ(ds.columns[1].type, VT_LONGCHAR);
    // Runs over the 4 allocated rows, not just the 2 in use: every new long cell must start as
    // NULL or freeing would follow an unset pointer.
    for (uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(ds.columns[1].ind[r], DS_IND_NULL);
    SetText(&ds, 3, 1, "last allocated row");
    // Puts the row count back behind the value just written in row 3, so DS_Free has to release a
    // long value that lies beyond the rows in use.
    ds.row_count = 2;
    double v;
    // The insert at 1 moved z from column 1 to 2. Its row 1 must still hold 30.5 + 1.
    memcpy(&v, DS_Cell(&ds.columns[2], 1), 8);
    EXPECT_EQ(v, 31.5);
    // With three columns, position 4 would leave a hole at 3.
    EXPECT_EQ(DS_ColInsert(&ds, 4, VT_INTEGER, 4), ERR_S1000);
    DS_Free(&ds);
}

TEST(DsCols, CopyGivesOwnBuffers)
{
    Dataset src = Make({{VT_INTEGER, 0}, {VT_LONGCHAR, 0}}, 2);
    SetNum<int32_t>(&src, 0, 0, 1);
    SetText(&src, 0, 1, "first");
    SetNull(&src, 1, 1);
    SetNum<int32_t>(&src, 1, 0, 2);
    // No rows yet, so the first copy may set the row count. Once it is 2, a source with 3 rows is
    // refused further down.
    Dataset dst = Make({{VT_LONGCHAR, 0}}, 0);
    // The target column comes before the source column: column 1 of src goes to column 0 of dst.
    ASSERT_EQ(DS_ColCopy(&dst, &src, 0, 1), 0);
    EXPECT_EQ(dst.row_count, 2u);
    EXPECT_EQ(Get(&dst, 0, 0), "first");
    EXPECT_EQ(Get(&dst, 1, 0), "<NULL>");
    // Each Dataset frees its own long values, so a shared pointer would be freed twice.
    EXPECT_NE(LongPtr(&dst, 0, 0), LongPtr(&src, 0, 1));
    EXPECT_EQ(DS_ColCopy(&dst, &src, 0, 0), ERR_S1000);  // type differs
    EXPECT_EQ(DS_ColCopy(&src, &src, 1, 1), ERR_S1000);  // onto itself
    Dataset three = Make({{VT_LONGCHAR, 0}}, 3);
    for (uint32_t r = 0; r < 3; ++r)
        SetText(&three, r, 0, "x");
    EXPECT_EQ(DS_ColCopy(&dst, &three, 0, 0), ERR_S1000);  // row counts differ
    DS_Free(&three);
    DS_Free(&src);
    DS_Free(&dst);
}

TEST(DsCols, WidenFixedAndLongColumns)
{
    Dataset ds = Make({{VT_CHAR, 10}, {VT_WCHAR, 3}, {VT_LONGCHAR, 0}, {VT_VARCHAR16, 4}}, 2);
    SetText(&ds, 0, 0, "0123456789");  // fills the cell: no terminator
    SetText(&ds, 1, 0, "abc");
    SetWide(&ds, 0, 1, u"xy");
    SetText(&ds, 0, 2, "long");
    SetText(&ds, 0, 3, "vc");
    SetNull(&ds, 1, 3);

    ASSERT_EQ(DS_ColWiden(&ds, 0, 8, 1), 0);  // already wide enough
    EXPECT_EQ(ds.columns[0].type, VT_CHAR);
    // The last argument chooses how the old length is found: 0 takes the whole cell of 10 bytes, 1
    // looks for the terminator. The text then moves behind a 4-byte length, so 30 bytes need at
    // least 34, and the cell is 36 wide.
    ASSERT_EQ(DS_ColWiden(&ds, 0, 30, 0), 0);
    EXPECT_EQ(ds.columns[0].type, VT_VARCHAR32);
    EXPECT_EQ(ds.columns[0].width, 36u);
    EXPECT_EQ(Get(&ds, 0, 0), "0123456789");                          // length 10
    EXPECT_EQ(Get(&ds, 1, 0), std::string("abc\0\0\0\0\0\0\0", 10));  // the full width without measuring

    ASSERT_EQ(DS_ColWiden(&ds, 1, 6, 1), 0);  // wide: measured to its terminator
    EXPECT_EQ(ds.columns[1].type, VT_WVARCHAR32);
    EXPECT_EQ(GetWide(&ds, 0, 1), u"xy");

    ASSERT_EQ(DS_ColWiden(&ds, 2, 100, 0), 0);  // long: a buffer of 100 bytes, length kept
    EXPECT_EQ(Get(&ds, 0, 2), "long");
    // Writes to the last byte promised, so a buffer that is too small shows up under a memory
    // checker.
    memset(const_cast<void*>(LongPtr(&ds, 0, 2)), 'q', 100);  // the buffer really holds 100 bytes

    // This column already stores a length, so its type stays and only the cell grows, to 2 bytes
    // of prefix plus 20 of text.
    ASSERT_EQ(DS_ColWiden(&ds, 3, 20, 0), 0);
    EXPECT_EQ(ds.columns[3].type, VT_VARCHAR16);
    EXPECT_EQ(ds.columns[3].width, 22u);
    EXPECT_EQ(Get(&ds, 0, 3), "vc");
    EXPECT_EQ(Get(&ds, 1, 3), "<NULL>");
    DS_Free(&ds);

    // Measuring a fixed text that fills its cell stops at the cell.
    Dataset full = Make({{VT_CHAR, 4}}, 1);
    SetText(&full, 0, 0, "abcd");
    ASSERT_EQ(DS_ColWiden(&full, 0, 8, 1), 0);
    EXPECT_EQ(Get(&full, 0, 0), "abcd");
    DS_Free(&full);
}

TEST(DsCols, CellGetByType)
{
    Dataset ds = Make({{VT_CSTR, 10},
                       {VT_VARCHAR8, 10},
                       {VT_VARBIN16, 10},
                       {VT_VARCHAR32, 10},
                       {VT_WSTR, 4},
                       {VT_WVARCHAR32, 4},
                       {VT_LONGBINARY, 0},
                       {VT_INTEGER, 0},
                       {VT_CHAR, 10}},
                      2);
    SetText(&ds, 0, 0, "hello");
    SetText(&ds, 0, 1, "ab");
    SetText(&ds, 0, 2, std::string("\0\1\2", 3));
    SetText(&ds, 0, 3, "0123456789");
    SetWide(&ds, 0, 4, u"hi");
    SetWide(&ds, 0, 5, u"wxyz");
    SetText(&ds, 0, 6, std::string("\xff\0", 2));
    SetNum<int32_t>(&ds, 0, 7, -5);
    SetText(&ds, 0, 8, "fixed");
    SetNull(&ds, 1, 0);
    struct Case {
        uint16_t col;
        uint32_t want;  // bytes
    } cases[] = {{0, 5}, {1, 2}, {2, 3}, {3, 10}, {4, 4}, {5, 8}, {6, 2}, {7, 4}, {8, 10}};
    for (const auto& c : cases) {
        char buf[64];
        // Room in the buffer on the way in, bytes copied on the way out, so it has to be set again
        // before each call.
        uint32_t len = sizeof buf;
        ASSERT_EQ(DS_CellGet(&ds, 0, c.col, buf, &len), 0);
        EXPECT_EQ(len, c.want) << "column " << c.col;
    }
    char buf[16];
    uint32_t len = 4;
    // A short buffer is no error, and the length returned is what was copied, not the full 10.
    ASSERT_EQ(DS_CellGet(&ds, 0, 3, buf, &len), 0);  // 4 of a 10-byte value
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    len = 0;
    ASSERT_EQ(DS_CellGet(&ds, 0, 3, buf, &len), 0);
    EXPECT_EQ(len, 0u);
    len = sizeof buf;
    ASSERT_EQ(DS_CellGet(&ds, 1, 0, buf, &len), 0);  // NULL
    EXPECT_EQ(len, 0u);
    // Rows -1 and 2 lie on either side of the valid 0 and 1, and column 9 is one past the last.
    EXPECT_EQ(DS_CellGet(&ds, -1, 0, buf, &len), ERR_S1000);
    EXPECT_EQ(DS_CellGet(&ds, 2, 0, buf, &len), ERR_S1000);
    EXPECT_EQ(DS_CellGet(&ds, 0, 9, buf, &len), ERR_S1000);
    EXPECT_EQ(DS_CellGet(&ds, 0, 0, nullptr, &len), ERR_S1000);

    // A damaged length prefix is bounded by the cell.
    uint32_t bad = 1000;
    memcpy(DS_Cell(&ds.columns[3], 0), &bad, 4);
    len = sizeof buf;
    ASSERT_EQ(DS_CellGet(&ds, 0, 3, buf, &len), 0);
    // More than the declared 10, because the cell is 16 bytes wide and 4 of them are the prefix.
    EXPECT_EQ(len, 12u);  // the cell's room behind the prefix
    DS_Free(&ds);
}

TEST(DsCols, WideToNarrowSizesCellsForUtf8)
{
    // Three characters in 4 UTF-16 units, which fill the 4-unit cells. They take 8 bytes as wide
    // text but 9 as UTF-8, so the cells must grow.
    const std::u16string text = u"\u00e9\u20ac\U0001F600";  // 2 + 3 + 4 bytes of UTF-8
    const std::string utf8 = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    Dataset ds = Make({{VT_LONGWCHAR, 0}, {VT_WCHAR, 4}, {VT_WSTR, 4}, {VT_WVARCHAR32, 4}, {VT_INTEGER, 0}}, 3);
    for (uint32_t r = 0; r < 3; ++r) {
        // A NULL between two filled rows shows whether the conversion keeps each row in its place
        // when the cell width changes.
        if (r == 1) {
            for (uint16_t c = 0; c < 4; ++c)
                SetNull(&ds, r, c);
        } else {
            for (uint16_t c = 0; c < 4; ++c)
                SetWide(&ds, r, c, text);
        }
        SetNum<int32_t>(&ds, r, 4, 7);
    }
    ASSERT_EQ(DS_WideToNarrow(&ds), 0);
    // Both fixed wide types end up terminated, the length-prefixed one stays length-prefixed, and
    // the integer column is not touched.
    const ValueType want[] = {VT_LONGCHAR, VT_CSTR, VT_CSTR, VT_VARCHAR32, VT_INTEGER};
    for (uint16_t c = 0; c < 5; ++c)
        EXPECT_EQ(ds.columns[c].type, want[c]) << "column " << c;
    for (uint32_t r : {0u, 2u})
        for (uint16_t c = 0; c < 4; ++c)
            EXPECT_EQ(Get(&ds, r, c), utf8) << "row " << r << " column " << c;
    // 9 bytes, with no terminator counted.
    EXPECT_EQ(DS_LongGet(&ds.columns[0], 0).length, utf8.size());
    for (uint16_t c = 0; c < 4; ++c)
        EXPECT_EQ(Get(&ds, 1, c), "<NULL>");
    EXPECT_EQ(GetInt(&ds, 2, 4), 7);
    DS_Free(&ds);
}

TEST(DsCols, TruncateCutsOnCharacterBoundaries)
{
    Dataset ds = Make({{VT_LONGCHAR, 0},
                       {VT_CSTR, 8},
                       {VT_CHAR, 8},
                       {VT_VARBIN32, 8},
                       {VT_WVARCHAR32, 6},
                       {VT_VARCHAR8, 8},
                       {VT_CSTR, 3},
                       {VT_BINARY, 4}},
                      2);
    SetText(&ds, 0, 0, "abcdefghijkl");                              // 12 -> 5
    SetText(&ds, 0, 1, "abcdefgh");                                  // 8 -> 5
    SetText(&ds, 0, 2, "abcdefgh");                                  // fixed 8 -> length-prefixed, 5
    SetText(&ds, 0, 3, std::string("\x01\x02\x03\x04\xc3\xa9", 6));  // binary: exactly 5
    SetWide(&ds, 0, 4, u"abcd\U0001F600");                           // the pair at units 4-5 is not split
    SetText(&ds, 0, 5, "abcd\xc3\xa9");                              // 'é' at bytes 4-5: cut before it
    SetText(&ds, 0, 6, "abc");                                       // narrower than 5: left alone
    SetText(&ds, 0, 7, "wxyz");                                      // fixed binary narrower than 5: stays
    SetText(&ds, 1, 1, "\xe2\x82\xac\xe2\x82\xac");                  // '€€': 6 bytes, cut to one '€'
    SetNull(&ds, 1, 0);
    // The limit counts units of the column's type: bytes for narrow text and binary, 16-bit units
    // for wide text. That is why column 4 keeps 4 units, which are 8 bytes.
    ASSERT_EQ(DS_Truncate(&ds, 5), 0);
    EXPECT_EQ(Get(&ds, 0, 0), "abcde");
    EXPECT_EQ(Get(&ds, 0, 1), "abcde");
    // A fixed cell has no place for a shorter length, so the column changes to a type that stores
    // one.
    EXPECT_EQ(ds.columns[2].type, VT_VARCHAR32);
    EXPECT_EQ(Get(&ds, 0, 2), "abcde");
    // Binary data has no characters to protect, so the cut may fall between the bytes c3 and a9,
    // unlike in column 5.
    EXPECT_EQ(Get(&ds, 0, 3), std::string("\x01\x02\x03\x04\xc3", 5));
    EXPECT_EQ(GetWide(&ds, 0, 4), u"abcd");
    EXPECT_EQ(Get(&ds, 0, 5), "abcd");
    EXPECT_EQ(Get(&ds, 0, 6), "abc");
    EXPECT_EQ(ds.columns[7].type, VT_BINARY);
    // A cut at 5 would fall inside the second character, so the value goes back to 3 bytes.
    EXPECT_EQ(Get(&ds, 1, 1), "\xe2\x82\xac");
    EXPECT_EQ(Get(&ds, 1, 0), "<NULL>");
    EXPECT_EQ(DS_Truncate(&ds, 0), ERR_S1000);
    DS_Free(&ds);
}

}  // namespace

}  // namespace ds_cols_test
