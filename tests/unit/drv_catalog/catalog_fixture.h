// Catalog tests at the agent level: a database holding tables of every type,
// a view, a composite primary key, a unique index, a two-column foreign key
// and names with "_", "%" and "'"; catalog operations run on an agent cursor
// and their rows read through the agent's fetch (slot 19).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../drv_conn/agent_fixture.h"
#include "drv_pro9/oa_catalog.h"
#include "sqlparse/sql_template.h"
#include "util/util.h"

namespace cattest {

using Rows = std::vector<std::vector<std::string>>;

inline const char* const kSchema[] = {
    "CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30) NOT NULL UNIQUE, "
    "budget NUMERIC(12,2) DEFAULT 0)",
    "CREATE TABLE emp (eno INTEGER NOT NULL, dno INTEGER NOT NULL, nm VARCHAR(40), hired DATE, "
    "PRIMARY KEY (eno, dno), FOREIGN KEY (dno) REFERENCES dept (id))",
    "CREATE UNIQUE INDEX emp_nm ON emp (nm DESC)",
    "CREATE TABLE assign (task INTEGER NOT NULL PRIMARY KEY, a_eno INTEGER, a_dno INTEGER, "
    "FOREIGN KEY (a_eno, a_dno) REFERENCES emp (eno, dno))",
    "CREATE VIEW v_emp AS SELECT eno, nm FROM emp",
    "CREATE TABLE alltypes (c_char CHARACTER(5), c_varchar VARCHAR(10), c_num NUMERIC(10,2), c_int INTEGER, "
    "c_small SMALLINT, c_tiny TINYINT, c_big BIGINT, c_bit BIT, c_real REAL, c_float FLOAT, c_date DATE, "
    "c_time TIME, c_ts TIMESTAMP, c_bin BINARY(4), c_varbin VARBINARY(8))",
    "CREATE TABLE a_b (x INTEGER)",
    "CREATE TABLE axb (x INTEGER)",
    "CREATE TABLE \"it's_100%\" (\"col_'q'\" INTEGER NOT NULL PRIMARY KEY, \"col%x\" VARCHAR(4))",
    "CREATE TABLE \"O'Brien\" (id INTEGER)",
    "CREATE TABLE \"b\\s_1\" (id INTEGER)",
    "CREATE TABLE \"b\\sx1\" (id INTEGER)",
};

// Text of one cell: NULL, a number, or the text (wide cells as UTF-8).
inline std::string Cell(const DS_Column& c, uint32_t r)
{
    if (DS_IsNullInd(c.ind[r]))
        return "NULL";
    const unsigned char* p = DS_Cell(&c, r);
    switch (c.type) {
    case VT_CSTR:
        return reinterpret_cast<const char*>(p);
    case VT_CHAR:
        return std::string(reinterpret_cast<const char*>(p), c.width);
    case VT_WSTR: {
        auto* w = reinterpret_cast<const char16_t*>(p);
        size_t n = 0;
        while (n < c.width / 2 && w[n] != 0)
            ++n;
        std::string out(n * 3 + 1, '\0');
        out.resize(utf16_to_utf8(w, n, out.data(), out.size(), nullptr));
        return out;
    }
    default:
        return std::to_string(OA_CellInt(&c, r));
    }
}

// Every row of the cursor's result, fetched in blocks of `block` rows.
inline Rows Fetch(uint32_t cursor, uint16_t block = 3)
{
    Rows out;
    Dataset ds{};
    for (;;) {
        int rc = OA_Fetch(cursor, block, &ds);
        EXPECT_EQ(0, rc) << "fetch";
        if (rc != 0 || ds.row_count == 0)
            break;
        for (uint32_t r = 0; r < ds.row_count; ++r) {
            std::vector<std::string> row;
            for (uint16_t c = 0; c < ds.col_count; ++c)
                row.push_back(Cell(ds.columns[c], r));
            out.push_back(row);
        }
    }
    DS_Free(&ds);
    return out;
}

// Chosen columns (0-based) of each row joined by "," and rows by ";".
inline std::string Keys(const Rows& rows, std::initializer_list<size_t> cols)
{
    std::string s;
    for (const auto& r : rows) {
        bool first = true;
        for (size_t i : cols) {
            s += (first ? "" : ",") + (i < r.size() ? r[i] : "?");
            first = false;
        }
        s += ";";
    }
    return s;
}

// A catalog argument block with owned copies (null stays null).
struct Args {
    OA_CatalogArgs block{};
    std::vector<std::string> keep;
    Args(std::initializer_list<const char*> texts, std::initializer_list<uint16_t> values = {})
    {
        keep.reserve(8);
        int i = 0;
        for (const char* t : texts) {
            if (t != nullptr) {
                keep.emplace_back(t);
                block.text[i] = keep.back().data();
            }
            ++i;
        }
        i = 0;
        for (uint16_t v : values)
            block.value[i++] = v;
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
};

struct CatalogTest : agenttest::AgentTest {
    agenttest::Opened conn;
    uint32_t cursor = 0;
    bool wide = false;
    ConnOptions options{};

    void Open()
    {
        conn = agenttest::Connect(env, kv::FreshDb("cat"), options, false, nullptr, "u", "p", wide);
        ASSERT_EQ(0, conn.rc);
        for (const char* sql : kSchema)
            ASSERT_EQ(0, agenttest::Exec(conn.conn, sql)) << sql;
        ASSERT_EQ(0, OA_Commit(conn.handle));
        ASSERT_EQ(0, OA_AllocCursor(conn.handle, &cursor));
    }
    void SetUp() override
    {
        AgentTest::SetUp();
        Open();
    }
    void TearDown() override
    {
        if (cursor != 0)
            OA_FreeCursor(cursor);
        if (conn.handle != 0)
            OA_Disconnect(conn.handle);
        AgentTest::TearDown();
    }
    OA_Cursor* Cur() { return OA_LookupCursor(cursor); }
    // Runs an operation and returns its rows (empty on failure, which the
    // test sees through rc).
    Rows Run(int (*op)(uint32_t, OA_CatalogArgs*), Args&& args, int* rcOut = nullptr)
    {
        int rc = op(cursor, &args.block);
        if (rcOut != nullptr)
            *rcOut = rc;
        else
            EXPECT_EQ(0, rc) << (agenttest::Errors(cursor).empty() ? "" : agenttest::Errors(cursor)[0]);
        return rc == 0 ? Fetch(cursor) : Rows{};
    }
    const ColDesc& Col(uint16_t i) { return Cur()->cols[i]; }
};

}  // namespace cattest
