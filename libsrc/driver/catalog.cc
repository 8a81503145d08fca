// The catalog calls (SQLTables, SQLColumns, SQLStatistics, SQLSpecialColumns,
// SQLPrimaryKeys, SQLForeignKeys, SQLTablePrivileges, SQLColumnPrivileges,
// SQLProcedures, SQLProcedureColumns): each closes the statement's cursor,
// checks and copies its texts into a catalog argument block and runs the
// catalog slot of the table in force (25 to 34) on the statement's agent
// cursor. On success the statement holds an open result, fetched and
// described like any other.
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_pro9/drv_pro9.h"
#include "stmt/stmt.h"
#include "stmt/stmt_exec.h"
#include "util/util.h"

namespace {

// One text argument of a call: pointer and length.
struct TextArg {
    // Null means the caller gave no text; CopyTexts then leaves the matching slot of the block
    // null.
    SQLCHAR* text;
    // A count of 0 or more, or SQL_NTS for NUL-terminated text. It is not looked at when text is
    // null.
    int length;
};

// The copies handed to the slot, freed whatever the result.
struct CatalogBlock {
    // Value-initialised, so text slots a call does not fill stay null and unused numbers stay 0.
    OA_CatalogArgs args{};
    // Frees with free(), so whatever is put into args.text must come from malloc, strdup or
    // realloc and belong to the block alone. Slots still null are harmless to free.
    ~CatalogBlock()
    {
        for (char* t : args.text)
            free(t);
    }
};

// Steps 1 to 3 of every call: close, state check, drop earlier results.
bool Begin(StmtRecord* stmt)
{
    // Closing comes before the state check, so the check judges the state that closing leaves
    // behind.
    StmtClose(stmt);
    if (stmt->state != StmtState::Allocated) {
        SetError(stmt, ERR_S1010);
        return false;
    }
    // Reached only when the state check passed; a call refused with S1010 keeps its earlier
    // results.
    StmtDropResults(stmt);
    return true;
}

// Copies the texts into the block: a given text without one outer pair of
// quotes; a null one stays null, which matches any name, where an empty
// text ('', "" or length 0) matches only empty names. False (with the error set) when a
// length is bad or memory runs out.
bool CopyTexts(StmtRecord* stmt, const TextArg* texts, int n, CatalogBlock* block)
{
    // All lengths are checked before the first copy, so a bad length in the last text costs no
    // allocation. A length of -5 with a text is refused, while the same length with a null text is
    // ignored.
    for (int i = 0; i < n; ++i)
        if (texts[i].text != nullptr && texts[i].length < 0 && texts[i].length != SQL_NTS) {
            SetError(stmt, ERR_S1009);
            return false;
        }
    for (int i = 0; i < n; ++i) {
        if (texts[i].text == nullptr)
            continue;
        char* copy = nullptr;
        strdup_unquoted(&copy, reinterpret_cast<const char*>(texts[i].text), texts[i].length);
        // A null copy is taken as memory running out. Copies already stored in the block are freed
        // by its destructor when the caller returns.
        if (copy == nullptr) {
            SetError(stmt, ERR_S1001);
            return false;
        }
        block->args.text[i] = copy;
    }
    return true;
}

// Passing null to a %s conversion is undefined, so the trace prints an empty text instead. A null
// and an empty argument therefore look the same in the trace.
const char* Txt(const char* t) { return t != nullptr ? t : ""; }

// Runs the slot and ends the call.
SQLRETURN Run(StmtRecord* stmt, OpFn_Catalog OpTable::*slot, CatalogBlock* block)
{
    // The slot receives a pointer into the caller's block, so the block has to outlive both calls.
    // The callers keep it as a local and return this result directly, which frees the copies only
    // afterwards.
    return StmtResultOpened(stmt, OpCall(stmt->agent, slot, stmt->agentCursor, &block->args));
}

// traced: the catalog arguments get a trace line of their own.
SQLRETURN Catalog(StmtRecord* stmt, OpFn_Catalog OpTable::*slot, const TextArg* texts, int n, bool tableRequired,
                  bool traced)
{
    // Begin runs ahead of the argument checks, so a call refused below for a missing table or a
    // bad length has already closed the cursor and dropped the earlier results.
    if (!Begin(stmt))
        return SQL_ERROR;
    // Index 2 is the table name in the calls that set tableRequired. Only a null name is refused
    // here; an empty one goes on to the slot.
    if (tableRequired && texts[2].text == nullptr)
        return SetError(stmt, ERR_S1009);
    CatalogBlock block;
    if (!CopyTexts(stmt, texts, n, &block))
        return SQL_ERROR;
    // The copies are traced, not the caller's texts: they are unquoted, and a caller's text given
    // with a length need not end in NUL.
    if (traced && TraceOn()) {
        const char* const* t = block.args.text;
        if (n == 4)
            Trace("Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n", Txt(t[0]), Txt(t[1]), Txt(t[2]), Txt(t[3]));
        else
            Trace("Qualifier='%s' Owner='%s' Name='%s'\n", Txt(t[0]), Txt(t[1]), Txt(t[2]));
    }
    return Run(stmt, slot, &block);
}

}  // namespace

// ---------------------------------------------------------------------------
// Type lists of SQLTables
// ---------------------------------------------------------------------------

char* QuoteTypeList(const char* list)
{
    // Null is also the answer when memory runs out. DoTables passes a list that is not null, so it
    // can treat a null result as S1001.
    if (list == nullptr)
        return nullptr;
    // Only the first character decides: "%,TABLE" also becomes a plain "%", without quotes.
    if (list[0] == '%')
        return strdup("%");
    std::string out;
    // The worst case is a list of commas only: n of them make n + 1 empty entries of two quotes
    // each, plus the n commas, 3n + 2 characters in all. Exceptions from the string end in the
    // null return.
    try {
        // Each entry grows by its two quotes at most: room for the worst case.
        out.reserve(strlen(list) * 3 + 3);
        const char* p = list;
        // An empty list has no entries and gives an empty text, but a trailing comma does start
        // one: "A," becomes "'A',''".
        for (bool more = *list != 0; more;) {
            const char* end = strchr(p, ',');
            if (end == nullptr)
                end = p + strlen(p);
            // Blanks are trimmed outside any quotes the entry already has, so " TABLE , 'VIEW'"
            // becomes "'TABLE','VIEW'", while blanks inside the quotes are kept.
            const char* a = p;
            const char* b = end;
            while (a < b && ascii_isspace(static_cast<unsigned char>(*a)))
                ++a;
            while (b > a && ascii_isspace(static_cast<unsigned char>(b[-1])))
                --b;
            // Even an empty entry adds its two quotes, so out is empty only before the first
            // entry.
            if (!out.empty())
                out += ',';
            out += '\'';
            // Quotes inside the entry are dropped, so an entry that came quoted is not quoted
            // twice.
            for (; a < b; ++a)
                if (*a != '\'')
                    out += *a;
            out += '\'';
            // Must be read before p moves: after the last entry p points past the terminator, and
            // the loop ends without reading it.
            more = *end != 0;
            p = end + 1;
        }
    } catch (...) {
        return nullptr;
    }
    return strdup(out.c_str());
}

// Returns the 1-based position of the entry, or 0 when it is absent, so the result also serves as
// a truth value. The comparison is exact, case and quotes included: "'TABLE'" in "'VIEW','TABLE'"
// gives 2.
int TypeListHas(const char* list, const char* entry)
{
    if (list == nullptr || entry == nullptr)
        return 0;
    size_t n = strlen(entry);
    int position = 1;
    for (const char* p = list;; ++position) {
        while (ascii_isspace(static_cast<unsigned char>(*p)))
            ++p;
        // The character after the match must end the entry, or a longer entry with the same
        // beginning would match. Blanks before a comma are not skipped, which suits the trimmed
        // lists QuoteTypeList makes.
        if (strncmp(p, entry, n) == 0 && (p[n] == ',' || p[n] == 0))
            return position;
        p = strchr(p, ',');
        if (p == nullptr)
            return 0;
        ++p;
    }
}

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

SQLRETURN DoTables(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                   int tableLen, SQLCHAR* types, int typesLen, int width)
{
    (void)width;
    if (!Begin(stmt))
        return SQL_ERROR;
    // A bad length is read as NUL-terminated here.
    auto fix = [](int n) { return n < 0 ? SQL_NTS : n; };
    // With every negative length turned into SQL_NTS, the length check in CopyTexts cannot fail
    // for this call.
    const TextArg texts[3] = {{cat, fix(catLen)}, {schem, fix(schemLen)}, {table, fix(tableLen)}};
    CatalogBlock block;
    if (!CopyTexts(stmt, texts, 3, &block))
        return SQL_ERROR;
    char* typeCopy = nullptr;
    // The type list stays out of CopyTexts because its quotes are handled entry by entry. A null
    // list becomes an empty one, so null below can only mean a failed copy.
    strdup_len(&typeCopy, types != nullptr ? reinterpret_cast<const char*>(types) : "",
               types != nullptr ? fix(typesLen) : 0);
    if (typeCopy == nullptr)
        return SetError(stmt, ERR_S1001);
    if (TraceOn())
        Trace("Qualifier='%s' Owner='%s' Name='%s' Type='%s'\n", Txt(block.args.text[0]), Txt(block.args.text[1]),
              Txt(block.args.text[2]), typeCopy);
    char* quoted = QuoteTypeList(typeCopy);
    free(typeCopy);
    if (quoted == nullptr)
        return SetError(stmt, ERR_S1001);
    const uint16_t flags = stmt->dbc->flags;
    // Adds views when tables are asked for and views are not. An empty list or "%" has no 'TABLE'
    // entry and stays as it is.
    if ((flags & kDbcIncludeViews) && TypeListHas(quoted, "'TABLE'") && !TypeListHas(quoted, "'VIEW'")) {
        size_t n = strlen(quoted);
        // The added text is 7 characters plus the terminator, hence 8. If realloc fails, the old
        // list is still valid and the call goes on without the views.
        if (auto* longer = static_cast<char*>(realloc(quoted, n + 8))) {
            memcpy(longer + n, ",'VIEW'", 8);
            quoted = longer;
        }
    }
    // Overrides the list built above, including an added 'VIEW', by cutting it to an empty text in
    // place.
    if (flags & kDbcIncludeAll)
        quoted[0] = 0;
    // The block owns the list from here on. No return may be put between QuoteTypeList's success
    // and this line without freeing it.
    block.args.text[3] = quoted;
    return Run(stmt, &OpTable::Tables, &block);
}

// All four names may be null. Their order fixes the slots in args.text: catalog, schema, table,
// column.
SQLRETURN DoColumns(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                    int tableLen, SQLCHAR* column, int columnLen, int width)
{
    (void)width;
    const TextArg t[4] = {{cat, catLen}, {schem, schemLen}, {table, tableLen}, {column, columnLen}};
    return Catalog(stmt, &OpTable::Columns, t, 4, false, true);
}

// Unlike DoColumns, this refuses a null table name with S1009.
SQLRETURN DoColumnPrivileges(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                             int tableLen, SQLCHAR* column, int columnLen, int width)
{
    (void)width;
    const TextArg t[4] = {{cat, catLen}, {schem, schemLen}, {table, tableLen}, {column, columnLen}};
    return Catalog(stmt, &OpTable::ColumnPrivileges, t, 4, true, true);
}

SQLRETURN DoPrimaryKeys(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                        int tableLen, int width)
{
    (void)width;
    const TextArg t[3] = {{cat, catLen}, {schem, schemLen}, {table, tableLen}};
    return Catalog(stmt, &OpTable::PrimaryKeys, t, 3, true, true);
}

// A null table name is accepted here, in contrast to DoPrimaryKeys.
SQLRETURN DoTablePrivileges(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                            int tableLen, int width)
{
    (void)width;
    const TextArg t[3] = {{cat, catLen}, {schem, schemLen}, {table, tableLen}};
    return Catalog(stmt, &OpTable::TablePrivileges, t, 3, false, true);
}

// The procedure name takes the slot that holds the table name in other calls; it may be null.
SQLRETURN DoProcedures(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* proc,
                       int procLen, int width)
{
    (void)width;
    const TextArg t[3] = {{cat, catLen}, {schem, schemLen}, {proc, procLen}};
    return Catalog(stmt, &OpTable::Procedures, t, 3, false, false);
}

SQLRETURN DoProcedureColumns(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* proc,
                             int procLen, SQLCHAR* column, int columnLen, int width)
{
    (void)width;
    const TextArg t[4] = {{cat, catLen}, {schem, schemLen}, {proc, procLen}, {column, columnLen}};
    return Catalog(stmt, &OpTable::ProcedureColumns, t, 4, false, false);
}

// The primary key side fills text slots 0 to 2 and the foreign key side 3 to 5, so swapping the
// groups would reverse the relation asked about. Any of the six may be null.
SQLRETURN DoForeignKeys(StmtRecord* stmt, SQLCHAR* pkCat, int pkCatLen, SQLCHAR* pkSchem, int pkSchemLen,
                        SQLCHAR* pkTable, int pkTableLen, SQLCHAR* fkCat, int fkCatLen, SQLCHAR* fkSchem,
                        int fkSchemLen, SQLCHAR* fkTable, int fkTableLen, int width)
{
    (void)width;
    if (!Begin(stmt))
        return SQL_ERROR;
    const TextArg t[6] = {{pkCat, pkCatLen}, {pkSchem, pkSchemLen}, {pkTable, pkTableLen},
                          {fkCat, fkCatLen}, {fkSchem, fkSchemLen}, {fkTable, fkTableLen}};
    CatalogBlock block;
    if (!CopyTexts(stmt, t, 6, &block))
        return SQL_ERROR;
    return Run(stmt, &OpTable::ForeignKeys, &block);
}

SQLRETURN DoSpecialColumns(StmtRecord* stmt, unsigned colType, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen,
                           SQLCHAR* table, int tableLen, unsigned scope, unsigned nullable, int width)
{
    (void)width;
    if (!Begin(stmt))
        return SQL_ERROR;
    // Checked after Begin, so a statement in the wrong state reports S1010 even when the table is
    // missing too.
    if (table == nullptr)
        return SetError(stmt, ERR_S1009);
    const TextArg t[3] = {{cat, catLen}, {schem, schemLen}, {table, tableLen}};
    CatalogBlock block;
    if (!CopyTexts(stmt, t, 3, &block))
        return SQL_ERROR;
    // The numbers go by position: column type, scope, nullable. Each is cut to 16 bits.
    block.args.value[0] = static_cast<uint16_t>(colType);
    block.args.value[1] = static_cast<uint16_t>(scope);
    block.args.value[2] = static_cast<uint16_t>(nullable);
    if (TraceOn())
        Trace("Qualifier='%s' Owner='%s' Name='%s'\n", Txt(block.args.text[0]), Txt(block.args.text[1]),
              Txt(block.args.text[2]));
    return Run(stmt, &OpTable::SpecialColumns, &block);
}

SQLRETURN DoStatistics(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                       int tableLen, unsigned unique, unsigned accuracy, int width)
{
    (void)width;
    if (!Begin(stmt))
        return SQL_ERROR;
    if (table == nullptr)
        return SetError(stmt, ERR_S1009);
    const TextArg t[3] = {{cat, catLen}, {schem, schemLen}, {table, tableLen}};
    CatalogBlock block;
    if (!CopyTexts(stmt, t, 3, &block))
        return SQL_ERROR;
    // Only the first two numbers are used here; the third stays 0 from the block's initialisation.
    block.args.value[0] = static_cast<uint16_t>(unique);
    block.args.value[1] = static_cast<uint16_t>(accuracy);
    if (TraceOn())
        Trace("Qualifier='%s' Owner='%s' Name='%s' Unique=%u Accuracy=%u\n", Txt(block.args.text[0]),
              Txt(block.args.text[1]), Txt(block.args.text[2]), unique, accuracy);
    return Run(stmt, &OpTable::Statistics, &block);
}
