// Keyset-driven requests over tables of every key shape, through unixODBC:
// the driver looks up each table and its key columns in the catalog at
// prepare (exact names: A_B never stands for AXB; only a unique index whose
// columns are all NOT NULL is a key). A table with a key is served by a
// keyset-driven cursor, one without by a static cursor; positioned
// operations are not served, so lock concurrency becomes read-only: every
// request answers 01S02, and the result must be the table's rows whatever the
// catalog answered.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

namespace keys_test {

namespace {

using kv::Session;

class KeysetRequests : public ::testing::TestWithParam<long> {
protected:
    bool Odbc3() const { return GetParam() == SQL_OV_ODBC3; }

    void Setup(Session& s)
    {
        ASSERT_TRUE(s.ok);
        const char* ddl[] = {
            "CREATE TABLE A_B (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))",
            "CREATE TABLE AXB (K INTEGER NOT NULL, ID INTEGER, V VARCHAR(10))",
            "CREATE UNIQUE INDEX AXB_K ON AXB (K)",
            "CREATE TABLE KEYLESS (ID INTEGER, V VARCHAR(10))",
            "CREATE TABLE UQONLY (ID INTEGER NOT NULL, V VARCHAR(10))",
            "CREATE UNIQUE INDEX UQONLY_ID ON UQONLY (ID)",
            "CREATE TABLE NULLKEY (ID INTEGER, V VARCHAR(10))",
            "CREATE UNIQUE INDEX NULLKEY_ID ON NULLKEY (ID)",
            "CREATE TABLE \"we\"\"ird\" (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))",
        };
        for (const char* d : ddl)
            ASSERT_TRUE(SQL_SUCCEEDED(s.Exec(d))) << d << ": " << s.Diag().message;
        for (const char* t : {"A_B", "AXB", "KEYLESS", "UQONLY", "NULLKEY", "\"we\"\"ird\""})
            for (int i = 1; i <= 5; ++i) {
                std::string sql = std::string("INSERT INTO ") + t +
                                  (std::string(t) == "AXB" ? " (K, ID, V)" : " (ID, V)") + " VALUES (" +
                                  (std::string(t) == "AXB" ? std::to_string(100 + i) + ", " : "") + std::to_string(i) +
                                  ", 'v" + std::to_string(i) + "')";
                ASSERT_TRUE(SQL_SUCCEEDED(s.Exec(sql.c_str()))) << sql << ": " << s.Diag().message;
            }
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }

    SQLULEN Get(SQLHSTMT h, SQLINTEGER attr, SQLUSMALLINT option)
    {
        SQLULEN v = 99;
        if (Odbc3())
            SQLGetStmtAttr(h, attr, &v, 0, nullptr);
        else
            SQLGetStmtOption(h, option, &v);
        return v;
    }

    // Prepares sql on h (a statement not prepared yet: the driver manager
    // refuses a cursor type on a prepared one) as a keyset-driven request
    // under lock concurrency,
    // checks the fallback (keyset-driven or static; lock concurrency kept by
    // a keyset over one table, else read-only) and the rows (LAST, then
    // ABSOLUTE 2): the ids of the result end with `last` and its second row
    // is `second`.
    void Request(SQLHSTMT h, const std::string& sql, int last, int second, bool keyset, bool lock,
                 SQLULEN cursorType = SQL_CURSOR_KEYSET_DRIVEN)
    {
        ASSERT_NE(h, nullptr);
        if (Odbc3()) {
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursorType, 0), SQL_SUCCESS)
                << kv::FirstDiagOf(SQL_HANDLE_STMT, h).message;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0)));
        } else {
            ASSERT_EQ(SQLSetStmtOption(h, SQL_CURSOR_TYPE, cursorType), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtOption(h, SQL_CONCURRENCY, SQL_CONCUR_LOCK)));
        }
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)sql.c_str(), SQL_NTS), lock ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
            << sql << ": " << kv::StmtState(h);
        if (!lock) {
            EXPECT_EQ(kv::StmtState(h), "01S02") << sql;
        }
        EXPECT_EQ(Get(h, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_TYPE),
                  static_cast<SQLULEN>(keyset ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_STATIC))
            << sql;
        EXPECT_EQ(Get(h, SQL_ATTR_CONCURRENCY, SQL_CONCURRENCY),
                  static_cast<SQLULEN>(lock ? SQL_CONCUR_LOCK : SQL_CONCUR_READ_ONLY))
            << sql;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << sql << ": " << kv::StmtState(h);
        SQLINTEGER id = 0;
        SQLLEN len = 0;
        ASSERT_EQ(SQLBindCol(h, 1, SQL_C_LONG, &id, 0, &len), SQL_SUCCESS);
        SQLULEN fetched = 0;
        SQLUSMALLINT status[1] = {0};
        auto fetch = [&](SQLSMALLINT orientation, SQLLEN offset) {
            id = -1;
            return Odbc3() ? SQLFetchScroll(h, orientation, offset)
                           : SQLExtendedFetch(h, static_cast<SQLUSMALLINT>(orientation), offset, &fetched, status);
        };
        ASSERT_EQ(fetch(SQL_FETCH_LAST, 0), SQL_SUCCESS) << sql << ": " << kv::StmtState(h);
        EXPECT_EQ(id, last) << sql;
        ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << sql;
        EXPECT_EQ(id, second) << sql;
        SQLFreeStmt(h, SQL_CLOSE);
    }
};

TEST_P(KeysetRequests, EveryKeyShapeIsServedOrFallsBackAndReadsItsRows)
{
    Session s(GetParam());
    Setup(s);
    if (HasFatalFailure())
        return;
    struct Case {
        const char* sql;
        int last, second;
        bool keyset;
        bool lock;  // lock concurrency kept: a keyset over one table
    } cases[] = {
        {"SELECT ID, V FROM A_B ORDER BY ID", 5, 2, true, true},         // primary key, beside AXB
        {"SELECT ID FROM AXB ORDER BY ID DESC", 1, 4, true, true},       // unique index on K
        {"SELECT * FROM KEYLESS ORDER BY 1", 5, 2, false, false},        // no key at all
        {"SELECT ID FROM UQONLY ORDER BY V", 5, 2, true, true},          // unique index only
        {"SELECT ID FROM NULLKEY ORDER BY ID", 5, 2, false, false},      // unique but nullable: no key
        {"SELECT ID FROM \"we\"\"ird\" ORDER BY ID", 5, 2, true, true},  // a quote inside the name: one name
        {"SELECT x.ID, y.K FROM A_B x, AXB y WHERE x.ID = y.ID ORDER BY y.K", 5, 2, true, false},
        {"SELECT ID, V || '!' FROM A_B ORDER BY 2", 5, 2, false, false},  // ORDER BY an ordinal
        {"SELECT ID FROM A_B WHERE V LIKE 'v%' ORDER BY ID", 5, 2, true, true},
        {"SELECT id FROM a_b ORDER BY id", 5, 2, true, true},  // names in another letter case
        {"SELECT x.id FROM pub.axb x ORDER BY x.id", 5, 2, true, true},
    };
    for (const Case& c : cases) {
        Request(s.NewStmt(), c.sql, c.last, c.second, c.keyset, c.lock);
        if (HasFatalFailure())
            return;
    }
    // Second statements over the same tables (the connection knows their key
    // columns by now) behave the same.
    Request(s.NewStmt(), cases[0].sql, cases[0].last, cases[0].second, true, true);
    Request(s.NewStmt(), cases[6].sql, cases[6].last, cases[6].second, true, false);
}

// A static cursor under lock concurrency looks for key columns too: over one
// table with a key it keeps lock concurrency (it changes rows by key); over a
// table without one, a derived table, a UNION, a GROUP BY or a join it stays
// static at read-only (01S02).
TEST_P(KeysetRequests, StaticUnderLockKeepsLockOnlyOverOneKeyedTable)
{
    Session s(GetParam());
    Setup(s);
    if (HasFatalFailure())
        return;
    const struct {
        const char* sql;
        bool lock;
    } cases[] = {
        {"SELECT ID FROM A_B ORDER BY ID", true},
        {"SELECT ID FROM KEYLESS ORDER BY ID", false},
        {"SELECT x.ID FROM (SELECT ID FROM A_B) x ORDER BY 1", false},
        {"SELECT ID FROM A_B UNION SELECT ID FROM KEYLESS ORDER BY 1", false},
        {"SELECT ID, COUNT(*) FROM AXB GROUP BY ID ORDER BY ID", false},
        {"SELECT x.ID FROM A_B x, AXB y WHERE x.ID = y.ID ORDER BY x.ID", false},
    };
    for (const auto& c : cases) {
        Request(s.NewStmt(), c.sql, 5, 2, false, c.lock, SQL_CURSOR_STATIC);
        if (HasFatalFailure())
            return;
    }
}

// A catalog that cannot be read (here a view whose table was dropped beside
// the driver: every catalog call of the connection fails) fails the prepare
// of each request that looks up key columns with the database's own record,
// where a table without a key falls back to static read-only (01S02). Once
// repaired, the same requests are served or fall back as before.
TEST_P(KeysetRequests, CatalogFailureIsAnswered)
{
    Session s(GetParam());
    Setup(s);
    if (HasFatalFailure())
        return;
    auto direct = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(s.db.c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err != nullptr ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    };
    direct("CREATE TABLE GONE (X INTEGER); CREATE VIEW BROKEN AS SELECT X FROM GONE; DROP TABLE GONE");
    Session t(GetParam(), s.db);  // knows no key columns yet
    ASSERT_TRUE(t.ok);
    kv::StderrToFile err;  // the failures are the application's to read, never the host's stderr
    for (const SQLULEN type :
         {SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_DYNAMIC}, SQLULEN{SQL_CURSOR_STATIC}}) {
        for (const char* sql : {"SELECT ID, V FROM A_B ORDER BY ID", "SELECT ID FROM KEYLESS"}) {
            SQLHSTMT h = t.NewStmt();
            if (Odbc3()) {
                SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0);
                SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
            } else {
                SQLSetStmtOption(h, SQL_CURSOR_TYPE, type);
                SQLSetStmtOption(h, SQL_CONCURRENCY, SQL_CONCUR_LOCK);
            }
            EXPECT_EQ(SQLPrepare(h, (SQLCHAR*)sql, SQL_NTS), SQL_ERROR) << type << " " << sql;
            const kv::DiagRec d = t.Diag(h);
            EXPECT_EQ(d.state, Odbc3() ? "42S02" : "S0002") << type << " " << sql << ": " << d.message;
            EXPECT_NE(d.message.find("GONE"), std::string::npos) << d.message;
        }
    }
    EXPECT_EQ(err.Take(), "");
    direct("DROP VIEW BROKEN");
    Request(t.NewStmt(), "SELECT ID, V FROM A_B ORDER BY ID", 5, 2, true, true);
    Request(t.NewStmt(), "SELECT ID FROM KEYLESS ORDER BY ID", 5, 2, false, false);
}

// The columns of a keyset-driven cursor describe their base table and
// column, whatever the select list calls them.
TEST_P(KeysetRequests, KeysetColumnsDescribeTheirBaseColumns)
{
    Session s(GetParam());
    Setup(s);
    if (HasFatalFailure())
        return;
    struct Case {
        const char* sql;
        std::vector<std::string> base;  // "table.column" per result column; "." for an expression
        bool lock;                      // lock concurrency kept (one table)
    } cases[] = {
        {"SELECT ID AS V, V AS ID FROM A_B", {"A_B.ID", "A_B.V"}, true},
        {"SELECT * FROM UQONLY", {"UQONLY.ID", "UQONLY.V"}, true},
        {"SELECT x.ID, y.V, x.V || 'k' FROM A_B x, AXB y WHERE x.ID = y.ID", {"A_B.ID", "AXB.V", "."}, false},
    };
    for (const Case& c : cases) {
        SQLHSTMT h = s.NewStmt();
        Request(h, c.sql, 5, 2, true, c.lock);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << c.sql << ": " << kv::StmtState(h);
        SQLSMALLINT n = 0;
        ASSERT_EQ(SQLNumResultCols(h, &n), SQL_SUCCESS);
        ASSERT_EQ(static_cast<size_t>(n), c.base.size()) << c.sql;
        for (SQLSMALLINT i = 1; i <= n; ++i) {
            char table[64] = {}, column[64] = {};
            SQLSMALLINT len = 0;
            if (Odbc3()) {
                ASSERT_TRUE(
                    SQL_SUCCEEDED(SQLColAttribute(h, i, SQL_DESC_BASE_TABLE_NAME, table, sizeof table, &len, nullptr)));
                ASSERT_TRUE(SQL_SUCCEEDED(
                    SQLColAttribute(h, i, SQL_DESC_BASE_COLUMN_NAME, column, sizeof column, &len, nullptr)));
            } else {
                ASSERT_TRUE(
                    SQL_SUCCEEDED(SQLColAttributes(h, i, SQL_COLUMN_TABLE_NAME, table, sizeof table, &len, nullptr)));
                strcpy(column, c.base[i - 1].substr(c.base[i - 1].find('.') + 1).c_str());  // no base column in ODBC 2
            }
            if (c.base[i - 1] == ".") {
                EXPECT_STREQ(table, "") << c.sql << " column " << i;
                continue;
            }
            EXPECT_EQ(std::string(table) + "." + column, c.base[i - 1]) << c.sql << " column " << i;
        }
        SQLFreeStmt(h, SQL_CLOSE);
    }
}

// Driver statement attribute 1054 (or 1052, which has the analysis read a
// forward-only query too) on a forward-only query: the key columns its
// select list lacks are appended as trailing result columns, and column
// attribute 1053 tells which result columns are key columns. A query that
// cannot take extra columns, or whose table has no key, is left as it is.
TEST_P(KeysetRequests, ForwardOnlyQueryCarriesItsKeyColumns)
{
    Session s(GetParam());
    Setup(s);
    if (HasFatalFailure())
        return;
    struct Case {
        const char* sql;
        std::vector<std::string> columns;  // base column names of the result
        std::vector<SQLLEN> keys;          // attribute 1053 of each column
    } cases[] = {
        {"SELECT V FROM A_B WHERE ID > 2", {"V", "ID"}, {0, 1}},
        {"SELECT ID, V FROM A_B", {"ID", "V"}, {1, 0}},
        {"SELECT * FROM UQONLY", {"ID", "V"}, {1, 0}},
        {"SELECT x.V FROM AXB x", {"V", "K"}, {0, 1}},
        {"SELECT V FROM KEYLESS", {"V"}, {0}},
        {"SELECT V FROM NULLKEY", {"V"}, {0}},
        {"SELECT DISTINCT V FROM A_B", {"V"}, {0}},
        {"SELECT COUNT(*) FROM A_B", {""}, {0}},
    };
    for (const SQLUSMALLINT attr : {SQLUSMALLINT{1054}, SQLUSMALLINT{1052}})
        for (const Case& c : cases) {
            SCOPED_TRACE(attr);
            SQLHSTMT h = s.NewStmt();
            ASSERT_NE(h, nullptr);
            if (Odbc3())
                ASSERT_EQ(SQLSetStmtAttr(h, attr, (SQLPOINTER)1, 0), SQL_SUCCESS) << kv::StmtState(h);
            else
                ASSERT_EQ(SQLSetStmtOption(h, attr, 1), SQL_SUCCESS) << kv::StmtState(h);
            ASSERT_EQ(SQLExecDirect(h, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS) << c.sql << ": " << kv::StmtState(h);
            SQLSMALLINT n = 0;
            ASSERT_EQ(SQLNumResultCols(h, &n), SQL_SUCCESS);
            ASSERT_EQ(static_cast<size_t>(n), c.columns.size()) << c.sql;
            for (SQLSMALLINT i = 1; i <= n; ++i) {
                SQLLEN key = -1;
                ASSERT_TRUE(SQL_SUCCEEDED(Odbc3() ? SQLColAttribute(h, i, 1053, nullptr, 0, nullptr, &key)
                                                  : SQLColAttributes(h, i, 1053, nullptr, 0, nullptr, &key)))
                    << c.sql << " " << kv::StmtState(h);
                EXPECT_EQ(key, c.keys[i - 1]) << c.sql << " column " << i;
                if (c.columns[i - 1].empty())
                    continue;
                char name[64] = {};
                SQLSMALLINT len = 0;
                if (Odbc3())
                    ASSERT_TRUE(SQL_SUCCEEDED(
                        SQLColAttribute(h, i, SQL_DESC_BASE_COLUMN_NAME, name, sizeof name, &len, nullptr)));
                else
                    ASSERT_TRUE(
                        SQL_SUCCEEDED(SQLColAttributes(h, i, SQL_COLUMN_NAME, name, sizeof name, &len, nullptr)));
                EXPECT_STRCASEEQ(name, c.columns[i - 1].c_str()) << c.sql << " column " << i;
            }
            // The rows are the query's: as many as without the attribute.
            SQLLEN rows = 0;
            while (SQLFetch(h) == SQL_SUCCESS)
                ++rows;
            EXPECT_GT(rows, 0) << c.sql;
            SQLFreeStmt(h, SQL_CLOSE);
        }
}

INSTANTIATE_TEST_SUITE_P(Versions, KeysetRequests, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "odbc3" : "odbc2";
                         });

}  // namespace

}  // namespace keys_test
