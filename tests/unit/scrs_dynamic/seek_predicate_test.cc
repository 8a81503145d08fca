// The seek predicate of dynamic cursors: which rows follow a boundary row
// over ascending and descending columns, with NULL boundary values on a
// database that sorts NULLs high (and one that sorts them low), forward and
// backward, and the parameter each "?" takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/cursors/sc_dynamic.h"

namespace seek_predicate_test {

namespace {

struct Case {
    const char* what;
    std::vector<DYN_SeekColumn> cols;
    std::vector<bool> isNull;
    bool backward;
    bool inclusive;
    bool nullsHigh;
    std::string text;
    std::vector<uint16_t> params;
};

TEST(SeekPredicate, Cases)
{
    const DYN_SeekColumn a{"A", false, true}, aDesc{"A", true, true}, k{"K", false, false};
    const Case cases[] = {
        {"key alone, forward", {k}, {false}, false, false, true, "K > ?", {0}},
        {"key alone, backward", {k}, {false}, true, false, true, "K < ?", {0}},
        {"key alone, the row itself kept", {k}, {false}, false, true, true, "K > ? OR K = ?", {0, 0}},
        // NULLs follow every value of an ascending column scanned forward.
        {"asc value, forward",
         {a, k},
         {false, false},
         false,
         false,
         true,
         "(A > ? OR A IS NULL) OR A = ? AND K > ?",
         {0, 0, 1}},
        {"asc value, backward", {a, k}, {false, false}, true, false, true, "A < ? OR A = ? AND K < ?", {0, 0, 1}},
        // Only NULLs follow a NULL: the term on A is left out.
        {"asc NULL, forward", {a, k}, {true, false}, false, false, true, "A IS NULL AND K > ?", {1}},
        {"asc NULL, backward", {a, k}, {true, false}, true, false, true, "A IS NOT NULL OR A IS NULL AND K < ?", {1}},
        // Descending: NULLs (high) come first.
        {"desc value, forward", {aDesc, k}, {false, false}, false, false, true, "A < ? OR A = ? AND K > ?", {0, 0, 1}},
        {"desc value, backward",
         {aDesc, k},
         {false, false},
         true,
         false,
         true,
         "(A > ? OR A IS NULL) OR A = ? AND K < ?",
         {0, 0, 1}},
        {"desc NULL, forward",
         {aDesc, k},
         {true, false},
         false,
         false,
         true,
         "A IS NOT NULL OR A IS NULL AND K > ?",
         {1}},
        {"desc NULL, backward", {aDesc, k}, {true, false}, true, false, true, "A IS NULL AND K < ?", {1}},
        // A database that sorts NULLs low.
        {"asc NULL, forward, NULLs low",
         {a, k},
         {true, false},
         false,
         false,
         false,
         "A IS NOT NULL OR A IS NULL AND K > ?",
         {1}},
        {"asc value, forward, NULLs low",
         {a, k},
         {false, false},
         false,
         false,
         false,
         "A > ? OR A = ? AND K > ?",
         {0, 0, 1}},
        {"asc NULL, inclusive",
         {a, k},
         {true, false},
         false,
         true,
         true,
         "A IS NULL AND K > ? OR A IS NULL AND K = ?",
         {1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> params;
        EXPECT_EQ(DYN_SeekPredicate(c.cols, c.isNull, c.backward, c.inclusive, c.nullsHigh, &params), c.text) << c.what;
        EXPECT_EQ(params, c.params) << c.what;
    }
}

}  // namespace

}  // namespace seek_predicate_test
