// driver/optable.h: the operation table, the contract between the driver
// core, the statement layer, the scrollable-cursor library, the distributed
// transaction layer and the agent.
//
// The table is a struct of 67 typed function pointers in slot order; the
// slots, their numbers and signatures are listed once, in optable.def. A
// layer reaches an operation through a binding (OA_Agent) with
//     OpCall(binding, &OpTable::Fetch, cursor, rows, &out)
// which answers IM001 (row 1) when the binding, its table or the slot is
// empty; OpHas(binding, &OpTable::Fetch) tells whether the slot is filled.
// Code that picks an operation at run time passes a member pointer
// (OpFn_Catalog OpTable::*). A table is filled member by member
// (table->Fetch = &SCR_Fetch); the cursor library copies the agent's table
// and replaces its own slots in the copy.
//
// The records that cross the table are declared by the agent
// (drv_pro9/drv_pro9.h); here they are only named. Every operation returns
// 0 or a row of the SQLSTATE table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

struct ColDesc;
struct Dataset;
struct OptionValue;  // per-column attribute record (driver core)
struct RowsetCache;  // rows of a scrollable cursor's rowset (statement layer)
struct OA_ConnectArgs;
struct OA_ErrorSet;
struct SCR_ParamDesc;
struct ParamDescEntry;
struct OA_CatalogArgs;
struct OA_OpTableRequest;
struct OA_BatchEntry;
struct XID;

constexpr int kOpSlots = 67;

// ---------------------------------------------------------------------------
// Slot signatures (OpFn_<slot name>).
// ---------------------------------------------------------------------------
// A parameter of type TakenOver<T*> hands the slot memory it takes over: from
// the call on the slot frees it (a Dataset with DS_Delete, an array with
// free()), whatever it answers; the caller never touches it again.
template <typename T>
using TakenOver = T;
// A parameter of type Lent<T*> stays the caller's; the slot says how long
// the callee may hold it.
template <typename T>
using Lent = T;
// 0: value into buffer (u32 codes: 4 bytes; text codes: copied, cut to the
// buffer); lenOut gets the length. 0, 1 unhandled, 21 unknown handle.
using OpFn_GetProperty = int (*)(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut);
// 1: value points to a u32 (a text for text codes). 0, 75 changed, 43, 21, 1.
using OpFn_SetProperty = int (*)(uint32_t handle, uint32_t code, void* value);
using OpFn_GetErrors = int (*)(uint32_t handle, OA_ErrorSet* out);                                     // 2
using OpFn_AllocEnv = int (*)(void* context, uint32_t* envOut);                                        // 3
using OpFn_FreeEnv = int (*)(uint32_t env);                                                            // 4
using OpFn_Connect = int (*)(uint32_t env, OA_ConnectArgs* args, uint32_t* connOut);                   // 5
using OpFn_Disconnect = int (*)(uint32_t conn);                                                        // 6
using OpFn_AllocCursor = int (*)(uint32_t conn, uint32_t* cursorOut);                                  // 7
using OpFn_FreeCursor = int (*)(uint32_t cursor);                                                      // 8
using OpFn_GetCursorName = int (*)(uint32_t cursor, char* buffer, uint16_t bufLen, uint16_t* lenOut);  // 9
using OpFn_SetCursorName = int (*)(uint32_t cursor, const char* name);                                 // 10
using OpFn_Prepare = int (*)(uint32_t cursor, const char* text);                                       // 11
using OpFn_SetParams = int (*)(uint32_t cursor, TakenOver<Dataset*> params);                           // 12
using OpFn_Execute = int (*)(uint32_t cursor);                                                         // 13
using OpFn_NotCapable = int (*)(uint32_t cursor);                                                      // 14
// 15, 16: *records receives a malloc'ed copy (ColDesc_Free it; at least one
// record); a null records pointer gives only the count.
using OpFn_DescribeColumns = int (*)(uint32_t cursor, uint16_t* countOut, ColDesc** records);
using OpFn_DescribeParams = int (*)(uint32_t cursor, uint16_t* countOut, ColDesc** records);
using OpFn_NativeSql = int (*)(uint32_t conn, const char* text, char* buffer, uint16_t bufLen, uint16_t* lenOut);  // 17
using OpFn_SetParamDescs = int (*)(uint32_t cursor, uint16_t count, const SCR_ParamDesc* descs);                   // 18
// 19: the Dataset is (re)defined by the agent and owned by the caller.
using OpFn_Fetch = int (*)(uint32_t cursor, uint16_t rows, Dataset* out);
using OpFn_CloseCursor = int (*)(uint32_t cursor);                           // 20
using OpFn_Commit = int (*)(uint32_t conn);                                  // 21
using OpFn_Rollback = int (*)(uint32_t conn);                                // 22
using OpFn_GetOpTable = int (*)(uint32_t conn, OA_OpTableRequest* request);  // 23
using OpFn_MoreResults = int (*)(uint32_t cursor);                           // 24: 0, 73, 80
using OpFn_Catalog = int (*)(uint32_t cursor, OA_CatalogArgs* args);         // 25..34
using OpFn_TypeInfo = int (*)(uint32_t cursor, int16_t sqlType);             // 35 (0: all types)
// 36: rowset fetch of a scrollable cursor; 41 adds the orientation.
using OpFn_ExtendedFetch = int (*)(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut,
                                   int32_t* rowCount);
using OpFn_ExtendedFetchEx = int (*)(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut,
                                     int32_t* rowCount, uint16_t orientation);
// 37: positioned operation; *statusOut receives a malloc'ed u16 status array.
using OpFn_SetPos = int (*)(uint32_t cursor, uint32_t row, uint16_t operation, uint16_t lock, uint16_t** statusOut,
                            uint32_t* statusCount, TakenOver<Dataset*> values, TakenOver<uint16_t*> columns);
// 38: data-at-execution step; 102 while values are needed.
using OpFn_ParamData = int (*)(uint32_t cursor, uint32_t* columnOut, uint32_t* rowOut, void** resultOut,
                               uint32_t* rowStatusOut);
using OpFn_PutData = int (*)(uint32_t cursor, uint32_t valueType, uint16_t indicator, const void* data,
                             uint32_t bytes);  // 39
using OpFn_GetDataPiece = int (*)(uint32_t cursor, uint32_t column, uint32_t row, uint32_t maxBytes, void** piece,
                                  uint32_t* length, uint32_t* valueType, uint32_t* remaining);  // 40, 48
// 42: bulk operation by bookmark.
using OpFn_BulkByBookmark = int (*)(uint32_t cursor, uint16_t operation, uint32_t* bookmarks, uint16_t count,
                                    TakenOver<Dataset*> values, TakenOver<uint16_t*> columns, uint16_t columnCount,
                                    uint16_t** statusOut, uint16_t* statusCount, RowsetCache** cacheOut);
// 43: prepare (text given), set parameters (Dataset given), keep descriptions
// (count > 0), execute.
using OpFn_ExecDirect = int (*)(uint32_t cursor, const char* text, TakenOver<Dataset*> params, uint16_t count,
                                const SCR_ParamDesc* descs);
using OpFn_ExecDescribe = int (*)(uint32_t cursor, const char* text, TakenOver<Dataset*> params, uint16_t count,
                                  const SCR_ParamDesc* descs, uint32_t* rowsetSize, uint16_t* colCount, ColDesc** cols,
                                  uint16_t* parCount, ColDesc** pars, int32_t* rowCount);  // 44
using OpFn_AllocPrepare = int (*)(uint32_t conn, const char* text, uint32_t concurrency, uint32_t cursorType,
                                  uint32_t* cursorOut);                                                   // 45
using OpFn_DescribeResult = int (*)(uint32_t cursor, uint16_t* colCount, ColDesc** cols, Dataset* rows);  // 46
using OpFn_FetchSplitLong = OpFn_ExtendedFetchEx;                                                         // 47
using OpFn_GetLongDataPiece = OpFn_GetDataPiece;                                                          // 48
using OpFn_ExecBatch = int (*)(uint32_t cursor, uint16_t count, OA_BatchEntry* entries, uint16_t* doneOut,
                               int32_t* rowCounts);  // 49
// 51: columns plus the extended column attributes (compacted list).
using OpFn_DescribeColumnsEx = int (*)(uint32_t cursor, uint16_t* countOut, uint16_t* entryCountOut, ColDesc** records,
                                       OptionValue** attributes);
using OpFn_ExecDescribeEx = int (*)(uint32_t cursor, const char* text, TakenOver<Dataset*> params, uint16_t count,
                                    const SCR_ParamDesc* descs, uint32_t* rowsetSize, uint16_t* colCount,
                                    ColDesc** cols, uint16_t* parCount, ColDesc** pars, int32_t* rowCount,
                                    uint16_t* attrCount, OptionValue** attributes);  // 52
using OpFn_Cancel = int (*)(uint32_t cursor);                                        // 53
using OpFn_ExecDirectEx = int (*)(uint32_t cursor, const char* text, TakenOver<Dataset*> params, uint16_t count,
                                  const ParamDescEntry* descs);                                      // 54
using OpFn_SetParamDescsEx = int (*)(uint32_t cursor, uint16_t count, const ParamDescEntry* descs);  // 65
// 66: slot 43 for a prepared statement, with a parameter Dataset the caller
// lends (null: the parameters set before stay). The Dataset stays the
// caller's: the cursor reads it, and may change its cells (values supplied
// at execution, dates sent as NULL), until parameters are set again (12, 43,
// 54, 66) or the cursor is freed. The caller keeps it alive until then, and
// takes it back with slot 12 and a null Dataset before it frees it.
// *rowCount receives what slot 0 would answer for the row count (0x32010000)
// right after, or -1 where slot 0 would fail.
using OpFn_ExecParams = int (*)(uint32_t cursor, Lent<Dataset*> params, uint16_t count, const SCR_ParamDesc* descs,
                                int64_t* rowCount);
// 55..64: XA verbs on an agent connection; XA return codes.
using OpFn_XaClose = int (*)(uint32_t conn, const char* xaInfo, int rmid, long flags);  // 55
using OpFn_XaXid = int (*)(uint32_t conn, XID* xid, int rmid, long flags);              // 56, 58, 59, 61, 63, 64
using OpFn_XaComplete = int (*)(uint32_t conn, int* handle, int* result, int rmid, long flags);      // 57
using OpFn_XaOpen = int (*)(uint32_t conn, uint32_t one, const char* xaInfo, int rmid, long flags);  // 60
using OpFn_XaRecover = int (*)(uint32_t conn, XID* xids, long count, int rmid, long flags);          // 62
// 50: never filled.
using OpFn_Unused = int (*)();

// ---------------------------------------------------------------------------
// The table and its slot numbers.
// ---------------------------------------------------------------------------
struct OpTable {
#define OP_SLOT(number, name, type) type name;
#include "driver/optable.def"
#undef OP_SLOT
};

enum class OpSlot : int {
#define OP_SLOT(number, name, type) name = number,
#include "driver/optable.def"
#undef OP_SLOT
};

// Every member at its slot number, none missing, none left over.
#define OP_SLOT(number, name, type)                                                                                    \
    static_assert(offsetof(OpTable, name) == (number) * sizeof(void (*)()),                                            \
                  "slot " #number " (" #name ") out of place in optable.def");                                         \
    static_assert(static_cast<int>(OpSlot::name) == (number));
#include "driver/optable.def"
#undef OP_SLOT
static_assert(sizeof(OpTable) == kOpSlots * sizeof(void (*)()));

// The slot number of a member (for trace lines and tests); -1 for none.
template <typename Fn>
[[nodiscard]] constexpr int OpSlotOf(Fn OpTable::*member)
{
#define OP_SLOT(number, name, type)                                                                                    \
    if constexpr (std::is_same_v<Fn, type>) {                                                                          \
        if (member == &OpTable::name)                                                                                  \
            return number;                                                                                             \
    }
#include "driver/optable.def"
#undef OP_SLOT
    return -1;
}

// The binding of a connection (and, process-wide, of the driver) to the
// table in force. Bit 0x2 of flags: the agent is thread-safe.
struct OA_Agent {
    uint32_t flags;
    OpTable* ops;
};

constexpr uint32_t kAgentThreadSafe = 0x2;

// Row 1 of the SQLSTATE table (IM001): what an empty slot answers.
constexpr int kErrNotSupported = 1;
// Row 16 (S1001): what a slot that ran out of memory answers.
constexpr int kErrNoMemory = 16;

// The one way into a slot: answers IM001 (row 1) when the binding, its table
// or the slot is empty, else calls the slot with the arguments and returns
// its code. A slot answers with a code, never with an exception: memory that
// runs out inside it (an allocation that throws std::bad_alloc) is S1001 to
// the caller, whose error road frees what it holds and leaves the database
// as the answer says (an exception would pass over that road).
template <typename Fn, typename... Args>
inline int OpCall(const OA_Agent* agent, Fn OpTable::*op, Args&&... args)
{
    if (agent == nullptr || agent->ops == nullptr)
        return kErrNotSupported;
    Fn f = agent->ops->*op;
    if (f == nullptr)
        return kErrNotSupported;
    try {
        return f(static_cast<Args&&>(args)...);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// Whether a slot is filled (for callers that take another road when empty).
template <typename Fn>
[[nodiscard]] inline bool OpHas(const OA_Agent* agent, Fn OpTable::*op)
{
    return agent != nullptr && agent->ops != nullptr && agent->ops->*op != nullptr;
}

// The process-wide binding made at start-up. Empty until the agent exists:
// every slot then answers IM001, and slot 3 empty means no agent environment.
extern OA_Agent g_agent;

// The agent's binding operation: stores its table and flags 0 in the binding
// and lets the cursor library put its own copy in force.
int OA_BindAgent(OA_Agent* binding);

// Binds through OA_BindAgent. Returns 0.
int BindAgent(OA_Agent* binding);
