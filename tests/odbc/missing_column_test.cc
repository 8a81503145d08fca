// A column the table lacks answers the same for every statement, direct or
// prepared: 42S22 "Column not found" naming it, with one native code.
#include <gtest/gtest.h>

#include <string>

#include "kvstmt.h"

namespace {

using kv::Session;

const char* const kStatements[] = {
    "INSERT INTO t (a, b) VALUES (1, 2)",
    "INSERT INTO t (b) SELECT a FROM t",
    "UPDATE t SET b = 1",
    "UPDATE t SET a = 1 WHERE b = 2",
    "SELECT b FROM t",
    "DELETE FROM t WHERE b = 1",
};

TEST(MissingColumn, EveryStatementAnswersColumnNotFound)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (5)"}));
    SQLINTEGER native = 0;
    for (bool prepared : {false, true}) {
        for (const char* sql : kStatements) {
            SCOPED_TRACE(std::string(sql) + (prepared ? " prepared" : " direct"));
            SQLFreeStmt(s.stmt, SQL_CLOSE);
            SQLRETURN rc = prepared ? SQLPrepare(s.stmt, (SQLCHAR*)sql, SQL_NTS)
                                    : SQLExecDirect(s.stmt, (SQLCHAR*)sql, SQL_NTS);
            if (prepared && SQL_SUCCEEDED(rc))
                rc = SQLExecute(s.stmt);
            EXPECT_EQ(rc, SQL_ERROR);
            kv::DiagRec d = s.Diag();
            EXPECT_EQ(d.state, "42S22") << d.message;
            EXPECT_NE(d.message.find("Column not found: b"), std::string::npos) << d.message;
            if (native == 0)
                native = d.native;
            EXPECT_EQ(d.native, native);
        }
    }
    // ALTER TABLE ADD of a column the table has is refused as an existing
    // object, in the library's words.
    ASSERT_EQ(s.Exec("ALTER TABLE t ADD COLUMN a INTEGER"), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "42S01") << s.Diag().message;
    EXPECT_NE(s.Diag().message.find("Column already exists: a"), std::string::npos) << s.Diag().message;
}

}  // namespace
