// What SQLGetInfo says of each kind of cursor is what the kind serves. For
// forward-only, static, keyset-driven and dynamic cursors every capability
// of SQL_<kind>_CURSOR_ATTRIBUTES1 and 2 is tried on a table with key
// columns: a capability advertised works, and one that works is advertised
// (but for the one a forward-only cursor keeps back, named below); a lock,
// SQLSetPos or bulk operation not advertised is refused (SQL_ERROR).
// SQL_SCROLL_CONCURRENCY and SQL_STATIC_SENSITIVITY answer for the
// scrollable kinds as their attributes do.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

namespace cursor_info_test {

namespace {

using kv::Session;

constexpr int kRows = 10;
constexpr int kMax = 20;

// Tries one capability at a time on cursors of one type over t (id INTEGER
// NOT NULL PRIMARY KEY, name VARCHAR(20)), ids 1..10 named "n<id>", written
// afresh after each try that may have changed it; reads the rows back on a
// second connection.
class Tryer {
public:
    Tryer(Session& s, Session& other, SQLULEN type) : s_(s), other_(other), type_(type) {}
    Tryer(const Tryer&) = delete;
    Tryer& operator=(const Tryer&) = delete;
    ~Tryer() { Drop(); }

    // SQL_ATTR_CURSOR_ATTRIBUTES1 capabilities.
    bool Next() { return Open() == SQL_SUCCESS && Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS && ids_[0] == 1; }
    bool Absolute() { return Open() == SQL_SUCCESS && Fetch(SQL_FETCH_ABSOLUTE, 3) == SQL_SUCCESS && ids_[0] == 3; }
    bool Relative()
    {
        return Open() == SQL_SUCCESS && Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS &&
               Fetch(SQL_FETCH_RELATIVE, 2) == SQL_SUCCESS && ids_[0] == 3;
    }
    bool Bookmark()
    {
        if (Open(SQL_CONCUR_READ_ONLY, 2, true) != SQL_SUCCESS || Fetch(SQL_FETCH_ABSOLUTE, 3) != SQL_SUCCESS)
            return false;
        uint64_t mark = marks_[0];
        if (Fetch(SQL_FETCH_FIRST) != SQL_SUCCESS)
            return false;
        SQLSetStmtAttr(h_, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0);
        return Fetch(SQL_FETCH_BOOKMARK) == SQL_SUCCESS && ids_[0] == 3;
    }
    bool Lock(SQLUSMALLINT lock)
    {
        return Open() == SQL_SUCCESS && Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS &&
               Op(SQLSetPos(h_, 1, SQL_POSITION, lock)) == SQL_SUCCESS;
    }
    bool Position()
    {
        if (Open() != SQL_SUCCESS || Fetch(SQL_FETCH_NEXT) != SQL_SUCCESS ||
            Op(SQLSetPos(h_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE)) != SQL_SUCCESS)
            return false;
        SQLINTEGER v = 0;
        return SQLGetData(h_, 1, SQL_C_LONG, &v, 0, nullptr) == SQL_SUCCESS && v == 2;
    }
    bool Refresh()
    {
        if (Open() != SQL_SUCCESS || Fetch(SQL_FETCH_NEXT) != SQL_SUCCESS)
            return false;
        ids_[0] = 0;
        return Op(SQLSetPos(h_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE)) == SQL_SUCCESS && ids_[0] == 1;
    }
    // Row 1 renamed through SQLSetPos.
    bool Update() { return Renamed() && NameOf(1) == "upd"; }
    bool Delete()
    {
        return Changeable() && Op(SQLSetPos(h_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE)) == SQL_SUCCESS && NameOf(1).empty();
    }
    // A positioned statement on another statement of the connection.
    bool Positioned(const char* sql)
    {
        if (!Changeable())
            return false;
        SQLSetCursorName(h_, (SQLCHAR*)"PC", SQL_NTS);
        SQLHSTMT u = s_.NewStmt();
        return SQLExecDirect(u, (SQLCHAR*)sql, SQL_NTS) == SQL_SUCCESS;
    }
    bool SelectForUpdate()
    {
        return Open(SQL_CONCUR_LOCK, 2, false, "SELECT id, name FROM t FOR UPDATE") == SQL_SUCCESS &&
               Attr(SQL_ATTR_CURSOR_TYPE) == type_ && Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS;
    }
    bool BulkAdd()
    {
        if (!Changeable())
            return false;
        Put(0, 50);
        Put(1, 51);
        return Op(SQLBulkOperations(h_, SQL_ADD)) == SQL_SUCCESS && NameOf(51) == "a51";
    }
    // The operations by bookmark are tried whenever a rowset was fetched,
    // bookmarks granted or not, so that a cursor without them shows that
    // it refuses them.
    bool BulkUpdate()
    {
        const bool ready = Changeable(true);
        strcpy(names_[1], "b2");
        nameLens_[1] = SQL_NTS;
        idLens_[0] = idLens_[1] = SQL_COLUMN_IGNORE;
        return Op(SQLBulkOperations(h_, SQL_UPDATE_BY_BOOKMARK)) == SQL_SUCCESS && ready && NameOf(2) == "b2";
    }
    bool BulkDelete()
    {
        const bool ready = Changeable(true);
        return Op(SQLBulkOperations(h_, SQL_DELETE_BY_BOOKMARK)) == SQL_SUCCESS && ready && NameOf(2).empty();
    }
    bool BulkFetch()
    {
        const bool open = Open(SQL_CONCUR_READ_ONLY, 2, true) == SQL_SUCCESS;
        const bool ready = Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS && open;
        std::swap(marks_[0], marks_[1]);
        ids_[0] = ids_[1] = 0;
        return Op(SQLBulkOperations(h_, SQL_FETCH_BY_BOOKMARK)) == SQL_SUCCESS && ready && ids_[0] == 2 && ids_[1] == 1;
    }

    // SQL_ATTR_CURSOR_ATTRIBUTES2 capabilities.
    bool Concurrency(SQLULEN c)
    {
        return Open(c) == SQL_SUCCESS && Attr(SQL_ATTR_CONCURRENCY) == c && Attr(SQL_ATTR_CURSOR_TYPE) == type_;
    }
    // A row the cursor added is among its rows at the next fetch.
    bool SeesOwnAddition()
    {
        if (!Changeable(false, kMax))
            return false;
        Put(0, 50);
        if (SQLSetPos(h_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS || Fetch(SQL_FETCH_FIRST) != SQL_SUCCESS)
            return false;
        for (SQLULEN k = 0; k < fetched_; ++k)
            if (ids_[k] == 50)
                return true;
        return false;
    }
    // A row the cursor deleted is gone at the next fetch, not a hole.
    bool DeletionLeavesNoHole()
    {
        if (!Changeable(false, kMax) || SQLSetPos(h_, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS ||
            Fetch(SQL_FETCH_FIRST) != SQL_SUCCESS)
            return false;
        return fetched_ == kRows - 1 && ids_[0] == 2 && status_[0] == SQL_ROW_SUCCESS;
    }
    // A row the cursor updated shows its new values when the cursor comes
    // back to it.
    bool SeesOwnUpdate()
    {
        return Renamed() && Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS && Fetch(SQL_FETCH_FIRST) == SQL_SUCCESS &&
               ids_[0] == 1 && std::string(names_[0]) == "upd";
    }
    bool MaxRowsSelect()
    {
        if (Open(SQL_CONCUR_READ_ONLY, 2, false, "SELECT id, name FROM t ORDER BY id", 3) != SQL_SUCCESS)
            return false;
        SQLULEN rows = 0;
        while (Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS)
            rows += fetched_;
        return rows == 3;
    }
    // A statement that changes rows changes one.
    bool MaxRowsChange(const char* sql)
    {
        Fresh(1);
        dirty_ = true;
        SQLLEN n = -1;
        return SQL_SUCCEEDED(SQLExecDirect(h_, (SQLCHAR*)sql, SQL_NTS)) && SQLRowCount(h_, &n) == SQL_SUCCESS && n == 1;
    }
    // SQLTables of the three tables reads one.
    bool MaxRowsCatalog()
    {
        Fresh(1);
        if (SQLTables(h_, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, (SQLCHAR*)"TABLE", SQL_NTS) != SQL_SUCCESS)
            return false;
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(h_)))
            ++rows;
        return rows == 1;
    }
    // SQL_DIAG_CURSOR_ROW_COUNT right after the execute: -1 for none, else
    // the count.
    SQLLEN CursorRowCount()
    {
        if (Open() != SQL_SUCCESS)
            return -2;
        SQLLEN n = -1;
        SQLGetDiagField(SQL_HANDLE_STMT, h_, 0, SQL_DIAG_CURSOR_ROW_COUNT, &n, 0, nullptr);
        return n;
    }
    bool Simulate(SQLULEN value)
    {
        return Positioned("UPDATE t SET name = 'cur' WHERE CURRENT OF PC") &&
               SQLSetStmtAttr(h_, SQL_ATTR_SIMULATE_CURSOR, (SQLPOINTER)value, 0) == SQL_SUCCESS;
    }

    // The answer of the positioned or bulk operation the last try made
    // (kNotTried when its setup failed first).
    static constexpr SQLRETURN kNotTried = 99;
    SQLRETURN LastOp() const { return op_; }

private:
    SQLRETURN Op(SQLRETURN rc)
    {
        op_ = rc;
        return rc;
    }

    void Drop()
    {
        if (h_ != nullptr)
            SQLFreeHandle(SQL_HANDLE_STMT, h_);
        h_ = nullptr;
    }

    // A new statement of the type tried, with SQL_ATTR_MAX_ROWS maxRows, on
    // t as it was first written.
    void Fresh(SQLULEN maxRows = 0)
    {
        Drop();
        op_ = kNotTried;
        if (dirty_)
            Reset();
        dirty_ = false;
        SQLAllocHandle(SQL_HANDLE_STMT, s_.dbc, &h_);
        SQLSetStmtAttr(h_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type_, 0);
        SQLSetStmtAttr(h_, SQL_ATTR_MAX_ROWS, (SQLPOINTER)maxRows, 0);
    }

    // t as it was first written (a try that may change it marks it dirty).
    void Reset()
    {
        SQLHSTMT w = other_.stmt;
        SQLFreeStmt(w, SQL_CLOSE);
        SQLExecDirect(w, (SQLCHAR*)"DELETE FROM t", SQL_NTS);
        for (int i = 1; i <= kRows; ++i) {
            const std::string sql = "INSERT INTO t VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')";
            SQLExecDirect(w, (SQLCHAR*)sql.c_str(), SQL_NTS);
        }
        SQLFreeStmt(w, SQL_CLOSE);
    }

    // sql run on a fresh statement of the type tried, with the concurrency,
    // rowset size and bookmarks given; id, name (and the bookmark) bound.
    SQLRETURN Open(SQLULEN concurrency = SQL_CONCUR_READ_ONLY, SQLULEN size = 2, bool bookmarks = false,
                   const char* sql = "SELECT id, name FROM t ORDER BY id", SQLULEN maxRows = 0)
    {
        Fresh(maxRows);
        SQLSetStmtAttr(h_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0);
        SQLSetStmtAttr(h_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)size, 0);
        SQLSetStmtAttr(h_, SQL_ATTR_ROW_STATUS_PTR, status_, 0);
        SQLSetStmtAttr(h_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
        if (bookmarks)
            SQLSetStmtAttr(h_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
        const SQLRETURN rc = SQLExecDirect(h_, (SQLCHAR*)sql, SQL_NTS);
        SQLBindCol(h_, 1, SQL_C_LONG, ids_, 0, idLens_);
        SQLBindCol(h_, 2, SQL_C_CHAR, names_, sizeof names_[0], nameLens_);
        if (bookmarks)
            SQLBindCol(h_, 0, SQL_C_UBIGINT, marks_, sizeof marks_[0], nullptr);
        return rc;
    }

    SQLRETURN Fetch(SQLSMALLINT orientation, SQLLEN offset = 0)
    {
        memset(ids_, 0, sizeof ids_);
        memset(names_, 0, sizeof names_);
        fetched_ = 0;
        return SQLFetchScroll(h_, orientation, offset);
    }

    SQLULEN Attr(SQLINTEGER attr)
    {
        SQLULEN v = 0;
        SQLGetStmtAttr(h_, attr, &v, 0, nullptr);
        return v;
    }

    // The first rowset fetched on a cursor of values concurrency (with
    // bookmarks if asked) granted as asked, for a change.
    bool Changeable(bool bookmarks = false, SQLULEN size = 2)
    {
        const bool open = Open(SQL_CONCUR_VALUES, size, bookmarks) == SQL_SUCCESS;
        dirty_ = true;
        return Fetch(SQL_FETCH_NEXT) == SQL_SUCCESS && open;
    }

    // Row 1 renamed "upd" through SQLSetPos, its id left out.
    bool Renamed()
    {
        if (!Changeable())
            return false;
        strcpy(names_[0], "upd");
        nameLens_[0] = SQL_NTS;
        idLens_[0] = SQL_COLUMN_IGNORE;
        return Op(SQLSetPos(h_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE)) == SQL_SUCCESS;
    }

    // Row k of the buffers becomes (id, "a<id>").
    void Put(int k, int id)
    {
        ids_[k] = id;
        idLens_[k] = 0;
        snprintf(names_[k], sizeof names_[k], "a%d", id);
        nameLens_[k] = SQL_NTS;
    }

    // The name of row id read on the other connection ("" when there is
    // none).
    std::string NameOf(int id)
    {
        SQLHSTMT r = other_.stmt;
        SQLFreeStmt(r, SQL_CLOSE);
        const std::string sql = "SELECT name FROM t WHERE id = " + std::to_string(id);
        char name[21] = {};
        SQLLEN len = 0;
        if (SQLExecDirect(r, (SQLCHAR*)sql.c_str(), SQL_NTS) != SQL_SUCCESS || SQLFetch(r) != SQL_SUCCESS ||
            !SQL_SUCCEEDED(SQLGetData(r, 1, SQL_C_CHAR, name, sizeof name, &len)))
            name[0] = '\0';
        SQLFreeStmt(r, SQL_CLOSE);
        return name;
    }

    Session& s_;
    Session& other_;
    SQLULEN type_;
    SQLHSTMT h_ = nullptr;
    SQLINTEGER ids_[kMax] = {};
    SQLLEN idLens_[kMax] = {};
    char names_[kMax][21] = {};
    SQLLEN nameLens_[kMax] = {};
    uint64_t marks_[kMax] = {};
    SQLUSMALLINT status_[kMax] = {};
    SQLULEN fetched_ = 0;
    bool dirty_ = true;
    SQLRETURN op_ = kNotTried;
};

struct Capability {
    uint32_t bit;
    const char* name;
    bool works;
    // A positioned, lock or bulk operation: its answer (refused, SQL_ERROR,
    // when not advertised).
    SQLRETURN op = SQL_SUCCESS;
    bool refusable = false;
};

struct Kind {
    SQLULEN type;
    SQLUSMALLINT attributes1;
    SQLUSMALLINT attributes2;
    const char* name;
};

const Kind kKinds[] = {
    {SQL_CURSOR_FORWARD_ONLY, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, "forward-only"},
    {SQL_CURSOR_STATIC, SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2, "static"},
    {SQL_CURSOR_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2, "keyset-driven"},
    {SQL_CURSOR_DYNAMIC, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, "dynamic"},
};

SQLUINTEGER Info(Session& s, SQLUSMALLINT type)
{
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetInfo(s.dbc, type, &v, sizeof v, nullptr), SQL_SUCCESS) << type;
    return v;
}

TEST(CursorInfo, EachKindAdvertisesWhatItServes)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))",
                           "CREATE TABLE u1 (a INTEGER)", "CREATE TABLE u2 (a INTEGER)"}));
    Session other(SQL_OV_ODBC3, s.db);
    ASSERT_TRUE(other.ok);
    // What the scrollable kinds' attributes say of concurrency and of their
    // own changes.
    uint32_t scrollConcurrency = 0;
    uint32_t ownChanges = SQL_CA2_SENSITIVITY_ADDITIONS | SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_UPDATES;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Tryer t(s, other, kind.type);
        const SQLLEN count = t.CursorRowCount();
        const Capability first[] = {
            {SQL_CA1_NEXT, "NEXT", t.Next()},
            {SQL_CA1_ABSOLUTE, "ABSOLUTE", t.Absolute()},
            {SQL_CA1_RELATIVE, "RELATIVE", t.Relative()},
            {SQL_CA1_BOOKMARK, "BOOKMARK", t.Bookmark()},
            {SQL_CA1_LOCK_NO_CHANGE, "LOCK_NO_CHANGE", t.Lock(SQL_LOCK_NO_CHANGE), t.LastOp(), true},
            {SQL_CA1_LOCK_EXCLUSIVE, "LOCK_EXCLUSIVE", t.Lock(SQL_LOCK_EXCLUSIVE), t.LastOp(), true},
            {SQL_CA1_LOCK_UNLOCK, "LOCK_UNLOCK", t.Lock(SQL_LOCK_UNLOCK), t.LastOp(), true},
            {SQL_CA1_POS_POSITION, "POS_POSITION", t.Position(), t.LastOp(), true},
            {SQL_CA1_POS_UPDATE, "POS_UPDATE", t.Update(), t.LastOp(), true},
            {SQL_CA1_POS_DELETE, "POS_DELETE", t.Delete(), t.LastOp(), true},
            {SQL_CA1_POS_REFRESH, "POS_REFRESH", t.Refresh(), t.LastOp(), true},
            {SQL_CA1_POSITIONED_UPDATE, "POSITIONED_UPDATE",
             t.Positioned("UPDATE t SET name = 'cur' WHERE CURRENT OF PC")},
            {SQL_CA1_POSITIONED_DELETE, "POSITIONED_DELETE", t.Positioned("DELETE FROM t WHERE CURRENT OF PC")},
            {SQL_CA1_SELECT_FOR_UPDATE, "SELECT_FOR_UPDATE", t.SelectForUpdate()},
            {SQL_CA1_BULK_ADD, "BULK_ADD", t.BulkAdd(), t.LastOp(), true},
            {SQL_CA1_BULK_UPDATE_BY_BOOKMARK, "BULK_UPDATE_BY_BOOKMARK", t.BulkUpdate(), t.LastOp(), true},
            {SQL_CA1_BULK_DELETE_BY_BOOKMARK, "BULK_DELETE_BY_BOOKMARK", t.BulkDelete(), t.LastOp(), true},
            {SQL_CA1_BULK_FETCH_BY_BOOKMARK, "BULK_FETCH_BY_BOOKMARK", t.BulkFetch(), t.LastOp(), true},
        };
        const Capability second[] = {
            {SQL_CA2_READ_ONLY_CONCURRENCY, "READ_ONLY_CONCURRENCY", t.Concurrency(SQL_CONCUR_READ_ONLY)},
            {SQL_CA2_LOCK_CONCURRENCY, "LOCK_CONCURRENCY", t.Concurrency(SQL_CONCUR_LOCK)},
            {SQL_CA2_OPT_ROWVER_CONCURRENCY, "OPT_ROWVER_CONCURRENCY", t.Concurrency(SQL_CONCUR_ROWVER)},
            {SQL_CA2_OPT_VALUES_CONCURRENCY, "OPT_VALUES_CONCURRENCY", t.Concurrency(SQL_CONCUR_VALUES)},
            {SQL_CA2_SENSITIVITY_ADDITIONS, "SENSITIVITY_ADDITIONS", t.SeesOwnAddition()},
            {SQL_CA2_SENSITIVITY_DELETIONS, "SENSITIVITY_DELETIONS", t.DeletionLeavesNoHole()},
            {SQL_CA2_SENSITIVITY_UPDATES, "SENSITIVITY_UPDATES", t.SeesOwnUpdate()},
            {SQL_CA2_MAX_ROWS_SELECT, "MAX_ROWS_SELECT", t.MaxRowsSelect()},
            {SQL_CA2_MAX_ROWS_INSERT, "MAX_ROWS_INSERT", t.MaxRowsChange("INSERT INTO t SELECT id + 100, name FROM t")},
            {SQL_CA2_MAX_ROWS_DELETE, "MAX_ROWS_DELETE", t.MaxRowsChange("DELETE FROM t WHERE id > 5")},
            {SQL_CA2_MAX_ROWS_UPDATE, "MAX_ROWS_UPDATE", t.MaxRowsChange("UPDATE t SET name = 'm'")},
            {SQL_CA2_MAX_ROWS_CATALOG, "MAX_ROWS_CATALOG", t.MaxRowsCatalog()},
            {SQL_CA2_CRC_EXACT, "CRC_EXACT", count == kRows},
            {SQL_CA2_CRC_APPROXIMATE, "CRC_APPROXIMATE", count > 0 && count != kRows},
            {SQL_CA2_SIMULATE_NON_UNIQUE, "SIMULATE_NON_UNIQUE", t.Simulate(SQL_SC_NON_UNIQUE)},
            {SQL_CA2_SIMULATE_TRY_UNIQUE, "SIMULATE_TRY_UNIQUE", t.Simulate(SQL_SC_TRY_UNIQUE)},
            {SQL_CA2_SIMULATE_UNIQUE, "SIMULATE_UNIQUE", t.Simulate(SQL_SC_UNIQUE)},
        };
        const bool forward = kind.type == SQL_CURSOR_FORWARD_ONLY;
        // Kept back by a forward-only cursor though accepted: FOR UPDATE,
        // which the database takes and locks nothing by.
        const uint32_t keptBack = forward ? SQL_CA1_SELECT_FOR_UPDATE : 0;
        const SQLUINTEGER a1 = Info(s, kind.attributes1);
        for (const Capability& c : first) {
            const bool advertised = (a1 & c.bit) != 0;
            if ((keptBack & c.bit) != 0) {
                EXPECT_FALSE(advertised) << c.name;
                EXPECT_TRUE(c.works) << c.name;
            } else {
                EXPECT_EQ(advertised, c.works) << c.name;
            }
            // An operation not advertised is refused, not half done.
            if (c.refusable && !advertised) {
                EXPECT_EQ(c.op, SQL_ERROR) << c.name << " not advertised";
            }
        }
        const SQLUINTEGER a2 = Info(s, kind.attributes2);
        for (const Capability& c : second)
            EXPECT_EQ((a2 & c.bit) != 0, c.works) << c.name;
        if (forward) {
            EXPECT_EQ(a1, static_cast<SQLUINTEGER>(SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION));
        } else {
            scrollConcurrency |= a2 & (SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY |
                                       SQL_CA2_OPT_ROWVER_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY);
        }
        if (kind.type == SQL_CURSOR_STATIC || kind.type == SQL_CURSOR_KEYSET_DRIVEN)
            ownChanges &= a2;
    }
    // The ODBC 2 answers of the same.
    EXPECT_EQ(Info(s, SQL_SCROLL_CONCURRENCY), static_cast<SQLUINTEGER>(scrollConcurrency));  // same bits
    SQLUINTEGER sensitivity = 0;
    if ((ownChanges & SQL_CA2_SENSITIVITY_ADDITIONS) != 0)
        sensitivity |= SQL_SS_ADDITIONS;
    if ((ownChanges & SQL_CA2_SENSITIVITY_DELETIONS) != 0)
        sensitivity |= SQL_SS_DELETIONS;
    if ((ownChanges & SQL_CA2_SENSITIVITY_UPDATES) != 0)
        sensitivity |= SQL_SS_UPDATES;
    EXPECT_EQ(Info(s, SQL_STATIC_SENSITIVITY), sensitivity);
    // SQLGetData after SQLSetPos within a rowset of any kind.
    EXPECT_NE(Info(s, SQL_GETDATA_EXTENSIONS) & SQL_GD_BLOCK, 0u);
}

}  // namespace

}  // namespace cursor_info_test
