// The agent's procedure path: {call p(...)} and {?=call p(...)}.
//
// Prepare describes the call's result (the procedure's RESULT columns, none
// for most) and its parameters, typed as the procedure declares them; every
// parameter is named "*U", so the statement layer counts directions from
// what the application binds. Execute checks the descriptions the statement
// sent (slot 18) against the markers and the declaration, binds inputs,
// input/outputs and outputs, runs the call, and keeps the output values as
// the pending output row that a fetch of 0 rows hands over.
//
// The database's procedures return no value: the return-value marker of
// {?=call} has no database parameter, must be bound as an output and always
// reads NULL.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dataset/dsc.h"
#include "drv_pro9/agent.h"
#include "util/util.h"

namespace {

void FreeDataset(Dataset*& ds)
{
    DS_Delete(ds);  // Dataset records come from DS_New
    ds = nullptr;
}

const char* DirName(uint16_t dir)
{
    switch (dir) {
    case SQL_PARAM_INPUT:
        return "SQL_PARAM_INPUT";
    case SQL_PARAM_INPUT_OUTPUT:
        return "SQL_PARAM_INPUT_OUTPUT";
    case SQL_PARAM_OUTPUT:
        return "SQL_PARAM_OUTPUT";
    default:
        return nullptr;
    }
}

const char* DeclName(uint16_t dir) { return dir == 1 ? "IN" : dir == 2 ? "INOUT" : "OUT"; }

// Posts an agent message with its own text and SQLSTATE; the row is returned.
int PostText(OA_Cursor* c, int row, const char* state, const char* text)
{
    if (!c->errors.keep)
        OA_ErrorListFree(&c->errors);
    OA_ErrorRec* rec = OA_MakeError(row);
    if (rec == nullptr)
        return row;
    snprintf(rec->text, sizeof rec->text, "%s", text);
    char* copy = strdup(state);
    if (copy != nullptr) {
        free(rec->state);
        rec->state = copy;
    }
    OA_ErrorListAppend(&c->errors, rec);
    return row;
}

// The return value's description: an INTEGER that is always NULL.
void ReturnValueDesc(ColDesc* d)
{
    memset(d, 0, sizeof *d);
    memcpy(d->name, "*U", 3);
    d->db_type = TPE_TYPE_INTEGER;
    d->sql_type = SQL_INTEGER;
    d->value_type = VT_INTEGER;
    d->value_length = 4;
    d->column_size = 10;
    d->display_size = 11;
    d->flags = 1;  // nullable
}

}  // namespace

int OA_PrepareProcedure(OA_Cursor* c)
{
    DB_Stmt* s = c->db;
    int rc = DB_Prepare(s);
    if (rc == 0)
        rc = DB_DescribeOutput(s);
    if (rc == 0)
        rc = OA_BuildColumnAttrs(c, s);
    if (rc == 0 && (c->reqFlags & kOaReqMarkers))
        rc = DB_DescribeInput(s);
    if (rc == 0 && (c->reqFlags & kOaReqMarkers))
        rc = DB_ProcDescribe(s);
    if (rc != 0)
        return rc;
    if (c->reqFlags & kOaReqReturnValue) {
        // The return-value marker comes first and has no database parameter.
        ColDesc* pars = ColDesc_Alloc(c->parCount + 1u);
        if (pars == nullptr)
            return ERR_S1001;
        ReturnValueDesc(&pars[0]);
        if (c->parCount > 0)
            memcpy(pars + 1, c->pars, sizeof(ColDesc) * c->parCount);
        free(c->pars);  // parameter records own no strings
        c->pars = pars;
        ++c->parCount;
    }
    for (uint16_t i = 0; i < c->parCount; ++i)
        memcpy(c->pars[i].name, "*U", 3);
    c->flags |= kOaCurProcDescribed;
    return 0;
}

int OA_ExecuteProcedure(OA_Cursor* c)
{
    c->flags &= static_cast<uint16_t>(~kOaCurProcNoReturn);
    const bool ret = (c->reqFlags & kOaReqReturnValue) != 0;
    if (!ret)
        c->flags |= kOaCurProcNoReturn;
    FreeDataset(c->outRow);
    DB_Stmt* s = c->db;
    uint16_t nIn = 0, nOut = 0, nInOut = 0;
    if (c->parCount > 0) {
        if (c->paramDescCount != c->parCount) {
            log_warning("procedure call with %u parameter descriptions for %u parameters", c->paramDescCount,
                        c->parCount);
            OA_SetError(&c->errors, ERR_07001);
            return ERR_07001;
        }
        char text[256];
        for (uint16_t k = 0; k < c->parCount; ++k) {
            const uint16_t dir = c->paramDescs[k].direction;
            const char* name = DirName(dir);
            if (name == nullptr) {
                log_error("invalid parameter type SQL_PARAM_%u encountered", dir);
                OA_SetError(&c->errors, ERR_S1000);
                return ERR_S1000;
            }
            if (ret && k == 0) {
                if (dir != SQL_PARAM_OUTPUT) {
                    snprintf(text, sizeof text,
                             "The return value of a procedure call is an output parameter: bound as %s", name);
                    return PostText(c, ERR_S1000, "S1105", text);
                }
                ++nOut;
                continue;
            }
            const uint16_t decl = DB_ProcDeclaredDirection(s, static_cast<uint16_t>(k - (ret ? 1 : 0)));
            if (decl != 0 && decl != dir) {
                snprintf(text, sizeof text, "Parameter %u is declared %s by the procedure but bound as %s", k + 1u,
                         DeclName(decl), name);
                return PostText(c, ERR_S1000, "S1105", text);
            }
            if (dir == SQL_PARAM_INPUT)
                ++nIn;
            else if (dir == SQL_PARAM_OUTPUT)
                ++nOut;
            else
                ++nInOut;
        }
        const uint16_t inputs = nIn + nInOut;
        if (inputs > 0 && (c->params == nullptr || c->params->col_count != inputs)) {
            log_warning("execute without prior parameters set");
            OA_SetError(&c->errors, ERR_07001);
            return ERR_07001;
        }
        if (inputs > 0 && c->params->row_count > 1) {
            // The database runs a call once: a parameter array goes row by row.
            return PostText(c, ERR_S1C00, "S1C00", "A procedure call takes one row of parameters at a time");
        }
    }
    c->outParams = nOut;
    c->inOutParams = nInOut;
    int rc = DB_ProcParamsSetup(s, static_cast<uint16_t>(nOut + nInOut));
    if (rc != 0)
        return rc;

    OA_Conn* conn = c->conn;
    OA_Transact(conn, OA_TXN_BEGIN);
    {
        OA_Running running(c);
        rc = DB_ExecProcedure(s);
    }
    const bool result = rc == 0 && s->procOpen != 0;
    // Under autocommit a call without a result ends its transaction now
    // (also after a failure: the database has undone the call); one with a
    // result at the end of its rows.
    if (conn->autocommit && !result) {
        int crc = OA_Transact(conn, OA_TXN_COMMIT);
        if (rc == 0)
            rc = crc;
    }
    if (rc != 0) {
        if (s->procOpen)
            DB_Close(s);
        return rc;
    }
    if (result) {
        c->flags &= static_cast<uint16_t>(~kOaCurEndOfRows);
        c->flags |= kOaCurHasResult;
    }
    if (nOut + nInOut > 0 && s->procOut != nullptr) {
        // The output values wait for a fetch of 0 rows.
        c->outRow = s->procOut;
        s->procOut = nullptr;
        c->flags |= kOaCurHasResult;
    }
    c->flags |= kOaCurExecuted;
    ++c->execCount;
    return 0;
}
