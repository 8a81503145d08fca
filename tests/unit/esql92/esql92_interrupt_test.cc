// tpe_sql_interrupt: a running statement of a connection is interrupted from
// another thread and the connection stays usable; unknown and closed
// connections are refused.
#include <atomic>
#include <chrono>
#include <thread>

#include "esql_fixture.h"

namespace esql92_interrupt_test {

using namespace esqltest;

namespace {

// A table n of 1000 rows.
void FillN(Conn& c)
{
    c.Ok("CREATE TABLE n (a INTEGER)");
    std::vector<int32_t> vals(1000);
    for (int32_t i = 0; i < 1000; ++i)
        vals[i] = i;
    c.Ok("INSERT INTO n VALUES (?)", {Param::Fixed(TPE_TYPE_INTEGER, vals)});
}

// Opens a query of a billion rows on another thread, interrupts it once it
// runs, and returns the open's code and SQLCA.
int32_t InterruptSlowQuery(Conn& c, tpe_sqlca_t* ca)
{
    tpe_cursor_t slow = nullptr;
    EXPECT_EQ(0, c.Prepare("SELECT COUNT(*) FROM n x, n y, n z", &slow)) << c.ca.sqlerrm;
    int32_t rc = 0;
    std::atomic<bool> started{false};
    std::thread runner([&] {
        started = true;
        rc = tpe_sqlopen(c.tm, c.db, slow, nullptr, ca);
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tpe_sqlca_t mine{};
    EXPECT_EQ(0, tpe_sql_interrupt(c.db, &mine));
    runner.join();
    return rc;
}

TEST_F(EsqlTest, InterruptEndsARunningStatementAndTheConnectionGoesOn)
{
    FillN(c);
    tpe_sqlca_t ca{};
    EXPECT_EQ(InterruptSlowQuery(c, &ca), TPE_E_CANCELLED);
    EXPECT_STREQ(ca.sqlstate, "HY008");
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM n"), "1000");
}

TEST_F(EsqlTest, InterruptLeavesAnOpenSiblingCursorAndLaterStatementsAlone)
{
    FillN(c);
    // A sibling cursor stays open with rows still to read.
    tpe_cursor_t open = nullptr;
    ASSERT_EQ(0, c.Prepare("SELECT a FROM n ORDER BY a", &open)) << c.ca.sqlerrm;
    std::vector<Col> cols = c.Describe(open);
    ASSERT_EQ(0, c.Open(open)) << c.ca.sqlerrm;
    uint32_t got = 0;
    ASSERT_EQ(0, c.FetchBlock(open, cols, 1, &got));
    ASSERT_EQ(CellText(cols[0], 0), "0");

    tpe_sqlca_t ca{};
    EXPECT_EQ(InterruptSlowQuery(c, &ca), TPE_E_CANCELLED);

    // Later statements run, and the sibling goes on where it was.
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM n"), "1000");
    ASSERT_EQ(0, c.FetchBlock(open, cols, 1, &got)) << c.ca.sqlerrm;
    EXPECT_EQ(CellText(cols[0], 0), "1");
    tpe_sqlclose(c.tm, c.db, open, &c.ca);
}

TEST_F(EsqlTest, InterruptWithNothingRunningChangesNothing)
{
    tpe_sqlca_t ca{};
    EXPECT_EQ(0, tpe_sql_interrupt(c.db, &ca));
    c.Ok("CREATE TABLE t (a INTEGER)");
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM t"), "0");
    EXPECT_EQ(TPE_E_NO_CONN, tpe_sql_interrupt(reinterpret_cast<tpe_db_hdl_t>(uintptr_t{0xFFFFFF}), &ca));
    tpe_db_hdl_t gone = c.db;
    c.Disconnect();
    EXPECT_EQ(TPE_E_NO_CONN, tpe_sql_interrupt(gone, &ca));
}

}  // namespace

}  // namespace esql92_interrupt_test
