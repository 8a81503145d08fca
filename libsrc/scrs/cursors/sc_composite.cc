// The cursor library's composite operations: several of its own steps in
// one call of the table (slots 43 to 49, 52, 54 and 65). The statement layer
// calls 43 and 54; the others have no caller in the driver and stay part of
// the table.
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dataset/dsc.h"
#include "driver/sqlstate.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/cursors/sc_ops.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

SCR_CursorRec* Find(uint32_t id) { return SCR_CursorOf(id); }

const OA_Agent* Lower() { return SCR_LowerBinding(); }

// The value travels by address, as the table's SetProperty takes it, and the ODBC option number is
// first turned into a property id by OA_StmtOption. Callers must look for ERR_01S02 as well as 0,
// since that code means the option was set to another value than the one asked for.
int LowerSetOption(uint32_t cursor, unsigned option, uint32_t value)
{
    return OpCall(Lower(), &OpTable::SetProperty, cursor, OA_StmtOption(option), &value);
}

// Prepare (when there is a text), parameters, their descriptions (of either
// form, through `describe`) and execute.
template <typename Desc>
int ExecDirectWith(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const Desc* descs,
                   int (*describe)(uint32_t, uint16_t, const Desc*))
{
    int rc = 0;
    // Each step is optional except the execute, and the first nonzero code ends the call with the
    // later steps not run. A null text leaves whatever is already prepared on the cursor in place,
    // so the call then executes that statement again.
    if (text != nullptr && (rc = SCR_Prepare(cursor, text)) != 0)
        return rc;
    if (params != nullptr && (rc = SCR_SetParams(cursor, params)) != 0)
        return rc;
    // Descriptions go after the parameters and before the execute; a count of 0 skips them, and
    // `descs` may then be null.
    if (count > 0 && (rc = describe(cursor, count, descs)) != 0)
        return rc;
    return SCR_Execute(cursor);
}

int SCR_ExecDirect(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs)
{
    return ExecDirectWith(cursor, text, params, count, descs, &SCR_SetParamDescs);
}

int SCR_SetParamDescsEx(uint32_t cursor, uint16_t count, const ParamDescEntry* descs)
{
    SCR_CursorRec* rec = SCR_CursorOf(cursor);
    // A cursor with a keyset keeps its own copy of the descriptions in the plain form, because the
    // internal seek and key queries bind the same parameters again. Other cursors, and ids with no
    // record, go straight to the agent below.
    if (rec != nullptr && rec->keyset != nullptr) {
        if (count > 0 && descs == nullptr)
            return ERR_S1009;
        std::vector<SCR_ParamDesc> plain;
        // The vector may throw while it grows; the exception becomes a return code here, so none
        // leaves through the function table.
        try {
            for (uint16_t i = 0; i < count; ++i)
                plain.push_back(SCR_ParamDesc{descs[i].sqlType, descs[i].cType, descs[i].columnSize,
                                              descs[i].decimalDigits, descs[i].direction});
        } catch (const std::bad_alloc&) {
            return ERR_S1001;
        }
        // The keyset's copy is stored first: if that fails, the agent below has not yet been given
        // the new descriptions.
        int rc = KS_KeepParamDescs(rec->keyset, count, plain.data());
        if (rc != 0)
            return rc;
    }
    // The agent below gets the entries in full, not the five fields copied for the keyset.
    return OpCall(SCR_LowerBinding(), &OpTable::SetParamDescsEx, cursor, count, descs);
}

int SCR_ExecDirectEx(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const ParamDescEntry* descs)
{
    return ExecDirectWith(cursor, text, params, count, descs, &SCR_SetParamDescsEx);
}

int SCR_AllocPrepare(uint32_t conn, const char* text, uint32_t concurrency, uint32_t cursorType, uint32_t* cursorOut)
{
    if (cursorOut == nullptr)
        return ERR_S1009;
    int rc = SCR_AllocStmt(conn, cursorOut);
    if (rc != 0)
        return rc;
    // A cursorType of 0 means no options are sent at all, so `concurrency` is then ignored too.
    if (cursorType != 0) {
        rc = LowerSetOption(*cursorOut, SQL_CURSOR_TYPE, cursorType);
        if (rc == 0)
            rc = LowerSetOption(*cursorOut, SQL_CONCURRENCY, concurrency);
        // ERR_01S02 leaves a usable cursor, so it does not free it; nor is it reported, as the
        // result then comes from the prepare, or is 0 without a text. Any other failure frees the
        // cursor and zeroes *cursorOut, so the caller never holds the id of a freed statement.
        if (rc != 0 && rc != static_cast<int>(ERR_01S02)) {
            SCR_FreeStmt(*cursorOut);
            *cursorOut = 0;
            return rc;
        }
    }
    if (text == nullptr)
        return 0;
    rc = SCR_Prepare(*cursorOut, text);
    // A failed prepare undoes the allocation as well: the caller gets either a prepared cursor or
    // none.
    if (rc != 0) {
        SCR_FreeStmt(*cursorOut);
        *cursorOut = 0;
    }
    return rc;
}

int SCR_DescribeResult(uint32_t cursor, uint16_t* colCount, ColDesc** cols, Dataset* rows)
{
    if (colCount == nullptr || rows == nullptr)
        return ERR_S1009;
    *colCount = 0;
    if (cols != nullptr)
        *cols = nullptr;
    // A fetch of 0 rows fills in the columns of `rows` without asking for data; the descriptions
    // below are derived from those columns.
    int rc = OpCall(Lower(), &OpTable::Fetch, cursor, 0, rows);
    if (rc != 0)
        return rc;
    *colCount = rows->col_count;
    // With `cols` null the caller wants the count alone, and a result without columns leaves *cols
    // null.
    if (cols == nullptr || rows->col_count == 0)
        return 0;
    ColDesc* out = ColDesc_Alloc(rows->col_count);
    if (out == nullptr)
        return ERR_S1001;
    for (uint16_t c = 0; c < rows->col_count; ++c) {
        const DS_Column& col = rows->columns[c];
        // Column widths are in bytes, while the lengths reported for wide types are in UTF-16
        // units. A VT_WSTR width of 20 gives 10. VT_WVARCHAR32 has 4 bytes taken off first, so 24
        // also gives 10, and a width below 4 gives 0 instead of wrapping round.
        uint32_t len = col.width;
        if (col.type == VT_WCHAR || col.type == VT_WSTR)
            len /= 2;
        else if (col.type == VT_WVARCHAR32)
            len = col.width >= 4 ? (col.width - 4) / 2 : 0;
        // Type and length are the two fields set here; the array passes to the caller through
        // *cols.
        out[c].value_type = col.type;
        out[c].value_length = len;
    }
    *cols = out;
    return 0;
}

// ---------------------------------------------------------------------------
// Long values split off a rowset, batches, execute-and-describe
// ---------------------------------------------------------------------------

// Values longer than this many bytes leave the rowset for the long-data set.
constexpr uint64_t kSplitBytes = 60000;

// The length of a wide long value counts UTF-16 units, so it is doubled to compare with byte
// limits. 30000 units make 60000 bytes and stay in the rowset; 30001 make 60002 and are moved out.
uint64_t LongBytes(ValueType type, const DS_LongCell& lc)
{
    return type == VT_LONGWCHAR ? 2ull * lc.length : lc.length;
}

// Moves every long value above kSplitBytes of `from` into a new Dataset of
// the same shape (other columns all NULL); the rowset keeps indicator
// DS_IND_LONG and an empty cell in its place. *out stays null when nothing
// is long.
int SplitLongData(Dataset* from, Dataset** out)
{
    *out = nullptr;
    if (from == nullptr || from->row_count == 0)
        return 0;
    bool any = false;
    // Looking at the column types first spares building a second Dataset for a rowset that has no
    // long column.
    for (uint16_t c = 0; c < from->col_count; ++c)
        any = any || DS_IsLongType(from->columns[c].type);
    if (!any)
        return 0;
    Dataset* target = nullptr;
    int rc = DS_CreateLike(&target, from, from->row_count);
    if (rc != 0)
        return rc;
    target->row_count = from->row_count;
    for (uint16_t c = 0; c < from->col_count; ++c) {
        DS_Column* src = &from->columns[c];
        DS_Column* dst = &target->columns[c];
        for (uint32_t r = 0; r < from->row_count; ++r) {
            // Every target cell starts as NULL and loses that mark only when a value is moved into
            // it. SCR_GetLongDataPiece relies on this to tell moved values from all others.
            dst->ind[r] = DS_IND_NULL;
            if (!DS_IsLongType(src->type) || DS_IsNullInd(src->ind[r]) || src->ind[r] == DS_IND_LONG)
                continue;
            DS_LongCell lc = DS_LongGet(src, r);
            if (LongBytes(src->type, lc) <= kSplitBytes)
                continue;
            DS_LongSet(dst, r, lc);  // the value changes owner
            dst->ind[r] = 0;
            // The source cell must be emptied once the target holds the pointer; otherwise both
            // Datasets would own the same buffer and free it twice.
            DS_LongSet(src, r, DS_LongCell{0, 0, nullptr});
            src->ind[r] = DS_IND_LONG;
        }
    }
    *out = target;
    return 0;
}

int SCR_FetchSplitLong(uint32_t cursor, RowsetCache** cache, int32_t start, uint32_t* rowsOut, int32_t* rowCount,
                       uint16_t orientation)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    // The read position belongs to the previous rowset's values, so it is cleared before the
    // fetch. Without this, a read of the same column and row in the new rowset would go on from
    // the old offset.
    rec->pieceColumn = rec->pieceRow = 0;
    rec->pieceOffset = rec->pieceRemaining = 0;
    int rc = SCR_ExtendedFetchEx(cursor, cache, start, rowsOut, rowCount, orientation);
    if (rc != 0)
        return rc;
    // The old long values are dropped only after the fetch has returned 0; until then they stay
    // with the cursor record.
    DS_Delete(rec->longData);
    rec->longData = nullptr;
    return SplitLongData(cache != nullptr && *cache != nullptr ? (*cache)->rows : nullptr, &rec->longData);
}

// The next piece of a long value moved aside: at most maxBytes bytes (wide
// values too are counted in bytes, an even number of them, so a piece never
// ends inside a UTF-16 unit).
int SCR_GetLongDataPiece(uint32_t cursor, uint32_t column, uint32_t row, uint32_t maxBytes, void** piece,
                         uint32_t* length, uint32_t* valueType, uint32_t* remaining)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    // For kinds whose rows are held by the agent below, nothing was set aside here, and the agent
    // keeps the read position itself.
    if (rec->methods->rowsBelow)
        return OpCall(Lower(), &OpTable::GetDataPiece, cursor, column, row, maxBytes, piece, length, valueType,
                      remaining);
    if (piece == nullptr || length == nullptr)
        return ERR_S1009;
    *piece = nullptr;
    *length = 0;
    if (remaining != nullptr)
        *remaining = static_cast<uint32_t>(-4);
    const Dataset* ld = rec->longData;
    if (ld == nullptr || ld->col_count == 0)
        return ERR_IM907;
    // Column and row are 1-based and count within the current rowset, not the whole result.
    if (column < 1 || column > ld->col_count || row < 1 || row > ld->row_count)
        return ERR_S1009;
    const DS_Column* col = &ld->columns[column - 1];
    // NULL here means that the value was not moved aside: it is NULL in the rowset, short enough
    // to have stayed there, or of a type that is not long.
    if (DS_IsNullInd(col->ind[row - 1]))
        return ERR_IM907;
    const DS_LongCell lc = DS_LongGet(col, row - 1);
    // Another cell than the last one read starts at offset 0. For a 100000-byte VT_LONGCHAR at
    // column 2, row 1 and maxBytes 60000, successive calls give 60000 bytes, then 40000, then a
    // null piece of length 0.
    if (rec->pieceColumn != column || rec->pieceRow != row) {
        rec->pieceColumn = static_cast<uint16_t>(column);
        rec->pieceRow = static_cast<uint16_t>(row);
        rec->pieceOffset = 0;
        rec->pieceRemaining = LongBytes(col->type, lc);
    }
    // This is the amount left before the present piece is taken, so the first call reports the
    // whole value. It is capped because the count kept is 64 bits wide and the output 32.
    if (remaining != nullptr)
        *remaining = static_cast<uint32_t>(rec->pieceRemaining > 0xFFFFFFFEu ? 0xFFFFFFFEu : rec->pieceRemaining);
    if (valueType != nullptr)
        *valueType = col->type == VT_LONGCHAR ? VT_CSTR : col->type == VT_LONGWCHAR ? VT_WSTR : 14;
    // The end of the value is a return of 0 with a null piece, not an error code.
    if (rec->pieceRemaining == 0)
        return 0;
    uint64_t n = rec->pieceRemaining < maxBytes ? rec->pieceRemaining : maxBytes;
    // An odd limit is rounded down for wide text: 5 becomes 4, and 1 becomes 0, which the next
    // check refuses because such a read could never advance.
    if (col->type == VT_LONGWCHAR)
        n &= ~1ull;
    if (n == 0)
        return ERR_S1009;
    // The buffer is malloc'ed for each piece and handed to the caller.
    void* buf = malloc(n);
    if (buf == nullptr)
        return ERR_S1001;
    memcpy(buf, static_cast<const unsigned char*>(lc.ptr) + rec->pieceOffset, n);
    // The position moves only after the copy, so a call that failed for lack of memory can be
    // repeated without losing bytes.
    rec->pieceOffset += n;
    rec->pieceRemaining -= n;
    *piece = buf;
    *length = static_cast<uint32_t>(n);
    return 0;
}

// Runs DDL and DML statements one after the other; stops at a statement
// that returns rows (ERR_S1000_DDL_DML) or at the first failure.
int SCR_ExecBatch(uint32_t cursor, uint16_t count, OA_BatchEntry* entries, uint16_t* doneOut, int32_t* rowCounts)
{
    if (doneOut != nullptr)
        *doneOut = 0;
    if (count > 0 && entries == nullptr)
        return ERR_S1009;
    for (uint16_t k = 0; k < count; ++k) {
        const OA_BatchEntry& e = entries[k];
        const char* text = e.text;
        if (text != nullptr) {
            const char* p = text;
            // Opening parentheses are skipped along with white space, so "( (SELECT" is recognised
            // as a query too.
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '(')
                ++p;
            // The character after the word is checked so that a longer name such as "selected" or
            // "select_x" is not taken for the keyword.
            if (ascii_strncasecmp(p, "select", 6) == 0 &&
                !(ascii_isalnum(static_cast<unsigned char>(p[6])) || p[6] == '_')) {
                // *doneOut is the number of entries completed before this one, which is also the
                // index of the entry that stopped the batch. Entries already run are not undone
                // here.
                if (doneOut != nullptr)
                    *doneOut = k;
                return ERR_S1000_DDL_DML;
            }
        }
        // An entry with a null text executes the statement last prepared on the cursor, with the
        // parameters of this entry.
        int rc = SCR_ExecDirect(cursor, text, e.params, e.count, e.descs);
        // ERR_IM902 does not stop the batch; the entry counts as done.
        if (rc != 0 && rc != static_cast<int>(ERR_IM902)) {
            if (doneOut != nullptr)
                *doneOut = k;
            return rc;
        }
        if (rowCounts != nullptr) {
            uint32_t v = 0;
            uint16_t len = 0;
            // A count that cannot be read is stored as -2 and the batch goes on.
            rowCounts[k] = SCR_GetOption(cursor, OA_PROP_ROWCOUNT, &v, 4, &len) == 0
                               ? static_cast<int32_t>(v > 0x7FFFFFFFu ? 0x7FFFFFFFu : v)
                               : -2;
        }
        uint16_t cols = 0;
        // This second check catches statements that return rows without beginning with "select",
        // such as one starting with WITH. By now the statement has been executed, yet *doneOut
        // leaves it out.
        if (OpCall(Lower(), &OpTable::DescribeColumns, cursor, &cols, nullptr) == 0 && cols > 0) {
            if (doneOut != nullptr)
                *doneOut = k;
            return ERR_S1000_DDL_DML;
        }
    }
    if (doneOut != nullptr)
        *doneOut = count;
    return 0;
}

int ExecDescribeCommon(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs,
                       uint32_t* rowsetSize, uint16_t* colCount, ColDesc** cols, uint16_t* parCount, ColDesc** pars,
                       int32_t* rowCount, uint16_t* attrCount, OptionValue** attributes)
{
    SCR_CursorRec* rec = Find(cursor);
    if (rec == nullptr)
        return ERR_S1009;
    const uint32_t type = SCR_LowerOption(cursor, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    // The rowset size is sent only for cursors that are not forward-only, and before the prepare.
    // When the agent puts another size in its place, *rowsetSize is updated to what it reports.
    if (type != SQL_CURSOR_FORWARD_ONLY && rowsetSize != nullptr) {
        int rc = LowerSetOption(cursor, SQL_ROWSET_SIZE, *rowsetSize);
        if (rc == static_cast<int>(ERR_01S02))
            *rowsetSize = SCR_LowerOption(cursor, SQL_ROWSET_SIZE, *rowsetSize);
        else if (rc != 0)
            return rc;
    }
    int rc = 0;
    if (text != nullptr && (rc = SCR_Prepare(cursor, text)) != 0)
        return rc;
    if (params != nullptr && (rc = SCR_SetParams(cursor, params)) != 0)
        return rc;
    if (count > 0 && (rc = SCR_SetParamDescs(cursor, count, descs)) != 0)
        return rc;
    // The long values set aside belong to the previous result, so they and the read position go
    // before the new execution.
    DS_Delete(rec->longData);
    rec->longData = nullptr;
    rec->pieceColumn = rec->pieceRow = 0;
    rec->pieceOffset = rec->pieceRemaining = 0;
    const int exec = SCR_Execute(cursor);
    // ERR_IM906 still lets the result be described; it is kept in `exec` and returned at the end
    // if the later steps succeed.
    if (exec != 0 && exec != static_cast<int>(ERR_IM906))
        return exec;
    // The extended description needs both attribute outputs; if either is null, the plain one is
    // used.
    if (attrCount != nullptr && attributes != nullptr)
        rc = SCR_DescribeColumnsEx(cursor, colCount, attrCount, cols, attributes);
    else
        rc = SCR_DescribeColumns(cursor, colCount, cols);
    if (rc == 0)
        rc = OpCall(Lower(), &OpTable::DescribeParams, cursor, parCount, pars);
    // The count is read as a signed number, and anything not above 0 is given as 0: 0xFFFFFFFF is
    // -1 and so becomes 0.
    if (rc == 0 && rowCount != nullptr) {
        uint32_t v = 0;
        uint16_t len = 0;
        rc = SCR_GetOption(cursor, OA_PROP_ROWCOUNT, &v, 4, &len);
        *rowCount = rc == 0 && static_cast<int32_t>(v) > 0 ? static_cast<int32_t>(v) : 0;
    }
    if (rc != 0)
        return rc;
    return exec;
}

int SCR_ExecDescribe(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs,
                     uint32_t* rowsetSize, uint16_t* colCount, ColDesc** cols, uint16_t* parCount, ColDesc** pars,
                     int32_t* rowCount)
{
    // Null attribute outputs select the plain column description in the common routine.
    return ExecDescribeCommon(cursor, text, params, count, descs, rowsetSize, colCount, cols, parCount, pars, rowCount,
                              nullptr, nullptr);
}

int SCR_ExecDescribeEx(uint32_t cursor, const char* text, Dataset* params, uint16_t count, const SCR_ParamDesc* descs,
                       uint32_t* rowsetSize, uint16_t* colCount, ColDesc** cols, uint16_t* parCount, ColDesc** pars,
                       int32_t* rowCount, uint16_t* attrCount, OptionValue** attributes)
{
    return ExecDescribeCommon(cursor, text, params, count, descs, rowsetSize, colCount, cols, parCount, pars, rowCount,
                              attrCount, attributes);
}

}  // namespace

void SCR_InstallComposites(OpTable* table)
{
    // Assigning through the member pointer makes the compiler check each function's signature
    // against its slot. Slots not named here keep what the table already holds.
    auto put = [table](auto member, auto fn) { table->*member = fn; };
    put(&OpTable::ExecDirect, &SCR_ExecDirect);
    put(&OpTable::ExecDescribe, &SCR_ExecDescribe);
    put(&OpTable::AllocPrepare, &SCR_AllocPrepare);
    put(&OpTable::DescribeResult, &SCR_DescribeResult);
    put(&OpTable::FetchSplitLong, &SCR_FetchSplitLong);
    put(&OpTable::GetLongDataPiece, &SCR_GetLongDataPiece);
    put(&OpTable::ExecBatch, &SCR_ExecBatch);
    put(&OpTable::ExecDescribeEx, &SCR_ExecDescribeEx);
    put(&OpTable::ExecDirectEx, &SCR_ExecDirectEx);
    put(&OpTable::SetParamDescsEx, &SCR_SetParamDescsEx);
}
