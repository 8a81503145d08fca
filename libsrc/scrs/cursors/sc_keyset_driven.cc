// The keyset-driven kind: at execute the key query runs and every key of the
// result goes into the keyset (keys/sc_keyset.h); the statement's own result
// is not needed. Each rowset reads the rows of its keys again by key, so
// changes of other connections show, and a row gone is SQL_ROW_DELETED. Its
// rows are keyset positions: they have numbers, bookmarks name them, and
// positioned and bulk changes go by key.
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <new>

#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/keys/sc_keyset.h"
#include "scrs/scrs.h"

namespace {

struct KeysetState : SCR_KeyedState {
    uint32_t next = 1;  // keyset position of the next row of a row-by-row fetch (slot 19)
};

KeysetState* State(SCR_CursorRec* rec) { return static_cast<KeysetState*>(rec->state.get()); }

bool MakeState(std::unique_ptr<SCR_KindState>* out)
{
    out->reset(new (std::nothrow) KeysetState());
    return *out != nullptr;
}

uint32_t KeysetType(const SCR_CursorRec*) { return SQL_CURSOR_KEYSET_DRIVEN; }

// The keys now; the rows are read by key at each fetch.
int Open(SCR_CursorRec* rec)
{
    State(rec)->next = 1;
    const int rc = OpCall(SCR_LowerBinding(), &OpTable::CloseCursor, rec->id);
    return rc != 0 ? rc : KS_ExecuteKeyset(rec->keyset);
}

// The rowset of keys from position req.start, read by key.
int Fetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount)
{
    if (!SCR_FetchArgs(cache, rowsOut, rowCount))
        return ERR_S1009;
    *rowCount = rec->keyset->keyCount;
    const uint32_t n = req.rowsetSize;
    const int rc = SCR_ReadLocked(rec, cache, rowsOut, [&](int32_t* first, uint32_t* count) {
        *first = req.start;
        *count = n;
        return KS_FetchRowset(rec->keyset, req.start, n, cache, rowsOut);
    });
    if (rc != 0)
        return rc;
    rec->rowsetStart = req.start;
    rec->rowsetSize = n;
    SCR_KeepFetched(rec, *cache);
    return 0;
}

// Row-by-row reading (slot 19): the next rows of the keyset, read by key;
// deleted rows are left out.
int Rows(SCR_CursorRec* rec, uint16_t rows, Dataset* out)
{
    if (rows == 0)
        return SCR_FetchBelow(rec->id, rows, out);
    if (out == nullptr)
        return ERR_S1009;
    KeysetState* st = State(rec);
    DS_Free(out);
    while (out->row_count < rows && static_cast<int64_t>(st->next) <= rec->keyset->keyCount) {
        RowsetCache* cache = nullptr;
        uint32_t got = 0;
        const uint32_t want = rows - out->row_count;
        int rc = SCR_ReadLocked(rec, &cache, &got, [&](int32_t* first, uint32_t* count) {
            const int frc = KS_FetchRowset(rec->keyset, static_cast<int32_t>(st->next), want, &cache, &got);
            *first = static_cast<int32_t>(st->next);
            *count = got;
            return frc;
        });
        if (rc != 0) {
            RowsetCacheFree(&cache);
            return rc;
        }
        st->next += got;
        rc = SCR_AppendLiveRows(cache, got, rows, out);
        RowsetCacheFree(&cache);
        if (rc != 0)
            return rc;
    }
    SCR_CutToMaxLength(out, SCR_LowerOption(rec->id, SQL_MAX_LENGTH, 0));
    return 0;
}

int RowCount(SCR_CursorRec* rec, uint32_t* out)
{
    *out = static_cast<uint32_t>(rec->keyset->keyCount < 0 ? 0 : rec->keyset->keyCount);
    return 0;
}

int RowsUpdated(SCR_CursorRec* rec, const std::vector<int32_t>& positions, uint16_t* status)
{
    return SCR_KeyedRowsUpdated(rec, positions, status, nullptr, nullptr, nullptr);
}

const SCR_CursorMethods kKeyset{
    .name = "keyset-driven",
    .rowsNumbered = true,
    .bulkAllowed = true,
    .rowsBelow = false,
    .takesRequest = true,
    .makeState = &MakeState,
    .servedType = &KeysetType,
    .open = &Open,
    .scroll = &SCR_ScrollNumbered,
    .fetch = &Fetch,
    .rows = &Rows,
    .rowCount = &RowCount,
    .moreResults = &SCR_NoMoreResults,
    .close = &SCR_CloseResult,
    .view = &SCR_KeyedView,
    .shown = &SCR_KeyedShown,
    .setPos = &SCR_ChangeByKeys,
    .refresh = &SCR_RowsStay,
    .bulk = &SCR_KeysetBookmarks,
    .rowsUpdated = &RowsUpdated,
};

}  // namespace

const SCR_CursorMethods* SCR_KeysetMethods() { return &kKeyset; }
