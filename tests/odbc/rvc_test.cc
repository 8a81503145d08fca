// Dynamic cursors of high sensitivity (DYN_CURS_SENSITIVITY=HIGH) through
// unixODBC, ODBC 2 and 3: a row another connection changed is reported
// SQL_ROW_UPDATED once; each cursor's rows of the row-version table BDXRVC
// live from its prepare to its next prepare or its free, and its internal
// connection with them; without BDXRVC the prepare fails with IM926 and the
// statement stays usable; two processes on one database keep their rows
// apart; the rows of a process that was killed are removed when a
// row-version connection opens next, never those of a live process (a
// process id taken again is told apart by the process's start); a
// manual-commit application is not locked out by the cursor's own
// connection.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace rvc_test {

namespace {

using kv::AllDiags;
using kv::Scalar;
using kv::Session;

constexpr int kMaxRowset = 12;
constexpr const char* kHigh = "DYN_CURS_SENSITIVITY=HIGH";
constexpr const char* kChildEnv = "KV_RVC_CHILD_DB";
constexpr const char* kHolderEnv = "KV_RVC_HOLDER_DB";

// The table as the README tells an installation to create it.
const std::vector<std::string> kRvcDdl = {
    "CREATE TABLE BDXRVC (HCONN CHARACTER(8), HCURS CHARACTER(8), KEYVER CHARACTER(32), ROWVER CHARACTER(32))",
    "CREATE INDEX BDXRVC_K ON BDXRVC (HCONN, HCURS, KEYVER)",
};

// The version rows of BDXRVC, and the owner rows (one per cursor that
// records versions, naming its process).
constexpr const char* kVersionRows = "SELECT COUNT(*) FROM BDXRVC WHERE KEYVER NOT LIKE 'OWNER-%'";
constexpr const char* kOwnerRows = "SELECT COUNT(*) FROM BDXRVC WHERE KEYVER LIKE 'OWNER-%'";

// Table d (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20)) with ids
// 1..rows named n<id>, and BDXRVC when asked.
void Fill(Session& s, int rows, bool rvc)
{
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE d (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"})) << s.Diag().message;
    for (int i = 1; i <= rows; ++i)
        ASSERT_EQ(s.Exec("INSERT INTO d VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')"), SQL_SUCCESS)
            << s.Diag().message;
    if (rvc) {
        ASSERT_TRUE(s.ExecAll(kRvcDdl)) << s.Diag().message;
    }
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// Every diagnostic record of a statement.
std::vector<kv::DiagRec> Diags(SQLHSTMT h)
{
    std::vector<kv::DiagRec> recs;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {}, msg[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, h, i, state, &native, msg, sizeof msg, &len)))
            return recs;
        recs.push_back({reinterpret_cast<char*>(state), reinterpret_cast<char*>(msg), native});
    }
}

// Open descriptors of this process on the database file: one more for each
// connection to it.
int OpenFiles(const std::string& db)
{
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (dirent* e = readdir(dir)) {
        char target[PATH_MAX + 1] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(link.c_str(), target, PATH_MAX);
        if (len > 0 && std::string(target, static_cast<size_t>(len)) == db)
            ++n;
    }
    closedir(dir);
    return n;
}

class RowVersions : public kv::CursorFixture<kMaxRowset> {
protected:
    // Asks for a dynamic cursor with rowsets of `size` rows on the session's
    // statement (statuses, fetched count and columns 1 and 2 bound) or on
    // another one.
    void Setup(Session& s, long size, SQLHSTMT on = nullptr)
    {
        SQLHSTMT h = on != nullptr ? on : s.stmt;
        if (Odbc3()) {
            SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_DYNAMIC, 0);
            SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)size, 0);
        } else {
            SQLSetStmtOption(h, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC);
            SQLSetStmtOption(h, SQL_ROWSET_SIZE, static_cast<SQLULEN>(size));
        }
        if (h != s.stmt)
            return;
        if (Odbc3()) {
            SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0);
            SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        }
        SQLBindCol(h, 1, SQL_C_LONG, ids, 0, idLens);
        SQLBindCol(h, 2, SQL_C_CHAR, names, sizeof names[0], nameLens);
    }

    SQLRETURN Open(Session& s, const std::string& sql, long size, SQLHSTMT on = nullptr)
    {
        Setup(s, size, on);
        SQLHSTMT h = on != nullptr ? on : s.stmt;
        SQLFreeStmt(h, SQL_CLOSE);
        return SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    }

    // Prepares and frees a dynamic cursor `times` times on further statements
    // of the session (each fetched once when it could be prepared), then
    // returns the descriptors open on the database: a cursor that left its
    // connection open would leave one more each time.
    int AfterRepeatedCursors(Session& s, int times)
    {
        for (int i = 0; i < times; ++i) {
            SQLHSTMT h = nullptr;
            EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &h), SQL_SUCCESS);
            SQLULEN n = 0;
            SQLUSMALLINT st[2] = {};
            if (SQL_SUCCEEDED(Open(s, "SELECT id, name FROM d", 2, h))) {
                EXPECT_TRUE(SQL_SUCCEEDED(Odbc3() ? SQLFetchScroll(h, SQL_FETCH_NEXT, 0)
                                                  : SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &n, st)));
            }
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
        return OpenFiles(s.db);
    }

    // Fetches and returns the statuses of the rowset's rows (empty on
    // failure, with the message in `failure`).
    std::vector<SQLUSMALLINT> Statuses(Session& s, SQLSMALLINT orientation, long off = 0)
    {
        const SQLRETURN rc = Fetch(s, orientation, off);
        if (rc != SQL_SUCCESS) {
            failure = s.Diag().state + " " + s.Diag().message;
            return {};
        }
        return std::vector<SQLUSMALLINT>(status, status + std::min<SQLULEN>(fetched, kMaxRowset));
    }

    static std::vector<SQLUSMALLINT> AllSuccess(size_t n) { return std::vector<SQLUSMALLINT>(n, SQL_ROW_SUCCESS); }

    std::string failure;
};

// Rows 1-10 fetched, another connection changes row 3: the refetch shows that
// row SQL_ROW_UPDATED with its new value, the one after it SQL_ROW_SUCCESS
// again; nothing else is reported changed. A low-sensitivity cursor on the
// same data never reports a change.
TEST_P(RowVersions, ChangeByAnotherReportedOnce)
{
    Session s(GetParam(), "", kHigh);
    Fill(s, 12, true);
    ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY id", 10), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
    EXPECT_EQ(Statuses(s, SQL_FETCH_NEXT), AllSuccess(10)) << failure;
    EXPECT_EQ(Statuses(s, SQL_FETCH_FIRST), AllSuccess(10)) << failure;

    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'changed' WHERE id = 3"), SQL_SUCCESS) << other.Diag().message;
    std::vector<SQLUSMALLINT> want = AllSuccess(10);
    want[2] = SQL_ROW_UPDATED;
    EXPECT_EQ(Statuses(s, SQL_FETCH_FIRST), want) << failure;
    EXPECT_EQ(Name(2), "changed");
    EXPECT_EQ(Statuses(s, SQL_FETCH_FIRST), AllSuccess(10)) << failure;

    // A change back to the old value is a change too; rows past the first
    // rowset are recorded when first shown.
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'n3' WHERE id = 3"), SQL_SUCCESS) << other.Diag().message;
    EXPECT_EQ(Statuses(s, SQL_FETCH_FIRST), want) << failure;
    EXPECT_EQ(Statuses(s, SQL_FETCH_NEXT), AllSuccess(2)) << failure;
    EXPECT_EQ(Scalar(other, kVersionRows), 12);
    EXPECT_EQ(Scalar(other, kOwnerRows), 1);

    Session low(GetParam(), s.db);
    ASSERT_EQ(Open(low, "SELECT id, name FROM d ORDER BY id", 10), SQL_SUCCESS) << low.Diag().message;
    ASSERT_EQ(Statuses(low, SQL_FETCH_NEXT), AllSuccess(10)) << failure;
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'again' WHERE id = 4"), SQL_SUCCESS) << other.Diag().message;
    EXPECT_EQ(Statuses(low, SQL_FETCH_FIRST), AllSuccess(10)) << failure;
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM BDXRVC"), 13) << "a low-sensitivity cursor records nothing";
}

// Each cursor keeps its own rows, from its prepare to its next prepare or its
// free; its internal connection goes with them.
TEST_P(RowVersions, RowsAndConnectionLiveWithTheCursor)
{
    Session s(GetParam(), "", kHigh);
    Fill(s, 12, true);
    Session other(SQL_OV_ODBC3, s.db);
    auto rows = [&] { return Scalar(other, kVersionRows); };
    auto cursors = [&] { return Scalar(other, "SELECT COUNT(DISTINCT HCURS) FROM BDXRVC"); };
    auto owners = [&] { return Scalar(other, kOwnerRows); };
    const int files = OpenFiles(s.db);
    ASSERT_GT(files, 0);
    SQLHSTMT second = s.NewStmt();

    ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY id", 10), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Statuses(s, SQL_FETCH_NEXT), AllSuccess(10)) << failure;
    EXPECT_GT(OpenFiles(s.db), files) << "the cursor has a connection of its own";
    ASSERT_EQ(Open(s, "SELECT id, name FROM d WHERE id > 7", 3, second), SQL_SUCCESS) << s.Diag(second).message;
    SQLULEN got = 0;
    const SQLRETURN frc = Odbc3() ? SQLFetchScroll(second, SQL_FETCH_NEXT, 0)
                                  : SQLExtendedFetch(second, SQL_FETCH_NEXT, 0, &got, nullptr);
    ASSERT_EQ(frc, SQL_SUCCESS) << s.Diag(second).message;
    EXPECT_EQ(rows(), 13);
    EXPECT_EQ(cursors(), 2);
    EXPECT_EQ(owners(), 2);
    EXPECT_EQ(Scalar(other, "SELECT COUNT(DISTINCT HCONN) FROM BDXRVC"), 1);

    // Prepared again as dynamic: its old rows go, the new ones come.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM d WHERE id < 6", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    EXPECT_EQ(rows(), 3);
    ASSERT_EQ(Statuses(s, SQL_FETCH_NEXT), AllSuccess(5)) << failure;
    EXPECT_EQ(rows(), 8);

    // Prepared again as another cursor type: no rows, no connection.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    if (Odbc3())
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
    else
        SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT id, name FROM d", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(cursors(), 1);
    EXPECT_EQ(owners(), 1);

    // Freed: nothing is left, and every connection of the cursors is closed
    // (the database library may keep a closed connection's descriptor for
    // its next open of the file: more cursors open none beyond them).
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
    s.extra.clear();
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM BDXRVC"), 0);
    const int settled = AfterRepeatedCursors(s, 1);
    EXPECT_EQ(AfterRepeatedCursors(s, 4), settled);
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM BDXRVC"), 0);
}

// Without BDXRVC a dynamic cursor of high sensitivity cannot be prepared:
// IM926 with its text, after the database's own message. The statement stays
// usable, and a low-sensitivity connection needs no table.
TEST_P(RowVersions, MissingTableRefusedWithIm926)
{
    Session s(GetParam(), "", kHigh);
    Fill(s, 4, false);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY id", 2, s.stmt), SQL_ERROR) << "round " << round;
        const std::vector<kv::DiagRec> recs = Diags(s.stmt);
        ASSERT_GE(recs.size(), 2u) << "the database's message comes first";
        EXPECT_EQ(recs.back().state, "IM926");
        EXPECT_NE(recs.back().message.find("Check that the table BDXRVC exists"), std::string::npos)
            << recs.back().message;
        EXPECT_NE(recs.front().state, "IM926");
    }

    // As a forward-only cursor the statement runs, and the cursor's own
    // connection is gone.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    if (Odbc3())
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0);
    else
        SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    SetRowset(s, 1);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM d ORDER BY id", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    const int settled = AfterRepeatedCursors(s, 1);
    EXPECT_EQ(AfterRepeatedCursors(s, 4), settled);

    Session low(GetParam(), s.db);
    ASSERT_EQ(Open(low, "SELECT id, name FROM d ORDER BY id", 2), SQL_SUCCESS) << low.Diag().message;
    EXPECT_EQ(CursorType(low), static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
}

// Under manual commit (NOAC) the cursor's connection commits its writes at
// once: once the application has committed what it read, its own change is
// not locked out, and the cursor executed again reports it (the versions live
// from prepare to prepare); so does a change of another manual-commit
// connection.
TEST_P(RowVersions, ManualCommitNotLockedOut)
{
    Session s(GetParam(), "", std::string(kHigh) + ";NOAC=YES");
    Fill(s, 6, true);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    Setup(s, 6);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT id, name FROM d ORDER BY id", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Statuses(s, SQL_FETCH_NEXT), AllSuccess(6)) << failure;

    // The transaction read through the cursor and the cursor's connection
    // committed since: at read committed the change still goes through.
    SQLHSTMT upd = s.NewStmt();
    ASSERT_EQ(s.Exec("UPDATE d SET name = 'mine' WHERE id = 2", upd), SQL_SUCCESS) << s.Diag(upd).message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    std::vector<SQLUSMALLINT> want = AllSuccess(6);
    want[1] = SQL_ROW_UPDATED;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Statuses(s, SQL_FETCH_NEXT), want) << failure;
    EXPECT_EQ(Name(1), "mine");

    Session other(SQL_OV_ODBC3, s.db, "NOAC=YES");
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'theirs' WHERE id = 5"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_COMMIT), SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    want = AllSuccess(6);
    want[4] = SQL_ROW_UPDATED;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Statuses(s, SQL_FETCH_NEXT), want) << failure;
}

// Under manual commit, with no other connection open, the cursor's own
// changes are never refused by its row-version work: under values
// concurrency the positioned update of the whole rowset succeeds and the
// next commit keeps it; under lock concurrency every fetch succeeds too (it
// locks the rows, then records their versions). A refetch after the commit
// reports nothing changed (the cursor's own change is no other's), and a
// second update in the same transaction works as the first.
TEST_P(RowVersions, OwnChangesUnderManualCommit)
{
    for (const SQLULEN concurrency : {SQL_CONCUR_VALUES, SQL_CONCUR_LOCK}) {
        SCOPED_TRACE(concurrency == SQL_CONCUR_LOCK ? "lock" : "values");
        Session s(GetParam(), "", std::string(kHigh) + ";NOAC=YES");
        Fill(s, 4, true);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
        SetConcurrency(s, concurrency);
        Setup(s, 4);
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT id, name FROM d ORDER BY id", SQL_NTS), SQL_SUCCESS)
            << s.Diag().message;
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Concurrency(s), concurrency);
        for (int round = 1; round <= 2; ++round) {
            ASSERT_EQ(Statuses(s, SQL_FETCH_FIRST), AllSuccess(4)) << "round " << round << ": " << failure;
            for (int k = 0; k < 4; ++k) {
                snprintf(names[k], sizeof names[k], "r%d-%d", round, k + 1);
                nameLens[k] = SQL_NTS;
                idLens[k] = SQL_COLUMN_IGNORE;
            }
            ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                << "round " << round << ": " << AllDiags(s.stmt);
            EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(4, SQL_ROW_UPDATED));
        }
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS) << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Statuses(s, SQL_FETCH_FIRST), AllSuccess(4)) << failure;
        EXPECT_EQ(Name(3), "r2-4");
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
        Session other(SQL_OV_ODBC3, s.db);
        EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM d WHERE name LIKE 'r2-%'"), 4);
    }
}

// A positioned update whose row versions cannot be written after it (the
// table is gone) is still answered as made, as the database holds it; the
// versions are written by the next fetch once the table is back, so the
// cursor's own change is not reported as another's, and another's is.
TEST_P(RowVersions, UpdateMadeWhenItsVersionsCannotBeWritten)
{
    Session s(GetParam(), "", kHigh);
    Fill(s, 3, true);
    SetConcurrency(s, SQL_CONCUR_VALUES);
    ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY id", 3), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Statuses(s, SQL_FETCH_FIRST), AllSuccess(3)) << failure;
    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(other.Exec("DROP TABLE BDXRVC"), SQL_SUCCESS) << other.Diag().message;
    for (int k = 0; k < 3; ++k) {
        snprintf(names[k], sizeof names[k], "mine%d", k + 1);
        nameLens[k] = SQL_NTS;
        idLens[k] = SQL_COLUMN_IGNORE;
    }
    EXPECT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << AllDiags(s.stmt);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 3), std::vector<SQLUSMALLINT>(3, SQL_ROW_UPDATED));
    EXPECT_EQ(Scalar(other, "SELECT COUNT(*) FROM d WHERE name LIKE 'mine%'"), 3);

    ASSERT_TRUE(other.ExecAll(kRvcDdl)) << other.Diag().message;
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'theirs' WHERE id = 2"), SQL_SUCCESS) << other.Diag().message;
    std::vector<SQLUSMALLINT> want = AllSuccess(3);
    want[1] = SQL_ROW_UPDATED;
    EXPECT_EQ(Statuses(s, SQL_FETCH_FIRST), want) << failure;
    EXPECT_EQ(Statuses(s, SQL_FETCH_FIRST), AllSuccess(3)) << failure;
}

// Two processes with dynamic cursors on one database: the other process's
// prepare, fetch and free leave this one's rows alone, so a later change is
// still reported here.
TEST_P(RowVersions, TwoProcessesKeepTheirRowsApart)
{
    Session s(GetParam(), "", kHigh);
    Fill(s, 12, true);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE child_done (v INTEGER)"}));
    ASSERT_EQ(Open(s, "SELECT id, name FROM d ORDER BY id", 10), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Statuses(s, SQL_FETCH_NEXT), AllSuccess(10)) << failure;

    const std::string filter = std::string("--gtest_filter=RowVersionsChild.Run");
    const std::string env = std::string(kChildEnv) + "=" + s.db;
    std::vector<char*> envp = kv::ChildEnvironment();
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "the other process failed";

    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(Scalar(other, "SELECT COUNT(*) FROM child_done"), 1) << "the other process did not run";
    EXPECT_EQ(Scalar(other, kVersionRows), 10);
    ASSERT_EQ(other.Exec("UPDATE d SET name = 'changed' WHERE id = 3"), SQL_SUCCESS) << other.Diag().message;
    std::vector<SQLUSMALLINT> want = AllSuccess(10);
    want[2] = SQL_ROW_UPDATED;
    EXPECT_EQ(Statuses(s, SQL_FETCH_FIRST), want) << failure;
}

// Processes of this test, killed (and waited for) when it ends.
struct Children {
    std::vector<pid_t> pids;
    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    ~Children()
    {
        for (pid_t p : pids)
            Kill(p);
    }
    // Runs RowVersionsHolder.Run on db in a new process of this executable.
    pid_t Spawn(const std::string& db)
    {
        const std::string filter = "--gtest_filter=RowVersionsHolder.Run";
        const std::string env = std::string(kHolderEnv) + "=" + db;
        std::vector<char*> envp = kv::ChildEnvironment();
        envp.push_back(const_cast<char*>(env.c_str()));
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0)
            return -1;
        pids.push_back(pid);
        return pid;
    }
    // kill -9, then the process reaped.
    void Kill(pid_t pid)
    {
        for (size_t i = 0; i < pids.size(); ++i) {
            if (pids[i] != pid)
                continue;
            kill(pid, SIGKILL);
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            pids.erase(pids.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
};

// HCONN of a process's connection in a slot (a process's first connection of
// high sensitivity takes slot 0).
std::string Hconn(pid_t pid, unsigned slot = 0)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(pid) << 10 | slot);
    return buf;
}

// Two processes each show ten rows through a dynamic cursor of high
// sensitivity and wait; one is killed with kill -9. When a row-version
// connection opens next (a dynamic cursor of high sensitivity prepared), the
// killed process's rows are gone and the live one's stay. Beside them, pairs
// left by processes of this system (written here as they would be): one
// whose process id is now the live process's, its owner having started at
// another time (the id was taken again), is removed; one whose owner is of
// another system, and one without an owner row (an earlier driver's), are
// kept.
TEST(RowVersionsOfEndedProcesses, RemovedWhenARowVersionConnectionOpens)
{
    Session s(SQL_OV_ODBC3, "", kHigh);
    Fill(s, 12, true);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE ready (pid INTEGER)"}));
    Children children;
    const pid_t gone = children.Spawn(s.db);
    const pid_t live = children.Spawn(s.db);
    ASSERT_GT(gone, 0);
    ASSERT_GT(live, 0);
    for (int i = 0; i < 600 && Scalar(s, "SELECT COUNT(*) FROM ready") < 2; ++i)
        usleep(100 * 1000);
    ASSERT_EQ(Scalar(s, "SELECT COUNT(*) FROM ready"), 2) << "the processes did not show their rows";
    auto pairRows = [&](const std::string& hconn) {
        return Scalar(s, "SELECT COUNT(*) FROM BDXRVC WHERE HCONN = '" + hconn + "'");
    };
    ASSERT_EQ(pairRows(Hconn(gone)), 11) << "ten versions and the owner";
    ASSERT_EQ(pairRows(Hconn(live)), 11);

    // The live process's owner row: this system's KEYVER; ROWVER the boot
    // and the process's start.
    std::string key, version;
    {
        SQLHSTMT h = s.NewStmt();
        const std::string sql =
            "SELECT KEYVER, ROWVER FROM BDXRVC WHERE HCONN = '" + Hconn(live) + "' AND KEYVER LIKE 'OWNER-%'";
        ASSERT_EQ(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << s.Diag(h).message;
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
        char k[40] = {}, v[40] = {};
        SQLLEN len = 0;
        SQLGetData(h, 1, SQL_C_CHAR, k, sizeof k, &len);
        SQLGetData(h, 2, SQL_C_CHAR, v, sizeof v, &len);
        key = k;
        version = v;
        SQLFreeStmt(h, SQL_CLOSE);
    }
    ASSERT_EQ(key.size(), 32u);
    ASSERT_EQ(version.size(), 32u);
    const std::string earlierStart = version.substr(0, 16) + "0000000000000001";
    const std::string otherSystem = "OWNER-" + std::string(26, '0');
    const std::string versions = std::string(32, 'A');
    auto row = [&](const std::string& hconn, const std::string& k, const std::string& v) {
        ASSERT_EQ(s.Exec("INSERT INTO BDXRVC VALUES ('" + hconn + "', '00000001', '" + k + "', '" + v + "')"),
                  SQL_SUCCESS)
            << s.Diag().message;
    };
    row(Hconn(live, 7), key, earlierStart);
    row(Hconn(live, 7), versions, versions);
    row(Hconn(gone, 5), otherSystem, version);
    row(Hconn(gone, 5), versions, versions);
    row(Hconn(gone, 6), versions, versions);
    SQLFreeStmt(s.stmt, SQL_CLOSE);

    children.Kill(gone);
    Session next(SQL_OV_ODBC3, s.db, kHigh);
    ASSERT_TRUE(next.ok);
    SQLSetStmtAttr(next.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_DYNAMIC, 0);
    ASSERT_EQ(SQLExecDirect(next.stmt, (SQLCHAR*)"SELECT id, name FROM d", SQL_NTS), SQL_SUCCESS)
        << next.Diag().message;
    EXPECT_EQ(pairRows(Hconn(gone)), 0) << "the killed process's rows";
    EXPECT_EQ(pairRows(Hconn(live)), 11) << "the live process's rows";
    EXPECT_EQ(pairRows(Hconn(live, 7)), 0) << "the rows of an earlier process of the live one's id";
    EXPECT_EQ(pairRows(Hconn(gone, 5)), 2) << "the rows of another system's process";
    EXPECT_EQ(pairRows(Hconn(gone, 6)), 1) << "rows without an owner";
}

INSTANTIATE_TEST_SUITE_P(Versions, RowVersions, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "Odbc3" : "Odbc2";
                         });

// The other process of TwoProcessesKeepTheirRowsApart (run only by it): its
// own dynamic cursor on the same table, prepared twice, fetched and freed,
// while the first process's cursor holds ten rows of BDXRVC.
TEST(RowVersionsChild, Run)
{
    const std::string db = kv::Env(kChildEnv);
    if (db.empty())
        GTEST_SKIP() << "run by TwoProcessesKeepTheirRowsApart";
    Session s(SQL_OV_ODBC3, db, kHigh);
    ASSERT_TRUE(s.ok);
    auto rows = [&] { return Scalar(s, kVersionRows); };
    ASSERT_EQ(rows(), 10);
    SQLUSMALLINT status[10] = {};
    SQLULEN fetched = 0;
    SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_DYNAMIC, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(s.Exec("SELECT id, name FROM d ORDER BY id"), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(rows(), 10) << "prepare " << round;
        ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(fetched, 10u);
        for (SQLUSMALLINT st : status)
            EXPECT_EQ(st, SQL_ROW_SUCCESS);
        EXPECT_EQ(rows(), 20) << "fetch " << round;
    }
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s.stmt), SQL_SUCCESS);
    s.stmt = nullptr;
    EXPECT_EQ(rows(), 10);
    if (!::testing::Test::HasFailure()) {
        ASSERT_EQ(s.Exec("INSERT INTO child_done VALUES (1)", s.NewStmt()), SQL_SUCCESS) << s.Diag().message;
    }
}

// A process of RowVersionsOfEndedProcesses (run only by it): a dynamic cursor of
// high sensitivity shows ten rows, the process notes that in table ready
// and waits to be killed.
TEST(RowVersionsHolder, Run)
{
    const std::string db = kv::Env(kHolderEnv);
    if (db.empty())
        GTEST_SKIP() << "run by RowVersionsOfEndedProcesses.RemovedWhenARowVersionConnectionOpens";
    Session s(SQL_OV_ODBC3, db, kHigh);
    ASSERT_TRUE(s.ok);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_DYNAMIC, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM d ORDER BY id", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(s.Exec("INSERT INTO ready VALUES (" + std::to_string(getpid()) + ")", s.NewStmt()), SQL_SUCCESS)
        << s.Diag().message;
    for (int i = 0; i < 1200; ++i)
        usleep(100 * 1000);
}

}  // namespace

}  // namespace rvc_test
