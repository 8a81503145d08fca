// Dataset row operations: records, row insertion, comparison, copies, append,
// cloning, shaping and reversal. Rows move with block moves of whole column
// ranges; long values (types 15, 16, 26) are either duplicated or handed over,
// so that every owned buffer stays with exactly one cell.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "dataset/dsc.h"

namespace {

bool same_layout(const Dataset* a, const Dataset* b)
{
    if (a->col_count != b->col_count || a->col_count == 0)
        return false;
    for (uint16_t c = 0; c < a->col_count; ++c) {
        if (a->columns[c].type != b->columns[c].type || a->columns[c].width != b->columns[c].width)
            return false;
        if (DS_IsLongType(a->columns[c].type) && a->columns[c].width < sizeof(DS_LongCell))
            return false;
    }
    return true;
}

// Same types, and the same widths except for columns of variable-length
// values, whose values in src rows [j, j + count) must fit dst's cells.
bool fits_layout(const Dataset* dst, const Dataset* src, uint32_t j, uint32_t count)
{
    if (dst->col_count != src->col_count || dst->col_count == 0 || static_cast<uint64_t>(j) + count > src->row_count)
        return false;
    for (uint16_t c = 0; c < dst->col_count; ++c) {
        const DS_Column* d = &dst->columns[c];
        const DS_Column* s = &src->columns[c];
        if (d->type != s->type)
            return false;
        if (DS_IsLongType(d->type) && d->width < sizeof(DS_LongCell))
            return false;
        if (d->width == s->width)
            continue;
        // No value needs more than its own cell: a wider one holds it.
        if (!DS_Fittable(d->type) || (d->width < s->width && d->width < DS_CellNeed(s, j, count)))
            return false;
    }
    return true;
}

// Blocks from a quarter of a large page on are taken in large pages: a big
// column is written once, page by page, and taking in fresh small pages one
// by one costs more than writing them.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kLargeFrom = kLargePage / 4;

// A block of at least `bytes` bytes for a column, released with free(); null
// when memory runs out.
unsigned char* alloc_block(size_t bytes)
{
    if (bytes < kLargeFrom)
        return static_cast<unsigned char*>(malloc(bytes));
    const size_t round = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    void* p = aligned_alloc(kLargePage, round);
    if (p)
        madvise(p, round, MADV_HUGEPAGE);
    return static_cast<unsigned char*>(p);
}

// A larger block holding the first `keep` bytes of old, which is released;
// null (old untouched) when memory runs out. Only the bytes kept are copied.
unsigned char* grow_block(void* old, size_t keep, size_t bytes)
{
    if (bytes < kLargeFrom)
        return static_cast<unsigned char*>(realloc(old, bytes));
    unsigned char* p = alloc_block(bytes);
    if (!p)
        return nullptr;
    if (keep)
        memcpy(p, old, keep);
    free(old);
    return p;
}

void clear_long(DS_Column* col, uint32_t row)
{
    DS_LongCell lc = DS_LongGet(col, row);
    free(lc.ptr);
    DS_LongSet(col, row, DS_LongCell{0, 0, nullptr});
}

}  // namespace

void DS_ClearLongs(DS_Column* col, uint32_t from, uint32_t to)
{
    if (!DS_IsLongType(col->type) || !col->data)
        return;
    for (uint32_t r = from; r < to; ++r) {
        DS_LongCell lc = DS_LongGet(col, r);
        if (lc.ptr)
            clear_long(col, r);
    }
}

int DS_LongDup(const DS_Column* col, uint32_t row, void** out)
{
    DS_LongCell lc = DS_LongGet(col, row);
    *out = nullptr;
    if (!lc.ptr)
        return DS_OK;
    size_t unit = col->type == VT_LONGWCHAR ? 2 : 1;
    size_t bytes = static_cast<size_t>(lc.length) * unit;
    // Text values keep a terminator behind their bytes.
    size_t term = col->type == VT_LONGBINARY ? 0 : unit;
    auto* p = static_cast<unsigned char*>(malloc(bytes + term ? bytes + term : 1));
    if (!p)
        return ERR_S1001;
    memcpy(p, lc.ptr, bytes);
    memset(p + bytes, 0, term);
    *out = p;
    return DS_OK;
}

Dataset* DS_New() { return static_cast<Dataset*>(calloc(1, sizeof(Dataset))); }

void DS_Delete(Dataset* ds)
{
    if (!ds)
        return;
    DS_Free(ds);
    free(ds);
}

int DS_RowInsertNull(Dataset* ds, uint32_t i)
{
    if (!ds || ds->col_count == 0 || !DS_ColsReady(ds) || ds->row_count >= ds->rows_alloc || i > ds->row_count)
        return ERR_S1000;
    const uint32_t n = ds->row_count;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        DS_Column* col = &ds->columns[c];
        // Cell n is about to be overwritten (or becomes row i): drop whatever it held.
        if (DS_IsLongType(col->type))
            clear_long(col, n);
        if (i < n) {
            memmove(DS_Cell(col, i + 1), DS_Cell(col, i), static_cast<size_t>(n - i) * col->width);
            memmove(col->ind + i + 1, col->ind + i, static_cast<size_t>(n - i) * sizeof(uint16_t));
            memset(DS_Cell(col, i), 0, col->width);
        }
        col->ind[i] = DS_IND_NULL;
    }
    ds->row_count = n + 1;
    return DS_OK;
}

int DS_RowCompare(const Dataset* a, uint32_t i, const Dataset* b, uint32_t j, uint32_t* equal)
{
    if (!a || !b || !equal || !DS_ColsReady(a) || !DS_ColsReady(b) || !same_layout(a, b))
        return ERR_S1000;
    if (i >= a->row_count || j >= b->row_count)
        return ERR_S1000;
    *equal = 0;
    for (uint16_t c = 0; c < a->col_count; ++c) {
        const DS_Column* ca = &a->columns[c];
        const DS_Column* cb = &b->columns[c];
        bool na = DS_IsNullInd(ca->ind[i]), nb = DS_IsNullInd(cb->ind[j]);
        if (na != nb)
            return DS_OK;
        if (na)
            continue;
        if (DS_IsLongType(ca->type) || DS_Fittable(ca->type)) {
            // The values, not what a cell holds behind one that ends early.
            if (DS_IsLongType(ca->type) && DS_LongGet(ca, i).length != DS_LongGet(cb, j).length)
                return DS_OK;
            const unsigned char *va, *vb;
            uint32_t la, lb;
            DS_CellValue(ca, i, &va, &la);
            DS_CellValue(cb, j, &vb, &lb);
            if (la != lb || (la && memcmp(va, vb, la) != 0))
                return DS_OK;
        } else if (memcmp(DS_Cell(ca, i), DS_Cell(cb, j), ca->width) != 0) {
            return DS_OK;
        }
    }
    *equal = 1;
    return DS_OK;
}

namespace {

int copy_rows(Dataset* dst, Dataset* src, uint32_t i, uint32_t j, uint32_t count, int32_t move, bool resize)
{
    if (!dst || !src || !DS_ColsReady(dst) || !DS_ColsReady(src))
        return ERR_S1000;
    if (!(resize ? fits_layout(dst, src, j, count) : same_layout(dst, src)))
        return ERR_S1000;
    if (static_cast<uint64_t>(j) + count > src->row_count || i > dst->row_count ||
        static_cast<uint64_t>(i) + count > dst->rows_alloc)
        return ERR_S1000;
    if (count == 0)
        return DS_OK;
    if (dst == src) {
        if (i == j)
            return DS_OK;  // a range onto itself
        if (i < j + count && j < i + count)
            return ERR_S1000;
    }
    int rc = DS_OK;
    for (uint16_t c = 0; c < dst->col_count; ++c) {
        DS_Column* d = &dst->columns[c];
        DS_Column* s = &src->columns[c];
        const bool lng = DS_IsLongType(d->type);
        if (lng)
            DS_ClearLongs(d, i, i + count);
        if (d->width == s->width) {
            memcpy(DS_Cell(d, i), DS_Cell(s, j), static_cast<size_t>(count) * d->width);
        } else {
            // Cells of another width: each value fits (checked above), the
            // rest of a wider cell is zeros.
            const size_t n = d->width < s->width ? d->width : s->width;
            for (uint32_t k = 0; k < count; ++k) {
                unsigned char* to = DS_Cell(d, i + k);
                memcpy(to, DS_Cell(s, j + k), n);
                if (d->width > n)
                    memset(to + n, 0, d->width - n);
            }
        }
        memcpy(d->ind + i, s->ind + j, static_cast<size_t>(count) * sizeof(uint16_t));
        if (!lng)
            continue;
        for (uint32_t k = 0; k < count; ++k) {
            if (move) {  // the value changes owner
                DS_LongCell lc = DS_LongGet(s, j + k);
                lc.ptr = nullptr;
                DS_LongSet(s, j + k, lc);
                continue;
            }
            DS_LongCell lc = DS_LongGet(d, i + k);
            void* p = nullptr;
            if (lc.ptr && !DS_IsNullInd(s->ind[j + k]) && rc == DS_OK) {
                if (DS_LongDup(s, j + k, &p) != DS_OK)
                    rc = ERR_S1001;
            }
            if (rc != DS_OK) {
                // Never share src's buffer: the cells left are made NULL and empty.
                d->ind[i + k] = DS_IND_NULL;
                lc.length = 0;
            }
            lc.ptr = p;
            DS_LongSet(d, i + k, lc);
        }
        if (rc != DS_OK)
            return rc;
    }
    if (i + count > dst->row_count)
        dst->row_count = i + count;
    return DS_OK;
}

}  // namespace

int DS_CopyRows(Dataset* dst, Dataset* src, uint32_t i, uint32_t j, uint32_t count, int32_t move)
{
    return copy_rows(dst, src, i, j, count, move, false);
}

int DS_CopyRowsResized(Dataset* dst, Dataset* src, uint32_t i, uint32_t j, uint32_t count, int32_t move)
{
    return copy_rows(dst, src, i, j, count, move, true);
}

int DS_RowCopy(Dataset* dst, Dataset* src, uint32_t i, uint32_t j, int32_t move)
{
    if (!dst || !src || j >= src->row_count || dst->rows_alloc == 0)
        return ERR_S1000;
    if (i >= dst->row_count)
        i = dst->row_count;
    if (i >= dst->rows_alloc)
        return ERR_S1000;
    return DS_CopyRows(dst, src, i, j, 1, move);
}

int DS_Append(Dataset* dst, Dataset* src)
{
    if (!dst || !src || dst == src)
        return ERR_S1000;
    if (src->row_count == 0)
        return DS_OK;
    if (!DS_ColsReady(dst) || !DS_ColsReady(src) || !same_layout(dst, src) || src->row_count > src->rows_alloc ||
        dst->row_count > dst->rows_alloc)
        return ERR_S1000;
    const uint64_t sum64 = static_cast<uint64_t>(dst->row_count) + src->row_count;
    if (sum64 > UINT32_MAX)
        return ERR_S1001;
    const uint32_t sum = static_cast<uint32_t>(sum64);
    const uint16_t nc = dst->col_count;

    // Allocate every new column first, so that a failure changes nothing.
    auto* fresh = static_cast<DS_Column*>(calloc(nc, sizeof(DS_Column)));
    if (!fresh)
        return ERR_S1001;
    for (uint16_t c = 0; c < nc; ++c) {
        fresh[c].type = dst->columns[c].type;
        fresh[c].width = dst->columns[c].width;
        if (DS_AllocColumn(&fresh[c], sum) != DS_OK) {
            for (uint16_t k = 0; k < c; ++k)
                DS_FreeColumn(&fresh[k], 0);
            free(fresh);
            return ERR_S1001;
        }
    }
    for (uint16_t c = 0; c < nc; ++c) {
        DS_Column* d = &dst->columns[c];
        DS_Column* s = &src->columns[c];
        DS_Column* f = &fresh[c];
        const size_t w = d->width;
        if (dst->row_count) {
            memcpy(f->data, d->data, dst->row_count * w);
            memcpy(f->ind, d->ind, dst->row_count * sizeof(uint16_t));
        }
        memcpy(f->data + dst->row_count * w, s->data, src->row_count * w);
        memcpy(f->ind + dst->row_count, s->ind, src->row_count * sizeof(uint16_t));
        if (DS_IsLongType(d->type)) {
            DS_ClearLongs(d, dst->row_count, dst->rows_alloc);  // cells beyond the rows are dropped
            for (uint32_t r = 0; r < src->row_count; ++r) {
                DS_LongCell lc = DS_LongGet(s, r);
                lc.ptr = nullptr;
                DS_LongSet(s, r, lc);
            }
        }
        free(d->data);
        free(d->ind);
        d->data = f->data;
        d->ind = f->ind;
    }
    free(fresh);
    dst->row_count = sum;
    dst->rows_alloc = sum;
    return DS_OK;
}

int DS_Clone(Dataset** out, const Dataset* src)
{
    if (!out || !src || !DS_ColsReady(src))
        return ERR_S1000;
    Dataset* d = DS_New();
    if (!d || DS_Init(d, src->cols_alloc) != DS_OK) {
        free(d);
        return ERR_S1001;
    }
    if (src->rows_alloc == 0 || src->col_count == 0) {
        *out = d;
        return DS_OK;
    }
    for (uint16_t c = 0; c < src->col_count; ++c) {
        d->columns[c].type = src->columns[c].type;
        d->columns[c].width = src->columns[c].width;
    }
    d->col_count = src->col_count;
    if (DS_AllocRows(d, src->rows_alloc) != DS_OK) {
        DS_Delete(d);
        return ERR_S1001;
    }
    d->row_count = src->row_count;
    for (uint16_t c = 0; c < src->col_count; ++c) {
        const DS_Column* s = &src->columns[c];
        DS_Column* dc = &d->columns[c];
        memcpy(dc->data, s->data, static_cast<size_t>(src->rows_alloc) * s->width);
        memcpy(dc->ind, s->ind, static_cast<size_t>(src->rows_alloc) * sizeof(uint16_t));
        if (!DS_IsLongType(s->type))
            continue;
        int rc = DS_OK;
        for (uint32_t r = 0; r < src->rows_alloc; ++r) {
            DS_LongCell lc = DS_LongGet(dc, r);
            void* p = nullptr;
            if (rc == DS_OK && lc.ptr && !DS_IsNullInd(s->ind[r]) && DS_LongDup(s, r, &p) != DS_OK)
                rc = ERR_S1001;
            lc.ptr = p;  // src's buffers are never shared
            DS_LongSet(dc, r, lc);
        }
        if (rc != DS_OK) {
            DS_Delete(d);
            return rc;
        }
    }
    *out = d;
    return DS_OK;
}

int DS_CreateLike(Dataset** target, const Dataset* model, uint32_t n)
{
    if (!target || !model || model->col_count > model->cols_alloc || (model->col_count && !model->columns))
        return ERR_S1000;
    Dataset* d = *target;
    const bool fresh = d == nullptr;
    if (fresh) {
        d = DS_New();
        if (!d)
            return ERR_S1001;
    } else {
        if (d == model)
            return ERR_S1000;
        DS_Free(d);
    }
    int rc = DS_Init(d, model->cols_alloc);
    if (rc == DS_OK) {
        for (uint16_t c = 0; c < model->col_count; ++c) {
            d->columns[c].type = model->columns[c].type;
            d->columns[c].width = model->columns[c].width;
        }
        d->col_count = model->col_count;
        rc = DS_AllocRows(d, n);
    }
    if (rc != DS_OK) {
        DS_Free(d);
        if (fresh)
            free(d);
        return rc;
    }
    *target = d;
    return DS_OK;
}

int DS_Reserve(Dataset* ds, uint32_t rows)
{
    if (!ds || !DS_ColsReady(ds))
        return ERR_S1000;
    if (rows < ds->row_count)
        rows = ds->row_count;
    const uint32_t had = ds->rows_alloc;
    if (rows == had)
        return DS_OK;
    if (rows == 0) {
        for (uint16_t c = 0; c < ds->col_count; ++c)
            DS_FreeColumn(&ds->columns[c], had);
        ds->rows_alloc = 0;
        return DS_OK;
    }
    // Long values in the room beyond the rows are released: only the rows
    // are kept.
    for (uint16_t c = 0; c < ds->col_count; ++c)
        DS_ClearLongs(&ds->columns[c], ds->row_count, had);
    // Every column is resized. When a column cannot grow, the earlier ones
    // stay larger than rows_alloc says, which is harmless: cells beyond it
    // are never read and hold no long buffer. A block that cannot shrink is
    // kept as it is.
    const bool grow = rows > had;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        DS_Column* col = &ds->columns[c];
        const size_t w = col->width;
        size_t bytes;
        if (__builtin_mul_overflow(static_cast<size_t>(rows), w, &bytes) ||
            __builtin_add_overflow(bytes, static_cast<size_t>(1), &bytes) || bytes > DS_MAX_BLOCK)
            return ERR_S1001;
        const size_t kept = static_cast<size_t>(ds->row_count) * w;
        if (auto* data =
                grow ? grow_block(col->data, kept, bytes) : static_cast<unsigned char*>(realloc(col->data, bytes)))
            col->data = data;
        else if (grow)
            return ERR_S1001;
        // Long cells beyond the rows hold no buffer; other cells beyond them
        // are left as they come, untouched until a row is written there.
        if (grow && DS_IsLongType(col->type))
            memset(col->data + kept, 0, static_cast<size_t>(rows - ds->row_count) * w);
        const size_t indBytes = static_cast<size_t>(rows) * sizeof(uint16_t);
        const size_t indKept = static_cast<size_t>(ds->row_count) * sizeof(uint16_t);
        if (auto* ind = reinterpret_cast<uint16_t*>(grow ? grow_block(col->ind, indKept, indBytes)
                                                         : static_cast<unsigned char*>(realloc(col->ind, indBytes))))
            col->ind = ind;
        else if (grow)
            return ERR_S1001;
    }
    ds->rows_alloc = rows;
    return DS_OK;
}

bool DS_Fittable(ValueType t)
{
    switch (t) {
    case VT_CSTR:
    case VT_WSTR:
    case VT_VARCHAR8:
    case VT_VARCHAR16:
    case VT_VARCHAR32:
    case VT_VARBIN8:
    case VT_VARBIN16:
    case VT_VARBIN32:
    case VT_WVARCHAR32:
        return true;
    default:
        return false;
    }
}

namespace {

// The largest of `extra` + bytes(cell) over the valued cells of rows
// [from, from + count), at most the width.
template <typename Bytes>
uint32_t most_needed(const DS_Column* col, uint32_t from, uint32_t count, uint32_t extra, Bytes bytes)
{
    const uint32_t w = col->width;
    uint32_t need = 0;
    for (uint32_t r = from; r < from + count; ++r) {
        if (DS_IsNullInd(col->ind[r]))
            continue;
        const uint64_t n = uint64_t{extra} + bytes(DS_Cell(col, r));
        if (n >= w)
            return w;
        if (n > need)
            need = static_cast<uint32_t>(n);
    }
    return need;
}

}  // namespace

uint32_t DS_CellNeed(const DS_Column* col, uint32_t from, uint32_t count)
{
    const uint32_t w = col->width;
    // A terminated value keeps its terminator; a cell too small for one is
    // taken whole. A length prefix counts as far as the cell holds.
    switch (col->type) {
    case VT_CSTR:
        return most_needed(col, from, count, 1,
                           [w](const unsigned char* cell) { return strnlen(reinterpret_cast<const char*>(cell), w); });
    case VT_WSTR:
        return most_needed(col, from, count, 2, [w](const unsigned char* cell) {
            size_t n = 0;
            while (n + 1 < w && (cell[n] || cell[n + 1]))
                n += 2;
            return n;
        });
    case VT_VARCHAR8:
    case VT_VARBIN8:
        return most_needed(col, from, count, 1, [](const unsigned char* cell) { return size_t{cell[0]}; });
    case VT_VARCHAR16:
    case VT_VARBIN16:
        return most_needed(col, from, count, 2, [](const unsigned char* cell) {
            uint16_t n;
            memcpy(&n, cell, 2);
            return size_t{n};
        });
    case VT_VARCHAR32:
    case VT_VARBIN32:
    case VT_WVARCHAR32: {
        const size_t unit = col->type == VT_WVARCHAR32 ? 2 : 1;
        return most_needed(col, from, count, 4, [unit](const unsigned char* cell) {
            uint32_t n;
            memcpy(&n, cell, 4);
            return n * unit;
        });
    }
    default:
        return w;
    }
}

int DS_ColSetWidth(Dataset* ds, uint16_t c, uint32_t width)
{
    if (!ds || c >= ds->col_count || !DS_ColsReady(ds))
        return ERR_S1000;
    DS_Column* col = &ds->columns[c];
    const uint32_t w = col->width;
    if (width == w)
        return DS_OK;
    const uint32_t align = DS_ColumnAlign(col->type);
    const uint32_t least = DS_PrefixSize(col->type) + (col->type == VT_WSTR ? 2 : col->type == VT_CSTR ? 1 : 0);
    if (!DS_Fittable(col->type) || width < least || width % align != 0)
        return ERR_S1000;
    if (ds->rows_alloc == 0) {
        col->width = width;
        return DS_OK;
    }
    if (width < w && DS_CellNeed(col, 0, ds->row_count) > width)
        return ERR_S1000;
    size_t bytes;
    if (__builtin_mul_overflow(static_cast<size_t>(ds->rows_alloc), static_cast<size_t>(width), &bytes) ||
        __builtin_add_overflow(bytes, static_cast<size_t>(1), &bytes) || bytes > DS_MAX_BLOCK)
        return ERR_S1001;
    unsigned char* data = col->data;
    const uint32_t rows = ds->row_count;
    if (width > w) {
        // A new block with only the rows copied: the room beyond them stays
        // untouched (a realloc would copy the whole old block).
        unsigned char* wider = alloc_block(bytes);
        if (!wider)
            return ERR_S1001;
        for (uint32_t r = 0; r < rows; ++r) {
            unsigned char* to = wider + static_cast<size_t>(r) * width;
            memcpy(to, data + static_cast<size_t>(r) * w, w);
            memset(to + w, 0, width - w);
        }
        free(data);
        data = wider;
    } else {
        for (uint32_t r = 0; r < rows; ++r)
            memmove(data + static_cast<size_t>(r) * width, data + static_cast<size_t>(r) * w, width);
        if (auto* smaller = static_cast<unsigned char*>(realloc(data, bytes)))
            data = smaller;
    }
    col->data = data;
    col->width = width;
    return DS_OK;
}

int DS_Reverse(Dataset** p)
{
    if (!p || !*p)
        return ERR_S1000;
    Dataset* old = *p;
    Dataset* rev = nullptr;
    int rc = DS_CreateLike(&rev, old, old->rows_alloc);
    for (uint32_t k = 0; rc == DS_OK && k < old->row_count; ++k)
        rc = DS_RowCopy(rev, old, k, old->row_count - 1 - k, 0);
    if (rc != DS_OK) {
        DS_Delete(rev);
        return rc;
    }
    DS_Delete(old);
    *p = rev;
    return DS_OK;
}
