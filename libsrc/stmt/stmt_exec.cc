// Execute road of the statement layer: prepare, execute, the result and
// parameter descriptions, row counts and the move to the next result.
//
// The road of a statement: PrepareStatement closes what was open, prepares
// through slot 11 (the cursor library's prepare over the agent's), reads the
// granted cursor options back, describes the parameters (slot 16) and counts
// them by direction.
// StmtExecute then fills the parameter Dataset from the bindings
// (stmt_params.cc) and runs the statement: slot 66 (one call: the statement's
// own parameter set lent, descriptions, execute) or slot 43 (the same with a
// Dataset handed over) when the agent offers them, else slots 12, 18 and 13.
// The result descriptions are read from the agent only when someone asks
// (StmtEnsureColumns, slot 15) and kept until the result is dropped.
#include "stmt/stmt_exec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dataset/dsc.h"
#include "driver/conn.h"
#include "scrs/scrs.h"
#include "stmt/stmt.h"
#include "util/util.h"

namespace {

// Whether the text's first word, after blanks, is `word` (upper case; the
// text in any case).
bool FirstWordIs(const char* text, const char* word)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    const size_t n = strlen(word);
    if (ascii_strncasecmp(text, word, n) != 0)
        return false;
    const unsigned char next = static_cast<unsigned char>(text[n]);
    return !(ascii_isalnum(next) || next == '_');
}

// A query: the text's first word is SELECT.
bool IsSelectText(const char* text) { return FirstWordIs(text, "SELECT"); }

// A change of rows by a search: UPDATE, DELETE, or INSERT (of values or of
// a query's rows). Positioned changes are refused before they run.
bool IsSearchedChangeText(const char* text)
{
    return FirstWordIs(text, "UPDATE") || FirstWordIs(text, "DELETE") || FirstWordIs(text, "INSERT");
}

// The answer of a run that succeeded without anything to tell: under ODBC
// 3 a searched change that changed no row answers SQL_NO_DATA.
SQLRETURN ChangedNothingAnswer(const StmtRecord* stmt, const StmtExecState* ex)
{
    return ex->searchedChange && stmt->rowCount == 0 && StmtOdbcVersion(stmt) == 3 ? SQL_NO_DATA : SQL_SUCCESS;
}

void FreeColDescs(StmtExecState* ex)
{
    if (ex->cols != nullptr)
        ColDesc_Free(ex->cols, ex->colCount == 0 ? 1 : ex->colCount);
    ex->cols = nullptr;
    ex->colCount = 0;
    ex->colsRead = false;
}

void FreeParamDescs(StmtExecState* ex)
{
    if (ex->pars != nullptr)
        ColDesc_Free(ex->pars, ex->parCount == 0 ? 1 : ex->parCount);
    ex->pars = nullptr;
    ex->parCount = 0;
    ex->nIn = ex->nOut = ex->nInOut = 0;
    ex->recount = 0;
    ex->rowPlan.made = false;  // the directions it was made with are gone
}

// "*I", "*O", "*B", "*U": hidden key columns and parameter direction marks.
bool IsMarkerName(const char* name)
{
    return name[0] == '*' && (name[1] == 'I' || name[1] == 'O' || name[1] == 'B' || name[1] == 'U');
}

// Counts the parameters by direction from their descriptions. On a recount
// "*U" takes the direction of the bound parameter; on the first count it
// marks the directions unknown and ends the count.
void CountParams(StmtExecState* ex, bool recount)
{
    ex->nIn = ex->nOut = ex->nInOut = 0;
    if (!recount)
        ex->recount = 0;
    for (uint16_t i = 0; i < ex->parCount; ++i) {
        const char* name = ex->pars[i].name;
        char kind = name[0] == '*' ? name[1] : 'I';
        if (kind == 'U') {
            if (!recount) {
                ex->recount = 1;
                return;
            }
            uint16_t io = i < ex->params.size() ? ex->params[i].ioType : kParamIn;
            kind = io == kParamOut ? 'O' : io == kParamInOut ? 'B' : 'I';
        }
        if (kind == 'O')
            ++ex->nOut;
        else if (kind == 'B')
            ++ex->nInOut;
        else
            ++ex->nIn;
    }
}

uint32_t ReadU32Prop(StmtRecord* stmt, uint32_t code, uint32_t* value)
{
    uint16_t len = 0;
    return static_cast<uint32_t>(OpCall(stmt->agent, &OpTable::GetProperty, stmt->agentCursor, code, value, 4, &len));
}

// The agent's row count into the statement (SQL_DIAG_ROW_COUNT).
void RefreshRowCount(StmtRecord* stmt)
{
    uint32_t v = 0;
    if (ReadU32Prop(stmt, OA_PROP_ROWCOUNT, &v) == 0)
        stmt->rowCount = static_cast<int32_t>(v);
    else
        stmt->rowCount = -1;
}

// Output and input/output values into their buffers after a run that
// succeeded with agent code rc (with an agent that defers them only when it
// says it has them): -1 failed, 1 a value was cut (01004 in the error slot),
// 0 otherwise (the error slot as it was).
int ReadOutputs(StmtRecord* stmt, StmtExecState* ex, int rc)
{
    const bool deferred =
        stmt->dbc != nullptr && stmt->dbc->cn_spOutDeferFetch && static_cast<uint32_t>(rc) != ERR_IM906;
    if (ex->nOut + ex->nInOut == 0 || deferred)
        return 0;
    const uint32_t kept = stmt->error;
    int r = FetchOutputParams(stmt);
    if (r == 0)
        stmt->error = kept;
    return r;
}

// A row count not read with the execute (the epilogue asks slot 0).
constexpr int64_t kRowCountUnread = INT64_MIN;

// Common epilogue of an execute: agent code rc, parameter rows sent, the row
// count slot 66 brought (kRowCountUnread: none).
SQLRETURN ExecuteComplete(StmtRecord* stmt, StmtExecState* ex, int rc, uint32_t rows,
                          int64_t rowCount = kRowCountUnread)
{
    FreeColDescs(ex);
    stmt->error = static_cast<uint32_t>(rc);
    // IM902: the statement ran and the agent has a warning to tell; it
    // completes like a success and answers SQL_SUCCESS_WITH_INFO.
    const bool warned = static_cast<uint32_t>(rc) == ERR_IM902;
    if (rc != 0 && static_cast<uint32_t>(rc) != ERR_IM906 && !warned) {
        StmtGetAgentErrors(stmt);
        if (ex->rowsProcessed != nullptr) {
            uint32_t v = 0;
            if (ReadU32Prop(stmt, OA_PROP_ROWCOUNT, &v) == 0)
                *ex->rowsProcessed = static_cast<SQLULEN>(v) + 1;
        }
        stmt->rowCount = -1;
        return SQL_ERROR;
    }
    if (warned)
        StmtGetAgentErrors(stmt);
    else
        stmt->error = 0;
    // A query run with a parameter set yields one result per row: the rows
    // processed count the results reached so far (SQLMoreResults adds one).
    if (ex->rowsProcessed != nullptr)
        *ex->rowsProcessed = stmt->selectFlag && ex->paramsetSize > 1 && rows > 0 ? 1 : rows;
    stmt->state = StmtState::Executed;
    stmt->stmtFlags |= kStmtCursorOpen;
    ex->rowsFetched = 0;
    if (rowCount == kRowCountUnread)
        RefreshRowCount(stmt);
    else
        stmt->rowCount = rowCount >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(rowCount)) : -1;
    const int r = ReadOutputs(stmt, ex, rc);
    if (r < 0)
        return SQL_ERROR;
    if (warned || r == 1)
        return SQL_SUCCESS_WITH_INFO;  // r == 1: a value was cut (01004)
    return ChangedNothingAnswer(stmt, ex);
}

// One call that sets the values (Dataset taken over; null: none), the n
// parameter descriptions when n > 0, and executes: slot 54 with the
// parameters' names when the agent takes descriptions with names, else slot
// 43. An agent of narrow text gets the narrow types.
int ExecuteInOneCall(StmtRecord* stmt, StmtExecState* ex, Dataset* params, uint16_t n)
{
    DbcRecord* dbc = stmt->dbc;
    std::vector<ParamTypeEntry> narrow;
    const ParamTypeEntry* types = n > 0 ? ex->paramDescs.data() : nullptr;
    if (n > 0 && dbc->cn_narrowText) {
        narrow.assign(ex->paramDescs.begin(), ex->paramDescs.begin() + n);
        NarrowParamTypes(narrow.data(), n);
        types = narrow.data();
    }
    SCR_ResetCursorPos(stmt->cursor);
    if (dbc->cn_hasExecuteDesc && OpHas(stmt->agent, &OpTable::ExecDirectEx)) {
        ParamDescEntry* descs = nullptr;
        if (n > 0 && (descs = ParamDescArrayBuild(types, n, stmt->ipd)) == nullptr) {
            DS_Delete(params);
            return ERR_S1001;
        }
        int rc = OpCall(stmt->agent, &OpTable::ExecDirectEx, stmt->agentCursor, nullptr, params, n, descs);
        ParamDescArrayFree(descs, n);
        free(descs);
        return rc;
    }
    return OpCall(stmt->agent, &OpTable::ExecDirect, stmt->agentCursor, nullptr, params, n, types);
}

// Whether an execute lends the agent the statement's own parameter set
// (slot 66, one call like slot 43) rather than handing it a new one.
bool LendsParams(const StmtRecord* stmt)
{
    const DbcRecord* dbc = stmt->dbc;
    return dbc != nullptr && dbc->cn_hasExecute2 && OpHas(stmt->agent, &OpTable::ExecParams) &&
           !(dbc->cn_hasExecuteDesc && OpHas(stmt->agent, &OpTable::ExecDirectEx));
}

// The parameter rows of an execute (list: the rows of the set that run,
// null: all): the statement's own set when it is lent, else a new Dataset
// for RunAgent to hand over. *params is null when there are no input values.
int ParamsForRun(StmtRecord* stmt, StmtExecState* ex, bool lend, const std::vector<uint64_t>* list, Dataset** params)
{
    *params = nullptr;
    if (!lend)
        return StmtBuildParamDataset(stmt, params, list);
    bool any = false;
    int rc = StmtFillParamSet(stmt, &ex->paramSet.ds, list, &any);
    if (rc == 0 && any)
        *params = &ex->paramSet.ds;
    return rc;
}

// Slot 66: the statement's parameter set lent, the n parameter descriptions
// when n > 0, and the execute; *rowCount as slot 66 gives it.
int ExecuteLent(StmtRecord* stmt, StmtExecState* ex, Dataset* params, uint16_t n, int64_t* rowCount)
{
    std::vector<ParamTypeEntry> narrow;
    const ParamTypeEntry* types = n > 0 ? ex->paramDescs.data() : nullptr;
    if (n > 0 && stmt->dbc->cn_narrowText) {
        narrow.assign(ex->paramDescs.begin(), ex->paramDescs.begin() + n);
        NarrowParamTypes(narrow.data(), n);
        types = narrow.data();
    }
    SCR_ResetCursorPos(stmt->cursor);
    ex->paramSetLent = true;  // held by the cursor from now on, whatever it answers
    return OpCall(stmt->agent, &OpTable::ExecParams, stmt->agentCursor, params, n, types, rowCount);
}

// Runs the prepared statement through the agent with a parameter Dataset
// (null: no input values): the statement's own set when lent, else taken
// over (owned, released here). An agent code; *rowCount (optional) receives
// the row count when the execute brought it.
int RunAgent(StmtRecord* stmt, StmtExecState* ex, Dataset* params, bool lent = false, int64_t* rowCount = nullptr)
{
    const uint16_t n = ex->parCount;
    DbcRecord* dbc = stmt->dbc;
    int rc;
    const bool sendDescs = (stmt->stmtFlags & kStmtNeedBind) != 0 && (stmt->stmtFlags & kStmtDescsSent) == 0 && n > 0;
    if (params != nullptr && lent) {
        // The statement's own set (the usual road of a prepared statement run again).
        if (dbc->cn_narrowText)
            DS_WideToNarrow(params);
        int64_t count = kRowCountUnread;
        rc = ExecuteLent(stmt, ex, params, sendDescs ? n : 0, &count);
        if (rowCount != nullptr)
            *rowCount = count;
        if (rc == 0 && sendDescs)
            stmt->stmtFlags |= kStmtDescsSent;
        return rc;
    }
    const bool oneCall =
        dbc->cn_hasExecute2 && (OpHas(stmt->agent, &OpTable::ExecDirect) ||
                                (dbc->cn_hasExecuteDesc && OpHas(stmt->agent, &OpTable::ExecDirectEx)));
    if (params != nullptr && dbc->cn_narrowText)
        DS_WideToNarrow(params);
    // Descriptions for slot 18: narrow types for an agent of narrow text.
    std::vector<ParamTypeEntry> narrow;
    const ParamTypeEntry* types = ex->paramDescs.data();
    if (n > 0 && dbc->cn_narrowText && !oneCall) {
        narrow.assign(ex->paramDescs.begin(), ex->paramDescs.begin() + n);
        NarrowParamTypes(narrow.data(), n);
        types = narrow.data();
    }
    if (params != nullptr && oneCall) {
        // One call: parameters (taken over by the agent), descriptions when
        // they changed, execute.
        rc = ExecuteInOneCall(stmt, ex, params, sendDescs ? n : 0);
        if (rc == 0 && sendDescs)
            stmt->stmtFlags |= kStmtDescsSent;
    } else if (params != nullptr) {
        if (!OpHas(stmt->agent, &OpTable::SetParams)) {
            DS_Delete(params);
            rc = ERR_IM001;
        } else {
            rc = OpCall(stmt->agent, &OpTable::SetParams, stmt->agentCursor, params);
            if (rc == 0 && (stmt->stmtFlags & kStmtNeedBind) != 0 && n > 0)
                rc = OpCall(stmt->agent, &OpTable::SetParamDescs, stmt->agentCursor, n, types);
            if (rc == 0) {
                SCR_ResetCursorPos(stmt->cursor);
                rc = OpCall(stmt->agent, &OpTable::Execute, stmt->agentCursor);
            }
        }
    } else if (sendDescs && ex->nOut + ex->nInOut > 0 && oneCall) {
        // Only outputs: no values, but the agent needs the directions.
        rc = ExecuteInOneCall(stmt, ex, nullptr, n);
        if (rc == 0)
            stmt->stmtFlags |= kStmtDescsSent;
    } else {
        if ((stmt->stmtFlags & kStmtNeedBind) != 0 && ex->nOut + ex->nInOut > 0 && n > 0)
            rc = OpCall(stmt->agent, &OpTable::SetParamDescs, stmt->agentCursor, n, types);
        else
            rc = 0;
        if (rc == 0) {
            SCR_ResetCursorPos(stmt->cursor);
            rc = OpCall(stmt->agent, &OpTable::Execute, stmt->agentCursor);
        }
    }
    return rc;
}

// Lists the values supplied at execution; with any, the statement waits for
// SQLParamData / SQLPutData (stmt->needData).
bool ExecuteCheckNeedData(StmtRecord* stmt)
{
    if (stmt->exec->parCount == 0 || !ParamsNeedData(stmt))
        return false;
    stmt->exec->daeAgent = false;  // the application's pieces are collected here
    stmt->needData = 1;
    stmt->error = 0;
    return true;
}

SQLRETURN ExecuteRowByRow(StmtRecord* stmt, StmtExecState* ex, uint64_t runRows, const std::vector<uint64_t>* list);
}  // namespace

StmtExecState* StmtExec(StmtRecord* stmt)
{
    if (stmt->exec == nullptr) {
        stmt->exec = new (std::nothrow) StmtExecState();
        if (stmt->exec == nullptr)
            stmt->error = ERR_S1001;
    }
    return stmt->exec;
}

int StmtOdbcVersion(const StmtRecord* stmt)
{
    return stmt->dbc != nullptr && stmt->dbc->env != nullptr && stmt->dbc->env->odbcVersion >= SQL_OV_ODBC3 ? 3 : 2;
}

SQLRETURN StmtResultOpened(StmtRecord* stmt, int rc)
{
    stmt->error = static_cast<uint32_t>(rc);
    if (rc != 0) {
        StmtGetAgentErrors(stmt);
        return SQL_ERROR;
    }
    stmt->state = StmtState::Executed;
    stmt->stmtFlags |= kStmtCursorOpen;
    return SQL_SUCCESS;
}

unsigned StmtGetAgentErrors(StmtRecord* stmt)
{
    unsigned added = 0;
    OA_ErrorSet set{};
    if (OpCall(stmt->agent, &OpTable::GetErrors, stmt->agentCursor, &set) == 0) {
        for (uint32_t i = 0; i < set.count; ++i) {
            if (set.messages != nullptr && set.messages[i] != nullptr) {
                RecordPushMsg(stmt, set.messages[i], set.native);
                ++added;
            }
        }
        OA_FreeErrorSet(&set);
    }
    if (stmt->dbc != nullptr)
        added += CN_GetAgentErrorsTo(stmt->dbc, stmt);
    return added != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Result descriptions (the interface of stmt/stmt.h)
// ---------------------------------------------------------------------------

int StmtEnsureColumns(StmtRecord* stmt, uint16_t* count, const ColDesc** cols)
{
    *count = 0;
    if (cols != nullptr)
        *cols = nullptr;
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return ERR_S1001;
    if (!ex->colsRead) {
        // Only a prepared or executed statement has a result to describe.
        if (stmt->state != StmtState::Executed && (stmt->stmtFlags & kStmtPrepared) == 0)
            return 0;
        uint16_t n = 0;
        ColDesc* arr = nullptr;
        int rc = OpCall(stmt->agent, &OpTable::DescribeColumns, stmt->agentCursor, &n, &arr);
        if (rc != 0) {
            if (arr != nullptr)
                ColDesc_Free(arr, n == 0 ? 1 : n);
            StmtGetAgentErrors(stmt);
            return rc;
        }
        ex->cols = arr;
        ex->colCount = arr != nullptr ? n : 0;
        ex->colsRead = true;
    }
    *count = ex->colCount;
    if (cols != nullptr)
        *cols = ex->cols;
    return 0;
}

void StmtDropResults(StmtRecord* stmt)
{
    StmtFetchReset(stmt);
    if (stmt->exec == nullptr)
        return;
    FreeColDescs(stmt->exec);
    FreeParamDescs(stmt->exec);
    // What the agent cursor holds now is no longer the prepared statement.
    stmt->stmtFlags &= static_cast<uint16_t>(~(kStmtPrepared | kStmtDescsSent));
    stmt->exec->prepareAgain = false;
}

void StmtExecRelease(StmtRecord* stmt)
{
    if (stmt->exec == nullptr)
        return;
    // The agent cursor forgets the parameter set before it goes.
    if (stmt->exec->paramSetLent)
        OpCall(stmt->agent, &OpTable::SetParams, stmt->agentCursor, static_cast<Dataset*>(nullptr));
    FreeColDescs(stmt->exec);
    FreeParamDescs(stmt->exec);
    delete stmt->exec;
    stmt->exec = nullptr;
}

// ---------------------------------------------------------------------------
// Prepare
// ---------------------------------------------------------------------------

int PrepareStatement(StmtRecord* stmt, const char* text)
{
    StmtClose(stmt);
    StmtDropResults(stmt);
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return -1;
    ex->optionChanged = false;
    const SCR_CursorState* cs = stmt->cursor;

    // The agent cursor holds the cursor type and concurrency the application
    // asked for since they were set: the prepare analyses the statement for
    // them.
    int rc = OpCall(stmt->agent, &OpTable::Prepare, stmt->agentCursor, text);
    if (rc != 0) {
        StmtGetAgentErrors(stmt);
        stmt->error = static_cast<uint32_t>(rc);
        return -1;
    }
    int result = 0;

    // Read-back of what the layers below serve for what was asked: another
    // type or concurrency is 01S02, and reads back until the application
    // asks again. The statement keeps what the application asked for; a
    // cursor asked forward-only and read-only is served so.
    uint32_t v = 0;
    if (cs->cursorType != SQL_CURSOR_FORWARD_ONLY && ReadU32Prop(stmt, OA_StmtOption(SQL_CURSOR_TYPE), &v) == 0 &&
        v != cs->cursorType) {
        stmt->error = ERR_01S02;
        result = 1;
    }
    if (cs->concurrency != SQL_CONCUR_READ_ONLY && ReadU32Prop(stmt, OA_StmtOption(SQL_CONCURRENCY), &v) == 0 &&
        v != cs->concurrency) {
        stmt->error = ERR_01S02;
        result = 1;
    }

    uint16_t n = 0;
    ColDesc* pars = nullptr;
    rc = OpCall(stmt->agent, &OpTable::DescribeParams, stmt->agentCursor, &n, &pars);
    if (rc != 0) {
        if (pars != nullptr)
            ColDesc_Free(pars, n == 0 ? 1 : n);
        StmtGetAgentErrors(stmt);
        stmt->error = static_cast<uint32_t>(rc);
        OpCall(stmt->agent, &OpTable::CloseCursor, stmt->agentCursor);
        return -1;
    }
    ex->pars = pars;
    ex->parCount = pars != nullptr ? n : 0;
    CountParams(ex, false);

    try {
        ex->text = text;
    } catch (...) {
        stmt->error = ERR_S1001;
        OpCall(stmt->agent, &OpTable::CloseCursor, stmt->agentCursor);
        return -1;
    }
    stmt->needData = 0;
    if (stmt->dbc != nullptr && stmt->dbc->cn_needbind)
        stmt->stmtFlags &= static_cast<uint16_t>(~kStmtDescsSent);
    stmt->stmtFlags |= kStmtPrepared;
    stmt->stmtFlags &= static_cast<uint16_t>(~kStmtCursorOpen);
    stmt->state = StmtState::Executed;
    stmt->selectFlag = IsSelectText(text) ? 1 : 0;
    ex->searchedChange = IsSearchedChangeText(text);
    ex->ranNothing = false;
    ex->rowsFetched = 0;
    stmt->rowCount = -1;
    ex->optionChanged = result == 1;
    return result;
}

// ---------------------------------------------------------------------------
// Execute
// ---------------------------------------------------------------------------

namespace {

// The statement's tables changed since its prepare (OA_ROW_PREPARE_AGAIN):
// it is prepared again from its text, as SQLPrepare would (the bindings
// stay; the cursor library analyses it anew; its result and parameters are
// described again). -1 with the prepare's error, and the next execute tries
// again; else what PrepareStatement answered (1: a cursor option changed).
int PrepareAgain(StmtRecord* stmt, StmtExecState* ex)
{
    stmt->error = 0;
    std::string text;
    try {
        text = ex->text;
    } catch (...) {
        stmt->error = ERR_S1001;
        ex->prepareAgain = true;
        return -1;
    }
    const int r = PrepareStatement(stmt, text.c_str());
    ex->prepareAgain = r < 0;
    return r;
}

SQLRETURN ExecutePrepared(StmtRecord* stmt, StmtExecState* ex);

}  // namespace

SQLRETURN StmtExecute(StmtRecord* stmt)
{
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return SQL_ERROR;
    // A dialogue with the agent that the application left after a failed
    // piece (the driver manager then lets a new execute through) ends here.
    if (stmt->needData != 0 && ex->daeAgent)
        stmt->needData = 0;
    if (stmt->needData != 0)
        return SetError(stmt, ERR_S1010);
    int prepared = 0;
    if (ex->prepareAgain && (prepared = PrepareAgain(stmt, ex)) < 0)
        return SQL_ERROR;
    if ((stmt->stmtFlags & kStmtPrepared) == 0)
        return SetError(stmt, ERR_S1010);
    SQLRETURN rc = ExecutePrepared(stmt, ex);
    // The tables changed under the prepared statement: it runs as prepared
    // anew, or answers what that prepare answers. Once: a second change
    // between the two is reported as it is.
    if (rc == SQL_ERROR && stmt->error == static_cast<uint32_t>(OA_ROW_PREPARE_AGAIN)) {
        if ((prepared = PrepareAgain(stmt, ex)) < 0)
            return SQL_ERROR;
        rc = ExecutePrepared(stmt, ex);
    }
    // A cursor option the new prepare changed stays visible as 01S02.
    if (prepared == 1 && rc == SQL_SUCCESS) {
        stmt->error = ERR_01S02;
        rc = SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

SQLRETURN StmtExecutePrepared(StmtRecord* stmt)
{
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return SQL_ERROR;
    // A result of the last execute still open: the application closes it
    // first. A statement without a result (a change) runs again at once.
    uint16_t n = 0;
    if (stmt->needData == 0 && stmt->state == StmtState::Executed && (stmt->stmtFlags & kStmtCursorOpen) != 0 &&
        StmtEnsureColumns(stmt, &n, nullptr) == 0 && n > 0)
        return SetError(stmt, ERR_24000_OPEN);
    if (ex->direct && (stmt->stmtFlags & kStmtPrepared) != 0)
        return SetError(stmt, ERR_S1010);
    return StmtExecute(stmt);
}

namespace {

SQLRETURN ExecutePrepared(StmtRecord* stmt, StmtExecState* ex)
{
    // A result of the previous execute is closed first.
    if ((stmt->stmtFlags & kStmtCursorOpen) != 0) {
        StmtFetchReset(stmt);
        OpCall(stmt->agent, &OpTable::CloseCursor, stmt->agentCursor);
        stmt->stmtFlags &= static_cast<uint16_t>(~kStmtCursorOpen);
    }
    FreeColDescs(ex);
    ex->ranNothing = false;

    // Every parameter the statement has must be bound.
    for (uint16_t i = 0; i < ex->parCount; ++i) {
        if (i >= ex->params.size() || ex->params[i].number == 0)
            return SetError(stmt, ERR_07001);
        const ParamBinding& b = ex->params[i];
        if (b.value == nullptr && b.length == nullptr && b.ioType != kParamOut)
            return SetError(stmt, ERR_07001);
    }
    if (ex->recount != 0)
        CountParams(ex, true);

    // An agent that takes values at execution asks for them itself.
    if (stmt->dbc != nullptr && stmt->dbc->cn_hasV2DAE)
        return ExecuteParamsV2(stmt);
    // Values supplied at execution: the application puts them first.
    if (ExecuteCheckNeedData(stmt))
        return SQL_NEED_DATA;
    return ExecuteParamsV1(stmt);
}

}  // namespace

SQLRETURN ExecuteParamsV1(StmtRecord* stmt)
{
    StmtExecState* ex = stmt->exec;
    const uint64_t setRows = ex->paramsetSize == 0 ? 1 : ex->paramsetSize;
    // The rows of the set that run (an operation array may ignore some).
    std::vector<uint64_t> sel;
    bool ignoring = false;
    try {
        for (uint64_t r = 0; r < setRows; ++r) {
            const bool ignore = ex->paramOperation != nullptr && ex->paramOperation[r] == SQL_PARAM_IGNORE;
            if (ex->paramStatus != nullptr)
                ex->paramStatus[r] = SQL_PARAM_UNUSED;
            if (ignore)
                ignoring = true;
            else if (ex->paramOperation != nullptr)
                sel.push_back(r);  // without an operation array every row runs: no list
        }
    } catch (...) {
        return SetError(stmt, ERR_S1001);
    }
    auto mark = [&](uint64_t r, SQLUSMALLINT v) {
        if (ex->paramStatus != nullptr)
            ex->paramStatus[r] = v;
    };
    if (ex->parCount == 0 || !ignoring)
        sel.clear();  // every row: no list
    else if (sel.empty()) {
        // Every row ignored: nothing runs, no row changes (the count is 0,
        // the answer that of a run that changed nothing).
        if (ex->rowsProcessed != nullptr)
            *ex->rowsProcessed = 0;
        stmt->error = 0;
        stmt->rowCount = 0;
        ex->ranNothing = true;
        return ChangedNothingAnswer(stmt, ex);
    }
    const std::vector<uint64_t>* list = ignoring && ex->parCount > 0 ? &sel : nullptr;
    const uint64_t runRows = list != nullptr ? sel.size() : (ex->parCount > 0 ? setRows : 1);
    auto rowAt = [&](uint64_t k) { return list != nullptr ? sel[k] : k; };

    const bool lend = LendsParams(stmt);
    Dataset* params = nullptr;
    int rc = ParamsForRun(stmt, ex, lend, list, &params);
    if (rc == 0) {
        uint32_t rows = params != nullptr ? params->row_count : 0;
        int64_t rowCount = kRowCountUnread;
        rc = RunAgent(stmt, ex, params, lend, &rowCount);
        if (ex->daeMarks && static_cast<uint32_t>(rc) == ERR_IM922)
            return StmtEnterAgentDae(stmt, list, rows);
        // Nothing ran: StmtExecute prepares the statement again first.
        if (rc == OA_ROW_PREPARE_AGAIN)
            return SetError(stmt, static_cast<uint32_t>(rc));
        if (rc == 0 || static_cast<uint32_t>(rc) == ERR_IM902 || runRows <= 1 || stmt->selectFlag) {
            for (uint64_t k = 0; k < runRows && ex->parCount > 0; ++k)
                mark(rowAt(k), rc == 0 || static_cast<uint32_t>(rc) == ERR_IM902 ? SQL_PARAM_SUCCESS : SQL_PARAM_ERROR);
            const ErrMsg* before = stmt->messages.tail;
            const SQLRETURN done = ExecuteComplete(stmt, ex, rc, rows, rowCount);
            // The one row of an array that ran and failed names its row.
            if (done == SQL_ERROR && runRows == 1 && setRows > 1 && ex->parCount > 0)
                RecordRowFailure(stmt, before, stmt->error, static_cast<int64_t>(rowAt(0)) + 1);
            return done;
        }
        // The agent undid the whole array: drop its messages and run the
        // rows one by one, so that only the failing rows fail.
        OA_ErrorSet set{};
        if (OpCall(stmt->agent, &OpTable::GetErrors, stmt->agentCursor, &set) == 0)
            OA_FreeErrorSet(&set);
    } else if (runRows <= 1) {
        if (runRows == 1)
            mark(rowAt(0), SQL_PARAM_ERROR);
        if (ex->rowsProcessed != nullptr)
            *ex->rowsProcessed = runRows;
        if (runRows == 1 && setRows > 1)
            RecordRowFailure(stmt, stmt->messages.tail, static_cast<uint32_t>(rc), static_cast<int64_t>(rowAt(0)) + 1);
        return SetError(stmt, static_cast<uint32_t>(rc));
    }
    return ExecuteRowByRow(stmt, ex, runRows, list);
}

namespace {

SQLRETURN ExecuteRowByRow(StmtRecord* stmt, StmtExecState* ex, uint64_t runRows, const std::vector<uint64_t>* list)
{
    uint64_t ok = 0;
    int lastRc = -1;
    uint32_t firstErr = 0;
    int64_t total = 0;
    std::vector<uint64_t> one(1);
    const bool lend = LendsParams(stmt);
    for (uint64_t k = 0; k < runRows; ++k) {
        const uint64_t r = list != nullptr ? (*list)[k] : k;
        one[0] = r;
        Dataset* ds = nullptr;
        const ErrMsg* before = stmt->messages.tail;
        int rc = ParamsForRun(stmt, ex, lend, &one, &ds);
        if (rc == 0) {
            rc = RunAgent(stmt, ex, ds, lend);
            if (rc != 0 && static_cast<uint32_t>(rc) != ERR_IM902)
                StmtGetAgentErrors(stmt);
        }
        const bool good = rc == 0 || static_cast<uint32_t>(rc) == ERR_IM902;
        // Each failing row says why, in a record of its own naming the row.
        if (!good)
            RecordRowFailure(stmt, before, static_cast<uint32_t>(rc), static_cast<int64_t>(r) + 1);
        lastRc = rc;
        if (ex->paramStatus != nullptr)
            ex->paramStatus[r] = good ? SQL_PARAM_SUCCESS : SQL_PARAM_ERROR;
        if (good) {
            ++ok;
            uint32_t v = 0;
            if (ReadU32Prop(stmt, OA_PROP_ROWCOUNT, &v) == 0)
                total += v;
            if ((stmt->stmtFlags & kStmtCursorOpen) == 0 && k + 1 < runRows)
                OpCall(stmt->agent, &OpTable::CloseCursor, stmt->agentCursor);
        } else if (firstErr == 0) {
            firstErr = static_cast<uint32_t>(rc);
        }
    }
    FreeColDescs(ex);
    if (ex->rowsProcessed != nullptr)
        *ex->rowsProcessed = runRows;
    stmt->error = firstErr;
    if (ok == 0) {
        stmt->rowCount = -1;
        return SQL_ERROR;
    }
    stmt->state = StmtState::Executed;
    stmt->stmtFlags |= kStmtCursorOpen;
    ex->rowsFetched = 0;
    stmt->rowCount = static_cast<int32_t>(total);
    // A procedure call runs row by row: the output values are the last
    // row's, when it ran.
    if (lastRc == 0 || static_cast<uint32_t>(lastRc) == ERR_IM902) {
        const int r = ReadOutputs(stmt, ex, lastRc);
        if (r < 0)
            return SQL_ERROR;
        if (r == 1 && firstErr == 0)
            firstErr = stmt->error;
    }
    // No row failed: SQL_NO_DATA when no row of the array changed anything.
    return firstErr != 0 ? SQL_SUCCESS_WITH_INFO : ChangedNothingAnswer(stmt, ex);
}

}  // namespace

// ---------------------------------------------------------------------------
// Counts, descriptions, row count, more results
// ---------------------------------------------------------------------------

int StmtNumResultCols(StmtRecord* stmt, SQLSMALLINT* count)
{
    if (stmt->state != StmtState::Executed && (stmt->stmtFlags & kStmtPrepared) == 0)
        return ERR_S1010;
    if (count == nullptr)
        return 0;
    uint16_t n = 0;
    const ColDesc* cols = nullptr;
    int rc = StmtEnsureColumns(stmt, &n, &cols);
    if (rc != 0)
        return rc;
    SQLSMALLINT visible = 0;
    for (uint16_t i = 0; i < n; ++i)
        if (!IsMarkerName(cols[i].name))
            ++visible;
    *count = visible;
    return 0;
}

int StmtNumParams(StmtRecord* stmt, SQLSMALLINT* count)
{
    if (stmt->state != StmtState::Executed && (stmt->stmtFlags & kStmtPrepared) == 0)
        return ERR_S1010;
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return ERR_S1001;
    if (count != nullptr)
        *count = static_cast<SQLSMALLINT>(ex->parCount);
    return 0;
}

const ColDesc* StmtGetColDesc(StmtRecord* stmt, unsigned column)
{
    uint16_t n = 0;
    const ColDesc* cols = nullptr;
    int rc = StmtEnsureColumns(stmt, &n, &cols);
    if (rc != 0) {
        stmt->error = static_cast<uint32_t>(rc);
        return nullptr;
    }
    if (column == 0 || column > n) {
        stmt->error = ERR_S1002;
        return nullptr;
    }
    return &cols[column - 1];
}

int StmtGetRowCount(StmtRecord* stmt, SQLLEN* count)
{
    if ((stmt->stmtFlags & kStmtCursorOpen) == 0) {
        // Nothing executed since the prepare (or ever), or an execute whose
        // rows were all ignored (it changed nothing: 0).
        if (count != nullptr)
            *count = stmt->exec != nullptr && stmt->exec->ranNothing ? 0 : -1;
        return 0;
    }
    // A statement without a result keeps the count its execute made: the
    // rows it changed, summed over the rows of a parameter array (the agent
    // knows only the last run of an array run row by row).
    uint16_t n = 0;
    const bool described = StmtEnsureColumns(stmt, &n, nullptr) == 0;
    if (described && n == 0) {
        if (count != nullptr)
            *count = stmt->rowCount;
        return 0;
    }
    // A result's count is asked each time: it grows as a cursor reads, and
    // after a positioned or bulk change it is the rows that change touched.
    uint32_t v = 0;
    int rc = static_cast<int>(ReadU32Prop(stmt, OA_PROP_ROWCOUNT, &v));
    if (rc != 0)
        return rc;
    stmt->rowCount = static_cast<int32_t>(v);
    // A forward-only result, and a mixed or dynamic one (whose rows are never
    // counted), has no count: the agent's 0 would read as "no rows", so it
    // reports -1 (not known). The count of a change is known, 0 too.
    if (described && stmt->rowCount == 0 && stmt->cursor != nullptr && !SCR_RowCountKnown(stmt->cursor))
        stmt->rowCount = -1;
    if (count != nullptr)
        *count = stmt->rowCount;
    return 0;
}

SQLRETURN StmtMoreResults(StmtRecord* stmt)
{
    if (stmt->state != StmtState::Executed)
        return SQL_NO_DATA;
    if (stmt->dbc == nullptr || !stmt->dbc->cn_hasMoreRes) {
        stmt->error = 0;
        return SQL_NO_DATA;
    }
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return SQL_ERROR;
    StmtFetchReset(stmt);
    FreeColDescs(ex);
    SCR_SetCursorPos(stmt->cursor, SCR_Position::BeforeStart);
    int rc = OpCall(stmt->agent, &OpTable::MoreResults, stmt->agentCursor);
    if (static_cast<uint32_t>(rc) == ERR_IM906) {
        // The agent has output parameter values: into their buffers, then
        // on to the next result.
        if (ex->nOut + ex->nInOut > 0 && FetchOutputParams(stmt) < 0)
            return SQL_ERROR;
        rc = OpCall(stmt->agent, &OpTable::MoreResults, stmt->agentCursor);
    }
    if (static_cast<uint32_t>(rc) == ERR_IM901) {
        stmt->error = 0;
        return SQL_NO_DATA;
    }
    if (rc != 0) {
        StmtGetAgentErrors(stmt);
        stmt->error = static_cast<uint32_t>(rc);
        return SQL_ERROR;
    }
    stmt->error = 0;
    if (stmt->selectFlag && ex->rowsProcessed != nullptr && *ex->rowsProcessed < ex->paramsetSize)
        ++*ex->rowsProcessed;
    RefreshRowCount(stmt);
    uint16_t n = 0;
    rc = StmtEnsureColumns(stmt, &n, nullptr);
    if (rc != 0) {
        stmt->error = static_cast<uint32_t>(rc);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN StmtExecuteComplete(StmtRecord* stmt, int rc, uint32_t rows)
{
    return ExecuteComplete(stmt, stmt->exec, rc, rows);
}

// Execution state of a freed statement: registered with the driver core whenever this file is linked in.
[[maybe_unused]] const bool kStmtHooksRegistered = [] {
    g_stmtHooks.execRelease = &StmtExecRelease;
    return true;
}();
