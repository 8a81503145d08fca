// Stored datasets: a Dataset kept in a data file and a row-index file.
//
// One codec serves both directions: every routine transfers a field through a
// DS_Stream that writes (DS_WRITE) or reads (DS_READ), so the two layouts
// cannot drift apart. Integers go to the file little-endian whatever the
// host; u8, i8, u16 and i16 take 4 bytes (zero- or sign-extended). Byte runs
// (text, binary) are written as they stand. Row offsets in the index file
// are 8 bytes, so a data file may grow past 2 GiB.
//
// Reading trusts nothing: a type, width or length that does not fit the cell
// fails the read, and long values always get a fresh buffer.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "scrs/dataset/dsc.h"

namespace {

constexpr size_t kIndexEntry = 8;

// ---- primitives ------------------------------------------------------------

bool io(DS_Stream* s, void* p, size_t n)
{
    if (n == 0)
        return true;
    size_t done = s->direction == DS_WRITE ? fwrite_unlocked(p, 1, n, s->data) : fread_unlocked(p, 1, n, s->data);
    if (done != n)
        return false;
    s->pos += static_cast<int64_t>(n);
    return true;
}

void put_le(unsigned char* b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t get_le(const unsigned char* b, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b[i];
    return v;
}

bool x32(DS_Stream* s, uint32_t* v)
{
    unsigned char b[4];
    if (s->direction == DS_WRITE)
        put_le(b, *v, 4);
    if (!io(s, b, 4))
        return false;
    *v = static_cast<uint32_t>(get_le(b, 4));
    return true;
}

bool x64(DS_Stream* s, uint64_t* v)
{
    unsigned char b[8];
    if (s->direction == DS_WRITE)
        put_le(b, *v, 8);
    if (!io(s, b, 8))
        return false;
    *v = get_le(b, 8);
    return true;
}

// A value of type T kept at `at` (any alignment), stored as 4 bytes: unsigned
// types zero-extended, signed ones sign-extended; reading keeps the low bits.
template <typename T>
bool xnum(DS_Stream* s, unsigned char* at)
{
    static_assert(sizeof(T) <= 4);
    T v;
    memcpy(&v, at, sizeof v);
    uint32_t w;
    if constexpr (sizeof(T) == 4)
        memcpy(&w, &v, 4);  // also float: its bit pattern
    else
        w = static_cast<uint32_t>(static_cast<int32_t>(v));  // extends by T's signedness
    if (!x32(s, &w))
        return false;
    if (s->direction == DS_READ) {
        if constexpr (sizeof(T) == 4)
            memcpy(&v, &w, 4);
        else
            v = static_cast<T>(w);
        memcpy(at, &v, sizeof v);
    }
    return true;
}

bool xdouble(DS_Stream* s, unsigned char* at)
{
    uint64_t v;
    memcpy(&v, at, 8);
    if (!x64(s, &v))
        return false;
    if (s->direction == DS_READ)
        memcpy(at, &v, 8);
    return true;
}

// ---- layout checks ---------------------------------------------------------

// Smallest cell able to hold a value of the type; 0 for the byte-run types.
uint32_t min_width(ValueType t)
{
    switch (t) {
    case VT_BIT:
    case VT_TINYINT:
    case VT_UTINYINT:
    case VT_CSTR:
    case VT_VARCHAR8:
    case VT_VARBIN8:
        return 1;
    case VT_SMALLINT:
    case VT_USMALLINT:
    case VT_VARCHAR16:
    case VT_VARBIN16:
    case VT_WSTR:
        return 2;
    case VT_INTEGER:
    case VT_UINTEGER:
    case VT_REAL:
    case VT_VARCHAR32:
    case VT_VARBIN32:
    case VT_WVARCHAR32:
        return 4;
    case VT_DOUBLE:
        return 8;
    case VT_DATE:
    case VT_TIME:
        return 6;
    case VT_TIMESTAMP:
    case VT_LONGCHAR:
    case VT_LONGBINARY:
    case VT_LONGWCHAR:
        return 16;
    default:
        return 0;
    }
}

bool layout_ok(ValueType t, uint32_t w)
{
    if (t > VT_MAX)
        return false;
    if (DS_IsLongType(t))
        return w == sizeof(DS_LongCell);
    return w >= min_width(t);
}

// ---- cells -----------------------------------------------------------------

// A long value: u32 length, then its bytes (2 per unit for type 26). Reading
// always allocates a fresh buffer (text terminated) and frees the old one.
bool xlong(DS_Stream* s, DS_Column* col, uint32_t row)
{
    DS_LongCell lc = DS_LongGet(col, row);
    const size_t unit = col->type == VT_LONGWCHAR ? 2 : 1;
    uint32_t len = lc.length;
    if (s->direction == DS_WRITE) {
        if (len && !lc.ptr)
            return false;
        return x32(s, &len) && io(s, lc.ptr, len * unit);
    }
    if (!x32(s, &len))
        return false;
    const size_t bytes = len * unit;
    const size_t term = col->type == VT_LONGBINARY ? 0 : unit;
    unsigned char* p = nullptr;
    if (bytes + term) {
        p = static_cast<unsigned char*>(malloc(bytes + term));
        if (!p)
            return false;
        if (!io(s, p, bytes)) {
            free(p);
            return false;
        }
        memset(p + bytes, 0, term);
    }
    free(lc.ptr);
    DS_LongSet(col, row, DS_LongCell{len, 0, p});
    return true;
}

// A length-prefixed value: the prefix (ps bytes in the cell, 4 in the file),
// then len * unit bytes. The length must fit the cell.
bool xprefixed(DS_Stream* s, unsigned char* cell, uint32_t w, uint32_t ps, uint32_t unit)
{
    bool ok = ps == 1 ? xnum<uint8_t>(s, cell) : ps == 2 ? xnum<uint16_t>(s, cell) : xnum<uint32_t>(s, cell);
    if (!ok)
        return false;
    uint64_t len = ps == 1 ? cell[0] : 0;
    if (ps == 2) {
        uint16_t v;
        memcpy(&v, cell, 2);
        len = v;
    } else if (ps == 4) {
        uint32_t v;
        memcpy(&v, cell, 4);
        len = v;
    }
    if (len * unit > w - ps)
        return false;
    return io(s, cell + ps, static_cast<size_t>(len * unit));
}

bool has_terminator(const unsigned char* cell, uint32_t w, bool wide)
{
    if (!wide)
        return memchr(cell, 0, w) != nullptr;
    for (uint32_t i = 0; i + 1 < w; i += 2)
        if (cell[i] == 0 && cell[i + 1] == 0)
            return true;
    return false;
}

// Terminated text (17) or wide text (25) in the column-major form: u32 length
// (bytes or units up to the terminator), the text, terminated again on reading.
bool xterminated(DS_Stream* s, unsigned char* cell, uint32_t w, bool wide)
{
    const uint32_t unit = wide ? 2 : 1;
    const uint32_t room = w / unit - 1;  // units before the terminator
    uint32_t len = 0;
    if (s->direction == DS_WRITE) {
        while (len < room && (cell[size_t{len} * unit] || (wide && cell[size_t{len} * unit + 1])))
            ++len;
    }
    if (!x32(s, &len) || len > room)
        return false;
    if (!io(s, cell, static_cast<size_t>(len) * unit))
        return false;
    memset(cell + static_cast<size_t>(len) * unit, 0, unit);
    return true;
}

// The value of one cell by its column's type. column_form: the column-major
// variant, which stores types 17 and 25 by their length.
bool xvalue(DS_Stream* s, DS_Column* col, uint32_t row, bool column_form)
{
    unsigned char* cell = DS_Cell(col, row);
    const uint32_t w = col->width;
    switch (col->type) {
    case VT_NONE:
        return true;
    case VT_CSTR:
    case VT_WSTR:
        if (column_form)
            return xterminated(s, cell, w, col->type == VT_WSTR);
        return io(s, cell, w) && has_terminator(cell, w, col->type == VT_WSTR);
    case VT_CHAR:
    case VT_BINARY:
    case VT_WCHAR:
        return io(s, cell, w);
    case VT_BIT:
    case VT_UTINYINT:
        return xnum<uint8_t>(s, cell);
    case VT_TINYINT:
        return xnum<int8_t>(s, cell);
    case VT_SMALLINT:
        return xnum<int16_t>(s, cell);
    case VT_USMALLINT:
        return xnum<uint16_t>(s, cell);
    case VT_INTEGER:
        return xnum<int32_t>(s, cell);
    case VT_UINTEGER:
        return xnum<uint32_t>(s, cell);
    case VT_REAL:
        return xnum<float>(s, cell);
    case VT_DOUBLE:
        return xdouble(s, cell);
    case VT_DATE:
        return xnum<int16_t>(s, cell) && xnum<uint16_t>(s, cell + 2) && xnum<uint16_t>(s, cell + 4);
    case VT_TIME:
        return xnum<uint16_t>(s, cell) && xnum<uint16_t>(s, cell + 2) && xnum<uint16_t>(s, cell + 4);
    case VT_TIMESTAMP:
        if (!xnum<int16_t>(s, cell))
            return false;
        for (size_t i = 1; i <= 5; ++i)
            if (!xnum<uint16_t>(s, cell + 2 * i))
                return false;
        return xnum<uint32_t>(s, cell + 12);
    case VT_LONGCHAR:
    case VT_LONGBINARY:
    case VT_LONGWCHAR:
        return xlong(s, col, row);
    case VT_VARCHAR8:
    case VT_VARBIN8:
        return xprefixed(s, cell, w, 1, 1);
    case VT_VARCHAR16:
    case VT_VARBIN16:
        return xprefixed(s, cell, w, 2, 1);
    case VT_VARCHAR32:
    case VT_VARBIN32:
        return xprefixed(s, cell, w, 4, 1);
    case VT_WVARCHAR32:
        return xprefixed(s, cell, w, 4, 2);
    default:
        return false;
    }
}

bool xcell(DS_Stream* s, DS_Column* col, uint32_t row, bool column_form)
{
    if (!xnum<int16_t>(s, reinterpret_cast<unsigned char*>(&col->ind[row])))
        return false;
    if (col->ind[row] != DS_IND_VALUE) {
        // No value follows. A long cell read back holds no buffer.
        if (s->direction == DS_READ && DS_IsLongType(col->type)) {
            DS_LongCell lc = DS_LongGet(col, row);
            free(lc.ptr);
            DS_LongSet(col, row, DS_LongCell{0, 0, nullptr});
        }
        return true;
    }
    return xvalue(s, col, row, column_form);
}

// Header: column count (a u16 field) and row count.
bool xheader(DS_Stream* s, uint16_t* cols, uint32_t* rows)
{
    if (fseeko(s->data, 0, SEEK_SET) != 0)
        return false;
    s->pos = 0;
    return xnum<uint16_t>(s, reinterpret_cast<unsigned char*>(cols)) && x32(s, rows);
}

// Makes ds a Dataset of `cols` columns with `rows` rows, ready for the
// descriptors to be read.
bool shape_for_read(Dataset* ds, uint16_t cols, uint32_t rows)
{
    if (DS_Init(ds, cols) != DS_OK)
        return false;
    ds->col_count = cols;
    ds->row_count = rows;
    ds->rows_alloc = rows;
    return true;
}

bool empty_files(FILE* data, FILE* index)
{
    if (fflush(data) != 0 || ftruncate(fileno(data), 0) != 0)
        return false;
    if (index && (fflush(index) != 0 || ftruncate(fileno(index), 0) != 0))
        return false;
    return true;
}

// Start of a whole-Dataset transfer: writing empties the files and stores
// the Dataset's counts, reading fetches the stored ones.
bool begin(DS_Stream* s, FILE* index, Dataset* ds, uint16_t* cols, uint32_t* rows)
{
    if (!s->data || !ds || (s->direction != DS_WRITE && s->direction != DS_READ))
        return false;
    *cols = 0;
    *rows = 0;
    if (s->direction == DS_WRITE) {
        if (!DS_ColsReady(ds) || !empty_files(s->data, index))
            return false;
        *cols = ds->col_count;
        *rows = ds->row_count;
    }
    return xheader(s, cols, rows);
}

}  // namespace

int DS_TransferColumnDesc(DS_Stream* s, DS_Column* col, uint32_t rows)
{
    if (!s || !col)
        return 0;
    uint32_t type = col->type, width = col->width;
    if (s->direction == DS_WRITE && !layout_ok(type, width))
        return 0;
    if (!x32(s, &type) || !x32(s, &width))
        return 0;
    if (s->direction == DS_WRITE)
        return 1;
    if (!layout_ok(type, width))
        return 0;
    col->type = type;
    col->width = width;
    col->data = nullptr;
    col->ind = nullptr;
    return DS_AllocColumn(col, rows) == DS_OK ? 1 : 0;
}

int DS_TransferCell(DS_Stream* s, DS_Column* col, uint32_t row)
{
    if (!s || !col || !col->ind || !col->data)
        return 0;
    return xcell(s, col, row, false) ? 1 : 0;
}

int DS_TransferColumn(DS_Stream* s, DS_Column* col, uint32_t rows)
{
    if (!s || !col || (rows && (!col->ind || !col->data)))
        return 0;
    for (uint32_t r = 0; r < rows; ++r)
        if (!xcell(s, col, r, true))
            return 0;
    return 1;
}

int DS_TransferRows(DS_Stream* s, Dataset* ds, uint32_t start, uint32_t count, FILE* index, uint32_t stored)
{
    if (!s || !s->data || !ds || !index || !DS_ColsReady(ds))
        return 0;
    const uint16_t nc = ds->col_count;
    if (s->direction == DS_READ) {
        if (count > ds->rows_alloc)
            return 0;
        if (count == 0)
            return 1;
        if (fseeko(index, static_cast<off_t>(start) * kIndexEntry, SEEK_SET) != 0)
            return 0;
        DS_Stream ix{DS_READ, index, 0};
        uint64_t off;
        if (!x64(&ix, &off) || off > static_cast<uint64_t>(INT64_MAX))
            return 0;
        if (fseeko(s->data, static_cast<off_t>(off), SEEK_SET) != 0)
            return 0;
        s->pos = static_cast<int64_t>(off);
        for (uint32_t r = 0; r < count; ++r)
            for (uint16_t c = 0; c < nc; ++c)
                if (!xcell(s, &ds->columns[c], r, false))
                    return 0;
        return 1;
    }
    if (s->direction != DS_WRITE)
        return 0;
    // Row numbers are 32-bit signed everywhere above: a stored dataset stops there.
    if (ds->row_count > ds->rows_alloc || static_cast<uint64_t>(start) + count > ds->row_count ||
        static_cast<uint64_t>(stored) + count > INT32_MAX)
        return 0;
    if (fseeko(s->data, 0, SEEK_END) != 0 || fseeko(index, 0, SEEK_END) != 0)
        return 0;
    off_t end = ftello(s->data);
    if (end < 0)
        return 0;
    s->pos = end;
    DS_Stream ix{DS_WRITE, index, 0};
    for (uint32_t r = start; r < start + count; ++r) {
        uint64_t off = static_cast<uint64_t>(s->pos);
        if (!x64(&ix, &off))
            return 0;
        for (uint16_t c = 0; c < nc; ++c)
            if (!xcell(s, &ds->columns[c], r, false))
                return 0;
    }
    uint16_t cols = nc;
    uint32_t rows = stored + count;
    if (!xheader(s, &cols, &rows))
        return 0;
    return fflush(s->data) == 0 && fflush(index) == 0 ? 1 : 0;
}

int DS_Serialize(uint32_t direction, FILE* data, FILE* index, Dataset* ds, int32_t start, int32_t count)
{
    if (!index)
        return 0;
    DS_Stream s{direction, data, 0};
    uint16_t cols;
    uint32_t rows;
    if (!begin(&s, index, ds, &cols, &rows))
        return 0;
    if (cols == 0 || start < 0 || static_cast<uint32_t>(start) >= rows)
        return 0;
    uint32_t k = rows - static_cast<uint32_t>(start);
    if (count > 0 && static_cast<uint32_t>(count) < k)
        k = static_cast<uint32_t>(count);
    if (direction == DS_READ && !shape_for_read(ds, cols, k))
        return 0;
    for (uint16_t c = 0; c < cols; ++c)
        if (!DS_TransferColumnDesc(&s, &ds->columns[c], k))
            return 0;
    return DS_TransferRows(&s, ds, static_cast<uint32_t>(start), k, index, 0);
}

int DS_AppendRows(FILE* data, FILE* index, Dataset* ds)
{
    if (!data || !index || !ds)
        return 0;
    if (ds->row_count == 0)
        return 1;
    if (!DS_ColsReady(ds))
        return 0;
    DS_Stream s{DS_READ, data, 0};
    uint16_t cols = 0;
    uint32_t stored = 0;
    if (!xheader(&s, &cols, &stored) || cols != ds->col_count)
        return 0;
    // The rows must match the stored column layout.
    for (uint16_t c = 0; c < cols; ++c) {
        uint32_t type, width;
        if (!x32(&s, &type) || !x32(&s, &width))
            return 0;
        if (type != ds->columns[c].type || width != ds->columns[c].width)
            return 0;
    }
    s.direction = DS_WRITE;
    return DS_TransferRows(&s, ds, 0, ds->row_count, index, stored);
}

int DS_SerializeByColumn(uint32_t direction, FILE* data, Dataset* ds)
{
    DS_Stream s{direction, data, 0};
    uint16_t cols;
    uint32_t rows;
    if (!begin(&s, nullptr, ds, &cols, &rows))
        return 0;
    if (cols == 0 || rows == 0) {
        if (direction == DS_READ && DS_Init(ds, 0) != DS_OK)
            return 0;
        return fflush(data) == 0 ? 1 : 0;
    }
    if (direction == DS_READ && !shape_for_read(ds, cols, rows))
        return 0;
    for (uint16_t c = 0; c < cols; ++c) {
        if (!DS_TransferColumnDesc(&s, &ds->columns[c], rows))
            return 0;
        if (!DS_TransferColumn(&s, &ds->columns[c], rows))
            return 0;
    }
    return fflush(data) == 0 ? 1 : 0;
}
