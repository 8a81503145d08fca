// Static result set: a static cursor's private copy of its whole result, read
// once from the lower cursor and handed out in runs of rows at any position.
// Of a large result the rows that fit the memory budget stay in memory and
// the rest live in the dataset cache's files, from which each run of rows is
// read straight into the Dataset that wants it.
#include <cstdlib>

#include "dataset/dsc.h"
#include "util/util.h"

namespace {
constexpr const char* kSrc = "libsrc/dataset/ss";
}

int SS_Open(SS_Rec** p)
{
    if (!p)
        return ERR_S1000;
    auto* ss = static_cast<SS_Rec*>(calloc(1, sizeof(SS_Rec)));
    if (!ss) {
        *p = nullptr;
        return ERR_S1001;
    }
    ss->position = 0;
    DSC_Init(&ss->cache);
    DS_Init(&ss->rows, 0);
    *p = ss;
    return DS_OK;
}

void SS_Reset(SS_Rec* ss)
{
    if (!ss)
        return;
    // A result of no rows kept (every execute of a statement that has no
    // copy resets it) has nothing to free or close.
    if (ss->rows.columns != nullptr)
        DS_Free(&ss->rows);
    else
        ss->rows = Dataset{};
    if (ss->cache.data != nullptr || ss->cache.index != nullptr || ss->cache.reader != nullptr)
        DSC_Close(&ss->cache);
    ss->cache.state = DSC_IN_MEMORY;
    ss->position = 0;
}

void SS_Close(SS_Rec** p)
{
    if (!p || !*p)
        return;
    SS_Reset(*p);
    free(*p);
    *p = nullptr;
}

int SS_GetRsltSet(SS_Rec* ss, const OA_Agent* lower, uint32_t cursor, uint32_t* count)
{
    // The copy only hands values out: its variable-length cells need be no
    // wider than its values.
    return SS_FillFrom(ss, DSC_LowerSource(lower, cursor), true, count);
}

int SS_FillFrom(SS_Rec* ss, const DSC_Source& next, bool fit, uint32_t* count)
{
    if (!ss)
        return ERR_S1000;
    SS_Reset(ss);
    ss->cache.fit = fit ? 1 : 0;
    // What fits the budget stays in memory, also when the rest does not.
    ss->cache.keepHead = 1;
    int rc = DSC_FillFrom(&ss->cache, next, &ss->rows, count);
    if (rc != DS_OK)
        log_write(LOG_LEVEL_ERROR, kSrc, __LINE__, "SS_GetRsltSet: Could not fill dataset cache%s%s",
                  ss->cache.sysError != 0 ? ": " : "", DSC_FileError(&ss->cache).c_str());
    return rc;
}

int SS_Fetch(SS_Rec* ss, int32_t start, uint32_t n, Dataset** holder)
{
    if (!ss || !holder || start < -1)
        return ERR_S1000;
    const bool sequential = start == -1;
    // The end of a sequential read, or nothing asked for: an empty Dataset.
    if ((sequential && ss->position == SS_AT_END) || n == 0) {
        if (!*holder) {
            *holder = DS_New();
            if (!*holder)
                return ERR_S1001;
        }
        DS_Free(*holder);
        return DS_OK;
    }
    if (sequential)
        start = ss->position;
    const bool had = *holder != nullptr;
    int rc = DS_OK;
    uint32_t count = 0;
    if (ss->cache.state == DSC_SPILLED && static_cast<uint64_t>(start) + n > ss->cache.head) {
        // Past the rows held: from the files straight into the target; a
        // failed read leaves it as it was.
        if (!had && !(*holder = DS_New()))
            return ERR_S1001;
        rc = DSC_ReadRows(&ss->cache, &ss->rows, start, n, *holder);
        if (rc != DS_OK) {
            if (!had) {
                DS_Delete(*holder);
                *holder = nullptr;
            }
            return rc;
        }
        count = (*holder)->row_count;
    } else {
        // Rows held from the start row on.
        const int64_t avail = static_cast<int64_t>(ss->rows.row_count) - start;
        count = avail <= 0 ? 0 : avail < n ? static_cast<uint32_t>(avail) : n;
        rc = DS_CreateLike(holder, &ss->rows, count);
        if (rc == DS_OK && count)
            rc = DS_CopyRows(*holder, &ss->rows, 0, static_cast<uint32_t>(start), count, 0);
        if (rc != DS_OK) {
            if (had) {
                DS_Free(*holder);
            } else {
                DS_Delete(*holder);
                *holder = nullptr;
            }
            return rc;
        }
    }
    if (!sequential)
        ss->position = start;
    else
        ss->position = count == n ? start + static_cast<int32_t>(n) : SS_AT_END;
    return DS_OK;
}
