// Descriptor fields: reads of single header and record fields (the IRD from
// the result descriptions, the IPD from the parameter descriptions or its
// records, the application descriptors from their records).
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/optvalue.h"
#include "stmt/stmt_desc_fields_int.h"

using namespace descf;

namespace {

// Answers reads of a single descriptor field. DescGetField is the entry: it clears the
// descriptor's error, offers the field to GetHeader, and looks at the record number only when
// GetHeader reports that the field is not a header field. IRD records then go to GetIrdField,
// which reads the result column descriptions of the statement; the other kinds answer from their
// own records, and an IPD record without a type falls back on the statement's parameter
// descriptions. Values leave through PutNum, PutPtr and PutText, failures through SetError on the
// descriptor. AgentColumnU32 fetches a column attribute straight from the agent and releases what
// it was given.
SQLRETURN GetHeader(DescRecord* d, int field, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen, bool* handled)
{
    *handled = true;
    DescData* data = Data(d);
    if (data == nullptr)
        return SetError(d, ERR_S1001);
    bool row = false;
    StmtRecord* s = InForce(d, &row);
    const int kind = d->kind;
    // ForEachUser reports an IRD with row true and an IPD with row false, so row alone does not
    // tell an application descriptor from an implementation one. Without the kind tests an IPD
    // would answer its status pointer from paramOperation instead of paramStatus.
    const bool ard = s != nullptr && row && kind != DESC_IRD;
    const bool apd = s != nullptr && !row && kind != DESC_IPD;
    switch (field) {
    case SQL_DESC_ARRAY_SIZE:
        if (kind == DESC_IRD || kind == DESC_IPD)
            return SetError(d, ERR_S1091);
        if (ard)
            return PutNum<SQLULEN>(value, outLen, ArdArraySize(s));
        // A statement with no execution state yet has a single parameter set, so the answer is 1.
        if (apd)
            return PutNum<SQLULEN>(value, outLen, s->exec != nullptr ? s->exec->paramsetSize : 1);
        // Reached when no statement has the descriptor in force; the value is then the one
        // SetHeader stored in the descriptor itself.
        return PutNum<SQLULEN>(value, outLen, data->arraySize);
    case SQL_DESC_ARRAY_STATUS_PTR:
        // One field, four meanings: row operations for an ARD, row status for an IRD, parameter
        // operations for an APD, parameter status for an IPD. While the statement lacks the fetch
        // or execution state concerned, the pointer stored in the descriptor is returned.
        if (ard && s->fetch != nullptr)
            return PutPtr(d, value, bufLen, outLen, s->fetch->rowOperation);
        if (kind == DESC_IRD && s != nullptr && s->fetch != nullptr)
            return PutPtr(d, value, bufLen, outLen, s->fetch->rowStatus);
        if (apd && s->exec != nullptr)
            return PutPtr(d, value, bufLen, outLen, s->exec->paramOperation);
        if (kind == DESC_IPD && s != nullptr && s->exec != nullptr)
            return PutPtr(d, value, bufLen, outLen, s->exec->paramStatus);
        return PutPtr(d, value, bufLen, outLen, data->arrayStatus);
    case SQL_DESC_BIND_OFFSET_PTR:
        if (kind == DESC_IRD || kind == DESC_IPD)
            return SetError(d, ERR_S1091);
        if (ard && s->fetch != nullptr)
            return PutPtr(d, value, bufLen, outLen, s->fetch->bindOffset);
        if (apd && s->exec != nullptr)
            return PutPtr(d, value, bufLen, outLen, s->exec->paramBindOffset);
        return PutPtr(d, value, bufLen, outLen, data->bindOffset);
    case SQL_DESC_BIND_TYPE:
        if (kind == DESC_IRD || kind == DESC_IPD)
            return SetError(d, ERR_S1091);
        // The row bind type is a statement option and needs no fetch state, while the parameter
        // bind type exists only with an execution state.
        if (ard)
            return PutNum<SQLINTEGER>(value, outLen, static_cast<SQLINTEGER>(s->options[SO_BIND_TYPE]));
        if (apd && s->exec != nullptr)
            return PutNum<SQLINTEGER>(value, outLen, static_cast<SQLINTEGER>(s->exec->paramBindType));
        return PutNum<SQLINTEGER>(value, outLen, data->bindType);
    case SQL_DESC_ROWS_PROCESSED_PTR:
        // Taken from the statement's state alone: without a statement or that state the answer is
        // a null pointer.
        if (kind == DESC_IRD)
            return PutPtr(d, value, bufLen, outLen,
                          s != nullptr && s->fetch != nullptr ? s->fetch->rowsFetchedPtr : nullptr);
        if (kind == DESC_IPD)
            return PutPtr(d, value, bufLen, outLen,
                          s != nullptr && s->exec != nullptr ? s->exec->rowsProcessed : nullptr);
        return SetError(d, ERR_S1091);
    case SQL_DESC_COUNT:
        // An IRD keeps no count of its own. It is the number of result columns, which
        // StmtEnsureColumns may have to obtain first and can fail to; with no statement it is 0.
        // The bookmark, record 0, is not counted.
        if (kind == DESC_IRD) {
            uint16_t n = 0;
            const ColDesc* cols = nullptr;
            if (s != nullptr) {
                int rc = StmtEnsureColumns(s, &n, &cols);
                if (rc != 0)
                    return SetError(d, static_cast<uint32_t>(rc));
            }
            return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(n));
        }
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(DescCountRecs(d)));
    case SQL_DESC_ALLOC_TYPE:
        return PutNum<SQLSMALLINT>(value, outLen,
                                   d->alloc == DESC_IMPLICIT ? SQL_DESC_ALLOC_AUTO : SQL_DESC_ALLOC_USER);
    default:
        *handled = false;
        // The return code means nothing here; handled being false tells DescGetField to go on to
        // the record fields.
        return SQL_SUCCESS;
    }
}

SQLRETURN GetIrdField(DescRecord* d, StmtRecord* s, int rec, int field, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen,
                      int width)
{
    uint16_t n = 0;
    const ColDesc* cols = nullptr;
    int rc = StmtEnsureColumns(s, &n, &cols);
    if (rc != 0)
        return SetError(d, static_cast<uint32_t>(rc));
    // Records run from 1 to n and a read past the last one is SQL_NO_DATA, not an error. Record 0
    // passes even when n is 0.
    if (rec > n)
        return SQL_NO_DATA;
    // The bookmark has no column description, so its fields are fixed here as an 8-byte binary
    // column. A field not listed leaves this switch and is answered by the general one below.
    if (rec == 0) {
        switch (field) {
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_TYPE:
            return PutNum<SQLSMALLINT>(value, outLen, SQL_BINARY);
        case SQL_DESC_LENGTH:
            return PutNum<SQLULEN>(value, outLen, 8);
        case SQL_DESC_OCTET_LENGTH:
        case SQL_DESC_DISPLAY_SIZE:
            return PutNum<SQLLEN>(value, outLen, 8);
        case SQL_DESC_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
            return PutText(d, value, bufLen, outLen, "BOOKMARK", width);
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_CASE_SENSITIVE:
            return PutNum<SQLSMALLINT>(value, outLen, 1);
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME:
            return PutText(d, value, bufLen, outLen, "", width);
        default:
            break;
        }
    }
    static const ColDesc kBookmark{};
    // Record 3 is cols[2]. Record 0 would index cols at -1, so it reads an empty static
    // description instead.
    const ColDesc& c = rec == 0 ? kBookmark : cols[rec - 1];
    // The bookmark's type is set by hand so that fields derived from the type, such as the radix,
    // treat it as binary rather than by the type in the empty description.
    const int t = rec == 0 ? SQL_BINARY : c.sql_type;
    auto label = [&]() -> const char* { return c.label != nullptr && c.label[0] != '\0' ? c.label : c.name; };
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(t));
    case SQL_DESC_TYPE:
        // The description holds only the concise type; the verbose type and the interval code are
        // worked out from it on each read.
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(VerboseOf(t)));
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(CodeOf(t)));
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        return PutNum<SQLINTEGER>(value, outLen, 0);
    case SQL_DESC_LENGTH:
        return PutNum<SQLULEN>(value, outLen, LengthOf(c));
    case SQL_DESC_OCTET_LENGTH:
        return PutNum<SQLLEN>(value, outLen, OctetOfDesc(c));
    case SQL_DESC_PRECISION:
        return PutNum<SQLSMALLINT>(value, outLen, PrecisionOf(c));
    case SQL_DESC_SCALE:
        // Only SQL_NUMERIC (2) and SQL_DECIMAL (3) have a scale here; other types give 0 whatever
        // decimal_digits holds.
        return PutNum<SQLSMALLINT>(value, outLen, t == 2 || t == 3 ? c.decimal_digits : static_cast<int16_t>(0));
    case SQL_DESC_NUM_PREC_RADIX:
        return PutNum<SQLINTEGER>(value, outLen, RadixOf(t));
    case SQL_DESC_NULLABLE:
        // Nullability sits in the low four bits of flags, and the mask keeps the other bits out of
        // the answer: flags of 0x12 give 2.
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(c.flags & 0xF));
    case SQL_DESC_NAME:
        return PutText(d, value, bufLen, outLen, c.name, width);
    case SQL_DESC_UNNAMED:
        return PutNum<SQLSMALLINT>(value, outLen, c.name[0] != '\0' ? SQL_NAMED : SQL_UNNAMED);
    case SQL_DESC_LABEL:
        return PutText(d, value, bufLen, outLen, label(), width);
    case SQL_DESC_BASE_COLUMN_NAME:
        // Falls back in steps: the base column if the description has one, else the label, else
        // the column name.
        return PutText(d, value, bufLen, outLen,
                       c.base_column != nullptr && c.base_column[0] != '\0' ? c.base_column : label(), width);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
        return PutText(d, value, bufLen, outLen, c.table, width);
    case SQL_DESC_SCHEMA_NAME:
        return PutText(d, value, bufLen, outLen, c.schema, width);
    case SQL_DESC_CATALOG_NAME:
        return PutText(d, value, bufLen, outLen, c.catalog, width);
    case SQL_DESC_DISPLAY_SIZE:
        // A display size of 0 counts as not given, and the column size is reported in its place.
        return PutNum<SQLLEN>(value, outLen, c.display_size != 0 ? c.display_size : c.column_size);
    case SQL_DESC_UNSIGNED:
        // Non-numeric types and SQL_BIT (-7) report SQL_TRUE; the remaining numeric types are
        // reported as signed.
        return PutNum<SQLSMALLINT>(value, outLen, NumericType(t) && t != -7 ? SQL_FALSE : SQL_TRUE);
    case SQL_DESC_FIXED_PREC_SCALE:
        // DECIMAL(10,2) gives SQL_TRUE, DECIMAL(10,0) gives SQL_FALSE.
        return PutNum<SQLSMALLINT>(value, outLen, (t == 2 || t == 3) && c.decimal_digits != 0 ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_UPDATABLE:
        return PutNum<SQLSMALLINT>(value, outLen, SQL_ATTR_READWRITE_UNKNOWN);
    case SQL_DESC_AUTO_UNIQUE_VALUE:
        return PutNum<SQLINTEGER>(value, outLen, 0);
    case SQL_DESC_CASE_SENSITIVE: {
        // The agent's own answer for the column; the type decides when the
        // agent gives none (results of the catalog functions).
        uint32_t agentValue = 0;
        const bool fromAgent = rec > 0 && AgentColumnU32(s, rec, SQL_COLUMN_CASE_SENSITIVE, &agentValue);
        // A nonzero agent value is brought to 1, so the caller sees 0 or 1 from either source.
        return PutNum<SQLINTEGER>(value, outLen, fromAgent ? (agentValue != 0 ? 1 : 0) : (CharType(t) ? 1 : 0));
    }
    case SQL_DESC_SEARCHABLE: {
        // Character types (1, 12, -8, -9) can be used in any predicate, binary types (-2, -3, -4)
        // in none, long character types (-1, -10) only with LIKE, and the rest in all predicates
        // but LIKE.
        int v = t == -9 || t == -8 || t == 1 || t == 12 ? SQL_SEARCHABLE
                : t == -4 || t == -3 || t == -2         ? SQL_PRED_NONE
                : t == -1 || t == -10                   ? SQL_PRED_CHAR
                                                        : SQL_PRED_BASIC;
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(v));
    }
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: {
        char buf[256] = "";
        SQLLEN len = 0;
        // These are column numbers of the SQLGetTypeInfo result: 1 is TYPE_NAME, 4 LITERAL_PREFIX
        // and 5 LITERAL_SUFFIX.
        const uint16_t col = field == SQL_DESC_TYPE_NAME ? 1 : field == SQL_DESC_LITERAL_PREFIX ? 4 : 5;
        // The concise interval types 101 to 113 share one lookup under the verbose type
        // SQL_INTERVAL (10), so 103 is looked up as 10. Other types are looked up as they are.
        const int lookup = t >= 101 && t <= 113 ? 10 : t;
        int r = GetTypeInfoValue(s->dbc, col, static_cast<uint16_t>(lookup), buf, sizeof buf, &len);
        if (r == -1)
            return SetError(d, ERR_S1000);
        // A negative length, such as SQL_NULL_DATA, means there is no value; clearing the buffer
        // makes the caller get an empty string instead of leftover text.
        if (len < 0)
            buf[0] = '\0';
        return PutText(d, value, bufLen, outLen, buf, width);
    }
    case SQL_DESC_LOCAL_TYPE_NAME:
        return PutText(d, value, bufLen, outLen, "", width);
    case SQL_DESC_ROWVER:
        return PutNum<SQLSMALLINT>(value, outLen, 0);
    // Known fields that a result column does not have give ERR_S1091, while field numbers unknown
    // to this switch give ERR_IM001.
    case SQL_DESC_DATA_PTR:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_PARAMETER_TYPE:
        return SetError(d, ERR_S1091);
    default:
        return SetError(d, ERR_IM001);
    }
}

}  // namespace

// A numeric column attribute as the agent gives it per column (slot 51: the
// compacted list holds an every-column value under column 0 and the columns
// that differ from it). False when the agent has no such list or no value.
bool AgentColumnU32(StmtRecord* s, int column, int16_t id, uint32_t* out)
{
    // On each path that returns false *out is left untouched, so a caller must test the result
    // before using the value.
    if (!OpHas(s->agent, &OpTable::DescribeColumnsEx))
        return false;
    // After a successful call both lists are this function's to release, which it does below
    // whether or not the attribute was found.
    uint16_t n = 0;
    uint16_t entries = 0;
    ColDesc* cols = nullptr;
    OptionValue* attrs = nullptr;
    if (OpCall(s->agent, &OpTable::DescribeColumnsEx, s->agentCursor, &n, &entries, &cols, &attrs) != 0)
        return false;
    // Both candidates are collected in one pass, so the order of the entries does not matter. With
    // value 1 under column 0 and value 0 under column 3, column 3 gets 0 and column 2 gets 1.
    const OptionValue* every = nullptr;
    const OptionValue* own = nullptr;
    for (uint16_t i = 0; i < entries; ++i) {
        const OptionValue& e = attrs[i];
        if (e.id != id || e.kind == 0)
            continue;
        if (e.column == column)
            own = &e;
        else if (e.column == 0)
            every = &e;
    }
    const OptionValue* found = own != nullptr ? own : every;
    // The value has to be copied out before the loop below frees the entries.
    if (found != nullptr)
        *out = found->value.u32;
    // Each entry is released before the array that holds it; the column list goes through
    // ColDesc_Free, which needs the count.
    for (uint16_t i = 0; i < entries; ++i)
        OPT_FreeValue(&attrs[i]);
    free(attrs);
    ColDesc_Free(cols, n);
    return found != nullptr;
}

SQLRETURN DescGetField(DescRecord* d, int rec, int field, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen, int width)
{
    d->error = 0;
    TraceDescKind(d);
    bool handled = false;
    // Header fields are settled before rec is looked at, so they can be read with any record
    // number.
    SQLRETURN r = GetHeader(d, field, value, bufLen, outLen, &handled);
    if (handled)
        return r;
    const int kind = d->kind;
    // Record 0 is the bookmark, which only rows have; parameters count from 1. A user descriptor
    // is let through, as it can serve as an ARD.
    if (rec < 0 || (rec == 0 && (kind == DESC_IPD || kind == DESC_APD)))
        return SetError(d, ERR_07009);
    if (kind == DESC_IRD) {
        if (d->stmt == nullptr)
            return SetError(d, ERR_S1000);
        return GetIrdField(d, d->stmt, rec, field, value, bufLen, outLen, width);
    }
    // rec is not negative here, so the cast keeps its value. A read never grows the descriptor,
    // unlike a write: a record past the count is SQL_NO_DATA.
    if (static_cast<unsigned>(rec) > DescCountRecs(d))
        return SQL_NO_DATA;
    DescField* f = DescGetRec(d, static_cast<unsigned>(rec));
    if (f == nullptr)
        return SetError(d, ERR_S1000);
    const bool app = IsApp(d);
    // The IPD answers from the parameter descriptions where the statement has
    // them and the record was never described by the application.
    const ColDesc* pd = nullptr;
    // A concise type of 0 marks a record without a description. The test against parCount is
    // needed because the IPD can hold more records than there are described parameters, and
    // pars[rec - 1] would then run past the array.
    if (kind == DESC_IPD && f->conciseType == 0 && d->stmt != nullptr && d->stmt->exec != nullptr &&
        d->stmt->exec->pars != nullptr && static_cast<unsigned>(rec) <= d->stmt->exec->parCount)
        pd = &d->stmt->exec->pars[rec - 1];
    const int t = pd != nullptr ? pd->sql_type : f->conciseType;
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(t));
    case SQL_DESC_TYPE:
        // A record keeps the verbose type and the code as separate fields because they can be
        // written one at a time; a parameter description has only the concise type to derive them
        // from.
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(pd != nullptr ? VerboseOf(t) : f->type));
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(pd != nullptr ? CodeOf(t) : f->dtCode));
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        return PutNum<SQLINTEGER>(value, outLen, static_cast<SQLINTEGER>(f->dtPrecision));
    case SQL_DESC_LENGTH:
        return PutNum<SQLULEN>(value, outLen, pd != nullptr ? LengthOf(*pd) : f->length);
    case SQL_DESC_OCTET_LENGTH:
        return PutNum<SQLLEN>(value, outLen, pd != nullptr ? OctetOfDesc(*pd) : f->octetLength);
    case SQL_DESC_PRECISION:
        return PutNum<SQLSMALLINT>(value, outLen, pd != nullptr ? PrecisionOf(*pd) : f->precision);
    case SQL_DESC_SCALE:
        return PutNum<SQLSMALLINT>(value, outLen,
                                   pd != nullptr ? (t == 2 || t == 3 ? pd->decimal_digits : int16_t{0}) : f->scale);
    case SQL_DESC_NUM_PREC_RADIX:
        // A radix of 0 in the record means none was set, and the type decides; a nonzero one is
        // returned as written.
        return PutNum<SQLINTEGER>(value, outLen,
                                  static_cast<SQLINTEGER>(pd != nullptr || f->radix == 0 ? RadixOf(t) : f->radix));
    case SQL_DESC_OCTET_LENGTH_PTR:
        // The three buffer pointers exist only in application descriptors; an IPD is refused.
        if (!app)
            return SetError(d, ERR_S1091);
        return PutPtr(d, value, bufLen, outLen, f->octetLengthPtr);
    case SQL_DESC_INDICATOR_PTR:
        if (!app)
            return SetError(d, ERR_S1091);
        return PutPtr(d, value, bufLen, outLen, f->indicatorPtr);
    case SQL_DESC_DATA_PTR:
        if (!app)
            return SetError(d, ERR_S1091);
        return PutPtr(d, value, bufLen, outLen, f->dataPtr);
    case SQL_DESC_NULLABLE:
        // The reverse of the pointers: an application record has no nullability, and a parameter
        // is reported as nullable whatever its type.
        if (app)
            return SetError(d, ERR_S1091);
        return PutNum<SQLSMALLINT>(value, outLen, SQL_NULLABLE);
    case SQL_DESC_PARAMETER_TYPE:
        if (kind != DESC_IPD)
            return SetError(d, ERR_S1091);
        return PutNum<SQLSMALLINT>(value, outLen, f->paramType);
    case SQL_DESC_NAME:
        if (app)
            return SetError(d, ERR_S1091);
        return PutText(d, value, bufLen, outLen, pd != nullptr ? pd->name : f->name.c_str(), width);
    case SQL_DESC_UNNAMED:
        if (app)
            return SetError(d, ERR_S1091);
        return PutNum<SQLSMALLINT>(value, outLen, f->unnamed);
    case SQL_DESC_UNSIGNED:
        if (app)
            return SetError(d, ERR_S1091);
        return PutNum<SQLSMALLINT>(value, outLen, NumericType(t) && t != -7 ? SQL_FALSE : SQL_TRUE);
    case SQL_DESC_FIXED_PREC_SCALE:
        if (app)
            return SetError(d, ERR_S1091);
        return PutNum<SQLSMALLINT>(value, outLen, (t == 2 || t == 3) && f->scale != 0 ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_CASE_SENSITIVE:
        if (app)
            return SetError(d, ERR_S1091);
        return PutNum<SQLINTEGER>(value, outLen, 1);
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME: {
        if (app)
            return SetError(d, ERR_S1091);
        char buf[256] = "";
        // Only the type name is looked up, and only with a statement to supply the connection and
        // a type to look for; otherwise the text stays empty, as it always does for the local type
        // name.
        if (field == SQL_DESC_TYPE_NAME && d->stmt != nullptr && t != 0) {
            SQLLEN len = 0;
            const int lookup = t >= 101 && t <= 113 ? 10 : t;
            if (GetTypeInfoValue(d->stmt->dbc, 1, static_cast<uint16_t>(lookup), buf, sizeof buf, &len) == -1)
                return SetError(d, ERR_S1000);
            if (len < 0)
                buf[0] = '\0';
        }
        return PutText(d, value, bufLen, outLen, buf, width);
    }
    // These fields describe result columns, so here they are refused as not applicable, apart from
    // field numbers the switch does not know.
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_ROWVER:
        return SetError(d, ERR_S1091);
    default:
        return SetError(d, ERR_IM001);
    }
}
