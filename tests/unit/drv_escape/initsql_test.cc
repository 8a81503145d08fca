// The initial SQL file: its name, reading it whole, and what reaches the
// agent's statement road and the log for each outcome.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drv_pro9/oa_initsql.h"
#include "kvtest.h"
#include "log_capture.h"

namespace initsql_test {

namespace {

// A fake agent: records the calls and fails the step it is told to.
struct FakeAgent {
    int failPrepare = 0;   // row answered by prepare
    bool allocate = true;  // prepare allocates a cursor before it answers
    // 0 lets execute succeed; any other value is handed back as its failure.
    int failExecute = 0;
    // The steps in the order they ran, with cursors in decimal, so that a test can compare the
    // whole sequence at once.
    std::vector<std::string> calls;
    std::string text;

    // The lambdas capture nothing and find their agent through conn. The FakeAgent must therefore
    // outlive the returned ops and stay at the same address.
    InitSqlOps Ops()
    {
        InitSqlOps ops;
        ops.conn = this;
        ops.prepare = [](void* c, const char* text, uint32_t* cursor) {
            auto* a = static_cast<FakeAgent*>(c);
            a->calls.push_back("prepare");
            a->text = text;
            // Without allocation the cursor argument is left untouched, so the runner must be able
            // to tell that there is nothing to release.
            if (a->allocate)
                *cursor = 0x70001;
            return a->failPrepare;
        };
        ops.execute = [](void* c, uint32_t cursor) {
            auto* a = static_cast<FakeAgent*>(c);
            a->calls.push_back("execute " + std::to_string(cursor));
            return a->failExecute;
        };
        ops.release = [](void* c, uint32_t cursor) {
            static_cast<FakeAgent*>(c)->calls.push_back("release " + std::to_string(cursor));
        };
        return ops;
    }
};

// Binary mode keeps line ends and the byte-order mark as given, and writing a std::string keeps
// embedded NUL bytes. The temporary stream closes at the end of its statement, so the file is
// complete before the path is returned.
std::string WriteFile(const std::string& name, const std::string& contents)
{
    std::filesystem::path path = kv::TempDir() / name;
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
}

using Calls = std::vector<std::string>;

// ".sql" is added only if the part after the last slash has no dot beyond a leading one. The dot
// in "/etc/db.d/init" belongs to a directory and does not count, while the trailing dot of "init."
// does.
TEST(InitSql, FileName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"init", "init.sql"},
        {"init.txt", "init.txt"},
        {"/etc/db.d/init", "/etc/db.d/init.sql"},
        {"dir/.hidden", "dir/.hidden.sql"},
        {"init.", "init."},
        {"a.b\\init", "a.b\\init"},  // a backslash is no separator here
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(InitSql_FileName(in), out) << in;
}

// The escape {d ...} in the text also arrives unchanged, so reading the file does not translate
// it.
TEST(InitSql, WholeFileIsOneStatement)
{
    // ".sql" is added to the configured name; two statements travel as one
    // text, line ends and all, without the byte-order mark.
    const std::string text = "INSERT INTO t VALUES (1);\r\nINSERT INTO t VALUES ({d '2024-01-31'});\n";
    std::string path = WriteFile("two.sql", "\xEF\xBB\xBF" + text);
    // Drops the four characters of ".sql", so the run has to add them back to find the file.
    std::string configured = path.substr(0, path.size() - 4);
    FakeAgent agent;
    InitSqlOps ops = agent.Ops();
    LogCapture log;
    EXPECT_EQ(InitSql_Run(&ops, configured.c_str()), 0);
    EXPECT_EQ(agent.text, text);
    // 458753 is the fake cursor 0x70001 in decimal, that is 7 * 65536 + 1.
    EXPECT_EQ(agent.calls, (Calls{"prepare", "execute 458753", "release 458753"}));
    EXPECT_TRUE(log.lines().empty());

    // An empty file prepares an empty text.
    path = WriteFile("empty.sql", "");
    // Assigning into the same object resets the record while ops.conn still points at it.
    agent = FakeAgent{};
    agent.failPrepare = 68;
    EXPECT_EQ(InitSql_Run(&ops, path.c_str()), -1);
    EXPECT_EQ(agent.text, "");
}

// Each failure returns -1 and logs one error line. File problems are found before the agent is
// called at all, and a cursor that was allocated is released even when prepare or execute fails.
TEST(InitSql, FailuresAreLoggedOnce)
{
    std::string good = WriteFile("good.sql", "UPDATE t SET a = 1");
    // The length is given because the constructor would otherwise stop at the NUL: 13 characters,
    // the NUL and 11 more make 25.
    std::string nul = WriteFile("nul.sql", std::string("DELETE FROM t\0WHERE a = 1", 25));
    std::string missing = (kv::TempDir() / "missing").string();
    std::string dir = (kv::TempDir() / "adir.sql").string();
    // The name already ends in ".sql", so it is used as it stands and the failure comes from
    // reading a directory.
    std::filesystem::create_directory(dir);
    // The line field holds only the start of the expected log text.
    struct Row {
        const char* what;
        std::string name;
        int failPrepare;
        bool allocate;
        int failExecute;
        std::string line;
        Calls calls;
    };
    const Row rows[] = {
        {"missing file",
         missing,
         0,
         true,
         0,
         "unable to read from initial SQL file " + missing + ".sql (" + strerror(ENOENT) + ")",
         {}},
        {"directory", dir, 0, true, 0, "read error on " + dir + " (" + strerror(EISDIR) + ")", {}},
        {"NUL byte", nul, 0, true, 0, "initial SQL file " + nul + " holds a NUL byte", {}},
        {"prepare fails", good, 68, true, 0, "preparation of " + good + " failed", {"prepare", "release 458753"}},
        {"no cursor", good, 16, false, 0, "preparation of " + good + " failed", {"prepare"}},
        {"execute fails",
         good,
         0,
         true,
         15,
         "execution of " + good + " failed",
         {"prepare", "execute 458753", "release 458753"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeAgent agent;
        agent.failPrepare = r.failPrepare;
        agent.allocate = r.allocate;
        agent.failExecute = r.failExecute;
        InitSqlOps ops = agent.Ops();
        LogCapture log;
        EXPECT_EQ(InitSql_Run(&ops, r.name.c_str()), -1);
        EXPECT_EQ(agent.calls, r.calls);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, LOG_LEVEL_ERROR);
        // rfind from position 0 is a starts-with test, so the logged line may carry more detail
        // after the expected part.
        EXPECT_EQ(log.lines()[0].text.rfind(r.line, 0), 0u) << log.lines()[0].text;
    }

    // No name configured: nothing is read and nothing logged.
    FakeAgent agent;
    InitSqlOps ops = agent.Ops();
    LogCapture log;
    // A null name is treated like an empty one: both return -1, but unlike the failures above they
    // stay silent.
    EXPECT_EQ(InitSql_Run(&ops, ""), -1);
    EXPECT_EQ(InitSql_Run(&ops, nullptr), -1);
    EXPECT_TRUE(agent.calls.empty());
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace

}  // namespace initsql_test
