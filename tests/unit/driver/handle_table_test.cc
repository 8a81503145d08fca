// Handle tables: ids, growth, reuse, class checks and the limit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "driver/driver.h"

namespace handle_table_test {

namespace {

struct TableTest : ::testing::Test {
    HandleTable table{};
    // Only the addresses matter; they tell the stored objects apart.
    int objects[16] = {};
    void SetUp() override
    {
        // The low half of this number, 0003, returns as the upper half of each id, with the slot
        // index below it: slot 5 gives 0x00030005.
        ASSERT_EQ(HT_Init(&table, 0x0dbc0003), 0);
        HT_EnableLocking(&table);
    }
    void TearDown() override { HT_Destroy(&table); }
    uint32_t Add(void* object)
    {
        uint32_t id = 0;
        EXPECT_EQ(HT_Add(&table, &id, object), 0);
        return id;
    }
};

TEST_F(TableTest, GrowsByFiveAndReusesTheLowestFreeSlot)
{
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Add(&objects[i]), 0x00030000u | i);
    EXPECT_EQ(table.capacity, 5);
    EXPECT_EQ(table.free, 0);
    // With no slot free, the sixth add grows the table from 5 to 10 and uses one, which leaves 4.
    EXPECT_EQ(Add(&objects[5]), 0x00030005u);
    EXPECT_EQ(table.capacity, 10);
    EXPECT_EQ(table.free, 4);

    HT_Remove(&table, 0x00030002);
    EXPECT_EQ(HT_Lookup(&table, 0x00030002), nullptr);
    // Slots 6 to 9 are free as well, so getting slot 2 shows that the lowest one wins.
    EXPECT_EQ(Add(&objects[6]), 0x00030002u) << "a freed id comes back first";
    EXPECT_EQ(table.capacity, 10);
    EXPECT_EQ(HT_Lookup(&table, 0x00030002), &objects[6]);
    EXPECT_EQ(HT_Lookup(&table, 0x00030005), &objects[5]);
}

TEST_F(TableTest, LookupAndRemoveRefuseForeignIds)
{
    uint32_t id = Add(&objects[0]);
    Add(&objects[1]);
    // Two of the first five slots are used, so this is 3.
    unsigned freeBefore = table.free;
    // Class 0 is tried on a free slot too, where it would match a slot whose class field is zero.
    struct Case {
        const char* what;
        uint32_t id;
    } cases[] = {
        {"another table's class", 0x00020000},          {"class 0 on a used slot", 0x00000000},
        {"class 0 on a free slot", 0x00000003},         {"index beyond capacity", 0x00030000 | 200},
        {"unused slot of the right class", 0x00030004}, {"class of a table created with class 0", 0xFFFF0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HT_Lookup(&table, c.id), nullptr) << c.what;
        // Must do nothing for a refused id; a wrong removal would raise the free count.
        HT_Remove(&table, c.id);
        EXPECT_EQ(table.free, freeBefore) << c.what;
    }
    EXPECT_EQ(HT_Lookup(&table, id), &objects[0]);

    HT_Remove(&table, id);
    EXPECT_EQ(table.free, freeBefore + 1);
    HT_Remove(&table, id);
    EXPECT_EQ(table.free, freeBefore + 1) << "a second remove changes nothing";
    EXPECT_EQ(HT_Lookup(&table, id), nullptr);
}

TEST_F(TableTest, StopsAt65535Slots)
{
    // Start just below the limit instead of growing 13,000 times.
    constexpr uint32_t kStart = 65530;
    // From calloc, because it takes the place of the table's own array, which is released with
    // free.
    auto* slots = static_cast<HandleSlot*>(calloc(kStart, sizeof(HandleSlot)));
    ASSERT_NE(slots, nullptr);
    for (uint32_t i = 0; i < kStart; ++i)
        slots[i] = {3, &objects[0]};
    free(table.slots);
    // Array, capacity and free count must change together: 65530 slots, all in use.
    table.slots = slots;
    table.capacity = kStart;
    table.free = 0;

    // Growing by five lands exactly on the limit, 65530 + 5 = 65535, and the loop below fills the
    // other four slots.
    EXPECT_EQ(Add(&objects[1]), 0x00030000u | kStart);
    EXPECT_EQ(table.capacity, 65535);
    for (uint32_t i = kStart + 1; i < 65535; ++i)
        EXPECT_EQ(Add(&objects[2]), 0x00030000u | i);
    // Not zero, so the check shows that a failed add resets the id.
    uint32_t id = 1;
    EXPECT_EQ(HT_Add(&table, &id, &objects[3]), ERR_S1014);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(table.capacity, 65535);
    EXPECT_EQ(HT_Lookup(&table, 0x0003FFFE), &objects[2]);
}

TEST_F(TableTest, LookupsWhileAnotherThreadGrowsTheTable)
{
    // The lookups take no lock: every id already handed out must find its
    // object while the array is replaced under them (a freed array shows
    // under the address sanitizer).
    constexpr uint32_t kCount = 3000;
    // Sized in advance, so the vector never moves its elements while the reader uses them.
    std::vector<uint32_t> ids(kCount);
    std::atomic<uint32_t> published{0};
    std::atomic<bool> wrong{false};
    std::thread reader([&] {
        // Checks up to eight of the newest ids, the ones handed out closest to a growth.
        while (published.load() < kCount) {
            uint32_t n = published.load();
            for (uint32_t i = n > 8 ? n - 8 : 0; i < n; ++i)
                if (HT_Lookup(&table, ids[i]) != &objects[i % 16])
                    wrong = true;
        }
    });
    for (uint32_t i = 0; i < kCount; ++i) {
        ids[i] = Add(&objects[i % 16]);
        // Stored after the id is written, so a reader that sees the new count also sees that
        // element.
        published.store(i + 1);
    }
    reader.join();
    EXPECT_FALSE(wrong);
    // 3000 is a multiple of five, so the last growth leaves no slot over.
    EXPECT_EQ(table.capacity, kCount);
    EXPECT_EQ(HT_Lookup(&table, ids[kCount - 1]), &objects[(kCount - 1) % 16]);
}

TEST(HandleValue, OnlyTheLow32BitsCarryAnId)
{
    EXPECT_EQ(HandleId(reinterpret_cast<void*>(uintptr_t{0x00010000})), 0x00010000u);
    // The low half alone would be a valid-looking 0x00010000; the extra upper bit makes the result
    // 0, the same as for null.
    EXPECT_EQ(HandleId(reinterpret_cast<void*>(uintptr_t{0x100010000})), 0u);
    EXPECT_EQ(HandleId(nullptr), 0u);
    EXPECT_EQ(HandleValue(0x00020003), reinterpret_cast<void*>(uintptr_t{0x00020003}));
}

}  // namespace

}  // namespace handle_table_test
