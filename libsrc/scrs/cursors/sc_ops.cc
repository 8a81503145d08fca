// The cursor library's operations: the slots SCR_Init writes into its copy of
// the agent's table (SCR_InstallOperations), over the library's record of
// each cursor (sc_rec.h). Every statement reaches the agent through them.
//
// Each operation does what every cursor shares and hands the rest to the
// cursor's kind (sc_kinds.h): the analysis at prepare (sc_choose.cc) and the
// execute end by choosing the kind, and the fetches, the row count, more
// results, the close and the positioned operations call its methods. The
// composite slots (43 to 49, 52, 54, 65) are in sc_composite.cc.
#include "scrs/cursors/sc_ops.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/keys/ks_query.h"
#include "scrs/scrs.h"
#include "sqlparse/scsql.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/cursors/sc_ops";

SCR_CursorRec* Find(uint32_t id) { return SCR_CursorOf(id); }

const OA_Agent* Lower() { return SCR_LowerBinding(); }

bool MentionsCurrentOf(const char* text)
{
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        if ((*p == 'c' || *p == 'C') && ascii_strncasecmp(p, "current", 7) == 0)
            return true;
    return false;
}

// A positioned UPDATE or DELETE names a cursor; when that cursor is one of
// this connection's scrollable library cursors, its current row is a row of
// the library's copy and the lower cursor knows nothing of it (it was closed
// after the copy was read): the statement would change another row. Such a
// statement is refused with 24000; one naming a forward-only cursor goes to
// the database unchanged.
int CheckPositioned(const SCR_CursorRec* rec, const SCR_AnalysisRec& an)
{
    ParseNode* name = pt_Find(an.tree, PN_CURSOR_NAME);
    const char* wanted = name != nullptr ? pt_NodeText(name) : nullptr;
    if (wanted == nullptr || *wanted == '\0')
        return 0;
    std::string bare = wanted;
    if (bare.size() >= 2 && bare.front() == '"' && bare.back() == '"')
        bare = bare.substr(1, bare.size() - 2);
    std::vector<uint32_t> ids;
    if (rec->connRec != nullptr)
        for (const SCR_CursorRec* other : rec->connRec->cursors)
            if (other != rec && !other->methods->rowsBelow)
                ids.push_back(other->id);
    for (uint32_t id : ids) {
        char buf[256] = {};
        uint16_t len = 0;
        if (OpCall(Lower(), &OpTable::GetCursorName, id, buf, static_cast<uint16_t>(sizeof buf), &len) != 0)
            continue;
        buf[sizeof buf - 1] = '\0';
        if (ascii_strcasecmp(buf, bare.c_str()) == 0)
            return ERR_24000;
    }
    return 0;
}

// The row count the library answers itself (0 or a row), or kScrAgentAnswers.
int LibraryRowCount(SCR_CursorRec* rec, uint32_t* v)
{
    if (rec == nullptr)
        return kScrAgentAnswers;
    // After a positioned or bulk change: the rows it changed.
    if (rec->affected >= 0) {
        *v = static_cast<uint32_t>(rec->affected);
        return 0;
    }
    return rec->methods->rowCount(rec, v);
}

int PutU32(void* buffer, uint16_t* lenOut, uint32_t v)
{
    if (buffer != nullptr)
        memcpy(buffer, &v, sizeof v);
    if (lenOut != nullptr)
        *lenOut = 4;
    return 0;
}

// The options a rowset fetch works with, read from the agent cursor in one
// call.
SCR_FetchRequest FetchRequest(uint32_t cursor, uint16_t orientation, int32_t start)
{
    SCR_FetchRequest req;
    req.orientation = orientation;
    req.start = start;
    OA_FetchOptions f{1, 0, SQL_RD_ON};
    uint16_t len = 0;
    if (OpCall(Lower(), &OpTable::GetProperty, cursor, OA_PROP_FETCHOPTIONS, &f, static_cast<uint16_t>(sizeof f),
               &len) == 0) {
        req.rowsetSize = f.rowsetSize == 0 ? 1 : f.rowsetSize;
        req.maxLength = f.maxLength;
        req.retrieveData = f.retrieveData != SQL_RD_OFF;
    }
    return req;
}

// The tail every kind that takes a request shares after a rowset is read:
// values cut to the maximum length, and the rows dropped when retrieve-data
// is off (the statuses stay).
void FetchTail(const SCR_FetchRequest& req, RowsetCache* rs)
{
    SCR_CutToMaxLength(rs->rows, req.maxLength);
    if (!req.retrieveData)
        DS_Free(rs->rows);
}

// Slot 41 with the request built: the kind's fetch and the shared tail.
int ServeRowset(uint32_t cursor, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return SCR_ForwardRowset(cursor, cache, rowsOut, req.orientation);
    const SCR_CursorMethods* m = rec->methods;
    // After a fetch the row count is the result's again.
    rec->affected = -1;
    const int rc = m->fetch(rec, req, cache, rowsOut, rowCount);
    if (!m->takesRequest || (rc != 0 && rc != static_cast<int>(ERR_01S06)) || *cache == nullptr)
        return rc;
    FetchTail(req, *cache);
    return rc;
}

}  // namespace

// ---------------------------------------------------------------------------
// Properties, connections, cursors
// ---------------------------------------------------------------------------

// The type and concurrency a cursor is served as answer the read-back once
// the analysis at prepare or a catalog call decided them (kScrGranted), until
// the application asks again; the row count of a result the library holds is
// its own.
int SCR_GetOption(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    const bool type = code == OA_StmtOption(SQL_CURSOR_TYPE);
    if (type || code == OA_StmtOption(SQL_CONCURRENCY)) {
        const SCR_CursorRec* rec = Find(handle);
        if (rec != nullptr && (rec->flags & kScrGranted) != 0)
            return PutU32(buffer, lenOut, type ? rec->methods->servedType(rec) : rec->concurrency);
    }
    if (code == OA_PROP_ROWCOUNT) {
        uint32_t v = 0;
        const int rc = LibraryRowCount(Find(handle), &v);
        if (rc != kScrAgentAnswers)
            return rc != 0 ? rc : PutU32(buffer, lenOut, v);
    }
    return OpCall(Lower(), &OpTable::GetProperty, handle, code, buffer, bufLen, lenOut);
}

// A new cursor type or concurrency goes to the agent cursor, which holds what
// the application asks for; until the next prepare it is what reads back.
int SCR_SetOption(uint32_t handle, uint32_t code, void* value)
{
    if (code == OA_StmtOption(SQL_CURSOR_TYPE) || code == OA_StmtOption(SQL_CONCURRENCY)) {
        SCR_CursorRec* rec = Find(handle);
        if (rec != nullptr)
            rec->flags &= static_cast<uint16_t>(~kScrGranted);
    }
    return OpCall(Lower(), &OpTable::SetProperty, handle, code, value);
}

int SCR_Connect(uint32_t env, OA_ConnectArgs* args, uint32_t* connOut)
{
    // A connection of high dynamic-cursor sensitivity opens row-version
    // connections later with what it was opened with: the options of the
    // request, or the process-wide block as it stands now (the agent takes
    // its texts over, and keeps them while the connection lives).
    const ConnOptions opts = args != nullptr && args->connOptions != nullptr ? *args->connOptions : g_ConnOptions;
    int rc = OpCall(Lower(), &OpTable::Connect, env, args, connOut);
    if (rc != 0 || connOut == nullptr)
        return rc;
    // The connection's record, listed in its environment's. The connection
    // stays open without it: a record is made again by its first cursor.
    SCR_ConnRec* conn = SCR_ConnOf(*connOut, true);
    if (conn == nullptr || SCR_EnvNoteConn(env, conn) != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_Connect: connection record not made");
        return rc;
    }
    if (opts.dynCursSensitivity == 1 && RVC_NoteConnection(&conn->rowVersions, env, args, opts) != 0)
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_Connect: row-version settings not kept");
    return rc;
}

int SCR_Disconnect(uint32_t conn)
{
    // The records of the connection's cursors go with it, as do its
    // key-column cache and row-version settings.
    SCR_ConnRecFree(conn);
    return OpCall(Lower(), &OpTable::Disconnect, conn);
}

int SCR_AllocStmt(uint32_t conn, uint32_t* cursorOut)
{
    int rc = OpCall(Lower(), &OpTable::AllocCursor, conn, cursorOut);
    if (rc != 0 || cursorOut == nullptr)
        return rc;
    SCR_CursorRec* rec = nullptr;
    if (SCR_CursorRecMake(conn, *cursorOut, &rec) != 0) {
        OpCall(Lower(), &OpTable::FreeCursor, *cursorOut);
        *cursorOut = 0;
        return ERR_S1001;
    }
    return 0;
}

int SCR_FreeStmt(uint32_t cursor)
{
    SCR_CursorRec* rec = Find(cursor);
    uint32_t work = 0;
    if (rec != nullptr) {
        SCR_PosPendingDrop(rec);
        work = rec->work;
        SCR_CursorRecFree(rec);
    }
    if (work != 0)
        OpCall(Lower(), &OpTable::FreeCursor, work);
    return OpCall(Lower(), &OpTable::FreeCursor, cursor);
}

int SCR_Prepare(uint32_t cursor, const char* text)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    // A positioned statement naming a scrollable cursor is refused before
    // the database sees it.
    if (MentionsCurrentOf(text)) {
        ScAnalysis held;
        SCR_AnalysisRec& an = held.an;
        int prc;
        {
            std::lock_guard<std::mutex> g(SCR_ParseLock());
            prc = SCR_AnalyseSQL(&an, text, 1, 0);
        }
        if (prc == 0 && (an.kind == PN_POS_DELETE || an.kind == PN_POS_UPDATE))
            prc = CheckPositioned(rec, an);
        else
            prc = 0;
        SCR_AnalysisFree(&an);
        if (prc != 0)
            return prc;
    }
    rec->rvcWanted = false;
    rec->flags &= static_cast<uint16_t>(~kScrGranted);
    int rc = OpCall(Lower(), &OpTable::Prepare, cursor, text);
    if (rc == 0)
        rc = SCR_AnalyseAtPrepare(rec, text);
    // Row versions of an earlier prepare are not kept for another statement.
    if (!rec->rvcWanted)
        rec->DropRowVersions();
    const int crc = SCR_ChooseMethods(rec, SCR_ChoiceAt::Prepare);
    if (rc == 0)
        rc = crc;
    if (rc == 0)
        rec->flags |= kScrThrough | kScrGranted;
    return rc;
}

// The key machinery the analysis built sends the application's parameters
// again with its generated statements: it keeps them and their descriptions.
int SCR_SetParams(uint32_t cursor, Dataset* params)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec != nullptr && rec->keyset != nullptr) {
        int rc = KS_KeepParams(rec->keyset, params);
        if (rc != 0) {
            DS_Delete(params);  // the receiver owns what it is handed
            return rc;
        }
    }
    return OpCall(Lower(), &OpTable::SetParams, cursor, params);
}

int SCR_SetParamDescs(uint32_t cursor, uint16_t count, const SCR_ParamDesc* descs)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec != nullptr && rec->keyset != nullptr) {
        int rc = KS_KeepParamDescs(rec->keyset, count, descs);
        if (rc != 0)
            return rc;
    }
    return OpCall(Lower(), &OpTable::SetParamDescs, cursor, count, descs);
}

namespace {

// The execute of a cursor around the agent's (slot 13 or 66, `below`): the
// last result forgotten, the lower execute, the kind chosen from what it
// found, and the kind's work at execute. A run that waits for values
// supplied at execution (IM922) is served from a copy, filled at the first
// fetch; a run refused before it ran is answered as it is.
template <typename Below>
int ExecuteOver(SCR_CursorRec* rec, Below&& below)
{
    rec->methods->close(rec);
    rec->flags |= kScrThrough;
    rec->valuesAtExecution = false;
    const int rc = below();
    // Values supplied at execution go to the agent alone.
    rec->valuesAtExecution = rc == static_cast<int>(ERR_IM922);
    if (const int crc = SCR_ChooseMethods(rec, SCR_ChoiceAt::Execute))
        return crc;
    if (rc != 0 && rc != static_cast<int>(ERR_IM902))
        return rc;
    const int orc = rec->methods->open(rec);
    return orc != 0 ? orc : rc;
}

}  // namespace

int SCR_Execute(uint32_t cursor)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    return ExecuteOver(rec, [cursor] { return OpCall(Lower(), &OpTable::Execute, cursor); });
}

// The execute with lent parameters: what slots 12, 18 and 13 do, in one call
// of the agent. The key machinery keeps copies of both as at slot 12.
// The row count is the library's where slot 0 answers it itself, once the
// statement has run: an execute still waiting for values supplied at
// execution (IM922) has no result yet, and a static copy asked for its count
// would be filled from a statement that has not run.
int SCR_ExecParams(uint32_t cursor, Dataset* params, uint16_t count, const SCR_ParamDesc* descs, int64_t* rowCount)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    if (rec->keyset != nullptr) {
        if (params != nullptr)
            if (int rc = KS_KeepParams(rec->keyset, params); rc != 0)
                return rc;
        if (count > 0)
            if (int rc = KS_KeepParamDescs(rec->keyset, count, descs); rc != 0)
                return rc;
    }
    int64_t below = -1;
    const int rc =
        ExecuteOver(rec, [&] { return OpCall(Lower(), &OpTable::ExecParams, cursor, params, count, descs, &below); });
    const bool ran = rc == 0 || rc == static_cast<int>(ERR_IM902);
    if (rowCount != nullptr) {
        uint32_t v = 0;
        const int own = ran ? LibraryRowCount(rec, &v) : kScrAgentAnswers;
        *rowCount = own == kScrAgentAnswers ? below : own == 0 ? static_cast<int64_t>(v) : -1;
    }
    return rc;
}

int SCR_CloseCursor(uint32_t cursor)
{
    SCR_CursorRec* rec = Find(cursor);
    SCR_PosPendingDrop(rec);
    if (rec != nullptr)
        rec->methods->close(rec);
    return OpCall(Lower(), &OpTable::CloseCursor, cursor);
}

// The kind says whether the lower cursor may hold more results (it forgets
// a copy it held first).
int SCR_MoreResults(uint32_t cursor)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    if (const int rc = rec->methods->moreResults(rec))
        return rc;
    return OpCall(Lower(), &OpTable::MoreResults, cursor);
}

namespace {

// A catalog call's result on a keyset-driven or dynamic cursor is served as a
// static read-only one; the application's request is asked for again at the
// next prepare. 0 or ERR_S1001.
int CatalogCursor(uint32_t cursor)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return 0;
    SCR_CatalogResult(rec);
    const int rc = SCR_ChooseMethods(rec, SCR_ChoiceAt::Catalog);
    if (rc == 0)
        rec->flags |= kScrThrough | kScrGranted;
    return rc;
}

template <OpFn_Catalog OpTable::*Member>
int SCR_Catalog(uint32_t cursor, OA_CatalogArgs* args)
{
    if (const int rc = CatalogCursor(cursor))
        return rc;
    return OpCall(Lower(), Member, cursor, args);
}

int SCR_DDTypeInfo(uint32_t cursor, int16_t sqlType)
{
    if (const int rc = CatalogCursor(cursor))
        return rc;
    return OpCall(Lower(), &OpTable::TypeInfo, cursor, sqlType);
}

}  // namespace

// Slots 15 and 51: the agent's descriptions; the columns of a keyset-driven
// cursor or of a query that carries its key columns (attribute 1054) get
// their base names, and the latter the answers of column attributes 1053
// (key column) and 1055 (expression).
int SCR_DescribeColumns(uint32_t cursor, uint16_t* countOut, ColDesc** records)
{
    int rc = OpCall(Lower(), &OpTable::DescribeColumns, cursor, countOut, records);
    SCR_CursorRec* rec = Find(cursor);
    if (rc == 0 && rec != nullptr && !rec->selectCols.empty() && countOut != nullptr && records != nullptr) {
        KS_Context ctx;
        KS_ContextInit(&ctx, Lower(), rec->conn, 0);
        try {
            scs_p_DescribeBaseCols(ctx, rec->selectCols, *records, *countOut);
        } catch (const std::bad_alloc&) {
            // The descriptions are the caller's only once they are whole.
            if (*records != nullptr)
                ColDesc_Free(*records, *countOut == 0 ? 1 : *countOut);
            *records = nullptr;
            *countOut = 0;
            return ERR_S1001;
        }
    }
    return rc;
}

int SCR_DescribeColumnsEx(uint32_t cursor, uint16_t* countOut, uint16_t* entryCountOut, ColDesc** records,
                          OptionValue** attributes)
{
    int rc = OpCall(Lower(), &OpTable::DescribeColumnsEx, cursor, countOut, entryCountOut, records, attributes);
    SCR_CursorRec* rec = Find(cursor);
    if (rc != 0 || rec == nullptr || rec->selectCols.empty() || countOut == nullptr || records == nullptr)
        return rc;
    KS_Context ctx;
    KS_ContextInit(&ctx, Lower(), rec->conn, 0);
    scs_p_DescribeBaseCols(ctx, rec->selectCols, *records, *countOut);
    if ((rec->flags & kScrKeysAdded) != 0 && entryCountOut != nullptr && attributes != nullptr)
        rc = scs_p_AppendKeyAttrs(rec->selectCols, rec->ks != nullptr ? rec->ks->keyCols : std::vector<KeyColDesc>{},
                                  *countOut, entryCountOut, attributes);
    return rc;
}

// ---------------------------------------------------------------------------
// Fetches
// ---------------------------------------------------------------------------

int SCR_Fetch(uint32_t cursor, uint16_t rows, Dataset* out)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return SCR_FetchBelow(cursor, rows, out);
    rec->affected = -1;
    return rec->methods->rows(rec, rows, out);
}

int SCR_ExtendedFetchEx(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount,
                        uint16_t orientation)
{
    const SCR_CursorRec* rec = Find(cursor);
    // A forward-only cursor reads its options where it needs them.
    const SCR_FetchRequest req = rec == nullptr || !rec->methods->takesRequest
                                     ? SCR_FetchRequest{orientation, start}
                                     : FetchRequest(cursor, orientation, start);
    return ServeRowset(cursor, req, cache, rowsOut, rowCount);
}

int SCR_ServeStatementRowset(uint32_t cursor, uint16_t orientation, int32_t start, uint32_t rowsetSize,
                             bool retrieveData, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr || !rec->methods->takesRequest)
        return SCR_ExtendedFetchEx(cursor, cache, start, rowsOut, rowCount, orientation);
    if (rec->maxLength < 0)
        rec->maxLength = FetchRequest(cursor, orientation, start).maxLength;
    const SCR_FetchRequest req{orientation, start, rowsetSize == 0 ? 1 : rowsetSize,
                               static_cast<uint32_t>(rec->maxLength), retrieveData};
    return ServeRowset(cursor, req, cache, rowsOut, rowCount);
}

int SCR_ExtendedFetch(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount)
{
    return SCR_ExtendedFetchEx(cursor, cache, start, rowsOut, rowCount, 0);
}

int SCR_PosCursorGet(SCR_CursorRec* rec, SCR_PosCursor* out)
{
    if (rec == nullptr || out == nullptr)
        return ERR_S1009;
    *out = SCR_PosCursor{};
    out->id = rec->id;
    out->rec = rec;
    out->type = rec->type;
    out->concurrency = rec->concurrency;
    out->through = (rec->flags & kScrThrough) != 0;
    out->shape = rec->shape;
    out->rowsetStart = rec->rowsetStart;
    out->rowsetSize = rec->rowsetSize;
    // Without a result through the library the cursor has nothing to show.
    out->methods = out->through ? rec->methods : SCR_ForwardMethods();
    return out->methods->view(rec, out);
}

// Slot 2: a keyset-driven cursor adds the messages its internal cursors left
// when a keyset operation failed.
int SCR_GetErrors(uint32_t handle, OA_ErrorSet* out)
{
    int rc = OpCall(Lower(), &OpTable::GetErrors, handle, out);
    if (rc != 0)
        return rc;
    SCR_CursorRec* rec = Find(handle);
    if (rec != nullptr && rec->keyset != nullptr && (rc = KS_TakeMessages(rec->keyset, out)) != 0)
        return rc;
    if (rec != nullptr && rec->rvc != nullptr && (rc = RVC_TakeMessages(rec->rvc, out)) != 0)
        return rc;
    if (rec != nullptr && (rc = KS_GiveMessages(&rec->workMessages, rec->workNative, out)) != 0)
        return rc;
    if (rec != nullptr && !rec->fileError.empty()) {
        std::vector<std::string> file{std::move(rec->fileError)};
        rec->fileError.clear();
        return KS_GiveMessages(&file, 0, out);
    }
    return 0;
}

void SCR_InstallOperations(OpTable* table)
{
    auto put = [table](auto member, auto fn) { table->*member = fn; };
    put(&OpTable::GetErrors, &SCR_GetErrors);
    put(&OpTable::GetProperty, &SCR_GetOption);
    put(&OpTable::SetProperty, &SCR_SetOption);
    put(&OpTable::Connect, &SCR_Connect);
    put(&OpTable::Disconnect, &SCR_Disconnect);
    put(&OpTable::AllocCursor, &SCR_AllocStmt);
    put(&OpTable::FreeCursor, &SCR_FreeStmt);
    put(&OpTable::Prepare, &SCR_Prepare);
    put(&OpTable::DescribeColumns, &SCR_DescribeColumns);
    put(&OpTable::DescribeColumnsEx, &SCR_DescribeColumnsEx);
    put(&OpTable::SetParams, &SCR_SetParams);
    put(&OpTable::Execute, &SCR_Execute);
    put(&OpTable::SetParamDescs, &SCR_SetParamDescs);
    put(&OpTable::Fetch, &SCR_Fetch);
    put(&OpTable::CloseCursor, &SCR_CloseCursor);
    put(&OpTable::MoreResults, &SCR_MoreResults);
    put(&OpTable::ColumnPrivileges, &SCR_Catalog<&OpTable::ColumnPrivileges>);
    put(&OpTable::Columns, &SCR_Catalog<&OpTable::Columns>);
    put(&OpTable::ForeignKeys, &SCR_Catalog<&OpTable::ForeignKeys>);
    put(&OpTable::PrimaryKeys, &SCR_Catalog<&OpTable::PrimaryKeys>);
    put(&OpTable::ProcedureColumns, &SCR_Catalog<&OpTable::ProcedureColumns>);
    put(&OpTable::Procedures, &SCR_Catalog<&OpTable::Procedures>);
    put(&OpTable::SpecialColumns, &SCR_Catalog<&OpTable::SpecialColumns>);
    put(&OpTable::Statistics, &SCR_Catalog<&OpTable::Statistics>);
    put(&OpTable::TablePrivileges, &SCR_Catalog<&OpTable::TablePrivileges>);
    put(&OpTable::Tables, &SCR_Catalog<&OpTable::Tables>);
    put(&OpTable::TypeInfo, &SCR_DDTypeInfo);
    put(&OpTable::ExtendedFetch, &SCR_ExtendedFetch);
    put(&OpTable::SetPos, &SCR_SetPos);
    put(&OpTable::ExtendedFetchEx, &SCR_ExtendedFetchEx);
    put(&OpTable::BulkByBookmark, &SCR_BulkByBookmark);
    // Served only over an agent that has it.
    if (table->ExecParams != nullptr)
        put(&OpTable::ExecParams, &SCR_ExecParams);
    SCR_InstallComposites(table);
}
