// Static result set benchmark: a result of the benchmark table's shape
// (id INTEGER, name VARCHAR(40), amount DOUBLE PRECISION, qty INTEGER) is
// filled through a lower fetch that generates rows, spilled to the dataset
// cache's files (without a memory budget: every row beyond 5,000 goes there),
// then read start to end in runs of rows and at random positions: the cost
// of the files' road alone. Prints rows/s of each phase, the files' sizes and
// the peak RSS.
//
//   bench_dsc_static [ROWS [RUN]]     defaults: 10000000 rows, runs of 1000
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "dataset/dsc.h"

namespace {

uint32_t g_total = 0;
uint32_t g_made = 0;

// Slot 19 of the fake lower table.
int GenFetch(uint32_t, uint16_t max_rows, Dataset* out)
{
    DS_Init(out, 4);
    const ValueType types[4] = {VT_INTEGER, VT_CSTR, VT_DOUBLE, VT_INTEGER};
    const uint32_t lens[4] = {0, 40, 0, 0};
    for (int c = 0; c < 4; ++c) {
        out->columns[c].type = types[c];
        out->columns[c].width = DS_ColumnWidth(types[c], lens[c]);
    }
    out->col_count = 4;
    uint32_t n = g_total - g_made < max_rows ? g_total - g_made : max_rows;
    if (n == 0) {
        DS_Free(out);
        return 0;
    }
    if (DS_AllocRows(out, n) != 0)
        return 16;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t id = static_cast<int32_t>(g_made + i);
        double amount = id * 0.25;
        int32_t qty = id % 1000;
        memcpy(DS_Cell(&out->columns[0], i), &id, 4);
        char* name = reinterpret_cast<char*>(DS_Cell(&out->columns[1], i));
        memcpy(name, "name-", 5);
        for (int k = 0, v = id; k < 10; ++k, v /= 10)
            name[14 - k] = static_cast<char>('0' + v % 10);
        memcpy(DS_Cell(&out->columns[2], i), &amount, 8);
        memcpy(DS_Cell(&out->columns[3], i), &qty, 4);
        for (int c = 0; c < 4; ++c)
            out->columns[c].ind[i] = DS_IND_VALUE;
    }
    out->row_count = n;
    g_made += n;
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long PeakRssKb()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long long FileSize(FILE* f)
{
    struct stat st;
    return f && fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    g_total = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 10000000u;
    const uint32_t run = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)) : 1000u;
    OpTable table{};
    table.Fetch = &GenFetch;
    OA_Agent lower{0, &table};

    SS_Rec* ss = nullptr;
    if (SS_Open(&ss) != 0)
        return 1;
    auto t0 = std::chrono::steady_clock::now();
    uint32_t count = 0;
    int rc = SS_GetRsltSet(ss, &lower, 1, &count);
    double fill = Seconds(t0);
    if (rc != 0 || count != g_total) {
        fprintf(stderr, "fill failed: code %d, %u of %u rows\n", rc, count, g_total);
        return 1;
    }
    printf("fill        %u rows  %.3f s  %.0f rows/s  (spilled: %s)\n", count, fill, count / fill,
           ss->cache.state == DSC_SPILLED ? "yes" : "no");
    printf("files       data %.1f MB  index %.1f MB\n", FileSize(ss->cache.data) / 1e6,
           FileSize(ss->cache.index) / 1e6);

    // Start to end in runs of `run` rows.
    Dataset* out = nullptr;
    uint64_t rows = 0, check = 0;
    t0 = std::chrono::steady_clock::now();
    for (;;) {
        if (SS_Fetch(ss, -1, run, &out) != 0) {
            fprintf(stderr, "fetch failed at row %llu\n", static_cast<unsigned long long>(rows));
            return 1;
        }
        if (out->row_count == 0)
            break;
        for (uint32_t i = 0; i < out->row_count; ++i) {
            int32_t id;
            memcpy(&id, DS_Cell(&out->columns[0], i), 4);
            if (static_cast<uint64_t>(id) != rows + i) {
                fprintf(stderr, "row %llu holds id %d\n", static_cast<unsigned long long>(rows + i), id);
                return 1;
            }
            check += static_cast<uint64_t>(id);
        }
        rows += out->row_count;
    }
    double seq = Seconds(t0);
    printf("sequential  %llu rows  %.3f s  %.0f rows/s  (runs of %u)\n", static_cast<unsigned long long>(rows), seq,
           rows / seq, run);
    if (rows != g_total)
        return 1;

    // Runs at random positions: mostly blocks not read yet.
    std::mt19937 rng(42);
    const int probes = 2000;
    uint64_t random_rows = 0;
    t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < probes; ++k) {
        int32_t start = static_cast<int32_t>(rng() % g_total);
        if (SS_Fetch(ss, start, run, &out) != 0)
            return 1;
        random_rows += out->row_count;
    }
    double rnd = Seconds(t0);
    printf("random      %d runs  %.3f s  %.0f runs/s  %.0f rows/s\n", probes, rnd, probes / rnd, random_rows / rnd);
    printf("peak RSS    %.1f MB\n", PeakRssKb() / 1024.0);
    DS_Delete(out);
    SS_Close(&ss);
    return check == 0 && g_total > 1 ? 1 : 0;
}
