// Connection, statement and descriptor records: their allocation, lists and
// release. Connection set-up, the statement layer and the descriptor layer
// add their own work to these functions; what is here is the part the handle
// tables, the dispatcher and shut-down rely on.
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/conn.h"
#include "driver/driver.h"
#include "dtc/dtc.h"
#include "scrs/scrs.h"
#include "stmt/stmt_fetch.h"

// Constant-initialised (all empty) before any registration runs.
constinit StmtLayerHooks g_stmtHooks{};

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------

DbcRecord* CN_Alloc(EnvRecord* env)
{
    auto* dbc = new (std::nothrow) DbcRecord();
    if (dbc == nullptr) {
        if (env != nullptr)
            env->error = ERR_S1001;
        return nullptr;
    }
    dbc->tag = kTagDbc;
    dbc->env = env;
    if (env != nullptr) {
        dbc->next = env->conns;
        env->conns = dbc;
        dbc->serial = ++env->connCounter;
    }
    dbc->error = 0;
    dbc->state = 1;
    dbc->connectWait = 120;
    dbc->flags = kDbcAutocommit;
    dbc->cs.loginTimeout = 120;
    dbc->cs.explicitAutocommit = -1;
    dbc->cs.explicitAccessMode = -1;
    dbc->cursorDefaults = new (std::nothrow) SCR_CursorState();
    if (dbc->cursorDefaults == nullptr) {
        if (env != nullptr) {
            env->conns = dbc->next;
            env->error = ERR_S1001;
        }
        delete dbc;
        return nullptr;
    }
    SCR_InitCursorState(dbc->cursorDefaults, 0, 0, &dbc->agent, dbc);
    crit_init(&dbc->agentLock);
    crit_init(&dbc->callLock);
    CN_Reset(dbc);
    return dbc;
}

void CN_Reset(DbcRecord* dbc)
{
    memset(dbc->stmtTableA, 0xFF, sizeof dbc->stmtTableA);
    memset(dbc->stmtTableB, 0xFF, sizeof dbc->stmtTableB);
    for (void*& p : dbc->ownedPtrs) {
        free(p);
        p = nullptr;
    }
    CN_ResetInfoCache(dbc);
}

void CN_FreeStrings(DbcRecord* dbc)
{
    for (char*& s : dbc->settings) {
        free(s);
        s = nullptr;
    }
    for (char*& s : dbc->extraSettings) {
        free(s);
        s = nullptr;
    }
}

int CN_Disconnect(DbcRecord* dbc)
{
    if (dbc->state == 2) {
        while (dbc->stmts != nullptr) {
            StmtRecord* stmt = dbc->stmts;
            // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete): StmtFree unlinks the statement from dbc->stmts
            StmtClose(stmt);
            StmtFree(stmt);
        }
        if (dbc->dtc != nullptr) {
            int refs = RD_Release(dbc->dtc);
            dbc->dtc = nullptr;
            dbc->dtcEnlisted = 0;
            if (refs > 0)
                return ERR_25000;
        }
        int rc = OpCall(&dbc->agent, &OpTable::Disconnect, dbc->agentConn);
        if (rc != 0) {
            CN_GetAgentErrorsTo(dbc, nullptr);
            return rc;
        }
        OpCall(&dbc->agent, &OpTable::FreeEnv, dbc->agentEnv);
        dbc->state = 1;
        dbc->agentConn = 0;
        dbc->agentEnv = 0;
    }
    if (dbc->convType == 1) {
        dbc->convType = 0;
        dbc->convRows = 0;
        dbc->convTable = nullptr;
    }
    DescFreeUser(dbc);
    CN_Reset(dbc);
    return 0;
}

void CN_Free(DbcRecord* dbc, bool insideOwnCall)
{
    CN_FreeStrings(dbc);
    for (char*& s : dbc->moreSettings) {
        free(s);
        s = nullptr;
    }
    if (dbc->env != nullptr) {
        for (DbcRecord** link = &dbc->env->conns; *link != nullptr; link = &(*link)->next) {
            if (*link == dbc) {
                *link = dbc->next;
                break;
            }
        }
    }
    MsgFreeAll(&dbc->messages);
    CN_Reset(dbc);
    dbc->tag = kTagReleased;
    dbc->state = 0;
    HT_Remove(&DbcTable, dbc->handle);
    if (!insideOwnCall)
        CN_Destroy(dbc);
}

void CN_Destroy(DbcRecord* dbc)
{
    CN_ResetInfoCache(dbc);
    free(dbc->cs.translateDll);
    delete dbc->cursorDefaults;
    crit_delete(&dbc->agentLock);
    crit_delete(&dbc->callLock);
    delete dbc;
}

// ---------------------------------------------------------------------------
// Statement
// ---------------------------------------------------------------------------

static void UnlinkStmt(StmtRecord* stmt)
{
    if (stmt->dbc == nullptr)
        return;
    for (StmtRecord** link = &stmt->dbc->stmts; *link != nullptr; link = &(*link)->next) {
        if (*link == stmt) {
            *link = stmt->next;
            break;
        }
    }
}

static void FreeImplicitDescs(StmtRecord* stmt)
{
    for (DescRecord** d : {&stmt->ard, &stmt->apd, &stmt->ird, &stmt->ipd}) {
        if (*d != nullptr) {
            DescRecord* desc = *d;
            *d = nullptr;
            DescFree(desc);
        }
    }
    stmt->curArd = nullptr;
    stmt->curApd = nullptr;
}

// Deletes the record and takes it out of its table; under HandleLock, so that
// a lookup on another thread sees either the whole record or none.
static void ReleaseStmt(StmtRecord* stmt)
{
    crit_enter(&HandleLock);
    stmt->tag = kTagReleased;
    stmt->state = StmtState::Released;
    HT_Remove(&StmtTable, stmt->handle);
    if (stmt->cursor != nullptr) {
        SCR_ClearRowset(stmt->cursor);
        delete stmt->cursor;
    }
    delete stmt;
    crit_leave(&HandleLock);
}

StmtRecord* StmtOpen(DbcRecord* dbc)
{
    auto* stmt = new (std::nothrow) StmtRecord();
    if (stmt == nullptr) {
        dbc->error = ERR_S1001;
        return nullptr;
    }
    uint32_t cursor = 0;
    int rc = OpCall(&dbc->agent, &OpTable::AllocCursor, dbc->agentConn, &cursor);
    if (rc != 0) {
        Trace("Unable to allocate statement handle");
        delete stmt;
        dbc->error = static_cast<uint32_t>(rc);
        return nullptr;
    }
    stmt->tag = kTagStmt;
    stmt->dbc = dbc;
    stmt->agent = &dbc->agent;
    stmt->agentCursor = cursor;
    stmt->next = dbc->stmts;
    dbc->stmts = stmt;
    stmt->state = StmtState::Allocated;
    stmt->error = 0;
    stmt->serial = ++dbc->stmtSerial;
    memcpy(stmt->options, dbc->stmtDefaults, sizeof stmt->options);
    stmt->asyncEnable = dbc->cs.asyncEnable;
    stmt->counters[0] = 1;
    stmt->counters[1] = 0;
    stmt->stmtFlags = dbc->cn_needbind ? kStmtNeedBind : 0;
    stmt->rowCount = -1;
    stmt->cursor = new (std::nothrow) SCR_CursorState();
    if (stmt->cursor == nullptr ||
        SCR_InitCursorStateFromStmt(stmt->cursor, cursor, dbc->agentConn, &dbc->agent, stmt) != 0) {
        OpCall(&dbc->agent, &OpTable::FreeCursor, cursor);
        UnlinkStmt(stmt);
        delete stmt->cursor;
        delete stmt;
        dbc->error = ERR_S1001;
        return nullptr;
    }
    const uint16_t kinds[] = {DESC_ARD, DESC_APD, DESC_IRD, DESC_IPD};
    for (uint16_t kind : kinds) {
        DescRecord* desc = DescAlloc(kind, DESC_IMPLICIT, stmt, nullptr);
        uint32_t id = 0;
        int code = desc == nullptr ? static_cast<int>(ERR_S1001) : HT_Add(&DescTable, &id, desc);
        if (code != 0) {
            // DescAlloc linked the new descriptor into the statement: freeing
            // the statement's implicit descriptors frees it too (once).
            FreeImplicitDescs(stmt);
            OpCall(&dbc->agent, &OpTable::FreeCursor, cursor);
            UnlinkStmt(stmt);
            MsgFreeAll(&stmt->messages);
            ReleaseStmt(stmt);
            dbc->error = static_cast<uint32_t>(code);
            return nullptr;
        }
        desc->handle = id;
    }
    return stmt;
}

void StmtClose(StmtRecord* stmt)
{
    stmt->needData = 0;
    if (stmt->cursor != nullptr)
        SCR_ResetCursorPos(stmt->cursor);
    if (g_stmtHooks.fetchReset != nullptr)
        g_stmtHooks.fetchReset(stmt);
    if (stmt->state == StmtState::Executed) {
        OpCall(stmt->agent, &OpTable::CloseCursor, stmt->agentCursor);
        stmt->state = StmtState::Allocated;
        stmt->stmtFlags &= static_cast<uint16_t>(~kStmtCursorOpen);
    }
}

void StmtFree(StmtRecord* stmt)
{
    if (g_stmtHooks.fetchRelease != nullptr)
        g_stmtHooks.fetchRelease(stmt);
    if (g_stmtHooks.execRelease != nullptr)
        g_stmtHooks.execRelease(stmt);
    FreeImplicitDescs(stmt);
    OpCall(stmt->agent, &OpTable::FreeCursor, stmt->agentCursor);
    UnlinkStmt(stmt);
    MsgFreeAll(&stmt->messages);
    ReleaseStmt(stmt);
}

int StmtRowCount(StmtRecord* stmt, SQLLEN* count)
{
    *count = stmt->rowCount;
    return 0;
}

SQLRETURN DoCancel(uint32_t id)
{
    if (TraceOn())
        Trace("\nSQLCancel hStmt=%lX", static_cast<unsigned long>(id));
    if (!TablesReady.load())
        return SQL_ERROR;
    crit_enter(&HandleLock);
    auto* stmt = static_cast<StmtRecord*>(HT_Lookup(&StmtTable, id));
    if (stmt == nullptr || stmt->tag != kTagStmt) {
        crit_leave(&HandleLock);
        Trace("SQLCancel: returning SQL_INVALID_HANDLE");
        return SQL_INVALID_HANDLE;
    }
    DbcRecord* dbc = stmt->dbc;
    // Read once: a call that ends clears the mark without HandleLock, and
    // every choice below is about the same moment (no call can begin while
    // HandleLock is held).
    HandleHead* const busy = dbc != nullptr ? dbc->busy.load() : nullptr;
    if (busy != nullptr && busy != stmt) {
        // Idle statement while another record of the connection is inside a
        // call: the agent belongs to that call. Nothing is running here to
        // cancel, so nothing is touched.
        stmt->needData = 0;
        crit_leave(&HandleLock);
        Trace("SQLCancel: returning SQL_SUCCESS");
        return SQL_SUCCESS;
    }
    if (busy == nullptr && StmtCancelSetPosDae(stmt)) {
        // A change through the cursor waiting for its values is abandoned;
        // the cursor and its rowset stay.
        stmt->error = 0;
        crit_leave(&HandleLock);
        Trace("SQLCancel: returning SQL_SUCCESS");
        return SQL_SUCCESS;
    }
    if (busy == nullptr) {
        // No call of this statement is running: cancelling closes it. The
        // statement is marked busy and the agent reached under the same
        // locks as a call, so no other call can enter the connection and no
        // other connection's call runs in the agent meanwhile.
        if (dbc != nullptr)
            MarkBusy(dbc, stmt);
        const bool threadSafe = AgentThreadSafe.load();
        crit_leave(&HandleLock);
        if (dbc != nullptr)
            crit_enter(&dbc->callLock);
        if (!threadSafe)
            crit_enter(&SerialLock);
        stmt->needData = 0;
        StmtClose(stmt);
        stmt->error = ERR_01S05;
        if (!threadSafe)
            crit_leave(&SerialLock);
        if (dbc != nullptr)
            crit_leave(&dbc->callLock);
        crit_enter(&HandleLock);
        if (dbc != nullptr)
            ClearBusy(dbc);
        crit_leave(&HandleLock);
        Trace("SQLCancel: returning SQL_SUCCESS_WITH_INFO");
        return SQL_SUCCESS_WITH_INFO;
    }
    // The statement is inside a call on another thread: ask the agent to
    // interrupt it (a first prepare too: the agent interrupts only what is
    // running on its cursor).
    SQLRETURN rc = SQL_SUCCESS;
    if ((stmt->agent == nullptr || (stmt->agent->flags & 0x1) == 0) && stmt->state != StmtState::Released) {
        int code = OpCall(stmt->agent, &OpTable::Cancel, stmt->agentCursor);
        if (code != 0) {
            stmt->error = static_cast<uint32_t>(code);
            rc = SQL_ERROR;
        }
    }
    stmt->needData = 0;
    crit_leave(&HandleLock);
    Trace("SQLCancel: returning %d", rc);
    return rc;
}

// ---------------------------------------------------------------------------
// Descriptor
// ---------------------------------------------------------------------------

DescRecord* DescAlloc(uint16_t kind, uint16_t alloc, StmtRecord* stmt, DbcRecord* dbc)
{
    auto* desc = new (std::nothrow) DescRecord();
    if (desc == nullptr) {
        if (alloc == DESC_IMPLICIT && stmt != nullptr)
            stmt->error = ERR_S1001;
        else if (dbc != nullptr)
            dbc->error = ERR_S1001;
        return nullptr;
    }
    desc->tag = kTagDesc;
    desc->kind = kind;
    desc->alloc = alloc;
    if (alloc == DESC_IMPLICIT) {
        desc->stmt = stmt;
        if (stmt != nullptr) {
            switch (kind) {
            case DESC_IRD:
                stmt->ird = desc;
                break;
            case DESC_ARD:
                stmt->ard = stmt->curArd = desc;
                break;
            case DESC_IPD:
                stmt->ipd = desc;
                break;
            case DESC_APD:
                stmt->apd = stmt->curApd = desc;
                break;
            default:
                break;
            }
        }
    } else {
        desc->dbc = dbc;
    }
    return desc;
}

void DescFree(DescRecord* desc)
{
    crit_enter(&HandleLock);
    if (desc->alloc != DESC_IMPLICIT) {
        // Statements that use it return to their implicit descriptors.
        HT_Lock(&StmtTable);
        for (uint32_t i = 0; i < StmtTable.capacity; ++i) {
            if (StmtTable.slots[i].tag == 0)
                continue;
            auto* stmt = static_cast<StmtRecord*>(StmtTable.slots[i].object);
            // Their column and parameter bindings are rebuilt from the
            // implicit descriptors' records.
            if (stmt->curArd == desc) {
                stmt->curArd = stmt->ard;
                if (g_stmtHooks.applyARD != nullptr && stmt->ard != nullptr)
                    g_stmtHooks.applyARD(stmt, stmt->ard);
            }
            if (stmt->curApd == desc) {
                stmt->curApd = stmt->apd;
                if (g_stmtHooks.applyAPD != nullptr && stmt->apd != nullptr)
                    g_stmtHooks.applyAPD(stmt, stmt->apd);
            }
        }
        HT_Unlock(&StmtTable);
    }
    MsgFreeAll(&desc->messages);
    if (g_stmtHooks.descRelease != nullptr)
        g_stmtHooks.descRelease(desc);
    desc->tag = kTagReleased;
    HT_Remove(&DescTable, desc->handle);
    delete desc;
    crit_leave(&HandleLock);
}

void DescFreeUser(DbcRecord* dbc)
{
    PlatLock lock(&HandleLock);
    // Freed one at a time: each pass finds the next one of the connection.
    for (;;) {
        DescRecord* found = nullptr;
        HT_Lock(&DescTable);
        for (uint32_t i = 0; i < DescTable.capacity && found == nullptr; ++i) {
            if (DescTable.slots[i].tag == 0)
                continue;
            auto* desc = static_cast<DescRecord*>(DescTable.slots[i].object);
            if (desc->alloc == DESC_EXPLICIT && desc->dbc == dbc)
                found = desc;
        }
        HT_Unlock(&DescTable);
        if (found == nullptr)
            break;
        DescFree(found);
    }
}
