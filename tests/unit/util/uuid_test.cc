// Time-based UUIDs: fields, state files in the per-user state directory, the
// clock-sequence rules, memory-only operation and the name-based form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kvtest.h"
#include "util/util.h"

namespace uuid_test {

namespace fs = std::filesystem;

namespace {

uint64_t Timestamp(const UUID_T& u)
{
    return u.time_low | (uint64_t(u.time_mid) << 32) | (uint64_t(u.time_hi_and_version & 0x0FFF) << 48);
}
uint16_t ClockSeq(const UUID_T& u) { return uint16_t(((u.clock_seq_hi_and_reserved & 0x3F) << 8) | u.clock_seq_low); }

std::vector<unsigned char> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::vector<unsigned char>& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> StateBytes(uint64_t ts, const unsigned char node[6], uint16_t seq)
{
    std::vector<unsigned char> b(16);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(ts >> (8 * i));
    memcpy(&b[8], node, 6);
    b[14] = static_cast<unsigned char>(seq);
    b[15] = static_cast<unsigned char>(seq >> 8);
    return b;
}

// Each test gets its own state home and a generator that has forgotten
// everything it knew.
class Uuid : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::path(kv::TempDir()) / ("uuid-" + std::to_string(counter_++));
        fs::create_directories(home_);
        setenv("XDG_STATE_HOME", home_.c_str(), 1);
        uuid_reset();
        dir_ = home_ / "kavrondel";
    }
    void TearDown() override
    {
        unsetenv("XDG_STATE_HOME");
        uuid_reset();
    }
    fs::path home_, dir_;
    static inline int counter_ = 0;
};

TEST_F(Uuid, FieldsAndStateFiles)
{
    EXPECT_EQ(std::string(uuid_state_dir()), dir_.string());
    UUID_T a, b;
    ASSERT_EQ(uuid_create(&a), 1);
    ASSERT_EQ(uuid_create(&b), 1);
    for (const UUID_T* u : {&a, &b}) {
        EXPECT_EQ(u->time_hi_and_version >> 12, 1);            // version 1
        EXPECT_EQ(u->clock_seq_hi_and_reserved & 0xC0, 0x80);  // variant 10
    }
    EXPECT_GT(Timestamp(b), Timestamp(a));
    EXPECT_EQ(ClockSeq(a), ClockSeq(b));
    EXPECT_EQ(memcmp(a.node, b.node, 6), 0);
    uint64_t now;
    uuid_system_time(&now);
    EXPECT_LE(Timestamp(a), now + 1024);
    EXPECT_GT(Timestamp(a), now - 10'000'000ull * 60);  // within the last minute

    auto node = ReadFile(dir_ / "nodeid");
    ASSERT_EQ(node.size(), 6u);
    EXPECT_EQ(memcmp(node.data(), a.node, 6), 0);
    EXPECT_TRUE(node[0] & 0x80);  // a made-up node id is marked as such
    // The state file was written for the first UUID and is not rewritten
    // within 10 seconds.
    // The file keeps the whole 16-bit sequence; the UUID shows its low 14 bits.
    auto state = ReadFile(dir_ / "state");
    ASSERT_EQ(state.size(), 16u);
    auto want = StateBytes(Timestamp(a), a.node, ClockSeq(a));
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 14, state.begin()));
    EXPECT_EQ(((state[15] << 8) | state[14]) & 0x3FFF, ClockSeq(a));
    for (auto& e : fs::directory_iterator(dir_))  // no temporary files left
        EXPECT_TRUE(e.path().filename() == "nodeid" || e.path().filename() == "state") << e.path();
}

TEST_F(Uuid, ExistingNodeIdIsUsedUnchanged)
{
    const unsigned char node[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    WriteFile(dir_ / "nodeid", {node, node + 6});
    UUID_T u;
    uuid_create(&u);
    EXPECT_EQ(memcmp(u.node, node, 6), 0);
}

TEST_F(Uuid, ClockSequenceFollowsTheStateFile)
{
    const unsigned char node[6] = {0x82, 1, 2, 3, 4, 5};
    WriteFile(dir_ / "nodeid", {node, node + 6});
    uint64_t now;
    uuid_system_time(&now);

    // A past timestamp on this node: the stored sequence is kept.
    WriteFile(dir_ / "state", StateBytes(now - 1000, node, 0x1234));
    UUID_T u;
    uuid_create(&u);
    EXPECT_EQ(ClockSeq(u), 0x1234);

    // A timestamp in the future (the clock went back): the sequence moves on.
    uuid_reset();
    WriteFile(dir_ / "state", StateBytes(now + 10'000'000'000ull, node, 0x1234));
    uuid_create(&u);
    EXPECT_EQ(ClockSeq(u), 0x1235);

    // A state of another node: a random sequence (retried, so that a random
    // value equal to the stored one cannot fail the test).
    const unsigned char other[6] = {0x80, 9, 9, 9, 9, 9};
    bool fresh = false;
    for (int attempt = 0; attempt < 3 && !fresh; ++attempt) {
        uuid_reset();
        WriteFile(dir_ / "state", StateBytes(now - 1000, other, 0x0777));
        uuid_create(&u);
        fresh = ClockSeq(u) != 0x0777 && ClockSeq(u) != 0x0778;
    }
    EXPECT_TRUE(fresh);
    EXPECT_EQ(memcmp(u.node, node, 6), 0);
}

TEST_F(Uuid, WorksWithoutAWritableStateDirectory)
{
    // The state home is a plain file: no directory can be made under it.
    fs::path blocker = home_ / "file";
    WriteFile(blocker, {1});
    setenv("XDG_STATE_HOME", blocker.c_str(), 1);
    uuid_reset();
    std::set<std::string> seen;
    UUID_T first{};
    for (int i = 0; i < 2000; ++i) {  // more than one clock tick's worth
        UUID_T u;
        ASSERT_EQ(uuid_create(&u), 1);
        if (i == 0)
            first = u;
        char text[37];
        uuid_to_string(&u, text);
        seen.insert(text);
        EXPECT_EQ(ClockSeq(u), ClockSeq(first));
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_FALSE(fs::exists(blocker / "kavrondel"));
}

TEST(UuidName, Version3AndFormatting)
{
    // The DNS namespace of RFC 4122.
    UUID_T dns{0x6ba7b810, 0x9dad, 0x11d1, 0x80, 0xb4, {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
    char text[37];
    uuid_to_string(&dns, text);
    EXPECT_STREQ(text, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    UUID_T u;
    uuid_create_md5(&u, dns, "www.example.com", 15);
    uuid_to_string(&u, text);
    EXPECT_STREQ(text, "5df41881-3aed-3515-88a7-2f4a814cf09e");

    EXPECT_EQ(uuid_compare(&u, &u), 0);
    EXPECT_EQ(uuid_compare(&dns, &u), 1);  // time_low decides first
    EXPECT_EQ(uuid_compare(&u, &dns), -1);
    UUID_T v = u;
    v.node[5] ^= 1;
    EXPECT_NE(uuid_compare(&u, &v), 0);
}

}  // namespace

}  // namespace uuid_test
