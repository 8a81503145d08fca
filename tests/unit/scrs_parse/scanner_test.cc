// SQL scanner: tokens, start conditions, identifier table, scan errors.
#include <gtest/gtest.h>

#include <string>

#include "scsql_test_util.h"

namespace scanner_test {

namespace {

// Tokens as "code" or, for valued tokens, "code'text'", blank-separated;
// single characters as themselves; a scan error as "ERR".
std::string scan(const char* text, std::string* error = nullptr)
{
    std::string out;
    for (const ScToken& t : tokens(text, error)) {
        if (!out.empty())
            out += ' ';
        if (t.code == 256)
            out += "ERR";
        else if (t.code < 256)
            out += static_cast<char>(t.code);
        else if (t.code <= 270)
            out += std::to_string(t.code) + "'" + t.text + "'";
        else
            out += std::to_string(t.code);
    }
    return out;
}

struct ScanCase {
    const char* sql;
    const char* tokens;
};

TEST(Scanner, Tokens)
{
    const ScanCase cases[] = {
        // First word: only DML is scanned; other statements and "{" give one token.
        {"CREATE TABLE t (a INT)", "306"},
        {"{call p(?)}", "329"},
        {"  \r\n\tselect * from t", "310 * 288 258't'"},
        {"CREATE  SELECT a", "306 310 258'a'"},  // two blanks are skipped, a keyword restarts
        {"SELECTX a", "306"},
        {"SELECT SELECTX, selectx", "310 258'SELECTX' , 258'SELECTX'"},
        // Two-word keywords: blanks or tabs, not a line feed.
        {"SELECT a FROM t ORDER\tBY a", "310 258'a' 288 258't' 305 281 258'a'"},
        {"SELECT a FROM t ORDER\nBY a", "310 258'a' 288 258't' 258'ORDER' 281 258'a'"},
        {"SELECT LEFT(a, 1), left JOIN, RIGHT  OUTER, FULL JOINX",
         "310 258'LEFT' ( 258'a' , 260'1' ) , 298 297 , 309 304 , 289 258'JOINX'"},
        {"SELECT a INNER JOIN INNER", "310 258'a' 293 297 258'INNER'"},
        // Names and numbers.
        {"SELECT x-1, x - 1, -1.5, -1, +.5, 1., 2e5, -3.5E-2, 0x1F, 007",
         "310 258'x-1' , 258'x' - 260'1' , 261'-1.5' , - 260'1' , 261'+.5' , 261'1.' , 262'2e5' , 262'-3.5E-2' , "
         "269'0x1F' , 260'007'"},
        {"SELECT a@12, @@v, @x, _u, \"my col\", \"1a\", \"@v w\", `a b#`",
         "310 258'a@12' , 258'@@v' , 258'@x' , 258'_u' , "
         "258'\"my col\"' , 258'\"1a\"' , 258'\"@v w\"' , 258'`a b#`'"},
        {"SELECT \xC3\xA9t\xC3\xA9 FROM t", "310 258'\xC3\xA9t\xC3\xA9' 288 258't'"},
        {"SELECT 'O''Brien', 'a\nb', ''", "310 259''O''Brien'' , 259''a\nb'' , 259''''"},
        // Operators.
        {"SELECT a=b, a<>b, a<=b, a>=b, a<b, a>b, a*=b, a=*b, a||b, ?;",
         "310 258'a' 263'=' 258'b' , 258'a' 263'<>' 258'b' , "
         "258'a' 263'<=' 258'b' , 258'a' 263'>=' 258'b' , 258'a' 263'<' 258'b' , 258'a' 263'>' 258'b' , 258'a' 270'*=' "
         "258'b' , 258'a' 270'=*' 258'b' , 258'a' 271 258'b' , 307 ;"},
        {"SELECT sum(a), Count(*), avg FROM t WHERE a LIKE 'x' ESCAPE '\\'",
         "310 264'sum' ( 258'a' ) , 264'Count' ( * ) , 264'avg' 288 258't' 316 258'a' 299 259''x'' 265'ESCAPE '\\''"},
        // Escapes: only some keywords, and the date-time literals.
        {"SELECT {oj t LEFT OUTER JOIN u ON a = b AND c = d}",
         "310 327 302 258't' 298 304 297 258'u' 303 258'a' 263'=' "
         "258'b' 258'AND' 258'c' 263'=' 258'd' 328"},
        {"SELECT {d '2020-01-31'}, {t '10:11:12'}, {ts '2020-01-31  10:11:12.25'}, d '2020-01-31'",
         "310 327 266'd '2020-01-31'' 328 , 327 267't '10:11:12'' 328 , 327 268'ts '2020-01-31  10:11:12.25'' 328 , "
         "258'd' 259''2020-01-31''"},
        {"SELECT --(* vendor(Microsoft), product(ODBC) fn x(a) *)-- FROM t",
         "310 325 287 258'x' ( 258'a' ) 326 288 258't'"},
        {"SELECT {fn {fn a()}} FROM", "310 327 287 327 287 258'a' ( ) 328 328 288"},
        // "!=" is "<>"; a "!" alone is no SQL.
        {"SELECT a != 1, a!=b, {fn x(a != 1)}",
         "310 258'a' 263'<>' 260'1' , 258'a' 263'<>' 258'b' , 327 287 258'x' ( 258'a' 263'<>' 260'1' ) 328"},
        // Characters no rule names end the scan inside a statement only.
        {"SELECT a ! = 1", "310 258'a' ERR"},
        {"SELECT a !< 1", "310 258'a' ERR"},
        {"SELECT a } b", "310 258'a' ERR"},
        {"SELECT # FROM t", "310 ERR"},
        {"!? SELECT a", "310 258'a'"},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(scan(c.sql), c.tokens) << c.sql;
}

TEST(Scanner, UnterminatedString)
{
    std::string error;
    EXPECT_EQ(scan("SELECT a, 'x, \nb FROM t", &error), "310 258'a' , ERR");
    EXPECT_EQ(error, "Unterminated string literal.");
    EXPECT_EQ(scan("SELECT 'abc''", &error), "310 ERR");  // '' is a quote inside
    // A quote closed on a later line is one literal.
    EXPECT_EQ(scan("SELECT 'a\nb' FROM t"), "310 259''a\nb'' 288 258't'");
}

TEST(Scanner, IdentifierTableMergesBareWordsOnly)
{
    // Bare words share the first spelling; texts holding a quote are exact.
    EXPECT_EQ(scan("SELECT Abc, ABC, abc, 'abc', 'ABC', \"abc\", \"ABC\" FROM t"),
              "310 258'Abc' , 258'Abc' , 258'Abc' , 259''abc'' , 259''ABC'' , 258'\"abc\"' , 258'\"ABC\"' 288 258't'");
    EXPECT_EQ(scan("SELECT a FROM t WHERE b LIKE 'x' ESCAPE 'e' OR c LIKE 'y' ESCAPE 'E'"),
              "310 258'a' 288 258't' 316 258'b' 299 259''x'' 265'ESCAPE 'e'' 272 258'c' 299 259''y'' 265'ESCAPE 'E''");
    Analysis a;
    ASSERT_EQ(a.analyse("SELECT a FROM t WHERE a = 'abc' OR a = 'ABC' OR A = 1"), 0);
    EXPECT_STREQ(pt_NodeText(pt_Find(a.tree, PN_WHERE)), "WHERE a = 'abc' OR a = 'ABC' OR a = 1");
}

TEST(Scanner, ErrorContextEchoesTheStatement)
{
    Analysis a;
    EXPECT_EQ(a.analyse("SELECT a,\n\t  b FROM  t;"), 68);
    EXPECT_STREQ(a.errmsg, "syntax error");
    EXPECT_STREQ(a.context, "SELECT a, b FROM t;^");
    // A subquery's SELECT starts the echo afresh.
    EXPECT_EQ(a.analyse("SELECT a FROM t WHERE a IN (SELECT TOP 1 b FROM u)"), 68);
    EXPECT_STREQ(a.context, "SELECT TOP^");
    EXPECT_EQ(a.analyse("SELECT a !"), 68);
    EXPECT_STREQ(a.errmsg, "Unexpected character.");
    EXPECT_STREQ(a.context, "SELECT a !^");
    // Each parse starts afresh after a failure.
    EXPECT_EQ(a.analyse("{call p}"), 0);
    EXPECT_EQ(a.kind, PN_BRACE_STMT);
    EXPECT_EQ(a.errmsg, nullptr);
}

}  // namespace

}  // namespace scanner_test
