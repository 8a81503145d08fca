// Memory pool: a list of chunks, newest first; one object is built at a time
// at the end of the newest chunk and moves whole into a larger chunk when it
// outgrows it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/util.h"

namespace {

struct Chunk {
    Chunk* next;  // older chunk
    char* limit;  // end of this chunk
};

constexpr uintptr_t kAlign = 16;

char* align_up(char* p)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((v + kAlign - 1) & ~(kAlign - 1));
}

char* chunk_data(Chunk* c) { return align_up(reinterpret_cast<char*>(c) + sizeof(Chunk)); }

Chunk* chunk_alloc(size_t size)
{
    void* p = calloc(1, size);
    if (!p) {
        log_write(LOG_LEVEL_ERROR, __FILE__, __LINE__, "out of memory");
        throw std::bad_alloc();
    }
    return static_cast<Chunk*>(p);
}

}  // namespace

void mpl_init(MemPool* pool) { memset(pool, 0, sizeof *pool); }

void mpl_destroy(MemPool* pool)
{
    Chunk* c = static_cast<Chunk*>(pool->chunks);
    while (c) {
        Chunk* older = c->next;
        free(c);
        c = older;
    }
    mpl_init(pool);
}

void mpl_newchunk(MemPool* pool, size_t need)
{
    size_t used = static_cast<size_t>(pool->next - pool->base);
    // One eighth more than the object, plus room for the header and alignment,
    // rounded up to whole pages.
    size_t size = used + need;
    size_t extra = used / 8 + 100 + 4095;
    if (size < used || size + extra < size) {
        log_write(LOG_LEVEL_ERROR, __FILE__, __LINE__, "out of memory");
        throw std::bad_alloc();
    }
    size = (size + extra) & ~static_cast<size_t>(4095);
    Chunk* fresh = chunk_alloc(size);
    char* data = chunk_data(fresh);
    if (used)
        memcpy(data, pool->base, used);
    Chunk* current = static_cast<Chunk*>(pool->chunks);
    if (current && pool->base == chunk_data(current)) {
        // The object was all the current chunk held: drop that chunk.
        fresh->next = current->next;
        free(current);
    } else {
        fresh->next = current;
    }
    fresh->limit = reinterpret_cast<char*>(fresh) + size;
    pool->chunks = fresh;
    pool->limit = fresh->limit;
    pool->base = data;
    pool->next = data + used;
}

char* mpl_grow(MemPool* pool, const void* bytes, size_t n)
{
    if (!pool->next || static_cast<size_t>(pool->limit - pool->next) <= n)
        mpl_newchunk(pool, n);
    char* at = pool->next;
    if (n)
        memcpy(at, bytes, n);
    pool->next += n;
    return at;
}

char* mpl_puts(MemPool* pool, const char* text) { return mpl_grow(pool, text ? text : "", text ? strlen(text) : 0); }

void mpl_printf(MemPool* pool, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char small[256];
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        mpl_grow(pool, small, static_cast<size_t>(n));
        return;
    }
    // Format straight into the pool: reserve n + 1 bytes (which may throw, with
    // no argument list open), then drop the NUL.
    if (!pool->next || static_cast<size_t>(pool->limit - pool->next) <= static_cast<size_t>(n) + 1)
        mpl_newchunk(pool, static_cast<size_t>(n) + 1);
    va_start(args, format);
    vsnprintf(pool->next, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    pool->next += n;
}

char* mpl_finish(MemPool* pool)
{
    if (!pool->next)
        mpl_newchunk(pool, 1);
    char* start = pool->base;
    char* next = align_up(pool->next);
    if (next > pool->limit)
        next = pool->limit;
    pool->next = pool->base = next;
    return start;
}

char* mpl_finish_len(MemPool* pool, size_t* length)
{
    if (length)
        *length = mpl_size(pool);
    return mpl_finish(pool);
}

size_t mpl_size(const MemPool* pool) { return static_cast<size_t>(pool->next - pool->base); }

char* mpl_align(MemPool* pool)
{
    if (!pool->next)
        mpl_newchunk(pool, 1);
    char* next = align_up(pool->next);
    if (next > pool->limit)
        next = pool->limit;
    pool->next = next;
    return next;
}

char* mpl_alloc(MemPool* pool, size_t n)
{
    if (!pool->next || static_cast<size_t>(pool->limit - pool->next) <= n)
        mpl_newchunk(pool, n);
    char* at = pool->next;
    memset(at, 0, n);
    pool->next += n;
    return mpl_finish(pool);
}

void mpl_free_to(MemPool* pool, void* to)
{
    if (!to) {
        pool->next = pool->base;
        return;
    }
    char* addr = static_cast<char*>(to);
    Chunk* c = static_cast<Chunk*>(pool->chunks);
    while (c) {
        if (addr >= chunk_data(c) && addr < c->limit) {
            pool->chunks = c;
            pool->limit = c->limit;
            pool->base = pool->next = addr;
            return;
        }
        Chunk* older = c->next;
        free(c);
        c = older;
    }
    mpl_init(pool);
}
