// Running out of memory inside the driver never ends the application: each
// calloc, realloc and operator new (new[], and their nothrow forms) the
// driver library makes is refused in turn, once, while a statement runs, a
// statement is prepared and rows are fetched (every kind of cursor, a dynamic
// cursor of high sensitivity among them), while rows are changed through
// SQLSetPos and SQLBulkOperations (lock and values concurrency), refreshed
// and fetched in every direction, and while a thread runs its first execute.
// Every refused run must come back with a result code (an error carries a
// diagnostic, S1001/HY001 among them), the database must hold what the
// answer said (an error: nothing changed), and the same handles must then
// work. The sanitizer build finds a leak, or a block freed twice, of any
// refused road.
//
// The executable replaces calloc, realloc and the throwing and nothrow
// operator new and new[] for the whole process and forwards them to the C
// library, the C++ library (or the address sanitizer's allocator); only calls
// made from the driver's own code are refused, and those the C library makes
// to register a thread-local object's destructor (the driver's thread-local
// objects would be registered so on a thread's first call). A refused
// operator new throws std::bad_alloc, as the C++ library's does.
//
// Which allocations a sweep refuses (Sweep below): a fixed sample of them
// when KV_ALLOC_SAMPLE=k:seed is set (as ctest does), else, or when
// KV_ALLOC_ALL=1 is set, every one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <thread>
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

// The driver's executable code: [low, high); the C library's registration
// of thread-local destructors: [atexitLow, atexitHigh).
std::atomic<uintptr_t> g_low{0}, g_high{0}, g_atexitLow{0}, g_atexitHigh{0};
// Counted driver calls since arming; the call numbered g_failAt is refused.
std::atomic<long> g_count{0}, g_failAt{0};
std::atomic<bool> g_failed{false};
// Where the counted calls of the last armed run were made from (the return
// address into the driver), by number: the sweep's allocation sites.
constexpr long kMostPoints = 8000;
std::atomic<uintptr_t> g_sites[kMostPoints + 1];

bool RefuseThis(const void* caller)
{
    if (g_failAt.load(std::memory_order_relaxed) == 0)
        return false;
    auto at = reinterpret_cast<uintptr_t>(caller);
    const bool driver = at >= g_low.load(std::memory_order_relaxed) && at < g_high.load(std::memory_order_relaxed);
    const bool atexit =
        at >= g_atexitLow.load(std::memory_order_relaxed) && at < g_atexitHigh.load(std::memory_order_relaxed);
    if (!driver && !atexit)
        return false;
    const long point = g_count.fetch_add(1) + 1;
    if (point <= kMostPoints)
        g_sites[point].store(at, std::memory_order_relaxed);
    if (point != g_failAt.load())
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

// The operator new next in the lookup order (the C++ library's, or the
// address sanitizer's, whose delete then frees what it gave).
template <typename Fn>
Fn NextOperator(std::atomic<Fn>* cache, const char* name)
{
    Fn fn = cache->load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        if (fn == nullptr)
            abort();
        cache->store(fn, std::memory_order_release);
    }
    return fn;
}

using NewFn = void* (*)(size_t);
using NewNothrowFn = void* (*)(size_t, const std::nothrow_t&) noexcept;
std::atomic<NewFn> g_new{nullptr}, g_newArray{nullptr};
std::atomic<NewNothrowFn> g_newNothrow{nullptr}, g_newArrayNothrow{nullptr};

}  // namespace

void* operator new(size_t size)
{
    if (RefuseThis(__builtin_return_address(0)))
        throw std::bad_alloc();
    return NextOperator(&g_new, "_Znwm")(size);
}

void* operator new[](size_t size)
{
    if (RefuseThis(__builtin_return_address(0)))
        throw std::bad_alloc();
    return NextOperator(&g_newArray, "_Znam")(size);
}

void* operator new(size_t size, const std::nothrow_t& tag) noexcept
{
    if (RefuseThis(__builtin_return_address(0)))
        return nullptr;
    return NextOperator(&g_newNothrow, "_ZnwmRKSt9nothrow_t")(size, tag);
}

void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    if (RefuseThis(__builtin_return_address(0)))
        return nullptr;
    return NextOperator(&g_newArrayNothrow, "_ZnamRKSt9nothrow_t")(size, tag);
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
    // The C library's function that registers a thread-local object's
    // destructor (it allocates a record for it, and gives up the process
    // when it cannot).
    void* fn = dlsym(RTLD_DEFAULT, "__cxa_thread_atexit_impl");
    Dl_info info{};
    void* entry = nullptr;
    if (fn != nullptr && dladdr1(fn, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr) {
        const auto* sym = static_cast<const ElfW(Sym)*>(entry);
        g_atexitLow = reinterpret_cast<uintptr_t>(fn);
        g_atexitHigh = reinterpret_cast<uintptr_t>(fn) + sym->st_size;
    }
    return true;
}

// The allocation points of one call that a sweep refuses, one run each.
// Without KV_ALLOC_SAMPLE (or with KV_ALLOC_ALL=1): every point, 1, 2, ...
// until a run refuses nothing (the call made fewer allocations). With
// KV_ALLOC_SAMPLE=k:seed (ctest sets k 32 in the normal build, 256 under
// the sanitizers): a fixed sample that still refuses each kind of allocation the
// full sweep does, made of
//   - the first kFirstPoints points (a call's first allocations decide
//     whether it starts at all),
//   - every k-th point after them, from an offset that the seed and the
//     sweep's name give (so each sweep walks other residues), and
//   - the first point made from each allocation site (the return address
//     into the driver) that any run of the sweep has shown: every run records
//     the site of each point it counts, those after its refused one too, so
//     the sites of a call come to light as the runs go past them, and each
//     one is refused once at least, however rarely it allocates.
// The sample depends on the seed and on what the driver allocates only, never
// on the machine's speed. A line every kProgress runs tells how far it is.
class Sweep {
public:
    explicit Sweep(std::string name) : name_(std::move(name))
    {
        const char* all = getenv("KV_ALLOC_ALL");
        const char* sample = getenv("KV_ALLOC_SAMPLE");
        if (sample == nullptr || *sample == '\0' || (all != nullptr && strcmp(all, "1") == 0))
            return;
        char* end = nullptr;
        step_ = std::max(1L, strtol(sample, &end, 10));
        const unsigned long seed = *end == ':' ? strtoul(end + 1, nullptr, 10) : 0;
        uint64_t h = 1469598103934665603ULL ^ seed;  // FNV-1a over the seed and the name
        for (char c : name_)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        offset_ = static_cast<long>(h % static_cast<uint64_t>(step_));
    }

    // Runs tryAt(n) for each chosen point until a run refuses nothing, a
    // fatal failure, or `most` points: the point that refused nothing (above
    // 1 when the call allocates), or `most`.
    long Run(long most, const std::function<bool(long)>& tryAt)
    {
        long runs = 0;
        long next = 1;    // the next point of the regular sample (every point when step_ is 1)
        long end = most;  // the first point the call does not reach, once a run found it
        for (;;) {
            auto pending = std::min_element(pending_.begin(), pending_.end());
            const bool fromSite = pending != pending_.end() && (*pending < next || end < most);
            if (!fromSite && end < most) {
                printf("[ sweep    ] %s: %ld runs, %ld points, %zu sites\n", name_.c_str(), runs, end - 1,
                       sites_.size());
                fflush(stdout);
                return end;
            }
            long n = next;
            if (fromSite) {
                n = *pending;
                pending_.erase(pending);
            }
            if (n >= most)
                return most;
            const bool refused = tryAt(n);
            if (::testing::Test::HasFatalFailure())
                return n;
            if (++runs % kProgress == 0) {
                printf("[ sweep    ] %s: %ld runs, at point %ld\n", name_.c_str(), runs, n);
                fflush(stdout);
            }
            if (step_ > 1)
                NoteSites(n);
            if (!fromSite && !refused)
                end = n;
            else if (!fromSite)
                next = n < kFirstPoints || step_ == 1 ? n + 1 : NextRegular(n);
        }
    }

    // Run for a body that arms the refusal itself: a point was refused when
    // g_failed says so once the body is done.
    long RunEach(long most, const std::function<void(long)>& body)
    {
        return Run(most, [&](long point) {
            g_failed = false;
            body(point);
            return g_failed.load();
        });
    }

private:
    static constexpr long kFirstPoints = 8;
    static constexpr long kProgress = 100;

    long NextRegular(long n) const
    {
        long m = n + 1;
        m += (offset_ - m % step_ + step_) % step_;
        return std::max(m, kFirstPoints);
    }

    // The sites the last run counted that no chosen point covers yet: their
    // first points are pending.
    void NoteSites(long refusedAt)
    {
        const long counted = std::min(g_count.load(), kMostPoints);
        for (long p = 1; p <= counted; ++p) {
            const uintptr_t site = g_sites[p].load(std::memory_order_relaxed);
            if (std::find(sites_.begin(), sites_.end(), site) != sites_.end())
                continue;
            sites_.push_back(site);
            if (p != refusedAt && p >= kFirstPoints && (p - offset_) % step_ != 0)
                pending_.push_back(p);
        }
    }

    std::string name_;
    long step_ = 1;
    long offset_ = 0;
    std::vector<uintptr_t> sites_;  // sites a chosen point covers
    std::vector<long> pending_;     // first points of sites not refused yet
};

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

// The first id the query reads: 1, or a later one where a cursor kind
// reads each row with a query of its own (dynamic, mixed), to keep the run
// short.
SQLINTEGER g_first = 1;
SQLINTEGER g_param = 1;

void BindFirst(SQLHSTMT h)
{
    g_param = g_first;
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
                           ExpectRowsFrom(s.stmt, g_first, "exec direct");
                   }});
    // A prepare, then the execute on the same handle.
    ops.push_back({"prepare", [](Session& s) { Reset(s.stmt); },
                   [](Session& s) { return SQLPrepare(s.stmt, (SQLCHAR*)kSelect, SQL_NTS); },
                   [](Session& s, SQLRETURN rc) {
                       if (!SQL_SUCCEEDED(rc))
                           return;
                       BindFirst(s.stmt);
                       ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << kv::StmtState(s.stmt);
                       ExpectRowsFrom(s.stmt, g_first, "prepare");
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
                       if (SQL_SUCCEEDED(rc) && id != g_first)
                           ADD_FAILURE() << "first row has id " << id;
                       return rc;
                   },
                   [cursor](Session& s, SQLRETURN rc) {
                       if (SQL_SUCCEEDED(rc))
                           ExpectRowsFrom(s.stmt, g_first + 1, "fetch");
                       if (cursor == SQL_CURSOR_FORWARD_ONLY)
                           return;
                       // A scrollable cursor starts over wherever the failure left it.
                       SQLRETURN first = SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0);
                       ASSERT_TRUE(SQL_SUCCEEDED(first)) << kv::StmtState(s.stmt);
                       SQLINTEGER id = 0;
                       ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_SLONG, &id, 0, nullptr)));
                       EXPECT_EQ(id, g_first);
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
    ExpectRowsFrom(s.stmt, g_first, at + ", run again");
    return refused;
}

struct Case {
    const char* name;
    SQLULEN cursor;
    SQLULEN keyset = 0;  // above 0: a mixed cursor
    SQLINTEGER first = 1;
    bool high = false;  // a connection of high sensitivity, its row-version table made
};

class AllocFail : public ::testing::TestWithParam<Case> {};

auto CaseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Cursors, AllocFail, ::testing::Values(Case{"forward", SQL_CURSOR_FORWARD_ONLY}), CaseName);

INSTANTIATE_TEST_SUITE_P(ScrollableCursors, AllocFail,
                         ::testing::Values(Case{"static", SQL_CURSOR_STATIC}, Case{"keyset", SQL_CURSOR_KEYSET_DRIVEN},
                                           Case{"dynamic", SQL_CURSOR_DYNAMIC, 0, kRows - 4},
                                           Case{"mixed", SQL_CURSOR_KEYSET_DRIVEN, 10, kRows - 4},
                                           Case{"dynamic_high", SQL_CURSOR_DYNAMIC, 0, kRows - 4, true}),
                         CaseName);

TEST_P(AllocFail, EveryRefusedAllocationAnswersAndLeavesTheHandleUsable)
{
    Session s(SQL_OV_ODBC3, "", GetParam().high ? "DYN_CURS_SENSITIVITY=HIGH" : "");
    Fill(s);
    if (GetParam().high) {
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE BDXRVC (HCONN CHARACTER(8), HCURS CHARACTER(8), "
                                         "KEYVER CHARACTER(32), ROWVER CHARACTER(32))")))
            << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
    UseCursor(s.stmt, GetParam().cursor);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(GetParam().keyset), 0)));
    g_first = GetParam().first;
    ASSERT_TRUE(LocateDriver()) << "driver library " << kv::DriverLibrary() << " not loaded";
    for (const Operation& op : Operations(GetParam().cursor)) {
        int outOfMemory = 0;
        // Bounded: an operation that keeps allocating is a fault of its own.
        constexpr long kMostAllocations = 5000;
        Sweep sweep(std::string(GetParam().name) + "/" + op.name);
        const long n = sweep.Run(kMostAllocations, [&](long point) { return RunRefusing(s, op, point, &outOfMemory); });
        ASSERT_FALSE(HasFatalFailure()) << op.name << " refusing allocation " << n;
        EXPECT_LT(n, kMostAllocations) << op.name;
        EXPECT_GT(n, 1) << op.name << ": the driver allocated nothing";
        EXPECT_GT(outOfMemory, 0) << op.name << ": no refused allocation answered HY001";
    }
}

// ---------------------------------------------------------------------------
// Changes, refreshes and moves of a scrollable cursor
// ---------------------------------------------------------------------------

constexpr int kSmall = 6;

// The end of a sweep that ended at point n of at most `most`: without a
// fatal failure, by itself, after the call allocated, and with a refusal
// answered HY001.
void ExpectSweptToTheEnd(long n, long most, int outOfMemory)
{
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_LT(n, most);
    EXPECT_GT(n, 1) << "the driver allocated nothing";
    EXPECT_GT(outOfMemory, 0) << "no refused allocation answered HY001";
}

// Table c: ids 1..kSmall named "c<id>", the rows the changes work on.
void FillSmall(Session& s)
{
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE c (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40))")))
        << s.Diag().message;
    for (int id = 1; id <= kSmall; ++id)
        ASSERT_TRUE(
            SQL_SUCCEEDED(s.Exec("INSERT INTO c VALUES (" + std::to_string(id) + ", 'c" + std::to_string(id) + "')")));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// A dynamic cursor of high sensitivity opens a connection of its own to the
// row-version table on its first execute: each allocation of a new
// statement's first execute refused in turn, the statement answers, and
// then runs on that handle and on the next new one.
TEST(AllocRowVersions, FirstExecuteOfANewCursor)
{
    Session s(SQL_OV_ODBC3, "", "DYN_CURS_SENSITIVITY=HIGH");
    ASSERT_NO_FATAL_FAILURE(FillSmall(s));
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE BDXRVC (HCONN CHARACTER(8), HCURS CHARACTER(8), "
                                     "KEYVER CHARACTER(32), ROWVER CHARACTER(32))")))
        << s.Diag().message;
    ASSERT_TRUE(LocateDriver()) << "driver library " << kv::DriverLibrary() << " not loaded";
    const char* query = "SELECT id, name FROM c ORDER BY id";
    // A new dynamic statement.
    auto dynamic = [&] {
        SQLHSTMT h = nullptr;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &h)));
        UseCursor(h, SQL_CURSOR_DYNAMIC);
        return h;
    };
    auto countRows = [](SQLHSTMT h) {
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(h)))
            ++rows;
        return rows;
    };
    int outOfMemory = 0;
    auto refuse = [&](long n) {
        const std::string at = "refusing allocation " + std::to_string(n);
        SQLHSTMT h = dynamic();
        g_count = 0;
        g_failed = false;
        g_failAt = n;
        const SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)query, SQL_NTS);
        g_failAt = 0;
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) << at << ": rc " << rc;
        if (rc == SQL_ERROR) {
            const std::string state = kv::StmtState(h);
            EXPECT_FALSE(state.empty()) << at << ": an error without a diagnostic";
            outOfMemory += state == "HY001" || state == "S1001" ? 1 : 0;
        } else {
            EXPECT_EQ(countRows(h), kSmall) << at;
        }
        // The same handle runs the query again, and so does a new one.
        SQLFreeStmt(h, SQL_CLOSE);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)query, SQL_NTS))) << at << ": " << kv::StmtState(h);
        EXPECT_EQ(countRows(h), kSmall) << at << ", run again";
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        SQLHSTMT next = dynamic();
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(next, (SQLCHAR*)query, SQL_NTS)))
            << at << ", a new statement: " << kv::StmtState(next);
        EXPECT_EQ(countRows(next), kSmall) << at << ", a new statement";
        SQLFreeHandle(SQL_HANDLE_STMT, next);
    };
    constexpr long kMostAllocations = 5000;
    const long n = Sweep("row versions first execute").RunEach(kMostAllocations, refuse);
    ExpectSweptToTheEnd(n, kMostAllocations, outOfMemory);
}

// The rows of the open result of h, "id:name " each, an id and a text.
std::string OpenRows(SQLHSTMT h)
{
    std::string out;
    while (SQL_SUCCEEDED(SQLFetch(h))) {
        SQLINTEGER id = 0;
        char name[64] = {0};
        SQLGetData(h, 1, SQL_C_SLONG, &id, 0, nullptr);
        SQLGetData(h, 2, SQL_C_CHAR, name, sizeof name, nullptr);
        out += std::to_string(id) + ":" + name + " ";
    }
    return out;
}

// The rows of c, "id:name" in id order, read through another statement.
std::string TableC(SQLHSTMT h)
{
    SQLFreeStmt(h, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)"SELECT id, name FROM c ORDER BY id", SQL_NTS)))
        return "(query failed: " + kv::StmtState(h) + ")";
    std::string out = OpenRows(h);
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
}

// A SQL function that cannot allocate (UCASE here) fails its statement
// alone: inside a transaction, with a row added and not committed, each
// allocation of a query that calls it refused in turn, the query answers,
// runs again on the same handle, and the transaction still holds the row.
TEST(AllocFunctions, ARefusedFunctionFailsItsStatementOnly)
{
    Session s(SQL_OV_ODBC3);
    ASSERT_NO_FATAL_FAILURE(FillSmall(s));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("INSERT INTO c VALUES (100, 'c100')"))) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_TRUE(LocateDriver()) << "driver library " << kv::DriverLibrary() << " not loaded";
    // A text long enough that its upper case is allocated.
    const char* query = "SELECT id, UCASE(name || ' of the table c') FROM c ORDER BY id";
    std::string expect;
    for (int id : {1, 2, 3, 4, 5, 6, 100})
        expect += std::to_string(id) + ":C" + std::to_string(id) + " OF THE TABLE C ";
    int outOfMemory = 0;
    auto refuse = [&](long n) {
        const std::string at = "refusing allocation " + std::to_string(n);
        g_count = 0;
        g_failed = false;
        g_failAt = n;
        const SQLRETURN rc = SQLExecDirect(s.stmt, (SQLCHAR*)query, SQL_NTS);
        g_failAt = 0;
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) << at << ": rc " << rc;
        if (rc == SQL_ERROR) {
            const std::string state = kv::StmtState(s.stmt);
            EXPECT_FALSE(state.empty()) << at << ": an error without a diagnostic";
            outOfMemory += state == "HY001" || state == "S1001" ? 1 : 0;
        } else {
            EXPECT_EQ(OpenRows(s.stmt), expect) << at;
        }
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.stmt, (SQLCHAR*)query, SQL_NTS)))
            << at << ", run again: " << kv::StmtState(s.stmt);
        EXPECT_EQ(OpenRows(s.stmt), expect) << at << ", run again";
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    };
    constexpr long kMostAllocations = 5000;
    const long n = Sweep("function in a transaction").RunEach(kMostAllocations, refuse);
    ExpectSweptToTheEnd(n, kMostAllocations, outOfMemory);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK)));
}

// Puts c back as FillSmall made it.
void RestoreC(SQLHSTMT h)
{
    for (const char* sql : {"DELETE FROM c WHERE id > 6", "UPDATE c SET name = 'c1' WHERE id = 1",
                            "INSERT INTO c SELECT 1, 'c1' FROM c WHERE id = 2 AND NOT EXISTS "
                            "(SELECT 1 FROM c WHERE id = 1)"}) {
        SQLFreeStmt(h, SQL_CLOSE);
        SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    }
    SQLFreeStmt(h, SQL_CLOSE);
}

const std::string kTableC = "1:c1 2:c2 3:c3 4:c4 5:c5 6:c6 ";

struct Kind {
    const char* name;
    SQLULEN cursor;
    SQLULEN keyset;  // above 0: a mixed cursor
    SQLULEN concurrency;
    bool bookmarks;  // static and keyset-driven cursors: bulk operations
};

// The cursor's bound buffers: bookmark, id and name of one row.
struct Row {
    uint64_t mark = 0;
    SQLLEN markLen = 0;
    SQLINTEGER id = 0;
    SQLLEN idLen = 0;
    char name[48] = {0};
    SQLLEN nameLen = 0;
    SQLUSMALLINT status[1] = {0};
};

// One operation on the cursor standing on row 1: `prepare` writes the
// buffers, `run` is the call, `changed` what c holds when it took effect
// (kTableC when it changes nothing), `moved` the id row 1 of the rowset
// holds after it (0: not checked).
struct Change {
    const char* name;
    bool bookmarksOnly;
    std::function<void(Row&)> prepare;
    std::function<SQLRETURN(SQLHSTMT)> run;
    std::string changed;
    SQLINTEGER moved;
};

std::vector<Change> Changes()
{
    auto none = [](Row&) {};
    auto rename = [](Row& r) {
        strcpy(r.name, "renamed");
        r.nameLen = SQL_NTS;
    };
    auto added = [](Row& r) {
        r.id = 100;
        r.idLen = 0;
        strcpy(r.name, "added");
        r.nameLen = SQL_NTS;
    };
    const std::string renamed = "1:renamed 2:c2 3:c3 4:c4 5:c5 6:c6 ";
    const std::string deleted = "2:c2 3:c3 4:c4 5:c5 6:c6 ";
    const std::string withAdded = kTableC + "100:added ";
    return {
        {"SQLSetPos update", false, rename, [](SQLHSTMT h) { return SQLSetPos(h, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); },
         renamed, 0},
        {"SQLSetPos delete", false, none, [](SQLHSTMT h) { return SQLSetPos(h, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE); },
         deleted, 0},
        {"SQLSetPos add", false, added, [](SQLHSTMT h) { return SQLSetPos(h, 1, SQL_ADD, SQL_LOCK_NO_CHANGE); },
         withAdded, 0},
        {"SQLSetPos refresh", false, none, [](SQLHSTMT h) { return SQLSetPos(h, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE); },
         kTableC, 1},
        {"SQLBulkOperations add", true, added, [](SQLHSTMT h) { return SQLBulkOperations(h, SQL_ADD); }, withAdded, 0},
        {"SQLBulkOperations update", true, rename,
         [](SQLHSTMT h) { return SQLBulkOperations(h, SQL_UPDATE_BY_BOOKMARK); }, renamed, 0},
        {"SQLBulkOperations delete", true, none,
         [](SQLHSTMT h) { return SQLBulkOperations(h, SQL_DELETE_BY_BOOKMARK); }, deleted, 0},
        {"SQLBulkOperations fetch", true, none, [](SQLHSTMT h) { return SQLBulkOperations(h, SQL_FETCH_BY_BOOKMARK); },
         kTableC, 1},
        {"fetch last", false, none, [](SQLHSTMT h) { return SQLFetchScroll(h, SQL_FETCH_LAST, 0); }, kTableC, kSmall},
        {"fetch relative", false, none, [](SQLHSTMT h) { return SQLFetchScroll(h, SQL_FETCH_RELATIVE, 2); }, kTableC,
         3},
        {"fetch prior", false, none,
         [](SQLHSTMT h) {
             SQLRETURN rc = SQLFetchScroll(h, SQL_FETCH_NEXT, 0);
             return SQL_SUCCEEDED(rc) ? SQLFetchScroll(h, SQL_FETCH_PRIOR, 0) : rc;
         },
         kTableC, 1},
        {"fetch absolute", true, none, [](SQLHSTMT h) { return SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, -2); }, kTableC,
         kSmall - 1},
    };
}

class AllocChanges : public ::testing::TestWithParam<Kind> {
protected:
    Row row;

    // The cursor on row 1 of c, its buffers bound.
    void Open(Session& s)
    {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM c ORDER BY id", SQL_NTS)))
            << kv::StmtState(s.stmt);
        row = Row{};
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0))) << kv::StmtState(s.stmt);
        ASSERT_EQ(row.id, 1);
    }

    void Bind(Session& s)
    {
        const Kind& k = GetParam();
        SQLHSTMT h = s.stmt;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(k.cursor), 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(k.keyset), 0)));
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(k.concurrency), 0)));
        if (k.bookmarks) {
            ASSERT_TRUE(SQL_SUCCEEDED(
                SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0)));
            ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(h, 0, SQL_C_VARBOOKMARK, &row.mark, sizeof row.mark, &row.markLen)));
        }
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, row.status, 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(h, 1, SQL_C_SLONG, &row.id, 0, &row.idLen)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(h, 2, SQL_C_CHAR, row.name, sizeof row.name, &row.nameLen)));
    }
};

INSTANTIATE_TEST_SUITE_P(Cursors, AllocChanges,
                         ::testing::Values(Kind{"static_lock", SQL_CURSOR_STATIC, 0, SQL_CONCUR_LOCK, true},
                                           Kind{"static_values", SQL_CURSOR_STATIC, 0, SQL_CONCUR_VALUES, true},
                                           Kind{"keyset_lock", SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_CONCUR_LOCK, true},
                                           Kind{"keyset_values", SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_CONCUR_VALUES, true},
                                           Kind{"dynamic_lock", SQL_CURSOR_DYNAMIC, 0, SQL_CONCUR_LOCK, false},
                                           Kind{"dynamic_values", SQL_CURSOR_DYNAMIC, 0, SQL_CONCUR_VALUES, false},
                                           Kind{"mixed_lock", SQL_CURSOR_KEYSET_DRIVEN, 3, SQL_CONCUR_LOCK, false},
                                           Kind{"mixed_values", SQL_CURSOR_KEYSET_DRIVEN, 3, SQL_CONCUR_VALUES, false}),
                         CaseName);

// Each allocation of the call refused in turn: the answer says what the
// database holds (an error: nothing changed; a success: the change made),
// the rowset moved where a success says, and the cursor works on.
TEST_P(AllocChanges, AnAnswerSaysWhatTheDatabaseHolds)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(FillSmall(s));
    SQLHSTMT other = s.NewStmt();
    ASSERT_NO_FATAL_FAILURE(Bind(s));
    ASSERT_TRUE(LocateDriver()) << "driver library " << kv::DriverLibrary() << " not loaded";
    for (const Change& c : Changes()) {
        if (c.bookmarksOnly && !GetParam().bookmarks)
            continue;
        // A fetch or refresh takes no lock under autocommit: it runs the same
        // road under either concurrency, and runs once, under lock.
        if (c.changed == kTableC && GetParam().concurrency != SQL_CONCUR_LOCK)
            continue;
        int outOfMemory = 0;
        constexpr long kMostAllocations = 5000;
        auto refuse = [&](long n) {
            const std::string at = std::string(c.name) + " refusing allocation " + std::to_string(n);
            ASSERT_NO_FATAL_FAILURE(Open(s)) << at;
            c.prepare(row);
            g_count = 0;
            g_failed = false;
            g_failAt = n;
            const SQLRETURN rc = c.run(s.stmt);
            g_failAt = 0;
            const bool refused = g_failed.load();
            ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) << at << ": rc " << rc;
            const std::string state = kv::StmtState(s.stmt);
            if (rc == SQL_ERROR) {
                EXPECT_FALSE(state.empty()) << at << ": an error without a diagnostic";
                outOfMemory += state == "HY001" || state == "S1001" ? 1 : 0;
            }
            if (!refused) {
                EXPECT_EQ(rc, SQL_SUCCESS) << at << ": " << state;
            }
            // What the database holds: the change made, or nothing (a row in
            // error of a change answered with info did not change).
            const bool rowDone = row.status[0] == SQL_ROW_UPDATED || row.status[0] == SQL_ROW_DELETED ||
                                 row.status[0] == SQL_ROW_ADDED || row.status[0] == SQL_ROW_SUCCESS;
            const bool made = rc == SQL_SUCCESS || (rc == SQL_SUCCESS_WITH_INFO && rowDone);
            EXPECT_EQ(TableC(other), made ? c.changed : kTableC) << at << ": answered " << rc << " " << state;
            if (made && c.moved != 0) {
                EXPECT_EQ(row.id, c.moved) << at;
            }
            RestoreC(other);
            ASSERT_EQ(TableC(other), kTableC) << at;
            // The cursor works on: opened again, it fetches its rows.
            ASSERT_NO_FATAL_FAILURE(Open(s)) << at << ", opened again";
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(s.stmt, SQL_FETCH_NEXT, 0)))
                << at << ": " << kv::StmtState(s.stmt);
            EXPECT_EQ(row.id, 2) << at;
        };
        const long n = Sweep(std::string(GetParam().name) + "/" + c.name).RunEach(kMostAllocations, refuse);
        if (HasFatalFailure())
            return;
        EXPECT_LT(n, kMostAllocations) << c.name;
        EXPECT_GT(n, 1) << c.name << ": the driver allocated nothing";
        EXPECT_GT(outOfMemory, 0) << c.name << ": no refused allocation answered HY001";
    }
}

// A thread's first execute of a parameter array: each allocation refused in
// turn, the C library's for the thread's own objects among them. The call
// answers, its rows are added exactly when it succeeded, and a statement
// runs on the next new thread.
TEST(AllocThreads, FirstExecuteOnANewThread)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(FillSmall(s));
    SQLHSTMT other = s.NewStmt();
    ASSERT_TRUE(LocateDriver()) << "driver library " << kv::DriverLibrary() << " not loaded";
    SQLINTEGER ids[2] = {};
    char names[2][16] = {"first", "second"};
    SQLLEN nameLens[2] = {SQL_NTS, SQL_NTS};
    SQLUSMALLINT status[2] = {};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0)));
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, names,
                                               sizeof names[0], nameLens)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO c VALUES (?, ?)", SQL_NTS)));
    constexpr long kMostAllocations = 2000;
    auto refuse = [&](long n) {
        const std::string at = "refusing allocation " + std::to_string(n);
        ids[0] = 100;
        ids[1] = 101;
        status[0] = status[1] = SQL_PARAM_UNUSED;
        SQLRETURN rc = SQL_INVALID_HANDLE;
        std::thread([&] {
            g_count = 0;
            g_failed = false;
            g_failAt = n;
            rc = SQLExecute(s.stmt);
            g_failAt = 0;
        }).join();
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) << at << ": rc " << rc;
        if (rc == SQL_ERROR) {
            EXPECT_FALSE(kv::StmtState(s.stmt).empty()) << at << ": an error without a diagnostic";
        }
        // The rows added: those whose status says so, none after an error.
        std::string added = kTableC;
        for (int r = 0; r < 2 && rc != SQL_ERROR; ++r)
            if (status[r] == SQL_PARAM_SUCCESS || status[r] == SQL_PARAM_SUCCESS_WITH_INFO)
                added += std::to_string(ids[r]) + ":" + names[r] + " ";
        EXPECT_EQ(TableC(other), added) << at << ": answered " << rc;
        if (rc == SQL_SUCCESS) {
            EXPECT_EQ(added, kTableC + "100:first 101:second ") << at;
        }
        RestoreC(other);
        // The next new thread runs the statement.
        ids[0] = 200;
        ids[1] = 201;
        std::thread([&] { rc = SQLExecute(s.stmt); }).join();
        EXPECT_EQ(rc, SQL_SUCCESS) << at << ": " << kv::StmtState(s.stmt);
        RestoreC(other);
    };
    const long n = Sweep("thread first execute").RunEach(kMostAllocations, refuse);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(n, kMostAllocations);
    EXPECT_GT(n, 1) << "the driver allocated nothing";
}

}  // namespace
