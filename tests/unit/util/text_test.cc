// UTF-16 <-> UTF-8 conversions: round trips, ill-formed input, bounded
// outputs that never split a character, copy-outs and case mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/util.h"

namespace text_test {

namespace {

std::string Utf8(const char16_t* w, long n = UT_NTS)
{
    char* s = wide_to_utf8_dupn(w, n);
    EXPECT_NE(s, nullptr);
    std::string out = s ? s : "";
    free(s);
    return out;
}

std::u16string Utf16(const std::string& s)
{
    // An exact-size heap copy without terminator: ASan sees any over-read.
    std::vector<char> bytes(s.begin(), s.end());
    char16_t* w = utf8_to_wide_dupn(bytes.empty() ? "" : bytes.data(), static_cast<long>(bytes.size()));
    EXPECT_NE(w, nullptr);
    std::u16string out = w ? w : u"";
    free(w);
    return out;
}

std::string B(const char* s) { return s; }

TEST(Text, RoundTripsWithLengthsInTheRightUnits)
{
    struct Case {
        std::u16string wide;
        std::string utf8;
        size_t code_points;
    } cases[] = {
        {u"", "", 0},
        {u"plain", "plain", 5},
        {u"\u00e9", "\xC3\xA9", 1},
        {u"\u20ac", "\xE2\x82\xAC", 1},
        {u"\uffff", "\xEF\xBF\xBF", 1},
        {u"\U0001F600", "\xF0\x9F\x98\x80", 1},
        {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 2},
        {u"a\u00e9\u20ac\U0001F600z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8(c.wide.c_str()), c.utf8);
        EXPECT_EQ(Utf16(c.utf8), c.wide);
        EXPECT_EQ(wide_utf8_length(c.wide.c_str(), UT_NTS), c.utf8.size());
        EXPECT_EQ(utf8_char_count(c.utf8.c_str(), UT_NTS), c.wide.size());  // a non-BMP character is 2 units
        EXPECT_EQ(utf8_wide_length(c.utf8.c_str(), static_cast<long>(c.utf8.size())), c.wide.size());
        EXPECT_EQ(utf8_code_points(c.utf8.c_str(), c.utf8.size()), c.code_points);
        char* d = wide_to_utf8_dup(c.wide.c_str());
        EXPECT_EQ(B(d), c.utf8);
        free(d);
        char16_t* w = utf8_to_wide_dup(c.utf8.c_str());
        EXPECT_EQ(std::u16string(w), c.wide);
        free(w);
    }
}

TEST(Text, IllFormedUtf8BecomesReplacementWithoutOverRead)
{
    const std::u16string R = u"\ufffd";
    struct Case {
        std::string in;
        std::u16string want;
    } cases[] = {
        {"a\x80z", u"a" + R + u"z"},              // stray continuation byte
        {"a\xC3", u"a" + R},                      // truncated at the end
        {"\xE2\x82", R},                          // truncated 3-byte form: one U+FFFD
        {"\xF0\x9F\x98", R},                      // truncated 4-byte form
        {"\xE2(\xA1", R + u"(" + R},              // bad continuation
        {"\xC0\xAF", R + R},                      // overlong
        {"\xE0\x80\xAF", R + R + R},              // overlong 3-byte
        {"\xED\xA0\x80", R + R + R},              // encoded surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},      // above U+10FFFF
        {"\xFF\xFEok", R + R + u"ok"},            // bytes that never start a sequence
        {"\xC3\xA9\x80\x80", u"\u00e9" + R + R},  // valid, then strays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(Utf16(c.in), c.want);
        EXPECT_EQ(utf8_wide_length(c.in.data(), static_cast<long>(c.in.size())), c.want.size());
    }
    // An explicit length that ends inside a sequence reads only that far.
    std::vector<char> emoji = {'\xF0', '\x9F', '\x98', '\x80'};
    char16_t* w = utf8_to_wide_dupn(emoji.data(), 2);
    EXPECT_EQ(std::u16string(w), R);
    free(w);
}

TEST(Text, LoneSurrogatesBecomeReplacement)
{
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::u16string in;
        std::string want;
    } cases[] = {
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a" + R + "b"},
        {std::u16string(1, char16_t(0xDC00)), R},
        {std::u16string(u"x") + char16_t(0xD83D), "x" + R},               // high at the end
        {std::u16string(1, char16_t(0xDE00)) + char16_t(0xD83D), R + R},  // reversed pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(c.in.c_str()), c.want);
        EXPECT_EQ(wide_utf8_length(c.in.c_str(), UT_NTS), c.want.size());
    }
    // A pair cut off by an explicit length is a lone surrogate.
    EXPECT_EQ(Utf8(u"\U0001F600", 1), R);
}

TEST(Text, BoundedConversionsTakeWholeCharactersOnly)
{
    char out[16];
    size_t len = 99;
    // A 3-byte character in a 3-byte buffer: only the terminator fits.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(wide_to_utf8_buf(u"\u20ac", out, 3, &len), -1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(wide_to_utf8_buf(u"\u20ac", out, 4, &len), 0);
    EXPECT_EQ(B(out), "\xE2\x82\xAC");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(wide_to_utf8_buf(u"a\U0001F600", out, 5, &len), -1);
    EXPECT_EQ(B(out), "a");
    EXPECT_EQ(wide_to_utf8_buf(nullptr, out, 5, &len), -1);
    EXPECT_EQ(wide_to_utf8_buf(u"a", out, 0, &len), -1);

    // Counted conversion: stops before a character that does not fit and
    // reports the units it used.
    size_t consumed = 99;
    EXPECT_EQ(wide_to_utf8_n(u"ab\U0001F600c", out, 5, 5, &consumed), 2u);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(wide_to_utf8_n(u"ab\U0001F600c", out, 5, 6, &consumed), 6u);
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(wide_to_utf8_n(u"abc", out, 2, 16, &consumed), 2u);  // exactly n units
    EXPECT_EQ(wide_to_utf8_n(u"abc", out, -5, 16, &consumed), 0u);
    EXPECT_EQ(wide_to_utf8(u"a\u00e9\u20ac", out, 4), 3u);

    // UTF-8 to UTF-16 never splits a pair.
    char16_t w[8];
    EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80", 5, w, 2, &consumed), 1u);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80", 5, w, 3, &consumed), 3u);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(utf8_to_wide_n("a\xF0\x9F\x98\x80z", w, 2), 1u);
    EXPECT_EQ(utf8_to_wide_buf("abc\xF0\x9F\x98\x80", w, 5, &len), -1);
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(utf8_to_wide_buf("abc\xF0\x9F\x98\x80", w, 6, &len), 0);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::u16string(utf8_to_wide_ncpy(w, "\xF0\x9F\x98\x80xyz", 3)), u"\U0001F600");
    EXPECT_EQ(std::u16string(utf8_to_wide_ncpy(w, "\xF0\x9F\x98\x80xyz", 2)), u"");
}

TEST(Text, CutsEndOnCharacterBoundaries)
{
    const char* s = "a\xC3\xA9\xF0\x9F\x98\x80";  // 1 + 2 + 4 bytes
    struct {
        size_t max, want;
    } cuts[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 7}, {100, 7}};
    for (auto c : cuts)
        EXPECT_EQ(utf8_cut(s, 7, c.max), c.want) << c.max;
    // Stray continuation bytes stand alone, so any point between them is a boundary.
    EXPECT_EQ(utf8_cut("\x80\x80\x80\x80\x80\x80", 6, 5), 5u);
    EXPECT_EQ(utf8_cut("a\xE2\x82\x80\x80\x80", 6, 5), 5u);
    EXPECT_EQ(utf8_cut("a\xE2\x82\x80\x80\x80", 6, 3), 1u);

    const char16_t* w = u"a\U0001F600b";
    EXPECT_EQ(utf16_cut(w, 4, 2), 1u);
    EXPECT_EQ(utf16_cut(w, 4, 3), 3u);
    EXPECT_EQ(utf16_cut(w, 4, 1), 1u);
}

TEST(Text, WideOutputHelperOfTheEntryPoints)
{
    char16_t w[8];
    size_t len = 0;
    memset(w, 0x55, sizeof w);
    EXPECT_EQ(utf8_to_wide_out("abcdef", w, 4, &len), -1);
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(utf8_to_wide_out("abcdef", nullptr, 0, &len), 0);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(utf8_to_wide_out("abcdef", w, 7, &len), 0);
    EXPECT_EQ(std::u16string(w), u"abcdef");
    EXPECT_EQ(utf8_to_wide_out("abc", w, 0, &len), -1);
    EXPECT_EQ(utf8_to_wide_out(nullptr, w, 8, &len), -1);
    // The length counts UTF-16 units; a pair is never split by the cut.
    EXPECT_EQ(utf8_to_wide_out("x\xF0\x9F\x98\x80", w, 3, &len), -1);
    EXPECT_EQ(std::u16string(w), u"x");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(utf8_to_wide_out_n("abcdef", 2, w, 8, &len), 0);
    EXPECT_EQ(std::u16string(w), u"ab");
    EXPECT_EQ(len, 2u);
}

TEST(Text, CopyOuts)
{
    char out[8];
    size_t len = 0;
    EXPECT_EQ(utf8_copy_out("a\xC3\xA9z", UT_NTS, out, 3, &len), -1);
    EXPECT_EQ(B(out), "a");
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(utf8_copy_out("a\xC3\xA9z", 3, out, 8, &len), 0);
    EXPECT_EQ(B(out), "a\xC3\xA9");
    EXPECT_EQ(utf8_copy_out("abc", UT_NTS, nullptr, 0, &len), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(utf8_copy_out(nullptr, UT_NTS, out, 8, &len), -1);

    char16_t w[8];
    EXPECT_EQ(wide_copy_out(u"a\U0001F600", UT_NTS, w, 3, &len), -1);
    EXPECT_EQ(std::u16string(w), u"a");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(wide_copy_out(u"a\U0001F600", UT_NTS, w, 4, &len), 0);
    EXPECT_EQ(std::u16string(w), u"a\U0001F600");
    EXPECT_EQ(wide_copy_out(u"abc", UT_NTS, w, 0, &len), -1);
}

TEST(Text, AnsiHelpersCountRealUnits)
{
    char16_t w[8];
    size_t len = 0;
    // Sizes and lengths in bytes: 2 per UTF-16 unit of the whole text.
    EXPECT_EQ(ansi_to_wide_buf("\xC3\xA9t\xC3\xA9", w, sizeof w, &len), 0);
    EXPECT_EQ(std::u16string(w), u"\u00e9t\u00e9");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(ansi_to_wide_buf("a\xF0\x9F\x98\x80", w, 6, &len), -1);  // room for 2 units: "a" + terminator
    EXPECT_EQ(std::u16string(w), u"a");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(ansi_to_wide_buf("abc", nullptr, 0, &len), 0);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(ansi_to_wide_buf("abc", w, 1, &len), -1);
    EXPECT_EQ(ansi_to_wide_buf(nullptr, w, 8, &len), -1);

    char16_t* d = ansi_to_wide_dup("\xC3\xA9xyz", 3);
    EXPECT_EQ(std::u16string(d), u"\u00e9x");
    free(d);
    char* n = wide_to_ansi_dup(u"\U0001F600");
    EXPECT_EQ(B(n), "\xF0\x9F\x98\x80");
    free(n);
    EXPECT_EQ(std::u16string(ansi_to_wide_len(w, "\xE2\x82\xAC!")), u"\u20ac!");

    char out[6];
    EXPECT_EQ(B(ansi_to_utf8_buf(out, "ab\xE2\x82\xAC", 6)), "ab\xE2\x82\xAC");
    EXPECT_EQ(B(ansi_to_utf8_buf(out, "abc\xE2\x82\xAC", 6)), "abc");
    EXPECT_EQ(B(ansi_to_utf8_buf(out, "a\xFF", 6)), "a\xEF\xBF\xBD");
}

TEST(Text, CaseMappingUsesSimpleMappings)
{
    struct Case {
        const char* in;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"Hello, World 42", "HELLO, WORLD 42", "hello, world 42"},
        {"\xC3\xA0\xC3\xBE\xC3\xB7", "\xC3\x80\xC3\x9E\xC3\xB7", "\xC3\xA0\xC3\xBE\xC3\xB7"},  // U+00F7 stays
        {"\xC3\xBF", "\xC5\xB8", "\xC3\xBF"},                                                  // U+00FF -> U+0178
        {"\xC2\xB5", "\xCE\x9C", "\xC2\xB5"},                                                  // U+00B5 -> U+039C
        {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},                                                  // sharp s unchanged
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                          // U+10428 -> U+10400
        {"\xCE\xA3\xCF\x83", "\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},
    };
    for (const auto& c : cases) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_EQ(B(utf8_toupper(buf, sizeof buf)), c.upper) << c.in;
        snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_EQ(B(utf8_tolower(buf, sizeof buf)), c.lower) << c.in;
    }
    // The result may need more bytes than the text: U+0250 (2 bytes) upper-cases
    // to U+2C6F (3 bytes). The size bounds it and no character is cut.
    char buf[8] = "a\xC9\x90";
    EXPECT_EQ(B(utf8_toupper(buf, 4)), "A");
    strcpy(buf, "a\xC9\x90");
    EXPECT_EQ(B(utf8_toupper(buf, 5)), "A\xE2\xB1\xAF");
    EXPECT_EQ(uc_toupper(U'z'), U'Z');
    EXPECT_EQ(uc_tolower(U'\u0178'), U'\u00ff');
}

}  // namespace

}  // namespace text_test
