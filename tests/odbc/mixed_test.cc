// Mixed cursors (keyset-driven with a keyset size above 0) through unixODBC,
// ODBC 2 (SQLExtendedFetch) and 3 (SQLFetchScroll): a block of keys crossed
// in both directions, every orientation landing where the ODBC rules put it
// over ORDER BY columns with duplicates and NULLs, others' changes inside the
// block seen as a keyset-driven cursor sees them and beyond it once the block
// moves, positioned changes by key, what is refused, and what SQLGetInfo
// says.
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

namespace mixed_test {

namespace {

using kv::Landing;
using kv::Model;
using kv::Session;

constexpr int kMaxRowset = 20;
constexpr int kNull = kv::kNullValue;  // a NULL value of column a in the fixtures

class Mixed : public kv::CursorFixture<kMaxRowset> {
protected:
    // Table m (id INTEGER NOT NULL PRIMARY KEY, a INTEGER, name VARCHAR(20))
    // with ids 1.. and the given values of a (kNull: NULL).
    static void Fill(Session& s, const std::vector<int>& a) { kv::FillValues(s, "m", a); }

    // Table m with ids 1..n, a = id.
    static void FillPlain(Session& s, int n)
    {
        std::vector<int> a;
        for (int i = 1; i <= n; ++i)
            a.push_back(i);
        Fill(s, a);
    }

    // The ids in the order of ORDER BY a (desc: DESC) with the key appended.
    static std::vector<int> Order(const std::vector<int>& a, bool desc) { return kv::SortedIds(a, desc); }

    void SetKeyset(Session& s, SQLULEN n)
    {
        if (Odbc3())
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)n, 0), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_KEYSET_SIZE, n), SQL_SUCCESS);
    }

    // Asks for a keyset-driven cursor with keyset size `keyset`, runs sql
    // with rowsets of `size` rows and binds id and name.
    SQLRETURN Open(Session& s, SQLULEN keyset, const std::string& sql, long size, bool bookmarks = false,
                   std::string* state = nullptr)
    {
        SetKeyset(s, keyset);
        return OpenCursor(s, SQL_CURSOR_KEYSET_DRIVEN, bookmarks, sql, size, state);
    }

    static std::vector<int> Range(int from, int to)
    {
        std::vector<int> v;
        for (int i = from; i <= to; ++i)
            v.push_back(i);
        return v;
    }
};

// Values of a with duplicates and NULLs, 27 rows.
const std::vector<int> kValues = {5, kNull, 3, 5, kNull, 1, 3,     3, 7, kNull, 5, 2, 7, 4,
                                  4, 9,     0, 3, 6,     6, kNull, 8, 1, 2,     5, 9, 0};

// Keyset size 10, rowsets of 5 over 23 rows: NEXT crosses each block
// boundary and PRIOR crosses them back, every rowset holding its rows in
// order; the walk ends past each edge with no data.
TEST_P(Mixed, RowsetsCrossTheBlockBothWays)
{
    Session s(GetParam());
    FillPlain(s, 23);
    ASSERT_EQ(Open(s, 10, "SELECT id, name FROM m ORDER BY id", 5), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
    for (int first = 1; first <= 23; first += 5) {
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << first << " " << s.Diag().message;
        EXPECT_EQ(Ids(), Range(first, std::min(first + 4, 23))) << first;
        for (SQLULEN k = 0; k < fetched; ++k) {
            EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << first << " " << k;
            EXPECT_EQ(Name(static_cast<long>(k)), "n" + std::to_string(ids[k]));
        }
        for (long k = static_cast<long>(fetched); k < 5; ++k)
            EXPECT_EQ(status[k], SQL_ROW_NOROW) << first << " " << k;
    }
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    for (int first : {19, 14, 9, 4}) {
        ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << first << " " << s.Diag().message;
        EXPECT_EQ(Ids(), Range(first, first + 4)) << first;
    }
    // Three rows before the start: the first rowset, with 01S06.
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
    EXPECT_EQ(s.Diag().state, "01S06");
    EXPECT_EQ(Ids(), Range(1, 5));
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
    // Relative moves out of the block and into it again, both ways.
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 8), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(8, 12));
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 9), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(17, 21));
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, -12), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(5, 9));
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 2), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(7, 11));
}

// Every orientation from before the start, through the middle, past the end
// and back, over 0, 3 and 27 rows of ORDER BY a and ORDER BY a DESC (with
// duplicates and NULLs), at several keyset and rowset sizes: the rows land
// where the ODBC rules put them (the model of the other cursor tests).
TEST_P(Mixed, EveryOrientationAgainstTheModel)
{
    struct Sizes {
        SQLULEN keyset;
        long rowset;
    };
    const Sizes sizes[] = {{10, 5}, {10, 10}, {3, 1}, {4, 3}};
    for (size_t n : {size_t{0}, size_t{3}, kValues.size()}) {
        for (bool desc : {false, true}) {
            for (const Sizes& z : sizes) {
                Session s(GetParam());
                const std::vector<int> values(kValues.begin(), kValues.begin() + static_cast<long>(n));
                Fill(s, values);
                const std::vector<int> order = Order(values, desc);
                const std::string sql = std::string("SELECT id, name FROM m ORDER BY a") + (desc ? " DESC" : "");
                ASSERT_EQ(Open(s, z.keyset, sql, z.rowset), SQL_SUCCESS) << s.Diag().message;
                const long rows = static_cast<long>(n);
                const long size = z.rowset;
                std::vector<kv::EdgeStep> steps = kv::EdgeWalk(size, rows);
                steps.insert(steps.end(), {{SQL_FETCH_RELATIVE, 3},
                                           {SQL_FETCH_NEXT, 0},
                                           {SQL_FETCH_NEXT, 0},
                                           {SQL_FETCH_NEXT, 0},
                                           {SQL_FETCH_PRIOR, 0},
                                           {SQL_FETCH_RELATIVE, -2},
                                           {SQL_FETCH_RELATIVE, 11},
                                           {SQL_FETCH_PRIOR, 0},
                                           {SQL_FETCH_PRIOR, 0},
                                           {SQL_FETCH_RELATIVE, -27},
                                           {SQL_FETCH_ABSOLUTE, 13},
                                           {SQL_FETCH_RELATIVE, -1},
                                           {SQL_FETCH_RELATIVE, 1}});
                Model m;
                m.rows = rows;
                m.cur = 0;
                m.lastSize = size;
                for (size_t i = 0; i < steps.size(); ++i) {
                    const kv::EdgeStep& st = steps[i];
                    const std::string step = "rows " + std::to_string(n) + (desc ? " desc" : " asc") + " keyset " +
                                             std::to_string(z.keyset) + " size " + std::to_string(size) + " step " +
                                             std::to_string(i);
                    ASSERT_NO_FATAL_FAILURE(StepAgainstModel(s, m, st, size, 0, step, [&](long k, long row) {
                        ASSERT_EQ(ids[k], order[static_cast<size_t>(row - 1)]) << step << " row " << k;
                        ASSERT_EQ(Name(k), "n" + std::to_string(ids[k])) << step << " row " << k;
                    }));
                }
            }
        }
    }
}

// Inside the block the cursor sees as a keyset-driven one: another
// connection's change shows, its deletion is a SQL_ROW_DELETED hole and its
// insert is not among the keys. Beyond the block, rows inserted and deleted
// meanwhile appear and vanish once the block moves there, and back at the
// start the deleted row is gone and the inserted one in its place.
TEST_P(Mixed, OthersChangesInsideAndBeyondTheBlock)
{
    Session s(GetParam());
    std::vector<int> a;
    for (int i = 1; i <= 30; ++i)
        a.push_back(10 * i);
    Fill(s, a);
    ASSERT_EQ(Open(s, 10, "SELECT id, name FROM m ORDER BY a", 5), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(1, 5));

    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_EQ(other.Exec("UPDATE m SET name = 'changed' WHERE id = 2"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("DELETE FROM m WHERE id = 7"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("INSERT INTO m VALUES (31, 75, 'n31')"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("DELETE FROM m WHERE id = 13"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("INSERT INTO m VALUES (32, 145, 'n32')"), SQL_SUCCESS) << other.Diag().message;

    // Inside the block (rows 1..10).
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Name(1), "changed");
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(fetched, 5u);
    EXPECT_EQ(ids[0], 6);
    EXPECT_EQ(status[1], SQL_ROW_DELETED);
    EXPECT_EQ(ids[2], 8);
    EXPECT_EQ(ids[4], 10);
    for (int k : {0, 2, 3, 4})
        EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;

    // Beyond it: 13 is gone, 32 (a = 145) sorts after 14.
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{11, 12, 14, 32, 15}));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;

    // Back before the block: a new block sought backward holds the rows as
    // they stand now.
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{6, 31, 8, 9, 10}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(1, 5));
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{6, 31, 8, 9, 10}));

    // A row deleted past the current block and one added at the end show
    // when the block reaches them.
    ASSERT_EQ(other.Exec("DELETE FROM m WHERE id = 30"), SQL_SUCCESS);
    ASSERT_EQ(other.Exec("INSERT INTO m VALUES (33, 1000, 'n33')"), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{26, 27, 28, 29, 33}));
}

// Positioned operations by key within the rowset under lock and values
// concurrency: an update and a delete show at the refetch inside the block,
// the deleted row is gone once a new block is sought; REFRESH reads another
// connection's change in place and POSITION makes a row current for
// SQLGetData. A row another connection changed since the fetch is not
// overwritten (the compare takes the fetched row of its block position),
// under lock concurrency as under values concurrency.
TEST_P(Mixed, PositionedChangesWithinTheBlock)
{
    for (const SQLULEN concurrency : {SQLULEN{SQL_CONCUR_LOCK}, SQLULEN{SQL_CONCUR_VALUES}}) {
        Session s(GetParam());
        FillPlain(s, 12);
        SetConcurrency(s, concurrency);
        ASSERT_EQ(Open(s, 6, "SELECT id, name FROM m ORDER BY id", 3), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), Range(4, 6));
        snprintf(names[0], sizeof names[0], "mine");
        nameLens[0] = SQL_NTS;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE))) << s.Diag().message;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(s.stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE))) << s.Diag().message;
        ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), Range(1, 3));
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(ids[0], 4);
        EXPECT_EQ(Name(0), "mine");
        EXPECT_EQ(status[2], SQL_ROW_DELETED);

        Session other(SQL_OV_ODBC3, s.db);
        ASSERT_TRUE(other.ok);
        // Past the block: the deleted row is no longer among the keys.
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), Range(7, 9));
        ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), (std::vector<int>{3, 4, 5}));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;

        ASSERT_EQ(other.Exec("UPDATE m SET name = 'theirs' WHERE id = 5"), SQL_SUCCESS) << other.Diag().message;
        memset(names, 0, sizeof names);
        ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Name(0), "n3");
        EXPECT_EQ(Name(2), "theirs");
        ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        char text[21] = {};
        SQLLEN len = 0;
        ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << s.Diag().message;
        EXPECT_STREQ(text, "mine");

        // Another connection changes row 3 after the refresh.
        ASSERT_EQ(other.Exec("UPDATE m SET name = 'later' WHERE id = 5"), SQL_SUCCESS) << other.Diag().message;
        snprintf(names[2], sizeof names[2], "over");
        nameLens[2] = SQL_NTS;
        EXPECT_EQ(SQLSetPos(s.stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR) << concurrency;
        ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Name(2), "later") << concurrency;
    }
}

// The application's parameters stand behind the seek parameters: a WHERE of
// its own keeps limiting every block.
TEST_P(Mixed, ParametersInTheWhereClause)
{
    Session s(GetParam());
    Fill(s, kValues);
    std::vector<int> want;
    for (int id : Order(kValues, true))
        if (id > 4)
            want.push_back(id);
    SQLINTEGER bound = 4;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &bound, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(Open(s, 4, "SELECT id, name FROM m WHERE id > ? ORDER BY a DESC", 3), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ReadForward(s), want);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, -5), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), std::vector<int>(want.end() - 5, want.end() - 2));
}

// SQLFetch reads the rows one at a time across the blocks of a mixed cursor
// and through the seeks of a dynamic one (ODBC 2: the driver's single-row
// fetch; ODBC 3: a NEXT); a row another connection deleted after the execute
// is not read.
TEST_P(Mixed, SQLFetchReadsEveryRowAcrossBlocks)
{
    for (SQLULEN type : {SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_DYNAMIC}}) {
        Session s(GetParam());
        FillPlain(s, 23);
        SetKeyset(s, 4);
        ASSERT_EQ(OpenCursor(s, type, false, "SELECT id, name FROM m ORDER BY id", 1, nullptr), SQL_SUCCESS)
            << s.Diag().message;
        ASSERT_EQ(CursorType(s), type);
        Session other(SQL_OV_ODBC3, s.db);
        ASSERT_EQ(other.Exec("DELETE FROM m WHERE id = 3"), SQL_SUCCESS) << other.Diag().message;
        std::vector<int> seen;
        SQLRETURN rc;
        while ((rc = SQLFetch(s.stmt)) == SQL_SUCCESS) {
            seen.push_back(ids[0]);
            EXPECT_EQ(Name(0), "n" + std::to_string(ids[0])) << type;
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << type << " " << s.Diag().message;
        std::vector<int> want = Range(1, 23);
        want.erase(want.begin() + 2);
        EXPECT_EQ(seen, want) << type;
    }
}

// SQL_ATTR_ROW_NUMBER and SQLRowCount: a mixed or dynamic cursor counts its
// rows in a result that changes as it scrolls, so both are unknown (0 and -1,
// never a count of 0 that reads as "no rows"); a keyset-driven cursor of
// keyset size 0 knows them.
TEST_P(Mixed, RowNumberAndCountUnknownWhereRowsHaveNoNumbers)
{
    const struct {
        SQLULEN type;
        SQLULEN keyset;
        SQLULEN number;
        SQLLEN count;
    } cases[] = {
        {SQL_CURSOR_KEYSET_DRIVEN, 4, 0, -1},
        {SQL_CURSOR_DYNAMIC, 0, 0, -1},
        {SQL_CURSOR_KEYSET_DRIVEN, 0, 6, 12},
    };
    for (const auto& c : cases) {
        Session s(GetParam());
        FillPlain(s, 12);
        SetKeyset(s, c.keyset);
        ASSERT_EQ(OpenCursor(s, c.type, false, "SELECT id, name FROM m ORDER BY id", 2, nullptr), SQL_SUCCESS)
            << s.Diag().message;
        ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 6), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), Range(6, 7));
        SQLULEN number = 99;
        if (Odbc3())
            ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLGetStmtOption(s.stmt, SQL_ROW_NUMBER, &number), SQL_SUCCESS);
        EXPECT_EQ(number, c.number) << c.type << " keyset " << c.keyset;
        SQLLEN count = 99;
        ASSERT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, c.count) << c.type << " keyset " << c.keyset;
    }
}

// A RELATIVE or ABSOLUTE move of more than 65,535 rows lands on its row.
TEST_P(Mixed, MovesPastSixtyFiveThousandRows)
{
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(kv::FillBig(s));
    ASSERT_EQ(Open(s, 10, "SELECT id, name FROM big ORDER BY id", 2), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 66000), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{66001, 66002}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, -65999), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3}));
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, -68000), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{2001, 2002}));
}

// A fetch by bookmark is out of range (the rows of a mixed cursor have no
// lasting numbers) and bulk operations are refused (IM924); the cursor stays
// usable. SQLGetInfo names mixed cursors among the scroll options.
TEST_P(Mixed, BookmarksAndBulkOperationsRefused)
{
    Session s(GetParam());
    FillPlain(s, 12);
    SetConcurrency(s, SQL_CONCUR_LOCK);
    ASSERT_EQ(Open(s, 4, "SELECT id, name FROM m ORDER BY id", 2, true), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_BOOKMARK, 0, 1), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Odbc3() ? "HY106" : "S1106");
    if (Odbc3()) {
        ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_FETCH_BY_BOOKMARK), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, "IM924");
        ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_ADD), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, "IM924");
    }
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(3, 4));
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(5, 6));

    SQLUINTEGER v = 0;
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_SCROLL_OPTIONS, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC |
                                          SQL_SO_MIXED));
}

// SQL_ATTR_MAX_ROWS bounds every kind that advertises SQL_CA2_MAX_ROWS_SELECT
// alike: read forward or from the end, a result of 10 rows limited to 4
// shows rows 1 to 4, with a keyset size smaller than the limit too (the
// keyset then holds every key up to the limit).
TEST_P(Mixed, MaxRowsBoundsEveryKind)
{
    struct Kind {
        SQLULEN type;
        SQLULEN keyset;
    };
    const Kind kinds[] = {{SQL_CURSOR_FORWARD_ONLY, 0},  {SQL_CURSOR_STATIC, 0},        {SQL_CURSOR_KEYSET_DRIVEN, 0},
                          {SQL_CURSOR_KEYSET_DRIVEN, 3}, {SQL_CURSOR_KEYSET_DRIVEN, 6}, {SQL_CURSOR_DYNAMIC, 0}};
    Session s(GetParam());
    FillPlain(s, 10);
    for (const Kind& k : kinds) {
        SCOPED_TRACE("type " + std::to_string(k.type) + ", keyset size " + std::to_string(k.keyset));
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SetKeyset(s, k.keyset);
        if (Odbc3())
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)4, 0), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_MAX_ROWS, 4), SQL_SUCCESS);
        std::string state;
        const SQLRETURN rc = OpenCursor(s, k.type, false, "SELECT id, name FROM m ORDER BY id", 2, &state);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << s.Diag().message;
        if (k.type == SQL_CURSOR_DYNAMIC) {
            // A dynamic cursor seeks past any count: the limit is served by
            // a keyset-driven one, and the type reads back so.
            EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(state, "01S02");
            SQLULEN type = 0;
            if (Odbc3())
                ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
            else
                ASSERT_EQ(SQLGetStmtOption(s.stmt, SQL_CURSOR_TYPE, &type), SQL_SUCCESS);
            EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
        }
        EXPECT_EQ(ReadForward(s), Range(1, 4));
        if (k.type == SQL_CURSOR_FORWARD_ONLY)
            continue;
        ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), Range(3, 4));
        EXPECT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 5), SQL_NO_DATA) << s.Diag().message;
    }
}

// A connection with DYN_CURS_SENSITIVITY=DISABLED serves no mixed cursor:
// SQLGetInfo leaves it out and a keyset size leaves the cursor keyset-driven
// over its whole result (a row another connection adds beyond the first
// block never shows).
TEST_P(Mixed, DisabledSensitivityKeepsTheWholeKeyset)
{
    Session first(GetParam());
    FillPlain(first, 12);
    Session s(GetParam(), first.db, "DYN_CURS_SENSITIVITY=DISABLED");
    ASSERT_TRUE(s.ok);
    SQLUINTEGER v = 0;
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_SCROLL_OPTIONS, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v & SQL_SO_MIXED, 0u);
    ASSERT_EQ(Open(s, 4, "SELECT id, name FROM m ORDER BY id", 2), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(first.Exec("INSERT INTO m VALUES (13, 13, 'n13')"), SQL_SUCCESS) << first.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(11, 12));
}

// A keyset size set on the connection (SQLSetConnectOption, ODBC 2) reaches
// the statements allocated afterwards: their cursors are mixed, and a row
// another connection adds beyond the first block shows.
TEST_P(Mixed, KeysetSizeFromTheConnectionDefaults)
{
    if (Odbc3())
        GTEST_SKIP() << "statement options on the connection are ODBC 2's";
    Session s(GetParam());
    FillPlain(s, 10);
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_KEYSET_SIZE, 4), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &s.stmt), SQL_SUCCESS);
    SQLULEN keyset = 0;
    ASSERT_EQ(SQLGetStmtOption(s.stmt, SQL_KEYSET_SIZE, &keyset), SQL_SUCCESS);
    EXPECT_EQ(keyset, 4u);
    ASSERT_EQ(OpenCursor(s, SQL_CURSOR_KEYSET_DRIVEN, false, "SELECT id, name FROM m ORDER BY id", 2, nullptr),
              SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(other.Exec("INSERT INTO m VALUES (11, 11, 'n11')"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), Range(10, 11));
}

INSTANTIATE_TEST_SUITE_P(Versions, Mixed, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "Odbc3" : "Odbc2";
                         });

}  // namespace

}  // namespace mixed_test
