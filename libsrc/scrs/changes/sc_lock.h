// scrs/changes/sc_lock.h: row locks of lock concurrency.
//
// Under SQL_CONCUR_LOCK the rows of a rowset are locked when they are
// fetched: an UPDATE that sets each row's key columns to themselves, by key,
// inside the connection's transaction. The database holds what that UPDATE
// takes until the transaction ends (SQLEndTran); under autocommit nothing
// would stay locked after it, so the fetch takes no lock. A change through
// the cursor does not rely on the lock: it takes the write lock and compares
// the row with the row as fetched before it writes (scrs/changes/sc_posop.cc).
#pragma once

#include <cstdint>

struct KS_Cursor;

// Locks the rows of keyset positions first to first + n - 1 (0-based) whose
// key status is SQL_ROW_SUCCESS or SQL_ROW_UPDATED, in order, each by one
// UPDATE of its key columns to themselves on the keyset's lock cursor. The
// first row not locked (the database refuses or times out, or no row has
// the key any more) ends the run: the rows before it stay locked, the rest
// are not tried, the database's messages go to the log and the answer is
// ERR_01S01. 0 when every candidate was locked or there was none; the code
// of a statement that cannot be made otherwise.
int scs_p_LockRows(KS_Cursor* kc, int32_t first, uint32_t n);

// The lock step of a keyset fetch of rows [start, start + n) (start 1-based):
// scs_p_LockRows when the cursor's concurrency is SQL_CONCUR_LOCK, the agent
// locks rows by UPDATE and the connection is not in read-only access mode; 0
// otherwise.
int SCR_LockFetchedRows(KS_Cursor* kc, uint32_t concurrency, int32_t start, uint32_t n);

// The first step of such a fetch, before any row is read: the database's
// write lock for the transaction, by a change of no row of the table. It
// moves a transaction that has only read to the newest committed data, so
// the rows then read and locked are current ones, and nobody commits a
// change of them between the read and the lock. Same conditions as
// SCR_LockFetchedRows; ERR_01S01 when the lock is refused.
int SCR_LockBeforeFetch(KS_Cursor* kc, uint32_t concurrency);

// The database's write lock for the connection's transaction, by a change
// of no row of the statement's one table on the keyset's lock cursor: 0, the
// agent's code, or ERR_S1C00 for a statement over several tables. At read
// committed it moves a transaction that has only read to the newest data.
int SCR_TakeWriteLock(KS_Cursor* kc);

// The write lock a positioned or bulk change takes before it reads its rows
// again: SCR_TakeWriteLock. When the lock cannot be had the change is
// refused as a whole (its answer is ERR_01S03): that answer's record and
// then the database's own (40001 "Lock timeout" or "Lock conflict") are kept
// for the application (KS_TakeMessages). 0 or the code.
int SCR_LockForChange(KS_Cursor* kc);
