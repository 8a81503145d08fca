// Parameter values of a database statement: the rows of the parameter
// Dataset bound to the statement's input descriptor, rewritten into the
// database's layouts where their ValueType needs it.
#include <cstdlib>
#include <cstring>

#include "dataset/dsc.h"
#include "drv_pro9/db_cursor_int.h"
#include "util/util.h"

namespace {

struct ParamView {
    const DS_Column* col;
    uint32_t first;  // first bound row
    uint32_t rows;
};

// Text of a parameter cell as UTF-8 (possibly into scratch): pointer and length.
// Wide types are converted into `scratch`.
struct TextRef {
    const char* p;
    size_t n;
};

size_t U16Len(const char16_t* p, size_t max)
{
    size_t n = 0;
    while (n < max && p[n] != 0)
        ++n;
    return n;
}

// Bytes of a cell after its length prefix (0 for a cell too narrow for it).
size_t Avail(const DS_Column* col, uint32_t prefix) { return col->width > prefix ? col->width - prefix : 0; }

// The bytes of a text or binary cell as they stand (wide cells: UTF-16 units
// with *wide set).
TextRef CellBytes(const DS_Column* col, uint32_t row, bool* wide)
{
    const unsigned char* cell = DS_Cell(col, row);
    *wide = false;
    switch (col->type) {
    case VT_LONGCHAR:
    case VT_LONGBINARY: {
        DS_LongCell lc = DS_LongGet(col, row);
        return {static_cast<const char*>(lc.ptr), lc.ptr != nullptr ? lc.length : 0};
    }
    case VT_LONGWCHAR: {
        DS_LongCell lc = DS_LongGet(col, row);
        *wide = true;
        return {static_cast<const char*>(lc.ptr), lc.ptr != nullptr ? static_cast<size_t>(lc.length) : 0};
    }
    case VT_VARCHAR8:
    case VT_VARBIN8: {
        size_t n = cell[0];
        if (n > Avail(col, 1))
            n = Avail(col, 1);
        return {reinterpret_cast<const char*>(cell + 1), n};
    }
    case VT_VARCHAR16:
    case VT_VARBIN16: {
        uint16_t n16;
        memcpy(&n16, cell, 2);
        size_t n = n16;
        if (n > Avail(col, 2))
            n = Avail(col, 2);
        return {reinterpret_cast<const char*>(cell + 2), n};
    }
    case VT_VARCHAR32:
    case VT_VARBIN32: {
        uint32_t n32;
        memcpy(&n32, cell, 4);
        size_t n = n32;
        if (n > Avail(col, 4))
            n = Avail(col, 4);
        return {reinterpret_cast<const char*>(cell + 4), n};
    }
    case VT_WVARCHAR32: {
        uint32_t n32;
        memcpy(&n32, cell, 4);
        size_t n = n32;
        if (n > Avail(col, 4) / 2)
            n = Avail(col, 4) / 2;
        *wide = true;
        return {reinterpret_cast<const char*>(cell + 4), n};
    }
    case VT_WCHAR:
    case VT_WSTR:
        *wide = true;
        return {reinterpret_cast<const char*>(cell), U16Len(reinterpret_cast<const char16_t*>(cell), col->width / 2)};
    case VT_BINARY:
        return {reinterpret_cast<const char*>(cell), col->width};
    default:
        return {reinterpret_cast<const char*>(cell), 0};
    }
}

bool IsBinaryType(ValueType t)
{
    return t == VT_BINARY || t == VT_LONGBINARY || t == VT_VARBIN8 || t == VT_VARBIN16 || t == VT_VARBIN32;
}

// Whether the database described parameter i as one of a character column.
bool IntoCharacterColumn(const DB_Stmt* s, uint16_t i)
{
    const OA_Cursor* c = s->cursor;
    if (c == nullptr || c->pars == nullptr || i >= c->parCount || c->pars[i].db_type == -9999)
        return false;
    switch (c->pars[i].sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

struct Bound {
    void* data;
    uint32_t elem;
    int32_t sqlType;
};

// Parameter cells of a fixed-size number type or of text the database reads
// as it stands: the Bound points at the cells.
int BindCells(DB_Stmt* s, uint16_t i, const ParamView& v, Bound* b)
{
    const DS_Column* col = v.col;
    std::vector<unsigned char>& buf = s->inParams[i].values;
    // The database reads a whole value of a number type from each element.
    static constexpr uint32_t kNatural[] = {0, 0, 1, 1, 2, 4, 0, 0, 0, 4, 8};
    if (col->type < std::size(kNatural) && col->width < kNatural[col->type]) {
        log_error("db_BindInputParam: parameter %u of type %u has cells of %u bytes", i + 1u, col->type, col->width);
        OA_SetError(s->cursor != nullptr ? &s->cursor->errors : nullptr, ERR_S1000);
        return ERR_S1000;
    }
    if (col->width == 0) {
        // Cells without room: every value is the empty text.
        if (!Reserve(buf, v.rows))
            return ERR_S1001;
        memset(buf.data(), 0, v.rows);
        b->data = buf.data();
        b->elem = 1;
        return 0;
    }
    b->data = DS_Cell(col, v.first);
    b->elem = col->width;
    return 0;
}

// Unsigned values go as 64-bit integers: the signed types of the same width
// would read the upper half as negative.
int BindUnsigned(DB_Stmt* s, uint16_t i, const ParamView& v, Bound* b)
{
    const DS_Column* col = v.col;
    std::vector<unsigned char>& buf = s->inParams[i].values;
    if (!Reserve(buf, static_cast<size_t>(v.rows) * 8))
        return ERR_S1001;
    auto* out = reinterpret_cast<int64_t*>(buf.data());
    for (uint32_t r = 0; r < v.rows; ++r) {
        const unsigned char* c = DS_Cell(col, v.first + r);
        if (col->type == VT_UTINYINT) {
            out[r] = c[0];
        } else if (col->type == VT_USMALLINT) {
            uint16_t x;
            memcpy(&x, c, 2);
            out[r] = x;
        } else {
            uint32_t x;
            memcpy(&x, c, 4);
            out[r] = x;
        }
    }
    b->data = buf.data();
    b->elem = 8;
    b->sqlType = -5;
    return 0;
}

// Dates, times and timestamps in the database's layout: year (2 bytes),
// month, day, then hour, minute, second and milliseconds (2 bytes at 8).
int BindDateTime(DB_Stmt* s, uint16_t i, const ParamView& v, Bound* b)
{
    const DS_Column* col = v.col;
    std::vector<unsigned char>& buf = s->inParams[i].values;
    uint32_t elem = col->type == VT_DATE ? 4 : col->type == VT_TIME ? 6 : 10;
    if (!Reserve(buf, static_cast<size_t>(v.rows) * elem))
        return ERR_S1001;
    auto* out = buf.data();
    memset(out, 0, static_cast<size_t>(v.rows) * elem);
    for (uint32_t r = 0; r < v.rows; ++r) {
        unsigned char* o = out + static_cast<size_t>(r) * elem;
        const unsigned char* c = DS_Cell(col, v.first + r);
        if (col->type == VT_TIME) {
            DS_Time t;
            memcpy(&t, c, sizeof t);
            o[0] = static_cast<unsigned char>(t.hour);
            o[1] = static_cast<unsigned char>(t.minute);
            o[2] = static_cast<unsigned char>(t.second);
            continue;
        }
        DS_Timestamp ts{};
        if (col->type == VT_DATE) {
            DS_Date d;
            memcpy(&d, c, sizeof d);
            ts.year = d.year;
            ts.month = d.month;
            ts.day = d.day;
        } else {
            memcpy(&ts, c, sizeof ts);
        }
        // A date of all zeros is sent as NULL, and shows as NULL.
        if (ts.year == 0 && ts.month == 0 && ts.day == 0)
            col->ind[v.first + r] = DS_IND_NULL;
        uint16_t y = static_cast<uint16_t>(ts.year);
        memcpy(o, &y, 2);
        o[2] = static_cast<unsigned char>(ts.month);
        o[3] = static_cast<unsigned char>(ts.day);
        if (col->type == VT_TIMESTAMP) {
            o[4] = static_cast<unsigned char>(ts.hour);
            o[5] = static_cast<unsigned char>(ts.minute);
            o[6] = static_cast<unsigned char>(ts.second);
            uint16_t ms = static_cast<uint16_t>(ts.fraction / 1000000u);
            memcpy(o + 8, &ms, 2);
        }
    }
    b->data = buf.data();
    b->elem = elem;
    return 0;
}

// Bytes holding a NUL into a character column: the text would end there when
// read. Refused rather than cut (22018 posted).
int RefuseNulInText(DB_Stmt* s, const ParamView& v)
{
    const DS_Column* col = v.col;
    for (uint32_t r = 0; r < v.rows; ++r) {
        const uint16_t iv = col->ind[v.first + r];
        if (DS_IsNullInd(iv) || iv == DS_IND_DAE)
            continue;
        bool wide;
        TextRef t = CellBytes(col, v.first + r, &wide);
        if (t.n > 0 && memchr(t.p, 0, t.n) != nullptr) {
            OA_SetError(s->cursor != nullptr ? &s->cursor->errors : nullptr, ERR_22018);
            return ERR_22018;
        }
    }
    return 0;
}

// Text and binary values: elements sized by the longest bound value; text
// as UTF-8 with a terminator, bytes after a 4-byte length.
int BindTextOrBytes(DB_Stmt* s, uint16_t i, const ParamView& v, Bound* b)
{
    const DS_Column* col = v.col;
    const uint16_t* ind = col->ind;
    std::vector<unsigned char>& buf = s->inParams[i].values;
    const bool binary = IsBinaryType(col->type);
    if (binary && IntoCharacterColumn(s, i))
        if (int rc = RefuseNulInText(s, v); rc != 0)
            return rc;
    size_t longest = 0;
    for (uint32_t r = 0; r < v.rows; ++r) {
        if (DS_IsNullInd(ind[v.first + r]) || ind[v.first + r] == DS_IND_DAE)
            continue;
        bool wide;
        TextRef t = CellBytes(col, v.first + r, &wide);
        size_t n = wide ? utf16_utf8_length(reinterpret_cast<const char16_t*>(t.p), t.n) : t.n;
        if (n > longest)
            longest = n;
    }
    size_t elem;
    if (binary) {
        if (longest > TPE_BINARY_SLOT - 4) {
            OA_ErrorList* list = s->cursor != nullptr ? &s->cursor->errors : nullptr;
            OA_SetError(list, ERR_22001);
            return ERR_22001;
        }
        elem = (4 + longest + 3) & ~static_cast<size_t>(3);
    } else {
        elem = longest + 1;
    }
    if (elem > UINT32_MAX || !Reserve(buf, static_cast<size_t>(v.rows) * elem))
        return ERR_S1001;
    auto* out = buf.data();
    for (uint32_t r = 0; r < v.rows; ++r) {
        unsigned char* o = out + static_cast<size_t>(r) * elem;
        uint16_t iv = ind[v.first + r];
        bool wide = false;
        TextRef t{nullptr, 0};
        if (!DS_IsNullInd(iv) && iv != DS_IND_DAE)
            t = CellBytes(col, v.first + r, &wide);
        if (binary) {
            uint32_t n = static_cast<uint32_t>(t.n);
            memcpy(o, &n, 4);
            if (n > 0)
                memcpy(o + 4, t.p, n);
        } else {
            size_t n;
            if (wide)
                n = utf16_to_utf8(reinterpret_cast<const char16_t*>(t.p), t.n, reinterpret_cast<char*>(o), elem - 1,
                                  nullptr);
            else {
                n = t.n;
                if (n > 0)
                    memcpy(o, t.p, n);
            }
            o[n] = 0;
        }
    }
    b->data = buf.data();
    b->elem = static_cast<uint32_t>(elem);
    return 0;
}

// Rewrites the bound rows of a parameter column into the database's layout
// when its ValueType needs it; otherwise points at the cells.
int ConvertParam(DB_Stmt* s, uint16_t i, const ParamView& v, Bound* b)
{
    const DS_Column* col = v.col;
    int16_t sqlType;
    uint32_t flag;
    db_SqlTypeOfValueType(col->type, -999, &sqlType, &flag);
    if (sqlType == -9999) {
        log_error("db_BindInputParam: unsupported parameter type %u", col->type);
        return ERR_S1000;
    }
    b->sqlType = sqlType;
    switch (col->type) {
    case VT_CHAR:
    case VT_BIT:
    case VT_TINYINT:
    case VT_SMALLINT:
    case VT_INTEGER:
    case VT_REAL:
    case VT_DOUBLE:
    case VT_CSTR:
        return BindCells(s, i, v, b);
    case VT_UTINYINT:
    case VT_USMALLINT:
    case VT_UINTEGER:
        return BindUnsigned(s, i, v, b);
    case VT_DATE:
    case VT_TIME:
    case VT_TIMESTAMP:
        return BindDateTime(s, i, v, b);
    default:
        return BindTextOrBytes(s, i, v, b);
    }
}

// The rows' indicators into the ones bound (negative: NULL).
void CopyIndicators(const ParamView& v, int32_t* ind)
{
    const uint16_t* from = v.col->ind + v.first;
    if (v.rows == 1) {
        ind[0] = static_cast<int16_t>(from[0]);  // a row at a time: no loop to set up
        return;
    }
    for (uint32_t r = 0; r < v.rows; ++r)
        ind[r] = static_cast<int16_t>(from[r]);
}

// Whether the last bind of the parameter pointed the descriptor at these
// very cells, of the same type and width, with the same scale and room for
// the indicators: the values are in place already.
bool CellsBoundAlready(const DB_Stmt* s, const DB_InParam& param, const ParamView& v, int16_t scale)
{
    const DB_BoundParam& last = param.bound;
    return last.da == s->in && last.asCells && last.cellType == v.col->type && last.cellWidth == v.col->width &&
           last.scale == scale && v.col->width != 0 && last.data == DS_Cell(v.col, v.first) &&
           param.ind.size() >= v.rows && last.ind == param.ind.data();
}

// Binds the parameter's rows afresh: converted where their type needs it,
// and every descriptor attribute that changed since the last bind set.
int BindAfresh(DB_Stmt* s, uint16_t i, const ParamView& v, int16_t scale)
{
    DB_Conn* db = s->conn;
    DB_InParam& param = s->inParams[i];
    Bound b{};
    int rc = ConvertParam(s, i, v, &b);
    if (rc != 0)
        return rc;
    if (!Reserve(param.ind, v.rows))
        return ERR_S1001;
    int32_t* ind = param.ind.data();
    CopyIndicators(v, ind);
    const uint32_t col = i + 1u;
    // A prepared statement run again binds the same shape: only what changed
    // since the last bind into this descriptor is set.
    DB_BoundParam* last = &param.bound;
    const bool same = last != nullptr && last->da == s->in && last->sqlType == b.sqlType && last->scale == scale &&
                      last->elem == b.elem;
    if (last != nullptr)
        last->da = nullptr;  // unknown until every attribute is set
    if ((!same && (PRO_SQLDA_Set_Col_Attribute_dh_i32_t(s->in, TPE_COL_TYPE, col, b.sqlType, &db->sqlca) < 0 ||
                   PRO_SQLDA_Set_Col_Attribute_dh_i16_t(s->in, TPE_COL_DIRECTION, col, 1, &db->sqlca) < 0 ||
                   PRO_SQLDA_Set_Col_Attribute_dh_i16_t(s->in, TPE_COL_SCALE, col, scale, &db->sqlca) < 0 ||
                   PRO_SQLDA_Set_Col_Attribute_dh_u32_t(s->in, TPE_COL_LENGTH, col, b.elem, &db->sqlca) < 0)) ||
        ((!same || last->data != b.data) &&
         PRO_SQLDA_Set_Col_Attribute_void_p(s->in, TPE_COL_DATA, col, b.data, &db->sqlca) < 0) ||
        ((!same || last->ind != ind) &&
         PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(s->in, TPE_COL_INDICATOR, col, ind, &db->sqlca) < 0))
        return DB_StmtPost(s, ERR_S1000);
    if (last != nullptr) {
        const bool asCells = v.col->width != 0 && b.data == DS_Cell(v.col, v.first);
        *last = DB_BoundParam{s->in, b.sqlType, scale, b.elem, b.data, ind, asCells, v.col->type, v.col->width};
    }
    return 0;
}

// Binds parameter i's rows: only their indicators when the cells themselves
// are bound already, else afresh.
inline int BindOne(DB_Stmt* s, uint16_t i, const ParamView& v, const SCR_ParamDesc* desc)
{
    DB_InParam& param = s->inParams[i];
    const int16_t scale = desc != nullptr ? static_cast<int16_t>(desc->decimalDigits) : 0;
    if (CellsBoundAlready(s, param, v, scale)) {
        CopyIndicators(v, param.ind.data());
        return 0;
    }
    return BindAfresh(s, i, v, scale);
}

}  // namespace

// Binds parameter rows [first, first + rows) of the parameter Dataset. The
// Dataset holds the input and input/output values only: for a procedure call
// the walk follows each parameter's direction (slot 18), taking the next
// input column for an input or input/output and the next column of the
// output row for an output or input/output. The return-value marker of
// {?=call} is the first description and has no database parameter.
int DB_BindRows(DB_Stmt* s, uint32_t first, uint32_t rows)
{
    OA_Cursor* c = s->cursor;
    Dataset* ps = c->params;
    const bool proc = (c->reqFlags & kOaReqProcedure) != 0;
    if (ps != nullptr && static_cast<uint64_t>(first) + rows > ps->rows_alloc) {
        OA_SetError(&c->errors, ERR_07001);
        return ERR_07001;
    }
    DB_Conn* db = s->conn;
    // A statement run again with as many rows finds the size set already.
    if (s->in->arraysize != rows && PRO_SQLDA_Set_DA_Attribute_dh_u32_t(s->in, TPE_DA_ARRAYSIZE, rows, &db->sqlca) < 0)
        return DB_StmtPost(s, ERR_S1000);
    const uint16_t start = (c->reqFlags & kOaReqReturnValue) ? 1 : 0;
    if (!proc && ps != nullptr && ps->col_count >= s->inCount) {
        // Every parameter an input: parameter i is column i.
        for (uint16_t i = 0; i < s->inCount; ++i) {
            const uint32_t k = i + start;
            const SCR_ParamDesc* desc = k < c->paramDescCount ? &c->paramDescs[k] : nullptr;
            if (int rc = BindOne(s, i, ParamView{&ps->columns[i], first, rows}, desc); rc != 0)
                return rc;
        }
        return 0;
    }
    uint16_t column = 0;
    int32_t outCol = start;  // the return value is column 0 of the output row
    for (uint16_t i = 0; i < s->inCount; ++i) {
        const uint32_t k = i + start;
        const SCR_ParamDesc* desc = k < c->paramDescCount ? &c->paramDescs[k] : nullptr;
        const uint16_t dir = proc && desc != nullptr ? desc->direction : static_cast<uint16_t>(SQL_PARAM_INPUT);
        int rc;
        if (dir == SQL_PARAM_OUTPUT) {
            if ((rc = DB_BindProcParam(s, i, dir, outCol++)) != 0)
                return rc;
            continue;
        }
        if (ps == nullptr || column >= ps->col_count) {
            OA_SetError(&c->errors, ERR_07001);
            return ERR_07001;
        }
        ParamView v{&ps->columns[column++], first, rows};
        if ((rc = BindOne(s, i, v, desc)) != 0)
            return rc;
        if (proc && (rc = DB_BindProcParam(s, i, dir, dir == SQL_PARAM_INPUT_OUTPUT ? outCol++ : -1)) != 0)
            return rc;
    }
    return 0;
}
