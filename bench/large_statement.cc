// Benchmark of large statements through the driver's entry points (no
// driver manager): SQLPrepare of "SELECT ... WHERE v IN (0, 1, ..., n-1)"
// for IN lists of growing length, then one execute and fetch. Translation
// is linear in the tokens, so the time per value stays flat.
// Usage: bench_large_statement [DIR] [N ...] (default /tmp, 5000 20000 80000
// 1000000).
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

// Creates a table with one row, then prepares and runs an ever longer IN list against it on one
// statement handle. Prepare is timed apart from execute and fetch, and the row count proves that
// each list was really evaluated. Wide makes the zero-terminated text the W entry points take, and
// Check ends the process on the first failed call it is given.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Each char becomes one SQLWCHAR, which suits ASCII text. SQL_NTS relies on the zero added at the
// end.
std::vector<SQLWCHAR> Wide(const std::string& s)
{
    std::vector<SQLWCHAR> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

// type must match the kind of h, since the first diagnostic record is read from that handle.
// Characters outside ASCII are printed as question marks.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what)
{
    if (SQL_SUCCEEDED(rc))
        return;
    SQLWCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRecW(type, h, 1, state, &native, msg, 512, &len);
    std::string m;
    for (int i = 0; i < len && msg[i]; ++i)
        m += static_cast<char>(msg[i] < 128 ? msg[i] : '?');
    fprintf(stderr, "%s failed: %s\n", what, m.c_str());
    exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::vector<long> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(atol(argv[i]));
    if (sizes.empty())
        sizes = {5000, 20000, 80000, 1000000};
    std::string path = dir + "/large-statement-" + std::to_string(getpid()) + ".db";
    for (const char* ext : {"", "-wal", "-shm"})
        unlink((path + ext).c_str());
    if (FILE* f = fopen(path.c_str(), "wb"))
        fclose(f);

    if (!DriverEnsureAttached())
        return 1;
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
    // ODBC wants the version set before a connection is allocated; the number itself travels in
    // the pointer argument.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    auto cs = Wide("DATABASENAME=" + path + ";");
    Check(SQLDriverConnectW(dbc, nullptr, cs.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_HANDLE_DBC,
          dbc, "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    auto create = Wide("CREATE TABLE bench_in (v INTEGER, n NUMERIC(20,2))");
    Check(SQLExecDirectW(stmt, create.data(), SQL_NTS), SQL_HANDLE_STMT, stmt, "create");
    // The one row matches a list only if that list reaches 7.
    auto insert = Wide("INSERT INTO bench_in VALUES (7, 7.5)");
    Check(SQLExecDirectW(stmt, insert.data(), SQL_NTS), SQL_HANDLE_STMT, stmt, "insert");

    printf("%10s %12s %12s %12s %14s\n", "values", "text bytes", "prepare s", "execute s", "us per value");
    for (long n : sizes) {
        std::string sql = "SELECT v, n FROM bench_in WHERE v IN (";
        // Up to seven digits plus comma and blank make 9 bytes per value, so the string does not
        // regrow.
        sql.reserve(static_cast<size_t>(n) * 9 + 64);
        for (long i = 0; i < n; ++i) {
            if (i)
                sql += ", ";
            sql += std::to_string(i);
        }
        sql += ") AND n IN (7.5, -1)";
        auto text = Wide(sql);
        // Closes the cursor left by the previous size, which would otherwise block the next
        // prepare.
        SQLFreeStmt(stmt, SQL_CLOSE);
        double t0 = Now();
        Check(SQLPrepareW(stmt, text.data(), SQL_NTS), SQL_HANDLE_STMT, stmt, "prepare");
        double t1 = Now();
        Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "execute");
        long rows = 0;
        // An error ends this loop too; the count check below catches it.
        while (SQL_SUCCEEDED(SQLFetch(stmt)))
            ++rows;
        double t2 = Now();
        // 5 values stop at 4 and find nothing; 5000 values include 7 and find one row.
        if (rows != (n > 7 ? 1 : 0)) {
            fprintf(stderr, "%ld values: %ld rows\n", n, rows);
            return 1;
        }
        // A prepare of 0.5 s for 1000000 values prints 0.500 us per value.
        printf("%10ld %12zu %12.3f %12.3f %14.3f\n", n, sql.size(), t1 - t0, t2 - t1, (t1 - t0) * 1e6 / n);
        fflush(stdout);
    }
    // Handles go child first: statement, connection, environment. The files are removed only after
    // the disconnect.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    for (const char* ext : {"", "-wal", "-shm"})
        unlink((path + ext).c_str());
    return 0;
}
