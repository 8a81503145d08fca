// dtc/xa.h: the inside of the distributed-transaction layer.
//
//   agent XA calls   the ten XA operations of the agent's table, each under
//                    the connection's XA lock (xacall.cc);
//   data sources     XaInfo of a data source, the DSN inside an xa_info;
//   names, trace     HRESULT, XA code and interface names; the OLE
//                    Transactions lines of the XA trace stream;
//   switch           XA_Init, the X/Open switch record and its entries, the
//                    per-thread resource managers (xaswitch.cc);
//   seams            the transaction manager entry and the driver manager
//                    that the switch connects through: replaceable, so that
//                    tests can stand in for both.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dtc/dtc.h"
#include "platform/com.h"

struct DbcRecord;

// ---------------------------------------------------------------------------
// Agent XA calls: binding, agent connection id and XA lock, then the verb's
// arguments; the agent's XA return code. A binding without the verb answers
// XAER_RMERR.
// ---------------------------------------------------------------------------
struct XaTarget {
    const OA_Agent* binding;
    uint32_t conn;
    CritSection* xaLock;
};

int XaCallClose(const XaTarget& t, const char* xaInfo, int rmid, long flags);
int XaCallCommit(const XaTarget& t, XID* xid, int rmid, long flags);
// The handle is passed by value to the agent; only the result comes back.
int XaCallComplete(const XaTarget& t, int* handle, int* result, int rmid, long flags);
int XaCallEnd(const XaTarget& t, XID* xid, int rmid, long flags);
int XaCallForget(const XaTarget& t, XID* xid, int rmid, long flags);
int XaCallOpen(const XaTarget& t, uint32_t one, const char* xaInfo, int rmid, long flags);
int XaCallPrepare(const XaTarget& t, XID* xid, int rmid, long flags);
int XaCallRecover(const XaTarget& t, XID* xids, long count, int rmid, long flags);
int XaCallRollback(const XaTarget& t, XID* xid, int rmid, long flags);
int XaCallStart(const XaTarget& t, XID* xid, int rmid, long flags);

// ---------------------------------------------------------------------------
// Data sources
// ---------------------------------------------------------------------------
// Size of an xa_info or XaInfo text with its terminator.
constexpr size_t kXaInfoSize = 256;

// The "XaInfo" value of a data source in odbc.ini: 1 and the value in out
// (n bytes), or 0 when it needs n bytes or more. A missing value is "".
int GetXaInfo(const char* dsn, char* out, size_t n);
// The data source of an xa_info ("...DSN=name;..."): 1 and the name (trailing
// blanks removed), or 0 when there is no "DSN=".
int GetDsnFromXaInfo(const char* xaInfo, char* out, size_t n);

// HRESULTs of the layer's own.
constexpr HRESULT E_BDX_DSN2HNDL_FAIL = ComCode(0x80044002);
constexpr HRESULT E_BDX_XACALL_FAIL = ComCode(0x80044001);     // an agent XA call failed
constexpr HRESULT E_BDX_XAINFO_TOOLONG = ComCode(0x80044006);  // XaInfo does not fit

// ---------------------------------------------------------------------------
// Names and trace
// ---------------------------------------------------------------------------
const char* HResultName(HRESULT hr);  // "Unknown!" for any other
const char* XaCodeName(int code);     // "Unknown" for any other
// "IID_IUnknown", else the GUID text.
std::string InterfaceName(REFIID riid);

// The OLE Transactions lines go to the driver core's XA trace stream (file
// name of the ODBC trace with "-xa"), one whole line each, with the thread id.
void OleTraceOpen();
// True while the driver core's XA trace stream is open (driver/trace.cc).
bool TraceXaOn();
void OleTraceClose();
bool OleTraceIsOn();
void OleTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Trace the result (when the trace is on) and return it.
HRESULT HResultTrace(HRESULT hr);
uint32_t CountTrace(uint32_t count);

// Live resource dispensers of the process.
extern std::atomic<int32_t> g_xaObjCount;

// ---------------------------------------------------------------------------
// Seams
// ---------------------------------------------------------------------------
// The transaction manager: host and manager names (null: the local default),
// the interface wanted, reserved arguments and the out pointer. The default
// answers XACT_E_TMNOTAVAILABLE: this platform has no transaction manager
// unless an integration (or a test) installs one.
using DtcGetTransactionManagerFn = HRESULT (*)(const char* host, const char* tmName, REFIID riid, uint32_t reserved1,
                                               uint16_t reserved2, void* reserved3, void** out);
extern DtcGetTransactionManagerFn g_dtcGetTransactionManager;
HRESULT DtcNoTransactionManager(const char*, const char*, REFIID, uint32_t, uint16_t, void*, void** out);

// The ODBC driver manager that the switch opens its connections through.
struct XaDmApi {
    SQLRETURN (*allocHandle)(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
    SQLRETURN (*setEnvAttr)(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length);
    SQLRETURN(*driverConnect)
    (SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out, SQLSMALLINT outSize,
     SQLSMALLINT* outLength, SQLUSMALLINT completion);
    SQLRETURN (*getInfo)(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length);
    SQLRETURN (*disconnect)(SQLHDBC dbc);
    SQLRETURN (*freeHandle)(SQLSMALLINT type, SQLHANDLE handle);
};
// Installs a driver manager (copied); null goes back to unixODBC's
// libodbc.so.2, bound by name on first use.
void XA_SetDriverManager(const XaDmApi* api);

// ---------------------------------------------------------------------------
// Switch and resource managers
// ---------------------------------------------------------------------------
void XA_Term();
// The switch record (filled by XA_Init): what a transaction manager in this
// process uses to drive the driver as an XA resource manager.
const xa_switch_t* XA_Switch();

int xa_switch_open(char* xaInfo, int rmid, long flags);
int xa_switch_close(char* xaInfo, int rmid, long flags);
int xa_switch_start(XID* xid, int rmid, long flags);
int xa_switch_end(XID* xid, int rmid, long flags);
int xa_switch_rollback(XID* xid, int rmid, long flags);
int xa_switch_prepare(XID* xid, int rmid, long flags);
int xa_switch_commit(XID* xid, int rmid, long flags);
int xa_switch_recover(XID* xids, long count, int rmid, long flags);
int xa_switch_forget(XID* xid, int rmid, long flags);
int xa_switch_complete(int* handle, int* result, int rmid, long flags);

// A resource manager's driver-manager connection and this driver's record
// behind it.
struct XA_RmContext {
    SQLHDBC dmConn;
    DbcRecord* dbc;
};
XaTarget XA_ContextTarget(const XA_RmContext* ctx);

// The resource manager a thread opened.
struct XA_ThreadRm {
    uint32_t rmid;
    char xaInfo[kXaInfoSize];
    uint64_t threadId;
    XA_RmContext* ctx;
};

// Takes a reference on the shared driver-manager environment: 1 when it
// exists. The reference is taken even on failure; XA_RmFree drops it.
int XA_DmEnv(XA_RmContext* ctx);
// 1 when the connect string reached a connection of this driver whose agent
// has the XA capability.
int XA_DmConnect(XA_RmContext* ctx, const char* connectString);
void XA_DmDisconnect(XA_RmContext* ctx);
// Disconnects and drops the environment reference; ctx itself is kept.
void XA_RmFree(XA_RmContext* ctx);

// Records the calling thread's resource manager (replacing and releasing the
// one it had); the record, or null. The record owns ctx from then on.
XA_ThreadRm* XA_TlsSetRm(int rmid, const char* xaInfo, XA_RmContext* ctx);
// Forgets and frees the calling thread's record (rec must be it).
void XA_TlsFreeRm(XA_ThreadRm* rec);
XA_ThreadRm* XA_TlsGetRm();
// The calling thread's record when its rmid (and, when given, its xa_info)
// match; else null.
XA_ThreadRm* XA_FindRm(int rmid, const char* xaInfo);
// Records alive in the process.
uint32_t XA_TlsRecordCount();
