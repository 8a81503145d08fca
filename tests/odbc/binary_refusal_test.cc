// A binary value (SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY) is no value
// of an INTEGER or DATE column: it is refused when it is written, on every
// road a value takes to the database (plain execute, parameter arrays,
// values supplied at execution, SQLSetPos and SQLBulkOperations), and
// nothing of the refused change is stored. The table is read back on a
// second connection.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "kvstmt.h"
#include "kvtest.h"

namespace binary_refusal_test {

namespace {

using kv::Session;

// b (id INTEGER NOT NULL PRIMARY KEY, i INTEGER, d DATE, v VARBINARY(8))
// holding rows 1 and 2.
void Fill(Session& s)
{
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE b (id INTEGER NOT NULL PRIMARY KEY, i INTEGER, d DATE, v VARBINARY(8))",
                           "INSERT INTO b VALUES (1, 10, '2001-01-01', X'01')",
                           "INSERT INTO b VALUES (2, 20, '2002-02-02', X'02')"}));
}

// Every row of b as "id|i|d|v", on the other connection.
std::string Rows(Session& other)
{
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    std::string out;
    if (!SQL_SUCCEEDED(other.Exec("SELECT id, i, d, v FROM b ORDER BY id")))
        return "query failed: " + other.Diag().message;
    while (SQL_SUCCEEDED(SQLFetch(other.stmt))) {
        for (SQLUSMALLINT c = 1; c <= 4; ++c) {
            char buf[64] = {};
            SQLLEN len = 0;
            SQLGetData(other.stmt, c, SQL_C_CHAR, buf, sizeof buf, &len);
            out += (len == SQL_NULL_DATA ? "NULL" : buf) + std::string(c < 4 ? "|" : ";");
        }
    }
    SQLFreeStmt(other.stmt, SQL_CLOSE);
    return out;
}

const char* const kUnchanged = "1|10|2001-01-01|01;2|20|2002-02-02|02;";

// The columns and the state each refuses a binary value with.
const struct Target {
    const char* column;
    const char* state;
} kTargets[] = {{"i", "22018"}, {"d", "22007"}};

class BinaryRefused : public ::testing::Test {
protected:
    Session s;
    Session other{SQL_OV_ODBC3, s.db};
    unsigned char bytes[4] = {0x31, 0x32, 0x00, 0x7F};

    void SetUp() override
    {
        Fill(s);
        ASSERT_TRUE(other.ok);
    }
    void ExpectRefused(SQLRETURN rc, const Target& t)
    {
        EXPECT_EQ(rc, SQL_ERROR) << t.column;
        EXPECT_EQ(s.Diag().state, t.state) << t.column << ": " << s.Diag().message;
        EXPECT_EQ(Rows(other), kUnchanged) << t.column;
    }
};

TEST_F(BinaryRefused, PlainExecute)
{
    for (const Target& t : kTargets) {
        for (SQLSMALLINT type : {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY}) {
            SCOPED_TRACE(type);
            std::string sql = std::string("INSERT INTO b (id, ") + t.column + ") VALUES (?, ?)";
            SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
            SQLINTEGER id = 3;
            SQLLEN idLen = 0, len = sizeof bytes;
            ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idLen),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, type, sizeof bytes, 0, bytes,
                                       sizeof bytes, &len),
                      SQL_SUCCESS);
            ExpectRefused(SQLExecDirect(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), t);
        }
    }
}

// Three rows, the binary value in the last one: that row is refused with
// its state, and it is not stored.
TEST_F(BinaryRefused, ParameterArray)
{
    for (const Target& t : kTargets) {
        std::string sql = std::string("INSERT INTO b (id, ") + t.column + ") VALUES (?, ?)";
        SQLINTEGER ids[3] = {3, 4, 5};
        SQLLEN idLens[3] = {0, 0, 0}, lens[3] = {SQL_NULL_DATA, SQL_NULL_DATA, sizeof bytes};
        unsigned char values[3][4] = {{0}, {0}, {0x31, 0x32, 0x00, 0x7F}};
        SQLUSMALLINT status[3] = {};
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
        ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, idLens),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0, values, 4, lens),
                  SQL_SUCCESS);
        const SQLRETURN rc = SQLExecDirect(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        EXPECT_TRUE(rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) << rc;
        EXPECT_EQ(status[2], SQL_PARAM_ERROR) << t.column;
        EXPECT_EQ(s.Diag().state, t.state) << t.column << ": " << s.Diag().message;
        const std::string rows = Rows(other);
        EXPECT_EQ(rows.find("5|"), std::string::npos) << rows;
        SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("DELETE FROM b WHERE id > 2"))) << s.Diag().message;
    }
}

TEST_F(BinaryRefused, ValuesSuppliedAtExecution)
{
    for (const Target& t : kTargets) {
        std::string sql = std::string("UPDATE b SET ") + t.column + " = ? WHERE id = 1";
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
        SQLLEN len = SQL_LEN_DATA_AT_EXEC(sizeof bytes);
        ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, sizeof bytes, 0,
                                   (SQLPOINTER)1, 0, &len),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_NEED_DATA) << s.Diag().message;
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(s.stmt, bytes, 2), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLPutData(s.stmt, bytes + 2, 2), SQL_SUCCESS) << s.Diag().message;
        ExpectRefused(SQLParamData(s.stmt, &token), t);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
}

// A keyset-driven cursor of lock concurrency with bookmarks over id and
// the target column of b, rowsets of one row, the target column bound as
// SQL_C_BINARY; the first row fetched.
class BinaryRefusedByCursor : public BinaryRefused {
protected:
    SQLINTEGER id = 0;
    unsigned char cell[16] = {};
    SQLLEN idLen = 0, cellLen = 0;

    void Open(const Target& t)
    {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
        std::string sql = std::string("SELECT id, ") + t.column + " FROM b ORDER BY id";
        ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &id, 0, &idLen), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_BINARY, cell, sizeof cell, &cellLen), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
        memcpy(cell, bytes, sizeof bytes);
        cellLen = sizeof bytes;
    }
};

TEST_F(BinaryRefusedByCursor, SetPosUpdate)
{
    for (const Target& t : kTargets) {
        ASSERT_NO_FATAL_FAILURE(Open(t));
        idLen = SQL_COLUMN_IGNORE;
        ExpectRefused(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), t);
    }
}

TEST_F(BinaryRefusedByCursor, SetPosUpdateSuppliedAtExecution)
{
    for (const Target& t : kTargets) {
        ASSERT_NO_FATAL_FAILURE(Open(t));
        idLen = SQL_COLUMN_IGNORE;
        cellLen = SQL_DATA_AT_EXEC;
        ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA) << s.Diag().message;
        ASSERT_EQ(SQLPutData(s.stmt, bytes, 2), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLPutData(s.stmt, bytes + 2, 2), SQL_SUCCESS) << s.Diag().message;
        ExpectRefused(SQLParamData(s.stmt, &token), t);
    }
}

TEST_F(BinaryRefusedByCursor, BulkAdd)
{
    for (const Target& t : kTargets) {
        ASSERT_NO_FATAL_FAILURE(Open(t));
        id = 3;
        idLen = 0;
        ExpectRefused(SQLBulkOperations(s.stmt, SQL_ADD), t);
    }
}

}  // namespace

}  // namespace binary_refusal_test
