// scrs/sc_fwd.h: the forward-only operations of the cursor library (rowsets
// of forward-only cursors, the maximum-length cut of fetched values) and the
// scroll fetch the statement layer calls for rowsets.
#pragma once

#include <cstdint>

#include "driver/optable.h"

struct Dataset;
struct RowsetCache;
struct SCR_CursorState;

// Writes the forward-only operations into the library's table: slot 19
// (fetch with the maximum-length cut), 36 and 41 (rowset fetch).
void SCR_InstallForward(OpTable* table);

// Slot 19 of the library: the agent's fetch, then text and binary values cut
// to the cursor's SQL_MAX_LENGTH (read from the agent), never inside a
// character.
int SCR_Fetch(uint32_t cursor, uint16_t rows, Dataset* out);
// Cuts every text and binary value of the filled rows to maxLen bytes (0:
// nothing is cut). Text is cut where its UTF-8 form reaches maxLen bytes, so
// a narrow application reads the same from both drivers.
void SCR_CutToMaxLength(Dataset* ds, uint32_t maxLen);
// Slots 41 and 36 for forward-only cursors: a new rowset cache of the
// cursor's rowset size filled through slot 19 (statuses SQL_ROW_SUCCESS for
// the rows read, SQL_ROW_NOROW after them). 0; ERR_IM911 when no row was
// left; 38 for another orientation; 16 or the agent's code.
int SCR_ExtendedFetchEx(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount,
                        uint16_t orientation);
int SCR_ExtendedFetch(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount);

// The next rowset of a statement's scroll state into its rowset cache: 0,
// ERR_IM907 (no more rows; *rowsOut 0), ERR_S1106 for anything but
// SQL_FETCH_NEXT on a forward-only cursor, or the agent's code.
int SCR_FetchScroll(SCR_CursorState* state, unsigned orientation, int32_t offset, uint32_t* rowsOut);

// Status of rowset row n (1-based); SQL_ROW_ERROR without cache or row.
uint16_t SCR_RowStatusGet(const RowsetCache* cache, uint32_t n);
void SCR_RowStatusSet(RowsetCache* cache, uint32_t n, uint16_t status);
