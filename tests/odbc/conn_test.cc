// Connecting through unixODBC: DSNs, DSN-less strings and file DSNs, the
// output connect string, failures, completion modes, connect keywords seen
// through SQLGetInfo and the attributes, transactions, the connection
// attribute table in both ODBC versions, SQLGetInfo over every type the
// driver answers, SQLGetFunctions, and many connects in one process.
//
// File DSNs are tested through pyodbc (test_conn_pyodbc.py).
//
// The data sources live in a private odbc.ini of this process (ODBCINI);
// their names carry the process id, so no cached lookup of another process
// or run can answer for them.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

namespace conn_test {

namespace {

// One diagnostic record copied into strings of its own, so a test can keep it while later calls on
// the same handle replace the handle's records.
struct Diag {
    std::string state;
    std::string message;
};

// Reads record 1 only and does not look at the return code: both buffers start zeroed, so a handle
// without a record gives two empty strings and the caller's comparison with an expected state
// fails by itself.
Diag FirstDiag(SQLSMALLINT type, SQLHANDLE h)
{
    // A SQLSTATE is five characters, hence six bytes with the terminator; a message longer than
    // 1023 bytes arrives cut.
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    return {reinterpret_cast<char*>(state), reinterpret_cast<char*>(msg)};
}

// The private data sources of this process.
struct Sources {
    // The first two are section names in the odbc.ini that Ini() writes, the last two are database
    // paths. db belongs to the section dsn, and defaultDb is named by the section "Default" alone,
    // so the database a connection reports tells which section completed it.
    std::string dsn, badDsn, db, defaultDb;
};

// The first call writes odbc.ini and points ODBCINI at it; later calls return the same object,
// since the static is initialised once per process. A test must call this before it connects by a
// DSN, or the names are unknown to the driver manager.
const Sources& Ini()
{
    static const Sources s = [] {
        Sources r;
        // The variant is a single character appended to the process id: process 812 with variant
        // 'x' would get "conn_ok_812x" and "conn_bad_812x".
        std::string tag = std::to_string(getpid()) + kv::Variant();
        r.dsn = "conn_ok_" + tag;
        r.badDsn = "conn_bad_" + tag;
        r.db = kv::FreshDb("dsn");
        r.defaultDb = kv::FreshDb("default");
        std::string ini = (kv::TempDir() / "odbc.ini").string();
        std::ofstream f(ini);
        f << "[ODBC Data Sources]\n" << r.dsn << " = " << kv::DriverName() << "\n\n";
        // These settings are ones the tests can recognise later: a user and a DBMS name that no
        // connect string here supplies, and a read-only flag that is off unless asked for.
        // Changing one means changing the expectations in ConnDsn and ConnFailures.
        f << "[" << r.dsn << "]\nDriver = " << kv::DriverName() << "\nDatabaseName = " << r.db
          << "\nUID = iniuser\nSqlDbmsName = FromIni\nReadOnly = yes\n\n";
        // The database path does not exist, so a connect through this DSN works only when the
        // connect string's own DATABASENAME is the one used.
        f << "[" << r.badDsn << "]\nDriver = " << kv::DriverName() << "\nDatabaseName = /nonexistent/x.db\n\n";
        f << "[Default]\nDatabaseName = " << r.defaultDb << "\n";
        // The stream buffers its output; closing it puts the whole file on disk before anything
        // can look it up through ODBCINI.
        f.close();
        // The last argument replaces an ODBCINI inherited from the environment, so the user's own
        // data sources play no part.
        setenv("ODBCINI", ini.c_str(), 1);
        return r;
    }();
    return s;
}

// A connection handle on an environment of the given ODBC version.
struct Conn {
    // Owns one environment and one connection handle on it. The tests use the raw handles directly
    // where they check a return code, and the helpers below where they only want a value.
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    // Tells the destructor whether a disconnect is due. Driver() and Connect() set it from their
    // result; a test that calls SQLDisconnect itself has to clear it.
    bool connected = false;
    // The version has to be set between the two allocations: the driver manager refuses a
    // connection handle on an environment with no ODBC version. Nothing is checked here, so a
    // failure shows at the test's first connect.
    explicit Conn(long version = SQL_OV_ODBC3)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    }
    // The order is fixed by ODBC: a connected handle cannot be freed, and an environment cannot be
    // freed while it still has a connection handle.
    ~Conn()
    {
        if (connected)
            SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // SQLDriverConnect (wide for the Unicode driver); the output string.
    SQLRETURN Driver(const std::string& in, std::string* out = nullptr, SQLUSMALLINT mode = SQL_DRIVER_NOPROMPT,
                     SQLSMALLINT outMax = 1024, SQLSMALLINT* outLen = nullptr)
    {
        SQLRETURN rc;
        SQLSMALLINT len = 0;
        if (kv::Unicode()) {
            // Each byte becomes one wide character, which is right for ASCII text only; keywords,
            // paths and passwords passed in here have to stay within it.
            std::vector<SQLWCHAR> win(in.begin(), in.end());
            win.push_back(0);
            // One element more than the driver is told about, all zero, so the length search below
            // finds an end even if the driver fills the outMax characters completely.
            std::vector<SQLWCHAR> wout(static_cast<size_t>(outMax) + 1, 0);
            rc = SQLDriverConnectW(dbc, nullptr, win.data(), SQL_NTS, wout.data(), outMax, &len, mode);
            if (out != nullptr)
                out->assign(wout.begin(),
                            wout.begin() + static_cast<long>(std::char_traits<SQLWCHAR>::length(wout.data())));
        } else {
            // Same spare zero byte as in the wide branch, so reading the buffer as a C string ends
            // inside it.
            std::vector<SQLCHAR> bout(static_cast<size_t>(outMax) + 1, 0);
            rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, bout.data(), outMax, &len, mode);
            if (out != nullptr)
                *out = reinterpret_cast<char*>(bout.data());
        }
        // This is the length the driver reports for the whole output string, which may exceed
        // outMax when the text was cut.
        if (outLen != nullptr)
            *outLen = len;
        // SQL_SUCCESS_WITH_INFO counts as connected too: a cut output string is only a warning,
        // and the connection behind it still needs its disconnect.
        connected = SQL_SUCCEEDED(rc);
        return rc;
    }
    // The narrow SQLConnect serves both drivers; for the Unicode one the driver manager converts
    // the three texts. User and password travel as separate arguments, not as part of a connect
    // string.
    SQLRETURN Connect(const std::string& dsn, const std::string& uid, const std::string& pwd)
    {
        SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)dsn.c_str(), SQL_NTS, (SQLCHAR*)uid.c_str(), SQL_NTS,
                                  (SQLCHAR*)pwd.c_str(), SQL_NTS);
        connected = SQL_SUCCEEDED(rc);
        return rc;
    }
    // A failed call does not stop the test but returns its state in angle brackets, such as
    // "<HY096>", so a comparison fails and prints the reason. EveryTypeAnswered relies on this and
    // takes a leading "<" as a failure.
    std::string InfoText(SQLUSMALLINT type)
    {
        char buf[512] = {0};
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetInfo(dbc, type, buf, sizeof buf, &len);
        return SQL_SUCCEEDED(rc) ? std::string(buf) : "<" + FirstDiag(SQL_HANDLE_DBC, dbc).state + ">";
    }
    SQLUINTEGER InfoU32(SQLUSMALLINT type)
    {
        // A call that fails or writes nothing leaves this pattern in place, and the comparison in
        // the test then shows it.
        SQLUINTEGER v = 0xDEADBEEF;
        SQLGetInfo(dbc, type, &v, sizeof v, nullptr);
        return v;
    }
    SQLULEN Attr(SQLINTEGER attr)
    {
        // The preset fits in the low 32 bits. An attribute written only 32 bits wide therefore
        // replaces it whole on a little-endian machine, with the upper half already zero, and
        // still compares equal.
        SQLULEN v = 0xDEAD;
        SQLGetConnectAttr(dbc, attr, &v, sizeof v, nullptr);
        return v;
    }
    // Has to come before the next ODBC call on this connection, because each call drops the
    // records of the one before.
    Diag Error() { return FirstDiag(SQL_HANDLE_DBC, dbc); }
};

// Four ways to name the database, each with a fresh connection: the DSN's own entry, the connect
// string over the DSN, SQLConnect with a DSN, and a driver name alone.
TEST(ConnDsn, DsnDsnLessAndFileDsn)
{
    const Sources& s = Ini();
    {
        Conn c;
        std::string out;
        ASSERT_TRUE(SQL_SUCCEEDED(c.Driver("DSN=" + s.dsn + ";PWD=pw", &out))) << c.Error().message;
        // The user was not in the input and comes from odbc.ini, the password comes from the
        // input. In this DSN form the database is reported as CONNSTR, unlike the DATABASENAME of
        // the DSN-less form.
        EXPECT_EQ(out, "DSN=" + s.dsn + ";UID=iniuser;PWD=pw;CONNSTR=" + s.db);
        EXPECT_EQ(c.InfoText(SQL_DATA_SOURCE_NAME), s.dsn);
        EXPECT_EQ(c.InfoText(SQL_DATABASE_NAME), s.db);
        EXPECT_EQ(c.InfoText(SQL_USER_NAME), "iniuser");
        EXPECT_EQ(c.InfoText(SQL_DBMS_NAME), "FromIni");
        EXPECT_EQ(c.InfoText(SQL_DATA_SOURCE_READ_ONLY), "Y");  // "yes" in any case is true
    }
    {
        // The connect string beats odbc.ini.
        Conn c;
        std::string good = kv::FreshDb();
        ASSERT_TRUE(SQL_SUCCEEDED(c.Driver("DSN=" + s.badDsn + ";DATABASENAME=" + good))) << c.Error().message;
        EXPECT_EQ(c.InfoText(SQL_DATABASE_NAME), good);
    }
    {
        Conn c;
        EXPECT_EQ(c.Connect(s.dsn, "someone", "x"), SQL_SUCCESS) << c.Error().message;
        // The argument of SQLConnect wins over the UID in the section, which is "iniuser".
        EXPECT_EQ(c.InfoText(SQL_USER_NAME), "someone");
    }
    {
        // DSN-less without a database: the section "Default" completes it.
        Conn c;
        ASSERT_TRUE(SQL_SUCCEEDED(c.Driver("DRIVER={" + kv::DriverName() + "}"))) << c.Error().message;
        EXPECT_EQ(c.InfoText(SQL_DATABASE_NAME), s.defaultDb);
    }
}

// The first half pins the full DSN-less output string, keyword by keyword and in order; the second
// gives the driver too small a buffer for it.
TEST(ConnDsn, OutputConnectStringFormsAndCut)
{
    std::string db = kv::FreshDb();
    Conn c;
    std::string out;
    // The values are chosen to show what is normalised: "high" comes back as "HIGH" and NRSSL's
    // "yes" as "TRUE", while IV keeps its "yes" as written.
    std::string in = "DRIVER={" + kv::DriverName() + "};DATABASENAME=" + db +
                     ";UID=u1;PWD=p1;HOSTNAME=h;PORT=12;DYN_CURS_SENSITIVITY=high;NRSSL=yes;IV=yes";
    ASSERT_TRUE(SQL_SUCCEEDED(c.Driver(in, &out))) << c.Error().message;
    // Keywords that were not given are listed as well, either empty, as READONLY and NLB, or with
    // their default, as FBS=60. The order is the driver's own and not that of the input.
    EXPECT_EQ(out, "DRIVER={" + kv::DriverName() + "};UID=u1;PWD=p1;FBS=60;READONLY=;NLB=;DATABASENAME=" + db +
                       ";NRSSL=TRUE;DYN_CURS_SENSITIVITY=HIGH;HOSTNAME=h;PORT=12;SQLDBMSNAME=;DEFTXNISO=;IV=yes;"
                       "IA=;Server=Brindlex");

    Conn cut;
    SQLSMALLINT len = 0;
    std::string small;
    // The 10 includes the terminator, so nine characters arrive: "DRIVER={B". The reported length
    // is still that of the uncut string.
    SQLRETURN rc = cut.Driver(kv::ConnStr(db), &small, SQL_DRIVER_NOPROMPT, 10, &len);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(small, "DRIVER={B");
    EXPECT_EQ(cut.Error().state, "01004");
    EXPECT_GT(len, 100);
}

TEST(ConnFailures, ClearErrorsAndNothingConnected)
{
    {
        Conn c;
        EXPECT_EQ(c.Driver(kv::ConnStr("/nonexistent/dir/none.db")), SQL_ERROR);
        // Copied at once: the successful connect at the end of this block clears the record.
        Diag d = c.Error();
        EXPECT_EQ(d.state, "08001");
        EXPECT_NE(d.message.find("[Progress Server]"), std::string::npos) << d.message;
        EXPECT_NE(d.message.find("/nonexistent/dir/none.db"), std::string::npos) << d.message;
        // Nothing connected: the handle can connect afterwards.
        EXPECT_TRUE(SQL_SUCCEEDED(c.Driver(kv::ConnStr(kv::FreshDb()))));
    }
    {
        // SQLConnect takes the user name as it is: no keyword injection.
        Conn c;
        // Both texts hold keywords that would contradict the DSN, which has ReadOnly = yes and
        // SqlDbmsName = FromIni. Were they read as connect-string text, the next lines would find
        // "N" and "Evil".
        ASSERT_EQ(c.Connect(Ini().dsn, "u;READONLY=NO;SQLDBMSNAME=Evil", "p;INITSQL=/x"), SQL_SUCCESS);
        EXPECT_EQ(c.InfoText(SQL_USER_NAME), "u;READONLY=NO;SQLDBMSNAME=Evil");
        EXPECT_EQ(c.InfoText(SQL_DBMS_NAME), "FromIni");
        EXPECT_EQ(c.InfoText(SQL_DATA_SOURCE_READ_ONLY), "Y");
    }
}

TEST(ConnModes, CompletionModes)
{
    std::string db = kv::FreshDb();
    // The connect string is complete, so no mode has anything left to ask for, and all three must
    // connect with a null window handle.
    for (SQLUSMALLINT mode : {SQL_DRIVER_NOPROMPT, SQL_DRIVER_COMPLETE, SQL_DRIVER_COMPLETE_REQUIRED}) {
        Conn c;
        EXPECT_TRUE(SQL_SUCCEEDED(c.Driver(kv::ConnStr(db), nullptr, mode))) << mode << c.Error().message;
    }
    // A prompt with no window is refused by unixODBC itself (the driver's
    // answers to SQL_DRIVER_PROMPT are tested in the unit tests).
}

TEST(ConnKeywords, SeenThroughInfoAndAttributes)
{
    std::string db = kv::FreshDb();
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(
        c.Driver(kv::ConnStr(db, "NOAC=TRUE;READONLY=Yes;SQLDBMSNAME=Mine;DYN_CURS_SENSITIVITY=Disabled"))));
    // NOAC=TRUE starts the connection in manual commit, seen here without any statement having
    // run.
    EXPECT_EQ(c.Attr(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
    EXPECT_EQ(c.Attr(SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_ONLY);
    EXPECT_EQ(c.InfoText(SQL_DATA_SOURCE_READ_ONLY), "Y");
    EXPECT_EQ(c.InfoText(SQL_DBMS_NAME), "Mine");
    // Forward-only, static and keyset-driven cursors are served whatever the
    // sensitivity; dynamic and mixed ones not when it is DISABLED.
    EXPECT_EQ(c.InfoU32(SQL_SCROLL_OPTIONS),
              static_cast<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC | SQL_SO_KEYSET_DRIVEN));

    Conn d;
    // Besides the spelling "1", this connection shows the values that apply when a keyword is
    // absent or false: autocommit on, writable, the built-in DBMS name and all five scroll
    // options.
    ASSERT_TRUE(SQL_SUCCEEDED(d.Driver(kv::ConnStr(db, "NOAC=1;READONLY=1"))));  // "1" is false
    EXPECT_EQ(d.Attr(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(d.InfoText(SQL_DATA_SOURCE_READ_ONLY), "N");
    EXPECT_EQ(d.InfoText(SQL_DBMS_NAME), "PROGRESS");
    EXPECT_EQ(d.InfoU32(SQL_SCROLL_OPTIONS),
              static_cast<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC |
                                       SQL_SO_MIXED));
}

TEST(ConnTransactions, AutocommitEndTranAndIsolation)
{
    std::string db = kv::FreshDb();
    Conn c;
    // Set before connecting: kept through the connect.
    ASSERT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(c.Driver(kv::ConnStr(db))));
    EXPECT_EQ(c.Attr(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
    // Nothing has been executed, so these three calls end a transaction that holds no work; that
    // is a success and not an error. The one on the environment reaches the connection through its
    // parent handle.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, c.env, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
    EXPECT_EQ(c.Attr(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
    // With autocommit on there is no open transaction to roll back, and the call still succeeds.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK), SQL_SUCCESS);

    EXPECT_EQ(c.Attr(SQL_ATTR_TXN_ISOLATION), SQL_TXN_READ_COMMITTED);
    // The order matters for the check after the loop: SQL_TXN_REPEATABLE_READ is set last and is
    // the level that the refused value must leave in place.
    for (SQLULEN level : {SQL_TXN_SERIALIZABLE, SQL_TXN_READ_UNCOMMITTED, SQL_TXN_REPEATABLE_READ}) {
        EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)level, 0), SQL_SUCCESS);
        EXPECT_EQ(c.Attr(SQL_ATTR_TXN_ISOLATION), level);
    }
    // Isolation levels are single bits. 3 is SQL_TXN_READ_UNCOMMITTED (1) together with
    // SQL_TXN_READ_COMMITTED (2), so it names no one level and is refused.
    EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)3, 0), SQL_ERROR);
    EXPECT_EQ(c.Attr(SQL_ATTR_TXN_ISOLATION), static_cast<SQLULEN>(SQL_TXN_REPEATABLE_READ));
    // Cleared before the explicit disconnect, so that the destructor does not disconnect a second
    // time.
    c.connected = false;
    EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
    // The handle is still allocated but no longer connected, and a commit on it has to be an
    // error.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_ERROR);
}

TEST(ConnAttributes, TableInBothVersions)
{
    std::string db = kv::FreshDb();
    // The same table of values must hold in both environments; only the state for an unknown
    // attribute differs, further down.
    for (long version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
        Conn c(version);
        ASSERT_TRUE(SQL_SUCCEEDED(c.Driver(kv::ConnStr(db))));
        EXPECT_EQ(c.Attr(SQL_ATTR_PACKET_SIZE), 4096u) << version;
        EXPECT_EQ(c.Attr(SQL_ATTR_CONNECTION_DEAD), static_cast<SQLULEN>(SQL_CD_FALSE)) << version;
        EXPECT_EQ(c.Attr(SQL_ATTR_AUTO_IPD), 0u) << version;
        EXPECT_EQ(c.Attr(SQL_ATTR_LOGIN_TIMEOUT), 120u) << version;
        // Unlike in ConnTransactions, the attributes here are set after the connect: each is
        // accepted and reads back as set, though a login timeout can no longer affect this login.
        EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)7, 0), SQL_SUCCESS);
        EXPECT_EQ(c.Attr(SQL_ATTR_LOGIN_TIMEOUT), 7u);
        EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0), SQL_SUCCESS);
        EXPECT_EQ(c.Attr(SQL_ATTR_ACCESS_MODE), static_cast<SQLULEN>(SQL_MODE_READ_ONLY));
        EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_WRITE, 0), SQL_SUCCESS);
        EXPECT_EQ(c.Attr(SQL_ATTR_ACCESS_MODE), static_cast<SQLULEN>(SQL_MODE_READ_WRITE));
        // The current catalog: accepted, answered as the agent knows it.
        EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "PUB", SQL_NTS), SQL_SUCCESS);
        // The text and the length are preset to values that cannot be the answer, so an empty
        // string and 0 prove that the driver wrote both.
        char cat[16] = "xx";
        SQLINTEGER len = -1;
        EXPECT_EQ(SQLGetConnectAttr(c.dbc, SQL_ATTR_CURRENT_CATALOG, cat, sizeof cat, &len), SQL_SUCCESS);
        EXPECT_STREQ(cat, "");
        EXPECT_EQ(len, 0);
        EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_QUIET_MODE, nullptr, 0), SQL_SUCCESS);
        // Preset to a non-null handle, so reading back null shows an answer and not an untouched
        // variable.
        SQLHWND quiet = (SQLHWND)1;
        EXPECT_EQ(SQLGetConnectAttr(c.dbc, SQL_ATTR_QUIET_MODE, &quiet, sizeof quiet, nullptr), SQL_SUCCESS);
        EXPECT_EQ(quiet, nullptr);
        // Distributed transactions are not available.
        EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_ENLIST_IN_DTC, (SQLPOINTER)1, 0), SQL_ERROR);
        EXPECT_EQ(c.Error().state, "IM001");
        // An attribute number that is not known. The ODBC 2 state S1092 is the counterpart of
        // HY092, and the environment's version decides which one is seen.
        EXPECT_EQ(SQLSetConnectAttr(c.dbc, 4711, (SQLPOINTER)1, 0), SQL_ERROR);
        EXPECT_EQ(c.Error().state, version == SQL_OV_ODBC3 ? "HY092" : "S1092");
        // ODBC 2 forms.
        SQLUINTEGER v = 0;
        EXPECT_EQ(SQLGetConnectOption(c.dbc, SQL_PACKET_SIZE, &v), SQL_SUCCESS);
        EXPECT_EQ(v, 4096u);
        // This is the last change to the connection, so it may stay in manual commit; no statement
        // has run on it.
        EXPECT_EQ(SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
        EXPECT_EQ(SQLGetConnectOption(c.dbc, SQL_AUTOCOMMIT, &v), SQL_SUCCESS);
        EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
    }
}

// Every information type the driver answers, by type and class.
TEST(ConnInfo, EveryTypeAnswered)
{
    // Checks three tables by the width of the answer (text, 16 bits, 32 bits), then conversions,
    // an unknown type, a cut text and the types that answer differently in an ODBC 2 environment.
    std::string db = kv::FreshDb();
    Conn c(SQL_OV_ODBC3);
    ASSERT_TRUE(SQL_SUCCEEDED(c.Driver(kv::ConnStr(db, "UID=me"))));
    // A null text means the value depends on the driver manager or on this run, such as the
    // database path; such a type only has to be answered.
    const struct {
        SQLUSMALLINT type;
        const char* text;
    } texts[] = {
        {SQL_DRIVER_VER, "1.1"},
        {SQL_ODBC_VER, nullptr},
        {SQL_ROW_UPDATES, "N"},
        {SQL_SERVER_NAME, "PROGRESS 11"},
        {SQL_SEARCH_PATTERN_ESCAPE, "\\"},
        {SQL_DBMS_NAME, "PROGRESS"},
        {SQL_DBMS_VER, "11.01.0000 11"},
        {SQL_ACCESSIBLE_TABLES, "N"},
        {SQL_ACCESSIBLE_PROCEDURES, "N"},
        {SQL_PROCEDURES, "Y"},
        {SQL_DATA_SOURCE_READ_ONLY, "N"},
        {SQL_EXPRESSIONS_IN_ORDERBY, "Y"},
        {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
        {SQL_MULT_RESULT_SETS, "N"},
        {SQL_MULTIPLE_ACTIVE_TXN, "N"},
        {SQL_OUTER_JOINS, "Y"},
        {SQL_SCHEMA_TERM, "Owner"},
        {SQL_PROCEDURE_TERM, "Stored Procedure"},
        {SQL_CATALOG_NAME_SEPARATOR, ""},
        {SQL_CATALOG_TERM, ""},
        {SQL_TABLE_TERM, "Table"},
        {SQL_USER_NAME, "me"},
        {SQL_INTEGRITY, "Y"},
        {SQL_COLUMN_ALIAS, "Y"},
        {SQL_KEYWORDS, ""},
        {SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"},
        {SQL_SPECIAL_CHARACTERS, "-"},
        {SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"},
        {SQL_NEED_LONG_DATA_LEN, "Y"},
        {SQL_LIKE_ESCAPE_CLAUSE, "Y"},
        {SQL_XOPEN_CLI_YEAR, nullptr},
        {SQL_DESCRIBE_PARAMETER, "Y"},
        {SQL_CATALOG_NAME, "N"},
        {SQL_COLLATION_SEQ, ""},
        {SQL_DRIVER_ODBC_VER, "03.50"},
        {SQL_DATABASE_NAME, nullptr},
    };
    for (const auto& t : texts) {
        std::string got = c.InfoText(t.type);
        // rfind with position 0 can match only at the start, so this asks whether the answer
        // begins with "<", the mark InfoText puts on a failure.
        EXPECT_NE(got.rfind("<", 0), 0u) << t.type << " " << got;
        if (t.text != nullptr) {
            EXPECT_EQ(got, t.text) << t.type;
        }
    }
    // The two drivers are separate libraries, and each reports its own file name; this is why the
    // type is not in the table above.
    EXPECT_EQ(c.InfoText(SQL_DRIVER_NAME), kv::Unicode() ? "libkavrondelw.so" : "libkavrondel.so");

    const struct {
        SQLUSMALLINT type;
        SQLUSMALLINT value;
    } shorts[] = {
        {SQL_MAX_DRIVER_CONNECTIONS, 0},
        {SQL_MAX_CONCURRENT_ACTIVITIES, 0},
        {SQL_ODBC_SQL_CONFORMANCE, 2},
        {SQL_CONCAT_NULL_BEHAVIOR, 0},
        {SQL_CURSOR_COMMIT_BEHAVIOR, 1},
        {SQL_CURSOR_ROLLBACK_BEHAVIOR, 1},
        {SQL_IDENTIFIER_CASE, 4},
        {SQL_MAX_COLUMN_NAME_LEN, 32},
        {SQL_MAX_TABLE_NAME_LEN, 32},
        {SQL_TXN_CAPABLE, 2},
        {SQL_CORRELATION_NAME, 2},
        {SQL_NON_NULLABLE_COLUMNS, 1},
        {SQL_FILE_USAGE, 0},
        {SQL_NULL_COLLATION, 0},
        {SQL_GROUP_BY, 3},
        {SQL_QUOTED_IDENTIFIER_CASE, 4},
        {SQL_MAX_TABLES_IN_SELECT, 50},
        {SQL_MAX_COLUMNS_IN_TABLE, 500},
        {SQL_MAX_USER_NAME_LEN, 33},
        {SQL_MAX_IDENTIFIER_LEN, 32},
        {SQL_ACTIVE_ENVIRONMENTS, 1},
    };
    for (const auto& s : shorts) {
        // The preset differs from the expected values in the table, so a driver that reports
        // success without writing is caught.
        SQLUSMALLINT v = 0xABCD;
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQLGetInfo(c.dbc, s.type, &v, sizeof v, &len), SQL_SUCCESS) << s.type;
        EXPECT_EQ(v, s.value) << s.type;
        EXPECT_EQ(len, 2) << s.type;
    }
    const struct {
        SQLUSMALLINT type;
        SQLUINTEGER value;
    } ints[] = {
        // Static read-only cursors scroll in every direction but RESUME.
        {SQL_FETCH_DIRECTION, 0xBF},
        {SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED},
        {SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES},
        {SQL_SCROLL_OPTIONS,
         SQL_SO_FORWARD_ONLY | SQL_SO_STATIC | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC | SQL_SO_MIXED},
        {SQL_NUMERIC_FUNCTIONS, 0x7ffb7f},
        {SQL_STRING_FUNCTIONS, 0x57fff},
        {SQL_TIMEDATE_FUNCTIONS, 0x19fff},
        {SQL_GETDATA_EXTENSIONS, 15},
        {SQL_MAX_INDEX_SIZE, 0},
        {SQL_MAX_ROW_SIZE, 0},
        {SQL_OJ_CAPABILITIES, 51},
        {SQL_SQL_CONFORMANCE, 1},
        {SQL_TXN_ISOLATION_OPTION, 15},
        {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0},
        {SQL_ASYNC_MODE, 2},
        {SQL_CURSOR_SENSITIVITY, 0},
        {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_LOCK_NO_CHANGE |
                                             SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | SQL_CA1_POS_UPDATE |
                                             SQL_CA1_POS_DELETE},
        {SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY |
                                            SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_SENSITIVITY_UPDATES |
                                            SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_MAX_ROWS_CATALOG | SQL_CA2_CRC_EXACT},
        {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION},
        {SQL_INSERT_STATEMENT, 7},
        {SQL_MAX_STATEMENT_LEN, 13100},
        {SQL_POS_OPERATIONS, SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD},
    };
    for (const auto& i : ints) {
        // The second element is a guard. The driver is offered eight bytes and must use four: a
        // 64-bit write would spoil v[1], and the length has to say 4.
        SQLUINTEGER v[2] = {0xABCDABCD, 0xABCDABCD};
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQLGetInfo(c.dbc, i.type, v, sizeof v, &len), SQL_SUCCESS) << i.type;
        EXPECT_EQ(v[0], i.value) << i.type;
        EXPECT_EQ(v[1], 0xABCDABCDu) << i.type;  // written 32 bits wide
        EXPECT_EQ(len, 4) << i.type;
        // Asked again: the cached answer.
        EXPECT_EQ(c.InfoU32(i.type), i.value) << i.type;
    }
    // Conversions: ODBC 3 has no rows for the date and time types.
    EXPECT_EQ(c.InfoU32(SQL_CONVERT_TIMESTAMP), 0u);
    // The three binary types answer alike; the Unicode driver adds the wide
    // text types.
    const SQLUINTEGER binary = kv::Unicode() ? 0xE40F01u : 0x40F01u;
    // 0xE40F01 differs from 0x40F01 by 0xE00000, three bits, one for each of the wide character
    // types.
    for (SQLUSMALLINT type : {SQL_CONVERT_BINARY, SQL_CONVERT_VARBINARY, SQL_CONVERT_LONGVARBINARY})
        EXPECT_EQ(c.InfoU32(type), binary) << type;
    // Only the bits in the mask are required, so further conversions may be offered without
    // failing here; the wide type is checked apart because it depends on the driver.
    EXPECT_EQ(c.InfoU32(SQL_CONVERT_INTEGER) & 0x73FFu, 0x73FFu);
    EXPECT_EQ(c.InfoU32(SQL_CONVERT_INTEGER) & SQL_CVT_WCHAR, kv::Unicode() ? SQL_CVT_WCHAR : 0u);
    // A type outside the known range must be refused with its own state instead of being answered
    // with a zero.
    SQLUINTEGER junk = 0;
    EXPECT_EQ(SQLGetInfo(c.dbc, 9999, &junk, sizeof junk, nullptr), SQL_ERROR);
    EXPECT_EQ(c.Error().state, "HY096");

    // A text cut: 01004 and the full length in bytes.
    SQLSMALLINT len = 0;
    if (kv::Unicode()) {
        // SQLGetInfoW counts in bytes: with two-byte characters the buffer is 8 bytes, which holds
        // "PRO" and a terminator. The full text "PROGRESS" has 8 characters, so the reported
        // length is 16, terminator not counted.
        SQLWCHAR small[4] = {0};
        EXPECT_EQ(SQLGetInfoW(c.dbc, SQL_DBMS_NAME, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(std::string(small, small + 3), "PRO");
        EXPECT_EQ(small[3], 0);
        EXPECT_EQ(len, 16);
    } else {
        // The same cut in single bytes: three characters and a terminator fit, and the full length
        // is 8.
        char small[4] = {0};
        EXPECT_EQ(SQLGetInfo(c.dbc, SQL_DBMS_NAME, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
        EXPECT_STREQ(small, "PRO");
        EXPECT_EQ(len, 8);
    }
    EXPECT_EQ(c.Error().state, "01004");

    // The ODBC 2 connection gets a non-zero answer for the timestamp conversion that was 0 in the
    // ODBC 3 environment above; the date conversion stays 0.
    Conn v2(SQL_OV_ODBC2);
    ASSERT_TRUE(SQL_SUCCEEDED(v2.Driver(kv::ConnStr(db))));
    EXPECT_EQ(v2.InfoU32(SQL_CONVERT_TIMESTAMP) & 0x38301u, 0x38301u);
    EXPECT_EQ(v2.InfoU32(SQL_CONVERT_DATE), 0u);
}

TEST(ConnFunctions, SingleIdsAndBothArrays)
{
    Conn c;
    ASSERT_TRUE(SQL_SUCCEEDED(c.Driver(kv::ConnStr(kv::FreshDb()))));
    // 9 is neither SQL_TRUE nor SQL_FALSE, so the first answer must have been written; the second
    // then has to turn SQL_TRUE into SQL_FALSE.
    SQLUSMALLINT one = 9;
    EXPECT_EQ(SQLGetFunctions(c.dbc, SQL_API_SQLFETCHSCROLL, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE);
    EXPECT_EQ(SQLGetFunctions(c.dbc, SQL_API_SQLBROWSECONNECT, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_FALSE);
    // One bit per function id, sixteen to a word. SQL_FUNC_EXISTS looks up id 1005 (SQLEndTran),
    // for example, in word 62 at bit 13, since 62 * 16 + 13 = 1005.
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {0};
    EXPECT_EQ(SQLGetFunctions(c.dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    for (SQLUSMALLINT f : {SQL_API_SQLCONNECT, SQL_API_SQLDRIVERCONNECT, SQL_API_SQLGETINFO, SQL_API_SQLENDTRAN,
                           SQL_API_SQLSETCONNECTATTR, SQL_API_SQLEXECDIRECT})
        EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, f)) << f;
}

// One environment stays open while each round allocates, connects, disconnects and frees a
// connection handle, so anything a round leaves behind adds up a thousandfold. The first failing
// step ends the test, and a failed connect prints its round.
TEST(ConnMany, ThousandConnectsInOneProcess)
{
    std::string db = kv::FreshDb();
    SQLHENV env = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    std::string cs = kv::ConnStr(db);
    for (int i = 0; i < 1000; ++i) {
        SQLHDBC dbc = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << i;
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The connect-string grammar: a value in braces holds ';', '=' and "}}" for
// '}', and a keyword given twice keeps its first value.
TEST(ConnGrammar, BracedValuesAndRepeatedKeywords)
{
    // The file name itself holds each character the grammar treats specially: ';', '=', '}' and
    // '{'.
    const std::string odd = (kv::TempDir() / ("a;b=c}d{" + std::string(1, kv::Variant()) + ".db")).string();
    {
        // The inner scope closes the stream, so an empty file of that name exists before the
        // connect looks for it.
        std::ofstream touch(odd);
    }
    std::string braced;
    // Only the closing brace is doubled: "a;b=c}d{" becomes "a;b=c}}d{". An opening brace inside a
    // braced value stands for itself.
    for (char ch : odd)
        braced += ch == '}' ? std::string("}}") : std::string(1, ch);
    {
        Conn c;
        ASSERT_TRUE(SQL_SUCCEEDED(c.Driver("DRIVER={" + kv::DriverName() + "};DATABASENAME={" + braced + "}")))
            << c.Error().message;
        EXPECT_EQ(c.InfoText(SQL_DATABASE_NAME), odd);
    }
    {
        // A user table makes the password count; this one holds ';', '=' and '}'.
        kv::Session s;
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE \"_User\" (\"_Userid\" VARCHAR(32), \"_Password\" VARCHAR(32))",
                               "INSERT INTO \"_User\" VALUES ('ann', 'p;w=}x')"}));
        const std::string base = "DRIVER={" + kv::DriverName() + "};DATABASENAME=" + s.db + ";UID=ann;";
        Conn wrong;
        // Without braces the value ends at the first ';', so the password sent is "p" and the rest
        // reads as a keyword "w". That does not match the stored "p;w=}x", and the connect fails.
        EXPECT_EQ(wrong.Driver(base + "PWD=p;w=}x"), SQL_ERROR);
        Conn right;
        std::string out;
        ASSERT_TRUE(SQL_SUCCEEDED(right.Driver(base + "PWD={p;w=}}x}", &out))) << right.Error().message;
        // The driver must put the braces and the doubled '}' back when it writes the output
        // string; otherwise the reconnect below would fail just as the unbraced password did.
        EXPECT_NE(out.find(";PWD={p;w=}}x};"), std::string::npos) << out;
        // The output string connects again.
        Conn again;
        EXPECT_TRUE(SQL_SUCCEEDED(again.Driver(out))) << again.Error().message << " " << out;
    }
    {
        Conn c;
        std::string good = kv::FreshDb();
        // The second keyword differs in case and names a path that cannot be opened. The connect
        // works only if both spellings count as one keyword and the first value is kept.
        ASSERT_TRUE(SQL_SUCCEEDED(
            c.Driver("DRIVER={" + kv::DriverName() + "};DATABASENAME=" + good + ";databasename=/nonexistent/x.db")))
            << c.Error().message;
        EXPECT_EQ(c.InfoText(SQL_DATABASE_NAME), good);
    }
}

TEST(ConnFailures, MissingFileDsnIsAnErrorAndCreatesNoFile)
{
    const std::string db = kv::FreshDb();
    // Once with the ".dsn" extension and once without, since a name without one may have it added
    // during the lookup.
    for (const char* name : {"none.dsn", "none"}) {
        const std::filesystem::path missing = kv::TempDir() / (std::string(1, kv::Variant()) + name);
        Conn c;
        // Driver and database are given in full, so without FILEDSN this string would connect; the
        // error can come only from the missing file.
        EXPECT_EQ(c.Driver("DRIVER={" + kv::DriverName() + "};DATABASENAME=" + db + ";FILEDSN=" + missing.string()),
                  SQL_ERROR);
        EXPECT_EQ(c.Error().state, "IM014");
        // unixODBC's narrow SQLDriverConnect reads the file DSN itself first
        // and leaves an empty file behind; the driver creates none (see
        // also the direct test).
        if (kv::Unicode()) {
            EXPECT_FALSE(std::filesystem::exists(missing)) << missing;
            // Covers a file created under the completed name: for "none" this looks for a name
            // ending in "none.dsn".
            EXPECT_FALSE(std::filesystem::exists(missing.string() + ".dsn")) << missing;
        }
    }
}

}  // namespace

}  // namespace conn_test
