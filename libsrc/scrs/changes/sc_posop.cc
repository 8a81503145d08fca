// Positioned operations (slot 37) and bulk operations by bookmark (slot 42)
// of the cursor library.
//
// POSITION and REFRESH serve every scrollable cursor: a static cursor's rows
// are its copy, a keyset-driven or mixed cursor reads the row again by key.
// A dynamic cursor's keyset holds the keys of its rowset alone: the rows of
// the rowset are keyset positions 1 to n.
// Changes (UPDATE, DELETE, ADD) need a cursor over one table with key columns
// under lock or values concurrency: each row changes by its key, never by its
// position, and only while it still holds the values the cursor fetched (a
// lock taken at fetch ends with the transaction, and under autocommit none
// outlives the fetch). Values supplied at execution are collected by the agent
// and the change runs in scs_p_SetPosExec once the last one is in. Bulk
// operations by bookmark read the bookmarks at the binding's stride and check
// each against the key count before anything runs.
#include "scrs/changes/sc_posop.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "dataset/dsc.h"
#include "driver/dataset.h"
#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/changes/sc_lock.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/cursors/sc_rec.h"
#include "scrs/keys/ks.h"
#include "scrs/keys/ks_query.h"
#include "scrs/keys/sc_keyset.h"
#include "scrs/scrs.h"
#include "sqlparse/scsql.h"
#include "util/util.h"

namespace {

// The values and column list handed to slots 37 and 42 belong to the
// library from then on.
void ReleaseHandedIn(Dataset* values, uint16_t* columns)
{
    DS_Delete(values);
    free(columns);
}

bool Changes(uint16_t operation) { return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD; }

// Rows by bookmark, each placed at its bookmark's position in the caller's
// order: the bookmarks are read in ascending order, `read(bm, &row, &st)`
// giving bookmark bm's row (a one-row Dataset it owns until its next call;
// the row is moved out of it) and its status. A bookmark outside 1..limit
// keeps SQL_ROW_ERROR and a NULL row; a failure makes every row
// SQL_ROW_ERROR and is answered.
template <class ReadRow>
int RowsByBookmark(const uint32_t* bookmarks, uint16_t count, int64_t limit, uint16_t* status, Dataset** out,
                   ReadRow read)
{
    *out = nullptr;
    std::vector<uint32_t> sorted(bookmarks, bookmarks + count);
    uint32_t* perm = nullptr;
    int rc = SCR_SortPermutation(sorted.data(), count, &perm);
    if (rc != 0)
        return rc;
    Dataset* rows = nullptr;
    // A read that runs out of memory throws: the permutation and the rows are
    // freed below all the same.
    try {
        for (uint32_t k = 0; rc == 0 && k < count; ++k) {
            const uint32_t bm = sorted[k];
            if (bm < 1 || limit < 0 || bm > limit)
                continue;
            Dataset* one = nullptr;
            uint16_t st = SQL_ROW_SUCCESS;
            rc = read(bm, &one, &st);
            if (rc == 0 && (one == nullptr || one->row_count < 1))
                rc = ERR_S1000;
            if (rc == 0 && rows == nullptr) {
                // Every place starts as a NULL row; rows read overwrite theirs.
                rc = DS_CreateLike(&rows, one, count);
                for (uint32_t i = 0; rc == 0 && i < count; ++i)
                    rc = DS_RowInsertNull(rows, i);
            }
            if (rc == 0)
                rc = DS_RowCopy(rows, one, perm[k], 0, 1);
            if (rc == 0)
                status[perm[k]] = st;
        }
    } catch (const std::bad_alloc&) {
        rc = ERR_S1001;
    }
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

// Rows of a static copy by bookmark as the cursor shows them, read in
// ascending row order (a copy kept in files is read window by window); with
// `deletes`, a row the cursor deleted by key is SQL_ROW_DELETED.
int StaticRowsByBookmark(const SCR_PosCursor& cur, bool deletes, const uint32_t* bookmarks, uint16_t count,
                         uint16_t* status, Dataset** out)
{
    Dataset* one = nullptr;
    const int rc =
        RowsByBookmark(bookmarks, count, cur.rowCount, status, out, [&](uint32_t bm, Dataset** row, uint16_t* st) {
            DS_Delete(one);
            one = nullptr;
            const int frc = cur.methods->shown(cur.rec, static_cast<int32_t>(bm), &one);
            if (frc != 0)
                return frc;
            if (deletes && KS_KeyStatus(cur.keyset, static_cast<int32_t>(bm)) == KS_ROW_DELETED)
                *st = SQL_ROW_DELETED;
            *row = one;
            return 0;
        });
    DS_Delete(one);
    return rc;
}

int KeysetRowsByBookmark(KS_Cursor* kc, const uint32_t* bookmarks, uint16_t count, uint16_t* status, Dataset** out);
int DeleteByKeys(KS_Cursor* kc, const std::vector<int32_t>& positions, uint16_t* status);

// The rows a fetch by bookmark read (row i the row of bookmark i) as a new
// rowset cache, cut to the cursor's maximum length. Takes the rows.
int BookmarkRowset(const SCR_PosCursor& cur, Dataset* rows, uint16_t count, const uint16_t* status,
                   RowsetCache** cacheOut)
{
    RowsetCache* cache = nullptr;
    int rc = RowsetCacheCreate(&cache, count);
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

// ---------------------------------------------------------------------------
// Keyset-driven cursors: changes by key on the row cursor
// ---------------------------------------------------------------------------

// The table a change goes to: the one table of the statement, as the key
// columns name it. ERR_S1C00 for a statement over several tables.
int TargetTable(const KS_Cursor* kc, std::string* out)
{
    if (kc->ks == nullptr || kc->ks->tableCount != 1 || kc->ks->keyCols.empty())
        return ERR_S1C00;
    const KeyColDesc& k = kc->ks->keyCols[0];
    *out = k.schema.empty() ? k.table : k.schema + "." + k.table;
    return 0;
}

// " WHERE K1 = ? AND K2 = ?" over the key columns.
std::string KeyPredicate(const KS_Cursor* kc)
{
    std::string w = " WHERE ";
    bool first = true;
    for (const KeyColDesc& k : kc->ks->keyCols) {
        if (!first)
            w += " AND ";
        w += KS_KeyColumnName(k, 1) + " = ?";
        first = false;
    }
    return w;
}

// Prepares a generated statement on the keyset's row cursor (allocated on
// first use); the keyset fetch prepares its row query again afterwards.
int PrepareOnRowCursor(KS_Cursor* kc, const std::string& text)
{
    if (kc->rowCur == 0) {
        int rc = OpCall(kc->lower, &OpTable::AllocCursor, kc->conn, &kc->rowCur);
        if (rc != 0) {
            kc->rowCur = 0;
            return rc;
        }
    }
    kc->rowCurHolds = KS_Prepared::kOther;
    return OpCall(kc->lower, &OpTable::Prepare, kc->rowCur, text.c_str());
}

// Hands params (taken over) and their descriptions to the row cursor, runs
// the statement prepared there and reads its row count into *rows. The
// database's reasons for refusing the row (a value its column cannot hold)
// are kept for the application's cursor (SCR_GetErrors).
int RunPrepared(KS_Cursor* kc, Dataset* params, const std::vector<SCR_ParamDesc>& descs, uint32_t* rows)
{
    const int rc = KS_RunPrepared(kc, kc->rowCur, params, descs, rows);
    if (rc != 0)
        KS_KeepErrors(kc->lower, kc->rowCur, &kc->messages, &kc->messagesNative);
    return rc;
}

// Row j of a Dataset as a Dataset of its own (null on failure).
Dataset* RowOf(const Dataset* ds, uint32_t j)
{
    Dataset* one = nullptr;
    if (DS_CreateLike(&one, ds, 1) != 0)
        return nullptr;
    if (DS_RowCopy(one, const_cast<Dataset*>(ds), 0, j, 0) != 0) {
        DS_Delete(one);
        return nullptr;
    }
    return one;
}

// Runs the statement prepared on the row cursor for the key of keyset
// position p, the row `leadRow` of `lead` (when given) before the key values;
// *rows receives the rows it changed. 0 or a code.
int RunForKey(KS_Cursor* kc, int32_t p, const Dataset* lead, uint32_t leadRow,
              const std::vector<SCR_ParamDesc>& leadDescs, uint32_t* rows)
{
    *rows = 0;
    // The descriptions first: nothing may throw while the key row is owned
    // here.
    std::vector<SCR_ParamDesc> descs = leadDescs;
    for (const KeyColDesc& k : kc->ks->keyCols)
        descs.push_back(KS_KeyParamDesc(k));
    uint32_t keyRow = 0;
    int rc = KS_LoadKeyWindow(kc, p, 1, &keyRow);
    if (rc != 0)
        return rc;
    Dataset* keys = nullptr;
    if ((rc = KS_MakeKeyParams(kc->ks->keys, keyRow, 1, 1, 1, &keys)) != 0)
        return rc;
    if (lead != nullptr) {
        // The lead row's columns go in front of the key values.
        Dataset* row = RowOf(lead, leadRow);
        rc = row == nullptr ? static_cast<int>(ERR_S1001) : DS_JoinColumns(keys, row);
        DS_Delete(row);
        if (rc != 0) {
            DS_Delete(keys);
            return rc;
        }
    }
    return RunPrepared(kc, keys, descs, rows);
}

// The base columns of the listed result columns (1-based): ERR_S1C00 for a
// column without one (an expression) or when they are not known.
int BaseColumns(const SCR_PosCursor& cur, const uint16_t* columns, uint16_t n, std::vector<const KeyColDesc*>* out)
{
    if (cur.baseCols == nullptr || columns == nullptr || n == 0)
        return ERR_S1C00;
    for (uint16_t i = 0; i < n; ++i) {
        const uint16_t c = columns[i];
        if (c < 1 || c > cur.baseCols->size())
            return ERR_S1C00;
        const KeyColDesc& k = (*cur.baseCols)[c - 1];
        if (k.kind != SCR_ITEM_COLUMN || k.column.empty())
            return ERR_S1C00;
        out->push_back(&k);
    }
    return 0;
}

// The final answer of a change over several rows.
int ChangeAnswer(uint32_t tried, uint32_t done)
{
    if (tried > 0 && done == 0)
        return ERR_01S03;
    return done < tried ? static_cast<int>(ERR_01S04) : 0;
}

// Runs run(i, p) for each keyset position p = positions[i] other than 0 (a
// row left out): the row's status is SQL_ROW_ERROR unless run, called only
// for a position inside the keyset whose row is not deleted, sets another
// and returns true. The answer of the change over all the rows.
template <typename RunRow>
int ForEachKeyedRow(KS_Cursor* kc, const std::vector<int32_t>& positions, uint16_t* status, RunRow run)
{
    uint32_t tried = 0, done = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        const int32_t p = positions[i];
        if (p == 0)
            continue;
        ++tried;
        status[i] = SQL_ROW_ERROR;
        if (p < 1 || p > kc->keyCount || KS_KeyStatus(kc, p) == KS_ROW_DELETED)
            continue;
        if (run(i, p))
            ++done;
    }
    return ChangeAnswer(tried, done);
}

bool Skipped(const Dataset* values, uint32_t j)
{
    return values != nullptr && values->col_count > 0 && j < values->row_count &&
           values->columns[0].ind[j] == DS_IND_SKIP;
}

// The table a change of the listed result columns writes to and their base
// columns, values holding one column for each.
int ChangeTarget(const SCR_PosCursor& cur, const Dataset* values, const uint16_t* columns, uint16_t columnCount,
                 std::string* table, std::vector<const KeyColDesc*>* set)
{
    int rc = TargetTable(cur.keyset, table);
    if (rc != 0)
        return rc;
    if ((rc = BaseColumns(cur, columns, columnCount, set)) != 0)
        return rc;
    if (values == nullptr || values->col_count != columnCount)
        return ERR_S1000;
    return 0;
}

// Updates the rows of keyset positions positions[i] (0: skip) by key with
// row i of values, the listed result columns set to their base columns.
int UpdateByKeys(const SCR_PosCursor& cur, const std::vector<int32_t>& positions, const Dataset* values,
                 const uint16_t* columns, uint16_t columnCount, uint16_t* status)
{
    KS_Cursor* kc = cur.keyset;
    std::string table;
    std::vector<const KeyColDesc*> set;
    int rc = ChangeTarget(cur, values, columns, columnCount, &table, &set);
    if (rc != 0)
        return rc;
    std::string text = "UPDATE " + table + " SET ";
    std::vector<SCR_ParamDesc> descs;
    for (size_t i = 0; i < set.size(); ++i) {
        text += (i == 0 ? "" : ", ") + set[i]->column + " = ?";
        descs.push_back(KS_KeyParamDesc(*set[i]));
    }
    text += KeyPredicate(kc);
    if ((rc = PrepareOnRowCursor(kc, text)) != 0)
        return rc;
    return ForEachKeyedRow(kc, positions, status, [&](size_t i, int32_t p) {
        uint32_t rows = 0;
        if (RunForKey(kc, p, values, static_cast<uint32_t>(i), descs, &rows) != 0 || rows < 1)
            return false;
        status[i] = SQL_ROW_UPDATED;
        return true;
    });
}

// Inserts row i of values (rows marked DS_IND_SKIP left out) into the table,
// the listed result columns naming their base columns.
int AddRows(const SCR_PosCursor& cur, const Dataset* values, const uint16_t* columns, uint16_t columnCount,
            uint16_t* status, uint32_t count)
{
    KS_Cursor* kc = cur.keyset;
    std::string table;
    std::vector<const KeyColDesc*> set;
    int rc = ChangeTarget(cur, values, columns, columnCount, &table, &set);
    if (rc != 0)
        return rc;
    std::string names, marks;
    std::vector<SCR_ParamDesc> descs;
    for (size_t i = 0; i < set.size(); ++i) {
        names += (i == 0 ? "" : ", ") + set[i]->column;
        marks += i == 0 ? "?" : ", ?";
        descs.push_back(KS_KeyParamDesc(*set[i]));
    }
    if ((rc = PrepareOnRowCursor(kc, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")")) != 0)
        return rc;
    uint32_t tried = 0, done = 0;
    for (uint32_t j = 0; j < count && j < values->row_count; ++j) {
        if (Skipped(values, j))
            continue;
        ++tried;
        status[j] = SQL_ROW_ERROR;
        Dataset* one = RowOf(values, j);
        if (one == nullptr)
            continue;
        uint32_t rows = 0;
        if (RunPrepared(kc, one, descs, &rows) == 0 && rows >= 1) {
            status[j] = SQL_ROW_ADDED;
            ++done;
        }
    }
    return ChangeAnswer(tried, done);
}

// Whether a change compares each row with the row as the cursor fetched it:
// under values concurrency by definition, and under lock concurrency as well,
// since nothing keeps the row locked from the fetch to the change once the
// transaction that took the lock has ended (under autocommit at once, under
// manual commit at SQLEndTran, a COMMIT statement or a switch to autocommit).
// Under manual commit the comparison finds the row as locked at fetch.
bool ComparesRows(const SCR_PosCursor& cur)
{
    return cur.concurrency == SQL_CONCUR_VALUES || cur.concurrency == SQL_CONCUR_LOCK;
}

// A row changes only while it still holds the values the cursor fetched:
// each row taking part is read again by its key and compared, cell by cell,
// with the row as the cursor shows it (the kind's `shown`: a row of the last
// rowset as fetched; for a static cursor any row of its copy, which holds the
// values of the whole result, in the cache's files beyond the memory budget).
// Both come from the same statement and the same conversions, so every type
// compares exactly: padded text, fractions of seconds, REAL, exact NUMERIC,
// NULL. A row that differs, or is gone, gets position -1: SQL_ROW_ERROR,
// nothing runs for it.
void KeepRowsAsFetched(const SCR_PosCursor& cur, std::vector<int32_t>* positions)
{
    if (!ComparesRows(cur))
        return;
    KS_Cursor* kc = cur.keyset;
    for (int32_t& p : *positions) {
        if (p <= 0)
            continue;
        Dataset* old = nullptr;
        if (cur.methods->shown(cur.rec, p, &old) != 0 || old == nullptr || old->row_count != 1) {
            DS_Delete(old);
            p = -1;
            continue;
        }
        RowsetCache* now = nullptr;
        uint32_t got = 0;
        uint32_t equal = 0;
        const bool same = KS_FetchRowset(kc, p, 1, &now, &got) == 0 && now != nullptr && got == 1 &&
                          now->status[0] != SQL_ROW_DELETED && now->rows != nullptr && now->rows->row_count == 1 &&
                          DS_RowCompare(now->rows, 0, old, 0, &equal) == 0 && equal == 1;
        RowsetCacheFree(&now);
        DS_Delete(old);
        if (!same)
            p = -1;
    }
}

// The re-read and the change run as one transaction of the connection, so
// that no other connection's change can come between the comparison and the
// change. Under manual commit the application's transaction spans both
// already. Under autocommit the connection is held in manual commit for the
// operation (the re-read then does not end its transaction at the end of its
// rows) and the operation commits on its own before autocommit is restored.
//
// What the database gives inside that transaction: the operation first
// takes the database's write lock (SCR_LockForChange), which moves a
// transaction that has only read to the newest committed data; the re-read
// then sees that data and nobody else can commit until the transaction ends,
// so the comparison and the change see one state. A change another
// connection has not committed yet is waited for (the lock timeout) and then
// seen by the re-read. At repeatable read and serializable a manual-commit
// transaction keeps what it read: taking the lock after another connection's
// commit fails, and the operation with it (every row SQL_ROW_ERROR).
class ChangeUnit {
public:
    explicit ChangeUnit(const SCR_PosCursor& cur)
    {
        kc_ = cur.keyset;
        if (!ComparesRows(cur) || kc_ == nullptr || kc_->lower == nullptr)
            return;
        uint32_t on = 0;
        uint16_t len = 0;
        if (OpCall(kc_->lower, &OpTable::GetProperty, kc_->conn, OA_PROP_AUTOCOMMIT, &on,
                   static_cast<uint16_t>(sizeof on), &len) != 0 ||
            on == 0)
            return;
        uint32_t off = 0;
        owned_ = OpCall(kc_->lower, &OpTable::SetProperty, kc_->conn, OA_PROP_AUTOCOMMIT, &off) == 0;
    }
    ChangeUnit(const ChangeUnit&) = delete;
    ChangeUnit& operator=(const ChangeUnit&) = delete;

    // Commits the operation's transaction when this unit began it; a commit
    // that fails is rolled back and its code returned (nothing was kept).
    int End()
    {
        if (!owned_)
            return 0;
        owned_ = false;
        int rc = OpCall(kc_->lower, &OpTable::Commit, kc_->conn);
        if (rc != 0)
            OpCall(kc_->lower, &OpTable::Rollback, kc_->conn);
        uint32_t on = 1;
        OpCall(kc_->lower, &OpTable::SetProperty, kc_->conn, OA_PROP_AUTOCOMMIT, &on);
        return rc;
    }
    // An operation that did not reach End (an exception left it) keeps
    // nothing: its transaction is rolled back, as the error it ends with
    // says.
    ~ChangeUnit()
    {
        if (!owned_)
            return;
        OpCall(kc_->lower, &OpTable::Rollback, kc_->conn);
        uint32_t on = 1;
        OpCall(kc_->lower, &OpTable::SetProperty, kc_->conn, OA_PROP_AUTOCOMMIT, &on);
    }

private:
    KS_Cursor* kc_ = nullptr;
    bool owned_ = false;
};

// Deletes the rows of keyset positions positions[i] (0: skip) by key:
// status[i] becomes SQL_ROW_DELETED for a row the database deleted, else
// SQL_ROW_ERROR. 0 when every row was deleted, ERR_01S04 when some, ERR_01S03
// when none; a code when the statement cannot be made.
int DeleteByKeys(KS_Cursor* kc, const std::vector<int32_t>& positions, uint16_t* status)
{
    std::string table;
    int rc = TargetTable(kc, &table);
    if (rc != 0)
        return rc;
    if ((rc = PrepareOnRowCursor(kc, "DELETE FROM " + table + KeyPredicate(kc))) != 0)
        return rc;
    return ForEachKeyedRow(kc, positions, status, [&](size_t i, int32_t p) {
        uint32_t rows = 0;
        if (RunForKey(kc, p, nullptr, 0, {}, &rows) != 0 || rows < 1)
            return false;
        status[i] = SQL_ROW_DELETED;
        KS_SetKeyStatus(kc, p, KS_ROW_DELETED);
        return true;
    });
}

// Deletes or updates the rows of keyset positions (0: skip), only those
// still as fetched, checked and changed in one transaction that holds the
// write lock from before the check.
int ChangeByKeys(const SCR_PosCursor& cur, bool remove, std::vector<int32_t>* positions, const Dataset* values,
                 const uint16_t* columns, uint16_t columnCount, uint16_t* status)
{
    ChangeUnit unit(cur);
    if (ComparesRows(cur)) {
        // The write lock comes before the rows are read again: the check
        // then reads the newest committed data, and no other connection
        // commits between the check and the change. A lock that cannot be
        // had (another connection's transaction held it past the lock
        // timeout, or holds it in this process): no row is checked or
        // changed, and the database's reason (40001) follows the answer.
        if (SCR_LockForChange(cur.keyset) != 0) {
            for (size_t i = 0; i < positions->size(); ++i)
                if ((*positions)[i] > 0)
                    status[i] = SQL_ROW_ERROR;
            unit.End();
            return ERR_01S03;
        }
    }
    KeepRowsAsFetched(cur, positions);
    int rc = remove ? DeleteByKeys(cur.keyset, *positions, status)
                    : UpdateByKeys(cur, *positions, values, columns, columnCount, status);
    const int end = unit.End();
    return end != 0 ? end : rc;
}

// Rows of a keyset by bookmark, each read by its key; a row gone from the
// database is SQL_ROW_DELETED.
int KeysetRowsByBookmark(KS_Cursor* kc, const uint32_t* bookmarks, uint16_t count, uint16_t* status, Dataset** out)
{
    RowsetCache* one = nullptr;
    const int rc =
        RowsByBookmark(bookmarks, count, kc->keyCount, status, out, [&](uint32_t bm, Dataset** row, uint16_t* st) {
            RowsetCacheFree(&one);
            uint32_t got = 0;
            const int frc = KS_FetchRowset(kc, static_cast<int32_t>(bm), 1, &one, &got);
            if (frc != 0 || one == nullptr || one->rows == nullptr)
                return frc != 0 ? frc : static_cast<int>(ERR_S1000);
            *row = one->rows;
            *st = one->status[0];
            return 0;
        });
    RowsetCacheFree(&one);
    return rc;
}

}  // namespace

int SCR_SortPermutation(uint32_t* values, uint32_t n, uint32_t** perm)
{
    if (perm == nullptr)
        return ERR_S1000;
    std::vector<uint32_t> copy(values, values + n);  // before the permutation is owned here
    *perm = static_cast<uint32_t*>(s_try_alloc(n == 0 ? 1 : n, sizeof(uint32_t)));
    if (*perm == nullptr)
        return ERR_S1001;
    std::iota(*perm, *perm + n, 0u);
    std::stable_sort(*perm, *perm + n, [values](uint32_t a, uint32_t b) { return values[a] < values[b]; });
    for (uint32_t k = 0; k < n; ++k)
        values[k] = copy[(*perm)[k]];
    return 0;
}

namespace {

// The statuses of the rows a change or bookmark operation took part in go to
// the caller with the answers that keep them (success, some rows failed, no
// row served); any other answer frees them.
bool Kept(int rc) { return rc == 0 || rc == static_cast<int>(ERR_01S04) || rc == static_cast<int>(ERR_01S03); }

int HandStatuses(int rc, uint16_t* status, uint32_t count, uint16_t** statusOut, uint32_t* statusCount)
{
    if (!Kept(rc)) {
        free(status);
        return rc;
    }
    *statusOut = status;
    if (statusCount != nullptr)
        *statusCount = count;
    return rc;
}

bool HasDaeMarker(const Dataset* values)
{
    for (uint16_t c = 0; values != nullptr && c < values->col_count; ++c)
        for (uint32_t r = 0; values->columns[c].ind != nullptr && r < values->row_count; ++r)
            if (values->columns[c].ind[r] == DS_IND_DAE)
                return true;
    return false;
}

// The row count after a change: the rows it updated, deleted or added (none
// when it failed as a whole).
void NoteAffected(uint32_t cursor, const uint16_t* status, uint32_t count)
{
    SCR_CursorRec* rec = SCR_CursorOf(cursor);
    if (rec == nullptr)
        return;
    int32_t n = 0;
    for (uint32_t i = 0; status != nullptr && i < count; ++i)
        if (status[i] == SQL_ROW_UPDATED || status[i] == SQL_ROW_DELETED || status[i] == SQL_ROW_ADDED)
            ++n;
    rec->affected = n;
}

// The change of slot 37 on a cursor that passed the checks. Takes values
// and columns; the row count answers the rows it changed.
int RunSetPos(const SCR_PosCursor& cur, uint32_t row, uint16_t operation, Dataset* valuesIn, uint16_t* columnsIn,
              uint16_t** statusOut, uint32_t* statusCount)
{
    // The values and the column list are freed on every way out.
    const DatasetPtr held(valuesIn);
    const MallocPtr<uint16_t> heldColumns(columnsIn);
    const Dataset* values = held.get();
    const uint16_t* columns = heldColumns.get();
    // The rows taking part: by their keys for an update or delete (a row the
    // application told to ignore carries DS_IND_SKIP), the rows of the values
    // for an add.
    if (operation != SQL_ADD && (cur.rowsetStart < 1 || row > cur.rowsetSize))
        return ERR_24000;
    const uint32_t first = row == 0 ? 0 : row - 1;
    const uint32_t count = operation == SQL_ADD ? (values != nullptr ? values->row_count : 0)
                           : row == 0           ? cur.rowsetSize
                                                : 1;
    // A short rowset (the last of the result) holds fewer rows than its
    // size: the rows past the last key take no part.
    const int64_t keys = cur.keyset != nullptr ? cur.keyset->keyCount : INT64_MAX;
    std::vector<int32_t> positions(count, 0);
    std::vector<bool> beyond(count, false);
    for (uint32_t j = 0; j < count; ++j) {
        const int64_t p = static_cast<int64_t>(cur.rowsetStart) + first + j;
        if (operation != SQL_ADD && p > keys)
            beyond[j] = true;
        else if (!Skipped(values, j))
            positions[j] = static_cast<int32_t>(p);
    }
    // The statuses go to the caller; they exist before anything changes.
    MallocPtr<uint16_t> statuses(static_cast<uint16_t*>(s_try_alloc(count == 0 ? 1 : count, sizeof(uint16_t))));
    uint16_t* status = statuses.get();
    if (status == nullptr)
        return ERR_S1001;
    for (uint32_t j = 0; j < count; ++j)
        status[j] = beyond[j] ? SQL_ROW_NOROW : SQL_ROW_SUCCESS;
    const uint16_t columnCount = values != nullptr ? values->col_count : 0;
    int rc;
    if (operation != SQL_ADD) {
        rc = ChangeByKeys(cur, operation == SQL_DELETE, &positions, values, columns, columnCount, status);
        // The rows as this cursor updated them are those it compares with
        // next (its own change is no other's), and a dynamic cursor writes
        // their row versions. The rows are changed by then: whatever fails
        // here, each keeps the status of its change, and the answer counts
        // them so.
        if (operation == SQL_UPDATE && (rc == 0 || rc == static_cast<int>(ERR_01S04))) {
            if (int urc = cur.methods->rowsUpdated(cur.rec, positions, status)) {
                log_write(LOG_LEVEL_DEBUG, "libsrc/scrs/changes/sc_posop", __LINE__,
                          "RunSetPos: updated rows not read again (%d)", urc);
                uint32_t tried = 0, done = 0;
                for (uint32_t j = 0; j < count; ++j) {
                    tried += positions[j] != 0 ? 1 : 0;
                    done += status[j] == SQL_ROW_UPDATED ? 1 : 0;
                }
                rc = ChangeAnswer(tried, done);
            }
        }
    } else {
        rc = AddRows(cur, values, columns, columnCount, status, count);
    }
    NoteAffected(cur.id, Kept(rc) ? status : nullptr, count);
    return HandStatuses(rc, statuses.release(), count, statusOut, statusCount);
}

}  // namespace

void SCR_PosPendingRelease(SCR_CursorRec* rec)
{
    if (rec == nullptr || !rec->pending.waiting)
        return;
    SCR_PendingSetPos gone = rec->pending;
    rec->pending = SCR_PendingSetPos{};
    ReleaseHandedIn(gone.values, gone.columns);
}

void SCR_PosPendingDrop(SCR_CursorRec* rec)
{
    if (rec == nullptr || !rec->pending.waiting)
        return;
    // The agent's exchange over the row values ends with them.
    OA_StartDataAtExec(rec->id, 0, nullptr);
    SCR_PosPendingRelease(rec);
}

// ---------------------------------------------------------------------------
// The kinds' methods
// ---------------------------------------------------------------------------

int SCR_RefuseChange(SCR_CursorRec*, const SCR_PosCursor&, const SCR_SetPosRequest& req, uint16_t**, uint32_t*)
{
    ReleaseHandedIn(req.values, req.columns);
    return ERR_S1C00;
}

int SCR_ChangeByKeys(SCR_CursorRec* rec, const SCR_PosCursor& cur, const SCR_SetPosRequest& req, uint16_t** statusOut,
                     uint32_t* statusCount)
{
    if (cur.keyset == nullptr)  // a keyed kind holds its keyset once served
        return SCR_RefuseChange(rec, cur, req, statusOut, statusCount);
    if (!req.complete && (req.operation == SQL_UPDATE || req.operation == SQL_ADD) && HasDaeMarker(req.values)) {
        // Values supplied at execution: the agent collects them into the
        // row values, and scs_p_SetPosExec runs the change.
        if (req.operation != SQL_ADD && (cur.rowsetStart < 1 || req.row > cur.rowsetSize)) {
            ReleaseHandedIn(req.values, req.columns);
            return ERR_24000;
        }
        rec->pending = SCR_PendingSetPos{true, req.row, req.operation, req.values, req.columns};
        const int rc = OA_StartDataAtExec(cur.id, req.operation, req.values);
        if (rc != static_cast<int>(ERR_IM922))
            SCR_PosPendingDrop(rec);
        return rc != 0 ? rc : static_cast<int>(ERR_S1000);
    }
    return RunSetPos(cur, req.row, req.operation, req.values, req.columns, statusOut, statusCount);
}

int SCR_RowsStay(SCR_CursorRec*, const SCR_PosCursor&, uint32_t) { return 0; }

int SCR_NoBookmarks(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t*, RowsetCache** cacheOut)
{
    if (req.operation == SQL_FETCH_BY_BOOKMARK)
        return cacheOut == nullptr ? static_cast<int>(ERR_S1000) : static_cast<int>(ERR_S1C00);
    // Rows change by key in the one table of a plain query.
    if (const int shape = scs_p_CheckShape(cur.shape))
        return shape;
    return cur.concurrency == SQL_CONCUR_READ_ONLY ? static_cast<int>(ERR_S1092) : static_cast<int>(ERR_S1C00);
}

int SCR_Unnumbered(const SCR_PosCursor&, const SCR_BulkRequest&, uint16_t*, RowsetCache**) { return ERR_IM924; }

namespace {

// The changes by bookmark of a cursor that changes rows by key: the rows of
// the bookmarks' keyset positions, by key.
int ChangesByBookmark(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status)
{
    if (const int shape = scs_p_CheckShape(cur.shape))
        return shape;
    if (cur.concurrency == SQL_CONCUR_READ_ONLY)
        return ERR_S1092;
    const uint32_t keys = static_cast<uint32_t>(cur.keyset->keyCount < 0 ? 0 : cur.keyset->keyCount);
    std::vector<int32_t> positions(req.count);
    for (uint16_t i = 0; i < req.count; ++i)
        positions[i] = req.bookmarks[i] == 0 || req.bookmarks[i] > keys ? -1 : static_cast<int32_t>(req.bookmarks[i]);
    const int rc = ChangeByKeys(cur, req.operation == SQL_DELETE_BY_BOOKMARK, &positions, req.values, req.columns,
                                req.columnCount, status);
    // The rows as updated are those the cursor compares with (and a static
    // cursor shows) from now on.
    if (req.operation == SQL_UPDATE_BY_BOOKMARK && (rc == 0 || rc == static_cast<int>(ERR_01S04)))
        if (int urc = cur.methods->rowsUpdated(cur.rec, positions, status))
            log_write(LOG_LEVEL_DEBUG, "libsrc/scrs/changes/sc_posop", __LINE__,
                      "ChangesByBookmark: updated rows not read again (%d)", urc);
    return rc;
}

// A fetch by bookmark of a static copy: the rows it shows (with `deletes`,
// SQL_ROW_DELETED for those it deleted by key).
int StaticFetchByBookmark(const SCR_PosCursor& cur, bool deletes, const SCR_BulkRequest& req, uint16_t* status,
                          RowsetCache** cacheOut)
{
    if (cacheOut == nullptr)
        return ERR_S1000;
    Dataset* rows = nullptr;
    const int rc = StaticRowsByBookmark(cur, deletes, req.bookmarks, req.count, status, &rows);
    return rc != 0 ? rc : BookmarkRowset(cur, rows, req.count, status, cacheOut);
}

}  // namespace

int SCR_StaticBookmarks(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status, RowsetCache** cacheOut)
{
    if (req.operation == SQL_FETCH_BY_BOOKMARK)
        return StaticFetchByBookmark(cur, false, req, status, cacheOut);
    return SCR_NoBookmarks(cur, req, status, cacheOut);
}

int SCR_StaticKeysetBookmarks(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status,
                              RowsetCache** cacheOut)
{
    if (req.operation == SQL_FETCH_BY_BOOKMARK)
        return StaticFetchByBookmark(cur, true, req, status, cacheOut);
    return ChangesByBookmark(cur, req, status);
}

int SCR_KeysetBookmarks(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status, RowsetCache** cacheOut)
{
    if (req.operation != SQL_FETCH_BY_BOOKMARK)
        return ChangesByBookmark(cur, req, status);
    if (cacheOut == nullptr)
        return ERR_S1000;
    Dataset* rows = nullptr;
    const int rc = KeysetRowsByBookmark(cur.keyset, req.bookmarks, req.count, status, &rows);
    return rc != 0 ? rc : BookmarkRowset(cur, rows, req.count, status, cacheOut);
}

// ---------------------------------------------------------------------------
// Slots 37 and 42 and the setPosExec hook
// ---------------------------------------------------------------------------

int SCR_SetPos(uint32_t cursor, uint32_t row, uint16_t operation, uint16_t, uint16_t** statusOut, uint32_t* statusCount,
               Dataset* values, uint16_t* columns)
{
    // The values and the column list are freed on every way out but the
    // kind's method, which takes them over.
    DatasetPtr held(values);
    MallocPtr<uint16_t> heldColumns(columns);
    if (statusOut != nullptr)
        *statusOut = nullptr;
    if (statusCount != nullptr)
        *statusCount = 0;
    // A change still waiting for its values is abandoned by the next one.
    SCR_CursorRec* rec = SCR_CursorOf(cursor);
    SCR_PosPendingDrop(rec);
    SCR_PosCursor cur;
    int rc = SCR_PosCursorGet(rec, &cur);
    const SCR_CursorMethods* m = cur.methods;
    if (rc == 0 && !cur.through)
        rc = ERR_24000;
    if (rc == 0 && operation > SQL_ADD)
        rc = ERR_S1092;
    if (rc != 0 || !Changes(operation)) {
        // POSITION and REFRESH: the statement layer points SQLGetData at
        // the row, or reads the rowset again.
        return rc != 0 ? rc : m->refresh(rec, cur, row);
    }
    // Rows change by key in the one table of a plain query.
    if (const int shape = rec != nullptr ? scs_p_CheckShape(rec->shape) : 0)
        return shape;
    if (cur.concurrency == SQL_CONCUR_READ_ONLY)
        return ERR_S1092;
    if (statusOut == nullptr)
        return ERR_S1C00;
    return m->setPos(rec, cur, SCR_SetPosRequest{row, operation, held.release(), heldColumns.release(), false},
                     statusOut, statusCount);
}

int scs_p_SetPosExec(SCR_CursorRec* rec, uint16_t** statusOut, uint32_t* statusCount)
{
    if (statusOut != nullptr)
        *statusOut = nullptr;
    if (statusCount != nullptr)
        *statusCount = 0;
    if (rec == nullptr || statusOut == nullptr)
        return ERR_S1000;
    if (!rec->pending.waiting)
        return ERR_S1010;
    const SCR_PendingSetPos p = rec->pending;
    rec->pending = SCR_PendingSetPos{};
    // Freed on every way out but the kind's method, which takes them over.
    DatasetPtr held(p.values);
    MallocPtr<uint16_t> heldColumns(p.columns);
    SCR_PosCursor cur;
    int rc = SCR_PosCursorGet(rec, &cur);
    const SCR_CursorMethods* m = cur.methods;
    if (rc == 0 && !cur.through)
        rc = ERR_24000;
    if (rc != 0)
        return rc;
    return m->setPos(rec, cur, SCR_SetPosRequest{p.row, p.operation, held.release(), heldColumns.release(), true},
                     statusOut, statusCount);
}

int SCR_BulkByBookmark(uint32_t cursor, uint16_t operation, uint32_t* bookmarks, uint16_t count, Dataset* values,
                       uint16_t* columns, uint16_t columnCount, uint16_t** statusOut, uint16_t* statusCount,
                       RowsetCache** cacheOut)
{
    // The values and the column list are freed on every way out.
    const DatasetPtr held(values);
    const MallocPtr<uint16_t> heldColumns(columns);
    if (statusOut != nullptr)
        *statusOut = nullptr;
    if (statusCount != nullptr)
        *statusCount = 0;
    if (cacheOut != nullptr)
        *cacheOut = nullptr;
    SCR_PosCursor cur;
    int rc = SCR_PosCursorGet(SCR_CursorOf(cursor), &cur);
    const SCR_CursorMethods* m = cur.methods;
    if (rc == 0 && (operation == SQL_ADD || bookmarks == nullptr || count == 0 || statusOut == nullptr))
        rc = ERR_S1000;
    if (rc == 0 && operation != SQL_UPDATE_BY_BOOKMARK && operation != SQL_DELETE_BY_BOOKMARK &&
        operation != SQL_FETCH_BY_BOOKMARK)
        rc = ERR_S1092;
    MallocPtr<uint16_t> statuses(rc == 0 ? static_cast<uint16_t*>(s_try_alloc(count, sizeof(uint16_t))) : nullptr);
    uint16_t* status = statuses.get();
    if (rc == 0 && status == nullptr)
        rc = ERR_S1001;
    if (rc != 0)
        return rc;
    for (uint16_t i = 0; i < count; ++i)
        status[i] = SQL_ROW_ERROR;
    rc = m->bulk(cur, SCR_BulkRequest{operation, bookmarks, count, values, columns, columnCount}, status, cacheOut);
    if (operation != SQL_FETCH_BY_BOOKMARK)
        NoteAffected(cursor, Kept(rc) ? status : nullptr, count);
    uint32_t handed = 0;
    rc = HandStatuses(rc, statuses.release(), count, statusOut, &handed);
    if (statusCount != nullptr && handed != 0)
        *statusCount = static_cast<uint16_t>(handed);
    return rc;
}
