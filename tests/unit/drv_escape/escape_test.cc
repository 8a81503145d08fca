// The escape-sequence translator: translated text, marker count and request
// flags for each escape form, the outer-join rewrite, the texts that must pass
// untouched, and the texts that are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_pro9/db_escape.h"
#include "log_capture.h"

namespace escape_test {

namespace {

// One error the translator reports through the connection's postError hook. The message is held as
// a std::string, so it stays readable after the request and its buffers are freed.
struct Posted {
    uint32_t row;
    std::string message;
};

// The target comes back untyped, so the cast holds only while errorTarget points at a vector of
// Posted, which is what Translate sets.
void Post(void* target, uint32_t row, const char* message)
{
    static_cast<std::vector<Posted>*>(target)->push_back({row, message});
}

// One translation through db_TranslateSql.
struct Translation {
    // 0 on success; the refused texts below give 68, and a request without text gives 15.
    int rc;
    std::string text;  // "<null>" when no translated text was made
    // This can exceed the number of ? in the result: "{ ? = call p(?)}" counts 2, while "CALL
    // p(?)" shows one.
    uint16_t markers;
    uint16_t flags;
    DB_Kind kind;
    std::vector<Posted> posted;
};

// Runs one text through a fresh request and copies the results out before the request is freed. A
// base connection supplies only what the caller set up, such as getOption, because the two error
// fields are replaced here.
Translation Translate(const char* sql, const DB_EscapeConn* base = nullptr)
{
    Translation t{};
    // Working on a copy keeps the caller's connection free of a pointer into this call's local
    // result.
    DB_EscapeConn conn = base ? *base : DB_EscapeConn{};
    conn.errorTarget = &t.posted;
    conn.postError = Post;
    DB_Request req = {};
    // The text must come from malloc, as the request owns it: db_FreeRequest leaves the request
    // without text, and the retranslation test frees it by hand with free().
    req.text = strdup(sql);
    t.rc = db_TranslateSql(&conn, &req);
    // The placeholder keeps "no text was made" apart from an empty translation, which is a valid
    // result for an empty input.
    t.text = req.translated ? req.translated : "<null>";
    t.markers = req.markers;
    t.flags = req.flags;
    t.kind = req.kind;
    db_FreeRequest(&req);
    return t;
}

// An input with the exact result expected of a successful translation. Spaces count too, since the
// texts are compared for equality.
struct Case {
    const char* in;
    const char* out;
    uint16_t markers;
    uint16_t flags;
};

// Short forms for the tables below, so that a call with a return value reads C | R | M.
constexpr uint16_t M = DB_REQ_MARKERS, C = DB_REQ_CALL, R = DB_REQ_RETVAL;

// Each case gets its own request and no base connection, so constants come out in the translator's
// default formats. The EXPECT forms let the remaining cases run after a mismatch.
void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // All cases fail on the same source lines, so the trace is what tells which input was at
        // fault.
        SCOPED_TRACE(c.in);
        Translation t = Translate(c.in);
        EXPECT_EQ(t.rc, 0);
        EXPECT_EQ(t.text, c.out);
        EXPECT_EQ(t.markers, c.markers);
        EXPECT_EQ(t.flags, c.flags);
        // A successful translation posts nothing, even when it logs a warning, as it does for the
        // unknown function zzz.
        EXPECT_TRUE(t.posted.empty());
    }
}

// The double space in most results is the blank before the brace plus the one after "fn", which is
// kept. A convert value is trimmed instead, so "( a + b , sql_numeric )" yields "a + b". Some
// types, such as SQL_WCHAR, leave only the value, and an unknown function passes through with its
// name unchanged.
TEST(EscapeTranslate, ScalarFunctionsAndConvert)
{
    Check({
        {"SELECT {fn ucase(name)} FROM t", "SELECT  ucase(name) FROM t", 0, 0},
        {"SELECT {fn space(3)}, {fn pi()}", "SELECT  repeat(' ', (3)),  pi()", 0, 0},
        {"SELECT {fn CURRENT_DATE()}, {fn dbname()}, {fn Substring(s, 1, 2)}",
         "SELECT  sysdate(),  db_name(),  substr(s, 1, 2)", 0, 0},
        {"SELECT {fn zzz(1)}", "SELECT  zzz(1)", 0, 0},
        {"SELECT {fn convert(x, SQL_INTEGER)}", "SELECT  convert(SQL_INTEGER, x)", 0, 0},
        {"SELECT {fn CONVERT( a + b , sql_numeric )}", "SELECT  a + b", 0, 0},
        {"SELECT {fn convert(x, SQL_WCHAR)}", "SELECT  x", 0, 0},
        // The last comma divides value and type; nested escapes come first.
        {"SELECT {fn convert({fn concat(a, ',')}, SQL_VARCHAR)}", "SELECT  convert(SQL_VARCHAR, concat(a, ','))", 0, 0},
        {"SELECT {fn concat({fn ucase(a)}, '}')} FROM t", "SELECT  concat( ucase(a), '}') FROM t", 0, 0},
        {"INSERT INTO t VALUES (?, {fn ucase(?)}, {d '2024-01-31'})",
         "INSERT INTO t VALUES (?,  ucase(?), '2024/01/31')", 2, M},
    });
}

// Constants are parsed into numbers and printed again, not copied: '2024/1/5' comes out
// zero-padded as '2024/01/05'. A timestamp without a time gets midnight, .5 becomes 500
// milliseconds, and the keyword may be in either case.
TEST(EscapeTranslate, DateTimeConstants)
{
    Check({
        {"WHERE d = {d '2024-01-31'}", "WHERE d = '2024/01/31'", 0, 0},
        {"{D '2024/1/5'}", "'2024/01/05'", 0, 0},
        {"{t '10:20:30'}", "'10:20:30'", 0, 0},
        // The fraction is a fraction of a second, kept to milliseconds.
        {"{ts '2024-01-31 10:20:30.5'}", "'2024/01/31 10:20:30:500'", 0, 0},
        {"{ts '2024-01-31 10:20:30.123456'}", "'2024/01/31 10:20:30:123'", 0, 0},
        {"{ts '2024-01-31'}", "'2024/01/31 00:00:00:000'", 0, 0},
        {"{dt '2024/01/31-01:02:03'}", "'2024/01/31 01:02:03:000'", 0, 0},
        // Nine digits fit a field whatever the format's width.
        {"{d '123456789-1-1'}", "'123456789/01/01'", 0, 0},
    });
}

// The braces go and the keyword is written as CALL. "{?=CALL p}" ends as "CALL p" with no ? left,
// yet it counts one marker and sets the marker flag, so the count must not be derived from the
// translated text.
TEST(EscapeTranslate, CallsAndLikeEscape)
{
    Check({
        {"{call p(?, ?)}", "CALL p(?, ?)", 2, C | M},
        // The return value is parameter 1: counted, but not sent.
        {"{ ? = call p(?)}", "CALL p(?)", 2, C | R | M},
        {"{?=CALL p}", "CALL p", 1, C | R | M},
        {"{CALL p}", "CALL p", 0, C},
        {"SELECT a FROM t WHERE a LIKE 'x\\_%' {escape '\\'}", "SELECT a FROM t WHERE a LIKE 'x\\_%'  ESCAPE '\\'", 0,
         0},
    });
}

// Only a RIGHT OUTER join on a single comparison is rewritten; one with AND in its condition is
// copied. In the rewrite the join condition takes the WHERE, and the statement's own WHERE turns
// into AND with a parenthesis that must be closed later. In the last case the GROUP BY inside the
// IN list does not close it, but the end of the derived table does.
TEST(EscapeTranslate, OuterJoins)
{
    Check({
        // LEFT OUTER and INNER joins are copied; the WHERE after them stays a WHERE.
        {"SELECT * FROM {oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k} WHERE t2.v IS NULL",
         "SELECT * FROM t1 LEFT OUTER JOIN t2 ON t1.k = t2.k WHERE t2.v IS NULL", 0, 0},
        {"SELECT * FROM {oj t1 INNER JOIN t2 ON t1.k = t2.k} WHERE t1.v = 1",
         "SELECT * FROM t1 INNER JOIN t2 ON t1.k = t2.k WHERE t1.v = 1", 0, 0},
        // A body without a join this translator rewrites is copied as it stands.
        {"SELECT * FROM {oj t1 FULL OUTER JOIN t2 ON t1.k = t2.k}",
         "SELECT * FROM t1 FULL OUTER JOIN t2 ON t1.k = t2.k", 0, 0},
        {"SELECT * FROM {oj t1 RIGHT OUTER JOIN t2 ON t1.k = t2.k AND t1.j = t2.j} WHERE t2.v > 0",
         "SELECT * FROM t1 RIGHT OUTER JOIN t2 ON t1.k = t2.k AND t1.j = t2.j WHERE t2.v > 0", 0, 0},
        // RIGHT OUTER becomes a (+) predicate; a following WHERE joins it.
        {"a {oj t1 RIGHT OUTER JOIN t2 ON t1.k = t2.k} WHERE t2.v > 0",
         "a t1, t2 WHERE ( t1.k  (+) = t2.k )  AND ( t2.v > 0 ) ", 0, 0},
        {"SELECT * FROM {oj a RIGHT OUTER JOIN b ON a.k=b.k} ORDER BY 1",
         "SELECT * FROM a, b WHERE ( a.k (+) =b.k ) ORDER BY 1", 0, 0},
        {"select * from {oj t1 right outer join t2 on t1.k <> t2.k}",
         "select * from t1, t2 WHERE ( t1.k  (+) <> t2.k ) ", 0, 0},
        // The marker goes on the left table's column wherever it is written.
        {"SELECT * FROM {oj PUB.t1 x RIGHT OUTER JOIN t2 ON t2.k = x.k}",
         "SELECT * FROM PUB.t1 x, t2 WHERE ( t2.k = x.k (+) ) ", 0, 0},
        // The group opened for the WHERE closes before the clauses that follow
        // it, at its own parenthesis level.
        {"SELECT * FROM {oj a RIGHT OUTER JOIN b ON a.k = b.k} WHERE b.v > 0 ORDER BY 1",
         "SELECT * FROM a, b WHERE ( a.k  (+) = b.k )  AND ( b.v > 0  ) ORDER BY 1", 0, 0},
        {"SELECT b.g FROM {oj a RIGHT OUTER JOIN b ON a.k = b.k} WHERE b.v > ? GROUP BY b.g HAVING COUNT(*) > 1",
         "SELECT b.g FROM a, b WHERE ( a.k  (+) = b.k )  AND ( b.v > ?  ) GROUP BY b.g HAVING COUNT(*) > 1", 1, M},
        {"SELECT * FROM (SELECT * FROM {oj a RIGHT OUTER JOIN b ON a.k = b.k} WHERE b.v IN (SELECT v FROM c GROUP BY "
         "v)) s",
         "SELECT * FROM (SELECT * FROM a, b WHERE ( a.k  (+) = b.k )  AND ( b.v IN (SELECT v FROM c GROUP BY v) ) ) s",
         0, 0},
    });
}

// "--*(" and "--*)" are a second spelling of the braces, and a vendor and product clause inside is
// skipped; "--*" without the parenthesis stays an ordinary comment. Outside quotes, @ before a
// digit becomes a subscript, so a@1 gives a[1] but b@x is kept. A tab becomes a space, and both CR
// LF and a lone CR become one LF.
TEST(EscapeTranslate, TextOutsideEscapes)
{
    Check({
        {"SELECT '{fn x}', 'it''s {', \"a{b\" FROM t WHERE c = ?",
         "SELECT '{fn x}', 'it''s {', \"a{b\" FROM t WHERE c = ?", 1, M},
        {"SELECT --*(fn ucase(a)--*) FROM t", "SELECT  ucase(a) FROM t", 0, 0},
        {"SELECT --*(vendor(Microsoft),product(ODBC) fn concat(a, b)--*) FROM t", "SELECT  concat(a, b) FROM t", 0, 0},
        {"SELECT --*(Vendor Microsoft, Product ODBC, fn lcase(a)--*)", "SELECT  lcase(a)", 0, 0},
        {"SELECT a --* b", "SELECT a --* b", 0, 0},
        {"SELECT a@1, b@x, '@2' FROM t", "SELECT a[1], b@x, '@2' FROM t", 0, 0},
        {"SELECT\ta\r\nFROM t\rWHERE b = 1", "SELECT a\nFROM t\nWHERE b = 1", 0, 0},
        // Comments are copied untouched: no markers, no escapes, no strings.
        {"SELECT a -- it's {odd}?\nFROM t WHERE b = ? /* {x} ? */",
         "SELECT a -- it's {odd}?\nFROM t WHERE b = ? /* {x} ? */", 1, M},
        // Inside a BEGIN ... END block braces and markers are plain text.
        {"CREATE PROCEDURE p()\nBEGIN\n  if (x) { y = ?; }\nEND ?",
         "CREATE PROCEDURE p()\nBEGIN\n  if (x) { y = ?; }\nEND ?", 1, M},
        {"", "", 0, 0},
    });
}

// Builds balanced escapes for the depth limit: Nested(2) is "{fn ucase({fn ucase(a)})}".
std::string Nested(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "{fn ucase(";
    s += "a";
    for (int i = 0; i < levels; ++i)
        s += ")}";
    return s;
}

// A refused text must leave nothing half done: no translated text, and markers and flags at zero
// even where the input holds a ?. It is reported twice, as one posted error with row 68 and as one
// logged warning.
TEST(EscapeTranslate, RefusedTexts)
{
    // The input is a std::string because Nested builds some of them at run time, and a plain
    // pointer into that temporary would dangle.
    struct Bad {
        std::string in;
        const char* message;
    };
    // Together with Nested(33) below, this pins the limit from both sides: 32 levels pass and 33
    // are refused.
    EXPECT_EQ(Translate(Nested(32).c_str()).rc, 0);
    const Bad cases[] = {
        {Nested(33), "Escape sequences nested too deeply: {fn ucase({fn ucase("},
        {"SELECT {xyz 1} FROM t", "Unknown escape sequence {xyz 1}"},
        {"SELECT {} FROM t", "Unknown escape sequence {}"},
        {"{?call p}", "Unknown escape sequence {?call p}"},
        {"{guid '12345678-1234-1234-1234-123456789012'}", "Unknown escape sequence {guid"},
        {"SELECT {fn concat({zz}, a)} FROM t", "Unknown escape sequence {zz}"},
        {"SELECT {fn ucase(a) FROM t", "Unterminated escape sequence: {fn ucase(a) FROM t"},
        {"SELECT {fn concat('}', a) FROM t WHERE x = ?", "Unterminated escape sequence: {fn concat('}'"},
        {"{d 'junk'}", "Invalid date escape: 'junk'"},
        {"{d '2024-01-31 10:00'}", "Invalid date escape"},
        {"{d '1234567890-01-01'}", "Invalid date escape"},
        {"{t '10-20-30'}", "Invalid time escape"},
        {"{ts '2024-01-31X10:20:30'}", "Invalid timestamp escape"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.in);
        // Declared inside the loop and before the translation, so the single line expected below
        // belongs to this case alone.
        LogCapture log;
        Translation t = Translate(c.in.c_str());
        EXPECT_EQ(t.rc, 68);
        EXPECT_EQ(t.text, "<null>");
        EXPECT_EQ(t.markers, 0);
        EXPECT_EQ(t.flags, 0);
        // This must be an ASSERT, since the next lines index the first element.
        ASSERT_EQ(t.posted.size(), 1u);
        EXPECT_EQ(t.posted[0].row, 68u);
        // The expected message is only a part of the real one, which may go on with more of the
        // statement. The real text is printed because a failed find says nothing about it.
        EXPECT_NE(t.posted[0].message.find(c.message), std::string::npos) << t.posted[0].message;
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, LOG_LEVEL_WARNING);
    }
}

// The first text translates with a warning and the second is refused, and each logs one line. The
// log names the escape without braces, while the posted error shows it as "{xyz 1}".
TEST(EscapeTranslate, WarningsNameTheEscape)
{
    LogCapture log;
    Translate("SELECT {fn zzz(1)}");
    Translate("SELECT {xyz 1}");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].text, "unknown escape function zzz called");
    EXPECT_EQ(log.lines()[1].text, "unknown escape sequence xyz 1");
}

// The first word decides the kind, and it must match whole: SELECTED is Other. Opening parentheses
// are passed over for a select only, so "(INSERT" is Other although a bare INSERT is Dml.
TEST(EscapeTranslate, StatementKindAndRetranslation)
{
    struct Kind {
        const char* in;
        DB_Kind kind;
    };
    const Kind kinds[] = {
        {"SELECT 1", DB_Kind::Select},
        {" ( (select 1))", DB_Kind::Select},
        {"(INSERT INTO t VALUES (1))", DB_Kind::Other},
        {"update t set a = 1", DB_Kind::Dml},
        {"Delete from t", DB_Kind::Dml},
        {"INSERT INTO t VALUES ({d '2024-01-31'})", DB_Kind::Dml},
        {"SELECTED", DB_Kind::Other},
        {"{call p}", DB_Kind::Other},
        {"CREATE TABLE t (a INTEGER)", DB_Kind::Other},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.in);
        EXPECT_EQ(Translate(k.in).kind, k.kind);
    }

    // A second translation replaces the first text and counts afresh; a
    // request without text is refused.
    DB_Request req = {};
    req.text = strdup("SELECT ? FROM t WHERE a = ?");
    // A null connection is accepted here, so a caller without one can still translate.
    ASSERT_EQ(db_TranslateSql(nullptr, &req), 0);
    EXPECT_EQ(req.markers, 2);
    // Replacing the input is the caller's job. The old translated text is left in the request on
    // purpose, so that the second call has to replace it.
    free(req.text);
    req.text = strdup("{call p}");
    ASSERT_EQ(db_TranslateSql(nullptr, &req), 0);
    EXPECT_STREQ(req.translated, "CALL p");
    EXPECT_EQ(req.markers, 0);
    EXPECT_EQ(req.flags, DB_REQ_CALL);
    // The request now has no text, which is the state the two calls below answer with 15.
    db_FreeRequest(&req);
    EXPECT_EQ(db_TranslateSql(nullptr, &req), 15);
    EXPECT_EQ(db_ClassifyRequest(&req), 15);
}

// For each constant the translator asks the connection for a format, and it falls back to its
// default when the lookup fails or the format does not fit. The three constants cover a usable
// format, an unfit one and a failed lookup.
TEST(EscapeTranslate, ConnectionFormats)
{
    struct Asked {
        void* conn;
        uint32_t cls, option;
    };
    // Static, so that the lambda below can reach it without a capture. It outlives the test body
    // and must be cleared in case the test is repeated in one process.
    static std::vector<Asked> asked;
    asked.clear();
    DB_EscapeConn conn = {};
    // Only the address matters: it shows that the connection pointer reaches the hook unchanged.
    int dummy = 0;
    conn.conn = &dummy;
    conn.getOption = [](void* c, uint32_t cls, uint32_t option, void* out) {
        asked.push_back({c, cls, option});
        if (option == 3)
            *static_cast<const char**>(out) = "DATE '%04u-%02u-%02u'";
        if (option == 2)
            *static_cast<const char**>(out) = "'%s'";  // not a constant format
        // Option 4, asked for the timestamp, answers with an error, so that constant keeps the
        // default format.
        return option == 4 ? 15 : 0;
    };
    Translation t = Translate("{d '2024-1-31'} {t '1:2:3'} {ts '2024-01-31 10:20:30'}", &conn);
    EXPECT_EQ(t.rc, 0);
    EXPECT_EQ(t.text, "DATE '2024-01-31' '01:02:03' '2024/01/31 10:20:30:000'");
    // One lookup for each constant, in text order; the indexed checks below rely on this count.
    ASSERT_EQ(asked.size(), 3u);
    for (const Asked& a : asked) {
        EXPECT_EQ(a.conn, &dummy);
        EXPECT_EQ(a.cls, 2u);
    }
    EXPECT_EQ(asked[0].option, 3u);
    EXPECT_EQ(asked[1].option, 2u);
    EXPECT_EQ(asked[2].option, 4u);
}

// The tables end at a row with a null name, and their sizes are pinned, so adding or removing a
// row means changing the counts here. Looking up every row also guards the sort order that the
// binary search depends on.
TEST(EscapeTranslate, TemplateTables)
{
    auto rows = [](const DB_Template* table) {
        size_t n = 0;
        while (table[n].name)
            ++n;
        return n;
    };
    ASSERT_EQ(rows(db_ScalarFunctions), 58u);
    ASSERT_EQ(rows(db_ConvertTypes), 19u);
    // Every row is found by the binary search, whatever the case of the name.
    for (const DB_Template* table : {db_ScalarFunctions, db_ConvertTypes}) {
        for (const DB_Template* r = table; r->name; ++r) {
            std::string upper = r->name, lower = r->name;
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF.
            for (char& ch : upper)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            for (char& ch : lower)
                ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            for (const std::string& name : {upper, lower}) {
                // Starts at the opposite of the expected answer, so a lookup that never writes the
                // flag fails; the loop over absent names does the same with true.
                bool found = false;
                EXPECT_EQ(db_FindTemplate(table, name.c_str(), &found), r->templ) << name;
                EXPECT_TRUE(found) << name;
            }
        }
    }
    for (const char* name : {"aaa", "zzz", "_abs", "curdate2", ""}) {
        bool found = true;
        EXPECT_EQ(db_FindTemplate(db_ScalarFunctions, name, &found), nullptr) << name;
        EXPECT_FALSE(found) << name;
    }
}

}  // namespace

}  // namespace escape_test
