// Grouped queries: a query with GROUP BY, or with an aggregate in its
// select list, selects only grouped columns, aggregates of any column and
// constants (the engine would take a column's value from any row of the
// group).
#include <algorithm>
#include <cstring>
#include <optional>

#include "sqltext_int.h"

namespace esql::sqltext {

namespace {

// An aggregate call at k: COUNT, SUM, AVG, MIN or MAX of one argument.
bool Aggregate(const Work& w, size_t k)
{
    if (w.T(k).kind != Token::Ident || !w.P(k + 1, "(") || (k > 0 && w.P(k - 1, ".")))
        return false;
    static const char* const kAggregates[] = {"count", "sum", "avg", "min", "max"};
    bool named = false;
    for (const char* a : kAggregates)
        named = named || AsciiCaseCmp(w.T(k).text.c_str(), a) == 0;
    if (!named)
        return false;
    size_t c = w.Close(k + 1);
    for (size_t j = k + 2; j < c; ++j)
        if (w.D(j) == w.D(k) + 1 && w.P(j, ","))
            return false;  // min(a, b), max(a, b): scalar functions
    return c < w.n();
}

// A column of a grouped query: the alias of its table, the column's name.
struct GroupColumn {
    std::string alias, column;
};

struct GroupedQuery {
    explicit GroupedQuery(Work& work) : w(work), end(work.n()) {}
    Work& w;
    size_t from = std::string::npos, group = std::string::npos, having = std::string::npos, end;
    std::vector<const TableRef*> scope;  // the tables of its FROM clause
    std::vector<GroupColumn> keys;       // grouped columns
    std::vector<std::string> names;      // grouped names no table in scope has (aliases, outer columns)
    std::vector<std::string> texts;      // grouped expressions, as Norm writes them
    std::vector<size_t> ordinals;        // GROUP BY n

    std::string Norm(size_t b, size_t e) const
    {
        std::string s;
        for (size_t j = b; j < e; ++j)
            s += std::to_string(static_cast<int>(w.T(j).kind)) + Lower(w.T(j).text) + " ";
        return s;
    }
    std::optional<GroupColumn> Resolve(size_t k, size_t len) const
    {
        std::string col = w.T(k + len - 1).text;
        std::string qual = len >= 3 ? Lower(w.T(k + len - 3).text) : "";
        for (const TableRef* t : scope) {
            if (t->table.empty() || (!qual.empty() && qual != t->alias && qual != t->table))
                continue;
            if (const ColumnInfo* c = w.schema.Table(t->table).Find(col))
                return GroupColumn{t->alias, Lower(c->name)};
        }
        return std::nullopt;
    }
    bool Grouped(const GroupColumn& c) const
    {
        for (const GroupColumn& k : keys)
            if (k.alias == c.alias && k.column == c.column)
                return true;
        for (const std::string& n : names)
            if (n == c.column)
                return true;
        return false;
    }
    bool Refuse(const std::string& column, Error* err) const
    {
        *err = MakeError(TPE_E_SYNTAX,
                         "Column " + column + " is neither in the GROUP BY clause nor inside an aggregate function");
        return false;
    }
    // The columns of select-list tokens [b, e) outside aggregates and subqueries.
    bool CheckItem(size_t b, size_t e, Error* err) const
    {
        for (size_t j = b; j < e; ++j) {
            if ((w.P(j, "(") && w.K(j + 1, "SELECT")) || Aggregate(w, j)) {
                j = w.Close(w.P(j, "(") ? j : j + 1);
                continue;
            }
            if (w.K(j, "AS")) {  // CAST(x AS type): the type's words are no columns
                while (j + 1 < e && !(w.P(j + 1, ")") && w.D(j + 1) == w.D(j)))
                    ++j;
                continue;
            }
            if (IsName(w.T(j)) && w.P(j + 1, "("))
                continue;  // a function's name
            size_t len = ColumnRefLen(w, j);
            if (!len)
                continue;
            if (std::optional<GroupColumn> c = Resolve(j, len); c && !Grouped(*c))
                return Refuse(w.Text(j, j + len), err);
            j += len - 1;
        }
        return true;
    }
};

// The grouped query whose SELECT stands at s; `tables`: the statement's
// tables in the order of their place in the text.
bool CheckGroupedQuery(Work& w, size_t s, const std::vector<const TableRef*>& tables, Error* err)
{
    GroupedQuery q(w);
    int d = w.D(s);
    for (size_t j = s + 1; j < w.n(); ++j) {
        if (w.D(j) < d ||
            (w.D(j) == d && (w.P(j, ")") || w.K(j, "UNION") || w.K(j, "INTERSECT") || w.K(j, "EXCEPT")))) {
            q.end = j;
            break;
        }
        if (w.D(j) != d)
            continue;
        if (w.K(j, "FROM") && q.from == std::string::npos)
            q.from = j;
        if (w.K(j, "GROUP") && w.K(j + 1, "BY"))
            q.group = j;
        if (w.K(j, "HAVING"))
            q.having = j;
    }
    std::vector<SelectItem> items = SelectList(w, s);
    if (q.group == std::string::npos) {
        bool aggregate = false;
        size_t last = items.empty() ? s : items.back().last;
        for (size_t j = s + 1; j < last && !aggregate; ++j) {
            if (w.P(j, "(") && w.K(j + 1, "SELECT"))
                j = w.Close(j);
            aggregate = j < w.n() && Aggregate(w, j);
        }
        if (!aggregate)
            return true;
    }
    if (q.from != std::string::npos) {
        // Those of this FROM clause, found without a walk over every table of
        // the statement.
        auto t = std::lower_bound(tables.begin(), tables.end(), q.from,
                                  [](const TableRef* r, size_t at) { return r->at <= at; });
        for (; t != tables.end() && (*t)->at < q.end; ++t)
            if (w.D((*t)->at) == d)
                q.scope.push_back(*t);
    }
    if (q.group != std::string::npos) {
        size_t b = q.group + 2;
        for (size_t j = b;; ++j) {
            bool end = j >= q.end || (w.D(j) == d && (w.K(j, "HAVING") || w.K(j, "ORDER") || w.K(j, "LIMIT") ||
                                                      w.K(j, "FOR") || w.K(j, "OFFSET")));
            if (!end && !(w.D(j) == d && w.P(j, ",")))
                continue;
            if (j > b) {
                size_t len = ColumnRefLen(w, b);
                if (len && b + len == j) {
                    if (std::optional<GroupColumn> c = q.Resolve(b, len))
                        q.keys.push_back(*c);
                    else
                        q.names.push_back(Lower(w.T(j - 1).text));
                } else if (j == b + 1 && w.T(b).kind == Token::Number) {
                    q.ordinals.push_back(static_cast<size_t>(atoll(w.T(b).text.c_str())));
                }
                q.texts.push_back(q.Norm(b, j));
            }
            if (end)
                break;
            b = j + 1;
        }
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const SelectItem& it = items[i];
        if (it.star) {
            for (const TableRef* t : q.scope) {
                if (t->table.empty() ||
                    (!it.star_table.empty() && it.star_table != t->alias && it.star_table != t->table))
                    continue;
                for (const ColumnInfo& c : w.schema.Table(t->table).cols)
                    if (!q.Grouped(GroupColumn{t->alias, Lower(c.name)}))
                        return q.Refuse(c.name, err);
            }
            continue;
        }
        bool whole = false;
        for (const std::string& t : q.texts)
            whole = whole || t == q.Norm(it.first, it.last);
        for (size_t o : q.ordinals)
            whole = whole || o == i + 1;
        for (const std::string& n : q.names)
            whole = whole || (!it.alias.empty() && n == Lower(it.alias));
        if (!whole && !q.CheckItem(it.first, it.last, err))
            return false;
    }
    // HAVING tests groups: the same columns as the select list.
    if (q.having != std::string::npos) {
        size_t e = q.having + 1;
        while (e < q.end && !(w.D(e) == d && (w.K(e, "ORDER") || w.K(e, "LIMIT") || w.K(e, "FOR") || w.K(e, "OFFSET"))))
            ++e;
        if (!q.CheckItem(q.having + 1, e, err))
            return false;
    }
    return true;
}

}  // namespace

bool GroupedQueries(Work& w, Error* err)
{
    std::vector<const TableRef*> tables;
    for (const TableRef& t : w.an.tables)
        tables.push_back(&t);
    std::sort(tables.begin(), tables.end(), [](const TableRef* a, const TableRef* b) { return a->at < b->at; });
    for (size_t k = 0; k < w.n(); ++k) {
        if (w.Stop(k))
            return true;
        if (w.K(k, "SELECT") && !CheckGroupedQuery(w, k, tables, err))
            return false;
    }
    return true;
}

}  // namespace esql::sqltext
