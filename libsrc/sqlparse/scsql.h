// sqlparse/scsql.h: SQL analysis for the scrollable-cursor library.
//
//   Vector          growable array of fixed-size elements (vec_*).
//   ParseNode       the parse tree: constructors, walks, free, and the
//                   regeneration of every node's SQL text from its template
//                   (pt_*).
//   analysis        SCR_AnalyseSQL turns a statement into an SCR_AnalysisRec
//                   (kind, clause flags, tree) and the SCR_* readers take the
//                   FROM tables, ORDER BY columns and select items from it;
//                   the marker operations place the insertion marker for
//                   generated SQL.
//   probes          SCR_AnalyseParamSQL rewrites a statement into SELECTs whose
//                   result columns stand for its parameter markers.
//
// Each parse runs on its own scanner and parser context, so analyses may run on
// several threads at once; a tree belongs to the record that holds it.
//
// Limits (a statement beyond them is refused as if it did not parse, answer 68,
// and the caller takes its unanalysed path):
//   - statement text of at most kScMaxStatement bytes;
//   - no byte 0x01 or 0xFF in the text (they are the marker bytes of templates);
//   - parser stacks of at most 10,000 entries ("memory exhausted");
//   - node texts of at most kScMaxTreeText bytes in all after regeneration.
//
// Results are 0 or a row of the SQLSTATE table: ERR_S1000 a tree that lacks a
// node the grammar always builds, ERR_S1001 memory, ERR_37000 the statement
// does not parse.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Vector
// ---------------------------------------------------------------------------

// Elements are copied in by value; the vector owns the element storage, not
// what the elements point to. Element i lives at items + i * elem_size.
struct Vector {
    uint32_t count;      // elements in use
    uint32_t capacity;   // elements allocated (10, then +10 at each growth)
    void* items;         // zero-filled storage for capacity elements
    uint64_t elem_size;  // bytes per element
};

typedef void (*VecElemFn)(void* element);

// New vector of capacity 10; null for an element size of 0 or no memory.
Vector* vec_Create(size_t elem_size);
// Calls fn (when given) on each element in use, frees the storage and the
// record, and clears *vec. Nothing when *vec is null.
void vec_Free(Vector** vec, VecElemFn fn);
// Copies one element to the end (growing first when full): 1, or 0 for a null
// vector or element or when growing fails.
int vec_Append(Vector* vec, const void* element);
// Appends every element of src: 1, or 0 for a null vector, different element
// sizes, or at the first failed append (earlier elements stay).
int vec_AppendAll(Vector* dst, const Vector* src);
// Capacity + 10, contents kept: 1, or 0 (vector unchanged).
int vec_Grow(Vector* vec);
// Calls fn on element index, moves later elements down: 1, or 0 when index is
// not below the count.
int vec_RemoveAt(Vector* vec, uint32_t index, VecElemFn fn);
// Element index, or null when out of range.
inline void* vec_At(const Vector* vec, uint32_t index)
{
    if (!vec || index >= vec->count)
        return nullptr;
    return static_cast<char*>(vec->items) + static_cast<size_t>(index) * vec->elem_size;
}

// ---------------------------------------------------------------------------
// Parse tree
// ---------------------------------------------------------------------------

// Node kinds: the grammar construct that built a node.
enum ParseNodeKind : uint32_t {
    PN_OTHER_STMT = 0,  // root: statement other than SELECT/UPDATE/DELETE/INSERT
    PN_SETFUNC_NAME = 1,
    PN_QUANTIFIER = 2,  // ANY, ALL
    PN_ARG_LIST = 3,
    PN_ASSIGNMENT = 4,
    PN_ASSIGNMENT_LIST = 5,
    PN_BETWEEN = 6,
    PN_HEX_LITERAL = 7,
    PN_ZERO_ONE = 8,
    PN_ALIAS = 9,  // select-item alias
    PN_COLUMN_NAME = 10,
    PN_COLUMN_REF = 11,
    PN_COLUMN_LIST = 12,
    PN_COMP_OP = 13,
    PN_COMPARISON = 14,
    PN_CORRELATION = 15,
    PN_CURSOR_NAME = 16,
    PN_DATE_LITERAL = 17,
    PN_POS_DELETE = 18,  // root
    PN_DELETE = 19,      // root
    PN_PARAMETER = 20,
    PN_ESCAPE_CLAUSE = 21,
    PN_EXISTS = 22,
    PN_VALUE = 23,   // additive level
    PN_FACTOR = 24,  // sign level
    PN_FUNC_NAME = 25,
    PN_IN = 26,
    PN_INNER = 27,
    PN_INSERT = 28,  // root
    PN_JOINED_OR_DERIVED = 29,
    PN_JOIN_TYPE = 30,
    PN_LIKE = 31,
    PN_LITERAL = 32,
    PN_NULL_PRED = 33,
    PN_DATE_ESCAPE = 34,
    PN_DATETIME_ESCAPE = 35,
    PN_OPEN_BRACE = 36,
    PN_CLOSE_BRACE = 37,
    PN_OJ_ESCAPE = 38,
    PN_FN_ESCAPE = 39,
    PN_TIME_ESCAPE = 40,
    PN_TIMESTAMP_ESCAPE = 41,
    PN_SET_QUANTIFIER = 42,
    PN_AS = 43,
    PN_DIRECTION = 44,  // sort direction: "", ASC, DESC
    PN_INSERT_COLUMNS = 45,
    PN_NAMED_TABLE = 46,
    PN_GROUP_OPTION = 47,
    PN_HAVING_OPTION = 48,
    PN_ESCAPE_OPTION = 49,
    PN_ORDER_OPTION = 50,
    PN_OUTER = 51,
    PN_UNION_OPTION = 52,
    PN_SELECT_HEAD = 53,
    PN_WHERE_OPTION = 54,
    PN_ORDER_BY = 55,
    PN_OUTER_SIDE = 56,  // LEFT, RIGHT, FULL; also the *= and =* operators
    PN_OWNER_PART = 57,
    PN_LIKE_PATTERN = 58,
    PN_PREDICATE = 59,
    PN_PRIMARY = 60,
    PN_BRACE_STMT = 61,  // root: statement that begins with "{"
    PN_JOINED_TABLE = 62,
    PN_QUALIFIER_PART = 63,
    PN_LINK_PART = 64,
    PN_QUANTIFIED = 66,
    PN_SCALAR_FUNC = 67,
    PN_SEARCH_COND = 68,
    PN_SEARCHED_CASE = 69,
    PN_SEARCHED_WHENS = 70,
    PN_SEARCHED_WHEN = 71,
    PN_QUERY_SPEC = 72,
    PN_SELECT_LIST = 73,
    PN_QUERY = 74,  // root of a SELECT
    PN_SELECT_ITEM = 75,
    PN_SET_FUNCTION = 76,
    PN_SIMPLE_CASE = 77,
    PN_SIMPLE_WHENS = 78,
    PN_SIMPLE_WHEN = 79,
    PN_SORT_SPEC = 80,
    PN_SORT_LIST = 81,
    PN_OJ_COMPARISON = 84,
    PN_SUBQUERY = 85,
    PN_TABLE_EXPR = 86,
    PN_TABLE_IDENT = 87,
    PN_TABLE_NAME = 88,
    PN_TABLE_REF = 89,
    PN_FROM_LIST = 90,
    PN_TERM = 91,  // multiplicative level
    PN_TIME_LITERAL = 92,
    PN_TIMESTAMP_LITERAL = 93,
    PN_UNION = 94,
    PN_INTEGER = 95,
    PN_POS_UPDATE = 96,  // root
    PN_UPDATE = 97,      // root
    PN_IN_ITEM = 98,
    PN_IN_LIST = 99,
    PN_INSERT_SOURCE = 100,
    PN_WHERE = 101,
};

// One node. An inner node's template is SQL text in which the three bytes
// 0xFF 0x01 n stand for the text of its child n (1-based; NULL when there is no
// such child); every other byte is copied. Leaves have no template.
//
// Texts: after pt_RegenerateText every node holds its text, except an inner
// node whose parent is of the same kind (the links of a long list or of an
// AND/OR chain), whose text is left null and is written out as part of its
// parent's; this keeps regeneration linear in the statement length. Read texts
// through pt_NodeText, which makes such a text when it is asked for.
struct ParseNode {
    ParseNode* child;    // first child
    ParseNode* next;     // next sibling
    uint32_t kind;       // ParseNodeKind
    uint32_t nchildren;  // nodes on the child chain
    uint32_t scratch;    // used by the tree walks of this library only
    char* text;          // owned; null = none
    char* tmpl;          // owned; null for a leaf
};

// Byte sequences inside templates and texts.
#define SC_CHILD_MARK "\xFF\x01"       // followed by the child number byte
#define SC_INSERT_MARK "\x01\x01\x01"  // insertion point of generated SQL
#define SC_INSERT_ARG "\xFF\x01\x01"   // argument 1 of the template expander

// Leaf with a copy of text (none when text is null).
ParseNode* pt_MakeLeaf(uint32_t kind, const char* text);
// Inner node with a copy of tmpl and the n children given (null children are
// skipped), chained in argument order; its text is made by regeneration.
ParseNode* pt_MakeNode(uint32_t kind, const char* tmpl, uint32_t n, ...);
ParseNode* pt_MakeNode1(uint32_t kind, const char* tmpl, ParseNode* child);
// Frees the node, its subtree and the siblings that follow it, calling fn on
// each node first (pt_FreeNodeText frees the texts; with no fn the texts are
// freed as well). Clears *root. Allocates nothing, so it never fails.
typedef void (*PtNodeFn)(ParseNode* node);
void pt_FreeTree(ParseNode** root, PtNodeFn fn) noexcept;
void pt_FreeNodeText(ParseNode* node) noexcept;

// Visitors answer non-zero to go on below and beside the node, 0 to skip the
// node's subtree and every sibling after it. kind2 is the stop kind of the
// *Outside visitors.
typedef int (*PtVisitor)(ParseNode* node, uint32_t kind, uint32_t kind2, void* extra);
// Pre-order walk of node, its subtree and its following siblings.
void pt_Walk(ParseNode* node, PtVisitor visitor, uint32_t kind, void* extra);
void pt_WalkPair(ParseNode* node, PtVisitor visitor, uint32_t kind, uint32_t stop_kind, void* extra);
// Visits node alone; when that answers non-zero, walks its child chain.
void pt_WalkChildren(ParseNode* node, PtVisitor visitor, uint32_t kind, void* extra);

// extra: Vector of ParseNode*.
int pt_CollectKind(ParseNode* node, uint32_t kind, uint32_t unused, void* extra);
int pt_CollectKindOutside(ParseNode* node, uint32_t kind, uint32_t stop_kind, void* extra);
// extra: ParseNode** result.
int pt_FindKind(ParseNode* node, uint32_t kind, uint32_t unused, void* extra);
int pt_FindKindOutside(ParseNode* node, uint32_t kind, uint32_t stop_kind, void* extra);

// First node of a kind in pre-order among node, its subtree and its following
// siblings; null when none.
ParseNode* pt_Find(ParseNode* node, uint32_t kind);
// First node of a kind strictly below node (its siblings excluded).
ParseNode* pt_FindBelow(ParseNode* node, uint32_t kind);
// First direct child of a kind.
ParseNode* pt_ChildOfKind(ParseNode* node, uint32_t kind);
// Child n (1-based) or null.
ParseNode* pt_Child(ParseNode* node, uint32_t n);
// Every node of a kind strictly below node, in pre-order, appended to out
// (a Vector of ParseNode*); matches are searched below too. With a non-zero
// stop kind, subtrees of that kind are not entered. 0 when memory runs out.
int pt_CollectBelow(ParseNode* node, uint32_t kind, uint32_t stop_kind, Vector* out) noexcept;
// 1 when a node of the kind lies anywhere below node (node itself included).
int pt_Contains(ParseNode* node, uint32_t kind);

// Rebuilds every inner node's text from its template, children first.
// 1 done; 0 for a null root or when the texts would pass kScMaxTreeText.
int pt_RegenerateText(ParseNode* root);
// The node's text ("" when it has none); a text that regeneration left out is
// made and kept.
const char* pt_NodeText(ParseNode* node);

constexpr size_t kScMaxStatement = 1u << 20;  // bytes of statement text
constexpr size_t kScMaxTreeText = 64u << 20;  // bytes of node texts in one tree

// ---------------------------------------------------------------------------
// Statement analysis
// ---------------------------------------------------------------------------

// Clause flags of an analysed query.
enum : uint16_t {
    SCR_WHERE = 2,  // set or cleared by SCR_MarkWhere
    SCR_ORDER_BY = 4,
    SCR_GROUP_BY = 8,
    SCR_UNION = 16,
    SCR_MULTI_TABLE = 32,
    SCR_ORDER_ORDINAL = 64,  // set by SCR_OrderByColsGet
    SCR_SET_FUNCTION = 128,
    SCR_OUTER_JOIN = 256,
    SCR_NOT_QUERY = 512,  // the shape of a statement that is not a query
};

// Whether rows of a query of this shape can be changed by key: 0, or the
// refusal of the first clause that forbids it, in this order: ERR_IM912
// (several tables), ERR_IM913 (GROUP BY), ERR_IM914 (UNION), ERR_IM923 (a
// set function).
int scs_p_CheckShape(uint16_t shape);
// Whether a keyset can serve a statement of this shape: 0, ERR_IM915 (not a
// query), ERR_IM913 (GROUP BY) or ERR_IM914 (UNION).
int scs_p_CheckKeysetShape(uint16_t shape);

struct SCR_AnalysisRec {
    char* text;     // the statement as analysed, leading white space removed
    char* context;  // after a failure the scanner's echo followed by "^";
                    // free for the statement generators afterwards
    char* errmsg;   // the parser's message after a failure
    ParseNode* tree;
    int32_t kind;  // -1 never analysed; 0 other statement; else root kind
    uint16_t flags;
};

// An analysis record freed (SCR_AnalysisFree) when the scope ends, however
// it ends.
struct ScAnalysis {
    SCR_AnalysisRec an;
    ScAnalysis();
    ScAnalysis(const ScAnalysis&) = delete;
    ScAnalysis& operator=(const ScAnalysis&) = delete;
    ~ScAnalysis();
};

// FROM-clause table: owned texts, "" where the name has no such part.
struct SCR_TableRef {
    char* catalog;
    char* schema;
    char* table;
    char* alias;
};

// One ORDER BY key. For a key given by ordinal only desc and ordinal are set
// (texts empty); the cursor library fills the rest later.
struct SCR_OrderByCol {
    char* text;  // the column reference as written
    char* column;
    char* table;
    char* correlation;  // ""
    char* owner;        // schema
    char* catalog;      // ""
    uint32_t desc;      // 1 descending
    uint32_t ordinal;   // 0 for a named column
    uint32_t matched;   // filled later: names a key column
    uint16_t sql_type;  // filled later
    uint32_t column_size;
    uint16_t decimal_digits;
};

// Kinds of select items (and of the column records built on this layout).
enum : uint32_t {
    SCR_ITEM_ALL = 1,        // *
    SCR_ITEM_TABLE_ALL = 2,  // t.*; table holds the qualifier written before .*
    SCR_ITEM_EXPR = 3,       // name holds the item text
    SCR_ITEM_COLUMN = 4,     // name, table, owner from the column reference
};

// A select item; the same record serves as column record of the cursor
// library. Owned texts, "" when not known.
struct SCR_SelectItem {
    char* name;  // column name, or the item text of an expression
    char* table;
    char* correlation;
    char* owner;  // schema
    char* catalog;
    uint16_t sql_type;
    uint32_t column_size;
    uint16_t decimal_digits;
    uint8_t position;
    uint32_t kind;
};

void SCR_AnalysisInit(SCR_AnalysisRec* rec);
void SCR_AnalysisFree(SCR_AnalysisRec* rec) noexcept;
// Parses text into rec (after freeing what it held). Without no_post, a query
// also gets its clause flags. catalog_part: keep the catalog part of table
// names. 0, 15, 16 or 68 (errmsg and context then tell why).
int SCR_AnalyseSQL(SCR_AnalysisRec* rec, const char* text, int no_post, int catalog_part);

// Appends one SCR_TableRef per named table of the query's FROM list (tables of
// joins and derived tables included, those of subqueries not): 0, 15, 16.
int SCR_TablesGet(SCR_AnalysisRec* rec, Vector* tables, int catalog_part);
// Marker operations: each rebuilds the texts; 0 or 15.
//   select list  -> the list becomes the insertion marker;
//   WHERE        -> with a WHERE: "WHERE <marker> AND (<condition>)" (flag 2
//                   set); without: the marker where the clause would stand;
//   ORDER BY     -> the marker after the last sort key, or where the clause
//                   would stand.
int SCR_MarkSelectList(SCR_AnalysisRec* rec);
int SCR_MarkWhere(SCR_AnalysisRec* rec);
int SCR_MarkOrderBy(SCR_AnalysisRec* rec);
// Every sort key flips between ascending and DESC: 0 or 15.
int SCR_ReverseOrderBy(SCR_AnalysisRec* rec);
// One SCR_OrderByCol per sort key: 0, 15, 16.
int SCR_OrderByColsGet(SCR_AnalysisRec* rec, Vector* cols);
// Replaces each ordinal of the ORDER BY by the text of the record with that
// ordinal: 0 (also for an empty vector), 15, 16.
int SCR_OrderByOrdinalsGet(SCR_AnalysisRec* rec, Vector* cols);
// One SCR_SelectItem per select item: 0, 15, 16.
int SCR_SelectColsAnalyse(SCR_AnalysisRec* rec, Vector* items);
// Splits "owner.table.column" (fewer parts allowed) into new texts.
void scs_p_SplitColumnRef(const char* text, char** column, char** table, char** owner);
// The regenerated statement with its first insertion marker replaced by piece:
// a new text in *out (free with free()). 0, or 15 when there is no tree or no
// marker.
int SCR_ExpandMarker(SCR_AnalysisRec* rec, const char* piece, char** out);

// Element callbacks for vec_Free.
void SCR_TableRefFree(void* element);
void SCR_OrderByColFree(void* element);
void SCR_SelectItemFree(void* element);

// ---------------------------------------------------------------------------
// Parameter description by probe queries
// ---------------------------------------------------------------------------

struct SCR_ParamProbeRec {
    SCR_AnalysisRec head;  // text, error texts, tree, kind, flags (0)
    char** probes;         // one SELECT per probe, in order
    int32_t probe_count;
    uint32_t described;        // probe result columns that stand for markers
    char* marker_map;          // INSERT without column list: '?' or 'X' per
                               // VALUES item; null otherwise
    const char* default_item;  // borrowed: item written for a marker that
                               // no column stands for
};

void SCR_ParamProbeInit(SCR_ParamProbeRec* rec, const char* default_item);
// Frees probes, map, texts and tree; the default item stays.
void SCR_ParamProbeFree(SCR_ParamProbeRec* rec);
// 0 (probes, if any, in rec), or 68 when the statement does not parse.
int SCR_AnalyseParamSQL(SCR_ParamProbeRec* rec, const char* text);
