// The driver core through unixODBC: the driver loads and answers, the trace
// file, unloading at the last disconnect and loading again, and many threads.
//
// Tests that need a process of their own (the trace is opened when the
// driver is loaded; unixODBC keeps a driver loaded for the life of the
// process by default) run this executable again with a filter on a
// CoreChild test and the environment they need.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

extern char** environ;

namespace core_load_test {

namespace {

struct Diag {
    std::string state;
    std::string message;
};

Diag FirstDiag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    return {reinterpret_cast<char*>(state), reinterpret_cast<char*>(msg)};
}

// One connection attempt of a whole session: the driver is loaded, answers,
// and every handle is released again. Returns what went wrong, or "".
std::string Session(const std::string& connStr, bool wideCall)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env) != SQL_SUCCESS)
        return "no environment";
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    std::string problem;
    if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
        problem = "no connection";
    } else {
        SQLRETURN rc;
        if (wideCall) {
            std::vector<SQLWCHAR> w(connStr.begin(), connStr.end());
            w.push_back(0);
            rc = SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        } else {
            rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connStr.c_str())), SQL_NTS,
                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
        if (SQL_SUCCEEDED(rc)) {
            SQLDisconnect(dbc);
        } else {
            // The driver's own answer, not a load failure of the manager.
            Diag d = FirstDiag(SQL_HANDLE_DBC, dbc);
            if (d.state == "IM002" || d.state == "IM003" || d.message.rfind("[Brindlex][ODBC]", 0) != 0)
                problem = d.state + " " + d.message;
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return problem;
}

// Runs one CoreChild test in a new process of this executable with the given
// extra environment (and without the variable `drop`, nor the shard
// settings); its standard error
// goes to errPath when given. Returns
// the exit status (0: the child test passed, without sanitizer reports).
int RunChild(const std::string& test, const std::vector<std::string>& extraEnv, const std::string& errPath = "",
             const std::string& drop = "")
{
    std::vector<std::string> env = extraEnv;
    env.push_back("KV_CORE_CHILD=1");
    for (char** e = environ; *e != nullptr; ++e)
        if ((drop.empty() || std::string(*e).rfind(drop + "=", 0) != 0) && !kv::ShardSetting(*e))
            env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=CoreChild." + test;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool InChild() { return getenv("KV_CORE_CHILD") != nullptr; }

// The library of the driver under test, from the build's own registration.
std::string DriverLibrary()
{
    std::ifstream ini(kv::Env("KV_ODBC_DIR") + "/odbcinst.ini");
    bool inSection = false;
    for (std::string line; std::getline(ini, line);) {
        if (!line.empty() && line[0] == '[')
            inSection = line == "[" + kv::DriverName() + "]";
        else if (inSection && line.rfind("Driver = ", 0) == 0)
            return line.substr(9);
    }
    return "";
}

TEST(CoreLoad, BothCallFormsReachTheDriver)
{
    std::string connStr = kv::ConnStr(kv::FreshDb(), "PWD=x;");
    EXPECT_EQ(Session(connStr, false), "");
    EXPECT_EQ(Session(connStr, true), "");
}

TEST(CoreLoad, EnvironmentAttributes)
{
    SQLHENV env = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::string connStr = kv::ConnStr(kv::FreshDb());
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connStr.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc))
        SQLDisconnect(dbc);
    SQLINTEGER version = 0;
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(version, SQL_OV_ODBC3);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST(CoreLoad, SixteenThreadsAtOnce)
{
    std::string connStr = kv::ConnStr(kv::FreshDb());
    std::atomic<int> failures{0};
    std::string firstProblem;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string p = Session(connStr, (t + i) % 2 == 0);
                if (!p.empty()) {
                    std::lock_guard<std::mutex> lock(m);
                    if (failures++ == 0)
                        firstProblem = p;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0) << firstProblem;
}

TEST(CoreTrace, OneEntryAndOneReturnLinePerCall)
{
    std::string path = (kv::TempDir() / "e2e-trace.log").string();
    ASSERT_EQ(RunChild("TracedSession", {"BDX_DEBUGFILE=" + path}), 0);
    std::string text = kv::ReadFile(path);
    EXPECT_EQ(text.rfind("** Brindlex ODBC Trace file for ODBC_TESTS **\n** started on ", 0), 0u) << text;
    EXPECT_NE(text.find("\n** finished on "), std::string::npos);
    EXPECT_EQ(text.find("topsecret"), std::string::npos) << "a password reached the trace";

    std::istringstream lines(text);
    std::regex entry(R"(\[([0-9A-F]+)\] SQL(\w+)( h(Env|Dbc|Stmt|Desc)=[0-9A-F]+)?)");
    std::regex back(R"(\[([0-9A-F]+)\] SQL(\w+): returning SQL_\w+)");
    std::vector<std::string> open;
    int calls = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, entry)) {
            EXPECT_TRUE(open.empty()) << "entry of " << m[2] << " inside " << open.back();
            open.push_back(m[2]);
            ++calls;
        } else if (std::regex_match(line, m, back)) {
            ASSERT_FALSE(open.empty()) << line;
            EXPECT_EQ(open.back(), m[2]);
            open.pop_back();
        }
    }
    EXPECT_TRUE(open.empty());
    EXPECT_GE(calls, 5);
    for (const char* call : {"] SQLAllocHandle\nhandleType=1\n", "] SQLAllocHandle hEnv=10000\nhandleType=2\n",
                             "] SQLFreeHandle hDbc=20000\nhandleType=2\n"})
        EXPECT_EQ(kv::Count(text, call), 1) << call;
}

// Under the trace every fetched value goes through the converters instead of
// the straight copies: the child checks the rows are the same; here each
// call's arguments are traced with its row's format (SQLBindCol: an unsigned,
// an int, a pointer, a long and a pointer).
TEST(CoreTrace, FetchUnderTheTraceAndTheArgumentsOfItsCalls)
{
    std::string path = (kv::TempDir() / "e2e-trace-fetch.log").string();
    ASSERT_EQ(RunChild("TracedFetch", {"BDX_DEBUGFILE=" + path}), 0);
    std::string text = kv::ReadFile(path);
    const std::regex bindCol(
        R"(\] SQLBindCol hStmt=[0-9A-F]+\nicol=2 fCType=1 rgbValue=[0-9A-F]+ cbValueMax=41 pcbValue=[0-9A-F]+\n)");
    EXPECT_TRUE(std::regex_search(text, bindCol)) << text;
    EXPECT_EQ(kv::Count(text, "] SQLFetch: returning SQL_SUCCESS\n"), 70);
    EXPECT_EQ(kv::Count(text, "] SQLFetch: returning SQL_NO_DATA_FOUND\n"), 1);
}

// unixODBC unloads a driver whose section says DontDLClose = 0 at the last
// disconnect; every load must start afresh and every unload detach, without
// leaks (the child runs under the sanitizer in the sanitizer build).
TEST(CoreReload, UnloadedAfterEachSessionAndLoadedAfresh)
{
    std::string dir = (kv::TempDir() / "reload").string();
    std::filesystem::create_directories(dir);
    std::string lib = DriverLibrary();
    ASSERT_FALSE(lib.empty());
    std::string section = "KvReload" + std::to_string(getpid()) + kv::Variant();
    std::ofstream(dir + "/odbcinst.ini") << "[" << section << "]\nDriver = " << lib << "\nDontDLClose = 0\n";
    std::string err = dir + "/stderr.txt";
    EXPECT_EQ(
        RunChild("ThreeSessions", {"ODBCSYSINI=" + dir, "BDX_DEBUGFILE=stderr", "KV_RELOAD_DRIVER=" + section}, err), 0)
        << kv::ReadFile(err);
    std::string text = kv::ReadFile(err);
    EXPECT_EQ(kv::Count(text, "** Brindlex ODBC Trace file for ODBC_TESTS **"), 3) << text;
    EXPECT_EQ(kv::Count(text, "** normal end **"), 3);
    EXPECT_EQ(kv::Count(text, "] SQLAllocHandle hEnv=10000\nhandleType=2\n"), 3) << "each load numbers from the start";
}

// Without BDX_DEBUGFILE the DebugFile key of the driver's own odbcinst.ini
// section names the trace.
TEST(CoreTrace, DebugFileSetting)
{
    std::string dir = (kv::TempDir() / "debugfile").string();
    std::filesystem::create_directories(dir);
    std::string path = dir + "/from-ini.log";
    std::ofstream(dir + "/odbcinst.ini") << "[" << kv::DriverName() << "]\nDriver = " << DriverLibrary()
                                         << "\nDebugFile = " << path << "\n";
    std::vector<std::string> env = {"ODBCSYSINI=" + dir};
    ASSERT_EQ(RunChild("TracedSession", env, "", "BDX_DEBUGFILE"), 0);
    std::string text = kv::ReadFile(path);
    EXPECT_NE(text.find("] SQLAllocHandle: returning SQL_SUCCESS"), std::string::npos) << text;
}

TEST(CoreChild, TracedSession)
{
    if (!InChild())
        GTEST_SKIP() << "runs in a child process";
    EXPECT_EQ(Session(kv::ConnStr(kv::FreshDb(), "PWD=topsecret;"), kv::Unicode()), "");
}

TEST(CoreChild, TracedFetch)
{
    if (!InChild())
        GTEST_SKIP() << "runs in a child process";
    kv::Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE t (i INTEGER, s VARCHAR(40))"))) << s.Diag().message;
    SQLINTEGER i = 0;
    char text[41] = {};
    SQLLEN li = 0, ls = SQL_NTS;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr);
    SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text, sizeof text, &ls);
    // Rows of two blocks, ASCII text and text with an accent.
    for (i = 1; i <= 70; ++i) {
        snprintf(text, sizeof text, i % 2 == 0 ? "row %d" : "r\xc3\xa9g %d", static_cast<int>(i));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    }
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(s.Exec("SELECT i, s FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &i, 0, &li), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &ls), SQL_SUCCESS);
    char expected[41];
    for (int n = 1; n <= 70; ++n) {
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
        snprintf(expected, sizeof expected, n % 2 == 0 ? "row %d" : "r\xc3\xa9g %d", n);
        EXPECT_EQ(i, n);
        EXPECT_EQ(li, 4);
        EXPECT_STREQ(text, expected);
        EXPECT_EQ(ls, static_cast<SQLLEN>(strlen(expected)));
    }
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
}

TEST(CoreChild, ThreeSessions)
{
    if (!InChild())
        GTEST_SKIP() << "runs in a child process";
    std::string connStr = "DRIVER={" + kv::Env("KV_RELOAD_DRIVER") + "};DATABASENAME=" + kv::FreshDb() + ";";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Session(connStr, i % 2 == 1), "");
}

}  // namespace

}  // namespace core_load_test
