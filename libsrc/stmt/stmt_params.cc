// Parameter bindings of the execute road (SQLBindParameter, SQLSetParam,
// SQLFreeStmt(SQL_RESET_PARAMS)) and the parameter Dataset that an execute
// hands to the agent.
//
// This road carries input parameters, one row or an array bound column-wise
// or row-wise (SQL_ATTR_PARAMSET_SIZE, SQL_ATTR_PARAM_BIND_TYPE, the bind
// offset), values supplied at execution collected by stmt_dae.cc. Output
// parameters have no column in the Dataset (input/output parameters bring
// their input value); their values come back through stmt_outparams.cc.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "scrs/dataset/dsc.h"
#include "stmt/stmt.h"
#include "stmt/stmt_conv.h"
#include "stmt/stmt_desc.h"
#include "stmt/stmt_exec.h"
#include "util/util.h"

namespace {

bool IsDataAtExec(SQLLEN len) { return len == SQL_DATA_AT_EXEC || len <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

bool IsDateSql(int t) { return t == SQL_DATE || t == SQL_TYPE_DATE; }
bool IsTimeSql(int t) { return t == SQL_TIME || t == SQL_TYPE_TIME; }
bool IsTimestampSql(int t) { return t == SQL_TIMESTAMP || t == SQL_TYPE_TIMESTAMP; }
bool IsBinarySql(int t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// One row of a binding: the value's address, its length and indicator.
struct RowView {
    const void* value;
    SQLLEN len;
    SQLLEN ind;
};

// Element stride of a column-wise bound parameter array.
SQLLEN ParamOctetLength(const ParamBinding& b)
{
    if (b.cType == SQL_C_CHAR || b.cType == SQL_C_BINARY)
        return b.bufLen > 0 ? b.bufLen : static_cast<SQLLEN>(b.columnSize);
    if (b.cType == SQL_C_WCHAR)
        return b.bufLen > 0 ? b.bufLen : static_cast<SQLLEN>(2 * b.columnSize);
    return b.elemSize > 0 ? b.elemSize : 0;
}

SQLLEN BindOffset(const StmtExecState* ex) { return ex->paramBindOffset != nullptr ? *ex->paramBindOffset : 0; }

// The length (or indicator) of a row: column-wise an SQLLEN array, row-wise
// the bind type is the stride; the bind offset applies to both.
SQLLEN ReadLen(const StmtExecState* ex, const SQLLEN* base, uint64_t row)
{
    const char* p = reinterpret_cast<const char*>(base) + BindOffset(ex) +
                    row * (ex->paramBindType == SQL_PARAM_BIND_BY_COLUMN ? sizeof(SQLLEN) : ex->paramBindType);
    SQLLEN v;
    memcpy(&v, p, sizeof v);
    return v;
}

bool IsDaeRow(const StmtExecState* ex, const ParamBinding& b, uint64_t row)
{
    if (b.length == nullptr || b.ioType == kParamOut)
        return false;
    SQLLEN len = ReadLen(ex, b.length, row);
    return IsDataAtExec(len) && len != SQL_NULL_DATA;
}

RowView ViewOf(const StmtExecState* ex, const ParamBinding& b, uint64_t row)
{
    RowView v{};
    v.value = ParamValuePtr(ex, b, row);
    v.len = b.length != nullptr ? ReadLen(ex, b.length, row) : (b.elemSize > 0 ? b.elemSize : SQL_NTS);
    v.ind = b.indicator != nullptr ? ReadLen(ex, b.indicator, row) : 0;
    if (b.length != nullptr && IsDataAtExec(v.len) && v.ind != SQL_NULL_DATA) {
        // A value supplied at execution: what SQLPutData collected.
        for (const DaeItem& d : ex->dae) {
            if (d.param + 1u != b.number || d.row != row)
                continue;
            if (d.null) {
                v.ind = v.len = SQL_NULL_DATA;
            } else {
                v.value = d.data.data();
                v.len = v.ind = static_cast<SQLLEN>(d.data.size());
            }
            return v;
        }
        v.value = nullptr;  // not collected: refused by the caller
    }
    return v;
}

// The cell type and least width of a parameter column, decided once from the
// C and SQL types (never from a row's value).
ParamCell HeadOf(const ParamBinding& b)
{
    ParamCell h;
    const CTypeFacts* f = FindCType(b.cType);
    h.type = f != nullptr ? f->cell : VT_CHAR;
    h.width = f != nullptr ? f->cellWidth : 1;
    if (b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR) {
        if (IsDateSql(b.sqlType)) {
            h.type = VT_DATE;
            h.width = 6;
        } else if (IsTimeSql(b.sqlType)) {
            h.type = VT_TIME;
            h.width = 6;
        } else if (IsTimestampSql(b.sqlType)) {
            h.type = VT_TIMESTAMP;
            h.width = 16;
        } else if (b.cType == SQL_C_CHAR && IsBinarySql(b.sqlType)) {
            h.type = VT_VARBIN32;
            h.width = 8;
        }
    }
    return h;
}

// A text date, time or timestamp (plain or escape) parsed into the binary
// cell of the column's type; unparsable text is 22007.
template <typename Ch>
uint32_t DateTimeCell(const ParamCell& head, const Ch* text, size_t units, int sqlType, ParamCell* cell)
{
    unsigned char buf[16] = {0};
    ValueType kind = VT_NONE;
    uint32_t e;
    if constexpr (sizeof(Ch) == 1)
        e = ParseDateTimeEscape(buf, text, units, sqlType, &kind);
    else
        e = ParseDateTimeEscapeW(buf, text, units * 2, sqlType, &kind);
    if (e != 0)
        return e;
    if (kind != head.type)
        return ERR_22007;
    cell->bytes.assign(reinterpret_cast<char*>(buf), head.width);
    return 0;
}

// Builds the cell of one input value in the column's type. 0 or a row.
uint32_t MakeCell(const StmtRecord* stmt, const ParamBinding& b, const ParamCell& head, const RowView& row,
                  ParamCell* cell)
{
    const bool paramOp = stmt->dbc != nullptr && stmt->dbc->cn_hasParamOp;
    const SQLLEN ind = row.ind;
    const SQLLEN len = row.len;
    const int sqlType = b.sqlType;
    cell->type = head.type;
    cell->width = head.width;
    cell->null = false;
    if (ind == SQL_NULL_DATA || ind == SQL_DEFAULT_PARAM || len == SQL_NULL_DATA) {
        cell->null = true;
        return 0;
    }
    if (row.value == nullptr)
        return ERR_S1009;
    const char* data = static_cast<const char*>(row.value);

    switch (b.cType) {
    case SQL_C_CHAR: {
        if (len < 0 && len != SQL_NTS)
            return ERR_S1090;
        // The buffer length of an input parameter is not its value's length
        // (applications pass 0 or anything): SQL_NTS reads to the terminator.
        size_t n = len == SQL_NTS ? strlen(data) : TextLengthToStore(data, static_cast<size_t>(len));
        if (n == kEmbeddedNul)
            return ERR_22018;
        if (head.type == VT_DATE || head.type == VT_TIME || head.type == VT_TIMESTAMP)
            return DateTimeCell(head, data, n, sqlType, cell);
        if (head.type == VT_VARBIN32) {
            // Hexadecimal text as a binary value of its own length (an empty
            // text is an empty value, not one zero byte).
            if (n / 2 + 8 > UINT32_MAX / 2)
                return ERR_S1001;
            uint32_t n32 = static_cast<uint32_t>(n / 2);
            std::string out(4 + n / 2, '\0');
            memcpy(out.data(), &n32, 4);
            if (uint32_t e = HexToBytes(reinterpret_cast<uint8_t*>(out.data() + 4), data, n))
                return e;  // an odd count or a non-hex digit
            cell->width = n32 + 8;
            cell->bytes = std::move(out);
            return 0;
        }
        if (n + 1 > UINT32_MAX / 2)
            return ERR_S1001;
        cell->width = n == 0 ? 1 : static_cast<uint32_t>(paramOp ? n + 1 : n);
        cell->bytes.assign(data, n);
        return 0;
    }
    case SQL_C_WCHAR: {
        if (len < 0 && len != SQL_NTS)
            return ERR_S1090;
        const auto* w = static_cast<const char16_t*>(row.value);
        // SQL_NTS counts 16-bit units to the terminator.
        size_t units = len == SQL_NTS ? u16_strlen(w) : WideLengthToStore(w, static_cast<size_t>(len) / 2);
        if (units == kEmbeddedNul)
            return ERR_22018;
        size_t bytes = 2 * units;
        if (head.type == VT_DATE || head.type == VT_TIME || head.type == VT_TIMESTAMP) {
            // The parser reads whole units: it reads a copy, as the value
            // may stand at an odd address.
            std::u16string copy(units, u'\0');
            memcpy(copy.data(), data, bytes);
            return DateTimeCell(head, copy.data(), units, sqlType, cell);
        }
        if (bytes + 2 > UINT32_MAX / 2)
            return ERR_S1001;
        cell->width = bytes == 0 ? 2 : static_cast<uint32_t>(paramOp ? bytes + 2 : bytes);
        cell->bytes.assign(data, bytes);
        return 0;
    }
    case SQL_C_BINARY: {
        // Bytes have no terminator: SQL_NTS (or any negative length) is refused.
        if (len < 0)
            return ERR_S1090;
        auto n = static_cast<size_t>(len);
        if (n + 8 > UINT32_MAX / 2)
            return ERR_S1001;
        uint32_t n32 = static_cast<uint32_t>(n);
        cell->width = static_cast<uint32_t>(n + 8);
        cell->bytes.assign(reinterpret_cast<const char*>(&n32), 4);
        cell->bytes.append(data, n);
        return 0;
    }
    case SQL_C_NUMERIC: {
        // Exact decimal text from the 128-bit magnitude and the scale.
        char text[NumericTextMax];
        size_t k = NumericToText(static_cast<const SQL_NUMERIC_STRUCT*>(row.value), text, sizeof text);
        if (k == 0)
            return ERR_22003;
        cell->bytes.assign(text, k);
        cell->width = static_cast<uint32_t>(paramOp ? k + 1 : k);
        return 0;
    }
    case SQL_C_GUID: {
        char text[36];
        GuidToText(text, static_cast<const SQLGUID*>(row.value));
        cell->bytes.assign(text, 36);
        return 0;
    }
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
        char text[BigIntTextMax];
        size_t k = BigIntToText(b.cType, row.value, text);
        cell->bytes.assign(text, k);
        cell->width = static_cast<uint32_t>(paramOp ? k + 1 : k);
        return 0;
    }
    default:
        // Fixed-size C types: the value as it stands, its size whatever the
        // length says (the date, time and timestamp structures have the
        // cells' layout).
        cell->bytes.assign(data, cell->width);
        return 0;
    }
}

// The verbose type and datetime code of a concise type (C or SQL).
void SetTypes(DescField* rec, int concise)
{
    rec->conciseType = static_cast<int16_t>(concise);
    if (concise == SQL_TYPE_DATE || concise == SQL_TYPE_TIME || concise == SQL_TYPE_TIMESTAMP) {
        rec->type = SQL_DATETIME;
        rec->dtCode = static_cast<int16_t>(concise - 90);
    } else {
        rec->type = static_cast<int16_t>(concise);
        rec->dtCode = 0;
    }
}

// Writes a parameter binding into the current APD and the IPD. False when
// memory runs out.
bool KeepDescriptorsInStep(StmtRecord* stmt, const ParamBinding& b)
{
    DescRecord* apd = stmt->curApd != nullptr ? stmt->curApd : stmt->apd;
    DescRecord* ipd = stmt->ipd;
    if (apd == nullptr || ipd == nullptr)
        return true;
    if (DescCountRecs(apd) < b.number && DescGrowRecs(apd, b.number) != 0)
        return false;
    if (DescCountRecs(ipd) < b.number && DescGrowRecs(ipd, b.number) != 0)
        return false;
    DescField* a = DescGetRec(apd, b.number);
    DescField* i = DescGetRec(ipd, b.number);
    if (a == nullptr || i == nullptr)
        return false;
    SetTypes(a, b.cType);
    a->dataPtr = b.value;
    a->indicatorPtr = b.length;
    a->octetLengthPtr = b.length;
    a->octetLength = static_cast<int32_t>(b.bufLen > 0 && b.bufLen <= INT32_MAX ? b.bufLen : 0);

    SetTypes(i, b.sqlType);
    i->paramType = static_cast<int16_t>(b.ioType);
    const auto size = b.columnSize;
    switch (b.sqlType) {
    case SQL_GUID:
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case 101:
    case 102:
    case 103:
    case 104:
    case 105:
    case 107:
    case 108:
    case 109:
    case 111:
        i->length = size;
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        i->precision = static_cast<int16_t>(size);
        i->scale = b.digits;
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        i->precision = static_cast<int16_t>(size);
        break;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case 106:
    case 110:
    case 112:
    case 113:
        i->length = size;
        i->precision = b.digits;
        break;
    default:
        break;
    }
    return true;
}

}  // namespace

SQLRETURN StmtBindParameter(StmtRecord* stmt, unsigned number, unsigned ioType, int cType, int sqlType,
                            SQLULEN columnSize, int digits, void* value, SQLLEN bufLen, SQLLEN* length,
                            SQLLEN* indicator)
{
    stmt->error = 0;
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return SQL_ERROR;
    if (number < 1 || number > kMaxParams)
        return SetError(stmt, ERR_S1093);
    if (ioType != kParamIn && ioType != kParamInOut && ioType != kParamOut)
        return SetError(stmt, ERR_S1009);
    if (value == nullptr && indicator == nullptr && ioType != kParamOut)
        return SetError(stmt, ERR_S1009);
    if (digits < 0 && (sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP || sqlType == 106 || sqlType == 110 ||
                       sqlType == 112 || sqlType == 113))
        return SetError(stmt, ERR_S1094);
    if (bufLen < 0 && bufLen != -1 && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY) &&
        ioType != kParamIn)
        return SetError(stmt, ERR_S1090);
    if (cType == SQL_C_DEFAULT) {
        if (StmtOdbcVersion(stmt) == 2 &&
            (sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR))
            cType = SQL_C_CHAR;
        else
            cType = DefaultCType(sqlType, StmtOdbcVersion(stmt));
    }
    int64_t elem;
    if (cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR) {
        elem = -3;
    } else {
        elem = CTypeSize(cType);
        if (elem < 1)
            return SetError(stmt, ERR_07006);
    }
    ParamBinding b{};
    b.number = static_cast<uint16_t>(number);
    b.cType = static_cast<int16_t>(cType);
    b.elemSize = elem;
    b.sqlType = static_cast<int16_t>(sqlType);
    b.columnSize = columnSize;
    b.digits = static_cast<int16_t>(digits);
    b.value = value;
    b.length = length;
    b.indicator = indicator;
    b.bufLen = bufLen;
    b.ioType = bufLen == -1 ? kParamIn : static_cast<uint16_t>(ioType);
    if (TraceOn())
        Trace("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d cbValueMax=%d", static_cast<int>(number), cType,
              sqlType, static_cast<long>(columnSize), digits, static_cast<int>(elem), static_cast<int>(bufLen));

    try {
        if (ex->params.size() < number) {
            size_t grow = std::min<size_t>(number + 9, kMaxParams);
            ex->params.resize(grow, ParamBinding{});
            ex->paramDescs.resize(grow, SCR_ParamDesc{});
        }
    } catch (...) {
        return SetError(stmt, ERR_S1001);
    }
    ex->params[number - 1] = b;
    SCR_ParamDesc d{};
    d.sqlType = sqlType;
    d.cType = cType;
    d.columnSize = static_cast<uint32_t>(columnSize);
    d.decimalDigits = static_cast<uint16_t>(digits);
    d.direction = b.ioType;
    SCR_ParamDesc& old = ex->paramDescs[number - 1];
    if (memcmp(&old, &d, sizeof d) != 0) {
        old = d;
        stmt->stmtFlags &= static_cast<uint16_t>(~kStmtDescsSent);
    }
    // The APD and IPD records follow the binding (the bindings are what the
    // execute reads).
    if (!KeepDescriptorsInStep(stmt, b))
        return SetError(stmt, ERR_S1001);
    return SQL_SUCCESS;
}

void StmtResetParams(StmtRecord* stmt)
{
    if (stmt->exec == nullptr)
        return;
    stmt->exec->params.clear();
    stmt->exec->params.shrink_to_fit();
    stmt->exec->paramDescs.clear();
    stmt->exec->paramDescs.shrink_to_fit();
    stmt->stmtFlags &= static_cast<uint16_t>(~kStmtDescsSent);
    // APD COUNT 0: every statement sharing a user APD loses its bindings too.
    if (stmt->curApd != nullptr && DescCountRecs(stmt->curApd) > 0)
        DescSetField(stmt->curApd, 0, SQL_DESC_COUNT, nullptr, 0, 'A');
}

void* ParamValuePtr(const StmtExecState* ex, const ParamBinding& b, uint64_t row)
{
    if (b.value == nullptr)
        return nullptr;
    const SQLLEN stride =
        ex->paramBindType == SQL_PARAM_BIND_BY_COLUMN ? ParamOctetLength(b) : static_cast<SQLLEN>(ex->paramBindType);
    return static_cast<char*>(b.value) + BindOffset(ex) + row * stride;
}

bool ParamsNeedData(StmtRecord* stmt)
{
    StmtExecState* ex = stmt->exec;
    ex->dae.clear();
    ex->daeCur = -1;
    const uint64_t rows = ex->paramsetSize == 0 ? 1 : ex->paramsetSize;
    for (uint64_t r = 0; r < rows; ++r) {
        if (ex->paramOperation != nullptr && ex->paramOperation[r] == SQL_PARAM_IGNORE)
            continue;
        for (uint16_t i = 0; i < ex->parCount && i < ex->params.size(); ++i) {
            if (IsDaeRow(ex, ex->params[i], r)) {
                DaeItem d{};
                d.param = i;
                d.row = r;
                ex->dae.push_back(std::move(d));
            }
        }
    }
    return !ex->dae.empty();
}

namespace {

// What parameter i brings to the parameter set: a value (an input or
// input/output parameter), nothing (an output), or a refusal: only a
// procedure call (parameters described "*U") returns values, so an output
// binding of a plain input is not served.
enum class ParamTake { Value, None, Refused };

ParamTake TakeOf(const StmtExecState* ex, uint16_t i)
{
    const uint16_t dir = ParamDirection(ex, i);
    if (dir == kParamIn && ex->params[i].ioType != kParamIn)
        return ParamTake::Refused;
    return dir == kParamOut ? ParamTake::None : ParamTake::Value;
}

// The cells of the input parameters of the given rows into the statement's
// scratch (column j: parameter scratch.inputs[j]; none when scratch.inputs
// is empty).
int CollectCells(StmtRecord* stmt, const std::vector<uint64_t>* rowList, uint64_t rows, ParamScratch& scratch)
{
    StmtExecState* ex = stmt->exec;
    auto& cols = scratch.cols;
    auto& heads = scratch.heads;
    auto& inputs = scratch.inputs;
    try {
        inputs.clear();
        for (uint16_t i = 0; i < ex->parCount && i < ex->params.size(); ++i) {
            const ParamTake take = TakeOf(ex, i);
            if (take == ParamTake::Refused)
                return ERR_S1C00;
            if (take == ParamTake::Value)
                inputs.push_back(i);
        }
        if (inputs.empty())
            return 0;  // no input values
        if (cols.size() > 64 || (!cols.empty() && cols[0].size() > 4096)) {
            cols.clear();
            cols.shrink_to_fit();
        }
        cols.resize(inputs.size());
        heads.resize(inputs.size());
        for (size_t j = 0; j < inputs.size(); ++j) {
            const ParamBinding& b = ex->params[inputs[j]];
            heads[j] = HeadOf(b);
            ParamCell& head = heads[j];
            cols[j].resize(rows);
            for (uint64_t k = 0; k < rows; ++k) {
                const uint64_t r = rowList != nullptr ? (*rowList)[k] : k;
                RowView v = ViewOf(ex, b, r);
                ParamCell& cell = cols[j][k];
                cell.dae = false;
                if (b.length != nullptr && IsDataAtExec(v.len) && v.ind != SQL_NULL_DATA) {
                    if (!ex->daeMarks)
                        return ERR_S1010;  // a value to be supplied at execution is missing
                    cell.null = false;
                    cell.dae = true;  // the agent asks for it
                    cell.bytes.clear();
                    continue;
                }
                uint32_t e = MakeCell(stmt, b, head, v, &cell);
                if (e != 0)
                    return static_cast<int>(e);
                head.width = std::max(head.width, cell.width);
            }
        }
    } catch (...) {
        return ERR_S1001;
    }
    return 0;
}

// Cells kept from an earlier execute serve a column when its type is the
// same and they are wide enough, but not much wider than needed (the rest of
// each cell is zeros, as in a column whose values differ in length).
constexpr uint32_t kParamCellSlack = 4096;

// Whether a kept cell of `col` serves a value of `need` bytes: wide enough,
// and not so much wider that keeping it would waste memory.
bool CellFits(const DS_Column* col, uint32_t need)
{
    return col->width >= need && (col->width <= kParamCellSlack || col->width / 2 <= need);
}

bool CellsServe(const DS_Column& col, const ParamCell& head)
{
    if (col.type != head.type || col.ind == nullptr || col.data == nullptr)
        return false;
    if (col.type == VT_LONGCHAR || col.type == VT_LONGBINARY || col.type == VT_LONGWCHAR)
        return false;  // cells that own buffers are never written over
    return CellFits(&col, head.width);
}

// Gives ds the columns of the heads and room for `rows` rows, keeping its
// arrays when they serve. *fresh: new arrays (zeroed, all NULL).
int ShapeParamSet(Dataset* ds, const std::vector<ParamCell>& heads, uint16_t ncols, uint32_t rows, bool* fresh)
{
    *fresh = false;
    bool keep = ds->columns != nullptr && ds->col_count == ncols && ds->cols_alloc >= ncols && ds->rows_alloc >= rows &&
                ds->rows_alloc - rows <= std::max<uint32_t>(rows, 16);
    for (uint16_t j = 0; keep && j < ncols; ++j)
        keep = CellsServe(ds->columns[j], heads[j]);
    if (keep)
        return 0;
    *fresh = true;
    DS_Free(ds);
    if (DS_Init(ds, ncols) != 0)
        return ERR_S1001;
    ds->col_count = ncols;
    for (uint16_t j = 0; j < ncols; ++j) {
        ds->columns[j].type = heads[j].type;
        ds->columns[j].width = heads[j].width;
    }
    if (DS_AllocRows(ds, rows) != 0) {
        DS_Free(ds);
        return ERR_S1001;
    }
    return 0;
}

// The collected cells into ds (shaped for them); cells kept from before are
// cleared beyond the new value, rows beyond `rows` left NULL.
void WriteCells(Dataset* ds, const ParamScratch& scratch, uint32_t rows, bool fresh)
{
    for (uint16_t j = 0; j < ds->col_count; ++j) {
        DS_Column* col = &ds->columns[j];
        // Kept cells are cleared in one sweep: the values then go over zeros.
        if (!fresh)
            memset(col->data, 0, static_cast<size_t>(rows) * col->width);
        for (uint32_t r = 0; r < rows; ++r) {
            const ParamCell& cell = scratch.cols[j][r];
            if (cell.dae) {
                col->ind[r] = DS_IND_DAE;
            } else if (cell.null) {
                col->ind[r] = DS_IND_NULL;
            } else {
                memcpy(DS_Cell(col, r), cell.bytes.data(), std::min<size_t>(cell.bytes.size(), col->width));
                col->ind[r] = DS_IND_VALUE;
            }
        }
        for (uint32_t r = rows; r < ds->rows_alloc; ++r)
            col->ind[r] = DS_IND_NULL;
    }
    ds->row_count = rows;
}

// The one-row refill's plan from the bindings as they stand now.
void MakeRowPlan(const StmtRecord* stmt, StmtExecState* ex, ParamRowPlan& plan)
{
    plan.made = false;
    const size_t n = std::min<size_t>(ex->parCount, ex->params.size());
    plan.seen.assign(ex->params.begin(), ex->params.begin() + static_cast<long>(n));
    plan.steps.clear();
    plan.refused = false;
    plan.bindType = ex->paramBindType;
    plan.bindOffset = ex->paramBindOffset;
    plan.paramOp = stmt->dbc != nullptr && stmt->dbc->cn_hasParamOp;
    for (uint16_t i = 0; i < n; ++i) {
        const ParamTake take = TakeOf(ex, i);
        if (take == ParamTake::Refused)
            plan.refused = true;
        if (take != ParamTake::Value)
            continue;
        const ParamBinding& b = ex->params[i];
        const ParamCell head = HeadOf(b);
        ParamFill fill = ParamFill::General;
        if (b.cType == SQL_C_CHAR && head.type == VT_CHAR)
            fill = ParamFill::Text;
        else if (b.cType == SQL_C_WCHAR && head.type == VT_WCHAR)
            fill = ParamFill::Wide;
        else if (FindCType(b.cType) != nullptr && b.elemSize > 0 && b.cType != SQL_C_NUMERIC && b.cType != SQL_C_GUID &&
                 b.cType != SQL_C_SBIGINT && b.cType != SQL_C_UBIGINT && b.cType != SQL_C_DEFAULT)
            fill = ParamFill::Fixed;  // the value's bytes are the cell's
        const SQLLEN stride = ex->paramBindType == SQL_PARAM_BIND_BY_COLUMN ? ParamOctetLength(b)
                                                                            : static_cast<SQLLEN>(ex->paramBindType);
        plan.steps.push_back(ParamStep{i, fill, head.type, head.width, stride});
    }
    plan.made = true;
}

// What a step depends on of a binding: its direction, types and strides
// (the buffers themselves are read at each execute).
// The number, C type, SQL type and direction are the binding's first eight
// bytes: compared as one word.
static_assert(offsetof(ParamBinding, number) == 0 && offsetof(ParamBinding, ioType) == 6 &&
              offsetof(ParamBinding, elemSize) == 8);
uint64_t TypesWord(const ParamBinding& b)
{
    uint64_t w;
    memcpy(&w, &b, sizeof w);
    return w;
}

bool SameShape(const ParamBinding& a, const ParamBinding& b)
{
    return TypesWord(a) == TypesWord(b) && a.elemSize == b.elemSize && a.bufLen == b.bufLen &&
           a.columnSize == b.columnSize;
}

// The plan still says how the bindings fill a row: bindings of the same
// shape, the same bind type, offset pointer and connection.
bool RowPlanHolds(const StmtRecord* stmt, const StmtExecState* ex, const ParamRowPlan& plan)
{
    const size_t n = std::min<size_t>(ex->parCount, ex->params.size());
    return plan.made && plan.seen.size() == n && plan.bindType == ex->paramBindType &&
           plan.bindOffset == ex->paramBindOffset &&
           plan.paramOp == (stmt->dbc != nullptr && stmt->dbc->cn_hasParamOp) &&
           std::equal(plan.seen.begin(), plan.seen.end(), ex->params.begin(), SameShape);
}

// The first `n` bytes of a kept cell from `from`, the rest zeros.
void PutCell(DS_Column* col, const void* from, size_t n)
{
    unsigned char* at = DS_Cell(col, 0);
    if (n == 4)
        memcpy(at, from, 4);  // the common sizes copied inline
    else if (n == 8)
        memcpy(at, from, 8);
    else
        memcpy(at, from, n);
    if (n < col->width)
        memset(at + n, 0, col->width - n);
    col->ind[0] = DS_IND_VALUE;
}

// Narrow or wide text into its kept text cell, as MakeCell makes it (a cell
// of the text's own width, with room for a terminator on a connection that
// takes one): false when the long road must answer (a length that is no
// length, a NUL inside the text, a cell that does not fit).
template <typename Ch>
bool PutText(DS_Column* col, const char* data, SQLLEN len, bool paramOp, uint32_t least)
{
    if (len < 0 && len != SQL_NTS)
        return false;
    const auto* text = reinterpret_cast<const Ch*>(data);
    size_t units;
    if constexpr (sizeof(Ch) == 1)
        units = len == SQL_NTS ? strlen(text) : TextLengthToStore(text, static_cast<size_t>(len));
    else
        units = len == SQL_NTS ? u16_strlen(text) : WideLengthToStore(text, static_cast<size_t>(len) / 2);
    if (units == kEmbeddedNul || sizeof(Ch) * units + sizeof(Ch) > UINT32_MAX / 2)
        return false;
    const size_t bytes = sizeof(Ch) * units;
    const auto need = static_cast<uint32_t>(bytes == 0 ? sizeof(Ch) : paramOp ? bytes + sizeof(Ch) : bytes);
    if (!CellFits(col, std::max(least, need)))
        return false;
    PutCell(col, data, bytes);
    return true;
}

// A statement run again with one row whose cells fit the ones kept: each
// input value straight into its kept cell, in one pass, as the plan says.
// False when anything is out of the ordinary (a value supplied at
// execution, a value refused, a cell that does not fit, another count of
// columns): the caller then builds the row the long way, which does all of
// it again (and answers the errors).
bool RefillOneRow(StmtRecord* stmt, Dataset* ds, uint64_t row) noexcept
try {
    StmtExecState* ex = stmt->exec;
    if (ds->columns == nullptr || ds->rows_alloc < 1 || ds->rows_alloc > 17)
        return false;
    ParamRowPlan& plan = ex->rowPlan;
    if (!RowPlanHolds(stmt, ex, plan))
        MakeRowPlan(stmt, ex, plan);
    if (plan.refused || plan.steps.empty() || plan.steps.size() != ds->col_count)
        return false;
    const SQLLEN offset = BindOffset(ex);
    const SQLLEN lenStride =
        ex->paramBindType == SQL_PARAM_BIND_BY_COLUMN ? sizeof(SQLLEN) : static_cast<SQLLEN>(ex->paramBindType);
    const SQLLEN lenShift = offset + static_cast<SQLLEN>(row) * lenStride;
    const auto lenAt = [lenShift](const SQLLEN* base) {
        SQLLEN v;
        memcpy(&v, reinterpret_cast<const char*>(base) + lenShift, sizeof v);
        return v;
    };
    for (uint16_t j = 0; j < ds->col_count; ++j) {
        const ParamStep& step = plan.steps[j];
        const ParamBinding& b = ex->params[step.param];
        DS_Column* col = &ds->columns[j];
        if (col->type != step.type || col->data == nullptr || col->ind == nullptr)
            return false;
        const SQLLEN len = b.length != nullptr ? lenAt(b.length) : (b.elemSize > 0 ? b.elemSize : SQL_NTS);
        const SQLLEN ind = b.indicator != nullptr ? lenAt(b.indicator) : 0;
        if (b.length != nullptr && IsDataAtExec(len) && ind != SQL_NULL_DATA)
            return false;  // supplied at execution
        if (ind == SQL_NULL_DATA || ind == SQL_DEFAULT_PARAM || len == SQL_NULL_DATA) {
            if (!CellFits(col, step.least))
                return false;
            memset(DS_Cell(col, 0), 0, col->width);
            col->ind[0] = DS_IND_NULL;
            continue;
        }
        const char* data = b.value != nullptr
                               ? static_cast<const char*>(b.value) + offset + static_cast<SQLLEN>(row) * step.stride
                               : nullptr;
        if (data == nullptr)
            return false;  // S1009 from the long road
        switch (step.fill) {
        case ParamFill::Fixed:
            if (!CellFits(col, step.least))
                return false;
            PutCell(col, data, step.least);
            break;
        case ParamFill::Text:
            if (!PutText<char>(col, data, len, plan.paramOp, step.least))
                return false;
            break;
        case ParamFill::Wide:
            if (!PutText<char16_t>(col, data, len, plan.paramOp, step.least))
                return false;
            break;
        case ParamFill::General: {
            ParamCell head;
            head.type = step.type;
            head.width = step.least;
            const RowView v{data, len, ind};
            ParamCell& cell = ex->paramScratch.one;
            if (MakeCell(stmt, b, head, v, &cell) != 0 || !CellFits(col, std::max(step.least, cell.width)))
                return false;
            PutCell(col, cell.bytes.data(), std::min<size_t>(cell.bytes.size(), col->width));
            break;
        }
        }
    }
    for (uint16_t c = 0; c < ds->col_count; ++c)
        for (uint32_t r = 1; r < ds->rows_alloc; ++r)
            ds->columns[c].ind[r] = DS_IND_NULL;
    ds->row_count = 1;
    return true;
} catch (...) {
    return false;  // a cell that could not grow: the long road answers S1001
}

}  // namespace

int StmtFillParamSet(StmtRecord* stmt, Dataset* ds, const std::vector<uint64_t>* rowList, bool* any)
{
    *any = false;
    StmtExecState* ex = stmt->exec;
    if (ex == nullptr || ex->parCount == 0) {
        DS_Free(ds);
        return 0;
    }
    const uint64_t setRows = ex->paramsetSize == 0 ? 1 : ex->paramsetSize;
    const uint64_t rows = rowList != nullptr ? rowList->size() : setRows;
    if (rows > 0x7FFFFFFF)
        return ERR_S1001;
    if (rows == 1 && RefillOneRow(stmt, ds, rowList != nullptr ? (*rowList)[0] : 0)) {
        *any = true;
        return 0;
    }
    // One column per parameter, one cell per row of the parameter set; each
    // column's cell type is decided once from the binding's types.
    ParamScratch& scratch = ex->paramScratch;
    if (int rc = CollectCells(stmt, rowList, rows, scratch); rc != 0)
        return rc;
    if (scratch.inputs.empty()) {
        DS_Free(ds);
        return 0;
    }
    bool fresh = false;
    if (int rc = ShapeParamSet(ds, scratch.heads, static_cast<uint16_t>(scratch.inputs.size()),
                               static_cast<uint32_t>(rows), &fresh);
        rc != 0)
        return rc;
    WriteCells(ds, scratch, static_cast<uint32_t>(rows), fresh);
    *any = true;
    return 0;
}

int StmtBuildParamDataset(StmtRecord* stmt, Dataset** out, const std::vector<uint64_t>* rowList)
{
    *out = nullptr;
    DatasetPtr ds(DS_New());
    if (ds == nullptr)
        return ERR_S1001;
    bool any = false;
    if (int rc = StmtFillParamSet(stmt, ds.get(), rowList, &any); rc != 0)
        return rc;
    if (any)
        *out = ds.release();
    return 0;
}

ValueType ParamColumnType(const ParamBinding& b) { return HeadOf(b).type; }

void NarrowParamTypes(ParamTypeEntry* types, uint16_t n)
{
    for (uint16_t i = 0; types != nullptr && i < n; ++i) {
        ParamTypeEntry& t = types[i];
        switch (t.sqlType) {
        case SQL_WLONGVARCHAR:
            t.sqlType = SQL_LONGVARCHAR;
            break;
        case SQL_WVARCHAR:
            t.sqlType = SQL_VARCHAR;
            break;
        case SQL_WCHAR:
            t.sqlType = SQL_CHAR;
            break;
        default:
            break;
        }
        if (t.cType == SQL_C_WCHAR)
            t.cType = SQL_C_CHAR;
    }
}

ParamDescEntry* ParamDescArrayBuild(const ParamTypeEntry* types, uint16_t n, DescRecord* ipd)
{
    // Held until complete: a failure part way frees the names made so far
    // and the array.
    MallocPtr<ParamDescEntry> out(static_cast<ParamDescEntry*>(calloc(n == 0 ? 1 : n, sizeof(ParamDescEntry))));
    if (out == nullptr)
        return nullptr;
    const unsigned named = ipd != nullptr ? DescCountRecs(ipd) : 0;
    for (uint16_t i = 0; i < n; ++i) {
        const ParamTypeEntry& t = types[i];
        ParamDescEntry& e = out.get()[i];
        e = ParamDescEntry{t.sqlType, t.cType, t.columnSize, t.decimalDigits, t.direction, nullptr};
        const DescField* rec = i < named ? DescGetRec(ipd, i + 1u) : nullptr;
        if (rec == nullptr || rec->unnamed != SQL_NAMED || rec->name.empty())
            continue;
        e.name = strdup(rec->name.c_str());
        if (e.name == nullptr) {
            ParamDescArrayFree(out.get(), i);
            return nullptr;
        }
    }
    return out.release();
}

void ParamDescArrayFree(ParamDescEntry* descs, uint16_t n)
{
    for (uint16_t i = 0; descs != nullptr && i < n; ++i) {
        free(descs[i].name);
        descs[i].name = nullptr;
    }
}
