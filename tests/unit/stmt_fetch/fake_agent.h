// A fake agent under the cursor library for the fetch road's unit tests: a
// result of a few typed columns held in memory, fetched through slot 19 in
// blocks, statement options kept as properties, and a statement record wired
// to it as the driver core would wire one.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/scrs.h"
#include "stmt/stmt_exec.h"
#include "stmt/stmt_fetch.h"

namespace fake {

struct Cell {
    bool null = false;
    std::string bytes;  // UTF-8, UTF-16 (for VT_WSTR) or raw bytes
    int32_t i = 0;
};

struct Result {
    std::vector<ColDesc> cols;  // name, sql_type, value_type, value_length
    std::vector<std::vector<Cell>> rows;
    size_t pos = 0;
    int fetchCalls = 0;
    std::vector<uint16_t> asked;  // rows asked per slot-19 call
    uint32_t maxShort = 0;        // answer at most this many rows per call (0: all)
    std::map<uint32_t, uint32_t> props;
};

inline Result g;

inline int GetProperty(uint32_t, uint32_t code, void* buffer, uint16_t, uint16_t* lenOut)
{
    auto it = g.props.find(code);
    if (it == g.props.end())
        return 1;
    memcpy(buffer, &it->second, 4);
    if (lenOut)
        *lenOut = 4;
    return 0;
}

inline int SetProperty(uint32_t, uint32_t code, void* value)
{
    uint32_t v;
    memcpy(&v, value, 4);
    if (code == OA_StmtOption(SQL_QUERY_TIMEOUT))
        return ERR_S1C00;
    if (code == OA_StmtOption(SQL_ROWSET_SIZE) && v > 100) {
        g.props[code] = 100;
        return ERR_01S02;
    }
    g.props[code] = v;
    return 0;
}

inline int Describe(uint32_t, uint16_t* count, ColDesc** records)
{
    *count = static_cast<uint16_t>(g.cols.size());
    if (records) {
        *records = ColDesc_Alloc(static_cast<uint32_t>(g.cols.size()));
        for (size_t i = 0; i < g.cols.size(); ++i)
            memcpy(&(*records)[i], &g.cols[i], sizeof(ColDesc));
    }
    return 0;
}

inline int Fetch(uint32_t, uint16_t rows, Dataset* ds)
{
    ++g.fetchCalls;
    g.asked.push_back(rows);
    DS_Free(ds);
    if (DS_DefineFromDescs(g.cols.data(), static_cast<uint16_t>(g.cols.size()), rows, ds) != 0)
        return ERR_S1001;
    uint32_t n = 0;
    uint32_t limit = g.maxShort != 0 && g.maxShort < rows ? g.maxShort : rows;
    while (n < limit && g.pos < g.rows.size()) {
        const auto& row = g.rows[g.pos++];
        for (size_t c = 0; c < row.size(); ++c) {
            DS_Column* col = &ds->columns[c];
            const Cell& cell = row[c];
            if (cell.null) {
                col->ind[n] = DS_IND_NULL;
                continue;
            }
            col->ind[n] = 0;
            unsigned char* p = DS_Cell(col, n);
            switch (col->type) {
            case VT_INTEGER:
                memcpy(p, &cell.i, 4);
                break;
            case VT_CSTR:
            case VT_WSTR:
            case VT_BINARY:
                memcpy(p, cell.bytes.data(), std::min<size_t>(cell.bytes.size(), col->width));
                break;
            case VT_LONGBINARY:
            case VT_LONGCHAR:
                DS_LongStore(col, n, cell.bytes.data(), static_cast<uint32_t>(cell.bytes.size()));
                break;
            default:  // other fixed-size cells: their bytes as given
                memcpy(p, cell.bytes.data(), std::min<size_t>(cell.bytes.size(), col->width));
                break;
            }
        }
        ++n;
    }
    ds->row_count = n;
    return 0;
}

inline ColDesc Col(const char* name, int sqlType, ValueType vt, uint32_t len)
{
    ColDesc d{};
    strncpy(d.name, name, COLDESC_NAME_MAX);
    d.sql_type = sqlType;
    d.value_type = vt;
    d.value_length = len;
    d.column_size = len;
    return d;
}

inline std::string U16(const std::u16string& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), 2 * s.size());
}

// The agent's table and the cursor library over it (installed once).
inline OA_Agent* Binding()
{
    static OpTable table{};
    static OA_Agent binding{0, &table};
    static bool done = false;
    if (!done) {
        table.GetProperty = &GetProperty;
        table.SetProperty = &SetProperty;
        table.DescribeColumns = &Describe;
        table.Fetch = &Fetch;
        SCR_Init(&binding);
        done = true;
    }
    return &binding;
}

// A statement with an open result over the fake agent.
struct Stmt {
    EnvRecord env{};
    DbcRecord dbc{};
    StmtRecord st{};
    SCR_CursorState cursor{};

    explicit Stmt(uint32_t odbcVersion = 3)
    {
        g = Result{};
        env.odbcVersion = odbcVersion;
        dbc.env = &env;
        dbc.cn_hasScrlCurs = 1;
        dbc.cn_hasDynMixCurs = 1;
        dbc.cn_cap1000 = 1;
        dbc.cs.fetchBufferSize = 60;
        st.dbc = &dbc;
        st.agent = Binding();
        st.agentCursor = 7;
        st.cursor = &cursor;
        SCR_InitCursorStateFromStmt(&cursor, 7, 1, st.agent, &st);
        st.state = StmtState::Executed;
        st.stmtFlags = kStmtCursorOpen;
    }
    ~Stmt()
    {
        StmtFetchRelease(&st);
        StmtExecRelease(&st);
        MsgFreeAll(&st.messages);
    }
    StmtRecord* operator->() { return &st; }
    StmtRecord* get() { return &st; }
};

}  // namespace fake
