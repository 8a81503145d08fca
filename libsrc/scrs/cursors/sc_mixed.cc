// Mixed cursors: a block of keys found by seek queries, rows read by key
// (see scrs/cursors/sc_mixed.h).
#include "scrs/cursors/sc_mixed.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <new>

#include "dataset/dsc.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/keys/ks.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/cursors/sc_mixed";

}  // namespace

struct MIX_Cursor {
    KS_Cursor* kc = nullptr;    // borrowed: key columns, parameters, rows by key; its keyset holds the block's keys
    DYN_Cursor* dyn = nullptr;  // borrowed: the seek queries
    Dataset* block = nullptr;   // seek rows of the block, in result order
    uint32_t cur = 0;           // block row of the rowset's first row
    uint32_t lastN = 1;         // rowset size of the last fetch
    DYN_Place place = DYN_Place::kBefore;
};

namespace {

// Rows [from, from + count) of ds as a new Dataset.
int Slice(const Dataset* ds, uint32_t from, uint32_t count, Dataset** out)
{
    *out = nullptr;
    Dataset* s = nullptr;
    int rc = DS_CreateLike(&s, ds, count == 0 ? 1 : count);
    for (uint32_t i = 0; rc == 0 && i < count; ++i)
        rc = DS_RowCopy(s, const_cast<Dataset*>(ds), i, from + i, 0);
    if (rc != 0) {
        DS_Delete(s);
        return rc;
    }
    *out = s;
    return 0;
}

// Makes `rows` (taken over) the block: its key columns become the keyset's
// keys with fresh statuses.
int InstallBlock(MIX_Cursor* m, Dataset* rows)
{
    if (const int rc = KS_SetKeysFromRows(m->kc, rows); rc != 0) {
        DS_Delete(rows);
        return rc;
    }
    DS_Delete(m->block);
    m->block = rows;
    return 0;
}

// No rowset: before the start or after the end, without a block.
int Off(MIX_Cursor* m, int code)
{
    MIX_Reset(m);
    m->place = code == static_cast<int>(ERR_IM911) ? DYN_Place::kAfter : DYN_Place::kBefore;
    return code;
}

bool Backward(uint16_t orientation, int64_t offset)
{
    return orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_LAST ||
           ((orientation == SQL_FETCH_RELATIVE || orientation == SQL_FETCH_ABSOLUTE) && offset < 0);
}

}  // namespace

int MIX_Open(MIX_Cursor** out, KS_Cursor* kc, DYN_Cursor* dyn)
{
    if (out == nullptr || kc == nullptr || kc->ks == nullptr || dyn == nullptr)
        return ERR_S1000;
    auto* m = new (std::nothrow) MIX_Cursor();
    if (m == nullptr)
        return ERR_S1001;
    m->kc = kc;
    m->dyn = dyn;
    *out = m;
    return 0;
}

void MIX_Reset(MIX_Cursor* m)
{
    if (m == nullptr)
        return;
    DS_Delete(m->block);
    m->block = nullptr;
    m->cur = 0;
    m->place = DYN_Place::kBefore;
    if (m->kc != nullptr)
        KS_CursorReset(m->kc);
}

void MIX_Close(MIX_Cursor** p)
{
    if (p == nullptr || *p == nullptr)
        return;
    MIX_Reset(*p);
    delete *p;
    *p = nullptr;
}

int KS_FetchKeySetBlock(MIX_Cursor* m, uint16_t orientation, int64_t offset, uint32_t n, uint32_t blockSize)
{
    if (n == 0)
        n = 1;
    if (blockSize < n)
        blockSize = n;
    // The current rowset's seek rows are where a move from it starts.
    Dataset* rowset = nullptr;
    DYN_Place where = m->place;
    if (where == DYN_Place::kOn) {
        const uint32_t len = m->block != nullptr ? m->block->row_count : 0;
        const uint32_t have = m->cur < len ? len - m->cur : 0;
        if (have == 0) {
            where = DYN_Place::kBefore;  // no rowset to move from: nothing sound but a fresh start
        } else if (int rc = Slice(m->block, m->cur, m->lastN < have ? m->lastN : have, &rowset)) {
            return rc;
        }
    }
    // A move forward keeps the block from the rowset's first row on; one
    // backward finds the rowset's rows and then the rows before them.
    const bool backward = Backward(orientation, offset);
    Dataset* rows = nullptr;
    int code = 0;
    int rc = DYN_Locate(m->dyn, rowset, where, orientation, offset, n, backward ? n : blockSize, &rows, &code);
    DS_Delete(rowset);
    if (rc != 0)
        return rc;
    if (rows == nullptr)
        return Off(m, code != 0 ? code : static_cast<int>(ERR_IM911));
    uint32_t cur = 0;
    if (backward && rows->row_count < blockSize) {
        Dataset* before = nullptr;
        rc = DYN_SeekRows(m->dyn, true, rows, 0, false, 0, blockSize - rows->row_count, &before, nullptr);
        if (rc != 0) {
            DS_Delete(rows);
            return rc;
        }
        // Rows before the rowset, then the rowset's. Should the two scans
        // not give rows of one layout, the block is the rowset's rows alone.
        if (before != nullptr && before->row_count > 0) {
            const uint32_t ahead = before->row_count;
            if (DS_Append(before, rows) == 0) {
                DS_Delete(rows);
                rows = before;
                before = nullptr;
                cur = ahead;
            } else {
                log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "KS_FetchKeySetBlock: rows before the rowset left out");
            }
        }
        DS_Delete(before);
    }
    if ((rc = InstallBlock(m, rows)) != 0)
        return rc;
    m->cur = cur;
    m->lastN = n;
    m->place = DYN_Place::kOn;
    return code;
}

int scs_p_MixedFetch(MIX_Cursor* m, uint16_t orientation, int64_t offset, uint32_t n, uint32_t keysetSize,
                     RowsetCache** cache, uint32_t* rowsOut, int32_t* blockRow)
{
    if (m == nullptr || cache == nullptr || rowsOut == nullptr || blockRow == nullptr)
        return ERR_S1000;
    *rowsOut = 0;
    if (n == 0)
        n = 1;
    const bool fromScroll = (orientation & DYN_ORIENTATION_MARK) != 0;
    orientation = static_cast<uint16_t>(orientation & ~DYN_ORIENTATION_MARK);
    int code = 0;
    if (!fromScroll) {
        // A re-read of the rowset in place (SQLSetPos REFRESH).
        if (m->place != DYN_Place::kOn || m->block == nullptr)
            return ERR_S1109;
    } else {
        if (orientation == SQL_FETCH_BOOKMARK)
            return ERR_S1106;
        // A rowset the block holds whole is read from it; any other seeks
        // a new block.
        int64_t t = -1;
        if (m->place == DYN_Place::kOn && m->block != nullptr) {
            const int64_t cur = m->cur;
            if (orientation == SQL_FETCH_NEXT)
                t = cur + m->lastN;
            else if (orientation == SQL_FETCH_PRIOR)
                t = cur - n;
            else if (orientation == SQL_FETCH_RELATIVE && __builtin_add_overflow(cur, offset, &t))
                t = -1;  // far beyond the block: sought
        }
        if (t >= 0 && t <= static_cast<int64_t>(m->block->row_count) - static_cast<int64_t>(n)) {
            m->cur = static_cast<uint32_t>(t);
            m->lastN = n;
        } else {
            switch (orientation) {
            case SQL_FETCH_NEXT:
            case SQL_FETCH_PRIOR:
            case SQL_FETCH_FIRST:
            case SQL_FETCH_LAST:
            case SQL_FETCH_ABSOLUTE:
            case SQL_FETCH_RELATIVE:
                break;
            default:
                return ERR_S1106;
            }
            code = KS_FetchKeySetBlock(m, orientation, offset, n, keysetSize);
            if (code != 0 && code != static_cast<int>(ERR_01S06))
                return code;
        }
    }
    int rc = KS_FetchRowset(m->kc, static_cast<int32_t>(m->cur) + 1, n, cache, rowsOut);
    if (rc != 0)
        return rc;
    *blockRow = static_cast<int32_t>(m->cur) + 1;
    return code;
}

// ---------------------------------------------------------------------------
// The mixed kind: a keyset-driven request executed with a keyset size above
// 0 (the block size, read at execute). Its first block is sought at the
// first fetch; its first block row is the keyset position the positioned
// operations name. Its rows have no lasting numbers: no bookmarks, no bulk
// operations, no known row count.
// ---------------------------------------------------------------------------

namespace {

struct MixedState : SCR_KeyedState {
    uint32_t blockSize = 0;  // the keyset size at execute
};

MixedState* State(SCR_CursorRec* rec) { return static_cast<MixedState*>(rec->state.get()); }

bool MakeState(std::unique_ptr<SCR_KindState>* out)
{
    out->reset(new (std::nothrow) MixedState());
    return *out != nullptr;
}

uint32_t MixedType(const SCR_CursorRec*) { return SQL_CURSOR_KEYSET_DRIVEN; }

// The blocks are sought at each fetch: the statement's own result is not
// needed.
int Open(SCR_CursorRec* rec)
{
    State(rec)->blockSize = SCR_LowerOption(rec->id, SQL_KEYSET_SIZE, 0);
    const int rc = OpCall(SCR_LowerBinding(), &OpTable::CloseCursor, rec->id);
    if (rc == 0)
        MIX_Reset(rec->mix);
    return rc;
}

// The rowset from its block of keys, or a new block.
int Fetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount)
{
    if (!SCR_FetchArgs(cache, rowsOut, rowCount))
        return ERR_S1009;
    *rowCount = -1;
    const uint32_t n = req.rowsetSize;
    const uint32_t blockSize = State(rec)->blockSize;
    int32_t blockRow = 0;
    const int rc = SCR_ReadLocked(rec, cache, rowsOut, [&](int32_t* first, uint32_t* count) {
        const int frc = scs_p_MixedFetch(rec->mix, req.orientation, req.start, n, blockSize, cache, rowsOut, first);
        blockRow = *first;
        *count = n;
        return frc;
    });
    if (rc != 0 && rc != static_cast<int>(ERR_01S06))
        return rc;
    rec->rowsetStart = blockRow;
    rec->rowsetSize = n;
    SCR_KeepFetched(rec, *cache);
    return rc;
}

// The next rows of a row-by-row fetch: they stand at their block positions.
int NextRowset(SCR_CursorRec* rec, uint32_t want, RowsetCache** cache, uint32_t* got, int32_t* first)
{
    return scs_p_MixedFetch(rec->mix, static_cast<uint16_t>(SQL_FETCH_NEXT | DYN_ORIENTATION_MARK), 0, want,
                            State(rec)->blockSize, cache, got, first);
}

int Rows(SCR_CursorRec* rec, uint16_t rows, Dataset* out) { return SCR_SeekingRows(rec, rows, out, &NextRowset); }

int RowsUpdated(SCR_CursorRec* rec, const std::vector<int32_t>& positions, uint16_t* status)
{
    return SCR_KeyedRowsUpdated(rec, positions, status, nullptr, nullptr, nullptr);
}

const SCR_CursorMethods kMixed{
    .name = "mixed",
    .rowsNumbered = false,
    .bulkAllowed = false,
    .rowsBelow = false,
    .takesRequest = true,
    .makeState = &MakeState,
    .servedType = &MixedType,
    .open = &Open,
    .scroll = &SCR_ScrollSeeking,
    .fetch = &Fetch,
    .rows = &Rows,
    .rowCount = &SCR_AgentCounts,
    .moreResults = &SCR_NoMoreResults,
    .close = &SCR_CloseResult,
    .view = &SCR_KeyedView,
    .shown = &SCR_KeyedShown,
    .setPos = &SCR_ChangeByKeys,
    .refresh = &SCR_RowsStay,
    .bulk = &SCR_Unnumbered,
    .rowsUpdated = &RowsUpdated,
};

}  // namespace

const SCR_CursorMethods* SCR_MixedMethods() { return &kMixed; }

bool SCR_ServedMixed(uint32_t cursor)
{
    return SCR_LowerOption(cursor, SQL_KEYSET_SIZE, 0) > 0 && SCR_LowerOption(cursor, SQL_MAX_ROWS, 0) == 0;
}
