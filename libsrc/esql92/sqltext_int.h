// The SQL text layer's own declarations, shared by its files: the
// tokenizer's helpers, the statement being translated (Work) and the passes
// that live in a file of their own. Nothing outside sqltext*.cc includes it.
//   sqltext_lex.cc      tokens, quoting, reserved words
//   sqltext.cc          the translation: statement kinds and the rewrite passes
//   sqltext_grouped.cc  the grouped-query check
//   sqltext_ddl.cc      CREATE TABLE / ALTER TABLE column definitions
//   sqltext_infer.cc    the types of select-list expressions
#pragma once

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "esql_int.h"

namespace esql::sqltext {

using Toks = std::vector<Token>;

// ---- sqltext_lex.cc
// The tokens of s, at most max_sig of them significant.
Toks Tokenize(const std::string& s, size_t max_sig = SIZE_MAX);
// A word of the grammar that never names a column.
bool Reserved(const Token& t);
std::string Lower(std::string s);
// s as a quoted identifier / string literal, its quotes doubled.
std::string QuoteIdent(const std::string& s);
std::string QuoteString(const std::string& s);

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

// ---- sqltext.cc
// The clock function a special value (CURRENT_DATE, SYSDATE, ...) stands
// for, or nullptr.
const char* SpecialValueFunction(const Token& t);
// A column reference [a.]b[.c] at k: returns its length in tokens (0 when none).
size_t ColumnRefLen(const Work& w, size_t k);
// The select list of the SELECT at k.
std::vector<SelectItem> SelectList(const Work& w, size_t k);
// The declared type CONVERT(SQL_type, value) names, or nullptr.
const char* ConvertType(const std::string& odbc);

// ---- sqltext_grouped.cc
// Refuses a grouped query that selects a column neither grouped nor
// aggregated.
bool GroupedQueries(Work& w, Error* err);

// ---- sqltext_ddl.cc
// CREATE / ALTER TABLE: names within the catalog's width, declared types
// checked, each column given the checks its type needs.
bool TableDdl(Work& w, Error* err);

// ---- sqltext_infer.cc
// The type of the expression in significant tokens [b, e) (select-item
// inference); sig: the significant tokens of a.toks.
ColType ExprType(const Analysis& a, const std::vector<size_t>& sig, size_t b, size_t e, Schema& schema);

}  // namespace esql::sqltext
