// Agent cursors: the agent's half of a statement. Allocation and release
// (slots 7, 8), names (9, 10), prepare (11), parameters (12, 18), execute
// (13), descriptions (15, 16), native SQL (17), fetch (19), close (20), more
// results (24), execute-direct (43), cancel (53) and the execute with lent
// parameters (66). The database work is the cursor layer's (db-cursor.cc);
// this file keeps the cursor's state and applies the transaction rules
// (autocommit commits after every statement that is not a SELECT and at the
// end of a SELECT's rows).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dataset/dsc.h"
#include "drv_pro9/agent.h"
#include "drv_pro9/db_escape.h"
#include "drv_pro9/oa_catalog.h"
#include "util/util.h"

namespace {

void FreeDataset(Dataset*& ds)
{
    DS_Delete(ds);  // Dataset records come from DS_New
    ds = nullptr;
}

// The parameter rows of the cursor from now on; the ones held before are
// freed when they were the cursor's own.
void HoldParams(OA_Cursor* c, Dataset* params, OA_ParamsHold hold)
{
    if (c->params != params && c->paramsHold == OA_ParamsHold::Owned)
        FreeDataset(c->params);
    c->params = params;
    c->paramsHold = params != nullptr ? hold : OA_ParamsHold::Owned;
}

int EscGetOption(void* conn, uint32_t cls, uint32_t option, void* out)
{
    return DB_GetOption(static_cast<DB_Conn*>(conn), cls, option, out);
}

void EscPostError(void* target, uint32_t row, const char* message)
{
    OA_ErrorRec* rec = OA_MakeError(row);
    if (rec == nullptr)
        return;
    if (message != nullptr)
        snprintf(rec->text, sizeof rec->text, "%s", message);
    OA_ErrorListAppend(static_cast<OA_ErrorList*>(target), rec);
}

DB_EscapeConn EscapeConn(OA_Conn* conn, OA_ErrorList* errors)
{
    return DB_EscapeConn{conn->db, EscGetOption, errors, EscPostError};
}

// Parameter markers of a text taken as it stands: '?' outside strings,
// quoted names and comments.
uint16_t CountMarkers(const char* text)
{
    uint32_t n = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\'' || *p == '"') {
            char q = *p++;
            while (*p != 0 && *p != q)
                ++p;
            if (*p == 0)
                break;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p != 0 && *p != '\n')
                ++p;
            if (*p == 0)
                break;
        } else if (*p == '?') {
            ++n;
        }
    }
    return n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n);
}

// Copies a text out: the whole text, or a cut at a character boundary with a
// terminator and 19. The length out receives the full length (clamped to
// 65535). A missing buffer only reports the length.
int CopyOut(const char* text, char* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    size_t len = strlen(text);
    if (lenOut != nullptr)
        *lenOut = static_cast<uint16_t>(len > 0xFFFF ? 0xFFFF : len);
    if (buffer == nullptr || bufLen == 0)
        return len == 0 || buffer == nullptr ? 0 : static_cast<int>(ERR_01004);
    if (len < bufLen) {
        memcpy(buffer, text, len + 1);
        return 0;
    }
    size_t n = utf8_cut(text, len, bufLen - 1u);
    memcpy(buffer, text, n);
    buffer[n] = 0;
    return ERR_01004;
}

bool AutocommitEnd(const OA_Cursor* c) { return c->conn->autocommit && c->conn->endResultCommit; }

// Commits at the end of a SELECT's rows under autocommit.
void EndOfResult(OA_Cursor* c)
{
    if (AutocommitEnd(c))
        OA_Transact(c->conn, OA_TXN_COMMIT);
}

// Extended column-attribute list: kOaAttrsPerCol entries for columns 0..n.
void FreeAttrs(OA_Cursor* c)
{
    free(c->attrs);
    c->attrs = nullptr;
    c->attrCount = 0;
}

// Defines the caller's Dataset for `rows` rows of the result, reusing its
// arrays when it already has this result's layout and room enough.
int DefineRows(OA_Cursor* c, uint32_t rows, Dataset* out)
{
    bool same = out->columns != nullptr && out->col_count == c->colCount && out->cols_alloc >= c->colCount &&
                out->rows_alloc >= rows;
    for (uint16_t i = 0; same && i < c->colCount; ++i) {
        const DS_Column& col = out->columns[i];
        same = col.type == c->cols[i].value_type &&
               col.width == DS_ColumnWidth(c->cols[i].value_type, c->cols[i].value_length) && col.data != nullptr;
    }
    if (same) {
        // Long values of the previous block are released; the rest is overwritten.
        for (uint16_t i = 0; i < c->colCount; ++i) {
            DS_Column* col = &out->columns[i];
            if (!DS_IsLongType(col->type))
                continue;
            for (uint32_t r = 0; r < out->row_count && r < out->rows_alloc; ++r) {
                DS_LongCell lc = DS_LongGet(col, r);
                if (lc.ptr != nullptr) {
                    free(lc.ptr);
                    DS_LongSet(col, r, DS_LongCell{0, 0, nullptr});
                }
            }
        }
        out->row_count = 0;
        return 0;
    }
    DS_Free(out);
    if (DS_DefineFromDescs(c->cols, c->colCount, rows, out) != 0) {
        DS_Free(out);
        return ERR_S1001;
    }
    return 0;
}

// Rows of one fetch block: as asked, but a block of very wide rows (long
// VARCHAR columns) is kept within kOaBlockBytes, and never below one row.
// The caller reads on until an empty block, so a shorter block loses nothing.
constexpr uint64_t kOaBlockBytes = 16u << 20;

uint32_t BlockRows(const OA_Cursor* c, uint32_t want)
{
    uint64_t row = 0;
    for (uint16_t i = 0; i < c->colCount; ++i) {
        row += 2 + DS_ColumnWidth(c->cols[i].value_type, c->cols[i].value_length);
        if (c->db != nullptr && i < c->db->outCols.size())
            row += c->db->outCols[i].elem;
    }
    if (row == 0)
        return want;
    uint64_t fit = kOaBlockBytes / row;
    if (fit < 1)
        fit = 1;
    return want > fit ? static_cast<uint32_t>(fit) : want;
}

int CloseCursor(OA_Cursor* c)
{
    const bool wasOpen = (c->flags & kOaCurExecuted) != 0;
    // A result left before its end still ends its transaction under autocommit.
    const bool pending =
        (c->flags & kOaCurHasResult) && !(c->flags & kOaCurEndOfRows) && c->resultMode != OA_ResultMode::TypeInfo;
    c->flags &= static_cast<uint16_t>(~(kOaCurEndOfRows | kOaCurExecuted | kOaCurHasResult));
    c->rowsDelivered = 0;
    c->resultMode = OA_ResultMode::Statement;
    // A pending data-at-execution exchange ends with the cursor.
    OA_EndDataAtExec(c);
    if (!wasOpen)
        return 0;
    int rc = DB_Close(c->db);
    if (pending)
        EndOfResult(c);
    return rc;
}

}  // namespace

// ---------------------------------------------------------------------------
// Allocation and release (slots 7, 8)
// ---------------------------------------------------------------------------

int OA_AllocCursor(uint32_t connHandle, uint32_t* cursorOut)
{
    if (cursorOut == nullptr)
        return ERR_S1009;
    *cursorOut = 0;
    OA_Conn* conn = OA_LookupConn(connHandle);
    if (conn == nullptr)
        return ERR_S1009;
    auto* cursor = new (std::nothrow) OA_Cursor();
    if (cursor == nullptr)
        return ERR_S1001;
    cursor->conn = conn;
    // Names come from the connection's count: unique among its cursors for
    // the life of the connection (a cursor name is the connection's).
    char name[32];
    snprintf(name, sizeof name, "CN%lX", static_cast<unsigned long>(++conn->cursorsNamed));
    cursor->name = strdup(name);
    cursor->attrsPerCol = kOaAttrsPerCol;
    int rc = cursor->name != nullptr ? DB_AllocStatement(conn->db, cursor, &cursor->db) : static_cast<int>(ERR_S1001);
    if (rc == 0) {
        cursor->rowLimit = static_cast<uint32_t>(conn->options.maxRows);
        rc = OA_Register(&g_oaCursorTable, cursor, &cursor->handle);
    }
    if (rc != 0) {
        DB_FreeStatement(cursor->db);
        free(cursor->name);
        delete cursor;
        return rc;
    }
    *cursorOut = cursor->handle;
    return 0;
}

void OA_ResetCursor(OA_Cursor* c)
{
    CloseCursor(c);
    DB_FreeStmtBuffers(c->db);
    c->flags &= static_cast<uint16_t>(~kOaCurPrepared);
    c->execCount = 0;
    c->rowCount = 0;
    ColDesc_Free(c->cols, c->colCount);
    c->cols = nullptr;
    c->colCount = 0;
    ColDesc_Free(c->pars, c->parCount);
    c->pars = nullptr;
    c->parCount = 0;
    FreeAttrs(c);
    free(c->text);
    free(c->translated);
    c->text = c->translated = nullptr;
    c->markers = 0;
    c->reqFlags = 0;
    c->kind = DB_Kind::None;
    c->probed = 0;
}

int OA_FreeCursor(uint32_t handle)
{
    OA_Cursor* cursor = OA_LookupCursor(handle);
    if (cursor == nullptr)
        return ERR_S1009;
    HT_Remove(&g_oaCursorTable, cursor->handle);
    if (cursor->scr != nullptr && OA_GetLibraryHooks().releaseCursor != nullptr)
        OA_GetLibraryHooks().releaseCursor(cursor->scr);
    OA_ResetCursor(cursor);
    OA_ErrorListFree(&cursor->errors);
    DB_FreeStatement(cursor->db);
    free(cursor->name);
    free(cursor->paramDescs);
    HoldParams(cursor, nullptr, OA_ParamsHold::Owned);
    FreeDataset(cursor->outRow);
    FreeDataset(cursor->procResult);
    OA_EndDataAtExec(cursor);
    ColDesc_Free(cursor->outs, cursor->outCount);
    delete cursor;
    return 0;
}

// ---------------------------------------------------------------------------
// Names (slots 9, 10)
// ---------------------------------------------------------------------------

int OA_GetCursorName(uint32_t handle, char* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    return CopyOut(c->name != nullptr ? c->name : "", buffer, bufLen, lenOut);
}

int OA_SetCursorName(uint32_t handle, const char* name)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr || name == nullptr)
        return ERR_S1009;
    char* copy = strdup(name);
    if (copy == nullptr)
        return ERR_S1001;
    free(c->name);
    c->name = copy;
    return 0;
}

// ---------------------------------------------------------------------------
// Prepare (slot 11)
// ---------------------------------------------------------------------------

int OA_PrepareText(OA_Cursor* c, const char* text, bool noScan)
{
    // Messages of an earlier statement that nobody read do not belong to this one.
    if (!c->errors.keep)
        OA_ErrorListFree(&c->errors);
    OA_ResetCursor(c);
    if (text == nullptr)
        return ERR_S1009;
    while (*text != 0 && ascii_isspace(static_cast<unsigned char>(*text)))
        ++text;
    DB_Request req{};
    // Owned here until the cursor takes it: the translation may throw.
    MallocPtr<char> ownedText(strdup(text));
    if (ownedText == nullptr)
        return ERR_S1001;
    req.text = ownedText.get();
    int rc;
    if (noScan) {
        req.translated = strdup(text);
        rc = req.translated != nullptr ? db_ClassifyRequest(&req) : static_cast<int>(ERR_S1001);
        req.markers = CountMarkers(text);
        if (req.markers > 0)
            req.flags |= kOaReqMarkers;
        if (rc != 0)
            log_debug("RequestNoScan prepare failed: %s", text);
    } else {
        DB_EscapeConn ec = EscapeConn(c->conn, &c->errors);
        rc = db_TranslateSql(&ec, &req);
        if (rc != 0)
            log_debug("Request prepare failed: %s", text);
    }
    c->text = ownedText.release();
    c->translated = req.translated;
    c->markers = req.markers;
    c->reqFlags = req.flags;
    c->kind = req.kind;
    c->outParams = req.outParams;
    c->inOutParams = req.ioParams;
    if (rc == 0 && c->markers > OA_MAX_MARKERS) {
        // More markers than can be bound: refused here, before any count of
        // them is answered.
        char msg[160];
        snprintf(msg, sizeof msg, "Too many parameter markers: %u%s (a statement may have at most %u)",
                 static_cast<unsigned>(c->markers), c->markers == UINT16_MAX ? " or more" : "", OA_MAX_MARKERS);
        EscPostError(&c->errors, ERR_37000, msg);
        rc = ERR_37000;
    }
    if (rc != 0) {
        if (c->errors.first == nullptr)
            OA_SetError(&c->errors, static_cast<uint32_t>(rc));
        return rc;
    }
    if (c->kind != DB_Kind::Select && c->conn->readOnly) {
        log_debug("Non SELECT in r/o connection");
        OA_SetError(&c->errors, ERR_IM916);
        return ERR_IM916;
    }
    c->postFetch = nullptr;
    c->postFetchData = nullptr;
    if (c->reqFlags & kOaReqProcedure) {
        // A procedure call is prepared by the procedure path (oa-proc.cc).
        rc = OA_PrepareProcedure(c);
        if (rc == 0)
            c->flags |= kOaCurPrepared;
        return rc;
    }
    {
        // A long statement takes a while to translate: SQLCancel stops it.
        OA_Running running(c);
        rc = DB_Prepare(c->db);
    }
    if (rc == 0 && c->kind == DB_Kind::Select)
        rc = DB_DescribeOutput(c->db);
    if (rc == 0)
        rc = OA_BuildColumnAttrs(c, c->db);
    if (rc == 0 && (c->reqFlags & kOaReqMarkers)) {
        if (c->kind == DB_Kind::Other)
            rc = DB_DescribeInputUnknown(c->db, c->markers);
        else
            rc = DB_DescribeInput(c->db);
    }
    if (rc != 0)
        return rc;
    c->flags |= kOaCurPrepared;
    return 0;
}

int OA_Prepare(uint32_t handle, const char* text)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    return OA_PrepareText(c, text, c->noScan != 0);
}

// ---------------------------------------------------------------------------
// Parameters (slots 12, 18)
// ---------------------------------------------------------------------------

namespace {

int KeepParamDescs(OA_Cursor* c, uint16_t count, const SCR_ParamDesc* descs)
{
    if (count > 0 && descs == nullptr)
        return ERR_S1009;
    SCR_ParamDesc* copy = nullptr;
    if (count > 0) {
        copy = static_cast<SCR_ParamDesc*>(malloc(sizeof(SCR_ParamDesc) * count));
        if (copy == nullptr)
            return ERR_S1001;
        memcpy(copy, descs, sizeof(SCR_ParamDesc) * count);
    }
    free(c->paramDescs);
    c->paramDescs = copy;
    c->paramDescCount = count;
    return 0;
}

}  // namespace

int OA_SetParams(uint32_t handle, Dataset* params)
{
    DatasetPtr owned(params);  // the slot owns what it is handed, whatever it answers
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    HoldParams(c, owned.release(), OA_ParamsHold::Owned);
    return 0;
}

int OA_SetParamDescs(uint32_t handle, uint16_t count, const SCR_ParamDesc* descs)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    return KeepParamDescs(c, count, descs);
}

// ---------------------------------------------------------------------------
// Execute (slots 13, 43, 66)
// ---------------------------------------------------------------------------

int OA_ExecuteCursor(OA_Cursor* c)
{
    if (!(c->flags & kOaCurPrepared)) {
        log_warning("execute without prior prepare");
        return ERR_S1010;
    }
    if (c->kind == DB_Kind::Select)
        c->flags &= static_cast<uint16_t>(~kOaCurEndOfRows);
    else
        c->flags |= kOaCurEndOfRows;
    if (c->flags & kOaCurExecuted) {
        c->flags &= static_cast<uint16_t>(~(kOaCurExecuted | kOaCurHasResult));
        int rc = DB_Close(c->db);
        if (rc != 0)
            return rc;
    }
    c->execCount = 0;
    c->daePurpose = 0;
    c->rowsDelivered = 0;
    c->rowCount = 0;
    // Values supplied at execution: 102 until slots 38/39 brought them (the
    // slot-38 call after the last value comes back here to run).
    if (c->reqFlags & kOaReqMarkers) {
        int rc = OA_StartExecDataAtExec(c);
        if (rc != 0)
            return rc;
    }
    if (c->reqFlags & kOaReqProcedure)
        return OA_ExecuteProcedure(c);  // oa-proc.cc
    if ((c->reqFlags & kOaReqMarkers) && c->params == nullptr) {
        log_warning("execute without prior parameters set");
        OA_SetError(&c->errors, ERR_07001);
        return ERR_07001;
    }
    OA_Conn* conn = c->conn;
    OA_Running running(c);
    int rc;
    if (c->kind == DB_Kind::Select) {
        if (conn->endResultCommit)
            OA_Transact(conn, OA_TXN_BEGIN);
        rc = DB_OpenCursor(c->db);
        if (rc == 0)
            rc = DB_SqlOpen(c->db);
        if (rc != 0) {
            // No rows will come: the result's transaction ends here.
            EndOfResult(c);
            return rc;
        }
        c->flags |= kOaCurHasResult;
    } else {
        OA_Transact(conn, OA_TXN_BEGIN);
        rc = DB_Execute(c->db);
        // Under autocommit the statement's transaction ends with it, also
        // when it failed (the database has already undone the statement).
        if (conn->autocommit) {
            int crc = OA_Transact(conn, OA_TXN_COMMIT);
            if (rc == 0)
                rc = crc;
        }
        if (rc != 0)
            return rc;
    }
    c->flags |= kOaCurExecuted;
    ++c->execCount;
    return 0;
}

int OA_Execute(uint32_t handle)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    return OA_ExecuteCursor(c);
}

int OA_ExecDirect(uint32_t handle, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs)
{
    DatasetPtr owned(params);  // the slot owns what it is handed, whatever it answers
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    int rc = 0;
    if (text != nullptr)
        rc = OA_PrepareText(c, text, c->noScan != 0);
    if (rc == 0 && params != nullptr)
        HoldParams(c, owned.release(), OA_ParamsHold::Owned);
    if (rc == 0 && count != 0)
        rc = KeepParamDescs(c, count, descs);
    if (rc == 0)
        rc = OA_ExecuteCursor(c);
    return rc;
}

int OA_ExecParams(uint32_t handle, Dataset* params, uint16_t count, const SCR_ParamDesc* descs, int64_t* rowCount)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    if (params != nullptr)
        HoldParams(c, params, OA_ParamsHold::Lent);
    if (count != 0)
        if (int rc = KeepParamDescs(c, count, descs); rc != 0)
            return rc;
    const int rc = OA_ExecuteCursor(c);
    if (rowCount != nullptr)
        *rowCount = c->rowCount;  // as slot 0 answers it (OA_PROP_ROWCOUNT)
    return rc;
}

// ---------------------------------------------------------------------------
// Descriptions (slots 15, 16)
// ---------------------------------------------------------------------------

namespace {

int CopyDescs(const ColDesc* from, uint16_t n, bool strings, ColDesc** records)
{
    ColDesc* copy = ColDesc_Alloc(n);
    if (copy == nullptr)
        return ERR_S1001;
    for (uint16_t i = 0; i < n; ++i) {
        copy[i] = from[i];
        copy[i].catalog = copy[i].schema = copy[i].table = copy[i].label = copy[i].base_column = nullptr;
        if (!strings)
            continue;
        const char* const src[] = {from[i].catalog, from[i].schema, from[i].table, from[i].label, from[i].base_column};
        char** dst[] = {&copy[i].catalog, &copy[i].schema, &copy[i].table, &copy[i].label, &copy[i].base_column};
        for (size_t k = 0; k < 5; ++k) {
            if (src[k] != nullptr && (*dst[k] = strdup(src[k])) == nullptr) {
                ColDesc_Free(copy, n);
                return ERR_S1001;
            }
        }
    }
    *records = copy;
    return 0;
}

// Slots 15 and 16: the count, and a copy of the result (columns) or
// parameter descriptions when records is given.
int Describe(uint32_t handle, bool columns, uint16_t* countOut, ColDesc** records)
{
    if (countOut != nullptr)
        *countOut = 0;
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    const uint16_t count = columns ? c->colCount : c->parCount;
    if (records != nullptr) {
        int rc = CopyDescs(columns ? c->cols : c->pars, count, columns, records);
        if (rc != 0)
            return rc;
    }
    if (countOut != nullptr)
        *countOut = count;
    return 0;
}

}  // namespace

int OA_DescribeColumns(uint32_t handle, uint16_t* countOut, ColDesc** records)
{
    return Describe(handle, true, countOut, records);
}

int OA_DescribeParams(uint32_t handle, uint16_t* countOut, ColDesc** records)
{
    return Describe(handle, false, countOut, records);
}

// ---------------------------------------------------------------------------
// Native SQL (slot 17)
// ---------------------------------------------------------------------------

int OA_NativeSql(uint32_t connHandle, const char* text, char* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    if (lenOut != nullptr)
        *lenOut = 0;
    OA_Conn* conn = OA_LookupConn(connHandle);
    if (conn == nullptr || text == nullptr)
        return ERR_S1009;
    DB_Request req{};
    // Owned here until the request is freed: the translation may throw.
    MallocPtr<char> ownedText(strdup(text));
    if (ownedText == nullptr)
        return ERR_S1001;
    req.text = ownedText.get();
    if (!conn->errors.keep)
        OA_ErrorListFree(&conn->errors);
    DB_EscapeConn ec = EscapeConn(conn, &conn->errors);
    int rc = db_TranslateSql(&ec, &req);
    if (rc == 0)
        rc = CopyOut(req.translated != nullptr ? req.translated : "", buffer, bufLen, lenOut);
    else if (conn->errors.first == nullptr)
        OA_SetError(&conn->errors, static_cast<uint32_t>(rc));
    req.text = ownedText.release();
    db_FreeRequest(&req);
    return rc;
}

// ---------------------------------------------------------------------------
// Fetch, close, more results (slots 19, 20, 24)
// ---------------------------------------------------------------------------

int OA_Fetch(uint32_t handle, uint16_t rows, Dataset* out)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr || out == nullptr)
        return ERR_S1009;
    if (c->resultMode == OA_ResultMode::TypeInfo)
        return OA_FillTypeInfoRows(c, rows, out);  // the type-information result (oa-typeinfo.cc)
    if ((c->flags & (kOaCurExecuted | kOaCurHasResult)) != (kOaCurExecuted | kOaCurHasResult))
        return ERR_S1010;
    if (rows == 0 && c->outRow != nullptr) {
        // A pending row of output parameters becomes the caller's Dataset.
        DS_Free(out);
        *out = *c->outRow;
        free(c->outRow);
        c->outRow = nullptr;
        // A call's result still to be read keeps its transaction.
        if (c->flags & kOaCurEndOfRows)
            EndOfResult(c);
        return 0;
    }
    uint32_t want = rows;
    if (c->rowLimit != 0) {
        uint32_t left = c->rowLimit > c->rowsDelivered ? c->rowLimit - c->rowsDelivered : 0;
        if (want > left)
            want = left;
    }
    if (want == 0 || (c->flags & kOaCurEndOfRows)) {
        DS_Free(out);
        DS_Init(out, 0);
        return 0;
    }
    want = BlockRows(c, want);
    int rc = DefineRows(c, want, out);
    bool end = false;
    if (rc == 0) {
        OA_Running running(c);
        rc = DB_Fetch(c->db, out, want, &end);
    }
    if (rc == static_cast<int>(ERR_01S01)) {
        // A row of the result failed: no rows this time, the result goes on.
        DS_Free(out);
        return rc;
    }
    if (rc != 0) {
        DS_Free(out);
        if (rc == kOaRowCancelled) {
            // A cancelled result cannot go on: it is closed.
            c->flags |= kOaCurEndOfRows;
            DB_Close(c->db);
        }
        EndOfResult(c);
        return rc;
    }
    c->rowsDelivered += out->row_count;
    if (end || (c->rowLimit != 0 && c->rowsDelivered >= c->rowLimit)) {
        c->flags |= kOaCurEndOfRows;
        EndOfResult(c);
    }
    if (c->postFetch != nullptr)
        c->postFetch(c->db, out);
    return 0;
}

int OA_CloseCursor(uint32_t handle)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    return CloseCursor(c);
}

int OA_MoreResults(uint32_t handle)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    if (c->resultMode == OA_ResultMode::TypeInfo || !(c->flags & kOaCurExecuted))
        return ERR_IM901;
    const bool pending = (c->flags & kOaCurHasResult) && !(c->flags & kOaCurEndOfRows);
    c->flags &= static_cast<uint16_t>(~kOaCurHasResult);
    int rc = DB_Close(c->db);
    if (rc != 0)
        return rc;
    uint32_t sets = (c->reqFlags & kOaReqMarkers) && c->params != nullptr ? c->params->row_count : 1;
    if (c->kind == DB_Kind::Select && c->execCount > 0 && c->execCount < sets) {
        c->flags &= static_cast<uint16_t>(~kOaCurEndOfRows);
        c->rowsDelivered = 0;
        OA_Running running(c);
        if (c->conn->endResultCommit)
            OA_Transact(c->conn, OA_TXN_BEGIN);
        rc = DB_OpenCursor(c->db);
        if (rc == 0)
            rc = DB_SqlOpen(c->db);
        if (rc != 0) {
            EndOfResult(c);
            return rc;
        }
        ++c->execCount;
        c->flags |= kOaCurHasResult | kOaCurExecuted;
        return 0;
    }
    c->flags |= kOaCurEndOfRows;
    if (pending)
        EndOfResult(c);
    return ERR_IM901;
}

// ---------------------------------------------------------------------------
// Cancel (slot 53)
// ---------------------------------------------------------------------------

// Called by the driver core without the serial lock while the statement is
// busy on another thread: it reads only the cursor's running mark and the
// connection's database handle, and interrupts the database through a call
// that takes none of the connection's locks.
int OA_Cancel(uint32_t handle)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    if (c->running.load(std::memory_order_acquire) == 0)
        return 0;
    return DB_Interrupt(c->conn->db);
}
