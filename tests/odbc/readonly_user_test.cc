// A user who may only read a database file, in a directory every user may
// write (as /tmp), connects and reads: nothing it leaves behind keeps the
// file's owner from changing the database afterwards, whether the owner is
// root or another user, and whether the owner's connection stays open while
// the reader reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kvstmt.h"

namespace readonly_user_test {

namespace {

constexpr uid_t kReader = 65534;  // nobody
constexpr uid_t kOwner = 65533;

std::string Count(kv::Session& s, const std::string& want)
{
    SQLINTEGER n = -1;
    if (!SQL_SUCCEEDED(s.Exec("SELECT COUNT(*) FROM t")) || !SQL_SUCCEEDED(SQLFetch(s.stmt)) ||
        !SQL_SUCCEEDED(SQLGetData(s.stmt, 1, SQL_C_SLONG, &n, 0, nullptr)))
        return "read failed: " + s.Diag().state + " " + s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    return std::to_string(n) == want ? "" : "read " + std::to_string(n) + " rows, not " + want;
}

std::string Reads(const std::string& db, const std::string& rows)
{
    kv::Session s(SQL_OV_ODBC3, db);
    if (!s.ok)
        return "reader's connect failed: " + kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc).message;
    std::string r = Count(s, rows);
    if (r.empty() && s.Exec("UPDATE t SET a = 9") != SQL_ERROR)
        return "the reader's write succeeded";
    return r;
}

std::string Changes(const std::string& db, const std::string& rows)
{
    kv::Session s(SQL_OV_ODBC3, db);
    if (!s.ok)
        return "owner's connect failed: " + kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc).message;
    if (s.Exec("UPDATE t SET a = a + 10 WHERE a = 1") != SQL_SUCCESS ||
        s.Exec("INSERT INTO t VALUES (3)") != SQL_SUCCESS)
        return "owner's change failed: " + s.Diag().state + " " + s.Diag().message;
    return Count(s, rows);
}

TEST(ReadOnlyUser, AReaderNeverLocksTheOwnerOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run connections as other users";
    struct Case {
        uid_t owner;
        bool ownerOpen;  // the owner's connection stays open while the reader reads
    };
    for (const Case& c : {Case{0, false}, Case{0, true}, Case{kOwner, false}}) {
        {
            const uid_t owner = c.owner;
            SCOPED_TRACE(std::string(owner == 0 ? "root" : "another user") + " owns the file" +
                         (c.ownerOpen ? ", its connection open" : ""));
            char templ[] = "/tmp/kvshared.XXXXXX";
            ASSERT_NE(mkdtemp(templ), nullptr);
            const std::filesystem::path dir = templ;
            ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
            const std::string db = (dir / "x.db").string();
            std::ofstream(db).close();
            ASSERT_EQ(chown(db.c_str(), owner, owner), 0);
            ASSERT_EQ(chmod(db.c_str(), 0644), 0);
            EXPECT_EQ(kv::AsUser(owner,
                                 [&] {
                                     kv::Session s(SQL_OV_ODBC3, db);
                                     return s.ok && s.ExecAll({"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (1)",
                                                               "INSERT INTO t VALUES (2)"})
                                                ? std::string()
                                                : "owner's set-up failed: " + s.Diag().message;
                                 }),
                      "");
            // An open connection of the owner's keeps its last change in the
            // log, which the reader reads too.
            std::unique_ptr<kv::Session> open;
            if (c.ownerOpen) {
                open = std::make_unique<kv::Session>(SQL_OV_ODBC3, db);
                ASSERT_TRUE(open->ok);
                ASSERT_EQ(open->Exec("INSERT INTO t VALUES (5)"), SQL_SUCCESS);
            }
            const int rows = c.ownerOpen ? 3 : 2;
            EXPECT_EQ(kv::AsUser(kReader, [&] { return Reads(db, std::to_string(rows)); }), "");
            open.reset();
            EXPECT_EQ(kv::AsUser(owner, [&] { return Changes(db, std::to_string(rows + 1)); }), "");
            EXPECT_EQ(kv::AsUser(kReader, [&] { return Reads(db, std::to_string(rows + 1)); }), "");
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
}

}  // namespace

}  // namespace readonly_user_test
