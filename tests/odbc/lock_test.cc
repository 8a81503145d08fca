// Lock concurrency through unixODBC: a keyset-driven cursor of
// SQL_CONCUR_LOCK locks the rows of each rowset when it fetches them. Under
// manual commit the lock lasts until SQLEndTran: another connection's change
// fails with 40001 (at once when that connection belongs to the same process,
// whose calls run one at a time; after the database's lock wait of five
// seconds for another process), while the first connection's positioned
// update goes through. A deleted row is not locked; a lock that cannot be taken fails the
// fetch with 01S01 and the statement stays usable (at read committed the fetch
// locks first and reads the newest data); under autocommit nothing
// stays locked after the fetch. Every effect is read on a second connection.
// The driver closes cursors at the end of a transaction: a statement is
// executed again after SQLEndTran.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <string>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace lock_test {

namespace {

using kv::AllDiags;
using kv::NameOf;
using kv::Session;

// The records of a fetch whose row lock failed: 01S01, then the database's
// own reason, with the SQLSTATE and the message the database gave.
void ExpectLockFailure(SQLHSTMT stmt, const char* reason)
{
    const std::string all = AllDiags(stmt);
    const size_t second = all.find('\n') + 1;
    EXPECT_EQ(all.compare(0, 6, "01S01 "), 0) << all;
    EXPECT_EQ(all.compare(second, 6, "40001 "), 0) << all;
    EXPECT_NE(all.find(reason, second), std::string::npos) << all;
}

void SetAutocommit(Session& s, bool on)
{
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0)));
}

class LockRows : public kv::CursorFixture<10> {
protected:
    // k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20)) holding ids 1..6
    // named "n<id>".
    void Fill(Session& s)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"}));
        for (int i = 1; i <= 6; ++i)
            ASSERT_TRUE(SQL_SUCCEEDED(
                s.Exec("INSERT INTO k VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')")));
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }

    // s.stmt: a keyset-driven cursor of lock concurrency over sql, rowsets of
    // `size`, a keyset of `keyset` keys (0: every key), granted as asked.
    void OpenLocked(Session& s, long size, const std::string& sql = "SELECT id, name FROM k ORDER BY id",
                    SQLULEN keyset = 0)
    {
        if (Odbc3()) {
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)keyset, 0), SQL_SUCCESS);
        } else {
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_KEYSET_SIZE, keyset), SQL_SUCCESS);
        }
        std::string state;
        ASSERT_EQ(OpenCursor(s, SQL_CURSOR_KEYSET_DRIVEN, false, sql, size, &state), SQL_SUCCESS)
            << state << " " << s.Diag().message;
        ASSERT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
    }

    // Positioned update of rowset row r (1-based): name := v, id as fetched.
    SQLRETURN UpdateName(Session& s, int r, const char* v)
    {
        strcpy(names[r - 1], v);
        nameLens[r - 1] = SQL_NTS;
        return SQLSetPos(s.stmt, static_cast<SQLUSMALLINT>(r), SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    }
};

// A row the other connection deleted is shown as deleted and not locked (its
// key matches no row, which would fail the lock); the fetch succeeds, and a
// positioned update of a locked row is kept by the commit.
TEST_P(LockRows, DeletedRowIsNotLocked)
{
    Session s(GetParam());
    Fill(s);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    OpenLocked(s, 4);
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("DELETE FROM k WHERE id = 2"))) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    SetAutocommit(s, false);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << AllDiags(s.stmt);
    const SQLUSMALLINT want[4] = {SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    if (Odbc3()) {
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(status[k], want[k]) << k;
    }
    EXPECT_EQ(ids[2], 3);
    ASSERT_EQ(UpdateName(s, 3, "mine"), SQL_SUCCESS) << AllDiags(s.stmt);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(NameOf(other, 3), "mine");
    SetAutocommit(s, true);
}

// Under autocommit the lock of each row ends with its statement: the fetch
// works, the other connection changes a fetched row at once (it would wait
// for the lock and fail if one stayed), and the positioned update works.
// The table's key has two columns.
TEST_P(LockRows, AutocommitFetchLeavesNothingLocked)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE k2 (a INTEGER NOT NULL, b VARCHAR(4) NOT NULL, name VARCHAR(20), "
                           "PRIMARY KEY (a, b))",
                           "INSERT INTO k2 VALUES (1, 'x', 'n1')", "INSERT INTO k2 VALUES (1, 'y', 'n2')",
                           "INSERT INTO k2 VALUES (2, 'x', 'n3')"}))
        << s.Diag().message;
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    OpenLocked(s, 3, "SELECT a, name FROM k2 ORDER BY a, b");
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << AllDiags(s.stmt);
    ASSERT_EQ(fetched, 3u);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE k2 SET name = 'theirs' WHERE a = 1 AND b = 'y'")))
        << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << AllDiags(s.stmt);
    EXPECT_STREQ(names[1], "theirs");
    ASSERT_EQ(UpdateName(s, 3, "mine"), SQL_SUCCESS) << AllDiags(s.stmt);
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("SELECT name FROM k2 WHERE a = 2")));
    char v[21] = {};
    SQLLEN len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(other.stmt)));
    SQLGetData(other.stmt, 1, SQL_C_CHAR, v, sizeof v, &len);
    EXPECT_STREQ(v, "mine");
}

// A connection in read-only access mode is not asked to change anything: its
// fetches under lock concurrency take no write lock from the database, even
// in manual commit, so the other connection changes a fetched row at once.
TEST_P(LockRows, ReadOnlyAccessModeTakesNoLocks)
{
    Session s(GetParam());
    Fill(s);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(s.dbc, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0)));
    SetAutocommit(s, false);
    OpenLocked(s, 4);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << AllDiags(s.stmt);
    EXPECT_EQ(ids[3], 4);
    EXPECT_STREQ(names[3], "n4");
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE k SET name = 'theirs' WHERE id = 2"))) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK);
    SetAutocommit(s, true);
}

// The transaction read the table, then another connection committed a
// change of a row of the first rowset. At read committed (the default) the
// fetch takes the write lock first, moves to the newest data and shows the
// change, locked. At serializable the transaction keeps what it read, so it
// may not write: the fetch fails with 01S01 and the database's 40001 "Lock
// conflict"; after the rollback the statement
// executes, fetches and locks again. The same for a full keyset and for a
// keyset of a few keys at a time (a mixed cursor).
TEST_P(LockRows, FetchAfterAnotherCommitByIsolation)
{
    for (SQLULEN level : {SQL_TXN_READ_COMMITTED, SQL_TXN_SERIALIZABLE}) {
        for (SQLULEN keyset : {0, 4}) {
            SCOPED_TRACE(std::to_string(level) + " " + std::to_string(keyset));
            Session s(GetParam());
            Fill(s);
            Session other(GetParam(), s.db);
            ASSERT_TRUE(other.ok);
            ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)level, 0), SQL_SUCCESS);
            SetAutocommit(s, false);
            OpenLocked(s, 3, "SELECT id, name FROM k ORDER BY id", keyset);
            // The transaction reads the table before the other's change.
            SQLHSTMT read = s.NewStmt();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(read, (SQLCHAR*)"SELECT COUNT(*) FROM k", SQL_NTS)));
            SQLFreeStmt(read, SQL_CLOSE);
            ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE k SET name = 'theirs' WHERE id = 2"))) << other.Diag().message;
            SQLFreeStmt(other.stmt, SQL_CLOSE);
            if (level == SQL_TXN_READ_COMMITTED) {
                ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << AllDiags(s.stmt);
                EXPECT_EQ(Name(1), "theirs");
                ASSERT_EQ(UpdateName(s, 2, "mine"), SQL_SUCCESS) << AllDiags(s.stmt);
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
                EXPECT_EQ(NameOf(other, 2), "mine");
                SetAutocommit(s, true);
                continue;
            }
            ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_ERROR);
            EXPECT_EQ(s.Diag().state, "01S01") << AllDiags(s.stmt);
            EXPECT_NE(s.Diag().message.find("Error in row"), std::string::npos) << s.Diag().message;
            ExpectLockFailure(s.stmt, "Lock conflict");
            EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);

            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
            SQLFreeStmt(s.stmt, SQL_CLOSE);
            ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS), SQL_SUCCESS)
                << s.Diag().message;
            ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << AllDiags(s.stmt);
            EXPECT_EQ(ids[2], 3);
            EXPECT_EQ(Name(1), "theirs");
            ASSERT_EQ(UpdateName(s, 1, "mine"), SQL_SUCCESS) << AllDiags(s.stmt);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
            EXPECT_EQ(NameOf(other, 1), "mine");
            EXPECT_EQ(NameOf(other, 2), "theirs");
            SetAutocommit(s, true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, LockRows, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

// The conflicts (ODBC 3 only; both connections are of this process, so they
// are refused at once rather than after the lock wait). Under manual commit a fetched row is locked: the other
// connection's change of it fails with 40001, the positioned update of it goes
// through, and after the commit the other connection changes it. A fetch
// whose rows the other connection holds in its own write transaction fails
// with 01S01 and the database's 40001 "Lock conflict", and fetches again once
// that transaction ends.
TEST(LockWait, LockedRowsKeepOthersOutUntilEndTran)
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
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
        SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens);
        SQLBindCol(s.stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameLens);
        return SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS);
    };
    SetAutocommit(s, false);
    ASSERT_EQ(open(), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << AllDiags(s.stmt);
    EXPECT_EQ(other.Exec("UPDATE k SET name = 'theirs' WHERE id = 2"), SQL_ERROR);
    EXPECT_EQ(other.Diag().state, "40001") << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    strcpy(names[1], "mine");
    nameLens[1] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << AllDiags(s.stmt);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(NameOf(other, 2), "mine");
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE k SET name = 'theirs' WHERE id = 2"))) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);

    // The other connection holds a write transaction: the fetch's lock cannot
    // be taken.
    SetAutocommit(other, false);
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE k SET name = 'held' WHERE id = 3"))) << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    ASSERT_EQ(open(), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "01S01") << AllDiags(s.stmt);
    ExpectLockFailure(s.stmt, "Lock conflict");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    SetAutocommit(other, true);
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << AllDiags(s.stmt);
    EXPECT_STREQ(names[1], "theirs");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    SetAutocommit(s, true);
}

// A lock that no connection of this process holds (here the write
// transaction of a database handle opened beside the driver, as another
// process would hold it) is waited for: the change fails with 40001 "Lock
// timeout" after the lock wait of five seconds, not sooner and not much
// later, and goes through once the lock is gone.
TEST(LockWait, ALockHeldElsewhereIsWaitedForFiveSeconds)
{
    Session s(SQL_OV_ODBC3);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll(
        {"CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))", "INSERT INTO k VALUES (1, 'n1')"}));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    sqlite3* elsewhere = nullptr;
    ASSERT_EQ(sqlite3_open(s.db.c_str(), &elsewhere), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(elsewhere, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(elsewhere);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Exec("UPDATE k SET name = 'mine' WHERE id = 1"), SQL_ERROR);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(s.Diag().state, "40001");
    EXPECT_NE(s.Diag().message.find("Lock timeout"), std::string::npos) << s.Diag().message;
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::seconds(9));
    ASSERT_EQ(sqlite3_exec(elsewhere, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(elsewhere);
    EXPECT_EQ(s.Exec("UPDATE k SET name = 'mine' WHERE id = 1"), SQL_SUCCESS) << s.Diag().message;
}

}  // namespace

}  // namespace lock_test
