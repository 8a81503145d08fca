// Values supplied at execution for changes through a keyset-driven cursor,
// through unixODBC, every change read back on a second connection.
//
// A connection starts with the agent collecting the values (the row values
// go to the cursor library with those cells marked; SQLParamData asks the
// agent which cell it wants next, SQLPutData sends it the pieces). A bulk
// update by bookmark collects its values in the statement layer, and from
// then on the whole connection does so: positioned changes, bulk adds and
// executes alike. Both roads are walked here: SQLSetPos UPDATE and ADD (long
// text in pieces, NULL, a fixed-size value, the whole rowset), SQLCancel half
// way, SQLBulkOperations ADD, and the switch. Text goes as SQL_C_WCHAR to the
// Unicode driver and as SQL_C_CHAR to the ANSI driver.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"

namespace setpos_dae_test {

namespace {

using kv::Session;

constexpr int kRowset = 4;
constexpr int kTxt = 300;

// A long text: "<tag>:" then letters up to n characters.
std::string LongText(const std::string& tag, size_t n)
{
    std::string s = tag + ":";
    for (size_t i = 0; s.size() < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

class SetPosDae : public ::testing::TestWithParam<long> {
protected:
    bool Odbc3() const { return GetParam() == SQL_OV_ODBC3; }
    static bool Wide() { return kv::Unicode(); }

    // d (id INTEGER NOT NULL PRIMARY KEY, n INTEGER, txt VARCHAR(300))
    // holding ids 1..8 (n = 10 id, txt "t<id>").
    void Fill(Session& s)
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE d (id INTEGER NOT NULL PRIMARY KEY, n INTEGER, txt VARCHAR(300))"}));
        for (int i = 1; i <= 8; ++i)
            ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("INSERT INTO d VALUES (" + std::to_string(i) + ", " +
                                             std::to_string(10 * i) + ", 't" + std::to_string(i) + "')")));
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }

    // s.stmt: a keyset-driven cursor of lock concurrency with bookmarks over
    // d ordered by id, rowset `size`; id, n and txt bound column-wise, the
    // bookmark too. Fetches the first rowset.
    void Open(Session& s, SQLULEN size = kRowset)
    {
        ASSERT_NO_FATAL_FAILURE(kv::AskKeysetLockBookmarks(s, Odbc3(), size, status));
        ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, n, txt FROM d ORDER BY id", SQL_NTS), SQL_SUCCESS)
            << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, 0, SQL_C_UBIGINT, marks, 8, nullptr), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_LONG, nums, 0, numLens), SQL_SUCCESS);
        if (Wide())
            ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_WCHAR, wtxt, sizeof wtxt[0], txtLens), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_CHAR, txt, sizeof txt[0], txtLens), SQL_SUCCESS);
        ASSERT_EQ(FetchFirst(s), SQL_SUCCESS) << s.Diag().message;
    }

    SQLRETURN FetchFirst(Session& s)
    {
        if (Odbc3())
            return SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0);
        SQLULEN got = 0;
        return SQLExtendedFetch(s.stmt, SQL_FETCH_FIRST, 0, &got, status);
    }

    // The bound text buffer of rowset row k (the token SQLParamData gives).
    SQLPOINTER TxtAt(int k) { return Wide() ? static_cast<SQLPOINTER>(wtxt[k]) : static_cast<SQLPOINTER>(txt[k]); }

    // Puts UTF-8 text as one piece, in the binding's form.
    SQLRETURN PutText(Session& s, const std::string& utf8)
    {
        if (!Wide())
            return SQLPutData(s.stmt, (SQLPOINTER)utf8.data(), static_cast<SQLLEN>(utf8.size()));
        std::u16string w = Session::Utf16(utf8);
        return SQLPutData(s.stmt, w.data(), static_cast<SQLLEN>(w.size() * sizeof(char16_t)));
    }

    // Puts text in pieces of at most `step` bytes (whole characters).
    void PutTextInPieces(Session& s, const std::string& utf8, size_t step)
    {
        for (size_t i = 0; i < utf8.size(); i += step)
            ASSERT_EQ(PutText(s, utf8.substr(i, step)), SQL_SUCCESS) << s.Diag().message;
    }

    // The next SQLParamData must want `token`.
    void Wants(Session& s, SQLPOINTER token)
    {
        SQLPOINTER got = nullptr;
        ASSERT_EQ(SQLParamData(s.stmt, &got), SQL_NEED_DATA) << s.Diag().message;
        EXPECT_EQ(got, token);
    }

    // "n|txt" of d's row id on another connection ("NULL" for a NULL, "?"
    // for no row).
    static std::string Row(Session& other, int id)
    {
        SQLFreeStmt(other.stmt, SQL_CLOSE);
        const std::string sql = "SELECT n, txt FROM d WHERE id = " + std::to_string(id);
        if (!SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
            return "error";
        std::string out = "?";
        if (SQL_SUCCEEDED(SQLFetch(other.stmt))) {
            char n[16] = {}, t[4 * kTxt + 1] = {};
            SQLLEN nl = 0, tl = 0;
            SQLGetData(other.stmt, 1, SQL_C_CHAR, n, sizeof n, &nl);
            SQLGetData(other.stmt, 2, SQL_C_CHAR, t, sizeof t, &tl);
            out = std::string(nl == SQL_NULL_DATA ? "NULL" : n) + "|" + (tl == SQL_NULL_DATA ? "NULL" : t);
        }
        SQLFreeStmt(other.stmt, SQL_CLOSE);
        return out;
    }

    uint64_t marks[kRowset] = {};
    SQLINTEGER ids[kRowset] = {};
    SQLLEN idLens[kRowset] = {};
    SQLINTEGER nums[kRowset] = {};
    SQLLEN numLens[kRowset] = {};
    char txt[kRowset][4 * kTxt + 1] = {};
    SQLWCHAR wtxt[kRowset][kTxt + 1] = {};
    SQLLEN txtLens[kRowset] = {};
    SQLUSMALLINT status[kRowset] = {};
};

// SQLSetPos UPDATE of one row: n (fixed size) and txt both supplied at
// execution, asked for in column order at that row's buffers; txt comes as
// long text in pieces with a non-ASCII character, n whole (a second piece of
// a fixed-size value is refused and abandons the change, as the driver
// manager ends the sequence). Then an update making txt NULL, and an ADD
// whose n and txt are supplied at execution.
TEST_P(SetPosDae, UpdateAndAddOnTheAgentRoad)
{
    Session s(GetParam());
    Fill(s);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    Open(s);

    const std::string lng = LongText("é", 260);
    idLens[1] = SQL_COLUMN_IGNORE;
    numLens[1] = SQL_DATA_AT_EXEC;
    txtLens[1] = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(lng.size()));
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, &nums[1]);
    SQLINTEGER v = 77, w = 99;
    ASSERT_EQ(SQLPutData(s.stmt, &w, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(SQLPutData(s.stmt, &w, 0), SQL_ERROR);
    EXPECT_EQ(SQLParamData(s.stmt, nullptr), SQL_ERROR);
    EXPECT_EQ(Row(other, 2), "20|t2");
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, &nums[1]);
    ASSERT_EQ(SQLPutData(s.stmt, &v, 0), SQL_SUCCESS) << s.Diag().message;
    Wants(s, TxtAt(1));
    PutTextInPieces(s, lng, 100);
    EXPECT_EQ(Row(other, 2), "20|t2");
    ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(status[1], SQL_ROW_UPDATED);
    EXPECT_EQ(Row(other, 2), "77|" + lng);

    // NULL through SQL_NULL_DATA; the fixed-size value as it is bound.
    nums[2] = 5;
    numLens[2] = 0;
    idLens[2] = SQL_COLUMN_IGNORE;
    txtLens[2] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(s.stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, TxtAt(2));
    ASSERT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Row(other, 3), "5|NULL");

    // ADD from row 1's buffers.
    ids[0] = 40;
    idLens[0] = 0;
    numLens[0] = SQL_LEN_DATA_AT_EXEC(0);
    txtLens[0] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, &nums[0]);
    v = 400;
    ASSERT_EQ(SQLPutData(s.stmt, &v, sizeof v), SQL_SUCCESS) << s.Diag().message;
    Wants(s, TxtAt(0));
    PutTextInPieces(s, "added in three pieces", 8);
    ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Row(other, 40), "400|added in three pieces");
    EXPECT_EQ(Row(other, 1), "10|t1");
}

// Values of other kinds through the agent, each in the form the execute
// path sends: a date given as text in two pieces, bytes in two pieces, a
// big integer whole.
TEST_P(SetPosDae, DateBytesAndBigIntegerOnTheAgentRoad)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE e (id INTEGER NOT NULL PRIMARY KEY, dt DATE, bin VARBINARY(16), big BIGINT)",
                           "INSERT INTO e VALUES (1, '2000-01-01', X'01', 1)"}));
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    if (Odbc3()) {
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
        SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
    } else {
        SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
        SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK);
    }
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, dt, bin, big FROM e", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    char dt[11] = {};
    unsigned char bin[16] = {};
    SQLBIGINT big = 0;
    SQLLEN idLen = SQL_COLUMN_IGNORE, dtLen = 0, binLen = 0, bigLen = 0;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, &idLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, dt, sizeof dt, &dtLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_BINARY, bin, sizeof bin, &binLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 4, SQL_C_SBIGINT, &big, 0, &bigLen), SQL_SUCCESS);
    ASSERT_EQ(FetchFirst(s), SQL_SUCCESS) << s.Diag().message;
    idLen = SQL_COLUMN_IGNORE;
    dtLen = binLen = bigLen = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, dt);
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "2024-0", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER) "2-29", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    Wants(s, bin);
    const unsigned char b1[] = {0x0A, 0x00}, b2[] = {0xFF};
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)b1, sizeof b1), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLPutData(s.stmt, (SQLPOINTER)b2, sizeof b2), SQL_SUCCESS) << s.Diag().message;
    Wants(s, &big);
    SQLBIGINT v = -9000000000LL;
    ASSERT_EQ(SQLPutData(s.stmt, &v, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;

    SQLFreeStmt(other.stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(other.stmt, (SQLCHAR*)"SELECT dt, bin, big FROM e", SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(other.stmt)));
    char got[3][40] = {};
    for (SQLUSMALLINT c = 1; c <= 3; ++c)
        SQLGetData(other.stmt, c, SQL_C_CHAR, got[c - 1], sizeof got[0], nullptr);
    EXPECT_STREQ(got[0], "2024-02-29");
    EXPECT_STREQ(got[1], "0A00FF");
    EXPECT_STREQ(got[2], "-9000000000");
}

// A whole-rowset update (row 0) with txt supplied at execution on two rows:
// asked for row by row; rows marked SQL_ROW_IGNORE are not asked for and not
// changed.
TEST_P(SetPosDae, WholeRowsetUpdate)
{
    Session s(GetParam());
    Fill(s);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    Open(s);
    SQLUSMALLINT ops[kRowset] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_IGNORE};
    if (Odbc3())
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
    else
        ops[1] = ops[3] = SQL_ROW_PROCEED;  // no row-operation array in ODBC 2: every row takes part
    for (int k = 0; k < kRowset; ++k) {
        idLens[k] = SQL_COLUMN_IGNORE;
        txtLens[k] = SQL_DATA_AT_EXEC;
    }
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    for (int k = 0; k < kRowset; ++k) {
        if (ops[k] == SQL_ROW_IGNORE)
            continue;
        Wants(s, TxtAt(k));
        ASSERT_EQ(PutText(s, "row" + std::to_string(k + 1)), SQL_SUCCESS) << s.Diag().message;
    }
    ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
    for (int k = 0; k < kRowset; ++k) {
        const int id = k + 1;
        const bool changed = ops[k] == SQL_ROW_PROCEED;
        EXPECT_EQ(Row(other, id), std::to_string(10 * id) + "|" + (changed ? "row" : "t") + std::to_string(id)) << id;
        if (changed && Odbc3()) {
            EXPECT_EQ(status[k], SQL_ROW_UPDATED) << id;
        }
    }
}

// SQLCancel half way abandons the change: nothing is written, SQLParamData
// has nothing to give, and the cursor goes on with a plain update and a new
// update supplied at execution.
TEST_P(SetPosDae, CancelHalfWay)
{
    Session s(GetParam());
    Fill(s);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);
    Open(s);
    idLens[0] = SQL_COLUMN_IGNORE;
    numLens[0] = SQL_DATA_AT_EXEC;
    txtLens[0] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, &nums[0]);
    SQLINTEGER v = 1234;
    ASSERT_EQ(SQLPutData(s.stmt, &v, 0), SQL_SUCCESS) << s.Diag().message;
    Wants(s, TxtAt(0));
    ASSERT_EQ(PutText(s, "never"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLCancel(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(SQLParamData(s.stmt, nullptr), SQL_ERROR);
    EXPECT_EQ(Row(other, 1), "10|t1");

    // A plain update of the same row.
    nums[0] = 11;
    numLens[0] = 0;
    txtLens[0] = SQL_NTS;
    if (Wide()) {
        std::u16string w = Session::Utf16("plain");
        memcpy(wtxt[0], w.c_str(), (w.size() + 1) * sizeof(char16_t));
    } else {
        strcpy(txt[0], "plain");
    }
    ASSERT_EQ(SQLSetPos(s.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Row(other, 1), "11|plain");

    // And one supplied at execution again.
    txtLens[3] = SQL_DATA_AT_EXEC;
    idLens[3] = numLens[3] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(s.stmt, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, TxtAt(3));
    ASSERT_EQ(PutText(s, "again"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Row(other, 4), "40|again");
}

// SQLBulkOperations SQL_ADD of two rows whose txt is supplied at execution,
// on a fresh connection (the agent collects the values) and after a bulk
// update by bookmark (the statement layer collects them).
TEST_P(SetPosDae, BulkAdd)
{
    if (!Odbc3())
        GTEST_SKIP() << "SQLBulkOperations is an ODBC 3 function";
    for (const bool afterBulkUpdate : {false, true}) {
        SCOPED_TRACE(afterBulkUpdate ? "after a bulk update" : "fresh connection");
        Session s(GetParam());
        Fill(s);
        Session other(GetParam(), s.db);
        ASSERT_TRUE(other.ok);
        Open(s);
        if (afterBulkUpdate) {
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
            marks[0] = 2;
            idLens[0] = numLens[0] = SQL_COLUMN_IGNORE;
            txtLens[0] = SQL_DATA_AT_EXEC;
            ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << s.Diag().message;
            Wants(s, TxtAt(0));
            ASSERT_EQ(PutText(s, "by bookmark"), SQL_SUCCESS) << s.Diag().message;
            ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
            EXPECT_EQ(Row(other, 2), "20|by bookmark");
            SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0);
            ASSERT_EQ(FetchFirst(s), SQL_SUCCESS) << s.Diag().message;
        }
        SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
        for (int k = 0; k < 2; ++k) {
            ids[k] = 50 + k;
            idLens[k] = numLens[k] = 0;
            nums[k] = 500 + k;
            txtLens[k] = SQL_DATA_AT_EXEC;
        }
        ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_ADD), SQL_NEED_DATA) << s.Diag().message;
        Wants(s, TxtAt(0));
        PutTextInPieces(s, LongText("first", 120), 50);
        Wants(s, TxtAt(1));
        ASSERT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Row(other, 50), "500|" + LongText("first", 120));
        EXPECT_EQ(Row(other, 51), "501|NULL");
    }
}

// After a bulk update by bookmark with values supplied at execution the
// connection collects every such value itself: an execute with a parameter
// at execution and a positioned update at execution both work, on this
// statement and on another. An execute whose values the agent was already
// collecting when the switch came finishes on the agent's road.
TEST_P(SetPosDae, BulkUpdateSwitchesTheConnection)
{
    if (!Odbc3())
        GTEST_SKIP() << "SQLBulkOperations is an ODBC 3 function";
    Session s(GetParam());
    Fill(s);
    Session other(GetParam(), s.db);
    ASSERT_TRUE(other.ok);

    // An insert waiting for its value on the agent's road.
    SQLHSTMT ins = s.NewStmt();
    ASSERT_NE(ins, nullptr);
    ASSERT_EQ(SQLPrepare(ins, (SQLCHAR*)"INSERT INTO d VALUES (?, 0, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER insId = 60;
    char insBuf[8] = {};
    SQLLEN insLen = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &insId, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 300, 0, insBuf, 0, &insLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(ins), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(ins, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, static_cast<SQLPOINTER>(insBuf));

    Open(s);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
    marks[0] = 3;
    marks[1] = 1;
    idLens[0] = idLens[1] = numLens[0] = numLens[1] = SQL_COLUMN_IGNORE;
    txtLens[0] = txtLens[1] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, TxtAt(0));
    PutTextInPieces(s, "third row", 4);
    Wants(s, TxtAt(1));
    ASSERT_EQ(PutText(s, "first row"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(status[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status[1], SQL_ROW_UPDATED);
    EXPECT_EQ(Row(other, 3), "30|third row");
    EXPECT_EQ(Row(other, 1), "10|first row");

    // The insert begun before finishes.
    ASSERT_EQ(SQLPutData(ins, (SQLPOINTER) "begun", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(ins, &token), SQL_SUCCESS);
    EXPECT_EQ(Row(other, 60), "0|begun");

    // An execute at execution, on that statement and on a fresh one.
    for (SQLHSTMT h : {ins, s.NewStmt()}) {
        ASSERT_NE(h, nullptr);
        if (h != ins) {
            ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO d VALUES (?, 0, ?)", SQL_NTS), SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &insId, 0, nullptr),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 300, 0, insBuf, 0, &insLen),
                      SQL_SUCCESS);
        }
        ++insId;
        insLen = SQL_DATA_AT_EXEC;
        ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA);
        ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
        EXPECT_EQ(token, static_cast<SQLPOINTER>(insBuf));
        ASSERT_EQ(SQLPutData(h, (SQLPOINTER) "pie", 3), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(h, (SQLPOINTER) "ces", 3), SQL_SUCCESS);
        ASSERT_EQ(SQLParamData(h, &token), SQL_SUCCESS);
        EXPECT_EQ(Row(other, insId), "0|pieces");
    }

    // A positioned update at execution. The statement layer takes a second
    // piece of a fixed-size value in place of the first.
    SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0);
    ASSERT_EQ(FetchFirst(s), SQL_SUCCESS) << s.Diag().message;
    idLens[1] = SQL_COLUMN_IGNORE;
    numLens[1] = SQL_DATA_AT_EXEC;
    txtLens[1] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << s.Diag().message;
    Wants(s, &nums[1]);
    SQLINTEGER v = 1, w = 2;
    ASSERT_EQ(SQLPutData(s.stmt, &v, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLPutData(s.stmt, &w, 0), SQL_SUCCESS) << s.Diag().message;
    Wants(s, TxtAt(1));
    PutTextInPieces(s, "client road", 5);
    ASSERT_EQ(SQLParamData(s.stmt, nullptr), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Row(other, 2), "2|client road");
}

INSTANTIATE_TEST_SUITE_P(Versions, SetPosDae, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

}  // namespace

}  // namespace setpos_dae_test
