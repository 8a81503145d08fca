// stmt/stmt_exec.h: the execute road's own state and operations (prepare,
// parameters, execute, result descriptions, row counts, more results), as
// the statement entry points of the driver core call them. The interface
// that the fetch road sees is the "Execute road" section of stmt/stmt.h.
//
// Codes: 0 or a row of the SQLSTATE table, unless stated otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/dataset.h"
#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"

// Statement flags of the execute road (StmtRecord::stmtFlags; kStmtPrepared
// 0x1, kStmtCursorOpen 0x2 "executed" and kStmtNeedBind 0x4 are the core's).
constexpr uint16_t kStmtDescsSent = 0x8;  // parameter descriptions already sent

// Parameter directions (SQL_PARAM_INPUT, _INPUT_OUTPUT, _OUTPUT).
constexpr uint16_t kParamIn = SQL_PARAM_INPUT;
constexpr uint16_t kParamInOut = SQL_PARAM_INPUT_OUTPUT;
constexpr uint16_t kParamOut = SQL_PARAM_OUTPUT;

// Highest parameter number a statement binds.
constexpr unsigned kMaxParams = OA_MAX_MARKERS;

// One bound parameter (SQLBindParameter / SQLSetParam). number 0: a free
// entry.
struct ParamBinding {
    uint16_t number;
    int16_t cType;
    int16_t sqlType;
    uint16_t ioType;   // kParamIn, kParamInOut, kParamOut
    int64_t elemSize;  // fixed size of the C type, -3 for text and binary
    uint64_t columnSize;
    int64_t bufLen;
    int16_t digits;
    void* value;
    SQLLEN* length;
    SQLLEN* indicator;
};

// One value supplied at execution (SQLParamData / SQLPutData): parameter
// index (0-based) and parameter-set row, the bytes put so far.
struct DaeItem {
    uint16_t param;
    uint64_t row;
    std::string data;
    bool null = false;     // SQL_NULL_DATA (or SQL_DEFAULT_PARAM) was put
    bool started = false;  // at least one SQLPutData
};

// Text of the value being supplied on the agent path that waits for more
// pieces: a date or time literal (parsed at the next SQLParamData), or the
// last hexadecimal digit of a byte split between pieces.
struct AgentPieceText {
    std::string text;
    bool pending = false;
};

// How the one-row refill puts a parameter's value into its cell: the bytes
// of a fixed-size C type as they stand, narrow or wide text into a text cell
// of its own width, or the general conversion (MakeCell) for anything else.
enum class ParamFill : uint8_t { Fixed, Text, Wide, General };

// One input parameter of the one-row refill: its binding and column, how
// its value is filled, the column's cell type and least width (from the
// binding's types), the distance between its values in a parameter array.
struct ParamStep {
    uint16_t param;
    ParamFill fill;
    ValueType type;
    uint32_t least;
    SQLLEN stride;
};

// The one-row refill's plan (stmt_params.cc), made from the bindings it
// keeps a copy of (seen), the bind type and offset pointer: made again when
// any of them differs (a binding in its types, direction or sizes; its
// buffers are read at each execute), dropped with the parameter
// descriptions. refused: a
// binding the parameter set does not serve (the long road answers it).
struct ParamRowPlan {
    bool made = false;
    bool refused = false;
    bool paramOp = false;
    SQLULEN bindType = SQL_PARAM_BIND_BY_COLUMN;
    SQLLEN* bindOffset = nullptr;
    std::vector<ParamBinding> seen;
    std::vector<ParamStep> steps;
};

// One cell of the parameter row before the Dataset exists.
struct ParamCell {
    ValueType type = VT_CHAR;
    uint32_t width = 1;
    bool null = false;
    bool dae = false;   // marked: the agent asks for the value at execution
    std::string bytes;  // the cell's content (at most width bytes)
};

// The cells of an execute before they go into the parameter set, kept by
// the statement between its executes (a prepared statement runs many times
// with cells of the same shape). A statement's, not a thread's: memory
// refused while it grows is an error of the call (a thread-local object
// would have the C library register its destructor, and end the process
// when that registration finds no memory).
struct ParamScratch {
    std::vector<std::vector<ParamCell>> cols;
    std::vector<ParamCell> heads;
    ParamCell one;  // the cell of the one-row refill
    // The parameters that bring a value (inputs and input/outputs), in
    // order: column j of the Dataset is parameter inputs[j]. Outputs have
    // no column.
    std::vector<uint16_t> inputs;
};

struct StmtExecState {
    // Result descriptions of the current result (read on demand).
    bool colsRead = false;
    uint16_t colCount = 0;
    ColDesc* cols = nullptr;
    // Parameter descriptions of the prepared statement.
    uint16_t parCount = 0;
    ColDesc* pars = nullptr;
    uint16_t nIn = 0, nOut = 0, nInOut = 0;
    uint32_t recount = 0;  // a description said "*U": recount from the bindings
    // Parameter bindings, indexed by number - 1, and what slot 18/43 receive.
    std::vector<ParamBinding> params;
    std::vector<SCR_ParamDesc> paramDescs;
    uint64_t paramsetSize = 1;
    SQLULEN* rowsProcessed = nullptr;
    // Parameter array attributes: bind type (0 column-wise, else the row
    // stride), bind offset, status and operation arrays.
    SQLULEN paramBindType = SQL_PARAM_BIND_BY_COLUMN;
    SQLLEN* paramBindOffset = nullptr;
    SQLUSMALLINT* paramStatus = nullptr;
    SQLUSMALLINT* paramOperation = nullptr;
    // Values supplied at execution of the execute in progress (valid while
    // stmt->needData is set); daeCur: the item SQLPutData fills, -1 none.
    std::vector<DaeItem> dae;
    int daeCur = -1;
    // Values supplied at execution through the agent (stmt_dae.cc): the
    // execute being built marks them in the Dataset (daeMarks); while the
    // agent asks for them (daeAgent), the parameter-set row of each Dataset
    // row (empty: the same), the Dataset's row count, the parameter and row
    // being supplied (-1 before the first), and date/time text collected for
    // it until the next SQLParamData.
    bool daeMarks = false;
    bool daeAgent = false;
    std::vector<uint64_t> daeSetRows;
    uint32_t daeDsRows = 0;
    int daeParam = -1;
    uint64_t daeRow = 0;
    AgentPieceText daeText;
    // Count of rows fetched since the execute (SQL_ROW_NUMBER of forward
    // cursors); reset at prepare and execute.
    uint64_t rowsFetched = 0;
    // The last prepare reported a changed cursor option (01S02).
    bool optionChanged = false;
    // The text of the last prepare that succeeded: the statement is prepared
    // again from it when the tables it uses changed under it
    // (OA_ROW_PREPARE_AGAIN); prepareAgain: that prepare failed, the next
    // execute tries it first.
    std::string text;
    bool prepareAgain = false;
    // The prepared statement changes rows by a search (its first word is
    // UPDATE, DELETE or INSERT): under ODBC 3 a run that changed none
    // answers SQL_NO_DATA.
    bool searchedChange = false;
    // The last execute ran nothing (every row of its parameter array was
    // ignored): its row count is 0, though no result is open.
    bool ranNothing = false;
    // The statement was last prepared by SQLExecDirect, not SQLPrepare: the
    // application may not execute it again (S1010).
    bool direct = false;
    // Output parameters (stmt_outparams.cc): while GetColumn converts one in
    // output mode, its description and parameter index (0-based).
    const ColDesc* outDesc = nullptr;
    uint16_t outParam = 0;
    // The parameter rows lent to the agent cursor (slot 66), refilled in
    // place at each execute; paramSetLent: the cursor may hold it (taken
    // back with slot 12 before it is freed).
    ScopedDataset paramSet;
    bool paramSetLent = false;
    ParamRowPlan rowPlan;
    ParamScratch paramScratch;
};

// The statement's execute state, allocated on first use; null only when
// memory runs out (the statement's error is then ERR_S1001).
StmtExecState* StmtExec(StmtRecord* stmt);

// Messages of the agent cursor, then of the agent connection, appended to the
// statement's list. 1 when any message was added.
unsigned StmtGetAgentErrors(StmtRecord* stmt);

// Ends a call that asked the agent for a result (catalog, type information):
// agent code rc into the error slot; a failure moves the agent's messages and
// is SQL_ERROR, a success leaves the statement holding an open result.
SQLRETURN StmtResultOpened(StmtRecord* stmt, int rc);

// The ODBC version of the statement's environment: 3 for ODBC 3.x, else 2.
int StmtOdbcVersion(const StmtRecord* stmt);

// Takes the statement to prepared: closes, pushes pending cursor options,
// prepares through slot 11, reads granted options back, describes the
// parameters. Returns 0, 1 (a granted option differs: 01S02 on the
// statement) or -1 (the error slot holds the cause).
int PrepareStatement(StmtRecord* stmt, const char* text);

// Executes the prepared statement with its bound parameters. Returns an ODBC
// return code (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NEED_DATA, SQL_ERROR,
// and SQL_NO_DATA under ODBC 3 for a searched change of no row).
SQLRETURN StmtExecute(StmtRecord* stmt);
// SQLExecute core: the application's execute of a statement it prepared
// (S1010 for one only SQLExecDirect ran, or that holds no prepared
// statement; 24000 while a result of it is open, nothing changed), then
// StmtExecute.
SQLRETURN StmtExecutePrepared(StmtRecord* stmt);

// SQLNumResultCols / SQLNumParams cores: 0 or a row.
int StmtNumResultCols(StmtRecord* stmt, SQLSMALLINT* count);
int StmtNumParams(StmtRecord* stmt, SQLSMALLINT* count);
// One result-column description (1-based); null with ERR_S1002 for a bad
// number or with the describe error.
const ColDesc* StmtGetColDesc(StmtRecord* stmt, unsigned column);
// The agent's row count of the last execute: 0 or a row.
int StmtGetRowCount(StmtRecord* stmt, SQLLEN* count);
// SQLMoreResults core: an ODBC return code.
SQLRETURN StmtMoreResults(StmtRecord* stmt);

// Parameter bindings. StmtBindParameter: SQL_SUCCESS or SQL_ERROR with the
// error set. StmtResetParams: SQLFreeStmt(SQL_RESET_PARAMS).
SQLRETURN StmtBindParameter(StmtRecord* stmt, unsigned number, unsigned ioType, int cType, int sqlType,
                            SQLULEN columnSize, int digits, void* value, SQLLEN bufLen, SQLLEN* length,
                            SQLLEN* indicator);
void StmtResetParams(StmtRecord* stmt);
// Builds the parameter Dataset (inputs and input/outputs) of the given rows of
// the parameter set (all rows when rows is null) for an execute: 0 with *out
// (DS_New, null when there are no input values) or a row. Values supplied at
// execution are taken from stmt->exec->dae.
int StmtBuildParamDataset(StmtRecord* stmt, Dataset** out, const std::vector<uint64_t>* rows = nullptr);
// The same into a Dataset the statement keeps (ds, emptied when there are no
// input values: *any false): its arrays are kept when the cells fit them, so
// that a statement run again with values of the same shape allocates nothing
// and its cells stay where they were. On failure ds is left empty or valid.
int StmtFillParamSet(StmtRecord* stmt, Dataset* ds, const std::vector<uint64_t>* rows, bool* any);
// Lists the values the application supplies at execution (the rows not
// ignored) into ex->dae: true when there is any.
bool ParamsNeedData(StmtRecord* stmt);
// The value pointer and length pointer of a binding's row (bind type and
// offset applied).
void* ParamValuePtr(const StmtExecState* ex, const ParamBinding& b, uint64_t row);

// SQLParamData / SQLPutData / SQLDescribeParam / SQLParamOptions cores:
// ODBC return codes, the error set on the statement.
SQLRETURN StmtParamData(StmtRecord* stmt, SQLPOINTER* token);
SQLRETURN StmtPutData(StmtRecord* stmt, SQLPOINTER data, SQLLEN length);
SQLRETURN StmtDescribeParam(StmtRecord* stmt, unsigned par, SQLSMALLINT* sqlType, SQLULEN* colDef, SQLSMALLINT* scale,
                            SQLSMALLINT* nullable);
SQLRETURN StmtParamOptions(StmtRecord* stmt, SQLULEN rows, SQLULEN* processed);
// Runs the built execute after the values supplied at execution are all in.
SQLRETURN ExecuteParamsV1(StmtRecord* stmt);
// The execute for an agent that takes values at execution itself
// (cn_hasV2DAE): they are marked in the Dataset, and an agent answer of
// ERR_IM922 enters the dialogue (SQL_NEED_DATA).
SQLRETURN ExecuteParamsV2(StmtRecord* stmt);
// The agent asked for values: the statement waits for SQLParamData (rows:
// the parameter-set rows of the Dataset, null when all; dsRows its count).
SQLRETURN StmtEnterAgentDae(StmtRecord* stmt, const std::vector<uint64_t>* rows, uint32_t dsRows);
// One SQLPutData piece of the value of binding b sent to the agent (slot
// 39) in the form of the binding's Dataset column; SQLParamData ends the
// value with StmtAgentPieceEnd (a date or time given as text in pieces is
// parsed and sent then). SQL_SUCCESS or SQL_ERROR (the error stored; the
// exchange stays where it was).
SQLRETURN StmtAgentPutPiece(StmtRecord* stmt, const ParamBinding& b, AgentPieceText& t, SQLPOINTER data, SQLLEN length);
SQLRETURN StmtAgentPieceEnd(StmtRecord* stmt, const ParamBinding& b, AgentPieceText& t);
// The execute epilogue (statement state, rows processed, the agent's
// messages) for agent code rc after rows parameter rows.
SQLRETURN StmtExecuteComplete(StmtRecord* stmt, int rc, uint32_t rows);
// The cell ValueType of a parameter's Dataset column (decided from its C and
// SQL types).
ValueType ParamColumnType(const ParamBinding& b);

// Parameter descriptions for an agent that takes narrow text: the wide SQL
// types become their narrow ones (SQL_WLONGVARCHAR, SQL_WVARCHAR, SQL_WCHAR
// to SQL_LONGVARCHAR, SQL_VARCHAR, SQL_CHAR) and SQL_C_WCHAR becomes
// SQL_C_CHAR, in place.
void NarrowParamTypes(ParamTypeEntry* types, uint16_t n);
// The descriptions of slot 54: each of the n entries with the parameter's
// name from the IPD record of the same number when that record is named
// (SQL_DESC_UNNAMED is SQL_NAMED and the name is not empty), else no name.
// A new array (free() it after ParamDescArrayFree), or null when memory runs
// out.
ParamDescEntry* ParamDescArrayBuild(const ParamTypeEntry* types, uint16_t n, DescRecord* ipd);
// Frees the names of an array of ParamDescArrayBuild (not the array).
void ParamDescArrayFree(ParamDescEntry* descs, uint16_t n);

// Output and input/output parameters (stmt_outparams.cc).
// The direction of parameter i (0-based) as the execute takes it: from its
// description ("*I", "*O", "*B"), or for "*U" from its binding.
uint16_t ParamDirection(const StmtExecState* ex, uint16_t i);
// Reads the output and input/output values of the last execute (the agent's
// row of output values, slot 19 with 0 rows) into their bound buffers (row
// 0). Returns 0, 1 (a value was cut: 01004 in the error slot) or -1 (the
// error slot holds the cause).
int FetchOutputParams(StmtRecord* stmt);
