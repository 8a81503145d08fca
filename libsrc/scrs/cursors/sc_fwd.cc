// Fetch share of the cursor library: the rowset fetch of a forward-only
// cursor, the fetch wrapper that applies the statement's maximum length, the
// scroll fetch the statement layer calls for rowsets (where a scroll lands
// follows the ODBC rules of SQLFetchScroll), bookmarks and the row-status
// reader.
#include "scrs/cursors/sc_fwd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_dynamic.h"
#include "scrs/cursors/sc_rec.h"
#include "scrs/dataset/dsc.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

uint32_t LowerU32(uint32_t cursor, uint32_t code, uint32_t fallback)
{
    uint32_t v = 0;
    uint16_t len = 0;
    if (OpCall(SCR_LowerBinding(), &OpTable::GetProperty, cursor, code, &v, static_cast<uint16_t>(sizeof v), &len) != 0)
        return fallback;
    return v;
}

template <typename T>
void StoreAt(unsigned char* p, T v)
{
    memcpy(p, &v, sizeof v);
}

template <typename T>
T LoadAt(const unsigned char* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Cuts a UTF-16 text of `units` units so that its UTF-8 form takes at most
// `max` bytes (the maximum length counts what a narrow application reads, the
// same in both drivers), never inside a surrogate pair. Returns the units kept.
size_t WideCut(const unsigned char* p, size_t units, size_t max)
{
    size_t bytes = 0;
    size_t i = 0;
    while (i < units) {
        uint16_t u = LoadAt<uint16_t>(p + 2 * i);
        size_t step = 1, need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint16_t lo = LoadAt<uint16_t>(p + 2 * (i + 1));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                step = 2;
                need = 4;
            }
        }
        if (bytes + need > max)
            break;
        bytes += need;
        i += step;
    }
    return i;
}

// Row i of a rowset is row i of its Dataset: a NULL row goes where marks
// holds SQL_ROW_ERROR, the fetched rows fill the other places in order.
int SpreadErrorRows(Dataset*& rows, const std::vector<uint16_t>& marks)
{
    if (rows->row_count == marks.size() || rows->row_count == 0)
        return 0;  // no error row, or nothing but error rows (never read)
    Dataset* out = nullptr;
    int rc = DS_CreateLike(&out, rows, static_cast<uint32_t>(marks.size()));
    for (uint32_t i = 0, j = 0; rc == 0 && i < marks.size(); ++i)
        rc = marks[i] == SQL_ROW_ERROR ? DS_RowInsertNull(out, i) : DS_RowCopy(out, rows, i, j++, 1);
    if (rc != 0) {
        DS_Delete(out);
        return rc;
    }
    DS_Free(rows);
    free(rows);
    rows = out;
    return 0;
}

}  // namespace

void SCR_CutToMaxLength(Dataset* ds, uint32_t maxLen)
{
    if (ds == nullptr || maxLen == 0)
        return;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        DS_Column* col = &ds->columns[c];
        const size_t w = col->width;
        for (uint32_t r = 0; r < ds->row_count; ++r) {
            if (DS_IsNullInd(col->ind[r]) || col->ind[r] == DS_IND_LONG)
                continue;
            unsigned char* cell = DS_Cell(col, r);
            switch (col->type) {
            case VT_CSTR: {
                size_t n = strnlen(reinterpret_cast<const char*>(cell), w);
                if (n > maxLen && maxLen < w)
                    cell[utf8_cut(reinterpret_cast<const char*>(cell), n, maxLen)] = '\0';
                break;
            }
            case VT_WSTR: {
                size_t units = 0;
                while (units < w / 2 && LoadAt<uint16_t>(cell + 2 * units) != 0)
                    ++units;
                size_t cut = WideCut(cell, units, maxLen);
                if (cut < units)
                    StoreAt<uint16_t>(cell + 2 * cut, 0);
                break;
            }
            case VT_LONGCHAR:
            case VT_LONGBINARY:
            case VT_LONGWCHAR: {
                DS_LongCell lc = DS_LongGet(col, r);
                if (lc.ptr == nullptr)
                    break;
                if (col->type == VT_LONGCHAR && lc.length > maxLen)
                    lc.length = static_cast<uint32_t>(utf8_cut(static_cast<const char*>(lc.ptr), lc.length, maxLen));
                else if (col->type == VT_LONGBINARY && lc.length > maxLen)
                    lc.length = maxLen;
                else if (col->type == VT_LONGWCHAR)
                    lc.length =
                        static_cast<uint32_t>(WideCut(static_cast<const unsigned char*>(lc.ptr), lc.length, maxLen));
                DS_LongSet(col, r, lc);
                break;
            }
            case VT_VARCHAR8:
            case VT_VARBIN8:
                if (w >= 1 && cell[0] > maxLen)
                    cell[0] = static_cast<unsigned char>(
                        col->type == VT_VARBIN8 ? maxLen
                                                : utf8_cut(reinterpret_cast<const char*>(cell + 1), cell[0], maxLen));
                break;
            case VT_VARCHAR16:
            case VT_VARBIN16: {
                uint16_t n = w >= 2 ? LoadAt<uint16_t>(cell) : 0;
                if (n > maxLen)
                    StoreAt<uint16_t>(cell, static_cast<uint16_t>(
                                                col->type == VT_VARBIN16
                                                    ? maxLen
                                                    : utf8_cut(reinterpret_cast<const char*>(cell + 2), n, maxLen)));
                break;
            }
            case VT_VARCHAR32:
            case VT_VARBIN32: {
                uint32_t n = w >= 4 ? LoadAt<uint32_t>(cell) : 0;
                if (n > maxLen)
                    StoreAt<uint32_t>(cell, static_cast<uint32_t>(
                                                col->type == VT_VARBIN32
                                                    ? maxLen
                                                    : utf8_cut(reinterpret_cast<const char*>(cell + 4), n, maxLen)));
                break;
            }
            case VT_WVARCHAR32: {
                uint32_t n = w >= 4 ? LoadAt<uint32_t>(cell) : 0;
                if (n > maxLen / 3)
                    StoreAt<uint32_t>(
                        cell, static_cast<uint32_t>(WideCut(cell + 4, std::min<size_t>(n, (w - 4) / 2), maxLen)));
                break;
            }
            default:
                break;
            }
        }
    }
}

int SCR_FetchBelow(uint32_t cursor, uint16_t rows, Dataset* out)
{
    int rc = OpCall(SCR_LowerBinding(), &OpTable::Fetch, cursor, rows, out);
    if (rc != 0 || out == nullptr || out->row_count == 0)
        return rc;
    uint32_t maxLen = LowerU32(cursor, OA_StmtOption(SQL_MAX_LENGTH), 0);
    if (maxLen != 0)
        SCR_CutToMaxLength(out, maxLen);
    return 0;
}

int SCR_NewRowsetCache(RowsetCache** cache, uint32_t n)
{
    if (cache == nullptr)
        return ERR_S1000;
    if (*cache != nullptr)
        RowsetCacheFree(cache);
    return RowsetCacheCreate(cache, static_cast<int32_t>(n > 0x7FFFFFFFu ? 0x7FFFFFFFu : n));
}

void SCR_DropRowsetCache(RowsetCache** cache)
{
    if (cache != nullptr && *cache != nullptr)
        RowsetCacheFree(cache);
}

int SCR_ForwardRowset(uint32_t cursor, RowsetCache** cache, uint32_t* rowsOut, uint16_t orientation)
{
    if (rowsOut != nullptr)
        *rowsOut = 0;
    if (cache == nullptr)
        return ERR_S1000;
    if (orientation != 0 && orientation != SQL_FETCH_NEXT)
        return ERR_S1106;
    uint32_t n = LowerU32(cursor, OA_StmtOption(SQL_ROWSET_SIZE), 1);
    if (n == 0)
        n = 1;
    if (n > 0xFFFF)
        n = 0xFFFF;
    int rc = SCR_NewRowsetCache(cache, n);
    if (rc != 0)
        return rc;
    RowsetCache* rs = *cache;
    // The whole rowset: the agent may answer a request with fewer rows before
    // the end, so batches are appended until the rowset is full or an empty
    // batch ends the result. A row the agent could not read (ERR_01S01: its
    // messages are on the cursor) takes its place in the rowset as an error
    // row, and the rows after it follow.
    std::vector<uint16_t> marks;
    marks.reserve(n);
    rc = 0;
    while (marks.size() < n) {
        Dataset more{};
        Dataset* into = rs->rows->row_count == 0 ? rs->rows : &more;
        rc = SCR_Fetch(cursor, static_cast<uint16_t>(n - marks.size()), into);
        if (rc == static_cast<int>(ERR_01S01)) {
            DS_Free(&more);
            marks.push_back(SQL_ROW_ERROR);
            rc = 0;
            continue;
        }
        const uint32_t batch = rc == 0 ? into->row_count : 0;
        if (rc == 0 && into == &more)
            rc = DS_Append(rs->rows, &more);
        DS_Free(&more);
        if (rc != 0 || batch == 0)
            break;
        marks.insert(marks.end(), batch, SQL_ROW_SUCCESS);
    }
    if (rc == 0)
        rc = SpreadErrorRows(rs->rows, marks);
    if (rc != 0) {
        RowsetCacheFree(cache);
        return rc;
    }
    const uint32_t got = static_cast<uint32_t>(marks.size());
    for (uint32_t i = 0; i < got && i < rs->size; ++i)
        rs->status[i] = marks[i];
    if (rowsOut != nullptr)
        *rowsOut = got;
    if (got == 0)
        return ERR_IM911;
    return 0;
}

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

// The cursor type in force below: a catalog call may have made a keyset or
// dynamic request static without the statement knowing. The library's
// record says so where the library served the result.
uint32_t TypeInForce(const SCR_CursorState* state)
{
    uint32_t v = 0;
    if (SCR_ServedThrough(state->binding) && SCR_ServedCursorType(state->cursorId, &v) == 0)
        return v;
    uint16_t len = 0;
    if (OpCall(state->binding, &OpTable::GetProperty, state->cursorId, OA_StmtOption(SQL_CURSOR_TYPE), &v,
               static_cast<uint16_t>(sizeof v), &len) != 0)
        return state->cursorType;
    return v;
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

int FetchForward(SCR_CursorState* state, unsigned orientation, uint32_t* rowsOut)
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
// from the current one by orientation and offset. Its rows have no numbers; a rowset
// stands at row 1 for the positioned operations.
int FetchDynamic(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut)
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

}  // namespace

int SCR_FetchRowset(SCR_CursorState* state, uint16_t orientation, int32_t start, uint32_t* rowsOut)
{
    uint32_t rows = 0;
    const int rc = RowsetBelow(state, orientation, start, &rows, &state->rowCount);
    if (rowsOut != nullptr)
        *rowsOut = rows;
    return rc;
}

// Whether an orientation is admitted while the rowset's place is unknown
// (after a bulk operation): only those that name their row themselves.
bool NamesItsRow(unsigned orientation)
{
    return orientation == SQL_FETCH_FIRST || orientation == SQL_FETCH_LAST || orientation == SQL_FETCH_ABSOLUTE ||
           orientation == SQL_FETCH_BOOKMARK;
}

int SCR_FetchScroll(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut)
{
    if (rowsOut != nullptr)
        *rowsOut = 0;
    if (state->rowsetCache != nullptr)
        RowsetCacheFree(&state->rowsetCache);
    if ((state->flags & SCR_ST_ROWSET_SET) == 0)
        state->prevRowsetSize = state->rowsetSize;
    if (state->cursorType == SQL_CURSOR_FORWARD_ONLY)
        return FetchForward(state, orientation, rowsOut);

    if (state->fetchDirMask == 0) {
        uint32_t mask = 0;
        uint16_t len = 0;
        if (SCR_GetInfo(state->binding, state->connId, SQL_FETCH_DIRECTION, &mask, 4, &len) == 0)
            state->fetchDirMask = mask;
    }
    const uint32_t bit = DirectionBit(orientation);
    if (bit == 0 || (state->fetchDirMask != 0 && (bit & state->fetchDirMask) == 0))
        return ERR_S1106;
    // The type the library serves, which a fallback at prepare or a catalog
    // call may have made static read-only without the statement knowing.
    const uint32_t inForce = TypeInForce(state);
    if (inForce == SQL_CURSOR_FORWARD_ONLY)
        return orientation == SQL_FETCH_NEXT ? FetchForward(state, orientation, rowsOut) : static_cast<int>(ERR_S1106);
    if (inForce == SQL_CURSOR_DYNAMIC || (inForce == SQL_CURSOR_KEYSET_DRIVEN && SCR_MixedCursor(state->cursorId)))
        return FetchDynamic(state, orientation, offset, rowsOut);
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
    if (state->cursorType == SQL_CURSOR_FORWARD_ONLY || state->cursorType == SQL_CURSOR_DYNAMIC ||
        !SCR_RowsNumbered(state->cursorId))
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

uint16_t SCR_RowStatusGet(const RowsetCache* cache, uint32_t n)
{
    if (cache == nullptr || n < 1 || n > cache->size || cache->status == nullptr)
        return SQL_ROW_ERROR;
    return cache->status[n - 1];
}

void SCR_RowStatusSet(RowsetCache* cache, uint32_t n, uint16_t status)
{
    if (cache == nullptr || n < 1 || n > cache->size || cache->status == nullptr)
        return;
    cache->status[n - 1] = status;
}
