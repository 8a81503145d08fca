// Changes through a cursor of lock concurrency (SQL_CONCUR_LOCK) never lose
// another connection's change, through unixODBC on both drivers, for every
// cursor kind that changes rows (keyset-driven, mixed, dynamic and the static
// cursor over a keyset). Under autocommit no lock outlives the fetch, and a
// transaction under manual commit may end between the fetch and the change:
// a positioned update or delete compares the row with the row as fetched and
// refuses one that changed since (SQL_ROW_ERROR, 01S03/01S04, 01001 in ODBC
// 3), or refuses the change when the write lock cannot be had (the database's
// 40001 after the answer's record). The cursor's own change is no other's.
// Threads with connections of their own, and processes, each adding 1 to the
// same rows through a cursor and retrying refused rows, end with a sum equal
// to the updates reported done.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace {

using kv::AllDiags;
using kv::ChangeOn;
using kv::NameOf;
using kv::Scalar;
using kv::Session;

constexpr int kRows = 6;

// A cursor kind that changes rows: its type and keyset size (above 0: mixed).
struct Kind {
    const char* name;
    SQLULEN type;
    SQLULEN keysetSize;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

const Kind kKinds[] = {
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 4},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0},
    {"static", SQL_CURSOR_STATIC, 0},
};

class LockedChanges : public kv::CursorFixture<kRows> {
protected:
    std::string Want(const std::string& v2, const std::string& v3) const { return Odbc3() ? v3 : v2; }

    // s.stmt a cursor of the kind under lock concurrency over k ordered by
    // id, rowsets of `size` rows, granted as asked (no 01S02) and read back
    // as lock concurrency.
    void Open(Session& s, const Kind& kind, long size)
    {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SetConcurrency(s, SQL_CONCUR_LOCK);
        if (Odbc3())
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)kind.keysetSize, 0), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_KEYSET_SIZE, kind.keysetSize), SQL_SUCCESS);
        std::string state;
        ASSERT_EQ(OpenCursor(s, kind.type, false, "SELECT id, name FROM k ORDER BY id", size, &state), SQL_SUCCESS)
            << kind.name << " " << state << " " << s.Diag().message;
        EXPECT_EQ(CursorType(s), kind.type) << kind.name;
        SQLULEN conc = 0;
        if (Odbc3())
            SQLGetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
        else
            SQLGetStmtOption(s.stmt, SQL_CONCURRENCY, &conc);
        EXPECT_EQ(conc, static_cast<SQLULEN>(SQL_CONCUR_LOCK)) << kind.name;
    }

    // The name rowset row k (0-based) takes at the next update, the id left
    // out.
    void NewName(long k, const char* name)
    {
        strcpy(names[k], name);
        nameLens[k] = SQL_NTS;
        idLens[k] = SQL_COLUMN_IGNORE;
    }
};

// Under autocommit: another connection changes a fetched row, and the
// positioned update of it is refused and leaves the other's value; a row it
// deleted and added again, the same for a delete. An unchanged row is
// updated, twice without a fetch between (the cursor's own change is no
// other's). Executed and fetched again, the whole rowset is updated but for
// the row another connection changed since; a row of it is deleted.
TEST_P(LockedChanges, AnotherConnectionsChangeIsNotOverwritten)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Session s(GetParam());
        ASSERT_NO_FATAL_FAILURE(kv::FillNamed(s, kRows));
        Session other(GetParam(), s.db);
        ASSERT_TRUE(other.ok);
        ASSERT_NO_FATAL_FAILURE(Open(s, kind, 4));
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;

        ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs' WHERE id = 1"));
        NewName(0, "mine");
        EXPECT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << AllDiags(s.stmt);
        if (Odbc3()) {
            EXPECT_EQ(status[0], SQL_ROW_ERROR);
        }
        EXPECT_EQ(NameOf(other, 1), "theirs");

        for (const char* name : {"once", "twice"}) {
            NewName(1, name);
            ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                << name << " " << AllDiags(s.stmt);
            EXPECT_EQ(NameOf(other, 2), name);
        }

        ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "DELETE FROM k WHERE id = 4"));
        ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "INSERT INTO k VALUES (4, 'back')"));
        EXPECT_EQ(SQLSetPos(s.stmt, 4, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << AllDiags(s.stmt);
        EXPECT_EQ(NameOf(other, 4), "back");

        // Executed and fetched again (a static copy reads the rows as they
        // stand only then), the rows show the others' changes.
        ASSERT_NO_FATAL_FAILURE(Open(s, kind, 4));
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Name(0), "theirs");
        EXPECT_EQ(Name(3), "back");
        ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs too' WHERE id = 3"));
        for (long k = 0; k < 4; ++k)
            NewName(k, "all");
        EXPECT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(s.Diag().state, Want("01S04", "01001")) << AllDiags(s.stmt);
        if (Odbc3()) {
            const SQLUSMALLINT want[4] = {SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_UPDATED};
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(status[k], want[k]) << k;
        }
        EXPECT_EQ(NameOf(other, 1), "all");
        EXPECT_EQ(NameOf(other, 3), "theirs too");
        EXPECT_EQ(NameOf(other, 4), "all");
        EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << AllDiags(s.stmt);
        EXPECT_EQ(NameOf(other, 2), "?");
    }
}

// Another connection of the process holds a write transaction: the change
// cannot take the write lock and is refused (the row SQL_ROW_ERROR; 01S03,
// 01001 in ODBC 3, then the database's 40001); once that transaction ends
// the change goes through after a fetch.
TEST_P(LockedChanges, ChangeRefusedWhileTheLockIsHeld)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Session s(GetParam());
        ASSERT_NO_FATAL_FAILURE(kv::FillNamed(s, kRows));
        Session other(GetParam(), s.db);
        ASSERT_TRUE(other.ok);
        ASSERT_NO_FATAL_FAILURE(Open(s, kind, 2));
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLSetConnectAttr(other.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
        ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'held' WHERE id = 6"));
        NewName(1, "mine");
        EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        const std::string all = AllDiags(s.stmt);
        EXPECT_EQ(all.compare(0, 6, Want("01S03 ", "01001 ")), 0) << all;
        EXPECT_NE(all.find("\n40001 "), std::string::npos) << all;
        if (Odbc3()) {
            EXPECT_EQ(status[1], SQL_ROW_ERROR);
        }
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(other.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        NewName(1, "mine");
        EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << AllDiags(s.stmt);
        EXPECT_EQ(NameOf(other, 2), "mine");
    }
}

// Under manual commit the fetch locks the rows until the transaction ends:
// the other connection cannot change them meanwhile and the update goes
// through. A transaction ended by a COMMIT statement on another statement of
// the connection leaves the cursor open but its locks gone: a change the
// other connection makes then is not overwritten by an update without a
// fetch.
TEST_P(LockedChanges, LocksEndWithTheTransaction)
{
    Session s(GetParam());
    ASSERT_NO_FATAL_FAILURE(kv::FillNamed(s, kRows));
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_NO_FATAL_FAILURE(Open(s, kKinds[0], 2));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(other.Exec("UPDATE k SET name = 'theirs' WHERE id = 1"), SQL_ERROR);
    EXPECT_EQ(other.Diag().state, "40001") << other.Diag().message;
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    NewName(0, "mine");
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << AllDiags(s.stmt);

    SQLHSTMT end = s.NewStmt();
    ASSERT_EQ(s.Exec("COMMIT", end), SQL_SUCCESS) << s.Diag(end).message;
    EXPECT_EQ(NameOf(other, 1), "mine");
    ASSERT_NO_FATAL_FAILURE(ChangeOn(other, "UPDATE k SET name = 'theirs' WHERE id = 2"));
    NewName(1, "mine");
    EXPECT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Want("01S03", "01001")) << AllDiags(s.stmt);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(NameOf(other, 2), "theirs");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));
}

INSTANTIATE_TEST_SUITE_P(Versions, LockedChanges, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

// ---------------------------------------------------------------------------
// Many adding to the same rows
// ---------------------------------------------------------------------------

constexpr int kCounted = 3;  // rows of c, each in every rowset
constexpr const char* kChildDb = "KV_LOCKADD_DB";
constexpr const char* kChildKind = "KV_LOCKADD_KIND";
constexpr const char* kChildThreads = "KV_LOCKADD_THREADS";

// What the workers of one process did.
struct Outcome {
    std::atomic<long> done{0};     // rows reported SQL_ROW_UPDATED
    std::atomic<long> refused{0};  // rows refused (changed since the fetch, or no lock)
    std::mutex mu;
    std::string problem;  // the first unexpected failure

    void Problem(const std::string& what)
    {
        std::lock_guard<std::mutex> g(mu);
        if (problem.empty())
            problem = what;
    }
};

// One worker: a connection of its own under autocommit and a cursor of the
// kind under lock concurrency over c ordered by id, one rowset holding every
// row. Each round executes the query, fetches the rowset, adds 1 to every
// row's n and updates the rowset; each row reported SQL_ROW_UPDATED counts as
// done, a refused row comes again with the next round. A conflict with
// another connection (40001) at the execute or the fetch is retried too.
void AddOnes(const std::string& db, const Kind& kind, int rounds, Outcome* out)
{
    Session s(SQL_OV_ODBC3, db);
    if (!s.ok) {
        out->Problem("no connection");
        return;
    }
    SQLINTEGER ids[kCounted] = {}, ns[kCounted] = {};
    SQLLEN idLens[kCounted] = {}, nLens[kCounted] = {};
    SQLUSMALLINT status[kCounted] = {};
    SQLULEN fetched = 0;
    SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)kind.type, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)kind.keysetSize, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)kCounted, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens);
    SQLBindCol(s.stmt, 2, SQL_C_LONG, ns, 0, nLens);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int round = 0; round < rounds && std::chrono::steady_clock::now() < giveUp; ++round) {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLRETURN rc = SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, n FROM c ORDER BY id", SQL_NTS);
        if (SQL_SUCCEEDED(rc))
            rc = SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0);
        if (!SQL_SUCCEEDED(rc)) {
            const kv::DiagRec d = s.Diag();
            if (d.state != "40001")
                out->Problem("read: " + d.state + " " + d.message);
            continue;
        }
        if (fetched != kCounted) {
            out->Problem("rows fetched: " + std::to_string(fetched));
            continue;
        }
        for (int k = 0; k < kCounted; ++k) {
            ++ns[k];
            idLens[k] = SQL_COLUMN_IGNORE;
        }
        rc = SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        const std::string all = rc == SQL_SUCCESS ? std::string() : AllDiags(s.stmt);
        const bool refusal = all.rfind("01001 ", 0) == 0 || all.rfind("40001 ", 0) == 0;
        if (rc != SQL_SUCCESS && !refusal) {
            out->Problem("update: " + all);
            continue;
        }
        for (int k = 0; k < kCounted; ++k) {
            if (status[k] == SQL_ROW_UPDATED)
                ++out->done;
            else if (status[k] == SQL_ROW_ERROR)
                ++out->refused;
            else
                out->Problem("row status " + std::to_string(status[k]));
        }
    }
}

// `threads` workers of the kind in this process, `rounds` rounds each.
void AddOnesInThreads(const std::string& db, const Kind& kind, int threads, int rounds, Outcome* out)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(AddOnes, db, std::cref(kind), rounds, out);
    for (std::thread& w : workers)
        w.join();
}

// Rounds of each worker: fewer on the sanitizer build, which runs slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 15;
#else
constexpr int kRounds = 40;
#endif

class ManyAdding : public ::testing::TestWithParam<Kind> {
protected:
    // c (id INTEGER NOT NULL PRIMARY KEY, n INTEGER) with rows 1..3 at 0,
    // and the tally the processes report to.
    static void Fill(Session& s)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE c (id INTEGER NOT NULL PRIMARY KEY, n INTEGER)",
                               "INSERT INTO c VALUES (1, 0)", "INSERT INTO c VALUES (2, 0)",
                               "INSERT INTO c VALUES (3, 0)", "CREATE TABLE tally (done INTEGER, refused INTEGER)"}))
            << s.Diag().message;
    }
};

// Eight threads of this process, each with its own connection.
TEST_P(ManyAdding, ThreadsLoseNoUpdate)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    Outcome out;
    AddOnesInThreads(s.db, GetParam(), 8, kRounds, &out);
    EXPECT_EQ(out.problem, "");
    EXPECT_GT(out.done.load(), 0);
    EXPECT_EQ(Scalar(s, "SELECT SUM(n) FROM c"), out.done.load()) << "refused " << out.refused.load();
    RecordProperty("refused", static_cast<int>(out.refused.load()));
}

// Four processes of two threads each.
TEST_P(ManyAdding, ProcessesLoseNoUpdate)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    const Kind& kind = GetParam();
    size_t index = 0;
    while (kKinds[index].name != kind.name)
        ++index;
    std::vector<std::string> extra = {std::string(kChildDb) + "=" + s.db,
                                      std::string(kChildKind) + "=" + std::to_string(index),
                                      std::string(kChildThreads) + "=2"};
    std::vector<char*> envp = kv::ChildEnvironment();
    for (std::string& e : extra)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    std::string filter = "--gtest_filter=ManyAddingChild.Run";
    char* argv[] = {self, filter.data(), nullptr};
    std::vector<pid_t> pids;
    for (int p = 0; p < 4; ++p) {
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "a process failed";
    }
    ASSERT_EQ(Scalar(s, "SELECT COUNT(*) FROM tally"), 4) << "a process did not report";
    const long done = Scalar(s, "SELECT SUM(done) FROM tally");
    EXPECT_GT(done, 0);
    EXPECT_EQ(Scalar(s, "SELECT SUM(n) FROM c"), done) << "refused " << Scalar(s, "SELECT SUM(refused) FROM tally");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ManyAdding, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// A process of ProcessesLoseNoUpdate (run only by it): its threads add, then
// it reports what they did.
TEST(ManyAddingChild, Run)
{
    const std::string db = kv::Env(kChildDb);
    if (db.empty())
        GTEST_SKIP() << "run by ManyAdding.ProcessesLoseNoUpdate";
    const Kind& kind = kKinds[atoi(kv::Env(kChildKind, "0").c_str())];
    Outcome out;
    AddOnesInThreads(db, kind, atoi(kv::Env(kChildThreads, "1").c_str()), kRounds, &out);
    EXPECT_EQ(out.problem, "");
    Session s(SQL_OV_ODBC3, db);
    ASSERT_TRUE(s.ok);
    const std::string sql = "INSERT INTO tally VALUES (" + std::to_string(out.done.load()) + ", " +
                            std::to_string(out.refused.load()) + ")";
    for (int attempt = 0; attempt < 100 && !SQL_SUCCEEDED(s.Exec(sql)); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
