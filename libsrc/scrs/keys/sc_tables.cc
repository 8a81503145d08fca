// Tables, table columns, select columns and ORDER BY items of a query, as the
// cursor library resolves them against the catalog at prepare.
#include "scrs/keys/sc_tables.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "dataset/dsc.h"
#include "driver/optvalue.h"
#include "drv_pro9/drv_pro9.h"
#include "sqlparse/scsql.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/keys/sc_tables";
// A catalog read fetches at most kCatalogBatch rows at a time, and no more
// than keep each column's block of the batch within kCatalogBlock bytes: the
// catalog's text columns are described at the widest VARCHAR (64 KB a cell
// in wide text), while their values are names a few bytes long. Blocks of
// that size come from the allocator's reused memory instead of being mapped
// afresh from the system for each read, and the rows kept are fitted to
// their values (DS_AppendFitted).
constexpr uint16_t kCatalogBatch = 10;
constexpr uint32_t kCatalogBlock = 64 * 1024;

// Rows of the next fetch into a batch shaped like `ds`.
uint16_t CatalogBatchFor(const Dataset& ds)
{
    // Starting at 1 keeps the division below defined for a batch with no columns or with columns
    // of width 0.
    uint32_t widest = 1;
    for (uint16_t c = 0; c < ds.col_count; ++c)
        widest = std::max(widest, ds.columns[c].width);
    // A widest cell of 8,192 bytes gives 65,536 / 8,192 = 8 rows, one of 256 bytes gives 256, cut
    // to 10, and one of 131,072 bytes gives 0, raised to 1, so a fetch asks for at least one row.
    return static_cast<uint16_t>(std::clamp<uint32_t>(kCatalogBlock / widest, 1, kCatalogBatch));
}

// Parser records and table references may carry null texts. They become empty strings here, so the
// code below tests for empty() alone.
std::string Str(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// Takes the 64-bit value as scs_p_CellInt reads it from the catalog, so the type needs no
// narrowing before the test.
bool IsLongSqlType(int64_t t) { return t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY || t == SQL_WLONGVARCHAR; }

}  // namespace

// The braces value-initialise the record, so its text pointers start out null and the destructor
// can free them whether or not Set was called for a slot.
ScCatalogArgs::ScCatalogArgs() : args(new OA_CatalogArgs{}) {}

ScCatalogArgs::~ScCatalogArgs()
{
    // The record owns its texts, so they must be heap strings that free() can release. Pointers to
    // literals or to a std::string's buffer must not be stored in it.
    for (char* t : args->text)
        free(t);
    delete args;
}

void ScCatalogArgs::Set(int i, const std::string& text, bool noneWhenEmpty)
{
    // A null argument and an empty string say different things to an ODBC catalog call: for the
    // catalog name, null sets no restriction while "" asks for tables that have no catalog.
    // Callers pass noneWhenEmpty for the catalog so that a name nobody wrote does not narrow the
    // search.
    if (noneWhenEmpty && text.empty()) {
        free(args->text[i]);
        args->text[i] = nullptr;
        return;
    }
    s_strreplace(&args->text[i], text.c_str());
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

std::string scs_p_QuoteName(std::string_view name, char quote)
{
    // A quote character of 0 means the data source has no identifier quoting, and the name goes
    // out as it is.
    if (quote == 0)
        return std::string(name);
    std::string out;
    out.reserve(name.size() + 2);
    out += quote;
    for (char c : name) {
        out += c;
        // A quote character inside the name is doubled, so that it does not end the identifier
        // early: with the double quote, a"b becomes "a""b". scs_p_UnquoteName reverses this.
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

std::string scs_p_UnquoteName(std::string_view name, char quote)
{
    // The size test comes first because front() and back() need a character, and because a name of
    // one lone quote would otherwise count as both opening and closing. A name not enclosed in
    // quotes is returned unchanged.
    if (quote == 0 || name.size() < 2 || name.front() != quote || name.back() != quote)
        return std::string(name);
    std::string out;
    std::string_view inner = name.substr(1, name.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        // Of a doubled quote the first is kept and the second skipped, so the inner text a""b
        // gives a"b. A single quote inside is kept too.
        if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote)
            ++i;
    }
    return out;
}

std::string scs_p_EscapeName(std::string_view name, char escape)
{
    // Without an escape character the name goes into the pattern as written, and its '_' and '%'
    // then act as wildcards.
    if (escape == 0)
        return std::string(name);
    std::string out;
    out.reserve(name.size() + 4);
    for (char c : name) {
        // The catalog arguments are search patterns in which '_' matches one arbitrary character.
        // With backslash as the escape, ORDER_ITEMS becomes ORDER\_ITEMS, which no longer matches
        // ORDERXITEMS. The escape character itself is escaped as well, so that it stands for
        // itself.
        if (c == escape || c == '_' || c == '%')
            out += escape;
        out += c;
    }
    return out;
}

std::string scs_p_FoldCase(std::string_view name, uint32_t rule)
{
    // Rule 1 folds to upper case and rule 2 to lower case. Other values, 3 among them, leave the
    // name as it is.
    if (rule != 1 && rule != 2)
        return std::string(name);
    // A case mapping may lengthen a character: room for three bytes each.
    std::string buf(name.size() * 3 + 1, '\0');
    // The buffer was filled with NUL and is at least one byte longer than the name, so the copy is
    // terminated for the case functions, which work in place.
    memcpy(buf.data(), name.data(), name.size());
    if (rule == 1)
        utf8_toupper(buf.data(), buf.size());
    else
        utf8_tolower(buf.data(), buf.size());
    // The folded text may be shorter or longer than the name, so its length is taken from the
    // terminator rather than from name.size().
    buf.resize(strlen(buf.c_str()));
    return buf;
}

static bool IsQuoted(std::string_view name, char quote)
{
    // The test mirrors the one in scs_p_UnquoteName: what counts as quoted here is what that
    // function strips.
    return quote != 0 && name.size() >= 2 && name.front() == quote && name.back() == quote;
}

std::string scs_p_IdentCase(std::string_view name, const KS_Context& ctx, bool requote)
{
    if (name.empty())
        return std::string();
    // Quoted and bare names follow different case rules. With identCase 1 and quotedCase 3, orders
    // becomes ORDERS while "orders" keeps its letters. The quotes come off before folding, so that
    // the result is the name as the data source stores it.
    const bool quoted = IsQuoted(name, ctx.quote);
    std::string folded = quoted ? scs_p_FoldCase(scs_p_UnquoteName(name, ctx.quote), ctx.quotedCase)
                                : scs_p_FoldCase(name, ctx.identCase);
    // Callers that build catalog patterns pass requote = false, since a catalog argument carries
    // the stored name without quotes.
    if (ctx.quote == 0 || !requote)
        return folded;
    // A bare name gets quotes only where these leave its folded form alone. If bare names keep
    // their case (3) but quoted ones do not, or if one kind is folded up and the other down,
    // quoting would make the data source read another name, so the folded name stays bare. With 1
    // and 3, orders safely becomes "ORDERS".
    if (!quoted) {
        const uint32_t ic = ctx.identCase, qc = ctx.quotedCase;
        if ((ic == 3 && qc != 3) || (ic == 1 && qc == 2) || (ic == 2 && qc == 1))
            return folded;
    }
    return scs_p_QuoteName(folded, ctx.quote);
}

bool scs_p_IdentEqual(std::string_view a, std::string_view b, const KS_Context& ctx)
{
    // An empty name equals nothing, not even another empty one. Callers depend on this: an absent
    // table or correlation does not count as a match.
    if (a.empty() || b.empty())
        return false;
    // Both names are reduced to the stored form under their own rule, so a bare and a quoted name
    // can be compared. With identCase 1 and quotedCase 3, orders equals "ORDERS" but not "orders".
    // A rule other than 2 or 3 compares in upper case.
    auto norm = [&ctx](std::string_view n) {
        const bool quoted = IsQuoted(n, ctx.quote);
        const uint32_t rule = quoted ? ctx.quotedCase : ctx.identCase;
        std::string bare = quoted ? scs_p_UnquoteName(n, ctx.quote) : std::string(n);
        return scs_p_FoldCase(bare, rule == 2 ? 2 : rule == 3 ? 3 : 1);
    };
    return norm(a) == norm(b);
}

// ---------------------------------------------------------------------------
// Catalog rows and cells
// ---------------------------------------------------------------------------

void ks_CountCatalogCall(uint32_t conn);  // ks.cc

int scs_p_CatalogRows(const KS_Context* ctx, OpFn_Catalog OpTable::*op, OA_CatalogArgs* args, Dataset** out)
{
    if (ctx == nullptr || args == nullptr || out == nullptr)
        return ERR_S1000;
    *out = nullptr;
    // Counted before the call is made, so a call that fails is counted too.
    ks_CountCatalogCall(ctx->conn);
    // A failure of the agent is noted on the context: the catalog could not
    // be asked (a source it does not serve is no failure).
    auto failed = [ctx](int rc) {
        // The first failure noted on the context stays, later ones do not overwrite it. A refused
        // allocation is left out along with the unsupported calls, since it says nothing about the
        // catalog.
        if (ctx->catalogFailure == 0 && rc != kErrNotSupported && rc != static_cast<int>(ERR_S1C00) &&
            rc != static_cast<int>(ERR_S1001))
            ctx->catalogFailure = rc;
        return rc;
    };
    int rc = OpCall(ctx->lower, op, ctx->cursor, args);
    if (rc != 0)
        return failed(rc);
    // The cursor is closed and the rows freed on every way out, a refused
    // allocation included.
    struct Held {
        const KS_Context* ctx;
        Dataset* rows = nullptr;
        Dataset more{};
        // The batch must be initialised before anything can fail, because the destructor frees it
        // on the very first early return.
        explicit Held(const KS_Context* c) : ctx(c) { DS_Init(&more, 0); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held()
        {
            // Both row sets are released before the cursor is closed. On success `rows` has been
            // set to null by then, so the caller's rows survive this.
            DS_Free(&more);
            DS_Delete(rows);
            OpCall(ctx->lower, &OpTable::CloseCursor, ctx->cursor);
        }
    } held(ctx);
    held.rows = DS_New();
    if (held.rows == nullptr)
        return ERR_S1001;
    // The first fetch takes one row, which tells the widths of the rest.
    // Every batch is fetched into the same Dataset: the agent reuses its
    // arrays while they have room for the rows asked.
    uint16_t asked = 1;
    for (;;) {
        rc = OpCall(ctx->lower, &OpTable::Fetch, ctx->cursor, asked, &held.more);
        // After a failed fetch the row count of the batch is not read. It counts as 0 rows and rc
        // ends the loop.
        const uint32_t got = rc == 0 ? held.more.row_count : 0;
        if (got > 0)
            rc = DS_AppendFitted(held.rows, &held.more);
        // A batch shorter than asked is the last one. With 23 narrow rows the loop asks for 1, 10,
        // 10 and 10 and receives 1, 10, 10 and 2. If the rows end exactly at a batch boundary, one
        // more fetch returns none and ends it.
        if (rc != 0 || got < asked)
            break;
        // `asked` is recomputed only after the batch was compared with it, as the comparison needs
        // the number that batch was asked for.
        asked = CatalogBatchFor(held.more);
    }
    if (rc != 0)
        return failed(rc);
    *out = held.rows;
    // Gives up ownership: without this the destructor of `held` would delete the rows just handed
    // to the caller, who must release them with DS_Delete.
    held.rows = nullptr;
    return 0;
}

bool scs_p_CellText(const Dataset* ds, uint16_t col, uint32_t row, std::string* out)
{
    // False stands for "no value": a cell out of range, a NULL or a type that holds no text. *out
    // is then left as it was, so callers start from an empty string.
    if (ds == nullptr || out == nullptr || col >= ds->col_count || row >= ds->row_count)
        return false;
    const DS_Column* c = &ds->columns[col];
    if (DS_IsNullInd(c->ind[row]))
        return false;
    const unsigned char* v = nullptr;
    uint32_t n = 0;
    switch (c->type) {
    case VT_CHAR:
    case VT_LONGCHAR:
    case VT_CSTR:
    case VT_VARCHAR8:
    case VT_VARCHAR16:
    case VT_VARCHAR32:
        DS_CellValue(c, row, &v, &n);
        out->assign(reinterpret_cast<const char*>(v != nullptr ? v : reinterpret_cast<const unsigned char*>("")), n);
        break;
    case VT_WCHAR:
    case VT_WSTR:
    case VT_LONGWCHAR:
    case VT_WVARCHAR32: {
        DS_CellValue(c, row, &v, &n);
        // The cell's length is in bytes and a code unit takes two, so n / 2 units are copied. An
        // odd last byte is dropped, and the copy gives the units their proper alignment.
        std::u16string w(n / 2, u'\0');
        if (n >= 2)
            memcpy(w.data(), v, w.size() * 2);
        char* u8 = wide_to_utf8_dupn(w.c_str(), static_cast<long>(w.size()));
        // A failed conversion yields an empty text but still returns true, so callers that need a
        // name also test for empty().
        out->assign(u8 != nullptr ? u8 : "");
        free(u8);
        break;
    }
    default:
        return false;
    }
    // NUL and, in fixed-width cells, blank padding end the name.
    size_t end = out->find('\0');
    // The cut at the first NUL comes before the blanks are stripped, so that blanks standing in
    // front of the NUL are removed too.
    if (end != std::string::npos)
        out->resize(end);
    if (c->type == VT_CHAR || c->type == VT_WCHAR)
        while (!out->empty() && out->back() == ' ')
            out->pop_back();
    return true;
}

bool scs_p_CellInt(const Dataset* ds, uint16_t col, uint32_t row, int64_t* out)
{
    // As with scs_p_CellText, *out is untouched when false is returned. Callers preset a default
    // and may ignore the result.
    if (ds == nullptr || out == nullptr || col >= ds->col_count || row >= ds->row_count)
        return false;
    const DS_Column* c = &ds->columns[col];
    if (DS_IsNullInd(c->ind[row]))
        return false;
    const unsigned char* p = DS_Cell(c, row);
    switch (c->type) {
    case VT_BIT:
    case VT_UTINYINT:
        *out = *p;
        return true;
    case VT_TINYINT:
        // One byte in two's complement.
        *out = *p < 0x80 ? static_cast<int64_t>(*p) : static_cast<int64_t>(*p) - 0x100;
        return true;
    case VT_SMALLINT: {
        int16_t v;
        // The wider integers are copied out with memcpy because a cell is only a byte address and
        // need not be aligned for the type.
        memcpy(&v, p, sizeof v);
        *out = v;
        return true;
    }
    case VT_USMALLINT: {
        uint16_t v;
        memcpy(&v, p, sizeof v);
        *out = v;
        return true;
    }
    case VT_INTEGER: {
        int32_t v;
        memcpy(&v, p, sizeof v);
        *out = v;
        return true;
    }
    case VT_UINTEGER: {
        uint32_t v;
        memcpy(&v, p, sizeof v);
        *out = v;
        return true;
    }
    // Other types, text and 64-bit integers among them, are refused rather than converted, and the
    // caller keeps its default.
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

int scs_p_GetTblDescs(const KS_Context* ctx, SCR_TableRef* tables, uint32_t count)
{
    if (ctx == nullptr || (tables == nullptr && count > 0))
        return ERR_S1000;
    for (uint32_t i = 0; i < count; ++i) {
        SCR_TableRef* t = &tables[i];
        const std::string written = Str(t->table);
        // The second attempt is reached only from the duplicate branch below. If orders exists in
        // schemas A and B and the current user is B, the first attempt searches schema "%" and
        // finds two, the second searches B and finds one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string schemaWritten = Str(t->schema);
            std::string schema;  // a search pattern
            // A schema the statement names is used on both attempts. Without one the first attempt
            // searches every schema, and the second takes the user's own when the user is known.
            if (!schemaWritten.empty())
                schema = scs_p_EscapeName(scs_p_IdentCase(schemaWritten, *ctx, false), ctx->escape);
            else if (attempt == 0 || ctx->user.empty())
                schema = "%";
            else
                schema = scs_p_EscapeName(scs_p_IdentCase(ctx->user, *ctx, false), ctx->escape);
            const std::string table = scs_p_EscapeName(scs_p_IdentCase(written, *ctx, false), ctx->escape);
            // The arguments live for the length of one call, and the rows come back owned by the
            // caller. The catalog name is only unquoted, neither folded nor escaped, because it is
            // not passed as a pattern.
            auto lookup = [&](const std::string& schemaPattern, const std::string& tablePattern, Dataset** rows) {
                ScCatalogArgs args;
                args.Set(0, scs_p_UnquoteName(Str(t->catalog), ctx->quote), true);
                args.Set(1, schemaPattern);
                args.Set(2, tablePattern);
                int rc = scs_p_CatalogRows(ctx, &OpTable::Tables, args.args, rows);
                if (rc != 0)
                    log_write(LOG_LEVEL_ERROR, kSrc, __LINE__,
                              "scs_p_GetTblDescs: the Tables catalog call failed (%s).", written.c_str());
                return rc;
            };
            Dataset* rows = nullptr;
            // The catalog rows are freed on every way out.
            struct Rows {
                // Holds the address of `rows`, not its value, so it frees whichever set is current
                // at the exit. That is why `rows` is set to null after each explicit delete below:
                // otherwise the same set would be deleted twice.
                Dataset** p;
                ~Rows() { DS_Delete(*p); }
            } heldRows{&rows};
            int rc = lookup(schema, table, &rows);
            if (rc != 0)
                return rc;
            uint32_t row = 0;  // the row taken
            uint32_t n = rows->row_count;
            // The catalog compares names exactly (its LIKE too); the data
            // source's rules may not tell letter cases apart. Then every
            // table is read and the names compared under those rules.
            const bool quoted = IsQuoted(written, ctx->quote);
            // Rule 3 means letter case matters, so an exact search that found nothing is final.
            // Under the other rules a table stored as Orders is missed by the pattern ORDERS and
            // needs the comparison below.
            if (n == 0 && (quoted ? ctx->quotedCase : ctx->identCase) != 3) {
                DS_Delete(rows);
                rows = nullptr;
                rc = lookup("%", "%", &rows);
                if (rc != 0)
                    return rc;
                // Both sides are folded to upper case whichever rule applies. The direction does
                // not matter as long as it is the same for the wanted and the stored names.
                const std::string wantTable = scs_p_FoldCase(scs_p_UnquoteName(written, ctx->quote), 1);
                const std::string wantSchema = schemaWritten.empty()
                                                   ? std::string()
                                                   : scs_p_FoldCase(scs_p_UnquoteName(schemaWritten, ctx->quote), 1);
                n = 0;
                for (uint32_t r = 0; r < rows->row_count; ++r) {
                    std::string owner, name;
                    scs_p_CellText(rows, 1, r, &owner);
                    scs_p_CellText(rows, 2, r, &name);
                    if (scs_p_FoldCase(name, 1) != wantTable ||
                        (!wantSchema.empty() && scs_p_FoldCase(owner, 1) != wantSchema))
                        continue;
                    // The first match is remembered but the count goes on, so that Orders and
                    // ORDERS, equal under the folding, give n = 2 and take the duplicate branch
                    // instead of one being picked silently.
                    if (n++ == 0)
                        row = r;
                }
            }
            if (n == 0) {
                DS_Delete(rows);
                rows = nullptr;
                log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "scs_p_GetTblDescs: Table %s does not exist.",
                          written.c_str());
                return ERR_42S02;
            }
            if (n > 1) {
                DS_Delete(rows);
                rows = nullptr;
                log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__,
                          "scs_p_GetTblDescs: Duplicate table name (%s).\n\tRequire owner qualifier to resolve.",
                          written.c_str());
                // The retry needs a statement without a schema and a known user. A name still
                // ambiguous on the second attempt, or one whose schema was written, ends in
                // ERR_IM918. t->schema has not been changed at this point, so the second attempt
                // sees the same input.
                if (attempt == 0 && schemaWritten.empty() && !ctx->user.empty()) {
                    log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "Trying current username (%s) as owner qualifier.",
                              ctx->user.c_str());
                    continue;
                }
                return ERR_IM918;
            }
            std::string catalog, owner, name;
            if (scs_p_CellText(rows, 0, row, &catalog) && !catalog.empty()) {
                // The reference is overwritten with the stored names, in quotes. Later steps build
                // on that: scs_p_GetTblColDescs merely unquotes them, and key columns are compared
                // by their exact text. A NULL or empty catalog or schema cell leaves the
                // reference's own text in place.
                s_strreplace(&t->catalog, scs_p_QuoteName(catalog, ctx->quote).c_str());
            }
            if (scs_p_CellText(rows, 1, row, &owner) && !owner.empty()) {
                s_strreplace(&t->schema, scs_p_QuoteName(owner, ctx->quote).c_str());
            }
            if (scs_p_CellText(rows, 2, row, &name)) {
                s_strreplace(&t->table, scs_p_QuoteName(name, ctx->quote).c_str());
            }
            DS_Delete(rows);
            rows = nullptr;
            // One table was found, so the second attempt is not needed and the next reference
            // follows.
            break;
        }
    }
    return 0;
}

int scs_p_GetTblColDescs(const KS_Context* ctx, const SCR_TableRef* tables, uint32_t count, bool leaveOutLong,
                         std::vector<KeyColDesc>* out)
{
    if (ctx == nullptr || out == nullptr || (tables == nullptr && count > 0))
        return ERR_S1000;
    for (uint32_t i = 0; i < count; ++i) {
        const SCR_TableRef& t = tables[i];
        // No case folding happens here: the references are expected to carry the stored spelling
        // that scs_p_GetTblDescs put there, so that must run first.
        const std::string catalog = scs_p_UnquoteName(Str(t.catalog), ctx->quote);
        const std::string schema = scs_p_UnquoteName(Str(t.schema), ctx->quote);
        const std::string table = scs_p_UnquoteName(Str(t.table), ctx->quote);
        Dataset* rows = nullptr;
        int rc;
        {
            ScCatalogArgs args;
            args.Set(0, catalog, true);
            // An unknown schema or table turns into the pattern "%", while a known one is escaped
            // so that an underscore in it matches itself.
            args.Set(1, schema.empty() ? std::string("%") : scs_p_EscapeName(schema, ctx->escape));
            args.Set(2, table.empty() ? std::string("%") : scs_p_EscapeName(table, ctx->escape));
            args.Set(3, "%");
            rc = scs_p_CatalogRows(ctx, &OpTable::Columns, args.args, &rows);
        }
        if (rc != 0) {
            log_write(LOG_LEVEL_ERROR, kSrc, __LINE__, "scs_p_GetTblColDescs: the Columns catalog call failed.");
            return rc;
        }
        // A resolved table without a single column row is an error. Columns skipped further down
        // do not count here, so a table whose columns are all long types still succeeds and adds
        // nothing when leaveOutLong is set.
        if (rows->row_count == 0) {
            DS_Delete(rows);
            return ERR_S1000;
        }
        try {
            for (uint32_t r = 0; r < rows->row_count; ++r) {
                // These defaults stand when a cell is NULL or not an integer. `nullable` starts at
                // 1, so a column is taken as nullable unless the catalog says SQL_NO_NULLS. The
                // column indexes are 0-based positions in the ODBC Columns result: 3 name, 4 type,
                // 6 size, 8 digits, 10 nullable.
                int64_t type = 0, size = 0, digits = 0, nullable = 1;
                scs_p_CellInt(rows, 4, r, &type);
                if (leaveOutLong && IsLongSqlType(type))
                    continue;
                std::string name;
                if (!scs_p_CellText(rows, 3, r, &name) || name.empty())
                    continue;
                scs_p_CellInt(rows, 6, r, &size);
                scs_p_CellInt(rows, 8, r, &digits);
                scs_p_CellInt(rows, 10, r, &nullable);
                KeyColDesc d;
                // The column name is quoted as stored, while table, schema and catalog are copied
                // from the reference. Descriptions made here therefore agree text for text with
                // others made from the same references, which scs_p_IsKeyColumn needs.
                d.column = scs_p_QuoteName(name, ctx->quote);
                d.table = Str(t.table);
                d.correlation = Str(t.alias);
                d.schema = Str(t.schema);
                d.catalog = Str(t.catalog);
                d.sqlType = static_cast<int16_t>(type);
                // A negative size would become a huge number in the unsigned field, so it is
                // stored as 0.
                d.columnSize = static_cast<uint32_t>(size < 0 ? 0 : size);
                d.decimalDigits =
                    type == SQL_NUMERIC || type == SQL_DECIMAL ? static_cast<int16_t>(digits) : static_cast<int16_t>(0);
                d.kind = SCR_ITEM_COLUMN;
                d.nullable = nullable != SQL_NO_NULLS;
                out->push_back(std::move(d));
            }
        } catch (const std::bad_alloc&) {
            // `rows` is a plain pointer here, so it must be deleted on this path as well as after
            // the loop. Descriptions already added to *out stay there.
            DS_Delete(rows);
            return ERR_S1001;
        }
        DS_Delete(rows);
    }
    return 0;
}

std::string scs_p_QualifiedColName(uint32_t tableCount, const KeyColDesc& col)
{
    // With one table a bare column name is unambiguous. An expression has no table to name, and
    // its text is returned as it is.
    if (tableCount <= 1 || col.kind != SCR_ITEM_COLUMN)
        return col.column;
    // The correlation name goes first because a table that was given one in FROM must be referred
    // to by it: for FROM orders o the column is o.id, and orders.id would be refused.
    if (!col.correlation.empty())
        return col.correlation + "." + col.column;
    if (!col.schema.empty())
        return col.schema + "." + col.table + "." + col.column;
    if (!col.table.empty())
        return col.table + "." + col.column;
    return col.column;
}

void scs_p_ParamDescFromCol(const KeyColDesc& col, SCR_ParamDesc* out)
{
    out->sqlType = col.sqlType;
    out->columnSize = col.columnSize;
    out->decimalDigits = static_cast<uint16_t>(col.decimalDigits);
    out->direction = SQL_PARAM_INPUT;
    switch (col.sqlType) {
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
        out->cType = SQL_C_WCHAR;
        break;
    case SQL_BIT:
        out->cType = SQL_C_BIT;
        break;
    case SQL_TINYINT:
        out->cType = SQL_C_TINYINT;
        break;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
        out->cType = SQL_C_BINARY;
        break;
    case SQL_INTEGER:
        out->cType = SQL_C_LONG;
        break;
    case SQL_SMALLINT:
        out->cType = SQL_C_SHORT;
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        out->cType = SQL_C_DOUBLE;
        break;
    case SQL_REAL:
        out->cType = SQL_C_FLOAT;
        break;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        // In ODBC the C type codes of dates, times and timestamps equal the SQL codes, in the
        // older and the newer numbering alike, so the SQL type serves as the C type.
        out->cType = col.sqlType;
        break;
    default:  // character, NUMERIC, DECIMAL, BIGINT, GUID: sent as text, exactly
        out->cType = SQL_C_CHAR;
        break;
    }
}

void scs_p_ParamDescsAppend(std::vector<SCR_ParamDesc>* list, const KeyColDesc* cols, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // The braces zero the fields that scs_p_ParamDescFromCol does not set. The descriptions go
        // on in column order, which has to be the order of the parameter markers.
        SCR_ParamDesc d{};
        scs_p_ParamDescFromCol(cols[i], &d);
        list->push_back(d);
    }
}

// ---------------------------------------------------------------------------
// Select list
// ---------------------------------------------------------------------------

namespace {

KeyColDesc FromItem(const SCR_SelectItem& item)
{
    // Copies the texts, so the description outlives the parser's item, which is freed with its
    // vector. The SQL type is not filled in here. It arrives later through
    // scs_p_SelectCol_ColDescComplete, when a table column matches.
    KeyColDesc d;
    d.column = Str(item.name);
    d.table = Str(item.table);
    d.correlation = Str(item.correlation);
    d.schema = Str(item.owner);
    d.catalog = Str(item.catalog);
    d.kind = item.kind;
    return d;
}

}  // namespace

int scs_p_SelectColsGet(const KS_Context* ctx, SCR_AnalysisRec* an, const SCR_TableRef* tables, uint32_t count,
                        std::vector<KeyColDesc>* cols, std::vector<KeyColDesc>* written)
{
    if (ctx == nullptr || an == nullptr || cols == nullptr)
        return ERR_S1000;
    Vector* items = vec_Create(sizeof(SCR_SelectItem));
    if (items == nullptr)
        return ERR_S1001;
    int rc = SCR_SelectColsAnalyse(an, items);
    int result = rc;
    try {
        // rc decides whether the loop goes on, and `result` is what the caller receives.
        for (uint32_t i = 0; rc == 0 && i < items->count; ++i) {
            const auto* item = static_cast<const SCR_SelectItem*>(vec_At(items, i));
            // `written` gets one entry per item as it stands in the statement, `cols` gets the
            // wildcards expanded. For SELECT *, a + 1 over a table of three columns, `written` has
            // 2 entries and `cols` has 4.
            if (written != nullptr)
                written->push_back(FromItem(*item));
            switch (item->kind) {
            case SCR_ITEM_ALL:
                rc = scs_p_GetTblColDescs(ctx, tables, count, false, cols);
                result = rc;
                break;
            case SCR_ITEM_TABLE_ALL: {
                const std::string q = Str(item->table);
                const SCR_TableRef* found = nullptr;
                // Correlation names are tried over all tables before table names are. In FROM a b,
                // b a the item a.* therefore means table b, whose correlation name is a.
                for (uint32_t k = 0; k < count && found == nullptr; ++k)
                    if (tables[k].alias != nullptr && *tables[k].alias != '\0' && q == tables[k].alias)
                        found = &tables[k];
                const std::string folded = scs_p_IdentCase(q, *ctx, true);
                for (uint32_t k = 0; k < count && found == nullptr; ++k) {
                    const std::string name = Str(tables[k].table);
                    const std::string qualified = tables[k].schema != nullptr && *tables[k].schema != '\0'
                                                      ? Str(tables[k].schema) + "." + name
                                                      : name;
                    // A table matches by its stored name, by a name equal under the data source's
                    // case rules, or by schema and name written together.
                    if (folded == name || scs_p_IdentEqual(q, name, *ctx) || q == qualified)
                        found = &tables[k];
                }
                if (found == nullptr) {
                    log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__,
                              "scs_p_SelectColsGet: Unable to find descriptor for table/alias %s", q.c_str());
                    result = ERR_S1000;  // the other items are still read
                    break;
                }
                rc = scs_p_GetTblColDescs(ctx, found, 1, false, cols);
                result = rc;
                break;
            }
            case SCR_ITEM_EXPR:
            case SCR_ITEM_COLUMN:
                cols->push_back(FromItem(*item));
                break;
            default:
                rc = result = ERR_S1000;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        result = ERR_S1001;
    }
    // Reached on the exception path too, as the catch above does not return. It frees the texts of
    // the items along with the vector.
    vec_Free(&items, SCR_SelectItemFree);
    if (result != 0)
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "scs_p_SelectColsGet failed");
    return result;
}

const KeyColDesc* scs_p_TableLookup(const std::vector<KeyColDesc>& tableCols, const KeyColDesc& wanted,
                                    uint32_t tableCount, const KS_Context& ctx)
{
    // The first match wins, so the order of tableCols, which is the order of the tables, decides
    // for a name without a table: with id in both of two tables, the column of the first one is
    // returned.
    for (const KeyColDesc& t : tableCols) {
        if (!scs_p_IdentEqual(wanted.column, t.column, ctx))
            continue;
        // With fewer than two tables the qualifier is not checked. Otherwise it may be the table's
        // name or its correlation name, so both o.id and orders.id find the column. The pointer
        // returned points into tableCols and is valid as long as that vector is unchanged.
        if (tableCount < 2 || wanted.table.empty() || scs_p_IdentEqual(wanted.table, t.table, ctx) ||
            (!t.correlation.empty() && scs_p_IdentEqual(wanted.table, t.correlation, ctx)))
            return &t;
    }
    return nullptr;
}

void scs_p_SelectCol_ColDescComplete(const KS_Context& ctx, uint32_t tableCount, std::vector<KeyColDesc>* selectCols,
                                     const std::vector<KeyColDesc>& tableCols)
{
    for (KeyColDesc& s : *selectCols) {
        if (s.kind != SCR_ITEM_COLUMN)
            continue;
        // Folded before the lookup, so that a column found in no table still carries the name in
        // the data source's spelling. It keeps that and gets no type.
        s.column = scs_p_IdentCase(s.column, ctx, true);
        s.table = scs_p_IdentCase(s.table, ctx, true);
        s.schema = scs_p_IdentCase(s.schema, ctx, true);
        const KeyColDesc* t = scs_p_TableLookup(tableCols, s, tableCount, ctx);
        if (t == nullptr)
            continue;
        // Taking over the catalog's names, and not just the type, is what later lets
        // scs_p_IsKeyColumn compare by plain string equality.
        s.column = t->column;
        s.table = t->table;
        s.correlation = t->correlation;
        s.schema = t->schema;
        s.catalog = t->catalog;
        s.sqlType = t->sqlType;
        s.columnSize = t->columnSize;
        s.decimalDigits = t->decimalDigits;
        s.nullable = t->nullable;
    }
}

bool scs_p_IsKeyColumn(const std::vector<KeyColDesc>& keys, const KeyColDesc& col)
{
    // Compares the texts exactly, without case rules or unquoting. Both sides must already carry
    // the catalog's spelling, the select columns from scs_p_SelectCol_ColDescComplete.
    for (const KeyColDesc& k : keys)
        if (k.column == col.column && k.table == col.table && k.schema == col.schema && k.catalog == col.catalog)
            return true;
    return false;
}

int scs_p_SelListAddKeysnXpandWC(SCR_AnalysisRec* an, uint32_t tableCount, const std::vector<KeyColDesc>& written,
                                 std::vector<KeyColDesc>* selectCols, const std::vector<KeyColDesc>& keys, bool addKeys,
                                 std::string* text, bool* rewritten)
{
    if (an == nullptr || selectCols == nullptr || text == nullptr || rewritten == nullptr)
        return ERR_S1000;
    *rewritten = false;
    // `star` stands for a bare *, which already brings the columns of every table, keys included.
    // `wildcard` also covers o.*, which brings those of one table, so keys of another table may
    // still be missing.
    bool wildcard = false, star = false;
    for (const KeyColDesc& w : written) {
        wildcard = wildcard || w.kind == SCR_ITEM_ALL || w.kind == SCR_ITEM_TABLE_ALL;
        star = star || w.kind == SCR_ITEM_ALL;
    }
    try {
        std::vector<size_t> missing;
        if (addKeys && !star)
            for (size_t k = 0; k < keys.size(); ++k)
                if (!scs_p_IsKeyColumn(*selectCols, keys[k]))
                    missing.push_back(k);
        // With nothing to add and nothing to expand, the statement keeps its text. *rewritten
        // stays false and *text is not touched.
        if (missing.empty() && !wildcard)
            return 0;
        std::string list;
        for (const KeyColDesc& s : *selectCols) {
            if (!list.empty())
                list += ", ";
            // Names are qualified when there are several tables, since expanding * over two tables
            // that both have an id would otherwise produce an ambiguous list.
            list += s.kind == SCR_ITEM_COLUMN ? scs_p_QualifiedColName(tableCount, s) : s.column;
        }
        // Keys go behind the existing columns, so the application's columns keep their positions:
        // SELECT name with key id becomes name, id. They are added to selectCols too, which keeps
        // that list in step with the result columns.
        for (size_t k : missing) {
            list += ", ";
            list += scs_p_QualifiedColName(tableCount, keys[k]);
            selectCols->push_back(keys[k]);
        }
        // The marker has to be set in the analysed statement first, as the next call puts the list
        // in its place.
        if (SCR_MarkSelectList(an) != 0)
            return ERR_S1000;
        char* expanded = nullptr;
        if (SCR_ExpandMarker(an, list.c_str(), &expanded) != 0 || expanded == nullptr)
            return ERR_S1000;
        *text = expanded;
        // The expanded text is a heap string owned by this function once the call returns, and
        // *text now holds a copy.
        free(expanded);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    *rewritten = true;
    return 0;
}

// ---------------------------------------------------------------------------
// ORDER BY items
// ---------------------------------------------------------------------------

int scs_p_OrderByListGet(const KS_Context* ctx, SCR_AnalysisRec* an, const SCR_TableRef* tables, uint32_t count,
                         std::vector<ScOrderByItem>* items)
{
    if (ctx == nullptr || an == nullptr || items == nullptr)
        return ERR_S1000;
    Vector* cols = vec_Create(sizeof(SCR_OrderByCol));
    if (cols == nullptr)
        return ERR_S1001;
    // A failure here skips the loop through its rc test and still passes the vec_Free below, so
    // the vector is released on each path.
    int rc = SCR_OrderByColsGet(an, cols);
    try {
        for (uint32_t i = 0; rc == 0 && i < cols->count; ++i) {
            const auto* c = static_cast<const SCR_OrderByCol*>(vec_At(cols, i));
            ScOrderByItem item;
            item.text = Str(c->text);
            item.desc = c->desc != 0;
            item.ordinal = c->ordinal;
            item.col.column = Str(c->column);
            item.col.table = Str(c->table);
            item.col.schema = Str(c->owner);
            items->push_back(std::move(item));
        }
    } catch (const std::bad_alloc&) {
        rc = ERR_S1001;
    }
    vec_Free(&cols, SCR_OrderByColFree);
    if (rc != 0)
        return rc;

    bool ordinals = false;
    for (const ScOrderByItem& it : *items)
        ordinals = ordinals || it.ordinal != 0;
    // Only a statement with ordinals pays for the catalog reads that follow. Named items need no
    // select list.
    if (ordinals) {
        std::vector<KeyColDesc> select;
        rc = scs_p_SelectColsGet(ctx, an, tables, count, &select);
        if (rc != 0)
            return rc;
        // The select columns named as the catalog names them, with their
        // tables, so that the items compare with key columns.
        std::vector<KeyColDesc> tableCols;
        rc = scs_p_GetTblColDescs(ctx, tables, count, false, &tableCols);
        if (rc != 0)
            return rc;
        // Turns the select columns into the catalog's spelling, so tableCols must have been read
        // before this. It then supplies type and table for the columns that match.
        scs_p_SelectCol_ColDescComplete(*ctx, count, &select, tableCols);
        for (ScOrderByItem& it : *items) {
            if (it.ordinal == 0)
                continue;
            // Ordinals start at 1 and count the columns after wildcards are expanded. For SELECT
            // id, name the item ORDER BY 2 takes select[1], which is name, and ORDER BY 3 fails
            // with ERR_37000.
            if (it.ordinal > select.size())
                return ERR_37000;
            const KeyColDesc& s = select[it.ordinal - 1];
            // An expression has no column that could be compared with a key, so an ordinal naming
            // one is refused.
            if (s.kind == SCR_ITEM_EXPR)
                return ERR_IM919;
            it.col = s;
            // The ordinal itself is kept in the item. scs_p_OrderByOrdinalsReplace uses it later
            // to tell which items to write with this text.
            it.text = scs_p_QualifiedColName(count, s);
        }
    }
    // Names folded as the data source stores them; a table named by its
    // correlation name stands for that table.
    for (ScOrderByItem& it : *items) {
        it.col.column = scs_p_IdentCase(it.col.column, *ctx, true);
        if (it.col.table.empty())
            continue;
        const SCR_TableRef* byAlias = nullptr;
        for (uint32_t k = 0; k < count && byAlias == nullptr; ++k)
            if (tables[k].alias != nullptr && *tables[k].alias != '\0' &&
                scs_p_IdentEqual(it.col.table, tables[k].alias, *ctx))
                byAlias = &tables[k];
        // Without this step ORDER BY o.id would not match the key column, which is described under
        // table orders. The texts come from the reference as resolved, so they need no folding.
        if (byAlias != nullptr) {
            it.col.correlation = Str(byAlias->alias);
            it.col.table = Str(byAlias->table);
            it.col.schema = Str(byAlias->schema);
        } else {
            it.col.table = scs_p_IdentCase(it.col.table, *ctx, true);
            it.col.schema = scs_p_IdentCase(it.col.schema, *ctx, true);
        }
    }
    return 0;
}

void scs_p_KeyColsMarkOrderBy(const KS_Context& ctx, const std::vector<ScOrderByItem>& items,
                              std::vector<KeyColDesc>* keys)
{
    // Each key column keeps the position of the first item that names it.
    for (KeyColDesc& k : *keys)
        k.orderByPos = 0;
    // An empty name equals nothing under scs_p_IdentEqual, so keys without a correlation name do
    // not match each other by it.
    auto same = [&ctx](const std::string& a, const std::string& b) { return scs_p_IdentEqual(a, b, ctx); };
    // The position is kept in one byte with 0 meaning "not in ORDER BY", so 255 is the last one
    // that fits and items beyond it are not marked.
    for (size_t p = 0; p < items.size() && p < 255; ++p) {
        const KeyColDesc& c = items[p].col;
        for (KeyColDesc& k : *keys) {
            // A key that already has a position is passed over, which keeps the first one: after
            // ORDER BY id, name, id the key id stays at 1.
            if (k.orderByPos != 0 || !same(k.column, c.column))
                continue;
            const bool sameTable =
                same(k.table, c.table) || (!c.correlation.empty() && same(k.correlation, c.correlation));
            // An item without a table matches by column name alone. The schema is compared only
            // when the item names both table and schema.
            if (!c.table.empty() && !sameTable)
                continue;
            if (!c.table.empty() && !c.schema.empty() && !same(k.schema, c.schema))
                continue;
            k.orderByPos = static_cast<uint8_t>(p + 1);
            // One item marks at most one key column, the first that fits in key order.
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Key columns added to a forward-only query
// ---------------------------------------------------------------------------

bool scs_p_CanAddKeys(const SCR_AnalysisRec* an)
{
    if (an == nullptr || an->kind != PN_QUERY || an->text == nullptr)
        return false;
    // Rows of a grouped, united or aggregated query do not stand for single table rows, so key
    // columns have no place in them.
    if ((an->flags & (SCR_GROUP_BY | SCR_UNION | SCR_SET_FUNCTION)) != 0)
        return false;
    // DISTINCT over the key columns as well would return every row.
    for (const char* p = an->text; *p != '\0'; ++p)
        if ((*p == 'd' || *p == 'D') && ascii_strncasecmp(p, "distinct", 8) == 0)
            return false;
    return true;
}

void scs_p_DescribeBaseCols(const KS_Context& ctx, const std::vector<KeyColDesc>& selectCols, ColDesc* cols, uint16_t n)
{
    // Another count than the select list's: the columns cannot be told apart.
    if (cols == nullptr || selectCols.size() != n)
        return;
    auto replace = [](char** field, const std::string& text) {
        // An empty name leaves the field as it was described before, so known information is not
        // overwritten by nothing.
        if (text.empty())
            return;
        s_strreplace(field, text.c_str());
    };
    for (uint16_t i = 0; i < n && i < selectCols.size(); ++i) {
        const KeyColDesc& s = selectCols[i];
        if (s.kind != SCR_ITEM_COLUMN || s.sqlType == 0)
            continue;  // not matched to a table column
        // The description reports plain names, whereas the select columns carry them quoted, so
        // the quotes come off here.
        replace(&cols[i].base_column, scs_p_UnquoteName(s.column, ctx.quote));
        replace(&cols[i].table, scs_p_UnquoteName(s.table, ctx.quote));
        replace(&cols[i].schema, scs_p_UnquoteName(s.schema, ctx.quote));
        replace(&cols[i].catalog, scs_p_UnquoteName(s.catalog, ctx.quote));
    }
}

int scs_p_AppendKeyAttrs(const std::vector<KeyColDesc>& selectCols, const std::vector<KeyColDesc>& keys, uint16_t n,
                         uint16_t* count, OptionValue** attrs)
{
    if (count == nullptr || attrs == nullptr)
        return ERR_S1000;
    // Limited to the shorter of the two counts, so that neither selectCols nor the result columns
    // are overrun.
    const uint32_t cols = n < selectCols.size() ? n : static_cast<uint32_t>(selectCols.size());
    const uint32_t total = *count + 2u * cols;
    if (cols == 0)
        return 0;
    // The count is handed back in 16 bits, so a larger total is refused before anything is
    // allocated or changed.
    if (total > 0xFFFF)
        return ERR_S1000;
    auto* list = static_cast<OptionValue*>(calloc(total, sizeof(OptionValue)));
    if (list == nullptr)
        return ERR_S1001;
    // The entries move bytewise into the larger array, and the texts they point to now belong to
    // it. For that reason the old array is released further down with a plain free, without
    // freeing the texts.
    if (*count > 0 && *attrs != nullptr)
        memcpy(list, *attrs, *count * sizeof(OptionValue));  // the texts change owner
    uint32_t k = *count;
    for (uint32_t i = 0; i < cols; ++i) {
        const KeyColDesc& s = selectCols[i];
        // Two entries per column follow the existing ones: with 3 entries and 2 columns the total
        // is 3 + 2 * 2 = 7. Column numbers are 1-based. k has already moved on when the value is
        // set, hence k - 1.
        list[k++] = OptionValue{static_cast<uint16_t>(i + 1), SCR_COLATTR_IS_KEY, 1, {}};
        list[k - 1].value.u32 = scs_p_IsKeyColumn(keys, s) ? 1 : 0;
        list[k++] = OptionValue{static_cast<uint16_t>(i + 1), SCR_COLATTR_IS_EXPRESSION, 1, {}};
        list[k - 1].value.u32 = s.kind == SCR_ITEM_EXPR ? 1 : 0;
    }
    free(*attrs);
    *attrs = list;
    *count = static_cast<uint16_t>(total);
    return 0;
}

int scs_p_OrderByOrdinalsReplace(SCR_AnalysisRec* an, const std::vector<ScOrderByItem>& items, std::string* text)
{
    if (an == nullptr || an->tree == nullptr || text == nullptr)
        return ERR_S1000;
    Vector* cols = vec_Create(sizeof(SCR_OrderByCol));
    if (cols == nullptr)
        return ERR_S1001;
    int rc = 0;
    for (const ScOrderByItem& it : items) {
        // Items written by name are left out of the list, because their text in the statement is
        // already right.
        if (it.ordinal == 0)
            continue;
        SCR_OrderByCol c{};
        // item.text must have been filled by scs_p_OrderByListGet with the column's name. The
        // other texts are set to empty strings on the heap, so that SCR_OrderByColFree can release
        // the whole record.
        c.text = s_strdup(it.text.c_str());
        c.column = s_strdup("");
        c.table = s_strdup("");
        c.correlation = s_strdup("");
        c.owner = s_strdup("");
        c.catalog = s_strdup("");
        c.ordinal = it.ordinal;
        c.desc = it.desc ? 1 : 0;
        // After a successful append the vector's copy owns the texts and vec_Free releases them.
        // After a failed one they still belong to `c` and are freed here.
        if (!vec_Append(cols, &c)) {
            SCR_OrderByColFree(&c);
            rc = ERR_S1001;
            break;
        }
    }
    if (rc == 0)
        rc = SCR_OrderByOrdinalsGet(an, cols);
    // Comes before the result is tested, so the list is released whether or not the call
    // succeeded.
    vec_Free(&cols, SCR_OrderByColFree);
    if (rc != 0)
        return rc;
    // The statement is written out from the tree after the list has been applied to it. On a
    // failure before this point *text is left as it was.
    try {
        *text = pt_NodeText(an->tree);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    return 0;
}
