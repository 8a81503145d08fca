// Start of the layer and the driver's X/Open XA switch: a transaction manager
// opens a resource manager with an xa_info naming a data source; the switch
// connects to it through the driver manager, finds this driver's connection
// behind that connection, opens the agent's XA resource manager there and
// remembers it for the calling thread. The other entries reach the agent's
// XA operations of the resource manager that the calling thread opened.
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "driver/driver.h"
#include "dtc/dispenser.h"
#include "dtc/xa.h"

// ---------------------------------------------------------------------------
// Start and switch record
// ---------------------------------------------------------------------------
namespace {

// Lets a transaction manager drive this driver through a table of C entry points. An open takes a
// reference on a shared environment, connects, finds the driver's own DbcRecord behind that
// connection, opens the agent's resource manager and stores a record for the calling thread. Later
// entries find their target by thread and rmid, so they have to run on the thread that did the
// open; a close undoes those steps in reverse. Separate mutexes guard initialisation, the driver
// manager table, the environment and the thread records. Where two are nested, g_envLock is taken
// before g_dmLock.
std::mutex g_initLock;
bool g_initialised = false;
// Outlives XA_Term: a later XA_Init opens the trace again but does not refill the switch record.
std::once_flag g_switchBuilt;
xa_switch_t g_switch;

void BuildSwitch()
{
    std::call_once(g_switchBuilt, [] {
        memset(&g_switch, 0, sizeof g_switch);
        // Copying at most size - 1 bytes into the zeroed record keeps the name terminated.
        strncpy(g_switch.name, "BRINDLEX", sizeof g_switch.name - 1);
        g_switch.flags = 0;
        g_switch.version = 0;
        g_switch.xa_open_entry = xa_switch_open;
        g_switch.xa_close_entry = xa_switch_close;
        g_switch.xa_start_entry = xa_switch_start;
        g_switch.xa_end_entry = xa_switch_end;
        g_switch.xa_rollback_entry = xa_switch_rollback;
        g_switch.xa_prepare_entry = xa_switch_prepare;
        g_switch.xa_commit_entry = xa_switch_commit;
        g_switch.xa_recover_entry = xa_switch_recover;
        g_switch.xa_forget_entry = xa_switch_forget;
        g_switch.xa_complete_entry = xa_switch_complete;
    });
}

}  // namespace

// Calls are not counted: after the first one the rest return 0 at once, and a single XA_Term
// undoes them all.
int XA_Init()
{
    std::lock_guard<std::mutex> hold(g_initLock);
    if (g_initialised)
        return 0;
    OleTraceOpen();
    BuildSwitch();
    g_initialised = true;
    return 0;
}

void XA_Term()
{
    std::lock_guard<std::mutex> hold(g_initLock);
    if (!g_initialised)
        return;
    // The dispensers go before the trace closes, so lines written during their release still find
    // the stream. g_initLock is held and is not recursive, so nothing called from here may enter
    // XA_Init or XA_Term.
    XA_ReleaseAllDispensers();
    OleTraceClose();
    g_initialised = false;
}

// The address is valid at any time, but the entries are null until XA_Init has run for the first
// time.
const xa_switch_t* XA_Switch() { return &g_switch; }

// ---------------------------------------------------------------------------
// Driver manager
// ---------------------------------------------------------------------------
namespace {

std::mutex g_dmLock;
XaDmApi g_dm;
bool g_dmInstalled = false;  // a test's driver manager: never replaced by binding
void* g_dmLibrary = nullptr;

// The driver manager in force, bound from libodbc.so.2 when none is; null
// when it cannot be had.
const XaDmApi* DriverManager()
{
    std::lock_guard<std::mutex> hold(g_dmLock);
    // A non-null allocHandle marks the whole table as usable. The pointer returned is used after
    // g_dmLock is released, so the table must not be exchanged while other threads are using the
    // switch.
    if (g_dm.allocHandle != nullptr)
        return &g_dm;
    // An installed table without allocHandle means that there is no driver manager; libodbc is not
    // tried in its place.
    if (g_dmInstalled)
        return nullptr;
    // A failed load is not remembered, so the next call tries again; a loaded library is kept for
    // later calls.
    if (g_dmLibrary == nullptr)
        g_dmLibrary = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (g_dmLibrary == nullptr)
        return nullptr;
    // Filled in a local first, so that g_dm never holds a half-bound table: one missing symbol
    // leaves it empty.
    XaDmApi api;
    api.allocHandle = reinterpret_cast<decltype(api.allocHandle)>(dlsym(g_dmLibrary, "SQLAllocHandle"));
    api.setEnvAttr = reinterpret_cast<decltype(api.setEnvAttr)>(dlsym(g_dmLibrary, "SQLSetEnvAttr"));
    api.driverConnect = reinterpret_cast<decltype(api.driverConnect)>(dlsym(g_dmLibrary, "SQLDriverConnect"));
    api.getInfo = reinterpret_cast<decltype(api.getInfo)>(dlsym(g_dmLibrary, "SQLGetInfo"));
    api.disconnect = reinterpret_cast<decltype(api.disconnect)>(dlsym(g_dmLibrary, "SQLDisconnect"));
    api.freeHandle = reinterpret_cast<decltype(api.freeHandle)>(dlsym(g_dmLibrary, "SQLFreeHandle"));
    if (api.allocHandle == nullptr || api.setEnvAttr == nullptr || api.driverConnect == nullptr ||
        api.getInfo == nullptr || api.disconnect == nullptr || api.freeHandle == nullptr)
        return nullptr;
    g_dm = api;
    return &g_dm;
}

// The environment shared by every resource manager's connection.
std::mutex g_envLock;
SQLHENV g_dmEnv = nullptr;
// Counts XA_DmEnv calls not yet matched by XA_RmFree. Two opens bring it to 2; the first close
// leaves 1 and the environment stays, the second reaches 0 and frees it.
uint32_t g_dmEnvRefs = 0;

}  // namespace

// Handles are released through whichever table is in force at that moment, so exchange it only
// while no connection or environment is open.
void XA_SetDriverManager(const XaDmApi* api)
{
    std::lock_guard<std::mutex> hold(g_dmLock);
    g_dm = api != nullptr ? *api : XaDmApi{};
    g_dmInstalled = api != nullptr;
}

int XA_DmEnv(XA_RmContext*)
{
    std::lock_guard<std::mutex> hold(g_envLock);
    // Counted before anything can fail, so a caller pairs each call with one XA_RmFree whatever
    // the answer. After a failure g_dmEnv stays null and the next call tries to create it again.
    ++g_dmEnvRefs;
    if (g_dmEnv != nullptr)
        return 1;
    const XaDmApi* dm = DriverManager();
    if (dm == nullptr)
        return 0;
    SQLHANDLE env = nullptr;
    if (!SQL_SUCCEEDED(dm->allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return 0;
    // ODBC wants the version set before a connection is allocated on the environment. The integer
    // travels in the pointer argument itself.
    if (!SQL_SUCCEEDED(dm->setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        dm->freeHandle(SQL_HANDLE_ENV, env);
        return 0;
    }
    g_dmEnv = env;
    return 1;
}

int XA_DmConnect(XA_RmContext* ctx, const char* connectString)
{
    const XaDmApi* dm = DriverManager();
    SQLHANDLE env;
    {
        // Only the read needs the lock: the caller's reference from XA_DmEnv keeps the environment
        // alive during the connect.
        std::lock_guard<std::mutex> hold(g_envLock);
        env = g_dmEnv;
    }
    if (dm == nullptr || env == nullptr || ctx == nullptr)
        return 0;
    SQLHANDLE dbc = nullptr;
    if (!SQL_SUCCEEDED(dm->allocHandle(SQL_HANDLE_DBC, env, &dbc)))
        return 0;
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc =
        dm->driverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectString)), SQL_NTS, out,
                          static_cast<SQLSMALLINT>(sizeof out), &outLength, SQL_DRIVER_NOPROMPT);
    memset(out, 0, sizeof out);  // the completed string may hold a password
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        dm->freeHandle(SQL_HANDLE_DBC, dbc);
        return 0;
    }
    // From here on the context owns the connection, so the failures below just return 0 and leave
    // the disconnect to XA_RmFree. Before this point the handle is freed on the spot.
    ctx->dmConn = dbc;
    // The driver's own handle behind the driver manager's one.
    SQLHDBC driverHandle = nullptr;
    if (!SQL_SUCCEEDED(dm->getInfo(dbc, SQL_DRIVER_HDBC, &driverHandle, sizeof driverHandle, nullptr)))
        return 0;
    // A null record means that the handle is not a known connection of this driver, as when the
    // data source belongs to another one.
    ctx->dbc = LookupDbc(HandleId(driverHandle));
    if (ctx->dbc == nullptr)
        return 0;
    if (!ctx->dbc->cn_hasXA) {
        TraceXa(0, "Agent does not support XA");
        return 0;
    }
    return 1;
}

// Disconnects before freeing the handle, as ODBC requires. Clearing the context makes a second
// call harmless and drops the dbc pointer together with the connection it came from.
void XA_DmDisconnect(XA_RmContext* ctx)
{
    if (ctx == nullptr || ctx->dmConn == nullptr)
        return;
    if (const XaDmApi* dm = DriverManager()) {
        dm->disconnect(ctx->dmConn);
        dm->freeHandle(SQL_HANDLE_DBC, ctx->dmConn);
    }
    *ctx = XA_RmContext{};
}

void XA_RmFree(XA_RmContext* ctx)
{
    // The connection has to go first, because an environment cannot be freed while connections are
    // allocated on it. A null ctx skips this step but still drops the reference.
    XA_DmDisconnect(ctx);
    std::lock_guard<std::mutex> hold(g_envLock);
    // The test for 0 keeps an unmatched call from wrapping the unsigned count round to its
    // maximum.
    if (g_dmEnvRefs == 0 || --g_dmEnvRefs != 0)
        return;
    if (g_dmEnv != nullptr) {
        if (const XaDmApi* dm = DriverManager())
            dm->freeHandle(SQL_HANDLE_ENV, g_dmEnv);
        g_dmEnv = nullptr;
    }
}

// The target points into the DbcRecord, so it may be used only while the context stays connected.
// Without a record all its members are null or 0.
XaTarget XA_ContextTarget(const XA_RmContext* ctx)
{
    if (ctx == nullptr || ctx->dbc == nullptr)
        return XaTarget{nullptr, 0, nullptr};
    return XaTarget{&ctx->dbc->agent, ctx->dbc->agentConn, &ctx->dbc->agentLock};
}

// ---------------------------------------------------------------------------
// Per-thread resource managers
// ---------------------------------------------------------------------------
namespace {

std::mutex g_recordLock;
// Counts threads that hold a record; replacing a thread's record leaves it unchanged.
uint32_t g_recordCount = 0;
// Each time the count rises from 0 the slot is new: a thread's value from an
// earlier slot no longer counts.
uint64_t g_slotGeneration = 0;

struct ThreadSlot {
    XA_ThreadRm* rec = nullptr;
    uint64_t generation = 0;
};
thread_local ThreadSlot t_slot;

// The caller must hold g_recordLock. A slot counts only if its generation is current: a first
// record makes the generation 1, and once the count has dropped to 0 the next record makes it 2,
// so a slot still marked 1 is ignored.
XA_ThreadRm* CurrentLocked()
{
    if (g_recordCount == 0 || t_slot.rec == nullptr || t_slot.generation != g_slotGeneration)
        return nullptr;
    return t_slot.rec->threadId == plat_thread_id() ? t_slot.rec : nullptr;
}

// Called without g_recordLock, since the disconnect can take long and XA_RmFree takes locks of its
// own.
void FreeRecord(XA_ThreadRm* rec)
{
    if (rec == nullptr)
        return;
    if (rec->ctx != nullptr) {
        XA_RmFree(rec->ctx);
        delete rec->ctx;
    }
    delete rec;
}

}  // namespace

// A null return changes nothing: the thread keeps its earlier record and the caller still owns
// ctx.
XA_ThreadRm* XA_TlsSetRm(int rmid, const char* xaInfo, XA_RmContext* ctx)
{
    XA_ThreadRm* old;
    XA_ThreadRm* rec = new (std::nothrow) XA_ThreadRm{};
    {
        std::lock_guard<std::mutex> hold(g_recordLock);
        old = CurrentLocked();
        if (rec == nullptr)
            return nullptr;
        if (old == nullptr) {
            if (g_recordCount++ == 0)
                ++g_slotGeneration;
        }
        rec->rmid = static_cast<uint32_t>(rmid);
        rec->threadId = plat_thread_id();
        rec->ctx = ctx;
        // The record starts zeroed, so stopping one byte short of the end leaves a terminator.
        if (xaInfo != nullptr)
            strncpy(rec->xaInfo, xaInfo, sizeof rec->xaInfo - 1);
        t_slot.rec = rec;
        t_slot.generation = g_slotGeneration;
    }
    // The thread's earlier resource manager can no longer be found: release
    // its connection instead of keeping it open for nobody.
    FreeRecord(old);
    return rec;
}

void XA_TlsFreeRm(XA_ThreadRm* rec)
{
    if (rec == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(g_recordLock);
        // A record that is not the calling thread's current one is left alone. The slot is cleared
        // before the record is freed, so no lookup can return a dead pointer.
        if (CurrentLocked() != rec)
            return;
        t_slot = ThreadSlot{};
        if (g_recordCount > 0)
            --g_recordCount;
    }
    FreeRecord(rec);
}

// The pointer remains usable after the lock is released, because only the owning thread can
// replace or free its record.
XA_ThreadRm* XA_TlsGetRm()
{
    std::lock_guard<std::mutex> hold(g_recordLock);
    return CurrentLocked();
}

// A thread has one record at a time: after opening rmid 1 and then rmid 2, a lookup for 1 answers
// null. The cast matches the one made when storing, so negative rmids compare equal too.
XA_ThreadRm* XA_FindRm(int rmid, const char* xaInfo)
{
    XA_ThreadRm* rec = XA_TlsGetRm();
    if (rec == nullptr || rec->rmid != static_cast<uint32_t>(rmid))
        return nullptr;
    if (xaInfo != nullptr && strcmp(rec->xaInfo, xaInfo) != 0)
        return nullptr;
    return rec;
}

uint32_t XA_TlsRecordCount()
{
    std::lock_guard<std::mutex> hold(g_recordLock);
    return g_recordCount;
}

// ---------------------------------------------------------------------------
// Switch entries
// ---------------------------------------------------------------------------
namespace {

int Returned(int rc)
{
    TraceXa(1, "Call returned: %s(%d)", XaCodeName(rc), rc);
    return rc;
}

// The calling thread's resource manager for rmid, as a call target; false
// when the thread opened none with that rmid.
bool ThreadTarget(int rmid, const char* xaInfo, XaTarget* target, XA_ThreadRm** found = nullptr)
{
    XA_ThreadRm* rec = XA_FindRm(rmid, xaInfo);
    if (rec == nullptr || rec->ctx == nullptr || rec->ctx->dbc == nullptr)
        return false;
    *target = XA_ContextTarget(rec->ctx);
    if (found != nullptr)
        *found = rec;
    return true;
}

using XidCall = int (*)(const XaTarget&, XID*, int, long);

int XidEntry(const char* name, XidCall call, XID* xid, int rmid, long flags)
{
    TraceXa(1, "%s(%p, %d, %lX)", name, static_cast<void*>(xid), rmid, static_cast<unsigned long>(flags));
    XaTarget target;
    // These entries carry no xa_info, so the rmid alone selects the record.
    if (!ThreadTarget(rmid, nullptr, &target))
        return Returned(XAER_RMERR);
    return Returned(call(target, xid, rmid, flags));
}

// The data source of an open or close, with the entry's trace line; false
// (traced without a name) when the xa_info holds none.
bool EntryDsn(const char* entry, const char* xaInfo, int rmid, long flags, char (&dsn)[kXaInfoSize])
{
    if (!GetDsnFromXaInfo(xaInfo, dsn, sizeof dsn)) {
        TraceXa(1, "%s(***, %d, %lX)", entry, rmid, static_cast<unsigned long>(flags));
        TraceXa(1, "%s: invalid xaInfo string format", entry);
        return false;
    }
    // Only the data source name is traced: the xa_info doubles as the connect string and may hold
    // a password. When no name is found, asterisks stand in its place.
    TraceXa(1, "%s(%s, %d, %lX)", entry, dsn, rmid, static_cast<unsigned long>(flags));
    return true;
}

}  // namespace

int xa_switch_open(char* xaInfo, int rmid, long flags)
{
    char dsn[kXaInfoSize];
    // A null xa_info also ends here, so the strlen below always has a string. No environment
    // reference has been taken yet, so these early returns have nothing to undo.
    if (!EntryDsn("xa_switch_open", xaInfo, rmid, flags, dsn))
        return Returned(XAER_RMERR);
    // The record keeps the xa_info whole, for close to match it exactly.
    if (strlen(xaInfo) >= kXaInfoSize)
        return Returned(XAER_RMERR);
    auto ctx = std::unique_ptr<XA_RmContext>(new (std::nothrow) XA_RmContext{});
    if (ctx == nullptr)
        return Returned(XAER_RMERR);
    int rc = XAER_RMERR;
    char info[kXaInfoSize];
    // The order matters: the connect needs the environment, and the chain stops at the first
    // failure. Every failure then reaches the XA_RmFree below, which drops the reference that
    // XA_DmEnv takes even when it fails.
    if (XA_DmEnv(ctx.get()) && XA_DmConnect(ctx.get(), xaInfo) && GetXaInfo(dsn, info, sizeof info)) {
        rc = XaCallOpen(XA_ContextTarget(ctx.get()), 1, info, rmid, flags);
        if (rc == XA_OK) {
            // Ownership passes only when the record was stored. Otherwise the agent's open is
            // undone while the connection still exists, and the context is released below.
            if (XA_TlsSetRm(rmid, xaInfo, ctx.get()) != nullptr) {
                ctx.release();  // NOLINT(bugprone-unused-return-value): the TLS entry owns the context now
                return Returned(XA_OK);
            }
            XaCallClose(XA_ContextTarget(ctx.get()), info, rmid, TMNOFLAGS);
            rc = XAER_RMERR;
        }
    }
    XA_RmFree(ctx.get());
    return Returned(rc);
}

int xa_switch_close(char* xaInfo, int rmid, long flags)
{
    char dsn[kXaInfoSize];
    if (!EntryDsn("xa_switch_close", xaInfo, rmid, flags, dsn))
        return Returned(XAER_RMERR);
    XaTarget target;
    XA_ThreadRm* rec = nullptr;
    // Close must come from the thread that opened, with the same rmid and exactly the same xa_info
    // text.
    if (!ThreadTarget(rmid, xaInfo, &target, &rec))
        return Returned(XAER_RMERR);
    int rc = XaCallClose(target, xaInfo, rmid, flags);
    // Freed only after the agent call, because target points into the connection's record. It goes
    // whatever the agent answered, so a second close gets XAER_RMERR.
    XA_TlsFreeRm(rec);
    return Returned(rc);
}

int xa_switch_start(XID* xid, int rmid, long flags)
{
    return XidEntry("xa_switch_start", XaCallStart, xid, rmid, flags);
}

int xa_switch_end(XID* xid, int rmid, long flags) { return XidEntry("xa_switch_end", XaCallEnd, xid, rmid, flags); }

int xa_switch_rollback(XID* xid, int rmid, long flags)
{
    return XidEntry("xa_switch_rollback", XaCallRollback, xid, rmid, flags);
}

int xa_switch_prepare(XID* xid, int rmid, long flags)
{
    return XidEntry("xa_switch_prepare", XaCallPrepare, xid, rmid, flags);
}

int xa_switch_commit(XID* xid, int rmid, long flags)
{
    return XidEntry("xa_switch_commit", XaCallCommit, xid, rmid, flags);
}

int xa_switch_forget(XID* xid, int rmid, long flags)
{
    return XidEntry("xa_switch_forget", XaCallForget, xid, rmid, flags);
}

int xa_switch_recover(XID* xids, long count, int rmid, long flags)
{
    TraceXa(1, "xa_switch_recover(%p, %ld, %d, %lX)", static_cast<void*>(xids), count, rmid,
            static_cast<unsigned long>(flags));
    XaTarget target;
    if (!ThreadTarget(rmid, nullptr, &target))
        return Returned(XAER_RMERR);
    return Returned(XaCallRecover(target, xids, count, rmid, flags));
}

int xa_switch_complete(int* handle, int* result, int rmid, long flags)
{
    TraceXa(1, "xa_switch_complete(%d,, %d, %lX)", handle != nullptr ? *handle : 0, rmid,
            static_cast<unsigned long>(flags));
    XaTarget target;
    // Without a resource manager *result is left as it was, unlike a missing verb, for which
    // XaCallComplete stores 0.
    if (!ThreadTarget(rmid, nullptr, &target))
        return Returned(XAER_RMERR);
    return Returned(XaCallComplete(target, handle, result, rmid, flags));
}
