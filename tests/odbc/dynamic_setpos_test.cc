// Positioned changes through dynamic cursors, through unixODBC, ODBC 2
// (SQLExtendedFetch) and 3 (SQLFetchScroll): SQLSetPos UPDATE, DELETE and ADD
// by key under lock and values concurrency over an ORDER BY column the update
// changes (the row changed is the one shown, and the next fetch finds it
// where it now sorts), rows of the whole rowset with SQL_ROW_IGNORE, a
// concurrent change refused under values concurrency until a refetch, and
// what stays refused. Every change is read back on a second connection.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace dynamic_setpos_test {

namespace {

using kv::Session;

constexpr int kMax = 10;

class DynamicSetPos : public kv::CursorFixture<kMax> {
protected:
    std::string Want(const std::string& v2, const std::string& v3) const { return Odbc3() ? v3 : v2; }

    // d (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), a INTEGER) with
    // ids 1..rows named "n<id>", a = 10 * id.
    static void Fill(Session& s, int rows)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE d (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), a INTEGER)"}))
            << s.Diag().message;
        for (int i = 1; i <= rows; ++i)
            ASSERT_EQ(s.Exec("INSERT INTO d VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "', " +
                             std::to_string(10 * i) + ")"),
                      SQL_SUCCESS)
                << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }

    // s.stmt becomes a dynamic cursor of concurrency `conc` over sql with
    // rowsets of `size` rows, id, name and a bound column-wise; granted as
    // asked (no 01S02).
    void Open(Session& s, SQLULEN conc, const std::string& sql, long size)
    {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        ASSERT_NO_FATAL_FAILURE(SetConcurrency(s, conc));
        ASSERT_EQ(OpenCursor(s, SQL_CURSOR_DYNAMIC, false, sql, size, nullptr), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_LONG, as, 0, aLens), SQL_SUCCESS);
        EXPECT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
        SQLULEN granted = 0;
        if (Odbc3())
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, &granted, 0, nullptr);
        else
            SQLGetStmtOption(s.stmt, SQL_CONCURRENCY, &granted);
        EXPECT_EQ(granted, conc);
    }

    // Row k of the bound buffers becomes (id, name, a), every column sent.
    void Put(int k, int id, const char* name, int a)
    {
        ids[k] = id;
        idLens[k] = 0;
        snprintf(names[k], sizeof names[k], "%s", name);
        nameLens[k] = SQL_NTS;
        as[k] = a;
        aLens[k] = 0;
    }

    // Row k of the bound buffers: its name and a sent, its id left alone.
    void Rename(int k, const char* name, int a)
    {
        Put(k, ids[k], name, a);
        idLens[k] = SQL_COLUMN_IGNORE;
    }

    // A fetch with every column bound again: a length of SQL_COLUMN_IGNORE
    // left by a change would keep the fetch from filling that column.
    SQLRETURN Go(Session& s, SQLSMALLINT orientation, long off)
    {
        for (int k = 0; k < kMax; ++k)
            idLens[k] = nameLens[k] = aLens[k] = 0;
        return Fetch(s, orientation, off);
    }

    // Row id of d read on another connection: "name/a", "?" when there is none.
    static std::string Read(Session& other, int id)
    {
        SQLFreeStmt(other.stmt, SQL_CLOSE);
        const std::string sql = "SELECT name, a FROM d WHERE id = " + std::to_string(id);
        if (!SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
            return "error " + other.Diag().message;
        char name[21] = {};
        SQLINTEGER a = 0;
        SQLLEN len = 0;
        std::string out = "?";
        if (SQL_SUCCEEDED(SQLFetch(other.stmt)) &&
            SQL_SUCCEEDED(SQLGetData(other.stmt, 1, SQL_C_CHAR, name, sizeof name, &len)) &&
            SQL_SUCCEEDED(SQLGetData(other.stmt, 2, SQL_C_LONG, &a, 0, &len)))
            out = std::string(name) + "/" + std::to_string(a);
        SQLFreeStmt(other.stmt, SQL_CLOSE);
        return out;
    }

    SQLINTEGER as[kMax] = {};
    SQLLEN aLens[kMax] = {};
};

// Under lock and under values concurrency, over ORDER BY a: an update of
// row 2 that moves it to the end changes that row alone, and the next fetches
// find it last; a delete of the row shown last deletes that row; a delete of
// the whole rowset leaves the rows marked SQL_ROW_IGNORE (ODBC 3); an add
// inserts the bound values and the cursor sees the new row.
TEST_P(DynamicSetPos, UpdateDeleteAndAddByKeyOverTheSortColumn)
{
    for (const SQLULEN conc : {SQLULEN{SQL_CONCUR_LOCK}, SQLULEN{SQL_CONCUR_VALUES}}) {
        SCOPED_TRACE(conc == SQL_CONCUR_LOCK ? "lock" : "values");
        Session s(GetParam());
        Fill(s, 6);
        Session other(GetParam(), s.db);
        ASSERT_TRUE(other.ok);
        Open(s, conc, "SELECT id, name, a FROM d ORDER BY a", 3);
        ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Ids(), (std::vector<int>{1, 2, 3}));

        Rename(1, "moved", 100);
        ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        if (Odbc3()) {
            EXPECT_EQ(status[1], SQL_ROW_UPDATED);
        }
        EXPECT_EQ(Read(other, 2), "moved/100");
        EXPECT_EQ(Read(other, 1), "n1/10");
        EXPECT_EQ(Read(other, 3), "n3/30");

        // The next rowset continues after the rowset's last row (a = 30);
        // the moved row now sorts after every other.
        ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), (std::vector<int>{4, 5, 6}));
        ASSERT_EQ(Go(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 4}));
        ASSERT_EQ(Go(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Ids(), (std::vector<int>{5, 6, 2}));
        EXPECT_EQ(Name(2), "moved");
        EXPECT_EQ(as[2], 100);

        // Row 3 of this rowset is the moved row: it is the one deleted.
        ASSERT_EQ(SQLSetPos(s.stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        if (Odbc3()) {
            EXPECT_EQ(status[2], SQL_ROW_DELETED);
        }
        EXPECT_EQ(Read(other, 2), "?");
        EXPECT_EQ(Read(other, 6), "n6/60");
        EXPECT_EQ(Read(other, 5), "n5/50");

        ASSERT_EQ(Go(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Ids(), (std::vector<int>{1, 3, 4}));
        if (Odbc3()) {
            // The whole rowset but row 1.
            SQLUSMALLINT ops[3] = {SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_PROCEED};
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
            status[0] = 0xEEEE;
            ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0);
            EXPECT_EQ(status[0], 0xEEEE);
            EXPECT_EQ(status[1], SQL_ROW_DELETED);
            EXPECT_EQ(status[2], SQL_ROW_DELETED);
        } else {
            ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
            ASSERT_EQ(SQLSetPos(s.stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        }
        EXPECT_EQ(Read(other, 1), "n1/10");
        EXPECT_EQ(Read(other, 3), "?");
        EXPECT_EQ(Read(other, 4), "?");

        // An add from row 1 of the buffers: the row sorts first.
        Put(0, 50, "added", 5);
        ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Read(other, 50), "added/5");
        ASSERT_EQ(Go(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), (std::vector<int>{50, 1, 5}));
        ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), (std::vector<int>{6}));
    }
}

// Values concurrency: a row another connection changed since the fetch is
// neither updated nor deleted (01S03, SQL_ROW_ERROR) and keeps that
// connection's values; after a refetch the retry succeeds. The cursor's own
// update is no concurrent change: the row updated again without a refetch.
// An update of the whole rowset changes the rows still as fetched only.
TEST_P(DynamicSetPos, ValuesConcurrencyRefusesConcurrentChanges)
{
    Session s(GetParam());
    Fill(s, 6);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    Open(s, SQL_CONCUR_VALUES, "SELECT id, name, a FROM d ORDER BY id", 3);
    ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Ids(), (std::vector<int>{1, 2, 3}));

    ASSERT_EQ(other.Exec("UPDATE d SET name = 'theirs' WHERE id = 2"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("UPDATE d SET a = 33 WHERE id = 3"), SQL_SUCCESS) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    Rename(1, "mine", 20);
    EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << s.Diag().message;
    if (Odbc3()) {
        EXPECT_EQ(status[1], SQL_ROW_ERROR);
    }
    EXPECT_EQ(Read(other, 2), "theirs/20");
    EXPECT_EQ(SQLSetPos(s.stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << s.Diag().message;
    EXPECT_EQ(Read(other, 3), "n3/33");

    // Row 1 is as fetched: updated, and updated again over its new values.
    Rename(0, "first", 11);
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Read(other, 1), "first/11");
    Rename(0, "second", 12);
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Read(other, 1), "second/12");

    // Refetched, the retries succeed.
    ASSERT_EQ(Go(s, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Name(1), "theirs");
    Rename(1, "mine", 20);
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Read(other, 2), "mine/20");
    ASSERT_EQ(SQLSetPos(s.stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Read(other, 3), "?");

    // The whole next rowset, one of its rows changed by the other
    // connection meanwhile: the others are updated, that one keeps its value.
    ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Ids(), (std::vector<int>{4, 5, 6}));
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'late' WHERE id = 5"), SQL_SUCCESS) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    for (int k = 0; k < 3; ++k)
        Rename(k, ("all" + std::to_string(k)).c_str(), 70 + k);
    EXPECT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
    if (Odbc3()) {
        EXPECT_EQ(status[0], SQL_ROW_UPDATED);
        EXPECT_EQ(status[1], SQL_ROW_ERROR);
        EXPECT_EQ(status[2], SQL_ROW_UPDATED);
    }
    EXPECT_EQ(Read(other, 4), "all0/70");
    EXPECT_EQ(Read(other, 5), "late/50");
    EXPECT_EQ(Read(other, 6), "all2/72");
}

// With DYN_CURS_SENSITIVITY=HIGH the cursor's own update writes the row's
// new version: the next fetch does not report it as changed by another, while
// another connection's change is still reported (SQL_ROW_UPDATED).
TEST_P(DynamicSetPos, HighSensitivityOwnUpdateIsNotAnothers)
{
    Session s(GetParam(), "", "DYN_CURS_SENSITIVITY=HIGH");
    Fill(s, 4);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE BDXRVC (HCONN CHARACTER(8), HCURS CHARACTER(8), KEYVER CHARACTER(32), "
                           "ROWVER CHARACTER(32))",
                           "CREATE INDEX BDXRVC_K ON BDXRVC (HCONN, HCURS, KEYVER)"}))
        << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    for (const SQLULEN conc : {SQLULEN{SQL_CONCUR_LOCK}, SQLULEN{SQL_CONCUR_VALUES}}) {
        SCOPED_TRACE(conc == SQL_CONCUR_LOCK ? "lock" : "values");
        Open(s, conc, "SELECT id, name, a FROM d ORDER BY id", 3);
        ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        Rename(1, conc == SQL_CONCUR_LOCK ? "lock" : "values", 21);
        ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Go(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Name(1), conc == SQL_CONCUR_LOCK ? "lock" : "values");
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;

        const int theirs = conc == SQL_CONCUR_LOCK ? 31 : 32;
        ASSERT_EQ(other.Exec("UPDATE d SET a = " + std::to_string(theirs) + " WHERE id = 3"), SQL_SUCCESS)
            << other.Diag().message;
        SQLFreeStmt(other.stmt, SQL_CLOSE);
        ASSERT_EQ(Go(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
        EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
        EXPECT_EQ(status[2], SQL_ROW_UPDATED);
        EXPECT_EQ(as[2], theirs);
    }
}

// An update whose name is supplied at execution (SQL_DATA_AT_EXEC) under
// values concurrency: SQL_NEED_DATA names that row's name buffer, the last
// SQLParamData runs the change, and the row can be changed again at once.
TEST_P(DynamicSetPos, UpdateWithAValueSuppliedAtExecution)
{
    Session s(GetParam());
    Fill(s, 4);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    Open(s, SQL_CONCUR_VALUES, "SELECT id, name, a FROM d ORDER BY id", 3);
    ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    idLens[1] = aLens[1] = SQL_COLUMN_IGNORE;
    nameLens[1] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << s.Diag().message;
    EXPECT_EQ(token, static_cast<SQLPOINTER>(names[1]));
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "in ", 3), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "pieces", 6), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Read(other, 2), "n2/20");
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Read(other, 2), "in pieces/20");
    Rename(1, "again", 22);
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Read(other, 2), "again/22");
}

// Lock concurrency locks the rows of each rowset as they are fetched. A
// lock the database refuses (this serializable manual-commit transaction
// read the table before another connection committed a change, so it may not
// write) fails the fetch with 01S01; after the rollback the cursor fetches,
// locks and updates again, and the commit keeps the update.
TEST_P(DynamicSetPos, LockConcurrencyLocksAtFetch)
{
    Session s(GetParam());
    Fill(s, 6);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_SERIALIZABLE, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
    Open(s, SQL_CONCUR_LOCK, "SELECT id, name, a FROM d ORDER BY a", 3);
    SQLHSTMT read = s.NewStmt();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(read, (SQLCHAR*)"SELECT COUNT(*) FROM d", SQL_NTS)));
    SQLFreeStmt(read, SQL_CLOSE);
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'theirs' WHERE id = 6"), SQL_SUCCESS) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    ASSERT_EQ(Go(s, SQL_FETCH_FIRST, 0), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "01S01") << s.Diag().message;

    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name, a FROM d ORDER BY a", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(Go(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
    Rename(0, "mine", 10);
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Read(other, 1), "mine/10");
    EXPECT_EQ(Read(other, 6), "theirs/60");
    SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
}

// What stays refused: bulk operations on a dynamic cursor (no bookmarks);
// over two tables the changes have no one table to go to, so lock
// concurrency falls back to read-only (01S02) and SQLSetPos UPDATE is
// refused; a change before the first fetch names no row.
TEST_P(DynamicSetPos, Refusals)
{
    Session s(GetParam());
    Fill(s, 4);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE e (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20))",
                           "INSERT INTO e VALUES (1, 'e1')", "INSERT INTO e VALUES (2, 'e2')"}))
        << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);

    Open(s, SQL_CONCUR_LOCK, "SELECT id, name, a FROM d ORDER BY id", 2);
    EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "24000");
    ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    if (Odbc3()) {
        for (const SQLUSMALLINT op : {SQLUSMALLINT{SQL_ADD}, SQLUSMALLINT{SQL_UPDATE_BY_BOOKMARK},
                                      SQLUSMALLINT{SQL_DELETE_BY_BOOKMARK}, SQLUSMALLINT{SQL_FETCH_BY_BOOKMARK}}) {
            EXPECT_EQ(SQLBulkOperations(s.stmt, op), SQL_ERROR) << op;
            EXPECT_EQ(s.Diag().state, "IM924") << op;
        }
    }
    EXPECT_EQ(Read(other, 1), "n1/10");

    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLFreeStmt(s.stmt, SQL_UNBIND);
    if (Odbc3())
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
    else
        SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK);
    std::string state;
    ASSERT_EQ(OpenCursor(s, SQL_CURSOR_DYNAMIC, false, "SELECT d.id, e.note FROM d, e WHERE d.id = e.id ORDER BY d.id",
                         2, &state),
              SQL_SUCCESS_WITH_INFO)
        << s.Diag().message;
    EXPECT_EQ(state, "01S02");
    SQLULEN conc = 0;
    if (Odbc3())
        SQLGetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
    else
        SQLGetStmtOption(s.stmt, SQL_CONCURRENCY, &conc);
    EXPECT_EQ(conc, static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
    ASSERT_EQ(Go(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    snprintf(names[0], sizeof names[0], "x");
    nameLens[0] = SQL_NTS;
    EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("S1092", "HY092")) << s.Diag().message;
}

INSTANTIATE_TEST_SUITE_P(Versions, DynamicSetPos, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "Odbc3" : "Odbc2";
                         });

}  // namespace

}  // namespace dynamic_setpos_test
