// SQLColAttribute (ODBC 3) and SQLColAttributes (ODBC 2): one attribute of
// one result column. Both end in ColAttributeCommon, which works in the
// ODBC 2 field numbering on the statement's result descriptions; the ODBC 3
// front maps the SQL_DESC_* identifiers onto it or reads the field from the
// implementation row descriptor, so that SQLColAttribute and SQLGetDescField
// answer alike (kFieldRoutes).
#include <cstring>

#include "scrs/scrs.h"
#include "stmt/stmt.h"
#include "stmt/stmt_desc.h"
#include "stmt/stmt_exec.h"

namespace {

// A driver-specific column attribute that the agent may describe; 0 here.
constexpr uint16_t kColAttrDriver1053 = 1053;

// SQL_COLUMN_LENGTH: bytes a value of the column takes as its default C type.
SQLLEN ColumnLength(const ColDesc& d)
{
    // Counted in characters for the character types and in digits for the exact numeric ones,
    // which is why some cases below convert it.
    const SQLLEN p = d.column_size;
    switch (d.sql_type) {
    case SQL_GUID:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return 16;
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
        // Two bytes for each character: a column of 10 characters answers 20.
        return 2 * p;
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_BIGINT:
        // The length as text: the longest 64-bit value, -9223372036854775808, has 20 characters.
        return 20;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
        return p;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // Room for a sign and a decimal point beside the digits: precision 5 with scale 2 gives 7,
        // as in "-123.45".
        return p + 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_SMALLINT:
        return 2;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 8;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        // The ODBC date and time structures each hold three 16-bit fields.
        return 6;
    default:
        // 101 to 113 are the ODBC interval types, and 28 is the size of their C structure,
        // SQL_INTERVAL_STRUCT.
        if (d.sql_type >= 101 && d.sql_type <= 113)
            return 28;
        return SQL_NO_TOTAL;
    }
}

// Long character types can be used only with LIKE, other character types in any comparison, binary
// types in none. Everything else, unknown types included, falls to the default: any comparison
// except LIKE.
SQLLEN Searchable(int sqlType)
{
    switch (sqlType) {
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARCHAR:
        return SQL_PRED_CHAR;
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
        return SQL_SEARCHABLE;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
        return SQL_PRED_NONE;
    default:
        return SQL_PRED_BASIC;
    }
}

// The data source's name of an SQL type (as SQLGetTypeInfo lists them).
const char* TypeName(int sqlType)
{
    // Wide types share the names of their narrow counterparts, so the name alone does not tell
    // them apart.
    switch (sqlType) {
    case SQL_CHAR:
        return "character";
    case SQL_VARCHAR:
        return "varchar";
    case SQL_LONGVARCHAR:
        return "lvarchar";
    case SQL_WCHAR:
        return "character";
    case SQL_WVARCHAR:
        return "varchar";
    case SQL_WLONGVARCHAR:
        return "lvarchar";
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return "numeric";
    case SQL_INTEGER:
        return "integer";
    case SQL_SMALLINT:
        return "smallint";
    case SQL_TINYINT:
        return "tinyint";
    case SQL_BIGINT:
        return "bigint";
    case SQL_BIT:
        return "bit";
    case SQL_REAL:
        return "real";
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return "float";
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return "date";
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return "time";
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return "timestamp";
    case SQL_BINARY:
        return "binary";
    case SQL_VARBINARY:
        return "varbinary";
    case SQL_LONGVARBINARY:
        return "lvarbinary";
    default:
        // An unlisted type, such as an interval, answers an empty name and not null.
        return "";
    }
}

// Common end of the text attributes. A null text is answered as an empty one, so callers may pass
// description fields that are not set.
SQLRETURN TextAnswer(StmtRecord* stmt, const char* text, SQLPOINTER buf, int bufLen, SQLSMALLINT* outLen, int width)
{
    long full = 0;
    int cut = TextOut(text != nullptr ? text : "", SQL_NTS, buf, bufLen, TU_BYTES, width, &full);
    // The reported length is that of the whole text, even when the copy was cut. The cap keeps it
    // positive: 40000 stored in 16 bits would read as -25536.
    if (outLen != nullptr)
        *outLen = static_cast<SQLSMALLINT>(full > 32767 ? 32767 : full);
    if (cut == 1) {
        // Truncation is a warning: the error code is stored directly and the call still counts as
        // successful.
        stmt->error = ERR_01004;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

bool HasResultDescription(const StmtRecord* stmt)
{
    // A prepared statement can be described before it is executed, so either condition is enough.
    return stmt->state == StmtState::Executed || (stmt->stmtFlags & kStmtPrepared) != 0;
}

// Visible result columns (hidden key columns not counted).
int ResultCount(StmtRecord* stmt, SQLLEN* out)
{
    // Returns an error code, not an SQLRETURN: 0 is success, and the caller passes anything else
    // to SetError. The count is written only on success, and out may be null.
    SQLSMALLINT n = 0;
    int rc = StmtNumResultCols(stmt, &n);
    if (rc == 0 && out != nullptr)
        *out = n;
    return rc;
}

// How SQLColAttribute answers one field.
enum class Route : uint8_t {
    Core,     // ColAttributeCommon with the ODBC 2 field `core`
    Local,    // answered here from the column description (LocalAttribute)
    Ird16,    // the implementation row descriptor's 16-bit field, sign-extended
    Ird32,    // its 32-bit field, sign-extended
    IrdLen,   // its SQLLEN field
    IrdText,  // its text field
};

// One row of the routing table. Fields absent from it may still be known, through the number test
// in FindRoute.
struct FieldRoute {
    uint16_t field;
    Route route;
    // Read only for Route::Core; the other routes work with the original field number, so their
    // rows hold 0.
    uint16_t core;
};

// Fields not listed whose number is an ODBC 2 field (0 to 18, row version,
// 1053) go to the core unchanged. The descriptor reads make SQLColAttribute
// and SQLGetDescField on the IRD answer alike.
constexpr FieldRoute kFieldRoutes[] = {
    {SQL_DESC_COUNT, Route::Core, SQL_COLUMN_COUNT},
    {SQL_DESC_NAME, Route::Core, SQL_COLUMN_NAME},
    {SQL_DESC_NULLABLE, Route::Core, SQL_COLUMN_NULLABLE},
    {SQL_DESC_BASE_COLUMN_NAME, Route::Local, 0},
    {SQL_DESC_BASE_TABLE_NAME, Route::Local, 0},
    {SQL_DESC_LITERAL_PREFIX, Route::Local, 0},
    {SQL_DESC_LITERAL_SUFFIX, Route::Local, 0},
    {SQL_DESC_LENGTH, Route::Local, 0},
    {SQL_DESC_LOCAL_TYPE_NAME, Route::IrdText, 0},
    {SQL_DESC_NUM_PREC_RADIX, Route::Ird32, 0},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, Route::Ird32, 0},
    {SQL_DESC_OCTET_LENGTH, Route::IrdLen, 0},
    {SQL_DESC_TYPE, Route::Ird16, 0},
    {SQL_DESC_PRECISION, Route::Ird16, 0},
    {SQL_DESC_SCALE, Route::Ird16, 0},
    {SQL_DESC_UNNAMED, Route::Ird16, 0},
    {SQL_DESC_DATETIME_INTERVAL_CODE, Route::Ird16, 0},
    {SQL_DESC_CASE_SENSITIVE, Route::Ird32, 0},
};

// The route of a field; false for a field SQLColAttribute does not know.
bool FindRoute(unsigned field, FieldRoute* out)
{
    // The table is searched before the number test, so a listed field keeps its own route even
    // when its number is low: SQL_DESC_CASE_SENSITIVE is 12 and still goes to the descriptor.
    for (const FieldRoute& r : kFieldRoutes) {
        if (r.field == field) {
            *out = r;
            return true;
        }
    }
    // These numbers mean the same in the core, so field and core are equal. On a false return out
    // is left untouched.
    if (field <= 18 || field == SQL_DESC_ROWVER || field == kColAttrDriver1053) {
        *out = {static_cast<uint16_t>(field), Route::Core, static_cast<uint16_t>(field)};
        return true;
    }
    return false;
}

// The bookmark column (0 while bookmarks are on): a number, or an empty text.
enum class BookmarkAnswer : uint8_t { Number, EmptyText };
// One fixed answer for the bookmark column; no column description is consulted.
struct BookmarkField {
    uint16_t field;
    BookmarkAnswer answer;
    // Used only with BookmarkAnswer::Number; text rows hold 0.
    uint8_t value;
};
// This list is complete for the bookmark column: a field missing here is reported as unknown, even
// if an ordinary column would answer it.
constexpr BookmarkField kBookmarkFields[] = {
    {SQL_DESC_COUNT, BookmarkAnswer::Number, 0},
    {SQL_DESC_TYPE, BookmarkAnswer::Number, 1},
    {SQL_DESC_OCTET_LENGTH, BookmarkAnswer::Number, 8},
    {SQL_DESC_LENGTH, BookmarkAnswer::Number, 0},
    {SQL_DESC_PRECISION, BookmarkAnswer::Number, 0},
    {SQL_DESC_SCALE, BookmarkAnswer::Number, 0},
    {SQL_DESC_NULLABLE, BookmarkAnswer::Number, 0},
    {SQL_DESC_UNNAMED, BookmarkAnswer::Number, 0},
    {kColAttrDriver1053, BookmarkAnswer::Number, 0},
    {SQL_DESC_CONCISE_TYPE, BookmarkAnswer::Number, 0},
    {SQL_DESC_DISPLAY_SIZE, BookmarkAnswer::Number, 0},
    {SQL_DESC_UNSIGNED, BookmarkAnswer::Number, 0},
    {SQL_DESC_FIXED_PREC_SCALE, BookmarkAnswer::Number, 0},
    {SQL_DESC_UPDATABLE, BookmarkAnswer::Number, 0},
    {SQL_DESC_AUTO_UNIQUE_VALUE, BookmarkAnswer::Number, 0},
    {SQL_DESC_CASE_SENSITIVE, BookmarkAnswer::Number, 0},
    {SQL_DESC_SEARCHABLE, BookmarkAnswer::Number, 0},
    {SQL_DESC_NUM_PREC_RADIX, BookmarkAnswer::Number, 0},
    {SQL_DESC_ROWVER, BookmarkAnswer::Number, 0},
    {SQL_DESC_NAME, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_TYPE_NAME, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_TABLE_NAME, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_SCHEMA_NAME, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_CATALOG_NAME, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_LABEL, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_BASE_COLUMN_NAME, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_BASE_TABLE_NAME, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_LITERAL_PREFIX, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_LITERAL_SUFFIX, BookmarkAnswer::EmptyText, 0},
    {SQL_DESC_LOCAL_TYPE_NAME, BookmarkAnswer::EmptyText, 0},
};

SQLRETURN UnknownField(StmtRecord* stmt)
{
    Trace("SQLColAttribute - unknown field identifier");
    return SetError(stmt, ERR_S1091);
}

// Looks the field up in kBookmarkFields by the number the caller gave, without going through
// kFieldRoutes. Only text answers write outLen and only numeric ones write num.
SQLRETURN BookmarkAttribute(StmtRecord* stmt, unsigned field, SQLPOINTER buf, int bufLen, SQLSMALLINT* outLen,
                            SQLLEN* num, int width)
{
    if (!HasResultDescription(stmt))
        return SetError(stmt, ERR_S1010);
    if (bufLen < 0)
        return SetError(stmt, ERR_S1090);
    for (const BookmarkField& b : kBookmarkFields) {
        if (b.field != field)
            continue;
        if (b.answer == BookmarkAnswer::EmptyText)
            return TextAnswer(stmt, "", buf, bufLen, outLen, width);
        if (num != nullptr)
            *num = b.value;
        return SQL_SUCCESS;
    }
    return UnknownField(stmt);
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
    case SQL_LONGVARBINARY:
        return true;
    default:
        return false;
    }
}

// The fields answered from the column description itself: the base names,
// the literal quotes and the length (the column size, long types included).
SQLRETURN LocalAttribute(StmtRecord* stmt, unsigned col, unsigned field, SQLPOINTER buf, int bufLen,
                         SQLSMALLINT* outLen, SQLLEN* num, int width)
{
    if (!HasResultDescription(stmt))
        return SetError(stmt, ERR_S1010);
    if (bufLen < 0)
        return SetError(stmt, ERR_S1090);
    // Column 0 gets this far only when bookmarks are off or the statement has no cursor, because
    // DoColAttribute sends it to BookmarkAttribute otherwise. It is then an invalid column number.
    if (col == 0)
        return SetError(stmt, ERR_S1002);
    const ColDesc* d = StmtGetColDesc(stmt, col);
    if (d == nullptr)
        return SQL_ERROR;
    // Handled before the buffer test because the answer goes to num alone. It is the plain column
    // size, so a wide column of 10 characters gives 10 here, while SQL_COLUMN_LENGTH gives 20.
    if (field == SQL_DESC_LENGTH) {
        if (outLen != nullptr)
            *outLen = 0;
        if (num != nullptr)
            *num = static_cast<SQLLEN>(d->column_size);
        return SQL_SUCCESS;
    }
    // Without a buffer the call succeeds with length 0; it does not report the length the text
    // would need.
    if (buf == nullptr) {
        if (outLen != nullptr)
            *outLen = 0;
        return SQL_SUCCESS;
    }
    const char* text = "";
    switch (field) {
    case SQL_DESC_BASE_COLUMN_NAME:
        // Falls back to the column's name when no base column is recorded, for null and empty
        // alike.
        text = d->base_column != nullptr && d->base_column[0] != '\0' ? d->base_column : d->name;
        break;
    case SQL_DESC_BASE_TABLE_NAME:
        text = d->table != nullptr ? d->table : "";
        break;
    default:
        // Only the literal prefix and suffix are left of the fields routed here, and both are the
        // same quote. A new Local text field needs a case of its own, or it would be answered as a
        // quote.
        text = QuotedType(d->sql_type) ? "'" : "";
        break;
    }
    return TextAnswer(stmt, text, buf, bufLen, outLen, width);
}

// A field of the implementation row descriptor for column col.
SQLRETURN IrdAttribute(StmtRecord* stmt, unsigned col, unsigned field, Route route, SQLPOINTER buf, int bufLen,
                       SQLSMALLINT* outLen, SQLLEN* num, int width)
{
    if (!HasResultDescription(stmt))
        return SetError(stmt, ERR_S1010);
    if (bufLen < 0)
        return SetError(stmt, ERR_S1090);
    if (col == 0)
        return SetError(stmt, ERR_S1002);
    // The description itself is not used; the call makes a bad column number fail before the
    // descriptor is read.
    if (StmtGetColDesc(stmt, col) == nullptr)
        return SQL_ERROR;
    // Cleared first so that the early success below leaves a defined length.
    if (outLen != nullptr)
        *outLen = 0;
    const bool text = route == Route::IrdText;
    // Each route writes to one target, buf for text and num for the rest. If that one is null
    // there is nothing to answer.
    if (text ? buf == nullptr : num == nullptr)
        return SQL_SUCCESS;
    if (stmt->ird == nullptr)
        return SetError(stmt, ERR_S1000);
    // Numeric fields are read here first because their widths differ from the caller's SQLLEN;
    // letting a 16-bit field write straight into num would leave its other bytes unset.
    alignas(8) unsigned char value[8] = {};
    SQLLEN len = 0;
    // Text goes straight into the caller's buffer, so cutting it to bufLen is left to
    // DescGetField.
    SQLRETURN r = DescGetField(stmt->ird, static_cast<int>(col), static_cast<int>(field), text ? buf : value,
                               text ? bufLen : static_cast<SQLLEN>(sizeof value), &len, width);
    if (!SQL_SUCCEEDED(r)) {
        // The failure is recorded on the descriptor, but the caller asks the statement for it, so
        // it is copied over. For SQL_NO_DATA the code is then set to S1002, the invalid column
        // number.
        stmt->error = stmt->ird->error;
        return r == SQL_NO_DATA ? SetError(stmt, ERR_S1002) : r;
    }
    // A warning, such as cut text, must reach the statement as well.
    if (r == SQL_SUCCESS_WITH_INFO)
        stmt->error = stmt->ird->error;
    if (outLen != nullptr)
        *outLen = static_cast<SQLSMALLINT>(len > 32767 ? 32767 : len);
    switch (route) {
    // Only the field's own bytes are taken, as a signed type, so that -1 stays -1 when widened to
    // SQLLEN; reading the bytes as unsigned would give 65535.
    case Route::Ird16: {
        int16_t v;
        memcpy(&v, value, sizeof v);
        *num = v;
        break;
    }
    case Route::Ird32: {
        int32_t v;
        memcpy(&v, value, sizeof v);
        *num = v;
        break;
    }
    case Route::IrdLen:
        memcpy(num, value, sizeof *num);
        break;
    // IrdText needs nothing more, as its text is already in buf. Core and Local are sorted out by
    // DoColAttribute.
    default:
        break;
    }
    // Returns r and not plain success, so a warning from the descriptor is kept.
    return r;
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
        // Column 0 answers the count for every field as well, so the column lookup below sees only
        // numbers from 1 up.
        int rc = ResultCount(stmt, num);
        // rc is an error code and has to go through SetError; returning it as it stands would hand
        // the caller a meaningless SQLRETURN.
        return rc != 0 ? SetError(stmt, static_cast<uint32_t>(rc)) : SQL_SUCCESS;
    }
    const ColDesc* d = StmtGetColDesc(stmt, col);
    if (d == nullptr)
        return SQL_ERROR;
    // Fields 0 to 13 are numeric except the name, field 1, so without num there is nothing to
    // write. Text fields go on, since they use buf; the numeric fields above 13 rely on the null
    // test in put.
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
        // Name and label get the same answer: the label if it has text, otherwise the name.
        return TextAnswer(stmt, d->label != nullptr && d->label[0] != '\0' ? d->label : d->name, buf, bufLen, outLen,
                          width);
    case SQL_COLUMN_TYPE:
        return put(d->sql_type);
    case SQL_COLUMN_LENGTH:
        return put(ColumnLength(*d));
    case SQL_COLUMN_PRECISION:
        return put(d->column_size);
    case SQL_COLUMN_SCALE:
        return put(d->decimal_digits);
    case SQL_COLUMN_DISPLAY_SIZE:
        return put(d->display_size);
    case SQL_COLUMN_NULLABLE:
        return put(d->flags & COLDESC_NULLABLE_MASK);
    case SQL_COLUMN_UNSIGNED:
        // Decided by the value type, not the SQL type. Types not listed, non-numeric ones
        // included, answer 0.
        return put(d->value_type == VT_BIT || d->value_type == VT_UTINYINT || d->value_type == VT_USMALLINT ||
                           d->value_type == VT_UINTEGER
                       ? 1
                       : 0);
    case SQL_COLUMN_UPDATABLE: {
        // The flag bits hold the attribute plus one, so that 0 can mean "not recorded": 1 gives 0
        // (read only), 2 gives 1 (writable), and 0 gives SQL_ATTR_READWRITE_UNKNOWN.
        uint32_t nib = (d->flags & COLDESC_UPD_MASK) >> COLDESC_UPD_SHIFT;
        return put(nib != 0 ? static_cast<SQLLEN>(nib) - 1 : SQL_ATTR_READWRITE_UNKNOWN);
    }
    case SQL_COLUMN_CASE_SENSITIVE:
        // Read from the descriptor so that both entry points and SQLGetDescField agree.
        // IrdAttribute repeats the checks made above, which have already passed.
        return IrdAttribute(stmt, col, SQL_DESC_CASE_SENSITIVE, Route::Ird32, buf, bufLen, outLen, num, width);
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_DESC_ROWVER:
        return put(0);
    case kColAttrDriver1053: {
        // 1 for a key column of a query that carries its key columns
        // (statement attribute 1054), as the cursor library describes it.
        uint32_t key = 0;
        // When the agent does not supply the attribute, the answer is 0 and not an error.
        return put(AgentColumnU32(stmt, static_cast<int>(col), kColAttrDriver1053, &key) ? key : 0);
    }
    case SQL_COLUMN_SEARCHABLE:
        return put(Searchable(d->sql_type));
    case SQL_COLUMN_TYPE_NAME:
        if (buf == nullptr) {
            if (outLen != nullptr)
                *outLen = 0;
            return SQL_SUCCESS;
        }
        return TextAnswer(stmt, TypeName(d->sql_type), buf, bufLen, outLen, width);
    case SQL_COLUMN_TABLE_NAME:
        // Table, schema and catalog may be null in the description; TextAnswer turns that into an
        // empty text.
        return TextAnswer(stmt, d->table, buf, bufLen, outLen, width);
    case SQL_COLUMN_OWNER_NAME:
        return TextAnswer(stmt, d->schema, buf, bufLen, outLen, width);
    case SQL_COLUMN_QUALIFIER_NAME:
        return TextAnswer(stmt, d->catalog, buf, bufLen, outLen, width);
    default:
        // A number the core does not know answers 0 with success. SQLColAttributes can reach this
        // with any number, while SQLColAttribute has its unknown fields refused by FindRoute.
        return put(0);
    }
}

SQLRETURN DoColAttributes(StmtRecord* stmt, unsigned col, unsigned field, SQLPOINTER buf, int bufLen,
                          SQLSMALLINT* outLen, SQLLEN* num, int width)
{
    // Both numbers are 16-bit in the ODBC interface, so higher bits are dropped: 0x10001 is column
    // 1. The field needs no routing, being in the ODBC 2 numbering already.
    return ColAttributeCommon(stmt, col & 0xFFFF, field & 0xFFFF, buf, bufLen, outLen, num, width);
}

SQLRETURN DoColAttribute(StmtRecord* stmt, unsigned col, unsigned field, SQLPOINTER buf, int bufLen,
                         SQLSMALLINT* outLen, SQLLEN* num, int width)
{
    col &= 0xFFFF;
    field &= 0xFFFF;
    // Tested before routing because the bookmark column has its own field list. A statement
    // without a cursor counts as having bookmarks off.
    if (col == 0 && stmt->cursor != nullptr && stmt->cursor->useBookmarks != SQL_UB_OFF)
        return BookmarkAttribute(stmt, field, buf, bufLen, outLen, num, width);
    FieldRoute route{};
    if (!FindRoute(field, &route))
        return UnknownField(stmt);
    // The translated number is passed here, for example SQL_COLUMN_NAME for SQL_DESC_NAME, while
    // the other two routes need the original SQL_DESC_* number.
    if (route.route == Route::Core)
        return ColAttributeCommon(stmt, col, route.core, buf, bufLen, outLen, num, width);
    if (route.route == Route::Local)
        return LocalAttribute(stmt, col, field, buf, bufLen, outLen, num, width);
    // Only the four descriptor routes remain; IrdAttribute uses the route to choose how wide a
    // value to read.
    return IrdAttribute(stmt, col, field, route.route, buf, bufLen, outLen, num, width);
}
