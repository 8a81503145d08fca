// The agent's type vocabulary: database types to ValueTypes and SQL types,
// the descriptions of result columns and parameters, intermediate buffers,
// and the conversion of fetched values that arrive in the database's own
// layouts (numbers as text, dates, binary slots, UTF-8 on wide connections).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "drv_pro9/agent.h"
#include "util/util.h"

namespace {

struct DbTypeRow {
    int16_t dbType;
    int16_t reported;
    ValueType narrowType;
    uint32_t narrowFlag;
    ValueType wideType;
    uint32_t wideFlag;
};

// CHAR and VARCHAR travel as UTF-8 and reach a wide connection as UTF-16;
// NUMERIC and BIGINT arrive in slots that become text; dates, times and
// binary values arrive in the database's packed layouts.
constexpr DbTypeRow kDbTypes[] = {
    {TPE_TYPE_CHARACTER, 1, VT_CSTR, 0, VT_WSTR, 1},
    {TPE_TYPE_NUMERIC, 2, VT_CSTR, 1, VT_WSTR, 1},
    {TPE_TYPE_SMALLINT, 5, VT_SMALLINT, 0, VT_SMALLINT, 0},
    {TPE_TYPE_INTEGER, 4, VT_INTEGER, 0, VT_INTEGER, 0},
    {TPE_TYPE_REAL, 7, VT_REAL, 0, VT_REAL, 0},
    {TPE_TYPE_FLOAT, 8, VT_DOUBLE, 0, VT_DOUBLE, 0},
    {TPE_TYPE_DATE, 91, VT_DATE, 1, VT_DATE, 1},
    {TPE_TYPE_TIME, 92, VT_TIME, 1, VT_TIME, 1},
    {TPE_TYPE_TIMESTAMP, 93, VT_TIMESTAMP, 1, VT_TIMESTAMP, 1},
    {TPE_TYPE_TINYINT, -6, VT_TINYINT, 0, VT_TINYINT, 0},
    {TPE_TYPE_BINARY, -2, VT_LONGBINARY, 1, VT_LONGBINARY, 1},
    {TPE_TYPE_BIT, -7, VT_UTINYINT, 0, VT_UTINYINT, 0},
    {TPE_TYPE_BIGINT, 1, VT_CSTR, 1, VT_WSTR, 1},
    {TPE_TYPE_VARCHAR, 12, VT_CSTR, 0, VT_WSTR, 1},
    {TPE_TYPE_VARBINARY, -2, VT_LONGBINARY, 1, VT_LONGBINARY, 1},
};

struct VtRow {
    ValueType type;
    int16_t sqlType;
    uint32_t flag;
};

constexpr VtRow kValueTypes[] = {
    {VT_CHAR, 1, 0},        {VT_BIT, -7, 0},        {VT_TINYINT, -6, 0},   {VT_SMALLINT, 5, 0},   {VT_INTEGER, 4, 0},
    {VT_UTINYINT, -6, 0},   {VT_USMALLINT, 5, 0},   {VT_UINTEGER, 4, 0},   {VT_REAL, 7, 0},       {VT_DOUBLE, 8, 0},
    {VT_DATE, 91, 1},       {VT_TIME, 92, 1},       {VT_TIMESTAMP, 93, 1}, {VT_BINARY, -2, 1},    {VT_LONGCHAR, 12, 1},
    {VT_LONGBINARY, -3, 1}, {VT_CSTR, 12, 0},       {VT_VARCHAR8, 12, 1},  {VT_VARCHAR16, 12, 1}, {VT_VARCHAR32, 12, 1},
    {VT_VARBIN8, -3, 1},    {VT_VARBIN16, -3, 1},   {VT_VARBIN32, -3, 1},  {VT_WCHAR, 1, 1},      {VT_WSTR, 12, 1},
    {VT_LONGWCHAR, 12, 1},  {VT_WVARCHAR32, 12, 1},
};

// What a database type makes of a column description: the SQL type (narrow
// text, wide text, ODBC 2 date and time), and sizes; kKeep leaves the value
// the SQLDA gave. Binary and text columns size themselves from the length.
enum class Sizing : uint8_t { Fixed, Binary, Text, Numeric };
constexpr int32_t kKeep = -1;
struct ColumnShape {
    int32_t dbType;
    int16_t sqlType;
    int16_t wideSqlType;  // a text column of the Unicode driver
    int16_t v2SqlType;    // an ODBC 2 application's date and time types
    Sizing sizing;
    int32_t displaySize;
    int32_t columnSize;
    int32_t valueLength;
    int32_t decimalDigits;
};
constexpr ColumnShape kColumnShapes[] = {
    // 20 bytes of value length: the text of any 64-bit integer.
    {TPE_TYPE_BIGINT, -5, -5, -5, Sizing::Fixed, 20, 19, 20, kKeep},
    {TPE_TYPE_BIT, -7, -7, -7, Sizing::Fixed, 1, kKeep, kKeep, kKeep},
    {TPE_TYPE_TINYINT, -6, -6, -6, Sizing::Fixed, 4, kKeep, kKeep, kKeep},
    {TPE_TYPE_VARBINARY, -3, -3, -3, Sizing::Binary, kKeep, kKeep, kKeep, kKeep},
    {TPE_TYPE_BINARY, -2, -2, -2, Sizing::Binary, kKeep, kKeep, kKeep, kKeep},
    {TPE_TYPE_CHARACTER, 1, -8, 1, Sizing::Text, kKeep, kKeep, kKeep, kKeep},
    {TPE_TYPE_VARCHAR, 12, -9, 12, Sizing::Text, kKeep, kKeep, kKeep, kKeep},
    {TPE_TYPE_NUMERIC, 3, 3, 3, Sizing::Numeric, kKeep, kKeep, kKeep, kKeep},
    {TPE_TYPE_INTEGER, 4, 4, 4, Sizing::Fixed, 11, kKeep, kKeep, kKeep},
    {TPE_TYPE_SMALLINT, 5, 5, 5, Sizing::Fixed, 6, kKeep, kKeep, kKeep},
    {TPE_TYPE_REAL, 7, 7, 7, Sizing::Fixed, 13, kKeep, kKeep, kKeep},
    {TPE_TYPE_FLOAT, 8, 8, 8, Sizing::Fixed, 22, kKeep, kKeep, kKeep},
    {TPE_TYPE_DATE, 91, 91, 9, Sizing::Fixed, 10, 10, 16, kKeep},
    {TPE_TYPE_TIME, 92, 92, 10, Sizing::Fixed, 8, 8, 16, kKeep},
    {TPE_TYPE_TIMESTAMP, 93, 93, 11, Sizing::Fixed, 23, 23, 16, 3},
};

void ApplyShape(ColDesc& d, const ColumnShape& shape, uint32_t length, bool wide, uint32_t odbcVersion)
{
    if (shape.sizing == Sizing::Text && wide)
        d.sql_type = shape.wideSqlType;
    else
        d.sql_type = odbcVersion == 3 ? shape.sqlType : shape.v2SqlType;
    switch (shape.sizing) {
    case Sizing::Binary:
        d.decimal_digits = 0;
        d.display_size = 2 * length;
        d.column_size = length;  // bytes
        return;
    case Sizing::Text:
        d.decimal_digits = 0;
        d.column_size = length > 0 ? length - 1 : 0;
        d.display_size = length;
        return;
    case Sizing::Numeric:
        d.display_size = d.column_size + 3;
        return;
    case Sizing::Fixed:
        break;
    }
    if (shape.displaySize != kKeep)
        d.display_size = static_cast<uint32_t>(shape.displaySize);
    if (shape.columnSize != kKeep)
        d.column_size = static_cast<uint32_t>(shape.columnSize);
    if (shape.valueLength != kKeep)
        d.value_length = static_cast<uint32_t>(shape.valueLength);
    if (shape.decimalDigits != kKeep)
        d.decimal_digits = static_cast<int16_t>(shape.decimalDigits);
}

uint16_t Get16(const unsigned char* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// NUL-terminated text within an element of `elem` bytes: its length.
size_t BoundedLen(const unsigned char* p, uint32_t elem)
{
    const void* nul = memchr(p, 0, elem);
    return nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : elem;
}

// UTF-8 into a VT_WSTR cell, cut at a character boundary, terminated.
void Utf8ToWideCell(DS_Column* col, uint32_t row, const char* text, size_t bytes)
{
    auto* out = reinterpret_cast<char16_t*>(DS_Cell(col, row));
    size_t max = col->width / 2;
    size_t units = max > 0 ? utf8_to_utf16(text, bytes, out, max - 1, nullptr) : 0;
    if (max > 0)
        out[units] = 0;
}

// Widens the ASCII start of src, at most lim bytes, into out: the units
// widened (it stops before a NUL or a byte above ASCII). Sixteen bytes at a
// time while sixteen more lie within lim: the block that holds the stop
// writes its units before it and zeros for the rest of the block.
size_t WidenAsciiStart(const unsigned char* src, char16_t* out, size_t lim)
{
    size_t n = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    while (n + 16 <= lim) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n));
        // The top bit of a byte above ASCII, and of a NUL's compare.
        const auto stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))));
        const int k = stop != 0 ? __builtin_ctz(stop) : 16;
        if (k < 16)
            v = _mm_and_si128(v, _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(k))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 8), _mm_unpackhi_epi8(v, zero));
        n += static_cast<size_t>(k);
        if (k < 16)
            return n;
    }
#endif
    while (n < lim && src[n] != 0 && src[n] < 0x80) {
        out[n] = src[n];
        ++n;
    }
    return n;
}

// A UTF-8 element (up to its NUL, at most elem bytes) into a VT_WSTR cell as
// Utf8ToWideCell: its ASCII start widened here, the rest by the transcoder.
void Utf8ElementToWideCell(DS_Column* col, uint32_t row, const unsigned char* src, uint32_t elem)
{
    const size_t max = col->width / 2;
    if (max == 0)
        return;
    auto* out = reinterpret_cast<char16_t*>(DS_Cell(col, row));
    const size_t lim = std::min<size_t>(elem, max - 1);
    size_t units = WidenAsciiStart(src, out, lim);
    if (units < lim && src[units] != 0) {
        const size_t bytes = units + BoundedLen(src + units, elem - static_cast<uint32_t>(units));
        units += utf8_to_utf16(reinterpret_cast<const char*>(src) + units, bytes - units, out + units, max - 1 - units,
                               nullptr);
    }
    out[units] = 0;
}

}  // namespace

void db_MapDbType(bool wide, int32_t dbType, int32_t* valueType, int16_t* reported, uint32_t* flag)
{
#if !DRV_UNICODE
    wide = false;
#endif
    for (const DbTypeRow& r : kDbTypes) {
        if (r.dbType == dbType) {
            *valueType = static_cast<int32_t>(wide ? r.wideType : r.narrowType);
            *reported = r.reported;
            *flag = wide ? r.wideFlag : r.narrowFlag;
            return;
        }
    }
    *valueType = kDbNoValueType;
    *reported = static_cast<int16_t>(dbType);
    *flag = 0;
}

void db_SqlTypeOfValueType(ValueType type, int16_t key, int16_t* sqlType, uint32_t* flag)
{
    (void)key;
    for (const VtRow& r : kValueTypes) {
        if (r.type == type) {
            *sqlType = r.sqlType;
            *flag = r.flag;
            return;
        }
    }
    *sqlType = -9999;
    *flag = 0;
}

int16_t DB_SqlTypeOf(ValueType type)
{
    int16_t sql;
    uint32_t flag;
    db_SqlTypeOfValueType(type, -999, &sql, &flag);
    return sql;
}

int db_MapColumnType(ColDesc* d, uint32_t index, const PRO_SQLDA* da, uint32_t* flag, int16_t* reported,
                     int16_t* updatability, bool wide, uint32_t odbcVersion)
{
#if !DRV_UNICODE
    wide = false;
#endif
    const PRO_SQLDA_COL& c = da->cols[index];
    if (d->name[0] != '*') {
        if (c.name != nullptr) {
            // Cut at a character boundary within the inline name.
            size_t n = utf8_cut(c.name, strlen(c.name), COLDESC_NAME_MAX);
            memcpy(d->name, c.name, n);
            d->name[n] = 0;
        } else {
            snprintf(d->name, sizeof d->name, "EXPR_%u", index);
        }
    }
    d->db_type = static_cast<int16_t>(c.type);
    d->column_size = c.precision;
    d->decimal_digits = c.scale;
    d->value_length = c.length;
    d->flags = (d->flags & ~COLDESC_NULLABLE_MASK) | (c.nullable == 1 ? 1u : 0u);
    d->flags &= ~COLDESC_UPD_MASK;
    int16_t upd;
    if (c.updatable == 0) {
        d->flags |= COLDESC_UPD_READONLY;
        upd = 0;
    } else if (c.updatable == 1) {
        d->flags |= COLDESC_UPD_WRITE;
        upd = 1;
    } else {
        d->flags |= COLDESC_UPD_UNKNOWN;
        upd = 2;
    }
    if (updatability != nullptr)
        *updatability = upd;
    int32_t vt;
    db_MapDbType(wide, c.type, &vt, reported, flag);
    if (vt == kDbNoValueType) {
        log_error("Unsupported database type %d", c.type);
        return ERR_S1000;
    }
    d->value_type = static_cast<ValueType>(vt);
    for (const ColumnShape& shape : kColumnShapes) {
        if (shape.dbType == c.type) {
            ApplyShape(*d, shape, c.length, wide, odbcVersion);
            break;
        }
    }
    return 0;
}

uint32_t db_IntermElemSize(int32_t dbType, uint32_t length)
{
    switch (dbType) {
    case TPE_TYPE_BIGINT:
        return TPE_BIGINT_SLOT;
    case TPE_TYPE_BINARY:
    case TPE_TYPE_VARBINARY: {
        // The length word and the widest value of the column, aligned.
        uint64_t n = 4ull + length;
        if (n > TPE_BINARY_SLOT)
            n = TPE_BINARY_SLOT;
        return static_cast<uint32_t>((n + 3) & ~3ull);
    }
    case TPE_TYPE_CHARACTER:
    case TPE_TYPE_VARCHAR:
        return length > 0 ? length : 1;
    case TPE_TYPE_NUMERIC:
        return TPE_NUMERIC_SLOT;
    case TPE_TYPE_DATE:
        return 4;
    case TPE_TYPE_TIME:
        return 6;
    case TPE_TYPE_TIMESTAMP:
        return 10;
    default:
        return 0;
    }
}

const char* db_TypeName(int32_t dbType)
{
    switch (dbType) {
    case -7:
        return "BIT";
    case -6:
        return "TINYINT";
    case -3:
        return "VARBINARY";
    case -2:
        return "BINARY";
    case -8:
        return "BIGINT";
    case 1:
        return "CHARACTER";
    case 2:
        return "NUMERIC";
    case 4:
        return "INTEGER";
    case 5:
        return "SMALLINT";
    case 7:
        return "REAL";
    case 8:
        return "FLOAT";
    case 91:
        return "DATE";
    case 92:
        return "TIME";
    case 93:
        return "TIMESTAMP";
    default:
        return "VARCHAR";
    }
}

const char* db_TypeQuote(int32_t dbType)
{
    return dbType == -3 || dbType == -2 || dbType == 1 || dbType == 12 ? "'" : "";
}

int db_ConvColumn(DS_Column* col, const unsigned char* src, uint32_t elem, int32_t dbType, uint32_t rows,
                  const uint16_t* ind)
{
    switch (col->type) {
    case VT_CSTR:
        for (uint32_t r = 0; r < rows; ++r, src += elem) {
            char* cell = reinterpret_cast<char*>(DS_Cell(col, r));
            if (DS_IsNullInd(ind[r])) {
                cell[0] = 0;
                continue;
            }
            if (dbType == TPE_TYPE_NUMERIC || dbType == TPE_TYPE_BIGINT) {
                if (tpe_value_to_text(dbType, static_cast<int32_t>(elem), src, "", 1, static_cast<int32_t>(col->width),
                                      cell) < 0)
                    return ERR_22003;
            } else {
                size_t n = BoundedLen(src, elem);
                if (n >= col->width)
                    n = utf8_cut(reinterpret_cast<const char*>(src), n, col->width - 1);
                memcpy(cell, src, n);
                cell[n] = 0;
            }
        }
        return 0;
    case VT_WSTR:
        for (uint32_t r = 0; r < rows; ++r, src += elem) {
            if (DS_IsNullInd(ind[r])) {
                if (col->width >= 2)
                    memset(DS_Cell(col, r), 0, 2);
                continue;
            }
            if (dbType == TPE_TYPE_NUMERIC || dbType == TPE_TYPE_BIGINT) {
                // The longest NUMERIC text (sign, "0.", 50 digits) and its
                // NUL fit; a value longer than the cell is refused, never cut.
                char text[64];
                size_t room = std::min(sizeof text, static_cast<size_t>(col->width / 2));
                int32_t n =
                    tpe_value_to_text(dbType, static_cast<int32_t>(elem), src, "", 1, static_cast<int32_t>(room), text);
                if (n < 0)
                    return ERR_22003;
                Utf8ToWideCell(col, r, text, static_cast<size_t>(n));
            } else {
                Utf8ElementToWideCell(col, r, src, elem);
            }
        }
        return 0;
    case VT_DATE:
        for (uint32_t r = 0; r < rows; ++r, src += elem) {
            DS_Date d{static_cast<int16_t>(Get16(src)), src[2], src[3]};
            memcpy(DS_Cell(col, r), &d, sizeof d);
        }
        return 0;
    case VT_TIME:
        for (uint32_t r = 0; r < rows; ++r, src += elem) {
            DS_Time t{src[0], src[1], src[2]};
            memcpy(DS_Cell(col, r), &t, sizeof t);
        }
        return 0;
    case VT_TIMESTAMP:
        for (uint32_t r = 0; r < rows; ++r, src += elem) {
            DS_Timestamp ts{static_cast<int16_t>(Get16(src)),
                            src[2],
                            src[3],
                            src[4],
                            src[5],
                            src[6],
                            static_cast<uint32_t>(Get16(src + 8)) * 1000000u};
            memcpy(DS_Cell(col, r), &ts, sizeof ts);
        }
        return 0;
    case VT_BINARY:
        for (uint32_t r = 0; r < rows; ++r, src += elem) {
            uint32_t len;
            memcpy(&len, src, 4);
            if (len > elem - 4)
                len = elem - 4;
            if (len > col->width)
                len = col->width;
            memcpy(DS_Cell(col, r), src + 4, len);
        }
        return 0;
    case VT_LONGBINARY:
        for (uint32_t r = 0; r < rows; ++r, src += elem) {
            if (DS_IsNullInd(ind[r]))
                continue;
            uint32_t len;
            memcpy(&len, src, 4);
            if (len > elem - 4)
                len = elem - 4;
            if (DS_LongStore(col, r, src + 4, len) != 0)
                return ERR_S1001;
        }
        return 0;
    default:
        log_error("db_ConvDBMSToBDX: Unhandled conversion");
        return ERR_S1000;
    }
}
