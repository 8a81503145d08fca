// The static kind: a private copy of the whole result (the static result
// set, SS_*), read at execute from the lower cursor, which is then closed; a
// "{" statement and a catalog result fill it at the first fetch. Every
// rowset comes from the copy; it changes no rows. Of a keyset-driven or
// dynamic request executed with values supplied at execution the library
// serves such a copy too (the key query could not be sent those values).
//
// The copy itself (SCR_CopyState and its functions) serves the static kind
// over a keyset as well (sc_static_keyset.cc), which fills it by key.
#include "scrs/cursors/sc_static.h"

#include <sql.h>
#include <sqlext.h>

#include <new>

#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/scrs.h"

namespace {

// Memory a static result may take before it is kept in temporary files.
constexpr uint64_t kStaticMemoryBytes = 64u << 20;

}  // namespace

SCR_CopyState::~SCR_CopyState() { SS_Close(&ss); }

SCR_CopyState* SCR_Copy(SCR_CursorRec* rec) { return static_cast<SCR_CopyState*>(rec->state.get()); }

bool SCR_CopyStateInit(SCR_CopyState* st) { return SS_Open(&st->ss) == 0; }

void SCR_CopyReset(SCR_CopyState* st)
{
    SS_Reset(st->ss);
    st->rowCount = -1;
    st->filled = false;
}

int SCR_CopyFillOnce(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyFill fill)
{
    if (st->filled)
        return 0;
    // Results up to the budget stay in memory; larger ones go to the
    // cache's files and only a window of them is kept.
    st->ss->cache.memBytes = kStaticMemoryBytes;
    uint32_t count = 0;
    const int rc = fill(rec, st, &count);
    if (rc != 0) {
        rec->fileError = DSC_FileError(&st->ss->cache);
        SS_Reset(st->ss);
        return rc;
    }
    st->rowCount = static_cast<int32_t>(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count);
    st->filled = true;
    return 0;
}

int SCR_CopyRowset(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyOpen open, const SCR_FetchRequest& req,
                   RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount)
{
    if (!SCR_FetchArgs(cache, rowsOut, rowCount))
        return ERR_S1009;
    *rowsOut = 0;
    int rc = open(rec, st);
    if (rc != 0)
        return rc;
    *rowCount = st->rowCount;
    if (req.start < 1)
        return ERR_IM910;
    if (req.start > st->rowCount)
        return ERR_IM911;
    const uint32_t n = req.rowsetSize;
    rc = SCR_NewRowsetCache(cache, n);
    if (rc != 0)
        return rc;
    RowsetCache* rs = *cache;
    rec->rowsetStart = req.start;
    rec->rowsetSize = n;
    rc = SS_Fetch(st->ss, req.start - 1, n, &rs->rows);
    if (rc != 0) {
        SCR_DropRowsetCache(cache);
        return rc;
    }
    const uint32_t got = rs->rows != nullptr ? rs->rows->row_count : 0;
    for (uint32_t i = 0; i < got && i < rs->size; ++i)
        rs->status[i] = SQL_ROW_SUCCESS;
    *rowsOut = got;
    return got == 0 ? static_cast<int>(ERR_IM911) : 0;
}

int SCR_CopyRows(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyOpen open, uint16_t rows, Dataset* out)
{
    if (rows == 0)
        return SCR_FetchBelow(rec->id, rows, out);
    if (out == nullptr)
        return ERR_S1009;
    int rc = open(rec, st);
    if (rc != 0)
        return rc;
    Dataset* holder = out;
    rc = SS_Fetch(st->ss, -1, rows, &holder);
    if (rc != 0)
        return rc;
    SCR_CutToMaxLength(out, SCR_LowerOption(rec->id, SQL_MAX_LENGTH, 0));
    return 0;
}

int SCR_CopyRowCount(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyOpen open, uint32_t* out)
{
    if (int rc = open(rec, st))
        return rc;
    *out = static_cast<uint32_t>(st->rowCount < 0 ? 0 : st->rowCount);
    return 0;
}

int SCR_CopyView(SCR_CursorRec* rec, SCR_CopyState* st, SCR_CopyOpen open, SCR_PosCursor* out)
{
    if (int rc = open(rec, st))
        return rc;
    out->rowCount = st->rowCount;
    return 0;
}

int SCR_CopyRow(const SCR_CopyState* st, int32_t row, Dataset** out)
{
    *out = nullptr;
    if (!st->filled || row < 1 || row > st->rowCount)
        return ERR_S1000;
    const int rc = SS_Fetch(st->ss, row - 1, 1, out);
    if (rc == 0 && (*out == nullptr || (*out)->row_count != 1)) {
        DS_Delete(*out);
        *out = nullptr;
        return ERR_S1000;
    }
    return rc;
}

int SCR_CopyMoreResults(SCR_CursorRec* rec, SCR_CopyState* st)
{
    const bool wasRead = st->filled;
    SCR_CopyReset(st);
    if (rec->concurrency != SQL_CONCUR_READ_ONLY || (wasRead && !rec->brace) || (rec->query && !rec->brace))
        return ERR_IM901;
    return 0;
}

namespace {

struct StaticState : SCR_CopyState {};

bool MakeStaticState(std::unique_ptr<SCR_KindState>* out)
{
    auto st = std::unique_ptr<StaticState>(new (std::nothrow) StaticState());
    if (st == nullptr || !SCR_CopyStateInit(st.get()))
        return false;
    *out = std::move(st);
    return true;
}

int FillFromBelow(SCR_CursorRec* rec, SCR_CopyState* st, uint32_t* count)
{
    return SS_GetRsltSet(st->ss, SCR_LowerBinding(), rec->id, count);
}

// The copy of every row of the executed lower cursor. The lower cursor is
// closed afterwards unless more results or output values may follow (a "{"
// statement) or rows are locked.
int OpenFromBelow(SCR_CursorRec* rec, SCR_CopyState* st)
{
    if (st->filled)
        return 0;
    if (int rc = SCR_CopyFillOnce(rec, st, &FillFromBelow))
        return rc;
    if (!rec->brace && rec->concurrency != SQL_CONCUR_LOCK)
        return OpCall(SCR_LowerBinding(), &OpTable::CloseCursor, rec->id);
    return 0;
}

// A keyset-driven request served from a copy keeps reading back as
// keyset-driven (its rows are numbered the same); any other reads as static.
uint32_t StaticType(const SCR_CursorRec* rec)
{
    return rec->type == SQL_CURSOR_KEYSET_DRIVEN ? static_cast<uint32_t>(SQL_CURSOR_KEYSET_DRIVEN)
                                                 : static_cast<uint32_t>(SQL_CURSOR_STATIC);
}

// At execute a query reads its whole result: the copy reflects the database
// as it stood then. A "{" statement's copy is read at the first fetch.
int StaticOpen(SCR_CursorRec* rec) { return rec->brace ? 0 : OpenFromBelow(rec, SCR_Copy(rec)); }

int StaticFetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
                int32_t* rowCount)
{
    return SCR_CopyRowset(rec, SCR_Copy(rec), &OpenFromBelow, req, cache, rowsOut, rowCount);
}

int StaticRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out)
{
    return SCR_CopyRows(rec, SCR_Copy(rec), &OpenFromBelow, rows, out);
}

int StaticRowCount(SCR_CursorRec* rec, uint32_t* out)
{
    return SCR_CopyRowCount(rec, SCR_Copy(rec), &OpenFromBelow, out);
}

int StaticMoreResults(SCR_CursorRec* rec) { return SCR_CopyMoreResults(rec, SCR_Copy(rec)); }

void StaticClose(SCR_CursorRec* rec)
{
    SCR_CopyReset(SCR_Copy(rec));
    SCR_CloseResult(rec);
}

int StaticView(SCR_CursorRec* rec, SCR_PosCursor* out) { return SCR_CopyView(rec, SCR_Copy(rec), &OpenFromBelow, out); }

int StaticShown(SCR_CursorRec* rec, int32_t position, Dataset** out)
{
    return SCR_CopyRow(SCR_Copy(rec), position, out);
}

const SCR_CursorMethods kStatic{
    .name = "static",
    .rowsNumbered = true,
    .bulkAllowed = true,
    .rowsBelow = false,
    .takesRequest = true,
    .makeState = &MakeStaticState,
    .servedType = &StaticType,
    .open = &StaticOpen,
    .scroll = &SCR_ScrollNumbered,
    .fetch = &StaticFetch,
    .rows = &StaticRows,
    .rowCount = &StaticRowCount,
    .moreResults = &StaticMoreResults,
    .close = &StaticClose,
    .view = &StaticView,
    .shown = &StaticShown,
    .setPos = &SCR_RefuseChange,
    .refresh = &SCR_RowsStay,
    .bulk = &SCR_StaticBookmarks,
    .rowsUpdated = &SCR_NoRowsUpdated,
};

}  // namespace

const SCR_CursorMethods* SCR_StaticMethods() { return &kStatic; }
