// The project's simple Unicode case mappings (scripts/gen-casemap writes
// casemap.inc) and their lookup. Header-only, so that the embedded database
// library, which links nothing of the driver's, folds letters exactly as the
// driver does.
#pragma once

#include <cstddef>

namespace casemap {

struct CaseMapEntry {
    char32_t from, to;
};

#include "casemap.inc"

template <size_t N>
char32_t Lookup(const CaseMapEntry (&table)[N], char32_t c)
{
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (table[mid].from == c)
            return table[mid].to;
        if (table[mid].from < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return c;
}

inline char32_t ToUpper(char32_t c) { return Lookup(kUpperMap, c); }
inline char32_t ToLower(char32_t c) { return Lookup(kLowerMap, c); }

}  // namespace casemap
