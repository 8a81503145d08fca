// scrs/cursors/sc_dynamic.h: dynamic cursors of the cursor library.
//
// A dynamic cursor holds no keyset: each rowset is found by a seek query that
// continues the result after (or before) the rows of the current rowset, so
// rows that others insert, change or delete are seen as the cursor scrolls.
// The seek query is the application's query with the key columns and the
// ORDER BY items that are no key columns as its select list, the key columns
// appended to its ORDER BY (a total order), and a predicate that keeps only
// the rows past a boundary row:
//   ( c1 > ? OR c1 = ? AND c2 > ? OR ... )
// over the seek columns (the ORDER BY items, then the key columns the ORDER BY
// does not name), with "<" for a descending column and the directions swapped
// for a backward scan, whose ORDER BY is reversed. NULLs compare as the
// database sorts them (high: after every value in ascending order). The rows
// of the rowset are then read by key through the keyset machinery
// (KS_FetchRowset) and placed by the key they carry; a row that vanished in
// between makes the whole rowset be sought again (three attempts, then IM920).
//
// Positioning follows the ODBC rules of SQLFetchScroll: NEXT, PRIOR, FIRST,
// LAST, RELATIVE and ABSOLUTE (row numbers counted in the result as it stands
// at the fetch). Bookmarks are not served on a dynamic cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/dataset.h"
#include "scrs/keys/sc_keyset.h"
#include "scrs/keys/sc_tables.h"

struct RowsetCache;

// Marks an orientation that SCR_FetchScroll hands to the library's rowset
// fetch for a dynamic cursor (the offset travels in the start argument);
// without it the call re-reads the current rowset (SQLSetPos REFRESH).
inline constexpr uint16_t DYN_ORIENTATION_MARK = 0x4000;

struct DYN_Cursor;

// Where a seeking cursor stands.
enum class DYN_Place : uint8_t { kBefore, kOn, kAfter };

// Creates the state of a dynamic cursor over a keyset state that holds the
// key columns (borrowed; it reads the rows by key and keeps the parameters).
// items: the statement's ORDER BY items. 0 or ERR_S1001.
int DYN_Open(DYN_Cursor** out, KS_Cursor* kc, const std::vector<ScOrderByItem>& items);
// Frees the seek cursor and the state; nothing for null.
void DYN_Close(DYN_Cursor** d);
// Back before the first row (at execute and close).
void DYN_Reset(DYN_Cursor* d);

// The rowset of `orientation` (SQL_FETCH_*) and `offset` with up to n rows
// into *cache (a new rowset cache of n rows); *rowsOut receives its rows.
// 0; ERR_01S06 for a rowset moved to the first row; ERR_IM910 before the
// start, ERR_IM911 after the end (no rowset); ERR_S1106 for an orientation a
// dynamic cursor does not serve; ERR_IM920 when rows kept vanishing; or the
// agent's code.
int DYN_Fetch(DYN_Cursor* d, uint16_t orientation, int64_t offset, uint32_t n, RowsetCache** cache, uint32_t* rowsOut);

// The seek machinery for a cursor that keeps a block of rows (mixed
// cursors). DYN_Locate finds, by the ODBC rules for rowsets of n rows, the
// rowset that `orientation` and `offset` lead to from `where` (kOn: the seek
// rows of the current rowset in `rowset`) and gives the seek rows from its
// first row on, up to `take` of them (LAST: its n rows), in result order;
// *rows null when there is no such rowset, *code then ERR_IM910 or ERR_IM911.
// *code ERR_01S06 for a rowset moved to the first row. 0, ERR_S1106 for
// BOOKMARK, or the agent's code.
int DYN_Locate(DYN_Cursor* d, const Dataset* rowset, DYN_Place where, uint16_t orientation, int64_t offset, uint32_t n,
               uint32_t take, Dataset** rows, int* code);
// The seek rows that follow row r of *bound (backward: that precede it), the
// row itself with `inclusive`, `skip` of them passed over and up to `take`
// kept, in result order; *out null when none. *seen (may be null): rows the
// scan gave. 0 or the agent's code.
int DYN_SeekRows(DYN_Cursor* d, bool backward, const Dataset* bound, uint32_t r, bool inclusive, uint64_t skip,
                 uint32_t take, Dataset** out, uint64_t* seen);

// The seek predicate of one scan (exposed for unit tests). names: the seek
// columns as generated SQL names them; desc / nullable per column; isNull per
// boundary value; backward: a scan in the reverse order; inclusive: the
// boundary row itself is kept; nullsHigh: NULLs sort after every value in
// ascending order. *params receives, per "?" in order, the seek column whose
// boundary value it takes. An empty text: no row can follow.
struct DYN_SeekColumn {
    std::string name;
    bool desc = false;
    bool nullable = true;
};
std::string DYN_SeekPredicate(const std::vector<DYN_SeekColumn>& cols, const std::vector<bool>& isNull, bool backward,
                              bool inclusive, bool nullsHigh, std::vector<uint16_t>* params);
