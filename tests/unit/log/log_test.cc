// Logger: quiet standard error without a sink, line styles, masks, format
// expansion and the sink constructors. Its own executable: the sink list,
// once created, stays for the life of the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kvtest.h"
#include "util/util.h"

namespace log_test {

namespace {

struct Line {
    int level;
    std::string text;
};

// The text with every digit replaced by '9': compares time stamps by shape.
std::string Shape(std::string text)
{
    for (char& c : text)
        if (c >= '0' && c <= '9')
            c = '9';
    return text;
}

void Capture(LogSink* sink, int level, const char* text)
{
    static_cast<std::vector<Line>*>(sink->user)->push_back({level, text});
}

TEST(LogDeathTest, WithoutSinkOnlyErrorsReachStandardError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process with no sink yet
    auto run = [] {
        log_write(LOG_LEVEL_DEBUG, "f.cc", 1, "debug line");
        log_write(LOG_LEVEL_WARNING, "f.cc", 2, "warning line");
        errno = ENOENT;
        log_write(LOG_LEVEL_ERROR, "f.cc", 3, "a%mb %d%%\nnot this", 7);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        log_write(-1, "f.cc", 4, "at %F:%L");  // the logger's own conversions
#pragma GCC diagnostic pop
        exit(0);
    };
    std::string want = "^a" + std::string(strerror(ENOENT)) + "b 7%\nat f.cc:4\n$";
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), want);
}

TEST(Log, ExpandFormat)
{
    char out[64];
    EXPECT_STREQ(log_expand_format("x %F:%L %s", "file.cc", 42, 0, out, sizeof out), "x file.cc:42 %s\n");
    EXPECT_STREQ(log_expand_format("one\ntwo", nullptr, 0, 0, out, sizeof out), "one\n");
    EXPECT_STREQ(log_expand_format("100%%", nullptr, 0, 0, out, sizeof out), "100%%\n");
    // Error texts go through printf later: their percent signs are doubled.
    std::string m = std::string(log_expand_format("%m", nullptr, 0, EACCES, out, sizeof out));
    EXPECT_EQ(m, std::string(strerror(EACCES)) + "\n");
    // A small buffer is filled and still ends in exactly one newline; a
    // "%" pair is never split.
    char tiny[6];
    EXPECT_STREQ(log_expand_format("abcdefgh", nullptr, 0, 0, tiny, sizeof tiny), "abcd\n");
    EXPECT_STREQ(log_expand_format("abc%d", nullptr, 0, 0, tiny, sizeof tiny), "abc\n");
}

TEST(Log, SinksStylesAndMasks)
{
    std::vector<Line> lines;
    LogSink* s = log_new_sink_fn(LOG_LEVEL_DEBUG, LOG_ALL_CHANNELS, LOG_STYLE_TIME | LOG_STYLE_LEVEL, Capture, nullptr);
    ASSERT_NE(s, nullptr);
    s->user = &lines;
    log_write(LOG_LEVEL_ERROR, "src.cc", 7, "value %d", 5);
    ASSERT_EQ(lines.size(), 1u);
    // Style 6: month/day/year, time, level name, then ": " before the text.
    EXPECT_EQ(Shape(lines[0].text), "99/99/9999 99:99:99 ERROR: value 9\n");

    // Style 3: a date line once per day, then a short time stamp, no colon.
    lines.clear();
    s->style = LOG_STYLE_DATE | LOG_STYLE_TIME;
    log_write(LOG_LEVEL_INFO, nullptr, 0, "first");
    log_write(LOG_LEVEL_INFO, nullptr, 0, "second");
    ASSERT_EQ(lines.size(), 3u);
    time_t now = time(nullptr);
    char date[64];
    strftime(date, sizeof date, "\n\t\t%a %b %d %Y\n", localtime(&now));
    EXPECT_EQ(lines[0].text, date);
    EXPECT_EQ(Shape(lines[1].text), "99:99:99 first\n");

    // Source position and clamped levels.
    lines.clear();
    s->style = LOG_STYLE_LEVEL | LOG_STYLE_SOURCE;
    log_write(9, "a.cc", 3, "high");
    log_write(-1, "a.cc", 4, "low");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "DEBUG (a.cc:3): high\n");
    EXPECT_EQ(lines[0].level, 7);
    EXPECT_EQ(lines[1].text, "EMERG (a.cc:4): low\n");

    // Masks: levels up to the given one take the channel bits.
    log_set_mask(s, 3, 4);
    EXPECT_TRUE(s->masks[0] & 4);
    EXPECT_TRUE(s->masks[3] & 4);
    EXPECT_FALSE(s->masks[4] & 4);
    EXPECT_FALSE(s->masks[7] & 4);
    log_set_level(s, LOG_LEVEL_WARNING);
    lines.clear();
    s->style = 0;
    log_write(LOG_LEVEL_INFO, nullptr, 0, "dropped");
    log_write_channel(LOG_LEVEL_WARNING, nullptr, 0, 2, "kept");
    log_write_channel(LOG_LEVEL_INFO, nullptr, 0, 0, "channel 0 always");
    log_warning("short %s", "form");
    log_debug("dropped too");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "kept\n");
    EXPECT_EQ(lines[1].text, "channel 0 always\n");
    EXPECT_EQ(lines[2].text, "short form\n");

    // A text longer than the line buffer (a long file name) stays whole; one
    // beyond 64 KB is cut and still ends with its newline.
    lines.clear();
    std::string big(5000, 'x');
    log_write(LOG_LEVEL_ERROR, nullptr, 0, "%s", big.c_str());
    std::string huge(70000, 'y');
    log_write(LOG_LEVEL_ERROR, nullptr, 0, "%s", huge.c_str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, big + "\n");
    EXPECT_EQ(lines[1].text.size(), 2047u);
    EXPECT_EQ(lines[1].text.back(), '\n');
    log_close(s);
}

TEST(Log, StreamFileAndNullSinks)
{
    std::string path = (kv::TempDir() / "log.txt").string();
    LogSink* f = log_open_file(path.c_str(), LOG_LEVEL_INFO, LOG_ALL_CHANNELS, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(log_open_file((kv::TempDir() / "no/such/dir/x").c_str(), 7, LOG_ALL_CHANNELS, 0), nullptr);
    LogSink* n = log_open_null(LOG_LEVEL_DEBUG, LOG_ALL_CHANNELS, 0);
    char buf[256] = {0};
    FILE* mem = fmemopen(buf, sizeof buf, "w");
    LogSink* st = log_open_stream(mem, LOG_LEVEL_ERROR, LOG_ALL_CHANNELS, LOG_STYLE_LEVEL);
    log_set_program_name("prog");
    log_write(LOG_LEVEL_ERROR, nullptr, 0, "both %d", 1);
    log_write(LOG_LEVEL_INFO, nullptr, 0, "file only");
    log_close(st);  // the stream stays open
    fputs("after", mem);
    fclose(mem);
    EXPECT_STREQ(buf, "ERROR: both 1\nafter");
    log_close_all();  // closes the file sink and its file
    log_write(LOG_LEVEL_ERROR, nullptr, 0, "dropped once every sink is closed");
    FILE* in = fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char text[256] = {0};
    size_t got = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    EXPECT_EQ(std::string(text, got), "both 1\nfile only\n");
    (void)n;

    uint32_t bits = 0;
    const LogChannelName names[] = {{"sql", 1}, {"net", 2}, {"cache", 8}};
    EXPECT_EQ(log_parse_channels("sql,cache", names, 3, &bits), 0);
    EXPECT_EQ(bits, 9u);
    EXPECT_EQ(log_parse_channels("sql,SQL", names, 3, &bits), -1);
    EXPECT_EQ(bits, 1u);
}

}  // namespace

}  // namespace log_test
