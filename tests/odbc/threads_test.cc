// Threads sharing one connection through unixODBC: eight threads allocate a
// statement, run a query, fetch it and free the statement, over and over, on
// one connection handle. Nothing may crash or hang, every row must arrive,
// and a call refused because the connection is inside another thread's call
// must carry HY010 that SQLGetDiagRec can read.
//
// KV_SHARED_ITERATIONS sets the iterations per thread (10,000 by default;
// the sanitizer build runs fewer).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kvstmt.h"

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

}  // namespace
