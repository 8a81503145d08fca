// The exported ODBC entry points.
//
// Both deliverables export the entries without text. The Unicode deliverable
// (DRV_UNICODE=1) exports the wide entries, which convert their input texts
// from UTF-16 to UTF-8; the ANSI deliverable exports the narrow ones, which
// pass everything unchanged. Output texts go through unchanged in both: the
// implementation writes them for the width it is given (see driver/calls.h).
//
// Every entry only picks its row and converts its arguments to the row's
// signature: Enter/EnterNoHandle check that at compile time. The entries that
// carry text, wide and narrow, are made from their rows at the end of
// calltable.def.
#include <cstdlib>
#include <tuple>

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

#if DRV_UNICODE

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

// A converted input text travels on as its UTF-8 text and length.
bool Ok(const WideText& t) { return t.ok(); }
std::tuple<SQLCHAR*, long> Passed(const WideText& t) { return {t.text(), t.length()}; }
#endif

// Any other argument travels on as it is.
template <class T>
bool Ok(const T&)
{
    return true;
}
template <class T>
std::tuple<T> Passed(const T& a)
{
    return std::tuple<T>(a);
}

// The entry of one row: runs Enter with the arguments as they travel on and
// the width last (none when Width is 0); an input text that could not be
// converted is S1001 on the handle instead.
template <int Width, class Row>
struct RowEntry {
    const Row& row;

    template <class... A>
    SQLRETURN operator()(SQLHANDLE handle, const A&... args) const
    {
        if (!(Ok(args) && ...)) {
            SetErrorById(row.desc.kind, handle, ERR_S1001);
            return SQL_ERROR;
        }
        auto enter = [&](auto... a) {
            if constexpr (Width == 0)
                return Enter(row, handle, a...);
            else
                return Enter(row, handle, a..., Width);
        };
        return std::apply(enter, std::tuple_cat(Passed(args)...));
    }
};

template <int Width, class Row>
RowEntry<Width, Row> EntryOf(const Row& row)
{
    return RowEntry<Width, Row>{row};
}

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

// ---------------------------------------------------------------------------
// Entries that carry text: wide in the Unicode deliverable, narrow in the
// ANSI one (calltable.def, ENTRY)
// ---------------------------------------------------------------------------

#define CALL(...)
#define TWIN(...)
#if DRV_UNICODE
using TextChar = SQLWCHAR;
#define ROW(id) EntryOf<'W'>(TC_##id##W)
#define ROW_NO_WIDTH(id) EntryOf<0>(TC_##id##W)
#define BY(fn) [](auto... a) { return fn('W', a...); }
#define TEXT_IN(text, length) WideText(text, length)
#define STMT_TEXT_IN(text, length) WideText(text, length, true)
#define NTS_TEXT_IN(text, length) WideText(text, (length) < 0 ? static_cast<long>(SQL_NTS) : static_cast<long>(length))
#define ENTRY(name, how, params, args)                                                                                 \
    SQLRETURN SQL_API SQL##name##W params { return how args; }
#else
using TextChar = SQLCHAR;
#define ROW(id) EntryOf<'A'>(TC_##id)
#define ROW_NO_WIDTH(id) EntryOf<0>(TC_##id)
#define BY(fn) [](auto... a) { return fn('A', a...); }
#define TEXT_IN(text, length) text, length
#define STMT_TEXT_IN(text, length) text, length
#define NTS_TEXT_IN(text, length) text, length
#define ENTRY(name, how, params, args)                                                                                 \
    SQLRETURN SQL_API SQL##name params { return how args; }
#endif
#include "driver/calltable.def"
#undef CALL
#undef TWIN
#undef ROW
#undef ROW_NO_WIDTH
#undef BY
#undef TEXT_IN
#undef STMT_TEXT_IN
#undef NTS_TEXT_IN
#undef ENTRY

}  // extern "C"
#pragma GCC visibility pop
