// Statement analysis: kinds and clause flags, FROM tables, markers for
// generated SQL, ORDER BY keys and select items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scsql_test_util.h"

namespace analyse_test {

namespace {

// Expands the marker set earlier in the tree with piece and returns the generated text. A failure
// comes back as "rc=" and the code, so callers compare texts and errors with the same EXPECT_EQ.
std::string expand(Analysis& a, const char* piece)
{
    char* out = nullptr;
    int rc = SCR_ExpandMarker(&a, piece, &out);
    if (rc)
        return "rc=" + std::to_string(rc);
    std::string s = out;
    // The buffer belongs to the caller and is released with free(), after its contents have been
    // copied.
    free(out);
    return s;
}

// Flags are compared for equality, not tested bit by bit, so a flag set without cause fails a case
// just as a missing one does.
TEST(Analysis, KindAndFlags)
{
    struct Case {
        const char* sql;
        int kind;
        int flags;
    } cases[] = {
        {"SELECT a FROM t", PN_QUERY, 0},
        {"SELECT a FROM t ORDER BY a", PN_QUERY, SCR_ORDER_BY},
        {"SELECT a FROM t GROUP BY a", PN_QUERY, SCR_GROUP_BY},
        {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", PN_QUERY, SCR_UNION | SCR_ORDER_BY},
        {"SELECT a FROM t, u", PN_QUERY, SCR_MULTI_TABLE},
        {"SELECT COUNT(*) FROM t", PN_QUERY, SCR_SET_FUNCTION},
        {"SELECT a FROM t WHERE b > (SELECT MAX(c) FROM u)", PN_QUERY, SCR_SET_FUNCTION},
        {"SELECT a FROM t LEFT JOIN u ON t.k = u.k", PN_QUERY, SCR_OUTER_JOIN | SCR_MULTI_TABLE},
        {"SELECT a FROM t, u WHERE t.k *= u.k", PN_QUERY, SCR_OUTER_JOIN | SCR_MULTI_TABLE},
        // Clauses of a derived table are not the query's own.
        {"SELECT a FROM (SELECT a FROM u GROUP BY a ORDER BY a) x", PN_QUERY, 0},
        {"SELECT a FROM (SELECT a FROM u ORDER BY a) x ORDER BY a", PN_QUERY, SCR_ORDER_BY},
        {"SELECT 1", PN_QUERY, 0},
        {"UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u)", PN_UPDATE, 0},
        {"\n\t  INSERT INTO t VALUES (1)", PN_INSERT, 0},
        {"DROP TABLE t", PN_OTHER_STMT, 0},
    };
    for (const auto& c : cases) {
        // A fresh object for each statement, so no kind or flag can carry over from the case
        // before.
        Analysis a;
        EXPECT_EQ(a.analyse(c.sql), 0) << c.sql;
        EXPECT_EQ(a.kind, c.kind) << c.sql;
        EXPECT_EQ(a.flags, c.flags) << c.sql;
    }
    Analysis a;
    // The third argument 1 leaves the flags at 0 although the statement has two tables and an
    // ORDER BY. The text starts at SELECT: the blanks and line breaks in front are dropped.
    ASSERT_EQ(a.analyse(" \r\n SELECT a FROM t, u ORDER BY a", 1), 0);  // no clause flags asked for
    EXPECT_EQ(a.flags, 0);
    EXPECT_STREQ(a.text, "SELECT a FROM t, u ORDER BY a");
    // An ORDER BY is accepted in a derived table, as in the cases above, but not in an IN
    // subquery. After the failure kind reads 0, while text still holds the refused statement.
    EXPECT_EQ(a.analyse("UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u ORDER BY c)"), 68);
    EXPECT_EQ(a.kind, 0);
    EXPECT_STREQ(a.text, "UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u ORDER BY c)");
}

// Lists the FROM tables as "[catalog|schema|table|alias]", separated by blanks, with an absent
// part left empty. A parse failure and a failing table lookup give different texts, so a case can
// tell them apart.
std::string tables_of(const char* sql, int catalog_part)
{
    Analysis a;
    if (a.analyse(sql, 1))
        return "parse error";
    Vector* v = vec_Create(sizeof(SCR_TableRef));
    int rc = SCR_TablesGet(&a, v, catalog_part);
    std::string out = rc ? "rc=" + std::to_string(rc) : "";
    for (uint32_t i = 0; i < v->count; i++) {
        auto* t = static_cast<SCR_TableRef*>(vec_At(v, i));
        out += std::string(i ? " " : "") + "[" + t->catalog + "|" + t->schema + "|" + t->table + "|" + t->alias + "]";
    }
    // The vector is released on the error path too, together with what its entries hold.
    vec_Free(&v, SCR_TableRefFree);
    return out;
}

TEST(Analysis, TablesOfTheFromList)
{
    // Each FROM list is read twice, without and with the catalog part. Without it "c.s.t" loses
    // only the c; it is not moved into the schema. A link after "@" is dropped both ways, yet
    // inside quotes "@" is part of the name and the quotes are kept. Tables of a subquery in an ON
    // condition (w) are not listed, but a derived table contributes its inner table (v), without
    // the alias x.
    struct Case {
        const char* from;
        const char* plain;
        const char* with_catalog;
    } cases[] = {
        {"t", "[||t|]", "[||t|]"},
        {"s.t x", "[|s|t|x]", "[|s|t|x]"},
        {"s.t AS x", "[|s|t|x]", "[|s|t|x]"},
        {"c:s.t", "[|s|t|]", "[c|s|t|]"},
        {"c.s.t", "[|s|t|]", "[c|s|t|]"},
        {"c..t", "[||t|]", "[c||t|]"},
        {"c:t", "[||t|]", "[c||t|]"},
        {"s.t @ link", "[|s|t|]", "[|s|t|]"},
        {"t @ link", "[||t|]", "[||t|]"},
        {"c @ link:t", "[||t|]", "[||t|]"},
        {"PUB.\"t@1\"", "[|PUB|\"t@1\"|]", "[|PUB|\"t@1\"|]"},
        {"t, u v", "[||t|] [||u|v]", "[||t|] [||u|v]"},
        {"t JOIN u ON t.k IN (SELECT k FROM w), (SELECT a FROM v) x",  // no type: not a join
         "parse error", "parse error"},
        {"t INNER JOIN u ON t.k IN (SELECT k FROM w), (SELECT a FROM v) x", "[||t|] [||u|] [||v|]",
         "[||t|] [||u|] [||v|]"},
        {"{oj t LEFT OUTER JOIN s.u ON t.k = u.k}", "[||t|] [|s|u|]", "[||t|] [|s|u|]"},
    };
    for (const auto& c : cases) {
        std::string sql = std::string("SELECT a FROM ") + c.from;
        EXPECT_EQ(tables_of(sql.c_str(), 0), c.plain) << sql;
        EXPECT_EQ(tables_of(sql.c_str(), 1), c.with_catalog) << sql;
    }
    // A query without FROM is no error, just an empty list; a statement that is not a query is
    // refused with 15.
    EXPECT_EQ(tables_of("SELECT 1", 0), "");
    EXPECT_EQ(tables_of("UPDATE t SET a = 1", 0), "rc=15");
}

// Each step marks a place in the tree, then regenerates the statement with a piece put there.
// Marking also shows in flags whether the clause exists, which decides if the piece must bring its
// own keyword. Spacing is compared exactly.
TEST(Analysis, InsertionMarkers)
{
    Analysis a;
    // Select list.
    ASSERT_EQ(a.analyse("SELECT a, b + 1 FROM t WHERE c = 1 ORDER BY a"), 0);
    // The piece takes the place of the whole select list: "a, b + 1" is gone from the result.
    ASSERT_EQ(SCR_MarkSelectList(&a), 0);
    EXPECT_EQ(expand(a, "K1, K2"), "SELECT  K1, K2 FROM t WHERE c = 1    ORDER BY a  ");
    // WHERE, present and absent.
    ASSERT_EQ(a.analyse("SELECT a FROM t WHERE c = 1 OR d = 2"), 0);
    ASSERT_EQ(SCR_MarkWhere(&a), 0);
    EXPECT_TRUE(a.flags & SCR_WHERE);
    // The old condition is put in parentheses. Without them AND would bind tighter than OR, and
    // rows with d = 2 would match whatever their key.
    EXPECT_EQ(expand(a, "( K = ? )"), "SELECT  a FROM t WHERE ( K = ? ) AND (c = 1 OR d = 2)     ");
    ASSERT_EQ(a.analyse("SELECT a FROM t ORDER BY a"), 0);
    ASSERT_EQ(SCR_MarkWhere(&a), 0);
    // No WHERE was there, so the flag stays clear, no AND is added and the piece supplies the
    // keyword itself.
    EXPECT_FALSE(a.flags & SCR_WHERE);
    EXPECT_EQ(expand(a, " WHERE ( K = ? )"), "SELECT  a FROM t  WHERE ( K = ? )    ORDER BY a  ");
    // ORDER BY, present (also inside a UNION's last member) and absent.
    ASSERT_EQ(a.analyse("SELECT a FROM t ORDER BY a DESC"), 0);
    ASSERT_EQ(SCR_MarkOrderBy(&a), 0);
    EXPECT_EQ(expand(a, ", K"), "SELECT  a FROM t     ORDER BY a DESC, K ");
    ASSERT_EQ(a.analyse("SELECT a FROM t UNION SELECT a FROM u ORDER BY 1"), 0);
    ASSERT_EQ(SCR_MarkOrderBy(&a), 0);
    EXPECT_EQ(expand(a, ", 2"), "SELECT  a FROM t    UNION SELECT  a FROM u     ORDER BY 1 , 2  ");
    ASSERT_EQ(a.analyse("SELECT a FROM (SELECT a FROM u ORDER BY a) x"), 0);
    ASSERT_EQ(SCR_MarkOrderBy(&a), 0);
    // The derived table's ORDER BY does not count as the query's, so the marker sits at the outer
    // end and the piece starts with ORDER BY.
    EXPECT_FALSE(a.flags & SCR_ORDER_BY);
    EXPECT_EQ(expand(a, " ORDER BY K"), "SELECT  a FROM ( SELECT  a FROM u     ORDER BY a  )  x        ORDER BY K");
    // The generated text is analysed again as a statement of its own.
    std::string keyed = expand(a, " ORDER BY K");
    Analysis b;
    EXPECT_EQ(b.analyse(keyed.c_str()), 0);
    EXPECT_TRUE(b.flags & SCR_ORDER_BY);
    // An ORDER BY after a derived table that ends the FROM list is the
    // query's: the grammar hangs it on the derived table.
    ASSERT_EQ(SCR_MarkOrderBy(&b), 0);
    EXPECT_EQ(expand(b, ", K2"), "SELECT  a FROM ( SELECT  a FROM u     ORDER BY a  )  x ORDER BY K , K2      ");

    // Only queries can be marked; a tree without a marker expands to nothing.
    ASSERT_EQ(a.analyse("DELETE FROM t"), 0);
    EXPECT_EQ(SCR_MarkWhere(&a), 15);
    // The marker set for the earlier statement went with its tree when the DELETE was analysed.
    EXPECT_EQ(expand(a, "x"), "rc=15");
}

TEST(Analysis, ReverseOrderBy)
{
    Analysis a;
    ASSERT_EQ(a.analyse("SELECT a, b FROM t ORDER BY a, b DESC, 1 ASC"), 0);
    ASSERT_EQ(SCR_ReverseOrderBy(&a), 0);
    // Each item is turned on its own: a without direction gets DESC, b loses its DESC, and 1 ASC
    // becomes 1 DESC.
    EXPECT_STREQ(a.regenerated(), "SELECT  a, b FROM t     ORDER BY a DESC, b , 1 DESC ");
    ASSERT_EQ(SCR_ReverseOrderBy(&a), 0);
    // Reversing twice restores the order but not the text: the explicit ASC of the third item does
    // not return, since ascending is written as no direction.
    EXPECT_STREQ(a.regenerated(), "SELECT  a, b FROM t     ORDER BY a , b DESC, 1  ");
    ASSERT_EQ(a.analyse("SELECT a FROM t"), 0);
    EXPECT_EQ(SCR_ReverseOrderBy(&a), 15);
}

TEST(Analysis, OrderByKeys)
{
    Analysis a;
    ASSERT_EQ(a.analyse("SELECT a, b, c FROM s.t ORDER BY s.t.c DESC, 2, t.a, a"), 0);
    // Analysis alone does not set this flag; collecting the ORDER BY columns does, on meeting the
    // ordinal 2.
    EXPECT_FALSE(a.flags & SCR_ORDER_ORDINAL);
    Vector* cols = vec_Create(sizeof(SCR_OrderByCol));
    ASSERT_EQ(SCR_OrderByColsGet(&a, cols), 0);
    EXPECT_TRUE(a.flags & SCR_ORDER_ORDINAL);
    ASSERT_EQ(cols->count, 4u);
    std::string got;
    for (uint32_t i = 0; i < cols->count; i++) {
        auto* c = static_cast<SCR_OrderByCol*>(vec_At(cols, i));
        // The fields are text, owner, table, column, descending and ordinal. An ordinal item has
        // only its number, with all names empty; a named item has ordinal 0.
        got += std::string("[") + c->text + "|" + c->owner + "|" + c->table + "|" + c->column + "|" +
               std::to_string(c->desc) + "|" + std::to_string(c->ordinal) + "]";
    }
    EXPECT_EQ(got, "[s.t.c|s|t|c|1|0][||||0|2][t.a||t|a|0|0][a|||a|0|0]");

    // Ordinals become the texts that the cursor library resolved for them.
    auto* second = static_cast<SCR_OrderByCol*>(vec_At(cols, 1));
    // The entry owns its text, so the old buffer is freed before a heap copy replaces it.
    free(second->text);
    second->text = strdup("t.b");
    ASSERT_EQ(SCR_OrderByOrdinalsGet(&a, cols), 0);
    EXPECT_STREQ(a.regenerated(), "SELECT  a, b, c FROM s.t     ORDER BY s.t.c DESC, t.b , t.a , a  ");
    vec_Free(&cols, SCR_OrderByColFree);

    ASSERT_EQ(a.analyse("SELECT a FROM t ORDER BY 3"), 0);
    cols = vec_Create(sizeof(SCR_OrderByCol));
    ASSERT_EQ(SCR_OrderByColsGet(&a, cols), 0);
    EXPECT_EQ(SCR_OrderByOrdinalsGet(&a, cols), 15);  // its text was never resolved
    vec_Free(&cols, SCR_OrderByColFree);

    char *column, *table, *owner;
    // Only the first two dots separate: owner o, table t, and everything after them, "c.d", is the
    // column. The three results are separate allocations that the caller frees.
    scs_p_SplitColumnRef("o.t.c.d", &column, &table, &owner);
    EXPECT_STREQ(column, "c.d");
    EXPECT_STREQ(table, "t");
    EXPECT_STREQ(owner, "o");
    free(column);
    free(table);
    free(owner);
}

// The kinds seen here are 1 for "*", 2 for a qualified star, 3 for an expression and 4 for a plain
// column. A column's name is its last part only, and an alias is ignored, while a star keeps its
// full text and has its whole qualifier as table. "a-b" is one column name, but "a - b" with
// blanks is an expression, as is "(a)".
TEST(Analysis, SelectItems)
{
    struct Case {
        const char* list;
        const char* items;
    } cases[] = {
        {"*", "1:*"},
        {"t.*, s.t.*", "2:t.*/t 2:s.t.*/s.t"},
        {"a, t.a, s.t.a, a AS x", "4:a 4:a/t 4:a/t/s 4:a"},
        {"a + 1, (a), -a, COUNT(a), f(a), {fn UCASE(a)}, 'x.*', 2, USER, ?",
         "3:a + 1 3:( a ) 3:-a 3:COUNT( a ) 3:f( a ) 3:{ fn UCASE( a ) } 3:'x.*' 3:2 3:USER 3:?"},
        {"CASE WHEN a = 1 THEN b END, a-b, a - b", "3:CASE WHEN a = 1 THEN b END 4:a-b 3:a - b"},
        {"(SELECT MAX(b) FROM u), c", "3:( SELECT  MAX( b ) FROM u    ) 4:c"},
    };
    for (const auto& c : cases) {
        Analysis a;
        std::string sql = std::string("SELECT ") + c.list + " FROM t";
        ASSERT_EQ(a.analyse(sql.c_str()), 0) << sql;
        Vector* v = vec_Create(sizeof(SCR_SelectItem));
        ASSERT_EQ(SCR_SelectColsAnalyse(&a, v), 0) << sql;
        std::string got;
        for (uint32_t i = 0; i < v->count; i++) {
            auto* s = static_cast<SCR_SelectItem*>(vec_At(v, i));
            got += std::string(i ? " " : "") + std::to_string(s->kind) + ":" + s->name;
            // Absent qualifiers are empty strings rather than null, so they can be read without a
            // null check.
            if (*s->table)
                got += std::string("/") + s->table;
            if (*s->owner)
                got += std::string("/") + s->owner;
        }
        EXPECT_EQ(got, c.items) << sql;
        vec_Free(&v, SCR_SelectItemFree);
    }
}

TEST(Analysis, LongNamesAreKeptWhole)
{
    // The expression is 702 + 4 + 1500 = 2206 characters long, so a fixed buffer of a smaller size
    // anywhere on the way would cut it and fail the comparison.
    const std::string name(1500, 'n');
    const std::string expr = "'" + std::string(700, 'x') + "' || " + name;
    const std::string sql = "SELECT " + expr + ", s." + name + " FROM s." + name + " ORDER BY s." + name;
    Analysis a;
    ASSERT_EQ(a.analyse(sql.c_str()), 0);
    Vector* items = vec_Create(sizeof(SCR_SelectItem));
    ASSERT_EQ(SCR_SelectColsAnalyse(&a, items), 0);
    ASSERT_EQ(items->count, 2u);
    EXPECT_EQ(static_cast<SCR_SelectItem*>(vec_At(items, 0))->name, expr);
    EXPECT_EQ(static_cast<SCR_SelectItem*>(vec_At(items, 1))->name, name);
    vec_Free(&items, SCR_SelectItemFree);
    Vector* cols = vec_Create(sizeof(SCR_OrderByCol));
    ASSERT_EQ(SCR_OrderByColsGet(&a, cols), 0);
    // The ORDER BY text keeps its qualifier, unlike the select item's name above, which is the
    // bare column.
    EXPECT_EQ(static_cast<SCR_OrderByCol*>(vec_At(cols, 0))->text, "s." + name);
    vec_Free(&cols, SCR_OrderByColFree);
    EXPECT_EQ(tables_of(sql.c_str(), 0), "[|s|" + name + "|]");
}

}  // namespace

}  // namespace analyse_test
