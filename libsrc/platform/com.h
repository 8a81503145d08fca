// platform/com.h: the few object-model types that the distributed-transaction
// layer speaks in, written for this platform.
//
// There is no component object model here: the objects only ever talk to
// each other inside the driver (and to a transaction manager that a test or
// an integration installs), so no binary calling convention is kept. An
// interface is an abstract class; its identity is a GUID, and its name is the
// GUID's text. Reference counts are atomics, critical sections recursive
// mutexes, and per-thread values thread_local.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// ---------------------------------------------------------------------------
// Scalars and results
// ---------------------------------------------------------------------------
using HRESULT = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT ComCode(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT XACT_S_ASYNC = ComCode(0x0004D000);
constexpr HRESULT XACT_S_READONLY = ComCode(0x0004D002);
constexpr HRESULT XACT_S_ABORTING = ComCode(0x0004D008);
constexpr HRESULT XACT_S_SINGLEPHASE = ComCode(0x0004D009);
constexpr HRESULT E_NOTIMPL = ComCode(0x80004001);
constexpr HRESULT E_NOINTERFACE = ComCode(0x80004002);
constexpr HRESULT E_ABORT = ComCode(0x80004004);
constexpr HRESULT E_FAIL = ComCode(0x80004005);
constexpr HRESULT E_UNEXPECTED = ComCode(0x8000FFFF);
constexpr HRESULT XACT_E_CANTRETAIN = ComCode(0x8004D001);
constexpr HRESULT XACT_E_COMMITFAILED = ComCode(0x8004D002);
constexpr HRESULT XACT_E_ISOLATIONLEVEL = ComCode(0x8004D008);
constexpr HRESULT XACT_E_NOISORETAIN = ComCode(0x8004D00B);
constexpr HRESULT XACT_E_NOTRANSACTION = ComCode(0x8004D00E);
constexpr HRESULT XACT_E_NOTSUPPORTED = ComCode(0x8004D00F);
constexpr HRESULT XACT_E_XTIONEXISTS = ComCode(0x8004D013);
constexpr HRESULT XACT_E_INDOUBT = ComCode(0x8004D016);
constexpr HRESULT XACT_E_NOTIMEOUT = ComCode(0x8004D017);
constexpr HRESULT XACT_E_ALREADYINPROGRESS = ComCode(0x8004D018);
constexpr HRESULT XACT_E_ABORTED = ComCode(0x8004D019);
constexpr HRESULT XACT_E_LOGFULL = ComCode(0x8004D01A);
constexpr HRESULT XACT_E_TMNOTAVAILABLE = ComCode(0x8004D01B);
constexpr HRESULT XACT_E_CONNECTION_DOWN = ComCode(0x8004D01C);
constexpr HRESULT XACT_E_CONNECTION_DENIED = ComCode(0x8004D01D);
constexpr HRESULT XACT_E_NOTSINGLEPHASE = ComCode(0x8004D103);
constexpr HRESULT E_OUTOFMEMORY = ComCode(0x8007000E);
constexpr HRESULT E_INVALIDARG = ComCode(0x80070057);

// ---------------------------------------------------------------------------
// Interface identities
// ---------------------------------------------------------------------------
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

inline bool operator==(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
inline std::string GuidText(const GUID& g)
{
    char buf[40];
    snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
             g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
             g.Data4[7]);
    return buf;
}

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITransactionResourceAsync = {
    0x69E971F0, 0x23CE, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
inline constexpr IID IID_IDtcToXaHelperSinglePipe = {
    0x47ED4971, 0x53B3, 0x11D1, {0xBB, 0xB9, 0x00, 0xC0, 0x4F, 0xD6, 0x58, 0xF6}};

// ---------------------------------------------------------------------------
// X/Open XA
// ---------------------------------------------------------------------------
constexpr int XIDDATASIZE = 128;
struct XID {
    int32_t formatID;  // -1: a null XID
    int32_t gtrid_length;
    int32_t bqual_length;
    char data[XIDDATASIZE];
};

// The resource manager's switch as a transaction manager expects it.
constexpr int RMNAMESZ = 32;
struct xa_switch_t {
    char name[RMNAMESZ];
    long flags;
    long version;
    int (*xa_open_entry)(char* xa_info, int rmid, long flags);
    int (*xa_close_entry)(char* xa_info, int rmid, long flags);
    int (*xa_start_entry)(XID* xid, int rmid, long flags);
    int (*xa_end_entry)(XID* xid, int rmid, long flags);
    int (*xa_rollback_entry)(XID* xid, int rmid, long flags);
    int (*xa_prepare_entry)(XID* xid, int rmid, long flags);
    int (*xa_commit_entry)(XID* xid, int rmid, long flags);
    int (*xa_recover_entry)(XID* xids, long count, int rmid, long flags);
    int (*xa_forget_entry)(XID* xid, int rmid, long flags);
    int (*xa_complete_entry)(int* handle, int* retval, int rmid, long flags);
};

constexpr long TMNOFLAGS = 0x00000000L;
constexpr long TMSUCCESS = 0x04000000L;
constexpr long TMFAIL = 0x20000000L;

constexpr int XA_RBROLLBACK = 100;
constexpr int XA_RBCOMMFAIL = 101;
constexpr int XA_RBDEADLOCK = 102;
constexpr int XA_RBINTEGRITY = 103;
constexpr int XA_RBOTHER = 104;
constexpr int XA_RBPROTO = 105;
constexpr int XA_RBTIMEOUT = 106;
constexpr int XA_RBTRANSIENT = 107;
constexpr int XA_NOMIGRATE = 9;
constexpr int XA_HEURHAZ = 8;
constexpr int XA_HEURCOM = 7;
constexpr int XA_HEURRB = 6;
constexpr int XA_HEURMIX = 5;
constexpr int XA_RETRY = 4;
constexpr int XA_RDONLY = 3;
constexpr int XA_OK = 0;
constexpr int XAER_ASYNC = -2;
constexpr int XAER_RMERR = -3;
constexpr int XAER_NOTA = -4;
constexpr int XAER_INVAL = -5;
constexpr int XAER_PROTO = -6;
constexpr int XAER_RMFAIL = -7;
constexpr int XAER_DUPID = -8;
constexpr int XAER_OUTSIDE = -9;

// ---------------------------------------------------------------------------
// Interfaces (abstract classes; no one deletes through them)
// ---------------------------------------------------------------------------
class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// The application's transaction. The driver keeps it only to hand it back to
// the transaction manager.
class ITransaction : public IUnknown {
public:
    virtual HRESULT Commit(int32_t retaining, uint32_t grfTC, uint32_t grfRM) = 0;
    virtual HRESULT Abort(void* reason, int32_t retaining, int32_t async) = 0;
    virtual HRESULT GetTransactionInfo(void* info) = 0;

protected:
    ~ITransaction() = default;
};

// What the transaction manager gives the resource for its answers.
class ITransactionEnlistmentAsync : public IUnknown {
public:
    virtual HRESULT PrepareRequestDone(HRESULT hr, void* moniker, void* reason) = 0;
    virtual HRESULT CommitRequestDone(HRESULT hr) = 0;
    virtual HRESULT AbortRequestDone(HRESULT hr) = 0;

protected:
    ~ITransactionEnlistmentAsync() = default;
};

// What the resource implements: the transaction manager's requests.
class ITransactionResourceAsync : public IUnknown {
public:
    virtual HRESULT PrepareRequest(int32_t retaining, uint32_t grfRM, int32_t wantMoniker, int32_t singlePhase) = 0;
    virtual HRESULT CommitRequest(uint32_t grfRM, void* newUow) = 0;
    virtual HRESULT AbortRequest(void* reason, int32_t retaining, void* newUow) = 0;
    virtual HRESULT TMDown() = 0;

protected:
    ~ITransactionResourceAsync() = default;
};

// The transaction manager's bridge between its transactions and an XA
// resource manager.
class IDtcToXaHelperSinglePipe : public IUnknown {
public:
    virtual HRESULT XARMCreate(const char* dsn, const char* clientLibrary, uint32_t* rmCookie) = 0;
    virtual HRESULT ConvertTridToXID(ITransaction* transaction, uint32_t rmCookie, XID* xid) = 0;
    virtual HRESULT EnlistWithRM(uint32_t rmCookie, ITransaction* transaction, ITransactionResourceAsync* resource,
                                 ITransactionEnlistmentAsync** enlistment) = 0;
    virtual void ReleaseRMCookie(uint32_t rmCookie, int32_t normal) = 0;

protected:
    ~IDtcToXaHelperSinglePipe() = default;
};

// ---------------------------------------------------------------------------
// Building blocks for implementations
// ---------------------------------------------------------------------------
// An interlocked reference count.
using ComRefCount = std::atomic<uint32_t>;
// A critical section: recursive, taken with std::lock_guard.
using ComCritSection = std::recursive_mutex;
