// A prepared SELECT * whose table another connection made anew with fewer
// columns is prepared again inside SQLExecute. Each calloc, realloc and
// operator new of the driver is refused in turn, once, during that execute
// (forward-only and static cursors; a keyset-driven one builds the catalog
// first, thousands of allocations): it answers HY001 (or runs, when the
// refused allocation was not needed), and the next execute, with nothing
// refused, runs as a freshly prepared statement would, with the new
// description and the new rows; never with the old one, never "not
// prepared".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kvstmt.h"
#include "refuse_alloc.h"

namespace {

using kv::Session;

// "name=value ..." of the result's first row, under its description.
std::string FirstRow(SQLHSTMT h)
{
    SQLSMALLINT n = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(h, &n)))
        return "<" + kv::StmtState(h) + ">";
    SQLRETURN rc = SQLFetch(h);
    if (!SQL_SUCCEEDED(rc))
        return "<fetch " + kv::StmtState(h) + ">";
    std::string row;
    for (SQLUSMALLINT c = 1; c <= n; ++c) {
        SQLCHAR name[32] = {};
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        char buf[32] = {};
        SQLLEN got = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(h, c, name, sizeof name, &len, &type, &size, &digits, &nullable)) ||
            !SQL_SUCCEEDED(SQLGetData(h, c, SQL_C_CHAR, buf, sizeof buf, &got)))
            return row + "<" + kv::StmtState(h) + ">";
        row += std::string(reinterpret_cast<char*>(name)) + "=" + (got == SQL_NULL_DATA ? "" : buf) + " ";
    }
    return row;
}

class SchemaChangeAllocation : public ::testing::TestWithParam<SQLULEN> {};

TEST_P(SchemaChangeAllocation, ExecuteAfterARefusedReprepare)
{
    Session s;
    ASSERT_TRUE(s.ok);
    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_TRUE(refuse::LocateDriver());
    const std::string wide = "CREATE TABLE t (c VARCHAR(10), id INTEGER, d INTEGER, e VARCHAR(10))";
    const std::string narrow = "CREATE TABLE t (id INTEGER, f VARCHAR(10))";
    ASSERT_EQ(s.Exec(wide), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO t VALUES ('c', 1, 2, 'e')"), SQL_SUCCESS);
    SQLHSTMT h = s.NewStmt();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(GetParam()), 0)));
    int refusedRuns = 0, outOfMemory = 0;
    std::vector<std::string> errors;
    for (long n = 1;; ++n) {
        const std::string at = "refusing allocation " + std::to_string(n);
        // The statement prepared for the wide table and run, then the table
        // made narrow by the other connection.
        ASSERT_TRUE(other.ExecAll({"DROP TABLE t", wide, "INSERT INTO t VALUES ('c', 1, 2, 'e')"}));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(h, (SQLCHAR*)"SELECT * FROM t", SQL_NTS))) << at;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << at << ": " << s.Diag(h).message;
        ASSERT_EQ(FirstRow(h), "c=c id=1 d=2 e=e ") << at;
        SQLFreeStmt(h, SQL_CLOSE);
        ASSERT_TRUE(other.ExecAll({"DROP TABLE t", narrow, "INSERT INTO t VALUES (12643, 'f')"}));

        refuse::Arm(n);
        const SQLRETURN rc = SQLExecute(h);
        const bool refused = refuse::Disarm();
        if (!refused) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << at << ": " << s.Diag(h).message;
            break;
        }
        ++refusedRuns;
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) << at << ": rc " << rc;
        if (rc == SQL_ERROR) {
            const std::string state = kv::StmtState(h);
            EXPECT_FALSE(state.empty()) << at;
            outOfMemory += state == "HY001";
        } else {
            EXPECT_EQ(FirstRow(h), "id=12643 f=f ") << at;
        }
        SQLFreeStmt(h, SQL_CLOSE);
        // Nothing refused now: the statement runs with the new description.
        const SQLRETURN again = SQLExecute(h);
        if (!SQL_SUCCEEDED(again)) {
            errors.push_back(at + ": " + kv::StmtState(h) + " " + s.Diag(h).message);
        } else {
            EXPECT_EQ(FirstRow(h), "id=12643 f=f ") << at;
        }
        SQLFreeStmt(h, SQL_CLOSE);
    }
    std::printf("%d executes refused an allocation, %d of them with HY001\n", refusedRuns, outOfMemory);
    EXPECT_GT(refusedRuns, 0);
    EXPECT_GT(outOfMemory, 0);
    std::string shown;
    for (size_t i = 0; i < errors.size() && i < 10; ++i)
        shown += "\n  " + errors[i];
    EXPECT_TRUE(errors.empty()) << errors.size() << " of " << refusedRuns
                                << " executes after a refused one failed:" << shown;
}

INSTANTIATE_TEST_SUITE_P(Cursors, SchemaChangeAllocation, ::testing::Values(SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC),
                         [](const ::testing::TestParamInfo<SQLULEN>& p) {
                             return p.param == SQL_CURSOR_FORWARD_ONLY ? "forward" : "static";
                         });

}  // namespace
