// The escape-sequence translator: one copying scan over the statement text
// that collects each outermost escape, translates its body (nested escapes
// first) and writes the result in its place.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_pro9/agent.h"
#include "drv_pro9/db_escape.h"

const DB_Template db_ScalarFunctions[] = {
    {"abs", "abs%"},
    {"acos", "acos%"},
    {"ascii", "ascii%"},
    {"asin", "asin%"},
    {"atan", "atan%"},
    {"atan2", "atan2%"},
    {"ceiling", "ceiling%"},
    {"char", "char%"},
    {"concat", "concat%"},
    {"cos", "cos%"},
    {"curdate", "curdate%"},
    {"current_date", "sysdate%"},
    {"current_time", "systime%"},
    {"current_timestamp", "systimestamp%"},
    {"curtime", "curtime%"},
    {"dayname", "dayname%"},
    {"dayofmonth", "dayofmonth%"},
    {"dayofweek", "dayofweek%"},
    {"dayofyear", "dayofyear%"},
    {"dbname", "db_name()"},
    {"degrees", "degrees%"},
    {"exp", "exp%"},
    {"floor", "floor%"},
    {"hour", "hour%"},
    {"ifnull", "ifnull%"},
    {"insert", "insert%"},
    {"lcase", "lcase%"},
    {"left", "left%"},
    {"length", "length%"},
    {"locate", "locate%"},
    {"log10", "log10%"},
    {"ltrim", "ltrim%"},
    {"minute", "minute%"},
    {"mod", "mod%"},
    {"month", "month%"},
    {"monthname", "monthname%"},
    {"now", "now%"},
    {"pi", "pi()"},
    {"power", "power%"},
    {"quarter", "quarter%"},
    {"radians", "radians%"},
    {"rand", "rand%"},
    {"repeat", "repeat%"},
    {"replace", "replace%"},
    {"right", "right%"},
    {"round", "round%"},
    {"rtrim", "rtrim%"},
    {"second", "second%"},
    {"sign", "sign%"},
    {"sin", "sin%"},
    {"space", "repeat(' ', %)"},
    {"sqrt", "sqrt%"},
    {"substring", "substr%"},
    {"tan", "tan%"},
    {"ucase", "ucase%"},
    {"user", "user()"},
    {"week", "week%"},
    {"year", "year%"},
    {nullptr, nullptr},
};

const DB_Template db_ConvertTypes[] = {
    {"SQL_BIGINT", nullptr},
    {"SQL_BINARY", "convert(SQL_BINARY, %)"},
    {"SQL_BIT", "convert(SQL_BIT, %)"},
    {"SQL_CHAR", "convert(SQL_CHAR, %)"},
    {"SQL_DATE", "convert(SQL_DATE, %)"},
    {"SQL_DECIMAL", "convert(SQL_DECIMAL, %)"},
    {"SQL_DOUBLE", "convert(SQL_DOUBLE, %)"},
    {"SQL_FLOAT", "convert(SQL_FLOAT, %)"},
    {"SQL_INTEGER", "convert(SQL_INTEGER, %)"},
    {"SQL_LONGVARBINARY", nullptr},
    {"SQL_LONGVARCHAR", nullptr},
    {"SQL_NUMERIC", nullptr},
    {"SQL_REAL", "convert(SQL_REAL, %)"},
    {"SQL_SMALLINT", "convert(SQL_SMALLINT, %)"},
    {"SQL_TIME", "convert(SQL_TIME, %)"},
    {"SQL_TIMESTAMP", "convert(SQL_TIMESTAMP, %)"},
    {"SQL_TINYINT", "convert(SQL_TINYINT, %)"},
    {"SQL_VARBINARY", "convert(SQL_VARBINARY, %)"},
    {"SQL_VARCHAR", "convert(SQL_VARCHAR, %)"},
    {nullptr, nullptr},
};

namespace {

// Formats of the connection layer, used when the connection gives none.
constexpr const char* kTimeFormat = "'%02u:%02u:%02u'";
constexpr const char* kDateFormat = "'%04u/%02u/%02u'";
constexpr const char* kTimestampFormat = "'%04u/%02u/%02u %02u:%02u:%02u:%03u'";
constexpr uint32_t kOptionTime = 2, kOptionDate = 3, kOptionTimestamp = 4;

// Longest excerpt of a statement quoted in a message.
constexpr size_t kExcerpt = 120;
// Deepest nesting of escapes: each level is translated by a recursive pass.
constexpr size_t kMaxNesting = 32;

// The object being built as a NUL-terminated text (the terminator is not
// part of the object).
const char* Terminated(MemPool* pool)
{
    mpl_putc(pool, '\0');
    --pool->next;
    return pool->base;
}

void PutN(MemPool* pool, const char* from, const char* to)
{
    if (to > from)
        mpl_grow(pool, from, static_cast<size_t>(to - from));
}

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Part of a word: ASCII letters, digits, '_' and every byte of a non-ASCII
// UTF-8 character.
bool IsIdent(unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '_' || c >= 0x80; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

const char* SkipSpace(const char* p)
{
    while (IsSpace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// The end of `word` (lower case) at p, ASCII case ignored, when a word ends
// there; else null.
const char* Word(const char* p, const char* word)
{
    for (; *word; ++p, ++word)
        if (Lower(static_cast<unsigned char>(*p)) != *word)
            return nullptr;
    return IsIdent(static_cast<unsigned char>(*p)) ? nullptr : p;
}

// Two words separated by white space ("group by").
const char* Words(const char* p, const char* first, const char* second)
{
    const char* e = Word(p, first);
    if (!e || !IsSpace(static_cast<unsigned char>(*e)))
        return nullptr;
    return Word(SkipSpace(e), second);
}

bool SameWord(const char* from, const char* to, const char* word)
{
    size_t n = strlen(word);
    if (static_cast<size_t>(to - from) != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(static_cast<unsigned char>(from[i])) != word[i])
            return false;
    return true;
}

int CompareName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int ca = Lower(static_cast<unsigned char>(*a));
        int cb = Lower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

std::string Trim(const char* from, const char* to)
{
    while (from < to && IsSpace(static_cast<unsigned char>(*from)))
        ++from;
    while (to > from && IsSpace(static_cast<unsigned char>(to[-1])))
        --to;
    return std::string(from, to);
}

std::string Excerpt(const char* text)
{
    size_t n = strlen(text);
    size_t keep = utf8_cut(text, n, kExcerpt);
    std::string s(text, keep);
    if (keep < n)
        s += "...";
    return s;
}

// A text that cannot be translated: the message goes to the connection's
// error target; the row is the result.
int Fail(const DB_EscapeConn* conn, const std::string& message)
{
    if (conn && conn->postError)
        conn->postError(conn->errorTarget, ERR_37000, message.c_str());
    return ERR_37000;
}

int UnknownEscape(const DB_EscapeConn* conn, const char* escape)
{
    std::string text = Excerpt(escape);
    log_warning("unknown escape sequence %s", text.c_str());
    return Fail(conn, "Unknown escape sequence {" + text + "}");
}

// ---------------------------------------------------------------------------
// Date, time and timestamp constants
// ---------------------------------------------------------------------------

// Reads the fields of a constant such as '2024-01-31': an optional opening
// quote, numbers and separators, the closing quote and nothing after it. A
// field missing at the end of the constant counts 0.
class ConstReader {
public:
    explicit ConstReader(const char* argument) : p_(SkipSpace(argument))
    {
        if (*p_ == '\'') {
            quoted_ = true;
            ++p_;
        }
    }
    bool AtEnd() const { return *p_ == '\0' || *p_ == '\''; }
    // A decimal field of at most nine digits.
    bool Field(unsigned* value)
    {
        *value = 0;
        if (AtEnd())
            return true;
        if (!IsDigit(static_cast<unsigned char>(*p_)))
            return false;
        for (int n = 0; IsDigit(static_cast<unsigned char>(*p_)); ++p_) {
            if (++n > 9)
                return false;
            *value = *value * 10 + static_cast<unsigned>(*p_ - '0');
        }
        return true;
    }
    // One of the separators, or the end of the constant.
    bool Separator(const char* separators)
    {
        if (AtEnd())
            return true;
        if (!strchr(separators, *p_))
            return false;
        ++p_;
        return true;
    }
    // Blanks between the date and the time of a timestamp.
    bool Blanks()
    {
        if (AtEnd() || *p_ != ' ')
            return false;
        while (*p_ == ' ')
            ++p_;
        return true;
    }
    // An optional fraction of a second: its first three digits as
    // milliseconds (".5" is 500).
    void Fraction(unsigned* millis)
    {
        *millis = 0;
        if (*p_ != '.')
            return;
        ++p_;
        for (unsigned scale = 100; IsDigit(static_cast<unsigned char>(*p_)); ++p_, scale /= 10)
            *millis += static_cast<unsigned>(*p_ - '0') * scale;
    }
    bool Finish()
    {
        if (*p_ == '\'') {
            if (!quoted_)
                return false;
            ++p_;
        } else if (quoted_) {
            return false;
        }
        return *SkipSpace(p_) == '\0';
    }

private:
    const char* p_;
    bool quoted_ = false;
};

// Appends format with its %u conversions filled from values. A format that
// holds anything but exactly n conversions %u (with an optional 0 flag and a
// width up to 64) and %% is refused: false, nothing written.
bool FormatConstant(MemPool* out, const char* format, const unsigned* values, int n)
{
    std::string text;
    int used = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            text += *f;
            continue;
        }
        ++f;
        if (*f == '%') {
            text += '%';
            continue;
        }
        bool zero = *f == '0';
        if (zero)
            ++f;
        size_t width = 0;
        for (; IsDigit(static_cast<unsigned char>(*f)); ++f) {
            width = width * 10 + static_cast<size_t>(*f - '0');
            if (width > 64)
                return false;
        }
        if (*f != 'u' || used == n)
            return false;
        std::string number = std::to_string(values[used++]);
        if (number.size() < width)
            number.insert(0, width - number.size(), zero ? '0' : ' ');
        text += number;
    }
    if (used != n)
        return false;
    mpl_grow(out, text.data(), text.size());
    return true;
}

void WriteConstant(const DB_EscapeConn* conn, MemPool* out, uint32_t option, const char* fallback,
                   const unsigned* values, int n)
{
    const char* format = nullptr;
    if (conn && conn->getOption && conn->getOption(conn->conn, 2, option, &format) != 0)
        format = nullptr;
    if (!format || !FormatConstant(out, format, values, n))
        FormatConstant(out, fallback, values, n);
}

int BadConstant(const DB_EscapeConn* conn, const char* kind, const char* argument)
{
    std::string text = Excerpt(SkipSpace(argument));
    log_warning("invalid %s escape %s", kind, text.c_str());
    return Fail(conn, std::string("Invalid ") + kind + " escape: " + text);
}

// ---------------------------------------------------------------------------
// Scalar functions and CONVERT
// ---------------------------------------------------------------------------

// "(value, type)" after CONVERT; false when the text has another shape.
bool ConvertFunction(MemPool* out, const char* rest)
{
    std::string args = Trim(rest, rest + strlen(rest));
    if (args.size() < 2 || args.front() != '(' || args.back() != ')')
        return false;
    std::string inner = args.substr(1, args.size() - 2);
    size_t comma = inner.rfind(',');
    if (comma == std::string::npos)
        return false;
    std::string value = Trim(inner.data(), inner.data() + comma);
    std::string type = Trim(inner.data() + comma + 1, inner.data() + inner.size());
    if (value.empty() || type.empty())
        return false;
    db_ConvertEscape(out, value.c_str(), type.c_str());
    return true;
}

// p: the text after "fn" and its blanks.
int FunctionEscape(const DB_EscapeConn* conn, MemPool* out, const char* p, const char* escape)
{
    const char* e = p;
    while (IsIdent(static_cast<unsigned char>(*e)) && static_cast<unsigned char>(*e) < 0x80)
        ++e;
    if (e == p)
        return UnknownEscape(conn, escape);
    std::string name(p, e);
    mpl_putc(out, ' ');
    if (CompareName(name.c_str(), "convert") == 0 && ConvertFunction(out, e))
        return 0;
    bool found = false;
    const char* templ = db_FindTemplate(db_ScalarFunctions, name.c_str(), &found);
    if (!found || !templ) {
        log_warning("unknown escape function %s called", name.c_str());
        mpl_puts(out, p);
        return 0;
    }
    for (const char* t = templ; *t; ++t) {
        if (*t == '%')
            mpl_puts(out, e);
        else
            mpl_putc(out, *t);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Outer joins
// ---------------------------------------------------------------------------

struct Span {
    const char* from;
    const char* to;
};

// The words of text outside strings and parentheses.
std::vector<Span> TopWords(const char* text)
{
    std::vector<Span> words;
    int depth = 0;
    for (const char* p = text; *p;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\'' || c == '"') {
            for (++p; *p; ++p)
                if (*p == static_cast<char>(c) && *++p != static_cast<char>(c))
                    break;
            continue;
        }
        if (c == '(')
            ++depth;
        if (c == ')' && depth > 0)
            --depth;
        if (IsIdent(c)) {
            const char* start = p;
            while (IsIdent(static_cast<unsigned char>(*p)))
                ++p;
            if (depth == 0)
                words.push_back({start, p});
            continue;
        }
        ++p;
    }
    return words;
}

bool OnlySpace(const char* from, const char* to)
{
    for (; from < to; ++from)
        if (!IsSpace(static_cast<unsigned char>(*from)))
            return false;
    return true;
}

// The last dotted component of a name, without quotes, in lower case.
std::string LastComponent(const std::string& name)
{
    size_t dot = name.rfind('.');
    std::string part = dot == std::string::npos ? name : name.substr(dot + 1);
    std::string s;
    for (char c : part)
        if (c != '"')
            s += static_cast<char>(Lower(static_cast<unsigned char>(c)));
    return s;
}

// The qualifier of a column reference ("t1" of "PUB.t1.k"), or "".
std::string Qualifier(const std::string& operand)
{
    size_t dot = operand.rfind('.');
    return dot == std::string::npos ? std::string() : LastComponent(operand.substr(0, dot));
}

// The names a column of the left table can be qualified by: the table's own
// name and its alias.
std::vector<std::string> TableNames(const std::string& table)
{
    std::vector<std::string> parts;
    for (const char* p = table.c_str(); *(p = SkipSpace(p));) {
        const char* start = p;
        while (*p && !IsSpace(static_cast<unsigned char>(*p)))
            ++p;
        parts.emplace_back(start, p);
    }
    std::vector<std::string> names;
    if (!parts.empty())
        names.push_back(LastComponent(parts.front()));
    if (parts.size() > 1)
        names.push_back(LastComponent(parts.back()));
    return names;
}

bool Names(const std::vector<std::string>& names, const std::string& name)
{
    if (name.empty())
        return false;
    for (const auto& n : names)
        if (n == name)
            return true;
    return false;
}

// A join condition of one comparison: where its operator starts and ends;
// false for any other condition (AND, OR, several or no comparisons).
bool OneComparison(const char* cond, const char** opFrom, const char** opTo)
{
    for (const Span& w : TopWords(cond))
        if (SameWord(w.from, w.to, "and") || SameWord(w.from, w.to, "or") || SameWord(w.from, w.to, "not"))
            return false;
    int depth = 0, found = 0;
    for (const char* p = cond; *p;) {
        char c = *p;
        if (c == '\'' || c == '"') {
            for (++p; *p; ++p)
                if (*p == c && *++p != c)
                    break;
            continue;
        }
        if (c == '(')
            ++depth;
        if (c == ')' && depth > 0)
            --depth;
        if (depth == 0 && (c == '=' || c == '<' || c == '>' || (c == '!' && p[1] == '='))) {
            const char* end = p + 1;
            if ((c == '<' && (*end == '>' || *end == '=')) || (c == '>' && *end == '=') || c == '!')
                ++end;
            if (found++)
                return false;
            *opFrom = p;
            *opTo = end;
            p = end;
            continue;
        }
        ++p;
    }
    return found == 1;
}

// The body of {oj ...}. A RIGHT OUTER JOIN of two tables on one comparison
// becomes the tables' list and a (+) predicate on the left table's column;
// every other body is copied as it stands.
void OuterJoin(MemPool* out, const char* body, uint32_t* joinState)
{
    std::vector<Span> words = TopWords(body);
    size_t j = 0;
    while (j < words.size() && !SameWord(words[j].from, words[j].to, "join"))
        ++j;
    bool right = j >= 2 && j < words.size() && SameWord(words[j - 2].from, words[j - 2].to, "right") &&
                 SameWord(words[j - 1].from, words[j - 1].to, "outer") &&
                 OnlySpace(words[j - 2].to, words[j - 1].from) && OnlySpace(words[j - 1].to, words[j].from);
    size_t on = j + 1;
    if (right) {
        while (on < words.size() && !SameWord(words[on].from, words[on].to, "on")) {
            if (SameWord(words[on].from, words[on].to, "join"))
                right = false;
            ++on;
        }
        for (size_t k = on + 1; k < words.size(); ++k)
            if (SameWord(words[k].from, words[k].to, "join"))
                right = false;
    }
    const char* opFrom = nullptr;
    const char* opTo = nullptr;
    const char* cond = right && on < words.size() ? SkipSpace(words[on].to) : nullptr;
    if (!cond || !OneComparison(cond, &opFrom, &opTo)) {
        mpl_puts(out, body);
        return;
    }
    std::string left = Trim(body, words[j - 2].from);
    std::string rightTable = Trim(words[j].to, words[on].from);
    std::string leftOperand(cond, opFrom);
    std::string rest = Trim(opFrom, opFrom + strlen(opFrom));
    std::string rightOperand = Trim(opTo, opTo + strlen(opTo));
    if (left.empty() || rightTable.empty() || Trim(cond, opFrom).empty() || rightOperand.empty()) {
        mpl_puts(out, body);
        return;
    }
    std::vector<std::string> leftNames = TableNames(left);
    bool markRight = Names(leftNames, Qualifier(rightOperand)) && !Names(leftNames, Qualifier(Trim(cond, opFrom)));
    mpl_puts(out, left.c_str());
    mpl_puts(out, ", ");
    mpl_puts(out, rightTable.c_str());
    mpl_puts(out, (*joinState & (DB_JOIN_REWRITTEN | DB_JOIN_GROUP)) ? " AND ( " : " WHERE ( ");
    if (markRight) {
        mpl_puts(out, Trim(cond, cond + strlen(cond)).c_str());
        mpl_puts(out, " (+)");
    } else {
        mpl_puts(out, leftOperand.c_str());
        mpl_puts(out, " (+) ");
        mpl_puts(out, rest.c_str());
    }
    mpl_puts(out, " ) ");
    *joinState |= DB_JOIN_REWRITTEN | DB_JOIN_FOLLOWS;
}

// In comment form "vendor(...), product(...)" may precede the escape.
const char* SkipVendor(const char* body)
{
    const char* p = SkipSpace(body);
    if (strncasecmp(p, "vendor", 6) != 0)
        return body;
    // vendor(...) [,] product(...) [,]
    const char* q = SkipSpace(p + 6);
    const char* close = *q == '(' ? strchr(q, ')') : nullptr;
    if (close) {
        q = SkipSpace(close + 1);
        if (*q == ',')
            q = SkipSpace(q + 1);
        if (strncasecmp(q, "product", 7) == 0) {
            q = SkipSpace(q + 7);
            close = *q == '(' ? strchr(q, ')') : nullptr;
            if (close) {
                q = SkipSpace(close + 1);
                if (*q == ',')
                    q = SkipSpace(q + 1);
                return q;
            }
        }
    }
    // Otherwise everything up to the second comma.
    const char* comma = strchr(p, ',');
    if (comma)
        comma = strchr(comma + 1, ',');
    return comma ? SkipSpace(comma + 1) : body;
}

// ---------------------------------------------------------------------------
// The copying scan
// ---------------------------------------------------------------------------

class Scanner {
public:
    Scanner(const DB_EscapeConn* conn, MemPool* out, DB_Request* request, uint32_t* joinState)
        : conn_(conn), out_(out), request_(request), join_(joinState)
    {}

    int Run(const char* text);

private:
    int CloseEscape(const char** p, size_t closerLength, bool commentForm);
    const char* Plain(const char* text, const char* p, int* rc);
    void CloseGroup()
    {
        mpl_puts(out_, " ) ");
        groups_.pop_back();
        if (groups_.empty())
            *join_ &= ~DB_JOIN_GROUP;
    }

    const DB_EscapeConn* conn_;
    MemPool* out_;
    DB_Request* request_;
    uint32_t* join_;
    ScopedPool escape_;  // the escape being collected
    const char* escapeStart_ = nullptr;
    std::vector<char> open_;   // openers of the open escapes: '{' or '-' (--*()
    char quote_ = 0;           // quote of the open string
    bool block_ = false;       // inside a BEGIN ... END block
    int paren_ = 0;            // parentheses open outside escapes
    std::vector<int> groups_;  // parenthesis level of each open " AND ("
};

int Scanner::Run(const char* text)
{
    const char* p = text;
    while (*p) {
        unsigned char c = static_cast<unsigned char>(*p);
        MemPool* sink = open_.empty() ? out_ : &escape_.p;
        if (quote_) {
            mpl_putc(sink, *p++);
            if (c == static_cast<unsigned char>(quote_)) {
                if (*p == quote_)
                    mpl_putc(sink, *p++);
                else
                    quote_ = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote_ = static_cast<char>(c);
            mpl_putc(sink, *p++);
            continue;
        }
        bool commentOpener = strncmp(p, "--*(", 4) == 0;
        if (commentOpener || (c == '{' && !block_)) {
            size_t n = commentOpener ? 4 : 1;
            if (open_.empty()) {
                mpl_free_to(&escape_.p, nullptr);
                escapeStart_ = p;
            } else if (open_.size() == kMaxNesting) {
                std::string excerpt = Excerpt(escapeStart_);
                log_warning("escape sequences nested too deeply %s", excerpt.c_str());
                return Fail(conn_, "Escape sequences nested too deeply: " + excerpt);
            } else {
                mpl_grow(sink, p, n);
            }
            open_.push_back(commentOpener ? '-' : '{');
            p += n;
            continue;
        }
        if (!open_.empty()) {
            if (c == '}' && open_.back() == '{') {
                if (int rc = CloseEscape(&p, 1, false))
                    return rc;
            } else if (open_.back() == '-' && strncmp(p, "--*)", 4) == 0) {
                if (int rc = CloseEscape(&p, 4, true))
                    return rc;
            } else {
                mpl_putc(sink, *p++);
            }
            continue;
        }
        int rc = 0;
        p = Plain(text, p, &rc);
        if (rc)
            return rc;
    }
    if (!open_.empty()) {
        std::string excerpt = Excerpt(escapeStart_);
        log_warning("unterminated escape sequence %s", excerpt.c_str());
        return Fail(conn_, "Unterminated escape sequence: " + excerpt);
    }
    while (!groups_.empty())
        CloseGroup();
    return 0;
}

// The closer of an escape at *p: an inner escape's closer is collected, the
// outermost escape is translated.
int Scanner::CloseEscape(const char** p, size_t closerLength, bool commentForm)
{
    open_.pop_back();
    if (!open_.empty()) {
        mpl_grow(&escape_.p, *p, closerLength);
        *p += closerLength;
        return 0;
    }
    *p += closerLength;
    if (int rc = db_TranslateEscape(conn_, out_, Terminated(&escape_.p), commentForm, join_, request_))
        return rc;
    if (*join_ & DB_JOIN_FOLLOWS) {
        *join_ &= ~DB_JOIN_FOLLOWS;
        uint32_t hadGroup = *join_ & DB_JOIN_GROUP;
        *join_ &= ~DB_JOIN_GROUP;
        *p = db_JoinWhere(out_, *p, join_);
        if (*join_ & DB_JOIN_GROUP)
            groups_.push_back(paren_);
        *join_ |= hadGroup;
    }
    return 0;
}

// One piece of text outside escapes and strings at p; returns what follows.
const char* Scanner::Plain(const char* text, const char* p, int* rc)
{
    unsigned char c = static_cast<unsigned char>(*p);
    // Comments are copied as they stand ("--*" is not a comment).
    if (c == '-' && p[1] == '-' && p[2] != '*') {
        const char* end = p + strcspn(p, "\r\n");
        PutN(out_, p, end);
        return end;
    }
    if (c == '/' && p[1] == '*') {
        const char* end = strstr(p + 2, "*/");
        end = end ? end + 2 : p + strlen(p);
        PutN(out_, p, end);
        return end;
    }
    if (c == '?' && !block_) {
        // The count stops at its largest value; the prepare refuses a text
        // with more markers than are bound long before.
        if (request_->markers < UINT16_MAX)
            ++request_->markers;
        request_->flags |= DB_REQ_MARKERS;
        mpl_putc(out_, '?');
        return p + 1;
    }
    if (c == '@' && IsDigit(static_cast<unsigned char>(p[1]))) {
        const char* end = p + 1;
        while (IsDigit(static_cast<unsigned char>(*end)))
            ++end;
        mpl_putc(out_, '[');
        PutN(out_, p + 1, end);
        mpl_putc(out_, ']');
        return end;
    }
    if (!groups_.empty() && groups_.back() == paren_) {
        // A clause that cannot belong to the WHERE condition ends the group.
        bool boundary = p == text || !IsIdent(static_cast<unsigned char>(p[-1]));
        if (c == ')' ||
            (boundary && (Words(p, "group", "by") || Word(p, "having") || Words(p, "order", "by") || Word(p, "union"))))
            CloseGroup();
    }
    if (c == '(')
        ++paren_;
    if (c == ')' && paren_ > 0)
        --paren_;
    if (c == '\n' || c == '\r') {
        mpl_putc(out_, '\n');
        p += (c == '\r' && p[1] == '\n') ? 2 : 1;
        const char* line = p;
        while (*line == ' ' || *line == '\t')
            ++line;
        if (Word(line, "begin"))
            block_ = true;
        else if (Word(line, "end"))
            block_ = false;
        return p;
    }
    mpl_putc(out_, c < 32 ? ' ' : *p);
    return p + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

const char* db_FindTemplate(const DB_Template* table, const char* name, bool* found)
{
    if (found)
        *found = false;
    if (!table || !name)
        return nullptr;
    size_t count = 0;
    while (table[count].name)
        ++count;
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int cmp = CompareName(name, table[mid].name);
        if (cmp == 0) {
            if (found)
                *found = true;
            return table[mid].templ;
        }
        if (cmp < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

void db_ConvertEscape(MemPool* out, const char* value, const char* typeName)
{
    const char* templ = db_FindTemplate(db_ConvertTypes, typeName);
    if (!templ) {
        mpl_puts(out, value);
        return;
    }
    for (const char* t = templ; *t; ++t) {
        if (*t == '%')
            mpl_puts(out, value);
        else
            mpl_putc(out, *t);
    }
}

int db_DateEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument)
{
    ConstReader r(argument);
    unsigned v[3];
    if (!(r.Field(&v[0]) && r.Separator("-/") && r.Field(&v[1]) && r.Separator("-/") && r.Field(&v[2]) && r.Finish()))
        return BadConstant(conn, "date", argument);
    WriteConstant(conn, out, kOptionDate, kDateFormat, v, 3);
    return 0;
}

int db_TimeEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument)
{
    ConstReader r(argument);
    unsigned v[3], ignored;
    if (!(r.Field(&v[0]) && r.Separator(":") && r.Field(&v[1]) && r.Separator(":") && r.Field(&v[2])))
        return BadConstant(conn, "time", argument);
    r.Fraction(&ignored);
    if (!r.Finish())
        return BadConstant(conn, "time", argument);
    WriteConstant(conn, out, kOptionTime, kTimeFormat, v, 3);
    return 0;
}

int db_TimestampEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument)
{
    ConstReader r(argument);
    unsigned v[7];
    if (!(r.Field(&v[0]) && r.Separator("-/") && r.Field(&v[1]) && r.Separator("-/") && r.Field(&v[2]) &&
          (r.AtEnd() || r.Separator("-/") || r.Blanks()) && r.Field(&v[3]) && r.Separator(":") && r.Field(&v[4]) &&
          r.Separator(":") && r.Field(&v[5])))
        return BadConstant(conn, "timestamp", argument);
    r.Fraction(&v[6]);
    if (!r.Finish())
        return BadConstant(conn, "timestamp", argument);
    WriteConstant(conn, out, kOptionTimestamp, kTimestampFormat, v, 7);
    return 0;
}

const char* db_JoinWhere(MemPool* out, const char* text, uint32_t* joinState)
{
    const char* p = SkipSpace(text);
    const char* after = Word(p, "where");
    if (!after)
        return p;
    mpl_puts(out, " AND (");
    *joinState |= DB_JOIN_GROUP;
    return after;
}

int db_TranslateEscape(const DB_EscapeConn* conn, MemPool* out, const char* escape, bool commentForm,
                       uint32_t* joinState, DB_Request* request)
{
    // Nested escapes first, with a join state of their own.
    ScopedPool inner;
    uint32_t innerJoin = 0;
    if (int rc = db_TranslateText(conn, &inner.p, escape, request, &innerJoin))
        return rc;
    const char* body = Terminated(&inner.p);
    if (commentForm)
        body = SkipVendor(body);
    const char* p = SkipSpace(body);
    const char* e;
    if (*p == '?') {
        // {?=call ...}: the leading marker is the return value.
        const char* q = SkipSpace(p + 1);
        if (*q != '=' || !(e = Word(SkipSpace(q + 1), "call")))
            return UnknownEscape(conn, escape);
        request->flags |= DB_REQ_CALL | DB_REQ_RETVAL;
        mpl_puts(out, "CALL ");
        mpl_puts(out, SkipSpace(e));
        return 0;
    }
    if ((e = Word(p, "fn")))
        return FunctionEscape(conn, out, SkipSpace(e), escape);
    if ((e = Word(p, "d")))
        return db_DateEscape(conn, out, e);
    if ((e = Word(p, "t")))
        return db_TimeEscape(conn, out, e);
    if ((e = Word(p, "ts")) || (e = Word(p, "dt")))
        return db_TimestampEscape(conn, out, e);
    if ((e = Word(p, "call"))) {
        request->flags |= DB_REQ_CALL;
        mpl_puts(out, "CALL ");
        mpl_puts(out, SkipSpace(e));
        return 0;
    }
    if ((e = Word(p, "escape"))) {
        mpl_puts(out, " ESCAPE ");
        mpl_puts(out, SkipSpace(e));
        return 0;
    }
    if ((e = Word(p, "oj"))) {
        OuterJoin(out, SkipSpace(e), joinState);
        return 0;
    }
    return UnknownEscape(conn, escape);
}

int db_TranslateText(const DB_EscapeConn* conn, MemPool* out, const char* text, DB_Request* request,
                     uint32_t* joinState)
{
    if (!text)
        return 0;
    DB_Request scratch = {};
    uint32_t join = 0;
    Scanner scanner(conn, out, request ? request : &scratch, joinState ? joinState : &join);
    return scanner.Run(text);
}

int db_TranslateSql(const DB_EscapeConn* conn, DB_Request* request)
{
    if (!request)
        return ERR_S1000;
    free(request->translated);
    request->translated = nullptr;
    request->markers = 0;
    request->flags = 0;
    if (!request->text)
        return ERR_S1000;
    ScopedPool out;
    uint32_t join = 0;
    if (int rc = db_TranslateText(conn, &out.p, request->text, request, &join)) {
        request->markers = 0;
        request->flags = 0;
        return rc;
    }
    size_t n = mpl_size(&out.p);
    char* text = static_cast<char*>(s_alloc(n + 1, 1));
    if (n)
        memcpy(text, out.p.base, n);
    request->translated = text;
    return db_ClassifyRequest(request);
}

int db_ClassifyRequest(DB_Request* request)
{
    if (!request || !request->translated)
        return ERR_S1000;
    const char* p = SkipSpace(request->translated);
    const char* q = p;
    while (*q == '(')
        q = SkipSpace(q + 1);
    if (Word(q, "select"))
        request->kind = DB_Kind::Select;
    else if (Word(p, "insert") || Word(p, "delete") || Word(p, "update"))
        request->kind = DB_Kind::Dml;
    else
        request->kind = DB_Kind::Other;
    return 0;
}

void db_FreeRequest(DB_Request* request)
{
    if (!request)
        return;
    free(request->text);
    free(request->translated);
    request->text = nullptr;
    request->translated = nullptr;
}
