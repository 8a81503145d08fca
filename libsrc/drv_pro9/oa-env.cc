// The agent's operation table, its binding, the agent environment and the
// handle lists in which the agent registers its records.
#include <cstdlib>
#include <new>

#include "drv_pro9/agent.h"
#include "drv_pro9/oa_catalog.h"
#include "drv_pro9/oa_catalog.h"

HandleTable g_oaEnvTable;
HandleTable g_oaConnTable;
HandleTable g_oaCursorTable;

namespace {

constexpr uint32_t kEnvTag = 0xDBCAAAA;
constexpr uint32_t kConnTag = 0xDBCBBBB;
constexpr uint32_t kCursorTag = 0xDBCCCCC;

// The one agent environment of the process and its reference count.
uint32_t g_envRefs = 0;
uint32_t g_envHandle = 0;

template <class Fn>
inline OpFn Slot(Fn fn)
{
    return reinterpret_cast<OpFn>(fn);
}

// The agent's own table. Empty slots are filled by the cursor library in
// its copy (36, 37, 41, 42, 44-49, 52, 54, 65) or stay empty (50, 55-64).
const OpTable kAgentTable = [] {
    OpTable t{};
    t.slot[OA_SLOT_GetProperty] = Slot<OpFn_GetProperty>(OA_GetProperty);
    t.slot[OA_SLOT_SetProperty] = Slot<OpFn_SetProperty>(OA_SetProperty);
    t.slot[OA_SLOT_GetErrors] = Slot<OpFn_GetErrors>(OA_GetErrors);
    t.slot[OA_SLOT_AllocEnv] = Slot<OpFn_AllocEnv>(OA_AllocEnv);
    t.slot[OA_SLOT_FreeEnv] = Slot<OpFn_FreeEnv>(OA_FreeEnv);
    t.slot[OA_SLOT_Connect] = Slot<OpFn_Connect>(OA_Connect);
    t.slot[OA_SLOT_Disconnect] = Slot<OpFn_Disconnect>(OA_Disconnect);
    t.slot[OA_SLOT_AllocCursor] = Slot<OpFn_AllocCursor>(OA_AllocCursor);
    t.slot[OA_SLOT_FreeCursor] = Slot<OpFn_FreeCursor>(OA_FreeCursor);
    t.slot[OA_SLOT_NotCapable] = Slot<OpFn_NotCapable>(OA_NotCapable);
    t.slot[OA_SLOT_Commit] = Slot<OpFn_Commit>(OA_Commit);
    t.slot[OA_SLOT_Rollback] = Slot<OpFn_Rollback>(OA_Rollback);
    t.slot[OA_SLOT_GetOpTable] = Slot<OpFn_GetOpTable>(OA_GetOpTable);
    t.slot[OA_SLOT_Cancel] = Slot<OpFn_Cancel>(OA_Cancel);
    t.slot[OA_SLOT_GetCursorName] = Slot<OpFn_GetCursorName>(OA_GetCursorName);
    t.slot[OA_SLOT_SetCursorName] = Slot<OpFn_SetCursorName>(OA_SetCursorName);
    t.slot[OA_SLOT_Prepare] = Slot<OpFn_Prepare>(OA_Prepare);
    t.slot[OA_SLOT_SetParams] = Slot<OpFn_SetParams>(OA_SetParams);
    t.slot[OA_SLOT_Execute] = Slot<OpFn_Execute>(OA_Execute);
    t.slot[OA_SLOT_DescribeColumns] = Slot<OpFn_DescribeColumns>(OA_DescribeColumns);
    t.slot[OA_SLOT_DescribeParams] = Slot<OpFn_DescribeParams>(OA_DescribeParams);
    t.slot[OA_SLOT_NativeSql] = Slot<OpFn_NativeSql>(OA_NativeSql);
    t.slot[OA_SLOT_SetParamDescs] = Slot<OpFn_SetParamDescs>(OA_SetParamDescs);
    t.slot[OA_SLOT_Fetch] = Slot<OpFn_Fetch>(OA_Fetch);
    t.slot[OA_SLOT_CloseCursor] = Slot<OpFn_CloseCursor>(OA_CloseCursor);
    t.slot[OA_SLOT_MoreResults] = Slot<OpFn_MoreResults>(OA_MoreResults);
    t.slot[OA_SLOT_ExecDirect] = Slot<OpFn_ExecDirect>(OA_ExecDirect);
    // Catalog (25-35).
    t.slot[OA_SLOT_ColumnPrivileges] = Slot<OpFn_Catalog>(DRV_DDColumnPrivileges);
    t.slot[OA_SLOT_Columns] = Slot<OpFn_Catalog>(DRV_DDColumns);
    t.slot[OA_SLOT_ForeignKeys] = Slot<OpFn_Catalog>(DRV_DDForeignKeys);
    t.slot[OA_SLOT_PrimaryKeys] = Slot<OpFn_Catalog>(DRV_DDPrimaryKeys);
    t.slot[OA_SLOT_ProcedureColumns] = Slot<OpFn_Catalog>(DRV_DDProcedureColumns);
    t.slot[OA_SLOT_Procedures] = Slot<OpFn_Catalog>(DRV_DDProcedures);
    t.slot[OA_SLOT_SpecialColumns] = Slot<OpFn_Catalog>(DRV_DDSpecialColumns);
    t.slot[OA_SLOT_Statistics] = Slot<OpFn_Catalog>(DRV_DDStatistics);
    t.slot[OA_SLOT_TablePrivileges] = Slot<OpFn_Catalog>(DRV_DDTablePrivileges);
    t.slot[OA_SLOT_Tables] = Slot<OpFn_Catalog>(DRV_DDTables);
    t.slot[OA_SLOT_TypeInfo] = Slot<OpFn_TypeInfo>(DRV_DDTypeInfo);
    t.slot[OA_SLOT_DescribeColumnsEx] = Slot<OpFn_DescribeColumnsEx>(OA_DescribeColumnsEx);
    // Data at execution (38, 39) and long-data pieces (40).
    t.slot[OA_SLOT_ParamData] = Slot<OpFn_ParamData>(OA_ParamData);
    t.slot[OA_SLOT_PutData] = Slot<OpFn_PutData>(OA_PutData);
    t.slot[OA_SLOT_GetDataPiece] = Slot<OpFn_GetDataPiece>(OA_GetDataPiece);
    return t;
}();

// Nine rows and the terminating zero row.
const TypeConvertRow kConvertTable[] = {
    {SQL_CHAR, 65533, 0x002A31FE},
    {SQL_BIT, 0, 0x002821FE},
    {SQL_TINYINT, 0, 0x002821FE},
    {SQL_SMALLINT, 0, 0x002821FE},
    {SQL_INTEGER, 0, 0x002821FE},
    {SQL_REAL, 0, 0x002821FE},
    {SQL_DOUBLE, 0, 0x002821FE},
    {SQL_BINARY, 65533, 0x002A3000},
    {SQL_TIMESTAMP, 0, 0x00000800},
    {0, 0, 0},
};

void DestroyLists()
{
    HT_Destroy(&g_oaCursorTable);
    HT_Destroy(&g_oaConnTable);
    HT_Destroy(&g_oaEnvTable);
}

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
    if (binding == nullptr)
        return 0;
    binding->flags = 0;
    binding->ops = const_cast<OpTable*>(&kAgentTable);
    SCR_Init(binding);
    return 0;
}

// ---------------------------------------------------------------------------
// Handle lists
// ---------------------------------------------------------------------------

OA_Env* OA_LookupEnv(uint32_t handle) { return static_cast<OA_Env*>(HT_Lookup(&g_oaEnvTable, handle)); }
OA_Conn* OA_LookupConn(uint32_t handle) { return static_cast<OA_Conn*>(HT_Lookup(&g_oaConnTable, handle)); }
OA_Cursor* OA_LookupCursor(uint32_t handle) { return static_cast<OA_Cursor*>(HT_Lookup(&g_oaCursorTable, handle)); }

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
        ++g_envRefs;
        *envOut = g_envHandle;
        return 0;
    }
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
        DB_FreeEnv(env->db);
        delete env;
        DestroyLists();
        return rc;
    }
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
    DestroyLists();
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
    request->count = sizeof kConvertTable / sizeof kConvertTable[0] - 1;
    request->rows = kConvertTable;
    return 0;
}

int OA_NotCapable(uint32_t cursor)
{
    return OA_LookupCursor(cursor) != nullptr ? static_cast<int>(ERR_S1C00) : static_cast<int>(ERR_S1009);
}
