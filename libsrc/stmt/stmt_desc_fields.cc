// Descriptor fields: the pieces the reads and writes of single header and
// record fields share, and the re-application of an application descriptor
// to a statement.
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

#include "stmt/stmt_desc_fields_int.h"

namespace descf {

bool IsApp(const DescRecord* d) { return d->kind == DESC_ARD || d->kind == DESC_APD || d->kind == DESC_USER; }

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
    ++s->fetch->bindsStamp;  // the caller may change it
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
    ++s->fetch->bindsStamp;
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

}  // namespace descf

using namespace descf;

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
    ++fs->bindsStamp;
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

// Bindings rebuilt when a statement returns to its implicit descriptors: registered with the driver core whenever this
// file is linked in.
[[maybe_unused]] const bool kStmtHooksRegistered = [] {
    g_stmtHooks.applyARD = &StmtApplyARD;
    g_stmtHooks.applyAPD = &StmtApplyAPD;
    return true;
}();
