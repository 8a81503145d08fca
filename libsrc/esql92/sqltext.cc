// The SQL text layer: reads Progress SQL, finds what the library needs to
// know about a statement (its kind, select list, tables, what each parameter
// marker stands against) and writes the text that the embedded database
// runs.  Rewrites made here:
//   - the schema qualifier PUB is dropped (user tables live in PUB);
//   - ORDER BY items get NULLS LAST (ascending) or NULLS FIRST (descending):
//     NULLs sort high;
//   - FOR UPDATE [OF ...], FOR READ ONLY and FOR FETCH ONLY are dropped;
//   - SELECT TOP n becomes LIMIT n;
//   - date, time and timestamp literals that meet such a column are written
//     in the stored form;
//   - CREATE TABLE and ALTER TABLE ... ADD check the declared types and give
//     character and binary columns a width check.
// Every piece of text it writes is a token of the input or a fixed word;
// identifiers it adds are quoted with their quotes doubled.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "decimal.h"
#include "sqltext_int.h"

namespace esql::sqltext {

// The date and time special values: CURRENT_DATE, CURRENT_TIME,
// CURRENT_TIMESTAMP and SYSDATE, SYSTIME, SYSTIMESTAMP written without
// parentheses are the dialect's clock functions, in local time as the
// functions give it (the embedded database's own keywords would answer
// UTC text).
const char* SpecialValueFunction(const Token& t)
{
    if (t.kind != Token::Ident)
        return nullptr;
    static const struct {
        const char* word;
        const char* fn;
    } k[] = {{"CURRENT_DATE", "curdate()"}, {"CURRENT_TIME", "curtime()"}, {"CURRENT_TIMESTAMP", "now()"},
             {"SYSDATE", "sysdate()"},      {"SYSTIME", "systime()"},      {"SYSTIMESTAMP", "systimestamp()"}};
    for (const auto& e : k)
        if (AsciiCaseCmp(t.text.c_str(), e.word) == 0)
            return e.fn;
    return nullptr;
}

// A column reference [a.]b[.c] at k: returns its length in tokens (0 when none).
size_t ColumnRefLen(const Work& w, size_t k)
{
    if (k >= w.n() || !IsName(w.T(k)) || Reserved(w.T(k)))
        return 0;
    if (SpecialValueFunction(w.T(k)) && !w.P(k + 1, "."))
        return 0;
    size_t len = 1;
    while (w.P(k + len, ".") && k + len + 1 < w.n() && IsName(w.T(k + len + 1)))
        len += 2;
    return len;
}

std::optional<Target> ResolveColumn(Work& w, size_t k, size_t len)
{
    std::string col = w.T(k + len - 1).text;
    std::string qual = len >= 3 ? Lower(w.T(k + len - 3).text) : "";
    for (const TableRef& t : w.an.tables) {
        if (t.table.empty())
            continue;
        if (!qual.empty() && qual != t.alias && qual != t.table)
            continue;
        const ColumnInfo* c = w.schema.Table(t.table).Find(col);
        if (c)
            return Target{true, c->type, c->name};
    }
    return std::nullopt;
}

// A column reference that ends at token e (inclusive): start index or npos.
size_t ColumnRefEndingAt(const Work& w, size_t e)
{
    if (e >= w.n() || !IsName(w.T(e)) || Reserved(w.T(e)))
        return std::string::npos;
    size_t b = e;
    while (b >= 2 && w.P(b - 1, ".") && IsName(w.T(b - 2)))
        b -= 2;
    return b;
}

bool IsCompare(const Work& w, size_t k)
{
    if (k >= w.n())
        return false;
    const Token& t = w.T(k);
    if (t.kind == Token::Op)
        return t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" || t.text == "<=" ||
               t.text == ">=" || t.text == "==";
    return Kw(t, "LIKE");
}

// Tables named by the statement, with their aliases.
void CollectTables(Work& w)
{
    for (size_t k = 0; k < w.n(); ++k) {
        if (w.Stop(k))
            return;
        bool list = w.K(k, "FROM");
        if (!(list || w.K(k, "JOIN") || w.K(k, "INTO") || (w.K(k, "UPDATE") && k == 0)))
            continue;
        size_t j = k + 1;
        for (;;) {
            if (j >= w.n())
                break;
            TableRef ref;
            ref.at = j;
            if (w.P(j, "(")) {
                j = w.Close(j) + 1;
            } else if (IsName(w.T(j)) && !Reserved(w.T(j))) {
                size_t len = ColumnRefLen(w, j);
                ref.table = Lower(w.T(j + len - 1).text);
                if (len >= 3 && AsciiCaseCmp(w.T(j + len - 3).text.c_str(), "SYSPROGRESS") == 0)
                    ref.table = "sysprogress." + ref.table;
                j += len;
            } else {
                break;
            }
            if (w.K(j, "AS"))
                ++j;
            if (j < w.n() && IsName(w.T(j)) && !Reserved(w.T(j)) && !w.K(j, "SET") && !w.K(j, "VALUES")) {
                ref.alias = Lower(w.T(j).text);
                ++j;
            } else {
                ref.alias = ref.table;
            }
            if (!ref.table.empty() || !ref.alias.empty())
                w.an.tables.push_back(ref);
            if (list && w.P(j, ",")) {
                ++j;
                continue;
            }
            break;
        }
    }
}

// The select list of the SELECT at k.
std::vector<SelectItem> SelectList(const Work& w, size_t k)
{
    std::vector<SelectItem> items;
    int base = w.D(k);
    ++k;
    if (w.K(k, "DISTINCT") || w.K(k, "ALL"))
        ++k;
    if (w.K(k, "TOP") && k + 1 < w.n() && w.T(k + 1).kind == Token::Number)
        k += 2;
    size_t start = k;
    auto ends = [&](size_t j) {
        if (j >= w.n())
            return true;
        if (w.D(j) < base || (w.D(j) == base && w.P(j, ")")))
            return true;
        if (w.D(j) != base)
            return false;
        return w.K(j, "FROM") || w.K(j, "UNION") || w.K(j, "INTERSECT") || w.K(j, "EXCEPT") || w.K(j, "ORDER") ||
               w.K(j, "INTO") || w.K(j, "WHERE") || w.K(j, "GROUP") || w.K(j, "LIMIT") || w.K(j, "FOR") || w.P(j, ";");
    };
    for (size_t j = start;; ++j) {
        bool end = ends(j);
        if (end || (w.D(j) == base && w.P(j, ","))) {
            if (j > start) {
                SelectItem it;
                it.first = start;
                it.last = j;
                size_t len = j - start;
                if (len == 1 && w.P(start, "*")) {
                    it.star = true;
                } else if (len == 3 && IsName(w.T(start)) && w.P(start + 1, ".") && w.P(start + 2, "*")) {
                    it.star = true;
                    it.star_table = Lower(w.T(start).text);
                } else {
                    // Trailing alias: "expr AS a" or "expr a".
                    if (len >= 3 && w.K(j - 2, "AS") && IsName(w.T(j - 1))) {
                        it.alias = w.T(j - 1).text;
                        it.last = j - 2;
                    } else if (len >= 2 && IsName(w.T(j - 1)) && !Reserved(w.T(j - 1)) && !w.P(j - 2, ".")) {
                        const Token& p = w.T(j - 2);
                        bool operand_end = IsName(p) || p.kind == Token::Number || p.kind == Token::String ||
                                           (p.kind == Token::Punct && p.text == ")");
                        if (operand_end &&
                            !(p.kind == Token::Ident && Reserved(p) && !Kw(p, "END") && !Kw(p, "NULL"))) {
                            it.alias = w.T(j - 1).text;
                            it.last = j - 1;
                        }
                    }
                    size_t cl = ColumnRefLen(w, it.first);
                    it.plain_column = cl > 0 && it.first + cl == it.last;
                }
                items.push_back(it);
            }
            if (end)
                break;
            start = j + 1;
        }
    }
    return items;
}

// The select list of the statement: that of its first SELECT.
void CollectSelectItems(Work& w)
{
    size_t k = 0;
    while (k < w.n() && !w.K(k, "SELECT"))
        ++k;
    if (k >= w.n())
        return;
    w.an.items = SelectList(w, k);
    w.an.items_ok = true;
    const int base = w.D(k);
    for (size_t j = k + 1; j < w.n() && w.D(j) >= base; ++j) {
        if (w.D(j) != base || !(w.K(j, "UNION") || w.K(j, "INTERSECT") || w.K(j, "EXCEPT")))
            continue;
        size_t s = j + 1;
        if (w.K(s, "ALL") || w.K(s, "DISTINCT"))
            ++s;
        if (w.K(s, "SELECT"))
            w.an.branches.push_back(SelectList(w, s));
    }
}

// A '+' or '-' at k that is a sign, not an operator: what precedes it
// cannot end an operand.
bool UnarySign(const Work& w, size_t k)
{
    if (!(w.P(k, "-") || w.P(k, "+")))
        return false;
    if (k == 0)
        return true;
    const Token& p = w.T(k - 1);
    if (p.kind == Token::Op)
        return true;
    if (p.kind == Token::Punct)
        return p.text == "(" || p.text == ",";
    return p.kind == Token::Ident && Reserved(p) && !Kw(p, "NULL") && !Kw(p, "END");
}

// First token of the value that ends at e: e, or the sign before a number.
size_t ValueStart(const Work& w, size_t e)
{
    return e >= 1 && w.T(e).kind == Token::Number && UnarySign(w, e - 1) ? e - 1 : e;
}

bool ArithOp(const Work& w, size_t k)
{
    return k < w.n() && w.T(k).kind == Token::Op &&
           (w.T(k).text == "+" || w.T(k).text == "-" || w.T(k).text == "*" || w.T(k).text == "/" ||
            w.T(k).text == "%" || w.T(k).text == "||");
}

// Records the target of the parameter marker or literal at k.
void SetTarget(Work& w, std::vector<std::optional<Target>>& targets, size_t k, const Target& t)
{
    if (!targets[k])
        targets[k] = t;
}

// INSERT INTO t [(c, ...)]: fills `cols` with the columns named (none when
// there is no column list) and answers the token after the list, or after
// the table name.
size_t InsertColumnList(const Work& w, std::vector<std::string>* cols)
{
    size_t k = 1;
    while (k < w.n() && !w.K(k, "INTO"))
        ++k;
    k += 1 + ColumnRefLen(w, k + 1);
    if (!w.P(k, "(") || w.K(k + 1, "SELECT") || w.K(k + 1, "WITH"))
        return k;  // no list: a query in parentheses
    size_t c = w.Close(k);
    for (size_t j = k + 1; j < c; ++j)
        if (IsName(w.T(j)) && (w.P(j - 1, "(") || w.P(j - 1, ",")))
            cols->push_back(w.T(j).text);
    return c + 1;
}

// Calls fn(b, e, pos) for each value [b, e) of the rows of an INSERT's
// VALUES (k: the token after VALUES), pos its place in its row; stops,
// answering false, when fn does.
template <typename Fn>
bool ForEachInsertValue(const Work& w, size_t k, Fn fn)
{
    while (w.P(k, "(")) {
        size_t c = w.Close(k), item = k + 1, pos = 0;
        for (size_t j = k + 1; j <= c && j < w.n(); ++j) {
            if (j == c || (w.D(j) == w.D(k) + 1 && w.P(j, ","))) {
                if (!fn(item, j, pos++))
                    return false;
                item = j + 1;
            }
        }
        k = c + 1;
        if (!w.P(k, ","))
            break;
        ++k;
    }
    return true;
}

// Calls fn(col, b, e) for each "col = value" of an UPDATE's SET list, the
// value in tokens [b, e); stops, answering false, when fn does.
template <typename Fn>
bool ForEachSetValue(const Work& w, Fn fn)
{
    size_t k = 0;
    while (k < w.n() && !w.K(k, "SET"))
        ++k;
    for (size_t j = k + 1; j + 2 < w.n() && !(w.D(j) == 0 && w.K(j, "WHERE")); ++j) {
        if (!(w.D(j) == 0 && IsName(w.T(j)) && w.P(j + 1, "=") && (w.P(j - 1, ",") || j == k + 1)))
            continue;
        size_t e = j + 2;
        while (e < w.n() && !(w.D(e) == 0 && (w.P(e, ",") || w.K(e, "WHERE"))))
            ++e;
        if (!fn(j, j + 2, e))
            return false;
    }
    return true;
}

void FindTargets(Work& w, std::vector<std::optional<Target>>& targets)
{
    auto value = [&](size_t k) {
        if (k >= w.n())
            return false;
        const Token& t = w.T(k);
        return t.kind == Token::Param || t.kind == Token::String || t.kind == Token::Number;
    };
    // INSERT INTO t [(cols)] VALUES (...), (...)
    if (w.K(0, "INSERT") && !w.an.tables.empty()) {
        std::vector<std::string> cols;
        size_t k = InsertColumnList(w, &cols);
        const TableInfo& ti = w.schema.Table(w.an.tables[0].table);
        if (cols.empty())
            for (const ColumnInfo& c : ti.cols)
                cols.push_back(c.name);
        if (w.K(k, "VALUES")) {
            ForEachInsertValue(w, k + 1, [&](size_t b, size_t e, size_t pos) {
                size_t len = e - b;
                if (len == 2 && (w.P(b, "-") || w.P(b, "+")) && w.T(b + 1).kind == Token::Number)
                    ++b, --len;
                if (len == 1 && value(b) && pos < cols.size()) {
                    if (const ColumnInfo* ci = ti.Find(cols[pos]))
                        SetTarget(w, targets, b, Target{true, ci->type, ci->name, true});
                }
                return true;
            });
        }
    }
    // UPDATE t SET c = v, ...
    if (w.K(0, "UPDATE") && !w.an.tables.empty()) {
        size_t k = 0;
        while (k < w.n() && !w.K(k, "SET"))
            ++k;
        const TableInfo& ti = w.schema.Table(w.an.tables[0].table);
        for (size_t j = k + 1; j + 2 < w.n() && !w.K(j, "WHERE"); ++j) {
            size_t v = j + 2;
            if ((w.P(v, "-") || w.P(v, "+")) && v + 1 < w.n() && w.T(v + 1).kind == Token::Number)
                ++v;  // a signed number
            if (w.D(j) == 0 && IsName(w.T(j)) && w.P(j + 1, "=") && value(v) &&
                (v + 1 >= w.n() || w.P(v + 1, ",") || w.K(v + 1, "WHERE") || w.P(v + 1, ";"))) {
                if (const ColumnInfo* ci = ti.Find(w.T(j).text))
                    SetTarget(w, targets, v, Target{true, ci->type, ci->name, true});
            }
        }
    }
    // First token of the run of comma-separated values that each value ends
    // (a signed number from its sign): the first value of an IN list, found
    // without walking back over the list for every value.
    std::vector<size_t> run(w.n(), std::string::npos);
    for (size_t k = 0; k < w.n(); ++k) {
        if (!value(k))
            continue;
        size_t s = ValueStart(w, k);
        run[k] = s >= 2 && w.P(s - 1, ",") && value(s - 2) ? run[s - 2] : s;
    }
    // Comparisons, IN lists and BETWEEN anywhere.
    for (size_t k = 0; k < w.n(); ++k) {
        if (w.Stop(k))
            return;
        if (!value(k) || targets[k])
            continue;
        std::optional<Target> t;
        size_t s = ValueStart(w, k);  // a signed number's sign
        // The column alone on its side, or an operand of arithmetic there.
        auto bare = [&](size_t b, size_t e) { return !(b > 0 && ArithOp(w, b - 1)) && !ArithOp(w, e); };
        if (s >= 2 && IsCompare(w, s - 1)) {
            size_t b = ColumnRefEndingAt(w, s - 2);
            if (b != std::string::npos && (t = ResolveColumn(w, b, s - 1 - b)))
                t->bare = bare(b, s - 1);
        }
        if (!t && IsCompare(w, k + 1)) {
            size_t len = ColumnRefLen(w, k + 2);
            if (len && (t = ResolveColumn(w, k + 2, len)))
                t->bare = bare(k + 2, k + 2 + len);
        }
        if (!t) {
            // col [NOT] IN ( v, v, ... )
            size_t j = run[k];
            if (j >= 3 && w.P(j - 1, "(") && w.K(j - 2, "IN")) {
                size_t e = w.K(j - 3, "NOT") ? j - 4 : j - 3;
                size_t b = ColumnRefEndingAt(w, e);
                if (b != std::string::npos && (t = ResolveColumn(w, b, e + 1 - b)))
                    t->bare = bare(b, e + 1);
            }
        }
        if (!t && s >= 2 && w.K(s - 1, "BETWEEN")) {
            size_t b = ColumnRefEndingAt(w, s - 2);
            if (b != std::string::npos && (t = ResolveColumn(w, b, s - 1 - b)))
                t->bare = bare(b, s - 1);
        }
        if (!t && s >= 4 && w.K(s - 1, "AND") && value(s - 2)) {
            size_t lo = ValueStart(w, s - 2);
            if (lo >= 2 && w.K(lo - 1, "BETWEEN")) {
                size_t b = ColumnRefEndingAt(w, lo - 2);
                if (b != std::string::npos && (t = ResolveColumn(w, b, lo - 1 - b)))
                    t->bare = bare(b, lo - 1);
            }
        }
        if (t)
            targets[k] = t;
    }
}

// A number or string literal at k that meets a NUMERIC column.  An exact
// column gets its canonical decimal text as a string literal (the embedded
// database would read a number as a double), a signed number with its sign;
// a value stored in the column is rounded to its scale, and one with more
// integer digits than the column allows is refused, as a parameter is.
// Literals inside arithmetic, or compared with arithmetic on the column, are
// left to it.
bool NumericLiteral(Work& w, size_t k, const Target& tg, Error* err)
{
    const ColType& ct = tg.type;
    const Token& t = w.T(k);
    size_t s = t.kind == Token::Number ? ValueStart(w, k) : k;
    bool alone = !(s > 0 && ArithOp(w, s - 1)) && !ArithOp(w, k + 1);
    if (!tg.store && !(alone && tg.bare))
        return true;  // arithmetic on either side: numbers meet numbers
    std::string text = s < k ? w.T(s).text + t.text : t.text;
    std::string out;
    int32_t rc = 0;
    if (tg.store) {
        rc = DecCanonical(text.data(), text.size(), ct.precision, ct.scale, &out);
    } else {
        DecView v;
        rc = DecParse(text.data(), text.size(), &v) ? DecFormat(v, ct.scale, false, -1, 400, &out) : TPE_E_NUMBER;
    }
    if (rc == TPE_E_NUMBER && t.kind == Token::String && !ct.exact)
        return true;  // as the column would take it
    if (rc && tg.store) {
        *err = MakeError(rc,
                         (rc == TPE_E_RANGE ? "Numeric value out of range for column " : "Invalid number for column ") +
                             tg.column + ": " + text);
        return false;
    }
    if (rc || !ct.exact)
        return true;  // a column kept in doubles: the value is written below
    if (s < k)
        w.Drop(s);
    w.out[w.sig[k]] = QuoteString(out);
    return true;
}

// A text literal against a column of another type must be a value of that
// type: compared with a number column it is a number, with a date or time
// column a date or time, as the server converts it (a LIKE pattern is text).
// Values stored into a column are left to the column's own checks.
bool ComparedText(Work& w, size_t k, const Target& tg, Error* err)
{
    if (tg.store || !tg.bare || w.K(k + 1, "LIKE") || (k > 0 && w.K(k - 1, "LIKE")))
        return true;
    if (ArithOp(w, k + 1) || (k > 0 && ArithOp(w, k - 1)))
        return true;  // a part of an expression ('2024-' || m)
    const Token& t = w.T(k);
    if (t.len < 2 || w.src[t.pos + t.len - 1] != '\'')
        return true;  // not closed: the engine's syntax error
    const std::string& text = t.text;
    const ColType& ct = tg.type;
    if (IsIntType(ct.code) || ct.code == TPE_TYPE_NUMERIC || ct.code == TPE_TYPE_REAL || ct.code == TPE_TYPE_FLOAT) {
        DecView v;
        if (DecParse(text.data(), text.size(), &v))
            return true;
        *err = MakeError(TPE_E_NUMBER, "Invalid number for column " + tg.column + ": " + text);
        return false;
    }
    if (IsDateTimeType(ct.code)) {
        DtKind dk = ct.code == TPE_TYPE_DATE   ? DtKind::Date
                    : ct.code == TPE_TYPE_TIME ? DtKind::Time
                                               : DtKind::Timestamp;
        DateTime dt;
        if (ParseDateTime(text, dk, &dt) && ValidDateTime(dt, dk))
            return true;
        *err = MakeError(TPE_E_DATETIME, "Invalid date/time value for column " + tg.column + ": " + text);
        return false;
    }
    return true;
}

// The end (exclusive) of the operand that begins at k: a signed literal,
// marker, column, call, CAST, CASE ... END or parenthesised expression; k
// when it is none of them.
size_t OperandEnd(const Work& w, size_t k)
{
    size_t j = k;
    while (j < w.n() && (w.P(j, "-") || w.P(j, "+")))
        ++j;
    if (j >= w.n())
        return k;
    const Token& t = w.T(j);
    if (w.P(j, "("))
        return w.Close(j) < w.n() ? w.Close(j) + 1 : k;
    if (w.K(j, "CASE")) {
        int d = 0;
        for (size_t i = j; i < w.n(); ++i) {
            if (w.K(i, "CASE"))
                ++d;
            if (w.K(i, "END") && --d == 0)
                return i + 1;
        }
        return k;
    }
    if (t.kind == Token::Number || t.kind == Token::String || t.kind == Token::Param)
        return j + 1;
    if (IsName(t) && w.P(j + 1, "("))
        return w.Close(j + 1) < w.n() ? w.Close(j + 1) + 1 : k;
    size_t len = ColumnRefLen(w, j);
    return len ? j + len : k;
}

// Division by zero is an error, for every numeric type: the engine answers
// NULL. The divisor of each "/" and "%" passes through esql_divisor(),
// which refuses zero. Its opening is written after the operator, its close
// after the operand, so that the edits other passes make to the operand's
// tokens stay inside it. A CREATE is guarded too: the engine keeps the text
// of a view, a CHECK or a DEFAULT and evaluates it later, outside any
// statement this layer sees.
void Divisors(Work& w)
{
    for (size_t k = 0; k + 1 < w.n(); ++k) {
        if (w.Stop(k))
            return;
        if (!(w.P(k, "/") || w.P(k, "%")))
            continue;
        if (IsName(w.T(k + 1)) && AsciiCaseCmp(w.T(k + 1).text.c_str(), "esql_divisor") == 0)
            continue;  // guarded already (a stored definition read again)
        size_t e = OperandEnd(w, k + 1);
        if (e == k + 1)
            continue;
        w.after[w.sig[k]] += " esql_divisor(";
        w.after[w.sig[e - 1]] += ")";
    }
}

// Every row of INSERT ... VALUES gives one value per column it fills: the
// columns listed, else all of the table's. (An INSERT ... SELECT of the
// wrong width is the engine's to find; RecastEngineError words it alike.)
bool InsertValueCounts(Work& w, Error* err)
{
    if (!w.K(0, "INSERT") || w.an.tables.empty())
        return true;
    std::vector<std::string> cols;
    size_t k = InsertColumnList(w, &cols);
    size_t ncols = cols.size();
    if (ncols == 0) {
        const TableInfo& ti = w.schema.Table(w.an.tables[0].table);
        if (!ti.exists)
            return true;  // the engine names the missing table
        ncols = ti.cols.size();
    }
    if (!w.K(k, "VALUES"))
        return true;
    for (++k; w.P(k, "(") && w.Close(k) < w.n(); k += 2) {
        size_t c = w.Close(k), values = c > k + 1 ? 1 : 0;
        for (size_t j = k + 1; j < c; ++j)
            if (w.D(j) == w.D(k) + 1 && w.P(j, ","))
                ++values;
        if (values != ncols) {
            *err =
                MakeCodedError(TPE_E_VALUES, "Insert value list does not match column list: " + std::to_string(ncols) +
                                                 (ncols == 1 ? " column, " : " columns, ") + std::to_string(values) +
                                                 (values == 1 ? " value" : " values"));
            return false;
        }
        k = c;
        if (!w.P(k + 1, ","))
            break;
    }
    return true;
}

// ORDER BY items get the NULLs-high ordering.
void OrderNulls(Work& w)
{
    for (size_t k = 0; k + 1 < w.n(); ++k) {
        if (!(w.K(k, "ORDER") && w.K(k + 1, "BY")))
            continue;
        int base = w.D(k);
        size_t start = k + 2;
        for (size_t j = start;; ++j) {
            bool end = j >= w.n() || w.D(j) < base || (w.D(j) == base && w.P(j, ")")) ||
                       (w.D(j) == base && (w.K(j, "LIMIT") || w.K(j, "OFFSET") || w.K(j, "FOR") || w.K(j, "FETCH") ||
                                           w.K(j, "UNION") || w.K(j, "EXCEPT") || w.K(j, "INTERSECT") || w.P(j, ";")));
            if (end || (w.D(j) == base && w.P(j, ","))) {
                if (j > start) {
                    bool has = false;
                    for (size_t i = start; i < j; ++i)
                        if (w.D(i) == base && w.K(i, "NULLS"))
                            has = true;
                    if (!has)
                        w.after[w.sig[j - 1]] += w.K(j - 1, "DESC") ? " NULLS FIRST" : " NULLS LAST";
                }
                if (end)
                    break;
                start = j + 1;
            }
        }
        k = start;
    }
}

// The embedded database's name for a datetime CAST target, or nullptr.
const char* DateCast(const ColType& t)
{
    switch (t.code) {
    case TPE_TYPE_DATE:
        return "esql_cast_date";
    case TPE_TYPE_TIME:
        return "esql_cast_time";
    case TPE_TYPE_TIMESTAMP:
        return "esql_cast_timestamp";
    default:
        return nullptr;
    }
}

// CONVERT(SQL_type, value) as written by the escape translator: the type
// named in the declared-type words of this dialect.
const char* ConvertType(const std::string& odbc)
{
    static const struct {
        const char* odbc;
        const char* type;
    } k[] = {{"SQL_BIGINT", "BIGINT"},
             {"SQL_BINARY", "VARBINARY"},
             {"SQL_BIT", "BIT"},
             {"SQL_CHAR", "VARCHAR"},
             {"SQL_DATE", "DATE"},
             {"SQL_DECIMAL", "NUMERIC"},
             {"SQL_DOUBLE", "FLOAT"},
             {"SQL_FLOAT", "FLOAT"},
             {"SQL_INTEGER", "INTEGER"},
             {"SQL_LONGVARBINARY", "VARBINARY"},
             {"SQL_LONGVARCHAR", "VARCHAR"},
             {"SQL_NUMERIC", "NUMERIC"},
             {"SQL_REAL", "REAL"},
             {"SQL_SMALLINT", "SMALLINT"},
             {"SQL_TIME", "TIME"},
             {"SQL_TIMESTAMP", "TIMESTAMP"},
             {"SQL_TINYINT", "TINYINT"},
             {"SQL_VARBINARY", "VARBINARY"},
             {"SQL_VARCHAR", "VARCHAR"},
             {"SQL_WCHAR", "VARCHAR"},
             {"SQL_WVARCHAR", "VARCHAR"}};
    for (const auto& e : k)
        if (AsciiCaseCmp(e.odbc, odbc.c_str()) == 0)
            return e.type;
    return nullptr;
}

// Function calls: keyword-named functions, CONVERT and CASTs to datetime types.
void Functions(Work& w)
{
    for (size_t k = 0; k + 1 < w.n(); ++k) {
        if (w.Stop(k))
            return;
        if (w.T(k).kind != Token::Ident || !w.P(k + 1, "("))
            continue;
        if (k > 0 && w.P(k - 1, "."))
            continue;
        const std::string& name = w.T(k).text;
        for (const char* kw : {"insert", "left", "right", "user", "database"}) {
            if (AsciiCaseCmp(name.c_str(), kw) == 0 && !(k == 0 && AsciiCaseCmp(kw, "insert") == 0) &&
                !(AsciiCaseCmp(kw, "insert") == 0 && w.K(k + 2, "INTO")))
                w.out[w.sig[k]] = std::string("esql_") + kw;
        }
        size_t c = w.Close(k + 1);
        if (c >= w.n())
            continue;
        if (AsciiCaseCmp(name.c_str(), "convert") == 0 && k + 3 < c && IsName(w.T(k + 2)) && w.P(k + 3, ",")) {
            const char* type = ConvertType(w.T(k + 2).text);
            if (!type)
                continue;
            ColType t;
            ParseDeclType(type, &t);
            if (const char* fn = DateCast(t)) {
                w.out[w.sig[k]] = fn;
            } else {
                w.out[w.sig[k]] = "CAST";
                w.out[w.sig[c]] = std::string(" AS ") + type + ")";
            }
            w.Drop(k + 2);
            w.Drop(k + 3);
        } else if (AsciiCaseCmp(name.c_str(), "cast") == 0) {
            // CAST(x AS DATE|TIME|TIMESTAMP): the embedded database would make a number of it.
            for (size_t j = k + 2; j < c; ++j) {
                if (w.D(j) == w.D(k) + 1 && w.K(j, "AS")) {
                    ColType t;
                    if (ParseDeclType(w.Text(j + 1, c), &t) && t.known && DateCast(t)) {
                        w.out[w.sig[k]] = DateCast(t);
                        for (size_t i = j; i < c; ++i)
                            w.Drop(i);
                    } else if (t.known && t.code == TPE_TYPE_NUMERIC && w.P(c - 1, ")") &&
                               (t.exact || t.precision > kDoubleDigits)) {
                        // CAST(x AS NUMERIC(p,s)) wider than a double: the exact text,
                        // with the text affinity and ordering of such a column.
                        w.out[w.sig[k + 1]] = "(esql_numeric(";
                        for (size_t i = j; i < c; ++i)
                            w.Drop(i);
                        w.out[w.sig[c]] = ", " + std::to_string(t.precision) + ", " + std::to_string(t.scale) +
                                          ") AS TEXT) COLLATE " + kDecCollation;
                    } else if (t.known && t.code == TPE_TYPE_NUMERIC && w.P(c - 1, ")")) {
                        // A narrower NUMERIC(p,s): rounded to the scale and checked
                        // against the precision as a column of the type would be.
                        w.out[w.sig[k + 1]] = "(esql_numeric(";
                        w.out[w.sig[j]] = ", " + std::to_string(t.precision) + ", " + std::to_string(t.scale) + ") AS";
                    }
                    break;
                }
            }
        }
    }
}

void SpecialValues(Work& w)
{
    for (size_t k = 0; k < w.n(); ++k) {
        const char* fn = SpecialValueFunction(w.T(k));
        if (!fn || (k > 0 && w.P(k - 1, ".")) || w.P(k + 1, "(") || w.P(k + 1, "."))
            continue;
        w.out[w.sig[k]] = fn;
    }
}

// The value `expr` as a NUMERIC(p,s) column stores it: rounded to the
// scale and checked against the precision by esql_numeric (arithmetic
// computes in doubles, whose extra digits the column cannot hold), from the
// engine's text of it (a double's 15 significant digits, as the engine
// itself writes one into a text column). Other columns take it as it is.
bool StoresNumeric(const ColumnInfo* ci) { return ci && ci->type.known && ci->type.code == TPE_TYPE_NUMERIC; }

constexpr const char* kNumericOpen = "esql_numeric(CAST(";

// What follows the value after kNumericOpen for the column.
std::string NumericArgs(const ColumnInfo& ci)
{
    return " AS TEXT), " + std::to_string(ci.type.precision) + ", " + std::to_string(ci.type.scale) + ")";
}

std::string StoredAs(const ColumnInfo* ci, const std::string& expr)
{
    return StoresNumeric(ci) ? kNumericOpen + expr + NumericArgs(*ci) : expr;
}

// The columns an INSERT stores into, in the order of its values: its column
// list, or the table's columns (null for a name the table lacks).
std::vector<const ColumnInfo*> InsertTargets(const Work& w, const TableInfo& ti, size_t* after)
{
    std::vector<std::string> names;
    *after = InsertColumnList(w, &names);
    std::vector<const ColumnInfo*> cols;
    if (names.empty())
        for (const ColumnInfo& c : ti.cols)
            cols.push_back(&c);
    for (const std::string& n : names)
        cols.push_back(ti.Find(n));
    return cols;
}

// INSERT ... SELECT from token k: the rows pass through a CTE, each column
// as the table stores it, the row-id key (at key_pos, when given) checked
// by esql_key.
void InsertSelectRows(Work& w, size_t k, const std::vector<const ColumnInfo*>& cols, size_t key_pos,
                      const std::string& key_name)
{
    std::string names, sel;
    for (size_t i = 0; i < cols.size(); ++i) {
        std::string c = "esql_c" + std::to_string(i + 1);
        names += (i ? ", " : "") + c;
        sel += (i ? ", " : "") +
               (i == key_pos ? "esql_key(" + c + ", " + QuoteString(key_name) + ")" : StoredAs(cols[i], c));
    }
    w.out[w.sig[k]] = "WITH esql_rows(" + names + ") AS (" + w.out[w.sig[k]];
    w.after[w.sig[w.n() - 1]] += ") SELECT " + sel + " FROM esql_rows";
}

bool InsertSelect(const Work& w, size_t k) { return k < w.n() && (w.K(k, "SELECT") || w.K(k, "WITH") || w.P(k, "(")); }

// Values that INSERT and UPDATE store into NUMERIC columns from expressions:
// written through StoredAs. A single literal is written rounded by
// ParamsAndLiterals and a parameter by its bind; an INSERT ... SELECT into
// a table with a row-id key went through the CTE of RowIdKey already.
void StoredNumerics(Work& w)
{
    if (w.an.tables.empty())
        return;
    const TableInfo& ti = w.schema.Table(w.an.tables[0].table);
    bool any = false;
    for (const ColumnInfo& c : ti.cols)
        any = any || StoresNumeric(&c);
    if (!any)
        return;
    // The value in tokens [b, e) stored into ci.
    auto value = [&](size_t b, size_t e, const ColumnInfo* ci) {
        if (e <= b || !StoresNumeric(ci))
            return;
        if (e == b + 1 && (w.T(b).kind != Token::Ident || w.K(b, "NULL") || w.K(b, "DEFAULT")))
            return;
        if (e == b + 2 && (w.P(b, "-") || w.P(b, "+")) && w.T(b + 1).kind == Token::Number)
            return;
        w.out[w.sig[b]] = kNumericOpen + w.out[w.sig[b]];
        w.after[w.sig[e - 1]] += NumericArgs(*ci);
    };
    if (w.K(0, "INSERT")) {
        size_t k = 0;
        std::vector<const ColumnInfo*> cols = InsertTargets(w, ti, &k);
        if (w.K(k, "VALUES")) {
            ForEachInsertValue(w, k + 1, [&](size_t b, size_t e, size_t pos) {
                if (pos < cols.size())
                    value(b, e, cols[pos]);
                return true;
            });
        } else if (InsertSelect(w, k) && ti.rowid_key < 0) {
            InsertSelectRows(w, k, cols, cols.size(), "");
        }
        return;
    }
    if (w.K(0, "UPDATE")) {
        ForEachSetValue(w, [&](size_t col, size_t b, size_t e) {
            value(b, e, ti.Find(w.T(col).text));
            return true;
        });
    }
}

// NULL for a table's row-id key (a single INTEGER primary key). The
// embedded database would give such a column the next number in place of a
// NULL, where the server refuses it; the row id keeps inserts at their
// speed, so the refusal is made here, at no cost for the common forms: a
// NULL written in the text is refused at once, a column left out of an
// INSERT too, a parameter when its value is bound (Target::notnull), and
// any other expression through esql_key(), which fails on NULL.
bool RowIdKey(Work& w, std::vector<std::optional<Target>>& targets, Error* err)
{
    if (w.an.tables.empty())
        return true;
    const TableInfo& ti = w.schema.Table(w.an.tables[0].table);
    if (ti.rowid_key < 0)
        return true;
    const ColumnInfo& key = ti.cols[static_cast<size_t>(ti.rowid_key)];
    std::string name = w.an.tables[0].table + "." + key.name;
    auto refuse = [&]() {
        *err = MakeError(TPE_E_NOTNULL, "Null value not allowed for column " + name);
        return false;
    };
    // The value written for the key in tokens [b, e).
    auto value = [&](size_t b, size_t e) {
        if (e == b + 1 && w.K(b, "NULL"))
            return refuse();
        if (e == b + 1 && w.T(b).kind == Token::Param) {
            Target t = targets[b] ? *targets[b] : Target{true, key.type, key.name, true};
            t.notnull = name;
            targets[b] = t;
            return true;
        }
        if (e == b + 1 && w.T(b).kind == Token::Number)
            return true;
        if (e == b + 2 && (w.P(b, "-") || w.P(b, "+")) && w.T(b + 1).kind == Token::Number)
            return true;
        w.out[w.sig[b]] = "esql_key(" + w.out[w.sig[b]];
        w.after[w.sig[e - 1]] += ", " + QuoteString(name) + ")";
        return true;
    };
    if (w.K(0, "INSERT")) {
        std::vector<std::string> cols;
        size_t k = InsertColumnList(w, &cols);
        size_t pos = static_cast<size_t>(ti.rowid_key);
        if (!cols.empty()) {
            pos = cols.size();
            for (size_t i = 0; i < cols.size(); ++i)
                if (AsciiCaseCmp(cols[i].c_str(), key.name.c_str()) == 0)
                    pos = i;
            if (pos == cols.size())
                return refuse();  // left out: no value
        }
        if (w.K(k, "DEFAULT") && w.K(k + 1, "VALUES"))
            return refuse();
        if (w.K(k, "VALUES"))
            return ForEachInsertValue(w, k + 1,
                                      [&](size_t b, size_t e, size_t at) { return at != pos || value(b, e); });
        if (InsertSelect(w, k)) {
            // INSERT ... SELECT: the rows pass through a CTE whose key column is
            // checked.
            size_t after = 0;
            InsertSelectRows(w, k, InsertTargets(w, ti, &after), pos, name);
        }
        return true;
    }
    if (w.K(0, "UPDATE"))
        return ForEachSetValue(w, [&](size_t col, size_t b, size_t e) {
            return AsciiCaseCmp(w.T(col).text.c_str(), key.name.c_str()) != 0 || value(b, e);
        });
    return true;
}

// Outer joins written with the join marker: "a.x (+) = b.y" in the WHERE
// clause makes the table of a.x the optional side.  The table moves from the
// FROM list to a LEFT OUTER JOIN behind it, with those predicates as its ON
// condition, and the predicates in WHERE become 1 = 1.
void OuterJoins(Work& w, Error* err)
{
    auto marker = [&](size_t k) { return w.P(k, "(") && w.P(k + 1, "+") && w.P(k + 2, ")"); };
    struct Pred {
        size_t b, e;  // predicate tokens [b, e)
        size_t mark;  // index of the "(" of "(+)"
        std::string table;
        size_t from;  // the FROM of its query
    };
    std::vector<Pred> preds;
    for (size_t p = 0; p + 2 < w.n(); ++p) {
        if (!marker(p))
            continue;
        Pred pr{0, 0, p, "", 0};
        size_t cb = ColumnRefEndingAt(w, p - 1);
        if (p == 0 || cb == std::string::npos)
            continue;
        size_t len = p - cb;
        if (IsCompare(w, p + 3)) {
            // a.x (+) op operand
            size_t ob = p + 4, ol = ColumnRefLen(w, ob);
            if (ob >= w.n()) {
                *err =
                    MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: outer join marker (+) without an operand");
                return;
            }
            if (!ol)
                ol = 1;
            pr.b = cb;
            pr.e = ob + ol;
        } else if (cb >= 2 && IsCompare(w, cb - 1)) {
            // operand op a.x (+)
            size_t oe = cb - 2;
            size_t ob = ColumnRefEndingAt(w, oe);
            pr.b = ob == std::string::npos ? oe : ob;
            pr.e = p + 3;
        } else {
            continue;
        }
        if (len >= 3) {
            pr.table = Lower(w.T(p - 3).text);
        } else {
            // An unqualified column: the table that has it.
            for (const TableRef& tr : w.an.tables)
                if (!tr.table.empty() && w.schema.Table(tr.table).Find(w.T(cb).text)) {
                    pr.table = tr.alias;
                    break;
                }
        }
        // The FROM of the query that holds the predicate.
        size_t where = p;
        while (where > 0 && !(w.K(where, "WHERE") && w.D(where) <= w.D(p)))
            --where;
        size_t from = where;
        while (from > 0 && !(w.K(from, "FROM") && w.D(from) == w.D(where)))
            --from;
        if (!w.K(where, "WHERE") || !w.K(from, "FROM") || pr.table.empty()) {
            *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: outer join marker (+) not understood");
            return;
        }
        pr.from = from;
        preds.push_back(pr);
    }
    if (preds.empty())
        return;
    // FROM items of each query, and the joins that move behind them.
    std::map<size_t, std::vector<std::pair<size_t, size_t>>> items;
    for (const Pred& pr : preds) {
        if (items.count(pr.from))
            continue;
        std::vector<std::pair<size_t, size_t>>& list = items[pr.from];
        int d = w.D(pr.from);
        size_t s = pr.from + 1;
        for (size_t j = s;; ++j) {
            bool end = j >= w.n() || w.D(j) < d ||
                       (w.D(j) == d &&
                        (w.K(j, "WHERE") || w.K(j, "GROUP") || w.K(j, "ORDER") || w.K(j, "HAVING") || w.P(j, ")")));
            if (end || (w.D(j) == d && w.P(j, ","))) {
                list.push_back({s, j});
                s = j + 1;
                if (end)
                    break;
            }
        }
    }
    std::map<std::pair<size_t, std::string>, std::string> on;  // (from, table) -> ON condition
    std::vector<std::pair<size_t, std::string>> order;
    for (const Pred& pr : preds) {
        std::string cond;
        for (size_t j = pr.b; j < pr.e; ++j) {
            if (j >= pr.mark && j < pr.mark + 3)
                continue;
            cond += (cond.empty() ? "" : " ") + w.out[w.sig[j]];
        }
        auto key = std::make_pair(pr.from, pr.table);
        if (!on.count(key))
            order.push_back(key);
        on[key] += (on[key].empty() ? "" : " AND ") + cond;
        for (size_t j = pr.b; j < pr.e; ++j)
            w.Drop(j);
        w.out[w.sig[pr.b]] = "1 = 1";
    }
    for (const auto& key : order) {
        auto& list = items[key.first];
        size_t found = list.size();
        for (size_t i = 0; i < list.size(); ++i) {
            auto [s, e] = list[i];
            if (s >= e)
                continue;
            std::string alias = Lower(w.T(e - 1).text), table = Lower(w.T(s + ColumnRefLen(w, s) - 1).text);
            if (alias == key.second || table == key.second)
                found = i;
        }
        if (found == list.size() || list.size() < 2) {
            *err =
                MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: outer join table " + key.second + " not found");
            return;
        }
        auto [s, e] = list[found];
        std::string ref;
        for (size_t j = s; j < e; ++j)
            ref += (ref.empty() ? "" : " ") + w.out[w.sig[j]];
        for (size_t j = s; j < e; ++j)
            w.Drop(j);
        // Its comma goes with it.
        if (found + 1 < list.size())
            w.Drop(e);
        else
            w.Drop(s - 1);
        size_t last = list.back().second - 1;
        if (found + 1 == list.size())
            last = list[found - 1].second - 1;
        w.after[w.sig[last]] += " LEFT OUTER JOIN " + ref + " ON (" + on[key] + ")";
    }
}

// COALESCE, IFNULL, NVL, NULLIF, DECODE, MIN, MAX and CASE give the value of
// an exact NUMERIC column without its text affinity and ordering: such a call
// is written CAST(... AS TEXT) COLLATE esql_decimal, so that it compares with
// numbers, sorts and groups by value as the column does.
void ExactResults(Work& w)
{
    static const char* const kPassThrough[] = {"coalesce", "ifnull", "nvl", "nullif", "decode", "min", "max"};
    for (size_t k = 0; k < w.n(); ++k) {
        if (w.Stop(k))
            return;
        size_t last = w.n();  // the call's last token
        if (w.K(k, "CASE")) {
            int d = 0;
            for (size_t j = k; j < w.n(); ++j) {
                if (w.K(j, "CASE"))
                    ++d;
                if (w.K(j, "END") && --d == 0) {
                    last = j;
                    break;
                }
            }
        } else if (w.T(k).kind == Token::Ident && w.P(k + 1, "(") && !(k > 0 && w.P(k - 1, "."))) {
            bool pass = false;
            for (const char* f : kPassThrough)
                pass = pass || AsciiCaseCmp(w.T(k).text.c_str(), f) == 0;
            if (pass)
                last = w.Close(k + 1);
        }
        if (last >= w.n() || w.out[w.sig[k]].empty() || w.out[w.sig[last]].empty())
            continue;
        // Exact when any of its values may be: the arguments of a call, the
        // THEN and ELSE results of a CASE.
        std::vector<std::pair<size_t, size_t>> parts;
        if (w.K(k, "CASE")) {
            int d = 0, cd = 0;
            size_t from = 0;
            for (size_t j = k + 1; j <= last; ++j) {
                bool top = d == 0 && cd == 0;
                if (top && (w.K(j, "WHEN") || w.K(j, "ELSE") || j == last)) {
                    if (from)
                        parts.push_back({from, j});
                    from = 0;
                }
                if (top && (w.K(j, "THEN") || w.K(j, "ELSE")))
                    from = j + 1;
                if (w.P(j, "("))
                    ++d;
                if (w.P(j, ")"))
                    --d;
                if (w.K(j, "CASE"))
                    ++cd;
                if (w.K(j, "END") && j != last)
                    --cd;
            }
        } else {
            int d = 0;
            size_t from = k + 2;
            for (size_t j = k + 2; j <= last; ++j) {
                if (j == last || (d == 0 && w.P(j, ","))) {
                    parts.push_back({from, j});
                    from = j + 1;
                }
                if (w.P(j, "("))
                    ++d;
                if (w.P(j, ")"))
                    --d;
            }
        }
        bool exact = false;
        for (auto [b, e] : parts) {
            if (b >= e)
                continue;
            ColType t = ExprType(w.an, w.sig, b, e, w.schema);
            exact = exact || (t.code == TPE_TYPE_NUMERIC && t.exact);
        }
        if (!exact)
            continue;
        w.out[w.sig[k]] = "CAST(" + w.out[w.sig[k]];
        w.after[w.sig[last]] = " AS TEXT) COLLATE " + std::string(kDecCollation) + w.after[w.sig[last]];
    }
}

// The statement up to its trailing ";"s, which are dropped; a second
// statement or an empty one is refused.
bool OneStatement(Work& w, Error* err)
{
    size_t n = w.n();
    while (n > 0 && w.P(n - 1, ";")) {
        w.Drop(n - 1);
        --n;
    }
    for (size_t k = 0; k < n; ++k) {
        if (w.P(k, ";")) {
            *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: only one statement may be given");
            return false;
        }
    }
    w.sig.resize(n);
    w.depth.resize(n);
    w.Match();
    w.an.sig = w.sig;
    if (n == 0) {
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: the statement is empty");
        return false;
    }
    return true;
}

// Nesting (parentheses, CASE expressions, signs before signs) beyond what
// the embedded database compiles is refused before any pass looks into it.
bool NestingTaken(const Work& w, Error* err)
{
    int cases = 0, signs = 0;
    for (size_t k = 0; k < w.n(); ++k) {
        if (w.K(k, "CASE"))
            ++cases;
        if (w.K(k, "END") && cases > 0)
            --cases;
        signs = UnarySign(w, k) ? signs + 1 : 0;
        if (w.D(k) + cases + signs > kMaxNesting) {
            *err = MakeError(TPE_E_SYNTAX, "Statement nested too deeply: more than " + std::to_string(kMaxNesting) +
                                               " levels of parentheses, CASE expressions and signs");
            return false;
        }
    }
    return true;
}

// What the kind of a statement leaves to do.
enum class KindNext {
    Translate,  // a query, a change, a definition or another statement: on to the passes
    Done,       // nothing to rewrite (transaction control, grants)
    Refused,    // err says why
};

// The statement's kind from its first words; `first`: the first token after
// the opening parentheses.
KindNext Classify(Work& w, size_t first, Error* err)
{
    Analysis& an = w.an;
    const size_t n = w.n();
    if (w.K(first, "SELECT") || w.K(first, "WITH") || w.K(first, "VALUES")) {
        an.kind = StmtKind::Query;
    } else if (w.K(0, "INSERT") || w.K(0, "UPDATE") || w.K(0, "DELETE") || w.K(0, "REPLACE")) {
        an.kind = StmtKind::Dml;
    } else if (w.K(0, "CREATE") || w.K(0, "DROP") || w.K(0, "ALTER")) {
        an.kind = StmtKind::Ddl;
    } else if (w.K(0, "COMMIT") && (n == 1 || (n == 2 && w.K(1, "WORK")))) {
        an.kind = StmtKind::Commit;
        return KindNext::Done;
    } else if (w.K(0, "ROLLBACK") && (n == 1 || (n == 2 && w.K(1, "WORK")))) {
        an.kind = StmtKind::Rollback;
        return KindNext::Done;
    } else if (w.K(0, "BEGIN") || (w.K(0, "START") && w.K(1, "TRANSACTION")) || w.K(0, "END") || w.K(0, "COMMIT") ||
               w.K(0, "ROLLBACK") || w.K(0, "SAVEPOINT") || w.K(0, "RELEASE")) {
        // Transactions begin by themselves and end by the connection's calls
        // (autocommit, tpe_tm_end_trans): a statement that began or ended
        // one behind them would leave the caller's notion of it wrong, so
        // only COMMIT [WORK] and ROLLBACK [WORK], which act as the calls, are
        // taken.
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement at \"" + w.T(0).text +
                                           "\": transactions are controlled by SQL_ATTR_AUTOCOMMIT and SQLEndTran");
        return KindNext::Refused;
    } else if (w.K(0, "SET") && w.K(1, "TRANSACTION")) {
        an.kind = StmtKind::SetIsolation;
        std::string rest = Lower(w.Text(2, n));
        if (rest.find("read uncommitted") != std::string::npos)
            an.isolation = 0;
        else if (rest.find("read committed") != std::string::npos)
            an.isolation = 1;
        else if (rest.find("repeatable read") != std::string::npos)
            an.isolation = 2;
        else if (rest.find("serializable") != std::string::npos)
            an.isolation = 3;
        else {
            *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: unknown isolation level");
            return KindNext::Refused;
        }
        return KindNext::Done;
    } else if (w.K(0, "CALL")) {  // procedure statements are prepared by proc.cc
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: CALL is not allowed here");
        return KindNext::Refused;
    } else if (w.P(0, "{")) {
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: escape clause \"{\" not translated");
        return KindNext::Refused;
    } else if (w.K(0, "GRANT") || w.K(0, "REVOKE")) {
        an.kind = StmtKind::Other;  // everything is granted to everyone
        return KindNext::Done;
    } else if (w.K(0, "ATTACH") || w.K(0, "DETACH")) {
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement at \"" + w.T(0).text + "\"");
        return KindNext::Refused;
    } else {
        an.kind = StmtKind::Other;
    }
    return KindNext::Translate;
}

// PUB.name -> name; SYSPROGRESS.name -> "SYSPROGRESS.NAME", the catalog
// table of that name. False once cancelled.
bool SchemaQualifiers(Work& w)
{
    const size_t n = w.n();
    for (size_t k = 0; k + 2 < n; ++k) {
        if (w.Stop(k))
            return false;
        if (IsName(w.T(k)) && AsciiCaseCmp(w.T(k).text.c_str(), "PUB") == 0 && w.P(k + 1, ".") && IsName(w.T(k + 2)) &&
            !(k > 0 && w.P(k - 1, "."))) {
            w.Drop(k);
            w.Drop(k + 1);
        }
    }
    for (size_t k = 0; k + 2 < n; ++k) {
        if (IsName(w.T(k)) && AsciiCaseCmp(w.T(k).text.c_str(), "SYSPROGRESS") == 0 && w.P(k + 1, ".") &&
            IsName(w.T(k + 2)) && !(k > 0 && w.P(k - 1, "."))) {
            std::string name = w.T(k + 2).text;
            for (char& ch : name)
                ch = AsciiUpper(ch);
            w.out[w.sig[k]] = QuoteIdent("SYSPROGRESS." + name);
            w.Drop(k + 1);
            w.Drop(k + 2);
        }
    }
    return true;
}

// A change to the system catalog is refused.
bool CatalogUnchanged(const Work& w, Error* err)
{
    if (w.an.kind != StmtKind::Dml || w.an.tables.empty())
        return true;
    const std::string& t = w.an.tables[0].table;
    if (t == "_file" || t == "_field" || t == "_index" || t == "_index-field" ||
        t.compare(0, 12, "sysprogress.") == 0) {
        *err = MakeError(TPE_E_SYNTAX, "The system catalog is read-only: " + t);
        return false;
    }
    return true;
}

// A number literal written as the column it meets keeps it: REAL in single
// precision, NUMERIC rounded to its scale, so that it compares with what is
// fetched.
void StoredNumber(Work& w, size_t k, const Target& tg)
{
    const Token& t = w.T(k);
    const ColType& ct = tg.type;
    double v = CStrtod(t.text.c_str(), nullptr);
    char buf[400];
    if (ct.code == TPE_TYPE_REAL && std::isfinite(v) && std::isfinite(static_cast<float>(v))) {
        if (FormatGeneral(static_cast<float>(v), 17, buf, sizeof buf) > 0)
            w.out[w.sig[k]] = buf;
    } else if (ct.code == TPE_TYPE_NUMERIC && std::isfinite(v)) {
        size_t dot = t.text.find('.');
        bool exp = t.text.find_first_of("eE") != std::string::npos;
        if ((exp || (dot != std::string::npos && t.text.size() - dot - 1 > static_cast<size_t>(ct.scale))) &&
            FormatFixed(v, ct.scale, buf, sizeof buf) > 0)
            w.out[w.sig[k]] = buf;
    }
}

// The parameter markers' targets, and the literals that meet a column
// written as the column keeps its values. False when refused (err) or
// cancelled (w.cancelled).
bool ParamsAndLiterals(Work& w, const std::vector<std::optional<Target>>& targets, Error* err)
{
    for (size_t k = 0; k < w.n(); ++k) {
        if (w.Stop(k))
            return false;
        const Token& t = w.T(k);
        if (t.kind == Token::Param)
            w.an.params.push_back(targets[k] ? *targets[k] : Target{});
        if (!targets[k])
            continue;
        const Target& tg = *targets[k];
        if (t.kind == Token::String && !ComparedText(w, k, tg, err))
            return false;
        if ((t.kind == Token::Number || t.kind == Token::String) && tg.type.code == TPE_TYPE_NUMERIC &&
            (tg.type.exact || tg.store)) {
            if (!NumericLiteral(w, k, tg, err))
                return false;
            if (tg.type.exact)
                continue;
        }
        if (t.kind == Token::String && IsDateTimeType(tg.type.code)) {
            DtKind dk = tg.type.code == TPE_TYPE_DATE   ? DtKind::Date
                        : tg.type.code == TPE_TYPE_TIME ? DtKind::Time
                                                        : DtKind::Timestamp;
            DateTime dt;
            if (ParseDateTime(t.text, dk, &dt) && ValidDateTime(dt, dk))
                w.out[w.sig[k]] = QuoteString(FormatDateTime(dt, dk));
        }
        if (t.kind == Token::Number && t.text.find_first_of("eE.") != std::string::npos)
            StoredNumber(w, k, tg);
    }
    return true;
}

// The end of a query: FOR UPDATE / FOR READ ONLY / FOR FETCH ONLY at the
// outer level are dropped; SELECT TOP n becomes LIMIT n.
void QueryEnd(Work& w, size_t first)
{
    const size_t n = w.n();
    for (size_t k = 0; k + 1 < n; ++k) {
        if (w.D(k) == 0 && w.K(k, "FOR") &&
            (w.K(k + 1, "UPDATE") || (w.K(k + 1, "READ") && w.K(k + 2, "ONLY")) ||
             (w.K(k + 1, "FETCH") && w.K(k + 2, "ONLY")))) {
            for (size_t j = k; j < n; ++j)
                w.Drop(j);
            break;
        }
    }
    size_t s = first;
    if (!w.K(s, "SELECT"))
        return;
    size_t t = w.K(s + 1, "DISTINCT") || w.K(s + 1, "ALL") ? s + 2 : s + 1;
    if (w.K(t, "TOP") && t + 1 < n && w.T(t + 1).kind == Token::Number) {
        std::string lim = " LIMIT " + w.T(t + 1).text;
        w.Drop(t);
        w.Drop(t + 1);
        size_t last = n;
        while (last > 0 && w.out[w.sig[last - 1]].empty())
            --last;
        if (last > 0)
            w.after[w.sig[last - 1]] += lim;
    }
}

// The rewritten text: every token as edited, with what was added after it.
std::string Written(const Work& w, size_t size)
{
    std::string sql;
    sql.reserve(size + 32);
    size_t limit = w.n() ? w.sig[w.n() - 1] + 1 : 0;
    for (size_t i = 0; i < limit; ++i) {
        w.out.AppendTo(i, &sql);
        auto a = w.after.find(i);
        if (a != w.after.end())
            sql += a->second;
    }
    return sql;
}

// The first token of the query of CREATE [...] VIEW name [(cols)] AS query,
// or n() when the statement is no such CREATE.
size_t ViewQuery(const Work& w)
{
    size_t k = 1;
    while (k < w.n() && !w.K(k, "VIEW") && !w.K(k, "TABLE") && !w.P(k, "("))
        ++k;
    if (!w.K(k, "VIEW"))
        return w.n();
    while (k < w.n() && !(w.D(k) == 0 && w.K(k, "AS")))
        ++k;
    return k + 1 < w.n() ? k + 1 : w.n();
}

// The passes over a query, a change or a definition, in order. False when
// refused (err set) or cancelled (err left clear).
bool Rewrite(Work& w, size_t first, Error* err)
{
    const StmtKind kind = w.an.kind;
    const bool queryOrDml = kind == StmtKind::Query || kind == StmtKind::Dml;
    if (!SchemaQualifiers(w))
        return false;
    CollectTables(w);
    if (w.cancelled)
        return false;
    if (kind == StmtKind::Query)
        CollectSelectItems(w);
    if (!CatalogUnchanged(w, err))
        return false;
    if (kind == StmtKind::Ddl && !TableDdl(w, err))
        return false;
    if (kind == StmtKind::Dml && !InsertValueCounts(w, err))
        return false;
    if (queryOrDml && !GroupedQueries(w, err))
        return false;
    // The query of a CREATE VIEW meets its columns as any query does.
    const bool create = kind == StmtKind::Ddl && w.K(0, "CREATE");
    const bool view = create && ViewQuery(w) < w.n();
    std::vector<std::optional<Target>> targets(w.n());
    if (queryOrDml || view)
        FindTargets(w, targets);
    if (queryOrDml || create)
        Divisors(w);
    if (w.cancelled)
        return false;
    if (kind == StmtKind::Dml && !RowIdKey(w, targets, err))
        return false;
    if (kind == StmtKind::Dml)
        StoredNumerics(w);
    if (!ParamsAndLiterals(w, targets, err))
        return false;
    if (queryOrDml || kind == StmtKind::Ddl)
        Functions(w);
    // The query of a view is stored and run later as it is written here.
    if (queryOrDml || view)
        SpecialValues(w);
    if (w.cancelled)
        return false;
    if (queryOrDml || view) {
        OuterJoins(w, err);
        if (err->code)
            return false;
        ExactResults(w);
        if (w.cancelled)
            return false;
    }
    if (kind == StmtKind::Query) {
        OrderNulls(w);
        QueryEnd(w, first);
    }
    return true;
}

// CREATE VIEW: its query is refused as the same query on its own would be
// (the engine takes a view whose query it cannot run and fails only when the
// view is used). The types of the view's columns, inferred from its query as
// a query's result columns are, are written into the definition for the
// schema to read back (the engine keeps no type for a column made from an
// expression); left out when the query's columns cannot all be typed.
bool ViewColumnTypes(Work& w, size_t query, Error* err, const std::atomic<bool>* cancel)
{
    Analysis sub;
    if (!Translate(w.src.substr(w.T(query).pos), w.schema, &sub, err, cancel))
        return false;
    if (sub.kind != StmtKind::Query)
        return true;
    if (!w.schema.Compiles(sub.sql, err))
        return false;
    if (!sub.items_ok)
        return true;
    std::string decls;
    auto add = [&decls](const ColType& t) { decls += (decls.empty() ? "" : ";") + DeclText(t); };
    for (const SelectItem& it : sub.items) {
        if (!it.star) {
            add(ResultColumnType(sub, static_cast<size_t>(&it - sub.items.data()), InferItemType(sub, it, w.schema),
                                 w.schema));
            continue;
        }
        for (const TableRef& t : sub.tables) {
            if (!it.star_table.empty() && it.star_table != t.alias && it.star_table != t.table)
                continue;
            if (t.table.empty())
                return true;
            for (const ColumnInfo& c : w.schema.Table(t.table).cols)
                add(c.type);
        }
    }
    // Before the AS that starts the query: the engine keeps the definition
    // from the view's name on.
    if (query >= 2)
        w.after[w.sig[query - 2]] += std::string(" ") + kViewTypesMark + decls + "*/";
    return true;
}

}  // namespace esql::sqltext

namespace esql {

std::string GuardStoredDefinition(const std::string& stored)
{
    using namespace sqltext;
    Schema none(nullptr);
    Analysis an;
    an.toks = Tokenize(stored);
    Work w(stored, an.toks, none, an, nullptr);
    Divisors(w);
    return w.after.empty() ? stored : Written(w, stored.size());
}

bool Translate(const std::string& text, Schema& schema, Analysis* an, Error* err, const std::atomic<bool>* cancel)
{
    using namespace sqltext;
    *an = Analysis();
    an->toks = Tokenize(text);
    Work w(text, an->toks, schema, *an, cancel);
    auto cancelled = [&] { return Fail(err, TPE_E_CANCELLED, "Operation cancelled"), false; };
    if (w.Stop(0))
        return cancelled();
    schema.Refresh();
    if (!OneStatement(w, err) || !NestingTaken(w, err))
        return false;
    size_t first = 0;
    while (first < w.n() && w.P(first, "("))
        ++first;
    switch (Classify(w, first, err)) {
    case KindNext::Done:
        return true;
    case KindNext::Refused:
        return false;
    case KindNext::Translate:
        break;
    }
    if (!Rewrite(w, first, err))
        return err->code != 0 ? false : cancelled();
    if (an->kind == StmtKind::Ddl && w.K(0, "CREATE")) {
        const size_t query = ViewQuery(w);
        if (query < w.n() && !ViewColumnTypes(w, query, err, cancel))
            return false;
    }
    an->sql = Written(w, text.size());
    return true;
}

}  // namespace esql
