// The cursor library's records of environments, connections and cursors
// (see scrs/cursors/sc_rec.h).
#include "scrs/cursors/sc_rec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "scrs/changes/sc_posop.h"
#include "scrs/cursors/sc_kinds.h"

// Teardown order matters: pending positioned work is released while the record is still whole, and
// ClearAnalysis runs before KS_Close because it resets ks when one is there.
SCR_CursorRec::~SCR_CursorRec()
{
    SCR_PosPendingRelease(this);
    DropRowVersions();
    DS_Delete(longData);
    state.reset();
    ClearAnalysis();
    KS_CursorClose(&keyset);
    KS_Close(&ks);
}

// Returns the record to its unanalysed state but keeps ks, which is only reset, so the same record
// can be analysed again.
void SCR_CursorRec::ClearAnalysis()
{
    MIX_Close(&mix);
    DYN_Close(&dyn);
    KS_CursorClose(&keyset);
    for (SCR_TableRef& t : tables)
        SCR_TableRefFree(&t);
    tables.clear();
    orderBy.clear();
    selectCols.clear();
    // Only this bit is cleared; the other flags outlive the analysis.
    flags &= static_cast<uint16_t>(~kScrKeysAdded);
    if (ks != nullptr)
        KS_Reset(ks);
}

// A failed delete is not reported: its messages are discarded and the store is closed either way.
void SCR_CursorRec::DropRowVersions()
{
    if (rvc != nullptr && RVC_DeleteCursorRows(rvc) != 0)
        rvc->messages.clear();
    RVC_Close(&rvc);
}

size_t SCR_KeyColCache::Hash::operator()(const KS_Digest& d) const
{
    // The leading bytes of the digest serve as the hash, 8 of them where size_t is 64 bits.
    // Digests that share those bytes merely land in the same bucket.
    size_t h = 0;
    memcpy(&h, d.data(), sizeof h);
    return h;
}

// The pointer reaches into the connection's record, made here if absent, so it must not be used
// after that record is freed.
SCR_KeyColCache* KS_ConnCache(uint32_t conn)
{
    SCR_ConnRec* rec = SCR_ConnOf(conn, true);
    return rec != nullptr ? &rec->keyCols : nullptr;
}

SCR_CursorRec* SCR_CursorOf(uint32_t cursor)
{
    SCR_CursorRec** slot = OA_CursorLibraryRec(cursor);
    return slot != nullptr ? *slot : nullptr;
}

namespace {
OA_LibraryHooks Hooks();
// The hooks go to the agent with the first record it is handed (SCR_Init
// registers them too): a record made over a connection opened below the
// library is freed with it.
void RegisterHooks()
{
    static std::once_flag once;
    std::call_once(once, [] { OA_SetLibraryHooks(Hooks()); });
}
}  // namespace

// Null means the agent has no slot for the handle, the allocation failed or, with make false, no
// record exists yet.
SCR_ConnRec* SCR_ConnOf(uint32_t conn, bool make)
{
    SCR_ConnRec** slot = OA_ConnLibraryRec(conn);
    if (slot == nullptr)
        return nullptr;
    if (*slot == nullptr && make) {
        RegisterHooks();
        *slot = new (std::nothrow) SCR_ConnRec();
        if (*slot != nullptr)
            (*slot)->id = conn;
    }
    return *slot;
}

// On failure *out stays null and the agent's slot is untouched.
int SCR_CursorRecMake(uint32_t conn, uint32_t cursor, SCR_CursorRec** out)
{
    *out = nullptr;
    SCR_CursorRec** slot = OA_CursorLibraryRec(cursor);
    if (slot == nullptr)
        return ERR_S1009;
    SCR_ConnRec* connRec = SCR_ConnOf(conn, true);
    if (connRec == nullptr)
        return ERR_S1001;
    auto rec = std::unique_ptr<SCR_CursorRec>(new (std::nothrow) SCR_CursorRec());
    if (rec == nullptr)
        return ERR_S1001;
    rec->id = cursor;
    rec->conn = conn;
    rec->connRec = connRec;
    rec->methods = SCR_ForwardMethods();
    try {
        // The list holds a plain pointer while the unique_ptr still owns the record, so a throw
        // here frees it with nothing left listed.
        connRec->cursors.push_back(rec.get());
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    SCR_CursorRecFree(*slot);  // none: a new agent cursor holds no record yet
    *slot = rec.release();
    *out = *slot;
    return 0;
}

namespace {

// Takes the record out of its connection's list.
void Unlist(SCR_CursorRec* rec)
{
    if (rec->connRec == nullptr)
        return;
    auto& v = rec->connRec->cursors;
    v.erase(std::remove(v.begin(), v.end(), rec), v.end());
    rec->connRec = nullptr;
}

// The list is changed under the environment's lock, as in SCR_EnvNoteConn.
void UnlistConn(SCR_ConnRec* rec)
{
    SCR_EnvRec** slot = OA_EnvLibraryRec(rec->env);
    if (slot == nullptr || *slot == nullptr)
        return;
    std::lock_guard<std::mutex> g((*slot)->lock);
    auto& v = (*slot)->conns;
    v.erase(std::remove(v.begin(), v.end(), rec), v.end());
}

// Release hooks: the agent frees its record, which still holds ours.
void ReleaseCursor(SCR_CursorRec* rec)
{
    Unlist(rec);
    delete rec;
}

// Frees the cursors along with their connection. It does not go through ReleaseCursor, whose
// Unlist would erase from the very vector this loop walks.
void ReleaseConn(SCR_ConnRec* rec)
{
    for (SCR_CursorRec* c : rec->cursors) {
        SCR_CursorRec** slot = OA_CursorLibraryRec(c->id);
        // The agent's slot is emptied first so that it doesn't keep a pointer to a deleted record.
        if (slot != nullptr && *slot == c)
            *slot = nullptr;
        c->connRec = nullptr;
        delete c;
    }
    rec->cursors.clear();
    UnlistConn(rec);
    delete rec;
}

void ReleaseEnv(SCR_EnvRec* rec) { delete rec; }

int SetPosExecHook(uint32_t cursor, uint16_t** statusOut, uint32_t* statusCount)
{
    return scs_p_SetPosExec(SCR_CursorOf(cursor), statusOut, statusCount);
}

OA_LibraryHooks Hooks()
{
    OA_LibraryHooks h{};
    h.setPosExec = &SetPosExecHook;
    h.releaseEnv = &ReleaseEnv;
    h.releaseConn = &ReleaseConn;
    h.releaseCursor = &ReleaseCursor;
    return h;
}

}  // namespace

// The slot is cleared only if it still holds this record, so a different one stored there
// survives.
void SCR_CursorRecFree(SCR_CursorRec* rec)
{
    if (rec == nullptr)
        return;
    SCR_CursorRec** slot = OA_CursorLibraryRec(rec->id);
    if (slot != nullptr && *slot == rec)
        *slot = nullptr;
    ReleaseCursor(rec);
}

void SCR_ConnRecFree(uint32_t conn)
{
    SCR_ConnRec** slot = OA_ConnLibraryRec(conn);
    if (slot == nullptr || *slot == nullptr)
        return;
    // Detached before release, so a second call finds an empty slot and does nothing.
    SCR_ConnRec* rec = *slot;
    *slot = nullptr;
    ReleaseConn(rec);
}

// Stores env in the record even when listing fails, since UnlistConn finds the environment through
// it.
int SCR_EnvNoteConn(uint32_t env, SCR_ConnRec* rec)
{
    rec->env = env;
    SCR_EnvRec** slot = OA_EnvLibraryRec(env);
    if (slot == nullptr)
        return 0;  // an environment the agent does not know: nothing to list in
    // Registered before the environment's record is made, so the agent can free it through
    // ReleaseEnv.
    RegisterHooks();
    if (*slot == nullptr && (*slot = new (std::nothrow) SCR_EnvRec()) == nullptr)
        return ERR_S1001;
    try {
        std::lock_guard<std::mutex> g((*slot)->lock);
        (*slot)->conns.push_back(rec);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    return 0;
}

OA_LibraryHooks SCR_AgentHooks() { return Hooks(); }
