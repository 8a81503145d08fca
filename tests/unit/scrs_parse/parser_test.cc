// SQL grammar: what is accepted, the trees built and the texts regenerated.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "scsql_test_util.h"

namespace parser_test {

namespace {

// Pins the edge of the grammar by pairing accepted statements with close neighbours that are
// refused. A refusal must give 68, kind 0, no tree and a message, so the 0 in the refused rows is
// checked and is not a filler.
TEST(Parser, AcceptsAndRefuses)
{
    struct Case {
        const char* sql;
        int rc;
        int kind;
    } cases[] = {
        {"SELECT a FROM t", 0, PN_QUERY},
        {"SELECT 1", 0, PN_QUERY},               // no FROM
        {"SELECT a FROM t WHERE", 0, PN_QUERY},  // empty condition
        {"SELECT a FROM t a JOIN u ON", 68, 0},  // a join needs its type
        {"SELECT a FROM t INNER JOIN u ON", 0, PN_QUERY},
        {"SELECT a FROM t;", 68, 0},
        {"SELECT a FROM t WHERE a IN (b)", 68, 0},  // list items: parameters, literals, USER
        {"SELECT a FROM t WHERE a IN (?, 'x', USER, 2)", 0, PN_QUERY},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u)", 0, PN_QUERY},
        {"SELECT a FROM t WHERE a IN (SELECT TOP 1 b FROM u)", 68, 0},
        {"SELECT a FROM t WHERE a = (SELECT b FROM u ORDER BY b)", 68, 0},
        {"SELECT DISTINCT TOP 5,3 PERCENT WITH TIES a FROM t", 0, PN_QUERY},
        {"SELECT a FROM t WHERE a LIKE b", 68, 0},  // pattern: parameter, string or USER
        {"SELECT a FROM t WHERE ? IS NULL AND 'x' IS NOT NULL", 0, PN_QUERY},
        {"SELECT a FROM t WHERE a + 1 IS NULL", 68, 0},
        {"SELECT a FROM t WHERE t.a *= u.b", 0, PN_QUERY},
        {"SELECT a FROM t WHERE a = ANY (SELECT b FROM u) OR EXISTS (SELECT * FROM v)", 0, PN_QUERY},
        {"DELETE FROM t", 0, PN_DELETE},
        {"DELETE FROM t WHERE CURRENT OF c", 0, PN_POS_DELETE},
        {"UPDATE t SET a = ? WHERE CURRENT OF c", 0, PN_POS_UPDATE},
        {"UPDATE t SET a = NULL, b = b + 1 WHERE c = 1", 0, PN_UPDATE},
        {"INSERT INTO t (a, b) VALUES (?, NULL)", 68, 0},
        {"INSERT INTO t SELECT * FROM u", 0, PN_INSERT},
        {"CREATE TABLE x (a INT)", 0, PN_OTHER_STMT},
        {"{call p(?)}", 0, PN_BRACE_STMT},
        {"", 68, 0},
        {"   \n ", 68, 0},
        {"SELECT a, 'x, \nb FROM t", 68, 0},  // unterminated string
        {"SELECT a FROM t WHERE a != 1", 0, PN_QUERY},
        {"SELECT a FROM t WHERE a ! 1", 68, 0},       // unknown character
        {"SELECT a FROM t WHERE a = '\x01'", 68, 0},  // template marker bytes
        {"CREATE TABLE x (a \xFF)", 68, 0},
    };
    // A new record for each row keeps the tree or message of one statement from hiding a wrong
    // result in the next.
    for (const auto& c : cases) {
        Analysis a;
        EXPECT_EQ(a.analyse(c.sql), c.rc) << c.sql;
        EXPECT_EQ(a.kind, c.kind) << c.sql;
        // Compares two truth values: the tree must be missing exactly when the result is not 0.
        EXPECT_EQ(a.tree == nullptr, c.rc != 0) << c.sql;
        if (c.rc) {
            EXPECT_NE(a.errmsg, nullptr) << c.sql;
        }
    }
}

// Pins the exact tree, so any change to a grammar rule, to the order of children or to the
// numbering of the node kinds shows up here and needs new expected strings.
TEST(Parser, TreeShapes)
{
    struct Case {
        const char* sql;
        uint32_t kind;  // first node of this kind
        // Each number is a node kind, followed by a leaf's text in quotes or by the children in
        // parentheses. In 14(23(...) 13'=' 23(...)) a comparison has its operator as the middle
        // child. Optional parts that are absent appear as empty leaves, such as 54''. For a = 1 OR
        // b = 2 AND c = 3 the outer 68 holds a = 1 and a second 68, which groups the other two
        // comparisons.
        const char* shape;
    } cases[] = {
        {"SELECT a FROM t", PN_QUERY,
         "74(72(53(42'') 73(75(23(91(24(60(11(10'a'))))))) 86(90(89(46(88(87't')))) 54'' 47'' 48'' 52'' 50'')) 50'')"},
        // The ORDER BY after a UNION belongs to the last query specification.
        {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", PN_UNION_OPTION,
         "52(94(72(53(42'') 73(75(23(91(24(60(11(10'b'))))))) 86(90(89(46(88(87'u')))) 54'' 47'' 48'' 52'' "
         "50(55(81(80(95'1' 44''))))))))"},
        // NOT binds tighter than AND, AND tighter than OR.
        {"SELECT a FROM t WHERE a = 1 OR b = 2 AND c = 3", PN_WHERE,
         "101(68(68(59(14(23(91(24(60(11(10'a'))))) 13'=' 23(91(24(60(32(95'1')))))))) "
         "68(68(59(14(23(91(24(60(11(10'b'))))) 13'=' 23(91(24(60(32(95'2')))))))) "
         "68(59(14(23(91(24(60(11(10'c'))))) 13'=' 23(91(24(60(32(95'3')))))))))))"},
        {"SELECT a FROM t WHERE NOT a = 1 AND b = 2", PN_WHERE,
         "101(68(68(68(59(14(23(91(24(60(11(10'a'))))) 13'=' 23(91(24(60(32(95'1'))))))))) "
         "68(59(14(23(91(24(60(11(10'b'))))) 13'=' 23(91(24(60(32(95'2'))))))))))"},
        {"SELECT a FROM t WHERE a = (SELECT b FROM u)", PN_COMPARISON,
         "14(23(91(24(60(11(10'a'))))) 13'=' 85(42'' 73(75(23(91(24(60(11(10'b'))))))) 90(89(46(88(87'u')))) 54'' 47'' "
         "48''))"},
        {"SELECT a FROM t WHERE a = (SELECT b FROM u) + 1", PN_COMPARISON,
         "14(23(91(24(60(11(10'a'))))) 13'=' 23(23(91(24(60(85(42'' 73(75(23(91(24(60(11(10'b'))))))) "
         "90(89(46(88(87'u')))) 54'' 47'' 48''))))) 91(24(60(32(95'1'))))))"},
        {"SELECT a FROM t WHERE a = ? AND b BETWEEN ? AND ?", PN_BETWEEN,
         "6(23(91(24(60(11(10'b'))))) 23(91(24(60(20'?')))) 23(91(24(60(20'?')))))"},
        {"SELECT AVG(*), SUM(DISTINCT t.a) FROM t", PN_SELECT_LIST,
         "73(73(75(23(91(24(60(76'COUNT (*)')))))) 75(23(91(24(60(76(1'SUM' 11(87't' 10'a'))))))))"},
        {"UPDATE t SET a < 1", PN_UPDATE, "97(88(87't') 5(4(10'a' 23(91(24(60(32(95'1'))))))) 54'')"},
        {"UPDATE t SET a = ? WHERE CURRENT OF c", PN_POS_UPDATE,
         "96(88(87't') 5(4(10'a' 23(91(24(60(20'?')))))) 16'c')"},
        {"INSERT INTO t VALUES (?, 1)", PN_INSERT, "28(88(87't') 45'' 100(99(99(98(20'?')) 98(32(95'1')))))"},
        {"SELECT a FROM t LEFT OUTER JOIN u ON t.k = u.k", PN_FROM_LIST,
         "90(89(29(62(89(46(88(87't'))) 30(56'LEFT' 51'OUTER') 89(46(88(87'u'))) 68(59(14(23(91(24(60(11(87't' "
         "10'k'))))) 13'=' 23(91(24(60(11(87'u' 10'k'))))))))))))"},
        {"SELECT a FROM (SELECT b FROM u) x ORDER BY a", PN_JOINED_OR_DERIVED,
         "29(72(53(42'') 73(75(23(91(24(60(11(10'b'))))))) 86(90(89(46(88(87'u')))) 54'' 47'' 48'' 52'' 50'')) 43'' "
         "15'x' 50(55(81(80(11(10'a') 44'')))))"},
        {"SELECT a FROM t WHERE b LIKE ? {escape '!'}", PN_LIKE,
         "31(23(91(24(60(11(10'b'))))) 58(20'?') 49(36'{' 21'escape '!'' 37'}'))"},
        {"CREATE TABLE x (a INT)", PN_OTHER_STMT, "0''"},
    };
    // ASSERT rather than EXPECT, because the shape is read from the tree and a refused statement
    // has none.
    for (const auto& c : cases) {
        Analysis a;
        ASSERT_EQ(a.analyse(c.sql), 0) << c.sql;
        EXPECT_EQ(shape_of(a.tree, c.kind), c.shape) << c.sql;
    }
}

TEST(Parser, NameForms)
{
    struct Case {
        const char* name;
        const char* table;   // in FROM
        const char* star;    // select item name.*, "" when not accepted
        const char* column;  // in WHERE, "" when not accepted
    } cases[] = {
        {"a", "88(87'a')", "75(88(87'a'))", "11(10'a')"},
        {"a.b", "88(63'a' 87'b')", "75(88(57'a' 87'b'))", "11(87'a' 10'b')"},
        {"a.b.c", "88(63'a' 57'b' 87'c')", "75(88(63'a' 57'b' 87'c'))", "11(57'a' 87'b' 10'c')"},
        {"a..b", "88(63'a' 87'b')", "75(88(63'a' 88'b'))", ""},
        {"a @ b", "88(87'a' 63'b')", "", ""},
        {"a.b @ c", "88(57'a' 87'b' 63'c')", "", ""},
        {"a:b", "88(63'a' 87'b')", "75(88(63'a' 88'b'))", ""},
        {"a @ b:c", "88(63(64'a' 64'b') 87'c')", "75(88(63(64'a' 64'b') 87'c'))", ""},
        {"a:b.c", "88(63'a' 57'b' 87'c')", "75(88(63'a' 57'b' 87'c'))", ""},
        {"a @ b:c.d", "88(63(64'a' 64'b') 57'c' 87'd')", "75(88(63(64'a' 64'b') 57'c' 87'd'))", ""},
    };
    for (const auto& c : cases) {
        // One record takes all three statements in turn, so the test also covers analysing again
        // into a used record, including one whose last statement was refused.
        Analysis a;
        std::string sql = std::string("SELECT 1 FROM ") + c.name;
        ASSERT_EQ(a.analyse(sql.c_str()), 0) << sql;
        EXPECT_EQ(shape_of(a.tree, PN_TABLE_NAME), c.table) << sql;

        // The FROM table is a plain t, so the name under test is the only select item and the
        // search for the first one finds it.
        sql = std::string("SELECT ") + c.name + ".* FROM t";
        EXPECT_EQ(a.analyse(sql.c_str()), *c.star ? 0 : 68) << sql;
        // An empty expected string means refusal. There is then no tree to print, hence the guard.
        if (*c.star) {
            EXPECT_EQ(shape_of(a.tree, PN_SELECT_ITEM), c.star) << sql;
        }

        // The select list is the constant 1, so the first column reference in the tree is the one
        // in WHERE.
        sql = std::string("SELECT 1 FROM t WHERE ") + c.name + " = 1";
        EXPECT_EQ(a.analyse(sql.c_str()), *c.column ? 0 : 68) << sql;
        if (*c.column) {
            EXPECT_EQ(shape_of(a.tree, PN_COLUMN_REF), c.column) << sql;
        }
    }
}

// Compares blanks as well as words. Absent optional parts still leave their separators, which is
// why SELECT a FROM t comes back with two blanks after SELECT and several at the end. Keywords
// come out in capitals, while quoted strings and names keep their spelling.
TEST(Parser, RegeneratedText)
{
    struct Case {
        const char* sql;
        const char* text;
    } cases[] = {
        {"SELECT a FROM t", "SELECT  a FROM t      "},
        {"select 'O''Brien', \"my col\", `x y`, x-1 from s.t x where a = -1.5",
         "SELECT  'O''Brien', \"my col\", `x y`, x-1 FROM s.t  x WHERE a = -1.5     "},
        {"SELECT {fn UCASE(a)}, {d '2020-01-31'} FROM {oj t LEFT OUTER JOIN u ON t.a = u.a}",
         "SELECT  { fn UCASE( a ) }, { d '2020-01-31' } FROM { oj t LEFT OUTER JOIN u ON t.a = u.a }      "},
        {"SELECT a FROM t WHERE d = --(*vendor(Microsoft),product(ODBC) ts '2020-01-31 10:11:12' *)--",
         "SELECT  a FROM t WHERE d =  --(* VENDOR(Microsoft), PRODUCT(ODBC)  ts '2020-01-31 10:11:12'  *)--     "},
        {"SELECT a FROM t WHERE b LIKE 'x%' ESCAPE '\\' AND c NOT IN (1, 2) AND d IS NOT NULL",
         "SELECT  a FROM t WHERE b LIKE 'x%' ESCAPE '\\' AND c NOT IN ( 1, 2 ) AND d IS NOT NULL     "},
        {"SELECT DISTINCT TOP (?, 3) a AS x, COUNT(DISTINCT b) FROM t GROUP BY a HAVING COUNT(*) > 1 ORDER BY 1 DESC",
         "SELECT DISTINCT TOP (?, 3)   a AS x, COUNT( DISTINCT b ) FROM t  GROUP BY a HAVING COUNT (*) > 1  ORDER BY 1 "
         "DESC "},
        {"SELECT CASE a WHEN 1 THEN 'x' ELSE 'y' END FROM t",
         "SELECT  CASE a WHEN 1 THEN 'x' ELSE 'y' END FROM t      "},
        {"UPDATE t SET a < 1", "UPDATE t SET a = 1 "},
        {"UPDATE t SET a = ?, b = NULL WHERE CURRENT OF c", "UPDATE t SET a = ?, b = NULL WHERE CURRENT OF c"},
        {"DELETE FROM t WHERE CURRENT OF c", "DELETE FROM t WHERE CURRENT OF c"},
        // INSERT ... VALUES keeps its VALUES list.
        {"INSERT INTO t (a, b) VALUES (?, 'x')", "INSERT INTO t ( a, b ) VALUES ( ?, 'x' )"},
        {"INSERT INTO t SELECT * FROM u", "INSERT INTO t  SELECT  * FROM u     "},
    };
    for (const auto& c : cases) {
        Analysis a;
        ASSERT_EQ(a.analyse(c.sql), 0) << c.sql;
        // The std::string makes this compare contents; with two plain char pointers EXPECT_EQ
        // would compare addresses.
        EXPECT_EQ(a.regenerated(), std::string(c.text)) << c.sql;
        // The regenerated text is the same statement again.
        Analysis b;
        // Needs a second record, so that the text held by the first is still there for the
        // comparison that follows.
        ASSERT_EQ(b.analyse(a.regenerated()), 0) << c.sql;
        // Regeneration must settle after one pass: a < 1 in an UPDATE becomes a = 1 the first time
        // and must then stay as it is.
        EXPECT_STREQ(b.regenerated(), a.regenerated()) << c.sql;
    }
}

// Covers three depths: one that makes the stacks grow, one past their limit, and one that fits
// them but fails on the size of the text.
TEST(Parser, StackLimits)
{
    // Nesting beyond the first 200 stack entries grows the stacks.
    std::string deep = "SELECT a FROM t WHERE " + std::string(300, '(') + "a = 1" + std::string(300, ')');
    // Shared by all three statements. The first leaves a tree behind, so the null checks after the
    // later ones also show that a refusal doesn't keep the tree of an earlier success.
    Analysis a;
    EXPECT_EQ(a.analyse(deep.c_str()), 0);
    // Beyond 10,000 entries the parse stops.
    std::string deeper = "SELECT " + std::string(12000, '(') + "a" + std::string(12000, ')') + " FROM t";
    EXPECT_EQ(a.analyse(deeper.c_str()), 68);
    // The message tells the two limits apart, as both give 68. If the stack limit changes, the
    // 12000 here must stay above it and the 3000 below must stay within it, or the wrong limit is
    // tested.
    EXPECT_STREQ(a.errmsg, "memory exhausted");
    EXPECT_EQ(a.tree, nullptr);
    // Within the stacks, nesting whose node texts would pass the cap on
    // regenerated text is refused too.
    std::string nested = "SELECT " + std::string(3000, '(') + "a" + std::string(3000, ')') + " FROM t";
    EXPECT_EQ(a.analyse(nested.c_str()), 68);
    EXPECT_STREQ(a.errmsg, "Statement too complex to analyse.");
    EXPECT_EQ(a.tree, nullptr);
}

// Checks that length alone is no reason for refusal up to the statement limit, and that one
// character more is.
TEST(Parser, LongListsAndLimits)
{
    // A long IN list: the tree is as deep as the list is long.
    const int items = 100000;
    std::string sql = "SELECT a FROM t WHERE a IN (";
    for (int i = 0; i < items; i++)
        sql += i ? ", ?" : "?";
    sql += ")";
    Analysis a;
    ASSERT_EQ(a.analyse(sql.c_str()), 0);
    // The first item adds one character and each later one three, so the list takes 3 * items - 2:
    // three items give "?, ?, ?", which is 7, and 100000 give 299998. The strings on both sides
    // are the fixed text, including its blanks.
    EXPECT_EQ(strlen(a.regenerated()), strlen("SELECT  a FROM t WHERE a IN ( ") + 3 * items - 2 + strlen(" )     "));

    // Replaces eight blanks with eight characters, so the text stays one character over the limit.
    // The statement itself is short and valid, which leaves its length as the reason for refusal.
    std::string huge(kScMaxStatement + 1, ' ');
    huge.replace(0, 8, "SELECT a");
    EXPECT_EQ(a.analyse(huge.c_str()), 68);
}

// Parses must not share changing state. The expected texts are made first, on one thread, and the
// threads then only read them.
TEST(Parser, ParsesRunSideBySide)
{
    const char* sql[] = {"SELECT a, b FROM t WHERE c = ? ORDER BY a", "UPDATE u SET x = 'y' WHERE z IN (1, 2)",
                         "SELECT {fn LCASE(n)} FROM {oj p LEFT JOIN q ON p.k = q.k}", "DELETE FROM v WHERE w LIKE ?"};
    std::string expected[4];
    for (int i = 0; i < 4; i++) {
        Analysis a;
        ASSERT_EQ(a.analyse(sql[i]), 0);
        expected[i] = a.regenerated();
    }
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed, and the counts are read after
    // the joins. With std::vector<bool> the elements could share a byte and this would no longer
    // hold.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; t++) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int n = 0; n < 300; n++) {
                // Every pass has its own record; the threads share no analysis state through the
                // test itself.
                Analysis a;
                // The offset t gives the threads different statements for the same n: at n = 3
                // thread 0 takes statement 3 and thread 1 takes statement 0. Over 300 passes each
                // thread parses each statement 75 times. The text is read only when the analysis
                // succeeded.
                if (a.analyse(sql[(t + n) % 4]) != 0 || expected[(t + n) % 4] != a.regenerated())
                    mismatches[t]++;
            }
        });
    }
    // All threads must be joined before the vector is destroyed, since destroying a joinable
    // std::thread ends the program.
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

}  // namespace

}  // namespace parser_test
