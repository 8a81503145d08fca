// The straight copy of a plain cell into a bound buffer, for the pairs of
// cell type and C type a ColumnPlan settles (CellCopy): what the general
// conversion makes of such a cell, without its lookups. Shared by the cell
// conversion dispatch and the forward fetch's row loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "driver/dataset.h"
#include "stmt/stmt_fetch.h"

// CopyCell's answer for a cell the straight copy does not serve.
inline constexpr int kCopyGeneral = -2;

template <typename T>
T LoadCell(const unsigned char* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// UTF-16 units of a wide cell before its terminator (at most maxUnits).
inline size_t CellWideUnits(const unsigned char* p, size_t maxUnits)
{
    size_t i = 0;
    while (i < maxUnits && LoadCell<uint16_t>(p + 2 * i) != 0)
        ++i;
    return i;
}

// A fixed-size cell whose bytes are the C type's value.
inline int PutCellBytes(const unsigned char* cell, size_t size, const ColumnBinding& b)
{
    memcpy(b.target, cell, size);
    if (b.length != nullptr)
        *b.length = static_cast<SQLLEN>(size);
    return 0;
}

// Whether a binding's buffers admit the straight copy with nothing more to
// check: a buffer, a length that is not negative (the general conversion
// refuses one), and no indicator apart from the length (the copy writes the
// length only).
inline bool StraightBuffers(const ColumnBinding& b, const ColumnPlan& plan)
{
    return b.target != nullptr && plan.bufLen >= 0 && (b.indicator == nullptr || b.indicator == b.length);
}

// The straight copy of a value cell (neither NULL nor long) into a buffer
// that is there and a length that is not negative (what the general
// conversion does for it, without its lookups): 0, or kCopyGeneral for text
// that does not fit whole or is not ASCII where its width changes.
inline int CopyValue(const DS_Column* col, uint32_t row, const ColumnBinding& b, const ColumnPlan& plan)
{
    const unsigned char* cell = DS_Cell(col, row);
    const auto room = static_cast<size_t>(plan.bufLen);
    switch (plan.copy) {
    case CellCopy::Int16:
        return PutCellBytes(cell, 2, b);
    case CellCopy::Int32:
    case CellCopy::Real:
        return PutCellBytes(cell, 4, b);
    case CellCopy::Double:
        return PutCellBytes(cell, 8, b);
    case CellCopy::Int32To64: {
        const int64_t v = static_cast<int32_t>(LoadCell<uint32_t>(cell));
        return PutCellBytes(reinterpret_cast<const unsigned char*>(&v), 8, b);
    }
    case CellCopy::Text: {
        const size_t n = strnlen(reinterpret_cast<const char*>(cell), col->width);
        if (n >= room)
            return kCopyGeneral;
        auto* out = static_cast<char*>(b.target);
        memcpy(out, cell, n);
        out[n] = 0;
        if (b.length != nullptr)
            *b.length = static_cast<SQLLEN>(n);
        return 0;
    }
    case CellCopy::WideToText: {
        // ASCII units narrowed as they are read, below the terminator's
        // place. A value that turns out not to be served is written again,
        // over at least these bytes, by the general conversion.
        if (room == 0)
            return kCopyGeneral;
        const size_t max = col->width / 2;
        const size_t lim = max < room - 1 ? max : room - 1;
        auto* out = static_cast<char*>(b.target);
        size_t units = 0;
        uint16_t u = 0;
        for (; units < lim; ++units) {
            u = LoadCell<uint16_t>(cell + 2 * units);
            if (u == 0 || u >= 0x80)
                break;
            out[units] = static_cast<char>(u);
        }
        // Whole: stopped at the terminator, or at the end of the cell or of
        // the room with the terminator next.
        const bool whole = units < lim ? u == 0 : units == max || LoadCell<uint16_t>(cell + 2 * units) == 0;
        if (!whole)
            return kCopyGeneral;
        out[units] = 0;
        if (b.length != nullptr)
            *b.length = static_cast<SQLLEN>(units);
        return 0;
    }
    case CellCopy::Wide: {
        const size_t bytes = 2 * CellWideUnits(cell, col->width / 2);
        if (bytes + 2 > room)
            return kCopyGeneral;
        auto* out = static_cast<char*>(b.target);
        memcpy(out, cell, bytes);
        memset(out + bytes, 0, 2);
        if (b.length != nullptr)
            *b.length = static_cast<SQLLEN>(bytes);
        return 0;
    }
    case CellCopy::General:
        break;
    }
    return kCopyGeneral;
}

// The straight copy of a cell: 0, or kCopyGeneral for a NULL or long cell, a
// missing buffer or a negative length, and what CopyValue does not serve. A
// separate indicator is the caller's to set.
inline int CopyCell(const DS_Column* col, uint32_t row, const ColumnBinding& b, const ColumnPlan& plan)
{
    if (col->ind[row] >= DS_IND_SKIP || b.target == nullptr || plan.bufLen < 0)
        return kCopyGeneral;
    return CopyValue(col, row, b, plan);
}
