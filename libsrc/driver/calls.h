// driver/calls.h (included by driver/driver.h): the call dispatcher.
//
// Every exported ODBC function (but SQLCancel) is a thin entry that hands its
// arguments to CallODBC together with the call's static descriptor, a
// CallDesc. CallODBC writes the entry trace line, turns the handle id into a
// record and checks its tag, applies the connection's busy rule, clears the
// handle's diagnostics when the row says so, takes the connection's call lock
// and the serial lock, runs the implementation and writes the return line.
//
// The rows live in driver/calltable.def, one line per row. Each row names its
// implementation signature (Sig_<Call> below) and its implementation: a
// function `SQLRETURN Do<Call>(...)` of exactly that signature, or nullptr
// while the call is not built (the call then answers IM001 through the
// dispatcher). The signature fixes the types of the arguments: the entry
// converts its ODBC arguments to them and packs them in a tuple of exactly
// those types, which travels through CallODBC by address; the implementation
// receives them as ordinary parameters, in the order of the ODBC signature,
// after the handle record; calls that carry text end with the character
// width ('W' from a wide entry, 'A' from a narrow one). The trace writes the
// same arguments with the row's printf format, so they are of the types a
// variable argument list carries unchanged.
//
// Text conventions of the entries (both deliverables):
// - input texts arrive as UTF-8 (converted by the wide entries) with their
//   length, which is SQL_NTS after a conversion; a negative length other than
//   SQL_NTS is passed on unchanged (with an empty text) so that the
//   implementation can refuse it, and a null text stays null with its length;
// - output texts: the entries pass the application's buffer and length
//   unchanged; the implementation writes them with TextOut(..., width), which
//   converts to UTF-16 for 'W' and reports full lengths in the call's units.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <tuple>
#include <type_traits>

enum HandleKind : uint32_t { HK_None = 1, HK_Env = 2, HK_Dbc = 3, HK_Stmt = 4, HK_Desc = 5 };

// Raw implementation: for kind 1 `record` is null; otherwise the looked-up
// record; `args` is the tuple of the arguments after the handle.
using CallImpl = SQLRETURN (*)(void* record, const void* args);
struct CallDesc;
// Writes the trace line of a call's arguments (`args` as for CallImpl).
using CallTraceArgs = void (*)(const CallDesc* desc, const void* args);

struct CallDesc {
    const char* name;       // without "SQL"; traced as "SQL%s"
    const char* argFormat;  // printf format of the arguments after the handle ("" none)
    uint32_t async;         // carried, not consulted
    uint32_t clearDiag;     // 1: messages and error cleared before the call
    uint32_t kind;          // HandleKind
    CallImpl impl;          // null: IM001 "Driver does not support this function"
};

// Runs one call: `id` the handle id for kinds 2 to 5 (0 for kind 1), `args`
// the tuple of the row's arguments after the handle, `traceArgs` its trace
// line. Returns the ODBC return code.
SQLRETURN CallODBC(const CallDesc* desc, uint32_t id, const void* args, CallTraceArgs traceArgs);

// The trace line of a row's arguments, given as the row's format reads them.
void TraceCallArgs(const CallDesc* desc, ...);

// Name of an ODBC return code as traced ("SUCCESS", "NO_DATA_FOUND", ...).
const char* ReturnCodeName(SQLRETURN rc);

// ---------------------------------------------------------------------------
// Typed rows: a CallDesc that carries its implementation signature.
// ---------------------------------------------------------------------------
template <class Sig>
struct TypedCall {
    CallDesc desc;
};

namespace callsig {

template <class T>
inline constexpr bool kIsRecord = std::is_same_v<T, EnvRecord*> || std::is_same_v<T, DbcRecord*> ||
                                  std::is_same_v<T, StmtRecord*> || std::is_same_v<T, DescRecord*>;

// Types that cross a variable argument list unchanged (no promotion).
template <class T>
inline constexpr bool kVaSafe =
    std::is_pointer_v<T> || std::is_same_v<T, int> || std::is_same_v<T, unsigned> || std::is_same_v<T, long> ||
    std::is_same_v<T, unsigned long> || std::is_same_v<T, double>;

template <class Sig>
struct Info;

template <class First, class... Rest>
struct Info<SQLRETURN(First, Rest...)> {
    static_assert((kVaSafe<Rest> && ...), "call arguments must be int, unsigned, long, unsigned long or pointers");
    static_assert(kIsRecord<First> || kVaSafe<First>);
    static constexpr bool kHasRecord = kIsRecord<First>;
    // The arguments that travel in the tuple: those after the record, or all.
    using Args = std::conditional_t<kHasRecord, std::tuple<Rest...>, std::tuple<First, Rest...>>;

    template <SQLRETURN (*Fn)(First, Rest...)>
    static SQLRETURN Call(void* record, const void* args)
    {
        const Args& a = *static_cast<const Args*>(args);
        if constexpr (kHasRecord)
            return std::apply([record](Rest... r) { return Fn(static_cast<First>(record), r...); }, a);
        else
            return std::apply(Fn, a);
    }
};

template <class Sig, Sig* Fn>
SQLRETURN Thunk(void* record, const void* args)
{
    return Info<Sig>::template Call<Fn>(record, args);
}

// The trace line of a tuple of arguments.
template <class... A>
void TraceTuple(const CallDesc* desc, const void* args)
{
    std::apply([desc](A... a) { TraceCallArgs(desc, a...); }, *static_cast<const std::tuple<A...>*>(args));
}

}  // namespace callsig

// The raw implementation of a row: null (nullptr given) while the call is not
// built; otherwise Fn must have exactly the row's signature.
template <class Sig, auto Fn>
constexpr CallImpl ImplOf()
{
    if constexpr (std::is_same_v<decltype(Fn), std::nullptr_t>) {
        return nullptr;
    } else {
        static_assert(std::is_same_v<decltype(Fn), Sig*>, "the implementation does not have the row's signature");
        return &callsig::Thunk<Sig, Fn>;
    }
}

// The attach work, run once per load (the once-flag and its thread-local
// lookup); whether the driver started.
bool DriverAttachNow();
// Runs the attach work once per load; every export calls it first. False
// when the driver could not start (every call then answers SQL_ERROR). Once
// the tables are up, the once-flag is not asked again.
inline bool DriverEnsureAttached() { return TablesReady.load(std::memory_order_acquire) || DriverAttachNow(); }

// Entry helpers: convert the entry's arguments to the row's signature and
// run CallODBC. Enter for a call on a handle, EnterNoHandle for kind 1.
template <class First, class... Rest>
inline SQLRETURN Enter(const TypedCall<SQLRETURN(First, Rest...)>& call, SQLHANDLE handle,
                       std::type_identity_t<Rest>... args)
{
    static_assert(callsig::kIsRecord<First>);
    if (!DriverEnsureAttached())
        return SQL_ERROR;
    const std::tuple<Rest...> a{args...};
    return CallODBC(&call.desc, HandleId(handle), &a, &callsig::TraceTuple<Rest...>);
}

template <class... A>
inline SQLRETURN EnterNoHandle(const TypedCall<SQLRETURN(A...)>& call, std::type_identity_t<A>... args)
{
    if (!DriverEnsureAttached())
        return SQL_ERROR;
    const std::tuple<A...> a{args...};
    return CallODBC(&call.desc, 0, &a, &callsig::TraceTuple<A...>);
}

// ---------------------------------------------------------------------------
// Implementation signatures, one per call (a wide row shares its narrow
// twin's). Input texts are SQLCHAR* (UTF-8 or the application's bytes),
// output text buffers SQLPOINTER (written through TextOut with the width).
// ---------------------------------------------------------------------------
// kind 1
using Sig_AllocEnv = SQLRETURN(SQLHENV* out);
// kind 2
using Sig_EnvOut = SQLRETURN(EnvRecord*, SQLHANDLE* out);  // AllocConnect, AllocHandle(2)
using Sig_Env = SQLRETURN(EnvRecord*);                     // FreeEnv, FreeHandle(1)
using Sig_TransactEnv = SQLRETURN(EnvRecord*, unsigned type);
using Sig_SetEnvAttr = SQLRETURN(EnvRecord*, long attr, SQLPOINTER value, long length);
using Sig_GetEnvAttr = SQLRETURN(EnvRecord*, long attr, SQLPOINTER value, long bufLen, SQLINTEGER* outLen);
// diagnostics, one set per record type
template <class Rec>
using Sig_Error = SQLRETURN(Rec*, SQLPOINTER state, SQLINTEGER* native, SQLPOINTER msg, int max, SQLSMALLINT* len,
                            int width);
template <class Rec>
using Sig_GetDiagField = SQLRETURN(Rec*, int rec, int field, SQLPOINTER value, int max, SQLSMALLINT* len, int width);
template <class Rec>
using Sig_GetDiagRec = SQLRETURN(Rec*, int rec, SQLPOINTER state, SQLINTEGER* native, SQLPOINTER msg, int max,
                                 SQLSMALLINT* len, int width);
// kind 3
using Sig_DriverConnect = SQLRETURN(DbcRecord*, SQLHWND window, SQLCHAR* in, int inLen, SQLPOINTER out, int outMax,
                                    SQLSMALLINT* outLen, unsigned completion, int width);
using Sig_Connect = SQLRETURN(DbcRecord*, SQLCHAR* dsn, int dsnLen, SQLCHAR* uid, int uidLen, SQLCHAR* pwd, int pwdLen,
                              int width);
using Sig_Dbc = SQLRETURN(DbcRecord*);                     // Disconnect, FreeConnect, FreeHandle(2)
using Sig_DbcOut = SQLRETURN(DbcRecord*, SQLHANDLE* out);  // AllocStmt, AllocHandle(3), AllocHandle(4)
using Sig_TransactDbc = SQLRETURN(DbcRecord*, unsigned type);
using Sig_SetConnectOption = SQLRETURN(DbcRecord*, unsigned option, unsigned long value, int width);
using Sig_GetConnectOption = SQLRETURN(DbcRecord*, unsigned option, SQLPOINTER value, int width);
using Sig_SetConnectAttr = SQLRETURN(DbcRecord*, int attr, SQLPOINTER value, int length, int width);
using Sig_GetConnectAttr = SQLRETURN(DbcRecord*, int attr, SQLPOINTER value, int bufLen, SQLINTEGER* outLen, int width);
using Sig_GetFunctions = SQLRETURN(DbcRecord*, unsigned function, SQLUSMALLINT* supported);
using Sig_GetInfo = SQLRETURN(DbcRecord*, unsigned type, SQLPOINTER value, int bufLen, SQLSMALLINT* outLen, int width);
using Sig_NativeSql = SQLRETURN(DbcRecord*, SQLCHAR* in, long inLen, SQLPOINTER out, long outMax, SQLINTEGER* outLen,
                                int width);
// kind 4
using Sig_Stmt = SQLRETURN(StmtRecord*);  // Fetch, Execute, CloseCursor, MoreResults, FreeHandle(3)
using Sig_GetData = SQLRETURN(StmtRecord*, unsigned col, int cType, SQLPOINTER value, long bufLen, SQLLEN* ind);
using Sig_BindCol = Sig_GetData;
using Sig_SetParam = SQLRETURN(StmtRecord*, unsigned par, int cType, int sqlType, unsigned long colDef, int scale,
                               SQLPOINTER value, SQLLEN* ind);
using Sig_BindParameter = SQLRETURN(StmtRecord*, unsigned par, int ioType, int cType, int sqlType, unsigned long colDef,
                                    int scale, SQLPOINTER value, long bufLen, SQLLEN* ind);
using Sig_ParamData = SQLRETURN(StmtRecord*, SQLPOINTER* value);
using Sig_PutData = SQLRETURN(StmtRecord*, SQLPOINTER data, long length);
using Sig_DescribeParam = SQLRETURN(StmtRecord*, unsigned par, SQLSMALLINT* sqlType, SQLULEN* colDef,
                                    SQLSMALLINT* scale, SQLSMALLINT* nullable);
using Sig_SetStmtOption = SQLRETURN(StmtRecord*, unsigned option, unsigned long value);
using Sig_GetStmtOption = SQLRETURN(StmtRecord*, unsigned option, SQLPOINTER value);
using Sig_GetStmtAttr = SQLRETURN(StmtRecord*, long attr, SQLPOINTER value, long bufLen, SQLINTEGER* outLen, int width);
using Sig_SetStmtAttr = SQLRETURN(StmtRecord*, long attr, SQLPOINTER value, long length, int width);
using Sig_FetchScroll = SQLRETURN(StmtRecord*, int orientation, long offset);
using Sig_SetPos = SQLRETURN(StmtRecord*, unsigned long row, unsigned operation, unsigned lock);
using Sig_BulkOperations = SQLRETURN(StmtRecord*, int operation);
using Sig_GetTypeInfo = SQLRETURN(StmtRecord*, int sqlType);
using Sig_ExtendedFetch = SQLRETURN(StmtRecord*, unsigned type, long row, SQLULEN* rowCount, SQLUSMALLINT* rowStatus);
using Sig_ColAttribute = SQLRETURN(StmtRecord*, unsigned col, unsigned field, SQLPOINTER charAttr, int bufLen,
                                   SQLSMALLINT* outLen, SQLLEN* numAttr, int width);
using Sig_Catalog3 = SQLRETURN(StmtRecord*, SQLCHAR*, int, SQLCHAR*, int, SQLCHAR*, int, int width);
using Sig_Catalog4 = SQLRETURN(StmtRecord*, SQLCHAR*, int, SQLCHAR*, int, SQLCHAR*, int, SQLCHAR*, int, int width);
using Sig_Catalog6 = SQLRETURN(StmtRecord*, SQLCHAR*, int, SQLCHAR*, int, SQLCHAR*, int, SQLCHAR*, int, SQLCHAR*, int,
                               SQLCHAR*, int, int width);
using Sig_SpecialColumns = SQLRETURN(StmtRecord*, unsigned colType, SQLCHAR*, int, SQLCHAR*, int, SQLCHAR*, int,
                                     unsigned scope, unsigned nullable, int width);
using Sig_Statistics = SQLRETURN(StmtRecord*, SQLCHAR*, int, SQLCHAR*, int, SQLCHAR*, int, unsigned unique,
                                 unsigned accuracy, int width);
using Sig_DescribeCol = SQLRETURN(StmtRecord*, unsigned col, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen,
                                  SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale, SQLSMALLINT* nullable,
                                  int width);
using Sig_SqlText = SQLRETURN(StmtRecord*, SQLCHAR* text, long length, int width);  // ExecDirect, Prepare
using Sig_FreeStmt = SQLRETURN(StmtRecord*, unsigned option);
using Sig_GetCursorName = SQLRETURN(StmtRecord*, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen, int width);
using Sig_SetCursorName = SQLRETURN(StmtRecord*, SQLCHAR* name, int length, int width);
using Sig_StmtCount = SQLRETURN(StmtRecord*, SQLSMALLINT* count);  // NumParams, NumResultCols
using Sig_ParamOptions = SQLRETURN(StmtRecord*, unsigned long rows, SQLULEN* row);
using Sig_RowCount = SQLRETURN(StmtRecord*, SQLLEN* count);
// kind 5
using Sig_Desc = SQLRETURN(DescRecord*);  // FreeHandle(4)
using Sig_GetDescField = SQLRETURN(DescRecord*, int rec, int field, SQLPOINTER value, int bufLen, SQLINTEGER* outLen,
                                   int width);
using Sig_SetDescField = SQLRETURN(DescRecord*, int rec, int field, SQLPOINTER value, int length, int width);
using Sig_CopyDesc = SQLRETURN(DescRecord*, SQLHDESC target);
using Sig_SetDescRec = SQLRETURN(DescRecord*, int rec, int type, int subType, long length, int precision, int scale,
                                 SQLPOINTER data, SQLLEN* strLen, SQLLEN* ind);
using Sig_GetDescRec = SQLRETURN(DescRecord*, int rec, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen,
                                 SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                 SQLSMALLINT* scale, SQLSMALLINT* nullable, int width);

// ---------------------------------------------------------------------------
// Implementations that exist. Declare a new Do<Call> here (or in a header
// that calltable.cc includes) and name it in its row of calltable.def.
// ---------------------------------------------------------------------------
// environments and handle allocation
SQLRETURN DoAllocEnv(SQLHENV* out);
SQLRETURN DoAllocHandleEnv(SQLHANDLE* out);
SQLRETURN DoAllocConnect(EnvRecord* env, SQLHANDLE* out);
SQLRETURN DoFreeEnv(EnvRecord* env);
SQLRETURN DoSetEnvAttr(EnvRecord* env, long attr, SQLPOINTER value, long length);
SQLRETURN DoGetEnvAttr(EnvRecord* env, long attr, SQLPOINTER value, long bufLen, SQLINTEGER* outLen);
SQLRETURN DoAllocStmt(DbcRecord* dbc, SQLHANDLE* out);
SQLRETURN DoAllocHandleDesc(DbcRecord* dbc, SQLHANDLE* out);
SQLRETURN DoFreeConnect(DbcRecord* dbc);
SQLRETURN DoFreeHandleStmt(StmtRecord* stmt);
SQLRETURN DoFreeHandleDesc(DescRecord* desc);
// diagnostics
SQLRETURN DoErrorEnv(EnvRecord*, SQLPOINTER, SQLINTEGER*, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoErrorDbc(DbcRecord*, SQLPOINTER, SQLINTEGER*, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoErrorStmt(StmtRecord*, SQLPOINTER, SQLINTEGER*, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoGetDiagRecEnv(EnvRecord*, int, SQLPOINTER, SQLINTEGER*, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoGetDiagRecDbc(DbcRecord*, int, SQLPOINTER, SQLINTEGER*, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoGetDiagRecStmt(StmtRecord*, int, SQLPOINTER, SQLINTEGER*, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoGetDiagRecDesc(DescRecord*, int, SQLPOINTER, SQLINTEGER*, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoGetDiagFieldEnv(EnvRecord*, int, int, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoGetDiagFieldDbc(DbcRecord*, int, int, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoGetDiagFieldStmt(StmtRecord*, int, int, SQLPOINTER, int, SQLSMALLINT*, int);
SQLRETURN DoGetDiagFieldDesc(DescRecord*, int, int, SQLPOINTER, int, SQLSMALLINT*, int);

// statement layer, execute road (driver/prepare.cc, results.cc, colattr.cc)
SQLRETURN DoPrepare(StmtRecord* stmt, SQLCHAR* text, long length, int width);
SQLRETURN DoExecDirect(StmtRecord* stmt, SQLCHAR* text, long length, int width);
SQLRETURN DoExecute(StmtRecord* stmt);
SQLRETURN DoBindParameter(StmtRecord* stmt, unsigned par, int ioType, int cType, int sqlType, unsigned long colDef,
                          int scale, SQLPOINTER value, long bufLen, SQLLEN* ind);
SQLRETURN DoSetParam(StmtRecord* stmt, unsigned par, int cType, int sqlType, unsigned long colDef, int scale,
                     SQLPOINTER value, SQLLEN* ind);
SQLRETURN DoNumParams(StmtRecord* stmt, SQLSMALLINT* count);
// ---- parameters: data at execution, descriptions, arrays (stmt/stmt_dae.cc)
SQLRETURN DoParamData(StmtRecord* stmt, SQLPOINTER* value);
SQLRETURN DoPutData(StmtRecord* stmt, SQLPOINTER data, long length);
SQLRETURN DoDescribeParam(StmtRecord* stmt, unsigned par, SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale,
                          SQLSMALLINT* nullable);
SQLRETURN DoParamOptions(StmtRecord* stmt, unsigned long rows, SQLULEN* row);
// ---- end of the parameter block
SQLRETURN DoGetCursorName(StmtRecord* stmt, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen, int width);
SQLRETURN DoSetCursorName(StmtRecord* stmt, SQLCHAR* name, int length, int width);
SQLRETURN DoNativeSql(DbcRecord* dbc, SQLCHAR* in, long inLen, SQLPOINTER out, long outMax, SQLINTEGER* outLen,
                      int width);
SQLRETURN DoNumResultCols(StmtRecord* stmt, SQLSMALLINT* count);
SQLRETURN DoDescribeCol(StmtRecord* stmt, unsigned col, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen,
                        SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale, SQLSMALLINT* nullable, int width);
SQLRETURN DoRowCount(StmtRecord* stmt, SQLLEN* count);
SQLRETURN DoMoreResults(StmtRecord* stmt);
SQLRETURN DoCloseCursor(StmtRecord* stmt);
SQLRETURN DoFreeStmt(StmtRecord* stmt, unsigned option);
SQLRETURN DoColAttribute(StmtRecord* stmt, unsigned col, unsigned field, SQLPOINTER buf, int bufLen,
                         SQLSMALLINT* outLen, SQLLEN* num, int width);
SQLRETURN DoColAttributes(StmtRecord* stmt, unsigned col, unsigned field, SQLPOINTER buf, int bufLen,
                          SQLSMALLINT* outLen, SQLLEN* num, int width);

// catalog functions and type information (driver/catalog.cc, stmt/stmt_typeinfo.cc)
SQLRETURN DoTables(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                   int tableLen, SQLCHAR* types, int typesLen, int width);
SQLRETURN DoColumns(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                    int tableLen, SQLCHAR* column, int columnLen, int width);
SQLRETURN DoColumnPrivileges(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                             int tableLen, SQLCHAR* column, int columnLen, int width);
SQLRETURN DoPrimaryKeys(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                        int tableLen, int width);
SQLRETURN DoTablePrivileges(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                            int tableLen, int width);
SQLRETURN DoProcedures(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* proc,
                       int procLen, int width);
SQLRETURN DoProcedureColumns(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* proc,
                             int procLen, SQLCHAR* column, int columnLen, int width);
SQLRETURN DoForeignKeys(StmtRecord* stmt, SQLCHAR* pkCat, int pkCatLen, SQLCHAR* pkSchem, int pkSchemLen,
                        SQLCHAR* pkTable, int pkTableLen, SQLCHAR* fkCat, int fkCatLen, SQLCHAR* fkSchem,
                        int fkSchemLen, SQLCHAR* fkTable, int fkTableLen, int width);
SQLRETURN DoSpecialColumns(StmtRecord* stmt, unsigned colType, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen,
                           SQLCHAR* table, int tableLen, unsigned scope, unsigned nullable, int width);
SQLRETURN DoStatistics(StmtRecord* stmt, SQLCHAR* cat, int catLen, SQLCHAR* schem, int schemLen, SQLCHAR* table,
                       int tableLen, unsigned unique, unsigned accuracy, int width);
SQLRETURN DoGetTypeInfo(StmtRecord* stmt, int sqlType);
// SQLTables' type list: each comma-separated entry trimmed and put in single
// quotes (quotes inside dropped), joined by commas; "%" for a list that
// begins with "%"; null for null or when memory runs out (malloc'ed).
char* QuoteTypeList(const char* list);
// 1-based position of the first entry of list that equals entry, else 0.
int TypeListHas(const char* list, const char* entry);
// Column `column` of the first type-information row of sqlType as text
// (SQL_C_CHAR) in buf: 0 (1 when cut) with *lenOut the full length (-1 for
// NULL); 100 with an empty text when the type has no row; -1 on failure
// (08003 on the connection when it is not connected).
int GetTypeInfoValue(DbcRecord* dbc, uint16_t column, uint16_t sqlType, char* buf, long bufLen, SQLLEN* lenOut);

// statement layer, fetch road (stmt/stmt_fetch.cc, stmt_attr.cc)
SQLRETURN DoBindCol(StmtRecord* stmt, unsigned col, int cType, SQLPOINTER value, long bufLen, SQLLEN* ind);
SQLRETURN DoFetch(StmtRecord* stmt);
SQLRETURN DoFetchScroll(StmtRecord* stmt, int orientation, long offset);
SQLRETURN DoExtendedFetch(StmtRecord* stmt, unsigned type, long row, SQLULEN* rowCount, SQLUSMALLINT* rowStatus);
SQLRETURN DoGetData(StmtRecord* stmt, unsigned col, int cType, SQLPOINTER value, long bufLen, SQLLEN* ind);
// statement layer, positioned and bulk operations (stmt/stmt_setpos.cc)
SQLRETURN DoSetPos(StmtRecord* stmt, unsigned long row, unsigned operation, unsigned lock);
SQLRETURN DoBulkOperations(StmtRecord* stmt, int operation);
SQLRETURN DoSetStmtOption(StmtRecord* stmt, unsigned option, unsigned long value);
SQLRETURN DoGetStmtOption(StmtRecord* stmt, unsigned option, SQLPOINTER value);
SQLRETURN DoSetStmtAttr(StmtRecord* stmt, long attr, SQLPOINTER value, long length, int width);
SQLRETURN DoGetStmtAttr(StmtRecord* stmt, long attr, SQLPOINTER value, long bufLen, SQLINTEGER* outLen, int width);

// descriptors (driver/descentries.cc)
SQLRETURN DoGetDescField(DescRecord* desc, int rec, int field, SQLPOINTER value, int bufLen, SQLINTEGER* outLen,
                         int width);
SQLRETURN DoSetDescField(DescRecord* desc, int rec, int field, SQLPOINTER value, int length, int width);
SQLRETURN DoGetDescRec(DescRecord* desc, int rec, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen, SQLSMALLINT* type,
                       SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                       SQLSMALLINT* nullable, int width);
SQLRETURN DoSetDescRec(DescRecord* desc, int rec, int type, int subType, long length, int precision, int scale,
                       SQLPOINTER data, SQLLEN* strLen, SQLLEN* ind);
SQLRETURN DoCopyDesc(DescRecord* src, SQLHDESC target);

// The rows, as typed objects TC_<id> (see calltable.def).
#define CALL(id, name, fmt, async, clear, kind, sig, impl) extern const TypedCall<sig> TC_##id;
#define TWIN(id, name, fmt, async, clear, kind, sig, impl)                                                             \
    extern const TypedCall<sig> TC_##id;                                                                               \
    extern const TypedCall<sig> TC_##id##W;
#include "driver/calltable.def"
#undef CALL
#undef TWIN

// Every row, for checks over the whole table.
extern const CallDesc* const kAllCalls[];
extern const int kAllCallCount;
