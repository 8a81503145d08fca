// The agent's operation table: 66 numbered slots, each empty or an operation.
// Slot numbers are the contract between the driver core, the agent, the
// statement layer, the scrollable-cursor library and the distributed
// transaction layer. Typed function-pointer definitions per slot are added by
// the agent; here a slot is a generic function pointer.
#pragma once

#include <cstdint>

constexpr int kOpSlots = 66;

// A slot as stored; cast to the slot's own type before calling.
using OpFn = void (*)();

struct OpTable {
    OpFn slot[kOpSlots];
};

// The binding of a connection (and, process-wide, of the driver) to the
// table in force. Bit 0x2 of flags: the agent is thread-safe.
struct OA_Agent {
    uint32_t flags;
    OpTable* ops;
};

constexpr uint32_t kAgentThreadSafe = 0x2;

// Slot numbers the driver core calls.
enum OpSlot : int {
    OP_GetProperty = 0,
    OP_SetProperty = 1,
    OP_GetErrors = 2,
    OP_AllocEnv = 3,
    OP_FreeEnv = 4,
    OP_Connect = 5,
    OP_Disconnect = 6,
    OP_AllocCursor = 7,
    OP_FreeCursor = 8,
    OP_CloseCursor = 20,
    OP_Commit = 21,
    OP_Rollback = 22,
    OP_GetOpTable = 23,
    OP_Cancel = 53,
};

// Row 1 of the SQLSTATE table (IM001): what an empty slot answers.
constexpr int kErrNotSupported = 1;

// The one way into a slot: answers IM001 (row 1) when the binding, its table
// or the slot is empty, else calls the slot as type Fn with the arguments and
// returns its code.
template <typename Fn, typename... Args>
inline int OpCall(const OA_Agent* agent, int slot, Args... args)
{
    if (agent == nullptr || agent->ops == nullptr || slot < 0 || slot >= kOpSlots)
        return kErrNotSupported;
    OpFn f = agent->ops->slot[slot];
    if (f == nullptr)
        return kErrNotSupported;
    return reinterpret_cast<Fn>(f)(args...);
}

// Whether a slot is filled (for callers that take another road when empty).
inline bool OpHas(const OA_Agent* agent, int slot)
{
    return agent != nullptr && agent->ops != nullptr && slot >= 0 && slot < kOpSlots &&
           agent->ops->slot[slot] != nullptr;
}

// The process-wide binding made at start-up. Empty until the agent exists:
// every slot then answers IM001, and slot 3 empty means no agent environment.
extern OA_Agent g_agent;

// The agent's binding operation: stores its table and flags 0 in the binding
// and lets the cursor library put its own copy in force.
int OA_BindAgent(OA_Agent* binding);

// Binds through OA_BindAgent. Returns 0.
int BindAgent(OA_Agent* binding);

