// Statement helpers of the end-to-end tests: a connected environment,
// connection and statement on a fresh database, and small helpers to run SQL
// and read diagnostics.
//
//   kv::Session s;                       // ODBC 3, fresh database
//   ASSERT_EQ(s.Exec("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS);
//   kv::Session s2(SQL_OV_ODBC2);        // ODBC 2 environment
//   SQLHSTMT other = s.NewStmt();        // freed with the session
//
// Only add to this file; what is here is used by several test files.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvtest.h"

namespace kv {

// First diagnostic record of a handle: SQLSTATE ("" when none) and message.
struct DiagRec {
    std::string state;
    std::string message;
    SQLINTEGER native = 0;
};

inline DiagRec FirstDiagOf(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {0}, msg[2048] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    DiagRec d;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, msg, sizeof msg, &len))) {
        d.state = reinterpret_cast<char*>(state);
        d.message = reinterpret_cast<char*>(msg);
        d.native = native;
    }
    return d;
}

// SQLSTATE of the first diagnostic record of a statement ("" when none).
inline std::string StmtState(SQLHSTMT stmt) { return FirstDiagOf(SQL_HANDLE_STMT, stmt).state; }

// A statement call's answer as text: "ok", "ok+<SQLSTATE>" for success with
// information, "no data", else the SQLSTATE of its failure.
inline std::string Outcome(SQLHSTMT stmt, SQLRETURN rc)
{
    if (rc == SQL_SUCCESS)
        return "ok";
    if (rc == SQL_SUCCESS_WITH_INFO)
        return "ok+" + StmtState(stmt);
    if (rc == SQL_NO_DATA)
        return "no data";
    return StmtState(stmt);
}

// An environment of the given ODBC version, a connection to a database file
// (a fresh one unless given) and one statement. Everything is freed by the
// destructor. `ok` tells whether the connect and the allocation succeeded.
struct Session {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    std::string db;
    bool ok = false;
    std::vector<SQLHSTMT> extra;

    // `driver`: a DRIVER value in place of the registered description (e.g.
    // DriverLibrary()).
    explicit Session(long version = SQL_OV_ODBC3, const std::string& dbPath = "", const std::string& extraConn = "",
                     const std::string& driver = "")
        : db(dbPath.empty() ? FreshDb("stmt") : dbPath)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        std::string cs =
            driver.empty() ? ConnStr(db, extraConn) : "DRIVER={" + driver + "};DATABASENAME=" + db + ";" + extraConn;
        SQLRETURN rc =
            SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc))
            return;
        ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        for (SQLHSTMT h : extra)
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        if (stmt != nullptr)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc != nullptr) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env != nullptr)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // A further statement on the connection, freed with the session.
    SQLHSTMT NewStmt()
    {
        SQLHSTMT h = nullptr;
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h)))
            extra.push_back(h);
        return h;
    }

    // Closes the statement's cursor (if any) and runs sql with SQLExecDirect.
    SQLRETURN Exec(const std::string& sql, SQLHSTMT on = nullptr)
    {
        SQLHSTMT h = on != nullptr ? on : stmt;
        SQLFreeStmt(h, SQL_CLOSE);
        return SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    }

    // Runs several statements; true when all succeeded.
    bool ExecAll(const std::vector<std::string>& sqls)
    {
        for (const auto& s : sqls)
            if (!SQL_SUCCEEDED(Exec(s)))
                return false;
        SQLFreeStmt(stmt, SQL_CLOSE);
        return true;
    }

    // Runs UTF-8 sql holding non-ASCII text: as UTF-16 through SQLExecDirectW
    // to the Unicode driver, as it stands through SQLExecDirect to the ANSI
    // driver, so the driver manager never converts it by its locale.
    SQLRETURN ExecUtf8(const std::string& sql, SQLHSTMT on = nullptr)
    {
        SQLHSTMT h = on != nullptr ? on : stmt;
        SQLFreeStmt(h, SQL_CLOSE);
        if (!Unicode())
            return SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
        std::u16string w = Utf16(sql);
        return SQLExecDirectW(h, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS);
    }

    // UTF-8 to UTF-16 (well-formed input).
    static std::u16string Utf16(const std::string& s)
    {
        std::u16string out;
        for (size_t i = 0; i < s.size();) {
            auto c = static_cast<unsigned char>(s[i]);
            uint32_t cp;
            int n;
            if (c < 0x80) {
                cp = c;
                n = 1;
            } else if (c < 0xE0) {
                cp = c & 0x1F;
                n = 2;
            } else if (c < 0xF0) {
                cp = c & 0x0F;
                n = 3;
            } else {
                cp = c & 0x07;
                n = 4;
            }
            for (int k = 1; k < n && i + k < s.size(); ++k)
                cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            i += n;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (cp >> 10));
                out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                out += static_cast<char16_t>(cp);
            }
        }
        return out;
    }

    // First diagnostic of the session's statement (or of `on`).
    DiagRec Diag(SQLHSTMT on = nullptr) { return FirstDiagOf(SQL_HANDLE_STMT, on != nullptr ? on : stmt); }
};

}  // namespace kv
