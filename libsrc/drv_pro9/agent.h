// drv_pro9/agent.h: the agent's own records and functions, shared by the
// files of the agent (not by the layers above it: they see drv_pro9.h).
//
// Layers: the OA_ operations behind the operation table work on the agent
// records (environment, connection, cursor), each registered in a handle
// table of its own; the DB_ layer below them speaks to the database through
// the ESQL-92 library (esql92/esql92.h), one DB_Conn per OA_Conn and one
// DB_Stmt per OA_Cursor.
//
// Sections: error lists; environment; connection and transactions (built
// with the connection road); cursor and statement (first shape: the
// statement road completes OA_Cursor and DB_Stmt and their functions).
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "driver/handles.h"
#include "driver/sqlstate.h"
#include "drv_pro9/db_escape.h"
#include "drv_pro9/drv_pro9.h"
#include "esql92/esql92.h"
#include "platform/platform.h"
#include "util/util.h"

// ===========================================================================
// Error lists
// ===========================================================================

constexpr size_t kOaMsgSize = 2048;

struct OA_ErrorRec {
    OA_ErrorRec* next;
    int32_t native;         // SQLCODE; 0 for the agent's own codes
    char text[kOaMsgSize];  // always terminated
    char* state;            // owned copy of the SQLSTATE
};

// Embedded at the start of every agent record (the cursor library relies on
// it for connections and cursors). keep 0: posting empties the list first.
struct OA_ErrorList {
    uint32_t keep;
    OA_ErrorRec* first;
};

// A record for SqlStateTable row `row`: native 0, the row's message and a
// copy of its SQLSTATE; null when memory runs out.
OA_ErrorRec* OA_MakeError(uint32_t row);
// Appends at the end; nothing for a null list or record.
void OA_ErrorListAppend(OA_ErrorList* list, OA_ErrorRec* rec);
// Frees every record; the keep flag stays.
void OA_ErrorListFree(OA_ErrorList* list);
// Empties the list unless keep is set, then appends OA_MakeError(row). Name
// the row (ERR_...); a bare number does not build.
void OA_SetError(OA_ErrorList* list, uint32_t row);
void OA_SetError(OA_ErrorList* list, int row) = delete;
// Empties the list unless keep is set, then appends the SQLCA's messages
// (DB_ErrorFromSqlca) for as long as one is produced.
void OA_PostSqlcaErrors(OA_ErrorList* list, tpe_sqlca_t* ca);
// Slot 2.
int OA_GetErrors(uint32_t handle, OA_ErrorSet* out);

// One error record from the SQLCA's current message (SQLCODE 0 or no memory:
// null); consumes that message (tpe_sqlc_clear on ca).
OA_ErrorRec* DB_ErrorFromSqlca(tpe_sqlca_t* ca);

// ===========================================================================
// Environment
// ===========================================================================

struct OA_Env;

// The database layer's environment: nothing but its agent environment.
struct DB_Env {
    OA_Env* env;
};

struct OA_Env {
    SCR_EnvRec* scr;  // the cursor library's record of the environment (opaque)
    OA_ErrorList errors;
    DB_Env* db;
    uint32_t handle;
};

// Handle lists of the agent (tags 0xDBCAAAA, 0xDBCBBBB, 0xDBCCCCC); valid
// while an agent environment exists.
extern HandleTable g_oaEnvTable;
extern HandleTable g_oaConnTable;
extern HandleTable g_oaCursorTable;

// Where an agent cursor's result comes from.
enum class OA_ResultMode : uint16_t {
    Statement = 0,  // the statement the cursor executed
    TypeInfo = 2,   // the type-information result built by the agent
};

// Whose the parameter Dataset of a cursor is.
enum class OA_ParamsHold : uint8_t {
    Owned = 0,  // taken over (slots 12, 43): freed when replaced or with the cursor
    Lent = 1,   // the caller's (slot 66): only forgotten
};

struct OA_Conn;
struct OA_Cursor;

OA_Env* OA_LookupEnv(uint32_t handle);
OA_Conn* OA_LookupConn(uint32_t handle);
OA_Cursor* OA_LookupCursor(uint32_t handle);
// Registers a record in a list: 0 and the handle, or the table's code.
int OA_Register(HandleTable* table, void* record, uint32_t* handle);

int OA_AllocEnv(void* context, uint32_t* envOut);  // slot 3
int OA_FreeEnv(uint32_t env);                      // slot 4

int DB_AllocEnv(OA_Env* env, DB_Env** out);
void DB_FreeEnv(DB_Env* env);

// ===========================================================================
// Connection and transactions
// ===========================================================================

struct DB_Conn;

struct OA_Conn {
    OA_ErrorList errors;  // first field
    OA_Env* env;
    uint32_t handle;
    uint32_t readOnly;      // from the connect request: no transaction control, SELECT only
    uint32_t readOnlyAttr;  // property 0x22030001
    uint32_t autocommit;
    char* user;                // owned
    char* database;            // owned
    uint16_t txnFlags;         // kOaTxnOpen
    DB_Conn* db;               // owned
    uint32_t scrollAllowed;    // set when the capabilities are read
    uint32_t odbcVersion;      // 2 at connect; property 0x2201000C
    uint32_t endResultCommit;  // commit a SELECT's transaction at its end
    ConnOptions options;       // copy taken at connect; owns its two texts
    uint32_t wide;             // opened through a wide entry point
    SCR_ConnRec* scr;          // the cursor library's record of the connection (opaque)
    uint64_t cursorsNamed;     // cursors named so far: the next one is "CN" and this count + 1 in hex
};

constexpr uint16_t kOaTxnOpen = 0x1;

// Transaction modes of OA_Transact.
enum OaTxnMode : uint32_t {
    OA_TXN_BEGIN = 1,
    OA_TXN_COMMIT = 2,
    OA_TXN_ROLLBACK = 3,
    OA_TXN_AUTOCOMMIT_ON = 4,
    OA_TXN_AUTOCOMMIT_OFF = 5,
};

int OA_Connect(uint32_t env, OA_ConnectArgs* args, uint32_t* connOut);  // slot 5
int OA_Disconnect(uint32_t conn);                                       // slot 6
int OA_Commit(uint32_t conn);                                           // slot 21
int OA_Rollback(uint32_t conn);                                         // slot 22
// The transaction state machine: 0 or a row (43 rollback under autocommit,
// 15 unknown mode, or the database layer's code).
int OA_Transact(OA_Conn* conn, uint32_t mode);
// Sets the re-prepare flag on every cursor of the connection.
void OA_MarkCursorsForReprepare(OA_Conn* conn);

int OA_GetProperty(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut);  // slot 0
int OA_SetProperty(uint32_t handle, uint32_t code, void* value);                                      // slot 1
int OA_GetOpTable(uint32_t conn, OA_OpTableRequest* request);                                         // slot 23
uint32_t OA_CapabilityMask(OA_Conn* conn);
uint32_t OA_ScrollOptions(OA_Conn* conn);

// The database connection.
constexpr size_t kDbSqlcaSize = sizeof(tpe_sqlca_t);
// Bound on the retries of a connect whose connection name is in use.
constexpr int kDbConnectRetries = 64;

struct DB_Conn {
    DB_Env* env;
    OA_Conn* conn;
    tpe_sqlca_t sqlca;
    char* user;
    char* password;
    char* database;
    char* host;     // "" when no option gave it
    char* service;  // ""
    char* name;     // connection name of the last connect attempt
    tpe_db_hdl_t dbh;
    tpe_tm_hdl_t tmh;
    uint64_t statementsPrepared;  // prepares so far: the count in each statement id
};

int DB_AllocConnection(DB_Env* env, OA_Conn* conn, DB_Conn** out, const char* user, const char* password,
                       const char* database, const char* options);
void DB_FreeConnection(DB_Conn* db);
int DB_Connect(DB_Conn* db);     // 0 or 53 (messages on the environment)
int DB_Disconnect(DB_Conn* db);  // 0 or 15
// Makes the connection current: 0, or 15 with the messages on the agent
// connection.
int DB_MakeCurrent(DB_Conn* db);
// tpe_sql_setconnection for the connection (its answer, the SQLCA filled).
// The library keeps the thread's current connection, and answers without a
// lookup when the name is current already; the agent keeps no copy of it.
int32_t DB_SetConnection(DB_Conn* db);
int DB_EndTransaction(DB_Conn* db, uint32_t mode);  // mode 2 commit, 3 rollback
int DB_SetIsolation(DB_Conn* db, uint32_t odbcLevel);
uint32_t DB_GetIsolation(DB_Conn* db, uint32_t stored);
// Whether the connection holds the database's write lock (tpe_tm_writing).
bool DB_Writing(DB_Conn* db);
int DB_SetOption(DB_Conn* db, uint32_t cls, uint32_t option, uintptr_t value);
int DB_GetOption(DB_Conn* db, uint32_t cls, uint32_t option, void* out);
int DB_GetCapability(uint32_t code, uint32_t* out);
// Database-level SQLGetInfo answers: 0 with *value or *text, 1 unanswered.
int DB_GetInfo(DB_Conn* db, uint32_t info, uint32_t* value, const char** text);
// The connection target "progress:T:host:service:database" and the next
// connection name, as the connect forms them (exposed for tests).
char* DB_ConnectTarget(const DB_Conn* db);
extern uint32_t g_dbConnCounter;

// ===========================================================================
// Cursor and statement
// ===========================================================================

struct DB_Stmt;

// State flags of an agent cursor.
constexpr uint16_t kOaCurPrepared = 0x1;
constexpr uint16_t kOaCurEndOfRows = 0x2;
constexpr uint16_t kOaCurExecuted = 0x4;
constexpr uint16_t kOaCurProcDescribed = 0x10;
constexpr uint16_t kOaCurProcNoReturn = 0x20;
constexpr uint16_t kOaCurReprepare = 0x100;
constexpr uint16_t kOaCurHasResult = 0x200;

// Request flags.
constexpr uint16_t kOaReqMarkers = 0x2;
constexpr uint16_t kOaReqProcedure = 0x4;
constexpr uint16_t kOaReqReturnValue = 0x8;

// Called after each successful fetch with the rows just delivered (catalog
// results fix their rows here). Cleared at every prepare.
using OA_PostFetchHook = void (*)(DB_Stmt* stmt, Dataset* rows);

// Row of a statement that slot 53 interrupted (S1008).
constexpr int kOaRowCancelled = 20;

// Attributes per column of the extended column-attribute list.
constexpr uint16_t kOaAttrsPerCol = 10;

// Data at execution: the pieces supplied for one column of the Dataset being
// completed, per row (bytes owned; ind DS_IND_NULL for NULL).
struct OA_DaePiece {
    unsigned char* data;
    uint32_t bytes;
    uint16_t ind;
    bool put;  // at least one piece arrived
};
struct OA_DaePieceSet {
    ValueType type;  // ValueType of the pieces (of the first piece put)
    uint32_t rows;
    OA_DaePiece* pieces;
};

// Purposes of a data-at-execution exchange (OA_Cursor::daePurpose).
constexpr uint32_t kOaDaeNone = 0;
constexpr uint32_t kOaDaeExecute = 1;       // execute: values still awaited
constexpr uint32_t kOaDaePositioned = 2;    // positioned operation: values awaited
constexpr uint32_t kOaDaeExecuteReady = 4;  // execute: every value supplied
constexpr uint32_t kOaDaePositionedReady = 5;
// "Agent needs DATA_AT_EXEC data." (IM922)
constexpr int kOaRowNeedData = 102;

// The statement options of a cursor as slot 1 stores them and slot 0 answers
// them (defaults: rowset size 1, keyset size 0, forward-only, read-only,
// retrieve data on, attribute 1050 1).
struct OA_CursorOptions {
    uint32_t rowsetSize = 1;
    uint32_t keysetSize = 0;
    uint32_t cursorType = SQL_CURSOR_FORWARD_ONLY;
    uint32_t concurrency = SQL_CONCUR_READ_ONLY;
    uint32_t simulateCursor = 0;
    uint32_t useBookmarks = 0;
    uint32_t retrieveData = SQL_RD_ON;
    uint32_t attr1050 = 1;
    uint32_t attr1052 = 0;
    uint32_t attr1054 = 0;
};

struct OA_Cursor {
    OA_Conn* conn;
    OA_ErrorList errors;
    uint16_t flags;  // kOaCur*
    // The request.
    char* text;        // as given, leading white space removed
    char* translated;  // what goes to the database
    uint16_t outParams;
    uint16_t markers;
    uint16_t inOutParams;
    DB_Kind kind;
    uint16_t reqFlags;  // kOaReq*
    uint32_t daePurpose;
    uint32_t maxLength;
    OA_CursorOptions options;
    SCR_CursorRec* scr;  // the cursor library's record of the cursor (opaque)
    char* name;          // "CN%lX"
    Dataset* params;     // the parameter rows (slots 12, 43, 66)
    OA_ParamsHold paramsHold;
    uint16_t colCount;
    ColDesc* cols;
    uint16_t parCount;
    ColDesc* pars;
    uint16_t outCount;
    ColDesc* outs;
    uint16_t execCount;  // results since the execute; the parameter row a query binds
    OptionValue* attrs;  // extended column attributes, kOaAttrsPerCol * (colCount + 1)
    uint16_t attrsPerCol;
    uint16_t attrCount;
    void* colLinks;
    OA_PostFetchHook postFetch;
    void* postFetchData;  // for the hook's owner
    OA_ResultMode resultMode;
    uint32_t noScan;
    uint32_t rowCount;  // rows changed by the last INSERT/UPDATE/DELETE (0x32010000)
    uint32_t rowsDelivered;
    uint32_t rowLimit;
    SCR_ParamDesc* paramDescs;
    uint16_t paramDescCount;
    Dataset* outRow;
    Dataset* procResult;
    uint32_t probed;
    uint16_t typeInfoSqlType;
    uint32_t typeInfoPos;
    // Data at execution (oa-dae.cc); daePurpose above says what is pending.
    uint32_t daeRow, daeCol;  // next marker (current position)
    int32_t daeSearchRow;     // marker being supplied now, -1 before the first
    uint32_t daeSearchCol;
    uint32_t daePieces;       // pieces put for the marker being supplied
    uint32_t daeRows;         // rows of the Dataset being completed
    OA_DaePieceSet* daeSets;  // execute: one per parameter column
    uint32_t daeSetCount;
    OA_DaePieceSet* daePosSets;  // positioned operation (cursor library)
    uint32_t daePosSetCount;
    Dataset* daePosValues;  // its row values (the cursor library's)
    uint16_t daePosOp;      // 2 update, 4 add
    DB_Stmt* db;
    uint32_t handle;
    // Set while the cursor runs in the database (execute, fetch, more
    // results); slot 53 reads it from another thread.
    std::atomic<uint32_t> running;
};

int OA_AllocCursor(uint32_t conn, uint32_t* cursorOut);                                              // slot 7
int OA_FreeCursor(uint32_t cursor);                                                                  // slot 8
int OA_GetCursorName(uint32_t cursor, char* buffer, uint16_t bufLen, uint16_t* lenOut);              // slot 9
int OA_SetCursorName(uint32_t cursor, const char* name);                                             // slot 10
int OA_Prepare(uint32_t cursor, const char* text);                                                   // slot 11
int OA_SetParams(uint32_t cursor, TakenOver<Dataset*> params);                                       // slot 12
int OA_Execute(uint32_t cursor);                                                                     // slot 13
int OA_NotCapable(uint32_t cursor);                                                                  // slot 14
int OA_DescribeColumns(uint32_t cursor, uint16_t* countOut, ColDesc** records);                      // slot 15
int OA_DescribeParams(uint32_t cursor, uint16_t* countOut, ColDesc** records);                       // slot 16
int OA_NativeSql(uint32_t conn, const char* text, char* buffer, uint16_t bufLen, uint16_t* lenOut);  // slot 17
int OA_SetParamDescs(uint32_t cursor, uint16_t count, const SCR_ParamDesc* descs);                   // slot 18
int OA_Fetch(uint32_t cursor, uint16_t rows, Dataset* out);                                          // slot 19
int OA_CloseCursor(uint32_t cursor);                                                                 // slot 20
int OA_MoreResults(uint32_t cursor);                                                                 // slot 24
int OA_ExecDirect(uint32_t cursor, const char* text, TakenOver<Dataset*> params, uint16_t count,
                  const SCR_ParamDesc* descs);  // slot 43
int OA_ExecParams(uint32_t cursor, Lent<Dataset*> params, uint16_t count, const SCR_ParamDesc* descs,
                  int64_t* rowCount);  // slot 66
int OA_DescribeColumnsEx(uint32_t cursor, uint16_t* countOut, uint16_t* entryCountOut, ColDesc** records,
                         OptionValue** attributes);  // slot 51
int OA_Cancel(uint32_t cursor);                      // slot 53
// Data at execution (oa-dae.cc): slots 38, 39, 40; the execute's start of an
// exchange (102 when the parameter Dataset holds markers, else 0 or a row);
// the end of any exchange (close, prepare, release).
int OA_ParamData(uint32_t cursor, uint32_t* columnOut, uint32_t* rowOut, void** resultOut, uint32_t* rowStatusOut);
int OA_PutData(uint32_t cursor, uint32_t valueType, uint16_t indicator, const void* data, uint32_t bytes);
int OA_GetDataPiece(uint32_t cursor, uint32_t column, uint32_t row, uint32_t maxBytes, void** piece, uint32_t* length,
                    uint32_t* valueType, uint32_t* remaining);
int OA_StartExecDataAtExec(OA_Cursor* cursor);
void OA_EndDataAtExec(OA_Cursor* cursor);
// Moves supplied pieces into the marked cells of a Dataset: 0, 15 or 16.
int DAEDatasetMerge(Dataset* ds, OA_DaePieceSet* sets, uint32_t setCount);
int DAEDatasetColReplace(DS_Column* col, uint32_t rows, OA_DaePieceSet* set);

// The road of an internal statement (catalog results, probes): prepares and
// executes text on an agent cursor as slots 11 and 13 do, with the text taken
// as it stands when noScan is set; the rows are then read through slot 19.
int OA_PrepareText(OA_Cursor* cursor, const char* text, bool noScan);
int OA_ExecuteCursor(OA_Cursor* cursor);
// Closes the result and releases what prepare built (the name and the
// parameter Dataset stay).
void OA_ResetCursor(OA_Cursor* cursor);
// The parameter probe (statement option ENABLE_AUTO_IPD).
int OA_ProbeParams(OA_Cursor* cursor);
// Builds the extended column-attribute list from the column descriptions and
// the database's updatability of each column (may be null): 0 or 16.
int OA_BuildColumnAttrs(OA_Cursor* cursor, const DB_Stmt* stmt);

// Marks the cursor as running in the database for the lifetime of a scope
// (slot 53 interrupts only a running cursor).
struct OA_Running {
    OA_Cursor* c;
    explicit OA_Running(OA_Cursor* cursor) : c(cursor) { c->running.store(1, std::memory_order_release); }
    ~OA_Running() { c->running.store(0, std::memory_order_release); }
    OA_Running(const OA_Running&) = delete;
    OA_Running& operator=(const OA_Running&) = delete;
};

// ---------------------------------------------------------------------------
// The database statement
// ---------------------------------------------------------------------------

// Column attributes of an input parameter as last set in the statement's
// input descriptor (an execute sets only those that changed).
struct DB_BoundParam {
    const PRO_SQLDA* da;  // null: nothing set yet
    int32_t sqlType;
    int16_t scale;
    uint32_t elem;
    void* data;
    int32_t* ind;
    // The Dataset's cells themselves were bound (no conversion), and the
    // type and width of their column then: a run with the same column needs
    // only its indicators copied.
    bool asCells;
    ValueType cellType;
    uint32_t cellWidth;
};

// An allocator whose resize leaves new bytes as they are: a fetch writes
// every element it fills before anything reads it, and a buffer sized for a
// block of wide values (a VARCHAR of the widest kind, many rows) would
// otherwise be cleared whole on every new statement.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() noexcept = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>& /*other*/) noexcept
    {}
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
};
using DB_RawBytes = std::vector<unsigned char, UninitAllocator<unsigned char>>;

// How the values of one result column come from the database.
struct DB_OutCol {
    uint32_t interm = 0;  // 1: through an intermediate buffer
    int16_t reportedType = 0;
    int16_t updatability = 0;  // the database's, for the attribute list
    uint32_t elem = 0;         // element size of the intermediate buffer
    DB_RawBytes buffer;        // intermediate buffer, reused while large enough
    // Element pointer, indicators and element size last set in `out` for a
    // fetch: a block into the same buffers sets nothing again.
    void* boundData = nullptr;
    int32_t* boundInd = nullptr;
    uint32_t boundLen = 0;
};

// The database's copy of one input parameter's values.
struct DB_InParam {
    std::vector<unsigned char> values;  // converted values, reused while large enough
    std::vector<int32_t> ind;           // indicators, one per row
    DB_BoundParam bound{};              // attributes last set in `in`
};

struct DB_Stmt {
    DB_Conn* conn;
    OA_Cursor* cursor;
    tpe_cursor_t handle;
    unsigned char id[16];
    DB_Kind kind;
    PRO_SQLDA* in;
    PRO_SQLDA* out;
    uint16_t outCount;
    uint16_t inCount;
    uint16_t procOutCount;
    // Per output column and per input parameter (outCount and inCount of
    // them).
    std::vector<DB_OutCol> outCols;
    std::vector<DB_InParam> inParams;
    // Fetch indicator block: one i32 per row and column, reused.
    int32_t* fetchInd;
    size_t fetchIndCount;
    Dataset* procOut;
    uint32_t* procConvFlags;
    // Procedure calls (db-proc.cc): per database parameter (inCount), its
    // declared direction and the buffer an output value comes back in; the
    // call's result is declared and open.
    uint16_t* procDeclDir;
    struct DB_ProcParam* procParams;
    uint16_t procParamCount;
    uint32_t procOpen;
    // A row of the result that failed after the rows before it in its block
    // were delivered: its database messages, answered by the next fetch
    // (ERR_01S01); the rows after it follow. Null when none.
    std::unique_ptr<tpe_sqlca_t> failedRow;
};

int DB_AllocStatement(DB_Conn* conn, OA_Cursor* cursor, DB_Stmt** out);
void DB_FreeStatement(DB_Stmt* stmt);
// Deallocates the descriptors and every owned array; the record stays usable.
int DB_FreeStmtBuffers(DB_Stmt* stmt);
// Runs the statement's prepared request once (initial SQL file): 0 or 15.
int DB_ExecImmediate(DB_Conn* conn, DB_Stmt* stmt);
// Posts the statement connection's SQLCA messages on the agent cursor and
// answers the row; makes the statement's connection current (0 or a row);
// tells whether the connection takes wide text.
int DB_StmtPost(DB_Stmt* stmt, int row);
// The row of a failed declare, open or execute with SQLCODE `code`, its
// messages posted; OA_ROW_PREPARE_AGAIN, nothing posted, for TPE_E_CHANGED.
int DB_StmtRunFailed(DB_Stmt* stmt, int32_t code);
int DB_StmtMakeCurrent(DB_Stmt* stmt);
bool DB_StmtWide(const DB_Stmt* stmt);

// The cursor layer. Each returns 0 or a row; database errors are posted on
// the agent cursor, and each stops at its first failure.
int DB_Prepare(DB_Stmt* stmt);
int DB_DescribeOutput(DB_Stmt* stmt);
int DB_DescribeInput(DB_Stmt* stmt);
int DB_DescribeInputUnknown(DB_Stmt* stmt, uint16_t n);
int DB_BindParams(DB_Stmt* stmt);
int DB_OpenCursor(DB_Stmt* stmt);  // declare
int DB_SqlOpen(DB_Stmt* stmt);
int DB_Execute(DB_Stmt* stmt);
// Fetches up to rows->rows_alloc rows into the Dataset defined from the
// column descriptions and converts them (DB_ReadRow); *endOfData is set when
// the result ended during the call. rows->row_count = rows fetched.
int DB_Fetch(DB_Stmt* stmt, Dataset* rows, uint32_t want, bool* endOfData);
int DB_ReadRow(DB_Stmt* stmt, Dataset* rows);
int DB_Close(DB_Stmt* stmt);
// Interrupts what runs on the connection (any thread): 0 or 15.
int DB_Interrupt(DB_Conn* conn);
int DB_MoreResults(DB_Stmt* stmt);

// ---------------------------------------------------------------------------
// Procedure calls ({call ...} and {?=call ...}; oa-proc.cc, db-proc.cc)
// ---------------------------------------------------------------------------

// The agent's procedure path: prepare (describe the call's result and its
// parameters, every parameter "*U") and execute (check the directions the
// statement bound against the declaration, bind, run, keep the output row).
int OA_PrepareProcedure(OA_Cursor* cursor);
int OA_ExecuteProcedure(OA_Cursor* cursor);

// Where one database parameter of a call gets its output value back.
struct DB_ProcParam {
    int32_t outCol;  // column of the output row (-1: an input)
    void* buf;       // owned: the element the database writes back into
    size_t size;
    uint32_t elem;  // element length set in the descriptor
    int32_t ind;
    int32_t dbType;  // declared type: the layout of the value written back
    uint32_t flag;   // 1: converted into the cell, 0: copied as it stands
};

// The declared direction of database parameter i (0-based): 1 in, 2 in/out,
// 4 out.
uint16_t DB_ProcDeclaredDirection(const DB_Stmt* stmt, uint16_t i);
// Reads the declared directions after the input description: 0 or a row.
int DB_ProcDescribe(DB_Stmt* stmt);
// Sets up the output row for the n output and input/output parameters (the
// cursor's outs and the output Dataset): 0 or a row.
int DB_ProcParamsSetup(DB_Stmt* stmt, uint16_t n);
// Binds output element `i` (database parameter, 0-based) as direction dir;
// for an input/output the input value bound by BindOne is copied in.
int DB_BindProcParam(DB_Stmt* stmt, uint16_t i, uint16_t dir, int32_t outCol);
// Executes the call, opens its result when it has one and reads the output
// values into stmt->procOut (row 0): 0 or a row.
int DB_ExecProcedure(DB_Stmt* stmt);
void DB_FreeProcBuffers(DB_Stmt* stmt);
int DB_NextResult(DB_Stmt* stmt);
int DB_GetDataPiece(DB_Stmt* stmt);

// ---------------------------------------------------------------------------
// Type mapping and value conversion
// ---------------------------------------------------------------------------

constexpr int32_t kDbNoValueType = -9999;

// Database type -> ValueType (or -9999), reported type, intermediate flag.
void db_MapDbType(bool wide, int32_t dbType, int32_t* valueType, int16_t* reported, uint32_t* flag);
// ValueType -> SQL type (-9999 when unknown) and conversion flag.
void db_SqlTypeOfValueType(ValueType type, int16_t key, int16_t* sqlType, uint32_t* flag);
int16_t DB_SqlTypeOf(ValueType type);
// Fills one description from column `index` (0-based) of a described
// descriptor: 0, or 15 for an unsupported type.
int db_MapColumnType(ColDesc* desc, uint32_t index, const PRO_SQLDA* da, uint32_t* flag, int16_t* reported,
                     int16_t* updatability, bool wide, uint32_t odbcVersion);
// Element size of a column's intermediate buffer (0: the type has none).
uint32_t db_IntermElemSize(int32_t dbType, uint32_t length);
const char* db_TypeName(int32_t dbType);
const char* db_TypeQuote(int32_t dbType);
// Converts rows values of one column from an intermediate buffer into the
// Dataset column: 0, 15 or 16.
int db_ConvColumn(DS_Column* col, const unsigned char* src, uint32_t elem, int32_t dbType, uint32_t rows,
                  const uint16_t* ind);
