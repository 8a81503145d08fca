// The resource dispenser: enlistment of a connection in a distributed
// transaction, the branch on the agent and the transaction manager's requests.
#include "dtc/dispenser.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <new>

#include "driver/driver.h"

// Default value of g_dtcGetTransactionManager. It nulls the result and fails, so RMConnect returns
// at its first step, before a resource-manager id is drawn or a branch is opened.
HRESULT DtcNoTransactionManager(const char*, const char*, REFIID, uint32_t, uint16_t, void*, void** out)
{
    if (out != nullptr)
        *out = nullptr;
    return XACT_E_TMNOTAVAILABLE;
}

// RMConnect reaches the transaction manager only through this pointer, so assigning another
// function here changes the provider for every dispenser.
DtcGetTransactionManagerFn g_dtcGetTransactionManager = DtcNoTransactionManager;

namespace {

// Every live dispenser, in creation order, and the driver's file name that
// the transaction manager is told about; both under g_listLock.
std::recursive_mutex g_listLock;
// The list owns no reference. The constructor appends, and the last Release unlinks before it
// deletes. The destructor itself does not unlink, so code that deletes a dispenser must take it
// off the list first.
std::list<COdbcResourceDispenser*> g_dispensers;
// Filled by the first RMConnect that finds a non-empty driver name, then reused by later connects
// without reading the ini file again.
std::string g_driverFileName;
constexpr size_t kDriverFileNameSize = 160;

// Resource-manager ids: one counter for the process, so that no two
// dispensers share one.
std::atomic<uint32_t> g_nextRmId{0};

// XACT_S_READONLY is a success code, so a read-only prepare still passes SUCCEEDED. Codes other
// than XA_OK and XA_RDONLY become E_FAIL.
HRESULT HrFromXa(int rc) { return rc == XA_OK ? S_OK : rc == XA_RDONLY ? XACT_S_READONLY : E_FAIL; }

// XA numbers its heuristic outcomes contiguously, 5 (XA_HEURMIX) to 8 (XA_HEURHAZ), so a range
// test covers all four.
bool Heuristic(int rc) { return rc >= XA_HEURMIX && rc <= XA_HEURHAZ; }

// clear() alone only resets the length and leaves the characters in memory. explicit_bzero is used
// because the compiler may not drop it as a dead store.
void WipeString(std::string* s)
{
    if (!s->empty())
        explicit_bzero(s->data(), s->size());
    s->clear();
}

}  // namespace

// ---------------------------------------------------------------------------
// CObjCounter and CallLockHold
// ---------------------------------------------------------------------------
CObjCounter::CObjCounter(uint32_t kind) : objKind(kind) { ++g_xaObjCount; }

CObjCounter::~CObjCounter() { --g_xaObjCount; }

// The helper thread both enters and leaves the lock, so the thread that calls Release need not be
// the one that called Take.
void CallLockHold::Take(CritSection* lock)
{
    // A joinable thread doubles as the "held" mark. Assigning a new thread over a joinable one
    // would terminate the process, so a second Take returns at once.
    if (lock == nullptr || holder_.joinable())
        return;
    {
        // Both flags may be left true by an earlier round. A stale letGo_ would make the new
        // helper drop the lock immediately, and a stale held_ would let Take return before the
        // lock is held.
        std::lock_guard<std::mutex> g(m_);
        held_ = false;
        letGo_ = false;
    }
    holder_ = std::thread([this, lock] {
        // The lock is entered before m_ is taken, so a long wait for a call in progress does not
        // keep m_ blocked.
        crit_enter(lock);
        std::unique_lock<std::mutex> g(m_);
        held_ = true;
        cv_.notify_all();
        cv_.wait(g, [this] { return letGo_; });
        g.unlock();
        crit_leave(lock);
    });
    std::unique_lock<std::mutex> g(m_);
    // The predicate also covers a helper that took the lock and notified before this wait began.
    cv_.wait(g, [this] { return held_; });
}

// Returns only after the helper has left the lock and ended. The join makes holder_ non-joinable
// again, which allows the next Take.
void CallLockHold::Release()
{
    if (!holder_.joinable())
        return;
    {
        // Setting the flag under m_ keeps the helper from missing the wake-up between testing
        // letGo_ and going to sleep.
        std::lock_guard<std::mutex> g(m_);
        letGo_ = true;
    }
    cv_.notify_all();
    holder_.join();
}

// ---------------------------------------------------------------------------
// Construction, identity and count
// ---------------------------------------------------------------------------
COdbcResourceDispenser::COdbcResourceDispenser(ITransaction* transaction, uint32_t agentEnv, uint32_t agentConn,
                                               OA_Agent* binding, CritSection* xaLock, CritSection* callLock,
                                               const char* connectString)
    : CObjCounter(kObjResourceDispenser), resource_(nullptr), xaLock_(xaLock), callLock_(callLock),
      connectString_(connectString != nullptr ? connectString : ""), agentEnv_(agentEnv), hConnect_(agentConn),
      binding_(binding), transaction_(transaction)
{
    if (OleTraceIsOn())
        OleTrace("COdbcResourceDispenser::COdbcResourceDispenser()");
    // The resource has no count of its own and lives exactly as long as this object. The
    // dispenser's count is still 0 here; RD_Create adds the first reference.
    resource_ = new CImpITransactionResourceAsync(this);
    std::lock_guard<std::recursive_mutex> hold(g_listLock);
    g_dispensers.push_back(this);
}

COdbcResourceDispenser::~COdbcResourceDispenser()
{
    if (OleTraceIsOn())
        OleTrace("COdbcResourceDispenser::~COdbcResourceDispenser()");
    // A branch still started has had no successful end, so it is ended as failed work. This must
    // come before the close below, because XA does not allow closing a resource manager while a
    // branch is active on it.
    if (state_ == DTC_STARTED)
        XaCallEnd(Target(), &xid_, static_cast<int>(rmid_), TMFAIL);
    if (state_ == DTC_PREPARED)
        ReleaseCallLock();
    if (open_)
        XaCallClose(Target(), xaInfo_, static_cast<int>(rmid_), TMNOFLAGS);
    // The cookie is given back through the helper, so this has to precede the helper's own
    // release.
    if (rmCookie_ != 0 && helper_ != nullptr) {
        helper_->ReleaseRMCookie(rmCookie_, 1);
        rmCookie_ = 0;
    }
    if (enlistment_ != nullptr)
        enlistment_->Release();
    if (helper_ != nullptr)
        helper_->Release();
    delete resource_;
    callHold_.Release();
    // The connect string carries the password.
    WipeString(&connectString_);
}

// The resource forwards its queries here, so both objects answer IID_IUnknown with the same
// pointer, as COM identity demands. The one AddRef serves either result, since they share the
// count.
HRESULT COdbcResourceDispenser::QueryInterface(REFIID riid, void** out)
{
    if (OleTraceIsOn())
        OleTrace("COdbcResourceDispense::QueryInterface()");
    if (out == nullptr)
        return HResultTrace(E_INVALIDARG);
    *out = nullptr;
    if (riid == IID_IUnknown)
        *out = static_cast<IUnknown*>(static_cast<IOdbcResourceDispenser*>(this));
    else if (riid == IID_ITransactionResourceAsync)
        *out = static_cast<ITransactionResourceAsync*>(resource_);
    else
        return HResultTrace(E_NOINTERFACE);
    AddRef();
    return HResultTrace(S_OK);
}

uint32_t COdbcResourceDispenser::AddRef()
{
    if (OleTraceIsOn())
        OleTrace("COdbcResourceDispenser::AddRef(), this=%p, m_hConnect=%lX, m_cRef=%d", static_cast<void*>(this),
                 static_cast<unsigned long>(hConnect_), static_cast<int>(refs_.load() + 1));
    return CountTrace(++refs_);
}

uint32_t COdbcResourceDispenser::Release()
{
    if (OleTraceIsOn())
        OleTrace("COdbcResourceDispenser::Release(), this=%p, m_hConnect=%lX, m_cRef=%d", static_cast<void*>(this),
                 static_cast<unsigned long>(hConnect_), static_cast<int>(refs_.load() - 1));
    uint32_t left = --refs_;
    if (left > 0)
        return CountTrace(left);
    {
        // Unlinking comes before the delete so that XA_ReleaseAllDispensers cannot find the object
        // and destroy it again. The list lock is dropped before the destructor makes its agent and
        // transaction manager calls.
        std::lock_guard<std::recursive_mutex> hold(g_listLock);
        auto at = std::find(g_dispensers.begin(), g_dispensers.end(), this);
        if (at != g_dispensers.end())
            g_dispensers.erase(at);
    }
    delete this;
    return 0;
}

HRESULT COdbcResourceDispenser::GetDispenser(COdbcResourceDispenser** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = this;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Resource manager and branch
// ---------------------------------------------------------------------------
std::string COdbcResourceDispenser::Dsn() const
{
    // The string always begins with "DSN=".
    if (connectString_.size() < 4)
        return std::string();
    // For "DSN=sales;UID=u;" the search from 4 finds the semicolon at 9, and 9 - 4 = 5 characters
    // give "sales". Without a semicolon the rest of the string is the name.
    size_t end = connectString_.find(';', 4);
    std::string dsn = connectString_.substr(4, end == std::string::npos ? std::string::npos : end - 4);
    // Leaves room for the terminator in a buffer of kXaInfoSize.
    if (dsn.size() > kXaInfoSize - 1)
        dsn.resize(kXaInfoSize - 1);
    return dsn;
}

HRESULT COdbcResourceDispenser::ReadXaInfo(char* out, size_t n) const
{
    return GetXaInfo(Dsn().c_str(), out, n) ? S_OK : E_BDX_XAINFO_TOOLONG;
}

// Must succeed before RMEnlist, which needs the helper and the cookie it stores. Each step runs
// only while hr is still a success: get the helper, open the resource manager, find the driver's
// file name, register with XARMCreate.
HRESULT COdbcResourceDispenser::RMConnect()
{
    std::lock_guard<ComCritSection> hold(lock_);
    if (OleTraceIsOn())
        OleTrace("COdbcResourceDispenser::RMConnect()");
    void* tmOut = nullptr;
    HRESULT hr = g_dtcGetTransactionManager(nullptr, nullptr, IID_IUnknown, 0, 0, nullptr, &tmOut);
    auto* tm = static_cast<IUnknown*>(tmOut);
    if (FAILED(hr) || tm == nullptr)
        return HResultTrace(FAILED(hr) ? hr : E_FAIL);
    void* helperOut = nullptr;
    hr = tm->QueryInterface(IID_IDtcToXaHelperSinglePipe, &helperOut);
    auto* helper = static_cast<IDtcToXaHelperSinglePipe*>(helperOut);
    // A success without a pointer is turned into a failure, so the later steps can use helper
    // unchecked.
    if (SUCCEEDED(hr) && helper == nullptr)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        // Pre-increment of the shared atomic counter: the first dispenser to get here receives 1.
        rmid_ = ++g_nextRmId;
        // Built in a local buffer so that xaInfo_, which the destructor passes to the close,
        // changes only when the text was made successfully.
        char info[kXaInfoSize];
        hr = ReadXaInfo(info, sizeof info);
        if (SUCCEEDED(hr)) {
            memcpy(xaInfo_, info, sizeof xaInfo_);
            if (XaCallOpen(Target(), 1, xaInfo_, static_cast<int>(rmid_), TMNOFLAGS) != XA_OK)
                hr = E_BDX_XACALL_FAIL;
            else
                open_ = true;
        }
    }
    std::string driverFile;
    if (SUCCEEDED(hr)) {
        // Lock order is lock_ first, then g_listLock. Nothing here takes lock_ while holding
        // g_listLock; keep it so to avoid a deadlock.
        std::lock_guard<std::recursive_mutex> listHold(g_listLock);
        if (g_driverFileName.empty()) {
            char buf[kDriverFileNameSize] = {0};
            Inst_GetPrivateProfileString(Dsn().c_str(), "Driver", "", buf, static_cast<int>(sizeof buf), "odbc.ini");
            // Keeps what follows the last slash or backslash: "/opt/lib/drv.so" gives "drv.so".
            const char* base = buf;
            for (const char* p = buf; *p != '\0'; ++p)
                if (*p == '/' || *p == '\\')
                    base = p + 1;
            g_driverFileName = base;
        }
        driverFile = g_driverFileName;
        // An empty name fails the connect and is not remembered, so the next RMConnect reads the
        // ini file again.
        if (driverFile.empty())
            hr = E_FAIL;
    }
    if (SUCCEEDED(hr))
        hr = helper->XARMCreate(connectString_.c_str(), driverFile.c_str(), &rmCookie_);
    if (helper != nullptr) {
        // On failure the reference from QueryInterface is dropped here; on success it passes to
        // helper_, replacing the one from an earlier connect.
        if (FAILED(hr)) {
            helper->Release();
        } else {
            if (helper_ != nullptr)
                helper_->Release();
            helper_ = helper;
        }
    }
    tm->Release();
    return HResultTrace(hr);
}

HRESULT COdbcResourceDispenser::RMEnlist()
{
    std::lock_guard<ComCritSection> hold(lock_);
    if (OleTraceIsOn())
        OleTrace("COdbcResourceDispenser::RMEnlist()");
    if (helper_ == nullptr)
        return HResultTrace(E_UNEXPECTED);  // not connected
    // The XID stored here identifies the branch in every later end, prepare, commit and rollback.
    HRESULT hr = helper_->ConvertTridToXID(transaction_, rmCookie_, &xid_);
    if (SUCCEEDED(hr)) {
        if (XaCallStart(Target(), &xid_, static_cast<int>(rmid_), TMNOFLAGS) != XA_OK) {
            hr = E_BDX_XACALL_FAIL;
        } else {
            // Set before EnlistWithRM, so that if enlisting fails the destructor still sees a
            // started branch and ends it.
            state_ = DTC_STARTED;
            hr = helper_->EnlistWithRM(rmCookie_, transaction_, resource_, &enlistment_);
        }
    }
    return HResultTrace(hr);
}

// XA wants a branch ended before it is prepared or rolled back, so PrepareRequest and AbortRequest
// both call this first. When the end fails, the state stays DTC_STARTED and the caller gets the
// code.
int COdbcResourceDispenser::EndIfStarted()
{
    if (state_ != DTC_STARTED)
        return XA_OK;
    int rc = XaCallEnd(Target(), &xid_, static_cast<int>(rmid_), TMSUCCESS);
    if (rc == XA_OK)
        state_ = DTC_ENDED;
    return rc;
}

// ---------------------------------------------------------------------------
// The transaction manager's requests
// ---------------------------------------------------------------------------
HRESULT CImpITransactionResourceAsync::QueryInterface(REFIID riid, void** out)
{
    return owner_->QueryInterface(riid, out);
}

uint32_t CImpITransactionResourceAsync::AddRef() { return owner_->AddRef(); }

uint32_t CImpITransactionResourceAsync::Release() { return owner_->Release(); }

// The outcome goes out twice, as the return value and through PrepareRequestDone, which is called
// after the state is settled.
HRESULT CImpITransactionResourceAsync::PrepareRequest(int32_t, uint32_t, int32_t, int32_t singlePhase)
{
    COdbcResourceDispenser& d = *owner_;
    std::lock_guard<ComCritSection> hold(d.lock_);
    if (OleTraceIsOn())
        OleTrace("CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=%d)", singlePhase);
    int rmid = static_cast<int>(d.rmid_);
    int rc = d.EndIfStarted();
    if (rc == XA_OK) {
        rc = XaCallPrepare(d.Target(), &d.xid_, rmid, TMNOFLAGS);
        if (rc == XA_OK) {
            d.state_ = DTC_PREPARED;
            // Blocks until a call in progress on the connection has finished. From here on, other
            // calls on the connection wait until the commit or abort.
            d.callHold_.Take(d.callLock_);
        } else {
            // After XAER_RMERR the branch still exists and stays ended. Other codes leave nothing
            // to complete: XA_RDONLY, for example, gives DTC_IDLE, no call lock and the answer
            // XACT_S_READONLY.
            d.state_ = rc == XAER_RMERR ? DTC_ENDED : DTC_IDLE;
        }
    }
    HRESULT hr = HResultTrace(HrFromXa(rc));
    if (d.enlistment_ != nullptr)
        d.enlistment_->PrepareRequestDone(hr, nullptr, nullptr);
    return hr;
}

HRESULT CImpITransactionResourceAsync::CommitRequest(uint32_t, void*)
{
    COdbcResourceDispenser& d = *owner_;
    std::lock_guard<ComCritSection> hold(d.lock_);
    if (OleTraceIsOn())
        OleTrace("CImpITransactionResourceAsync::CommitRequest()");
    int rc = XaCallCommit(d.Target(), &d.xid_, static_cast<int>(d.rmid_), TMNOFLAGS);
    // A branch to be retried stays prepared: the connection keeps waiting.
    if (rc != XA_RETRY)
        d.ReleaseCallLock();
    HRESULT hr = E_FAIL;
    if (rc == XA_OK) {
        hr = S_OK;
        d.state_ = DTC_IDLE;
    } else if (rc == XA_RETRY) {
        // The manager is told E_FAIL here as well, but the state and the call lock stay as they
        // were, so CommitRequest can come again.
        d.state_ = DTC_PREPARED;
    } else {
        d.state_ = Heuristic(rc) ? DTC_HEURISTIC : DTC_IDLE;
    }
    HResultTrace(hr);
    if (d.enlistment_ != nullptr)
        d.enlistment_->CommitRequestDone(hr);
    return hr;
}

// Works on a started, ended or prepared branch. Unlike a commit, it lets the call lock go whatever
// the agent answers.
HRESULT CImpITransactionResourceAsync::AbortRequest(void*, int32_t, void*)
{
    COdbcResourceDispenser& d = *owner_;
    std::lock_guard<ComCritSection> hold(d.lock_);
    if (OleTraceIsOn())
        OleTrace("CImpITransactionResourceAsync::AbortRequest()");
    int rmid = static_cast<int>(d.rmid_);
    int rc = d.EndIfStarted();
    if (rc == XA_OK)
        rc = XaCallRollback(d.Target(), &d.xid_, rmid, TMNOFLAGS);
    d.ReleaseCallLock();
    HRESULT hr = rc == XA_OK ? S_OK : E_FAIL;
    // A heuristic code such as 6 (XA_HEURRB) gives DTC_HEURISTIC together with E_FAIL; other
    // failures end in DTC_IDLE.
    d.state_ = Heuristic(rc) ? DTC_HEURISTIC : DTC_IDLE;
    HResultTrace(hr);
    if (d.enlistment_ != nullptr)
        d.enlistment_->AbortRequestDone(hr);
    return hr;
}

HRESULT CImpITransactionResourceAsync::TMDown()
{
    COdbcResourceDispenser& d = *owner_;
    std::lock_guard<ComCritSection> hold(d.lock_);
    if (OleTraceIsOn())
        OleTrace("CImpITransactionResourceAsync::TMDown()");
    int rc = XaCallRollback(d.Target(), &d.xid_, static_cast<int>(d.rmid_), TMNOFLAGS);
    return HResultTrace(rc == XA_OK ? S_OK : E_FAIL);
}

// ---------------------------------------------------------------------------
// Entry shims and the process-wide list
// ---------------------------------------------------------------------------
HRESULT RD_Cast(void* handle, COdbcResourceDispenser** out)
{
    // The cast below goes through IOdbcResourceDispenser because that is the pointer type
    // RD_Create hands out. A void pointer must be cast back to the type it came from before the
    // downcast.
    if (handle == nullptr || out == nullptr)
        return E_INVALIDARG;
    *out = static_cast<COdbcResourceDispenser*>(static_cast<IOdbcResourceDispenser*>(handle));
    return S_OK;
}

void* RD_Create(void* transaction, uint32_t agentEnv, uint32_t agentConn, OA_Agent* binding, CritSection* xaLock,
                CritSection* callLock, const char* connectString)
{
    try {
        auto* d = new COdbcResourceDispenser(static_cast<ITransaction*>(transaction), agentEnv, agentConn, binding,
                                             xaLock, callLock, connectString);
        // Raises the count from 0 to 1; this is the caller's reference, given back with
        // RD_Release.
        d->AddRef();
        COdbcResourceDispenser* out = nullptr;
        d->GetDispenser(&out);
        return static_cast<IOdbcResourceDispenser*>(out);
    } catch (const std::bad_alloc&) {
        // Keeps the exception from crossing the driver interface; callers see only a null handle.
        return nullptr;
    }
}

// Run this before RD_Enlist, which fails while no helper is stored.
int RD_Connect(void* dispenser)
{
    COdbcResourceDispenser* d = nullptr;
    if (FAILED(RD_Cast(dispenser, &d)))
        return -1;
    return SUCCEEDED(d->RMConnect()) ? 0 : -1;
}

int RD_Enlist(void* dispenser)
{
    COdbcResourceDispenser* d = nullptr;
    if (FAILED(RD_Cast(dispenser, &d)))
        return -1;
    return SUCCEEDED(d->RMEnlist()) ? 0 : -1;
}

int RD_Release(void* dispenser)
{
    COdbcResourceDispenser* d = nullptr;
    if (FAILED(RD_Cast(dispenser, &d)))
        return -1;
    // 0 means the dispenser was destroyed and the handle must not be used again.
    return static_cast<int>(d->Release());
}

void XA_ReleaseAllDispensers()
{
    std::list<COdbcResourceDispenser*> all;
    {
        std::lock_guard<std::recursive_mutex> hold(g_listLock);
        // Swapping the list out lets the destructors run without g_listLock, as they call the
        // agent and the transaction manager. Handles still held elsewhere are dead once the loop
        // has run.
        all.swap(g_dispensers);
    }
    for (COdbcResourceDispenser* d : all)
        delete d;
}

size_t XA_DispenserCount()
{
    std::lock_guard<std::recursive_mutex> hold(g_listLock);
    return g_dispensers.size();
}
