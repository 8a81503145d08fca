// Shared by the database cursor layer's files (db-cursor.cc, db-params.cc);
// nothing else includes it.
#pragma once

#include <vector>

#include "drv_pro9/agent.h"

// Grows a buffer to at least `bytes` (one at least, so that it has an
// address); false when memory runs out.
template <class T, class A>
inline bool Reserve(std::vector<T, A>& buf, size_t count)
{
    if (count < 1)
        count = 1;
    if (buf.size() >= count)
        return true;
    try {
        buf.resize(count);
        return true;
    } catch (...) {
        return false;
    }
}

// Binds parameter rows [first, first + rows) of the parameter Dataset to the
// statement's input descriptor. 0, or the row posted on the cursor.
int DB_BindRows(DB_Stmt* s, uint32_t first, uint32_t rows);
