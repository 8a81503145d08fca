// Values supplied at execution (SQLParamData, SQLPutData), SQLDescribeParam
// and SQLParamOptions of the execute road.
//
// Two paths, chosen at the execute by the connection's cn_hasV2DAE (an
// exchange keeps the path it began on):
//
// The client path: an execute whose bindings mark values "at execution"
// (SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(n)) answers SQL_NEED_DATA with the
// list of those values in the execute state (stmt->needData set). Each
// SQLParamData hands out the next value's token (the row's value pointer);
// SQLPutData appends pieces to it; the SQLParamData after the last value
// builds the parameter Dataset with the collected values and runs the
// execute.
//
// The agent path: the execute sends the Dataset with those cells marked
// (DS_IND_DAE) and the agent answers ERR_IM922. Each SQLParamData asks the
// agent (slot 38) which value it needs next (a Dataset column and row, mapped
// back to the binding and the parameter-set row); each SQLPutData sends one
// piece (slot 39) in the column's value type; the agent runs the statement
// once it has them all. A failed piece or value leaves the dialogue where it
// was: the application may put it again, or cancel.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "stmt/stmt.h"
#include "stmt/stmt_conv.h"
#include "stmt/stmt_exec.h"
#include "stmt/stmt_fetch.h"
#include "util/util.h"

namespace {

bool IsText(int cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR; }

// Leaves the data-at-execution state (the values are forgotten).
void DaeReset(StmtRecord* stmt)
{
    stmt->needData = 0;
    if (stmt->exec != nullptr) {
        stmt->exec->dae.clear();
        stmt->exec->daeCur = -1;
    }
}

SQLRETURN PutPiece(StmtRecord* stmt, SQLPOINTER data, SQLLEN length);
SQLRETURN ParamDataAgent(StmtRecord* stmt, SQLPOINTER* token);
SQLRETURN PutDataAgent(StmtRecord* stmt, SQLPOINTER data, SQLLEN length);

// The exchange in progress began on the agent path.
bool AgentPath(const StmtRecord* stmt) { return stmt->exec != nullptr && stmt->exec->daeAgent; }

}  // namespace

SQLRETURN StmtParamData(StmtRecord* stmt, SQLPOINTER* token)
{
    if (stmt->needData == kNeedDataSetPos)
        return SetPosParamData(stmt, token);
    if (AgentPath(stmt))
        return ParamDataAgent(stmt, token);
    StmtExecState* ex = stmt->exec;
    if (stmt->needData == 0 || ex == nullptr || ex->dae.empty())
        return SetError(stmt, ERR_S1010);
    const size_t next = static_cast<size_t>(ex->daeCur) + 1;
    if (next < ex->dae.size()) {
        ex->daeCur = static_cast<int>(next);
        const DaeItem& d = ex->dae[next];
        // The row being supplied counts as processed.
        if (ex->rowsProcessed != nullptr)
            *ex->rowsProcessed = d.row + 1;
        if (token != nullptr)
            *token = ParamValuePtr(ex, ex->params[d.param], d.row);
        stmt->error = 0;
        return SQL_NEED_DATA;
    }
    // Every value is in: fixed-size values take their type's size.
    for (DaeItem& d : ex->dae) {
        const ParamBinding& b = ex->params[d.param];
        if (!d.null && b.elemSize > 0 && d.data.size() < static_cast<size_t>(b.elemSize))
            d.data.resize(static_cast<size_t>(b.elemSize), '\0');
    }
    SQLRETURN rc = ExecuteParamsV1(stmt);
    DaeReset(stmt);
    if (rc == SQL_ERROR && stmt->error == static_cast<uint32_t>(OA_ROW_PREPARE_AGAIN)) {
        // The tables changed under the statement: nothing ran. It is
        // prepared again and the execute starts over, asking for the values
        // anew (or answers what that prepare answers), as on the agent path.
        ex->prepareAgain = true;
        rc = StmtExecute(stmt);
        return rc == SQL_NEED_DATA ? StmtParamData(stmt, token) : rc;  // names the first value
    }
    return rc;
}

SQLRETURN StmtPutData(StmtRecord* stmt, SQLPOINTER data, SQLLEN length)
{
    if (stmt->needData == kNeedDataSetPos) {
        // A failed piece ends the change's sequence, as the driver manager
        // sees it: the change is abandoned and the cursor stays usable.
        SQLRETURN rc = SetPosPutData(stmt, data, length);
        if (rc == SQL_ERROR) {
            const uint32_t error = stmt->error;
            StmtCancelSetPosDae(stmt);
            stmt->error = error;
        }
        return rc;
    }
    if (AgentPath(stmt))
        return PutDataAgent(stmt, data, length);
    SQLRETURN rc = PutPiece(stmt, data, length);
    // A failed piece ends the sequence (the statement is back to prepared).
    if (rc == SQL_ERROR && stmt->needData != 0)
        DaeReset(stmt);
    return rc;
}

namespace {

SQLRETURN PutPiece(StmtRecord* stmt, SQLPOINTER data, SQLLEN length)
{
    StmtExecState* ex = stmt->exec;
    if (stmt->needData == 0 || ex == nullptr || ex->daeCur < 0 || static_cast<size_t>(ex->daeCur) >= ex->dae.size())
        return SetError(stmt, ERR_S1010);
    DaeItem& d = ex->dae[static_cast<size_t>(ex->daeCur)];
    const ParamBinding& b = ex->params[d.param];
    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        d.null = true;
        d.started = true;
        d.data.clear();
        return SQL_SUCCESS;
    }
    if (data == nullptr) {
        if (length == 0) {
            d.started = true;
            return SQL_SUCCESS;
        }
        return SetError(stmt, ERR_S1009);
    }
    size_t n;
    if (b.elemSize > 0) {
        // A fixed-size value comes whole, in its type's size.
        n = static_cast<size_t>(b.elemSize);
        d.data.clear();
    } else if (length == SQL_NTS) {
        // Only text has a terminator; UTF-16 counts 16-bit units.
        if (!IsText(b.cType))
            return SetError(stmt, ERR_S1090);
        n = b.cType == SQL_C_CHAR ? strlen(static_cast<const char*>(data))
                                  : 2 * u16_strlen(static_cast<const char16_t*>(data));
    } else if (length < 0) {
        return SetError(stmt, ERR_S1009);
    } else {
        n = static_cast<size_t>(length);
        if (b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR) {
            // A NUL inside a text piece cannot be stored: refused, never cut.
            n = b.cType == SQL_C_CHAR ? TextLengthToStore(static_cast<const char*>(data), n)
                                      : WideLengthToStore(static_cast<const char16_t*>(data), n / 2);
            if (n == kEmbeddedNul)
                return SetError(stmt, ERR_22018);
            if (b.cType == SQL_C_WCHAR)
                n *= 2;
        }
    }
    try {
        d.data.append(static_cast<const char*>(data), n);
    } catch (...) {
        return SetError(stmt, ERR_S1001);
    }
    d.null = false;
    d.started = true;
    return SQL_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// The agent path
// ---------------------------------------------------------------------------

SQLRETURN ExecuteParamsV2(StmtRecord* stmt)
{
    StmtExecState* ex = stmt->exec;
    ex->daeAgent = false;
    ex->daeMarks = true;
    SQLRETURN rc = ExecuteParamsV1(stmt);
    ex->daeMarks = false;
    return rc;
}

SQLRETURN StmtEnterAgentDae(StmtRecord* stmt, const std::vector<uint64_t>* rows, uint32_t dsRows)
{
    StmtExecState* ex = stmt->exec;
    try {
        ex->daeSetRows.clear();
        if (rows != nullptr)
            ex->daeSetRows = *rows;
    } catch (...) {
        OpCall(stmt->agent, &OpTable::CloseCursor, stmt->agentCursor);  // ends the agent's side
        return SetError(stmt, ERR_S1001);
    }
    ex->daeDsRows = dsRows;
    ex->daeAgent = true;
    ex->daeParam = -1;
    ex->daeRow = 0;
    ex->daeText = AgentPieceText{};
    stmt->needData = 1;
    stmt->error = 0;
    return SQL_NEED_DATA;
}

namespace {

bool AgentDialogue(const StmtRecord* stmt)
{
    return stmt->needData != 0 && stmt->exec != nullptr && stmt->exec->daeAgent;
}

void EndAgentDae(StmtRecord* stmt)
{
    StmtExecState* ex = stmt->exec;
    stmt->needData = 0;
    ex->daeAgent = false;
    ex->daeParam = -1;
    ex->daeText = AgentPieceText{};
}

// The binding of the agent's Dataset column: outputs have no column.
int BindingOfColumn(const StmtExecState* ex, uint32_t column)
{
    uint32_t k = 0;
    for (size_t i = 0; i < ex->parCount && i < ex->params.size(); ++i) {
        if (ex->params[i].ioType == kParamOut)
            continue;
        if (k++ == column)
            return static_cast<int>(i);
    }
    return -1;
}

bool IsDateTimeType(ValueType t) { return t == VT_DATE || t == VT_TIME || t == VT_TIMESTAMP; }

uint32_t CellWidth(ValueType t) { return t == VT_TIMESTAMP ? 16 : 6; }

// Sends one piece to the agent: 0 or a row.
int SendPiece(StmtRecord* stmt, ValueType type, bool null, const void* data, size_t bytes)
{
    if (bytes > 0x7FFFFFFF)
        return ERR_S1001;
    return OpCall(stmt->agent, &OpTable::PutData, stmt->agentCursor, type, null ? DS_IND_NULL : DS_IND_VALUE,
                  bytes > 0 ? data : nullptr, static_cast<uint32_t>(bytes));
}

// Date/time text collected for the value being supplied, parsed into the
// column's cell and sent: 0 or a row (ERR_22007 for text that is no date or
// time of the column's kind; the text is dropped then).
int SendDateTimeText(StmtRecord* stmt, const ParamBinding& b, AgentPieceText& t)
{
    const ValueType want = ParamColumnType(b);
    unsigned char cell[16] = {0};
    ValueType kind = VT_NONE;
    uint32_t e = b.cType == SQL_C_WCHAR
                     ? ParseDateTimeEscapeW(cell, reinterpret_cast<const char16_t*>(t.text.data()),
                                            t.text.size() & ~static_cast<size_t>(1), b.sqlType, &kind)
                     : ParseDateTimeEscape(cell, t.text.data(), t.text.size(), b.sqlType, &kind);
    if (e == 0 && kind != want)
        e = ERR_22007;
    int rc = e != 0 ? static_cast<int>(e) : SendPiece(stmt, want, false, cell, CellWidth(want));
    t.text.clear();
    t.pending = false;
    return rc;
}

}  // namespace

SQLRETURN StmtAgentPieceEnd(StmtRecord* stmt, const ParamBinding& b, AgentPieceText& t)
{
    if (!t.pending)
        return SQL_SUCCESS;
    if (!IsDateTimeType(ParamColumnType(b))) {
        // A hexadecimal value that ended inside a byte.
        t.text.clear();
        t.pending = false;
        return SetError(stmt, ERR_22005);
    }
    if (int rc = SendDateTimeText(stmt, b, t); rc != 0)
        return SetError(stmt, static_cast<uint32_t>(rc));
    return SQL_SUCCESS;
}

namespace {

SQLRETURN ParamDataAgent(StmtRecord* stmt, SQLPOINTER* token)
{
    if (!AgentDialogue(stmt))
        return SetError(stmt, ERR_S1010);
    StmtExecState* ex = stmt->exec;
    if (ex->daeParam >= 0 &&
        StmtAgentPieceEnd(stmt, ex->params[static_cast<size_t>(ex->daeParam)], ex->daeText) == SQL_ERROR)
        return SQL_ERROR;
    uint32_t column = 0, row = 0, status = 0;
    void* result = nullptr;
    int rc = OpCall(stmt->agent, &OpTable::ParamData, stmt->agentCursor, &column, &row, &result, &status);
    if (rc == OA_ROW_PREPARE_AGAIN) {
        // The tables changed under the statement: nothing ran. It is
        // prepared again and the execute starts over, asking for the values
        // anew (or answers what that prepare answers).
        EndAgentDae(stmt);
        ex->prepareAgain = true;
        SQLRETURN again = StmtExecute(stmt);
        return again == SQL_NEED_DATA ? ParamDataAgent(stmt, token) : again;  // names the first value
    }
    if (static_cast<uint32_t>(rc) != ERR_IM922) {
        // The agent ran the statement (or gave up): the dialogue is over.
        EndAgentDae(stmt);
        if (ex->paramStatus != nullptr) {
            const bool good = rc == 0 || static_cast<uint32_t>(rc) == ERR_IM902;  // ran with a warning
            const uint64_t n = ex->daeSetRows.empty() ? ex->daeDsRows : ex->daeSetRows.size();
            for (uint64_t k = 0; k < n; ++k)
                ex->paramStatus[ex->daeSetRows.empty() ? k : ex->daeSetRows[k]] =
                    good ? SQL_PARAM_SUCCESS : SQL_PARAM_ERROR;
        }
        return StmtExecuteComplete(stmt, rc, ex->daeDsRows);
    }
    // The agent names a Dataset column and row: the binding (outputs have
    // no column) and the parameter-set row (ignored rows have none).
    const int param = BindingOfColumn(ex, column);
    const bool rowOk = ex->daeSetRows.empty() ? row < ex->daeDsRows : row < ex->daeSetRows.size();
    if (param < 0 || !rowOk) {
        EndAgentDae(stmt);
        OpCall(stmt->agent, &OpTable::CloseCursor, stmt->agentCursor);
        return SetError(stmt, ERR_S1000);
    }
    const uint64_t setRow = ex->daeSetRows.empty() ? row : ex->daeSetRows[row];
    ex->daeParam = param;
    ex->daeRow = setRow;
    if (ex->rowsProcessed != nullptr)
        *ex->rowsProcessed = setRow + 1;
    if (token != nullptr)
        *token = ParamValuePtr(ex, ex->params[static_cast<size_t>(param)], setRow);
    stmt->error = 0;
    return SQL_NEED_DATA;
}

// The length of one piece: text measured by its terminator only for
// SQL_NTS (UTF-16 in 16-bit units), a NUL inside an explicit length refused
// (22018; NULs that only pad the end go); fixed-size C types take their size.
uint32_t PieceLength(const ParamBinding& b, const void* data, SQLLEN length, size_t* out)
{
    const bool text = b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR;
    size_t n;
    if (data == nullptr) {
        n = 0;
    } else if (b.elemSize > 0) {
        n = static_cast<size_t>(b.elemSize);
    } else if (length == SQL_NTS) {
        n = b.cType == SQL_C_WCHAR ? 2 * u16_strlen(static_cast<const char16_t*>(data))
                                   : strlen(static_cast<const char*>(data));
    } else {
        n = static_cast<size_t>(length);
        if (text) {
            n = b.cType == SQL_C_CHAR ? TextLengthToStore(static_cast<const char*>(data), n)
                                      : WideLengthToStore(static_cast<const char16_t*>(data), n / 2);
            if (n == kEmbeddedNul)
                return ERR_22018;
            if (b.cType == SQL_C_WCHAR)
                n *= 2;
        }
    }
    *out = n;
    return 0;
}

// Hexadecimal text bound to a binary type goes as its bytes. A piece may end
// inside a byte: its last digit waits for the next.
SQLRETURN SendHexPiece(StmtRecord* stmt, AgentPieceText& t, const char* p, size_t n)
{
    std::string hex = t.text;
    hex.append(p, n);
    const size_t even = hex.size() & ~static_cast<size_t>(1);
    std::string bytes(even / 2, '\0');
    if (uint32_t e = HexToBytes(reinterpret_cast<uint8_t*>(bytes.data()), hex.data(), even))
        return SetError(stmt, e);
    if (int r = SendPiece(stmt, VT_BINARY, false, bytes.data(), bytes.size()); r != 0)
        return SetError(stmt, static_cast<uint32_t>(r));
    t.text.assign(hex, even, std::string::npos);
    t.pending = !t.text.empty();
    return SQL_SUCCESS;
}

// A piece in the form the agent takes for its C type: text of numbers,
// GUIDs and big integers, UTF-8 for an agent of narrow text. p and n are
// redirected to conv when the piece is converted. 0 or a row.
uint32_t AgentPieceForm(const StmtRecord* stmt, const ParamBinding& b, const char*& p, size_t& n, std::string& conv,
                        ValueType& pieceType)
{
    switch (b.cType) {
    case SQL_C_CHAR:
        pieceType = VT_CHAR;
        break;
    case SQL_C_WCHAR:
        if (stmt->dbc != nullptr && stmt->dbc->cn_narrowText) {
            // An agent without wide text takes UTF-8.
            conv.resize(n / 2 * 3);
            size_t k =
                n > 0 ? utf16_to_utf8(reinterpret_cast<const char16_t*>(p), n / 2, conv.data(), conv.size(), nullptr)
                      : 0;
            conv.resize(k);
            pieceType = VT_CHAR;
            p = conv.data();
            n = conv.size();
        }
        break;
    case SQL_C_BINARY:
        pieceType = VT_BINARY;
        break;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
        // Decimal text, as the execute's cells carry it.
        char buf[BigIntTextMax];
        conv.assign(buf, BigIntToText(b.cType, p, buf));
        conv.push_back('\0');
        pieceType = VT_CHAR;
        p = conv.data();
        n = conv.size();
        break;
    }
    case SQL_C_NUMERIC: {
        // Exact decimal text, as the execute's cells carry it.
        char buf[NumericTextMax];
        size_t k = NumericToText(reinterpret_cast<const SQL_NUMERIC_STRUCT*>(p), buf, sizeof buf);
        if (k == 0)
            return ERR_22003;
        conv.assign(buf, k);
        pieceType = VT_CHAR;
        p = conv.data();
        n = conv.size();
        break;
    }
    case SQL_C_GUID: {
        char buf[36];
        GuidToText(buf, reinterpret_cast<const SQLGUID*>(p));
        conv.assign(buf, sizeof buf);
        pieceType = VT_CHAR;
        p = conv.data();
        n = conv.size();
        break;
    }
    default:
        break;  // the value as it stands, in its type's size
    }
    return 0;
}

SQLRETURN PutDataAgent(StmtRecord* stmt, SQLPOINTER data, SQLLEN length)
{
    if (!AgentDialogue(stmt) || stmt->exec->daeParam < 0)
        return SetError(stmt, ERR_S1010);
    StmtExecState* ex = stmt->exec;
    return StmtAgentPutPiece(stmt, ex->params[static_cast<size_t>(ex->daeParam)], ex->daeText, data, length);
}

}  // namespace

SQLRETURN StmtAgentPutPiece(StmtRecord* stmt, const ParamBinding& b, AgentPieceText& t, SQLPOINTER data, SQLLEN length)
{
    const ValueType type = ParamColumnType(b);
    const bool text = b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR;
    const bool dateText = text && IsDateTimeType(type);
    int rc = 0;

    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        // NULL (no default values without procedures): earlier pieces go.
        rc = SendPiece(stmt, type, true, nullptr, 0);
        if (rc == 0) {
            t.text.clear();
            t.pending = false;
        }
        return rc == 0 ? SQL_SUCCESS : SetError(stmt, static_cast<uint32_t>(rc));
    }
    if (length < 0 && length != SQL_NTS)
        return SetError(stmt, ERR_S1009);
    if (data == nullptr && length != 0)
        return SetError(stmt, ERR_S1009);
    if (data == nullptr && !dateText) {
        // An empty piece, in the type the value's other pieces have.
        ValueType empty = type;
        if (b.cType == SQL_C_BINARY || (b.cType == SQL_C_CHAR && type == VT_VARBIN32))
            empty = VT_BINARY;
        else if (b.cType == SQL_C_WCHAR && stmt->dbc != nullptr && stmt->dbc->cn_narrowText)
            empty = VT_CHAR;
        rc = SendPiece(stmt, empty, false, nullptr, 0);
        return rc == 0 ? SQL_SUCCESS : SetError(stmt, static_cast<uint32_t>(rc));
    }
    if (length == SQL_NTS && b.cType == SQL_C_BINARY)
        return SetError(stmt, ERR_S1090);  // bytes have no terminator

    size_t n = 0;
    if (uint32_t e = PieceLength(b, data, length, &n); e != 0)
        return SetError(stmt, e);
    const char* p = static_cast<const char*>(data);

    if (dateText) {
        // A date, time or timestamp may come in pieces: the text is parsed
        // when the next SQLParamData asks for the next value. No literal is
        // this long.
        if (t.text.size() + n > 256)
            return SetError(stmt, ERR_22007);
        try {
            t.text.append(p != nullptr ? p : "", n);
        } catch (...) {
            return SetError(stmt, ERR_S1001);
        }
        t.pending = true;
        return SQL_SUCCESS;
    }

    std::string conv;
    if (b.cType == SQL_C_CHAR && type == VT_VARBIN32) {
        try {
            return SendHexPiece(stmt, t, p, n);
        } catch (...) {
            return SetError(stmt, ERR_S1001);
        }
    }
    ValueType pieceType = type;
    try {
        if (uint32_t e = AgentPieceForm(stmt, b, p, n, conv, pieceType); e != 0)
            return SetError(stmt, e);
    } catch (...) {
        return SetError(stmt, ERR_S1001);
    }
    rc = SendPiece(stmt, pieceType, false, p, n);
    return rc == 0 ? SQL_SUCCESS : SetError(stmt, static_cast<uint32_t>(rc));
}

SQLRETURN StmtDescribeParam(StmtRecord* stmt, unsigned par, SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale,
                            SQLSMALLINT* nullable)
{
    if (stmt->state != StmtState::Executed && (stmt->stmtFlags & kStmtPrepared) == 0)
        return SetError(stmt, ERR_S1010);
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return SQL_ERROR;
    if (par == 0 || par > ex->parCount)
        return SetError(stmt, ERR_S1093);
    if ((stmt->stmtFlags & kStmtPrepared) != 0 && (stmt->stmtFlags & kStmtCursorOpen) == 0) {
        // The agent types the markers by probing the compared columns; the
        // descriptions are read again when it did.
        uint32_t on = 1;
        if (OpCall(stmt->agent, &OpTable::SetProperty, stmt->agentCursor, OA_StmtOption(15), &on) == 0) {
            uint16_t n = 0;
            ColDesc* pars = nullptr;
            if (OpCall(stmt->agent, &OpTable::DescribeParams, stmt->agentCursor, &n, &pars) == 0 && pars != nullptr &&
                n == ex->parCount) {
                ColDesc_Free(ex->pars, ex->parCount);
                ex->pars = pars;
            } else if (pars != nullptr) {
                ColDesc_Free(pars, n == 0 ? 1 : n);
            }
        }
    }
    const ColDesc& d = ex->pars[par - 1];
    if (sqlType != nullptr)
        *sqlType = static_cast<SQLSMALLINT>(d.sql_type != 0 ? d.sql_type : SQL_VARCHAR);
    if (colDef != nullptr)
        *colDef = d.column_size;
    if (scale != nullptr)
        *scale = d.decimal_digits;
    if (nullable != nullptr)
        *nullable = static_cast<SQLSMALLINT>((d.flags & COLDESC_NULLABLE_MASK) == 0 && d.sql_type != 0 ? SQL_NO_NULLS
                                                                                                       : SQL_NULLABLE);
    stmt->error = 0;
    return SQL_SUCCESS;
}

SQLRETURN StmtParamOptions(StmtRecord* stmt, SQLULEN rows, SQLULEN* processed)
{
    StmtExecState* ex = StmtExec(stmt);
    if (ex == nullptr)
        return SQL_ERROR;
    if (rows == 0)
        return SetError(stmt, ERR_S1107);
    if (rows > 1 && (stmt->dbc == nullptr || stmt->dbc->cn_hasParamOp == 0))
        return SetError(stmt, ERR_IM001);
    ex->paramsetSize = rows;
    ex->rowsProcessed = processed;
    return SQL_SUCCESS;
}

// Entries of the call table.
SQLRETURN DoParamData(StmtRecord* stmt, SQLPOINTER* value) { return StmtParamData(stmt, value); }
SQLRETURN DoPutData(StmtRecord* stmt, SQLPOINTER data, long length)
{
    return StmtPutData(stmt, data, static_cast<SQLLEN>(length));
}
SQLRETURN DoDescribeParam(StmtRecord* stmt, unsigned par, SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale,
                          SQLSMALLINT* nullable)
{
    return StmtDescribeParam(stmt, par & 0xFFFF, sqlType, colDef, scale, nullable);
}
SQLRETURN DoParamOptions(StmtRecord* stmt, unsigned long rows, SQLULEN* row)
{
    return StmtParamOptions(stmt, rows, row);
}
