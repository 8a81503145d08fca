// Changes a scrollable cursor makes itself, through unixODBC on both
// drivers, ODBC 2 (SQLExtendedFetch) and ODBC 3 (SQLFetchScroll): under
// values concurrency the cursor's own update is no other connection's change
// (a second update of the same row without a fetch between goes through,
// while another connection's change between still refuses it), for every
// cursor kind that changes rows; and SQLRowCount after a positioned or bulk
// change answers the rows it changed, the result's count again after the
// next fetch.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace {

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
};

class OwnChanges : public kv::CursorFixture<kRows> {
protected:
    std::string Want(const std::string& v2, const std::string& v3) const { return Odbc3() ? v3 : v2; }

    // k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20)) with ids 1..10
    // named "n<id>".
    static void Fill(Session& s)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"}));
        for (int i = 1; i <= kRows; ++i)
            ASSERT_TRUE(SQL_SUCCEEDED(
                s.Exec("INSERT INTO k VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')")));
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }

    // s.stmt a cursor of the kind and concurrency over k ordered by id, with
    // bookmarks and rowsets of `size` rows, granted as asked (no 01S02).
    void Open(Session& s, const Kind& kind, SQLULEN concurrency, long size)
    {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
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

// The name of row id of k, read on another connection ("?" when missing).
std::string NameOf(Session& other, int id)
{
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    const std::string sql = "SELECT name FROM k WHERE id = " + std::to_string(id);
    char v[32] = "?";
    SQLLEN len = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) && SQLFetch(other.stmt) == SQL_SUCCESS)
        SQLGetData(other.stmt, 1, SQL_C_CHAR, v, sizeof v, &len);
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    return v;
}

void ChangeOn(Session& other, const std::string& sql)
{
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec(sql))) << sql << ": " << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
}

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

INSTANTIATE_TEST_SUITE_P(Versions, OwnChanges, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? std::string("Odbc3") : std::string("Odbc2");
                         });

}  // namespace
