// Bounded random inputs through the scanner, parser, analysis and probes: no
// crash, leak or hang on any bytes, and accepted statements regenerate to
// text that parses to itself. Tries KV_FUZZ_INPUTS inputs (default 30000)
// from seed KV_FUZZ_SEED (default fixed): the same inputs on every machine,
// however loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace fuzz_test {

namespace {

// These statements serve three ways: the test checks each one as it stands before any random
// input, next() mutates them, and mutated() borrows single words from them. A seed need not parse,
// because check() also returns "" for a statement refused with 68, a message and no tree. Every
// seed must hold at least one word, or mutated() would call pick(0).
const char* const kSeeds[] = {
    "SELECT a, b FROM t WHERE c = ? AND d BETWEEN ? AND ? ORDER BY a DESC, 2",
    "SELECT DISTINCT TOP 10 PERCENT WITH TIES t.*, x.a AS y FROM s.t, u x WHERE x.k = t.k",
    "SELECT COUNT(*), SUM(DISTINCT a), MAX(b + 1) FROM t GROUP BY c, d HAVING COUNT(a) > ?",
    "SELECT a FROM t UNION ALL SELECT b FROM u WHERE b LIKE ? ESCAPE '\\' ORDER BY 1",
    "SELECT {fn UCASE(a)}, {d '2020-01-31'}, {t '10:11:12'}, {ts '2020-01-31 10:11:12.5'} FROM t",
    "SELECT a FROM {oj t LEFT OUTER JOIN u ON t.k = u.k} WHERE u.k IS NULL",
    "SELECT a FROM t --(* vendor(Microsoft), product(ODBC) oj x *)-- WHERE a = 'O''Brien'",
    "SELECT a FROM t INNER JOIN u ON t.a = u.a RIGHT JOIN v ON v.b = u.b FULL OUTER JOIN w ON w.c = v.c",
    "SELECT a FROM (SELECT b FROM u WHERE c IN (1, 2, ?)) x ORDER BY a",
    "SELECT CASE a WHEN 1 THEN 'x' ELSE 'y' END, CASE WHEN a > 1 AND NOT b = 2 THEN c END FROM t",
    "SELECT a || b, -c * (d / 2), +e, 1.5e3, 0x1F, .5, USER FROM \"My Table\" `q t`",
    "SELECT a FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k) OR a = ANY (SELECT b FROM v)",
    "SELECT a FROM t WHERE t.a *= u.b AND (a = 1 OR (b <> 2 AND c >= ?))",
    "SELECT TOP (?, 3) a FROM c:s.t, c@l:s.u, s.t@l WHERE x IN (?, 'a', USER)",
    "UPDATE t SET a = ?, b = NULL, c = c + 1 WHERE d = ? AND e LIKE 'x%'",
    "UPDATE t FROM u SET a = u.b WHERE t.k = u.k",
    "UPDATE t SET a = ? WHERE CURRENT OF cur",
    "DELETE FROM s.t WHERE a = ? OR b IS NOT NULL",
    "DELETE FROM t WHERE CURRENT OF cur",
    "INSERT INTO t (a, b, c) VALUES (?, 'x', 1)",
    "INSERT INTO t SELECT a, ? FROM u WHERE b = ?",
    "CREATE TABLE t (a INT)",
    "{call p(?, ?)}",
    "SELECT f(a, b FROM c, d IN e), g() FROM t",
};

// Entries are fragments rather than single tokens: some hold blanks, such as "ESCAPE '!'", and
// brackets, braces and escape openers stand without their partners, so unbalanced input is common.
const char* const kWords[] = {
    "SELECT",
    "FROM",
    "WHERE",
    "AND",
    "OR",
    "NOT",
    "IN",
    "IS",
    "NULL",
    "LIKE",
    "BETWEEN",
    "ORDER",
    "BY",
    "GROUP",
    "HAVING",
    "UNION",
    "ALL",
    "DISTINCT",
    "TOP",
    "AS",
    "ON",
    "JOIN",
    "LEFT",
    "INNER",
    "OUTER",
    "CASE",
    "WHEN",
    "THEN",
    "ELSE",
    "END",
    "EXISTS",
    "ANY",
    "USER",
    "SET",
    "VALUES",
    "INTO",
    "UPDATE",
    "DELETE",
    "INSERT",
    "CURRENT",
    "OF",
    "ESCAPE '!'",
    "a",
    "t.b",
    "s.t.c",
    "?",
    "1",
    "2.5",
    "'x'",
    "'a''b'",
    "(",
    ")",
    ",",
    "*",
    "+",
    "-",
    "/",
    "||",
    "=",
    "<>",
    "*=",
    ".",
    ":",
    "@",
    ";",
    "{",
    "}",
    "{fn",
    "{oj",
    "{d '2020-01-01'}",
    "--(* vendor(Microsoft), product(ODBC)",
    "*)--",
    "COUNT",
    "SUM",
    "\"q\"",
    "`b q`",
    "\n",
    "\t",
};

// Makes a failing input printable for the test log. The backslash is escaped too, so a literal one
// can't be taken for the start of an escape.
std::string escaped(const std::string& s)
{
    std::ostringstream out;
    // The loop variable must be unsigned: where char is signed, a byte such as 0xFF would become
    // -1 and print as ffffffff instead of ff.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out << c;
        else
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
    return out.str();
}

// Splits at white space only and knows nothing of quotes, so "My Table" in quotes becomes two
// words and an edit can land inside a literal. Blank text gives an empty vector.
std::vector<std::string> words_of(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Random statements from a small model of the accepted dialect, random
// bytes and words, and statements with a few words changed.
class Generator {
public:
    // The seed fixes the whole random sequence, so two generators in one build with the same seed
    // give the same statements in the same order.
    explicit Generator(unsigned seed) : rng_(seed) {}

    std::string next()
    {
        // Out of eight draws, one gives raw bytes, one random words, two a mutated seed, one a
        // mutated model statement and three an unchanged model statement. The last group matters
        // for the test's final expectation, which needs more than a tenth of the inputs accepted.
        switch (pick(8)) {
        case 0:
            return random_bytes();
        case 1:
            return random_words();
        case 2:
        case 3:
            return mutated(kSeeds[pick(std::size(kSeeds))]);
        case 4:
            return mutated(statement());
        default:
            return statement();
        }
    }

private:
    // Gives 0 to n - 1, so n must be at least 1: for 0 the upper bound would wrap to the largest
    // size_t. Throughout the class pick(n) used as a condition is true n - 1 times in n, and
    // !pick(n) once in n.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    // N is deduced from a named array or from a braced list at the call. The list's array is a
    // temporary, but the returned pointer refers to a string literal and stays valid after it is
    // gone.
    template <size_t N>
    const char* one(const char* const (&choices)[N])
    {
        return choices[pick(N)];
    }

    std::string random_bytes()
    {
        // Three bytes in four come from this alphabet, which is rich in SQL punctuation; the rest
        // can be anything from 1 to 255, the marker bytes 0x01 and 0xFF included. Zero is left out
        // because check() takes a C string and would see only the text before it.
        static const char kAlphabet[] = "SELECT FROM WHERE abc ()*,.?'\"`{}=<>-+/|:;@!#$_0123456789eEx\n\t\r";
        std::string s = pick(2) ? "SELECT " : "";
        size_t n = pick(48);
        for (size_t i = 0; i < n; i++)
            s += pick(4) ? kAlphabet[pick(sizeof kAlphabet - 1)] : static_cast<char>(1 + pick(255));
        return s;
    }

    std::string random_words()
    {
        std::string s = "SELECT ";
        size_t n = 1 + pick(24);
        // One word in five gets no blank after it, so neighbours run together: "1" and "a" become
        // 1a, which tests where the scanner splits tokens.
        for (size_t i = 0; i < n; i++)
            s += std::string(one(kWords)) + (pick(5) ? " " : "");
        return s;
    }

    std::string mutated(const std::string& text)
    {
        // The words are joined again with single blanks, so the line breaks and blank runs of the
        // original text are not kept.
        std::vector<std::string> w = words_of(text);
        // One edit in seven cases of nine, otherwise two or three with equal chance.
        size_t edits = 1 + (pick(3) ? 0 : pick(3));
        // Erasing can empty the list, and the test for that must come before pick(w.size()) in the
        // body.
        for (size_t e = 0; e < edits && !w.empty(); e++) {
            size_t at = pick(w.size());
            switch (pick(6)) {
            case 0:
                w.erase(w.begin() + static_cast<long>(at));
                break;
            case 1:
                // Inserts a copy of one of the vector's own elements, which std::vector supports
                // even when the insertion moves or reallocates them.
                w.insert(w.begin() + static_cast<long>(at), w[pick(w.size())]);
                break;
            case 2:
                w[at] = one(kWords);
                break;
            case 3: {
                std::vector<std::string> other = words_of(one(kSeeds));
                w.insert(w.begin() + static_cast<long>(at), other[pick(other.size())]);
                break;
            }
            case 4:
                // The + 1 lets the byte go after the last character as well as before any other.
                w[at].insert(pick(w[at].size() + 1), 1, static_cast<char>(1 + pick(255)));
                break;
            default:
                // Cuts the statement after the chosen word: at = 2 keeps three words. Choosing the
                // last word changes nothing.
                w.resize(at + 1);
                break;
            }
        }
        std::string s;
        for (const auto& x : w)
            s += (s.empty() ? "" : " ") + x;
        return s;
    }

    // ---- the model ----
    std::string statement()
    {
        // Half of the model's statements are queries. The depth passed down limits nesting: 2 for
        // queries and for conditions in UPDATE and DELETE, 1 for the query of an INSERT.
        switch (pick(6)) {
        case 0:
            return "UPDATE " + table_name() + " SET " + assignments() + (pick(2) ? " WHERE " + cond(2) : "");
        case 1:
            return "DELETE FROM " + table_name() + (pick(3) ? " WHERE " + cond(2) : " WHERE CURRENT OF c");
        case 2: {
            // The column list always names two columns while in_items() gives one to four values,
            // so the two counts often differ.
            std::string s = "INSERT INTO " + table_name() + (pick(2) ? " (a, b)" : "");
            return s + (pick(2) ? " VALUES (" + in_items() + ")" : " " + query_spec(1));
        }
        default:
            // query_spec() may already have ended in ORDER BY, so a statement can come out with
            // two such clauses.
            return query_spec(2) + (pick(4) ? "" : " ORDER BY " + sort_keys());
        }
    }

    // Builds the clauses in their SQL order. Each nested query gets a smaller depth, and at 0 the
    // helpers choose only forms that don't nest, which is what ends the recursion.
    std::string query_spec(int depth)
    {
        std::string s = "SELECT ";
        if (!pick(4))
            s += one({"ALL ", "DISTINCT "});
        if (!pick(6))
            s += one({"TOP 5 ", "TOP 5,2 PERCENT ", "TOP (?) WITH TIES "});
        s += select_list(depth);
        if (pick(6))
            s += " FROM " + from_list(depth);
        if (pick(2))
            s += " WHERE " + cond(depth);
        if (!pick(5))
            s += " GROUP BY a, t.b";
        if (!pick(5))
            s += " HAVING " + cond(depth);
        // The right-hand query may bring its own ORDER BY, before the one that this level can add
        // below.
        if (depth > 0 && !pick(6))
            s += std::string(" UNION ") + (pick(2) ? "ALL " : "") + query_spec(depth - 1);
        if (!pick(5))
            s += " ORDER BY " + sort_keys();
        return s;
    }

    std::string select_list(int depth)
    {
        if (!pick(6))
            return "*";
        std::string s;
        // n is drawn once, in the loop's initialiser. Drawn in the condition, it would change on
        // every pass.
        for (size_t i = 0, n = 1 + pick(3); i < n; i++) {
            if (i)
                s += ", ";
            if (!pick(6))
                s += one({"t.*", "s.t.*", "c:s.t.*", "a..b.*"});
            else
                s += value(depth) + (pick(4) ? "" : one({" x", " AS y"}));
        }
        return s;
    }

    std::string table_name()
    {
        // Three of the eleven forms hold "@". reparses() accepts texts with that character
        // unchecked, so for these statements the regeneration comparison is skipped.
        return one({"t", "s.t", "c.s.t", "c..t", "c:t", "c:s.t", "\"T 1\"", "`u v`", "t @ l", "s.t @ l", "c @ l:t"});
    }

    std::string table_ref(int depth)
    {
        // At depth 0 only cases 0 to 2 can be drawn. Forms that pass on depth - 1 must stay at 3
        // or above, or the depth would go negative and the recursion lose its limit.
        switch (pick(depth > 0 ? 6 : 3)) {
        case 0:
            return table_name() + one({"", " x", " AS y"});
        case 1:
            return table_name();
        case 2:
            return "t " + std::string(one({"INNER", "LEFT", "RIGHT OUTER", "FULL"})) + " JOIN u ON t.k = u.k";
        case 3:
            return "{oj t LEFT OUTER JOIN u ON t.k = u.k}";
        case 4:
            return "(" + query_spec(depth - 1) + ") d";
        default:
            return "(t INNER JOIN u ON " + cond(depth - 1) + ")";
        }
    }

    std::string from_list(int depth)
    {
        std::string s = table_ref(depth);
        if (!pick(3))
            s += ", " + table_ref(depth);
        return s;
    }

    std::string literal()
    {
        // An escape literal, in braces or in the --(* form, makes check() skip the reparse of the
        // probes for the whole statement.
        return one({"1", "2.5", "-1.5", "1e3", "0x1F", "'x'", "'O''Brien'", "{d '2020-01-31'}", "{t '10:11:12'}",
                    "{ts '2020-01-31 10:11:12.5'}", "--(* vendor(Microsoft), product(ODBC) d '2020-01-31' *)--"});
    }

    std::string column() { return one({"a", "b", "t.a", "s.t.b", "\"c d\"", "x-1"}); }

    std::string value(int depth)
    {
        // Cases 0 to 3 are the leaves and the only ones open at depth 0; the recursive forms start
        // at 4.
        switch (pick(depth > 0 ? 12 : 4)) {
        case 0:
            return column();
        case 1:
            return "?";
        case 2:
            return literal();
        case 3:
            return "USER";
        case 4:
            return value(depth - 1) + one({" + ", " - ", " * ", " / ", " || "}) + value(depth - 1);
        case 5:
            return one({"-", "+"}) + column();
        case 6:
            return "(" + value(depth - 1) + ")";
        case 7:
            // The two halves are drawn independently, so half of the results are broken:
            // "COUNT(*)" can gain a stray "a)", and "SUM(" can stay open.
            return std::string(one({"COUNT(*)", "SUM(", "MAX(DISTINCT "})) + (pick(2) ? "" : "a)");
        case 8:
            // The closing brace is drawn without regard to the opening, so "{fn UCASE(" may lack
            // one and "f(" may get one too many.
            return std::string(one({"f(", "{fn UCASE(", "g("})) + value(depth - 1) + (pick(2) ? ")" : ", 1)") +
                   (pick(2) ? "" : "}");
        case 9:
            return "CASE " + value(depth - 1) + " WHEN 1 THEN " + value(depth - 1) + " ELSE 0 END";
        case 10:
            return "CASE WHEN " + cond(depth - 1) + " THEN " + value(depth - 1) + " END";
        default:
            // table_ref(0) keeps the FROM of a scalar subquery to plain tables and simple joins.
            return "(SELECT " + select_list(depth - 1) + " FROM " + table_ref(0) + ")";
        }
    }

    // Serves both IN lists and VALUES lists.
    std::string in_items()
    {
        std::string s;
        for (size_t i = 0, n = 1 + pick(4); i < n; i++)
            s += (i ? ", " : "") + std::string(one({"?", "1", "'x'", "USER"}));
        return s;
    }

    // Written out here instead of calling query_spec(), which can add TOP or ORDER BY; the parser
    // refuses both inside a subquery.
    std::string subquery(int depth)
    {
        return "(SELECT " + select_list(depth) + " FROM " + from_list(depth) +
               (pick(2) ? " WHERE " + cond(depth) : "") + ")";
    }

    std::string cond(int depth)
    {
        // Cases 0 to 7 don't nest conditions and are the only ones open at depth 0. They still
        // pass the full depth to value(), which has its own limit.
        switch (pick(depth > 0 ? 14 : 8)) {
        case 0:
            return value(depth) + one({" = ", " <> ", " < ", " >= "}) + value(depth);
        case 1:
            return value(depth) + (pick(2) ? " NOT" : "") + " BETWEEN " + value(depth) + " AND " + value(depth);
        case 2:
            return value(depth) + (pick(2) ? " NOT" : "") + " LIKE " + one({"?", "'a%'", "USER"}) +
                   one({"", " ESCAPE '!'", " {escape '!'}"});
        case 3:
            // The left side is a name, a parameter or a literal, since the grammar refuses an
            // expression there, as in a + 1 IS NULL.
            return std::string(one({"a", "?", "'x'", "t.b"})) + " IS " + (pick(2) ? "NOT " : "") + "NULL";
        case 4:
            return value(depth) + (pick(2) ? " NOT" : "") + " IN (" + in_items() + ")";
        case 5:
            return "t.a *= u.b";
        case 6:
            // After WHERE an empty condition is accepted. Inside a larger condition it leaves a
            // gap, such as "()" or an AND with one side missing.
            return "";
        case 7:
            return value(depth) + " = " + value(depth);
        case 8:
            return value(depth) + " IN " + subquery(depth - 1);
        case 9:
            return "EXISTS " + subquery(depth - 1);
        case 10:
            return value(depth) + " > " + one({"ANY ", "ALL "}) + subquery(depth - 1);
        case 11:
            // No parentheses are added, so mixed AND and OR leave the grouping to the parser's
            // precedence.
            return cond(depth - 1) + one({" AND ", " OR "}) + cond(depth - 1);
        case 12:
            return "NOT " + cond(depth - 1);
        default:
            return "(" + cond(depth - 1) + ")";
        }
    }

    std::string assignments()
    {
        std::string s;
        // With two names for up to three assignments, a column can be set twice. The grammar also
        // takes "<" here, and the regenerated text has "=" in its place.
        for (size_t i = 0, n = 1 + pick(3); i < n; i++)
            s += (i ? ", " : "") + std::string(one({"a", "b"})) + one({" = ", " < "}) + (pick(4) ? value(1) : "NULL");
        return s;
    }

    std::string sort_keys()
    {
        std::string s;
        for (size_t i = 0, n = 1 + pick(3); i < n; i++)
            s += (i ? ", " : "") + column() + one({"", " ASC", " DESC"});
        // One list in four starts with a column position, which may be beyond the end of the
        // select list.
        return pick(4) ? s : "2 DESC, " + s;
    }

    // Every choice advances this one engine, so adding, removing or moving a pick() call changes
    // all later inputs for a given seed.
    std::mt19937 rng_;
};

// True for queries too, not only for statements that change data. It leaves out the two kinds
// whose tree is a single empty leaf, because check() stops early on them. The statement is
// analysed a second time here, since check() returns only a message.
bool is_dml(const std::string& input)
{
    scsql_fuzz::Rec a;
    return SCR_AnalyseSQL(&a, input.c_str(), 1, 0) == 0 && a.kind != PN_OTHER_STMT && a.kind != PN_BRACE_STMT;
}

TEST(ScsqlFuzz, BoundedRandomInputs)
{
    const char* inputs_env = getenv("KV_FUZZ_INPUTS");
    const char* seed_env = getenv("KV_FUZZ_SEED");
    // A value that isn't a number reads as 0. The loop then doesn't run and the last expectation
    // fails, as 0 is not greater than 0.
    const long count = inputs_env ? strtol(inputs_env, nullptr, 10) : 30000;
    const unsigned seed = seed_env ? static_cast<unsigned>(strtoul(seed_env, nullptr, 10)) : 20240613u;
    Generator gen(seed);

    // Every seed first: they must all be accepted or refused as intended.
    for (const char* s : kSeeds)
        ASSERT_EQ(scsql_fuzz::check(s), "") << s;

    // With the default 30000 inputs, at least 3001 must be accepted. If the loop stops early, the
    // share is taken over the inputs tried so far.
    long inputs = 0, accepted = 0;
    int failures = 0;
    // Stops at five failures, so that one defect hit by many inputs doesn't flood the log.
    while (inputs < count && failures < 5) {
        std::string input = gen.next();
        std::string problem = scsql_fuzz::check(input.c_str());
        inputs++;
        if (is_dml(input))
            accepted++;
        if (!problem.empty()) {
            // Records the failure without leaving the test, so the loop can collect further ones.
            // The input is printed in full and can be replayed alone, without generating those
            // before it.
            ADD_FAILURE() << problem << "\n  input: " << escaped(input) << "\n  (seed " << seed << ")";
            failures++;
        }
    }
    RecordProperty("inputs", static_cast<int>(inputs));
    RecordProperty("accepted", static_cast<int>(accepted));
    // The generator must keep reaching the analysis of accepted statements.
    EXPECT_GT(accepted * 10, inputs);
}

}  // namespace

}  // namespace fuzz_test
