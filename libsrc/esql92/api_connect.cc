// The exported calls: connections and transactions.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "api_int.h"

using namespace esql;
using namespace esql::api;

namespace {

// The thread's current connection (its id; 0: none), and the connection
// tpe_sql_setconnection last found for the thread: its id and name, and the
// registry's change count when it was found. One record, so that a call
// finds all of it at one thread-local address. Trivially destroyed: a
// thread-local with a destructor would keep the library loaded after dlclose.
struct ThreadConn {
    uint64_t current;
    uint64_t seenId;
    uint64_t seenChanges;
    char seenName[64];
};
thread_local ThreadConn t_conn{};

}  // namespace

// ---------------------------------------------------------------------------
// Connections

extern "C" int32_t tpe_sqlconnect(const char* target, const char* name, const char* user, const char* password,
                                  const void* reserved, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!target || !name || !*name)
            return Fail(err, TPE_E_BAD_ARG, "Connect: target and connection name required");
        if (AsciiCaseCmpN(target, "progress:", 9) != 0)
            return Fail(err, TPE_E_CONNECT, std::string("Invalid connect target: ") + target);
        const char* p = target;
        for (int k = 0; k < 4 && p; ++k) {
            p = strchr(p, ':');
            if (p)
                ++p;
        }
        if (!p || !*p)
            return Fail(err, TPE_E_CONNECT, std::string("No database name in connect target: ") + target);
        std::string path = p;
        if (FindConnByName(name))
            return Fail(err, TPE_E_CONN_IN_USE, std::string("Connection name in use: ") + name);
        struct stat sb;
        if (stat(path.c_str(), &sb) != 0) {
            int e = errno;
            std::string text = "Database not found: " + path + " (" + strerror(e) + ")";
            if (e != ENOENT)
                return Fail(err, TPE_E_CONNECT, text);
            const char* hint = "to make a new database, create an empty file of that name";
            Fail(err, TPE_E_CONNECT, text + "; " + hint);
            if (err->text.size() >= TPE_SQLCA_MSG_MAX)
                err->detail = std::string("To") + (hint + 2);  // cut from the first
            return err->code;
        }
        if (!S_ISREG(sb.st_mode))
            return Fail(err, TPE_E_CONNECT, "Not a database file: " + path);
        auto conn = std::make_shared<Conn>();
        // A file this user cannot write, or one in a directory where the
        // database's side files cannot be made, is opened for reading: queries
        // work and a write fails with TPE_E_READONLY (DbError says which).
        bool readonly = access(path.c_str(), W_OK) != 0;
        bool dir_readonly = access(DirOf(path).c_str(), W_OK) != 0;
        int rc;
        if (!readonly && !dir_readonly) {
            rc = sqlite3_open_v2(path.c_str(), &conn->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        } else {
            rc = OpenForReading(path, &conn->db);
        }
        if (rc != SQLITE_OK) {
            std::string why = conn->db ? sqlite3_errmsg(conn->db) : sqlite3_errstr(rc);
            return Fail(err, TPE_E_CONNECT, "Cannot open database " + path + ": " + why);
        }
        sqlite3_extended_result_codes(conn->db, 1);
        // Double-quoted text is always a name, as the server has it: the engine
        // would take "x" for the string 'x' when no column is called x.
        sqlite3_db_config(conn->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(conn->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        InstallLockWait(conn->db);
        InstallSchemaWatch(*conn);
        // Cancel: a step of a running statement fails once tpe_sql_interrupt
        // asked for it (checked every 1000 virtual-machine instructions).
        sqlite3_progress_handler(
            conn->db, 1000,
            [](void* c) -> int {
                auto* k = static_cast<Conn*>(c);
                return k->running.load(std::memory_order_relaxed) && k->cancel.load(std::memory_order_relaxed) ? 1 : 0;
            },
            conn.get());
        Error ignored;
        if (!readonly && !dir_readonly)  // one opened for reading leaves the file as it is
            Exec(conn->db, "PRAGMA journal_mode=WAL", &ignored);
        Exec(conn->db, "PRAGMA synchronous=NORMAL", &ignored);
        Exec(conn->db, "PRAGMA foreign_keys=ON", &ignored);
        Exec(conn->db, "PRAGMA case_sensitive_like=ON", &ignored);  // LIKE matches as = does
        Exec(conn->db, "PRAGMA temp_store=MEMORY", &ignored);
        if (Exec(conn->db, "SELECT count(*) FROM sqlite_master", err))
            return Fail(err, TPE_E_CONNECT, "Cannot open database " + path + ": " + err->text);
        if (!CheckCredentials(conn->db, user, password, err))
            return err->code;
        {
            std::string base = path.substr(path.find_last_of('/') + 1);
            size_t dot = base.rfind('.');
            RegisterFunctions(conn->db, user ? user : "",
                              dot == std::string::npos || dot == 0 ? base : base.substr(0, dot), &conn->rand_gen);
        }
        if (!readonly && !dir_readonly)
            GuardOldDefinitions(conn->db);
        conn->schema = std::make_unique<Schema>(conn->db);
        conn->path = path;
        conn->file_dev = static_cast<uint64_t>(sb.st_dev);
        conn->file_ino = static_cast<uint64_t>(sb.st_ino);
        conn->name = name;
        Registry& r = Reg();
        std::lock_guard<CallMutex> g(r.mu);
        if (r.by_name.count(name))
            return Fail(err, TPE_E_CONN_IN_USE, std::string("Connection name in use: ") + name);
        conn->id = r.next++;
        r.by_name[name] = conn;
        r.by_id[conn->id] = conn;
        r.changes.fetch_add(1, std::memory_order_acq_rel);
        t_conn.current = conn->id;
        return 0;
    });
}

extern "C" int32_t tpe_sql_disconnect(int32_t mode, const char* name, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        std::shared_ptr<Conn> conn;
        {
            Registry& r = Reg();
            std::lock_guard<CallMutex> g(r.mu);
            auto it = name ? r.by_name.find(name) : r.by_name.end();
            if (it == r.by_name.end())
                return Fail(err, TPE_E_NO_CONN, std::string("No such connection: ") + (name ? name : ""));
            conn = it->second;
            r.by_name.erase(it);
            r.by_id.erase(conn->id);
            r.changes.fetch_add(1, std::memory_order_acq_rel);
            ReleaseIfEmpty(r);
        }
        std::lock_guard<CallMutex> g(conn->mu);
        if (t_conn.current == conn->id)
            t_conn.current = 0;
        conn->last_cursor = nullptr;
        conn->cursors.clear();
        conn->by_stmt_id.clear();
        if (conn->db && !sqlite3_get_autocommit(conn->db)) {
            Error ignored;
            Exec(conn->db, "ROLLBACK", &ignored);
        }
        conn->schema.reset();
        std::lock_guard<std::mutex> gi(conn->interrupt_mu);
        sqlite3_close_v2(conn->db);
        conn->db = nullptr;
        return 0;
    });
}

extern "C" int32_t tpe_sql_interrupt(tpe_db_hdl_t db, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        std::shared_ptr<Conn> conn = FindConn(IdOf(db));
        if (!conn)
            return Fail(err, TPE_E_NO_CONN, "No such connection");
        std::lock_guard<std::mutex> g(conn->interrupt_mu);
        if (!conn->db)
            return Fail(err, TPE_E_NO_CONN, "The connection is closed");
        conn->cancel.store(true);
        return 0;
    });
}

extern "C" int32_t tpe_sql_setconnection(const char* name, tpe_sqlca_t* ca)
{
    // A caller names its connection before every statement: when the thread
    // made it current already and no connection came or went since, it still
    // is (no lookup), and the call ends as a successful one does. It waits
    // for no lock, so the lock-wait budget is left to the next call's frame.
    {
        const uint64_t changes = Reg().changes.load(std::memory_order_acquire);
        const ThreadConn& tc = t_conn;
        if (name != nullptr && tc.current != 0 && tc.seenId == tc.current && tc.seenChanges == changes &&
            strcmp(tc.seenName, name) == 0) {
            ClearCa(ca);
            return 0;
        }
    }
    return Call(ca, [&](Error* err) -> int32_t {
        Registry& r = Reg();
        const uint64_t changes = r.changes.load(std::memory_order_acquire);
        ThreadConn& tc = t_conn;
        std::shared_ptr<Conn> conn = FindConnByName(name);
        if (!conn)
            return Fail(err, TPE_E_NO_CONN, std::string("No such connection: ") + (name ? name : ""));
        tc.current = conn->id;
        // A name too long to keep is looked up every time.
        const bool fits = conn->name.size() < sizeof tc.seenName;
        tc.seenId = fits ? conn->id : 0;
        tc.seenChanges = changes;
        if (fits)
            memcpy(tc.seenName, conn->name.c_str(), conn->name.size() + 1);
        return 0;
    });
}

extern "C" tpe_db_hdl_t tpe_get_curdbhdl(void)
{
    if (!t_conn.current || !FindConn(t_conn.current))
        return nullptr;
    return reinterpret_cast<tpe_db_hdl_t>(static_cast<uintptr_t>(t_conn.current));
}

extern "C" tpe_tm_hdl_t tpe_get_curtmhdl(void)
{
    if (!t_conn.current || !FindConn(t_conn.current))
        return nullptr;
    return reinterpret_cast<tpe_tm_hdl_t>(static_cast<uintptr_t>(t_conn.current));
}

// ---------------------------------------------------------------------------
// Transactions

extern "C" int32_t tpe_tm_end_trans(tpe_tm_hdl_t tm, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        if (int32_t rc = Lock(IdOf(tm), &l, err))
            return rc;
        return EndTransaction(*l.conn, l.conn->abort_mark, err);
    });
}

extern "C" int32_t tpe_tm_mark_abort(tpe_tm_hdl_t tm, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        if (int32_t rc = Lock(IdOf(tm), &l, err))
            return rc;
        l.conn->abort_mark = true;
        return 0;
    });
}

extern "C" int32_t tpe_tm_set_level(int32_t level, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (level < 0 || level > 3)
            return Fail(err, TPE_E_BAD_ARG, "Invalid isolation level " + std::to_string(level));
        Locked l;
        if (int32_t rc = Lock(t_conn.current, &l, err))
            return rc;
        l.conn->level = level;
        return 0;
    });
}

extern "C" int32_t tpe_tm_get_level(void)
{
    std::shared_ptr<Conn> c = FindConn(t_conn.current);
    if (!c)
        return -1;
    std::lock_guard<CallMutex> g(c->mu);
    return c->level;
}

extern "C" int32_t tpe_tm_writing(void)
{
    std::shared_ptr<Conn> c = FindConn(t_conn.current);
    if (!c)
        return -1;
    std::lock_guard<CallMutex> g(c->mu);
    return c->db != nullptr && sqlite3_txn_state(c->db, "main") == SQLITE_TXN_WRITE ? 1 : 0;
}
