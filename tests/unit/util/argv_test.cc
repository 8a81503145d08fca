// Argument splitting: blanks, both quote kinds, backslash escapes, empty
// arguments, vector growth and arguments longer than any fixed buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/util.h"

namespace argv_test {

namespace {

// Runs text through build_argv and copies the arguments into strings, so tests can compare by
// value after free_argv has released the vector. The checks are EXPECT rather than ASSERT because
// gtest's fatal assertions need a void function; hence the explicit return on a null vector.
std::vector<std::string> Split(const char* text)
{
    int argc = -1;
    char** argv = nullptr;
    EXPECT_EQ(build_argv(text, &argc, &argv), 0);
    std::vector<std::string> out;
    EXPECT_NE(argv, nullptr);
    if (!argv)
        return out;
    for (int i = 0; i < argc; ++i)
        out.emplace_back(argv[i]);
    // The vector carries a null after its last argument, so n arguments take n + 1 slots.
    EXPECT_EQ(argv[argc], nullptr);
    free_argv(argv);
    return out;
}

using V = std::vector<std::string>;

TEST(Argv, SplitsLikeACommandLine)
{
    // A backslash disappears only before a quote or another backslash: a\"b gives a"b, while a\nb
    // keeps both characters.
    struct {
        const char* text;
        V want;
    } cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"-H host -S 5000", {"-H", "host", "-S", "5000"}},
        {"  -H\t\"my host\" -S 12", {"-H", "my host", "-S", "12"}},
        {"a\\ b", {"a\\", "b"}},  // backslash before a blank stays
        {"a\\\"b c\\'d e\\\\f", {"a\"b", "c'd", "e\\f"}},
        {"'say \"hi\"' \"it's\"", {"say \"hi\"", "it's"}},
        {"\"\" x ''", {"", "x", ""}},                // empty quoted arguments
        {"pre\"fix mid\"post", {"prefix midpost"}},  // quotes inside an argument
        {"\"unclosed quote", {"unclosed quote"}},
        {"a\\nb", {"a\\nb"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(Split(c.text), c.want) << c.text;
}

TEST(Argv, NullTextAndGrowth)
{
    // Both outputs start out non-empty, which proves that the failing call resets them.
    int argc = 5;
    char** argv = reinterpret_cast<char**>(&argc);
    EXPECT_EQ(build_argv(nullptr, &argc, &argv), -1);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv, nullptr);
    free_argv(nullptr);

    // Distinct arguments around ten and well beyond it expose any entry lost or misplaced while
    // the vector grows.
    for (int n : {9, 10, 11, 15, 100}) {
        std::string text;
        V want;
        for (int i = 0; i < n; ++i) {
            text += " a" + std::to_string(i);
            want.push_back("a" + std::to_string(i));
        }
        EXPECT_EQ(Split(text.c_str()), want) << n;
    }
}

TEST(Argv, LongArgumentsAreKeptWhole)
{
    std::string big(5000, 'x');
    std::string quoted(3000, 'y');
    std::string text = "-H " + big + " \"" + quoted + " z\"";
    EXPECT_EQ(Split(text.c_str()), (V{"-H", big, quoted + " z"}));
}

}  // namespace

}  // namespace argv_test
