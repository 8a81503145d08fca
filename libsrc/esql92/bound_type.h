// esql92/bound_type.h: the type a bound descriptor item is written in. The
// library writes an input/output value back in the layout this names, and
// the driver reads it back the same way; both include this header (it needs
// nothing but esql92.h, so the library still links nothing of the driver).
#pragma once

#include <cstdint>

#include "esql92.h"

// The ODBC codes the library also reads stand for their database types
// (BIGINT -5, FLOAT 6, NUMERIC 3, LONG VARCHAR -1); a database type code
// stands as it is; any other code gives 0: the item is written in its
// declared type.
constexpr int32_t tpe_bound_type(int32_t code)
{
    switch (code) {
    case -5:
        return TPE_TYPE_BIGINT;
    case 6:
        return TPE_TYPE_FLOAT;
    case 3:
        return TPE_TYPE_NUMERIC;
    case -1:
        return TPE_TYPE_VARCHAR;
    case TPE_TYPE_CHARACTER:
    case TPE_TYPE_VARCHAR:
    case TPE_TYPE_NUMERIC:
    case TPE_TYPE_INTEGER:
    case TPE_TYPE_SMALLINT:
    case TPE_TYPE_TINYINT:
    case TPE_TYPE_BIT:
    case TPE_TYPE_BIGINT:
    case TPE_TYPE_REAL:
    case TPE_TYPE_FLOAT:
    case TPE_TYPE_DATE:
    case TPE_TYPE_TIME:
    case TPE_TYPE_TIMESTAMP:
    case TPE_TYPE_BINARY:
    case TPE_TYPE_VARBINARY:
        return code;
    default:
        return 0;
    }
}
