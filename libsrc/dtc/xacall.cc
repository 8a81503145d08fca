// The services shared by the resource dispenser and the XA switch: the
// agent's XA operations under the connection's XA lock, the XaInfo of a data
// source, names of codes and interfaces, and the OLE Transactions trace.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/driver.h"
#include "dtc/xa.h"
#include "util/util.h"

// Carries XA verbs to the agent and supplies the text lookups and trace lines used around them.
// Each XaCall wrapper picks one OpTable slot and goes through a single template that holds the
// target's lock, so calls sharing a lock run one at a time. The data source helpers keep no state:
// they fill the caller's buffer and answer 1 or 0. Trace lines depend on a process-wide flag that
// OleTraceOpen sets once the stream is open; until then OleTrace drops what it is given.
// HResultTrace and CountTrace hand their argument back, so a return statement can wrap them.
std::atomic<int32_t> g_xaObjCount{0};

// ---------------------------------------------------------------------------
// Agent XA calls
// ---------------------------------------------------------------------------
namespace {

// The one place that reaches the agent's XA slots: answers XAER_RMERR when the
// binding lacks the verb, else calls it under the XA lock.
template <typename Fn, typename... Args>
int XaCall(const XaTarget& t, Fn OpTable::*verb, Args... args)
{
    // Tested before the lock is taken, so a binding without the verb is answered without waiting
    // for a call in progress.
    if (!OpHas(t.binding, verb))
        return XAER_RMERR;
    PlatLock hold(t.xaLock);
    // The connection id goes in ahead of the verb's own arguments, and the lock is held until the
    // agent has answered.
    return OpCall(t.binding, verb, t.conn, args...);
}

}  // namespace

int XaCallClose(const XaTarget& t, const char* xaInfo, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaClose, xaInfo, rmid, flags);
}

int XaCallCommit(const XaTarget& t, XID* xid, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaCommit, xid, rmid, flags);
}

int XaCallComplete(const XaTarget& t, int* handle, int* result, int rmid, long flags)
{
    // The agent gets the address of this copy, so with a caller's handle of 7 it sees 7, and
    // whatever it stores there is lost. A null handle is sent as 0.
    int h = handle != nullptr ? *handle : 0;
    // Starts at 0 because the result is copied out even when the verb is missing; the caller then
    // reads 0 beside XAER_RMERR.
    int r = 0;
    int rc = XaCall(t, &OpTable::XaComplete, &h, &r, rmid, flags);
    if (result != nullptr)
        *result = r;
    return rc;
}

int XaCallEnd(const XaTarget& t, XID* xid, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaEnd, xid, rmid, flags);
}

int XaCallForget(const XaTarget& t, XID* xid, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaForget, xid, rmid, flags);
}

int XaCallOpen(const XaTarget& t, uint32_t one, const char* xaInfo, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaOpen, one, xaInfo, rmid, flags);
}

int XaCallPrepare(const XaTarget& t, XID* xid, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaPrepare, xid, rmid, flags);
}

int XaCallRecover(const XaTarget& t, XID* xids, long count, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaRecover, xids, count, rmid, flags);
}

int XaCallRollback(const XaTarget& t, XID* xid, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaRollback, xid, rmid, flags);
}

int XaCallStart(const XaTarget& t, XID* xid, int rmid, long flags)
{
    return XaCall(t, &OpTable::XaStart, xid, rmid, flags);
}

// ---------------------------------------------------------------------------
// Data sources
// ---------------------------------------------------------------------------
int GetXaInfo(const char* dsn, char* out, size_t n)
{
    if (out == nullptr || n == 0)
        return 0;
    // Clearing first leaves an empty string when the value is refused, and also supplies the
    // terminator that the memcpy below does not copy.
    memset(out, 0, n);
    // Read into more room than a value may take, so that a value which does
    // not fit is refused instead of arriving cut.
    char buf[4 * kXaInfoSize] = {0};
    Inst_GetPrivateProfileString(dsn != nullptr ? dsn : "", "XaInfo", "", buf, static_cast<int>(sizeof buf),
                                 "odbc.ini");
    size_t len = strnlen(buf, sizeof buf);
    // The terminator needs a byte of its own: with n = 256 a value of 255 characters fits and one
    // of 256 is refused.
    if (len >= n)
        return 0;
    memcpy(out, buf, len);
    return 1;
}

// Takes the text from the first "DSN=" up to the next ";" or the end. For "UID=a;DSN=Sales ;X=1"
// the span is "Sales " with length 6, and trimming leaves "Sales". An empty name still answers 1,
// and out is left untouched when the answer is 0.
int GetDsnFromXaInfo(const char* xaInfo, char* out, size_t n)
{
    if (xaInfo == nullptr || out == nullptr || n == 0)
        return 0;
    const char* at = strstr(xaInfo, "DSN=");
    if (at == nullptr)
        return 0;
    at += 4;
    size_t len = strcspn(at, ";");
    // A name that is too long is shortened, not refused as in GetXaInfo. The new length may be n -
    // 1 at most, because the terminator is written at out[len].
    if (len > n - 1)
        len = utf8_cut(at, len, n - 1);
    memcpy(out, at, len);
    out[len] = '\0';
    while (len > 0 && (out[len - 1] == ' ' || out[len - 1] == '\t' || out[len - 1] == '\r' || out[len - 1] == '\n'))
        out[--len] = '\0';
    return 1;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------
namespace {

struct HResultEntry {
    HRESULT hr;
    const char* name;
};

// The # operator takes the argument as it is spelled, so the text is the constant's name even
// where the constant is itself a macro.
#define HR_ENTRY(x)                                                                                                    \
    {                                                                                                                  \
        x, #x                                                                                                          \
    }
const HResultEntry kHResultNames[] = {
    HR_ENTRY(S_OK),
    HR_ENTRY(XACT_S_ASYNC),
    HR_ENTRY(XACT_S_READONLY),
    HR_ENTRY(XACT_S_ABORTING),
    HR_ENTRY(XACT_S_SINGLEPHASE),
    HR_ENTRY(E_NOTIMPL),
    HR_ENTRY(E_NOINTERFACE),
    HR_ENTRY(E_ABORT),
    HR_ENTRY(E_FAIL),
    HR_ENTRY(E_UNEXPECTED),
    HR_ENTRY(E_BDX_DSN2HNDL_FAIL),
    HR_ENTRY(XACT_E_CANTRETAIN),
    HR_ENTRY(XACT_E_COMMITFAILED),
    HR_ENTRY(XACT_E_ISOLATIONLEVEL),
    HR_ENTRY(XACT_E_NOISORETAIN),
    HR_ENTRY(XACT_E_NOTRANSACTION),
    HR_ENTRY(XACT_E_NOTSUPPORTED),
    HR_ENTRY(XACT_E_XTIONEXISTS),
    HR_ENTRY(XACT_E_INDOUBT),
    HR_ENTRY(XACT_E_NOTIMEOUT),
    HR_ENTRY(XACT_E_ALREADYINPROGRESS),
    HR_ENTRY(XACT_E_ABORTED),
    HR_ENTRY(XACT_E_LOGFULL),
    HR_ENTRY(XACT_E_TMNOTAVAILABLE),
    HR_ENTRY(XACT_E_CONNECTION_DOWN),
    HR_ENTRY(XACT_E_CONNECTION_DENIED),
    HR_ENTRY(XACT_E_NOTSINGLEPHASE),
    HR_ENTRY(E_OUTOFMEMORY),
    HR_ENTRY(E_INVALIDARG),
};
#undef HR_ENTRY

struct XaCodeEntry {
    int code;
    const char* name;
};

#define XA_ENTRY(x)                                                                                                    \
    {                                                                                                                  \
        x, #x                                                                                                          \
    }
const XaCodeEntry kXaCodeNames[] = {
    XA_ENTRY(XAER_OUTSIDE),  XA_ENTRY(XAER_DUPID),    XA_ENTRY(XAER_RMFAIL),    XA_ENTRY(XAER_PROTO),
    XA_ENTRY(XAER_INVAL),    XA_ENTRY(XAER_NOTA),     XA_ENTRY(XAER_RMERR),     XA_ENTRY(XAER_ASYNC),
    XA_ENTRY(XA_OK),         XA_ENTRY(XA_RDONLY),     XA_ENTRY(XA_RETRY),       XA_ENTRY(XA_HEURMIX),
    XA_ENTRY(XA_HEURRB),     XA_ENTRY(XA_HEURCOM),    XA_ENTRY(XA_HEURHAZ),     XA_ENTRY(XA_NOMIGRATE),
    XA_ENTRY(XA_RBROLLBACK), XA_ENTRY(XA_RBCOMMFAIL), XA_ENTRY(XA_RBDEADLOCK),  XA_ENTRY(XA_RBINTEGRITY),
    XA_ENTRY(XA_RBPROTO),    XA_ENTRY(XA_RBTIMEOUT),  XA_ENTRY(XA_RBTRANSIENT),
};
#undef XA_ENTRY

}  // namespace

// Scans the table in order and takes the first match. The names are string literals, so the
// pointer stays valid for the life of the process.
const char* HResultName(HRESULT hr)
{
    for (const HResultEntry& e : kHResultNames)
        if (e.hr == hr)
            return e.name;
    return "Unknown!";
}

const char* XaCodeName(int code)
{
    for (const XaCodeEntry& e : kXaCodeNames)
        if (e.code == code)
            return e.name;
    return "Unknown";
}

std::string InterfaceName(REFIID riid)
{
    if (riid == IID_IUnknown)
        return "IID_IUnknown";
    return GuidText(riid);
}

// ---------------------------------------------------------------------------
// OLE Transactions trace
// ---------------------------------------------------------------------------
namespace {

std::atomic<bool> g_oleTraceOn{false};
// Indentation of the calling thread's lines (two blanks a step).
thread_local int t_traceDepth = 0;
// Deeper lines are dropped, which bounds the indentation at 60 blanks.
constexpr int kMaxTraceDepth = 30;
constexpr size_t kMaxTraceMessage = 2048;

}  // namespace

void OleTraceOpen()
{
    TraceOpen(TRACE_XA);
    if (!TraceXaOn())
        return;
    // Set only after the stream is known to be open, so a failed open leaves OleTrace returning at
    // its first test.
    g_oleTraceOn = true;
    TraceXa(0, "** Brindlex OLE Transactions Interface: Trace file **");
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char when[200];
    // strftime answers 0 when the text does not fit and leaves the buffer's contents undefined,
    // hence the reset to an empty string.
    if (strftime(when, sizeof when, "** Started on %a %b %d, %H:%M **", &tm) == 0)
        when[0] = '\0';
    TraceXa(0, "%s\n", when);
}

void OleTraceClose()
{
    // The flag stays: later lines find no stream and write nothing.
    TraceClose(TRACE_XA);
}

bool OleTraceIsOn() { return g_oleTraceOn.load(); }

void OleTrace(const char* format, ...)
{
    if (!g_oleTraceOn.load())
        return;
    int depth = t_traceDepth;
    if (depth > kMaxTraceDepth)
        return;
    char message[kMaxTraceMessage];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut to 2047 characters and still terminated; only a
    // negative result, a formatting error, drops the line.
    int n = vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t len = strnlen(message, sizeof message);
    // One trailing newline is removed, so callers may end their format with or without it.
    if (len > 0 && message[len - 1] == '\n')
        message[len - 1] = '\0';
    // The width argument pads an empty string: depth 3 gives 6 blanks, depth 0 none. The message
    // goes through %s, so percent signs in it are not read as a format again.
    TraceXa(1, "%*s%s", depth * 2, "", message);
}

// The test here spares the name lookup when the trace is off; OleTrace tests the flag again for
// itself.
HRESULT HResultTrace(HRESULT hr)
{
    // The cast through uint32_t stops a negative HRESULT from being sign-extended in a 64-bit
    // long: E_FAIL prints as 0x80004005, not with eight leading f digits.
    if (OleTraceIsOn())
        OleTrace("%s: Returned HRESULT: %#.8lx(%s)", SUCCEEDED(hr) ? "Call success    " : "Call failure >>>",
                 static_cast<unsigned long>(static_cast<uint32_t>(hr)), HResultName(hr));
    return hr;
}

uint32_t CountTrace(uint32_t count)
{
    if (OleTraceIsOn())
        OleTrace("Call returned: %lu", static_cast<unsigned long>(count));
    return count;
}
