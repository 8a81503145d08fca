// scrs/keys/sc_tables.h: what the cursor library learns about a query's tables and
// columns at prepare (inside the scrs folder only).
//
//   names            quoting, unquoting and search-pattern escaping of names
//                    the library sends to the catalog or writes into SQL;
//   catalog rows     one catalog operation of the agent, its whole result;
//   tables           each FROM table resolved against the catalog;
//   table columns    the columns of the tables as column records;
//   select columns   the select list mapped onto table columns, "*" and
//                    "table.*" expanded, key columns appended;
//   ORDER BY items   resolved ordinals, folded names, key columns marked.
//
// Every name is held whole; nothing is cut to a fixed field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scrs/keys/ks.h"

struct ColDesc;
struct Dataset;
struct OA_CatalogArgs;
struct OptionValue;
struct SCR_AnalysisRec;
struct SCR_ParamDesc;
struct SCR_TableRef;

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// name wrapped in the quote character, an embedded quote doubled; name as it
// stands without a quote character.
std::string scs_p_QuoteName(std::string_view name, char quote);
// The quotes of a name that begins and ends with the quote character (two
// bytes at least) removed and a doubled quote inside made single; any other
// name as it stands.
std::string scs_p_UnquoteName(std::string_view name, char quote);
// An exact name as a search pattern: the escape character, "_" and "%" each
// preceded by the escape character; the name as it stands without one.
std::string scs_p_EscapeName(std::string_view name, char escape);
// Folds a name by an identifier case rule: 1 upper, 2 lower, others as it is.
// ASCII letters and, for UTF-8 text, the letters the driver's case map knows.
std::string scs_p_FoldCase(std::string_view name, uint32_t rule);
// A name as the data source stores it, under the rules: a quoted name loses
// its quotes and folds by the quoted case, another by the identifier case.
// With requote (and a quote character) the result is quoted again, except an
// unquoted name that the rules keep apart from its quoted form (identifier
// case sensitive while the quoted case differs, or upper and lower cases).
std::string scs_p_IdentCase(std::string_view name, const KS_Context& ctx, bool requote);
// Whether two names denote the same identifier: each unquoted and folded (a
// quoted one by the quoted case, the other by the identifier case; lower for
// 2, unchanged for 3, upper otherwise), then compared byte for byte. False
// when either is empty.
bool scs_p_IdentEqual(std::string_view a, std::string_view b, const KS_Context& ctx);

// ---------------------------------------------------------------------------
// Catalog rows and cells
// ---------------------------------------------------------------------------

// Runs a catalog operation on ctx->cursor and fetches its whole result, a
// few rows at a time, into a new Dataset (*out; DS_Delete it) whose text
// cells are fitted to their values; a result without rows may have no
// columns either (read it through scs_p_CellText and scs_p_CellInt). The cursor is
// closed afterwards. 0 or the agent's code (noted in ctx->catalogFailure
// unless the agent does not serve the operation); each call counts in
// KS_CatalogCalls(ctx->conn).
int scs_p_CatalogRows(const KS_Context* ctx, OpFn_Catalog OpTable::*op, OA_CatalogArgs* args, Dataset** out);
// The texts of a catalog call's arguments, owned: each is freed with the
// record, also when a later one cannot be copied. Set() copies a text (none
// for an empty one when noneWhenEmpty).
struct ScCatalogArgs {
    OA_CatalogArgs* args;
    ScCatalogArgs();
    ScCatalogArgs(const ScCatalogArgs&) = delete;
    ScCatalogArgs& operator=(const ScCatalogArgs&) = delete;
    ~ScCatalogArgs();
    void Set(int i, const std::string& text, bool noneWhenEmpty = false);
};
// Text of a cell (column and row from 0) as UTF-8, whatever text type holds
// it; fixed-width cells lose their padding. False for NULL, for a column or
// row out of range and for a value that is not text.
bool scs_p_CellText(const Dataset* ds, uint16_t col, uint32_t row, std::string* out);
// Integer of a cell of any integer type; false for NULL or another type.
bool scs_p_CellInt(const Dataset* ds, uint16_t col, uint32_t row, int64_t* out);

// ---------------------------------------------------------------------------
// Tables and their columns
// ---------------------------------------------------------------------------

// Resolves every table of the list against the catalog (tables operation,
// exact names sent as escaped patterns): the catalog, schema and table texts
// become the catalog's own names, quoted when the source has a quote
// character. A bare name found under several owners is retried with the
// current user as owner. 0; ERR_42S02 (table not found); ERR_IM918 (still
// ambiguous); ERR_S1000 for a missing argument; the agent's code.
int scs_p_GetTblDescs(const KS_Context* ctx, SCR_TableRef* tables, uint32_t count);
// Appends one column record per column of each table, in catalog order (the
// columns operation with escaped exact names): the name quoted for SQL, the
// table texts copied, SQL type, size, digits (NUMERIC and DECIMAL only),
// nullability, kind 4. leaveOutLong drops LONG VARCHAR, LONG VARBINARY and
// LONG WVARCHAR columns. 0; ERR_S1000 for a missing argument or a table
// without columns (the records of earlier tables stay); the agent's code.
int scs_p_GetTblColDescs(const KS_Context* ctx, const SCR_TableRef* tables, uint32_t count, bool leaveOutLong,
                         std::vector<KeyColDesc>* out);
// A column as SQL names it: with more than one table, qualified by the
// correlation name, else by schema and table, else by the table.
std::string scs_p_QualifiedColName(uint32_t tableCount, const KeyColDesc& col);
// The parameter description of a value of the column: its SQL type, size and
// digits, input, and the C type the library sends such values in.
void scs_p_ParamDescFromCol(const KeyColDesc& col, SCR_ParamDesc* out);
// Appends the descriptions of n columns to a description list.
void scs_p_ParamDescsAppend(std::vector<SCR_ParamDesc>* list, const KeyColDesc* cols, size_t n);

// ---------------------------------------------------------------------------
// Select list
// ---------------------------------------------------------------------------

// The select list of an analysed query as column records: "*" and "table.*"
// expanded into the columns of their tables (catalog), expressions (kind 3,
// the item text in `column`) and columns (kind 4) as written. `written`
// (optional) receives the items as written. 0; ERR_S1000 (a "table.*" whose
// qualifier names no table, a missing argument); ERR_S1001; a catalog code.
int scs_p_SelectColsGet(const KS_Context* ctx, SCR_AnalysisRec* an, const SCR_TableRef* tables, uint32_t count,
                        std::vector<KeyColDesc>* cols, std::vector<KeyColDesc>* written = nullptr);
// The first table column that is the same identifier as `wanted`'s column
// and of the table it names (when it names one and the statement has several
// tables, by table or correlation name); null when there is none.
const KeyColDesc* scs_p_TableLookup(const std::vector<KeyColDesc>& tableCols, const KeyColDesc& wanted,
                                    uint32_t tableCount, const KS_Context& ctx);
// Completes the select columns of kind 4 from the table columns: names folded
// by the identifier rules, then each takes the column, table, correlation,
// schema, catalog, type, size and digits of the first table column that is
// the same identifier (and of the table it names, when it names one and the
// statement has several tables).
void scs_p_SelectCol_ColDescComplete(const KS_Context& ctx, uint32_t tableCount, std::vector<KeyColDesc>* selectCols,
                                     const std::vector<KeyColDesc>& tableCols);
// Whether a select column is the key column (same column, table, schema and
// catalog texts).
bool scs_p_IsKeyColumn(const std::vector<KeyColDesc>& keys, const KeyColDesc& col);
// The select list rewritten so that it names every column explicitly (no
// "*" or "table.*") and, with addKeys, ends with each key column it lacks
// (appended to selectCols too). *text receives the whole statement with the
// new select list and *rewritten is set; nothing changes (and *rewritten
// stays false) when there is no wildcard and no key is missing. 0,
// ERR_S1000, ERR_S1001.
int scs_p_SelListAddKeysnXpandWC(SCR_AnalysisRec* an, uint32_t tableCount, const std::vector<KeyColDesc>& written,
                                 std::vector<KeyColDesc>* selectCols, const std::vector<KeyColDesc>& keys, bool addKeys,
                                 std::string* text, bool* rewritten);

// ---------------------------------------------------------------------------
// ORDER BY items
// ---------------------------------------------------------------------------

struct ScOrderByItem {
    std::string text;  // the key as written; for an ordinal the column it stands for
    KeyColDesc col;    // column, table, correlation, schema, catalog; type, size, digits once known
    bool desc = false;
    uint32_t ordinal = 0;  // n for "ORDER BY n", else 0
};

// The ORDER BY items of an analysed query: ordinals resolved to the select
// columns they name (beyond the select list: ERR_37000; an expression:
// ERR_IM919), names folded by the identifier rules (table names that are
// correlation names take that table). 0, ERR_S1000, ERR_S1001, a catalog
// code.
int scs_p_OrderByListGet(const KS_Context* ctx, SCR_AnalysisRec* an, const SCR_TableRef* tables, uint32_t count,
                         std::vector<ScOrderByItem>* items);
// Each key column named by an ORDER BY item takes the 1-based position of
// the first item naming it; the others 0. A key column matches an item when
// the column names are the same identifier (scs_p_IdentEqual) and the item
// names no table, or the same table or correlation name (and no schema or
// the same schema).
void scs_p_KeyColsMarkOrderBy(const KS_Context& ctx, const std::vector<ScOrderByItem>& items,
                              std::vector<KeyColDesc>* keys);

// ---------------------------------------------------------------------------
// Key columns added to a forward-only query (driver statement attribute 1054)
// ---------------------------------------------------------------------------

// The column attributes the library answers for such a query: 1 when a
// result column is a key column, 1 when it is an expression.
inline constexpr int16_t SCR_COLATTR_IS_KEY = 1053;
inline constexpr int16_t SCR_COLATTR_IS_EXPRESSION = 1055;

// Whether a query may take extra trailing select columns without changing
// its rows: no GROUP BY, UNION, set function or DISTINCT.
bool scs_p_CanAddKeys(const SCR_AnalysisRec* an);
// Each of the n result descriptions takes the base names (column, table,
// schema, catalog, unquoted) of its select column, where that is a table
// column; nothing when the select list has another number of columns.
void scs_p_DescribeBaseCols(const KS_Context& ctx, const std::vector<KeyColDesc>& selectCols, ColDesc* cols,
                            uint16_t n);
// Appends to an attribute list (malloc'ed, *count entries) the answers of
// 1053 and 1055 for the first n result columns; the list is replaced. 0 or
// ERR_S1001 (the list unchanged).
int scs_p_AppendKeyAttrs(const std::vector<KeyColDesc>& selectCols, const std::vector<KeyColDesc>& keys, uint16_t n,
                         uint16_t* count, OptionValue** attrs);

// The statement with each ORDER BY ordinal replaced by the column it stands
// for (the items' texts, as scs_p_OrderByListGet resolved them), so that
// generated statements that change the select list keep the order. The
// analysis tree is rewritten. 0, ERR_S1000 (an ordinal without its item),
// ERR_S1001.
int scs_p_OrderByOrdinalsReplace(SCR_AnalysisRec* an, const std::vector<ScOrderByItem>& items, std::string* text);
