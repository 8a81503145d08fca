// Handle tables, the driver-wide locks and the shut-down walk.
#include <pthread.h>
#include <sys/single_threaded.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "driver/driver.h"

// Maps handle ids to records for the four handle kinds and coordinates which thread may use a
// connection. An id holds its table's class in the high 16 bits and a slot index in the low 16;
// writers change slots under the table's own lock, but with release stores, because lookups read
// without it. DriverInitGlobals has to run first and sets TablesReady last; DriverCleanup closes
// the environments before it clears that flag and destroys the tables. A connection in use carries
// a busy mark, and calls that find it set sleep on one shared condition under HandleLock until a
// mark is cleared.
CritSection HandleLock;
CritSection ConnectLock;
CritSection SerialLock;
HandleTable EnvTable, DbcTable, StmtTable, DescTable;
std::atomic<bool> TablesReady{false};
std::atomic<bool> AgentThreadSafe{false};

namespace {
std::atomic<bool> g_threadFlagLatched{false};

// The class an id must carry to name a slot of this table.
inline uint16_t TableClass(const HandleTable* table) { return static_cast<uint16_t>(table->type & 0xFFFFu); }

// A table that was never initialised (all zero) holds nothing.
inline bool TableUsable(const HandleTable* table) { return table != nullptr && table->slots != nullptr; }
}  // namespace

// ---------------------------------------------------------------------------
// HandleTable
// ---------------------------------------------------------------------------

int HT_Init(HandleTable* table, uint32_t classValue)
{
    if (table == nullptr)
        return ERR_S1000;
    // Frees what an earlier initialisation left, so the table must be zeroed or initialised
    // before, never raw memory. This also switches locking off again, so HT_EnableLocking has to
    // come after HT_Init.
    HT_Destroy(table);
    auto* slots = static_cast<HandleSlot*>(calloc(kHandleTableStep, sizeof(HandleSlot)));
    if (slots == nullptr)
        return ERR_S1001;
    table->slots = slots;
    table->capacity = kHandleTableStep;
    table->allocated = kHandleTableStep;
    table->free = kHandleTableStep;
    uint32_t cls = classValue & 0xFFFFu;
    // Tag 0 marks an empty slot, so class 0 cannot be used and becomes 0xFFFF in the ids. A
    // classValue of 0x0dbc0002 gives class 2.
    table->type = cls == 0 ? 0xFFFFFFFFu : cls;
    return 0;
}

int HT_EnableLocking(HandleTable* table)
{
    if (table == nullptr)
        return ERR_S1000;
    if (!table->locking) {
        crit_init(&table->lock);
        table->locking = 1;
    }
    return 0;
}

void HT_Lock(HandleTable* table)
{
    if (table != nullptr && table->locking)
        crit_enter(&table->lock);
}

void HT_Unlock(HandleTable* table)
{
    if (table != nullptr && table->locking)
        crit_leave(&table->lock);
}

namespace {

// The fields a lookup (HT_Lookup) reads without the lock: stored with
// release (under the lock) by the writers.
template <class T>
void StoreRelease(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// Grows the table by kHandleTableStep slots; under the table's lock. The
// array is reallocated only when the slots allocated ahead are used up.
int GrowTable(HandleTable* table)
{
    // Called when no slot is free. With a step of S, growing from S to 2S allocates 2S slots,
    // growing to 3S allocates 4S, and growing to 4S then only raises the capacity.
    uint32_t grown = static_cast<uint32_t>(table->capacity) + kHandleTableStep;
    // The index has 16 bits in an id and the capacity is a uint16_t, so a table that cannot take a
    // full further step refuses with S1014.
    if (grown > 0xFFFFu)
        return ERR_S1014;
    if (grown > table->allocated) {
        uint32_t size = static_cast<uint32_t>(table->capacity) * 2;
        if (size < grown)
            size = grown;
        if (size > 0xFFFFu)
            size = 0xFFFFu;
        // A lookup without the lock may still be reading the old array, so it is kept on the
        // retired list until HT_Destroy instead of being freed here.
        auto* retired = static_cast<HandleRetired*>(malloc(sizeof(HandleRetired)));
        auto* slots = static_cast<HandleSlot*>(calloc(size, sizeof(HandleSlot)));
        if (slots == nullptr || retired == nullptr) {
            free(slots);
            free(retired);
            return ERR_S1001;
        }
        memcpy(slots, table->slots, sizeof(HandleSlot) * table->capacity);
        retired->slots = table->slots;
        retired->next = table->retired;
        table->retired = retired;
        table->allocated = size;
        // The array before the capacity that covers it.
        StoreRelease(table->slots, slots);
    }
    StoreRelease(table->capacity, static_cast<uint16_t>(grown));
    table->free = kHandleTableStep;
    return 0;
}

}  // namespace

int HT_Add(HandleTable* table, uint32_t* id, void* object)
{
    if (id != nullptr)
        *id = 0;
    if (!TableUsable(table) || id == nullptr)
        return ERR_S1000;
    HT_Lock(table);
    uint32_t index = 0;
    if (table->free > 0) {
        // Takes the lowest empty slot, so the id of a removed record can soon be handed out again
        // for a new one.
        while (index < table->capacity && table->slots[index].tag != 0)
            ++index;
        if (index >= table->capacity) {  // the free count was wrong
            HT_Unlock(table);
            return ERR_S1000;
        }
    } else {
        // The first new slot has the old capacity as its index; it is read before GrowTable raises
        // it.
        index = table->capacity;
        if (int rc = GrowTable(table); rc != 0) {
            HT_Unlock(table);
            return rc;
        }
    }
    // The object before the tag that makes the slot visible.
    StoreRelease(table->slots[index].object, object);
    StoreRelease(table->slots[index].tag, TableClass(table));
    // The id joins class and index: class 3 with index 5 gives 0x00030005.
    table->free--;
    *id = (table->type << 16) | index;
    HT_Unlock(table);
    return 0;
}

// Empties the slot but does not free the record, which stays the caller's. An id of another class,
// or one whose slot is already empty, changes nothing, so the free count is not raised twice.
void HT_Remove(HandleTable* table, uint32_t id)
{
    if (!TableUsable(table))
        return;
    uint16_t cls = static_cast<uint16_t>(id >> 16);
    if (cls == 0 || cls != TableClass(table))
        return;
    uint32_t index = id & 0xFFFFu;
    HT_Lock(table);
    if (index < table->capacity && table->slots[index].tag == cls) {
        // The reverse order of HT_Add: the slot stops matching its class before its object goes.
        StoreRelease(table->slots[index].tag, uint16_t{0});
        StoreRelease(table->slots[index].object, static_cast<void*>(nullptr));
        table->free++;
    }
    HT_Unlock(table);
}

void HT_Destroy(HandleTable* table)
{
    if (table == nullptr)
        return;
    free(table->slots);
    while (HandleRetired* r = table->retired) {
        table->retired = r->next;
        free(r->slots);
        free(r);
    }
    if (table->locking)
        crit_delete(&table->lock);
    // The cleared slots pointer makes HT_Add and HT_Remove refuse the table, and a second
    // HT_Destroy finds nothing to free.
    memset(static_cast<void*>(table), 0, sizeof *table);
}

// ---------------------------------------------------------------------------
// Driver-wide state
// ---------------------------------------------------------------------------

int DriverInitGlobals()
{
    if (TablesReady.load())
        return 0;
    crit_init(&HandleLock);
    crit_init(&ConnectLock);
    crit_init(&SerialLock);
    HandleTable* tables[] = {&EnvTable, &DbcTable, &StmtTable, &DescTable};
    for (uint32_t i = 0; i < 4; ++i) {
        // The classes come out as 1 for environments, 2 for connections, 3 for statements and 4
        // for descriptors, so an id of one kind does not match a slot of another.
        if (HT_Init(tables[i], 0x0dbc0001u + i) != 0) {
            for (HandleTable* t : tables)
                HT_Destroy(t);
            crit_delete(&SerialLock);
            crit_delete(&ConnectLock);
            crit_delete(&HandleLock);
            return -1;
        }
    }
    for (HandleTable* t : tables)
        HT_EnableLocking(t);
    AgentThreadSafe.store(false);
    g_threadFlagLatched.store(false);
    TablesReady.store(true);
    return 0;
}

// The caller holds HandleLock, which keeps the connection list still during the walk.
static bool EnvHasBusyConn(const EnvRecord* env)
{
    for (const DbcRecord* dbc = env->conns; dbc != nullptr; dbc = dbc->next)
        if (dbc->busy != nullptr)
            return true;
    return false;
}

int DriverCleanup()
{
    bool ready = TablesReady.load();
    if (ready)
        crit_enter(&HandleLock);
    bool callRunning = false;
    while (g_envList != nullptr) {
        // The head is read anew on each turn, since EnvrFree unlinks it and EnvrClose may leave
        // HandleLock for a while.
        EnvRecord* env = g_envList;
        if (EnvHasBusyConn(env)) {
            callRunning = true;
            break;
        }
        EnvrClose(env);
        EnvrFree(env);
    }
    if (ready) {
        TablesReady.store(false);
        crit_leave(&HandleLock);
        // A call that is still running needs its locks and tables: they stay.
        if (!callRunning) {
            crit_delete(&HandleLock);
            crit_delete(&ConnectLock);
            crit_delete(&SerialLock);
            HT_Destroy(&StmtTable);
            HT_Destroy(&DbcTable);
            HT_Destroy(&EnvTable);
            HT_Destroy(&DescTable);
        }
    }
    return 0;
}

void SetAgentThreadingFlag(const OA_Agent* agent)
{
    // Only the first agent after DriverInitGlobals decides; later calls change nothing. A null
    // agent counts as not thread-safe and also uses up the latch.
    bool expected = false;
    if (g_threadFlagLatched.compare_exchange_strong(expected, true))
        AgentThreadSafe.store(agent != nullptr && (agent->flags & kAgentThreadSafe) != 0);
}

// ---------------------------------------------------------------------------
// Lookups and ownership
// ---------------------------------------------------------------------------

static HandleHead* LookupLocked(uint32_t kind, uint32_t id)
{
    // Tested before locking, because HandleLock is not initialised until the tables are. The lock
    // is released on return, so it no longer protects the record found.
    if (!TablesReady.load())
        return nullptr;
    PlatLock lock(&HandleLock);
    return LookupRecord(kind, id);
}

EnvRecord* LookupEnv(uint32_t id) { return static_cast<EnvRecord*>(LookupLocked(HK_Env, id)); }
DbcRecord* LookupDbc(uint32_t id) { return static_cast<DbcRecord*>(LookupLocked(HK_Dbc, id)); }
StmtRecord* LookupStmt(uint32_t id) { return static_cast<StmtRecord*>(LookupLocked(HK_Stmt, id)); }
DescRecord* LookupDesc(uint32_t id) { return static_cast<DescRecord*>(LookupLocked(HK_Desc, id)); }

uint32_t RecordOdbcVersion(HandleHead* record)
{
    if (record != nullptr && record->tag == kTagEnv)
        return static_cast<EnvRecord*>(record)->odbcVersion;
    DbcRecord* dbc = OwningDbc(record);
    if (dbc != nullptr && dbc->env != nullptr)
        return dbc->env->odbcVersion;
    // A record with no environment to ask is treated as ODBC 3.
    return 3;
}

// Called and left with HandleLock held, though it is released while fn runs. Returns S1010 if a
// connection is already busy and S1001 if the list cannot be built; in both cases fn has not run
// and nothing is marked.
int EnvForEachConnUnlocked(EnvRecord* env, void (*fn)(DbcRecord* dbc, void* arg), void* arg)
{
    if (EnvHasBusyConn(env))
        return ERR_S1010;
    // A copy of the list, because env->conns may change once HandleLock is left.
    std::vector<DbcRecord*> conns;
    try {
        for (DbcRecord* dbc = env->conns; dbc != nullptr; dbc = dbc->next)
            if (dbc->state == 2)
                conns.push_back(dbc);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    if (conns.empty())
        return 0;
    // Marked busy, the connections cannot be entered or freed by another
    // thread while HandleLock is left for the agent calls.
    for (DbcRecord* dbc : conns)
        MarkBusy(dbc, dbc);
    // Read once, so that entering and leaving SerialLock agree even if the flag changes during the
    // calls.
    bool threadSafe = AgentThreadSafe.load();
    crit_leave(&HandleLock);
    for (DbcRecord* dbc : conns) {
        crit_enter(&dbc->callLock);
        if (!threadSafe)
            crit_enter(&SerialLock);
        fn(dbc, arg);
        if (!threadSafe)
            crit_leave(&SerialLock);
        crit_leave(&dbc->callLock);
    }
    crit_enter(&HandleLock);
    // The marks stay until HandleLock is held again, so no connection of the copy can be freed
    // before the last one is done.
    for (DbcRecord* dbc : conns)
        ClearBusy(dbc);
    return 0;
}

// ---------------------------------------------------------------------------
// The busy mark
// ---------------------------------------------------------------------------

namespace {

// HandleLock as a lock a condition variable can release while it waits.
struct HandleLockRef {
    void lock() { crit_enter(&HandleLock); }
    void unlock() { crit_leave(&HandleLock); }
};

// Calls waiting for a connection: the condition under HandleLock, the count
// also read without it by ReleaseBusy.
std::condition_variable_any g_connFree;
std::atomic<int> g_waiting{0};

}  // namespace

// The caller holds HandleLock, so the notice needs no further locking; ReleaseBusyShared is the
// form for callers without it.
void ClearBusy(DbcRecord* dbc)
{
    dbc->busyThread.store(0, std::memory_order_relaxed);
    dbc->busy.store(nullptr);
    if (g_waiting.load() > 0)
        g_connFree.notify_all();
}

void ReleaseBusyShared(DbcRecord* dbc)
{
    // Cleared before busy: once busy is null another thread may take the connection, and its own
    // mark must not be overwritten.
    dbc->busyThread.store(0, std::memory_order_relaxed);
    // Sequentially consistent, against the waiter's count and second look.
    dbc->busy.store(nullptr);
    if (g_waiting.load() > 0) {
        // The waiter sleeps with HandleLock released atomically: a notice
        // given under it is not lost.
        PlatLock handles(&HandleLock);
        g_connFree.notify_all();
    }
}

// Called with HandleLock held, and returns with it held. It sleeps at most once, and the wake-up
// may be spurious or meant for another connection, so the caller has to check again.
void WaitForConnection(const DbcRecord* dbc)
{
    HandleLockRef ref;
    // Counted before the second look at busy. If ReleaseBusyShared reads a count of 0, its null
    // store came earlier, so the look below sees null and does not sleep; otherwise it sends a
    // notice.
    g_waiting.fetch_add(1);
    if (dbc->busy.load() != nullptr)
        g_connFree.wait(ref);
    g_waiting.fetch_sub(1);
}

// Wakes the waiting calls without clearing a busy mark, so that they look at their state again.
void WakeWaiters()
{
    PlatLock handles(&HandleLock);
    if (g_waiting.load() > 0)
        g_connFree.notify_all();
}
