// Outer joins of the escape translator: {oj ...}, with a RIGHT OUTER JOIN of
// two tables on one comparison written as the dialect's (+) join.
#include <cstring>
#include <string>
#include <vector>

#include "drv_pro9/db_escape_int.h"

using namespace escape;

namespace {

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

}  // namespace

// The body of {oj ...}. A RIGHT OUTER JOIN of two tables on one comparison
// becomes the tables' list and a (+) predicate on the left table's column;
// every other body is copied as it stands.
void escape::OuterJoin(MemPool* out, const char* body, uint32_t* joinState)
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
