// Statement entry points of the execute road: SQLPrepare, SQLExecDirect,
// SQLExecute, the parameter bindings (SQLBindParameter, SQLSetParam),
// SQLNumParams, the cursor name and SQLNativeSql. The statement layer
// (stmt/stmt_exec.h) does the work; these check the arguments, copy the
// texts and write the outputs.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/conn.h"
#include "drv_pro9/drv_pro9.h"
#include "stmt/stmt.h"
#include "stmt/stmt_conv.h"
#include "stmt/stmt_exec.h"

namespace {

// The SQL types of ODBC 3 and 2 (concise codes, intervals included).
bool KnownSqlType(int16_t type)
{
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_GUID:
        return true;
    default:
        return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND;
    }
}

// The C types of ODBC 3 and 2 and SQL_C_DEFAULT. One the driver does not
// convert is still known: its binding fails with 07006, not HY003.
bool KnownCType(int16_t type)
{
    return FindCType(type) != nullptr || (type >= SQL_C_INTERVAL_YEAR && type <= SQL_C_INTERVAL_MINUTE_TO_SECOND);
}

// A copy of an input text: length >= 0 bytes or SQL_NTS. False for a null
// text, another negative length, or a NUL inside the given length that has
// text after it: the layers below read a text up to its first NUL, so such a
// text would run only its first part. NULs that only pad the end (a length
// that counts the terminator) are dropped.
bool CopyText(const SQLCHAR* text, long length, std::string* out)
{
    if (text == nullptr || (length < 0 && length != SQL_NTS))
        return false;
    const char* t = reinterpret_cast<const char*>(text);
    if (length == SQL_NTS) {
        out->assign(t);
        return true;
    }
    out->assign(t, static_cast<size_t>(length));
    size_t nul = out->find('\0');
    if (nul == std::string::npos)
        return true;
    if (out->find_first_not_of('\0', nul) != std::string::npos)
        return false;
    out->resize(nul);
    return true;
}

SQLSMALLINT ClampSmall(long n) { return static_cast<SQLSMALLINT>(n > 32767 ? 32767 : n); }

// Largest buffer the 16-bit text slots (9, 17) fill.
constexpr uint16_t kSlotTextMax = 65535;

}  // namespace

// ---------------------------------------------------------------------------
// Prepare and execute
// ---------------------------------------------------------------------------

// The statement text of a call, traced, then prepared: the prepare's code
// (negative: failed) and whether the text could be taken at all.
static bool TakeAndPrepare(StmtRecord* stmt, SQLCHAR* text, long length, int* rc)
{
    std::string sql;
    if (!CopyText(text, length, &sql)) {
        SetError(stmt, ERR_S1090);
        return false;
    }
    if (TraceOn())
        Trace("  [%s]", sql.c_str());
    *rc = PrepareStatement(stmt, sql.c_str());
    return true;
}

SQLRETURN DoPrepare(StmtRecord* stmt, SQLCHAR* text, long length, int width)
{
    (void)width;
    int rc = 0;
    if (!TakeAndPrepare(stmt, text, length, &rc) || rc < 0)
        return SQL_ERROR;
    stmt->exec->direct = false;
    return rc == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN DoExecDirect(StmtRecord* stmt, SQLCHAR* text, long length, int width)
{
    (void)width;
    int prc = 0;
    if (!TakeAndPrepare(stmt, text, length, &prc) || prc < 0)
        return SQL_ERROR;
    stmt->exec->direct = true;
    SQLRETURN rc = StmtExecute(stmt);
    // A cursor option changed by the prepare stays visible as 01S02.
    if (prc == 1 && rc == SQL_SUCCESS) {
        stmt->error = ERR_01S02;
        rc = SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

SQLRETURN DoExecute(StmtRecord* stmt) { return StmtExecutePrepared(stmt); }

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

SQLRETURN DoBindParameter(StmtRecord* stmt, unsigned par, int ioType, int cType, int sqlType, unsigned long colDef,
                          int scale, SQLPOINTER value, long bufLen, SQLLEN* ind)
{
    if (!KnownCType(static_cast<int16_t>(cType)))
        return SetError(stmt, ERR_S1003);
    if (!KnownSqlType(static_cast<int16_t>(sqlType)))
        return SetError(stmt, ERR_S1004);
    return StmtBindParameter(stmt, par & 0xFFFF, static_cast<unsigned>(ioType & 0xFFFF), static_cast<int16_t>(cType),
                             static_cast<int16_t>(sqlType), colDef, static_cast<int16_t>(scale), value, bufLen, ind,
                             ind);
}

SQLRETURN DoSetParam(StmtRecord* stmt, unsigned par, int cType, int sqlType, unsigned long colDef, int scale,
                     SQLPOINTER value, SQLLEN* ind)
{
    if (value == nullptr && ind == nullptr)
        return SetError(stmt, ERR_S1009);
    if (static_cast<int16_t>(scale) < 0)
        return SetError(stmt, ERR_S1094);
    // The ODBC 1 binding knows no SQL_C_NUMERIC (its structure needs the
    // descriptor's precision and scale) and none of the later C types.
    switch (static_cast<int16_t>(cType)) {
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
    case SQL_C_ULONG:
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_GUID:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_CHAR:
    case SQL_C_BINARY:
    case SQL_C_WCHAR:
    case SQL_C_DEFAULT:
        break;
    default:
        return SetError(stmt, ERR_07006);
    }
    // ODBC 1 binding: an input parameter; the buffer length is not known.
    return StmtBindParameter(stmt, par & 0xFFFF, SQL_PARAM_INPUT, static_cast<int16_t>(cType),
                             static_cast<int16_t>(sqlType), colDef, static_cast<int16_t>(scale), value, 0, ind, ind);
}

SQLRETURN DoNumParams(StmtRecord* stmt, SQLSMALLINT* count)
{
    int rc = StmtNumParams(stmt, count);
    return rc != 0 ? SetError(stmt, static_cast<uint32_t>(rc)) : SQL_SUCCESS;
}

// ---------------------------------------------------------------------------
// Cursor name
// ---------------------------------------------------------------------------

SQLRETURN DoGetCursorName(StmtRecord* stmt, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen, int width)
{
    if (bufLen < 0)
        return SetError(stmt, ERR_S1090);
    // The agent fills a buffer of its own size; a name it had to cut is
    // asked for again with the largest buffer.
    std::string scratch(256, '\0');
    uint16_t got = 0;
    int rc = OpCall(stmt->agent, &OpTable::GetCursorName, stmt->agentCursor, scratch.data(),
                    static_cast<uint16_t>(scratch.size()), &got);
    if (rc == ERR_01004) {
        scratch.assign(kSlotTextMax, '\0');
        rc = OpCall(stmt->agent, &OpTable::GetCursorName, stmt->agentCursor, scratch.data(), kSlotTextMax, &got);
    }
    if (rc != 0 && rc != ERR_01004) {
        StmtGetAgentErrors(stmt);
        return SetError(stmt, static_cast<uint32_t>(rc));
    }
    long full = 0;
    int cut = TextOut(scratch.c_str(), SQL_NTS, name, bufLen, TU_CHARS, width, &full);
    if (nameLen != nullptr)
        *nameLen = ClampSmall(full);
    if (cut == 1 || rc == ERR_01004) {
        stmt->error = ERR_01004;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SQLRETURN DoSetCursorName(StmtRecord* stmt, SQLCHAR* name, int length, int width)
{
    (void)width;
    std::string text;
    if (name == nullptr)
        return SetError(stmt, ERR_S1009);
    if (!CopyText(name, length, &text))
        return SetError(stmt, ERR_S1090);
    if (TraceOn())
        Trace("SetCursorName [%s]\n", text.c_str());
    int rc = OpCall(stmt->agent, &OpTable::SetCursorName, stmt->agentCursor, text.c_str());
    if (rc != 0) {
        StmtGetAgentErrors(stmt);
        return SetError(stmt, static_cast<uint32_t>(rc));
    }
    return SQL_SUCCESS;
}

// ---------------------------------------------------------------------------
// Native SQL (on a connection)
// ---------------------------------------------------------------------------

SQLRETURN DoNativeSql(DbcRecord* dbc, SQLCHAR* in, long inLen, SQLPOINTER out, long outMax, SQLINTEGER* outLen,
                      int width)
{
    if (in == nullptr)
        return SetError(dbc, ERR_S1009);
    std::string text;
    if (!CopyText(in, inLen, &text) || outMax < 0)
        return SetError(dbc, ERR_S1090);
    if (dbc->state != 2)
        return SetError(dbc, ERR_08003);
    std::string scratch;
    try {
        scratch.assign(kSlotTextMax, '\0');
    } catch (...) {
        return SetError(dbc, ERR_S1001);
    }
    uint16_t got = 0;
    int rc = OpCall(&dbc->agent, &OpTable::NativeSql, dbc->agentConn, text.c_str(), scratch.data(), kSlotTextMax, &got);
    if (rc != 0 && rc != ERR_01004) {
        CN_GetAgentErrorsTo(dbc, nullptr);
        return SetError(dbc, static_cast<uint32_t>(rc));
    }
    long full = 0;
    int cut = TextOut(scratch.c_str(), SQL_NTS, out, outMax, TU_CHARS, width, &full);
    if (outLen != nullptr)
        *outLen = static_cast<SQLINTEGER>(full);
    if (cut == 1 || rc == ERR_01004) {
        dbc->error = ERR_01004;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}
