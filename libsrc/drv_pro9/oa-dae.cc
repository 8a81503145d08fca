// Data at execution inside the agent (slots 38, 39) and the long-data piece
// slot (40).
//
// The statement layer sends the parameter Dataset with a marker (indicator
// DS_IND_DAE) in every cell whose value the application supplies later. The
// execute finds the markers (OA_StartExecDataAtExec) and answers 102; each
// slot-38 call then names the next marked cell (column, row), slot-39 calls
// append pieces for the cell named last, and the slot-38 call after the last
// marker moves the pieces into the Dataset (DAEDatasetMerge) and runs the
// statement. A failed piece changes nothing: the application may put it
// again or cancel. Closing the cursor (cancel, SQL_CLOSE, a new prepare) ends
// the exchange.
//
// A positioned update or add of the cursor library runs the same way over
// the operation's row values (OA_StartDataAtExec, purposes 2 and 5): the
// slot-38 call after the last marker merges the pieces into the row values
// and the library runs the operation (its setPosExec hook); its row statuses
// come back through the result pointer, their count through the row-status
// argument.
#include <cstdlib>
#include <cstring>

#include "dataset/dsc.h"
#include "drv_pro9/agent.h"
#include "util/util.h"

namespace {

constexpr uint32_t kNoMarker = 0xFFFFFFFEu;  // current position past the last marker

// Text and binary value types take pieces; every other type comes whole.
bool IsVariable(ValueType t) { return t == VT_CHAR || (t >= VT_BINARY && t <= VT_WVARCHAR32); }

void FreeSets(OA_DaePieceSet*& sets, uint32_t& count)
{
    if (sets == nullptr) {
        count = 0;
        return;  // none outside an exchange: nothing to free
    }
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t r = 0; sets[i].pieces != nullptr && r < sets[i].rows; ++r)
            free(sets[i].pieces[r].data);
        free(sets[i].pieces);
    }
    free(sets);
    sets = nullptr;
    count = 0;
}

// Empty piece sets for every column and row of a Dataset: 0 or 16.
int MakeSets(const Dataset* ds, OA_DaePieceSet** out, uint32_t* count)
{
    *out = nullptr;
    *count = 0;
    const uint32_t n = ds->col_count;
    auto* sets = static_cast<OA_DaePieceSet*>(calloc(n > 0 ? n : 1, sizeof(OA_DaePieceSet)));
    if (sets == nullptr)
        return ERR_S1001;
    for (uint32_t i = 0; i < n; ++i) {
        sets[i].rows = ds->row_count;
        sets[i].pieces = static_cast<OA_DaePiece*>(calloc(ds->row_count > 0 ? ds->row_count : 1, sizeof(OA_DaePiece)));
        if (sets[i].pieces == nullptr) {
            uint32_t made = i;
            FreeSets(sets, made);
            return ERR_S1001;
        }
    }
    *out = sets;
    *count = n;
    return 0;
}

// The next marked cell after (row, col) in row-then-column order; a start row
// of -1 begins at the first cell, hasCol false begins at column 0 of the row.
bool NextMarker(const Dataset* ds, int32_t row, uint32_t col, bool hasCol, uint32_t* rowOut, uint32_t* colOut)
{
    uint32_t r = row < 0 ? 0 : static_cast<uint32_t>(row);
    uint32_t c = row < 0 || !hasCol ? 0 : col + 1;
    for (; r < ds->row_count; ++r, c = 0) {
        for (; c < ds->col_count; ++c) {
            const DS_Column& column = ds->columns[c];
            if (column.ind != nullptr && column.ind[r] == DS_IND_DAE) {
                *rowOut = r;
                *colOut = c;
                return true;
            }
        }
    }
    *rowOut = *colOut = kNoMarker;
    return false;
}

bool HasMarker(const DS_Column& col, uint32_t rows)
{
    for (uint32_t r = 0; col.ind != nullptr && r < rows; ++r)
        if (col.ind[r] == DS_IND_DAE)
            return true;
    return false;
}

// Appends one piece to a row: 0, 15 (a piece of another type), 16.
int AppendPiece(OA_DaePieceSet* set, uint32_t row, ValueType type, uint16_t ind, const void* data, uint32_t bytes)
{
    OA_DaePiece& p = set->pieces[row];
    if (ind == DS_IND_NULL) {
        // NULL: earlier pieces of the row are dropped.
        free(p.data);
        p = OA_DaePiece{nullptr, 0, DS_IND_NULL, true};
        return 0;
    }
    if (set->type != VT_NONE && set->type != type)
        return ERR_S1000;
    if (bytes > 0 && data == nullptr)
        return ERR_S1009;
    const bool fresh = !p.put || p.ind == DS_IND_NULL;
    const uint64_t keep = fresh ? 0 : p.bytes;
    if (keep + bytes > 0x7FFFFFFFu)
        return ERR_S1001;
    unsigned char* buf = p.data;
    if (bytes > 0) {
        buf = static_cast<unsigned char*>(realloc(fresh ? nullptr : p.data, keep + bytes));
        if (buf == nullptr)
            return ERR_S1001;
        if (fresh)
            free(p.data);
        memcpy(buf + keep, data, bytes);
    } else if (fresh) {
        free(p.data);
        buf = nullptr;
    }
    p = OA_DaePiece{buf, static_cast<uint32_t>(keep + bytes), 0, true};
    set->type = type;
    return 0;
}

// Bytes of value held in an unmarked cell.
size_t StoredLength(const DS_Column* col, uint32_t row)
{
    const unsigned char* cell = DS_Cell(col, row);
    const uint32_t prefix = DS_PrefixSize(col->type);
    if (prefix != 0) {
        uint32_t n = 0;
        memcpy(&n, cell, prefix);
        size_t bytes = col->type == VT_WVARCHAR32 ? static_cast<size_t>(n) * 2 : n;
        size_t room = col->width > prefix ? col->width - prefix : 0;
        return bytes < room ? bytes : room;
    }
    switch (col->type) {
    case VT_CHAR:
    case VT_CSTR: {
        const void* nul = memchr(cell, 0, col->width);
        return nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - cell) : col->width;
    }
    case VT_WCHAR:
    case VT_WSTR: {
        size_t units = 0;
        while (units < col->width / 2 && (cell[2 * units] != 0 || cell[2 * units + 1] != 0))
            ++units;
        return units * 2;
    }
    default:  // VT_BINARY fills its cell
        return col->width;
    }
}

// Writes a value into a cell of the new column's layout.
void PutCell(unsigned char* cell, ValueType type, const void* data, size_t bytes)
{
    const uint32_t prefix = DS_PrefixSize(type);
    if (prefix != 0) {
        uint32_t n = static_cast<uint32_t>(type == VT_WVARCHAR32 ? bytes / 2 : bytes);
        memcpy(cell, &n, prefix);
    }
    if (bytes > 0)
        memcpy(cell + prefix, data, bytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and end of an exchange
// ---------------------------------------------------------------------------

void OA_EndDataAtExec(OA_Cursor* c)
{
    FreeSets(c->daeSets, c->daeSetCount);
    FreeSets(c->daePosSets, c->daePosSetCount);
    // The row values belong to the cursor library.
    c->daePosValues = nullptr;
    c->daePosOp = 0;
    c->daePurpose = kOaDaeNone;
    c->daeRow = c->daeCol = kNoMarker;
    c->daeSearchRow = -1;
    c->daeSearchCol = 0;
    c->daePieces = 0;
    c->daeRows = 0;
}

int OA_StartExecDataAtExec(OA_Cursor* c)
{
    OA_EndDataAtExec(c);
    if (c->params == nullptr)
        return 0;
    uint32_t row, col;
    if (!NextMarker(c->params, -1, 0, false, &row, &col))
        return 0;
    int rc = MakeSets(c->params, &c->daeSets, &c->daeSetCount);
    if (rc != 0)
        return rc;
    c->daeRow = row;
    c->daeCol = col;
    c->daeRows = c->params->row_count;
    c->daePurpose = kOaDaeExecute;
    return kOaRowNeedData;
}

int OA_StartDataAtExec(uint32_t handle, uint16_t operation, Dataset* values)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    OA_EndDataAtExec(c);
    if ((operation != SQL_UPDATE && operation != SQL_ADD) || values == nullptr)
        return 0;
    uint32_t row, col;
    if (!NextMarker(values, -1, 0, false, &row, &col))
        return 0;
    int rc = MakeSets(values, &c->daePosSets, &c->daePosSetCount);
    if (rc != 0)
        return rc;
    c->daePosOp = operation;
    c->daePosValues = values;
    c->daeRow = row;
    c->daeCol = col;
    c->daeRows = values->row_count;
    c->daePurpose = kOaDaePositioned;
    return kOaRowNeedData;
}

// ---------------------------------------------------------------------------
// Slot 38: the next value, or the run once every value is in
// ---------------------------------------------------------------------------

int OA_ParamData(uint32_t handle, uint32_t* columnOut, uint32_t* rowOut, void** resultOut, uint32_t* rowStatusOut)
{
    if (resultOut != nullptr)
        *resultOut = nullptr;
    if (rowStatusOut != nullptr)
        *rowStatusOut = 0;
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    if (c->daePurpose == kOaDaeNone)
        return ERR_S1010;
    // The marker found last is the one the application supplies now.
    c->daeSearchRow = c->daeRow == kNoMarker ? -2 : static_cast<int32_t>(c->daeRow);
    c->daeSearchCol = c->daeCol;
    c->daePieces = 0;
    if (columnOut != nullptr)
        *columnOut = c->daeSearchCol;
    if (rowOut != nullptr)
        *rowOut = static_cast<uint32_t>(c->daeSearchRow);
    switch (c->daePurpose) {
    case kOaDaeExecute: {
        if (c->params == nullptr) {
            OA_EndDataAtExec(c);
            return ERR_S1010;
        }
        uint32_t row, col;
        if (!NextMarker(c->params, c->daeSearchRow, c->daeSearchCol, true, &row, &col))
            c->daePurpose = kOaDaeExecuteReady;
        c->daeRow = row;
        c->daeCol = col;
        return kOaRowNeedData;
    }
    case kOaDaeExecuteReady: {
        // Every value is in: the pieces fill the marked cells and the
        // statement runs. The exchange ends whatever the outcome.
        int rc =
            c->params != nullptr ? DAEDatasetMerge(c->params, c->daeSets, c->daeSetCount) : static_cast<int>(ERR_S1010);
        FreeSets(c->daeSets, c->daeSetCount);
        c->daePurpose = kOaDaeNone;
        if (rc != 0) {
            OA_SetError(&c->errors, static_cast<uint32_t>(rc));
            return rc;
        }
        // The execute again: no marker is left, so it runs the statement.
        return OA_ExecuteCursor(c);
    }
    case kOaDaePositioned: {
        if (c->daePosValues == nullptr) {
            OA_EndDataAtExec(c);
            return ERR_S1010;
        }
        uint32_t row, col;
        if (!NextMarker(c->daePosValues, c->daeSearchRow, c->daeSearchCol, true, &row, &col))
            c->daePurpose = kOaDaePositionedReady;
        c->daeRow = row;
        c->daeCol = col;
        return kOaRowNeedData;
    }
    case kOaDaePositionedReady: {
        // Every value is in: the pieces fill the marked cells of the row
        // values and the cursor library runs the operation. The exchange
        // ends whatever the outcome.
        Dataset* values = c->daePosValues;
        int rc =
            values != nullptr ? DAEDatasetMerge(values, c->daePosSets, c->daePosSetCount) : static_cast<int>(ERR_S1010);
        FreeSets(c->daePosSets, c->daePosSetCount);
        c->daePurpose = kOaDaeNone;
        if (rc != 0) {
            OA_EndDataAtExec(c);
            OA_SetError(&c->errors, static_cast<uint32_t>(rc));
            return rc;
        }
        uint16_t* statuses = nullptr;
        uint32_t count = 0;
        const OA_LibraryHooks& hooks = OA_GetLibraryHooks();
        rc = hooks.setPosExec != nullptr ? hooks.setPosExec(c->handle, &statuses, &count) : static_cast<int>(ERR_S1010);
        OA_EndDataAtExec(c);
        if (resultOut != nullptr)
            *resultOut = statuses;
        else
            free(statuses);
        if (rowStatusOut != nullptr)
            *rowStatusOut = statuses != nullptr ? count : 0;
        return rc;
    }
    default:
        OA_EndDataAtExec(c);
        return ERR_S1010;
    }
}

// ---------------------------------------------------------------------------
// Slot 39: one piece of the value being supplied
// ---------------------------------------------------------------------------

int OA_PutData(uint32_t handle, uint32_t valueType, uint16_t indicator, const void* data, uint32_t bytes)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    if (c->daePurpose == kOaDaeNone)
        return ERR_S1010;
    const bool positioned = c->daePurpose == kOaDaePositioned || c->daePurpose == kOaDaePositionedReady;
    if (c->daeSearchRow < 0)
        return ERR_S1010;  // no value asked for yet
    if (c->daePieces >= 1 && !IsVariable(valueType)) {
        log_error("OA_PutData: Called more than once for a fixed length type.");
        return ERR_S1010;
    }
    OA_DaePieceSet* sets = positioned ? c->daePosSets : c->daeSets;
    const uint32_t setCount = positioned ? c->daePosSetCount : c->daeSetCount;
    const auto row = static_cast<uint32_t>(c->daeSearchRow);
    if (c->daeSearchCol >= setCount || row >= sets[c->daeSearchCol].rows)
        return ERR_S1000;
    int rc = AppendPiece(&sets[c->daeSearchCol], row, valueType, indicator, data, bytes);
    if (rc != 0)
        return rc;
    ++c->daePieces;
    return 0;
}

// ---------------------------------------------------------------------------
// Slot 40: long values are never kept aside by this agent
// ---------------------------------------------------------------------------

int OA_GetDataPiece(uint32_t handle, uint32_t, uint32_t, uint32_t, void** piece, uint32_t* length, uint32_t* valueType,
                    uint32_t* remaining)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr || piece == nullptr || length == nullptr || valueType == nullptr || remaining == nullptr)
        return ERR_S1009;
    return DB_GetDataPiece(c->db);
}

// ---------------------------------------------------------------------------
// Moving the pieces into the Dataset
// ---------------------------------------------------------------------------

int DAEDatasetMerge(Dataset* ds, OA_DaePieceSet* sets, uint32_t setCount)
{
    for (uint16_t j = 0; j < ds->col_count; ++j) {
        DS_Column* col = &ds->columns[j];
        if (!HasMarker(*col, ds->row_count))
            continue;
        if (j >= setCount || sets[j].rows < ds->row_count)
            return ERR_S1000;
        OA_DaePieceSet* set = &sets[j];
        if (set->type != VT_NONE && set->type != col->type && set->type != VT_BINARY) {
            log_error("DAEDatasetMerge: Type mismatch.");
            return ERR_S1000;
        }
        if (IsVariable(col->type)) {
            int rc = DAEDatasetColReplace(col, ds->row_count, set);
            if (rc != 0)
                return rc;
            continue;
        }
        // Fixed-size cells take the bytes supplied, never more than the cell.
        for (uint32_t r = 0; r < ds->row_count; ++r) {
            if (col->ind[r] != DS_IND_DAE)
                continue;
            const OA_DaePiece& p = set->pieces[r];
            unsigned char* cell = DS_Cell(col, r);
            memset(cell, 0, col->width);
            if (p.ind == DS_IND_NULL) {
                col->ind[r] = DS_IND_NULL;
                continue;
            }
            if (p.bytes > 0)
                memcpy(cell, p.data, p.bytes < col->width ? p.bytes : col->width);
            col->ind[r] = DS_IND_VALUE;
        }
    }
    return 0;
}

int DAEDatasetColReplace(DS_Column* col, uint32_t rows, OA_DaePieceSet* set)
{
    if (DS_IsLongType(col->type)) {
        // Long cells point at their values: marked cells take the pieces'
        // buffers over, the others keep theirs.
        for (uint32_t r = 0; r < rows; ++r) {
            if (col->ind[r] != DS_IND_DAE)
                continue;
            if (col->type == VT_LONGCHAR) {
                log_error("DAEDatasetColReplace: Unexpected Brindlex C type.");
                return ERR_S1000;
            }
        }
        for (uint32_t r = 0; r < rows; ++r) {
            if (col->ind[r] != DS_IND_DAE)
                continue;
            OA_DaePiece& p = set->pieces[r];
            if (p.ind == DS_IND_NULL) {
                col->ind[r] = DS_IND_NULL;
                continue;
            }
            uint32_t len = col->type == VT_LONGWCHAR ? p.bytes / 2 : p.bytes;
            DS_LongSet(col, r, DS_LongCell{len, 0, p.data});
            p.data = nullptr;
            p.bytes = 0;
            col->ind[r] = DS_IND_VALUE;
        }
        return 0;
    }
    // A new column whose cells fit the longest value.
    const uint32_t prefix = DS_PrefixSize(col->type);
    const bool wideText = col->type == VT_WCHAR || col->type == VT_WSTR;
    const uint32_t term = col->type == VT_CHAR || col->type == VT_CSTR ? 1 : wideText ? 2 : 0;
    uint64_t longest = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        uint64_t n;
        if (col->ind[r] == DS_IND_DAE)
            n = set->pieces[r].ind == DS_IND_NULL ? 0 : set->pieces[r].bytes;
        else if (DS_IsNullInd(col->ind[r]))
            n = 0;
        else
            n = StoredLength(col, r);
        if (n > longest)
            longest = n;
    }
    const uint64_t limit = col->type == VT_VARCHAR8 || col->type == VT_VARBIN8     ? 0xFFu
                           : col->type == VT_VARCHAR16 || col->type == VT_VARBIN16 ? 0xFFFFu
                                                                                   : 0x7FFFFFF0u;
    if (longest > limit)
        return ERR_S1000;
    uint64_t width = prefix + longest + term;
    if (width == 0)
        width = 1;
    if (static_cast<uint64_t>(rows) * width + 1 > DS_MAX_BLOCK)
        return ERR_S1001;
    auto* data = static_cast<unsigned char*>(calloc(static_cast<size_t>(rows) * width + 1, 1));
    if (data == nullptr)
        return ERR_S1001;
    for (uint32_t r = 0; r < rows; ++r) {
        unsigned char* cell = data + static_cast<size_t>(r) * width;
        if (col->ind[r] == DS_IND_DAE) {
            const OA_DaePiece& p = set->pieces[r];
            if (p.ind == DS_IND_NULL) {
                col->ind[r] = DS_IND_NULL;
                continue;
            }
            size_t n = p.bytes;
            if (wideText || col->type == VT_WVARCHAR32)
                n &= ~static_cast<size_t>(1);
            PutCell(cell, col->type, p.data, n);
            col->ind[r] = DS_IND_VALUE;
        } else if (!DS_IsNullInd(col->ind[r])) {
            PutCell(cell, col->type, DS_Cell(col, r) + prefix, StoredLength(col, r));
        }
    }
    free(col->data);
    col->data = data;
    col->width = static_cast<uint32_t>(width);
    return 0;
}
