// Dataset: the column-array row buffer that every layer of the driver uses to
// carry values (fetched rows, parameter rows, keysets, cursor caches), the
// ColDesc column/parameter description record, and the two text copy-out
// helpers used by every text-returning entry point.
//
// Layout contract (shared by the agent, the statement layer and the cursor
// library):
//   - a Dataset holds `cols_alloc` DS_Column records, `col_count` of them in
//     use; each column's arrays have room for `rows_alloc` rows, `row_count`
//     of which are filled (the writers of the buffer keep row_count);
//   - a DS_Column holds one fixed-width cell per row in `data` (cell of row r at
//     r * width; the array has rows * width + 1 bytes, zero-filled) and one
//     16-bit indicator per row in `ind` (DS_IND_NULL for NULL; fresh columns
//     are all NULL);
//   - cells of VT_LONGCHAR, VT_LONGBINARY and VT_LONGWCHAR are DS_LongCell
//     records {u32 length, pointer}: the column owns the pointed-to buffer.
//
// Every function that can fail returns 0 for success or a row of the SQLSTATE
// table: ERR_S1000 for a bad argument, ERR_S1001 when memory cannot be had or
// a size does not fit (sizes are computed in size_t with overflow checks; a
// huge row count times width is refused, never wrapped). Allocation here never ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/sqlstate.h"

// Success of a Dataset operation (failures are ErrRow rows).
inline constexpr int DS_OK = 0;

// Largest single array a column will allocate; larger requests are refused
// with ERR_S1001 before any allocation is tried.
inline constexpr size_t DS_MAX_BLOCK = static_cast<size_t>(1) << 40;

// ValueType: the driver's own value type code of a Dataset column (0..27).
using ValueType = uint32_t;
inline constexpr ValueType VT_NONE = 0;         // nothing defined
inline constexpr ValueType VT_CHAR = 1;         // fixed characters filling the cell
inline constexpr ValueType VT_BIT = 2;          // u8
inline constexpr ValueType VT_TINYINT = 3;      // i8
inline constexpr ValueType VT_SMALLINT = 4;     // i16
inline constexpr ValueType VT_INTEGER = 5;      // i32
inline constexpr ValueType VT_UTINYINT = 6;     // u8
inline constexpr ValueType VT_USMALLINT = 7;    // u16
inline constexpr ValueType VT_UINTEGER = 8;     // u32
inline constexpr ValueType VT_REAL = 9;         // float
inline constexpr ValueType VT_DOUBLE = 10;      // double
inline constexpr ValueType VT_DATE = 11;        // DS_Date
inline constexpr ValueType VT_TIME = 12;        // DS_Time
inline constexpr ValueType VT_TIMESTAMP = 13;   // DS_Timestamp
inline constexpr ValueType VT_BINARY = 14;      // fixed bytes filling the cell
inline constexpr ValueType VT_LONGCHAR = 15;    // DS_LongCell, length in bytes
inline constexpr ValueType VT_LONGBINARY = 16;  // DS_LongCell, length in bytes
inline constexpr ValueType VT_CSTR = 17;        // NUL-terminated characters (width = length + 1)
inline constexpr ValueType VT_VARCHAR8 = 18;    // u8 length, then characters
inline constexpr ValueType VT_VARCHAR16 = 19;   // u16 length, then characters
inline constexpr ValueType VT_VARCHAR32 = 20;   // u32 length, then characters
inline constexpr ValueType VT_VARBIN8 = 21;     // u8 length, then bytes
inline constexpr ValueType VT_VARBIN16 = 22;    // u16 length, then bytes
inline constexpr ValueType VT_VARBIN32 = 23;    // u32 length, then bytes
inline constexpr ValueType VT_WCHAR = 24;       // fixed UTF-16 units filling the cell
inline constexpr ValueType VT_WSTR = 25;        // NUL-terminated UTF-16 (width = 2 * length + 2)
inline constexpr ValueType VT_LONGWCHAR = 26;   // DS_LongCell, length in UTF-16 units
inline constexpr ValueType VT_WVARCHAR32 = 27;  // u32 length in units, then UTF-16
inline constexpr ValueType VT_MAX = 27;

// Indicator values.
inline constexpr uint16_t DS_IND_VALUE = 0;      // value present
inline constexpr uint16_t DS_IND_NULL = 0xFFFF;  // NULL
inline constexpr uint16_t DS_IND_DAE = 0xFFFE;   // parameter value supplied at execution
inline constexpr uint16_t DS_IND_LONG = 0xFFFD;  // long value not in the cell, read in pieces
inline constexpr uint16_t DS_IND_SKIP = 0xFFFC;  // parameter row to be skipped

// Cell layouts of the date/time types.
struct DS_Date {
    int16_t year;
    uint16_t month;
    uint16_t day;
};
struct DS_Time {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
};
struct DS_Timestamp {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;  // nanoseconds
};
static_assert(sizeof(DS_Date) == 6 && sizeof(DS_Time) == 6 && sizeof(DS_Timestamp) == 16);

// Cell of VT_LONGCHAR / VT_LONGBINARY / VT_LONGWCHAR: length in the first half,
// owned buffer pointer in the second. Cells are not guaranteed to be aligned
// for a pointer: read and write them with DS_LongGet / DS_LongSet.
struct DS_LongCell {
    uint32_t length;  // bytes (15, 16) or UTF-16 units (26)
    uint32_t reserved;
    void* ptr;  // malloc'ed, owned by the column; may be null for an empty value
};
static_assert(sizeof(DS_LongCell) == 16);

struct DS_Column {
    ValueType type;
    uint32_t width;       // cell width in bytes
    uint16_t* ind;        // rows_alloc indicators
    unsigned char* data;  // rows_alloc * width + 1 bytes
};

struct Dataset {
    uint16_t cols_alloc;  // length of the column array
    uint32_t rows_alloc;  // rows each column's arrays hold
    uint16_t col_count;   // columns in use (<= cols_alloc)
    uint32_t row_count;   // rows filled
    DS_Column* columns;
};

// ColDesc flags word.
inline constexpr uint32_t COLDESC_NULLABLE_MASK = 0x0F;  // 0 no nulls, 1 nullable
inline constexpr uint32_t COLDESC_UPD_MASK = 0xF0;       // (updatability + 1) << 4
inline constexpr uint32_t COLDESC_UPD_SHIFT = 4;
inline constexpr uint32_t COLDESC_UPD_READONLY = 0x10;
inline constexpr uint32_t COLDESC_UPD_WRITE = 0x20;
inline constexpr uint32_t COLDESC_UPD_UNKNOWN = 0x30;
inline constexpr size_t COLDESC_NAME_MAX = 47;  // bytes of `name` before the terminator

// Column (or parameter) description, as the agent's describe operations
// return them in arrays. The texts are owned (malloc'ed) and may be null.
// A parameter's name that begins with "*I", "*O", "*B" or "*U" marks its
// direction.
struct ColDesc {
    char name[COLDESC_NAME_MAX + 1];
    char* catalog;
    char* schema;
    char* table;
    char* label;        // reported in place of the name when present and not empty
    char* base_column;  // base column name, when the agent knows it
    int16_t db_type;    // the database's own type code
    int32_t sql_type;   // ODBC SQL type
    uint32_t flags;     // COLDESC_* bits
    uint32_t column_size;
    int16_t decimal_digits;
    uint32_t display_size;
    ValueType value_type;   // type of the column's Dataset cells
    uint32_t value_length;  // bytes (characters for wide types) that size the cell
};

// ---- ownership ---------------------------------------------------------------

// Release of a Dataset record from DS_New (the cursor library's Dataset
// toolkit, dataset/dsc.h); nothing for null.
void DS_Delete(Dataset* ds);
struct DatasetDelete {
    void operator()(Dataset* ds) const { DS_Delete(ds); }
};
// A Dataset owned by a scope or a record; release() hands it on (to a slot
// that takes it over, to a caller).
using DatasetPtr = std::unique_ptr<Dataset, DatasetDelete>;

// ---- core operations -------------------------------------------------------

// Zeroed array of n columns (none when n is 0); cols_alloc = n, other counts 0.
int DS_Init(Dataset* ds, uint16_t n);
// rows > 0: data (rows * width + 1 zeroed bytes) and rows indicators all NULL;
// rows == 0: both none. On failure nothing stays allocated. Does not release
// earlier arrays.
int DS_AllocColumn(DS_Column* col, uint32_t rows);
// DS_AllocColumn for each of the col_count columns; then rows_alloc = rows.
// 16 when col_count > cols_alloc. Columns allocated before a failure stay
// (DS_Free releases them).
int DS_AllocRows(Dataset* ds, uint32_t rows);
// Frees the owned long values of the first `rows` cells (types 15, 16, 26),
// then the data and indicators. Safe on an empty column.
void DS_FreeColumn(DS_Column* col, uint32_t rows);
// DS_FreeColumn on each of cols_alloc columns with rows_alloc rows, frees the
// column array and zeroes all counts. The Dataset is then empty and reusable.
void DS_Free(Dataset* ds);
// A Dataset value owned by a scope (one that slot 19 fills, say): its arrays
// are released (DS_Free) on every way out.
struct ScopedDataset {
    Dataset ds{};
    ScopedDataset() = default;
    ~ScopedDataset() { DS_Free(&ds); }
    ScopedDataset(const ScopedDataset&) = delete;
    ScopedDataset& operator=(const ScopedDataset&) = delete;
};
// Cell width in bytes for a value of the given length (characters for the wide
// types), rounded up to the type's alignment. 0 when it does not fit 32 bits.
uint32_t DS_ColumnWidth(ValueType type, uint32_t length);
// Alignment of a type's cells (1, 2, 4 or 8).
uint32_t DS_ColumnAlign(ValueType type);
// DS_Init(ds, n), columns typed from the descriptions, col_count = n, then
// DS_AllocRows(ds, rows). 16 on any failure (the Dataset stays freeable).
[[nodiscard]] int DS_DefineFromDescs(const ColDesc* descs, uint16_t n, uint32_t rows, Dataset* ds);

// True for types 15, 16, 26 (cells own a separately allocated value).
inline bool DS_IsLongType(ValueType t) { return t == VT_LONGCHAR || t == VT_LONGBINARY || t == VT_LONGWCHAR; }
// True for any indicator the row operations treat as NULL (0xFFFF).
inline bool DS_IsNullInd(uint16_t ind) { return ind > 0xFFFE; }

// Cell access helpers (bounds are the caller's duty).
inline unsigned char* DS_Cell(const DS_Column* col, uint32_t row)
{
    return col->data + static_cast<size_t>(row) * col->width;
}
// The value of an integer cell (types VT_BIT, VT_TINYINT, VT_UTINYINT,
// VT_SMALLINT, VT_USMALLINT, VT_INTEGER, VT_UINTEGER); 0 for any other type.
int64_t DS_IntegerCell(const DS_Column* col, uint32_t row);
DS_LongCell DS_LongGet(const DS_Column* col, uint32_t row);
void DS_LongSet(DS_Column* col, uint32_t row, const DS_LongCell& cell);
// Stores a copy of `len` bytes (units for VT_LONGWCHAR: len units of 2 bytes)
// as the long value of a cell, freeing the one it held, and marks the
// indicator as value present. 16 when memory runs out (cell left unchanged).
int DS_LongStore(DS_Column* col, uint32_t row, const void* value, uint32_t len);

// ---- ColDesc ---------------------------------------------------------------

// Zeroed array of n records (at least one); none when memory runs out.
ColDesc* ColDesc_Alloc(uint32_t n);
// Frees the owned texts of each of the n records, then the array. Nothing for
// a null array.
void ColDesc_Free(ColDesc* descs, uint32_t n);
// Zeroed array of n (at least 1) 16-byte elements.
void* DS_Alloc16(uint32_t n);

// ---- text copy-out ----------------------------------------------------------

// Copies a NUL-terminated UTF-8 text into a buffer of buflen bytes.
// No text, no buffer or buflen 0: -1, nothing written. Fits: whole text with
// terminator, *len_out = text length, 0. Else the longest prefix that fits in
// buflen - 1 bytes without splitting a character, a terminator, *len_out = bytes
// written, -1. len_out is optional; lengths above 32767 are reported as 32767.
int CopyStrOut(const char* text, char* buf, uint16_t buflen, int16_t* len_out);
// As CopyStrOut, but *len_out always receives the full text length first and a
// missing buffer is no error (0, only the length stored). No text: -1.
int CopyStrOutLen(const char* text, char* buf, uint16_t buflen, int16_t* len_out);
