// The static result set over a lower cursor that produces generated rows:
// sequential and positioned fetches, in memory and from the cache's files.
#include <algorithm>
#include <random>

#include "ds_fixture.h"

namespace ss_test {

using namespace dst;

namespace {

struct SsTest : ::testing::Test {
    FakeLower lower;
    SS_Rec* ss = nullptr;
    Dataset* out = nullptr;
    void SetUp() override { ASSERT_EQ(SS_Open(&ss), 0); }
    void TearDown() override
    {
        SS_Close(&ss);
        EXPECT_EQ(ss, nullptr);
        DS_Delete(out);
    }
    uint32_t Load(uint32_t total)
    {
        uint32_t got = 0;
        EXPECT_EQ(SS_GetRsltSet(ss, &lower.agent, NewCursor(total), &got), 0);
        EXPECT_EQ(got, total);
        return got;
    }
    // Fetches and checks that rows [from, from + want) came.
    void Expect(int32_t start, uint32_t n, uint32_t from, uint32_t want)
    {
        ASSERT_EQ(SS_Fetch(ss, start, n, &out), 0);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->row_count, want) << "start " << start;
        for (uint32_t i = 0; i < want; ++i)
            ExpectGenerated(out, i, from + i);
    }
    // Sequential fetches in rowsets of 97 from the position to the end:
    // every row in order, `total` of them.
    void WalkForward(uint32_t total)
    {
        uint32_t next = 0;
        for (;;) {
            ASSERT_EQ(SS_Fetch(ss, -1, 97, &out), 0);
            if (out->row_count == 0)
                break;
            for (uint32_t i = 0; i < out->row_count; ++i)
                ExpectGenerated(out, i, next + i);
            next += out->row_count;
            if (::testing::Test::HasFatalFailure())
                return;
        }
        EXPECT_EQ(next, total);
    }
};

TEST_F(SsTest, EmptyResult)
{
    Load(0);
    EXPECT_EQ(ss->cache.state, DSC_IN_MEMORY);
    ASSERT_EQ(SS_Fetch(ss, -1, 10, &out), 0);
    EXPECT_EQ(out->row_count, 0u);
    ASSERT_EQ(SS_Fetch(ss, 0, 10, &out), 0);
    EXPECT_EQ(out->row_count, 0u);
}

TEST_F(SsTest, SequentialFetchEndsWithShortRunThenEmpty)
{
    Load(24);
    Expect(-1, 10, 0, 10);
    Expect(-1, 10, 10, 10);
    EXPECT_EQ(ss->position, 20);
    Expect(-1, 10, 20, 4);  // 4 remain
    EXPECT_EQ(ss->position, SS_AT_END);
    ASSERT_EQ(SS_Fetch(ss, -1, 10, &out), 0);
    EXPECT_EQ(out->row_count, 0u);
    EXPECT_EQ(out->col_count, 0);
    // An explicit start still reads rows after the end was reached.
    Expect(5, 3, 5, 3);
    EXPECT_EQ(ss->position, 5);
    ASSERT_EQ(SS_Fetch(ss, 0, 0, &out), 0);  // nothing asked for
    EXPECT_EQ(out->col_count, 0);
}

TEST_F(SsTest, ExplicitStartBecomesThePosition)
{
    Load(300);
    Expect(100, 5, 100, 5);
    EXPECT_EQ(ss->position, 100);
    Expect(-1, 5, 100, 5);  // a sequential fetch starts there again
    EXPECT_EQ(ss->position, 105);
}

TEST_F(SsTest, SpilledResultReadsTheRowsWanted)
{
    Load(5001);
    EXPECT_EQ(ss->cache.state, DSC_SPILLED);
    EXPECT_EQ(ss->rows.row_count, 0u);
    Expect(4995, 10, 4995, 6);
    Expect(0, 3, 0, 3);
    // Beyond the stored rows: refused, and the rows fetched last stay.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SS_Fetch(ss, 9000, 10, &out), ERR_S1000);
    ASSERT_EQ(out->row_count, 3u);
    ExpectGenerated(out, 2, 2);
    EXPECT_EQ(ss->position, 0);
}

TEST_F(SsTest, WholeSpilledResultReadsInOrder)
{
    const uint32_t total = 12345;
    Load(total);
    ASSERT_NO_FATAL_FAILURE(WalkForward(total));
    EXPECT_EQ(ss->position, SS_AT_END);
    EXPECT_EQ(ss->rows.rows_alloc, 0u);  // nothing held beside the files

    // A new fill replaces everything, and a reset empties the set.
    Load(7);
    EXPECT_EQ(ss->cache.state, DSC_IN_MEMORY);
    EXPECT_EQ(ss->cache.reader, nullptr);
    Expect(-1, 10, 0, 7);
    SS_Reset(ss);
    EXPECT_EQ(ss->rows.row_count, 0u);
    EXPECT_EQ(ss->position, 0);
}

// Rows from a source in place of a lower cursor, under a memory budget: with
// the cells kept at their full widths the rows in memory, and those read back
// from the files once the budget is passed, have the widths the source gave
// (a row read later fits their places); a source that fails ends the fill.
TEST_F(SsTest, FillFromASourceKeepsFullWidths)
{
    for (const uint64_t budget : {uint64_t{1} << 20, uint64_t{4096}}) {
        const uint32_t cursor = NewCursor(3000);
        ss->cache.memBytes = budget;
        uint32_t got = 0;
        ASSERT_EQ(SS_FillFrom(
                      ss, [cursor](uint16_t n, Dataset* into) { return FakeFetch(cursor, n, into); }, false, &got),
                  0);
        EXPECT_EQ(got, 3000u);
        EXPECT_EQ(ss->cache.state, budget == 4096 ? DSC_SPILLED : DSC_IN_MEMORY) << budget;
        Expect(2990, 20, 2990, 10);
        EXPECT_EQ(out->columns[1].width, 41u) << budget;  // CSTR(40) and its terminator
        Expect(0, 2, 0, 2);
        EXPECT_EQ(out->columns[1].width, 41u) << budget;  // CSTR(40) and its terminator
    }
    const uint32_t failing = NewCursor(3000);
    Generators()[failing].fail_at_batch = 1;
    uint32_t got = 0;
    EXPECT_EQ(SS_FillFrom(
                  ss, [failing](uint16_t n, Dataset* into) { return FakeFetch(failing, n, into); }, false, &got),
              15);
}

// A result past the memory budget: the rows within it stay in memory, the
// rest is read back from the files a block at a time. Rowsets anywhere (in
// the memory part, across its end, inside and across blocks), walks forward
// and backward, and rows of varying widths, NULLs and long values all come
// back as they were generated.
TEST_F(SsTest, RowsPastTheBudgetReadBackAnywhere)
{
    const uint32_t total = 20000;
    ss->cache.memBytes = 200000;  // about 3000 rows at the full widths
    Load(total);
    ASSERT_EQ(ss->cache.state, DSC_SPILLED);
    const uint32_t head = ss->cache.head;
    ASSERT_GT(head, 0u);
    ASSERT_LT(head, 5000u);
    EXPECT_EQ(ss->rows.row_count, head);
    Expect(0, 10, 0, 10);

    // Forward in rowsets of 97, then backward from the end in rowsets of 100.
    ASSERT_NO_FATAL_FAILURE(WalkForward(total));
    EXPECT_GT(DSC_Blocks(&ss->cache), 4u);  // the files hold several blocks
    for (int32_t at = total - 100; at > -100; at -= 100) {
        const int32_t from = at < 0 ? 0 : at;
        Expect(from, 100, static_cast<uint32_t>(from), 100);
        if (HasFatalFailure())
            return;
    }
    // Across the end of the memory part, a run of many blocks, single rows,
    // the last rows, and random places.
    const struct {
        uint32_t start, n;
    } runs[] = {{head - 10, 20}, {head, 1}, {head - 1, 1}, {head + 1, 7000}, {total - 1, 1}, {total - 5, 10}};
    for (const auto& r : runs)
        Expect(static_cast<int32_t>(r.start), r.n, r.start, std::min(r.n, total - r.start));
    std::mt19937 rng(7);
    for (int k = 0; k < 300; ++k) {
        const uint32_t n = 1 + rng() % 150;
        const uint32_t start = rng() % total;
        Expect(static_cast<int32_t>(start), n, start, std::min(n, total - start));
        if (HasFatalFailure())
            return;
    }
    // Past the last row: refused; the end itself gives no rows.
    EXPECT_EQ(SS_Fetch(ss, total + 1, 10, &out), ERR_S1000);
    Expect(static_cast<int32_t>(total), 10, total, 0);
}

// The blocks read from the files are kept up to a bound, and what a fetch
// hands out is its own: long values are copies, not the kept blocks' buffers.
TEST_F(SsTest, KeptBlocksAreBoundedAndNeverShared)
{
    const uint32_t total = 300;
    const std::string big(50 * 1024, 'b');
    auto value = [&](uint32_t r) { return std::to_string(r) + big; };
    uint32_t made = 0;
    ss->cache.memBytes = 1;  // nothing stays in memory
    uint32_t got = 0;
    ASSERT_EQ(SS_FillFrom(
                  ss,
                  [&](uint16_t n, Dataset* into) {
                      DS_Free(into);
                      const uint32_t k = std::min<uint32_t>(n, total - made);
                      *into = Make({{VT_INTEGER, 0}, {VT_LONGBINARY, 0}}, k);
                      for (uint32_t i = 0; i < k; ++i, ++made) {
                          SetNum<int32_t>(into, i, 0, static_cast<int32_t>(made));
                          SetText(into, i, 1, value(made));
                      }
                      return 0;
                  },
                  true, &got),
              0);
    ASSERT_EQ(got, total);
    ASSERT_EQ(ss->cache.head, 0u);
    for (uint32_t r = 0; r < total; r += 3) {
        ASSERT_EQ(SS_Fetch(ss, static_cast<int32_t>(r), 3, &out), 0);
        ASSERT_EQ(out->row_count, 3u);
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_EQ(Get(out, i, 1), value(r + i));
        EXPECT_LE(DSC_BlocksKept(&ss->cache) * big.size(), DSC_KEEP_BYTES + 2 * big.size());
    }
    // The same rows twice: each copy stands alone.
    Dataset* again = nullptr;
    ASSERT_EQ(SS_Fetch(ss, 7, 2, &out), 0);
    ASSERT_EQ(SS_Fetch(ss, 7, 2, &again), 0);
    EXPECT_NE(LongPtr(out, 0, 1), LongPtr(again, 0, 1));
    DS_Delete(out);
    out = nullptr;
    EXPECT_EQ(Get(again, 1, 1), value(8));
    ASSERT_EQ(SS_Fetch(ss, 7, 1, &out), 0);
    EXPECT_EQ(Get(out, 0, 1), value(7));
    DS_Delete(again);
}

TEST_F(SsTest, FailuresAndMissingArguments)
{
    uint32_t id = NewCursor(6000);
    Generators()[id].fail_at_batch = 28;
    uint32_t got;
    EXPECT_EQ(SS_GetRsltSet(ss, &lower.agent, id, &got), 15);
    EXPECT_EQ(SS_GetRsltSet(nullptr, &lower.agent, id, &got), ERR_S1000);
    EXPECT_EQ(SS_Fetch(nullptr, 0, 1, &out), ERR_S1000);
    EXPECT_EQ(SS_Fetch(ss, 0, 1, nullptr), ERR_S1000);
    EXPECT_EQ(SS_Open(nullptr), ERR_S1000);
    SS_Reset(nullptr);
    SS_Close(nullptr);
}

}  // namespace

}  // namespace ss_test
