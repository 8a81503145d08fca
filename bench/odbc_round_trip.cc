// The cost of one call, through unixODBC, when the call has next to nothing
// to do: what the driver manager, the entry point and the dispatcher (lookup,
// busy rule, locks, trace test) cost on every call, and what a prepared
// statement's execute costs on top when it changes nothing.
//
//   attr           SQLGetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE): the dispatcher
//                  round trip alone
//   execute_empty  SQLExecute of a prepared UPDATE that matches no row (no
//                  parameter): the execute road down to the database and back
//   execute_param  the same UPDATE with one bound integer parameter
//
//   bench_odbc_round_trip [CALLS] ["CONNECT STRING"]
//       CALLS defaults to 200000; the connect string to DSN=$KV_BENCH_DSN
//       (default kavrondel) with a database of its own in TMPDIR
// Prints one line per phase: phase calls seconds calls/s ns/call.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool Ok(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what)
{
    if (SQL_SUCCEEDED(rc))
        return true;
    SQLCHAR state[6] = "-----", msg[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    fprintf(stderr, "%s: %s %s\n", what, state, msg);
    return false;
}

void Report(const char* phase, long calls, double seconds)
{
    printf("%-14s %10ld %10.6f %12.0f %8.0f\n", phase, calls, seconds, calls / seconds, seconds * 1e9 / calls);
}

SQLCHAR* Text(const char* sql) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)); }

// The three phases on a connected statement; false after a failure.
bool Run(SQLHDBC dbc, SQLHSTMT st, long calls)
{
    SQLExecDirect(st, Text("DROP TABLE bench_rt"), SQL_NTS);
    SQLFreeStmt(st, SQL_CLOSE);
    if (!Ok(SQLExecDirect(st, Text("CREATE TABLE bench_rt (k INTEGER, v INTEGER)"), SQL_NTS), SQL_HANDLE_STMT, st,
            "create") ||
        !Ok(SQLExecDirect(st, Text("INSERT INTO bench_rt VALUES (1, 1)"), SQL_NTS), SQL_HANDLE_STMT, st, "insert"))
        return false;
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);

    SQLULEN size = 0;
    double t0 = Now();
    for (long i = 0; i < calls; ++i)
        if (!Ok(SQLGetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_HANDLE_STMT, st, "attr"))
            return false;
    Report("attr", calls, Now() - t0);

    if (!Ok(SQLPrepare(st, Text("UPDATE bench_rt SET v = v WHERE k < 0"), SQL_NTS), SQL_HANDLE_STMT, st, "prepare"))
        return false;
    t0 = Now();
    for (long i = 0; i < calls; ++i)
        if (!Ok(SQLExecute(st), SQL_HANDLE_STMT, st, "execute_empty"))
            return false;
    Report("execute_empty", calls, Now() - t0);

    SQLINTEGER key = -1;
    SQLLEN keyLen = 0;
    if (!Ok(SQLPrepare(st, Text("UPDATE bench_rt SET v = v WHERE k = ?"), SQL_NTS), SQL_HANDLE_STMT, st, "prepare") ||
        !Ok(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyLen), SQL_HANDLE_STMT,
            st, "bind"))
        return false;
    t0 = Now();
    for (long i = 0; i < calls; ++i) {
        key = static_cast<SQLINTEGER>(-1 - i);
        if (!Ok(SQLExecute(st), SQL_HANDLE_STMT, st, "execute_param"))
            return false;
    }
    Report("execute_param", calls, Now() - t0);
    return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT));
}

}  // namespace

int main(int argc, char** argv)
{
    const long calls = argc > 1 ? atol(argv[1]) : 200000L;
    std::string db;
    std::string cs;
    if (argc > 2) {
        cs = argv[2];
    } else {
        const char* dsn = getenv("KV_BENCH_DSN") != nullptr ? getenv("KV_BENCH_DSN") : "kavrondel";
        const char* tmp = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp";
        db = std::string(tmp) + "/bench_round_trip_" + std::to_string(getpid()) + ".db";
        if (FILE* f = fopen(db.c_str(), "wb"))
            fclose(f);
        cs = "DSN=" + std::string(dsn) + ";DATABASENAME=" + db;
    }
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    bool ok = Ok(SQLDriverConnect(dbc, nullptr, Text(cs.c_str()), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                 SQL_HANDLE_DBC, dbc, "connect");
    if (ok) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        ok = Run(dbc, st, calls < 1 ? 1 : calls);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (!db.empty())
        unlink(db.c_str());
    return ok ? 0 : 1;
}
