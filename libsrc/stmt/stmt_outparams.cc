// Output and input/output parameters: after an execute the agent keeps the
// values of the output and input/output parameters as one row (one column per
// such parameter, in parameter order), handed over by a fetch of 0 rows.
// FetchOutputParams converts each value into the application's bound buffer
// through GetColumn in output mode (ex->outDesc set to the parameter's
// description), row 0 of a parameter array only. A cut value answers 1 with 01004, as a fetch does;
// the length/indicator receives the value's full length.
#include <algorithm>
#include <cstring>

#include "dataset/dsc.h"
#include "stmt/stmt.h"
#include "stmt/stmt_conv.h"
#include "stmt/stmt_exec.h"
#include "stmt/stmt_fetch.h"

namespace {

SQLLEN* Shift(SQLLEN* p, SQLLEN offset)
{
    return p == nullptr ? nullptr : reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(p) + offset);
}

}  // namespace

uint16_t ParamDirection(const StmtExecState* ex, uint16_t i)
{
    if (ex == nullptr || i >= ex->parCount || ex->pars == nullptr)
        return kParamIn;
    const char* name = ex->pars[i].name;
    if (name[0] == '*') {
        switch (name[1]) {
        case 'O':
            return kParamOut;
        case 'B':
            return kParamInOut;
        case 'U':
            return i < ex->params.size() && ex->params[i].number != 0 ? ex->params[i].ioType : kParamIn;
        default:
            break;
        }
    }
    return kParamIn;
}

int FetchOutputParams(StmtRecord* stmt)
{
    StmtExecState* ex = stmt->exec;
    if (ex == nullptr)
        return 0;
    StmtFetchState* fs = FetchStateOf(stmt);
    if (fs == nullptr)
        return -1;
    StmtFetchReset(stmt);
    ScopedDataset fetched;
    Dataset& row = fetched.ds;
    int rc = OpCall(stmt->agent, &OpTable::Fetch, stmt->agentCursor, 0, &row);
    if (rc != 0) {
        StmtGetAgentErrors(stmt);
        stmt->error = static_cast<uint32_t>(rc);
        return -1;
    }
    const SQLLEN offset = ex->paramBindOffset != nullptr ? *ex->paramBindOffset : 0;
    const size_t n = std::min<size_t>(ex->parCount, ex->params.size());
    int result = 0;
    uint32_t warning = 0;
    uint16_t k = 0;  // column of the output row
    for (size_t i = 0; i < n; ++i) {
        const uint16_t dir = ParamDirection(ex, static_cast<uint16_t>(i));
        if (dir != kParamOut && dir != kParamInOut)
            continue;
        ++k;
        const ParamBinding& b = ex->params[i];
        // A parameter bound without a buffer keeps its column; nothing is read.
        if (b.number == 0 || b.value == nullptr)
            continue;
        ColumnBinding cb;
        cb.column = k;
        cb.cType =
            static_cast<int16_t>(b.cType == SQL_C_DEFAULT ? DefaultCType(b.sqlType, StmtOdbcVersion(stmt)) : b.cType);
        cb.target = ParamValuePtr(ex, b, 0);
        cb.bufLen = b.cType == SQL_C_CHAR || b.cType == SQL_C_BINARY || b.cType == SQL_C_WCHAR
                        ? static_cast<SQLLEN>(b.bufLen)
                        : static_cast<SQLLEN>(b.elemSize > 0 ? b.elemSize : 0);
        cb.length = Shift(b.length, offset);
        cb.indicator = Shift(b.indicator, offset);
        // Every value is converted afresh (no piecewise continuation).
        fs->gd = GetDataState{};
        ex->outDesc = &ex->pars[i];
        ex->outParam = static_cast<uint16_t>(i);
        stmt->error = 0;
        int r = GetColumn(stmt, &row, 0, cb);
        ex->outDesc = nullptr;
        if (r == 1) {
            result = 1;
            if (warning == 0)
                warning = stmt->error;  // 01004
            continue;
        }
        if (r != 0) {
            result = -1;
            break;
        }
    }
    // The row goes with this call: no SQLGetData continues into it.
    fs->gd = GetDataState{};
    if (result == 1)
        stmt->error = warning;
    else if (result == 0)
        stmt->error = 0;
    return result;
}
