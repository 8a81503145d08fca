// Agent connections: connect and disconnect (slots 5 and 6), commit and
// rollback (slots 21 and 22), and the transaction state machine through which
// every other part of the agent begins, commits and rolls back work.
#include <cstdlib>
#include <cstring>
#include <new>

#include "drv_pro9/agent.h"
#include "drv_pro9/oa_initsql.h"
#include "util/util.h"

ConnOptions g_ConnOptions;

namespace {

char* DupOrEmpty(const char* text) { return strdup(text != nullptr ? text : ""); }

void FreeConnRecord(OA_Conn* conn)
{
    if (conn->scr != nullptr && OA_GetLibraryHooks().releaseConn != nullptr)
        OA_GetLibraryHooks().releaseConn(conn->scr);
    OA_ErrorListFree(&conn->errors);
    free(conn->user);
    free(conn->database);
    free(conn->options.initialSql);
    free(conn->options.sqlDbmsName);
    delete conn;
}

// The statement road of the initial SQL file, through the agent's own table.
OA_Agent OwnBinding() { return OA_Agent{0, const_cast<OpTable*>(OA_OwnOpTable())}; }

int InitSqlPrepare(void* c, const char* text, uint32_t* cursor)
{
    auto* conn = static_cast<OA_Conn*>(c);
    OA_Agent own = OwnBinding();
    int rc = OpCall(&own, &OpTable::AllocCursor, conn->handle, cursor);
    if (rc != 0)
        return rc;
    return OpCall(&own, &OpTable::Prepare, *cursor, text);
}

int InitSqlExecute(void* c, uint32_t cursor)
{
    auto* conn = static_cast<OA_Conn*>(c);
    OA_Cursor* cur = OA_LookupCursor(cursor);
    if (cur == nullptr || cur->db == nullptr)
        return ERR_S1009;
    // The statement is the application's first: it opens the transaction
    // the agent ends, and autocommit commits it as it would any statement.
    OA_Transact(conn, OA_TXN_BEGIN);
    int rc = DB_ExecImmediate(conn->db, cur->db);
    if (conn->autocommit) {
        const int crc = OA_Transact(conn, OA_TXN_COMMIT);
        if (rc == 0)
            rc = crc;
    }
    return rc;
}

void InitSqlRelease(void*, uint32_t cursor)
{
    OA_Agent own = OwnBinding();
    OpCall(&own, &OpTable::FreeCursor, cursor);
}

bool HasWideMarker(const char* options)
{
#if DRV_UNICODE
    return options != nullptr && strlen(options) >= 4 && memcmp(options, kOaWideMarker, 4) == 0;
#else
    (void)options;
    return false;
#endif
}

}  // namespace

uint32_t OA_ParseDynCursSensitivity(const char* text)
{
    if (text == nullptr)
        return 0;
    switch (text[0]) {
    case 'd':
    case 'D':
        return 2;
    case 'h':
    case 'H':
        return 1;
    default:
        return 0;
    }
}

const char* OA_DynCursSensitivityName(uint32_t value)
{
    switch (value) {
    case 1:
        return "HIGH";
    case 2:
        return "DISABLED";
    default:
        return "LOW";
    }
}

int OA_Connect(uint32_t envHandle, OA_ConnectArgs* args, uint32_t* connOut)
{
    OA_Env* env = OA_LookupEnv(envHandle);
    if (env == nullptr || args == nullptr || connOut == nullptr)
        return ERR_S1009;
    *connOut = 0;
    auto* conn = new (std::nothrow) OA_Conn();
    if (conn == nullptr)
        return ERR_S1001;

    if (args->connOptions == nullptr) {
        // The connection takes over the process-wide block's two texts.
        conn->options = g_ConnOptions;
        g_ConnOptions.initialSql = nullptr;
        g_ConnOptions.sqlDbmsName = nullptr;
    } else {
        // A block of the caller's stays the caller's: the texts are copied.
        const ConnOptions& given = *args->connOptions;
        conn->options = given;
        conn->options.initialSql = given.initialSql != nullptr ? strdup(given.initialSql) : nullptr;
        conn->options.sqlDbmsName = given.sqlDbmsName != nullptr ? strdup(given.sqlDbmsName) : nullptr;
        if ((given.initialSql != nullptr && conn->options.initialSql == nullptr) ||
            (given.sqlDbmsName != nullptr && conn->options.sqlDbmsName == nullptr)) {
            FreeConnRecord(conn);
            return ERR_S1001;
        }
    }

    conn->wide = HasWideMarker(args->options) ? 1 : 0;
    conn->odbcVersion = 2;
    conn->env = env;
    conn->user = DupOrEmpty(args->user);
    conn->database = DupOrEmpty(args->database);
    if (conn->user == nullptr || conn->database == nullptr) {
        FreeConnRecord(conn);
        return ERR_S1001;
    }
    conn->readOnly = args->readOnly != 0 ? 1 : 0;
    conn->readOnlyAttr = conn->readOnly;

    int rc = DB_AllocConnection(env->db, conn, &conn->db, args->user != nullptr ? args->user : "",
                                args->password != nullptr ? args->password : "", conn->database, args->serverOptions);
    if (rc == 0) {
        rc = DB_Connect(conn->db);
        if (rc != 0) {
            DB_FreeConnection(conn->db);
            conn->db = nullptr;
        }
    }
    if (rc != 0) {
        FreeConnRecord(conn);
        return rc;
    }

    OA_Transact(conn, conn->options.noAutoCommit ? OA_TXN_AUTOCOMMIT_OFF : OA_TXN_AUTOCOMMIT_ON);
    // Every configured level is set, repeatable read too: the database starts
    // each connection at read committed, and the level a connection reports
    // must be the level it runs at. Not configured (0): nothing is set.
    if (conn->options.defaultTxnIso != 0)
        DB_SetIsolation(conn->db, conn->options.defaultTxnIso);

    rc = DB_SetOption(conn->db, 1, 1, static_cast<uintptr_t>(static_cast<uint32_t>(conn->options.maxRows)));
    if (rc == 0)
        rc = DB_GetOption(conn->db, 2, 5, &conn->endResultCommit);
    if (rc == 0)
        rc = OA_Register(&g_oaConnTable, conn, &conn->handle);
    if (rc != 0) {
        DB_Disconnect(conn->db);
        DB_FreeConnection(conn->db);
        conn->db = nullptr;
        FreeConnRecord(conn);
        return rc;
    }
    *connOut = conn->handle;

    if (conn->options.initialSql != nullptr && conn->options.initialSql[0] != '\0') {
        InitSqlOps ops = {conn, InitSqlPrepare, InitSqlExecute, InitSqlRelease};
        InitSql_Run(&ops, conn->options.initialSql);  // the connection is open either way
    }
    return 0;
}

int OA_Disconnect(uint32_t handle)
{
    OA_Conn* conn = OA_LookupConn(handle);
    if (conn == nullptr)
        return ERR_S1009;
    OA_Transact(conn, OA_TXN_ROLLBACK);
    if (conn->db != nullptr) {
        if (DB_Disconnect(conn->db) != 0)
            log_debug("DB_Disconnect failed.");
        DB_FreeConnection(conn->db);
        conn->db = nullptr;
    }
    HT_Remove(&g_oaConnTable, conn->handle);
    FreeConnRecord(conn);
    return 0;
}

int OA_Commit(uint32_t handle)
{
    OA_Conn* conn = OA_LookupConn(handle);
    if (conn == nullptr)
        return ERR_S1009;
    return OA_Transact(conn, OA_TXN_COMMIT);
}

int OA_Rollback(uint32_t handle)
{
    OA_Conn* conn = OA_LookupConn(handle);
    if (conn == nullptr)
        return ERR_S1009;
    int rc = OA_Transact(conn, OA_TXN_ROLLBACK);
    // A rollback under autocommit has nothing to undo.
    return rc == ERR_S1C00 ? 0 : rc;
}

int OA_Transact(OA_Conn* conn, uint32_t mode)
{
    if (conn->readOnly)
        return 0;
    switch (mode) {
    case OA_TXN_AUTOCOMMIT_ON: {
        // Leaving manual commit commits the open transaction; a commit that
        // fails leaves the connection in manual commit, its work still open.
        if (conn->autocommit)
            return 0;
        const int rc = OA_Transact(conn, OA_TXN_COMMIT);
        if (rc == 0)
            conn->autocommit = 1;
        return rc;
    }
    case OA_TXN_AUTOCOMMIT_OFF:
        if (!conn->autocommit)
            return 0;
        conn->autocommit = 0;
        mode = OA_TXN_ROLLBACK;
        if (!(conn->txnFlags & kOaTxnOpen))
            return 0;
        conn->txnFlags &= static_cast<uint16_t>(~kOaTxnOpen);
        break;
    case OA_TXN_BEGIN:
        if (conn->txnFlags & kOaTxnOpen)
            return 0;
        conn->txnFlags |= kOaTxnOpen;
        break;
    case OA_TXN_COMMIT: {
        if (!(conn->txnFlags & kOaTxnOpen))
            return 0;
        conn->txnFlags &= static_cast<uint16_t>(~kOaTxnOpen);
        // A commit that failed may have left the work open in the database:
        // it stays open here too, so that the rollback the application
        // answers with reaches the database.
        const int rc = DB_EndTransaction(conn->db, mode);
        if (rc != 0)
            conn->txnFlags |= kOaTxnOpen;
        return rc;
    }
    case OA_TXN_ROLLBACK:
        if (conn->autocommit)
            return ERR_S1C00;
        if (!(conn->txnFlags & kOaTxnOpen))
            return 0;
        conn->txnFlags &= static_cast<uint16_t>(~kOaTxnOpen);
        break;
    default:
        return ERR_S1000;
    }
    return DB_EndTransaction(conn->db, mode);
}

void OA_MarkCursorsForReprepare(OA_Conn* conn)
{
    HandleTable* table = &g_oaCursorTable;
    if (table->slots == nullptr)
        return;
    HT_Lock(table);
    for (uint32_t i = 0; i < table->capacity; ++i) {
        if (table->slots[i].tag == 0)
            continue;
        auto* cursor = static_cast<OA_Cursor*>(table->slots[i].object);
        if (cursor != nullptr && cursor->conn == conn)
            cursor->flags |= kOaCurReprepare;
    }
    HT_Unlock(table);
}
