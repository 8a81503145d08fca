// The exported calls: connections, transactions, cursors and descriptors.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "esql_int.h"

namespace esql {

namespace {

struct Registry {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<Conn>> by_name;
    std::unordered_map<uint64_t, std::shared_ptr<Conn>> by_id;
    uint64_t next = 1;
};

// The registry lives in static storage and is never destroyed (calls may come
// from other libraries' destructors at exit); its maps give their memory back
// when the last connection closes, so that nothing stays allocated when the
// library is unloaded.
Registry& Reg()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* r = new (storage) Registry;
    return *r;
}

// Called with the registry's lock held.
void ReleaseIfEmpty(Registry& r)
{
    if (r.by_name.empty() && r.by_id.empty()) {
        std::unordered_map<std::string, std::shared_ptr<Conn>>().swap(r.by_name);
        std::unordered_map<uint64_t, std::shared_ptr<Conn>>().swap(r.by_id);
    }
}

thread_local uint64_t g_current = 0;

constexpr uint64_t kCursorBits = 32;

uint64_t IdOf(const void* h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

std::shared_ptr<Conn> FindConn(uint64_t id)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.by_id.find(id);
    return it == r.by_id.end() ? nullptr : it->second;
}

std::shared_ptr<Conn> FindConnByName(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.by_name.find(name);
    return it == r.by_name.end() ? nullptr : it->second;
}

}  // namespace

bool WriterInThisProcess(sqlite3* db)
{
    if (!db)
        return false;
    std::vector<std::shared_ptr<Conn>> same_file;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.mu);
        const Conn* self = nullptr;
        for (const auto& [id, c] : r.by_id)
            if (c->db == db)
                self = c.get();
        if (!self)
            return false;
        for (const auto& [id, c] : r.by_id)
            if (c.get() != self && c->file_dev == self->file_dev && c->file_ino == self->file_ino)
                same_file.push_back(c);
    }
    for (const auto& c : same_file) {
        // A connection inside a call (of another thread) may still end its
        // transaction: only an idle one counts.
        std::unique_lock<std::recursive_mutex> idle(c->mu, std::try_to_lock);
        if (idle.owns_lock() && c->db && sqlite3_txn_state(c->db, "main") == SQLITE_TXN_WRITE)
            return true;
    }
    return false;
}

namespace {

// The end of every call: `rc` and the error of its body into `ca`.
int32_t Finish(tpe_sqlca_t* ca, int32_t rc, Error& err)
{
    if (rc < 0) {
        if (err.code == 0)
            err = MakeError(rc, "Error");
        RecastEngineError(&err);
        Report(ca, err);
        if (!err.detail.empty()) {
            Error more = err;  // the same code and state
            more.text = err.detail;
            Queue(ca, more);
        }
        return err.code;
    }
    if (ca)
        ca->sqlcode = rc;
    if (ca && rc == TPE_NOT_FOUND)
        memcpy(ca->sqlstate, "02000", 6);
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
    std::unique_lock<std::recursive_mutex> lock;
};

int32_t Lock(uint64_t id, Locked* l, Error* err)
{
    l->conn = FindConn(id);
    if (!l->conn)
        return Fail(err, TPE_E_NO_CONN, "No such connection");
    l->lock = std::unique_lock<std::recursive_mutex>(l->conn->mu);
    if (!l->conn->db)
        return Fail(err, TPE_E_NO_CONN, "The connection is closed");
    return 0;
}

int32_t LockCursor(tpe_db_hdl_t db, tpe_cursor_t cursor, Locked* l, Cursor** cur, Error* err)
{
    uint64_t h = IdOf(cursor);
    uint64_t conn_id = h >> kCursorBits;
    if (db && IdOf(db) != conn_id)
        return Fail(err, TPE_E_CURSOR_STATE, "The cursor belongs to another connection");
    if (int32_t rc = Lock(conn_id, l, err))
        return rc;
    auto it = l->conn->cursors.find(h);
    if (it == l->conn->cursors.end())
        return Fail(err, TPE_E_CURSOR_STATE, "Invalid cursor handle");
    *cur = it->second.get();
    (*cur)->last_used = ++l->conn->tick;
    return 0;
}

int32_t Exec(sqlite3* db, const char* sql, Error* err)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *err = DbError(db, rc);
        return err->code;
    }
    return 0;
}

// Result columns of a prepared query.
void Describe(Conn& c, Cursor& cur)
{
    cur.cols.clear();
    sqlite3_stmt* st = cur.st;
    int n = st ? sqlite3_column_count(st) : 0;
    // Select items by result column, when the select list could be matched.
    std::vector<const SelectItem*> items;
    if (cur.an.items_ok) {
        for (const SelectItem& it : cur.an.items) {
            if (!it.star) {
                items.push_back(&it);
                continue;
            }
            size_t count = 0;
            bool ok = true;
            for (const TableRef& t : cur.an.tables) {
                if (!it.star_table.empty() && it.star_table != t.alias && it.star_table != t.table)
                    continue;
                if (t.table.empty()) {
                    ok = false;
                    break;
                }
                count += c.schema->Table(t.table).cols.size();
            }
            if (!ok) {
                items.clear();
                break;
            }
            for (size_t k = 0; k < count; ++k)
                items.push_back(&it);
        }
        if (items.size() != static_cast<size_t>(n))
            items.clear();
    }
    for (int i = 0; i < n; ++i) {
        OutCol oc;
        const char* decl = sqlite3_column_decltype(st, i);
        const char* origin = sqlite3_column_origin_name(st, i);
        const char* table = sqlite3_column_table_name(st, i);
        const SelectItem* item = items.empty() ? nullptr : items[i];
        if (decl) {
            if (!ParseDeclType(decl, &oc.type))
                oc.type = MakeType(TPE_TYPE_VARCHAR);
        } else if (item && !item->star) {
            oc.type = InferItemType(cur.an, *item, *c.schema);
        } else {
            oc.type = MakeType(TPE_TYPE_VARCHAR);
        }
        if (item && !item->alias.empty()) {
            oc.has_name = true;
            oc.name = item->alias;
        } else if (item ? (item->plain_column || item->star) : origin != nullptr) {
            oc.has_name = true;
            const char* nm = sqlite3_column_name(st, i);
            oc.name = nm ? nm : "";
        }
        if (origin && table) {
            int notnull = 0, pk = 0, autoinc = 0;
            const char* dbname = sqlite3_column_database_name(st, i);
            if (sqlite3_table_column_metadata(c.db, dbname, table, origin, nullptr, nullptr, &notnull, &pk, &autoinc) ==
                SQLITE_OK)
                oc.nullable = notnull || pk ? 0 : 1;  // a key column is NOT NULL, declared so or not
            oc.updatable = 1;
        }
        cur.cols.push_back(std::move(oc));
    }
}

int32_t Prepare(Conn& c, Cursor& cur, Error* err)
{
    int64_t version = c.schema->Version();
    if (cur.prepared && version == cur.schema_seen)
        return 0;
    cur.Finalize();
    cur.prepared = false;
    cur.evicted = false;
    cur.uses_catalog = MentionsCatalog(cur.text);
    if (cur.uses_catalog)
        if (int32_t rc = EnsureCatalog(c, err))
            return rc;
    if (ProcKind(cur.text) != ProcStmt::None) {  // CREATE/DROP PROCEDURE, CALL: proc.cc
        cur.cols.clear();
        if (int32_t rc = PrepareProc(c, cur, err))
            return rc;
        cur.scratch.assign(cur.an.params.size(), std::string());
        cur.prepared = true;
        cur.schema_seen = version;
        return 0;
    }
    // Inside a call that runs for the user (RunScope) a cancel stops the
    // translation too.
    if (!Translate(cur.text, *c.schema, &cur.an, err, c.running.load() ? &c.cancel : nullptr))
        return err->code;
    bool runs = cur.an.kind != StmtKind::Commit && cur.an.kind != StmtKind::Rollback &&
                cur.an.kind != StmtKind::SetIsolation && !cur.an.sql.empty();
    if (runs) {
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(c.db, cur.an.sql.c_str(), static_cast<int>(cur.an.sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &cur.st, &tail);
        if (rc != SQLITE_OK) {
            *err = DbError(c.db, rc);
            cur.Finalize();
            return err->code;
        }
        while (tail && *tail && isspace(static_cast<unsigned char>(*tail)))
            ++tail;
        if (tail && *tail) {
            cur.Finalize();
            return Fail(err, TPE_E_SYNTAX, "Syntax error in SQL statement: only one statement may be given");
        }
        int np = cur.st ? sqlite3_bind_parameter_count(cur.st) : 0;
        cur.an.params.resize(np);
    }
    cur.scratch.assign(cur.an.params.size(), std::string());
    Describe(c, cur);
    cur.prepared = true;
    cur.schema_seen = version;
    return 0;
}

// Clears the connection's schema_held at every end of a transaction and at
// the prepare of every statement that may change the schema (or end a
// transaction): whatever reaches the database on this connection, by any
// road, passes a prepare.
void InstallSchemaWatch(Conn& c)
{
    auto forget = [](void* conn) { static_cast<Conn*>(conn)->schema_held = false; };
    sqlite3_commit_hook(
        c.db,
        [](void* conn) -> int {
            static_cast<Conn*>(conn)->schema_held = false;
            return 0;  // the commit goes on
        },
        &c);
    sqlite3_rollback_hook(c.db, forget, &c);
    sqlite3_set_authorizer(
        c.db,
        [](void* conn, int action, const char*, const char*, const char*, const char*) -> int {
            switch (action) {
            case SQLITE_SELECT:
            case SQLITE_READ:
            case SQLITE_INSERT:
            case SQLITE_UPDATE:
            case SQLITE_DELETE:
            case SQLITE_FUNCTION:
            case SQLITE_RECURSIVE:
                break;
            default:
                static_cast<Conn*>(conn)->schema_held = false;
                break;
            }
            return SQLITE_OK;
        },
        &c);
}

// Keeps at most TPE_MAX_IDLE_CURSORS cursors of a connection compiled: the
// least recently used closed ones give their compiled statement back and
// are prepared again, from their text, when they are used next.
void EvictIdle(Conn& c)
{
    size_t compiled = 0;
    for (auto& [id, cur] : c.cursors)
        if (cur->prepared)
            ++compiled;
    while (compiled > TPE_MAX_IDLE_CURSORS) {
        Cursor* victim = nullptr;
        for (auto& [id, cur] : c.cursors)
            if (cur->prepared && !cur->open && (!victim || cur->last_used < victim->last_used))
                victim = cur.get();
        if (!victim)
            return;
        victim->Finalize();
        victim->evicted = true;
        --compiled;
    }
}

int32_t NeedPrepared(Conn& c, Cursor& cur, Error* err)
{
    if (!cur.prepared && cur.evicted) {
        if (int32_t rc = Prepare(c, cur, err))
            return rc;
        EvictIdle(c);
        return 0;
    }
    if (!cur.prepared)
        return Fail(err, TPE_E_CURSOR_STATE, "The statement is not prepared");
    if (cur.uses_catalog)
        if (int32_t rc = EnsureCatalog(c, err))
            return rc;
    // A schema change since the prepare: prepare again (the text is the same).
    // The version read inside the write transaction in force holds while
    // schema_held stays set: the read is a statement of its own, one per
    // execute otherwise.
    const bool writing = sqlite3_txn_state(c.db, "main") == SQLITE_TXN_WRITE;
    const bool held = c.schema_held && writing && !cur.uses_catalog;
    const int64_t version = held ? c.schema->Seen() : c.schema->Version();
    c.schema_held = writing;
    if (version != cur.schema_seen) {
        cur.open = false;
        return Prepare(c, cur, err);
    }
    return 0;
}

// A prepared statement's cursor, locked for the call.
int32_t LockPrepared(tpe_db_hdl_t db, tpe_cursor_t cursor, Locked* l, Cursor** cur, Error* err)
{
    if (int32_t rc = LockCursor(db, cursor, l, cur, err))
        return rc;
    return NeedPrepared(*l->conn, **cur, err);
}

// A prepared query's cursor, locked for the call.
int32_t LockQuery(tpe_db_hdl_t db, tpe_cursor_t cursor, Locked* l, Cursor** cur, const char* verb, Error* err)
{
    if (int32_t rc = LockPrepared(db, cursor, l, cur, err))
        return rc;
    if (ProcIsCall(**cur))
        return 0;  // reads the rows of its last execute
    if (!(*cur)->st || (*cur)->cols.empty())
        return Fail(err, TPE_E_CURSOR_STATE, std::string("Only a query can be ") + verb + " as a cursor");
    return 0;
}

int32_t BindRow(Cursor& cur, PRO_SQLDA* da, uint32_t row, bool copy, Error* err)
{
    size_t np = cur.an.params.size();
    if (np == 0)
        return 0;
    if (!da || da->count < 0 || static_cast<size_t>(da->count) < np || !da->cols)
        return Fail(err, TPE_E_PARAMS, "Wrong number of parameters: " + std::to_string(np) + " expected");
    for (size_t i = 0; i < np; ++i) {
        if (int32_t rc = BindParam(cur.st, static_cast<int>(i + 1), da->cols[i], row, cur.an.params[i], &cur.scratch[i],
                                   copy, err))
            return rc;
    }
    return 0;
}

void CloseCursor(Cursor& cur)
{
    if (cur.st)
        sqlite3_reset(cur.st);
    cur.open = false;
    cur.pending_row = false;
    cur.at_end = false;
}

int32_t EndTransaction(Conn& c, bool rollback, Error* err)
{
    c.abort_mark = false;
    if (rollback)
        c.catalog_ready = false;  // the catalog tables may have gone back too
    if (sqlite3_get_autocommit(c.db))
        return 0;
    if (!rollback) {
        // A commit into a file that is no longer the database's would report
        // success and keep nothing: the transaction is undone and the commit
        // fails instead.
        if (int32_t rc = c.CheckFile(err)) {
            Error ignored;
            Exec(c.db, "ROLLBACK", &ignored);
            c.catalog_ready = false;
            return rc;
        }
    }
    return Exec(c.db, rollback ? "ROLLBACK" : "COMMIT", err);
}

// Runs a statement that is not a query once per parameter row.
int32_t ExecuteRows(Conn& c, Cursor& cur, PRO_SQLDA* da, uint32_t* affected, Error* err)
{
    uint32_t rows = da ? (da->arraysize ? da->arraysize : 1) : 1;
    if (cur.an.params.empty())
        rows = 1;
    if (int32_t rc = c.EnsureTransaction(err))
        return rc;
    if (int32_t rc = c.FreshenForWrite(err))
        return rc;
    bool unit = rows > 1;
    if (unit)
        if (int32_t rc = Exec(c.db, "SAVEPOINT esql_rows", err))
            return rc;
    uint64_t total = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        int32_t rc = BindRow(cur, da, r, false, err);
        int src = SQLITE_DONE;
        if (rc == 0) {
            while ((src = sqlite3_step(cur.st)) == SQLITE_ROW) {
            }
            if (src != SQLITE_DONE) {
                *err = DbError(c.db, src);
                rc = err->code;
            } else {
                total += static_cast<uint64_t>(sqlite3_changes64(c.db));
            }
        }
        sqlite3_reset(cur.st);
        if (rc || r + 1 == rows)
            sqlite3_clear_bindings(cur.st);  // no pointer into the caller's buffers stays
        if (rc) {
            if (unit) {
                Error ignored;
                Exec(c.db, "ROLLBACK TO esql_rows", &ignored);
                c.catalog_ready = false;
                Exec(c.db, "RELEASE esql_rows", &ignored);
            }
            if (rows > 1)
                err->detail = "Error in parameter row " + std::to_string(r + 1) + " of " + std::to_string(rows) +
                              "; no row of the call was applied";
            return rc;
        }
    }
    if (unit)
        if (int32_t rc = Exec(c.db, "RELEASE esql_rows", err))
            return rc;
    *affected = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    return 0;
}

void DropCursor(Conn& c, uint64_t id)
{
    auto it = c.cursors.find(id);
    if (it == c.cursors.end())
        return;
    c.by_stmt_id.erase(it->second->stmt_id);
    c.cursors.erase(it);
}

// The directory part of a file path ("." when it has none).
std::string DirOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a database for reading only. In a directory that cannot be written
// the write-ahead log's shared-memory file cannot be made: the file is then
// read as it stands (immutable), unless the side files are already there.
int OpenForReading(const std::string& path, bool dir_readonly, sqlite3** db)
{
    std::string uri = "file:";
    for (unsigned char ch : path) {
        if (isalnum(ch) || strchr("/._-~", ch)) {
            uri += static_cast<char>(ch);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", ch);
            uri += hex;
        }
    }
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2((uri + "?mode=ro").c_str(), db, flags, nullptr);
    if (rc == SQLITE_OK &&
        sqlite3_exec(*db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
        return rc;
    if (!dir_readonly)
        return rc != SQLITE_OK ? rc : sqlite3_errcode(*db);
    sqlite3_close_v2(*db);
    *db = nullptr;
    return sqlite3_open_v2((uri + "?mode=ro&immutable=1").c_str(), db, flags, nullptr);
}

bool CheckCredentials(sqlite3* db, const char* user, const char* password, Error* err)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM \"_User\"", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return true;  // no user table: anyone may connect
    }
    int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (n == 0)
        return true;
    bool ok = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM \"_User\" WHERE \"_Userid\" = ? AND \"_Password\" = ?", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, user ? user : "", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, password ? password : "", -1, SQLITE_STATIC);
        ok = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    if (!ok)
        *err = MakeError(TPE_E_AUTH, "Access denied (Authorisation failed): invalid user name or password");
    return ok;
}

void FillColumn(PRO_SQLDA* da, size_t i, const ColType& t, const std::string* name, uint32_t nullable,
                int16_t updatable)
{
    PRO_SQLDA_COL& dc = da->cols[i];
    auto* names = static_cast<std::vector<std::string>*>(da->priv);
    dc.type = t.code;
    dc.length = t.length;
    dc.precision = t.precision;
    dc.scale = t.scale;
    dc.nullable = nullable;
    dc.updatable = updatable;
    if (name && names && i < names->size()) {
        (*names)[i] = *name;
        dc.name = (*names)[i].c_str();
    } else {
        dc.name = nullptr;
    }
}

// True when `da` is too small for `n` columns (its count then says so).
bool TooSmall(PRO_SQLDA* da, size_t n)
{
    if (da->allocated >= n) {
        da->count = static_cast<int32_t>(n);
        return false;
    }
    da->count = -static_cast<int32_t>(n);
    return true;
}

}  // namespace

void Cursor::Finalize()
{
    if (st)
        sqlite3_finalize(st);
    st = nullptr;
    proc.reset();
    prepared = false;
    open = false;
    pending_row = false;
    at_end = false;
}

int32_t Conn::CheckFile(Error* err) const
{
    struct stat sb;
    if (stat(path.c_str(), &sb) == 0 && static_cast<uint64_t>(sb.st_dev) == file_dev &&
        static_cast<uint64_t>(sb.st_ino) == file_ino)
        return 0;
    return Fail(err, TPE_E_IO,
                "Database file " + path +
                    " was deleted or replaced after this connection opened it: nothing is "
                    "written to it any more; connect again");
}

int32_t Conn::EnsureTransaction(Error* err)
{
    if (!sqlite3_get_autocommit(db))
        return 0;
    if (int32_t rc = CheckFile(err))
        return rc;
    return Exec(db, "BEGIN", err);
}

int32_t Conn::FreshenForWrite(Error* err)
{
    if (level > 1 || sqlite3_txn_state(db, "main") != SQLITE_TXN_READ)
        return 0;
    for (const auto& [id, cur] : cursors)
        if (cur->open)
            return 0;  // a query still reads what the transaction saw
    if (int32_t rc = Exec(db, "COMMIT", err))
        return rc;
    return Exec(db, "BEGIN", err);
}

Conn::~Conn()
{
    cursors.clear();
    schema.reset();
    if (db)
        sqlite3_close_v2(db);
}

}  // namespace esql

using namespace esql;

// ---------------------------------------------------------------------------
// Connections

extern "C" int32_t tpe_sqlconnect(const char* target, const char* name, const char* user, const char* password,
                                  const void* reserved, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!target || !name || !*name)
            return Fail(err, TPE_E_BAD_ARG, "Connect: target and connection name required");
        if (strncasecmp(target, "progress:", 9) != 0)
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
            rc = OpenForReading(path, dir_readonly, &conn->db);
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
                              dot == std::string::npos || dot == 0 ? base : base.substr(0, dot));
        }
        if (!readonly && !dir_readonly)
            GuardOldDefinitions(conn->db);
        conn->schema = std::make_unique<Schema>(conn->db);
        conn->path = path;
        conn->file_dev = static_cast<uint64_t>(sb.st_dev);
        conn->file_ino = static_cast<uint64_t>(sb.st_ino);
        conn->name = name;
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.mu);
        if (r.by_name.count(name))
            return Fail(err, TPE_E_CONN_IN_USE, std::string("Connection name in use: ") + name);
        conn->id = r.next++;
        r.by_name[name] = conn;
        r.by_id[conn->id] = conn;
        g_current = conn->id;
        return 0;
    });
}

extern "C" int32_t tpe_sql_disconnect(int32_t mode, const char* name, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        std::shared_ptr<Conn> conn;
        {
            Registry& r = Reg();
            std::lock_guard<std::mutex> g(r.mu);
            auto it = name ? r.by_name.find(name) : r.by_name.end();
            if (it == r.by_name.end())
                return Fail(err, TPE_E_NO_CONN, std::string("No such connection: ") + (name ? name : ""));
            conn = it->second;
            r.by_name.erase(it);
            r.by_id.erase(conn->id);
            ReleaseIfEmpty(r);
        }
        std::lock_guard<std::recursive_mutex> g(conn->mu);
        if (g_current == conn->id)
            g_current = 0;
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
    return Call(ca, [&](Error* err) -> int32_t {
        // A caller names its connection before every statement: when it is
        // the current one already, the lookup by id answers (no string key).
        if (name != nullptr && g_current != 0)
            if (std::shared_ptr<Conn> cur = FindConn(g_current); cur && cur->name == name)
                return 0;
        std::shared_ptr<Conn> conn = FindConnByName(name);
        if (!conn)
            return Fail(err, TPE_E_NO_CONN, std::string("No such connection: ") + (name ? name : ""));
        g_current = conn->id;
        return 0;
    });
}

extern "C" tpe_db_hdl_t tpe_get_curdbhdl(void)
{
    if (!g_current || !FindConn(g_current))
        return nullptr;
    return reinterpret_cast<tpe_db_hdl_t>(static_cast<uintptr_t>(g_current));
}

extern "C" tpe_tm_hdl_t tpe_get_curtmhdl(void)
{
    if (!g_current || !FindConn(g_current))
        return nullptr;
    return reinterpret_cast<tpe_tm_hdl_t>(static_cast<uintptr_t>(g_current));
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
        if (int32_t rc = Lock(g_current, &l, err))
            return rc;
        l.conn->level = level;
        return 0;
    });
}

extern "C" int32_t tpe_tm_get_level(void)
{
    std::shared_ptr<Conn> c = FindConn(g_current);
    if (!c)
        return -1;
    std::lock_guard<std::recursive_mutex> g(c->mu);
    return c->level;
}

// ---------------------------------------------------------------------------
// Cursors

extern "C" int32_t tpe_set_cursor(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t* cursor, const unsigned char* stmt_id,
                                  int32_t flags, const char* sql, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!cursor || !stmt_id || !sql)
            return Fail(err, TPE_E_BAD_ARG, "set cursor: missing argument");
        *cursor = nullptr;
        Locked l;
        if (int32_t rc = Lock(IdOf(db), &l, err))
            return rc;
        Conn& c = *l.conn;
        std::string key(reinterpret_cast<const char*>(stmt_id), 16);
        auto it = c.by_stmt_id.find(key);
        Cursor* cur;
        if (it != c.by_stmt_id.end()) {
            cur = c.cursors.at(it->second).get();
            CloseCursor(*cur);
            if (cur->text != sql) {
                cur->Finalize();
                cur->text = sql;
            }
        } else {
            if (c.next_cursor >= (uint64_t{1} << kCursorBits))
                return Fail(err, TPE_E_GENERAL, "Too many cursors");
            auto nc = std::make_unique<Cursor>();
            nc->id = (c.id << kCursorBits) | c.next_cursor++;
            nc->conn = &c;
            nc->stmt_id = key;
            nc->text = sql;
            cur = nc.get();
            c.by_stmt_id[key] = nc->id;
            c.cursors[nc->id] = std::move(nc);
        }
        cur->last_used = ++c.tick;
        *cursor = reinterpret_cast<tpe_cursor_t>(static_cast<uintptr_t>(cur->id));
        return 0;
    });
}

extern "C" int32_t tpe_set_cursorname(tpe_cursor_t cursor, const char* name, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(nullptr, cursor, &l, &cur, err))
            return rc;
        std::string nm = name ? name : "";
        if (!nm.empty()) {
            uint64_t other = 0;
            for (auto& [id, cu] : l.conn->cursors)
                if (cu.get() != cur && cu->name == nm)
                    other = id;
            if (other)
                DropCursor(*l.conn, other);
        }
        cur->name = nm;
        return 0;
    });
}

extern "C" int32_t tpe_sqlprepare(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(db, cursor, &l, &cur, err))
            return rc;
        CloseCursor(*cur);
        int32_t rc = 0;
        {
            RunScope run(*l.conn);
            rc = Prepare(*l.conn, *cur, err);
        }
        EvictIdle(*l.conn);
        return rc;
    });
}

extern "C" int32_t tpe_drop_cursor(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(db, cursor, &l, &cur, err))
            return rc;
        DropCursor(*l.conn, cur->id);
        return 0;
    });
}

extern "C" int32_t tpe_sqldescribe(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* da,
                                   tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!da)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockPrepared(db, cursor, &l, &cur, err))
            return rc;
        if (TooSmall(da, cur->cols.size()))
            return 0;
        for (size_t i = 0; i < cur->cols.size(); ++i) {
            const OutCol& oc = cur->cols[i];
            FillColumn(da, i, oc.type, oc.has_name ? &oc.name : nullptr, oc.nullable, oc.updatable);
        }
        return 0;
    });
}

extern "C" int32_t tpe_sqldescribe_input(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* da,
                                         tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!da)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockPrepared(db, cursor, &l, &cur, err))
            return rc;
        if (TooSmall(da, cur->an.params.size()))
            return 0;
        for (size_t i = 0; i < cur->an.params.size(); ++i) {
            const Target& t = cur->an.params[i];
            FillColumn(da, i, t.known ? t.type : MakeType(TPE_TYPE_VARCHAR), t.known ? &t.column : nullptr, 1, 2);
            da->cols[i].direction = ProcDirection(*cur, i);
        }
        return 0;
    });
}

extern "C" int32_t tpe_sqldeclare(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da,
                                  tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        return LockQuery(db, cursor, &l, &cur, "declared", err);
    });
}

extern "C" int32_t tpe_sqlopen(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockQuery(db, cursor, &l, &cur, "opened", err))
            return rc;
        if (cur->proc) {
            l.conn->schema_held = false;
            return OpenProc(*cur, err);
        }
        RunScope run(*l.conn);
        CloseCursor(*cur);
        if (int32_t rc = l.conn->EnsureTransaction(err))
            return rc;
        if (int32_t rc = BindRow(*cur, in_da, 0, true, err))
            return rc;
        int src = sqlite3_step(cur->st);
        if (src == SQLITE_ROW) {
            cur->pending_row = true;
        } else if (src == SQLITE_DONE) {
            cur->at_end = true;
        } else {
            *err = DbError(l.conn->db, src);
            sqlite3_reset(cur->st);
            return err->code;
        }
        cur->open = true;
        return 0;
    });
}

extern "C" int32_t tpe_sqlexecute(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da,
                                  tpe_sqlca_t* ca)
{
    uint32_t affected = 0;
    int32_t rc = Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockPrepared(db, cursor, &l, &cur, err))
            return rc;
        RunScope run(*l.conn);
        Conn& c = *l.conn;
        // Only queries and DML leave the schema as it is.
        if (cur->proc || (cur->an.kind != StmtKind::Dml && cur->an.kind != StmtKind::Query))
            c.schema_held = false;
        switch (cur->an.kind) {
        case StmtKind::Commit:
            return EndTransaction(c, false, err);
        case StmtKind::Rollback:
            return EndTransaction(c, true, err);
        case StmtKind::SetIsolation:
            c.level = cur->an.isolation;
            return 0;
        default:
            break;
        }
        if (cur->proc) {
            CloseCursor(*cur);
            return ExecuteProc(c, *cur, in_da, &affected, err);
        }
        if (!cur->st)
            return 0;  // nothing to run (a comment, BEGIN, GRANT)
        CloseCursor(*cur);
        return ExecuteRows(c, *cur, in_da, &affected, err);
    });
    if (ca && rc >= 0)
        ca->sqlrows_affected = affected;
    return rc;
}

extern "C" int32_t tpe_sqlfetch(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* da, tpe_sqlca_t* ca)
{
    uint32_t fetched = 0;
    int32_t rc = Call(ca, [&](Error* err) -> int32_t {
        if (!da)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(db, cursor, &l, &cur, err))
            return rc;
        RunScope run(*l.conn);
        if (!cur->open)
            return Fail(err, TPE_E_CURSOR_STATE, "The cursor is not open");
        size_t nc = cur->cols.size();
        if (da->count < 0 || static_cast<size_t>(da->count) < nc || (nc && !da->cols))
            return Fail(err, TPE_E_DESCRIPTOR, "The descriptor has fewer columns than the result");
        if (cur->proc)
            return FetchProc(*cur, da, &fetched, err);
        uint32_t rows = da->arraysize ? da->arraysize : 1;
        if (rows > 0xFFFF)
            rows = 0xFFFF;
        sqlite3_stmt* st = cur->st;
        // Where each column's elements go, worked out once per call.
        struct Plan {
            unsigned char* data;
            int32_t* ind;
            uint32_t len;
            int32_t code;
        };
        Plan stack_plans[16];
        std::vector<Plan> heap_plans;
        Plan* plans = stack_plans;
        if (nc > 16) {
            heap_plans.resize(nc);
            plans = heap_plans.data();
        }
        for (size_t i = 0; i < nc; ++i)
            plans[i] = Plan{static_cast<unsigned char*>(da->cols[i].data), da->cols[i].indicator, da->cols[i].length,
                            cur->cols[i].type.code};
        for (uint32_t r = 0; r < rows; ++r) {
            if (cur->at_end)
                return TPE_NOT_FOUND;
            if (cur->pending_row) {
                cur->pending_row = false;
            } else {
                int src = sqlite3_step(st);
                if (src == SQLITE_DONE) {
                    cur->at_end = true;
                    return TPE_NOT_FOUND;
                }
                if (src != SQLITE_ROW) {
                    *err = DbError(l.conn->db, src);
                    return err->code;
                }
            }
            for (size_t i = 0; i < nc; ++i) {
                const Plan& p = plans[i];
                unsigned char* dst = p.data ? p.data + static_cast<size_t>(r) * p.len : nullptr;
                int32_t* ind = p.ind ? p.ind + r : nullptr;
                sqlite3_value* v = sqlite3_column_value(st, static_cast<int>(i));
                int vt = sqlite3_value_type(v);
                // The common cases inline; everything else by the general conversion.
                if (vt == SQLITE_INTEGER && p.code == TPE_TYPE_INTEGER && dst) {
                    int64_t x = sqlite3_value_int64(v);
                    if (x >= INT32_MIN && x <= INT32_MAX) {
                        int32_t y = static_cast<int32_t>(x);
                        memcpy(dst, &y, 4);
                        if (ind)
                            *ind = 0;
                        continue;
                    }
                } else if (vt == SQLITE_FLOAT && p.code == TPE_TYPE_FLOAT && dst && p.len >= 8) {
                    double x = sqlite3_value_double(v);
                    memcpy(dst, &x, 8);
                    if (ind)
                        *ind = 0;
                    continue;
                } else if (vt == SQLITE_TEXT && (p.code == TPE_TYPE_VARCHAR || p.code == TPE_TYPE_CHARACTER) && dst) {
                    const unsigned char* t = sqlite3_value_text(v);
                    uint32_t n = static_cast<uint32_t>(sqlite3_value_bytes(v));
                    if (n < p.len) {
                        memcpy(dst, t, n);
                        dst[n] = 0;
                        if (ind)
                            *ind = 0;
                        continue;
                    }
                }
                if (int32_t rc = StoreValue(v, cur->cols[i], dst, p.len, ind, err)) {
                    if (rc == TPE_E_TOO_LONG && cur->cols[i].name.empty())
                        err->text += " at position " + std::to_string(i + 1) + " of the select list";
                    return rc;
                }
            }
            fetched = r + 1;
        }
        return 0;
    });
    // On an error too: the rows stored before the row that failed are valid.
    if (ca)
        ca->sqlrows_fetched = fetched;
    return rc;
}

extern "C" int32_t tpe_sqlclose(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(db, cursor, &l, &cur, err))
            return rc;
        CloseCursor(*cur);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Descriptors

extern "C" PRO_SQLDA* PRO_SQLDA_Allocate(uint32_t n, int32_t kind)
{
    if (n > 65535)
        return nullptr;
    PRO_SQLDA* da = new (std::nothrow) PRO_SQLDA();
    if (!da)
        return nullptr;
    da->kind = kind;
    da->count = static_cast<int32_t>(n);
    da->allocated = n;
    da->arraysize = 1;
    if (n) {
        da->cols = new (std::nothrow) PRO_SQLDA_COL[n]();
        if (!da->cols) {
            delete da;
            return nullptr;
        }
        for (uint32_t i = 0; i < n; ++i)
            da->cols[i].direction = 1;
    }
    try {
        da->priv = new std::vector<std::string>(n);
    } catch (...) {
        delete[] da->cols;
        delete da;
        return nullptr;
    }
    return da;
}

extern "C" void PRO_SQLDA_Deallocate(PRO_SQLDA* da)
{
    if (!da)
        return;
    delete static_cast<std::vector<std::string>*>(da->priv);
    delete[] da->cols;
    delete da;
}

namespace {

int32_t DaCol(PRO_SQLDA* da, uint32_t col, PRO_SQLDA_COL** out, Error* err)
{
    if (!da)
        return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
    if (col < 1 || col > da->allocated || (da->count >= 0 && col > static_cast<uint32_t>(da->count)))
        return Fail(err, TPE_E_DESCRIPTOR, "Descriptor column " + std::to_string(col) + " out of range");
    *out = &da->cols[col - 1];
    return 0;
}

int32_t BadAttr(Error* err, int32_t attr)
{
    return Fail(err, TPE_E_DESCRIPTOR, "Invalid descriptor attribute " + std::to_string(attr));
}

// Numeric column attributes read and written as a 64-bit value.
int32_t GetNum(PRO_SQLDA* da, int32_t attr, uint32_t col, int64_t* v, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        switch (attr) {
        case TPE_COL_LENGTH:
            *v = c->length;
            return 0;
        case TPE_COL_TYPE:
            *v = c->type;
            return 0;
        case TPE_COL_PRECISION:
            *v = c->precision;
            return 0;
        case TPE_COL_SCALE:
            *v = c->scale;
            return 0;
        case TPE_COL_NULLABLE:
            *v = c->nullable;
            return 0;
        case TPE_COL_UPDATABLE:
            *v = c->updatable;
            return 0;
        case TPE_COL_DIRECTION:
            *v = c->direction;
            return 0;
        default:
            return BadAttr(err, attr);
        }
    });
}

template <typename T>
int32_t GetAs(PRO_SQLDA* da, int32_t attr, uint32_t col, T* value, tpe_sqlca_t* ca)
{
    int64_t v = 0;
    int32_t rc = GetNum(da, attr, col, &v, ca);
    if (rc == 0 && value)
        *value = static_cast<T>(v);
    return rc;
}

int32_t SetNum(PRO_SQLDA* da, int32_t attr, uint32_t col, int64_t v, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        switch (attr) {
        case TPE_COL_LENGTH:
            if (v < 0 || v > UINT32_MAX)
                return Fail(err, TPE_E_DESCRIPTOR, "Invalid element length");
            c->length = static_cast<uint32_t>(v);
            return 0;
        case TPE_COL_TYPE:
            c->type = static_cast<int32_t>(v);
            return 0;
        case TPE_COL_PRECISION:
            c->precision = static_cast<uint32_t>(v);
            return 0;
        case TPE_COL_SCALE:
            c->scale = static_cast<int16_t>(v);
            return 0;
        case TPE_COL_NULLABLE:
            c->nullable = static_cast<uint32_t>(v);
            return 0;
        case TPE_COL_UPDATABLE:
            c->updatable = static_cast<int16_t>(v);
            return 0;
        case TPE_COL_DIRECTION:
            if (v != 1 && v != 2 && v != 4)
                return Fail(err, TPE_E_DESCRIPTOR, "Invalid parameter direction");
            c->direction = static_cast<int16_t>(v);
            return 0;
        default:
            return BadAttr(err, attr);
        }
    });
}

}  // namespace

extern "C" int32_t PRO_SQLDA_Get_DA_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t* value, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!da || !value)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        if (attr == TPE_DA_COUNT)
            *value = static_cast<uint32_t>(da->count);
        else if (attr == TPE_DA_ARRAYSIZE)
            *value = da->arraysize;
        else
            return BadAttr(err, attr);
        return 0;
    });
}

extern "C" int32_t PRO_SQLDA_Set_DA_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t value, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!da)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        if (attr == TPE_DA_COUNT) {
            if (value > da->allocated)
                return Fail(err, TPE_E_DESCRIPTOR, "Column count beyond the allocation");
            da->count = static_cast<int32_t>(value);
        } else if (attr == TPE_DA_ARRAYSIZE) {
            if (value == 0)
                return Fail(err, TPE_E_DESCRIPTOR, "Row-array size must be at least 1");
            da->arraysize = value;
        } else {
            return BadAttr(err, attr);
        }
        return 0;
    });
}

extern "C" int32_t PRO_SQLDA_Get_Col_Attribute_void_p(PRO_SQLDA* da, int32_t attr, uint32_t col, void** value,
                                                      tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        if (!value)
            return Fail(err, TPE_E_BAD_ARG, "No output");
        if (attr == TPE_COL_DATA)
            *value = c->data;
        else if (attr == TPE_COL_INDICATOR)
            *value = c->indicator;
        else
            return BadAttr(err, attr);
        return 0;
    });
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_void_p(PRO_SQLDA* da, int32_t attr, uint32_t col, void* value,
                                                      tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        if (attr == TPE_COL_DATA)
            c->data = value;
        else if (attr == TPE_COL_INDICATOR)
            c->indicator = static_cast<int32_t*>(value);
        else
            return BadAttr(err, attr);
        return 0;
    });
}

extern "C" int32_t PRO_SQLDA_Get_Col_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, uint32_t* value,
                                                        tpe_sqlca_t* ca)
{
    return GetAs(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, uint32_t value,
                                                        tpe_sqlca_t* ca)
{
    return SetNum(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Get_Col_Attribute_dh_i32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t* value,
                                                        tpe_sqlca_t* ca)
{
    return GetAs(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_dh_i32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t value,
                                                        tpe_sqlca_t* ca)
{
    return SetNum(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_dh_i16_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int16_t value,
                                                        tpe_sqlca_t* ca)
{
    return SetNum(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Get_Col_Attribute_dh_i32_t_p(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t** value,
                                                          tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        if (!value)
            return Fail(err, TPE_E_BAD_ARG, "No output");
        if (attr != TPE_COL_INDICATOR)
            return BadAttr(err, attr);
        *value = c->indicator;
        return 0;
    });
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t* value,
                                                          tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        if (attr != TPE_COL_INDICATOR)
            return BadAttr(err, attr);
        c->indicator = value;
        return 0;
    });
}
