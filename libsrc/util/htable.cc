// Chained hash table with a fixed bucket count, keyed by NUL-terminated
// strings (key length 0) or by binary keys of one fixed length. The table owns
// its entries and key copies; values belong to the caller.
#include <cstdlib>
#include <cstring>

#include "util/util.h"

namespace {

// Each step multiplies the hash by 8, adds the sign-extended byte and folds the old top four bits
// back in by an arithmetic shift. For "ab" the hash goes from 97 to 97 * 8 + 98 = 874. An empty
// string hashes to 0.
uint32_t hash_string(const char* key)
{
    uint32_t h = 0;
    for (const char* p = key; *p; ++p) {
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): the hash sign-extends bytes; stored hashes depend on it
        int32_t c = static_cast<signed char>(*p);
        uint32_t shifted = static_cast<uint32_t>(static_cast<int32_t>(h) >> 28);  // arithmetic shift
        h = shifted + static_cast<uint32_t>(c) + h * 8u;
    }
    if (static_cast<int32_t>(h) < 0)
        h = 0u - h;
    return h;
}

// Every byte, times 23, is XORed in and the hash rotated left by one, so position matters. Bytes
// 1, 1 give 23, rotated to 46, then 46 ^ 23 = 57, rotated to 114.
uint32_t hash_bytes(const unsigned char* key, uint32_t length)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): the hash sign-extends bytes; stored hashes depend on it
        int32_t c = static_cast<signed char>(key[i]);
        h ^= static_cast<uint32_t>(c * 23);
        h = (h << 1) | (h >> 31);
    }
    return h;
}

bool same_key(const htable* table, const void* a, const void* b)
{
    if (table->key_length == 0)
        return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
    // Binary keys may hold zero bytes, so the full fixed length is compared.
    return memcmp(a, b, table->key_length) == 0;
}

}  // namespace

// Lookup, insertion and removal must all pick the bucket here. The modulo relies on htable_create
// having set a size of at least 1.
uint32_t htable_bucket(const htable* table, const void* key)
{
    uint32_t h = table->key_length == 0 ? hash_string(static_cast<const char*>(key))
                                        : hash_bytes(static_cast<const unsigned char*>(key), table->key_length);
    return h % static_cast<uint32_t>(table->size);
}

// A count below 1 becomes one bucket. The count is never raised later, so chains lengthen as
// entries are added. Returns null, with nothing left allocated, when memory runs out.
htable* htable_create(int count, unsigned key_length)
{
    if (count < 1)
        count = 1;
    auto* table = static_cast<htable*>(calloc(1, sizeof(htable)));
    if (!table)
        return nullptr;
    table->buckets = static_cast<htable_entry**>(calloc(
        static_cast<size_t>(count), sizeof(htable_entry*)));  // NOLINT(bugprone-sizeof-expression): bucket pointers
    if (!table->buckets) {
        free(table);
        return nullptr;
    }
    table->size = count;
    table->key_length = key_length;
    return table;
}

void htable_destroy(htable* table)
{
    if (!table)
        return;
    for (int32_t b = 0; b < table->size; ++b) {
        htable_entry* e = table->buckets[b];
        while (e) {
            // The link has to be read before its entry is freed.
            htable_entry* next = e->next;
            free(e->key);
            free(e);
            e = next;
        }
    }
    free(table->buckets);
    free(table);
}

// The callback may remove the entry it is given, since the next link is already saved, but must
// not remove the one that follows. Its result is not looked at.
int htable_foreach(htable* table, htable_fn fn, void* arg)
{
    if (!table || !fn)
        return 0;
    for (int32_t b = 0; b < table->size; ++b) {
        for (htable_entry* e = table->buckets[b]; e;) {
            htable_entry* next = e->next;  // the callback may free the value
            fn(e->value, e->key, arg);
            e = next;
        }
    }
    return 0;
}

// Null means either no such key or a key stored with a null value.
void* htable_get(const htable* table, const void* key)
{
    if (!table || !key)
        return nullptr;
    for (htable_entry* e = table->buckets[htable_bucket(table, key)]; e; e = e->next)
        if (same_key(table, e->key, key))
            return e->value;
    return nullptr;
}

// An existing key keeps its entry and key copy and only has its value replaced; the old value is
// not freed. On null arguments or failed allocation the result is null and the table is unchanged.
htable_entry* htable_put(htable* table, const void* key, void* value)
{
    if (!table || !key)
        return nullptr;
    htable_entry** head = &table->buckets[htable_bucket(table, key)];
    for (htable_entry* e = *head; e; e = e->next) {
        if (same_key(table, e->key, key)) {
            e->value = value;
            return e;
        }
    }
    // A string key is copied with its terminator, so "abc" takes 4 bytes.
    size_t key_bytes = table->key_length ? table->key_length : strlen(static_cast<const char*>(key)) + 1;
    auto* entry = static_cast<htable_entry*>(malloc(sizeof(htable_entry)));
    void* copy = malloc(key_bytes);
    if (!entry || !copy) {
        free(entry);
        free(copy);
        return nullptr;
    }
    memcpy(copy, key, key_bytes);
    entry->key = copy;
    entry->value = value;
    entry->next = *head;
    // The counter equals entries minus occupied buckets: only an entry joining a non-empty bucket
    // raises it.
    if (*head)
        table->collisions++;
    *head = entry;
    table->entries++;
    return entry;
}

int htable_remove(htable* table, const void* key)
{
    if (!table || !key)
        return 0;
    htable_entry** head = &table->buckets[htable_bucket(table, key)];
    // Walking the address of each link lets the first entry and later ones be unlinked by the same
    // assignment.
    for (htable_entry** link = head; *link; link = &(*link)->next) {
        htable_entry* e = *link;
        if (!same_key(table, e->key, key))
            continue;
        *link = e->next;
        table->entries--;
        // Tested after unlinking: if the bucket is now empty, an occupied bucket went away with
        // the entry and the collision count stays.
        if (*head && table->collisions > 0)
            table->collisions--;
        free(e->key);
        free(e);
        return 1;
    }
    return 0;
}

void htable_stats(const htable* table, FILE* stream)
{
    if (!table || !stream)
        return;
    // Percentages are whole numbers before they are printed as doubles: 3 entries in 8 buckets
    // give 300 / 8 = 37.
    uint32_t full = table->size > 0 ? table->entries * 100u / static_cast<uint32_t>(table->size) : 0;
    uint32_t coll = table->entries > 0 ? table->collisions * 100u / table->entries : 0;
    fprintf(stream, "size=%d, entries=%d, colls=%d, %%full=%f, %%coll=%f\n", table->size,
            static_cast<int>(table->entries), static_cast<int>(table->collisions), static_cast<double>(full),
            static_cast<double>(coll));
}
