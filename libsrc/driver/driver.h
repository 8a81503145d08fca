// driver/driver.h: the driver core as the other subsystems see it.
//
// Handle records (environment, connection, statement, descriptor), the handle
// tables that turn the 32-bit ids the application holds into records, the
// driver-wide locks, the call dispatcher CallODBC with its call descriptors
// (driver/calls.h), the SQLSTATE table and message lists, text copy-out for
// both character widths, and the trace file.
//
// Errors inside the driver are rows of the SQLSTATE table (driver/sqlstate.h,
// named by ErrRow), 0 for success, stored in a record's `error` field.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "driver/optable.h"
#include "driver/sqlstate.h"
#include "platform/platform.h"

// Rewrites a 5-character ODBC 2 state into its ODBC 3 form, in place.
void MapSqlState3(char* state);

// Message prefixes of the texts returned to the application.
constexpr const char* kMsgPrefix = "[Brindlex][ODBC]";
constexpr const char* kDriverMsgPrefix = "[Brindlex][ODBC][Driver]";

// ---------------------------------------------------------------------------
// Message lists: texts from the agent or the database, each with its native
// code and usually an embedded "[SQLSTATE:xxxxx]" tag. Appended at the tail,
// consumed from the head.
// ---------------------------------------------------------------------------
struct ErrMsg {
    ErrMsg* next;
    char* text;
    uint32_t native;
    // The rowset row (1-based) and column the record is about, when placed
    // (SQL_DIAG_ROW_NUMBER, SQL_DIAG_COLUMN_NUMBER).
    bool placed;
    int64_t row;
    int32_t column;
};

struct MsgList {
    ErrMsg* head;
    ErrMsg* tail;
};

// Appends a copy of text; a text that cannot be copied is dropped.
void MsgPush(MsgList* list, const char* text, uint32_t native);
// As MsgPush, for a record about one value: rowset row (1-based) and column.
void MsgPushAt(MsgList* list, const char* text, uint32_t native, int64_t row, int32_t column);
// The row and column of the n-th node (1-based) when it was pushed with
// them; false otherwise.
bool GetNthMsgPlace(const MsgList* list, unsigned n, int64_t* row, int32_t* column);
// Removes the first node: its text (the caller frees it with free()) and
// native code, or null when the list is empty.
char* MsgPop(MsgList* list, uint32_t* native);
void MsgFreeAll(MsgList* list);
// Text of the n-th node (1-based; 0 and 1 both give the first), not removed;
// null when there is no such node.
const char* GetNthMsg(const MsgList* list, unsigned n, uint32_t* native);
// Number of nodes.
unsigned MsgCount(const MsgList* list);
// ERR_IM500 when a node contains "Failover completed.", ERR_IM501 for "Failover
// aborted." (the first matching node decides), else 0.
int FindFailoverMsg(const MsgList* list);

// ---------------------------------------------------------------------------
// Handle records. Every record begins with a HandleHead: {tag, handle id,
// error row, state}, its message list and its current diagnostic record.
// Records are created with `new (std::nothrow) T()` (all fields zero) and
// released with `delete`; the layers that own them add fields below the
// named ones.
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
struct SCR_CursorState;  // the cursor library's scroll state
struct StmtExecState;    // statement layer: execute road (stmt/stmt.h)
struct StmtFetchState;   // statement layer: fetch road (stmt/stmt.h)

struct HandleHead {
    uint32_t tag;
    uint32_t handle;  // own handle id
    uint32_t error;   // SqlStateTable row of the last driver error, 0 none
    MsgList messages;
    uint16_t diagRec;  // current record of SQLGetDiagRec / SQLGetDiagField
};

struct EnvRecord : HandleHead {
    uint32_t state;        // 0 released, 1 allocated, 2 open
    EnvRecord* next;       // process-wide list
    DbcRecord* conns;      // newest first
    uint32_t serial;       // number of the environment in the process
    uint32_t connCounter;  // numbers the environment's connections
    uint32_t ownedCount;   // owned texts, freed with the environment
    char** owned;
    uint32_t pooling;      // SQL_ATTR_CONNECTION_POOLING
    uint32_t poolMatch;    // SQL_ATTR_CP_MATCH
    uint32_t odbcVersion;  // 2 or 3
    uint32_t outputNts;    // SQL_ATTR_OUTPUT_NTS
};

// ---------------------------------------------------------------------------
// Connection state kept by connection set-up (DbcRecord::cs; driver/conn.h).
// ---------------------------------------------------------------------------
constexpr int kInfoU32Slots = 120;
constexpr int kInfoU16Slots = 40;
constexpr int kInfoTextSlots = 40;

struct DbcConnState {
    uint32_t fetchBufferSize;  // FBS; 60 when not a positive number
    uint32_t loginTimeout;     // 120 at allocation
    char* translateDll;        // SQL_TRANSLATE_DLL (owned)
    uint32_t translateOption;
    uint32_t txnIsolation;  // as last set by the application
    uint32_t asyncEnable;   // SQL_ATTR_ASYNC_ENABLE (ODBC 2 SQL_ASYNC_ENABLE): 0 or 1, every statement's default
    uint32_t failoverCapable;
    uint32_t queryTimeout;       // statement defaults not in the scroll state
    int32_t explicitAutocommit;  // -1 never set; else the value the application set
    int32_t explicitAccessMode;  // -1 never set; else SQL_MODE_READ_ONLY / _READ_WRITE
    // SQLGetInfo caches: empty = all bits one / null.
    uint32_t infoU32[kInfoU32Slots];
    uint16_t infoU16[kInfoU16Slots];
    char* infoText[kInfoTextSlots];
};

// Connection settings texts (owned): the first four by name; set-up fills
// the rest.
constexpr int kConnSettings = 10;
enum ConnSetting { CS_DSN = 0, CS_UID = 1, CS_PWD = 2, CS_DATABASE = 3 };

// Failover notice callback: (notice, context, 0).
using FailoverFn = void (*)(int notice, void* context, int reserved);

// Connection flags.
constexpr uint16_t kDbcNoLoginBox = 0x1;
constexpr uint16_t kDbcReadOnly = 0x2;
constexpr uint16_t kDbcAutocommit = 0x4;
constexpr uint16_t kDbcIncludeViews = 0x100;
constexpr uint16_t kDbcIncludeAll = 0x200;

struct DbcRecord : HandleHead {
    uint32_t state;     // 0 released, 1 allocated, 2 connected
    DbcRecord* next;    // next connection of the environment
    StmtRecord* stmts;  // newest first
    EnvRecord* env;
    char* settings[kConnSettings];  // DSN, UID, PWD, database, ... (owned)
    uint16_t flags;                 // kDbc* bits; autocommit at allocation
    char* moreSettings[2];          // freed by CN_Free
    char* extraSettings[4];         // freed by CN_FreeStrings
    uint32_t connectWait;           // 120 at allocation
    uint32_t stmtDefaults[5];
    SCR_CursorState* cursorDefaults;  // statement cursor defaults (cursor library)
    uint32_t extraOption;
    OA_Agent agent;  // binding in force for this connection
    uint32_t agentEnv;
    uint32_t agentConn;
    uint32_t serial;
    uint32_t stmtSerial;
    uint16_t convType;  // auxiliary table of type 1, 0 when none
    uint32_t convRows;
    const void* convTable;
    // The record inside a call, or null, and the thread of that call
    // (CallerThread): set under HandleLock, cleared by the call's end without
    // it (ReleaseBusy).
    std::atomic<HandleHead*> busy;
    std::atomic<uintptr_t> busyThread;
    uint32_t cn_needbind, cn_hasMoreRes, cn_hasParamOp, cn_spOutDeferFetch;
    uint32_t cn_hasScrlCurs, cn_hasDynMixCurs, cn_hasV2DAE;
    uint32_t cn_narrowText;
    uint32_t cn_hasExecute2;
    uint32_t cn_cap200, cn_cap400, cn_hasExecuteDesc, cn_cap1000, cn_cap4000, cn_hasXA;
    void* dtc;  // distributed-transaction dispenser, when enlisted
    uint32_t dtcEnlisted;
    CritSection agentLock;
    CritSection callLock;           // held by CallODBC around each implementation
    unsigned char stmtTableA[480];  // reset to 0xFF by CN_Reset
    unsigned char stmtTableB[80];
    void* ownedPtrs[40];  // freed by CN_Reset
    FailoverFn failoverNotify;
    void* failoverContext;
    DbcConnState cs;  // connection set-up (driver/conn.h)
};

// Statement flags.
constexpr uint16_t kStmtPrepared = 0x1;
constexpr uint16_t kStmtCursorOpen = 0x2;  // executed, a result is open
constexpr uint16_t kStmtNeedBind = 0x4;

// Where a statement stands: released, allocated (nothing executed since the
// last close), or executed (kStmtCursorOpen then tells whether a result is
// open).
enum class StmtState : uint32_t {
    Released = 0,
    Allocated = 1,
    Executed = 2,
};

struct StmtRecord : HandleHead {
    StmtState state;
    StmtRecord* next;  // next statement of the connection
    DbcRecord* dbc;
    uint32_t serial;
    OA_Agent* agent;  // the connection's binding
    uint32_t agentCursor;
    uint32_t options[5];  // copied from the connection's statement defaults
    // SQL_ATTR_ASYNC_ENABLE, 0 or 1: the connection's value until the statement
    // sets its own. Every call completes before it returns whatever it says.
    uint32_t asyncEnable;
    uint32_t connValue;
    uint16_t stmtFlags;  // kStmt* bits
    uint16_t needData;   // data-at-execution state
    uint32_t counters[2];
    SCR_CursorState* cursor;  // scroll state (cursor library)
    uint32_t selectFlag;      // SQL_DIAG_DYNAMIC_FUNCTION answers "SELECT CURSOR"
    SQLLEN rowCount;          // SQL_DIAG_ROW_COUNT / SQLRowCount
    DescRecord* ard;
    DescRecord* apd;
    DescRecord* ird;
    DescRecord* ipd;
    DescRecord* curArd;  // descriptors in force (implicit or user)
    DescRecord* curApd;
    // The statement layer's own state (stmt/stmt.h): the execute road
    // (prepare, execute, result descriptions, parameters) and the fetch road
    // (column bindings, fetch, SQLGetData, rowsets). Each is allocated and
    // freed by its own road.
    StmtExecState* exec;
    StmtFetchState* fetch;
};

enum DescKind : uint16_t { DESC_USER = 0, DESC_IRD = 1, DESC_ARD = 2, DESC_IPD = 3, DESC_APD = 4 };
enum DescAllocKind : uint16_t { DESC_IMPLICIT = 1, DESC_EXPLICIT = 2 };

struct DescData;  // statement layer: header fields and records (stmt/stmt_desc.h)

struct DescRecord : HandleHead {
    uint16_t kind;     // DescKind
    uint16_t alloc;    // DescAllocKind
    DbcRecord* dbc;    // owning connection (user descriptors)
    StmtRecord* stmt;  // owning statement (implicit descriptors)
    // Statement layer: the descriptor's records, created on first use and
    // released by DescFree (DescDataRelease).
    DescData* data;
};

// ---------------------------------------------------------------------------
// The statement layer's share in records the driver core owns. The statement
// layer sits above the core, so the core reaches it only through these
// hooks: each file of the statement layer that provides one registers it when
// it is linked in (static initialisation); the core skips a hook left empty,
// so it links and runs without the statement layer (unit tests of the core).
// ---------------------------------------------------------------------------
struct StmtLayerHooks {
    void (*fetchReset)(StmtRecord* stmt);                // the cursor is closed: forget fetch state
    void (*fetchRelease)(StmtRecord* stmt);              // the statement goes: free fetch state
    void (*execRelease)(StmtRecord* stmt);               // the statement goes: free execution state
    void (*descRelease)(DescRecord* desc);               // the descriptor goes: free its records
    int (*applyARD)(StmtRecord* stmt, DescRecord* ard);  // rebind columns from an ARD
    int (*applyAPD)(StmtRecord* stmt, DescRecord* apd);  // rebind parameters from an APD
    // Applies one ODBC 2 statement option (the connection-level default road).
    SQLRETURN (*setOption)(StmtRecord* stmt, unsigned option, unsigned long value);
};
extern StmtLayerHooks g_stmtHooks;

#include "driver/handles.h"  // handle tables

// Driver-wide state (one per load of the library).
extern CritSection HandleLock;   // lookups with the busy mark; whole env calls
extern CritSection ConnectLock;  // connection set-up, column binding, block fetch
extern CritSection SerialLock;   // every dbc/stmt/desc implementation unless the agent is thread-safe
extern HandleTable EnvTable, DbcTable, StmtTable, DescTable;
extern std::atomic<bool> TablesReady;
extern std::atomic<bool> AgentThreadSafe;

int DriverInitGlobals();
int DriverCleanup();
// Latches bit 0x2 of the binding's flags into AgentThreadSafe on its first call.
void SetAgentThreadingFlag(const OA_Agent* agent);

// The id an application handle value carries: its low 32 bits; a value with
// any of the upper 32 bits set is no id of ours (gives 0, which no table holds).
inline uint32_t HandleId(const void* handle)
{
    uint64_t v = reinterpret_cast<uintptr_t>(handle);
    return (v >> 32) != 0 ? 0u : static_cast<uint32_t>(v);
}
inline void* HandleValue(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// The record of a handle id in the table of a HandleKind (2 to 5) whose tag
// matches that kind, or null. The caller holds HandleLock. Every call makes
// one: inline, as the calls' HandleKind is defined below.
inline HandleHead* LookupRecord(uint32_t kind, uint32_t id);
// Looks a handle up under HandleLock and checks its tag: the record or null.
EnvRecord* LookupEnv(uint32_t id);
DbcRecord* LookupDbc(uint32_t id);
StmtRecord* LookupStmt(uint32_t id);
DescRecord* LookupDesc(uint32_t id);

// ---------------------------------------------------------------------------
// The dispatcher: CallDesc, CallODBC and the implementation signatures.
// ---------------------------------------------------------------------------
#include "driver/calls.h"

// Stores an error row on any handle record and returns SQL_ERROR. Name the
// row (ERR_...); a row that a lower layer returned passes as uint32_t. A bare
// number does not build.
inline SQLRETURN SetError(HandleHead* record, uint32_t row)
{
    if (record != nullptr)
        record->error = row;
    return SQL_ERROR;
}
SQLRETURN SetError(HandleHead* record, int row) = delete;

// The connection a statement or descriptor belongs to (a connection is its
// own); null for an environment or a descriptor without owner.
inline DbcRecord* OwningDbc(HandleHead* record)
{
    if (record == nullptr)
        return nullptr;
    switch (record->tag) {
    case kTagDbc:
        return static_cast<DbcRecord*>(record);
    case kTagStmt:
        return static_cast<StmtRecord*>(record)->dbc;
    case kTagDesc: {
        auto* desc = static_cast<DescRecord*>(record);
        if (desc->dbc != nullptr)
            return desc->dbc;
        return desc->stmt != nullptr ? desc->stmt->dbc : nullptr;
    }
    default:
        return nullptr;
    }
}

inline HandleHead* LookupRecord(uint32_t kind, uint32_t id)
{
    HandleTable* table = nullptr;
    uint32_t tag = 0;
    switch (kind) {
    case HK_Env:
        table = &EnvTable;
        tag = kTagEnv;
        break;
    case HK_Dbc:
        table = &DbcTable;
        tag = kTagDbc;
        break;
    case HK_Stmt:
        table = &StmtTable;
        tag = kTagStmt;
        break;
    case HK_Desc:
        table = &DescTable;
        tag = kTagDesc;
        break;
    default:
        return nullptr;
    }
    auto* rec = static_cast<HandleHead*>(HT_Lookup(table, id));
    return rec != nullptr && rec->tag == tag ? rec : nullptr;
}
// ODBC version (2 or 3) that decides the SQLSTATE form for a record: that of
// its environment; 3 for a descriptor without connection.
uint32_t RecordOdbcVersion(HandleHead* record);

// Runs fn(dbc, arg) on every connected connection of env, each under its
// callLock and SerialLock, with HandleLock released meanwhile (the caller
// holds it once, as an environment call does). The connections are marked
// busy for the time, so no other call enters them. Returns ERR_S1010 without
// running anything when one of them is busy, else 0.
int EnvForEachConnUnlocked(EnvRecord* env, void (*fn)(DbcRecord* dbc, void* arg), void* arg);

// The busy mark of a connection, set and read under HandleLock. A call that
// waits for a connection (diagnostics on the record inside a call,
// SQLFreeHandle) sleeps in WaitForConnection, HandleLock released meanwhile,
// until the mark is cleared, and then looks its handle up again; WakeWaiters
// wakes them when a connection disappears without its mark being cleared.
// The caller of WaitForConnection holds HandleLock exactly once.
// ClearBusy runs under HandleLock; ReleaseBusy, for the end of a call, does
// not take it unless somebody waits: the mark is cleared before the count of
// waiters is read, and a waiter counts itself before it reads the mark again,
// so one of the two always sees the other.
// The calling thread's id: never 0, unique among the threads alive (the
// busy mark is cleared before its thread can end).
inline uintptr_t CallerThread() { return plat_self(); }
inline void MarkBusy(DbcRecord* dbc, HandleHead* rec)
{
    // Under HandleLock: the readers take it too, so no fence is needed.
    dbc->busyThread.store(CallerThread(), std::memory_order_relaxed);
    dbc->busy.store(rec, std::memory_order_release);
}
void ClearBusy(DbcRecord* dbc);
// ReleaseBusy while the process has more than one thread.
void ReleaseBusyShared(DbcRecord* dbc);
inline void ReleaseBusy(DbcRecord* dbc)
{
    if (__libc_single_threaded == 0) {
        ReleaseBusyShared(dbc);
        return;
    }
    // Nobody can wait: no fence.
    dbc->busyThread.store(0, std::memory_order_relaxed);
    dbc->busy.store(nullptr, std::memory_order_release);
}
// Returns at once when `dbc` is no longer busy.
void WaitForConnection(const DbcRecord* dbc);
void WakeWaiters();

// ---------------------------------------------------------------------------
// Records and their lists.
// ---------------------------------------------------------------------------
extern EnvRecord* g_envList;
extern uint32_t g_envCounter;

EnvRecord* EnvrAlloc();
void EnvrOpen(EnvRecord* env);
void EnvrClose(EnvRecord* env);
void EnvrFree(EnvRecord* env);

// Connection record (extended by connection set-up).
DbcRecord* CN_Alloc(EnvRecord* env);
int CN_Disconnect(DbcRecord* dbc);
// Unlinks and releases the record; called under HandleLock. Inside a call on
// the connection itself the dispatcher frees the memory after the call.
void CN_Free(DbcRecord* dbc, bool insideOwnCall);
void CN_Reset(DbcRecord* dbc);
void CN_FreeStrings(DbcRecord* dbc);
// Frees a released connection record and its locks.
void CN_Destroy(DbcRecord* dbc);

// Statement record (extended by the statement layer).
StmtRecord* StmtOpen(DbcRecord* dbc);
void StmtClose(StmtRecord* stmt);
void StmtFree(StmtRecord* stmt);
// SQLCancel: runs outside the dispatcher, under HandleLock only.
SQLRETURN DoCancel(uint32_t id);
// The statement's row count for SQL_DIAG_ROW_COUNT: 0 or an error row.
int StmtRowCount(StmtRecord* stmt, SQLLEN* count);

// Descriptor record (extended by the descriptor layer).
// A new descriptor: implicit (DESC_IMPLICIT) for a statement, linked into
// it; user (kind DESC_USER, DESC_EXPLICIT) for a connection. Null with error
// 16 on the owner when memory runs out. The caller enters it in DescTable.
DescRecord* DescAlloc(uint16_t kind, uint16_t alloc, StmtRecord* stmt, DbcRecord* dbc);
void DescFree(DescRecord* desc);
// Frees every user descriptor of a connection.
void DescFreeUser(DbcRecord* dbc);

// Message list of a record (the texts the diagnostic calls return).
inline void RecordPushMsg(HandleHead* rec, const char* text, uint32_t native)
{
    if (rec != nullptr)
        MsgPush(&rec->messages, text, native);
}
// A failure of parameter row `row` (1-based): the messages pushed after
// `mark` (the list's tail before the row ran; null: an empty list) are
// numbered with the row; when there are none, the error row `error`
// (ERR_...) becomes a message of its own, read as SetError's would be.
void RecordRowFailure(HandleHead* rec, const ErrMsg* mark, uint32_t error, int64_t row);

// ---------------------------------------------------------------------------
// Text copy-out for both character widths.
// ---------------------------------------------------------------------------
// How an application buffer length counts: in bytes, or in characters (UTF-16
// units for the wide calls, bytes for the narrow ones).
enum TextUnit { TU_BYTES = 0, TU_CHARS = 1 };

// Copies UTF-8 text (n bytes or SQL_NTS) into an application buffer of bufLen
// units: narrow (width 'A') as UTF-8 bytes; wide ('W') as UTF-16. Writes the
// longest whole-character prefix that leaves room for the terminator (nothing
// when not even the terminator fits) and stores in *fullLen (when given) the
// whole text's length in the buffer's units (bytes for TU_BYTES, even when
// wide). A null buffer writes nothing. Returns 0 when the whole text was
// written (or no buffer was given), 1 when it was cut, -1 when bufLen < 0.
int TextOut(const char* text, long n, void* buf, long bufLen, TextUnit unit, int width, long* fullLen);

// ---------------------------------------------------------------------------
// Diagnostics.
// ---------------------------------------------------------------------------
// Number of diagnostic records of a handle: its texts, or 1 when it has none
// but an error code, else 0.
unsigned DiagRecCount(HandleHead* record);
// Returns the failover-adjusted return code after a failed call (kind 3, 4
// or 5 names the record in the connection's busy slot).
SQLRETURN NotifyFailover(DbcRecord* dbc, uint32_t kind, SQLRETURN rc);

// ---------------------------------------------------------------------------
// Trace file.
// ---------------------------------------------------------------------------
enum TraceKind { TRACE_ODBC = 0, TRACE_XA = 1 };

void TraceOpen(int kind);
void TraceClose(int kind);
// The open trace streams by TraceKind, null while closed (driver/trace.cc).
extern std::atomic<FILE*> g_traceStreams[2];
// True while the ODBC trace stream is open: test before any work that only
// serves tracing.
inline bool TraceOn() { return g_traceStreams[TRACE_ODBC].load() != nullptr; }
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceXa(uint32_t withThreadId, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A copy of a connect string (n bytes or SQL_NTS) with the value of every PWD
// keyword replaced by "***": what a trace line may show of a connect string.
// Caller frees (free()); null for a null text or no memory.
char* TraceMaskConnStr(const char* text, long n);
// Expands a trace file name pattern ($$ $H $P $T $U); caller frees.
char* TraceExpandName(const char* pattern);
// Emit function of the support library's log sink on the ODBC stream.
struct LogSink;
void TraceLogEmit(LogSink* sink, int level, const char* text);

// ---------------------------------------------------------------------------
// Start-up, shut-down and module services.
// ---------------------------------------------------------------------------
// DriverEnsureAttached (driver/calls.h) runs the attach work once per load;
// every export calls it first.
int DriverAttach(void* module);
void DriverDetach();

// String resources by number (1, 5, 202, 204); null for an unknown number.
const char* LoadDrvString(int id);
// The product name of this deliverable (string resource 204), which is also
// the driver's section in odbcinst.ini.
const char* ProductName();
// Message boxes become ERROR log lines and never block. The owner set by
// SQL_QUIET_MODE: null shows nothing; kMsgBoxNoOwner (the start value) and
// any window show the line. Returns 0 when nothing was shown, else 1.
extern void* const kMsgBoxNoOwner;
void DrvSetMessageBoxOwner(void* owner);
int DrvMessageBox(const char* text, const char* caption, unsigned style);
int DrvErrorBox(const char* text, unsigned style);
// Reads a driver setting: the key valueName of the driver's odbcinst.ini
// section (the subkey is kept for the callers' sake). Copies def when the
// setting is missing. Returns the length of what was stored in out.
int GetSetupRegValue(const char* subkey, const char* valueName, const char* def, char* out, int size);

// ODBC installer library, bound at run time.
// The address of an installer function, loading the library on first use;
// null when the library or function is missing (one ERROR log line).
void* GetInstallerProc(const char* name);
// SQLGetPrivateProfileString; 0 when the installer is not available.
int Inst_GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, int size,
                                 const char* file);
