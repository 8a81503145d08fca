// Dataset cache: the complete result of a lower cursor, in the owner's Dataset
// while it has at most 5000 rows (or fits a memory budget), else in a pair of
// private temporary files (data and row index) from which rows are read back
// a block at a time.
//
// The temporary files never have a name that outlives their creation: they
// are opened with O_TMPFILE, or, where the file system refuses that, created
// under a fresh name and unlinked at once. Closing the streams (or the end of
// the process) releases them.
#include "dataset/dsc.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/dataset/dsc";

// The temporary directory: $TMPDIR when set and not empty, else /tmp, without
// trailing slashes. false when it does not fit the buffer.
bool temp_dir(char* out, size_t size)
{
    const char* t = getenv("TMPDIR");
    if (!t || !*t)
        t = "/tmp";
    size_t n = strlen(t);
    while (n > 1 && t[n - 1] == '/')
        --n;
    if (n + 1 > size)
        return false;
    memcpy(out, t, n);
    out[n] = '\0';
    return true;
}

// Wraps a descriptor in a stream; the descriptor is closed when that fails.
// The files are read and written by position (dsc_file.cc), never through
// the stream's buffer.
FILE* wrap(int fd)
{
    FILE* f = fdopen(fd, "w+b");
    if (!f)
        close(fd);
    return f;
}

uint32_t tick_count()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

}  // namespace

FILE* dsc_OpenNamedTemp(const char* dir, uint32_t* counter, uint32_t (*tick)())
{
    if (!dir || !counter || !tick)
        return nullptr;
    char name[PATH_MAX];
    const unsigned tid = static_cast<unsigned>(gettid());
    for (int tries = 0; tries < DSC_NAME_TRIES; ++tries) {
        const uint32_t n = (*counter)++;
        int len = snprintf(name, sizeof name, "%s/bdxtmp%x-%x-%x", dir, tick(), tid, n);
        if (len < 0 || static_cast<size_t>(len) >= sizeof name)
            return nullptr;
        int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            unlink(name);
            return wrap(fd);
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

FILE* DSC_OpenTempFile(uint32_t* counter)
{
    char dir[PATH_MAX];
    if (!temp_dir(dir, sizeof dir)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return wrap(fd);
    // The file system does not offer unnamed files: a name, removed at once.
    uint32_t local = 0;
    return dsc_OpenNamedTemp(dir, counter ? counter : &local, tick_count);
}

void DSC_Init(DSC* c)
{
    if (!c)
        return;
    c->state = DSC_IN_MEMORY;
    c->data = nullptr;
    c->index = nullptr;
    c->window = DSC_WINDOW;
    c->memBytes = 0;
    c->fit = 0;
    c->keepHead = 0;
    c->head = 0;
    c->sysError = 0;
    c->reader = nullptr;
}

namespace {
void DropReader(DSC* c);
}

void DSC_Close(DSC* c)
{
    if (!c)
        return;
    DropReader(c);
    if (c->data) {
        fclose(c->data);
        c->data = nullptr;
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "DSC_Close: Closed temporary files for pDSC=%p",
                  static_cast<void*>(c));
    }
    if (c->index) {
        fclose(c->index);
        c->index = nullptr;
    }
    c->state = DSC_IN_MEMORY;
    c->head = 0;
}

int dsc_Open(DSC* c)
{
    if (!c)
        return ERR_S1000;
    uint32_t counter = 0;
    errno = 0;
    FILE* data = DSC_OpenTempFile(&counter);
    FILE* index = data ? DSC_OpenTempFile(&counter) : nullptr;
    if (!index) {
        c->sysError = errno != 0 ? errno : EIO;
        if (data)
            fclose(data);
        return ERR_S1000;
    }
    c->data = data;
    c->index = index;
    log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "dsc_Open: Opened temporary files for pDSC=%p", static_cast<void*>(c));
    c->state = DSC_OPENED;
    return DS_OK;
}

std::string DSC_FileError(const DSC* c)
{
    if (!c || c->sysError == 0)
        return "";
    char dir[PATH_MAX];
    if (!temp_dir(dir, sizeof dir))
        return std::string("Cannot create a temporary file for the rows of the result: the directory named by "
                           "TMPDIR is too long");
    return std::string("Cannot create a temporary file in ") + dir +
           " (TMPDIR) for the rows of the result: " + strerror(c->sysError);
}

namespace {

// Rows per lower fetch of a fill under a budget: fewer, larger batches.
constexpr uint16_t kBudgetBatch = 1000;

// Bytes a row of ds takes in memory (cells and indicators).
uint64_t RowBytes(const Dataset* ds)
{
    uint64_t n = 0;
    for (uint16_t c = 0; c < ds->col_count; ++c)
        n += ds->columns[c].width + sizeof(uint16_t);
    return n;
}

// Widens the variable-length columns of ds (cells fitted to their values)
// where a value of the batch would not fit: to what the batch needs, at
// least half as wide again as before (so that a column of ever longer values
// is moved a few times only), never beyond the batch's own width.
int FitTo(Dataset* ds, const Dataset* batch)
{
    for (uint16_t k = 0; k < ds->col_count; ++k) {
        const DS_Column* col = &ds->columns[k];
        const DS_Column* from = &batch->columns[k];
        if (col->width == from->width)
            continue;
        const uint32_t need = DS_CellNeed(from, 0, batch->row_count);
        if (need <= col->width)
            continue;
        uint64_t w = col->width + col->width / 2ull;
        if (w < need)
            w = need;
        const uint32_t align = DS_ColumnAlign(col->type);
        w = (w + align - 1) / align * align;
        if (w > from->width)
            w = from->width;
        int rc = DS_ColSetWidth(ds, k, static_cast<uint32_t>(w));
        if (rc != DS_OK)
            return rc;
    }
    return DS_OK;
}

// A new empty ds shaped like the first batch; with fitting, the cells of its
// variable-length columns as wide as the batch's values need.
int ShapeLike(Dataset* ds, const Dataset* batch, bool fit)
{
    Dataset* target = ds;
    int rc = DS_CreateLike(&target, batch, 0);
    for (uint16_t k = 0; rc == DS_OK && fit && k < ds->col_count; ++k) {
        DS_Column* col = &ds->columns[k];
        if (!DS_Fittable(col->type))
            continue;
        const uint32_t align = DS_ColumnAlign(col->type);
        const uint32_t least = DS_PrefixSize(col->type) + (col->type == VT_WSTR ? 2 : col->type == VT_CSTR ? 1 : 0);
        uint32_t w = DS_CellNeed(&batch->columns[k], 0, batch->row_count);
        if (w < least)
            w = least;
        w = (w + align - 1) / align * align;
        if (w < col->width)
            col->width = w;  // no rows allocated yet
    }
    return rc;
}

// Writes the rows of ds, fitted or not, as a new stored dataset of the
// batch's layout (what later batches are appended in). The files hold the
// values, not the cells, so rows in fitted cells are written as they stand.
int Spill(DSC* c, Dataset* ds, const Dataset* batch)
{
    int rc = dsc_Open(c);
    if (rc != DS_OK)
        return rc;
    return DS_SerializeAs(c->data, c->index, ds, batch) ? static_cast<int>(DS_OK) : static_cast<int>(ERR_S1000);
}

// The room ds took for the rows the budget allows, beyond the rows it holds,
// goes back when it is most of it. Room never written takes no memory, only
// addresses; giving it back copies the rows, which is not worth it for a
// little room (and would for a moment hold them twice).
int GiveBackRoom(Dataset* ds)
{
    if (ds->col_count == 0 || ds->rows_alloc / 2 <= ds->row_count)
        return DS_OK;
    return DS_Reserve(ds, ds->row_count);
}

// DSC_Fill under a memory budget: every batch is read into one reused
// Dataset and appended to ds, which takes at the second batch the room the
// budget allows, until the rows pass the budget. Then either ds goes to the
// files, and the rest of the rows with it; or, with c->keepHead, the rows
// held stay in ds as the head of the result and the batch that would pass
// the budget, with every later one, goes to the files. The rows are copied
// from a batch that is still in the cache, and no batch is allocated afresh.
// With c->fit, ds keeps the variable-length values in cells fitted to them: a
// result of short values in wide columns takes a fraction of the memory. The
// budget counts the full widths, so that the rows kept are those that could
// be written out at the full widths.
int FillBudget(DSC* c, const DSC_Source& next, Dataset* ds, uint32_t* total)
{
    Dataset more;
    DS_Init(&more, 0);
    uint64_t rows = 0;
    bool spilled = false;
    int rc = DS_OK;
    for (;;) {
        rc = next(kBudgetBatch, &more);
        if (rc != DS_OK || more.row_count == 0)
            break;
        rows += more.row_count;
        if (spilled) {
            if (!DS_AppendRows(c->data, c->index, &more)) {
                rc = ERR_S1000;
                break;
            }
            continue;
        }
        const uint64_t rowBytes = RowBytes(&more);
        if (c->keepHead &&
            (rowBytes * (uint64_t{ds->row_count} + more.row_count) > c->memBytes || rows > UINT32_MAX / 2)) {
            // The rows held are the head; this batch starts the files.
            rc = dsc_Open(c);
            if (rc == DS_OK && !DS_Serialize(DS_WRITE, c->data, c->index, &more, 0, 0))
                rc = ERR_S1000;
            if (rc == DS_OK)
                rc = GiveBackRoom(ds);
            if (rc != DS_OK)
                break;
            c->head = ds->row_count;
            spilled = true;
            c->state = DSC_SPILLED;
            continue;
        }
        rc = ds->col_count == 0 ? ShapeLike(ds, &more, c->fit != 0) : c->fit ? FitTo(ds, &more) : DS_OK;
        if (rc != DS_OK)
            break;
        const uint32_t at = ds->row_count;
        const uint64_t need = static_cast<uint64_t>(at) + more.row_count;
        if (need > ds->rows_alloc) {
            // The first batch: room for its rows. A second batch: room for
            // every row the budget lets stay in memory at once. Pages not
            // written are never taken from the system (in large pages, fewer
            // of them are taken in), the rows are never moved again, and the
            // room left over goes back at the end when it is most of it.
            uint64_t want = need;
            if (at > 0) {
                want = rowBytes ? c->memBytes / rowBytes + kBudgetBatch : need;
                if (want < 2ull * need)
                    want = 2ull * need;
            }
            if (want > UINT32_MAX)
                want = UINT32_MAX;
            rc = DS_Reserve(ds, static_cast<uint32_t>(want));
            if (rc != DS_OK)
                break;
        }
        rc = DS_CopyRowsResized(ds, &more, at, 0, more.row_count, 1);
        if (rc != DS_OK)
            break;
        if (rowBytes * ds->row_count > c->memBytes || rows > UINT32_MAX / 2) {
            rc = Spill(c, ds, &more);
            if (rc != DS_OK)
                break;
            DS_Free(ds);
            spilled = true;
            c->state = DSC_SPILLED;
        }
    }
    DS_Free(&more);
    if (rc != DS_OK)
        DS_Free(ds);
    else if (!spilled)
        rc = GiveBackRoom(ds);
    if (total)
        *total = static_cast<uint32_t>(rows > UINT32_MAX ? UINT32_MAX : rows);
    return rc;
}

}  // namespace

int DS_AppendFitted(Dataset* dst, Dataset* src)
{
    if (!dst || !src || dst == src || !DS_ColsReady(src) || !DS_ColsReady(dst))
        return ERR_S1000;
    if (src->row_count == 0)
        return DS_OK;
    if (dst->col_count != 0) {
        if (dst->col_count != src->col_count)
            return ERR_S1000;
        for (uint16_t k = 0; k < dst->col_count; ++k)
            if (dst->columns[k].type != src->columns[k].type)
                return ERR_S1000;
    }
    int rc = dst->col_count == 0 ? ShapeLike(dst, src, true) : FitTo(dst, src);
    if (rc != DS_OK)
        return rc;
    const uint32_t at = dst->row_count;
    const uint64_t need = static_cast<uint64_t>(at) + src->row_count;
    if (need > UINT32_MAX)
        return ERR_S1001;
    if (need > dst->rows_alloc) {
        const uint64_t want = std::min<uint64_t>(std::max<uint64_t>(need, 2ull * at), UINT32_MAX);
        rc = DS_Reserve(dst, static_cast<uint32_t>(want));
        if (rc != DS_OK)
            return rc;
    }
    return DS_CopyRowsResized(dst, src, at, 0, src->row_count, 1);
}

int DSC_Fill(DSC* c, const OA_Agent* lower, uint32_t cursor, Dataset* ds, uint32_t* total)
{
    return DSC_FillFrom(c, DSC_LowerSource(lower, cursor), ds, total);
}

DSC_Source DSC_LowerSource(const OA_Agent* lower, uint32_t cursor)
{
    return [lower, cursor](uint16_t n, Dataset* into) { return OpCall(lower, &OpTable::Fetch, cursor, n, into); };
}

int DSC_FillFrom(DSC* c, const DSC_Source& next, Dataset* ds, uint32_t* total)
{
    if (!c || !ds)
        return ERR_S1000;
    c->sysError = 0;
    if (c->memBytes != 0) {
        if (c->state != DSC_IN_MEMORY || c->data || c->index)
            DSC_Close(c);
        DS_Free(ds);
        return FillBudget(c, next, ds, total);
    }
    // A fill always starts a new stored dataset: files of an earlier fill go.
    if (c->state != DSC_IN_MEMORY || c->data || c->index)
        DSC_Close(c);
    DS_Free(ds);
    bool first_spill = true;
    uint32_t sum = 0;
    int rc;
    uint32_t batch;
    do {
        if (ds->rows_alloc == 0) {
            DS_Free(ds);  // the fetch defines the Dataset afresh
            rc = next(DSC_BATCH, ds);
            batch = rc == DS_OK ? ds->row_count : 0;
        } else {
            Dataset more;
            DS_Init(&more, 0);
            rc = next(DSC_BATCH, &more);
            batch = 0;
            if (rc == DS_OK) {
                batch = more.row_count;
                rc = DS_Append(ds, &more);
            }
            DS_Free(&more);
        }
        if (rc == DS_OK && (c->state == DSC_SPILLED || ds->row_count > DSC_MEM_ROWS)) {
            if (first_spill) {
                if (c->state != DSC_SPILLED) {
                    int orc = dsc_Open(c);
                    if (orc != DS_OK)
                        return orc;
                }
                if (!DS_Serialize(DS_WRITE, c->data, c->index, ds, 0, 0))
                    rc = ERR_S1000;
                first_spill = false;
                c->state = DSC_SPILLED;
            } else if (!DS_AppendRows(c->data, c->index, ds)) {
                rc = ERR_S1000;
            }
            DS_Free(ds);
        }
        sum += batch;
    } while (rc == DS_OK && batch != 0);
    if (total)
        *total = sum;
    return rc;
}

// ---------------------------------------------------------------------------
// Reading the files
// ---------------------------------------------------------------------------

struct DSC_Reader {
    Dataset layout{};                 // the stored columns, no rows
    uint32_t rows = 0;                // stored rows
    uint64_t end = 0;                 // bytes of the data file
    std::vector<DS_BlockRef> blocks;  // the block index
    uint64_t clock = 0;               // counts block uses
    size_t kept = 0;                  // bytes of the blocks kept
    struct Kept {
        size_t number;
        uint64_t used;
        size_t bytes;
        Dataset rows;
    };
    std::vector<Kept> cache;  // blocks read, decoded
};

namespace {

void DropReader(DSC* c)
{
    DSC_Reader* r = c->reader;
    if (!r)
        return;
    for (auto& k : r->cache)
        DS_Free(&k.rows);
    DS_Free(&r->layout);
    delete r;
    c->reader = nullptr;
}

// The reader of a cache in its files, made at the first read: the stored
// layout and the block index.
int Reader(DSC* c, DSC_Reader** out)
{
    if (c->reader) {
        *out = c->reader;
        return DS_OK;
    }
    auto* r = new (std::nothrow) DSC_Reader;
    if (!r)
        return ERR_S1001;
    struct stat st;
    bool ok = DS_ReadLayout(c->data, &r->layout, &r->rows) && fstat(fileno(c->data), &st) == 0;
    if (ok) {
        r->end = static_cast<uint64_t>(st.st_size);
        ok = DS_ReadBlockIndex(c->index, r->layout.col_count, r->rows, r->end, &r->blocks);
    }
    if (!ok) {
        DS_Free(&r->layout);
        delete r;
        return ERR_S1000;
    }
    c->reader = r;
    *out = r;
    return DS_OK;
}

// Bytes a decoded block takes in memory.
size_t HeldBytes(const Dataset* ds)
{
    size_t n = 0;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        const DS_Column* col = &ds->columns[c];
        n += static_cast<size_t>(ds->rows_alloc) * (col->width + sizeof(uint16_t));
        if (DS_IsLongType(col->type))
            for (uint32_t r = 0; r < ds->row_count; ++r)
                n += DS_LongGet(col, r).length;
    }
    return n;
}

// Block b, decoded: a kept one, or read from the files, making room among
// the kept blocks by dropping those used longest ago. Null when the read
// fails.
Dataset* Block(DSC* c, DSC_Reader* r, size_t b)
{
    for (auto& k : r->cache) {
        if (k.number == b) {
            k.used = ++r->clock;
            return &k.rows;
        }
    }
    const uint64_t end = b + 1 < r->blocks.size() ? r->blocks[b + 1].offset : r->end;
    Dataset rows;
    DS_Init(&rows, 0);
    if (!DS_ReadBlock(c->data, &r->layout, r->blocks[b], end, &rows))
        return nullptr;
    const size_t bytes = HeldBytes(&rows);
    while (!r->cache.empty() && r->kept + bytes > DSC_KEEP_BYTES) {
        size_t old = 0;
        for (size_t i = 1; i < r->cache.size(); ++i)
            if (r->cache[i].used < r->cache[old].used)
                old = i;
        r->kept -= r->cache[old].bytes;
        DS_Free(&r->cache[old].rows);
        r->cache[old] = r->cache.back();
        r->cache.pop_back();
    }
    try {
        r->cache.push_back({b, ++r->clock, bytes, rows});
    } catch (const std::bad_alloc&) {
        DS_Free(&rows);
        return nullptr;
    }
    r->kept += bytes;
    return &r->cache.back().rows;
}

}  // namespace

int DSC_ReadRows(DSC* c, Dataset* head, int32_t first, uint32_t n, Dataset* ds)
{
    if (!c || c->state != DSC_SPILLED || !c->data || !c->index || !ds || first < 0 ||
        (c->head != 0 && (!head || head->row_count != c->head)))
        return ERR_S1000;
    DSC_Reader* r = nullptr;
    int rc = Reader(c, &r);
    if (rc != DS_OK)
        return rc;
    const uint64_t total = uint64_t{c->head} + r->rows;
    const auto first_row = static_cast<uint32_t>(first);
    if (first_row > total)
        return ERR_S1000;
    const auto count = static_cast<uint32_t>(n < total - first_row ? n : total - first_row);
    // Into a Dataset of its own: a failed read leaves ds as it was.
    Dataset rows;
    DS_Init(&rows, 0);
    Dataset* target = &rows;
    rc = DS_CreateLike(&target, &r->layout, count);
    // Rows of the head first, then stored rows.
    uint32_t at = 0;
    if (rc == DS_OK && first_row < c->head) {
        at = c->head - first_row < count ? c->head - first_row : count;
        rc = DS_CopyRowsResized(&rows, head, 0, first_row, at, 0);
    }
    if (rc == DS_OK && at < count) {
        const uint32_t start = first_row + at - c->head;
        // The block of the first row, then those that follow it.
        auto it = std::upper_bound(r->blocks.begin(), r->blocks.end(), start,
                                   [](uint32_t row, const DS_BlockRef& e) { return row < e.first; });
        size_t b = static_cast<size_t>(it - r->blocks.begin()) - 1;
        for (const uint32_t from_at = at; rc == DS_OK && at < count; ++b) {
            Dataset* block = b < r->blocks.size() ? Block(c, r, b) : nullptr;
            if (!block) {
                rc = ERR_S1000;
                break;
            }
            const uint32_t from = start + (at - from_at) - r->blocks[b].first;
            const uint32_t m = block->row_count - from < count - at ? block->row_count - from : count - at;
            rc = DS_CopyRowsResized(&rows, block, at, from, m, 0);
            at += m;
        }
    }
    if (rc != DS_OK) {
        DS_Free(&rows);
        return rc;
    }
    DS_Free(ds);
    *ds = rows;
    return DS_OK;
}

size_t DSC_Blocks(const DSC* c) { return c && c->reader ? c->reader->blocks.size() : 0; }

size_t DSC_BlocksKept(const DSC* c) { return c && c->reader ? c->reader->cache.size() : 0; }

int DSC_ReadWindow(DSC* c, Dataset* ds, int32_t first)
{
    if (!c || c->state != DSC_SPILLED || !c->data || !c->index || !ds || first < 0)
        return ERR_S1000;
    // A window starts at a stored row.
    DSC_Reader* r = nullptr;
    int rc = Reader(c, &r);
    if (rc != DS_OK)
        return rc;
    if (c->head != 0 || static_cast<uint32_t>(first) >= r->rows)
        return ERR_S1000;
    return DSC_ReadRows(c, nullptr, first, c->window, ds);
}

int DSC_EnsureWindow(DSC* c, int32_t r, uint32_t n, int32_t* start, Dataset* ds)
{
    if (!c || !start || !ds || r < 0)
        return ERR_S1000;
    // Without files every row is in the owner's Dataset.
    if (c->state != DSC_SPILLED)
        return DS_OK;
    const uint64_t want = 2ull * n;
    const bool too_small = want > c->window;
    const int32_t s = *start;
    if (s != -1 && r >= s && !too_small && static_cast<uint64_t>(r) + n <= static_cast<uint64_t>(s) + c->window)
        return DS_OK;
    if (too_small)
        c->window = want > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(want);
    // Centre the window on the rows wanted.
    int64_t t = static_cast<int64_t>(r) - static_cast<int64_t>((c->window - static_cast<uint64_t>(n)) / 2);
    if (t < 0)
        t = 0;
    int rc = DSC_ReadWindow(c, ds, static_cast<int32_t>(t));
    if (rc != DS_OK)
        return rc;
    *start = static_cast<int32_t>(t);
    return DS_OK;
}
