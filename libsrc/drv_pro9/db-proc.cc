// The database side of procedure calls: the declared direction of each
// parameter, the elements the database writes output values back into, the
// execution of a call (its result, when it has one, is declared and opened
// like a query's) and the output row read from those elements exactly as
// fetched values are read.
//
// An output or input/output parameter is bound with an element of its own,
// long enough for the value as the database writes it back (its declared
// type's fetch layout) and, for an input/output, for the input value bound
// by the input road, which is copied in first.
#include <cstdlib>
#include <cstring>

#include "dataset/dsc.h"
#include "drv_pro9/agent.h"
#include "esql92/bound_type.h"
#include "util/util.h"

namespace {

// Bytes of a value of a declared type as the database writes it back.
uint32_t OutElem(int32_t dbType, uint32_t length)
{
    switch (dbType) {
    case TPE_TYPE_CHARACTER:
    case TPE_TYPE_VARCHAR:
        // Room for the declared width and the terminator.
        return length + 1 < length ? length : length + 1;
    case TPE_TYPE_INTEGER:
    case TPE_TYPE_REAL:
        return 4;
    case TPE_TYPE_SMALLINT:
        return 2;
    case TPE_TYPE_TINYINT:
    case TPE_TYPE_BIT:
        return 1;
    case TPE_TYPE_FLOAT:
        return 8;
    default:
        return db_IntermElemSize(dbType, length);
    }
}

bool IsTextType(int32_t t) { return t == TPE_TYPE_CHARACTER || t == TPE_TYPE_VARCHAR; }

// The database writes an input/output value back in the layout of the type
// its element was bound with (the ODBC codes the library also reads stand
// for their database types), or the declared one for any other code.
int32_t ItemType(int32_t bound, int32_t declared)
{
    const int32_t t = tpe_bound_type(bound);
    return t != 0 ? t : declared;
}

// Room for the text of any value that is not text (numbers, dates).
constexpr uint32_t kTextOfValue = 64;

}  // namespace

uint16_t DB_ProcDeclaredDirection(const DB_Stmt* s, uint16_t i)
{
    if (s == nullptr || s->procDeclDir == nullptr || i >= s->procParamCount)
        return 0;
    return s->procDeclDir[i];
}

int DB_ProcDescribe(DB_Stmt* s)
{
    DB_FreeProcBuffers(s);
    const uint16_t n = s->inCount;
    if (n == 0 || s->in == nullptr)
        return 0;
    s->procDeclDir = static_cast<uint16_t*>(calloc(n, sizeof(uint16_t)));
    s->procParams = static_cast<DB_ProcParam*>(calloc(n, sizeof(DB_ProcParam)));
    if (s->procDeclDir == nullptr || s->procParams == nullptr) {
        DB_FreeProcBuffers(s);
        return ERR_S1001;
    }
    s->procParamCount = n;
    for (uint16_t i = 0; i < n; ++i) {
        const int16_t d = s->in->cols[i].direction;
        s->procDeclDir[i] = d == 1 || d == 2 || d == 4 ? static_cast<uint16_t>(d) : 0;
        s->procParams[i].outCol = -1;
    }
    return 0;
}

void DB_FreeProcBuffers(DB_Stmt* s)
{
    if (s == nullptr)
        return;
    if (s->procParams != nullptr)
        for (uint16_t i = 0; i < s->procParamCount; ++i)
            free(s->procParams[i].buf);
    free(s->procParams);
    free(s->procDeclDir);
    s->procParams = nullptr;
    s->procDeclDir = nullptr;
    s->procParamCount = 0;
}

int DB_ProcParamsSetup(DB_Stmt* s, uint16_t n)
{
    OA_Cursor* c = s->cursor;
    ColDesc_Free(c->outs, c->outCount);
    c->outs = nullptr;
    c->outCount = 0;
    DS_Delete(s->procOut);  // Dataset records come from DS_New
    s->procOut = nullptr;
    s->procOutCount = 0;
    if (n == 0)
        return 0;
    ColDesc* outs = ColDesc_Alloc(n);
    if (outs == nullptr)
        return ERR_S1001;
    // The output and input/output descriptions in parameter order (the
    // return value of {?=call} is description 1 and always an output).
    uint16_t o = 0;
    const bool ret = (c->reqFlags & kOaReqReturnValue) != 0;
    for (uint16_t k = 0; k < c->paramDescCount && k < c->parCount && o < n; ++k) {
        const uint16_t dir = c->paramDescs[k].direction;
        if (!(ret && k == 0) && dir != SQL_PARAM_OUTPUT && dir != SQL_PARAM_INPUT_OUTPUT)
            continue;
        outs[o] = c->pars[k];
        outs[o].catalog = outs[o].schema = outs[o].table = outs[o].label = outs[o].base_column = nullptr;
        ++o;
    }
    c->outs = outs;
    c->outCount = o;
    s->procOutCount = o;
    return 0;
}

int DB_BindProcParam(DB_Stmt* s, uint16_t i, uint16_t dir, int32_t outCol)
{
    if (s->procParams == nullptr || i >= s->procParamCount)
        return ERR_S1000;
    DB_ProcParam& p = s->procParams[i];
    p.outCol = outCol;
    if (dir == SQL_PARAM_INPUT)
        return 0;
    DB_Conn* db = s->conn;
    OA_Cursor* c = s->cursor;
    const PRO_SQLDA_COL& dc = s->in->cols[i];
    // An input/output brings its input value as the input road bound it,
    // and gets its output back in that element's type.
    const DB_BoundParam* in = dir == SQL_PARAM_INPUT_OUTPUT && i < s->inParams.size() ? &s->inParams[i].bound : nullptr;
    const int32_t type = in != nullptr ? in->sqlType : dc.type;
    p.dbType = ItemType(type, dc.type);
    uint32_t elem = IsTextType(p.dbType) && !IsTextType(dc.type) ? kTextOfValue : OutElem(p.dbType, dc.length);
    if (elem == 0) {
        log_error("DB_BindProcParam: unsupported parameter type %d", p.dbType);
        return ERR_S1000;
    }
    int32_t vt;
    int16_t reported;
    db_MapDbType(DB_StmtWide(s), p.dbType, &vt, &reported, &p.flag);
    if (vt == kDbNoValueType)
        return ERR_S1000;
    if (outCol >= 0 && outCol < c->outCount && p.dbType != dc.type) {
        // The output row's cell follows the layout the value comes back in.
        ColDesc& d = c->outs[outCol];
        d.value_type = static_cast<ValueType>(vt);
        if (IsTextType(p.dbType))
            d.value_length = elem;
        else if (p.dbType == TPE_TYPE_BIGINT)
            d.value_length = 21;
    }
    if (in != nullptr && in->elem > elem)
        elem = in->elem;
    if (p.size < elem || p.buf == nullptr) {
        void* b = realloc(p.buf, elem);
        if (b == nullptr)
            return ERR_S1001;
        p.buf = b;
        p.size = elem;
    }
    memset(p.buf, 0, p.size);
    p.elem = elem;
    p.ind = 0;
    if (in != nullptr) {
        if (in->data != nullptr)
            memcpy(p.buf, in->data, in->elem);
        if (in->ind != nullptr)
            p.ind = in->ind[0];
    }
    const uint32_t col = i + 1u;
    if (PRO_SQLDA_Set_Col_Attribute_dh_i32_t(s->in, TPE_COL_TYPE, col, type, &db->sqlca) < 0 ||
        PRO_SQLDA_Set_Col_Attribute_dh_i16_t(s->in, TPE_COL_DIRECTION, col, static_cast<int16_t>(dir), &db->sqlca) <
            0 ||
        PRO_SQLDA_Set_Col_Attribute_dh_u32_t(s->in, TPE_COL_LENGTH, col, elem, &db->sqlca) < 0 ||
        PRO_SQLDA_Set_Col_Attribute_void_p(s->in, TPE_COL_DATA, col, p.buf, &db->sqlca) < 0 ||
        PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(s->in, TPE_COL_INDICATOR, col, &p.ind, &db->sqlca) < 0)
        return DB_StmtPost(s, ERR_S1000);
    // What the input road remembers of this element no longer holds.
    if (i < s->inParams.size())
        s->inParams[i].bound.da = nullptr;
    return 0;
}

int DB_ExecProcedure(DB_Stmt* s)
{
    OA_Cursor* c = s->cursor;
    int rc = DB_StmtMakeCurrent(s);
    if (rc != 0)
        return rc;
    c->flags &= static_cast<uint16_t>(~kOaCurReprepare);
    DB_Conn* db = s->conn;
    if ((c->reqFlags & kOaReqMarkers) && s->in != nullptr && s->inCount > 0 && (rc = DB_BindParams(s)) != 0)
        return rc;
    if (int32_t code = tpe_sqlexecute(db->tmh, db->dbh, s->handle, s->in, &db->sqlca); code < 0)
        return DB_StmtRunFailed(s, code);
    c->rowCount = db->sqlca.sqlrows_affected;
    // The call's result: its rows were made by the execute.
    if (s->outCount > 0) {
        if (int32_t code = tpe_sqldeclare(db->tmh, db->dbh, s->handle, s->in, &db->sqlca); code < 0)
            return DB_StmtRunFailed(s, code);
        if (int32_t code = tpe_sqlopen(db->tmh, db->dbh, s->handle, s->in, &db->sqlca); code < 0)
            return DB_StmtRunFailed(s, code);
        s->procOpen = 1;
    }
    DS_Delete(s->procOut);  // Dataset records come from DS_New
    s->procOut = nullptr;
    if (c->outCount == 0)
        return 0;
    DatasetPtr made(DS_New());
    if (made == nullptr || DS_DefineFromDescs(c->outs, c->outCount, 1, made.get()) != 0)
        return ERR_S1001;
    Dataset* out = made.release();
    s->procOut = out;
    // Columns without a database parameter (the return value) are NULL.
    for (uint16_t k = 0; k < out->col_count; ++k)
        out->columns[k].ind[0] = DS_IND_NULL;
    out->row_count = 1;
    for (uint16_t i = 0; i < s->procParamCount && s->procParams != nullptr; ++i) {
        const DB_ProcParam& p = s->procParams[i];
        if (p.outCol < 0 || p.outCol >= out->col_count || p.buf == nullptr)
            continue;
        DS_Column* col = &out->columns[p.outCol];
        uint16_t ind = p.ind < 0 ? DS_IND_NULL : DS_IND_VALUE;
        col->ind[0] = ind;
        if (ind == DS_IND_NULL)
            continue;
        const auto* src = static_cast<const unsigned char*>(p.buf);
        switch (col->type) {
        case VT_CSTR:
        case VT_WSTR:
        case VT_DATE:
        case VT_TIME:
        case VT_TIMESTAMP:
        case VT_BINARY:
        case VT_LONGBINARY:
            rc = db_ConvColumn(col, src, p.elem, p.dbType, 1, &col->ind[0]);
            if (rc != 0) {
                OA_SetError(&c->errors, static_cast<uint32_t>(rc));
                return rc;
            }
            break;
        default:
            memcpy(DS_Cell(col, 0), src, p.elem < col->width ? p.elem : col->width);
            break;
        }
    }
    return 0;
}
