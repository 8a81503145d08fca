// The database connection layer: one connection to the database through the
// ESQL-92 library under a process-unique connection name, its transactions,
// its isolation level and its options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "drv_pro9/agent.h"
#include "util/util.h"

uint32_t g_dbConnCounter = 0;

namespace {

char* Dup(const char* text) { return strdup(text != nullptr ? text : ""); }

// Replaces *slot by a copy of value; false when memory runs out.
bool Replace(char** slot, const char* value)
{
    char* copy = Dup(value);
    if (copy == nullptr)
        return false;
    free(*slot);
    *slot = copy;
    return true;
}

// Scans the words of the option string by the option letters "H:S:N:"
// -H host, -S service, -N ignored; the value may follow the letter in the
// same word or be the next word. Anything else is warned about and skipped.
bool ParseOptions(DB_Conn* db, const char* options)
{
    if (options == nullptr || options[0] == '\0')
        return true;
    int argc = 0;
    char** argv = nullptr;
    if (build_argv(options, &argc, &argv) != 0 || argv == nullptr)
        return true;
    bool ok = true;
    for (int i = 0; i < argc && ok; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] == '\0') {
            log_warning("invalid connect option specified");
            continue;
        }
        for (const char* p = word + 1; *p != '\0'; ++p) {
            char letter = *p;
            if (letter != 'H' && letter != 'S' && letter != 'N') {
                log_warning("invalid connect option specified");
                continue;
            }
            const char* value = nullptr;
            if (p[1] != '\0') {
                value = p + 1;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                log_warning("invalid connect option specified");
                break;
            }
            if (letter == 'H')
                ok = Replace(&db->host, value);
            else if (letter == 'S')
                ok = Replace(&db->service, value);
            break;  // the value ends the word
        }
    }
    free_argv(argv);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Environment
// ---------------------------------------------------------------------------

int DB_AllocEnv(OA_Env* env, DB_Env** out)
{
    *out = nullptr;
    auto* db = new (std::nothrow) DB_Env();
    if (db == nullptr)
        return ERR_S1001;
    db->env = env;
    *out = db;
    return 0;
}

void DB_FreeEnv(DB_Env* env) { delete env; }

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------

int DB_AllocConnection(DB_Env* env, OA_Conn* conn, DB_Conn** out, const char* user, const char* password,
                       const char* database, const char* options)
{
    *out = nullptr;
    auto* db = new (std::nothrow) DB_Conn();
    if (db == nullptr)
        return ERR_S1001;
    db->env = env;
    db->conn = conn;
    bool ok = ParseOptions(db, options);
    if (ok && db->host == nullptr)
        ok = Replace(&db->host, "");
    if (ok && db->service == nullptr)
        ok = Replace(&db->service, "");
    if (ok) {
        db->user = Dup(user);
        db->password = Dup(password);
        db->database = Dup(database);
        ok = db->user != nullptr && db->password != nullptr && db->database != nullptr;
    }
    if (!ok) {
        DB_FreeConnection(db);
        return ERR_S1001;
    }
    *out = db;
    return 0;
}

void DB_FreeConnection(DB_Conn* db)
{
    if (db == nullptr)
        return;
    free(db->user);
    if (db->password != nullptr)
        memset(db->password, 0, strlen(db->password));
    free(db->password);
    free(db->database);
    free(db->host);
    free(db->service);
    free(db->name);
    delete db;
}

char* DB_ConnectTarget(const DB_Conn* db)
{
    // A refused allocation answers nullptr: the connect calling this holds
    // records of its own that an exception would carry past their release.
    try {
        std::string target = "progress:T:";
        target += db->host != nullptr ? db->host : "";
        target += ':';
        target += db->service != nullptr ? db->service : "";
        target += ':';
        target += db->database != nullptr ? db->database : "";
        return strdup(target.c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

// Longest database file name taken: a longer one cannot name a file here.
constexpr size_t kDbNameMax = 4095;

// Refuses a connect whose database name cannot be used before it reaches
// the database, with a message that names the keyword the user sets.
bool CheckDatabaseName(DB_Conn* db)
{
    size_t n = db->database != nullptr ? strlen(db->database) : 0;
    const char* why = nullptr;
    char text[256];
    if (n == 0) {
        why = "No database name: give the database file in DATABASENAME (DatabaseName in odbc.ini)";
    } else if (n > kDbNameMax) {
        snprintf(text, sizeof text,
                 "Database name too long: DATABASENAME (DatabaseName in odbc.ini) holds %zu bytes, at most %zu are "
                 "taken",
                 n, kDbNameMax);
        why = text;
    }
    if (why == nullptr)
        return true;
    OA_ErrorList* list = db->env != nullptr && db->env->env != nullptr ? &db->env->env->errors : nullptr;
    if (list != nullptr) {
        if (!list->keep)
            OA_ErrorListFree(list);
        if (OA_ErrorRec* rec = OA_MakeError(ERR_08001)) {
            snprintf(rec->text, sizeof rec->text, "%s", why);
            rec->native = TPE_E_CONNECT;
            OA_ErrorListAppend(list, rec);
        }
    }
    return false;
}

}  // namespace

int DB_Connect(DB_Conn* db)
{
    if (!CheckDatabaseName(db))
        return ERR_08004;
    MallocPtr<char> target(DB_ConnectTarget(db));
    if (target == nullptr)
        return ERR_S1001;
    int rc = 0;
    for (int attempt = 0;; ++attempt) {
        char name[32];
        snprintf(name, sizeof name, "BDXConn-%08X", g_dbConnCounter++);
        if (!Replace(&db->name, name)) {
            rc = ERR_S1001;
            break;
        }
        tpe_sqlconnect(target.get(), db->name, db->user, db->password, nullptr, &db->sqlca);
        // The name is in use in this process (another library instance):
        // try the next one, a bounded number of times.
        if (db->sqlca.sqlcode == TPE_E_CONN_IN_USE && attempt + 1 < kDbConnectRetries)
            continue;
        if (db->sqlca.sqlcode < 0) {
            OA_PostSqlcaErrors(db->env != nullptr && db->env->env != nullptr ? &db->env->env->errors : nullptr,
                               &db->sqlca);
            log_error("Progress server rejected connection");
            rc = ERR_08004;
            break;
        }
        db->dbh = tpe_get_curdbhdl();
        db->tmh = tpe_get_curtmhdl();
        break;
    }
    return rc;
}

int DB_Disconnect(DB_Conn* db)
{
    tpe_sql_disconnect(0, db->name != nullptr ? db->name : "", &db->sqlca);
    return db->sqlca.sqlcode < 0 ? static_cast<int>(ERR_S1000) : 0;
}

int32_t DB_SetConnection(DB_Conn* db)
{
    // Asked before every operation: the library answers at once when the
    // name is the thread's current connection already.
    return tpe_sql_setconnection(db->name != nullptr ? db->name : "", &db->sqlca);
}

int DB_MakeCurrent(DB_Conn* db)
{
    if (DB_SetConnection(db) < 0) {
        OA_PostSqlcaErrors(db->conn != nullptr ? &db->conn->errors : nullptr, &db->sqlca);
        return ERR_S1000;
    }
    return 0;
}

namespace {

// Posts the SQLCA's messages on the agent connection after a failed call.
int PostConnError(DB_Conn* db)
{
    OA_PostSqlcaErrors(db->conn != nullptr ? &db->conn->errors : nullptr, &db->sqlca);
    return ERR_S1000;
}

}  // namespace

int DB_EndTransaction(DB_Conn* db, uint32_t mode)
{
    if (db == nullptr)
        return ERR_S1000;
    // Nothing runs on a connection that could not be made current: the
    // commit or rollback would reach another connection.
    int rc = DB_MakeCurrent(db);
    if (rc != 0)
        return rc;
    if (mode == OA_TXN_COMMIT) {
        if (tpe_tm_end_trans(db->tmh, &db->sqlca) < 0)
            rc = PostConnError(db);
    } else if (mode == OA_TXN_ROLLBACK) {
        if (tpe_tm_mark_abort(db->tmh, &db->sqlca) < 0)
            rc = PostConnError(db);
        if (tpe_tm_end_trans(db->tmh, &db->sqlca) < 0)
            rc = PostConnError(db);
    } else {
        return 0;
    }
    if (db->conn != nullptr)
        OA_MarkCursorsForReprepare(db->conn);
    return rc;
}

int DB_SetIsolation(DB_Conn* db, uint32_t odbcLevel)
{
    int32_t level;
    switch (odbcLevel) {
    case SQL_TXN_READ_UNCOMMITTED:
        level = 0;
        break;
    case SQL_TXN_READ_COMMITTED:
        level = 1;
        break;
    case SQL_TXN_REPEATABLE_READ:
        level = 2;
        break;
    case SQL_TXN_SERIALIZABLE:
        level = 3;
        break;
    default:
        return ERR_S1009;
    }
    int rc = DB_MakeCurrent(db);
    if (rc != 0)
        return rc;
    if (tpe_tm_set_level(level, &db->sqlca) < 0)
        return PostConnError(db);
    return 0;
}

uint32_t DB_GetIsolation(DB_Conn* db, uint32_t stored)
{
    if (db == nullptr || DB_MakeCurrent(db) != 0)
        return stored;
    switch (tpe_tm_get_level()) {
    case 0:
        return SQL_TXN_READ_UNCOMMITTED;
    case 1:
        return SQL_TXN_READ_COMMITTED;
    case 2:
        return SQL_TXN_REPEATABLE_READ;
    case 3:
        return SQL_TXN_SERIALIZABLE;
    default:
        return stored;
    }
}

bool DB_Writing(DB_Conn* db) { return db != nullptr && DB_MakeCurrent(db) == 0 && tpe_tm_writing() == 1; }

int DB_SetOption(DB_Conn*, uint32_t cls, uint32_t option, uintptr_t)
{
    if (cls == 1)
        return option == 1 || option == 109 ? 0 : static_cast<int>(ERR_S1000);
    if (cls == 2)
        return ERR_S1000;
    return 0;
}

int DB_GetOption(DB_Conn*, uint32_t cls, uint32_t option, void* out)
{
    if (cls == 1)
        return ERR_S1000;
    if (cls != 2)
        return 0;
    switch (option) {
    case 1:
    case 5:
        if (out != nullptr)
            *static_cast<uint32_t*>(out) = 1;
        return 0;
    case 2:
        if (out != nullptr)
            *static_cast<const char**>(out) = "'%02u:%02u:%02u'";
        return 0;
    case 3:
        if (out != nullptr)
            *static_cast<const char**>(out) = "'%04u/%02u/%02u'";
        return 0;
    case 4:
        if (out != nullptr)
            *static_cast<const char**>(out) = "'%04u/%02u/%02u %02u:%02u:%02u:%03u'";
        return 0;
    default:
        return ERR_S1000;
    }
}

int DB_GetCapability(uint32_t code, uint32_t* out)
{
    if (code == OA_PROP_HASMORERES || code == OA_PROP_SPOUTDEFER) {
        if (out != nullptr)
            *out = 0;
        return 0;
    }
    return ERR_IM001;
}

int DB_ExecImmediate(DB_Conn* conn, DB_Stmt* stmt)
{
    if (conn == nullptr || stmt == nullptr)
        return ERR_S1000;
    int rc = DB_MakeCurrent(conn);
    if (rc != 0)
        return rc;
    if (tpe_sqlexecute(conn->tmh, conn->dbh, stmt->handle, stmt->in, &conn->sqlca) < 0)
        return PostConnError(conn);
    return 0;
}
