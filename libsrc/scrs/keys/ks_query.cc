// Generated statements of keyset-driven cursors: the key query, the row query
// with its key list, their key parameters and the paging of key lists.
#include "scrs/keys/ks_query.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dataset/dsc.h"
#include "sqlparse/scsql.h"

namespace {

// The record lives in the caller's KS_Analysis, whose destructor frees the tree on every return
// path, so callers need no cleanup of their own after a failed parse.
int Parse(KS_Analysis* an, const char* text)
{
    if (text == nullptr)
        return ERR_S1000;
    return SCR_AnalyseSQL(&an->rec, text, 0, 0);
}

// Uses KS_KeyColumnName so that the select list qualifies keys exactly as the ORDER BY and the key
// list do. Keys ID and LINE of a single table give "ID, LINE"; no keys give an empty text, which
// is why the callers that build a select list refuse an empty key list first.
std::string KeyNames(const std::vector<KeyColDesc>& keys, uint32_t tableCount)
{
    std::string s;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            s += ", ";
        s += KS_KeyColumnName(keys[i], tableCount);
    }
    return s;
}

// The query specification of the outermost query (null when the tree is not
// a query).
ParseNode* OuterSpec(const SCR_AnalysisRec* an)
{
    ParseNode* q = an != nullptr ? an->tree : nullptr;
    if (q == nullptr || q->kind != PN_QUERY)
        return nullptr;
    // A query whose second child is another kind of node has no single select list or WHERE to
    // work on and yields null as well.
    ParseNode* spec = pt_Child(q, 1);
    return spec != nullptr && spec->kind == PN_QUERY_SPEC ? spec : nullptr;
}

// Counts the parameter markers of a subtree, the node itself included; 0 for a null node.
// UINT32_MAX stands for a count that failed, so callers must test for it before trusting equality.
uint32_t CountParams(ParseNode* node)
{
    if (node == nullptr)
        return 0;
    Vector* found = vec_Create(sizeof(ParseNode*));  // NOLINT(bugprone-sizeof-expression): node pointers
    if (found == nullptr)
        return UINT32_MAX;
    uint32_t n = pt_CollectBelow(node, PN_PARAMETER, 0, found) ? found->count : UINT32_MAX;
    // The collection covers the nodes under this one, so a node that is itself a marker is added
    // here, unless the count has already failed.
    if (node->kind == PN_PARAMETER && n != UINT32_MAX)
        ++n;
    vec_Free(&found, nullptr);
    return n;
}

// Trailing blanks of fixed narrow and wide text are padding.
uint32_t Unpadded(ValueType type, const unsigned char* value, uint32_t bytes)
{
    // Zero bytes are stripped along with blanks, so "AB" in a 4-byte cell gives 2 whichever way it
    // was filled. Blanks inside the text stay, and other types keep their full length.
    if (type == VT_CHAR) {
        while (bytes > 0 && (value[bytes - 1] == ' ' || value[bytes - 1] == '\0'))
            --bytes;
    } else if (type == VT_WCHAR) {
        while (bytes >= 2) {
            uint16_t u;
            // Copied rather than read through a cast, since the cell may not be aligned for a
            // 16-bit access.
            memcpy(&u, value + bytes - 2, 2);
            if (u != ' ' && u != 0)
                break;
            bytes -= 2;
        }
    }
    return bytes;
}

}  // namespace

std::string KS_KeyColumnName(const KeyColDesc& key, uint32_t tableCount)
{
    if (tableCount <= 1)
        return key.column;
    // The correlation name comes first because SQL no longer accepts the table's own name once the
    // statement gives it one. Table T of schema S with key ID gives "S.T.ID", or "E.ID" when it is
    // read as E. The catalog name is not used.
    std::string s;
    if (!key.correlation.empty())
        s = key.correlation;
    else if (!key.schema.empty())
        s = key.schema + "." + key.table;
    else
        s = key.table;
    return s + "." + key.column;
}

int KS_AddKeyOrderBy(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t existingItems,
                     uint32_t maxOrderBy, std::string* out)
{
    try {
        KS_Analysis an;
        int rc = Parse(&an, text);
        if (rc != 0)
            return rc;
        // The marking also sets the SCR_ORDER_BY flag read next, so it has to come first.
        if ((rc = SCR_MarkOrderBy(&an.rec)) != 0)
            return rc;
        const bool hasOrderBy = (an.rec.flags & SCR_ORDER_BY) != 0;
        uint32_t items = hasOrderBy ? existingItems : 0;
        // The piece either opens a clause or continues one. For key ID it becomes " ORDER BY ID"
        // on a statement without the clause and ", ID" behind an existing "ORDER BY NAME"; that is
        // why first starts as false when a clause exists.
        std::string piece = hasOrderBy ? "" : " ORDER BY ";
        bool first = !hasOrderBy;
        for (const KeyColDesc& k : keys) {
            if (k.orderByPos != 0)
                continue;
            // With a limit of 3, two existing items and the unnamed keys A and B, A becomes the
            // third item and B is dropped. The order is then no longer decided by the complete
            // key.
            if (maxOrderBy != 0 && items >= maxOrderBy)
                break;
            if (!first)
                piece += ", ";
            piece += KS_KeyColumnName(k, tableCount);
            first = false;
            ++items;
        }
        // Nothing to add to a statement without ORDER BY (a limit of 0
        // items): the statement as it stands.
        if (first && !hasOrderBy)
            piece.clear();
        // When the statement's own ORDER BY already names every key, the piece is empty and the
        // statement comes back without additions.
        return KS_ExpandMarker(&an.rec, piece, out);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
}

int KS_BuildKeySetQuery(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, std::string* out)
{
    // Without keys the select list would be replaced by nothing and the statement would not parse.
    if (keys.empty())
        return ERR_S1000;
    try {
        KS_Analysis an;
        int rc = Parse(&an, text);
        if (rc != 0)
            return rc;
        if ((rc = SCR_MarkSelectList(&an.rec)) != 0)
            return rc;
        // The marker takes the place of the old select list, so "SELECT NAME FROM EMP" with key ID
        // becomes "SELECT ID FROM EMP", while FROM, WHERE and ORDER BY stay.
        return KS_ExpandMarker(&an.rec, KeyNames(keys, tableCount), out);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
}

std::string KS_KeyListPiece(const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t groups, bool hasWhere)
{
    // The condition of one key is the same text for each group, so it is built once and repeated
    // below.
    std::string group;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            group += " AND ";
        group += KS_KeyColumnName(keys[i], tableCount);
        group += " = ?";
    }
    std::string piece = hasWhere ? "" : " WHERE ";
    piece += "( ";
    // A slight overestimate that avoids regrowing: one separator of 4 characters per group plus
    // the closing 2. Two groups of "ID = ?" after " WHERE ( " reserve 9 + 2 * 10 + 2 = 31
    // characters for a text of 27.
    piece.reserve(piece.size() + groups * (group.size() + 4) + 2);
    // Groups need no parentheses of their own, because AND binds tighter than OR. The outer pair
    // keeps the ORs apart from the statement's own condition.
    for (uint32_t g = 0; g < groups; ++g) {
        if (g > 0)
            piece += " OR ";
        piece += group;
    }
    piece += " )";
    return piece;
}

int KS_KeyQuery(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t existingItems,
                uint32_t maxOrderBy, std::string* out)
{
    try {
        std::string ordered;
        // Each step inserts one piece and gives back a whole statement, so the ordered text is
        // parsed again by the second step. The ORDER BY may then name columns that the new select
        // list does not hold.
        int rc = KS_AddKeyOrderBy(text, keys, tableCount, existingItems, maxOrderBy, &ordered);
        if (rc != 0)
            return rc;
        return KS_BuildKeySetQuery(ordered.c_str(), keys, tableCount, out);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
}

namespace {

// The statement with the key columns appended to its select list and the
// piece in front of its WHERE condition.
int WidenAndFilter(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t groups,
                   bool range, std::string* out)
{
    try {
        std::string widened;
        {
            KS_Analysis an;
            int rc = Parse(&an, text);
            if (rc != 0)
                return rc;
            ParseNode* spec = OuterSpec(&an.rec);
            ParseNode* list = spec != nullptr ? pt_Child(spec, 2) : nullptr;
            if (list == nullptr || list->kind != PN_SELECT_LIST)
                return ERR_S1000;
            // Taken before the list is marked: the piece replaces the whole list, so the original
            // items must be put back in front of the keys.
            const std::string select = pt_NodeText(list);
            if ((rc = SCR_MarkSelectList(&an.rec)) != 0)
                return rc;
            if ((rc = KS_ExpandMarker(&an.rec, select + ", " + KeyNames(keys, tableCount), &widened)) != 0)
                return rc;
        }
        // The widened text is parsed afresh for the second insertion; the first analysis has
        // already been freed by its scope. "SELECT NAME FROM EMP" arrives here as "SELECT NAME, ID
        // FROM EMP".
        KS_Analysis an;
        int rc = Parse(&an, widened.c_str());
        if (rc != 0)
            return rc;
        if ((rc = SCR_MarkWhere(&an.rec)) != 0)
            return rc;
        const bool hasWhere = (an.rec.flags & SCR_WHERE) != 0;
        if (!range)
            return KS_ExpandMarker(&an.rec, KS_KeyListPiece(keys, tableCount, groups, hasWhere), out);
        // Only the first key is compared, which is enough because KS_RangeQuery admits exactly one
        // key column. The lower bound is the first marker and the upper bound the second, the
        // order in which RangeParams lays out its values.
        const std::string k = KS_KeyColumnName(keys[0], tableCount);
        return KS_ExpandMarker(&an.rec,
                               std::string(hasWhere ? "" : " WHERE ") + "( " + k + " >= ? AND " + k + " <= ? )", out);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
}

}  // namespace

int KS_RowQuery(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, uint32_t groups,
                std::string* out)
{
    // No groups would leave an empty pair of parentheses as the condition.
    if (keys.empty() || groups == 0)
        return ERR_S1000;
    return WidenAndFilter(text, keys, tableCount, groups, false, out);
}

int KS_RangeQuery(const char* text, const std::vector<KeyColDesc>& keys, uint32_t tableCount, std::string* out)
{
    // A least and a greatest value bound a run of keys only when the key is a single column.
    if (keys.size() != 1)
        return ERR_S1000;
    return WidenAndFilter(text, keys, tableCount, 1, true, out);
}

bool KS_ParamsOnlyInWhere(const SCR_AnalysisRec* an)
{
    ParseNode* tree = an != nullptr ? an->tree : nullptr;
    if (tree == nullptr)
        return true;
    // Compares two counts instead of locating each marker. "SELECT ? FROM T WHERE ID = ?" counts 2
    // in the tree but 1 under the WHERE, so the answer is false. A marker in a subquery of the
    // WHERE counts as inside.
    const uint32_t all = CountParams(tree);
    if (all == 0)
        return true;
    ParseNode* spec = OuterSpec(an);
    ParseNode* texpr = spec != nullptr ? pt_ChildOfKind(spec, PN_TABLE_EXPR) : nullptr;
    ParseNode* where = texpr != nullptr ? pt_ChildOfKind(texpr, PN_WHERE_OPTION) : nullptr;
    // A failed count answers false, so the statement is refused rather than run with misplaced
    // parameters. A missing WHERE counts 0 and cannot match here.
    return all != UINT32_MAX && CountParams(where) == all;
}

int KS_MakeKeyParams(const Dataset* keys, uint32_t first, uint32_t groups, uint32_t realKeys, uint32_t rows,
                     Dataset** out)
{
    if (out == nullptr)
        return ERR_S1000;
    *out = nullptr;
    // The end of the key run is computed in 64 bits, so a large first cannot wrap round and pass
    // the check.
    if (keys == nullptr || keys->col_count == 0 || keys->columns == nullptr || groups == 0 || realKeys == 0 ||
        groups < realKeys || rows == 0 || static_cast<uint64_t>(first) + realKeys > keys->row_count)
        return ERR_S1000;
    const uint16_t k = keys->col_count;
    const uint64_t cols = static_cast<uint64_t>(groups) * k;
    // Dataset columns are counted in 16 bits: 2 key columns in 40,000 groups would need 80,000 and
    // are refused instead of being cut by the cast below.
    if (cols > 0xFFFF)
        return ERR_S1000;
    Dataset* ps = DS_New();
    if (ps == nullptr)
        return ERR_S1001;
    int rc = DS_Init(ps, static_cast<uint16_t>(cols));
    if (rc == 0) {
        // The column types repeat per group: with two key columns, parameters 0 to 3 take the
        // types of key columns 0, 1, 0, 1.
        for (uint32_t c = 0; c < cols; ++c) {
            ps->columns[c].type = keys->columns[c % k].type;
            ps->columns[c].width = keys->columns[c % k].width;
        }
        ps->col_count = static_cast<uint16_t>(cols);
        rc = DS_AllocRows(ps, rows);
    }
    for (uint32_t g = 0; rc == 0 && g < groups; ++g) {
        // With first 10, 4 groups and 2 real keys, the groups read rows 10, 11, 11, 11. Repeating
        // a key adds nothing to the result, since the groups are joined by OR.
        const uint32_t src = first + (g < realKeys ? g : realKeys - 1);
        for (uint16_t j = 0; rc == 0 && j < k; ++j) {
            const DS_Column* from = &keys->columns[j];
            // Group by group, then column by column: the same order in which KS_KeyListPiece
            // writes its markers.
            DS_Column* to = &ps->columns[g * k + j];
            for (uint32_t r = 0; rc == 0 && r < rows; ++r) {
                const uint16_t ind = from->ind[src];
                if (DS_IsNullInd(ind)) {
                    to->ind[r] = DS_IND_NULL;
                    continue;
                }
                // A long value is reached through its cell, not stored in it, so copying the
                // cell's bytes would leave both Datasets sharing one value.
                if (DS_IsLongType(from->type)) {
                    const DS_LongCell lc = DS_LongGet(from, src);
                    rc = DS_LongStore(to, r, lc.ptr, lc.length);
                } else {
                    memcpy(DS_Cell(to, r), DS_Cell(from, src), from->width);
                }
                to->ind[r] = ind;
            }
        }
    }
    if (rc != 0) {
        // Drops the partly filled Dataset; *out is still null from the start.
        DS_Delete(ps);
        return rc;
    }
    ps->row_count = rows;
    *out = ps;
    return 0;
}

KS_Pages scs_p_RowsetPages(int64_t maxParams, int64_t appParams, int64_t keyCols, int64_t rows)
{
    KS_Pages p{1, 0, 0};
    if (keyCols < 1)
        keyCols = 1;
    // With 255 markers, 5 of the application's and 2 key columns, a page takes (255 - 5) / 2 = 125
    // keys. 300 rows then need 3 pages, the last with 50.
    int64_t perPage = (maxParams - appParams) / keyCols;
    if (perPage < 1)
        perPage = 1;
    if (rows < 1)
        return p;
    // A rowset smaller than a page gets a statement of just its own size, without padded groups.
    if (perPage > rows)
        perPage = rows;
    p.rowsPerPage = static_cast<uint32_t>(perPage);
    p.pages = static_cast<uint32_t>((rows + perPage - 1) / perPage);
    const int64_t rest = rows % perPage;
    // A remainder of 0 means that the last page is full, not empty: 250 rows at 125 a page give
    // lastRows 125.
    p.lastRows = static_cast<uint32_t>(rest != 0 ? rest : perPage);
    return p;
}

std::string KS_KeyText(const Dataset* ds, uint32_t row, uint16_t first, uint16_t count)
{
    std::string s;
    for (uint16_t c = first; c < first + count && c < ds->col_count; ++c) {
        const DS_Column* col = &ds->columns[c];
        if (DS_IsNullInd(col->ind[row])) {
            // A mark of its own keeps NULL apart from an empty value, which is written as \x01 and
            // a length of 0.
            s += '\xFF';
            continue;
        }
        const unsigned char* value = nullptr;
        uint32_t bytes = 0;
        DS_CellValue(col, row, &value, &bytes);
        bytes = Unpadded(col->type, value, bytes);
        s += '\x01';
        // The length in front keeps neighbouring columns apart: "AB","C" and "A","BC" would
        // otherwise join to the same text. It is written in the machine's byte order, so the text
        // serves for comparing in memory, not for storing.
        s.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
        if (bytes > 0)
            s.append(reinterpret_cast<const char*>(value), bytes);
    }
    return s;
}

bool KS_KeyEqual(const Dataset* a, uint32_t rowA, uint16_t firstA, const Dataset* b, uint32_t rowB, uint16_t firstB,
                 uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t ca = static_cast<uint32_t>(firstA) + i, cb = static_cast<uint32_t>(firstB) + i;
        // KS_KeyText stops at the last column, so two keys that both end here are equal and a key
        // that ends alone differs.
        if (ca >= a->col_count || cb >= b->col_count)
            return ca >= a->col_count && cb >= b->col_count;
        const DS_Column* x = &a->columns[ca];
        const DS_Column* y = &b->columns[cb];
        const bool nx = DS_IsNullInd(x->ind[rowA]), ny = DS_IsNullInd(y->ind[rowB]);
        // Two NULLs count as equal here, unlike in an SQL comparison, because the question is
        // whether both rows carry the same key.
        if (nx || ny) {
            if (nx != ny)
                return false;
            continue;
        }
        const unsigned char *vx = nullptr, *vy = nullptr;
        uint32_t bx = 0, by = 0;
        DS_CellValue(x, rowA, &vx, &bx);
        DS_CellValue(y, rowB, &vy, &by);
        bx = Unpadded(x->type, vx, bx);
        by = Unpadded(y->type, vy, by);
        // The lengths are compared after the padding is gone, so CHAR cells of different widths
        // can still match.
        if (bx != by || (bx > 0 && memcmp(vx, vy, bx) != 0))
            return false;
    }
    return true;
}

int KS_ExpandMarker(SCR_AnalysisRec* an, const std::string& piece, std::string* out)
{
    // The expansion hands over a malloc'ed text; it is freed below on success and when the copy
    // fails.
    char* text = nullptr;
    int rc = SCR_ExpandMarker(an, piece.c_str(), &text);
    if (rc != 0)
        return rc;
    if (text == nullptr)
        return ERR_S1001;
    try {
        out->assign(text);
    } catch (const std::bad_alloc&) {
        free(text);
        return ERR_S1001;
    }
    free(text);
    return 0;
}
