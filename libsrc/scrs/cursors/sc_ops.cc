// The cursor library's operations: the slots SCR_Init writes into its copy of
// the agent's table, over the library's record of each cursor (sc_rec.h).
//
// Every statement reaches the agent through these operations. The analysis
// after the prepare below decides what a scrollable request can be served as,
// and prepare, execute and catalog calls then choose the cursor's kind, whose
// method table (forward-only, static, keyset-driven, dynamic, mixed) every
// fetch calls through. A static cursor is served from a private copy of its
// whole result (the static result set, ss.cc), read once from the lower cursor
// after execute; the lower cursor is then closed. Keyset-driven, dynamic and
// mixed cursors need key columns: at prepare the query's tables are resolved
// against the catalog and their key columns found (ks.cc); their rows are
// read by key (sc_keyset.cc) and sought by seek queries (sc_dynamic.cc,
// sc_mixed.cc). A table without usable key columns, a statement that is not
// a plain query and any query the analysis cannot read fall back to a static
// read-only cursor (the statement layer reads the granted type back and
// reports 01S02).
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/changes/sc_lock.h"
#include "scrs/changes/sc_posop.h"
#include "scrs/changes/sc_rvc.h"
#include "scrs/cursors/sc_dynamic.h"
#include "scrs/cursors/sc_fwd.h"
#include "scrs/cursors/sc_mixed.h"
#include "scrs/cursors/sc_rec.h"
#include "scrs/dataset/dsc.h"
#include "scrs/keys/ks.h"
#include "scrs/keys/ks_query.h"
#include "scrs/keys/sc_keyset.h"
#include "scrs/keys/sc_tables.h"
#include "scrs/scrs.h"
#include "scrs/sql/scsql.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/cursors/sc_ops";

// Memory a static result may take before it is kept in temporary files.
constexpr uint64_t kStaticMemoryBytes = 64u << 20;

bool KeysetCursor(const SCR_CursorRec* rec)
{
    return rec != nullptr && rec->keyset != nullptr && rec->type == SQL_CURSOR_KEYSET_DRIVEN && rec->query;
}

bool ServedKeyset(const SCR_CursorRec* rec) { return KeysetCursor(rec) && !rec->fromCopy; }

// A static cursor that changes rows: over its keyset (lock or values
// concurrency over one table with a key).
bool StaticKeysetCursor(const SCR_CursorRec* rec)
{
    return rec != nullptr && rec->keyset != nullptr && rec->type == SQL_CURSOR_STATIC && rec->query;
}

// Its copy is read by key unless the execute had values supplied at
// execution, which the key query could not be sent.
bool ServedStaticKeyset(const SCR_CursorRec* rec) { return StaticKeysetCursor(rec) && !rec->fromCopy; }

bool ServedMixed(const SCR_CursorRec* rec) { return ServedKeyset(rec) && rec->mix != nullptr && rec->mixedSize > 0; }

bool DynamicCursor(const SCR_CursorRec* rec)
{
    return rec != nullptr && rec->dyn != nullptr && rec->keyset != nullptr && rec->type == SQL_CURSOR_DYNAMIC &&
           rec->query;
}

bool ServedDynamic(const SCR_CursorRec* rec) { return DynamicCursor(rec) && !rec->fromCopy; }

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

// The application's parameters are kept for the generated statements.
bool KeepsParams(const SCR_CursorRec* rec)
{
    return KeysetCursor(rec) || ServedDynamic(rec) || StaticKeysetCursor(rec);
}

// The parser keeps no state between calls, but one analysis at a time keeps
// its memory bounded on a busy process.
std::mutex g_parseLock;

SCR_CursorRec* Find(uint32_t id) { return SCR_CursorOf(id); }

const OA_Agent* Lower() { return SCR_LowerBinding(); }

// The kind of a cursor is chosen again when the operation that may change
// what is served (prepare, execute, a catalog call) ends, on every path.
struct Rechoose {
    SCR_CursorRec* rec;
    explicit Rechoose(SCR_CursorRec* r) : rec(r) {}
    ~Rechoose() { SCR_ChooseMethods(rec); }
    Rechoose(const Rechoose&) = delete;
    Rechoose& operator=(const Rechoose&) = delete;
};

uint32_t LowerOption(uint32_t cursor, unsigned option, uint32_t fallback)
{
    uint32_t v = 0;
    uint16_t len = 0;
    if (OpCall(Lower(), &OpTable::GetProperty, cursor, OA_StmtOption(option), &v, static_cast<uint16_t>(sizeof v),
               &len) != 0)
        return fallback;
    return v;
}

int LowerSetOption(uint32_t cursor, unsigned option, uint32_t value)
{
    return OpCall(Lower(), &OpTable::SetProperty, cursor, OA_StmtOption(option), &value);
}

bool Scrollable(uint32_t type)
{
    return type == SQL_CURSOR_KEYSET_DRIVEN || type == SQL_CURSOR_DYNAMIC || type == SQL_CURSOR_STATIC;
}

bool MentionsCurrentOf(const char* text)
{
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        if ((*p == 'c' || *p == 'C') && ascii_strncasecmp(p, "current", 7) == 0)
            return true;
    return false;
}

// Static read-only in place of what was asked. The statement keeps what the
// application asked for and sends it again before its next prepare. 0 or
// S1C00.
int ChangeCursorType(SCR_CursorRec* rec)
{
    const uint32_t type = LowerOption(rec->id, SQL_CURSOR_TYPE, rec->type);
    const uint32_t conc = LowerOption(rec->id, SQL_CONCURRENCY, rec->concurrency);
    rec->type = type;
    rec->concurrency = conc;
    if (type == SQL_CURSOR_KEYSET_DRIVEN || type == SQL_CURSOR_DYNAMIC) {
        if (LowerSetOption(rec->id, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC) != 0) {
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ChangeCursorType: Couldn't switch to static cursor");
            return ERR_S1C00;
        }
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ChangeCursorType: Switched to static cursor");
        rec->type = SQL_CURSOR_STATIC;
        rec->flags |= kScrSwitched;
    }
    if (conc != SQL_CONCUR_READ_ONLY) {
        if (LowerSetOption(rec->id, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY) != 0) {
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ChangeCursorType: Couldn't switch to read-only concurrency");
            return ERR_S1C00;
        }
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ChangeCursorType: Switched to read-only concurrency");
        rec->concurrency = SQL_CONCUR_READ_ONLY;
        rec->flags |= kScrSwitched;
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
            if (other != rec && Scrollable(other->type))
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
        std::lock_guard<std::mutex> g(g_parseLock);
        rc = SCR_AnalyseSQL(&an, text, 0, 0);
    }
    if (rc != 0 || !scs_p_CanAddKeys(&an)) {
        SCR_AnalysisFree(&an);
        return 0;
    }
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
    SCR_AnalysisFree(&an);
    if (rc != 0 && rc != static_cast<int>(ERR_S1001))
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "key columns not added (%d)", rc);
    return rc == static_cast<int>(ERR_S1001) ? rc : 0;
}

// The analysis after every prepare below: decides what the statement's cursor
// can be and switches it to static read-only where the request cannot be
// served.
int ServeKeyset(SCR_CursorRec* rec, SCR_AnalysisRec* an, const char* text);
int ServeDynamic(SCR_CursorRec* rec, SCR_AnalysisRec* an, const char* text);

// Whether a static query whose key columns were found changes rows by key:
// its rows are rows of one named table (no join, derived table, GROUP BY or
// UNION).
bool ChangesByKey(const SCR_CursorRec* rec, const SCR_AnalysisRec& an)
{
    return (an.flags & (SCR_GROUP_BY | SCR_UNION | SCR_MULTI_TABLE | SCR_OUTER_JOIN)) == 0 && rec->ks != nullptr &&
           rec->ks->tableCount == 1 && pt_Find(an.tree, PN_JOINED_OR_DERIVED) == nullptr;
}

// What the library knew of the last result: its copy, the rows it changed,
// its row count, the maximum length read for it, the rows a change affected.
void ForgetResult(SCR_CursorRec* rec)
{
    if (rec->ss != nullptr)
        SS_Reset(rec->ss);
    rec->changedRows.clear();
    rec->rowCount = -1;
    rec->maxLength = -1;
    rec->affected = -1;
}

int PrepareCursor(SCR_CursorRec* rec, const char* text)
{
    // A fallback at an earlier prepare is not undone here: before it
    // prepares, the statement sends what the application asks for now (what
    // it asked for before the fallback, or what it set since). A catalog
    // call's switch is one the statement does not know of: undone here.
    if (rec->catalogSwitched) {
        if (LowerSetOption(rec->id, SQL_CURSOR_TYPE, rec->askedType) != 0 ||
            LowerSetOption(rec->id, SQL_CONCURRENCY, rec->askedConcurrency) != 0)
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "PrepareCursor: options not restored");
        rec->catalogSwitched = false;
    }
    rec->flags &= static_cast<uint16_t>(~kScrSwitched);
    rec->workMessages.clear();
    if (rec->ss != nullptr)
        SS_Reset(rec->ss);
    rec->changedRows.clear();
    rec->flags &= static_cast<uint16_t>(~(kScrOpen | kScrClosed));
    rec->kind = -1;
    rec->fromCopy = false;
    // A positioned statement is judged by the shape of the statement's last
    // query.
    const uint16_t lastShape = rec->shape;
    rec->shape = 0;
    rec->rowCount = -1;
    rec->affected = -1;
    rec->brace = text != nullptr && *text == '{';
    rec->type = LowerOption(rec->id, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    rec->concurrency = LowerOption(rec->id, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
    const bool scrollable = Scrollable(rec->type);
    rec->query = false;

    rec->ClearAnalysis();
    if (!scrollable) {
        const bool analyse = LowerOption(rec->id, AttrNumber(DriverStmtAttr::AnalyseForwardOnly), 0) != 0 ||
                             LowerOption(rec->id, AttrNumber(DriverStmtAttr::AddKeysToSelectList), 0) != 0;
        return analyse ? AddKeyColumns(rec, text) : 0;
    }

    ScAnalysis held;  // freed on every way out
    SCR_AnalysisRec& an = held.an;
    int rc;
    {
        std::lock_guard<std::mutex> g(g_parseLock);
        rc = SCR_AnalyseSQL(&an, text, 0, 0);
    }
    if (rc == static_cast<int>(ERR_S1001)) {
        SCR_AnalysisFree(&an);
        return rc;
    }
    if (rc != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_AnalyseSQL failed: %s", text != nullptr ? text : "");
        if (an.errmsg != nullptr)
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "%s", an.errmsg);
        SCR_AnalysisFree(&an);
        if (!scrollable)
            return 0;
        // A statement outside the analysis's dialect still runs: the
        // database has accepted it. Without its shape nothing but a static
        // read-only copy of its result can be served.
        rec->kind = 0;
        rec->query = LowerDescribesColumns(rec->id);
        return ChangeCursorType(rec);
    }
    rec->kind = an.kind;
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
    SCR_AnalysisFree(&an);
    return rc;
}

// Positioned changes go by key to the one table of the statement: lock and
// values concurrency are kept for a statement over one table, any other
// concurrency becomes read-only (reported with 01S02). 0 or S1C00.
int KeepChangeableConcurrency(SCR_CursorRec* rec)
{
    const bool changeable = (rec->concurrency == SQL_CONCUR_LOCK || rec->concurrency == SQL_CONCUR_VALUES) &&
                            rec->ks != nullptr && rec->ks->tableCount == 1;
    if (rec->concurrency == SQL_CONCUR_READ_ONLY || changeable)
        return 0;
    if (LowerSetOption(rec->id, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY) != 0)
        return ERR_S1C00;
    log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "ChangeCursorType: Switched to read-only concurrency");
    rec->concurrency = SQL_CONCUR_READ_ONLY;
    rec->flags |= kScrSwitched;
    return 0;
}

// The concurrency kept (KeepChangeableConcurrency), the cursor's earlier
// keyset, block and seek state dropped, and its keyset opened over `text`.
int OpenKeyset(SCR_CursorRec* rec, const char* text)
{
    if (int rc = KeepChangeableConcurrency(rec))
        return rc;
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

// The copy of a static cursor that changes rows: the keyset taken by the key
// query, then every row read by key in keyset order (row n of the copy is
// keyset position n; a row gone between the two is a NULL row whose key is
// SQL_ROW_DELETED). The copy keeps the rows' full cell widths, so that a row
// the cursor updates, read again, takes its place as it is. Under lock
// concurrency every row is locked once read, as a keyset fetch locks its
// rowset. The lower cursor's own result is not needed.
int FillStaticByKey(SCR_CursorRec* rec, uint32_t* count)
{
    KS_Cursor* kc = rec->keyset;
    int rc = OpCall(Lower(), &OpTable::CloseCursor, rec->id);
    if (rc == 0)
        rc = SCR_LockBeforeFetch(kc, rec->concurrency);
    if (rc == 0)
        rc = KS_ExecuteKeyset(kc);
    if (rc != 0)
        return rc;
    int32_t next = 1;
    rc = SS_FillFrom(
        rec->ss,
        [kc, &next](uint16_t n, Dataset* into) {
            DS_Free(into);
            if (next > kc->keyCount)
                return 0;
            RowsetCache* cache = nullptr;
            uint32_t got = 0;
            int frc = KS_FetchRowset(kc, next, n, &cache, &got);
            if (frc == 0 && (cache == nullptr || cache->rows == nullptr))
                frc = ERR_S1000;
            if (frc == 0) {
                // The rows move over whole; the cache keeps an empty record.
                *into = *cache->rows;
                DS_Init(cache->rows, 0);
                next += static_cast<int32_t>(n);
            }
            RowsetCacheFree(&cache);
            return frc;
        },
        false, count);
    if (rc == 0 && kc->keyCount > 0)
        rc = SCR_LockFetchedRows(kc, rec->concurrency, 1, static_cast<uint32_t>(kc->keyCount));
    return rc;
}

// Fills the static result set with every row of the executed lower cursor.
// The lower cursor is closed afterwards unless more results or output values
// may follow (a "{" statement) or rows are locked.
int OpenStatic(SCR_CursorRec* rec)
{
    if ((rec->flags & kScrOpen) != 0)
        return 0;
    if (rec->ss == nullptr && SS_Open(&rec->ss) != 0)
        return ERR_S1001;
    // Results up to the budget stay in memory; larger ones go to the
    // cache's files and only a window of them is kept.
    rec->ss->cache.memBytes = kStaticMemoryBytes;
    rec->changedRows.clear();
    uint32_t count = 0;
    // A static cursor that changes rows by key reads its copy by key.
    const bool byKey = ServedStaticKeyset(rec);
    int rc = byKey ? FillStaticByKey(rec, &count) : SS_GetRsltSet(rec->ss, Lower(), rec->id, &count);
    if (rc != 0) {
        rec->fileError = DSC_FileError(&rec->ss->cache);
        SS_Reset(rec->ss);
        return rc;
    }
    rec->rowCount = static_cast<int32_t>(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count);
    rec->flags |= kScrOpen;
    if (byKey)
        return 0;
    if (!rec->brace && rec->concurrency != SQL_CONCUR_LOCK) {
        rc = OpCall(Lower(), &OpTable::CloseCursor, rec->id);
        if (rc != 0)
            return rc;
    }
    return 0;
}

bool ServedStatic(const SCR_CursorRec* rec)
{
    return rec != nullptr && rec->query &&
           (rec->type == SQL_CURSOR_STATIC || (rec->fromCopy && (KeysetCursor(rec) || DynamicCursor(rec))));
}

// ---------------------------------------------------------------------------
// The slots
// ---------------------------------------------------------------------------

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

int SCR_GetOption(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    // A dynamic query executed with values supplied at execution scrolls as
    // the static copy it is served from.
    if (code == OA_StmtOption(SQL_CURSOR_TYPE)) {
        SCR_CursorRec* rec = Find(handle);
        if (rec != nullptr && rec->fromCopy && DynamicCursor(rec)) {
            const uint32_t v = SQL_CURSOR_STATIC;
            if (buffer != nullptr)
                memcpy(buffer, &v, sizeof v);
            if (lenOut != nullptr)
                *lenOut = 4;
            return 0;
        }
    }
    if (code == OA_PROP_ROWCOUNT) {
        uint32_t v = 0;
        const int rc = LibraryRowCount(Find(handle), &v);
        if (rc != kScrAgentAnswers) {
            if (rc != 0)
                return rc;
            if (buffer != nullptr)
                memcpy(buffer, &v, sizeof v);
            if (lenOut != nullptr)
                *lenOut = 4;
            return 0;
        }
    }
    return OpCall(Lower(), &OpTable::GetProperty, handle, code, buffer, bufLen, lenOut);
}

// After a catalog call's switch to static read-only, the cursor type and
// concurrency the application sets are what the next prepare restores.
int SCR_SetOption(uint32_t handle, uint32_t code, void* value)
{
    const bool type = code == OA_StmtOption(SQL_CURSOR_TYPE);
    if ((type || code == OA_StmtOption(SQL_CONCURRENCY)) && value != nullptr) {
        SCR_CursorRec* rec = Find(handle);
        if (rec != nullptr && rec->catalogSwitched) {
            uint32_t v = 0;
            memcpy(&v, value, sizeof v);
            (type ? rec->askedType : rec->askedConcurrency) = v;
        }
    }
    return OpCall(Lower(), &OpTable::SetProperty, handle, code, value);
}

int SCR_Connect(uint32_t env, OA_ConnectArgs* args, uint32_t* connOut)
{
    // A connection of high dynamic-cursor sensitivity opens row-version
    // connections later with what it was opened with: the option block as it
    // stands now (the agent takes its texts over, and keeps them while the
    // connection lives).
    const ConnOptions opts = g_ConnOptions;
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
    const Rechoose kind(rec);
    // A positioned statement naming a scrollable cursor is refused before
    // the database sees it.
    if (MentionsCurrentOf(text)) {
        ScAnalysis held;
        SCR_AnalysisRec& an = held.an;
        int prc;
        {
            std::lock_guard<std::mutex> g(g_parseLock);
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
    int rc = OpCall(Lower(), &OpTable::Prepare, cursor, text);
    if (rc == 0)
        rc = PrepareCursor(rec, text);
    // Row versions of an earlier prepare are not kept for another statement.
    if (!rec->rvcWanted)
        rec->DropRowVersions();
    if (rc == 0)
        rec->flags |= kScrThrough;
    return rc;
}

// A keyset-driven cursor keeps the parameters and their descriptions: its
// generated statements are sent them again.
int SCR_SetParams(uint32_t cursor, Dataset* params)
{
    SCR_CursorRec* rec = Find(cursor);
    if (KeepsParams(rec)) {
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
    if (KeepsParams(rec)) {
        int rc = KS_KeepParamDescs(rec->keyset, count, descs);
        if (rc != 0)
            return rc;
    }
    return OpCall(Lower(), &OpTable::SetParamDescs, cursor, count, descs);
}

// The execute of a cursor around the agent's (slot 13 or 66, `below`).
template <typename Below>
int ExecuteOver(SCR_CursorRec* rec, uint32_t cursor, Below&& below)
{
    const Rechoose kind(rec);
    ForgetResult(rec);
    rec->flags &= static_cast<uint16_t>(~(kScrOpen | kScrClosed));
    rec->flags |= kScrThrough;
    rec->fromCopy = false;
    int rc = below();
    // Values supplied at execution go to the agent alone: the key query
    // could not be sent them.
    if (rc == static_cast<int>(ERR_IM922) && (KeysetCursor(rec) || DynamicCursor(rec) || StaticKeysetCursor(rec))) {
        rec->fromCopy = true;
        KS_CursorReset(rec->keyset);
        return rc;
    }
    if (rc != 0 && rc != static_cast<int>(ERR_IM902))
        return rc;
    // A static query reads its whole result now: the copy reflects the
    // database as it stood at execute. One of lock concurrency reads and
    // locks its rows at the first fetch.
    if (ServedStatic(rec) && !rec->brace && !(ServedStaticKeyset(rec) && rec->concurrency == SQL_CONCUR_LOCK)) {
        int frc = OpenStatic(rec);
        if (frc != 0)
            return frc;
    }
    // A keyset-driven query takes its keys now; its rows are read by key at
    // each fetch, so the statement's own result is not needed.
    // A mixed one (keyset size above 0) seeks its first block at the first
    // fetch.
    if (ServedKeyset(rec)) {
        rec->seqNext = 1;
        rec->mixedSize = rec->mix != nullptr ? LowerOption(cursor, SQL_KEYSET_SIZE, 0) : 0;
        int krc = OpCall(Lower(), &OpTable::CloseCursor, cursor);
        if (krc == 0 && ServedMixed(rec))
            MIX_Reset(rec->mix);
        else if (krc == 0)
            krc = KS_ExecuteKeyset(rec->keyset);
        if (krc != 0)
            return krc;
        rec->rowCount = ServedMixed(rec) ? -1 : rec->keyset->keyCount;
    }
    // A dynamic query seeks its rows at each fetch: the statement's own
    // result is not needed.
    if (ServedDynamic(rec)) {
        DYN_Reset(rec->dyn);
        int drc = OpCall(Lower(), &OpTable::CloseCursor, cursor);
        if (drc != 0)
            return drc;
    }
    return rc;
}

int SCR_Execute(uint32_t cursor)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    return ExecuteOver(rec, cursor, [cursor] { return OpCall(Lower(), &OpTable::Execute, cursor); });
}

// The execute with lent parameters: what slots 12, 18 and 13 do, in one call
// of the agent. A keyset-driven cursor keeps copies of both as at slot 12.
// The row count is the library's where slot 0 answers it itself, once the
// statement has run: an execute still waiting for values supplied at
// execution (IM922) has no result yet, and a static copy asked for its count
// would be filled from a statement that has not run.
int SCR_ExecParams(uint32_t cursor, Dataset* params, uint16_t count, const SCR_ParamDesc* descs, int64_t* rowCount)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    if (KeepsParams(rec)) {
        if (params != nullptr)
            if (int rc = KS_KeepParams(rec->keyset, params); rc != 0)
                return rc;
        if (count > 0)
            if (int rc = KS_KeepParamDescs(rec->keyset, count, descs); rc != 0)
                return rc;
    }
    int64_t below = -1;
    const int rc = ExecuteOver(
        rec, cursor, [&] { return OpCall(Lower(), &OpTable::ExecParams, cursor, params, count, descs, &below); });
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

int SCR_MoreResults(uint32_t cursor)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    const bool wasOpen = (rec->flags & kScrOpen) != 0;
    if (rec->ss != nullptr)
        SS_Reset(rec->ss);
    rec->changedRows.clear();
    rec->flags &= static_cast<uint16_t>(~kScrOpen);
    rec->rowCount = -1;
    const bool allowed = (rec->type == SQL_CURSOR_FORWARD_ONLY || rec->type == SQL_CURSOR_STATIC) &&
                         rec->concurrency == SQL_CONCUR_READ_ONLY &&
                         !(rec->type == SQL_CURSOR_STATIC && wasOpen && !rec->brace);
    // The copy of a plain query was its only result; its lower cursor is
    // closed already.
    if (!allowed || (rec->type == SQL_CURSOR_STATIC && !rec->brace && rec->query))
        return ERR_IM901;
    return OpCall(Lower(), &OpTable::MoreResults, cursor);
}

// A catalog result on a keyset-driven or dynamic cursor is served as a static
// read-only one; the application's request is asked for again at the next
// prepare.
void CatalogCursor(uint32_t cursor)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return;
    const Rechoose kind(rec);
    ForgetResult(rec);
    rec->flags &= static_cast<uint16_t>(~(kScrOpen | kScrClosed));
    rec->kind = -1;
    rec->brace = false;
    rec->type = LowerOption(cursor, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    rec->concurrency = LowerOption(cursor, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
    rec->query = Scrollable(rec->type);
    const uint32_t askedType = rec->type;
    const uint32_t askedConcurrency = rec->concurrency;
    rec->flags &= static_cast<uint16_t>(~kScrSwitched);
    if (rec->query && ChangeCursorType(rec) != 0)
        rec->query = false;
    // A second catalog call keeps what the first one replaced.
    if ((rec->flags & kScrSwitched) != 0 && !rec->catalogSwitched) {
        rec->catalogSwitched = true;
        rec->askedType = askedType;
        rec->askedConcurrency = askedConcurrency;
    }
    rec->flags |= kScrThrough;
}

template <OpFn_Catalog OpTable::*Member>
int SCR_Catalog(uint32_t cursor, OA_CatalogArgs* args)
{
    CatalogCursor(cursor);
    return OpCall(Lower(), Member, cursor, args);
}

int SCR_DDTypeInfo(uint32_t cursor, int16_t sqlType)
{
    CatalogCursor(cursor);
    return OpCall(Lower(), &OpTable::TypeInfo, cursor, sqlType);
}

// Composites: the library's own steps in one call.
namespace {

// Prepare (when there is a text), parameters, their descriptions (of either
// form, through `describe`) and execute.
template <typename Desc>
int ExecDirectWith(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const Desc* descs,
                   int (*describe)(uint32_t, uint16_t, const Desc*))
{
    int rc = 0;
    if (text != nullptr && (rc = SCR_Prepare(cursor, text)) != 0)
        return rc;
    if (params != nullptr && (rc = SCR_SetParams(cursor, params)) != 0)
        return rc;
    if (count > 0 && (rc = describe(cursor, count, descs)) != 0)
        return rc;
    return SCR_Execute(cursor);
}

}  // namespace

int SCR_ExecDirect(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs)
{
    return ExecDirectWith(cursor, text, params, count, descs, &SCR_SetParamDescs);
}

int SCR_SetParamDescsEx(uint32_t cursor, uint16_t count, const ParamDescEntry* descs)
{
    SCR_CursorRec* rec = Find(cursor);
    if (KeysetCursor(rec)) {
        if (count > 0 && descs == nullptr)
            return ERR_S1009;
        std::vector<SCR_ParamDesc> plain;
        try {
            for (uint16_t i = 0; i < count; ++i)
                plain.push_back(SCR_ParamDesc{descs[i].sqlType, descs[i].cType, descs[i].columnSize,
                                              descs[i].decimalDigits, descs[i].direction});
        } catch (const std::bad_alloc&) {
            return ERR_S1001;
        }
        int rc = KS_KeepParamDescs(rec->keyset, count, plain.data());
        if (rc != 0)
            return rc;
    }
    return OpCall(Lower(), &OpTable::SetParamDescsEx, cursor, count, descs);
}

int SCR_ExecDirectEx(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const ParamDescEntry* descs)
{
    return ExecDirectWith(cursor, text, params, count, descs, &SCR_SetParamDescsEx);
}

int SCR_AllocPrepare(uint32_t conn, const char* text, uint32_t concurrency, uint32_t cursorType, uint32_t* cursorOut)
{
    if (cursorOut == nullptr)
        return ERR_S1009;
    int rc = SCR_AllocStmt(conn, cursorOut);
    if (rc != 0)
        return rc;
    if (cursorType != 0) {
        rc = LowerSetOption(*cursorOut, SQL_CURSOR_TYPE, cursorType);
        if (rc == 0)
            rc = LowerSetOption(*cursorOut, SQL_CONCURRENCY, concurrency);
        if (rc != 0 && rc != static_cast<int>(ERR_01S02)) {
            SCR_FreeStmt(*cursorOut);
            *cursorOut = 0;
            return rc;
        }
    }
    if (text == nullptr)
        return 0;
    rc = SCR_Prepare(*cursorOut, text);
    if (rc != 0) {
        SCR_FreeStmt(*cursorOut);
        *cursorOut = 0;
    }
    return rc;
}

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

int SCR_DescribeResult(uint32_t cursor, uint16_t* colCount, ColDesc** cols, Dataset* rows)
{
    if (colCount == nullptr || rows == nullptr)
        return ERR_S1009;
    *colCount = 0;
    if (cols != nullptr)
        *cols = nullptr;
    int rc = OpCall(Lower(), &OpTable::Fetch, cursor, 0, rows);
    if (rc != 0)
        return rc;
    *colCount = rows->col_count;
    if (cols == nullptr || rows->col_count == 0)
        return 0;
    ColDesc* out = ColDesc_Alloc(rows->col_count);
    if (out == nullptr)
        return ERR_S1001;
    for (uint16_t c = 0; c < rows->col_count; ++c) {
        const DS_Column& col = rows->columns[c];
        uint32_t len = col.width;
        if (col.type == VT_WCHAR || col.type == VT_WSTR)
            len /= 2;
        else if (col.type == VT_WVARCHAR32)
            len = col.width >= 4 ? (col.width - 4) / 2 : 0;
        out[c].value_type = col.type;
        out[c].value_length = len;
    }
    *cols = out;
    return 0;
}

// ---------------------------------------------------------------------------
// Long values split off a rowset, batches, execute-and-describe
// ---------------------------------------------------------------------------

// Values longer than this many bytes leave the rowset for the long-data set.
constexpr uint64_t kSplitBytes = 60000;

uint64_t LongBytes(ValueType type, const DS_LongCell& lc)
{
    return type == VT_LONGWCHAR ? 2ull * lc.length : lc.length;
}

// Moves every long value above kSplitBytes of `from` into a new Dataset of
// the same shape (other columns all NULL); the rowset keeps indicator
// DS_IND_LONG and an empty cell in its place. *out stays null when nothing
// is long.
int SplitLongData(Dataset* from, Dataset** out)
{
    *out = nullptr;
    if (from == nullptr || from->row_count == 0)
        return 0;
    bool any = false;
    for (uint16_t c = 0; c < from->col_count; ++c)
        any = any || DS_IsLongType(from->columns[c].type);
    if (!any)
        return 0;
    Dataset* target = nullptr;
    int rc = DS_CreateLike(&target, from, from->row_count);
    if (rc != 0)
        return rc;
    target->row_count = from->row_count;
    for (uint16_t c = 0; c < from->col_count; ++c) {
        DS_Column* src = &from->columns[c];
        DS_Column* dst = &target->columns[c];
        for (uint32_t r = 0; r < from->row_count; ++r) {
            dst->ind[r] = DS_IND_NULL;
            if (!DS_IsLongType(src->type) || DS_IsNullInd(src->ind[r]) || src->ind[r] == DS_IND_LONG)
                continue;
            DS_LongCell lc = DS_LongGet(src, r);
            if (LongBytes(src->type, lc) <= kSplitBytes)
                continue;
            DS_LongSet(dst, r, lc);  // the value changes owner
            dst->ind[r] = 0;
            DS_LongSet(src, r, DS_LongCell{0, 0, nullptr});
            src->ind[r] = DS_IND_LONG;
        }
    }
    *out = target;
    return 0;
}

int SCR_FetchSplitLong(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount,
                       uint16_t orientation)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    rec->pieceColumn = rec->pieceRow = 0;
    rec->pieceOffset = rec->pieceRemaining = 0;
    int rc = SCR_ExtendedFetchEx(cursor, cache, start, rowsOut, rowCount, orientation);
    if (rc != 0)
        return rc;
    DS_Delete(rec->longData);
    rec->longData = nullptr;
    return SplitLongData(cache != nullptr && *cache != nullptr ? (*cache)->rows : nullptr, &rec->longData);
}

// The next piece of a long value moved aside: at most maxBytes bytes (wide
// values too are counted in bytes, an even number of them, so a piece never
// ends inside a UTF-16 unit).
int SCR_GetLongDataPiece(uint32_t cursor, uint32_t column, uint32_t row, uint32_t maxBytes, void** piece,
                         uint32_t* length, uint32_t* valueType, uint32_t* remaining)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    if (rec->type == SQL_CURSOR_FORWARD_ONLY)
        return OpCall(Lower(), &OpTable::GetDataPiece, cursor, column, row, maxBytes, piece, length, valueType,
                      remaining);
    if (piece == nullptr || length == nullptr)
        return ERR_S1009;
    *piece = nullptr;
    *length = 0;
    if (remaining != nullptr)
        *remaining = static_cast<uint32_t>(-4);
    const Dataset* ld = rec->longData;
    if (ld == nullptr || ld->col_count == 0)
        return ERR_IM907;
    if (column < 1 || column > ld->col_count || row < 1 || row > ld->row_count)
        return ERR_S1009;
    const DS_Column* col = &ld->columns[column - 1];
    if (DS_IsNullInd(col->ind[row - 1]))
        return ERR_IM907;
    const DS_LongCell lc = DS_LongGet(col, row - 1);
    if (rec->pieceColumn != column || rec->pieceRow != row) {
        rec->pieceColumn = static_cast<uint16_t>(column);
        rec->pieceRow = static_cast<uint16_t>(row);
        rec->pieceOffset = 0;
        rec->pieceRemaining = LongBytes(col->type, lc);
    }
    if (remaining != nullptr)
        *remaining = static_cast<uint32_t>(rec->pieceRemaining > 0xFFFFFFFEu ? 0xFFFFFFFEu : rec->pieceRemaining);
    if (valueType != nullptr)
        *valueType = col->type == VT_LONGCHAR ? VT_CSTR : col->type == VT_LONGWCHAR ? VT_WSTR : 14;
    if (rec->pieceRemaining == 0)
        return 0;
    uint64_t n = rec->pieceRemaining < maxBytes ? rec->pieceRemaining : maxBytes;
    if (col->type == VT_LONGWCHAR)
        n &= ~1ull;
    if (n == 0)
        return ERR_S1009;
    void* buf = malloc(n);
    if (buf == nullptr)
        return ERR_S1001;
    memcpy(buf, static_cast<const unsigned char*>(lc.ptr) + rec->pieceOffset, n);
    rec->pieceOffset += n;
    rec->pieceRemaining -= n;
    *piece = buf;
    *length = static_cast<uint32_t>(n);
    return 0;
}

// Runs DDL and DML statements one after the other; stops at a statement
// that returns rows (ERR_S1000_DDL_DML) or at the first failure.
int SCR_ExecBatch(uint32_t cursor, uint16_t count, OA_BatchEntry* entries, uint16_t* doneOut, int32_t* rowCounts)
{
    if (doneOut != nullptr)
        *doneOut = 0;
    if (count > 0 && entries == nullptr)
        return ERR_S1009;
    for (uint16_t k = 0; k < count; ++k) {
        const OA_BatchEntry& e = entries[k];
        const char* text = e.text;
        if (text != nullptr) {
            const char* p = text;
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '(')
                ++p;
            if (ascii_strncasecmp(p, "select", 6) == 0 &&
                !(ascii_isalnum(static_cast<unsigned char>(p[6])) || p[6] == '_')) {
                if (doneOut != nullptr)
                    *doneOut = k;
                return ERR_S1000_DDL_DML;
            }
        }
        int rc = SCR_ExecDirect(cursor, text, e.params, e.count, e.descs);
        if (rc != 0 && rc != static_cast<int>(ERR_IM902)) {
            if (doneOut != nullptr)
                *doneOut = k;
            return rc;
        }
        if (rowCounts != nullptr) {
            uint32_t v = 0;
            uint16_t len = 0;
            rowCounts[k] = SCR_GetOption(cursor, OA_PROP_ROWCOUNT, &v, 4, &len) == 0
                               ? static_cast<int32_t>(v > 0x7FFFFFFFu ? 0x7FFFFFFFu : v)
                               : -2;
        }
        uint16_t cols = 0;
        if (OpCall(Lower(), &OpTable::DescribeColumns, cursor, &cols, nullptr) == 0 && cols > 0) {
            if (doneOut != nullptr)
                *doneOut = k;
            return ERR_S1000_DDL_DML;
        }
    }
    if (doneOut != nullptr)
        *doneOut = count;
    return 0;
}

int ExecDescribeCommon(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs,
                       uint32_t* rowsetSize, uint16_t* colCount, ColDesc** cols, uint16_t* parCount, ColDesc** pars,
                       int32_t* rowCount, uint16_t* attrCount, OptionValue** attributes)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    const uint32_t type = LowerOption(cursor, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    if (type != SQL_CURSOR_FORWARD_ONLY && rowsetSize != nullptr) {
        int rc = LowerSetOption(cursor, SQL_ROWSET_SIZE, *rowsetSize);
        if (rc == static_cast<int>(ERR_01S02))
            *rowsetSize = LowerOption(cursor, SQL_ROWSET_SIZE, *rowsetSize);
        else if (rc != 0)
            return rc;
    }
    int rc = 0;
    if (text != nullptr && (rc = SCR_Prepare(cursor, text)) != 0)
        return rc;
    if (params != nullptr && (rc = SCR_SetParams(cursor, params)) != 0)
        return rc;
    if (count > 0 && (rc = SCR_SetParamDescs(cursor, count, descs)) != 0)
        return rc;
    DS_Delete(rec->longData);
    rec->longData = nullptr;
    rec->pieceColumn = rec->pieceRow = 0;
    rec->pieceOffset = rec->pieceRemaining = 0;
    const int exec = SCR_Execute(cursor);
    if (exec != 0 && exec != static_cast<int>(ERR_IM906))
        return exec;
    if (attrCount != nullptr && attributes != nullptr)
        rc = SCR_DescribeColumnsEx(cursor, colCount, attrCount, cols, attributes);
    else
        rc = SCR_DescribeColumns(cursor, colCount, cols);
    if (rc == 0)
        rc = OpCall(Lower(), &OpTable::DescribeParams, cursor, parCount, pars);
    if (rc == 0 && rowCount != nullptr) {
        uint32_t v = 0;
        uint16_t len = 0;
        rc = SCR_GetOption(cursor, OA_PROP_ROWCOUNT, &v, 4, &len);
        *rowCount = rc == 0 && static_cast<int32_t>(v) > 0 ? static_cast<int32_t>(v) : 0;
    }
    if (rc != 0)
        return rc;
    return exec;
}

int SCR_ExecDescribe(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs,
                     uint32_t* rowsetSize, uint16_t* colCount, ColDesc** cols, uint16_t* parCount, ColDesc** pars,
                     int32_t* rowCount)
{
    return ExecDescribeCommon(cursor, text, params, count, descs, rowsetSize, colCount, cols, parCount, pars, rowCount,
                              nullptr, nullptr);
}

int SCR_ExecDescribeEx(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs,
                       uint32_t* rowsetSize, uint16_t* colCount, ColDesc** cols, uint16_t* parCount, ColDesc** pars,
                       int32_t* rowCount, uint16_t* attrCount, OptionValue** attributes)
{
    return ExecDescribeCommon(cursor, text, params, count, descs, rowsetSize, colCount, cols, parCount, pars, rowCount,
                              attrCount, attributes);
}

// Reads a rowset under the cursor's concurrency: lock concurrency takes the
// write lock before `read` runs and locks the keyset positions [first, first
// + count) `read` names after it (a row that cannot be locked fails the read;
// the rows before it stay locked, *cache is dropped and *rowsOut is 0).
// `read(&first, &count)` answers 0, ERR_01S06 or its failure, which is
// returned as it is.
template <class Read>
int ReadLocked(SCR_CursorRec* rec, RowsetCache** cache, uint32_t* rowsOut, Read&& read)
{
    int rc = SCR_LockBeforeFetch(rec->keyset, rec->concurrency);
    if (rc != 0)
        return rc;
    int32_t first = 0;
    uint32_t count = 0;
    rc = read(&first, &count);
    if (rc != 0 && rc != static_cast<int>(ERR_01S06))
        return rc;
    if (const int lrc = SCR_LockFetchedRows(rec->keyset, rec->concurrency, first, count); lrc != 0) {
        SCR_DropRowsetCache(cache);
        *rowsOut = 0;
        return lrc;
    }
    return rc;
}

// Appends the rows of the first `got` rows of a rowset that are not deleted
// to out (row-by-row reading of at most `rows` rows).
int AppendLiveRows(const RowsetCache* cache, uint32_t got, uint16_t rows, Dataset* out)
{
    if (cache == nullptr)
        return 0;
    int rc = 0;
    Dataset* rs = cache->rows;
    for (uint32_t i = 0; rc == 0 && i < got; ++i) {
        if (cache->status[i] == SQL_ROW_DELETED)
            continue;
        if (out->col_count == 0)
            rc = DS_CreateLike(&out, rs, rows);
        if (rc == 0)
            rc = DS_RowCopy(out, rs, out->row_count, i, 1);
    }
    return rc;
}

// Row-by-row reading of a keyset-driven cursor (slot 19): the next rows of
// the keyset, read by key; deleted rows are left out.
int KeysetRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out)
{
    if (out == nullptr)
        return ERR_S1009;
    DS_Free(out);
    while (out->row_count < rows && static_cast<int64_t>(rec->seqNext) <= rec->keyset->keyCount) {
        RowsetCache* cache = nullptr;
        uint32_t got = 0;
        const uint32_t want = rows - out->row_count;
        int rc = ReadLocked(rec, &cache, &got, [&](int32_t* first, uint32_t* count) {
            const int frc = KS_FetchRowset(rec->keyset, static_cast<int32_t>(rec->seqNext), want, &cache, &got);
            *first = static_cast<int32_t>(rec->seqNext);
            *count = got;
            return frc;
        });
        if (rc != 0) {
            RowsetCacheFree(&cache);
            return rc;
        }
        rec->seqNext += got;
        rc = AppendLiveRows(cache, got, rows, out);
        RowsetCacheFree(&cache);
        if (rc != 0)
            return rc;
    }
    SCR_CutToMaxLength(out, LowerOption(rec->id, SQL_MAX_LENGTH, 0));
    return 0;
}

// Row-by-row reading (slot 19) of a cursor that seeks its rows (mixed or
// dynamic): the rows of successive NEXT rowsets of the rows still wanted;
// deleted rows are left out.
int SeekingRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out)
{
    if (out == nullptr)
        return ERR_S1009;
    DS_Free(out);
    const uint16_t next = static_cast<uint16_t>(SQL_FETCH_NEXT | DYN_ORIENTATION_MARK);
    while (out->row_count < rows) {
        RowsetCache* cache = nullptr;
        uint32_t got = 0;
        const uint32_t want = rows - out->row_count;
        // A mixed cursor's rows stand at their block positions; a dynamic
        // cursor's keyset holds the rowset's keys alone, from position 1.
        int rc = ReadLocked(rec, &cache, &got, [&](int32_t* first, uint32_t* count) {
            int frc = 0;
            if (rec->methods->kind == SCR_Kind::Mixed) {
                frc = scs_p_MixedFetch(rec->mix, next, 0, want, rec->mixedSize, &cache, &got, first);
            } else {
                *first = 1;
                frc = DYN_Fetch(rec->dyn, next, 0, want, &cache, &got);
            }
            *count = got;
            return frc;
        });
        if (rc == static_cast<int>(ERR_IM911) || rc == static_cast<int>(ERR_IM910)) {
            SCR_DropRowsetCache(&cache);
            break;
        }
        if (rc != 0 && rc != static_cast<int>(ERR_01S06)) {
            SCR_DropRowsetCache(&cache);
            return rc;
        }
        rc = AppendLiveRows(cache, got, rows, out);
        RowsetCacheFree(&cache);
        if (rc != 0)
            return rc;
        if (got < want)
            break;
    }
    SCR_CutToMaxLength(out, LowerOption(rec->id, SQL_MAX_LENGTH, 0));
    return 0;
}

}  // namespace

int SCR_PosCursorGet(SCR_CursorRec* rec, SCR_PosCursor* out, const SCR_CursorMethods** methods)
{
    if (rec == nullptr || out == nullptr || methods == nullptr)
        return ERR_S1009;
    *out = SCR_PosCursor{};
    out->id = rec->id;
    out->type = rec->type;
    out->concurrency = rec->concurrency;
    out->through = (rec->flags & kScrThrough) != 0;
    out->shape = rec->shape;
    out->rowsetStart = rec->rowsetStart;
    out->rowsetSize = rec->rowsetSize;
    // Without a result through the library the cursor has nothing to show.
    *methods = out->through ? rec->methods : SCR_ForwardMethods();
    return (*methods)->view(rec, out);
}

namespace {

// The row versions of rows a positioned update of a dynamic cursor changed:
// row k of `rows` is the row, read again by key, of the key in row keyRows[k]
// of the keyset's keys, and statuses[k] points at its row status
// (SQL_ROW_UPDATED). A cursor of high sensitivity writes their new versions,
// so that its own update is not reported as another's at the next fetch; a
// row whose version cannot be written gets SQL_ROW_ERROR through its status.
int RowVersionsAfterUpdate(SCR_CursorRec* rec, const std::vector<uint32_t>& keyRows, const Dataset* rows,
                           const std::vector<uint16_t*>& statuses)
{
    if (rec->rvc == nullptr || rec->ks == nullptr || rec->ks->keys == nullptr || keyRows.empty())
        return 0;
    const size_t n = keyRows.size();
    std::vector<uint8_t> keyDigests(n * 16), rowDigests(n * 16);
    std::vector<uint16_t> status(n);
    for (size_t k = 0; k < n; ++k) {
        status[k] = *statuses[k];
        if (RVC_RowDigest(rec->ks->keys, keyRows[k], &keyDigests[k * 16]) != 0 ||
            RVC_RowDigest(rows, static_cast<uint32_t>(k), &rowDigests[k * 16]) != 0)
            status[k] = SQL_ROW_ERROR;
    }
    const int rc = RVC_UpdateRowVersions(rec->rvc, reinterpret_cast<const uint8_t(*)[16]>(keyDigests.data()),
                                         reinterpret_cast<const uint8_t(*)[16]>(rowDigests.data()), status.data(),
                                         static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k)
        *statuses[k] = status[k];
    if (rc != 0)
        RVC_MoveErrors(rec->rvc);
    return rc;
}

}  // namespace

int SCR_StaticRowShown(uint32_t cursor, int32_t row, Dataset** out)
{
    *out = nullptr;
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr || rec->ss == nullptr || (rec->flags & kScrOpen) == 0 || row < 1 || row > rec->rowCount)
        return ERR_S1000;
    auto it = rec->changedRows.find(row);
    if (it != rec->changedRows.end())
        return DS_Clone(out, it->second.get());
    const int rc = SS_Fetch(rec->ss, row - 1, 1, out);
    if (rc == 0 && (*out == nullptr || (*out)->row_count != 1)) {
        DS_Delete(*out);
        *out = nullptr;
        return ERR_S1000;
    }
    return rc;
}

namespace {

// The row of keyset position p read again by key (a one-row Dataset the
// caller frees); null when it cannot be read or is gone.
Dataset* ReadAgain(KS_Cursor* kc, int32_t p)
{
    RowsetCache* one = nullptr;
    uint32_t got = 0;
    Dataset* row = nullptr;
    if (KS_FetchRowset(kc, p, 1, &one, &got) == 0 && one != nullptr && got == 1 && one->rows != nullptr &&
        one->rows->row_count == 1 && one->status[0] != SQL_ROW_DELETED) {
        row = one->rows;
        one->rows = nullptr;
    }
    SCR_DropRowsetCache(&one);
    return row;
}

// A static cursor's rows as it updated them: each read again by key takes
// the row's place in what the cursor shows (and what its next change
// compares with). A row that cannot be read again keeps its place as it was.
int StaticRowsUpdated(SCR_CursorRec* rec, const std::vector<int32_t>& positions, const uint16_t* status)
{
    KS_Cursor* kc = rec->keyset;
    for (size_t i = 0; i < positions.size(); ++i) {
        const int32_t p = positions[i];
        if (status[i] != SQL_ROW_UPDATED || p < 1 || p > kc->keyCount)
            continue;
        Dataset* row = ReadAgain(kc, p);
        if (row == nullptr) {
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_RowsUpdated: row %d shown as it was", p);
            continue;
        }
        try {
            rec->changedRows[p].reset(row);
        } catch (const std::bad_alloc&) {
            DS_Delete(row);
            return ERR_S1001;
        }
    }
    return 0;
}

}  // namespace

int SCR_RowsUpdated(uint32_t cursor, const std::vector<int32_t>& positions, uint16_t* status)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr || status == nullptr || rec->keyset == nullptr)
        return 0;
    const SCR_Kind kind = rec->methods->kind;
    if (kind == SCR_Kind::Static) {
        // The change is made: memory running out here leaves the rows shown
        // as they were, and the change answered as made.
        try {
            return ServedStaticKeyset(rec) ? StaticRowsUpdated(rec, positions, status) : 0;
        } catch (const std::bad_alloc&) {
            return ERR_S1001;
        }
    }
    const bool versions = kind == SCR_Kind::Dynamic && rec->rvc != nullptr;
    // Only lock and values concurrency compare rows, and only row versions
    // record them: otherwise nothing needs the rows as they are now.
    if (kind == SCR_Kind::Forward || (rec->fetchedRows == nullptr && !versions))
        return 0;
    KS_Cursor* kc = rec->keyset;
    Dataset* rows = nullptr;
    int rc = 0;
    try {
        std::vector<uint32_t> keyRows;
        std::vector<uint16_t*> statuses;
        for (size_t i = 0; i < positions.size(); ++i) {
            const int32_t p = positions[i];
            if (status[i] != SQL_ROW_UPDATED || p < 1 || p > kc->keyCount)
                continue;
            Dataset* now = ReadAgain(kc, p);
            if (now == nullptr)
                continue;
            // The row as it is now is the row as fetched for the next
            // change.
            Dataset* kept = rec->fetchedRows;
            const uint32_t v = static_cast<uint32_t>(p - rec->rowsetStart);
            if (kept != nullptr && v < kept->row_count && DS_RowCopy(kept, now, v, 0, 0) != 0 &&
                DS_CopyRowsResized(kept, now, v, 0, 1, 0) != 0)
                log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_RowsUpdated: row %u keeps its fetched values", v + 1);
            if (versions) {
                if (rows == nullptr)
                    rc = DS_Clone(&rows, now);
                else
                    rc = DS_Append(rows, now);
            }
            DS_Delete(now);
            if (rc != 0)
                break;
            if (versions) {
                keyRows.push_back(static_cast<uint32_t>(p - 1));  // a dynamic keyset is all in memory
                statuses.push_back(&status[i]);
            }
        }
        if (rc == 0 && rows != nullptr)
            rc = RowVersionsAfterUpdate(rec, keyRows, rows, statuses);
    } catch (const std::bad_alloc&) {
        rc = ERR_S1001;
    }
    DS_Delete(rows);
    return rc;
}

// ---------------------------------------------------------------------------
// The cursor kinds: one method table each, chosen once the analysis at
// prepare and the execute have decided what is served
// ---------------------------------------------------------------------------

namespace {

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

// The tail every kind but forward-only shares after a rowset is read: the
// rows as fetched kept under lock and values concurrency (a change compares
// with them), values cut to the maximum length, and the rows dropped when
// retrieve-data is off (the statuses stay).
void AfterFetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache* rs)
{
    if (rec->methods->keepsFetched) {
        DS_Delete(rec->fetchedRows);
        rec->fetchedRows = nullptr;
        const bool changes = rec->concurrency == SQL_CONCUR_VALUES || rec->concurrency == SQL_CONCUR_LOCK;
        if (changes && rs->rows != nullptr && DS_Clone(&rec->fetchedRows, rs->rows) != 0)
            rec->fetchedRows = nullptr;
    }
    SCR_CutToMaxLength(rs->rows, req.maxLength);
    if (!req.retrieveData)
        DS_Free(rs->rows);
}

int ForwardFetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut, int32_t*)
{
    return SCR_ForwardRowset(rec->id, cache, rowsOut, req.orientation);
}

int ForwardRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out) { return SCR_FetchBelow(rec->id, rows, out); }

// The rows of a static cursor's rowset from row `start` as the cursor itself
// left them: a row it deleted SQL_ROW_DELETED (every fetch); a row it
// updated as read again after the update. Other statuses of its keys (an
// update's SQL_ROW_UPDATED, a failed row's SQL_ROW_ERROR) are reported by
// the change alone: the fetch resets them.
int ShowOwnChanges(SCR_CursorRec* rec, int32_t start, RowsetCache* rs)
{
    KS_Cursor* kc = rec->keyset;
    const uint32_t got = rs->rows->row_count;
    for (uint32_t i = 0; i < got && i < rs->size; ++i) {
        const int32_t p = start + static_cast<int32_t>(i);
        const uint16_t st = KS_KeyStatus(kc, p);
        if (st == KS_ROW_DELETED)
            rs->status[i] = SQL_ROW_DELETED;
        else if (st != SQL_ROW_SUCCESS)
            KS_SetKeyStatus(kc, p, SQL_ROW_SUCCESS);
        auto it = rec->changedRows.find(p);
        if (it != rec->changedRows.end())
            if (int rc = DS_RowCopy(rs->rows, it->second.get(), i, 0, 0))
                return rc;
    }
    return 0;
}

// The static result set: the rowset from row req.start.
int StaticFetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
                int32_t* rowCount)
{
    *rowsOut = 0;
    int rc = OpenStatic(rec);
    if (rc != 0)
        return rc;
    *rowCount = rec->rowCount;
    if (req.start < 1)
        return ERR_IM910;
    if (req.start > rec->rowCount)
        return ERR_IM911;
    const uint32_t n = req.rowsetSize;
    rc = SCR_NewRowsetCache(cache, n);
    if (rc != 0)
        return rc;
    RowsetCache* rs = *cache;
    rec->rowsetStart = req.start;
    rec->rowsetSize = n;
    rc = SS_Fetch(rec->ss, req.start - 1, n, &rs->rows);
    if (rc != 0) {
        SCR_DropRowsetCache(cache);
        return rc;
    }
    const uint32_t got = rs->rows != nullptr ? rs->rows->row_count : 0;
    for (uint32_t i = 0; i < got && i < rs->size; ++i)
        rs->status[i] = SQL_ROW_SUCCESS;
    *rowsOut = got;
    if (got == 0)
        return ERR_IM911;
    return ServedStaticKeyset(rec) ? ShowOwnChanges(rec, req.start, rs) : 0;
}

int StaticRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out)
{
    if (rows == 0)
        return SCR_FetchBelow(rec->id, rows, out);
    if (out == nullptr)
        return ERR_S1009;
    int rc = OpenStatic(rec);
    if (rc != 0)
        return rc;
    Dataset* holder = out;
    rc = SS_Fetch(rec->ss, -1, rows, &holder);
    if (rc != 0)
        return rc;
    SCR_CutToMaxLength(out, LowerOption(rec->id, SQL_MAX_LENGTH, 0));
    return 0;
}

// The keyset: the rowset of keys from position req.start, read by key.
int KeysetFetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
                int32_t* rowCount)
{
    *rowCount = rec->keyset->keyCount;
    const uint32_t n = req.rowsetSize;
    const int rc = ReadLocked(rec, cache, rowsOut, [&](int32_t* first, uint32_t* count) {
        *first = req.start;
        *count = n;
        return KS_FetchRowset(rec->keyset, req.start, n, cache, rowsOut);
    });
    if (rc != 0)
        return rc;
    rec->rowsetStart = req.start;
    rec->rowsetSize = n;
    return 0;
}

int KeysetRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out);
int SeekingRows(SCR_CursorRec* rec, uint16_t rows, Dataset* out);

int KeysetRowsOrBelow(SCR_CursorRec* rec, uint16_t rows, Dataset* out)
{
    return rows != 0 ? KeysetRows(rec, rows, out) : SCR_FetchBelow(rec->id, rows, out);
}

int SeekingRowsOrBelow(SCR_CursorRec* rec, uint16_t rows, Dataset* out)
{
    return rows != 0 ? SeekingRows(rec, rows, out) : SCR_FetchBelow(rec->id, rows, out);
}

// A dynamic cursor: the rowset sought from the current one. The keyset
// holds the keys of the rowset alone: its rows are keyset positions 1 to n,
// those the positioned operations name. A cursor of high sensitivity checks
// the rows against the row-version table.
int DynamicFetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
                 int32_t* rowCount)
{
    // The row count of a dynamic result is never known.
    *rowCount = -1;
    const uint32_t n = req.rowsetSize;
    DS_Delete(rec->fetchedRows);
    rec->fetchedRows = nullptr;
    rec->rowsetStart = -1;
    const int rc = ReadLocked(rec, cache, rowsOut, [&](int32_t* first, uint32_t* count) {
        *first = 1;
        *count = n;
        return DYN_Fetch(rec->dyn, req.orientation, req.start, n, cache, rowsOut);
    });
    if (rc != 0 && rc != static_cast<int>(ERR_01S06))
        return rc;
    rec->rowsetStart = 1;
    rec->rowsetSize = n;
    RowsetCache* rs = *cache;
    if (rec->rvc != nullptr && rs->rows != nullptr) {
        const int vrc = RVC_CheckRowVersions(rec->rvc, rec->ks, rs->rows, rs->status);
        if (vrc != 0) {
            SCR_DropRowsetCache(cache);
            *rowsOut = 0;
            return vrc;
        }
    }
    return rc;
}

// A mixed cursor: the rowset from its block of keys, or a new block. Its
// first block row is the keyset position the positioned operations name.
int MixedFetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
               int32_t* rowCount)
{
    *rowCount = -1;
    const uint32_t n = req.rowsetSize;
    int32_t blockRow = 0;
    const int rc = ReadLocked(rec, cache, rowsOut, [&](int32_t* first, uint32_t* count) {
        const int frc =
            scs_p_MixedFetch(rec->mix, req.orientation, req.start, n, rec->mixedSize, cache, rowsOut, first);
        blockRow = *first;
        *count = n;
        return frc;
    });
    if (rc != 0 && rc != static_cast<int>(ERR_01S06))
        return rc;
    rec->rowsetStart = blockRow;
    rec->rowsetSize = n;
    return rc;
}

// The close of every kind: the result's state goes, the analysis stays.
void CloseCommon(SCR_CursorRec* rec)
{
    rec->flags |= kScrClosed;
    rec->flags &= static_cast<uint16_t>(~(kScrOpen | kScrThrough));
    ForgetResult(rec);
    if (rec->keyset != nullptr)
        KS_CursorReset(rec->keyset);
    DYN_Reset(rec->dyn);
    MIX_Reset(rec->mix);
}

int NoRowCount(SCR_CursorRec*, uint32_t*) { return kScrAgentAnswers; }

int StaticRowCount(SCR_CursorRec* rec, uint32_t* out)
{
    if (int rc = OpenStatic(rec))
        return rc;
    *out = static_cast<uint32_t>(rec->rowCount < 0 ? 0 : rec->rowCount);
    return 0;
}

int KeysetRowCount(SCR_CursorRec* rec, uint32_t* out)
{
    *out = static_cast<uint32_t>(rec->keyset->keyCount < 0 ? 0 : rec->keyset->keyCount);
    return 0;
}

// What the positioned and bookmark operations see beyond the record's
// common part.
int NothingToView(SCR_CursorRec*, SCR_PosCursor*) { return 0; }

int StaticView(SCR_CursorRec* rec, SCR_PosCursor* out)
{
    if (int rc = OpenStatic(rec))
        return rc;
    out->servedStatic = true;
    out->ss = rec->ss;
    out->rowCount = rec->rowCount;
    // A static cursor of lock or values concurrency over one keyed table
    // changes its rows by key.
    if (ServedStaticKeyset(rec)) {
        out->keyset = rec->keyset;
        out->baseCols = &rec->selectCols;
    }
    return 0;
}

int KeyedView(SCR_CursorRec* rec, SCR_PosCursor* out)
{
    out->mixed = rec->methods->kind == SCR_Kind::Mixed;
    out->dynamic = rec->methods->kind == SCR_Kind::Dynamic;
    out->keyset = rec->keyset;
    out->baseCols = &rec->selectCols;
    out->fetchedRows = rec->fetchedRows;
    out->rowCount = rec->keyset->keyCount;
    return 0;
}

const SCR_CursorMethods kForward{SCR_Kind::Forward, false,         false,           &ForwardFetch,
                                 &ForwardRows,      &NoRowCount,   &CloseCommon,    &NothingToView,
                                 &SCR_RefuseChange, &SCR_RowsStay, &SCR_NoBookmarks};
const SCR_CursorMethods kStatic{SCR_Kind::Static,    true,         false,       &StaticFetch,      &StaticRows,
                                &StaticRowCount,     &CloseCommon, &StaticView, &SCR_ChangeByKeys, &SCR_RowsStay,
                                &SCR_StaticBookmarks};
const SCR_CursorMethods kKeyset{SCR_Kind::Keyset,    true,         true,       &KeysetFetch,      &KeysetRowsOrBelow,
                                &KeysetRowCount,     &CloseCommon, &KeyedView, &SCR_ChangeByKeys, &SCR_RowsStay,
                                &SCR_KeysetBookmarks};
const SCR_CursorMethods kDynamic{SCR_Kind::Dynamic,   true,          true,           &DynamicFetch,
                                 &SeekingRowsOrBelow, &NoRowCount,   &CloseCommon,   &KeyedView,
                                 &SCR_ChangeByKeys,   &SCR_RowsStay, &SCR_Unnumbered};
const SCR_CursorMethods kMixed{SCR_Kind::Mixed,     true,          true,           &MixedFetch,
                               &SeekingRowsOrBelow, &NoRowCount,   &CloseCommon,   &KeyedView,
                               &SCR_ChangeByKeys,   &SCR_RowsStay, &SCR_Unnumbered};

}  // namespace

void SCR_ChooseMethods(SCR_CursorRec* rec)
{
    if (rec == nullptr)
        return;
    rec->methods = ServedMixed(rec)     ? &kMixed
                   : ServedDynamic(rec) ? &kDynamic
                   : ServedKeyset(rec)  ? &kKeyset
                   : ServedStatic(rec)  ? &kStatic
                                        : &kForward;
}

const SCR_CursorMethods* SCR_ForwardMethods() { return &kForward; }

int SCR_Fetch(uint32_t cursor, uint16_t rows, Dataset* out)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return SCR_FetchBelow(cursor, rows, out);
    rec->affected = -1;
    return rec->methods->rows(rec, rows, out);
}

bool SCR_MixedCursor(uint32_t cursor)
{
    const SCR_CursorRec* rec = Find(cursor);
    return rec != nullptr && rec->methods->kind == SCR_Kind::Mixed;
}

bool SCR_RowsNumbered(uint32_t cursor)
{
    const SCR_CursorRec* rec = Find(cursor);
    return rec == nullptr || (rec->methods->kind != SCR_Kind::Mixed && rec->methods->kind != SCR_Kind::Dynamic);
}

bool SCR_CountsAChange(uint32_t cursor)
{
    const SCR_CursorRec* rec = Find(cursor);
    return rec != nullptr && rec->affected >= 0;
}

int SCR_ServedCursorType(uint32_t cursor, uint32_t* type)
{
    const SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr || (rec->flags & kScrThrough) == 0)
        return ERR_S1009;
    *type = rec->fromCopy && DynamicCursor(rec) ? static_cast<uint32_t>(SQL_CURSOR_STATIC) : rec->type;
    return 0;
}

int SCR_ServeRowset(uint32_t cursor, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
                    int32_t* rowCount)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return SCR_ForwardRowset(cursor, cache, rowsOut, req.orientation);
    const SCR_CursorMethods* m = rec->methods;
    if (m->kind != SCR_Kind::Forward && (cache == nullptr || rowsOut == nullptr || rowCount == nullptr))
        return ERR_S1009;
    // After a fetch the row count is the result's again.
    rec->affected = -1;
    const int rc = m->fetch(rec, req, cache, rowsOut, rowCount);
    if (!m->afterFetch || (rc != 0 && rc != static_cast<int>(ERR_01S06)) || *cache == nullptr)
        return rc;
    AfterFetch(rec, req, *cache);
    return rc;
}

int SCR_ExtendedFetchEx(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount,
                        uint16_t orientation)
{
    const SCR_CursorRec* rec = Find(cursor);
    // A forward-only cursor reads its options where it needs them.
    const SCR_FetchRequest req = rec == nullptr || rec->methods->kind == SCR_Kind::Forward
                                     ? SCR_FetchRequest{orientation, start}
                                     : FetchRequest(cursor, orientation, start);
    return SCR_ServeRowset(cursor, req, cache, rowsOut, rowCount);
}

int SCR_ServeStatementRowset(uint32_t cursor, uint16_t orientation, int32_t start, uint32_t rowsetSize,
                             bool retrieveData, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr || rec->methods->kind == SCR_Kind::Forward)
        return SCR_ExtendedFetchEx(cursor, cache, start, rowsOut, rowCount, orientation);
    if (rec->maxLength < 0)
        rec->maxLength = FetchRequest(cursor, orientation, start).maxLength;
    const SCR_FetchRequest req{orientation, start, rowsetSize == 0 ? 1 : rowsetSize,
                               static_cast<uint32_t>(rec->maxLength), retrieveData};
    return SCR_ServeRowset(cursor, req, cache, rowsOut, rowCount);
}

int SCR_ExtendedFetch(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount)
{
    return SCR_ExtendedFetchEx(cursor, cache, start, rowsOut, rowCount, 0);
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
    put(&OpTable::ExecDirect, &SCR_ExecDirect);
    put(&OpTable::ExecDescribe, &SCR_ExecDescribe);
    put(&OpTable::AllocPrepare, &SCR_AllocPrepare);
    put(&OpTable::DescribeResult, &SCR_DescribeResult);
    put(&OpTable::FetchSplitLong, &SCR_FetchSplitLong);
    put(&OpTable::GetLongDataPiece, &SCR_GetLongDataPiece);
    put(&OpTable::ExecBatch, &SCR_ExecBatch);
    put(&OpTable::ExecDescribeEx, &SCR_ExecDescribeEx);
    put(&OpTable::ExecDirectEx, &SCR_ExecDirectEx);
    put(&OpTable::SetParamDescsEx, &SCR_SetParamDescsEx);
    // Served only over an agent that has it.
    if (table->ExecParams != nullptr)
        put(&OpTable::ExecParams, &SCR_ExecParams);
}
