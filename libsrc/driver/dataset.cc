// Dataset row buffer core: allocation, release, cell widths, ColDesc arrays and
// the text copy-out helpers.
#include "driver/dataset.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/util.h"

namespace {

// Sizes, allocates and releases column arrays whose cells have a fixed width per type. A type and
// length become a rounded cell width through width_rule and column_width64, and that width times
// the row count sizes the data array. A Dataset goes through DS_Init, then column typing, then
// DS_AllocRows, and ends in DS_Free; DS_DefineFromDescs runs the first three in that order. Long
// values live outside the cells in buffers the column owns, so they must be freed before the cell
// array that points to them. The text helpers at the end share no state with the Dataset code.
struct WidthRule {
    uint64_t mul;  // bytes per unit of length (0: fixed)
    uint64_t add;  // fixed bytes
    // At least 1 in every rule, because column_width64 divides by it.
    uint32_t align;
};

WidthRule width_rule(ValueType t)
{
    switch (t) {
    case VT_NONE:
        return {0, 1, 1};
    case VT_CHAR:
        return {1, 0, 1};
    case VT_BIT:
    case VT_TINYINT:
    case VT_UTINYINT:
        return {0, 1, 1};
    case VT_SMALLINT:
    case VT_USMALLINT:
        return {0, 2, 2};
    case VT_INTEGER:
    case VT_UINTEGER:
    case VT_REAL:
        return {0, 4, 4};
    case VT_DOUBLE:
        return {0, 8, 8};
    case VT_DATE:
    case VT_TIME:
        return {0, 6, 2};
    case VT_TIMESTAMP:
        return {0, 16, 4};
    case VT_BINARY:
        return {1, 0, 1};
    // The value is held outside the cell, so its length does not affect the width: the cell is one
    // 16-byte DS_LongCell.
    case VT_LONGCHAR:
    case VT_LONGBINARY:
    case VT_LONGWCHAR:
        return {0, 16, 4};
    case VT_CSTR:
    case VT_VARCHAR8:
    case VT_VARBIN8:
        return {1, 1, 1};
    // The added 2 bytes hold the length prefix. A VT_VARCHAR16 of length 5 takes 5 + 2 = 7 bytes,
    // rounded up to 8 so that the prefix in the next row stays 2-aligned.
    case VT_VARCHAR16:
    case VT_VARBIN16:
        return {1, 2, 2};
    case VT_VARCHAR32:
    case VT_VARBIN32:
        return {1, 4, 4};
    case VT_WCHAR:
        return {2, 0, 2};
    case VT_WSTR:
        return {2, 2, 2};
    case VT_WVARCHAR32:
        return {2, 4, 4};
    // Codes without a rule are sized as plain bytes, so an unknown type is not reported here.
    default:
        return {1, 0, 1};
    }
}

// rows * width + 1, or false when it does not fit size_t or passes the
// largest single block the buffer will ever ask for.
bool data_bytes(uint32_t rows, uint32_t width, size_t* out)
{
    size_t n;
    if (__builtin_mul_overflow(static_cast<size_t>(rows), static_cast<size_t>(width), &n))
        return false;
    // The extra byte keeps the request above zero even for width 0, so a null from calloc means
    // failure and not an empty block.
    if (__builtin_add_overflow(n, static_cast<size_t>(1), &n))
        return false;
    // Catches products that fit size_t but are still too large: 2^32 - 1 rows of 65536 bytes is
    // close to 2^48, above the 2^40 limit.
    if (n > DS_MAX_BLOCK)
        return false;
    *out = n;
    return true;
}

}  // namespace

uint32_t DS_ColumnAlign(ValueType type) { return width_rule(type).align; }

namespace {

// Cell width in 64 bits, so that an overflow of 32 bits can be told apart
// from a legitimate width of 0 (a CHAR or BINARY value of length 0).
uint64_t column_width64(ValueType type, uint32_t length)
{
    WidthRule r = width_rule(type);
    uint64_t w = r.mul * length + r.add;
    uint64_t a = r.align;
    // Rounds up to a multiple of the alignment. VT_WVARCHAR32 of length 3 gives 2 * 3 + 4 = 10,
    // then (10 + 3) / 4 * 4 = 12.
    return (w + a - 1) / a * a;
}

}  // namespace

uint32_t DS_ColumnWidth(ValueType type, uint32_t length)
{
    uint64_t w = column_width64(type, length);
    // A result of 0 is ambiguous: VT_WCHAR gives it for length 0 and also for length 2^31, whose
    // width is 2^32. Code that must tell these apart needs column_width64.
    return w > UINT32_MAX ? 0 : static_cast<uint32_t>(w);
}

// Overwrites the record without freeing what it held, so a Dataset in use must go through DS_Free
// first.
int DS_Init(Dataset* ds, uint16_t n)
{
    if (!ds)
        return ERR_S1001;
    ds->cols_alloc = 0;
    ds->rows_alloc = 0;
    ds->col_count = 0;
    ds->row_count = 0;
    ds->columns = nullptr;
    if (n == 0)
        return DS_OK;
    // Zeroed records have null data and ind pointers, which lets DS_Free run before any rows are
    // allocated.
    auto* cols = static_cast<DS_Column*>(calloc(n, sizeof(DS_Column)));
    if (!cols)
        return ERR_S1001;
    ds->columns = cols;
    ds->cols_alloc = n;
    return DS_OK;
}

// The column's pointers are assigned after both allocations succeed, so a failure leaves them as
// they were. The width must already be set, since it sizes the data.
int DS_AllocColumn(DS_Column* col, uint32_t rows)
{
    if (!col)
        return ERR_S1001;
    if (rows == 0) {
        col->data = nullptr;
        col->ind = nullptr;
        return DS_OK;
    }
    size_t bytes;
    if (!data_bytes(rows, col->width, &bytes))
        return ERR_S1001;
    auto* data = static_cast<unsigned char*>(calloc(bytes, 1));
    if (!data)
        return ERR_S1001;
    auto* ind = static_cast<uint16_t*>(malloc(static_cast<size_t>(rows) * sizeof(uint16_t)));
    if (!ind) {
        free(data);
        return ERR_S1001;
    }
    // Filling both bytes with 0xFF makes every indicator 0xFFFF, which is DS_IND_NULL.
    memset(ind, 0xFF, static_cast<size_t>(rows) * sizeof(uint16_t));
    col->data = data;
    col->ind = ind;
    return DS_OK;
}

int DS_AllocRows(Dataset* ds, uint32_t rows)
{
    // Keeps the loop below inside the column array.
    if (!ds || ds->cols_alloc < ds->col_count)
        return ERR_S1001;
    if (rows > 0) {
        for (uint16_t i = 0; i < ds->col_count; ++i) {
            int rc = DS_AllocColumn(&ds->columns[i], rows);
            if (rc != DS_OK) {
                // Keep what was allocated releasable by DS_Free, which frees by
                // rows_alloc: the earlier columns hold `rows` rows.
                ds->rows_alloc = rows;
                return rc;
            }
        }
    }
    ds->rows_alloc = rows;
    return DS_OK;
}

// Looks at the type and the bytes, not at the indicator; a NULL cell yields whatever its bytes
// hold, so callers test for NULL themselves. Signed types are sign-extended: byte 0xFF is -1 as
// VT_TINYINT but 255 as VT_UTINYINT.
int64_t DS_IntegerCell(const DS_Column* col, uint32_t row)
{
    const unsigned char* p = DS_Cell(col, row);
    switch (col->type) {
    case VT_BIT:
    case VT_UTINYINT:
        return *p;
    case VT_TINYINT:
        return static_cast<int8_t>(*p);
    case VT_SMALLINT: {
        int16_t v;
        // memcpy avoids a misaligned read, since the cell address is just a byte offset into data.
        memcpy(&v, p, 2);
        return v;
    }
    case VT_USMALLINT: {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    case VT_INTEGER: {
        int32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    case VT_UINTEGER: {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    default:
        return 0;
    }
}

// The returned record shares its pointer with the cell, and the column still owns that buffer.
DS_LongCell DS_LongGet(const DS_Column* col, uint32_t row)
{
    DS_LongCell c;
    memcpy(&c, DS_Cell(col, row), sizeof c);
    return c;
}

// Replaces the record without freeing the old pointer; DS_LongStore does that before calling here.
void DS_LongSet(DS_Column* col, uint32_t row, const DS_LongCell& cell)
{
    memcpy(DS_Cell(col, row), &cell, sizeof cell);
}

int DS_LongStore(DS_Column* col, uint32_t row, const void* value, uint32_t len)
{
    if (!col || !DS_IsLongType(col->type))
        return ERR_S1000;
    size_t bytes = static_cast<size_t>(len) * (col->type == VT_LONGWCHAR ? 2u : 1u);
    void* p = nullptr;
    // A null value with length 0 stores a null pointer, while a non-null value with length 0 gets
    // a one-byte block, so the two stay distinct.
    if (bytes > 0 || value) {
        p = malloc(bytes ? bytes : 1);
        if (!p)
            return ERR_S1001;
        if (bytes)
            memcpy(p, value, bytes);
    }
    // The old buffer goes after the copy is made, so a failed malloc leaves the cell intact and
    // value may even point into the old buffer. This relies on fresh cells being zeroed, as
    // free(nullptr) does nothing.
    DS_LongCell old = DS_LongGet(col, row);
    free(old.ptr);
    DS_LongCell c{len, 0, p};
    DS_LongSet(col, row, c);
    col->ind[row] = DS_IND_VALUE;
    return DS_OK;
}

void DS_FreeColumn(DS_Column* col, uint32_t rows)
{
    if (!col)
        return;
    // The width test keeps the 16-byte record read from running past a narrower cell. Pointers are
    // freed whatever the indicator says, so a NULL row does not leak its buffer.
    if (col->data && DS_IsLongType(col->type) && col->width >= sizeof(DS_LongCell)) {
        for (uint32_t r = 0; r < rows; ++r) {
            DS_LongCell c = DS_LongGet(col, r);
            if (c.ptr) {
                free(c.ptr);
                c.ptr = nullptr;
                DS_LongSet(col, r, c);
            }
        }
    }
    free(col->data);
    free(col->ind);
    col->data = nullptr;
    col->ind = nullptr;
}

void DS_Free(Dataset* ds)
{
    if (!ds)
        return;
    if (ds->columns) {
        // Walks cols_alloc rather than col_count, because DS_DefineFromDescs can fail before
        // col_count is set.
        for (uint16_t i = 0; i < ds->cols_alloc; ++i)
            DS_FreeColumn(&ds->columns[i], ds->rows_alloc);
        free(ds->columns);
    }
    ds->columns = nullptr;
    ds->cols_alloc = 0;
    ds->rows_alloc = 0;
    ds->col_count = 0;
    ds->row_count = 0;
}

int DS_DefineFromDescs(const ColDesc* descs, uint16_t n, uint32_t rows, Dataset* ds)
{
    if (!ds || (n > 0 && !descs))
        return ERR_S1001;
    if (DS_Init(ds, n) != DS_OK)
        return ERR_S1001;
    for (uint16_t i = 0; i < n; ++i) {
        DS_Column& c = ds->columns[i];
        c.type = descs[i].value_type;
        // Uses the 64-bit width so that a zero-length VT_CHAR column is accepted with width 0
        // while an overflow is refused.
        uint64_t width = column_width64(c.type, descs[i].value_length);
        if (width > UINT32_MAX) {
            DS_Free(ds);
            return ERR_S1001;
        }
        c.width = static_cast<uint32_t>(width);
    }
    // Must precede DS_AllocRows, which allocates for col_count columns. If that call fails, the
    // caller still has to run DS_Free.
    ds->col_count = n;
    return DS_AllocRows(ds, rows);
}

// Asking for at least one record means a null result signals lack of memory, even for n = 0.
ColDesc* ColDesc_Alloc(uint32_t n) { return static_cast<ColDesc*>(calloc(n ? n : 1, sizeof(ColDesc))); }

void ColDesc_Free(ColDesc* descs, uint32_t n)
{
    if (!descs)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        free(descs[i].catalog);
        free(descs[i].schema);
        free(descs[i].table);
        free(descs[i].label);
        free(descs[i].base_column);
    }
    free(descs);
}

void* DS_Alloc16(uint32_t n) { return calloc(n ? n : 1, 16); }

namespace {
int16_t clamp16(size_t n) { return n > INT16_MAX ? INT16_MAX : static_cast<int16_t>(n); }
}  // namespace

int CopyStrOut(const char* text, char* buf, uint16_t buflen, int16_t* len_out)
{
    if (!text || !buf || buflen == 0)
        return -1;
    size_t len = strlen(text);
    // The terminator counts: "abc" needs a buflen of 4.
    if (static_cast<size_t>(buflen) >= len + 1) {
        memcpy(buf, text, len + 1);
        if (len_out)
            *len_out = clamp16(len);
        return 0;
    }
    // One byte is kept for the terminator. With buflen 3 and a text of one ASCII letter and a
    // two-byte character, the limit is 2 and the cut falls at 1.
    size_t cut = utf8_cut(text, len, static_cast<size_t>(buflen) - 1);
    memcpy(buf, text, cut);
    buf[cut] = '\0';
    if (len_out)
        *len_out = clamp16(cut);
    return -1;
}

int CopyStrOutLen(const char* text, char* buf, uint16_t buflen, int16_t* len_out)
{
    if (!text)
        return -1;
    size_t len = strlen(text);
    // Stored before the buffer checks, so a caller can ask for the length with a null buffer, and
    // after truncation still learns the full length.
    if (len_out)
        *len_out = clamp16(len);
    if (!buf)
        return 0;
    if (buflen == 0)
        return -1;
    if (static_cast<size_t>(buflen) >= len + 1) {
        memcpy(buf, text, len + 1);
        return 0;
    }
    size_t cut = utf8_cut(text, len, static_cast<size_t>(buflen) - 1);
    memcpy(buf, text, cut);
    buf[cut] = '\0';
    return -1;
}
