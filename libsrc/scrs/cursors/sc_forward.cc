// The forward-only kind: the lower cursor's rows passed through, a rowset at
// a time or row by row, with the values cut to the statement's maximum
// length. It keeps no state of its own and changes no rows; it also serves
// every cursor without a result through the library.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <vector>

#include "dataset/dsc.h"
#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/scrs.h"

namespace {

// Row i of a rowset is row i of its Dataset: a NULL row goes where marks
// holds SQL_ROW_ERROR, the fetched rows fill the other places in order.
int SpreadErrorRows(Dataset*& rows, const std::vector<uint16_t>& marks)
{
    if (rows->row_count == marks.size() || rows->row_count == 0)
        return 0;  // no error row, or nothing but error rows (never read)
    Dataset* out = nullptr;
    int rc = DS_CreateLike(&out, rows, static_cast<uint32_t>(marks.size()));
    for (uint32_t i = 0, j = 0; rc == 0 && i < marks.size(); ++i)
        rc = marks[i] == SQL_ROW_ERROR ? DS_RowInsertNull(out, i) : DS_RowCopy(out, rows, i, j++, 1);
    if (rc != 0) {
        DS_Delete(out);
        return rc;
    }
    DS_Free(rows);
    free(rows);
    rows = out;
    return 0;
}

}  // namespace

int SCR_FetchBelow(uint32_t cursor, uint16_t rows, Dataset* out)
{
    int rc = OpCall(SCR_LowerBinding(), &OpTable::Fetch, cursor, rows, out);
    if (rc != 0 || out == nullptr || out->row_count == 0)
        return rc;
    uint32_t maxLen = SCR_LowerOption(cursor, SQL_MAX_LENGTH, 0);
    if (maxLen != 0)
        SCR_CutToMaxLength(out, maxLen);
    return 0;
}

int SCR_ForwardRowset(uint32_t cursor, RowsetCache** cache, uint32_t* rowsOut, uint16_t orientation)
{
    if (rowsOut != nullptr)
        *rowsOut = 0;
    if (cache == nullptr)
        return ERR_S1000;
    if (orientation != 0 && orientation != SQL_FETCH_NEXT)
        return ERR_S1106;
    uint32_t n = SCR_LowerOption(cursor, SQL_ROWSET_SIZE, 1);
    if (n == 0)
        n = 1;
    if (n > 0xFFFF)
        n = 0xFFFF;
    int rc = SCR_NewRowsetCache(cache, n);
    if (rc != 0)
        return rc;
    RowsetCache* rs = *cache;
    // The whole rowset: the agent may answer a request with fewer rows before
    // the end, so batches are appended until the rowset is full or an empty
    // batch ends the result. A row the agent could not read (ERR_01S01: its
    // messages are on the cursor) takes its place in the rowset as an error
    // row, and the rows after it follow.
    std::vector<uint16_t> marks;
    marks.reserve(n);
    rc = 0;
    while (marks.size() < n) {
        Dataset more{};
        Dataset* into = rs->rows->row_count == 0 ? rs->rows : &more;
        rc = SCR_Fetch(cursor, static_cast<uint16_t>(n - marks.size()), into);
        if (rc == static_cast<int>(ERR_01S01)) {
            DS_Free(&more);
            marks.push_back(SQL_ROW_ERROR);
            rc = 0;
            continue;
        }
        const uint32_t batch = rc == 0 ? into->row_count : 0;
        if (rc == 0 && into == &more)
            rc = DS_Append(rs->rows, &more);
        DS_Free(&more);
        if (rc != 0 || batch == 0)
            break;
        marks.insert(marks.end(), batch, SQL_ROW_SUCCESS);
    }
    if (rc == 0)
        rc = SpreadErrorRows(rs->rows, marks);
    if (rc != 0) {
        RowsetCacheFree(cache);
        return rc;
    }
    const uint32_t got = static_cast<uint32_t>(marks.size());
    for (uint32_t i = 0; i < got && i < rs->size; ++i)
        rs->status[i] = marks[i];
    if (rowsOut != nullptr)
        *rowsOut = got;
    if (got == 0)
        return ERR_IM911;
    return 0;
}

namespace {

int ForwardFetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut, int32_t*)
{
    return SCR_ForwardRowset(rec->id, cache, rowsOut, req.orientation);
}

int ForwardRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out) { return SCR_FetchBelow(rec->id, rows, out); }

// The type asked for: forward-only, or the type of a statement that has no
// result to scroll.
uint32_t ForwardType(const SCR_CursorRec* rec) { return rec->type; }

int NothingToOpen(SCR_CursorRec*) { return 0; }

// More results come from the lower cursor of a read-only one.
int ForwardMoreResults(SCR_CursorRec* rec)
{
    return rec->concurrency == SQL_CONCUR_READ_ONLY ? 0 : static_cast<int>(ERR_IM901);
}

const SCR_CursorMethods kForward{
    .name = "forward-only",
    .rowsNumbered = false,
    .bulkAllowed = false,
    .rowsBelow = true,
    .takesRequest = false,
    .makeState = &SCR_NoState,
    .servedType = &ForwardType,
    .open = &NothingToOpen,
    .scroll = &SCR_ScrollForward,
    .fetch = &ForwardFetch,
    .rows = &ForwardRows,
    .rowCount = &SCR_AgentCounts,
    .moreResults = &ForwardMoreResults,
    .close = &SCR_CloseResult,
    .view = &SCR_NothingToView,
    .shown = &SCR_NothingShown,
    .setPos = &SCR_RefuseChange,
    .refresh = &SCR_RowsStay,
    .bulk = &SCR_NoBookmarks,
    .rowsUpdated = &SCR_NoRowsUpdated,
};

}  // namespace

const SCR_CursorMethods* SCR_ForwardMethods() { return &kForward; }
