// The driver core through the driver library alone (no driver manager):
// exports, environments and handle allocation, foreign handles, the trace
// file, unloading and loading again, and many threads at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvtest.h"

namespace core_direct_test {

namespace {

// One load of a driver library.
class Driver {
public:
    // RTLD_NOW resolves undefined functions at load, so an incomplete library fails here and not
    // in the middle of a test. RTLD_LOCAL keeps its names from resolving symbols of libraries
    // loaded later, which matters where two drivers are open at once. dlopen counts references:
    // two Driver objects on the same path share one loaded library and its state, so a test that
    // expects fresh handle numbers needs every earlier one closed.
    explicit Driver(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        // The streamed part is evaluated on failure alone, so dlerror() is asked just when dlopen
        // has failed. The check does not stop the test: handle_ stays null, Has() then answers
        // false and Fn() reports each lookup.
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~Driver() { Unload(); }
    // A copy would hold the same handle and close it a second time.
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Callable before the destructor, so that a test can read what the driver writes while
    // unloading with the object still in scope. Function pointers taken from Fn() earlier must not
    // be called after this.
    void Unload()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
        // Makes a second call, such as the destructor's after an explicit Unload(), do nothing.
        handle_ = nullptr;
    }
    // A quiet lookup for names that may rightly be absent; Fn() below records a test failure for
    // those.
    bool Has(const char* name) const { return handle_ != nullptr && dlsym(handle_, name) != nullptr; }
    // F is a function type, mostly decltype of the prototype in the ODBC headers. decltype does
    // not use the function itself, so naming it there links nothing; the address comes from dlsym
    // on this load.
    template <class F>
    F* Fn(const char* name) const
    {
        void* f = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
        EXPECT_NE(f, nullptr) << name;
        return reinterpret_cast<F*>(f);
    }

    // The calls the tests use, in the deliverable's own form.
    SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE* out) const
    {
        // The export is looked up again on every call, so the wrapper keeps no pointer that could
        // outlive Unload().
        return Fn<decltype(SQLAllocHandle)>("SQLAllocHandle")(type, in, out);
    }
    SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE h) const
    {
        return Fn<decltype(SQLFreeHandle)>("SQLFreeHandle")(type, h);
    }
    // The buffer starts at -7, a value no test expects as an answer, so a driver that reports
    // success without writing the attribute is noticed by the caller's comparison.
    SQLINTEGER EnvAttr(SQLHANDLE env, SQLINTEGER attr, SQLINTEGER start = -7) const
    {
        SQLINTEGER v = start;
        EXPECT_EQ(Fn<decltype(SQLGetEnvAttr)>("SQLGetEnvAttr")(env, attr, &v, 0, nullptr), SQL_SUCCESS);
        return v;
    }
    // Integer attributes travel in the pointer argument itself, not behind it, hence the cast from
    // intptr_t. The return code is passed on unchecked because some tests expect a refusal.
    SQLRETURN SetEnvAttr(SQLHANDLE env, SQLINTEGER attr, intptr_t value) const
    {
        return Fn<decltype(SQLSetEnvAttr)>("SQLSetEnvAttr")(env, attr, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    // SQLGetDiagRec(W): rc, and state and message of record `rec`.
    SQLRETURN Diag(SQLSMALLINT type, SQLHANDLE h, std::string* state, std::string* msg = nullptr, int rec = 1) const
    {
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLRETURN rc;
        std::string s, m;
        // Each deliverable exports one form of the text calls, so the variant decides which is
        // looked up. The buffers are zeroed first: when the call writes nothing, state and message
        // come back empty, which the shared connection test counts as an error without a record.
        if (kv::Unicode()) {
            SQLWCHAR st[6] = {0}, text[512] = {0};
            rc = Fn<decltype(SQLGetDiagRecW)>("SQLGetDiagRecW")(type, h, rec, st, &native, text, 512, &len);
            // Takes one char from each UTF-16 unit, which is exact for ASCII; the states and
            // messages compared in these tests are ASCII.
            for (SQLWCHAR* p = st; *p; ++p)
                s += static_cast<char>(*p);
            for (SQLWCHAR* p = text; *p; ++p)
                m += static_cast<char>(*p);
        } else {
            SQLCHAR st[6] = {0}, text[512] = {0};
            rc = Fn<decltype(SQLGetDiagRec)>("SQLGetDiagRec")(type, h, rec, st, &native, text, 512, &len);
            s = reinterpret_cast<char*>(st);
            m = reinterpret_cast<char*>(text);
        }
        // Either output may be null when the caller wants just the return code or the state.
        if (state != nullptr)
            *state = s;
        if (msg != nullptr)
            *msg = m;
        return rc;
    }
    SQLRETURN DriverConnect(SQLHANDLE dbc, const std::string& in) const
    {
        if (kv::Unicode()) {
            // Widens byte by byte, so the connect string must be ASCII; a UTF-8 sequence would
            // become several wrong characters. The terminator is added by hand because the length
            // is given as SQL_NTS.
            std::vector<SQLWCHAR> w(in.begin(), in.end());
            w.push_back(0);
            return Fn<decltype(SQLDriverConnectW)>("SQLDriverConnectW")(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0,
                                                                        nullptr, SQL_DRIVER_NOPROMPT);
        }
        // The ODBC prototype takes a non-const pointer for an input string, hence the const_cast.
        return Fn<decltype(SQLDriverConnect)>("SQLDriverConnect")(
            dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())), SQL_NTS, nullptr, 0, nullptr,
            SQL_DRIVER_NOPROMPT);
    }

private:
    // Null after a failed load and after Unload(); the lookups test for that before calling dlsym.
    void* handle_;
};

std::string LibPath() { return kv::Env("KV_DRIVER"); }

// Writes a handle as the number the driver gives out. The tests expect the class in the upper half
// and a count from zero in the lower: 0x00010000 is the first environment, 0x00010001 the second,
// 0x00020000 the first connection.
void* Id(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Sets (or unsets, for null) an environment variable for one scope.
class ScopedEnv {
public:
    // Declare it before the Driver it is meant for: the variable is then set when the library
    // loads and, as locals are destroyed in reverse order, still set when it unloads.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = getenv(name);
        // Kept apart from the text so that a variable that was unset is unset again, not left set
        // to an empty string. The old value is copied since setenv may invalidate the pointer
        // getenv returned.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // The pointer is kept, not a copy, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_;
    std::string old_;
};

// Names that both deliverables must export exactly as written, with no W form expected.
const char* const kPlainEntries[] = {
    "SQLAllocEnv",      "SQLAllocHandle",    "SQLAllocConnect",  "SQLFreeEnv",       "SQLFreeHandle",
    "SQLTransact",      "SQLEndTran",        "SQLCancel",        "SQLSetEnvAttr",    "SQLGetEnvAttr",
    "SQLDisconnect",    "SQLAllocStmt",      "SQLFreeConnect",   "SQLGetFunctions",  "SQLFetch",
    "SQLGetData",       "SQLSetParam",       "SQLBindParameter", "SQLParamData",     "SQLPutData",
    "SQLDescribeParam", "SQLSetStmtOption",  "SQLGetStmtOption", "SQLBindCol",       "SQLFetchScroll",
    "SQLSetPos",        "SQLBulkOperations", "SQLExecute",       "SQLExtendedFetch", "SQLCloseCursor",
    "SQLFreeStmt",      "SQLMoreResults",    "SQLNumParams",     "SQLNumResultCols", "SQLParamOptions",
    "SQLRowCount",      "SQLCopyDesc",       "SQLSetDescRec",    "LibMain",          "WEP",
    "GetSetupDatabase", "GetSetupRegistry",
};
// Base names of the calls that exist in one form per deliverable: the plain name in the ANSI
// driver, the name with W appended in the Unicode driver. A new text entry belongs here, one
// without text in the list above.
const char* const kTextEntries[] = {
    "SQLError",
    "SQLGetDiagField",
    "SQLGetDiagRec",
    "SQLDriverConnect",
    "SQLConnect",
    "SQLSetConnectOption",
    "SQLGetConnectOption",
    "SQLSetConnectAttr",
    "SQLGetConnectAttr",
    "SQLGetInfo",
    "SQLNativeSql",
    "SQLGetStmtAttr",
    "SQLSetStmtAttr",
    "SQLGetTypeInfo",
    "SQLColAttribute",
    "SQLColumnPrivileges",
    "SQLColumns",
    "SQLDescribeCol",
    "SQLExecDirect",
    "SQLForeignKeys",
    "SQLGetCursorName",
    "SQLSetCursorName",
    "SQLPrepare",
    "SQLPrimaryKeys",
    "SQLProcedureColumns",
    "SQLProcedures",
    "SQLSpecialColumns",
    "SQLStatistics",
    "SQLTablePrivileges",
    "SQLTables",
    "SQLGetDescField",
    "SQLSetDescField",
    "SQLGetDescRec",
};

TEST(Exports, EachDeliverableHasItsOwnForm)
{
    Driver self(LibPath());
    // KV_OTHER_DRIVER is expected to name the library of the opposite variant, so one run checks
    // both sides of the split.
    Driver other(kv::Env("KV_OTHER_DRIVER"));
    const bool wide = kv::Unicode();
    for (const char* name : kPlainEntries) {
        EXPECT_TRUE(self.Has(name)) << name;
        EXPECT_TRUE(other.Has(name)) << name;
    }
    for (const char* name : kTextEntries) {
        std::string w = std::string(name) + "W";
        // With KV_VARIANT "w", wide is true: SQLTables must be missing here and SQLTablesW
        // present, and the other library must show the reverse. With "a" all four expectations
        // flip.
        EXPECT_EQ(self.Has(name), !wide) << name;
        EXPECT_EQ(self.Has(w.c_str()), wide) << w;
        EXPECT_EQ(other.Has(name), wide) << name << " in the other deliverable";
        EXPECT_EQ(other.Has(w.c_str()), !wide) << w << " in the other deliverable";
    }
    // Names that must stay out of the export table in either variant, so a symbol that becomes
    // visible by accident fails here.
    for (const char* name : {"SQLColAttributes", "SQLColAttributesW", "CallODBC", "HT_Lookup"})
        EXPECT_FALSE(self.Has(name)) << name;
}

TEST(Environments, AllocationAndAttributes)
{
    Driver drv(LibPath());
    SQLHENV env2 = nullptr;
    // The ODBC 1 style allocation starts an environment as ODBC 2, while SQLAllocHandle further
    // down starts one as ODBC 3. The SQLSTATEs expected below follow from that.
    ASSERT_EQ(drv.Fn<decltype(SQLAllocEnv)>("SQLAllocEnv")(&env2), SQL_SUCCESS);
    EXPECT_EQ(env2, Id(0x00010000)) << "the first environment of a load";
    EXPECT_EQ(drv.EnvAttr(env2, SQL_ATTR_ODBC_VERSION), SQL_OV_ODBC2);
    EXPECT_EQ(drv.EnvAttr(env2, SQL_ATTR_OUTPUT_NTS), 1);
    EXPECT_EQ(drv.EnvAttr(env2, SQL_ATTR_CONNECTION_POOLING), 0);
    EXPECT_EQ(drv.EnvAttr(env2, 1056), 2);
    // iODBC asks the form of the driver's wide text (1065); the answer is
    // UTF-16 (1). The ANSI driver has no wide entries and does not know it.
    auto getEnv = drv.Fn<decltype(SQLGetEnvAttr)>("SQLGetEnvAttr");
    // Reused for both failing reads below, so it must still be -7 after each of them.
    SQLINTEGER v = -7;
    std::string state;
    if (kv::Unicode()) {
        EXPECT_EQ(drv.EnvAttr(env2, 1065), 1);
    } else {
        EXPECT_EQ(getEnv(env2, 1065, &v, 0, nullptr), SQL_ERROR);
        EXPECT_EQ(v, -7);
        EXPECT_EQ(drv.Diag(SQL_HANDLE_ENV, env2, &state), SQL_SUCCESS);
        EXPECT_EQ(state, "S1092");
    }
    EXPECT_EQ(getEnv(env2, 4242, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(v, -7) << "an unknown attribute leaves the buffer";
    EXPECT_EQ(drv.Diag(SQL_HANDLE_ENV, env2, &state), SQL_SUCCESS);
    EXPECT_EQ(state, "S1092") << "in an ODBC 2 environment";

    // Each row is set and then read back; `expect` is the value read. The driver answers success
    // even for a value it does not take and keeps the former one. The rows share one environment,
    // so their order counts: CP_MATCH 2 reads 1 because the row before set 1, and OUTPUT_NTS 7
    // reads 0 because the row before replaced the initial 1.
    struct Set {
        SQLINTEGER attr;
        intptr_t value;
        SQLINTEGER expect;
    } sets[] = {
        {SQL_ATTR_ODBC_VERSION, 4, SQL_OV_ODBC2},
        {SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3, SQL_OV_ODBC3},
        {SQL_ATTR_CONNECTION_POOLING, 5, 0},
        {SQL_ATTR_CONNECTION_POOLING, 2, 2},
        {SQL_ATTR_CP_MATCH, 1, 1},
        {SQL_ATTR_CP_MATCH, 2, 1},
        {SQL_ATTR_OUTPUT_NTS, 0, 0},
        {SQL_ATTR_OUTPUT_NTS, 7, 0},
    };
    for (const Set& s : sets) {
        EXPECT_EQ(drv.SetEnvAttr(env2, s.attr, s.value), SQL_SUCCESS);
        EXPECT_EQ(drv.EnvAttr(env2, s.attr), s.expect) << s.attr << " set to " << s.value;
    }
    // The attribute unknown in the ODBC 2 state gave S1092; the second row of the table has since
    // switched the version, so the same mistake now gives HY092.
    EXPECT_EQ(drv.SetEnvAttr(env2, 4242, 1), SQL_ERROR);
    EXPECT_EQ(drv.Diag(SQL_HANDLE_ENV, env2, &state), SQL_SUCCESS);
    EXPECT_EQ(state, "HY092") << "the environment is ODBC 3 now";

    SQLHANDLE env3 = nullptr;
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env3), SQL_SUCCESS);
    // env2 is still allocated, so the next number is given out.
    EXPECT_EQ(env3, Id(0x00010001));
    EXPECT_EQ(drv.EnvAttr(env3, SQL_ATTR_ODBC_VERSION), SQL_OV_ODBC3);
    EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, nullptr), SQL_ERROR);
    // Allocation and release are crossed on purpose: env2 came from SQLAllocEnv and goes through
    // SQLFreeHandle, env3 the other way round. Both calls must work on the same handles.
    EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_ENV, env2), SQL_SUCCESS);
    EXPECT_EQ(drv.Fn<decltype(SQLFreeEnv)>("SQLFreeEnv")(env3), SQL_SUCCESS);
    SQLHANDLE again = nullptr;
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &again), SQL_SUCCESS);
    // 0x00010000 and 0x00010001 are both free at this point, so the answer shows which one is
    // preferred.
    EXPECT_EQ(again, Id(0x00010000)) << "freed ids are reused lowest first";
    EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_ENV, again), SQL_SUCCESS);
}

TEST(Environments, AllocationErrorsLeaveDiagnostics)
{
    Driver drv(LibPath());
    // Both rounds use one load. The second can expect the connection number 0x00020000 again
    // because freeing the environment at the end of the first released both of its connections.
    for (SQLINTEGER version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
        SCOPED_TRACE(version);
        SQLHANDLE env = nullptr, dbc = nullptr;
        ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        drv.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, version);
        std::string state, msg;
        // With no output pointer there is no new handle to carry the error, so the record is read
        // from the parent, the environment.
        EXPECT_EQ(drv.Fn<decltype(SQLAllocConnect)>("SQLAllocConnect")(env, nullptr), SQL_ERROR);
        EXPECT_EQ(drv.Diag(SQL_HANDLE_ENV, env, &state, &msg), SQL_SUCCESS);
        EXPECT_EQ(state, version == SQL_OV_ODBC3 ? "HY009" : "S1009");
        EXPECT_EQ(msg, "[Brindlex][ODBC][Driver]Invalid argument value");

        ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        EXPECT_EQ(dbc, Id(0x00020000));
        // Starts as a non-null filler, so the null check below proves that the driver clears the
        // output on failure. The descriptor case repeats this.
        SQLHANDLE stmt = Id(0x1234);
        EXPECT_EQ(drv.Fn<decltype(SQLAllocStmt)>("SQLAllocStmt")(dbc, &stmt), SQL_ERROR);
        EXPECT_EQ(stmt, nullptr);
        EXPECT_EQ(drv.Diag(SQL_HANDLE_DBC, dbc, &state), SQL_SUCCESS);
        // The connection was allocated but never connected. This state is the same in both ODBC
        // versions, unlike the invalid argument above.
        EXPECT_EQ(state, "08003");
        SQLHANDLE desc = Id(0x1234);
        EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_ERROR);
        EXPECT_EQ(desc, nullptr);
        // Two calls in a row have failed on this connection. Finding no second record shows that
        // the later call replaced the earlier call's diagnostics instead of adding to them.
        EXPECT_EQ(drv.Diag(SQL_HANDLE_DBC, dbc, &state, nullptr, 2), SQL_NO_DATA);

        // Freeing the environment frees its connections.
        SQLHANDLE more = nullptr;
        // A second connection, so that the release is checked for more than one child.
        ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_DBC, env, &more), SQL_SUCCESS);
        EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
        EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_DBC, more), SQL_INVALID_HANDLE);
    }
}

TEST(Handles, ForeignValuesAreInvalidHandles)
{
    Driver drv(LibPath());
    SQLHANDLE env = nullptr, dbc = nullptr, gone = nullptr;
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_DBC, env, &gone), SQL_SUCCESS);
    // `gone` was a valid connection until here; its former number must now be refused like any
    // made-up value.
    ASSERT_EQ(drv.FreeHandle(SQL_HANDLE_DBC, gone), SQL_SUCCESS);
    int local = 0;
    // Values that must be refused without being followed as pointers: null, small and large
    // numbers, a real address, a freed handle, and numbers shaped like handles that were not
    // allocated. The low 32 bits of 0x100010000 equal the live environment 0x00010000, so a driver
    // that cut the value to 32 bits would wrongly accept it.
    std::vector<SQLHANDLE> foreign = {
        nullptr, Id(1),           Id(0x00005000), Id(0xFFFFFFFF), Id(0x00050000),
        &local,  Id(0x100010000), gone,           Id(0x00030000), Id(0x00040000),
    };
    // Looked up once for use in the loop; the pointers are good as long as drv stays loaded.
    auto fetch = drv.Fn<decltype(SQLFetch)>("SQLFetch");
    auto cancel = drv.Fn<decltype(SQLCancel)>("SQLCancel");
    auto endTran = drv.Fn<decltype(SQLEndTran)>("SQLEndTran");
    auto getEnv = drv.Fn<decltype(SQLGetEnvAttr)>("SQLGetEnvAttr");
    auto copyDesc = drv.Fn<decltype(SQLCopyDesc)>("SQLCopyDesc");
    for (SQLHANDLE h : foreign) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
        // Each value is tried as every handle type, since the type argument alone must not make it
        // acceptable.
        for (SQLSMALLINT type : {SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_HANDLE_DESC})
            EXPECT_EQ(drv.FreeHandle(type, h), SQL_INVALID_HANDLE);
        SQLHANDLE out = nullptr;
        EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_DBC, h, &out), SQL_INVALID_HANDLE);
        EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_STMT, h, &out), SQL_INVALID_HANDLE);
        EXPECT_EQ(drv.Diag(SQL_HANDLE_STMT, h, nullptr), SQL_INVALID_HANDLE);
        EXPECT_EQ(fetch(h), SQL_INVALID_HANDLE);
        EXPECT_EQ(cancel(h), SQL_INVALID_HANDLE);
        EXPECT_EQ(endTran(SQL_HANDLE_ENV, h, SQL_COMMIT), SQL_INVALID_HANDLE);
        SQLINTEGER v = 0;
        EXPECT_EQ(getEnv(h, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_INVALID_HANDLE);
        EXPECT_EQ(copyDesc(h, h), SQL_INVALID_HANDLE);
    }
    // Handles of the wrong class.
    SQLINTEGER v = 0;
    // Both handles are alive here, so a refusal can come only from the mismatch between the
    // handle's class and the one the call needs.
    EXPECT_EQ(getEnv(dbc, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_DBC, env), SQL_INVALID_HANDLE);
    EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_ENV, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(endTran(SQL_HANDLE_STMT, nullptr, SQL_COMMIT), SQL_SUCCESS) << "nothing to end";
    // Success shows that none of the refused calls released the environment. The connection still
    // allocated under it goes with it.
    EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(Setup, SetupNamesAndLifecycleExports)
{
    Driver drv(LibPath());
    const std::string product = kv::DriverName();
    char buf[256];
    // The ODBC headers do not declare these exports, so the test spells out the signature itself;
    // it must match the driver's, because nothing checks the cast.
    EXPECT_EQ(drv.Fn<int(char*, int)>("GetSetupDatabase")(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), product);
    EXPECT_EQ(drv.Fn<int(char*, int)>("GetSetupRegistry")(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), "SOFTWARE\\Brindlex Software\\" + product);
    // Filled with a marker so that a write past the stated size shows. Size 20 leaves room for 19
    // characters and the null, which lands in buf[19]; buf[20] must still hold 'x'.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(drv.Fn<int(char*, int)>("GetSetupRegistry")(buf, 20), 1);
    EXPECT_EQ(std::string(buf), "SOFTWARE\\Brindlex S");
    EXPECT_EQ(buf[20], 'x');

    EXPECT_EQ(drv.Fn<int(void*)>("LibMain")(nullptr), 1);
    SQLHANDLE env = nullptr;
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    // WEP detaches the driver while the library stays mapped, after which no environment can be
    // allocated. It therefore has to come last in this test.
    EXPECT_EQ(drv.Fn<int(int)>("WEP")(0), 1);
    EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_ERROR) << "detached";
}

// Each load starts afresh, and each unload detaches: its trace gets the
// finish banner and the next load numbers its handles from the start again.
TEST(Lifecycle, UnloadAndLoadAgain)
{
    const std::string dir = kv::TempDir().string();
    for (int load = 0; load < 3; ++load) {
        // One file per load, so each must hold exactly one start and one end banner; a shared file
        // would mix the loads.
        std::string path = dir + "/load" + std::to_string(load) + ".log";
        ScopedEnv trace("BDX_DEBUGFILE", path.c_str());
        Driver drv(LibPath());
        SQLHANDLE env = nullptr, dbc = nullptr;
        ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        EXPECT_EQ(env, Id(0x00010000));
        ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        EXPECT_EQ(dbc, Id(0x00020000));
        // The result is ignored: the call is there to take the connection through a connect
        // attempt before the unload, whether or not that succeeds.
        drv.DriverConnect(dbc, "DSN=x");
        // Left allocated on purpose: unloading frees them.
        drv.Unload();
        // Read only after Unload(), since the end banner is written then. The Driver object is
        // still in scope, but its destructor finds nothing left to close.
        std::string text = kv::ReadFile(path);
        EXPECT_EQ(kv::Count(text, "** started on "), 1) << text;
        EXPECT_EQ(kv::Count(text, "** normal end **"), 1) << text;
    }
}

TEST(Trace, FileNameModeAndLines)
{
    const std::string dir = kv::TempDir().string() + "/trace";
    mkdir(dir.c_str(), 0700);
    // The driver must replace $P by the process id: in process 4711, t-$P.log becomes t-4711.log,
    // the name built by hand on the next line.
    std::string pattern = dir + "/t-$P.log";
    std::string path = dir + "/t-" + std::to_string(getpid()) + ".log";
    {
        // An existing, readable file is truncated and made private.
        std::ofstream(path) << "old content\n";
        // Set wider than wanted beforehand, so the 0600 found later proves that the driver
        // narrowed an existing file's mode and did not merely create a new file with it.
        chmod(path.c_str(), 0644);
        ScopedEnv trace("BDX_DEBUGFILE", pattern.c_str());
        Driver drv(LibPath());
        SQLHANDLE env = nullptr;
        drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        drv.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3);
        drv.FreeHandle(SQL_HANDLE_ENV, env);
    }
    // The block above has ended, so the library is unloaded and the closing lines are in the file.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = kv::ReadFile(path);
    EXPECT_EQ(text.find("old content"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(text.rfind("** Brindlex ODBC Trace file for DIRECT_TESTS **\n", 0), 0u) << text;
    // The trace writes the handle in hexadecimal without leading zeros, 0x00010000 as 10000.
    // Attribute 200 is SQL_ATTR_ODBC_VERSION and value 3 is SQL_OV_ODBC3, as set above.
    EXPECT_NE(text.find("] SQLSetEnvAttr hEnv=10000\nAttribute=200 ValuePtr=3 StringLength=0\n"), std::string::npos)
        << text;
    for (const char* call : {"SQLAllocHandle", "SQLSetEnvAttr", "SQLFreeHandle"}) {
        // An entry line has the call's name followed by a space and arguments or directly by a
        // line end, so both forms are counted and must add up to one. The return line has a colon
        // after the name and falls under neither; it is counted separately.
        EXPECT_EQ(kv::Count(text, std::string("] ") + call + " ") + kv::Count(text, std::string("] ") + call + "\n"), 1)
            << call;
        EXPECT_EQ(kv::Count(text, std::string("] ") + call + ": returning SQL_SUCCESS\n"), 1) << call;
    }
    EXPECT_NE(text.find("\n** finished on "), std::string::npos);
}

TEST(Trace, NeverWritesThroughALinkAndNeverStopsTheDriver)
{
    const std::string dir = kv::TempDir().string() + "/links";
    mkdir(dir.c_str(), 0700);
    std::string target = dir + "/target";
    std::ofstream(target) << "keep me\n";
    std::string link = dir + "/trace.log";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Two names the driver cannot use for its trace: a link to an existing file and a path in a
    // folder that does not exist. In both cases the handle calls must succeed as if no trace were
    // asked for.
    for (const std::string& name : {link, dir + "/missing/dir/trace.log"}) {
        ScopedEnv trace("BDX_DEBUGFILE", name.c_str());
        Driver drv(LibPath());
        SQLHANDLE env = nullptr;
        EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS) << name;
        EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
    // Unchanged content shows that the link's target was neither truncated nor appended to.
    EXPECT_EQ(kv::ReadFile(target), "keep me\n");
}

TEST(Trace, StandardErrorMode)
{
    std::string capture = kv::TempDir().string() + "/stderr.txt";
    // Descriptor 2 is redirected by hand because the test itself must write to it after the driver
    // has gone, and then put the original back.
    int saved = dup(2);
    int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    {
        ScopedEnv trace("BDX_DEBUGFILE", "stderr");
        Driver drv(LibPath());
        SQLHANDLE env = nullptr;
        drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        drv.FreeHandle(SQL_HANDLE_ENV, env);
    }
    // A raw write goes straight to descriptor 2 and fails if the driver closed it while unloading.
    // The result is kept and reported once standard error is restored.
    bool open2 = write(2, "after\n", 6) == 6;
    dup2(saved, 2);
    close(saved);
    EXPECT_TRUE(open2) << "standard error stays open after unload";
    std::string text = kv::ReadFile(capture);
    EXPECT_NE(text.find("** Brindlex ODBC Trace file for"), std::string::npos) << text;
    EXPECT_NE(text.find("] SQLAllocHandle: returning SQL_SUCCESS"), std::string::npos);
    // "after" must follow the end banner directly: the driver had written out all its text by the
    // time it was unloaded, and added nothing later.
    EXPECT_NE(text.find("** normal end **\nafter\n"), std::string::npos) << text;
}

TEST(Threads, SixteenThreadsAllocateFreeAndReadDiagnostics)
{
    Driver drv(LibPath());
    std::atomic<int> failures{0};
    // Each thread works on handles of its own and reads their diagnostics back, so a record that
    // strayed from another thread shows up as a wrong state. Problems are added to an atomic
    // counter and judged once after the join.
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
            if (drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env) != SQL_SUCCESS ||
                drv.AllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
                ++failures;
                continue;
            }
            std::string state;
            // The statement allocation is meant to fail, as the connection is not connected; the
            // state is then read from that connection.
            if (drv.AllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_ERROR ||
                drv.Diag(SQL_HANDLE_DBC, dbc, &state) != SQL_SUCCESS || state != "08003")
                ++failures;
            // HY009 and not S1009, because SQLAllocHandle starts the environment as ODBC 3.
            if (drv.Fn<decltype(SQLAllocConnect)>("SQLAllocConnect")(env, nullptr) != SQL_ERROR ||
                drv.Diag(SQL_HANDLE_ENV, env, &state) != SQL_SUCCESS || state != "HY009")
                ++failures;
            if (drv.FreeHandle(SQL_HANDLE_DBC, dbc) != SQL_SUCCESS ||
                drv.FreeHandle(SQL_HANDLE_ENV, env) != SQL_SUCCESS)
                ++failures;
        }
    };
    std::vector<std::thread> threads;
    // 16 threads of 200 rounds make up to 3200 environments in one load, with numbers being freed
    // and given out again across the threads all the time.
    for (int t = 0; t < 16; ++t)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    SQLHANDLE env = nullptr;
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    EXPECT_EQ(env, Id(0x00010000)) << "every environment was freed";
    drv.FreeHandle(SQL_HANDLE_ENV, env);
}

// A connected environment, connection and statements of one load, for the
// cases below. ODBC 3 diagnostics.
struct Connected {
    // A reference, so the Driver must be declared first and stay loaded: the destructor below
    // still calls into the library.
    const Driver& drv;
    SQLHANDLE env = nullptr, dbc = nullptr;
    std::string db = kv::FreshDb("direct");
    explicit Connected(const Driver& d, const std::string& extra = "") : drv(d)
    {
        EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        drv.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3);
        EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        // SQL_SUCCEEDED also accepts success with information. A failure is recorded but does not
        // stop the test, since gtest's ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(SQL_SUCCEEDED(drv.DriverConnect(dbc, kv::ConnStr(db, extra))));
    }
    ~Connected()
    {
        // The order is fixed by ODBC: a connection must be disconnected before it is freed, and it
        // goes before its environment.
        drv.Fn<decltype(SQLDisconnect)>("SQLDisconnect")(dbc);
        drv.FreeHandle(SQL_HANDLE_DBC, dbc);
        drv.FreeHandle(SQL_HANDLE_ENV, env);
    }
    // The caller frees the statement, unless it is left to the disconnect, which drops the
    // statements of a connection.
    SQLHANDLE Stmt() const
    {
        SQLHANDLE h = nullptr;
        EXPECT_EQ(drv.AllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
        return h;
    }
    // Does not close an open cursor first, unlike kv::Session::Exec; a caller that runs a
    // statement again after a SELECT must call SQLFreeStmt with SQL_CLOSE itself.
    SQLRETURN Exec(SQLHANDLE stmt, const std::string& sql) const
    {
        if (kv::Unicode()) {
            std::vector<SQLWCHAR> w(sql.begin(), sql.end());
            w.push_back(0);
            return drv.Fn<decltype(SQLExecDirectW)>("SQLExecDirectW")(stmt, w.data(), SQL_NTS);
        }
        return drv.Fn<decltype(SQLExecDirect)>("SQLExecDirect")(
            stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    }
};

// Threads sharing one connection, each with its own statement, without a
// driver manager to serialise them: a call that meets another thread's call
// on the connection is refused with HY010 readable at once; the diagnostic
// calls and SQLFreeHandle are never refused.
TEST(Threads, SharedConnectionBusyRule)
{
    Driver drv(LibPath());
    Connected c(drv);
    SQLHANDLE setup = c.Stmt();
    ASSERT_EQ(c.Exec(setup, "CREATE TABLE t (a INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(c.Exec(setup, "INSERT INTO t VALUES (1)"), SQL_SUCCESS);
    ASSERT_EQ(drv.FreeHandle(SQL_HANDLE_STMT, setup), SQL_SUCCESS);
    auto* fetch = drv.Fn<decltype(SQLFetch)>("SQLFetch");
    auto* close = drv.Fn<decltype(SQLFreeStmt)>("SQLFreeStmt");
    // All but `refused` must end at zero: `silent` counts errors without a record, `other` errors
    // with a state different from HY010. `refused` has no expectation, since how often calls
    // really meet depends on timing.
    std::atomic<long> refused{0}, silent{0}, other{0}, diagRefused{0}, freeRefused{0};
    std::vector<SQLHANDLE> stmts;
    for (int t = 0; t < 8; ++t)
        stmts.push_back(c.Stmt());
    // True when the call did not fail; an error is sorted into one of the counters by the
    // diagnostic read from the thread's own statement, and the answer is false. SQL_NO_DATA counts
    // as not failed.
    auto check = [&](SQLHANDLE h, SQLRETURN rc) {
        if (rc != SQL_ERROR)
            return true;
        std::string state;
        SQLRETURN drc = drv.Diag(SQL_HANDLE_STMT, h, &state);
        if (drc == SQL_ERROR)
            ++diagRefused;
        else if (state == "HY010")
            ++refused;
        else if (state.empty())
            ++silent;
        else
            ++other;
        return false;
    };
    auto worker = [&](SQLHANDLE h) {
        for (int i = 0; i < 500; ++i) {
            // A refused execute opened no cursor, so the round ends here with nothing to close.
            if (!check(h, c.Exec(h, "SELECT a FROM t")))
                continue;
            SQLRETURN rc;
            // Reads to the end of the result. Anything but SQL_NO_DATA after the loop is handed to
            // check() for counting alone; the cursor is closed below in either case.
            while ((rc = fetch(h)) == SQL_SUCCESS) {
            }
            if (rc != SQL_NO_DATA)
                check(h, rc);
            // Repeated until it goes through, because a refused close leaves the cursor open and
            // the next round's execute would meet it.
            while (!check(h, close(h, SQL_CLOSE))) {
            }
        }
        // Tried just once, unlike the close: freeing must succeed even while other threads are
        // busy on the connection.
        if (drv.FreeHandle(SQL_HANDLE_STMT, h) != SQL_SUCCESS)
            ++freeRefused;
    };
    std::vector<std::thread> threads;
    for (SQLHANDLE h : stmts)
        threads.emplace_back(worker, h);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(silent.load(), 0);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(diagRefused.load(), 0);
    EXPECT_EQ(freeRefused.load(), 0);
    // With all threads finished, a plain query must succeed, which shows that the connection was
    // not left marked as busy.
    SQLHANDLE after = c.Stmt();
    EXPECT_EQ(c.Exec(after, "SELECT a FROM t"), SQL_SUCCESS);
    EXPECT_EQ(drv.FreeHandle(SQL_HANDLE_STMT, after), SQL_SUCCESS);
}

// What unixODBC answers itself before the driver sees it: a C type outside
// ODBC at SQLBindParameter (HY003 from the driver too; the ODBC 1 binding
// answers 07006 for every C type it does not take), and the narrow connect
// with a file DSN that does not exist (IM014 from the driver, which creates
// no file).
TEST(Arguments, UnknownCTypeAndMissingFileDsn)
{
    Driver drv(LibPath());
    {
        Connected c(drv);
        SQLHANDLE h = c.Stmt();
        SQLINTEGER v = 1;
        SQLLEN len = sizeof v;
        std::string state;
        // The output of this call and of SQLSetParam below differs for the same C type, -9999, so
        // each state is read right after its own call.
        EXPECT_EQ(drv.Fn<decltype(SQLBindParameter)>("SQLBindParameter")(h, 1, SQL_PARAM_INPUT, -9999, SQL_INTEGER, 10,
                                                                         0, &v, 0, &len),
                  SQL_ERROR);
        drv.Diag(SQL_HANDLE_STMT, h, &state);
        EXPECT_EQ(state, "HY003");
        EXPECT_EQ(drv.Fn<decltype(SQLSetParam)>("SQLSetParam")(h, 1, -9999, SQL_INTEGER, 10, 0, &v, &len), SQL_ERROR);
        drv.Diag(SQL_HANDLE_STMT, h, &state);
        EXPECT_EQ(state, "07006");
        drv.FreeHandle(SQL_HANDLE_STMT, h);
    }
    const std::string missing = (kv::TempDir() / ("missing-" + std::string(1, kv::Variant()))).string();
    SQLHANDLE env = nullptr, dbc = nullptr;
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    drv.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3);
    ASSERT_EQ(drv.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // The rest of the connect string is complete and names a real, empty database, so the missing
    // file DSN is the one thing that can make the connect fail.
    EXPECT_EQ(drv.DriverConnect(dbc, kv::ConnStr(kv::FreshDb("direct"), "FILEDSN=" + missing)), SQL_ERROR);
    std::string state;
    drv.Diag(SQL_HANDLE_DBC, dbc, &state);
    EXPECT_EQ(state, "IM014");
    // The DSN was named without an extension; the file looked for here is that name with .dsn
    // added.
    EXPECT_FALSE(std::filesystem::exists(missing + ".dsn"));
    drv.FreeHandle(SQL_HANDLE_DBC, dbc);
    drv.FreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

}  // namespace core_direct_test
