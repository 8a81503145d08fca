// Shared helpers of the end-to-end and direct tests.
//
// The test environment (set by ctest) names the project-local unixODBC
// configuration and the two drivers:
//   KV_VARIANT   "w" (Unicode driver) or "a" (ANSI driver)
//   KV_DRIVER_W / KV_DRIVER_A   the driver descriptions in odbcinst.ini
//   KV_ODBC_DIR  the folder of odbcinst.ini / odbc.ini
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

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

}  // namespace kv
