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
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "decimal.h"
#include "esql_int.h"

namespace esql {

namespace {

using Toks = std::vector<Token>;

bool IsIdentStart(unsigned char c) { return isalpha(c) || c == '_' || c >= 0x80; }
bool IsIdentChar(unsigned char c) { return isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

// The tokens of s, at most max_sig of them significant.
Toks Tokenize(const std::string& s, size_t max_sig = SIZE_MAX)
{
    Toks out;
    // A token takes a byte at least: one allocation up front instead of a
    // growing vector that moves every token again (pages never written are
    // never touched).
    if (max_sig == SIZE_MAX)
        out.reserve(s.size() / 2 + 8);
    size_t i = 0, n = s.size(), sig = 0;
    auto push = [&](Token::Kind k, size_t b, std::string text) {
        if (k != Token::Space)
            ++sig;
        out.push_back(Token{k, b, i - b, std::move(text)});
    };
    while (i < n && sig < max_sig) {
        size_t b = i;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (isspace(c)) {
            while (i < n && isspace(static_cast<unsigned char>(s[i])))
                ++i;
            push(Token::Space, b, "");
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
            push(Token::Space, b, "");
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
            push(Token::Space, b, "");
        } else if (c == '\'' || c == '"') {
            std::string v;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == static_cast<char>(c)) {
                    if (i + 1 < n && s[i + 1] == static_cast<char>(c)) {
                        v += s[i];
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                v += s[i++];
            }
            (void)closed;
            push(c == '\'' ? Token::String : Token::QIdent, b, std::move(v));
        } else if (isdigit(c) || (c == '.' && i + 1 < n && isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-'))
                    ++j;
                if (j < n && isdigit(static_cast<unsigned char>(s[j]))) {
                    i = j;
                    while (i < n && isdigit(static_cast<unsigned char>(s[i])))
                        ++i;
                }
            }
            push(Token::Number, b, s.substr(b, i - b));
        } else if (IsIdentStart(c)) {
            while (i < n && IsIdentChar(static_cast<unsigned char>(s[i])))
                ++i;
            push(Token::Ident, b, s.substr(b, i - b));
        } else if (c == '?') {
            ++i;
            push(Token::Param, b, "?");
        } else {
            static const char* two[] = {"<=", ">=", "<>", "!=", "||", "=="};
            bool done = false;
            for (const char* t : two) {
                if (i + 1 < n && s[i] == t[0] && s[i + 1] == t[1]) {
                    i += 2;
                    push(Token::Op, b, t);
                    done = true;
                    break;
                }
            }
            if (!done) {
                ++i;
                bool op = strchr("=<>+-*/%", c) != nullptr;
                push(op ? Token::Op : Token::Punct, b, std::string(1, static_cast<char>(c)));
            }
        }
    }
    return out;
}

const char* const kReserved[] = {
    "SELECT", "FROM",  "WHERE", "GROUP",    "HAVING", "ORDER",  "BY",     "UNION",   "INTERSECT", "EXCEPT",
    "AS",     "ON",    "JOIN",  "INNER",    "LEFT",   "RIGHT",  "FULL",   "OUTER",   "CROSS",     "NATURAL",
    "AND",    "OR",    "NOT",   "NULL",     "IS",     "IN",     "LIKE",   "BETWEEN", "CASE",      "WHEN",
    "THEN",   "ELSE",  "END",   "DISTINCT", "ALL",    "SET",    "VALUES", "INTO",    "LIMIT",     "OFFSET",
    "FOR",    "USING", "ASC",   "DESC",     "ESCAPE", "EXISTS", "WITH",   "TOP",     "FETCH",     "NULLS"};

bool Reserved(const Token& t)
{
    if (t.kind != Token::Ident)
        return false;
    for (const char* w : kReserved)
        if (strcasecmp(t.text.c_str(), w) == 0)
            return true;
    return false;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string QuoteIdent(const std::string& s)
{
    std::string r = "\"";
    for (char c : s) {
        r += c;
        if (c == '"')
            r += '"';
    }
    return r + "\"";
}

std::string QuoteString(const std::string& s)
{
    std::string r = "'";
    for (char c : s) {
        r += c;
        if (c == '\'')
            r += '\'';
    }
    return r + "'";
}

// Names of tables, views, indexes and columns: as wide as the catalog's.
constexpr size_t kMaxName = 32;

// Deepest nesting of parentheses and CASE expressions taken; the embedded
// database's own parser gives up well before.
constexpr int kMaxNesting = 200;

// Text edits of a statement by token index: a token's text stays its own
// until it is first reached through operator[]; only edited tokens are held.
class Edits {
public:
    Edits(const std::string& src, const Toks& toks) : src_(src), toks_(toks) {}
    std::string& operator[](size_t i)
    {
        auto it = edits_.find(i);
        if (it == edits_.end())
            it = edits_.emplace(i, src_.substr(toks_[i].pos, toks_[i].len)).first;
        return it->second;
    }
    // Appends token i's text, edited or not, to sql.
    void AppendTo(size_t i, std::string* sql) const
    {
        auto it = edits_.find(i);
        if (it != edits_.end())
            *sql += it->second;
        else
            sql->append(src_, toks_[i].pos, toks_[i].len);
    }

private:
    const std::string& src_;
    const Toks& toks_;
    std::unordered_map<size_t, std::string> edits_;
};

// Text added after a token, by token index; most tokens have none.
using Additions = std::unordered_map<size_t, std::string>;

// Tokens between polls of the cancel mark in the passes over a statement.
constexpr size_t kPollEvery = 4096;

// The statement being translated: significant tokens and the text edits.
// Every pass walks the significant tokens once; matching parentheses are
// found in a table built up front, so that translation takes time linear in
// the tokens.
struct Work : SigTokens {
    const std::string& src;
    Toks& toks;
    std::vector<int> depth;     // paren depth before each significant token
    std::vector<size_t> match;  // index of the matching ")" of each "(" (n() when none)
    Edits out;                  // replacement text per token (original by default)
    Additions after;            // text added after a token
    Schema& schema;
    Analysis& an;
    const std::atomic<bool>* cancel;  // set by another thread to stop the translation
    bool cancelled = false;

    Work(const std::string& s, Toks& t, Schema& sc, Analysis& a, const std::atomic<bool>* c)
        : src(s), toks(t), out(s, t), schema(sc), an(a), cancel(c)
    {
        tv = &toks;
        int d = 0;
        for (size_t i = 0; i < toks.size(); ++i) {
            if (toks[i].kind == Token::Space)
                continue;
            sig.push_back(i);
            depth.push_back(d);
            if (toks[i].kind == Token::Punct && toks[i].text == "(")
                ++d;
            if (toks[i].kind == Token::Punct && toks[i].text == ")")
                --d;
        }
        // depth[] holds the depth before the token; a ")" is at the inner depth.
        Match();
    }
    // The matching parentheses of the significant tokens [0, n()).
    void Match()
    {
        match.assign(n(), n());
        std::vector<size_t> open;
        for (size_t k = 0; k < n(); ++k) {
            if (P(k, "(")) {
                open.push_back(k);
            } else if (P(k, ")") && !open.empty()) {
                match[open.back()] = k;
                open.pop_back();
            }
        }
    }
    // Index of the ")" matching the "(" at k, or n().
    size_t Close(size_t k) const { return k < match.size() ? match[k] : n(); }
    // True (from then on) once the translation is asked to stop; looks at the
    // mark every kPollEvery tokens.
    bool Stop(size_t k)
    {
        if (!cancelled && k % kPollEvery == 0 && cancel && cancel->load(std::memory_order_relaxed))
            cancelled = true;
        return cancelled;
    }
    // Depth at which token k stands (")" counted inside).
    int D(size_t k) const { return depth[k]; }
    void Drop(size_t k) { out[sig[k]].clear(); }
    std::string Text(size_t a, size_t b) const
    {  // original text of sig tokens [a, b)
        if (a >= b)
            return "";
        size_t s = toks[sig[a]].pos, e = toks[sig[b - 1]].pos + toks[sig[b - 1]].len;
        return src.substr(s, e - s);
    }
};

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
        if (strcasecmp(t.text.c_str(), e.word) == 0)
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
                if (len >= 3 && strcasecmp(w.T(j + len - 3).text.c_str(), "SYSPROGRESS") == 0)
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
            ++k;
            while (w.P(k, "(")) {
                size_t c = w.Close(k), pos = 0, item = k + 1;
                for (size_t j = k + 1; j <= c && j < w.n(); ++j) {
                    if (j == c || (w.D(j) == w.D(k) + 1 && w.P(j, ","))) {
                        size_t b = item, len = j - item;
                        if (len == 2 && (w.P(b, "-") || w.P(b, "+")) && w.T(b + 1).kind == Token::Number)
                            ++b, --len;
                        if (len == 1 && value(b) && pos < cols.size()) {
                            if (const ColumnInfo* ci = ti.Find(cols[pos]))
                                SetTarget(w, targets, b, Target{true, ci->type, ci->name, true});
                        }
                        ++pos;
                        item = j + 1;
                    }
                }
                k = c + 1;
                if (!w.P(k, ","))
                    break;
                ++k;
            }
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
// tokens stay inside it.
void Divisors(Work& w)
{
    for (size_t k = 0; k + 1 < w.n(); ++k) {
        if (w.Stop(k))
            return;
        if (!(w.P(k, "/") || w.P(k, "%")))
            continue;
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

// Grouped queries: a query with GROUP BY, or with an aggregate in its
// select list, selects only grouped columns, aggregates of any column and
// constants (the engine would take a column's value from any row of the
// group).

// An aggregate call at k: COUNT, SUM, AVG, MIN or MAX of one argument.
bool Aggregate(const Work& w, size_t k)
{
    if (w.T(k).kind != Token::Ident || !w.P(k + 1, "(") || (k > 0 && w.P(k - 1, ".")))
        return false;
    static const char* const kAggregates[] = {"count", "sum", "avg", "min", "max"};
    bool named = false;
    for (const char* a : kAggregates)
        named = named || strcasecmp(w.T(k).text.c_str(), a) == 0;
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
        if (strcasecmp(e.odbc, odbc.c_str()) == 0)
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
            if (strcasecmp(name.c_str(), kw) == 0 && !(k == 0 && strcasecmp(kw, "insert") == 0) &&
                !(strcasecmp(kw, "insert") == 0 && w.K(k + 2, "INTO")))
                w.out[w.sig[k]] = std::string("esql_") + kw;
        }
        size_t c = w.Close(k + 1);
        if (c >= w.n())
            continue;
        if (strcasecmp(name.c_str(), "convert") == 0 && k + 3 < c && IsName(w.T(k + 2)) && w.P(k + 3, ",")) {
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
        } else if (strcasecmp(name.c_str(), "cast") == 0) {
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
        size_t pos = static_cast<size_t>(ti.rowid_key), ncols = ti.cols.size();
        if (!cols.empty()) {
            pos = cols.size();
            for (size_t i = 0; i < cols.size(); ++i)
                if (strcasecmp(cols[i].c_str(), key.name.c_str()) == 0)
                    pos = i;
            if (pos == cols.size())
                return refuse();  // left out: no value
            ncols = cols.size();
        }
        if (w.K(k, "DEFAULT") && w.K(k + 1, "VALUES"))
            return refuse();
        if (w.K(k, "VALUES")) {
            ++k;
            while (w.P(k, "(")) {
                size_t c = w.Close(k), item = k + 1, at = 0;
                for (size_t j = k + 1; j <= c && j < w.n(); ++j) {
                    if (j == c || (w.D(j) == w.D(k) + 1 && w.P(j, ","))) {
                        if (at++ == pos && !value(item, j))
                            return false;
                        item = j + 1;
                    }
                }
                k = c + 1;
                if (!w.P(k, ","))
                    break;
                ++k;
            }
        } else if (k < w.n() && (w.K(k, "SELECT") || w.K(k, "WITH") || w.P(k, "("))) {
            // INSERT ... SELECT: the rows pass through a CTE whose key column is
            // checked.
            std::string cols, sel;
            for (size_t i = 0; i < ncols; ++i) {
                std::string c = "esql_c" + std::to_string(i + 1);
                cols += (i ? ", " : "") + c;
                sel += (i ? ", " : "") + (i == pos ? "esql_key(" + c + ", " + QuoteString(name) + ")" : c);
            }
            w.out[w.sig[k]] = "WITH esql_rows(" + cols + ") AS (" + w.out[w.sig[k]];
            w.after[w.sig[w.n() - 1]] += ") SELECT " + sel + " FROM esql_rows";
        }
        return true;
    }
    if (w.K(0, "UPDATE")) {
        size_t k = 0;
        while (k < w.n() && !w.K(k, "SET"))
            ++k;
        for (size_t j = k + 1; j + 2 < w.n() && !(w.D(j) == 0 && w.K(j, "WHERE")); ++j) {
            if (!(w.D(j) == 0 && IsName(w.T(j)) && w.P(j + 1, "=") && (w.P(j - 1, ",") || j == k + 1)))
                continue;
            if (strcasecmp(w.T(j).text.c_str(), key.name.c_str()) != 0)
                continue;
            size_t e = j + 2;
            while (e < w.n() && !(w.D(e) == 0 && (w.P(e, ",") || w.K(e, "WHERE"))))
                ++e;
            if (!value(j + 2, e))
                return false;
        }
    }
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

// The type of the expression in significant tokens [b, e) (select-item
// inference); sig: the significant tokens of a.toks.
ColType ExprType(const Analysis& a, const std::vector<size_t>& sig, size_t b, size_t e, Schema& schema);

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
                pass = pass || strcasecmp(w.T(k).text.c_str(), f) == 0;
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

// CREATE TABLE / ALTER TABLE ADD: one column definition in sig tokens [b, e).
// What a CREATE TABLE's column definitions need to know of the whole table.
struct TableShape {
    std::vector<std::string> pk_cols;  // lower-case names in a table-level PRIMARY KEY
    bool InPk(const std::string& col) const
    {
        std::string l = Lower(col);
        for (const std::string& c : pk_cols)
            if (c == l)
                return true;
        return false;
    }
};

// The CHECK constraints that make the database refuse a value its column
// type cannot hold, as the server refuses it: not a number (esql_n_),
// outside the type's range (esql_r_), not a valid date or time (esql_d_).
// The engine itself then refuses such values on every write path (INSERT,
// UPDATE, INSERT ... SELECT, procedure bodies, expressions); DbError maps
// the constraint names to their SQLCODEs.
std::string TypeChecks(const std::string& col, const ColType& t, bool rowid)
{
    std::string q = QuoteIdent(col);
    auto check = [&](const char* tag, const std::string& cond) {
        return " CONSTRAINT " + QuoteIdent(std::string("esql_") + tag + "_" + col) + " CHECK (" + cond + ")";
    };
    // Every number sorts before every text and blob, and the column's numeric
    // affinity leaves '' a text: "q < ''" holds for a number (and NULL) only.
    // Plain comparisons keep the checks off the insert path's cost (a function
    // call or an IN list per row is measurable).
    // The row id takes integers only (the database refuses anything else
    // itself, SQLITE_MISMATCH): its range is all that is left to check.
    std::string number = rowid ? std::string() : check("n", q + " < ''");
    auto range = [&](const char* lo, const char* hi) { return check("r", q + " BETWEEN " + lo + " AND " + hi); };
    switch (t.code) {
    case TPE_TYPE_INTEGER:
        return number + range("-2147483648", "2147483647");
    case TPE_TYPE_SMALLINT:
        return number + range("-32768", "32767");
    case TPE_TYPE_TINYINT:
        return number + range("-128", "127");
    case TPE_TYPE_BIGINT:
        return number + range("-9223372036854775808", "9223372036854775807");
    case TPE_TYPE_BIT:
        return number;
    case TPE_TYPE_REAL:
        return number + range("-3.4028234663852886e38", "3.4028234663852886e38");
    case TPE_TYPE_FLOAT:
        return number + range("-1.7976931348623157e308", "1.7976931348623157e308");
    case TPE_TYPE_NUMERIC: {
        // Decimal text: digits with a sign, a point or an exponent, nothing
        // else (numbers of arithmetic come as their text too).
        if (t.exact || t.precision > kDoubleDigits)
            return check("n", q + " GLOB '*[0-9]*' AND " + q + " NOT GLOB '*[^0-9.eE+-]*'");
        int digits = static_cast<int>(t.precision) - t.scale;
        return number + check("r", "abs(" + q + ") < 1e" + std::to_string(digits < 0 ? 0 : digits));
    }
    // A date or time is kept as its canonical text; one the calendar does not
    // have (2024-02-30) comes back changed from the date functions.
    case TPE_TYPE_DATE:
        return check("d", "date(" + q + ", '+0 days') IS " + q);
    case TPE_TYPE_TIME:
        return check("d", "time(" + q + ", '+0 days') IS " + q);
    case TPE_TYPE_TIMESTAMP:
        return check("d", "strftime('%Y-%m-%d %H:%M:%f', " + q + ", '+0 days') IS " + q);
    default:
        return "";
    }
}

bool ColumnDef(Work& w, size_t b, size_t e, TableShape* shape, Error* err)
{
    if (b >= e || !IsName(w.T(b)))
        return true;
    static const char* const kStop[] = {"NOT",        "NULL",       "DEFAULT", "PRIMARY",   "UNIQUE", "CHECK",
                                        "REFERENCES", "CONSTRAINT", "COLLATE", "GENERATED", "AS",     "AUTOINCREMENT"};
    for (const char* s : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
        if (w.K(b, s))
            return true;
    std::string col = w.T(b).text;
    if (col.size() > kMaxName) {
        *err = MakeError(TPE_E_SYNTAX, "Identifier too long (" + std::to_string(kMaxName) + " bytes at most): " + col);
        return false;
    }
    size_t j = b + 1, type_end = b + 1;
    for (; j < e; ++j) {
        bool stop = false;
        for (const char* s : kStop)
            if (w.K(j, s))
                stop = true;
        if (stop || !(w.T(j).kind == Token::Ident))
            break;
        type_end = j + 1;
    }
    if (type_end < e && w.P(type_end, "("))
        type_end = w.Close(type_end) + 1;
    if (type_end > e)
        type_end = e;
    if (type_end == b + 1)
        return true;  // no declared type
    std::string decl = w.Text(b + 1, type_end);
    ColType t;
    if (!ParseDeclType(decl, &t)) {
        *err = MakeError(TPE_E_SYNTAX, "Invalid data type, width or precision for column " + col + ": " + decl);
        return false;
    }
    std::string& tail = w.after[w.sig[type_end - 1]];
    // A primary key column is NOT NULL, as the server has it (the embedded
    // database would let NULL in; for an INTEGER key, its row id, see RowIdKey).
    bool pk = shape && shape->InPk(col), not_null = false;
    for (size_t k = type_end; k < e; ++k) {
        if (w.K(k, "PRIMARY") && w.K(k + 1, "KEY"))
            pk = true;
        if (w.K(k, "NOT") && w.K(k + 1, "NULL"))
            not_null = true;
    }
    if (pk && !not_null)
        tail += " NOT NULL";
    // A DEFAULT value is a literal or a special value; double-quoted text is
    // a name, which the engine would store as a string.
    for (size_t k = type_end; k + 1 < e; ++k) {
        if (w.K(k, "DEFAULT") && w.T(k + 1).kind == Token::QIdent) {
            *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: the DEFAULT value of column " + col +
                                               " is the name \"" + w.T(k + 1).text + "\", not a value");
            return false;
        }
    }
    if ((IsCharType(t.code) || IsBinaryType(t.code)) && t.precision < TPE_MAX_WIDTH) {
        std::string q = QuoteIdent(col);
        tail += " CONSTRAINT " + QuoteIdent("esql_w_" + col) + " CHECK (length(CAST(" + q +
                " AS BLOB)) <= " + std::to_string(t.precision) + ")";
    } else if (IsCharType(t.code) || IsBinaryType(t.code)) {
        std::string q = QuoteIdent(col);
        tail += " CONSTRAINT " + QuoteIdent("esql_w_" + col) + " CHECK (length(CAST(" + q +
                " AS BLOB)) <= " + std::to_string(TPE_MAX_WIDTH) + ")";
    } else if (t.code == TPE_TYPE_NUMERIC && (t.exact || t.precision > kDoubleDigits)) {
        // Wider than a double: decimal text ordered by value (decimal.h).
        w.out[w.sig[b + 1]] =
            std::string(kExactTypeName) + "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
        for (size_t k = b + 2; k < type_end; ++k)
            w.Drop(k);
        tail += std::string(" COLLATE ") + kDecCollation + TypeChecks(col, t, false);
        // A DEFAULT number is stored as such a text too.
        for (size_t k = type_end; k + 1 < e; ++k) {
            if (!w.K(k, "DEFAULT"))
                continue;
            size_t v = k + 1, sign = 0;
            if ((w.P(v, "-") || w.P(v, "+")) && v + 1 < e)
                sign = v++;
            if (w.T(v).kind != Token::Number && !(w.T(v).kind == Token::String && !sign))
                break;
            std::string text = (sign ? w.T(sign).text : "") + w.T(v).text, out;
            int32_t rc = DecCanonical(text.data(), text.size(), t.precision, t.scale, &out);
            if (rc) {
                *err = MakeError(
                    rc, (rc == TPE_E_RANGE ? "Numeric value out of range for column " : "Invalid number for column ") +
                            col + ": " + text);
                return false;
            }
            if (sign)
                w.Drop(sign);
            w.out[w.sig[v]] = QuoteString(out);
            break;
        }
    } else {
        bool rowid = pk && type_end == b + 2 && w.K(b + 1, "INTEGER") && shape && shape->pk_cols.size() <= 1;
        tail += TypeChecks(col, t, rowid);
    }
    return true;
}

// The columns of a table-level PRIMARY KEY (...) among the definitions
// between k and c (the parentheses of the column list).
std::vector<std::string> TablePkColumns(const Work& w, size_t k, size_t c)
{
    std::vector<std::string> cols;
    for (size_t j = k + 1; j + 2 < c; ++j) {
        if (w.D(j) != w.D(k) + 1 || !w.K(j, "PRIMARY") || !w.K(j + 1, "KEY") || !w.P(j + 2, "("))
            continue;
        // Only a table constraint: it begins an item (or follows CONSTRAINT name).
        size_t start = j;
        if (start >= 2 && w.K(start - 2, "CONSTRAINT"))
            start -= 2;
        if (!(w.P(start - 1, "(") || w.P(start - 1, ",")))
            continue;
        size_t close = w.Close(j + 2);
        for (size_t i = j + 3; i < close && i < c; ++i)
            if (IsName(w.T(i)) && w.D(i) == w.D(j) + 1 && (w.P(i - 1, "(") || w.P(i - 1, ",")))
                cols.push_back(Lower(w.T(i).text));
    }
    return cols;
}

bool TableDdl(Work& w, Error* err)
{
    // The name a CREATE gives, within the catalog's name width.
    if (w.K(0, "CREATE")) {
        for (size_t k = 1; k < w.n(); ++k) {
            if (w.K(k, "TABLE") || w.K(k, "VIEW") || w.K(k, "INDEX")) {
                size_t j = k + 1;
                if (w.K(j, "IF") && w.K(j + 1, "NOT") && w.K(j + 2, "EXISTS"))
                    j += 3;
                size_t len = ColumnRefLen(w, j);
                if (len && w.T(j + len - 1).text.size() > kMaxName) {
                    *err = MakeError(TPE_E_SYNTAX, "Identifier too long (" + std::to_string(kMaxName) +
                                                       " bytes at most): " + w.T(j + len - 1).text);
                    return false;
                }
                break;
            }
            if (w.P(k, "("))
                break;
        }
    }
    // CREATE [GLOBAL] [TEMP|TEMPORARY] TABLE [IF NOT EXISTS] name ( defs ) ...
    if (w.K(0, "CREATE")) {
        size_t k = 1;
        while (k < w.n() && !w.K(k, "TABLE") && !w.P(k, "("))
            ++k;
        if (!w.K(k, "TABLE"))
            return true;
        while (k < w.n() && !w.P(k, "(") && !w.K(k, "AS"))
            ++k;
        if (!w.P(k, "("))
            return true;
        size_t c = w.Close(k), item = k + 1;
        TableShape shape;
        shape.pk_cols = TablePkColumns(w, k, c);
        for (size_t j = k + 1; j <= c && j < w.n(); ++j) {
            if (j == c || (w.D(j) == w.D(k) + 1 && w.P(j, ","))) {
                if (!ColumnDef(w, item, j, &shape, err))
                    return false;
                item = j + 1;
            }
        }
        return true;
    }
    // ALTER TABLE name ADD [COLUMN] def
    if (w.K(0, "ALTER") && w.K(1, "TABLE")) {
        for (size_t k = 2; k < w.n(); ++k) {
            if (w.K(k, "ADD")) {
                size_t b = w.K(k + 1, "COLUMN") ? k + 2 : k + 1;
                return ColumnDef(w, b, w.n(), nullptr, err);
            }
        }
    }
    return true;
}

}  // namespace

std::vector<Token> TokenizeSql(const std::string& text, size_t max_significant)
{
    return Tokenize(text, max_significant);
}

bool Translate(const std::string& text, Schema& schema, Analysis* an, Error* err, const std::atomic<bool>* cancel)
{
    *an = Analysis();
    an->toks = Tokenize(text);
    Work w(text, an->toks, schema, *an, cancel);
    auto cancelled = [&] { return Fail(err, TPE_E_CANCELLED, "Operation cancelled"), false; };
    if (w.Stop(0))
        return cancelled();
    schema.Refresh();
    // Trailing ";" is dropped; a second statement is refused.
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
    an->sig = w.sig;
    if (n == 0) {
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: the statement is empty");
        return false;
    }
    // Nesting (parentheses, CASE expressions, signs before signs) beyond what
    // the embedded database compiles is refused before any pass looks into it.
    int cases = 0, signs = 0;
    for (size_t k = 0; k < n; ++k) {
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
    size_t first = 0;
    while (first < n && w.P(first, "("))
        ++first;
    if (w.K(first, "SELECT") || w.K(first, "WITH") || w.K(first, "VALUES")) {
        an->kind = StmtKind::Query;
    } else if (w.K(0, "INSERT") || w.K(0, "UPDATE") || w.K(0, "DELETE") || w.K(0, "REPLACE")) {
        an->kind = StmtKind::Dml;
    } else if (w.K(0, "CREATE") || w.K(0, "DROP") || w.K(0, "ALTER")) {
        an->kind = StmtKind::Ddl;
    } else if (w.K(0, "COMMIT") && (n == 1 || (n == 2 && w.K(1, "WORK")))) {
        an->kind = StmtKind::Commit;
        return true;
    } else if (w.K(0, "ROLLBACK") && (n == 1 || (n == 2 && w.K(1, "WORK")))) {
        an->kind = StmtKind::Rollback;
        return true;
    } else if (w.K(0, "SET") && w.K(1, "TRANSACTION")) {
        an->kind = StmtKind::SetIsolation;
        std::string rest = Lower(w.Text(2, n));
        if (rest.find("read uncommitted") != std::string::npos)
            an->isolation = 0;
        else if (rest.find("read committed") != std::string::npos)
            an->isolation = 1;
        else if (rest.find("repeatable read") != std::string::npos)
            an->isolation = 2;
        else if (rest.find("serializable") != std::string::npos)
            an->isolation = 3;
        else {
            *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: unknown isolation level");
            return false;
        }
        return true;
        // NOLINTNEXTLINE(bugprone-branch-clone): separate statements that happen to analyse alike
    } else if ((w.K(0, "BEGIN") && n <= 2) || (w.K(0, "START") && w.K(1, "TRANSACTION"))) {
        an->kind = StmtKind::Other;  // transactions begin by themselves
        return true;
    } else if (w.K(0, "CALL")) {  // procedure statements are prepared by proc.cc
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: CALL is not allowed here");
        return false;
    } else if (w.P(0, "{")) {
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: escape clause \"{\" not translated");
        return false;
    } else if (w.K(0, "GRANT") || w.K(0, "REVOKE")) {
        an->kind = StmtKind::Other;  // everything is granted to everyone
        return true;
    } else if (w.K(0, "SAVEPOINT") || w.K(0, "RELEASE") || w.K(0, "ATTACH") || w.K(0, "DETACH") || w.K(0, "END") ||
               (w.K(0, "ROLLBACK"))) {
        *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement at \"" + w.T(0).text + "\"");
        return false;
    } else {
        an->kind = StmtKind::Other;
    }

    // PUB.name -> name
    for (size_t k = 0; k + 2 < n; ++k) {
        if (w.Stop(k))
            return cancelled();
        if (IsName(w.T(k)) && strcasecmp(w.T(k).text.c_str(), "PUB") == 0 && w.P(k + 1, ".") && IsName(w.T(k + 2)) &&
            !(k > 0 && w.P(k - 1, "."))) {
            w.Drop(k);
            w.Drop(k + 1);
        }
    }
    // SYSPROGRESS.name -> "SYSPROGRESS.NAME", the catalog table of that name.
    for (size_t k = 0; k + 2 < n; ++k) {
        if (IsName(w.T(k)) && strcasecmp(w.T(k).text.c_str(), "SYSPROGRESS") == 0 && w.P(k + 1, ".") &&
            IsName(w.T(k + 2)) && !(k > 0 && w.P(k - 1, "."))) {
            std::string name = w.T(k + 2).text;
            for (char& ch : name)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            w.out[w.sig[k]] = QuoteIdent("SYSPROGRESS." + name);
            w.Drop(k + 1);
            w.Drop(k + 2);
        }
    }
    CollectTables(w);
    if (w.cancelled)
        return cancelled();
    if (an->kind == StmtKind::Query)
        CollectSelectItems(w);
    if (an->kind == StmtKind::Dml && !an->tables.empty()) {
        const std::string& t = an->tables[0].table;
        if (t == "_file" || t == "_field" || t == "_index" || t == "_index-field" ||
            t.compare(0, 12, "sysprogress.") == 0) {
            *err = MakeError(TPE_E_SYNTAX, "The system catalog is read-only: " + t);
            return false;
        }
    }
    if (an->kind == StmtKind::Ddl && !TableDdl(w, err))
        return false;

    if (an->kind == StmtKind::Dml && !InsertValueCounts(w, err))
        return false;
    if ((an->kind == StmtKind::Query || an->kind == StmtKind::Dml) && !GroupedQueries(w, err))
        return false;
    std::vector<std::optional<Target>> targets(n);
    if (an->kind == StmtKind::Query || an->kind == StmtKind::Dml) {
        FindTargets(w, targets);
        Divisors(w);
    }
    if (w.cancelled)
        return cancelled();
    if (an->kind == StmtKind::Dml && !RowIdKey(w, targets, err))
        return false;
    for (size_t k = 0; k < n; ++k) {
        if (w.Stop(k))
            return cancelled();
        const Token& t = w.T(k);
        if (t.kind == Token::Param)
            an->params.push_back(targets[k] ? *targets[k] : Target{});
        if (t.kind == Token::String && targets[k] && !ComparedText(w, k, *targets[k], err))
            return false;
        if ((t.kind == Token::Number || t.kind == Token::String) && targets[k] &&
            targets[k]->type.code == TPE_TYPE_NUMERIC && (targets[k]->type.exact || targets[k]->store)) {
            if (!NumericLiteral(w, k, *targets[k], err))
                return false;
            if (targets[k]->type.exact)
                continue;
        }
        if (t.kind == Token::String && targets[k] && IsDateTimeType(targets[k]->type.code)) {
            DtKind dk = targets[k]->type.code == TPE_TYPE_DATE   ? DtKind::Date
                        : targets[k]->type.code == TPE_TYPE_TIME ? DtKind::Time
                                                                 : DtKind::Timestamp;
            DateTime dt;
            if (ParseDateTime(t.text, dk, &dt) && ValidDateTime(dt, dk))
                w.out[w.sig[k]] = QuoteString(FormatDateTime(dt, dk));
        }
        // Numbers are kept as the column keeps them: REAL in single precision,
        // NUMERIC rounded to its scale, so that they compare with what is fetched.
        if (t.kind == Token::Number && targets[k] && t.text.find_first_of("eE.") != std::string::npos) {
            const ColType& ct = targets[k]->type;
            double v = strtod(t.text.c_str(), nullptr);
            char buf[400];
            if (ct.code == TPE_TYPE_REAL && std::isfinite(v) && std::isfinite(static_cast<float>(v))) {
                snprintf(buf, sizeof buf, "%.17g", static_cast<double>(static_cast<float>(v)));
                w.out[w.sig[k]] = buf;
            } else if (ct.code == TPE_TYPE_NUMERIC && std::isfinite(v)) {
                size_t dot = t.text.find('.');
                bool exp = t.text.find_first_of("eE") != std::string::npos;
                if ((exp || (dot != std::string::npos && t.text.size() - dot - 1 > static_cast<size_t>(ct.scale))) &&
                    snprintf(buf, sizeof buf, "%.*f", ct.scale, v) < static_cast<int>(sizeof buf))
                    w.out[w.sig[k]] = buf;
            }
        }
    }
    if (an->kind == StmtKind::Query || an->kind == StmtKind::Dml || an->kind == StmtKind::Ddl)
        Functions(w);
    if (an->kind == StmtKind::Query || an->kind == StmtKind::Dml)
        SpecialValues(w);
    if (w.cancelled)
        return cancelled();
    if (an->kind == StmtKind::Query || an->kind == StmtKind::Dml) {
        OuterJoins(w, err);
        if (err->code)
            return false;
        ExactResults(w);
        if (w.cancelled)
            return cancelled();
    }
    if (an->kind == StmtKind::Query) {
        OrderNulls(w);
        // FOR UPDATE / FOR READ ONLY / FOR FETCH ONLY at the outer level.
        for (size_t k = 0; k + 1 < n; ++k) {
            if (w.D(k) == 0 && w.K(k, "FOR") &&
                (w.K(k + 1, "UPDATE") || (w.K(k + 1, "READ") && w.K(k + 2, "ONLY")) ||
                 (w.K(k + 1, "FETCH") && w.K(k + 2, "ONLY")))) {
                for (size_t j = k; j < n; ++j)
                    w.Drop(j);
                break;
            }
        }
        // SELECT TOP n -> LIMIT n
        size_t s = first;
        if (w.K(s, "SELECT")) {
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
    }
    std::string sql;
    sql.reserve(text.size() + 32);
    size_t limit = n ? w.sig[n - 1] + 1 : 0;
    for (size_t i = 0; i < limit; ++i) {
        w.out.AppendTo(i, &sql);
        auto a = w.after.find(i);
        if (a != w.after.end())
            sql += a->second;
    }
    an->sql = std::move(sql);
    return true;
}

// ---------------------------------------------------------------------------
// Types of select items

namespace {

// Expression nesting that the inference follows; deeper parts are taken as
// text (the embedded database refuses such a statement anyway).
constexpr int kMaxInferDepth = 200;

struct Infer {
    const Analysis& a;
    Schema& schema;
    const std::vector<size_t>& sig;
    int depth = 0;

    const Token& T(size_t k) const { return a.toks[sig[k]]; }
    bool P(size_t k, const char* p) const
    {
        return k < sig.size() && (T(k).kind == Token::Punct || T(k).kind == Token::Op) && T(k).text == p;
    }
    bool K(size_t k, const char* w) const { return k < sig.size() && Kw(T(k), w); }
    size_t Close(size_t k, size_t e) const
    {
        int d = 0;
        for (size_t j = k; j < e; ++j) {
            if (P(j, "("))
                ++d;
            if (P(j, ")") && --d == 0)
                return j;
        }
        return e;
    }

    ColType Column(size_t b, size_t e)
    {
        std::string col = T(e - 1).text;
        std::string qual = e - b >= 3 ? Lower(T(e - 3).text) : "";
        for (const TableRef& t : a.tables) {
            if (t.table.empty())
                continue;
            if (!qual.empty() && qual != t.alias && qual != t.table)
                continue;
            const ColumnInfo* c = schema.Table(t.table).Find(col);
            if (c)
                return c->type;
        }
        return MakeType(TPE_TYPE_VARCHAR);
    }

    static ColType Arith(const ColType& x, const ColType& y)
    {
        auto rank = [](const ColType& t) {
            if (t.code == TPE_TYPE_FLOAT || t.code == TPE_TYPE_REAL)
                return 4;
            if (t.code == TPE_TYPE_NUMERIC)
                return 3;
            if (t.code == TPE_TYPE_BIGINT)
                return 2;
            if (IsIntType(t.code))
                return 1;
            return 4;  // text or dates in arithmetic: a floating value
        };
        int r = std::max(rank(x), rank(y));
        if (r == 1)
            return MakeType(TPE_TYPE_INTEGER);
        if (r == 2)
            return MakeType(TPE_TYPE_BIGINT);
        if (r == 3) {
            int16_t s = std::max(x.code == TPE_TYPE_NUMERIC ? x.scale : 0, y.code == TPE_TYPE_NUMERIC ? y.scale : 0);
            return MakeType(TPE_TYPE_NUMERIC, 32, s);
        }
        return MakeType(TPE_TYPE_FLOAT);
    }

    ColType Number(const std::string& s)
    {
        if (s.find_first_of("eE") != std::string::npos)
            return MakeType(TPE_TYPE_FLOAT);
        size_t dot = s.find('.');
        if (dot == std::string::npos) {
            if (s.size() > 18)
                return MakeType(TPE_TYPE_NUMERIC, static_cast<uint32_t>(std::min<size_t>(s.size(), 50)));
            long long v = atoll(s.c_str());
            return MakeType(v > INT32_MAX ? TPE_TYPE_BIGINT : TPE_TYPE_INTEGER);
        }
        size_t digits = s.size() - 1, scale = s.size() - dot - 1;
        if (digits == 0)
            digits = 1;
        if (digits > 50)
            digits = 50;
        return MakeType(TPE_TYPE_NUMERIC, static_cast<uint32_t>(digits), static_cast<int16_t>(std::min(scale, digits)));
    }

    ColType Expr(size_t b, size_t e)
    {
        if (b >= e || depth >= kMaxInferDepth)
            return MakeType(TPE_TYPE_VARCHAR);
        ++depth;
        ColType t = Nested(b, e);
        --depth;
        return t;
    }

    ColType Nested(size_t b, size_t e)
    {
        // A scalar subquery is described as text, whatever its WHERE compares.
        if (P(b, "(") && K(b + 1, "SELECT") && Close(b, e) == e - 1)
            return MakeType(TPE_TYPE_VARCHAR);
        if (P(b, "(") && Close(b, e) == e - 1)
            return Expr(b + 1, e - 1);
        // Lowest-precedence operators first, at the outer level.
        int d = 0;
        bool boolean = false, concat = false;
        std::vector<size_t> add, mul;
        for (size_t j = b; j < e; ++j) {
            if (P(j, "("))
                ++d;
            if (P(j, ")"))
                --d;
            if (d != 0)
                continue;
            const Token& t = T(j);
            if (K(j, "AND") || K(j, "OR") || K(j, "NOT") || K(j, "IS") || K(j, "IN") || K(j, "LIKE") ||
                K(j, "BETWEEN") || K(j, "EXISTS") ||
                (t.kind == Token::Op && (t.text == "=" || t.text == "<" || t.text == ">" || t.text == "<=" ||
                                         t.text == ">=" || t.text == "<>" || t.text == "!=" || t.text == "==")))
                if (!K(b, "CASE"))
                    boolean = true;
            if (t.kind == Token::Op && t.text == "||")
                concat = true;
            if (K(j, "CASE")) {  // skip to its END
                int cd = 0;
                for (; j < e; ++j) {
                    if (K(j, "CASE"))
                        ++cd;
                    if (K(j, "END") && --cd == 0)
                        break;
                }
                continue;
            }
            bool binary = j > b && !(T(j - 1).kind == Token::Op) && !P(j - 1, "(") && !P(j - 1, ",");
            if (t.kind == Token::Op && (t.text == "+" || t.text == "-") && binary)
                add.push_back(j);
            if (t.kind == Token::Op && (t.text == "*" || t.text == "/" || t.text == "%") && binary)
                mul.push_back(j);
        }
        if (boolean)
            return MakeType(TPE_TYPE_INTEGER);
        if (concat) {
            uint32_t w = 0;
            d = 0;
            size_t s = b;
            for (size_t j = b; j <= e; ++j) {
                if (j < e && P(j, "("))
                    ++d;
                if (j < e && P(j, ")"))
                    --d;
                if (j == e || (d == 0 && T(j).kind == Token::Op && T(j).text == "||")) {
                    ColType part = Expr(s, j);
                    w += IsCharType(part.code) ? part.precision : part.precision + 2;
                    s = j + 1;
                }
            }
            return MakeType(TPE_TYPE_VARCHAR, std::min(w, TPE_MAX_WIDTH));
        }
        for (const std::vector<size_t>* ops : {&add, &mul}) {
            if (ops->empty())
                continue;
            ColType r = Expr(b, (*ops)[0]);
            for (size_t i = 0; i < ops->size(); ++i) {
                size_t s = (*ops)[i] + 1, t = i + 1 < ops->size() ? (*ops)[i + 1] : e;
                r = Arith(r, Expr(s, t));
            }
            return r;
        }
        const Token& t = T(b);
        if ((P(b, "-") || P(b, "+")) && e - b >= 2)
            return Expr(b + 1, e);
        if (e - b == 1) {
            if (t.kind == Token::Number)
                return Number(t.text);
            if (t.kind == Token::String)
                return MakeType(
                    TPE_TYPE_VARCHAR,
                    std::max<uint32_t>(1, static_cast<uint32_t>(std::min<size_t>(t.text.size(), TPE_MAX_WIDTH))));
            if (t.kind == Token::Param || K(b, "NULL"))
                return MakeType(TPE_TYPE_VARCHAR);
        }
        if (K(b, "CASE")) {
            for (size_t j = b + 1; j < e; ++j) {
                if (K(j, "THEN")) {
                    size_t s = j + 1, k = s;
                    int cd = 0;
                    for (; k < e; ++k) {
                        if (K(k, "CASE"))
                            ++cd;
                        if (cd == 0 && (K(k, "WHEN") || K(k, "ELSE") || K(k, "END")))
                            break;
                        if (K(k, "END"))
                            --cd;
                    }
                    return Expr(s, k);
                }
            }
            return MakeType(TPE_TYPE_VARCHAR);
        }
        if (IsName(t) && e - b >= 3 && P(b + 1, "(") && Close(b + 1, e) == e - 1) {
            std::string f = Lower(t.text);
            size_t ab = b + 2, ae = e - 1;
            // First argument's range.
            size_t a1 = ab;
            int dd = 0;
            for (; a1 < ae; ++a1) {
                if (P(a1, "("))
                    ++dd;
                if (P(a1, ")"))
                    --dd;
                if (dd == 0 && P(a1, ","))
                    break;
            }
            if (f == "cast" || f == "convert") {
                for (size_t j = ab; j < ae; ++j) {
                    if (K(j, "AS")) {
                        ColType ct;
                        std::string decl;
                        for (size_t i = j + 1; i < ae; ++i)
                            decl += T(i).text + " ";
                        if (ParseDeclType(decl, &ct)) {
                            if (ct.code == TPE_TYPE_NUMERIC && ct.precision > kDoubleDigits)
                                ct.exact = true;  // see Functions
                            return ct;
                        }
                        return MakeType(TPE_TYPE_VARCHAR);
                    }
                }
            }
            // Argument ranges.
            std::vector<std::pair<size_t, size_t>> args;
            {
                size_t st = ab;
                int d2 = 0;
                for (size_t j = ab; j <= ae; ++j) {
                    if (j < ae && P(j, "("))
                        ++d2;
                    if (j < ae && P(j, ")"))
                        --d2;
                    if (j == ae || (d2 == 0 && P(j, ","))) {
                        if (j > st)
                            args.push_back({st, j});
                        st = j + 1;
                    }
                }
            }
            if (f == "convert" && args.size() == 2) {
                ColType ct;
                const char* type = ConvertType(T(args[0].first).text);
                if (type && ParseDeclType(type, &ct))
                    return ct;
                return Expr(args[1].first, args[1].second);
            }
            if (f == "decode") {
                // The type of the first result, wide enough for every result.
                if (args.size() < 3)
                    return MakeType(TPE_TYPE_VARCHAR);
                ColType r = Expr(args[2].first, args[2].second);
                if (IsCharType(r.code)) {
                    uint32_t wd = r.precision;
                    for (size_t i = 4; i < args.size(); i += 2)
                        wd = std::max(wd, Expr(args[i].first, args[i].second).precision);
                    if (args.size() % 2 == 0)
                        wd = std::max(wd, Expr(args.back().first, args.back().second).precision);
                    return MakeType(r.code, std::min(wd, TPE_MAX_WIDTH));
                }
                return r;
            }
            if (f == "curdate" || f == "sysdate")
                return MakeType(TPE_TYPE_DATE);
            if (f == "curtime" || f == "systime")
                return MakeType(TPE_TYPE_TIME);
            if (f == "now" || f == "systimestamp")
                return MakeType(TPE_TYPE_TIMESTAMP);
            if (f == "year" || f == "month" || f == "dayofmonth" || f == "hour" || f == "minute" || f == "second" ||
                f == "dayofweek" || f == "dayofyear" || f == "quarter" || f == "week")
                return MakeType(TPE_TYPE_INTEGER);
            if (f == "dayname" || f == "monthname")
                return MakeType(TPE_TYPE_VARCHAR, 9);
            if (f == "user" || f == "database" || f == "db_name")
                return MakeType(TPE_TYPE_VARCHAR, 32);
            if (f == "pi" || f == "rand" || f == "power" || f == "log10" || f == "log" || f == "degrees" ||
                f == "radians" || f == "atan2" || f == "exp" || f == "sqrt" || f == "sin" || f == "cos" || f == "tan" ||
                f == "asin" || f == "acos" || f == "atan" || f == "cot")
                return MakeType(TPE_TYPE_FLOAT);
            if ((f == "ceiling" || f == "floor") && !args.empty())
                return Expr(args[0].first, args[0].second);
            if (f == "concat") {
                uint32_t wd = 0;
                for (auto& a2 : args) {
                    ColType part = Expr(a2.first, a2.second);
                    wd += IsCharType(part.code) ? part.precision : part.precision + 2;
                }
                return MakeType(TPE_TYPE_VARCHAR, std::min(wd, TPE_MAX_WIDTH));
            }
            if (f == "count")
                return MakeType(TPE_TYPE_INTEGER);
            if (f == "avg")
                return MakeType(TPE_TYPE_FLOAT);
            if (f == "sum") {
                ColType x = Expr(ab, a1);
                if (IsIntType(x.code) && x.code != TPE_TYPE_BIGINT)
                    return MakeType(TPE_TYPE_INTEGER);
                // A sum outgrows its column: room for ten more digits, as arithmetic has.
                if (x.code == TPE_TYPE_NUMERIC)
                    return MakeType(TPE_TYPE_NUMERIC, std::min<uint32_t>(50, std::max<uint32_t>(32, x.precision + 10)),
                                    x.scale);
                return IsCharType(x.code) || IsDateTimeType(x.code) ? MakeType(TPE_TYPE_FLOAT) : x;
            }
            if (f == "min" || f == "max" || f == "abs" || f == "coalesce" || f == "ifnull" || f == "nvl" ||
                f == "nullif" || f == "round" || f == "trunc" || f == "mod")
                return Expr(ab, a1);
            if (f == "length" || f == "char_length" || f == "character_length" || f == "octet_length" || f == "instr" ||
                f == "locate" || f == "ascii" || f == "sign")
                return MakeType(TPE_TYPE_INTEGER);
            if (f == "upper" || f == "lower" || f == "ucase" || f == "lcase" || f == "trim" || f == "ltrim" ||
                f == "rtrim" || f == "substr" || f == "substring" || f == "left" || f == "right") {
                ColType x = Expr(ab, a1);
                return MakeType(TPE_TYPE_VARCHAR, IsCharType(x.code) ? x.precision : 0);
            }
            return MakeType(TPE_TYPE_VARCHAR);
        }
        if (e - b == 1 && SpecialValueFunction(t)) {
            std::string f = Lower(t.text);
            if (f == "current_date" || f == "sysdate")
                return MakeType(TPE_TYPE_DATE);
            if (f == "current_time" || f == "systime")
                return MakeType(TPE_TYPE_TIME);
            return MakeType(TPE_TYPE_TIMESTAMP);
        }
        if (IsName(t)) {
            size_t len = 1;
            while (b + len + 1 < e + 1 && P(b + len, ".") && b + len + 1 < e && IsName(T(b + len + 1)))
                len += 2;
            if (b + len == e)
                return Column(b, e);
        }
        return MakeType(TPE_TYPE_VARCHAR);
    }
};

ColType ExprType(const Analysis& a, const std::vector<size_t>& sig, size_t b, size_t e, Schema& schema)
{
    Infer in{a, schema, sig};
    return in.Expr(b, e);
}

}  // namespace

ColType InferItemType(const Analysis& a, const SelectItem& item, Schema& schema)
{
    Infer in{a, schema, a.sig};
    return in.Expr(item.first, item.last);
}

}  // namespace esql
