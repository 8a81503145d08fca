// Helpers of the driver core unit tests: real environments and connections
// through the entry points, and statement and descriptor records entered in
// their tables by hand (statements need a connected connection otherwise).
#pragma once

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "driver/driver.h"

namespace drvtest {

inline SQLHANDLE NewEnv(uint32_t version = SQL_OV_ODBC3)
{
    SQLHANDLE env = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(uintptr_t{version}), 0),
              SQL_SUCCESS);
    return env;
}

inline SQLHANDLE NewDbc(SQLHANDLE env)
{
    SQLHANDLE dbc = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    return dbc;
}

inline EnvRecord* EnvOf(SQLHANDLE h) { return LookupEnv(HandleId(h)); }
inline DbcRecord* DbcOf(SQLHANDLE h) { return LookupDbc(HandleId(h)); }

// A statement record of a connection, entered in the statement table.
inline StmtRecord* AddStmt(DbcRecord* dbc)
{
    auto* stmt = new StmtRecord();
    stmt->tag = kTagStmt;
    stmt->state = StmtState::Allocated;
    stmt->dbc = dbc;
    stmt->agent = &dbc->agent;
    stmt->next = dbc->stmts;
    dbc->stmts = stmt;
    EXPECT_EQ(HT_Add(&StmtTable, &stmt->handle, stmt), 0);
    return stmt;
}

// A descriptor record entered in the descriptor table.
inline DescRecord* AddDesc(StmtRecord* stmt, DbcRecord* dbc, uint16_t alloc)
{
    DescRecord* desc = DescAlloc(alloc == DESC_IMPLICIT ? DESC_ARD : DESC_USER, alloc, stmt, dbc);
    EXPECT_NE(desc, nullptr);
    EXPECT_EQ(HT_Add(&DescTable, &desc->handle, desc), 0);
    return desc;
}

struct DriverTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(DriverEnsureAttached()); }
};

}  // namespace drvtest
