// stmt/stmt.h: the statement layer as the driver core and the cursor library
// see it.
//
// Two roads share a statement record:
//   - the execute road (stmt_exec*.cc): prepare, execute, the result and
//     parameter descriptions, parameter bindings, row counts, more results,
//     closing; its state hangs off StmtRecord::exec;
//   - the fetch road (stmt_fetch*.cc): column bindings, the forward fetch,
//     SQLGetData, rowsets and the cell conversion dispatch; its state hangs
//     off StmtRecord::fetch.
// Each road allocates and frees its own state; the functions below are what
// one road (and the driver core's statement record) calls of the other.
// Codes: 0 or a row of the SQLSTATE table, unless stated otherwise.
#pragma once

#include "driver/dataset.h"
#include "driver/driver.h"
#include "scrs/scrs.h"  // RowsetCache

// ---------------------------------------------------------------------------
// Execute road.
// ---------------------------------------------------------------------------
// The descriptions of the statement's current result, read from the agent on
// demand (after a prepare or an execute that produced a result) and kept
// until the result is dropped. *count 0 for a statement without a result.
// 0, or a row with the agent's messages moved to the statement.
[[nodiscard]] int StmtEnsureColumns(StmtRecord* stmt, uint16_t* count, const ColDesc** cols);
// Forgets the result descriptions (a new statement is prepared or executed).
void StmtDropResults(StmtRecord* stmt);
// Frees the execute road's state (the statement is being freed).
void StmtExecRelease(StmtRecord* stmt);
// Applies one ODBC 2 statement option (SQLSetStmtOption and the connection's
// statement-option defaults).
SQLRETURN StmtSetOptionCore(StmtRecord* stmt, unsigned option, unsigned long value);
// The cursor type and concurrency as they read back (SQL_ATTR_CURSOR_TYPE,
// SQL_ATTR_CONCURRENCY and the rules on their values): what the layers below
// serve for the statement's result once its prepare or a catalog call
// decided it, until the application asks again; what the application asked
// for otherwise.
uint32_t StmtCursorType(StmtRecord* stmt);
uint32_t StmtConcurrency(StmtRecord* stmt);

// ---------------------------------------------------------------------------
// Fetch road.
// ---------------------------------------------------------------------------
// Fetch core of SQLFetch (ODBC 3), SQLFetchScroll and the ODBC 2 fetch
// (SQL_FETCH_NEXT, 0). Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO,
// SQL_NO_DATA or SQL_ERROR with the statement's error set.
int StmtFetchScroll(StmtRecord* stmt, int orientation, long offset);
// The statement's cursor was closed or moved to another result: drops the
// fetched rows, the SQLGetData position and the rows-fetched count; the
// bindings stay.
void StmtFetchReset(StmtRecord* stmt);
// SQLFreeStmt(SQL_UNBIND).
void StmtUnbindCols(StmtRecord* stmt);
// Frees the fetch road's state (the statement is being freed).
void StmtFetchRelease(StmtRecord* stmt);
