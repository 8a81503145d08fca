// The agent's connection road: connect targets and failures, the transaction
// state machine seen from a second connection, properties, auxiliary tables,
// the environment reference count and the error lists.
#include <cstdlib>

#include "agent_fixture.h"

namespace agent_conn_test {

using namespace agenttest;

namespace {

// Builds the connect target without connecting: the connection record is allocated, asked for its
// target and released. The target text belongs to the caller, so it is copied and freed here.
std::string Target(const char* options, const std::string& db)
{
    DB_Conn* c = nullptr;
    EXPECT_EQ(DB_AllocConnection(nullptr, nullptr, &c, "u", "p", db.c_str(), options), 0);
    char* t = DB_ConnectTarget(c);
    std::string s = t;
    free(t);
    DB_FreeConnection(c);
    return s;
}

// The target reads progress:T:host:service:database, and a missing host or service leaves its
// place empty between the colons. A value may follow its letter directly or after a blank, a
// repeated letter takes the last value, and a letter other than -H or -S has its value skipped, as
// "-N x -H h" shows.
TEST(DbConnect, TargetFromOptionWords)
{
    const struct {
        const char* options;
        const char* target;
    } cases[] = {
        {nullptr, "progress:T:::f.db"},
        {"", "progress:T:::f.db"},
        {"-H dbhost -S 5000", "progress:T:dbhost:5000:f.db"},
        {"-Hdbhost -S5000", "progress:T:dbhost:5000:f.db"},
        {" -S 7", "progress:T::7:f.db"},
        {"-H a -H b", "progress:T:b::f.db"},
        {"-N x -H h", "progress:T:h::f.db"},
        {"-Z 1 -H h", "progress:T:h::f.db"},  // unknown letter: warned about, the scan goes on
    };
    for (const auto& c : cases)
        EXPECT_EQ(Target(c.options, "f.db"), c.target) << (c.options ? c.options : "(null)");
}

TEST_F(AgentTest, ConnectsAndDisconnectsWithOptionWords)
{
    std::string db = kv::FreshDb();
    Opened o = Connect(env, db, {}, false, "-H somehost -S 1521 -Q");
    ASSERT_EQ(o.rc, 0);
    ASSERT_NE(o.conn, nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The same form is used for messages and cursor names below.
    EXPECT_EQ(std::string(o.conn->db->name).rfind("BDXConn-", 0), 0u);
    EXPECT_EQ(OA_Disconnect(o.handle), 0);
    // The handle is dead after the disconnect: the lookup finds nothing and a second disconnect is
    // refused with ERR_S1009.
    EXPECT_EQ(OA_LookupConn(o.handle), nullptr);
    EXPECT_EQ(OA_Disconnect(o.handle), ERR_S1009);
}

// A failed connect yields no connection handle, so its messages have to be read from the
// environment. The agent returns ERR_08004, while the message text keeps the SQLSTATE 08001 and
// the native code keeps TPE_E_CONNECT.
TEST_F(AgentTest, RejectedConnectLeavesNothingAndPostsOnTheEnvironment)
{
    Opened o = Connect(env, "/nonexistent/dir/x.db");
    EXPECT_EQ(o.rc, ERR_08004);
    EXPECT_EQ(o.handle, 0u);
    uint32_t native = 0;
    std::vector<std::string> msgs = Errors(env, &native);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].rfind("[Progress Server]", 0), 0u) << msgs[0];
    EXPECT_NE(msgs[0].find("[SQLSTATE:08001]"), std::string::npos) << msgs[0];
    EXPECT_EQ(static_cast<int32_t>(native), TPE_E_CONNECT);
    // Reading the list empties it, so a second read must find nothing.
    EXPECT_TRUE(Errors(env).empty());  // the list was handed out
}

// Credentials are checked against the "_User" table. The first connection gets in while that table
// does not exist yet, then creates and commits it so that the later connections meet it.
TEST_F(AgentTest, BadCredentialsAreRefusedWhenTheDatabaseHasUsers)
{
    std::string db = kv::FreshDb();
    Opened admin = Connect(env, db);
    ASSERT_EQ(admin.rc, 0);
    ASSERT_EQ(OA_Transact(admin.conn, OA_TXN_BEGIN), 0);
    ASSERT_EQ(Exec(admin.conn, "CREATE TABLE \"_User\" (\"_Userid\" VARCHAR(20), \"_Password\" VARCHAR(20))"), 0);
    ASSERT_EQ(Exec(admin.conn, "INSERT INTO \"_User\" VALUES ('alice', 'secret')"), 0);
    ASSERT_EQ(OA_Transact(admin.conn, OA_TXN_COMMIT), 0);
    EXPECT_EQ(OA_Disconnect(admin.handle), 0);

    Opened bad = Connect(env, db, {}, false, nullptr, "alice", "wrong");
    EXPECT_EQ(bad.rc, ERR_08004);
    std::vector<std::string> msgs = Errors(env);
    ASSERT_FALSE(msgs.empty());
    // A wrong password returns the same ERR_08004 as an unreachable database; only the SQLSTATE
    // 28000 in the message tells the two apart.
    EXPECT_NE(msgs[0].find("28000"), std::string::npos) << msgs[0];
    Opened good = Connect(env, db, {}, false, nullptr, "alice", "secret");
    ASSERT_EQ(good.rc, 0);
    EXPECT_EQ(OA_Disconnect(good.handle), 0);
}

// Commit and rollback as a second connection sees them; autocommit as the
// agent keeps it.
TEST_F(AgentTest, CommitAndRollbackSeenFromAnotherConnection)
{
    // Connection a runs with autocommit off and makes the changes, while b has it on and looks at
    // what was really committed.
    std::string db = kv::FreshDb();
    ConnOptions manual{};
    manual.noAutoCommit = 1;
    Opened a = Connect(env, db, manual);
    Opened b = Connect(env, db);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(a.conn->autocommit, 0u);
    EXPECT_EQ(b.conn->autocommit, 1u);

    // The table must be committed before a can insert into it, so b brackets the statement with an
    // explicit begin and commit.
    ASSERT_EQ(OA_Transact(b.conn, OA_TXN_BEGIN), 0);
    ASSERT_EQ(Exec(b.conn, "CREATE TABLE t (x INTEGER)"), 0);
    ASSERT_EQ(OA_Transact(b.conn, OA_TXN_COMMIT), 0);

    ASSERT_EQ(OA_Transact(a.conn, OA_TXN_BEGIN), 0);
    ASSERT_EQ(Exec(a.conn, "INSERT INTO t VALUES (1)"), 0);
    // Connection a sees its own uncommitted row; after the rollback b must still count 0.
    EXPECT_EQ(QueryInt(a.conn, "SELECT COUNT(*) FROM t"), 1);
    EXPECT_EQ(OA_Rollback(a.handle), 0);
    EXPECT_EQ(QueryInt(b.conn, "SELECT COUNT(*) FROM t"), 0);

    // The same steps ended by a commit leave one row, the value 2, which the later counts build
    // on.
    ASSERT_EQ(OA_Transact(a.conn, OA_TXN_BEGIN), 0);
    ASSERT_EQ(Exec(a.conn, "INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(OA_Commit(a.handle), 0);
    EXPECT_EQ(QueryInt(b.conn, "SELECT COUNT(*) FROM t"), 1);

    // Autocommit on through the property rolls nothing back and commits
    // nothing by itself; switching it off rolls back an open transaction.
    uint32_t on = 1, off = 0;
    EXPECT_EQ(OA_SetProperty(a.handle, OA_PROP_AUTOCOMMIT, &on), 0);
    EXPECT_EQ(OA_Rollback(a.handle), 0);  // a rollback under autocommit is a no-op
    // The lower call refuses a rollback under autocommit with ERR_S1C00, whereas OA_Rollback just
    // above reports success without doing anything.
    EXPECT_EQ(OA_Transact(a.conn, OA_TXN_ROLLBACK), ERR_S1C00);
    ASSERT_EQ(OA_Transact(a.conn, OA_TXN_BEGIN), 0);
    ASSERT_EQ(Exec(a.conn, "INSERT INTO t VALUES (3)"), 0);
    // Switching autocommit off discards the uncommitted row 3, so b still counts 1.
    EXPECT_EQ(OA_SetProperty(a.handle, OA_PROP_AUTOCOMMIT, &off), 0);
    EXPECT_EQ(QueryInt(b.conn, "SELECT COUNT(*) FROM t"), 1);
    // Preset to a value that is neither 0 nor 1, so a call that leaves the output unwritten is
    // noticed.
    uint32_t value = 9;
    uint16_t len = 0;
    EXPECT_EQ(OA_GetProperty(a.handle, OA_PROP_AUTOCOMMIT, &value, 4, &len), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(len, 4);

    EXPECT_EQ(OA_Disconnect(a.handle), 0);
    EXPECT_EQ(OA_Disconnect(b.handle), 0);
}

// On a read-only connection every transaction mode is accepted and ignored, even the unknown 99,
// and the transaction flags stay 0. Autocommit reads as 0 although the options did not switch it
// off.
TEST_F(AgentTest, ReadOnlyConnectionSendsNoTransactionControl)
{
    std::string db = kv::FreshDb();
    Opened o = Connect(env, db, {}, true);
    ASSERT_EQ(o.rc, 0);
    uint32_t value = 9;
    EXPECT_EQ(OA_GetProperty(o.handle, OA_PROP_AUTOCOMMIT, &value, 4, nullptr), 0);
    EXPECT_EQ(value, 0u);
    for (uint32_t mode : {1u, 2u, 3u, 4u, 5u, 99u})
        EXPECT_EQ(OA_Transact(o.conn, mode), 0) << mode;
    EXPECT_EQ(o.conn->txnFlags, 0);
    char text[8] = {};
    EXPECT_EQ(OA_GetProperty(o.handle, OA_InfoText(SQL_DATA_SOURCE_READ_ONLY), text, sizeof text, nullptr), 0);
    EXPECT_STREQ(text, "Y");
    EXPECT_EQ(OA_Disconnect(o.handle), 0);
}

// The database connection is closed underneath the agent, which still believes in it. The commit
// then returns the general ERR_S1000, and the cause, 08003, is found in the message text.
TEST_F(AgentTest, FailedCommitIsReportedWithTheDatabaseMessages)
{
    std::string db = kv::FreshDb();
    ConnOptions manual{};
    manual.noAutoCommit = 1;
    Opened o = Connect(env, db, manual);
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(OA_Transact(o.conn, OA_TXN_BEGIN), 0);
    // The connection is gone below the agent: every call on it fails.
    tpe_sqlca_t ca{};
    tpe_sql_disconnect(0, o.conn->db->name, &ca);
    int rc = OA_Commit(o.handle);
    EXPECT_EQ(rc, ERR_S1000);
    std::vector<std::string> msgs = Errors(o.handle);
    ASSERT_FALSE(msgs.empty());
    EXPECT_NE(msgs[0].find("[SQLSTATE:08003]"), std::string::npos) << msgs[0];
    EXPECT_EQ(OA_Disconnect(o.handle), 0);  // disconnect never fails
}

// Separates the current isolation, which a property changes, from the default isolation, which
// comes from the connect options.
TEST_F(AgentTest, IsolationSetAndReadBack)
{
    std::string db = kv::FreshDb();
    ConnOptions opts{};
    opts.defaultTxnIso = SQL_TXN_SERIALIZABLE;
    Opened o = Connect(env, db, opts);
    ASSERT_EQ(o.rc, 0);
    uint32_t v = 0;
    EXPECT_EQ(OA_GetProperty(o.handle, OA_PROP_ISOLATION, &v, 4, nullptr), 0);
    EXPECT_EQ(v, static_cast<uint32_t>(SQL_TXN_SERIALIZABLE));
    // ODBC isolation levels are single bits (1, 2, 4, 8), so 3 names two levels at once and is
    // refused.
    uint32_t bad = 3;
    EXPECT_EQ(OA_SetProperty(o.handle, OA_PROP_ISOLATION, &bad), ERR_S1009);
    uint32_t ru = SQL_TXN_READ_UNCOMMITTED;
    EXPECT_EQ(OA_SetProperty(o.handle, OA_PROP_ISOLATION, &ru), 0);
    EXPECT_EQ(OA_GetProperty(o.handle, OA_PROP_ISOLATION, &v, 4, nullptr), 0);
    EXPECT_EQ(v, static_cast<uint32_t>(SQL_TXN_READ_UNCOMMITTED));
    // Not configured: the default isolation is the database's level.
    EXPECT_EQ(OA_GetProperty(o.handle, OA_InfoU32(SQL_DEFAULT_TXN_ISOLATION), &v, 4, nullptr), 0);
    // Still serializable from the options, although the current level was just changed to read
    // uncommitted.
    EXPECT_EQ(v, static_cast<uint32_t>(SQL_TXN_SERIALIZABLE));
    EXPECT_EQ(OA_Disconnect(o.handle), 0);

    Opened d = Connect(env, db);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(OA_GetProperty(d.handle, OA_InfoU32(SQL_DEFAULT_TXN_ISOLATION), &v, 4, nullptr), 0);
    // Without a configured level the default reads as read committed.
    EXPECT_EQ(v, static_cast<uint32_t>(SQL_TXN_READ_COMMITTED));
    EXPECT_EQ(OA_Disconnect(d.handle), 0);
}

TEST_F(AgentTest, ConnectionProperties)
{
    std::string db = kv::FreshDb();
    Opened plain = Connect(env, db, {}, false, nullptr, "scott");
    ConnOptions other{};
    other.noAutoCommit = 1;
    other.dynCursSensitivity = 2;
    other.sqlDbmsName = const_cast<char*>("MyDbms");
    Opened o2 = Connect(env, db, other);
    ASSERT_EQ(plain.rc, 0);
    ASSERT_EQ(o2.rc, 0);

    // Failures come back as the negated return code, so one comparison covers both cases and an
    // error cannot pass for a property value.
    auto u32 = [](uint32_t h, uint32_t code) {
        uint32_t v = 0xDEAD;
        int rc = OA_GetProperty(h, code, &v, 4, nullptr);
        return rc == 0 ? static_cast<int64_t>(v) : -static_cast<int64_t>(rc);
    };
    auto text = [](uint32_t h, uint32_t code) {
        char buf[64] = {};
        uint16_t len = 0;
        int rc = OA_GetProperty(h, code, buf, sizeof buf, &len);
        return rc == 0 ? std::string(buf) : "rc" + std::to_string(rc);
    };
    // Reading the capability mask has a side effect: it sets scrollAllowed on the connection. The
    // order of these three checks matters.
    EXPECT_EQ(plain.conn->scrollAllowed, 0u);
    EXPECT_EQ(u32(plain.handle, OA_PROP_CAPMASK), 0x15BF);
    EXPECT_EQ(plain.conn->scrollAllowed, 1u);
    // Differs from the plain connection's 0x15BF in the single bit 0x100.
    EXPECT_EQ(u32(o2.handle, OA_PROP_CAPMASK), 0x14BF);
    // 31 is 1|2|4|8|16, the full set of forward-only, keyset, dynamic, mixed and static. The other
    // connection reports 17, which is 1|16: forward-only and static.
    EXPECT_EQ(u32(plain.handle, OA_InfoU32(SQL_SCROLL_OPTIONS)), 31);
    EXPECT_EQ(u32(o2.handle, OA_InfoU32(SQL_SCROLL_OPTIONS)), 17);
    EXPECT_EQ(u32(plain.handle, OA_PROP_MAXPARAMS), 30);
    EXPECT_EQ(u32(plain.handle, OA_PROP_HASMORERES), 0);
    EXPECT_EQ(u32(plain.handle, 0x22010099), -static_cast<int64_t>(ERR_IM001));
    EXPECT_EQ(u32(plain.handle, OA_InfoU32(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS)), 0);
    // 15 is 1|2|4|8: any column, any order, block cursors and bound columns.
    EXPECT_EQ(u32(plain.handle, OA_InfoU32(SQL_GETDATA_EXTENSIONS)), 15);
    EXPECT_EQ(u32(0x12345678, OA_PROP_CAPMASK), -static_cast<int64_t>(ERR_S1009));
    EXPECT_EQ(text(plain.handle, OA_InfoText(SQL_DBMS_NAME)), "PROGRESS");
    EXPECT_EQ(text(o2.handle, OA_InfoText(SQL_DBMS_NAME)), "MyDbms");
    EXPECT_EQ(text(plain.handle, OA_InfoText(SQL_USER_NAME)), "scott");
    // The buffer in the lambda has 64 bytes, so a longer path is cut to 63 characters and a
    // terminator.
    EXPECT_EQ(text(plain.handle, OA_InfoText(SQL_DATABASE_NAME)), db.substr(0, 63));
    EXPECT_EQ(text(plain.handle, OA_InfoText(SQL_COLLATION_SEQ)), "");
    EXPECT_EQ(text(plain.handle, OA_InfoText(SQL_DRIVER_NAME)).find(".so") != std::string::npos, true);
    EXPECT_EQ(text(env, OA_PROP_ENV_NAME), "progress11");
    uint32_t one = 1;
    // Property codes that cannot be set fail in two ways: the first two give ERR_S1C00 and the
    // third ERR_IM001.
    EXPECT_EQ(OA_SetProperty(plain.handle, 0x22039999, &one), ERR_S1C00);
    EXPECT_EQ(OA_SetProperty(env, 0x12030000, &one), ERR_S1C00);
    EXPECT_EQ(OA_SetProperty(plain.handle, 0x52030000, &one), ERR_IM001);

    OA_OpTableRequest req{};
    req.type = 1;
    // Type 1 yields the conversion table, nine rows with the timestamp in the last one, index 8.
    ASSERT_EQ(OA_GetOpTable(plain.handle, &req), 0);
    EXPECT_EQ(req.count, 9u);
    EXPECT_EQ(static_cast<const TypeConvertRow*>(req.rows)[8].sqlType, SQL_TIMESTAMP);
    // The count is preset to 77 to show that a refused request leaves the caller's structure
    // alone.
    OA_OpTableRequest other2{2, 77, nullptr};
    EXPECT_EQ(OA_GetOpTable(plain.handle, &other2), ERR_S1C00);
    EXPECT_EQ(other2.count, 77u);

    EXPECT_EQ(OA_Disconnect(plain.handle), 0);
    EXPECT_EQ(OA_Disconnect(o2.handle), 0);
}

#if DRV_UNICODE
// The last argument of Connect asks for a wide connection; the second connection leaves it out and
// must read 0.
TEST_F(AgentTest, WideMarkerSetsTheWideFlag)
{
    std::string db = kv::FreshDb();
    Opened w = Connect(env, db, {}, false, nullptr, "u", "p", true);
    Opened n = Connect(env, db);
    ASSERT_EQ(w.rc, 0);
    ASSERT_EQ(n.rc, 0);
    uint32_t v = 9;
    EXPECT_EQ(OA_GetProperty(w.handle, OA_PROP_WIDE, &v, 4, nullptr), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(OA_GetProperty(n.handle, OA_PROP_WIDE, &v, 4, nullptr), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(OA_Disconnect(w.handle), 0);
    EXPECT_EQ(OA_Disconnect(n.handle), 0);
}
#endif

// ERR_01S02 means that the option was accepted with a changed value, so most checks come in pairs:
// the return code of the set, then the value actually granted. ERR_S1009 and ERR_S1C00 are real
// refusals.
TEST_F(AgentTest, CursorOptionCapsAndFallbacks)
{
    std::string db = kv::FreshDb();
    ConnOptions opts{};
    opts.maxRows = 500;
    Opened o = Connect(env, db, opts);
    ASSERT_EQ(o.rc, 0);
    uint32_t cur = 0;
    ASSERT_EQ(OA_AllocCursor(o.handle, &cur), 0);
    OA_Cursor* c = OA_LookupCursor(cur);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c->name).rfind("CN", 0), 0u);
    // A new cursor takes its row limit from the maxRows option of its connection.
    EXPECT_EQ(c->rowLimit, 500u);
    auto set = [cur](uint32_t option, uint32_t value) { return OA_SetProperty(cur, OA_StmtOption(option), &value); };
    auto get = [cur](uint32_t option) {
        uint32_t v = 0;
        EXPECT_EQ(OA_GetProperty(cur, OA_StmtOption(option), &v, 4, nullptr), 0);
        return v;
    };
    // Before the capabilities were read, keyset sizes are refused.
    EXPECT_EQ(set(SQL_KEYSET_SIZE, 10), ERR_01S02);
    // The size stays 0 and is not raised to some permitted value.
    EXPECT_EQ(get(SQL_KEYSET_SIZE), 0u);
    // Before the capabilities were read, a dynamic cursor is granted
    // keyset-driven; static is taken as it is.
    EXPECT_EQ(set(SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), ERR_01S02);
    EXPECT_EQ(get(SQL_CURSOR_TYPE), static_cast<uint32_t>(SQL_CURSOR_KEYSET_DRIVEN));
    EXPECT_EQ(set(SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), 0);
    EXPECT_EQ(get(SQL_CURSOR_TYPE), static_cast<uint32_t>(SQL_CURSOR_STATIC));
    EXPECT_EQ(set(SQL_CURSOR_TYPE, 7), ERR_S1009);
    // From here on the connection knows its capabilities, and the keyset size and the dynamic
    // cursor, both turned down above, are granted.
    OA_CapabilityMask(o.conn);
    // 6000 is over the limit and is cut to 5000; in the same way a rowset of 101 becomes 100
    // below.
    EXPECT_EQ(set(SQL_KEYSET_SIZE, 6000), ERR_01S02);
    EXPECT_EQ(get(SQL_KEYSET_SIZE), 5000u);
    EXPECT_EQ(set(SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), 0);
    EXPECT_EQ(get(SQL_CURSOR_TYPE), static_cast<uint32_t>(SQL_CURSOR_DYNAMIC));
    EXPECT_EQ(set(SQL_ROWSET_SIZE, 101), ERR_01S02);
    EXPECT_EQ(get(SQL_ROWSET_SIZE), 100u);
    // In ODBC 0 stands for no limit, which would exceed the configured 500, so 500 is put back. A
    // smaller limit such as 20 is taken as given.
    EXPECT_EQ(set(SQL_MAX_ROWS, 0), ERR_01S02);
    EXPECT_EQ(get(SQL_MAX_ROWS), 500u);
    EXPECT_EQ(set(SQL_MAX_ROWS, 20), 0);
    EXPECT_EQ(get(SQL_MAX_ROWS), 20u);
    // Scroll concurrency is read-only and lock (11 = 0x1 | 0x2 | 0x8): row
    // versions fall back to values.
    EXPECT_EQ(set(SQL_CONCURRENCY, SQL_CONCUR_ROWVER), ERR_01S02);
    EXPECT_EQ(get(SQL_CONCURRENCY), static_cast<uint32_t>(SQL_CONCUR_VALUES));
    EXPECT_EQ(set(SQL_CONCURRENCY, SQL_CONCUR_LOCK), 0);
    // 1050 is not a known statement option and gives ERR_S1009, while asynchronous execution is
    // known but not supported and gives ERR_S1C00.
    EXPECT_EQ(set(1050, 3), ERR_S1009);
    EXPECT_EQ(set(SQL_ASYNC_ENABLE, 1), ERR_S1C00);

    // After a commit every cursor of the connection is marked for prepare,
    // and only those.
    Opened other = Connect(env, db);
    ASSERT_EQ(other.rc, 0);
    // Two cursors on the committing connection and one on another, so the mark can be shown to
    // stop at the connection's border.
    uint32_t cur2 = 0, foreign = 0;
    ASSERT_EQ(OA_AllocCursor(o.handle, &cur2), 0);
    ASSERT_EQ(OA_AllocCursor(other.handle, &foreign), 0);
    EXPECT_NE(std::string(OA_LookupCursor(cur2)->name), c->name);
    ASSERT_EQ(OA_Transact(o.conn, OA_TXN_BEGIN), 0);
    ASSERT_EQ(OA_Transact(o.conn, OA_TXN_COMMIT), 0);
    EXPECT_TRUE(OA_LookupCursor(cur)->flags & kOaCurReprepare);
    EXPECT_TRUE(OA_LookupCursor(cur2)->flags & kOaCurReprepare);
    EXPECT_FALSE(OA_LookupCursor(foreign)->flags & kOaCurReprepare);
    EXPECT_EQ(OA_Cancel(cur), 0);
    EXPECT_EQ(OA_NotCapable(cur), ERR_S1C00);
    EXPECT_EQ(OA_Cancel(0xCCCC9999), ERR_S1009);

    // Cursors are freed before the connections that own them.
    for (uint32_t h : {cur, cur2, foreign})
        EXPECT_EQ(OA_FreeCursor(h), 0);
    EXPECT_EQ(OA_Disconnect(o.handle), 0);
    EXPECT_EQ(OA_Disconnect(other.handle), 0);
}

// Both allocations return one handle with a reference count. The first free leaves it valid, the
// second releases it and a third is refused. A reference still held elsewhere would keep the
// environment alive past the second free.
TEST(AgentEnv, EnvironmentIsSharedAndReleasedByTheLastFree)
{
    uint32_t a = 0, b = 0;
    ASSERT_EQ(OA_AllocEnv(nullptr, &a), 0);
    ASSERT_EQ(OA_AllocEnv(nullptr, &b), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(OA_FreeEnv(a), 0);
    EXPECT_NE(OA_LookupEnv(a), nullptr);
    EXPECT_EQ(OA_FreeEnv(b), 0);
    EXPECT_EQ(OA_LookupEnv(a), nullptr);
    EXPECT_EQ(OA_FreeEnv(a), ERR_S1009);
}

TEST_F(AgentTest, ErrorListsAndTheirHandOut)
{
    std::string db = kv::FreshDb();
    Opened o = Connect(env, db);
    ASSERT_EQ(o.rc, 0);
    // Two database messages in order, with the first native code.
    tpe_sqlca_t ca{};
    // Naming an unknown connection is an easy way to fill the sqlca with a real database error.
    tpe_sql_setconnection("no-such-connection", &ca);
    OA_PostSqlcaErrors(&o.conn->errors, &ca);
    OA_SetError(&o.conn->errors, ERR_S1010);  // replaces: keep is 0
    // With keep set, the next error is added behind S1010 instead of replacing it.
    o.conn->errors.keep = 1;
    OA_SetError(&o.conn->errors, ERR_S1C00);
    // A record with an empty text still takes its place in the list and is handed out as "<null>".
    OA_ErrorRec* empty = OA_MakeError(ERR_S1000);
    empty->text[0] = '\0';
    OA_ErrorListAppend(&o.conn->errors, empty);
    uint32_t native = 7;
    std::vector<std::string> msgs = Errors(o.handle, &native);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0], "[Progress Server]Function sequence error[SQLSTATE:S1010]");
    EXPECT_EQ(msgs[1], "[Progress Server]Driver not capable[SQLSTATE:S1C00]");
    EXPECT_EQ(msgs[2], "<null>");
    // Native code 0 shows that the database error posted first is gone together with its code; 7
    // would mean that nothing was written.
    EXPECT_EQ(native, 0u);
    EXPECT_TRUE(Errors(o.handle).empty());

    // A message without text gets a text of its own.
    tpe_sqlca_t bare{};
    bare.sqlcode = -1;
    strcpy(bare.sqlstate, "HY000");
    OA_ErrorRec* rec = DB_ErrorFromSqlca(&bare);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->text, "unknown progress error -1");
    EXPECT_EQ(rec->native, -1);
    // The record is not attached to a connection, so it is wrapped in a list of its own to be
    // freed.
    OA_ErrorList list{0, rec};
    OA_ErrorListFree(&list);
    EXPECT_EQ(OA_GetErrors(0x1234, nullptr), ERR_S1009);
    EXPECT_EQ(OA_Disconnect(o.handle), 0);
}

// A missing initial SQL file does not make the connect fail. The path is kept in the connection's
// own options, and the global options must not pick it up.
TEST_F(AgentTest, InitialSqlFileFailureKeepsTheConnectionOpen)
{
    std::string db = kv::FreshDb();
    ConnOptions opts{};
    opts.initialSql = const_cast<char*>("/nonexistent/init");
    Opened o = Connect(env, db, opts);
    ASSERT_EQ(o.rc, 0);
    EXPECT_STREQ(o.conn->options.initialSql, "/nonexistent/init");
    EXPECT_EQ(g_ConnOptions.initialSql, nullptr);
    EXPECT_EQ(OA_Disconnect(o.handle), 0);
}

}  // namespace

}  // namespace agent_conn_test
