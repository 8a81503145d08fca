// CallODBC: the single gate between the driver manager and the driver.
#include <cstdio>
#include <new>

#include "driver/driver.h"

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

void TraceEntry(const CallDesc* desc, uint32_t id, unsigned long tid, va_list args)
{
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
    if (desc->argFormat != nullptr && desc->argFormat[0] != '\0') {
        char line[kArgLineSize];
        va_list copy;
        va_copy(copy, args);
        // The row's format is checked against its signature at compile time
        // (calltable.cc).
        vsnprintf(line, sizeof line, desc->argFormat, copy);
        va_end(copy);
        Trace("%s", line);
    }
}

// Runs the row's implementation; a row without one answers IM001. No
// exception leaves: memory exhaustion becomes S1001, anything else S1000.
SQLRETURN RunImpl(const CallDesc* desc, HandleHead* record, va_list* args)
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
    MsgFreeAll(&record->messages);
    record->error = 0;
}

SQLRETURN Dispatch(const CallDesc* desc, uint32_t id, va_list* args)
{
    const uint32_t kind = desc->kind;
    if (kind == HK_None) {
        crit_enter(&HandleLock);
        SQLRETURN rc = RunImpl(desc, nullptr, args);
        crit_leave(&HandleLock);
        return rc;
    }
    if (kind == HK_Env) {
        // The whole environment call runs under HandleLock.
        crit_enter(&HandleLock);
        HandleHead* env = LookupRecord(kind, id);
        if (env == nullptr) {
            crit_leave(&HandleLock);
            return SQL_INVALID_HANDLE;
        }
        if (desc->clearDiag)
            ClearDiag(env);
        SQLRETURN rc = RunImpl(desc, env, args);
        crit_leave(&HandleLock);
        return rc;
    }
    if (kind != HK_Dbc && kind != HK_Stmt && kind != HK_Desc) {
        Trace("CallODBC: internal error");
        return SQL_ERROR;
    }

    // Connection, statement, descriptor: lookup and busy mark under
    // HandleLock; the implementation runs under the connection's callLock and
    // the SerialLock only.
    crit_enter(&HandleLock);
    HandleHead* rec = LookupRecord(kind, id);
    DbcRecord* dbc = OwningDbc(rec);
    if (rec == nullptr || dbc == nullptr) {
        crit_leave(&HandleLock);
        return SQL_INVALID_HANDLE;
    }
    if (dbc->busy != nullptr) {
        SQLRETURN rc;
        if (kind != HK_Dbc && dbc->busy == rec) {
            rc = SQL_STILL_EXECUTING;
        } else {
            rec->error = ERR_S1010;
            rc = SQL_ERROR;
        }
        crit_leave(&HandleLock);
        return rc;
    }
    dbc->busy = rec;
    const bool threadSafe = AgentThreadSafe.load();
    crit_leave(&HandleLock);

    if (desc->clearDiag)
        ClearDiag(rec);
    crit_enter(&dbc->callLock);
    if (!threadSafe)
        crit_enter(&SerialLock);
    SQLRETURN rc = RunImpl(desc, rec, args);
    if (!threadSafe)
        crit_leave(&SerialLock);
    crit_leave(&dbc->callLock);

    // `rec` may be gone now (a statement or descriptor freed by its own call);
    // only the connection is touched below.
    if (dbc->tag == kTagReleased) {
        // The call freed its connection: it left every table inside the call,
        // so nobody else can reach it.
        CN_Destroy(dbc);
        return rc;
    }
    if (rc != SQL_SUCCESS && dbc->failoverNotify != nullptr && desc->clearDiag)
        rc = NotifyFailover(dbc, kind, rc);
    crit_enter(&HandleLock);
    dbc->busy = nullptr;
    crit_leave(&HandleLock);
    return rc;
}

}  // namespace

SQLRETURN CallODBC(const CallDesc* desc, ...)
{
    if (!TablesReady.load() || desc == nullptr)
        return SQL_ERROR;
    va_list args;
    va_start(args, desc);
    uint32_t id = 0;
    if (desc->kind >= HK_Env && desc->kind <= HK_Desc)
        id = va_arg(args, uint32_t);
    unsigned long tid = 0;
    if (TraceOn()) {
        tid = static_cast<unsigned long>(plat_thread_id());
        TraceEntry(desc, id, tid, args);
    }
    SQLRETURN rc = Dispatch(desc, id, &args);
    va_end(args);
    if (TraceOn()) {
        if (tid == 0)
            tid = static_cast<unsigned long>(plat_thread_id());
        Trace("[%lX] SQL%s: returning SQL_%s", tid, desc->name, ReturnCodeName(rc));
    }
    return rc;
}
