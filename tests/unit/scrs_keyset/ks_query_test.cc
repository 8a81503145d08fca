// Generated statements of keyset-driven cursors (key query, row query with its
// key list and hidden key columns), the parameter check, key parameters, the
// paging of key lists and the key texts rows are matched by.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset/dsc.h"
#include "scrs/keys/ks_query.h"
#include "sqlparse/scsql.h"

namespace ks_query_test {

namespace {

// Runs of blanks become one: the regenerated text keeps the statement's
// clause spacing, which says nothing about its meaning.
std::string Squash(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

KeyColDesc Key(const char* column, const char* table, uint8_t orderByPos = 0, const char* correlation = "",
               const char* schema = "")
{
    KeyColDesc k;
    k.column = column;
    k.table = table;
    k.correlation = correlation;
    k.schema = schema;
    k.orderByPos = orderByPos;
    return k;
}

TEST(KsQuery, KeyAndRowQueries)
{
    const std::vector<KeyColDesc> id = {Key("ID", "t")};
    const std::vector<KeyColDesc> named = {Key("ID", "t", 2)};
    const std::vector<KeyColDesc> two = {Key("A", "t", 0, "x"), Key("B", "u", 0, "", "PUB")};
    struct Case {
        const char* sql;
        const std::vector<KeyColDesc>* keys;
        uint32_t tables, items, maxItems, groups;
        const char* keyQuery;
        const char* rowQuery;
    } cases[] = {
        // No ORDER BY: the keys make one; no WHERE: the key list makes one.
        {"SELECT id, name FROM t", &id, 1, 0, 0, 2, "SELECT ID FROM t ORDER BY id",
         "SELECT id, name, id FROM t WHERE ( ID = ? OR ID = ? )"},
        // The key follows the ORDER BY; the statement's condition follows the
        // key list in parentheses.
        {"SELECT id, name FROM t WHERE name > 'a' ORDER BY name", &id, 1, 1, 0, 1,
         "SELECT ID FROM t WHERE name > 'a' ORDER BY name , id",
         "SELECT id, name, id FROM t WHERE ( ID = ? ) AND (name > 'a') ORDER BY name"},
        // An ORDER BY that names the key already gets nothing; "*" keeps its
        // columns in front of the hidden key.
        {"SELECT * FROM t ORDER BY name DESC, id", &named, 1, 2, 0, 1, "SELECT ID FROM t ORDER BY name DESC, id",
         "SELECT *, ID FROM t WHERE ( ID = ? ) ORDER BY name DESC, ID"},
        // At most two ORDER BY items: no room for the key.
        {"SELECT id FROM t ORDER BY name, id2", &id, 1, 2, 2, 1, "SELECT ID FROM t ORDER BY name , id2",
         "SELECT id, id FROM t WHERE ( ID = ? ) ORDER BY name , id2"},
        // Two tables: keys qualified by the correlation name, else schema and
        // table.
        {"SELECT x.a, u.b FROM t x, pub.u WHERE x.a = u.b", &two, 2, 0, 0, 2,
         "SELECT x.A, PUB.u.B FROM t x, pub.u WHERE x.a = u.b ORDER BY x.a , pub.u.b",
         "SELECT x.a, u.b, x.a, PUB.u.b FROM t x, PUB.u WHERE ( x.A = ? AND PUB.u.B = ? OR x.A = ? AND PUB.u.B = ? ) "
         "AND (x.a = u.b)"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(KS_KeyQuery(c.sql, *c.keys, c.tables, c.items, c.maxItems, &out), 0) << c.sql;
        EXPECT_EQ(Squash(out), c.keyQuery) << c.sql;
        ASSERT_EQ(KS_RowQuery(c.sql, *c.keys, c.tables, c.groups, &out), 0) << c.sql;
        EXPECT_EQ(Squash(out), c.rowQuery) << c.sql;
    }
    std::string out;
    ASSERT_EQ(KS_RangeQuery("SELECT id, name FROM t WHERE name > 'a' ORDER BY name", id, 1, &out), 0);
    EXPECT_EQ(Squash(out), "SELECT id, name, id FROM t WHERE ( ID >= ? AND ID <= ? ) AND (name > 'a') ORDER BY name");
    ASSERT_EQ(KS_RangeQuery("SELECT * FROM t", id, 1, &out), 0);
    EXPECT_EQ(Squash(out), "SELECT *, ID FROM t WHERE ( ID >= ? AND ID <= ? )");
    EXPECT_EQ(KS_RangeQuery("SELECT x.a FROM t x, pub.u", two, 2, &out), static_cast<int>(ERR_S1000));
    EXPECT_EQ(KS_RowQuery("SELECT id FROM t", {}, 1, 1, &out), static_cast<int>(ERR_S1000));
    EXPECT_EQ(KS_RowQuery("SELECT id FROM t", id, 1, 0, &out), static_cast<int>(ERR_S1000));
    EXPECT_NE(KS_KeyQuery("SELECT FROM WHERE", id, 1, 0, 0, &out), 0);
}

TEST(KsQuery, ParametersOnlyInTheWhereClause)
{
    const struct {
        const char* sql;
        bool ok;
    } cases[] = {
        {"SELECT a FROM t", true},
        {"SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE d = ?)", true},
        {"SELECT a, ? FROM t WHERE a = ?", false},
        {"SELECT a FROM t WHERE a = ? GROUP BY a HAVING COUNT(*) > ?", false},
        {"SELECT a FROM t INNER JOIN u ON t.a = u.a AND u.b = ? WHERE t.a = ?", false},
        {"SELECT d.a FROM (SELECT a FROM u WHERE b = ?) d WHERE d.a = ?", false},
        {"SELECT (SELECT MAX(b) FROM u WHERE u.c = ?) FROM t", false},
    };
    for (const auto& c : cases) {
        SCR_AnalysisRec an;
        SCR_AnalysisInit(&an);
        ASSERT_EQ(SCR_AnalyseSQL(&an, c.sql, 0, 0), 0) << c.sql;
        EXPECT_EQ(KS_ParamsOnlyInWhere(&an), c.ok) << c.sql;
        SCR_AnalysisFree(&an);
    }
}

// Keys (INTEGER, long text) in rows 0..3; row 2 has a NULL text.
Dataset* MakeKeys()
{
    Dataset* ds = DS_New();
    EXPECT_EQ(DS_Init(ds, 2), 0);
    ds->columns[0].type = VT_INTEGER;
    ds->columns[0].width = 4;
    ds->columns[1].type = VT_LONGCHAR;
    ds->columns[1].width = sizeof(DS_LongCell);
    ds->col_count = 2;
    EXPECT_EQ(DS_AllocRows(ds, 4), 0);
    for (int32_t r = 0; r < 4; ++r) {
        const int32_t v = 10 + r;
        memcpy(DS_Cell(&ds->columns[0], r), &v, 4);
        ds->columns[0].ind[r] = 0;
        const std::string text = "key" + std::to_string(r);
        if (r != 2) {
            EXPECT_EQ(DS_LongStore(&ds->columns[1], r, text.data(), static_cast<uint32_t>(text.size())), 0);
        }
    }
    ds->row_count = 4;
    return ds;
}

TEST(KsQuery, KeyParametersRepeatTheLastKeyOfAShortPage)
{
    Dataset* keys = MakeKeys();
    Dataset* ps = nullptr;
    // Ten groups for the three keys from row 1: groups 3..9 repeat row 3.
    ASSERT_EQ(KS_MakeKeyParams(keys, 1, 10, 3, 2, &ps), 0);
    ASSERT_EQ(ps->col_count, 20);
    ASSERT_EQ(ps->row_count, 2u);
    for (uint16_t g = 0; g < 10; ++g) {
        const uint32_t src = 1 + (g < 3 ? g : 2);
        for (uint32_t r = 0; r < 2; ++r) {
            int32_t v = 0;
            memcpy(&v, DS_Cell(&ps->columns[2 * g], r), 4);
            EXPECT_EQ(v, static_cast<int32_t>(10 + src)) << g;
            const DS_Column* text = &ps->columns[2 * g + 1];
            if (src == 2) {
                EXPECT_TRUE(DS_IsNullInd(text->ind[r])) << g;
                continue;
            }
            const DS_LongCell lc = DS_LongGet(text, r);
            ASSERT_EQ(lc.length, 4u);
            EXPECT_EQ(std::string(static_cast<const char*>(lc.ptr), 4), "key" + std::to_string(src));
            // A copy of its own, not the key's buffer.
            EXPECT_NE(lc.ptr, DS_LongGet(&keys->columns[1], src).ptr);
        }
    }
    DS_Delete(ps);
    const struct {
        uint32_t first, groups, real, rows;
    } refused[] = {{0, 0, 0, 1}, {0, 2, 3, 1}, {2, 3, 3, 1}, {0, 1, 1, 0}};
    for (const auto& r : refused) {
        EXPECT_EQ(KS_MakeKeyParams(keys, r.first, r.groups, r.real, r.rows, &ps), static_cast<int>(ERR_S1000));
        EXPECT_EQ(ps, nullptr);
    }
    EXPECT_EQ(KS_MakeKeyParams(nullptr, 0, 1, 1, 1, &ps), static_cast<int>(ERR_S1000));
    DS_Delete(keys);
}

TEST(KsQuery, PagesStayWithinTheMarkerLimit)
{
    const struct {
        int64_t maxParams, appParams, keyCols, rows;
        uint32_t perPage, pages, last;
    } cases[] = {
        {30, 0, 1, 100, 30, 4, 10},  // 30, 30, 30, 10
        {255, 0, 2, 300, 127, 3, 46}, {255, 0, 2, 100, 100, 1, 100}, {30, 0, 1, 60, 30, 2, 30},
        {30, 40, 1, 10, 1, 10, 1},  // more application parameters than the limit: one key a page
        {30, 0, 31, 5, 1, 5, 1},    // a key wider than the limit
        {30, 0, 0, 5, 5, 1, 5},     // no key columns counts as one (no division by zero)
        {30, 0, 1, 0, 1, 0, 0},     // no rows, no page
    };
    for (const auto& c : cases) {
        const KS_Pages p = scs_p_RowsetPages(c.maxParams, c.appParams, c.keyCols, c.rows);
        EXPECT_EQ(p.rowsPerPage, c.perPage) << c.maxParams << "/" << c.keyCols << "/" << c.rows;
        EXPECT_EQ(p.pages, c.pages) << c.maxParams << "/" << c.keyCols << "/" << c.rows;
        EXPECT_EQ(p.lastRows, c.last) << c.maxParams << "/" << c.keyCols << "/" << c.rows;
    }
}

TEST(KsQuery, KeyTextsAreEqualExactlyWhenTheKeysAre)
{
    // Two text columns: fixed CHAR(4) and terminated text.
    Dataset ds{};
    ASSERT_EQ(DS_Init(&ds, 2), 0);
    ds.columns[0].type = VT_CHAR;
    ds.columns[0].width = 4;
    ds.columns[1].type = VT_CSTR;
    ds.columns[1].width = 5;
    ds.col_count = 2;
    ASSERT_EQ(DS_AllocRows(&ds, 5), 0);
    const struct {
        const char* fixed;  // null: NULL
        const char* text;
    } rows[] = {{"ab  ", "c"}, {"ab", "c"}, {"a", "bc"}, {nullptr, ""}, {"", ""}};
    for (uint32_t r = 0; r < 5; ++r) {
        if (rows[r].fixed != nullptr) {
            memcpy(DS_Cell(&ds.columns[0], r), rows[r].fixed, strlen(rows[r].fixed));
            ds.columns[0].ind[r] = 0;
        }
        memcpy(DS_Cell(&ds.columns[1], r), rows[r].text, strlen(rows[r].text));
        ds.columns[1].ind[r] = 0;
    }
    ds.row_count = 5;
    auto text = [&](uint32_t r) { return KS_KeyText(&ds, r, 0, 2); };
    EXPECT_EQ(text(0), text(1));  // CHAR padding is no part of the key
    EXPECT_NE(text(1), text(2));  // "ab","c" is not "a","bc"
    EXPECT_NE(text(3), text(4));  // NULL is not empty
    EXPECT_EQ(KS_KeyText(&ds, 0, 1, 1), KS_KeyText(&ds, 1, 1, 1));
    DS_Free(&ds);
}

}  // namespace

}  // namespace ks_query_test
