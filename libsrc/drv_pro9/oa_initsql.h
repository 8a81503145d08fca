// drv_pro9/oa_initsql.h: the initial SQL file of a connection.
//
// The InitialSQL setting (connect keyword INITSQL) names a file whose whole
// contents are one SQL statement (no separator is interpreted). Right after a
// connection is opened the agent runs it once; the outcome never changes the
// connect: every failure is logged (level ERROR) and reported as -1.
//
// The agent supplies the statement road through InitSqlOps:
//
//   InitSqlOps ops = {conn, PrepareOnNewCursor, ExecImmediate, FreeCursor};
//   InitSql_Run(&ops, conn->options.initialSql);   // result ignored
//
// where PrepareOnNewCursor allocates a cursor (slot 7) and prepares the text
// on it (slot 11, which translates the escape sequences), ExecImmediate runs
// the prepared statement at once in the database (DB_ExecImmediate) as the
// application's own statement would run: it opens the connection's
// transaction, which autocommit commits at once and manual commit leaves to
// the application's SQLEndTran, and FreeCursor frees the cursor (slot 8) with
// the errors left on it.
#pragma once

#include <cstdint>
#include <string>

struct InitSqlOps {
    void* conn;  // handed back to every call
    // Allocates a cursor into *cursor (left 0 when none was allocated) and
    // prepares text on it. 0 or a SqlStateTable row.
    int (*prepare)(void* conn, const char* text, uint32_t* cursor);
    // Executes the prepared statement of the cursor. 0 or a row.
    int (*execute)(void* conn, uint32_t cursor);
    // Frees a cursor that prepare allocated.
    void (*release)(void* conn, uint32_t cursor);
};

// The name of the file: ".sql" is appended when the last part of the name
// (after the last '/') has no extension. A dot that begins the part does not
// start an extension.
std::string InitSql_FileName(const char* name);

// Reads the file named by name (after InitSql_FileName) and runs its text.
// 0 when the statement was executed; -1 otherwise (also for a null or empty
// name, which is not logged).
int InitSql_Run(const InitSqlOps* ops, const char* name);
