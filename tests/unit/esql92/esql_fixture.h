// Drives the ESQL-92 library the way the database agent does: connect under a
// name, make the connection current before each call, prepare under a fresh
// 16-byte statement id, describe (growing a descriptor that was too small),
// bind parameter arrays and fetch blocks into column arrays.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "esql92/esql92.h"
#include "kvtest.h"

namespace esqltest {

// A parameter value as the agent's buffers hold it.
struct Param {
    int32_t type = TPE_TYPE_VARCHAR;
    // Bytes one row takes in the bound array. Text and Raw cut or zero-pad each value to it, and
    // Fixed takes it from the C type.
    uint32_t elem = 0;  // element length
    // One buffer per row until BindParams joins them into rows[0]. After that, rows.size() is no
    // longer the row count, so a Param with several rows can be bound only once.
    std::vector<std::vector<unsigned char>> rows;
    // One indicator per row, 0 for a value and -1 for NULL.
    std::vector<int32_t> ind;

    // Each value is cut or zero-padded to `elem` bytes, so "abc" with elem 2 is held as "ab". A
    // value that fills the element has no terminator.
    static Param Text(std::vector<std::string> vals, uint32_t elem = 64, int32_t type = TPE_TYPE_VARCHAR)
    {
        Param p;
        p.type = type;
        p.elem = elem;
        for (auto& v : vals) {
            std::vector<unsigned char> b(elem, 0);
            memcpy(b.data(), v.data(), std::min<size_t>(v.size(), elem));
            p.rows.push_back(b);
            p.ind.push_back(0);
        }
        return p;
    }
    // Copies the values' own bytes in host order, so T must have the size and layout the library
    // expects for `type`.
    template <typename T>
    static Param Fixed(int32_t type, std::vector<T> vals)
    {
        Param p;
        p.type = type;
        p.elem = sizeof(T);
        for (auto& v : vals) {
            std::vector<unsigned char> b(sizeof(T));
            memcpy(b.data(), &v, sizeof(T));
            p.rows.push_back(b);
            p.ind.push_back(0);
        }
        return p;
    }
    static Param Raw(int32_t type, uint32_t elem, std::vector<std::vector<unsigned char>> vals)
    {
        Param p;
        p.type = type;
        p.elem = elem;
        for (auto& v : vals) {
            v.resize(elem, 0);
            p.rows.push_back(v);
            p.ind.push_back(0);
        }
        return p;
    }
    // Marks an existing row as NULL. The value bytes stay in place, so the array keeps its stride,
    // and returning the Param lets calls be chained.
    Param& Null(size_t row)
    {
        ind[row] = -1;
        return *this;
    }
};

// A described result column with its fetch buffers.
struct Col {
    // The fields from here to `name` are copied from the descriptor by Describe. The two buffers
    // at the end are set up again by every FetchBlock.
    int32_t type;
    uint32_t length, precision;
    int16_t scale;
    uint32_t nullable;
    int16_t updatable;
    bool named;
    std::string name;
    // Also the distance between two rows in `data`. It comes from ElemFor and can differ from the
    // described `length`.
    uint32_t elem;  // bound element length
    std::vector<unsigned char> data;
    std::vector<int32_t> ind;
};

// Numeric and binary cells are bound as slots of a fixed size, whatever length was described.
// Other types use the described length itself.
inline uint32_t ElemFor(int32_t type, uint32_t length)
{
    switch (type) {
    case TPE_TYPE_NUMERIC:
        return TPE_NUMERIC_SLOT;
    case TPE_TYPE_BINARY:
    case TPE_TYPE_VARBINARY:
        return TPE_BINARY_SLOT;
    default:
        return length;
    }
}

// Text of one fetched cell, the way a test reads it.
inline std::string CellText(const Col& c, size_t r)
{
    // The indicator is tested first, because the cell of a NULL may still hold the fill bytes of
    // FetchBlock.
    if (c.ind[r] < 0)
        return "NULL";
    // Rows lie `elem` bytes apart, so with elem 4 row 2 starts at byte 8.
    const unsigned char* p = c.data.data() + r * c.elem;
    char buf[512];
    switch (c.type) {
    case TPE_TYPE_CHARACTER:
    case TPE_TYPE_VARCHAR:
        return reinterpret_cast<const char*>(p);
    case TPE_TYPE_NUMERIC:
    case TPE_TYPE_BIGINT:
    case TPE_TYPE_INTEGER:
    case TPE_TYPE_SMALLINT:
    case TPE_TYPE_TINYINT:
    case TPE_TYPE_BIT:
    case TPE_TYPE_REAL:
    case TPE_TYPE_FLOAT:
        // A failed conversion returns a visible marker, so the comparison in the test fails
        // instead of reading an unset buffer.
        if (tpe_value_to_text(c.type, static_cast<int32_t>(c.elem), p, "", 1, sizeof buf, buf) < 0)
            return "<bad>";
        return buf;
    case TPE_TYPE_DATE: {
        uint16_t y;
        // The year is the first two bytes, followed by one byte each for month and day. memcpy is
        // used because a cell need not be aligned for a uint16_t.
        memcpy(&y, p, 2);
        snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, p[2], p[3]);
        return buf;
    }
    case TPE_TYPE_TIME:
        snprintf(buf, sizeof buf, "%02u:%02u:%02u", p[0], p[1], p[2]);
        return buf;
    case TPE_TYPE_TIMESTAMP: {
        uint16_t y, ms;
        memcpy(&y, p, 2);
        // The three-digit fraction is a 16-bit number at byte 8. Byte 7, between it and the
        // seconds, is not read.
        memcpy(&ms, p + 8, 2);
        snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, p[2], p[3], p[4], p[5], p[6], ms);
        return buf;
    }
    case TPE_TYPE_BINARY:
    case TPE_TYPE_VARBINARY: {
        uint32_t n;
        // A 4-byte count precedes the data: a count of 2 and the bytes 01 AB give "0x01AB", and a
        // count of 0 gives just "0x".
        memcpy(&n, p, 4);
        std::string hex;
        for (uint32_t i = 0; i < n; ++i) {
            snprintf(buf, sizeof buf, "%02X", p[4 + i]);
            hex += buf;
        }
        return "0x" + hex;
    }
    }
    return "?";
}

using Rows = std::vector<std::vector<std::string>>;

// One named connection with its handles. A query goes through Prepare, Describe, Open and
// FetchBlock in that order, which Query does in one call; other statements go through Exec. These
// calls share `ca`, so read its error text or row count before making the next one.
class Conn {
public:
    tpe_sqlca_t ca{};
    // Empty unless connected, which is how Disconnect knows whether there is anything to end.
    std::string name;
    tpe_tm_hdl_t tm = nullptr;
    tpe_db_hdl_t db = nullptr;

    Conn() = default;
    // A copy would carry the same name, and both destructors would disconnect it.
    Conn(const Conn&) = delete;
    ~Conn() { Disconnect(); }

    static std::string Target(const std::string& path) { return "progress:T:localhost:5000:" + path; }

    int32_t Connect(const std::string& path, const std::string& nm, const char* user = "u", const char* pw = "p")
    {
        name = nm;
        int32_t rc = tpe_sqlconnect(Target(path).c_str(), nm.c_str(), user, pw, nullptr, &ca);
        if (rc == 0) {
            // The handles are those of the library's current connection, so they are read straight
            // after the connect, before another connection can become current.
            tm = tpe_get_curtmhdl();
            db = tpe_get_curdbhdl();
        } else {
            // With the name cleared, the destructor does not try to disconnect a connection that
            // was never made.
            name.clear();
        }
        return rc;
    }
    // May be called more than once: the first call clears the name, and later ones, including the
    // destructor's, return at once.
    void Disconnect()
    {
        if (name.empty())
            return;
        tpe_sql_disconnect(0, name.c_str(), &ca);
        name.clear();
    }
    // A failed ASSERT leaves only this function, so the calling test runs on unless it checks for
    // fatal failures itself. The same holds for Ok, Commit and Rollback.
    void Current() { ASSERT_EQ(0, tpe_sql_setconnection(name.c_str(), &ca)) << ca.sqlerrm; }

    // Binds `sql` to a fresh statement id and prepares it; sqlcode of the prepare.
    int32_t Prepare(const std::string& sql, tpe_cursor_t* cur)
    {
        unsigned char id[16] = {0};
        // Shared by all Conn objects in the process and atomic, so connections used from different
        // threads never draw the same number. It fills the first 8 bytes of the id.
        static std::atomic<uint64_t> counter{0};
        uint64_t n = ++counter;
        memcpy(id, &n, sizeof n);
        // Lets a test switch between several Conn objects without calling Current before every
        // statement.
        tpe_sql_setconnection(name.c_str(), &ca);
        int32_t rc = tpe_set_cursor(tm, db, cur, id, 1, sql.c_str(), &ca);
        if (rc)
            return rc;
        return tpe_sqlprepare(tm, db, *cur, &ca);
    }

    // Input descriptor for `params`: every element of every row.
    static PRO_SQLDA* BindParams(std::vector<Param>& params)
    {
        // The caller must deallocate the descriptor. It is given pointers into `params`, which
        // therefore must stay alive and unchanged until the last call that uses it.
        PRO_SQLDA* da = PRO_SQLDA_Allocate(static_cast<uint32_t>(params.size()), TPE_DA_INPUT);
        tpe_sqlca_t ca{};
        // The first parameter alone sets the row count, so all parameters need the same number of
        // rows. Without parameters the array size is 1.
        uint32_t rows = params.empty() ? 1 : static_cast<uint32_t>(params[0].rows.size());
        PRO_SQLDA_Set_DA_Attribute_dh_u32_t(da, TPE_DA_ARRAYSIZE, rows, &ca);
        for (size_t i = 0; i < params.size(); ++i) {
            Param& p = params[i];
            // The rows of one parameter lie side by side in one array.
            std::vector<unsigned char> flat;
            for (auto& r : p.rows)
                flat.insert(flat.end(), r.begin(), r.end());
            // The joined array is stored back in the Param so that it outlives this loop. Three
            // rows of 4 bytes become one buffer of 12.
            p.rows.assign(1, std::move(flat));
            // Descriptor columns are numbered from 1.
            uint32_t c = static_cast<uint32_t>(i + 1);
            PRO_SQLDA_Set_Col_Attribute_dh_i32_t(da, TPE_COL_TYPE, c, p.type, &ca);
            PRO_SQLDA_Set_Col_Attribute_dh_i16_t(da, TPE_COL_DIRECTION, c, 1, &ca);
            PRO_SQLDA_Set_Col_Attribute_dh_u32_t(da, TPE_COL_LENGTH, c, p.elem, &ca);
            PRO_SQLDA_Set_Col_Attribute_void_p(da, TPE_COL_DATA, c, p.rows[0].data(), &ca);
            PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(da, TPE_COL_INDICATOR, c, p.ind.data(), &ca);
        }
        return da;
    }

    // Prepare and execute a statement that is not a query.
    int32_t Exec(const std::string& sql, std::vector<Param> params = {})
    {
        tpe_cursor_t cur;
        int32_t rc = Prepare(sql, &cur);
        if (rc)
            return rc;
        PRO_SQLDA* da = params.empty() ? nullptr : BindParams(params);
        rc = tpe_sqlexecute(tm, db, cur, da, &ca);
        PRO_SQLDA_Deallocate(da);
        return rc;
    }
    void Ok(const std::string& sql, std::vector<Param> params = {})
    {
        ASSERT_EQ(0, Exec(sql, std::move(params))) << sql << ": " << ca.sqlerrm;
    }
    void Commit() { ASSERT_EQ(0, tpe_tm_end_trans(tm, &ca)) << ca.sqlerrm; }
    void Rollback()
    {
        // The mark has to come first: the same end call without it is what Commit uses.
        ASSERT_EQ(0, tpe_tm_mark_abort(tm, &ca));
        ASSERT_EQ(0, tpe_tm_end_trans(tm, &ca)) << ca.sqlerrm;
    }

    // Describes the result of a prepared cursor the agent's way.
    std::vector<Col> Describe(tpe_cursor_t cur)
    {
        std::vector<Col> cols;
        // Room for one column is only a first try. When that is too little, the count comes back
        // negative, so -3 means that 3 columns are needed.
        PRO_SQLDA* da = PRO_SQLDA_Allocate(1, TPE_DA_OUTPUT);
        EXPECT_EQ(0, tpe_sqldescribe(tm, db, cur, da, &ca)) << ca.sqlerrm;
        if (da->count < 0) {
            uint32_t need = static_cast<uint32_t>(-da->count);
            PRO_SQLDA_Deallocate(da);
            da = PRO_SQLDA_Allocate(need, TPE_DA_OUTPUT);
            EXPECT_EQ(0, tpe_sqldescribe(tm, db, cur, da, &ca)) << ca.sqlerrm;
        }
        for (int32_t i = 0; i < da->count; ++i) {
            const PRO_SQLDA_COL& d = da->cols[i];
            // Everything is copied out, the name included, because the descriptor is freed below.
            // `named` keeps a missing name apart from an empty one.
            Col c{d.type,
                  d.length,
                  d.precision,
                  d.scale,
                  d.nullable,
                  d.updatable,
                  d.name != nullptr,
                  d.name ? d.name : "",
                  ElemFor(d.type, d.length),
                  {},
                  {}};
            cols.push_back(c);
        }
        PRO_SQLDA_Deallocate(da);
        return cols;
    }

    // Opens a prepared query with optional parameters (row 0).
    int32_t Open(tpe_cursor_t cur, std::vector<Param> params = {})
    {
        PRO_SQLDA* in = params.empty() ? nullptr : BindParams(params);
        // Declare and open get the same input descriptor, and the open is skipped when the declare
        // fails. Descriptor and parameter buffers end with this call, so fetching has to do
        // without them.
        int32_t rc = tpe_sqldeclare(tm, db, cur, in, &ca);
        if (rc == 0)
            rc = tpe_sqlopen(tm, db, cur, in, &ca);
        PRO_SQLDA_Deallocate(in);
        return rc;
    }

    // One block fetch into `cols` (sized for `rows` rows); sqlcode, rows in *got.
    int32_t FetchBlock(tpe_cursor_t cur, std::vector<Col>& cols, uint32_t rows, uint32_t* got)
    {
        PRO_SQLDA* da = PRO_SQLDA_Allocate(static_cast<uint32_t>(cols.size()), TPE_DA_OUTPUT);
        PRO_SQLDA_Set_DA_Attribute_dh_u32_t(da, TPE_DA_ARRAYSIZE, rows, &ca);
        for (size_t i = 0; i < cols.size(); ++i) {
            Col& c = cols[i];
            // The fill makes cells that the fetch did not write stand out. The extra byte gives
            // data() real storage even for an element length of 0.
            c.data.assign(static_cast<size_t>(c.elem) * rows + 1, 0xEE);
            // 7 is neither 0 nor negative, so an indicator left unwritten is not mistaken for
            // NULL.
            c.ind.assign(rows, 7);
            uint32_t n = static_cast<uint32_t>(i + 1);
            PRO_SQLDA_Set_Col_Attribute_void_p(da, TPE_COL_DATA, n, c.data.data(), &ca);
            PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(da, TPE_COL_INDICATOR, n, c.ind.data(), &ca);
            PRO_SQLDA_Set_Col_Attribute_dh_u32_t(da, TPE_COL_LENGTH, n, c.elem, &ca);
        }
        // The row count below keeps only the low 16 bits of sqlrows_fetched, so a block must stay
        // under 65536 rows.
        int32_t rc = tpe_sqlfetch(tm, db, cur, da, &ca);
        *got = ca.sqlrows_fetched & 0xFFFF;
        PRO_SQLDA_Deallocate(da);
        return rc;
    }

    // Runs a query to its end and returns every row as text.
    Rows Query(const std::string& sql, std::vector<Param> params = {}, uint32_t block = 7)
    {
        Rows out;
        tpe_cursor_t cur;
        int32_t rc = Prepare(sql, &cur);
        EXPECT_EQ(0, rc) << sql << ": " << ca.sqlerrm;
        if (rc)
            return out;
        std::vector<Col> cols = Describe(cur);
        rc = Open(cur, std::move(params));
        EXPECT_EQ(0, rc) << sql << ": " << ca.sqlerrm;
        if (rc)
            return out;
        for (;;) {
            uint32_t got = 0;
            rc = FetchBlock(cur, cols, block, &got);
            EXPECT_TRUE(rc == 0 || rc == TPE_NOT_FOUND) << sql << ": " << ca.sqlerrm;
            // Rows are taken before rc ends the loop, because the end code may come with a last,
            // partly filled block. Ten rows in blocks of 7 are read as 7 and then 3.
            for (uint32_t r = 0; r < got; ++r) {
                std::vector<std::string> row;
                for (auto& c : cols)
                    row.push_back(CellText(c, r));
                out.push_back(row);
            }
            if (rc != 0)
                break;
        }
        tpe_sqlclose(tm, db, cur, &ca);
        return out;
    }
    std::string Scalar(const std::string& sql, std::vector<Param> params = {})
    {
        Rows r = Query(sql, std::move(params));
        // Any other shape is returned as text, not reported as a failure: three rows give "<3
        // rows>", and one row of two columns gives "<1 rows>".
        return r.size() == 1 && r[0].size() == 1 ? r[0][0] : "<" + std::to_string(r.size()) + " rows>";
    }
};

// A connection on a fresh database file.
class EsqlTest : public ::testing::Test {
protected:
    std::string path;
    // Disconnects in its own destructor, so the fixture needs no TearDown.
    Conn c;
    void SetUp() override
    {
        path = kv::FreshDb("esql");
        // The fixture's address keeps the name distinct from those of other live fixtures. A
        // failed ASSERT here makes gtest skip the test body.
        ASSERT_EQ(0, c.Connect(path, "main-" + std::to_string(reinterpret_cast<uintptr_t>(this)))) << c.ca.sqlerrm;
    }
};

}  // namespace esqltest
