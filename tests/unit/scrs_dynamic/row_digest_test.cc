// Row versions of dynamic cursors: the row digest tells apart rows whose
// values would run into each other laid end to end (NULLs, empty texts,
// split points), ignores long values, and the HCONN value keeps process and
// connection slot apart.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dataset/dsc.h"
#include "driver/dataset.h"
#include "scrs/changes/sc_rvc.h"

namespace row_digest_test {

namespace {

using Cell = std::optional<std::string>;  // nullopt: NULL

// One row of text columns (u16 length prefix), and a long column after them
// holding `longValue`.
struct Row {
    Dataset ds{};
    Row(const std::vector<Cell>& cells, const std::string& longValue = "x")
    {
        const uint16_t n = static_cast<uint16_t>(cells.size() + 1);
        EXPECT_EQ(DS_Init(&ds, n), 0);
        for (uint16_t c = 0; c + 1 < n; ++c) {
            ds.columns[c].type = VT_VARCHAR16;
            ds.columns[c].width = 12;
        }
        ds.columns[n - 1].type = VT_LONGCHAR;
        ds.columns[n - 1].width = sizeof(DS_LongCell);
        ds.col_count = n;
        EXPECT_EQ(DS_AllocRows(&ds, 1), 0);
        for (uint16_t c = 0; c + 1 < n; ++c) {
            if (!cells[c])
                continue;
            const uint16_t len = static_cast<uint16_t>(cells[c]->size());
            unsigned char* cell = DS_Cell(&ds.columns[c], 0);
            memset(cell, 'Z', ds.columns[c].width);  // bytes past the value must not count
            memcpy(cell, &len, sizeof len);
            memcpy(cell + 2, cells[c]->data(), len);
            ds.columns[c].ind[0] = DS_IND_VALUE;
        }
        EXPECT_EQ(DS_LongStore(&ds.columns[n - 1], 0, longValue.data(), static_cast<uint32_t>(longValue.size())), 0);
        ds.row_count = 1;
    }
    ~Row() { DS_Free(&ds); }
    std::string Hex()
    {
        uint8_t d[16];
        EXPECT_EQ(RVC_RowDigest(&ds, 0, d), 0);
        char hex[33];
        RVC_HexDigest(d, hex);
        return hex;
    }
};

TEST(RowDigest, RowsThatRunTogetherDiffer)
{
    const std::vector<std::vector<Cell>> rows = {
        {std::nullopt, "ab"},
        {"ab", std::nullopt},
        {"", "ab"},
        {"ab", ""},
        {"a", "b"},
        {"ab", "ab"},
        {std::nullopt, ""},
        {"", ""},
        {std::nullopt, std::nullopt},
    };
    std::set<std::string> seen;
    for (const auto& r : rows) {
        const std::string hex = Row(r).Hex();
        EXPECT_EQ(hex.size(), 32u);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        EXPECT_TRUE(seen.insert(hex).second) << "digest shared by two different rows: " << hex;
    }
    // Equal rows give equal digests; a long value changing alone changes
    // nothing.
    EXPECT_EQ(Row({std::nullopt, "ab"}, "one").Hex(), Row({std::nullopt, "ab"}, "another").Hex());
    Row r({"a"});
    uint8_t d[16];
    EXPECT_NE(RVC_RowDigest(&r.ds, 1, d), 0) << "a row past the last is refused";
}

// Two processes never share an HCONN, nor two connection slots of one
// process; the value keeps to 32 bits.
TEST(RowDigest, HconnKeepsProcessesAndSlotsApart)
{
    const uint32_t pids[] = {1, 2, 1023, 1024, 4194303};
    const uint32_t slots[] = {0, 1, 1023};
    std::set<uint32_t> seen;
    for (uint32_t p : pids)
        for (uint32_t s : slots)
            EXPECT_TRUE(seen.insert(RVC_HconnValue(p, s)).second) << "pid " << p << " slot " << s;
}

}  // namespace

}  // namespace row_digest_test
