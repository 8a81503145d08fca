// Shared by the files of the exported calls (api.cc, api_connect.cc,
// api_cursor.cc, api_sqlda.cc): the connection registry, the frame of every
// call, the locking of a call's handles and the steps of preparing, binding
// and running a statement; nothing else includes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "esql_int.h"

namespace esql::api {

struct Registry {
    CallMutex mu;
    std::unordered_map<std::string, std::shared_ptr<Conn>> by_name;
    std::unordered_map<uint64_t, std::shared_ptr<Conn>> by_id;
    uint64_t next = 1;
    // Raised (under mu) whenever a connection is registered or removed: a
    // thread that saw a connection under a name at one value knows it is
    // still there, under that name, while the value stays.
    std::atomic<uint64_t> changes{0};
};

// The registry lives in static storage and is never destroyed (calls may come
// from other libraries' destructors at exit); its maps give their memory back
// when the last connection closes, so that nothing stays allocated when the
// library is unloaded.
Registry& Reg();

// Called with the registry's lock held.
void ReleaseIfEmpty(Registry& r);

constexpr uint64_t kCursorBits = 32;

uint64_t IdOf(const void* h);

std::shared_ptr<Conn> FindConn(uint64_t id);

std::shared_ptr<Conn> FindConnByName(const char* name);

// The end of a call that failed: the error of its body into `ca`.
int32_t FinishFailed(tpe_sqlca_t* ca, int32_t rc, Error& err);

// The end of every call: `rc` and the error of its body into `ca`.
inline int32_t Finish(tpe_sqlca_t* ca, int32_t rc, Error& err)
{
    if (rc < 0)
        return FinishFailed(ca, rc, err);
    if (ca) {
        ca->sqlcode = rc;
        if (rc == TPE_NOT_FOUND)
            memcpy(ca->sqlstate, "02000", 6);
    }
    return rc;
}

// Runs `body` with `ca` reset; no exception leaves. A template, not a
// std::function: several calls run per executed row.
template <typename Body>
int32_t Call(tpe_sqlca_t* ca, Body&& body)
{
    ClearCa(ca);
    ForgetLockWait();
    Error err;
    int32_t rc;
    try {
        rc = body(&err);
    } catch (const std::bad_alloc&) {
        err = MakeError(TPE_E_NOMEM, "Memory allocation failure");
        rc = err.code;
    } catch (...) {
        err = MakeError(TPE_E_GENERAL, "Internal error");
        rc = err.code;
    }
    return Finish(ca, rc, err);
}

// The connection of a call's handles, locked for the call.
struct Locked {
    std::shared_ptr<Conn> conn;
    std::unique_lock<CallMutex> lock;
};

int32_t Lock(uint64_t id, Locked* l, Error* err);

int32_t LockCursor(tpe_db_hdl_t db, tpe_cursor_t cursor, Locked* l, Cursor** cur, Error* err);

int32_t Exec(sqlite3* db, const char* sql, Error* err);

// Result columns of a prepared query.
void Describe(Conn& c, Cursor& cur);

int32_t Prepare(Conn& c, Cursor& cur, Error* err);

// Clears the connection's schema_held at every end of a transaction and at
// the prepare of every statement that may change the schema (or end a
// transaction): whatever reaches the database on this connection, by any
// road, passes a prepare.
void InstallSchemaWatch(Conn& c);

// Keeps at most TPE_MAX_IDLE_CURSORS cursors of a connection compiled: the
// least recently used closed ones give their compiled statement back and
// are prepared again, from their text, when they are used next.
void EvictIdle(Conn& c);

// A cursor about to run (declare, open, execute) or only to be described.
enum class Use : uint8_t { Describe, Run };

// Brings a prepared cursor up to the schema in force (NeedPrepared): a
// cursor to run whose description that changed answers TPE_E_CHANGED.
int32_t NeedPrepared(Conn& c, Cursor& cur, Use use, Error* err);

// What StepPinned answers for a step that would have run the statement
// compiled anew for a schema changed since NeedPrepared let it run: nothing
// ran (the statement is to be reset).
constexpr int kStepChanged = -1;

// sqlite3_step of a cursor's statement (a query or DML) that refuses to run
// it compiled anew (kStepChanged), else what sqlite3_step answers.
int StepPinned(Conn& c, Cursor& cur);

// After kStepChanged: the cursor is prepared again from its text (attempt:
// how many times this call did so already). 0 when it describes as before
// (bind and run it again); else TPE_E_CHANGED (marked changed when its
// description changed, as NeedPrepared marks it).
int32_t RecheckChanged(Conn& c, Cursor& cur, int attempt, Error* err);

// A prepared statement's cursor, locked for the call.
int32_t LockPrepared(tpe_db_hdl_t db, tpe_cursor_t cursor, Locked* l, Cursor** cur, Use use, Error* err);

// A prepared query's cursor, locked for the call.
int32_t LockQuery(tpe_db_hdl_t db, tpe_cursor_t cursor, Locked* l, Cursor** cur, const char* verb, Error* err);

int32_t BindRow(Cursor& cur, PRO_SQLDA* da, uint32_t row, bool copy, Error* err);

void CloseCursor(Cursor& cur);

int32_t EndTransaction(Conn& c, bool rollback, Error* err);

// What ExecuteRows answers when a row's step was refused (kStepChanged):
// nothing of the call stays; RecheckChanged, then run it again.
constexpr int32_t kRunChanged = INT32_MIN;

// Runs a statement that is not a query once per parameter row.
int32_t ExecuteRows(Conn& c, Cursor& cur, PRO_SQLDA* da, uint32_t* affected, Error* err);

void DropCursor(Conn& c, uint64_t id);

// The directory part of a file path ("." when it has none).
std::string DirOf(const std::string& path);

// Opens a database for reading only, making no side file (api.cc): the
// side files the file's writer has open are read as they are, else the file
// is read as it stands (immutable).
int OpenForReading(const std::string& path, sqlite3** db);

bool CheckCredentials(sqlite3* db, const char* user, const char* password, Error* err);

void FillColumn(PRO_SQLDA* da, size_t i, const ColType& t, const std::string* name, uint32_t nullable,
                int16_t updatable);

// True when `da` is too small for `n` columns (its count then says so).
bool TooSmall(PRO_SQLDA* da, size_t n);

}  // namespace esql::api
