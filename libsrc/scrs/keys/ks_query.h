// scrs/keys/ks_query.h: the generated statements of a keyset-driven cursor.
//
// A keyset-driven cursor is served by two statements made from the
// application's query:
//   key query   the application's FROM, WHERE and ORDER BY with the key
//               columns as the only select items (and appended to the ORDER
//               BY, so that the keyset has a defined order);
//   row query   the application's select list followed by the key columns as
//               hidden trailing columns, its WHERE extended by a key list
//               "( K = ? OR K = ? ... )" for one page of keys. Rows come back
//               in any order; each is placed by the key values it carries,
//               never by its position in the result.
// Key parameters always come before the application's own; a statement whose
// parameters stand anywhere but in its WHERE clause cannot be served this way
// (KS_ParamsOnlyInWhere).
//
// Results are 0 or a row of the SQLSTATE table: ERR_S1000 for a statement the
// generators cannot mark, ERR_S1001 when memory runs out, the analysis's code
// when a statement does not parse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/dataset.h"
#include "scrs/keys/ks.h"
#include "sqlparse/scsql.h"

// An analysis record freed on every way out.
struct KS_Analysis {
    SCR_AnalysisRec rec;
    KS_Analysis() { SCR_AnalysisInit(&rec); }
    ~KS_Analysis() { SCR_AnalysisFree(&rec); }
    KS_Analysis(const KS_Analysis&) = delete;
    KS_Analysis& operator=(const KS_Analysis&) = delete;
};

// The statement of an analysis regenerated with its insertion marker
// replaced by piece, in *out: 0, ERR_S1001 when memory runs out, or the
// analysis's code.
int KS_ExpandMarker(SCR_AnalysisRec* an, const std::string& piece, std::string* out);

// A key column as generated SQL names it: qualified only when the statement
// reads more than one table (by the correlation name, else schema "." table,
// else the table), then "." and the column name as held (already quoted).
std::string KS_KeyColumnName(const KeyColDesc& key, uint32_t tableCount);

// The statement with the key columns that its ORDER BY does not name
// (orderByPos 0) appended to the ORDER BY, or " ORDER BY " and every key
// column when it has none. maxOrderBy (0: no limit) bounds the items of the
// clause: keys beyond it are left out. existingItems: the items the ORDER BY
// has.
int KS_AddKeyOrderBy(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t existingItems,
                     uint32_t maxOrderBy, std::string* out);
// The statement with its select list replaced by the key columns.
int KS_BuildKeySetQuery(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, std::string* out);
// The key-list piece for n groups (n >= 1): "( K1 = ? AND K2 = ? OR ... )",
// preceded by " WHERE " when the statement has no WHERE of its own.
std::string KS_KeyListPiece(const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t groups, bool hasWhere);
// The key query of a statement: KS_AddKeyOrderBy, then KS_BuildKeySetQuery.
int KS_KeyQuery(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t existingItems,
                uint32_t maxOrderBy, std::string* out);
// The row query for `groups` keys: the select list followed by the key
// columns, the WHERE clause led by the key list (the statement's own
// condition follows in parentheses).
int KS_RowQuery(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t groups,
                std::string* out);
// The range query of a single key column: as the row query, with the key
// list replaced by "( K >= ? AND K <= ? )". It returns every row whose key
// lies between the least and the greatest key of a run of keys, which the
// caller places by key as it does the row query's rows (rows of other keys
// are left out).
int KS_RangeQuery(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, std::string* out);
// Whether every parameter marker of an analysed query stands inside the
// WHERE clause of its outermost query (true for a statement without
// parameters). Generated statements put their key parameters in front of the
// application's, which fits only then.
bool KS_ParamsOnlyInWhere(const SCR_AnalysisRec* an);

// One row of parameters for a key-list statement of `groups` groups: group g
// holds the key columns of keys row (first + g) while g < realKeys; the later
// groups repeat the last real key, so that one prepared statement serves a
// short last page. The cells keep the key columns' types; long values are
// copied. rows (>= 1) sets the rows of the result, every row holding the same
// values (so that it can be joined to a parameter Dataset of that many rows).
// ERR_S1000 for a missing Dataset, groups or realKeys 0, groups < realKeys or
// keys beyond the Dataset.
int KS_MakeKeyParams(const Dataset* keys, uint32_t first, uint32_t groups, uint32_t realKeys, uint32_t rows,
                     Dataset** out);

// Paging of a key list: a page's key markers plus the application's own must
// stay within the connection's marker limit. rowsPerPage is at least 1 (a key
// wider than the limit goes one key a page), pages cover `rows` keys and
// lastRows is the size of the last page. rows 0 gives no page.
struct KS_Pages {
    uint32_t rowsPerPage;
    uint32_t pages;
    uint32_t lastRows;
};
KS_Pages scs_p_RowsetPages(int64_t maxParams, int64_t appParams, int64_t keyCols, int64_t rows);

// The key values of row `row`, columns [first, first + count) of a Dataset,
// as one text that equals another exactly when the keys are equal: each cell
// its NULL mark or its value bytes (fixed text without its trailing blanks),
// each preceded by its length.
std::string KS_KeyText(const Dataset* ds, uint32_t row, uint16_t first, uint16_t count);

// Whether two rows hold equal keys by the rule of KS_KeyText, without
// building the texts: `count` columns from `firstA` of `a` against as many
// from `firstB` of `b`.
bool KS_KeyEqual(const Dataset* a, uint32_t rowA, uint16_t firstA, const Dataset* b, uint32_t rowB, uint16_t firstB,
                 uint16_t count);
