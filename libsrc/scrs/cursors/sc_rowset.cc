// Rowset caches: the rows of one rowset as the cursor library fills them for
// the statement layer (RowsetCache, scrs/scrs.h), their row statuses, and the
// cut of their values to the statement's maximum length.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dataset/dsc.h"
#include "driver/dataset.h"
#include "driver/sqlstate.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

template <typename T>
void StoreAt(unsigned char* p, T v)
{
    // Copied byte by byte because the place may have no alignment for T: the length before a
    // VT_VARCHAR16 value, for one, sits wherever the cell begins.
    memcpy(p, &v, sizeof v);
}

template <typename T>
T LoadAt(const unsigned char* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Cuts a UTF-16 text of `units` units so that its UTF-8 form takes at most
// `max` bytes (the maximum length counts what a narrow application reads, the
// same in both drivers), never inside a surrogate pair. Returns the units kept.
size_t WideCut(const unsigned char* p, size_t units, size_t max)
{
    // Counts the UTF-8 bytes of the units accepted so far; it never passes max.
    size_t bytes = 0;
    size_t i = 0;
    while (i < units) {
        uint16_t u = LoadAt<uint16_t>(p + 2 * i);
        size_t step = 1, need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // A full pair is taken or left as one step of two units and four bytes. A surrogate
        // without its partner counts as a single unit of three bytes.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint16_t lo = LoadAt<uint16_t>(p + 2 * (i + 1));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                step = 2;
                need = 4;
            }
        }
        // With max 4 and the text "a€b", the first two characters need 1 + 3 = 4 bytes and fit;
        // "b" would make 5, so 2 units are kept.
        if (bytes + need > max)
            break;
        bytes += need;
        i += step;
    }
    return i;
}

}  // namespace

// Empties the cache but leaves the RowsetCache itself allocated, so it can be filled again. The
// pointers are reset, which makes a second call harmless.
void RowsetCacheClear(RowsetCache* cache)
{
    if (cache == nullptr)
        return;
    if (cache->rows != nullptr) {
        DS_Free(cache->rows);
        free(cache->rows);
        cache->rows = nullptr;
    }
    free(cache->status);
    cache->status = nullptr;
    cache->size = 0;
}

// The old contents go first and the fields are set only once everything is allocated, so a failure
// past the argument check leaves an empty cache, never a half-built one. n sizes the status array
// only.
int RowsetCacheAlloc(RowsetCache* cache, int32_t n)
{
    if (cache == nullptr || n <= 0)
        return ERR_S1000;
    RowsetCacheClear(cache);
    auto* status = static_cast<uint16_t*>(s_try_alloc(static_cast<size_t>(n), sizeof(uint16_t)));
    if (status == nullptr)
        return ERR_S1001;
    auto* rows = static_cast<Dataset*>(calloc(1, sizeof(Dataset)));
    if (rows == nullptr) {
        free(status);
        return ERR_S1001;
    }
    int rc = DS_Init(rows, 0);
    if (rc != 0) {
        free(rows);
        free(status);
        return rc;
    }
    // Each row counts as absent until a fetch records a status for it.
    for (int32_t i = 0; i < n; ++i)
        status[i] = SQL_ROW_NOROW;
    cache->status = status;
    cache->rows = rows;
    cache->size = static_cast<uint32_t>(n);
    return 0;
}

// Writes *out only on success; on failure the caller's pointer keeps its old value.
int RowsetCacheCreate(RowsetCache** out, int32_t n)
{
    if (out == nullptr || n <= 0)
        return ERR_S1000;
    auto* cache = static_cast<RowsetCache*>(calloc(1, sizeof(RowsetCache)));
    if (cache == nullptr)
        return ERR_S1001;
    int rc = RowsetCacheAlloc(cache, n);
    if (rc != 0) {
        free(cache);
        return rc;
    }
    *out = cache;
    return 0;
}

// Takes the address of the owner's pointer so that it can be nulled along with the free.
void RowsetCacheFree(RowsetCache** link)
{
    if (link == nullptr)
        return;
    if (*link != nullptr) {
        RowsetCacheClear(*link);
        free(*link);
    }
    *link = nullptr;
}

// Shortens the values in place, column by column. Text is cut through utf8_cut or WideCut, binary
// values at the exact byte.
void SCR_CutToMaxLength(Dataset* ds, uint32_t maxLen)
{
    if (ds == nullptr || maxLen == 0)
        return;
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        DS_Column* col = &ds->columns[c];
        const size_t w = col->width;
        for (uint32_t r = 0; r < ds->row_count; ++r) {
            // These cells are passed over before their bytes are read as a value.
            if (DS_IsNullInd(col->ind[r]) || col->ind[r] == DS_IND_LONG)
                continue;
            unsigned char* cell = DS_Cell(col, r);
            switch (col->type) {
            case VT_CSTR: {
                // The search ends at the column width, so a cell filled without a terminator is
                // not read past its end.
                size_t n = strnlen(reinterpret_cast<const char*>(cell), w);
                if (n > maxLen && maxLen < w)
                    cell[utf8_cut(reinterpret_cast<const char*>(cell), n, maxLen)] = '\0';
                break;
            }
            case VT_WSTR: {
                size_t units = 0;
                while (units < w / 2 && LoadAt<uint16_t>(cell + 2 * units) != 0)
                    ++units;
                size_t cut = WideCut(cell, units, maxLen);
                // cut is below units, so the terminator replaces a unit of the text and stays
                // inside the cell.
                if (cut < units)
                    StoreAt<uint16_t>(cell + 2 * cut, 0);
                break;
            }
            case VT_LONGCHAR:
            case VT_LONGBINARY:
            case VT_LONGWCHAR: {
                // lc is a local descriptor: only its length changes, the data behind ptr stays as
                // it is, and the new length takes effect through DS_LongSet. The length counts
                // bytes, but UTF-16 units for VT_LONGWCHAR.
                DS_LongCell lc = DS_LongGet(col, r);
                if (lc.ptr == nullptr)
                    break;
                if (col->type == VT_LONGCHAR && lc.length > maxLen)
                    lc.length = static_cast<uint32_t>(utf8_cut(static_cast<const char*>(lc.ptr), lc.length, maxLen));
                else if (col->type == VT_LONGBINARY && lc.length > maxLen)
                    lc.length = maxLen;
                else if (col->type == VT_LONGWCHAR)
                    lc.length =
                        static_cast<uint32_t>(WideCut(static_cast<const unsigned char*>(lc.ptr), lc.length, maxLen));
                DS_LongSet(col, r, lc);
                break;
            }
            case VT_VARCHAR8:
            case VT_VARBIN8:
                // The first byte holds the length and the data follows it, so a cut rewrites only
                // that byte.
                if (w >= 1 && cell[0] > maxLen)
                    cell[0] = static_cast<unsigned char>(
                        col->type == VT_VARBIN8 ? maxLen
                                                : utf8_cut(reinterpret_cast<const char*>(cell + 1), cell[0], maxLen));
                break;
            case VT_VARCHAR16:
            case VT_VARBIN16: {
                // A column too narrow for its two-byte length reads as empty. When a cut happens
                // maxLen is below n, so the new length fits 16 bits.
                uint16_t n = w >= 2 ? LoadAt<uint16_t>(cell) : 0;
                if (n > maxLen)
                    StoreAt<uint16_t>(cell, static_cast<uint16_t>(
                                                col->type == VT_VARBIN16
                                                    ? maxLen
                                                    : utf8_cut(reinterpret_cast<const char*>(cell + 2), n, maxLen)));
                break;
            }
            case VT_VARCHAR32:
            case VT_VARBIN32: {
                uint32_t n = w >= 4 ? LoadAt<uint32_t>(cell) : 0;
                if (n > maxLen)
                    StoreAt<uint32_t>(cell, static_cast<uint32_t>(
                                                col->type == VT_VARBIN32
                                                    ? maxLen
                                                    : utf8_cut(reinterpret_cast<const char*>(cell + 4), n, maxLen)));
                break;
            }
            case VT_WVARCHAR32: {
                uint32_t n = w >= 4 ? LoadAt<uint32_t>(cell) : 0;
                // The length counts UTF-16 units, and a unit takes at most three UTF-8 bytes, so
                // shorter values need no walk. With maxLen 10, three units take at most 9 bytes,
                // while four could take 12. The walk is held to the units the cell has room for; w
                // - 4 cannot wrap, since a width below 4 gave n = 0.
                if (n > maxLen / 3)
                    StoreAt<uint32_t>(
                        cell, static_cast<uint32_t>(WideCut(cell + 4, std::min<size_t>(n, (w - 4) / 2), maxLen)));
                break;
            }
            default:
                break;
            }
        }
    }
}

// The old cache is freed before the new one is made, so after a failure *cache is null.
int SCR_NewRowsetCache(RowsetCache** cache, uint32_t n)
{
    if (cache == nullptr)
        return ERR_S1000;
    if (*cache != nullptr)
        RowsetCacheFree(cache);
    // The clamp keeps the count positive as an int32_t; an n of 0 is refused with ERR_S1000.
    return RowsetCacheCreate(cache, static_cast<int32_t>(n > 0x7FFFFFFFu ? 0x7FFFFFFFu : n));
}

void SCR_DropRowsetCache(RowsetCache** cache)
{
    if (cache != nullptr && *cache != nullptr)
        RowsetCacheFree(cache);
}

// Rows count from 1, so row 1 reads status[0]. A row outside the rowset, or a missing cache,
// answers SQL_ROW_ERROR.
uint16_t SCR_RowStatusGet(const RowsetCache* cache, uint32_t n)
{
    if (cache == nullptr || n < 1 || n > cache->size || cache->status == nullptr)
        return SQL_ROW_ERROR;
    return cache->status[n - 1];
}

// Uses the same numbering from 1; a row outside the rowset is ignored without a report to the
// caller.
void SCR_RowStatusSet(RowsetCache* cache, uint32_t n, uint16_t status)
{
    if (cache == nullptr || n < 1 || n > cache->size || cache->status == nullptr)
        return;
    cache->status[n - 1] = status;
}
