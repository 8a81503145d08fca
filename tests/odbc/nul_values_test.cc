// Values holding a NUL, given with an explicit length: stored whole where the
// column holds bytes, refused with 22018 where it holds text (never cut at the
// NUL); NULs that only pad the end of a text are not part of it. The same
// through SQLPutData. BIGINT parameters arrive as the same number whether
// bound or sent at execution.
#include <gtest/gtest.h>

#include <string>

#include "kvstmt.h"

namespace nul_values_test {

namespace {

using kv::Session;

struct Stored {
    SQLRETURN rc;
    std::string state;
};

// Inserts one value into t (v of the given column type) through a bound
// parameter, or through SQLPutData in two pieces.
Stored Insert(Session& s, SQLSMALLINT ctype, SQLSMALLINT sqlType, const std::string& bytes, bool atExec)
{
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
    std::string value = bytes;
    SQLLEN len = static_cast<SQLLEN>(value.size());
    SQLLEN ind = atExec ? SQL_LEN_DATA_AT_EXEC(0) : len;
    SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, ctype, sqlType, 40, 0, atExec ? (SQLPOINTER)1 : value.data(), len,
                     &ind);
    SQLRETURN rc = SQLExecute(s.stmt);
    if (atExec && rc == SQL_NEED_DATA) {
        SQLPOINTER token = nullptr;
        EXPECT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
        const size_t half = ctype == SQL_C_WCHAR ? value.size() / 4 * 2 : value.size() / 2;
        rc = SQLPutData(s.stmt, value.data(), static_cast<SQLLEN>(half));
        if (SQL_SUCCEEDED(rc))
            rc = SQLPutData(s.stmt, value.data() + half, static_cast<SQLLEN>(value.size() - half));
        if (SQL_SUCCEEDED(rc))
            rc = SQLParamData(s.stmt, &token);
        if (!SQL_SUCCEEDED(rc)) {
            Stored r{rc, s.Diag().state};
            SQLCancel(s.stmt);
            return r;
        }
    }
    return {rc, SQL_SUCCEEDED(rc) ? "" : s.Diag().state};
}

std::string Wide(const std::string& ascii)
{
    std::string w;
    for (char c : ascii) {
        w += c;
        w += '\0';
    }
    return w;
}

TEST(NulValues, StoredWholeOrRefusedNeverCut)
{
    const std::string aNulB("a\0b", 3);
    const struct {
        const char* column;
        SQLSMALLINT ctype, sqlType;
        std::string value;
        bool stored;       // else 22018
        std::string back;  // the stored value (bytes for a binary C type, else text)
    } cases[] = {
        {"VARCHAR(20)", SQL_C_CHAR, SQL_VARCHAR, aNulB, false, ""},
        {"VARCHAR(20)", SQL_C_WCHAR, SQL_WVARCHAR, Wide(aNulB), false, ""},
        {"VARCHAR(20)", SQL_C_BINARY, SQL_VARBINARY, aNulB, false, ""},
        {"CHAR(5)", SQL_C_CHAR, SQL_CHAR, aNulB, false, ""},
        {"LVARCHAR", SQL_C_CHAR, SQL_LONGVARCHAR, aNulB, false, ""},
        {"INTEGER", SQL_C_CHAR, SQL_INTEGER,
         std::string("12\0"
                     "3",
                     4),
         false, ""},
        {"DATE", SQL_C_CHAR, SQL_TYPE_DATE, std::string("2024-01-01\0x", 12), false, ""},
        {"VARBINARY(10)", SQL_C_BINARY, SQL_VARBINARY, aNulB, true, aNulB},
        // NULs that pad the end of a text are not part of it.
        {"VARCHAR(20)", SQL_C_CHAR, SQL_VARCHAR, std::string("ab\0\0\0", 5), true, "ab"},
        {"VARCHAR(20)", SQL_C_WCHAR, SQL_WVARCHAR, Wide(std::string("ab\0\0", 4)), true, "ab"},
    };
    for (bool atExec : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.column) + " C type " + std::to_string(c.ctype) +
                         (atExec ? " at execution" : " bound"));
            Session s;
            ASSERT_TRUE(s.ok);
            ASSERT_EQ(s.Exec(std::string("CREATE TABLE t (v ") + c.column + ")"), SQL_SUCCESS) << s.Diag().message;
            Stored r = Insert(s, c.ctype, c.sqlType, c.value, atExec);
            if (!c.stored) {
                EXPECT_EQ(r.rc, SQL_ERROR);
                EXPECT_EQ(r.state, "22018");
            } else {
                EXPECT_TRUE(SQL_SUCCEEDED(r.rc)) << r.state;
            }
            ASSERT_EQ(s.Exec("SELECT v FROM t"), SQL_SUCCESS) << s.Diag().message;
            SQLRETURN rc = SQLFetch(s.stmt);
            if (!c.stored) {
                EXPECT_EQ(rc, SQL_NO_DATA) << "nothing is stored";
                continue;
            }
            ASSERT_EQ(rc, SQL_SUCCESS) << s.Diag().message;
            char buf[40];
            SQLLEN len = 0;
            const SQLSMALLINT as = c.ctype == SQL_C_BINARY ? SQL_C_BINARY : SQL_C_CHAR;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 1, as, buf, sizeof buf, &len)));
            EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.back);
        }
    }
}

// A BIGINT parameter bound and one sent at execution store the same number,
// in a number column and in a text column.
TEST(NulValues, BigIntTheSameOnEveryRoad)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE b (n BIGINT, t VARCHAR(40))"), SQL_SUCCESS) << s.Diag().message;
    const SQLBIGINT values[] = {-5, 0, INT64_MIN, INT64_MAX};
    for (SQLBIGINT v : values) {
        for (bool atExec : {false, true}) {
            SQLFreeStmt(s.stmt, SQL_CLOSE);
            SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
            ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO b VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
            SQLBIGINT value = v;
            SQLLEN ind = atExec ? SQL_DATA_AT_EXEC : 0;
            SQLLEN ind2 = ind;
            SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &value, 0, &ind);
            SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_VARCHAR, 40, 0, &value, 0, &ind2);
            SQLRETURN rc = SQLExecute(s.stmt);
            while (atExec && rc == SQL_NEED_DATA) {
                SQLPOINTER token = nullptr;
                rc = SQLParamData(s.stmt, &token);
                if (rc == SQL_NEED_DATA) {
                    ASSERT_EQ(SQLPutData(s.stmt, &value, sizeof value), SQL_SUCCESS) << s.Diag().message;
                }
            }
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << s.Diag().message;
        }
    }
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(s.Exec("SELECT n, t FROM b"), SQL_SUCCESS) << s.Diag().message;
    for (SQLBIGINT v : values) {
        for (int road = 0; road < 2; ++road) {
            ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
            SQLBIGINT n = 0;
            char t[48] = {0};
            SQLLEN len = 0;
            ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_SBIGINT, &n, 0, &len), SQL_SUCCESS) << s.Diag().message;
            ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, t, sizeof t, &len), SQL_SUCCESS) << s.Diag().message;
            EXPECT_EQ(n, v) << "road " << road;
            EXPECT_EQ(std::string(t), std::to_string(v)) << "road " << road;
        }
    }
}

}  // namespace

}  // namespace nul_values_test
