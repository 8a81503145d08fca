// driver/driver.h: the driver core as the other subsystems see it.
//
// Handle records (environment, connection, statement, descriptor), the handle
// tables that turn the 32-bit ids the application holds into records, the
// driver-wide locks, the call dispatcher CallODBC with its call descriptors,
// the SQLSTATE table and message lists, and the trace file.
//
// Errors inside the driver are small integers: 0 for success, otherwise a row
// of the SQLSTATE table (row 0 is empty), stored in a record's `error` field.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "driver/optable.h"

// ---------------------------------------------------------------------------
// Rows of the SQLSTATE table used by name across the layers.
// ---------------------------------------------------------------------------
enum ErrRow : uint32_t {
    ERR_NONE = 0,
    ERR_IM001 = 1,     // Driver does not support this function
    ERR_S1000 = 15,    // General error
    ERR_S1001 = 16,    // Memory allocation failure
    ERR_01004 = 19,    // Data was truncated
    ERR_S1009 = 21,    // Invalid argument value
    ERR_S1010 = 22,    // Function sequence error
    ERR_S1012 = 23,    // Invalid transaction operation code
    ERR_S1090 = 25,    // Invalid string or buffer length
    ERR_S1092 = 27,    // Option type out of range
    ERR_S1C00 = 43,    // Driver not capable
    ERR_08003 = 52,    // Connection not open
    ERR_08004 = 53,    // Connection rejected by data source
    ERR_24000 = 64,    // Invalid cursor state
    ERR_25000 = 65,    // Invalid transaction state
    ERR_37000 = 68,
    ERR_IM901 = 73,    // No more results
    ERR_01S02 = 75,    // Option Value Changed
    ERR_01S05 = 79,    // SQLCancel closed the statement
    ERR_S1014 = 131,   // Limit on the number of handles exceeded
    ERR_IM500 = 183,   // Failover completed.
    ERR_IM501 = 184,   // Failover aborted.
};

constexpr int kSqlStateRows = 185;

struct SqlStateRow {
    const char* state;    // ODBC 2 form; "" for a reserved row
    const char* message;  // "" for a reserved row
};
extern const SqlStateRow SqlStateTable[kSqlStateRows];

// Rewrites a 5-character ODBC 2 state into its ODBC 3 form, in place.
void MapSqlState3(char* state);

// ---------------------------------------------------------------------------
// Message lists: texts from the agent or the database, each with its native
// code and usually an embedded "[SQLSTATE:xxxxx]" tag. Appended at the tail,
// consumed from the head.
// ---------------------------------------------------------------------------
struct ErrMsg {
    ErrMsg* next;
    char* text;
    uint32_t native;
};

struct MsgList {
    ErrMsg* head;
    ErrMsg* tail;
};

// Appends a copy of text; a text that cannot be copied is dropped.
void MsgPush(MsgList* list, const char* text, uint32_t native);
// Removes the first node: its text (the caller frees it with free()) and
// native code, or null when the list is empty.
char* MsgPop(MsgList* list, uint32_t* native);
void MsgFreeAll(MsgList* list);
// Text of the n-th node (1-based; 0 and 1 both give the first), not removed.
const char* GetNthMsg(const MsgList* list, unsigned n, uint32_t* native);
// Number of nodes.
unsigned MsgCount(const MsgList* list);
// 183 when a node contains "Failover completed.", 184 for "Failover
// aborted." (the first matching node decides), else 0.
int FindFailoverMsg(const MsgList* list);

// ---------------------------------------------------------------------------
// Handle records. Every record begins {tag, handle, error, state}.
// ---------------------------------------------------------------------------
constexpr uint32_t kTagEnv = 0x3144;
constexpr uint32_t kTagDbc = 0x3244;
constexpr uint32_t kTagStmt = 0x3344;
constexpr uint32_t kTagDesc = 0x3444;
constexpr uint32_t kTagReleased = 0xFFFFFFFFu;

struct EnvRecord;
struct DbcRecord;
struct StmtRecord;
struct DescRecord;

// The fields every handle record starts with.
struct HandleHead {
    uint32_t tag;
    uint32_t handle;
    uint32_t error;
    uint32_t state;
};

struct EnvRecord {
    uint32_t tag;
    uint32_t handle;
    uint32_t error;
    uint32_t state;          // 0 released, 1 allocated, 2 open
    EnvRecord* next;         // process-wide list
    DbcRecord* conns;        // newest first
    MsgList messages;
    uint32_t serial;
    uint32_t connCounter;
    uint32_t ownedCount;
    char** owned;
    uint16_t diagRec;
    uint32_t pooling;        // SQL_ATTR_CONNECTION_POOLING
    uint32_t poolMatch;      // SQL_ATTR_CP_MATCH
    uint32_t odbcVersion;    // 2 or 3
    uint32_t outputNts;      // SQL_ATTR_OUTPUT_NTS
};

constexpr int kConnSettings = 10;
enum ConnSetting { CS_DSN = 0, CS_UID = 1, CS_PWD = 2, CS_DATABASE = 3 };

// Failover notice callback: (notice, context, 0).
using FailoverFn = void (*)(int notice, void* context, int reserved);

struct DbcRecord {
    uint32_t tag;
    uint32_t handle;
    uint32_t error;
    uint32_t state;          // 0 released, 1 allocated, 2 connected
    DbcRecord* next;         // next connection of the environment
    StmtRecord* stmts;       // newest first
    MsgList messages;
    EnvRecord* env;
    char* settings[kConnSettings];  // DSN, UID, PWD, database, ... (owned)
    uint16_t flags;          // 0x4 autocommit
    char* moreSettings[2];
    char* extraSettings[4];
    uint32_t connectWait;
    uint32_t stmtDefaults[5];
    uint32_t extraOption;
    OA_Agent agent;          // binding in force for this connection
    uint32_t agentEnv;
    uint32_t agentConn;
    uint32_t serial;
    uint32_t stmtSerial;
    uint16_t convType;       // auxiliary table of type 1, 0 when none
    void* convTable;
    HandleHead* busy;        // the record inside a call, or null
    uint32_t cn_needbind, cn_hasMoreRes, cn_hasParamOp, cn_spOutDeferFetch;
    uint32_t cn_hasScrlCurs, cn_hasDynMixCurs, cn_hasV2DAE;
    uint32_t cn_narrowText;
    uint32_t cn_hasExecute2;
    uint32_t cn_cap200, cn_cap400, cn_hasExecuteDesc, cn_cap1000, cn_cap4000, cn_hasXA;
    void* dtc;
    uint32_t dtcEnlisted;
    uint16_t diagRec;
    std::recursive_mutex agentLock;
    std::recursive_mutex callLock;
    FailoverFn failoverNotify;
    void* failoverContext;
    void* ext;               // room for the connection parts built later
};

constexpr uint16_t kDbcAutocommit = 0x4;

struct StmtRecord {
    uint32_t tag;
    uint32_t handle;
    uint32_t error;
    uint32_t state;          // 0 released, 1 allocated, 2 cursor open
    MsgList messages;
    StmtRecord* next;
    DbcRecord* dbc;
    uint32_t serial;
    OA_Agent* agent;
    uint32_t agentCursor;
    uint16_t stmtFlags;
    uint16_t needData;
    uint16_t diagRec;
    uint32_t selectFlag;     // SQL_DIAG_DYNAMIC_FUNCTION answers "SELECT CURSOR"
    DescRecord* ard;
    DescRecord* apd;
    DescRecord* ird;
    DescRecord* ipd;
    void* ext;               // room for the statement layer
};

struct DescRecord {
    uint32_t tag;
    uint32_t handle;
    uint32_t error;
    uint32_t state;
    MsgList messages;
    uint16_t diagRec;
    uint16_t kind;           // 1 IRD, 2 ARD, 3 IPD, 4 APD, 0 user
    uint16_t alloc;          // 1 implicit, 2 user
    DbcRecord* dbc;          // owning connection (user descriptors)
    StmtRecord* stmt;        // owning statement (implicit descriptors)
    void* ext;               // room for the descriptor layer
};

// ---------------------------------------------------------------------------
// Handle tables. A handle id is class << 16 | slot index.
// ---------------------------------------------------------------------------
struct HandleSlot {
    uint16_t tag;            // 0 free, else the table's class
    void* object;
};

struct HandleTable {
    uint32_t type;           // class (low 16 bits of the init value); 0xFFFFFFFF for class 0
    uint16_t capacity;
    uint16_t free;
    HandleSlot* slots;
    uint32_t locking;
    std::recursive_mutex* lock;
};

constexpr uint16_t kHandleTableStep = 5;

int HT_Init(HandleTable* table, uint32_t classValue);
int HT_EnableLocking(HandleTable* table);
int HT_Add(HandleTable* table, uint32_t* id, void* object);
void* HT_Lookup(HandleTable* table, uint32_t id);
void HT_Remove(HandleTable* table, uint32_t id);
void HT_Destroy(HandleTable* table);
void HT_Lock(HandleTable* table);
void HT_Unlock(HandleTable* table);

// Driver-wide state (one per load of the library).
extern std::recursive_mutex HandleLock;
extern std::recursive_mutex ConnectLock;
extern std::recursive_mutex SerialLock;
extern HandleTable EnvTable, DbcTable, StmtTable, DescTable;
extern bool TablesReady;
extern bool AgentThreadSafe;

int DriverInitGlobals();
int DriverCleanup();
void SetAgentThreadingFlag(const OA_Agent* agent);

// The id an application handle value carries: its low 32 bits; a value with
// any of the upper 32 bits set is no id of ours (gives 0, which no table holds).
inline uint32_t HandleId(const void* handle)
{
    uint64_t v = reinterpret_cast<uintptr_t>(handle);
    return (v >> 32) != 0 ? 0u : static_cast<uint32_t>(v);
}
inline void* HandleValue(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// ---------------------------------------------------------------------------
// The dispatcher.
// ---------------------------------------------------------------------------
enum HandleKind : uint32_t { HK_None = 1, HK_Env = 2, HK_Dbc = 3, HK_Stmt = 4, HK_Desc = 5 };

// An implementation: for kind 1 `record` is null; otherwise the looked-up
// record. The arguments follow in the order of the ODBC signature, with the
// character width ('W' or 'A') last on the calls that carry text.
using CallImpl = SQLRETURN (*)(void* record, va_list* args);

struct CallDesc {
    const char* name;        // without "SQL"; traced as "SQL%s"
    const char* argFormat;   // printf format of the arguments after the handle
    uint32_t async;
    uint32_t clearDiag;
    uint32_t kind;           // HandleKind
    CallImpl impl;
};

// Runs one call. For kinds 2 to 5 the first variable argument is the handle
// id (uint32_t).
SQLRETURN CallODBC(const CallDesc* desc, ...);

// The implementation of every call that is not built yet: IM001 on the
// handle, SQL_ERROR (SQL_ERROR without diagnostic for kind 1).
SQLRETURN DoNotSupported(void* record, va_list* args);

// Stores an error row on any handle record and returns SQL_ERROR.
inline SQLRETURN SetError(void* record, uint32_t row)
{
    if (record != nullptr)
        static_cast<HandleHead*>(record)->error = row;
    return SQL_ERROR;
}

// The connection a statement or descriptor belongs to.
DbcRecord* OwningDbc(HandleKind kind, void* record);

// ---------------------------------------------------------------------------
// Records and their lists.
// ---------------------------------------------------------------------------
extern EnvRecord* g_envList;
extern uint32_t g_envCounter;

EnvRecord* EnvrAlloc();
void EnvrOpen(EnvRecord* env);
void EnvrClose(EnvRecord* env);
void EnvrFree(EnvRecord* env);
void EnvrPushMsg(EnvRecord* env, const char* text, uint32_t native);
char* EnvrPopMsg(EnvRecord* env, uint32_t* native);

DbcRecord* CN_Alloc(EnvRecord* env);
int CN_Disconnect(DbcRecord* dbc);
void CN_Free(DbcRecord* dbc);
void CN_Reset(DbcRecord* dbc);
void CN_FreeStrings(DbcRecord* dbc);
void CN_PushMsg(DbcRecord* dbc, const char* text, uint32_t native);
char* CN_PopMsg(DbcRecord* dbc, uint32_t* native);
int CN_GetAgentErrors(DbcRecord* dbc);
int CN_GetAgentErrorsTo(DbcRecord* dbc, StmtRecord* stmt);
int CN_Transact(DbcRecord* dbc, int type);

StmtRecord* StmtOpen(DbcRecord* dbc);
void StmtClose(StmtRecord* stmt);
void StmtFree(StmtRecord* stmt);
void StmtPushMsg(StmtRecord* stmt, const char* text, uint32_t native);
char* StmtPopMsg(StmtRecord* stmt, uint32_t* native);
int StmtGetAgentErrors(StmtRecord* stmt);
void PrepareStatement(StmtRecord* stmt);
SQLRETURN DoMoreResults(StmtRecord* stmt);
SQLRETURN DoSetConnectOption(DbcRecord* dbc, va_list* args);

void DescPushMsg(DescRecord* desc, const char* text, uint32_t native);
void DescFree(DescRecord* desc);

// ---------------------------------------------------------------------------
// Diagnostics.
// ---------------------------------------------------------------------------
// Returns the failover-adjusted return code after a failed call (kind 3, 4
// or 5 names the record in the connection's busy slot).
SQLRETURN NotifyFailover(DbcRecord* dbc, HandleKind kind, SQLRETURN rc);

// ---------------------------------------------------------------------------
// Trace file.
// ---------------------------------------------------------------------------
enum TraceKind { TRACE_ODBC = 0, TRACE_XA = 1 };

void TraceOpen(int kind);
void TraceClose(int kind);
// True while the ODBC trace stream is open: test before any work that only
// serves tracing.
bool TraceOn();
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceXa(uint32_t withThreadId, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A copy of a connect string with the value of every PWD keyword replaced by
// "*": what a trace line may show of a connect string. Caller frees (free()).
char* TraceMaskConnStr(const char* text, long length);

// ---------------------------------------------------------------------------
// Start-up, shut-down and module services.
// ---------------------------------------------------------------------------
// Runs the attach work once per load; every export calls it first. False
// when the driver could not start (every call then answers SQL_ERROR).
bool DriverEnsureAttached();
int DriverAttach(void* module);
void DriverDetach();

// String resources by number (1, 5, 202, 204); "" for an unknown number.
const char* LoadDrvString(int id);
// The product name of this deliverable (string resource 204).
const char* ProductName();
// "Message boxes" become ERROR log lines; never blocks. Returns 0.
int DrvMessageBox(const char* text, const char* caption, unsigned style);
int DrvErrorBox(const char* text, unsigned style);

// SQLGetPrivateProfileString of the ODBC installer library, bound at run
// time; 0 when the installer is not available.
int Inst_GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, int size,
                                 const char* file);

#if DRV_UNICODE
constexpr char kCharWidth = 'W';
#else
constexpr char kCharWidth = 'A';
#endif
