// scrs/changes/sc_posop.h: positioned operations (slot 37) and bulk
// operations by bookmark (slot 42) of the cursor library, and what they need
// to know of a cursor record (cursors/sc_rec.h keeps the records).
#pragma once

#include <cstdint>
#include <vector>

#include "driver/optable.h"

struct Dataset;
struct RowsetCache;
struct SS_Rec;
struct KS_Cursor;
struct KeyColDesc;
struct SCR_CursorRec;
struct SCR_CursorMethods;

// What the positioned and bookmark operations see of one library cursor.
struct SCR_PosCursor {
    uint32_t id = 0;
    SCR_CursorRec* rec = nullptr;
    const SCR_CursorMethods* methods = nullptr;  // the kind's (the forward-only kind's without a result)
    uint32_t type = 0;                           // SQL_CURSOR_* in force
    uint32_t concurrency = 0;                    // SQL_CONCUR_* in force
    bool through = false;                        // prepared or executed through the library
    uint16_t shape = 0;                          // clause flags of the query (a change needs a plain one)
    int32_t rowCount = -1;                       // rows of the static copy, keys of the keyset
    KS_Cursor* keyset = nullptr;                 // the keyset of a cursor that changes rows by key
    // Result columns as the table columns they read (empty: not known).
    const std::vector<KeyColDesc>* baseCols = nullptr;
    int32_t rowsetStart = -1;  // first row of the last rowset fetched (1-based); -1 none
    uint32_t rowsetSize = 0;
};

// What the positioned and bookmark operations see of a cursor, with the
// methods that serve them (out->methods): the kind's for a result the
// library serves, the forward-only kind's otherwise (no result through the
// library). A static cursor's copy is filled first. 0, ERR_S1009 (no
// record) or the fill's code.
int SCR_PosCursorGet(SCR_CursorRec* rec, SCR_PosCursor* out);

// A change of slot 37 as a kind's setPos method takes it: UPDATE, DELETE or
// ADD of `row` of the last rowset (0 every row), or of the rows of the
// values for ADD. The method owns values and columns. complete: the values
// supplied at execution are in (the setPosExec hook).
struct SCR_SetPosRequest {
    uint32_t row;
    uint16_t operation;
    Dataset* values;
    uint16_t* columns;
    bool complete;
};

// An operation of slot 42 as a kind's bulk method takes it: one of
// SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK, SQL_FETCH_BY_BOOKMARK over
// `count` bookmarks. Values and columns stay the caller's.
struct SCR_BulkRequest {
    uint16_t operation;
    const uint32_t* bookmarks;
    uint16_t count;
    const Dataset* values;
    const uint16_t* columns;
    uint16_t columnCount;
};

// The kinds' methods of slots 37 and 42 (each kind's table names its own).
// setPos: a cursor that cannot change rows (forward-only, static read-only)
// refuses with ERR_S1C00; a keyed one (static over a keyset, keyset-driven,
// mixed, dynamic) changes them by key, or keeps an UPDATE or ADD waiting for
// values supplied at execution (answering 102, ERR_IM922). refresh: POSITION
// and REFRESH change nothing in the library. bulk: statuses start as
// SQL_ROW_ERROR; a cursor without lasting row numbers (mixed, dynamic)
// answers ERR_IM924, one without bookmarks ERR_S1C00 (ERR_S1092 for a change
// under read-only concurrency); a static copy fetches the rows it shows
// (SQL_ROW_DELETED for the rows a static cursor over a keyset deleted), a
// keyset-driven cursor reads them by key, and both change them by key.
int SCR_RefuseChange(SCR_CursorRec* rec, const SCR_PosCursor& cur, const SCR_SetPosRequest& req, uint16_t** statusOut,
                     uint32_t* statusCount);
int SCR_ChangeByKeys(SCR_CursorRec* rec, const SCR_PosCursor& cur, const SCR_SetPosRequest& req, uint16_t** statusOut,
                     uint32_t* statusCount);
int SCR_RowsStay(SCR_CursorRec* rec, const SCR_PosCursor& cur, uint32_t row);
int SCR_NoBookmarks(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status, RowsetCache** cacheOut);
int SCR_Unnumbered(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status, RowsetCache** cacheOut);
int SCR_StaticBookmarks(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status, RowsetCache** cacheOut);
int SCR_StaticKeysetBookmarks(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status,
                              RowsetCache** cacheOut);
int SCR_KeysetBookmarks(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status, RowsetCache** cacheOut);

// Slot 37. POSITION and REFRESH change nothing in the library (the
// statement layer reads the rowset again through slot 41 for a refresh);
// UPDATE, DELETE and ADD of a read-only cursor are ERR_S1092. *statusOut
// receives null or a malloc'ed array of *statusCount statuses. An UPDATE or
// ADD whose values hold cells to be supplied at execution (DS_IND_DAE) is
// kept waiting and answers 102 (ERR_IM922): the agent collects the values
// (slots 38, 39) and then runs it through the library's setPosExec hook
// (scs_p_SetPosExec).
int SCR_SetPos(uint32_t cursor, uint32_t row, uint16_t operation, uint16_t lock, uint16_t** statusOut,
               uint32_t* statusCount, Dataset* values, uint16_t* columns);

// Drops the positioned update or add a cursor holds waiting for values
// supplied at execution (slot 37 answered 102 for it), with its row values,
// and ends the agent's exchange over them. Release: the same without a call
// to the agent (the record is being freed).
void SCR_PosPendingDrop(SCR_CursorRec* rec);
void SCR_PosPendingRelease(SCR_CursorRec* rec);

// Runs the positioned update or add that slot 37 left waiting for values
// supplied at execution, once the agent has merged them into its row values
// (the library's setPosExec hook): the statuses (one per row taking part,
// malloc'ed) go to *statusOut and their count to *statusCount. The answers
// of slot 37; ERR_S1010 when nothing waits, ERR_S1C00 when the cursor is not
// keyset-driven, dynamic or static.
int scs_p_SetPosExec(SCR_CursorRec* rec, uint16_t** statusOut, uint32_t* statusCount);

// Slot 42. Bookmarks are 1-based row numbers; one outside 1..row count gives
// its row SQL_ROW_ERROR and nothing is read or run for it. Statuses (one per
// bookmark, in the caller's order) go to *statusOut (malloc'ed). For
// SQL_FETCH_BY_BOOKMARK, *cacheOut receives a new rowset cache whose row i is
// the row of bookmarks[i]. Answers 0, ERR_01S04 when some rows failed,
// ERR_01S03 when none was served, or an error row.
int SCR_BulkByBookmark(uint32_t cursor, uint16_t operation, uint32_t* bookmarks, uint16_t count, Dataset* values,
                       uint16_t* columns, uint16_t columnCount, uint16_t** statusOut, uint16_t* statusCount,
                       RowsetCache** cacheOut);

// Sorts n values ascending in place; perm[k] receives the original position of
// the k-th smallest (equal values keep their order). 0 or ERR_S1001.
int SCR_SortPermutation(uint32_t* values, uint32_t n, uint32_t** perm);
