// dataset/dsc.h: Dataset toolkit, dataset cache and static result set of the
// scrollable-cursor library.
//
//   row and column operations   DS_RowCopy, DS_Append, DS_Clone, ... on whole
//                               Dataset buffers (driver/dataset.h holds the core);
//   stored datasets             DS_Serialize / DS_AppendRows: a Dataset kept in a
//                               data file and a row-index file;
//   dataset cache (DSC)         holds a complete lower result: in memory up to
//                               5000 rows (or a memory budget), beyond that in
//                               two private temporary files, read back in
//                               blocks of rows of which the last are kept;
//   static result set (SS_Rec)  a static cursor's private copy of its result.
//
// Result codes: the row and column operations and the cache return 0 or a row of
// the SQLSTATE table (15 S1000 for a bad argument or a layout mismatch, 16 S1001
// when memory runs out); the stored-dataset codec returns 1 for success and 0
// for failure, which the cache turns into 15.
//
// Ownership: the long values of types 15, 16 and 26 belong to exactly one cell.
// An operation either gives the new cell a buffer of its own or moves the value
// (the old cell's pointer becomes null). Dataset records that these functions
// allocate come from malloc and are released with DS_Delete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/dataset.h"
#include "driver/optable.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Copy of the long value of a cell (types 15, 16, 26) in a new buffer of its
// own, text values terminated; *out is null for a cell without a buffer.
int DS_LongDup(const DS_Column* col, uint32_t row, void** out);

// True when the column count fits the capacity and every column in use has
// its arrays whenever rows are allocated.
bool DS_ColsReady(const Dataset* ds);

// Frees the long values held by cells [from, to) of a column (nothing for
// other types) and leaves those cells empty.
void DS_ClearLongs(DS_Column* col, uint32_t from, uint32_t to);

// Bytes of the length prefix of the length-prefixed types, 0 for the others.
uint32_t DS_PrefixSize(ValueType t);

// New empty Dataset record (0 columns); null when memory runs out.
Dataset* DS_New();
// DS_Free and release of the record; nothing for null.
void DS_Delete(Dataset* ds);

// ---------------------------------------------------------------------------
// Row operations
// ---------------------------------------------------------------------------

// Moves rows i onward down by one (every column) and makes row i NULL; row
// count + 1. 15 when the Dataset is null, has no columns, is full, or i is
// beyond the row count.
int DS_RowInsertNull(Dataset* ds, uint32_t i);
// *equal = 1 when row i of a equals row j of b: per column both NULL, or both
// valued with equal values (long values by length and bytes, other cells by
// their width bytes). 15 for a null argument, a Dataset without columns, a row
// beyond the last, or a different layout.
int DS_RowCompare(const Dataset* a, uint32_t i, const Dataset* b, uint32_t j, uint32_t* equal);
// *out = a new deep copy of src (own buffers for the long values). A src with
// no rows allocated gives a record with the same column capacity and no
// columns. *out is set only on success.
int DS_Clone(Dataset** out, const Dataset* src);
// Copies row j of src into row i of dst (i at or beyond dst's row count
// appends). move != 0 hands the long values over instead of copying them.
int DS_RowCopy(Dataset* dst, Dataset* src, uint32_t i, uint32_t j, int32_t move);
// As DS_RowCopy for `count` consecutive rows with block moves per column; dst
// rows [i, i + count) must lie below dst's rows allocated and i must not pass
// dst's row count; dst's row count grows to cover the rows written.
int DS_CopyRows(Dataset* dst, Dataset* src, uint32_t i, uint32_t j, uint32_t count, int32_t move);
// As DS_CopyRows, where a column of variable-length values (DS_Fittable) may
// have cells of another width in dst than in src, as long as every value
// copied fits dst's cell; the rest of a wider cell is zeros.
int DS_CopyRowsResized(Dataset* dst, Dataset* src, uint32_t i, uint32_t j, uint32_t count, int32_t move);
// Appends every row of src to dst (same layout); long values change owner.
// dst's rows allocated becomes the sum of both row counts. Nothing happens when
// src has no rows. On failure both stay as they were.
[[nodiscard]] int DS_Append(Dataset* dst, Dataset* src);
// As DS_Append, where dst keeps the values of its variable-length columns
// (DS_Fittable) in cells only as wide as they need: a dst without columns
// takes src's layout so fitted, and a later value that does not fit widens
// its column. Rows of short values in wide columns so take little memory,
// however many are appended one batch after another (room grows by
// doubling). Long values change owner. 15 for columns that differ from
// dst's in number or type; on failure dst keeps the rows it held.
[[nodiscard]] int DS_AppendFitted(Dataset* dst, Dataset* src);
// *target becomes an empty Dataset shaped like model (column capacity, types,
// widths) with room for n rows. A record the caller gave is emptied and reused
// (and stays emptied on failure); a new record is freed again on failure and
// *target left alone.
int DS_CreateLike(Dataset** target, const Dataset* model, uint32_t n);
// Makes room for exactly `rows` rows (never fewer than the row count), keeping
// the rows held; long values in cells beyond the rows are released. The cells
// beyond the rows hold no row: they are left untouched (so a large
// reservation takes no memory until rows are written), except that long cells
// hold no buffer. Large columns get blocks in large pages, into which only the
// rows are copied. 15 when ds is null or not ready, 16 when memory runs out
// (rows_alloc then stays as it was).
int DS_Reserve(Dataset* ds, uint32_t rows);
// Replaces *p by a new Dataset with the rows in reverse order; the old one is
// freed. On failure *p stays as it was.
int DS_Reverse(Dataset** p);

// ---------------------------------------------------------------------------
// Column operations
// ---------------------------------------------------------------------------

// a receives b's columns followed by its own; b is left empty (0 columns, no
// arrays). 15 unless both have columns and equal row counts.
int DS_JoinColumns(Dataset* a, Dataset* b);
// Frees column i and moves the later columns one place towards the front.
int DS_ColRemove(Dataset* ds, uint16_t i);
int DS_ColTypeGet(const Dataset* ds, uint16_t i, uint32_t* type, uint32_t* width);
// Inserts a new all-NULL column of the given type and width at position i.
int DS_ColInsert(Dataset* ds, uint16_t i, uint32_t type, uint32_t width);
// Replaces column i of dst by a deep copy of column j of src.
int DS_ColCopy(Dataset* dst, const Dataset* src, uint16_t i, uint16_t j);
// Makes a column able to hold values of length n (characters for types 24, 25
// and 27, bytes otherwise): fixed character, binary and wide columns become
// their u32-length forms (20, 23, 27); length-prefixed and terminated columns
// take the wider cell; long values get buffers of n bytes. With measure != 0 a
// fixed text's length is measured up to its terminator (within the cell).
int DS_ColWiden(Dataset* ds, uint16_t col, uint64_t n, uint32_t measure);
// Types whose values carry their own length (a prefix or a terminator), so
// that a cell narrower than the column's described length can hold every
// value that fits it: 17, 18 to 23, 25 and 27.
bool DS_Fittable(ValueType t);
// The smallest cell width that holds the values of rows [from, from + count)
// of a DS_Fittable column (prefix or terminator included, never above the
// width); the width for other columns. NULL cells need nothing.
uint32_t DS_CellNeed(const DS_Column* col, uint32_t from, uint32_t count);
// Gives column c of a DS_Fittable type cells of `width` bytes (a multiple of
// the type's alignment), keeping the rows held; a narrower width must still
// hold every value. Wider cells are padded with zeros. 15 otherwise.
int DS_ColSetWidth(Dataset* ds, uint16_t c, uint32_t width);
// Copies the value of a cell (at most *len bytes) into buf and sets *len to
// the bytes copied; a NULL cell gives 0. 15 for a missing argument or a row or
// column out of range (a negative row included).
int DS_CellGet(const Dataset* ds, int32_t row, uint16_t col, void* buf, uint32_t* len);
// The bytes of a cell's value as DS_CellGet copies them out, without copying:
// *value points into the cell (or its long buffer), *bytes is bounded by the
// cell. A NULL cell gives (null, 0). The caller checks row and column.
void DS_CellValue(const DS_Column* col, uint32_t row, const unsigned char** value, uint32_t* bytes);
// Converts every wide column (24, 25, 26, 27) to UTF-8 text (17, 17, 15, 20) in
// cells sized for the converted text.
int DS_WideToNarrow(Dataset* ds);
// Cuts every character and binary value to at most m bytes (characters for wide
// types), never inside a character. Fixed character, binary and wide columns
// wider than m are first turned into their length-prefixed forms.
int DS_Truncate(Dataset* ds, uint32_t m);

// ---------------------------------------------------------------------------
// Stored datasets (file format)
//
// Data file: u32 column count, u32 row count, one {u32 ValueType, u32 width}
// per column, then the rows in blocks. A block: u32 row count n, then each
// column in turn: for a variable-length column (DS_Fittable) the u32 width its
// cells take in this block, then the column's n indicators (u16) and its
// cells: fixed cells whole, variable-length cells that wide, long values as
// {u32 length, bytes} for the rows that hold one. Index file: one entry per
// block: u64 data-file offset, u32 first row, u32 rows. Little-endian.
//
// The files are read and written a block at a time, one call each, and the
// codec copies a block's columns whole between the files' bytes and memory.
// ---------------------------------------------------------------------------

enum : uint32_t { DS_WRITE = 0, DS_READ = 1 };

// Rows per block: as many as take about DSC_BLOCK_BYTES in the files, at
// least 1 and at most DSC_BLOCK_ROWS.
inline constexpr uint32_t DSC_BLOCK_BYTES = 32u << 10;
inline constexpr uint32_t DSC_BLOCK_ROWS = 4096;

// One direction of transfer between a Dataset and its encoding in memory:
// DS_WRITE appends the encoding to `out`; DS_READ decodes the bytes
// [in, in + size) from `at` on.
struct DS_Stream {
    uint32_t direction = DS_READ;
    const unsigned char* in = nullptr;
    size_t size = 0;
    size_t at = 0;
    std::vector<unsigned char> out;
};

// An entry of the index file: where a block begins and the rows it holds.
struct DS_BlockRef {
    uint64_t offset;
    uint32_t first;
    uint32_t count;
};

// DS_WRITE: stores rows [start, R) of ds as a new stored dataset (the files are
// emptied first). DS_READ: reads rows [start, start + k) of the stored dataset
// into ds, which must be empty; k = R - start, limited to count when count > 0.
// Fails for a Dataset or stored dataset without columns or rows, or a start
// outside [0, R).
int DS_Serialize(uint32_t direction, FILE* data, FILE* index, Dataset* ds, int32_t start, int32_t count);
// Stores every row of ds as a new stored dataset whose columns are described
// as in `layout`: the same types and, where a column's values carry their
// own length (DS_Fittable), a width at least ds's, else the same width. So
// rows kept in narrower cells are stored as rows of the wider layout.
int DS_SerializeAs(FILE* data, FILE* index, Dataset* ds, const Dataset* layout);
// Appends every row of ds to a stored dataset of the same column layout.
[[nodiscard]] int DS_AppendRows(FILE* data, FILE* index, Dataset* ds);
// The layout of a stored dataset: *model becomes a Dataset of its columns
// (types and widths) without rows, *rows its row count. Fails for a stored
// dataset without columns.
int DS_ReadLayout(FILE* data, Dataset* model, uint32_t* rows);
// The index of a stored dataset of `cols` columns and `rows` rows whose data
// file has `dataEnd` bytes, checked: blocks in order, one after another
// behind the column descriptors, holding every row once.
int DS_ReadBlockIndex(FILE* index, uint16_t cols, uint32_t rows, uint64_t dataEnd, std::vector<DS_BlockRef>* refs);
// Reads the block `ref` (its bytes end at `end`: where the next block begins,
// or the data file's size) into ds, replacing its content: a Dataset of the
// block's rows in the stored layout, except that its variable-length cells
// are only as wide as the block stores them. ds is untouched on failure.
int DS_ReadBlock(FILE* data, const Dataset* layout, const DS_BlockRef& ref, uint64_t end, Dataset* ds);
// One column descriptor; reading also allocates the column for `rows` rows.
int DS_TransferColumnDesc(DS_Stream* s, DS_Column* col, uint32_t rows);
// A whole Dataset in one file without an index: the header, the column
// descriptors and every row as one block.
int DS_SerializeByColumn(uint32_t direction, FILE* data, Dataset* ds);

// ---------------------------------------------------------------------------
// Dataset cache
// ---------------------------------------------------------------------------

inline constexpr uint32_t DSC_MEM_ROWS = 5000;  // rows a fill keeps in memory
inline constexpr uint32_t DSC_WINDOW = 5000;    // initial rows per window
inline constexpr uint16_t DSC_BATCH = 200;      // rows per lower fetch

enum : uint32_t { DSC_IN_MEMORY = 0, DSC_OPENED = 1, DSC_SPILLED = 2 };

// What a cache in its files keeps for reading them: the stored layout and
// the blocks of rows read last (dsc.cc).
struct DSC_Reader;

// Embedded in its owner. State 0: no files, every row is in the owner's
// Dataset; 1: files created, still empty; 2: the rows are in the files and the
// owner's Dataset holds a window of them (DSC_EnsureWindow) or none
// (DSC_ReadRows reads rows straight into the Dataset that wants them); or,
// with keepHead, the first `head` rows are in the owner's Dataset and the
// rest in the files.
struct DSC {
    uint32_t state;
    FILE* data;
    FILE* index;
    uint32_t window;     // rows per window read; raised for large requests, never lowered
    uint64_t memBytes;   // 0: a fill keeps DSC_MEM_ROWS rows in memory; else the rows
                         // stay in memory while their cells take at most this many bytes
    uint32_t fit;        // with a budget: the rows kept in memory have the cells of their
                         // variable-length columns only as wide as their longest value
    uint32_t keepHead;   // with a budget: the rows held when it is reached stay in the
                         // owner's Dataset, and only the rest go to the files
    uint32_t head;       // in state 2: the rows of the result in the owner's Dataset
                         // (with keepHead), ahead of the rows in the files
    int sysError;        // errno of the last temporary file that could not be made, or 0
    DSC_Reader* reader;  // in state 2, once read from; released by DSC_Close
};

// Bytes of the blocks a cache keeps after reading them, as held in memory
// (at least the block read last is kept, whatever its size).
inline constexpr size_t DSC_KEEP_BYTES = 4u << 20;

void DSC_Init(DSC* c);
// Closes (and so deletes) both files; state 0. The window size stays.
void DSC_Close(DSC* c);
// Creates both files; 0, or 15 (state unchanged, sysError set).
int dsc_Open(DSC* c);
// Why the last fill could not make its temporary files: the directory and
// the system's reason, or "" when nothing failed there.
std::string DSC_FileError(const DSC* c);
// A new private temporary file in $TMPDIR (else /tmp) that has no name, or
// null. *counter numbers the names tried where a name is needed.
FILE* DSC_OpenTempFile(uint32_t* counter);
// The named road of DSC_OpenTempFile: creates "bdxtmp<tick>-<thread>-<n>" in
// dir exclusively and unlinks it at once, trying the next counter value while
// the name exists, at most DSC_NAME_TRIES times. tick() gives the tick count.
inline constexpr int DSC_NAME_TRIES = 100;
FILE* dsc_OpenNamedTemp(const char* dir, uint32_t* counter, uint32_t (*tick)());
// Fetches every row of the lower cursor into ds (or, beyond 5000 rows or the
// cache's memory budget, into the cache's files). A cache that holds files is
// closed first. *total (optional) receives the rows fetched. With a budget
// the batches are gathered and joined once at the end, so a large result in
// memory is copied once, not once per batch.
int DSC_Fill(DSC* c, const OA_Agent* lower, uint32_t cursor, Dataset* ds, uint32_t* total);
// The rows of a fill: the next up to n rows into `into` (its rows replaced;
// none at the end), 0 or a code, as the lower cursor's slot 19 gives them.
using DSC_Source = std::function<int(uint16_t n, Dataset* into)>;
// The rows of the executed lower cursor, through lower's slot 19.
DSC_Source DSC_LowerSource(const OA_Agent* lower, uint32_t cursor);
// DSC_Fill over rows from `next` in place of a lower cursor.
int DSC_FillFrom(DSC* c, const DSC_Source& next, Dataset* ds, uint32_t* total);
// Reads rows [first, first + n) of a result in the files, cut at its last
// row, into ds (replacing its content) in the stored layout: rows below the
// cache's head from `head` (the owner's Dataset), the others from the files.
// The files are read a block of rows at a time, one call each, and the
// blocks read last are kept decoded, so that rows near those read before
// cost no file access. A first row just past the last row gives no rows. 15
// when the cache holds no files, `head` does not hold the head, first is
// beyond the last row, or the read fails (16 when memory runs out); ds is
// then untouched.
int DSC_ReadRows(DSC* c, Dataset* head, int32_t first, uint32_t n, Dataset* ds);
// The blocks of a cache's files, and those it keeps in memory (0 while
// nothing was read).
size_t DSC_Blocks(const DSC* c);
size_t DSC_BlocksKept(const DSC* c);
// Reads the window of stored rows starting at `first` into ds (replacing its
// content): DSC_ReadRows of the window size; 15 when first is not a stored
// row or the cache keeps a head.
int DSC_ReadWindow(DSC* c, Dataset* ds, int32_t first);
// Makes rows [r, r + n) present in ds, whose first row is stored row *start
// (-1: none yet), reading a window around them when they are not. A cache in
// memory holds every row: always a hit.
int DSC_EnsureWindow(DSC* c, int32_t r, uint32_t n, int32_t* start, Dataset* ds);

// ---------------------------------------------------------------------------
// Static result set
// ---------------------------------------------------------------------------

struct SS_Rec {
    Dataset rows;      // the whole result, or while the rest is in the cache's files
                       // its first cache.head rows (those within the memory budget)
    int32_t position;  // next row of a sequential fetch; -2 at the end
    DSC cache;
};

inline constexpr int32_t SS_AT_END = -2;

int SS_Open(SS_Rec** p);
void SS_Reset(SS_Rec* ss);
void SS_Close(SS_Rec** p);
// Fetches every row of the executed lower cursor through lower's slot 19.
int SS_GetRsltSet(SS_Rec* ss, const OA_Agent* lower, uint32_t cursor, uint32_t* count);
// The same with the rows from `next`; with `fit` off the copy keeps the
// full cell widths of the rows (so that a row read later fits its place).
int SS_FillFrom(SS_Rec* ss, const DSC_Source& next, bool fit, uint32_t* count);
// Copies up to n rows from `start` (-1: the position) into *holder, allocating
// the target Dataset when *holder is null; a result in the cache's files is
// read from them straight into it (DSC_ReadRows).
int SS_Fetch(SS_Rec* ss, int32_t start, uint32_t n, Dataset** holder);
