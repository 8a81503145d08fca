// Values supplied at execution (SQLParamData, SQLPutData), SQLDescribeParam
// and SQLParamOptions of the execute road.
//
// An execute whose bindings mark values "at execution" (SQL_DATA_AT_EXEC,
// SQL_LEN_DATA_AT_EXEC(n)) answers SQL_NEED_DATA with the list of those
// values in the execute state (stmt->needData set). Each SQLParamData hands
// out the next value's token (the row's value pointer); SQLPutData appends
// pieces to it; the SQLParamData after the last value builds the parameter
// Dataset with the collected values and runs the execute.
#include <cstring>

#include "stmt/stmt.h"
#include "stmt/stmt_exec.h"

namespace {

constexpr uint32_t kErrS1093 = 28;  // Invalid parameter number

bool IsText(int cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR; }

// Leaves the data-at-execution state (the values are forgotten).
void DaeReset(StmtRecord* stmt)
{
    stmt->needData = 0;
    if (stmt->exec != nullptr) {
        stmt->exec->dae.clear();
        stmt->exec->daeCur = -1;
    }
}

SQLRETURN PutPiece(StmtRecord* stmt, SQLPOINTER data, SQLLEN length);

}  // namespace

SQLRETURN StmtParamData(StmtRecord* stmt, SQLPOINTER* token)
{
    StmtExecState* ex = stmt->exec;
    if (stmt->needData == 0 || ex == nullptr || ex->dae.empty())
        return SetError(stmt, ERR_S1010);
    const size_t next = static_cast<size_t>(ex->daeCur + 1);
    if (next < ex->dae.size()) {
        ex->daeCur = static_cast<int>(next);
        const DaeItem& d = ex->dae[next];
        // The row being supplied counts as processed.
        if (ex->rowsProcessed != nullptr)
            *ex->rowsProcessed = d.row + 1;
        if (token != nullptr)
            *token = ParamValuePtr(ex, ex->params[d.param], d.row);
        stmt->error = 0;
        return SQL_NEED_DATA;
    }
    // Every value is in: fixed-size values take their type's size.
    for (DaeItem& d : ex->dae) {
        const ParamBinding& b = ex->params[d.param];
        if (!d.null && b.elemSize > 0 && d.data.size() < static_cast<size_t>(b.elemSize))
            d.data.resize(static_cast<size_t>(b.elemSize), '\0');
    }
    SQLRETURN rc = ExecuteParamsV1(stmt);
    DaeReset(stmt);
    return rc;
}

SQLRETURN StmtPutData(StmtRecord* stmt, SQLPOINTER data, SQLLEN length)
{
    SQLRETURN rc = PutPiece(stmt, data, length);
    // A failed piece ends the sequence (the statement is back to prepared).
    if (rc == SQL_ERROR && stmt->needData != 0)
        DaeReset(stmt);
    return rc;
}

namespace {

SQLRETURN PutPiece(StmtRecord* stmt, SQLPOINTER data, SQLLEN length)
{
    StmtExecState* ex = stmt->exec;
    if (stmt->needData == 0 || ex == nullptr || ex->daeCur < 0 || static_cast<size_t>(ex->daeCur) >= ex->dae.size())
        return SetError(stmt, ERR_S1010);
    DaeItem& d = ex->dae[static_cast<size_t>(ex->daeCur)];
    const ParamBinding& b = ex->params[d.param];
    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        d.null = true;
        d.started = true;
        d.data.clear();
        return SQL_SUCCESS;
    }
    if (data == nullptr) {
        if (length == 0) {
            d.started = true;
            return SQL_SUCCESS;
        }
        return SetError(stmt, ERR_S1009);
    }
    size_t n;
    if (b.elemSize > 0) {
        // A fixed-size value comes whole, in its type's size.
        n = static_cast<size_t>(b.elemSize);
        d.data.clear();
    } else if (length == SQL_NTS) {
        // Only text has a terminator; UTF-16 counts 16-bit units.
        if (!IsText(b.cType))
            return SetError(stmt, ERR_S1090);
        if (b.cType == SQL_C_CHAR) {
            n = strlen(static_cast<const char*>(data));
        } else {
            const auto* w = static_cast<const char16_t*>(data);
            size_t u = 0;
            while (w[u] != 0)
                ++u;
            n = 2 * u;
        }
    } else if (length < 0) {
        return SetError(stmt, ERR_S1009);
    } else {
        n = static_cast<size_t>(length);
    }
    try {
        d.data.append(static_cast<const char*>(data), n);
    } catch (...) {
        return SetError(stmt, ERR_S1001);
    }
    d.null = false;
    d.started = true;
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN StmtDescribeParam(StmtRecord* stmt, unsigned par, SQLSMALLINT* sqlType, SQLULEN* colDef,
                            SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    if (stmt->state != 2 && (stmt->stmtFlags & kStmtPrepared) == 0)
        return SetError(stmt, ERR_S1010);
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return SQL_ERROR;
    if (par == 0 || par > ex->parCount)
        return SetError(stmt, kErrS1093);
    if ((stmt->stmtFlags & kStmtPrepared) != 0 && (stmt->stmtFlags & kStmtCursorOpen) == 0) {
        // The agent types the markers by probing the compared columns; the
        // descriptions are read again when it did.
        uint32_t on = 1;
        if (OpCall<OpFn_SetProperty>(stmt->agent, OA_SLOT_SetProperty, stmt->agentCursor, OA_StmtOption(15), &on) ==
            0) {
            uint16_t n = 0;
            ColDesc* pars = nullptr;
            if (OpCall<OpFn_DescribeParams>(stmt->agent, OA_SLOT_DescribeParams, stmt->agentCursor, &n, &pars) == 0 &&
                pars != nullptr && n == ex->parCount) {
                ColDesc_Free(ex->pars, ex->parCount);
                ex->pars = pars;
            } else if (pars != nullptr) {
                ColDesc_Free(pars, n == 0 ? 1 : n);
            }
        }
    }
    const ColDesc& d = ex->pars[par - 1];
    if (sqlType != nullptr)
        *sqlType = static_cast<SQLSMALLINT>(d.sql_type != 0 ? d.sql_type : SQL_VARCHAR);
    if (colDef != nullptr)
        *colDef = d.column_size;
    if (scale != nullptr)
        *scale = d.decimal_digits;
    if (nullable != nullptr)
        *nullable = static_cast<SQLSMALLINT>((d.flags & COLDESC_NULLABLE_MASK) == 0 && d.sql_type != 0
                                                 ? SQL_NO_NULLS
                                                 : SQL_NULLABLE);
    stmt->error = 0;
    return SQL_SUCCESS;
}

SQLRETURN StmtParamOptions(StmtRecord* stmt, SQLULEN rows, SQLULEN* processed)
{
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return SQL_ERROR;
    if (rows == 0)
        return SetError(stmt, ERR_S1107);
    if (rows > 1 && (stmt->dbc == nullptr || stmt->dbc->cn_hasParamOp == 0))
        return SetError(stmt, ERR_IM001);
    ex->paramsetSize = rows;
    ex->rowsProcessed = processed;
    return SQL_SUCCESS;
}

// Entries of the call table.
SQLRETURN DoParamData(StmtRecord* stmt, SQLPOINTER* value) { return StmtParamData(stmt, value); }
SQLRETURN DoPutData(StmtRecord* stmt, SQLPOINTER data, long length)
{
    return StmtPutData(stmt, data, static_cast<SQLLEN>(length));
}
SQLRETURN DoDescribeParam(StmtRecord* stmt, unsigned par, SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale,
                          SQLSMALLINT* nullable)
{
    return StmtDescribeParam(stmt, par & 0xFFFF, sqlType, colDef, scale, nullable);
}
SQLRETURN DoParamOptions(StmtRecord* stmt, unsigned long rows, SQLULEN* row)
{
    return StmtParamOptions(stmt, rows, row);
}
