// Helpers of the Dataset toolkit tests: building Datasets cell by cell and
// reading values back as strings, and a lower operation table whose fetch slot
// produces generated rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dataset/dsc.h"

namespace dst {

struct ColSpec {
    ValueType type;
    uint32_t length;  // DS_ColumnWidth length
};

// An empty Dataset of the given columns with room for `rows` rows.
inline Dataset Make(const std::vector<ColSpec>& cols, uint32_t rows)
{
    Dataset ds;
    EXPECT_EQ(DS_Init(&ds, static_cast<uint16_t>(cols.size())), 0);
    for (size_t i = 0; i < cols.size(); ++i) {
        ds.columns[i].type = cols[i].type;
        ds.columns[i].width = DS_ColumnWidth(cols[i].type, cols[i].length);
    }
    ds.col_count = static_cast<uint16_t>(cols.size());
    EXPECT_EQ(DS_AllocRows(&ds, rows), 0);
    return ds;
}

inline void Bump(Dataset* ds, uint32_t row)
{
    if (row >= ds->row_count)
        ds->row_count = row + 1;
}

inline void SetNull(Dataset* ds, uint32_t row, uint16_t c)
{
    ds->columns[c].ind[row] = DS_IND_NULL;
    Bump(ds, row);
}

inline void SetRaw(Dataset* ds, uint32_t row, uint16_t c, const void* p, size_t n)
{
    DS_Column* col = &ds->columns[c];
    ASSERT_LE(n, col->width);
    memcpy(DS_Cell(col, row), p, n);
    col->ind[row] = DS_IND_VALUE;
    Bump(ds, row);
}

template <typename T>
void SetNum(Dataset* ds, uint32_t row, uint16_t c, T v)
{
    SetRaw(ds, row, c, &v, sizeof v);
}

inline int32_t GetInt(const Dataset* ds, uint32_t row, uint16_t c)
{
    int32_t v;
    memcpy(&v, DS_Cell(&ds->columns[c], row), 4);
    return v;
}

// Text (or bytes) of a character cell of any narrow type: 1, 14, 15, 16, 17,
// 18 to 23. Long values through DS_LongStore; others laid out in the cell.
inline void SetText(Dataset* ds, uint32_t row, uint16_t c, const std::string& s)
{
    DS_Column* col = &ds->columns[c];
    unsigned char* cell = DS_Cell(col, row);
    if (!DS_IsLongType(col->type))
        memset(cell, 0, col->width);
    switch (col->type) {
    case VT_LONGCHAR:
    case VT_LONGBINARY:
        ASSERT_EQ(DS_LongStore(col, row, s.data(), static_cast<uint32_t>(s.size())), 0);
        break;
    case VT_VARCHAR8:
    case VT_VARBIN8:
        cell[0] = static_cast<unsigned char>(s.size());
        memcpy(cell + 1, s.data(), s.size());
        break;
    case VT_VARCHAR16:
    case VT_VARBIN16: {
        uint16_t n = static_cast<uint16_t>(s.size());
        memcpy(cell, &n, 2);
        memcpy(cell + 2, s.data(), s.size());
        break;
    }
    case VT_VARCHAR32:
    case VT_VARBIN32: {
        uint32_t n = static_cast<uint32_t>(s.size());
        memcpy(cell, &n, 4);
        memcpy(cell + 4, s.data(), s.size());
        break;
    }
    default:
        ASSERT_LE(s.size(), col->width);
        memcpy(cell, s.data(), s.size());
    }
    col->ind[row] = DS_IND_VALUE;
    Bump(ds, row);
}

// Wide text of a cell of type 24, 25, 26 or 27.
inline void SetWide(Dataset* ds, uint32_t row, uint16_t c, const std::u16string& s)
{
    DS_Column* col = &ds->columns[c];
    unsigned char* cell = DS_Cell(col, row);
    if (col->type == VT_LONGWCHAR) {
        ASSERT_EQ(DS_LongStore(col, row, s.data(), static_cast<uint32_t>(s.size())), 0);
    } else if (col->type == VT_WVARCHAR32) {
        memset(cell, 0, col->width);
        uint32_t n = static_cast<uint32_t>(s.size());
        memcpy(cell, &n, 4);
        memcpy(cell + 4, s.data(), 2 * s.size());
    } else {
        memset(cell, 0, col->width);
        ASSERT_LE(2 * s.size(), col->width);
        memcpy(cell, s.data(), 2 * s.size());
    }
    col->ind[row] = DS_IND_VALUE;
    Bump(ds, row);
}

// The value of a cell as DS_CellGet gives it; "<NULL>" for a NULL cell.
inline std::string Get(const Dataset* ds, uint32_t row, uint16_t c)
{
    if (DS_IsNullInd(ds->columns[c].ind[row]))
        return "<NULL>";
    const unsigned char* v;
    uint32_t n;
    DS_CellValue(&ds->columns[c], row, &v, &n);
    return std::string(reinterpret_cast<const char*>(v), n);
}

inline std::u16string GetWide(const Dataset* ds, uint32_t row, uint16_t c)
{
    std::string b = Get(ds, row, c);
    std::u16string w(b.size() / 2, u'\0');
    memcpy(w.data(), b.data(), w.size() * 2);
    return w;
}

inline const void* LongPtr(const Dataset* ds, uint32_t row, uint16_t c) { return DS_LongGet(&ds->columns[c], row).ptr; }

// ---------------------------------------------------------------------------
// A lower operation table whose fetch (slot 19) produces generated rows.
// Columns: 0 id INTEGER (the row number), 1 name CSTR(40) "row<n>" (NULL for
// every 7th row), 2 note LONGCHAR: "n<n>" ("" for every 5th row, NULL for
// every 11th). A generator may fail with a code after a number of batches.
// ---------------------------------------------------------------------------
struct Generator {
    uint32_t total = 0;
    uint32_t produced = 0;
    uint32_t batches = 0;
    int fail_at_batch = -1;  // batch number that answers fail_code
    int fail_code = 15;
    uint16_t max_rows_seen = 0;
};

inline std::map<uint32_t, Generator>& Generators()
{
    static std::map<uint32_t, Generator> g;
    return g;
}

inline std::string NameOf(uint32_t r) { return "row" + std::to_string(r); }
inline std::string NoteOf(uint32_t r) { return r % 5 == 0 ? "" : "n" + std::to_string(r); }

inline int FakeFetch(uint32_t cursor, uint16_t max_rows, Dataset* out)
{
    Generator& g = Generators()[cursor];
    if (max_rows > g.max_rows_seen)
        g.max_rows_seen = max_rows;
    // As the agent does, a Dataset given back from the last batch is reused:
    // whatever it holds goes first.
    DS_Free(out);
    if (static_cast<int>(g.batches++) == g.fail_at_batch) {
        DS_Init(out, 0);
        return g.fail_code;
    }
    uint32_t n = g.total - g.produced;
    if (n > max_rows)
        n = max_rows;
    if (n == 0) {
        DS_Init(out, 0);  // the end: an empty Dataset
        return 0;
    }
    *out = Make({{VT_INTEGER, 0}, {VT_CSTR, 40}, {VT_LONGCHAR, 0}}, n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t r = g.produced + i;
        SetNum<int32_t>(out, i, 0, static_cast<int32_t>(r));
        if (r % 7 == 0)
            SetNull(out, i, 1);
        else
            SetText(out, i, 1, NameOf(r));
        if (r % 11 == 0)
            SetNull(out, i, 2);
        else
            SetText(out, i, 2, NoteOf(r));
    }
    g.produced += n;
    return 0;
}

// Checks that row i of ds holds generated row r.
inline void ExpectGenerated(const Dataset* ds, uint32_t i, uint32_t r)
{
    ASSERT_EQ(GetInt(ds, i, 0), static_cast<int32_t>(r)) << "row " << i;
    EXPECT_EQ(Get(ds, i, 1), r % 7 == 0 ? "<NULL>" : NameOf(r)) << "row " << r;
    EXPECT_EQ(Get(ds, i, 2), r % 11 == 0 ? "<NULL>" : NoteOf(r)) << "row " << r;
}

struct FakeLower {
    OpTable table{};
    OA_Agent agent{0, &table};
    FakeLower() { table.Fetch = &FakeFetch; }
};

// A cursor id with a fresh generator of `total` rows.
inline uint32_t NewCursor(uint32_t total)
{
    static uint32_t next = 1;
    uint32_t id = next++;
    Generators()[id] = Generator{};
    Generators()[id].total = total;
    return id;
}

}  // namespace dst
