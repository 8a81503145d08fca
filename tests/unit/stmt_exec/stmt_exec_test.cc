// The statement execute road inside the driver, without a driver manager:
// what unixODBC refuses before the driver sees it (negative buffer lengths
// into the text outputs, SQLCloseCursor without a cursor), both character
// widths of the text calls, and the release of a statement whose implicit
// descriptors cannot be entered in the descriptor table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "kvtest.h"
#include "stmt/stmt_desc.h"

namespace stmt_exec_test {

namespace {

// Each test gets its own environment, connection to a fresh database and statement, and then calls
// the driver in-process, either through the ODBC functions or through Enter with a call code and a
// character width. State turns the first diagnostic record of a handle into its SQLSTATE, which is
// how the tests tell one refusal from another. Some tests also look inside the driver, at the
// descriptors of a statement and the statement list of a connection. The last one replaces the
// global DescTable for a moment and has to put it back before the fixture uses it again.
struct StmtUnit : ::testing::Test {
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(DriverEnsureAttached());
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        // ODBC requires the version to be set before a connection is allocated. The tests expect
        // ODBC 3 states, such as HY090.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        std::string in = "DATABASENAME=" + kv::FreshDb("unit") + ";";
        std::vector<SQLWCHAR> w(in.begin(), in.end());
        // The string is passed as SQL_NTS, and the vector does not carry over the terminator of
        // the std::string.
        w.push_back(0);
        ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so there may be no statement. The
        // order is the reverse of SetUp: statement, connection, environment.
        if (stmt != nullptr)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLRETURN Exec(const char* sql) { return Enter(TC_ExecDirect, stmt, (SQLCHAR*)sql, long{SQL_NTS}, int{'A'}); }
    std::string State(SQLSMALLINT type, SQLHANDLE h)
    {
        // A SQLSTATE has five characters and a terminator. They are plain ASCII, so copying each
        // unit into a char loses nothing.
        SQLWCHAR st[6] = {0}, msg[256];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRecW(type, h, 1, st, &native, msg, 256, &len);
        return std::string(st, st + 5);
    }
};

TEST_F(StmtUnit, NegativeBufferLengthsAreRefusedInBothWidths)
{
    ASSERT_EQ(Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    // Leaves a cursor open on one column, so that column 1 exists and the negative length is the
    // only thing wrong with the calls below.
    ASSERT_EQ(Exec("SELECT i FROM t"), SQL_SUCCESS);
    SQLWCHAR buf[32];
    SQLSMALLINT len = 0;
    SQLINTEGER len32 = 0;
    for (int width : {'A', 'W'}) {
        SCOPED_TRACE(static_cast<char>(width));
        EXPECT_EQ(Enter(TC_DescribeCol, stmt, 1u, (SQLPOINTER)buf, -1, &len, nullptr, nullptr, nullptr, nullptr, width),
                  SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY090");
        // SQL_DESC_COUNT is numeric and does not use the text buffer, yet the negative length is
        // refused for it too.
        for (unsigned field : {SQL_DESC_NAME, SQL_DESC_TYPE_NAME, SQL_DESC_BASE_TABLE_NAME, SQL_DESC_COUNT}) {
            EXPECT_EQ(Enter(TC_ColAttribute, stmt, 1u, field, (SQLPOINTER)buf, -2, &len, nullptr, width), SQL_ERROR)
                << field;
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY090");
        }
        EXPECT_EQ(Enter(TC_GetCursorName, stmt, (SQLPOINTER)buf, -1, &len, width), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HY090");
        EXPECT_EQ(Enter(TC_NativeSql, dbc, (SQLCHAR*)"SELECT 1", long{SQL_NTS}, (SQLPOINTER)buf, -1L, &len32, width),
                  SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
        // Here the output buffer is fine and the length of the statement text is wrong: the
        // negative value accepted there is SQL_NTS, which is -3.
        EXPECT_EQ(Enter(TC_NativeSql, dbc, (SQLCHAR*)"SELECT 1", -7L, (SQLPOINTER)buf, 32L, &len32, width), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
    }
    // The statement is still usable, its cursor still open.
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
}

TEST_F(StmtUnit, TextOutputsCountTheCallsUnits)
{
    ASSERT_EQ(Exec("CREATE TABLE t (abcdefg INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(Exec("SELECT abcdefg FROM t"), SQL_SUCCESS);
    // 5 characters for a 7-character name: 4 and a terminator, length 7.
    SQLWCHAR w[8];
    char a[8];
    SQLSMALLINT len = 0;
    // SQLDescribeCol counts characters in either width: a buffer of 5 takes "abcd" and the
    // terminator, and the length is the full 7.
    EXPECT_EQ(Enter(TC_DescribeCol, stmt, 1u, (SQLPOINTER)w, 5, &len, nullptr, nullptr, nullptr, nullptr, int{'W'}),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 7);
    EXPECT_EQ(w[3], 'd');
    EXPECT_EQ(w[4], 0);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "01004");
    EXPECT_EQ(Enter(TC_DescribeCol, stmt, 1u, (SQLPOINTER)a, 5, &len, nullptr, nullptr, nullptr, nullptr, int{'A'}),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(a, "abcd");
    EXPECT_EQ(len, 7);
    // SQLColAttribute counts bytes in both widths.
    EXPECT_EQ(Enter(TC_ColAttribute, stmt, 1u, unsigned{SQL_DESC_NAME}, (SQLPOINTER)w, 16, &len, nullptr, int{'W'}),
              SQL_SUCCESS);
    // 7 characters of 2 bytes each. The buffer of 16 bytes has just enough room for them and a
    // 2-byte terminator.
    EXPECT_EQ(len, 14);
    // A numeric attribute is written 8 bytes wide.
    SQLLEN num;
    // The pattern fills all 8 bytes beforehand, so a write of only 4 would leave 0xAB bytes behind
    // and num would not equal 4.
    memset(&num, 0xAB, sizeof num);
    EXPECT_EQ(Enter(TC_ColAttribute, stmt, 1u, unsigned{SQL_DESC_OCTET_LENGTH}, nullptr, 0, nullptr, &num, int{'W'}),
              SQL_SUCCESS);
    EXPECT_EQ(num, 4);
}

// Parameter 3 is bound before parameter 1, so both descriptors must grow to 3 records at once, and
// the later binding of a lower number must not shrink them.
TEST_F(StmtUnit, BindParameterKeepsTheParameterDescriptorsInStep)
{
    SQLINTEGER v = 0;
    char text[16] = "x";
    SQLLEN len = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0, text, sizeof text, &len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_NUMERIC, 9, 2, &v, 0, nullptr), SQL_SUCCESS);
    StmtRecord* rec = LookupStmt(HandleId(stmt));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(DescCountRecs(rec->curApd), 3u);
    EXPECT_EQ(DescCountRecs(rec->ipd), 3u);
    DescField* a3 = DescGetRec(rec->curApd, 3);
    DescField* i3 = DescGetRec(rec->ipd, 3);
    DescField* a1 = DescGetRec(rec->curApd, 1);
    DescField* i1 = DescGetRec(rec->ipd, 1);
    ASSERT_TRUE(a3 && i3 && a1 && i1);
    EXPECT_EQ(a3->conciseType, SQL_C_CHAR);
    EXPECT_EQ(a3->dataPtr, text);
    EXPECT_EQ(a3->octetLengthPtr, &len);
    // The single length pointer of SQLBindParameter serves as both octet length and indicator.
    EXPECT_EQ(a3->indicatorPtr, &len);
    EXPECT_EQ(i3->conciseType, SQL_VARCHAR);
    // The column size goes where the SQL type wants it: 12 becomes the length of the VARCHAR,
    // while 9 becomes the precision of the NUMERIC below.
    EXPECT_EQ(i3->length, 12u);
    EXPECT_EQ(i3->paramType, SQL_PARAM_INPUT);
    EXPECT_EQ(a1->conciseType, SQL_C_LONG);
    EXPECT_EQ(i1->precision, 9);
    EXPECT_EQ(i1->scale, 2);
    // Record 2 was never bound: defaults.
    EXPECT_EQ(DescGetRec(rec->curApd, 2)->dataPtr, nullptr);
}

TEST_F(StmtUnit, CloseCursorWithoutCursor)
{
    // SQLCloseCursor is an error without an open cursor, unlike SQLFreeStmt with SQL_CLOSE. For
    // the same reason the second close further down fails.
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    ASSERT_EQ(Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(Exec("SELECT i FROM t"), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

TEST_F(StmtUnit, StatementWhoseDescriptorsFindNoRoomIsReleasedOnce)
{
    // A descriptor table without a free slot and no room to grow: the first
    // implicit descriptor of a new statement cannot be entered.
    HandleSlot* saved = DescTable.slots;
    uint16_t savedCap = DescTable.capacity, savedFree = DescTable.free;
    // 0xFFFF is the largest value the 16-bit capacity can hold, so a table of this size cannot
    // grow.
    auto* full = static_cast<HandleSlot*>(calloc(0xFFFF, sizeof(HandleSlot)));
    ASSERT_NE(full, nullptr);
    // The live entries are copied so that the descriptors of the working statement can still be
    // found while the substitute is in place.
    memcpy(full, saved, sizeof(HandleSlot) * savedCap);
    // Its address marks the filler entries, so the restore can tell them from real ones.
    static int dummy;
    for (uint32_t i = savedCap; i < 0xFFFF; ++i) {
        full[i].tag = 4;
        full[i].object = &dummy;
    }
    // Entries with tag 0 are unused. Filling them too leaves no slot to hand out.
    for (uint32_t i = 0; i < savedCap; ++i)
        if (full[i].tag == 0) {
            full[i].tag = 4;
            full[i].object = &dummy;
        }
    DescTable.slots = full;
    DescTable.capacity = 0xFFFF;
    DescTable.free = 0;

    SQLHANDLE other = nullptr;
    // The result is only stored here: a failed ASSERT at this point would return with the
    // substitute table still installed.
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other);
    // Restore before anything else looks at the table.
    for (uint32_t i = 0; i < savedCap; ++i)
        if (full[i].object == &dummy)
            full[i] = HandleSlot{};
    // Copying back, rather than just switching pointers, keeps whatever the call changed in the
    // real entries. The fillers were cleared just before.
    memcpy(saved, full, sizeof(HandleSlot) * savedCap);
    DescTable.slots = saved;
    DescTable.capacity = savedCap;
    DescTable.free = savedFree;
    free(full);

    EXPECT_EQ(rc, SQL_ERROR);
    // The error is read from the connection, since the failed call yields no statement to carry
    // it.
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY014");
    // The connection's list holds only the working statement, which still runs.
    DbcRecord* rec = LookupDbc(HandleId(dbc));
    ASSERT_NE(rec, nullptr);
    int count = 0;
    // A statement released but left in this list would be counted here, and would be met again
    // when the connection is torn down.
    for (StmtRecord* s = rec->stmts; s != nullptr; s = s->next)
        ++count;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Exec("CREATE TABLE t (i INTEGER)"), SQL_SUCCESS);
}

}  // namespace

}  // namespace stmt_exec_test
