// The communication area is reset at the start of every call: only the parts
// that are read (header, first message, the end of the message queue), so a
// call on an area full of leftovers reads as clean.
#include "esql_fixture.h"

namespace esqltest {
namespace esql92_sqlca_test {
namespace {

TEST_F(EsqlTest, ACallOnALeftoverAreaLeavesItClean)
{
    c.Ok("CREATE TABLE t (k INTEGER PRIMARY KEY)");
    // Two queued messages from a failed array execute, then garbage over the rest.
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("INSERT INTO t VALUES (?)", &cur));
    std::vector<Param> ps{Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {1, 1, 1})};
    PRO_SQLDA* da = Conn::BindParams(ps);
    EXPECT_EQ(TPE_E_UNIQUE, tpe_sqlexecute(c.tm, c.db, cur, da, &c.ca));
    PRO_SQLDA_Deallocate(da);
    memset(c.ca.sqlerrm + 40, 0x5A, sizeof c.ca.sqlerrm - 40);

    // Naming the connection that is current already answers without a
    // lookup, and still as a call that succeeded.
    tpe_sqlca_t left = c.ca;
    ASSERT_EQ(0, tpe_sql_setconnection(c.name.c_str(), &left));
    EXPECT_EQ(0, left.sqlcode);
    EXPECT_EQ(0u, left.sqlerrml);
    EXPECT_STREQ("", left.sqlerrm);
    EXPECT_STREQ("00000", left.sqlstate);
    tpe_sqlc_clear(&left);
    EXPECT_STREQ("", left.sqlerrm);

    c.Ok("INSERT INTO t VALUES (7)");
    EXPECT_EQ(0, c.ca.sqlcode);
    EXPECT_EQ(0u, c.ca.sqlerrml);
    EXPECT_STREQ("", c.ca.sqlerrm);
    EXPECT_STREQ("00000", c.ca.sqlstate);
    EXPECT_EQ(1u, c.ca.sqlrows_affected);
    // The queue of the failed call is gone.
    tpe_sqlc_clear(&c.ca);
    EXPECT_EQ(0, c.ca.sqlcode);
    EXPECT_STREQ("", c.ca.sqlerrm);

    // An area that was never initialised.
    tpe_sqlca_t fresh;
    memset(&fresh, 0xA5, sizeof fresh);
    ASSERT_EQ(0, c.Prepare("SELECT k FROM t", &cur));
    EXPECT_EQ(0, tpe_sqlexecute(c.tm, c.db, cur, nullptr, &fresh));
    EXPECT_EQ(0, memcmp(fresh.sqlcaid, "SQLCA   ", 8));
    EXPECT_EQ(static_cast<int32_t>(sizeof fresh), fresh.sqlcabc);
    EXPECT_EQ(0, fresh.sqlcode);
    EXPECT_STREQ("00000", fresh.sqlstate);
    tpe_sqlc_clear(&fresh);
    EXPECT_EQ(0, fresh.sqlcode);
    EXPECT_EQ(0u, fresh.sqlerrml);
}

}  // namespace
}  // namespace esql92_sqlca_test
}  // namespace esqltest
