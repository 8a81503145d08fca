// What the cursor kinds share: the keyed kinds' rows as fetched, their view
// and their re-read after an update, the close of a result, the row-by-row
// reading of the kinds that seek their rows, and the traits the statement
// layer asks of the cursor served.
#include "scrs/cursors/sc_kinds.h"

#include <sql.h>
#include <sqlext.h>

#include <new>

#include "dataset/dsc.h"
#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_dynamic.h"
#include "scrs/cursors/sc_mixed.h"
#include "scrs/keys/sc_keyset.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/cursors/sc_kinds";

}  // namespace

// Any nonzero code from the getter, a warning included, gives the fallback.
uint32_t SCR_LowerOption(uint32_t cursor, unsigned option, uint32_t fallback)
{
    // len is never looked at, so a getter that succeeds without writing anything yields this 0 and
    // not the fallback.
    uint32_t v = 0;
    uint16_t len = 0;
    if (OpCall(SCR_LowerBinding(), &OpTable::GetProperty, cursor, OA_StmtOption(option), &v,
               static_cast<uint16_t>(sizeof v), &len) != 0)
        return fallback;
    return v;
}

// ---------------------------------------------------------------------------
// The keyed kinds
// ---------------------------------------------------------------------------

SCR_KeyedState::~SCR_KeyedState() { DS_Delete(fetchedRows); }

// The cast is unchecked: it holds only while the record's state was made by a keyed kind. A kind
// using SCR_NoState leaves the state null, and the callers here dereference the result without a
// test.
SCR_KeyedState* SCR_Keyed(SCR_CursorRec* rec) { return static_cast<SCR_KeyedState*>(rec->state.get()); }

void SCR_KeepFetched(SCR_CursorRec* rec, const RowsetCache* rs)
{
    SCR_KeyedState* st = SCR_Keyed(rec);
    // The old rows go before the new ones are tried, so a failed clone leaves nothing rather than
    // the previous rowset's rows, which a later change would wrongly compare with. The failure is
    // not reported to the fetch.
    DS_Delete(st->fetchedRows);
    st->fetchedRows = nullptr;
    const bool changes = rec->concurrency == SQL_CONCUR_VALUES || rec->concurrency == SQL_CONCUR_LOCK;
    if (changes && rs != nullptr && rs->rows != nullptr && DS_Clone(&st->fetchedRows, rs->rows) != 0)
        st->fetchedRows = nullptr;
}

int SCR_KeyedShown(SCR_CursorRec* rec, int32_t position, Dataset** out)
{
    *out = nullptr;
    const Dataset* kept = SCR_Keyed(rec)->fetchedRows;
    // Both numbers are 1-based keyset positions: with a rowset starting at 11, position 13 is kept
    // row 2. The 64-bit subtraction cannot overflow, and a position before the rowset comes out
    // negative.
    const int64_t j = static_cast<int64_t>(position) - rec->rowsetStart;
    if (kept == nullptr || rec->rowsetStart < 1 || j < 0 || j >= kept->row_count)
        return ERR_S1000;
    Dataset* one = nullptr;
    int rc = DS_CreateLike(&one, kept, 1);
    if (rc == 0)
        rc = DS_RowCopy(one, const_cast<Dataset*>(kept), 0, static_cast<uint32_t>(j), 0);
    if (rc != 0) {
        DS_Delete(one);
        return rc;
    }
    *out = one;
    return 0;
}

int SCR_KeyedView(SCR_CursorRec* rec, SCR_PosCursor* out)
{
    out->keyset = rec->keyset;
    out->baseCols = &rec->selectCols;
    // For a mixed cursor the keyset holds only the current block, so this counts the block's keys,
    // not the rows of the result.
    out->rowCount = rec->keyset->keyCount;
    return 0;
}

Dataset* SCR_ReadAgain(KS_Cursor* kc, int32_t p)
{
    RowsetCache* one = nullptr;
    uint32_t got = 0;
    Dataset* row = nullptr;
    if (KS_FetchRowset(kc, p, 1, &one, &got) == 0 && one != nullptr && got == 1 && one->rows != nullptr &&
        one->rows->row_count == 1 && one->status[0] != SQL_ROW_DELETED) {
        // The rows are detached from the cache before it is dropped; otherwise the drop would free
        // what the caller is about to own.
        row = one->rows;
        one->rows = nullptr;
    }
    SCR_DropRowsetCache(&one);
    return row;
}

int SCR_KeyedRowsUpdated(SCR_CursorRec* rec, const std::vector<int32_t>& positions, uint16_t* status, Dataset** rowsOut,
                         std::vector<uint32_t>* keyRows, std::vector<uint16_t*>* statuses)
{
    KS_Cursor* kc = rec->keyset;
    Dataset* kept = SCR_Keyed(rec)->fetchedRows;
    // Only lock and values concurrency compare rows, and only row versions
    // record them: otherwise nothing needs the rows as they are now.
    if (status == nullptr || kc == nullptr || (kept == nullptr && rowsOut == nullptr))
        return 0;
    int rc = 0;
    try {
        for (size_t i = 0; rc == 0 && i < positions.size(); ++i) {
            const int32_t p = positions[i];
            // status runs parallel to positions, and rows not marked updated are passed over. The
            // bounds keep the re-read within the keyset.
            if (status[i] != SQL_ROW_UPDATED || p < 1 || p > kc->keyCount)
                continue;
            DatasetPtr now(SCR_ReadAgain(kc, p));
            // A row that is gone or unreadable is no error here: its kept values stay and it gets
            // no entry in the output lists.
            if (now == nullptr)
                continue;
            // The row as it is now is the row as fetched for the next change.
            const uint32_t v = static_cast<uint32_t>(p - rec->rowsetStart);
            // v is unsigned, so a position before the rowset wraps to a huge value and fails the
            // bound: with a rowset starting at 11, position 12 gives 1 and position 10 gives
            // 4294967295. The resizing copy is tried only when the plain one fails, and the
            // message is logged only when both do.
            if (kept != nullptr && v < kept->row_count && DS_RowCopy(kept, now.get(), v, 0, 0) != 0 &&
                DS_CopyRowsResized(kept, now.get(), v, 0, 1, 0) != 0)
                log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_KeyedRowsUpdated: row %u keeps its fetched values",
                          v + 1);
            if (rowsOut == nullptr)
                continue;
            rc = *rowsOut == nullptr ? DS_Clone(rowsOut, now.get()) : DS_Append(*rowsOut, now.get());
            if (rc == 0) {
                // The entries are added only after the row was appended, so index k means the same
                // row in rowsOut, keyRows and statuses. Both vectors must be given whenever
                // rowsOut is.
                keyRows->push_back(static_cast<uint32_t>(p - 1));  // a dynamic keyset is all in memory
                statuses->push_back(&status[i]);
            }
        }
    } catch (const std::bad_alloc&) {
        rc = ERR_S1001;
    }
    return rc;
}

// ---------------------------------------------------------------------------
// What every kind shares
// ---------------------------------------------------------------------------

void SCR_CloseResult(SCR_CursorRec* rec)
{
    rec->flags &= static_cast<uint16_t>(~kScrThrough);
    rec->maxLength = -1;
    // -1 stands for no count; 0 is a real count to SCR_RowCountKnown.
    rec->affected = -1;
    if (rec->keyset != nullptr)
        KS_CursorReset(rec->keyset);
    DYN_Reset(rec->dyn);
    MIX_Reset(rec->mix);
}

bool SCR_NoState(std::unique_ptr<SCR_KindState>* out)
{
    // Success with a null state is the normal outcome for such a kind; a false answer is what a
    // failed allocation gives.
    out->reset();
    return true;
}

int SCR_AgentCounts(SCR_CursorRec*, uint32_t*) { return kScrAgentAnswers; }

int SCR_NothingToView(SCR_CursorRec*, SCR_PosCursor*) { return 0; }

int SCR_NothingShown(SCR_CursorRec*, int32_t, Dataset** out)
{
    *out = nullptr;
    return ERR_S1000;
}

int SCR_NoRowsUpdated(SCR_CursorRec*, const std::vector<int32_t>&, uint16_t*) { return 0; }

int SCR_NoMoreResults(SCR_CursorRec*) { return ERR_IM901; }

int SCR_AppendLiveRows(const RowsetCache* cache, uint32_t got, uint16_t rows, Dataset* out)
{
    if (cache == nullptr)
        return 0;
    int rc = 0;
    Dataset* rs = cache->rows;
    for (uint32_t i = 0; rc == 0 && i < got; ++i) {
        if (cache->status[i] == SQL_ROW_DELETED)
            continue;
        // The first live row gives an empty out its columns, with room for the whole request. If
        // every row is deleted, out stays without columns.
        if (out->col_count == 0)
            rc = DS_CreateLike(&out, rs, rows);
        // Writing at the current row count closes the gaps: for live, deleted, live, source rows 0
        // and 2 land in rows 0 and 1 of an empty out.
        if (rc == 0)
            rc = DS_RowCopy(out, rs, out->row_count, i, 1);
    }
    return rc;
}

int SCR_SeekingRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out, SCR_NextRowset next)
{
    // This comes before the null test, so a request for 0 rows reaches the agent's fetch whatever
    // out is.
    if (rows == 0)
        return SCR_FetchBelow(rec->id, rows, out);
    if (out == nullptr)
        return ERR_S1009;
    DS_Free(out);
    while (out->row_count < rows) {
        RowsetCache* cache = nullptr;
        uint32_t got = 0;
        // Deleted rows are made up for by another round: if 10 rows are wanted and 3 of the 10
        // read are deleted, the next round asks for 3.
        const uint32_t want = rows - out->row_count;
        // The count handed back is the rows actually read, so under lock concurrency a short
        // rowset locks no positions past its end.
        int rc = SCR_ReadLocked(rec, &cache, &got, [&](int32_t* first, uint32_t* count) {
            const int frc = next(rec, want, &cache, &got, first);
            *count = got;
            return frc;
        });
        // Running off either end is not a failure: the rows gathered so far are returned with 0,
        // and an empty out tells the caller there were none.
        if (rc == static_cast<int>(ERR_IM911) || rc == static_cast<int>(ERR_IM910)) {
            SCR_DropRowsetCache(&cache);
            break;
        }
        // ERR_01S06 still delivers rows, so it passes, and the next assignment to rc drops the
        // warning.
        if (rc != 0 && rc != static_cast<int>(ERR_01S06)) {
            SCR_DropRowsetCache(&cache);
            return rc;
        }
        rc = SCR_AppendLiveRows(cache, got, rows, out);
        // The cache is released before rc is tested, so a failed append does not leak it.
        RowsetCacheFree(&cache);
        if (rc != 0)
            return rc;
        // got includes deleted rows, so only a rowset that is really short ends the loop, sparing
        // a further seek.
        if (got < want)
            break;
    }
    SCR_CutToMaxLength(out, SCR_LowerOption(rec->id, SQL_MAX_LENGTH, 0));
    return 0;
}

// ---------------------------------------------------------------------------
// The traits the statement layer asks (scrs/scrs.h)
// ---------------------------------------------------------------------------

bool SCR_RowsNumbered(const SCR_CursorState* state) { return SCR_MethodsOf(state)->rowsNumbered; }

bool SCR_BulkAllowed(const SCR_CursorState* state) { return SCR_MethodsOf(state)->bulkAllowed; }

bool SCR_RowCountKnown(const SCR_CursorState* state)
{
    // Kinds with numbered rows always answer yes, without looking at the record.
    if (SCR_MethodsOf(state)->rowsNumbered)
        return true;
    // After a positioned or bulk change: the rows it changed, 0 included.
    const SCR_CursorRec* rec = SCR_ServedThrough(state->binding) ? SCR_CursorOf(state->cursorId) : nullptr;
    return rec != nullptr && rec->affected >= 0;
}
