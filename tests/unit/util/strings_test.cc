// String helpers: copies with SQL_NTS-aware lengths, quoting, keyword
// matching, trimming, searching and file-name extensions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/util.h"

namespace strings_test {

namespace {

// Takes ownership of a malloc'ed text.
std::string Own(char* s)
{
    // A null result is recorded as a failure but does not stop the test: the text becomes "<null>"
    // and free accepts null.
    EXPECT_NE(s, nullptr);
    std::string out = s ? s : "<null>";
    free(s);
    return out;
}

TEST(Strings, CopiesHonourLengths)
{
    // One pointer serves every call below, so each result must pass through Own before the next
    // call overwrites it, or the block leaks.
    char* out = nullptr;
    EXPECT_EQ(strdup_len(&out, "abcdef", 3), 0);
    EXPECT_EQ(Own(out), "abc");
    EXPECT_EQ(strdup_len(&out, "abc", UT_NTS), 0);
    EXPECT_EQ(Own(out), "abc");
    EXPECT_EQ(strdup_len(&out, nullptr, 5), 0);  // no text is an empty text
    EXPECT_EQ(Own(out), "");

    // Quotes come off only when the counted text has at least two characters and starts and ends
    // with the same quote. In 'abc'def a length of 5 covers just 'abc', which gives abc.
    struct {
        const char* in;
        long n;
        const char* want;
    } unq[] = {
        {"'x'", UT_NTS, "x"},     {"\"a b\"", UT_NTS, "a b"}, {"'", UT_NTS, "'"},   {"''", UT_NTS, ""},
        {"'x\"", UT_NTS, "'x\""}, {"'abc'def", 5, "abc"},     {"x'", UT_NTS, "x'"},
    };
    for (auto& c : unq) {
        EXPECT_EQ(strdup_unquoted(&out, c.in, c.n), 0);
        EXPECT_EQ(Own(out), c.want) << c.in;
    }
}

TEST(Strings, QuoteAndUnquote)
{
    // The length counts characters of the input, without the quotes being added. A blank as quote
    // character turns both functions into plain copies.
    EXPECT_EQ(Own(quote_string("PUB", UT_NTS, '"')), "\"PUB\"");
    EXPECT_EQ(Own(quote_string("PUBLIC", 3, '"')), "\"PUB\"");
    EXPECT_EQ(Own(quote_string("PUB", UT_NTS, ' ')), "PUB");
    EXPECT_EQ(Own(quote_string(nullptr, UT_NTS, '\'')), "''");
    EXPECT_EQ(Own(unquote_string("\"PUB\"", UT_NTS, '"')), "PUB");
    EXPECT_EQ(Own(unquote_string("\"PUB\"x", 5, '"')), "PUB");
    EXPECT_EQ(Own(unquote_string("'PUB'", UT_NTS, '"')), "'PUB'");
    EXPECT_EQ(Own(unquote_string("\"", UT_NTS, '"')), "\"");
    EXPECT_EQ(Own(unquote_string("\"PUB\"", UT_NTS, ' ')), "\"PUB\"");
    EXPECT_EQ(Own(unquote_string(nullptr, UT_NTS, '"')), "");
    // Embedded quotes are doubled by quoting and undoubled by unquoting; a
    // one-character name is never stripped.
    EXPECT_EQ(Own(quote_string("a\"b", UT_NTS, '"')), "\"a\"\"b\"");
    EXPECT_EQ(Own(unquote_string("\"a\"\"b\"", UT_NTS, '"')), "a\"b");
    // Quoting two quote characters doubles them to four and adds the outer pair, six in all;
    // unquoting strips the pair and halves the rest back to two. The temporary string lives until
    // the end of the full expression, so its c_str() stays valid during the call.
    EXPECT_EQ(Own(unquote_string(Own(quote_string("\"\"", UT_NTS, '"')).c_str(), UT_NTS, '"')), "\"\"");
    EXPECT_EQ(Own(unquote_string("\"\"", UT_NTS, '"')), "");
    EXPECT_EQ(Own(unquote_string("x", UT_NTS, '"')), "x");
}

TEST(Strings, KeywordsBlanksAndSearch)
{
    // A match skips blanks before and after the keyword and returns the text that follows. The
    // keyword has to end at a blank or at the end of the text, which is why "wherever" fails. Only
    // the exact variant heeds case.
    EXPECT_STREQ(match_keyword("WHERE", "  where a = 1"), "a = 1");
    EXPECT_STREQ(match_keyword("WHERE", "\twhere"), "");
    EXPECT_EQ(match_keyword("WHERE", "wherever a"), nullptr);
    EXPECT_EQ(match_keyword("WHERE", "whe"), nullptr);
    EXPECT_STREQ(match_keyword_exact("ON", " ON x"), "x");
    EXPECT_EQ(match_keyword_exact("ON", " on x"), nullptr);

    EXPECT_STREQ(skip_blanks(" \t\r\nx "), "x ");
    // trim_right cuts the text in place, so it needs a writable array, not a literal. It returns
    // the last character kept, or null if nothing is left.
    char t1[] = "abc \t\n";
    EXPECT_STREQ(trim_right(t1), "c");
    EXPECT_STREQ(t1, "abc");
    char t2[] = "   ";
    EXPECT_EQ(trim_right(t2), nullptr);
    EXPECT_STREQ(t2, "");

    const char* hay = "select * FROM Orders";
    // EXPECT_EQ on char pointers compares addresses, so these check the position found: "select *
    // " is 9 characters long. An empty needle matches at the start.
    EXPECT_EQ(stristr(hay, "from"), hay + 9);
    EXPECT_EQ(stristr(hay, "ORDERS"), hay + 14);
    EXPECT_EQ(stristr(hay, "ordersx"), nullptr);
    EXPECT_EQ(stristr(hay, ""), hay);
}

TEST(Strings, FileExtensions)
{
    // Mode 2 adds the extension only where there is none, mode 1 replaces or adds it, and mode 0
    // strips it. Dots in directory names don't count, nor does the leading dot of a name such as
    // .profile.
    struct {
        const char* path;
        const char* ext;
        int mode;
        const char* want;
    } cases[] = {
        {"C:\\dir.d\\init", "sql", 2, "C:\\dir.d\\init.sql"},
        {"/etc/dir.d/init", "sql", 2, "/etc/dir.d/init.sql"},
        {"/etc/init.txt", "sql", 2, "/etc/init.txt"},
        {"/etc/init.txt", "sql", 1, "/etc/init.sql"},
        {"/etc/init", "sql", 1, "/etc/init.sql"},
        {"/etc/init.txt", nullptr, 0, "/etc/init"},
        {".profile", nullptr, 0, ".profile"},
        {"/home/u/.profile", "sql", 2, "/home/u/.profile.sql"},
    };
    for (auto& c : cases)
        EXPECT_EQ(set_file_ext(c.path, c.ext, c.mode), c.want) << c.path << " " << c.mode;
    // No fixed buffer: a path longer than any limit comes back whole.
    std::string longpath(10000, 'p');
    EXPECT_EQ(set_file_ext(longpath.c_str(), "sql", 2), longpath + ".sql");
}

TEST(Strings, ProcessNameErrorTextAndCopies)
{
    // The test executable is unit_util: no dot, so the whole name, upper-cased.
    EXPECT_STREQ(get_process_name(), "UNIT_UTIL");
    char text[256];
    EXPECT_STREQ(error_text(ENOENT, text, sizeof text), strerror(ENOENT));
    // An unknown error number must still show up in the message.
    EXPECT_NE(std::string(error_text(99999, text, sizeof text)).find("99999"), std::string::npos);

    char buf[16];
    char* end = str_stpcpy(buf, "abc");
    EXPECT_EQ(end, buf + 3);
    EXPECT_EQ(*end, '\0');
    // The return value is the full formatted length, 6, although a size of 4 leaves room for three
    // digits and the terminator.
    EXPECT_EQ(str_printf(buf, 4, "%d", 123456), 6);
    EXPECT_STREQ(buf, "123");
}

}  // namespace

}  // namespace strings_test
