// The database cursor layer: one statement of an agent cursor through the
// ESQL-92 library. Prepare under a fresh statement id, describe results and
// parameters, bind parameter values (rewritten into the database's layouts
// where their ValueType needs it), declare and open or execute, fetch blocks
// of rows straight into the caller's Dataset, close.
//
// Every step stops at its first failure and reports it: database errors are
// posted on the agent cursor's error list, the result is the row.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "drv_pro9/agent.h"
#include "scrs/dataset/dsc.h"
#include "util/util.h"

namespace {

std::atomic<uint64_t> g_stmtIdCounter{1};

int Post(DB_Stmt* s, int row)
{
    OA_PostSqlcaErrors(s->cursor != nullptr ? &s->cursor->errors : nullptr, &s->conn->sqlca);
    return row;
}

// The row of a failed run: ERR_S1008 for a cancelled one, else ERR_S1000.
int FailRow(int32_t code) { return code == TPE_E_CANCELLED ? kOaRowCancelled : static_cast<int>(ERR_S1000); }

// Makes the statement's connection current; a failure is posted on the
// cursor and ends the operation.
int MakeCurrent(DB_Stmt* s)
{
    DB_Conn* db = s->conn;
    if (db == nullptr)
        return ERR_S1000;
    if (tpe_sql_setconnection(db->name != nullptr ? db->name : "", &db->sqlca) < 0)
        return Post(s, ERR_S1000);
    return 0;
}

bool Wide(const DB_Stmt* s)
{
#if DRV_UNICODE
    return s->conn != nullptr && s->conn->conn != nullptr && s->conn->conn->wide;
#else
    (void)s;
    return false;
#endif
}

uint32_t OdbcVersion(const DB_Stmt* s)
{
    return s->conn != nullptr && s->conn->conn != nullptr ? s->conn->conn->odbcVersion : 2;
}

template <class T>
void FreeArray(T*& p)
{
    free(p);
    p = nullptr;
}

void FreeOutputArrays(DB_Stmt* s)
{
    s->outCols.clear();
    s->outCols.shrink_to_fit();
    s->outCount = 0;
}

void FreeInputArrays(DB_Stmt* s)
{
    s->inParams.clear();
    s->inParams.shrink_to_fit();
    s->inCount = 0;
}

// Per-column records for n columns; false when memory runs out.
template <class T>
bool MakeRecords(std::vector<T>& v, uint32_t n)
{
    try {
        v.assign(n, T{});
        return true;
    } catch (...) {
        return false;
    }
}

// Describes into a descriptor of `kind`, growing it once to the reported
// size. The descriptor, or null with the row in *rc.
PRO_SQLDA* Describe(DB_Stmt* s, int32_t kind, int* rc)
{
    DB_Conn* db = s->conn;
    auto run = [&](PRO_SQLDA* da) {
        return kind == TPE_DA_OUTPUT ? tpe_sqldescribe(db->tmh, db->dbh, s->handle, da, &db->sqlca)
                                     : tpe_sqldescribe_input(db->tmh, db->dbh, s->handle, da, &db->sqlca);
    };
    PRO_SQLDA* da = PRO_SQLDA_Allocate(1, kind);
    if (da == nullptr) {
        *rc = ERR_S1001;
        return nullptr;
    }
    if (run(da) < 0) {
        PRO_SQLDA_Deallocate(da);
        *rc = Post(s, ERR_S1000);
        return nullptr;
    }
    if (da->count < 0) {
        uint32_t n = static_cast<uint32_t>(-da->count);
        PRO_SQLDA_Deallocate(da);
        da = PRO_SQLDA_Allocate(n, kind);
        if (da == nullptr) {
            *rc = ERR_S1001;
            return nullptr;
        }
        if (run(da) < 0 || da->count < 0) {
            PRO_SQLDA_Deallocate(da);
            *rc = Post(s, ERR_S1000);
            return nullptr;
        }
    }
    *rc = 0;
    return da;
}

// Grows a buffer to at least `bytes` (one at least, so that it has an
// address); false when memory runs out.
template <class T>
bool Reserve(std::vector<T>& buf, size_t count)
{
    if (count < 1)
        count = 1;
    if (buf.size() >= count)
        return true;
    try {
        buf.resize(count);
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Parameter values
// ---------------------------------------------------------------------------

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

int BindOne(DB_Stmt* s, uint16_t i, const ParamView& v, const SCR_ParamDesc* desc)
{
    DB_Conn* db = s->conn;
    Bound b{};
    int rc = ConvertParam(s, i, v, &b);
    if (rc != 0)
        return rc;
    DB_InParam& param = s->inParams[i];
    if (!Reserve(param.ind, v.rows))
        return ERR_S1001;
    int32_t* ind = param.ind.data();
    for (uint32_t r = 0; r < v.rows; ++r)
        ind[r] = static_cast<int16_t>(v.col->ind[v.first + r]);
    const uint32_t col = i + 1u;
    int16_t scale = desc != nullptr ? static_cast<int16_t>(desc->decimalDigits) : 0;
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
        return Post(s, ERR_S1000);
    if (last != nullptr)
        *last = DB_BoundParam{s->in, b.sqlType, scale, b.elem, b.data, ind};
    return 0;
}

// Clears the re-prepare mark. The database keeps its statements prepared
// across the end of a transaction, so nothing has to be prepared again; an
// open result is closed as a new run begins.
void TakeReprepare(DB_Stmt* s)
{
    if (s->cursor != nullptr)
        s->cursor->flags &= static_cast<uint16_t>(~kOaCurReprepare);
}

bool NeedsBinding(const DB_Stmt* s)
{
    const OA_Cursor* c = s->cursor;
    return c != nullptr && (c->reqFlags & kOaReqMarkers) && !(c->reqFlags & kOaReqProcedure);
}

}  // namespace

int DB_StmtPost(DB_Stmt* s, int row) { return Post(s, row); }
int DB_StmtMakeCurrent(DB_Stmt* s) { return MakeCurrent(s); }
bool DB_StmtWide(const DB_Stmt* s) { return Wide(s); }

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

int DB_AllocStatement(DB_Conn* conn, OA_Cursor* cursor, DB_Stmt** out)
{
    *out = nullptr;
    auto* stmt = new (std::nothrow) DB_Stmt();
    if (stmt == nullptr)
        return ERR_S1001;
    stmt->conn = conn;
    stmt->cursor = cursor;
    *out = stmt;
    return 0;
}

int DB_FreeStmtBuffers(DB_Stmt* s)
{
    if (s == nullptr)
        return 0;
    FreeOutputArrays(s);
    FreeInputArrays(s);
    if (s->in != nullptr)
        PRO_SQLDA_Deallocate(s->in);
    if (s->out != nullptr)
        PRO_SQLDA_Deallocate(s->out);
    s->in = s->out = nullptr;
    FreeArray(s->fetchInd);
    s->fetchIndCount = 0;
    DS_Delete(s->procOut);  // Dataset records come from DS_New
    s->procOut = nullptr;
    FreeArray(s->procConvFlags);
    s->procOutCount = 0;
    DB_FreeProcBuffers(s);
    return 0;
}

// Gives the statement's database cursor back. The handle alone names it (a
// connection already closed answers an error, which changes nothing).
static void DropDbCursor(DB_Stmt* stmt)
{
    if (stmt->handle == nullptr)
        return;
    tpe_sqlca_t ca{};
    tpe_drop_cursor(nullptr, nullptr, stmt->handle, &ca);
    stmt->handle = nullptr;
}

void DB_FreeStatement(DB_Stmt* stmt)
{
    if (stmt == nullptr)
        return;
    DB_FreeStmtBuffers(stmt);
    DropDbCursor(stmt);
    delete stmt;
}

// ---------------------------------------------------------------------------
// Prepare and describe
// ---------------------------------------------------------------------------

int DB_Prepare(DB_Stmt* s)
{
    OA_Cursor* c = s->cursor;
    DB_Conn* db = s->conn;
    if (c == nullptr || c->translated == nullptr)
        return ERR_S1000;
    int rc = MakeCurrent(s);
    if (rc != 0)
        return rc;
    // A statement id unique in the process: a counter and the cursor handle.
    // The cursor of an earlier prepare goes first.
    DropDbCursor(s);
    uint64_t n = g_stmtIdCounter.fetch_add(1, std::memory_order_relaxed);
    uint64_t h = c->handle;
    memcpy(s->id, &n, 8);
    memcpy(s->id + 8, &h, 8);
    s->kind = c->kind;
    tpe_cursor_t handle = nullptr;
    if (tpe_set_cursor(db->tmh, db->dbh, &handle, s->id, 1, c->translated, &db->sqlca) < 0)
        return Post(s, ERR_S1000);
    s->handle = handle;
    if (c->name != nullptr && tpe_set_cursorname(handle, c->name, &db->sqlca) < 0)
        return Post(s, ERR_S1000);
    if (tpe_sqlprepare(db->tmh, db->dbh, handle, &db->sqlca) < 0)
        return Post(s, ERR_37000);
    return 0;
}

int DB_DescribeOutput(DB_Stmt* s)
{
    OA_Cursor* c = s->cursor;
    int rc = MakeCurrent(s);
    if (rc != 0)
        return rc;
    PRO_SQLDA* da = Describe(s, TPE_DA_OUTPUT, &rc);
    if (da == nullptr)
        return rc;
    FreeOutputArrays(s);
    if (s->out != nullptr)
        PRO_SQLDA_Deallocate(s->out);
    s->out = da;
    uint32_t n = static_cast<uint32_t>(da->count);
    if (n > 0xFFFF) {
        return ERR_S1000;
    }
    ColDesc_Free(c->cols, c->colCount);
    c->colCount = 0;
    c->cols = ColDesc_Alloc(n);
    if (c->cols == nullptr || !MakeRecords(s->outCols, n)) {
        FreeOutputArrays(s);
        ColDesc_Free(c->cols, 0);
        c->cols = nullptr;
        return ERR_S1001;
    }
    s->outCount = static_cast<uint16_t>(n);
    c->colCount = static_cast<uint16_t>(n);
    const bool wide = Wide(s);
    const uint32_t version = OdbcVersion(s);
    for (uint32_t i = 0; i < n; ++i) {
        DB_OutCol& oc = s->outCols[i];
        rc = db_MapColumnType(&c->cols[i], i, da, &oc.interm, &oc.reportedType, &oc.updatability, wide, version);
        if (rc != 0)
            return rc;
        if (oc.interm)
            oc.elem = db_IntermElemSize(da->cols[i].type, da->cols[i].length);
    }
    return 0;
}

int DB_DescribeInput(DB_Stmt* s)
{
    OA_Cursor* c = s->cursor;
    int rc = MakeCurrent(s);
    if (rc != 0)
        return rc;
    PRO_SQLDA* da = Describe(s, TPE_DA_INPUT, &rc);
    if (da == nullptr)
        return rc;
    FreeInputArrays(s);
    if (s->in != nullptr)
        PRO_SQLDA_Deallocate(s->in);
    s->in = da;
    uint32_t n = static_cast<uint32_t>(da->count);
    if (n > 0xFFFF)
        return ERR_S1000;
    ColDesc_Free(c->pars, c->parCount);
    c->parCount = 0;
    c->pars = ColDesc_Alloc(n);
    if (c->pars == nullptr || !MakeRecords(s->inParams, n)) {
        FreeInputArrays(s);
        ColDesc_Free(c->pars, 0);
        c->pars = nullptr;
        return ERR_S1001;
    }
    s->inCount = static_cast<uint16_t>(n);
    c->parCount = static_cast<uint16_t>(n);
    const bool wide = Wide(s);
    const uint32_t version = OdbcVersion(s);
    for (uint32_t i = 0; i < n; ++i) {
        ColDesc* d = &c->pars[i];
        memcpy(d->name, "*I", 3);
        d->db_type = -9999;
        d->sql_type = SQL_VARCHAR;
        d->flags = 2;
        d->value_type = VT_CSTR;
        uint32_t flag;
        int16_t reported;
        rc = db_MapColumnType(d, i, da, &flag, &reported, nullptr, wide, version);
        if (rc != 0)
            return rc;
        d->flags &= ~COLDESC_UPD_MASK;
    }
    return 0;
}

int DB_DescribeInputUnknown(DB_Stmt* s, uint16_t n)
{
    int rc = DB_DescribeInput(s);
    if (rc != 0)
        return rc;
    OA_Cursor* c = s->cursor;
    for (uint16_t i = 0; i < n && i < c->parCount; ++i)
        memcpy(c->pars[i].name, "*U", 3);
    return 0;
}

// ---------------------------------------------------------------------------
// Parameters, declare, open, execute
// ---------------------------------------------------------------------------

namespace {

// Binds parameter rows [first, first + rows) of the parameter Dataset. The
// Dataset holds the input and input/output values only: for a procedure call
// the walk follows each parameter's direction (slot 18), taking the next
// input column for an input or input/output and the next column of the
// output row for an output or input/output. The return-value marker of
// {?=call} is the first description and has no database parameter.
int BindRows(DB_Stmt* s, uint32_t first, uint32_t rows)
{
    OA_Cursor* c = s->cursor;
    Dataset* ps = c->params;
    const bool proc = (c->reqFlags & kOaReqProcedure) != 0;
    if (ps != nullptr && static_cast<uint64_t>(first) + rows > ps->rows_alloc) {
        OA_SetError(&c->errors, ERR_07001);
        return ERR_07001;
    }
    DB_Conn* db = s->conn;
    if (PRO_SQLDA_Set_DA_Attribute_dh_u32_t(s->in, TPE_DA_ARRAYSIZE, rows, &db->sqlca) < 0)
        return Post(s, ERR_S1000);
    uint16_t column = 0;
    const uint16_t start = (c->reqFlags & kOaReqReturnValue) ? 1 : 0;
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

// A parameter row marked to be skipped (in any column).
bool SkippedRow(const Dataset* ps, uint32_t row)
{
    for (uint16_t c = 0; c < ps->col_count; ++c)
        if (ps->columns[c].ind != nullptr && ps->columns[c].ind[row] == DS_IND_SKIP)
            return true;
    return false;
}

}  // namespace

int DB_BindParams(DB_Stmt* s)
{
    OA_Cursor* c = s->cursor;
    Dataset* ps = c->params;
    if (s->in == nullptr || s->inCount == 0)
        return 0;
    if (c->reqFlags & kOaReqProcedure)
        return BindRows(s, 0, 1);  // a call runs once, with the first row
    if (ps == nullptr) {
        OA_SetError(&c->errors, ERR_07001);
        return ERR_07001;
    }
    if (c->kind == DB_Kind::Select)
        return BindRows(s, c->execCount, 1);
    return BindRows(s, 0, ps->row_count > 0 ? ps->row_count : 1);
}

int DB_OpenCursor(DB_Stmt* s)
{
    int rc = MakeCurrent(s);
    if (rc != 0)
        return rc;
    TakeReprepare(s);
    if (NeedsBinding(s) && (rc = DB_BindParams(s)) != 0)
        return rc;
    DB_Conn* db = s->conn;
    if (tpe_sqldeclare(db->tmh, db->dbh, s->handle, s->in, &db->sqlca) < 0)
        return Post(s, ERR_S1000);
    return 0;
}

int DB_SqlOpen(DB_Stmt* s)
{
    int rc = MakeCurrent(s);
    if (rc != 0)
        return rc;
    DB_Conn* db = s->conn;
    s->failedRow.reset();
    // The parameters were bound by the declare just before.
    if (int32_t code = tpe_sqlopen(db->tmh, db->dbh, s->handle, s->in, &db->sqlca); code < 0)
        return Post(s, FailRow(code));
    return 0;
}

int DB_Execute(DB_Stmt* s)
{
    int rc = MakeCurrent(s);
    if (rc != 0)
        return rc;
    TakeReprepare(s);
    DB_Conn* db = s->conn;
    OA_Cursor* c = s->cursor;
    const Dataset* ps = c->params;
    const uint32_t total = ps != nullptr && ps->row_count > 0 ? ps->row_count : 1;
    bool skips = false;
    if (NeedsBinding(s) && s->in != nullptr && s->inCount > 0 && ps != nullptr && ps->rows_alloc >= total)
        for (uint32_t r = 0; r < total && !skips; ++r)
            skips = SkippedRow(ps, r);
    if (!skips) {
        if (NeedsBinding(s) && (rc = DB_BindParams(s)) != 0)
            return rc;
        if (int32_t code = tpe_sqlexecute(db->tmh, db->dbh, s->handle, s->in, &db->sqlca); code < 0)
            return Post(s, FailRow(code));
        c->rowCount = db->sqlca.sqlrows_affected;
        return 0;
    }
    // Rows marked to be skipped are left out: each run of rows between them
    // is executed on its own.
    uint32_t affected = 0;
    for (uint32_t r = 0; r < total;) {
        if (SkippedRow(ps, r)) {
            ++r;
            continue;
        }
        uint32_t end = r;
        while (end < total && !SkippedRow(ps, end))
            ++end;
        if ((rc = BindRows(s, r, end - r)) != 0)
            return rc;
        if (int32_t code = tpe_sqlexecute(db->tmh, db->dbh, s->handle, s->in, &db->sqlca); code < 0)
            return Post(s, FailRow(code));
        affected += db->sqlca.sqlrows_affected;
        r = end;
    }
    c->rowCount = affected;
    return 0;
}

// ---------------------------------------------------------------------------
// Fetch
// ---------------------------------------------------------------------------

int DB_Fetch(DB_Stmt* s, Dataset* ds, uint32_t want, bool* endOfData)
{
    DB_Conn* db = s->conn;
    *endOfData = false;
    ds->row_count = 0;
    const uint16_t n = s->outCount;
    if (ds->col_count != n || want == 0 || want > ds->rows_alloc || s->out == nullptr)
        return ERR_S1000;
    if (s->failedRow != nullptr) {
        // The failed row's turn: its messages, no rows. They join those of
        // an earlier failed row of the same rowset, read together.
        db->sqlca = *s->failedRow;
        s->failedRow.reset();
        OA_ErrorList* list = s->cursor != nullptr ? &s->cursor->errors : nullptr;
        const uint32_t keep = list != nullptr ? list->keep : 0;
        if (list != nullptr)
            list->keep = 1;
        Post(s, 0);
        if (list != nullptr)
            list->keep = keep;
        return ERR_01S01;
    }
    int rc = MakeCurrent(s);
    if (rc != 0)
        return rc;
    size_t needInd = static_cast<size_t>(want) * (n > 0 ? n : 1);
    if (needInd > s->fetchIndCount) {
        auto* p = static_cast<int32_t*>(realloc(s->fetchInd, needInd * sizeof(int32_t)));
        if (p == nullptr)
            return ERR_S1001;
        s->fetchInd = p;
        s->fetchIndCount = needInd;
    }
    if (PRO_SQLDA_Set_DA_Attribute_dh_u32_t(s->out, TPE_DA_ARRAYSIZE, want, &db->sqlca) < 0)
        return Post(s, ERR_S1000);
    for (uint16_t c = 0; c < n; ++c) {
        void* data;
        uint32_t elem;
        DB_OutCol& oc = s->outCols[c];
        if (oc.interm) {
            elem = oc.elem;
            if (!Reserve(oc.buffer, static_cast<size_t>(want) * elem))
                return ERR_S1001;
            data = oc.buffer.data();
        } else {
            data = ds->columns[c].data;
            elem = ds->columns[c].width;
        }
        const uint32_t col = c + 1u;
        if (PRO_SQLDA_Set_Col_Attribute_void_p(s->out, TPE_COL_DATA, col, data, &db->sqlca) != 0 ||
            PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(s->out, TPE_COL_INDICATOR, col,
                                                   s->fetchInd + static_cast<size_t>(c) * want, &db->sqlca) != 0 ||
            PRO_SQLDA_Set_Col_Attribute_dh_u32_t(s->out, TPE_COL_LENGTH, col, elem, &db->sqlca) != 0)
            return Post(s, ERR_S1000);
    }
    int32_t code = tpe_sqlfetch(db->tmh, db->dbh, s->handle, s->out, &db->sqlca);
    if (code < 0) {
        // A row that failed after others: those are delivered now, the
        // failure with the next call, and the rows after it after that.
        const uint32_t before = db->sqlca.sqlrows_fetched;
        if (before == 0 || before >= want || code == TPE_E_CANCELLED)
            return Post(s, FailRow(code));
        s->failedRow.reset(new (std::nothrow) tpe_sqlca_t(db->sqlca));
        if (s->failedRow == nullptr)
            return Post(s, FailRow(code));
        ds->row_count = before;
        return DB_ReadRow(s, ds);
    }
    if (code == TPE_NOT_FOUND)
        *endOfData = true;
    ds->row_count = db->sqlca.sqlrows_fetched & 0xFFFF;
    return DB_ReadRow(s, ds);
}

int DB_ReadRow(DB_Stmt* s, Dataset* ds)
{
    const uint32_t rows = ds->row_count;
    const uint32_t want = s->out != nullptr ? s->out->arraysize : 0;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        DS_Column* col = &ds->columns[c];
        const int32_t* in = s->fetchInd + static_cast<size_t>(c) * want;
        for (uint32_t r = 0; r < rows; ++r)
            col->ind[r] = in[r] < 0 ? DS_IND_NULL : in[r] > 0 ? 1 : 0;
        if (s->outCols[c].interm && rows > 0) {
            int rc = db_ConvColumn(col, s->outCols[c].buffer.data(), s->outCols[c].elem, s->out->cols[c].type, rows,
                                   col->ind);
            if (rc != 0) {
                if (s->cursor != nullptr)
                    OA_SetError(&s->cursor->errors, static_cast<uint32_t>(rc));
                return rc;
            }
        }
    }
    return 0;
}

int DB_Close(DB_Stmt* s)
{
    if (s == nullptr || s->handle == nullptr)
        return 0;
    s->failedRow.reset();
    // A procedure call has a result to close once it was opened.
    if (s->kind != DB_Kind::Select && !s->procOpen)
        return 0;
    s->procOpen = 0;
    int rc = MakeCurrent(s);
    if (rc != 0)
        return rc;
    DB_Conn* db = s->conn;
    if (tpe_sqlclose(db->tmh, db->dbh, s->handle, &db->sqlca) < 0)
        return Post(s, ERR_S1000);
    return 0;
}

int DB_Interrupt(DB_Conn* db)
{
    if (db == nullptr || db->dbh == nullptr)
        return ERR_S1000;
    // A SQLCA of its own: the connection's belongs to the running thread.
    tpe_sqlca_t ca{};
    return tpe_sql_interrupt(db->dbh, &ca) < 0 ? static_cast<int>(ERR_S1000) : 0;
}

int DB_MoreResults(DB_Stmt*) { return 0; }
int DB_NextResult(DB_Stmt*) { return ERR_IM901; }
int DB_GetDataPiece(DB_Stmt*) { return ERR_S1C00; }
