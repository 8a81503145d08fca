// The statement layer's scroll helpers over a fake agent table: which slot a
// rowset fetch goes through (41 with the orientation when the connection's
// agent takes one, else 36), the orientations admitted while the rowset's
// place is unknown, and the absolute number of a rowset row.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <vector>

#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/scrs.h"

namespace rowset_fetch_test {

namespace {

constexpr uint32_t kCursor = 0x7777;  // no cursor the library knows
constexpr int32_t kRows = 10;

// What the fake rowset slots saw.
struct Call {
    int slot;
    int32_t start;
    uint16_t orientation;
};
std::vector<Call> g_calls;

int FakeGetProperty(uint32_t, uint32_t code, void* buffer, uint16_t, uint16_t* lenOut)
{
    uint32_t v = 0xFF;  // every fetch direction
    if (code == OA_StmtOption(SQL_CURSOR_TYPE))
        v = SQL_CURSOR_STATIC;
    else if (code == OA_PROP_ROWCOUNT)
        v = kRows;
    *static_cast<uint32_t*>(buffer) = v;
    if (lenOut != nullptr)
        *lenOut = 4;
    return 0;
}

int FakeFetch36(uint32_t, RowsetCache**, int32_t start, uint32_t* rowsOut, int32_t*)
{
    g_calls.push_back({36, start, 0});
    *rowsOut = 1;
    return 0;
}

int FakeFetch41(uint32_t, RowsetCache**, int32_t start, uint32_t* rowsOut, int32_t*, uint16_t orientation)
{
    g_calls.push_back({41, start, orientation});
    *rowsOut = 1;
    return 0;
}

struct RowsetFetch : ::testing::Test {
    OpTable table{};
    OA_Agent binding{0, &table};
    SCR_CursorState st{};

    void SetUp() override
    {
        g_calls.clear();
        table.GetProperty = &FakeGetProperty;
        table.ExtendedFetch = &FakeFetch36;
        table.ExtendedFetchEx = &FakeFetch41;
        SCR_InitCursorState(&st, kCursor, 1, &binding, nullptr);
        st.cursorType = SQL_CURSOR_STATIC;
        st.rowsetSize = 2;
    }
    void TearDown() override { SCR_ClearRowset(&st); }
};

// Without the capability the rowset comes through slot 36 (no orientation),
// with it through slot 41 with the orientation; the start is the same.
TEST_F(RowsetFetch, SlotByTheConnectionsCapability)
{
    const struct {
        uint32_t dynMix;
        unsigned orientation;
        int32_t offset;
        int slot;
        int32_t start;
    } cases[] = {
        {0, SQL_FETCH_FIRST, 0, 36, 1}, {0, SQL_FETCH_ABSOLUTE, 5, 36, 5}, {0, SQL_FETCH_LAST, 0, 36, kRows - 1},
        {1, SQL_FETCH_FIRST, 0, 41, 1}, {1, SQL_FETCH_ABSOLUTE, 5, 41, 5},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        st.dynMixCurs = c.dynMix;
        uint32_t rows = 0;
        ASSERT_EQ(SCR_FetchScroll(&st, c.orientation, c.offset, &rows), 0) << c.orientation;
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].slot, c.slot) << c.orientation;
        EXPECT_EQ(g_calls[0].start, c.start) << c.orientation;
        if (c.slot == 41) {
            EXPECT_EQ(g_calls[0].orientation, c.orientation);
        }
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(st.position, SCR_Position::OnRowset);
        EXPECT_EQ(st.rowsetStart, c.start);
    }
}

// After a bulk operation (rowset start -1) only orientations that name their
// row are admitted; the others are S1106 and nothing is fetched.
TEST_F(RowsetFetch, UnknownPlaceAdmitsOnlyAbsoluteMoves)
{
    for (const uint32_t dynMix : {0u, 1u}) {
        st.dynMixCurs = dynMix;
        for (const unsigned o : {SQL_FETCH_NEXT, SQL_FETCH_PRIOR, SQL_FETCH_RELATIVE, SQL_FETCH_FIRST, SQL_FETCH_LAST,
                                 SQL_FETCH_ABSOLUTE, SQL_FETCH_BOOKMARK}) {
            g_calls.clear();
            st.position = SCR_Position::OnRowset;
            st.rowsetStart = -1;
            const bool admitted =
                o == SQL_FETCH_FIRST || o == SQL_FETCH_LAST || o == SQL_FETCH_ABSOLUTE || o == SQL_FETCH_BOOKMARK;
            uint32_t rows = 0;
            EXPECT_EQ(SCR_FetchScroll(&st, o, 3, &rows), admitted ? 0 : static_cast<int>(ERR_S1106)) << o;
            EXPECT_EQ(g_calls.size(), admitted ? 1u : 0u) << o;
        }
    }
}

// SQL_ATTR_ROW_NUMBER's source: the rowset start plus the row for a static or
// keyset-driven cursor on a rowset; nothing (0) for cursors without absolute
// positions; a row in error, a row beyond the rowset and a cursor off its
// rowset are refused.
TEST_F(RowsetFetch, RowPosition)
{
    st.dynMixCurs = 0;
    uint32_t rows = 0;
    ASSERT_EQ(SCR_FetchScroll(&st, SQL_FETCH_ABSOLUTE, 4, &rows), 0);
    ASSERT_EQ(RowsetCacheCreate(&st.rowsetCache, 2), 0);
    SCR_RowStatusSet(st.rowsetCache, 1, SQL_ROW_SUCCESS);
    SCR_RowStatusSet(st.rowsetCache, 2, SQL_ROW_ERROR);
    const struct {
        const char* what;
        uint32_t type;
        SCR_Position position;
        uint32_t row;
        int rc;
        uint32_t out;
    } cases[] = {
        {"static row 0", SQL_CURSOR_STATIC, SCR_Position::OnRowset, 0, 0, 4},
        {"keyset row 0", SQL_CURSOR_KEYSET_DRIVEN, SCR_Position::OnRowset, 0, 0, 4},
        {"row in error", SQL_CURSOR_STATIC, SCR_Position::OnRowset, 1, ERR_S1109, 0},
        {"beyond the rowset", SQL_CURSOR_STATIC, SCR_Position::OnRowset, 2, ERR_S1009, 0},
        {"before the start", SQL_CURSOR_STATIC, SCR_Position::BeforeStart, 0, ERR_24000, 0},
        {"after the end", SQL_CURSOR_STATIC, SCR_Position::AfterEnd, 0, ERR_24000, 0},
        {"forward-only", SQL_CURSOR_FORWARD_ONLY, SCR_Position::OnRowset, 0, 0, 0},
        {"dynamic", SQL_CURSOR_DYNAMIC, SCR_Position::OnRowset, 0, 0, 0},
    };
    for (const auto& c : cases) {
        st.cursorType = c.type;
        st.position = c.position;
        uint32_t out = 99;
        EXPECT_EQ(SCR_GetRowPosition(&st, c.row, &out), c.rc) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
    EXPECT_EQ(SCR_GetRowPosition(&st, 0, nullptr), ERR_S1009);
}

}  // namespace

}  // namespace rowset_fetch_test
