// A prepared statement after its table was dropped and created again with
// other columns (by its own connection or another one): SQLExecute runs it
// against the table as it is now, described again (SQLNumResultCols,
// SQLDescribeCol, bound columns and SQLGetData see the new shape), or answers
// what the same text prepared afresh answers; never the old shape. INSERT,
// SELECT *, UPDATE, forward-only and scrollable cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvstmt.h"

namespace schema_change_test {

namespace {

using kv::Outcome;
using kv::Session;

// What a statement prepared now, with parameters bound by `bind`, answers:
// the outcome of its prepare, or when that succeeds of its execute.
template <class Bind>
std::string FreshOutcome(Session& s, const char* sql, const Bind& bind)
{
    SQLHSTMT fresh = s.NewStmt();
    bind(fresh);
    const std::string prepared = Outcome(fresh, SQLPrepare(fresh, (SQLCHAR*)sql, SQL_NTS));
    return prepared == "ok" ? Outcome(fresh, SQLExecute(fresh)) : prepared;
}

// The column names of a described result.
std::vector<std::string> Names(SQLHSTMT h)
{
    SQLSMALLINT n = -1;
    std::vector<std::string> out;
    if (!SQL_SUCCEEDED(SQLNumResultCols(h, &n)))
        return {"<" + kv::StmtState(h) + ">"};
    for (SQLUSMALLINT c = 1; c <= n; ++c) {
        SQLCHAR name[64] = {};
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(h, c, name, sizeof name, &len, &type, &size, &digits, &nullable)))
            return {"<" + kv::StmtState(h) + ">"};
        out.emplace_back(reinterpret_cast<char*>(name));
    }
    return out;
}

// Column c of the current row as text.
std::string Text(SQLHSTMT h, SQLUSMALLINT c)
{
    char buf[64] = {};
    SQLLEN len = 0;
    SQLRETURN rc = SQLGetData(h, c, SQL_C_CHAR, buf, sizeof buf, &len);
    if (!SQL_SUCCEEDED(rc))
        return "<" + kv::StmtState(h) + ">";
    return len == SQL_NULL_DATA ? "<null>" : buf;
}

// Makes every later value supplied at execution on the session's connection
// be collected by the statement layer: an update by bookmark whose value
// comes at execution switches the connection so.
void CollectValuesInTheStatementLayer(Session& s)
{
    ASSERT_EQ(s.Exec("CREATE TABLE u (id INTEGER PRIMARY KEY, v VARCHAR(10))"), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO u VALUES (1, 'x')"), SQL_SUCCESS);
    SQLHSTMT h = s.NewStmt();
    SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
    SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
    SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR*)"SELECT id, v FROM u", SQL_NTS), SQL_SUCCESS) << s.Diag(h).message;
    uint64_t mark = 0;
    SQLINTEGER id = 0;
    char v[11] = {};
    SQLLEN idLen = 0, vLen = 0;
    SQLBindCol(h, 0, SQL_C_UBIGINT, &mark, 8, nullptr);
    SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idLen);
    SQLBindCol(h, 2, SQL_C_CHAR, v, sizeof v, &vLen);
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag(h).message;
    idLen = SQL_COLUMN_IGNORE;
    vLen = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBulkOperations(h, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << s.Diag(h).message;
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(h, (SQLPOINTER) "y", 1), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(h, &token), SQL_SUCCESS) << s.Diag(h).message;
    SQLFreeStmt(h, SQL_CLOSE);
}

struct Shape {
    const char* create;  // the table's new definition
    const char* fill;    // a row of it ("" none)
};

class SchemaChange : public ::testing::TestWithParam<bool> {
protected:
    // DDL on another connection of the same database, or on the session's own.
    void Change(Session& s, const Shape& to)
    {
        Session& ddl = GetParam() ? Other(s) : s;
        SQLHSTMT h = ddl.NewStmt();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)"DROP TABLE t", SQL_NTS))) << ddl.Diag(h).message;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)to.create, SQL_NTS))) << ddl.Diag(h).message;
        if (*to.fill) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)to.fill, SQL_NTS))) << ddl.Diag(h).message;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        ddl.extra.pop_back();
    }
    Session& Other(Session& s)
    {
        if (!other_)
            other_ = std::make_unique<Session>(SQL_OV_ODBC3, s.db);
        return *other_;
    }
    // Runs body on a fresh session holding t (a INTEGER, b VARCHAR(10)):
    // once with values supplied at execution collected by the agent, once
    // by the statement layer.
    template <class Body>
    void OnBothCollectors(const Body& body)
    {
        for (bool collected : {false, true}) {
            SCOPED_TRACE(collected ? "values collected by the statement layer" : "values collected by the agent");
            other_.reset();
            Session s;
            ASSERT_TRUE(s.ok);
            if (collected) {
                ASSERT_NO_FATAL_FAILURE(CollectValuesInTheStatementLayer(s));
            }
            ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), SQL_SUCCESS);
            body(s);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
    std::unique_ptr<Session> other_;
};

// A prepared INSERT with two parameters: the answer of each execute is the
// answer of the same text prepared afresh with the same bindings.
TEST_P(SchemaChange, PreparedInsertAnswersAsAFreshOne)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), SQL_SUCCESS);
    SQLINTEGER a = 1;
    char b[11] = "7";
    SQLLEN aInd = 0, bInd = SQL_NTS;
    auto bind = [&](SQLHSTMT h) {
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd);
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, b, sizeof b, &bInd);
    };
    const char* sql = "INSERT INTO t VALUES (?, ?)";
    SQLHSTMT kept = s.NewStmt();
    bind(kept);
    ASSERT_EQ(SQLPrepare(kept, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(kept), SQL_SUCCESS);
    const Shape shapes[] = {
        {"CREATE TABLE t (a INTEGER, b VARCHAR(10), c DATE)", ""},  // 21S01
        {"CREATE TABLE t (b VARCHAR(10), a INTEGER)", ""},          // 'x' into INTEGER: 22018
        {"CREATE TABLE t (x INTEGER)", ""},                         // 21S01
        {"CREATE TABLE t (a INTEGER, b VARCHAR(10))", ""},          // runs again
        {"CREATE TABLE t (a VARCHAR(10), b INTEGER)", ""},          // runs, both converted
    };
    const char* expect[] = {"21S01", "22018", "21S01", "ok", "ok"};
    for (size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE(shapes[i].create);
        Change(s, shapes[i]);
        strcpy(b, i == 1 ? "x" : "7");
        const std::string freshly = FreshOutcome(s, sql, bind);
        EXPECT_EQ(freshly, expect[i]);
        EXPECT_EQ(Outcome(kept, SQLExecute(kept)), freshly) << s.Diag(kept).message;
        // Either way the statement stays usable: it runs once more as the
        // table stands.
        EXPECT_EQ(Outcome(kept, SQLExecute(kept)), freshly);
    }
    // Both executes on the last shape wrote their row, and the fresh one.
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM t WHERE a = '1' AND b = 7"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(Text(s.stmt, 1), "3");
}

// A prepared INSERT whose value is supplied at execution, collected by the
// agent or (after an update by bookmark at execution) by the statement
// layer: the change shows when the values are in; the statement is
// prepared again and asks for them anew, then runs against the table as it
// is. Run again and again after the change, it goes on running.
TEST_P(SchemaChange, ValuesAtExecutionAreAskedForAgain)
{
    OnBothCollectors([&](Session& s) {
        SQLHSTMT h = s.NewStmt();
        SQLINTEGER a = 1;
        SQLLEN aInd = 0, bInd = SQL_DATA_AT_EXEC;
        char token = 0;
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd);
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &token, 0, &bInd);
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
        // Puts "v<n>" for every value asked for; the number of values put.
        auto run = [&](int n, int* asked) {
            *asked = 0;
            SQLRETURN rc = SQLExecute(h);
            SQLPOINTER p = nullptr;
            while (rc == SQL_NEED_DATA) {
                rc = SQLParamData(h, &p);
                if (rc == SQL_NEED_DATA) {
                    EXPECT_EQ(p, &token);
                    ++*asked;
                    std::string v = "v" + std::to_string(n);
                    SQLPutData(h, v.data(), static_cast<SQLLEN>(v.size()));
                }
            }
            return Outcome(h, rc);
        };
        int asked = 0;
        EXPECT_EQ(run(1, &asked), "ok");
        EXPECT_EQ(asked, 1);
        Change(s, {"CREATE TABLE t (a INTEGER, b VARCHAR(20))", ""});
        EXPECT_EQ(run(2, &asked), "ok") << s.Diag(h).message;
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(run(3, &asked), "ok") << s.Diag(h).message;
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(s.Exec("SELECT b FROM t ORDER BY b"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
        EXPECT_EQ(Text(s.stmt, 1), "v2");
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
        EXPECT_EQ(Text(s.stmt, 1), "v3");
        EXPECT_EQ(Outcome(s.stmt, SQLFetch(s.stmt)), "no data");
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        Change(s, {"CREATE TABLE t (a INTEGER, b VARCHAR(20), c INTEGER)", ""});
        EXPECT_EQ(run(4, &asked), "21S01");
    });
}

// A prepared INSERT run with an array of three parameter rows, one of them
// supplied at execution (collected by the agent or by the statement layer):
// after the change every row runs against the new table, each marked done.
TEST_P(SchemaChange, ParameterArrayRunsAgainstTheNewTable)
{
    OnBothCollectors([&](Session& s) {
        SQLHSTMT h = s.NewStmt();
        SQLINTEGER a[3] = {1, 2, 3};
        char b[3][11] = {"x", "y", "z"};
        SQLLEN aInd[3] = {0, 0, 0}, bInd[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
        SQLUSMALLINT status[3] = {};
        SQLULEN done = 0;
        SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
        SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
        SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &done, 0);
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a, 0, aInd);
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, b, sizeof b[0], bInd);
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
        // Runs the array, "w" put for the value at execution.
        auto run = [&]() {
            SQLRETURN rc = SQLExecute(h);
            SQLPOINTER p = nullptr;
            while (rc == SQL_NEED_DATA) {
                rc = SQLParamData(h, &p);
                if (rc == SQL_NEED_DATA)
                    SQLPutData(h, (SQLPOINTER) "w", 1);
            }
            return Outcome(h, rc);
        };
        ASSERT_EQ(run(), "ok") << s.Diag(h).message;
        Change(s, {"CREATE TABLE t (a INTEGER, b VARCHAR(20))", ""});
        bInd[1] = SQL_DATA_AT_EXEC;
        std::fill(std::begin(status), std::end(status), SQLUSMALLINT{99});
        EXPECT_EQ(run(), "ok") << s.Diag(h).message;
        EXPECT_EQ(done, 3u);
        for (SQLUSMALLINT st : status)
            EXPECT_EQ(st, SQL_PARAM_SUCCESS);
        ASSERT_EQ(s.Exec("SELECT a, b FROM t ORDER BY a"), SQL_SUCCESS);
        std::string rows;
        while (SQLFetch(s.stmt) == SQL_SUCCESS)
            rows += Text(s.stmt, 1) + Text(s.stmt, 2) + " ";
        EXPECT_EQ(rows, "1x 2w 3z ");
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    });
}

// A prepared SELECT * (forward-only, static, keyset-driven): at its next
// execute after the change it is described again, so the count, the names,
// bound columns and SQLGetData follow the new shape.
TEST_P(SchemaChange, PreparedSelectStarSeesTheNewShape)
{
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN}) {
        SCOPED_TRACE("cursor type " + std::to_string(type));
        other_.reset();
        Session s;
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(10))"), SQL_SUCCESS);
        ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1, 'one')"), SQL_SUCCESS);
        SQLHSTMT h = s.NewStmt();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0)));
        SQLINTEGER a = 0;
        char b[16] = {};
        SQLLEN aInd = 0, bInd = 0;
        SQLBindCol(h, 1, SQL_C_SLONG, &a, 0, &aInd);
        SQLBindCol(h, 2, SQL_C_CHAR, b, sizeof b, &bInd);
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"SELECT * FROM t", SQL_NTS), SQL_SUCCESS) << s.Diag(h).message;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << s.Diag(h).message;
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
        EXPECT_EQ(a, 1);
        EXPECT_STREQ(b, "one");
        SQLCloseCursor(h);

        // Wider, the old columns kept first.
        Change(s, {"CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(10), c DATE)",
                   "INSERT INTO t VALUES (2, 'two', '2024-02-29')"});
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << s.Diag(h).message;
        EXPECT_EQ(Names(h), (std::vector<std::string>{"a", "b", "c"}));
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << s.Diag(h).message;
        EXPECT_EQ(a, 2);
        EXPECT_STREQ(b, "two");
        EXPECT_EQ(Text(h, 3), "2024-02-29");
        EXPECT_EQ(Outcome(h, SQLFetch(h)), "no data");
        SQLCloseCursor(h);

        // The columns in another order and of other types: the bound
        // buffers take the values converted, as they would from a fresh
        // statement.
        Change(s, {"CREATE TABLE t (b VARCHAR(10), a INTEGER PRIMARY KEY)", "INSERT INTO t VALUES ('42', 3)"});
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << s.Diag(h).message;
        EXPECT_EQ(Names(h), (std::vector<std::string>{"b", "a"}));
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << s.Diag(h).message;
        EXPECT_EQ(a, 42);
        EXPECT_STREQ(b, "3");
        SQLCloseCursor(h);

        // Narrower than the bindings: a bound column beyond the result is
        // 07009 at fetch, as for a fresh statement bound so.
        Change(s, {"CREATE TABLE t (a INTEGER PRIMARY KEY)", "INSERT INTO t VALUES (4)"});
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << s.Diag(h).message;
        EXPECT_EQ(Names(h), (std::vector<std::string>{"a"}));
        EXPECT_EQ(Outcome(h, SQLFetch(h)), "07009");
        SQLCloseCursor(h);
        SQLBindCol(h, 2, SQL_C_CHAR, nullptr, 0, nullptr);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << s.Diag(h).message;
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << s.Diag(h).message;
        EXPECT_EQ(a, 4);
        SQLCloseCursor(h);

        SQLBindCol(h, 2, SQL_C_CHAR, b, sizeof b, &bInd);

        // Gone: the error of a fresh prepare; back again: it runs.
        {
            Session& ddl = GetParam() ? Other(s) : s;
            ASSERT_EQ(ddl.Exec("DROP TABLE t"), SQL_SUCCESS);
        }
        EXPECT_EQ(Outcome(h, SQLExecute(h)), "42S02");
        {
            Session& ddl = GetParam() ? Other(s) : s;
            ASSERT_EQ(ddl.Exec("CREATE TABLE t (a INTEGER PRIMARY KEY, z INTEGER)"), SQL_SUCCESS);
            ASSERT_EQ(ddl.Exec("INSERT INTO t VALUES (5, 6)"), SQL_SUCCESS);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << s.Diag(h).message;
        EXPECT_EQ(Names(h), (std::vector<std::string>{"a", "z"}));
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << s.Diag(h).message;
        EXPECT_EQ(a, 5);
        EXPECT_STREQ(b, "6");
        if (type != SQL_CURSOR_FORWARD_ONLY) {
            EXPECT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag(h).message;
            EXPECT_EQ(Text(h, 2), "6");
        }
        SQLCloseCursor(h);
    }
}

// A prepared UPDATE: a column of another type or a missing one answers as a
// fresh statement does, the table as it was again runs it.
TEST_P(SchemaChange, PreparedUpdateAnswersAsAFreshOne)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1, 'one')"), SQL_SUCCESS);
    char b[11] = "uno";
    SQLINTEGER a = 1;
    SQLLEN aInd = 0, bInd = SQL_NTS;
    auto bind = [&](SQLHSTMT h) {
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, b, sizeof b, &bInd);
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd);
    };
    const char* sql = "UPDATE t SET b = ? WHERE a = ?";
    SQLHSTMT kept = s.NewStmt();
    bind(kept);
    ASSERT_EQ(SQLPrepare(kept, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(kept), SQL_SUCCESS);
    const Shape shapes[] = {
        {"CREATE TABLE t (a INTEGER, b INTEGER)", "INSERT INTO t VALUES (1, 2)"},          // 'uno': 22018
        {"CREATE TABLE t (a INTEGER, c VARCHAR(10))", "INSERT INTO t VALUES (1, 'x')"},    // 42S22
        {"CREATE TABLE t (b VARCHAR(10), a INTEGER)", "INSERT INTO t VALUES ('one', 1)"},  // runs
        {"CREATE TABLE t (a INTEGER, b VARCHAR(2))", "INSERT INTO t VALUES (1, 'x')"},     // 22001
    };
    const char* expect[] = {"22018", "42S22", "ok", "22001"};
    for (size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE(shapes[i].create);
        Change(s, shapes[i]);
        const std::string freshly = FreshOutcome(s, sql, bind);
        EXPECT_EQ(freshly, expect[i]);
        EXPECT_EQ(Outcome(kept, SQLExecute(kept)), freshly) << s.Diag(kept).message;
        if (freshly == "ok") {
            SQLLEN rows = -1;
            SQLRowCount(kept, &rows);
            EXPECT_EQ(rows, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ddl, SchemaChange, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Elsewhere" : "Here"; });

}  // namespace

}  // namespace schema_change_test
