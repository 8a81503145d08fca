// CallODBC with fake implementations: the busy rule, handle validation, the
// clearing of diagnostics, rows without implementation, the locks held while
// an implementation runs, and shut-down beside a running call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "fixtures.h"

namespace dispatch_test {

using namespace drvtest;

namespace {

// Lets a test hold an implementation inside its call.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Both flags are guarded by m and serve as wait conditions, so a notification sent before the
    // other side waits is not lost: WaitEntered returns at once if entered is already true.
    bool entered = false;
    bool released = false;
    // Runs on the thread of the held call. The wait gives up m while it sleeps, so the test thread
    // can take it in WaitEntered and Release.
    void Enter()
    {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return released; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
};

// Must point to a live Gate before kBlock is entered, as BlockingStmt uses it unchecked.
Gate* g_gate = nullptr;
// Counts runs of BlockingStmt and Returning; SeeDiag and Throwing leave it alone.
int g_runs = 0;
unsigned g_diagAtEntry = 0;

SQLRETURN BlockingStmt(StmtRecord*, long code)
{
    ++g_runs;
    g_gate->Enter();
    return static_cast<SQLRETURN>(code);
}
// The argument becomes the return code, so a test picks the outcome per call: 0L gives
// SQL_SUCCESS, 1L SQL_SUCCESS_WITH_INFO.
template <class Rec>
SQLRETURN Returning(Rec*, long code)
{
    ++g_runs;
    return static_cast<SQLRETURN>(code);
}
// Takes the count on entry, which tells diagnostics cleared before the implementation runs from
// those cleared afterwards.
SQLRETURN SeeDiag(StmtRecord* stmt, long)
{
    g_diagAtEntry = DiagRecCount(stmt);
    return SQL_SUCCESS;
}
SQLRETURN Throwing(StmtRecord*, long) { throw std::bad_alloc(); }

using StmtSig = SQLRETURN(StmtRecord*, long);
using DbcSig = SQLRETURN(DbcRecord*, long);
using DescSig = SQLRETURN(DescRecord*, long);

// The argument format covers what follows the record in the signature, here one long.
const TypedCall<StmtSig> kBlock{{"FakeBlock", "code=%ld", 0, 1, HK_Stmt, ImplOf<StmtSig, BlockingStmt>()}};
const TypedCall<StmtSig> kStmt{{"FakeStmt", "code=%ld", 0, 1, HK_Stmt, ImplOf<StmtSig, Returning<StmtRecord>>()}};
const TypedCall<DbcSig> kDbc{{"FakeDbc", "code=%ld", 0, 1, HK_Dbc, ImplOf<DbcSig, Returning<DbcRecord>>()}};
const TypedCall<DescSig> kDesc{{"FakeDesc", "code=%ld", 0, 1, HK_Desc, ImplOf<DescSig, Returning<DescRecord>>()}};
const TypedCall<StmtSig> kSeeClearing{{"FakeClear", "", 0, 1, HK_Stmt, ImplOf<StmtSig, SeeDiag>()}};
// Shares SeeDiag with kSeeClearing; the 0 in place of 1 before the handle kind is what keeps the
// old diagnostics.
const TypedCall<StmtSig> kSeeKeeping{{"FakeKeep", "", 0, 0, HK_Stmt, ImplOf<StmtSig, SeeDiag>()}};
const TypedCall<StmtSig> kThrow{{"FakeThrow", "", 0, 1, HK_Stmt, ImplOf<StmtSig, Throwing>()}};
const TypedCall<StmtSig> kNotBuilt{{"NotBuilt", "", 0, 1, HK_Stmt, ImplOf<StmtSig, nullptr>()}};
const TypedCall<DbcSig> kNotBuiltDbc{{"NotBuilt", "", 0, 1, HK_Dbc, ImplOf<DbcSig, nullptr>()}};

SQLHANDLE H(const HandleHead* rec) { return HandleValue(rec->handle); }

struct DispatchTest : DriverTest {
    SQLHANDLE env = nullptr, dbc = nullptr;
    // Borrowed from the connection table. A test that frees the environment itself must set this
    // to null before TearDown reads it.
    DbcRecord* conn = nullptr;
    void SetUp() override
    {
        DriverTest::SetUp();
        env = NewEnv();
        dbc = NewDbc(env);
        conn = DbcOf(dbc);
        // A fatal failure here keeps the test body from running with a null conn.
        ASSERT_NE(conn, nullptr);
        g_runs = 0;
    }
    void TearDown() override
    {
        // Takes the head of the list each time, so the loop relies on SQLFreeHandle unlinking the
        // statement it frees.
        while (conn != nullptr && conn->stmts != nullptr)
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, H(conn->stmts)), SQL_SUCCESS);
        // The connection is not freed separately, because freeing the environment takes its
        // connections along.
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
};

TEST_F(DispatchTest, BusyConnectionRefusesOtherHandlesAndReportsStillExecuting)
{
    StmtRecord* s1 = AddStmt(conn);
    StmtRecord* s2 = AddStmt(conn);
    // Passed no connection, just s2, so the refusal of this descriptor has to come by way of its
    // statement.
    DescRecord* d2 = AddDesc(s2, nullptr, DESC_IMPLICIT);
    Gate gate;
    g_gate = &gate;
    // A value the call does not return, so the later check for 5 proves that the thread stored its
    // result.
    SQLRETURN first = -99;
    std::thread t([&] { first = Enter(kBlock, H(s1), 5L); });
    // Without this wait the checks could run before the thread has made the connection busy.
    gate.WaitEntered();

    // Three different handles of the busy connection are refused, and each error lands on the
    // handle that was used, not on s1.
    EXPECT_EQ(Enter(kStmt, H(s2), 0L), SQL_ERROR);
    EXPECT_EQ(s2->error, ERR_S1010);
    EXPECT_EQ(Enter(kDesc, H(d2), 0L), SQL_ERROR);
    EXPECT_EQ(d2->error, ERR_S1010);
    EXPECT_EQ(Enter(kDbc, dbc, 0L), SQL_ERROR);
    EXPECT_EQ(conn->error, ERR_S1010);
    // The running statement itself gets a different answer from its siblings, and no error is
    // recorded on it.
    EXPECT_EQ(Enter(kStmt, H(s1), 0L), SQL_STILL_EXECUTING);
    EXPECT_EQ(s1->error, 0u) << "the running call's record is left alone";
    EXPECT_EQ(g_runs, 1) << "refused calls run nothing";

    // While the implementation runs, HandleLock is free and SerialLock taken.
    EXPECT_TRUE(crit_try_enter(&HandleLock));
    // A successful try leaves this thread holding the lock, so it must be given back before the
    // held call goes on.
    crit_leave(&HandleLock);
    EXPECT_FALSE(crit_try_enter(&SerialLock));

    gate.Release();
    // Joining makes first readable and ends the thread's use of gate, which lives on this stack
    // frame.
    t.join();
    EXPECT_EQ(first, 5);
    EXPECT_EQ(conn->busy, nullptr);
    // The same handles that were refused above are accepted once the busy mark is gone.
    EXPECT_EQ(Enter(kStmt, H(s2), 0L), SQL_SUCCESS);
    EXPECT_EQ(Enter(kDbc, dbc, 1L), SQL_SUCCESS_WITH_INFO);
}

TEST_F(DispatchTest, StaleForeignAndWrongClassHandlesAreInvalid)
{
    StmtRecord* stmt = AddStmt(conn);
    SQLHANDLE hstmt = H(stmt);
    // The row with upper bits set carries a valid statement id in its low half, so a check that
    // merely cut the handle to 32 bits would accept it.
    struct Case {
        const char* what;
        SQLHANDLE handle;
    } cases[] = {
        {"null", nullptr},
        {"a connection id on a statement row", dbc},
        {"an environment id", env},
        {"an unused slot", HandleValue(0x0003FFF0)},
        {"upper 32 bits set", reinterpret_cast<SQLHANDLE>(uintptr_t{0x100000000} | stmt->handle)},
        {"a pointer", &cases},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Enter(kStmt, c.handle, 0L), SQL_INVALID_HANDLE) << c.what;
    // Refusal has to come before the implementation: kStmt would have counted a run.
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, reinterpret_cast<SQLHANDLE>(uintptr_t{0x100000000} | HandleId(env))),
              SQL_INVALID_HANDLE);

    // No statement is added after this free, so the old id cannot have been given to a new record
    // when it is tried again.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, hstmt), SQL_SUCCESS);
    EXPECT_EQ(Enter(kStmt, hstmt, 0L), SQL_INVALID_HANDLE) << "freed statement";
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, hstmt), SQL_INVALID_HANDLE);

    // ODBC handle types run from 1 to 4, so 5 is refused even beside a valid environment.
    EXPECT_EQ(SQLAllocHandle(5, env, &hstmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(5, env), SQL_INVALID_HANDLE);

    SQLHANDLE second = NewDbc(env);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, second), SQL_SUCCESS);
    EXPECT_EQ(Enter(kDbc, second, 0L), SQL_INVALID_HANDLE) << "freed connection";
    EXPECT_EQ(Enter(kDbc, dbc, 0L), SQL_SUCCESS) << "its sibling is untouched";
}

TEST_F(DispatchTest, DiagnosticsClearedOnlyByRowsThatSaySo)
{
    StmtRecord* stmt = AddStmt(conn);
    // The keeping row goes first, so that this one record is still there for the clearing row to
    // remove.
    RecordPushMsg(stmt, "old text", 7);
    stmt->error = ERR_S1000;
    EXPECT_EQ(Enter(kSeeKeeping, H(stmt), 0L), SQL_SUCCESS);
    EXPECT_EQ(g_diagAtEntry, 1u);
    EXPECT_EQ(DiagRecCount(stmt), 1u);
    EXPECT_EQ(stmt->error, ERR_S1000);

    EXPECT_EQ(Enter(kSeeClearing, H(stmt), 0L), SQL_SUCCESS);
    EXPECT_EQ(g_diagAtEntry, 0u);
    EXPECT_EQ(DiagRecCount(stmt), 0u);
}

TEST_F(DispatchTest, RowsWithoutImplementationAnswerIM001)
{
    StmtRecord* stmt = AddStmt(conn);
    EXPECT_EQ(Enter(kNotBuilt, H(stmt), 0L), SQL_ERROR);
    EXPECT_EQ(stmt->error, ERR_IM001);
    EXPECT_EQ(Enter(kNotBuiltDbc, dbc, 0L), SQL_ERROR);
    EXPECT_EQ(conn->error, ERR_IM001);
    EXPECT_EQ(conn->busy, nullptr);
    // Five characters of state and the terminator.
    SQLWCHAR state[6];
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, H(stmt), 1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(state[0], 'I');
}

TEST_F(DispatchTest, ExceptionInsideACallBecomesAnError)
{
    StmtRecord* stmt = AddStmt(conn);
    EXPECT_EQ(Enter(kThrow, H(stmt), 0L), SQL_ERROR);
    EXPECT_EQ(stmt->error, ERR_S1001);
    // Would be refused or hang if the exception had skipped the dispatcher's clean-up.
    EXPECT_EQ(Enter(kStmt, H(stmt), 0L), SQL_SUCCESS) << "locks and busy mark were released";
}

TEST_F(DispatchTest, FreeEnvRefusedWhileAConnectionIsInACall)
{
    // Marks the connection busy by hand, which needs no second thread.
    conn->busy = conn;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_ERROR);
    EXPECT_EQ(EnvOf(env)->error, ERR_S1010);
    // TearDown frees the same environment and would be refused too if the mark stayed.
    conn->busy = nullptr;
}

// What the agent's disconnect saw of the locks.
bool g_handleLockFree = false;
// Both flags start opposite to the expected result, so the test also fails if the disconnect is
// never reached.
bool g_serialLockFree = true;
int FakeDisconnect(uint32_t)
{
    // Another thread does the probing, since a re-entrant lock would let its own holder in and
    // hide that it is taken.
    std::thread probe([] {
        g_handleLockFree = crit_try_enter(&HandleLock);
        if (g_handleLockFree)
            crit_leave(&HandleLock);
        g_serialLockFree = crit_try_enter(&SerialLock);
        if (g_serialLockFree)
            crit_leave(&SerialLock);
    });
    probe.join();
    return 0;
}

TEST_F(DispatchTest, FreeEnvReachesTheAgentUnderTheSerialLockOnly)
{
    // Static, so the table outlives the connection record that points to it. Entries other than
    // Disconnect stay null.
    static OpTable ops{};
    ops.Disconnect = &FakeDisconnect;
    conn->agent.ops = &ops;
    conn->state = 2;
    // Saved now because conn dangles once the environment is freed.
    uint32_t dbcId = conn->handle;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_TRUE(g_handleLockFree);
    EXPECT_FALSE(g_serialLockFree);
    EXPECT_EQ(LookupDbc(dbcId), nullptr);
    conn = nullptr;
    env = NewEnv();  // for TearDown
}

TEST(CallTable, RowsMatchTheirWideTwins)
{
    ASSERT_EQ(kAllCallCount, 127);
    // Indexed directly by kind, 1 to 5, with element 0 unused; the two assertions in the loop keep
    // the index in range.
    int perKind[6] = {};
    int keepDiag = 0;
    for (int i = 0; i < kAllCallCount; ++i) {
        const CallDesc* d = kAllCalls[i];
        ASSERT_GE(d->kind, 1u);
        ASSERT_LE(d->kind, 5u);
        perKind[d->kind]++;
        keepDiag += d->clearDiag == 0;
        size_t n = strlen(d->name);
        // A wide row is compared with the row just before it, so order in the table matters:
        // DriverConnectW has to follow DriverConnect directly.
        if (n == 0 || d->name[n - 1] != 'W' || i == 0)
            continue;
        const CallDesc* narrow = kAllCalls[i - 1];
        SCOPED_TRACE(d->name);
        EXPECT_EQ(std::string(narrow->name) + "W", d->name);
        EXPECT_EQ(narrow->kind, d->kind);
        EXPECT_EQ(narrow->clearDiag, d->clearDiag);
        EXPECT_EQ(narrow->async, d->async);
        EXPECT_EQ(narrow->impl, d->impl);
        if (strcmp(d->name, "DriverConnectW") != 0) {
            EXPECT_STREQ(narrow->argFormat, d->argFormat);
        }
    }
    // The five counts add up to the 127 rows, so a new row needs its kind's count and the total
    // raised together.
    EXPECT_EQ(perKind[HK_None], 2);
    EXPECT_EQ(perKind[HK_Env], 13);
    EXPECT_EQ(perKind[HK_Dbc], 30);
    EXPECT_EQ(perKind[HK_Stmt], 69);
    EXPECT_EQ(perKind[HK_Desc], 13);
    EXPECT_EQ(keepDiag, 23);
    // Both connect rows print the window handle as a pointer.
    EXPECT_STREQ(TC_DriverConnectW.desc.argFormat, TC_DriverConnect.desc.argFormat);
}

// Shut-down while a connection is inside a call frees nothing that call
// needs. Run in a child process: it takes the driver-wide state down.
TEST(Shutdown, LeavesLocksAndTablesToARunningCall)
{
    // The child reports through its exit code, because failed expectations inside it would not
    // reach the parent. Calling _exit skips exit handlers and static destructors, so nothing else
    // takes part in the shut-down.
    EXPECT_EXIT(
        {
            DriverEnsureAttached();
            SQLHANDLE busyEnv = NewEnv();
            SQLHANDLE busyDbc = NewDbc(busyEnv);
            DbcOf(busyDbc)->busy = DbcOf(busyDbc);
            DriverCleanup();
            bool ok = !TablesReady.load() && g_envList != nullptr && EnvTable.slots != nullptr &&
                      DbcTable.slots != nullptr && crit_try_enter(&HandleLock);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The counterpart with no busy connection: here the list and the table do go away, and a later
    // allocation must fail rather than bring the driver back.
    EXPECT_EXIT(
        {
            DriverEnsureAttached();
            NewDbc(NewEnv());
            DriverCleanup();
            SQLHANDLE h = nullptr;
            bool ok = !TablesReady.load() && g_envList == nullptr && EnvTable.slots == nullptr &&
                      SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &h) == SQL_ERROR;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace dispatch_test
