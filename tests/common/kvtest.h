// Shared helpers of the end-to-end and direct tests.
//
// The test environment (set by ctest) names the project-local unixODBC
// configuration and the two drivers:
//   KV_VARIANT   "w" (Unicode driver) or "a" (ANSI driver)
//   KV_DRIVER_W / KV_DRIVER_A   the driver descriptions in odbcinst.ini
//   KV_ODBC_DIR  the folder of odbcinst.ini / odbc.ini
//   KV_LOCPATH   the folder where the test set-up made the de_DE.UTF-8 and
//                tr_TR.UTF-8 locales (ctest's fixture test "test_locale")
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

inline std::string Env(const char* name, const char* fallback = "")
{
    const char* v = getenv(name);
    return v ? v : fallback;
}

// 'w' or 'a'.
inline char Variant() { return Env("KV_VARIANT", "w")[0] == 'a' ? 'a' : 'w'; }
inline bool Unicode() { return Variant() == 'w'; }

// Description of the driver under test, as registered in odbcinst.ini.
inline std::string DriverName() { return Env(Unicode() ? "KV_DRIVER_W" : "KV_DRIVER_A"); }

// A private folder for this test process, removed at exit.
inline const std::filesystem::path& TempDir()
{
    static const std::filesystem::path dir = [] {
        std::string base = Env("TMPDIR", "/tmp");
        std::string templ = base + "/kvtest.XXXXXX";
        char* made = mkdtemp(templ.data());
        std::filesystem::path p = made ? made : base;
        static std::filesystem::path keep = p;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(keep, ec);
        });
        return p;
    }();
    return dir;
}

// A fresh, empty database file (an empty file is an empty database).
inline std::string FreshDb(const std::string& stem = "db")
{
    static std::atomic<int> counter{0};
    auto path = TempDir() / (stem + "-" + std::to_string(counter++) + ".db");
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (FILE* f = fopen(path.c_str(), "wb"))
        fclose(f);
    return path.string();
}

// Path of the driver library under test: a connect string may name it in
// DRIVER in place of a registered description (unixODBC then applies no
// odbcinst.ini settings such as Threading).
inline std::string DriverLibrary() { return Env(Unicode() ? "KV_LIB_W" : "KV_LIB_A"); }

// DSN-less connect string for the driver under test on a database file.
inline std::string ConnStr(const std::string& db, const std::string& extra = "")
{
    std::string s = "DRIVER={" + DriverName() + "};DATABASENAME=" + db + ";";
    return extra.empty() ? s : s + extra;
}

// An entry of the environment that splits a GoogleTest run into shards (ctest
// runs the end-to-end executables in parts). A child process that runs one
// named test of the same executable is given the environment without them:
// it would otherwise run only its share of that one test, perhaps none.
inline bool ShardSetting(std::string_view entry)
{
    return entry.starts_with("GTEST_TOTAL_SHARDS=") || entry.starts_with("GTEST_SHARD_INDEX=");
}

// The environment of such a child: this process's entries but the shard
// settings, without the closing null (the caller adds its own entries, then
// nullptr). The pointers are environ's own.
inline std::vector<char*> ChildEnvironment()
{
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!ShardSetting(*e))
            env.push_back(*e);
    return env;
}

// Whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Occurrences of `what` in `text` (overlapping ones counted).
inline int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The whole process in a locale of the test set-up for the object's life
// (setlocale(LC_ALL, ...), as a program that follows its user's locale runs);
// the locale and LOCPATH as they were afterwards. The locale comes from the
// folder KV_LOCPATH names, made by the test set-up: `ok` is false, with the
// reason in `why`, when it cannot be set (a test fails then, never skips).
struct UserLocale {
    bool ok = false;
    std::string why;
    explicit UserLocale(const std::string& name)
    {
        const char* was = setlocale(LC_ALL, nullptr);
        before_ = was != nullptr ? was : "C";
        const char* path = getenv("LOCPATH");
        hadPath_ = path != nullptr;
        if (hadPath_)
            path_ = path;
        std::string dir = Env("KV_LOCPATH");
        if (dir.empty()) {
            why = "KV_LOCPATH is not set: run the test through ctest, whose test_locale test makes the locale";
            return;
        }
        setenv("LOCPATH", dir.c_str(), 1);
        if (setlocale(LC_ALL, name.c_str()) == nullptr) {
            why = name + " cannot be set from " + dir + " (made by ctest's test_locale test)";
            return;
        }
        ok = true;
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;
    ~UserLocale()
    {
        if (hadPath_)
            setenv("LOCPATH", path_.c_str(), 1);
        else
            unsetenv("LOCPATH");
        setlocale(LC_ALL, before_.c_str());
    }

private:
    std::string before_, path_;
    bool hadPath_ = false;
};

// de_DE.UTF-8, a locale that writes numbers with a decimal comma.
struct DecimalCommaLocale : UserLocale {
    DecimalCommaLocale() : UserLocale("de_DE.UTF-8")
    {
        if (ok && localeconv()->decimal_point[0] != ',') {
            ok = false;
            why = "de_DE.UTF-8 does not write a decimal comma";
        }
    }
};

// tr_TR.UTF-8, whose letter case pairs "i" with a dotted capital and "I" with
// a dotless small letter: the C library's toupper('i') is no 'I' there, and
// its strcasecmp finds "begin" and "BEGIN" different.
struct TurkishLocale : UserLocale {
    TurkishLocale() : UserLocale("tr_TR.UTF-8")
    {
        if (ok && toupper('i') == 'I') {
            ok = false;
            why = "tr_TR.UTF-8 pairs i with I";
        }
    }
};

// Standard error of the process goes to a file while this lives.
class StderrToFile {
public:
    StderrToFile() : path_((kv::TempDir() / ("stderr-" + std::to_string(getpid()) + ".txt")).string())
    {
        fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    ~StderrToFile() { Restore(); }

    // Standard error back in place; what was written meanwhile.
    std::string Take()
    {
        Restore();
        return kv::ReadFile(path_);
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }

    std::string path_;
    int saved_ = -1;
};

// Runs body (a callable answering std::string) in a child process as user
// `uid` (0: as this process, which the caller runs as root); answers what
// the child's body answered ("" when all held), or why the child failed.
template <typename Body>
std::string AsUser(uid_t uid, Body body)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        close(pipefd[0]);
        std::string result = uid == 0 || (setgid(uid) == 0 && setuid(uid) == 0) ? body() : "cannot change user";
        if (write(pipefd[1], result.data(), result.size()) < 0)
            _exit(2);
        _exit(result.empty() ? 0 : 1);
    }
    close(pipefd[1]);
    std::string result;
    char buf[512];
    ssize_t got;
    while ((got = read(pipefd[0], buf, sizeof buf)) > 0)
        result.append(buf, static_cast<size_t>(got));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && result.empty())
        result = "child failed";
    return result;
}

}  // namespace kv
