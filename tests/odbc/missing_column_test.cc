// A column the table lacks answers the same for every statement, direct or
// prepared: 42S22 "Column not found" naming it, with one native code; the
// other faults of a column's name answer in the library's words too.
#include <gtest/gtest.h>

#include <string>

#include "kvstmt.h"

namespace missing_column_test {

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
            SQLRETURN rc =
                prepared ? SQLPrepare(s.stmt, (SQLCHAR*)sql, SQL_NTS) : SQLExecDirect(s.stmt, (SQLCHAR*)sql, SQL_NTS);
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
    // Other faults of a column's name, in the library's words.
    struct Other {
        const char* sql;
        const char* state;
        const char* message;
    };
    for (const Other& o : {Other{"ALTER TABLE t ADD COLUMN a INTEGER", "42S01", "Column already exists: a"},
                           Other{"SELECT a FROM t, t t2", "42000", "Ambiguous column name: a"}}) {
        EXPECT_EQ(s.Exec(o.sql), SQL_ERROR) << o.sql;
        EXPECT_EQ(s.Diag().state, o.state) << o.sql << ": " << s.Diag().message;
        EXPECT_NE(s.Diag().message.find(o.message), std::string::npos) << s.Diag().message;
    }
}

}  // namespace

}  // namespace missing_column_test
