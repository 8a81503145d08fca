// Dataset column operations: joining, inserting, removing, copying and widening
// columns, reading one cell, narrowing wide text and cutting values to a
// maximum length. Lengths read from cells are bounded by the cell, so a
// damaged length never leads outside the buffer.
#include <cstdlib>
#include <cstring>

#include "dataset/dsc.h"
#include "util/util.h"

namespace {

// Reshapes a dataset's columns in place and reads or cuts the values in their cells. The
// operations check their arguments first, mostly through DS_ColsReady, and return an error code.
// Where a column gets a new shape, its replacement is filled completely before the old one is
// freed, so a failed allocation leaves that column as it was. DS_Truncate relies on DS_ColWiden to
// give fixed values a length prefix, then on DS_CellValue to bound prefixed lengths. Each data
// array, indicator array and long buffer has one owner, so moving a column record also moves the
// duty to free it.
uint16_t unit_at(const unsigned char* p, size_t i)
{
    uint16_t u;
    memcpy(&u, p + 2 * i, 2);
    return u;
}

// UTF-16 units before a zero unit, at most max.
size_t wide_len(const unsigned char* p, size_t max)
{
    size_t n = 0;
    while (n < max && unit_at(p, n) != 0)
        ++n;
    return n;
}

// Longest prefix of at most max units that does not split a surrogate pair.
size_t wide_cut(const unsigned char* p, size_t units, size_t max)
{
    // From here on max is less than units, so the unit at index max, read below, exists.
    if (units <= max)
        return units;
    size_t n = max;
    // With 5 units, max 3 and a pair at indexes 2 and 3, the cut falls back to 2. A max of 1 on a
    // leading pair gives 0, so the result can be empty.
    if (n > 0 && (unit_at(p, n - 1) & 0xFC00) == 0xD800 && (unit_at(p, n) & 0xFC00) == 0xDC00)
        --n;
    return n;
}

// The copy through memcpy makes the read valid at any address; a prefix in a packed cell need not
// be aligned.
uint32_t get_u32(const unsigned char* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
void set_u32(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }
uint16_t get_u16(const unsigned char* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
void set_u16(unsigned char* p, uint16_t v) { memcpy(p, &v, 2); }

// size must be 1, 2 or 4 as DS_PrefixSize returns it; anything other than 1 or 2 is read as 4
// bytes. The caller checks that the cell is that wide.
uint32_t get_prefix(const unsigned char* cell, uint32_t size)
{
    return size == 1 ? cell[0] : size == 2 ? get_u16(cell) : get_u32(cell);
}
// Counterpart of get_prefix. The casts drop high bits, so v must fit the prefix; DS_Truncate only
// stores a length shorter than the one it read.
void set_prefix(unsigned char* cell, uint32_t size, uint32_t v)
{
    if (size == 1)
        cell[0] = static_cast<unsigned char>(v);
    else if (size == 2)
        set_u16(cell, static_cast<uint16_t>(v));
    else
        set_u32(cell, v);
}

// UTF-8 types, whose values must be cut on a character boundary. Wide text goes through wide_cut
// instead, and binary can be cut at any byte.
bool is_text(ValueType t)
{
    return t == VT_CSTR || t == VT_LONGCHAR || t == VT_VARCHAR8 || t == VT_VARCHAR16 || t == VT_VARCHAR32;
}

// A new column of the given shape for rows rows, indicators copied from old.
int new_column_like(const DS_Column* old, uint32_t rows, ValueType t, uint32_t w, DS_Column* out)
{
    out->type = t;
    out->width = w;
    out->data = nullptr;
    out->ind = nullptr;
    // Both pointers are null before this call, so the allocation starts from a record that owns
    // nothing.
    if (DS_AllocColumn(out, rows) != DS_OK)
        return ERR_S1001;
    if (rows)
        memcpy(out->ind, old->ind, static_cast<size_t>(rows) * sizeof(uint16_t));
    return DS_OK;
}

// Truncates the text of a UTF-8 value of len bytes at p to m bytes on a
// character boundary; returns the new length.
uint32_t cut_text(const unsigned char* p, uint32_t len, uint32_t m)
{
    return static_cast<uint32_t>(utf8_cut(reinterpret_cast<const char*>(p), len, m));
}

}  // namespace

// Precondition check shared by the column and row operations: the column records exist, and once
// rows are allocated each column in use has both its arrays. It looks at neither widths nor cell
// contents.
bool DS_ColsReady(const Dataset* ds)
{
    if (ds->col_count > ds->cols_alloc || (ds->col_count > 0 && !ds->columns))
        return false;
    // Without allocated rows the arrays may be missing, so callers must not touch data or ind when
    // rows_alloc is 0.
    if (ds->rows_alloc == 0)
        return true;
    for (uint16_t c = 0; c < ds->col_count; ++c)
        if (!ds->columns[c].data || !ds->columns[c].ind)
            return false;
    return true;
}

// Points value at the bytes in place, without prefix or terminator, and gives their size in bytes
// even for wide text. The caller must not free the pointer, and it goes stale when the cell or its
// column is replaced. A NULL cell gives a null pointer and 0 bytes; row is not checked here.
void DS_CellValue(const DS_Column* col, uint32_t row, const unsigned char** value, uint32_t* bytes)
{
    *value = nullptr;
    *bytes = 0;
    if (DS_IsNullInd(col->ind[row]))
        return;
    const unsigned char* cell = DS_Cell(col, row);
    const uint32_t w = col->width;
    if (DS_IsLongType(col->type)) {
        DS_LongCell lc = DS_LongGet(col, row);
        if (!lc.ptr)
            return;
        // The stored length counts units: 5 units of VT_LONGWCHAR are 10 bytes. The 64-bit product
        // cannot wrap before it is limited to 32 bits.
        uint64_t n = static_cast<uint64_t>(lc.length) * (col->type == VT_LONGWCHAR ? 2 : 1);
        *value = static_cast<const unsigned char*>(lc.ptr);
        *bytes = n > UINT32_MAX ? UINT32_MAX - 1 : static_cast<uint32_t>(n);
        return;
    }
    *value = cell;
    // The search for the terminator stops at the cell's end, so a text that fills its cell without
    // one is returned whole.
    if (col->type == VT_CSTR) {
        *bytes = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(cell), w));
    } else if (col->type == VT_WSTR) {
        *bytes = static_cast<uint32_t>(2 * wide_len(cell, w / 2));
    } else if (uint32_t ps = DS_PrefixSize(col->type)) {
        // A cell narrower than its own prefix is reported with 0 bytes, which also keeps w - ps
        // from wrapping.
        if (w < ps)
            return;
        uint64_t len = get_prefix(cell, ps);
        if (col->type == VT_WVARCHAR32)
            len *= 2;
        // Rounds down to whole units: a VT_WVARCHAR32 cell 15 bytes wide leaves 11 behind the
        // prefix, of which 10 count. A stored length of 7 units, 14 bytes, is then returned as 10.
        uint32_t room = col->type == VT_WVARCHAR32 ? (w - ps) & ~1u : w - ps;
        *value = cell + ps;
        *bytes = len > room ? room : static_cast<uint32_t>(len);
    } else {
        *bytes = w;
    }
}

// On entry len is the size of buf, on return the bytes copied. A NULL cell and an empty value both
// give DS_OK with length 0, so a caller that must tell them apart has to look at the indicator.
int DS_CellGet(const Dataset* ds, int32_t row, uint16_t col, void* buf, uint32_t* len)
{
    if (!ds || !buf || !len || row < 0 || col >= ds->col_count || static_cast<uint32_t>(row) >= ds->row_count ||
        !DS_ColsReady(ds))
        return ERR_S1000;
    const unsigned char* v;
    uint32_t n;
    DS_CellValue(&ds->columns[col], static_cast<uint32_t>(row), &v, &n);
    // A value longer than the buffer is shortened to its size, at a byte count and without regard
    // to characters, and the call still returns DS_OK.
    if (n > *len)
        n = *len;
    if (n)
        memcpy(buf, v, n);
    *len = n;
    return DS_OK;
}

// Moves the columns of b in front of those of a and leaves the result in a. Both need at least one
// column and equal row counts. All checks and the only allocation come before the first change, so
// an error leaves both datasets untouched.
int DS_JoinColumns(Dataset* a, Dataset* b)
{
    if (!a || !b || a == b || a->col_count == 0 || b->col_count == 0 || a->row_count != b->row_count ||
        !DS_ColsReady(a) || !DS_ColsReady(b))
        return ERR_S1000;
    // Added in 32 bits because the sum of two 16-bit counts can exceed the range of col_count.
    const uint32_t sum = static_cast<uint32_t>(a->col_count) + b->col_count;
    if (sum > UINT16_MAX)
        return ERR_S1000;
    auto* cols = static_cast<DS_Column*>(calloc(sum, sizeof(DS_Column)));
    if (!cols)
        return ERR_S1001;
    // The joined columns must agree on the rows they hold: keep the smaller
    // allocation (both cover the row count) and drop long values beyond it.
    const uint32_t rows = a->rows_alloc < b->rows_alloc ? a->rows_alloc : b->rows_alloc;
    // b comes first: with 3 columns in b and 2 in a, those of b become 0 to 2 and those of a
    // become 3 and 4.
    Dataset* sides[2] = {b, a};
    uint16_t k = 0;
    for (Dataset* side : sides) {
        for (uint16_t c = 0; c < side->col_count; ++c) {
            DS_Column* col = &side->columns[c];
            // Must run while side->rows_alloc is still known: afterwards the dataset records only
            // the smaller allocation, and long buffers in cells past it would never be found
            // again.
            DS_ClearLongs(col, rows, side->rows_alloc);
            cols[k++] = *col;
        }
        // Spare column records beyond the count may still hold arrays.
        for (uint16_t c = side->col_count; c < side->cols_alloc; ++c)
            DS_FreeColumn(&side->columns[c], side->rows_alloc);
        // Releases only the array of records. The data and indicator arrays they pointed to now
        // belong to the copies in cols.
        free(side->columns);
    }
    a->columns = cols;
    a->cols_alloc = a->col_count = static_cast<uint16_t>(sum);
    a->rows_alloc = rows;
    // b gave its columns away: it is left empty, so freeing it frees nothing twice.
    b->columns = nullptr;
    b->cols_alloc = b->col_count = 0;
    b->rows_alloc = b->row_count = 0;
    return DS_OK;
}

int DS_ColRemove(Dataset* ds, uint16_t i)
{
    if (!ds || i >= ds->col_count || !ds->columns)
        return ERR_S1000;
    // Frees the column's arrays before the move below overwrites the record that points to them.
    DS_FreeColumn(&ds->columns[i], ds->rows_alloc);
    // Removing column 1 of 4 moves two records down; removing the last one moves none.
    memmove(&ds->columns[i], &ds->columns[i + 1], static_cast<size_t>(ds->col_count - 1 - i) * sizeof(DS_Column));
    DS_Column* last = &ds->columns[ds->col_count - 1];
    // After the move the last record repeats the pointers of the one before it, or holds freed
    // ones if the last column was removed. Clearing them matters because the record stays within
    // cols_alloc as a spare, and spares are freed too.
    last->data = nullptr;
    last->ind = nullptr;
    ds->col_count--;
    return DS_OK;
}

int DS_ColTypeGet(const Dataset* ds, uint16_t i, uint32_t* type, uint32_t* width)
{
    // Only the records are needed here, so this also works on a dataset without allocated rows.
    if (!ds || !type || !width || i >= ds->col_count || !ds->columns)
        return ERR_S1000;
    *type = ds->columns[i].type;
    *width = ds->columns[i].width;
    return DS_OK;
}

// Puts a new column before column i; i equal to col_count appends. The records are rebuilt in a
// new array, so pointers to DS_Column taken earlier are invalid after a successful call.
int DS_ColInsert(Dataset* ds, uint16_t i, uint32_t type, uint32_t width)
{
    if (!ds || i > ds->col_count || ds->cols_alloc == UINT16_MAX || !DS_ColsReady(ds))
        return ERR_S1000;
    // Long columns keep a DS_LongCell in each cell, so a narrower cell could not hold one.
    if (DS_IsLongType(type) && width < sizeof(DS_LongCell))
        return ERR_S1000;
    DS_Column col{type, width, nullptr, nullptr};
    // The new column holds as many rows as the others (every indicator NULL).
    if (DS_AllocColumn(&col, ds->rows_alloc) != DS_OK)
        return ERR_S1001;
    // The copy covers cols_alloc records, not just col_count, because spare records may own arrays
    // that would be lost with the old array.
    const uint16_t n = ds->cols_alloc;
    auto* cols = static_cast<DS_Column*>(calloc(n + 1u, sizeof(DS_Column)));
    if (!cols) {
        DS_FreeColumn(&col, 0);
        return ERR_S1001;
    }
    // With i at 0 the copy is skipped, as columns may be null in a dataset without columns.
    if (i)
        memcpy(cols, ds->columns, i * sizeof(DS_Column));
    cols[i] = col;
    if (n > i)
        memcpy(cols + i + 1, ds->columns + i, static_cast<size_t>(n - i) * sizeof(DS_Column));
    free(ds->columns);
    ds->columns = cols;
    ds->cols_alloc = n + 1;
    ds->col_count++;
    return DS_OK;
}

// Replaces column i of dst with a copy of column j of src, giving long values buffers of their
// own. Types and widths must match. The two datasets may be the same if the columns differ. The
// old column is freed only once the copy is complete, so errors leave dst unchanged.
int DS_ColCopy(Dataset* dst, const Dataset* src, uint16_t i, uint16_t j)
{
    if (!dst || !src || j >= src->col_count || i >= dst->col_count || (dst == src && i == j) || !DS_ColsReady(dst) ||
        !DS_ColsReady(src))
        return ERR_S1000;
    // An empty dst takes over the row count of src; otherwise the counts must agree, since all
    // columns share one row_count.
    if (dst->row_count > 0 && dst->row_count != src->row_count)
        return ERR_S1000;
    const DS_Column* s = &src->columns[j];
    DS_Column* d = &dst->columns[i];
    if (s->type != d->type || s->width != d->width)
        return ERR_S1000;
    if (DS_IsLongType(s->type) && s->width < sizeof(DS_LongCell))
        return ERR_S1000;
    const uint32_t need = src->row_count;
    // An empty source changes nothing in dst, not even its allocation.
    if (need == 0)
        return DS_OK;
    uint32_t rows = dst->rows_alloc;
    if (rows < need) {
        // Growing the allocation is only possible when no other column holds rows.
        for (uint16_t c = 0; c < dst->col_count; ++c)
            if (c != i && dst->columns[c].data)
                return ERR_S1000;
        rows = need;
    }
    DS_Column col{s->type, s->width, nullptr, nullptr};
    if (DS_AllocColumn(&col, rows) != DS_OK)
        return ERR_S1001;
    // For long types this also copies the buffer pointers of src; the loop below replaces them
    // before anything can free col.
    memcpy(col.data, s->data, static_cast<size_t>(need) * s->width);
    memcpy(col.ind, s->ind, static_cast<size_t>(need) * sizeof(uint16_t));
    if (DS_IsLongType(s->type)) {
        int rc = DS_OK;
        // Runs through all rows even after a duplicate fails, because each remaining cell still
        // holds a pointer owned by src. They are set to null, so that DS_FreeColumn below releases
        // only the duplicates made here.
        for (uint32_t r = 0; r < need; ++r) {
            DS_LongCell lc = DS_LongGet(&col, r);
            void* p = nullptr;
            if (rc == DS_OK && lc.ptr && !DS_IsNullInd(s->ind[r]) && DS_LongDup(s, r, &p) != DS_OK)
                rc = ERR_S1001;
            lc.ptr = p;
            DS_LongSet(&col, r, lc);
        }
        if (rc != DS_OK) {
            DS_FreeColumn(&col, need);
            return rc;
        }
    }
    DS_FreeColumn(d, dst->rows_alloc);
    *d = col;
    dst->rows_alloc = rows;
    dst->row_count = need;
    return DS_OK;
}

// Makes room for values of size n. For long values n counts bytes and each row's buffer is
// enlarged by itself; other columns are rebuilt with wider cells. With measure set, fixed text
// gets the length up to its first zero instead of the full cell.
int DS_ColWiden(Dataset* ds, uint16_t c, uint64_t n, uint32_t measure)
{
    if (!ds || c >= ds->col_count || !DS_ColsReady(ds))
        return ERR_S1000;
    DS_Column* col = &ds->columns[c];
    const ValueType t = col->type;
    const uint32_t w = col->width;

    if (DS_IsLongType(t)) {
        // Long values: buffers able to hold n bytes; lengths stay.
        for (uint32_t r = 0; r < ds->row_count; ++r) {
            DS_LongCell lc = DS_LongGet(col, r);
            uint64_t bytes = static_cast<uint64_t>(lc.length) * (t == VT_LONGWCHAR ? 2 : 1);
            // A value that already has n bytes or more keeps its buffer.
            if (bytes >= n)
                continue;
            // Keeps the 2 bytes added below from wrapping the size.
            if (n > SIZE_MAX - 2)
                return ERR_S1001;
            // Room for n bytes and a terminator, zeroed.
            void* p = calloc(static_cast<size_t>(n) + 2, 1);
            if (!p)
                return ERR_S1001;
            if (lc.ptr && bytes && !DS_IsNullInd(col->ind[r]))
                memcpy(p, lc.ptr, static_cast<size_t>(bytes));
            // The old buffer goes only after its bytes are copied. Each row is switched over on
            // its own, so if a later allocation fails the earlier rows keep valid, larger buffers.
            free(lc.ptr);
            lc.ptr = p;
            DS_LongSet(col, r, lc);
        }
        return DS_OK;
    }

    // Fixed text and binary widen into their variable-length form; other
    // fixed-size values need no widening.
    ValueType nt = t;
    switch (t) {
    case VT_CHAR:
        nt = VT_VARCHAR32;
        break;
    case VT_BINARY:
        nt = VT_VARBIN32;
        break;
    case VT_WCHAR:
        nt = VT_WVARCHAR32;
        break;
    default:
        if (!DS_Fittable(t))
            return DS_OK;
        break;
    }
    // Cells of w bytes already hold n bytes, so the column keeps its fixed type. DS_Truncate
    // passes the width plus one to get past this test and force the prefixed form.
    if ((t == VT_CHAR || t == VT_BINARY) && n <= w)
        return DS_OK;
    if (n > UINT32_MAX)
        return ERR_S1001;
    const uint32_t nw = DS_ColumnWidth(nt, static_cast<uint32_t>(n));
    // A width of 0 is treated as a failure, so no column is built from it.
    if (nw == 0)
        return ERR_S1001;
    if (nw <= w)
        return DS_OK;

    DS_Column fresh;
    if (new_column_like(col, ds->rows_alloc, nt, nw, &fresh) != DS_OK)
        return ERR_S1001;
    for (uint32_t r = 0; r < ds->row_count; ++r) {
        if (DS_IsNullInd(col->ind[r]))
            continue;
        const unsigned char* from = DS_Cell(col, r);
        unsigned char* to = DS_Cell(&fresh, r);
        if (t == VT_CHAR || t == VT_BINARY || t == VT_WCHAR) {
            uint32_t len;
            // A 6-byte cell holding "ab" and four zeros gets length 2 with measure and 6 without.
            if (t == VT_CHAR)
                len = measure ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(from), w)) : w;
            else if (t == VT_WCHAR)
                len = static_cast<uint32_t>(measure ? wide_len(from, w / 2) : w / 2);
            else
                len = w;
            set_u32(to, len);
            memcpy(to + 4, from, w);
        } else {
            // The type is unchanged here, so the prefix or terminator comes over with the bytes
            // and keeps its place in the wider cell.
            memcpy(to, from, w);
        }
    }
    DS_FreeColumn(col, ds->rows_alloc);
    *col = fresh;
    return DS_OK;
}

// Turns the UTF-16 columns into UTF-8 ones, one column at a time. If a later column fails, the
// columns before it stay converted; the types in the records tell which.
int DS_WideToNarrow(Dataset* ds)
{
    if (!ds || !DS_ColsReady(ds))
        return ERR_S1000;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        DS_Column* col = &ds->columns[c];
        const ValueType t = col->type;
        const uint32_t w = col->width;
        if (t == VT_LONGWCHAR) {
            if (w < sizeof(DS_LongCell))
                return ERR_S1000;
            // Convert every value into a new buffer first, then switch the column
            // over in one step, so that a failure leaves it wholly wide.
            auto** bufs = static_cast<char**>(calloc(ds->row_count ? ds->row_count : 1, sizeof(char*)));
            // At least one element is requested, because calloc of 0 may return null and an empty
            // dataset would then look like a failed allocation.
            auto* lens = static_cast<uint32_t*>(calloc(ds->row_count ? ds->row_count : 1, sizeof(uint32_t)));
            int rc = DS_OK;
            if (bufs == nullptr || lens == nullptr)
                rc = ERR_S1001;
            for (uint32_t r = 0; rc == DS_OK && r < ds->row_count; ++r) {
                DS_LongCell lc = DS_LongGet(col, r);
                if (DS_IsNullInd(col->ind[r]) || !lc.ptr)
                    continue;
                const auto* text = static_cast<const char16_t*>(lc.ptr);
                size_t bytes = utf16_utf8_length(text, lc.length);
                // Lengths are stored in 32 bits, and the buffer needs one byte more for the
                // terminator.
                if (bytes > UINT32_MAX - 1) {
                    rc = ERR_S1001;
                    break;
                }
                bufs[r] = static_cast<char*>(malloc(bytes + 1));
                if (!bufs[r]) {
                    rc = ERR_S1001;
                    break;
                }
                size_t got = utf16_to_utf8(text, lc.length, bufs[r], bytes, nullptr);
                bufs[r][got] = '\0';
                lens[r] = static_cast<uint32_t>(got);
            }
            if (rc == DS_OK) {
                // Nothing in this pass can fail. It skips the same rows as the pass above, so each
                // wide buffer freed here has its replacement in bufs.
                for (uint32_t r = 0; r < ds->row_count; ++r) {
                    DS_LongCell lc = DS_LongGet(col, r);
                    if (DS_IsNullInd(col->ind[r]) || !lc.ptr)
                        continue;
                    free(lc.ptr);
                    DS_LongSet(col, r, DS_LongCell{lens[r], 0, bufs[r]});
                    // The cell owns the buffer now; the null keeps the cleanup below from freeing
                    // it. After a failure the entries are still set, and the cleanup releases
                    // them.
                    bufs[r] = nullptr;
                }
                col->type = VT_LONGCHAR;
            }
            if (bufs)
                for (uint32_t r = 0; r < ds->row_count; ++r)
                    free(bufs[r]);
            free(bufs);
            free(lens);
            if (rc != DS_OK)
                return rc;
            continue;
        }
        if (t != VT_WCHAR && t != VT_WSTR && t != VT_WVARCHAR32)
            continue;

        // Fixed cells: a UTF-16 unit becomes at most 3 bytes of UTF-8.
        const bool prefixed = t == VT_WVARCHAR32;
        if (prefixed && w < 4)
            return ERR_S1000;
        // Capacity in units: a VT_WVARCHAR32 cell of 24 bytes holds (24 - 4) / 2 = 10, for which
        // cap below becomes 30 bytes. A surrogate pair takes 4 bytes for its two units, within
        // that bound.
        const uint32_t units = prefixed ? (w - 4) / 2 : w / 2;
        const ValueType nt = prefixed ? VT_VARCHAR32 : VT_CSTR;
        const uint64_t cap = 3ull * units;
        if (cap > UINT32_MAX - 8)
            return ERR_S1001;
        const uint32_t nw = DS_ColumnWidth(nt, static_cast<uint32_t>(cap));
        DS_Column fresh;
        if (new_column_like(col, ds->rows_alloc, nt, nw, &fresh) != DS_OK)
            return ERR_S1001;
        // Asks for at least one unit, since malloc of 0 may return null and pass for a failure.
        auto* scratch = static_cast<char16_t*>(malloc((units ? units : 1) * sizeof(char16_t)));
        if (!scratch) {
            DS_FreeColumn(&fresh, 0);
            return ERR_S1001;
        }
        for (uint32_t r = 0; r < ds->row_count; ++r) {
            if (DS_IsNullInd(col->ind[r]))
                continue;
            const unsigned char* from = DS_Cell(col, r);
            unsigned char* to = DS_Cell(&fresh, r);
            size_t n;
            if (prefixed) {
                // The stored length is limited to the cell's capacity, so neither the copy into
                // scratch nor the conversion runs past units.
                n = get_u32(from);
                if (n > units)
                    n = units;
                from += 4;
            } else {
                n = wide_len(from, units);
            }
            memcpy(scratch, from, n * 2);  // cells need not be aligned for char16_t
            if (prefixed) {
                size_t got = utf16_to_utf8(scratch, n, reinterpret_cast<char*>(to + 4), cap, nullptr);
                set_u32(to, static_cast<uint32_t>(got));
            } else {
                size_t got = utf16_to_utf8(scratch, n, reinterpret_cast<char*>(to), cap, nullptr);
                to[got] = 0;
            }
        }
        free(scratch);
        // The old column is released only after all its rows are converted, as fresh is filled
        // from its cells.
        DS_FreeColumn(col, ds->rows_alloc);
        *col = fresh;
    }
    return DS_OK;
}

// Cuts values to m bytes, or m units for wide text, without splitting a character or surrogate
// pair, so a result can be shorter than m. An m of 0 is refused. Earlier changes stay if a later
// column fails.
int DS_Truncate(Dataset* ds, uint32_t m)
{
    if (!ds || m == 0 || !DS_ColsReady(ds))
        return ERR_S1000;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        DS_Column* col = &ds->columns[c];
        // Fixed values longer than m first become length-prefixed values of the
        // full width, which can then be cut.
        if ((col->type == VT_CHAR || col->type == VT_BINARY) && col->width > m) {
            // A VT_CHAR column of width 10 with m at 4 is widened with n at 11 and becomes
            // VT_VARCHAR32 with length 10, which the loop below cuts to at most 4. A measure of 0
            // keeps the full width as length.
            int rc = DS_ColWiden(ds, c, static_cast<uint64_t>(col->width) + 1, 0);
            if (rc != DS_OK)
                return rc;
        } else if (col->type == VT_WCHAR && col->width / 2 > m) {
            int rc = DS_ColWiden(ds, c, static_cast<uint64_t>(col->width / 2) + 1, 0);
            if (rc != DS_OK)
                return rc;
        }
        // Read only now, because DS_ColWiden may have replaced the record's type and width; col
        // itself still points to the right record.
        const ValueType t = col->type;
        const uint32_t w = col->width;
        // A cell of 11 bytes holds 10 characters and a terminator, so with m at 10 there is
        // nothing to cut.
        if (t == VT_CSTR && (w == 0 || w - 1 <= m))
            continue;
        if (t == VT_WSTR && (w / 2 == 0 || w / 2 - 1 <= m))
            continue;
        const uint32_t ps = DS_PrefixSize(t);
        const bool lng = DS_IsLongType(t);
        // What remains here without a prefix or terminator is a fixed-size value, including fixed
        // text and binary already within m; these stay as they are.
        if (!lng && !ps && t != VT_CSTR && t != VT_WSTR)
            continue;
        if ((lng && w < sizeof(DS_LongCell)) || (ps && w < ps))
            return ERR_S1000;

        for (uint32_t r = 0; r < ds->row_count; ++r) {
            if (DS_IsNullInd(col->ind[r]))
                continue;
            unsigned char* cell = DS_Cell(col, r);
            if (t == VT_CSTR) {
                uint32_t len = static_cast<uint32_t>(strnlen(reinterpret_cast<char*>(cell), w));
                if (len > m)
                    cell[cut_text(cell, len, m)] = 0;
            } else if (t == VT_WSTR) {
                size_t len = wide_len(cell, w / 2);
                // wide_cut returns at most m, which is below len, so the new zero unit overwrites
                // an existing one inside the cell.
                if (len > m)
                    set_u16(cell + 2 * wide_cut(cell, len, m), 0);
            } else if (lng) {
                DS_LongCell lc = DS_LongGet(col, r);
                // Both sides count units for VT_LONGWCHAR and bytes for the other long types, so
                // no conversion is needed.
                if (lc.length <= m)
                    continue;
                if (!lc.ptr)
                    lc.length = 0;
                else if (t == VT_LONGCHAR)
                    lc.length = cut_text(static_cast<unsigned char*>(lc.ptr), lc.length, m);
                else if (t == VT_LONGWCHAR)
                    lc.length = static_cast<uint32_t>(wide_cut(static_cast<unsigned char*>(lc.ptr), lc.length, m));
                else
                    lc.length = m;
                // Only the recorded length shrinks; the buffer keeps its size and its owner.
                DS_LongSet(col, r, lc);
            } else {
                const unsigned char* v;
                uint32_t bytes;
                DS_CellValue(col, r, &v, &bytes);  // bytes bounded by the cell
                // The prefix of VT_WVARCHAR32 counts units while DS_CellValue returns bytes: 20
                // bytes are 10 units to compare with m.
                uint32_t len = t == VT_WVARCHAR32 ? bytes / 2 : bytes;
                if (len <= m)
                    continue;
                if (is_text(t))
                    len = cut_text(cell + ps, len, m);
                else if (t == VT_WVARCHAR32)
                    len = static_cast<uint32_t>(wide_cut(cell + ps, len, m));
                else
                    len = m;
                // The value's bytes stay in place and only the prefix changes. The new length is
                // below the old one, so it fits a prefix of 1 or 2 bytes as well.
                set_prefix(cell, ps, len);
            }
        }
    }
    return DS_OK;
}

// Gives the bytes a length prefix takes at the start of a cell. Callers also use 0 as the sign
// that a type has no prefix, so a new prefixed type must be added here to be read and cut
// correctly. The prefix counts bytes, except for VT_WVARCHAR32, where it counts units.
uint32_t DS_PrefixSize(ValueType t)
{
    switch (t) {
    case VT_VARCHAR8:
    case VT_VARBIN8:
        return 1;
    case VT_VARCHAR16:
    case VT_VARBIN16:
        return 2;
    case VT_VARCHAR32:
    case VT_VARBIN32:
    case VT_WVARCHAR32:
        return 4;
    default:
        return 0;
    }
}
