// SQLSetPos and SQLBulkOperations through unixODBC on static cursors:
// POSITION then SQLGetData, REFRESH of one row and of the rowset, the
// argument and state checks (row numbers taken full width), changes refused
// on a read-only cursor, and the fetch by bookmark with 8-byte bookmarks at
// the binding's stride, out-of-range bookmarks and unsorted bookmarks; ODBC 2
// (SQLExtendedFetch) and ODBC 3 (SQLFetchScroll).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace setpos_test {

namespace {

using kv::Session;

constexpr int kRows = 25;
constexpr int kMax = 20;

class SetPos : public kv::CursorFixture<kMax> {
protected:
    // The ODBC 3 form of a state this driver reports in its ODBC 2 form.
    std::string Want(const std::string& v2, const std::string& v3) const { return Odbc3() ? v3 : v2; }

    // t (i INTEGER, s VARCHAR(20), b VARBINARY(8)) holding rows 1..25
    // ("s<i>", bytes i i).
    void Fill(Session& s)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (i INTEGER, s VARCHAR(20), b VARBINARY(8))"}));
        for (int i = 1; i <= kRows; ++i) {
            char sql[96];
            snprintf(sql, sizeof sql, "INSERT INTO t VALUES (%d, 's%d', X'%02X%02X')", i, i, i, i);
            ASSERT_TRUE(SQL_SUCCEEDED(s.Exec(sql))) << s.Diag().message;
        }
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }

    // s.stmt becomes a static cursor with bookmarks over t ordered by i,
    // column 1 bound column-wise.
    void Open(Session& s, SQLULEN rowset, SQLULEN type = SQL_CURSOR_STATIC)
    {
        if (Odbc3()) {
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0), SQL_SUCCESS);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        } else {
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, type), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_ROWSET_SIZE, rowset), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT i, s, b FROM t ORDER BY i", SQL_NTS), SQL_SUCCESS)
            << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
    }
};

// POSITION makes a row of the rowset the one SQLGetData reads (its data and
// its bookmark); REFRESH copies one row, or the whole rowset, into the bound
// buffers again.
TEST_P(SetPos, PositionThenGetDataAndRefresh)
{
    Session s(GetParam());
    Fill(s);
    Open(s, 10);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(ids[0], 11);

    ASSERT_EQ(SQLSetPos(s.stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    char text[21] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(std::string(text), "s13");
    uint32_t mark = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 0, SQL_C_BINARY, &mark, sizeof mark, &len), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(mark, 13u);
    // Another row, and the first of the rowset.
    ASSERT_EQ(SQLSetPos(s.stmt, 10, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), "s20");
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), "11");

    // REFRESH of row 5 fills row 5 alone; row 0 the whole rowset.
    for (auto& v : ids)
        v = -1;
    for (auto& st : status)
        st = 0xEEEE;
    ASSERT_EQ(SQLSetPos(s.stmt, 5, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[4], 15);
    EXPECT_EQ(ids[3], -1);
    EXPECT_EQ(ids[5], -1);
    EXPECT_EQ(status[4], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[3], 0xEEEE);
    ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), "s15");
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(ids[k], 11 + k) << k;
        EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;
    }
    // The cursor goes on from the rowset it stands on.
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 21);
    EXPECT_EQ(fetched, 5u);
}

// Every refusal of SQLSetPos on a static read-only cursor standing on rows
// 21..25 of a rowset of 10 (rows 6 to 10 hold no row). Row numbers are taken
// whole: 65537 or 2^32 + 1 are beyond the rowset, never row 1.
TEST_P(SetPos, Refusals)
{
    Session s(GetParam());
    Fill(s);
    Open(s, 10);
    // Executed, nothing fetched: no current row (the driver manager's
    // state machine answers first).
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "24000") << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 21), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(fetched, 5u);
    struct Case {
        SQLULEN row;
        SQLUSMALLINT operation;
        SQLUSMALLINT lock;
        const char* v2;
        const char* v3;
    };
    const Case cases[] = {
        {1, SQL_POSITION, SQL_LOCK_EXCLUSIVE, "S1C00", "HYC00"},
        {1, SQL_POSITION, SQL_LOCK_UNLOCK, "S1C00", "HYC00"},
        {1, SQL_POSITION, 7, "S1092", "HY092"},
        {1, 9, SQL_LOCK_NO_CHANGE, "S1092", "HY092"},
        {11, SQL_POSITION, SQL_LOCK_NO_CHANGE, "S1107", "HY107"},
        {65537, SQL_POSITION, SQL_LOCK_NO_CHANGE, "S1107", "HY107"},
        {(SQLULEN{1} << 32) + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE, "S1107", "HY107"},
        {0, SQL_POSITION, SQL_LOCK_NO_CHANGE, "S1109", "HY109"},
        {7, SQL_POSITION, SQL_LOCK_NO_CHANGE, "S1109", "HY109"},  // no row there
        {7, SQL_REFRESH, SQL_LOCK_NO_CHANGE, "S1109", "HY109"},
        {1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "S1092", "HY092"},  // read-only
        {1, SQL_DELETE, SQL_LOCK_NO_CHANGE, "S1092", "HY092"},
        {1, SQL_ADD, SQL_LOCK_NO_CHANGE, "S1092", "HY092"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " operation " + std::to_string(c.operation) + " lock " +
                     std::to_string(c.lock));
        EXPECT_EQ(SQLSetPos(s.stmt, c.row, c.operation, c.lock), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, Want(c.v2, c.v3)) << s.Diag().message;
    }
    // The statement is still usable: the whole short rowset is refreshed
    // (the rows it holds), a row with data is positioned on.
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLSetPos(s.stmt, 5, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    SQLINTEGER v = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 25);
    // Before the start after ABSOLUTE 0: no current row.
    EXPECT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 0), SQL_NO_DATA);
    EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("24000", "07005"));  // the driver's ODBC 3 form of 24000
}

// A forward-only cursor is positioned within its current rowset (the row
// SQLGetData reads, as for a scrollable cursor), and within the one row of
// the single-row fetch; its rows are never refreshed or changed there.
TEST_P(SetPos, ForwardOnlyRowsetIsPositionedNeverChanged)
{
    Session s(GetParam());
    Fill(s);
    Open(s, 3, SQL_CURSOR_FORWARD_ONLY);
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(ids[2], 3);
    auto readAt = [&](SQLULEN row) {
        SQLINTEGER v = 0;
        char text[21] = {};
        SQLLEN len = 0;
        EXPECT_EQ(SQLSetPos(s.stmt, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(SQLGetData(s.stmt, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS) << s.Diag().message;
        // A text read in two pieces: the second goes on from the first.
        EXPECT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, text, 2, &len), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
        std::string all = text;
        EXPECT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << s.Diag().message;
        all += text;
        return std::to_string(v) + "/" + all;
    };
    EXPECT_EQ(readAt(2), "2/s2");
    EXPECT_EQ(readAt(3), "3/s3");
    EXPECT_EQ(readAt(1), "1/s1");
    EXPECT_EQ(readAt(1), "1/s1");  // positioned again: read from the start
    struct Case {
        SQLULEN row;
        SQLUSMALLINT operation;
        const char* v2;
        const char* v3;
    };
    const Case refused[] = {
        {4, SQL_POSITION, "S1107", "HY107"}, {0, SQL_POSITION, "S1109", "HY109"}, {1, SQL_REFRESH, "S1109", "HY109"},
        {1, SQL_UPDATE, "S1109", "HY109"},   {1, SQL_DELETE, "S1109", "HY109"},   {1, SQL_ADD, "S1109", "HY109"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " operation " + std::to_string(c.operation));
        EXPECT_EQ(SQLSetPos(s.stmt, c.row, c.operation, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, Want(c.v2, c.v3)) << s.Diag().message;
    }
    // The cursor still stands where it stood: the next rowset follows.
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(readAt(3), "6/s6");
    // The last rowset holds row 25 alone: no row past it.
    for (int k = 0; k < 7; ++k)
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(ids[0], 25);
    EXPECT_EQ(readAt(1), "25/s25");
    EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("S1109", "HY109"));
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);

    // Rowsets of one row (SQLFetch): row 1 is the row fetched.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SetRowset(s, 1);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT i, s FROM t ORDER BY i", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(readAt(1), "2/s2");
    EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("S1107", "HY107"));
    EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("S1109", "HY109"));
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(readAt(1), "3/s3");
}

// ---------------------------------------------------------------------------
// Keyset-driven cursors of lock concurrency: changes by key, checked on a
// second connection
// ---------------------------------------------------------------------------

// Rows of k with this id, read on another connection.
int CountId(Session& other, int id)
{
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    const std::string sql = "SELECT COUNT(*) FROM k WHERE id = " + std::to_string(id);
    if (!SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return -1;
    SQLINTEGER n = -1;
    if (!SQL_SUCCEEDED(SQLFetch(other.stmt)) || !SQL_SUCCEEDED(SQLGetData(other.stmt, 1, SQL_C_LONG, &n, 0, nullptr)))
        n = -1;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    return n;
}

class KeysetPos : public SetPos {
protected:
    // k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20)) holding ids
    // 1..25 named "n<id>"; s.stmt a keyset-driven cursor of lock concurrency
    // over it ordered by id, id and name bound column-wise.
    void OpenKeyset(Session& s, SQLULEN rowset)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"}));
        for (int i = 1; i <= kRows; ++i)
            ASSERT_TRUE(SQL_SUCCEEDED(
                s.Exec("INSERT INTO k VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')")));
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        ASSERT_NO_FATAL_FAILURE(kv::AskKeysetLockBookmarks(s, Odbc3(), rowset, status, &fetched));
        // Granted as asked: no 01S02.
        ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS), SQL_SUCCESS)
            << s.Diag().message;
        SQLULEN type = 0, conc = 0;
        if (Odbc3()) {
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
        } else {
            SQLGetStmtOption(s.stmt, SQL_CURSOR_TYPE, &type);
            SQLGetStmtOption(s.stmt, SQL_CONCURRENCY, &conc);
        }
        ASSERT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
        ASSERT_EQ(conc, static_cast<SQLULEN>(SQL_CONCUR_LOCK));
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameLens), SQL_SUCCESS);
    }

    // v (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20)) holding (1,
    // 'first') and (2, 'second').
    static void CreateNotes(Session& s)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE v (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20))",
                               "INSERT INTO v VALUES (1, 'first')", "INSERT INTO v VALUES (2, 'second')"}))
            << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }

    // s.stmt a keyset-driven cursor of values concurrency over sql with
    // rowsets of 2 rows and the row status array, column `noteCol` bound to
    // notes.
    void OpenValues(Session& s, const char* sql, SQLUSMALLINT noteCol, char (*notes)[21], SQLLEN* noteLens)
    {
        if (Odbc3()) {
            SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        } else {
            SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
            SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_VALUES);
            SQLSetStmtOption(s.stmt, SQL_ROWSET_SIZE, 2);
        }
        ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, noteCol, SQL_C_CHAR, notes, sizeof notes[0], noteLens), SQL_SUCCESS);
    }
};

// SQL_DELETE of one row and of the rowset (rows marked SQL_ROW_IGNORE left
// alone), a row another connection deleted first (01S03, SQL_ROW_ERROR), a row
// already deleted (HY109); REFRESH shows another connection's change; the
// next fetch shows the deleted rows as SQL_ROW_DELETED.
TEST_P(KeysetPos, DeleteAndRefreshByKey)
{
    Session s(GetParam());
    OpenKeyset(s, 10);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(fetched, 10u);

    ASSERT_EQ(SQLSetPos(s.stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(status[2], SQL_ROW_DELETED);
    EXPECT_EQ(status[3], SQL_ROW_SUCCESS);
    EXPECT_EQ(CountId(other, 3), 0);
    EXPECT_EQ(CountId(other, 4), 1);
    EXPECT_EQ(SQLSetPos(s.stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("S1109", "HY109"));
    EXPECT_EQ(SQLSetPos(s.stmt, 3, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);

    // Another connection deletes row 8 and renames row 9.
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("DELETE FROM k WHERE id = 8")));
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE k SET name = 'renamed' WHERE id = 9")));
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    EXPECT_EQ(SQLSetPos(s.stmt, 8, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << s.Diag().message;
    EXPECT_EQ(status[7], SQL_ROW_ERROR);
    ASSERT_EQ(SQLSetPos(s.stmt, 9, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_STREQ(names[8], "renamed");
    EXPECT_EQ(ids[8], 9);

    if (Odbc3()) {
        // The whole rowset with every row but 5 and 6 ignored.
        SQLUSMALLINT ops[10];
        for (auto& op : ops)
            op = SQL_ROW_IGNORE;
        ops[4] = ops[5] = SQL_ROW_PROCEED;
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
        status[0] = 0xEEEE;
        ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(status[4], SQL_ROW_DELETED);
        EXPECT_EQ(status[5], SQL_ROW_DELETED);
        EXPECT_EQ(status[0], 0xEEEE);  // ignored: left as it was
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0);
        for (int id : {1, 2, 4, 7, 9, 10})
            EXPECT_EQ(CountId(other, id), 1) << id;
        EXPECT_EQ(CountId(other, 5), 0);
        EXPECT_EQ(CountId(other, 6), 0);
    } else {
        ASSERT_EQ(SQLSetPos(s.stmt, 5, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLSetPos(s.stmt, 6, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(CountId(other, 5), 0);
        EXPECT_EQ(CountId(other, 7), 1);
    }
    // The keyset keeps the deleted rows' places.
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    for (int k : {2, 4, 5, 7})
        EXPECT_EQ(status[k], SQL_ROW_DELETED) << k;
    EXPECT_EQ(status[3], SQL_ROW_SUCCESS);
    EXPECT_EQ(ids[3], 4);
    EXPECT_STREQ(names[8], "renamed");
}

// SQL_COLUMN_IGNORE in a length buffer leaves that column out of a change
// alone: the refresh, the fetches and the fetch by bookmark after it write
// the column's value and length for the rows they bring.
TEST_P(KeysetPos, ColumnIgnoredByAChangeIsFilledByTheNextFetch)
{
    Session s(GetParam());
    OpenKeyset(s, 2);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    uint64_t marks[kMax] = {};
    if (Odbc3()) {
        ASSERT_EQ(SQLBindCol(s.stmt, 0, SQL_C_UBIGINT, marks, 8, nullptr), SQL_SUCCESS) << s.Diag().message;
    }
    auto ignoreIds = [&] { idLens[0] = idLens[1] = SQL_COLUMN_IGNORE; };
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    strcpy(names[0], "renamed");
    nameLens[0] = SQL_NTS;
    ignoreIds();
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(CountId(other, 1), 1);

    ids[1] = 0;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(idLens[1], static_cast<SQLLEN>(sizeof(SQLINTEGER)));

    ignoreIds();
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 4);
    EXPECT_EQ(idLens[0], static_cast<SQLLEN>(sizeof(SQLINTEGER)));
    EXPECT_EQ(idLens[1], static_cast<SQLLEN>(sizeof(SQLINTEGER)));
    EXPECT_STREQ(names[0], "n3");

    ignoreIds();
    ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 1);
    EXPECT_STREQ(names[0], "renamed");
    EXPECT_EQ(idLens[0], static_cast<SQLLEN>(sizeof(SQLINTEGER)));
    if (!Odbc3())
        return;  // SQLBulkOperations is an ODBC 3 function

    // An update by bookmark of the names alone, then the rows again by
    // their bookmarks.
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 5), SQL_SUCCESS) << s.Diag().message;
    strcpy(names[0], "b5");
    strcpy(names[1], "b6");
    nameLens[0] = nameLens[1] = SQL_NTS;
    ignoreIds();
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 5), SQL_SUCCESS) << s.Diag().message;
    ids[0] = ids[1] = 0;
    ignoreIds();
    std::swap(marks[0], marks[1]);
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 6);
    EXPECT_EQ(ids[1], 5);
    EXPECT_EQ(idLens[0], static_cast<SQLLEN>(sizeof(SQLINTEGER)));
    EXPECT_STREQ(names[0], "b6");
    ignoreIds();
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(idLens[1], static_cast<SQLLEN>(sizeof(SQLINTEGER)));
}

// The last rowset of the result is short (5 rows of 10): REFRESH, UPDATE and
// DELETE of the whole rowset take the rows it holds, and the rows past its
// end keep SQL_ROW_NOROW.
TEST_P(KeysetPos, WholeRowsetOfAShortRowset)
{
    Session s(GetParam());
    OpenKeyset(s, 10);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 21), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[4], 25);
    for (int k = 0; k < 5; ++k) {
        snprintf(names[k], sizeof names[k], "u%d", 21 + k);
        nameLens[k] = SQL_NTS;
    }
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    if (Odbc3()) {
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(status[k], k < 5 ? SQL_ROW_UPDATED : SQL_ROW_NOROW) << k;
    }
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)"SELECT COUNT(*) FROM k WHERE name LIKE 'u%'", SQL_NTS)));
    SQLINTEGER renamed = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(other.stmt)));
    SQLGetData(other.stmt, 1, SQL_C_LONG, &renamed, 0, nullptr);
    EXPECT_EQ(renamed, 5);
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    for (int id = 20; id <= 25; ++id)
        EXPECT_EQ(CountId(other, id), id == 20 ? 1 : 0) << id;
}

// Bulk operations by bookmark on a keyset-driven cursor (ODBC 3): a fetch by
// bookmark reads each row by its key (another connection's change shows, a
// row it deleted is SQL_ROW_DELETED); a delete by bookmark deletes by key,
// and a row already gone is SQL_ROW_ERROR with 01S04 (01001 in ODBC 3); an
// update by bookmark writes row i of the buffers to bookmark i's row.
TEST_P(KeysetPos, BulkByBookmarkReadsAndDeletesByKey)
{
    if (!Odbc3())
        GTEST_SKIP() << "SQLBulkOperations is an ODBC 3 function";
    Session s(GetParam());
    OpenKeyset(s, 10);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    uint64_t marks[kMax] = {};
    ASSERT_EQ(SQLBindCol(s.stmt, 0, SQL_C_UBIGINT, marks, 8, nullptr), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(marks[0], 11u);
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE k SET name = 'later' WHERE id = 15")));
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("DELETE FROM k WHERE id = 13")));
    SQLFreeStmt(other.stmt, SQL_CLOSE);

    const uint64_t order[10] = {20, 15, 13, 11, 12, 14, 16, 17, 18, 19};
    for (int k = 0; k < 10; ++k)
        marks[k] = order[k];
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 20);
    EXPECT_EQ(ids[1], 15);
    EXPECT_STREQ(names[1], "later");
    EXPECT_EQ(status[2], SQL_ROW_DELETED);
    EXPECT_EQ(ids[3], 11);
    EXPECT_EQ(status[3], SQL_ROW_SUCCESS);

    // Delete 12 and 13 (13 is gone already).
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS) << s.Diag().message;
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
    marks[0] = 12;
    marks[1] = 13;
    EXPECT_EQ(SQLBulkOperations(s.stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
    EXPECT_EQ(s.Diag().state, "01001");
    EXPECT_EQ(status[0], SQL_ROW_DELETED);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(CountId(other, 12), 0);
    EXPECT_EQ(CountId(other, 11), 1);
    EXPECT_EQ(CountId(other, 14), 1);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(status[1], SQL_ROW_DELETED);
    EXPECT_EQ(status[2], SQL_ROW_DELETED);

    // Update by bookmark: rows 0 and 1 of the buffers go to bookmarks 16 and
    // 14; the name column is set to the base column "name".
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
    marks[0] = 16;
    marks[1] = 14;
    ids[0] = 16;
    ids[1] = 14;
    strcpy(names[0], "six");
    strcpy(names[1], "four");
    idLens[0] = idLens[1] = 0;
    nameLens[0] = nameLens[1] = SQL_NTS;
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(status[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status[1], SQL_ROW_UPDATED);
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("SELECT name FROM k WHERE id IN (14, 15, 16) ORDER BY id")));
    for (const char* want : {"four", "later", "six"}) {
        char got[21] = {};
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(other.stmt)));
        SQLGetData(other.stmt, 1, SQL_C_CHAR, got, sizeof got, nullptr);
        EXPECT_STREQ(got, want);
    }
    SQLFreeStmt(other.stmt, SQL_CLOSE);
}

// The name of k's row `id`, read on another connection ("NULL", or "?" when
// there is no such row).
std::string ReadName(Session& other, int id)
{
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    const std::string sql = "SELECT name FROM k WHERE id = " + std::to_string(id);
    if (!SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return "error";
    char buf[64] = {};
    SQLLEN len = 0;
    std::string out = "?";
    if (SQL_SUCCEEDED(SQLFetch(other.stmt)) &&
        SQL_SUCCEEDED(SQLGetData(other.stmt, 1, SQL_C_CHAR, buf, sizeof buf, &len)))
        out = len == SQL_NULL_DATA ? "NULL" : std::string(buf);
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    return out;
}

// Text of column `col` of m's row `id`, read on another connection ("NULL",
// or "?" when there is no such row).
std::string ReadM(Session& other, int id, const char* col)
{
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    const std::string sql = std::string("SELECT ") + col + " FROM m WHERE id = " + std::to_string(id);
    if (!SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return "error";
    char buf[64] = {};
    SQLLEN len = 0;
    std::string out = "?";
    if (SQL_SUCCEEDED(SQLFetch(other.stmt)) &&
        SQL_SUCCEEDED(SQLGetData(other.stmt, 1, SQL_C_CHAR, buf, sizeof buf, &len)))
        out = len == SQL_NULL_DATA ? "NULL" : std::string(buf);
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    return out;
}

// The note of v's row `id`, read on another connection ("?" when there is no
// such row).
std::string ReadV(Session& other, int id)
{
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    const std::string sql = "SELECT note FROM v WHERE id = " + std::to_string(id);
    if (!SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return "error";
    char buf[64] = {};
    std::string out = "?";
    if (SQL_SUCCEEDED(SQLFetch(other.stmt)) &&
        SQL_SUCCEEDED(SQLGetData(other.stmt, 1, SQL_C_CHAR, buf, sizeof buf, nullptr)))
        out = buf;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    return out;
}

// SQL_UPDATE and SQL_ADD through a keyset-driven cursor of lock concurrency
// whose select list swaps two columns under each other's names
// (`SELECT id, b AS a, a AS b`): SET and INSERT name the base columns, never
// the labels. A column bound with SQL_COLUMN_IGNORE is left as it is; an
// update of a row another connection deleted is SQL_ROW_ERROR with 01S03; a
// result column without a base column (an expression) refuses the update.
TEST_P(KeysetPos, UpdateAndAddNameTheBaseColumns)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE m (id INTEGER NOT NULL PRIMARY KEY, a VARCHAR(10), b VARCHAR(10))"}));
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("INSERT INTO m VALUES (" + std::to_string(i) + ", 'a" + std::to_string(i) +
                                         "', 'b" + std::to_string(i) + "')")));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    auto open = [&](const char* sql) {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        if (Odbc3()) {
            SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        } else {
            SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
            SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK);
            SQLSetStmtOption(s.stmt, SQL_ROWSET_SIZE, 2);
        }
        return SQLExecDirect(s.stmt, (SQLCHAR*)sql, SQL_NTS);
    };
    ASSERT_EQ(open("SELECT id, b AS a, a AS b FROM m ORDER BY id"), SQL_SUCCESS) << s.Diag().message;
    SQLINTEGER id[2] = {};
    SQLLEN idLen[2] = {};
    char first[2][11] = {}, second[2][11] = {};
    SQLLEN firstLen[2] = {}, secondLen[2] = {};
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, id, 0, idLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, first, sizeof first[0], firstLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_CHAR, second, sizeof second[0], secondLen), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(id[1], 4);
    EXPECT_STREQ(first[1], "b4");  // the column labelled a reads b

    // Row 2 (id 4): the column labelled a (base b) gets "new"; the column
    // labelled b is left alone.
    strcpy(first[1], "new");
    firstLen[1] = SQL_NTS;
    secondLen[1] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ReadM(other, 4, "b"), "new");
    EXPECT_EQ(ReadM(other, 4, "a"), "a4");
    EXPECT_EQ(ReadM(other, 3, "b"), "b3");
    if (Odbc3()) {
        EXPECT_EQ(status[1], SQL_ROW_UPDATED);
    }
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_STREQ(first[1], "new");
    EXPECT_STREQ(second[1], "a4");

    // Another connection deletes id 3: updating it changes nothing.
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("DELETE FROM m WHERE id = 3")));
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    strcpy(first[0], "lost");
    firstLen[0] = SQL_NTS;
    secondLen[0] = SQL_COLUMN_IGNORE;
    EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << s.Diag().message;
    EXPECT_EQ(ReadM(other, 3, "b"), "?");

    // Add two rows from the bound buffers: ids 10 and 11, every column bound.
    id[0] = 10;
    id[1] = 11;
    strcpy(first[0], "x10");
    strcpy(second[0], "y10");
    strcpy(first[1], "x11");
    strcpy(second[1], "y11");
    for (int k = 0; k < 2; ++k) {
        idLen[k] = 0;
        firstLen[k] = secondLen[k] = SQL_NTS;
    }
    if (Odbc3()) {
        ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_ADD), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(status[0], SQL_ROW_ADDED);
        EXPECT_EQ(status[1], SQL_ROW_ADDED);
        EXPECT_EQ(ReadM(other, 11, "b"), "x11");
    } else {
        ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(ReadM(other, 11, "b"), "?");
    }
    EXPECT_EQ(ReadM(other, 10, "b"), "x10");  // labelled a, base b
    EXPECT_EQ(ReadM(other, 10, "a"), "y10");

    // An expression has no base column: the update is refused.
    ASSERT_EQ(open("SELECT id, a || '!' FROM m ORDER BY id"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, id, 0, idLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, first, sizeof first[0], firstLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("S1C00", "HYC00"));
    EXPECT_EQ(ReadM(other, 1, "a"), "a1");
}

// Values concurrency: a change runs only while the row holds the values the
// cursor fetched, compared exactly for every type (padded CHAR, TIMESTAMP
// with fractions, REAL beside DOUBLE PRECISION, exact NUMERIC, NULL). A row
// another connection changed is SQL_ROW_ERROR with 01S03 and stays as that
// connection left it; after a refetch the retry succeeds.
TEST_P(KeysetPos, ValuesConcurrencyComparesEveryTypeExactly)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE v (id INTEGER NOT NULL PRIMARY KEY, c CHAR(8), ts TIMESTAMP, r REAL, "
                           "d DOUBLE PRECISION, n NUMERIC(20,6), z VARCHAR(10), note VARCHAR(20))",
                           "INSERT INTO v VALUES (1, 'ab', '2024-05-06 07:08:09.123', 1.1, 2.2, "
                           "12345678901234.123456, NULL, 'first')",
                           "INSERT INTO v VALUES (2, 'cd', '1999-12-31 23:59:59.999', 0.3, 0.1, -0.000001, NULL, "
                           "'second')"}))
        << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    char notes[2][21] = {};
    SQLLEN noteLens[2] = {};
    ASSERT_NO_FATAL_FAILURE(OpenValues(s, "SELECT id, c, ts, r, d, n, z, note FROM v ORDER BY id", 8, notes, noteLens));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_STREQ(notes[0], "first");

    // Row 1 unchanged since the fetch: the update runs.
    strcpy(notes[0], "changed");
    noteLens[0] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ReadV(other, 1), "changed");

    // Row 2 changed by the other connection (a NULL became a value): refused.
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE v SET z = 'x' WHERE id = 2")));
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    strcpy(notes[1], "mine");
    noteLens[1] = SQL_NTS;
    EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << s.Diag().message;
    if (Odbc3()) {
        EXPECT_EQ(status[1], SQL_ROW_ERROR);
    }
    EXPECT_EQ(ReadV(other, 2), "second");
    // Refetched, the retry succeeds.
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    strcpy(notes[1], "mine");
    noteLens[1] = SQL_NTS;
    noteLens[0] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ReadV(other, 2), "mine");
    // A delete under the same rule: row 1 unchanged since the refetch.
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ReadV(other, 1), "?");
}

// Values concurrency under autocommit: the comparison and the change are one
// unit that takes the write lock before it reads the row again. Another
// connection holds an uncommitted change of the row when the positioned
// update starts: the update fails with SQL_ROW_ERROR instead of overwriting
// that change, and the connection is back in autocommit afterwards (nothing
// of it stays locked).
TEST_P(KeysetPos, ValuesConcurrencyChecksAndChangesAtomically)
{
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(CreateNotes(s));
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    char notes[2][21] = {};
    SQLLEN noteLens[2] = {};
    ASSERT_NO_FATAL_FAILURE(OpenValues(s, "SELECT id, note FROM v ORDER BY id", 2, notes, noteLens));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    noteLens[0] = SQL_COLUMN_IGNORE;

    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(other.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE v SET note = 'theirs' WHERE id = 2"))) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    std::thread committer([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_COMMIT);
    });
    strcpy(notes[1], "mine");
    noteLens[1] = SQL_NTS;
    const SQLRETURN rc = SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    committer.join();
    EXPECT_EQ(rc, SQL_ERROR) << s.Diag().message;
    if (Odbc3()) {
        EXPECT_EQ(status[1], SQL_ROW_ERROR);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(other.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));
    EXPECT_EQ(ReadV(other, 2), "theirs");

    // Refetched, the retry succeeds, is committed at once, and holds no lock:
    // the other connection changes the row right after.
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    noteLens[0] = SQL_COLUMN_IGNORE;
    strcpy(notes[1], "mine");
    noteLens[1] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ReadV(other, 2), "mine");
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE v SET note = 'later' WHERE id = 2"))) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    SQLUINTEGER ac = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr)));
    EXPECT_EQ(ac, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
}

// Values concurrency under manual commit at read committed: the transaction
// read the rows at its fetch, then another connection commits a change of
// row 2. The update of row 2 is refused (not a lock conflict, and the other
// change stands); the update of row 1 in the same transaction goes through.
TEST_P(KeysetPos, ValuesConcurrencyInAManualCommitTransaction)
{
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(CreateNotes(s));
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
    char notes[2][21] = {};
    SQLLEN noteLens[2] = {};
    ASSERT_NO_FATAL_FAILURE(OpenValues(s, "SELECT id, note FROM v ORDER BY id", 2, notes, noteLens));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    noteLens[0] = SQL_COLUMN_IGNORE;

    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE v SET note = 'theirs' WHERE id = 2"))) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    strcpy(notes[1], "mine");
    noteLens[1] = SQL_NTS;
    EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << s.Diag().message;
    strcpy(notes[0], "mine too");
    noteLens[0] = SQL_NTS;
    noteLens[1] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(ReadV(other, 1), "mine too");
    EXPECT_EQ(ReadV(other, 2), "theirs");
}

// Positioned changes past the 5,000th key go to the row shown (the key is
// read from the keyset position of the row, its window loaded first).
TEST_P(KeysetPos, ChangesBeyondTheFirstKeyWindow)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"}));
    SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    SQLHSTMT ins = s.NewStmt();
    SQLINTEGER idv = 0;
    ASSERT_EQ(SQLPrepare(ins, (SQLCHAR*)"INSERT INTO k VALUES (?, 'n')", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &idv, 0, nullptr);
    for (idv = 1; idv <= 5010; ++idv)
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(ins)));
    SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
    SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    if (Odbc3()) {
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    } else {
        SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
        SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK);
        SQLSetStmtOption(s.stmt, SQL_ROWSET_SIZE, 3);
    }
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 5001), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(ids[1], 5002);
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(CountId(other, 5002), 0);
    EXPECT_EQ(CountId(other, 2), 1);
    EXPECT_EQ(CountId(other, 5001), 1);
    // And back in the first window.
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(CountId(other, 2), 0);
    EXPECT_EQ(CountId(other, 5001), 1);
}

// Values supplied at execution: SQL_UPDATE with one column bound as
// SQL_DATA_AT_EXEC returns SQL_NEED_DATA, SQLParamData names that column's
// buffer, SQLPutData brings the value in pieces, and the last SQLParamData
// runs the update (checked on a second connection).
TEST_P(KeysetPos, UpdateWithAValueSuppliedAtExecution)
{
    Session s(GetParam());
    OpenKeyset(s, 10);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    idLens[3] = SQL_COLUMN_IGNORE;
    nameLens[3] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(s.stmt, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << s.Diag().message;
    EXPECT_EQ(token, static_cast<SQLPOINTER>(names[3]));
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "pie", 3), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "ces", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(CountId(other, 4), 1);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << s.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("SELECT name FROM k WHERE id = 4")));
    char got[21] = {};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(other.stmt)));
    SQLGetData(other.stmt, 1, SQL_C_CHAR, got, sizeof got, nullptr);
    EXPECT_STREQ(got, "pieces");
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    // The statement goes on: a refresh shows the new value.
    nameLens[3] = 0;
    ASSERT_EQ(SQLSetPos(s.stmt, 4, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_STREQ(names[3], "pieces");
}

// SQL_UPDATE_BY_BOOKMARK with the name column bound as SQL_DATA_AT_EXEC:
// SQLParamData names that column's buffer row by row, SQLPutData brings a
// long value in pieces and a NULL, the last SQLParamData runs the update
// (checked on a second connection). SQLCancel abandons a waiting update and
// leaves the cursor usable.
TEST_P(KeysetPos, BulkUpdateWithValuesSuppliedAtExecution)
{
    if (!Odbc3())
        GTEST_SKIP() << "SQLBulkOperations is an ODBC 3 function";
    Session s(GetParam());
    OpenKeyset(s, 10);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    uint64_t marks[kMax] = {};
    ASSERT_EQ(SQLBindCol(s.stmt, 0, SQL_C_UBIGINT, marks, 8, nullptr), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
    marks[0] = 7;
    marks[1] = 3;
    idLens[0] = idLens[1] = SQL_COLUMN_IGNORE;
    nameLens[0] = SQL_LEN_DATA_AT_EXEC(0);
    nameLens[1] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << s.Diag().message;
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << s.Diag().message;
    EXPECT_EQ(token, static_cast<SQLPOINTER>(names[0]));
    for (const char* piece : {"abcdefg", "hijklmn", "opqrst"})
        ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)piece, SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << s.Diag().message;
    EXPECT_EQ(token, static_cast<SQLPOINTER>(names[1]));
    ASSERT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ReadName(other, 7), "n7");
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(status[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status[1], SQL_ROW_UPDATED);
    EXPECT_EQ(ReadName(other, 7), "abcdefghijklmnopqrst");
    EXPECT_EQ(ReadName(other, 3), "NULL");
    EXPECT_EQ(ReadName(other, 4), "n4");

    // Cancelled half way: nothing changes, the cursor goes on.
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    marks[0] = 1;
    marks[1] = 2;
    idLens[0] = idLens[1] = SQL_COLUMN_IGNORE;
    nameLens[0] = nameLens[1] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << s.Diag().message;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << s.Diag().message;
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "gone", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLCancel(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(SQLParamData(s.stmt, &token), SQL_ERROR);
    EXPECT_EQ(ReadName(other, 1), "n1");
    EXPECT_EQ(ReadName(other, 2), "n2");
    idLens[0] = idLens[1] = nameLens[0] = nameLens[1] = 0;
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 2);
    EXPECT_STREQ(names[0], "n2");
}

INSTANTIATE_TEST_SUITE_P(Versions, KeysetPos, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

INSTANTIATE_TEST_SUITE_P(Versions, SetPos, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

// ---------------------------------------------------------------------------
// SQLBulkOperations (ODBC 3)
// ---------------------------------------------------------------------------

// One row of a row-wise binding: the 8-byte bookmark, the id, the binary
// column.
struct Row {
    uint64_t mark;
    SQLLEN markLen;
    SQLINTEGER id;
    SQLLEN idLen;
    unsigned char bin[8];
    SQLLEN binLen;
};

// Fetch by bookmark over the last, short rowset (rows 21..25 of a rowset of
// 10): bookmarks in descending order, half of them beyond the result. Each
// row comes back at its bookmark's place; the rows beyond the result are
// SQL_ROW_ERROR and their buffers, data and binary columns alike, stay as
// they were. Row-wise and column-wise bindings.
TEST(Bulk, FetchByBookmarkPlacesRowsInBookmarkOrder)
{
    for (const bool rowWise : {false, true}) {
        SCOPED_TRACE(rowWise ? "row-wise" : "column-wise");
        Session s(SQL_OV_ODBC3);
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (i INTEGER, s VARCHAR(20), b VARBINARY(8))"}));
        for (int i = 1; i <= kRows; ++i) {
            char sql[96];
            snprintf(sql, sizeof sql, "INSERT INTO t VALUES (%d, 's%d', X'%02X%02X')", i, i, i, i);
            ASSERT_TRUE(SQL_SUCCEEDED(s.Exec(sql)));
        }
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLHSTMT h = s.stmt;
        SQLUSMALLINT status[10] = {};
        SQLULEN done = 0;
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0), SQL_SUCCESS);
        SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &done, 0);
        ASSERT_EQ(SQLExecDirect(h, (SQLCHAR*)"SELECT i, s, b FROM t ORDER BY i", SQL_NTS), SQL_SUCCESS);

        Row rows[10] = {};
        uint64_t marks[10] = {};
        SQLLEN markLens[10] = {}, idLens[10] = {}, binLens[10] = {};
        SQLINTEGER ids[10] = {};
        unsigned char bins[10][8] = {};
        if (rowWise) {
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(h, 0, SQL_C_UBIGINT, &rows[0].mark, 8, &rows[0].markLen), SQL_SUCCESS)
                << s.Diag().message;
            ASSERT_EQ(SQLBindCol(h, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idLen), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(h, 3, SQL_C_BINARY, rows[0].bin, 8, &rows[0].binLen), SQL_SUCCESS);
        } else {
            ASSERT_EQ(SQLBindCol(h, 0, SQL_C_UBIGINT, marks, 8, markLens), SQL_SUCCESS) << s.Diag().message;
            ASSERT_EQ(SQLBindCol(h, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(h, 3, SQL_C_BINARY, bins, 8, binLens), SQL_SUCCESS);
        }
        auto markAt = [&](int k) -> uint64_t& { return rowWise ? rows[k].mark : marks[k]; };
        auto idAt = [&](int k) -> SQLINTEGER& { return rowWise ? rows[k].id : ids[k]; };
        auto binAt = [&](int k) -> unsigned char* { return rowWise ? rows[k].bin : bins[k]; };

        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, 21), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(done, 5u);
        EXPECT_EQ(markAt(4), 25u);
        // Bookmarks 30 down to 21: 30..26 lie in the rowset but beyond the
        // result.
        for (int k = 0; k < 10; ++k) {
            markAt(k) = static_cast<uint64_t>(30 - k);
            idAt(k) = -7;
            memset(binAt(k), 0xAB, 8);
        }
        // Rows in error make it a warning.
        ASSERT_EQ(SQLBulkOperations(h, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
        EXPECT_EQ(s.Diag().state, "HY000");
        EXPECT_EQ(done, 10u);
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE("row " + std::to_string(k));
            EXPECT_EQ(markAt(k), static_cast<uint64_t>(30 - k));
            if (k < 5) {
                EXPECT_EQ(status[k], SQL_ROW_ERROR);
                EXPECT_EQ(idAt(k), -7);
                EXPECT_EQ(binAt(k)[0], 0xAB);
            } else {
                EXPECT_EQ(status[k], SQL_ROW_SUCCESS);
                EXPECT_EQ(idAt(k), 30 - k);
                EXPECT_EQ(binAt(k)[0], 30 - k);
            }
        }
        // SQLGetData reads the rowset fetched by bookmark; its bookmark is
        // the row's own.
        ASSERT_EQ(SQLSetPos(h, 6, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, "HY109");  // a bulk operation leaves no cursor position
        SQLINTEGER v = 0;
        SQLLEN len = 0;
        EXPECT_EQ(SQLGetData(h, 1, SQL_C_LONG, &v, 0, &len), SQL_ERROR);  // row 1 is in error
        // A second bookmark operation needs a fetch first.
        EXPECT_EQ(SQLBulkOperations(h, SQL_FETCH_BY_BOOKMARK), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, "IM925");

        // Within a full rowset: bookmarks unsorted, every row served.
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS) << s.Diag().message;
        const int order[10] = {17, 11, 20, 12, 19, 13, 18, 14, 16, 15};
        for (int k = 0; k < 10; ++k)
            markAt(k) = static_cast<uint64_t>(order[k]);
        ASSERT_EQ(SQLBulkOperations(h, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;
            EXPECT_EQ(idAt(k), order[k]) << k;
        }
        char text[21] = {};
        ASSERT_EQ(SQLGetData(h, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(std::string(text), "s17");
        uint64_t own = 0;
        ASSERT_EQ(SQLGetData(h, 0, SQL_C_UBIGINT, &own, 0, &len), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(own, 17u);
        // The cursor is positioned again by an absolute fetch.
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS);
        EXPECT_EQ(idAt(0), 1);
        EXPECT_EQ(markAt(9), 10u);
    }
}

// The refusals of SQLBulkOperations: an unknown operation, changes on a
// read-only cursor, bookmarks off or unbound, bookmarks outside the current
// rowset, a forward-only cursor.
TEST(Bulk, Refusals)
{
    Session s(SQL_OV_ODBC3);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (i INTEGER)", "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)",
                           "INSERT INTO t VALUES (3)", "INSERT INTO t VALUES (4)"}));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    auto open = [&](SQLHSTMT h, SQLULEN type, SQLULEN bookmarks) {
        SQLFreeStmt(h, SQL_CLOSE);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)bookmarks, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(h, (SQLCHAR*)"SELECT i FROM t ORDER BY i", SQL_NTS), SQL_SUCCESS) << s.Diag(h).message;
    };
    uint64_t marks[2] = {};
    SQLINTEGER ids[2] = {};
    SQLHSTMT h = s.stmt;
    open(h, SQL_CURSOR_STATIC, SQL_UB_VARIABLE);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_LONG, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 0, SQL_C_UBIGINT, marks, 8, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << s.Diag().message;
    struct Case {
        SQLUSMALLINT operation;
        uint64_t first, second;
        const char* state;
    };
    const Case cases[] = {
        {99, 3, 4, "HY092"},
        {SQL_ADD, 3, 4, "HY092"},  // read-only
        {SQL_UPDATE_BY_BOOKMARK, 3, 4, "HY092"},
        {SQL_DELETE_BY_BOOKMARK, 3, 4, "HY092"},
        {SQL_FETCH_BY_BOOKMARK, 2, 4, "IM925"},                      // one below the rowset
        {SQL_FETCH_BY_BOOKMARK, 3, 5, "IM925"},                      // one above it
        {SQL_FETCH_BY_BOOKMARK, 3, uint64_t{1} << 32 | 3, "IM925"},  // never cut to 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("operation " + std::to_string(c.operation) + " bookmarks " + std::to_string(c.first) + ", " +
                     std::to_string(c.second));
        marks[0] = c.first;
        marks[1] = c.second;
        EXPECT_EQ(SQLBulkOperations(h, static_cast<SQLSMALLINT>(c.operation)), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, c.state) << s.Diag().message;
    }
    // The last row of the rowset is accepted.
    marks[0] = 4;
    marks[1] = 3;
    ASSERT_EQ(SQLBulkOperations(h, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 3);

    // The bookmark column unbound, then bookmarks off.
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 0, SQL_C_UBIGINT, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLBulkOperations(h, SQL_FETCH_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY092");
    open(h, SQL_CURSOR_STATIC, SQL_UB_OFF);
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBulkOperations(h, SQL_FETCH_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "HY092");
    // A forward-only cursor has no bulk operations.
    open(h, SQL_CURSOR_FORWARD_ONLY, SQL_UB_OFF);
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBulkOperations(h, SQL_FETCH_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "IM924");
}

// What SQLGetInfo tells an application about positioned and bulk operations
// matches what is served: POSITION and REFRESH on static and keyset-driven
// cursors, UPDATE, DELETE and ADD (and the update and delete by bookmark) on
// both of lock or values concurrency, the fetch by bookmark on both; no
// locks.
TEST(Bulk, InfoTellsWhatIsServed)
{
    Session s(SQL_OV_ODBC3);
    ASSERT_TRUE(s.ok);
    auto info = [&](SQLUSMALLINT type) {
        SQLUINTEGER v = 0;
        EXPECT_EQ(SQLGetInfo(s.dbc, type, &v, sizeof v, nullptr), SQL_SUCCESS) << type;
        return v;
    };
    EXPECT_EQ(info(SQL_POS_OPERATIONS), static_cast<SQLUINTEGER>(SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE |
                                                                 SQL_POS_DELETE | SQL_POS_ADD));
    EXPECT_EQ(info(SQL_LOCK_TYPES), static_cast<SQLUINTEGER>(SQL_LCK_NO_CHANGE));
    EXPECT_EQ(info(SQL_SCROLL_CONCURRENCY),
              static_cast<SQLUINTEGER>(SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES));
    const SQLUINTEGER never =
        SQL_CA1_LOCK_EXCLUSIVE | SQL_CA1_LOCK_UNLOCK | SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POSITIONED_DELETE;
    const SQLUINTEGER both =
        SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | SQL_CA1_BULK_FETCH_BY_BOOKMARK;
    const SQLUINTEGER changes = SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_BULK_ADD |
                                SQL_CA1_BULK_UPDATE_BY_BOOKMARK | SQL_CA1_BULK_DELETE_BY_BOOKMARK;
    const SQLUINTEGER st = info(SQL_STATIC_CURSOR_ATTRIBUTES1);
    EXPECT_EQ(st & (both | changes), both | changes);
    EXPECT_EQ(st & never, 0u);
    const SQLUINTEGER ks = info(SQL_KEYSET_CURSOR_ATTRIBUTES1);
    EXPECT_EQ(ks & (both | changes), both | changes);
    EXPECT_EQ(ks & never, 0u);
    EXPECT_EQ(info(SQL_KEYSET_CURSOR_ATTRIBUTES2) &
                  (SQL_CA2_LOCK_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_OPT_ROWVER_CONCURRENCY),
              static_cast<SQLUINTEGER>(SQL_CA2_LOCK_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY));
    EXPECT_EQ(info(SQL_STATIC_CURSOR_ATTRIBUTES2) &
                  (SQL_CA2_LOCK_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_OPT_ROWVER_CONCURRENCY),
              static_cast<SQLUINTEGER>(SQL_CA2_LOCK_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY));
}

}  // namespace

}  // namespace setpos_test
