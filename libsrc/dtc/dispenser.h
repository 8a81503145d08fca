// dtc/dispenser.h: the resource dispenser of an enlisted connection.
//
// One dispenser per enlistment: it registers the connection's data source as
// an XA resource manager with the transaction manager, opens and starts an
// XA branch on the connection through the agent, and answers the
// transaction manager's prepare, commit and abort requests through its
// transaction resource. The connection holds one reference; the transaction
// manager holds others through the resource, which shares the count.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "dtc/xa.h"

class COdbcResourceDispenser;

// Moves the process-wide count of live objects.
class CObjCounter {
public:
    explicit CObjCounter(uint32_t kind);
    ~CObjCounter();
    CObjCounter(const CObjCounter&) = delete;
    CObjCounter& operator=(const CObjCounter&) = delete;

    uint32_t objKind;
};
constexpr uint32_t kObjResourceDispenser = 1;

class IOdbcResourceDispenser : public IUnknown {
public:
    virtual ~IOdbcResourceDispenser() = default;
    virtual HRESULT RMConnect() = 0;
    virtual HRESULT RMEnlist() = 0;
    virtual HRESULT GetDispenser(COdbcResourceDispenser** out) = 0;
};

// Holds a connection's call lock from a prepared branch until its commit or
// abort, which may arrive on another thread: a helper thread takes the lock
// and keeps it until told to let go.
class CallLockHold {
public:
    CallLockHold() = default;
    ~CallLockHold() { Release(); }
    CallLockHold(const CallLockHold&) = delete;
    CallLockHold& operator=(const CallLockHold&) = delete;

    // Returns once the lock is held (waits for the call in progress).
    void Take(CritSection* lock);
    // Lets the lock go; nothing when it is not held.
    void Release();
    bool Held() const { return holder_.joinable(); }

private:
    std::thread holder_;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool letGo_ = false;
};

// The transaction manager's requests; identity and count are the owner's.
class CImpITransactionResourceAsync final : public ITransactionResourceAsync {
public:
    explicit CImpITransactionResourceAsync(COdbcResourceDispenser* owner) : owner_(owner) {}
    ~CImpITransactionResourceAsync() = default;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT PrepareRequest(int32_t retaining, uint32_t grfRM, int32_t wantMoniker, int32_t singlePhase) override;
    HRESULT CommitRequest(uint32_t grfRM, void* newUow) override;
    HRESULT AbortRequest(void* reason, int32_t retaining, void* newUow) override;
    HRESULT TMDown() override;

private:
    COdbcResourceDispenser* owner_;
};

// Branch states.
enum DtcBranchState : uint32_t {
    DTC_IDLE = 0,
    DTC_STARTED = 1,
    DTC_ENDED = 2,
    DTC_PREPARED = 3,  // the connection's call lock is held
    DTC_HEURISTIC = 5,
};

class COdbcResourceDispenser final : public IOdbcResourceDispenser, public CObjCounter {
public:
    COdbcResourceDispenser(ITransaction* transaction, uint32_t agentEnv, uint32_t agentConn, OA_Agent* binding,
                           CritSection* xaLock, CritSection* callLock, const char* connectString);
    ~COdbcResourceDispenser() override;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT RMConnect() override;
    HRESULT RMEnlist() override;
    HRESULT GetDispenser(COdbcResourceDispenser** out) override;

    // Read by tests and the trace.
    uint32_t State() const { return state_; }
    uint32_t RmId() const { return rmid_; }
    uint32_t RefCount() const { return refs_.load(); }
    bool CallLockHeld() const { return callHold_.Held(); }
    ITransactionResourceAsync* Resource() { return resource_; }

private:
    friend class CImpITransactionResourceAsync;

    XaTarget Target() const { return XaTarget{binding_, hConnect_, xaLock_}; }
    // The data source of the connect string ("DSN=name;...").
    std::string Dsn() const;
    // 0, or E_BDX_XAINFO_TOOLONG.
    HRESULT ReadXaInfo(char* out, size_t n) const;
    void ReleaseCallLock() { callHold_.Release(); }
    // Ends a started branch with TMSUCCESS (state 2); the agent's answer, XA_OK
    // when the branch was not started.
    int EndIfStarted();

    ComRefCount refs_{0};
    ComCritSection lock_;
    CImpITransactionResourceAsync* resource_;
    CritSection* xaLock_;
    CritSection* callLock_;
    std::string connectString_;
    uint32_t agentEnv_;
    uint32_t hConnect_;
    const OA_Agent* binding_;
    uint32_t rmid_ = 0;
    bool open_ = false;
    char xaInfo_[kXaInfoSize] = {0};
    uint32_t state_ = DTC_IDLE;
    ITransaction* transaction_;  // no reference held
    uint32_t rmCookie_ = 0;
    XID xid_{};
    IDtcToXaHelperSinglePipe* helper_ = nullptr;
    ITransactionEnlistmentAsync* enlistment_ = nullptr;
    CallLockHold callHold_;
};

// The handle that RD_Create returned as a dispenser: S_OK, or E_INVALIDARG
// when either pointer is missing.
HRESULT RD_Cast(void* handle, COdbcResourceDispenser** out);
// Destroys every dispenser of the process, whatever its count.
void XA_ReleaseAllDispensers();
// Live dispensers of the process.
size_t XA_DispenserCount();
