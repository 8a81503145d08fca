// Query-template expander.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlparse/sql_template.h"

namespace template_test {

namespace {

// Template notation of these tests: $n argument n; ?L t n if; :L t n
// else-if; !L else; .L end (L, t, n single digits).
std::string tmpl(const std::string& notation)
{
    std::string out;
    for (size_t i = 0; i < notation.size(); i++) {
        char c = notation[i];
        auto digit = [&](size_t k) { return static_cast<char>(notation[i + k] - '0'); };
        switch (c) {
        case '$':
            out += {'\xFF', '\x01', digit(1)};
            i += 1;
            break;
        case '?':
            out += {'\xFF', '\x02', digit(1), digit(2), digit(3)};
            i += 3;
            break;
        case ':':
            out += {'\xFF', '\x03', digit(1), digit(2), digit(3)};
            i += 3;
            break;
        case '!':
            out += {'\xFF', '\x04', digit(1)};
            i += 1;
            break;
        case '.':
            out += {'\xFF', '\x05', digit(1)};
            i += 1;
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string expand(const std::string& t, std::vector<std::string> args, std::vector<bool> null = {})
{
    std::vector<char*> ptrs;
    for (size_t i = 0; i < args.size(); i++)
        ptrs.push_back(i < null.size() && null[i] ? nullptr : args[i].data());
    MemPool pool;
    mpl_init(&pool);
    EXPECT_EQ(ExpandQueryTemplate(&pool, t.c_str(), ptrs.data(), static_cast<int>(ptrs.size())), 0);
    std::string out = mpl_finish(&pool);
    mpl_destroy(&pool);
    return out;
}

TEST(QueryTemplate, Arguments)
{
    EXPECT_EQ(expand(tmpl("a=$1, b=$2, c=$3"), {"x", "y"}), "a=x, b=y, c=NULL");
    EXPECT_EQ(expand(tmpl("[$1]"), {"x"}, {true}), "[]");       // null argument: nothing
    EXPECT_EQ(expand(tmpl("'$1'"), {"O'Brien"}), "'O'Brien'");  // inserted as it stands
    // A marker cut short ends the text; an unknown code is text.
    EXPECT_EQ(expand("ab\xFF", {}), "ab");
    EXPECT_EQ(expand("ab\xFF\x01", {}), "ab");
    EXPECT_EQ(expand("a\xFF\x09z", {}), "a\xFF\x09z");
}

// The catalog templates' pattern condition on column C with argument 1.
const std::string kPattern = tmpl(" ?121 ?231 C LIKE '$1' ESCAPE '\\' AND !2 C = '$1' AND .2 .1");

TEST(QueryTemplate, PatternCondition)
{
    struct Case {
        const char* arg;
        bool null;
        const char* expected;
    } cases[] = {
        {"", true, " "},  // missing: any name
        {"%", false, " "},
        {"", false, "   C = '' AND  "},  // empty: only empty names
        {"   ", false, "   C = '   ' AND  "},
        {"% ", false, "   C LIKE '% ' ESCAPE '\\' AND  "},
        {"a_b", false, "   C LIKE 'a_b' ESCAPE '\\' AND  "},
        {"_ab", false, "   C LIKE '_ab' ESCAPE '\\' AND  "},
        {"a\\_b", false, "   C = 'a_b' AND  "},    // escaped wildcard: equality, unescaped
        {"a\\bc", false, "   C = 'a\\bc' AND  "},  // backslash before a letter stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand(kPattern, {c.arg}, {c.null}), c.expected) << c.arg;
}

TEST(QueryTemplate, BranchesAndNesting)
{
    const std::string chain = tmpl("<?111 blank :131 wild !1 plain .1>");
    EXPECT_EQ(expand(chain, {""}, {true}), "< blank >");
    EXPECT_EQ(expand(chain, {"%"}), "< blank >");
    EXPECT_EQ(expand(chain, {""}), "< plain >");
    EXPECT_EQ(expand(chain, {"a%"}), "< wild >");
    EXPECT_EQ(expand(chain, {"ab"}), "< plain >");
    // Skipping steps over whole markers: argument 255 is no stray mark byte
    const std::string nested = tmpl("?121 [?222 in $1 !2 out .2] !1 none .1 $9");
    EXPECT_EQ(expand(nested, {"a", "b"}), " [ in a ]  NULL");
    EXPECT_EQ(expand(nested, {"a", ""}, {false, true}), " [ out ]  NULL");
    EXPECT_EQ(expand(nested, {"", "b"}, {true}), " none  NULL");
    // (a byte scan would take the operand 0xFF and the text after it for the
    // end of section 1)
    std::string skip_arg = tmpl("?121 x") + "\xFF\x01\xFF\x05\x01" + tmpl(" z .1 y");
    EXPECT_EQ(expand(skip_arg, {""}, {true}), " y");
    EXPECT_EQ(expand(skip_arg, {"a"}), " xNULL\x05\x01 z  y");
    EXPECT_EQ(expand(tmpl("?191 never !1 always .1"), {"a"}), " always ");  // unknown test
    EXPECT_EQ(expand(tmpl("?121 open"), {""}, {true}), "");                 // a section never closed
}

TEST(QueryTemplate, PatternHelpers)
{
    struct Case {
        const char* in;
        int wildcard;
        const char* after;
        int blank;
    } cases[] = {
        {"%", 1, "%", 1},           {"", 0, "", 0},         {"   ", 0, "   ", 0},
        {"% ", 1, "% ", 0},         {" %", 1, " %", 0},     {"_a", 1, "_a", 0},
        {"ab", 0, "ab", 0},         {"a\\_b", 0, "a_b", 0}, {"a\\%b\\_", 0, "a%b_", 0},
        {"a\\_b%", 1, "a\\_b%", 0}, {"a\\b", 0, "a\\b", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAnyPattern(c.in), c.blank) << c.in;
        std::string s = c.in;
        EXPECT_EQ(PatternHasWildcard(s.data()), c.wildcard) << c.in;
        EXPECT_STREQ(s.c_str(), c.after) << c.in;
    }
    EXPECT_EQ(PatternHasWildcard(nullptr), 0);
    EXPECT_EQ(IsAnyPattern(nullptr), 1);
}

}  // namespace

}  // namespace template_test
