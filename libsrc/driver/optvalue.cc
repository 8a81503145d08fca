// Option value records: per-column attribute values that override what the
// plain column description says, their compaction, their lookup in a
// statement's table, and small release helpers for what the agent hands out.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/conn.h"
#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "util/util.h"

// Resolves per-column attribute overrides and builds shortened lists of them. A lookup tries the
// record for the exact column, then the column 0 record, and hands out the stored value itself, so
// a returned text still belongs to the table. Compaction drops column records that merely repeat
// the column 0 value ahead of them, which that fallback would supply anyway. The list builder runs
// the same pass twice, first to count and then to fill, and the release helpers free the texts
// that records own.
int OPT_Lookup(const htable* table, int16_t id, uint16_t column, uint32_t* u32Out, char** textOut, double* dblOut)
{
    if (table == nullptr)
        return 0;
    uint32_t key = OPT_Key(id, column);
    auto* rec = static_cast<const OptionValue*>(htable_get(table, &key));
    if (rec == nullptr) {
        // For id 5 and column 3 the first key is 0x50003 and this one is 0x50000.
        key = OPT_Key(id, 0);
        rec = static_cast<const OptionValue*>(htable_get(table, &key));
    }
    if (rec == nullptr || (rec->column != column && rec->column != 0) || rec->id != id || rec->id < 0)
        return 0;
    // A null output pointer means the caller does not accept that kind, so a record of another
    // kind yields 0.
    if ((rec->kind == 1 || rec->kind == 2) && u32Out != nullptr) {
        *u32Out = rec->value.u32;
        return 1;
    }
    if (rec->kind == 0 && textOut != nullptr) {
        *textOut = rec->value.text;
        return 1;
    }
    if (rec->kind == 3 && dblOut != nullptr) {
        *dblOut = rec->value.dbl;
        return 1;
    }
    return 0;
}

int OPT_ValueEquals(const OptionValue* a, const OptionValue* b)
{
    if (a->kind != b->kind)
        return 0;
    switch (a->kind) {
    case 0:
        // Texts compare by address: equal strings in separate buffers count as different, and
        // compaction keeps both.
        return a->value.text == b->value.text;
    case 1:
    case 2:
        return a->value.u32 == b->value.u32;
    case 3:
        return a->value.dbl == b->value.dbl;  // a NaN equals nothing
    default:
        return 0;
    }
}

// Outside mode 2 both records point at one text, so only one of them may free it.
void OPT_CopyValue(OptionValue* dest, const OptionValue* src, int mode)
{
    // The copy of the text is made first: when it throws, dest is untouched
    // (it never shares the source's text).
    char* text = mode == 2 && src->kind == 0 && src->value.text != nullptr ? s_strdup(src->value.text) : nullptr;
    *dest = *src;
    if (text != nullptr)
        dest->value.text = text;
}

// Records of one id must be adjacent, with column 0 first. Given column 0 = 1, column 2 = 1 and
// column 3 = 4, column 2 is dropped and the result is 2. A null dest only counts and ignores
// capacity.
uint32_t OPT_CompactValues(uint32_t count, const OptionValue* list, uint32_t capacity, OptionValue* dest, int mode)
{
    uint32_t kept = 0;
    if (list == nullptr || count == 0)
        return 0;
    int16_t runId = static_cast<int16_t>(list[0].id < 0 ? -list[0].id : list[0].id);
    const OptionValue* every = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const OptionValue& r = list[i];
        if (r.id < 0)
            continue;
        if (r.id != runId) {
            runId = r.id;
            every = nullptr;
        }
        bool keep;
        if (r.column == 0) {
            every = &r;
            keep = true;
        } else {
            keep = every == nullptr || !OPT_ValueEquals(&r, every);
        }
        if (!keep)
            continue;
        if (dest != nullptr) {
            if (kept >= capacity)
                break;
            OPT_CopyValue(&dest[kept], &r, mode);
        }
        ++kept;
    }
    return kept;
}

int OPT_CompactList(uint32_t count, const OptionValue* list, uint32_t* countOut, OptionValue** listOut, int mode)
{
    *countOut = 0;
    *listOut = nullptr;
    if (count == 0 || list == nullptr)
        return 0;
    // The counting pass sizes the array exactly.
    uint32_t n = OPT_CompactValues(count, list, 0, nullptr, mode);
    if (n == 0)
        return 0;
    auto* out = static_cast<OptionValue*>(calloc(n, sizeof(OptionValue)));
    if (out == nullptr)
        return ERR_S1001;
    try {
        *countOut = OPT_CompactValues(count, list, n, out, mode);
    } catch (const std::bad_alloc&) {
        // Only mode 2 copies texts (the entries not reached are still zero).
        for (uint32_t i = 0; i < n; ++i)
            OPT_FreeValue(&out[i]);
        free(out);
        return ERR_S1001;
    }
    *listOut = out;
    return 0;
}

void OPT_FreeValue(OptionValue* rec)
{
    if (rec != nullptr && rec->kind == 0) {
        free(rec->value.text);
        rec->value.text = nullptr;
    }
}

// The record must be its own heap block, not an element of a compacted array.
int OPT_FreeEntry(OptionValue* rec)
{
    OPT_FreeValue(rec);
    free(rec);
    return 0;
}

// Frees the texts but not the pair; the nulls make a repeated call harmless.
void FreePair(TextPair* pair)
{
    if (pair == nullptr)
        return;
    free(pair->first);
    free(pair->second);
    pair->first = pair->second = nullptr;
}

void FreeMsgArray(OA_ErrorSet* array) { OA_FreeErrorSet(array); }
