// Platform layer: recursive locks, process facts, the string table and
// message boxes that become log lines.
#include <gtest/gtest.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "util/util.h"

namespace platform_test {

namespace {

TEST(Platform, CriticalSectionsAreRecursiveAndExclusive)
{
    CritSection cs{};
    crit_enter(&cs);  // not initialised yet: a no-op, never a crash
    crit_leave(&cs);
    crit_init(&cs);
    crit_enter(&cs);
    crit_enter(&cs);  // the owner may enter again
    std::atomic<bool> other{true};
    std::thread([&] { other = crit_try_enter(&cs); }).join();
    EXPECT_FALSE(other);
    // A leave by a thread that does not hold the lock leaves it held.
    std::thread([&] { crit_leave(&cs); }).join();
    std::thread([&] { other = crit_try_enter(&cs); }).join();
    EXPECT_FALSE(other);
    crit_leave(&cs);
    std::thread([&] { other = crit_try_enter(&cs); }).join();
    EXPECT_FALSE(other) << "still entered once";
    crit_leave(&cs);
    std::thread([&] {
        other = crit_try_enter(&cs);
        if (other)
            crit_leave(&cs);
    }).join();
    EXPECT_TRUE(other) << "free once the owner left as often as it entered";

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                PlatLock hold(&cs);
                PlatLock again(&cs);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    crit_delete(&cs);

    PlatMutex* m = plat_mutex_create();
    ASSERT_NE(m, nullptr);
    {
        PlatLock a(m);
        PlatLock b(m);
        std::thread([&] { other = plat_mutex_trylock(m); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_TRUE(plat_mutex_trylock(m));
    plat_mutex_unlock(m);
    plat_mutex_destroy(m);
}

// A lock taken while the process has one thread (no locked instruction) is
// still held, and given up, once a second thread exists; run in a fresh
// process, which has one thread until the test makes the second.
TEST(Platform, CriticalSectionTakenBeforeTheSecondThreadHoldsAfterIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        if (__libc_single_threaded == 0)
            _exit(2);
        CritSection cs{};
        crit_init(&cs);
        crit_enter(&cs);
        crit_enter(&cs);
        std::atomic<bool> got{true};
        std::thread([&] { got = crit_try_enter(&cs); }).join();
        if (got || __libc_single_threaded != 0)
            _exit(3);
        crit_leave(&cs);
        crit_leave(&cs);
        std::thread([&] {
            got = crit_try_enter(&cs);
            if (got)
                crit_leave(&cs);
        }).join();
        _exit(got && crit_try_enter(&cs) ? 0 : 4);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(Platform, ProcessFacts)
{
    EXPECT_EQ(plat_process_id(), static_cast<uint64_t>(getpid()));
    uint64_t main_id = plat_thread_id(), other_id = 0;
    std::thread([&] { other_id = plat_thread_id(); }).join();
    EXPECT_NE(main_id, other_id);
    EXPECT_EQ(plat_exe_name(), "unit_platform");
    EXPECT_EQ(plat_module_path(), plat_exe_path());  // linked statically into the test
    EXPECT_EQ(plat_module_dir() + "unit_platform", plat_exe_path());
    std::string tmp = plat_temp_dir();
    EXPECT_EQ(tmp.back(), '/');
    EXPECT_FALSE(plat_host_name().empty());
    EXPECT_FALSE(plat_home_dir().empty());
    uint64_t t0 = plat_tick_count();
    usleep(20000);
    EXPECT_GE(plat_tick_count() - t0, 19u);
}

struct Captured {
    std::vector<std::string> lines;
};

void Capture(LogSink* sink, int level, const char* text)
{
    static_cast<Captured*>(sink->user)->lines.push_back(std::to_string(level) + " " + text);
}

TEST(Platform, StringTableAndMessageBoxes)
{
    static const PlatString table[] = {{5, "Could not create the handle tables."}, {202, "caf\xC3\xA9 needed"}};
    plat_set_strings(table, 2);
    EXPECT_STREQ(plat_load_string(5), table[0].text);
    EXPECT_EQ(plat_load_string(6), nullptr);
    char buf[5];
    EXPECT_EQ(plat_load_string_buf(202, buf, sizeof buf), 3u);  // never cuts the 2-byte character
    EXPECT_STREQ(buf, "caf");
    EXPECT_EQ(plat_load_string_buf(7, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");

    Captured cap;
    LogSink* s = log_new_sink_fn(LOG_LEVEL_DEBUG, LOG_ALL_CHANNELS, 0, Capture, nullptr);
    s->user = &cap;
    EXPECT_EQ(plat_message_box("text", "Driver", PLAT_MB_ICONERROR), PLAT_IDOK);
    EXPECT_EQ(plat_message_box_id(5, "Driver", PLAT_MB_OK), PLAT_IDOK);
    EXPECT_EQ(plat_message_box_id(99, nullptr, PLAT_MB_ICONWARNING), PLAT_IDOK);
    log_close(s);
    ASSERT_EQ(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[0], "3 Driver: text\n");
    EXPECT_EQ(cap.lines[1], "3 Driver: Could not create the handle tables.\n");
    EXPECT_EQ(cap.lines[2], "3 warning message: string 99\n");
    plat_set_strings(nullptr, 0);
    EXPECT_EQ(plat_load_string(5), nullptr);
}

}  // namespace

}  // namespace platform_test
