// Keyset-driven cursors: the keyset read at execute and the rowsets re-read
// by key (see scrs/keys/sc_keyset.h).
#include "scrs/keys/sc_keyset.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "dataset/dsc.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/keys/ks_query.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/keys/sc_keyset";

// Rows asked of the agent per fetch call while a page is read.
constexpr uint16_t kFetchBatch = 200;

// Keys whose cells take up to this many bytes stay in memory (200,000
// INTEGER keys take 1.2 MB); a larger keyset goes to the cache's files and a
// window of 5,000 keys is read back where the rowset lies.
constexpr uint64_t kKeyMemoryBytes = 8u << 20;

// Reads a 32-bit property of an agent handle, a connection or a cursor. A refusal gives the
// fallback instead of an error, so callers must choose a value they can work with.
uint32_t LowerU32(const KS_Cursor* kc, uint32_t handle, uint32_t code, uint32_t fallback)
{
    uint32_t v = 0;
    uint16_t len = 0;
    if (OpCall(kc->lower, &OpTable::GetProperty, handle, code, &v, static_cast<uint16_t>(sizeof v), &len) != 0)
        return fallback;
    return v;
}

// Makes an internal cursor at its first use and keeps it for later runs; 0 means not made yet.
// KS_CursorClose frees it.
int EnsureCursor(KS_Cursor* kc, uint32_t* cursor)
{
    if (*cursor != 0)
        return 0;
    int rc = OpCall(kc->lower, &OpTable::AllocCursor, kc->conn, cursor);
    // A failed allocation must leave 0, or the next call would take the handle as valid and
    // KS_CursorClose would free it.
    if (rc != 0)
        *cursor = 0;
    return rc;
}

void DropCols(ColDesc** cols, uint16_t* count)
{
    if (*cols != nullptr)
        ColDesc_Free(*cols, *count == 0 ? 1 : *count);
    *cols = nullptr;
    *count = 0;
}

void DropRowCols(KS_Cursor* kc)
{
    DropCols(&kc->rowCols, &kc->rowColCount);
    DropCols(&kc->rangeCols, &kc->rangeColCount);
    // Goes together with the range columns: FetchRowset uses them whenever PrepareRangeQuery
    // succeeds, and a flag left true would make it succeed without them.
    kc->rangePrepared = false;
}

// Keeps the messages of the internal cursors after a failure: the
// application's cursor gives them with its own (KS_TakeMessages).
void KeepMessages(KS_Cursor* kc)
{
    // Cursors not made yet are still 0 and are passed over by KS_KeepErrors.
    for (uint32_t cursor : {kc->keyCur, kc->rowCur, kc->rangeCur})
        KS_KeepErrors(kc->lower, cursor, &kc->messages, &kc->messagesNative);
}

uint16_t KeyColCount(const KS_Cursor* kc) { return static_cast<uint16_t>(kc->ks->keyCols.size()); }

// Parameters of one run of a generated statement: the key parameters (when
// given) in front of a copy of the application's. *out null when there are
// none at all.
int JoinParams(const KS_Cursor* kc, Dataset* keys, Dataset** out)
{
    *out = nullptr;
    // Takes over keys in every case: they become the result, or are joined into the copy and
    // deleted, or are deleted on failure. The caller must not touch them afterwards.
    const bool app = kc->params != nullptr && kc->params->col_count > 0;
    if (!app) {
        *out = keys;
        return 0;
    }
    Dataset* copy = nullptr;
    // A copy, since the Dataset of a run is handed over to the agent while kc->params must serve
    // the following pages and fetches.
    int rc = DS_Clone(&copy, kc->params);
    if (rc != 0) {
        DS_Delete(keys);
        return rc;
    }
    if (keys != nullptr) {
        // The second Dataset's columns go in front, as the generated condition precedes the
        // application's own. Both need the same number of rows, which AppRows provides for.
        rc = DS_JoinColumns(copy, keys);
        DS_Delete(keys);
        if (rc != 0) {
            DS_Delete(copy);
            return rc;
        }
    }
    *out = copy;
    return 0;
}

// Executes an internal cursor with its parameters and their descriptions
// (the key columns' descriptions once per group, then the application's) in
// one call of the agent (slot 43 without text: parameters, descriptions,
// execute). Takes params.
int ExecuteWithParams(KS_Cursor* kc, uint32_t cursor, Dataset* params, uint32_t groups)
{
    std::vector<SCR_ParamDesc> descs;
    if (params != nullptr) {
        try {
            // Follows the parameter columns one for one. Keys A and B in 2 groups with one
            // application parameter give A, B, A, B and that parameter, 5 in all; the key query
            // passes 0 groups and sends the application's alone.
            for (uint32_t g = 0; g < groups; ++g)
                for (const KeyColDesc& k : kc->ks->keyCols)
                    descs.push_back(KS_KeyParamDesc(k));
            descs.insert(descs.end(), kc->descs.begin(), kc->descs.end());
        } catch (const std::bad_alloc&) {
            DS_Delete(params);  // the receiver owns what it is handed
            return ERR_S1001;
        }
    }
    return OpCall(kc->lower, &OpTable::ExecDirect, cursor, nullptr, params, static_cast<uint16_t>(descs.size()),
                  descs.empty() ? nullptr : descs.data());
}

// The row query for `groups` keys, prepared on the row cursor, and its result
// columns.
int PrepareRowQuery(KS_Cursor* kc, uint32_t groups)
{
    // Scrolling with an unchanged rowset size asks for the same number of groups, so the prepared
    // statement and its column descriptions are used again.
    if (kc->rowCurHolds == KS_Prepared::kRowQuery && kc->rowGroups == groups)
        return 0;
    int rc = EnsureCursor(kc, &kc->rowCur);
    if (rc != 0)
        return rc;
    // Cleared before the first step that can fail, so that a later call prepares again instead of
    // running a half-made statement.
    kc->rowCurHolds = KS_Prepared::kNothing;
    DropCols(&kc->rowCols, &kc->rowColCount);
    std::string text;
    rc = KS_RowQuery(kc->text.c_str(), kc->ks->keyCols, kc->ks->tableCount, groups, &text);
    if (rc != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "KS_RowQuery failed: %s", kc->text.c_str());
        return rc;
    }
    rc = OpCall(kc->lower, &OpTable::Prepare, kc->rowCur, text.c_str());
    if (rc != 0)
        return rc;
    uint16_t n = 0;
    rc = OpCall(kc->lower, &OpTable::DescribeColumns, kc->rowCur, &n, &kc->rowCols);
    // The result has to hold the application's columns and the hidden keys behind them; a count no
    // larger than the number of keys leaves no application column.
    if (rc != 0 || n <= KeyColCount(kc)) {
        DropRowCols(kc);
        return rc != 0 ? rc : static_cast<int>(ERR_S1000);
    }
    kc->rowColCount = n;
    // Also the index of the first hidden key column: 5 result columns with 2 keys give 3, and the
    // keys are columns 3 and 4.
    kc->appCols = static_cast<uint16_t>(n - KeyColCount(kc));
    kc->rowCurHolds = KS_Prepared::kRowQuery;
    kc->rowGroups = groups;
    return 0;
}

// The number of parameter sets the application gave, at least 1. Key parameters are made with as
// many identical rows so that JoinParams can put the two side by side.
uint32_t AppRows(const KS_Cursor* kc)
{
    return kc->params != nullptr && kc->params->row_count > 0 ? kc->params->row_count : 1;
}

// Runs an internal cursor with the key parameters (`groups` groups of key
// columns) before the application's and appends at most `limit` rows of its
// result to *rows.
int RunAndRead(KS_Cursor* kc, uint32_t cursor, Dataset* keyParams, uint32_t groups, uint32_t limit, Dataset* rows)
{
    Dataset* params = nullptr;
    // keyParams is used up here whatever the result, and ExecuteWithParams does the same with
    // params, so neither is deleted in this function.
    int rc = JoinParams(kc, keyParams, &params);
    if (rc != 0)
        return rc;
    if ((rc = ExecuteWithParams(kc, cursor, params, groups)) != 0)
        return rc;
    uint32_t left = limit;
    // A limit of 451 is read as batches of 200, 200 and 51. An empty batch ends the result early.
    while (rc == 0 && left > 0) {
        Dataset batch{};
        rc = OpCall(kc->lower, &OpTable::Fetch, cursor, static_cast<uint16_t>(left < kFetchBatch ? left : kFetchBatch),
                    &batch);
        const uint32_t got = rc == 0 ? batch.row_count : 0;
        if (got > 0)
            rc = DS_Append(rows, &batch);
        // Runs also when the append failed, since the batch holds its own rows either way.
        DS_Free(&batch);
        if (got == 0)
            break;
        left = got < left ? left - got : 0;
    }
    // Closed after a failed fetch too, so that the prepared statement can be executed again. The
    // fetch's code is reported before that of the close.
    const int crc = OpCall(kc->lower, &OpTable::CloseCursor, cursor);
    return rc != 0 ? rc : crc;
}

// Executes the row cursor with the parameters for keys rows [first, first +
// real) and appends every row of its result to *rows.
int ReadPage(KS_Cursor* kc, uint32_t first, uint32_t real, Dataset* rows)
{
    Dataset* keyParams = nullptr;
    // Needs PrepareRowQuery to have run, as rowGroups is the number of groups in the prepared
    // text. A short last page passes a smaller real, and the spare groups repeat its last key.
    int rc = KS_MakeKeyParams(kc->ks->keys, first, kc->rowGroups, real, AppRows(kc), &keyParams);
    if (rc != 0)
        return rc;
    // A key is unique: a page gives at most one row per group; more would
    // be a key that is not one, and the rows beyond are not read.
    return RunAndRead(kc, kc->rowCur, keyParams, kc->rowGroups, kc->rowGroups + 1, rows);
}

// The integer types of at most 32 bits, whose differences cannot overflow the 64-bit arithmetic of
// DenseKeys. Keys of other types are read by key list.
bool IntegerType(ValueType t)
{
    return t == VT_TINYINT || t == VT_SMALLINT || t == VT_INTEGER || t == VT_UTINYINT || t == VT_USMALLINT ||
           t == VT_UINTEGER;
}

// Whether keys rows [first, first + count) are one integer column whose
// values lie close together; *lo and *hi receive the rows of the least and
// the greatest, *span their distance.
bool DenseKeys(const KS_Cursor* kc, uint32_t first, uint32_t count, uint32_t* lo, uint32_t* hi, uint64_t* span)
{
    const Dataset* keys = kc->ks->keys;
    // A single key gains nothing from a range, and the order of other types need not agree between
    // this code and the data source.
    if (keys->col_count != 1 || count < 2 || !IntegerType(keys->columns[0].type))
        return false;
    const int64_t appParams = kc->params != nullptr ? kc->params->col_count : 0;
    // The range query needs two markers of its own besides the application's.
    if (2 + appParams > static_cast<int64_t>(kc->maxParams))
        return false;
    const DS_Column* col = &keys->columns[0];
    int64_t min = 0, max = 0;
    for (uint32_t r = first; r < first + count; ++r) {
        if (DS_IsNullInd(col->ind[r]))
            return false;
        const int64_t v = DS_IntegerCell(col, r);
        // The first row sets both bounds, so the starting zeros of min and max are not taken for
        // keys.
        if (r == first || v < min) {
            min = v;
            *lo = r;
        }
        if (r == first || v > max) {
            max = v;
            *hi = r;
        }
    }
    *span = static_cast<uint64_t>(max - min);
    // Limits the rows read in vain to about as many as are wanted. 100 keys from 1000 to 1150 have
    // a span of 150, below 200, and go by range; from 1000 to 1250 the span is 250 and they go by
    // key list.
    return *span < 2ull * count;
}

// Parameters of the range query: the least and the greatest key.
int RangeParams(const KS_Cursor* kc, uint32_t lo, uint32_t hi, Dataset** out)
{
    *out = nullptr;
    Dataset* a = nullptr;
    Dataset* b = nullptr;
    // One group of one key, so each of the two Datasets has a single column.
    int rc = KS_MakeKeyParams(kc->ks->keys, lo, 1, 1, AppRows(kc), &a);
    if (rc == 0)
        rc = KS_MakeKeyParams(kc->ks->keys, hi, 1, 1, AppRows(kc), &b);
    // Joined in this order because the query compares >= with its first marker and <= with its
    // second; reversed, the condition would select nothing.
    if (rc == 0)
        rc = DS_JoinColumns(b, a);  // b: lo's column, then hi's
    DS_Delete(a);
    if (rc != 0) {
        DS_Delete(b);
        return rc;
    }
    *out = b;
    return 0;
}

// Uses a cursor apart from the row query's, so that both stay prepared when fetches alternate
// between them. There are two key markers whatever the rowset size, so no group count has to be
// compared.
int PrepareRangeQuery(KS_Cursor* kc)
{
    if (kc->rangePrepared)
        return 0;
    int rc = EnsureCursor(kc, &kc->rangeCur);
    if (rc != 0)
        return rc;
    DropCols(&kc->rangeCols, &kc->rangeColCount);
    std::string text;
    if ((rc = KS_RangeQuery(kc->text.c_str(), kc->ks->keyCols, kc->ks->tableCount, &text)) != 0)
        return rc;
    if ((rc = OpCall(kc->lower, &OpTable::Prepare, kc->rangeCur, text.c_str())) != 0)
        return rc;
    uint16_t n = 0;
    rc = OpCall(kc->lower, &OpTable::DescribeColumns, kc->rangeCur, &n, &kc->rangeCols);
    if (rc != 0 || n <= KeyColCount(kc)) {
        DropCols(&kc->rangeCols, &kc->rangeColCount);
        return rc != 0 ? rc : static_cast<int>(ERR_S1000);
    }
    kc->rangeColCount = n;
    // Equals the value PrepareRowQuery sets, because both statements widen the select list in the
    // same way.
    kc->appCols = static_cast<uint16_t>(n - KeyColCount(kc));
    kc->rangePrepared = true;
    return 0;
}

}  // namespace

int KS_CursorOpen(KS_Cursor** out, const OA_Agent* lower, uint32_t conn, uint32_t app, KS_Rec* ks, const char* text,
                  uint32_t orderByItems)
{
    if (out == nullptr || ks == nullptr || text == nullptr)
        return ERR_S1000;
    KS_Cursor* kc = new (std::nothrow) KS_Cursor();
    if (kc == nullptr)
        return ERR_S1001;
    try {
        kc->text = text;
    } catch (const std::bad_alloc&) {
        delete kc;
        return ERR_S1001;
    }
    // Set before LowerU32 below, which calls the agent through it. The keyset record is borrowed:
    // closing the cursor empties it but does not free it.
    kc->lower = lower;
    kc->conn = conn;
    kc->app = app;
    kc->ks = ks;
    kc->orderByItems = orderByItems;
    kc->maxParams = LowerU32(kc, conn, OA_PROP_MAXPARAMS, 255);
    *out = kc;
    return 0;
}

// Returns the cursor to its state before execution but keeps prepared statements, parameters and
// internal cursors, so that it can be executed again cheaply.
void KS_CursorReset(KS_Cursor* kc)
{
    if (kc == nullptr)
        return;
    if (kc->ks != nullptr)
        KS_ClearKeys(kc->ks);
    // -1 means not executed, which FetchRowset answers with ERR_S1010; 0 is an executed keyset
    // without rows.
    kc->keyCount = -1;
    kc->spilled = false;
}

void KS_CursorClose(KS_Cursor** p)
{
    if (p == nullptr || *p == nullptr)
        return;
    KS_Cursor* kc = *p;
    // Empties the keyset record while kc still points to it; the record itself stays with its
    // owner.
    KS_CursorReset(kc);
    DropRowCols(kc);
    DS_Delete(kc->params);
    if (kc->keyCur != 0)
        OpCall(kc->lower, &OpTable::FreeCursor, kc->keyCur);
    if (kc->rowCur != 0)
        OpCall(kc->lower, &OpTable::FreeCursor, kc->rowCur);
    if (kc->rangeCur != 0)
        OpCall(kc->lower, &OpTable::FreeCursor, kc->rangeCur);
    if (kc->lockCur != 0)
        OpCall(kc->lower, &OpTable::FreeCursor, kc->lockCur);
    delete kc;
    *p = nullptr;
}

int KS_KeepParams(KS_Cursor* kc, const Dataset* params)
{
    if (kc == nullptr)
        return ERR_S1000;
    // The new copy is made before the old one is dropped, so a failed clone leaves the previous
    // parameters in place. Null or a Dataset without columns clears them.
    Dataset* copy = nullptr;
    if (params != nullptr && params->col_count > 0) {
        int rc = DS_Clone(&copy, params);
        if (rc != 0)
            return rc;
    }
    DS_Delete(kc->params);
    kc->params = copy;
    return 0;
}

int KS_KeepParamDescs(KS_Cursor* kc, uint16_t count, const SCR_ParamDesc* descs)
{
    if (kc == nullptr || (count > 0 && descs == nullptr))
        return ERR_S1000;
    try {
        // A count of 0 with a null pointer is allowed and empties the list.
        kc->descs.assign(descs, descs + count);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    return 0;
}

namespace {

int ExecuteKeyset(KS_Cursor* kc)
{
    if (kc == nullptr || kc->ks == nullptr || kc->ks->keyCols.empty())
        return ERR_S1000;
    // Drops the previous keyset first, so a failure further down leaves the cursor as not executed
    // rather than with old keys.
    KS_CursorReset(kc);
    int rc = EnsureCursor(kc, &kc->keyCur);
    if (rc != 0)
        return rc;
    std::string text;
    // Passes 0 as the limit on ORDER BY items, so every key that the clause does not name yet is
    // appended.
    rc = KS_KeyQuery(kc->text.c_str(), kc->ks->keyCols, kc->ks->tableCount, kc->orderByItems, 0, &text);
    if (rc != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "KS_KeyQuery failed: %s", kc->text.c_str());
        return rc;
    }
    if ((rc = OpCall(kc->lower, &OpTable::Prepare, kc->keyCur, text.c_str())) != 0)
        return rc;
    // The application's row limit bounds the keyset.
    const uint32_t maxRows = LowerU32(kc, kc->app, OA_StmtOption(SQL_MAX_ROWS), 0);
    OpCall(kc->lower, &OpTable::SetProperty, kc->keyCur, OA_StmtOption(SQL_MAX_ROWS), const_cast<uint32_t*>(&maxRows));
    Dataset* params = nullptr;
    if ((rc = JoinParams(kc, nullptr, &params)) != 0)
        return rc;
    if ((rc = ExecuteWithParams(kc, kc->keyCur, params, 0)) != 0)
        return rc;
    uint32_t total = 0;
    // Must be set before the fill, which decides by it whether the keys stay in memory or go to
    // files.
    kc->ks->cache.memBytes = kKeyMemoryBytes;
    rc = DSC_Fill(&kc->ks->cache, kc->lower, kc->keyCur, kc->ks->keys, &total);
    // Closed before the result of the fill is looked at, so the key cursor is free for the next
    // execute in either case.
    const int crc = OpCall(kc->lower, &OpTable::CloseCursor, kc->keyCur);
    if (rc != 0) {
        log_write(LOG_LEVEL_ERROR, kSrc, __LINE__, "ExecuteKeyset: Could not fill dataset cache");
        // Fetched before KS_ClearKeys, which closes the cache's files that the message is about.
        if (std::string why = DSC_FileError(&kc->ks->cache); !why.empty())
            kc->messages.push_back(std::move(why));
        KS_ClearKeys(kc->ks);
        return rc;
    }
    if (crc != 0) {
        KS_ClearKeys(kc->ks);
        return crc;
    }
    // Row numbers are int32_t throughout, so 2,147,483,647 keys are the most that keyCount can
    // express.
    if (total > 0x7FFFFFFFu) {
        KS_ClearKeys(kc->ks);
        return ERR_S1001;
    }
    kc->spilled = kc->ks->cache.state == DSC_SPILLED;
    // -1 says that no window is loaded yet, so the first KS_LoadKeyWindow has to read one; in
    // memory the window is the whole keyset and starts at 0.
    kc->ks->windowFirst = kc->spilled ? -1 : 0;
    // Zeroed statuses mean KS_ROW_PRESENT. An empty keyset still gets one element, because calloc
    // of nothing may return null and would look like a lack of memory.
    auto* status = static_cast<uint16_t*>(calloc(total > 0 ? total : 1, sizeof(uint16_t)));
    if (status == nullptr) {
        KS_ClearKeys(kc->ks);
        return ERR_S1001;
    }
    kc->ks->status = status;
    kc->ks->statusCount = total;
    // Set last: a count of 0 or more is what tells the fetch functions that the keyset is
    // complete.
    kc->keyCount = static_cast<int32_t>(total);
    return 0;
}

}  // namespace

int KS_ExecuteKeyset(KS_Cursor* kc)
{
    if (kc == nullptr)
        return ERR_S1000;
    // Messages of an earlier call that were not taken are dropped, so that they are not reported
    // with this one.
    kc->messages.clear();
    int rc = ExecuteKeyset(kc);
    if (rc != 0)
        KeepMessages(kc);
    return rc;
}

int KS_LoadKeyWindow(KS_Cursor* kc, int32_t row, uint32_t n, uint32_t* keyRow)
{
    if (kc == nullptr || kc->ks == nullptr || keyRow == nullptr || n == 0)
        return ERR_S1000;
    // Rows count from 1. The test also refuses every row while keyCount is 0 or -1.
    if (row < 1 || row > kc->keyCount)
        return ERR_S1107;
    const int32_t p = row - 1;
    // Cut at the end of the keyset: row 96 with n 10 in 100 keys gives p 95 and n 5.
    if (static_cast<int64_t>(p) + n > kc->keyCount)
        n = static_cast<uint32_t>(kc->keyCount - p);
    int rc = DSC_EnsureWindow(&kc->ks->cache, p, n, &kc->ks->windowFirst, kc->ks->keys);
    if (rc != 0)
        return rc;
    // In a spilled keyset, row 5011 with a window from 5000 has p 5010 and lands in row 10 of
    // keys.
    const int32_t first = kc->spilled ? kc->ks->windowFirst : 0;
    // The window must hold the whole run, since callers read n keys from keyRow on without further
    // checks.
    if (first < 0 || p < first || static_cast<int64_t>(p - first) + n > kc->ks->keys->row_count)
        return ERR_S1000;
    *keyRow = static_cast<uint32_t>(p - first);
    return 0;
}

uint16_t KS_KeyStatus(const KS_Cursor* kc, int32_t row)
{
    // A row outside the keyset, or a keyset without statuses, answers SQL_ROW_ERROR instead of
    // reading past the array.
    if (kc == nullptr || kc->ks == nullptr || kc->ks->status == nullptr || row < 1 ||
        static_cast<uint32_t>(row) > kc->ks->statusCount)
        return SQL_ROW_ERROR;
    return kc->ks->status[row - 1];
}

void KS_SetKeyStatus(KS_Cursor* kc, int32_t row, uint16_t status)
{
    if (kc == nullptr || kc->ks == nullptr || kc->ks->status == nullptr || row < 1 ||
        static_cast<uint32_t>(row) > kc->ks->statusCount)
        return;
    kc->ks->status[row - 1] = status;
}

namespace {

int FetchRowset(KS_Cursor* kc, int32_t start, uint32_t n, RowsetCache** cache, uint32_t* rowsOut)
{
    if (kc == nullptr || cache == nullptr || rowsOut == nullptr || n == 0)
        return ERR_S1000;
    *rowsOut = 0;
    // The order of these tests decides the code: not executed first, then before the first row,
    // then behind the last. In an empty keyset a start of 1 is already behind the end.
    if (kc->keyCount < 0)
        return ERR_S1010;
    if (start < 1)
        return ERR_IM910;
    if (start > kc->keyCount)
        return ERR_IM911;
    // With 25 keys, start 21 and n 10 the rowset is cut to 5 rows.
    const uint32_t count =
        static_cast<int64_t>(start) - 1 + n > kc->keyCount ? static_cast<uint32_t>(kc->keyCount - start + 1) : n;
    uint32_t keyRow = 0;
    int rc = KS_LoadKeyWindow(kc, start, count, &keyRow);
    if (rc != 0)
        return rc;
    const uint16_t k = KeyColCount(kc);
    const int64_t appParams = kc->params != nullptr ? kc->params->col_count : 0;
    const KS_Pages pages = scs_p_RowsetPages(kc->maxParams, appParams, k, count);
    uint32_t lo = 0, hi = 0;
    uint64_t span = 0;
    // A range is tried only when the key list would take several runs; one page of keys is a
    // single run anyway. DenseKeys then decides whether the values lie close enough.
    const bool range = pages.pages > 1 && DenseKeys(kc, keyRow, count, &lo, &hi, &span);
    if ((rc = range ? PrepareRangeQuery(kc) : PrepareRowQuery(kc, pages.rowsPerPage)) != 0)
        return rc;
    const ColDesc* cols = range ? kc->rangeCols : kc->rowCols;
    const uint16_t colCount = range ? kc->rangeColCount : kc->rowColCount;

    // The rows of every page (or of the range), in whatever order they come.
    Dataset got{};
    if (DS_DefineFromDescs(cols, colCount, 0, &got) != 0) {
        DS_Free(&got);
        return ERR_S1001;
    }
    if (range) {
        Dataset* params = nullptr;
        // The range limit below is span + 2: integer keys from lo to hi can give at most span + 1
        // distinct rows, and one more shows a key that is not unique without reading on.
        rc = RangeParams(kc, lo, hi, &params);
        if (rc == 0)
            rc = RunAndRead(kc, kc->rangeCur, params, 2, static_cast<uint32_t>(span) + 2, &got);
    }
    for (uint32_t g = 0; !range && rc == 0 && g < pages.pages; ++g) {
        // The statement is prepared for full pages; the last one passes its smaller number of real
        // keys.
        const uint32_t real = g + 1 == pages.pages ? pages.lastRows : pages.rowsPerPage;
        rc = ReadPage(kc, keyRow + g * pages.rowsPerPage, real, &got);
    }
    // Each row goes to the position of the key it carries. Rows usually come
    // back in keyset order, every key present: then the rows read are the
    // rowset as they stand.
    bool inOrder = rc == 0 && got.row_count == count;
    // Compares the hidden key columns of row r with key r of the rowset and stops at the first
    // mismatch. A match all the way spares the map and the row copies below.
    for (uint32_t r = 0; inOrder && r < count; ++r)
        inOrder = KS_KeyEqual(&got, r, kc->appCols, kc->ks->keys, keyRow + r, 0, k);
    Dataset* rows = nullptr;
    if (rc == 0) {
        // Allocated with calloc because the rowset cache's rows are released with DS_Free and
        // free. Zeroed content lets the swap leave an empty Dataset behind in got.
        rows = static_cast<Dataset*>(calloc(1, sizeof(Dataset)));
        if (rows == nullptr)
            rc = ERR_S1001;
        else if (inOrder)
            std::swap(*rows, got);
        else
            rc = DS_DefineFromDescs(cols, colCount, count, rows);
    }
    std::vector<uint8_t> found;
    try {
        if (rc == 0 && inOrder) {
            found.assign(count, 1);
        } else if (rc == 0) {
            // Marks the positions whose key came back; those still 0 at the end become deleted
            // rows.
            found.assign(count, 0);
            std::unordered_map<std::string, uint32_t> where;
            where.reserve(static_cast<size_t>(count) * 2);
            for (uint32_t i = 0; i < count; ++i)
                where.emplace(KS_KeyText(kc->ks->keys, keyRow + i, 0, k), i);
            // All positions count as rows from the start, so each copy can go straight to its
            // place and a missing key leaves its position in the rowset instead of shifting the
            // others.
            rows->row_count = count;
            for (uint32_t r = 0; rc == 0 && r < got.row_count; ++r) {
                // Range queries also return rows whose keys lie between the bounds without
                // belonging to the keyset, such as rows inserted since it was read; they find no
                // entry here.
                auto it = where.find(KS_KeyText(&got, r, kc->appCols, k));
                if (it == where.end() || found[it->second] != 0)
                    continue;  // not a key of this rowset (or one seen already)
                found[it->second] = 1;
                rc = DS_RowCopy(rows, &got, it->second, r, 1);
            }
        }
    } catch (const std::bad_alloc&) {
        rc = ERR_S1001;
    }
    DS_Free(&got);
    // The hidden keys have served their purpose and are the last k columns, so removing the last
    // column k times leaves the application's own.
    for (uint16_t c = 0; rc == 0 && c < k; ++c)
        rc = DS_ColRemove(rows, static_cast<uint16_t>(rows->col_count - 1));
    if (rc == 0)
        rc = SCR_NewRowsetCache(cache, n);
    // On failure rows still belongs to this function. Past this point the cache takes it over.
    if (rc != 0) {
        if (rows != nullptr) {
            DS_Free(rows);
            free(rows);
        }
        return rc;
    }
    RowsetCache* rs = *cache;
    // The cache's own empty rows are released before they are replaced, or they would leak.
    DS_Free(rs->rows);
    free(rs->rows);
    rs->rows = rows;
    for (uint32_t i = 0; i < count && i < rs->size; ++i) {
        // Indexed by the position in the whole keyset, not in the loaded window, because the
        // status array covers every key even when the keys are spilled.
        uint16_t& key = kc->ks->status[start - 1 + i];
        // The key was asked for and no row carried it: the row is gone, or it no longer meets the
        // statement's WHERE.
        if (found[i] == 0)
            key = SQL_ROW_DELETED;
        else if (key == SQL_ROW_ERROR)
            key = SQL_ROW_SUCCESS;  // an error of an earlier positioned operation is forgotten
        rs->status[i] = key;
    }
    *rowsOut = count;
    return 0;
}

}  // namespace

int KS_FetchRowset(KS_Cursor* kc, int32_t start, uint32_t n, RowsetCache** cache, uint32_t* rowsOut)
{
    if (kc == nullptr)
        return ERR_S1000;
    kc->messages.clear();
    int rc = FetchRowset(kc, start, n, cache, rowsOut);
    // The two excluded codes report a position outside the keyset, which is no failure of an
    // internal cursor, so there is nothing to collect from the agent.
    if (rc != 0 && rc != static_cast<int>(ERR_IM910) && rc != static_cast<int>(ERR_IM911))
        KeepMessages(kc);
    return rc;
}

void KS_KeepErrors(const OA_Agent* lower, uint32_t handle, std::vector<std::string>* messages, uint32_t* native)
{
    if (handle == 0)
        return;
    OA_ErrorSet set{};
    if (OpCall(lower, &OpTable::GetErrors, handle, &set) != 0)
        return;
    for (uint32_t i = 0; i < set.count; ++i) {
        if (set.messages == nullptr || set.messages[i] == nullptr)
            continue;
        try {
            // The native code belongs to the first message kept; errors collected from further
            // cursors add their texts without changing it.
            if (messages->empty())
                *native = set.native;
            messages->emplace_back(set.messages[i]);
        } catch (const std::bad_alloc&) {
            // The failure's own code still reaches the application.
        }
    }
    OA_FreeErrorSet(&set);
}

// Appends the kept messages to an error set that may already hold some. On failure both the set
// and the list stay as they were, so the call can be repeated.
int KS_GiveMessages(std::vector<std::string>* messages, uint32_t native, OA_ErrorSet* out)
{
    if (out == nullptr || messages->empty())
        return 0;
    const size_t total = static_cast<size_t>(out->count) + messages->size();
    auto** all = static_cast<char**>(calloc(total, sizeof(char*)));
    if (all == nullptr)
        return ERR_S1001;
    size_t n = 0;
    // Moves the pointers rather than the texts, which is why only the old array is freed further
    // down.
    for (uint32_t i = 0; i < out->count; ++i)
        all[n++] = out->messages != nullptr ? out->messages[i] : nullptr;
    for (const std::string& m : *messages) {
        all[n] = strdup(m.c_str());
        if (all[n] == nullptr) {
            // Frees just the copies made here; the entries before out->count still belong to the
            // caller's set.
            for (size_t k = out->count; k < n; ++k)
                free(all[k]);
            free(all);
            return ERR_S1001;
        }
        ++n;
    }
    // A native code that came with the set's own messages takes precedence.
    if (out->count == 0)
        out->native = native;
    free(out->messages);
    out->messages = all;
    out->count = static_cast<uint32_t>(total);
    messages->clear();
    return 0;
}

// Built from what the catalog said of the key column, so the agent gets the column's own type,
// size and digits for the marker compared with it.
SCR_ParamDesc KS_KeyParamDesc(const KeyColDesc& k)
{
    return SCR_ParamDesc{k.sqlType, 0, k.columnSize, static_cast<uint16_t>(k.decimalDigits),
                         static_cast<uint16_t>(SQL_PARAM_INPUT)};
}

int KS_RunPrepared(const KS_Cursor* kc, uint32_t cursor, Dataset* params, const std::vector<SCR_ParamDesc>& descs,
                   uint32_t* rows)
{
    *rows = 0;
    // Parameters and descriptions must be in place before Execute. Empty descs skip the second
    // call, leaving the cursor's descriptions alone.
    int rc = OpCall(kc->lower, &OpTable::SetParams, cursor, params);
    if (rc != 0)
        return rc;
    if (!descs.empty() && (rc = OpCall(kc->lower, &OpTable::SetParamDescs, cursor, static_cast<uint16_t>(descs.size()),
                                       descs.data())) != 0)
        return rc;
    rc = OpCall(kc->lower, &OpTable::Execute, cursor);
    if (rc != 0)
        return rc;
    uint32_t n = 0;
    uint16_t len = 0;
    // The count belongs to the execution just made, so it is read before the cursor is used again.
    // If the call fails, *rows stays 0.
    rc = OpCall(kc->lower, &OpTable::GetProperty, cursor, OA_PROP_ROWCOUNT, &n, static_cast<uint16_t>(sizeof n), &len);
    if (rc == 0)
        *rows = n;
    return rc;
}

int KS_SetKeysFromRows(KS_Cursor* kc, const Dataset* rows)
{
    KS_Rec* ks = kc->ks;
    Dataset* keys = nullptr;
    int rc = DS_Clone(&keys, rows);
    // Removes columns from the end until the key columns remain, so the rows must carry the keys
    // first and in keyCols order: 5 columns with 2 keys keep columns 0 and 1.
    while (rc == 0 && keys->col_count > ks->keyCols.size())
        rc = DS_ColRemove(keys, static_cast<uint16_t>(keys->col_count - 1));
    if (rc != 0) {
        DS_Delete(keys);
        return rc;
    }
    const uint32_t count = keys->row_count;
    auto* status = static_cast<uint16_t*>(calloc(count > 0 ? count : 1, sizeof(uint16_t)));
    if (status == nullptr) {
        DS_Delete(keys);
        return ERR_S1001;
    }
    // Everything that can fail lies above, so a failure leaves the old keyset whole. The new
    // arrays are attached after the clearing, which frees the old status array.
    KS_ClearKeys(ks);
    DS_Delete(ks->keys);
    ks->keys = keys;
    ks->status = status;
    ks->statusCount = count;
    ks->windowFirst = 0;
    kc->keyCount = static_cast<int32_t>(count);
    // The new keys are all in memory, so KS_LoadKeyWindow must treat the window as starting at 0.
    kc->spilled = false;
    return 0;
}

// Hands over the messages kept by the last KS_ExecuteKeyset or KS_FetchRowset and empties the
// list, so a second call adds nothing.
int KS_TakeMessages(KS_Cursor* kc, OA_ErrorSet* out)
{
    if (kc == nullptr)
        return 0;
    return KS_GiveMessages(&kc->messages, kc->messagesNative, out);
}
