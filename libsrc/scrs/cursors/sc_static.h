// scrs/cursors/sc_static.h: the static result set of a static cursor, which
// the static kind (sc_static.cc) and the static kind over a keyset
// (sc_static_keyset.cc) hold as their state.
//
// A static query reads its whole result at execute into a private copy (the
// static result set, dataset/dsc.h: SS_*), within a memory budget and beyond
// it in the dataset cache's files, and serves every rowset from the copy.
#pragma once

#include <cstdint>

#include "dataset/dsc.h"
#include "scrs/cursors/sc_kinds.h"

// The copy of a static cursor's result.
struct SCR_CopyState : SCR_KindState {
    SS_Rec* ss = nullptr;
    int32_t rowCount = -1;  // rows of the copy once filled
    bool filled = false;
    ~SCR_CopyState() override;
};
SCR_CopyState* SCR_Copy(SCR_CursorRec* rec);
// Makes the state with its (empty) static result set: false when memory
// runs out.
bool SCR_CopyStateInit(SCR_CopyState* st);
// Forgets the copy (at close, execute, the next result).
void SCR_CopyReset(SCR_CopyState* st);
// Fills the copy once per result, by `fill(rec, st, &count)`; a failure
// keeps the cache's reason for the application (SCR_CursorRec::fileError)
// and leaves the copy empty. 0 or the fill's code.
using SCR_CopyFill = int (*)(SCR_CursorRec* rec, SCR_CopyState* st, uint32_t* count);
int SCR_CopyFillOnce(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyFill fill);
// What a kind does to have its copy filled (the fill and what follows it).
using SCR_CopyOpen = int (*)(SCR_CursorRec* rec, SCR_CopyState* st);
// The rowset of the copy from row req.start (the copy opened first): the
// statuses SQL_ROW_SUCCESS; ERR_IM910 / ERR_IM911 before the first / after
// the last row.
int SCR_CopyRowset(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyOpen open, const SCR_FetchRequest& req,
                   RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount);
// Slot 19 over the copy: the next rows of a sequential read.
int SCR_CopyRows(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyOpen open, uint16_t rows, Dataset* out);
// The copy's row count (the copy opened first).
int SCR_CopyRowCount(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyOpen open, uint32_t* out);
// What the positioned and bookmark operations see of the copy (opened first).
int SCR_CopyView(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyOpen open, SCR_PosCursor* out);
// Row `row` (1-based) of the filled copy as a new one-row Dataset.
int SCR_CopyRow(const SCR_CopyState* st, int32_t row, Dataset** out);
// The answer of slot 24 over a copy (forgotten first): a copy of a plain
// query was its only result (ERR_IM901); a "{" statement's lower cursor may
// hold more, unless its copy was read, or rows are changed.
int SCR_CopyMoreResults(SCR_CursorRec* rec, SCR_CopyState* st);
