// A stored value its column cannot hold (written into the database file by
// another tool) fails its own row only: the rows before it are delivered
// whatever the fetch buffer, the fetch of the bad row fails (in a rowset: the
// row is SQL_ROW_ERROR and the others are delivered), and the rows after it
// follow.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "kvstmt.h"

namespace bad_row_test {

namespace {

using kv::Session;

// Eight rows (id 1..8, n = 10 x id, d a date); then the file is written with
// the SQLite library directly, past the table's column checks: the rows in
// `bad` get text that is no number in n, or no date in d.
std::string MakeDb(const std::vector<int>& bad, const char* column)
{
    std::string db = kv::FreshDb("badrow");
    {
        Session s(SQL_OV_ODBC3, db);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.Exec("CREATE TABLE t (id INTEGER, n INTEGER, d DATE)"), SQL_SUCCESS) << s.Diag().message;
        for (int i = 1; i <= 8; ++i)
            EXPECT_EQ(s.Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", " + std::to_string(10 * i) +
                             ", {d '2024-01-0" + std::to_string(i) + "'})"),
                      SQL_SUCCESS)
                << s.Diag().message;
    }
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    // Another tool that skips the column checks the table was made with.
    EXPECT_EQ(sqlite3_exec(h, "PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int id : bad) {
        std::string sql = std::string("UPDATE t SET ") + column + " = 'xyz' WHERE id = " + std::to_string(id);
        EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    }
    sqlite3_close(h);
    return db;
}

// Reads the result row by row with SQLFetch: the ids delivered, 0 for a
// failed fetch (with its state in `states`).
std::vector<int> FetchEach(Session& s, std::vector<std::string>* states)
{
    std::vector<int> seen;
    EXPECT_EQ(s.Exec("SELECT id, n, d FROM t ORDER BY id"), SQL_SUCCESS) << s.Diag().message;
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    SQLBindCol(s.stmt, 1, SQL_C_SLONG, &id, 0, &ind);
    for (int k = 0; k < 20; ++k) {
        SQLRETURN rc = SQLFetch(s.stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (rc == SQL_ERROR) {
            seen.push_back(0);
            states->push_back(s.Diag().state);
            continue;
        }
        EXPECT_EQ(rc, SQL_SUCCESS);
        seen.push_back(id);
    }
    SQLFreeStmt(s.stmt, SQL_UNBIND);
    return seen;
}

TEST(BadRow, RowsBeforeAndAfterABadValueAreDelivered)
{
    const struct {
        const char* what;
        std::vector<int> bad;
        const char* column;
        const char* state;
        std::vector<int> want;
    } cases[] = {
        {"text in an INTEGER column, row 6", {6}, "n", "22018", {1, 2, 3, 4, 5, 0, 7, 8}},
        {"text in a DATE column, row 6", {6}, "d", "22007", {1, 2, 3, 4, 5, 0, 7, 8}},
        {"the first row", {1}, "n", "22018", {0, 2, 3, 4, 5, 6, 7, 8}},
        {"two rows in a row, and the last", {3, 4, 8}, "n", "22018", {1, 2, 0, 0, 5, 6, 7, 0}},
    };
    for (const auto& c : cases) {
        const std::string db = MakeDb(c.bad, c.column);
        for (const char* fbs : {"", "FBS=1;", "FBS=3;"}) {
            SCOPED_TRACE(std::string(c.what) + " " + fbs);
            Session s(SQL_OV_ODBC3, db, fbs);
            ASSERT_TRUE(s.ok);
            std::vector<std::string> states;
            EXPECT_EQ(FetchEach(s, &states), c.want);
            for (const auto& st : states)
                EXPECT_EQ(st, c.state);
            // The statement stays usable.
            EXPECT_EQ(s.Exec("SELECT COUNT(*) FROM t"), SQL_SUCCESS) << s.Diag().message;
        }
    }
}

// A rowset of 10: the bad rows are SQL_ROW_ERROR with their message, the
// others hold their values, the call answers SQL_SUCCESS_WITH_INFO.
TEST(BadRow, RowErrorInARowset)
{
    const std::string db = MakeDb({3, 6}, "n");
    for (const char* fbs : {"", "FBS=1;"}) {
        SCOPED_TRACE(fbs);
        Session s(SQL_OV_ODBC3, db, fbs);
        ASSERT_TRUE(s.ok);
        SQLINTEGER ids[10] = {0}, ns[10] = {0};
        SQLLEN idInd[10], nInd[10];
        SQLUSMALLINT status[10];
        SQLULEN fetched = 0;
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0), SQL_SUCCESS);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        ASSERT_EQ(s.Exec("SELECT id, n FROM t ORDER BY id"), SQL_SUCCESS) << s.Diag().message;
        SQLBindCol(s.stmt, 1, SQL_C_SLONG, ids, 0, idInd);
        SQLBindCol(s.stmt, 2, SQL_C_SLONG, ns, 0, nInd);
        ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO) << s.Diag().message;
        EXPECT_EQ(s.Diag().state, "22018");
        EXPECT_EQ(fetched, 8u);
        for (int i = 0; i < 8; ++i) {
            const bool bad = i == 2 || i == 5;
            EXPECT_EQ(status[i], bad ? SQL_ROW_ERROR : SQL_ROW_SUCCESS) << "row " << i + 1;
            if (!bad) {
                EXPECT_EQ(ids[i], i + 1);
                EXPECT_EQ(ns[i], 10 * (i + 1));
            }
        }
        EXPECT_EQ(status[8], SQL_ROW_NOROW);
        EXPECT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
    }
}

}  // namespace

}  // namespace bad_row_test
