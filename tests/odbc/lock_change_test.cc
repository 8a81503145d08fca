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
// to the updates reported done; so do processes adding in every way (values
// concurrency, manual commit, dynamic cursors of high sensitivity) when one
// of them is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace lock_change_test {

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

// How a worker adds: the cursor kind, its concurrency, manual commit (NOAC)
// or autocommit, high sensitivity (DYN_CURS_SENSITIVITY=HIGH) or not.
struct Way {
    const Kind* kind;
    SQLULEN concurrency;
    bool manual;
    bool high;
};

// The journal of a worker (tag) in a file shared by the workers of many
// processes, one line per write: "<tag> P <n>" before n rows may be added
// (an update under autocommit, a commit under manual commit), "<tag> D <n>"
// once n of them are known added. A process killed between the two leaves
// an open P: up to n rows of unknown fate.
struct Journal {
    int fd = -1;
    int tag = 0;

    void Note(char what, long n) const
    {
        if (fd < 0)
            return;
        const std::string line = std::to_string(tag) + " " + what + " " + std::to_string(n) + "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return;
    }
};

// One worker: a connection of its own and a cursor of the way over c
// ordered by id, one rowset holding every row. Each round executes the
// query, fetches the rowset, adds 1 to every row's n and updates the rowset
// (under manual commit, then commits, whatever the update answered: a
// refused change must have changed nothing); each row reported
// SQL_ROW_UPDATED (and committed) counts as done, a refused row comes again
// with the next round. A conflict with another connection (40001) at the
// execute or the fetch is retried too. Rounds end after `seconds` at most.
void AddOnes(const std::string& db, const Way& way, int rounds, Outcome* out, const Journal& journal = {},
             int seconds = 90)
{
    std::string attrs = way.high ? "DYN_CURS_SENSITIVITY=HIGH" : "";
    if (way.manual)
        attrs += ";NOAC=YES";
    Session s(SQL_OV_ODBC3, db, attrs);
    if (!s.ok) {
        const kv::DiagRec d = kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc);
        out->Problem("no connection: " + d.state + " " + d.message);
        return;
    }
    const Kind& kind = *way.kind;
    auto end = [&](SQLSMALLINT how) { return !way.manual || SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, s.dbc, how)); };
    SQLINTEGER ids[kCounted] = {}, ns[kCounted] = {};
    SQLLEN idLens[kCounted] = {}, nLens[kCounted] = {};
    SQLUSMALLINT status[kCounted] = {};
    SQLULEN fetched = 0;
    SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)kind.type, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)way.concurrency, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)kind.keysetSize, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)kCounted, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens);
    SQLBindCol(s.stmt, 2, SQL_C_LONG, ns, 0, nLens);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int round = 0; round < rounds && std::chrono::steady_clock::now() < giveUp; ++round) {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLRETURN rc = SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, n FROM c ORDER BY id", SQL_NTS);
        if (SQL_SUCCEEDED(rc))
            rc = SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0);
        if (!SQL_SUCCEEDED(rc)) {
            // A lock not had (40001), alone or behind the failed row's record
            // (01S01, a fetch that locks rows), is a refusal to retry.
            const std::string all = AllDiags(s.stmt);
            if (all.rfind("40001 ", 0) != 0 && all.find("\n40001 ") == std::string::npos)
                out->Problem(std::string("read (") + kind.name + "): " + all);
            end(SQL_ROLLBACK);
            continue;
        }
        if (fetched != kCounted) {
            out->Problem("rows fetched: " + std::to_string(fetched));
            end(SQL_ROLLBACK);
            continue;
        }
        for (int k = 0; k < kCounted; ++k) {
            ++ns[k];
            idLens[k] = SQL_COLUMN_IGNORE;
        }
        if (!way.manual)
            journal.Note('P', kCounted);
        rc = SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        const std::string all = rc == SQL_SUCCESS ? std::string() : AllDiags(s.stmt);
        const bool refusal = all.rfind("01001 ", 0) == 0 || all.rfind("40001 ", 0) == 0;
        if (rc != SQL_SUCCESS && !refusal)
            out->Problem("update: " + all);
        long updated = 0;
        for (int k = 0; k < kCounted; ++k) {
            if (status[k] == SQL_ROW_UPDATED)
                ++updated;
            else if (status[k] == SQL_ROW_ERROR)
                ++out->refused;
            else
                out->Problem("row status " + std::to_string(status[k]));
        }
        if (way.manual)
            journal.Note('P', updated);
        if (!end(SQL_COMMIT)) {
            end(SQL_ROLLBACK);
            out->refused += updated;
            updated = 0;
        }
        out->done += updated;
        journal.Note('D', updated);
    }
}

// `threads` workers of the kind in this process, `rounds` rounds each.
void AddOnesInThreads(const std::string& db, const Kind& kind, int threads, int rounds, Outcome* out)
{
    const Way way{&kind, SQL_CONCUR_LOCK, false, false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&db, &way, rounds, out] { AddOnes(db, way, rounds, out); });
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

// ---------------------------------------------------------------------------
// Many adding to the same rows, one process killed
// ---------------------------------------------------------------------------

constexpr const char* kKillSeed = "KV_KILLADD_SEED";  // set by the CI run
constexpr const char* kKillDb = "KV_KILLADD_DB";
constexpr const char* kKillProc = "KV_KILLADD_PROC";
constexpr const char* kKillJournal = "KV_KILLADD_JOURNAL";
constexpr int kKillProcs = 3;
constexpr int kKillThreads = 4;
constexpr int kKillSeconds = 6;  // each worker's rounds end by then

// The ways of the workers, every process holding a dynamic cursor of high
// sensitivity under manual commit.
const Way kKillWays[] = {
    {&kKinds[0], SQL_CONCUR_LOCK, false, false},   {&kKinds[2], SQL_CONCUR_VALUES, true, true},
    {&kKinds[1], SQL_CONCUR_VALUES, true, false},  {&kKinds[2], SQL_CONCUR_LOCK, true, true},
    {&kKinds[3], SQL_CONCUR_VALUES, false, false}, {&kKinds[2], SQL_CONCUR_VALUES, false, true},
};

// Rows added for certain, and rows whose fate a killed process took along,
// from the journal.
void ReadJournal(const std::string& text, long* done, long* unknown)
{
    std::map<long, long> open;  // tag -> rows of its last P not closed by a D
    *done = 0;
    std::istringstream in(text);
    long tag = 0, n = 0;
    char what = 0;
    while (in >> tag >> what >> n) {
        if (what == 'D') {
            *done += n;
            open.erase(tag);
        } else {
            open[tag] = n;
        }
    }
    *unknown = 0;
    for (const auto& [t, rows] : open)
        *unknown += rows;
}

// Three processes of four threads add 1 to the same rows of c, each thread
// in its own way (every cursor kind that changes rows; lock and values
// concurrency; autocommit and manual commit; dynamic cursors of high
// sensitivity), and one process is killed (SIGKILL) at a moment the seed
// chooses. Every addition answered as made is in the database, none answered
// as refused is (up to the rows the killed process was committing), the
// table keeps its rows, and once a row-version connection opens no row
// version of any process is left.
TEST(KilledAdding, AnswersMatchTheDatabase)
{
    const std::string seedText = kv::Env(kKillSeed);
    if (seedText.empty())
        GTEST_SKIP() << "run by the CI with " << kKillSeed << " set";
    const unsigned long seed = strtoul(seedText.c_str(), nullptr, 10);
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 pick(static_cast<std::mt19937::result_type>(seed));
    const int victim = static_cast<int>(pick() % kKillProcs);
    const int killAfterMs = 300 + static_cast<int>(pick() % 2500);
    SCOPED_TRACE("seed " + seedText + ": process " + std::to_string(victim) + " killed after " +
                 std::to_string(killAfterMs) + " ms");

    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE c (id INTEGER NOT NULL PRIMARY KEY, n INTEGER)", "INSERT INTO c VALUES (1, 0)",
                           "INSERT INTO c VALUES (2, 0)", "INSERT INTO c VALUES (3, 0)",
                           "CREATE TABLE BDXRVC (HCONN CHARACTER(8), HCURS CHARACTER(8), KEYVER CHARACTER(32), "
                           "ROWVER CHARACTER(32))",
                           "CREATE INDEX BDXRVC_K ON BDXRVC (HCONN, HCURS, KEYVER)"}))
        << s.Diag().message;
    const std::string journal = s.db + ".journal";
    std::vector<std::string> extra = {std::string(kKillDb) + "=" + s.db, std::string(kKillJournal) + "=" + journal, ""};
    std::vector<pid_t> pids;
    char self[] = "/proc/self/exe";
    std::string filter = "--gtest_filter=KilledAddingChild.Run";
    char* argv[] = {self, filter.data(), nullptr};
    for (int p = 0; p < kKillProcs; ++p) {
        extra.back() = std::string(kKillProc) + "=" + std::to_string(p);
        std::vector<char*> envp = kv::ChildEnvironment();
        for (std::string& e : extra)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
        pids.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
    ASSERT_EQ(kill(pids[victim], SIGKILL), 0);
    for (int p = 0; p < kKillProcs; ++p) {
        int wstatus = 0;
        ASSERT_EQ(waitpid(pids[p], &wstatus, 0), pids[p]);
        if (p == victim)
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << "the process ended before the kill";
        else
            EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "process " << p << " failed";
    }

    long done = 0, unknown = 0;
    ReadJournal(kv::ReadFile(journal), &done, &unknown);
    unlink(journal.c_str());
    EXPECT_GT(done, 0);
    EXPECT_EQ(Scalar(s, "SELECT COUNT(*) FROM c"), kCounted);
    const long sum = Scalar(s, "SELECT SUM(n) FROM c");
    EXPECT_GE(sum, done) << "an addition answered as made is missing";
    EXPECT_LE(sum, done + unknown) << "an addition answered as refused was kept (" << unknown
                                   << " rows of the killed process unknown)";

    // A row-version connection removes the killed process's rows (the others
    // removed their own when their cursors were freed).
    {
        Session high(SQL_OV_ODBC3, s.db, "DYN_CURS_SENSITIVITY=HIGH");
        ASSERT_TRUE(high.ok);
        SQLSetStmtAttr(high.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_DYNAMIC, 0);
        ASSERT_EQ(SQLExecDirect(high.stmt, (SQLCHAR*)"SELECT id, n FROM c", SQL_NTS), SQL_SUCCESS)
            << high.Diag().message;
    }
    EXPECT_EQ(Scalar(s, "SELECT COUNT(*) FROM BDXRVC"), 0);
}

// A process of KilledAdding.AnswersMatchTheDatabase (run only by it).
TEST(KilledAddingChild, Run)
{
    const std::string db = kv::Env(kKillDb);
    if (db.empty())
        GTEST_SKIP() << "run by KilledAdding.AnswersMatchTheDatabase";
    const int proc = atoi(kv::Env(kKillProc, "0").c_str());
    const int fd = open(kv::Env(kKillJournal).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    Outcome out;
    std::vector<std::thread> workers;
    for (int t = 0; t < kKillThreads; ++t) {
        const int slot = proc * kKillThreads + t;
        const Journal journal{fd, slot};
        const Way& way = kKillWays[slot % std::size(kKillWays)];
        workers.emplace_back([&db, &way, journal, &out] { AddOnes(db, way, 100000, &out, journal, kKillSeconds); });
    }
    for (std::thread& w : workers)
        w.join();
    close(fd);
    EXPECT_EQ(out.problem, "");
}

}  // namespace lock_change_test
