// The exported calls: descriptors (PRO_SQLDA) and their attributes.
#include <cstring>
#include <new>

#include "api_int.h"

using namespace esql;
using namespace esql::api;

// ---------------------------------------------------------------------------
// Descriptors

extern "C" PRO_SQLDA* PRO_SQLDA_Allocate(uint32_t n, int32_t kind)
{
    // Makes a descriptor with n columns, or returns null when n is above 65535 or memory runs out.
    // Each failure frees what was made before it, so nothing is left half built.
    // PRO_SQLDA_Deallocate releases the result.
    if (n > 65535)
        return nullptr;
    PRO_SQLDA* da = new (std::nothrow) PRO_SQLDA();
    if (!da)
        return nullptr;
    da->kind = kind;
    da->count = static_cast<int32_t>(n);
    // The fixed size of the column array. The count can be changed later, but the setter keeps it
    // within this number.
    da->allocated = n;
    da->arraysize = 1;
    // With n = 0 no column array is made, and the later calls refuse every column number.
    if (n) {
        da->cols = new (std::nothrow) PRO_SQLDA_COL[n]();
        if (!da->cols) {
            delete da;
            return nullptr;
        }
        // Columns start with direction 1, one of the three values (1, 2, 4) that SetNum accepts.
        for (uint32_t i = 0; i < n; ++i)
            da->cols[i].direction = 1;
    }
    // One string per column. The vector's allocation can throw, unlike the nothrow ones above, and
    // an exception must not leave a function called from C.
    try {
        da->priv = new std::vector<std::string>(n);
    } catch (...) {
        delete[] da->cols;
        delete da;
        return nullptr;
    }
    return da;
}

// Accepts null. Frees the descriptor's own memory; the data and indicator buffers its columns
// point to belong to the client and are not freed.
extern "C" void PRO_SQLDA_Deallocate(PRO_SQLDA* da)
{
    if (!da)
        return;
    // The pointer is stored untyped, so it is cast back to the type it was created with; otherwise
    // the strings would not be destroyed.
    delete static_cast<std::vector<std::string>*>(da->priv);
    delete[] da->cols;
    delete da;
}

namespace {

// Turns a column number, counted from 1, into its entry; the column calls below go through it. The
// number must lie within the allocation and, unless the count is negative, within the count: with
// 5 allocated and a count of 3, column 4 is refused, while a count of -1 lets columns 1 to 5
// through.
int32_t DaCol(PRO_SQLDA* da, uint32_t col, PRO_SQLDA_COL** out, Error* err)
{
    if (!da)
        return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
    if (col < 1 || col > da->allocated || (da->count >= 0 && col > static_cast<uint32_t>(da->count)))
        return Fail(err, TPE_E_DESCRIPTOR, "Descriptor column " + std::to_string(col) + " out of range");
    *out = &da->cols[col - 1];
    return 0;
}

int32_t BadAttr(Error* err, int32_t attr)
{
    return Fail(err, TPE_E_DESCRIPTOR, "Invalid descriptor attribute " + std::to_string(attr));
}

// Numeric column attributes read and written as a 64-bit value.
int32_t GetNum(PRO_SQLDA* da, int32_t attr, uint32_t col, int64_t* v, tpe_sqlca_t* ca)
{
    // The caller's typed getter narrows the result. On a failure v is not written.
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        switch (attr) {
        case TPE_COL_LENGTH:
            *v = c->length;
            return 0;
        case TPE_COL_TYPE:
            *v = c->type;
            return 0;
        case TPE_COL_PRECISION:
            *v = c->precision;
            return 0;
        case TPE_COL_SCALE:
            *v = c->scale;
            return 0;
        case TPE_COL_NULLABLE:
            *v = c->nullable;
            return 0;
        case TPE_COL_UPDATABLE:
            *v = c->updatable;
            return 0;
        case TPE_COL_DIRECTION:
            *v = c->direction;
            return 0;
        default:
            return BadAttr(err, attr);
        }
    });
}

// Reads the attribute as 64 bits and casts it to the caller's type, so a stored -1 read as
// uint32_t gives 4294967295. The output is written only on success; a null output is accepted, and
// the column and attribute are still checked.
template <typename T>
int32_t GetAs(PRO_SQLDA* da, int32_t attr, uint32_t col, T* value, tpe_sqlca_t* ca)
{
    int64_t v = 0;
    int32_t rc = GetNum(da, attr, col, &v, ca);
    if (rc == 0 && value)
        *value = static_cast<T>(v);
    return rc;
}

// The common path of the typed setters, which widen their value to 64 bits so that its sign and
// full unsigned range survive up to the checks here.
int32_t SetNum(PRO_SQLDA* da, int32_t attr, uint32_t col, int64_t v, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        switch (attr) {
        case TPE_COL_LENGTH:
            // A length of -1 from the signed setters is refused, while 4294967295 from the
            // unsigned one is just within the range.
            if (v < 0 || v > UINT32_MAX)
                return Fail(err, TPE_E_DESCRIPTOR, "Invalid element length");
            c->length = static_cast<uint32_t>(v);
            return 0;
        case TPE_COL_TYPE:
            c->type = static_cast<int32_t>(v);
            return 0;
        case TPE_COL_PRECISION:
            c->precision = static_cast<uint32_t>(v);
            return 0;
        case TPE_COL_SCALE:
            c->scale = static_cast<int16_t>(v);
            return 0;
        case TPE_COL_NULLABLE:
            c->nullable = static_cast<uint32_t>(v);
            return 0;
        case TPE_COL_UPDATABLE:
            c->updatable = static_cast<int16_t>(v);
            return 0;
        case TPE_COL_DIRECTION:
            // Exactly one of these three values is taken; a combination such as 3 is refused, and
            // the old direction stays.
            if (v != 1 && v != 2 && v != 4)
                return Fail(err, TPE_E_DESCRIPTOR, "Invalid parameter direction");
            c->direction = static_cast<int16_t>(v);
            return 0;
        default:
            return BadAttr(err, attr);
        }
    });
}

}  // namespace

extern "C" int32_t PRO_SQLDA_Get_DA_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t* value, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!da || !value)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        if (attr == TPE_DA_COUNT)
            *value = static_cast<uint32_t>(da->count);
        else if (attr == TPE_DA_ARRAYSIZE)
            *value = da->arraysize;
        else
            return BadAttr(err, attr);
        return 0;
    });
}

// Sets the number of columns in use or the number of rows per fetch; a refused value leaves the
// descriptor as it was.
extern "C" int32_t PRO_SQLDA_Set_DA_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t value, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!da)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        if (attr == TPE_DA_COUNT) {
            // The column array does not grow. Lowering the count hides the columns above it from
            // the column calls but keeps their contents, and raising it again brings them back.
            if (value > da->allocated)
                return Fail(err, TPE_E_DESCRIPTOR, "Column count beyond the allocation");
            da->count = static_cast<int32_t>(value);
        } else if (attr == TPE_DA_ARRAYSIZE) {
            if (value == 0)
                return Fail(err, TPE_E_DESCRIPTOR, "Row-array size must be at least 1");
            da->arraysize = value;
        } else {
            return BadAttr(err, attr);
        }
        return 0;
    });
}

extern "C" int32_t PRO_SQLDA_Get_Col_Attribute_void_p(PRO_SQLDA* da, int32_t attr, uint32_t col, void** value,
                                                      tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        // The column is checked before the output pointer, so when both are bad the column's error
        // is the one reported.
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        if (!value)
            return Fail(err, TPE_E_BAD_ARG, "No output");
        if (attr == TPE_COL_DATA)
            *value = c->data;
        else if (attr == TPE_COL_INDICATOR)
            *value = c->indicator;
        else
            return BadAttr(err, attr);
        return 0;
    });
}

// Stores the pointer, not the data behind it: the buffer must stay valid until the calls that use
// it are done. For a fetch, the data needs arraysize elements of the column's length and the
// indicator arraysize int32_t values. Null is allowed for both, and a null indicator is simply not
// written by the inline conversions.
extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_void_p(PRO_SQLDA* da, int32_t attr, uint32_t col, void* value,
                                                      tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        if (attr == TPE_COL_DATA)
            c->data = value;
        else if (attr == TPE_COL_INDICATOR)
            c->indicator = static_cast<int32_t*>(value);
        else
            return BadAttr(err, attr);
        return 0;
    });
}

extern "C" int32_t PRO_SQLDA_Get_Col_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, uint32_t* value,
                                                        tpe_sqlca_t* ca)
{
    return GetAs(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, uint32_t value,
                                                        tpe_sqlca_t* ca)
{
    // The widening to 64 bits is unsigned, so values above 2147483647 do not turn negative.
    return SetNum(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Get_Col_Attribute_dh_i32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t* value,
                                                        tpe_sqlca_t* ca)
{
    return GetAs(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_dh_i32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t value,
                                                        tpe_sqlca_t* ca)
{
    // This widening keeps the sign, so negative lengths reach the range check in SetNum and fail
    // there.
    return SetNum(da, attr, col, value, ca);
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_dh_i16_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int16_t value,
                                                        tpe_sqlca_t* ca)
{
    return SetNum(da, attr, col, value, ca);
}

// The typed form of the pointer getter: it takes the indicator attribute alone and rejects the
// data attribute, whose pointer has no fixed type.
extern "C" int32_t PRO_SQLDA_Get_Col_Attribute_dh_i32_t_p(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t** value,
                                                          tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        if (!value)
            return Fail(err, TPE_E_BAD_ARG, "No output");
        if (attr != TPE_COL_INDICATOR)
            return BadAttr(err, attr);
        *value = c->indicator;
        return 0;
    });
}

extern "C" int32_t PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t* value,
                                                          tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        PRO_SQLDA_COL* c;
        if (int32_t rc = DaCol(da, col, &c, err))
            return rc;
        if (attr != TPE_COL_INDICATOR)
            return BadAttr(err, attr);
        // As with the untyped setter, the array remains the client's, with one element per row of
        // the row array.
        c->indicator = value;
        return 0;
    });
}
