// Dataset row buffer core: allocation, widths, overflow refusal, release,
// ColDesc arrays and the text copy-out helpers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/dataset.h"

namespace dataset_core_test {

namespace {

// Lengths count characters and widths are bytes per cell. The expected sizes agree with a
// terminator for the C strings, as in VT_WSTR 3 giving (3 + 1) * 2 = 8, and with a length prefix
// rounded up to the prefix size for the variable types: VT_VARCHAR16 9 gives 2 + 9 = 11, so 12,
// and VT_WVARCHAR32 3 gives 4 + 6 = 10, so 12. Long types take 16 bytes whatever their length, and
// the unlisted type 99 takes its length as it is.
TEST(DatasetCore, ColumnWidthTable)
{
    struct Case {
        ValueType t;
        uint32_t len;
        uint32_t want;
    } cases[] = {
        {VT_NONE, 9, 1},
        {VT_CHAR, 10, 10},
        {VT_BIT, 0, 1},
        {VT_SMALLINT, 0, 2},
        {VT_INTEGER, 0, 4},
        {VT_DOUBLE, 0, 8},
        {VT_DATE, 0, 6},
        {VT_TIME, 0, 6},
        {VT_TIMESTAMP, 0, 16},
        {VT_BINARY, 7, 7},
        {VT_LONGCHAR, 100, 16},
        {VT_LONGWCHAR, 1, 16},
        {VT_CSTR, 10, 11},
        {VT_VARCHAR8, 10, 11},
        {VT_VARCHAR16, 10, 12},
        {VT_VARCHAR16, 9, 12},
        {VT_VARCHAR32, 10, 16},
        {VT_VARBIN32, 12, 16},
        {VT_WCHAR, 5, 10},
        {VT_WSTR, 3, 8},
        {VT_WVARCHAR32, 3, 12},
        {VT_WVARCHAR32, 2, 8},
        {99, 5, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DS_ColumnWidth(c.t, c.len), c.want) << "type " << c.t << " len " << c.len;
    // A width that does not fit 32 bits is reported as 0, never wrapped.
    EXPECT_EQ(DS_ColumnWidth(VT_WVARCHAR32, 0xFFFFFFFFu), 0u);
    // 0xFFFFFFFF characters and a terminator need 0x100000000 bytes, the first size beyond 32
    // bits.
    EXPECT_EQ(DS_ColumnWidth(VT_CSTR, 0xFFFFFFFFu), 0u);
}

TEST(DatasetCore, InitEmptyAndFreeIsHarmless)
{
    Dataset ds;
    // Garbage beforehand makes the zeros below proof that DS_Init sets these fields itself and
    // does not rely on cleared memory.
    memset(&ds, 0x5A, sizeof ds);
    ASSERT_EQ(DS_Init(&ds, 0), 0);
    EXPECT_EQ(ds.columns, nullptr);
    EXPECT_EQ(ds.cols_alloc, 0);
    EXPECT_EQ(ds.rows_alloc, 0u);
    EXPECT_EQ(ds.col_count, 0);
    EXPECT_EQ(ds.row_count, 0u);
    EXPECT_EQ(DS_AllocRows(&ds, 0), 0);
    DS_Free(&ds);
    // The second call checks that DS_Free leaves the dataset in a state that can be freed again.
    DS_Free(&ds);
}

TEST(DatasetCore, NewColumnIsNullAndZeroed)
{
    Dataset ds;
    ASSERT_EQ(DS_Init(&ds, 2), 0);
    ds.columns[0].type = VT_INTEGER;
    // Type, width and col_count are filled in before DS_AllocRows, which sizes each column's cells
    // from them.
    ds.columns[0].width = DS_ColumnWidth(VT_INTEGER, 0);
    ds.columns[1].type = VT_CSTR;
    ds.columns[1].width = DS_ColumnWidth(VT_CSTR, 10);
    ds.col_count = 2;
    ASSERT_EQ(DS_AllocRows(&ds, 3), 0);
    EXPECT_EQ(ds.rows_alloc, 3u);
    EXPECT_EQ(ds.row_count, 0u);
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(ds.columns[c].ind[r], DS_IND_NULL);
        // One byte beyond the last cell must be there and zero as well: 3 * 4 + 1 = 13 bytes for
        // the integers and 3 * 11 + 1 = 34 for the strings.
        size_t bytes = 3 * ds.columns[c].width + 1;
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(ds.columns[c].data[i], 0);
    }
    DS_Free(&ds);
    EXPECT_EQ(ds.columns, nullptr);
    EXPECT_EQ(ds.cols_alloc, 0);
}

TEST(DatasetCore, AllocRowsRefusesMoreColumnsThanAllocated)
{
    Dataset ds;
    ASSERT_EQ(DS_Init(&ds, 1), 0);
    ds.col_count = 2;
    EXPECT_EQ(DS_AllocRows(&ds, 3), ERR_S1001);
    // Back to the allocated count before the dataset is freed, so that nothing going by col_count
    // reaches for a second column.
    ds.col_count = 1;
    DS_Free(&ds);
}

TEST(DatasetCore, HugeRowCountTimesWidthIsRefused)
{
    // Width times rows is 2^64 - 2^33 + 1 bytes, far beyond what can be allocated, though the
    // product still fits an unsigned 64-bit integer.
    DS_Column col{VT_BINARY, 0xFFFFFFFFu, nullptr, nullptr};
    EXPECT_EQ(DS_AllocColumn(&col, 0xFFFFFFFFu), ERR_S1001);
    // A refused column keeps both pointers null, so the caller has nothing to release.
    EXPECT_EQ(col.data, nullptr);
    EXPECT_EQ(col.ind, nullptr);
    // A description whose cell width does not fit 32 bits is refused too.
    ColDesc d{};
    d.value_type = VT_WVARCHAR32;
    d.value_length = 0xFFFFFFFFu;
    Dataset ds;
    EXPECT_EQ(DS_DefineFromDescs(&d, 1, 10, &ds), ERR_S1001);
    // The test never initialised ds, so DS_DefineFromDescs has to leave it in order even when it
    // refuses; the DS_Free that follows depends on it.
    EXPECT_EQ(ds.columns, nullptr);
    DS_Free(&ds);
}

TEST(DatasetCore, ZeroLengthCellsAreNoOverflow)
{
    // An empty CHAR or BINARY value gives 0-byte cells, which is not a width
    // that failed to fit.
    ColDesc d[2] = {};
    // value_length stays 0 from the initialiser, which gives the zero widths expected below.
    d[0].value_type = VT_CHAR;
    d[1].value_type = VT_BINARY;
    Dataset ds;
    ASSERT_EQ(DS_DefineFromDescs(d, 2, 5, &ds), 0);
    EXPECT_EQ(ds.columns[0].width, 0u);
    EXPECT_EQ(ds.columns[1].width, 0u);
    // Five cells of 0 bytes still get a real buffer, so a null data pointer need not be told apart
    // from a failed allocation.
    EXPECT_NE(ds.columns[0].data, nullptr);
    DS_Free(&ds);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro under AddressSanitizer, which reserves a huge address range that the limit
// set in the child would cut off.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Running out of memory for an application-sized buffer is a diagnostic
// (S1001), never the end of the process. The child limits its address space
// so that the allocation fails for real.
TEST(DatasetDeathTest, ExhaustedMemoryIsReportedNotFatal)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer runtime needs its address space";
    // EXPECT_EXIT runs this in a child process, so the lowered limit and the exit calls do not
    // touch the test runner.
    auto run = [] {
        long pages = 0;
        // The first number in statm is the total size of the process in pages.
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            fclose(f);
        }
        // The child may grow by 256 MB from its present size: room for one column of 200 MB but
        // not for two.
        rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        struct rlimit rl = {limit, limit};
        // Exit code 2 means that the limit could not be set up, as distinct from 1 for a wrong
        // result of DS_AllocRows.
        if (pages == 0 || setrlimit(RLIMIT_AS, &rl) != 0)
            exit(2);
        Dataset ds;
        DS_Init(&ds, 2);
        for (int c = 0; c < 2; ++c) {
            ds.columns[c].type = VT_BINARY;
            ds.columns[c].width = 1u << 20;
        }
        ds.col_count = 2;
        int rc = DS_AllocRows(&ds, 200);  // 200 MB per column: the second fails
        // The dataset is only partly filled here, and freeing it must cope with that before the
        // exit code is decided.
        DS_Free(&ds);
        exit(rc == ERR_S1001 ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(DatasetCore, DefineFromDescsShapesColumns)
{
    ColDesc* d = ColDesc_Alloc(3);
    ASSERT_NE(d, nullptr);
    d[0].value_type = VT_VARCHAR16;
    d[0].value_length = 10;
    d[1].value_type = VT_LONGCHAR;
    d[1].value_length = 100000;
    d[2].value_type = VT_WSTR;
    d[2].value_length = 3;
    Dataset ds;
    ASSERT_EQ(DS_DefineFromDescs(d, 3, 4, &ds), 0);
    EXPECT_EQ(ds.col_count, 3);
    EXPECT_EQ(ds.cols_alloc, 3);
    EXPECT_EQ(ds.rows_alloc, 4u);
    // 2 + 10 is 12 for the first column, the long column has its fixed 16 bytes despite a length
    // of 100000, and the last has (3 + 1) * 2 = 8.
    EXPECT_EQ(ds.columns[0].width, 12u);
    EXPECT_EQ(ds.columns[1].width, 16u);
    EXPECT_EQ(ds.columns[2].width, 8u);
    // Long values are owned by the column and freed with it (ASan checks).
    ASSERT_EQ(DS_LongStore(&ds.columns[1], 0, "abc", 3), 0);
    ASSERT_EQ(DS_LongStore(&ds.columns[1], 0, "abcd", 4), 0);  // replaces, frees old
    // An empty value in the last of the four rows is stored as a value too; DS_Free has to release
    // whatever it holds.
    ASSERT_EQ(DS_LongStore(&ds.columns[1], 3, "", 0), 0);
    EXPECT_EQ(DS_LongGet(&ds.columns[1], 0).length, 4u);
    EXPECT_EQ(memcmp(DS_LongGet(&ds.columns[1], 0).ptr, "abcd", 4), 0);
    DS_Free(&ds);
    ColDesc_Free(d, 3);
}

TEST(DatasetCore, ColDescFreeReleasesEveryText)
{
    ColDesc* d = ColDesc_Alloc(0);  // at least one record
    ASSERT_NE(d, nullptr);
    ColDesc_Free(d, 1);
    d = ColDesc_Alloc(2);
    for (int i = 0; i < 2; ++i) {
        // The texts are heap copies because ColDesc_Free releases them; a string literal here
        // would be passed to free.
        d[i].catalog = strdup("c");
        d[i].schema = strdup("s");
        d[i].table = strdup("t");
        d[i].label = strdup("l");
        d[i].base_column = strdup("b");
    }
    ColDesc_Free(d, 2);  // leak checker proves each text freed once
    ColDesc_Free(nullptr, 5);
    free(DS_Alloc16(0));
}

TEST(DatasetCore, CopyStrOut)
{
    char buf[8];
    int16_t n = -7;
    // Three bytes hold two characters and the terminator. The reported length is what was copied,
    // 2, and not the 3 of the source; CopyStrOutLen below differs in this.
    EXPECT_EQ(CopyStrOut("abc", buf, 3, &n), -1);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(CopyStrOut("abc", buf, 4, &n), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(CopyStrOut(nullptr, buf, 4, &n), -1);
    EXPECT_EQ(CopyStrOut("abc", nullptr, 4, &n), -1);
    // Five bytes take the terminator along, so the buffer can be compared as a string after the
    // call that must not write to it.
    memcpy(buf, "zzzz", 5);
    EXPECT_EQ(CopyStrOut("abc", buf, 0, &n), -1);
    EXPECT_STREQ(buf, "zzzz");
    EXPECT_EQ(CopyStrOut("abc", buf, 4, nullptr), 0);
    // Never split a UTF-8 character: "a" + U+00E9 (2 bytes) + U+1F600 (4 bytes).
    const char* s = "a\xC3\xA9\xF0\x9F\x98\x80";
    // A size of 3 leaves two bytes for text, enough for "a" and half of the next character, so
    // only "a" is kept. A size of 7 leaves six, which would cut the last character after three of
    // its four bytes, so the copy stops after 3 bytes. Size 8 takes all 7 bytes and the
    // terminator.
    struct {
        uint16_t buflen;
        const char* want;
    } cuts[] = {{2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {7, "a\xC3\xA9"}, {8, s}};
    for (auto& c : cuts) {
        CopyStrOut(s, buf, c.buflen, &n);
        EXPECT_STREQ(buf, c.want) << c.buflen;
        EXPECT_EQ(n, static_cast<int16_t>(strlen(c.want)));
    }
}

TEST(DatasetCore, CopyStrOutLen)
{
    int16_t n = 0;
    // A null buffer of size 0 asks for the length alone and succeeds, while CopyStrOut fails on a
    // null buffer.
    EXPECT_EQ(CopyStrOutLen("abc", nullptr, 0, &n), 0);
    EXPECT_EQ(n, 3);
    char buf[4];
    EXPECT_EQ(CopyStrOutLen("abcdef", buf, 4, &n), -1);
    EXPECT_STREQ(buf, "abc");
    // The whole source length is reported even though only three characters were copied, so a
    // caller can size its next buffer.
    EXPECT_EQ(n, 6);
    EXPECT_EQ(CopyStrOutLen(nullptr, buf, 4, &n), -1);
    std::string big(40000, 'x');
    EXPECT_EQ(CopyStrOutLen(big.c_str(), nullptr, 0, &n), 0);
    // 40000 does not fit an int16_t and would turn into -25536 if it were simply converted.
    EXPECT_EQ(n, INT16_MAX);  // clamped, never negative
}

}  // namespace

}  // namespace dataset_core_test
