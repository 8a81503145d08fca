// driver/handles.h (included by driver/driver.h): handle tables, shared by
// the driver core and the agent, which registers its own records in tables
// of this kind.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Handle tables. A handle id is class << 16 | slot index.
//
// Add, remove and a walk over the slots take the table's lock (when locking
// is on); a lookup takes none. It reads the capacity, the slot array and the
// slot with atomic loads, and the writers store them in an order that keeps
// every pair a lookup can see consistent: a slot's object before its tag, a
// grown array before its capacity. A grown-out array stays allocated until
// HT_Destroy (a lookup may still be reading it); the array is allocated
// ahead of the capacity, doubling, so what is kept is never more than the
// array in use. What a lookup returns is only as alive as the caller's own
// exclusion makes it, as it always was once the lock was let go.
// ---------------------------------------------------------------------------
struct HandleSlot {
    uint16_t tag;  // 0 free, else the table's class
    void* object;
};

// An array the table grew out of, kept for the lookups that may still read it.
struct HandleRetired {
    HandleRetired* next;
    HandleSlot* slots;
};

struct HandleTable {
    uint32_t type;  // class (low 16 bits of the init value); 0xFFFFFFFF for class 0
    uint16_t capacity;
    uint16_t free;
    HandleSlot* slots;
    uint32_t locking;
    CritSection lock;
    uint32_t allocated;      // slots allocated in `slots` (capacity or more)
    HandleRetired* retired;  // arrays grown out of, freed by HT_Destroy
};

constexpr uint16_t kHandleTableStep = 5;

// 0, or 16 when the first slots cannot be allocated.
[[nodiscard]] int HT_Init(HandleTable* table, uint32_t classValue);
int HT_EnableLocking(HandleTable* table);
// 0, 131 (table full) or 16 (no memory); *id is 0 on failure.
[[nodiscard]] int HT_Add(HandleTable* table, uint32_t* id, void* object);
// The record, or null: unknown table, index beyond capacity, an id of another
// class (class 0 included) or a free slot. Every call of the driver makes one:
// inline.
inline void* HT_Lookup(HandleTable* table, uint32_t id)
{
    if (table == nullptr)
        return nullptr;
    // The class is tested before any slot is looked at: an id of class 0 (a
    // null handle, or a record that never entered a table) would otherwise
    // match a free slot.
    const auto cls = static_cast<uint16_t>(id >> 16);
    if (cls == 0 || cls != static_cast<uint16_t>(table->type & 0xFFFFu))
        return nullptr;
    const uint32_t index = id & 0xFFFFu;
    // The capacity before the array: an array read after a capacity always
    // covers it (a table never shrinks; a destroyed one has no array).
    if (index >= std::atomic_ref<uint16_t>(table->capacity).load(std::memory_order_acquire))
        return nullptr;
    HandleSlot* slots = std::atomic_ref<HandleSlot*>(table->slots).load(std::memory_order_acquire);
    if (slots == nullptr || std::atomic_ref<uint16_t>(slots[index].tag).load(std::memory_order_acquire) != cls)
        return nullptr;
    return std::atomic_ref<void*>(slots[index].object).load(std::memory_order_acquire);
}
void HT_Remove(HandleTable* table, uint32_t id);
void HT_Destroy(HandleTable* table);
void HT_Lock(HandleTable* table);
void HT_Unlock(HandleTable* table);
