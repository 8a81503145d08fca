// driver/sqlstate.h: the SQLSTATE table and the names of its rows.
//
// Every layer reports a failure as a row of this table: 0 for success,
// otherwise the row, stored in a handle record's `error` field or returned by
// an internal operation. Code names a row by ErrRow (ERR_<state>); the enum's
// values are the row numbers, so a row travels as a plain uint32_t/int across
// the operation table and back without translation.
#pragma once

#include <cstdint>

enum ErrRow : uint32_t {
    ERR_NONE = 0,
#define KV_SQLSTATE_ROW(name, row, state, message) name = row,
#define KV_SQLSTATE_RESERVED(row)
#include "driver/sqlstate_rows.def"
#undef KV_SQLSTATE_ROW
#undef KV_SQLSTATE_RESERVED
};

constexpr int kSqlStateRows = 185;

struct SqlStateRow {
    const char* state;    // ODBC 2 form; "" for a reserved row
    const char* message;  // "" for a reserved row
};
extern const SqlStateRow SqlStateTable[kSqlStateRows];
