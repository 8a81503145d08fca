// scrs/sc_fwd.h: the forward-only operations of the cursor library (rowsets
// of forward-only cursors, the maximum-length cut of fetched values) and the
// scroll fetch the statement layer calls for rowsets.
#pragma once

#include <cstdint>

#include "driver/optable.h"

struct Dataset;
struct RowsetCache;
struct SCR_CursorState;

// Writes the library's operations into its table (sc_ops.cc).
void SCR_InstallOperations(OpTable* table);

// Slot 19 of the library: a static cursor reads from its static result set
// (filled at execute, or at the first fetch of a "{" statement or a catalog
// result); every other cursor fetches below (SCR_FetchBelow).
int SCR_Fetch(uint32_t cursor, uint16_t rows, Dataset* out);
// The agent's fetch, then text and binary values cut to the cursor's
// SQL_MAX_LENGTH (read from the agent), never inside a character.
int SCR_FetchBelow(uint32_t cursor, uint16_t rows, Dataset* out);
// Cuts every text and binary value of the filled rows to maxLen bytes (0:
// nothing is cut). Text is cut where its UTF-8 form reaches maxLen bytes, so
// a narrow application reads the same from both drivers.
void SCR_CutToMaxLength(Dataset* ds, uint32_t maxLen);
// Slots 41 and 36: a static cursor's rowset that begins at row `start`
// (1-based) from its static result set; other cursors read the next rowset
// forward (SCR_ForwardRowset). 0; ERR_IM910 before the first row, ERR_IM911
// after the last; 16 or the agent's code. *rowCount receives the rows of a
// static result.
int SCR_ExtendedFetchEx(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount,
                        uint16_t orientation);
int SCR_ExtendedFetch(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount);
// Whether the library serves the cursor as a mixed one (keyset-driven with a
// keyset size above 0 at execute): it positions itself as a dynamic cursor.
bool SCR_MixedCursor(uint32_t cursor);
// Whether the rows of the cursor's rowsets have row numbers: not on a mixed or
// dynamic cursor (rows counted in a result that changes as it scrolls).
bool SCR_RowsNumbered(uint32_t cursor);
// Whether the cursor's row count is that of its last positioned or bulk
// change (the rows it changed, 0 included), until the next fetch, execute or
// close makes it the result's again.
bool SCR_CountsAChange(uint32_t cursor);
// The next rowset of a forward-only cursor: a new rowset cache of the
// cursor's rowset size filled through SCR_FetchBelow (statuses
// SQL_ROW_SUCCESS for the rows read, SQL_ROW_NOROW after them). 0; ERR_IM911
// when no row was left; ERR_S1106 for an orientation other than NEXT (0 counts
// as NEXT); 16 or the agent's code.
int SCR_ForwardRowset(uint32_t cursor, RowsetCache** cache, uint32_t* rowsOut, uint16_t orientation);
// A rowset cache of n rows from the statement layer (0, ERR_S1000 without
// one, ERR_S1001), and its release.
int SCR_NewRowsetCache(RowsetCache** cache, uint32_t n);
void SCR_DropRowsetCache(RowsetCache** cache);

// Where a scroll lands, by the ODBC rules of SQLFetchScroll.
enum SCR_Place : int { SCR_BEFORE_START = 0, SCR_ON_ROWS = 1, SCR_AFTER_END = 2 };
struct SCR_Target {
    SCR_Place place;
    int64_t start;   // first row (1-based) of the new rowset when on rows
    bool warn01S06;  // a rowset that would start before row 1 starts there
};
// current: first row of the current rowset (0 before the start, rowCount + 1
// after the end); rows: the result's row count; size: the rowset size of
// this fetch; prevSize: that of the last fetch (NEXT moves by it). BOOKMARK
// takes the bookmark with its offset already added. An unknown orientation
// lands before the start. Any offset is taken, LONG_MIN and LONG_MAX too: a
// row beyond either end of the result lands off that end, never on another
// row.
SCR_Target SCR_OdbcTarget(unsigned orientation, int64_t offset, int64_t current, int64_t rows, int64_t size,
                          int64_t prevSize);

// The rowset a fetch asks for, into the statement's rowset cache: 0,
// ERR_01S06 (rows delivered, from row 1 instead of before it), ERR_IM907 (no
// rows; *rowsOut 0; the position moved before the start or after the end),
// ERR_S1106 (orientation not served by the cursor), or the agent's code.
int SCR_FetchScroll(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut);
// The rowset from `start` through the table in force: slot 41 with the
// orientation when the connection's agent takes one (state->dynMixCurs),
// else slot 36. The state's rowset cache and row count receive what the
// slot gives; *rowsOut the rows fetched. The slot's answer.
int SCR_FetchRowset(SCR_CursorState* state, uint16_t orientation, int32_t start, uint32_t* rowsOut);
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
