// Environment records, the handle allocation entries and the environment
// attributes.
#include <cstdlib>
#include <new>

#include "driver/driver.h"

EnvRecord* g_envList = nullptr;
uint32_t g_envCounter = 0;

// ---------------------------------------------------------------------------
// Environment record (all of it runs under HandleLock)
// ---------------------------------------------------------------------------

EnvRecord* EnvrAlloc()
{
    auto* env = new (std::nothrow) EnvRecord();
    if (env == nullptr)
        return nullptr;
    env->tag = kTagEnv;
    env->next = g_envList;
    g_envList = env;
    env->error = 0;
    env->state = 1;
    env->serial = ++g_envCounter;
    env->odbcVersion = SQL_OV_ODBC2;
    env->outputNts = 1;
    return env;
}

void EnvrOpen(EnvRecord* env)
{
    if (env != nullptr && env->state == 1)
        env->state = 2;
}

static void DisconnectOne(DbcRecord* dbc, void*)
{
    int rc = CN_Disconnect(dbc);
    if (rc != 0)
        dbc->error = static_cast<uint32_t>(rc);
}

void EnvrClose(EnvRecord* env)
{
    if (env == nullptr || env->state != 2)
        return;
    // Connected connections reach the agent: that happens with HandleLock
    // left and each connection's own locks taken.
    EnvForEachConnUnlocked(env, DisconnectOne, nullptr);
    while (env->conns != nullptr) {
        DbcRecord* dbc = env->conns;
        CN_Disconnect(dbc);
        CN_Free(dbc, false);
    }
    env->state = 1;
}

void EnvrFree(EnvRecord* env)
{
    if (env == nullptr)
        return;
    for (EnvRecord** link = &g_envList; *link != nullptr; link = &(*link)->next) {
        if (*link == env) {
            *link = env->next;
            break;
        }
    }
    MsgFreeAll(&env->messages);
    for (uint32_t i = 0; i < env->ownedCount; ++i)
        free(env->owned[i]);
    free(env->owned);
    env->tag = kTagReleased;
    env->state = 0;
    HT_Remove(&EnvTable, env->handle);
    delete env;
}

// ---------------------------------------------------------------------------
// Allocation entries
// ---------------------------------------------------------------------------

// Enters a new record in its table and hands its id out. On failure the
// record is released and the table's code stored on the owner, if any.
template <class T>
static SQLRETURN Publish(HandleTable* table, T* rec, HandleHead* owner, void (*release)(T*), SQLHANDLE* out)
{
    uint32_t id = 0;
    int rc = HT_Add(table, &id, rec);
    if (rc != 0) {
        release(rec);
        return owner != nullptr ? SetError(owner, static_cast<uint32_t>(rc)) : SQL_ERROR;
    }
    rec->handle = id;
    *out = HandleValue(id);
    return SQL_SUCCESS;
}

static SQLRETURN AllocEnvCommon(SQLHANDLE* out, uint32_t version, const char* traceName)
{
    // No environment exists yet to carry a diagnostic.
    if (out == nullptr)
        return SQL_ERROR;
    *out = nullptr;
    EnvRecord* env = EnvrAlloc();
    if (env == nullptr)
        return SQL_ERROR;
    env->odbcVersion = version;
    EnvrOpen(env);
    if (env->state != 2) {
        Trace("%s: EnvrOpen failed", traceName);
        EnvrFree(env);
        return SQL_ERROR;
    }
    return Publish<EnvRecord>(&EnvTable, env, nullptr, EnvrFree, out);
}

SQLRETURN DoAllocEnv(SQLHENV* out) { return AllocEnvCommon(out, SQL_OV_ODBC2, "SQLAllocEnv"); }

SQLRETURN DoAllocHandleEnv(SQLHANDLE* out)
{
    return AllocEnvCommon(out, SQL_OV_ODBC3, "SQLAllocHandle (SQL_HANDLE_ENV)");
}

SQLRETURN DoAllocConnect(EnvRecord* env, SQLHANDLE* out)
{
    if (out == nullptr)
        return SetError(env, ERR_S1009);
    *out = nullptr;
    DbcRecord* dbc = CN_Alloc(env);
    if (dbc == nullptr)
        return SQL_ERROR;  // the environment carries 16
    return Publish<DbcRecord>(
        &DbcTable, dbc, env, [](DbcRecord* d) { CN_Free(d, false); }, out);
}

SQLRETURN DoFreeEnv(EnvRecord* env)
{
    for (DbcRecord* dbc = env->conns; dbc != nullptr; dbc = dbc->next)
        if (dbc->busy != nullptr)
            return SetError(env, ERR_S1010);
    EnvrClose(env);
    EnvrFree(env);
    return SQL_SUCCESS;
}

// What a statement or descriptor allocation needs of its connection: 0 or
// the error row.
static uint32_t CheckAllocOn(DbcRecord* dbc, SQLHANDLE* out)
{
    if (out == nullptr)
        return ERR_S1009;
    *out = nullptr;
    return dbc->state == 2 ? 0u : static_cast<uint32_t>(ERR_08003);
}

SQLRETURN DoAllocStmt(DbcRecord* dbc, SQLHANDLE* out)
{
    if (uint32_t row = CheckAllocOn(dbc, out))
        return SetError(dbc, row);
    StmtRecord* stmt = StmtOpen(dbc);
    if (stmt == nullptr)
        return SQL_ERROR;  // the connection carries the code
    return Publish<StmtRecord>(&StmtTable, stmt, dbc, StmtFree, out);
}

SQLRETURN DoAllocHandleDesc(DbcRecord* dbc, SQLHANDLE* out)
{
    if (uint32_t row = CheckAllocOn(dbc, out))
        return SetError(dbc, row);
    DescRecord* desc = DescAlloc(DESC_USER, DESC_EXPLICIT, nullptr, dbc);
    if (desc == nullptr)
        return SQL_ERROR;
    return Publish<DescRecord>(&DescTable, desc, dbc, DescFree, out);
}

SQLRETURN DoFreeConnect(DbcRecord* dbc)
{
    int rc = CN_Disconnect(dbc);
    if (rc != 0)
        return SetError(dbc, static_cast<uint32_t>(rc));
    crit_enter(&HandleLock);
    CN_Free(dbc, true);
    crit_leave(&HandleLock);
    return SQL_SUCCESS;
}

SQLRETURN DoFreeHandleStmt(StmtRecord* stmt)
{
    StmtClose(stmt);
    StmtFree(stmt);
    return SQL_SUCCESS;
}

SQLRETURN DoFreeHandleDesc(DescRecord* desc)
{
    // An implicit descriptor lives as long as its statement.
    if (desc->alloc == DESC_IMPLICIT)
        return SetError(desc, ERR_S1017);
    DescFree(desc);
    return SQL_SUCCESS;
}

// ---------------------------------------------------------------------------
// Environment attributes
// ---------------------------------------------------------------------------

namespace {

// iODBC's own attributes: the size of SQLWCHAR it asks of a driver, and,
// from iODBC 3.52.14 on, the form of the driver's wide text (without an
// answer it passes wide text as 4-byte characters).
constexpr long kAttrWcharSize = 1056;
constexpr long kAttrDriverUnicodeType = 1065;
constexpr SQLINTEGER kUnicodeTypeUtf16 = 1;  // SQL_DM_CP_UTF16

// unixODBC's private attributes (SQL_ATTR_UNIXODBC_SYSPATH, _VERSION,
// _ENVATTR): its driver manager keeps them; one that reaches the driver is
// accepted and nothing is stored.
bool IsUnixOdbcPrivate(long attr) { return attr >= 65001 && attr <= 65003; }

}  // namespace

// An attribute the driver does not know answers S1092/HY092 and changes
// nothing; a value out of range for a known one is ignored.
SQLRETURN DoSetEnvAttr(EnvRecord* env, long attr, SQLPOINTER value, long)
{
    auto v = static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
    switch (attr) {
    case SQL_ATTR_ODBC_VERSION:
        if (v == SQL_OV_ODBC2 || v == SQL_OV_ODBC3)
            env->odbcVersion = static_cast<uint32_t>(v);
        break;
    case SQL_ATTR_CONNECTION_POOLING:
        if (v >= 0 && v <= 2)
            env->pooling = static_cast<uint32_t>(v);
        break;
    case SQL_ATTR_CP_MATCH:
        if (v == 0 || v == 1)
            env->poolMatch = static_cast<uint32_t>(v);
        break;
    case SQL_ATTR_OUTPUT_NTS:
        if (v == 0 || v == 1)
            env->outputNts = static_cast<uint32_t>(v);
        break;
    default:
        if (!IsUnixOdbcPrivate(attr))
            return SetError(env, ERR_S1092);
        break;
    }
    return SQL_SUCCESS;
}

// A 32-bit answer through the value pointer (nothing written without one);
// the string-length pointer is never written.
SQLRETURN DoGetEnvAttr(EnvRecord* env, long attr, SQLPOINTER value, long, SQLINTEGER*)
{
    SQLINTEGER answer = 0;
    switch (attr) {
    case SQL_ATTR_ODBC_VERSION:
        answer = static_cast<SQLINTEGER>(env->odbcVersion);
        break;
    case SQL_ATTR_CONNECTION_POOLING:
        answer = static_cast<SQLINTEGER>(env->pooling);
        break;
    case SQL_ATTR_CP_MATCH:
        answer = static_cast<SQLINTEGER>(env->poolMatch);
        break;
    case SQL_ATTR_OUTPUT_NTS:
        answer = env->outputNts != 0 ? 1 : 0;
        break;
    case kAttrWcharSize:
        answer = 2;
        break;
#if DRV_UNICODE
    // The wide entries take UTF-16. The ANSI driver has no wide entries:
    // the attribute is unknown to it, and iODBC calls its narrow ones.
    case kAttrDriverUnicodeType:
        answer = kUnicodeTypeUtf16;
        break;
#endif
    default:
        return SetError(env, ERR_S1092);
    }
    if (value != nullptr)
        *static_cast<SQLINTEGER*>(value) = answer;
    return SQL_SUCCESS;
}
