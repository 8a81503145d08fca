// Descriptor fields: writes of single header and record fields; a write to
// an application descriptor re-binds the column or parameter of every
// statement that uses it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "stmt/stmt_desc_fields_int.h"

using namespace descf;

namespace {

// Handles writes of a single descriptor field and carries them to the statements that use the
// descriptor. DescSetField refuses read-only fields, offers the rest to SetHeader, and for record
// fields checks the number and the field before it grows the descriptor, so that a field the kind
// does not take adds no records. SetRecField then writes the record and Follow re-applies it to
// the statements. Header writes other than the count are stored in the descriptor and pushed into
// each statement's options, fetch state or execution state. GrowIpds and AfterTruncate keep
// parameter records and bindings in step with a changed count.
bool ReadOnlyField(int field)
{
    switch (field) {
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_ALLOC_TYPE:
        return true;
    default:
        return false;
    }
}

// d has grown to n records: a statement that has it in force as APD gets
// at least as many IPD records, one for each parameter the APD describes.
int GrowIpds(DescRecord* d, unsigned n)
{
    // A user descriptor passes this test because it can be in force as ARD on one statement and as
    // APD on another; the row flag below sorts the uses.
    if (d->kind == DESC_IRD || d->kind == DESC_IPD || d->kind == DESC_ARD)
        return 0;
    int result = 0;
    ForEachUser(d, [&](StmtRecord* s, bool row) {
        // ForEachUser cannot be stopped early, so after a failure the remaining calls do nothing
        // and the first error is kept. An IPD is only ever grown here: with n = 5, one of 3
        // records grows to 5 and one of 7 stays.
        if (row || result != 0 || s->ipd == nullptr || DescCountRecs(s->ipd) >= n)
            return;
        result = DescGrowRecs(s->ipd, n);
    });
    return result;
}

// Unbinds the records above count on every statement that uses d.
void AfterTruncate(DescRecord* d, unsigned oldCount, unsigned count)
{
    ForEachUser(d, [&](StmtRecord* s, bool row) {
        if (d->kind == DESC_IRD || d->kind == DESC_IPD)
            return;
        // Going from 5 records to 2 unbinds 3, 4 and 5. The loop starts above count, so record 0
        // is never touched.
        for (unsigned i = count + 1; i <= oldCount; ++i) {
            if (row)
                DropBinding(s, i);
            else
                DropParam(s, i);
        }
    });
}

SQLRETURN SetHeader(DescRecord* d, int field, SQLPOINTER value, bool* handled)
{
    *handled = true;
    DescData* data = Data(d);
    if (data == nullptr)
        return SetError(d, ERR_S1001);
    const int kind = d->kind;
    // Integer fields arrive in the pointer argument itself, so the pointer is converted, not
    // dereferenced.
    const auto v = reinterpret_cast<SQLULEN>(value);
    switch (field) {
    case SQL_DESC_ARRAY_SIZE: {
        if (kind == DESC_IRD || kind == DESC_IPD)
            return SetError(d, ERR_S1091);
        if (v == 0)
            return SetError(d, ERR_S1107);
        data->arraySize = v;
        SQLRETURN result = SQL_SUCCESS;
        ForEachUser(d, [&](StmtRecord* s, bool row) {
            // Once a statement has failed the rest are skipped; those visited before it keep the
            // new size.
            if (result == SQL_ERROR)
                return;
            if (row) {
                SQLRETURN r = StmtSetOption(s, SQL_ROWSET_SIZE, v);
                // The option call can succeed with a changed value. Its warning is moved from the
                // statement to the descriptor, where the caller will look for it, and the size
                // actually in effect replaces the requested one.
                if (r == SQL_SUCCESS_WITH_INFO) {
                    d->error = s->error;
                    s->error = 0;
                    data->arraySize = ArdArraySize(s);
                }
                // A warning from one statement outlasts a plain success from a later one, and an
                // error replaces it.
                if (r != SQL_SUCCESS)
                    result = r;
            } else if (StmtExecState* ex = StmtExec(s)) {
                // More than one parameter set needs a connection with cn_hasParamOp set; a size of
                // 1 is accepted on any connection.
                if (v > 1 && (s->dbc == nullptr || s->dbc->cn_hasParamOp == 0)) {
                    d->error = ERR_IM001;
                    result = SQL_ERROR;
                    return;
                }
                ex->paramsetSize = v;
            }
        });
        // A failed option call leaves its code on the statement, so the descriptor gets a general
        // error if nothing else set one.
        if (result == SQL_ERROR && d->error == 0)
            d->error = ERR_S1000;
        return result;
    }
    case SQL_DESC_ARRAY_STATUS_PTR:
        data->arrayStatus = static_cast<SQLUSMALLINT*>(value);
        ForEachUser(d, [&](StmtRecord* s, bool row) {
            StmtFetchState* fs = FetchStateOf(s);
            if (fs == nullptr)
                return;
            // The IRD is tested before row because ForEachUser reports it with row true; in the
            // other order its status array would be stored as rowOperation.
            if (kind == DESC_IRD)
                fs->rowStatus = data->arrayStatus;
            else if (row && kind != DESC_IPD)
                fs->rowOperation = data->arrayStatus;
            else if (StmtExecState* ex = StmtExec(s))
                (kind == DESC_IPD ? ex->paramStatus : ex->paramOperation) = data->arrayStatus;
        });
        return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
        if (kind == DESC_IRD || kind == DESC_IPD)
            return SetError(d, ERR_S1091);
        data->bindOffset = static_cast<SQLLEN*>(value);
        ForEachUser(d, [&](StmtRecord* s, bool row) {
            if (row) {
                if (StmtFetchState* fs = FetchStateOf(s))
                    fs->bindOffset = data->bindOffset;
            } else if (StmtExecState* ex = StmtExec(s)) {
                ex->paramBindOffset = data->bindOffset;
            }
        });
        return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
        if (kind == DESC_IRD || kind == DESC_IPD)
            return SetError(d, ERR_S1091);
        data->bindType = static_cast<SQLINTEGER>(v);
        ForEachUser(d, [&](StmtRecord* s, bool row) {
            // The value goes to the places GetHeader reads it back from: the statement option for
            // rows, the execution state for parameters.
            if (row)
                s->options[SO_BIND_TYPE] = static_cast<uint32_t>(v);
            else if (StmtExecState* ex = StmtExec(s))
                ex->paramBindType = static_cast<uint32_t>(v);
        });
        return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        // The mirror of the array size: only the implementation descriptors have this pointer,
        // rows fetched for the IRD and parameter sets processed for the IPD.
        if (kind != DESC_IRD && kind != DESC_IPD)
            return SetError(d, ERR_S1091);
        data->rowsProcessed = static_cast<SQLULEN*>(value);
        ForEachUser(d, [&](StmtRecord* s, bool) {
            if (kind == DESC_IRD) {
                if (StmtFetchState* fs = FetchStateOf(s))
                    fs->rowsFetchedPtr = data->rowsProcessed;
            } else if (StmtExecState* ex = StmtExec(s)) {
                ex->rowsProcessed = data->rowsProcessed;
            }
        });
        return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
        if (kind == DESC_IRD)
            return SetError(d, ERR_S1016);
        // The count is a signed 16-bit value carried in the pointer. Going through intptr_t keeps
        // the sign, so -1 stays negative and is refused rather than becoming a huge unsigned
        // count.
        const auto n = static_cast<SQLSMALLINT>(reinterpret_cast<intptr_t>(value));
        if (n < 0)
            return SetError(d, ERR_07009);
        // Read before anything changes: after DescTruncate the descriptor no longer knows which
        // records AfterTruncate has to unbind.
        const unsigned old = DescCountRecs(d);
        // Growth changes no existing binding, so only the IPDs have to keep up. An unchanged count
        // goes on to the truncating path, where the unbinding loop has nothing to do.
        if (static_cast<unsigned>(n) > old) {
            if (int rc = DescGrowRecs(d, static_cast<unsigned>(n)))
                return SetError(d, static_cast<uint32_t>(rc));
            if (int rc = GrowIpds(d, static_cast<unsigned>(n)))
                return SetError(d, static_cast<uint32_t>(rc));
            return SQL_SUCCESS;
        }
        // A bound bookmark column (record 0) stays bound.
        DescTruncate(d, static_cast<unsigned>(n));
        AfterTruncate(d, old, static_cast<unsigned>(n));
        return SQL_SUCCESS;
    }
    default:
        *handled = false;
        return SQL_SUCCESS;
    }
}

// Re-applies record rec of d to every statement that has it in force.
SQLRETURN Follow(DescRecord* d, unsigned rec)
{
    SQLRETURN result = SQL_SUCCESS;
    ForEachUser(d, [&](StmtRecord* s, bool row) {
        // Stops at the first failure in effect: later statements are not re-applied, and their
        // result cannot overwrite the error.
        if (result == SQL_ERROR)
            return;
        int rc = 0;
        // The IPD is tested before row because it arrives with row false; the last branch would
        // otherwise take d for the APD. It has no buffers of its own, so it is applied together
        // with the statement's current APD, and there is no parameter 0.
        if (d->kind == DESC_IPD) {
            // The parameter follows its IPD record when it is bound.
            if (s->curApd != nullptr && rec > 0 && rec <= DescCountRecs(s->curApd))
                rc = ApplyApdRec(s, s->curApd, rec);
        } else if (d->kind == DESC_IRD) {
            return;
        } else if (row) {
            rc = ApplyArdRec(s, d, rec);
        } else {
            rc = ApplyApdRec(s, d, rec);
        }
        if (rc != 0) {
            // The application asked about the descriptor, but the apply functions report on the
            // statement. Its code is copied over, and rc is used when the statement holds none.
            d->error = s->error != 0 ? s->error : static_cast<uint32_t>(rc);
            result = SQL_ERROR;
        }
    });
    return result;
}

// Refuses a record field the descriptor's kind does not take, before anything grows.
uint32_t CheckRecField(int field, int kind, bool app, int sv)
{
    switch (field) {
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_OCTET_LENGTH:
    // Let through for every kind, the IPD included, because DescSetField answers that case itself
    // without storing anything.
    case SQL_DESC_DATA_PTR:
        break;
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_NAME:
        if (app)
            return ERR_S1091;
        break;
    case SQL_DESC_UNNAMED:
        // The only value that has an effect is SQL_UNNAMED. A 0 is accepted but changes nothing,
        // as a record becomes named by being given a name.
        if (app || (sv != 0 && sv != SQL_UNNAMED))
            return ERR_S1091;
        break;
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_INDICATOR_PTR:
        if (kind == DESC_IPD)
            return ERR_S1091;
        break;
    default:
        return ERR_IM001;
    }
    return 0;
}

// The name a descriptor record is given, in UTF-8 from either width.
std::string DescNameOf(SQLPOINTER value, SQLLEN length, int width)
{
    std::string name;
    // Callers must pass a non-null value and a length that is SQL_NTS or not negative;
    // DescSetField refuses other lengths, which would turn into huge sizes in the casts below.
    if (width == 'W') {
        const auto* w = static_cast<const char16_t*>(value);
        // The length is in bytes also for wide text, so it is halved to get UTF-16 units: 10 bytes
        // are 5 units.
        const size_t units = length == SQL_NTS ? u16_strlen(w) : static_cast<size_t>(length) / 2;
        // Sized twice: first to the computed UTF-8 length, to give the conversion room to write,
        // then to the number of bytes it wrote.
        name.resize(utf16_utf8_length(w, units));
        name.resize(utf16_to_utf8(w, units, name.data(), name.size(), nullptr));
    } else {
        const auto* a = static_cast<const char*>(value);
        name = length == SQL_NTS ? std::string(a) : std::string(a, static_cast<size_t>(length));
    }
    return name;
}

// Writes one record field of f (already checked and grown to).
SQLRETURN SetRecField(DescRecord* d, DescField* f, int field, SQLPOINTER value, SQLLEN length, int width)
{
    const int kind = d->kind;
    const auto v = reinterpret_cast<SQLULEN>(value);
    // Small fields use the low 16 bits with their sign, so a type of -9 stays -9 here while v
    // holds it as a large unsigned number.
    const auto sv = static_cast<int>(static_cast<SQLSMALLINT>(reinterpret_cast<intptr_t>(value)));
    switch (field) {
    case SQL_DESC_TYPE:
        // A type of 0 leaves the record's type fields as they are.
        if (sv != 0)
            if (uint32_t e = SetType(f, sv, false))
                return SetError(d, e);
        break;
    case SQL_DESC_CONCISE_TYPE:
        // A concise type of 0 runs the rules again for the type the record already has. If it has
        // none either, a refusal from SetType is ignored, since no type was asked for.
        if (uint32_t e = SetType(f, sv != 0 ? sv : f->conciseType, true); e != 0 && (sv != 0 || f->conciseType != 0))
            return SetError(d, e);
        // A parameter that gets a type also needs a direction: input, unless one was set before.
        if (kind == DESC_IPD && sv != 0)
            f->paramType = f->paramType != 0 ? f->paramType : SQL_PARAM_INPUT;
        break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        f->dtPrecision = static_cast<uint32_t>(v);
        break;
    case SQL_DESC_NUM_PREC_RADIX:
        f->radix = static_cast<uint32_t>(v);
        break;
    case SQL_DESC_PARAMETER_TYPE:
        if (sv != 0) {
            // Only the three plain directions are taken; 0 leaves the current one alone.
            if (sv != SQL_PARAM_INPUT && sv != SQL_PARAM_OUTPUT && sv != SQL_PARAM_INPUT_OUTPUT)
                return SetError(d, ERR_S1009);
            f->paramType = static_cast<int16_t>(sv);
        }
        break;
    case SQL_DESC_LENGTH:
        f->length = static_cast<uint32_t>(v);
        break;
    case SQL_DESC_PRECISION:
        f->precision = static_cast<int16_t>(sv);
        break;
    case SQL_DESC_SCALE:
        f->scale = static_cast<int16_t>(sv);
        break;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        f->dtCode = static_cast<int16_t>(sv);
        if (sv != 0) {
            // The concise type is the code plus a base: SQL_DATETIME with code 3 gives 93,
            // SQL_INTERVAL with code 2 gives 102. The verbose type must therefore be set before
            // the code; with any other type the concise type does not change.
            if (f->type == SQL_DATETIME)
                f->conciseType = static_cast<int16_t>(sv + 90);
            else if (f->type == SQL_INTERVAL)
                f->conciseType = static_cast<int16_t>(sv + 100);
        }
        break;
    case SQL_DESC_OCTET_LENGTH:
        // Cut to 32 bits and then read as signed, so that a negative length such as -3 comes out
        // as -3.
        f->octetLength = static_cast<int32_t>(static_cast<uint32_t>(v));
        break;
    case SQL_DESC_OCTET_LENGTH_PTR:
        f->octetLengthPtr = static_cast<SQLLEN*>(value);
        break;
    case SQL_DESC_INDICATOR_PTR:
        f->indicatorPtr = static_cast<SQLLEN*>(value);
        break;
    case SQL_DESC_DATA_PTR:
        f->dataPtr = value;
        break;
    case SQL_DESC_NAME:
        // A null pointer keeps the present name. An empty string clears it but does not mark the
        // record as named.
        if (value != nullptr) {
            const std::string name = DescNameOf(value, length, width);
            f->name = name;
            if (!name.empty())
                f->unnamed = SQL_NAMED;
        }
        break;
    case SQL_DESC_UNNAMED:
        if (sv != 0)
            f->unnamed = SQL_UNNAMED;
        break;
    default:
        break;
    }
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN DescSetField(DescRecord* d, int rec, int field, SQLPOINTER value, SQLLEN length, int width)
{
    d->error = 0;
    TraceDescKind(d);
    // Tested before the descriptor's kind, so a read-only field gives ERR_S1091 on an IRD too,
    // where other record fields give ERR_S1016.
    if (ReadOnlyField(field))
        return SetError(d, ERR_S1091);
    bool handled = false;
    SQLRETURN r = SetHeader(d, field, value, &handled);
    if (handled)
        return r;
    const int kind = d->kind;
    if (kind == DESC_IRD)
        return SetError(d, ERR_S1016);
    // Record 0 is the bookmark column, so only an ARD takes it, or a user descriptor, which can be
    // used as one. The upper limit is tested before records are added up to rec.
    if (rec < 0 || rec > static_cast<int>(kDescMaxRecs) || (rec == 0 && kind != DESC_ARD && kind != DESC_USER))
        return SetError(d, ERR_07009);
    const bool app = IsApp(d);
    const auto sv = static_cast<int>(static_cast<SQLSMALLINT>(reinterpret_cast<intptr_t>(value)));
    // Check the field before growing anything.
    if (uint32_t e = CheckRecField(field, kind, app, sv))
        return SetError(d, e);
    // Nothing is stored and no record is added: an IPD has no data buffer, and the write simply
    // succeeds.
    if (field == SQL_DESC_DATA_PTR && kind == DESC_IPD)
        return SQL_SUCCESS;
    if (field == SQL_DESC_NAME && value != nullptr && length < 0 && length != SQL_NTS)
        return SetError(d, ERR_S1090);
    const auto n = static_cast<unsigned>(rec);
    // A write to a record past the count creates it, so this has to come before DescGetRec.
    // Statements using d as APD get matching IPD records before the parameter is applied.
    if (n > DescCountRecs(d)) {
        if (int rc = DescGrowRecs(d, n))
            return SetError(d, static_cast<uint32_t>(rc));
        if (int rc = GrowIpds(d, n))
            return SetError(d, static_cast<uint32_t>(rc));
    }
    DescField* f = DescGetRec(d, n);
    if (f == nullptr)
        return SetError(d, ERR_S1001);
    // Any field but the pointers withdraws the data pointer of an
    // application record (ODBC's consistency rule): the column or
    // parameter is unbound until the application sets it again.
    if (app && field != SQL_DESC_DATA_PTR && field != SQL_DESC_INDICATOR_PTR && field != SQL_DESC_OCTET_LENGTH_PTR)
        f->dataPtr = nullptr;
    if (SQLRETURN r2 = SetRecField(d, f, field, value, length, width); r2 != SQL_SUCCESS)
        return r2;
    // Only this step makes the change reach the statements, including a withdrawn data pointer.
    // Writing the precision of a bound column thus unbinds it, and a later write of
    // SQL_DESC_DATA_PTR binds it again with the new precision, so the data pointer is the field to
    // set last.
    return Follow(d, n);
}
