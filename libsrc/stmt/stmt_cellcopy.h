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

// Text helpers' answer for text the straight copy does not serve.
inline constexpr size_t kTextNotWhole = SIZE_MAX;

// Whether one of the 8 bytes of w is 0.
inline bool HasZeroByte(uint64_t w) { return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0; }

// A narrow cell of `width` bytes (its text ends at its first NUL or at its
// end) into a buffer of `room` bytes, terminated: the text's length, or
// kTextNotWhole when it does not fit with its terminator (the buffer may
// then hold any part of the text before the room's last byte). Whole words
// are copied while they hold no NUL and the word after them still fits.
inline size_t CopyCellText(const unsigned char* cell, size_t width, unsigned char* out, size_t room)
{
    size_t n = 0;
    while (n + 8 <= width && n + 8 < room) {
        const uint64_t w = LoadCell<uint64_t>(cell + n);
        if (HasZeroByte(w))
            break;
        memcpy(out + n, &w, 8);
        n += 8;
    }
    while (n < width && cell[n] != 0) {
        if (n + 1 >= room)
            return kTextNotWhole;
        out[n] = cell[n];
        ++n;
    }
    if (n >= room)
        return kTextNotWhole;
    out[n] = 0;
    return n;
}

// A wide cell of `units` UTF-16 units (its text ends at its first 0 unit or
// at its end) narrowed into a buffer of `room` bytes, terminated, when every
// unit is ASCII: the text's length, or kTextNotWhole when a unit is not
// ASCII or the text does not fit with its terminator (the buffer may then
// hold any part of the text before the room's last byte). Four units at a
// time while they are ASCII and not 0.
inline size_t NarrowCellText(const unsigned char* cell, size_t units, unsigned char* out, size_t room)
{
    constexpr uint64_t kHigh = 0xFF80FF80FF80FF80ull;  // bits of a unit above ASCII
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    constexpr uint64_t kTops = 0x8000800080008000ull;
    size_t n = 0;
    while (n + 4 <= units && n + 4 < room) {
        const uint64_t w = LoadCell<uint64_t>(cell + 2 * n);
        // A unit of 0 or one above ASCII ends the run.
        if ((w & kHigh) != 0 || ((w - kOnes) & ~w & kTops) != 0)
            break;
        const auto four =
            static_cast<uint32_t>((w & 0x7F) | ((w >> 8) & 0x7F00) | ((w >> 16) & 0x7F0000) | ((w >> 24) & 0x7F000000));
        memcpy(out + n, &four, 4);
        n += 4;
    }
    for (; n < units; ++n) {
        const uint16_t u = LoadCell<uint16_t>(cell + 2 * n);
        if (u == 0)
            break;
        if (u >= 0x80 || n + 1 >= room)
            return kTextNotWhole;
        out[n] = static_cast<unsigned char>(u);
    }
    if (n >= room)
        return kTextNotWhole;
    out[n] = 0;
    return n;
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
// that is there, of `room` bytes, and the length (null: none): what the
// general conversion does for it, without its lookups. 0, or kCopyGeneral
// for text that does not fit whole or is not ASCII where its width changes.
inline int CopyValueTo(const DS_Column* col, uint32_t row, CellCopy copy, void* target, SQLLEN* length, size_t room)
{
    const unsigned char* cell = DS_Cell(col, row);
    size_t n = 0;
    switch (copy) {
    case CellCopy::Int16:
        n = 2;
        memcpy(target, cell, 2);
        break;
    case CellCopy::Int32:
    case CellCopy::Real:
        n = 4;
        memcpy(target, cell, 4);
        break;
    case CellCopy::Double:
        n = 8;
        memcpy(target, cell, 8);
        break;
    case CellCopy::Int32To64: {
        const int64_t v = static_cast<int32_t>(LoadCell<uint32_t>(cell));
        n = 8;
        memcpy(target, &v, 8);
        break;
    }
    case CellCopy::Text:
        n = CopyCellText(cell, col->width, static_cast<unsigned char*>(target), room);
        if (n == kTextNotWhole)
            return kCopyGeneral;
        break;
    case CellCopy::WideToText:
        n = NarrowCellText(cell, col->width / 2, static_cast<unsigned char*>(target), room);
        if (n == kTextNotWhole)
            return kCopyGeneral;
        break;
    case CellCopy::Wide: {
        const size_t bytes = 2 * CellWideUnits(cell, col->width / 2);
        if (bytes + 2 > room)
            return kCopyGeneral;
        auto* out = static_cast<char*>(target);
        memcpy(out, cell, bytes);
        memset(out + bytes, 0, 2);
        n = bytes;
        break;
    }
    case CellCopy::General:
        return kCopyGeneral;
    }
    if (length != nullptr)
        *length = static_cast<SQLLEN>(n);
    return 0;
}

// CopyValueTo for a binding's buffers and its plan.
inline int CopyValue(const DS_Column* col, uint32_t row, const ColumnBinding& b, const ColumnPlan& plan)
{
    return CopyValueTo(col, row, plan.copy, b.target, b.length, static_cast<size_t>(plan.bufLen));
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
