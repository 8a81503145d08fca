// scrs/changes/sc_rvc.h: the row-version table of dynamic cursors of high
// sensitivity.
//
// A dynamic cursor on a connection whose DynCursSensitivity is HIGH reports
// the rows others changed since it last showed them (SQL_ROW_UPDATED). It
// keeps one version per row it has shown in the table BDXRVC of the database
// (HCONN, HCURS, KEYVER, ROWVER): KEYVER is the MD5 digest of the row's key
// values, ROWVER that of its values, both as 32 upper-case hex digits. Each
// block fetch compares every row's digest with the stored one; a changed row
// gets SQL_ROW_UPDATED and its stored version is brought up to date, a row
// seen for the first time is recorded.
//
// The table is never created by the driver. Its statements run on an
// internal agent connection of the cursor's own, opened through the lower
// table with the application connection's connect options and switched to
// autocommit at once (a manual-commit connection that never commits would
// keep the database file locked against the application's own changes);
// while the application connection holds the database's write lock (a
// change or a lock of its open transaction), they run on the application
// connection instead, in its transaction: the cursor's own connection would
// be refused by the connection it serves.
//
// HCONN is unique per process and application connection: the process id in
// its upper 22 bits and a slot of the process's connections in its lower 10
// (RVC_HconnValue), so two applications sharing BDXRVC never read or delete
// each other's rows. HCURS is the application cursor's agent cursor id.
//
// Beside its versions each cursor's pair holds one owner row (KEYVER
// "OWNER-" and a digest of the system's process scope; ROWVER a digest of
// the boot and the process's start). When a row-version connection opens,
// the pairs whose owner row names this system and a process that has ended
// (killed, crashed) are removed; a process id taken again by another process
// is told apart by its start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/dataset.h"
#include "driver/optable.h"
#include "drv_pro9/drv_pro9.h"

struct KS_Rec;

// A cursor's row-version context: the lower binding, the HCONN and HCURS
// values, the internal connection and its agent cursor, the application
// connection and an agent cursor on it (allocated at its first need), the
// connection and cursor the statements run on now, the versions of the
// cursor's own changes not written yet, and the messages of the last
// failure for the application's cursor.
struct RVC_Ctx {
    const OA_Agent* lower = nullptr;
    uint32_t hconn = 0;
    uint32_t hcurs = 0;
    uint32_t ownConn = 0;       // internal agent connection; 0 none
    uint32_t ownCursor = 0;     // its agent cursor
    uint32_t served = 0;        // the application's agent connection
    uint32_t servedCursor = 0;  // an agent cursor on it; 0 none yet
    uint32_t conn = 0;          // the connection in use: ownConn or served
    uint32_t cursor = 0;        // its cursor
    // Key and row digests (16 bytes each) of rows the cursor updated whose
    // versions could not be written: written before the next check.
    std::vector<uint8_t> pendingKeys;
    std::vector<uint8_t> pendingRows;
    std::vector<std::string> messages;
    uint32_t messagesNative = 0;
};

// What a row-version connection of an application connection opens with:
// the environment, a deep copy of the connect request and of the connect
// options the agent read, and the connection's HCONN slot (-1: none was
// free). Held by the connection's library record; freeing it frees the slot.
struct RVC_ConnSettings {
    uint32_t env = 0;
    OA_ConnectArgs args{};
    ConnOptions opts{};
    int32_t slot = -1;

    RVC_ConnSettings() = default;
    RVC_ConnSettings(const RVC_ConnSettings&) = delete;
    RVC_ConnSettings& operator=(const RVC_ConnSettings&) = delete;
    ~RVC_ConnSettings();
};

// Keeps in *out what a row-version connection of an application connection
// needs (opts: the options the connection was opened with). 0, ERR_S1000
// or ERR_S1001.
int RVC_NoteConnection(std::unique_ptr<RVC_ConnSettings>* out, uint32_t env, const OA_ConnectArgs* args,
                       const ConnOptions& opts);

// The HCONN value of a process id and a slot (exposed for unit tests).
uint32_t RVC_HconnValue(uint32_t pid, uint32_t slot);

// Opens the cursor's internal connection and its cursor with the application
// connection's settings, and removes the rows of ended processes (a failure
// of that fails nothing): *out a new context. ERR_S1000 without settings (or
// without an HCONN slot), ERR_S1001, or the agent's code of the connect, the
// switch to autocommit or the cursor allocation.
int RVC_Open(RVC_Ctx** out, const OA_Agent* lower, const RVC_ConnSettings* settings, uint32_t appConn,
             uint32_t appCursor);
// Frees the internal cursor and connection and the context; nothing for null.
int RVC_Close(RVC_Ctx** ctx);
// Deletes every row of the cursor's (HCONN, HCURS) pair. On failure the
// internal messages and then IM926 "Check that the table BDXRVC exists" wait
// for the application's cursor, and the agent's code is returned.
int RVC_DeleteCursorRows(RVC_Ctx* ctx);
// RVC_DeleteCursorRows, then the pair's owner row: this process (its system,
// boot and start) owns the rows the cursor records from now on. The agent's
// code when the owner cannot be recorded (messages kept as above, without
// IM926).
int RVC_StartCursorRows(RVC_Ctx* ctx);
// Compares and records the versions of the n rows of `values` (n = its row
// count) whose keys are rows 0..n-1 of ks->keys; status[i] becomes
// SQL_ROW_SUCCESS (unchanged or newly recorded), SQL_ROW_UPDATED (changed:
// version updated), SQL_ROW_ADDED (new, not recorded: an earlier insert
// failed) or SQL_ROW_ERROR. 0 or the failing code (messages kept).
int RVC_CheckRowVersions(RVC_Ctx* ctx, const KS_Rec* ks, const Dataset* values, uint16_t* status);
// Writes the new row version of every row of status SQL_ROW_UPDATED; a row
// none of whose table rows was updated, or whose update failed, becomes
// SQL_ROW_ERROR. Digests are 16 bytes each. The last code is returned.
int RVC_UpdateRowVersions(RVC_Ctx* ctx, const uint8_t (*keyDigests)[16], const uint8_t (*rowDigests)[16],
                          uint16_t* status, uint32_t n);
// After a positioned update of a dynamic cursor: row k of `rows` is the
// row, read again by key, of the key in row keyRows[k] of ks->keys, and
// statuses[k] points at its row status (SQL_ROW_UPDATED). Writes their new
// versions, so that the cursor's own update is not reported as another's at
// the next fetch. The rows are updated whatever happens here: a version
// that cannot be written now is kept and written by the next check, and no
// status changes. 0 or the failing code (messages dropped).
int RVC_AfterUpdate(RVC_Ctx* ctx, const KS_Rec* ks, const std::vector<uint32_t>& keyRows, const Dataset* rows,
                    const std::vector<uint16_t*>& statuses);
// MD5 over the row's cells in column order, long values left out; each cell
// is fed as a NULL flag byte, its length (4 bytes, little-endian) and its
// bytes, so values cannot run into each other. 0 or ERR_S1000 for a bad row.
int RVC_RowDigest(const Dataset* ds, uint32_t row, uint8_t out[16]);
// The 16 bytes as 32 upper-case hex digits and a terminator (33 bytes).
void RVC_HexDigest(const uint8_t digest[16], char out[33]);
// Moves the messages of the internal cursor and then of the internal
// connection (not of the application connection, when the statements ran
// on it) into the context (the application's cursor gives them).
void RVC_MoveErrors(RVC_Ctx* ctx);
// Appends the kept messages to *out (the application's cursor's own set) and
// forgets them. 0 or ERR_S1001.
int RVC_TakeMessages(RVC_Ctx* ctx, OA_ErrorSet* out);
