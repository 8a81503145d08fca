// Cell conversion dispatch: one cell of a Dataset into the application's
// buffer, with the piecewise SQLGetData position.
//
// Every path that hands a value to the application comes here: the forward
// fetch (straight from the fetched block), the rowset copy-out and SQLGetData.
// The cell's ValueType chooses the converter; text and binary sources keep the
// rest of a cut value in the statement's GetDataState so that the next
// SQLGetData on the same column and row continues where the last piece ended.
#include <climits>
#include <cstdio>
#include <cstring>

#include "driver/sqlstate.h"
#include "scrs/scrs.h"
#include "stmt/stmt_cellcopy.h"
#include "stmt/stmt_conv.h"
#include "stmt/stmt_desc.h"
#include "stmt/stmt_exec.h"
#include "stmt/stmt_fetch.h"

namespace {

enum SourceClass { kNoClass = 0, kChar = 1, kWide = 2, kBinary = 3 };

// The text or bytes of a cell of a variable-length type: class, pointer and
// length in bytes. kNoClass for the fixed-size types.
int CellSource(const DS_Column* col, uint32_t row, const unsigned char** p, size_t* n)
{
    const unsigned char* cell = DS_Cell(col, row);
    const size_t w = col->width;
    switch (col->type) {
    case VT_CHAR: {
        const void* z = memchr(cell, 0, w);
        *p = cell;
        *n = z != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(z) - cell) : w;
        return kChar;
    }
    case VT_CSTR:
        *p = cell;
        *n = strnlen(reinterpret_cast<const char*>(cell), w);
        return kChar;
    case VT_BINARY:
        *p = cell;
        *n = w;
        return kBinary;
    case VT_LONGCHAR:
    case VT_LONGBINARY:
    case VT_LONGWCHAR: {
        DS_LongCell lc = DS_LongGet(col, row);
        *p = static_cast<const unsigned char*>(lc.ptr);
        *n = lc.ptr == nullptr ? 0 : col->type == VT_LONGWCHAR ? 2 * static_cast<size_t>(lc.length) : lc.length;
        return col->type == VT_LONGCHAR ? kChar : col->type == VT_LONGBINARY ? kBinary : kWide;
    }
    case VT_VARCHAR8:
    case VT_VARBIN8: {
        size_t len = w >= 1 ? cell[0] : 0;
        *p = cell + 1;
        *n = w >= 1 ? std::min(len, w - 1) : 0;
        return col->type == VT_VARCHAR8 ? kChar : kBinary;
    }
    case VT_VARCHAR16:
    case VT_VARBIN16: {
        size_t len = w >= 2 ? LoadCell<uint16_t>(cell) : 0;
        *p = cell + 2;
        *n = w >= 2 ? std::min(len, w - 2) : 0;
        return col->type == VT_VARCHAR16 ? kChar : kBinary;
    }
    case VT_VARCHAR32:
    case VT_VARBIN32: {
        size_t len = w >= 4 ? LoadCell<uint32_t>(cell) : 0;
        *p = cell + 4;
        *n = w >= 4 ? std::min(len, w - 4) : 0;
        return col->type == VT_VARCHAR32 ? kChar : kBinary;
    }
    case VT_WCHAR:
    case VT_WSTR:
        *p = cell;
        *n = 2 * CellWideUnits(cell, w / 2);
        return kWide;
    case VT_WVARCHAR32: {
        size_t units = w >= 4 ? LoadCell<uint32_t>(cell) : 0;
        *p = cell + 4;
        *n = w >= 4 ? 2 * std::min(units, (w - 4) / 2) : 0;
        return kWide;
    }
    default:
        return kNoClass;
    }
}

int ConvertSource(int cls, const unsigned char* p, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* length,
                  uint32_t* err, size_t* consumed, PieceTail* tail, int scale = 0, int precision = 0)
{
    switch (cls) {
    case kChar:
        return ConvertCHAR(reinterpret_cast<const char*>(p), n, 0, cType, target, bufLen, length, err, scale, precision,
                           consumed, tail);
    case kWide:
        return ConvertWCHAR(reinterpret_cast<const char16_t*>(p), n, 0, cType, target, bufLen, length, err, scale,
                            precision, consumed, tail);
    default:
        return ConvertBINARY(p, n, 0, cType, target, bufLen, length, err, consumed, tail);
    }
}

// After a text, wide or binary conversion: keeps the rest of a cut value.
int KeepRest(GetDataState& gd, int r, int cType, const unsigned char* p, size_t n, size_t consumed)
{
    if (r != 1 || (cType != SQL_C_CHAR && cType != SQL_C_WCHAR && cType != SQL_C_BINARY)) {
        gd.remaining = 0;
        gd.tail.len = 0;
        return r;
    }
    if (consumed > n)
        consumed = n;
    gd.cType = cType;
    gd.data = p + consumed;
    gd.remaining = n - consumed;
    return r;
}

int Fail(StmtRecord* stmt, uint32_t row)
{
    stmt->error = row;
    return -1;
}

// The next piece of a value that SQLGetData cut: the tail of a split
// character first, then the rest of the source. 100 when nothing is left or
// another C type is asked for.
int NextPiece(StmtRecord* stmt, GetDataState& gd, const ColumnBinding& b)
{
    if (gd.remaining == 0 && gd.tail.len == 0)
        return 100;
    if (b.cType != gd.cType && b.cType != SQL_C_DEFAULT)
        return 100;
    if (b.target == nullptr)
        return Fail(stmt, ERR_S1009);
    uint32_t* err = &stmt->error;
    size_t consumed = 0;
    const size_t unit = gd.cType == SQL_C_WCHAR ? 2 : 1;
    int r = PieceWithTail(gd.tail, unit, b.target, b.bufLen, b.length, err,
                          [&](void* target, SQLLEN bufLen, SQLLEN* length, PieceTail* tail) {
                              return ConvertSource(gd.cls, gd.data, gd.remaining, gd.cType, target, bufLen, length, err,
                                                   &consumed, tail);
                          });
    return KeepRest(gd, r, gd.cType, gd.data, gd.remaining, consumed);
}

// A cell of a fixed-size type (numbers, dates and times) into cType: the
// converter's result, or -2 for a cell of another type.
int ConvertFixedCell(const DS_Column* col, uint32_t row, int cType, const ColumnBinding& eff, uint32_t* err, int scale,
                     int precision, int tsDigits)
{
    const unsigned char* cell = DS_Cell(col, row);
    void* t = eff.target;
    const SQLLEN len = eff.bufLen;
    SQLLEN* out = eff.length;
    switch (col->type) {
    case VT_BIT:
    case VT_UTINYINT:
        return ConvertBYTE(cell[0], false, cType, t, len, out, err, scale, precision);
    case VT_TINYINT:
        return ConvertBYTE(cell[0], true, cType, t, len, out, err, scale, precision);
    case VT_SMALLINT:
        return ConvertSHORT(LoadCell<uint16_t>(cell), true, cType, t, len, out, err, scale, precision);
    case VT_USMALLINT:
        return ConvertSHORT(LoadCell<uint16_t>(cell), false, cType, t, len, out, err, scale, precision);
    case VT_INTEGER:
        return ConvertLONG(LoadCell<uint32_t>(cell), true, cType, t, len, out, err, scale, precision);
    case VT_UINTEGER:
        return ConvertLONG(LoadCell<uint32_t>(cell), false, cType, t, len, out, err, scale, precision);
    case VT_REAL:
        return ConvertFLOAT(LoadCell<float>(cell), cType, t, len, out, err, scale, precision);
    case VT_DOUBLE:
        return ConvertDOUBLE(LoadCell<double>(cell), cType, t, len, out, err, scale, precision);
    case VT_DATE:
        return ConvertDATE(cell, cType, t, len, out, err);
    case VT_TIME:
        return ConvertTIME(cell, cType, t, len, out, err);
    case VT_TIMESTAMP:
        return ConvertTIMESTAMP(cell, cType, t, len, out, tsDigits, err);
    default:
        return -2;
    }
}

// What a binding's conversions share over the rows of a result: the C type
// resolved, the effective buffer length, and the numeric and timestamp
// details. 0, or the row of a C type that cannot be resolved.
uint32_t MakePlan(StmtRecord* stmt, const ColumnBinding& b, const ColDesc* desc, bool outMode, ColumnPlan* plan)
{
    const StmtExecState* ex = stmt->exec;
    plan->sqlType = desc != nullptr ? desc->sql_type : SQL_VARCHAR;
    uint32_t rerr = 0;
    plan->cType = ResolveCType(b.cType, plan->sqlType, StmtOdbcVersion(stmt), b.bufLen, &rerr);
    if (rerr != 0)
        return rerr;
    const int cType = plan->cType;
    plan->bufLen = b.cType == SQL_C_DEFAULT && b.bufLen == 0 ? CTypeSize(cType) : b.bufLen;
    // SQL_C_NUMERIC: precision and scale of the column's ARD record (0 and 0,
    // the converters' defaults, while the record sets none).
    // In output mode the parameter's APD record.
    DescRecord* appDesc = outMode ? (stmt->curApd != nullptr ? stmt->curApd : stmt->apd) : stmt->curArd;
    const unsigned recNo = outMode ? ex->outParam + 1u : b.column;
    if (cType == SQL_C_NUMERIC && appDesc != nullptr && recNo <= DescCountRecs(appDesc)) {
        if (const DescField* rec = DescGetRec(appDesc, recNo)) {
            plan->precision = rec->precision;
            plan->scale = rec->scale;
        }
    }
    // Timestamp digits: the description's, or for a parameter whose
    // direction came from its binding, the binding's.
    plan->tsDigits = desc != nullptr ? desc->decimal_digits : 0;
    if (outMode && ex->recount != 0 && ex->outParam < ex->params.size())
        plan->tsDigits = ex->params[ex->outParam].digits;
    plan->ready = true;
    return 0;
}

// The conversion of one cell once the binding is planned: from here on
// GetColumn and GetColumnPlanned are one.
int ConvertPlanned(StmtRecord* stmt, GetDataState& gd, const DS_Column* col, uint32_t row, const ColumnBinding& b,
                   const ColumnPlan& plan)
{
    const int cType = plan.cType;
    const int sqlType = plan.sqlType;
    uint32_t* err = &stmt->error;
    ColumnBinding eff = b;
    eff.bufLen = plan.bufLen;

    gd.column = b.column;
    gd.row = row + 1;
    gd.remaining = 0;
    gd.data = nullptr;
    gd.cType = cType;
    gd.tail.len = 0;

    // NULL.
    if (DS_IsNullInd(col->ind[row])) {
        if (eff.indicator == nullptr)
            return Fail(stmt, ERR_22002);
        AppWrite<SQLLEN>(eff.indicator, SQL_NULL_DATA);
        if (eff.target != nullptr)
            ClearTarget(eff.target, cType, eff.bufLen);
        return 0;
    }
    if (col->ind[row] == DS_IND_LONG)
        return Fail(stmt, ERR_S1C00);
    if (eff.target == nullptr)
        return Fail(stmt, ERR_S1009);
    if (eff.bufLen < 0)
        return Fail(stmt, ERR_S1090);

    if (int r = ConvertFixedCell(col, row, cType, eff, err, plan.scale, plan.precision, plan.tsDigits); r != -2)
        return r;
    const unsigned char* p = nullptr;
    size_t n = 0;
    int cls = CellSource(col, row, &p, &n);
    if (cls == kNoClass)
        return Fail(stmt, ERR_07006);
    if (p == nullptr)
        p = reinterpret_cast<const unsigned char*>("");
    gd.cls = cls;
    size_t consumed = 0;
    int r;
    if ((sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL || sqlType == SQL_BIGINT) && cls != kBinary) {
        // A number the agent delivers as text: cut only in its fraction, and
        // never a date or time.
        switch (cType) {
        case SQL_C_DATE:
        case SQL_C_TIME:
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_DATE:
        case SQL_C_TYPE_TIME:
        case SQL_C_TYPE_TIMESTAMP:
            return Fail(stmt, ERR_07006);
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
            r = cls == kChar ? ConvertNumberText(reinterpret_cast<const char*>(p), n, cType, eff.target, eff.bufLen,
                                                 eff.length, err, &consumed)
                             : ConvertNumberTextW(reinterpret_cast<const char16_t*>(p), n, cType, eff.target,
                                                  eff.bufLen, eff.length, err, &consumed);
            return KeepRest(gd, r, cType, p, n, consumed);
        default:
            break;
        }
    }
    r = ConvertSource(cls, p, n, cType, eff.target, eff.bufLen, eff.length, err, &consumed, &gd.tail, plan.scale,
                      plan.precision);
    return KeepRest(gd, r, cType, p, n, consumed);
}

// The straight copy for a cell type and a resolved C type. Numbers the agent
// delivers as text keep their own rules for text targets.
CellCopy ChooseCopy(ValueType type, int cType, int sqlType)
{
    const bool numberText = sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL || sqlType == SQL_BIGINT;
    switch (type) {
    case VT_SMALLINT:
        return cType == SQL_C_SHORT || cType == SQL_C_SSHORT ? CellCopy::Int16 : CellCopy::General;
    case VT_INTEGER:
        if (cType == SQL_C_LONG || cType == SQL_C_SLONG)
            return CellCopy::Int32;
        return cType == SQL_C_SBIGINT ? CellCopy::Int32To64 : CellCopy::General;
    case VT_REAL:
        return cType == SQL_C_FLOAT ? CellCopy::Real : CellCopy::General;
    case VT_DOUBLE:
        return cType == SQL_C_DOUBLE ? CellCopy::Double : CellCopy::General;
    case VT_CSTR:
        return cType == SQL_C_CHAR && !numberText ? CellCopy::Text : CellCopy::General;
    case VT_WSTR:
        if (numberText)
            return CellCopy::General;
        return cType == SQL_C_CHAR ? CellCopy::WideToText : cType == SQL_C_WCHAR ? CellCopy::Wide : CellCopy::General;
    default:
        return CellCopy::General;
    }
}

// A planned cell by its straight copy where that serves (`straight`: the
// trace is off), else by the general conversion; the piecewise state ends
// as the general conversion leaves it for a whole value.
int ConvertOrCopy(StmtRecord* stmt, GetDataState& gd, const DS_Column* col, uint32_t row, const ColumnBinding& b,
                  const ColumnPlan& plan, bool straight)
{
    if (straight && plan.copy != CellCopy::General) {
        if (int r = CopyCell(col, row, b, plan); r != kCopyGeneral) {
            gd.column = b.column;
            gd.row = row + 1;
            gd.data = nullptr;
            gd.remaining = 0;
            gd.cType = plan.cType;
            gd.tail.len = 0;
            return r;
        }
    }
    return ConvertPlanned(stmt, gd, col, row, b, plan);
}

// BeginColumn's answer when the value is to be converted afresh.
constexpr int kConvert = INT_MIN;

// The steps before a conversion of row `row` of column b.column: a piecewise
// read goes on with its next piece, the indicator starts at 0, the row must
// lie in the Dataset. kConvert, or the call's answer.
int BeginColumn(StmtRecord* stmt, GetDataState& gd, const Dataset* ds, uint32_t row, const ColumnBinding& b)
{
    if (gd.column == b.column && gd.row == row + 1)
        return NextPiece(stmt, gd, b);
    if (b.indicator != nullptr && b.indicator != b.length)
        AppWrite<SQLLEN>(b.indicator, 0);
    if (row >= ds->row_count) {
        Trace("GetColumn: row out of range (%u,%u)", row, ds->row_count);
        return Fail(stmt, ERR_24000);
    }
    return kConvert;
}

// The description of result column `column` (null when there is none).
// 0 or the code of the describe that failed.
int ResultColumnDesc(StmtRecord* stmt, uint16_t column, const ColDesc** desc)
{
    *desc = nullptr;
    uint16_t ncols = 0;
    const ColDesc* cols = nullptr;
    if (int rc = StmtEnsureColumns(stmt, &ncols, &cols))
        return rc;
    if (cols != nullptr && column <= ncols)
        *desc = &cols[column - 1];
    return 0;
}

}  // namespace

int GetColumn(StmtRecord* stmt, const Dataset* ds, uint32_t row, const ColumnBinding& b)
{
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return -1;
    GetDataState& gd = fs->gd;
    // Output mode: an output parameter's value, described by the parameter
    // (FetchOutputParams sets outDesc for the time of the call).
    const StmtExecState* ex = stmt->exec;
    const bool outMode = ex != nullptr && ex->outDesc != nullptr;

    // Column 0: the bookmark.
    if (b.column == 0) {
        if (stmt->cursor == nullptr || stmt->cursor->useBookmarks == SQL_UB_OFF)
            return Fail(stmt, ERR_S1002);
        if (b.cType != SQL_C_BINARY && b.cType != SQL_C_UBIGINT)
            return Fail(stmt, ERR_S1003);
        if (b.target == nullptr)
            return Fail(stmt, ERR_S1009);
        // The bookmark of a static cursor's row is its absolute row number;
        // forward-only cursors have none.
        // A rowset fetched by bookmark carries each row's bookmark.
        uint32_t bm = 0;
        const StmtFetchState* fs = stmt->fetch;
        if (fs != nullptr && fs->current == StmtFetchState::Current::Rowset && !fs->rowMarks.empty()) {
            if (row >= fs->rowMarks.size())
                return Fail(stmt, ERR_S1109);
            bm = fs->rowMarks[row];
        } else if (int rc = SCR_GetRowNumber(stmt->cursor, row, &bm)) {
            return Fail(stmt, static_cast<uint32_t>(rc));
        }
        // A variable-length bookmark is cut to the buffer length (01004);
        // the length says the whole.
        int r = 0;
        if (b.cType == SQL_C_UBIGINT) {
            const auto wide = static_cast<uint64_t>(bm);
            memcpy(b.target, &wide, sizeof wide);
        } else {
            size_t n = sizeof bm;
            if (b.bufLen < static_cast<SQLLEN>(n)) {
                n = static_cast<size_t>(b.bufLen);
                stmt->error = ERR_01004;
                r = 1;
            }
            memcpy(b.target, &bm, n);
        }
        if (b.length != nullptr)
            AppWrite<SQLLEN>(b.length, b.cType == SQL_C_UBIGINT ? 8 : static_cast<SQLLEN>(sizeof bm));
        if (b.indicator != nullptr && b.indicator != b.length)
            AppWrite<SQLLEN>(b.indicator, 0);
        return r;
    }
    if (ds == nullptr || b.column > ds->col_count) {
        Trace("GetColumn: col out of range (%d,%d)", b.column, ds != nullptr ? ds->col_count : 0);
        return Fail(stmt, ERR_S1002);
    }
    if (int r = BeginColumn(stmt, gd, ds, row, b); r != kConvert)
        return r;
    const ColDesc* desc = nullptr;
    if (outMode) {
        desc = ex->outDesc;
    } else if (int rc = ResultColumnDesc(stmt, b.column, &desc)) {
        return Fail(stmt, static_cast<uint32_t>(rc));
    }
    ColumnPlan plan;
    if (uint32_t rerr = MakePlan(stmt, b, desc, outMode, &plan))
        return Fail(stmt, rerr);
    const DS_Column* col = &ds->columns[b.column - 1];
    if (!outMode) {
        plan.copy = ChooseCopy(col->type, plan.cType, plan.sqlType);
        return ConvertOrCopy(stmt, gd, col, row, b, plan, !TraceOn());
    }
    return ConvertPlanned(stmt, gd, col, row, b, plan);
}

void StmtNoteWarning(StmtRecord* stmt, uint32_t kept, uint32_t row, unsigned column)
{
    const uint32_t code = stmt->error;
    if (code >= kSqlStateRows || strncmp(SqlStateTable[code].state, "01", 2) != 0)
        return;
    // The driver's own text, read back by the diagnostic calls as the
    // record's state and message.
    char text[160];
    snprintf(text, sizeof text, "[Driver]%s[SQLSTATE:%s]", SqlStateTable[code].message, SqlStateTable[code].state);
    MsgPushAt(&stmt->messages, text, 0, row, static_cast<int32_t>(column));
    stmt->error = kept;
}

bool PlanColumn(StmtRecord* stmt, const Dataset* ds, const ColumnBinding& b, ColumnPlan* plan)
{
    *plan = ColumnPlan{};
    const StmtExecState* ex = stmt->exec;
    if (FetchStateOf(stmt) == nullptr || b.column == 0 || ds == nullptr || b.column > ds->col_count ||
        (ex != nullptr && ex->outDesc != nullptr))
        return false;
    const ColDesc* desc = nullptr;
    if (ResultColumnDesc(stmt, b.column, &desc) != 0)
        return false;
    if (MakePlan(stmt, b, desc, false, plan) != 0)
        *plan = ColumnPlan{};
    else
        plan->copy = ChooseCopy(ds->columns[b.column - 1].type, plan->cType, plan->sqlType);
    return plan->ready;
}

int GetColumnPlanned(StmtRecord* stmt, const ColumnPlan& plan, const Dataset* ds, uint32_t row, const ColumnBinding& b,
                     bool straight)
{
    if (!plan.ready)
        return GetColumn(stmt, ds, row, b);
    // As GetColumn, whose lookups the plan has made once.
    GetDataState& gd = stmt->fetch->gd;
    if (int r = BeginColumn(stmt, gd, ds, row, b); r != kConvert)
        return r;
    return ConvertOrCopy(stmt, gd, &ds->columns[b.column - 1], row, b, plan, straight);
}
