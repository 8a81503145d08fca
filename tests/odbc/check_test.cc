// A table's own CHECK constraints: a value one of them refuses answers 23000
// "Check constraint violation", naming the constraint where it has a name
// (else its text), whichever column type, column- or table-level, named or
// not, by literal, parameter, UPDATE and a column added later; the column
// type's own checks keep their states (22001, 22018, 22003 read as HY019,
// 22007), also on a column that has a CHECK of its own.
#include <gtest/gtest.h>

#include <string>

#include "kvstmt.h"

namespace check_test {

namespace {

using kv::Session;

struct Case {
    const char* column;
    const char* value;  // as written in the statement
    const char* state;
    const char* names;  // part of the message ("" for a type check)
};

const Case kCases[] = {
    {"s", "'bad'", "23000", "s <> 'bad'"},   {"s", "'worse'", "23000", "s <> 'worse'"},
    {"s", "'waytoolongvalue'", "22001", ""}, {"t", "'zz'", "23000", "t_code"},
    {"t", "'abcde'", "22001", ""},           {"n", "-1", "23000", "n > 0"},
    {"n", "60", "23000", "c_order"},         {"n", "'abc'", "22018", ""},
    {"n", "3000000000", "HY019", ""},        {"m", "-1", "23000", "m_pos"},
    {"m", "200", "23000", "m < 100"},        {"m", "1e9", "HY019", ""},
    {"x", "5", "23000", "x <> 5"},           {"x", "'five'", "22018", ""},
    {"r", "1e31", "23000", "r < 1e30"},      {"d", "'1999-12-31'", "23000", "d >= '2000-01-01'"},
    {"d", "'2024-02-30'", "22007", ""},      {"ts", "'1999-01-01 10:00:00'", "23000", "ts_recent"},
    {"z", "3", "23000", "z <> 3"},
};

void Expect(Session& s, SQLRETURN rc, const Case& c)
{
    EXPECT_EQ(rc, SQL_ERROR);
    kv::DiagRec d = s.Diag();
    EXPECT_EQ(d.state, c.state) << d.message;
    if (*c.names) {
        EXPECT_NE(d.message.find(std::string("Check constraint violation: ") + c.names), std::string::npos)
            << d.message;
    } else {
        EXPECT_EQ(d.message.find("Check constraint"), std::string::npos) << d.message;
    }
}

TEST(Check, OwnConstraintsAnswerTheirOwnState)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE c (k INTEGER, s VARCHAR(10) CHECK (s <> 'bad'), "
                     "t CHAR(4) CONSTRAINT t_code CHECK (t IN ('ab', 'cd')), n INTEGER CHECK (n > 0), "
                     "m NUMERIC(10,2) CONSTRAINT m_pos CHECK (m > 0) CHECK (m < 100), x NUMERIC(20,2) CHECK (x <> 5), "
                     "r REAL CHECK (r < 1e30), d DATE CHECK (d >= '2000-01-01'), "
                     "ts TIMESTAMP CONSTRAINT ts_recent CHECK (ts > '2000-01-01 00:00:00'), "
                     "CONSTRAINT c_order CHECK (n < 50), CHECK (s <> 'worse'))"),
              SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(s.Exec("ALTER TABLE c ADD COLUMN z INTEGER CHECK (z <> 3)"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(s.Exec("INSERT INTO c (k, s, t, n, m, x, r, d, ts, z) VALUES (1, 'ok', 'ab', 1, 1, 1, 1, "
                     "'2024-01-01', '2024-01-01 00:00:00', 1)"),
              SQL_SUCCESS)
        << s.Diag().message;
    for (const Case& c : kCases) {
        const std::string col = c.column;
        SCOPED_TRACE(col + " = " + c.value);
        Expect(s, s.Exec("INSERT INTO c (k, " + col + ") VALUES (2, " + c.value + ")"), c);
        Expect(s, s.Exec("UPDATE c SET " + col + " = " + c.value + " WHERE k = 1"), c);
    }
    // A parameter meets the same constraints.
    SQLHSTMT h = s.stmt;
    SQLFreeStmt(h, SQL_CLOSE);
    SQLINTEGER v = -5;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO c (k, n) VALUES (3, ?)", SQL_NTS), SQL_SUCCESS);
    Expect(s, SQLExecute(h), Case{"n", "?", "23000", "n > 0"});
    v = 70;
    Expect(s, SQLExecute(h), Case{"n", "?", "23000", "c_order"});
    v = 7;
    EXPECT_EQ(SQLExecute(h), SQL_SUCCESS) << s.Diag().message;
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    // Nothing refused was written.
    SQLINTEGER rows = 0;
    SQLLEN len = 0;
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM c WHERE s = 'ok' AND k = 1 AND n = 1 OR k = 3"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_SLONG, &rows, 0, &len)));
    EXPECT_EQ(rows, 2);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(s.Exec("SELECT COUNT(*) FROM c"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_SLONG, &rows, 0, &len)));
    EXPECT_EQ(rows, 2);
}

}  // namespace

}  // namespace check_test
