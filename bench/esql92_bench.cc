// Benchmark of the ESQL-92 library alone (no driver): array inserts and block
// fetches of the benchmark table's shape, beside the same work straight on
// SQLite.  Usage: bench_esql92_bench [ROWS] [DIR] [ROUNDS] [AMOUNT-TYPE]
// (default 1000000, /tmp, 3, DOUBLE PRECISION).  With a NUMERIC amount type
// the library's rows are fetched as the agent reads them: the NUMERIC slot
// turned into text.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "esql92/esql92.h"

namespace {

// Runs the same create, insert and select twice per round, once with plain SQLite calls and once
// through the library, each on its own new database file. Both sides return rows per second for
// insert and fetch, and main keeps the best of each and prints the ratio. The statements are
// shared globals, and the CREATE text must be set from the command line before either side runs. A
// failing library call ends the process through Check.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// SQLite finds its side files by name, so leftovers under this name must go before a new database
// is made. The empty file created here is a valid empty database to SQLite.
std::string FreshFile(const std::string& dir, const char* stem)
{
    std::string p = dir + "/" + stem + "-" + std::to_string(getpid()) + ".db";
    for (const char* ext : {"", "-wal", "-shm", "-journal"})
        unlink((p + ext).c_str());
    FILE* f = fopen(p.c_str(), "wb");
    if (f)
        fclose(f);
    return p;
}

// Callers put the library call itself in the argument list. This works because ca is a reference:
// the call has filled it before the body reads it. Only negative codes are fatal, which lets the
// fetch loop see TPE_NOT_FOUND.
void Check(int32_t rc, const tpe_sqlca_t& ca, const char* what)
{
    if (rc < 0) {
        fprintf(stderr, "%s: %d %s\n", what, rc, ca.sqlerrm);
        exit(1);
    }
}

std::string g_create;  // the benchmark table, with the amount type of the command line
// Points into g_create once main has built it, so that string must not change afterwards.
const char* kCreate = nullptr;
const char* kInsert = "INSERT INTO bench_t (id, name, amount, qty) VALUES (?, ?, ?, ?)";
const char* kSelect = "SELECT id, name, amount, qty FROM bench_t";

// Both values are rows per second.
struct Rates {
    double insert, fetch;
};

Rates Native(const std::string& path, long rows)
{
    sqlite3* db;
    sqlite3_stmt* s;
    char name[41];
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    // Table creation stays outside the insert time; BEGIN, prepare, all steps and COMMIT are
    // inside. The single transaction avoids a commit per row.
    double t0 = Now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
    for (long i = 0; i < rows; i++) {
        snprintf(name, sizeof name, "name-%ld", i);
        sqlite3_bind_int(s, 1, static_cast<int>(i));
        // SQLITE_TRANSIENT makes SQLite copy the text, so name can be overwritten for the next
        // row.
        sqlite3_bind_text(s, 2, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 3, i * 1.25);
        sqlite3_bind_int(s, 4, static_cast<int>(i % 97));
        if (sqlite3_step(s) != SQLITE_DONE)
            exit(1);
        // A stepped statement must be reset before its parameters can be bound again.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    Rates r;
    r.insert = rows / (Now() - t0);
    t0 = Now();
    long n = 0, sum = 0;
    sqlite3_prepare_v2(db, kSelect, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Reads all four columns so that each value is really taken from the row. Result columns
        // count from 0, whereas the bind calls above count from 1.
        sum += sqlite3_column_int(s, 3) + sqlite3_column_bytes(s, 1) + static_cast<long>(sqlite3_column_double(s, 2)) +
               sqlite3_column_int(s, 0);
        n++;
    }
    sqlite3_finalize(s);
    r.fetch = n / (Now() - t0);
    sqlite3_close(db);
    // Gives sum a visible use, so the additions are not dead code.
    if (sum == 42)
        puts("");
    return r;
}

Rates Library(const std::string& path, long rows, uint32_t block)
{
    tpe_sqlca_t ca;
    Check(tpe_sqlconnect(("progress:T:::" + path).c_str(), "bench", "", "", nullptr, &ca), ca, "connect");
    // The handles are the current ones, so they are asked for only after the connect has
    // succeeded.
    tpe_tm_hdl_t tm = tpe_get_curtmhdl();
    tpe_db_hdl_t db = tpe_get_curdbhdl();
    // The first byte tells the three statements apart: 1 for CREATE, 2 for INSERT, 3 for SELECT.
    unsigned char id[16] = {1};
    tpe_cursor_t cur;
    Check(tpe_set_cursor(tm, db, &cur, id, 1, kCreate, &ca), ca, "set cursor");
    Check(tpe_sqlprepare(tm, db, cur, &ca), ca, "prepare");
    Check(tpe_sqlexecute(tm, db, cur, nullptr, &ca), ca, "create");
    Check(tpe_tm_end_trans(tm, &ca), ca, "commit");

    // Array insert: the buffers the agent would hand over, filled per block.
    std::vector<int32_t> ids(block), qty(block), ind(block, 0);
    std::vector<double> amount(block);
    std::vector<char> names(static_cast<size_t>(block) * 41);
    PRO_SQLDA* in = PRO_SQLDA_Allocate(4, TPE_DA_INPUT);
    // One entry per column: type, bytes per element and the start of its array. The descriptor
    // keeps using these addresses for every execute, so the vectors must not be resized while it
    // is in use.
    struct {
        int32_t type;
        uint32_t len;
        void* data;
    } pcols[] = {{TPE_TYPE_INTEGER, 4, ids.data()},
                 {TPE_TYPE_VARCHAR, 41, names.data()},
                 {TPE_TYPE_FLOAT, 8, amount.data()},
                 {TPE_TYPE_INTEGER, 4, qty.data()}};
    for (uint32_t c = 0; c < 4; ++c) {
        PRO_SQLDA_Set_Col_Attribute_dh_i32_t(in, TPE_COL_TYPE, c + 1, pcols[c].type, &ca);
        PRO_SQLDA_Set_Col_Attribute_dh_u32_t(in, TPE_COL_LENGTH, c + 1, pcols[c].len, &ca);
        PRO_SQLDA_Set_Col_Attribute_void_p(in, TPE_COL_DATA, c + 1, pcols[c].data, &ca);
        // All four columns share one indicator array, which stays zero because no value is null.
        PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(in, TPE_COL_INDICATOR, c + 1, ind.data(), &ca);
    }
    id[0] = 2;
    Check(tpe_set_cursor(tm, db, &cur, id, 1, kInsert, &ca), ca, "set cursor");
    Check(tpe_sqlprepare(tm, db, cur, &ca), ca, "prepare insert");
    double t0 = Now();
    for (long done = 0; done < rows;) {
        // 2500 rows in blocks of 1000 give 1000, 1000 and 500; the array size is set again each
        // time so that the short last block sends no stale rows.
        uint32_t n = static_cast<uint32_t>(rows - done < block ? rows - done : block);
        for (uint32_t r = 0; r < n; ++r) {
            long i = done + r;
            ids[r] = static_cast<int32_t>(i);
            // Names lie 41 bytes apart, matching the column length given above: row 2 starts at
            // byte 82.
            snprintf(&names[r * 41], 41, "name-%ld", i);
            amount[r] = i * 1.25;
            qty[r] = static_cast<int32_t>(i % 97);
        }
        PRO_SQLDA_Set_DA_Attribute_dh_u32_t(in, TPE_DA_ARRAYSIZE, n, &ca);
        Check(tpe_sqlexecute(tm, db, cur, in, &ca), ca, "insert");
        done += n;
    }
    // The commit counts towards the insert time, as it does on the SQLite side.
    Check(tpe_tm_end_trans(tm, &ca), ca, "commit");
    Rates r;
    r.insert = rows / (Now() - t0);
    PRO_SQLDA_Deallocate(in);

    // Block fetch into column arrays.
    id[0] = 3;
    Check(tpe_set_cursor(tm, db, &cur, id, 1, kSelect, &ca), ca, "set cursor");
    Check(tpe_sqlprepare(tm, db, cur, &ca), ca, "prepare select");
    PRO_SQLDA* out = PRO_SQLDA_Allocate(4, TPE_DA_OUTPUT);
    // The describe must come before the buffers are made, because their sizes follow from the
    // types and lengths it reports.
    Check(tpe_sqldescribe(tm, db, cur, out, &ca), ca, "describe");
    std::vector<std::vector<unsigned char>> bufs(4);
    std::vector<std::vector<int32_t>> inds(4, std::vector<int32_t>(block));
    for (uint32_t c = 0; c < 4; ++c) {
        // A NUMERIC value takes a fixed slot instead of its described length. This same length is
        // set on the descriptor below, so the buffer and the element spacing agree.
        uint32_t len = out->cols[c].type == TPE_TYPE_NUMERIC ? TPE_NUMERIC_SLOT : out->cols[c].length;
        bufs[c].resize(static_cast<size_t>(len) * block);
        PRO_SQLDA_Set_Col_Attribute_void_p(out, TPE_COL_DATA, c + 1, bufs[c].data(), &ca);
        PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(out, TPE_COL_INDICATOR, c + 1, inds[c].data(), &ca);
        PRO_SQLDA_Set_Col_Attribute_dh_u32_t(out, TPE_COL_LENGTH, c + 1, len, &ca);
    }
    PRO_SQLDA_Set_DA_Attribute_dh_u32_t(out, TPE_DA_ARRAYSIZE, block, &ca);
    t0 = Now();
    Check(tpe_sqlopen(tm, db, cur, nullptr, &ca), ca, "open");
    long n = 0, sum = 0;
    for (;;) {
        // Rows are counted before the end code is tested, so rows that arrive together with
        // TPE_NOT_FOUND are not lost.
        int32_t rc = tpe_sqlfetch(tm, db, cur, out, &ca);
        Check(rc, ca, "fetch");
        for (uint32_t i = 0; i < ca.sqlrows_fetched; ++i)
            sum += reinterpret_cast<int32_t*>(bufs[3].data())[i];
        // The conversion to text falls inside the timed part, so a NUMERIC amount lowers the fetch
        // rate by its cost.
        if (out->cols[2].type == TPE_TYPE_NUMERIC) {
            char text[64];
            for (uint32_t i = 0; i < ca.sqlrows_fetched; ++i)
                sum += tpe_value_to_text(TPE_TYPE_NUMERIC, TPE_NUMERIC_SLOT, bufs[2].data() + i * TPE_NUMERIC_SLOT, "",
                                         1, sizeof text, text);
        }
        n += ca.sqlrows_fetched;
        if (rc == TPE_NOT_FOUND)
            break;
    }
    r.fetch = n / (Now() - t0);
    tpe_sqlclose(tm, db, cur, &ca);
    tpe_tm_end_trans(tm, &ca);
    PRO_SQLDA_Deallocate(out);
    tpe_sql_disconnect(0, "bench", &ca);
    // A short read would make the rate meaningless, so it ends the run.
    if (n != rows) {
        fprintf(stderr, "fetched %ld rows of %ld\n", n, rows);
        exit(1);
    }
    if (sum == 42)
        puts("");
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    long rows = argc > 1 ? atol(argv[1]) : 1000000;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    int rounds = argc > 3 ? atoi(argv[3]) : 3;
    g_create = std::string("CREATE TABLE bench_t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), amount ") +
               (argc > 4 ? argv[4] : "DOUBLE PRECISION") + ", qty INTEGER)";
    kCreate = g_create.c_str();
    // Machines are noisy: the best of a few alternating rounds of each.
    Rates nat{0, 0}, lib{0, 0};
    for (int round = 0; round < rounds; ++round) {
        std::string native_path = FreshFile(dir, "esql92-native"), lib_path = FreshFile(dir, "esql92-lib");
        Rates n = Native(native_path, rows);
        Rates l = Library(lib_path, rows, 1000);
        // Insert and fetch are maximised separately, so they may come from different rounds: 500
        // and 900, then 600 and 800, give 600 and 900.
        nat = Rates{std::max(nat.insert, n.insert), std::max(nat.fetch, n.fetch)};
        lib = Rates{std::max(lib.insert, l.insert), std::max(lib.fetch, l.fetch)};
        for (const std::string& p : {native_path, lib_path})
            for (const char* ext : {"", "-wal", "-shm", "-journal"})
                unlink((p + ext).c_str());
    }
    printf("%ld rows, best of %d rounds, amount %s\n", rows, rounds, argc > 4 ? argv[4] : "DOUBLE PRECISION");
    printf("%-28s %14s %14s %8s\n", "phase", "library rows/s", "native rows/s", "ratio");
    // A ratio of 0.80 means the library reaches 80% of the plain SQLite rate.
    printf("%-28s %14.0f %14.0f %8.2f\n", "insert (1000-row arrays)", lib.insert, nat.insert, lib.insert / nat.insert);
    printf("%-28s %14.0f %14.0f %8.2f\n", "fetch (1000-row blocks)", lib.fetch, nat.fetch, lib.fetch / nat.fetch);
    return 0;
}
