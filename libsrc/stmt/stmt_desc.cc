// Descriptor records: the record list of each descriptor and its defaults.
#include "stmt/stmt_desc.h"

#include <new>

// Keeps a descriptor's records in a vector behind desc->data, where index n is record n and the
// size is one more than the count. Lookup and growth create that data on demand; counting,
// truncating and releasing work only with what exists. Growth fills new slots with defaults chosen
// by descriptor kind.
DescData* DescDataOf(DescRecord* desc)
{
    if (desc == nullptr)
        return nullptr;
    if (desc->data == nullptr) {
        try {
            desc->data = new DescData();
        } catch (const std::bad_alloc&) {
            desc->data = nullptr;
        }
    }
    return desc->data;
}

void DescDataRelease(DescRecord* desc)
{
    if (desc == nullptr)
        return;
    delete desc->data;
    // Cleared so that a repeated release deletes null, and a later DescDataOf builds a fresh list.
    desc->data = nullptr;
}

unsigned DescCountRecs(DescRecord* desc)
{
    DescData* d = desc != nullptr ? desc->data : nullptr;
    return d == nullptr || d->recs.empty() ? 0u : static_cast<unsigned>(d->recs.size() - 1);
}

DescField* DescGetRec(DescRecord* desc, unsigned n)
{
    DescData* d = DescDataOf(desc);
    if (d == nullptr || n >= d->recs.size())
        return nullptr;
    // Points into the vector, so growing or truncating the list can invalidate it; look the record
    // up again afterwards.
    return &d->recs[n];
}

void DescFieldDefaults(const DescRecord* desc, DescField* rec)
{
    *rec = DescField{};
    if (desc == nullptr)
        return;
    if (desc->kind == DESC_ARD || desc->kind == DESC_APD) {
        rec->conciseType = SQL_C_DEFAULT;
        rec->type = SQL_C_DEFAULT;
    } else if (desc->kind == DESC_IPD) {
        rec->paramType = SQL_PARAM_INPUT;
    }
}

int DescGrowRecs(DescRecord* desc, unsigned n)
{
    if (n > kDescMaxRecs)
        return ERR_07009;
    DescData* d = DescDataOf(desc);
    if (d == nullptr)
        return ERR_S1001;
    try {
        // On a fresh list, n = 3 appends three records: size 4, count 3.
        while (d->recs.size() < static_cast<size_t>(n) + 1) {
            DescField rec;
            DescFieldDefaults(desc, &rec);
            d->recs.push_back(std::move(rec));
        }
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    return 0;
}

void DescTruncate(DescRecord* desc, unsigned count)
{
    DescData* d = desc != nullptr ? desc->data : nullptr;
    // A count at or above the present one changes nothing.
    if (d != nullptr && d->recs.size() > static_cast<size_t>(count) + 1)
        d->recs.resize(static_cast<size_t>(count) + 1);
}

// Records of a freed descriptor: registered with the driver core whenever this file is linked in.
[[maybe_unused]] const bool kStmtHooksRegistered = [] {
    g_stmtHooks.descRelease = &DescDataRelease;
    return true;
}();
