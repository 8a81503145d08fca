// SQLSetPos and SQLBulkOperations: the statement layer checks the request
// against the cursor, the rowset and the row statuses, hands it to slot 37
// (positioned operations) or slot 42 (bulk operations by bookmark) of the
// table in force, and writes back the row statuses and, for a refresh or a
// fetch by bookmark, the rows into the bound buffers.
//
// Row numbers are taken full width: a number beyond the rowset is refused,
// never folded into it. Bookmarks are read from the bound bookmark column
// (column 0) as the fetch writes them: 8 bytes for SQL_C_UBIGINT, the
// length it reports for SQL_C_BINARY, at the binding's stride.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dataset/dsc.h"
#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/scrs.h"
#include "stmt/stmt.h"
#include "stmt/stmt_exec.h"
#include "stmt/stmt_fetch.h"
#include "util/util.h"

namespace {

bool Executed(const StmtRecord* stmt)
{
    return stmt->state == StmtState::Executed && (stmt->stmtFlags & kStmtCursorOpen) != 0;
}

bool ChangesRows(unsigned operation)
{
    return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD;
}

// The row-status array the application reads: SQL_ATTR_ROW_STATUS_PTR, or
// the array of the last SQLExtendedFetch.
SQLUSMALLINT* StatusArray(StmtRecord* stmt, StmtFetchState* fs)
{
    if (fs->rowStatus != nullptr)
        return fs->rowStatus;
    return stmt->cursor != nullptr ? stmt->cursor->rowStatusInUse : nullptr;
}

// Whether the result has columns: a statement that returned none has no
// cursor to position.
int HasResult(StmtRecord* stmt)
{
    uint16_t n = 0;
    const ColDesc* cols = nullptr;
    int rc = StmtEnsureColumns(stmt, &n, &cols);
    if (rc != 0)
        return rc;
    return n == 0 ? static_cast<int>(ERR_24000) : 0;
}

// The checks every operation shares: 0 or an error row.
int CommonChecks(StmtRecord* stmt)
{
    if (stmt->dbc == nullptr || stmt->dbc->cn_hasScrlCurs == 0)
        return ERR_IM001;
    if (stmt->needData != 0 || !Executed(stmt))
        return ERR_S1010;
    if (stmt->cursor == nullptr)
        return ERR_S1000;
    return 0;
}

// Slot answers 01S04 (some rows not changed) and 01S03 (none) still carry
// row statuses.
bool AnswerWithStatuses(int rc)
{
    return rc == 0 || rc == static_cast<int>(ERR_01S04) || rc == static_cast<int>(ERR_01S03);
}

SQLRETURN AgentFailure(StmtRecord* stmt, int rc)
{
    const bool messages = StmtGetAgentErrors(stmt) != 0;
    if (!messages || stmt->error == 0)
        stmt->error = static_cast<uint32_t>(rc);
    return rc == static_cast<int>(ERR_01S04) ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

// Bookmark of row k of the bound bookmark column; 0 (no row) for a value that
// no row number can have.
uint32_t ReadBookmark(StmtRecord* stmt, const ColumnBinding& b0, uint32_t k)
{
    ColumnBinding b = StmtAimBinding(stmt, b0, k);
    if (b.target == nullptr)
        return 0;
    size_t width = 4;
    if (b0.cType == SQL_C_UBIGINT) {
        width = 8;
    } else if (b.length != nullptr) {
        SQLLEN declared = 0;
        memcpy(&declared, b.length, sizeof declared);
        if (declared == 8)
            width = 8;
    }
    // A buffer too short for a bookmark holds none.
    if (b0.cType != SQL_C_UBIGINT && b0.bufLen < static_cast<SQLLEN>(width))
        return 0;
    if (width == 8) {
        uint64_t v = 0;
        memcpy(&v, b.target, sizeof v);
        return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
    }
    uint32_t v = 0;
    memcpy(&v, b.target, sizeof v);
    return v;
}

// REFRESH reads the rowset the cursor stands on again from the cursor
// library (a keyset-driven cursor re-reads its rows by key; a static copy
// gives the same rows), at the size it was fetched with. 0 or a row.
int RereadRowset(StmtRecord* stmt, SCR_CursorState* cs)
{
    const uint32_t size = cs->rowsetCache->size;
    uint32_t agentSize = 0;
    uint16_t len = 0;
    const bool readSize = OpCall(stmt->agent, &OpTable::GetProperty, stmt->agentCursor, OA_StmtOption(SQL_ROWSET_SIZE),
                                 &agentSize, static_cast<uint16_t>(sizeof agentSize), &len) == 0;
    if (readSize && agentSize != size) {
        uint32_t want = size;
        OpCall(stmt->agent, &OpTable::SetProperty, stmt->agentCursor, OA_StmtOption(SQL_ROWSET_SIZE), &want);
    }
    RowsetCache* fresh = nullptr;
    uint32_t rows = 0;
    int32_t rowCount = cs->rowCount;
    int rc = OpCall(stmt->agent, &OpTable::ExtendedFetchEx, stmt->agentCursor, &fresh, cs->rowsetStart, &rows,
                    &rowCount, static_cast<uint16_t>(SQL_FETCH_ABSOLUTE));
    if (readSize && agentSize != size)
        OpCall(stmt->agent, &OpTable::SetProperty, stmt->agentCursor, OA_StmtOption(SQL_ROWSET_SIZE), &agentSize);
    if (rc != 0) {
        RowsetCacheFree(&fresh);
        return rc;
    }
    if (fresh == nullptr)
        return ERR_S1000;
    RowsetCacheFree(&cs->rowsetCache);
    cs->rowsetCache = fresh;
    cs->rowCount = rowCount;
    return 0;
}

// The row-operation Dataset of a delete: one column, one row per row taking
// part (from rowset row `first`, 0-based); NULL, or DS_IND_SKIP for a row the
// application's row-operation array marks SQL_ROW_IGNORE. 0 or ERR_S1001.
int RowOpsDataset(const StmtFetchState* fs, uint32_t first, uint32_t count, Dataset** out)
{
    *out = nullptr;
    DatasetPtr ds(DS_New());
    if (ds == nullptr || DS_Init(ds.get(), 1) != 0)
        return ERR_S1001;
    ds->columns[0].type = VT_BIT;
    ds->columns[0].width = 1;
    ds->col_count = 1;
    if (DS_AllocRows(ds.get(), count) != 0)
        return ERR_S1001;
    for (uint32_t j = 0; j < count; ++j) {
        const bool ignore = fs->rowOperation != nullptr && fs->rowOperation[first + j] == SQL_ROW_IGNORE;
        ds->columns[0].ind[j] = ignore ? DS_IND_SKIP : DS_IND_NULL;
    }
    ds->row_count = count;
    *out = ds.release();
    return 0;
}

// Whether a length entry asks for the value at execution.
bool AtExecution(SQLLEN len) { return len == SQL_DATA_AT_EXEC || len <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

// The bound columns that take part in an update or add (column not 0, its
// length entry at rowset row `first` not SQL_COLUMN_IGNORE), in column order.
std::vector<const ColumnBinding*> TakingBindings(StmtRecord* stmt, const StmtFetchState* fs, uint32_t first)
{
    std::vector<const ColumnBinding*> taking;
    for (const ColumnBinding& b : fs->binds) {
        if (b.column == 0 || b.target == nullptr)
            continue;
        const ColumnBinding at = StmtAimBinding(stmt, b, first);
        const SQLLEN* lenp = at.length != nullptr ? at.length : at.indicator;
        SQLLEN len = 0;
        if (lenp != nullptr)
            memcpy(&len, lenp, sizeof len);
        if (lenp != nullptr && len == SQL_COLUMN_IGNORE)
            continue;
        taking.push_back(&b);
    }
    std::sort(taking.begin(), taking.end(),
              [](const ColumnBinding* a, const ColumnBinding* b) { return a->column < b->column; });
    return taking;
}

// Lists the values of column binding b (parameter j) that are supplied at
// execution in rows [first, first + count): into `wanted` (and `wantedAt`)
// when asked for; else they must have been collected (`dae`) or be marked
// (`marks`). 0 or ERR_S1010.
int ListAtExecution(StmtRecord* stmt, const StmtFetchState* fs, const ColumnBinding& b, size_t j, uint32_t first,
                    uint32_t count, const std::vector<DaeItem>* dae, std::vector<DaeItem>* wanted,
                    std::vector<ColumnBinding>* wantedAt, const std::vector<ParamBinding>* marks)
{
    for (uint32_t k = 0; k < count; ++k) {
        if (fs->rowOperation != nullptr && fs->rowOperation[first + k] == SQL_ROW_IGNORE)
            continue;
        const ColumnBinding at = StmtAimBinding(stmt, b, first + k);
        SQLLEN len = 0;
        if (at.length != nullptr) {
            memcpy(&len, at.length, sizeof len);
            SQLLEN ind = len;
            if (at.indicator != nullptr && at.indicator != at.length)
                memcpy(&ind, at.indicator, sizeof ind);
            if (AtExecution(len) && ind != SQL_NULL_DATA) {
                // A value supplied at execution: listed when asked for,
                // else it must have been collected.
                if (wanted != nullptr) {
                    DaeItem d{};
                    d.param = static_cast<uint16_t>(j);
                    d.row = first + k;
                    wanted->push_back(std::move(d));
                    if (wantedAt != nullptr)
                        wantedAt->push_back(at);
                } else if (dae == nullptr && marks == nullptr) {
                    return ERR_S1010;
                }
            }
        }
    }
    return 0;
}

// The parameter binding column binding b (parameter j + 1, result column cd)
// stands in for.
ParamBinding ColumnAsParam(const ColumnBinding& b, const ColDesc* cd, size_t j, int version)
{
    ParamBinding p{};
    p.number = static_cast<uint16_t>(j + 1);
    uint32_t err = 0;
    p.cType = static_cast<int16_t>(
        b.cType == SQL_C_DEFAULT ? ResolveCType(SQL_C_DEFAULT, cd->sql_type, version, 0, &err) : b.cType);
    p.elemSize = p.cType == SQL_C_CHAR || p.cType == SQL_C_BINARY || p.cType == SQL_C_WCHAR ? -3 : CTypeSize(p.cType);
    p.sqlType = static_cast<int16_t>(cd->sql_type);
    p.columnSize = cd->column_size;
    p.digits = cd->decimal_digits;
    p.value = b.target;
    p.length = b.length;
    p.indicator = b.indicator;
    p.bufLen = b.bufLen > 0 ? b.bufLen : CTypeSize(p.cType);
    p.ioType = kParamIn;
    return p;
}

// Builds the values of rows [first, first + count) through the parameter
// machinery with `params` standing in for the statement's parameters.
int BuildWithColumnBindings(StmtRecord* stmt, StmtExecState* ex, const StmtFetchState* fs, uint32_t first,
                            uint32_t count, std::vector<ParamBinding> params, std::vector<DaeItem>* dae, bool marks,
                            DatasetPtr* out)
{
    // The parameter machinery reads the column bindings for the time of the
    // build: the statement's own parameters are put back afterwards.
    struct Swap {
        StmtExecState* ex;
        std::vector<ParamBinding> params;
        uint16_t parCount;
        ColDesc* pars;
        uint64_t paramsetSize;
        SQLULEN bindType;
        SQLLEN* bindOffset;
        SQLUSMALLINT* operation;
        bool daeMarks;
        std::vector<DaeItem>* dae;
        ~Swap()
        {
            if (dae != nullptr)
                ex->dae.swap(*dae);
            ex->params.swap(params);
            ex->parCount = parCount;
            ex->pars = pars;
            ex->paramsetSize = paramsetSize;
            ex->paramBindType = bindType;
            ex->paramBindOffset = bindOffset;
            ex->paramOperation = operation;
            ex->daeMarks = daeMarks;
        }
    } swap{ex,
           std::move(params),
           ex->parCount,
           ex->pars,
           ex->paramsetSize,
           ex->paramBindType,
           ex->paramBindOffset,
           ex->paramOperation,
           ex->daeMarks,
           dae};
    if (dae != nullptr)
        ex->dae.swap(*dae);
    ex->params.swap(swap.params);
    ex->parCount = static_cast<uint16_t>(ex->params.size());
    ex->pars = nullptr;
    ex->paramsetSize = first + count;
    ex->paramBindType = stmt->options[SO_BIND_TYPE];
    ex->paramBindOffset = fs->bindOffset;
    ex->paramOperation = nullptr;
    ex->daeMarks = marks;
    std::vector<uint64_t> rows;
    for (uint32_t k = 0; k < count; ++k)
        rows.push_back(first + k);
    Dataset* built = nullptr;
    int rc = StmtBuildParamDataset(stmt, &built, &rows);
    out->reset(built);
    return rc;
}

// The new values of an update or add: one column per bound column that takes
// part (column not 0, its length entry at the first row not
// SQL_COLUMN_IGNORE), in column order, one row per rowset row taking part;
// DS_IND_SKIP in every cell of a row the application told to ignore. The
// values are converted by the parameter machinery, with the column bindings
// standing in for parameter bindings and the result column's SQL type for
// the parameter's. *columns receives the column numbers (malloc'ed).
// A value supplied at execution comes from `dae` (collected by the statement
// layer); with `wanted` the values still wanted are only listed (their
// aimed bindings into `wantedAt`); with `marks` its cell is marked
// DS_IND_DAE for the agent, and `marks` receives the parameter bindings the
// columns were built from. 0, ERR_21S02 (no column takes part), ERR_S1010 (a
// value to be supplied at execution is missing), or a conversion's row.
int ValuesDataset(StmtRecord* stmt, StmtFetchState* fs, uint32_t first, uint32_t count, Dataset** out,
                  uint16_t** columns, uint16_t* columnCount, std::vector<DaeItem>* dae = nullptr,
                  std::vector<DaeItem>* wanted = nullptr, std::vector<ColumnBinding>* wantedAt = nullptr,
                  std::vector<ParamBinding>* marks = nullptr)
{
    *out = nullptr;
    *columns = nullptr;
    *columnCount = 0;
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return ERR_S1001;
    const std::vector<const ColumnBinding*> taking = TakingBindings(stmt, fs, first);
    if (taking.empty())
        return ERR_21S02;
    const int version = StmtOdbcVersion(stmt);
    std::vector<ParamBinding> params;
    for (size_t j = 0; j < taking.size(); ++j) {
        const ColumnBinding& b = *taking[j];
        const ColDesc* cd = StmtGetColDesc(stmt, b.column);
        if (cd == nullptr)
            return ERR_S1000;
        if (int rc = ListAtExecution(stmt, fs, b, j, first, count, dae, wanted, wantedAt, marks))
            return rc;
        params.push_back(ColumnAsParam(b, cd, j, version));
    }
    if (wanted != nullptr)
        return 0;  // only listing the values still wanted
    if (marks != nullptr) {
        // Values supplied at execution are marked for the agent, which asks
        // for them in the form of these bindings.
        try {
            *marks = params;
        } catch (const std::bad_alloc&) {
            return ERR_S1001;
        }
    }
    DatasetPtr ds;
    int rc = BuildWithColumnBindings(stmt, ex, fs, first, count, std::move(params), dae, marks != nullptr, &ds);
    if (rc != 0 || ds == nullptr)
        return rc != 0 ? rc : static_cast<int>(ERR_S1000);
    for (uint32_t k = 0; k < count && k < ds->row_count; ++k)
        if (fs->rowOperation != nullptr && fs->rowOperation[first + k] == SQL_ROW_IGNORE)
            for (uint16_t c = 0; c < ds->col_count; ++c)
                ds->columns[c].ind[k] = DS_IND_SKIP;
    auto* list = static_cast<uint16_t*>(s_try_alloc(taking.size(), sizeof(uint16_t)));
    if (list == nullptr)
        return ERR_S1001;
    for (size_t j = 0; j < taking.size(); ++j)
        list[j] = taking[j]->column;
    *out = ds.release();
    *columns = list;
    *columnCount = static_cast<uint16_t>(taking.size());
    return 0;
}

}  // namespace

// A positioned update or add waiting for values supplied at execution.
// On the client path: the items wanted (parameter j of the values, binding
// row), the binding aimed at each item's row, and the item SQLPutData fills.
// On the agent path (agent): the agent holds the row values and names the
// cell it wants next (column j of the values, row k of the rows taking
// part); the column numbers and parameter bindings of the values' columns,
// the value being supplied (param -1 before the first) and its pending text.
struct SetPosDae {
    SQLULEN row = 0;
    unsigned operation = 0;
    uint32_t first = 0, count = 0;
    std::vector<DaeItem> items;
    std::vector<ColumnBinding> at;
    int cur = -1;
    // SQLBulkOperations SQL_UPDATE_BY_BOOKMARK: row k of the bindings goes
    // to bookmarks[k].
    bool bulk = false;
    std::vector<uint32_t> bookmarks;
    bool agent = false;
    std::vector<uint16_t> columns;
    std::vector<ParamBinding> params;
    int param = -1;
    AgentPieceText text;
};

namespace {

// The statuses a change through the cursor answered, into the rowset cache
// and the application's status array; rows the application told to ignore
// keep theirs.
void WriteChangeStatuses(StmtRecord* stmt, StmtFetchState* fs, uint32_t first, uint32_t count, const uint16_t* statuses,
                         uint32_t statusCount)
{
    SQLUSMALLINT* app = StatusArray(stmt, fs);
    for (uint32_t k = 0; k < count && k < statusCount; ++k) {
        const uint32_t i = first + k;
        if (fs->rowOperation != nullptr && fs->rowOperation[i] == SQL_ROW_IGNORE)
            continue;
        SCR_RowStatusSet(stmt->cursor->rowsetCache, i + 1, statuses[k]);
        if (app != nullptr)
            app[i] = statuses[k];
    }
}

// The answer of a change through the cursor: statuses written, the result.
SQLRETURN ChangeAnswered(StmtRecord* stmt, StmtFetchState* fs, uint32_t first, uint32_t count, int rc,
                         uint16_t* statuses, uint32_t statusCount)
{
    if (AnswerWithStatuses(rc) && statuses != nullptr)
        WriteChangeStatuses(stmt, fs, first, count, statuses, statusCount);
    free(statuses);
    return rc != 0 ? AgentFailure(stmt, rc) : SQL_SUCCESS;
}

// SQLSetPos waits for the values supplied at execution of the change of
// `row` (rowset rows first to first + count - 1) that `dae` describes.
SQLRETURN AwaitValues(StmtRecord* stmt, StmtFetchState* fs, const std::shared_ptr<SetPosDae>& dae, SQLULEN row,
                      unsigned operation, uint32_t first, uint32_t count)
{
    dae->row = row;
    dae->operation = operation;
    dae->first = first;
    dae->count = count;
    fs->setPosDae = dae;
    stmt->needData = kNeedDataSetPos;
    return SQL_NEED_DATA;
}

// An update or add: the values of the bound columns (those supplied at
// execution from `dae`) to slot 37, the statuses back. With `agentDae` the
// values supplied at execution go marked, and an agent that asks for them
// starts the exchange (SQL_NEED_DATA).
SQLRETURN RunChange(StmtRecord* stmt, StmtFetchState* fs, SQLULEN row, unsigned operation, uint32_t first,
                    uint32_t count, std::vector<DaeItem>* dae, const std::shared_ptr<SetPosDae>& agentDae = nullptr)
{
    Dataset* builtValues = nullptr;
    uint16_t* builtColumns = nullptr;
    uint16_t columnCount = 0;
    if (int brc = ValuesDataset(stmt, fs, first, count, &builtValues, &builtColumns, &columnCount, dae, nullptr,
                                nullptr, agentDae != nullptr ? &agentDae->params : nullptr))
        return SetError(stmt, static_cast<uint32_t>(brc));
    DatasetPtr values(builtValues);
    MallocPtr<uint16_t> columns(builtColumns);
    if (agentDae != nullptr) {
        try {
            agentDae->columns.assign(columns.get(), columns.get() + columnCount);
        } catch (const std::bad_alloc&) {
            return SetError(stmt, ERR_S1001);
        }
    }
    uint16_t* statuses = nullptr;
    uint32_t statusCount = 0;
    // The slot takes the values and the column list over; an empty slot
    // answers IM001 and they go with this scope.
    int rc = OpHas(stmt->agent, &OpTable::SetPos)
                 ? OpCall(stmt->agent, &OpTable::SetPos, stmt->agentCursor, static_cast<uint32_t>(row),
                          static_cast<uint16_t>(operation), static_cast<uint16_t>(SQL_LOCK_NO_CHANGE), &statuses,
                          &statusCount, values.release(), columns.release())
                 : kErrNotSupported;
    if (agentDae != nullptr && static_cast<uint32_t>(rc) == ERR_IM922) {
        free(statuses);
        agentDae->agent = true;
        stmt->error = 0;
        return AwaitValues(stmt, fs, agentDae, row, operation, first, count);
    }
    return ChangeAnswered(stmt, fs, first, count, rc, statuses, statusCount);
}

// SQLParamData of a change whose values the agent collects: the buffer of
// the cell it names next, or, once it has them all, the change's answer.
SQLRETURN SetPosParamDataAgent(StmtRecord* stmt, StmtFetchState* fs, SetPosDae* dae, SQLPOINTER* token)
{
    if (dae->param >= 0 &&
        StmtAgentPieceEnd(stmt, dae->params[static_cast<size_t>(dae->param)], dae->text) == SQL_ERROR)
        return SQL_ERROR;
    uint32_t column = 0, row = 0, statusCount = 0;
    void* result = nullptr;
    int rc = OpCall(stmt->agent, &OpTable::ParamData, stmt->agentCursor, &column, &row, &result, &statusCount);
    auto* statuses = static_cast<uint16_t*>(result);
    if (static_cast<uint32_t>(rc) == ERR_IM922) {
        const ColumnBinding* b = nullptr;
        if (column < dae->columns.size() && column < dae->params.size() && row < dae->count)
            for (const ColumnBinding& c : fs->binds)
                if (c.column == dae->columns[column] && c.target != nullptr)
                    b = &c;
        if (b == nullptr) {
            // A cell the change has no value for: the exchange is given up.
            free(statuses);
            stmt->needData = 0;
            fs->setPosDae.reset();
            return SetError(stmt, ERR_S1000);
        }
        dae->param = static_cast<int>(column);
        dae->text = AgentPieceText{};
        // The column's buffer at the row the value is for.
        if (token != nullptr)
            *token = StmtAimBinding(stmt, *b, dae->first + row).target;
        stmt->error = 0;
        return SQL_NEED_DATA;
    }
    // The agent ran the change (or gave it up): the exchange is over.
    const uint32_t first = dae->first, count = dae->count;
    stmt->needData = 0;
    fs->setPosDae.reset();
    return ChangeAnswered(stmt, fs, first, count, rc, statuses, statusCount);
}

// A bulk operation by bookmark on the bookmarks read (row k of the bindings
// for bookmarks[k]): slot 42, the statuses and, for a fetch, the rows back.
// Takes `values` and `columns`.
SQLRETURN RunBulk(StmtRecord* stmt, StmtFetchState* fs, unsigned operation, std::vector<uint32_t>& bookmarks,
                  Dataset* values, uint16_t* columns, uint16_t columnCount)
{
    SCR_CursorState* cs = stmt->cursor;
    const uint32_t n = static_cast<uint32_t>(bookmarks.size());
    uint16_t* statuses = nullptr;
    uint16_t statusCount = 0;
    RowsetCache* rows = nullptr;
    const bool fetch = operation == SQL_FETCH_BY_BOOKMARK;
    int rc = OpCall(stmt->agent, &OpTable::BulkByBookmark, stmt->agentCursor, static_cast<uint16_t>(operation),
                    bookmarks.data(), static_cast<uint16_t>(n), values, columns, columnCount, &statuses, &statusCount,
                    fetch ? &rows : static_cast<RowsetCache**>(nullptr));
    SQLRETURN result = SQL_SUCCESS;
    if (rc != 0)
        result = AgentFailure(stmt, rc);
    if (fetch && rc == 0 && rows != nullptr) {
        // The rows fetched are the rowset from now on; SQLGetData reads its
        // first row, and the bookmark column of each row is its bookmark.
        StmtFetchReset(stmt);
        cs->rowsetCache = rows;
        rows = nullptr;
        try {
            fs->rowMarks = bookmarks;
        } catch (const std::bad_alloc&) {
            fs->rowMarks.clear();
        }
        fs->current = StmtFetchState::Current::Rowset;
        fs->rowsetRow = 0;
        fs->rowsetRows = n;
        result = CopyRowsetToBindings(stmt, statuses, 0, -1);
    }
    RowsetCacheFree(&rows);
    if (AnswerWithStatuses(rc) && fs->rowStatus != nullptr)
        for (uint32_t i = 0; i < n; ++i)
            fs->rowStatus[i] = statuses != nullptr && i < statusCount ? statuses[i] : SQL_ROW_ERROR;
    if (fs->rowsFetchedPtr != nullptr)
        *fs->rowsFetchedPtr = n;
    free(statuses);
    // The rowset is no longer where the cursor stands: the next positioned
    // or bookmark operation needs a fetch first.
    cs->rowsetStart = -1;
    return result;
}

// SQL_POSITION on a forward-only cursor: the row of its current rowset that
// SQLGetData reads (a row of the block for the single-row fetch, which is the
// rowset's only row). Nothing moves the cursor, so the cursor library has no
// part in it; the rowset's rows cannot be refreshed or changed.
SQLRETURN PositionForward(StmtRecord* stmt, StmtFetchState* fs, SQLULEN row)
{
    if (int rc = HasResult(stmt))
        return SetError(stmt, static_cast<uint32_t>(rc));
    const bool block = fs->current == StmtFetchState::Current::Block;
    const RowsetCache* cache = fs->current == StmtFetchState::Current::Rowset ? stmt->cursor->rowsetCache : nullptr;
    if (!block && cache == nullptr)
        return SetError(stmt, ERR_24000);
    if (row > (block ? 1 : cache->size))
        return SetError(stmt, ERR_S1107);
    if (row == 0 || (cache != nullptr && SCR_RowStatusGet(cache, static_cast<uint32_t>(row)) == SQL_ROW_NOROW))
        return SetError(stmt, ERR_S1109);
    if (cache != nullptr)
        fs->rowsetRow = static_cast<uint32_t>(row - 1);
    fs->gd = GetDataState{};
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SetPosParamData(StmtRecord* stmt, SQLPOINTER* token)
{
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    std::shared_ptr<SetPosDae> dae = fs->setPosDae;
    if (dae == nullptr) {
        stmt->needData = 0;
        return SetError(stmt, ERR_S1010);
    }
    stmt->error = 0;
    if (dae->agent)
        return SetPosParamDataAgent(stmt, fs, dae.get(), token);
    const size_t next = dae->cur < 0 ? 0 : static_cast<size_t>(dae->cur) + 1;
    if (next < dae->items.size()) {
        dae->cur = static_cast<int>(next);
        // The column's buffer at the row the value is for.
        if (token != nullptr)
            *token = dae->at[next].target;
        return SQL_NEED_DATA;
    }
    // Every value is in: fixed-size values take their type's size, and the
    // change runs.
    stmt->needData = 0;
    fs->setPosDae.reset();
    for (size_t i = 0; i < dae->items.size(); ++i) {
        const int16_t cType = dae->at[i].cType;
        const bool text = cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
        DaeItem& d = dae->items[i];
        if (!text && !d.null && d.data.size() < static_cast<size_t>(CTypeSize(cType)))
            d.data.resize(static_cast<size_t>(CTypeSize(cType)), '\0');
    }
    if (dae->bulk) {
        Dataset* values = nullptr;
        uint16_t* columns = nullptr;
        uint16_t columnCount = 0;
        if (int brc = ValuesDataset(stmt, fs, 0, dae->count, &values, &columns, &columnCount, &dae->items))
            return SetError(stmt, static_cast<uint32_t>(brc));
        return RunBulk(stmt, fs, dae->operation, dae->bookmarks, values, columns, columnCount);
    }
    return RunChange(stmt, fs, dae->row, dae->operation, dae->first, dae->count, &dae->items);
}

bool StmtCancelSetPosDae(StmtRecord* stmt)
{
    if (stmt->needData != kNeedDataSetPos)
        return false;
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs != nullptr)
        fs->setPosDae.reset();
    stmt->needData = 0;
    return true;
}

SQLRETURN SetPosPutData(StmtRecord* stmt, SQLPOINTER data, SQLLEN length)
{
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    SetPosDae* dae = fs->setPosDae.get();
    if (dae != nullptr && dae->agent) {
        if (dae->param < 0 || static_cast<size_t>(dae->param) >= dae->params.size())
            return SetError(stmt, ERR_S1010);
        stmt->error = 0;
        return StmtAgentPutPiece(stmt, dae->params[static_cast<size_t>(dae->param)], dae->text, data, length);
    }
    if (dae == nullptr || dae->cur < 0 || static_cast<size_t>(dae->cur) >= dae->items.size())
        return SetError(stmt, ERR_S1010);
    stmt->error = 0;
    DaeItem& d = dae->items[static_cast<size_t>(dae->cur)];
    const int16_t cType = dae->at[static_cast<size_t>(dae->cur)].cType;
    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        d.null = true;
        d.started = true;
        d.data.clear();
        return SQL_SUCCESS;
    }
    if (data == nullptr)
        return length == 0 ? SQL_SUCCESS : SetError(stmt, ERR_S1009);
    size_t n = 0;
    const bool text = cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
    if (!text && cType != SQL_C_BINARY) {
        // A fixed-size value comes whole, in its type's size.
        n = static_cast<size_t>(CTypeSize(cType));
        d.data.clear();
    } else if (length == SQL_NTS) {
        if (!text)
            return SetError(stmt, ERR_S1090);
        n = cType == SQL_C_CHAR ? strlen(static_cast<const char*>(data))
                                : 2 * u16_strlen(static_cast<const char16_t*>(data));
    } else if (length < 0) {
        return SetError(stmt, ERR_S1009);
    } else {
        n = static_cast<size_t>(length);
    }
    try {
        d.data.append(static_cast<const char*>(data), n);
    } catch (const std::bad_alloc&) {
        return SetError(stmt, ERR_S1001);
    }
    d.null = false;
    d.started = true;
    return SQL_SUCCESS;
}

SQLRETURN StmtSetPos(StmtRecord* stmt, SQLULEN row, unsigned operation, unsigned lock)
{
    stmt->error = 0;
    if (operation > SQL_ADD || lock > SQL_LOCK_UNLOCK)
        return SetError(stmt, ERR_S1092);
    if (lock != SQL_LOCK_NO_CHANGE)
        return SetError(stmt, ERR_S1C00);
    if (int rc = CommonChecks(stmt))
        return SetError(stmt, static_cast<uint32_t>(rc));
    SCR_CursorState* cs = stmt->cursor;
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    if (cs->cursorType == SQL_CURSOR_FORWARD_ONLY) {
        if (operation != SQL_POSITION)
            return SetError(stmt, ERR_S1109);
        return PositionForward(stmt, fs, row);
    }
    if (ChangesRows(operation) && StmtConcurrency(stmt) == SQL_CONCUR_READ_ONLY)
        return SetError(stmt, ERR_S1092);
    if (int rc = HasResult(stmt))
        return SetError(stmt, static_cast<uint32_t>(rc));

    RowsetCache* cache = cs->rowsetCache;
    uint32_t filled = 0;
    if (operation != SQL_ADD) {
        if (cs->position == SCR_Position::BeforeStart || cs->position == SCR_Position::AfterEnd || cache == nullptr ||
            fs->current != StmtFetchState::Current::Rowset)
            return SetError(stmt, ERR_24000);
        // After a bulk operation the rowset is no longer the cursor's
        // position: a fetch comes first.
        if (cs->rowsetStart < 1)
            return SetError(stmt, ERR_S1109);
        if (row > cache->size)
            return SetError(stmt, ERR_S1107);
        if (row == 0 && operation == SQL_POSITION)
            return SetError(stmt, ERR_S1109);
        // The rows the operation touches must hold rows; a deleted row or a
        // row in error cannot be refreshed, updated or deleted. Rows the
        // application told to ignore are not touched. The whole rowset is
        // the rows it holds: a short rowset (the last of the result) ends at
        // its first row without data, and the rows after it take no part.
        const uint32_t first = row == 0 ? 1 : static_cast<uint32_t>(row);
        const uint32_t last = row == 0 ? cache->size : static_cast<uint32_t>(row);
        filled = 0;
        for (uint32_t r = first; r <= last; ++r) {
            const uint16_t st = SCR_RowStatusGet(cache, r);
            if (st == SQL_ROW_NOROW)
                break;
            ++filled;
            if (row == 0 && fs->rowOperation != nullptr && fs->rowOperation[r - 1] == SQL_ROW_IGNORE)
                continue;
            if ((st == SQL_ROW_DELETED || st == SQL_ROW_ERROR) && operation != SQL_POSITION)
                return SetError(stmt, ERR_S1109);
        }
        if (filled == 0)
            return SetError(stmt, ERR_S1109);
    } else if (row > (cs->rowsetSize > 0 ? cs->rowsetSize : 1)) {
        // An add names a row of the bound buffers, one of the rowset's.
        return SetError(stmt, ERR_S1107);
    }
    cs->posRow = static_cast<uint32_t>(row);
    cs->posOp = static_cast<SCR_PosOp>(operation);

    // The rows taking part: the row named, or the whole rowset.
    const uint32_t first = row == 0 ? 0 : static_cast<uint32_t>(row - 1);
    // An add takes the rows of the bound buffers from the first on.
    const uint32_t count = row != 0 ? 1 : operation == SQL_ADD ? cs->rowsetSize : filled;
    Dataset* values = nullptr;
    if (operation == SQL_DELETE) {
        if (int brc = RowOpsDataset(fs, first, count, &values))
            return SetError(stmt, static_cast<uint32_t>(brc));
    } else if (operation == SQL_UPDATE || operation == SQL_ADD) {
        // Values supplied at execution are asked for first.
        auto dae = std::make_shared<SetPosDae>();
        uint16_t* none = nullptr;
        uint16_t noneCount = 0;
        if (int brc = ValuesDataset(stmt, fs, first, count, &values, &none, &noneCount, nullptr, &dae->items, &dae->at))
            return SetError(stmt, static_cast<uint32_t>(brc));
        if (!dae->items.empty()) {
            // An agent that takes values at execution collects them itself
            // (the row values go with those cells marked); otherwise they
            // are collected here first.
            if (stmt->dbc->cn_hasV2DAE != 0)
                return RunChange(stmt, fs, row, operation, first, count, nullptr, std::make_shared<SetPosDae>());
            return AwaitValues(stmt, fs, dae, row, operation, first, count);
        }
        return RunChange(stmt, fs, row, operation, first, count, nullptr);
    }

    uint16_t* statuses = nullptr;
    uint32_t statusCount = 0;
    int rc = OpCall(stmt->agent, &OpTable::SetPos, stmt->agentCursor, static_cast<uint32_t>(row),
                    static_cast<uint16_t>(operation), static_cast<uint16_t>(lock), &statuses, &statusCount, values,
                    static_cast<uint16_t*>(nullptr));
    if (ChangesRows(operation)) {
        // Statuses come back for a change even when some rows failed.
        if (AnswerWithStatuses(rc) && statuses != nullptr)
            WriteChangeStatuses(stmt, fs, first, count, statuses, statusCount);
        free(statuses);
        return rc != 0 ? AgentFailure(stmt, rc) : SQL_SUCCESS;
    }
    free(statuses);
    if (rc != 0)
        return AgentFailure(stmt, rc);
    // The row SQLGetData reads: the row named, or the rowset's first.
    fs->current = StmtFetchState::Current::Rowset;
    fs->rowsetRow = row == 0 ? 0 : static_cast<uint32_t>(row - 1);
    fs->gd = GetDataState{};
    if (operation == SQL_REFRESH) {
        if ((rc = RereadRowset(stmt, cs)) != 0)
            return AgentFailure(stmt, rc);
        return CopyRowsetToBindings(stmt, StatusArray(stmt, fs), static_cast<uint32_t>(row), 1);
    }
    return SQL_SUCCESS;
}

SQLRETURN StmtBulkOperations(StmtRecord* stmt, unsigned operation)
{
    stmt->error = 0;
    if (operation < SQL_ADD || operation > SQL_FETCH_BY_BOOKMARK)
        return SetError(stmt, ERR_S1092);
    if (int rc = CommonChecks(stmt))
        return SetError(stmt, static_cast<uint32_t>(rc));
    SCR_CursorState* cs = stmt->cursor;
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return SQL_ERROR;
    // The cursor library says which cursors serve bulk operations.
    if (!SCR_BulkAllowed(cs))
        return SetError(stmt, ERR_IM924);
    if (int rc = HasResult(stmt))
        return SetError(stmt, static_cast<uint32_t>(rc));
    const uint32_t n = cs->rowsetSize;
    if (n == 0)
        return SQL_SUCCESS;
    if (operation != SQL_FETCH_BY_BOOKMARK && StmtConcurrency(stmt) == SQL_CONCUR_READ_ONLY)
        return SetError(stmt, ERR_S1092);
    if (operation == SQL_ADD)
        return StmtSetPos(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
    if (cs->useBookmarks == SQL_UB_OFF)
        return SetError(stmt, ERR_S1092);
    const ColumnBinding* mark = nullptr;
    for (const ColumnBinding& b : fs->binds)
        if (b.column == 0 && b.target != nullptr)
            mark = &b;
    if (mark == nullptr)
        return SetError(stmt, ERR_S1092);
    if (n > 0xFFFF)
        return SetError(stmt, ERR_S1107);

    // Every bookmark must name a row of the current rowset.
    const RowsetCache* cache = cs->rowsetCache;
    const bool onRowset = cache != nullptr && cs->position == SCR_Position::OnRowset && cs->rowsetStart >= 1;
    std::vector<uint32_t> bookmarks(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t bm = ReadBookmark(stmt, *mark, k);
        if (!onRowset || bm < static_cast<uint32_t>(cs->rowsetStart) ||
            bm - static_cast<uint32_t>(cs->rowsetStart) >= cache->size)
            return SetError(stmt, ERR_IM925);
        bookmarks[k] = bm;
    }

    // An update takes the new values from rows 0 to n - 1 of the bindings.
    Dataset* values = nullptr;
    uint16_t* columns = nullptr;
    uint16_t columnCount = 0;
    if (operation == SQL_UPDATE_BY_BOOKMARK) {
        // Values supplied at execution are asked for first, row by row.
        auto dae = std::make_shared<SetPosDae>();
        if (int brc = ValuesDataset(stmt, fs, 0, n, &values, &columns, &columnCount, nullptr, &dae->items, &dae->at))
            return SetError(stmt, static_cast<uint32_t>(brc));
        if (!dae->items.empty()) {
            dae->operation = operation;
            dae->count = n;
            dae->bulk = true;
            dae->bookmarks = std::move(bookmarks);
            fs->setPosDae = dae;
            stmt->needData = kNeedDataSetPos;
            // The values of an update by bookmark are collected here, and
            // from now on every value supplied at execution on this
            // connection is (positioned changes and executes alike).
            stmt->dbc->cn_hasV2DAE = 0;
            return SQL_NEED_DATA;
        }
        if (int brc = ValuesDataset(stmt, fs, 0, n, &values, &columns, &columnCount))
            return SetError(stmt, static_cast<uint32_t>(brc));
    }
    return RunBulk(stmt, fs, operation, bookmarks, values, columns, columnCount);
}

SQLRETURN DoSetPos(StmtRecord* stmt, unsigned long row, unsigned operation, unsigned lock)
{
    return StmtSetPos(stmt, static_cast<SQLULEN>(row), operation, lock);
}

SQLRETURN DoBulkOperations(StmtRecord* stmt, int operation)
{
    return StmtBulkOperations(stmt, static_cast<unsigned>(operation) & 0xFFFFu);
}
