// The exported ODBC entry points.
//
// Both deliverables export the entries without text. The Unicode deliverable
// (DRV_UNICODE=1) exports the wide entries, which convert their input texts
// from UTF-16 to UTF-8; the ANSI deliverable exports the narrow ones, which
// pass everything unchanged. Output texts go through unchanged in both: the
// implementation writes them for the width it is given (see driver/calls.h).
//
// Every entry only picks its row and converts its arguments to the row's
// signature: Enter/EnterNoHandle check that at compile time.
#include <cstdlib>

#include "driver/driver.h"
#include "util/util.h"

namespace {

// The diagnostic calls pick their row by the handle they are given; the
// narrow and the wide rows differ in name only.
SQLRETURN ErrorBy(int width, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLPOINTER state, SQLINTEGER* native,
                  SQLPOINTER msg, SQLSMALLINT max, SQLSMALLINT* len)
{
    const bool w = width == 'W';
    if (stmt != nullptr)
        return Enter(w ? TC_ErrorStmtW : TC_ErrorStmt, stmt, state, native, msg, max, len, width);
    if (dbc != nullptr)
        return Enter(w ? TC_ErrorDbcW : TC_ErrorDbc, dbc, state, native, msg, max, len, width);
    if (env != nullptr)
        return Enter(w ? TC_ErrorEnvW : TC_ErrorEnv, env, state, native, msg, max, len, width);
    return SQL_INVALID_HANDLE;
}

SQLRETURN DiagRecBy(int width, SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLPOINTER state, SQLINTEGER* native,
                    SQLPOINTER msg, SQLSMALLINT max, SQLSMALLINT* len)
{
    const bool w = width == 'W';
    switch (type) {
    case SQL_HANDLE_ENV:
        return Enter(w ? TC_GetDiagRecEnvW : TC_GetDiagRecEnv, h, rec, state, native, msg, max, len, width);
    case SQL_HANDLE_DBC:
        return Enter(w ? TC_GetDiagRecDbcW : TC_GetDiagRecDbc, h, rec, state, native, msg, max, len, width);
    case SQL_HANDLE_STMT:
        return Enter(w ? TC_GetDiagRecStmtW : TC_GetDiagRecStmt, h, rec, state, native, msg, max, len, width);
    case SQL_HANDLE_DESC:
        return Enter(w ? TC_GetDiagRecDescW : TC_GetDiagRecDesc, h, rec, state, native, msg, max, len, width);
    default:
        return SQL_INVALID_HANDLE;
    }
}

SQLRETURN DiagFieldBy(int width, SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                      SQLSMALLINT max, SQLSMALLINT* len)
{
    const bool w = width == 'W';
    switch (type) {
    case SQL_HANDLE_ENV:
        return Enter(w ? TC_GetDiagFieldEnvW : TC_GetDiagFieldEnv, h, rec, field, value, max, len, width);
    case SQL_HANDLE_DBC:
        return Enter(w ? TC_GetDiagFieldDbcW : TC_GetDiagFieldDbc, h, rec, field, value, max, len, width);
    case SQL_HANDLE_STMT:
        return Enter(w ? TC_GetDiagFieldStmtW : TC_GetDiagFieldStmt, h, rec, field, value, max, len, width);
    case SQL_HANDLE_DESC:
        return Enter(w ? TC_GetDiagFieldDescW : TC_GetDiagFieldDesc, h, rec, field, value, max, len, width);
    default:
        return SQL_INVALID_HANDLE;
    }
}

#if DRV_UNICODE
// Marks a handle's record with an error row after a failure that the entry
// itself detected.
void SetErrorById(uint32_t kind, SQLHANDLE handle, uint32_t row)
{
    if (!TablesReady.load())
        return;
    PlatLock lock(&HandleLock);
    HandleHead* rec = LookupRecord(kind, HandleId(handle));
    DbcRecord* dbc = OwningDbc(rec);
    // A record inside a call on another thread is left alone.
    if (rec != nullptr && (dbc == nullptr || dbc->busy == nullptr))
        rec->error = row;
}

// One input text of a wide entry, converted to UTF-8 for the call.
class WideText {
public:
    // `wholeText`: a statement text, which must not hold a NUL with text
    // after it inside its given length (the terminated copy would run only
    // the part before the NUL); such a text gets an invalid length, which
    // the implementation refuses.
    WideText(const SQLWCHAR* text, long length, bool wholeText = false)
    {
        length_ = length;
        if (text == nullptr)
            return;
        utf8_ = wide_to_utf8_dupn(as_u16(text), length);
        ok_ = utf8_ != nullptr;
        // A valid length becomes SQL_NTS with the terminated copy; an invalid
        // negative one travels on for the implementation to refuse.
        if (length >= 0 || length == SQL_NTS)
            length_ = SQL_NTS;
        if (wholeText && length > 0 && HasInnerNul(as_u16(text), length))
            length_ = kRefusedLength;
    }
    ~WideText() { free(utf8_); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    SQLCHAR* text() const { return reinterpret_cast<SQLCHAR*>(utf8_); }
    long length() const { return length_; }
    int ilength() const { return static_cast<int>(length_); }
    bool ok() const { return ok_; }

private:
    char* utf8_ = nullptr;
    // Negative and not SQL_NTS: refused as an invalid length.
    static constexpr long kRefusedLength = -1;

    // A NUL among the first n units with a unit other than NUL after it.
    static bool HasInnerNul(const char16_t* t, long n)
    {
        long i = 0;
        while (i < n && t[i] != 0)
            ++i;
        for (; i < n; ++i)
            if (t[i] != 0)
                return true;
        return false;
    }

    long length_ = 0;
    bool ok_ = true;
};

// All inputs converted, or S1001 on the handle.
template <class... T>
bool Converted(uint32_t kind, SQLHANDLE handle, const T&... texts)
{
    if ((texts.ok() && ...))
        return true;
    SetErrorById(kind, handle, ERR_S1001);
    return false;
}
#endif

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

// ---------------------------------------------------------------------------
// Entries without text (both deliverables)
// ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* out) { return EnterNoHandle(TC_AllocEnv, out); }

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        return EnterNoHandle(TC_AllocHandle1, out);
    case SQL_HANDLE_DBC:
        return Enter(TC_AllocHandle2, input, out);
    case SQL_HANDLE_STMT:
        return Enter(TC_AllocHandle3, input, out);
    case SQL_HANDLE_DESC:
        return Enter(TC_AllocHandle4, input, out);
    default:
        return SQL_INVALID_HANDLE;
    }
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* out) { return Enter(TC_AllocConnect, env, out); }

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* out) { return Enter(TC_AllocStmt, dbc, out); }

SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) { return Enter(TC_FreeEnv, env); }

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) { return Enter(TC_FreeConnect, dbc); }

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        return Enter(TC_FreeHandle1, handle);
    case SQL_HANDLE_DBC:
        return Enter(TC_FreeHandle2, handle);
    case SQL_HANDLE_STMT:
        return Enter(TC_FreeHandle3, handle);
    case SQL_HANDLE_DESC:
        return Enter(TC_FreeHandle4, handle);
    default:
        return SQL_INVALID_HANDLE;
    }
}

SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT type)
{
    if (!DriverEnsureAttached())
        return SQL_ERROR;
    if (dbc != nullptr && LookupDbc(HandleId(dbc)) != nullptr)
        return Enter(TC_TransactDbc, dbc, type);
    return Enter(TC_TransactEnv, env, type);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    if (!DriverEnsureAttached())
        return SQL_ERROR;
    auto how = static_cast<unsigned>(static_cast<SQLUSMALLINT>(completion));
    switch (type) {
    case SQL_HANDLE_ENV:
        if (handle == nullptr || LookupEnv(HandleId(handle)) == nullptr)
            return SQL_INVALID_HANDLE;
        return Enter(TC_TransactEnv, handle, how);
    case SQL_HANDLE_DBC:
        if (handle == nullptr || LookupDbc(HandleId(handle)) == nullptr)
            return SQL_INVALID_HANDLE;
        return Enter(TC_TransactDbc, handle, how);
    default:
        return SQL_SUCCESS;
    }
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt)
{
    if (!DriverEnsureAttached())
        return SQL_ERROR;
    return DoCancel(HandleId(stmt));
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    return Enter(TC_SetEnvAttr, env, attr, value, length);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* outLen)
{
    return Enter(TC_GetEnvAttr, env, attr, value, bufLen, outLen);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) { return Enter(TC_Disconnect, dbc); }

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT* supported)
{
    return Enter(TC_GetFunctions, dbc, function, supported);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) { return Enter(TC_Fetch, stmt); }

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufLen,
                             SQLLEN* ind)
{
    return Enter(TC_GetData, stmt, col, cType, value, bufLen, ind);
}

SQLRETURN SQL_API SQLSetParam(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN colDef,
                              SQLSMALLINT scale, SQLPOINTER value, SQLLEN* ind)
{
    return Enter(TC_SetParam, stmt, par, cType, sqlType, colDef, scale, value, ind);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT ioType, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN colDef, SQLSMALLINT scale, SQLPOINTER value,
                                   SQLLEN bufLen, SQLLEN* ind)
{
    return Enter(TC_BindParameter, stmt, par, ioType, cType, sqlType, colDef, scale, value, bufLen, ind);
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* value) { return Enter(TC_ParamData, stmt, value); }

SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length)
{
    return Enter(TC_PutData, stmt, data, length);
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT* sqlType, SQLULEN* colDef,
                                   SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    return Enter(TC_DescribeParam, stmt, par, sqlType, colDef, scale, nullable);
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value)
{
    return Enter(TC_SetStmtOption, stmt, option, value);
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value)
{
    return Enter(TC_GetStmtOption, stmt, option, value);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufLen,
                             SQLLEN* ind)
{
    return Enter(TC_BindCol, stmt, col, cType, value, bufLen, ind);
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset)
{
    return Enter(TC_FetchScroll, stmt, orientation, offset);
}

SQLRETURN SQL_API SQLSetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock)
{
    return Enter(TC_SetPos, stmt, row, operation, lock);
}

SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT stmt, SQLSMALLINT operation)
{
    return Enter(TC_BulkOperations, stmt, operation);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) { return Enter(TC_Execute, stmt); }

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT type, SQLLEN row, SQLULEN* rowCount,
                                   SQLUSMALLINT* rowStatus)
{
    return Enter(TC_ExtendedFetch, stmt, type, row, rowCount, rowStatus);
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) { return Enter(TC_CloseCursor, stmt); }

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) { return Enter(TC_FreeStmt, stmt, option); }

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) { return Enter(TC_MoreResults, stmt); }

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) { return Enter(TC_NumParams, stmt, count); }

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) { return Enter(TC_NumResultCols, stmt, count); }

SQLRETURN SQL_API SQLParamOptions(SQLHSTMT stmt, SQLULEN rows, SQLULEN* row)
{
    return Enter(TC_ParamOptions, stmt, rows, row);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) { return Enter(TC_RowCount, stmt, count); }

SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) { return Enter(TC_CopyDesc, source, target); }

SQLRETURN SQL_API SQLSetDescRec(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                                SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* strLen, SQLLEN* ind)
{
    return Enter(TC_SetDescRec, desc, rec, type, subType, length, precision, scale, data, strLen, ind);
}

#if DRV_UNICODE
// ---------------------------------------------------------------------------
// Wide entries (Unicode deliverable)
// ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* msg,
                            SQLSMALLINT max, SQLSMALLINT* len)
{
    return ErrorBy('W', env, dbc, stmt, state, native, msg, max, len);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* msg, SQLSMALLINT max, SQLSMALLINT* len)
{
    return DiagRecBy('W', type, handle, rec, state, native, msg, max, len);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT field,
                                   SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len)
{
    return DiagFieldBy('W', type, handle, rec, field, value, max, len);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLen, SQLWCHAR* out,
                                    SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion)
{
    WideText text(in, inLen);
    if (!Converted(HK_Dbc, dbc, text))
        return SQL_ERROR;
    return Enter(TC_DriverConnectW, dbc, window, text.text(), text.ilength(), out, outMax, outLen, completion, 'W');
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLen, SQLWCHAR* uid, SQLSMALLINT uidLen,
                              SQLWCHAR* pwd, SQLSMALLINT pwdLen)
{
    WideText d(dsn, dsnLen), u(uid, uidLen), p(pwd, pwdLen);
    if (!Converted(HK_Dbc, dbc, d, u, p))
        return SQL_ERROR;
    return Enter(TC_ConnectW, dbc, d.text(), d.ilength(), u.text(), u.ilength(), p.text(), p.ilength(), 'W');
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value)
{
    return Enter(TC_SetConnectOptionW, dbc, option, value, 'W');
}

SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value)
{
    return Enter(TC_GetConnectOptionW, dbc, option, value, 'W');
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    return Enter(TC_SetConnectAttrW, dbc, attr, value, length, 'W');
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                     SQLINTEGER* outLen)
{
    return Enter(TC_GetConnectAttrW, dbc, attr, value, bufLen, outLen, 'W');
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* outLen)
{
    return Enter(TC_GetInfoW, dbc, type, value, bufLen, outLen, 'W');
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR* in, SQLINTEGER inLen, SQLWCHAR* out, SQLINTEGER outMax,
                                SQLINTEGER* outLen)
{
    WideText text(in, inLen, true);
    if (!Converted(HK_Dbc, dbc, text))
        return SQL_ERROR;
    return Enter(TC_NativeSqlW, dbc, text.text(), text.length(), out, outMax, outLen, 'W');
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                  SQLINTEGER* outLen)
{
    return Enter(TC_GetStmtAttrW, stmt, attr, value, bufLen, outLen, 'W');
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    return Enter(TC_SetStmtAttrW, stmt, attr, value, length, 'W');
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) { return Enter(TC_GetTypeInfoW, stmt, type); }

SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER charAttr,
                                    SQLSMALLINT bufLen, SQLSMALLINT* outLen, SQLLEN* numAttr)
{
    return Enter(TC_ColAttributesW, stmt, col, field, charAttr, bufLen, outLen, numAttr, 'W');
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER charAttr,
                                   SQLSMALLINT bufLen, SQLSMALLINT* outLen, SQLLEN* numAttr)
{
    return Enter(TC_ColAttributeW, stmt, col, field, charAttr, bufLen, outLen, numAttr, 'W');
}

#define CATALOG3_W(Name)                                                                                               \
    SQLRETURN SQL_API SQL##Name##W(SQLHSTMT stmt, SQLWCHAR* a, SQLSMALLINT al, SQLWCHAR* b, SQLSMALLINT bl,            \
                                   SQLWCHAR* c, SQLSMALLINT cl)                                                        \
    {                                                                                                                  \
        WideText x(a, al), y(b, bl), z(c, cl);                                                                         \
        if (!Converted(HK_Stmt, stmt, x, y, z))                                                                        \
            return SQL_ERROR;                                                                                          \
        return Enter(TC_##Name##W, stmt, x.text(), x.ilength(), y.text(), y.ilength(), z.text(), z.ilength(), 'W');    \
    }
#define CATALOG4_W(Name)                                                                                               \
    SQLRETURN SQL_API SQL##Name##W(SQLHSTMT stmt, SQLWCHAR* a, SQLSMALLINT al, SQLWCHAR* b, SQLSMALLINT bl,            \
                                   SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* d, SQLSMALLINT dl)                           \
    {                                                                                                                  \
        WideText x(a, al), y(b, bl), z(c, cl), w(d, dl);                                                               \
        if (!Converted(HK_Stmt, stmt, x, y, z, w))                                                                     \
            return SQL_ERROR;                                                                                          \
        return Enter(TC_##Name##W, stmt, x.text(), x.ilength(), y.text(), y.ilength(), z.text(), z.ilength(),          \
                     w.text(), w.ilength(), 'W');                                                                      \
    }
CATALOG4_W(ColumnPrivileges)
CATALOG4_W(Columns)
CATALOG4_W(ProcedureColumns)
CATALOG3_W(PrimaryKeys)
CATALOG3_W(Procedures)
CATALOG3_W(TablePrivileges)
#undef CATALOG3_W
#undef CATALOG4_W

// SQLTables reads a bad length as a NUL-terminated text (DoTables): so is the
// wide text before it is converted.
SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* a, SQLSMALLINT al, SQLWCHAR* b, SQLSMALLINT bl, SQLWCHAR* c,
                             SQLSMALLINT cl, SQLWCHAR* d, SQLSMALLINT dl)
{
    auto fix = [](SQLSMALLINT n) { return n < 0 ? static_cast<long>(SQL_NTS) : static_cast<long>(n); };
    WideText x(a, fix(al)), y(b, fix(bl)), z(c, fix(cl)), w(d, fix(dl));
    if (!Converted(HK_Stmt, stmt, x, y, z, w))
        return SQL_ERROR;
    return Enter(TC_TablesW, stmt, x.text(), x.ilength(), y.text(), y.ilength(), z.text(), z.ilength(), w.text(),
                 w.ilength(), 'W');
}

SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pkCat, SQLSMALLINT pkCatLen, SQLWCHAR* pkSchem,
                                  SQLSMALLINT pkSchemLen, SQLWCHAR* pkTable, SQLSMALLINT pkTableLen, SQLWCHAR* fkCat,
                                  SQLSMALLINT fkCatLen, SQLWCHAR* fkSchem, SQLSMALLINT fkSchemLen, SQLWCHAR* fkTable,
                                  SQLSMALLINT fkTableLen)
{
    WideText a(pkCat, pkCatLen), b(pkSchem, pkSchemLen), c(pkTable, pkTableLen), d(fkCat, fkCatLen),
        e(fkSchem, fkSchemLen), f(fkTable, fkTableLen);
    if (!Converted(HK_Stmt, stmt, a, b, c, d, e, f))
        return SQL_ERROR;
    return Enter(TC_ForeignKeysW, stmt, a.text(), a.ilength(), b.text(), b.ilength(), c.text(), c.ilength(), d.text(),
                 d.ilength(), e.text(), e.ilength(), f.text(), f.ilength(), 'W');
}

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT colType, SQLWCHAR* cat, SQLSMALLINT catLen,
                                     SQLWCHAR* schem, SQLSMALLINT schemLen, SQLWCHAR* table, SQLSMALLINT tableLen,
                                     SQLUSMALLINT scope, SQLUSMALLINT nullable)
{
    WideText a(cat, catLen), b(schem, schemLen), c(table, tableLen);
    if (!Converted(HK_Stmt, stmt, a, b, c))
        return SQL_ERROR;
    return Enter(TC_SpecialColumnsW, stmt, colType, a.text(), a.ilength(), b.text(), b.ilength(), c.text(), c.ilength(),
                 scope, nullable, 'W');
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* schem,
                                 SQLSMALLINT schemLen, SQLWCHAR* table, SQLSMALLINT tableLen, SQLUSMALLINT unique,
                                 SQLUSMALLINT accuracy)
{
    WideText a(cat, catLen), b(schem, schemLen), c(table, tableLen);
    if (!Converted(HK_Stmt, stmt, a, b, c))
        return SQL_ERROR;
    return Enter(TC_StatisticsW, stmt, a.text(), a.ilength(), b.text(), b.ilength(), c.text(), c.ilength(), unique,
                 accuracy, 'W');
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT col, SQLWCHAR* name, SQLSMALLINT bufLen,
                                  SQLSMALLINT* nameLen, SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale,
                                  SQLSMALLINT* nullable)
{
    return Enter(TC_DescribeColW, stmt, col, name, bufLen, nameLen, sqlType, colDef, scale, nullable, 'W');
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* sql, SQLINTEGER length)
{
    WideText text(sql, length, true);
    if (!Converted(HK_Stmt, stmt, text))
        return SQL_ERROR;
    return Enter(TC_ExecDirectW, stmt, text.text(), text.length(), 'W');
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* sql, SQLINTEGER length)
{
    WideText text(sql, length, true);
    if (!Converted(HK_Stmt, stmt, text))
        return SQL_ERROR;
    return Enter(TC_PrepareW, stmt, text.text(), text.length(), 'W');
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen)
{
    return Enter(TC_GetCursorNameW, stmt, name, bufLen, nameLen, 'W');
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length)
{
    WideText text(name, length);
    if (!Converted(HK_Stmt, stmt, text))
        return SQL_ERROR;
    return Enter(TC_SetCursorNameW, stmt, text.text(), text.ilength(), 'W');
}

SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER bufLen, SQLINTEGER* outLen)
{
    return Enter(TC_GetDescFieldW, desc, rec, field, value, bufLen, outLen, 'W');
}

SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER length)
{
    return Enter(TC_SetDescFieldW, desc, rec, field, value, length, 'W');
}

SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC desc, SQLSMALLINT rec, SQLWCHAR* name, SQLSMALLINT bufLen,
                                 SQLSMALLINT* nameLen, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                                 SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    return Enter(TC_GetDescRecW, desc, rec, name, bufLen, nameLen, type, subType, length, precision, scale, nullable,
                 'W');
}

#else
// ---------------------------------------------------------------------------
// Narrow entries (ANSI deliverable)
// ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* msg,
                           SQLSMALLINT max, SQLSMALLINT* len)
{
    return ErrorBy('A', env, dbc, stmt, state, native, msg, max, len);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                                SQLCHAR* msg, SQLSMALLINT max, SQLSMALLINT* len)
{
    return DiagRecBy('A', type, handle, rec, state, native, msg, max, len);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len)
{
    return DiagFieldBy('A', type, handle, rec, field, value, max, len);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLen, SQLCHAR* out,
                                   SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion)
{
    return Enter(TC_DriverConnect, dbc, window, in, inLen, out, outMax, outLen, completion, 'A');
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLen, SQLCHAR* uid, SQLSMALLINT uidLen,
                             SQLCHAR* pwd, SQLSMALLINT pwdLen)
{
    return Enter(TC_Connect, dbc, dsn, dsnLen, uid, uidLen, pwd, pwdLen, 'A');
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value)
{
    return Enter(TC_SetConnectOption, dbc, option, value, 'A');
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value)
{
    return Enter(TC_GetConnectOption, dbc, option, value, 'A');
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    return Enter(TC_SetConnectAttr, dbc, attr, value, length, 'A');
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                    SQLINTEGER* outLen)
{
    return Enter(TC_GetConnectAttr, dbc, attr, value, bufLen, outLen, 'A');
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* outLen)
{
    return Enter(TC_GetInfo, dbc, type, value, bufLen, outLen, 'A');
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC dbc, SQLCHAR* in, SQLINTEGER inLen, SQLCHAR* out, SQLINTEGER outMax,
                               SQLINTEGER* outLen)
{
    return Enter(TC_NativeSql, dbc, in, inLen, out, outMax, outLen, 'A');
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                 SQLINTEGER* outLen)
{
    return Enter(TC_GetStmtAttr, stmt, attr, value, bufLen, outLen, 'A');
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
{
    return Enter(TC_SetStmtAttr, stmt, attr, value, length, 'A');
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) { return Enter(TC_GetTypeInfo, stmt, type); }

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER charAttr,
                                   SQLSMALLINT bufLen, SQLSMALLINT* outLen, SQLLEN* numAttr)
{
    return Enter(TC_ColAttributes, stmt, col, field, charAttr, bufLen, outLen, numAttr, 'A');
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER charAttr,
                                  SQLSMALLINT bufLen, SQLSMALLINT* outLen, SQLLEN* numAttr)
{
    return Enter(TC_ColAttribute, stmt, col, field, charAttr, bufLen, outLen, numAttr, 'A');
}

#define CATALOG3_A(Name)                                                                                               \
    SQLRETURN SQL_API SQL##Name(SQLHSTMT stmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl, SQLCHAR* c,     \
                                SQLSMALLINT cl)                                                                        \
    {                                                                                                                  \
        return Enter(TC_##Name, stmt, a, al, b, bl, c, cl, 'A');                                                       \
    }
#define CATALOG4_A(Name)                                                                                               \
    SQLRETURN SQL_API SQL##Name(SQLHSTMT stmt, SQLCHAR* a, SQLSMALLINT al, SQLCHAR* b, SQLSMALLINT bl, SQLCHAR* c,     \
                                SQLSMALLINT cl, SQLCHAR* d, SQLSMALLINT dl)                                            \
    {                                                                                                                  \
        return Enter(TC_##Name, stmt, a, al, b, bl, c, cl, d, dl, 'A');                                                \
    }
CATALOG4_A(ColumnPrivileges)
CATALOG4_A(Columns)
CATALOG4_A(ProcedureColumns)
CATALOG4_A(Tables)
CATALOG3_A(PrimaryKeys)
CATALOG3_A(Procedures)
CATALOG3_A(TablePrivileges)
#undef CATALOG3_A
#undef CATALOG4_A

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCat, SQLSMALLINT pkCatLen, SQLCHAR* pkSchem,
                                 SQLSMALLINT pkSchemLen, SQLCHAR* pkTable, SQLSMALLINT pkTableLen, SQLCHAR* fkCat,
                                 SQLSMALLINT fkCatLen, SQLCHAR* fkSchem, SQLSMALLINT fkSchemLen, SQLCHAR* fkTable,
                                 SQLSMALLINT fkTableLen)
{
    return Enter(TC_ForeignKeys, stmt, pkCat, pkCatLen, pkSchem, pkSchemLen, pkTable, pkTableLen, fkCat, fkCatLen,
                 fkSchem, fkSchemLen, fkTable, fkTableLen, 'A');
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT colType, SQLCHAR* cat, SQLSMALLINT catLen,
                                    SQLCHAR* schem, SQLSMALLINT schemLen, SQLCHAR* table, SQLSMALLINT tableLen,
                                    SQLUSMALLINT scope, SQLUSMALLINT nullable)
{
    return Enter(TC_SpecialColumns, stmt, colType, cat, catLen, schem, schemLen, table, tableLen, scope, nullable, 'A');
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* schem, SQLSMALLINT schemLen,
                                SQLCHAR* table, SQLSMALLINT tableLen, SQLUSMALLINT unique, SQLUSMALLINT accuracy)
{
    return Enter(TC_Statistics, stmt, cat, catLen, schem, schemLen, table, tableLen, unique, accuracy, 'A');
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT bufLen,
                                 SQLSMALLINT* nameLen, SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale,
                                 SQLSMALLINT* nullable)
{
    return Enter(TC_DescribeCol, stmt, col, name, bufLen, nameLen, sqlType, colDef, scale, nullable, 'A');
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* sql, SQLINTEGER length)
{
    return Enter(TC_ExecDirect, stmt, sql, length, 'A');
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* sql, SQLINTEGER length)
{
    return Enter(TC_Prepare, stmt, sql, length, 'A');
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen)
{
    return Enter(TC_GetCursorName, stmt, name, bufLen, nameLen, 'A');
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length)
{
    return Enter(TC_SetCursorName, stmt, name, length, 'A');
}

SQLRETURN SQL_API SQLGetDescField(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER bufLen, SQLINTEGER* outLen)
{
    return Enter(TC_GetDescField, desc, rec, field, value, bufLen, outLen, 'A');
}

SQLRETURN SQL_API SQLSetDescField(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER length)
{
    return Enter(TC_SetDescField, desc, rec, field, value, length, 'A');
}

SQLRETURN SQL_API SQLGetDescRec(SQLHDESC desc, SQLSMALLINT rec, SQLCHAR* name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen,
                                SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    return Enter(TC_GetDescRec, desc, rec, name, bufLen, nameLen, type, subType, length, precision, scale, nullable,
                 'A');
}
#endif

}  // extern "C"
#pragma GCC visibility pop
