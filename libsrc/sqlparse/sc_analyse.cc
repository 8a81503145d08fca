// Statement analysis: parse a statement into an SCR_AnalysisRec, read its
// FROM tables, ORDER BY keys and select items, and place the insertion marker
// of generated SQL.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "driver/sqlstate.h"
#include "sqlparse/scsql_int.h"
#include "sqlparse/sql_template.h"
#include "util/util.h"

namespace {
// Turns SQL text into a tree, answers questions about its shape and rewrites parts of it.
// SCR_AnalyseSQL comes first: it empties the record, parses into it and sets the clause flags of a
// query. The readers then fill vectors with tables, sort keys or select items, while the Mark
// functions and the two ORDER BY rewrites change nodes and rebuild the statement text from the
// tree. SCR_ExpandMarker finally puts a piece of SQL where a marker was left. All of them work on
// the one tree the record owns, so a rewrite is seen by each later call.
constexpr int kGeneral = ERR_S1000;  // a node the grammar always builds is missing
constexpr int kNoMemory = ERR_S1001;
constexpr int kSyntax = ERR_37000;  // the statement does not parse

// The analysis answers a refused allocation with kNoMemory and leaves
// nothing half made: what a function builds is owned here until it is
// handed over.
template <typename F>
int no_throw(F&& body)
{
    // Only std::bad_alloc becomes a return code; another exception type would pass through to the
    // caller.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

// A Vector (and its elements, with fn) freed when the scope ends.
struct VecHold {
    Vector* v = nullptr;
    // Left null for vectors of ParseNode pointers, whose nodes belong to the record's tree.
    // Vectors whose elements own strings need the matching free function here.
    VecElemFn fn = nullptr;
    VecHold() = default;
    explicit VecHold(VecElemFn f) : fn(f) {}
    VecHold(const VecHold&) = delete;
    VecHold& operator=(const VecHold&) = delete;
    ~VecHold() { vec_Free(&v, fn); }
};

// An element being filled for a vector: its texts are freed with it unless
// the vector took it.
template <typename T>
struct Pending {
    // Value-initialised, so the pointers start as null and the free function can run on an element
    // that was only partly filled when an allocation failed.
    T v{};
    VecElemFn fn;
    bool kept = false;
    explicit Pending(VecElemFn f) : fn(f) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending()
    {
        if (!kept)
            fn(&v);
    }
    // Hands the element to vec: 0, or kNoMemory (the element is freed).
    int AppendTo(Vector* vec)
    {
        if (!vec_Append(vec, &v))
            return kNoMemory;
        // From here the vector's copy owns the strings. Without this the destructor would free
        // them a second time.
        kept = true;
        return 0;
    }
};
}  // namespace

// ---------------------------------------------------------------------------
// Parsing into a record (shared with the parameter probes)
// ---------------------------------------------------------------------------

void SCR_AnalysisInit(SCR_AnalysisRec* rec)
{
    // Overwrites the pointers without freeing them, so a record that already holds a parse must go
    // through SCR_AnalysisFree instead. A kind of -1 means nothing was parsed yet; parse_into sets
    // 0 once it has started and the node kind on success.
    memset(rec, 0, sizeof *rec);
    rec->kind = -1;
}

void SCR_AnalysisFree(SCR_AnalysisRec* rec) noexcept
{
    // Ends by initialising the record again, so it may be called repeatedly and the record can be
    // used for another parse.
    if (!rec)
        return;
    pt_FreeTree(&rec->tree, pt_FreeNodeText);
    free(rec->text);
    free(rec->context);
    free(rec->errmsg);
    SCR_AnalysisInit(rec);
}

ScAnalysis::ScAnalysis() { SCR_AnalysisInit(&an); }

ScAnalysis::~ScAnalysis() { SCR_AnalysisFree(&an); }

static int refuse(SCR_AnalysisRec* rec, const char* message)
{
    // Gives a refusal made before or after the grammar ran the same code as a syntax error, told
    // apart by the message alone.
    s_strreplace(&rec->errmsg, message);
    return kSyntax;
}

// Parses text (leading white space skipped) into an emptied record and
// rebuilds the node texts: 0, 16, or 68 with the error texts set.
static int parse_into(SCR_AnalysisRec* rec, const char* text);

int scs_p_ParseInto(SCR_AnalysisRec* rec, const char* text)
{
    return no_throw([&] { return parse_into(rec, text); });
}

static int parse_into(SCR_AnalysisRec* rec, const char* text)
{
    if (!text)
        text = "";
    // The record keeps the text from its first non-blank character on, and that copy is what gets
    // parsed.
    while (ascii_isspace(static_cast<unsigned char>(*text)))
        text++;
    rec->text = s_strdup(text);
    rec->kind = 0;
    const size_t len = strlen(rec->text);
    if (len > kScMaxStatement)
        return refuse(rec, "Statement too long to analyse.");
    if (memchr(rec->text, 0x01, len) || memchr(rec->text, 0xFF, len))
        return refuse(rec, "Statement holds reserved bytes 0x01 or 0xFF.");
    ScParseResult result;
    scsql_parse_text(rec->text, len, &result);
    rec->tree = result.root;  // owned by the record from here on
    // Tested apart from the status, so error texts reach the record whether or not the parse went
    // on to succeed.
    if (result.has_error) {
        s_strreplace(&rec->context, result.err_context.c_str());
        s_strreplace(&rec->errmsg, result.err_message.c_str());
    }
    if (result.status != 0) {
        pt_FreeTree(&rec->tree, pt_FreeNodeText);
        return result.refused ? kNoMemory : kSyntax;
    }
    // The tree can be read without a null test because scsql_parse_text turns a status of 0
    // without a root into 1.
    rec->kind = static_cast<int32_t>(rec->tree->kind);
    // On failure the tree goes and kind returns to 0, so that kind does not name a statement whose
    // tree no longer exists.
    if (!pt_RegenerateText(rec->tree)) {
        pt_FreeTree(&rec->tree, pt_FreeNodeText);
        rec->kind = 0;
        return refuse(rec, "Statement too complex to analyse.");
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Tree paths of a query
// ---------------------------------------------------------------------------

namespace {

struct QueryPath {
    ParseNode* query = nullptr;  // 74
    ParseNode* spec = nullptr;   // 72, the first member of a UNION chain
    ParseNode* texpr = nullptr;  // 86
};

// Follows query -> query specification -> table expression: false when a
// node on the way is missing (levels: 1 query only, 3 the whole path).
bool query_path(const SCR_AnalysisRec* rec, QueryPath* path, int levels = 3)
{
    // A null record or a failed parse ends here with false. Only level 1 stops early: 2 follows
    // the same full path as 3, so a caller passing 2 also needs the table expression to be
    // present.
    ParseNode* q = rec ? rec->tree : nullptr;
    if (!q || q->kind != PN_QUERY)
        return false;
    path->query = q;
    if (levels == 1)
        return true;
    path->spec = pt_Child(q, 1);
    if (!path->spec || path->spec->kind != PN_QUERY_SPEC)
        return false;
    path->texpr = pt_ChildOfKind(path->spec, PN_TABLE_EXPR);
    return path->texpr != nullptr;
}

// An option node holds its clause when it is not the empty leaf.
bool present(const ParseNode* option) { return option && option->child; }

// A derived table that ends a FROM list takes the ORDER BY written after its
// alias (the grammar shifts it there): that ORDER BY is the query's own when
// no other clause follows.
ParseNode* trailing_derived_order(ParseNode* texpr)
{
    ParseNode* from = pt_ChildOfKind(texpr, PN_FROM_LIST);
    if (!from)
        return nullptr;
    // The siblings after the FROM list are the later clauses. If one of them holds something, as
    // in FROM (SELECT ...) d WHERE x = 1, the ORDER BY inside the derived table is not taken for
    // the query's.
    for (ParseNode* c = from->next; c; c = c->next)
        if (present(c))
            return nullptr;
    // Children are numbered from 1, so nchildren names the last entry of the list. Only that entry
    // can have taken the trailing ORDER BY.
    ParseNode* last = pt_Child(from, from->nchildren);
    ParseNode* derived = last ? last->child : nullptr;
    if (!derived || derived->kind != PN_JOINED_OR_DERIVED || derived->nchildren != 4)
        return nullptr;
    ParseNode* option = pt_Child(derived, 4);
    return present(option) ? option : nullptr;
}

// The ORDER BY option of a query: the one that holds a clause, searched from
// the innermost member of a UNION chain outwards; else the query's own
// (empty) option at the end of the statement.
ParseNode* query_order_option(ParseNode* query)
{
    // An ORDER BY held by the query node itself wins at once; the walk below is for statements
    // where the clause hangs deeper in the tree.
    ParseNode* own = pt_ChildOfKind(query, PN_ORDER_OPTION);
    if (present(own))
        return own;
    // Overwritten at each level, so the innermost clause wins. For SELECT a FROM t UNION SELECT b
    // FROM u ORDER BY 1, with the clause attached to the second member, the first round finds
    // nothing and the second sets it.
    ParseNode* found = nullptr;
    ParseNode* spec = pt_Child(query, 1);
    while (spec && spec->kind == PN_QUERY_SPEC) {
        ParseNode* texpr = pt_ChildOfKind(spec, PN_TABLE_EXPR);
        if (!texpr)
            break;
        ParseNode* option = pt_ChildOfKind(texpr, PN_ORDER_OPTION);
        if (present(option))
            found = option;
        else if (ParseNode* derived = trailing_derived_order(texpr))
            found = derived;
        ParseNode* un = pt_ChildOfKind(texpr, PN_UNION_OPTION);
        ParseNode* clause = present(un) ? pt_Child(un, 1) : nullptr;
        spec = clause ? pt_ChildOfKind(clause, PN_QUERY_SPEC) : nullptr;
    }
    // Can still be null when the query has no option node at all, which is why callers test the
    // result.
    return found ? found : own;
}

void set_text(ParseNode* node, const char* text) { s_strreplace(&node->text, text); }

// The search is case-sensitive and relies on the direction's node text carrying the keyword in
// upper case.
bool contains_desc(ParseNode* direction) { return strstr(pt_NodeText(direction), "DESC") != nullptr; }

char* dup(const std::string& s) { return s_strdup(s.c_str()); }

// The named tables of a FROM list, those inside joins and derived tables
// included, not those of subqueries (in ON conditions).
int named_tables(ParseNode* from, Vector** out)
{
    *out = vec_Create(sizeof(ParseNode*));  // NOLINT(bugprone-sizeof-expression): a vector of node pointers
    if (!*out)
        return kNoMemory;
    // PN_SUBQUERY is the kind at which the search does not go deeper, which keeps tables of a
    // nested condition out of the count of the outer query.
    if (!pt_CollectBelow(from, PN_NAMED_TABLE, PN_SUBQUERY, *out)) {
        vec_Free(out, nullptr);
        return kNoMemory;
    }
    return 0;
}

// The vector stores pointers, so vec_At gives the address of a slot and one more dereference gives
// the node.
ParseNode* node_at(const Vector* nodes, uint32_t i) { return *static_cast<ParseNode**>(vec_At(nodes, i)); }

// Splits a table name by the parts its tree names: table identifier (87),
// owner (57), first part (63: the schema of a.b, the catalog of a..b, a:b and
// three-part names, the link after an at sign). A link-qualified catalog
// (a@b:c) is dropped, as is the link itself.
void split_table_name(ParseNode* name, std::string* catalog, std::string* schema, std::string* table)
{
    ParseNode* c1 = pt_Child(name, 1);
    ParseNode* c2 = pt_Child(name, 2);
    ParseNode* c3 = pt_Child(name, 3);
    // A missing template becomes empty text so the searches below can run; a plain two-part name
    // then counts as schema and table.
    const char* tmpl = name->tmpl ? name->tmpl : "";
    switch (name->nchildren) {
    case 1:
        *table = pt_NodeText(c1);
        break;
    case 2:
        // A table identifier in first place means the second part is the link: a@b gives table a
        // and nothing else.
        if (c1->kind == PN_TABLE_IDENT) {  // a@b
            *table = pt_NodeText(c1);
        } else {
            *table = pt_NodeText(c2);
            if (c1->child)
                break;  // a@b:c
            // The separators survive only in the template. With children a and b, a..b and a:b
            // give catalog a, while a.b gives schema a; the table is b in each case.
            if (strchr(tmpl, ':') || strstr(tmpl, ".."))
                *catalog = pt_NodeText(c1);
            else
                *schema = pt_NodeText(c1);
        }
        break;
    case 3:
        // An owner in first place means the third part is the link: a.b@c gives schema a and table
        // b.
        if (c1->kind == PN_OWNER_PART) {  // a.b@c
            *schema = pt_NodeText(c1);
            *table = pt_NodeText(c2);
        } else {
            // A first part without children is a plain catalog, so a.b.c gives catalog a, schema b
            // and table c. With children it is the link-qualified form, and the catalog stays
            // empty.
            if (!c1->child)
                *catalog = pt_NodeText(c1);
            *schema = pt_NodeText(c2);
            *table = pt_NodeText(c3);
        }
        break;
    // A name with an unexpected number of parts is kept whole as the table.
    default:
        *table = pt_NodeText(name);
        break;
    }
}

}  // namespace

// The catalog is left out on purpose of the result's form: a.b.c gives b.c, and a..c, which has no
// schema, gives just c.
std::string scs_p_ColumnQualifier(ParseNode* table_name)
{
    std::string catalog, schema, table;
    split_table_name(table_name, &catalog, &schema, &table);
    return schema.empty() ? table : schema + "." + table;
}

// ---------------------------------------------------------------------------
// SCR_AnalyseSQL
// ---------------------------------------------------------------------------

static int analyse_query(SCR_AnalysisRec* rec, int catalog_part);

int SCR_AnalyseSQL(SCR_AnalysisRec* rec, const char* text, int no_post, int catalog_part)
{
    if (!rec)
        return kGeneral;
    // Frees what the record held before, so the record must have been initialised once; reuse
    // after that needs no call in between.
    SCR_AnalysisFree(rec);
    int rc = scs_p_ParseInto(rec, text);
    // With no_post set, or for a statement that is not a query, a good parse returns 0 with the
    // flags still zero. Zero flags therefore say nothing about the clauses in those two cases.
    if (rc || no_post || rec->kind != PN_QUERY)
        return rc;
    return no_throw([&] { return analyse_query(rec, catalog_part); });
}

// The clause flags of a parsed query.
static int analyse_query(SCR_AnalysisRec* rec, int catalog_part)
{
    QueryPath path;
    if (!query_path(rec, &path))
        return kGeneral;
    if (present(query_order_option(path.query)))
        rec->flags |= SCR_ORDER_BY;
    if (present(pt_ChildOfKind(path.texpr, PN_GROUP_OPTION)))
        rec->flags |= SCR_GROUP_BY;
    if (present(pt_ChildOfKind(path.texpr, PN_UNION_OPTION)))
        rec->flags |= SCR_UNION;

    // Needed for the count alone; the entries and their strings are freed when the function
    // returns.
    VecHold tables(SCR_TableRefFree);
    tables.v = vec_Create(sizeof(SCR_TableRef));
    if (!tables.v)
        return kNoMemory;
    const int rc = SCR_TablesGet(rec, tables.v, catalog_part);
    if (rc)
        return rc;
    // Counts references, not distinct tables: a table joined to itself under two aliases sets the
    // flag too.
    if (tables.v->count > 1)
        rec->flags |= SCR_MULTI_TABLE;

    if (pt_FindBelow(path.query, PN_SET_FUNCTION))
        rec->flags |= SCR_SET_FUNCTION;
    if (pt_Contains(rec->tree, PN_OUTER_SIDE))
        rec->flags |= SCR_OUTER_JOIN;
    return 0;
}

namespace {

// A clause and the refusal it brings, in the order they are tested.
struct ShapeRefusal {
    uint16_t flag;
    int code;
};

// The order decides which refusal is reported when several apply: a join with GROUP BY gives
// ERR_IM912, and GROUP BY with UNION gives ERR_IM913.
constexpr ShapeRefusal kChangeRefusals[] = {
    {SCR_MULTI_TABLE, ERR_IM912}, {SCR_GROUP_BY, ERR_IM913}, {SCR_UNION, ERR_IM914}, {SCR_SET_FUNCTION, ERR_IM923}};
// Joins and set functions are not in this list, so a shape refused for changes can still pass
// here.
constexpr ShapeRefusal kKeysetRefusals[] = {
    {SCR_NOT_QUERY, ERR_IM915}, {SCR_GROUP_BY, ERR_IM913}, {SCR_UNION, ERR_IM914}};

template <size_t N>
int first_refusal(uint16_t shape, const ShapeRefusal (&table)[N])
{
    // Stops at the first entry whose bit is set in shape; 0 means no entry applies.
    for (const ShapeRefusal& r : table)
        if ((shape & r.flag) != 0)
            return r.code;
    return 0;
}

}  // namespace

int scs_p_CheckShape(uint16_t shape) { return first_refusal(shape, kChangeRefusals); }

int scs_p_CheckKeysetShape(uint16_t shape) { return first_refusal(shape, kKeysetRefusals); }

// ---------------------------------------------------------------------------
// FROM tables
// ---------------------------------------------------------------------------

void SCR_TableRefFree(void* element)
{
    SCR_TableRef* t = static_cast<SCR_TableRef*>(element);
    free(t->catalog);
    free(t->schema);
    free(t->table);
    free(t->alias);
    // Clearing the element makes a second call harmless, since freeing null pointers does nothing.
    memset(t, 0, sizeof *t);
}

static int tables_get(SCR_AnalysisRec* rec, Vector* tables, int catalog_part);

int SCR_TablesGet(SCR_AnalysisRec* rec, Vector* tables, int catalog_part)
{
    return no_throw([&] { return tables_get(rec, tables, catalog_part); });
}

static int tables_get(SCR_AnalysisRec* rec, Vector* tables, int catalog_part)
{
    // The append copies elements by the vector's own element size, so a vector made for another
    // type is refused before anything is written.
    if (!tables || tables->elem_size != sizeof(SCR_TableRef))
        return kGeneral;
    QueryPath path;
    if (!query_path(rec, &path))
        return kGeneral;
    ParseNode* from = pt_ChildOfKind(path.texpr, PN_FROM_LIST);
    // A query without a FROM list is not an error: the vector simply gains nothing.
    if (!from)
        return 0;
    VecHold refs;
    int rc = named_tables(from, &refs.v);
    if (rc)
        return rc;
    // A FROM list that yields no named table, such as one holding nothing the search can find, is
    // an error, unlike a missing list.
    if (refs.v->count == 0)
        rc = kGeneral;
    // Entries added before a failure stay in the vector. The caller owns it and has to free its
    // elements on an error as well.
    for (uint32_t i = 0; rc == 0 && i < refs.v->count; i++) {
        ParseNode* ref = node_at(refs.v, i);
        ParseNode* name = pt_ChildOfKind(ref, PN_TABLE_NAME);
        if (!name) {
            rc = kGeneral;
            break;
        }
        std::string catalog, schema, table;
        split_table_name(name, &catalog, &schema, &table);
        // Callers that do not use catalogs get empty text in that member even when the statement
        // named one.
        if (!catalog_part)
            catalog.clear();
        ParseNode* alias = pt_ChildOfKind(ref, PN_CORRELATION);
        // Owns each string from the moment it is assigned, so a failure at a later copy does not
        // leak the earlier ones. Parts the name lacks are stored as empty text rather than null.
        Pending<SCR_TableRef> entry(SCR_TableRefFree);
        entry.v.catalog = dup(catalog);
        entry.v.schema = dup(schema);
        entry.v.table = dup(table);
        entry.v.alias = s_strdup(alias ? pt_NodeText(alias) : "");
        rc = entry.AppendTo(tables);
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Insertion markers and ORDER BY direction
// ---------------------------------------------------------------------------

static int mark_markselectlist(SCR_AnalysisRec* rec);

int SCR_MarkSelectList(SCR_AnalysisRec* rec)
{
    return no_throw([&] { return mark_markselectlist(rec); });
}

static int mark_markselectlist(SCR_AnalysisRec* rec)
{
    QueryPath path;
    if (!query_path(rec, &path, 2))
        return kGeneral;
    // The select list is the second child of the query specification.
    ParseNode* list = pt_Child(path.spec, 2);
    if (!list || list->kind != PN_SELECT_LIST)
        return kGeneral;
    set_text(list, SC_INSERT_MARK);
    // Removes the items so that the marker stands for the whole list. They cannot be read back
    // from this tree, so SCR_SelectColsAnalyse has to run before this call when both are needed.
    pt_FreeTree(&list->child, pt_FreeNodeText);
    list->nchildren = 0;
    // Without children the template has nothing to fill in; dropping it leaves the node's own
    // text, the marker, as what the rebuild uses.
    free(list->tmpl);
    list->tmpl = nullptr;
    // The text of a parent is built from its children, so the whole tree is rebuilt after a change
    // to one node.
    return pt_RegenerateText(rec->tree) ? 0 : kGeneral;
}

static int mark_markwhere(SCR_AnalysisRec* rec);

int SCR_MarkWhere(SCR_AnalysisRec* rec)
{
    return no_throw([&] { return mark_markwhere(rec); });
}

static int mark_markwhere(SCR_AnalysisRec* rec)
{
    QueryPath path;
    if (!query_path(rec, &path))
        return kGeneral;
    ParseNode* option = pt_ChildOfKind(path.texpr, PN_WHERE_OPTION);
    if (!option)
        return kGeneral;
    if (present(option)) {
        // Tells the caller which form the inserted piece must take: with the flag set, a bare
        // condition to stand before AND.
        rec->flags |= SCR_WHERE;
        ParseNode* clause = pt_ChildOfKind(option, PN_WHERE);
        if (!clause)
            return kGeneral;
        // The brackets keep the old condition together. WHERE a = 1 OR b = 2 becomes WHERE marker
        // AND (a = 1 OR b = 2); without them AND would bind to a = 1 alone and rows with b = 2
        // would escape the new condition.
        s_strreplace(&clause->tmpl, "WHERE " SC_INSERT_MARK " AND (" SC_INSERT_ARG ")");
    } else {
        // With no clause in the statement the marker stands alone, without a keyword, so the
        // inserted piece has to bring its own WHERE.
        rec->flags &= static_cast<uint16_t>(~SCR_WHERE);
        set_text(option, SC_INSERT_MARK);
    }
    return pt_RegenerateText(rec->tree) ? 0 : kGeneral;
}

static int mark_markorderby(SCR_AnalysisRec* rec);

int SCR_MarkOrderBy(SCR_AnalysisRec* rec)
{
    return no_throw([&] { return mark_markorderby(rec); });
}

static int mark_markorderby(SCR_AnalysisRec* rec)
{
    QueryPath path;
    // Level 1 is enough because query_order_option walks the members of a UNION itself.
    if (!query_path(rec, &path, 1))
        return kGeneral;
    ParseNode* option = query_order_option(path.query);
    if (!option)
        return kGeneral;
    if (present(option)) {
        rec->flags |= SCR_ORDER_BY;
        ParseNode* clause = pt_ChildOfKind(option, PN_ORDER_BY);
        // The template is tested as well, since a std::string must not be built from a null
        // pointer.
        if (!clause || !clause->tmpl)
            return kGeneral;
        // The marker goes behind the existing keys, so the piece continues the list and must start
        // with its own comma, as in ORDER BY a followed by ", b".
        std::string tmpl = std::string(clause->tmpl) + SC_INSERT_MARK;
        s_strreplace(&clause->tmpl, tmpl.c_str());
    } else {
        rec->flags &= static_cast<uint16_t>(~SCR_ORDER_BY);
        // With no ORDER BY to extend, the piece has to carry the keywords itself.
        set_text(option, SC_INSERT_MARK);
    }
    return pt_RegenerateText(rec->tree) ? 0 : kGeneral;
}

// The sort specifications of the query's ORDER BY (none: an empty vector).
static int sort_specs(SCR_AnalysisRec* rec, Vector** specs, ParseNode** option_out = nullptr)
{
    QueryPath path;
    if (!query_path(rec, &path, 1))
        return kGeneral;
    ParseNode* option = query_order_option(path.query);
    if (!option || option->kind != PN_ORDER_OPTION)
        return kGeneral;
    if (option_out)
        *option_out = option;
    *specs = vec_Create(sizeof(ParseNode*));  // NOLINT(bugprone-sizeof-expression): a vector of node pointers
    if (!*specs)
        return kNoMemory;
    // Collecting nothing is a success here. Each caller decides what an empty list means, and both
    // of them treat it as an error.
    if (!pt_CollectBelow(option, PN_SORT_SPEC, 0, *specs)) {
        vec_Free(specs, nullptr);
        return kNoMemory;
    }
    return 0;
}

static int reverse_order_by(SCR_AnalysisRec* rec);

int SCR_ReverseOrderBy(SCR_AnalysisRec* rec)
{
    return no_throw([&] { return reverse_order_by(rec); });
}

static int reverse_order_by(SCR_AnalysisRec* rec)
{
    VecHold specs;
    int rc = sort_specs(rec, &specs.v);
    if (rc)
        return rc == kNoMemory ? rc : kGeneral;
    // A query without ORDER BY has no order to reverse, so it is refused rather than left
    // unchanged with a success code.
    if (specs.v->count == 0)
        rc = kGeneral;
    for (uint32_t i = 0; rc == 0 && i < specs.v->count; i++) {
        // Each key is turned on its own: ORDER BY a, b DESC becomes ORDER BY a DESC, b. An
        // explicit ASC does not come back after two calls, because ascending is written as empty
        // text.
        ParseNode* direction = pt_ChildOfKind(node_at(specs.v, i), PN_DIRECTION);
        if (!direction)
            rc = kGeneral;
        else
            set_text(direction, contains_desc(direction) ? "" : "DESC");
    }
    // Directions changed before a failure stay changed while the statement text is not rebuilt, so
    // the record should not be used further after an error.
    if (rc)
        return rc;
    return pt_RegenerateText(rec->tree) ? 0 : kGeneral;
}

// ---------------------------------------------------------------------------
// ORDER BY keys
// ---------------------------------------------------------------------------

void SCR_OrderByColFree(void* element)
{
    SCR_OrderByCol* c = static_cast<SCR_OrderByCol*>(element);
    free(c->text);
    free(c->column);
    free(c->table);
    free(c->correlation);
    free(c->owner);
    free(c->catalog);
    memset(c, 0, sizeof *c);
}

void scs_p_SplitColumnRef(const char* text, char** column, char** table, char** owner)
{
    // Cuts at the first two dots: c gives a column, t.c a table and column, o.t.c an owner, table
    // and column. Missing parts become empty text. The three outputs are overwritten without being
    // freed, and the caller owns the new strings.
    std::string s = text ? text : "";
    size_t first = s.find('.');
    if (first == std::string::npos) {
        *column = dup(s);
        *table = s_strdup("");
        *owner = s_strdup("");
        return;
    }
    size_t second = s.find('.', first + 1);
    if (second == std::string::npos) {
        *table = dup(s.substr(0, first));
        *column = dup(s.substr(first + 1));
        *owner = s_strdup("");
        return;
    }
    *owner = dup(s.substr(0, first));
    *table = dup(s.substr(first + 1, second - first - 1));
    *column = dup(s.substr(second + 1));
}

// Decimal digits of a sort key given by position; 0 when it is not a
// position a select list can have.
static uint32_t ordinal_value(const char* text)
{
    // The first character must be a digit because strtoull would also accept leading blanks and a
    // sign, and would turn -1 into a huge value.
    if (!ascii_isdigit(static_cast<unsigned char>(*text)))
        return 0;
    // strtoull reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    unsigned long long v = strtoull(text, nullptr, 10);
    // 4294967295 is the largest position that passes; 4294967296 gives 0, the same answer as for
    // text that is no number.
    if (errno || v > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(v);
}

static int order_by_cols_get(SCR_AnalysisRec* rec, Vector* cols);

int SCR_OrderByColsGet(SCR_AnalysisRec* rec, Vector* cols)
{
    return no_throw([&] { return order_by_cols_get(rec, cols); });
}

static int order_by_cols_get(SCR_AnalysisRec* rec, Vector* cols)
{
    if (!cols || cols->elem_size != sizeof(SCR_OrderByCol))
        return kGeneral;
    VecHold specs;
    int rc = sort_specs(rec, &specs.v);
    if (rc)
        return rc;
    if (specs.v->count == 0)
        rc = kGeneral;
    for (uint32_t i = 0; rc == 0 && i < specs.v->count; i++) {
        ParseNode* spec = node_at(specs.v, i);
        ParseNode* direction = pt_ChildOfKind(spec, PN_DIRECTION);
        ParseNode* key = pt_Child(spec, 1);
        if (!direction || !key) {
            rc = kGeneral;
            break;
        }
        Pending<SCR_OrderByCol> pending(SCR_OrderByColFree);
        SCR_OrderByCol& col = pending.v;
        col.desc = contains_desc(direction) ? 1 : 0;
        // For a position such as ORDER BY 2 just the number is known here, and the texts stay
        // empty. The caller has to set text from the matching select item before
        // SCR_OrderByOrdinalsGet can replace the number.
        if (key->kind == PN_INTEGER) {
            rec->flags |= SCR_ORDER_ORDINAL;
            col.ordinal = ordinal_value(pt_NodeText(key));
            // Zero doubles as the mark of a key given by name, so ORDER BY 0 is refused instead of
            // being stored.
            if (!col.ordinal) {
                rc = kGeneral;
                break;
            }
            col.text = s_strdup("");
            col.column = s_strdup("");
            col.table = s_strdup("");
            col.owner = s_strdup("");
        } else if (key->kind == PN_COLUMN_REF) {
            col.text = s_strdup(pt_NodeText(key));
            scs_p_SplitColumnRef(col.text, &col.column, &col.table, &col.owner);
        } else {
            // A key that is neither a number nor a column reference, such as an expression, fails
            // the whole call.
            rc = kGeneral;
            break;
        }
        // A sort key names neither of these, but they are filled so that readers find text rather
        // than null in each string member.
        col.correlation = s_strdup("");
        col.catalog = s_strdup("");
        rc = pending.AppendTo(cols);
    }
    return rc;
}

static int order_by_ordinals_get(SCR_AnalysisRec* rec, Vector* cols);

int SCR_OrderByOrdinalsGet(SCR_AnalysisRec* rec, Vector* cols)
{
    return no_throw([&] { return order_by_ordinals_get(rec, cols); });
}

static int order_by_ordinals_get(SCR_AnalysisRec* rec, Vector* cols)
{
    if (!cols || cols->elem_size != sizeof(SCR_OrderByCol))
        return kGeneral;
    // Without keys there is nothing to replace, and the tree is left as it is.
    if (cols->count == 0)
        return 0;
    QueryPath path;
    if (!query_path(rec, &path, 1))
        return kGeneral;
    ParseNode* option = query_order_option(path.query);
    ParseNode* clause = pt_ChildOfKind(option, PN_ORDER_BY);
    if (!clause)
        return kGeneral;
    VecHold numbers;
    numbers.v = vec_Create(sizeof(ParseNode*));  // NOLINT(bugprone-sizeof-expression): a vector of node pointers
    if (!numbers.v)
        return kNoMemory;
    // Takes all integers below the clause as positions. That holds for clauses SCR_OrderByColsGet
    // accepted, since it lets through only whole-number keys and column references.
    int rc = pt_CollectBelow(clause, PN_INTEGER, 0, numbers.v) ? 0 : kNoMemory;
    for (uint32_t i = 0; rc == 0 && i < numbers.v->count; i++) {
        ParseNode* number = node_at(numbers.v, i);
        uint32_t value = ordinal_value(pt_NodeText(number));
        const SCR_OrderByCol* match = nullptr;
        // A value of 0 skips the search, which keeps it from matching keys given by name, whose
        // ordinal is 0; the number then fails below.
        for (uint32_t j = 0; value && j < cols->count; j++) {
            const SCR_OrderByCol* c = static_cast<const SCR_OrderByCol*>(vec_At(cols, j));
            if (c->ordinal == value) {
                match = c;
                break;
            }
        }
        // The key's text replaces the number: with ordinal 2 and text t.price, ORDER BY 2, name
        // becomes ORDER BY t.price, name. Empty text means the caller did not fill it in, and the
        // call fails instead of writing an empty key.
        if (!match || !match->text || !*match->text)
            rc = kGeneral;
        else
            set_text(number, match->text);
    }
    if (rc)
        return rc;
    return pt_RegenerateText(rec->tree) ? 0 : kGeneral;
}

// ---------------------------------------------------------------------------
// Select items
// ---------------------------------------------------------------------------

void SCR_SelectItemFree(void* element)
{
    SCR_SelectItem* s = static_cast<SCR_SelectItem*>(element);
    free(s->name);
    free(s->table);
    free(s->correlation);
    free(s->owner);
    free(s->catalog);
    memset(s, 0, sizeof *s);
}

// The column reference that a select item's value is, or null when the value
// is an expression: an operator at the additive, multiplicative or sign
// level, a parenthesised value, a set function, a scalar function or its
// escape, a CASE, a literal or any other primary.
ParseNode* scs_p_PlainColumn(ParseNode* value)
{
    // Each level must have a single child to be plain. For a + b the value node has more than one
    // and for a * b the term node has, so both stop here or one step down.
    if (!value || value->kind != PN_VALUE || value->nchildren != 1)
        return nullptr;
    ParseNode* term = value->child;
    if (term->kind != PN_TERM || term->nchildren != 1)
        return nullptr;
    ParseNode* factor = term->child;
    // A sign is visible only in the template: -a has one child like a plain a, but its template
    // starts with the sign.
    if (factor->kind != PN_FACTOR || !factor->tmpl || factor->tmpl[0] == '+' || factor->tmpl[0] == '-')
        return nullptr;
    ParseNode* primary = factor->child;
    // In the same way (a) is told from a by the bracket that opens its template.
    if (!primary || primary->kind != PN_PRIMARY || !primary->tmpl || primary->tmpl[0] == '(')
        return nullptr;
    if (pt_Contains(primary, PN_SET_FUNCTION) || pt_Contains(primary, PN_SCALAR_FUNC) ||
        pt_Contains(primary, PN_FN_ESCAPE))
        return nullptr;
    // Literals and other primaries end here with null because their child is not a column
    // reference.
    ParseNode* ref = primary->child;
    return ref && ref->kind == PN_COLUMN_REF ? ref : nullptr;
}

static int append_item(Vector* items, Pending<SCR_SelectItem>* pending)
{
    SCR_SelectItem* item = &pending->v;
    // Must run before the append, as the vector takes the element as it stands. It gives readers
    // empty text instead of null for the members that this kind of item does not set.
    if (!item->name)
        item->name = s_strdup("");
    if (!item->table)
        item->table = s_strdup("");
    if (!item->correlation)
        item->correlation = s_strdup("");
    if (!item->owner)
        item->owner = s_strdup("");
    if (!item->catalog)
        item->catalog = s_strdup("");
    return pending->AppendTo(items);
}

static int select_cols_analyse(SCR_AnalysisRec* rec, Vector* items);

int SCR_SelectColsAnalyse(SCR_AnalysisRec* rec, Vector* items)
{
    return no_throw([&] { return select_cols_analyse(rec, items); });
}

static int select_cols_analyse(SCR_AnalysisRec* rec, Vector* items)
{
    if (!items || items->elem_size != sizeof(SCR_SelectItem))
        return kGeneral;
    QueryPath path;
    if (!query_path(rec, &path, 2))
        return kGeneral;
    ParseNode* list = pt_Child(path.spec, 2);
    if (!list || list->kind != PN_SELECT_LIST)
        return kGeneral;
    // A lone * is a list node without children, told by its text; it yields one item of kind
    // SCR_ITEM_ALL. A childless list with other text, such as one already replaced by a marker, is
    // refused.
    if (!list->child) {
        if (strcmp(pt_NodeText(list), "*") != 0)
            return kGeneral;
        Pending<SCR_SelectItem> pending(SCR_SelectItemFree);
        pending.v.kind = SCR_ITEM_ALL;
        pending.v.name = s_strdup("*");
        return append_item(items, &pending);
    }
    VecHold nodes;
    nodes.v = vec_Create(sizeof(ParseNode*));  // NOLINT(bugprone-sizeof-expression): a vector of node pointers
    if (!nodes.v)
        return kNoMemory;
    // Stops at subqueries, so for SELECT a, (SELECT b FROM u) FROM t the result is two items and b
    // is not one of them.
    int rc = pt_CollectBelow(list, PN_SELECT_ITEM, PN_SUBQUERY, nodes.v) ? 0 : kNoMemory;
    if (rc == 0 && nodes.v->count == 0)
        rc = kGeneral;
    for (uint32_t i = 0; rc == 0 && i < nodes.v->count; i++) {
        ParseNode* node = node_at(nodes.v, i);
        ParseNode* first = node->child;
        Pending<SCR_SelectItem> pending(SCR_SelectItemFree);
        SCR_SelectItem& item = pending.v;
        // For t.* the item's first child is the table name. The table member takes that name as
        // written and unsplit, so o.t.* gives table o.t and an empty owner.
        if (first && first->kind == PN_TABLE_NAME) {
            item.kind = SCR_ITEM_TABLE_ALL;
            item.name = s_strdup(pt_NodeText(node));
            item.table = s_strdup(pt_NodeText(first));
        } else if (ParseNode* ref = scs_p_PlainColumn(first)) {
            // A plain column is stored in its parts: o.t.c gives name c, table t and owner o.
            item.kind = SCR_ITEM_COLUMN;
            scs_p_SplitColumnRef(pt_NodeText(ref), &item.name, &item.table, &item.owner);
        } else {
            // An expression has no column or table to report, so the item's text serves as its
            // name.
            item.kind = SCR_ITEM_EXPR;
            item.name = s_strdup(pt_NodeText(node));
        }
        rc = append_item(items, &pending);
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Generated text
// ---------------------------------------------------------------------------

static int expand_marker(SCR_AnalysisRec* rec, const char* piece, char** out);

int SCR_ExpandMarker(SCR_AnalysisRec* rec, const char* piece, char** out)
{
    // The output is cleared before any work, so after a failure the caller finds null and has
    // nothing to free.
    if (!out)
        return kGeneral;
    *out = nullptr;
    return no_throw([&] { return expand_marker(rec, piece, out); });
}

static int expand_marker(SCR_AnalysisRec* rec, const char* piece, char** out)
{
    if (!rec || !rec->tree)
        return kGeneral;
    std::string tmpl = pt_NodeText(rec->tree);
    // Finds the first marker only, so one Mark call should be expanded at a time. A statement
    // without a marker fails here.
    size_t at = tmpl.find(SC_INSERT_MARK);
    if (at == std::string::npos)
        return kGeneral;
    // The 3 is the marker's length written out; it has to change together with SC_INSERT_MARK.
    tmpl.replace(at, 3, SC_INSERT_ARG);
    // The expanded text is built in this pool, which ends with the function, so the caller gets a
    // copy of its own to free.
    ScopedPool pool;
    // A null piece counts as empty text: the marker vanishes and the rest of the statement comes
    // back.
    char* args[1] = {const_cast<char*>(piece ? piece : "")};
    ExpandQueryTemplate(&pool.p, tmpl.c_str(), args, 1);
    *out = s_strdup(mpl_finish(&pool.p));
    return 0;
}
