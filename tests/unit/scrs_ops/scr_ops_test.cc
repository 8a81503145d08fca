// The cursor library's composite operations over the real agent: the
// statement batch (slot 49) and execute-and-describe (slot 44). An executable
// of its own: the library keeps the first table it is installed over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../drv_stmt/stmt_fixture.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/scrs.h"
#include "stmt/stmt.h"

namespace scr_ops_test {

using namespace stmttest;

namespace {

// Rowset caches for the library's rowset fetch: the statement layer is not
// linked here.
struct ScrOps : StmtTest {
    OA_Agent binding{0, nullptr};
    uint32_t sc = 0;  // a cursor allocated through the library

    void SetUp() override
    {
        StmtTest::SetUp();
        binding.ops = const_cast<OpTable*>(OA_OwnOpTable());
        SCR_Init(&binding);
        ASSERT_EQ(SCR_LowerBinding()->ops, OA_OwnOpTable());
        ASSERT_EQ(Lib().AllocCursor(o.handle, &sc), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(Lib().FreeCursor(sc), 0);
        StmtTest::TearDown();
    }
    const OpTable& Lib() const { return *binding.ops; }
};

TEST_F(ScrOps, BatchRunsStatementsAndStopsAtAQuery)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    char i1[] = "INSERT INTO t VALUES (1)", i2[] = "INSERT INTO t SELECT a + 1 FROM t", q[] = "SELECT a FROM t";
    OA_BatchEntry entries[3] = {{i1, 0, nullptr, nullptr}, {i2, 0, nullptr, nullptr}, {q, 0, nullptr, nullptr}};
    uint16_t done = 99;
    int32_t counts[3] = {-9, -9, -9};
    EXPECT_EQ(Lib().ExecBatch(sc, 3, entries, &done, counts), ERR_S1000_DDL_DML);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), (std::vector<Row>{{"2"}}));
    // Without a query the batch runs to its end.
    EXPECT_EQ(Lib().ExecBatch(sc, 2, entries, &done, counts), 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(counts[1], 3);  // the three rows there were, copied
}

TEST_F(ScrOps, ExecDescribeOnAStaticCursor)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (1, 'x')"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (2, 'y')"), 0);
    uint32_t type = SQL_CURSOR_STATIC;
    ASSERT_EQ(Lib().SetProperty(sc, OA_StmtOption(SQL_CURSOR_TYPE), &type), 0);
    uint32_t rowset = 500;
    uint16_t cols = 0, pars = 9;
    ColDesc* cd = nullptr;
    ColDesc* pd = nullptr;
    int32_t rows = -1;
    ASSERT_EQ(Lib().ExecDescribe(sc, "SELECT a, b FROM t ORDER BY a", nullptr, 0, nullptr, &rowset, &cols, &cd, &pars,
                                 &pd, &rows),
              0);
    EXPECT_EQ(rowset, 100u);  // lowered by the agent, read back
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(pars, 0);
    EXPECT_EQ(rows, 2);  // the static result's rows
    ColDesc_Free(cd, cols == 0 ? 1 : cols);
    if (pd != nullptr)
        ColDesc_Free(pd, 1);
}

// Rows of a join, a GROUP BY, a UNION or a set function cannot be changed by
// key: slot 37 (update, delete, add) and slot 42 (update and delete by
// bookmark) answer the clause that forbids it before anything else, also on
// a cursor that is read-only; a plain query's read-only cursor is S1092.
TEST_F(ScrOps, ChangesRefusedByTheShapeOfTheQuery)
{
    ASSERT_EQ(Run("CREATE TABLE t (a INTEGER NOT NULL PRIMARY KEY, b VARCHAR(10))"), 0);
    ASSERT_EQ(Run("CREATE TABLE u (a INTEGER, c INTEGER)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (1, 'x')"), 0);
    ASSERT_EQ(Run("INSERT INTO u VALUES (1, 2)"), 0);
    uint32_t type = SQL_CURSOR_STATIC;
    ASSERT_EQ(Lib().SetProperty(sc, OA_StmtOption(SQL_CURSOR_TYPE), &type), 0);
    const struct {
        const char* sql;
        int code;
    } cases[] = {
        {"SELECT a, b FROM t", ERR_S1092},
        {"SELECT t.a, u.c FROM t, u WHERE t.a = u.a", ERR_IM912},
        {"SELECT c, COUNT(*) FROM u GROUP BY c", ERR_IM913},
        {"SELECT a FROM t UNION SELECT a FROM u", ERR_IM914},
        {"SELECT MAX(a) FROM t", ERR_IM923},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(Lib().Prepare(sc, c.sql), 0);
        ASSERT_EQ(Lib().Execute(sc), 0);
        for (uint16_t op : {uint16_t{SQL_UPDATE}, uint16_t{SQL_DELETE}, uint16_t{SQL_ADD}}) {
            uint16_t* status = nullptr;
            uint32_t n = 0;
            EXPECT_EQ(Lib().SetPos(sc, 1, op, SQL_LOCK_NO_CHANGE, &status, &n, nullptr, nullptr), c.code) << op;
            EXPECT_EQ(status, nullptr);
        }
        for (uint16_t op : {uint16_t{SQL_UPDATE_BY_BOOKMARK}, uint16_t{SQL_DELETE_BY_BOOKMARK}}) {
            uint32_t mark = 1;
            uint16_t* status = nullptr;
            uint16_t n = 0;
            EXPECT_EQ(Lib().BulkByBookmark(sc, op, &mark, 1, nullptr, nullptr, 0, &status, &n, nullptr), c.code) << op;
            EXPECT_EQ(status, nullptr);
        }
        ASSERT_EQ(Lib().CloseCursor(sc), 0);
    }
}

}  // namespace

}  // namespace scr_ops_test
