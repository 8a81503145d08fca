// Diagnostics: the SQLSTATE table and its ODBC 3 form, texts with SQLSTATE
// tags, error codes, SQLError consumption, SQLGetDiagRec and SQLGetDiagField,
// and cut messages with their full lengths, narrow and wide.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures.h"
#include "util/util.h"

namespace diag_test {

using namespace drvtest;

namespace {

std::string Narrow(const SQLWCHAR* w)
{
    // The converted text is a heap string that this function must free, so it is copied into `out`
    // first. A null result becomes an empty string.
    char* s = wide_to_utf8_dup(as_u16(w));
    std::string out = s != nullptr ? s : "";
    free(s);
    return out;
}

// What one diagnostic call gave back. `length` is the length the call reported, which exceeds the
// size of `message` when the text was cut.
struct Rec {
    SQLRETURN rc;
    std::string state;
    SQLINTEGER native;
    std::string message;
    SQLSMALLINT length;
};

// SQLGetDiagRec through the narrow row (the ANSI entry's road).
Rec RecA(SQLHANDLE env, int rec, int max = 512)
{
    // The question marks show up in a comparison if a call leaves the state unwritten.
    char state[6] = "?????";
    char msg[600];
    // The filler exposes a message that was not written or not terminated, and the zero in the
    // last byte keeps the buffer a valid string even then.
    memset(msg, '#', sizeof msg);
    msg[sizeof msg - 1] = '\0';
    Rec r{};
    r.rc = Enter(TC_GetDiagRecEnv, env, rec, state, &r.native, msg, max, &r.length, 'A');
    r.state = state;
    // With no room for text the buffer holds nothing but filler, so `message` stays empty for such
    // calls.
    if (max > 0)
        r.message = msg;
    return r;
}

// SQLGetDiagRecW through the export.
Rec RecW(SQLHANDLE env, int rec, int max = 512)
{
    SQLWCHAR state[6] = {'?', '?', '?', '?', '?', 0};
    SQLWCHAR msg[600];
    for (SQLWCHAR& c : msg)
        c = '#';
    msg[599] = 0;
    Rec r{};
    // The wide call takes its buffer size in UTF-16 units, where the narrow one above counts
    // bytes; `length` follows the same unit.
    r.rc = SQLGetDiagRecW(SQL_HANDLE_ENV, env, static_cast<SQLSMALLINT>(rec), state, &r.native, msg,
                          static_cast<SQLSMALLINT>(max), &r.length);
    r.state = Narrow(state);
    if (max > 0)
        r.message = Narrow(msg);
    return r;
}

// Gives each test a fresh ODBC 3 environment and direct access to its record, so that a test can
// plant errors in the record and read them back through the API. Tests that need ODBC 2 behaviour
// change odbcVersion in the record.
struct DiagTest : DriverTest {
    SQLHANDLE env = nullptr;
    EnvRecord* rec = nullptr;
    void Use(uint32_t version)
    {
        // The handle is what the API calls take; the record behind it is what RecordPushMsg and
        // the tests write to.
        env = NewEnv(version);
        rec = EnvOf(env);
    }
    void SetUp() override
    {
        DriverTest::SetUp();
        Use(SQL_OV_ODBC3);
    }
    // Freeing must succeed whatever a test left in the record. StatementAndDescriptorRecords does
    // not free its connection, so an environment that still has one must be freed as well.
    void TearDown() override { EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS); }
};

// The ERR_ constants are direct indexes into SqlStateTable, so a row inserted or moved in the
// table without its constant makes this test fail. The table keeps the ODBC 2 spelling, such as
// S1000; the ODBC 3 form is derived when a state is read.
TEST(SqlStates, NamedRowsCarryTheirStates)
{
    struct Row {
        uint32_t row;
        const char* state;
    } rows[] = {
        {ERR_IM001, "IM001"}, {ERR_S1000, "S1000"}, {ERR_S1001, "S1001"}, {ERR_S1002, "S1002"}, {ERR_01004, "01004"},
        {ERR_S1009, "S1009"}, {ERR_S1010, "S1010"}, {ERR_S1012, "S1012"}, {ERR_S1090, "S1090"}, {ERR_S1092, "S1092"},
        {ERR_S1107, "S1107"}, {ERR_S1C00, "S1C00"}, {ERR_08003, "08003"}, {ERR_08004, "08004"}, {ERR_24000, "24000"},
        {ERR_25000, "25000"}, {ERR_37000, "37000"}, {ERR_IM901, "IM901"}, {ERR_01S02, "01S02"}, {ERR_01S05, "01S05"},
        {ERR_07009, "07009"}, {ERR_S1014, "S1014"}, {ERR_S1017, "S1017"}, {ERR_IM500, "IM500"}, {ERR_IM501, "IM501"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(SqlStateTable[r.row].state, r.state) << "row " << r.row;
    // Row 0 stands for no error and has no state; the loop below therefore starts at 1.
    EXPECT_STREQ(SqlStateTable[0].state, "");
    int reserved = 0;
    for (int i = 1; i < kSqlStateRows; ++i) {
        size_t n = strlen(SqlStateTable[i].state);
        EXPECT_TRUE(n == 0 || n == 5) << "row " << i;
        // State and message are empty together or filled together, so a reserved row can be
        // recognised by either.
        EXPECT_EQ(n == 0, SqlStateTable[i].message[0] == '\0') << "row " << i;
        reserved += n == 0;
    }
    // The count is pinned: whoever fills a reserved row or adds one has to change this number too.
    EXPECT_EQ(reserved, 20);
}

TEST(SqlStates, Odbc3Form)
{
    // The last five pairs are states that must come through unchanged. S2000 among them shows that
    // the mapping goes by listed states and does not rewrite whatever begins with S. S1002 and
    // S1093 both become 07009, so the mapping cannot be reversed.
    const char* pairs[][2] = {
        {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"}, {"01S04", "01001"}, {"22003", "HY019"},
        {"22008", "22007"}, {"22005", "22018"}, {"24000", "07005"}, {"37000", "42000"}, {"70100", "HY018"},
        {"S1000", "HY000"}, {"S1C00", "HYC00"}, {"S1T00", "HYT00"}, {"S0002", "42S02"}, {"S0022", "42S22"},
        {"42S01", "42S01"}, {"01004", "01004"}, {"IM001", "IM001"}, {"08S01", "08S01"}, {"S2000", "S2000"},
    };
    for (auto& p : pairs) {
        char state[6];
        // Six bytes are the five characters and the terminator. MapSqlState3 rewrites the state in
        // place, hence the writable copy.
        memcpy(state, p[0], 6);
        MapSqlState3(state);
        EXPECT_STREQ(state, p[1]) << p[0];
    }
}

TEST_F(DiagTest, TextTagGivesStateAndEndsTheMessage)
{
    // The state comes from the tag and the message ends where the tag begins, so "in statement 3"
    // is lost. Leading blanks are dropped, but the blank before the tag stays.
    RecordPushMsg(rec, "   Table not found [SQLSTATE:42S02] in statement 3", 210);
    Rec r = RecA(env, 1);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, "42S02");
    EXPECT_EQ(r.native, 210);
    EXPECT_EQ(r.message, "[Brindlex][ODBC]Table not found ");
    EXPECT_EQ(r.length, static_cast<SQLSMALLINT>(r.message.size()));

    RecordPushMsg(rec, "no tag here", 0);
    // The tag is recognised in lower case and without its closing bracket.
    RecordPushMsg(rec, "lower case [sqlstate:23000", 0);
    EXPECT_EQ(RecA(env, 2).state, "HY000");
    EXPECT_EQ(RecA(env, 3).state, "23000");
    EXPECT_EQ(RecA(env, 3).message, "[Brindlex][ODBC]lower case ");
    // The same record now reads S1000 where it read HY000 before: the version is applied when a
    // record is read, not when it is pushed.
    rec->odbcVersion = SQL_OV_ODBC2;
    EXPECT_EQ(RecA(env, 2).state, "S1000");
}

TEST_F(DiagTest, ErrorCodeStatesFollowTheVersion)
{
    // Versions 2 and 3 are the values of SQL_OV_ODBC2 and SQL_OV_ODBC3. Codes 76 and 999 have no
    // text of their own, so they fall back to the general error state and a message that contains
    // the number.
    struct Case {
        uint32_t code;
        uint32_t version;
        const char* state;
        const char* message;
    } cases[] = {
        {ERR_S1010, 3, "HY010", "Function sequence error"},
        {ERR_S1010, 2, "S1010", "Function sequence error"},
        {ERR_24000, 3, "07005", "Invalid cursor state"},
        {9, 3, "42S01", "Base table or view already exists"},
        {999, 2, "S1000", "Undefined errorcode (999).\nPlease install a newer client."},
        {76, 3, "HY000", "Undefined errorcode (76).\nPlease install a newer client."},
    };
    for (const Case& c : cases) {
        rec->odbcVersion = c.version;
        // No text has been pushed, so the error code alone makes up record 1.
        rec->error = c.code;
        Rec r = RecA(env, 1);
        SCOPED_TRACE(c.code);
        EXPECT_EQ(r.rc, SQL_SUCCESS);
        EXPECT_EQ(r.state, c.state);
        // Messages from an error code carry the additional [Driver] part, which pushed texts do
        // not have.
        EXPECT_EQ(r.message, std::string("[Brindlex][ODBC][Driver]") + c.message);
        // The code itself is not handed out as native error; only pushed texts bring a native
        // number.
        EXPECT_EQ(r.native, 0);
    }
}

TEST_F(DiagTest, SQLErrorConsumesTextsThenDropsTheCode)
{
    RecordPushMsg(rec, "first [SQLSTATE:01000]", 1);
    // Text and code are both present. The text is returned first, and once it is consumed the code
    // is not reported as a further error.
    rec->error = ERR_S1009;
    SQLWCHAR state[6], msg[64];
    SQLINTEGER native = -1;
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLErrorW(env, nullptr, nullptr, state, &native, msg, 64, &len), SQL_SUCCESS);
    EXPECT_EQ(Narrow(state), "01000");
    EXPECT_EQ(Narrow(msg), "[Brindlex][ODBC]first ");
    // The end of the records is also visible in the outputs: the state is 00000 and the length 0,
    // not what the previous call left there.
    EXPECT_EQ(SQLErrorW(env, nullptr, nullptr, state, &native, msg, 64, &len), SQL_NO_DATA);
    EXPECT_EQ(Narrow(state), "00000");
    EXPECT_EQ(len, 0);
    // Without any handle there is no record to look at, so the call fails before it can report a
    // state.
    EXPECT_EQ(SQLErrorW(nullptr, nullptr, nullptr, state, &native, msg, 64, &len), SQL_INVALID_HANDLE);

    // A negative buffer length consumes nothing.
    rec->error = ERR_S1009;
    EXPECT_EQ(SQLErrorW(env, nullptr, nullptr, state, &native, msg, -1, &len), SQL_ERROR);
    EXPECT_EQ(rec->error, ERR_S1009);
}

TEST_F(DiagTest, GetDiagRecReadsWithoutConsuming)
{
    EXPECT_EQ(RecA(env, 1).rc, SQL_NO_DATA);
    RecordPushMsg(rec, "only one", 5);
    // Read twice on purpose: unlike SQLErrorW, this call must leave the record in place.
    EXPECT_EQ(RecA(env, 1).rc, SQL_SUCCESS);
    EXPECT_EQ(RecA(env, 1).rc, SQL_SUCCESS);
    Rec beyond = RecA(env, 2);
    EXPECT_EQ(beyond.rc, SQL_NO_DATA);
    EXPECT_EQ(beyond.state, "00000");
    EXPECT_EQ(beyond.length, 0);
    // Records count from 1, so 0 is a wrong argument and gives SQL_ERROR, whereas a number past
    // the last record is SQL_NO_DATA.
    EXPECT_EQ(RecA(env, 0).rc, SQL_ERROR);
    EXPECT_EQ(RecA(env, 1, -1).rc, SQL_ERROR);
    // The failed calls above have not disturbed the record.
    EXPECT_EQ(RecA(env, 1).message, "[Brindlex][ODBC]only one");
}

// Message "[Brindlex][ODBC]café € 𝄞": 30 bytes, 25 UTF-16 units.
constexpr const char* kMixed = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E[SQLSTATE:HY000]";
// Sixteen ASCII characters, so it counts 16 both in bytes and in UTF-16 units.
const std::string kPrefix = "[Brindlex][ODBC]";

// Narrow buffers count bytes, wide ones UTF-16 units; a cut never splits a
// character and the length is always the whole message's.
TEST_F(DiagTest, CutMessagesKeepTheirFullLength)
{
    RecordPushMsg(rec, kMixed, 0);
    // With the prefix this is 21 bytes or 20 units; `euro` below is 26 bytes or 23 units.
    const std::string cafe = kPrefix + "caf\xC3\xA9";
    const std::string euro = cafe + " \xE2\x82\xAC ";
    // `max` includes the terminator. Narrow 21 leaves 20 bytes, one short of the two-byte
    // character, so the text ends at "caf"; 22 just fits it. Narrow 30 leaves 29, three bytes into
    // the last character, which is dropped whole. Wide 25 leaves 24 units, enough for only half of
    // the surrogate pair, so the result is the same as for 24.
    struct Case {
        char width;
        int max;
        SQLRETURN rc;
        std::string text;
    } cases[] = {
        {'A', 0, SQL_SUCCESS_WITH_INFO, ""},
        {'A', 10, SQL_SUCCESS_WITH_INFO, "[Brindlex"},
        {'A', 21, SQL_SUCCESS_WITH_INFO, kPrefix + "caf"},
        {'A', 22, SQL_SUCCESS_WITH_INFO, cafe},
        {'A', 30, SQL_SUCCESS_WITH_INFO, euro},
        {'A', 31, SQL_SUCCESS, euro + "\xF0\x9D\x84\x9E"},
        {'W', 1, SQL_SUCCESS_WITH_INFO, ""},
        {'W', 24, SQL_SUCCESS_WITH_INFO, euro},
        {'W', 25, SQL_SUCCESS_WITH_INFO, euro},
        {'W', 26, SQL_SUCCESS, euro + "\xF0\x9D\x84\x9E"},
    };
    for (const Case& c : cases) {
        Rec r = c.width == 'W' ? RecW(env, 1, c.max) : RecA(env, 1, c.max);
        SCOPED_TRACE(std::string(1, c.width) + std::to_string(c.max));
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.message, c.text);
        // The terminator is not counted, and the length does not depend on `max`, even when it is
        // 0.
        EXPECT_EQ(r.length, c.width == 'W' ? 25 : 30);
    }
}

TEST_F(DiagTest, DiagFieldStringsCountBytesAndNeverOverrun)
{
    RecordPushMsg(rec, kMixed, 0);
    SQLWCHAR buf[40];
    SQLSMALLINT len = 0;
    // A known pattern shows whether the call with a single byte of room touches the buffer.
    for (SQLWCHAR& c : buf)
        c = 0x2A2A;
    // One byte holds not even a terminator: nothing is written.
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_MESSAGE_TEXT, buf, 1, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(buf[0], 0x2A2A);
    // SQLGetDiagFieldW measures strings in bytes: 25 units are 50 bytes, without the terminator.
    EXPECT_EQ(len, 50);
    // 50 bytes hold 24 units and the terminator. The last character needs two units and only one
    // is left, so it is dropped; 52 bytes are the first size that holds everything.
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_MESSAGE_TEXT, buf, 50, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Narrow(buf), kPrefix + "caf\xC3\xA9 \xE2\x82\xAC ");
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_MESSAGE_TEXT, buf, 52, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_MESSAGE_TEXT, buf, -2, &len), SQL_ERROR);

    char narrow[8];
    // Six bytes are exactly the five characters of a state and its terminator, so nothing is cut.
    // The narrow row reports 5, one byte per character.
    EXPECT_EQ(Enter(TC_GetDiagFieldEnv, env, 1, SQL_DIAG_SQLSTATE, narrow, 6, &len, 'A'), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "HY000");
    EXPECT_EQ(len, 5);
}

TEST_F(DiagTest, DiagFieldHeaderAndRecordFields)
{
    SQLINTEGER number = -1;
    // Record number 0 selects the header fields. SQL_DIAG_NUMBER is an integer, so the buffer
    // length of 0 does not matter.
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 0) << "no diagnostic at all";
    rec->error = ERR_IM001;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    // An error code counts as one record even when no text was pushed.
    EXPECT_EQ(number, 1);
    SQLWCHAR text[16];
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_CLASS_ORIGIN, text, sizeof text, nullptr), SQL_SUCCESS);
    // The origin depends on the class of the state: IM belongs to ODBC, while 23 further down
    // belongs to ISO 9075.
    EXPECT_EQ(Narrow(text), "ODBC 3.0");

    // A database message longer than any fixed buffer comes back whole.
    std::string longText(700, 'x');
    RecordPushMsg(rec, (longText + "[SQLSTATE:23000]").c_str(), 17);
    RecordPushMsg(rec, "second", 18);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    // Only the two texts count. The error code set above does not add a third record, which the
    // SQL_NO_DATA for record 3 below confirms.
    EXPECT_EQ(number, 2);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_SQLSTATE, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Narrow(text), "23000");
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_CLASS_ORIGIN, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Narrow(text), "ISO 9075");
    // 800 units give 1600 bytes, more than the 716 units of the message and its terminator need.
    std::u16string message(800, u'\0');
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_MESSAGE_TEXT, message.data(),
                               static_cast<SQLSMALLINT>(message.size() * 2), &len),
              SQL_SUCCESS);
    EXPECT_EQ(len, 2 * (16 + 700));
    SQLINTEGER native = 0;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 2, SQL_DIAG_NATIVE, &native, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(native, 18);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 3, SQL_DIAG_NATIVE, &native, 0, nullptr), SQL_NO_DATA);
    SQLLEN row = 0;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_ERROR)
        << "statements only";
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 0, SQL_DIAG_ROW_COUNT, &row, 0, nullptr), SQL_ERROR);
    // 7 is not an ODBC handle type, and the call is refused although the environment handle itself
    // is valid.
    EXPECT_EQ(SQLGetDiagFieldW(7, env, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(DiagTest, StatementAndDescriptorRecords)
{
    SQLHANDLE dbc = NewDbc(env);
    DbcRecord* conn = DbcOf(dbc);
    conn->settings[CS_DSN] = strdup("payroll");
    StmtRecord* stmt = AddStmt(conn);
    DescRecord* user = AddDesc(nullptr, conn, DESC_EXPLICIT);
    // The errors are planted in the records directly, so no failing call is needed to produce
    // them.
    stmt->error = ERR_24000;
    user->error = ERR_S1002;
    SQLHANDLE hs = HandleValue(stmt->handle), hd = HandleValue(user->handle);

    SQLLEN row = 0;
    SQLINTEGER col = 0;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hs, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, SQL_ROW_NUMBER_UNKNOWN);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hs, 1, SQL_DIAG_COLUMN_NUMBER, &col, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(col, SQL_COLUMN_NUMBER_UNKNOWN);
    SQLWCHAR name[16];
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DESC, hd, 1, SQL_DIAG_CONNECTION_NAME, name, sizeof name, nullptr),
              SQL_SUCCESS);
    // The descriptor has no name of its own; it reports the data source name set on its
    // connection.
    EXPECT_EQ(Narrow(name), "payroll");
    SQLWCHAR state[6];
    SQLSMALLINT len = 0;
    // Without a message buffer the call asks for the length only and returns plain SQL_SUCCESS,
    // whereas a buffer too small for the text gives SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, hs, 1, state, nullptr, nullptr, 0, &len), SQL_SUCCESS);
    // The states follow the version of the environment above the connection: under ODBC 3, 24000
    // reads as 07005 and S1002 on the descriptor as 07009.
    EXPECT_EQ(Narrow(state), "07005");
    // 16 for the prefix, 8 for [Driver] and 20 for the text.
    EXPECT_EQ(len, 44) << "[Brindlex][ODBC][Driver]Invalid cursor state";
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DESC, hd, 1, state, nullptr, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(Narrow(state), "07009");

    // Freeing an implicit descriptor through the API is refused.
    DescRecord* implicit = AddDesc(stmt, nullptr, DESC_IMPLICIT);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, HandleValue(implicit->handle)), SQL_ERROR);
    // The refusal is recorded on the descriptor that was to be freed, which therefore still exists
    // after the call.
    EXPECT_EQ(implicit->error, ERR_S1017);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, hd), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, hs), SQL_SUCCESS);
}

}  // namespace

}  // namespace diag_test
