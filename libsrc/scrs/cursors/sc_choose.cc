// What a cursor is served as, decided in one place.
//
// At prepare, after the lower prepare, the analysis reads the statement and
// decides from the type and concurrency the application asked for what can
// be served: a scrollable request's statement is parsed; keyset-driven and
// dynamic requests, and static ones of lock or values concurrency, look up
// the query's tables, ORDER BY items and key columns and build the key
// machinery (the keyset fetch, the seek and block states, the row versions);
// a table without usable key columns, a statement that is not a plain query
// and any query the analysis cannot read fall back to a static read-only
// cursor (the statement layer reads the granted type back and reports
// 01S02). A catalog call's result is served static read-only.
//
// When prepare, execute or a catalog call ends, the chooser picks the kind
// (sc_kinds.h) from what the analysis built and what the execute found, and
// makes the kind's state. Nothing else in the library or the statement layer
// tells the kinds apart: they call the kind's methods and read its traits.
#include <sql.h>
#include <sqlext.h>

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

constexpr const char* kSrc = "libsrc/scrs/cursors/sc_choose";

const OA_Agent* Lower() { return SCR_LowerBinding(); }

bool Scrollable(uint32_t type)
{
    return type == SQL_CURSOR_KEYSET_DRIVEN || type == SQL_CURSOR_DYNAMIC || type == SQL_CURSOR_STATIC;
}

// Whether the connection's scroll options hold `option` (served when they
// cannot be read).
bool ScrollOptionAllowed(const SCR_CursorRec* rec, uint32_t option)
{
    uint32_t v = option;
    uint16_t len = 0;
    if (OpCall(SCR_LowerBinding(), &OpTable::GetProperty, rec->conn, OA_InfoU32(SQL_SCROLL_OPTIONS), &v,
               static_cast<uint16_t>(sizeof v), &len) != 0)
        return true;
    return (v & option) != 0;
}

// Whether the connection serves dynamic cursors (DynCursSensitivity
// DISABLED leaves them out).
bool DynamicAllowed(const SCR_CursorRec* rec) { return ScrollOptionAllowed(rec, SQL_SO_DYNAMIC); }

// Whether the connection serves mixed cursors (as dynamic ones, they see
// beyond their keys).
bool MixedAllowed(const SCR_CursorRec* rec) { return ScrollOptionAllowed(rec, SQL_SO_MIXED); }

// Static read-only in place of what was asked: what is served, and what the
// read-back answers. The agent cursor keeps the application's request, which
// the next prepare reads again. Returns 0.
int ChangeCursorType(SCR_CursorRec* rec)
{
    if (rec->type == SQL_CURSOR_KEYSET_DRIVEN || rec->type == SQL_CURSOR_DYNAMIC) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ChangeCursorType: Switched to static cursor");
        rec->type = SQL_CURSOR_STATIC;
    }
    if (rec->concurrency != SQL_CONCUR_READ_ONLY) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ChangeCursorType: Switched to read-only concurrency");
        rec->concurrency = SQL_CONCUR_READ_ONLY;
    }
    return 0;
}

// Whether the database describes at least one result column of the prepared
// statement.
bool LowerDescribesColumns(uint32_t cursor)
{
    uint16_t n = 0;
    ColDesc* cols = nullptr;
    int rc = OpCall(Lower(), &OpTable::DescribeColumns, cursor, &n, &cols);
    if (cols != nullptr)
        ColDesc_Free(cols, n == 0 ? 1 : n);
    return rc == 0 && n > 0;
}

// The tables, ORDER BY items and key columns of a query whose cursor needs
// keys. 0 when every table has key columns; ERR_IM909 when one has no usable
// key, which includes a table or an ORDER BY item the catalog does not
// resolve (the database accepted the statement: the cursor falls back rather
// than fail); ERR_IM934 for a query without a table; ERR_S1000 when the FROM
// clause cannot be read; ERR_S1001. Any other failure (a catalog call the
// agent failed, such as a lock timeout or an I/O error; the internal cursor
// of the catalog calls not allocated; key discovery failed otherwise) sets
// *failed: its code is the answer, and the agent's messages of it wait for
// the application (SCR_CursorRec::workMessages).
int ResolveTables(SCR_CursorRec* rec, SCR_AnalysisRec* an, KS_Context* ctx, bool* failed);

// A failure of the analysis's catalog work: the agent's messages of it kept
// for the application, its code answered.
int CatalogWorkFailed(SCR_CursorRec* rec, int rc, bool* failed)
{
    *failed = true;
    if (rec->work != 0)
        KS_KeepErrors(Lower(), rec->work, &rec->workMessages, &rec->workNative);
    return rc;
}

int FindKeys(SCR_CursorRec* rec, SCR_AnalysisRec* an, bool* failed)
{
    *failed = false;
    KS_Context ctx;
    int rc = ResolveTables(rec, an, &ctx, failed);
    if (rc != 0)
        return *failed ? CatalogWorkFailed(rec, rc, failed) : rc;
    const auto count = static_cast<uint32_t>(rec->tables.size());
    if ((an->flags & SCR_ORDER_BY) != 0) {
        rc = scs_p_OrderByListGet(&ctx, an, rec->tables.data(), count, &rec->orderBy);
        if (rc != 0) {
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "scs_p_OrderByListGet failed (%d)", rc);
            if (ctx.catalogFailure != 0)
                return CatalogWorkFailed(rec, ctx.catalogFailure, failed);
            return rc == static_cast<int>(ERR_S1001) ? rc : static_cast<int>(ERR_IM909);
        }
    }
    if (rec->ks == nullptr && KS_Open(&rec->ks) != 0)
        return ERR_S1001;
    rc = KS_GetKeyColDescs(&ctx, rec->ks, rec->tables.data(), count);
    if (rc != 0) {
        // Only "no usable key" makes the cursor fall back.
        if (rc == static_cast<int>(ERR_IM909) || rc == static_cast<int>(ERR_S1001))
            return rc;
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "KS_GetKeyColDescs failed (%d)", rc);
        return CatalogWorkFailed(rec, rc, failed);
    }
    scs_p_KeyColsMarkOrderBy(ctx, rec->orderBy, &rec->ks->keyCols);
    {
        // The result columns as table columns: the base names of the
        // descriptions and of generated statements that name them.
        std::vector<KeyColDesc> tableCols;
        try {
            if (scs_p_GetTblColDescs(&ctx, rec->tables.data(), count, false, &tableCols) == 0 &&
                scs_p_SelectColsGet(&ctx, an, rec->tables.data(), count, &rec->selectCols) == 0)
                scs_p_SelectCol_ColDescComplete(ctx, count, &rec->selectCols, tableCols);
            else
                rec->selectCols.clear();
        } catch (const std::bad_alloc&) {
            rec->selectCols.clear();
        }
    }
    return 0;
}

// The FROM tables of a query resolved against the catalog into rec->tables,
// and the context of the library's catalog calls. Codes as FindKeys (the
// caller keeps the messages of a failure).
int ResolveTables(SCR_CursorRec* rec, SCR_AnalysisRec* an, KS_Context* ctx, bool* failed)
{
    *failed = false;
    rec->ClearAnalysis();
    Vector* found = vec_Create(sizeof(SCR_TableRef));
    if (found == nullptr)
        return ERR_S1001;
    int rc = SCR_TablesGet(an, found, 0);
    try {
        rec->tables.reserve(found->count);
        for (uint32_t i = 0; i < found->count; ++i)
            rec->tables.push_back(*static_cast<SCR_TableRef*>(vec_At(found, i)));
        vec_Free(&found, nullptr);  // the texts belong to rec->tables now
    } catch (const std::bad_alloc&) {
        rec->tables.clear();
        vec_Free(&found, SCR_TableRefFree);
        return ERR_S1001;
    }
    if (rc != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_TablesGet failed");
        return rc;
    }
    if (rec->tables.empty())
        return ERR_IM934;
    if (rec->work == 0 && (rc = OpCall(Lower(), &OpTable::AllocCursor, rec->conn, &rec->work)) != 0) {
        rec->work = 0;
        *failed = true;
        return rc;
    }
    KS_ContextInit(ctx, Lower(), rec->conn, rec->work);
    rc = scs_p_GetTblDescs(ctx, rec->tables.data(), static_cast<uint32_t>(rec->tables.size()));
    if (rc != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "scs_p_GetTblDescs failed (%d)", rc);
        if (ctx->catalogFailure != 0) {
            *failed = true;
            return ctx->catalogFailure;
        }
        return rc == static_cast<int>(ERR_S1001) ? rc : static_cast<int>(ERR_IM909);
    }
    return 0;
}

// A forward-only query asked (statement attribute 1054) to carry the key
// columns of its tables: its select list is written out column by column and
// the key columns it lacks are appended; the lower cursor is prepared again
// with that text, and the descriptions tell which columns are keys. A query
// that cannot take extra columns, or whose tables have no key, is left as it
// is. 0 or ERR_S1001.
int AddKeyColumns(SCR_CursorRec* rec, const char* text)
{
    ScAnalysis held;  // freed on every way out
    SCR_AnalysisRec& an = held.an;
    int rc;
    {
        std::lock_guard<std::mutex> g(SCR_ParseLock());
        rc = SCR_AnalyseSQL(&an, text, 0, 0);
    }
    if (rc != 0 || !scs_p_CanAddKeys(&an))
        return 0;
    KS_Context ctx;
    bool failed = false;
    rc = ResolveTables(rec, &an, &ctx, &failed);
    const auto count = static_cast<uint32_t>(rec->tables.size());
    std::vector<KeyColDesc> keys, tableCols, written, select;
    std::string changed;
    bool rewritten = false;
    try {
        // The primary keys first; the general discovery for tables without.
        if (rc == 0 && KS_GetKeyColDescs_PKeys(&ctx, rec->tables.data(), count, &keys) != 0) {
            keys.clear();
            rc = rec->ks == nullptr ? KS_Open(&rec->ks) : 0;
            if (rc == 0)
                rc = KS_GetKeyColDescs(&ctx, rec->ks, rec->tables.data(), count);
            if (rc == 0)
                keys = rec->ks->keyCols;
        }
        if (rc == 0)
            rc = scs_p_GetTblColDescs(&ctx, rec->tables.data(), count, false, &tableCols);
        if (rc == 0)
            rc = scs_p_SelectColsGet(&ctx, &an, rec->tables.data(), count, &select, &written);
        if (rc == 0) {
            scs_p_SelectCol_ColDescComplete(ctx, count, &select, tableCols);
            rc = scs_p_SelListAddKeysnXpandWC(&an, count, written, &select, keys, true, &changed, &rewritten);
        }
        if (rc == 0 && rewritten && OpCall(Lower(), &OpTable::Prepare, rec->id, changed.c_str()) != 0) {
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "scs_p_SelListAddKeysnXpandWC: text refused: %s",
                      changed.c_str());
            rewritten = false;
            rc = OpCall(Lower(), &OpTable::Prepare, rec->id, text);
            if (rc == 0)
                rc = ERR_IM909;  // left as it is
        }
        if (rc == 0 && !keys.empty()) {
            if (rec->ks == nullptr && KS_Open(&rec->ks) != 0)
                rc = ERR_S1001;
            else {
                rec->ks->keyCols = std::move(keys);
                rec->selectCols = std::move(select);
                rec->flags |= kScrKeysAdded;
            }
        }
    } catch (const std::bad_alloc&) {
        rc = ERR_S1001;
    }
    if (rc != 0 && rc != static_cast<int>(ERR_S1001))
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "key columns not added (%d)", rc);
    return rc == static_cast<int>(ERR_S1001) ? rc : 0;
}

// The analysis after every prepare below: decides what the statement's cursor
// can be and switches it to static read-only where the request cannot be
// served.
int ServeKeyset(SCR_CursorRec* rec, SCR_AnalysisRec* an, const char* text);
int ServeDynamic(SCR_CursorRec* rec, SCR_AnalysisRec* an, const char* text);
int ServeLimitedDynamic(SCR_CursorRec* rec, SCR_AnalysisRec* an, const char* text);

// Whether a static query whose key columns were found changes rows by key:
// its rows are rows of one named table (no join, derived table, GROUP BY or
// UNION).
bool ChangesByKey(const SCR_CursorRec* rec, const SCR_AnalysisRec& an)
{
    return (an.flags & (SCR_GROUP_BY | SCR_UNION | SCR_MULTI_TABLE | SCR_OUTER_JOIN)) == 0 && rec->ks != nullptr &&
           rec->ks->tableCount == 1 && pt_Find(an.tree, PN_JOINED_OR_DERIVED) == nullptr;
}

int PrepareCursor(SCR_CursorRec* rec, const char* text)
{
    // The result of an earlier statement goes with it.
    rec->methods->close(rec);
    rec->workMessages.clear();
    rec->valuesAtExecution = false;
    // A positioned statement is judged by the shape of the statement's last
    // query.
    const uint16_t lastShape = rec->shape;
    rec->shape = 0;
    rec->brace = text != nullptr && *text == '{';
    // What the application asks for now: the agent cursor holds it (the
    // statement sets it there), never what an earlier analysis served.
    rec->type = SCR_LowerOption(rec->id, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    rec->concurrency = SCR_LowerOption(rec->id, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
    const bool scrollable = Scrollable(rec->type);
    rec->query = false;

    rec->ClearAnalysis();
    if (!scrollable) {
        const bool analyse = SCR_LowerOption(rec->id, AttrNumber(DriverStmtAttr::AnalyseForwardOnly), 0) != 0 ||
                             SCR_LowerOption(rec->id, AttrNumber(DriverStmtAttr::AddKeysToSelectList), 0) != 0;
        return analyse ? AddKeyColumns(rec, text) : 0;
    }

    ScAnalysis held;  // freed on every way out
    SCR_AnalysisRec& an = held.an;
    int rc;
    {
        std::lock_guard<std::mutex> g(SCR_ParseLock());
        rc = SCR_AnalyseSQL(&an, text, 0, 0);
    }
    if (rc == static_cast<int>(ERR_S1001))
        return rc;
    if (rc != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_AnalyseSQL failed: %s", text != nullptr ? text : "");
        if (an.errmsg != nullptr)
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "%s", an.errmsg);
        if (!scrollable)
            return 0;
        // A statement outside the analysis's dialect still runs: the
        // database has accepted it. Without its shape nothing but a static
        // read-only copy of its result can be served.
        rec->query = LowerDescribesColumns(rec->id);
        return ChangeCursorType(rec);
    }
    rc = 0;
    switch (an.kind) {
    case PN_POS_DELETE:
    case PN_POS_UPDATE:
        rec->shape = lastShape;
        rc = scs_p_CheckShape(lastShape);
        if (rc == 0 && scrollable)
            rc = ChangeCursorType(rec);
        break;
    case PN_QUERY: {
        if (!scrollable)
            break;
        rec->query = true;
        rec->shape = an.flags;
        const bool keyset = rec->type == SQL_CURSOR_KEYSET_DRIVEN;
        const bool dynamic = rec->type == SQL_CURSOR_DYNAMIC;
        if ((keyset || dynamic) && (an.flags & SCR_OUTER_JOIN) != 0) {
            rc = ERR_IM928;
            break;
        }
        if (keyset && (rc = scs_p_CheckKeysetShape(an.flags)) != 0)
            break;
        // Keyset-driven and dynamic cursors, and static cursors that would
        // lock or compare rows, need the key columns of the query's tables;
        // without them they become static read-only.
        if (keyset || dynamic || rec->concurrency != SQL_CONCUR_READ_ONLY) {
            bool failed = false;
            rc = FindKeys(rec, &an, &failed);
            // A failure to look the keys up is answered; what the lookup
            // found about the tables decides what is served.
            if (failed || rc == static_cast<int>(ERR_S1001))
                break;
            // A static request keeps its static cursor whatever the lookup
            // found: only the concurrency falls back.
            if (rc != 0 && !keyset && !dynamic)
                rc = ERR_IM909;
            if (rc == static_cast<int>(ERR_IM934) || rc == static_cast<int>(ERR_S1000))
                break;
            // A static cursor that changes rows does so by key, over a
            // keyset as a keyset-driven cursor's.
            const bool staticByKey = !keyset && !dynamic && ChangesByKey(rec, an);
            if (rc == 0 && (keyset || staticByKey))
                rc = ServeKeyset(rec, &an, text);
            else if (rc == 0 && dynamic && (an.flags & (SCR_GROUP_BY | SCR_UNION)) == 0 && DynamicAllowed(rec) &&
                     SCR_LowerOption(rec->id, SQL_MAX_ROWS, 0) != 0)
                rc = ServeLimitedDynamic(rec, &an, text);
            else if (rc == 0 && dynamic && (an.flags & (SCR_GROUP_BY | SCR_UNION)) == 0 && DynamicAllowed(rec))
                rc = ServeDynamic(rec, &an, text);
            else
                rc = ChangeCursorType(rec);
        }
        break;
    }
    default:
        // Not a query, or a "{" statement: static read-only.
        rec->shape = SCR_NOT_QUERY;
        if (scrollable) {
            rec->query = an.kind == PN_BRACE_STMT && LowerDescribesColumns(rec->id);
            rc = ChangeCursorType(rec);
        }
        break;
    }
    return rc;
}

// Positioned changes go by key to the one table of the statement: lock and
// values concurrency are kept for a statement over one table, any other
// concurrency becomes read-only (reported with 01S02).
void KeepChangeableConcurrency(SCR_CursorRec* rec)
{
    const bool changeable = (rec->concurrency == SQL_CONCUR_LOCK || rec->concurrency == SQL_CONCUR_VALUES) &&
                            rec->ks != nullptr && rec->ks->tableCount == 1;
    if (rec->concurrency == SQL_CONCUR_READ_ONLY || changeable)
        return;
    log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ChangeCursorType: Switched to read-only concurrency");
    rec->concurrency = SQL_CONCUR_READ_ONLY;
}

// The concurrency kept (KeepChangeableConcurrency), the cursor's earlier
// keyset, block and seek state dropped, and its keyset opened over `text`.
int OpenKeyset(SCR_CursorRec* rec, const char* text)
{
    KeepChangeableConcurrency(rec);
    MIX_Close(&rec->mix);
    DYN_Close(&rec->dyn);
    KS_CursorClose(&rec->keyset);
    return KS_CursorOpen(&rec->keyset, Lower(), rec->conn, rec->id, rec->ks, text,
                         static_cast<uint32_t>(rec->orderBy.size()));
}

// Whether an ORDER BY item is given by column number.
bool OrdinalOrderBy(const SCR_CursorRec* rec)
{
    for (const ScOrderByItem& item : rec->orderBy)
        if (item.ordinal != 0)
            return true;
    return false;
}

// A keyset-driven cursor over the key columns FindKeys found. Its generated
// statements put the key parameters before the application's and replace
// the select list: a statement with parameters outside its WHERE clause, or
// an ORDER BY by ordinal, is served as static read-only instead. Positioned
// operations change rows of one table: lock concurrency is kept for a
// statement over one table, any other concurrency becomes read-only.
int ServeKeyset(SCR_CursorRec* rec, SCR_AnalysisRec* an, const char* text)
{
    if (!KS_ParamsOnlyInWhere(an)) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ServeKeyset: parameters outside the WHERE clause: %s", text);
        return ChangeCursorType(rec);
    }
    // Rows of a set function or of DISTINCT are no rows of the tables: keys
    // cannot stand for them.
    if (!scs_p_CanAddKeys(an)) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ServeKeyset: rows not identified by keys: %s", text);
        return ChangeCursorType(rec);
    }
    // The key query replaces the select list: ORDER BY items given by
    // column number are written out as the columns they stand for.
    const bool ordinal = OrdinalOrderBy(rec);
    std::string written;
    if (ordinal) {
        int rc = scs_p_OrderByOrdinalsReplace(an, rec->orderBy, &written);
        if (rc != 0) {
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ServeKeyset: ORDER BY numbers not written out: %s", text);
            return rc == static_cast<int>(ERR_S1001) ? rc : ChangeCursorType(rec);
        }
        text = written.c_str();
    }
    int rc = OpenKeyset(rec, text);
    // The seek queries of a mixed cursor name the ORDER BY items as written:
    // with one given by number only the full keyset is served.
    if (rc == 0 && !ordinal && rec->type == SQL_CURSOR_KEYSET_DRIVEN && MixedAllowed(rec)) {
        rc = DYN_Open(&rec->dyn, rec->keyset, rec->orderBy);
        if (rc == 0)
            rc = MIX_Open(&rec->mix, rec->keyset, rec->dyn);
        if (rc != 0) {
            DYN_Close(&rec->dyn);
            if (rc != static_cast<int>(ERR_S1001))
                rc = 0;
        }
    }
    return rc;
}

// A dynamic cursor over the key columns FindKeys found: its rowsets are
// sought past the current one by seek queries and read by key. The same
// statements as a keyset-driven cursor's are served (parameters in the WHERE
// clause only, no ORDER BY by ordinal); others become static read-only.
// Positioned changes go by key to the one table of the statement, as on a
// keyset-driven cursor: lock and values concurrency are kept for a statement
// over one table, any other concurrency becomes read-only.
int ServeDynamic(SCR_CursorRec* rec, SCR_AnalysisRec* an, const char* text)
{
    const bool ordinal = OrdinalOrderBy(rec);
    // Rows of a set function or of DISTINCT are no rows of the tables.
    if (!KS_ParamsOnlyInWhere(an) || ordinal || !scs_p_CanAddKeys(an)) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ServeDynamic: statement not served by seek queries: %s", text);
        return ChangeCursorType(rec);
    }
    int rc = OpenKeyset(rec, text);
    if (rc == 0)
        rc = DYN_Open(&rec->dyn, rec->keyset, rec->orderBy);
    if (rc != 0) {
        KS_CursorClose(&rec->keyset);
        return rc;
    }
    // High sensitivity: the rows the cursor shows are checked against the
    // row-version table, whose rows of this cursor start afresh.
    uint32_t high = 0;
    uint16_t len = 0;
    if (OpCall(Lower(), &OpTable::GetProperty, rec->conn, OA_PROP_DYNSENSITIVE, &high,
               static_cast<uint16_t>(sizeof high), &len) != 0 ||
        high == 0)
        return 0;
    rec->rvcWanted = true;
    if (rec->rvc == nullptr &&
        (rc = RVC_Open(&rec->rvc, Lower(), rec->connRec != nullptr ? rec->connRec->rowVersions.get() : nullptr,
                       rec->conn, rec->id)) != 0)
        return rc;
    return RVC_StartCursorRows(rec->rvc);
}

// A dynamic cursor seeks past any row count, so a row limit
// (SQL_ATTR_MAX_ROWS) is served by a keyset-driven cursor over the first rows,
// which the read-back of the type then answers (01S02).
int ServeLimitedDynamic(SCR_CursorRec* rec, SCR_AnalysisRec* an, const char* text)
{
    log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ServeLimitedDynamic: row limit, keyset-driven cursor");
    rec->type = SQL_CURSOR_KEYSET_DRIVEN;
    return ServeKeyset(rec, an, text);
}

}  // namespace

std::mutex& SCR_ParseLock()
{
    // The parser keeps no state between calls, but one analysis at a time
    // keeps its memory bounded on a busy process.
    static std::mutex lock;
    return lock;
}

int SCR_AnalyseAtPrepare(SCR_CursorRec* rec, const char* text) { return PrepareCursor(rec, text); }

void SCR_CatalogResult(SCR_CursorRec* rec)
{
    rec->methods->close(rec);
    // The result is not the prepared statement's: its analysis goes.
    rec->ClearAnalysis();
    rec->valuesAtExecution = false;
    rec->brace = false;
    rec->type = SCR_LowerOption(rec->id, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    rec->concurrency = SCR_LowerOption(rec->id, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
    rec->query = Scrollable(rec->type);
    if (rec->query)
        ChangeCursorType(rec);
}

// ---------------------------------------------------------------------------
// The chooser
// ---------------------------------------------------------------------------

namespace {

const SCR_CursorMethods* Choose(const SCR_CursorRec* rec, SCR_ChoiceAt at)
{
    if (!rec->query)
        return SCR_ForwardMethods();
    // The key machinery the analysis built serves keyset-driven, dynamic and
    // mixed cursors and the static cursor that changes rows by key; an
    // execute whose values were supplied at execution is served from a plain
    // copy of its result, as the key query could not be sent them.
    if (rec->keyset != nullptr) {
        if (rec->valuesAtExecution)
            return SCR_StaticMethods();
        if (rec->type == SQL_CURSOR_DYNAMIC && rec->dyn != nullptr)
            return SCR_DynamicMethods();
        // A keyset-driven cursor whose statement seek queries can serve is
        // mixed when its keyset size at execute is above 0 (and no row limit).
        if (rec->type == SQL_CURSOR_KEYSET_DRIVEN)
            return at == SCR_ChoiceAt::Execute && rec->mix != nullptr && SCR_ServedMixed(rec->id) ? SCR_MixedMethods()
                                                                                                  : SCR_KeysetMethods();
        if (rec->type == SQL_CURSOR_STATIC)
            return SCR_StaticKeysetMethods();
    }
    return rec->type == SQL_CURSOR_STATIC ? SCR_StaticMethods() : SCR_ForwardMethods();
}

}  // namespace

int SCR_ChooseMethods(SCR_CursorRec* rec, SCR_ChoiceAt at)
{
    if (rec == nullptr)
        return 0;
    const SCR_CursorMethods* chosen = Choose(rec, at);
    if (chosen == rec->methods && (rec->state != nullptr || chosen->makeState == &SCR_NoState))
        return 0;
    rec->state.reset();
    rec->methods = chosen;
    if (chosen->makeState(&rec->state))
        return 0;
    rec->methods = SCR_ForwardMethods();
    rec->state.reset();
    return ERR_S1001;
}

const SCR_CursorMethods* SCR_MethodsOf(const SCR_CursorState* state)
{
    if (SCR_ServedThrough(state->binding)) {
        const SCR_CursorRec* rec = SCR_CursorOf(state->cursorId);
        if (rec != nullptr && (rec->flags & kScrThrough) != 0)
            return rec->methods;
    }
    // No result through the library: the type the statement asked for.
    switch (state->cursorType) {
    case SQL_CURSOR_STATIC:
        return SCR_StaticMethods();
    case SQL_CURSOR_KEYSET_DRIVEN:
        return state->keysetSize > 0 ? SCR_MixedMethods() : SCR_KeysetMethods();
    case SQL_CURSOR_DYNAMIC:
        return SCR_DynamicMethods();
    default:
        return SCR_ForwardMethods();
    }
}
