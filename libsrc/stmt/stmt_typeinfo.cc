// SQLGetTypeInfo and the one-value lookup of the type list that descriptor
// reads use for type names and literal prefixes and suffixes. The rows come
// from the agent's type-information operation (slot 35).
#include <cstdio>
#include <cstring>

#include "drv_pro9/drv_pro9.h"
#include "stmt/stmt.h"
#include "stmt/stmt_exec.h"

SQLRETURN DoGetTypeInfo(StmtRecord* stmt, int sqlType)
{
    StmtClose(stmt);
    if (stmt->state != StmtState::Allocated)
        return SetError(stmt, ERR_S1010);
    StmtDropResults(stmt);
    return StmtResultOpened(stmt,
                            OpCall(stmt->agent, &OpTable::TypeInfo, stmt->agentCursor, static_cast<int16_t>(sqlType)));
}

namespace {

// The text of one cell: texts as they stand, integers in decimal. False for
// NULL.
bool CellText(const DS_Column* col, uint32_t row, char* scratch, size_t size, const char** text)
{
    if (DS_IsNullInd(col->ind[row]))
        return false;
    const unsigned char* p = DS_Cell(col, row);
    switch (col->type) {
    case VT_CSTR:
        *text = reinterpret_cast<const char*>(p);
        return true;
    case VT_SMALLINT: {
        int16_t v;
        memcpy(&v, p, 2);
        snprintf(scratch, size, "%d", v);
        break;
    }
    case VT_INTEGER: {
        int32_t v;
        memcpy(&v, p, 4);
        snprintf(scratch, size, "%d", v);
        break;
    }
    default:
        scratch[0] = 0;
        break;
    }
    *text = scratch;
    return true;
}

void WriteText(const char* text, char* buf, long bufLen, SQLLEN* lenOut, int* rc)
{
    size_t n = strlen(text);
    if (lenOut != nullptr)
        *lenOut = static_cast<SQLLEN>(n);
    if (buf == nullptr || bufLen <= 0)
        return;
    size_t room = static_cast<size_t>(bufLen) - 1;
    if (n > room) {
        // Cut on a character boundary.
        n = room;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        *rc = 1;
    }
    memcpy(buf, text, n);
    buf[n] = 0;
}

}  // namespace

int GetTypeInfoValue(DbcRecord* dbc, uint16_t column, uint16_t sqlType, char* buf, long bufLen, SQLLEN* lenOut)
{
    if (dbc->state != 2) {
        SetError(dbc, ERR_08003);
        return -1;
    }
    StmtRecord* stmt = StmtOpen(dbc);
    if (stmt == nullptr)
        return -1;
    int result = -1;
    int rc = OpCall(stmt->agent, &OpTable::TypeInfo, stmt->agentCursor, static_cast<int16_t>(sqlType));
    if (rc == 0) {
        stmt->state = StmtState::Executed;
        stmt->stmtFlags |= kStmtCursorOpen;
        ScopedDataset fetched;
        Dataset& rows = fetched.ds;
        rc = OpCall(stmt->agent, &OpTable::Fetch, stmt->agentCursor, 1, &rows);
        if (rc == 0 && rows.row_count == 0) {
            // No row for the type: the caller's text is empty, never left
            // uninitialised.
            WriteText("", buf, bufLen, lenOut, &result);
            result = 100;
        } else if (rc == 0 && column >= 1 && column <= rows.col_count) {
            char scratch[32];
            const char* text = nullptr;
            result = 0;
            if (CellText(&rows.columns[column - 1], 0, scratch, sizeof scratch, &text)) {
                WriteText(text, buf, bufLen, lenOut, &result);
            } else {
                if (lenOut != nullptr)
                    *lenOut = SQL_NULL_DATA;
                if (buf != nullptr && bufLen > 0)
                    buf[0] = 0;
            }
        }
    }
    StmtClose(stmt);
    StmtFree(stmt);
    return result;
}
