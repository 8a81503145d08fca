// Statement options (SQLSetStmtOption / SQLGetStmtOption) and attributes
// (SQLSetStmtAttr / SQLGetStmtAttr): the share that fetching needs.
//
// A statement keeps its own copy of each option. Options the agent may lower
// travel to it as statement properties (0x3203nnnn through slot 1); an answer
// of ERR_01S02 is followed by a read-back of the granted value (slot 0).
// The ODBC 3 attributes that are descriptor header fields (row binding,
// rowset arrays) are kept in the fetch state until the descriptor layer
// holds them. Options not handled here answer S1092, so the rest of the
// table can be added case by case.
#include <cstring>

#include "driver/conn.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/scrs.h"
#include "stmt/stmt_desc.h"
#include "stmt/stmt_exec.h"
#include "stmt/stmt_fetch.h"

namespace {

// The smallest non-zero SQL_MAX_LENGTH that is sent to the agent; SetMaxLength raises smaller
// requests to it and reports the change.
constexpr uint32_t kMaxLengthFloor = 8192;

// Returns the agent's code unchanged. Callers must tell 0 (taken as sent) from ERR_01S02 (taken
// with another value, which ReadOption can fetch) and from failures.
int PushOption(StmtRecord* stmt, unsigned option, uint32_t value)
{
    return OpCall(stmt->agent, &OpTable::SetProperty, stmt->agentCursor, OA_StmtOption(option), &value);
}

// Reads an option's value from the agent: 0 or the agent's code.
int ReadOption(StmtRecord* stmt, unsigned option, uint32_t* out)
{
    uint32_t v = 0;
    uint16_t len = 0;
    int rc = OpCall(stmt->agent, &OpTable::GetProperty, stmt->agentCursor, OA_StmtOption(option), &v,
                    static_cast<uint16_t>(sizeof v), &len);
    // *out is written only on success, so a caller's default or earlier value survives a failed
    // read.
    if (rc == 0)
        *out = v;
    return rc;
}

// Driver options the agent keeps alone: passed through, nothing stored.
bool PassThrough(unsigned option)
{
    // These options have no copy in the statement. The setter and StmtOptionValue consult this
    // list last, after the options they know, and answer S1092 for a number that is in neither.
    switch (option) {
    case 1225:
    case 1226:
    case 1227:
    case 1228:
    case 1229:
    case 1250:
    case 1251:
    case 1260:
    case 1261:
    case 1264:
    case 1265:
    case 1268:
    case 1276:
    case 1277:
    case 1278:
        return true;
    default:
        return false;
    }
}

// Property code of a pass-through option (1226 travels as a text-kind code).
uint32_t PassThroughCode(unsigned option) { return option == 1226 ? (0x31030000u | option) : OA_StmtOption(option); }

// The common answer for "accepted, but not with your value". The row has to be left on the
// statement along with the return code, because StmtOptionValue and Upgraded work with stmt->error
// afterwards.
SQLRETURN Changed(StmtRecord* stmt)
{
    stmt->error = ERR_01S02;
    return SQL_SUCCESS_WITH_INFO;
}

// An option sent to the agent, stored when accepted, read back when lowered.
SQLRETURN SendAndStore(StmtRecord* stmt, unsigned option, uint32_t v, uint32_t* field, uint32_t otherError)
{
    // The field changes only when the agent took the value or its granted value could be read. If
    // the read-back fails, the field keeps its former value and the caller still gets 01S02.
    int rc = PushOption(stmt, option, v);
    if (rc == 0) {
        *field = v;
        return SQL_SUCCESS;
    }
    if (rc == static_cast<int>(ERR_01S02)) {
        uint32_t granted = 0;
        if (ReadOption(stmt, option, &granted) == 0)
            *field = granted;
        return Changed(stmt);
    }
    // A non-zero otherError replaces whatever code the agent gave; 0 passes the agent's code
    // through.
    return SetError(stmt, otherError != 0 ? otherError : static_cast<uint32_t>(rc));
}

// The end of a set that asks for more than the cursor has: a failure or a
// plain success as it came; a lowered grant that still left the cursor as
// it was (`unchanged`) is 01S02; one that changed it is a success.
SQLRETURN Upgraded(StmtRecord* stmt, SQLRETURN r, bool unchanged)
{
    if (r != SQL_SUCCESS_WITH_INFO)
        return r;
    if (unchanged)
        return SQL_SUCCESS_WITH_INFO;
    // Changed left 01S02 on the statement; it must go together with the return code, or a plain
    // success would carry an error row.
    stmt->error = 0;
    return SQL_SUCCESS;
}

// True only in the middle of a fetched block: at least one of its rows has been taken (next > 0)
// and at least one is left. A fresh or used-up block, or a current rowset, gives false.
bool BlockHasUnread(StmtRecord* stmt)
{
    const StmtFetchState* fs = stmt->fetch;
    return fs != nullptr && fs->current == StmtFetchState::Current::Block && fs->next > 0 &&
           fs->next < fs->block.row_count;
}

SQLRETURN SetRowsetSize(StmtRecord* stmt, SQLULEN value)
{
    SCR_CursorState* cs = stmt->cursor;
    // A size beyond what 32 bits hold asks for the largest the cursor takes
    // and is answered with what it uses.
    const bool cut = value > 0xFFFFFFFFu;
    // 0 is taken as 1, and 5,000,000,000 is sent as 0xFFFFFFFF. The cut is remembered because even
    // an agent that accepts the sent value did not get the one asked for.
    uint32_t v = value == 0 ? 1 : cut ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    // A forward-only cursor reading single rows still has rows waiting in its block, so the size
    // stays as it is and the caller gets 01S02 without the agent being asked.
    if (stmt->state == StmtState::Executed && cs->cursorType == SQL_CURSOR_FORWARD_ONLY && cs->rowsetSize == 1 &&
        BlockHasUnread(stmt))
        return Changed(stmt);
    int rc = PushOption(stmt, SQL_ROWSET_SIZE, v);
    if (rc == 0 || rc == static_cast<int>(ERR_01S02)) {
        if (rc != 0) {
            uint32_t granted = 0;
            // A granted size of 0 is ignored, which keeps rowsetSize at 1 or more.
            if (ReadOption(stmt, SQL_ROWSET_SIZE, &granted) == 0 && granted != 0)
                v = granted;
        }
        // NEXT moves by the size of the last fetch, however often the size
        // changes before the next one.
        if ((cs->flags & SCR_ST_ROWSET_SET) == 0)
            cs->prevRowsetSize = cs->rowsetSize;
        cs->rowsetSize = v;
        // Marks that prevRowsetSize is already saved. With 10 rows in the last fetch, setting 20
        // and then 5 leaves prevRowsetSize at 10; without the flag the second call would overwrite
        // it with 20.
        cs->flags |= SCR_ST_ROWSET_SET;
        return rc == 0 && !cut ? SQL_SUCCESS : Changed(stmt);
    }
    return SetError(stmt, static_cast<uint32_t>(rc));
}

SQLRETURN SetCursorType(StmtRecord* stmt, uint32_t v)
{
    SCR_CursorState* cs = stmt->cursor;
    // The ODBC cursor types run from SQL_CURSOR_FORWARD_ONLY (0) to SQL_CURSOR_STATIC (3), so one
    // comparison covers the whole range.
    if (v > SQL_CURSOR_STATIC)
        return SetError(stmt, ERR_S1024);
    uint32_t granted = v;
    int rc = PushOption(stmt, SQL_CURSOR_TYPE, granted);
    if (rc != 0 && rc != static_cast<int>(ERR_01S02))
        return SetError(stmt, rc == static_cast<int>(ERR_S1C00) ? ERR_S1C00 : ERR_S1092);
    // If the agent changed the type but cannot say to what, the statement assumes the least
    // capable cursor.
    if (rc != 0 && ReadOption(stmt, SQL_CURSOR_TYPE, &granted) != 0)
        granted = SQL_CURSOR_FORWARD_ONLY;
    cs->cursorType = granted;
    // Compares values instead of the agent's code: when the type read back equals the request, the
    // call is a plain success even after 01S02.
    return v != granted ? Changed(stmt) : SQL_SUCCESS;
}

SQLRETURN SetMaxLength(StmtRecord* stmt, SQLULEN value)
{
    auto v = static_cast<uint32_t>(value);
    // Without this connection capability no limit can be in force. Asking for none succeeds;
    // asking for any stores 0 and answers 01S02, and the agent is not called in either case.
    if (stmt->dbc == nullptr || stmt->dbc->cn_cap1000 == 0) {
        if (v == 0)
            return SQL_SUCCESS;
        stmt->options[SO_MAX_LENGTH] = 0;
        return Changed(stmt);
    }
    // The limit cannot change under an open result; the other options in StmtSetOption make no
    // such test of the state.
    if (stmt->state == StmtState::Executed)
        return SetError(stmt, ERR_S1011);
    bool raised = false;
    // 0 means no limit and is passed on as it is. A request of 100 is sent as 8192, and `raised`
    // turns the agent's plain acceptance into 01S02.
    if (v != 0 && static_cast<int32_t>(v) < static_cast<int32_t>(kMaxLengthFloor)) {
        v = kMaxLengthFloor;
        raised = true;
    }
    int rc = PushOption(stmt, SQL_MAX_LENGTH, v);
    if (rc == 0) {
        stmt->options[SO_MAX_LENGTH] = v;
        return raised ? Changed(stmt) : SQL_SUCCESS;
    }
    if (rc == static_cast<int>(ERR_01S02)) {
        uint32_t granted = 0;
        if (ReadOption(stmt, SQL_MAX_LENGTH, &granted) == 0)
            stmt->options[SO_MAX_LENGTH] = granted;
        return Changed(stmt);
    }
    return SetError(stmt, static_cast<uint32_t>(rc));
}

// The value of an option as an unsigned 64-bit number: SQL_SUCCESS or
// SQL_ERROR with the row set.
SQLRETURN StmtOptionValue(StmtRecord* stmt, unsigned option, SQLULEN* out)
{
    SCR_CursorState* cs = stmt->cursor;
    // Taken before anything below can change the error: 01S02 still on the statement means the
    // last call altered a value, and SQL_MAX_LENGTH is then read from the agent instead of the
    // stored copy.
    const bool fromAgent = stmt->error == ERR_01S02;
    uint32_t v = 0;
    switch (option) {
    case SQL_QUERY_TIMEOUT:
        *out = stmt->options[SO_QUERY_TIMEOUT];
        return SQL_SUCCESS;
    case SQL_MAX_ROWS:
        // The agent's value wins, since it is what is in force; the statement's copy answers only
        // when the agent cannot.
        if (ReadOption(stmt, SQL_MAX_ROWS, &v) != 0)
            v = stmt->options[SO_MAX_ROWS];
        *out = v;
        return SQL_SUCCESS;
    case SQL_NOSCAN:
        if (ReadOption(stmt, SQL_NOSCAN, &v) != 0)
            v = stmt->options[SO_NOSCAN];
        *out = v;
        return SQL_SUCCESS;
    case SQL_MAX_LENGTH:
        if (!fromAgent || ReadOption(stmt, SQL_MAX_LENGTH, &v) != 0)
            v = stmt->options[SO_MAX_LENGTH];
        *out = v;
        return SQL_SUCCESS;
    case SQL_ASYNC_ENABLE:
        *out = stmt->asyncEnable != 0 ? SQL_ASYNC_ENABLE_ON : SQL_ASYNC_ENABLE_OFF;
        return SQL_SUCCESS;
    case SQL_BIND_TYPE:
        *out = stmt->options[SO_BIND_TYPE];
        return SQL_SUCCESS;
    case SQL_CURSOR_TYPE:
        *out = StmtCursorType(stmt);
        return SQL_SUCCESS;
    case SQL_CONCURRENCY:
        *out = StmtConcurrency(stmt);
        return SQL_SUCCESS;
    case SQL_KEYSET_SIZE:
        *out = cs->keysetSize;
        return SQL_SUCCESS;
    // The ODBC 2 rowset size and the ODBC 3 row array size share one field, so setting either
    // changes what both read back.
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_ROW_ARRAY_SIZE:
        *out = cs->rowsetSize;
        return SQL_SUCCESS;
    case SQL_SIMULATE_CURSOR:
        *out = cs->simulateCursor;
        return SQL_SUCCESS;
    case SQL_RETRIEVE_DATA:
        *out = cs->retrieveData;
        return SQL_SUCCESS;
    case SQL_USE_BOOKMARKS:
        *out = cs->useBookmarks;
        return SQL_SUCCESS;
    case SQL_GET_BOOKMARK:
        if (stmt->state != StmtState::Executed)
            return SetError(stmt, ERR_24000);
        // Bookmarks must have been switched on before a bookmark can be asked for; the result must
        // also be open, which is tested first.
        if (cs->useBookmarks == SQL_UB_OFF)
            return SetError(stmt, ERR_S1011);
        // Asks for the row of the rowset that the statement is positioned on; without a fetch
        // state that is row 0.
        if (int rc = SCR_GetRowNumber(cs, stmt->fetch != nullptr ? stmt->fetch->rowsetRow : 0, &v))
            return SetError(stmt, static_cast<uint32_t>(rc));
        *out = v;
        return SQL_SUCCESS;
    case SQL_ROW_NUMBER:
        if (stmt->state != StmtState::Executed)
            return SetError(stmt, ERR_24000);
        // A static or keyset-driven cursor knows the absolute number of its
        // current row (none for a row in error), a mixed or dynamic one none
        // (0, as ODBC allows); a forward-only one counts the rows read.
        if (cs->cursorType != SQL_CURSOR_FORWARD_ONLY) {
            const bool onRow = stmt->fetch != nullptr && stmt->fetch->current == StmtFetchState::Current::Rowset;
            *out = onRow && SCR_GetRowPosition(cs, stmt->fetch->rowsetRow, &v) == 0 ? v : 0;
            return SQL_SUCCESS;
        }
        *out = stmt->exec != nullptr ? stmt->exec->rowsFetched : 0;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
        *out = stmt->exec != nullptr ? stmt->exec->paramsetSize : 1;
        return SQL_SUCCESS;
    case AttrNumber(DriverStmtAttr::ValuesCompareColumns):
        *out = cs->attr1050;
        return SQL_SUCCESS;
    case AttrNumber(DriverStmtAttr::AnalyseForwardOnly):
        *out = cs->attr1052;
        return SQL_SUCCESS;
    case AttrNumber(DriverStmtAttr::AddKeysToSelectList):
        *out = cs->attr1054;
        return SQL_SUCCESS;
    // These two are known to the agent alone and can only be read: StmtSetOption has no case for
    // them and PassThrough does not list them.
    case 1048:
    case 1049:
        if (ReadOption(stmt, option, &v) != 0)
            return SetError(stmt, ERR_S1092);
        *out = v;
        return SQL_SUCCESS;
    default: {
        if (!PassThrough(option))
            return SetError(stmt, ERR_S1092);
        // A pass-through value is fetched afresh on each call, under the same property code the
        // setter uses.
        uint16_t len = 0;
        int rc = OpCall(stmt->agent, &OpTable::GetProperty, stmt->agentCursor, PassThroughCode(option), &v,
                        static_cast<uint16_t>(sizeof v), &len);
        if (rc == 1)
            return SetError(stmt, ERR_S1092);
        if (rc != 0)
            return SetError(stmt, static_cast<uint32_t>(rc));
        *out = v;
        return SQL_SUCCESS;
    }
    }
}

// Sets a header field of one of the statement's descriptors; the
// descriptor's error moves to the statement.
// A statement without descriptors (built bare, as some tests do) keeps
// the header fields in its own state alone.
SQLRETURN DirectHeader(StmtRecord* stmt, DescKind kind, int field, SQLPOINTER value)
{
    // Both states are needed, because the row fields live in the fetch state and the parameter
    // fields in the execute state.
    StmtFetchState* fs = FetchStateOf(stmt);
    StmtExecState* ex = StmtExec(stmt);
    if (fs == nullptr || ex == nullptr)
        return SQL_ERROR;
    const auto v = reinterpret_cast<SQLULEN>(value);
    // Packs descriptor kind and field into one switch value. The factor is above every SQL_DESC_
    // number used here, so the same field of two descriptors gives two different cases.
    switch (kind * 10000 + field) {
    case DESC_ARD * 10000 + SQL_DESC_BIND_TYPE:
        stmt->options[SO_BIND_TYPE] = static_cast<uint32_t>(v);
        break;
    case DESC_ARD * 10000 + SQL_DESC_BIND_OFFSET_PTR:
        fs->bindOffset = static_cast<SQLLEN*>(value);
        break;
    case DESC_ARD * 10000 + SQL_DESC_ARRAY_STATUS_PTR:
        fs->rowOperation = static_cast<SQLUSMALLINT*>(value);
        break;
    case DESC_ARD * 10000 + SQL_DESC_ARRAY_SIZE:
        // Not a plain store: the size must go through the agent and may be lowered, so it takes
        // the path of the ODBC 2 option and returns its answer.
        return StmtSetOption(stmt, SQL_ROWSET_SIZE, v);
    case DESC_IRD * 10000 + SQL_DESC_ARRAY_STATUS_PTR:
        fs->rowStatus = static_cast<SQLUSMALLINT*>(value);
        break;
    case DESC_IRD * 10000 + SQL_DESC_ROWS_PROCESSED_PTR:
        fs->rowsFetchedPtr = static_cast<SQLULEN*>(value);
        break;
    case DESC_APD * 10000 + SQL_DESC_BIND_TYPE:
        ex->paramBindType = v;
        break;
    case DESC_APD * 10000 + SQL_DESC_BIND_OFFSET_PTR:
        ex->paramBindOffset = static_cast<SQLLEN*>(value);
        break;
    case DESC_APD * 10000 + SQL_DESC_ARRAY_STATUS_PTR:
        ex->paramOperation = static_cast<SQLUSMALLINT*>(value);
        break;
    case DESC_APD * 10000 + SQL_DESC_ARRAY_SIZE:
        // An empty parameter set is refused with S1107. More than one set needs a connection whose
        // driver can run parameter arrays, otherwise IM001; a size of 1 is accepted on any
        // connection.
        if (v == 0)
            return SetError(stmt, ERR_S1107);
        if (v > 1 && (stmt->dbc == nullptr || stmt->dbc->cn_hasParamOp == 0))
            return SetError(stmt, ERR_IM001);
        ex->paramsetSize = v;
        break;
    case DESC_IPD * 10000 + SQL_DESC_ARRAY_STATUS_PTR:
        ex->paramStatus = static_cast<SQLUSMALLINT*>(value);
        break;
    case DESC_IPD * 10000 + SQL_DESC_ROWS_PROCESSED_PTR:
        ex->rowsProcessed = static_cast<SQLULEN*>(value);
        break;
    default:
        return SetError(stmt, ERR_S1000);
    }
    return SQL_SUCCESS;
}

SQLRETURN ViaDesc(StmtRecord* stmt, DescRecord* desc, int field, SQLPOINTER value, DescKind kind)
{
    // With a descriptor present the field is set through it alone, and DirectHeader is not run
    // from here.
    if (desc == nullptr)
        return DirectHeader(stmt, kind, field, value);
    SQLRETURN r = DescSetField(desc, 0, field, value, 0, 'A');
    // The error is moved, not copied: clearing it on the descriptor keeps it from being reported a
    // second time on that handle, which the application did not call.
    if (r != SQL_SUCCESS && desc->error != 0) {
        stmt->error = desc->error;
        desc->error = 0;
    }
    return r;
}

// Puts a descriptor in force as the statement's ARD (row) or APD; null
// returns to the implicit one. 0 or an error row (on the statement).
int SwitchAppDesc(StmtRecord* stmt, DescRecord* desc, bool row)
{
    if (row) {
        if (desc == nullptr)
            desc = stmt->ard;
        // Putting the descriptor already in force in place again is a no-op and leaves its header
        // untouched.
        if (desc == stmt->curArd)
            return 0;
        // The header values of the implicit descriptor must be saved before curArd changes, or
        // those set so far would be replaced by the ones of the incoming descriptor.
        if (stmt->curArd == stmt->ard)
            StmtSaveArdHeader(stmt);
        stmt->curArd = desc;
        return StmtApplyARD(stmt, desc);
    }
    if (desc == nullptr)
        desc = stmt->apd;
    if (desc == stmt->curApd)
        return 0;
    // The same saving for parameters, done by hand: while the implicit APD is in force the execute
    // state holds the current header values, so they are written into its data before another
    // takes over. Without an execute state there is nothing to save.
    if (stmt->curApd == stmt->apd && stmt->exec != nullptr)
        if (DescData* d = DescDataOf(stmt->apd)) {
            d->arraySize = stmt->exec->paramsetSize;
            d->bindOffset = stmt->exec->paramBindOffset;
            d->bindType = static_cast<SQLINTEGER>(stmt->exec->paramBindType);
            d->arrayStatus = stmt->exec->paramOperation;
        }
    stmt->curApd = desc;
    return StmtApplyAPD(stmt, desc);
}

// Writes byte-wise, because the application's result buffer need not be aligned for T. T fixes how
// many bytes are written, so callers name it explicitly.
template <typename T>
void Put(void* p, T v)
{
    memcpy(p, &v, sizeof v);
}

}  // namespace

// Asks the agent each time and falls back to the statement's own copy when it does not answer, so
// the type reported can differ from the one last set.
uint32_t StmtCursorType(StmtRecord* stmt)
{
    uint32_t v = 0;
    return ReadOption(stmt, SQL_CURSOR_TYPE, &v) == 0 ? v : stmt->cursor->cursorType;
}

// Works as StmtCursorType does. The cursor sensitivity attribute is derived from this value, both
// when it is set and when it is read.
uint32_t StmtConcurrency(StmtRecord* stmt)
{
    uint32_t v = 0;
    return ReadOption(stmt, SQL_CONCURRENCY, &v) == 0 ? v : stmt->cursor->concurrency;
}

// The single setter behind the ODBC 2 call, the attribute call and the connection defaults. Most
// cases push the value to the agent first and change the statement's copy only after its answer,
// so a refused value leaves the copy as it was.
SQLRETURN StmtSetOption(StmtRecord* stmt, unsigned option, SQLULEN value)
{
    SCR_CursorState* cs = stmt->cursor;
    if (cs == nullptr)
        return SetError(stmt, ERR_S1000);
    // Most options are 32 bits wide in the agent; the cases that must notice a larger request look
    // at `value` itself.
    const auto low = static_cast<uint32_t>(value);
    switch (option) {
    case SQL_QUERY_TIMEOUT: {
        // A timeout that is negative as a 32-bit number is taken as 0, no timeout.
        uint32_t v = static_cast<int32_t>(low) < 0 ? 0 : low;
        int rc = PushOption(stmt, SQL_QUERY_TIMEOUT, v);
        if (rc == 0) {
            stmt->options[SO_QUERY_TIMEOUT] = v;
            return SQL_SUCCESS;
        }
        // An agent that changes or does not support the timeout leaves the statement with none: 0
        // is stored without a read-back, and the application learns of it through 01S02.
        if (rc == static_cast<int>(ERR_01S02) || rc == static_cast<int>(ERR_S1C00)) {
            stmt->options[SO_QUERY_TIMEOUT] = 0;
            return Changed(stmt);
        }
        return SetError(stmt, static_cast<uint32_t>(rc));
    }
    case SQL_MAX_ROWS: {
        int rc = PushOption(stmt, SQL_MAX_ROWS, low);
        if (rc == 0) {
            stmt->options[SO_MAX_ROWS] = low;
            return SQL_SUCCESS;
        }
        if (rc == static_cast<int>(ERR_01S02)) {
            uint32_t granted = 0;
            if (ReadOption(stmt, SQL_MAX_ROWS, &granted) == 0)
                stmt->options[SO_MAX_ROWS] = granted;
            // The copy follows the grant when it can be read and otherwise keeps the earlier
            // limit; the caller gets 01S02 both times.
            return Changed(stmt);
        }
        return SetError(stmt, static_cast<uint32_t>(rc));
    }
    case SQL_NOSCAN: {
        uint32_t v = value != 0 ? 1 : 0;
        int rc = PushOption(stmt, SQL_NOSCAN, v);
        if (rc == 0) {
            stmt->options[SO_NOSCAN] = v;
            return SQL_SUCCESS;
        }
        return SetError(stmt, static_cast<uint32_t>(rc));
    }
    case SQL_MAX_LENGTH:
        return SetMaxLength(stmt, value);
    case SQL_ASYNC_ENABLE:
        // Kept and read back; every call still completes before it returns.
        stmt->asyncEnable = value != 0 ? 1 : 0;
        return SQL_SUCCESS;
    case SQL_BIND_TYPE:
        stmt->options[SO_BIND_TYPE] = low;
        // The ARD in force keeps the value when another one stands in.
        if (DescData* d = stmt->curArd != nullptr ? DescDataOf(stmt->curArd) : nullptr)
            d->bindType = static_cast<SQLINTEGER>(low);
        return SQL_SUCCESS;
    case SQL_CURSOR_TYPE:
        return SetCursorType(stmt, low);
    case SQL_CONCURRENCY: {
        return SendAndStore(stmt, SQL_CONCURRENCY, low, &cs->concurrency, ERR_S1092);
    }
    case SQL_KEYSET_SIZE: {
        // A value beyond what the cursor library holds asks for the largest
        // it takes and is answered with what it uses.
        SQLRETURN r = SendAndStore(stmt, SQL_KEYSET_SIZE, value > kMaxKeysetSize ? kMaxKeysetSize : low,
                                   &cs->keysetSize, ERR_S1092);
        // The size was cut before it was sent, so the agent's plain success has to be turned into
        // 01S02 here; a failure or an existing 01S02 passes through.
        return r == SQL_SUCCESS && value > kMaxKeysetSize ? Changed(stmt) : r;
    }
    case SQL_ROWSET_SIZE: {
        SQLRETURN r = SetRowsetSize(stmt, value);
        // Runs after a failed set as well. rowsetSize then still holds the old value, so the
        // descriptor's array size matches the cursor in every outcome.
        if (DescData* d = stmt->curArd != nullptr ? DescDataOf(stmt->curArd) : nullptr)
            d->arraySize = cs->rowsetSize;
        return r;
    }
    case SQL_SIMULATE_CURSOR:
        return SendAndStore(stmt, SQL_SIMULATE_CURSOR, low, &cs->simulateCursor, ERR_S1092);
    case SQL_RETRIEVE_DATA: {
        int rc = PushOption(stmt, SQL_RETRIEVE_DATA, low);
        // No lowering exists for this option, so even 01S02 from the agent counts as a refusal.
        if (rc != 0)
            return SetError(stmt, ERR_S1092);
        cs->retrieveData = low;
        return SQL_SUCCESS;
    }
    case SQL_USE_BOOKMARKS:
        // Kept in the cursor state without telling the agent. Any value other than 0 and
        // SQL_UB_VARIABLE is stored as SQL_UB_ON.
        cs->useBookmarks = low == SQL_UB_VARIABLE ? SQL_UB_VARIABLE : low != 0 ? SQL_UB_ON : SQL_UB_OFF;
        return SQL_SUCCESS;
    case AttrNumber(DriverStmtAttr::ValuesCompareColumns):
        return SendAndStore(stmt, AttrNumber(DriverStmtAttr::ValuesCompareColumns), low, &cs->attr1050, ERR_S1092);
    case AttrNumber(DriverStmtAttr::AnalyseForwardOnly):
        // The agent's answer is ignored: the value is kept in the cursor state and the call
        // succeeds even if the agent does not know the option.
        PushOption(stmt, AttrNumber(DriverStmtAttr::AnalyseForwardOnly), low);
        cs->attr1052 = low;
        return SQL_SUCCESS;
    case AttrNumber(DriverStmtAttr::AddKeysToSelectList):
        PushOption(stmt, AttrNumber(DriverStmtAttr::AddKeysToSelectList), low);
        cs->attr1054 = low;
        return SQL_SUCCESS;
    default: {
        if (!PassThrough(option))
            return SetError(stmt, ERR_S1092);
        uint32_t v = low;
        int rc = OpCall(stmt->agent, &OpTable::SetProperty, stmt->agentCursor, PassThroughCode(option), &v);
        if (rc == 0)
            return SQL_SUCCESS;
        // Nothing is read back, as there is no stored copy to correct; StmtOptionValue gets the
        // granted value when it is asked for.
        if (rc == static_cast<int>(ERR_01S02))
            return Changed(stmt);
        // An option the agent does not support is reported as an unknown one, S1092; other codes
        // pass unchanged.
        return SetError(stmt, rc == static_cast<int>(ERR_S1C00) ? ERR_S1092 : static_cast<uint32_t>(rc));
    }
    }
}

SQLRETURN StmtGetOption(StmtRecord* stmt, unsigned option, void* out)
{
    if (stmt->cursor == nullptr)
        return SetError(stmt, ERR_S1000);
    SQLULEN v = 0;
    SQLRETURN rc = StmtOptionValue(stmt, option, &v);
    // With a null `out` the option is still looked up, so its errors are reported, but nothing is
    // written.
    if (rc != SQL_SUCCESS || out == nullptr)
        return rc;
    // The width written must match what the application reserved. Sizes, counts and row numbers
    // are SQLULEN; the rest are 32 bits, and writing 64 there would overrun the caller's variable.
    switch (option) {
    case SQL_MAX_ROWS:
    case SQL_MAX_LENGTH:
    case SQL_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_ROW_NUMBER:
    case SQL_ATTR_PARAMSET_SIZE:
    case SQL_ATTR_ROW_ARRAY_SIZE:
        Put<SQLULEN>(out, v);
        break;
    default:
        Put<uint32_t>(out, static_cast<uint32_t>(v));
        break;
    }
    return SQL_SUCCESS;
}

// ODBC 3 attributes are sorted into three groups: those worked out here from cursor type and
// concurrency, those that are descriptor header fields and go through ViaDesc, and those that
// share their number with an ODBC 2 option and go to StmtSetOption.
SQLRETURN StmtSetAttr(StmtRecord* stmt, long attr, SQLPOINTER value, long length, int width)
{
    (void)length;
    (void)width;
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr || stmt->cursor == nullptr)
        return SQL_ERROR;
    SCR_CursorState* cs = stmt->cursor;
    const auto v = reinterpret_cast<SQLULEN>(value);
    switch (attr) {
    // Insensitive is a static read-only cursor; sensitive asks for values
    // concurrency on a read-only cursor (the cursor type stays); scrollable
    // makes a forward-only cursor keyset-driven. A value that is neither
    // scrollable nor not is taken as no change.
    case SQL_ATTR_CURSOR_SENSITIVITY:
        if (v == SQL_UNSPECIFIED)
            return SQL_SUCCESS;
        if (v == SQL_INSENSITIVE) {
            // Concurrency comes first and must be taken exactly; on a failure or a 01S02 the call
            // ends here with the cursor type unchanged.
            if (SQLRETURN r = StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY); r != SQL_SUCCESS)
                return r;
            SQLRETURN r = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
            if (r != SQL_SUCCESS_WITH_INFO)
                return r;
            stmt->error = 0;
            return SQL_SUCCESS;
        }
        if (v == SQL_SENSITIVE) {
            // Any concurrency other than read-only already reads back as sensitive, so there is
            // nothing to change.
            if (StmtConcurrency(stmt) != SQL_CONCUR_READ_ONLY)
                return SQL_SUCCESS;
            return Upgraded(stmt, StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_VALUES),
                            StmtConcurrency(stmt) == SQL_CONCUR_READ_ONLY);
        }
        return SetError(stmt, ERR_S1024);
    case SQL_ATTR_CURSOR_SCROLLABLE:
        if (v == SQL_NONSCROLLABLE)
            return StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
        if (v != SQL_SCROLLABLE || cs->cursorType != SQL_CURSOR_FORWARD_ONLY)
            return SQL_SUCCESS;
        return Upgraded(stmt, StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN),
                        cs->cursorType == SQL_CURSOR_FORWARD_ONLY);
    case SQL_ATTR_ROW_BIND_TYPE:
        return ViaDesc(stmt, stmt->curArd, SQL_DESC_BIND_TYPE, value, DESC_ARD);
    case SQL_ATTR_ENABLE_AUTO_IPD:
        // Automatic filling of the IPD is not offered: switching it off succeeds, switching it on
        // gives 01S02, and StmtGetAttr reports 0.
        return v != 0 ? Changed(stmt) : SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        fs->fetchBookmark = static_cast<SQLULEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        return ViaDesc(stmt, stmt->curApd, SQL_DESC_BIND_OFFSET_PTR, value, DESC_APD);
    case SQL_ATTR_PARAM_BIND_TYPE:
        return ViaDesc(stmt, stmt->curApd, SQL_DESC_BIND_TYPE, value, DESC_APD);
    case SQL_ATTR_PARAM_OPERATION_PTR:
        return ViaDesc(stmt, stmt->curApd, SQL_DESC_ARRAY_STATUS_PTR, value, DESC_APD);
    // Status and processed-count pointers belong to the implementation descriptors, which cannot
    // be exchanged, so ipd and ird are used here where the others take curApd or curArd.
    case SQL_ATTR_PARAM_STATUS_PTR:
        return ViaDesc(stmt, stmt->ipd, SQL_DESC_ARRAY_STATUS_PTR, value, DESC_IPD);
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        return ViaDesc(stmt, stmt->ipd, SQL_DESC_ROWS_PROCESSED_PTR, value, DESC_IPD);
    case SQL_ATTR_PARAMSET_SIZE:
        return ViaDesc(stmt, stmt->curApd, SQL_DESC_ARRAY_SIZE, value, DESC_APD);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        return ViaDesc(stmt, stmt->curArd, SQL_DESC_BIND_OFFSET_PTR, value, DESC_ARD);
    case SQL_ATTR_ROW_OPERATION_PTR:
        return ViaDesc(stmt, stmt->curArd, SQL_DESC_ARRAY_STATUS_PTR, value, DESC_ARD);
    case SQL_ATTR_ROW_STATUS_PTR:
        return ViaDesc(stmt, stmt->ird, SQL_DESC_ARRAY_STATUS_PTR, value, DESC_IRD);
    case SQL_ATTR_ROWS_FETCHED_PTR:
        return ViaDesc(stmt, stmt->ird, SQL_DESC_ROWS_PROCESSED_PTR, value, DESC_IRD);
    case SQL_ATTR_ROW_ARRAY_SIZE:
        return ViaDesc(stmt, stmt->curArd, SQL_DESC_ARRAY_SIZE, value, DESC_ARD);
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC: {
        const bool row = attr == SQL_ATTR_APP_ROW_DESC;
        DescRecord* desc = nullptr;
        if (v != 0) {
            // The value is a handle, not an address: it is looked up in the descriptor table, and
            // the tag is checked before any other field is used.
            desc = static_cast<DescRecord*>(HT_Lookup(&DescTable, HandleId(value)));
            if (desc == nullptr || desc->tag != kTagDesc)
                return SetError(stmt, ERR_S1024);
            if (desc->alloc == DESC_IMPLICIT) {
                // An implicit descriptor may only return to its own place: the ARD of this
                // statement as ARD, its APD as APD. The error is put on both handles, so the
                // application finds it on either.
                if (desc != (row ? stmt->ard : stmt->apd)) {
                    desc->error = ERR_S1017;
                    stmt->error = ERR_S1017;
                    return SQL_ERROR;
                }
            } else if (desc->dbc != stmt->dbc) {
                desc->error = ERR_S1024;
                stmt->error = ERR_S1024;
                return SQL_ERROR;
            }
        }
        // A null handle arrives here with desc still null, which SwitchAppDesc turns into the
        // implicit descriptor.
        int rc = SwitchAppDesc(stmt, desc, row);
        if (rc != 0)
            return SetError(stmt, static_cast<uint32_t>(rc));
        return SQL_SUCCESS;
    }
    case SQL_ATTR_METADATA_ID:
        return SetError(stmt, ERR_S1C00);
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_USE_BOOKMARKS:
    // SQL_GET_BOOKMARK and SQL_ROW_NUMBER can only be read; StmtSetOption has no case for them and
    // answers S1092.
    case SQL_GET_BOOKMARK:
    case SQL_ROW_NUMBER:
    case AttrNumber(DriverStmtAttr::AnalyseForwardOnly):
    case AttrNumber(DriverStmtAttr::AddKeysToSelectList):
        return StmtSetOption(stmt, static_cast<unsigned>(attr), v);
    default:
        return SetError(stmt, ERR_S1092);
    }
}

SQLRETURN StmtGetAttr(StmtRecord* stmt, long attr, SQLPOINTER value, long bufLen, SQLINTEGER* outLen)
{
    (void)bufLen;
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr || stmt->cursor == nullptr)
        return SQL_ERROR;
    // Both helpers accept a null value or length pointer, so an application may ask for either one
    // alone.
    auto putPtr = [&](const void* p) {
        if (value != nullptr)
            Put<const void*>(value, p);
        if (outLen != nullptr)
            *outLen = SQL_IS_POINTER;
        return SQL_SUCCESS;
    };
    // Writes a full SQLULEN for every numeric attribute, unlike StmtGetOption, so the
    // application's variable must be that wide even for options of 32 bits.
    auto putNum = [&](SQLULEN n) {
        if (value != nullptr)
            Put<SQLULEN>(value, n);
        if (outLen != nullptr)
            *outLen = static_cast<SQLINTEGER>(sizeof(SQLULEN));
        return SQL_SUCCESS;
    };
    switch (attr) {
    case SQL_ATTR_CURSOR_SENSITIVITY:
        // Derived, not stored: only the concurrency decides, so a static cursor with another
        // concurrency reads as sensitive.
        return putNum(StmtConcurrency(stmt) == SQL_CONCUR_READ_ONLY ? SQL_INSENSITIVE : SQL_SENSITIVE);
    case SQL_ATTR_CURSOR_SCROLLABLE:
        return putNum(StmtCursorType(stmt) == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE);
    case SQL_ATTR_ENABLE_AUTO_IPD:
        return putNum(0);
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        return putPtr(fs->fetchBookmark);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        // Before the execute state exists the ODBC defaults are reported: null pointers here and
        // column-wise binding for the bind type.
        return putPtr(stmt->exec != nullptr ? stmt->exec->paramBindOffset : nullptr);
    case SQL_ATTR_PARAM_OPERATION_PTR:
        return putPtr(stmt->exec != nullptr ? stmt->exec->paramOperation : nullptr);
    case SQL_ATTR_PARAM_STATUS_PTR:
        return putPtr(stmt->exec != nullptr ? stmt->exec->paramStatus : nullptr);
    case SQL_ATTR_PARAM_BIND_TYPE:
        return putNum(stmt->exec != nullptr ? stmt->exec->paramBindType : SQL_PARAM_BIND_BY_COLUMN);
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        return putPtr(stmt->exec != nullptr ? stmt->exec->rowsProcessed : nullptr);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        return putPtr(fs->bindOffset);
    case SQL_ATTR_ROW_OPERATION_PTR:
        return putPtr(fs->rowOperation);
    case SQL_ATTR_ROW_STATUS_PTR:
        return putPtr(fs->rowStatus);
    case SQL_ATTR_ROWS_FETCHED_PTR:
        return putPtr(fs->rowsFetchedPtr);
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC: {
        // The application descriptors are the ones in force, which may be explicit; the
        // implementation ones are the statement's own.
        const DescRecord* d = attr == SQL_ATTR_APP_ROW_DESC     ? stmt->curArd
                              : attr == SQL_ATTR_APP_PARAM_DESC ? stmt->curApd
                              : attr == SQL_ATTR_IMP_ROW_DESC   ? stmt->ird
                                                                : stmt->ipd;
        return putPtr(d != nullptr ? HandleValue(d->handle) : nullptr);
    }
    case SQL_ATTR_METADATA_ID:
        return SetError(stmt, ERR_S1C00);
    case AttrNumber(DriverStmtAttr::ValuesCompareColumns):
        return SetError(stmt, ERR_S1092);
    default: {
        // Pass-through options can be read through StmtGetOption only; this test keeps them from
        // reaching StmtOptionValue, which would answer them.
        if (PassThrough(static_cast<unsigned>(attr)))
            return SetError(stmt, ERR_S1092);
        SQLULEN n = 0;
        SQLRETURN rc = StmtOptionValue(stmt, static_cast<unsigned>(attr), &n);
        if (rc != SQL_SUCCESS)
            return rc;
        return putNum(n);
    }
    }
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

SQLRETURN DoSetStmtOption(StmtRecord* stmt, unsigned option, unsigned long value)
{
    return StmtSetOption(stmt, option, value);
}

SQLRETURN DoGetStmtOption(StmtRecord* stmt, unsigned option, SQLPOINTER value)
{
    return StmtGetOption(stmt, option, value);
}

SQLRETURN DoSetStmtAttr(StmtRecord* stmt, long attr, SQLPOINTER value, long length, int width)
{
    return StmtSetAttr(stmt, attr, value, length, width);
}

SQLRETURN DoGetStmtAttr(StmtRecord* stmt, long attr, SQLPOINTER value, long bufLen, SQLINTEGER* outLen, int width)
{
    (void)width;
    return StmtGetAttr(stmt, attr, value, bufLen, outLen);
}

// A statement option set on the connection (ODBC 2) reaches every statement
// the connection has (connopts.cc, SetConnStmtOptionDefault).
SQLRETURN StmtSetOptionCore(StmtRecord* stmt, unsigned option, unsigned long value)
{
    return StmtSetOption(stmt, option, value);
}

// Statement options set as connection defaults: registered with the driver core whenever this file is linked in.
[[maybe_unused]] const bool kStmtHooksRegistered = [] {
    g_stmtHooks.setOption = &StmtSetOptionCore;
    return true;
}();
