// The communication area: first message, queued further messages, and the
// mapping of the embedded database's failures onto SQLCODEs and SQLSTATEs.
#include <unistd.h>

#include <cstring>

#include "esql_int.h"

namespace esql {

static_assert(sizeof(tpe_sqlca_t) == 1552, "the SQLCA keeps its documented size");

namespace {

// Record layout in sqlext: i32 code, 6 bytes state, u16 length, text.  A
// zero code ends the queue.
constexpr size_t kRecHead = 4 + 6 + 2;

// Cuts `n` bytes of UTF-8 back to a character boundary.
size_t CutUtf8(const std::string& s, size_t n)
{
    if (n >= s.size())
        return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

const char* StateOf(int32_t code)
{
    switch (code) {
    case TPE_OK:
        return "00000";
    case TPE_NOT_FOUND:
        return "02000";
    case TPE_E_NOMEM:
        return "HY001";
    case TPE_E_SYNTAX:
        return "42000";
    case TPE_E_COLUMN:
        return "42S22";
    case TPE_E_TABLE:
        return "42S02";
    case TPE_E_EXISTS:
        return "42S01";
    case TPE_E_INDEX:
        return "42S12";
    case TPE_E_PROCEDURE:
        return "42000";
    case TPE_E_UNIQUE:
    case TPE_E_NOTNULL:
    case TPE_E_CONSTRAINT:
        return "23000";
    case TPE_E_TOO_LONG:
        return "22001";
    case TPE_E_RANGE:
        return "22003";
    case TPE_E_DATETIME:
        return "22007";
    case TPE_E_NUMBER:
        return "22018";
    case TPE_E_CONN_IN_USE:
        return "08002";
    case TPE_E_NO_CONN:
        return "08003";
    case TPE_E_CONNECT:
        return "08001";
    case TPE_E_AUTH:
        return "28000";
    case TPE_E_CURSOR_STATE:
        return "24000";
    case TPE_E_DESCRIPTOR:
        return "07009";
    case TPE_E_PARAMS:
        return "07001";
    case TPE_E_BAD_ARG:
        return "HY009";
    case TPE_E_LOCKED:
        return "40001";
    case TPE_E_CANCELLED:
        return "HY008";
    case TPE_E_READONLY:
        return "25006";
    default:
        return "HY000";
    }
}

void SetFirst(tpe_sqlca_t* ca, int32_t code, const std::string& state, const std::string& text)
{
    ca->sqlcode = code;
    size_t n = CutUtf8(text, TPE_SQLCA_MSG_MAX - 1);
    memcpy(ca->sqlerrm, text.data(), n);
    ca->sqlerrm[n] = 0;
    ca->sqlerrml = static_cast<uint32_t>(n);
    snprintf(ca->sqlstate, sizeof ca->sqlstate, "%.5s", state.c_str());
}

}  // namespace

Error MakeError(int32_t code, std::string text) { return Error{code, StateOf(code), std::move(text), {}}; }

void ClearCa(tpe_sqlca_t* ca)
{
    if (!ca)
        return;
    // Every call starts here, several times per executed row: reset what is
    // read (the header, the empty first message, the queue's end mark), not
    // the whole 1.5 KB.
    memcpy(ca->sqlcaid, "SQLCA   ", 8);
    ca->sqlcabc = sizeof *ca;
    ca->sqlcode = 0;
    ca->sqlerrml = 0;
    ca->sqlerrm[0] = 0;
    ca->sqlrows_affected = 0;
    ca->sqlrows_fetched = 0;
    memset(ca->sqlerrd, 0, sizeof ca->sqlerrd);
    memset(ca->sqlwarn, 0, sizeof ca->sqlwarn);
    memcpy(ca->sqlstate, "00000", 6);
    memset(ca->sqlext, 0, 4);
}

int32_t Report(tpe_sqlca_t* ca, const Error& e)
{
    if (ca) {
        SetFirst(ca, e.code, e.state, e.text);
        memset(ca->sqlext, 0, sizeof ca->sqlext);
    }
    return e.code;
}

void Queue(tpe_sqlca_t* ca, const Error& e)
{
    if (!ca)
        return;
    if (ca->sqlcode == 0) {
        SetFirst(ca, e.code, e.state, e.text);
        return;
    }
    size_t at = 0;
    while (at + kRecHead <= sizeof ca->sqlext) {
        int32_t code;
        memcpy(&code, ca->sqlext + at, 4);
        if (code == 0)
            break;
        uint16_t len;
        memcpy(&len, ca->sqlext + at + 10, 2);
        at += kRecHead + len;
    }
    // Keep room for the record head and a zero code that ends the queue.
    if (at + kRecHead + 4 >= sizeof ca->sqlext)
        return;  // full: the message is dropped
    size_t room = sizeof ca->sqlext - at - kRecHead - 4;
    if (room > TPE_SQLCA_MSG_MAX - 1)
        room = TPE_SQLCA_MSG_MAX - 1;
    uint16_t len = static_cast<uint16_t>(CutUtf8(e.text, room));
    memcpy(ca->sqlext + at, &e.code, 4);
    char st[6] = {0};
    snprintf(st, sizeof st, "%.5s", e.state.c_str());
    memcpy(ca->sqlext + at + 4, st, 6);
    memcpy(ca->sqlext + at + 10, &len, 2);
    memcpy(ca->sqlext + at + kRecHead, e.text.data(), len);
    size_t end = at + kRecHead + len;
    if (end + 4 <= sizeof ca->sqlext)
        memset(ca->sqlext + end, 0, 4);
}

}  // namespace esql

using namespace esql;

extern "C" void tpe_sqlc_clear(tpe_sqlca_t* ca)
{
    if (!ca)
        return;
    int32_t code = 0;
    memcpy(&code, ca->sqlext, 4);
    if (code == 0) {
        uint32_t aff = ca->sqlrows_affected, fet = ca->sqlrows_fetched;
        ClearCa(ca);
        ca->sqlrows_affected = aff;
        ca->sqlrows_fetched = fet;
        return;
    }
    uint16_t len;
    memcpy(&len, ca->sqlext + 10, 2);
    char st[6];
    memcpy(st, ca->sqlext + 4, 6);
    st[5] = 0;
    std::string text(ca->sqlext + kRecHead, len);
    SetFirst(ca, code, st, text);
    size_t rec = kRecHead + len;
    memmove(ca->sqlext, ca->sqlext + rec, sizeof ca->sqlext - rec);
    memset(ca->sqlext + sizeof ca->sqlext - rec, 0, rec);
}

namespace esql {

namespace {

// How the last lock wait of this thread ended: read (and cleared) by the
// error of the failed call, so that a conflict reported without any wait is
// not called a timeout.
enum class WaitEnd { None, Expired, HeldHere };

constexpr int kLockWaitMs = 5000;

// The lock waits of this thread's current call: how the last one ended, and
// the time the waits of the call slept so far (they share kLockWaitMs). One
// record, so that the reset at the start of every call is one lookup.
struct LockWaits {
    WaitEnd end = WaitEnd::None;
    int waitedMs = 0;
};
thread_local LockWaits t_waits;

// Waits for a lock in sleeps growing from 1 to 100 ms, kLockWaitMs in all
// for the call. A lock that another connection of this process holds ends
// the wait at once.
int LockWait(void* db, int count)
{
    LockWaits& w = t_waits;
    static const int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kSteps = sizeof kDelays / sizeof kDelays[0];
    // The engine calls this handler: no exception may leave it. When the
    // connections cannot be looked over, the wait goes on as for a lock
    // held elsewhere.
    bool heldHere = false;
    try {
        heldHere = count == 0 && WriterInThisProcess(static_cast<sqlite3*>(db));
    } catch (const std::bad_alloc&) {
    }
    if (heldHere) {
        w.end = WaitEnd::HeldHere;
        return 0;
    }
    if (w.waitedMs >= kLockWaitMs) {
        w.end = WaitEnd::Expired;
        return 0;
    }
    int delay = count < kSteps ? kDelays[count] : kDelays[kSteps - 1];
    if (delay > kLockWaitMs - w.waitedMs)
        delay = kLockWaitMs - w.waitedMs;
    sqlite3_sleep(delay);
    w.waitedMs += delay;
    return 1;
}

constexpr const char* kHeldHere =
    "Lock conflict: another connection of this process holds the lock in its open transaction, which cannot end "
    "while this call waits (the calls of a process run one at a time); end that transaction and retry";

}  // namespace

void InstallLockWait(sqlite3* db) { sqlite3_busy_handler(db, LockWait, db); }

void ForgetLockWait() { t_waits = LockWaits{}; }

Error DbError(sqlite3* db, int rc)
{
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    auto after = [&](const char* prefix) -> std::string {
        size_t n = strlen(prefix);
        return msg.compare(0, n, prefix) == 0 ? msg.substr(n) : msg;
    };
    switch (ext & 0xFF) {
    case SQLITE_NOMEM:
        return MakeError(TPE_E_NOMEM, "Memory allocation failure");
    case SQLITE_INTERRUPT:
        return MakeError(TPE_E_CANCELLED, "Operation cancelled");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: {
        WaitEnd end = t_waits.end;
        t_waits.end = WaitEnd::None;
        if (end == WaitEnd::Expired)
            return MakeError(TPE_E_LOCKED, "Lock timeout: the table is locked by another user");
        if (end == WaitEnd::HeldHere)
            return MakeError(TPE_E_LOCKED, kHeldHere);
        // Refused at once, without a wait.
        if (ext == SQLITE_BUSY_SNAPSHOT)
            return MakeError(TPE_E_LOCKED,
                             "Lock conflict: another user changed the data since this transaction read it; "
                             "roll back and retry the transaction");
        if ((ext & 0xFF) == SQLITE_LOCKED)
            return MakeError(TPE_E_LOCKED,
                             "Lock conflict: the table is in use by another statement of this connection");
        if (WriterInThisProcess(db))
            return MakeError(TPE_E_LOCKED, kHeldHere);
        return MakeError(TPE_E_LOCKED,
                         "Lock conflict: another user's transaction holds a lock that this one cannot wait for "
                         "without a deadlock; roll back and retry the transaction");
    }
    case SQLITE_READONLY: {
        // Opened for reading because the file or its directory cannot be
        // written (api.cc): say which.
        const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
        if (!file || !*file)
            return MakeError(TPE_E_READONLY, "Database is read-only");
        std::string path = file;
        if (access(file, W_OK) != 0)
            return MakeError(TPE_E_READONLY, "Database is read-only: the file " + path + " cannot be written");
        size_t slash = path.find_last_of('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (access(dir.c_str(), W_OK) != 0)
            return MakeError(TPE_E_READONLY, "Database is read-only: its directory " + dir +
                                                 " cannot be written (the database's side files are made there)");
        return MakeError(TPE_E_READONLY, "Database is read-only: " + path);
    }
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
        return MakeError(TPE_E_IO, "Database error: " + msg);
    case SQLITE_TOOBIG:
        return MakeError(TPE_E_TOO_LONG, "Value too long");
    case SQLITE_MISMATCH:
        return MakeError(TPE_E_NUMBER, "Invalid number for an INTEGER primary key column");
    case SQLITE_CONSTRAINT:
        switch (ext) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return MakeError(TPE_E_UNIQUE,
                             "Duplicate primary/unique key value: " + after("UNIQUE constraint failed: "));
        case SQLITE_CONSTRAINT_NOTNULL:
            return MakeError(TPE_E_NOTNULL,
                             "Null value not allowed for column " + after("NOT NULL constraint failed: "));
        case SQLITE_CONSTRAINT_CHECK: {
            std::string what = after("CHECK constraint failed: ");
            if (what.compare(0, 7, "esql_w_") == 0)
                return MakeError(TPE_E_TOO_LONG, "Value too long for column " + what.substr(7));
            // The type checks of a column (sqltext.cc, TypeChecks).
            if (what.compare(0, 7, "esql_n_") == 0)
                return MakeError(TPE_E_NUMBER, "Invalid number for column " + what.substr(7));
            if (what.compare(0, 7, "esql_r_") == 0)
                return MakeError(TPE_E_RANGE, "Numeric value out of range for column " + what.substr(7));
            if (what.compare(0, 7, "esql_d_") == 0)
                return MakeError(TPE_E_DATETIME, "Invalid date/time value for column " + what.substr(7));
            return MakeError(TPE_E_CONSTRAINT, "Check constraint violation: " + what);
        }
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return MakeError(TPE_E_CONSTRAINT, "Foreign key constraint violation");
        default:
            return MakeError(TPE_E_CONSTRAINT, "Constraint violation: " + msg);
        }
    default:
        break;
    }
    if (msg.compare(0, 15, "no such table: ") == 0 || msg.compare(0, 14, "no such view: ") == 0)
        return MakeError(TPE_E_TABLE, "Table/View/Synonym not found: " +
                                          after(msg[8] == 't' ? "no such table: " : "no such view: "));
    if (msg.compare(0, 16, "no such column: ") == 0)
        return MakeError(TPE_E_COLUMN, "Column not found: " + after("no such column: "));
    // An INSERT's column list: "table t has no column named b".
    if (size_t at = msg.find(" has no column named "); at != std::string::npos && msg.compare(0, 6, "table ") == 0)
        return MakeError(TPE_E_COLUMN, "Column not found: " + msg.substr(at + 21));
    if (msg.compare(0, 23, "ambiguous column name: ") == 0)
        return MakeError(TPE_E_SYNTAX, "Ambiguous column name: " + after("ambiguous column name: "));
    if (msg.compare(0, 23, "duplicate column name: ") == 0)
        return MakeError(TPE_E_EXISTS, "Column already exists: " + after("duplicate column name: "));
    if (msg.compare(0, 15, "no such index: ") == 0)
        return MakeError(TPE_E_INDEX, "Index not found: " + after("no such index: "));
    if (msg.find("already exists") != std::string::npos)
        return MakeError(TPE_E_EXISTS, "Object already exists: " + msg);
    if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos ||
        msg.find("unrecognized token") != std::string::npos)
        return MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: " + msg);
    // Nesting beyond what the statement compiler takes (parentheses, signs,
    // nested calls or subqueries).
    if (msg.find("parser stack overflow") != std::string::npos ||
        msg.compare(0, 28, "Expression tree is too large") == 0 ||
        msg.compare(0, 33, "too many terms in compound SELECT") == 0)
        return MakeError(TPE_E_SYNTAX, "Statement nested too deeply: " + msg);
    if (msg.compare(0, 18, "no such function: ") == 0 || msg.find("wrong number of arguments") != std::string::npos)
        return MakeError(TPE_E_SYNTAX, "Function error: " + msg);
    // Errors of the library's own SQL functions (esql_numeric).
    if (msg.compare(0, 26, "Numeric value out of range") == 0)
        return MakeError(TPE_E_RANGE, msg);
    if (msg.compare(0, 14, "Invalid number") == 0)
        return MakeError(TPE_E_NUMBER, msg);
    if (msg.compare(0, 22, "Null value not allowed") == 0)
        return MakeError(TPE_E_NOTNULL, msg);  // esql_key
    return MakeError(TPE_E_GENERAL, msg);
}

}  // namespace esql
