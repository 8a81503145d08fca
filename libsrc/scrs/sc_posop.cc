// Positioned operations (slot 37) and bulk operations by bookmark (slot 42)
// of the cursor library.
//
// The cursors served today are static copies of a result, read-only: a
// positioned POSITION or REFRESH changes nothing in the copy, and a fetch by
// bookmark reads rows of the copy by their row numbers. Changes through the
// cursor (UPDATE, DELETE, ADD) need an updatable cursor and are refused on a
// read-only one.
#include "scrs/sc_posop.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "driver/dataset.h"
#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/dsc.h"
#include "scrs/sc_fwd.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

// The values and column list handed to slots 37 and 42 belong to the
// library from then on.
void ReleaseHandedIn(Dataset* values, uint16_t* columns)
{
    DS_Delete(values);
    free(columns);
}

bool Changes(uint16_t operation)
{
    return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD;
}

// Rows of a static copy by bookmark: rows are read in ascending row order
// (a copy kept in files is read window by window), each placed at its
// bookmark's position in the caller's order. Out-of-range bookmarks keep
// SQL_ROW_ERROR and a NULL row.
int StaticRowsByBookmark(const SCR_PosCursor& cur, const uint32_t* bookmarks, uint16_t count, uint16_t* status,
                         Dataset** out)
{
    *out = nullptr;
    std::vector<uint32_t> sorted(bookmarks, bookmarks + count);
    uint32_t* perm = nullptr;
    int rc = SCR_SortPermutation(sorted.data(), count, &perm);
    if (rc != 0)
        return rc;
    Dataset* rows = nullptr;
    Dataset* one = nullptr;
    for (uint32_t k = 0; rc == 0 && k < count; ++k) {
        const uint32_t bm = sorted[k];
        if (bm < 1 || cur.rowCount < 0 || bm > static_cast<uint32_t>(cur.rowCount))
            continue;
        rc = SS_Fetch(cur.ss, static_cast<int32_t>(bm - 1), 1, &one);
        if (rc != 0 || one == nullptr || one->row_count != 1) {
            rc = rc != 0 ? rc : static_cast<int>(ERR_S1000);
            break;
        }
        if (rows == nullptr) {
            // Every place starts as a NULL row; fetched rows overwrite theirs.
            rc = DS_CreateLike(&rows, one, count);
            for (uint32_t i = 0; rc == 0 && i < count; ++i)
                rc = DS_RowInsertNull(rows, i);
            if (rc != 0)
                break;
        }
        rc = DS_RowCopy(rows, one, perm[k], 0, 1);
        if (rc == 0)
            status[perm[k]] = SQL_ROW_SUCCESS;
    }
    DS_Delete(one);
    free(perm);
    if (rc != 0) {
        DS_Delete(rows);
        for (uint32_t i = 0; i < count; ++i)
            status[i] = SQL_ROW_ERROR;
        return rc;
    }
    *out = rows;
    return 0;
}

int FetchByBookmark(const SCR_PosCursor& cur, const uint32_t* bookmarks, uint16_t count, uint16_t* status,
                    RowsetCache** cacheOut)
{
    if (!cur.servedStatic)
        return ERR_S1C00;
    Dataset* rows = nullptr;
    int rc = StaticRowsByBookmark(cur, bookmarks, count, status, &rows);
    if (rc != 0)
        return rc;
    RowsetCache* cache = nullptr;
    rc = RowsetCacheCreate(&cache, count);
    if (rc != 0) {
        DS_Delete(rows);
        return rc;
    }
    if (rows != nullptr) {
        DS_Delete(cache->rows);
        cache->rows = rows;
        uint32_t maxLen = 0;
        uint16_t len = 0;
        if (OpCall(SCR_LowerBinding(), &OpTable::GetProperty, cur.id, OA_StmtOption(SQL_MAX_LENGTH), &maxLen,
                   static_cast<uint16_t>(sizeof maxLen), &len) == 0)
            SCR_CutToMaxLength(rows, maxLen);
    }
    memcpy(cache->status, status, count * sizeof(uint16_t));
    *cacheOut = cache;
    return 0;
}

}  // namespace

int SCR_SortPermutation(uint32_t* values, uint32_t n, uint32_t** perm)
{
    if (perm == nullptr)
        return ERR_S1000;
    *perm = static_cast<uint32_t*>(s_try_alloc(n == 0 ? 1 : n, sizeof(uint32_t)));
    if (*perm == nullptr)
        return ERR_S1001;
    std::iota(*perm, *perm + n, 0u);
    std::stable_sort(*perm, *perm + n, [values](uint32_t a, uint32_t b) { return values[a] < values[b]; });
    std::vector<uint32_t> copy(values, values + n);
    for (uint32_t k = 0; k < n; ++k)
        values[k] = copy[(*perm)[k]];
    return 0;
}

int SCR_SetPos(uint32_t cursor, uint32_t row, uint16_t operation, uint16_t, uint16_t** statusOut,
               uint32_t* statusCount, Dataset* values, uint16_t* columns)
{
    (void)row;
    if (statusOut != nullptr)
        *statusOut = nullptr;
    if (statusCount != nullptr)
        *statusCount = 0;
    SCR_PosCursor cur;
    int rc = SCR_PosCursorGet(cursor, &cur);
    ReleaseHandedIn(values, columns);
    if (rc != 0)
        return rc;
    if (!cur.through)
        return ERR_24000;
    if (operation > SQL_ADD)
        return ERR_S1092;
    if (Changes(operation)) {
        if (cur.concurrency == SQL_CONCUR_READ_ONLY)
            return ERR_S1092;
        return ERR_S1C00;
    }
    // Nothing to do in the library: the statement layer points SQLGetData
    // at the row, or reads the rowset again for a refresh.
    return 0;
}

int SCR_BulkByBookmark(uint32_t cursor, uint16_t operation, uint32_t* bookmarks, uint16_t count, Dataset* values,
                       uint16_t* columns, uint16_t, uint16_t** statusOut, uint16_t* statusCount,
                       RowsetCache** cacheOut)
{
    if (statusOut != nullptr)
        *statusOut = nullptr;
    if (statusCount != nullptr)
        *statusCount = 0;
    if (cacheOut != nullptr)
        *cacheOut = nullptr;
    SCR_PosCursor cur;
    int rc = SCR_PosCursorGet(cursor, &cur);
    ReleaseHandedIn(values, columns);
    if (rc != 0)
        return rc;
    if (operation == SQL_ADD || bookmarks == nullptr || count == 0 || statusOut == nullptr)
        return ERR_S1000;
    if (operation != SQL_UPDATE_BY_BOOKMARK && operation != SQL_DELETE_BY_BOOKMARK &&
        operation != SQL_FETCH_BY_BOOKMARK)
        return ERR_S1092;
    auto* status = static_cast<uint16_t*>(s_try_alloc(count, sizeof(uint16_t)));
    if (status == nullptr)
        return ERR_S1001;
    for (uint16_t i = 0; i < count; ++i)
        status[i] = SQL_ROW_ERROR;
    if (operation == SQL_FETCH_BY_BOOKMARK) {
        if (cacheOut == nullptr)
            rc = ERR_S1000;
        else
            rc = FetchByBookmark(cur, bookmarks, count, status, cacheOut);
    } else {
        rc = cur.concurrency == SQL_CONCUR_READ_ONLY ? static_cast<int>(ERR_S1092) : static_cast<int>(ERR_S1C00);
    }
    if (rc != 0) {
        free(status);
        return rc;
    }
    *statusOut = status;
    if (statusCount != nullptr)
        *statusCount = count;
    return 0;
}
