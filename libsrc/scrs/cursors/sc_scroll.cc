// The scroll fetch the statement layer calls for rowsets: where a scroll
// lands follows the ODBC rules of SQLFetchScroll, and each kind's `scroll`
// takes one of the three roads here (forward-only, rows with numbers,
// cursors that seek their rows). Bookmarks and row numbers of a rowset's
// rows.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>

#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_dynamic.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/scrs.h"

SCR_Target SCR_OdbcTarget(unsigned orientation, int64_t offset, int64_t current, int64_t rows, int64_t size,
                          int64_t prevSize)
{
    const SCR_Target before{SCR_BEFORE_START, 0, false};
    const SCR_Target after{SCR_AFTER_END, 0, false};
    auto at = [&](int64_t start) -> SCR_Target {
        if (start > rows)
            return after;
        return SCR_Target{SCR_ON_ROWS, start, false};
    };
    auto fromOne = [&]() { return rows > 0 ? SCR_Target{SCR_ON_ROWS, 1, true} : after; };
    if (size < 1)
        size = 1;
    if (prevSize < 1)
        prevSize = size;
    const bool isBefore = current < 1;
    const bool isAfter = current > rows;
    // The comparisons never negate the offset (-LONG_MIN has no value).
    auto absolute = [&](int64_t n) -> SCR_Target {
        if (n < 0) {
            if (n >= -rows)
                return at(rows + n + 1);
            if (n < -size)
                return before;
            return fromOne();
        }
        if (n == 0)
            return before;
        return at(n);
    };
    switch (orientation) {
    case SQL_FETCH_NEXT:
        if (isBefore)
            return at(1);
        if (isAfter)
            return after;
        return at(current + prevSize);
    case SQL_FETCH_PRIOR:
        if (isBefore)
            return before;
        if (isAfter)
            return rows < size ? at(1) : at(rows - size + 1);
        if (current == 1)
            return before;
        if (current <= size)
            return fromOne();
        return at(current - size);
    case SQL_FETCH_FIRST:
        return at(1);
    case SQL_FETCH_LAST:
        // A result shorter than the rowset starts at row 1.
        return at(rows > size ? rows - size + 1 : 1);
    case SQL_FETCH_ABSOLUTE:
        return absolute(offset);
    case SQL_FETCH_RELATIVE:
        if ((isBefore && offset > 0) || (isAfter && offset < 0))
            return absolute(offset);
        if (isBefore)
            return before;
        if (isAfter)
            return after;
        if (int64_t target = 0; !__builtin_add_overflow(current, offset, &target)) {
            if (target < 1)
                return current == 1 || offset < -size ? before : fromOne();
            return at(target);
        }
        // Beyond every row: current is a row of the result.
        return offset > 0 ? after : before;
    case SQL_FETCH_BOOKMARK:
        if (offset < 1)
            return before;
        return at(offset);
    default:
        return before;
    }
}

namespace {

// Where a rowset fetch below landed, read once from slot 41's answer: on
// rows (code 0 or ERR_01S06), off the start (ERR_IM910) or the end
// (ERR_IM911, ERR_IM907) with no rows, or failed (code kept).
struct Landing {
    enum class Place : uint8_t { Rows, BeforeStart, AfterEnd, Failed };
    Place place;
    int code;

    static Landing Of(int rc)
    {
        if (rc == 0 || rc == static_cast<int>(ERR_01S06))
            return {Place::Rows, rc};
        if (rc == static_cast<int>(ERR_IM910))
            return {Place::BeforeStart, rc};
        if (rc == static_cast<int>(ERR_IM911) || rc == static_cast<int>(ERR_IM907))
            return {Place::AfterEnd, rc};
        return {Place::Failed, rc};
    }
};

// A fetch by position that landed off either end puts the cursor there and
// answers ERR_IM907 (no rows); any other answer is kept.
int OffTheEnds(SCR_CursorState* state, Landing l)
{
    if (l.place == Landing::Place::BeforeStart) {
        SCR_SetCursorPos(state, SCR_Position::BeforeStart);
        return ERR_IM907;
    }
    if (l.place == Landing::Place::AfterEnd) {
        SCR_SetCursorPos(state, SCR_Position::AfterEnd);
        return ERR_IM907;
    }
    return l.code;
}

uint32_t DirectionBit(unsigned orientation)
{
    switch (orientation) {
    case SQL_FETCH_NEXT:
        return SQL_FD_FETCH_NEXT;
    case SQL_FETCH_FIRST:
        return SQL_FD_FETCH_FIRST;
    case SQL_FETCH_LAST:
        return SQL_FD_FETCH_LAST;
    case SQL_FETCH_PRIOR:
        return SQL_FD_FETCH_PRIOR;
    case SQL_FETCH_ABSOLUTE:
        return SQL_FD_FETCH_ABSOLUTE;
    case SQL_FETCH_RELATIVE:
        return SQL_FD_FETCH_RELATIVE;
    case SQL_FETCH_BOOKMARK:
        return SQL_FD_FETCH_BOOKMARK;
    default:
        return 0;
    }
}

// A rowset from the table below: slot 41 with the orientation when the
// connection's agent serves dynamic and mixed cursors, slot 36 otherwise.
int RowsetBelow(SCR_CursorState* state, uint16_t orientation, int32_t start, uint32_t* got, int32_t* rowCount)
{
    return state->dynMixCurs != 0 ? OpCall(state->binding, &OpTable::ExtendedFetchEx, state->cursorId,
                                           &state->rowsetCache, start, got, rowCount, orientation)
                                  : OpCall(state->binding, &OpTable::ExtendedFetch, state->cursorId,
                                           &state->rowsetCache, start, got, rowCount);
}

// A rowset of a scrollable cursor: the library serves it with the
// statement's rowset size and retrieve-data handed down, when the binding is
// the library's; through slot 41 otherwise.
int ScrollRowset(SCR_CursorState* state, uint16_t orientation, int32_t start, uint32_t* got, int32_t* rowCount)
{
    if (SCR_ServedThrough(state->binding))
        return SCR_ServeStatementRowset(state->cursorId, orientation, start, state->rowsetSize,
                                        state->retrieveData != SQL_RD_OFF, &state->rowsetCache, got, rowCount);
    return RowsetBelow(state, orientation, start, got, rowCount);
}

// Whether an orientation is admitted while the rowset's place is unknown
// (after a bulk operation): only those that name their row themselves.
bool NamesItsRow(unsigned orientation)
{
    return orientation == SQL_FETCH_FIRST || orientation == SQL_FETCH_LAST || orientation == SQL_FETCH_ABSOLUTE ||
           orientation == SQL_FETCH_BOOKMARK;
}

}  // namespace

int SCR_ScrollForward(SCR_CursorState* state, unsigned orientation, int64_t, uint32_t* rowsOut)
{
    if (orientation != SQL_FETCH_NEXT)
        return ERR_S1106;
    // Past the 32-bit start, the forward fetch is past every row.
    const auto start = static_cast<int32_t>(std::min<int64_t>(
        static_cast<int64_t>(state->rowsetStart) + static_cast<int64_t>(state->prevRowsetSize), INT32_MAX));
    state->flags &= static_cast<uint16_t>(~SCR_ST_ROWSET_SET);
    uint32_t rows = 0;
    const Landing l = Landing::Of(SCR_FetchRowset(state, static_cast<uint16_t>(orientation), start, &rows));
    if (l.place == Landing::Place::AfterEnd)
        return OffTheEnds(state, l);
    if (l.code != 0)
        return l.code;
    state->position = SCR_Position::OnRowset;
    state->rowsetStart = start;
    state->prevRowsetSize = state->rowsetSize;
    if (rowsOut != nullptr)
        *rowsOut = rows;
    return 0;
}

// A dynamic or mixed cursor positions itself: the library seeks the rowset
// from the current one by orientation and offset. Its rows have no numbers; a
// rowset stands at row 1 for the positioned operations.
int SCR_ScrollSeeking(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut)
{
    // The rowset is sought through the table's 32-bit start: a farther
    // offset lands where the nearest 32-bit one does, off the end, as no
    // result holds 2^31 rows.
    const auto start = static_cast<int32_t>(std::clamp<int64_t>(offset, -INT32_MAX, INT32_MAX));
    state->flags &= static_cast<uint16_t>(~SCR_ST_ROWSET_SET);
    state->prevRowsetSize = state->rowsetSize;
    state->rowCount = -1;
    uint32_t got = 0;
    int32_t rowCount = -1;
    const Landing l = Landing::Of(
        ScrollRowset(state, static_cast<uint16_t>(orientation | DYN_ORIENTATION_MARK), start, &got, &rowCount));
    if (l.place != Landing::Place::Rows)
        return OffTheEnds(state, l);
    const int rc = l.code;
    state->position = SCR_Position::OnRowset;
    state->rowsetStart = 1;
    if (rowsOut != nullptr)
        *rowsOut = got;
    return rc;
}

int SCR_FetchRowset(SCR_CursorState* state, uint16_t orientation, int32_t start, uint32_t* rowsOut)
{
    uint32_t rows = 0;
    const int rc = RowsetBelow(state, orientation, start, &rows, &state->rowCount);
    if (rowsOut != nullptr)
        *rowsOut = rows;
    return rc;
}

int SCR_FetchScroll(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut)
{
    if (rowsOut != nullptr)
        *rowsOut = 0;
    if (state->rowsetCache != nullptr)
        RowsetCacheFree(&state->rowsetCache);
    if ((state->flags & SCR_ST_ROWSET_SET) == 0)
        state->prevRowsetSize = state->rowsetSize;
    // A forward-only cursor moves forward only (ODBC), whatever is served.
    if (state->cursorType == SQL_CURSOR_FORWARD_ONLY)
        return SCR_ScrollForward(state, orientation, offset, rowsOut);

    if (state->fetchDirMask == 0) {
        uint32_t mask = 0;
        uint16_t len = 0;
        if (SCR_GetInfo(state->binding, state->connId, SQL_FETCH_DIRECTION, &mask, 4, &len) == 0)
            state->fetchDirMask = mask;
    }
    const uint32_t bit = DirectionBit(orientation);
    if (bit == 0 || (state->fetchDirMask != 0 && (bit & state->fetchDirMask) == 0))
        return ERR_S1106;
    // The road of the kind served, which a fallback at prepare or a catalog
    // call may have made static read-only.
    return SCR_MethodsOf(state)->scroll(state, orientation, offset, rowsOut);
}

int SCR_ScrollNumbered(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut)
{
    // A static or keyset-driven cursor whose rowset's place is unknown (a
    // bulk operation ran) moves only to a row named absolutely.
    if (state->rowsetStart == -1 && !NamesItsRow(orientation))
        return ERR_S1106;

    // The row count of the static result (the library reads the result
    // first when it has not yet).
    if (state->rowCount < 0) {
        uint32_t n = 0;
        uint16_t len = 0;
        int rc = OpCall(state->binding, &OpTable::GetProperty, state->cursorId, OA_PROP_ROWCOUNT, &n,
                        static_cast<uint16_t>(sizeof n), &len);
        if (rc != 0)
            return rc;
        state->rowCount = static_cast<int32_t>(n > 0x7FFFFFFFu ? 0x7FFFFFFFu : n);
    }
    const int64_t rows = state->rowCount;
    int64_t current = state->position == SCR_Position::BeforeStart ? 0
                      : state->position == SCR_Position::AfterEnd ||
                              state->rowsetStart == static_cast<int32_t>(SCR_Position::AfterEnd)
                          ? rows + 1
                          : state->rowsetStart;
    if (state->position == SCR_Position::None)
        current = 0;
    const SCR_Target t = SCR_OdbcTarget(orientation, offset, current, rows, state->rowsetSize, state->prevRowsetSize);
    state->flags &= static_cast<uint16_t>(~SCR_ST_ROWSET_SET);
    state->prevRowsetSize = state->rowsetSize;
    if (t.place == SCR_BEFORE_START)
        return OffTheEnds(state, {Landing::Place::BeforeStart, 0});
    if (t.place == SCR_AFTER_END)
        return OffTheEnds(state, {Landing::Place::AfterEnd, 0});
    uint32_t got = 0;
    const Landing l = Landing::Of(
        ScrollRowset(state, static_cast<uint16_t>(orientation), static_cast<int32_t>(t.start), &got, &state->rowCount));
    if (l.place != Landing::Place::Rows || l.code != 0)
        return OffTheEnds(state, l);
    state->position = SCR_Position::OnRowset;
    state->rowsetStart = static_cast<int32_t>(t.start);
    if (rowsOut != nullptr)
        *rowsOut = got;
    return t.warn01S06 ? static_cast<int>(ERR_01S06) : 0;
}

int SCR_GetRowPosition(const SCR_CursorState* state, uint32_t i, uint32_t* out)
{
    if (out == nullptr)
        return ERR_S1009;
    *out = 0;
    // Forward-only, dynamic and mixed cursors have no absolute positions.
    if (!SCR_RowsNumbered(state))
        return 0;
    if (i >= state->rowsetSize)
        return ERR_S1009;
    if (state->position != SCR_Position::OnRowset || state->rowsetStart < 1)
        return ERR_24000;
    if (SCR_RowStatusGet(state->rowsetCache, i + 1) == SQL_ROW_ERROR)
        return ERR_S1109;
    *out = static_cast<uint32_t>(state->rowsetStart) + i;
    return 0;
}

int SCR_GetRowNumber(const SCR_CursorState* state, uint32_t i, uint32_t* out)
{
    if (out == nullptr)
        return ERR_S1009;
    *out = 0;
    if (state->cursorType == SQL_CURSOR_FORWARD_ONLY)
        return ERR_S1C00;
    if (i >= state->rowsetSize)
        return ERR_S1009;
    if (state->position != SCR_Position::OnRowset || state->rowsetStart < 1)
        return ERR_24000;
    *out = static_cast<uint32_t>(state->rowsetStart) + i;
    return 0;
}
