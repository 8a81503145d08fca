// Fetch offsets, bookmarks and row numbers at the ends of their types:
// LONG_MIN, LONG_MAX, and values that a 32-bit cut would turn into a row
// (2^32 + k). A target beyond every row is no data (the cursor then stands
// off that end) or HY107 for a row of the rowset, never another row; on
// every cursor kind, through SQLFetchScroll and SQLExtendedFetch.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <climits>
#include <cstdint>
#include <string>

#include "cursor_fixture.h"
#include "kvstmt.h"

namespace offsets_test {

namespace {

using kv::Session;

constexpr int kRows = 12;
constexpr SQLULEN kRowset = 3;
constexpr long kTwo32 = 1L << 32;

struct Kind {
    const char* name;
    SQLULEN type;
    SQLULEN keyset;  // above 0: a mixed cursor
    bool numbered;   // rows have numbers: ABSOLUTE and BOOKMARK are served
};

const Kind kKinds[] = {
    {"static", SQL_CURSOR_STATIC, 0, true},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0, true},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0, false},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 6, false},
};

// Where a fetch lands: a first row, or off one end.
constexpr long kBefore = 0;
constexpr long kAfter = -1;

struct Case {
    SQLSMALLINT orientation;
    long offset;
    long lands;  // the first row, kBefore or kAfter
    bool numberedOnly;
    bool extended;  // through SQLExtendedFetch
};

// From the rowset at row 4 (rows 4 to 6), with bookmark 6 for BOOKMARK.
const Case kCases[] = {
    {SQL_FETCH_RELATIVE, 4, 8, false, false},
    {SQL_FETCH_RELATIVE, LONG_MAX, kAfter, false, false},
    {SQL_FETCH_RELATIVE, LONG_MAX - 2, kAfter, false, false},
    {SQL_FETCH_RELATIVE, LONG_MIN, kBefore, false, false},
    {SQL_FETCH_RELATIVE, LONG_MIN + 1, kBefore, false, false},
    {SQL_FETCH_RELATIVE, kTwo32 + 1, kAfter, false, false},    // cut to 32 bits: one row on
    {SQL_FETCH_RELATIVE, -kTwo32 + 2, kBefore, false, false},  // cut: two rows on
    {SQL_FETCH_RELATIVE, -kTwo32 - 2, kBefore, false, false},  // cut: two rows back
    {SQL_FETCH_RELATIVE, kTwo32 + 1, kAfter, false, true},     // SQLExtendedFetch
    {SQL_FETCH_ABSOLUTE, 2, 2, true, false},
    {SQL_FETCH_ABSOLUTE, LONG_MAX, kAfter, true, false},
    {SQL_FETCH_ABSOLUTE, LONG_MIN, kBefore, true, false},
    {SQL_FETCH_ABSOLUTE, kTwo32 + 3, kAfter, true, false},    // cut: row 3
    {SQL_FETCH_ABSOLUTE, -kTwo32 - 1, kBefore, true, false},  // cut: the last row
    {SQL_FETCH_ABSOLUTE, -kTwo32 - 1, kBefore, true, true},   // SQLExtendedFetch
    {SQL_FETCH_BOOKMARK, -1, 5, true, false},
    {SQL_FETCH_BOOKMARK, LONG_MAX, kAfter, true, false},  // the sum overflows
    {SQL_FETCH_BOOKMARK, LONG_MAX - 5, kAfter, true, false},
    {SQL_FETCH_BOOKMARK, LONG_MIN, kBefore, true, false},
    {SQL_FETCH_BOOKMARK, kTwo32 - 5, kAfter, true, false},  // cut: row 1
};

class Offsets : public ::testing::TestWithParam<Kind> {
protected:
    SQLINTEGER ids[kRowset] = {};
    SQLLEN idLens[kRowset] = {};
    SQLUSMALLINT status[kRowset] = {};
    SQLULEN fetched = 0;
    uint32_t bookmark = 6;

    void Open(Session& s)
    {
        const Kind& k = GetParam();
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)k.type, 0), SQL_SUCCESS);
        if (k.keyset > 0) {
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)k.keyset, 0), SQL_SUCCESS);
        }
        if (k.numbered) {
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ROWSET_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS)))
            << s.Diag().message;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_SLONG, ids, 0, idLens), SQL_SUCCESS);
    }

    // One fetch; *first: the first row of the rowset it returned.
    SQLRETURN Fetch(Session& s, SQLSMALLINT o, long off, bool extended, long* first)
    {
        ids[0] = -99;
        const SQLRETURN rc = extended ? SQLExtendedFetch(s.stmt, static_cast<SQLUSMALLINT>(o), off, &fetched, status)
                                      : SQLFetchScroll(s.stmt, o, off);
        *first = SQL_SUCCEEDED(rc) ? ids[0] : -99;
        return rc;
    }
};

INSTANTIATE_TEST_SUITE_P(Kinds, Offsets, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Offsets, ATargetBeyondEveryRowIsNoDataOffThatEnd)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(kv::FillNamed(s, kRows));
    ASSERT_NO_FATAL_FAILURE(Open(s));
    for (const Case& c : kCases) {
        if (c.numberedOnly && !GetParam().numbered)
            continue;
        const std::string what = "orientation " + std::to_string(c.orientation) + " offset " +
                                 std::to_string(c.offset) + (c.extended ? " (SQLExtendedFetch)" : "");
        // The driver manager keeps a cursor to one of the two fetch calls:
        // it is opened again for each case.
        SQLCloseCursor(s.stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
        long first = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(Fetch(s, SQL_FETCH_FIRST, 0, c.extended, &first))) << what << s.Diag().message;
        ASSERT_TRUE(SQL_SUCCEEDED(Fetch(s, SQL_FETCH_NEXT, 0, c.extended, &first))) << what << s.Diag().message;
        ASSERT_EQ(first, 4) << what;
        const SQLRETURN rc = Fetch(s, c.orientation, c.offset, c.extended, &first);
        if (c.lands > 0) {
            ASSERT_EQ(rc, SQL_SUCCESS) << what << ": " << s.Diag().message;
            EXPECT_EQ(first, c.lands) << what;
            continue;
        }
        ASSERT_EQ(rc, SQL_NO_DATA) << what << ": rows from " << first << " " << s.Diag().message;
        // The cursor stands off the end the target lies beyond.
        if (c.lands == kBefore) {
            ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0, c.extended, &first), SQL_SUCCESS) << what << s.Diag().message;
            EXPECT_EQ(first, 1) << what << ": NEXT after it";
        } else {
            ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0, c.extended, &first), SQL_SUCCESS) << what << s.Diag().message;
            EXPECT_EQ(first, kRows - static_cast<long>(kRowset) + 1) << what << ": PRIOR after it";
        }
    }
}

// A row number of SQLSetPos beyond the rowset is HY107 whatever its size,
// for an add too (which touches nothing then).
TEST_P(Offsets, ARowNumberBeyondTheRowsetIsRefused)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(kv::FillNamed(s, kRows));
    ASSERT_NO_FATAL_FAILURE(Open(s));
    long first = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(Fetch(s, SQL_FETCH_FIRST, 0, false, &first))) << s.Diag().message;
    ids[0] = 100;
    ids[1] = 101;
    ids[2] = 102;
    idLens[0] = idLens[1] = idLens[2] = 0;
    const SQLULEN rows[] = {kRowset + 1, static_cast<SQLULEN>(kTwo32) + 1, ULONG_MAX};
    const SQLUSMALLINT ops[] = {SQL_POSITION, SQL_REFRESH, SQL_UPDATE, SQL_ADD};
    for (SQLULEN row : rows)
        for (SQLUSMALLINT op : ops) {
            const SQLRETURN rc = SQLSetPos(s.stmt, row, op, SQL_LOCK_NO_CHANGE);
            EXPECT_EQ(rc, SQL_ERROR) << "row " << row << " operation " << op;
            EXPECT_EQ(s.Diag().state, "HY107") << "row " << row << " operation " << op;
        }
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLFreeStmt(s.stmt, SQL_UNBIND);
    SQLHSTMT count = s.NewStmt();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(count, (SQLCHAR*)"SELECT COUNT(*), MAX(id) FROM k", SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(count)));
    SQLINTEGER n = 0, most = 0;
    SQLGetData(count, 1, SQL_C_SLONG, &n, 0, nullptr);
    SQLGetData(count, 2, SQL_C_SLONG, &most, 0, nullptr);
    EXPECT_EQ(n, kRows) << "a refused add added rows";
    EXPECT_EQ(most, kRows);
}

}  // namespace

}  // namespace offsets_test
