// Exact decimal values: NUMERIC columns too wide for a double keep their
// values as canonical decimal text ("-123.40": sign, integer digits, point,
// exactly `scale` fraction digits).  This file reads such texts (and any plain
// number text, exponent included) without going through a double, rounds
// them to a scale, writes them back and compares them by value.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace esql {

// The declared type a NUMERIC(p,s) column of more than kDoubleDigits digits
// gets in the database: "NUMERIC_TEXT(p,s)" (its name gives text affinity),
// with the collation kDecCollation that orders its texts by value.
constexpr const char* kExactTypeName = "NUMERIC_TEXT";
constexpr const char* kDecCollation = "esql_decimal";
// Digits that a double holds exactly after rounding to a column's scale:
// NUMERIC columns up to this precision keep doubles.
constexpr uint32_t kDoubleDigits = 15;
// Longest canonical text of a NUMERIC(50,s) value: sign, "0.", 50 digits.
constexpr size_t kMaxDecimalText = 53;
// Longest decimal text the routines below write at all.
constexpr size_t kMaxDecimalDigits = 400;

// A parsed number: value = (neg ? -1 : 1) * 0.D * 10^adj, where D, the
// significant digits without leading or trailing zeros, is the part a[0..na)
// followed by b[0..nb) (pointers into the parsed text).  Zero has no digits.
struct DecView {
    bool neg = false;
    const char* a = nullptr;
    size_t na = 0;
    const char* b = nullptr;
    size_t nb = 0;
    int64_t adj = 0;
    size_t size() const { return na + nb; }
    char at(size_t i) const { return i < na ? a[i] : b[i - na]; }
    bool zero() const { return na + nb == 0; }
};

// Reads "[blanks][+|-]digits[.digits][e[+|-]digits][blanks]" (at least one
// digit, the point optional on either side).  False for anything else.
bool DecParse(const char* s, size_t n, DecView* out);
// -1, 0 or 1 by value.
int DecCompare(const DecView& x, const DecView& y);
// Writes the canonical text of `v` with `scale` fraction digits: rounded half
// away from zero when `round`, otherwise with more fraction digits where the
// value has them.  TPE_E_RANGE when the value has more than `max_int` integer
// digits (negative: no limit) or its text would be longer than `max_len`.
// Texts longer than kMaxDecimalDigits are refused as out of range.
int32_t DecFormat(const DecView& v, int scale, bool round, int max_int, size_t max_len, std::string* out);
// The same into out[0..cap) with its NUL; *len = its length.
int32_t DecFormatTo(const DecView& v, int scale, bool round, int max_int, char* out, size_t cap, size_t* len);
// Parses `text` and writes it canonically rounded to NUMERIC(p,s): 0,
// TPE_E_NUMBER for a text that is no number, TPE_E_RANGE for one with more
// than p-s integer digits.
int32_t DecCanonical(const char* text, size_t n, uint32_t precision, int scale, std::string* out);
// Registers the collation and the function esql_numeric(x, p, s) (x as
// canonical NUMERIC(p,s) text; the dialect's CAST to a wide NUMERIC).
void RegisterDecimal(sqlite3* db);

}  // namespace esql
