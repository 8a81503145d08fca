// The agent's fetch road: rows per second through slot 19 in blocks, and the
// resident memory while a long result is read forward.
//
//   bench_agent_fetch [rows] [block] [passes]   (defaults 1000000, 1000, 1; the last pass is reported)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dataset/dsc.h"
#include "drv_pro9/agent.h"

namespace {

// Builds a throwaway table through the agent's own calls, then times SELECT passes over it with a
// single cursor serving every statement. OA_AllocEnv, OA_Connect and AllocCursor must run in that
// order, since each gives the handle the next one needs, and teardown goes the opposite way. One
// Dataset receives every fetched block. The exit status is 0 only if the last pass read exactly
// the requested number of rows.
long RssKb()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long kb = -1;
    // The value is in kB: atol skips the blanks after the label and stops at the unit. With no
    // such line the result stays -1.
    while (fgets(line, sizeof line, f) != nullptr)
        if (strncmp(line, "VmRSS:", 6) == 0)
            kb = atol(line + 6);
    fclose(f);
    return kb;
}

const OpTable& AgentOps() { return *OA_OwnOpTable(); }

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t rows = argc > 1 ? static_cast<uint32_t>(atol(argv[1])) : 1000000;
    const uint16_t block = argc > 2 ? static_cast<uint16_t>(atoi(argv[2])) : 1000;
    std::string db = "/tmp/bench_agent_fetch_" + std::to_string(getpid()) + ".db";
    if (FILE* f = fopen(db.c_str(), "wb"))
        fclose(f);
    uint32_t env = 0, conn = 0, cur = 0;
    OA_AllocEnv(nullptr, &env);
    OA_ConnectArgs args{};
    char empty[] = "", user[] = "u", pw[] = "p";
    args.options = empty;
    args.database = db.data();
    args.serverOptions = empty;
    args.user = user;
    args.password = pw;
    if (OA_Connect(env, &args, &conn) != 0) {
        fprintf(stderr, "connect failed\n");
        return 1;
    }
    AgentOps().AllocCursor(conn, &cur);
    auto exec = AgentOps().ExecDirect;
    exec(cur, "CREATE TABLE b (k INTEGER, d FLOAT, v VARCHAR(20))", nullptr, 0, nullptr);
    // Filled in batches of parameter rows.
    const uint32_t batch = 10000;
    // With 25000 rows the batches hold 10000, 10000 and 5000 rows.
    for (uint32_t done = 0; done < rows; done += batch) {
        uint32_t n = rows - done < batch ? rows - done : batch;
        Dataset* ps = DS_New();
        DS_Init(ps, 3);
        ps->columns[0] = DS_Column{VT_INTEGER, 4, nullptr, nullptr};
        ps->columns[1] = DS_Column{VT_DOUBLE, 8, nullptr, nullptr};
        // 21 bytes hold the 20 characters of VARCHAR(20) and the terminating zero, the same limit
        // snprintf gets below.
        ps->columns[2] = DS_Column{VT_CSTR, 21, nullptr, nullptr};
        ps->col_count = 3;
        DS_AllocRows(ps, n);
        ps->row_count = n;
        for (uint32_t r = 0; r < n; ++r) {
            int32_t k = static_cast<int32_t>(done + r);
            double d = k * 0.5;
            memcpy(DS_Cell(&ps->columns[0], r), &k, 4);
            memcpy(DS_Cell(&ps->columns[1], r), &d, 8);
            snprintf(reinterpret_cast<char*>(DS_Cell(&ps->columns[2], r)), 21, "row %d", k);
            for (int c = 0; c < 3; ++c)
                ps->columns[c].ind[r] = 0;
        }
        // Only the first batch passes the INSERT text; later ones pass null with new parameter
        // rows, so no other statement may use this cursor in between.
        if (exec(cur, done == 0 ? "INSERT INTO b VALUES (?, ?, ?)" : nullptr, ps, 0, nullptr) != 0) {
            fprintf(stderr, "insert failed\n");
            return 1;
        }
    }
    const int passes = argc > 3 ? atoi(argv[3]) : 1;
    Dataset ds{};
    uint64_t got = 0, sum = 0;
    long rssStart = -1, rssEnd = -1;
    double secs = 0;
    auto fetch = AgentOps().Fetch;
    for (int pass = 0; pass < passes; ++pass) {
        got = sum = 0;
        // The clock starts before the SELECT, so the rate includes its execution and the summing
        // below.
        auto t0 = std::chrono::steady_clock::now();
        exec(cur, "SELECT k, d, v FROM b", nullptr, 0, nullptr);
        for (;;) {
            // An error ends the loop just like the empty block at the end; the row count in the
            // exit status tells them apart.
            if (fetch(cur, block, &ds) != 0 || ds.row_count == 0)
                break;
            for (uint32_t r = 0; r < ds.row_count; ++r) {
                int32_t k;
                memcpy(&k, DS_Cell(&ds.columns[0], r), 4);
                // For 1000000 rows the sum is 499999500000, too large for 32 bits.
                sum += static_cast<uint32_t>(k);
            }
            got += ds.row_count;
            // Sampled once, in the first pass, while rssEnd is taken again in each pass.
            if (rssStart < 0 && got >= rows / 10)
                rssStart = RssKb();
        }
        rssEnd = RssKb();
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    printf("rows %llu in %.3f s: %.0f rows/s (block %u); RSS %ld kB after 10%%, %ld kB at the end (sum %llu)\n",
           static_cast<unsigned long long>(got), secs, got / secs, block, rssStart, rssEnd,
           static_cast<unsigned long long>(sum));
    DS_Free(&ds);
    AgentOps().FreeCursor(cur);
    OA_Disconnect(conn);
    OA_FreeEnv(env);
    remove(db.c_str());
    return got == rows ? 0 : 1;
}
