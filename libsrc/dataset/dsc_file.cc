// Stored datasets: a Dataset kept in a data file and a block-index file.
//
// The rows are stored in blocks of a few hundred rows (about DSC_BLOCK_BYTES
// each), column by column, each column's cells as they lie in memory: a
// block is read and written with one call and decoded with a copy per column,
// not field by field. Variable-length cells (DS_Fittable) are stored only as
// wide as the block's longest value needs.
//
// One codec serves both directions: every routine transfers its part through
// a DS_Stream that encodes (DS_WRITE) or decodes (DS_READ), so the two
// layouts cannot drift apart. The files are private to the process and never
// exchanged: cells are stored in the host's order, which must be
// little-endian, as the counts of the header and the index are.
//
// The files are read and written by position only (pread, pwrite), never
// through their stdio buffers.
//
// Reading trusts nothing: a type, width, length, terminator or offset that
// does not fit fails the read, and long values always get a fresh buffer.
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dataset/dsc.h"

static_assert(std::endian::native == std::endian::little, "stored datasets hold cells in little-endian order");

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kDescBytes = 8;
constexpr size_t kIndexEntry = 16;  // u64 offset, u32 first row, u32 rows
constexpr size_t kFlushBytes = 1u << 20;

// ---- files -----------------------------------------------------------------

bool pread_all(FILE* f, void* p, size_t n, uint64_t at)
{
    auto* b = static_cast<unsigned char*>(p);
    const int fd = fileno(f);
    while (n > 0) {
        if (at > static_cast<uint64_t>(INT64_MAX))
            return false;
        ssize_t got = pread(fd, b, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        b += got;
        n -= static_cast<size_t>(got);
        at += static_cast<uint64_t>(got);
    }
    return true;
}

bool pwrite_all(FILE* f, const void* p, size_t n, uint64_t at)
{
    const auto* b = static_cast<const unsigned char*>(p);
    const int fd = fileno(f);
    while (n > 0) {
        if (at > static_cast<uint64_t>(INT64_MAX))
            return false;
        ssize_t put = pwrite(fd, b, n, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        b += put;
        n -= static_cast<size_t>(put);
        at += static_cast<uint64_t>(put);
    }
    return true;
}

bool file_size(FILE* f, uint64_t* size)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0)
        return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

template <typename V>
bool resize(V* v, size_t n)
{
    try {
        v->resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool empty_files(FILE* data, FILE* index)
{
    if (fflush(data) != 0 || ftruncate(fileno(data), 0) != 0)
        return false;
    if (index && (fflush(index) != 0 || ftruncate(fileno(index), 0) != 0))
        return false;
    return true;
}

// ---- primitives ------------------------------------------------------------

// n bytes at p: appended to the encoding, or taken from it.
bool io(DS_Stream* s, void* p, size_t n)
{
    if (s->direction == DS_WRITE) {
        const auto* b = static_cast<const unsigned char*>(p);
        try {
            s->out.insert(s->out.end(), b, b + n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    if (n > s->size - s->at)
        return false;
    if (n != 0)
        memcpy(p, s->in + s->at, n);
    s->at += n;
    return true;
}

// n zero bytes written, or n bytes skipped that must all be zero.
bool zeros(DS_Stream* s, size_t n)
{
    if (s->direction == DS_WRITE) {
        try {
            s->out.insert(s->out.end(), n, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    if (n > s->size - s->at)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (s->in[s->at + i] != 0)
            return false;
    s->at += n;
    return true;
}

bool x32(DS_Stream* s, uint32_t* v) { return io(s, v, 4); }

bool x64(DS_Stream* s, uint64_t* v) { return io(s, v, 8); }

// A u16 kept in a 4-byte field (zero-extended; reading keeps the low bits).
bool x16in32(DS_Stream* s, uint16_t* v)
{
    uint32_t w = *v;
    if (!x32(s, &w))
        return false;
    *v = static_cast<uint16_t>(w);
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

// The cells of a variable-length column as stored in a block: wide enough for
// a value's length prefix and terminator, aligned, no wider than the column.
bool fitted_ok(ValueType t, uint32_t bw, uint32_t w)
{
    return bw >= min_width(t) && bw <= w && bw % DS_ColumnAlign(t) == 0;
}

// True when the value of a variable-length cell lies within its first bw
// bytes: a terminator there, or a length prefix that fits.
bool cell_fits(ValueType t, const unsigned char* cell, uint32_t bw)
{
    switch (t) {
    case VT_CSTR:
        return memchr(cell, 0, bw) != nullptr;
    case VT_WSTR:
        for (uint32_t i = 0; i + 1 < bw; i += 2)
            if (cell[i] == 0 && cell[i + 1] == 0)
                return true;
        return false;
    case VT_VARCHAR8:
    case VT_VARBIN8:
        return cell[0] <= bw - 1u;
    case VT_VARCHAR16:
    case VT_VARBIN16: {
        uint16_t n;
        memcpy(&n, cell, 2);
        return n <= bw - 2u;
    }
    case VT_VARCHAR32:
    case VT_VARBIN32:
    case VT_WVARCHAR32: {
        uint32_t n;
        memcpy(&n, cell, 4);
        return uint64_t{n} * (t == VT_WVARCHAR32 ? 2 : 1) <= bw - 4u;
    }
    default:
        return false;
    }
}

// Bytes a block stores per cell of a variable-length column for rows
// [r0, r0 + n): what the longest value needs, aligned.
uint32_t fitted_width(const DS_Column* col, uint32_t r0, uint32_t n)
{
    const uint32_t align = DS_ColumnAlign(col->type);
    uint32_t bw = DS_CellNeed(col, r0, n);
    if (bw < min_width(col->type))
        bw = min_width(col->type);
    bw = (bw + align - 1) / align * align;
    return bw < col->width ? bw : col->width;
}

// ---- the codec -------------------------------------------------------------

// A long value: u32 length, then its bytes (2 per unit for type 26). Reading
// gives the cell a fresh buffer (text terminated).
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
    if (bytes > s->size - s->at)
        return false;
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

// One column of a block: rows [r0, r0 + n) of col. A variable-length column
// first gives the width its cells take in the block; then come the n
// indicators (u16 each) and the cells: fixed cells whole, variable-length
// cells that wide (NULL cells as zeros), long values as {u32 length, bytes}
// for the rows that hold one. Reading shapes col (its type and described
// width set) for the n rows first, with its variable-length cells as the
// block stores them; r0 is then 0.
bool xpart(DS_Stream* s, DS_Column* col, uint32_t r0, uint32_t n)
{
    const ValueType t = col->type;
    const bool fitted = DS_Fittable(t);
    uint32_t bw = col->width;
    if (fitted) {
        if (s->direction == DS_WRITE)
            bw = fitted_width(col, r0, n);
        if (!x32(s, &bw) || !fitted_ok(t, bw, col->width))
            return false;
    }
    if (s->direction == DS_READ) {
        // The bytes must be there before room is made for them.
        const uint64_t cell = t == VT_NONE || DS_IsLongType(t) ? 0 : bw;
        if (uint64_t{n} * (sizeof(uint16_t) + cell) > s->size - s->at)
            return false;
        col->width = bw;
        if (DS_AllocColumn(col, n) != DS_OK)
            return false;
    }
    if (!io(s, col->ind + r0, size_t{n} * sizeof(uint16_t)))
        return false;
    if (t == VT_NONE)
        return true;
    if (DS_IsLongType(t)) {
        for (uint32_t r = r0; r < r0 + n; ++r)
            if (col->ind[r] == DS_IND_VALUE && !xlong(s, col, r))
                return false;
        return true;
    }
    if (!fitted)
        return io(s, DS_Cell(col, r0), size_t{n} * bw);
    if (s->direction == DS_READ) {
        if (!io(s, col->data, size_t{n} * bw))
            return false;
        for (uint32_t r = 0; r < n; ++r)
            if (!cell_fits(t, DS_Cell(col, r), bw))
                return false;
        return true;
    }
    // Writing: each cell's first bw bytes; what a NULL cell holds is not kept.
    // Cells narrower than the column's hold each value whole (fitted_width);
    // at the column's width a value must still be seen to fit.
    const bool whole = bw < col->width;
    for (uint32_t r = r0; r < r0 + n; ++r) {
        unsigned char* cell = DS_Cell(col, r);
        if (DS_IsNullInd(col->ind[r])) {
            if (!zeros(s, bw))
                return false;
        } else if (!(whole || cell_fits(t, cell, bw)) || !io(s, cell, bw)) {
            return false;
        }
    }
    return true;
}

// A block: u32 row count, then each column's part. Writing stores rows
// [r0, r0 + n) of ds; reading makes ds (its columns typed and described as
// the stored layout) a Dataset of the block's n rows.
bool xblock(DS_Stream* s, Dataset* ds, uint32_t r0, uint32_t n)
{
    uint32_t rows = n;
    if (!x32(s, &rows) || rows != n || n == 0)
        return false;
    if (s->direction == DS_READ) {
        ds->rows_alloc = n;
        ds->row_count = n;
    }
    for (uint16_t c = 0; c < ds->col_count; ++c)
        if (!xpart(s, &ds->columns[c], r0, n))
            return false;
    return true;
}

// Header: column count (a u16 in a 4-byte field) and row count.
bool xheader(DS_Stream* s, uint16_t* cols, uint32_t* rows) { return x16in32(s, cols) && x32(s, rows); }

// One index entry: where a block begins, its first row and its rows.
bool xentry(DS_Stream* s, DS_BlockRef* e) { return x64(s, &e->offset) && x32(s, &e->first) && x32(s, &e->count); }

// Rows added at the end of a stored dataset: their blocks and index entries
// are gathered in memory and written about kFlushBytes at a time.
struct Sink {
    FILE* data;
    FILE* index;
    uint64_t dataEnd;   // where the data file's next bytes go
    uint64_t indexEnd;  // where the index file's next entry goes
    DS_Stream s;        // blocks not written yet
    DS_Stream ix;       // index entries not written yet
};

bool flush(Sink* k)
{
    if (!k->s.out.empty()) {
        if (!pwrite_all(k->data, k->s.out.data(), k->s.out.size(), k->dataEnd))
            return false;
        k->dataEnd += k->s.out.size();
        k->s.out.clear();
    }
    if (!k->ix.out.empty()) {
        if (!pwrite_all(k->index, k->ix.out.data(), k->ix.out.size(), k->indexEnd))
            return false;
        k->indexEnd += k->ix.out.size();
        k->ix.out.clear();
    }
    return true;
}

// Rows per block for the rows of ds from r0 on: as many as take about
// DSC_BLOCK_BYTES, judged by the first of them.
uint32_t block_rows(const Dataset* ds, uint32_t r0, uint32_t n)
{
    const uint32_t sample = n < 256 ? n : 256;
    uint64_t bytes = 0;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        const DS_Column* col = &ds->columns[c];
        bytes += sizeof(uint16_t);
        if (DS_IsLongType(col->type)) {
            uint64_t sum = 0;
            for (uint32_t r = r0; r < r0 + sample; ++r)
                sum += DS_LongGet(col, r).length;
            bytes += 4 + (sample ? sum / sample : 0) * (col->type == VT_LONGWCHAR ? 2 : 1);
        } else {
            bytes += DS_Fittable(col->type) ? fitted_width(col, r0, sample) : col->width;
        }
    }
    const uint64_t rows = DSC_BLOCK_BYTES / (bytes ? bytes : 1);
    return rows < 1 ? 1 : rows > DSC_BLOCK_ROWS ? DSC_BLOCK_ROWS : static_cast<uint32_t>(rows);
}

// Writes rows [first, first + count) of ds as blocks whose first stored row is
// `stored`.
bool put_rows(Sink* k, Dataset* ds, uint32_t first, uint32_t count, uint32_t stored)
{
    try {
        k->s.out.reserve(kFlushBytes + DSC_BLOCK_BYTES);
    } catch (const std::bad_alloc&) {
        return false;
    }
    k->s.direction = DS_WRITE;
    k->ix.direction = DS_WRITE;
    const uint32_t per = block_rows(ds, first, count);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < per ? count - done : per;
        DS_BlockRef e{k->dataEnd + k->s.out.size(), stored + done, n};
        if (!xentry(&k->ix, &e) || !xblock(&k->s, ds, first + done, n))
            return false;
        done += n;
        if (k->s.out.size() >= kFlushBytes && !flush(k))
            return false;
    }
    return flush(k);
}

// Rewrites the header of a stored dataset.
bool put_header(FILE* data, uint16_t cols, uint32_t rows)
{
    DS_Stream s;
    s.direction = DS_WRITE;
    return xheader(&s, &cols, &rows) && pwrite_all(data, s.out.data(), s.out.size(), 0);
}

// The header and column descriptors of `layout` for a stored dataset of
// `rows` rows, at the start of the files' encoding.
bool put_layout(DS_Stream* s, const Dataset* layout, uint32_t rows)
{
    uint16_t cols = layout->col_count;
    if (!xheader(s, &cols, &rows))
        return false;
    for (uint16_t c = 0; c < cols; ++c) {
        DS_Column desc = layout->columns[c];
        if (!DS_TransferColumnDesc(s, &desc, 0))
            return false;
    }
    return true;
}

// A new stored dataset of ds rows [start, R), its columns described as in
// `layout` (see DS_SerializeAs).
bool write_new(FILE* data, FILE* index, Dataset* ds, const Dataset* layout, uint32_t start)
{
    if (!data || !index || !ds || !layout || !DS_ColsReady(ds) || !DS_ColsReady(layout))
        return false;
    const uint16_t cols = ds->col_count;
    const uint32_t total = ds->row_count;
    // Row numbers are 32-bit signed everywhere above: a stored dataset stops there.
    if (cols == 0 || layout->col_count != cols || start >= total || total > ds->rows_alloc || total - start > INT32_MAX)
        return false;
    for (uint16_t c = 0; c < cols; ++c) {
        const DS_Column& from = ds->columns[c];
        const DS_Column& to = layout->columns[c];
        if (from.type != to.type || !layout_ok(from.type, from.width) || !layout_ok(to.type, to.width))
            return false;
        if (DS_Fittable(from.type) ? to.width < from.width : to.width != from.width)
            return false;
    }
    if (!empty_files(data, index))
        return false;
    Sink k{data, index, 0, 0, {}, {}};
    k.s.direction = DS_WRITE;
    if (!put_layout(&k.s, layout, total - start))
        return false;
    return put_rows(&k, ds, start, total - start, 0);
}

// A Dataset of the stored layout's columns without rows, ready for a block
// to be read into it.
bool shape_like(Dataset* ds, const Dataset* layout)
{
    if (DS_Init(ds, layout->col_count) != DS_OK)
        return false;
    for (uint16_t c = 0; c < layout->col_count; ++c) {
        ds->columns[c].type = layout->columns[c].type;
        ds->columns[c].width = layout->columns[c].width;
    }
    ds->col_count = layout->col_count;
    return true;
}

// The layout and block index of a stored dataset, and the data file's size.
struct Store {
    Dataset layout{};
    uint32_t rows = 0;
    uint64_t end = 0;
    std::vector<DS_BlockRef> blocks;
    ~Store() { DS_Free(&layout); }
};

bool open_store(FILE* data, FILE* index, Store* st)
{
    return DS_ReadLayout(data, &st->layout, &st->rows) && file_size(data, &st->end) &&
           DS_ReadBlockIndex(index, st->layout.col_count, st->rows, st->end, &st->blocks);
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

int DS_ReadLayout(FILE* data, Dataset* model, uint32_t* rows)
{
    if (!data || !model || !rows)
        return 0;
    unsigned char head[kHeaderBytes];
    if (!pread_all(data, head, sizeof head, 0))
        return 0;
    DS_Stream s{DS_READ, head, sizeof head, 0, {}};
    uint16_t cols = 0;
    uint32_t stored = 0;
    if (!xheader(&s, &cols, &stored) || cols == 0)
        return 0;
    std::vector<unsigned char> descs;
    if (!resize(&descs, size_t{cols} * kDescBytes) || !pread_all(data, descs.data(), descs.size(), kHeaderBytes))
        return 0;
    if (DS_Init(model, cols) != DS_OK)
        return 0;
    model->col_count = cols;
    DS_Stream d{DS_READ, descs.data(), descs.size(), 0, {}};
    for (uint16_t c = 0; c < cols; ++c) {
        if (!DS_TransferColumnDesc(&d, &model->columns[c], 0)) {
            DS_Free(model);
            return 0;
        }
    }
    *rows = stored;
    return 1;
}

int DS_ReadBlockIndex(FILE* index, uint16_t cols, uint32_t rows, uint64_t dataEnd, std::vector<DS_BlockRef>* refs)
{
    if (!index || !refs || cols == 0)
        return 0;
    refs->clear();
    uint64_t size;
    if (!file_size(index, &size) || size % kIndexEntry != 0 || size / kIndexEntry > rows)
        return 0;
    std::vector<unsigned char> bytes;
    if (!resize(&bytes, static_cast<size_t>(size)) || !resize(refs, static_cast<size_t>(size / kIndexEntry)) ||
        (size && !pread_all(index, bytes.data(), bytes.size(), 0)))
        return 0;
    // The blocks follow one another from the end of the column descriptors
    // and hold the rows in order, every row once.
    DS_Stream s{DS_READ, bytes.data(), bytes.size(), 0, {}};
    uint64_t at = kHeaderBytes + uint64_t{cols} * kDescBytes;
    uint32_t next = 0;
    for (DS_BlockRef& e : *refs) {
        if (!xentry(&s, &e) || e.offset < at || e.first != next || e.count == 0 || e.count > rows - next)
            return 0;
        at = e.offset + 1;
        next += e.count;
    }
    if (next != rows || (!refs->empty() && refs->back().offset >= dataEnd)) {
        refs->clear();
        return 0;
    }
    return 1;
}

int DS_ReadBlock(FILE* data, const Dataset* layout, const DS_BlockRef& ref, uint64_t end, Dataset* ds)
{
    if (!data || !layout || !ds || !DS_ColsReady(layout) || end <= ref.offset || end - ref.offset > DS_MAX_BLOCK)
        return 0;
    std::vector<unsigned char> bytes;
    if (!resize(&bytes, static_cast<size_t>(end - ref.offset)) ||
        !pread_all(data, bytes.data(), bytes.size(), ref.offset))
        return 0;
    Dataset block;
    DS_Init(&block, 0);
    DS_Stream s{DS_READ, bytes.data(), bytes.size(), 0, {}};
    // Every byte up to the next block belongs to this one.
    if (!shape_like(&block, layout) || !xblock(&s, &block, 0, ref.count) || s.at != s.size) {
        DS_Free(&block);
        return 0;
    }
    DS_Free(ds);
    *ds = block;
    return 1;
}

int DS_Serialize(uint32_t direction, FILE* data, FILE* index, Dataset* ds, int32_t start, int32_t count)
{
    if (!data || !index || !ds || start < 0)
        return 0;
    if (direction == DS_WRITE)
        return write_new(data, index, ds, ds, static_cast<uint32_t>(start)) ? 1 : 0;
    if (direction != DS_READ)
        return 0;
    Store st;
    if (!open_store(data, index, &st) || static_cast<uint32_t>(start) >= st.rows)
        return 0;
    const auto first = static_cast<uint32_t>(start);
    uint32_t k = st.rows - first;
    if (count > 0 && static_cast<uint32_t>(count) < k)
        k = static_cast<uint32_t>(count);
    Dataset* target = ds;
    if (DS_CreateLike(&target, &st.layout, k) != DS_OK)
        return 0;
    Dataset block;
    DS_Init(&block, 0);
    bool ok = true;
    for (size_t b = 0; ok && b < st.blocks.size() && ds->row_count < k; ++b) {
        const DS_BlockRef& e = st.blocks[b];
        const uint32_t row = first + ds->row_count;
        if (row >= e.first + e.count)
            continue;
        const uint64_t end = b + 1 < st.blocks.size() ? st.blocks[b + 1].offset : st.end;
        const uint32_t from = row - e.first;
        const uint32_t n = e.count - from < k - ds->row_count ? e.count - from : k - ds->row_count;
        ok = DS_ReadBlock(data, &st.layout, e, end, &block) &&
             DS_CopyRowsResized(ds, &block, ds->row_count, from, n, 1) == DS_OK;
    }
    DS_Free(&block);
    return ok && ds->row_count == k ? 1 : 0;
}

int DS_SerializeAs(FILE* data, FILE* index, Dataset* ds, const Dataset* layout)
{
    return write_new(data, index, ds, layout, 0) ? 1 : 0;
}

int DS_AppendRows(FILE* data, FILE* index, Dataset* ds)
{
    if (!data || !index || !ds)
        return 0;
    const uint32_t n = ds->row_count;
    if (n == 0)
        return 1;
    if (!DS_ColsReady(ds) || n > ds->rows_alloc)
        return 0;
    Dataset layout;
    uint32_t stored = 0;
    if (!DS_ReadLayout(data, &layout, &stored))
        return 0;
    // The rows must match the stored column layout.
    bool same = layout.col_count == ds->col_count;
    for (uint16_t c = 0; same && c < ds->col_count; ++c)
        same = layout.columns[c].type == ds->columns[c].type && layout.columns[c].width == ds->columns[c].width;
    DS_Free(&layout);
    uint64_t end, indexEnd;
    if (!same || uint64_t{stored} + n > INT32_MAX || !file_size(data, &end) || !file_size(index, &indexEnd) ||
        indexEnd % kIndexEntry != 0)
        return 0;
    Sink k{data, index, end, indexEnd, {}, {}};
    return put_rows(&k, ds, 0, n, stored) && put_header(data, ds->col_count, stored + n) ? 1 : 0;
}

int DS_SerializeByColumn(uint32_t direction, FILE* data, Dataset* ds)
{
    if (!data || !ds)
        return 0;
    if (direction == DS_WRITE) {
        // The header, the descriptors and every row as one block.
        if (!DS_ColsReady(ds) || ds->row_count > ds->rows_alloc || !empty_files(data, nullptr))
            return 0;
        DS_Stream s;
        s.direction = DS_WRITE;
        if (!put_layout(&s, ds, ds->row_count))
            return 0;
        if (ds->col_count != 0 && ds->row_count != 0 && !xblock(&s, ds, 0, ds->row_count))
            return 0;
        return pwrite_all(data, s.out.data(), s.out.size(), 0) ? 1 : 0;
    }
    if (direction != DS_READ)
        return 0;
    uint64_t size;
    std::vector<unsigned char> bytes;
    if (!file_size(data, &size) || size > DS_MAX_BLOCK || !resize(&bytes, static_cast<size_t>(size)) ||
        (size && !pread_all(data, bytes.data(), bytes.size(), 0)))
        return 0;
    DS_Stream s{DS_READ, bytes.data(), bytes.size(), 0, {}};
    uint16_t cols = 0;
    uint32_t rows = 0;
    if (!xheader(&s, &cols, &rows))
        return 0;
    if (cols == 0 || rows == 0)
        return DS_Init(ds, 0) == DS_OK ? 1 : 0;
    Dataset layout;
    if (DS_Init(&layout, cols) != DS_OK)
        return 0;
    layout.col_count = cols;
    bool ok = true;
    for (uint16_t c = 0; ok && c < cols; ++c)
        ok = DS_TransferColumnDesc(&s, &layout.columns[c], 0) != 0;
    Dataset block;
    DS_Init(&block, 0);
    ok = ok && shape_like(&block, &layout) && xblock(&s, &block, 0, rows) && s.at == s.size;
    // The cells as wide as the descriptors say.
    Dataset* target = ds;
    ok = ok && DS_CreateLike(&target, &layout, rows) == DS_OK && DS_CopyRowsResized(ds, &block, 0, 0, rows, 1) == DS_OK;
    DS_Free(&block);
    DS_Free(&layout);
    return ok ? 1 : 0;
}
