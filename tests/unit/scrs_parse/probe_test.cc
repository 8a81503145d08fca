// Parameter description: the probe queries written for a statement.
#include <gtest/gtest.h>

#include <string>

#include "scsql_test_util.h"

namespace probe_test {

namespace {

// Extends the record itself, so a test can call run() repeatedly and read fields such as head and
// default_item directly. The constructor initialises the record and the destructor frees it, which
// ties its contents to the scope of the test.
struct Probe : SCR_ParamProbeRec {
    explicit Probe(const char* default_item = "cast (null as varchar)") { SCR_ParamProbeInit(this, default_item); }
    ~Probe() { SCR_ParamProbeFree(this); }
    // Probes joined by " | ", then "#" and the described count, then the
    // marker map when there is one.
    std::string run(const char* sql)
    {
        // A non-zero result doesn't end the method: probes and count are still printed, so "rc=68
        // #0" also proves that a failed run leaves no probes behind.
        int rc = SCR_AnalyseParamSQL(this, sql);
        std::string out = rc ? "rc=" + std::to_string(rc) + " " : "";
        // Each probe text ends in a blank of its own. That is why the expected strings have a
        // blank before "#" and two before the bar: "1=0 " + " | " gives "1=0  | ".
        for (int i = 0; i < probe_count; i++)
            out += std::string(i ? " | " : "") + probes[i];
        out += "#" + std::to_string(described);
        // The map has one character per inserted value, "?" for a marker and "X" for anything
        // else: VALUES (?, 1, ?) gives "?X?", with a count of 3 that includes the literal.
        if (marker_map)
            out += std::string(" ") + marker_map;
        return out;
    }
};

TEST(ParamProbe, ProbeTexts)
{
    // WHERE 1=0 is never true, so a probe describes its columns without returning rows. Select
    // items follow marker order, and a column repeats for each marker compared with it: a = ? AND
    // b BETWEEN ? AND ? gives a, b, b.
    struct Case {
        const char* sql;
        const char* probes;
    } cases[] = {
        {"SELECT * FROM t WHERE a = ? AND b BETWEEN ? AND ?", "SELECT a, b, b FROM t WHERE 1=0 #3"},
        {"SELECT * FROM t WHERE ? IS NULL", "SELECT cast (null as varchar) FROM t WHERE 1=0 #1"},
        {"SELECT * FROM t WHERE ? = a OR ? < ? OR ? BETWEEN b AND ?",
         "SELECT a, cast (null as varchar), cast (null as varchar), b, b FROM t WHERE 1=0 #5"},
        {"SELECT * FROM t x, s.u WHERE x.a LIKE ? AND ? LIKE 'p%' AND c IN (?, 1, ?) AND ? IN (2, 3)",
         "SELECT x.a, 'p%', c, c, 2 FROM t  x, s.u WHERE 1=0 #5"},
        // A marker compared with a subquery gets the default item.
        {"SELECT * FROM t WHERE ? IN (SELECT b FROM u) AND ? = ANY (SELECT b FROM u) AND ? = (SELECT MAX(b) FROM u)",
         "SELECT cast (null as varchar), cast (null as varchar), cast (null as varchar) FROM t WHERE 1=0 #3"},
        // Markers inside subqueries stand for no column: the count falls short.
        {"SELECT * FROM t WHERE a IN (SELECT b FROM u WHERE c = ?) AND d = ?", "SELECT d FROM t WHERE 1=0 #1"},
        {"SELECT a FROM t WHERE x = ? UNION SELECT b FROM u WHERE y = ?",
         "SELECT x FROM t WHERE 1=0  | SELECT y FROM u WHERE 1=0 #2"},
        {"SELECT SUM(a), b FROM t HAVING SUM(a) > ? AND b = ?", "SELECT (a), b FROM t WHERE 1=0 #2"},
        {"SELECT COUNT(a) FROM t GROUP BY b HAVING COUNT(a) > ? AND MAX(b) < ? AND COUNT(*) <> ?",
         "SELECT 1, (b), 1 FROM t WHERE 1=0 #3"},
        {"SELECT a FROM t HAVING SUM(a) > ?", "SELECT SUM( a ) FROM t WHERE 1=0 #1"},
        // The WHERE of a derived table is not the query's.
        {"SELECT * FROM (SELECT a FROM u WHERE b = 1) x WHERE c = ?", "SELECT c FROM u WHERE 1=0 #1"},
        {"SELECT 1 WHERE ? = 1", "SELECT 1 WHERE 1=0 #1"},
        {"UPDATE t SET a = ? WHERE b = ?", "SELECT t.a, t.b FROM t WHERE 1=0 #2"},
        {"UPDATE t SET a = ?, b = 1, c = NULL WHERE CURRENT OF cur", "SELECT t.a FROM t WHERE 1=0 #1"},
        {"UPDATE t SET a = ? FROM u WHERE u.k = ? AND 1 + k = ?", "SELECT t.a, u.k, 1 + k FROM t, u WHERE 1=0 #3"},
        {"DELETE FROM s.t WHERE a = ? AND ? > b", "SELECT a, b FROM s.t WHERE 1=0 #2"},
        {"INSERT INTO t VALUES (?, 1, ?)", "SELECT * FROM t WHERE 1=0 #3 ?X?"},
        {"INSERT INTO t (a, b, c) VALUES (?, 1, ?)", "SELECT a, c FROM t WHERE 1=0 #2"},
        {"INSERT INTO t (a, b) VALUES (?, ?, ?)", "#0"},  // the third marker has no column
        // INSERT ... SELECT: each select item stands for its column.
        {"INSERT INTO t (a, b) SELECT f(x) + ?, ? FROM u WHERE z = ?",
         "SELECT a, b FROM t WHERE 1=0  | SELECT z FROM u WHERE 1=0 #3"},
        {"SELECT a FROM t", "#0"},
        {"CREATE TABLE t (a INT)", "#0"},
        {"SELECT a FROM t WHERE", "#0"},
        {"SELECT a FROM t WHERE a = ?;", "rc=68 #0"},
    };
    for (const auto& c : cases) {
        // A new record per case keeps one statement's results out of the next; reuse is tested
        // separately below.
        Probe p;
        EXPECT_EQ(p.run(c.sql), c.probes) << c.sql;
    }
}

// One record goes through a SELECT, an INSERT and a failure, and each run must replace the results
// of the one before.
TEST(ParamProbe, RecordIsReused)
{
    Probe p("NULL");
    EXPECT_EQ(p.run("SELECT * FROM t WHERE ? IS NULL"), "SELECT NULL FROM t WHERE 1=0 #1");
    EXPECT_EQ(p.run("  INSERT INTO t VALUES (1)"), "SELECT * FROM t WHERE 1=0 #1 X");
    // The stored text starts at the first word, without the leading blanks.
    EXPECT_STREQ(p.head.text, "INSERT INTO t VALUES (1)");
    // The INSERT before left a probe, a count of 1 and the map "X"; the failure must clear all
    // three.
    EXPECT_EQ(p.run("SELECT a FROM t WHERE a = ?;"), "rc=68 #0");
    EXPECT_STREQ(p.head.errmsg, "syntax error");
    EXPECT_EQ(p.head.tree, nullptr);
    // The default item is set once at initialisation and must outlive every run, failed ones
    // included.
    EXPECT_STREQ(p.default_item, "NULL");
}

}  // namespace

}  // namespace probe_test
