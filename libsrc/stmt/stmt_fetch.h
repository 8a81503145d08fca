// stmt/stmt_fetch.h: the fetch road's own state and operations (column
// bindings, the forward fetch by blocks, rowsets, SQLGetData and the cell
// conversion dispatch, the statement options that fetching reads). The
// interface the rest of the statement layer sees is the "Fetch road" section
// of stmt/stmt.h.
//
// Codes: 0 or a row of the SQLSTATE table, unless stated otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/dataset.h"
#include "driver/driver.h"
#include "stmt/stmt.h"
#include "stmt/stmt_conv.h"

// Indices of StmtRecord::options (copied from the connection's defaults).
enum StmtOptIndex { SO_BIND_TYPE = 0, SO_MAX_LENGTH = 1, SO_MAX_ROWS = 2, SO_NOSCAN = 3, SO_QUERY_TIMEOUT = 4 };

// One bound result column, or the transient target of one SQLGetData call.
struct ColumnBinding {
    uint16_t column = 0;  // 1-based; 0 the bookmark column
    int16_t cType = 0;    // SQL_C_DEFAULT allowed
    void* target = nullptr;
    SQLLEN bufLen = 0;
    SQLLEN* length = nullptr;     // octet length
    SQLLEN* indicator = nullptr;  // SQLBindCol and SQLGetData: the length pointer
};

// Where a piecewise SQLGetData continues: the column and row (index + 1) of
// the last conversion, the rest of the source and the C type it is read as.
struct GetDataState {
    uint16_t column = 0;
    uint32_t row = 0;
    const unsigned char* data = nullptr;
    size_t remaining = 0;
    int cls = 0;  // source class: 1 character, 2 wide, 3 binary
    int cType = 0;
    PieceTail tail;  // bytes of a character the last piece split, delivered first
};

// The straight copy a plan settles for the common pairs of cell type and C
// type: the cell's bytes as they stand, or text that fits whole (ASCII where
// it changes width). Anything else, and any cell that is not a plain value,
// goes through the general conversion.
enum class CellCopy : uint8_t {
    General,
    Int16,       // VT_SMALLINT into SQL_C_SHORT, SQL_C_SSHORT
    Int32,       // VT_INTEGER into SQL_C_LONG, SQL_C_SLONG
    Int32To64,   // VT_INTEGER into SQL_C_SBIGINT
    Real,        // VT_REAL into SQL_C_FLOAT
    Double,      // VT_DOUBLE into SQL_C_DOUBLE
    Text,        // VT_CSTR into SQL_C_CHAR
    WideToText,  // VT_WSTR into SQL_C_CHAR
    Wide,        // VT_WSTR into SQL_C_WCHAR
};

// What GetColumn works out for a data column's binding before it converts a
// cell, made once for the rows of a rowset.
struct ColumnPlan {
    bool ready = false;  // false: every cell goes through GetColumn
    CellCopy copy = CellCopy::General;
    int sqlType = 0;
    int cType = 0;
    SQLLEN bufLen = 0;  // the effective buffer length
    int scale = 0;
    int precision = 0;
    int tsDigits = 0;
};
// A plan of a bound column for the rows of the forward fetch's block, with
// the binding's fields it was made for.
struct BlockPlan {
    uint16_t column = 0;
    int16_t cType = 0;
    SQLLEN bufLen = 0;
    bool made = false;
    ColumnPlan plan;
};

struct StmtFetchState {
    // Bound columns in order of first binding.
    std::vector<ColumnBinding> binds;
    // The fetched block of the forward fetch and the next row to hand out.
    Dataset block{};
    uint32_t next = 0;
    uint32_t rowsPerBlock = 0;
    bool ended = false;  // the agent reported the end of the result
    // The plans of the bindings for the rows of the result's blocks (element
    // k for binds[k]), made again for a changed binding; they depend on the
    // result's columns only, which stay the same from block to block.
    std::vector<BlockPlan> blockPlans;
    // Changed with every change of `binds` (StmtBindCol, StmtUnbindCols, the
    // ARD's re-binding: FindBinding, DropBinding, a new ARD).
    uint32_t bindsStamp = 0;
    // The single-row fetch's steps, made at the first row of a block into
    // other column arrays than the last one's (and again after a change of
    // the bindings): per bound data column, its straight copy when its
    // buffers admit one (StraightBuffers), with the binding's buffers as they
    // are while the stamp holds, or the general road. Used without a bind
    // offset and with the trace off.
    struct RowStep {
        uint32_t k;            // binds[k]
        const DS_Column* col;  // null: the general road
        CellCopy copy;
        void* target;
        SQLLEN* length;  // also the indicator, or there is none; noLength for none
        size_t room;     // the plan's buffer length
    };
    // Where a straight copy puts the length of a binding without one.
    SQLLEN noLength = 0;
    std::vector<RowStep> rowSteps;
    uint32_t rowStepsStamp = 0;
    bool rowStepsMade = false;
    const DS_Column* rowStepsColumns = nullptr;  // block.columns the steps point into
    // The row SQLGetData reads.
    enum class Current {
        None,    // no row
        Block,   // row next - 1 of the block
        Rowset,  // row rowsetRow of the rowset cache
    };
    Current current = Current::None;
    uint32_t rowsetRow = 0;
    uint32_t rowsetRows = 0;  // rows of the last rowset
    GetDataState gd;
    // Row binding header of the application row descriptor and the
    // implementation row descriptor's outputs.
    SQLLEN* bindOffset = nullptr;          // SQL_ATTR_ROW_BIND_OFFSET_PTR
    SQLUSMALLINT* rowStatus = nullptr;     // SQL_ATTR_ROW_STATUS_PTR
    SQLULEN* rowsFetchedPtr = nullptr;     // SQL_ATTR_ROWS_FETCHED_PTR
    SQLUSMALLINT* rowOperation = nullptr;  // SQL_ATTR_ROW_OPERATION_PTR
    SQLULEN* fetchBookmark = nullptr;      // SQL_ATTR_FETCH_BOOKMARK_PTR
    // Bookmarks of the rows of a rowset fetched by bookmark (row i's is
    // element i); empty for a rowset of consecutive rows.
    std::vector<uint32_t> rowMarks;
    // A positioned update or add waiting for values supplied at execution
    // (stmt->needData kNeedDataSetPos; stmt_setpos.cc).
    std::shared_ptr<struct SetPosDae> setPosDae;
};

// stmt->needData while SQLSetPos collects values supplied at execution.
inline constexpr uint16_t kNeedDataSetPos = 2;
// SQLParamData and SQLPutData of that exchange.
SQLRETURN SetPosParamData(StmtRecord* stmt, SQLPOINTER* token);
SQLRETURN SetPosPutData(StmtRecord* stmt, SQLPOINTER data, SQLLEN length);
// SQLCancel while a positioned or bulk change waits for values supplied at
// execution: the change is abandoned, the cursor stays where it was. Whether
// one was waiting.
bool StmtCancelSetPosDae(StmtRecord* stmt);

// The statement's fetch state, allocated on first use; null (ERR_S1001 on the
// statement) when memory runs out.
StmtFetchState* FetchStateOf(StmtRecord* stmt);

// Rows in one block: 65535 divided by the row width (at least 1 for a result
// with columns; 0 for none).
uint32_t RowsPerBlock(const ColDesc* cols, uint16_t count);

// SQLBindCol core: 0 or a row.
int StmtBindCol(StmtRecord* stmt, unsigned column, int cType, void* target, SQLLEN bufLen, SQLLEN* length);

// The binding aimed at row `row` of a rowset: the bind offset added to each
// pointer that is set, then the row stride (row-wise: the bind type;
// column-wise: a fixed-length type's size, else the buffer length, for
// data; 8 bytes for lengths).
ColumnBinding StmtAimBinding(StmtRecord* stmt, const ColumnBinding& b, uint32_t row);

// Converts one cell (0-based row) of a Dataset into the binding's buffer.
// Returns 0, 1 (warning row in stmt->error), 100 (nothing more of this
// column) or -1 (error row in stmt->error).
int GetColumn(StmtRecord* stmt, const Dataset* ds, uint32_t row, const ColumnBinding& b);
// After a conversion that answered 1: the warning it left in stmt->error (an
// 01xxx row) becomes a diagnostic record of its own about rowset row `row`
// (1-based) and `column`, so that each warning of a row keeps its record;
// stmt->error goes back to `kept`, what it held before the conversion.
void StmtNoteWarning(StmtRecord* stmt, uint32_t kept, uint32_t row, unsigned column);

// Plans a binding of a data column of ds (not in output mode); false (and a
// plan that is not ready) where GetColumn would fail or the binding is not
// one of a data column. The plan holds while the statement's result,
// descriptors and the binding's C type and buffer length stay as they are.
bool PlanColumn(StmtRecord* stmt, const Dataset* ds, const ColumnBinding& b, ColumnPlan* plan);
// GetColumn for a binding planned by PlanColumn (the binding aimed at any row).
// `straight`: the plan's straight copy may serve a plain value (false while
// the trace is on: the converters write trace lines).
int GetColumnPlanned(StmtRecord* stmt, const ColumnPlan& plan, const Dataset* ds, uint32_t row, const ColumnBinding& b,
                     bool straight);

// The single-row forward fetch (SQLFetch of ODBC 2, rowset size 1).
SQLRETURN StmtFetchOne(StmtRecord* stmt);
// Rowset fetch through the cursor library.
SQLRETURN StmtExtendedFetch(StmtRecord* stmt, unsigned orientation, long offset, SQLULEN* rowsFetched,
                            SQLUSMALLINT* rowStatus);
// Copies rows of the rowset cache into the bound buffers: row 0 all rows,
// n the row n alone. mode -1 fetch, 1 refresh.
SQLRETURN CopyRowsetToBindings(StmtRecord* stmt, SQLUSMALLINT* status, uint32_t row, int mode);

// SQLSetPos and SQLBulkOperations cores: ODBC return codes.
SQLRETURN StmtSetPos(StmtRecord* stmt, SQLULEN row, unsigned operation, unsigned lock);
SQLRETURN StmtBulkOperations(StmtRecord* stmt, unsigned operation);

// SQLGetData core: an ODBC return code.
SQLRETURN StmtGetData(StmtRecord* stmt, unsigned column, int cType, void* target, SQLLEN bufLen, SQLLEN* length);

// Statement options and attributes: ODBC return codes.
SQLRETURN StmtSetOption(StmtRecord* stmt, unsigned option, SQLULEN value);
SQLRETURN StmtGetOption(StmtRecord* stmt, unsigned option, void* out);
SQLRETURN StmtSetAttr(StmtRecord* stmt, long attr, SQLPOINTER value, long length, int width);
SQLRETURN StmtGetAttr(StmtRecord* stmt, long attr, SQLPOINTER value, long bufLen, SQLINTEGER* outLen);
