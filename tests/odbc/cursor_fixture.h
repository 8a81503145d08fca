// The buffers and calls the scrollable-cursor tests share: a test
// parameterised on the ODBC version (SQL_OV_ODBC2: SQLSetStmtOption and
// SQLExtendedFetch, SQL_OV_ODBC3: SQLSetStmtAttr and SQLFetchScroll), with id,
// name and bookmark buffers bound column-wise, up to N rows a rowset.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvstmt.h"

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

    SQLULEN CursorType(Session& s)
    {
        SQLULEN v = 0;
        if (Odbc3())
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr);
        else
            SQLGetStmtOption(s.stmt, SQL_CURSOR_TYPE, &v);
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
