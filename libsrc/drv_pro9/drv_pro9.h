// drv_pro9/drv_pro9.h: the database agent as the layers above it see it.
//
// Everything above the agent (driver core, statement layer, cursor library,
// distributed transactions) reaches the database only through the 67 slots
// of the operation table (driver/optable.h, slots listed in optable.def) and
// the numeric handles that the agent hands out. This header gives the
// records that cross the table, the property code scheme and the binding
// operation OA_BindAgent.
//
// Every operation returns 0 or a row of the SqlStateTable (driver/driver.h):
// 1 IM001 (a property code nobody handles), 15 S1000, 16 S1001, 19 01004,
// 21 S1009 (unknown handle, missing output pointer), 22 S1010, 43 S1C00,
// 48 07001, 73 IM901 (no more results), 75 01S02 (value changed),
// 95 IM916 (non-SELECT on a read-only connection), 102 IM922 (data at
// execution needed), 165 (OA_ROW_PREPARE_AGAIN, below). Texts are UTF-8 in
// the Unicode deliverable.
//
// Call a slot with OpCall(binding, &OpTable::X, args...): an empty slot
// answers IM001 (row 1).
#pragma once

#include <cstdint>

#include "driver/dataset.h"
#include "driver/optable.h"

// Most parameter markers a statement may hold: the statement layer binds
// parameters 1 to OA_MAX_MARKERS, and Prepare refuses a text with more.
constexpr unsigned OA_MAX_MARKERS = 1024;

// ---------------------------------------------------------------------------
// Records that cross the table.
// ---------------------------------------------------------------------------

struct ConnOptions;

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
    uint16_t wait;      // 99 when the connection's wait value is set, else 0
    uint32_t option40;  // bit 0x40 of the connection flags as 0 or 1; not read by the agent
    // The connect options the connection opens with: null for the
    // process-wide block (ConnOptions below, whose two texts the connection
    // takes over), else a block of the caller's, copied with its texts (the
    // cursor library's row-version connections open with what their
    // application connection was opened with).
    const ConnOptions* connOptions;
};

// The four bytes that open the option text of a wide (UTF-16) connect.
inline constexpr char kOaWideMarker[4] = {'W', 0x7F, 0x01, 0x01};

// Answer of slot 2: the messages of a handle, owned by the caller afterwards
// (free each text and the array with free(), or FreeMsgArray). A message can
// be null (a record without text); count includes it.
struct OA_ErrorSet {
    uint32_t native;  // native code of the first message
    uint32_t count;
    char** messages;  // "[Progress Server]text[SQLSTATE:xxxxx]"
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
    uint16_t type;     // 1: the type-conversion table
    uint32_t count;    // rows before the terminating zero row
    const void* rows;  // static table; the caller never frees it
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
    char* initialSql;  // path of the initial SQL file, or null (malloc'ed)
    uint32_t showRemarks;
    char* sqlDbmsName;       // or null (malloc'ed)
    uint32_t defaultTxnIso;  // 0 not given, else SQL_TXN_* bit 1, 2, 4, 8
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

// The driver's own statement attributes, kept in the cursor library's
// scroll state (attr1050, attr1052, attr1054).
enum class DriverStmtAttr : uint32_t {
    ValuesCompareColumns = 1050,  // values concurrency compares 1 the table's, 2 the select list's columns
    AnalyseForwardOnly = 1052,    // a forward-only query is analysed too
    AddKeysToSelectList = 1054,   // ... and its select list gets the key columns
};
// The attribute's number, as the ODBC calls give it.
constexpr uint32_t AttrNumber(DriverStmtAttr a) { return static_cast<uint32_t>(a); }
constexpr uint32_t OA_StmtOption(DriverStmtAttr a) { return OA_StmtOption(AttrNumber(a)); }

// The answer of a run (execute, more results, the data-at-execution run) of
// a statement that the database can no longer run as it was described: a
// table it uses was changed since its prepare, and that changed its result
// columns or its parameters' types, or its text no longer prepares. Nothing
// ran and no message is posted: the statement layer prepares the statement
// again from its text (the cursor library analyses it anew) and runs it, or
// answers what that prepare answers. Row 165 (42000 "Statement(s) could not
// be prepared") is produced by nothing else.
inline constexpr int OA_ROW_PREPARE_AGAIN = 165;

// Codes with a name.
inline constexpr uint32_t OA_PROP_ENV_NAME = 0x11010000;  // text "progress11"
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
inline constexpr uint32_t OA_PROP_ODBCVERSION = 0x2201000C;  // set: 2 or 3
inline constexpr uint32_t OA_PROP_CURRENTDB = 0x2101000D;    // text
inline constexpr uint32_t OA_PROP_HASEXECUTE2 = 0x2201000E;
inline constexpr uint32_t OA_PROP_DRIVEROPT20 = 0x2201000F;
inline constexpr uint32_t OA_PROP_CAPSTRING = 0x21010010;  // answered by the cursor library
inline constexpr uint32_t OA_PROP_CAPMASK = 0x22010011;
inline constexpr uint32_t OA_PROP_WIDE = 0x22010013;
inline constexpr uint32_t OA_PROP_DRIVEROPT80 = 0x22010016;
// 1 while the connection holds the database's write lock in its open
// transaction (a change, or a lock taken for one, not yet committed).
inline constexpr uint32_t OA_PROP_WRITING = 0x22010020;
inline constexpr uint32_t OA_PROP_AUTOCOMMIT = 0x22030000;
inline constexpr uint32_t OA_PROP_READONLY = 0x22030001;
inline constexpr uint32_t OA_PROP_ISOLATION = 0x2203006C;
inline constexpr uint32_t OA_PROP_CATALOG = 0x2103006D;  // set: text
inline constexpr uint32_t OA_PROP_FAILOVER = 0x22030500;
inline constexpr uint32_t OA_PROP_ROWCOUNT = 0x32010000;
// The options a rowset fetch reads, in one call: an OA_FetchOptions block
// (buffer of at least its size; length out its size).
inline constexpr uint32_t OA_PROP_FETCHOPTIONS = 0x32010001;
struct OA_FetchOptions {
    uint32_t rowsetSize;    // SQL_ROWSET_SIZE
    uint32_t maxLength;     // SQL_MAX_LENGTH (0: no cut)
    uint32_t retrieveData;  // SQL_RETRIEVE_DATA
};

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

// Argument block of slot 49: one statement of a batch.
struct OA_BatchEntry {
    char* text;
    uint16_t count;
    SCR_ParamDesc* descs;
    Dataset* params;
};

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

// The cursor library's records of an environment, a connection and a
// cursor. The agent's records hold them and free them through the release
// hooks below; the agent never looks inside them.
struct SCR_EnvRec;
struct SCR_ConnRec;
struct SCR_CursorRec;
// Where the agent record of a handle keeps the library's record: null for
// an unknown handle.
SCR_EnvRec** OA_EnvLibraryRec(uint32_t env);
SCR_ConnRec** OA_ConnLibraryRec(uint32_t conn);
SCR_CursorRec** OA_CursorLibraryRec(uint32_t cursor);
// The agent's calls up into the cursor library, registered by the library
// when it installs itself (SCR_Init); an empty hook is not called.
struct OA_LibraryHooks {
    // Runs the positioned update or add that waited for values supplied at
    // execution (OA_StartDataAtExec), once they are merged into its row
    // values: statuses (malloc'ed) and their count out; 0 or a row.
    int (*setPosExec)(uint32_t cursor, uint16_t** statusOut, uint32_t* statusCount);
    // Frees a library record that an agent record still holds when the
    // agent frees that record; makes no agent call.
    void (*releaseEnv)(SCR_EnvRec* rec);
    void (*releaseConn)(SCR_ConnRec* rec);
    void (*releaseCursor)(SCR_CursorRec* rec);
};
void OA_SetLibraryHooks(const OA_LibraryHooks& hooks);
const OA_LibraryHooks& OA_GetLibraryHooks();

// Called by the cursor library when slot 37 holds a positioned update (2) or
// add (4) whose row values carry cells to be supplied at execution
// (DS_IND_DAE): ends any exchange of the cursor and, when `values` holds a
// marker, starts one over it (the cursor borrows `values` until the exchange
// ends) and answers 102; otherwise 0. The values then come through slots 38
// and 39; slot 38 after the last one merges them into `values` and lets the
// library run the operation (the setPosExec hook). An unknown cursor is 21.
int OA_StartDataAtExec(uint32_t cursor, uint16_t operation, Dataset* values);
