// dtc/dtc.h: the distributed-transaction layer as the driver core sees it.
//
// A connection enlists in a distributed transaction through these five
// operations. The agent of this driver reports no XA capability, so the
// connection options refuse every enlistment before any of them runs; they
// are kept as a layer that refuses: nothing is started, created, connected
// or enlisted.
#pragma once

#include <cstdint>

#include "driver/optable.h"
#include "platform/platform.h"

// Starts the layer once per process: 0 started, -1 could not start. This
// build has no transaction coordinator: always -1.
int XA_Init();
// A resource dispenser for a connection, or null when none can be made
// (always null here).
void* RD_Create(void* transaction, uint32_t agentEnv, uint32_t agentConn, OA_Agent* binding, CritSection* agentLock,
                CritSection* callLock, const char* connectString);
// 0 on success, -1 on failure or without an object (always -1 here).
int RD_Connect(void* dispenser);
int RD_Enlist(void* dispenser);
// References left after the release, or -1 without an object.
int RD_Release(void* dispenser);
