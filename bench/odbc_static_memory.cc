// Static cursor over a large result, through unixODBC: the result is read
// at execute (its first 64 MB into memory, the rest into the cursor's
// temporary files), then scrolled to LAST, to
// 1,000 pseudo-random absolute positions (each rowset checked) and back to
// the start with PRIOR. Prints the time of each phase and the peak resident
// memory of the process that scrolled (a child, so that building the table
// does not count), and checks that no temporary file is left in TMPDIR.
//
//   bench_odbc_static_memory [ROWS]      default 10000000; needs ODBCSYSINI and
//                                        ODBCINI at the build's odbc directory
//   KV_BENCH_DSN   data source (default kavrondel)
#include <dirent.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct Conn {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    bool ok = false;
    explicit Conn(const std::string& cs)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        ok = Ok(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                SQL_HANDLE_DBC, dbc, "connect");
    }
    ~Conn()
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    bool Exec(const char* sql)
    {
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        bool r = Ok(SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, st, sql);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return r;
    }
};

// Table big (id INTEGER, name VARCHAR(40), amount DOUBLE PRECISION, qty
// INTEGER) with ids 0..rows-1: 1,000 rows by parameter array, then doubled
// by INSERT ... SELECT, then cut to the count.
bool Build(const std::string& cs, long rows)
{
    Conn c(cs);
    if (!c.ok || !c.Exec("CREATE TABLE big (id INTEGER, name VARCHAR(40), amount DOUBLE PRECISION, qty INTEGER)"))
        return false;
    SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    enum { B = 1000 };
    static SQLINTEGER ids[B], qty[B];
    static char names[B][41];
    static double amt[B];
    static SQLLEN nl[B];
    for (int i = 0; i < B; ++i) {
        ids[i] = i;
        qty[i] = i % 97;
        amt[i] = i * 0.25;
        snprintf(names[i], sizeof names[i], "name %08d", i);
        nl[i] = SQL_NTS;
    }
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)B, 0);
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, names, 41, nl);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, amt, 0, nullptr);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, qty, 0, nullptr);
    if (!Ok(SQLExecDirect(st, (SQLCHAR*)"INSERT INTO big VALUES (?, ?, ?, ?)", SQL_NTS), SQL_HANDLE_STMT, st, "insert"))
        return false;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    for (long have = B; have < rows; have *= 2) {
        const std::string sql = "INSERT INTO big SELECT id + " + std::to_string(have) +
                                ", name, amount, qty FROM big WHERE id < " + std::to_string(rows - have);
        if (!c.Exec(sql.c_str()))
            return false;
    }
    SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT);
    return true;
}

int CountEntries(const char* dir)
{
    DIR* d = opendir(dir);
    if (d == nullptr)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            ++n;
    closedir(d);
    return n;
}

// Open file descriptors of this process that point at deleted files.
int DeletedFiles()
{
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        char path[300], target[512];
        snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
        ssize_t len = readlink(path, target, sizeof target - 1);
        if (len > 0) {
            target[len] = '\0';
            if (strstr(target, "(deleted)") != nullptr)
                ++n;
        }
    }
    closedir(d);
    return n;
}

int Scroll(const std::string& cs, long rows)
{
    Conn c(cs);
    if (!c.ok)
        return 1;
    enum { R = 100 };
    SQLINTEGER ids[R], qty[R];
    char names[R][41];
    double amt[R];
    SQLLEN l1[R], l2[R], l3[R], l4[R];
    SQLULEN got = 0;
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)R, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &got, 0);
    double t0 = Now();
    // The rows come in id order without ORDER BY (the table was written in
    // that order): a sort would measure the embedded database, which keeps
    // its sorter in memory (temp_store=MEMORY), not the cursor.
    if (!Ok(SQLExecDirect(st, (SQLCHAR*)"SELECT id, name, amount, qty FROM big", SQL_NTS), SQL_HANDLE_STMT, st,
            "select"))
        return 1;
    double tExec = Now() - t0;
    SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, l1);
    SQLBindCol(st, 2, SQL_C_CHAR, names, 41, l2);
    SQLBindCol(st, 3, SQL_C_DOUBLE, amt, 0, l3);
    SQLBindCol(st, 4, SQL_C_SLONG, qty, 0, l4);
    t0 = Now();
    if (!Ok(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_HANDLE_STMT, st, "last") || ids[got - 1] != rows - 1) {
        fprintf(stderr, "LAST: wrong rowset\n");
        return 1;
    }
    SQLRETURN rc = SQL_SUCCESS;
    unsigned long x = 88172645463325252UL;
    long bad = 0;
    for (int k = 0; k < 1000; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        long at = 1 + static_cast<long>(x % static_cast<unsigned long>(rows - R + 1));
        rc = SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, at);
        if (!SQL_SUCCEEDED(rc) || got != R || ids[0] != at - 1 || ids[R - 1] != at + R - 2)
            ++bad;
    }
    double tJumps = Now() - t0;
    // Back to the start: LAST, then PRIOR until no data, every row once.
    t0 = Now();
    long seen = 0;
    for (rc = SQLFetchScroll(st, SQL_FETCH_LAST, 0); SQL_SUCCEEDED(rc); rc = SQLFetchScroll(st, SQL_FETCH_PRIOR, 0))
        seen += static_cast<long>(got);
    double tBack = Now() - t0;
    if (bad != 0) {
        fprintf(stderr, "%ld rowsets wrong\n", bad);
        return 1;
    }
    printf("execute (read into files)   %8.2f s  %10.0f rows/s\n", tExec, rows / tExec);
    printf("LAST and 1000 ABSOLUTE      %8.2f s\n", tJumps);
    printf("LAST, PRIOR to the start    %8.2f s  %10.0f rows/s (%ld rows)\n", tBack, seen / tBack, seen);
    if (seen < rows) {
        fprintf(stderr, "PRIOR walk saw %ld rows\n", seen);
        return 1;
    }
    const int held = DeletedFiles();
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    const int left = DeletedFiles();
    printf("temporary files while open  %d, after free %d\n", held, left);
    return left == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? atol(argv[1]) : 10000000L;
    const char* dsn = getenv("KV_BENCH_DSN") != nullptr ? getenv("KV_BENCH_DSN") : "kavrondel";
    char dir[] = "/tmp/kvbenchXXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 2;
    const std::string db = std::string(dir) + "/big.db";
    const std::string tmp = std::string(dir) + "/tmp";
    mkdir(tmp.c_str(), 0700);
    fclose(fopen(db.c_str(), "w"));
    const std::string cs = std::string("DSN=") + dsn + ";DATABASENAME=" + db;
    double t0 = Now();
    if (!Build(cs, rows))
        return 1;
    printf("rows %ld, table built in %.1f s\n", rows, Now() - t0);
    setenv("TMPDIR", tmp.c_str(), 1);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        const int rc = Scroll(cs, rows);
        fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const int left = CountEntries(tmp.c_str());
    printf("peak RSS of the scrolling process %ld MB (goal < 200 MB)\n", ru.ru_maxrss / 1024);
    printf("entries left in TMPDIR %d\n", left);
    unlink(db.c_str());
    rmdir(tmp.c_str());
    rmdir(dir);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && left == 0 && ru.ru_maxrss / 1024 < 200;
    printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
