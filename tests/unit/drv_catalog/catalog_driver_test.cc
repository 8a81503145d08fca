// The driver core's side of the catalog calls: the type list of SQLTables,
// the include-views and include-all connection flags, argument checks, and
// the one-value type lookup that descriptor reads use.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "kvtest.h"

namespace catalog_driver_test {

namespace {

TEST(CatalogTypeList, QuotedEntriesAndLookups)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"TABLE", "'TABLE'"},
        {"TABLE, VIEW", "'TABLE','VIEW'"},
        {"  TABLE  ", "'TABLE'"},
        {"'TABLE','SYSTEM TABLE'", "'TABLE','SYSTEM TABLE'"},  // quotes given are not quoted twice
        {"%", "%"},
        {"%,TABLE", "%"},
        {"", ""},
        {"T'A", "'TA'"},
        {"a,,b", "'a','','b'"},
    };
    for (const Case& c : cases) {
        char* q = QuoteTypeList(c.in);
        EXPECT_STREQ(c.out, q) << c.in;
        free(q);
    }
    EXPECT_EQ(nullptr, QuoteTypeList(nullptr));
    // Many short entries: the result is sized from the input.
    std::string many;
    for (int i = 0; i < 500; ++i)
        many += i ? ",a" : "a";
    char* q = QuoteTypeList(many.c_str());
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(500u * 4 - 1, strlen(q));
    free(q);

    EXPECT_EQ(1, TypeListHas("'TABLE','VIEW'", "'TABLE'"));
    EXPECT_EQ(2, TypeListHas("'TABLE', 'VIEW'", "'VIEW'"));
    EXPECT_EQ(0, TypeListHas("'TABLES'", "'TABLE'"));
    EXPECT_EQ(0, TypeListHas(nullptr, "'TABLE'"));
}

struct DriverCatalog : ::testing::Test {
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(DriverEnsureAttached());
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
        std::string in = "DATABASENAME=" + kv::FreshDb("catdrv") + ";";
        std::vector<SQLWCHAR> w(in.begin(), in.end());
        w.push_back(0);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
        for (const char* sql : {"CREATE TABLE t1 (a INTEGER)", "CREATE VIEW v1 AS SELECT a FROM t1"})
            ASSERT_EQ(SQL_SUCCESS, Exec(sql)) << sql;
    }
    void TearDown() override
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    static std::vector<SQLWCHAR> W(const char* t)
    {
        std::vector<SQLWCHAR> w(t, t + strlen(t));
        w.push_back(0);
        return w;
    }
    SQLRETURN Exec(const char* sql)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLExecDirectW(stmt, W(sql).data(), SQL_NTS);
    }
    DbcRecord* Dbc() { return LookupDbc(HandleId(dbc)); }
    // TABLE_NAME of each row of SQLTablesW(null, "PUB", "%", types).
    std::string Names(const char* types)
    {
        auto pub = W("PUB"), all = W("%"), ty = W(types);
        EXPECT_EQ(SQL_SUCCESS,
                  SQLTablesW(stmt, nullptr, 0, pub.data(), SQL_NTS, all.data(), SQL_NTS, ty.data(), SQL_NTS));
        std::string out;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            char name[64] = {0};
            SQLLEN ind = 0;
            SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind);
            out += std::string(name) + ";";
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }
};

TEST_F(DriverCatalog, IncludeViewsAndIncludeAllFlags)
{
    EXPECT_EQ("t1;", Names("TABLE"));
    Dbc()->flags |= kDbcIncludeViews;
    EXPECT_EQ("t1;v1;", Names("TABLE"));
    EXPECT_EQ("v1;", Names("VIEW"));  // only a list naming TABLE gains the views
    Dbc()->flags &= static_cast<uint16_t>(~kDbcIncludeViews);
    Dbc()->flags |= kDbcIncludeAll;
    std::string all = Names("VIEW");
    EXPECT_NE(std::string::npos, all.find("_File;"));  // every type, system tables too
    EXPECT_NE(std::string::npos, all.find("t1;"));
}

TEST_F(DriverCatalog, ArgumentChecksAndSequence)
{
    // A required table name missing; a bad text length.
    EXPECT_EQ(SQL_ERROR, SQLStatisticsW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK));
    auto t1 = W("t1");
    EXPECT_EQ(SQL_ERROR, SQLPrimaryKeysW(stmt, nullptr, 0, nullptr, 0, t1.data(), -7));
    // SQLTables reads a bad length as a NUL-terminated text.
    EXPECT_EQ(SQL_SUCCESS, SQLTablesW(stmt, nullptr, 0, nullptr, 0, t1.data(), -7, nullptr, 0));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
    // A catalog call on a statement with an open result closes it first.
    EXPECT_EQ(SQL_SUCCESS, SQLGetTypeInfoW(stmt, SQL_ALL_TYPES));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
    SQLFreeStmt(stmt, SQL_CLOSE);
}

TEST_F(DriverCatalog, TypeInfoValueLookups)
{
    char buf[255];
    SQLLEN len = 0;
    EXPECT_EQ(0, GetTypeInfoValue(Dbc(), 1, SQL_INTEGER, buf, sizeof buf, &len));
    EXPECT_STREQ("integer", buf);
    EXPECT_EQ(7, len);
    EXPECT_EQ(0, GetTypeInfoValue(Dbc(), 4, SQL_VARCHAR, buf, sizeof buf, &len));
    EXPECT_STREQ("'", buf);
    EXPECT_EQ(0, GetTypeInfoValue(Dbc(), 4, SQL_INTEGER, buf, sizeof buf, &len));
    EXPECT_EQ(SQL_NULL_DATA, len);
    EXPECT_EQ(0, GetTypeInfoValue(Dbc(), 2, SQL_REAL, buf, sizeof buf, &len));
    EXPECT_STREQ("6", buf);
    // No row for the type: an empty text, never an uninitialised one.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(100, GetTypeInfoValue(Dbc(), 1, SQL_LONGVARCHAR, buf, sizeof buf, &len));
    EXPECT_STREQ("", buf);
    // A short buffer is cut.
    EXPECT_EQ(1, GetTypeInfoValue(Dbc(), 1, SQL_DOUBLE, buf, 7, &len));
    EXPECT_STREQ("double", buf);
    EXPECT_EQ(16, len);
    // The temporary statement is gone: the connection has only ours.
    int stmts = 0;
    for (StmtRecord* s = Dbc()->stmts; s != nullptr; s = s->next)
        ++stmts;
    EXPECT_EQ(1, stmts);
    // Not connected: 08003 on the connection.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
    SQLDisconnect(dbc);
    EXPECT_EQ(-1, GetTypeInfoValue(Dbc(), 1, SQL_INTEGER, buf, sizeof buf, &len));
    EXPECT_EQ(static_cast<uint32_t>(ERR_08003), Dbc()->error);
}

}  // namespace

}  // namespace catalog_driver_test
