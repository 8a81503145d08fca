// Running out of memory inside the driver never ends the application: each
// calloc and realloc the driver library makes is refused in turn, once, while
// a statement runs, a statement is prepared and rows are fetched. Every
// refused run must come back with a result code (an error carries a
// diagnostic, S1001/HY001 among them), and the same handles must then work:
// the statement runs again and fetches the right rows.
//
// The executable replaces calloc and realloc for the whole process and
// forwards them to the C library (or to the address sanitizer's allocator);
// only calls made from the driver's own code are refused.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

extern "C" {
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
// The address sanitizer's allocator, present only in the sanitizer build.
void* __interceptor_calloc(size_t count, size_t size) __attribute__((weak));
void* __interceptor_realloc(void* block, size_t size) __attribute__((weak));
}

namespace {

// The driver's executable code: [low, high).
std::atomic<uintptr_t> g_low{0}, g_high{0};
// Counted driver calls since arming; the call numbered g_failAt is refused.
std::atomic<long> g_count{0}, g_failAt{0};
std::atomic<bool> g_failed{false};

bool RefuseThis(const void* caller)
{
    if (g_failAt.load(std::memory_order_relaxed) == 0)
        return false;
    auto at = reinterpret_cast<uintptr_t>(caller);
    if (at < g_low.load(std::memory_order_relaxed) || at >= g_high.load(std::memory_order_relaxed))
        return false;
    if (g_count.fetch_add(1) + 1 != g_failAt.load())
        return false;
    g_failed = true;
    return true;
}

}  // namespace

extern "C" void* calloc(size_t count, size_t size)
{
    if (RefuseThis(__builtin_return_address(0)))
        return nullptr;
    return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    if (RefuseThis(__builtin_return_address(0)))
        return nullptr;
    return __interceptor_realloc != nullptr ? __interceptor_realloc(block, size) : __libc_realloc(block, size);
}

namespace {

using kv::Session;

// Finds the loaded driver library and records its executable segments.
bool LocateDriver()
{
    struct Find {
        std::string name;
        uintptr_t low = UINTPTR_MAX, high = 0, base = 0;
        std::string path;
    } find{kv::DriverLibrary(), UINTPTR_MAX, 0, 0, {}};
    size_t slash = find.name.rfind('/');
    find.name = find.name.substr(slash == std::string::npos ? 0 : slash + 1);
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* f = static_cast<Find*>(data);
            const char* path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const char* base = strrchr(path, '/');
            if (f->name != (base != nullptr ? base + 1 : path))
                return 0;
            f->base = info->dlpi_addr;
            f->path = path;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0)
                    continue;
                uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
                f->low = std::min(f->low, lo);
                f->high = std::max(f->high, lo + ph.p_memsz);
            }
            return 1;
        },
        &find);
    if (find.high == 0)
        return false;
    g_low = find.low;
    g_high = find.high;
    return true;
}

constexpr int kRows = 30;

// The rows every check expects: ids 1..kRows with names "name<id>" and
// texts long enough that a fetch of the table allocates.
std::string NameOf(int id) { return "name" + std::to_string(id) + std::string(static_cast<size_t>(id % 7) * 9, 'x'); }

void Fill(Session& s)
{
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(
        s.Exec("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(100), d DATE, n NUMERIC(12,3))")))
        << s.Diag().message;
    for (int id = 1; id <= kRows; ++id) {
        std::string sql = "INSERT INTO t VALUES (" + std::to_string(id) + ", '" + NameOf(id) + "', {d '2020-01-" +
                          std::to_string(id % 28 + 1) + "'}, " + std::to_string(id) + ".125)";
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec(sql))) << s.Diag().message;
    }
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// Fetches the open result of "SELECT id, name ... ORDER BY id" to its end
// and checks it is rows first..kRows in order.
void ExpectRowsFrom(SQLHSTMT h, int first, const std::string& what)
{
    int expect = first;
    for (;;) {
        SQLRETURN rc = SQLFetch(h);
        if (rc == SQL_NO_DATA)
            break;
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << what << ": " << kv::StmtState(h);
        SQLINTEGER id = 0;
        char name[128] = {0};
        SQLLEN len = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_SLONG, &id, 0, nullptr))) << what;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(h, 2, SQL_C_CHAR, name, sizeof name, &len))) << what;
        ASSERT_EQ(id, expect) << what;
        ASSERT_EQ(std::string(name), NameOf(expect)) << what;
        ++expect;
    }
    EXPECT_EQ(expect, kRows + 1) << what;
}

// Brings the statement back to allocated, its cursor attributes kept.
void Reset(SQLHSTMT h)
{
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_UNBIND);
    SQLFreeStmt(h, SQL_RESET_PARAMS);
}

// The cursor type (and a concurrency it takes) of every run of a test: the
// cursor type decides which code reads the rows.
void UseCursor(SQLHSTMT h, SQLULEN type)
{
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0)));
    const SQLULEN concurrency = type == SQL_CURSOR_FORWARD_ONLY ? SQL_CONCUR_READ_ONLY : SQL_CONCUR_ROWVER;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0)));
}

// One operation under test: `setup` brings the statement to where the
// operation starts (not counted), `run` is the operation, `after` checks
// the handles once allocations are back (rc is what run answered).
struct Operation {
    const char* name;
    std::function<void(Session&)> setup;
    std::function<SQLRETURN(Session&)> run;
    std::function<void(Session&, SQLRETURN)> after;
};

const char* kSelect = "SELECT id, name, d, n FROM t WHERE id >= ? AND name LIKE 'name%' ORDER BY id";

SQLINTEGER g_param = 1;

void BindFirst(SQLHSTMT h)
{
    g_param = 1;
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &g_param, 0, nullptr)));
}

std::vector<Operation> Operations(SQLULEN cursor)
{
    std::vector<Operation> ops;
    // A statement run straight away, escapes and a parameter included.
    ops.push_back({"exec direct",
                   [cursor](Session& s) {
                       Reset(s.stmt);
                       BindFirst(s.stmt);
                   },
                   [](Session& s) {
                       const std::string sql = "SELECT id, name, {fn UCASE(name)}, d, n FROM t WHERE id >= ? AND d >= "
                                               "{d '2020-01-01'} ORDER BY id";
                       return SQLExecDirect(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
                   },
                   [](Session& s, SQLRETURN rc) {
                       if (SQL_SUCCEEDED(rc))
                           ExpectRowsFrom(s.stmt, 1, "exec direct");
                   }});
    // A prepare, then the execute on the same handle.
    ops.push_back({"prepare", [](Session& s) { Reset(s.stmt); },
                   [](Session& s) { return SQLPrepare(s.stmt, (SQLCHAR*)kSelect, SQL_NTS); },
                   [](Session& s, SQLRETURN rc) {
                       if (!SQL_SUCCEEDED(rc))
                           return;
                       BindFirst(s.stmt);
                       ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << kv::StmtState(s.stmt);
                       ExpectRowsFrom(s.stmt, 1, "prepare");
                   }});
    // A fetch of an open result: the failed fetch may lose its rowset, never
    // the rows after it.
    ops.push_back({"fetch",
                   [cursor](Session& s) {
                       Reset(s.stmt);
                       BindFirst(s.stmt);
                       ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.stmt, (SQLCHAR*)kSelect, SQL_NTS)))
                           << kv::StmtState(s.stmt);
                   },
                   [](Session& s) {
                       SQLRETURN rc = SQLFetch(s.stmt);
                       SQLINTEGER id = 0;
                       if (SQL_SUCCEEDED(rc))
                           rc = SQLGetData(s.stmt, 1, SQL_C_SLONG, &id, 0, nullptr);
                       if (SQL_SUCCEEDED(rc) && id != 1)
                           ADD_FAILURE() << "first row has id " << id;
                       return rc;
                   },
                   [cursor](Session& s, SQLRETURN rc) {
                       if (SQL_SUCCEEDED(rc))
                           ExpectRowsFrom(s.stmt, 2, "fetch");
                       if (cursor == SQL_CURSOR_FORWARD_ONLY)
                           return;
                       // A scrollable cursor starts over wherever the failure left it.
                       SQLRETURN first = SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0);
                       ASSERT_TRUE(SQL_SUCCEEDED(first)) << kv::StmtState(s.stmt);
                       SQLINTEGER id = 0;
                       ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_SLONG, &id, 0, nullptr)));
                       EXPECT_EQ(id, 1);
                   }});
    return ops;
}

// Runs one operation with the n-th driver allocation refused. True when
// the refusal happened (false: the operation needs fewer than n).
bool RunRefusing(Session& s, const Operation& op, long n, int* outOfMemory)
{
    op.setup(s);
    if (::testing::Test::HasFatalFailure())
        return false;
    g_count = 0;
    g_failed = false;
    g_failAt = n;
    SQLRETURN rc = op.run(s);
    g_failAt = 0;
    const bool refused = g_failed.load();
    const std::string at = std::string(op.name) + " refusing allocation " + std::to_string(n);
    EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) << at << ": rc " << rc;
    if (rc == SQL_ERROR) {
        std::string state = kv::StmtState(s.stmt);
        EXPECT_FALSE(state.empty()) << at << ": an error without a diagnostic";
        if (state == "HY001" || state == "S1001")
            ++*outOfMemory;
    }
    if (!refused) {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << at << ": " << kv::StmtState(s.stmt);
    }
    op.after(s, rc);
    // Whatever happened, the statement runs again from the start.
    Reset(s.stmt);
    BindFirst(s.stmt);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.stmt, (SQLCHAR*)kSelect, SQL_NTS)))
        << at << ": " << kv::StmtState(s.stmt);
    ExpectRowsFrom(s.stmt, 1, at + ", run again");
    return refused;
}

struct Case {
    const char* name;
    SQLULEN cursor;
};

class AllocFail : public ::testing::TestWithParam<Case> {};

auto CaseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Cursors, AllocFail, ::testing::Values(Case{"forward", SQL_CURSOR_FORWARD_ONLY}), CaseName);

INSTANTIATE_TEST_SUITE_P(ScrollableCursors, AllocFail,
                         ::testing::Values(Case{"static", SQL_CURSOR_STATIC}, Case{"keyset", SQL_CURSOR_KEYSET_DRIVEN}),
                         CaseName);

TEST_P(AllocFail, EveryRefusedAllocationAnswersAndLeavesTheHandleUsable)
{
    Session s;
    Fill(s);
    UseCursor(s.stmt, GetParam().cursor);
    ASSERT_TRUE(LocateDriver()) << "driver library " << kv::DriverLibrary() << " not loaded";
    for (const Operation& op : Operations(GetParam().cursor)) {
        int outOfMemory = 0;
        long n = 1;
        // Bounded: an operation that keeps allocating is a fault of its own.
        constexpr long kMostAllocations = 5000;
        while (n < kMostAllocations && RunRefusing(s, op, n, &outOfMemory) && !HasFatalFailure())
            ++n;
        ASSERT_FALSE(HasFatalFailure()) << op.name << " refusing allocation " << n;
        EXPECT_LT(n, kMostAllocations) << op.name;
        EXPECT_GT(n, 1) << op.name << ": the driver allocated nothing";
        EXPECT_GT(outOfMemory, 0) << op.name << ": no refused allocation answered HY001";
    }
}

}  // namespace
