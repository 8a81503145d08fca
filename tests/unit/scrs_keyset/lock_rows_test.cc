// Row locks of lock concurrency over the real agent: which keyset positions
// are locked (rows present or updated; deleted and error rows are not), in
// order, by one UPDATE of the key to itself each, and that the first row not
// locked ends the run with 01S01 and the later rows untried. The agent's
// table is a copy whose parameter and execute slots record the keys sent and
// can refuse one.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "../drv_stmt/stmt_fixture.h"
#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/changes/sc_lock.h"
#include "scrs/keys/ks.h"
#include "scrs/keys/sc_keyset.h"

namespace lock_rows_test {

using namespace stmttest;

namespace {

std::vector<int64_t> g_sent;  // first key value of every parameter set handed over
int64_t g_refuse = -1;        // the execute with this key fails

int RecordParams(uint32_t cursor, Dataset* params)
{
    if (params != nullptr && params->col_count > 0 && params->row_count > 0)
        g_sent.push_back(DS_IntegerCell(&params->columns[0], 0));
    return OA_OwnOpTable()->SetParams(cursor, params);
}

int MaybeRefuse(uint32_t cursor)
{
    if (!g_sent.empty() && g_sent.back() == g_refuse)
        return ERR_S1000;
    return OA_OwnOpTable()->Execute(cursor);
}

struct LockRowsTest : StmtTest {
    OpTable table{};
    OA_Agent lower{0, &table};
    KS_Rec* ks = nullptr;
    KS_Cursor* kc = nullptr;

    // k holds ids 1..5; the keyset all five keys with every status 0.
    void SetUp() override
    {
        StmtTest::SetUp();
        g_sent.clear();
        g_refuse = -1;
        ASSERT_EQ(Run("CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"), 0);
        for (int i = 1; i <= 5; ++i)
            ASSERT_EQ(Run(("INSERT INTO k VALUES (" + std::to_string(i) + ", 'n')").c_str()), 0);
        table = *OA_OwnOpTable();
        table.SetParams = &RecordParams;
        table.Execute = &MaybeRefuse;
        ASSERT_EQ(KS_Open(&ks), 0);
        KeyColDesc key;
        key.column = "id";
        key.table = "k";
        key.sqlType = SQL_INTEGER;
        key.columnSize = 10;
        ks->keyCols.push_back(key);
        ks->tableCount = 1;
        ASSERT_EQ(KS_CursorOpen(&kc, &lower, o.handle, cur, ks, "SELECT id, name FROM k ORDER BY id", 1), 0);
        ASSERT_EQ(KS_ExecuteKeyset(kc), 0);
        ASSERT_EQ(kc->keyCount, 5);
        g_sent.clear();
    }
    void TearDown() override
    {
        KS_CursorClose(&kc);
        KS_Close(&ks);
        StmtTest::TearDown();
    }
};

TEST_F(LockRowsTest, CandidatesInOrderAndTheFirstFailureEndsTheRun)
{
    struct Case {
        std::vector<uint16_t> status;  // key statuses of positions 0..4
        int32_t first;
        uint32_t n;
        int64_t refuse;
        int rc;
        std::vector<int64_t> sent;  // keys whose lock statement was run
    } cases[] = {
        // Deleted (1) and error (5) rows are left out; updated (2) rows are
        // locked.
        {{0, 1, 2, 5, 0}, 0, 5, -1, 0, {1, 3, 5}},
        // The third key fails: the first stays locked, the fifth is not tried.
        {{0, 0, 0, 0, 0}, 0, 5, 3, ERR_01S01, {1, 2, 3}},
        // A rowset running past the last key stops there.
        {{0, 0, 0, 0, 0}, 3, 10, -1, 0, {4, 5}},
        // No candidate: nothing is sent.
        {{0, 1, 1, 0, 0}, 1, 2, -1, 0, {}},
        {{0, 0, 0, 0, 0}, 5, 3, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " n " << c.n << " refuse " << c.refuse);
        for (size_t i = 0; i < c.status.size(); ++i)
            ks->status[i] = c.status[i];
        g_sent.clear();
        g_refuse = c.refuse;
        EXPECT_EQ(scs_p_LockRows(kc, c.first, c.n), c.rc);
        EXPECT_EQ(g_sent, c.sent);
    }
}

// A key that matches no row any more (deleted behind the keyset's back, its
// status still 0) changes no row: the run ends there with 01S01.
TEST_F(LockRowsTest, AKeyWithoutRowIsNotLocked)
{
    ASSERT_EQ(Run("DELETE FROM k WHERE id = 2"), 0);
    EXPECT_EQ(scs_p_LockRows(kc, 0, 4), ERR_01S01);
    EXPECT_EQ(g_sent, (std::vector<int64_t>{1, 2}));
    g_sent.clear();
    EXPECT_EQ(scs_p_LockRows(kc, 2, 3), 0);
    EXPECT_EQ(g_sent, (std::vector<int64_t>{3, 4, 5}));
}

}  // namespace

}  // namespace lock_rows_test
