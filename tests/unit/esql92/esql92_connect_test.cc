// Connections, credentials, transactions and the communication area.
#include <thread>

#include "esql_fixture.h"

namespace esql92_connect_test {

using namespace esqltest;

namespace {

// Four colons come before the path, and both the directory "a:b" and the file "x:y.db" hold more.
// The connect succeeds only if everything after the fourth colon is taken whole; cutting at the
// last one would leave just "y.db".
TEST(EsqlConnect, TargetNamesTheDatabaseFileAfterTheFourthColon)
{
    // A database path that itself holds ':' characters.
    std::string dir = (kv::TempDir() / "a:b").string();
    std::filesystem::create_directories(dir);
    std::string path = dir + "/x:y.db";
    {
        // The file has to exist before the connect, which refuses a missing one. Zero bytes are
        // enough, as an empty file is accepted as an empty database.
        FILE* f = fopen(path.c_str(), "wb");
        fclose(f);
    }
    tpe_sqlca_t ca{};
    ASSERT_EQ(0, tpe_sqlconnect(("progress:T:somehost:9999:" + path).c_str(), "colon", "", "", nullptr, &ca))
        << ca.sqlerrm;
    EXPECT_EQ(0, ca.sqlcode);
    EXPECT_STREQ("00000", ca.sqlstate);
    EXPECT_NE(nullptr, tpe_get_curdbhdl());
    EXPECT_EQ(0, tpe_sql_disconnect(0, "colon", &ca));
}

TEST(EsqlConnect, RefusalsCarryCodeStateAndMessage)
{
    // A database that would open, used with the wrong target prefix, so that case can only be
    // refused for its prefix.
    std::string good = kv::FreshDb("good");
    std::string notdb = (kv::TempDir() / "garbage.db").string();
    {
        FILE* f = fopen(notdb.c_str(), "wb");
        fputs("this is not a database file at all, not even close......", f);
        for (int i = 0; i < 200; ++i)
            fputs("garbage garbage", f);
        fclose(f);
    }
    // The expected code and state are the same in all five cases, so only the words tell which
    // check refused the target.
    struct Case {
        std::string target;
        int32_t code;
        const char* state;
        const char* words;
    } cases[] = {
        {"progress:T:h:s:" + (kv::TempDir() / "missing.db").string(), TPE_E_CONNECT, "08001", "not found"},
        {"progress:T:h:s:", TPE_E_CONNECT, "08001", "No database"},
        {"oracle:T:h:s:" + good, TPE_E_CONNECT, "08001", "Invalid connect target"},
        {"progress:T:h:s:" + kv::TempDir().string(), TPE_E_CONNECT, "08001", "Not a database"},
        {"progress:T:h:s:" + notdb, TPE_E_CONNECT, "08001", "Cannot open"},
    };
    for (const Case& c : cases) {
        tpe_sqlca_t ca{};
        EXPECT_EQ(c.code, tpe_sqlconnect(c.target.c_str(), "refused", "", "", nullptr, &ca)) << c.target;
        EXPECT_EQ(c.code, ca.sqlcode);
        EXPECT_STREQ(c.state, ca.sqlstate) << c.target;
        EXPECT_NE(nullptr, strstr(ca.sqlerrm, c.words)) << ca.sqlerrm;
        // The stored length counts the characters of the message without the terminating zero.
        EXPECT_EQ(strlen(ca.sqlerrm), ca.sqlerrml);
    }
    // Nothing was registered under the name.
    tpe_sqlca_t ca{};
    EXPECT_EQ(TPE_E_NO_CONN, tpe_sql_setconnection("refused", &ca));
}

TEST(EsqlConnect, NamesAreUniqueAndHandlesFollowTheCurrentConnection)
{
    std::string p1 = kv::FreshDb("one"), p2 = kv::FreshDb("two");
    Conn a, b;
    ASSERT_EQ(0, a.Connect(p1, "BDXConn-00000000"));
    Conn dup;
    // The name alone decides: a second connect under a name in use is refused even though it asks
    // for a different file.
    EXPECT_EQ(TPE_E_CONN_IN_USE, dup.Connect(p2, "BDXConn-00000000"));
    EXPECT_STREQ("08002", dup.ca.sqlstate);
    ASSERT_EQ(0, b.Connect(p1, "BDXConn-00000001"));  // the same file twice
    // Two names on one file are two separate connections, each with its own handles.
    EXPECT_NE(a.db, b.db);

    a.Current();
    EXPECT_EQ(a.db, tpe_get_curdbhdl());
    EXPECT_EQ(a.tm, tpe_get_curtmhdl());
    // The isolation level belongs to the connection, not to the thread. It is set to 3 on a, reads
    // as 1 once b is current, and is 3 again when a comes back.
    ASSERT_EQ(0, tpe_tm_set_level(3, &a.ca));
    b.Current();
    EXPECT_EQ(b.db, tpe_get_curdbhdl());
    EXPECT_EQ(1, tpe_tm_get_level());  // the default, read committed
    // A level of 4 is out of range, and the refused call leaves the old level in place.
    EXPECT_EQ(TPE_E_BAD_ARG, tpe_tm_set_level(4, &b.ca));
    EXPECT_EQ(1, tpe_tm_get_level());
    a.Current();
    EXPECT_EQ(3, tpe_tm_get_level());

    // A closed connection's handles are refused, not followed.
    tpe_db_hdl_t old_db = a.db;
    // Both handles are copied before the disconnect so that they can be presented afterwards as
    // stale ones.
    tpe_tm_hdl_t old_tm = a.tm;
    a.Disconnect();
    tpe_sqlca_t ca{};
    EXPECT_EQ(TPE_E_NO_CONN, tpe_tm_end_trans(old_tm, &ca));
    tpe_cursor_t cur;
    unsigned char id[16] = {1};
    EXPECT_EQ(TPE_E_NO_CONN, tpe_set_cursor(old_tm, old_db, &cur, id, 1, "SELECT 1", &ca));
    EXPECT_EQ(TPE_E_NO_CONN, tpe_sql_disconnect(0, "BDXConn-00000000", &ca));
    // Closing the current connection leaves the thread with none. b is still open but does not
    // take its place, so the handle is null and the level reads -1.
    EXPECT_EQ(nullptr, tpe_get_curdbhdl());
    EXPECT_EQ(-1, tpe_tm_get_level());
    // The name is free again.
    ASSERT_EQ(0, a.Connect(p2, "BDXConn-00000000"));
}

// A name made current again needs no lookup, but a connection that came or
// went since, on any thread, is seen: a closed one is refused, a new one
// under the same name is the one made current.
TEST(EsqlConnect, CurrentAgainSeesConnectionsOfOtherThreads)
{
    std::string p1 = kv::FreshDb("again1"), p2 = kv::FreshDb("again2");
    Conn a;
    ASSERT_EQ(0, a.Connect(p1, "again-a"));
    a.Current();
    a.Current();
    EXPECT_EQ(a.db, tpe_get_curdbhdl());
    const std::string name = a.name;
    // Joining at once keeps the order fixed: the disconnect is complete before this thread asks
    // for the name again, so only the thread differs, not the timing.
    std::thread([&a] { a.Disconnect(); }).join();
    tpe_sqlca_t ca{};
    EXPECT_EQ(TPE_E_NO_CONN, tpe_sql_setconnection(name.c_str(), &ca));
    EXPECT_STREQ("08003", ca.sqlstate);

    Conn b;
    // A failed ASSERT inside the lambda leaves only the lambda, so the check after the join is
    // what stops the test if this connect fails.
    std::thread([&b, &p2] { ASSERT_EQ(0, b.Connect(p2, "again-a")); }).join();
    ASSERT_EQ(0, tpe_sql_setconnection(name.c_str(), &ca)) << ca.sqlerrm;
    // Comparing with b's handle shows that the name leads to the new connection and not to a
    // remembered entry for a.
    EXPECT_EQ(b.db, tpe_get_curdbhdl());
    EXPECT_EQ(0, ca.sqlcode);
}

TEST(EsqlConnect, UserTableChecksCredentials)
{
    std::string path = kv::FreshDb("users");
    {
        Conn admin;
        // Without a "_User" table any user and password are accepted, which lets the table be
        // created in the first place.
        ASSERT_EQ(0, admin.Connect(path, "setup", "anyone", "anything"));
        admin.Ok("CREATE TABLE \"_User\" (\"_Userid\" VARCHAR(32), \"_Password\" VARCHAR(64))");
        admin.Commit();
        Conn still_open;  // an empty user table lets anyone in
        EXPECT_EQ(0, still_open.Connect(path, "empty-table", "x", "y"));
        admin.Ok("INSERT INTO \"_User\" VALUES ('alice', 'secret')");
        admin.Commit();
    }
    // Once the table has a row, both values must match exactly. A wrong password, another letter
    // case, an unknown user and null credentials all give the same code, so the answer does not
    // tell which part was wrong.
    struct Case {
        const char* user;
        const char* pw;
        int32_t code;
    } cases[] = {{"alice", "secret", 0},
                 {"alice", "wrong", TPE_E_AUTH},
                 {"ALICE", "secret", TPE_E_AUTH},
                 {"bob", "secret", TPE_E_AUTH},
                 {nullptr, nullptr, TPE_E_AUTH}};
    for (const Case& c : cases) {
        // The first case connects, so the name "cred" can be used again only because k ends with
        // each pass.
        Conn k;
        EXPECT_EQ(c.code, k.Connect(path, "cred", c.user, c.pw)) << (c.user ? c.user : "(null)");
        if (c.code) {
            EXPECT_STREQ("28000", k.ca.sqlstate);
        }
    }
}

// No statement opens a transaction here; the first insert after a commit or rollback starts one by
// itself. Rows 1 and 3 are rolled back, 2 and 4 are committed.
TEST_F(EsqlTest, CommitAndRollbackEndImplicitTransactions)
{
    c.Ok("CREATE TABLE t (k INTEGER)");
    // The table is committed by itself so that the rollback below undoes the insert and nothing
    // else.
    c.Commit();
    c.Ok("INSERT INTO t VALUES (1)");
    c.Rollback();
    EXPECT_EQ("0", c.Scalar("SELECT count(*) FROM t"));
    c.Ok("INSERT INTO t VALUES (2)");
    c.Commit();
    // Ending a transaction that is not open does nothing.
    c.Commit();
    c.Rollback();
    // The statements COMMIT and ROLLBACK end transactions as the calls do.
    c.Ok("INSERT INTO t VALUES (3)");
    c.Ok("ROLLBACK WORK");
    c.Ok("INSERT INTO t VALUES (4)");
    c.Ok("COMMIT");
    c.Ok("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    // The level is read without a handle, from the thread's current connection, so c has to be
    // made current first.
    c.Current();
    EXPECT_EQ(3, tpe_tm_get_level());

    // Another connection sees exactly the committed rows.
    Conn other;
    ASSERT_EQ(0, other.Connect(path, "other"));
    EXPECT_EQ((Rows{{"2"}, {"4"}}), other.Query("SELECT k FROM t ORDER BY k"));
}

TEST_F(EsqlTest, FailedArrayExecuteQueuesTwoMessagesAndClearWalksThem)
{
    c.Ok("CREATE TABLE t (k INTEGER PRIMARY KEY)");
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("INSERT INTO t VALUES (?)", &cur));
    // The third element repeats the key 2, so the first two rows go in and the call fails at row 3
    // of 4.
    std::vector<Param> ps{Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {1, 2, 2, 3})};
    PRO_SQLDA* da = Conn::BindParams(ps);
    EXPECT_EQ(TPE_E_UNIQUE, tpe_sqlexecute(c.tm, c.db, cur, da, &c.ca));
    PRO_SQLDA_Deallocate(da);

    tpe_sqlca_t copy = c.ca;  // the queue travels with a copy
    EXPECT_STREQ("23000", copy.sqlstate);
    EXPECT_NE(nullptr, strstr(copy.sqlerrm, "Duplicate")) << copy.sqlerrm;
    // The first clear drops the front message and moves the next one up. The code stays the same,
    // while the text now names the parameter row.
    tpe_sqlc_clear(&copy);
    EXPECT_EQ(TPE_E_UNIQUE, copy.sqlcode);
    EXPECT_NE(nullptr, strstr(copy.sqlerrm, "parameter row 3 of 4")) << copy.sqlerrm;
    EXPECT_EQ(strlen(copy.sqlerrm), copy.sqlerrml);
    // The second clear empties the queue and resets code, state, text and length to success. A
    // further clear on the empty area changes nothing.
    tpe_sqlc_clear(&copy);
    EXPECT_EQ(0, copy.sqlcode);
    EXPECT_EQ(0u, copy.sqlerrml);
    EXPECT_STREQ("", copy.sqlerrm);
    EXPECT_STREQ("00000", copy.sqlstate);
    tpe_sqlc_clear(&copy);
    EXPECT_EQ(0, copy.sqlcode);

    // No row of the failed call stayed; the connection goes on.
    EXPECT_EQ("0", c.Scalar("SELECT count(*) FROM t"));
    // Keys 1 and 2 can be inserted again only because the failed call left none of its rows
    // behind.
    c.Ok("INSERT INTO t VALUES (?)", {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {1, 2, 3})});
    EXPECT_EQ(3u, c.ca.sqlrows_affected);
}

TEST(EsqlConnect, ConnectionsOnSeveralThreads)
{
    // Each thread its own connection and file; the current connection is per thread.
    std::vector<std::thread> ts;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::string> results(4);
    for (int t = 0; t < 4; ++t) {
        ts.emplace_back([t, &results] {
            Conn k;
            std::string path = kv::FreshDb("thread");
            // A failed connect leaves this thread's result empty, and the comparison after the
            // join then reports it.
            if (k.Connect(path, "thread-" + std::to_string(t)))
                return;
            k.Exec("CREATE TABLE t (v INTEGER)");
            for (int i = 0; i < 50; ++i)
                k.Exec("INSERT INTO t VALUES (" + std::to_string(i + t) + ")");
            tpe_tm_end_trans(k.tm, &k.ca);
            results[t] = k.Scalar("SELECT sum(v) FROM t");
        });
    }
    for (auto& th : ts)
        th.join();
    // The numbers 0 to 49 add up to 1225, and each of the 50 rows adds t more: thread 3 expects
    // 1225 + 150 = 1375.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(std::to_string(1225 + 50 * t), results[t]);
}

}  // namespace

}  // namespace esql92_connect_test
