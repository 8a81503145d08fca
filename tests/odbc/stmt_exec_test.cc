// The statement execute road through unixODBC: SQLExecDirect and
// SQLPrepare/SQLExecute with DDL and DML, row counts, result descriptions
// (SQLNumResultCols, SQLDescribeCol, SQLColAttribute) over every type the
// database has, input parameters of the common C types, re-execution after
// a commit, SQLMoreResults, SQLCloseCursor, SQLFreeStmt options, SQLCancel,
// the cursor name, SQLNativeSql, and database errors. Each test runs in an
// ODBC 3 and an ODBC 2 environment where the answer does not depend on it.
//
// Values are checked without fetching: a row inserted through parameters is
// found again by a DELETE with literal values, whose row count must be 1.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

namespace stmt_exec_test {

namespace {

using kv::Session;

// Starts from -99 so that a call that succeeds without writing the count can't pass for a real
// answer: 0 means no row changed and -1 that the count is unknown. The check is an EXPECT because
// gtest's ASSERT macros need a function that returns void, and this one returns the count.
SQLLEN RowCount(SQLHSTMT h)
{
    SQLLEN n = -99;
    EXPECT_EQ(SQLRowCount(h, &n), SQL_SUCCESS);
    return n;
}

// Returns 0 for a statement without a result set, such as an INSERT, so the start value of -1
// shows up a count that was not written. A failed call is recorded as a test failure, yet the
// caller still gets a number and goes on.
SQLSMALLINT NumCols(SQLHSTMT h)
{
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLNumResultCols(h, &n), SQL_SUCCESS);
    return n;
}

// Rows a DELETE with this WHERE clause removes from t.
SQLLEN DeleteCount(Session& s, const std::string& where)
{
    SQLRETURN rc = s.ExecUtf8("DELETE FROM t WHERE " + where);
    // SQL_NO_DATA does not count as success here, so under ODBC 3 the clause has to match at least
    // one row or the check fails. The DELETE also takes the place of whatever was prepared on
    // s.stmt; a caller that wants to run its own statement again prepares it anew.
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << where << ": " << s.Diag().message;
    return RowCount(s.stmt);
}

// Rows of t that match a WHERE clause (an UPDATE that changes nothing).
SQLLEN MatchCount(Session& s, const std::string& where)
{
    // Setting i to itself leaves the data as it was, yet the matched rows are still counted, so a
    // test can check the same row several times before it deletes it. The table needs a column i
    // for this.
    SQLRETURN rc = s.ExecUtf8("UPDATE t SET i = i WHERE " + where);
    // A clause that matches nothing answers SQL_NO_DATA under ODBC 3. That is allowed here, unlike
    // in DeleteCount, so the caller gets 0 to compare with its own expectation.
    EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << where << ": " << s.Diag().message;
    return RowCount(s.stmt);
}

// The return code is not looked at: the buffer starts zeroed, so a failed describe gives an empty
// string, which the caller's comparison then reports. Column numbers start at 1, and a name beyond
// 255 bytes comes back cut.
std::string ColName(SQLHSTMT h, SQLUSMALLINT col)
{
    SQLCHAR name[256] = {0};
    SQLSMALLINT len = 0;
    SQLDescribeCol(h, col, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr);
    return reinterpret_cast<char*>(name);
}

// The parameter is the ODBC version that a test hands to its Session, so each TEST_P body runs
// once per version. Where the versions answer differently, the tests branch on GetParam(), mostly
// between an ODBC 3 state such as HY010 and its ODBC 2 form S1010.
class StmtExec : public ::testing::TestWithParam<long> {};

// The lambda turns the version into the suffix of the test's name. gtest requires these suffixes
// to be unique and made of letters, digits and underscores, so a further version would need a name
// of its own here.
INSTANTIATE_TEST_SUITE_P(Versions, StmtExec, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const auto& info) { return info.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2"; });

// ---------------------------------------------------------------------------
// DDL and DML
// ---------------------------------------------------------------------------

TEST_P(StmtExec, ExecDirectDdlAndDmlWithRowCounts)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, c VARCHAR(20))"), SQL_SUCCESS) << s.Diag().message;
    // The rows are i = 1 to 4, on which the later counts rest: i > 2 matches rows 3 and 4, i > 100
    // matches none, and i = 1 matches one row.
    for (int i = 1; i <= 4; ++i) {
        std::string sql = "INSERT INTO t VALUES (" + std::to_string(i) + ", 'r" + std::to_string(i) + "')";
        ASSERT_EQ(s.Exec(sql), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s.stmt), 1);
        // An INSERT has no result set. SQLNumResultCols still succeeds on the executed statement
        // and gives 0, where a statement that was not even prepared answers a sequence error.
        EXPECT_EQ(NumCols(s.stmt), 0);
    }
    ASSERT_EQ(s.Exec("UPDATE t SET c = 'x' WHERE i > 2"), SQL_SUCCESS);
    EXPECT_EQ(RowCount(s.stmt), 2);
    SQLLEN diagRows = -7;
    // Record number 0 addresses the header of the diagnostic area, which holds the row count of
    // the last execute. It has to agree with what SQLRowCount gave.
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, 0, SQL_DIAG_ROW_COUNT, &diagRows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(diagRows, 2);
    // No row matched: SQL_NO_DATA in ODBC 3, success in ODBC 2.
    ASSERT_EQ(s.Exec("UPDATE t SET c = 'y' WHERE i > 100"), GetParam() == SQL_OV_ODBC3 ? SQL_NO_DATA : SQL_SUCCESS);
    EXPECT_EQ(RowCount(s.stmt), 0);
    ASSERT_EQ(s.Exec("DELETE FROM t WHERE i = 1"), SQL_SUCCESS);
    EXPECT_EQ(RowCount(s.stmt), 1);

    // The result's shape is known right after SQLExecDirect; its row count
    // is not known (not 0, which would read as an empty result).
    ASSERT_EQ(s.Exec("SELECT i, c FROM t"), SQL_SUCCESS);
    EXPECT_EQ(RowCount(s.stmt), -1);
    EXPECT_EQ(NumCols(s.stmt), 2);
    EXPECT_EQ(ColName(s.stmt, 1), "i");
    EXPECT_EQ(ColName(s.stmt, 2), "c");
    ASSERT_EQ(s.Exec("DROP TABLE t"), SQL_SUCCESS);
}

// A searched UPDATE or DELETE, or an INSERT ... SELECT, that changes no row
// answers SQL_NO_DATA under ODBC 3 (SQL_SUCCESS under ODBC 2) from
// SQLExecDirect, SQLExecute and the last SQLParamData, with a row count of 0.
// A parameter array answers it only when no row of it changed anything and
// none failed. Other statements answer as ever.
TEST_P(StmtExec, ChangesOfNoRowAnswerNoDataUnderOdbc3)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    // Table t starts with the keys 1, 2 and 3, and u takes what the INSERT ... SELECT cases copy.
    // The CHECK on i lets a later parameter array hold one row that the database refuses while its
    // neighbours go through.
    ASSERT_TRUE(
        s.ExecAll({"CREATE TABLE t (i INTEGER CHECK (i < 1000), c VARCHAR(20))", "CREATE TABLE u (i INTEGER)",
                   "INSERT INTO t VALUES (1, 'a')", "INSERT INTO t VALUES (2, 'b')", "INSERT INTO t VALUES (3, 'c')"}));
    const bool odbc3 = GetParam() == SQL_OV_ODBC3;
    // The answer and both row counts of an execute that changed `changed` rows.
    auto expectChanged = [&](SQLRETURN rc, SQLLEN changed, const std::string& what) {
        // The condition groups as (changed == 0 && odbc3), so SQL_NO_DATA is expected for a change
        // of no row under ODBC 3 and SQL_SUCCESS in the other cases. A change of one row thus has
        // to answer plain success in both versions.
        EXPECT_EQ(rc, changed == 0 && odbc3 ? SQL_NO_DATA : SQL_SUCCESS) << what << ": " << s.Diag().message;
        EXPECT_EQ(RowCount(s.stmt), changed) << what;
        SQLLEN diagRows = -7;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, 0, SQL_DIAG_ROW_COUNT, &diagRows, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(diagRows, changed) << what;
    };
    const struct {
        const char* sql;
        SQLLEN changed;
    } direct[] = {
        {"UPDATE t SET c = 'y' WHERE i > 100", 0},
        {"DELETE FROM t WHERE c = 'none'", 0},
        {"INSERT INTO u SELECT i FROM t WHERE i > 100", 0},
        {"update t set c = c where i = 1", 1},  // a row matched, though its value stays
        {"INSERT INTO u SELECT i FROM t WHERE i < 3", 2},
        {"INSERT INTO u VALUES (9)", 1},
    };
    // The statement runs while the arguments are evaluated, so by the time the lambda reads the
    // row counts, s.stmt already holds this case's result. The cases run in table order on t as
    // set up: the copy with i < 3 takes keys 1 and 2, hence its count of 2.
    for (const auto& c : direct)
        expectChanged(s.Exec(c.sql), c.changed, c.sql);
    // DDL and an empty query are no changes of rows.
    EXPECT_EQ(s.Exec("CREATE TABLE v (i INTEGER)"), SQL_SUCCESS);
    // The empty result is told by the first fetch, not by the execute, so a query answers
    // SQL_SUCCESS under ODBC 3 too.
    EXPECT_EQ(s.Exec("SELECT i FROM t WHERE i > 100"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);

    // Prepared and run again: the answer follows each run.
    SQLINTEGER key = 100;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"DELETE FROM t WHERE i = ?", SQL_NTS), SQL_SUCCESS);
    // The address of key is bound, not its value. Each SQLExecute reads the variable anew, so
    // assigning to key between runs is enough, and key has to outlive the binding.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
              SQL_SUCCESS);
    expectChanged(SQLExecute(s.stmt), 0, "delete of 100");
    key = 3;
    expectChanged(SQLExecute(s.stmt), 1, "delete of 3");
    // Key 3 was removed by the run before, so the same prepared statement with the same value now
    // changes nothing. A count kept from the earlier run would show up here as 1.
    expectChanged(SQLExecute(s.stmt), 0, "delete of 3 again");

    // A value supplied at execution: the last SQLParamData answers.
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"UPDATE t SET c = ? WHERE i > 100", SQL_NTS), SQL_SUCCESS);
    // With SQL_DATA_AT_EXEC in the indicator, the pointer argument is no buffer but a token that
    // SQLParamData hands back to tell the parameters apart. The 1 is therefore not dereferenced as
    // data.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, (SQLPOINTER)1, 0, &dae),
              SQL_SUCCESS);
    // The order of calls is fixed: SQLExecute stops and asks for data, the first SQLParamData
    // names the parameter, SQLPutData supplies the value, and the second SQLParamData finds
    // nothing left to ask for and runs the UPDATE. Its return code is the answer of the whole
    // execute.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "z", SQL_NTS), SQL_SUCCESS);
    expectChanged(SQLParamData(s.stmt, &token), 0, "data at execution");

    // Parameter arrays: no row of the array changed anything, one did, and
    // one failed while the others changed nothing (the failure is told).
    SQLINTEGER keys[3], values[3];
    SQLUSMALLINT status[3];
    SQLULEN processed = 0;
    // Drops the data-at-execution binding of parameter 1 before the array bindings are made, so
    // that no indicator asking for data is left over.
    ASSERT_EQ(SQLFreeStmt(s.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"UPDATE t SET i = ? WHERE i = ?", SQL_NTS), SQL_SUCCESS);
    // From here one SQLExecute runs the statement three times, with element r of both arrays in
    // run r. The status array gets one entry for each run, and processed gets the number of runs
    // handled, so both have to stay alive as long as they are set.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    // Parameter 1 is the new value and parameter 2 the key to look for. Both are bound by column
    // to whole arrays; for a fixed-size C type the step from one row to the next is the size of
    // the type, so the buffer length of 0 does no harm.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    const struct {
        const char* what;
        SQLINTEGER values[3], keys[3];
        SQLUSMALLINT status[3];
        SQLLEN changed;
    } arrays[] = {
        {"no row matches", {7, 8, 9}, {100, 101, 102}, {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS}, 0},
        {"the second row matches",
         {7, 8, 9},
         {100, 2, 102},
         {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS},
         1},
    };
    for (const auto& c : arrays) {
        // The values are copied into the buffers that are already bound, which saves binding anew
        // for each case. Binding the const tables directly would need new SQLBindParameter calls
        // each time round.
        memcpy(values, c.values, sizeof values);
        memcpy(keys, c.keys, sizeof keys);
        // Key 3 was deleted earlier, so t holds 1 and 2 here. The first case looks for 100, 101
        // and 102 and changes nothing; the second finds key 2 in its middle row and turns it into
        // 8. The order matters, as the array after this loop looks for that 8.
        expectChanged(SQLExecute(s.stmt), c.changed, c.what);
        EXPECT_EQ(processed, 3u) << c.what;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(status[r], c.status[r]) << c.what << ", row " << r;
    }
    const SQLINTEGER badValues[3] = {5000, 10, 11}, noKeys[3] = {8, 100, 101};  // 8: the row changed above
    memcpy(values, badValues, sizeof values);
    memcpy(keys, noKeys, sizeof keys);
    // The first row tries to turn 8 into 5000, which the CHECK (i < 1000) refuses; 100 and 101
    // match nothing. No row changed, but the failure outranks SQL_NO_DATA: the array answers
    // success with info and 23000, and the status array tells which row failed.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(kv::StmtState(s.stmt), "23000");
    EXPECT_EQ(RowCount(s.stmt), 0);
    EXPECT_EQ(status[0], SQL_PARAM_ERROR);
    EXPECT_EQ(status[1], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
}

// The row count an execute with parameters leaves for SQL_DIAG_ROW_COUNT:
// the rows an INSERT or UPDATE changed (all rows of a parameter array), and
// for a static query the rows of its copy.
TEST_P(StmtExec, RowCountsOfExecutesWithParameters)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // The handle is a parameter because two statements are asked below, s.stmt for the changes and
    // q for the query. The start value of -7 is no count an execute could leave, so a field that
    // was not written is noticed.
    auto diagRows = [](SQLHSTMT h) {
        SQLLEN n = -7;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h, 0, SQL_DIAG_ROW_COUNT, &n, 0, nullptr), SQL_SUCCESS);
        return n;
    };
    SQLINTEGER v[3] = {1, 2, 3};
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
    // The whole array is bound at once, but with the default parameter set size of 1 the first
    // execute reads just v[0]. The same binding then serves the run with three rows, once the size
    // is raised.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(diagRows(s.stmt), 1);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(diagRows(s.stmt), 3);
    EXPECT_EQ(RowCount(s.stmt), 3);
    // The size has to go back to 1, or the UPDATE would run once per element of v. The binding of
    // parameter 1 outlives the new SQLPrepare, so setting v[0] is enough to give the UPDATE its
    // limit.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"UPDATE t SET i = i + 10 WHERE i < ?", SQL_NTS), SQL_SUCCESS);
    v[0] = 3;
    // After the two inserts t holds 1, 1, 2 and 3. The three rows below 3 go up by 10, which
    // leaves 3, 11, 11 and 12 for the query that follows.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(diagRows(s.stmt), 3);  // 1, 1, 2

    SQLHSTMT q = s.NewStmt();
    // A static cursor works on a copy of the result, so its number of rows is known once the
    // execute returns. The query in ExecDirectDdlAndDmlWithRowCounts, run without a static cursor,
    // reports -1 instead.
    ASSERT_EQ(SQLSetStmtAttr(q, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(q, (SQLCHAR*)"SELECT i FROM t WHERE i > ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(q, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, nullptr), SQL_SUCCESS);
    v[0] = 2;
    ASSERT_EQ(SQLExecute(q), SQL_SUCCESS);
    EXPECT_EQ(diagRows(q), 4);  // 3, 11, 11, 12
    // An open cursor has to be closed before the same statement is executed again; otherwise ODBC
    // answers 24000. The second run with v[0] = 11 then finds just the 12, and its count replaces
    // the earlier 4.
    SQLCloseCursor(q);
    v[0] = 11;
    ASSERT_EQ(SQLExecute(q), SQL_SUCCESS);
    EXPECT_EQ(diagRows(q), 1);
}

TEST_P(StmtExec, PreparedStatementsRunSeveralTimes)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, c VARCHAR(20))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);

    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (7, 'seven')", SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT params = -1;
    // SQLNumParams answers from the prepared text, before any execute. The -1 in params makes sure
    // that the 0 was really written.
    ASSERT_EQ(SQLNumParams(s.stmt, &params), SQL_SUCCESS);
    EXPECT_EQ(params, 0);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s.stmt), 1);
    }

    // An exact length on a text without terminator prepares the same text.
    const char text[] = "SELECT i, c FROM t WHERE i = 7garbage";
    // Thirty characters end right after the 7. Reading on to the terminator would take in
    // "garbage" as well and spoil the statement, so this shows that the given length is kept to.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)text, 30), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(NumCols(s.stmt), 2);  // described before any execute
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(NumCols(s.stmt), 2);
        // Closes the cursor but keeps the statement prepared, which is what lets the next turn of
        // the loop execute it again without another SQLPrepare.
        ASSERT_EQ(SQLFreeStmt(s.stmt, SQL_CLOSE), SQL_SUCCESS);
    }
    // The prepared INSERT ran three times, so three equal rows are there; the queries in between
    // added nothing.
    EXPECT_EQ(DeleteCount(s, "i = 7"), 3);
}

// A prepared INSERT run many times in one transaction follows a change of its
// table made between two runs: by this connection inside the transaction, or
// by another connection once the transaction ended. Column b is an INTEGER,
// then a DATE: a date text is refused, then taken.
TEST_P(StmtExec, PreparedInsertFollowsTheSchemaBetweenRuns)
{
    struct Case {
        const char* what;
        bool otherConnection;
    };
    for (const Case& c :
         {Case{"same connection, inside the transaction", false}, Case{"other connection, after the commit", true}}) {
        SCOPED_TRACE(c.what);
        // Each case gets a session of its own, so the table u and the transaction state of the
        // first case don't reach the second.
        Session s(GetParam());
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.Exec("CREATE TABLE u (a INTEGER, b INTEGER)"), SQL_SUCCESS) << s.Diag().message;
        // The table was created while autocommit was still on, so it is already committed. From
        // here the runs of the INSERT share one transaction, which is the situation under test.
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        // The INSERT has a statement handle of its own, because the DDL and the final DELETE go
        // through the session's handle and would otherwise replace the prepared text.
        SQLHSTMT ins = s.NewStmt();
        ASSERT_EQ(SQLPrepare(ins, (SQLCHAR*)"INSERT INTO u (a, b) VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
        SQLINTEGER a = 0;
        char b[16] = "7";
        SQLLEN bLen = SQL_NTS;
        SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr);
        SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, b, sizeof b, &bLen);
        // The loop counter is the bound variable itself, so each execute inserts the current a.
        // The text "7" in b is converted to the INTEGER column; SQL_NTS in bLen means its length
        // is measured anew at each run, so a strcpy into b is all it takes to change the value.
        for (a = 1; a <= 3; ++a)
            ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << s.Diag(ins).message;
        strcpy(b, "2026-01-02");
        EXPECT_EQ(SQLExecute(ins), SQL_ERROR);  // not a number
        if (c.otherConnection) {
            // The transaction has to end first: it has written to u, and the other connection is
            // about to drop that table.
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
            Session other(GetParam(), s.db);
            ASSERT_TRUE(other.ok);
            ASSERT_TRUE(other.ExecAll({"DROP TABLE u", "CREATE TABLE u (a INTEGER, b DATE)"})) << other.Diag().message;
        } else {
            // Here the table is replaced inside the open transaction, with no commit between the
            // runs of the INSERT before and after it. Dropping u also discards the three rows
            // inserted so far.
            ASSERT_TRUE(s.ExecAll({"DROP TABLE u", "CREATE TABLE u (a INTEGER, b DATE)"})) << s.Diag().message;
        }
        a = 4;
        // The same handle runs without a new SQLPrepare, and b still holds the date text that was
        // refused a moment ago. It succeeds only if the INSERT now goes by the new DATE column.
        ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << s.Diag(ins).message;
        strcpy(b, "7");
        EXPECT_EQ(SQLExecute(ins), SQL_ERROR);  // not a date
        SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
        // One row is expected: the three early rows went with the dropped table, and both refused
        // values left nothing behind, so just the row with a = 4 remains.
        ASSERT_EQ(s.Exec("DELETE FROM u WHERE b = {d '2026-01-02'}"), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(RowCount(s.stmt), 1);
    }
}

// The statement is a query when its first word, after blanks, is SELECT in
// any case; SQL_DIAG_DYNAMIC_FUNCTION tells.
TEST_P(StmtExec, QueriesAreKnownByTheirFirstWord)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, selected INTEGER)"), SQL_SUCCESS);
    struct Case {
        const char* text;
        const char* function;
    } cases[] = {
        {"SELECT i FROM t", "SELECT CURSOR"},
        {"  \n select i FROM t", "SELECT CURSOR"},
        {"UPDATE t SET selected = 1", ""},
        {"INSERT INTO t (selected) SELECT i FROM t", ""},
    };
    for (const Case& c : cases) {
        // The statement is prepared and not executed, so the function text has to be known from
        // the prepare alone.
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)c.text, SQL_NTS), SQL_SUCCESS) << c.text << ": " << s.Diag().message;
        // Starts as "?" because an empty text is one of the expected answers: a field that was
        // left unwritten would otherwise look like a correct one.
        SQLCHAR function[32] = "?";
        SQLSMALLINT len = -1;
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, function, sizeof function, &len)))
            << c.text;
        EXPECT_STREQ(reinterpret_cast<char*>(function), c.function) << c.text;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
}

TEST_P(StmtExec, BadTextLengthsAreRefused)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    // SQL_NTS (-3) is the one negative length that has a meaning for a statement text. The two
    // values here lie on either side of it, so a test for "negative" that took them all as
    // terminated text would be caught.
    for (SQLINTEGER len : {-1, -5}) {
        EXPECT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT 1", len), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, GetParam() == SQL_OV_ODBC3 ? "HY090" : "S1090");
        EXPECT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT 1", len), SQL_ERROR);
    }
}

// ---------------------------------------------------------------------------
// Result descriptions
// ---------------------------------------------------------------------------

struct TypeCase {
    const char* decl;
    SQLSMALLINT sqlType;  // as an ODBC 3 application sees it
    // The column size in ODBC's sense: characters for text, digits for numbers, bytes for binary,
    // and the length of the written form for dates and times. TIMESTAMP has 23, the length of a
    // value such as 2020-12-31 23:59:58.000, of which 3 digits are the fraction.
    SQLULEN size;
    SQLSMALLINT digits;
    const char* typeName;
};

// The position in this table matters. Entry k becomes column ck with the ODBC number k + 1, the
// first entry is the one declared NOT NULL, and the table of lengths in DescribesEveryType refers
// to columns by number. An entry added anywhere but at the end shifts those numbers.
const TypeCase kTypes[] = {
    {"CHARACTER(10)", SQL_CHAR, 10, 0, "character"},
    {"VARCHAR(20)", SQL_VARCHAR, 20, 0, "varchar"},
    {"NUMERIC(10,2)", SQL_NUMERIC, 10, 2, "numeric"},
    {"INTEGER", SQL_INTEGER, 10, 0, "integer"},
    {"SMALLINT", SQL_SMALLINT, 5, 0, "smallint"},
    {"TINYINT", SQL_TINYINT, 3, 0, "tinyint"},
    {"BIT", SQL_BIT, 1, 0, "bit"},
    {"BIGINT", SQL_BIGINT, 19, 0, "bigint"},
    {"REAL", SQL_REAL, 7, 0, "real"},
    {"FLOAT", SQL_FLOAT, 15, 0, "float"},
    {"DATE", SQL_TYPE_DATE, 10, 0, "date"},
    {"TIME", SQL_TYPE_TIME, 8, 0, "time"},
    {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 23, 3, "timestamp"},
    {"BINARY(4)", SQL_BINARY, 4, 0, "binary"},
    {"VARBINARY(8)", SQL_VARBINARY, 8, 0, "varbinary"},
};

// The ODBC 2 form of an ODBC 3 date/time type.
SQLSMALLINT Odbc2Type(SQLSMALLINT t)
{
    // Only the three date and time types have different codes in the two versions; the others pass
    // through unchanged.
    return t == SQL_TYPE_DATE ? SQL_DATE : t == SQL_TYPE_TIME ? SQL_TIME : t == SQL_TYPE_TIMESTAMP ? SQL_TIMESTAMP : t;
}

// The wide driver may describe character columns as wide types.
bool SameType(SQLSMALLINT got, SQLSMALLINT want)
{
    if (got == want)
        return true;
    // The leeway goes one way: want is the type of the table, and got may be its wide or its
    // equivalent form. Besides the wide character types this accepts DECIMAL for NUMERIC and
    // DOUBLE for FLOAT.
    return (want == SQL_CHAR && got == SQL_WCHAR) || (want == SQL_VARCHAR && got == SQL_WVARCHAR) ||
           (want == SQL_NUMERIC && got == SQL_DECIMAL) || (want == SQL_FLOAT && got == SQL_DOUBLE);
}

TEST_P(StmtExec, DescribesEveryType)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    std::string create = "CREATE TABLE t (";
    // Builds "CREATE TABLE t (c0 CHARACTER(10) NOT NULL, c1 VARCHAR(20), ..." from the table, so a
    // type added to kTypes is described and checked without a change here.
    for (size_t i = 0; i < std::size(kTypes); ++i)
        create += (i ? ", c" : "c") + std::to_string(i) + " " + kTypes[i].decl + (i == 0 ? " NOT NULL" : "");
    create += ")";
    ASSERT_EQ(s.Exec(create), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(s.Exec("SELECT * FROM t"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(NumCols(s.stmt), static_cast<SQLSMALLINT>(std::size(kTypes)));

    for (size_t i = 0; i < std::size(kTypes); ++i) {
        const TypeCase& tc = kTypes[i];
        SCOPED_TRACE(tc.decl);
        // ODBC counts columns from 1 while the names count from 0, so column 1 is c0. Column 0 is
        // the bookmark column and is left out here.
        auto col = static_cast<SQLUSMALLINT>(i + 1);
        SQLCHAR name[64] = {0};
        SQLSMALLINT nameLen = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size;
        memset(&size, 0xAB, sizeof size);  // every byte must be written
        ASSERT_EQ(SQLDescribeCol(s.stmt, col, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_EQ(std::string((char*)name), "c" + std::to_string(i));
        EXPECT_EQ(nameLen, static_cast<SQLSMALLINT>(strlen((char*)name)));
        SQLSMALLINT want = GetParam() == SQL_OV_ODBC3 ? tc.sqlType : Odbc2Type(tc.sqlType);
        EXPECT_TRUE(SameType(type, want)) << "type " << type;
        EXPECT_EQ(size, tc.size);
        EXPECT_EQ(digits, tc.digits);
        EXPECT_EQ(nullable, i == 0 ? SQL_NO_NULLS : SQL_NULLABLE);

        SQLLEN num;
        // The pattern fills the high bytes too, so a driver that wrote 4 bytes into this 8-byte
        // integer would leave 0xAB in the upper half and fail the comparison.
        memset(&num, 0xAB, sizeof num);
        ASSERT_EQ(SQLColAttribute(s.stmt, col, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        // Compared with the type SQLDescribeCol just gave, not with the table, so the two ways of
        // asking have to agree exactly, even where SameType allows a wide or equivalent type.
        EXPECT_EQ(num, type);
        memset(&num, 0xAB, sizeof num);
        ASSERT_EQ(SQLColAttribute(s.stmt, col, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        EXPECT_EQ(num, nullable);
        ASSERT_EQ(SQLColAttribute(s.stmt, col, SQL_DESC_SEARCHABLE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        // Both flags come from the ODBC 3 type in the table, not from the type the driver
        // reported, so they are the same whether the column is described as narrow or wide.
        bool text = tc.sqlType == SQL_CHAR || tc.sqlType == SQL_VARCHAR;
        bool bin = tc.sqlType == SQL_BINARY || tc.sqlType == SQL_VARBINARY;
        // Text columns can be used in every predicate, binary ones in none, and the rest in all
        // but LIKE.
        EXPECT_EQ(num, text ? SQL_SEARCHABLE : bin ? SQL_PRED_NONE : SQL_PRED_BASIC);
        ASSERT_EQ(SQLColAttribute(s.stmt, col, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        EXPECT_TRUE(num == SQL_ATTR_READONLY || num == SQL_ATTR_WRITE || num == SQL_ATTR_READWRITE_UNKNOWN);

        char tname[64] = {0};
        SQLSMALLINT tlen = 0;
        ASSERT_EQ(SQLColAttribute(s.stmt, col, SQL_DESC_TYPE_NAME, tname, sizeof tname, &tlen, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(tname, tc.typeName);
        char local[64] = {0}, prefix[8] = {0};
        // No localized type names: an empty text.
        ASSERT_EQ(SQLColAttribute(s.stmt, col, SQL_DESC_LOCAL_TYPE_NAME, local, sizeof local, &tlen, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(local, "");
        ASSERT_EQ(SQLColAttribute(s.stmt, col, SQL_DESC_LITERAL_PREFIX, prefix, sizeof prefix, &tlen, nullptr),
                  SQL_SUCCESS);
        // Text and binary literals open with a quote; for the other types, dates included, the
        // driver gives an empty prefix.
        EXPECT_STREQ(prefix, text || bin ? "'" : "");
        char label[64] = {0};
        ASSERT_EQ(SQLColAttribute(s.stmt, col, SQL_DESC_LABEL, label, sizeof label, &tlen, nullptr), SQL_SUCCESS);
        EXPECT_EQ(std::string(label), "c" + std::to_string(i));
    }

    // SQL_COLUMN_LENGTH: the bytes of the default C type.
    struct {
        SQLUSMALLINT col;
        // Column 3 is NUMERIC(10,2), which travels as text: 10 digits, a sign and a point make 12.
        // Column 8 is BIGINT, also as text: 19 digits and a sign make 20. Column 11 is a date
        // structure of 6 bytes and column 13 a timestamp structure of 16.
        SQLLEN len;
    } lengths[] = {{3, 12}, {4, 4}, {5, 2}, {7, 1}, {8, 20}, {10, 8}, {11, 6}, {13, 16}, {15, 8}};
    for (auto& l : lengths) {
        SQLLEN num = 0;
        ASSERT_EQ(SQLColAttributes(s.stmt, l.col, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        EXPECT_EQ(num, l.len) << "column " << l.col;
    }
    SQLLEN vtype = 0, vlen = 0;
    ASSERT_EQ(SQLColAttributes(s.stmt, 2, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &vtype), SQL_SUCCESS);
    ASSERT_EQ(SQLColAttributes(s.stmt, 2, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &vlen), SQL_SUCCESS);
    // The length of VARCHAR(20) depends on how the driver describes the column, so the type is
    // asked first: 20 characters take 40 bytes as two-byte units and 20 bytes as narrow text.
    EXPECT_EQ(vlen, vtype == SQL_WVARCHAR ? 40 : 20);
    // The column count answers on column 0 and on any column.
    SQLLEN count = 0;
    ASSERT_EQ(SQLColAttribute(s.stmt, 0, SQL_DESC_COUNT, nullptr, 0, nullptr, &count), SQL_SUCCESS);
    EXPECT_EQ(count, static_cast<SQLLEN>(std::size(kTypes)));
    count = 0;
    ASSERT_EQ(SQLColAttribute(s.stmt, 2, SQL_DESC_COUNT, nullptr, 0, nullptr, &count), SQL_SUCCESS);
    EXPECT_EQ(count, static_cast<SQLLEN>(std::size(kTypes)));
}

TEST_P(StmtExec, ExpressionColumnsLabelsAndBadColumns)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, longcolumnname INTEGER)"), SQL_SUCCESS);
    // One column of each naming kind: a plain column, an expression without a name, an expression
    // with an alias, and a column whose name is long enough to be cut below.
    ASSERT_EQ(s.Exec("SELECT i, i + 1, i * 2 AS twice, longcolumnname FROM t"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(NumCols(s.stmt), 4);
    EXPECT_EQ(ColName(s.stmt, 1), "i");
    // The expression is the second column but gets the name EXPR_1, so the number is not the
    // column's position.
    EXPECT_EQ(ColName(s.stmt, 2), "EXPR_1");
    EXPECT_EQ(ColName(s.stmt, 3), "twice");

    // A cut name: whole characters and a terminator, the full length, 01004.
    SQLCHAR small[5];
    SQLSMALLINT len = 0;
    // The buffer of 5 bytes holds "long" and its terminator. The length returned is that of the
    // whole name, 14 for longcolumnname, which lets a caller see how large a buffer it needs.
    EXPECT_EQ(SQLDescribeCol(s.stmt, 4, small, sizeof small, &len, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ((char*)small, "long");
    EXPECT_EQ(len, 14);
    EXPECT_EQ(s.Diag().state, "01004");
    char cut[5];
    EXPECT_EQ(SQLColAttribute(s.stmt, 4, SQL_DESC_NAME, cut, sizeof cut, &len, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(cut, "long");

    // Column numbers out of range; column 0 without bookmarks.
    for (SQLUSMALLINT col : {0, 5}) {
        // The result has four columns, so 5 is the first number past the end. Both numbers answer
        // the same state, 07009 in ODBC 3 and S1002 in ODBC 2.
        EXPECT_EQ(SQLDescribeCol(s.stmt, col, small, sizeof small, &len, nullptr, nullptr, nullptr, nullptr),
                  SQL_ERROR);
        EXPECT_EQ(s.Diag().state, GetParam() == SQL_OV_ODBC3 ? "07009" : "S1002");
    }
    SQLLEN num = 0;
    EXPECT_EQ(SQLColAttribute(s.stmt, 5, SQL_DESC_TYPE, nullptr, 0, nullptr, &num), SQL_ERROR);
    // An unknown ODBC 3 field.
    EXPECT_EQ(SQLColAttribute(s.stmt, 1, 1054, nullptr, 0, nullptr, &num), SQL_ERROR);
}

TEST_P(StmtExec, WideColumnNamesCountCharacters)
{
    if (!kv::Unicode())
        GTEST_SKIP() << "the Unicode driver's wide outputs";
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    // The column name is written as UTF-8 bytes: two for the accented letter and four for the
    // emoji. Beyond the 16-bit range, the emoji becomes a pair of units in the wide answer, which
    // the cut below depends on.
    ASSERT_EQ(s.ExecUtf8("CREATE TABLE t (\"caf\xC3\xA9\xF0\x9F\x98\x80\" INTEGER)"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(s.Exec("SELECT * FROM t"), SQL_SUCCESS);
    // "café😀": 6 UTF-16 units.
    SQLWCHAR name[16];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLDescribeColW(s.stmt, 1, name, 16, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(name[3], 0xE9);
    // A cut never splits the surrogate pair: 4 units and the terminator.
    ASSERT_EQ(SQLDescribeColW(s.stmt, 1, name, 6, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(name[4], 0);
    // SQLColAttributeW counts bytes.
    SQLSMALLINT bytes = 0;
    ASSERT_EQ(SQLColAttributeW(s.stmt, 1, SQL_DESC_NAME, name, sizeof name, &bytes, nullptr), SQL_SUCCESS);
    // The same name of 6 units at 2 bytes each gives 12, where SQLDescribeColW reported 6. A
    // caller that mixes up the two calls gets half or twice the size.
    EXPECT_EQ(bytes, 12);
}

TEST_P(StmtExec, DescribingWithoutResultIsASequenceError)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    SQLSMALLINT n = 0;
    // The statement is fresh from the session, neither prepared nor executed, so there is nothing
    // to describe and no parameter markers to count.
    EXPECT_EQ(SQLNumResultCols(s.stmt, &n), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, GetParam() == SQL_OV_ODBC3 ? "HY010" : "S1010");
    SQLLEN num = 0;
    EXPECT_EQ(SQLColAttribute(s.stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &num), SQL_ERROR);
    EXPECT_EQ(SQLNumParams(s.stmt, &n), SQL_ERROR);
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

TEST_P(StmtExec, InputParametersOfTheCommonCTypes)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, sm SMALLINT, big BIGINT, d FLOAT, r REAL, c VARCHAR(30), "
                     "n NUMERIC(10,2), dt DATE, ts TIMESTAMP, b VARBINARY(8))"),
              SQL_SUCCESS)
        << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    SQLSMALLINT np = 0;
    ASSERT_EQ(SQLNumParams(s.stmt, &np), SQL_SUCCESS);
    ASSERT_EQ(np, 10);

    SQLINTEGER i = -42;
    SQLSMALLINT sm = 12345;
    SQLBIGINT big = -9000000000LL;
    // 2.5 and 0.75 can be held exactly in binary floating point, so the comparison of d and r with
    // literals further down does not fail on rounding.
    double d = 2.5;
    float r = 0.75f;
    char c[] = "h\xC3\xA9llo";  // UTF-8 text
    SQL_NUMERIC_STRUCT n{};
    n.precision = 10;
    n.scale = 2;
    n.sign = 1;
    // The value is stored with its lowest byte first: 0x39 and 0x30 form 0x3039, which is 12345,
    // and a scale of 2 makes it 123.45. A sign of 1 means positive.
    n.val[0] = 0x39;  // 12345 -> 123.45
    n.val[1] = 0x30;
    SQL_DATE_STRUCT dt{2001, 2, 3};
    SQL_TIMESTAMP_STRUCT ts{2020, 12, 31, 23, 59, 58, 0};
    unsigned char b[3] = {0x0A, 0x1B, 0xFF};
    SQLLEN ntsLen = SQL_NTS, bLen = 3, zero = 0;

    SQLHSTMT h = s.stmt;
    // The indicator of 0 says that the value is not null; for a fixed-size C type it is not taken
    // as a length. The other number parameters pass no indicator at all, which also means not
    // null.
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, &zero), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_SHORT, SQL_SMALLINT, 0, 0, &sm, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 5, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &r, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 6, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, c, sizeof c, &ntsLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 7, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, &n, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 8, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, &dt, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 9, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 0, &ts, 0, nullptr),
              SQL_SUCCESS);
    // Binary data has no terminator, so its length of 3 has to come through the indicator. The
    // third byte is 0xFF and the column takes up to 8.
    ASSERT_EQ(SQLBindParameter(h, 10, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, b, sizeof b, &bLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(h), 1);

    // A second execute with new values in the same buffers; NULLs by indicator.
    i = 43;
    SQLLEN nullInd = SQL_NULL_DATA;
    // The new text just fits: the old one is 6 bytes in UTF-8 plus the terminator, and "second"
    // needs the same 7. A longer text would run past the end of c.
    strcpy(c, "second");
    // Binding a parameter again replaces its earlier binding, while the ones not named here keep
    // theirs. The NULL comes from the indicator alone; the buffer b is still given but its content
    // does not count.
    ASSERT_EQ(SQLBindParameter(h, 10, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, b, sizeof b, &nullInd),
              SQL_SUCCESS);
    // The date column now gets a text instead of a structure, in the form of an ODBC escape, {d
    // '1999-12-31'}. The C type changes while the SQL type stays a date, so the driver has to read
    // the escape inside the value.
    ASSERT_EQ(SQLBindParameter(h, 8, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, (SQLPOINTER) "{d '1999-12-31'}",
                               0, &ntsLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << s.Diag().message;

    const char* first[] = {"i = -42",      "sm = 12345",        "big = -9000000000",
                           "d = 2.5",      "r = 0.75",          "c = 'h\xC3\xA9llo'",
                           "n = 123.45",   "dt = '2001-02-03'", "ts = '2020-12-31 23:59:58'",
                           "b IS NOT NULL"};
    // Each value is checked by a query of its own, joined with the row's key, so a failure names
    // the column whose conversion went wrong.
    for (const char* cond : first)
        EXPECT_EQ(MatchCount(s, std::string("i = -42 AND ") + cond), 1) << cond;
    const char* second[] = {"c = 'second'", "b IS NULL", "dt = '1999-12-31'"};
    for (const char* cond : second)
        EXPECT_EQ(MatchCount(s, std::string("i = 43 AND ") + cond), 1) << cond;
    EXPECT_EQ(DeleteCount(s, "i IN (-42, 43)"), 2);
}

TEST_P(StmtExec, WideParametersAndSetParam)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, c VARCHAR(30))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t (i, c) VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER i = 5;
    const char16_t w[] = u"\u00E9t\u00E9 \U0001F600";
    SQLLEN wLen = SQL_NTS;
    // SQL_C_DEFAULT leaves the C type to the SQL type, so for SQL_INTEGER the buffer is read as a
    // 4-byte integer.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0, &i, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 30, 0, (SQLPOINTER)w, sizeof w, &wLen),
        SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(DeleteCount(s, "i = 5 AND c = '\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80'"), 1);

    // The buffer length of an input text is not its length: SQL_NTS reads the
    // whole terminated text.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t (i, c) VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    char text[] = "whole text";
    SQLLEN nts = SQL_NTS;
    i = 6;
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, text, 2, &nts), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(DeleteCount(s, "i = 6 AND c = 'whole text'"), 1);

    // The ODBC 1 binding.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t (i, c) VALUES (?, 'p')", SQL_NTS), SQL_SUCCESS);
    SQLLEN len = 0;
    i = 9;
    // SQLSetParam has no arguments for direction or buffer length. The new text has a single
    // marker, so the binding left over for parameter 2 is not used.
    ASSERT_EQ(SQLSetParam(s.stmt, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, &len), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(DeleteCount(s, "i = 9 AND c = 'p'"), 1);

    // SQL_C_NUMERIC needs a descriptor's precision and scale, which the ODBC 1
    // binding does not have.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t (i, c) VALUES (?, 'p')", SQL_NTS), SQL_SUCCESS);
    SQL_NUMERIC_STRUCT num{};
    EXPECT_EQ(SQLSetParam(s.stmt, 1, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, &num, &len), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "07006");
    ASSERT_EQ(SQLSetParam(s.stmt, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, &len), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(DeleteCount(s, "i = 9 AND c = 'p'"), 1);
}

TEST_P(StmtExec, ParameterErrors)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, c VARCHAR(10))"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER i = 1;
    // Too few bindings.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr), SQL_SUCCESS);
    // Two markers but one binding: the missing parameter is noticed at execution, not at
    // SQLPrepare or SQLBindParameter.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "07001");
    // Parameter number 0 and above 1024; no value and no indicator.
    EXPECT_EQ(SQLBindParameter(s.stmt, 0, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLBindParameter(s.stmt, 1025, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, 0, nullptr),
              SQL_ERROR);
    // A value asked for at execution and then cancelled: the handle stays usable.
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (SQLPOINTER)1, 0, &dae),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    // The statement is waiting for its data, and SQLCancel ends that wait. Without it the handle
    // would stay in the need-data state, where binding and executing again are sequence errors.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(s.stmt)));
    // A value longer than its column is the database's error.
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                               (SQLPOINTER) "far too long a value", 0, &nts),
              SQL_SUCCESS);
    // The text has 20 characters and the column takes 10. The binding itself succeeded, since a
    // length is looked at when the value is sent.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "22001");
    // Binding a shorter text is enough to go on: the INSERT is still prepared after the failed
    // execute, so no new SQLPrepare is needed.
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (SQLPOINTER) "ok", 0, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    // SQL_RESET_PARAMS forgets the bindings.
    ASSERT_EQ(SQLFreeStmt(s.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    // The statement itself is still prepared, but both of its markers have lost their values, so
    // it fails with the same 07001 as the execute with too few bindings.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "07001");
    EXPECT_EQ(DeleteCount(s, "c = 'ok'"), 1);
}

TEST_P(StmtExec, ParameterArrays)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER PRIMARY KEY, c VARCHAR(10), d DATE)"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    SQLINTEGER ids[3] = {1, 2, 3};
    char texts[3][8] = {"a", "bb", "ccc"};
    // One array covers the three ways to state a length: a terminated text, a NULL, and an
    // explicit count of 3. Row r takes element r, so the "bb" of the second row is not read.
    SQLLEN textLens[3] = {SQL_NTS, SQL_NULL_DATA, 3};
    char dates[3][20] = {"{d '2001-01-01'}", "{d '2002-02-02'}", ""};
    SQLLEN dateLens[3] = {SQL_NTS, SQL_NTS, SQL_NULL_DATA};
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    // For character arrays the buffer length is the step between rows: 8 here and 20 for the
    // dates, the second dimension of each array. A wrong value would read the second and third
    // rows from the wrong place.
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, texts, 8, textLens),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, dates, 20, dateLens),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(MatchCount(s, "i = 1 AND c = 'a' AND d = '2001-01-01'"), 1);
    EXPECT_EQ(MatchCount(s, "i = 2 AND c IS NULL AND d = '2002-02-02'"), 1);
    EXPECT_EQ(MatchCount(s, "i = 3 AND c = 'ccc' AND d IS NULL"), 1);

    // A query with a parameter set yields one result per row.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT c FROM t WHERE i = ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    processed = 0;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(NumCols(s.stmt), 1);
    // The count grows as the results are reached: 1 after the execute, and 2 once SQLMoreResults
    // has moved on to the second set. A third call finds no further set and answers SQL_NO_DATA.
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(SQLMoreResults(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(NumCols(s.stmt), 1);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(SQLMoreResults(s.stmt), SQL_NO_DATA);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    // The query used a set size of 2 and its own binding for parameter 1, so the size and the
    // three bindings of the INSERT are put back before it runs again.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, texts, 8, textLens),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, dates, 20, dateLens),
              SQL_SUCCESS);

    // An escape in one row and plain text in another share the date column.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    ids[0] = 10;
    ids[1] = 11;
    ids[2] = 12;
    // The third row now holds a plain date while the first two still hold {d '...'} escapes, so
    // the form has to be recognized for each row, not once for the array.
    strcpy(dates[2], "2003-03-03");
    dateLens[2] = SQL_NTS;
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(MatchCount(s, "i = 12 AND d = {d '2003-03-03'}"), 1);
    // A failing row fails alone; the others are in.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    strcpy(dates[2], "{d '2003-03-03'}");
    ids[0] = 20;
    ids[1] = 21;
    ids[2] = 1;
    // Key 1 is already there from the first array, so the third row breaks the primary key. Rows
    // 20 and 21 are kept, and the array answers success with info instead of an error.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(MatchCount(s, "i IN (20, 21)"), 2);
    // Three rows from the first array, three from the second and two from the third make 8.
    EXPECT_EQ(DeleteCount(s, "i > 0"), 8);
}

TEST_P(StmtExec, ReexecuteAfterCommitAndRollback)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    // Autocommit is turned off after the table was created, so the rollback below undoes a single
    // INSERT and not the table.
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER v = 1;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    v = 2;
    // The INSERT is executed again without a new SQLPrepare or binding, first after a commit and
    // then after a rollback; v alone changes. The values 1 and 3 are committed and 2 is rolled
    // back.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    v = 3;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);

    SQLHSTMT other = s.NewStmt();
    ASSERT_EQ(s.Exec("DELETE FROM t WHERE i IN (1, 3)", other), SQL_SUCCESS) << s.Diag(other).message;
    EXPECT_EQ(RowCount(other), 2);
    // The rows 1 and 3 are gone, so this DELETE of everything would find the 2 if the rollback had
    // not removed it. Under ODBC 3 a DELETE that finds nothing answers SQL_NO_DATA.
    ASSERT_EQ(s.Exec("DELETE FROM t", other), GetParam() == SQL_OV_ODBC3 ? SQL_NO_DATA : SQL_SUCCESS);
    EXPECT_EQ(RowCount(other), 0);  // the rolled-back row never stayed
    SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
}

// ---------------------------------------------------------------------------
// More results, closing, freeing
// ---------------------------------------------------------------------------

TEST_P(StmtExec, MoreResultsCloseCursorAndFreeStmt)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    // Never executed: no data, no diagnostics.
    EXPECT_EQ(SQLMoreResults(s.stmt), SQL_NO_DATA);
    EXPECT_EQ(s.Diag().state, "");
    // SQLCloseCursor insists on an open cursor and answers 24000 without one. SQLFreeStmt with
    // SQL_CLOSE accepts that case, which is why the other tests use it to tidy up.
    EXPECT_EQ(SQLCloseCursor(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "24000");

    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("SELECT i FROM t"), SQL_SUCCESS);
    EXPECT_EQ(SQLMoreResults(s.stmt), SQL_NO_DATA);
    ASSERT_EQ(s.Exec("SELECT i FROM t"), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "24000");

    // SQL_CLOSE on a prepared statement keeps it prepared.
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT i FROM t", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(s.stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(NumCols(s.stmt), 1);
    EXPECT_EQ(SQLFreeStmt(s.stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(s.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    // The defined options run from 0 to 3, so 4 is the first number with no meaning. The refusal
    // must not disturb the open result, which the column count after it checks.
    EXPECT_EQ(SQLFreeStmt(s.stmt, 4), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, GetParam() == SQL_OV_ODBC3 ? "HY092" : "S1092");
    // The statement is as it was.
    EXPECT_EQ(NumCols(s.stmt), 1);

    // SQL_DROP frees the handle.
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &other), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(other, (SQLCHAR*)"SELECT i FROM t", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(other, SQL_DROP), SQL_SUCCESS);
}

// ---------------------------------------------------------------------------
// Errors from the database
// ---------------------------------------------------------------------------

TEST_P(StmtExec, DatabaseErrorsKeepTheHandleUsable)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER PRIMARY KEY)"), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS);

    struct {
        const char* sql;
        // The state an ODBC 3 environment reports. The older version has codes of its own for some
        // of these errors, so under ODBC 2 the state is not compared and only the message is
        // looked at.
        const char* state3;
    } cases[] = {
        {"SELECT * FROM nosuchtable", "42S02"},
        {"SELEKT 1", "42000"},
        {"INSERT INTO t VALUES (1)", "23000"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(s.Exec(c.sql), SQL_ERROR);
        kv::DiagRec d = s.Diag();
        if (GetParam() == SQL_OV_ODBC3) {
            EXPECT_EQ(d.state, c.state3);
        }
        EXPECT_FALSE(d.message.empty());
        EXPECT_NE(d.message.find("["), std::string::npos);
        // Prepared the same way.
        EXPECT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)c.sql, SQL_NTS) == SQL_ERROR || SQLExecute(s.stmt) == SQL_ERROR, true);
        ASSERT_EQ(s.Exec("INSERT INTO t VALUES (2)"), SQL_SUCCESS) << s.Diag().message;
        // Removes the row just inserted, so each case starts from a table that holds the 1 alone
        // and the duplicate-key case keeps its meaning.
        ASSERT_EQ(s.Exec("DELETE FROM t WHERE i = 2"), SQL_SUCCESS);
        EXPECT_EQ(RowCount(s.stmt), 1);
    }
}

// Statements nested deeper than the database takes are syntax errors
// (42000), found without exhausting the stack however deep the nesting;
// the handle stays usable.
TEST_P(StmtExec, DeepNestingIsASyntaxError)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER, n NUMERIC(40,2))"), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1, 2.5)"), SQL_SUCCESS);
    auto repeat = [](const char* piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    const size_t deep = 100000;
    // The brackets, CASE and COALESCE forms are closed as often as they are opened, so depth is
    // the one thing wrong with them. The minus signs are written with a blank after each, because
    // two in a row would start an SQL comment.
    const std::string cases[] = {
        "SELECT " + repeat("(", deep) + "i" + repeat(")", deep) + " FROM t",
        "SELECT i FROM t WHERE i IN " + repeat("(SELECT i FROM t WHERE i IN ", 5000) + "(1)" + repeat(")", 5000),
        // An exact NUMERIC under COALESCE: its arguments' types are looked at.
        "SELECT COALESCE(" + repeat("- ", deep) + "n, 0) FROM t",
        // Nesting the embedded database refuses, well within the limit above.
        "SELECT " + repeat("(", 150) + "i" + repeat(")", 150) + " FROM t",
        "SELECT " + repeat("COALESCE(", 5000) + "n" + repeat(", 0)", 5000) + " FROM t",
        "SELECT " + repeat("CASE WHEN i = 1 THEN ", 5000) + "n" + repeat(" END", 5000) + " FROM t",
    };
    for (const std::string& sql : cases) {
        // The trace shows just the first 40 characters, as some of these statements are more than
        // 200000 characters long.
        SCOPED_TRACE(sql.substr(0, 40));
        EXPECT_EQ(s.Exec(sql), SQL_ERROR);
        kv::DiagRec d = s.Diag();
        EXPECT_EQ(d.state, GetParam() == SQL_OV_ODBC3 ? "42000" : "37000") << d.message;
        // The state alone would also fit an ordinary syntax error, so the message has to name the
        // nesting as the cause.
        EXPECT_NE(d.message.find("nested too deeply"), std::string::npos) << d.message;
    }
    // The same kind of expression with two signs is accepted on the same handle, so the refusals
    // go by depth and not by form.
    ASSERT_EQ(s.Exec("SELECT COALESCE(- - n, 0) FROM t"), SQL_SUCCESS) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// A value too long for the width an expression is described with is 22001,
// naming the expression and its place in the select list.
TEST_P(StmtExec, OverlongExpressionValueIsNamed)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (v VARCHAR(10))"), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES ('abcdefghij')"), SQL_SUCCESS);
    // The execute succeeds, since the width of 3 is part of the description and the data is not
    // yet read. The error comes from the fetch, which meets the ten-character value. Positions in
    // the message count from 1, so the CAST is number 2.
    ASSERT_EQ(s.Exec("SELECT v, CAST(v AS VARCHAR(3)) FROM t"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(SQLFetch(s.stmt), SQL_ERROR);
    kv::DiagRec d = s.Diag();
    EXPECT_EQ(d.state, "22001");
    EXPECT_NE(d.message.find("expression at position 2"), std::string::npos) << d.message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// A transaction that read, then changes data after another connection
// committed: at read committed (the default) and below its change takes the
// newest data and succeeds; at repeatable read and serializable it keeps
// what it read, and the change is 40001 naming the conflict (nothing waited,
// so no "timeout") until the transaction is rolled back.
TEST_P(StmtExec, ChangeAfterAnotherCommitByIsolation)
{
    const struct {
        SQLULEN level;
        bool conflict;
    } cases[] = {{SQL_TXN_READ_UNCOMMITTED, false},
                 {SQL_TXN_READ_COMMITTED, false},
                 {SQL_TXN_REPEATABLE_READ, true},
                 {SQL_TXN_SERIALIZABLE, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Session a(GetParam());
        ASSERT_TRUE(a.ok);
        ASSERT_EQ(a.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
        ASSERT_EQ(a.Exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS);
        // The second session opens the database of the first and stays in autocommit, so its
        // INSERT is committed as soon as it returns.
        Session b(GetParam(), a.db);
        ASSERT_TRUE(b.ok);
        // The isolation level is set before autocommit goes off, while no transaction is open on
        // the connection; ODBC does not let it change inside one.
        ASSERT_EQ(SQLSetConnectAttr(a.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)c.level, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetConnectAttr(a.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
        ASSERT_EQ(a.Exec("SELECT i FROM t"), SQL_SUCCESS);
        // The fetch makes sure that the transaction has really read from t before the other
        // connection writes. Closing the cursor afterwards does not end the transaction, because
        // autocommit is off.
        ASSERT_EQ(SQLFetch(a.stmt), SQL_SUCCESS);
        SQLFreeStmt(a.stmt, SQL_CLOSE);
        ASSERT_EQ(b.Exec("INSERT INTO t VALUES (2)"), SQL_SUCCESS) << b.Diag().message;
        if (c.conflict) {
            EXPECT_EQ(a.Exec("INSERT INTO t SELECT COUNT(*) + 10 FROM t"), SQL_ERROR);
            kv::DiagRec d = a.Diag();
            EXPECT_EQ(d.state, "40001");
            EXPECT_NE(d.message.find("Lock conflict"), std::string::npos) << d.message;
            EXPECT_EQ(d.message.find("timeout"), std::string::npos) << d.message;
            // The rollback gives up the old view of the data. The code then goes on to the same
            // INSERT as the other levels, which succeeds because a new transaction begins there.
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        }
        // The change sees the other connection's row: 2 rows counted.
        EXPECT_EQ(a.Exec("INSERT INTO t SELECT COUNT(*) + 10 FROM t"), SQL_SUCCESS) << a.Diag().message;
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_COMMIT), SQL_SUCCESS);
        ASSERT_EQ(b.Exec("SELECT MAX(i) FROM t"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(b.stmt), SQL_SUCCESS);
        SQLINTEGER top = 0;
        SQLGetData(b.stmt, 1, SQL_C_SLONG, &top, 0, nullptr);
        EXPECT_EQ(top, 12);
        SQLFreeStmt(b.stmt, SQL_CLOSE);
    }
}

TEST_P(StmtExec, ReadOnlyConnectionRefusesChangesAtPrepare)
{
    std::string db = kv::FreshDb("ro");
    {
        // The inner block ends the writing session before the read-only one opens the same
        // database, so the table is in place and no other connection is open.
        Session w(GetParam(), db);
        ASSERT_TRUE(w.ok);
        ASSERT_EQ(w.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    }
    Session s(GetParam(), db, "READONLY=YES;");
    ASSERT_TRUE(s.ok);
    // The refusal comes from SQLPrepare, so a caller learns of it before it binds or executes
    // anything.
    EXPECT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (1)", SQL_NTS), SQL_ERROR);
    kv::DiagRec d = s.Diag();
    EXPECT_FALSE(d.state.empty());
    EXPECT_NE(d.message.find("SELECT"), std::string::npos) << d.message;
    // The failed prepare left nothing to execute; a query still runs.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    ASSERT_EQ(s.Exec("SELECT i FROM t"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(NumCols(s.stmt), 1);
}

// ---------------------------------------------------------------------------
// Cursor name, native SQL
// ---------------------------------------------------------------------------

TEST_P(StmtExec, CursorNames)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    SQLCHAR name[64] = {0};
    SQLSMALLINT len = 0;
    // No name was set, so this is the one the driver made up. Its text is not fixed here; it just
    // has to be non-empty and match the length reported.
    ASSERT_EQ(SQLGetCursorName(s.stmt, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_GT(len, 0);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(strlen((char*)name)));

    ASSERT_EQ(SQLSetCursorName(s.stmt, (SQLCHAR*)"mycursorname", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLGetCursorName(s.stmt, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_STREQ((char*)name, "mycursorname");
    EXPECT_EQ(len, 12);
    // The exact length of an unterminated name sets the same kind of name.
    ASSERT_EQ(SQLSetCursorName(s.stmt, (SQLCHAR*)"othernameXYZ", 9), SQL_SUCCESS);
    SQLCHAR small[4];
    EXPECT_EQ(SQLGetCursorName(s.stmt, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ((char*)small, "oth");
    EXPECT_EQ(len, 9);
    EXPECT_EQ(s.Diag().state, "01004");

    // A name longer than the agent's first buffer comes back whole.
    std::string longName(300, 'n');
    ASSERT_EQ(SQLSetCursorName(s.stmt, (SQLCHAR*)longName.c_str(), SQL_NTS), SQL_SUCCESS);
    std::vector<SQLCHAR> big(400);
    ASSERT_EQ(SQLGetCursorName(s.stmt, big.data(), 400, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 300);
    EXPECT_EQ(std::string((char*)big.data()), longName);
}

TEST_P(StmtExec, NativeSql)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    const char* in = "SELECT {fn UCASE(name)} FROM {oj t LEFT OUTER JOIN u ON t.a = u.a}";
    SQLCHAR out[512] = {0};
    SQLINTEGER len = 0;
    ASSERT_EQ(SQLNativeSql(s.dbc, (SQLCHAR*)in, SQL_NTS, out, sizeof out, &len), SQL_SUCCESS)
        << kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc).message;
    std::string full((char*)out);
    EXPECT_EQ(len, static_cast<SQLINTEGER>(full.size()));
    // The text holds two escapes, a function call and an outer join. With no opening brace left,
    // both have been translated.
    EXPECT_EQ(full.find('{'), std::string::npos) << full;

    SQLCHAR small[8];
    EXPECT_EQ(SQLNativeSql(s.dbc, (SQLCHAR*)in, SQL_NTS, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
    // A buffer of 8 bytes holds 7 characters and the terminator, and the cut text has to be the
    // start of the full one. The length still reports the whole translation.
    EXPECT_EQ(std::string((char*)small), full.substr(0, 7));
    EXPECT_EQ(len, static_cast<SQLINTEGER>(full.size()));
    EXPECT_EQ(kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc).state, "01004");

    // Buffer sizes beyond 16 bits are no cut (a size of 70000 once read as
    // 4464), and long texts report their whole length.
    std::string longText = "SELECT {fn UCASE(c)} FROM t WHERE c IN (";
    // The thousand quoted numbers alone take 6888 characters with their separators, which is why
    // the length is expected to be above 5000.
    for (int k = 0; k < 1000; ++k)
        longText += (k ? ", '" : "'") + std::to_string(k) + "'";
    longText += ")";
    std::vector<SQLCHAR> big(70000);
    ASSERT_EQ(SQLNativeSql(s.dbc, (SQLCHAR*)longText.c_str(), SQL_NTS, big.data(), 70000, &len), SQL_SUCCESS);
    EXPECT_GT(len, 5000);
    EXPECT_EQ(len, static_cast<SQLINTEGER>(strlen((char*)big.data())));

    // An escape that cannot be translated is an error, not a warning.
    EXPECT_EQ(SQLNativeSql(s.dbc, (SQLCHAR*)"SELECT {nonsense x}", SQL_NTS, out, sizeof out, &len), SQL_ERROR);
    EXPECT_FALSE(kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc).state.empty());
}

// ---------------------------------------------------------------------------
// SQLCancel
// ---------------------------------------------------------------------------

TEST_P(StmtExec, CancelIdleStatement)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    // The result is left open on purpose of the check: the cancel meets a statement with a cursor
    // but with no call running on it, and the INSERT afterwards has to work on the same handle.
    ASSERT_EQ(s.Exec("SELECT i FROM t"), SQL_SUCCESS);
    SQLRETURN rc = SQLCancel(s.stmt);
    EXPECT_TRUE(SQL_SUCCEEDED(rc));
    // Usable afterwards.
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(s.stmt), 1);
}

// A statement that runs for a long time in the database.
const char* kLongQuery = "SELECT COUNT(*) FROM t a, t b, t c, t d, t e WHERE a.i + b.i + c.i + d.i + e.i > -1";

// Sixty rows joined five times give 60 to the fifth power, about 778 million combinations. The
// values run from 0 to 59, so the WHERE clause of kLongQuery holds for all of them and saves no
// work.
void FillForLongQuery(Session& s)
{
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER v = 0;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    for (v = 0; v < 60; ++v)
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS);
    // The binding points at the local v, which is gone once this function returns. Without the
    // reset, a later execute on the handle could read through a dangling pointer.
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
}

// SQLCancel from another thread stops the translation of a long statement
// (HY008); the statement and the connection stay usable.
TEST_P(StmtExec, CancelLongPrepareFromAnotherThread)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    std::string sql = "SELECT i FROM t WHERE i IN (0";
    // Builds a list of a million numbers, 0 to 999999, so that translating the text takes long
    // enough for the other thread to interrupt it.
    for (int i = 1; i < 1000000; ++i)
        sql += "," + std::to_string(i);
    sql += ")";
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    std::atomic<bool> done{false};
    SQLRETURN prepRc = SQL_SUCCESS;
    // The thread writes prepRc before it sets done, and the main thread reads prepRc only after
    // join, so the plain variable needs no lock. The text, the handle and the flag are captured by
    // reference and have to outlive the thread.
    std::thread runner([&] {
        prepRc = SQLPrepare(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        done = true;
    });
    // Ask until the prepare ends: a cancel that comes before the translation
    // starts is forgotten, as one before a statement runs.
    bool asked = false;
    while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done.load()) {
            asked = true;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(s.stmt)));
        }
    }
    runner.join();
    // If the prepare ended within the first wait of 20 milliseconds, no cancel was sent and its
    // result says nothing about cancelling, so these checks are skipped.
    if (asked) {
        EXPECT_EQ(prepRc, SQL_ERROR) << "the translation was interrupted";
        EXPECT_EQ(s.Diag().state, GetParam() == SQL_OV_ODBC3 ? "HY008" : "S1008") << s.Diag().message;
    }
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (7)"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(s.stmt), 1);
}

TEST_P(StmtExec, CancelRunningStatementFromAnotherThread)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    FillForLongQuery(s);
    SQLHSTMT sibling = s.NewStmt();
    ASSERT_NE(sibling, nullptr);

    // The sibling holds an open cursor of its own.
    ASSERT_EQ(s.Exec("SELECT i FROM t WHERE i < 3", sibling), SQL_SUCCESS);
    std::atomic<bool> done{false};
    SQLRETURN runRc = SQL_SUCCESS;
    std::thread runner([&] {
        runRc = SQLExecDirect(s.stmt, (SQLCHAR*)kLongQuery, SQL_NTS);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Noted before any cancel is sent, so it tells whether the query was still going on its own
    // account. Only then is its failure expected at the end.
    bool wasRunning = !done.load();
    // An idle sibling of the running statement: nothing is touched (its
    // cursor stays open).
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(sibling)));
    SQLRETURN cancelRc = SQLCancel(s.stmt);
    // Should the runner have reached the database only now, ask again.
    for (int k = 0; k < 100 && !done.load(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!done.load())
            SQLCancel(s.stmt);
    }
    // The join comes before the checks because runRc is a plain variable: it may be read only
    // after the thread that writes it has ended.
    runner.join();
    EXPECT_TRUE(SQL_SUCCEEDED(cancelRc));
    if (wasRunning) {
        EXPECT_EQ(runRc, SQL_ERROR) << "the running statement was interrupted";
    }
    SQLFreeStmt(sibling, SQL_CLOSE);
    // The connection stays usable.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // The value 1000 lies outside the 0 to 59 that FillForLongQuery inserted, so the DELETE that
    // follows matches exactly this row. It runs on the sibling, so both statements are shown to
    // work after the cancel.
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1000)"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(RowCount(s.stmt), 1);
    ASSERT_EQ(s.Exec("DELETE FROM t WHERE i = 1000", sibling), SQL_SUCCESS);
    EXPECT_EQ(RowCount(sibling), 1);
}

}  // namespace

}  // namespace stmt_exec_test
