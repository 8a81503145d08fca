// The type-information result (slot 35): the driver's own table of data
// types, delivered through the agent's fetch while the cursor is in result
// mode 2. Nothing is asked of the database.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_pro9/oa_catalog.h"

namespace {

// Marks a NULL number in kRows. DS_SetIntCell compares against the same constant, so it can never
// be delivered as a real value.
constexpr int16_t N = kOaTiNullValue;
constexpr const char* Q = "'";
constexpr const char* NT = nullptr;  // NULL text

// Positions in kRows.
enum : int {
    R_CHAR,
    R_VARCHAR,
    R_WCHAR,
    R_WVARCHAR,
    R_BIT,
    R_TINYINT,
    R_SMALLINT,
    R_INTEGER,
    R_REAL,
    R_FLOAT,
    R_DOUBLE,
    R_BINARY,
    R_VARBINARY,
    // The ODBC 2 date, time and timestamp rows must stay adjacent and in the same order as the
    // ODBC 3 ones below, because db_GetTypeInfoRow moves between the two groups by one fixed
    // distance.
    R_DATE2,
    R_TIME2,
    R_TIMESTAMP2,
    R_DATE3,
    R_TIME3,
    R_TIMESTAMP3,
    R_NUMERIC,
    R_TSTZ,
    R_WTSTZ,
    // Sizes kRows. An enumerator added without its row would shift the meaning of later rows or
    // leave an empty one at the end, with no compile error.
    R_COUNT
};

// The values of a row stand in the order of the result columns in kDescs. The two date/time groups
// differ in DATA_TYPE but share the SQL_DATA_TYPE and subcode pair: time is 10 in one and 92 in
// the other, and both give 9 and 2.
const OA_TypeInfoRow kRows[R_COUNT] = {
    {"character", 1, 2000, Q, Q, "maxlength", 1, 1, 3, N, 0, N, "CHARACTER", N, N, 1, N, N, N},
    {"varchar", 12, 31982, Q, Q, "maxlength", 1, 1, 3, N, 0, N, "VARCHAR", N, N, 12, N, N, N},
    {"character", -8, 2000, Q, Q, "maxlength", 1, 1, 3, N, 0, N, "CHARACTER", N, N, -8, N, N, N},
    {"varchar", -9, 31982, Q, Q, "maxlength", 1, 1, 3, N, 0, N, "VARCHAR", N, N, -9, N, N, N},
    {"bit", -7, 1, NT, NT, NT, 0, 0, 2, N, 0, N, "BIT", 0, 0, -7, N, N, N},
    {"tinyint", -6, 3, NT, NT, NT, 1, 0, 2, 0, 0, 0, "TINYINT", 0, 0, -6, N, 10, N},
    {"smallint", 5, 5, NT, NT, NT, 1, 0, 2, 0, 0, 0, "SMALLINT", 0, 0, 5, N, 10, N},
    {"integer", 4, 10, NT, NT, NT, 1, 0, 2, 0, 0, 0, "INTEGER", 0, 0, 4, N, 10, N},
    {"real", 6, 7, NT, NT, NT, 1, 0, 2, 0, 0, 0, "REAL", 0, 0, 6, N, 2, N},
    {"float", 8, 15, NT, NT, NT, 1, 0, 2, 0, 0, 0, "FLOAT", 0, 0, 8, N, 2, N},
    {"double precision", 8, 15, NT, NT, NT, 1, 0, 2, 0, 0, 0, "DOUBLE PRECISION", 0, 0, 8, N, 2, N},
    {"binary", -2, 2000, Q, Q, "length", 1, 0, 2, N, 0, N, "BINARY", N, N, -2, N, N, N},
    {"varbinary", -3, 31982, Q, Q, "length", 1, 0, 2, N, 0, N, "VARBINARY", N, N, -3, N, N, N},
    {"date", 9, 10, NT, NT, NT, 1, 0, 2, 0, 0, 0, "DATE", N, N, 9, 1, N, N},
    {"time", 10, 8, NT, NT, NT, 1, 0, 2, 0, 0, 0, "TIME", 0, 0, 9, 2, N, N},
    {"timestamp", 11, 23, NT, NT, NT, 1, 0, 2, 0, 0, 0, "TIMESTAMP", 0, 0, 9, 3, N, N},
    {"date", 91, 10, NT, NT, NT, 1, 0, 2, 0, 0, 0, "DATE", 0, 0, 9, 1, N, N},
    {"time", 92, 8, NT, NT, NT, 1, 0, 2, 0, 0, 0, "TIME", 0, 0, 9, 2, N, N},
    {"timestamp", 93, 23, NT, NT, NT, 1, 0, 2, 0, 0, 0, "TIMESTAMP", 0, 0, 9, 3, N, N},
    {"numeric", 2, 50, NT, NT, "precision,scale", 1, 0, 2, 0, 0, 0, "NUMERIC", 0, 50, 2, N, 10, N},
    {"timestamp with timezone", 1, 2000, Q, Q, NT, 1, 1, 0, N, 0, N, "CHARACTER", N, N, 1, N, N, N},
    {"timestamp with timezone", -8, 2000, Q, Q, NT, 1, 1, 0, N, 0, N, "CHARACTER", N, N, -8, N, N, N},
};

// The result of SQL_ALL_TYPES, in order; the three date/time entries name
// the ODBC 3 rows and move to the ODBC 2 rows for an ODBC 2 application.
#if DRV_UNICODE
const int kAll[] = {R_CHAR,   R_VARCHAR,   R_BIT,   R_TINYINT, R_SMALLINT,   R_INTEGER, R_REAL,  R_FLOAT,    R_DOUBLE,
                    R_BINARY, R_VARBINARY, R_DATE3, R_TIME3,   R_TIMESTAMP3, R_NUMERIC, R_WCHAR, R_WVARCHAR, R_WTSTZ};
#else
// The timezone rows are reachable through this list only, since RowForType never returns them; a
// request for type 1 gives the plain character row.
const int kAll[] = {R_CHAR,   R_VARCHAR, R_BIT,       R_TINYINT, R_SMALLINT, R_INTEGER,    R_REAL,    R_FLOAT,
                    R_DOUBLE, R_BINARY,  R_VARBINARY, R_DATE3,   R_TIME3,    R_TIMESTAMP3, R_NUMERIC, R_TSTZ};
#endif

// Gives the single row that answers a request for one type, or -1, which the caller turns into an
// empty result. Date and time codes are taken literally here: 9 gives the ODBC 2 row and 91 the
// ODBC 3 row, whatever version the application declared.
int RowForType(int16_t sqlType)
{
    switch (sqlType) {
    case 1:
    case -5:
        return R_CHAR;
    case 12:
        return R_VARCHAR;
#if DRV_UNICODE
    // In a build without DRV_UNICODE the wide types reach the default and have no row.
    case -8:
        return R_WCHAR;
    case -9:
        return R_WVARCHAR;
#endif
    case -7:
        return R_BIT;
    case -6:
        return R_TINYINT;
    case 5:
        return R_SMALLINT;
    case 4:
        return R_INTEGER;
    case 7:
        return R_REAL;
    case 6:
        return R_FLOAT;
    case 8:
        return R_DOUBLE;
    case -2:
        return R_BINARY;
    case -3:
        return R_VARBINARY;
    case 9:
        return R_DATE2;
    case 10:
        return R_TIME2;
    case 11:
        return R_TIMESTAMP2;
    case 91:
        return R_DATE3;
    case 92:
        return R_TIME3;
    case 93:
        return R_TIMESTAMP3;
    // Decimal (3) shares the numeric row, so the DATA_TYPE delivered for it is 2.
    case 2:
    case 3:
        return R_NUMERIC;
    default:
        return -1;
    }
}

// The part of a column description that differs between the result columns; DRV_DDTypeInfo copies
// it into a ColDesc and fills the remaining fields with the same values for every column.
struct DescTemplate {
    const char* name;
    int32_t sqlType;
    uint32_t columnSize;
    uint32_t displaySize;
    ValueType valueType;
    uint32_t valueLength;
};

// One length serves as column size, display size and value length. The longest type name in kRows
// has 23 characters, well within the 32 given to the name columns.
#define TEXT(n, len)                                                                                                   \
    {                                                                                                                  \
        n, SQL_VARCHAR, len, len, VT_CSTR, len                                                                         \
    }
// Five digits, six characters with a sign, two bytes of storage.
#define SMALL(n)                                                                                                       \
    {                                                                                                                  \
        n, SQL_SMALLINT, 5, 6, VT_SMALLINT, 2                                                                          \
    }
#define INT(n)                                                                                                         \
    {                                                                                                                  \
        n, SQL_INTEGER, 10, 11, VT_INTEGER, 4                                                                          \
    }

// The position here is the column number used in OA_FillTypeInfoRows, so the two must change
// together. The choice of SMALL or INT also decides whether DS_SetIntCell stores two or four
// bytes.
const DescTemplate kDescs[kOaTypeInfoColumns] = {
    TEXT("TYPE_NAME", 32),       SMALL("DATA_TYPE"),          INT("COLUMN_SIZE"),          TEXT("LITERAL_PREFIX", 4),
    TEXT("LITERAL_SUFFIX", 4),   TEXT("CREATE_PARAMS", 32),   SMALL("NULLABLE"),           SMALL("CASE_SENSITIVE"),
    SMALL("SEARCHABLE"),         SMALL("UNSIGNED_ATTRIBUTE"), SMALL("FIXED_PREC_SCALE"),   SMALL("AUTO_UNIQUE_VALUE"),
    TEXT("LOCAL_TYPE_NAME", 32), SMALL("MINIMUM_SCALE"),      SMALL("MAXIMUM_SCALE"),      SMALL("SQL_DATA_TYPE"),
    SMALL("SQL_DATETIME_SUB"),   INT("SQL_NUM_PREC_RADIX"),   SMALL("INTERVAL_PRECISION"),
};

}  // namespace

// The index counts rows of the result, not of kRows. A null return means the end of the result,
// which is how the fetch loop knows when to stop.
const OA_TypeInfoRow* db_GetTypeInfoRow(uint32_t index, int16_t sqlType, uint32_t odbcVersion, bool wide)
{
    (void)wide;  // the wide rows belong to the Unicode build, whatever the connection
    int row;
    if (sqlType == 0) {
        if (index >= sizeof kAll / sizeof kAll[0])
            return nullptr;
        row = kAll[index];
        // For a version below 3 the row moves back by three places: index 11 names R_DATE3 (16),
        // which becomes R_DATE2 (13), so DATA_TYPE is 9 instead of 91.
        if (odbcVersion < 3 && row >= R_DATE3 && row <= R_TIMESTAMP3)
            row -= R_DATE3 - R_DATE2;
    } else {
        // One type has one row, so the second request already reports the end.
        if (index != 0)
            return nullptr;
        row = RowForType(sqlType);
        if (row < 0)
            return nullptr;
    }
    return &kRows[row];
}

void DS_SetStrCell(Dataset* ds, uint32_t row, uint16_t column, const char* text)
{
    DS_Column* col = &ds->columns[column];
    if (text == nullptr) {
        col->ind[row] = DS_IND_NULL;
        return;
    }
    col->ind[row] = DS_IND_VALUE;
    // A column without width has no room even for the terminator, so only the indicator is set.
    if (col->width == 0)
        return;
    size_t n = strlen(text);
    // One byte is kept for the terminator: with a width of 4, "maxlength" is stored as "max". The
    // cut is not reported.
    if (n >= col->width)
        n = col->width - 1;
    memcpy(DS_Cell(col, row), text, n);
    DS_Cell(col, row)[n] = 0;
}

void DS_SetIntCell(Dataset* ds, uint32_t row, uint16_t column, int32_t value)
{
    DS_Column* col = &ds->columns[column];
    if (value == kOaTiNullValue) {
        col->ind[row] = DS_IND_NULL;
        return;
    }
    col->ind[row] = DS_IND_VALUE;
    unsigned char* p = DS_Cell(col, row);
    // The column's type decides how many bytes are written, and memcpy spares the cell from having
    // to be aligned. For another type only the indicator is set.
    if (col->type == VT_SMALLINT) {
        auto v = static_cast<int16_t>(value);
        memcpy(p, &v, 2);
    } else if (col->type == VT_INTEGER || col->type == VT_UINTEGER) {
        memcpy(p, &value, 4);
    }
}

// Sets up the columns and the position but produces no rows; those come from OA_FillTypeInfoRows.
// A type without a row therefore still succeeds here and shows up as an empty result at the fetch.
int DRV_DDTypeInfo(uint32_t handle, int16_t sqlType)
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    // The reset comes before the new state is stored, so that it cannot wipe it. If the allocation
    // below fails, the cursor stays reset.
    OA_ResetCursor(c);
    ColDesc* cols = ColDesc_Alloc(kOaTypeInfoColumns);
    if (cols == nullptr)
        return ERR_S1001;
    for (uint16_t i = 0; i < kOaTypeInfoColumns; ++i) {
        const DescTemplate& t = kDescs[i];
        ColDesc* d = &cols[i];
        snprintf(d->name, sizeof d->name, "%s", t.name);
        d->db_type = -9999;
        d->sql_type = t.sqlType;
        d->flags = 0;
        d->column_size = t.columnSize;
        d->decimal_digits = 0;
        d->display_size = t.displaySize;
        d->value_type = t.valueType;
        d->value_length = t.valueLength;
    }
    c->cols = cols;
    c->colCount = kOaTypeInfoColumns;
    c->resultMode = OA_ResultMode::TypeInfo;
    // Negative type codes survive the unsigned field because the fetch casts them back: -8 is kept
    // as 65528 and read as -8 again.
    c->typeInfoSqlType = static_cast<uint16_t>(sqlType);
    c->typeInfoPos = 0;
    c->postFetch = nullptr;
    // No database statement is open: closing the cursor only leaves result
    // mode 2.
    return 0;
}

// Delivers the next batch of at most n rows. The position lives in the cursor, so repeated calls
// continue: the 16 rows of the list without DRV_UNICODE, fetched by 10, arrive as 10, 6 and then
// 0.
int OA_FillTypeInfoRows(OA_Cursor* c, uint16_t n, Dataset* rows)
{
    DS_Free(rows);
    if (n == 0)
        return DS_Init(rows, 0);
    int rc = DS_DefineFromDescs(c->cols, c->colCount, n, rows);
    if (rc != 0) {
        DS_Free(rows);
        return rc;
    }
    rows->row_count = 0;
    // The cell calls below address columns 0 to 18 directly, so a cursor described with another
    // number of columns gets no rows.
    if (c->colCount != kOaTypeInfoColumns)
        return 0;
    // Without a connection the ODBC 3 date and time rows are used.
    const uint32_t version = c->conn != nullptr ? c->conn->odbcVersion : 3;
    const bool wide = c->conn != nullptr && c->conn->wide != 0;
    for (uint32_t r = 0; r < n; ++r) {
        const OA_TypeInfoRow* t =
            db_GetTypeInfoRow(c->typeInfoPos, static_cast<int16_t>(c->typeInfoSqlType), version, wide);
        if (t == nullptr)
            break;
        ++c->typeInfoPos;
        DS_SetStrCell(rows, r, 0, t->typeName);
        DS_SetIntCell(rows, r, 1, t->dataType);
        DS_SetIntCell(rows, r, 2, t->columnSize);
        DS_SetStrCell(rows, r, 3, t->literalPrefix);
        DS_SetStrCell(rows, r, 4, t->literalSuffix);
        DS_SetStrCell(rows, r, 5, t->createParams);
        DS_SetIntCell(rows, r, 6, t->nullable);
        DS_SetIntCell(rows, r, 7, t->caseSensitive);
        DS_SetIntCell(rows, r, 8, t->searchable);
        DS_SetIntCell(rows, r, 9, t->unsignedAttribute);
        DS_SetIntCell(rows, r, 10, t->fixedPrecScale);
        DS_SetIntCell(rows, r, 11, t->autoUniqueValue);
        DS_SetStrCell(rows, r, 12, t->localTypeName);
        DS_SetIntCell(rows, r, 13, t->minimumScale);
        DS_SetIntCell(rows, r, 14, t->maximumScale);
        DS_SetIntCell(rows, r, 15, t->sqlDataType);
        DS_SetIntCell(rows, r, 16, t->sqlDatetimeSub);
        DS_SetIntCell(rows, r, 17, t->numPrecRadix);
        DS_SetIntCell(rows, r, 18, t->intervalPrecision);
        // Counted only after all cells of the row are set, so a short last batch reports just the
        // rows that were filled.
        rows->row_count = r + 1;
    }
    return 0;
}
