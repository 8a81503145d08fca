// Fetch road of the statement layer: the forward fetch by blocks, rowsets
// through the cursor library, and the hooks the rest of the layer calls.
//
// The agent fills a block of rows (slot 19) into the statement's Dataset; the
// single-row fetch hands them out one at a time and converts each bound column
// straight from the block into the application's buffers. Rowsets (rowset
// size above 1, SQLExtendedFetch) come from the cursor library as a
// RowsetCache and are copied out row by row with the binding strides.
#include "stmt/stmt_fetch.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "drv_pro9/drv_pro9.h"
#include "scrs/scrs.h"
#include "stmt/stmt_cellcopy.h"
#include "stmt/stmt_conv.h"
#include "stmt/stmt_desc.h"
#include "stmt/stmt_exec.h"
#include "util/util.h"

namespace {

// Bytes one row of a column adds to a block's size, beside its 2-byte
// indicator: a fixed count, or a multiple of the column's cell width. Long
// and variable-length values count 16 whatever their width.
struct BlockBytes {
    uint8_t fixed;
    uint8_t perCell;
};
constexpr BlockBytes kBlockBytes[VT_MAX + 1] = {
    {1, 0},   // VT_NONE
    {0, 1},   // VT_CHAR
    {1, 0},   // VT_BIT
    {1, 0},   // VT_TINYINT
    {2, 0},   // VT_SMALLINT
    {4, 0},   // VT_INTEGER
    {1, 0},   // VT_UTINYINT
    {2, 0},   // VT_USMALLINT
    {4, 0},   // VT_UINTEGER
    {4, 0},   // VT_REAL
    {8, 0},   // VT_DOUBLE
    {6, 0},   // VT_DATE
    {6, 0},   // VT_TIME
    {16, 0},  // VT_TIMESTAMP
    {0, 1},   // VT_BINARY
    {16, 0},  // VT_LONGCHAR
    {16, 0},  // VT_LONGBINARY
    {16, 0},  // VT_CSTR
    {16, 0},  // VT_VARCHAR8
    {16, 0},  // VT_VARCHAR16
    {16, 0},  // VT_VARCHAR32
    {16, 0},  // VT_VARBIN8
    {16, 0},  // VT_VARBIN16
    {16, 0},  // VT_VARBIN32
    {0, 2},   // VT_WCHAR
    {16, 0},  // VT_WSTR
    {16, 0},  // VT_LONGWCHAR
    {16, 0},  // VT_WVARCHAR32
};

SQLRETURN AsReturn(int r)
{
    switch (r) {
    case 0:
        return SQL_SUCCESS;
    case 1:
        return SQL_SUCCESS_WITH_INFO;
    case 100:
        return SQL_NO_DATA;
    default:
        return SQL_ERROR;
    }
}

// Merges a conversion result into a row result: -1 wins, then 1.
// The status of a row fetched with a warning about one of its values:
// SQL_ROW_SUCCESS_WITH_INFO, which ODBC 2 does not have (it reads
// SQL_ROW_SUCCESS there).
SQLUSMALLINT SuccessWithInfo(const StmtRecord* stmt)
{
    return StmtOdbcVersion(stmt) == 3 ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS;
}

int Merge(int acc, int r)
{
    if (acc == -1 || r == -1)
        return -1;
    if (r == 1 || acc == 1)
        return 1;
    return acc;
}

// The binding aimed at row i of a rowset: bind offset added to each pointer
// that is set, then the row stride (row-wise: the row size; column-wise: the
// buffer length for data, 8 bytes for lengths).
ColumnBinding Aim(const ColumnBinding& b, SQLLEN offset, uint32_t row, uint32_t bindType)
{
    ColumnBinding c = b;
    auto move = [&](void* p, size_t stride) -> void* {
        if (p == nullptr)
            return nullptr;
        return static_cast<char*>(p) + offset + static_cast<size_t>(row) * stride;
    };
    // Column-wise, a fixed-length type steps by its size: its buffer length
    // is ignored, as ODBC says (applications pass the whole array's size).
    const auto fixed = static_cast<size_t>(CTypeSize(b.cType));
    size_t dataStride = bindType != 0 ? bindType : fixed > 0 ? fixed : static_cast<size_t>(b.bufLen > 0 ? b.bufLen : 0);
    size_t lenStride = bindType != 0 ? bindType : sizeof(SQLLEN);
    c.target = move(b.target, dataStride);
    c.length = static_cast<SQLLEN*>(move(b.length, lenStride));
    c.indicator = static_cast<SQLLEN*>(move(b.indicator, lenStride));
    return c;
}

// A column-wise SQL_C_DEFAULT binding steps by the size of the C type it
// stands for on its column when that type has a fixed length (whatever the
// buffer length), else by its buffer length.
ColumnBinding DefaultStride(StmtRecord* stmt, const ColumnBinding& b, uint32_t bindType)
{
    if (bindType != 0 || b.cType != SQL_C_DEFAULT || b.column == 0)
        return b;
    uint16_t n = 0;
    const ColDesc* cols = nullptr;
    if (StmtEnsureColumns(stmt, &n, &cols) != 0 || cols == nullptr || b.column > n)
        return b;
    const int version = StmtOdbcVersion(stmt);
    uint32_t err = 0;
    const int size = CTypeSize(ResolveCType(SQL_C_DEFAULT, cols[b.column - 1].sql_type, version, 0, &err));
    if (size == 0 && b.bufLen > 0)
        return b;
    ColumnBinding c = b;
    c.bufLen = size;
    return c;
}

SQLLEN BindOffset(const StmtFetchState* fs) { return fs->bindOffset != nullptr ? *fs->bindOffset : 0; }

// Fetches the next block from the agent: 0, or a row (agent messages moved
// to the statement).
int FetchBlock(StmtRecord* stmt, StmtFetchState* fs)
{
    uint16_t n = 0;
    const ColDesc* cols = nullptr;
    int rc = StmtEnsureColumns(stmt, &n, &cols);
    if (rc != 0)
        return rc;
    if (n == 0)
        return ERR_24000;
    if (fs->rowsPerBlock == 0) {
        uint32_t rows = RowsPerBlock(cols, n);
        uint32_t fbs = stmt->dbc != nullptr ? stmt->dbc->cs.fetchBufferSize : 0;
        if (fbs != 0 && fbs < rows)
            rows = fbs;
        fs->rowsPerBlock = rows < 1 ? 1 : rows;
    }
    uint32_t want = fs->rowsPerBlock;
    // SQL_MAX_ROWS: never ask for rows beyond the limit.
    uint64_t maxRows = stmt->options[SO_MAX_ROWS];
    StmtExecState* ex = stmt->exec;
    if (maxRows != 0 && ex != nullptr) {
        if (ex->rowsFetched >= maxRows) {
            fs->block.row_count = 0;
            fs->next = 0;
            return 0;
        }
        if (maxRows - ex->rowsFetched < want)
            want = static_cast<uint32_t>(maxRows - ex->rowsFetched);
    }
    fs->next = 0;
    fs->block.row_count = 0;
    rc = OpCall(stmt->agent, &OpTable::Fetch, stmt->agentCursor, static_cast<uint16_t>(want), &fs->block);
    if (rc != 0) {
        fs->block.row_count = 0;
        StmtGetAgentErrors(stmt);
        return rc;
    }
    return 0;
}

// A bookmark to fetch by: 0 when it names a row of a cursor whose rows have
// numbers (static and keyset-driven: the row's absolute number), ERR_S1111
// when no row has it. Other cursors are left to refuse the fetch by bookmark
// themselves.
int CheckBookmark(StmtRecord* stmt, uint64_t bm)
{
    SCR_CursorState* cs = stmt->cursor;
    if (cs == nullptr || !SCR_RowsNumbered(cs))
        return 0;
    if (bm < 1 || bm > INT32_MAX)
        return ERR_S1111;
    int64_t rows = cs->rowCount;
    if (rows < 0) {
        uint32_t n = 0;
        uint16_t len = 0;
        if (int rc = OpCall(cs->binding, &OpTable::GetProperty, cs->cursorId, OA_PROP_ROWCOUNT, &n,
                            static_cast<uint16_t>(sizeof n), &len))
            return rc;
        rows = n;
    }
    return bm <= static_cast<uint64_t>(rows) ? 0 : static_cast<int>(ERR_S1111);
}

}  // namespace

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

ColumnBinding StmtAimBinding(StmtRecord* stmt, const ColumnBinding& b, uint32_t row)
{
    const StmtFetchState* fs = stmt->fetch;
    const uint32_t bindType = stmt->options[SO_BIND_TYPE];
    return Aim(DefaultStride(stmt, b, bindType), fs != nullptr ? BindOffset(fs) : 0, row, bindType);
}

StmtFetchState* FetchStateOf(StmtRecord* stmt)
{
    if (stmt->fetch == nullptr) {
        stmt->fetch = new (std::nothrow) StmtFetchState();
        if (stmt->fetch == nullptr)
            stmt->error = ERR_S1001;
    }
    return stmt->fetch;
}

uint32_t RowsPerBlock(const ColDesc* cols, uint16_t count)
{
    if (cols == nullptr || count == 0)
        return 0;
    uint64_t width = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ColDesc& c = cols[i];
        const BlockBytes b = c.value_type <= VT_MAX ? kBlockBytes[c.value_type] : BlockBytes{0, 1};
        width += 2 + b.fixed + uint64_t{b.perCell} * DS_ColumnWidth(c.value_type, c.value_length);
    }
    uint64_t rows = 65535 / width;
    return rows < 1 ? 1 : static_cast<uint32_t>(rows);
}

namespace {

// The block of the single-row fetch and the last rowset dropped, the
// bindings kept: before each rowset fetch, and when a result ends.
void DropFetched(StmtRecord* stmt)
{
    if (stmt->cursor != nullptr && stmt->cursor->rowsetCache != nullptr)
        RowsetCacheFree(&stmt->cursor->rowsetCache);
    StmtFetchState* fs = stmt->fetch;
    if (fs == nullptr)
        return;
    DS_Free(&fs->block);
    fs->blockPlans.clear();
    fs->rowStepsMade = false;
    fs->rowStepsColumns = nullptr;
    fs->next = 0;
    fs->ended = false;
    fs->current = StmtFetchState::Current::None;
    fs->rowsetRow = 0;
    fs->rowsetRows = 0;
    fs->rowMarks.clear();
    fs->gd = GetDataState{};
}

}  // namespace

void StmtFetchReset(StmtRecord* stmt)
{
    DropFetched(stmt);
    // The next result (of an execute, a catalog call, SQLMoreResults) counts
    // its rows from the start: SQL_MAX_ROWS limits each result.
    if (stmt->exec != nullptr)
        stmt->exec->rowsFetched = 0;
}

void StmtUnbindCols(StmtRecord* stmt)
{
    if (stmt->fetch != nullptr) {
        stmt->fetch->binds.clear();
        ++stmt->fetch->bindsStamp;
    }
    // ARD COUNT 0: every statement sharing a user ARD loses its bindings too.
    if (stmt->curArd != nullptr && DescCountRecs(stmt->curArd) > 0)
        DescSetField(stmt->curArd, 0, SQL_DESC_COUNT, nullptr, 0, 'A');
}

void StmtFetchRelease(StmtRecord* stmt)
{
    if (stmt->cursor != nullptr && stmt->cursor->rowsetCache != nullptr)
        RowsetCacheFree(&stmt->cursor->rowsetCache);
    if (stmt->fetch == nullptr)
        return;
    DS_Free(&stmt->fetch->block);
    delete stmt->fetch;
    stmt->fetch = nullptr;
}

// ---------------------------------------------------------------------------
// Column binding
// ---------------------------------------------------------------------------

int StmtBindCol(StmtRecord* stmt, unsigned column, int cType, void* target, SQLLEN bufLen, SQLLEN* length)
{
    stmt->error = 0;
    if (column > 0xFFFF)
        return ERR_07009;
    if (bufLen < 0)
        return ERR_S1090;
    if (bufLen == 0 && column != 0 && cType != SQL_C_DEFAULT)
        bufLen = CTypeSize(cType);
    if (column == 0 && target != nullptr) {
        if (cType != SQL_C_BINARY && cType != SQL_C_UBIGINT)
            return ERR_S1003;
        uint32_t persistence = 0;
        uint16_t len = 0;
        crit_enter(&ConnectLock);
        int rc = SCR_GetInfo(stmt->agent, stmt->dbc != nullptr ? stmt->dbc->agentConn : 0, SQL_BOOKMARK_PERSISTENCE,
                             &persistence, 4, &len);
        crit_leave(&ConnectLock);
        if (rc != 0)
            return static_cast<uint32_t>(rc);
        if (persistence == 0)
            return ERR_S1C00;
        // SQL_C_VARBOOKMARK (SQL_C_BINARY) keeps the buffer length given: no
        // more is written, and a column-wise array steps by it.
        if (cType == SQL_C_UBIGINT)
            bufLen = 8;
    }
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return ERR_S1001;
    // The ARD record of the column exists before anything changes, so a
    // failure leaves the binding and the ARD as they were.
    DescRecord* ard = stmt->curArd;
    if (ard != nullptr && target != nullptr)
        if (int rc = DescGrowRecs(ard, column))
            return rc;
    auto& binds = fs->binds;
    ++fs->bindsStamp;
    bool done = false;
    for (size_t i = 0; i < binds.size() && !done; ++i) {
        if (binds[i].column != column)
            continue;
        if (target == nullptr) {
            binds.erase(binds.begin() + static_cast<long>(i));
        } else {
            binds[i] = ColumnBinding{
                static_cast<uint16_t>(column), static_cast<int16_t>(cType), target, bufLen, length, length};
        }
        done = true;
    }
    if (!done && target != nullptr) {
        try {
            binds.push_back(ColumnBinding{static_cast<uint16_t>(column), static_cast<int16_t>(cType), target, bufLen,
                                          length, length});
        } catch (const std::bad_alloc&) {
            return ERR_S1001;
        }
    }
    // Keep the ARD in step.
    if (DescField* rec = ard != nullptr ? DescGetRec(ard, column) : nullptr) {
        if (target != nullptr) {
            rec->conciseType = static_cast<int16_t>(cType);
            rec->type = static_cast<int16_t>(cType);
            rec->octetLength = static_cast<int32_t>(bufLen);
            rec->octetLengthPtr = length;
            rec->indicatorPtr = length;
        }
        rec->dataPtr = target;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Single-row forward fetch
// ---------------------------------------------------------------------------

namespace {

// The plan of a bound column for the rows of the current block (p is the
// binding's entry of blockPlans), made at the first of them; null where every
// cell goes through GetColumn. SQL_C_NUMERIC reads its precision and scale
// from the ARD record, which may change between fetches: it is planned for
// every cell.
const ColumnPlan* BlockPlanOf(StmtRecord* stmt, StmtFetchState* fs, BlockPlan& p, const ColumnBinding& b)
{
    if (!p.made || p.column != b.column || p.cType != b.cType || p.bufLen != b.bufLen) {
        // A failed plan is not kept: GetColumn reports the failure itself.
        p.made = PlanColumn(stmt, &fs->block, b, &p.plan);
        p.column = b.column;
        p.cType = b.cType;
        p.bufLen = b.bufLen;
    }
    if (!p.made || p.plan.cType == SQL_C_NUMERIC)
        return nullptr;
    return &p.plan;
}

// The steps of the single-row fetch for the rows of the block
// (StmtFetchState::rowSteps); false when memory runs out.
bool MakeRowSteps(StmtRecord* stmt, StmtFetchState* fs, BlockPlan* plans)
{
    fs->rowStepsMade = false;
    try {
        fs->rowSteps.clear();
        for (size_t k = 0; k < fs->binds.size(); ++k) {
            const ColumnBinding& b = fs->binds[k];
            // Only column 0 is the bookmark; a forward cursor has none.
            if (b.column == 0)
                continue;
            const ColumnPlan* plan = BlockPlanOf(stmt, fs, plans[k], b);
            StmtFetchState::RowStep st{static_cast<uint32_t>(k), nullptr, CellCopy::General, nullptr, nullptr, 0};
            if (plan != nullptr && plan->copy != CellCopy::General && StraightBuffers(b, *plan)) {
                st.col = &fs->block.columns[b.column - 1];
                st.copy = plan->copy;
                st.target = b.target;
                st.length = b.length != nullptr ? b.length : &fs->noLength;
                st.room = static_cast<size_t>(plan->bufLen);
            }
            fs->rowSteps.push_back(st);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    fs->rowStepsMade = true;
    fs->rowStepsStamp = fs->bindsStamp;
    fs->rowStepsColumns = fs->block.columns;
    return true;
}

// Binding k of the row `row` of the block by the general road (its plan, the
// straight copy when it serves, else the conversion): 0, 1 or -1. `plans`
// null: every cell through GetColumn.
int ConvertBound(StmtRecord* stmt, StmtFetchState* fs, BlockPlan* plans, size_t k, uint32_t row, bool straight)
{
    ColumnBinding aimed;
    const ColumnBinding* b = &fs->binds[k];
    if (const SQLLEN offset = BindOffset(fs); offset != 0) {
        aimed = Aim(*b, offset, 0, stmt->options[SO_BIND_TYPE]);
        b = &aimed;
    }
    const ColumnPlan* plan = plans != nullptr ? BlockPlanOf(stmt, fs, plans[k], *b) : nullptr;
    if (plan == nullptr) {
        const int r = GetColumn(stmt, &fs->block, row, *b);
        return r == 100 ? 0 : r;
    }
    // A plain value straight into the buffer. No piece of this row was read
    // yet (a column is bound once), so only the indicator is set first.
    if (straight && plan->copy != CellCopy::General) {
        if (b->indicator != nullptr && b->indicator != b->length)
            AppWrite<SQLLEN>(b->indicator, 0);
        if (CopyCell(&fs->block.columns[b->column - 1], row, *b, *plan) == 0)
            return 0;
    }
    const int r = GetColumnPlanned(stmt, *plan, &fs->block, row, *b, false);
    return r == 100 ? 0 : r;
}

// The bound columns of row `row` of the block into the application's
// buffers: 0, 1 or -1 as the row's result. The piecewise state is left as
// it was found (nothing read) when only straight copies ran, else emptied.
int GetBoundRow(StmtRecord* stmt, StmtFetchState* fs, uint32_t row)
{
    // The converters write trace lines: with the trace on every cell goes
    // through them.
    const bool straight = !TraceOn();
    if (straight && fs->rowStepsMade && fs->rowStepsStamp == fs->bindsStamp &&
        fs->rowStepsColumns == fs->block.columns && BindOffset(fs) == 0) {
        // The steps hold: the bindings, their plans and the block's column
        // arrays are those they were made for.
        bool general = false;
        int result = 0;
        for (const StmtFetchState::RowStep& st : fs->rowSteps) {
            if (st.col != nullptr) {
                if (st.col->ind[row] < DS_IND_SKIP &&
                    CopyValueTo(st.col, row, st.copy, st.target, st.length, st.room) == 0)
                    continue;
            }
            general = true;
            const uint32_t kept = stmt->error;
            const int r = ConvertBound(stmt, fs, fs->blockPlans.data(), st.k, row, true);
            if (r == -1) {
                fs->gd = GetDataState{};
                return -1;
            }
            if (r == 1) {
                StmtNoteWarning(stmt, kept, 1, fs->binds[st.k].column);
                result = 1;
            }
        }
        if (general)
            fs->gd = GetDataState{};
        return result;
    }
    const size_t nbinds = fs->binds.size();
    BlockPlan* plans = nullptr;
    try {
        if (fs->blockPlans.size() != nbinds) {
            fs->blockPlans.assign(nbinds, BlockPlan{});
            fs->rowStepsMade = false;
        }
        plans = fs->blockPlans.data();
    } catch (const std::bad_alloc&) {
        plans = nullptr;  // every cell through GetColumn
    }
    // The steps are made again for the bindings and the block as they are
    // now, then taken from the next row on as above.
    if (straight && plans != nullptr && BindOffset(fs) == 0 && MakeRowSteps(stmt, fs, plans))
        return GetBoundRow(stmt, fs, row);
    int result = 0;
    for (size_t k = 0; k < nbinds; ++k) {
        // Only column 0 is the bookmark; a forward cursor has none.
        if (fs->binds[k].column == 0)
            continue;
        const uint32_t kept = stmt->error;
        const int r = ConvertBound(stmt, fs, plans, k, row, straight);
        if (r == -1) {
            result = -1;
            break;
        }
        if (r == 1) {
            StmtNoteWarning(stmt, kept, 1, fs->binds[k].column);
            result = 1;
        }
    }
    fs->gd = GetDataState{};
    return result;
}

}  // namespace

SQLRETURN StmtFetchOne(StmtRecord* stmt)
{
    if (stmt->state != StmtState::Executed)
        return SetError(stmt, ERR_S1010);
    StmtFetchState* fs = stmt->fetch != nullptr ? stmt->fetch : FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    // A rowset fetched before is dropped: the forward fetch reads the block.
    if (stmt->cursor != nullptr && stmt->cursor->rowsetCache != nullptr)
        RowsetCacheFree(&stmt->cursor->rowsetCache);
    fs->gd = GetDataState{};
    if (fs->next >= fs->block.row_count) {
        // No row until the next block is read: so say the row status and the
        // rows fetched on every way out that brings none.
        if (fs->rowStatus != nullptr)
            fs->rowStatus[0] = SQL_ROW_NOROW;
        if (fs->rowsFetchedPtr != nullptr)
            *fs->rowsFetchedPtr = 0;
        fs->current = StmtFetchState::Current::None;
        if (fs->ended)
            return SQL_NO_DATA;
        int rc = FetchBlock(stmt, fs);
        if (rc == static_cast<int>(ERR_01S01)) {
            // The next row of the result could not be read: this fetch is
            // that row, in error; the next one goes on after it.
            if (fs->rowStatus != nullptr)
                fs->rowStatus[0] = SQL_ROW_ERROR;
            if (fs->rowsFetchedPtr != nullptr)
                *fs->rowsFetchedPtr = 1;
            if (stmt->exec != nullptr)
                ++stmt->exec->rowsFetched;
            return SetError(stmt, ERR_S1000);
        }
        if (rc != 0)
            return SetError(stmt, static_cast<uint32_t>(rc));
        if (fs->block.row_count == 0) {
            fs->ended = true;
            return SQL_NO_DATA;
        }
    }
    const uint32_t row = fs->next;
    fs->current = StmtFetchState::Current::Block;
    if (fs->rowStatus != nullptr)
        fs->rowStatus[0] = SQL_ROW_SUCCESS;
    if (fs->rowsFetchedPtr != nullptr)
        *fs->rowsFetchedPtr = 1;
    if (stmt->exec != nullptr)
        ++stmt->exec->rowsFetched;

    int result = 0;
    if (stmt->cursor == nullptr || stmt->cursor->retrieveData != SQL_RD_OFF)
        result = GetBoundRow(stmt, fs, row);
    // A value of the row that does not convert puts the row in error, a
    // warning about one of its values (a cut) marks it so, as in a rowset.
    if (result != 0 && fs->rowStatus != nullptr)
        fs->rowStatus[0] = result == -1 ? SQL_ROW_ERROR : SuccessWithInfo(stmt);
    fs->next = row + 1;
    return AsReturn(result);
}

// ---------------------------------------------------------------------------
// Rowsets
// ---------------------------------------------------------------------------

SQLRETURN CopyRowsetToBindings(StmtRecord* stmt, SQLUSMALLINT* status, uint32_t row, int mode)
{
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    SCR_CursorState* cs = stmt->cursor;
    RowsetCache* cache = cs != nullptr ? cs->rowsetCache : nullptr;
    const uint32_t rowsetSize = cs != nullptr && cs->rowsetSize > 0 ? cs->rowsetSize : 1;
    uint32_t first = 0, last = rowsetSize;
    if (row != 0) {
        first = row - 1;
        last = row;
    }
    const SQLLEN offset = BindOffset(fs);
    const uint32_t bindType = stmt->options[SO_BIND_TYPE];
    const bool retrieve = cs == nullptr || cs->retrieveData != SQL_RD_OFF;
    int result = 0;
    uint32_t dataRows = 0, errorRows = 0;
    uint32_t firstError = 0;
    // What does not change from row to row is worked out once per binding,
    // at its first row: its stride and its conversion plan.
    constexpr size_t kPlanned = 64;
    ColumnBinding bases[kPlanned];
    ColumnPlan plans[kPlanned];
    bool made[kPlanned] = {};
    const size_t nbinds = fs->binds.size();
    const bool planned = nbinds <= kPlanned && cache != nullptr;
    const bool straight = !TraceOn();
    for (uint32_t i = first; i < last; ++i) {
        if (mode == 1 && fs->rowOperation != nullptr && fs->rowOperation[i] == SQL_ROW_IGNORE)
            continue;
        fs->gd = GetDataState{};
        // Rows beyond the cache (a rowset shorter than the statement's size)
        // hold no row; without a cache every row is an error row.
        uint16_t st = cache == nullptr   ? static_cast<uint16_t>(SQL_ROW_ERROR)
                      : i >= cache->size ? static_cast<uint16_t>(SQL_ROW_NOROW)
                                         : SCR_RowStatusGet(cache, i + 1);
        if (status != nullptr)
            status[i] = st;
        if (st == SQL_ROW_NOROW)
            continue;
        ++dataRows;
        int rowResult = 0;
        if (st == SQL_ROW_ERROR) {
            ++errorRows;
            stmt->error = ERR_S1000;
            rowResult = 1;
        } else {
            for (size_t k = 0; k < nbinds; ++k) {
                const ColumnBinding& b0 = fs->binds[k];
                // The bookmark (column 0) is filled for every row; data
                // columns only for rows that are not deleted, when retrieving.
                // Whatever a length buffer holds (SQL_COLUMN_IGNORE leaves a
                // column out of a change, never out of a fetch).
                if (b0.column != 0 && (st == SQL_ROW_DELETED || !retrieve))
                    continue;
                if (planned && !made[k]) {
                    made[k] = true;
                    bases[k] = DefaultStride(stmt, b0, bindType);
                    if (bases[k].column != 0)
                        PlanColumn(stmt, cache->rows, bases[k], &plans[k]);
                }
                ColumnBinding unplanned;
                const ColumnBinding* base = &bases[k];
                if (!planned) {
                    unplanned = DefaultStride(stmt, b0, bindType);
                    base = &unplanned;
                }
                const ColumnBinding b = Aim(*base, offset, i, bindType);
                const uint32_t kept = stmt->error;
                int r = planned ? GetColumnPlanned(stmt, plans[k], cache->rows, i, b, straight)
                                : GetColumn(stmt, cache->rows, i, b);
                if (r == 100)
                    r = 0;
                if (r == 1)
                    StmtNoteWarning(stmt, kept, i + 1, b0.column);
                rowResult = Merge(rowResult, r);
                if (rowResult == -1)
                    break;
            }
        }
        if (mode == 1 && status != nullptr && (st == SQL_ROW_UPDATED || st == SQL_ROW_ADDED))
            status[i] = SQL_ROW_SUCCESS;
        if (rowResult == -1) {
            // A value of this row does not convert: the row is in error and
            // the other rows are still delivered (they were read from the
            // agent and would be lost otherwise).
            ++errorRows;
            if (firstError == 0)
                firstError = stmt->error;
            if (status != nullptr)
                status[i] = SQL_ROW_ERROR;
            rowResult = 1;
        } else if (rowResult == 1 && status != nullptr && status[i] == SQL_ROW_SUCCESS) {
            // A warning about one of its values (a cut): fetched, with info.
            status[i] = SuccessWithInfo(stmt);
        }
        result = Merge(result, rowResult);
    }
    fs->gd = GetDataState{};
    if (firstError != 0)
        stmt->error = firstError;
    if (result == 1 && dataRows > 0 && errorRows == dataRows)
        result = -1;
    return AsReturn(result);
}

SQLRETURN StmtExtendedFetch(StmtRecord* stmt, unsigned orientation, long offset, SQLULEN* rowsFetched,
                            SQLUSMALLINT* rowStatus)
{
    if (stmt->dbc == nullptr || stmt->dbc->cn_hasScrlCurs == 0)
        return SetError(stmt, ERR_IM001);
    SCR_CursorState* cs = stmt->cursor;
    if (cs == nullptr)
        return SetError(stmt, ERR_S1000);
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    cs->rowStatusInUse = rowStatus;
    // A scrollable cursor under parameter arrays moves forward only.
    if (stmt->exec != nullptr && stmt->exec->paramsetSize > 1 && orientation != SQL_FETCH_NEXT &&
        cs->cursorType != SQL_CURSOR_FORWARD_ONLY)
        return SetError(stmt, ERR_IM917);
    if (cs->cursorType == SQL_CURSOR_FORWARD_ONLY && orientation != SQL_FETCH_NEXT)
        return SetError(stmt, ERR_S1106);
    if (stmt->state != StmtState::Executed)
        return SetError(stmt, ERR_24000);
    // A keyset smaller than the rowset cannot hold the rows asked for (ODBC:
    // a keyset-driven cursor as the type reads back, so not one served
    // static).
    if (cs->keysetSize > 0 && cs->keysetSize < cs->rowsetSize && StmtCursorType(stmt) == SQL_CURSOR_KEYSET_DRIVEN)
        return SetError(stmt, ERR_S1107);
    uint16_t n = 0;
    const ColDesc* cols = nullptr;
    int rc = StmtEnsureColumns(stmt, &n, &cols);
    if (rc != 0)
        return SetError(stmt, static_cast<uint32_t>(rc));
    if (n == 0)
        return SetError(stmt, ERR_24000);

    auto noData = [&]() {
        if (rowsFetched != nullptr)
            *rowsFetched = 0;
        if (rowStatus != nullptr)
            for (uint32_t i = 0; i < (cs->rowsetSize > 0 ? cs->rowsetSize : 1); ++i)
                rowStatus[i] = SQL_ROW_NOROW;
        fs->current = StmtFetchState::Current::None;
        return SQL_NO_DATA;
    };
    // Rows of the single-row fetch's block not handed out yet would be lost:
    // mixing the two fetches on one result is a sequence error.
    if (fs->next < fs->block.row_count)
        return SetError(stmt, ERR_S1010);
    // The block of the single-row fetch and the last rowset are dropped.
    bool ended = fs->ended;
    DropFetched(stmt);
    fs->ended = ended;
    if (fs->ended && cs->cursorType == SQL_CURSOR_FORWARD_ONLY)
        return noData();
    // SQL_MAX_ROWS on a forward cursor.
    uint64_t maxRows = stmt->options[SO_MAX_ROWS];
    if (cs->cursorType == SQL_CURSOR_FORWARD_ONLY && maxRows != 0 && stmt->exec != nullptr &&
        stmt->exec->rowsFetched >= maxRows) {
        fs->ended = true;
        return noData();
    }

    // The rowset size goes down with the fetch (the agent cursor holds the
    // statement's size since the statement was made).
    uint32_t rows = 0;
    const bool forward = cs->cursorType == SQL_CURSOR_FORWARD_ONLY;
    rc = SCR_FetchScroll(cs, orientation, offset, &rows);
    if (rc == static_cast<int>(ERR_IM907)) {
        if (forward)
            fs->ended = true;
        return noData();
    }
    // 01S06: the rowset starts at row 1 instead of before it.
    const bool startedAtOne = rc == static_cast<int>(ERR_01S06);
    if (rc != 0 && !startedAtOne) {
        StmtGetAgentErrors(stmt);
        return SetError(stmt, static_cast<uint32_t>(rc));
    }
    // Rows the agent could not read are error rows of the rowset: their
    // messages go to the statement.
    if (const RowsetCache* rc0 = cs->rowsetCache) {
        for (uint32_t i = 0; i < rows && i < rc0->size; ++i)
            if (rc0->status[i] == SQL_ROW_ERROR) {
                StmtGetAgentErrors(stmt);
                break;
            }
    }
    // SQL_MAX_ROWS on a forward-only cursor: rows beyond the limit are not
    // delivered (a static cursor's copy holds no more rows than the limit).
    if (forward && maxRows != 0 && stmt->exec != nullptr && cs->rowsetCache != nullptr &&
        stmt->exec->rowsFetched + rows > maxRows) {
        uint32_t keep = static_cast<uint32_t>(maxRows - stmt->exec->rowsFetched);
        for (uint32_t i = keep; i < rows && i < cs->rowsetCache->size; ++i)
            cs->rowsetCache->status[i] = SQL_ROW_NOROW;
        rows = keep;
        fs->ended = true;
    }
    if (rowsFetched != nullptr)
        *rowsFetched = rows;
    fs->current = StmtFetchState::Current::Rowset;
    fs->rowsetRow = 0;
    fs->rowsetRows = rows;
    if (stmt->exec != nullptr && forward)
        stmt->exec->rowsFetched += rows;
    SQLRETURN copied = CopyRowsetToBindings(stmt, rowStatus, 0, -1);
    if (startedAtOne && copied == SQL_SUCCESS) {
        stmt->error = ERR_01S06;
        copied = SQL_SUCCESS_WITH_INFO;
    }
    return copied;
}

int StmtFetchScroll(StmtRecord* stmt, int orientation, long offset)
{
    if (stmt->state != StmtState::Executed)
        return SetError(stmt, ERR_S1010);
    SCR_CursorState* cs = stmt->cursor;
    const bool forward = cs == nullptr || cs->cursorType == SQL_CURSOR_FORWARD_ONLY;
    if (forward && orientation != SQL_FETCH_NEXT)
        return SetError(stmt, ERR_S1106);
    if (forward && (cs == nullptr || cs->rowsetSize <= 1))
        return StmtFetchOne(stmt);
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    SQLULEN localRows = 0;
    SQLULEN* rowsOut = fs->rowsFetchedPtr != nullptr ? fs->rowsFetchedPtr : &localRows;
    SQLUSMALLINT* status = fs->rowStatus;
    // A temporary status array is freed, and forgotten by the cursor, on
    // every way out.
    struct Temp {
        SCR_CursorState* cs;
        SQLUSMALLINT* p = nullptr;
        explicit Temp(SCR_CursorState* c) : cs(c) {}
        Temp(const Temp&) = delete;
        Temp& operator=(const Temp&) = delete;
        ~Temp()
        {
            if (p == nullptr)
                return;
            free(p);
            if (cs->rowStatusInUse == p)
                cs->rowStatusInUse = nullptr;
        }
    } temp(cs);
    if (status == nullptr) {
        temp.p = static_cast<SQLUSMALLINT*>(s_try_alloc(cs->rowsetSize, sizeof(SQLUSMALLINT)));
        if (temp.p == nullptr)
            return SetError(stmt, ERR_S1001);
        status = temp.p;
    }
    if (orientation == SQL_FETCH_BOOKMARK) {
        // No bookmark to fetch by is an invalid one.
        if (fs->fetchBookmark == nullptr)
            return SetError(stmt, ERR_S1111);
        // A variable-length bookmark is the 4 bytes column 0 holds; a fixed
        // one the application's SQLULEN.
        uint64_t bm = 0;
        if (cs->useBookmarks == SQL_UB_VARIABLE) {
            uint32_t v = 0;
            memcpy(&v, fs->fetchBookmark, sizeof v);
            bm = v;
        } else {
            SQLULEN v = 0;
            memcpy(&v, fs->fetchBookmark, sizeof v);
            bm = v;
        }
        if (int rc = CheckBookmark(stmt, bm); rc != 0)
            return SetError(stmt, static_cast<uint32_t>(rc));
        // A sum beyond a long is beyond every row: the farthest offset
        // lands off the same end.
        if (__builtin_add_overflow(offset, static_cast<long>(bm), &offset))
            offset = LONG_MAX;
    }
    return StmtExtendedFetch(stmt, static_cast<unsigned>(orientation), offset, rowsOut, status);
}

// ---------------------------------------------------------------------------
// SQLGetData
// ---------------------------------------------------------------------------

SQLRETURN StmtGetData(StmtRecord* stmt, unsigned column, int cType, void* target, SQLLEN bufLen, SQLLEN* length)
{
    if (stmt->state != StmtState::Executed)
        return SetError(stmt, ERR_S1010);
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    if (column > 0xFFFF)
        return SetError(stmt, ERR_S1002);
    if (bufLen < 0)
        return SetError(stmt, ERR_S1090);
    ColumnBinding b{static_cast<uint16_t>(column), static_cast<int16_t>(cType), target, bufLen, length, length};
    if (cType == SQL_ARD_TYPE) {
        // The C type of the column's record in the ARD; 07009 without one.
        const DescField* rec = stmt->curArd != nullptr && column <= DescCountRecs(stmt->curArd)
                                   ? DescGetRec(stmt->curArd, column)
                                   : nullptr;
        if (rec == nullptr)
            return SetError(stmt, ERR_07009);
        b.cType = rec->conciseType;
    }
    const Dataset* ds = nullptr;
    uint32_t row = 0;
    if (fs->current == StmtFetchState::Current::Block && fs->next > 0) {
        ds = &fs->block;
        row = fs->next - 1;
    } else if (fs->current == StmtFetchState::Current::Rowset && stmt->cursor != nullptr &&
               stmt->cursor->rowsetCache != nullptr) {
        RowsetCache* cache = stmt->cursor->rowsetCache;
        uint16_t st = SCR_RowStatusGet(cache, fs->rowsetRow + 1);
        if (st == SQL_ROW_DELETED || st == SQL_ROW_ERROR || st == SQL_ROW_NOROW)
            return SetError(stmt, ERR_S1109);
        ds = cache->rows;
        row = fs->rowsetRow;
    } else {
        return SetError(stmt, ERR_24000);
    }
    const uint32_t kept = stmt->error;
    const int r = GetColumn(stmt, ds, row, b);
    if (r == 1)
        StmtNoteWarning(stmt, kept, fs->current == StmtFetchState::Current::Block ? 1 : row + 1, column);
    return AsReturn(r);
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

SQLRETURN DoBindCol(StmtRecord* stmt, unsigned col, int cType, SQLPOINTER value, long bufLen, SQLLEN* ind)
{
    int rc = StmtBindCol(stmt, col, cType, value, bufLen, ind);
    return rc != 0 ? SetError(stmt, static_cast<uint32_t>(rc)) : SQL_SUCCESS;
}

SQLRETURN DoFetch(StmtRecord* stmt)
{
    // A forward-only cursor of one row is the single-row fetch in either
    // version (StmtFetchScroll would come to it as well).
    const SCR_CursorState* cs = stmt->cursor;
    if (cs == nullptr || (cs->cursorType == SQL_CURSOR_FORWARD_ONLY && cs->rowsetSize <= 1))
        return StmtFetchOne(stmt);
    const bool odbc3 = StmtOdbcVersion(stmt) == 3;
    if (!odbc3)
        return StmtFetchOne(stmt);
    return static_cast<SQLRETURN>(StmtFetchScroll(stmt, SQL_FETCH_NEXT, 0));
}

SQLRETURN DoFetchScroll(StmtRecord* stmt, int orientation, long offset)
{
    return static_cast<SQLRETURN>(StmtFetchScroll(stmt, orientation, offset));
}

SQLRETURN DoExtendedFetch(StmtRecord* stmt, unsigned type, long row, SQLULEN* rowCount, SQLUSMALLINT* rowStatus)
{
    if (type == SQL_FETCH_BOOKMARK && stmt->state == StmtState::Executed)
        if (int rc = CheckBookmark(stmt, static_cast<uint64_t>(row)); rc != 0)
            return SetError(stmt, static_cast<uint32_t>(rc));
    return StmtExtendedFetch(stmt, type, row, rowCount, rowStatus);
}

SQLRETURN DoGetData(StmtRecord* stmt, unsigned col, int cType, SQLPOINTER value, long bufLen, SQLLEN* ind)
{
    return StmtGetData(stmt, col, cType, value, bufLen, ind);
}

// Fetch state of a closed cursor and of a freed statement: registered with the driver core whenever this file is linked
// in.
[[maybe_unused]] const bool kStmtHooksRegistered = [] {
    g_stmtHooks.fetchReset = &StmtFetchReset;
    g_stmtHooks.fetchRelease = &StmtFetchRelease;
    return true;
}();
