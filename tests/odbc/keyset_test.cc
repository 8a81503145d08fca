// Keyset-driven cursors through unixODBC, ODBC 2 (SQLExtendedFetch) and 3
// (SQLFetchScroll): rows re-read by key show another connection's changes
// and deletions, each key keeps its own row when a sort column changes, key
// lists go in pages within the connection's marker limit, keysets beyond the
// first window of 5,000 keys, every orientation at both edges (the model of
// the static cursor tests), the statements served as static instead, and
// what SQLGetInfo says.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "kvstmt.h"
#include "kvtest.h"
#include "scroll_model.h"

namespace keyset_test {

namespace {

using kv::Landing;
using kv::Model;
using kv::Session;

constexpr int kMaxRowset = 100;

class Keyset : public kv::CursorFixture<kMaxRowset> {
protected:
    // Table `name` (id INTEGER NOT NULL PRIMARY KEY unless `ddl` says
    // otherwise, name VARCHAR(20)) holding ids 1..n named "n<id>".
    static void Fill(Session& s, int n, const std::string& name = "k",
                     const std::string& ddl = "(id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))")
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE " + name + " " + ddl))) << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        if (n == 0)
            return;
        constexpr int kBatch = 1000;
        std::vector<SQLINTEGER> ids(kBatch);
        std::vector<char> texts(kBatch * 21);
        std::vector<SQLLEN> lens(kBatch, SQL_NTS);
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        SQLHSTMT h = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &h)));
        const std::string ins = "INSERT INTO " + name + " VALUES (?, ?)";
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)ins.c_str(), SQL_NTS), SQL_SUCCESS);
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr);
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, texts.data(), 21, lens.data());
        SQLULEN done = 0;
        for (int first = 1; first <= n; first += kBatch) {
            const int count = std::min(kBatch, n - first + 1);
            for (int k = 0; k < count; ++k) {
                ids[k] = first + k;
                snprintf(&texts[k * 21], 21, "n%d", first + k);
            }
            SQLParamOptions(h, static_cast<SQLULEN>(count), &done);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << kv::StmtState(h);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    }

    // Asks for a keyset-driven cursor with bookmarks, runs sql and binds
    // column 1 (id), column 2 (name) and the bookmark. The SQLSTATE of the
    // execute's first diagnostic goes to *state.
    SQLRETURN Open(Session& s, const std::string& sql, long size, std::string* state = nullptr)
    {
        return OpenCursor(s, SQL_CURSOR_KEYSET_DRIVEN, true, sql, size, state);
    }
};

// Another connection updates row 3, deletes row 4 and adds a row: the
// refetched rowset shows the new value, the deleted row as SQL_ROW_DELETED,
// and the keyset keeps its 25 keys. Only the cursor's own
// positioned updates report SQL_ROW_UPDATED.
TEST_P(Keyset, AnotherConnectionsChangesShowOnRefetch)
{
    Session s(GetParam());
    Fill(s, 25);
    ASSERT_EQ(Open(s, "SELECT id, name FROM k ORDER BY id", 10), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(fetched, 10u);
    EXPECT_EQ(Name(2), "n3");

    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_TRUE(other.ok);
    ASSERT_EQ(other.Exec("UPDATE k SET name = 'changed' WHERE id = 3"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("DELETE FROM k WHERE id = 4"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("INSERT INTO k VALUES (26, 'n26')"), SQL_SUCCESS) << other.Diag().message;

    ASSERT_EQ(Fetch(s, SQL_FETCH_RELATIVE, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(fetched, 10u);
    for (long k = 0; k < 10; ++k) {
        if (k == 3) {
            EXPECT_EQ(status[k], SQL_ROW_DELETED);
            continue;
        }
        EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;
        EXPECT_EQ(ids[k], k + 1) << k;
        EXPECT_EQ(Name(k), k == 2 ? "changed" : "n" + std::to_string(k + 1)) << k;
    }
    // The keyset stays as it was at execute: the last rowset ends at key 25,
    // and the deleted row keeps its status when the rowset is read again.
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    EXPECT_EQ(fetched, 10u);
    EXPECT_EQ(ids[9], 25);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS);
    EXPECT_EQ(status[0], SQL_ROW_DELETED);
    EXPECT_EQ(ids[1], 5);
    // A new execute takes the keys afresh.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    EXPECT_EQ(ids[9], 26);
    EXPECT_EQ(ids[0], 17);
}

// Rows come back in the current order of ORDER BY name: a row whose name now
// sorts last is still shown at its key's place, and every other key keeps its
// own row (placing rows by position would shift them all).
TEST_P(Keyset, EachKeyKeepsItsOwnRowWhenTheSortOrderChanges)
{
    Session s(GetParam());
    Fill(s, 12);
    // Ids 1..10 by name: n1, n10, n2, ..., n9.
    ASSERT_EQ(Open(s, "SELECT id, name FROM k WHERE id <= 10 ORDER BY name", 10), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    const std::vector<int> order = {1, 10, 2, 3, 4, 5, 6, 7, 8, 9};
    for (long k = 0; k < 10; ++k)
        ASSERT_EQ(ids[k], order[k]) << k;

    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(other.Exec("UPDATE k SET name = 'zzz' WHERE id = 1"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(other.Exec("DELETE FROM k WHERE id = 5"), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(fetched, 10u);
    for (long k = 0; k < 10; ++k) {
        if (order[k] == 5) {
            EXPECT_EQ(status[k], SQL_ROW_DELETED) << k;
            continue;
        }
        EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << k;
        EXPECT_EQ(ids[k], order[k]) << k;
        EXPECT_EQ(Name(k), order[k] == 1 ? "zzz" : "n" + std::to_string(order[k])) << k;
    }
    // A row that no longer meets the WHERE clause counts as deleted.
    ASSERT_EQ(other.Exec("UPDATE k SET id = 40 WHERE id = 10"), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_DELETED);
    EXPECT_EQ(ids[2], 2);
}

// A rowset of 100 over one key column: the connection allows 30 markers a
// statement, so sparse keys are read in pages of 30, 30, 30 and 10 keys and
// assembled in keyset order; keys that lie close together are read by one
// range of keys. Deleted rows in every page, and rows another connection
// added inside the range, are told apart by key.
TEST_P(Keyset, RowsetOfHundredReadInPagesOfThirtyOrOneRange)
{
    for (int step : {3, 2}) {  // ids step, 2 * step, ...: sparse (pages) or close together (range)
        Session s(GetParam());
        Fill(s, 250);
        ASSERT_EQ(s.Exec("CREATE TABLE p (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"), SQL_SUCCESS);
        ASSERT_EQ(s.Exec("INSERT INTO p SELECT id * " + std::to_string(step) + ", name FROM k"), SQL_SUCCESS)
            << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        ASSERT_EQ(Open(s, "SELECT id, name FROM p ORDER BY id DESC", 100), SQL_SUCCESS) << s.Diag().message;
        Session other(SQL_OV_ODBC3, s.db);
        // Keyset positions 101..200 hold rows 150..51; pages begin at
        // positions 101, 131, 161 and 191.
        const std::vector<int> gone = {150, 121, 120, 90, 60, 51};
        for (int row : gone)
            ASSERT_EQ(other.Exec("DELETE FROM p WHERE id = " + std::to_string(row * step)), SQL_SUCCESS);
        // A row of another key among the rowset's keys.
        ASSERT_EQ(other.Exec("INSERT INTO p VALUES (241, 'added')"), SQL_SUCCESS);
        ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 101), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(fetched, 100u);
        for (long k = 0; k < 100; ++k) {
            const int row = 150 - static_cast<int>(k);
            const bool deleted = std::find(gone.begin(), gone.end(), row) != gone.end();
            ASSERT_EQ(status[k], deleted ? SQL_ROW_DELETED : SQL_ROW_SUCCESS) << step << " " << k;
            if (!deleted) {
                ASSERT_EQ(ids[k], row * step) << step << " " << k;
                ASSERT_EQ(Name(k), "n" + std::to_string(row)) << step << " " << k;
            }
            uint32_t mark = 0;
            memcpy(&mark, &marks[k], sizeof mark);
            ASSERT_EQ(static_cast<long>(mark), 101 + k);
        }
        // The last rowset is short: 50 keys, the rest SQL_ROW_NOROW.
        ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 201), SQL_SUCCESS);
        ASSERT_EQ(fetched, 50u);
        EXPECT_EQ(ids[49], step);
        EXPECT_EQ(status[50], SQL_ROW_NOROW);
    }
}

// Every orientation at both edges of an empty result, one shorter than a
// rowset and one of 25 keys, rowset sizes 1, 10 and 100: the rows land where
// they land on a static cursor, bookmarks are keyset positions.
TEST_P(Keyset, EveryOrientationAtBothEdges)
{
    for (long n : {0L, 3L, 25L}) {
        Session s(GetParam());
        Fill(s, static_cast<int>(n));
        ASSERT_EQ(Open(s, "SELECT id, name FROM k ORDER BY id", 1), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
        for (long size : {1L, 10L, 100L}) {
            SetRowset(s, size);
            std::vector<kv::EdgeStep> steps = kv::EdgeWalk(size, n);
            steps.push_back({SQL_FETCH_BOOKMARK, 0});
            Model m;
            m.rows = n;
            m.cur = 0;
            m.lastSize = size;
            // The position left by the previous size's walk: start afresh.
            Fetch(s, SQL_FETCH_ABSOLUTE, 0);
            for (size_t i = 0; i < steps.size(); ++i) {
                const kv::EdgeStep& st = steps[i];
                const uint32_t bookmark = st.o == SQL_FETCH_BOOKMARK ? static_cast<uint32_t>(n > 1 ? n - 1 : 1) : 0;
                if (st.o == SQL_FETCH_BOOKMARK && n == 0)
                    continue;
                const std::string step =
                    "n " + std::to_string(n) + " size " + std::to_string(size) + " step " + std::to_string(i);
                ASSERT_NO_FATAL_FAILURE(StepAgainstModel(s, m, st, size, bookmark, step, [&](long k, long row) {
                    ASSERT_EQ(ids[k], row) << step << " row " << k;
                    uint32_t mark = 0;
                    memcpy(&mark, &marks[k], sizeof mark);
                    ASSERT_EQ(static_cast<long>(mark), row) << step;
                }));
            }
        }
    }
}

// 12,000 keys of 1,000 characters: beyond 8 MB of keys they live in the
// cursor's temporary files and a window of 5,000 keys is read back where the
// rowset lies.
TEST_P(Keyset, KeysBeyondTheFirstWindow)
{
    Session s(GetParam());
    Fill(s, 12000);
    ASSERT_EQ(s.Exec("CREATE TABLE w (id INTEGER NOT NULL, name VARCHAR(20), code VARCHAR(1000) NOT NULL PRIMARY KEY)"),
              SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO w SELECT id, name, 'c' || CAST(id AS VARCHAR(10)) FROM k"), SQL_SUCCESS)
        << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(Open(s, "SELECT id, name FROM w ORDER BY id", 10), SQL_SUCCESS) << s.Diag().message;
    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(other.Exec("DELETE FROM w WHERE id IN (5002, 11999)"), SQL_SUCCESS);
    ASSERT_EQ(other.Exec("UPDATE w SET name = 'late' WHERE id = 5001"), SQL_SUCCESS);
    struct Case {
        long at;  // ABSOLUTE target
        int first;
        long deleted;  // rowset row shown deleted, -1 none
    } cases[] = {{5001, 5001, 1}, {-2, 11999, 0}, {1, 1, -1}, {11000, 11000, -1}, {4996, 4996, 6}};
    for (const Case& c : cases) {
        ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, c.at), SQL_SUCCESS) << c.at << " " << s.Diag().message;
        for (long k = 0; k < static_cast<long>(fetched); ++k) {
            if (k == c.deleted) {
                EXPECT_EQ(status[k], SQL_ROW_DELETED) << c.at << " row " << k;
                continue;
            }
            EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << c.at << " row " << k;
            EXPECT_EQ(ids[k], c.first + k) << c.at << " row " << k;
        }
    }
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 5001), SQL_SUCCESS);
    EXPECT_EQ(Name(0), "late");
    ASSERT_EQ(Fetch(s, SQL_FETCH_BOOKMARK, 0, 5001), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 5001);
    EXPECT_EQ(Name(0), "late");
}

// The same over 12,000 INTEGER keys, which stay in memory: the 5,001st key
// is no different from the first.
TEST_P(Keyset, TheFiveThousandAndFirstKey)
{
    Session s(GetParam());
    Fill(s, 12000);
    ASSERT_EQ(Open(s, "SELECT id, name FROM k ORDER BY id", 10), SQL_SUCCESS) << s.Diag().message;
    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(other.Exec("DELETE FROM k WHERE id = 5002"), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 5001), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 5001);
    EXPECT_EQ(status[1], SQL_ROW_DELETED);
    EXPECT_EQ(ids[2], 5003);
}

// Which statements a keyset serves and which fall back to a static read-only
// cursor with 01S02; a parameter in the WHERE clause goes with every
// generated statement.
TEST_P(Keyset, ServedAndFallenBackStatements)
{
    Session s(GetParam());
    Fill(s, 5);
    Fill(s, 5, "nokey", "(id INTEGER, name VARCHAR(20))");
    Fill(s, 5, "uniq", "(id INTEGER NOT NULL, name VARCHAR(20))");
    ASSERT_EQ(s.Exec("CREATE UNIQUE INDEX uniq_id ON uniq (id)"), SQL_SUCCESS) << s.Diag().message;
    Fill(s, 5, "A_B");
    Fill(s, 0, "AXB", "(other INTEGER NOT NULL PRIMARY KEY, id INTEGER, name VARCHAR(20))");
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    struct Case {
        const char* sql;
        bool keyset;  // granted; else static with 01S02
        int first;    // id of the first row
    } cases[] = {
        {"SELECT id, name FROM k ORDER BY id", true, 1},
        {"SELECT id, name FROM nokey ORDER BY id", false, 1},
        {"SELECT id, name FROM uniq ORDER BY id", true, 1},
        {"SELECT id, name FROM A_B ORDER BY id", true, 1},
        {"SELECT id, name FROM k WHERE id >= 1 ORDER BY 1", true, 1},  // column numbers written out
        {"SELECT id, name FROM k ORDER BY 2 DESC", true, 5},
        {"SELECT id, name FROM k WHERE id <> 99 ORDER BY name", true, 1},
    };
    for (const Case& c : cases) {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        std::string state;
        const SQLRETURN rc = Open(s, c.sql, 5, &state);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << c.sql << " " << s.Diag().message;
        if (c.keyset) {
            EXPECT_EQ(rc, SQL_SUCCESS) << c.sql << " " << state;
            EXPECT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN)) << c.sql;
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << c.sql;
            EXPECT_EQ(state, "01S02") << c.sql;
            EXPECT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_STATIC)) << c.sql;
        }
        ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << c.sql << " " << s.Diag().message;
        EXPECT_EQ(fetched, 5u) << c.sql;
        EXPECT_EQ(ids[0], c.first) << c.sql;
        for (long k = 0; k < 5; ++k)
            EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << c.sql << " row " << k;
    }

    // Rows that are no rows of a table (a set function, DISTINCT) have no
    // key: static.
    ASSERT_TRUE(
        s.ExecAll({"CREATE TABLE dup (id INTEGER NOT NULL PRIMARY KEY, grp INTEGER)", "INSERT INTO dup VALUES (1, 7)",
                   "INSERT INTO dup VALUES (2, 8)", "INSERT INTO dup VALUES (3, 7)", "INSERT INTO dup VALUES (4, 7)"}));
    struct Whole {
        const char* sql;
        SQLULEN rows;
        int first;
    } wholes[] = {
        {"SELECT COUNT(*), MAX(name) FROM k", 1, 5},
        {"SELECT DISTINCT grp, 'g' FROM dup ORDER BY grp", 2, 7},
    };
    for (const Whole& w : wholes) {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        std::string state;
        ASSERT_EQ(Open(s, w.sql, 10, &state), SQL_SUCCESS_WITH_INFO) << w.sql << " " << s.Diag().message;
        EXPECT_EQ(state, "01S02") << w.sql;
        EXPECT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_STATIC)) << w.sql;
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << w.sql << " " << s.Diag().message;
        EXPECT_EQ(fetched, w.rows) << w.sql;
        EXPECT_EQ(ids[0], w.first) << w.sql;
    }

    // Parameters: in the WHERE clause they go with the key query and every
    // row query (after the key parameters); anywhere else the statement is
    // served as static.
    struct Param {
        const char* sql;
        bool keyset;
        int rows;
    } params[] = {
        {"SELECT id, name FROM k WHERE id > ? ORDER BY id", true, 3},
        {"SELECT id, name FROM k WHERE id > ? AND name <> 'x' ORDER BY id", true, 3},
        {"SELECT id, name, ? FROM k ORDER BY id", false, 5},
    };
    for (const Param& p : params) {
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        SQLINTEGER two = 2;
        SQLLEN twoLen = 0;
        ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &two, 0, &twoLen),
                  SQL_SUCCESS);
        std::string state;
        const SQLRETURN rc = Open(s, p.sql, 10, &state);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << p.sql << " " << s.Diag().message;
        EXPECT_EQ(CursorType(s), static_cast<SQLULEN>(p.keyset ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_STATIC))
            << p.sql;
        if (!p.keyset) {
            EXPECT_EQ(state, "01S02") << p.sql;
        }
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << p.sql << " " << s.Diag().message;
        ASSERT_EQ(static_cast<int>(fetched), p.rows) << p.sql;
        EXPECT_EQ(ids[0], p.rows == 3 ? 3 : 1) << p.sql;
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    }
}

// A keyset-driven request that fell back to static is asked for again at the
// next prepare, unless the application asked for something else since (also
// after a catalog call): its new request is the one in force (a static request over GROUP BY is served,
// not refused as a keyset-driven one would be).
TEST_P(Keyset, TheApplicationsNewRequestWinsOverAnEarlierFallback)
{
    Session s(GetParam());
    Fill(s, 4);
    std::string state;
    const char* fallback = "SELECT DISTINCT id, name FROM k ORDER BY id";
    ASSERT_EQ(OpenCursor(s, SQL_CURSOR_KEYSET_DRIVEN, false, fallback, 2, &state), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state, "01S02");
    EXPECT_EQ(CursorType(s), SQLULEN{SQL_CURSOR_STATIC});
    // Asked again, unchanged: keyset-driven where the query allows it.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    EXPECT_EQ(CursorType(s), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
    // A fallback, then a static request of the application's own.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)fallback, SQL_NTS), SQL_SUCCESS_WITH_INFO);
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(
        OpenCursor(s, SQL_CURSOR_STATIC, false, "SELECT COUNT(*), MIN(name) FROM k GROUP BY id ORDER BY 1", 2, &state),
        SQL_SUCCESS)
        << state << " " << s.Diag().message;
    EXPECT_EQ(CursorType(s), SQLULEN{SQL_CURSOR_STATIC});
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    // A catalog result is served static; the next statement is keyset-driven
    // again as asked.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(OpenCursor(s, SQL_CURSOR_KEYSET_DRIVEN, false, "SELECT id, name FROM k ORDER BY id", 2, &state),
              SQL_SUCCESS)
        << state;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(s.stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"K", SQL_NTS, nullptr, 0)));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    EXPECT_EQ(CursorType(s), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{3, 4}));
    // A catalog call, then a new request of the application's: the new one.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(s.stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"K", SQL_NTS, nullptr, 0)));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(OpenCursor(s, SQL_CURSOR_DYNAMIC, false, "SELECT id, name FROM k ORDER BY id", 2, &state), SQL_SUCCESS)
        << state << " " << s.Diag().message;
    EXPECT_EQ(CursorType(s), SQLULEN{SQL_CURSOR_DYNAMIC});
}

// A catalog call on a statement that ran a keyset-driven query of lock
// concurrency: its result is its own (the catalog's rows, not the earlier
// statement's keys), served static read-only and read back so; options the
// application sets afterwards read back as set, and the next prepare serves
// them.
TEST_P(Keyset, ACatalogResultIsItsOwnAndTheOptionsSetAfterItHold)
{
    Session s(GetParam());
    Fill(s, 5);
    SetConcurrency(s, SQL_CONCUR_LOCK);
    ASSERT_EQ(Open(s, "SELECT id, name FROM k ORDER BY id", 2), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLFreeStmt(s.stmt, SQL_UNBIND);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(s.stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"k", SQL_NTS, nullptr, 0)))
        << s.Diag().message;
    EXPECT_EQ(CursorType(s), SQLULEN{SQL_CURSOR_STATIC});
    EXPECT_EQ(Concurrency(s), SQLULEN{SQL_CONCUR_READ_ONLY});
    SQLBindCol(s.stmt, 3, SQL_C_CHAR, names, sizeof names[0], nameLens);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(Name(0), "k");
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    SQLFreeStmt(s.stmt, SQL_UNBIND);
    // New options before the next prepare: read back as set, then served.
    SetConcurrency(s, SQL_CONCUR_VALUES);
    EXPECT_EQ(Concurrency(s), SQLULEN{SQL_CONCUR_VALUES});
    EXPECT_EQ(CursorType(s), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
    std::string state;
    ASSERT_EQ(OpenCursor(s, SQL_CURSOR_DYNAMIC, false, "SELECT id, name FROM k ORDER BY id", 2, &state), SQL_SUCCESS)
        << state << " " << s.Diag().message;
    EXPECT_EQ(CursorType(s), SQLULEN{SQL_CURSOR_DYNAMIC});
    EXPECT_EQ(Concurrency(s), SQLULEN{SQL_CONCUR_VALUES});
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Ids(), (std::vector<int>{4, 5}));
}

// "!=" compares as "<>": keyset-driven and dynamic requests are served as
// asked, over the rows the comparison keeps (also where the cursor's own
// queries rebuild the WHERE clause).
TEST_P(Keyset, NotEqualsIsAComparison)
{
    Session s(GetParam());
    Fill(s, 12);
    for (SQLULEN type : {SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_DYNAMIC}}) {
        for (const char* sql : {"SELECT id, name FROM k WHERE id != 10 AND name!='n3' ORDER BY id",
                                "SELECT id, name FROM k WHERE NOT (id != 10 OR id != 10) ORDER BY id DESC"}) {
            SCOPED_TRACE(sql);
            SCOPED_TRACE(type);
            SQLFreeStmt(s.stmt, SQL_CLOSE);
            SQLFreeStmt(s.stmt, SQL_UNBIND);
            std::string state;
            ASSERT_EQ(OpenCursor(s, type, false, sql, 20, &state), SQL_SUCCESS) << state << " " << s.Diag().message;
            EXPECT_EQ(CursorType(s), type);
            ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
            const std::vector<int> want =
                strstr(sql, "NOT") != nullptr ? std::vector<int>{10} : std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 11, 12};
            EXPECT_EQ(Ids(), want);
            // Moving back and forth reads the same rows again.
            if (want.size() > 1) {
                SetRowset(s, 3);
                ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
                EXPECT_EQ(Ids(), (std::vector<int>{9, 11, 12}));
                ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
                EXPECT_EQ(Ids(), (std::vector<int>{6, 7, 8}));
            }
        }
    }
}

// Under a parameter-set size above 1 a scrollable cursor (keyset-driven or
// static) moves only with NEXT: every other orientation is IM917, and the
// cursor stays where it was.
TEST_P(Keyset, ParameterArraysAllowOnlyNext)
{
    // SQLParamOptions keeps the address of the processed count for the
    // statement's life: it outlives the statement.
    SQLULEN done = 0;
    Session s(GetParam());
    Fill(s, 10);
    for (SQLULEN type : {SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_STATIC}}) {
        SCOPED_TRACE(type);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        ASSERT_EQ(OpenCursor(s, type, true, "SELECT id, name FROM k ORDER BY id", 2, nullptr), SQL_SUCCESS)
            << s.Diag().message;
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        auto paramset = [&](SQLULEN n) {
            return Odbc3() ? SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)n, 0)
                           : SQLParamOptions(s.stmt, n, &done);
        };
        ASSERT_EQ(paramset(3), SQL_SUCCESS) << s.Diag().message;
        for (SQLSMALLINT o : {SQL_FETCH_PRIOR, SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE,
                              SQL_FETCH_BOOKMARK}) {
            SCOPED_TRACE(o);
            EXPECT_EQ(Fetch(s, o, o == SQL_FETCH_ABSOLUTE ? 5 : 0, 1), SQL_ERROR);
            const kv::DiagRec d = s.Diag();
            EXPECT_EQ(d.state, "IM917");
            EXPECT_NE(d.message.find("Parameter arrays are not supported with positioned requests."), std::string::npos)
                << d.message;
        }
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), (std::vector<int>{3, 4}));
        ASSERT_EQ(paramset(1), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
    }
}

// Keys of every common type come back equal to themselves: no present row
// may look deleted because its key was sent or compared differently (padded
// CHAR, text beyond ASCII, DATE, a two-column key with a NULL-free
// NUMERIC).
TEST_P(Keyset, KeysOfEveryCommonTypeFindTheirRows)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    struct Case {
        const char* ddl;
        std::vector<std::string> keys;  // literals of the key column(s), one row each
    } cases[] = {
        {"(kc CHAR(10) NOT NULL PRIMARY KEY, id INTEGER, name VARCHAR(20))", {"'a'", "'bb '", "'c c'"}},
        {"(kc VARCHAR(20) NOT NULL PRIMARY KEY, id INTEGER, name VARCHAR(20))",
         {"'\xc3\xa9t\xc3\xa9'", "'\xe6\x97\xa5\xe6\x9c\xac'", "'plain'"}},
        {"(kc DATE NOT NULL PRIMARY KEY, id INTEGER, name VARCHAR(20))",
         {"{d '2024-02-29'}", "{d '1999-12-31'}", "{d '2000-01-01'}"}},
        {"(kc TIMESTAMP NOT NULL PRIMARY KEY, id INTEGER, name VARCHAR(20))",
         {"{ts '2024-02-29 10:11:12.123456'}", "{ts '1999-12-31 23:59:59'}", "{ts '2000-01-01 00:00:00.5'}"}},
        {"(kc NUMERIC(12,3) NOT NULL, kd VARCHAR(5) NOT NULL, id INTEGER, name VARCHAR(20), PRIMARY KEY (kc, kd))",
         {"12.5, 'x'", "-3.125, 'x'", "12.5, 'y'"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string table = "t" + std::to_string(n++);
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE " + table + " " + c.ddl))) << s.Diag().message;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const std::string sql = "INSERT INTO " + table + " VALUES (" + c.keys[i] + ", " + std::to_string(i + 1) +
                                    ", 'n" + std::to_string(i + 1) + "')";
            ASSERT_TRUE(SQL_SUCCEEDED(s.ExecUtf8(sql))) << sql << " " << s.Diag().message;
        }
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        const std::string sql = "SELECT id, name FROM " + table + " ORDER BY id";
        ASSERT_EQ(Open(s, sql, 10), SQL_SUCCESS) << sql << " " << s.Diag().message;
        ASSERT_EQ(CursorType(s), static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN)) << sql;
        ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << sql << " " << s.Diag().message;
        ASSERT_EQ(fetched, c.keys.size()) << sql;
        for (size_t k = 0; k < c.keys.size(); ++k) {
            EXPECT_EQ(status[k], SQL_ROW_SUCCESS) << sql << " row " << k;
            EXPECT_EQ(ids[k], static_cast<SQLINTEGER>(k + 1)) << sql << " row " << k;
        }
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
}

// SQL_ATTR_MAX_ROWS bounds the keyset: the row count and the last rowset
// end at the limit.
TEST_P(Keyset, MaxRowsBoundsTheKeyset)
{
    Session s(GetParam());
    Fill(s, 25);
    if (Odbc3())
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)7, 0), SQL_SUCCESS);
    else
        ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_MAX_ROWS, 7), SQL_SUCCESS);
    ASSERT_EQ(Open(s, "SELECT id, name FROM k ORDER BY id DESC", 5), SQL_SUCCESS) << s.Diag().message;
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 7);
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(fetched, 5u);
    EXPECT_EQ(ids[0], 23);
    EXPECT_EQ(ids[4], 19);
}

// A keyset size below the rowset size is refused at fetch (HY107, S1107 for
// ODBC 2) and the statement stays usable; a keyset size of the rowset size
// or more fetches every row in order, across any key block.
TEST_P(Keyset, KeysetSizeAgainstRowsetSize)
{
    Session s(GetParam());
    Fill(s, 23);
    auto setKeyset = [&](SQLULEN n) {
        if (Odbc3())
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)n, 0), SQL_SUCCESS);
        else
            ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_KEYSET_SIZE, n), SQL_SUCCESS);
    };
    setKeyset(3);
    ASSERT_EQ(Open(s, "SELECT id, name FROM k ORDER BY id", 5), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Odbc3() ? "HY107" : "S1107");
    SetRowset(s, 3);
    ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(ids[0], 1);
    SQLFreeStmt(s.stmt, SQL_CLOSE);

    setKeyset(10);
    ASSERT_EQ(Open(s, "SELECT id, name FROM k ORDER BY id", 5), SQL_SUCCESS) << s.Diag().message;
    for (int first = 1; first <= 23; first += 5) {
        ASSERT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << first << " " << s.Diag().message;
        ASSERT_EQ(fetched, static_cast<SQLULEN>(std::min(5, 24 - first)));
        for (SQLULEN k = 0; k < fetched; ++k)
            EXPECT_EQ(ids[k], first + static_cast<int>(k));
    }
    EXPECT_EQ(Fetch(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    for (int first : {19, 14, 9, 4, 1}) {
        ASSERT_TRUE(SQL_SUCCEEDED(Fetch(s, SQL_FETCH_PRIOR, 0))) << first << " " << s.Diag().message;
        ASSERT_EQ(fetched, 5u);
        for (SQLULEN k = 0; k < fetched; ++k)
            EXPECT_EQ(ids[k], first + static_cast<int>(k));
    }
    EXPECT_EQ(Fetch(s, SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
}

// A row query that fails (its table dropped by another connection) answers
// an error whose diagnostics are the database's own, and the statement stays
// usable.
TEST_P(Keyset, FailureOfARowQueryGivesTheDatabasesMessage)
{
    Session s(GetParam());
    Fill(s, 5);
    Fill(s, 5, "gone");
    ASSERT_EQ(Open(s, "SELECT id, name FROM gone ORDER BY id", 5), SQL_SUCCESS) << s.Diag().message;
    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_EQ(other.Exec("DROP TABLE gone"), SQL_SUCCESS) << other.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_ERROR);
    const kv::DiagRec d = s.Diag();
    EXPECT_EQ(d.state, Odbc3() ? "42S02" : "S0002") << d.message;
    EXPECT_NE(d.message.find("not found: gone"), std::string::npos) << d.state << " " << d.message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, name FROM k ORDER BY id", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[4], 5);
}

// A parameter whose value comes at execution (SQLParamData / SQLPutData)
// reaches the agent alone, so the key query could not be sent it: that
// execution is served from a copy of its result (it read no rows before).
TEST_P(Keyset, ParameterSuppliedAtExecution)
{
    Session s(GetParam());
    Fill(s, 5);
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, (SQLPOINTER)1, 0, &dae),
              SQL_SUCCESS);
    ASSERT_EQ(Open(s, "SELECT id, name FROM k WHERE id > ? ORDER BY id", 10), SQL_NEED_DATA) << s.Diag().message;
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    SQLINTEGER two = 2;
    ASSERT_EQ(SQLPutData(s.stmt, &two, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &token), SQL_SUCCESS) << s.Diag().message;
    // The columns are bound now (Open bound them while the dialogue ran).
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, ids, 0, idLens), SQL_SUCCESS);
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[2], 5);
    ASSERT_EQ(Fetch(s, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(ids[0], 4);
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(s.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
}

// The cursor's own positioned update shows when the row is read again (what
// SQL_SS_UPDATES and SQL_CA2_SENSITIVITY_UPDATES promise); its own deletion
// stays a hole.
TEST_P(Keyset, OwnChangesShowOnRefetch)
{
    Session s(GetParam());
    Fill(s, 5);
    if (Odbc3())
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0), SQL_SUCCESS);
    else
        ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK), SQL_SUCCESS);
    ASSERT_EQ(Open(s, "SELECT id, name FROM k ORDER BY id", 5), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    snprintf(names[1], sizeof names[1], "mine");
    nameLens[1] = SQL_NTS;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(s.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE))) << s.Diag().message;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(s.stmt, 4, SQL_DELETE, SQL_LOCK_NO_CHANGE))) << s.Diag().message;
    ASSERT_EQ(Fetch(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(Name(1), "mine");
    EXPECT_EQ(status[3], SQL_ROW_DELETED);
    EXPECT_EQ(ids[4], 5);
}

// SQLGetInfo tells what is served: keyset-driven cursors scroll like static
// ones, read-only or of lock or values concurrency (positioned operations:
// setpos_test).
TEST_P(Keyset, InfoTellsWhatIsServed)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    SQLUINTEGER v = 0;
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_SCROLL_OPTIONS, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC |
                                          SQL_SO_MIXED));
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_KEYSET_CURSOR_ATTRIBUTES1, &v, sizeof v, nullptr), SQL_SUCCESS);
    const SQLUINTEGER scroll = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK;
    EXPECT_EQ(v & scroll, scroll);
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_KEYSET_CURSOR_ATTRIBUTES2, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY |
                                          SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_SENSITIVITY_UPDATES |
                                          SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_MAX_ROWS_CATALOG | SQL_CA2_CRC_EXACT));
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_STATIC_SENSITIVITY, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_SS_UPDATES));
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_SCROLL_CONCURRENCY, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES));
}

INSTANTIATE_TEST_SUITE_P(Versions, Keyset, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<long>& i) {
                             return i.param == SQL_OV_ODBC3 ? "Odbc3" : "Odbc2";
                         });

}  // namespace

}  // namespace keyset_test
