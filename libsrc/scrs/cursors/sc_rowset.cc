// Rowset caches: the rows of one rowset as the cursor library fills them for
// the statement layer (RowsetCache, scrs/scrs.h).
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>

#include "driver/dataset.h"
#include "driver/sqlstate.h"
#include "scrs/scrs.h"
#include "util/util.h"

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
    for (int32_t i = 0; i < n; ++i)
        status[i] = SQL_ROW_NOROW;
    cache->status = status;
    cache->rows = rows;
    cache->size = static_cast<uint32_t>(n);
    return 0;
}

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
