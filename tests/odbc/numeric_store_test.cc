// A NUMERIC(p,s) column holds what its type can: a value computed in an
// expression is rounded to the scale on every road that stores it (UPDATE
// SET, INSERT VALUES, INSERT ... SELECT, with or without a row-id key, narrow
// and wide columns), one too large for the precision is refused as out of range,
// and a value a file already holds with more digits reads back rounded.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "kvstmt.h"

namespace numeric_store_test {

namespace {

using kv::Session;

// The column's values as text, ordered by k; "<error STATE>" when it fails.
std::vector<std::string> Values(Session& s, const std::string& table)
{
    std::vector<std::string> got;
    if (!SQL_SUCCEEDED(s.Exec("SELECT n FROM " + table + " ORDER BY k")))
        return {"<error " + s.Diag().state + ">"};
    char text[80];
    SQLLEN ind = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(s.stmt)) == SQL_SUCCESS) {
        if (!SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_CHAR, text, sizeof text, &ind)))
            return {"<error " + s.Diag().state + ">"};
        got.emplace_back(ind == SQL_NULL_DATA ? "NULL" : text);
    }
    if (rc != SQL_NO_DATA)
        got.push_back("<error " + s.Diag().state + ">");
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    return got;
}

struct Table {
    const char* decl;  // the key and n
};

const Table kTables[] = {
    {"k INTEGER, n NUMERIC(9,3)"},
    {"k INTEGER PRIMARY KEY, n NUMERIC(9,3)"},  // a row-id key: INSERT ... SELECT through its check
    {"k INTEGER, n NUMERIC(20,3)"},             // kept as decimal text
};

TEST(NumericStore, ExpressionsAreRoundedToTheScale)
{
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.decl);
        Session s;
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(
            s.ExecAll({std::string("CREATE TABLE q (") + t.decl + ")", "CREATE TABLE src (a FLOAT)",
                       "INSERT INTO src VALUES (0.1)", "INSERT INTO q (k, n) VALUES (1, 0.1)",
                       "INSERT INTO q (k, n) VALUES (2, 0.1 + 0.2)", "INSERT INTO q VALUES (3, 1.0 / 3)",
                       "INSERT INTO q (k, n) SELECT 4, a + 0.2 FROM src", "INSERT INTO q SELECT 5, 2.0 / 3 FROM src"}))
            << s.Diag().message;
        ASSERT_EQ(s.Exec("UPDATE q SET n = n + 0.2 WHERE k = 1"), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Values(s, "q"), (std::vector<std::string>{"0.300", "0.300", "0.333", "0.300", "0.667"}));
        // The rounded values compare as what they are.
        ASSERT_EQ(s.Exec("UPDATE q SET n = n * 2 WHERE n = 0.3"), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Values(s, "q"), (std::vector<std::string>{"0.600", "0.600", "0.333", "0.600", "0.667"}));
        // Too large for the precision: refused, nothing changed.
        EXPECT_EQ(s.Exec("UPDATE q SET n = n * 1e30 WHERE k = 1"), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, "HY019") << s.Diag().message;  // as the column's range check answers
        EXPECT_EQ(s.Exec("INSERT INTO q SELECT 6, a * 1e30 FROM src"), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, "HY019") << s.Diag().message;  // as the column's range check answers
        EXPECT_EQ(Values(s, "q"), (std::vector<std::string>{"0.600", "0.600", "0.333", "0.600", "0.667"}));
    }
}

// A file written by code that stored the double of an expression as it came:
// the value reads back rounded to the column's scale.
TEST(NumericStore, StoredExtraDigitsReadRounded)
{
    std::string db;
    {
        Session s;
        ASSERT_TRUE(s.ok);
        db = s.db;
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE q (k INTEGER, n NUMERIC(9,3))", "INSERT INTO q VALUES (1, 0.1)",
                               "INSERT INTO q VALUES (2, 2.5)"}));
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "UPDATE q SET n = n + 0.2 WHERE k = 1; UPDATE q SET n = 2.0005 WHERE k = 2", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    Session s(SQL_OV_ODBC3, db);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(Values(s, "q"), (std::vector<std::string>{"0.300", "2.001"}));
    // The row can be changed again.
    ASSERT_EQ(s.Exec("UPDATE q SET n = n + 1"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Values(s, "q"), (std::vector<std::string>{"1.300", "3.001"}));
}

}  // namespace

}  // namespace numeric_store_test
