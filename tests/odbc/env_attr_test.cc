// Environment attributes of the environment unixODBC makes in the driver.
// unixODBC answers SQLGetEnvAttr and SQLSetEnvAttr on its own environment
// itself; the driver's one (SQLGetInfo SQL_DRIVER_HENV) is asked here through
// the driver library unixODBC loaded, as another driver manager (iODBC) asks
// it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "kvstmt.h"
#include "kvtest.h"

namespace env_attr_test {

namespace {

// iODBC's question about the form of the driver's wide text, and its answer
// for UTF-16.
constexpr SQLINTEGER kDriverUnicodeType = 1065;
constexpr SQLINTEGER kUtf16 = 1;

TEST(EnvAttr, DriverEnvironmentRefusesUnknownAttributes)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    SQLHENV henv = nullptr;
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_DRIVER_HENV, &henv, sizeof henv, nullptr), SQL_SUCCESS);
    void* lib = dlopen(kv::DriverLibrary().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr) << "the driver unixODBC loaded";
    auto get = reinterpret_cast<decltype(SQLGetEnvAttr)*>(dlsym(lib, "SQLGetEnvAttr"));
    auto set = reinterpret_cast<decltype(SQLSetEnvAttr)*>(dlsym(lib, "SQLSetEnvAttr"));
    ASSERT_TRUE(get != nullptr && set != nullptr);
    auto state = [&] {
        SQLSMALLINT len = 0;
        SQLINTEGER native = 0;
        if (kv::Unicode()) {
            SQLWCHAR st[6] = {0}, msg[256] = {0};
            auto diag = reinterpret_cast<decltype(SQLGetDiagRecW)*>(dlsym(lib, "SQLGetDiagRecW"));
            if (diag(SQL_HANDLE_ENV, henv, 1, st, &native, msg, 256, &len) != SQL_SUCCESS)
                return std::string();
            return std::string(st, st + 5);
        }
        SQLCHAR st[6] = {0}, msg[256] = {0};
        auto diag = reinterpret_cast<decltype(SQLGetDiagRec)*>(dlsym(lib, "SQLGetDiagRec"));
        if (diag(SQL_HANDLE_ENV, henv, 1, st, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
            return std::string();
        return std::string(reinterpret_cast<char*>(st));
    };

    // What unixODBC set on it, and the attributes the driver keeps.
    SQLINTEGER v = -7;
    EXPECT_EQ(get(henv, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_OV_ODBC3);
    EXPECT_EQ(set(henv, SQL_ATTR_OUTPUT_NTS, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    EXPECT_EQ(set(henv, SQL_ATTR_UNIXODBC_ENVATTR, const_cast<char*>("A=1"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(state(), "");

    // The ANSI driver has no wide entries: the question about their text is
    // unknown to it.
    v = -7;
    SQLRETURN rc = get(henv, kDriverUnicodeType, &v, 0, nullptr);
    if (kv::Unicode()) {
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_EQ(v, kUtf16);
    } else {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(v, -7);
        EXPECT_EQ(state(), "HY092");
    }

    for (SQLINTEGER attr : {4242, SQL_ATTR_CONNECTION_DEAD, 65010}) {
        SCOPED_TRACE(attr);
        v = -7;
        EXPECT_EQ(get(henv, attr, &v, 0, nullptr), SQL_ERROR);
        EXPECT_EQ(v, -7) << "nothing is written";
        EXPECT_EQ(state(), "HY092");
        EXPECT_EQ(set(henv, attr, reinterpret_cast<SQLPOINTER>(1), 0), SQL_ERROR);
        EXPECT_EQ(state(), "HY092");
        EXPECT_EQ(get(henv, attr, nullptr, 0, nullptr), SQL_ERROR) << "with no buffer too";
    }
    // The environment and its connection go on working.
    EXPECT_EQ(get(henv, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_OV_ODBC3);
    EXPECT_EQ(s.Exec("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS);
    dlclose(lib);
}

}  // namespace

}  // namespace env_attr_test
