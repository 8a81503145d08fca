// A scrollable query executed with a parameter supplied at execution
// (SQL_DATA_AT_EXEC) through unixODBC: the execute waits for the value, the
// result is read once the last SQLParamData has run it, and nothing reaches
// the process's standard error on the way (no report of a failure that did
// not happen).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

#include "kvstmt.h"
#include "kvtest.h"

namespace dae_scroll_test {

namespace {

using kv::Session;
using kv::StderrToFile;

// Each scrollable cursor type: the query waits for its parameter, then gives
// ids 3 to 5 scrolling, and its row count; standard error stays empty.
TEST(DataAtExecScroll, NothingReachesStandardError)
{
    for (const SQLULEN type :
         {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_DYNAMIC}}) {
        SCOPED_TRACE(type);
        Session s;
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))",
                               "INSERT INTO k VALUES (1, 'a')", "INSERT INTO k VALUES (2, 'b')",
                               "INSERT INTO k VALUES (3, 'c')", "INSERT INTO k VALUES (4, 'd')",
                               "INSERT INTO k VALUES (5, 'e')"}));
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
        SQLINTEGER ids[3] = {};
        SQLLEN idLens[3] = {};
        SQLULEN fetched = 0;
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLLEN dae = SQL_DATA_AT_EXEC;
        ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, (SQLPOINTER)1, 0, &dae),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT id FROM k WHERE id > ? ORDER BY id", SQL_NTS), SQL_SUCCESS)
            << s.Diag().message;

        StderrToFile err;
        const SQLRETURN exec = SQLExecute(s.stmt);
        SQLPOINTER token = nullptr;
        const SQLRETURN first = SQLParamData(s.stmt, &token);
        SQLINTEGER two = 2;
        const SQLRETURN put = SQLPutData(s.stmt, &two, 0);
        const SQLRETURN last = SQLParamData(s.stmt, &token);
        const std::string written = err.Take();

        EXPECT_EQ(exec, SQL_NEED_DATA) << s.Diag().message;
        EXPECT_EQ(first, SQL_NEED_DATA);
        EXPECT_EQ(put, SQL_SUCCESS);
        ASSERT_EQ(last, SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(written, "");
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(fetched, 3u);
        EXPECT_EQ(ids[0], 3);
        EXPECT_EQ(ids[2], 5);
        SQLLEN count = 0;
        ASSERT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 3);
    }
}

}  // namespace

}  // namespace dae_scroll_test
