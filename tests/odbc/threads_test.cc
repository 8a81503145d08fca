// Threads sharing one connection through unixODBC: eight threads allocate a
// statement, run a query, fetch it and free the statement, over and over, on
// one connection handle. Nothing may crash or hang, every row must arrive,
// and a call refused because the connection is inside another thread's call
// must carry HY010 that SQLGetDiagRec can read.
//
// KV_SHARED_ITERATIONS sets the iterations per thread (10,000 by default;
// the sanitizer build runs fewer).
//
// Threads with connections of their own, under manual commit, meeting on one
// row: the calls of a process run one at a time, so a lock that another
// connection of the process holds cannot be released while a call waits for
// it; such a conflict is 40001 at once, and no call outlasts the lock wait.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvstmt.h"

namespace threads_test {

namespace {

int Iterations()
{
    const char* v = getenv("KV_SHARED_ITERATIONS");
    int n = v != nullptr ? atoi(v) : 0;
    return n > 0 ? n : 10000;
}

struct Tally {
    std::atomic<long> refused{0};          // HY010, retried
    std::atomic<long> refusedSilently{0};  // SQL_ERROR without a readable record
    std::atomic<long> otherErrors{0};
    std::atomic<long> wrongRows{0};
    std::string firstOther;  // written once, under `once`
    std::atomic_flag once = ATOMIC_FLAG_INIT;
};

// Runs `call` until it is not refused with HY010. False on any other error.
template <class Call>
bool Retrying(Tally& t, SQLSMALLINT type, SQLHANDLE diagHandle, Call call)
{
    for (;;) {
        SQLRETURN rc = call();
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
            return true;
        kv::DiagRec d = kv::FirstDiagOf(type, diagHandle);
        if (d.state == "HY010") {
            ++t.refused;
            std::this_thread::yield();
            continue;
        }
        if (d.state.empty()) {
            ++t.refusedSilently;
        } else {
            ++t.otherErrors;
            if (!t.once.test_and_set())
                t.firstOther = d.state + " " + d.message;
        }
        return false;
    }
}

TEST(SharedConnection, EightThreadsAllocateQueryFetchAndFree)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (a INTEGER, b VARCHAR(20))", "INSERT INTO t VALUES (1, 'one')",
                           "INSERT INTO t VALUES (2, 'two')", "INSERT INTO t VALUES (3, 'three')"}));
    const int iterations = Iterations();
    Tally t;
    auto worker = [&] {
        for (int i = 0; i < iterations; ++i) {
            SQLHSTMT h = nullptr;
            if (!Retrying(t, SQL_HANDLE_DBC, s.dbc, [&] { return SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &h); }))
                continue;
            bool ok = Retrying(t, SQL_HANDLE_STMT, h,
                               [&] { return SQLExecDirect(h, (SQLCHAR*)"SELECT a, b FROM t ORDER BY a", SQL_NTS); });
            int rows = 0;
            while (ok) {
                SQLRETURN rc = SQL_SUCCESS;
                ok = Retrying(t, SQL_HANDLE_STMT, h, [&] { return rc = SQLFetch(h); });
                if (!ok || rc == SQL_NO_DATA)
                    break;
                SQLINTEGER a = 0;
                SQLLEN ind = 0;
                ok = Retrying(t, SQL_HANDLE_STMT, h, [&] { return SQLGetData(h, 1, SQL_C_SLONG, &a, sizeof a, &ind); });
                if (ok && a != ++rows)
                    ++t.wrongRows;
            }
            if (ok && rows != 3)
                ++t.wrongRows;
            Retrying(t, SQL_HANDLE_STMT, h, [&] { return SQLFreeHandle(SQL_HANDLE_STMT, h); });
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n)
        threads.emplace_back(worker);
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(t.refusedSilently.load(), 0) << "refusals without a diagnostic";
    EXPECT_EQ(t.otherErrors.load(), 0) << t.firstOther;
    EXPECT_EQ(t.wrongRows.load(), 0);
    // The connection serves on afterwards.
    EXPECT_TRUE(SQL_SUCCEEDED(s.Exec("SELECT COUNT(*) FROM t")));
    RecordProperty("refused", static_cast<int>(t.refused.load()));
}

using Clock = std::chrono::steady_clock;

void ManualCommit(kv::Session& s)
{
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
}

// The committed value of the row that the threads meet on (-1 when unread).
long Counter(kv::Session& s)
{
    SQLINTEGER n = -1;
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(s.Exec("SELECT n FROM r")) && SQL_SUCCEEDED(SQLFetch(s.stmt)))
        SQLGetData(s.stmt, 1, SQL_C_SLONG, &n, sizeof n, &ind);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    return n;
}

// Two connections of one thread: the second one's change of the row that the
// first one changed in its open transaction fails at once with 40001 and a
// message that says where the lock is, and goes through after the commit.
TEST(OwnConnections, LockOfAnotherConnectionOfTheProcessFailsAtOnce)
{
    kv::Session a;
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(
        a.ExecAll({"CREATE TABLE r (id INTEGER NOT NULL PRIMARY KEY, n INTEGER)", "INSERT INTO r VALUES (1, 0)"}));
    kv::Session b(SQL_OV_ODBC3, a.db);
    ASSERT_TRUE(b.ok);
    ManualCommit(a);
    ManualCommit(b);
    ASSERT_EQ(a.Exec("UPDATE r SET n = n + 1 WHERE id = 1"), SQL_SUCCESS) << a.Diag().message;
    const auto t0 = Clock::now();
    ASSERT_EQ(b.Exec("UPDATE r SET n = n + 10 WHERE id = 1"), SQL_ERROR);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2)) << "the call waited for a lock it could never get";
    const kv::DiagRec d = b.Diag();
    EXPECT_EQ(d.state, "40001");
    EXPECT_NE(d.message.find("another connection of this process"), std::string::npos) << d.message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, b.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_COMMIT), SQL_SUCCESS);
    ASSERT_EQ(b.Exec("UPDATE r SET n = n + 10 WHERE id = 1"), SQL_SUCCESS) << b.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, b.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Counter(a), 11);
}

// Sixteen threads, each with its own connection under manual commit, add to
// one row until each has committed its share: a conflict is rolled back and
// retried. Every call ends within the lock timeout of five seconds (plus a
// generous allowance for its own work), the whole run takes less than twenty
// seconds, and no increment is lost.
TEST(OwnConnections, SixteenThreadsMeetOnOneRowUnderManualCommit)
{
    constexpr int kThreads = 16;
    constexpr int kCommits = 15;  // per thread
    kv::Session setup;
    ASSERT_TRUE(setup.ok);
    ASSERT_TRUE(
        setup.ExecAll({"CREATE TABLE r (id INTEGER NOT NULL PRIMARY KEY, n INTEGER)", "INSERT INTO r VALUES (1, 0)"}));
    std::vector<std::unique_ptr<kv::Session>> sessions;
    for (int i = 0; i < kThreads; ++i) {
        sessions.push_back(std::make_unique<kv::Session>(SQL_OV_ODBC3, setup.db));
        ASSERT_TRUE(sessions.back()->ok);
        ManualCommit(*sessions.back());
    }
    std::atomic<long> conflicts{0}, commits{0};
    std::atomic<long long> longestMs{0};
    std::mutex mu;
    std::string unexpected;  // the first error other than a conflict
    const auto start = Clock::now();
    const auto giveUp = start + std::chrono::seconds(60);
    // Runs one call and keeps the longest time a call took.
    auto timed = [&](auto call) {
        const auto t0 = Clock::now();
        SQLRETURN rc = call();
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        long long seen = longestMs.load();
        while (ms > seen && !longestMs.compare_exchange_weak(seen, ms)) {
        }
        return rc;
    };
    auto worker = [&](kv::Session* s) {
        int done = 0;
        while (done < kCommits && Clock::now() < giveUp) {
            SQLFreeStmt(s->stmt, SQL_CLOSE);
            SQLRETURN rc =
                timed([&] { return SQLExecDirect(s->stmt, (SQLCHAR*)"UPDATE r SET n = n + 1 WHERE id = 1", SQL_NTS); });
            if (rc == SQL_SUCCESS) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the lock stays held a while
                rc = timed([&] { return SQLEndTran(SQL_HANDLE_DBC, s->dbc, SQL_COMMIT); });
                if (rc == SQL_SUCCESS) {
                    ++done;
                    ++commits;
                    continue;
                }
            }
            const kv::DiagRec d = rc == SQL_SUCCESS ? kv::DiagRec{} : s->Diag();
            if (d.state == "40001") {
                ++conflicts;
            } else {
                std::lock_guard<std::mutex> g(mu);
                if (unexpected.empty())
                    unexpected = d.state + " " + d.message;
            }
            timed([&] { return SQLEndTran(SQL_HANDLE_DBC, s->dbc, SQL_ROLLBACK); });
        }
    };
    std::vector<std::thread> threads;
    for (auto& s : sessions)
        threads.emplace_back(worker, s.get());
    for (std::thread& th : threads)
        th.join();
    const auto total = Clock::now() - start;
    EXPECT_EQ(unexpected, "");
    EXPECT_EQ(commits.load(), kThreads * kCommits);
    EXPECT_LT(longestMs.load(), 7000) << "a call outlasted the lock timeout";
    EXPECT_LT(total, std::chrono::seconds(20));
    EXPECT_EQ(Counter(setup), commits.load()) << "an increment was lost";
    RecordProperty("conflicts", static_cast<int>(conflicts.load()));
    RecordProperty("longest_call_ms", static_cast<int>(longestMs.load()));
}

}  // namespace

}  // namespace threads_test
