// The buffers and calls the scrollable-cursor tests share: a test
// parameterised on the ODBC version (SQL_OV_ODBC2: SQLSetStmtOption and
// SQLExtendedFetch, SQL_OV_ODBC3: SQLSetStmtAttr and SQLFetchScroll), with id,
// name and bookmark buffers bound column-wise, up to N rows a rowset.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvstmt.h"
#include "scroll_model.h"

namespace kv {

// One fetch of an edge walk: orientation and offset.
struct EdgeStep {
    SQLSMALLINT o;
    long off;
};

// From before the start, through the middle, past the end and back over a
// result of `rows` rows at rowset size `size`; each test appends its own tail.
inline std::vector<EdgeStep> EdgeWalk(long size, long rows)
{
    return {
        {SQL_FETCH_PRIOR, 0},        {SQL_FETCH_NEXT, 0},
        {SQL_FETCH_PRIOR, 0},        {SQL_FETCH_RELATIVE, -1},
        {SQL_FETCH_RELATIVE, 2},     {SQL_FETCH_RELATIVE, 0},
        {SQL_FETCH_RELATIVE, -1},    {SQL_FETCH_RELATIVE, -size - 1},
        {SQL_FETCH_LAST, 0},         {SQL_FETCH_NEXT, 0},
        {SQL_FETCH_NEXT, 0},         {SQL_FETCH_PRIOR, 0},
        {SQL_FETCH_RELATIVE, 1},     {SQL_FETCH_ABSOLUTE, -1},
        {SQL_FETCH_ABSOLUTE, -rows}, {SQL_FETCH_ABSOLUTE, -rows - 1},
        {SQL_FETCH_ABSOLUTE, rows},  {SQL_FETCH_ABSOLUTE, rows + 1},
        {SQL_FETCH_PRIOR, 0},        {SQL_FETCH_ABSOLUTE, 0},
        {SQL_FETCH_FIRST, 0},
    };
}

// The value of column a that stands for NULL in FillValues and SortedIds.
constexpr int kNullValue = -1;

// Table `table` (id INTEGER NOT NULL PRIMARY KEY, a INTEGER, name
// VARCHAR(20)) with ids 1.., the given values of a (kNullValue: NULL) and
// names "n<id>".
inline void FillValues(Session& s, const std::string& table, const std::vector<int>& a)
{
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(
        s.Exec("CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY, a INTEGER, name VARCHAR(20))")))
        << s.Diag().message;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string v = a[i] == kNullValue ? "NULL" : std::to_string(a[i]);
        const std::string id = std::to_string(i + 1);
        ASSERT_EQ(s.Exec("INSERT INTO " + table + " VALUES (" + id + ", " + v + ", 'n" + id + "')"), SQL_SUCCESS)
            << s.Diag().message;
    }
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// The ids of FillValues(a) in the order of ORDER BY a (desc: DESC) with the
// key appended: NULLs sort high; equal values by ascending id.
inline std::vector<int> SortedIds(const std::vector<int>& a, bool desc)
{
    std::vector<int> ids;
    for (size_t i = 0; i < a.size(); ++i)
        ids.push_back(static_cast<int>(i + 1));
    std::stable_sort(ids.begin(), ids.end(), [&](int x, int y) {
        const int ax = a[x - 1], ay = a[y - 1];
        if (ax == ay)
            return false;
        const bool before = ax == kNullValue ? false : ay == kNullValue ? true : ax < ay;  // ascending, NULLs last
        return desc ? !before : before;
    });
    return ids;
}

// Every diagnostic record of a statement, "STATE message" one a line.
inline std::string AllDiags(SQLHSTMT stmt)
{
    std::string out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {0}, msg[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, msg, sizeof msg, &len)))
            break;
        out += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg) + "\n";
    }
    return out;
}

// The name of row id of k, read on another connection ("?" when missing).
inline std::string NameOf(Session& other, int id)
{
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    const std::string sql = "SELECT name FROM k WHERE id = " + std::to_string(id);
    char v[32] = "?";
    SQLLEN len = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(other.stmt)))
        SQLGetData(other.stmt, 1, SQL_C_CHAR, v, sizeof v, &len);
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    return v;
}

// One integer a query answers (-1 when it fails).
inline long Scalar(Session& s, const std::string& sql)
{
    SQLHSTMT h = s.NewStmt();
    long v = -1;
    if (SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(h))) {
        SQLINTEGER x = 0;
        SQLGetData(h, 1, SQL_C_LONG, &x, 0, nullptr);
        v = x;
    }
    SQLFreeStmt(h, SQL_CLOSE);
    return v;
}

// A change made on another connection, which must succeed.
inline void ChangeOn(Session& other, const std::string& sql)
{
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec(sql))) << sql << ": " << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
}

// Table k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20)) with ids 1 to
// `rows` named "n<id>".
inline void FillNamed(Session& s, int rows)
{
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"}));
    for (int i = 1; i <= rows; ++i)
        ASSERT_TRUE(
            SQL_SUCCEEDED(s.Exec("INSERT INTO k VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')")));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// Table big (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20)) with ids 1
// to 70,000 named "n<id>": moves longer than 16 bits count.
inline void FillBig(Session& s)
{
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE big (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 70000) "
                     "INSERT INTO big SELECT x, 'n' || CAST(x AS VARCHAR(10)) FROM c"),
              SQL_SUCCESS)
        << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// Asks s.stmt for a keyset-driven cursor of lock concurrency with bookmarks
// and rowsets of `size` rows; ODBC 3 also takes the row status array and,
// when given, the rows-fetched count.
inline void AskKeysetLockBookmarks(Session& s, bool odbc3, SQLULEN size, SQLUSMALLINT* status,
                                   SQLULEN* fetched = nullptr)
{
    if (odbc3) {
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)size, 0), SQL_SUCCESS);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        if (fetched != nullptr)
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0);
    } else {
        ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_ROWSET_SIZE, size), SQL_SUCCESS);
    }
}

template <int N>
class CursorFixture : public ::testing::TestWithParam<long> {
protected:
    bool Odbc3() const { return GetParam() == SQL_OV_ODBC3; }

    void SetRowset(Session& s, long size)
    {
        if (Odbc3())
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)size, 0), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_ROWSET_SIZE, static_cast<SQLULEN>(size)), SQL_SUCCESS);
    }

    // Asks for a cursor of the given type (with bookmarks if `bookmarks`),
    // runs sql with rowsets of `size` rows and binds column 1 (id), column 2
    // (name) and, with bookmarks, the bookmark. The SQLSTATE of the
    // execute's first diagnostic goes to *state.
    SQLRETURN OpenCursor(Session& s, SQLULEN type, bool bookmarks, const std::string& sql, long size,
                         std::string* state)
    {
        if (Odbc3()) {
            SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0);
            if (bookmarks)
                SQLSetStmtAttr(s.stmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        } else {
            SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, type);
            if (bookmarks)
                SQLSetStmtOption(s.stmt, SQL_USE_BOOKMARKS, SQL_UB_ON);
        }
        SetRowset(s, size);
        const SQLRETURN rc = SQLExecDirect(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (state != nullptr)
            *state = s.Diag().state;
        SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens);
        SQLBindCol(s.stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameLens);
        if (bookmarks)
            SQLBindCol(s.stmt, 0, SQL_C_BINARY, marks, sizeof marks[0], markLens);
        return rc;
    }

    void SetConcurrency(Session& s, SQLULEN c)
    {
        if (Odbc3())
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)c, 0), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, c), SQL_SUCCESS);
    }

    SQLULEN CursorType(Session& s)
    {
        SQLULEN v = 0;
        if (Odbc3())
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr);
        else
            SQLGetStmtOption(s.stmt, SQL_CURSOR_TYPE, &v);
        return v;
    }

    SQLULEN Concurrency(Session& s)
    {
        SQLULEN v = 0;
        if (Odbc3())
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, &v, 0, nullptr);
        else
            SQLGetStmtOption(s.stmt, SQL_CONCURRENCY, &v);
        return v;
    }

    // One fetch, the buffers cleared first. For BOOKMARK, `bookmark` is the
    // row of the bookmark and off the offset (ODBC 2 has no offset: off must
    // be 0).
    SQLRETURN Fetch(Session& s, SQLSMALLINT orientation, long off, uint32_t bookmark = 0)
    {
        memset(ids, 0, sizeof ids);
        memset(names, 0, sizeof names);
        for (auto& st : status)
            st = 0xEEEE;
        fetched = 999;
        if (Odbc3()) {
            if (orientation == SQL_FETCH_BOOKMARK) {
                fetchMark = bookmark;
                SQLSetStmtAttr(s.stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &fetchMark, 0);
            }
            return SQLFetchScroll(s.stmt, orientation, off);
        }
        return SQLExtendedFetch(s.stmt, static_cast<SQLUSMALLINT>(orientation),
                                orientation == SQL_FETCH_BOOKMARK ? static_cast<SQLLEN>(bookmark) : off, &fetched,
                                status);
    }

    // One fetch of a walk checked against the model, which it moves along:
    // no data where the model lands outside the result; else the return
    // code (SQL_SUCCESS_WITH_INFO for 01S06), the rows fetched,
    // SQL_ROW_NOROW past them, and for row k of the rowset SQL_ROW_SUCCESS
    // and row(k, r), r its row of the result. For BOOKMARK, `bookmark` is
    // the row of the bookmark and st.off the offset from it. Where the model
    // landed goes to *landed.
    template <class RowCheck>
    void StepAgainstModel(Session& s, Model& m, const EdgeStep& st, long size, uint32_t bookmark,
                          const std::string& step, RowCheck&& row, Landing* landed = nullptr)
    {
        const Landing want = m.Where(st.o, st.o == SQL_FETCH_BOOKMARK ? bookmark + st.off : st.off, size);
        if (landed != nullptr)
            *landed = want;
        const SQLRETURN rc = Fetch(s, st.o, st.off, bookmark);
        m.lastSize = size;
        m.cur = want.start;
        if (want.start == 0 || want.start > m.rows) {
            ASSERT_EQ(rc, SQL_NO_DATA) << step << " " << s.Diag().message;
            return;
        }
        ASSERT_EQ(rc, want.warning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << step << " " << s.Diag().message;
        const long got = std::min(size, m.rows - want.start + 1);
        ASSERT_EQ(static_cast<long>(fetched), got) << step;
        for (long k = 0; k < size; ++k) {
            if (k >= got) {
                ASSERT_EQ(status[k], SQL_ROW_NOROW) << step << " row " << k;
                continue;
            }
            ASSERT_EQ(status[k], SQL_ROW_SUCCESS) << step << " row " << k;
            ASSERT_NO_FATAL_FAILURE(row(k, want.start + k));
        }
    }

    // The ids of the rowset just fetched.
    std::vector<int> Ids() const { return std::vector<int>(ids, ids + std::min<SQLULEN>(fetched, N)); }

    // The ids of every rowset NEXT reads from where the cursor stands to the
    // end.
    std::vector<int> ReadForward(Session& s)
    {
        std::vector<int> seen;
        while (Fetch(s, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) {
            const std::vector<int> rowset = Ids();
            seen.insert(seen.end(), rowset.begin(), rowset.end());
        }
        return seen;
    }

    // The name of row k of the rowset, "<null>" for NULL.
    std::string Name(long k) const { return nameLens[k] == SQL_NULL_DATA ? "<null>" : std::string(names[k]); }

    SQLINTEGER ids[N] = {};
    SQLLEN idLens[N] = {};
    char names[N][21] = {};
    SQLLEN nameLens[N] = {};
    uint64_t marks[N] = {};
    SQLLEN markLens[N] = {};
    SQLUSMALLINT status[N] = {};
    SQLULEN fetched = 0;
    uint32_t fetchMark = 0;
};

}  // namespace kv
