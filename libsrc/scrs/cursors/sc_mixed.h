// scrs/cursors/sc_mixed.h: mixed cursors of the cursor library (keyset-driven with a
// keyset size above 0).
//
// A mixed cursor holds one block of keys, up to keyset-size of them (never
// fewer than a rowset), read by the seek queries of the dynamic cursor
// (sc_dynamic.h) from where the rowset lands. Inside the block it behaves as
// a keyset-driven cursor: the rows of a rowset are read again by key at each
// fetch (KS_FetchRowset), placed by the hidden key columns they carry, and a
// key whose row is gone gives SQL_ROW_DELETED; the block's key statuses stay
// while the block does, so positioned changes by key work within it. A fetch
// whose rowset leaves the block seeks a new block from the rowset's first row
// (forward moves: the block starts with the rowset; backward moves: it ends
// with it), so rows others inserted or deleted beyond the block appear or
// vanish when the block moves. FIRST, LAST and ABSOLUTE always seek a new
// block.
//
// Positioning follows the ODBC rules of SQLFetchScroll; ABSOLUTE counts rows
// in the result as it stands at the fetch. Bookmarks are not served (their
// rows would need numbers that last beyond the block): a fetch by bookmark is
// out of range (ERR_S1106).
#pragma once

#include <cstdint>

#include "driver/dataset.h"
#include "scrs/cursors/sc_dynamic.h"
#include "scrs/keys/sc_keyset.h"

struct RowsetCache;
struct MIX_Cursor;

// Creates the state of a mixed cursor over a keyset state (rows by key, the
// keyset record's keys and statuses hold the block) and a seek state; both
// borrowed. 0, ERR_S1000 for a missing one, ERR_S1001.
int MIX_Open(MIX_Cursor** out, KS_Cursor* kc, DYN_Cursor* dyn);
// Frees the state (not the borrowed ones); nothing for null.
void MIX_Close(MIX_Cursor** m);
// Back before the first row with no block (at execute and close).
void MIX_Reset(MIX_Cursor* m);

// Fetches the keys of the block the rowset of `orientation` and `offset`
// lands in, up to `blockSize` of them, into the keyset record (its statuses
// cleared), and sets the rowset's first block row. Exposed for the fetch
// below. 0; ERR_01S06 for a rowset moved to the first row; ERR_IM910 /
// ERR_IM911 when the rowset lies before the start / after the end (no block
// then); or the agent's code.
int KS_FetchKeySetBlock(MIX_Cursor* m, uint16_t orientation, int64_t offset, uint32_t n, uint32_t blockSize);

// The rowset of `orientation` (SQL_FETCH_*, with DYN_ORIENTATION_MARK from a
// scroll; without it the current rowset is read again) and `offset` with up
// to n rows into *cache (a new rowset cache of n rows), from the block when it
// holds the whole rowset, else from a new block of `keysetSize` keys (at least
// n). *rowsOut: the rows of the rowset; *blockRow: the 1-based block row of
// its first row (the keyset position the positioned operations use). 0;
// ERR_01S06; ERR_IM910 / ERR_IM911 (no rowset); ERR_S1106 for BOOKMARK or an
// unknown orientation; ERR_S1109 for a re-read without a rowset; or the
// agent's code.
int scs_p_MixedFetch(MIX_Cursor* m, uint16_t orientation, int64_t offset, uint32_t n, uint32_t keysetSize,
                     RowsetCache** cache, uint32_t* rowsOut, int32_t* blockRow);
