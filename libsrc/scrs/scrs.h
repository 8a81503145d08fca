// scrs/scrs.h: the scrollable-cursor library as the other subsystems see it.
//
// The library sits between the driver core and the agent: SCR_Init copies the
// agent's operation table once, puts its own operations into the copy and
// points every binding at the copy; its operations reach the agent's through
// the table it saved (the lower binding). Each statement and each connection
// (as the defaults new statements inherit) carries an SCR_CursorState, the
// scroll-state head; the library's own record of a cursor (SCR_CursorRec,
// scrs/cursors/sc_rec.h) is held by the agent's cursor and seen by no one
// else. This header is all the statement layer and the driver core see of
// the library.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "driver/optable.h"
#include "scrs/scr_install.h"

struct Dataset;
struct StmtRecord;
// The rows of a rowset as the cursor library hands them to the statement:
// one SQL_ROW_* status per row (the first field, which SCR_RowStatusGet
// reads), the rows (row i of the rowset in row i) and the status count.
struct RowsetCache {
    uint16_t* status;
    Dataset* rows;
    uint32_t size;
};
// A cache of n rows (statuses SQL_ROW_NOROW, an empty Dataset): 0, ERR_S1000
// for a null out or n below 1, ERR_S1001 when memory runs out. *out is set on
// success only.
[[nodiscard]] int RowsetCacheCreate(RowsetCache** out, int32_t n);
// Frees a rowset cache and clears the link; nothing when there is none.
void RowsetCacheFree(RowsetCache** link);
// Gives an existing cache n fresh rows, or empties it.
[[nodiscard]] int RowsetCacheAlloc(RowsetCache* cache, int32_t n);
void RowsetCacheClear(RowsetCache* cache);

// The largest keyset size the cursor library holds (31 bits): a larger one
// asks for this and is answered with what the cursor uses (01S02).
constexpr uint32_t kMaxKeysetSize = 0x7FFFFFFF;

// The scroll-state head. Defaults as SCR_InitCursorState sets them.
// Where a cursor stands: before the first row, after the last, nowhere (no
// result), or on its rowset.
enum class SCR_Position : int32_t { BeforeStart = 0, OnRowset = 1, None = -2, AfterEnd = -3 };

// The positioned operation last asked of a cursor (SQLSetPos's operation).
enum class SCR_PosOp : uint16_t {
    Position = SQL_POSITION,
    Refresh = SQL_REFRESH,
    Update = SQL_UPDATE,
    Delete = SQL_DELETE,
    Add = SQL_ADD,
};

struct SCR_CursorState {
    uint32_t rowsetSize;  // 1
    uint32_t keysetSize;  // 0: pure keyset-driven; > 0 with type 1: mixed
    int32_t rowCount;     // -1 unknown
    // What the application asked for (as granted when it was set): what is
    // served for a result is the cursor library's to say (read back through
    // slot 0, and SCR_MethodsOf's traits below).
    uint32_t cursorType;      // 0 forward-only, 1 keyset-driven, 2 dynamic, 3 static
    uint32_t concurrency;     // 1 read-only, 2 lock, 3 row versions, 4 values
    uint32_t simulateCursor;  // statement options copied from the connection
    uint32_t useBookmarks;
    uint32_t retrieveData;  // 1; 0: fetched rows counted, not kept
    uint32_t connId;        // agent connection handle
    uint32_t cursorId;      // agent cursor handle
    SCR_Position position;
    int32_t rowsetStart;    // absolute row of the rowset's first row; -1 none, 0 before the start, -3 after the end
    OA_Agent* binding;      // through which this state's operations are called
    void* owner;            // statement record or agent cursor
    uint32_t attr1050;      // 1 or 2
    uint16_t flags;         // SCR_ST_*
    uint16_t rebuildFlags;  // 0x10, 0x20 cleared when the rowset size is set
    RowsetCache* rowsetCache;
    uint16_t* rowStatusInUse;  // application's row-status array of the last fetch
    uint32_t posRow;           // row of the last or pending positioned operation
    SCR_PosOp posOp;
    Dataset* posValues;     // row values of a pending positioned operation
    uint32_t fetchDirMask;  // SQL_FETCH_DIRECTION, asked once
    uint32_t prevRowsetSize;
    uint32_t highSensitivity;
    uint32_t attr1052;
    uint32_t attr1054;
    // The connection's agent takes an orientation with its rowset fetch
    // (DbcRecord::cn_hasDynMixCurs): rowsets come through slot 41, else
    // through slot 36. 1 unless the statement's connection says otherwise.
    uint32_t dynMixCurs;
};

// SCR_CursorState flags.
constexpr uint16_t SCR_ST_ROWSET_SET = 0x1;    // rowset size set or changed
constexpr uint16_t SCR_ST_TYPE_SET = 0x40;     // cursor type set
constexpr uint16_t SCR_ST_KEYSET_SET = 0x100;  // keyset size set
constexpr uint16_t SCR_ST_KEYCOLS_ADDED = 0x1000;

// The binding saved by the first SCR_Init (flags and the agent's table).
const OA_Agent* SCR_LowerBinding();

// Defaults (rowset size 1, keyset 0, row count -1, forward-only, read-only,
// retrieve data 1, attribute 1050 1, position 0), the ids, the binding and
// the owner. Returns 0.
int SCR_InitCursorState(SCR_CursorState* state, uint32_t cursorId, uint32_t connId, OA_Agent* binding, void* owner);
// As SCR_InitCursorState with the statement as owner, then, when the
// statement and its connection are given, takes the connection's rowset
// fetch capability and copies from its cursor defaults: cursor type,
// concurrency, rowset and keyset size, simulate-cursor, use-bookmarks and
// retrieve-data. Returns 0.
int SCR_InitCursorStateFromStmt(SCR_CursorState* state, uint32_t cursorId, uint32_t connId, OA_Agent* binding,
                                StmtRecord* stmt);
// Row count unknown, position before the start.
void SCR_ResetCursorPos(SCR_CursorState* state);
// Places the cursor: before the start or after the end (its rowset start
// follows), nowhere, or on its rowset.
void SCR_SetCursorPos(SCR_CursorState* state, SCR_Position position);
// Frees the state's rowset cache (nothing while there is none).
void SCR_ClearRowset(SCR_CursorState* state);
// SQLGetInfo numbers answered through slot 0 of `binding`: integers (8, 26,
// 28, 43, 44, 72, 78, 79, 80, 82, 83, 93, 99) as 4 bytes (21 when bufLen is
// 0 to 3); texts (11, 17, 29, 47) copied (19 when cut); others 27.
int SCR_GetInfo(const OA_Agent* binding, uint32_t connId, uint16_t info, void* out, int16_t bufLen, uint16_t* lenOut);

// The scroll fetch the statement layer calls for rowsets: the rowset a fetch
// asks for, into the statement's rowset cache: 0, ERR_01S06 (rows delivered,
// from row 1 instead of before it), ERR_IM907 (no rows; *rowsOut 0; the
// position moved before the start or after the end), ERR_S1106 (orientation
// not served by the cursor), or the agent's code. Where a scroll lands
// follows the ODBC rules of SQLFetchScroll.
int SCR_FetchScroll(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut);
// The absolute number of rowset row i (0-based) for SQL_ATTR_ROW_NUMBER: 0
// with *out 0 for cursors without absolute positions (forward-only, dynamic,
// mixed); ERR_S1009 for a row beyond the rowset, ERR_24000 off a rowset,
// ERR_S1109 for a row in error.
int SCR_GetRowPosition(const SCR_CursorState* state, uint32_t i, uint32_t* out);
// Absolute row number (the bookmark) of rowset row i (0-based) of a static
// cursor: 0, ERR_S1009 (no out, or i beyond the rowset), ERR_24000 (no
// current rowset), ERR_S1C00 (no absolute positions: forward-only).
int SCR_GetRowNumber(const SCR_CursorState* state, uint32_t i, uint32_t* out);
// Status of rowset row n (1-based); SQL_ROW_ERROR without cache or row.
uint16_t SCR_RowStatusGet(const RowsetCache* cache, uint32_t n);
void SCR_RowStatusSet(RowsetCache* cache, uint32_t n, uint16_t status);
// What the cursor served for the statement's result can do (the traits of
// its kind; of the type the statement asked for while no result went
// through the library):
// - its rows have lasting numbers (bookmarks, SQL_ROW_NUMBER): static and
//   keyset-driven cursors, not forward-only, mixed or dynamic ones (rows
//   counted in a result that changes as it scrolls);
bool SCR_RowsNumbered(const SCR_CursorState* state);
// - SQLBulkOperations is served: static and keyset-driven cursors;
bool SCR_BulkAllowed(const SCR_CursorState* state);
// - its row count is known: rows with numbers, or the count of its last
//   positioned or bulk change (the rows it changed, 0 included), until the
//   next fetch, execute or close makes it the result's again.
bool SCR_RowCountKnown(const SCR_CursorState* state);
