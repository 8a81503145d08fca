// The straight copy of a plain cell into a bound buffer, for the pairs of
// cell type and C type a ColumnPlan settles (CellCopy): what the general
// conversion makes of such a cell, without its lookups. Shared by the cell
// conversion dispatch and the forward fetch's row loop.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first k bytes of src (k below 16) into out, and no byte after them: at
// most two overlapping moves of a power of two.
inline void CopyShort(unsigned char* out, const unsigned char* src, size_t k)
{
    if (k >= 8) {
        memcpy(out, src, 8);
        memcpy(out + k - 8, src + k - 8, 8);
    } else if (k >= 4) {
        memcpy(out, src, 4);
        memcpy(out + k - 4, src + k - 4, 4);
    } else if (k >= 2) {
        memcpy(out, src, 2);
        memcpy(out + k - 2, src + k - 2, 2);
    } else if (k == 1) {
        out[0] = src[0];
    }
}

// A narrow cell of `width` bytes (its text ends at its first NUL or at its
// end) into a buffer of `room` bytes, terminated: the text's length, or
// kTextNotWhole when it does not fit with its terminator (the buffer may
// then hold any part of the text before the room's last byte). Nothing is
// written after the terminator.
inline size_t CopyCellText(const unsigned char* cell, size_t width, unsigned char* out, size_t room)
{
    size_t n = 0;
#if defined(__SSE2__)
    // 16 bytes at a time: a block without a NUL is copied whole while the
    // terminator still fits after it; the block that holds the NUL ends it.
    while (n + 16 <= width) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell + n));
        const auto nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        const size_t k = nul != 0 ? static_cast<size_t>(__builtin_ctz(nul)) : 16;
        if (n + k >= room)
            return kTextNotWhole;
        if (nul == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
            n += 16;
            continue;
        }
        CopyShort(out + n, cell + n, k);
        n += k;
        out[n] = 0;
        return n;
    }
#endif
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
// hold any part of the text before the room's last byte). Nothing is written
// after the terminator.
inline size_t NarrowCellText(const unsigned char* cell, size_t units, unsigned char* out, size_t room)
{
    size_t n = 0;
#if defined(__SSE2__)
    // Eight units at a time while they are all ASCII and not 0 and the
    // terminator still fits after them.
    const __m128i zero = _mm_setzero_si128();
    const __m128i above = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
    while (n + 8 <= units && n + 8 < room) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell + 2 * n));
        const __m128i ascii =
            _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), _mm_cmpeq_epi16(_mm_and_si128(v, above), zero));
        if (_mm_movemask_epi8(ascii) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(v, v));
        n += 8;
    }
#endif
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
// that is there, of `room` bytes, and the length (never null: a scratch
// place where the binding has none): what the general conversion does for
// it, without its lookups. 0, or kCopyGeneral for text that does not fit
// whole or is not ASCII where its width changes.
inline int CopyValueTo(const DS_Column* col, uint32_t row, CellCopy copy, void* target, SQLLEN* length, size_t room)
{
    const unsigned char* cell = DS_Cell(col, row);
    static_assert(sizeof(size_t) == sizeof(SQLLEN));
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
    memcpy(length, &n, sizeof n);
    return 0;
}

// CopyValueTo for a binding's buffers and its plan.
inline int CopyValue(const DS_Column* col, uint32_t row, const ColumnBinding& b, const ColumnPlan& plan)
{
    SQLLEN none = 0;
    return CopyValueTo(col, row, plan.copy, b.target, b.length != nullptr ? b.length : &none,
                       static_cast<size_t>(plan.bufLen));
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
