// libFuzzer target over the SQL scanner, parser, analysis and probes (built
// with -DKV_FUZZ=ON by clang only; the unit test runs the same checks on
// bounded random inputs). Run, for a minute:
//   ./libsrc/scrs/fuzz_scsql -max_total_time=60 -max_len=512
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string sql(reinterpret_cast<const char*>(data), size);  // analysed up to a NUL byte
    const std::string problem = scsql_fuzz::check(sql.c_str());
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        abort();
    }
    return 0;
}
