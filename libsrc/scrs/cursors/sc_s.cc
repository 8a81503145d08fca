// Cursor library set-up and the scroll-state helpers.
//
// SCR_Init keeps the first binding it sees as the lower binding and puts a
// copy of the agent's table in force. The copy holds the library's operations
// (sc_ops.cc, sc_composite.cc, changes/sc_posop.cc); every other slot of it
// is the agent's.
#include <cstring>

#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/cursors/sc_rec.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

OA_Agent g_lower{0, nullptr};
OpTable g_scrTable;

}  // namespace

void SCR_Init(OA_Agent* binding)
{
    if (binding == nullptr)
        return;
    if (g_lower.ops == nullptr) {
        if (binding->ops == nullptr)
            return;
        g_scrTable = *binding->ops;
        g_lower = *binding;
        SCR_InstallOperations(&g_scrTable);
        OA_SetLibraryHooks(SCR_AgentHooks());
    }
    binding->ops = &g_scrTable;
}

const OA_Agent* SCR_LowerBinding() { return &g_lower; }

bool SCR_ServedThrough(const OA_Agent* binding) { return binding != nullptr && binding->ops == &g_scrTable; }

int SCR_InitCursorState(SCR_CursorState* state, uint32_t cursorId, uint32_t connId, OA_Agent* binding, void* owner)
{
    *state = SCR_CursorState{};
    state->rowsetSize = 1;
    state->keysetSize = 0;
    state->rowCount = -1;
    state->cursorType = SQL_CURSOR_FORWARD_ONLY;
    state->concurrency = SQL_CONCUR_READ_ONLY;
    state->retrieveData = SQL_RD_ON;
    state->attr1050 = 1;  // DriverStmtAttr::ValuesCompareColumns: the table's columns
    state->position = SCR_Position::BeforeStart;
    state->rowsetStart = 0;
    state->connId = connId;
    state->cursorId = cursorId;
    state->binding = binding;
    state->owner = owner;
    state->dynMixCurs = 1;
    return 0;
}

int SCR_InitCursorStateFromStmt(SCR_CursorState* state, uint32_t cursorId, uint32_t connId, OA_Agent* binding,
                                StmtRecord* stmt)
{
    int rc = SCR_InitCursorState(state, cursorId, connId, binding, stmt);
    if (rc != 0)
        return rc;
    state->rowsetCache = nullptr;
    state->rowStatusInUse = nullptr;
    if (stmt != nullptr && stmt->dbc != nullptr)
        state->dynMixCurs = stmt->dbc->cn_hasDynMixCurs != 0 ? 1 : 0;
    if (stmt == nullptr || stmt->dbc == nullptr || stmt->dbc->cursorDefaults == nullptr)
        return 0;
    const SCR_CursorState* d = stmt->dbc->cursorDefaults;
    state->cursorType = d->cursorType;
    state->concurrency = d->concurrency;
    state->rowsetSize = d->rowsetSize;
    state->keysetSize = d->keysetSize;
    state->simulateCursor = d->simulateCursor;
    state->useBookmarks = d->useBookmarks;
    state->retrieveData = d->retrieveData;
    // The agent cursor takes the defaults' cursor type and concurrency now:
    // it holds what the application asks for from the start.
    if (binding != nullptr && cursorId != 0) {
        auto push = [&](unsigned option, uint32_t* field) {
            uint32_t v = *field;
            int rc = OpCall(binding, &OpTable::SetProperty, cursorId, OA_StmtOption(option), &v);
            if (rc == ERR_01S02) {
                uint16_t len = 0;
                if (OpCall(binding, &OpTable::GetProperty, cursorId, OA_StmtOption(option), &v,
                           static_cast<uint16_t>(sizeof v), &len) == 0)
                    *field = v;
            } else if (rc != 0) {
                *field = option == SQL_CURSOR_TYPE ? SQL_CURSOR_FORWARD_ONLY : SQL_CONCUR_READ_ONLY;
            }
        };
        if (state->cursorType != SQL_CURSOR_FORWARD_ONLY)
            push(SQL_CURSOR_TYPE, &state->cursorType);
        // The rowset size (as granted) and retrieve-data too: a rowset fetch
        // hands the statement's values down as they are, so the agent cursor
        // holds the same from the start.
        if (state->rowsetSize != 1) {
            uint32_t v = state->rowsetSize;
            const int rc = OpCall(binding, &OpTable::SetProperty, cursorId, OA_StmtOption(SQL_ROWSET_SIZE), &v);
            uint16_t len = 0;
            if (rc != 0 &&
                OpCall(binding, &OpTable::GetProperty, cursorId, OA_StmtOption(SQL_ROWSET_SIZE), &v,
                       static_cast<uint16_t>(sizeof v), &len) == 0 &&
                v != 0)
                state->rowsetSize = v;
        }
        if (state->retrieveData != SQL_RD_ON) {
            uint32_t v = state->retrieveData;
            if (OpCall(binding, &OpTable::SetProperty, cursorId, OA_StmtOption(SQL_RETRIEVE_DATA), &v) != 0)
                state->retrieveData = SQL_RD_ON;
        }
        if (state->concurrency != SQL_CONCUR_READ_ONLY)
            push(SQL_CONCURRENCY, &state->concurrency);
        // The keyset size as well: the library reads it from the agent
        // cursor at execute, and a mixed cursor needs the size the statement
        // reports.
        if (state->keysetSize != 0) {
            uint32_t v = state->keysetSize;
            const int rc = OpCall(binding, &OpTable::SetProperty, cursorId, OA_StmtOption(SQL_KEYSET_SIZE), &v);
            uint16_t len = 0;
            if (rc != 0 && (OpCall(binding, &OpTable::GetProperty, cursorId, OA_StmtOption(SQL_KEYSET_SIZE), &v,
                                   static_cast<uint16_t>(sizeof v), &len) != 0))
                v = 0;
            state->keysetSize = rc == 0 ? state->keysetSize : v;
        }
    }
    return 0;
}

void SCR_SetCursorPos(SCR_CursorState* state, SCR_Position position)
{
    state->position = position;
    if (position == SCR_Position::BeforeStart || position == SCR_Position::AfterEnd)
        state->rowsetStart = static_cast<int32_t>(position);
}

void SCR_ResetCursorPos(SCR_CursorState* state)
{
    state->rowCount = -1;
    SCR_SetCursorPos(state, SCR_Position::BeforeStart);
}

void SCR_ClearRowset(SCR_CursorState* state)
{
    if (state->rowsetCache != nullptr)
        RowsetCacheFree(&state->rowsetCache);
    state->rowsetCache = nullptr;
}

int SCR_GetInfo(const OA_Agent* binding, uint32_t connId, uint16_t info, void* out, int16_t bufLen, uint16_t* lenOut)
{
    switch (info) {
    case 8:
    case 26:
    case 28:
    case 43:
    case 44:
    case 72:
    case 78:
    case 79:
    case 80:
    case 82:
    case 83:
    case 93:
    case 99: {
        if (bufLen >= 0 && bufLen <= 3)
            return ERR_S1009;
        uint32_t value = 0;
        uint16_t len = 0;
        int rc =
            OpCall(binding, &OpTable::GetProperty, connId, OA_InfoU32(info), &value, static_cast<uint16_t>(4), &len);
        if (rc != 0)
            return rc;
        if (out != nullptr)
            memcpy(out, &value, sizeof value);
        if (lenOut != nullptr)
            *lenOut = 4;
        return 0;
    }
    case 11:
    case 17:
    case 29:
    case 47: {
        char text[256] = {};
        uint16_t len = 0;
        int rc = OpCall(binding, &OpTable::GetProperty, connId, OA_InfoText(info), text,
                        static_cast<uint16_t>(sizeof text), &len);
        if (rc != 0)
            return rc;
        text[sizeof text - 1] = '\0';
        size_t n = strlen(text);
        size_t cap = bufLen > 0 ? static_cast<size_t>(bufLen) : 0;
        if (lenOut != nullptr)
            *lenOut = static_cast<uint16_t>(n);
        if (n >= cap) {
            // Cut: as much as fits with its terminator, so that a caller
            // that copies the answer as a string stops inside the buffer.
            if (out != nullptr && cap > 0) {
                size_t keep = utf8_cut(text, n, cap - 1);
                memcpy(out, text, keep);
                static_cast<char*>(out)[keep] = '\0';
            }
            return ERR_01004;
        }
        if (out != nullptr)
            memcpy(out, text, n + 1);
        return 0;
    }
    default:
        return ERR_S1092;
    }
}
