// Dynamic cursors through unixODBC, ODBC 2 (SQLExtendedFetch) and 3
// (SQLFetchScroll): rowsets sought past the current one over an ORDER BY with
// duplicate and NULL values (NULLs sort high), every orientation landing where
// the ODBC rules put it, rows inserted, changed and deleted by another
// connection seen at the next fetch, skips longer than 65,535 rows, the
// statements still served as static, and what SQLGetInfo says.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"
#include "scroll_model.h"

namespace dynamic_test {

namespace {

using kv::Landing;
using kv::Model;
using kv::Session;

constexpr int kMaxRowset = 20;
constexpr int kNull = kv::kNullValue;  // a NULL value of column a in the fixtures

class Dynamic : public kv::CursorFixture<kMaxRowset> {
protected:
    // Table d (id INTEGER NOT NULL PRIMARY KEY, a INTEGER, name VARCHAR(20))
    // with ids 1.. and the given values of a (kNull: NULL).
    static void Fill(Session& s, const std::vector<int>& a) { kv::FillValues(s, "d", a); }

    // The ids in the order of ORDER BY a DESC with the key appended: NULLs
    // sort high, so they come first; equal values by ascending id.
    static std::vector<int> DescOrder(const std::vector<int>& a) { return kv::SortedIds(a, true); }

    // Asks for a dynamic cursor, runs sql and binds id and name.
    SQLRETURN Open(Session& s, const std::string& sql, long size, std::string* state = nullptr)
    {
        return OpenCursor(s, SQL_CURSOR_DYNAMIC, false, sql, size, state);
    }
};

// Values of a with duplicates and NULLs.
const std::vector<int> kValues = {5, kNull, 3, 5, kNull, 1, 3, 3, 7, kNull, 5, 2, 7};

// NEXT, NEXT, PRIOR, PRIOR, LAST, FIRST and RELATIVE over ORDER BY a DESC
// with duplicate and NULL values: the walks forward and backward each cover
// every row exactly once, in order.
TEST_P(Dynamic, OrderByDescWithDuplicatesAndNulls)
{
    Session s(GetParam());
    Fill(s, kValues);
    const std::vector<int> order = DescOrder(kValues);
    ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY a DESC", 3), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
    auto slice = [&](size_t from, size_t n) {
        return std::vector<int>(order.begin() + from, order.begin() + std::min(order.size(), from + n));
    };
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), slice(0, 3));
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), slice(3, 3));
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), slice(0, 3));
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), slice(10, 3));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), slice(0, 3));
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 4), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), slice(4, 3));
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, -2), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), slice(2, 3));

    // Forward from before the start and backward from after the end: every
    // row once, names read with the rows.
    std::vector<int> seen;
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 0), SQL_NO_DATA);
    while (Fetch(s, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) {
        for (SQLULEN k = 0; k < fetched; ++k) {
            ASSERT_EQ(status[k], SQL_ROW_SUCCESS);
            EXPECT_EQ(Name(static_cast<long>(k)), "n" + std::to_string(ids[k]));
            seen.push_back(ids[k]);
        }
    }
    EXPECT_EQ(seen, order);
    // Backward: 13 rows in rowsets of 3 end with the first rowset (01S06),
    // which overlaps the one before it by two rows.
    seen.clear();
    SQLRETURN rc;
    while ((rc = Fetch(s, SQL_FETCH_PRIOR, 0)) == SQL_SUCCESS) {
        std::vector<int> rowset = Ids();
        seen.insert(seen.begin(), rowset.begin(), rowset.end());
    }
    ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << s.Diag().message;
    EXPECT_EQ(s.Diag().state, "01S06");
    EXPECT_EQ(Ids(), slice(0, 3));
    seen.insert(seen.begin(), ids[0]);
    EXPECT_EQ(seen, order);
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
}

// Every orientation but BOOKMARK at both edges of an empty result, one
// shorter than a rowset and the whole table, rowset sizes 1, 3 and 5: the
// rows land where the ODBC rules put them (the model of the static and
// keyset-driven cursor tests), in the order of ORDER BY a DESC.
TEST_P(Dynamic, EveryOrientationAtBothEdges)
{
    for (size_t n : {size_t{0}, size_t{2}, kValues.size()}) {
        Session s(GetParam());
        const std::vector<int> values(kValues.begin(), kValues.begin() + static_cast<long>(n));
        Fill(s, values);
        const std::vector<int> order = DescOrder(values);
        ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY a DESC", 1), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
        const long rows = static_cast<long>(n);
        for (long size : {1L, 3L, 5L}) {
            SetRowset(s, size);
            std::vector<kv::EdgeStep> steps = kv::EdgeWalk(size, rows);
            steps.insert(steps.end(), {{SQL_FETCH_RELATIVE, 3}, {SQL_FETCH_PRIOR, 0}, {SQL_FETCH_RELATIVE, -2}});
            Model m;
            m.rows = rows;
            m.cur = 0;
            m.lastSize = size;
            Fetch(s, SQL_FETCH_ABSOLUTE, 0);
            for (size_t i = 0; i < steps.size(); ++i) {
                const kv::EdgeStep& st = steps[i];
                const std::string step =
                    "n " + std::to_string(n) + " size " + std::to_string(size) + " step " + std::to_string(i);
                ASSERT_NO_FATAL_FAILURE(StepAgainstModel(s, m, st, size, 0, step, [&](long k, long row) {
                    ASSERT_EQ(ids[k], order[static_cast<size_t>(row - 1)]) << step << " row " << k;
                }));
            }
        }
    }
}

// Rows another connection inserts, changes and deletes are seen by the next
// fetch: a new row appears where it sorts, a deleted one is gone (never a
// SQL_ROW_DELETED hole), a changed one shows its new values and place.
TEST_P(Dynamic, OthersInsertsAndDeletesAppearAndVanish)
{
    Session s(GetParam());
    Fill(s, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY a", 4), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4}));

    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_EQ(other.Exec("INSERT INTO d VALUES (11, 55, 'n11')"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("DELETE FROM d WHERE id = 6"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'changed' WHERE id = 2"), SQL_SUCCESS) << other.Diag().message;

    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{5, 11, 7, 8}));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Name(1), "changed");

    // The first row of the rowset goes and a row moves into the rowset:
    // the refetch starts at the next row and shows the moved one in place.
    ASSERT_EQ(other.Exec("DELETE FROM d WHERE id = 1"), SQL_SUCCESS);
    ASSERT_EQ(other.Exec("UPDATE d SET a = 25 WHERE id = 10"), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{2, 10, 3, 4}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{11, 7, 8, 9}));
    ASSERT_EQ(other.Exec("INSERT INTO d VALUES (12, 500, 'n12')"), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{12}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
}

// The application's parameters stand behind the seek parameters; a WHERE of
// its own keeps limiting every rowset.
TEST_P(Dynamic, ParametersInTheWhereClause)
{
    Session s(GetParam());
    Fill(s, kValues);
    const std::vector<int> all = DescOrder(kValues);
    std::vector<int> want;
    for (int id : all)
        if (id > 4)
            want.push_back(id);
    SQLINTEGER bound = 4;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &bound, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(Open(s, "SELECT id, name FROM d WHERE id > ? ORDER BY a DESC", 2), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ReadForward(s), want);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, -3), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), std::vector<int>(want.end() - 3, want.end() - 1));
}

// A parameter whose value comes at execution (SQLParamData / SQLPutData)
// reaches the agent alone, so no seek query could be sent it: that execution
// is served from a copy of its result, which the parameter limits.
TEST_P(Dynamic, ParameterSuppliedAtExecution)
{
    Session s(GetParam());
    Fill(s, {10, 20, 30, 40, 50});
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, (SQLPOINTER)1, 0, &dae),
              SQL_SUCCESS);
    ASSERT_EQ(Open(s, "SELECT id, name FROM d WHERE id > ? ORDER BY a DESC", 2), SQL_NEED_DATA) << s.Diag().message;
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    SQLINTEGER two = 2;
    ASSERT_EQ(SQLPutData(s.stmt, &two, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{5, 4}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{3}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
}

// A RELATIVE or ABSOLUTE move of more than 65,535 rows lands on its row (the
// rows passed over are read in batches, never as one 16-bit count).
TEST_P(Dynamic, MovesPastSixtyFiveThousandRows)
{
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(kv::FillBig(s));
    ASSERT_EQ(Open(s, "SELECT id, name FROM big ORDER BY id", 2), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 66000), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{66001, 66002}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, -65999), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 69999), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{69999, 70000}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, -68000), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{2001, 2002}));
}

// Bookmarks are no lasting row numbers on a dynamic cursor: a fetch by
// bookmark is out of range. Statements seek queries cannot serve fall back as
// before: GROUP BY, DISTINCT and set functions to a static cursor (01S02).
TEST_P(Dynamic, BookmarksRefusedAndFallbacksKept)
{
    Session s(GetParam());
    Fill(s, kValues);
    ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY id", 2), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Odbc3() ? "HY106" : "S1106");
    // The cursor stays usable where it stood.
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{3, 4}));
    SQLFreeStmt(s.stmt, SQL_CLOSE);

    for (const char* sql : {"SELECT a, COUNT(*) FROM d GROUP BY a", "SELECT DISTINCT a, name FROM d",
                            "SELECT MAX(id), MIN(name) FROM d"}) {
        std::string state;
        ASSERT_EQ(Open(s, sql, 2, &state), SQL_SUCCESS_WITH_INFO) << sql;
        EXPECT_EQ(state, "01S02") << sql;
        EXPECT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_STATIC)) << sql;
        EXPECT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << sql << " " << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
}

// SQLSetPos on a dynamic cursor: REFRESH reads the rowset again in place
// (another connection's change shows), POSITION makes a row current for
// SQLGetData. Lock concurrency over one table is granted as asked.
TEST_P(Dynamic, SetPosRefreshAndPositionAndConcurrency)
{
    Session s(GetParam());
    Fill(s, {10, 20, 30, 40, 50});
    if (Odbc3())
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
    else
        SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK);
    ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY a", 2), SQL_SUCCESS) << s.Diag().message;
    SQLULEN conc = 0;
    if (Odbc3())
        SQLGetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
    else
        SQLGetStmtOption(s.stmt, SQL_CONCURRENCY, &conc);
    EXPECT_EQ(conc, static_cast<SQLULEN>(SQL_CONCUR_LOCK));
    EXPECT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 2), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3}));

    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'changed' WHERE id = 3"), SQL_SUCCESS) << other.Diag().message;
    memset(names, 0, sizeof names);
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Name(0), "n2");
    EXPECT_EQ(Name(1), "changed");

    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    char text[21] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << s.Diag().message;
    EXPECT_STREQ(text, "changed");
}

// A connection with DYN_CURS_SENSITIVITY=DISABLED serves no dynamic cursor:
// the request is served as a static cursor and SQLGetInfo leaves dynamic
// out.
TEST_P(Dynamic, DisabledSensitivityServesStatic)
{
    Session first(GetParam());
    Fill(first, kValues);
    Session s(GetParam(), first.db, "DYN_CURS_SENSITIVITY=DISABLED");
    ASSERT_TRUE(s.ok);
    SQLUINTEGER v = 0;
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_SCROLL_OPTIONS, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v & SQL_SO_DYNAMIC, 0u);
    ASSERT_TRUE(SQL_SUCCEEDED(Open(s, "SELECT id, name FROM d ORDER BY id", 2))) << s.Diag().message;
    EXPECT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{12, 13}));
}

// SQLGetInfo says what a dynamic cursor serves: every orientation but
// BOOKMARK, positioned updates and deletes (no bulk operations, which need
// bookmarks) under read-only, lock and values concurrency, and the changes of
// others.
TEST_P(Dynamic, InfoTellsWhatIsServed)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    SQLUINTEGER v = 0;
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_SCROLL_OPTIONS, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_NE(v & SQL_SO_DYNAMIC, 0u);
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v & (SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK),
              static_cast<SQLUINTEGER>(SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE));
    EXPECT_EQ(v & (SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE),
              static_cast<SQLUINTEGER>(SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE));
    EXPECT_EQ(v & (SQL_CA1_BULK_ADD | SQL_CA1_BULK_UPDATE_BY_BOOKMARK | SQL_CA1_BULK_DELETE_BY_BOOKMARK |
                   SQL_CA1_BULK_FETCH_BY_BOOKMARK),
              0u);
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY |
                                          SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_SENSITIVITY_ADDITIONS |
                                          SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_UPDATES |
                                          SQL_CA2_MAX_ROWS_CATALOG));
}

INSTANTIATE_TEST_SUITE_P(Versions, Dynamic, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "Odbc3" : "Odbc2";
                         });

}  // namespace

}  // namespace dynamic_test
