// dtc/dtc.h: the distributed-transaction layer as the driver core sees it.
//
// A connection enlists in a distributed transaction through these five
// operations (connection options) and leaves it at disconnect. They run only
// for a connection whose agent reports the XA capability; this driver's agent
// reports none, so the connection options refuse every enlistment before any
// of them runs. The layer itself (resource dispenser, XA switch, agent XA
// calls, trace) lives behind them: dtc/xa.h and dtc/dispenser.h.
#pragma once

#include <cstdint>

#include "driver/optable.h"
#include "platform/platform.h"

// Starts the layer once per process (trace, switch record): 0 started now or
// earlier, -1 could not start (a later call tries again).
int XA_Init();
// A resource dispenser for a connection with one reference, or null when
// none can be made. `transaction` is the application's ITransaction; the ids
// and binding are the connection's agent ones; `xaLock` guards the agent's XA
// operations, `callLock` is the lock held around every call on the
// connection; `connectString` is "DSN=...;UID=...;PWD=...;" (copied).
void* RD_Create(void* transaction, uint32_t agentEnv, uint32_t agentConn, OA_Agent* binding, CritSection* xaLock,
                CritSection* callLock, const char* connectString);
// 0 on success, -1 on failure or without an object.
int RD_Connect(void* dispenser);
int RD_Enlist(void* dispenser);
// References left after the release, or -1 without an object.
int RD_Release(void* dispenser);
