// The escape-sequence translator: one copying scan over the statement text
// that collects each outermost escape, translates its body (nested escapes
// first) and writes the result in its place.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_pro9/db_escape_int.h"

// Template texts by function name, in ascending CompareName order, because db_FindTemplate
// searches by halves; an entry out of order may not be found. FunctionEscape puts everything after
// the name, parentheses included, in place of '%': "space(5)" becomes "repeat(' ', (5))". A
// template without '%', such as "pi()", drops the arguments. The null name ends the table.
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

// Sorted like db_ScalarFunctions, with the same closing entry. A null template marks a known type
// for which no conversion is written: db_ConvertEscape then leaves the bare value, just as it does
// for an unknown type.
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

namespace escape {

// Longest excerpt of a statement quoted in a message.
constexpr size_t kExcerpt = 120;

// The object being built as a NUL-terminated text (the terminator is not
// part of the object).
const char* Terminated(MemPool* pool)
{
    // Stepping next back makes the following append overwrite the terminator, so the result holds
    // until the pool is written again. The base is read after the append, in case that moved the
    // object.
    mpl_putc(pool, '\0');
    --pool->next;
    return pool->base;
}

void PutN(MemPool* pool, const char* from, const char* to)
{
    // An empty range appends nothing, so callers need not test for one.
    if (to > from)
        mpl_grow(pool, from, static_cast<size_t>(to - from));
}

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Part of a word: ASCII letters, digits, '_' and every byte of a non-ASCII
// UTF-8 character.
bool IsIdent(unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '_' || c >= 0x80; }
// The range '\t' to '\r' takes in line feed, vertical tab, form feed and carriage return. The
// terminator is not a space, which is what stops SkipSpace at the end of a text.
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
    // A text that ends early mismatches at its terminator, so nothing behind it is read. The start
    // is not checked: a caller inside running text must see for itself that a word begins at p.
    for (; *word; ++p, ++word)
        if (Lower(static_cast<unsigned char>(*p)) != *word)
            return nullptr;
    // This test keeps "t" from matching the start of "ts", while "d'" still matches "d" because a
    // quote is not part of a word.
    return IsIdent(static_cast<unsigned char>(*p)) ? nullptr : p;
}

// Two words separated by white space ("group by").
const char* Words(const char* p, const char* first, const char* second)
{
    const char* e = Word(p, first);
    // At least one space must follow the first word; "group(by" is refused here and "groupby"
    // already by Word.
    if (!e || !IsSpace(static_cast<unsigned char>(*e)))
        return nullptr;
    return Word(SkipSpace(e), second);
}

bool SameWord(const char* from, const char* to, const char* word)
{
    size_t n = strlen(word);
    // The length is compared first, so the loop stays within the range and a mere prefix does not
    // match.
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
        // Equal characters go on until both names end together. A shorter name sorts first: "log"
        // against "log10" compares 0 with '1' and gives a negative result.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

std::string Trim(const char* from, const char* to)
{
    // The first loop may use up the whole range; the second then stops at once and the result is
    // an empty string.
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
    // Both the connection and its callback are optional. Without them the message is lost, but the
    // caller still gets the error row.
    if (conn && conn->postError)
        conn->postError(conn->errorTarget, ERR_37000, message.c_str());
    return ERR_37000;
}

int UnknownEscape(const DB_EscapeConn* conn, const char* escape)
{
    // The text arrives without its delimiters; the message shows it in braces even when it was
    // written in the comment form.
    std::string text = Excerpt(escape);
    log_warning("unknown escape sequence %s", text.c_str());
    return Fail(conn, "Unknown escape sequence {" + text + "}");
}

}  // namespace escape

using namespace escape;

namespace {

// Deepest nesting of escapes: each level is translated by a recursive pass.
constexpr size_t kMaxNesting = 32;

// ---------------------------------------------------------------------------
// Scalar functions and CONVERT
// ---------------------------------------------------------------------------

// "(value, type)" after CONVERT; false when the text has another shape.
bool ConvertFunction(MemPool* out, const char* rest)
{
    std::string args = Trim(rest, rest + strlen(rest));
    // The size test comes first because front() and back() need a non-empty string.
    if (args.size() < 2 || args.front() != '(' || args.back() != ')')
        return false;
    std::string inner = args.substr(1, args.size() - 2);
    // The last comma separates the type, so commas within the value do no harm: "(f(a, b),
    // SQL_CHAR)" gives the value "f(a, b)" and the type "SQL_CHAR".
    size_t comma = inner.rfind(',');
    if (comma == std::string::npos)
        return false;
    std::string value = Trim(inner.data(), inner.data() + comma);
    std::string type = Trim(inner.data() + comma + 1, inner.data() + inner.size());
    if (value.empty() || type.empty())
        return false;
    // Nothing has been written to out before this point, so after a false result the caller can
    // still treat the text in another way.
    db_ConvertEscape(out, value.c_str(), type.c_str());
    return true;
}

// p: the text after "fn" and its blanks.
int FunctionEscape(const DB_EscapeConn* conn, MemPool* out, const char* p, const char* escape)
{
    const char* e = p;
    // IsIdent also accepts bytes from 0x80 up, so they are excluded here: a function name is ASCII
    // and ends at the first such byte.
    while (IsIdent(static_cast<unsigned char>(*e)) && static_cast<unsigned char>(*e) < 0x80)
        ++e;
    if (e == p)
        return UnknownEscape(conn, escape);
    std::string name(p, e);
    mpl_putc(out, ' ');
    // A CONVERT of another shape falls through to the table, which has no entry of that name, and
    // so is copied below like an unknown function.
    if (CompareName(name.c_str(), "convert") == 0 && ConvertFunction(out, e))
        return 0;
    bool found = false;
    const char* templ = db_FindTemplate(db_ScalarFunctions, name.c_str(), &found);
    // An unknown function is no error: its name and arguments go out unchanged, with a warning in
    // the log, and the server gets to judge them.
    if (!found || !templ) {
        log_warning("unknown escape function %s called", name.c_str());
        mpl_puts(out, p);
        return 0;
    }
    for (const char* t = templ; *t; ++t) {
        // e still holds the blanks and parentheses after the name, so "abs%" with "(x)" gives
        // "abs(x)".
        if (*t == '%')
            mpl_puts(out, e);
        else
            mpl_putc(out, *t);
    }
    return 0;
}

// In comment form "vendor(...), product(...)" may precede the escape.
const char* SkipVendor(const char* body)
{
    const char* p = SkipSpace(body);
    // Each return of body itself means that no prefix was recognised and the escape is read from
    // its start.
    if (ascii_strncasecmp(p, "vendor", 6) != 0)
        return body;
    // vendor(...) [,] product(...) [,]
    const char* q = SkipSpace(p + 6);
    // The first ')' ends the vendor's text; a parenthesis nested in it is not matched.
    const char* close = *q == '(' ? strchr(q, ')') : nullptr;
    if (close) {
        q = SkipSpace(close + 1);
        if (*q == ',')
            q = SkipSpace(q + 1);
        // The comma between the two parts and the one after them are optional: "vendor(a)
        // product(b) fn ..." and "vendor(a), product(b), fn ..." both lead to "fn".
        if (ascii_strncasecmp(q, "product", 7) == 0) {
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
    // With fewer than two commas there is no place to go on from, so the prefix stays in the body.
    return comma ? SkipSpace(comma + 1) : body;
}

// ---------------------------------------------------------------------------
// The copying scan
// ---------------------------------------------------------------------------

class Scanner {
public:
    // The pointers are borrowed and must outlive the scanner. request and joinState are used
    // without a null test; db_TranslateText puts local objects in their place when its caller
    // passes null.
    Scanner(const DB_EscapeConn* conn, MemPool* out, DB_Request* request, uint32_t* joinState)
        : conn_(conn), out_(out), request_(request), join_(joinState)
    {}

    int Run(const char* text);

private:
    int CloseEscape(const char** p, size_t closerLength, bool commentForm);
    const char* Plain(const char* text, const char* p, int* rc);
    void CloseGroup()
    {
        // The flag falls with the last open group, since an enclosing parenthesis may still hold
        // another.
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
        // Text outside escapes goes straight to the output; text inside one is collected raw and
        // translated when the outermost closer arrives.
        MemPool* sink = open_.empty() ? out_ : &escape_.p;
        // Strings come before every other test, so braces, markers and comment signs in them are
        // plain characters, inside and outside escapes alike.
        if (quote_) {
            mpl_putc(sink, *p++);
            if (c == static_cast<unsigned char>(quote_)) {
                // A doubled quote stands for one quote in the string: in 'it''s' the second and
                // third quotes are copied together and the string stays open.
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
        // Within a BEGIN ... END block a brace is ordinary text, but the comment form still opens
        // an escape.
        if (commentOpener || (c == '{' && !block_)) {
            size_t n = commentOpener ? 4 : 1;
            // The outermost opener is not stored, so the pool receives the bare body. Inner
            // openers are stored, because the recursive pass has to find them again.
            if (open_.empty()) {
                mpl_free_to(&escape_.p, nullptr);
                escapeStart_ = p;
            } else if (open_.size() == kMaxNesting) {
                // With 32 escapes open, the next opener fails. The outermost scan sees the full
                // nesting before it translates an escape, so this also bounds the recursion.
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
            // A closer counts when it fits the innermost opener; a '}' directly inside a
            // comment-form escape is copied as text. Markers and comments are left alone here for
            // the recursive pass.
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
    // A string left open in an escape ends here too, since its quote hides the closer: "{d '2020}"
    // is reported as unterminated.
    if (!open_.empty()) {
        std::string excerpt = Excerpt(escapeStart_);
        log_warning("unterminated escape sequence %s", excerpt.c_str());
        return Fail(conn_, "Unterminated escape sequence: " + excerpt);
    }
    // A WHERE condition that runs to the end of the text has met no closing clause, so its
    // parenthesis is still owed.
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
        // The inner closer is kept with the collected text, so the recursive pass sees a complete
        // escape.
        mpl_grow(&escape_.p, *p, closerLength);
        *p += closerLength;
        return 0;
    }
    *p += closerLength;
    // The translation is appended directly to the output. A failure may leave part of it there,
    // and the caller then has to discard the output.
    if (int rc = db_TranslateEscape(conn_, out_, Terminated(&escape_.p), commentForm, join_, request_))
        return rc;
    // OuterJoin sets this flag after writing a WHERE of its own, so a WHERE that follows has to
    // become " AND (". For instance "{oj a right outer join b on a.x = b.y} where a.z = 1 order by
    // 1" gives "a, b WHERE ( a.x  (+) = b.y )  AND ( a.z = 1  ) order by 1".
    if (*join_ & DB_JOIN_FOLLOWS) {
        *join_ &= ~DB_JOIN_FOLLOWS;
        // The group bit is put aside and cleared so that the test after db_JoinWhere shows whether
        // this call opened a group. Otherwise a group from an earlier join would be pushed twice.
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
        // The line break is left for the next call, which must still see it to recognise "begin"
        // or "end" on the following line.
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
    // Markers in a block are copied further down without being counted. Those in strings and
    // comments do not get this far.
    if (c == '?' && !block_) {
        // The count stops at its largest value; the prepare refuses a text
        // with more markers than are bound long before.
        if (request_->markers < UINT16_MAX)
            ++request_->markers;
        request_->flags |= DB_REQ_MARKERS;
        mpl_putc(out_, '?');
        return p + 1;
    }
    // A numbered reference is rewritten in brackets: "@12" becomes "[12]". An '@' before anything
    // but a digit is copied.
    if (c == '@' && IsDigit(static_cast<unsigned char>(p[1]))) {
        const char* end = p + 1;
        while (IsDigit(static_cast<unsigned char>(*end)))
            ++end;
        mpl_putc(out_, '[');
        PutN(out_, p + 1, end);
        mpl_putc(out_, ']');
        return end;
    }
    // This has to run before the level changes below. In "(select ... where a = 1)" the group was
    // opened at level 1 and must be closed ahead of the ')' that returns to level 0, while in
    // "where (a = 1)" the inner ')' is met one level deeper and passes.
    if (!groups_.empty() && groups_.back() == paren_) {
        // A clause that cannot belong to the WHERE condition ends the group.
        bool boundary = p == text || !IsIdent(static_cast<unsigned char>(p[-1]));
        // The test at p == text avoids reading in front of the text; the boundary keeps a name
        // that merely ends in "having" from closing the group.
        if (c == ')' ||
            (boundary && (Words(p, "group", "by") || Word(p, "having") || Words(p, "order", "by") || Word(p, "union"))))
            CloseGroup();
    }
    if (c == '(')
        ++paren_;
    // Surplus closing parentheses are copied but do not take the level below zero.
    if (c == ')' && paren_ > 0)
        --paren_;
    if (c == '\n' || c == '\r') {
        mpl_putc(out_, '\n');
        // CR LF counts as one break, and a lone CR is written as a line feed as well.
        p += (c == '\r' && p[1] == '\n') ? 2 : 1;
        const char* line = p;
        while (*line == ' ' || *line == '\t')
            ++line;
        // The word is looked at but not consumed; later calls copy it and its indentation.
        if (Word(line, "begin"))
            block_ = true;
        else if (Word(line, "end"))
            block_ = false;
        return p;
    }
    // Control characters, tabs among them, become blanks; line breaks were dealt with above.
    mpl_putc(out_, c < 32 ? ' ' : *p);
    return p + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

const char* db_FindTemplate(const DB_Template* table, const char* name, bool* found)
{
    // found tells a listed name with a null template from a name that is not listed, as both
    // return null.
    if (found)
        *found = false;
    if (!table || !name)
        return nullptr;
    size_t count = 0;
    while (table[count].name)
        ++count;
    size_t lo = 0, hi = count;
    // The name, if present, lies in [lo, hi). For "sql_char" among the 19 types the search visits
    // SQL_LONGVARBINARY (9), SQL_DATE (4), SQL_BIT (2) and then SQL_CHAR (3).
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
    // One test covers unknown types and those listed without a template.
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

int db_TranslateEscape(const DB_EscapeConn* conn, MemPool* out, const char* escape, bool commentForm,
                       uint32_t* joinState, DB_Request* request)
{
    // Nested escapes first, with a join state of their own.
    ScopedPool inner;
    uint32_t innerJoin = 0;
    // The nested pass counts markers in the shared request and its output is not scanned again, so
    // each is counted once. Its join state ends here: a join nested in this body does not alter
    // the WHERE of the outer text.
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
        // The nested pass has already counted the leading marker, which is not written out:
        // "{?=call p(?)}" gives "CALL p(?)" with two markers.
        if (*q != '=' || !(e = Word(SkipSpace(q + 1), "call")))
            return UnknownEscape(conn, escape);
        request->flags |= DB_REQ_CALL | DB_REQ_RETVAL;
        mpl_puts(out, "CALL ");
        mpl_puts(out, SkipSpace(e));
        return 0;
    }
    // The order of these tests is free, because Word accepts a keyword only where the word ends.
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
        // A join that cannot be rewritten is copied by OuterJoin, so this branch has no failure to
        // report.
        OuterJoin(out, SkipSpace(e), joinState);
        return 0;
    }
    return UnknownEscape(conn, escape);
}

int db_TranslateText(const DB_EscapeConn* conn, MemPool* out, const char* text, DB_Request* request,
                     uint32_t* joinState)
{
    // A null text translates to nothing and succeeds; out is appended to, not cleared.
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
    // The earlier result goes before the text is checked, so after a failure no stale translation,
    // marker count or flag remains.
    free(request->translated);
    request->translated = nullptr;
    request->markers = 0;
    request->flags = 0;
    if (!request->text)
        return ERR_S1000;
    ScopedPool out;
    uint32_t join = 0;
    if (int rc = db_TranslateText(conn, &out.p, request->text, request, &join)) {
        // The failed pass may already have counted markers and set flags.
        request->markers = 0;
        request->flags = 0;
        return rc;
    }
    size_t n = mpl_size(&out.p);
    char* text = static_cast<char*>(s_alloc(n + 1, 1));
    if (n)
        memcpy(text, out.p.base, n);
    // The request owns this copy until the next db_TranslateSql or db_FreeRequest frees it.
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
    // Opening parentheses are skipped for SELECT alone: "((select ..." is a Select, whereas
    // "(insert ..." is classed as Other, as is a translated CALL.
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
    // Both texts must come from malloc or a compatible allocator. Clearing the pointers makes a
    // second call harmless; the request itself stays with the caller.
    free(request->text);
    free(request->translated);
    request->text = nullptr;
    request->translated = nullptr;
}
