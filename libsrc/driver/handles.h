// driver/handles.h (included by driver/driver.h): handle tables, shared by
// the driver core and the agent, which registers its own records in tables
// of this kind.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Handle tables. A handle id is class << 16 | slot index.
// ---------------------------------------------------------------------------
struct HandleSlot {
    uint16_t tag;  // 0 free, else the table's class
    void* object;
};

struct HandleTable {
    uint32_t type;  // class (low 16 bits of the init value); 0xFFFFFFFF for class 0
    uint16_t capacity;
    uint16_t free;
    HandleSlot* slots;
    uint32_t locking;
    CritSection lock;
};

constexpr uint16_t kHandleTableStep = 5;

// 0, or 16 when the first slots cannot be allocated.
[[nodiscard]] int HT_Init(HandleTable* table, uint32_t classValue);
int HT_EnableLocking(HandleTable* table);
// 0, 131 (table full) or 16 (no memory); *id is 0 on failure.
[[nodiscard]] int HT_Add(HandleTable* table, uint32_t* id, void* object);
// The record, or null: unknown table, index beyond capacity, an id of another
// class (class 0 included) or a free slot.
void* HT_Lookup(HandleTable* table, uint32_t id);
void HT_Remove(HandleTable* table, uint32_t id);
void HT_Destroy(HandleTable* table);
void HT_Lock(HandleTable* table);
void HT_Unlock(HandleTable* table);
