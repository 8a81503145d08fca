// The tokenizer of the SQL text layer, and the quoting of the names and
// texts it writes.
#include <cstring>

#include "sqltext_int.h"

namespace esql::sqltext {

namespace {

// Bytes from 0x80 up count as letters, so a name in UTF-8 stays in one token. "$" and "#" are
// accepted inside a name but not as its first character.
bool IsIdentStart(unsigned char c) { return AsciiAlpha(c) || c == '_' || c >= 0x80; }
bool IsIdentChar(unsigned char c) { return AsciiAlnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

}  // namespace

// The tokens of s, at most max_sig of them significant.
Toks Tokenize(const std::string& s, size_t max_sig)
{
    Toks out;
    // A token takes a byte at least: one allocation up front instead of a
    // growing vector that moves every token again (pages never written are
    // never touched).
    if (max_sig == SIZE_MAX)
        out.reserve(s.size() / 2 + 8);
    size_t i = 0, n = s.size(), sig = 0;
    // The length is computed from i, so each branch must move i past the token before it calls
    // push. Position and length describe the raw source, while `text` may differ from it, as it
    // does for quoted tokens.
    auto push = [&](Token::Kind k, size_t b, std::string text) {
        if (k != Token::Space)
            ++sig;
        out.push_back(Token{k, b, i - b, std::move(text)});
    };
    // Once max_sig significant tokens are stored the rest of s isn't read. Blanks and comments
    // don't count toward the limit.
    while (i < n && sig < max_sig) {
        size_t b = i;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (AsciiSpace(c)) {
            while (i < n && AsciiSpace(static_cast<unsigned char>(s[i])))
                ++i;
            push(Token::Space, b, "");
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            // Stops before the newline, which then becomes a blank token of its own. Comments are
            // stored as Space, so passes over significant tokens don't see them.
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
                    // Two quotes in a row stand for one inside the text: 'it''s' is stored as
                    // it's. Without a closing quote the token takes everything up to the end of s.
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
        } else if (AsciiDigit(c) || (c == '.' && i + 1 < n && AsciiDigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && (AsciiDigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                // Looks ahead with j and moves i only when a digit follows the "e" and its
                // optional sign. `1e5` is one number, while `1e` becomes the number 1 and the name
                // e.
                size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-'))
                    ++j;
                if (j < n && AsciiDigit(static_cast<unsigned char>(s[j]))) {
                    i = j;
                    while (i < n && AsciiDigit(static_cast<unsigned char>(s[i])))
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
            // Pairs are tried before single characters; otherwise "<=" would become "<" and "=". A
            // lone "|" isn't an operator and ends up as Punct.
            static const char* const two[] = {"<=", ">=", "<>", "!=", "||", "=="};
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
    // Quoting lifts the reservation: a QIdent such as "order" can name a column, while the bare
    // word in any case can't.
    if (t.kind != Token::Ident)
        return false;
    for (const char* w : kReserved)
        if (AsciiCaseCmp(t.text.c_str(), w) == 0)
            return true;
    return false;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = AsciiLower(c);
    return s;
}

// Reverses what Tokenize does with a quoted name: a"b is written as "a""b" and reads back as a"b.
// QuoteString does the same with single quotes.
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

}  // namespace esql::sqltext

namespace esql {

std::vector<Token> TokenizeSql(const std::string& text, size_t max_significant)
{
    return sqltext::Tokenize(text, max_significant);
}

}  // namespace esql
