// Result description entries (SQLNumResultCols, SQLDescribeCol,
// SQLRowCount, SQLMoreResults) and the closing calls (SQLCloseCursor,
// SQLFreeStmt). The descriptions are read from the agent on demand by the
// statement layer (StmtEnsureColumns) and kept until the result is dropped.
#include "scrs/scrs.h"
#include "stmt/stmt.h"
#include "stmt/stmt_exec.h"

// Answers the result and closing calls by delegating to the statement layer and turning its
// outcome into an ODBC return code. A nonzero code from that layer is an error row, which SetError
// takes together with the statement; the closing calls instead read the outcome from stmt->error.
// Column description adds its own checks and copies the fields into whichever output pointers the
// caller supplied.
SQLRETURN DoNumResultCols(StmtRecord* stmt, SQLSMALLINT* count)
{
    int rc = StmtNumResultCols(stmt, count);
    return rc != 0 ? SetError(stmt, static_cast<uint32_t>(rc)) : SQL_SUCCESS;
}

SQLRETURN DoDescribeCol(StmtRecord* stmt, unsigned col, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen,
                        SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale, SQLSMALLINT* nullable, int width)
{
    // Only the low 16 bits count, so a column number sign-extended from -1 becomes 65535 and 65537
    // becomes 1.
    col &= 0xFFFF;
    if (bufLen < 0)
        return SetError(stmt, ERR_S1090);
    // A prepared statement can be described before it is executed; otherwise it must be in the
    // Executed state.
    if (stmt->state != StmtState::Executed && (stmt->stmtFlags & kStmtPrepared) == 0)
        return SetError(stmt, ERR_S1010);
    const char* text = nullptr;
    // Column 0 is the bookmark column, which has no ColDesc: its description is fixed here and
    // exists only while the cursor has bookmarks turned on.
    if (col == 0) {
        if (stmt->cursor == nullptr || stmt->cursor->useBookmarks == SQL_UB_OFF)
            return SetError(stmt, ERR_S1002);
        text = "BOOKMARK";
        if (sqlType != nullptr)
            *sqlType = 1;
        if (colDef != nullptr)
            *colDef = 8;
        if (scale != nullptr)
            *scale = 0;
        if (nullable != nullptr)
            *nullable = 0;
    } else {
        const ColDesc* d = StmtGetColDesc(stmt, col);
        if (d == nullptr)
            return SQL_ERROR;
        // A missing or empty label falls back to the column name.
        text = d->label != nullptr && d->label[0] != '\0' ? d->label : d->name;
        if (sqlType != nullptr)
            *sqlType = static_cast<SQLSMALLINT>(d->sql_type);
        if (colDef != nullptr)
            *colDef = d->column_size;
        if (scale != nullptr)
            *scale = d->decimal_digits;
        if (nullable != nullptr)
            *nullable = static_cast<SQLSMALLINT>(d->flags & COLDESC_NULLABLE_MASK);
    }
    long full = 0;
    int cut = TextOut(text, SQL_NTS, name, bufLen, TU_CHARS, width, &full);
    // The length reported is what TextOut stored in full, held to the largest SQLSMALLINT: 40000
    // is reported as 32767.
    if (nameLen != nullptr)
        *nameLen = static_cast<SQLSMALLINT>(full > 32767 ? 32767 : full);
    if (cut == 1) {
        stmt->error = ERR_01004;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SQLRETURN DoRowCount(StmtRecord* stmt, SQLLEN* count)
{
    int rc = StmtGetRowCount(stmt, count);
    if (rc != 0) {
        StmtGetAgentErrors(stmt);
        return SetError(stmt, static_cast<uint32_t>(rc));
    }
    return SQL_SUCCESS;
}

SQLRETURN DoMoreResults(StmtRecord* stmt) { return StmtMoreResults(stmt); }

SQLRETURN DoCloseCursor(StmtRecord* stmt)
{
    if ((stmt->stmtFlags & kStmtCursorOpen) == 0)
        return SetError(stmt, ERR_24000);
    StmtClose(stmt);
    return stmt->error != 0 ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN DoFreeStmt(StmtRecord* stmt, unsigned option)
{
    switch (option & 0xFFFF) {
    case SQL_CLOSE:
        StmtClose(stmt);
        break;
    case SQL_DROP:
        // Close comes before free, and this case returns directly because the shared exit below
        // would read stmt->error from a record already passed to StmtFree.
        StmtClose(stmt);
        StmtFree(stmt);
        return SQL_SUCCESS;
    case SQL_UNBIND:
        StmtUnbindCols(stmt);
        break;
    case SQL_RESET_PARAMS:
        StmtResetParams(stmt);
        break;
    default:
        return SetError(stmt, ERR_S1092);
    }
    return stmt->error != 0 ? SQL_ERROR : SQL_SUCCESS;
}
