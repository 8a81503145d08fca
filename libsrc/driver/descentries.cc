// Descriptor calls: SQLGetDescField, SQLSetDescField, SQLGetDescRec,
// SQLSetDescRec and SQLCopyDesc, built on the field reads and writes of the
// statement layer (stmt/stmt_desc.h).
#include <cstring>
#include <new>
#include <string>

#include "stmt/stmt_desc.h"

namespace {

// Carries descriptor calls through to DescGetField and DescSetField, one field at a time, so the
// checks and conversions of single fields stay in those two functions. The record calls run a
// fixed sequence of such reads or writes and stop at the first result that ends it, leaving
// earlier fields already written. Copying reads a field from the source into a small buffer and
// writes it to the target in the form the setter takes. Whether a descriptor is an application
// one, as tested here, decides which fields take part. Exceptions are turned into an ERR_S1001
// error on a descriptor, so none reaches the caller.
bool IsApp(const DescRecord* d) { return d->kind == DESC_ARD || d->kind == DESC_APD || d->kind == DESC_USER; }

}  // namespace

SQLRETURN DoGetDescField(DescRecord* desc, int rec, int field, SQLPOINTER value, int bufLen, SQLINTEGER* outLen,
                         int width)
{
    try {
        SQLLEN len = 0;
        SQLRETURN r = DescGetField(desc, static_cast<SQLSMALLINT>(rec), static_cast<SQLSMALLINT>(field), value, bufLen,
                                   &len, width);
        // The length goes through a local SQLLEN because the caller's variable is a narrower
        // SQLINTEGER. On failure the caller's variable is left untouched.
        if (outLen != nullptr && SQL_SUCCEEDED(r))
            *outLen = static_cast<SQLINTEGER>(len);
        return r;
    } catch (...) {
        return SetError(desc, ERR_S1001);
    }
}

SQLRETURN DoSetDescField(DescRecord* desc, int rec, int field, SQLPOINTER value, int length, int width)
{
    try {
        return DescSetField(desc, static_cast<SQLSMALLINT>(rec), static_cast<SQLSMALLINT>(field), value, length, width);
    } catch (...) {
        return SetError(desc, ERR_S1001);
    }
}

// Output pointers are optional: a null one skips the store, but most fields are read regardless,
// so an error in them is still returned.
SQLRETURN DoGetDescRec(DescRecord* desc, int rec, SQLPOINTER name, int bufLen, SQLSMALLINT* nameLen, SQLSMALLINT* type,
                       SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                       SQLSMALLINT* nullable, int width)
{
    try {
        SQLSMALLINT t = 0;
        SQLRETURN r = DescGetField(desc, rec, SQL_DESC_TYPE, &t, 2, nullptr, width);
        // Any result other than plain success, SQL_NO_DATA for instance, is passed on before an
        // output is written.
        if (r != SQL_SUCCESS)
            return r;
        if (type != nullptr)
            *type = t;
        if (subType != nullptr) {
            SQLSMALLINT code = 0;
            // Other types have no subcode, so subType receives 0 for them.
            if (t == SQL_DATETIME || t == SQL_INTERVAL) {
                r = DescGetField(desc, rec, SQL_DESC_DATETIME_INTERVAL_CODE, &code, 2, nullptr, width);
                if (r != SQL_SUCCESS)
                    return r;
            }
            *subType = code;
        }
        SQLLEN ol = 0;
        SQLSMALLINT p = 0, s = 0;
        // All three are read into locals before any is stored, so a failure here leaves length,
        // precision and scale unchanged. The type and subType outputs may already be written.
        if ((r = DescGetField(desc, rec, SQL_DESC_OCTET_LENGTH, &ol, 8, nullptr, width)) != SQL_SUCCESS ||
            (r = DescGetField(desc, rec, SQL_DESC_PRECISION, &p, 2, nullptr, width)) != SQL_SUCCESS ||
            (r = DescGetField(desc, rec, SQL_DESC_SCALE, &s, 2, nullptr, width)) != SQL_SUCCESS)
            return r;
        if (length != nullptr)
            *length = ol;
        if (precision != nullptr)
            *precision = p;
        if (scale != nullptr)
            *scale = s;
        // For application descriptors the call ends here, and nullable, name and nameLen are left
        // as the caller had them.
        if (IsApp(desc))
            return SQL_SUCCESS;
        SQLSMALLINT nl = 0;
        if ((r = DescGetField(desc, rec, SQL_DESC_NULLABLE, &nl, 2, nullptr, width)) != SQL_SUCCESS)
            return r;
        if (nullable != nullptr)
            *nullable = nl;
        SQLLEN full = 0;
        r = DescGetField(desc, rec, SQL_DESC_NAME, name, bufLen, &full, width);
        // The length arrives in bytes and is reported in characters: for width 'W', 10 bytes
        // become 5. SQL_SUCCEEDED also admits SQL_SUCCESS_WITH_INFO, so a name result with a
        // warning still reports its length.
        if (SQL_SUCCEEDED(r) && nameLen != nullptr)
            *nameLen = static_cast<SQLSMALLINT>(width == 'W' ? full / 2 : full);
        return r;
    } catch (...) {
        return SetError(desc, ERR_S1001);
    }
}

// Writes the fields in order while each result is SQL_SUCCESS. Nothing is rolled back, so after a
// failure the fields already set keep their new values.
SQLRETURN DoSetDescRec(DescRecord* desc, int rec, int type, int subType, long length, int precision, int scale,
                       SQLPOINTER data, SQLLEN* strLen, SQLLEN* ind)
{
    try {
        // An IRD is refused before the first write, so it is never partly changed.
        if (desc->kind == DESC_IRD)
            return SetError(desc, ERR_S1016);
        // DescSetField takes its value as a pointer argument, so integers are passed inside the
        // pointer itself and not by address.
        auto iv = [](long v) { return reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(v)); };
        SQLRETURN r = DescSetField(desc, rec, SQL_DESC_TYPE, iv(type), 0, 'A');
        // The type goes first because it decides whether subType is used at all; for other types
        // subType is ignored.
        if (r == SQL_SUCCESS && (type == SQL_DATETIME || type == SQL_INTERVAL))
            r = DescSetField(desc, rec, SQL_DESC_DATETIME_INTERVAL_CODE, iv(subType), 0, 'A');
        if (r == SQL_SUCCESS)
            r = DescSetField(desc, rec, SQL_DESC_OCTET_LENGTH, iv(length), 0, 'A');
        if (r == SQL_SUCCESS)
            r = DescSetField(desc, rec, SQL_DESC_PRECISION, iv(precision), 0, 'A');
        if (r == SQL_SUCCESS)
            r = DescSetField(desc, rec, SQL_DESC_SCALE, iv(scale), 0, 'A');
        // The length and indicator pointers refer to application buffers, so they are set on
        // application descriptors and ignored for others.
        if (r == SQL_SUCCESS && IsApp(desc)) {
            r = DescSetField(desc, rec, SQL_DESC_OCTET_LENGTH_PTR, strLen, 0, 'A');
            if (r == SQL_SUCCESS)
                r = DescSetField(desc, rec, SQL_DESC_INDICATOR_PTR, ind, 0, 'A');
        }
        // The data pointer last: it binds what the fields above describe.
        if (r == SQL_SUCCESS)
            r = DescSetField(desc, rec, SQL_DESC_DATA_PTR, data, 0, 'A');
        return r;
    } catch (...) {
        return SetError(desc, ERR_S1001);
    }
}

namespace {

// Moves one field from src to dst. The getter writes a value into memory while the setter wants
// integers inside the pointer argument, so the returned length is used to choose the conversion.
SQLRETURN CopyField(DescRecord* src, DescRecord* dst, int rec, int field)
{
    // Aligned for the widest value read, 8 bytes, and large enough to take a name as text.
    alignas(8) char buf[512];
    SQLLEN len = 0;
    SQLRETURN r = DescGetField(src, rec, field, buf, sizeof buf - 1, &len, 'A');
    // A field or record the source does not have is skipped, and the target keeps its own value.
    if (r == SQL_NO_DATA)
        return SQL_SUCCESS;
    if (!SQL_SUCCEEDED(r)) {
        // The failed read left its error on the source, but the copy reports through the target,
        // so the error is carried over.
        dst->error = src->error;
        return r;
    }
    SQLPOINTER v = nullptr;
    SQLLEN vlen = 0;
    switch (len) {
    case 2: {
        SQLSMALLINT x;
        memcpy(&x, buf, 2);
        // Sign extension keeps negative values intact: a 2-byte -1 is still -1 once widened to
        // pointer size.
        v = reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(x));
        break;
    }
    case 4: {
        SQLINTEGER x;
        memcpy(&x, buf, 4);
        v = reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(x));
        break;
    }
    case 8: {
        // Eight bytes are either a pointer or a 64-bit integer; both already have the size of the
        // argument, so the bits are taken unchanged.
        memcpy(&v, buf, 8);
        break;
    }
    default:
        break;
    }
    // Must come after the switch, because a name's length can match one of its cases: a
    // two-character name has length 2 and was just read as an integer. This replaces that value
    // with the text.
    if (field == SQL_DESC_NAME) {
        v = buf;
        vlen = SQL_NTS;
    }
    r = DescSetField(dst, rec, field, v, vlen, 'A');
    return r;
}

}  // namespace

// src is an already resolved record, while target is still a raw handle to be looked up. Header
// fields are copied first, then the records one by one.
SQLRETURN DoCopyDesc(DescRecord* src, SQLHDESC target)
{
    try {
        DescRecord* dst = static_cast<DescRecord*>(HT_Lookup(&DescTable, HandleId(target)));
        // Without a valid target there is no record to hold an error, so the return code is all
        // the caller gets.
        if (dst == nullptr || dst->tag != kTagDesc)
            return SQL_INVALID_HANDLE;
        // Clears an earlier error so that what remains afterwards comes from this copy.
        dst->error = 0;
        if (dst->kind == DESC_IRD)
            return SetError(dst, ERR_S1016);
        // An IRD describes a statement's result, so it is refused as a source while its statement
        // is neither prepared nor executed.
        if (src->kind == DESC_IRD && src->stmt != nullptr && (src->stmt->stmtFlags & kStmtPrepared) == 0 &&
            src->stmt->state != StmtState::Executed)
            return SetError(dst, ERR_S1010);
        const bool sApp = IsApp(src), dApp = IsApp(dst);
        SQLRETURN r = SQL_SUCCESS;
        // Once r is anything but SQL_SUCCESS, later steps do nothing, so the list below needs no
        // checks between lines and the first such result is kept.
        auto step = [&](int rec, int field) {
            if (r == SQL_SUCCESS)
                r = CopyField(src, dst, rec, field);
        };
        // These fields, like the pointer fields below, describe application buffers and are copied
        // when both sides are application descriptors.
        if (sApp && dApp) {
            step(0, SQL_DESC_ARRAY_SIZE);
            step(0, SQL_DESC_BIND_OFFSET_PTR);
            step(0, SQL_DESC_BIND_TYPE);
        }
        step(0, SQL_DESC_ARRAY_STATUS_PTR);
        step(0, SQL_DESC_COUNT);
        // The target cannot be an IRD at this point, so equal implementation kinds rule out an IRD
        // source too.
        if (!sApp && !dApp && src->kind == dst->kind)
            step(0, SQL_DESC_ROWS_PROCESSED_PTR);
        if (r != SQL_SUCCESS)
            return r;
        SQLSMALLINT count = 0;
        // The count is read back from the target, after the step above copied it, and bounds the
        // record loop. With a count of 3 the loop covers records 1 to 3, plus record 0 when
        // bookmarks take part.
        DescGetField(dst, 0, SQL_DESC_COUNT, &count, 2, nullptr, 'A');
        // The bookmark record moves between application row descriptors.
        const bool bookmark =
            (src->kind == DESC_ARD || src->kind == DESC_USER) && (dst->kind == DESC_ARD || dst->kind == DESC_USER);
        for (int i = bookmark ? 0 : 1; i <= count && r == SQL_SUCCESS; ++i) {
            step(i, SQL_DESC_TYPE);
            step(i, SQL_DESC_CONCISE_TYPE);
            step(i, SQL_DESC_DATETIME_INTERVAL_CODE);
            step(i, SQL_DESC_DATETIME_INTERVAL_PRECISION);
            if (sApp && dApp)
                step(i, SQL_DESC_INDICATOR_PTR);
            step(i, SQL_DESC_LENGTH);
            // Names are copied between implementation descriptors, for example from an IRD to an
            // IPD.
            if (!sApp && !dApp)
                step(i, SQL_DESC_NAME);
            step(i, SQL_DESC_NUM_PREC_RADIX);
            step(i, SQL_DESC_OCTET_LENGTH);
            if (sApp && dApp)
                step(i, SQL_DESC_OCTET_LENGTH_PTR);
            if (src->kind == DESC_IPD && dst->kind == DESC_IPD) {
                step(i, SQL_DESC_PARAMETER_TYPE);
                step(i, SQL_DESC_UNNAMED);
            }
            step(i, SQL_DESC_PRECISION);
            step(i, SQL_DESC_SCALE);
            // Last among the record's fields, for the same reason as in DoSetDescRec: binding
            // relies on the type, length and scale set before it.
            if (sApp && dApp)
                step(i, SQL_DESC_DATA_PTR);
            // Resetting r here also lets the loop condition pass, so record 1 is still tried. For
            // later records a failure ends the loop and is returned.
            if (i == 0 && r != SQL_SUCCESS) {
                // A source without a bookmark record copies from record 1.
                r = SQL_SUCCESS;
                dst->error = 0;
            }
        }
        return r;
    } catch (...) {
        return SetError(src, ERR_S1001);
    }
}
