// Where a scrollable cursor's rowset stands, through unixODBC on both
// drivers: after SQLBulkOperations the rowset's place is unknown, so a fetch
// that moves from it (NEXT, PRIOR, RELATIVE) is refused with HY106 while
// FIRST, LAST, ABSOLUTE and BOOKMARK are served; SQL_ATTR_ROW_NUMBER gives a
// rowset row's absolute number, none (0) for a row in error.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace rowset_place_test {

namespace {

using kv::Session;

constexpr int kRows = 10;

class RowsetPlace : public kv::CursorFixture<kRows> {
protected:
    // k with ids 1..10 named "n<id>".
    static void Fill(Session& s) { kv::FillNamed(s, kRows); }

    SQLULEN RowNumber(Session& s)
    {
        SQLULEN n = 99;
        if (Odbc3())
            EXPECT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_NUMBER, &n, 0, nullptr), SQL_SUCCESS) << s.Diag().message;
        else
            EXPECT_EQ(SQLGetStmtOption(s.stmt, SQL_ROW_NUMBER, &n), SQL_SUCCESS) << s.Diag().message;
        return n;
    }
};

// Static and keyset-driven cursors: each fetch after a fetch by bookmark.
TEST_P(RowsetPlace, AfterABulkOperationOnlyAbsoluteMoves)
{
    if (!Odbc3())
        GTEST_SKIP() << "SQLBulkOperations is an ODBC 3 function";
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
        Session s(GetParam());
        ASSERT_NO_FATAL_FAILURE(Fill(s));
        ASSERT_EQ(OpenCursor(s, type, true, "SELECT id, name FROM k ORDER BY id", 2, nullptr), SQL_SUCCESS)
            << s.Diag().message;
        const struct {
            SQLSMALLINT o;
            long off;
            bool served;
            int first;  // id of the rowset's first row when served
        } steps[] = {
            {SQL_FETCH_NEXT, 0, false, 0},    {SQL_FETCH_PRIOR, 0, false, 0}, {SQL_FETCH_RELATIVE, 1, false, 0},
            {SQL_FETCH_FIRST, 0, true, 1},    {SQL_FETCH_LAST, 0, true, 9},   {SQL_FETCH_ABSOLUTE, 5, true, 5},
            {SQL_FETCH_BOOKMARK, 1, true, 4},
        };
        for (const auto& st : steps) {
            ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << s.Diag().message;
            marks[0] = 4;
            marks[1] = 3;
            ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
            EXPECT_EQ(ids[0], 4);
            const SQLRETURN rc = Fetch(s, st.o, st.off, 3);
            if (!st.served) {
                EXPECT_EQ(rc, SQL_ERROR) << type << " " << st.o;
                EXPECT_EQ(s.Diag().state, "HY106") << type << " " << st.o;
                continue;
            }
            ASSERT_EQ(rc, SQL_SUCCESS) << type << " " << st.o << " " << s.Diag().message;
            EXPECT_EQ(ids[0], st.first) << type << " " << st.o;
            // The place is known again: NEXT moves from it.
            if (st.first + 2 > kRows) {
                EXPECT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA) << type << " " << st.o;
                continue;
            }
            ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << type << " " << st.o;
            EXPECT_EQ(ids[0], st.first + 2) << type << " " << st.o;
        }
    }
}

// A rowset row's number is its place in the result; a row whose positioned
// update failed is in error and has none.
TEST_P(RowsetPlace, RowNumberOfARowInError)
{
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    SetConcurrency(s, SQL_CONCUR_VALUES);
    ASSERT_EQ(OpenCursor(s, SQL_CURSOR_KEYSET_DRIVEN, false, "SELECT id, name FROM k ORDER BY id", 3, nullptr),
              SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowNumber(s), 5u);

    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE k SET name = 'theirs' WHERE id = 5"))) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    strcpy(names[1], "mine");
    nameLens[1] = SQL_NTS;
    idLens[1] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowNumber(s), 0u);
    ASSERT_EQ(SQLSetPos(s.stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowNumber(s), 6u);
}

INSTANTIATE_TEST_SUITE_P(Versions, RowsetPlace, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? std::string("Odbc3") : std::string("Odbc2");
                         });

}  // namespace

}  // namespace rowset_place_test
