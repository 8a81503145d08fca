// The exported calls' shared machinery: the connection registry, the frame of
// every call, the locking of handles, the steps of preparing and running a
// statement, and the members of connections and cursors.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "api_int.h"

namespace esql {

namespace api {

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

uint64_t IdOf(const void* h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

std::shared_ptr<Conn> FindConn(uint64_t id)
{
    Registry& r = Reg();
    std::lock_guard<CallMutex> g(r.mu);
    auto it = r.by_id.find(id);
    return it == r.by_id.end() ? nullptr : it->second;
}

std::shared_ptr<Conn> FindConnByName(const char* name)
{
    if (!name)
        return nullptr;
    Registry& r = Reg();
    std::lock_guard<CallMutex> g(r.mu);
    auto it = r.by_name.find(name);
    return it == r.by_name.end() ? nullptr : it->second;
}

// The end of a call that failed: the error of its body into `ca`.
int32_t FinishFailed(tpe_sqlca_t* ca, int32_t rc, Error& err)
{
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

int32_t Lock(uint64_t id, Locked* l, Error* err)
{
    l->conn = FindConn(id);
    if (!l->conn)
        return Fail(err, TPE_E_NO_CONN, "No such connection");
    l->lock = std::unique_lock<CallMutex>(l->conn->mu);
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
    *cur = l->conn->FindCursor(h);
    if (*cur == nullptr)
        return Fail(err, TPE_E_CURSOR_STATE, "Invalid cursor handle");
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
    // The table column each position of a "*" stands for.
    std::vector<const ColumnInfo*> starCols;
    if (cur.an.items_ok) {
        for (const SelectItem& it : cur.an.items) {
            if (!it.star) {
                items.push_back(&it);
                starCols.push_back(nullptr);
                continue;
            }
            bool ok = true;
            for (const TableRef& t : cur.an.tables) {
                if (!it.star_table.empty() && it.star_table != t.alias && it.star_table != t.table)
                    continue;
                if (t.table.empty()) {
                    ok = false;
                    break;
                }
                for (const ColumnInfo& col : c.schema->Table(t.table).cols) {
                    items.push_back(&it);
                    starCols.push_back(&col);
                }
            }
            if (!ok) {
                items.clear();
                break;
            }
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
            oc.stored = true;
        } else if (item && !item->star) {
            oc.type = InferItemType(cur.an, *item, *c.schema);
        } else if (item && !starCols[i]->decl.empty()) {
            oc.type = starCols[i]->type;  // a view's column made from an expression
        } else {
            oc.type = MakeType(TPE_TYPE_VARCHAR);
        }
        if (!items.empty())
            oc.type = ResultColumnType(cur.an, static_cast<size_t>(i), oc.type, *c.schema);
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

namespace {

// What describe tells of a cursor, its result columns and its parameters, as
// one text: a prepare after a schema change that leaves it as it was asks
// nothing new of the client.
std::string Description(const Cursor& cur)
{
    std::string d;
    auto type = [&d](const ColType& t) {
        d += std::to_string(t.code) + ' ' + std::to_string(t.length) + ' ' + std::to_string(t.precision) + ' ' +
             std::to_string(t.scale) + (t.exact ? " x " : " ");
    };
    for (const OutCol& oc : cur.cols) {
        type(oc.type);
        d += (oc.has_name ? oc.name : std::string()) + '\0' + std::to_string(oc.nullable) + ' ' +
             std::to_string(oc.updatable) + ';';
    }
    d += '|';
    for (size_t i = 0; i < cur.an.params.size(); ++i) {
        const Target& t = cur.an.params[i];
        if (t.known) {
            type(t.type);
            d += t.column;
        }
        d += '\0' + std::to_string(ProcDirection(cur, i)) + ';';
    }
    return d;
}

}  // namespace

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
        cur.bind_steps.assign(cur.an.params.size(), BindStep{});
        cur.prepared = true;
        cur.schema_seen = version;
        cur.described = Description(cur);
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
        while (tail && *tail && AsciiSpace(static_cast<unsigned char>(*tail)))
            ++tail;
        if (tail && *tail) {
            cur.Finalize();
            return Fail(err, TPE_E_SYNTAX, "Syntax error in SQL statement: only one statement may be given");
        }
        int np = cur.st ? sqlite3_bind_parameter_count(cur.st) : 0;
        cur.an.params.resize(np);
    }
    cur.scratch.assign(cur.an.params.size(), std::string());
    cur.bind_steps.assign(cur.an.params.size(), BindStep{});
    Describe(c, cur);
    cur.prepared = true;
    cur.schema_seen = version;
    cur.described = Description(cur);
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
            auto* cn = static_cast<Conn*>(conn);
            // A query or change compiled anew inside its own step (StepPinned).
            // A virtual table's own statements (PRAGMA) still compile.
            if (cn->pin_step && (action == SQLITE_SELECT || action == SQLITE_READ || action == SQLITE_INSERT ||
                                 action == SQLITE_UPDATE || action == SQLITE_DELETE)) {
                cn->step_refused = true;
                return SQLITE_DENY;
            }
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
                cn->schema_held = false;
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

namespace {

int32_t Changed(Error* err)
{
    return Fail(err, TPE_E_CHANGED,
                "The definition of a table of the statement changed since it was prepared: prepare it again");
}

// Prepares the cursor again from its text. One about to run whose
// description that changes, or whose text no longer prepares, is marked
// changed: the client's buffers were made for what describe told it.
// The cursor stays marked changed until the prepare is known to have ended
// well: one that fails half-way (memory refused, an exception) leaves a
// cursor that is not prepared, and its next run asks to be prepared again.
int32_t PrepareAgain(Conn& c, Cursor& cur, Use use, Error* err)
{
    const bool was = cur.changed;
    cur.changed = true;
    if (use == Use::Describe) {
        const int32_t rc = Prepare(c, cur, err);
        if (rc == 0)
            cur.changed = was;
        return rc;
    }
    const std::string before = std::move(cur.described);
    Error ignored;
    if (Prepare(c, cur, &ignored) == 0 && cur.described == before) {
        cur.changed = was;
        return 0;
    }
    return Changed(err);
}

// How many times one call prepares a cursor again for changes that came
// between its check and its run, before it answers TPE_E_CHANGED.
constexpr int kRecheckAttempts = 4;

}  // namespace

int StepPinned(Conn& c, Cursor& cur)
{
    // Statements of other kinds compile statements of their own as they run.
    if (cur.an.kind != StmtKind::Query && cur.an.kind != StmtKind::Dml)
        return sqlite3_step(cur.st);
    c.step_refused = false;
    c.pin_step = true;
    const int src = sqlite3_step(cur.st);
    c.pin_step = false;
    if (c.step_refused && src != SQLITE_ROW && src != SQLITE_DONE)
        return kStepChanged;
    return src;
}

int32_t RecheckChanged(Conn& c, Cursor& cur, int attempt, Error* err)
{
    if (attempt >= kRecheckAttempts)
        return Changed(err);
    cur.open = false;
    cur.schema_seen = -1;  // prepared anew whatever version the schema reads
    return PrepareAgain(c, cur, Use::Run, err);
}

int32_t NeedPrepared(Conn& c, Cursor& cur, Use use, Error* err)
{
    if (cur.changed && use == Use::Run)
        return Changed(err);
    if (!cur.prepared && cur.evicted) {
        if (int32_t rc = PrepareAgain(c, cur, use, err))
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
    // execute otherwise. schema_held is only ever set inside a write
    // transaction and cleared at its end, so while it is set the transaction
    // need not be asked for (a statement that reads the catalog reads the
    // version all the same: the catalog is brought up to date by it).
    int64_t version;
    if (c.schema_held) {
        version = cur.uses_catalog ? c.schema->Version() : c.schema->Seen();
    } else {
        version = c.schema->Version();
        c.schema_held = sqlite3_txn_state(c.db, "main") == SQLITE_TXN_WRITE;
    }
    if (version != cur.schema_seen) {
        cur.open = false;
        return PrepareAgain(c, cur, use, err);
    }
    return 0;
}

// A prepared statement's cursor, locked for the call.
int32_t LockPrepared(tpe_db_hdl_t db, tpe_cursor_t cursor, Locked* l, Cursor** cur, Use use, Error* err)
{
    if (int32_t rc = LockCursor(db, cursor, l, cur, err))
        return rc;
    return NeedPrepared(*l->conn, **cur, use, err);
}

// A prepared query's cursor, locked for the call.
int32_t LockQuery(tpe_db_hdl_t db, tpe_cursor_t cursor, Locked* l, Cursor** cur, const char* verb, Error* err)
{
    if (int32_t rc = LockPrepared(db, cursor, l, cur, Use::Run, err))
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
    if (cur.bind_steps.size() != np)
        cur.bind_steps.assign(np, BindStep{});
    return BindValues(cur.st, *da, row, np, cur.bind_steps.data(), cur.an.params.data(), cur.scratch.data(), copy, err);
}

void CloseCursor(Cursor& cur)
{
    // Only an open cursor's statement may be anywhere but at its start: every
    // other step (ExecuteRows, a failed open) resets it at once.
    if (cur.st && cur.open)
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
    // The engine's change counter is that of the connection's last INSERT,
    // UPDATE or DELETE, kept over statements that change no rows: only a
    // change counts its rows, every other statement counts 0.
    const bool counts = cur.an.kind == StmtKind::Dml;
    if (unit)
        if (int32_t rc = Exec(c.db, "SAVEPOINT esql_rows", err))
            return rc;
    uint64_t total = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        int32_t rc = BindRow(cur, da, r, false, err);
        int src = SQLITE_DONE;
        if (rc == 0) {
            src = StepPinned(c, cur);
            while (src == SQLITE_ROW)
                src = sqlite3_step(cur.st);
            if (src == kStepChanged) {
                // Nothing of this row ran; the rows before it go back too.
                rc = kRunChanged;
            } else if (src != SQLITE_DONE) {
                *err = DbError(c.db, src);
                rc = err->code;
            } else if (counts) {
                total += static_cast<uint64_t>(sqlite3_changes64(c.db));
            }
        }
        sqlite3_reset(cur.st);
        // After a failure no pointer into the caller's buffers stays. After a
        // success the values of the last row stay bound: nothing steps the
        // statement again before every parameter is bound anew (BindRow binds
        // them all or fails first), and nothing else reads them.
        if (rc)
            sqlite3_clear_bindings(cur.st);
        if (rc) {
            if (unit) {
                Error ignored;
                Exec(c.db, "ROLLBACK TO esql_rows", &ignored);
                c.catalog_ready = false;
                Exec(c.db, "RELEASE esql_rows", &ignored);
            }
            if (rows > 1 && rc != kRunChanged)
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
    if (c.last_cursor == it->second.get())
        c.last_cursor = nullptr;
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

// Opens a database for reading only, leaving nothing behind: the side files
// of the write-ahead log that a connection makes would be this user's, and
// the file's owner could not write them afterwards (nor could anyone where
// the directory cannot be written). With both side files there (a writer
// has the file open) they are read as they are, the shared-memory file
// never written where this user may not write it (readonly_shm); without
// them the file itself holds every committed change and is read as it
// stands (immutable: no locks, no side files, so a writer that comes later
// is not held up, and changes it makes meanwhile are not seen).
int OpenForReading(const std::string& path, sqlite3** db)
{
    std::string uri = "file:";
    for (unsigned char ch : path) {
        if (AsciiAlnum(ch) || strchr("/._-~", ch)) {
            uri += static_cast<char>(ch);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", ch);
            uri += hex;
        }
    }
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const std::string shm = path + "-shm";
    if (access((path + "-wal").c_str(), F_OK) != 0 || access(shm.c_str(), F_OK) != 0)
        return sqlite3_open_v2((uri + "?mode=ro&immutable=1").c_str(), db, flags, nullptr);
    const bool shm_readonly = access(shm.c_str(), W_OK) != 0;
    return sqlite3_open_v2((uri + (shm_readonly ? "?mode=ro&readonly_shm=1" : "?mode=ro")).c_str(), db, flags, nullptr);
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

}  // namespace api

using namespace api;

bool WriterInThisProcess(sqlite3* db)
{
    if (!db)
        return false;
    std::vector<std::shared_ptr<Conn>> same_file;
    {
        Registry& r = Reg();
        std::lock_guard<CallMutex> g(r.mu);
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
        std::unique_lock<CallMutex> idle(c->mu, std::try_to_lock);
        if (idle.owns_lock() && c->db && sqlite3_txn_state(c->db, "main") == SQLITE_TXN_WRITE)
            return true;
    }
    return false;
}

void CallMutex::Wait()
{
    while (state_.exchange(2, std::memory_order_acquire) != 0)
        state_.wait(2, std::memory_order_relaxed);
}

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
    // schema_held: a write transaction is in force (NeedPrepared).
    if (level > 1 || schema_held || sqlite3_txn_state(db, "main") != SQLITE_TXN_READ)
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
    last_cursor = nullptr;
    cursors.clear();
    schema.reset();
    if (db)
        sqlite3_close_v2(db);
}

}  // namespace esql
