// driver/optvalue.h (included by driver/conn.h): option value records, the
// per-column attribute overrides. They cross the operation table (slots 51
// and 52 hand the agent's extended column attributes up as a compacted
// list), so the agent uses these records and helpers too.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Option value records (per-column attribute overrides).
// ---------------------------------------------------------------------------
struct OptionValue {
    uint16_t column;  // 0: every column
    int16_t id;       // column-attribute field number; negative: not in use
    int16_t kind;     // 0 text, 1 and 2 u32, 3 double
    union {
        char* text;
        uint32_t u32;
        double dbl;
        uint64_t raw;
    } value;
};

struct htable;
// Key of a record in a statement's override table: id << 16 | column.
inline uint32_t OPT_Key(int16_t id, uint16_t column)
{
    return static_cast<uint32_t>(static_cast<uint16_t>(id)) << 16 | column;
}
int OPT_Lookup(const htable* table, int16_t id, uint16_t column, uint32_t* u32Out, char** textOut, double* dblOut);
[[nodiscard]] int OPT_CompactList(uint32_t count, const OptionValue* list, uint32_t* countOut, OptionValue** listOut,
                                  int mode);
uint32_t OPT_CompactValues(uint32_t count, const OptionValue* list, uint32_t capacity, OptionValue* dest, int mode);
void OPT_CopyValue(OptionValue* dest, const OptionValue* src, int mode);
int OPT_ValueEquals(const OptionValue* a, const OptionValue* b);
void OPT_FreeValue(OptionValue* rec);
int OPT_FreeEntry(OptionValue* rec);
