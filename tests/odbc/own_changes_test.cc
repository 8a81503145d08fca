// Changes a scrollable cursor makes itself, through unixODBC on both
// drivers, ODBC 2 (SQLExtendedFetch) and ODBC 3 (SQLFetchScroll): under
// values concurrency the cursor's own update is no other connection's change
// (a second update of the same row without a fetch between goes through,
// while another connection's change between still refuses it), for every
// cursor kind that changes rows; SQLRowCount after a positioned or bulk
// change answers the rows it changed, the result's count again after the
// next fetch; static cursors of lock and values concurrency change rows by
// key and show their own changes alone.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace own_changes_test {

namespace {

using kv::ChangeOn;
using kv::NameOf;
using kv::Session;

constexpr int kRows = 10;

// A cursor kind that changes rows: its type and keyset size (above 0: mixed).
struct Kind {
    const char* name;
    SQLULEN type;
    SQLULEN keysetSize;
};

const Kind kChangingKinds[] = {
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 4},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0},
    {"static", SQL_CURSOR_STATIC, 0},
};

class OwnChanges : public kv::CursorFixture<kRows> {
protected:
    std::string Want(const std::string& v2, const std::string& v3) const { return Odbc3() ? v3 : v2; }

    // k with ids 1..10 named "n<id>".
    static void Fill(Session& s) { kv::FillNamed(s, kRows); }

    // s.stmt a cursor of the kind and concurrency over k ordered by id, with
    // bookmarks and rowsets of `size` rows, granted as asked (no 01S02).
    void Open(Session& s, const Kind& kind, SQLULEN concurrency, long size)
    {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        // Bound afresh: no length left from an earlier change.
        for (long k = 0; k < kRows; ++k)
            idLens[k] = nameLens[k] = 0;
        SetConcurrency(s, concurrency);
        if (Odbc3())
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)kind.keysetSize, 0), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_KEYSET_SIZE, kind.keysetSize), SQL_SUCCESS);
        std::string state;
        ASSERT_EQ(OpenCursor(s, kind.type, true, "SELECT id, name FROM k ORDER BY id", size, &state), SQL_SUCCESS)
            << kind.name << " " << state << " " << s.Diag().message;
        EXPECT_EQ(CursorType(s), kind.type) << kind.name;
    }

    // Sets the name of rowset row k (0-based) to be written by the next
    // update, the id left out.
    void NewName(long k, const char* name)
    {
        strcpy(names[k], name);
        nameLens[k] = SQL_NTS;
        idLens[k] = SQL_COLUMN_IGNORE;
    }

    static SQLLEN RowCount(Session& s)
    {
        SQLLEN n = -99;
        EXPECT_EQ(SQLRowCount(s.stmt, &n), SQL_SUCCESS) << s.Diag().message;
        return n;
    }
};

// Two updates of the same row, and of the whole rowset, with no fetch
// between: both go through, because the cursor compares with the rows as it
// changed them. Another connection's change between still refuses the next
// one (01S03, SQL_ROW_ERROR) and stands.
TEST_P(OwnChanges, SecondUpdateWithoutFetchUnderValuesConcurrency)
{
    for (const Kind& kind : kChangingKinds) {
        Session s(GetParam());
        ASSERT_NO_FATAL_FAILURE(Fill(s));
        Session other(GetParam(), s.db);
        ASSERT_TRUE(other.ok);
        ASSERT_NO_FATAL_FAILURE(Open(s, kind, SQL_CONCUR_VALUES, 2));
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << kind.name << " " << s.Diag().message;

        for (const char* name : {"once", "twice"}) {
            NewName(0, name);
            ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                << kind.name << " " << name << " " << s.Diag().message;
            EXPECT_EQ(NameOf(other, 1), name) << kind.name;
        }
        for (const char* name : {"all once", "all twice"}) {
            NewName(0, name);
            NewName(1, name);
            ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                << kind.name << " " << name << " " << s.Diag().message;
            EXPECT_EQ(NameOf(other, 2), name) << kind.name;
        }

        ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs' WHERE id = 1"));
        NewName(0, "mine");
        EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR) << kind.name;
        EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << kind.name << " " << s.Diag().message;
        EXPECT_EQ(status[0], SQL_ROW_ERROR) << kind.name;
        EXPECT_EQ(NameOf(other, 1), "theirs") << kind.name;
        // Row 2, changed only by the cursor, is deleted as it stands.
        EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << kind.name;
        EXPECT_EQ(NameOf(other, 2), "?") << kind.name;
    }
}

// SQLRowCount after a change answers the rows it changed (rows ignored, and
// rows that failed, not counted); after the next fetch it is the result's
// count again.
TEST_P(OwnChanges, RowCountAnswersTheRowsChanged)
{
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    const Kind keyset = kChangingKinds[0];
    ASSERT_NO_FATAL_FAILURE(Open(s, keyset, SQL_CONCUR_VALUES, 2));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(s), kRows);

    NewName(0, "a");
    NewName(1, "b");
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(s), 2);
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(s), kRows);

    // One row of the two changed by another connection: 01S04-style partial
    // change counts the one row that went through.
    ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs' WHERE id = 4"));
    NewName(0, "c");
    NewName(1, "d");
    EXPECT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
    EXPECT_EQ(RowCount(s), 1);
    // A change refused as a whole changed no row.
    ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'again' WHERE id = 3"));
    NewName(0, "e");
    EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(RowCount(s), 0);
    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(s), kRows);
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(s), 1);

    if (Odbc3()) {
        // A bulk delete by bookmark of the two rows of the rowset.
        ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s), kRows);
        ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s), 2);
        EXPECT_EQ(NameOf(other, 7), "?");
        EXPECT_EQ(NameOf(other, 8), "?");
    }
}

// The count of a change is known on every kind of cursor, 0 included: a
// mixed or dynamic cursor, whose result has no count (-1), answers the rows
// its change touched until the next fetch.
TEST_P(OwnChanges, RowCountOfAChangeOnEveryKind)
{
    for (const Kind& kind : kChangingKinds) {
        SCOPED_TRACE(kind.name);
        Session s(GetParam());
        ASSERT_NO_FATAL_FAILURE(Fill(s));
        Session other(GetParam(), s.db);
        ASSERT_TRUE(other.ok);
        ASSERT_NO_FATAL_FAILURE(Open(s, kind, SQL_CONCUR_VALUES, 2));
        const SQLLEN result = kind.type == SQL_CURSOR_DYNAMIC || kind.keysetSize > 0 ? -1 : kRows;
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s), result);

        NewName(0, "one");
        ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s), 1);
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s), result);

        // Refused as a whole: no row changed.
        ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs' WHERE id = 3"));
        NewName(0, "none");
        EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(RowCount(s), 0);
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s), result);
    }
}

// A static cursor of lock or values concurrency over one table with a key
// keeps its concurrency and changes rows by key. It keeps showing the rows as
// it read them, apart from those it changed itself: its update shows, its
// delete is SQL_ROW_DELETED, another connection's change does not show.
// A row another connection changed since the cursor read it is refused
// (01S03, SQL_ROW_ERROR) until the statement is executed again, under lock
// concurrency as under values concurrency.
TEST_P(OwnChanges, StaticCursorChangesRowsByKey)
{
    const Kind staticKind = kChangingKinds[3];
    for (const SQLULEN concurrency : {SQLULEN{SQL_CONCUR_LOCK}, SQLULEN{SQL_CONCUR_VALUES}}) {
        Session s(GetParam());
        ASSERT_NO_FATAL_FAILURE(Fill(s));
        Session other(GetParam(), s.db);
        ASSERT_TRUE(other.ok);
        ASSERT_NO_FATAL_FAILURE(Open(s, staticKind, concurrency, 3));
        SQLULEN granted = 0;
        if (Odbc3())
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, &granted, 0, nullptr);
        else
            SQLGetStmtOption(s.stmt, SQL_CONCURRENCY, &granted);
        EXPECT_EQ(granted, concurrency);
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;

        NewName(0, "mine");
        ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(status[0], SQL_ROW_UPDATED);
        EXPECT_EQ(NameOf(other, 1), "mine");
        ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(status[1], SQL_ROW_DELETED);
        EXPECT_EQ(NameOf(other, 2), "?");
        ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs' WHERE id = 3"));

        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
        EXPECT_EQ(Name(0), "mine");
        EXPECT_EQ(status[1], SQL_ROW_DELETED);
        EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
        EXPECT_EQ(Name(2), "n3");

        NewName(2, "late");
        EXPECT_EQ(SQLSetPos(s.stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << s.Diag().message;
        EXPECT_EQ(status[2], SQL_ROW_ERROR);
        EXPECT_EQ(NameOf(other, 3), "theirs");
        // Read again: the change goes through.
        ASSERT_NO_FATAL_FAILURE(Open(s, staticKind, concurrency, 3));
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(ids[1], 3);
        EXPECT_EQ(Name(1), "theirs");
        NewName(1, "late");
        EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(NameOf(other, 3), "late");
    }
}

// A static cursor that changes rows over a statement with a parameter in its
// WHERE clause: the keys are taken with the parameter's value, and the rows
// named are those shown.
TEST_P(OwnChanges, StaticCursorWithAParameter)
{
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    SQLINTEGER above = 6;
    SQLLEN aboveLen = 0;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &above, 0, &aboveLen),
              SQL_SUCCESS);
    SetConcurrency(s, SQL_CONCUR_VALUES);
    std::string state;
    ASSERT_EQ(OpenCursor(s, SQL_CURSOR_STATIC, false, "SELECT id, name FROM k WHERE id > ? ORDER BY id", 3, &state),
              SQL_SUCCESS)
        << state << " " << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 8);
    EXPECT_EQ(RowCount(s), 4);
    NewName(1, "nine");
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(NameOf(other, 9), "nine");
}

// SQLBulkOperations by bookmark on a static cursor of values concurrency:
// rows updated by bookmark (in any order) show as updated and are compared
// as such; a row another connection changed is refused (01S04 for the
// rest), and a fetch by bookmark shows the rows as the cursor changed them.
TEST_P(OwnChanges, StaticBulkOperationsByBookmark)
{
    if (!Odbc3())
        GTEST_SKIP() << "SQLBulkOperations is an ODBC 3 function";
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_NO_FATAL_FAILURE(Open(s, kChangingKinds[3], SQL_CONCUR_VALUES, 2));
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << s.Diag().message;

    marks[0] = 4;
    marks[1] = 3;
    NewName(0, "b4");
    NewName(1, "b3");
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(NameOf(other, 3), "b3");
    EXPECT_EQ(NameOf(other, 4), "b4");
    EXPECT_EQ(RowCount(s), 2);

    // A bulk operation leaves the rowset's place unknown: fetched again, the
    // rows show as the cursor updated them.
    ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs' WHERE id = 4"));
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Name(0), "b3");
    EXPECT_EQ(Name(1), "b4");
    marks[0] = 3;
    marks[1] = 4;
    EXPECT_EQ(SQLBulkOperations(s.stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
    EXPECT_EQ(status[0], SQL_ROW_DELETED);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(NameOf(other, 3), "?");
    EXPECT_EQ(NameOf(other, 4), "theirs");

    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(status[0], SQL_ROW_DELETED);
    marks[0] = 4;
    marks[1] = 3;
    idLens[0] = idLens[1] = 0;  // no longer SQL_COLUMN_IGNORE
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(s.stmt, SQL_FETCH_BY_BOOKMARK))) << s.Diag().message;
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(Name(0), "b4");
    EXPECT_EQ(status[1], SQL_ROW_DELETED);
}

// A static cursor of lock concurrency under manual commit locks every row of
// its result at the first fetch (not only the first rowset's): another
// connection's change fails with 40001 until SQLEndTran, while the cursor's
// own positioned update goes through. A lock another connection holds fails
// that fetch with 01S01; the next fetch, once it is gone, reads and locks.
TEST(StaticLock, EveryRowIsLockedAtTheFirstFetch)
{
    Session s(SQL_OV_ODBC3);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))",
                           "INSERT INTO k VALUES (1, 'n1')", "INSERT INTO k VALUES (2, 'n2')",
                           "INSERT INTO k VALUES (3, 'n3')"}));
    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_TRUE(other.ok);
    SQLINTEGER ids[2] = {};
    char names[2][21] = {};
    SQLLEN idLens[2] = {}, nameLens[2] = {};
    const auto open = [&] {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
        SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens);
        SQLBindCol(s.stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameLens);
        return SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS);
    };
    const auto autocommit = [](Session& c, bool on) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT,
                                                    (SQLPOINTER)(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0)));
    };
    ASSERT_NO_FATAL_FAILURE(autocommit(s, false));
    ASSERT_EQ(open(), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(other.Exec("UPDATE k SET name = 'theirs' WHERE id = 3"), SQL_ERROR);
    EXPECT_EQ(other.Diag().state, "40001") << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    strcpy(names[1], "mine");
    nameLens[1] = SQL_NTS;
    idLens[1] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(NameOf(other, 2), "mine");
    ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs' WHERE id = 3"));

    // The other connection holds a write transaction: the first fetch's
    // locks cannot be taken.
    ASSERT_NO_FATAL_FAILURE(autocommit(other, false));
    ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'held' WHERE id = 1"));
    ASSERT_EQ(open(), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "01S01") << s.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(autocommit(other, true));
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 2);
    EXPECT_STREQ(names[1], "theirs");
    EXPECT_EQ(other.Exec("UPDATE k SET name = 'again' WHERE id = 1"), SQL_ERROR);
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(autocommit(s, true));
}

INSTANTIATE_TEST_SUITE_P(Versions, OwnChanges, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? std::string("Odbc3") : std::string("Odbc2");
                         });

}  // namespace

}  // namespace own_changes_test
