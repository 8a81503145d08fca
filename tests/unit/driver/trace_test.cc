// Trace file: name patterns, password masking and the dispatcher's lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kvtest.h"

namespace trace_test {

using namespace drvtest;

namespace {

// Owns the returned string and frees it. A null result becomes a visible text, so the comparison
// fails instead of crashing.
std::string Expand(const char* pattern)
{
    char* s = TraceExpandName(pattern);
    std::string out = s != nullptr ? s : "<null>";
    free(s);
    return out;
}

// SQL_NTS says that the text ends at its terminator, so no length is passed.
std::string Mask(const char* text)
{
    char* s = TraceMaskConnStr(text, SQL_NTS);
    std::string out = s != nullptr ? s : "<null>";
    free(s);
    return out;
}

TEST(TraceName, PatternSequences)
{
    std::string pid = std::to_string(getpid());
    std::string home = plat_home_dir();
    // The home directory may come with or without a trailing slash; the expected names need
    // exactly one.
    if (home.empty() || home.back() != '/')
        home += '/';
    // An unknown sequence disappears together with its letter, a lone $ at the end is dropped, and
    // $$ yields a single $.
    struct Case {
        const char* pattern;
        std::string name;
    } cases[] = {
        {"trace$P.log", "trace" + pid + ".log"},
        {"trace$p.log", "trace" + pid + ".log"},
        {"a$$b", "a$b"},
        {"a$xb", "ab"},
        {"$Hlogs/t", home + "logs/t"},
        {"$u-x", plat_user_name() + "-x"},
        {"end$", "end"},
        {"plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.pattern), c.name) << c.pattern;
    // The time changes from run to run, so only the shape is checked: eight digits, a hyphen, six
    // digits.
    EXPECT_TRUE(std::regex_match(Expand("t$T"), std::regex(R"(t\d{8}-\d{6})")));
}

TEST(TraceName, PasswordNeverShows)
{
    // In the braced value neither the semicolon nor the doubled brace ends the password, so
    // masking runs to the single closing brace. An empty password is masked as well, and PWD=
    // inside another key's braces is left as it is.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DSN=a;PWD=secret;UID=u", "DSN=a;PWD=***;UID=u"},
        {"pwd=secret", "pwd=***"},
        {" Pwd = {se;cr}}et};X=1;", " Pwd =***;X=1;"},
        {"PWD=", "PWD=***"},
        {"UID=pwd;PWDX=y;DRIVER={a;PWD=b}", "UID=pwd;PWDX=y;DRIVER={a;PWD=b}"},
        {"NOEQUALS;PWD=x", "NOEQUALS;PWD=***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mask(c.in), c.out) << c.in;
}

// The dispatcher's entry and return lines, written into a trace opened for
// the test.
SQLRETURN ReturnArg(StmtRecord*, long code) { return static_cast<SQLRETURN>(code); }
// The text matters only to the trace line written for the call.
SQLRETURN LongLine(StmtRecord*, const char*) { return SQL_SUCCESS; }
using CodeSig = SQLRETURN(StmtRecord*, long);
using TextSig = SQLRETURN(StmtRecord*, const char*);
// Each format has to fit its signature, %ld for the long and %s for the string.
const TypedCall<CodeSig> kCode{{"Probe", "code=%ld", 0, 1, HK_Stmt, ImplOf<CodeSig, ReturnArg>()}};
const TypedCall<TextSig> kLong{{"Wide", "text=%s", 0, 1, HK_Stmt, ImplOf<TextSig, LongLine>()}};

// Empty lines are kept as empty strings, which the check of the line before each entry depends on.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(DriverTest, DispatcherWritesOneEntryAndOneReturnLinePerCall)
{
    std::string path = (kv::TempDir() / "unit-trace.log").string();
    // Has to be set before TraceOpen, and is removed right after so that later tests do not
    // inherit the path.
    setenv("BDX_DEBUGFILE", path.c_str(), 1);
    TraceOpen(TRACE_ODBC);
    unsetenv("BDX_DEBUGFILE");
    ASSERT_TRUE(TraceOn());

    SQLHANDLE env = NewEnv();
    SQLHANDLE dbc = NewDbc(env);
    StmtRecord* stmt = AddStmt(DbcOf(dbc));
    SQLHANDLE hs = HandleValue(stmt->handle);
    // 3 is not among the named return codes here and stands in for an unknown one.
    for (long code : {99L, 100L, 3L, 2L, -1L})
        Enter(kCode, hs, code);
    std::string longText(400, 'z');
    Enter(kLong, hs, longText.c_str());
    SQLFreeHandle(SQL_HANDLE_STMT, hs);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    // The closing line checked below is written by now, so the file is read after this.
    TraceClose(TRACE_ODBC);
    EXPECT_FALSE(TraceOn());

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; what remains allows access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> lines = Lines(path);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "** Brindlex ODBC Trace file for UNIT_DRIVER **");
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex(R"(\*\* started on \w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4} \*\*)")));
    EXPECT_EQ(lines[lines.size() - 1], "** normal end **");

    std::vector<std::string> calls;
    // The handle part is optional, for calls that have none to print. Both patterns must match the
    // whole line, so the colon in a return line keeps it from counting as an entry.
    std::regex entry(R"(\[([0-9A-F]+)\] SQL(\w+)( h(Env|Dbc|Stmt|Desc)=[0-9A-F]+)?)");
    std::regex back(R"(\[([0-9A-F]+)\] SQL(\w+): returning SQL_(\w+))");
    std::vector<std::string> results;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, entry)) {
            EXPECT_EQ(lines[i - 1], "") << "an entry line starts after an empty line";
            calls.push_back(m[2]);
        } else if (std::regex_match(lines[i], m, back)) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(m[2], calls.back()) << "return line of the last call";
            results.push_back(m[3]);
        }
    }
    // Calls run one after another on this thread, so equal counts let calls[i] and results[i] be
    // read as a pair.
    EXPECT_EQ(calls.size(), results.size());
    std::vector<std::string> probes;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "Probe")
            probes.push_back(results[i]);
    EXPECT_EQ(probes,
              (std::vector<std::string>{"NEED_DATA", "NO_DATA_FOUND", "UNKNOWN_ERROR", "STILL_EXECUTING", "ERROR"}));
    // Without these flags the loop would pass even if neither line had been written.
    bool sawCut = false, sawStmt = false;
    for (const std::string& line : lines) {
        if (line.rfind("text=", 0) == 0) {
            // The full line would have 405 characters: 5 for "text=" and 400 of text. The cut
            // leaves 244 of the text.
            EXPECT_EQ(line.size(), 249u) << "argument lines are cut at 249 characters";
            sawCut = true;
        }
        // Leading zeros are not printed, so a statement id such as 0x00030000 shows as 30000.
        sawStmt |= std::regex_match(line, std::regex(R"(\[[0-9A-F]+\] SQLProbe hStmt=3[0-9A-F]{4})"));
    }
    EXPECT_TRUE(sawCut);
    EXPECT_TRUE(sawStmt);
}

}  // namespace

}  // namespace trace_test
