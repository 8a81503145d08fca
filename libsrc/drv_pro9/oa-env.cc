// The agent's operation table, its binding, the agent environment and the
// handle lists in which the agent registers its records.
#include <cstdlib>
#include <new>

#include "drv_pro9/agent.h"
#include "drv_pro9/oa_catalog.h"
#include "scrs/scr_install.h"

// The three tables are set up by the first OA_AllocEnv and destroyed by the last OA_FreeEnv. In
// between, the lookups below turn the numeric handles that callers hold into records.
HandleTable g_oaEnvTable;
HandleTable g_oaConnTable;
HandleTable g_oaCursorTable;

namespace {

constexpr uint32_t kEnvTag = 0xDBCAAAA;
constexpr uint32_t kConnTag = 0xDBCBBBB;
constexpr uint32_t kCursorTag = 0xDBCCCCC;

// The one agent environment of the process and its reference count.
uint32_t g_envRefs = 0;
// Handed out again by every further OA_AllocEnv while the environment lives, and 0 when there is
// none.
uint32_t g_envHandle = 0;

// The agent's own table. Empty slots are filled by the cursor library in
// its copy (36, 37, 41, 42, 44-49, 52, 54, 65) or stay empty (50, 55-64).
const OpTable kAgentTable = [] {
    // Value initialisation makes all slots null, so a slot not assigned below reads as empty.
    OpTable t{};
    t.GetProperty = &OA_GetProperty;
    t.SetProperty = &OA_SetProperty;
    t.GetErrors = &OA_GetErrors;
    t.AllocEnv = &OA_AllocEnv;
    t.FreeEnv = &OA_FreeEnv;
    t.Connect = &OA_Connect;
    t.Disconnect = &OA_Disconnect;
    t.AllocCursor = &OA_AllocCursor;
    t.FreeCursor = &OA_FreeCursor;
    t.NotCapable = &OA_NotCapable;
    t.Commit = &OA_Commit;
    t.Rollback = &OA_Rollback;
    t.GetOpTable = &OA_GetOpTable;
    t.Cancel = &OA_Cancel;
    t.GetCursorName = &OA_GetCursorName;
    t.SetCursorName = &OA_SetCursorName;
    t.Prepare = &OA_Prepare;
    t.SetParams = &OA_SetParams;
    t.Execute = &OA_Execute;
    t.DescribeColumns = &OA_DescribeColumns;
    t.DescribeParams = &OA_DescribeParams;
    t.NativeSql = &OA_NativeSql;
    t.SetParamDescs = &OA_SetParamDescs;
    t.Fetch = &OA_Fetch;
    t.CloseCursor = &OA_CloseCursor;
    t.MoreResults = &OA_MoreResults;
    t.ExecDirect = &OA_ExecDirect;
    t.ExecParams = &OA_ExecParams;
    // Catalog (25-35).
    t.ColumnPrivileges = &DRV_DDColumnPrivileges;
    t.Columns = &DRV_DDColumns;
    t.ForeignKeys = &DRV_DDForeignKeys;
    t.PrimaryKeys = &DRV_DDPrimaryKeys;
    t.ProcedureColumns = &DRV_DDProcedureColumns;
    t.Procedures = &DRV_DDProcedures;
    t.SpecialColumns = &DRV_DDSpecialColumns;
    t.Statistics = &DRV_DDStatistics;
    t.TablePrivileges = &DRV_DDTablePrivileges;
    t.Tables = &DRV_DDTables;
    t.TypeInfo = &DRV_DDTypeInfo;
    t.DescribeColumnsEx = &OA_DescribeColumnsEx;
    // Data at execution (38, 39) and long-data pieces (40).
    t.ParamData = &OA_ParamData;
    t.PutData = &OA_PutData;
    t.GetDataPiece = &OA_GetDataPiece;
    return t;
}();

// Nine rows and the terminating zero row.
const TypeConvertRow kConvertTable[] = {
    {SQL_CHAR, 65533, 0x002A31FE},  {SQL_BIT, 0, 0x002821FE},
    {SQL_TINYINT, 0, 0x002821FE},   {SQL_SMALLINT, 0, 0x002821FE},
    {SQL_INTEGER, 0, 0x002821FE},   {SQL_REAL, 0, 0x002821FE},
    {SQL_DOUBLE, 0, 0x002821FE},    {SQL_BINARY, 65533, 0x002A3000},
    {SQL_TIMESTAMP, 0, 0x00000800}, {0, 0, 0},
};

// OA_AllocEnv also calls this after a partial setup, so HT_Destroy must cope with a table that
// HT_Init has not reached. The records are not freed here: OA_FreeEnv goes on using its
// environment afterwards.
void DestroyLists()
{
    HT_Destroy(&g_oaCursorTable);
    HT_Destroy(&g_oaConnTable);
    HT_Destroy(&g_oaEnvTable);
}

// Any failure of HT_Init is reported as ERR_S1000, whatever its own code was. Locking is switched
// on before a record can be added.
int CreateList(HandleTable* table, uint32_t tag)
{
    if (HT_Init(table, tag) != 0)
        return ERR_S1000;
    HT_EnableLocking(table);
    return 0;
}

}  // namespace

const OpTable* OA_OwnOpTable() { return &kAgentTable; }

int OA_BindAgent(OA_Agent* binding)
{
    // A null binding is accepted and reported as success, with nothing bound.
    if (binding == nullptr)
        return 0;
    binding->flags = 0;
    // The cast only fits the type of the field. The table itself is constant, so nothing may be
    // written through this pointer.
    binding->ops = const_cast<OpTable*>(&kAgentTable);
    SCR_Init(binding);
    return 0;
}

// ---------------------------------------------------------------------------
// Handle lists
// ---------------------------------------------------------------------------

OA_Env* OA_LookupEnv(uint32_t handle) { return static_cast<OA_Env*>(HT_Lookup(&g_oaEnvTable, handle)); }
// The cast is unchecked, so each table must hold records of its own type only. An unknown handle
// is expected to come back as null, which the callers test for.
OA_Conn* OA_LookupConn(uint32_t handle) { return static_cast<OA_Conn*>(HT_Lookup(&g_oaConnTable, handle)); }
OA_Cursor* OA_LookupCursor(uint32_t handle) { return static_cast<OA_Cursor*>(HT_Lookup(&g_oaCursorTable, handle)); }

// Returns the address of the field inside the record, not its value, so the caller can also set
// it. The address is good only as long as the record lives; null means an unknown handle.
SCR_EnvRec** OA_EnvLibraryRec(uint32_t handle)
{
    OA_Env* env = OA_LookupEnv(handle);
    return env != nullptr ? &env->scr : nullptr;
}

SCR_ConnRec** OA_ConnLibraryRec(uint32_t handle)
{
    OA_Conn* conn = OA_LookupConn(handle);
    return conn != nullptr ? &conn->scr : nullptr;
}

SCR_CursorRec** OA_CursorLibraryRec(uint32_t handle)
{
    OA_Cursor* cursor = OA_LookupCursor(handle);
    return cursor != nullptr ? &cursor->scr : nullptr;
}

namespace {
// Starts with all hooks null, so a hook has to be tested before it is called, as OA_FreeEnv does.
OA_LibraryHooks g_libraryHooks{};
}  // namespace

// The hooks are copied, so the caller's structure need not outlive the call.
void OA_SetLibraryHooks(const OA_LibraryHooks& hooks) { g_libraryHooks = hooks; }
const OA_LibraryHooks& OA_GetLibraryHooks() { return g_libraryHooks; }

// The new handle is written through the pointer; the table keeps the bare record pointer, so a
// record must stay allocated while its handle can be looked up.
int OA_Register(HandleTable* table, void* record, uint32_t* handle) { return HT_Add(table, handle, record); }

// ---------------------------------------------------------------------------
// Agent environment (slots 3 and 4)
// ---------------------------------------------------------------------------

int OA_AllocEnv(void*, uint32_t* envOut)
{
    if (envOut == nullptr)
        return ERR_S1009;
    *envOut = 0;
    if (g_envRefs > 0) {
        // Every successful call needs its own OA_FreeEnv. Two calls return the same handle with
        // the count at 2; the first free lowers it to 1 and returns, the second takes the
        // environment down.
        ++g_envRefs;
        *envOut = g_envHandle;
        return 0;
    }
    // The lists must exist before the environment can be registered in one of them.
    if (CreateList(&g_oaEnvTable, kEnvTag) != 0 || CreateList(&g_oaConnTable, kConnTag) != 0 ||
        CreateList(&g_oaCursorTable, kCursorTag) != 0) {
        DestroyLists();
        return ERR_S1000;
    }
    auto* env = new (std::nothrow) OA_Env();
    if (env == nullptr) {
        DestroyLists();
        return ERR_S1001;
    }
    int rc = DB_AllocEnv(env, &env->db);
    if (rc == 0)
        rc = OA_Register(&g_oaEnvTable, env, &env->handle);
    if (rc != 0) {
        // This also runs when DB_AllocEnv itself failed, so DB_FreeEnv has to accept what that
        // call left in the field.
        DB_FreeEnv(env->db);
        delete env;
        DestroyLists();
        return rc;
    }
    // The globals are set only after everything has succeeded; after a failure the count is still
    // 0 and the next call starts afresh.
    g_envHandle = env->handle;
    g_envRefs = 1;
    *envOut = env->handle;
    return 0;
}

int OA_FreeEnv(uint32_t handle)
{
    OA_Env* env = OA_LookupEnv(handle);
    if (env == nullptr)
        return ERR_S1009;
    if (--g_envRefs > 0)
        return 0;
    // The lists go first, so the handles are withdrawn before the records behind them are taken
    // apart. The env pointer was fetched above and remains valid until the delete.
    DestroyLists();
    // The cursor library's record is released through its hook while the database environment
    // still exists.
    if (env->scr != nullptr && g_libraryHooks.releaseEnv != nullptr)
        g_libraryHooks.releaseEnv(env->scr);
    DB_FreeEnv(env->db);
    OA_ErrorListFree(&env->errors);
    delete env;
    g_envHandle = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Auxiliary tables, cancel, not capable
// ---------------------------------------------------------------------------

int OA_GetOpTable(uint32_t conn, OA_OpTableRequest* request)
{
    if (request == nullptr || OA_LookupConn(conn) == nullptr)
        return ERR_S1009;
    if (request->type != 1)
        return ERR_S1C00;
    // The terminating zero row is not counted: ten rows in the array give a count of 9.
    request->count = sizeof kConvertTable / sizeof kConvertTable[0] - 1;
    // The rows are the agent's static table, so the caller must not free or change them.
    request->rows = kConvertTable;
    return 0;
}

int OA_NotCapable(uint32_t cursor)
{
    // A valid cursor gets "not capable", an unknown one the invalid argument code; this slot never
    // succeeds.
    return OA_LookupCursor(cursor) != nullptr ? static_cast<int>(ERR_S1C00) : static_cast<int>(ERR_S1009);
}
