// drv_pro9/oa_catalog.h: the agent's catalog operations (slots 25 to 34), the
// type-information result (slot 35) and the catalog query templates.
//
// A catalog operation expands its template (sqlparse/sql_template.h) over the
// database's own catalog tables, prepares and executes the text on the agent
// cursor with the agent's own prepare and execute (slots 11 and 13 of
// OA_OwnOpTable()), rewrites the result descriptions into the ODBC result
// types and installs a post-fetch hook that corrects every fetched block.
// The type-information result prepares nothing: it puts the cursor in result
// mode 2, and the agent's fetch hands such a cursor to OA_FillTypeInfoRows.
//
// Arguments of the templates are inserted as they stand; the operations
// double every single quote of a caller's text before the expansion (the
// tests of the template language do not look at quotes, so classifying after
// the doubling is the same as classifying before it).
#pragma once

#include <cstdint>

#include "drv_pro9/agent.h"

// ---------------------------------------------------------------------------
// Templates (oa-cattmpl.cc). Argument numbers are given per template.
// ---------------------------------------------------------------------------
enum OaCatTemplate : int {
    OA_TPL_TABLES,         // 1 catalog, 2 schema, 3 table, 4 quoted type list, 5 remarks switch
    OA_TPL_SCHEMA_LIST,    // none
    OA_TPL_TYPE_LIST,      // none
    OA_TPL_COLUMNS,        // 1 catalog, 2 schema, 3 table, 4 column, 5 remarks, 6 wide switch
    OA_TPL_FOREIGN_KEYS,   // 1-3 primary-key catalog, schema, table; 4-6 foreign-key ones
    OA_TPL_PRIMARY_KEYS,   // 1 catalog, 2 schema, 3 table
    OA_TPL_PROC_COLUMNS,   // 1 catalog, 2 schema, 3 procedure, 4 column, 5 wide switch
    OA_TPL_PROCEDURES,     // 1 catalog, 2 schema, 3 procedure
    OA_TPL_BEST_ROWID,     // 1 catalog, 2 schema, 3 table, 4 wide switch
    OA_TPL_SPECIAL_EMPTY,  // none
    OA_TPL_STATISTICS,     // 1 catalog, 2 schema, 3 table, 4 unique switch
    // The privilege templates read one copy of each pattern per UNION
    // member, so that each member classifies (and unescapes) its own copy:
    // 1 catalog, then member k (from 0) schema 2 + 2k, table 3 + 2k.
    OA_TPL_TABLE_PRIVILEGES,  // 11 arguments (five members)
    // 1 catalog, then member k schema 2 + 3k, table 3 + 3k, column 4 + 3k.
    OA_TPL_COLUMN_PRIVILEGES,  // 10 arguments (three members)
    OA_TPL_COUNT
};

constexpr int kOaTablePrivMembers = 5;
constexpr int kOaColumnPrivMembers = 3;

const char* OA_CatalogTemplate(OaCatTemplate which);

// ---------------------------------------------------------------------------
// Catalog operations (oa-catalog.cc): slots 25 to 34.
// ---------------------------------------------------------------------------
int DRV_DDColumnPrivileges(uint32_t cursor, OA_CatalogArgs* args);  // 25
int DRV_DDColumns(uint32_t cursor, OA_CatalogArgs* args);           // 26
int DRV_DDForeignKeys(uint32_t cursor, OA_CatalogArgs* args);       // 27
int DRV_DDPrimaryKeys(uint32_t cursor, OA_CatalogArgs* args);       // 28
int DRV_DDProcedureColumns(uint32_t cursor, OA_CatalogArgs* args);  // 29
int DRV_DDProcedures(uint32_t cursor, OA_CatalogArgs* args);        // 30
int DRV_DDSpecialColumns(uint32_t cursor, OA_CatalogArgs* args);    // 31
int DRV_DDStatistics(uint32_t cursor, OA_CatalogArgs* args);        // 32
int DRV_DDTablePrivileges(uint32_t cursor, OA_CatalogArgs* args);   // 33
int DRV_DDTables(uint32_t cursor, OA_CatalogArgs* args);            // 34

// Kind of an SQLTables request (bits: 1 catalog, 2 schema, 4 table, 8 type
// list, of the texts that are exactly "%" and decide the request): 1 catalog
// list (not capable), 2 schema list, 8 table-type list, 0 ordinary query.
int DRV_DDTablesKind(const OA_CatalogArgs* args);

// A copy of text with every single quote doubled (malloc'ed; null for null
// or when memory runs out, *failed set then).
char* OA_CatalogQuote(const char* text, bool* failed);
// A copy of an exact name in which "\", "_" and "%" are preceded by "\", so
// that a catalog operation that takes search patterns (tables, columns,
// procedures and the privileges) matches that name only (malloc'ed; null for
// null). The driver's own callers that look a table up by its exact name
// (the cursor library's table and column lookups, slots 26 and 34) pass names
// through it. Primary keys, foreign keys, statistics and special columns take
// exact names as they stand: their names are never escaped.
char* OA_CatalogEscapeName(const char* name);

// Column fix row: SQL type and length (-1: the described column size).
struct OA_CatFix {
    int32_t sqlType;
    int32_t length;
};
// Rewrites the cursor's result descriptions by the fix table (ended by
// {0, 0}); wide: the connection takes wide text.
void DRV_DDFixColumns(OA_Cursor* cursor, const OA_CatFix* fix, bool wide);
// Flags of result column i (from 0) := 1 (nullable).
void DRV_DDMarkNullable(OA_Cursor* cursor, uint16_t column);

// The catalog type fix-up: rewrites a dictionary type code (1 to 35) into the
// ODBC SQL type and fills the related fields; each output may be null (not
// wanted). aux1, aux2, aux3 receive -1 ("no value") for the decimal digits,
// the radix and the datetime subcode of the type, else 0.
void db_FixCatalogColumnType(int16_t* type, int32_t* bufferLength, int32_t* columnSize, int16_t* decimalDigits,
                             int16_t* aux1, int16_t* aux2, int16_t* aux3, int16_t* sqlDataType, int16_t* datetimeSub,
                             uint32_t odbcVersion, bool wide);

// Post-fetch hooks of the catalog results.
void DRV_DDNoRowFix(DB_Stmt* stmt, Dataset* rows);
void DRV_DDColumnsRowFix(DB_Stmt* stmt, Dataset* rows);
void DRV_DDProcedureColumnsRowFix(DB_Stmt* stmt, Dataset* rows);
void DRV_DDSpecialColumnsRowFix(DB_Stmt* stmt, Dataset* rows);
void DRV_DDStatisticsRowFix(DB_Stmt* stmt, Dataset* rows);

// Integer cells of any integer ValueType (1, 2 and 4 byte, signed or not).
int64_t OA_CellInt(const DS_Column* col, uint32_t row);
void OA_SetCellInt(DS_Column* col, uint32_t row, int64_t value);

// ---------------------------------------------------------------------------
// Type information (oa-typeinfo.cc): slot 35.
// ---------------------------------------------------------------------------
// -10 in a numeric field, or a null text, means NULL.
inline constexpr int32_t kOaTiNullValue = -10;

struct OA_TypeInfoRow {
    const char* typeName;
    int32_t dataType;
    int32_t columnSize;
    const char* literalPrefix;
    const char* literalSuffix;
    const char* createParams;
    int16_t nullable, caseSensitive, searchable, unsignedAttribute, fixedPrecScale, autoUniqueValue;
    const char* localTypeName;
    int16_t minimumScale, maximumScale, sqlDataType, sqlDatetimeSub;
    int32_t numPrecRadix;
    int16_t intervalPrecision;
};

constexpr uint16_t kOaTypeInfoColumns = 19;

// The row at position `index` of the result for `sqlType` (0: all types),
// or null when there is none.
const OA_TypeInfoRow* db_GetTypeInfoRow(uint32_t index, int16_t sqlType, uint32_t odbcVersion, bool wide);

int DRV_DDTypeInfo(uint32_t cursor, int16_t sqlType);  // 35
// The agent's fetch of a cursor in result mode 2: up to n rows into rows
// (defined from the cursor's 19 descriptions; rows->row_count = rows made).
int OA_FillTypeInfoRows(OA_Cursor* cursor, uint16_t n, Dataset* rows);

// Cell writers of the type-information rows: a null text or the value -10
// makes the cell NULL; a value is stored by the column's ValueType (16 bits
// for 4, 32 bits for 5 and 8; other types only get the indicator).
void DS_SetStrCell(Dataset* ds, uint32_t row, uint16_t column, const char* text);
void DS_SetIntCell(Dataset* ds, uint32_t row, uint16_t column, int32_t value);
