// SQLColAttribute (ODBC 3) and SQLColAttributes (ODBC 2): one attribute of
// one result column. Both end in ColAttributeCommon, which works in the
// ODBC 2 field numbering on the statement's result descriptions; the ODBC 3
// front maps the SQL_DESC_* identifiers onto it and answers the fields of the
// implementation row descriptor from the same descriptions.
#include <cctype>
#include <cstring>
#include <string>

#include "scrs/scrs.h"
#include "stmt/stmt.h"
#include "stmt/stmt_exec.h"

namespace {

// SQL_COLUMN_LENGTH: bytes a value of the column takes as its default C type.
SQLLEN ColumnLength(const ColDesc& d)
{
    const SQLLEN p = d.column_size;
    switch (d.sql_type) {
    case SQL_GUID:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return 16;
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR: return 2 * p;
    case SQL_BIT:
    case SQL_TINYINT: return 1;
    case SQL_BIGINT: return 20;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR: return p;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return p + 2;
    case SQL_INTEGER:
    case SQL_REAL: return 4;
    case SQL_SMALLINT: return 2;
    case SQL_FLOAT:
    case SQL_DOUBLE: return 8;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return 6;
    default:
        if (d.sql_type >= 101 && d.sql_type <= 113)
            return 28;
        return SQL_NO_TOTAL;
    }
}

SQLLEN Searchable(int sqlType)
{
    switch (sqlType) {
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARCHAR: return SQL_PRED_CHAR;
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR: return SQL_SEARCHABLE;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY: return SQL_PRED_NONE;
    default: return SQL_PRED_BASIC;
    }
}

// The data source's name of an SQL type (as SQLGetTypeInfo lists them).
const char* TypeName(int sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: return "character";
    case SQL_VARCHAR: return "varchar";
    case SQL_LONGVARCHAR: return "lvarchar";
    case SQL_WCHAR: return "character";
    case SQL_WVARCHAR: return "varchar";
    case SQL_WLONGVARCHAR: return "lvarchar";
    case SQL_NUMERIC:
    case SQL_DECIMAL: return "numeric";
    case SQL_INTEGER: return "integer";
    case SQL_SMALLINT: return "smallint";
    case SQL_TINYINT: return "tinyint";
    case SQL_BIGINT: return "bigint";
    case SQL_BIT: return "bit";
    case SQL_REAL: return "real";
    case SQL_FLOAT:
    case SQL_DOUBLE: return "float";
    case SQL_DATE:
    case SQL_TYPE_DATE: return "date";
    case SQL_TIME:
    case SQL_TYPE_TIME: return "time";
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return "timestamp";
    case SQL_BINARY: return "binary";
    case SQL_VARBINARY: return "varbinary";
    case SQL_LONGVARBINARY: return "lvarbinary";
    default: return "";
    }
}

// Types whose literals are quoted (as SQLGetTypeInfo lists the prefix and
// suffix: character and binary types; date and time literals have none).
bool QuotedType(int sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return true;
    default: return false;
    }
}

// The local type name: the data source's name in capitals.
std::string LocalTypeName(int sqlType)
{
    std::string n = TypeName(sqlType);
    for (char& c : n)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return n;
}

SQLRETURN TextAnswer(StmtRecord* stmt, const char* text, SQLPOINTER buf, int bufLen, SQLSMALLINT* outLen, int width)
{
    long full = 0;
    int cut = TextOut(text != nullptr ? text : "", SQL_NTS, buf, bufLen, TU_BYTES, width, &full);
    if (outLen != nullptr)
        *outLen = static_cast<SQLSMALLINT>(full > 32767 ? 32767 : full);
    if (cut == 1) {
        stmt->error = ERR_01004;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

bool HasResultDescription(const StmtRecord* stmt)
{
    return stmt->state == 2 || (stmt->stmtFlags & kStmtPrepared) != 0;
}

// Visible result columns (hidden key columns not counted).
int ResultCount(StmtRecord* stmt, SQLLEN* out)
{
    SQLSMALLINT n = 0;
    int rc = StmtNumResultCols(stmt, &n);
    if (rc == 0 && out != nullptr)
        *out = n;
    return rc;
}

}  // namespace

// The core in the ODBC 2 field numbering.
SQLRETURN ColAttributeCommon(StmtRecord* stmt, unsigned col, unsigned field, SQLPOINTER buf, int bufLen,
                             SQLSMALLINT* outLen, SQLLEN* num, int width)
{
    if (!HasResultDescription(stmt))
        return SetError(stmt, ERR_S1010);
    if (bufLen < 0)
        return SetError(stmt, ERR_S1090);
    // The column count answers whatever column is named.
    if (col == 0 || field == SQL_COLUMN_COUNT) {
        int rc = ResultCount(stmt, num);
        return rc != 0 ? SetError(stmt, static_cast<uint32_t>(rc)) : SQL_SUCCESS;
    }
    const ColDesc* d = StmtGetColDesc(stmt, col);
    if (d == nullptr)
        return SQL_ERROR;
    if (num == nullptr && field <= 13 && field != SQL_COLUMN_NAME)
        return SQL_SUCCESS;
    auto put = [num](SQLLEN v) {
        if (num != nullptr)
            *num = v;
        return SQL_SUCCESS;
    };
    switch (field) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
        return TextAnswer(stmt, d->label != nullptr && d->label[0] != '\0' ? d->label : d->name, buf, bufLen, outLen,
                          width);
    case SQL_COLUMN_TYPE: return put(d->sql_type);
    case SQL_COLUMN_LENGTH: return put(ColumnLength(*d));
    case SQL_COLUMN_PRECISION: return put(d->column_size);
    case SQL_COLUMN_SCALE: return put(d->decimal_digits);
    case SQL_COLUMN_DISPLAY_SIZE: return put(d->display_size);
    case SQL_COLUMN_NULLABLE: return put(d->flags & COLDESC_NULLABLE_MASK);
    case SQL_COLUMN_UNSIGNED:
        return put(d->value_type == VT_BIT || d->value_type == VT_UTINYINT || d->value_type == VT_USMALLINT ||
                           d->value_type == VT_UINTEGER
                       ? 1
                       : 0);
    case SQL_COLUMN_UPDATABLE: {
        uint32_t nib = (d->flags & COLDESC_UPD_MASK) >> COLDESC_UPD_SHIFT;
        return put(nib != 0 ? static_cast<SQLLEN>(nib) - 1 : SQL_ATTR_READWRITE_UNKNOWN);
    }
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE:
    case 35:
    case 1053: return put(0);
    case SQL_COLUMN_SEARCHABLE: return put(Searchable(d->sql_type));
    case SQL_COLUMN_TYPE_NAME:
        if (buf == nullptr) {
            if (outLen != nullptr)
                *outLen = 0;
            return SQL_SUCCESS;
        }
        return TextAnswer(stmt, TypeName(d->sql_type), buf, bufLen, outLen, width);
    case SQL_COLUMN_TABLE_NAME: return TextAnswer(stmt, d->table, buf, bufLen, outLen, width);
    case SQL_COLUMN_OWNER_NAME: return TextAnswer(stmt, d->schema, buf, bufLen, outLen, width);
    case SQL_COLUMN_QUALIFIER_NAME: return TextAnswer(stmt, d->catalog, buf, bufLen, outLen, width);
    default: return put(0);
    }
}

SQLRETURN DoColAttributes(StmtRecord* stmt, unsigned col, unsigned field, SQLPOINTER buf, int bufLen,
                          SQLSMALLINT* outLen, SQLLEN* num, int width)
{
    return ColAttributeCommon(stmt, col & 0xFFFF, field & 0xFFFF, buf, bufLen, outLen, num, width);
}

SQLRETURN DoColAttribute(StmtRecord* stmt, unsigned col, unsigned field, SQLPOINTER buf, int bufLen,
                         SQLSMALLINT* outLen, SQLLEN* num, int width)
{
    col &= 0xFFFF;
    field &= 0xFFFF;
    if (col == 0 && stmt->cursor != nullptr && stmt->cursor->useBookmarks != SQL_UB_OFF) {
        if (!HasResultDescription(stmt))
            return SetError(stmt, ERR_S1010);
        if (bufLen < 0)
            return SetError(stmt, ERR_S1090);
        switch (field) {
        case SQL_DESC_COUNT: if (num) *num = 0; return SQL_SUCCESS;
        case SQL_DESC_TYPE: if (num) *num = 1; return SQL_SUCCESS;
        case SQL_DESC_OCTET_LENGTH: if (num) *num = 8; return SQL_SUCCESS;
        case SQL_DESC_LENGTH: case SQL_DESC_PRECISION: case SQL_DESC_SCALE: case SQL_DESC_NULLABLE:
        case SQL_DESC_UNNAMED: case 1053: case 2: case 6: case 8: case 9: case 10: case 11: case 12: case 13:
        case 32: case 35:
            if (num) *num = 0;
            return SQL_SUCCESS;
        case SQL_DESC_NAME: case 14: case 15: case 16: case 17: case 18: case 22: case 23: case 27: case 28:
        case 29:
            return TextAnswer(stmt, "", buf, bufLen, outLen, width);
        default:
            Trace("SQLColAttribute - unknown field identifier");
            return SetError(stmt, ERR_S1091);
        }
    }
    switch (field) {
    case SQL_DESC_COUNT: return ColAttributeCommon(stmt, col, SQL_COLUMN_COUNT, buf, bufLen, outLen, num, width);
    case SQL_DESC_NAME: return ColAttributeCommon(stmt, col, SQL_COLUMN_NAME, buf, bufLen, outLen, num, width);
    case SQL_DESC_NULLABLE:
        return ColAttributeCommon(stmt, col, SQL_COLUMN_NULLABLE, buf, bufLen, outLen, num, width);
    default: break;
    }
    if (field <= 18 || field == 35 || field == 1053)
        return ColAttributeCommon(stmt, col, field, buf, bufLen, outLen, num, width);

    // Fields of the implementation row descriptor, from the same description.
    const bool textField = field == SQL_DESC_BASE_COLUMN_NAME || field == SQL_DESC_BASE_TABLE_NAME ||
                           field == SQL_DESC_LITERAL_PREFIX || field == SQL_DESC_LITERAL_SUFFIX ||
                           field == SQL_DESC_LOCAL_TYPE_NAME;
    const bool numField = field == SQL_DESC_NUM_PREC_RADIX || field == SQL_DESC_LENGTH ||
                          field == SQL_DESC_OCTET_LENGTH || field == SQL_DESC_TYPE || field == SQL_DESC_PRECISION ||
                          field == SQL_DESC_SCALE || field == SQL_DESC_UNNAMED ||
                          field == SQL_DESC_DATETIME_INTERVAL_CODE || field == SQL_DESC_DATETIME_INTERVAL_PRECISION;
    if (!textField && !numField) {
        Trace("SQLColAttribute - unknown field identifier");
        return SetError(stmt, ERR_S1091);
    }
    if (!HasResultDescription(stmt))
        return SetError(stmt, ERR_S1010);
    if (bufLen < 0)
        return SetError(stmt, ERR_S1090);
    if (col == 0)
        return SetError(stmt, ERR_S1002);
    const ColDesc* d = StmtGetColDesc(stmt, col);
    if (d == nullptr)
        return SQL_ERROR;
    if (textField) {
        if (buf == nullptr) {
            if (outLen != nullptr)
                *outLen = 0;
            return SQL_SUCCESS;
        }
        const char* text = "";
        std::string local;
        switch (field) {
        case SQL_DESC_BASE_COLUMN_NAME:
            text = d->base_column != nullptr && d->base_column[0] != '\0' ? d->base_column : d->name;
            break;
        case SQL_DESC_BASE_TABLE_NAME: text = d->table != nullptr ? d->table : ""; break;
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX: text = QuotedType(d->sql_type) ? "'" : ""; break;
        default:
            local = LocalTypeName(d->sql_type);
            text = local.c_str();
            break;
        }
        return TextAnswer(stmt, text, buf, bufLen, outLen, width);
    }
    if (outLen != nullptr)
        *outLen = 0;
    if (num == nullptr)
        return SQL_SUCCESS;
    const int t = d->sql_type;
    const bool datetime = t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP || t == SQL_DATE ||
                          t == SQL_TIME || t == SQL_TIMESTAMP;
    switch (field) {
    case SQL_DESC_NUM_PREC_RADIX:
        *num = (t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE) ? 2
               : (t == SQL_NUMERIC || t == SQL_DECIMAL || t == SQL_INTEGER || t == SQL_SMALLINT ||
                  t == SQL_TINYINT || t == SQL_BIGINT)
                   ? 10
                   : 0;
        break;
    case SQL_DESC_LENGTH: *num = static_cast<SQLLEN>(d->column_size); break;
    case SQL_DESC_OCTET_LENGTH: *num = ColumnLength(*d); break;
    case SQL_DESC_TYPE: *num = datetime ? SQL_DATETIME : t; break;
    case SQL_DESC_PRECISION:
        *num = datetime ? (t == SQL_TYPE_DATE || t == SQL_DATE ? 0 : d->decimal_digits)
                        : static_cast<SQLLEN>(d->column_size);
        break;
    case SQL_DESC_SCALE: *num = d->decimal_digits; break;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        *num = t == SQL_TYPE_DATE || t == SQL_DATE   ? SQL_CODE_DATE
               : t == SQL_TYPE_TIME || t == SQL_TIME ? SQL_CODE_TIME
               : datetime                            ? SQL_CODE_TIMESTAMP
               : t >= 101 && t <= 113                ? t - 100
                                                     : 0;
        break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: *num = 0; break;
    default: *num = d->name[0] == '\0' ? SQL_UNNAMED : SQL_NAMED; break;
    }
    return SQL_SUCCESS;
}
