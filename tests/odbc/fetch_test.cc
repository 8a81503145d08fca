// The statement fetch road through unixODBC: SQLBindCol with SQLFetch,
// SQLGetData in pieces, rowsets through SQLFetchScroll and SQLExtendedFetch
// (column-wise and row-wise, bind offsets, row status and rows fetched),
// the end of a result, SQL_ATTR_MAX_ROWS, SQL_ATTR_MAX_LENGTH, a cursor type
// granted as forward-only, NULL values, and a long result read to its end.
// Each test runs in an ODBC 3 and an ODBC 2 environment (unixODBC maps the
// calls differently for each).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

namespace {

using kv::Session;

class Fetch : public ::testing::TestWithParam<long> {
protected:
    // A session with table t (i INTEGER, s VARCHAR(40), d DOUBLE) holding
    // rows 1..n ("s<i>", i / 2.0).
    void Fill(Session& s, int n)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE t (i INTEGER, s VARCHAR(40), d DOUBLE PRECISION)")))
            << s.Diag().message;
        SQLINTEGER i = 0;
        char text[41];
        double d = 0;
        SQLLEN ti = SQL_NTS;
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS)
            << s.Diag().message;
        SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr);
        SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text, sizeof text, &ti);
        SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr);
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        for (i = 1; i <= n; ++i) {
            snprintf(text, sizeof text, "s%d", static_cast<int>(i));
            d = i / 2.0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
        }
        SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
};

TEST_P(Fetch, BindColAndFetchToTheEnd)
{
    Session s(GetParam());
    Fill(s, 25);
    ASSERT_EQ(s.Exec("SELECT i, s, d FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    SQLINTEGER i = 0;
    char text[41];
    double d = 0;
    SQLLEN li = 0, ls = 0, ld = 0;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &i, 0, &li), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &ls), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_DOUBLE, &d, 0, &ld), SQL_SUCCESS);
    for (int n = 1; n <= 25; ++n) {
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << n << " " << s.Diag().message;
        EXPECT_EQ(i, n);
        EXPECT_EQ(std::string(text), "s" + std::to_string(n));
        EXPECT_EQ(ls, static_cast<SQLLEN>(strlen(text)));
        EXPECT_EQ(d, n / 2.0);
    }
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
}

INSTANTIATE_TEST_SUITE_P(Odbc, Fetch, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const auto& info) { return info.param == SQL_OV_ODBC3 ? "v3" : "v2"; });

}  // namespace
