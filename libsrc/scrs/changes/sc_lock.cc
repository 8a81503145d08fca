// Row locks of lock concurrency (see scrs/changes/sc_lock.h).
#include "scrs/changes/sc_lock.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "driver/dataset.h"
#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/keys/ks.h"
#include "scrs/keys/ks_query.h"
#include "scrs/keys/sc_keyset.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/changes/sc_lock";

uint32_t ConnU32(const KS_Cursor* kc, uint32_t code, uint32_t fallback)
{
    uint32_t v = 0;
    uint16_t len = 0;
    if (OpCall(kc->lower, &OpTable::GetProperty, kc->conn, code, &v, static_cast<uint16_t>(sizeof v), &len) != 0)
        return fallback;
    return v;
}

// "UPDATE S.T SET K1 = ?, K2 = ? WHERE K1 = ? AND K2 = ?" over the key
// columns of the statement's one table; empty when the statement reads more
// than one table (no single row to lock).
std::string LockText(const KS_Cursor* kc)
{
    const std::vector<KeyColDesc>& keys = kc->ks->keyCols;
    if (kc->ks->tableCount != 1 || keys.empty())
        return {};
    const KeyColDesc& k0 = keys[0];
    std::string text = "UPDATE ";
    if (!k0.schema.empty())
        text += k0.schema + ".";
    text += k0.table + " SET ";
    for (size_t i = 0; i < keys.size(); ++i)
        text += (i == 0 ? "" : ", ") + KS_KeyColumnName(keys[i], 1) + " = ?";
    text += " WHERE ";
    for (size_t i = 0; i < keys.size(); ++i)
        text += (i == 0 ? "" : " AND ") + KS_KeyColumnName(keys[i], 1) + " = ?";
    return text;
}

// The key values of keys row r twice: once for the SET items, once for the
// WHERE items. The agent takes the Dataset over.
int LockParams(const KS_Cursor* kc, uint32_t r, Dataset** out)
{
    *out = nullptr;
    Dataset* set = nullptr;
    Dataset* where = nullptr;
    int rc = KS_MakeKeyParams(kc->ks->keys, r, 1, 1, 1, &set);
    if (rc == 0)
        rc = KS_MakeKeyParams(kc->ks->keys, r, 1, 1, 1, &where);
    if (rc == 0)
        rc = DS_JoinColumns(where, set);  // the same values: their order does not matter
    DS_Delete(set);
    if (rc != 0) {
        DS_Delete(where);
        return rc;
    }
    *out = where;
    return 0;
}

// Runs the prepared lock statement for keys row r: the rows it changed in
// *rows.
int LockOne(KS_Cursor* kc, uint32_t r, const std::vector<SCR_ParamDesc>& descs, uint32_t* rows)
{
    *rows = 0;
    Dataset* params = nullptr;
    if (const int rc = LockParams(kc, r, &params); rc != 0)
        return rc;
    return KS_RunPrepared(kc, kc->lockCur, params, descs, rows);
}

// The database's messages about a lock statement that failed: kept for the
// application (KS_TakeMessages) and written to the log. When the failure
// refuses what the application asked for, the record of that answer
// (`heading`, a row of the SqlStateTable; 0 none) goes before them, so that
// the application reads the answer first and then the database's reason as
// the database gave it.
void KeepLockMessages(KS_Cursor* kc, unsigned heading)
{
    const size_t before = kc->messages.size();
    KS_KeepErrors(kc->lower, kc->lockCur, &kc->messages, &kc->messagesNative);
    for (size_t i = before; i < kc->messages.size(); ++i)
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "%s", kc->messages[i].c_str());
    if (heading == 0 || kc->messages.size() == before)
        return;
    const SqlStateRow& row = SqlStateTable[heading];
    try {
        kc->messages.insert(kc->messages.begin() + static_cast<std::ptrdiff_t>(before),
                            std::string("[Driver]") + row.message + "[SQLSTATE:" + row.state + "]");
    } catch (const std::bad_alloc&) {
        // The database's records still reach the application.
    }
}

}  // namespace

int scs_p_LockRows(KS_Cursor* kc, int32_t first, uint32_t n)
{
    if (kc == nullptr || kc->ks == nullptr || kc->ks->status == nullptr || first < 0 || n == 0)
        return ERR_S1000;
    if (first >= kc->keyCount)
        return 0;
    int64_t last = static_cast<int64_t>(first) + n - 1;
    if (last > kc->keyCount - 1)
        last = kc->keyCount - 1;
    const uint32_t count = static_cast<uint32_t>(last - first + 1);
    std::vector<int32_t> candidates;
    try {
        for (int32_t p = first; p <= last; ++p) {
            const uint16_t st = kc->ks->status[p];
            if (st == KS_ROW_PRESENT || st == KS_ROW_UPDATED)
                candidates.push_back(p);
        }
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    if (candidates.empty())
        return 0;
    std::string text;
    std::vector<SCR_ParamDesc> descs;
    try {
        text = LockText(kc);
        for (int twice = 0; twice < 2; ++twice)
            for (const KeyColDesc& k : kc->ks->keyCols)
                descs.push_back(KS_KeyParamDesc(k));
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    if (text.empty())
        return 0;
    // The keys of the positions, their window loaded (the fetch has loaded
    // it already; a call of its own loads it here).
    uint32_t keyRow = 0;
    int rc = KS_LoadKeyWindow(kc, first + 1, count, &keyRow);
    if (rc != 0)
        return rc;
    if (kc->lockCur == 0 && (rc = OpCall(kc->lower, &OpTable::AllocCursor, kc->conn, &kc->lockCur)) != 0) {
        kc->lockCur = 0;
        return rc;
    }
    if ((rc = OpCall(kc->lower, &OpTable::Prepare, kc->lockCur, text.c_str())) != 0) {
        KeepLockMessages(kc, 0);
        return rc;
    }
    size_t locked = 0;
    for (int32_t p : candidates) {
        uint32_t rows = 0;
        if (LockOne(kc, keyRow + static_cast<uint32_t>(p - first), descs, &rows) != 0 || rows < 1)
            break;
        ++locked;
    }
    if (locked < candidates.size()) {
        log_write(LOG_LEVEL_ERROR, kSrc, __LINE__, "scs_p_LockRows: Couldn't acquire row lock(s).");
        KeepLockMessages(kc, ERR_01S01);
        return ERR_01S01;
    }
    return 0;
}

namespace {

// Whether fetches of this cursor lock their rows.
bool LocksRows(const KS_Cursor* kc, uint32_t concurrency)
{
    if (kc == nullptr || concurrency != SQL_CONCUR_LOCK)
        return false;
    if (ConnU32(kc, OA_PROP_LOCKBYUPDATE, 0) == 0)
        return false;
    // A connection in read-only access mode (SQL_MODE_READ_ONLY, or opened
    // read-only) is asked to change nothing: it takes no write lock.
    if (ConnU32(kc, OA_PROP_READONLY, 0) != 0)
        return false;
    // Under autocommit a lock ends with the statement that takes it: there
    // is nothing to hold, and each lock would be a write and a commit per
    // row of every rowset.
    return ConnU32(kc, OA_PROP_AUTOCOMMIT, 1) == 0;
}

}  // namespace

int SCR_TakeWriteLock(KS_Cursor* kc)
{
    if (kc == nullptr || kc->ks == nullptr || kc->ks->tableCount != 1 || kc->ks->keyCols.empty())
        return ERR_S1C00;
    const KeyColDesc& k0 = kc->ks->keyCols[0];
    const std::string key = KS_KeyColumnName(k0, 1);
    const std::string text = "UPDATE " + (k0.schema.empty() ? k0.table : k0.schema + "." + k0.table) + " SET " + key +
                             " = " + key + " WHERE 1 = 0";
    int rc = 0;
    if (kc->lockCur == 0 && (rc = OpCall(kc->lower, &OpTable::AllocCursor, kc->conn, &kc->lockCur)) != 0) {
        kc->lockCur = 0;
        return rc;
    }
    if ((rc = OpCall(kc->lower, &OpTable::Prepare, kc->lockCur, text.c_str())) == 0 &&
        (rc = OpCall(kc->lower, &OpTable::SetParams, kc->lockCur, static_cast<Dataset*>(nullptr))) == 0)
        rc = OpCall(kc->lower, &OpTable::Execute, kc->lockCur);
    return rc;
}

int SCR_LockForChange(KS_Cursor* kc)
{
    const int rc = SCR_TakeWriteLock(kc);
    if (rc != 0 && kc != nullptr) {
        // Another connection holds the lock: the change is refused, as a
        // change of rows others changed is (no database failure).
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "SCR_LockForChange: Couldn't acquire the write lock.");
        KeepLockMessages(kc, ERR_01S03);
    }
    return rc;
}

int SCR_LockBeforeFetch(KS_Cursor* kc, uint32_t concurrency)
{
    if (!LocksRows(kc, concurrency) || kc->ks == nullptr || kc->ks->tableCount != 1 || kc->ks->keyCols.empty())
        return 0;
    if (SCR_TakeWriteLock(kc) != 0) {
        log_write(LOG_LEVEL_ERROR, kSrc, __LINE__, "scs_p_LockRows: Couldn't acquire row lock(s).");
        KeepLockMessages(kc, ERR_01S01);
        return ERR_01S01;
    }
    return 0;
}

int SCR_LockFetchedRows(KS_Cursor* kc, uint32_t concurrency, int32_t start, uint32_t n)
{
    if (start < 1 || n == 0 || !LocksRows(kc, concurrency))
        return 0;
    return scs_p_LockRows(kc, start - 1, n);
}
