// CallODBC: the single gate between the driver manager and the driver.
#include <cstdio>
#include <new>

#include "driver/driver.h"

static_assert(kErrNotSupported == ERR_IM001 && kErrNoMemory == ERR_S1001, "the slots' own answers are these rows");

const char* ReturnCodeName(SQLRETURN rc)
{
    switch (rc) {
    case SQL_INVALID_HANDLE:
        return "INVALID_HANDLE";
    case SQL_ERROR:
        return "ERROR";
    case SQL_SUCCESS:
        return "SUCCESS";
    case SQL_SUCCESS_WITH_INFO:
        return "SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING:
        return "STILL_EXECUTING";
    case SQL_NEED_DATA:
        return "NEED_DATA";
    case SQL_NO_DATA:
        return "NO_DATA_FOUND";
    default:
        return "UNKNOWN_ERROR";
    }
}

namespace {

constexpr size_t kArgLineSize = 250;

void TraceEntry(const CallDesc* desc, uint32_t id, const void* args, CallTraceArgs traceArgs)
{
    const auto tid = static_cast<unsigned long>(plat_thread_id());
    switch (desc->kind) {
    case HK_Env:
        Trace("\n[%lX] SQL%s hEnv=%lX", tid, desc->name, static_cast<unsigned long>(id));
        break;
    case HK_Dbc:
        Trace("\n[%lX] SQL%s hDbc=%lX", tid, desc->name, static_cast<unsigned long>(id));
        break;
    case HK_Stmt:
        Trace("\n[%lX] SQL%s hStmt=%lX", tid, desc->name, static_cast<unsigned long>(id));
        break;
    case HK_Desc:
        Trace("\n[%lX] SQL%s hDesc=%lX", tid, desc->name, static_cast<unsigned long>(id));
        break;
    default:
        Trace("\n[%lX] SQL%s", tid, desc->name);
        break;
    }
    if (desc->argFormat != nullptr && desc->argFormat[0] != '\0' && traceArgs != nullptr)
        traceArgs(desc, args);
}

// Runs the row's implementation; a row without one answers IM001. No
// exception leaves: memory exhaustion becomes S1001, anything else S1000.
SQLRETURN RunImpl(const CallDesc* desc, HandleHead* record, const void* args)
{
    if (desc->impl == nullptr)
        return SetError(record, ERR_IM001);
    try {
        return desc->impl(record, args);
    } catch (const std::bad_alloc&) {
        return SetError(record, ERR_S1001);
    } catch (...) {
        return SetError(record, ERR_S1000);
    }
}

void ClearDiag(HandleHead* record)
{
    // Most calls find nothing to clear.
    if (record->messages.head != nullptr)
        MsgFreeAll(&record->messages);
    record->error = 0;
}

// A CritSection held for a scope (crit_enter and crit_leave, which pass a
// null one by).
class Held {
public:
    explicit Held(CritSection* cs) : cs_(cs) { crit_enter(cs); }
    ~Held() { unlock(); }
    void unlock()
    {
        crit_leave(cs_);
        cs_ = nullptr;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    CritSection* cs_;
};

// How the busy rule treats a row of a connection, statement or descriptor.
enum class CallClass {
    Ordinary,    // refused while another record of the connection is inside a call
    Diagnostic,  // never refused: runs under HandleLock alone
    Free,        // never refused: waits for the connection, then runs as any call
};

CallClass ClassOf(const CallDesc* desc)
{
    // The diagnostic rows are the only ones that keep the earlier diagnostics.
    if (desc->clearDiag == 0)
        return CallClass::Diagnostic;
    if (desc == &TC_FreeHandle2.desc || desc == &TC_FreeHandle3.desc || desc == &TC_FreeHandle4.desc)
        return CallClass::Free;
    return CallClass::Ordinary;
}

// What the busy rule decided for a call that is not simply let in.
struct BusyDecision {
    bool run;      // the call goes on as any call, with `rec` and `dbc`
    SQLRETURN rc;  // otherwise its answer
    HandleHead* rec;
    DbcRecord* dbc;
};

// The busy rule for a diagnostic call, or a call that found its connection
// busy; under HandleLock (a wait lets it go meanwhile). Every decision reads
// the busy mark once: the call inside may end (ReleaseBusy) while this one
// looks.
[[gnu::noinline]] BusyDecision DecideBusy(const CallDesc* desc, uint32_t id, const void* args)
{
    const uint32_t kind = desc->kind;
    const CallClass cls = ClassOf(desc);
    for (;;) {
        HandleHead* rec = LookupRecord(kind, id);
        DbcRecord* dbc = OwningDbc(rec);
        if (rec == nullptr || dbc == nullptr)
            return {false, SQL_INVALID_HANDLE, nullptr, nullptr};
        HandleHead* const busy = dbc->busy.load();
        if (busy == nullptr && cls != CallClass::Diagnostic)
            return {true, SQL_SUCCESS, rec, dbc};
        // A busy mark of this very thread: a callback from inside its own
        // call (the failover notice); waiting would never end.
        const bool ownThread = busy != nullptr && dbc->busyThread == CallerThread();
        if (cls == CallClass::Diagnostic) {
            if (busy != rec || ownThread)
                return {false, RunImpl(desc, rec, args), nullptr, nullptr};
        } else if (cls == CallClass::Ordinary && busy != rec) {
            // Refused: the record is no other call's, so its diagnostics
            // are written under HandleLock like every diagnostic read.
            ClearDiag(rec);
            return {false, SetError(rec, ERR_S1010), nullptr, nullptr};
        } else if (ownThread) {
            if (cls == CallClass::Ordinary && kind != HK_Dbc)
                return {false, SQL_STILL_EXECUTING, nullptr, nullptr};
            return {false, SetError(rec, ERR_S1010), nullptr, nullptr};
        } else if (cls == CallClass::Ordinary && kind != HK_Dbc) {
            // The same statement or descriptor is inside a call.
            return {false, SQL_STILL_EXECUTING, nullptr, nullptr};
        }
        // The connection handle inside another thread's call (its
        // diagnostics belong to that call), or a free: wait for the turn.
        WaitForConnection(dbc);
    }
}

// Connection, statement and descriptor calls. Lookup, the busy rule and the
// busy mark are under HandleLock; the implementation runs under the
// connection's callLock and the SerialLock only. Diagnostics run under
// HandleLock instead: every write of a refusal happens under it too, and the
// record of the running call is the only one its call writes, so a
// diagnostic call waits only when it asks about that very record.
SQLRETURN DispatchOnConnection(const CallDesc* desc, uint32_t id, const void* args)
{
    Held handles(&HandleLock);
    HandleHead* rec = LookupRecord(desc->kind, id);
    DbcRecord* dbc = OwningDbc(rec);
    if (dbc == nullptr)
        return SQL_INVALID_HANDLE;
    // The common call: not a diagnostic one, on a connection no call is
    // inside. Anything else is for the busy rule.
    if (desc->clearDiag == 0 || dbc->busy.load() != nullptr) {
        const BusyDecision d = DecideBusy(desc, id, args);
        if (!d.run)
            return d.rc;
        rec = d.rec;
        dbc = d.dbc;
    }
    MarkBusy(dbc, rec);
    const bool threadSafe = AgentThreadSafe.load();
    ClearDiag(rec);
    handles.unlock();

    SQLRETURN rc;
    {
        Held call(&dbc->callLock);
        Held serial(threadSafe ? nullptr : &SerialLock);
        rc = RunImpl(desc, rec, args);
    }

    // `rec` may be gone now (a statement or descriptor freed by its own call);
    // only the connection is touched below.
    if (dbc->tag == kTagReleased) {
        // The call freed its connection: it left every table inside the call,
        // so nobody else can reach it; whoever waited for it finds it gone.
        CN_Destroy(dbc);
        WakeWaiters();
        return rc;
    }
    if (rc != SQL_SUCCESS && dbc->failoverNotify != nullptr)
        rc = NotifyFailover(dbc, desc->kind, rc);
    ReleaseBusy(dbc);
    return rc;
}

SQLRETURN Dispatch(const CallDesc* desc, uint32_t id, const void* args)
{
    const uint32_t kind = desc->kind;
    if (kind == HK_Stmt || kind == HK_Dbc || kind == HK_Desc)
        return DispatchOnConnection(desc, id, args);
    if (kind == HK_None) {
        Held handles(&HandleLock);
        return RunImpl(desc, nullptr, args);
    }
    if (kind == HK_Env) {
        // The whole environment call runs under HandleLock.
        Held handles(&HandleLock);
        HandleHead* env = LookupRecord(kind, id);
        if (env == nullptr)
            return SQL_INVALID_HANDLE;
        if (desc->clearDiag)
            ClearDiag(env);
        return RunImpl(desc, env, args);
    }
    Trace("CallODBC: internal error");
    return SQL_ERROR;
}

}  // namespace

void TraceCallArgs(const CallDesc* desc, ...)
{
    char line[kArgLineSize];
    va_list args;
    va_start(args, desc);
    // The row's format is checked against its signature at compile time
    // (calltable.cc).
    vsnprintf(line, sizeof line, desc->argFormat, args);
    va_end(args);
    Trace("%s", line);
}

SQLRETURN CallODBC(const CallDesc* desc, uint32_t id, const void* args, CallTraceArgs traceArgs)
{
    if (!TablesReady.load() || desc == nullptr)
        return SQL_ERROR;
    if (TraceOn())
        TraceEntry(desc, id, args, traceArgs);
    // RunImpl answers what an implementation throws; this is the net for
    // the dispatcher's own work (nothing is thrown back to the application).
    SQLRETURN rc = SQL_ERROR;
    try {
        rc = Dispatch(desc, id, args);
    } catch (...) {  // NOLINT(bugprone-empty-catch): answered with SQL_ERROR
    }
    // The call may have opened or closed the trace.
    if (TraceOn())
        Trace("[%lX] SQL%s: returning SQL_%s", static_cast<unsigned long>(plat_thread_id()), desc->name,
              ReturnCodeName(rc));
    return rc;
}
