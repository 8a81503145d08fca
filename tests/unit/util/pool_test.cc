// Allocation and the memory pool: zero sizes, refused products, chunk growth
// and the placement of finished objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "util/util.h"

namespace pool_test {

namespace {

// A chunk starts with {older chunk, limit}; the pool's head is the newest.
struct ChunkHeader {
    ChunkHeader* next;
    char* limit;
};

size_t ChunkCount(const MemPool& p)
{
    size_t n = 0;
    for (auto* c = static_cast<ChunkHeader*>(p.chunks); c; c = c->next)
        ++n;
    return n;
}

size_t ChunkSize(const MemPool& p)
{
    auto* c = static_cast<ChunkHeader*>(p.chunks);
    return static_cast<size_t>(c->limit - reinterpret_cast<char*>(c));
}

TEST(Alloc, ZeroSizesAndNonFatalVariants)
{
    for (auto [count, size] : {std::pair<size_t, size_t>{0, 10}, {10, 0}}) {
        auto* p = static_cast<unsigned char*>(s_alloc(count, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        s_free(p);
    }
    auto* z = static_cast<unsigned char*>(s_alloc(4, 8));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(z[i], 0);
    z = static_cast<unsigned char*>(s_realloc(z, 64));
    s_free(z);
    char* d = s_strdup(nullptr);
    EXPECT_STREQ(d, "");
    free(d);

    size_t out = 0;
    EXPECT_TRUE(s_mul_ok(1u << 20, 1u << 20, &out));
    EXPECT_EQ(out, size_t(1) << 40);
    EXPECT_FALSE(s_mul_ok(SIZE_MAX / 2 + 1, 2, &out));
    // The non-fatal variants report what cannot be had instead of ending the process.
    EXPECT_EQ(s_try_alloc(SIZE_MAX / 2 + 1, 2), nullptr);
    EXPECT_EQ(s_try_alloc(SIZE_MAX, SIZE_MAX), nullptr);
    void* t = s_try_alloc(0, 0);
    ASSERT_NE(t, nullptr);
    void* big = s_try_realloc(t, SIZE_MAX - 16);
    EXPECT_EQ(big, nullptr);  // the block is untouched
    s_free(t);
}

// Memory that cannot be had throws (the caller's dispatcher answers S1001);
// the process goes on, and what the caller held is untouched.
TEST(Alloc, RefusedSizesThrowAndLeaveTheCallerWhole)
{
    EXPECT_THROW(s_alloc(SIZE_MAX / 4, 8), std::bad_alloc);
    EXPECT_THROW(s_alloc(SIZE_MAX, 1), std::bad_alloc);
    char* kept = s_strdup("kept");
    EXPECT_THROW(s_realloc(kept, SIZE_MAX - 16), std::bad_alloc);
    EXPECT_STREQ(kept, "kept");
    free(kept);

    // A pool whose object cannot grow keeps the object built so far.
    MemPool pool{};
    mpl_puts(&pool, "start");
    EXPECT_THROW(mpl_grow(&pool, "x", SIZE_MAX - 8), std::bad_alloc);
    EXPECT_THROW(mpl_alloc(&pool, SIZE_MAX / 2), std::bad_alloc);
    mpl_puts(&pool, "+more");
    mpl_putc(&pool, '\0');
    EXPECT_STREQ(mpl_finish(&pool), "start+more");
    mpl_destroy(&pool);
}

TEST(MemPool, FirstChunkGrowthAndAlignment)
{
    MemPool pool;
    memset(&pool, 0, sizeof pool);  // all-zero is a valid empty pool
    std::string small(3996, 'a');
    mpl_grow(&pool, small.data(), small.size());
    EXPECT_EQ(ChunkCount(pool), 1u);
    EXPECT_EQ(ChunkSize(pool), 4096u);
    EXPECT_EQ(mpl_size(&pool), 3996u);
    // 100 more bytes no longer fit the page: the object, alone in its chunk,
    // moves to a chunk one eighth larger (rounded to pages) and the old chunk
    // is freed.
    std::string more(99, 'b');
    mpl_grow(&pool, more.data(), more.size());
    mpl_putc(&pool, '\0');
    EXPECT_EQ(ChunkCount(pool), 1u);
    EXPECT_EQ(ChunkSize(pool), 8192u);
    char* first = mpl_finish(&pool);
    EXPECT_EQ(std::string(first), small + more);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);

    // Later objects start on 16-byte boundaries and stay where they are.
    char* objs[50];
    for (int i = 0; i < 50; ++i) {
        mpl_printf(&pool, "object %d", i);
        mpl_putc(&pool, '\0');
        objs[i] = mpl_finish(&pool);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(objs[i]) % 16, 0u);
    }
    // An object that follows others moves out alone; the older chunk is kept.
    size_t before = ChunkCount(pool);
    std::string big(20000, 'z');
    mpl_puts(&pool, "head:");
    mpl_grow(&pool, big.data(), big.size());
    mpl_putc(&pool, '\0');
    char* large = mpl_finish_len(&pool, nullptr);
    EXPECT_EQ(ChunkCount(pool), before + 1);
    EXPECT_EQ(std::string(large), "head:" + big);
    EXPECT_EQ(std::string(first), small + more);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(std::string(objs[i]), "object " + std::to_string(i));

    // Long formatted text goes through the pool too.
    mpl_printf(&pool, "%s|%d", big.c_str(), 7);
    size_t len = 0;
    mpl_putc(&pool, '\0');
    char* printed = mpl_finish_len(&pool, &len);
    EXPECT_EQ(len, big.size() + 3);
    EXPECT_EQ(std::string(printed), big + "|7");

    char* zeroed = mpl_alloc(&pool, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(zeroed[i], 0);
    mpl_destroy(&pool);
    EXPECT_EQ(pool.chunks, nullptr);
    // The re-initialised pool works again.
    mpl_puts(&pool, "again");
    mpl_putc(&pool, '\0');
    EXPECT_STREQ(mpl_finish(&pool), "again");
    mpl_destroy(&pool);
}

TEST(MemPool, FreeTo)
{
    MemPool pool;
    mpl_init(&pool);
    mpl_puts(&pool, "keep");
    mpl_putc(&pool, '\0');
    char* keep = mpl_finish(&pool);
    mpl_puts(&pool, "discard me");
    mpl_free_to(&pool, nullptr);  // drops the object being built
    EXPECT_EQ(mpl_size(&pool), 0u);
    char* mark = mpl_align(&pool);
    std::string big(10000, 'q');
    mpl_grow(&pool, big.data(), big.size());
    mpl_finish(&pool);
    EXPECT_EQ(ChunkCount(pool), 2u);
    mpl_free_to(&pool, mark);  // frees the newer chunk, building restarts at mark
    EXPECT_EQ(ChunkCount(pool), 1u);
    mpl_puts(&pool, "new");
    mpl_putc(&pool, '\0');
    EXPECT_EQ(mpl_finish(&pool), mark);
    EXPECT_STREQ(keep, "keep");
    int outside = 0;
    mpl_free_to(&pool, &outside);  // no chunk holds it: the pool empties
    EXPECT_EQ(pool.chunks, nullptr);
    mpl_destroy(&pool);
}

}  // namespace

}  // namespace pool_test
