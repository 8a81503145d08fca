// Helpers of the agent statement tests: a connection with one cursor, slots
// called through the agent's own table, parameter Datasets and fetched rows
// rendered as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../drv_conn/agent_fixture.h"
#include "dataset/dsc.h"
#include "util/util.h"

namespace stmttest {

using namespace agenttest;

// The agent's own table, below the cursor library.
inline const OpTable& AgentOps() { return *OA_OwnOpTable(); }

using Row = std::vector<std::string>;

// The indicator is tested before the cell is read, so a null of any type gives "NULL" and its
// bytes are never looked at. A VT_CSTR holding the text NULL renders the same, so expected values
// must not rely on telling the two apart.
inline std::string Cell(const DS_Column& col, uint32_t r)
{
    if (DS_IsNullInd(col.ind[r]))
        return "NULL";
    const unsigned char* p = DS_Cell(&col, r);
    char buf[96];
    switch (col.type) {
    case VT_CSTR:
        return reinterpret_cast<const char*>(p);
    case VT_WSTR: {
        const auto* w = reinterpret_cast<const char16_t*>(p);
        size_t n = 0;
        while (w[n] != 0)
            ++n;
        // One UTF-16 unit becomes at most 3 UTF-8 bytes (a surrogate pair makes 4 from two units),
        // so n * 3 + 1 leaves room for a terminator as well. The second resize cuts the string to
        // the length the conversion returns.
        std::string out(n * 3 + 1, '\0');
        out.resize(utf16_to_utf8(w, n, out.data(), out.size(), nullptr));
        return out;
    }
    case VT_UTINYINT:
        return std::to_string(p[0]);
    case VT_TINYINT:
        return std::to_string(static_cast<int8_t>(p[0]));
    case VT_SMALLINT: {
        int16_t v;
        memcpy(&v, p, 2);
        return std::to_string(v);
    }
    case VT_INTEGER: {
        int32_t v;
        memcpy(&v, p, 4);
        return std::to_string(v);
    }
    case VT_REAL: {
        float v;
        memcpy(&v, p, 4);
        snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
    case VT_DOUBLE: {
        double v;
        memcpy(&v, p, 8);
        // %g keeps six significant digits: 1234567.0 renders as "1.23457e+06".
        snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
    case VT_DATE: {
        DS_Date d;
        memcpy(&d, p, sizeof d);
        snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
        return buf;
    }
    case VT_TIME: {
        DS_Time t;
        memcpy(&t, p, sizeof t);
        snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.hour, t.minute, t.second);
        return buf;
    }
    case VT_TIMESTAMP: {
        DS_Timestamp t;
        memcpy(&t, p, sizeof t);
        // The fraction is padded to nine digits, so 5 prints as ".000000005".
        snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute,
                 t.second, t.fraction);
        return buf;
    }
    case VT_LONGBINARY: {
        // A long cell is reached through a pointer and a length. Two hex digits per byte: 0x0A
        // 0xFF gives "0AFF", and length 0 gives an empty string, not "NULL".
        DS_LongCell lc = DS_LongGet(&col, r);
        std::string out;
        for (uint32_t i = 0; i < lc.length; ++i) {
            snprintf(buf, sizeof buf, "%02X", static_cast<const unsigned char*>(lc.ptr)[i]);
            out += buf;
        }
        return out;
    }
    default:
        return "?type" + std::to_string(col.type);
    }
}

// A parameter Dataset of `rows` rows with one column per (type, width).
inline Dataset* Params(std::initializer_list<std::pair<ValueType, uint32_t>> cols, uint32_t rows = 1)
{
    Dataset* ds = DS_New();
    DS_Init(ds, static_cast<uint16_t>(cols.size()));
    uint16_t i = 0;
    for (auto [type, length] : cols) {
        // Type and width go in before DS_AllocRows is called. The values and their indicators come
        // later, through Put and PutText.
        ds->columns[i].type = type;
        ds->columns[i].width = DS_ColumnWidth(type, length);
        ++i;
    }
    ds->col_count = i;
    EXPECT_EQ(DS_AllocRows(ds, rows), 0);
    ds->row_count = rows;
    return ds;
}

// Copies sizeof(T) bytes with no check against the column, so T must match its type: int32_t for
// VT_INTEGER, not a 64-bit integer. Indicator 0 marks the cell as not null.
template <class T>
void Put(Dataset* ds, uint16_t col, uint32_t row, const T& value)
{
    memcpy(DS_Cell(&ds->columns[col], row), &value, sizeof value);
    ds->columns[col].ind[row] = 0;
}

// The terminator is copied too and the width is not checked: 10 characters need a column of 11
// bytes.
inline void PutText(Dataset* ds, uint16_t col, uint32_t row, const std::string& text)
{
    DS_Column* c = &ds->columns[col];
    memcpy(DS_Cell(c, row), text.c_str(), text.size() + 1);
    c->ind[row] = 0;
}

// Each test gets a new database, a connection and one cursor. A derived fixture changes the
// connection by overriding WideConn or Options, which SetUp reads before it connects.
struct StmtTest : AgentTest {
    Opened o;
    uint32_t cur = 0;
    virtual bool WideConn() const { return false; }
    virtual ConnOptions Options() const { return {}; }

    void SetUp() override
    {
        AgentTest::SetUp();
        o = Connect(env, kv::FreshDb(), Options(), false, nullptr, "u", "p", WideConn());
        ASSERT_EQ(o.rc, 0);
        ASSERT_EQ(AgentOps().AllocCursor(o.handle, &cur), 0);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the cursor goes while its connection is still there, and the
        // base fixture goes last.
        EXPECT_EQ(AgentOps().FreeCursor(cur), 0);
        EXPECT_EQ(OA_Disconnect(o.handle), 0);
        AgentTest::TearDown();
    }

    OA_Cursor* C() const { return OA_LookupCursor(cur); }

    // Handle 0 in `on` selects the fixture's own cursor. Parameters go without descriptions here
    // (count 0, null pointer).
    int Run(const char* sql, Dataset* params = nullptr, uint32_t on = 0)
    {
        return AgentOps().ExecDirect(on ? on : cur, sql, params, 0, nullptr);
    }

    // Every remaining row, fetched `block` rows at a time.
    std::vector<Row> All(uint16_t block = 100, uint32_t on = 0)
    {
        std::vector<Row> rows;
        // One Dataset serves all fetches and is freed once after the loop, on both ways out. A
        // block of 0 rows ends the result; a failed fetch fails the test and returns the rows read
        // so far.
        Dataset ds{};
        for (;;) {
            int rc = AgentOps().Fetch(on ? on : cur, block, &ds);
            EXPECT_EQ(rc, 0);
            if (rc != 0 || ds.row_count == 0)
                break;
            for (uint32_t r = 0; r < ds.row_count; ++r) {
                Row row;
                for (uint16_t c = 0; c < ds.col_count; ++c)
                    row.push_back(Cell(ds.columns[c], r));
                rows.push_back(row);
            }
        }
        DS_Free(&ds);
        return rows;
    }

    // A failed statement is reported with its text, but the fetch still runs, so a second failure
    // may follow the first.
    std::vector<Row> Query(const char* sql)
    {
        EXPECT_EQ(Run(sql), 0) << sql;
        return All();
    }
};

}  // namespace stmttest
