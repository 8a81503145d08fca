// Connection set-up inside the driver, without a driver manager: the split
// rules, the connect options block, the login dialog seam, what unixODBC
// answers before the driver sees it (second connect, SQL_DATA_SOURCE_NAME
// before connecting, handle-sized info types, SQLGetFunctions arrays), and
// the option value records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/conn.h"
#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "esql92/esql92.h"
#include "kvtest.h"
#include "util/util.h"

namespace driver_conn_test {

namespace {

// One expected outcome of a split, where key is the index into ConnKeyTable.
struct Split {
    ConnKey key;
    const char* value;  // null: absent
};

// Splits the text and checks the listed keywords. ConnKeyTable is shared by the whole process, so
// ParseConnStr with a null string runs before and after each split to keep one case's values out
// of the next.
void ExpectSplit(const char* text, std::initializer_list<Split> expected)
{
    // SplitConnStr takes a writable char pointer, so it gets a copy, which lives until the checks
    // are done.
    std::string copy = text;
    ParseConnStr(nullptr, 'A');
    SplitConnStr(copy.data());
    for (const Split& e : expected) {
        // Absence is read from the supplied flag and not from the value, because "PWD=" is
        // supplied with an empty text.
        if (e.value == nullptr)
            EXPECT_EQ(ConnKeyTable[e.key].supplied, 0u) << text << " " << ConnKeyTable[e.key].key;
        else
            EXPECT_STREQ(ConnKeyValue(e.key), e.value) << text;
    }
    ParseConnStr(nullptr, 'A');
}

TEST(ConnKeys, SplitRules)
{
    ExpectSplit("DSN=a;UID=b;PWD=c", {{CK_DSN, "a"}, {CK_UID, "b"}, {CK_PWD, "c"}, {CK_FBS, nullptr}});
    ExpectSplit("uid=x; UID=y", {{CK_UID, "x"}});  // a leading blank belongs to the keyword
    // Braces protect the semicolon, so DRIVER keeps "Some Driver;x" and NLB is still found after
    // the closing brace.
    ExpectSplit("DRIVER={Some Driver;x};NLB=yes", {{CK_DRIVER, "Some Driver;x"}, {CK_NLB, "yes"}});
    ExpectSplit("junk;FOO=1;UID=a;UID=b", {{CK_UID, "a"}});  // the first occurrence wins
    // Just the first equals sign separates keyword and value.
    ExpectSplit("PWD=a=b", {{CK_PWD, "a=b"}});
    // Inside braces "}}" stands for one "}", while ";", "=" and "{" are plain characters. The
    // single "}" before ";UID" ends the value.
    ExpectSplit("PWD={a}}b;c=d{};UID=u", {{CK_PWD, "a}b;c=d{"}, {CK_UID, "u"}});
    // Text between a closing brace and the next semicolon is dropped. A brace that is never closed
    // takes the rest of the string, so "DSN=e" becomes part of the password and DSN stays "d".
    ExpectSplit("UID={x}dropped;DSN=d;PWD={never closed;DSN=e",
                {{CK_UID, "x"}, {CK_DSN, "d"}, {CK_PWD, "never closed;DSN=e"}});
    // An empty value counts as the first occurrence, so "PWD=late" loses to it. The empty part,
    // the part without a keyword and the bare UID set nothing.
    ExpectSplit("PWD=;PWD=late;;=v;UID", {{CK_PWD, ""}, {CK_UID, nullptr}});
}

TEST(ConnKeys, OptionsBlockFromKeywords)
{
    // Isolation names are compared with their case: "Serializable" gives 8 and "serializable"
    // gives 2, while an empty value gives 0. NOAC accepts "yes" and "TRUE" but not "1". MAXROWS
    // skips the leading blank and stops at the first character that is no digit, so " -12x"
    // becomes -12.
    const struct {
        const char* text;
        uint32_t iso, dyn, noac;
        int32_t maxRows;
    } cases[] = {
        {"DEFTXNISO=Serializable;DYN_CURS_SENSITIVITY=disabled;NOAC=yes;MAXROWS= -12x", 8, 2, 1, -12},
        {"DEFTXNISO=serializable;DYN_CURS_SENSITIVITY=High;NOAC=1", 2, 1, 0, 0},
        {"DEFTXNISO=Read Uncommitted;DYN_CURS_SENSITIVITY=", 1, 0, 0, 0},
        {"DEFTXNISO=;NOAC=TRUE", 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        std::string copy = c.text;
        ParseConnStr(nullptr, 'A');
        SplitConnStr(copy.data());
        // Fills g_ConnOptions from the key table, so it has to follow the split.
        FillConnOptions();
        EXPECT_EQ(g_ConnOptions.defaultTxnIso, c.iso) << c.text;
        EXPECT_EQ(g_ConnOptions.dynCursSensitivity, c.dyn) << c.text;
        EXPECT_EQ(g_ConnOptions.noAutoCommit, c.noac) << c.text;
        EXPECT_EQ(g_ConnOptions.maxRows, c.maxRows) << c.text;
        EXPECT_EQ(g_ConnOptions.initialSql, nullptr);
    }
    ParseConnStr(nullptr, 'A');
}

TEST(ConnKeys, ScrambledPasswordRoundTrip)
{
    char* s = ScramblePassword("s3cr\xc3\xa9t");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], '1');
    // The text has 7 bytes, as the accented letter takes two in UTF-8. Each byte becomes two
    // characters after the leading '1', 15 in all.
    EXPECT_EQ(strlen(s), 1u + 2 * 7);
    char* back = UnscramblePassword(s);
    EXPECT_STREQ(back, "s3cr\xc3\xa9t");
    // Both functions return heap memory that the caller frees.
    free(back);
    free(s);
    // A text that does not start with '1' is refused with null.
    EXPECT_EQ(UnscramblePassword("x12"), nullptr);
}

// Connections through the entry points of this build.
struct EntryTest : ::testing::Test {
    SQLHANDLE env = nullptr, dbc = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(DriverEnsureAttached());
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        // ODBC wants the version set on the environment before a connection handle is allocated
        // from it.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // The login hooks are globals, so they are cleared here or the next test would still find
        // a dialog.
        g_bdxLogin = nullptr;
        g_bdxLoginFree = nullptr;
        // The order matters: disconnect, free the connection, then free its environment. The
        // result is ignored because a test may end without a connection.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Widens the string byte by byte, which is right for ASCII text only, and adds the terminator
    // that SQL_NTS relies on.
    SQLRETURN Connect(const std::string& in, SQLUSMALLINT mode = SQL_DRIVER_NOPROMPT)
    {
        std::vector<SQLWCHAR> w(in.begin(), in.end());
        w.push_back(0);
        return SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr, mode);
    }
    // Returns the SQLSTATE of the first diagnostic record. Ask right after the failing call, since
    // the next call on the handle replaces its records.
    std::string State()
    {
        SQLWCHAR state[6] = {0}, msg[256];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, msg, 256, &len);
        return std::string(state, state + 5);
    }
    // The driver's own state of the connection: 1 while it is not connected, 2 once it is.
    uint32_t DbcState() { return LookupDbc(HandleId(dbc))->state; }
};

std::string g_seen;
// Plays a user who confirms the dialog. It records what the driver passed in and returns a heap
// string naming a fresh database and the user "dialog"; FreeResult releases that string.
int Accept(void*, const char* driver, const char* in, char** result, int)
{
    g_seen = std::string(driver) + "|" + in;
    *result = strdup(("DATABASENAME=" + kv::FreshDb() + ";UID=dialog").c_str());
    return 1;
}
// Plays a user who cancels: result 0 and no string, which the connect call reports as SQL_NO_DATA.
int Cancel(void*, const char*, const char*, char** result, int)
{
    *result = nullptr;
    return 0;
}
void FreeResult(char* r) { free(r); }

TEST_F(EntryTest, LoginDialogSeam)
{
    std::string db = kv::FreshDb();
    // No dialog on this platform: an explicit prompt fails and leaves the
    // connection as it was; with NLB it connects without one.
    EXPECT_EQ(Connect(kv::ConnStr(db), SQL_DRIVER_PROMPT), SQL_ERROR);
    EXPECT_EQ(State(), "IM008");
    EXPECT_EQ(DbcState(), 1u);
    EXPECT_EQ(Connect(kv::ConnStr(db, "NLB=YES"), SQL_DRIVER_PROMPT), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // The two hooks are set as a pair, because the result string must be released by the side that
    // allocated it.
    g_bdxLogin = Cancel;
    g_bdxLoginFree = FreeResult;
    EXPECT_EQ(Connect(kv::ConnStr(db), SQL_DRIVER_COMPLETE), SQL_NO_DATA);
    EXPECT_EQ(DbcState(), 1u);

    g_bdxLogin = Accept;
    // This database does not exist, so the connect can succeed only with the string that the
    // dialog returns.
    std::string in = "DRIVER={X};DATABASENAME=/nonexistent.db;UID= ";
    EXPECT_EQ(Connect(in, SQL_DRIVER_COMPLETE_REQUIRED), SQL_SUCCESS);
    // The driver name arrives without its braces, the connection string unchanged.
    EXPECT_EQ(g_seen, "X|" + in);
    SQLWCHAR user[32] = {0};
    EXPECT_EQ(SQLGetInfoW(dbc, SQL_USER_NAME, user, sizeof user, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(as_u16(user)), u"dialog");
}

TEST_F(EntryTest, WhatTheDriverManagerAnswersFirst)
{
    // Before the first connect: an empty data source name.
    SQLWCHAR name[16] = {'x', 'x', 0};
    // Starts at -1 so that the 0 below proves the length was written.
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLGetInfoW(dbc, SQL_DATA_SOURCE_NAME, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &len), SQL_ERROR);

    std::string db = kv::FreshDb();
    ASSERT_EQ(Connect(kv::ConnStr(db)), SQL_SUCCESS);
    // A second connect on a connected handle is refused, and the first connection stays in place.
    EXPECT_EQ(Connect(kv::ConnStr(db)), SQL_ERROR);
    EXPECT_EQ(State(), "08002");
    EXPECT_EQ(DbcState(), 2u);

    // Handle-sized answers are written 8 bytes wide.
    SQLULEN h[2] = {~SQLULEN{0}, ~SQLULEN{0}};
    EXPECT_EQ(SQLGetInfoW(dbc, SQL_DRIVER_HSTMT, h, sizeof h, &len), SQL_SUCCESS);
    EXPECT_EQ(h[0], 0u);
    // The buffer has room for 16 bytes, but the second element must keep its old value.
    EXPECT_EQ(h[1], ~SQLULEN{0});
    EXPECT_EQ(len, 8);

    SQLUSMALLINT all[100];
    // Filling with 0xFF shows that the entries without a function are really written as SQL_FALSE.
    memset(all, 0xFF, sizeof all);
    EXPECT_EQ(SQLGetFunctions(dbc, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    EXPECT_EQ(all[SQL_API_SQLCONNECT], SQL_TRUE);
    EXPECT_EQ(all[SQL_API_SQLBROWSECONNECT], SQL_FALSE);
    EXPECT_EQ(all[SQL_API_SQLDRIVERS], SQL_FALSE);
    EXPECT_EQ(all[99], SQL_FALSE);
    SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 1];
    memset(bits, 0xFF, sizeof bits);
    EXPECT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
    EXPECT_TRUE(SQL_FUNC_EXISTS(bits, SQL_API_SQLFETCHSCROLL));
    EXPECT_FALSE(SQL_FUNC_EXISTS(bits, SQL_API_SQLBINDPARAM));
    EXPECT_FALSE(SQL_FUNC_EXISTS(bits, SQL_API_SQLDATASOURCES));
    EXPECT_EQ(bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE], 0xFFFF);  // 250 words, no more
    SQLUSMALLINT one = 7;
    EXPECT_EQ(SQLGetFunctions(dbc, 100, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_FALSE);

    // The ODBC 2 option string is bounded by its fixed buffer.
    std::u16string lib(400, u'L');
    // 400 characters are more than the option buffer can hold, so reading them back has to cut the
    // string.
    EXPECT_EQ(SQLSetConnectOptionW(dbc, SQL_TRANSLATE_DLL, reinterpret_cast<SQLULEN>(lib.c_str())), SQL_SUCCESS);
    SQLWCHAR buf[SQL_MAX_OPTION_STRING_LENGTH + 16];
    for (SQLWCHAR& c : buf)
        c = '#';
    EXPECT_EQ(SQLGetConnectOptionW(dbc, SQL_TRANSLATE_DLL, buf), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(u16_strlen(as_u16(buf)), static_cast<size_t>(SQL_MAX_OPTION_STRING_LENGTH - 1));
    // The text takes indexes 0 to 254 and the terminator 255, so index 256 must be untouched.
    EXPECT_EQ(buf[SQL_MAX_OPTION_STRING_LENGTH], '#');
    // A negative catalog length other than SQL_NTS is refused.
    SQLWCHAR pub[] = {'P', 'U', 'B', 0};
    EXPECT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, pub, -7), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
}

TEST_F(EntryTest, BadCredentialsRefusedWithTheDatabaseMessage)
{
    std::string db = kv::FreshDb();
    // A user table in the database (made through the database library).
    tpe_sqlca_t ca{};
    ASSERT_EQ(tpe_sqlconnect(("progress:T:::" + db).c_str(), "conn-setup", "x", "y", nullptr, &ca), 0);
    tpe_cursor_t cur = nullptr;
    unsigned char id[16] = {1};
    // The table has to exist before the insert is prepared, so each statement goes through set,
    // prepare and execute in turn on one cursor.
    for (const char* sql : {"CREATE TABLE \"_User\" (\"_Userid\" VARCHAR(20), \"_Password\" VARCHAR(20))",
                            "INSERT INTO \"_User\" VALUES ('ann', 'pw')"}) {
        ASSERT_EQ(tpe_set_cursor(tpe_get_curtmhdl(), tpe_get_curdbhdl(), &cur, id, 1, sql, &ca), 0);
        ASSERT_EQ(tpe_sqlprepare(tpe_get_curtmhdl(), tpe_get_curdbhdl(), cur, &ca), 0);
        ASSERT_EQ(tpe_sqlexecute(tpe_get_curtmhdl(), tpe_get_curdbhdl(), cur, nullptr, &ca), 0);
    }
    // Ends the transaction before disconnecting, so that the driver's own connection finds the
    // user.
    ASSERT_EQ(tpe_tm_end_trans(tpe_get_curtmhdl(), &ca), 0);
    tpe_sql_disconnect(0, "conn-setup", &ca);

    EXPECT_EQ(Connect(kv::ConnStr(db, "UID=ann;PWD=wrong")), SQL_ERROR);
    EXPECT_EQ(State(), "28000");
    // A refused login leaves the handle unconnected and usable, as the next connect shows.
    EXPECT_EQ(DbcState(), 1u);
    EXPECT_EQ(Connect(kv::ConnStr(db, "UID=ann;PWD=pw")), SQL_SUCCESS);
}

TEST(OptionValues, CompactAndLookUp)
{
    // Each entry holds column, id, value type and value; column 0 speaks for all columns. Column 2
    // repeats the value of column 0 for id 11 and is dropped, column 3 differs and stays, and the
    // negative id is dropped. Three of five remain.
    OptionValue list[] = {
        {0, 11, 1, {}}, {2, 11, 1, {}}, {3, 11, 1, {}}, {0, -5, 1, {}}, {4, 12, 3, {}},
    };
    list[0].value.u32 = 1;
    list[1].value.u32 = 1;
    list[2].value.u32 = 0;
    list[4].value.dbl = 2.5;
    uint32_t n = 0;
    OptionValue* out = nullptr;
    ASSERT_EQ(OPT_CompactList(5, list, &n, &out, 1), 0);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(out[0].column, 0);
    EXPECT_EQ(out[1].column, 3);
    EXPECT_EQ(out[2].id, 12);
    free(out);
    OptionValue neg[] = {{0, -1, 1, {}}, {1, -2, 1, {}}};
    ASSERT_EQ(OPT_CompactList(2, neg, &n, &out, 1), 0);
    // When nothing remains the list is null and not an empty allocation.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out, nullptr);

    htable* t = htable_create(101, 4);
    uint32_t k1 = OPT_Key(10, 0), k2 = OPT_Key(12, 4);
    OptionValue every{0, 10, 1, {}};
    every.value.u32 = 10;
    htable_put(t, &k1, &every);
    htable_put(t, &k2, &list[4]);
    uint32_t v = 0;
    double d = 0;
    // Column 5 has no entry of its own for id 10, so the value stored for column 0 answers.
    EXPECT_EQ(OPT_Lookup(t, 10, 5, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 10u);
    // The entry holds a double, so asking for an integer finds nothing; the next call asks for a
    // double and gets 2.5.
    EXPECT_EQ(OPT_Lookup(t, 12, 4, &v, nullptr, nullptr), 0);
    EXPECT_EQ(OPT_Lookup(t, 12, 4, nullptr, nullptr, &d), 1);
    EXPECT_EQ(d, 2.5);
    htable_destroy(t);

    char a[] = "same", b[] = "same";
    OptionValue ta{1, 14, 0, {}}, tb{1, 14, 0, {}};
    ta.value.text = a;
    tb.value.text = b;
    // Equal letters in two separate buffers do not make two text values equal.
    EXPECT_EQ(OPT_ValueEquals(&ta, &tb), 0);
}

}  // namespace

}  // namespace driver_conn_test
