// The ANSI driver end to end through iODBC, the driver manager of macOS
// (Debian: libiodbc2). iODBC is loaded with dlopen, so this executable links
// no driver manager and sees no header of iODBC's: the types and prototypes
// are unixODBC's, whose narrow calls have the same binary form. Only narrow
// calls are made: iODBC's wide text is 4-byte wchar_t.
//
// iODBC reads its configuration from the files ODBCINSTINI and ODBCINI name;
// this process writes its own pair (the README's iODBC section describes
// the same files). Without libiodbc.so.2 the tests are skipped.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kvtest.h"

namespace {

// The process's configuration for iODBC (written before iODBC is loaded)
// and the driver manager itself.
class Iodbc {
public:
    // The two files are joined by the driver name: the data source section in odbc.ini names the
    // driver, and the section of that name in odbcinst.ini gives the library path.
    Iodbc()
    {
        std::string dir = kv::TempDir().string();
        // The process id keeps the names of test processes running at the same time apart.
        dsn = "kv_iodbc_" + std::to_string(getpid());
        std::ofstream inst(dir + "/odbcinst.ini");
        inst << "[ODBC Drivers]\n" << Driver() << " = Installed\n\n";
        inst << "[" << Driver() << "]\nDriver = " << kv::Env("KV_LIB_A") << "\n";
        std::ofstream ini(dir + "/odbc.ini");
        ini << "[ODBC Data Sources]\n" << dsn << " = " << Driver() << "\n\n";
        ini << "[" << dsn << "]\nDriver = " << Driver() << "\nDatabaseName = " << kv::FreshDb("iodbc_dsn") << "\n";
        // Closing flushes the streams. Left open, they would be written out only at the end of the
        // constructor, after iODBC has been loaded.
        inst.close();
        ini.close();
        // The final 1 overwrites values inherited from the environment, so the machine's own
        // configuration is not used.
        setenv("ODBCINSTINI", (dir + "/odbcinst.ini").c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        // Kept loaded for the process, as iODBC keeps the driver.
        lib_ = dlopen("libiodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    }
    // Must be checked before Fn: with glibc a null handle makes dlsym search the global scope
    // instead of failing.
    bool Loaded() const { return lib_ != nullptr; }

    // Uses EXPECT because gtest's fatal assertions work only in functions returning void; a
    // missing symbol is reported by name and null is returned.
    template <class F>
    F* Fn(const char* name) const
    {
        void* f = dlsym(lib_, name);
        EXPECT_NE(f, nullptr) << name;
        return reinterpret_cast<F*>(f);
    }

    static std::string Driver() { return kv::Env("KV_DRIVER_A"); }
    std::string dsn;

private:
    void* lib_ = nullptr;
};

// Built on first use, which is in SetUp, and then shared by every test of the process, so the
// files are written and the library loaded once.
const Iodbc& Dm()
{
    static const Iodbc dm;
    return dm;
}

// DM(SQLFetch) becomes Dm().Fn<decltype(::SQLFetch)>("SQLFetch"). decltype does not evaluate its
// operand, so the prototype is used without a link-time reference to the function.
#define DM(call) Dm().Fn<decltype(::call)>(#call)

struct Diag {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

// Prepares only the environment and an unconnected connection handle, since the tests connect in
// different ways. A test allocates stmt itself and sets it back to null after freeing it, so that
// TearDown does not free it twice.
class IodbcAnsi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp, and the test body does not run. TearDown still does, but
        // with all handles null it calls nothing in the missing library.
        if (!Dm().Loaded())
            GTEST_SKIP() << "iODBC (libiodbc.so.2, Debian packages libiodbc2 and iodbc) is not installed";
        ASSERT_EQ(DM(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(DM(SQLSetEnvAttr)(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(DM(SQLAllocHandle)(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override
    {
        if (stmt != nullptr)
            DM(SQLFreeHandle)(SQL_HANDLE_STMT, stmt);
        if (dbc != nullptr)
            DM(SQLFreeHandle)(SQL_HANDLE_DBC, dbc);
        if (env != nullptr)
            DM(SQLFreeHandle)(SQL_HANDLE_ENV, env);
    }

    // Without a record the Diag stays empty, so this can be used in failure messages whether or
    // not the call left a diagnostic.
    Diag FirstDiag(SQLSMALLINT type, SQLHANDLE h) const
    {
        SQLCHAR state[6] = {0}, msg[1024] = {0};
        SQLSMALLINT len = 0;
        Diag d;
        if (SQL_SUCCEEDED(DM(SQLGetDiagRec)(type, h, 1, state, &d.native, msg, sizeof msg, &len))) {
            d.state = reinterpret_cast<char*>(state);
            d.message = reinterpret_cast<char*>(msg);
        }
        return d;
    }
    SQLRETURN Exec(const std::string& sql)
    {
        // Closes the cursor of an earlier SELECT so that the handle can be executed again; without
        // an open cursor it has no effect. Column and parameter bindings survive SQL_CLOSE.
        DM(SQLFreeStmt)(stmt, SQL_CLOSE);
        return DM(SQLExecDirect)(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    }
    std::string InfoText(SQLUSMALLINT type) const
    {
        char buf[256] = {0};
        SQLSMALLINT len = 0;
        EXPECT_EQ(DM(SQLGetInfo)(dbc, type, buf, sizeof buf, &len), SQL_SUCCESS) << type;
        return buf;
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
};

TEST_F(IodbcAnsi, DsnLessConnectRunsStatementsAndReportsErrors)
{
    // The DRIVER keyword picks the driver by its odbcinst.ini section, so no data source is
    // involved.
    std::string in = "DRIVER={" + Iodbc::Driver() + "};DATABASENAME=" + kv::FreshDb("iodbc") + ";";
    SQLCHAR out[1024] = {0};
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = DM(SQLDriverConnect)(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, out, sizeof out, &outLen,
                                        SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
    EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("DATABASENAME="), std::string::npos) << out;
    EXPECT_EQ(InfoText(SQL_DRIVER_NAME), "libkavrondel.so") << "the ANSI driver, not the Unicode one";
    ASSERT_EQ(DM(SQLAllocHandle)(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);

    ASSERT_EQ(Exec("CREATE TABLE t (id INTEGER, name VARCHAR(20))"), SQL_SUCCESS);
    ASSERT_EQ(DM(SQLPrepare)(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER id = 0;
    char name[21] = {0};
    // SQL_NTS lets the driver measure name at each execution, so the indicator need not change
    // from row to row.
    SQLLEN nameInd = SQL_NTS;
    ASSERT_EQ(DM(SQLBindParameter)(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(
        DM(SQLBindParameter)(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name, sizeof name, &nameInd),
        SQL_SUCCESS);
    // The first text holds a two-byte UTF-8 character, making six bytes for five characters; it
    // must come back byte for byte.
    const std::vector<std::pair<SQLINTEGER, std::string>> rows = {{1, "h\xc3\xa9llo"}, {2, "world"}};
    for (const auto& [i, text] : rows) {
        // Bound parameters are read when SQLExecute runs, so changing the variables is enough and
        // no new binding is needed.
        id = i;
        snprintf(name, sizeof name, "%s", text.c_str());
        ASSERT_EQ(DM(SQLExecute)(stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
        SQLLEN count = -1;
        EXPECT_EQ(DM(SQLRowCount)(stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 1);
    }
    // Drops the bindings to id and name, so the later statements on this handle run without them.
    DM(SQLFreeStmt)(stmt, SQL_RESET_PARAMS);

    ASSERT_EQ(Exec("SELECT id, name FROM t ORDER BY id"), SQL_SUCCESS);
    SQLSMALLINT cols = 0;
    EXPECT_EQ(DM(SQLNumResultCols)(stmt, &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 2);
    SQLINTEGER gotId = 0;
    SQLLEN idInd = 0;
    // Column 1 is bound and column 2 is fetched with SQLGetData, the order every driver must
    // support: unbound columns after the last bound one.
    ASSERT_EQ(DM(SQLBindCol)(stmt, 1, SQL_C_SLONG, &gotId, 0, &idInd), SQL_SUCCESS);
    std::vector<std::pair<SQLINTEGER, std::string>> got;
    while ((rc = DM(SQLFetch)(stmt)) == SQL_SUCCESS) {
        char text[64] = {0};
        SQLLEN ind = 0;
        EXPECT_EQ(DM(SQLGetData)(stmt, 2, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
        EXPECT_EQ(ind, static_cast<SQLLEN>(strlen(text)));
        got.emplace_back(gotId, text);
    }
    // The loop ends on any result but SQL_SUCCESS; this tells the end of the data from an error or
    // a warning.
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(got, rows);

    // A refused statement: the driver's diagnostic reaches the application.
    EXPECT_EQ(Exec("SELECT * FROM nosuch"), SQL_ERROR);
    Diag d = FirstDiag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(d.state, "42S02");
    EXPECT_EQ(d.native, -20005);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(d.message.rfind("[Brindlex][ODBC]", 0), 0u) << d.message;
    EXPECT_NE(d.message.find("nosuch"), std::string::npos) << d.message;
    // The statement stays usable.
    ASSERT_EQ(Exec("SELECT COUNT(*) FROM t"), SQL_SUCCESS);
    ASSERT_EQ(DM(SQLFetch)(stmt), SQL_SUCCESS);
    SQLINTEGER n = 0;
    // Column 1 is still bound to gotId, as SQL_CLOSE keeps bindings, so this also reads a bound
    // column through SQLGetData, which ODBC leaves optional for drivers.
    EXPECT_EQ(DM(SQLGetData)(stmt, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 2);

    DM(SQLFreeHandle)(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
    EXPECT_EQ(DM(SQLDisconnect)(dbc), SQL_SUCCESS);
}

// Connects by name alone: the driver and the database both come from the odbc.ini section the
// constructor wrote, with no user or password given.
TEST_F(IodbcAnsi, DataSourceOfOdbcIni)
{
    SQLRETURN rc = DM(SQLConnect)(dbc, (SQLCHAR*)Dm().dsn.c_str(), SQL_NTS, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
    EXPECT_EQ(InfoText(SQL_DATA_SOURCE_NAME), Dm().dsn);
    ASSERT_EQ(DM(SQLAllocHandle)(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(Exec("CREATE TABLE d (a INTEGER)"), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    DM(SQLFreeHandle)(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
    EXPECT_EQ(DM(SQLDisconnect)(dbc), SQL_SUCCESS);
}

}  // namespace
