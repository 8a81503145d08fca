// Several connections of one process, their statements run in turns on one
// thread while other connections come and go, on this thread and on another:
// each statement runs on its own connection. The database keeps one current
// connection per thread, which the driver makes current before each call;
// rows show which database file a statement reached, and a connection's
// isolation level which connection a call that names none reached.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "kvstmt.h"

namespace current_conn_test {

namespace {

// The isolation level the connection reports.
SQLUINTEGER Isolation(SQLHDBC dbc)
{
    SQLUINTEGER level = 0;
    SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr);
    return level;
}

SQLRETURN SetIsolation(SQLHDBC dbc, SQLUINTEGER level)
{
    return SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(level)),
                             0);
}

// Prepares "INSERT INTO t VALUES (?)" on the session's statement with `n`
// bound to the marker.
bool PrepareInsert(kv::Session& s, SQLINTEGER* n)
{
    return SQL_SUCCEEDED(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS)) &&
           SQL_SUCCEEDED(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, n, 0, nullptr));
}

// "count sum" of the rows of t in a database file, read by a connection of
// its own.
std::string Rows(const std::string& db)
{
    kv::Session s(SQL_OV_ODBC3, db);
    SQLINTEGER count = -1, sum = -1;
    SQLLEN ind = 0;
    if (!s.ok || !SQL_SUCCEEDED(s.Exec("SELECT COUNT(*), SUM(n) FROM t")) || !SQL_SUCCEEDED(SQLFetch(s.stmt)))
        return "unreadable: " + s.Diag().message;
    SQLGetData(s.stmt, 1, SQL_C_SLONG, &count, sizeof count, &ind);
    SQLGetData(s.stmt, 2, SQL_C_SLONG, &sum, sizeof sum, &ind);
    return std::to_string(count) + " " + std::to_string(sum);
}

// A connection opened on a thread of its own and left open.
std::unique_ptr<kv::Session> OpenOnAnotherThread(const std::string& db)
{
    std::unique_ptr<kv::Session> s;
    std::thread([&] { s = std::make_unique<kv::Session>(SQL_OV_ODBC3, db); }).join();
    return s;
}

// Closes and frees a connection on a thread of its own.
void CloseOnAnotherThread(std::unique_ptr<kv::Session> s)
{
    std::thread([&] { s.reset(); }).join();
}

// Two connections on two files, a prepared INSERT on each run in turns. Between
// the rounds a second thread opens a connection and closes the one it opened
// the round before, and this thread does the same; then B's isolation level is
// set (it alternates) and the levels of A and of this thread's newest
// connection, never set, are read: each is still read committed. Every row
// is in its own file.
TEST(CurrentConnection, InterleavedInsertsOnTwoFilesWhileConnectionsComeAndGo)
{
    constexpr int kRounds = 12;
    kv::Session a(SQL_OV_ODBC3, kv::FreshDb("first"));
    kv::Session b(SQL_OV_ODBC3, kv::FreshDb("second"));
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_TRUE(a.ExecAll({"CREATE TABLE t (n INTEGER)"}));
    ASSERT_TRUE(b.ExecAll({"CREATE TABLE t (n INTEGER)"}));
    SQLINTEGER na = 0, nb = 0;
    ASSERT_TRUE(PrepareInsert(a, &na)) << a.Diag().message;
    ASSERT_TRUE(PrepareInsert(b, &nb)) << b.Diag().message;
    std::unique_ptr<kv::Session> theirs, mine;
    for (int r = 1; r <= kRounds; ++r) {
        na = r;
        ASSERT_EQ(SQLExecute(a.stmt), SQL_SUCCESS) << a.Diag().message;
        nb = 100 * r;
        ASSERT_EQ(SQLExecute(b.stmt), SQL_SUCCESS) << b.Diag().message;

        std::unique_ptr<kv::Session> older = std::move(theirs);
        std::thread([&] {
            theirs = std::make_unique<kv::Session>(SQL_OV_ODBC3, r % 2 == 0 ? a.db : b.db);
            older.reset();
        }).join();
        ASSERT_TRUE(theirs->ok) << "round " << r;
        std::unique_ptr<kv::Session> previous = std::move(mine);
        mine = std::make_unique<kv::Session>(SQL_OV_ODBC3, a.db);
        ASSERT_TRUE(mine->ok) << "round " << r;
        previous.reset();

        const SQLUINTEGER level = r % 2 == 0 ? SQL_TXN_SERIALIZABLE : SQL_TXN_REPEATABLE_READ;
        ASSERT_EQ(SetIsolation(b.dbc, level), SQL_SUCCESS) << "round " << r;
        EXPECT_EQ(Isolation(b.dbc), level) << "round " << r;
        EXPECT_EQ(Isolation(a.dbc), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED)) << "round " << r;
        EXPECT_EQ(Isolation(mine->dbc), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED))
            << "round " << r << ": B's level went to another connection";
    }
    CloseOnAnotherThread(std::move(theirs));
    mine.reset();
    SQLFreeStmt(a.stmt, SQL_CLOSE);
    SQLFreeStmt(b.stmt, SQL_CLOSE);
    EXPECT_EQ(Rows(a.db), "12 78");
    EXPECT_EQ(Rows(b.db), "12 7800");
}

// A connection that this thread used is closed and freed on another thread,
// which then opens a new one on another file (the freed connection's handle
// and records are there to be taken again): this thread's calls on the new
// connection reach the new connection, and its inserts land in its file.
TEST(CurrentConnection, AConnectionFreedAndOpenedAgainOnAnotherThread)
{
    kv::Session a(SQL_OV_ODBC3, kv::FreshDb("first"));
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(a.ExecAll({"CREATE TABLE t (n INTEGER)"}));
    const std::string second = kv::FreshDb("second");
    {
        kv::Session setup(SQL_OV_ODBC3, second);
        ASSERT_TRUE(setup.ok && setup.ExecAll({"CREATE TABLE t (n INTEGER)"}));
    }
    SQLINTEGER n = 0, na = 0;
    ASSERT_TRUE(PrepareInsert(a, &na)) << a.Diag().message;
    for (int round = 1; round <= 4; ++round) {
        std::unique_ptr<kv::Session> used = OpenOnAnotherThread(a.db);
        ASSERT_TRUE(used->ok);
        ASSERT_TRUE(PrepareInsert(*used, &n)) << used->Diag().message;
        n = round;
        ASSERT_EQ(SQLExecute(used->stmt), SQL_SUCCESS) << used->Diag().message;
        ASSERT_EQ(SetIsolation(used->dbc, SQL_TXN_REPEATABLE_READ), SQL_SUCCESS);

        CloseOnAnotherThread(std::move(used));
        std::unique_ptr<kv::Session> fresh = OpenOnAnotherThread(second);
        ASSERT_TRUE(fresh->ok);
        ASSERT_EQ(SetIsolation(fresh->dbc, SQL_TXN_SERIALIZABLE), SQL_SUCCESS)
            << kv::FirstDiagOf(SQL_HANDLE_DBC, fresh->dbc).message;
        ASSERT_TRUE(PrepareInsert(*fresh, &n)) << fresh->Diag().message;
        n = 100 * round;
        ASSERT_EQ(SQLExecute(fresh->stmt), SQL_SUCCESS) << fresh->Diag().message;
        na = 10 * round;
        ASSERT_EQ(SQLExecute(a.stmt), SQL_SUCCESS) << a.Diag().message;
        EXPECT_EQ(Isolation(a.dbc), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED)) << "round " << round;
        CloseOnAnotherThread(std::move(fresh));
    }
    SQLFreeStmt(a.stmt, SQL_CLOSE);
    EXPECT_EQ(Rows(a.db), "8 110");
    EXPECT_EQ(Rows(second), "4 1000");
}

}  // namespace

}  // namespace current_conn_test
