// scrs/cursors/sc_kinds.h: the cursor kinds as the library's operations and
// the kinds themselves see them.
//
// Six kinds, each a file of its own with its state and its method table
// (SCR_CursorMethods, sc_rec.h):
//   forward-only             sc_forward.cc        the lower cursor's rows, passed through
//   static                   sc_static.cc         a private copy of the whole result
//   static over a keyset     sc_static_keyset.cc  a copy read by key, changed by key
//   keyset-driven            sc_keyset_driven.cc  the keys at execute, the rows by key at each fetch
//   dynamic                  sc_dynamic.cc        each rowset sought past the current one
//   mixed                    sc_mixed.cc          a block of keys sought, the rows by key
// The chooser (sc_choose.cc) is the only place that decides which one serves
// a cursor; what they share is here (sc_kinds.cc, sc_scroll.cc, sc_forward.cc,
// sc_rowset.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/optable.h"
#include "driver/sqlstate.h"
#include "scrs/changes/sc_lock.h"
#include "scrs/cursors/sc_rec.h"

struct Dataset;
struct RowsetCache;
struct SCR_CursorState;

// ---------------------------------------------------------------------------
// The kinds' tables and the chooser (sc_choose.cc)
// ---------------------------------------------------------------------------

const SCR_CursorMethods* SCR_ForwardMethods();
const SCR_CursorMethods* SCR_StaticMethods();
const SCR_CursorMethods* SCR_StaticKeysetMethods();
const SCR_CursorMethods* SCR_KeysetMethods();
const SCR_CursorMethods* SCR_DynamicMethods();
const SCR_CursorMethods* SCR_MixedMethods();
// Whether a keyset-driven request on the agent cursor is served mixed at
// execute: a keyset size above 0 and no row limit (SQL_MAX_ROWS). Under a
// limit the keyset holds the keys of every row up to it, so the limit
// bounds the cursor whichever way it scrolls.
bool SCR_ServedMixed(uint32_t cursor);

// When the kind is chosen.
enum class SCR_ChoiceAt : uint8_t { Prepare, Execute, Catalog };
// Chooses the cursor's kind from what the analysis at prepare built and what
// the execute found (values supplied at execution; a keyset-driven cursor's
// keyset size, read at execute), and makes the kind's state when the kind
// changes. 0 or ERR_S1001 (the cursor is then forward-only).
int SCR_ChooseMethods(SCR_CursorRec* rec, SCR_ChoiceAt at);
// The methods that serve the statement's cursor: the library record's once a
// result went through the library, else those of the type the statement
// asked for (a binding that is not the library's).
const SCR_CursorMethods* SCR_MethodsOf(const SCR_CursorState* state);

// The analysis after the lower prepare (sc_choose.cc): decides what the
// statement's cursor can be served as from the type and concurrency the
// application asked for, builds the key machinery that needs, and falls
// back to static read-only where the request cannot be served. 0 or a code.
int SCR_AnalyseAtPrepare(SCR_CursorRec* rec, const char* text);
// Held around every parse of statement text the library makes.
std::mutex& SCR_ParseLock();
// A catalog call's result: a keyset-driven or dynamic request is served as a
// static read-only copy, lock or values concurrency as read-only; the
// prepared statement's analysis is dropped (the result is not its).
void SCR_CatalogResult(SCR_CursorRec* rec);

// ---------------------------------------------------------------------------
// The operations every kind's slots reach (sc_ops.cc, sc_forward.cc,
// sc_rowset.cc)
// ---------------------------------------------------------------------------

// Writes the library's operations into its table (sc_ops.cc, and the
// composites of sc_composite.cc).
void SCR_InstallOperations(OpTable* table);
void SCR_InstallComposites(OpTable* table);

// Slot 19 of the library: the kind's row-by-row fetch.
int SCR_Fetch(uint32_t cursor, uint16_t rows, Dataset* out);
// The agent's fetch, then text and binary values cut to the cursor's
// SQL_MAX_LENGTH (read from the agent), never inside a character.
int SCR_FetchBelow(uint32_t cursor, uint16_t rows, Dataset* out);
// Cuts every text and binary value of the filled rows to maxLen bytes (0:
// nothing is cut). Text is cut where its UTF-8 form reaches maxLen bytes, so
// a narrow application reads the same from both drivers.
void SCR_CutToMaxLength(Dataset* ds, uint32_t maxLen);
// Slots 41 and 36: the kind's rowset fetch of the request (built from the
// agent cursor's options in one call). 0; ERR_IM910 before the first row,
// ERR_IM911 after the last; 16 or the agent's code. *rowCount receives the
// rows of the result where the kind knows them.
int SCR_ExtendedFetchEx(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount,
                        uint16_t orientation);
int SCR_ExtendedFetch(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount);
// Slot 41 as the statement layer's scroll fetch asks it: the rowset size and
// retrieve-data are the statement's own (the agent cursor holds the same),
// the maximum length the one the result was opened with.
int SCR_ServeStatementRowset(uint32_t cursor, uint16_t orientation, int32_t start, uint32_t rowsetSize,
                             bool retrieveData, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount);
// The next rowset of a forward-only cursor: a new rowset cache of the
// cursor's rowset size filled through SCR_Fetch (statuses SQL_ROW_SUCCESS
// for the rows read, SQL_ROW_NOROW after them). 0; ERR_IM911 when no row was
// left; ERR_S1106 for an orientation other than NEXT (0 counts as NEXT); 16
// or the agent's code.
int SCR_ForwardRowset(uint32_t cursor, RowsetCache** cache, uint32_t* rowsOut, uint16_t orientation);
// A rowset cache of n rows (0, ERR_S1000 without one, ERR_S1001), and its
// release.
int SCR_NewRowsetCache(RowsetCache** cache, uint32_t n);
void SCR_DropRowsetCache(RowsetCache** cache);

// ---------------------------------------------------------------------------
// The scroll fetch's roads, one per kind's `scroll` (sc_scroll.cc)
// ---------------------------------------------------------------------------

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
// Forward-only: NEXT alone (ERR_S1106 otherwise), the next rowset below.
int SCR_ScrollForward(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut);
// Rows with numbers (static, keyset-driven): the target computed here by the
// ODBC rules over the result's row count, then the rowset from its start.
int SCR_ScrollNumbered(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut);
// Dynamic and mixed: the library seeks the rowset from the current one by
// orientation and offset; the rowset stands at row 1 for the positioned
// operations.
int SCR_ScrollSeeking(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut);
// The rowset from `start` through the table in force: slot 41 with the
// orientation when the connection's agent takes one (state->dynMixCurs),
// else slot 36. The state's rowset cache and row count receive what the
// slot gives; *rowsOut the rows fetched. The slot's answer.
int SCR_FetchRowset(SCR_CursorState* state, uint16_t orientation, int32_t start, uint32_t* rowsOut);

// ---------------------------------------------------------------------------
// What the kinds share (sc_kinds.cc)
// ---------------------------------------------------------------------------

// A statement option of the lower (agent) cursor, or `fallback` when it
// cannot be read.
uint32_t SCR_LowerOption(uint32_t cursor, unsigned option, uint32_t fallback);

// The state of the kinds that read their rows by key (keyset-driven, mixed,
// dynamic): under lock and values concurrency the rows of the last rowset as
// the keyset fetch read them (before any cut), which a change compares with.
struct SCR_KeyedState : SCR_KindState {
    Dataset* fetchedRows = nullptr;
    ~SCR_KeyedState() override;
};
// The kind's keyed state of a record (its kind reads its rows by key).
SCR_KeyedState* SCR_Keyed(SCR_CursorRec* rec);
// Keeps the rowset's rows as fetched when the concurrency compares rows at a
// change (lock, values); nothing otherwise.
void SCR_KeepFetched(SCR_CursorRec* rec, const RowsetCache* rs);
// The keyed kinds' `shown`: row `position` of the last rowset as fetched.
int SCR_KeyedShown(SCR_CursorRec* rec, int32_t position, Dataset** out);
// The keyed kinds' `view`: the keyset, the base columns, the last rowset.
int SCR_KeyedView(SCR_CursorRec* rec, SCR_PosCursor* out);
// The keyed kinds' `rowsUpdated`: each updated row read again by key is the
// row as fetched from now on. With rowsOut, the rows read again are also
// appended there, and keyRows / statuses name, per row appended, its key
// row (0-based; a dynamic cursor's keyset holds its rowset alone) and its
// status (the dynamic kind writes their row versions).
int SCR_KeyedRowsUpdated(SCR_CursorRec* rec, const std::vector<int32_t>& positions, uint16_t* status, Dataset** rowsOut,
                         std::vector<uint32_t>* keyRows, std::vector<uint16_t*>* statuses);
// The row of keyset position p read again by key (a one-row Dataset the
// caller frees); null when it cannot be read or is gone.
Dataset* SCR_ReadAgain(KS_Cursor* kc, int32_t p);
// The close every kind shares: the result's state goes (the lower cursor is
// closed by the slot), the analysis and the key machinery stay.
void SCR_CloseResult(SCR_CursorRec* rec);
// The state of a kind that keeps none.
bool SCR_NoState(std::unique_ptr<SCR_KindState>* out);
// What no kind serves.
int SCR_AgentCounts(SCR_CursorRec* rec, uint32_t* out);
int SCR_NothingToView(SCR_CursorRec* rec, SCR_PosCursor* out);
int SCR_NothingShown(SCR_CursorRec* rec, int32_t position, Dataset** out);
int SCR_NoRowsUpdated(SCR_CursorRec* rec, const std::vector<int32_t>& positions, uint16_t* status);
int SCR_NoMoreResults(SCR_CursorRec* rec);

// Appends the rows of the first `got` rows of a rowset that are not deleted
// to out (row-by-row reading of at most `rows` rows).
int SCR_AppendLiveRows(const RowsetCache* cache, uint32_t got, uint16_t rows, Dataset* out);
// Row-by-row reading (slot 19) of a cursor that seeks its rows (mixed or
// dynamic): the rows of successive NEXT rowsets of the rows still wanted,
// each read by `next(want, &cache, &got, &first)`; deleted rows are left
// out.
using SCR_NextRowset = int (*)(SCR_CursorRec* rec, uint32_t want, RowsetCache** cache, uint32_t* got, int32_t* first);
int SCR_SeekingRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out, SCR_NextRowset next);

// Reads a rowset under the cursor's concurrency: lock concurrency takes the
// write lock before `read` runs and locks the keyset positions [first, first
// + count) `read` names after it (a row that cannot be locked fails the read;
// the rows before it stay locked, *cache is dropped and *rowsOut is 0).
// `read(&first, &count)` answers 0, ERR_01S06 or its failure, which is
// returned as it is.
template <class Read>
int SCR_ReadLocked(SCR_CursorRec* rec, RowsetCache** cache, uint32_t* rowsOut, Read&& read)
{
    int rc = SCR_LockBeforeFetch(rec->keyset, rec->concurrency);
    if (rc != 0)
        return rc;
    int32_t first = 0;
    uint32_t count = 0;
    rc = read(&first, &count);
    if (rc != 0 && rc != static_cast<int>(ERR_01S06))
        return rc;
    if (const int lrc = SCR_LockFetchedRows(rec->keyset, rec->concurrency, first, count); lrc != 0) {
        SCR_DropRowsetCache(cache);
        *rowsOut = 0;
        return lrc;
    }
    return rc;
}

// Whether the arguments of a rowset fetch of a kind that answers them all
// are there.
inline bool SCR_FetchArgs(RowsetCache** cache, const uint32_t* rowsOut, const int32_t* rowCount)
{
    return cache != nullptr && rowsOut != nullptr && rowCount != nullptr;
}
