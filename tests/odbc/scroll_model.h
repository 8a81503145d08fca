// The ODBC positioning rules of SQLFetchScroll as a small model, shared by
// the scrollable-cursor tests (static and keyset-driven cursors land on the
// same rows).
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace kv {

// ---------------------------------------------------------------------------
// The ODBC rules, written from the tables of SQLFetchScroll ("Cursor
// positioning rules"). rows: the result's row count; cur: first row of the
// current rowset, 0 before the start, rows + 1 after the end.
// ---------------------------------------------------------------------------

struct Landing {
    long start;    // 0 before the start, rows + 1 after the end, else the first row
    bool warning;  // 01S06
};

struct Model {
    long rows = 0;
    long cur = 0;       // before the start after execute
    long lastSize = 1;  // rowset size of the last fetch

    Landing Before() const { return {0, false}; }
    Landing After() const { return {rows + 1, false}; }
    Landing At(long s) const { return s > rows ? After() : Landing{s, false}; }

    Landing Absolute(long off, long size) const
    {
        if (off < 0 && -off <= rows)
            return At(rows + off + 1);
        if (off < 0 && -off > size)
            return Before();
        if (off < 0)
            return rows > 0 ? Landing{1, true} : After();
        if (off == 0)
            return Before();
        return At(off);
    }

    Landing Where(SQLSMALLINT orientation, long off, long size) const
    {
        const bool before = cur == 0, after = cur == rows + 1 && cur != 0;
        switch (orientation) {
        case SQL_FETCH_NEXT:
            if (before)
                return At(1);
            if (after)
                return After();
            return At(cur + lastSize);
        case SQL_FETCH_PRIOR:
            if (before || cur == 1)
                return Before();
            if (after)
                return rows < size ? At(1) : At(rows - size + 1);
            if (cur <= size)
                return {1, true};
            return At(cur - size);
        case SQL_FETCH_FIRST:
            return At(1);
        case SQL_FETCH_LAST:
            return At(size <= rows ? rows - size + 1 : 1);
        case SQL_FETCH_ABSOLUTE:
            return Absolute(off, size);
        case SQL_FETCH_RELATIVE:
            if ((before && off > 0) || (after && off < 0))
                return Absolute(off, size);
            if (before)
                return Before();
            if (after)
                return After();
            if (cur + off < 1)
                return cur == 1 || -off > size ? Before() : Landing{1, true};
            return At(cur + off);
        case SQL_FETCH_BOOKMARK:  // off: the bookmark plus the offset
            return off < 1 ? Before() : At(off);
        default:
            return Before();
        }
    }
};

}  // namespace kv
