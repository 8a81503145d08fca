// The distributed-transaction layer with a fake agent (its XA slots record
// every call and answer what a test scripts) and a fake transaction manager:
// names of codes, data-source helpers over a private odbc.ini, the resource
// dispenser's identity, count and branch states, the XA switch and its
// per-thread records, enlistment through the connection attribute, and the
// XA trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "dtc/dispenser.h"
#include "dtc/xa.h"
#include "kvtest.h"

namespace dtc_test {

namespace {

// ---------------------------------------------------------------------------
// Process set-up: a private odbc.ini and the XA trace, before the layer starts.
// ---------------------------------------------------------------------------
const std::string kLongXaInfo(300, 'x');
// Goes into the connection strings of the tests below; the last test searches the XA trace for it.
const std::string kSecret = "s3cr3t-pw";

// Paths of the database, the odbc.ini and the trace; the XA layer's own trace is read from the
// trace path with "-xa" appended.
struct Fixture {
    std::string ini, db, trace;
};

// A function-local static: the first caller does the set-up and later calls return the same paths.
// Tests that need the ini file or the XA layer call it first, so each can also run alone.
const Fixture& Once()
{
    static const Fixture s = [] {
        Fixture r;
        r.db = kv::FreshDb("xa");
        r.ini = (kv::TempDir() / "odbc.ini").string();
        r.trace = (kv::TempDir() / "trace").string();
        std::ofstream f(r.ini);
        f << "[ODBC Data Sources]\nxadsn = " << kv::Env("KV_DRIVER_W") << "\n\n";
        f << "[xadsn]\nDriver = /opt/brindlex/lib/libkavrondelw.so\nDatabaseName = " << r.db
          << "\nXaInfo = DSN=xadsn;RM=unit\n\n";
        f << "[longdsn]\nDriver = x\nXaInfo = " << kLongXaInfo << "\n\n";
        f << "[edgedsn]\nXaInfo = " << std::string(255, 'e') << "\n";
        // Closed by hand so the text is on disk before anything below reads it; the destructor
        // would flush it only after XA_Init had run.
        f.close();
        setenv("ODBCINI", r.ini.c_str(), 1);
        setenv("BDX_DEBUGFILE", r.trace.c_str(), 1);
        // EXPECT and not ASSERT: a fatal assertion returns void, which a lambda returning Fixture
        // cannot do.
        EXPECT_TRUE(DriverEnsureAttached());
        EXPECT_EQ(XA_Init(), 0);
        return r;
    }();
    return s;
}

// ---------------------------------------------------------------------------
// Fake agent
// ---------------------------------------------------------------------------
// Slot numbers of the XA verbs, as the calls are recorded.
constexpr int kXaClose = OpSlotOf(&OpTable::XaClose);
constexpr int kXaCommit = OpSlotOf(&OpTable::XaCommit);
constexpr int kXaComplete = OpSlotOf(&OpTable::XaComplete);
constexpr int kXaEnd = OpSlotOf(&OpTable::XaEnd);
constexpr int kXaForget = OpSlotOf(&OpTable::XaForget);
constexpr int kXaOpen = OpSlotOf(&OpTable::XaOpen);
constexpr int kXaPrepare = OpSlotOf(&OpTable::XaPrepare);
constexpr int kXaRecover = OpSlotOf(&OpTable::XaRecover);
constexpr int kXaRollback = OpSlotOf(&OpTable::XaRollback);
constexpr int kXaStart = OpSlotOf(&OpTable::XaStart);
// Checked at compile time, so a member put into the table ahead of these slots breaks the build
// instead of quietly moving the numbers.
static_assert(kXaClose == 55 && kXaOpen == 60 && kXaStart == 64);

// One recorded call. An empty info stands both for a null pointer and for a verb that has no such
// argument.
struct XaCallRec {
    int slot;
    uint32_t conn;
    int rmid;
    long flags;
    std::string info;
};

// Guards the call list and the scripted answers together, since some tests call the switch from a
// second thread.
std::mutex g_callLock;
std::vector<XaCallRec> g_calls;
std::map<int, int> g_answers;  // slot -> XA code (XA_OK when absent)

// The call is recorded before its answer is looked up, so a verb scripted to fail still shows in
// Slots().
int Record(int slot, uint32_t conn, int rmid, long flags, const char* info = nullptr)
{
    std::lock_guard<std::mutex> hold(g_callLock);
    g_calls.push_back({slot, conn, rmid, flags, info != nullptr ? info : ""});
    auto at = g_answers.find(slot);
    return at == g_answers.end() ? XA_OK : at->second;
}

// The slot is a template argument because the table holds plain function pointers: each instance
// has an address of its own and knows which verb it is. The XID is not recorded, so these tests
// check the order and flags of calls, not the identifiers.
template <int Slot>
int XidVerb(uint32_t conn, XID*, int rmid, long flags)
{
    return Record(Slot, conn, rmid, flags);
}
int CloseVerb(uint32_t conn, const char* info, int rmid, long flags)
{
    return Record(kXaClose, conn, rmid, flags, info);
}
int OpenVerb(uint32_t conn, uint32_t, const char* info, int rmid, long flags)
{
    return Record(kXaOpen, conn, rmid, flags, info);
}
int RecoverVerb(uint32_t conn, XID*, long, int rmid, long flags) { return Record(kXaRecover, conn, rmid, flags); }
// Writes 42 whatever the scripted answer is, so a test can see that the caller's result pointer
// travelled through the layers.
int CompleteVerb(uint32_t conn, int*, int* result, int rmid, long flags)
{
    *result = 42;
    return Record(kXaComplete, conn, rmid, flags);
}

// Fills the XA slots of a table.
void FillXaSlots(OpTable* table)
{
    // Touches the XA slots only. DispenserTest starts from an empty table, GiveXa from a copy of a
    // working one whose other slots must stay as they are.
    table->XaClose = CloseVerb;
    table->XaCommit = XidVerb<kXaCommit>;
    table->XaComplete = CompleteVerb;
    table->XaEnd = XidVerb<kXaEnd>;
    table->XaForget = XidVerb<kXaForget>;
    table->XaOpen = OpenVerb;
    table->XaPrepare = XidVerb<kXaPrepare>;
    table->XaRecover = RecoverVerb;
    table->XaRollback = XidVerb<kXaRollback>;
    table->XaStart = XidVerb<kXaStart>;
}

// Returns a copy made under the lock, so the caller can compare it without holding anything.
std::vector<int> Slots()
{
    std::lock_guard<std::mutex> hold(g_callLock);
    std::vector<int> out;
    for (const XaCallRec& c : g_calls)
        out.push_back(c.slot);
    return out;
}

// Replaces the answers along with the calls: ResetCalls() without an argument puts every verb back
// to XA_OK.
void ResetCalls(std::map<int, int> answers = {})
{
    std::lock_guard<std::mutex> hold(g_callLock);
    g_calls.clear();
    g_answers = std::move(answers);
}

// ---------------------------------------------------------------------------
// Fake transaction manager
// ---------------------------------------------------------------------------
template <typename Base>
struct Counted : Base {
    // Starts at 1, the test's own reference. Release never deletes, so a fake can be a member or a
    // local, and a count back at 1 means that everyone else has let go.
    ComRefCount refs{1};
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }  // owned by the test
};

// Keeps each report as a letter (P, C or A) with its HRESULT, in order of arrival. One enlistment
// serves every dispenser that enlists through the same helper, so tests that use several must
// clear it.
struct FakeEnlistment final : Counted<ITransactionEnlistmentAsync> {
    std::vector<std::pair<char, HRESULT>> done;
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT PrepareRequestDone(HRESULT hr, void*, void*) override { return Note('P', hr); }
    HRESULT CommitRequestDone(HRESULT hr) override { return Note('C', hr); }
    HRESULT AbortRequestDone(HRESULT hr) override { return Note('A', hr); }
    HRESULT Note(char c, HRESULT hr)
    {
        done.emplace_back(c, hr);
        return S_OK;
    }
};

struct FakeHelper final : Counted<IDtcToXaHelperSinglePipe> {
    FakeEnlistment enlistment;
    std::string dsn, client;
    std::vector<uint32_t> releasedCookies;
    // Holds the latest enlisted resource only. A second enlistment overwrites it without a
    // release, so the test has to drop that reference itself and put the earlier pointer back.
    ITransactionResourceAsync* resource = nullptr;
    HRESULT createAnswer = S_OK;
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The cookie is written even when createAnswer is a refusal; only the returned code tells the
    // caller whether it counts.
    HRESULT XARMCreate(const char* d, const char* c, uint32_t* cookie) override
    {
        dsn = d;
        client = c;
        *cookie = 77;
        return createAnswer;
    }
    HRESULT ConvertTridToXID(ITransaction*, uint32_t, XID* xid) override
    {
        // Zeroing first leaves the branch qualifier length at 0, so the identifier is the four
        // bytes "gtid" alone.
        memset(xid, 0, sizeof *xid);
        xid->formatID = 1;
        xid->gtrid_length = 4;
        memcpy(xid->data, "gtid", 4);
        return S_OK;
    }
    HRESULT EnlistWithRM(uint32_t, ITransaction*, ITransactionResourceAsync* res,
                         ITransactionEnlistmentAsync** out) override
    {
        resource = res;
        res->AddRef();  // the manager's own reference
        // The caller receives a counted pointer, as COM asks of an out parameter; the dispenser
        // has to release it, which DestroyWhileStartedEndsWithFail checks by the count.
        enlistment.AddRef();
        *out = &enlistment;
        return S_OK;
    }
    void ReleaseRMCookie(uint32_t cookie, int32_t) override { releasedCookies.push_back(cookie); }
};

// Answers for the helper interface alone. The query adds a reference to the helper, not to the
// manager, so the two counts can be checked apart.
struct FakeTm final : Counted<IUnknown> {
    FakeHelper helper;
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (!(riid == IID_IDtcToXaHelperSinglePipe))
            return E_NOINTERFACE;
        helper.AddRef();
        *out = static_cast<IDtcToXaHelperSinglePipe*>(&helper);
        return S_OK;
    }
};

// A global because the hook is a plain function pointer with no context argument. It must be set
// before a connect and must outlive the use of the hook.
FakeTm* g_tm = nullptr;
HRESULT GetFakeTm(const char*, const char*, REFIID, uint32_t, uint16_t, void*, void** out)
{
    g_tm->AddRef();
    *out = static_cast<IUnknown*>(g_tm);
    return S_OK;
}

// A dispenser over the fake agent, with the fake manager installed.
struct DispenserTest : ::testing::Test {
    // Every slot outside XA stays null, so the dispenser can call nothing but XA verbs through
    // this binding.
    OpTable table{};
    OA_Agent binding{0, &table};
    CritSection xaLock{}, callLock{};
    FakeTm tm;
    void* handle = nullptr;
    COdbcResourceDispenser* d = nullptr;

    void SetUp() override
    {
        Once();
        FillXaSlots(&table);
        crit_init(&xaLock);
        crit_init(&callLock);
        ResetCalls();
        g_tm = &tm;
        g_dtcGetTransactionManager = GetFakeTm;
        // The 9 is the connection number that the fake agent sees in each call. The password is in
        // the connection string on purpose, for the trace test.
        handle = RD_Create(reinterpret_cast<void*>(0x1234), 1, 9, &binding, &xaLock, &callLock,
                           ("DSN=xadsn;UID=me;PWD=" + kSecret + ";").c_str());
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(RD_Cast(handle, &d), S_OK);
    }
    void TearDown() override
    {
        // A test that releases the dispenser itself sets handle to null, and helper.resource too,
        // so that nothing is released twice here.
        if (handle != nullptr) {
            // The manager's reference goes first, the connection's last.
            if (tm.helper.resource != nullptr)
                tm.helper.resource->Release();
            // RD_Release returns the references left, so 0 proves that the test and the dispenser
            // leaked none.
            EXPECT_EQ(RD_Release(handle), 0);
        }
        EXPECT_EQ(XA_DispenserCount(), 0u);
        EXPECT_EQ(g_xaObjCount.load(), 0);
        g_dtcGetTransactionManager = DtcNoTransactionManager;
        g_tm = nullptr;
        // The locks go last: a dispenser destroyed while prepared still has the call lock to give
        // back.
        crit_delete(&xaLock);
        crit_delete(&callLock);
    }
    // Brings the branch to DTC_STARTED, then clears the record, so a test's slot list begins with
    // xa_end and leaves out the open and start.
    void Enlist()
    {
        ASSERT_EQ(RD_Connect(handle), 0);
        ASSERT_EQ(RD_Enlist(handle), 0);
        ASSERT_EQ(d->State(), static_cast<uint32_t>(DTC_STARTED));
        ResetCalls();
    }
    // Whether another thread can take the call lock now.
    bool CallLockFree()
    {
        // The requests run on the test's own thread, so a lock they keep belongs to that thread.
        // Only a try from a second thread shows whether others are shut out; the join makes its
        // answer readable here.
        bool free = false;
        std::thread t([&] {
            free = crit_try_enter(&callLock);
            if (free)
                crit_leave(&callLock);
        });
        t.join();
        return free;
    }
};

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------
TEST(DtcNames, HResultsXaCodesAndInterfaces)
{
    // The last three entries have no name in the lookup: two of the layer's own codes and a plain
    // 1 all come back as "Unknown!".
    const std::pair<HRESULT, const char*> hrs[] = {
        {S_OK, "S_OK"},
        {XACT_S_READONLY, "XACT_S_READONLY"},
        {E_FAIL, "E_FAIL"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {ComCode(0x80044002), "E_BDX_DSN2HNDL_FAIL"},
        {XACT_E_TMNOTAVAILABLE, "XACT_E_TMNOTAVAILABLE"},
        {XACT_E_NOTSINGLEPHASE, "XACT_E_NOTSINGLEPHASE"},
        {E_BDX_XACALL_FAIL, "Unknown!"},
        {E_BDX_XAINFO_TOOLONG, "Unknown!"},
        {1, "Unknown!"},
    };
    for (const auto& [hr, name] : hrs)
        EXPECT_STREQ(HResultName(hr), name) << std::hex << hr;
    // Includes values just outside the named ones (-1 and 108) and one between them (104). The
    // fallback is "Unknown", without the exclamation mark HResultName uses.
    const std::pair<int, const char*> codes[] = {
        {-9, "XAER_OUTSIDE"},   {-3, "XAER_RMERR"}, {-2, "XAER_ASYNC"},      {-1, "Unknown"},
        {0, "XA_OK"},           {3, "XA_RDONLY"},   {7, "XA_HEURCOM"},       {9, "XA_NOMIGRATE"},
        {100, "XA_RBROLLBACK"}, {104, "Unknown"},   {107, "XA_RBTRANSIENT"}, {108, "Unknown"},
    };
    for (const auto& [code, name] : codes)
        EXPECT_STREQ(XaCodeName(code), name) << code;
    // IUnknown is the one interface here given by name; the other two come back as their GUID in
    // braces and upper case.
    EXPECT_EQ(InterfaceName(IID_IUnknown), "IID_IUnknown");
    EXPECT_EQ(InterfaceName(IID_ITransactionResourceAsync), "{69E971F0-23CE-11CF-AD60-00AA00A74CCD}");
    EXPECT_EQ(InterfaceName(IID_IDtcToXaHelperSinglePipe), "{47ED4971-53B3-11D1-BBB9-00C04FD658F6}");
}

// ---------------------------------------------------------------------------
// Data sources
// ---------------------------------------------------------------------------
TEST(DtcDataSource, DsnFromXaInfo)
{
    // The key is matched with its case, so "dsn=lower" finds nothing. "DSN=;x" is a success with
    // an empty name, which only the return value tells apart from a missing key.
    const struct {
        const char* xaInfo;
        int ok;
        const char* dsn;
    } cases[] = {
        {"DSN=abc;UID=x", 1, "abc"},
        {"RM=1;DSN= a b ;UID=x", 1, " a b"},  // leading blank kept, trailing removed
        {"DSN=tail", 1, "tail"},
        {"DSN=;x", 1, ""},
        {"dsn=lower", 0, ""},
        {"UID=x;PWD=y", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that the empty name of "DSN=;x" has to be written and cannot pass
        // by luck.
        char out[16] = "junk";
        EXPECT_EQ(GetDsnFromXaInfo(c.xaInfo, out, sizeof out), c.ok) << c.xaInfo;
        if (c.ok) {
            EXPECT_STREQ(out, c.dsn) << c.xaInfo;
        }
    }
    // A name that is too long is cut and still reported as found: 5 bytes hold "abcd" and the
    // terminator. GetXaInfo, in the next test, refuses instead.
    char small[5];
    EXPECT_EQ(GetDsnFromXaInfo("DSN=abcdefgh;", small, sizeof small), 1);
    EXPECT_STREQ(small, "abcd");
    EXPECT_EQ(GetDsnFromXaInfo(nullptr, small, sizeof small), 0);
}

TEST(DtcDataSource, XaInfoThroughTheInstaller)
{
    Once();
    char out[kXaInfoSize];
    EXPECT_EQ(GetXaInfo("xadsn", out, sizeof out), 1);
    EXPECT_STREQ(out, "DSN=xadsn;RM=unit");
    // A missing value reads as empty.
    EXPECT_EQ(GetXaInfo("nosuchdsn", out, sizeof out), 1);
    EXPECT_STREQ(out, "");
    // 255 characters fit 256 bytes; 300 do not (refused, never cut).
    EXPECT_EQ(GetXaInfo("edgedsn", out, sizeof out), 1);
    EXPECT_EQ(strlen(out), 255u);
    EXPECT_EQ(GetXaInfo("longdsn", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    char tiny[17];
    EXPECT_EQ(GetXaInfo("xadsn", tiny, sizeof tiny), 0);  // 17 characters need 18 bytes
}

// ---------------------------------------------------------------------------
// Resource dispenser
// ---------------------------------------------------------------------------
TEST_F(DispenserTest, QueryInterfaceAndCount)
{
    EXPECT_EQ(d->RefCount(), 1u);
    EXPECT_EQ(g_xaObjCount.load(), 1);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(d->QueryInterface(IID_IUnknown, &out), S_OK);
    // COM identity: a query for IUnknown must give the same pointer whichever interface it is
    // asked through. The double cast names the base the dispenser answers with, and the resource
    // is held to the same pointer below.
    EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<IOdbcResourceDispenser*>(d)));
    EXPECT_EQ(d->RefCount(), 2u);
    EXPECT_EQ(d->QueryInterface(IID_ITransactionResourceAsync, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(d->Resource()));
    EXPECT_EQ(d->RefCount(), 3u);
    // The resource shares the dispenser's identity and count.
    void* again = nullptr;
    EXPECT_EQ(d->Resource()->QueryInterface(IID_IUnknown, &again), S_OK);
    EXPECT_EQ(again, static_cast<IUnknown*>(static_cast<IOdbcResourceDispenser*>(d)));
    EXPECT_EQ(d->RefCount(), 4u);
    // Set to a non-null value again, so the check for null proves that a refused query clears the
    // pointer.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(d->QueryInterface(IID_IDtcToXaHelperSinglePipe, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(d->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    // The count went 1, 2, 3, 4 over the three queries that succeeded, and the refused ones added
    // nothing. This release and the two that follow bring it from 4 to 1, the reference TearDown
    // drops.
    EXPECT_EQ(d->Resource()->Release(), 3u);
    EXPECT_EQ(RD_Release(handle), 2);
    EXPECT_EQ(RD_Release(handle), 1);
    COdbcResourceDispenser* none = nullptr;
    EXPECT_EQ(RD_Cast(nullptr, &none), E_INVALIDARG);
    EXPECT_EQ(RD_Cast(handle, nullptr), E_INVALIDARG);
    EXPECT_EQ(RD_Release(nullptr), -1);
    EXPECT_EQ(RD_Connect(nullptr), -1);
    EXPECT_EQ(RD_Enlist(nullptr), -1);
}

TEST_F(DispenserTest, NoTransactionManagerNoAgentCall)
{
    g_dtcGetTransactionManager = DtcNoTransactionManager;
    // The manager is asked for before xa_open, so the failure leaves no open branch at the agent,
    // and the slot list stays empty even after the enlist.
    EXPECT_EQ(RD_Connect(handle), -1);
    EXPECT_EQ(RD_Enlist(handle), -1);  // never connected
    EXPECT_TRUE(Slots().empty());
}

TEST_F(DispenserTest, ConnectAndEnlist)
{
    ASSERT_EQ(RD_Connect(handle), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].slot, kXaOpen);
    EXPECT_EQ(g_calls[0].conn, 9u);
    // The agent gets the XaInfo text that odbc.ini holds for the DSN in the connection string,
    // while the manager's helper below gets the whole connection string, password included.
    EXPECT_EQ(g_calls[0].info, "DSN=xadsn;RM=unit");
    EXPECT_EQ(g_calls[0].rmid, static_cast<int>(d->RmId()));
    EXPECT_EQ(tm.helper.dsn, "DSN=xadsn;UID=me;PWD=" + kSecret + ";");
    EXPECT_EQ(tm.helper.client, "libkavrondelw.so");
    EXPECT_EQ(tm.refs.load(), 1u);         // the manager was let go
    EXPECT_EQ(tm.helper.refs.load(), 2u);  // the dispenser keeps the helper
    ASSERT_EQ(RD_Enlist(handle), 0);
    EXPECT_EQ(Slots(), (std::vector<int>{kXaOpen, kXaStart}));
    EXPECT_EQ(d->State(), static_cast<uint32_t>(DTC_STARTED));
    EXPECT_EQ(tm.helper.resource, d->Resource());

    // Another dispenser gets another resource-manager id.
    void* other = RD_Create(nullptr, 1, 10, &binding, &xaLock, &callLock, "DSN=xadsn;UID=;PWD=;");
    ASSERT_EQ(RD_Connect(other), 0);
    COdbcResourceDispenser* o = nullptr;
    RD_Cast(other, &o);
    EXPECT_NE(o->RmId(), d->RmId());
    // This one connected but never enlisted, so the manager holds no reference to it and a single
    // release ends it.
    EXPECT_EQ(RD_Release(other), 0);
}

TEST_F(DispenserTest, RefusedConnects)
{
    // XARMCreate refused: the helper is let go; the open branch is closed
    // when the dispenser goes.
    tm.helper.createAnswer = XACT_E_CONNECTION_DENIED;
    // xa_open has already succeeded when XARMCreate refuses, which is why this dispenser still has
    // a branch to close later.
    EXPECT_EQ(RD_Connect(handle), -1);
    EXPECT_EQ(tm.helper.refs.load(), 1u);
    // An agent that refuses xa_open.
    void* other = RD_Create(nullptr, 1, 10, &binding, &xaLock, &callLock, "DSN=xadsn;UID=;PWD=;");
    ResetCalls({{kXaOpen, XAER_RMFAIL}});
    tm.helper.createAnswer = S_OK;
    EXPECT_EQ(RD_Connect(other), -1);
    EXPECT_EQ(RD_Release(other), 0);
    EXPECT_EQ(Slots(), (std::vector<int>{kXaOpen}));  // nothing to close
    // An XaInfo that does not fit.
    void* longOne = RD_Create(nullptr, 1, 11, &binding, &xaLock, &callLock, "DSN=longdsn;UID=;PWD=;");
    ResetCalls();
    // The 300 characters of longdsn are refused while its XaInfo is read, before the agent is
    // called, so there is nothing to close on release.
    EXPECT_EQ(RD_Connect(longOne), -1);
    EXPECT_TRUE(Slots().empty());
    EXPECT_EQ(RD_Release(longOne), 0);
    ResetCalls();
}

TEST_F(DispenserTest, PrepareAndCommit)
{
    Enlist();
    ITransactionResourceAsync* r = d->Resource();
    // One prepare makes two agent calls: xa_end with TMSUCCESS, then xa_prepare. The call lock is
    // kept from here until the commit, so no other call can get onto a connection whose branch is
    // in doubt.
    EXPECT_EQ(r->PrepareRequest(0, 0, 0, 0), S_OK);
    EXPECT_EQ(d->State(), static_cast<uint32_t>(DTC_PREPARED));
    EXPECT_FALSE(CallLockFree());  // the connection waits while in doubt
    EXPECT_EQ(r->CommitRequest(0, nullptr), S_OK);
    EXPECT_EQ(d->State(), static_cast<uint32_t>(DTC_IDLE));
    EXPECT_TRUE(CallLockFree());
    EXPECT_EQ(Slots(), (std::vector<int>{kXaEnd, kXaPrepare, kXaCommit}));
    EXPECT_EQ(g_calls[0].flags, TMSUCCESS);
    EXPECT_EQ(g_calls[1].flags, TMNOFLAGS);
    // Each request is answered by its return value and also by one report through the enlistment,
    // in the order of the requests.
    EXPECT_EQ(tm.helper.enlistment.done, (std::vector<std::pair<char, HRESULT>>{{'P', S_OK}, {'C', S_OK}}));
}

TEST_F(DispenserTest, BranchOutcomes)
{
    // One row per way a branch can go. `last` is expected both as the return value of the last
    // request and as the last report to the manager; `slots` shows where the sequence stopped.
    // With xa_end refused, for example, the branch stays started and xa_prepare is never called.
    const struct {
        const char* name;
        std::map<int, int> answers;
        char request;  // P prepare only, C prepare and commit, A abort
        HRESULT last;
        uint32_t state;
        bool lockHeld;
        std::vector<int> slots;
    } cases[] = {
        {"read-only prepare", {{kXaPrepare, XA_RDONLY}}, 'P', XACT_S_READONLY, DTC_IDLE, false, {kXaEnd, kXaPrepare}},
        {"prepare refused", {{kXaPrepare, XAER_RMERR}}, 'P', E_FAIL, DTC_ENDED, false, {kXaEnd, kXaPrepare}},
        {"end refused", {{kXaEnd, XAER_PROTO}}, 'P', E_FAIL, DTC_STARTED, false, {kXaEnd}},
        {"heuristic commit",
         {{kXaCommit, XA_HEURCOM}},
         'C',
         E_FAIL,
         DTC_HEURISTIC,
         false,
         {kXaEnd, kXaPrepare, kXaCommit}},
        {"commit to retry", {{kXaCommit, XA_RETRY}}, 'C', E_FAIL, DTC_PREPARED, true, {kXaEnd, kXaPrepare, kXaCommit}},
        {"abort while started", {}, 'A', S_OK, DTC_IDLE, false, {kXaEnd, kXaRollback}},
        {"heuristic abort", {{kXaRollback, XA_HEURMIX}}, 'A', E_FAIL, DTC_HEURISTIC, false, {kXaEnd, kXaRollback}},
    };
    // Enlists the fixture's own dispenser too, so that TearDown finds a manager's reference to
    // drop after the cases have used theirs.
    Enlist();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh dispenser of the same connection.
        void* h = RD_Create(nullptr, 1, 9, &binding, &xaLock, &callLock, "DSN=xadsn;UID=;PWD=;");
        COdbcResourceDispenser* x = nullptr;
        RD_Cast(h, &x);
        ASSERT_EQ(RD_Connect(h), 0);
        ASSERT_EQ(RD_Enlist(h), 0);
        // The enlistment is shared, so the reports of the case before would otherwise still be
        // there.
        tm.helper.enlistment.done.clear();
        // Scripted only after the connect and the enlist, which therefore get XA_OK and always
        // leave the branch started.
        ResetCalls(c.answers);
        ITransactionResourceAsync* r = x->Resource();
        HRESULT last;
        if (c.request == 'A') {
            last = r->AbortRequest(nullptr, 0, nullptr);
        } else {
            // The last argument asks for a single phase, yet the expected slots still show
            // xa_prepare followed by a separate xa_commit.
            last = r->PrepareRequest(0, 0, 0, 1);
            if (c.request == 'C') {
                EXPECT_EQ(last, S_OK);
                last = r->CommitRequest(0, nullptr);
            }
        }
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(x->State(), c.state);
        // The lock stays held only for "commit to retry": XA_RETRY leaves the branch prepared,
        // while both heuristic outcomes give the connection back.
        EXPECT_EQ(!CallLockFree(), c.lockHeld);
        EXPECT_EQ(Slots(), c.slots);
        ASSERT_FALSE(tm.helper.enlistment.done.empty());
        EXPECT_EQ(tm.helper.enlistment.done.back().second, c.last);
        if (c.lockHeld) {
            // A retried commit stays in doubt until the abort that follows.
            EXPECT_EQ(r->AbortRequest(nullptr, 0, nullptr), S_OK);
            EXPECT_TRUE(CallLockFree());
        }
        // Clears the scripted failures before the release, since a dispenser that goes while still
        // started calls xa_end again; after "end refused" that call would fail a second time.
        ResetCalls();
        tm.helper.resource->Release();
        EXPECT_EQ(RD_Release(h), 0);
        // The case's enlistment overwrote this pointer. Putting the fixture's resource back lets
        // TearDown release the reference taken by Enlist above.
        tm.helper.resource = d->Resource();
    }
}

TEST_F(DispenserTest, DestroyWhileStartedEndsWithFail)
{
    Enlist();
    // The manager's reference must go first, or the release below would leave a count of 1 and
    // destroy nothing.
    tm.helper.resource->Release();
    tm.helper.resource = nullptr;
    EXPECT_EQ(RD_Release(handle), 0);
    handle = nullptr;
    ASSERT_EQ(Slots(), (std::vector<int>{kXaEnd, kXaClose}));
    // TMFAIL marks the work as failed, unlike the TMSUCCESS of a prepare. No xa_rollback follows;
    // xa_close comes next, with the same text that xa_open received.
    EXPECT_EQ(g_calls[0].flags, TMFAIL);
    EXPECT_EQ(g_calls[1].info, "DSN=xadsn;RM=unit");
    EXPECT_EQ(tm.helper.releasedCookies, (std::vector<uint32_t>{77}));
    // Both counts are back at the test's own reference, so the dispenser released its helper and
    // its enlistment along with the cookie.
    EXPECT_EQ(tm.helper.refs.load(), 1u);
    EXPECT_EQ(tm.helper.enlistment.refs.load(), 1u);
}

TEST_F(DispenserTest, DestroyWhilePreparedLetsTheConnectionGo)
{
    Enlist();
    EXPECT_EQ(d->Resource()->PrepareRequest(0, 0, 0, 0), S_OK);
    EXPECT_FALSE(CallLockFree());
    tm.helper.resource->Release();
    tm.helper.resource = nullptr;
    EXPECT_EQ(RD_Release(handle), 0);
    handle = nullptr;
    // Destruction has to give the lock back, because no commit or abort can come any more;
    // otherwise other threads would wait on the connection forever.
    EXPECT_TRUE(CallLockFree());
}

// ---------------------------------------------------------------------------
// XA switch
// ---------------------------------------------------------------------------
int g_dmCalls = 0;
// Counts the attempt and gives no handle. The next test sets this entry alone, so an xa_open that
// went on after the failure would call a null pointer.
SQLRETURN CountingAlloc(SQLSMALLINT, SQLHANDLE, SQLHANDLE* out)
{
    ++g_dmCalls;
    *out = nullptr;
    return SQL_ERROR;
}

TEST(DtcSwitch, RefusalsWithoutTouchingTheDriverManager)
{
    Once();
    XaDmApi dm{};
    dm.allocHandle = CountingAlloc;
    XA_SetDriverManager(&dm);
    g_dmCalls = 0;
    const xa_switch_t* sw = XA_Switch();
    EXPECT_STREQ(sw->name, "BRINDLEX");
    // A modifiable array, because the XA entry points take a plain char*. Without a DSN the text
    // is refused before the driver manager is called, so the count stays 0.
    char noDsn[] = "UID=x;PWD=y";
    EXPECT_EQ(sw->xa_open_entry(noDsn, 1, 0), XAER_RMERR);
    EXPECT_EQ(sw->xa_close_entry(noDsn, 1, 0), XAER_RMERR);
    EXPECT_EQ(g_dmCalls, 0);
    // Nothing opened on this thread: every data-path entry refuses.
    XID xid{};
    int handle = 0, result = 0;
    EXPECT_EQ(sw->xa_start_entry(&xid, 1, 0), XAER_RMERR);
    EXPECT_EQ(sw->xa_commit_entry(&xid, 1, 0), XAER_RMERR);
    EXPECT_EQ(sw->xa_recover_entry(&xid, 1, 1, 0), XAER_RMERR);
    EXPECT_EQ(sw->xa_complete_entry(&handle, &result, 1, 0), XAER_RMERR);
    // A driver manager that gives no environment.
    char withDsn[] = "DSN=xadsn";
    EXPECT_EQ(sw->xa_open_entry(withDsn, 1, 0), XAER_RMERR);
    // Exactly one call: the first failed allocation ends the open without another try.
    EXPECT_EQ(g_dmCalls, 1);
    XA_SetDriverManager(nullptr);
}

TEST(DtcSwitch, PerThreadRecords)
{
    Once();
    // The counts below are absolute, so an earlier test that left a record behind would already
    // fail here.
    ASSERT_EQ(XA_TlsRecordCount(), 0u);
    // The context is handed over with the record; the test keeps no pointer to it and never
    // deletes it.
    XA_ThreadRm* rec = XA_TlsSetRm(5, "DSN=a;X=1", new XA_RmContext{});
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(XA_FindRm(5, nullptr), rec);
    EXPECT_EQ(XA_FindRm(5, "DSN=a;X=1"), rec);
    EXPECT_EQ(XA_FindRm(5, "DSN=a"), nullptr);  // xa_info must match exactly
    EXPECT_EQ(XA_FindRm(6, nullptr), nullptr);
    // Starts as rec and not as null, so the check below passes only if the second thread really
    // got null back.
    XA_ThreadRm* seen = rec;
    std::thread([&] { seen = XA_TlsGetRm(); }).join();
    EXPECT_EQ(seen, nullptr);  // another thread has none
    // A second open on the thread replaces the first.
    XA_ThreadRm* second = XA_TlsSetRm(6, "DSN=b", new XA_RmContext{});
    ASSERT_NE(second, nullptr);
    // The first record is gone after the second open, so rec must not be used from here on.
    EXPECT_EQ(XA_FindRm(5, nullptr), nullptr);
    EXPECT_EQ(XA_FindRm(6, "DSN=b"), second);
    EXPECT_EQ(XA_TlsRecordCount(), 1u);
    // A record of another thread is not ours to free.
    XA_ThreadRm* theirs = nullptr;
    std::thread([&] {
        theirs = XA_TlsSetRm(7, "DSN=c", new XA_RmContext{});
        // The count covers all threads: this record and the one still held by the test's thread
        // make 2. The thread frees its own record before it ends.
        EXPECT_EQ(XA_TlsRecordCount(), 2u);
        XA_TlsFreeRm(theirs);
    }).join();
    XA_TlsFreeRm(second);
    EXPECT_EQ(XA_TlsRecordCount(), 0u);
    EXPECT_EQ(XA_TlsGetRm(), nullptr);
}

// ---------------------------------------------------------------------------
// A connection of this driver with an XA agent: the switch through a driver
// manager that is the driver itself, and enlistment through the attribute.
// ---------------------------------------------------------------------------
OpTable g_xaTable;  // the connection's table with the XA slots filled

// The Self functions take the place of a driver manager by passing each call straight to the
// driver, so the switch runs over a real connection of this process.
SQLRETURN SelfAlloc(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE* out) { return SQLAllocHandle(type, in, out); }
SQLRETURN SelfSetEnv(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len)
{
    return SQLSetEnvAttr(env, attr, value, len);
}
// Gives the connection an agent with XA after connecting.
void GiveXa(SQLHDBC dbc)
{
    DbcRecord* rec = LookupDbc(HandleId(dbc));
    ASSERT_NE(rec, nullptr);
    // Starts from the connection's working table so that its other slots keep serving ordinary
    // calls. The copy is global because the connection keeps pointing at it after this function
    // returns.
    g_xaTable = *rec->agent.ops;
    FillXaSlots(&g_xaTable);
    rec->agent.ops = &g_xaTable;
    rec->cn_hasXA = 1;
}
// Cleared by a test that wants a connection whose agent has no XA; it must be set again before the
// next open that needs it.
bool g_giveXa = true;
SQLRETURN SelfConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                      SQLUSMALLINT mode)
{
    std::string text = reinterpret_cast<char*>(in);
    // Widens byte by byte, which is right for ASCII text only. The string ends in a zero unit, as
    // SQL_NTS needs.
    std::u16string w(text.begin(), text.end());
    SQLRETURN rc =
        SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS, nullptr, 0, nullptr, mode);
    if (SQL_SUCCEEDED(rc) && g_giveXa)
        GiveXa(dbc);
    return rc;
}
// Serves the one question the switch needs answered, the driver's own connection handle; any other
// type is an error and leaves value untouched.
SQLRETURN SelfInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*)
{
    if (type != SQL_DRIVER_HDBC)
        return SQL_ERROR;
    *static_cast<SQLHDBC*>(value) = dbc;  // no driver manager: the handle is the driver's
    return SQL_SUCCESS;
}
SQLRETURN SelfDisconnect(SQLHDBC dbc) { return SQLDisconnect(dbc); }
SQLRETURN SelfFree(SQLSMALLINT type, SQLHANDLE h) { return SQLFreeHandle(type, h); }

TEST(DtcSwitch, OpenDataPathAndCloseOnAConnection)
{
    Once();
    // The entries are given by position, so their order must follow the members of XaDmApi.
    XaDmApi dm{SelfAlloc, SelfSetEnv, SelfConnect, SelfInfo, SelfDisconnect, SelfFree};
    XA_SetDriverManager(&dm);
    const xa_switch_t* sw = XA_Switch();
    std::string info = "DSN=xadsn;UID=tm;PWD=" + kSecret;
    ResetCalls();
    // The open connects with the caller's text and then calls the agent's xa_open with the XaInfo
    // found in odbc.ini. Each later call must come with the same rmid on the same thread.
    ASSERT_EQ(sw->xa_open_entry(info.data(), 3, 0), XA_OK);
    ASSERT_EQ(Slots(), (std::vector<int>{kXaOpen}));
    EXPECT_EQ(g_calls[0].info, "DSN=xadsn;RM=unit");  // the data source's XaInfo
    EXPECT_EQ(g_calls[0].rmid, 3);
    XID xid{};
    int handle = 1, result = 0;
    EXPECT_EQ(sw->xa_start_entry(&xid, 3, TMNOFLAGS), XA_OK);
    EXPECT_EQ(sw->xa_end_entry(&xid, 3, TMSUCCESS), XA_OK);
    EXPECT_EQ(sw->xa_complete_entry(&handle, &result, 3, 0), XA_OK);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(sw->xa_prepare_entry(&xid, 4, 0), XAER_RMERR);  // another rmid
    int other = XA_OK;
    std::thread([&] { other = sw->xa_commit_entry(&xid, 3, 0); }).join();
    EXPECT_EQ(other, XAER_RMERR);  // another thread
    char wrong[] = "DSN=xadsn";
    EXPECT_EQ(sw->xa_close_entry(wrong, 3, 0), XAER_RMERR);  // another xa_info
    EXPECT_EQ(sw->xa_close_entry(info.data(), 3, 0), XA_OK);
    // The prepare for rmid 4, the commit from the other thread and the close with another text are
    // missing here: all three were refused before they reached the agent.
    EXPECT_EQ(Slots(), (std::vector<int>{kXaOpen, kXaStart, kXaEnd, kXaComplete, kXaClose}));
    EXPECT_EQ(XA_TlsRecordCount(), 0u);
    // A connection whose agent has no XA.
    g_giveXa = false;
    // The connect itself succeeds; the open is refused because the connection never got its XA
    // slots.
    EXPECT_EQ(sw->xa_open_entry(info.data(), 8, 0), XAER_RMERR);
    g_giveXa = true;
    XA_SetDriverManager(nullptr);
}

TEST(DtcEnlist, ThroughTheConnectionAttribute)
{
    Once();
    FakeTm tm;
    g_tm = &tm;
    g_dtcGetTransactionManager = GetFakeTm;
    SQLHANDLE env = nullptr, dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::string in = "DSN=xadsn;UID=me;PWD=" + kSecret;
    std::u16string w(in.begin(), in.end());
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS, nullptr, 0, nullptr, 0)));
    GiveXa(dbc);
    ResetCalls();
    // Reads the first diagnostic record and narrows its five characters, which is enough because
    // SQLSTATEs are ASCII.
    auto state = [&] {
        SQLWCHAR s[6] = {0}, msg[256];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, s, &native, msg, 256, &len);
        return std::string(s, s + 5);
    };
    // Leaving a transaction the connection is not in.
    EXPECT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_ENLIST_IN_DTC, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(state(), "25000");
    auto* transaction = reinterpret_cast<SQLPOINTER>(0x5678);
    ASSERT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_ENLIST_IN_DTC, transaction, 0), SQL_SUCCESS);
    EXPECT_EQ(Slots(), (std::vector<int>{kXaOpen, kXaStart}));
    EXPECT_EQ(tm.helper.dsn, "DSN=xadsn;UID=me;PWD=" + kSecret + ";");
    EXPECT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_ENLIST_IN_DTC, transaction, 0), SQL_SUCCESS);  // already in
    // Still 2: setting the same transaction again succeeds without another open or start at the
    // agent.
    EXPECT_EQ(Slots().size(), 2u);
    // The manager still holds the resource: the disconnect fails once, the
    // connection having let its dispenser go, and then goes through.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(state(), "25000");
    tm.helper.resource->Release();
    // The manager's reference was the last one, so the release above destroyed the dispenser. The
    // disconnect can now go through.
    EXPECT_EQ(XA_DispenserCount(), 0u);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // No manager: IM932.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS, nullptr, 0, nullptr, 0)));
    GiveXa(dbc);
    g_dtcGetTransactionManager = DtcNoTransactionManager;
    EXPECT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_ENLIST_IN_DTC, transaction, 0), SQL_ERROR);
    EXPECT_EQ(state(), "IM932");
    // The failed enlistment leaves no dispenser behind, so this disconnect succeeds at the first
    // try, unlike the one above.
    EXPECT_EQ(XA_DispenserCount(), 0u);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    // The hook was already set back to DtcNoTransactionManager above, so nothing can reach tm once
    // it goes out of scope.
    g_tm = nullptr;
}

// Runs last in the file: the XA trace of every test above.
TEST(DtcTrace, HoldsNoPassword)
{
    // The lines looked for below are written by the dispenser and switch tests; a run filtered to
    // this test alone would not find them.
    const Fixture& s = Once();
    std::string trace = kv::ReadFile(s.trace + "-xa");
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace.find("** Brindlex OLE Transactions Interface: Trace file **"), std::string::npos);
    EXPECT_NE(trace.find("COdbcResourceDispenser::RMConnect()"), std::string::npos);
    // Written by the open with rmid 3. Only the DSN part of the caller's text appears, although
    // that text also held a user and a password.
    EXPECT_NE(trace.find("xa_switch_open(xadsn, 3, 0)"), std::string::npos);
    EXPECT_NE(trace.find("xa_switch_open: invalid xaInfo string format"), std::string::npos);
    EXPECT_NE(trace.find("Call returned: XAER_RMERR(-3)"), std::string::npos);
    EXPECT_EQ(trace.find(kSecret), std::string::npos);
    // Stricter than the check before it: not even the key may appear, so a line with the password
    // masked after "PWD=" would fail as well.
    EXPECT_EQ(trace.find("PWD="), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((s.trace + "-xa").c_str(), &st), 0);
    // The mask drops the file type bits. 0600 means that only the owner can read or write the
    // trace.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

}  // namespace dtc_test
