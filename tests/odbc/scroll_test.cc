// Static cursors through unixODBC: every fetch orientation at both edges of
// results shorter than a rowset, of 25 rows and of 100,000 rows (past the
// cursor's memory budget, partly in its temporary files), checked against a small model of the ODBC
// positioning rules of SQLFetchScroll; SQLExtendedFetch (ODBC 2) and
// SQLFetchScroll (ODBC 3); bookmarks and SQL_ATTR_ROW_NUMBER; the fall-backs
// of keyset-driven and dynamic requests; catalog results, SQLMoreResults,
// positioned statements and the cursor attributes.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"
#include "scroll_model.h"

namespace scroll_test {

namespace {

using kv::Landing;
using kv::Model;
using kv::Session;

// ---------------------------------------------------------------------------
// A static cursor over t (i INTEGER, s VARCHAR) ordered by i = 1..n, with
// column 1 and the bookmark bound column-wise.
// ---------------------------------------------------------------------------

constexpr int kMaxRowset = 100;

class Scroll : public kv::CursorFixture<kMaxRowset> {
protected:
    // Table t holding rows 1..n ("s<i>"), written in parameter arrays.
    static void Fill(Session& s, int n)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE t (i INTEGER, s VARCHAR(20))"))) << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        if (n == 0)
            return;
        constexpr int kBatch = 1000;
        std::vector<SQLINTEGER> ids(kBatch);
        std::vector<char> texts(kBatch * 21);
        std::vector<SQLLEN> lens(kBatch, SQL_NTS);
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        SQLHSTMT h = s.NewStmt();
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr);
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, texts.data(), 21, lens.data());
        // SQLParamOptions keeps the address of the processed count until the
        // next call, so it lives as long as the statement runs.
        SQLULEN done = 0;
        for (int first = 1; first <= n; first += kBatch) {
            const int count = std::min(kBatch, n - first + 1);
            for (int k = 0; k < count; ++k) {
                ids[k] = first + k;
                snprintf(&texts[k * 21], 21, "s%d", first + k);
            }
            if (GetParam() == SQL_OV_ODBC3) {
                SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)count, 0);
            } else {
                SQLParamOptions(h, static_cast<SQLULEN>(count), &done);
            }
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << kv::StmtState(h);
        }
        SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    }

    // Makes s.stmt a static cursor with bookmarks over t and binds column 1
    // and the bookmark.
    void Open(Session& s, const std::string& sql = "SELECT i, s FROM t ORDER BY i")
    {
        if (Odbc3()) {
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0), SQL_SUCCESS);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        } else {
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s.stmt, 0, SQL_C_BINARY, marks, sizeof marks[0], markLens), SQL_SUCCESS)
            << s.Diag().message;
    }

    // Checks a fetch against the model and moves the model along.
    void Check(Session& s, Model& m, SQLSMALLINT orientation, long off, long size, uint32_t bookmark,
               const std::string& step)
    {
        Landing want{};
        ASSERT_NO_FATAL_FAILURE(StepAgainstModel(
            s, m, kv::EdgeStep{orientation, off}, size, bookmark, step,
            [&](long k, long row) {
                ASSERT_EQ(ids[k], row) << step << " row " << k;
                uint32_t mark = 0;
                memcpy(&mark, &marks[k], sizeof mark);
                ASSERT_EQ(static_cast<long>(mark), row) << step << " bookmark of row " << k;
            },
            &want));
        if (want.start == 0 || want.start > m.rows)
            return;
        if (want.warning) {
            EXPECT_EQ(s.Diag().state, "01S06") << step;
        }
        SQLULEN rowNumber = 0;
        if (Odbc3())
            ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_NUMBER, &rowNumber, 0, nullptr), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLGetStmtOption(s.stmt, SQL_ROW_NUMBER, &rowNumber), SQL_SUCCESS);
        EXPECT_EQ(static_cast<long>(rowNumber), want.start) << step;
    }

    // A pseudo-random walk of `steps` fetches over a result of n rows.
    void Walk(Session& s, long n, int steps, unsigned seed)
    {
        std::mt19937 rng(seed);
        const long sizes[] = {1, 3, 10, 100};
        const SQLSMALLINT orientations[] = {SQL_FETCH_NEXT,     SQL_FETCH_PRIOR,    SQL_FETCH_FIRST,   SQL_FETCH_LAST,
                                            SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE, SQL_FETCH_BOOKMARK};
        Model m;
        m.rows = n;
        long size = 1;
        SetRowset(s, size);
        for (int k = 0; k < steps; ++k) {
            if (rng() % 6 == 0) {
                size = sizes[rng() % 4];
                SetRowset(s, size);
            }
            const SQLSMALLINT o = orientations[rng() % 7];
            // Offsets around the interesting places: the edges, the rowset
            // size, and anywhere.
            const long spans[] = {0, 1, size, size + 1, n, n + 1, n + size, static_cast<long>(rng() % (n + 3))};
            long off = spans[rng() % 8] * (rng() % 2 == 0 ? 1 : -1) + static_cast<long>(rng() % 3) - 1;
            uint32_t bookmark = 0;
            if (o == SQL_FETCH_BOOKMARK) {
                if (n == 0)
                    continue;
                bookmark = 1 + static_cast<uint32_t>(rng() % n);
                off = Odbc3() ? static_cast<long>(rng() % 7) - 3 : 0;
            }
            const std::string step = "step " + std::to_string(k) + " orientation " + std::to_string(o) + " offset " +
                                     std::to_string(off) + " size " + std::to_string(size) + " from " +
                                     std::to_string(m.cur);
            Check(s, m, o, off, size, bookmark, step);
            if (HasFatalFailure())
                return;
        }
    }
};

// Every orientation at both edges of an empty result, one shorter than a
// rowset and one of 25 rows, with rowset sizes 1, 10 and 100.
TEST_P(Scroll, EveryOrientationAtBothEdges)
{
    for (long n : {0L, 3L, 25L}) {
        Session s(GetParam());
        Fill(s, static_cast<int>(n));
        Open(s);
        for (long size : {1L, 10L, 100L}) {
            SetRowset(s, size);
            struct Step {
                SQLSMALLINT o;
                long off;
            };
            // From before the start, through the middle, past the end and back.
            const Step steps[] = {
                {SQL_FETCH_PRIOR, 0},
                {SQL_FETCH_NEXT, 0},
                {SQL_FETCH_PRIOR, 0},
                {SQL_FETCH_RELATIVE, -1},
                {SQL_FETCH_RELATIVE, 2},
                {SQL_FETCH_RELATIVE, 0},
                {SQL_FETCH_RELATIVE, -1},
                {SQL_FETCH_RELATIVE, -size - 1},
                {SQL_FETCH_LAST, 0},
                {SQL_FETCH_NEXT, 0},
                {SQL_FETCH_NEXT, 0},
                {SQL_FETCH_PRIOR, 0},
                {SQL_FETCH_RELATIVE, 1000},
                {SQL_FETCH_RELATIVE, -3},
                {SQL_FETCH_FIRST, 0},
                {SQL_FETCH_ABSOLUTE, -1},
                {SQL_FETCH_ABSOLUTE, -n},
                {SQL_FETCH_ABSOLUTE, -n - 1},
                {SQL_FETCH_ABSOLUTE, -n - size - 1},
                {SQL_FETCH_ABSOLUTE, n},
                {SQL_FETCH_ABSOLUTE, n + 1},
                {SQL_FETCH_ABSOLUTE, 0},
                {SQL_FETCH_NEXT, 0},
                {SQL_FETCH_ABSOLUTE, 2},
                {SQL_FETCH_PRIOR, 0},
                {SQL_FETCH_ABSOLUTE, size + 2},
                {SQL_FETCH_RELATIVE, -size},
            };
            Model m;
            m.rows = n;
            m.lastSize = size;
            // A fresh start before the first row.
            ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 0), SQL_NO_DATA);
            for (size_t k = 0; k < sizeof steps / sizeof steps[0]; ++k)
                Check(s, m, steps[k].o, steps[k].off, size, 0,
                      "rows " + std::to_string(n) + " size " + std::to_string(size) + " step " + std::to_string(k));
            if (n > 0) {
                for (long bm : {1L, n}) {
                    const long off = Odbc3() ? -1 : 0;
                    Check(s, m, SQL_FETCH_BOOKMARK, off, size, static_cast<uint32_t>(bm),
                          "bookmark " + std::to_string(bm));
                    if (Odbc3())
                        Check(s, m, SQL_FETCH_BOOKMARK, 2, size, static_cast<uint32_t>(bm),
                              "bookmark " + std::to_string(bm) + " + 2");
                }
            }
        }
    }
}

// The loop every report viewer writes: LAST, then PRIOR until no data, sees
// every row once and ends; NEXT afterwards starts again at row 1.
TEST_P(Scroll, LastThenPriorUntilNoDataEnds)
{
    Session s(GetParam());
    Fill(s, 25);
    Open(s);
    SetRowset(s, 10);
    std::vector<int> seen;
    SQLRETURN rc = Fetch(s, SQL_FETCH_LAST, 0);
    int guard = 0;
    while (SQL_SUCCEEDED(rc) && ++guard < 100) {
        for (SQLULEN k = fetched; k-- > 0;)
            seen.push_back(ids[k]);
        rc = Fetch(s, SQL_FETCH_PRIOR, 0);
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    // 16..25, then 6..15, then 1..10 (01S06: the last PRIOR starts at row 1).
    ASSERT_EQ(seen.size(), 30u);
    EXPECT_EQ(seen.front(), 25);
    EXPECT_EQ(seen[19], 6);
    EXPECT_EQ(seen.back(), 1);
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 1);
}

// A long walk over 25 rows, and a shorter one over 100,000 rows which, at
// the width of their third column, pass the cursor's memory budget: those
// within it stay in memory, the rest live in the cursor's temporary files. A
// forward read of the large result gives the rows in order.
TEST_P(Scroll, RandomWalkAgainstTheModel)
{
    Session s(GetParam());
    Fill(s, 25);
    Open(s);
    Walk(s, 25, 3000, 22);
}

TEST_P(Scroll, LargeResultSpilledToFiles)
{
    Session s(GetParam());
    Fill(s, 100000);
    Open(s, "SELECT i, s, CAST(s AS VARCHAR(1000)) FROM t ORDER BY i");
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 100000);
    Walk(s, 100000, 600, 7);
    if (HasFatalFailure())
        return;
    // Forward through the whole result in rowsets of 100.
    SetRowset(s, 100);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    long expect = 1;
    SQLRETURN rc = SQL_SUCCESS;
    while (rc == SQL_SUCCESS) {
        for (SQLULEN k = 0; k < fetched; ++k)
            ASSERT_EQ(ids[k], expect++);
        rc = Fetch(s, SQL_FETCH_NEXT, 0);
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(expect, 100001);
}

// SQLGetData on a rowset row after SQLSetPos(SQL_POSITION) and the bookmark
// through SQLGetData.
TEST_P(Scroll, GetDataReadsTheCurrentRowAndItsBookmark)
{
    Session s(GetParam());
    Fill(s, 25);
    Open(s);
    SetRowset(s, 1);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 17), SQL_SUCCESS);
    char text[21] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(std::string(text), "s17");
    uint32_t mark = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 0, SQL_C_BINARY, &mark, sizeof mark, &len), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(mark, 17u);
}

// SQLFetchScroll(SQL_FETCH_BOOKMARK) with no bookmark to fetch by (the
// attribute's pointer null) is HY111 and leaves the cursor where it was.
TEST_P(Scroll, FetchByBookmarkWithoutABookmarkIsRefused)
{
    if (!Odbc3())
        GTEST_SKIP() << "ODBC 2 passes the bookmark itself to SQLExtendedFetch";
    Session s(GetParam());
    Fill(s, 25);
    Open(s);
    SetRowset(s, 5);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 6), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0), SQL_SUCCESS);
    for (const SQLLEN off : {SQLLEN{0}, SQLLEN{3}}) {
        EXPECT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_BOOKMARK, off), SQL_ERROR) << off;
        EXPECT_EQ(s.Diag().state, "HY111") << off;
    }
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 11);
}

// Bookmarks at their size on static and keyset-driven cursors: the fetch
// bookmark is read whole (a value beyond 32 bits, 0 or past the last row
// names no row: HY111, the cursor stays where it was), and column 0 bound
// as SQL_C_VARBOOKMARK is written within its buffer length (01004 when cut,
// the length saying 4) and column-wise at steps of that length.
TEST_P(Scroll, BookmarksReadAndWrittenAtTheirSize)
{
    Session s(GetParam());
    kv::FillNamed(s, 10);
    for (SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
        SCOPED_TRACE("type " + std::to_string(type));
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        // Fixed bookmarks: the application's SQLULEN.
        if (Odbc3()) {
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_ON, 0), SQL_SUCCESS);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(OpenCursor(s, type, false, "SELECT id, name FROM k ORDER BY id", 1, nullptr)));
        ASSERT_EQ(CursorType(s), type);
        ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 5), SQL_SUCCESS) << s.Diag().message;
        for (const SQLULEN bad : {(SQLULEN{1} << 32) + 3, SQLULEN{0}, SQLULEN{11}}) {
            SQLULEN mark = bad;
            SQLRETURN rc;
            if (Odbc3()) {
                SQLSetStmtAttr(s.stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0);
                rc = SQLFetchScroll(s.stmt, SQL_FETCH_BOOKMARK, 0);
            } else {
                rc = SQLExtendedFetch(s.stmt, SQL_FETCH_BOOKMARK, static_cast<SQLLEN>(bad), &fetched, status);
            }
            EXPECT_EQ(rc, SQL_ERROR) << bad << " fetched " << ids[0];
            EXPECT_EQ(s.Diag().state, Odbc3() ? "HY111" : "S1111") << bad;
        }
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(ids[0], 6);

        // Column-wise rowsets of 3, bookmark buffers of 10 bytes.
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(OpenCursor(s, type, true, "SELECT id, name FROM k ORDER BY id", 3, nullptr)));
        unsigned char wide[40];
        memset(wide, 0xAB, sizeof wide);
        SQLLEN lens[3] = {};
        ASSERT_EQ(SQLBindCol(s.stmt, 0, SQL_C_VARBOOKMARK, wide, 10, lens), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << s.Diag().message;
        for (int k = 0; k < 3; ++k) {
            uint32_t v = 0;
            memcpy(&v, wide + 10 * k, sizeof v);
            EXPECT_EQ(v, static_cast<uint32_t>(4 + k)) << k;
            EXPECT_EQ(lens[k], 4) << k;
        }
        for (size_t i = 30; i < sizeof wide; ++i)
            EXPECT_EQ(wide[i], 0xAB) << "byte " << i << " past the array";
        // A bulk fetch reads them back at the same steps.
        if (Odbc3()) {
            unsigned char first[10];
            memcpy(first, wide, 10);
            memcpy(wide, wide + 20, 10);
            memcpy(wide + 20, first, 10);
            ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
            EXPECT_EQ(std::vector<int>(ids, ids + 3), (std::vector<int>{6, 5, 4}));
        }

        // A 2-byte buffer: cut, with 01004.
        unsigned char narrow[4];
        memset(narrow, 0xAB, sizeof narrow);
        SQLLEN len = 0;
        SetRowset(s, 1);
        ASSERT_EQ(SQLBindCol(s.stmt, 0, SQL_C_VARBOOKMARK, narrow, 2, &len), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
        EXPECT_EQ(s.Diag().state, "01004");
        EXPECT_EQ(len, 4);
        EXPECT_EQ(narrow[0], 7);
        EXPECT_EQ(narrow[1], 0);
        EXPECT_EQ(narrow[2], 0xAB);
        EXPECT_EQ(narrow[3], 0xAB);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
    }
}

// Keyset-driven and dynamic requests: served as static read-only with
// 01S02 at prepare (no table has key columns for them yet); the request is
// asked for again at the next prepare; shapes they cannot serve at all are
// refused.
TEST_P(Scroll, KeysetAndDynamicFallBack)
{
    Session s(GetParam());
    Fill(s, 25);
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE u (i INTEGER, k INTEGER)")));
    auto setType = [&](SQLULEN type) {
        return Odbc3() ? SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0)
                       : SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, type);
    };
    auto type = [&]() {
        SQLULEN v = 99;
        if (Odbc3())
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr);
        else
            SQLGetStmtOption(s.stmt, SQL_CURSOR_TYPE, &v);
        return v;
    };
    auto concurrency = [&]() {
        SQLULEN v = 99;
        if (Odbc3())
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, &v, 0, nullptr);
        else
            SQLGetStmtOption(s.stmt, SQL_CONCURRENCY, &v);
        return v;
    };
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(setType(SQL_CURSOR_KEYSET_DRIVEN), SQL_SUCCESS);
    if (Odbc3())
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0)));
    else
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK)));
    // An INSERT on a keyset request: static read-only with 01S02.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO u VALUES (1, 1)", SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s.Diag().state, "01S02");
    EXPECT_EQ(type(), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(concurrency(), static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // The next prepare asks for keyset-driven again: GROUP BY cannot be
    // served by a keyset.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT k, COUNT(*) FROM u GROUP BY k", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "IM913");
    // A plain query: static read-only with 01S02, and it scrolls.
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT i FROM t ORDER BY i", SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s.Diag().state, "01S02");
    EXPECT_EQ(type(), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 25);
    SQLFreeStmt(s.stmt, SQL_CLOSE);

    // A LEFT OUTER JOIN on a dynamic request: IM928; on a static one it runs.
    ASSERT_EQ(setType(SQL_CURSOR_DYNAMIC), SQL_SUCCESS);
    const char* join = "SELECT t.i, u.k FROM t LEFT OUTER JOIN u ON t.i = u.i ORDER BY t.i";
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)join, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "IM928");
    ASSERT_EQ(setType(SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.stmt, (SQLCHAR*)join, SQL_NTS))) << s.Diag().message;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, -2), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 24);
    // One result only.
    EXPECT_EQ(SQLMoreResults(s.stmt), SQL_NO_DATA);
}

// A statement outside the analysis's grammar still runs, as a static
// read-only cursor that scrolls.
TEST_P(Scroll, StatementTheAnalysisCannotReadStillScrolls)
{
    Session s(GetParam());
    Fill(s, 25);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    if (Odbc3())
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0), SQL_SUCCESS);
    else
        ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN), SQL_SUCCESS);
    if (Odbc3())
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    const char* sql = "SELECT TOP 30 i FROM t ORDER BY i";
    SQLRETURN rc = SQLExecDirect(s.stmt, (SQLCHAR*)sql, SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << s.Diag().message;
    SQLULEN v = 0;
    if (Odbc3())
        SQLGetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr);
    else
        SQLGetStmtOption(s.stmt, SQL_CURSOR_TYPE, &v);
    EXPECT_EQ(v, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
    SetRowset(s, 10);
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(fetched, 10u);
    EXPECT_EQ(ids[9], 25);
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 6);
}

// Catalog results on a scrollable statement scroll as static read-only ones;
// a connection default set through SQLSetConnectOption (ODBC 2) reaches the
// statement's cursor, and a value out of range is refused there.
TEST_P(Scroll, CatalogResultsScroll)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(
        s.ExecAll({"CREATE TABLE a1 (x INTEGER)", "CREATE TABLE a2 (x INTEGER)", "CREATE TABLE a3 (x INTEGER)"}));
    SQLHSTMT h = nullptr;
    if (Odbc3()) {
        h = s.NewStmt();
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0), SQL_SUCCESS);
    } else {
        EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_CURSOR_TYPE, 9), SQL_ERROR);
        ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
        h = s.NewStmt();
        SQLULEN v = 0;
        ASSERT_EQ(SQLGetStmtOption(h, SQL_CURSOR_TYPE, &v), SQL_SUCCESS);
        EXPECT_EQ(v, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    }
    ASSERT_EQ(SQLTables(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"a%", SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << kv::StmtState(h);
    char name[64] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindCol(h, 3, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
    SQLULEN n = 0;
    SQLUSMALLINT st[1];
    auto fetch = [&](SQLSMALLINT o, SQLLEN off) {
        return Odbc3() ? SQLFetchScroll(h, o, off) : SQLExtendedFetch(h, static_cast<SQLUSMALLINT>(o), off, &n, st);
    };
    ASSERT_EQ(fetch(SQL_FETCH_LAST, 0), SQL_SUCCESS) << kv::StmtState(h);
    EXPECT_EQ(std::string(name), "a3");
    ASSERT_EQ(fetch(SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    EXPECT_EQ(std::string(name), "a2");
    ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS);
    EXPECT_EQ(std::string(name), "a1");
    EXPECT_EQ(fetch(SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
}

// A positioned statement naming a static cursor would change a row of the
// database that the cursor's copy does not point at: refused with 24000.
TEST_P(Scroll, PositionedStatementOnAStaticCursorIsRefused)
{
    Session s(GetParam());
    Fill(s, 5);
    ASSERT_EQ(SQLSetCursorName(s.stmt, (SQLCHAR*)"C1", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    Open(s, "SELECT i, s FROM t");
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    SQLHSTMT h = s.NewStmt();
    EXPECT_EQ(SQLExecDirect(h, (SQLCHAR*)"UPDATE t SET s = 'x' WHERE CURRENT OF C1", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(kv::StmtState(h), Odbc3() ? "07005" : "24000");  // the driver's ODBC 3 form of 24000
    // Nothing changed.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)"SELECT COUNT(*) FROM t WHERE s = 'x'", SQL_NTS)));
    SQLINTEGER changed = -1;
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(h, 1, SQL_C_LONG, &changed, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(changed, 0);
}

// The cursor attributes of ODBC 3: scrollable makes a forward-only cursor
// keyset-driven, insensitive makes any cursor static and read-only,
// sensitive asks a read-only cursor for values concurrency and leaves its
// type; sensitivity reads back from the concurrency.
TEST(ScrollAttributes, ScrollableAndSensitivity)
{
    for (long version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        SCOPED_TRACE(version);
        Session s(version);
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (i INTEGER NOT NULL PRIMARY KEY, s VARCHAR(20))",
                               "INSERT INTO t VALUES (1, 'a')", "INSERT INTO t VALUES (2, 'b')"}));
        auto get = [&](SQLINTEGER attr) {
            SQLULEN v = 99;
            EXPECT_EQ(SQLGetStmtAttr(s.stmt, attr, &v, 0, nullptr), SQL_SUCCESS);
            return v;
        };
        auto set = [&](SQLINTEGER attr, SQLULEN v) { return SQLSetStmtAttr(s.stmt, attr, (SQLPOINTER)v, 0); };
        EXPECT_EQ(get(SQL_ATTR_CURSOR_SCROLLABLE), static_cast<SQLULEN>(SQL_NONSCROLLABLE));
        EXPECT_EQ(get(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<SQLULEN>(SQL_INSENSITIVE));
        struct Step {
            SQLINTEGER attr;
            SQLULEN value;
            SQLULEN type, concurrency, sensitivity;
        } steps[] = {
            {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY,
             SQL_INSENSITIVE},
            {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, SQL_INSENSITIVE},
            // Already scrollable: nothing changes.
            {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, SQL_INSENSITIVE},
            {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY,
             SQL_INSENSITIVE},
            {SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_VALUES, SQL_SENSITIVE},
            {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, SQL_INSENSITIVE},
            {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY,
             SQL_INSENSITIVE},
            {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, SQL_SENSITIVE},
            // Sensitive on a cursor that is not read-only: nothing changes.
            {SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, SQL_SENSITIVE},
            {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, SQL_INSENSITIVE},
            {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, SQL_INSENSITIVE},
        };
        for (const Step& st : steps) {
            SCOPED_TRACE(std::to_string(st.attr) + "=" + std::to_string(st.value));
            ASSERT_EQ(set(st.attr, st.value), SQL_SUCCESS) << s.Diag().message;
            EXPECT_EQ(get(SQL_ATTR_CURSOR_TYPE), st.type);
            EXPECT_EQ(get(SQL_ATTR_CONCURRENCY), st.concurrency);
            EXPECT_EQ(get(SQL_ATTR_CURSOR_SENSITIVITY), st.sensitivity);
            EXPECT_EQ(get(SQL_ATTR_CURSOR_SCROLLABLE),
                      static_cast<SQLULEN>(st.type == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE));
        }
        EXPECT_EQ(set(SQL_ATTR_CURSOR_SENSITIVITY, 3), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, version == SQL_OV_ODBC3 ? "HY024" : "S1009");  // the driver manager's ODBC 2 form
        EXPECT_EQ(set(SQL_ATTR_CURSOR_SCROLLABLE, 7), SQL_ERROR) << "the driver manager refuses it";
        EXPECT_EQ(get(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));

        // What the attributes ask for is what runs: a keyset-driven cursor
        // from a forward-only one made scrollable, a static read-only one
        // from an insensitive one.
        ASSERT_EQ(set(SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE), SQL_SUCCESS);
        ASSERT_EQ(set(SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE), SQL_SUCCESS);
        for (SQLULEN want : {SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_STATIC}}) {
            if (want == SQL_CURSOR_STATIC) {
                ASSERT_EQ(set(SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE), SQL_SUCCESS);
                ASSERT_EQ(set(SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE), SQL_SUCCESS);
            }
            ASSERT_EQ(s.Exec("SELECT i, s FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().state << s.Diag().message;
            EXPECT_EQ(get(SQL_ATTR_CURSOR_TYPE), want);
            SQLINTEGER i = 0;
            ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &i, 0, nullptr), SQL_SUCCESS);
            ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
            EXPECT_EQ(i, 2);
            ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
            EXPECT_EQ(i, 1);
            SQLFreeStmt(s.stmt, SQL_CLOSE);
            SQLFreeStmt(s.stmt, SQL_UNBIND);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Scroll, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

// A static result past the cursor's memory budget: rows of texts of many
// lengths and NULLs, read back from memory and from the temporary files at
// random places and from the end back to the start, rowset by rowset, come
// back as they were stored.
TEST(StaticSpill, RowsPastTheBudgetComeBackWhole)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE v (i INTEGER, s VARCHAR(1000))"), SQL_SUCCESS) << s.Diag().message;
    auto text = [](long i) { return i % 7 == 0 ? std::string() : std::string(1 + (i * 37) % 999, char('a' + i % 26)); };
    SQLHSTMT ins = s.NewStmt();
    ASSERT_EQ(SQLPrepare(ins, (SQLCHAR*)"INSERT INTO v VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER i = 0;
    std::string value;
    SQLLEN valueLen = 0;
    char buf[1001];
    SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr);
    SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1000, 0, buf, sizeof buf, &valueLen);
    for (i = 1; i <= 1000; ++i) {
        value = text(i);
        memcpy(buf, value.c_str(), value.size() + 1);
        valueLen = i % 7 == 0 ? SQL_NULL_DATA : SQL_NTS;
        ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << s.Diag(ins).message;
    }
    // 100,000 rows of about 1,000 bytes each at the declared width.
    constexpr long kRows = 100000, kSet = 100;
    static SQLINTEGER as[kSet], bs[kSet];
    static char ss[kSet][1001];
    static SQLLEN aLens[kSet], bLens[kSet], sLens[kSet];
    SQLULEN got = 0;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kSet, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &got, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT a.i, b.i, a.s FROM v a, v b WHERE b.i <= 100 ORDER BY a.i, b.i",
                            SQL_NTS),
              SQL_SUCCESS)
        << s.Diag().message;
    SQLBindCol(s.stmt, 1, SQL_C_LONG, as, 0, aLens);
    SQLBindCol(s.stmt, 2, SQL_C_LONG, bs, 0, bLens);
    SQLBindCol(s.stmt, 3, SQL_C_CHAR, ss, sizeof ss[0], sLens);
    // The rowset from row `at` (1-based).
    auto check = [&](long at) {
        ASSERT_EQ(got, static_cast<SQLULEN>(kSet)) << "row " << at;
        for (long k = 0; k < kSet; ++k) {
            const long row = at - 1 + k;
            const long a = row / 100 + 1;
            ASSERT_EQ(as[k], a) << "row " << row;
            ASSERT_EQ(bs[k], row % 100 + 1) << "row " << row;
            if (a % 7 == 0) {
                ASSERT_EQ(sLens[k], SQL_NULL_DATA) << "row " << row;
            } else {
                ASSERT_EQ(std::string(ss[k], static_cast<size_t>(sLens[k])), text(a)) << "row " << row;
            }
        }
    };
    std::mt19937 rng(45);
    for (int k = 0; k < 300; ++k) {
        const long at = 1 + static_cast<long>(rng() % (kRows - kSet + 1));
        ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_ABSOLUTE, at), SQL_SUCCESS) << s.Diag().message;
        ASSERT_NO_FATAL_FAILURE(check(at));
    }
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    for (long at = kRows - kSet + 1; at >= 1; at -= kSet) {
        ASSERT_NO_FATAL_FAILURE(check(at));
        const SQLRETURN rc = SQLFetchScroll(s.stmt, SQL_FETCH_PRIOR, 0);
        ASSERT_EQ(rc, at == 1 ? SQL_NO_DATA : SQL_SUCCESS) << "before row " << at;
    }
}

// A static result larger than the cursor keeps in memory goes to temporary
// files in TMPDIR. Where none can be made there, the execute fails with a
// message that names the directory and the system's reason, and the same
// statement runs once TMPDIR names a usable directory again.
TEST(StaticSpill, UnusableTmpdirIsNamedWithTheReason)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE w (i INTEGER, s VARCHAR(1000))"), SQL_SUCCESS) << s.Diag().message;
    // 200 rows of 1000 bytes, joined with themselves: 40,000 rows of 2000.
    SQLHSTMT ins = s.NewStmt();
    ASSERT_EQ(SQLPrepare(ins, (SQLCHAR*)"INSERT INTO w VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER i = 0;
    std::string text(1000, 'v');
    SQLLEN textLen = SQL_NTS;
    SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr);
    SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1000, 0, text.data(), 1001, &textLen);
    for (i = 1; i <= 200; ++i)
        ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << s.Diag(ins).message;
    const std::string file = (kv::TempDir() / "not-a-directory").string();
    fclose(fopen(file.c_str(), "w"));
    const std::string kept = kv::Env("TMPDIR", "");
    const struct {
        std::string dir, reason;
    } cases[] = {
        {(kv::TempDir() / "no-such-directory").string(), strerror(ENOENT)},
        {file, strerror(ENOTDIR)},
    };
    const char* query = "SELECT a.i, a.s, b.s FROM w a, w b";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
        setenv("TMPDIR", c.dir.c_str(), 1);
        const SQLRETURN rc = SQLExecDirect(s.stmt, (SQLCHAR*)query, SQL_NTS);
        setenv("TMPDIR", kept.c_str(), 1);
        EXPECT_EQ(rc, SQL_ERROR);
        std::string all;
        for (SQLSMALLINT n = 1;; ++n) {
            SQLCHAR state[6] = {0}, msg[1024] = {0};
            SQLINTEGER native = 0;
            SQLSMALLINT len = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s.stmt, n, state, &native, msg, sizeof msg, &len)))
                break;
            all += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg) + "\n";
        }
        EXPECT_NE(all.find(c.dir + " "), std::string::npos) << all;
        EXPECT_NE(all.find(c.reason), std::string::npos) << all;
    }
    if (kept.empty())
        unsetenv("TMPDIR");
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)query, SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 40000);
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
}

}  // namespace

}  // namespace scroll_test
