// Parameter description by probe queries: a statement with parameter markers
// is rewritten into SELECTs over its own tables whose result columns stand, in
// order, for its markers (WHERE 1=0, so that they return no rows). A marker
// compared with a column is described by that column; one without a column by
// the caller's default item.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/sqlstate.h"
#include "sqlparse/scsql_int.h"
#include "util/util.h"

namespace {
// Turns a parsed statement into probe SELECT texts held by the caller's record.
// SCR_AnalyseParamSQL empties the record, parses into its head and hands the tree to a Probes
// object. That object picks a path by statement kind, gathers table texts in tables_ and one tree
// node per described operand in entries_, and write() joins both into a text through item().
// Entries are pushed in the order of the markers, because a caller can match result columns to
// markers only by position. The entries point into the record's tree, which must stay alive while
// probes are built.
constexpr int kGeneral = ERR_S1000;  // a node the grammar always builds is missing
}  // namespace

int scs_p_ParseInto(SCR_AnalysisRec* rec, const char* text);

// Overwrites the pointers without freeing them, so a record that already holds probes goes through
// SCR_ParamProbeFree instead. The default item is kept as a bare pointer and must outlive the
// record's use.
void SCR_ParamProbeInit(SCR_ParamProbeRec* rec, const char* default_item)
{
    SCR_AnalysisInit(&rec->head);
    rec->probes = nullptr;
    rec->probe_count = 0;
    rec->described = 0;
    rec->marker_map = nullptr;
    rec->default_item = default_item;
}

void SCR_ParamProbeFree(SCR_ParamProbeRec* rec)
{
    if (!rec)
        return;
    for (int32_t i = 0; i < rec->probe_count; i++)
        free(rec->probes[i]);
    free(rec->probes);
    free(rec->marker_map);
    SCR_AnalysisFree(&rec->head);
    // Back to the empty state, so that a second free finds null pointers and a count of 0, and the
    // record can be used again.
    SCR_ParamProbeInit(rec, rec->default_item);
}

namespace {

// The search has no stop kind: a marker deep inside a nested subquery of the node counts too.
bool holds_marker(ParseNode* node) { return pt_Contains(node, PN_PARAMETER) != 0; }

// Copies the matches of pt_CollectBelow, in pre-order, into a std::vector; a stop_kind of 0 stops
// nowhere. A failed collection becomes bad_alloc, which SCR_AnalyseParamSQL catches.
std::vector<ParseNode*> below(ParseNode* node, uint32_t kind, uint32_t stop_kind = 0)
{
    std::vector<ParseNode*> out;
    Vector* v = vec_Create(sizeof(ParseNode*));  // NOLINT(bugprone-sizeof-expression): a vector of node pointers
    if (!v)
        throw std::bad_alloc();
    bool ok = pt_CollectBelow(node, kind, stop_kind, v);
    for (uint32_t i = 0; ok && i < v->count; i++)
        out.push_back(*static_cast<ParseNode**>(vec_At(v, i)));
    vec_Free(&v, nullptr);
    if (!ok)
        throw std::bad_alloc();
    return out;
}

// A probe under construction: the tables of its FROM list and one entry per
// result column (a node whose text stands for a marker, or null for the
// default item).
class Probes {
public:
    explicit Probes(SCR_ParamProbeRec* rec) : rec_(rec), kind_(rec->head.kind) {}

    int statement();

private:
    int query(ParseNode* query);
    int query_spec(ParseNode* spec);
    int condition(ParseNode* option);
    int predicate(ParseNode* pred);
    int assignments(ParseNode* list);
    int insert(ParseNode* insert);
    void add_named_tables(ParseNode* from);
    std::string item(ParseNode* entry) const;
    int write();
    void append(const std::string& probe);

    SCR_ParamProbeRec* rec_;
    int32_t kind_;
    std::vector<std::string> tables_;
    std::vector<ParseNode*> entries_;
    ParseNode* target_ = nullptr;  // the table an UPDATE changes
};

int Probes::statement()
{
    ParseNode* root = rec_->head.tree;
    switch (kind_) {
    case PN_QUERY:
        return query(root);
    case PN_UPDATE: {  // UPDATE t [FROM ...] SET ... [FROM ...] where
        ParseNode* target = pt_Child(root, 1);
        ParseNode* list = pt_ChildOfKind(root, PN_ASSIGNMENT_LIST);
        if (!target || !list)
            return kGeneral;
        tables_.push_back(pt_NodeText(target));
        target_ = target;
        if (ParseNode* from = pt_ChildOfKind(root, PN_FROM_LIST))
            add_named_tables(from);
        // SET comes before WHERE, as its markers do in the statement; swapping the two calls would
        // pair columns with the wrong markers.
        int rc = assignments(list);
        if (!rc)
            rc = condition(pt_ChildOfKind(root, PN_WHERE_OPTION));
        return rc ? rc : write();
    }
    case PN_POS_UPDATE: {
        ParseNode* target = pt_Child(root, 1);
        ParseNode* list = pt_Child(root, 2);
        if (!target || !list || list->kind != PN_ASSIGNMENT_LIST)
            return kGeneral;
        tables_.push_back(pt_NodeText(target));
        target_ = target;
        int rc = assignments(list);
        return rc ? rc : write();
    }
    case PN_DELETE: {
        ParseNode* target = pt_Child(root, 1);
        if (!target)
            return kGeneral;
        tables_.push_back(pt_NodeText(target));
        // DELETE FROM t WHERE a = ? AND b LIKE ? collects a and b and gives SELECT a, b FROM t
        // WHERE 1=0.
        int rc = condition(pt_ChildOfKind(root, PN_WHERE_OPTION));
        return rc ? rc : write();
    }
    case PN_INSERT:
        return insert(root);
    // Other kinds, PN_POS_DELETE among them, get no probe and still count as success.
    default:
        return 0;
    }
}

// Each member of a UNION chain in order gets a probe of its own.
int Probes::query(ParseNode* query)
{
    ParseNode* spec = pt_Child(query, 1);
    while (spec) {
        int rc = query_spec(spec);
        if (rc)
            return rc;
        // The next member hangs below the table expression of the current one, so the chain is
        // followed downwards. The pt_ lookups accept null, and a missing link ends the loop.
        ParseNode* texpr = pt_Child(spec, 3);
        ParseNode* un = pt_ChildOfKind(texpr, PN_UNION_OPTION);
        ParseNode* clause = un ? un->child : nullptr;
        spec = clause ? pt_ChildOfKind(clause, PN_QUERY_SPEC) : nullptr;
    }
    return 0;
}

int Probes::query_spec(ParseNode* spec)
{
    // One object serves all members of a UNION and the SELECT of an INSERT; what the previous
    // probe gathered must not show up in this one.
    tables_.clear();
    entries_.clear();
    if (!spec || spec->kind != PN_QUERY_SPEC || spec->nchildren != 3)
        return kGeneral;
    ParseNode* texpr = pt_Child(spec, 3);
    if (ParseNode* from = pt_ChildOfKind(texpr, PN_FROM_LIST)) {
        add_named_tables(from);
        // Without a named table the columns of the condition could not be resolved, so no probe is
        // built.
        if (tables_.empty())
            return kGeneral;
    }
    int rc = condition(pt_ChildOfKind(texpr, PN_WHERE_OPTION));
    if (!rc)
        rc = condition(pt_ChildOfKind(texpr, PN_HAVING_OPTION));
    if (rc || entries_.empty())
        return rc;
    return write();
}

// Joined tables become a plain comma list without their join condition, which does not matter as
// the probe returns no rows. Tables inside subqueries stay out.
void Probes::add_named_tables(ParseNode* from)
{
    for (ParseNode* t : below(from, PN_NAMED_TABLE, PN_SUBQUERY))
        tables_.push_back(pt_NodeText(t));
}

// A WHERE or HAVING option: the predicates of its condition, those inside
// subqueries left out.
int Probes::condition(ParseNode* option)
{
    if (!option || !option->child)
        return 0;
    // The condition sits either below a PN_WHERE node or directly below the option.
    ParseNode* cond = option->child->kind == PN_WHERE ? option->child->child : option->child;
    if (!cond || cond->kind != PN_SEARCH_COND)
        return kGeneral;
    for (ParseNode* p : below(cond, PN_PREDICATE, PN_SUBQUERY)) {
        int rc = predicate(p);
        if (rc)
            return rc;
    }
    return 0;
}

// Adds one entry for each operand that holds a marker, naming an operand without one to describe
// it. Returns kGeneral when an expected child is missing.
int Probes::predicate(ParseNode* pred)
{
    ParseNode* p = pred->child;
    if (!p)
        return kGeneral;
    switch (p->kind) {
    case PN_BETWEEN: {
        ParseNode* part[3] = {pt_Child(p, 1), pt_Child(p, 2), pt_Child(p, 3)};
        if (!part[0] || !part[1] || !part[2])
            return kGeneral;
        bool marked[3] = {holds_marker(part[0]), holds_marker(part[1]), holds_marker(part[2])};
        // The first operand free of markers describes the others: a BETWEEN ? AND ? pushes a
        // twice, ? BETWEEN 1 AND ? pushes 1 twice. With markers in all three, ref is null and each
        // gets the default item.
        ParseNode* ref = !marked[0] ? part[0] : !marked[1] ? part[1] : !marked[2] ? part[2] : nullptr;
        for (bool m : marked)
            if (m)
                entries_.push_back(ref);
        return 0;
    }
    case PN_COMPARISON:
    case PN_LIKE: {
        ParseNode* left = pt_Child(p, 1);
        // The right side is child 3 of a comparison but child 2 of a LIKE.
        ParseNode* right = pt_Child(p, p->kind == PN_COMPARISON ? 3 : 2);
        if (!left || !right)
            return kGeneral;
        bool ml = holds_marker(left);
        // Markers inside a subquery on the right are not counted here. For ? = (SELECT ...) the
        // subquery becomes the reference, and item() writes the default item for it.
        bool mr = right->kind != PN_SUBQUERY && holds_marker(right);
        ParseNode* ref = !ml ? left : !mr ? right : nullptr;
        if (ml)
            entries_.push_back(ref);
        if (mr)
            entries_.push_back(ref);
        return 0;
    }
    case PN_QUANTIFIED: {
        ParseNode* left = pt_Child(p, 1);
        ParseNode* sub = pt_Child(p, 4);
        if (!left || !sub)
            return kGeneral;
        if (holds_marker(left))
            entries_.push_back(sub);
        return 0;
    }
    case PN_IN: {
        ParseNode* left = pt_Child(p, 1);
        ParseNode* right = pt_Child(p, 2);
        if (!left || !right)
            return kGeneral;
        bool ml = holds_marker(left);
        if (!ml && !holds_marker(right))
            return 0;
        std::vector<ParseNode*> items;
        if (right->kind == PN_IN_LIST) {
            items = below(right, PN_IN_ITEM);
            if (items.empty())
                return kGeneral;
        }
        // A marker on the left is described by the first list item, so ? IN (1, 2) pushes 1.
        // Otherwise the left side describes each marked item: a IN (?, 5, ?) pushes a twice.
        if (ml) {
            if (right->kind == PN_SUBQUERY) {
                entries_.push_back(right);
            } else {
                if (items.empty() || holds_marker(items[0]))
                    return kGeneral;
                entries_.push_back(items[0]);
            }
        } else {
            for (ParseNode* i : items)
                if (holds_marker(i))
                    entries_.push_back(left);
        }
        return 0;
    }
    case PN_NULL_PRED:
        // Nothing is compared with the operand of a null test, so its marker takes the default
        // item.
        if (holds_marker(p->child))
            entries_.push_back(nullptr);
        return 0;
    default:
        return 0;
    }
}

// SET list of an UPDATE: the column of each assignment whose value holds a
// marker.
int Probes::assignments(ParseNode* list)
{
    for (ParseNode* a : below(list, PN_ASSIGNMENT)) {
        ParseNode* value = pt_Child(a, 2);
        // SET a = ?, b = 1, c = ? pushes a and c.
        if (value && holds_marker(value))
            entries_.push_back(pt_Child(a, 1));
    }
    return 0;
}

int Probes::insert(ParseNode* ins)
{
    ParseNode* table = pt_Child(ins, 1);
    ParseNode* colopt = pt_Child(ins, 2);
    ParseNode* source = pt_Child(ins, 3);
    // pt_MakeNode skips null children, so with fewer than three the child numbers would no longer
    // tell table, columns and source apart.
    if (ins->nchildren != 3 || !source || !source->child)
        return kGeneral;
    std::vector<ParseNode*> columns = below(colopt, PN_COLUMN_REF);
    tables_.push_back(pt_NodeText(table));
    ParseNode* src = source->child;

    std::vector<ParseNode*> items;
    if (src->kind == PN_IN_LIST) {
        items = below(source, PN_IN_ITEM);
        if (columns.empty()) {
            // Every column of the table, mapped to the VALUES items.
            std::string map;
            // VALUES (?, 1, ?) gives the map ?X? and raises described by 3, one for each item; the
            // map then tells which columns of SELECT * belong to markers.
            for (ParseNode* i : items)
                map += holds_marker(i) ? '?' : 'X';
            rec_->marker_map = s_strdup(map.c_str());
            rec_->described += static_cast<uint32_t>(items.size());
            append("SELECT * FROM " + tables_[0] + " WHERE 1=0 ");
            return 0;
        }
    } else if (src->kind == PN_QUERY_SPEC && src->nchildren == 3) {
        // The value of each select item stands where a VALUES item would.
        for (ParseNode* it : below(pt_Child(src, 2), PN_SELECT_ITEM, PN_SUBQUERY))
            items.push_back(it->child);
    } else {
        return kGeneral;
    }
    // Values and columns pair by position: (a, b, c) VALUES (?, 5, ?) pushes a and c. A marked
    // value beyond the column list ends the build before anything is written.
    for (size_t i = 0; i < items.size(); i++) {
        if (!items[i] || !holds_marker(items[i]))
            continue;
        if (i >= columns.size())
            return kGeneral;
        entries_.push_back(columns[i]);
    }
    // Must run before query_spec, which clears the tables and entries. It also puts the probe for
    // the select items ahead of the one for the WHERE markers that follow them.
    int rc = write();
    if (rc || src->kind != PN_QUERY_SPEC)
        return rc;
    return query_spec(src);
}

std::string Probes::item(ParseNode* entry) const
{
    const char* fallback = rec_->default_item ? rec_->default_item : "NULL";
    if (!entry || entry->kind == PN_SUBQUERY)
        return fallback;
    // In an UPDATE a bare column is named through the target table.
    std::string prefix;
    if ((kind_ == PN_UPDATE || kind_ == PN_POS_UPDATE) && target_) {
        // One child means a column name without qualifier; a qualified reference keeps its own.
        // With a FROM list, a bare name could belong to several tables.
        ParseNode* ref = entry->kind == PN_VALUE ? scs_p_PlainColumn(entry) : nullptr;
        if (entry->kind == PN_COLUMN_NAME || (ref && ref->nchildren == 1))
            prefix = scs_p_ColumnQualifier(target_) + ".";
    }
    ParseNode* func = pt_Find(entry, PN_SET_FUNCTION);
    // A lone aggregate has no plain column beside it and is kept: HAVING SUM(x) > ? gives SELECT
    // SUM(x). With WHERE a = ? as well, the list becomes a, (x).
    if (!func || entries_.size() == 1)
        return prefix + pt_NodeText(entry);
    // Aggregates cannot stand beside plain columns without GROUP BY: the
    // argument of SUM, AVG, MAX and MIN stands for the aggregate, 1 for COUNT.
    ParseNode* name = pt_Child(func, 1);
    const char* fn = name ? pt_NodeText(name) : "COUNT";
    if (!ascii_strcasecmp(fn, "SUM") || !ascii_strcasecmp(fn, "AVG") || !ascii_strcasecmp(fn, "MAX") ||
        !ascii_strcasecmp(fn, "MIN"))
        return "(" + prefix + pt_NodeText(pt_Child(func, 2)) + ")";
    if (!ascii_strcasecmp(fn, "COUNT"))
        return "1";
    return prefix + pt_NodeText(entry);
}

// Grows the array by one slot and stores a heap copy, which SCR_ParamProbeFree releases.
void Probes::append(const std::string& probe)
{
    size_t n = static_cast<size_t>(rec_->probe_count) + 1;
    rec_->probes = static_cast<char**>(s_realloc(rec_->probes, sizeof(char*) * n));
    rec_->probes[rec_->probe_count++] = s_strdup(probe.c_str());
}

int Probes::write()
{
    // No entries means nothing to describe, so no text is added.
    if (entries_.empty())
        return 0;
    std::string probe = "SELECT ";
    for (size_t i = 0; i < entries_.size(); i++) {
        if (i)
            probe += ", ";
        probe += item(entries_[i]);
    }
    if (!tables_.empty()) {
        probe += " FROM ";
        for (size_t i = 0; i < tables_.size(); i++) {
            if (i)
                probe += ", ";
            probe += tables_[i];
        }
    }
    probe += " WHERE 1=0 ";
    append(probe);
    rec_->described += static_cast<uint32_t>(entries_.size());
    return 0;
}

}  // namespace

int SCR_AnalyseParamSQL(SCR_ParamProbeRec* rec, const char* text)
{
    if (!rec)
        return kGeneral;
    // The record must have been initialised before its first use here, and text must not be one of
    // its own probes, which are freed at this point.
    SCR_ParamProbeFree(rec);
    int rc = scs_p_ParseInto(&rec->head, text);
    if (rc)
        return rc;
    try {
        // The answer 0 therefore tells only that the statement parsed; probe_count and described
        // tell what was built.
        Probes(rec).statement();  // a probe that cannot be built is left out
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
