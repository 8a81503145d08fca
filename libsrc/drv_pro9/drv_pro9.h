// drv_pro9/drv_pro9.h: the database agent as the layers above it see it.
//
// Everything above the agent (driver core, statement layer, cursor library,
// distributed transactions) reaches the database only through the 66 slots
// of the operation table (driver/optable.h) and the numeric handles that the
// agent hands out. This header gives each slot its typed signature, the
// records that cross the table, the property code scheme and the binding
// operation OA_BindAgent.
//
// Every operation returns 0 or a row of the SqlStateTable (driver/driver.h):
// 1 IM001 (a property code nobody handles), 15 S1000, 16 S1001, 19 01004,
// 21 S1009 (unknown handle, missing output pointer), 22 S1010, 43 S1C00,
// 48 07001, 73 IM901 (no more results), 75 01S02 (value changed),
// 95 IM916 (non-SELECT on a read-only connection), 102 IM922 (data at
// execution needed). Texts are UTF-8 in the Unicode deliverable.
//
// Call a slot with OpCall<OpFn_X>(binding, OP_X, args...): an empty slot
// answers IM001 (row 1).
#pragma once

#include <cstdint>

#include "driver/dataset.h"
#include "driver/optable.h"

// Most parameter markers a statement may hold: the statement layer binds
// parameters 1 to OA_MAX_MARKERS, and Prepare refuses a text with more.
constexpr unsigned OA_MAX_MARKERS = 1024;

struct OptionValue;  // per-column attribute record (driver core)
struct RowsetCache;  // rows of a scrollable cursor's rowset (statement layer)

// ---------------------------------------------------------------------------
// Slot numbers: all 66 (optable.h names those the driver core calls).
// ---------------------------------------------------------------------------
enum OaSlot : int {
    OA_SLOT_GetProperty = 0,
    OA_SLOT_SetProperty = 1,
    OA_SLOT_GetErrors = 2,
    OA_SLOT_AllocEnv = 3,
    OA_SLOT_FreeEnv = 4,
    OA_SLOT_Connect = 5,
    OA_SLOT_Disconnect = 6,
    OA_SLOT_AllocCursor = 7,
    OA_SLOT_FreeCursor = 8,
    OA_SLOT_GetCursorName = 9,
    OA_SLOT_SetCursorName = 10,
    OA_SLOT_Prepare = 11,
    OA_SLOT_SetParams = 12,
    OA_SLOT_Execute = 13,
    OA_SLOT_NotCapable = 14,
    OA_SLOT_DescribeColumns = 15,
    OA_SLOT_DescribeParams = 16,
    OA_SLOT_NativeSql = 17,
    OA_SLOT_SetParamDescs = 18,
    OA_SLOT_Fetch = 19,
    OA_SLOT_CloseCursor = 20,
    OA_SLOT_Commit = 21,
    OA_SLOT_Rollback = 22,
    OA_SLOT_GetOpTable = 23,
    OA_SLOT_MoreResults = 24,
    OA_SLOT_ColumnPrivileges = 25,
    OA_SLOT_Columns = 26,
    OA_SLOT_ForeignKeys = 27,
    OA_SLOT_PrimaryKeys = 28,
    OA_SLOT_ProcedureColumns = 29,
    OA_SLOT_Procedures = 30,
    OA_SLOT_SpecialColumns = 31,
    OA_SLOT_Statistics = 32,
    OA_SLOT_TablePrivileges = 33,
    OA_SLOT_Tables = 34,
    OA_SLOT_TypeInfo = 35,
    OA_SLOT_ExtendedFetch = 36,      // cursor library
    OA_SLOT_SetPos = 37,             // cursor library
    OA_SLOT_ParamData = 38,
    OA_SLOT_PutData = 39,
    OA_SLOT_GetDataPiece = 40,
    OA_SLOT_ExtendedFetchEx = 41,    // cursor library
    OA_SLOT_BulkByBookmark = 42,     // cursor library
    OA_SLOT_ExecDirect = 43,
    OA_SLOT_ExecDescribe = 44,       // cursor library
    OA_SLOT_AllocPrepare = 45,       // cursor library
    OA_SLOT_DescribeResult = 46,     // cursor library
    OA_SLOT_FetchSplitLong = 47,     // cursor library
    OA_SLOT_GetLongDataPiece = 48,   // cursor library
    OA_SLOT_ExecBatch = 49,          // cursor library
    OA_SLOT_Unused50 = 50,           // empty in every table
    OA_SLOT_DescribeColumnsEx = 51,
    OA_SLOT_ExecDescribeEx = 52,     // cursor library
    OA_SLOT_Cancel = 53,
    OA_SLOT_ExecDirectEx = 54,       // cursor library; needs capability 0x800
    OA_SLOT_XaClose = 55,            // 55..64: XA, empty with this agent
    OA_SLOT_XaCommit = 56,
    OA_SLOT_XaComplete = 57,
    OA_SLOT_XaEnd = 58,
    OA_SLOT_XaForget = 59,
    OA_SLOT_XaOpen = 60,
    OA_SLOT_XaPrepare = 61,
    OA_SLOT_XaRecover = 62,
    OA_SLOT_XaRollback = 63,
    OA_SLOT_XaStart = 64,
    OA_SLOT_SetParamDescsEx = 65,    // cursor library; reached only through slot 54
};

// ---------------------------------------------------------------------------
// Records that cross the table.
// ---------------------------------------------------------------------------

// Connect request of slot 5. The driver core fills it; the agent reads the
// option text, the database, the server options, the read-only flag, the
// user name and the password (a null user, password or database counts as
// empty). The cursor library keeps a deep copy of it per connection.
struct OA_ConnectArgs {
    char* serverName;     // host[:port] of the connection record; not read by the agent
    char* options;        // agent option text; begins with kOaWideMarker on a wide connect
    char* serverType;     // server-type text of the connection record (cn_svtype)
    char* database;       // database name (cn_dbpath): the database file
    char* dsn;            // data source name, "Default" when none
    char* serverOptions;  // "-H host -S service" (cn_dbopts), parsed by the database layer
    uint32_t readOnly;    // 1: read-only connection
    char* user;
    char* password;
    uint16_t wait;        // 99 when the connection's wait value is set, else 0
    uint32_t option40;    // bit 0x40 of the connection flags as 0 or 1; not read by the agent
};

// The four bytes that open the option text of a wide (UTF-16) connect.
inline constexpr char kOaWideMarker[4] = {'W', 0x7F, 0x01, 0x01};

// Answer of slot 2: the messages of a handle, owned by the caller afterwards
// (free each text and the array with free(), or FreeMsgArray). A message can
// be null (a record without text); count includes it.
struct OA_ErrorSet {
    uint32_t native;    // native code of the first message
    uint32_t count;
    char** messages;    // "[Progress Server]text[SQLSTATE:xxxxx]"
};

// Parameter description of slots 18 and 43: SQL type, C type, column size,
// decimal digits and direction (SQL_PARAM_INPUT 1, _INPUT_OUTPUT 2,
// _OUTPUT 4, return value 5).
struct SCR_ParamDesc {
    int32_t sqlType;
    int32_t cType;
    uint32_t columnSize;
    uint16_t decimalDigits;
    uint16_t direction;
};
using ParamTypeEntry = SCR_ParamDesc;

// Parameter description of slots 54 and 65: the five fields above and the
// parameter's name (owned by the sender; null when unnamed).
struct ParamDescEntry {
    int32_t sqlType;
    int32_t cType;
    uint32_t columnSize;
    uint16_t decimalDigits;
    uint16_t direction;
    char* name;
};

// Argument block of the catalog slots 25 to 34: the call's texts in ODBC
// argument order as NUL-terminated copies owned by the driver core for the
// call (null for an absent argument); the operations may rewrite them in
// place but never free them. Special columns (slot 31): text 0-2 catalog,
// schema, table; value 0-2 identifier type, scope, nullable. Statistics
// (slot 32): text 0-2; value 0-1 unique, accuracy. Tables (slot 34): text
// 0-3 catalog, schema, table, type list. Foreign keys (slot 27): text 0-5.
struct OA_CatalogArgs {
    char* text[6];
    uint16_t value[3];
};

// Request of slot 23 (GetOpTable). type in; rows and count out.
struct OA_OpTableRequest {
    uint16_t type;      // 1: the type-conversion table
    uint32_t count;     // rows before the terminating zero row
    const void* rows;   // static table; the caller never frees it
};

// Row of the type-conversion table (GetOpTable type 1): a conversion from
// sqlType to type B is supported when the mask has B's SQL_CVT_ bit.
struct TypeConvertRow {
    int32_t sqlType;
    uint32_t unused;
    uint32_t mask;
};

// The process-wide connect-option block: the driver connect fills it whole
// (under ConnectLock) before it opens the agent connection, which copies it
// and takes over its two texts (they are cleared in the block).
struct ConnOptions {
    uint32_t dynCursSensitivity;  // 0 LOW, 1 HIGH, 2 DISABLED
    uint32_t jet;
    uint32_t noAutoCommit;
    int32_t maxRows;
    uint32_t noRowsetSizeLimit;
    char* initialSql;             // path of the initial SQL file, or null (malloc'ed)
    uint32_t showRemarks;
    char* sqlDbmsName;            // or null (malloc'ed)
    uint32_t defaultTxnIso;       // 0 not given, else SQL_TXN_* bit 1, 2, 4, 8
};
extern ConnOptions g_ConnOptions;

// ---------------------------------------------------------------------------
// Property codes of slots 0 and 1:
//   class << 28 (1 environment, 2 connection, 3 cursor) |
//   kind << 24 (1 text, 2 u32) | group << 16 | number
// Groups: 01 capabilities and handshakes, 03 attributes and statement
// options, 04 SQLGetInfo numbers. An unhandled code answers 1.
// ---------------------------------------------------------------------------
enum : uint32_t { OA_CLASS_ENV = 1, OA_CLASS_CONN = 2, OA_CLASS_CURSOR = 3 };
enum : uint32_t { OA_KIND_TEXT = 1, OA_KIND_U32 = 2 };
enum : uint32_t { OA_GROUP_CAPS = 0x01, OA_GROUP_ATTR = 0x03, OA_GROUP_INFO = 0x04 };

constexpr uint32_t OA_PropCode(uint32_t cls, uint32_t kind, uint32_t group, uint32_t number)
{
    return cls << 28 | kind << 24 | group << 16 | (number & 0xFFFF);
}
constexpr uint32_t OA_PropClass(uint32_t code) { return code >> 28; }
constexpr uint32_t OA_PropKind(uint32_t code) { return (code >> 24) & 0xF; }
constexpr uint32_t OA_PropGroup(uint32_t code) { return (code >> 16) & 0xFF; }
constexpr uint32_t OA_PropNumber(uint32_t code) { return code & 0xFFFF; }

// SQLGetInfo numbers as properties.
constexpr uint32_t OA_InfoU32(uint32_t info) { return OA_PropCode(OA_CLASS_CONN, OA_KIND_U32, OA_GROUP_INFO, info); }
constexpr uint32_t OA_InfoText(uint32_t info) { return OA_PropCode(OA_CLASS_CONN, OA_KIND_TEXT, OA_GROUP_INFO, info); }
// Connection attributes and driver options n (u32 and text).
constexpr uint32_t OA_ConnAttr(uint32_t n) { return OA_PropCode(OA_CLASS_CONN, OA_KIND_U32, OA_GROUP_ATTR, n); }
constexpr uint32_t OA_ConnAttrText(uint32_t n) { return OA_PropCode(OA_CLASS_CONN, OA_KIND_TEXT, OA_GROUP_ATTR, n); }
// Statement options n on a cursor.
constexpr uint32_t OA_StmtOption(uint32_t n) { return OA_PropCode(OA_CLASS_CURSOR, OA_KIND_U32, OA_GROUP_ATTR, n); }

// Codes with a name.
inline constexpr uint32_t OA_PROP_ENV_NAME = 0x11010000;        // text "progress11"
inline constexpr uint32_t OA_PROP_NEEDBIND = 0x22010002;
inline constexpr uint32_t OA_PROP_HASMORERES = 0x22010003;
inline constexpr uint32_t OA_PROP_HASPARAMOP = 0x22010004;
inline constexpr uint32_t OA_PROP_SPOUTDEFER = 0x22010005;
inline constexpr uint32_t OA_PROP_HASSCRLCURS = 0x22010006;
inline constexpr uint32_t OA_PROP_LOCKBYUPDATE = 0x22010007;
inline constexpr uint32_t OA_PROP_HASDYNMIXCURS = 0x22010008;
inline constexpr uint32_t OA_PROP_MAXPARAMS = 0x22010009;
inline constexpr uint32_t OA_PROP_HASV2DAE = 0x2201000A;
inline constexpr uint32_t OA_PROP_DYNSENSITIVE = 0x2201000B;
inline constexpr uint32_t OA_PROP_ODBCVERSION = 0x2201000C;     // set: 2 or 3
inline constexpr uint32_t OA_PROP_CURRENTDB = 0x2101000D;       // text
inline constexpr uint32_t OA_PROP_HASEXECUTE2 = 0x2201000E;
inline constexpr uint32_t OA_PROP_DRIVEROPT20 = 0x2201000F;
inline constexpr uint32_t OA_PROP_CAPSTRING = 0x21010010;       // answered by the cursor library
inline constexpr uint32_t OA_PROP_CAPMASK = 0x22010011;
inline constexpr uint32_t OA_PROP_WIDE = 0x22010013;
inline constexpr uint32_t OA_PROP_DRIVEROPT80 = 0x22010016;
inline constexpr uint32_t OA_PROP_AUTOCOMMIT = 0x22030000;
inline constexpr uint32_t OA_PROP_READONLY = 0x22030001;
inline constexpr uint32_t OA_PROP_ISOLATION = 0x2203006C;
inline constexpr uint32_t OA_PROP_CATALOG = 0x2103006D;         // set: text
inline constexpr uint32_t OA_PROP_FAILOVER = 0x22030500;
inline constexpr uint32_t OA_PROP_ROWCOUNT = 0x32010000;

// Capability mask bits (property 0x22010011).
enum : uint32_t {
    OA_CAP_NEEDBIND = 0x1,
    OA_CAP_MORERESULTS = 0x2,
    OA_CAP_PARAMOP = 0x4,
    OA_CAP_SCROLL = 0x8,
    OA_CAP_DYNMIX = 0x10,
    OA_CAP_V2DAE = 0x20,
    OA_CAP_SPOUTDEFER = 0x40,
    OA_CAP_EXECUTE2 = 0x80,
    OA_CAP_AUTOCOMMIT = 0x100,
    OA_CAP_200 = 0x200,
    OA_CAP_EXTCOLDESC = 0x400,
    OA_CAP_EXECUTEDESC = 0x800,
    OA_CAP_1000 = 0x1000,
    OA_CAP_XA = 0x2000,
    OA_CAP_4000 = 0x4000,
};

// ---------------------------------------------------------------------------
// Slot signatures (OpFn_<slot name>).
// ---------------------------------------------------------------------------
// 0: value into buffer (u32 codes: 4 bytes; text codes: copied, cut to the
// buffer); lenOut gets the length. 0, 1 unhandled, 21 unknown handle.
using OpFn_GetProperty = int (*)(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut);
// 1: value points to a u32 (a text for text codes). 0, 75 changed, 43, 21, 1.
using OpFn_SetProperty = int (*)(uint32_t handle, uint32_t code, void* value);
using OpFn_GetErrors = int (*)(uint32_t handle, OA_ErrorSet* out);                       // 2
using OpFn_AllocEnv = int (*)(void* context, uint32_t* envOut);                          // 3
using OpFn_FreeEnv = int (*)(uint32_t env);                                              // 4
using OpFn_Connect = int (*)(uint32_t env, OA_ConnectArgs* args, uint32_t* connOut);     // 5
using OpFn_Disconnect = int (*)(uint32_t conn);                                          // 6
using OpFn_AllocCursor = int (*)(uint32_t conn, uint32_t* cursorOut);                    // 7
using OpFn_FreeCursor = int (*)(uint32_t cursor);                                        // 8
using OpFn_GetCursorName = int (*)(uint32_t cursor, char* buffer, uint16_t bufLen, uint16_t* lenOut);  // 9
using OpFn_SetCursorName = int (*)(uint32_t cursor, const char* name);                   // 10
using OpFn_Prepare = int (*)(uint32_t cursor, const char* text);                         // 11
using OpFn_SetParams = int (*)(uint32_t cursor, Dataset* params);                        // 12 (takes it over)
using OpFn_Execute = int (*)(uint32_t cursor);                                           // 13
using OpFn_NotCapable = int (*)(uint32_t cursor);                                        // 14
// 15, 16: *records receives a malloc'ed copy (ColDesc_Free it; at least one
// record); a null records pointer gives only the count.
using OpFn_DescribeColumns = int (*)(uint32_t cursor, uint16_t* countOut, ColDesc** records);
using OpFn_DescribeParams = int (*)(uint32_t cursor, uint16_t* countOut, ColDesc** records);
using OpFn_NativeSql = int (*)(uint32_t conn, const char* text, char* buffer, uint16_t bufLen, uint16_t* lenOut);  // 17
using OpFn_SetParamDescs = int (*)(uint32_t cursor, uint16_t count, const SCR_ParamDesc* descs);  // 18
// 19: the Dataset is (re)defined by the agent and owned by the caller.
using OpFn_Fetch = int (*)(uint32_t cursor, uint16_t rows, Dataset* out);
using OpFn_CloseCursor = int (*)(uint32_t cursor);                                       // 20
using OpFn_Commit = int (*)(uint32_t conn);                                              // 21
using OpFn_Rollback = int (*)(uint32_t conn);                                            // 22
using OpFn_GetOpTable = int (*)(uint32_t conn, OA_OpTableRequest* request);              // 23
using OpFn_MoreResults = int (*)(uint32_t cursor);                                       // 24: 0, 73, 80
using OpFn_Catalog = int (*)(uint32_t cursor, OA_CatalogArgs* args);                     // 25..34
using OpFn_TypeInfo = int (*)(uint32_t cursor, int16_t sqlType);                         // 35 (0: all types)
// 36: rowset fetch of a scrollable cursor; 41 adds the orientation.
using OpFn_ExtendedFetch = int (*)(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut,
                                   int32_t* rowCount);
using OpFn_ExtendedFetchEx = int (*)(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut,
                                     int32_t* rowCount, uint16_t orientation);
// 37: positioned operation; *statusOut receives a malloc'ed u16 status array.
using OpFn_SetPos = int (*)(uint32_t cursor, uint32_t row, uint16_t operation, uint16_t lock, uint16_t** statusOut,
                            uint32_t* statusCount, Dataset* values, uint16_t* columns);
// 38: data-at-execution step; 102 while values are needed.
using OpFn_ParamData = int (*)(uint32_t cursor, uint32_t* columnOut, uint32_t* rowOut, void** resultOut,
                               uint32_t* rowStatusOut);
using OpFn_PutData = int (*)(uint32_t cursor, uint32_t valueType, uint16_t indicator, const void* data,
                             uint32_t bytes);                                            // 39
using OpFn_GetDataPiece = int (*)(uint32_t cursor, uint32_t column, uint32_t row, uint32_t maxBytes, void** piece,
                                  uint32_t* length, uint32_t* valueType, uint32_t* remaining);  // 40, 48
// 42: bulk operation by bookmark.
using OpFn_BulkByBookmark = int (*)(uint32_t cursor, uint16_t operation, uint32_t* bookmarks, uint16_t count,
                                    Dataset* values, uint16_t* columns, uint16_t columnCount, uint16_t** statusOut,
                                    uint16_t* statusCount, RowsetCache** cacheOut);
// 43: prepare (text given), set parameters (Dataset given, taken over),
// keep descriptions (count > 0), execute.
using OpFn_ExecDirect = int (*)(uint32_t cursor, const char* text, Dataset* params, uint16_t count,
                                const SCR_ParamDesc* descs);
using OpFn_ExecDescribe = int (*)(uint32_t cursor, const char* text, Dataset* params, uint16_t count,
                                  const SCR_ParamDesc* descs, uint32_t* rowsetSize, uint16_t* colCount,
                                  ColDesc** cols, uint16_t* parCount, ColDesc** pars, int32_t* rowCount);  // 44
using OpFn_AllocPrepare = int (*)(uint32_t conn, const char* text, uint32_t concurrency, uint32_t cursorType,
                                  uint32_t* cursorOut);                                  // 45
using OpFn_DescribeResult = int (*)(uint32_t cursor, uint16_t* colCount, ColDesc** cols, Dataset* rows);  // 46
using OpFn_FetchSplitLong = OpFn_ExtendedFetchEx;                                        // 47
using OpFn_GetLongDataPiece = OpFn_GetDataPiece;                                         // 48
struct OA_BatchEntry {
    char* text;
    uint16_t count;
    SCR_ParamDesc* descs;
    Dataset* params;
};
using OpFn_ExecBatch = int (*)(uint32_t cursor, uint16_t count, OA_BatchEntry* entries, uint16_t* doneOut,
                               int32_t* rowCounts);                                      // 49
// 51: columns plus the extended column attributes (compacted list).
using OpFn_DescribeColumnsEx = int (*)(uint32_t cursor, uint16_t* countOut, uint16_t* entryCountOut,
                                       ColDesc** records, OptionValue** attributes);
using OpFn_ExecDescribeEx = int (*)(uint32_t cursor, const char* text, Dataset* params, uint16_t count,
                                    const SCR_ParamDesc* descs, uint32_t* rowsetSize, uint16_t* colCount,
                                    ColDesc** cols, uint16_t* parCount, ColDesc** pars, int32_t* rowCount,
                                    uint16_t* attrCount, OptionValue** attributes);      // 52
using OpFn_Cancel = int (*)(uint32_t cursor);                                            // 53
using OpFn_ExecDirectEx = int (*)(uint32_t cursor, const char* text, Dataset* params, uint16_t count,
                                  const ParamDescEntry* descs);                          // 54
using OpFn_SetParamDescsEx = int (*)(uint32_t cursor, uint16_t count, const ParamDescEntry* descs);  // 65
// 55..64: XA verbs on an agent connection; XA return codes.
using OpFn_XaOpenClose = int (*)(uint32_t conn, const char* info, int rmid, long flags);          // 55, 60
using OpFn_XaXid = int (*)(uint32_t conn, void* xid, int rmid, long flags);                       // 56, 58, 59, 61, 63, 64
using OpFn_XaComplete = int (*)(uint32_t conn, int* handle, int* retval, int rmid, long flags);   // 57
using OpFn_XaRecover = int (*)(uint32_t conn, void* xids, long count, int rmid, long flags);      // 62

// ---------------------------------------------------------------------------
// Agent functions called directly.
// ---------------------------------------------------------------------------
// Stores the agent's table and flags 0 in the binding and lets the cursor
// library (SCR_Init) put its copy in force. Returns 0.
int OA_BindAgent(OA_Agent* binding);
// The agent's own operation table (the table below the cursor library).
const OpTable* OA_OwnOpTable();

// DynCursSensitivity: first letter, upper-cased: "D" 2 (DISABLED), "H" 1
// (HIGH), anything else or null 0 (LOW); and its text for 0, 1, 2.
uint32_t OA_ParseDynCursSensitivity(const char* text);
const char* OA_DynCursSensitivityName(uint32_t value);

// Frees the texts and the array of an OA_ErrorSet and clears it.
void OA_FreeErrorSet(OA_ErrorSet* set);
