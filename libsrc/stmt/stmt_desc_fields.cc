// Descriptor fields: reads and writes of single header and record fields,
// and the re-application of an application descriptor to a statement.
//
// The implicit descriptors are views over the statement: the IRD answers
// from the result descriptions, the IPD from the parameter descriptions (or
// its records), the ARD and APD from their records, which the binding calls
// keep in step; the header fields of an implicit ARD, IRD, APD and IPD in
// force are the statement's own settings (rowset size, bind type and
// offset, status and count pointers). A write to an application descriptor
// re-binds the column or parameter of every statement that uses it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_pro9/drv_pro9.h"
#include "scrs/scrs.h"
#include "stmt/stmt_desc.h"
#include "stmt/stmt_exec.h"
#include "stmt/stmt_fetch.h"
#include "util/util.h"

namespace {

bool IsApp(const DescRecord* d) { return d->kind == DESC_ARD || d->kind == DESC_APD || d->kind == DESC_USER; }

// Statements that have d in force as ARD (row true) or APD.
template <typename Fn>
void ForEachUser(DescRecord* d, Fn fn)
{
    if (d->alloc == DESC_IMPLICIT) {
        StmtRecord* s = d->stmt;
        if (s == nullptr)
            return;
        if (d->kind == DESC_ARD && s->curArd == d)
            fn(s, true);
        else if (d->kind == DESC_APD && s->curApd == d)
            fn(s, false);
        else if (d->kind == DESC_IRD || d->kind == DESC_IPD)
            fn(s, d->kind == DESC_IRD);
        return;
    }
    // Only statements of the descriptor's connection can have it in force.
    struct Locked {
        Locked() { HT_Lock(&StmtTable); }
        ~Locked() { HT_Unlock(&StmtTable); }
    } locked;
    for (uint32_t i = 0; i < StmtTable.capacity; ++i) {
        if (StmtTable.slots[i].tag == 0)
            continue;
        auto* s = static_cast<StmtRecord*>(StmtTable.slots[i].object);
        if (s == nullptr || s->tag != kTagStmt || s->dbc != d->dbc)
            continue;
        if (s->curArd == d)
            fn(s, true);
        if (s->curApd == d)
            fn(s, false);
    }
}

// The statement that has d in force (first one for a shared user
// descriptor), or null; *row says as which.
StmtRecord* InForce(DescRecord* d, bool* row)
{
    StmtRecord* found = nullptr;
    ForEachUser(d, [&](StmtRecord* s, bool r) {
        if (found == nullptr) {
            found = s;
            *row = r;
        }
    });
    return found;
}

template <typename T>
SQLRETURN PutNum(SQLPOINTER value, SQLLEN* outLen, T v)
{
    if (value != nullptr)
        memcpy(value, &v, sizeof v);
    if (outLen != nullptr)
        *outLen = sizeof v;
    return SQL_SUCCESS;
}

SQLRETURN PutPtr(DescRecord* d, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen, const void* p)
{
    // A length that names a buffer too small for a pointer is refused; 0
    // and the SQL_IS_* codes leave the length to the field.
    if (bufLen > 0 && bufLen < static_cast<SQLLEN>(sizeof(void*)))
        return SetError(d, ERR_S1009);
    return PutNum<const void*>(value, outLen, p);
}

SQLRETURN PutText(DescRecord* d, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen, const char* text, int width)
{
    long full = 0;
    int r = TextOut(text != nullptr ? text : "", SQL_NTS, value, static_cast<long>(bufLen), TU_BYTES, width, &full);
    if (r < 0)
        return SetError(d, ERR_S1090);
    if (outLen != nullptr)
        *outLen = full;
    if (r == 1) {
        d->error = ERR_01004;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

int VerboseOf(int t)
{
    if (t == 9 || t == 10 || t == 11 || (t >= 91 && t <= 93))
        return SQL_DATETIME;
    if (t >= 101 && t <= 113)
        return SQL_INTERVAL;
    return t;
}

int CodeOf(int t)
{
    if (t == 9 || t == 91)
        return 1;
    if (t == 10 || t == 92)
        return 2;
    if (t == 11 || t == 93)
        return 3;
    if (t >= 101 && t <= 113)
        return t - 100;
    return 0;
}

int RadixOf(int t)
{
    if ((t >= -28 && t <= -25) || (t >= -18 && t <= -15) || t == -6 || t == -5 || (t >= 2 && t <= 5))
        return 10;
    if (t >= 6 && t <= 8)
        return 2;
    return 0;
}

bool CharType(int t) { return t == -10 || t == -9 || t == -8 || t == -1 || t == 1 || t == 12; }
bool NumericType(int t) { return (t >= 2 && t <= 8) || t == -5 || t == -6 || t == -7; }

SQLULEN LengthOf(const ColDesc& c)
{
    const int t = c.sql_type;
    if (t == -10 || t == -4 || t == -1)
        return 0;
    if ((t >= -28 && t <= -25) || (t >= -18 && t <= -15) || (t >= -9 && t <= -2) || (t >= 1 && t <= 12) ||
        (t >= 91 && t <= 93) || (t >= 101 && t <= 113))
        return c.column_size;
    return 0;
}

SQLLEN OctetOf(int t, SQLLEN size)
{
    switch (t) {
    case -28:
    case -26:
    case -7:
    case -6:
        return 1;
    case -27:
    case -25:
    case -5:
        return 20;
    case -18:
    case -16:
    case 4:
    case 7:
        return 4;
    case -17:
    case -15:
    case 5:
        return 2;
    case -10:
    case -9:
    case -8:
    case -4:
    case -3:
    case -2:
    case -1:
    case 1:
    case 12:
        return size;
    case 2:
    case 3:
        return size + 2;
    case 6:
    case 8:
        return 8;
    case 9:
    case 10:
    case 91:
    case 92:
        return 6;
    case 11:
    case 93:
        return 16;
    default:
        return t >= 101 && t <= 113 ? 34 : 0;
    }
}

SQLLEN OctetOfDesc(const ColDesc& c)
{
    SQLLEN size = c.column_size;
    if (c.sql_type == -10 || c.sql_type == -9 || c.sql_type == -8)
        size *= 2;
    return OctetOf(c.sql_type, size);
}

SQLSMALLINT PrecisionOf(const ColDesc& c)
{
    const int t = c.sql_type;
    if (NumericType(t))
        return static_cast<SQLSMALLINT>(c.column_size);
    if (t == 10 || t == 11 || t == 92 || t == 93 || t == 106)
        return c.decimal_digits;
    return 0;
}

// The IPD's column size and decimal digits of a parameter, as the binding
// stores them in the IPD record (one mapping both ways).
void IpdSizeDigits(const DescField& i, SQLULEN* size, int* digits)
{
    *digits = 0;
    switch (i.conciseType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        *size = static_cast<SQLULEN>(i.precision);
        *digits = i.scale;
        return;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        *size = static_cast<SQLULEN>(i.precision);
        return;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case 106:
    case 110:
    case 112:
    case 113:
        *size = i.length;
        *digits = i.precision;
        return;
    default:
        *size = i.length;
        return;
    }
}

// Consistency rules of the type fields. concise true: v is a concise type.
// 0, or ERR_S1092 for a type the rules do not know.
uint32_t SetType(DescField* r, int v, bool concise)
{
    if (v == SQL_C_DEFAULT) {
        r->type = SQL_C_DEFAULT;
        r->conciseType = SQL_C_DEFAULT;
        return 0;
    }
    if (!concise && (v == 11 || (v >= 91 && v <= 93) || (v >= 101 && v <= 113)))
        return ERR_S1092;
    if (!concise && v == SQL_DATETIME) {
        r->type = SQL_DATETIME;
        if (r->dtCode >= 1 && r->dtCode <= 3) {
            r->conciseType = static_cast<int16_t>(90 + r->dtCode);
            r->precision = r->dtCode == 3 ? 6 : 0;
        }
        return 0;
    }
    if (!concise && v == SQL_INTERVAL) {
        r->type = SQL_INTERVAL;
        if (r->dtCode >= 1 && r->dtCode <= 13) {
            r->conciseType = static_cast<int16_t>(100 + r->dtCode);
            r->dtPrecision = 2;
            if (r->dtCode == 6 || r->dtCode == 10 || r->dtCode == 12 || r->dtCode == 13)
                r->precision = 6;
        }
        return 0;
    }
    if (concise && (v == 9 || v == 10 || v == 11 || (v >= 91 && v <= 93))) {
        r->conciseType = static_cast<int16_t>(v);
        r->type = SQL_DATETIME;
        r->dtCode = static_cast<int16_t>(CodeOf(v));
        r->precision = r->dtCode == 3 ? 6 : 0;
        return 0;
    }
    if (concise && v >= 101 && v <= 113) {
        r->conciseType = static_cast<int16_t>(v);
        r->type = SQL_INTERVAL;
        r->dtCode = static_cast<int16_t>(v - 100);
        r->dtPrecision = 2;
        if (v == 106 || v == 110 || v == 112 || v == 113)
            r->precision = 6;
        return 0;
    }
    const bool fixed = v == 2 || v == 3 || v == 6 || v == 7 || (v >= -28 && v <= -25) || (v >= -18 && v <= -15) ||
                       (v >= -7 && v <= -2) || v == 4 || v == 5 || v == 8 || CharType(v);
    if (!fixed)
        return ERR_S1092;
    r->type = static_cast<int16_t>(v);
    r->conciseType = static_cast<int16_t>(v);
    if (concise)
        r->dtCode = 0;
    if (v == 2 || v == 3) {
        r->scale = 0;
        r->precision = 38;
    } else if (v == 6) {
        r->precision = 53;
    } else if (v == 7) {
        r->precision = 24;
    } else if (CharType(v)) {
        r->length = 1;
        r->precision = 0;
    }
    return 0;
}

ColumnBinding* FindBinding(StmtRecord* s, unsigned col)
{
    if (s->fetch == nullptr)
        return nullptr;
    for (ColumnBinding& b : s->fetch->binds)
        if (b.column == col)
            return &b;
    return nullptr;
}

void DropBinding(StmtRecord* s, unsigned col)
{
    if (s->fetch == nullptr)
        return;
    auto& v = s->fetch->binds;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].column == col) {
            v.erase(v.begin() + static_cast<long>(i));
            return;
        }
}

void DropParam(StmtRecord* s, unsigned n)
{
    StmtExecState* ex = s->exec;
    if (ex == nullptr || n == 0 || ex->params.size() < n)
        return;
    ex->params[n - 1] = ParamBinding{};
    if (ex->paramDescs.size() >= n)
        ex->paramDescs[n - 1] = SCR_ParamDesc{};
    s->stmtFlags &= static_cast<uint16_t>(~kStmtDescsSent);
}

// Binds (or unbinds) column n of s from record n of its ARD d: 0 or a row
// (on the statement).
int ApplyArdRec(StmtRecord* s, DescRecord* d, unsigned n)
{
    DescField* r = DescGetRec(d, n);
    if (r == nullptr || r->dataPtr == nullptr) {
        DropBinding(s, n);
        return 0;
    }
    DescField saved = *r;
    DescRecord* keep = s->curArd;
    s->curArd = d;
    int rc = StmtBindCol(s, n, saved.conciseType, saved.dataPtr, saved.octetLength, saved.octetLengthPtr);
    s->curArd = keep;
    if (DescField* back = DescGetRec(d, n))
        *back = saved;
    if (rc != 0)
        return SetError(s, static_cast<uint32_t>(rc)), rc;
    if (ColumnBinding* b = FindBinding(s, n)) {
        b->length = saved.octetLengthPtr;
        b->indicator = saved.indicatorPtr;
    }
    return 0;
}

// Binds (or unbinds) parameter n of s from record n of its APD d and IPD.
int ApplyApdRec(StmtRecord* s, DescRecord* d, unsigned n)
{
    if (n == 0)
        return 0;
    DescField* a = DescGetRec(d, n);
    if (a == nullptr || a->dataPtr == nullptr) {
        DropParam(s, n);
        return 0;
    }
    if (s->ipd != nullptr && DescCountRecs(s->ipd) < n && DescGrowRecs(s->ipd, n) != 0)
        return SetError(s, ERR_S1001), static_cast<int>(ERR_S1001);
    DescField* ip = s->ipd != nullptr ? DescGetRec(s->ipd, n) : nullptr;
    DescField ipSaved = ip != nullptr ? *ip : DescField{};
    a = DescGetRec(d, n);
    DescField aSaved = *a;
    SQLULEN size = 0;
    int digits = 0;
    IpdSizeDigits(ipSaved, &size, &digits);
    int sqlType = ipSaved.conciseType;
    if (sqlType == 0 && s->exec != nullptr && s->exec->pars != nullptr && n <= s->exec->parCount)
        sqlType = s->exec->pars[n - 1].sql_type;
    DescRecord* keep = s->curApd;
    s->curApd = d;
    SQLRETURN r = StmtBindParameter(s, n, ipSaved.paramType != 0 ? ipSaved.paramType : SQL_PARAM_INPUT,
                                    aSaved.conciseType, sqlType, size, digits, aSaved.dataPtr, aSaved.octetLength,
                                    aSaved.octetLengthPtr, aSaved.indicatorPtr);
    s->curApd = keep;
    if (DescField* back = DescGetRec(d, n))
        *back = aSaved;
    if (ip != nullptr)
        if (DescField* back = DescGetRec(s->ipd, n))
            *back = ipSaved;
    return r == SQL_ERROR ? static_cast<int>(s->error != 0 ? s->error : ERR_S1000) : 0;
}

DescData* Data(DescRecord* d) { return DescDataOf(d); }

void TraceDescKind(const DescRecord* d)
{
    if (!TraceOn())
        return;
    const char* name = d->alloc != DESC_IMPLICIT ? "USER"
                       : d->kind == DESC_IRD     ? "IRD"
                       : d->kind == DESC_ARD     ? "ARD"
                       : d->kind == DESC_IPD     ? "IPD"
                       : d->kind == DESC_APD     ? "APD"
                                                 : "UNKNOWN_DESC";
    Trace("Descriptor Type: %s", name);
}

// Header value sources of an ARD/APD in force on s.
SQLULEN ArdArraySize(StmtRecord* s) { return s->cursor != nullptr ? s->cursor->rowsetSize : 1; }

}  // namespace

void StmtSaveArdHeader(StmtRecord* stmt)
{
    DescData* d = Data(stmt->ard);
    if (d == nullptr)
        return;
    d->arraySize = ArdArraySize(stmt);
    d->bindType = static_cast<SQLINTEGER>(stmt->options[SO_BIND_TYPE]);
    if (stmt->fetch != nullptr) {
        d->bindOffset = stmt->fetch->bindOffset;
        d->arrayStatus = stmt->fetch->rowOperation;
    }
}

int StmtApplyARD(StmtRecord* stmt, DescRecord* ard)
{
    DescData* d = Data(ard);
    StmtFetchState* fs = FetchStateOf(stmt);
    if (d == nullptr || fs == nullptr)
        return ERR_S1001;
    stmt->options[SO_BIND_TYPE] = static_cast<uint32_t>(d->bindType);
    fs->bindOffset = d->bindOffset;
    fs->rowOperation = d->arrayStatus;
    if (stmt->cursor != nullptr && stmt->cursor->rowsetSize != d->arraySize) {
        SQLRETURN r = StmtSetOption(stmt, SQL_ROWSET_SIZE, d->arraySize);
        if (!SQL_SUCCEEDED(r))
            return ERR_S1000;
    }
    fs->binds.clear();
    const unsigned n = DescCountRecs(ard);
    for (unsigned i = 0; i <= n; ++i) {
        int rc = ApplyArdRec(stmt, ard, i);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int StmtApplyAPD(StmtRecord* stmt, DescRecord* apd)
{
    DescData* d = Data(apd);
    StmtExecState* ex = StmtExec(stmt);
    if (d == nullptr || ex == nullptr)
        return ERR_S1001;
    ex->paramsetSize = d->arraySize != 0 ? d->arraySize : 1;
    ex->paramBindOffset = d->bindOffset;
    ex->paramBindType = static_cast<SQLULEN>(d->bindType);
    ex->paramOperation = d->arrayStatus;
    const unsigned n = DescCountRecs(apd);
    for (unsigned i = 1; i <= n; ++i) {
        int rc = ApplyApdRec(stmt, apd, i);
        if (rc != 0)
            return rc;
    }
    // Parameters above the descriptor's count are no longer bound.
    for (size_t i = n + 1; i <= ex->params.size(); ++i)
        DropParam(stmt, static_cast<unsigned>(i));
    return 0;
}

// ---------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------

namespace {

SQLRETURN GetHeader(DescRecord* d, int field, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen, bool* handled)
{
    *handled = true;
    DescData* data = Data(d);
    if (data == nullptr)
        return SetError(d, ERR_S1001);
    bool row = false;
    StmtRecord* s = InForce(d, &row);
    const int kind = d->kind;
    const bool ard = s != nullptr && row && kind != DESC_IRD;
    const bool apd = s != nullptr && !row && kind != DESC_IPD;
    switch (field) {
    case SQL_DESC_ARRAY_SIZE:
        if (kind == DESC_IRD || kind == DESC_IPD)
            return SetError(d, ERR_S1091);
        if (ard)
            return PutNum<SQLULEN>(value, outLen, ArdArraySize(s));
        if (apd)
            return PutNum<SQLULEN>(value, outLen, s->exec != nullptr ? s->exec->paramsetSize : 1);
        return PutNum<SQLULEN>(value, outLen, data->arraySize);
    case SQL_DESC_ARRAY_STATUS_PTR:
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
        if (ard)
            return PutNum<SQLINTEGER>(value, outLen, static_cast<SQLINTEGER>(s->options[SO_BIND_TYPE]));
        if (apd && s->exec != nullptr)
            return PutNum<SQLINTEGER>(value, outLen, static_cast<SQLINTEGER>(s->exec->paramBindType));
        return PutNum<SQLINTEGER>(value, outLen, data->bindType);
    case SQL_DESC_ROWS_PROCESSED_PTR:
        if (kind == DESC_IRD)
            return PutPtr(d, value, bufLen, outLen,
                          s != nullptr && s->fetch != nullptr ? s->fetch->rowsFetchedPtr : nullptr);
        if (kind == DESC_IPD)
            return PutPtr(d, value, bufLen, outLen,
                          s != nullptr && s->exec != nullptr ? s->exec->rowsProcessed : nullptr);
        return SetError(d, ERR_S1091);
    case SQL_DESC_COUNT:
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
    if (rec > n)
        return SQL_NO_DATA;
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
    const ColDesc& c = rec == 0 ? kBookmark : cols[rec - 1];
    const int t = rec == 0 ? SQL_BINARY : c.sql_type;
    auto label = [&]() -> const char* { return c.label != nullptr && c.label[0] != '\0' ? c.label : c.name; };
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(t));
    case SQL_DESC_TYPE:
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
        return PutNum<SQLSMALLINT>(value, outLen, t == 2 || t == 3 ? c.decimal_digits : static_cast<int16_t>(0));
    case SQL_DESC_NUM_PREC_RADIX:
        return PutNum<SQLINTEGER>(value, outLen, RadixOf(t));
    case SQL_DESC_NULLABLE:
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(c.flags & 0xF));
    case SQL_DESC_NAME:
        return PutText(d, value, bufLen, outLen, c.name, width);
    case SQL_DESC_UNNAMED:
        return PutNum<SQLSMALLINT>(value, outLen, c.name[0] != '\0' ? SQL_NAMED : SQL_UNNAMED);
    case SQL_DESC_LABEL:
        return PutText(d, value, bufLen, outLen, label(), width);
    case SQL_DESC_BASE_COLUMN_NAME:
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
        return PutNum<SQLLEN>(value, outLen, c.display_size != 0 ? c.display_size : c.column_size);
    case SQL_DESC_UNSIGNED:
        return PutNum<SQLSMALLINT>(value, outLen, NumericType(t) && t != -7 ? SQL_FALSE : SQL_TRUE);
    case SQL_DESC_FIXED_PREC_SCALE:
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
        return PutNum<SQLINTEGER>(value, outLen, fromAgent ? (agentValue != 0 ? 1 : 0) : (CharType(t) ? 1 : 0));
    }
    case SQL_DESC_SEARCHABLE: {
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
        const uint16_t col = field == SQL_DESC_TYPE_NAME ? 1 : field == SQL_DESC_LITERAL_PREFIX ? 4 : 5;
        const int lookup = t >= 101 && t <= 113 ? 10 : t;
        int r = GetTypeInfoValue(s->dbc, col, static_cast<uint16_t>(lookup), buf, sizeof buf, &len);
        if (r == -1)
            return SetError(d, ERR_S1000);
        if (len < 0)
            buf[0] = '\0';
        return PutText(d, value, bufLen, outLen, buf, width);
    }
    case SQL_DESC_LOCAL_TYPE_NAME:
        return PutText(d, value, bufLen, outLen, "", width);
    case SQL_DESC_ROWVER:
        return PutNum<SQLSMALLINT>(value, outLen, 0);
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
    if (!OpHas(s->agent, &OpTable::DescribeColumnsEx))
        return false;
    uint16_t n = 0;
    uint16_t entries = 0;
    ColDesc* cols = nullptr;
    OptionValue* attrs = nullptr;
    if (OpCall(s->agent, &OpTable::DescribeColumnsEx, s->agentCursor, &n, &entries, &cols, &attrs) != 0)
        return false;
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
    if (found != nullptr)
        *out = found->value.u32;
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
    SQLRETURN r = GetHeader(d, field, value, bufLen, outLen, &handled);
    if (handled)
        return r;
    const int kind = d->kind;
    if (rec < 0 || (rec == 0 && (kind == DESC_IPD || kind == DESC_APD)))
        return SetError(d, ERR_07009);
    if (kind == DESC_IRD) {
        if (d->stmt == nullptr)
            return SetError(d, ERR_S1000);
        return GetIrdField(d, d->stmt, rec, field, value, bufLen, outLen, width);
    }
    if (static_cast<unsigned>(rec) > DescCountRecs(d))
        return SQL_NO_DATA;
    DescField* f = DescGetRec(d, static_cast<unsigned>(rec));
    if (f == nullptr)
        return SetError(d, ERR_S1000);
    const bool app = IsApp(d);
    // The IPD answers from the parameter descriptions where the statement has
    // them and the record was never described by the application.
    const ColDesc* pd = nullptr;
    if (kind == DESC_IPD && f->conciseType == 0 && d->stmt != nullptr && d->stmt->exec != nullptr &&
        d->stmt->exec->pars != nullptr && static_cast<unsigned>(rec) <= d->stmt->exec->parCount)
        pd = &d->stmt->exec->pars[rec - 1];
    const int t = pd != nullptr ? pd->sql_type : f->conciseType;
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        return PutNum<SQLSMALLINT>(value, outLen, static_cast<SQLSMALLINT>(t));
    case SQL_DESC_TYPE:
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
        return PutNum<SQLINTEGER>(value, outLen,
                                  static_cast<SQLINTEGER>(pd != nullptr || f->radix == 0 ? RadixOf(t) : f->radix));
    case SQL_DESC_OCTET_LENGTH_PTR:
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

// ---------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------

namespace {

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
    if (d->kind == DESC_IRD || d->kind == DESC_IPD || d->kind == DESC_ARD)
        return 0;
    int result = 0;
    ForEachUser(d, [&](StmtRecord* s, bool row) {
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
            if (result == SQL_ERROR)
                return;
            if (row) {
                SQLRETURN r = StmtSetOption(s, SQL_ROWSET_SIZE, v);
                if (r == SQL_SUCCESS_WITH_INFO) {
                    d->error = s->error;
                    s->error = 0;
                    data->arraySize = ArdArraySize(s);
                }
                if (r != SQL_SUCCESS)
                    result = r;
            } else if (StmtExecState* ex = StmtExec(s)) {
                if (v > 1 && (s->dbc == nullptr || s->dbc->cn_hasParamOp == 0)) {
                    d->error = ERR_IM001;
                    result = SQL_ERROR;
                    return;
                }
                ex->paramsetSize = v;
            }
        });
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
            if (row)
                s->options[SO_BIND_TYPE] = static_cast<uint32_t>(v);
            else if (StmtExecState* ex = StmtExec(s))
                ex->paramBindType = static_cast<uint32_t>(v);
        });
        return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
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
        const auto n = static_cast<SQLSMALLINT>(reinterpret_cast<intptr_t>(value));
        if (n < 0)
            return SetError(d, ERR_07009);
        const unsigned old = DescCountRecs(d);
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
        if (result == SQL_ERROR)
            return;
        int rc = 0;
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
    case SQL_DESC_DATA_PTR:
        break;
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_NAME:
        if (app)
            return ERR_S1091;
        break;
    case SQL_DESC_UNNAMED:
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
    if (width == 'W') {
        const auto* w = static_cast<const char16_t*>(value);
        const size_t units = length == SQL_NTS ? u16_strlen(w) : static_cast<size_t>(length) / 2;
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
    const auto sv = static_cast<int>(static_cast<SQLSMALLINT>(reinterpret_cast<intptr_t>(value)));
    switch (field) {
    case SQL_DESC_TYPE:
        if (sv != 0)
            if (uint32_t e = SetType(f, sv, false))
                return SetError(d, e);
        break;
    case SQL_DESC_CONCISE_TYPE:
        if (uint32_t e = SetType(f, sv != 0 ? sv : f->conciseType, true); e != 0 && (sv != 0 || f->conciseType != 0))
            return SetError(d, e);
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
            if (f->type == SQL_DATETIME)
                f->conciseType = static_cast<int16_t>(sv + 90);
            else if (f->type == SQL_INTERVAL)
                f->conciseType = static_cast<int16_t>(sv + 100);
        }
        break;
    case SQL_DESC_OCTET_LENGTH:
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
    if (ReadOnlyField(field))
        return SetError(d, ERR_S1091);
    bool handled = false;
    SQLRETURN r = SetHeader(d, field, value, &handled);
    if (handled)
        return r;
    const int kind = d->kind;
    if (kind == DESC_IRD)
        return SetError(d, ERR_S1016);
    if (rec < 0 || rec > static_cast<int>(kDescMaxRecs) || (rec == 0 && kind != DESC_ARD && kind != DESC_USER))
        return SetError(d, ERR_07009);
    const bool app = IsApp(d);
    const auto sv = static_cast<int>(static_cast<SQLSMALLINT>(reinterpret_cast<intptr_t>(value)));
    // Check the field before growing anything.
    if (uint32_t e = CheckRecField(field, kind, app, sv))
        return SetError(d, e);
    if (field == SQL_DESC_DATA_PTR && kind == DESC_IPD)
        return SQL_SUCCESS;
    if (field == SQL_DESC_NAME && value != nullptr && length < 0 && length != SQL_NTS)
        return SetError(d, ERR_S1090);
    const auto n = static_cast<unsigned>(rec);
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
    return Follow(d, n);
}

// Bindings rebuilt when a statement returns to its implicit descriptors: registered with the driver core whenever this
// file is linked in.
[[maybe_unused]] const bool kStmtHooksRegistered = [] {
    g_stmtHooks.applyARD = &StmtApplyARD;
    g_stmtHooks.applyAPD = &StmtApplyAPD;
    return true;
}();
