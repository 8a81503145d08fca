// Helpers of the agent connection tests: an agent environment, connections
// opened through slot 5 on fresh database files, and plain statements run
// through the ESQL-92 library on a connection's database handles.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "drv_pro9/agent.h"
#include "kvtest.h"

namespace agenttest {

struct Opened {
    int rc = 0;
    uint32_t handle = 0;
    OA_Conn* conn = nullptr;
};

// A connect with the given connect options block (its texts are copied).
inline Opened Connect(uint32_t env, const std::string& db, const ConnOptions& options = {}, bool readOnly = false,
                      const char* serverOptions = nullptr, const char* user = "u", const char* password = "p",
                      bool wide = false)
{
    g_ConnOptions = options;
    g_ConnOptions.initialSql = options.initialSql != nullptr ? strdup(options.initialSql) : nullptr;
    g_ConnOptions.sqlDbmsName = options.sqlDbmsName != nullptr ? strdup(options.sqlDbmsName) : nullptr;
    std::string opts = wide ? std::string(kOaWideMarker, 4) : std::string();
    std::string dbCopy = db;
    std::string srv = serverOptions != nullptr ? serverOptions : "";
    std::string u = user != nullptr ? user : "", p = password != nullptr ? password : "";
    OA_ConnectArgs args{};
    args.options = opts.data();
    args.database = dbCopy.data();
    args.serverOptions = srv.data();
    args.readOnly = readOnly ? 1 : 0;
    args.user = user != nullptr ? u.data() : nullptr;
    args.password = password != nullptr ? p.data() : nullptr;
    Opened o;
    o.rc = OA_Connect(env, &args, &o.handle);
    o.conn = OA_LookupConn(o.handle);
    free(g_ConnOptions.initialSql);
    free(g_ConnOptions.sqlDbmsName);
    g_ConnOptions = {};
    return o;
}

inline void NextId(unsigned char id[16])
{
    static std::atomic<uint64_t> counter{1};
    uint64_t n = counter++;
    memset(id, 0, 16);
    memcpy(id, &n, sizeof n);
}

// Makes the connection current and prepares a statement on a new cursor;
// null on failure (the SQLCODE in ca).
inline tpe_cursor_t Prepare(DB_Conn* db, const char* sql, tpe_sqlca_t* ca)
{
    tpe_sql_setconnection(db->name, ca);
    tpe_cursor_t cur = nullptr;
    unsigned char id[16];
    NextId(id);
    if (tpe_set_cursor(db->tmh, db->dbh, &cur, id, 1, sql, ca) < 0 || tpe_sqlprepare(db->tmh, db->dbh, cur, ca) < 0)
        return nullptr;
    return cur;
}

// Runs a statement that has no result; the SQLCODE.
inline int32_t Exec(OA_Conn* conn, const char* sql)
{
    DB_Conn* db = conn->db;
    tpe_sqlca_t ca{};
    tpe_cursor_t cur = Prepare(db, sql, &ca);
    if (cur == nullptr)
        return ca.sqlcode;
    return tpe_sqlexecute(db->tmh, db->dbh, cur, nullptr, &ca);
}

// The first column of the first row of a query as an integer; -1 on failure.
// Under autocommit the query's transaction ends with it, as the agent's
// fetch ends it at the end of the rows.
inline int32_t QueryInt(OA_Conn* conn, const char* sql)
{
    const bool own = conn->autocommit && conn->endResultCommit;
    if (own)
        OA_Transact(conn, OA_TXN_BEGIN);
    struct End {
        OA_Conn* c;
        bool on;
        ~End()
        {
            if (on)
                OA_Transact(c, OA_TXN_COMMIT);
        }
    } end{conn, own};
    DB_Conn* db = conn->db;
    tpe_sqlca_t ca{};
    int32_t value = -1, ind = 0;
    tpe_cursor_t cur = Prepare(db, sql, &ca);
    if (cur == nullptr)
        return -1;
    PRO_SQLDA* da = PRO_SQLDA_Allocate(1, TPE_DA_OUTPUT);
    if (tpe_sqldescribe(db->tmh, db->dbh, cur, da, &ca) >= 0 && da->count == 1) {
        da->cols[0].type = TPE_TYPE_INTEGER;
        da->cols[0].length = 4;
        da->cols[0].data = &value;
        da->cols[0].indicator = &ind;
        if (tpe_sqldeclare(db->tmh, db->dbh, cur, nullptr, &ca) < 0 ||
            tpe_sqlopen(db->tmh, db->dbh, cur, nullptr, &ca) < 0 || tpe_sqlfetch(db->tmh, db->dbh, cur, da, &ca) != 0)
            value = -1;
        tpe_sqlclose(db->tmh, db->dbh, cur, &ca);
    }
    PRO_SQLDA_Deallocate(da);
    return value;
}

// Slot 2's messages of an agent handle.
inline std::vector<std::string> Errors(uint32_t handle, uint32_t* native = nullptr)
{
    OA_ErrorSet set{};
    std::vector<std::string> out;
    if (OA_GetErrors(handle, &set) != 0)
        return out;
    for (uint32_t i = 0; i < set.count; ++i)
        out.push_back(set.messages[i] != nullptr ? set.messages[i] : "<null>");
    if (native != nullptr)
        *native = set.native;
    OA_FreeErrorSet(&set);
    return out;
}

struct AgentTest : ::testing::Test {
    uint32_t env = 0;
    void SetUp() override { ASSERT_EQ(OA_AllocEnv(nullptr, &env), 0); }
    void TearDown() override { EXPECT_EQ(OA_FreeEnv(env), 0); }
};

}  // namespace agenttest
