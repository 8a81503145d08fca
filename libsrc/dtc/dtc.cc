// The distributed-transaction layer: no transaction coordinator exists on
// this platform, so every operation refuses.
#include "dtc/dtc.h"

int XA_Init() { return -1; }

void* RD_Create(void*, uint32_t, uint32_t, OA_Agent*, CritSection*, CritSection*, const char*) { return nullptr; }

int RD_Connect(void*) { return -1; }

int RD_Enlist(void*) { return -1; }

int RD_Release(void*) { return -1; }
