// The static kind over a keyset: a static cursor of lock or values
// concurrency over one named table with key columns (no join, derived table,
// GROUP BY or UNION), which changes its rows by key. Its copy is read by key
// in keyset order: the lower cursor is closed, the key query runs
// (KS_ExecuteKeyset) and the copy takes the rows of the keys in keyset order
// (a row gone between the two is a NULL row whose key is SQL_ROW_DELETED),
// so row n of the copy is keyset position n and a bookmark names both. The
// copy keeps the cells' full widths, so that a row the cursor updates, read
// again by key, takes its place as it is. Values concurrency fills the copy
// at execute; lock concurrency at the first fetch, then (in manual commit)
// locks every row once read, as a keyset fetch locks its rowset.
//
// The copy is also the values cache of the whole result: a change compares
// the row read again by key with the row the cursor shows. Rows the cursor
// updated, read again by key after the change, are kept by row number and
// shown, and compared with, in place of the copy's; a deleted row's key
// status makes the fetch report SQL_ROW_DELETED.
#include <sql.h>
#include <sqlext.h>

#include <map>
#include <memory>
#include <new>

#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_static.h"
#include "scrs/keys/sc_keyset.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/cursors/sc_static_keyset";

struct StaticKeysetState : SCR_CopyState {
    // The rows the cursor updated itself, read again by key, by row number.
    std::map<int32_t, DatasetPtr> changedRows;
};

StaticKeysetState* State(SCR_CursorRec* rec) { return static_cast<StaticKeysetState*>(rec->state.get()); }

bool MakeState(std::unique_ptr<SCR_KindState>* out)
{
    auto st = std::unique_ptr<StaticKeysetState>(new (std::nothrow) StaticKeysetState());
    if (st == nullptr || !SCR_CopyStateInit(st.get()))
        return false;
    *out = std::move(st);
    return true;
}

// Every row by key in keyset order into the copy; the lower cursor's own
// result is not needed.
int FillByKey(SCR_CursorRec* rec, SCR_CopyState* st, uint32_t* count)
{
    static_cast<StaticKeysetState*>(st)->changedRows.clear();
    KS_Cursor* kc = rec->keyset;
    int rc = OpCall(SCR_LowerBinding(), &OpTable::CloseCursor, rec->id);
    if (rc == 0)
        rc = SCR_LockBeforeFetch(kc, rec->concurrency);
    if (rc == 0)
        rc = KS_ExecuteKeyset(kc);
    if (rc != 0)
        return rc;
    int32_t next = 1;
    rc = SS_FillFrom(
        st->ss,
        [kc, &next](uint16_t n, Dataset* into) {
            DS_Free(into);
            if (next > kc->keyCount)
                return 0;
            RowsetCache* cache = nullptr;
            uint32_t got = 0;
            int frc = KS_FetchRowset(kc, next, n, &cache, &got);
            if (frc == 0 && (cache == nullptr || cache->rows == nullptr))
                frc = ERR_S1000;
            if (frc == 0) {
                // The rows move over whole; the cache keeps an empty record.
                *into = *cache->rows;
                DS_Init(cache->rows, 0);
                next += static_cast<int32_t>(n);
            }
            RowsetCacheFree(&cache);
            return frc;
        },
        false, count);
    if (rc == 0 && kc->keyCount > 0)
        rc = SCR_LockFetchedRows(kc, rec->concurrency, 1, static_cast<uint32_t>(kc->keyCount));
    return rc;
}

int OpenByKey(SCR_CursorRec* rec, SCR_CopyState* st) { return SCR_CopyFillOnce(rec, st, &FillByKey); }

uint32_t StaticType(const SCR_CursorRec*) { return SQL_CURSOR_STATIC; }

// Values concurrency reads the copy at execute; lock concurrency at the
// first fetch, where its rows are locked as they are read.
int Open(SCR_CursorRec* rec) { return rec->concurrency == SQL_CONCUR_LOCK ? 0 : OpenByKey(rec, State(rec)); }

// The rows of a rowset from row `start` as the cursor itself left them: a
// row it deleted SQL_ROW_DELETED (every fetch); a row it updated as read
// again after the update. Other statuses of its keys (an update's
// SQL_ROW_UPDATED, a failed row's SQL_ROW_ERROR) are reported by the change
// alone: the fetch resets them.
int ShowOwnChanges(SCR_CursorRec* rec, int32_t start, RowsetCache* rs)
{
    KS_Cursor* kc = rec->keyset;
    StaticKeysetState* st = State(rec);
    const uint32_t got = rs->rows->row_count;
    for (uint32_t i = 0; i < got && i < rs->size; ++i) {
        const int32_t p = start + static_cast<int32_t>(i);
        const uint16_t status = KS_KeyStatus(kc, p);
        if (status == KS_ROW_DELETED)
            rs->status[i] = SQL_ROW_DELETED;
        else if (status != SQL_ROW_SUCCESS)
            KS_SetKeyStatus(kc, p, SQL_ROW_SUCCESS);
        auto it = st->changedRows.find(p);
        if (it != st->changedRows.end())
            if (int rc = DS_RowCopy(rs->rows, it->second.get(), i, 0, 0))
                return rc;
    }
    return 0;
}

int Fetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount)
{
    const int rc = SCR_CopyRowset(rec, State(rec), &OpenByKey, req, cache, rowsOut, rowCount);
    return rc != 0 ? rc : ShowOwnChanges(rec, req.start, *cache);
}

int Rows(SCR_CursorRec* rec, uint16_t rows, Dataset* out)
{
    return SCR_CopyRows(rec, State(rec), &OpenByKey, rows, out);
}

int RowCount(SCR_CursorRec* rec, uint32_t* out) { return SCR_CopyRowCount(rec, State(rec), &OpenByKey, out); }

int MoreResults(SCR_CursorRec* rec)
{
    State(rec)->changedRows.clear();
    return SCR_CopyMoreResults(rec, State(rec));
}

void Close(SCR_CursorRec* rec)
{
    State(rec)->changedRows.clear();
    SCR_CopyReset(State(rec));
    SCR_CloseResult(rec);
}

int View(SCR_CursorRec* rec, SCR_PosCursor* out)
{
    if (int rc = SCR_CopyView(rec, State(rec), &OpenByKey, out))
        return rc;
    out->keyset = rec->keyset;
    out->baseCols = &rec->selectCols;
    return 0;
}

// The row as the cursor shows it: the copy's, or the row as its own update
// left it.
int Shown(SCR_CursorRec* rec, int32_t position, Dataset** out)
{
    StaticKeysetState* st = State(rec);
    *out = nullptr;
    if (!st->filled || position < 1 || position > st->rowCount)
        return ERR_S1000;
    auto it = st->changedRows.find(position);
    if (it != st->changedRows.end())
        return DS_Clone(out, it->second.get());
    return SCR_CopyRow(st, position, out);
}

// The rows the cursor updated: each read again by key takes the row's place
// in what the cursor shows (and what its next change compares with). A row
// that cannot be read again keeps its place as it was. The change is made:
// memory running out here leaves the rows shown as they were, and the change
// answered as made.
int RowsUpdated(SCR_CursorRec* rec, const std::vector<int32_t>& positions, uint16_t* status)
{
    KS_Cursor* kc = rec->keyset;
    StaticKeysetState* st = State(rec);
    if (status == nullptr || kc == nullptr)
        return 0;
    try {
        for (size_t i = 0; i < positions.size(); ++i) {
            const int32_t p = positions[i];
            if (status[i] != SQL_ROW_UPDATED || p < 1 || p > kc->keyCount)
                continue;
            DatasetPtr row(SCR_ReadAgain(kc, p));
            if (row == nullptr) {
                log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "RowsUpdated: row %d shown as it was", p);
                continue;
            }
            st->changedRows[p] = std::move(row);
        }
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    return 0;
}

const SCR_CursorMethods kStaticKeyset{
    .name = "static over a keyset",
    .rowsNumbered = true,
    .bulkAllowed = true,
    .rowsBelow = false,
    .takesRequest = true,
    .makeState = &MakeState,
    .servedType = &StaticType,
    .open = &Open,
    .scroll = &SCR_ScrollNumbered,
    .fetch = &Fetch,
    .rows = &Rows,
    .rowCount = &RowCount,
    .moreResults = &MoreResults,
    .close = &Close,
    .view = &View,
    .shown = &Shown,
    .setPos = &SCR_ChangeByKeys,
    .refresh = &SCR_RowsStay,
    .bulk = &SCR_StaticKeysetBookmarks,
    .rowsUpdated = &RowsUpdated,
};

}  // namespace

const SCR_CursorMethods* SCR_StaticKeysetMethods() { return &kStaticKeyset; }
