// A prepared SELECT * run again and again while another process makes its
// table anew in a loop (its columns in another order, fewer or more of them,
// or one added by ALTER TABLE): every row it returns must fit the
// description it is read under. Each column holds a value that names it
// (id 1, n 2, a 'a', b 'b'; w, added by ALTER TABLE, NULL), so a row read
// under another table's description shows at once. An execute may fail
// (the table is gone, or changed again in between); a row may never be wrong.
//
// Seeded (the other process's sequence of tables) and bounded in time:
// KV_CHURN_SECONDS (default 12) per run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kvstmt.h"

namespace {

using kv::Session;

constexpr unsigned kSeed = 20261214;

// The value each column holds, by name ("" for NULL).
const std::map<std::string, std::string> kValues = {{"id", "1"}, {"n", "2"}, {"a", "a"}, {"b", "b"}, {"w", ""}};

// Makes the table anew in a loop until killed (or its parent is gone, or
// for `seconds` at most): a random order of a random subset of the
// columns, one row; now and then a column added to it.
[[noreturn]] void Churn(const std::string& db, unsigned seed, pid_t parent, long seconds)
{
    Session s(SQL_OV_ODBC3, db);
    if (!s.ok)
        _exit(2);
    std::mt19937 rng(seed);
    std::vector<std::string> cols = {"id", "n", "a", "b"};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (getppid() == parent && std::chrono::steady_clock::now() < end) {
        std::shuffle(cols.begin(), cols.end(), rng);
        const size_t k = 1 + rng() % cols.size();
        std::string create = "CREATE TABLE t (", insert = "INSERT INTO t (", values = ") VALUES (";
        for (size_t i = 0; i < k; ++i) {
            const std::string& c = cols[i];
            const bool text = c == "a" || c == "b";
            create += (i ? ", " : "") + c + (text ? " VARCHAR(8)" : " INTEGER");
            insert += (i ? ", " : "") + c;
            values += (i ? ", " : "") + (text ? "'" + kValues.at(c) + "'" : kValues.at(c));
        }
        s.Exec("DROP TABLE t");
        s.Exec(create + ")");
        s.Exec(insert + values + ")");
        if (rng() % 3 == 0)
            s.Exec("ALTER TABLE t ADD COLUMN w VARCHAR(8)");
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
    _exit(0);
}

struct Tally {
    long executes = 0, failed = 0, rows = 0;
    std::vector<std::string> wrong;
};

// One execute of the prepared statement and its rows, each checked against
// the description it is read under.
void RunOnce(SQLHSTMT h, Tally& t)
{
    ++t.executes;
    SQLRETURN rc = SQLExecute(h);
    if (!SQL_SUCCEEDED(rc)) {
        ++t.failed;
        SQLFreeStmt(h, SQL_CLOSE);
        return;
    }
    SQLSMALLINT n = 0;
    std::vector<std::string> names;
    if (SQL_SUCCEEDED(SQLNumResultCols(h, &n))) {
        for (SQLUSMALLINT c = 1; c <= n; ++c) {
            SQLCHAR name[32] = {};
            SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(SQLDescribeCol(h, c, name, sizeof name, &len, &type, &size, &digits, &nullable)))
                break;
            names.emplace_back(reinterpret_cast<char*>(name));
        }
    }
    for (;;) {
        rc = SQLFetch(h);
        if (!SQL_SUCCEEDED(rc))
            break;
        ++t.rows;
        std::string row;
        bool good = names.size() == static_cast<size_t>(n);
        for (SQLUSMALLINT c = 1; c <= names.size(); ++c) {
            char buf[32] = {};
            SQLLEN len = 0;
            if (!SQL_SUCCEEDED(SQLGetData(h, c, SQL_C_CHAR, buf, sizeof buf, &len))) {
                good = false;
                break;
            }
            const std::string value = len == SQL_NULL_DATA ? "" : buf;
            auto it = kValues.find(names[c - 1]);
            good = good && it != kValues.end() && it->second == value;
            row += names[c - 1] + "=" + value + " ";
        }
        if (!good && t.wrong.size() < 10)
            t.wrong.push_back(row);
        else if (!good)
            t.wrong.emplace_back();
    }
    SQLFreeStmt(h, SQL_CLOSE);
}

TEST(SchemaChurn, PreparedSelectStarNeverReadsAnotherTable)
{
    const std::string db = kv::FreshDb("churn");
    {
        Session s(SQL_OV_ODBC3, db);
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.Exec("CREATE TABLE t (id INTEGER, a VARCHAR(8))"), SQL_SUCCESS);
    }
    const long seconds = std::strtol(kv::Env("KV_CHURN_SECONDS", "12").c_str(), nullptr, 10);
    // The churn starts once both statements are prepared: a prepare while
    // the table is dropped would rightly fail.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        char c = 0;
        if (read(go[0], &c, 1) != 1)
            _exit(3);
        Churn(db, kSeed + (kv::Unicode() ? 0 : 1), parent, seconds + 30);
    }
    close(go[0]);
    Tally t;
    {
        Session s(SQL_OV_ODBC3, db);
        ASSERT_TRUE(s.ok);
        SQLHSTMT fwd = s.NewStmt(), st = s.NewStmt();
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
        for (SQLHSTMT h : {fwd, st})
            EXPECT_TRUE(SQL_SUCCEEDED(SQLPrepare(h, (SQLCHAR*)"SELECT * FROM t", SQL_NTS))) << s.Diag(h).message;
        EXPECT_EQ(write(go[1], "g", 1), 1);
        close(go[1]);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            RunOnce(fwd, t);
            RunOnce(st, t);
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string shown;
    for (const std::string& w : t.wrong)
        if (!w.empty())
            shown += "\n  " + w;
    EXPECT_TRUE(t.wrong.empty()) << t.wrong.size() << " rows of " << t.rows << " read under another description in "
                                 << t.executes << " executes:" << shown;
    // The loop did its work: the statement ran and read rows.
    EXPECT_GT(t.rows, 10);
    std::printf("%ld executes, %ld failed, %ld rows\n", t.executes, t.failed, t.rows);
}

}  // namespace
