// The database cursor layer: one statement of an agent cursor through the
// ESQL-92 library. Prepare under a fresh statement id, describe results and
// parameters, bind parameter values (rewritten into the database's layouts
// where their ValueType needs it), declare and open or execute, fetch blocks
// of rows straight into the caller's Dataset, close.
//
// Every step stops at its first failure and reports it: database errors are
// posted on the agent cursor's error list, the result is the row.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "dataset/dsc.h"
#include "drv_pro9/db_cursor_int.h"
#include "util/util.h"

namespace {

int Post(DB_Stmt* s, int row)
{
    OA_PostSqlcaErrors(s->cursor != nullptr ? &s->cursor->errors : nullptr, &s->conn->sqlca);
    return row;
}

// The row of a failed run: ERR_S1008 for a cancelled one, else ERR_S1000.
int FailRow(int32_t code) { return code == TPE_E_CANCELLED ? kOaRowCancelled : static_cast<int>(ERR_S1000); }

// A failed run (declare, open, execute): its row with the SQLCA's messages
// posted; a statement the database can no longer run as it was described
// (TPE_E_CHANGED) posts nothing and asks to be prepared again.
int RunFailed(DB_Stmt* s, int32_t code)
{
    if (code == TPE_E_CHANGED) {
        tpe_sqlc_clear(&s->conn->sqlca);
        return OA_ROW_PREPARE_AGAIN;
    }
    return Post(s, FailRow(code));
}

// Makes the statement's connection current; a failure is posted on the
// cursor and ends the operation.
int MakeCurrent(DB_Stmt* s)
{
    DB_Conn* db = s->conn;
    if (db == nullptr)
        return ERR_S1000;
    if (DB_SetConnection(db) < 0)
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

int DB_StmtRunFailed(DB_Stmt* s, int32_t code) { return RunFailed(s, code); }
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
    // A statement id unique in the connection (which the library's ids name
    // cursors of): the connection's count of prepares and the cursor handle.
    // The cursor of an earlier prepare goes first.
    DropDbCursor(s);
    uint64_t n = ++db->statementsPrepared;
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
        return DB_BindRows(s, 0, 1);  // a call runs once, with the first row
    if (ps == nullptr) {
        OA_SetError(&c->errors, ERR_07001);
        return ERR_07001;
    }
    if (c->kind == DB_Kind::Select)
        return DB_BindRows(s, c->execCount, 1);
    return DB_BindRows(s, 0, ps->row_count > 0 ? ps->row_count : 1);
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
    if (int32_t code = tpe_sqldeclare(db->tmh, db->dbh, s->handle, s->in, &db->sqlca); code < 0)
        return RunFailed(s, code);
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
        return RunFailed(s, code);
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
            return RunFailed(s, code);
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
        if ((rc = DB_BindRows(s, r, end - r)) != 0)
            return rc;
        if (int32_t code = tpe_sqlexecute(db->tmh, db->dbh, s->handle, s->in, &db->sqlca); code < 0)
            return RunFailed(s, code);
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
        int32_t* ind = s->fetchInd + static_cast<size_t>(c) * want;
        if (data == oc.boundData && ind == oc.boundInd && elem == oc.boundLen)
            continue;
        oc.boundData = nullptr;
        if (PRO_SQLDA_Set_Col_Attribute_void_p(s->out, TPE_COL_DATA, col, data, &db->sqlca) != 0 ||
            PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(s->out, TPE_COL_INDICATOR, col, ind, &db->sqlca) != 0 ||
            PRO_SQLDA_Set_Col_Attribute_dh_u32_t(s->out, TPE_COL_LENGTH, col, elem, &db->sqlca) != 0)
            return Post(s, ERR_S1000);
        oc.boundData = data;
        oc.boundInd = ind;
        oc.boundLen = elem;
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
        // Negative: NULL (all ones); positive: 1; 0 stays 0. Without
        // branches, so that the loop runs a vector at a time.
        static_assert(DS_IND_NULL == 0xFFFF);
        for (uint32_t r = 0; r < rows; ++r)
            col->ind[r] = static_cast<uint16_t>((in[r] >> 31) | static_cast<int32_t>(in[r] > 0));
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
