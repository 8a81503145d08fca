// Vector: growable array of fixed-size elements, grown 10 at a time.
#include <cstdlib>
#include <cstring>

#include "sqlparse/scsql.h"
#include "util/util.h"

namespace {

// Stores elements as raw bytes in one block, so a vector can hold plain structs or pointers of one
// fixed size. Appending to a full vector goes through vec_Grow, which moves the block, so element
// pointers taken earlier must not be used after it. Failures are answered with null or 0.
constexpr uint32_t kStep = 10;

void* alloc_items(uint32_t capacity, uint64_t elem_size)
{
    size_t bytes;
    if (!s_mul_ok(capacity, static_cast<size_t>(elem_size), &bytes))
        return nullptr;
    return s_try_alloc(bytes, 1);
}

// Does no range check; an index equal to the count gives the slot an append writes to.
char* element(const Vector* vec, uint32_t index)
{
    return static_cast<char*>(vec->items) + static_cast<size_t>(index) * vec->elem_size;
}

}  // namespace

Vector* vec_Create(size_t elem_size)
{
    if (elem_size == 0)
        return nullptr;
    Vector* vec = static_cast<Vector*>(s_try_alloc(1, sizeof(Vector)));
    if (!vec)
        return nullptr;
    vec->elem_size = elem_size;
    vec->items = alloc_items(kStep, elem_size);
    if (!vec->items) {
        free(vec);
        return nullptr;
    }
    vec->capacity = kStep;
    return vec;
}

// fn receives the address of the element, so for a vector of pointers it gets a pointer to the
// pointer.
void vec_Free(Vector** vec, VecElemFn fn)
{
    if (!vec || !*vec)
        return;
    Vector* v = *vec;
    if (v->items) {
        if (fn)
            for (uint32_t i = 0; i < v->count; i++)
                fn(element(v, i));
        free(v->items);
    }
    free(v);
    *vec = nullptr;
}

int vec_Grow(Vector* vec)
{
    // Keeps capacity + 10 from wrapping around in 32 bits.
    if (!vec || vec->capacity > UINT32_MAX - kStep)
        return 0;
    void* fresh = alloc_items(vec->capacity + kStep, vec->elem_size);
    if (!fresh)
        return 0;
    if (vec->items) {
        memcpy(fresh, vec->items, static_cast<size_t>(vec->count) * vec->elem_size);
        free(vec->items);
    }
    vec->items = fresh;
    vec->capacity += kStep;
    return 1;
}

int vec_Append(Vector* vec, const void* elem)
{
    if (!vec || !elem)
        return 0;
    if ((vec->count >= vec->capacity || !vec->items) && !vec_Grow(vec))
        return 0;
    memcpy(element(vec, vec->count), elem, vec->elem_size);
    vec->count++;
    return 1;
}

int vec_AppendAll(Vector* dst, const Vector* src)
{
    if (!dst || !src || dst->elem_size != src->elem_size)
        return 0;
    // Grow before taking the source element: dst may be src itself.
    const uint32_t n = src->count;
    // The count is fixed beforehand: appending a vector of 3 to itself stops at 6 instead of
    // chasing its own growing end.
    for (uint32_t i = 0; i < n; i++) {
        if ((dst->count >= dst->capacity || !dst->items) && !vec_Grow(dst))
            return 0;
        memcpy(element(dst, dst->count), element(src, i), dst->elem_size);
        dst->count++;
    }
    return 1;
}

int vec_RemoveAt(Vector* vec, uint32_t index, VecElemFn fn)
{
    if (!vec || index >= vec->count)
        return 0;
    if (fn)
        fn(element(vec, index));
    // With 5 elements and index 1, the 3 later ones move down a slot; for the last index nothing
    // moves.
    memmove(element(vec, index), element(vec, index + 1), static_cast<size_t>(vec->count - index - 1) * vec->elem_size);
    vec->count--;
    return 1;
}
