// Access to the application's own buffers: bound columns, parameters, the
// values of SQLGetData and SQLPutData, and their length and indicator
// arrays. They stand where the application put them: a row of a row-wise
// binding of odd size, or a cell of a column-wise binding of odd length,
// puts a value, a length or a UTF-16 unit at any address. So they are read
// and written byte-wise, never through a typed pointer.
#pragma once

#include <cstring>
#include <type_traits>

template <typename T>
T AppRead(const void* p)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void AppWrite(void* p, const T& v)
{
    static_assert(std::is_trivially_copyable_v<T>);
    memcpy(p, &v, sizeof v);
}
