// How many agent calls one rowset fetch costs. The cursor library is
// installed over a table that counts every call into the agent before the
// driver binds its own (the library keeps the first table it is installed
// over), so every call the statement layer and the library make to the agent
// is counted. An executable of its own for that reason.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "kvtest.h"
#include "scrs/scrs.h"

namespace agent_calls_test {

namespace {

constexpr size_t kSlots = kOpSlots;
std::array<int, kSlots> g_calls{};

const char* const kNames[kSlots] = {
#define OP_SLOT(number, name, type) #name,
#include "driver/optable.def"
#undef OP_SLOT
};

template <typename Fn, Fn OpTable::*M, int N>
struct Counted;
template <typename R, typename... A, R (*OpTable::*M)(A...), int N>
struct Counted<R (*)(A...), M, N> {
    static R Call(A... a)
    {
        ++g_calls[N];
        return (OA_OwnOpTable()->*M)(a...);
    }
};

OpTable CountingTable()
{
    OpTable t{};
    const OpTable& own = *OA_OwnOpTable();
#define OP_SLOT(number, name, type)                                                                                    \
    t.name = own.name != nullptr ? &Counted<type, &OpTable::name, number>::Call : nullptr;
#include "driver/optable.def"
#undef OP_SLOT
    return t;
}

OpTable g_counting = CountingTable();
OA_Agent g_binding{0, &g_counting};

// The calls counted since the last reset, slot by slot ("GetProperty 2, ...").
std::string Calls(int* total)
{
    std::string out;
    *total = 0;
    for (size_t i = 0; i < kSlots; ++i)
        if (g_calls[i] != 0) {
            out += std::string(out.empty() ? "" : ", ") + kNames[i] + " " + std::to_string(g_calls[i]);
            *total += g_calls[i];
        }
    return out;
}

struct AgentCalls : ::testing::Test {
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    static void SetUpTestSuite() { SCR_Init(&g_binding); }
    void SetUp() override
    {
        ASSERT_TRUE(DriverEnsureAttached());
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        std::string in = "DATABASENAME=" + kv::FreshDb("calls") + ";";
        std::vector<SQLWCHAR> w(in.begin(), in.end());
        w.push_back(0);
        ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(20))"), SQL_SUCCESS);
        ASSERT_EQ(Exec("INSERT INTO t SELECT n, 'row' FROM (SELECT 1 AS n) x"), SQL_SUCCESS);
        for (int i = 0; i < 5; ++i)  // 32 rows
            ASSERT_EQ(Exec("INSERT INTO t SELECT k + (SELECT MAX(k) FROM t), v FROM t"), SQL_SUCCESS);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    void TearDown() override
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLRETURN Exec(const char* sql)
    {
        return SQLExecDirectW(stmt, std::vector<SQLWCHAR>(sql, sql + strlen(sql) + 1).data(), SQL_NTS);
    }
};

// A warm rowset of 10 rows (the cursor open, a rowset fetched before) of each
// scrollable cursor type: the calls it makes into the agent.
TEST_F(AgentCalls, WarmRowsetOfTenRows)
{
    // A keyset-driven rowset runs its row query, reads it to its end (the
    // empty block that ends a result) and closes it; a static one reads its
    // copy and asks the agent nothing.
    struct Case {
        SQLULEN type;
        int most;  // agent calls one warm rowset may make
    };
    for (const Case& c : {Case{SQL_CURSOR_KEYSET_DRIVEN, 4}, Case{SQL_CURSOR_STATIC, 0}}) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.type), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
        SQLINTEGER k[10];
        SQLLEN ind[10];
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, k, 0, ind), SQL_SUCCESS);
        ASSERT_EQ(Exec("SELECT k, v FROM t ORDER BY k"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
        g_calls = {};
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
        EXPECT_EQ(k[0], 11);
        int total = 0;
        const std::string calls = Calls(&total);
        EXPECT_LE(total, c.most) << calls;
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

}  // namespace

}  // namespace agent_calls_test
