// stmt/stmt_desc.h: descriptor records of the statement layer.
//
// Every descriptor (the four implicit ones of a statement, and user
// descriptors) has a list of records: record 0 (the bookmark record) always,
// then records 1 to count. Binding calls keep the application descriptors in
// step (SQLBindCol writes the ARD record of its column); the descriptor field
// calls read and write the same records. The data hangs off
// DescRecord::data, created on first use.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"

struct DescField {
    int16_t conciseType = 0;           // SQL_DESC_CONCISE_TYPE
    void* dataPtr = nullptr;           // SQL_DESC_DATA_PTR
    int16_t dtCode = 0;                // SQL_DESC_DATETIME_INTERVAL_CODE
    uint32_t dtPrecision = 0;          // SQL_DESC_DATETIME_INTERVAL_PRECISION
    SQLLEN* indicatorPtr = nullptr;    // SQL_DESC_INDICATOR_PTR
    uint64_t length = 0;               // SQL_DESC_LENGTH
    std::string name;                  // SQL_DESC_NAME
    uint32_t radix = 0;                // SQL_DESC_NUM_PREC_RADIX
    int32_t octetLength = 0;           // SQL_DESC_OCTET_LENGTH
    SQLLEN* octetLengthPtr = nullptr;  // SQL_DESC_OCTET_LENGTH_PTR
    int16_t paramType = 0;             // SQL_DESC_PARAMETER_TYPE
    int16_t precision = 0;             // SQL_DESC_PRECISION
    int16_t scale = 0;                 // SQL_DESC_SCALE
    int16_t type = 0;                  // SQL_DESC_TYPE
    int16_t unnamed = 0;               // SQL_DESC_UNNAMED
};

struct DescData {
    std::vector<DescField> recs = std::vector<DescField>(1);  // record 0 always
    // Header fields. For the implicit ARD, IRD, APD and IPD that are in force
    // the statement's own state answers (rowset size, bind type and offset,
    // status and count pointers); these hold the values of user descriptors,
    // and the statement's values while a user descriptor stands in.
    SQLULEN arraySize = 1;                // SQL_DESC_ARRAY_SIZE
    SQLUSMALLINT* arrayStatus = nullptr;  // SQL_DESC_ARRAY_STATUS_PTR
    SQLLEN* bindOffset = nullptr;         // SQL_DESC_BIND_OFFSET_PTR
    SQLINTEGER bindType = 0;              // SQL_DESC_BIND_TYPE
    SQLULEN* rowsProcessed = nullptr;     // SQL_DESC_ROWS_PROCESSED_PTR
};

// The descriptor's data, created on first use; null when memory runs out.
DescData* DescDataOf(DescRecord* desc);
// Frees the data (DescFree calls it).
void DescDataRelease(DescRecord* desc);
// Records after record 0 (SQL_DESC_COUNT).
unsigned DescCountRecs(DescRecord* desc);
// Record n (0 the bookmark record), or null beyond the list.
DescField* DescGetRec(DescRecord* desc, unsigned n);
// Appends default records until the count is at least n: 0, ERR_07009
// for n above kDescMaxRecs, or ERR_S1001 when memory runs out (records appended so
// far stay).
int DescGrowRecs(DescRecord* desc, unsigned n);
// Defaults of an appended record: in an ARD or APD concise and verbose type
// SQL_C_DEFAULT; in an IPD parameter type SQL_PARAM_INPUT; all else zero (a
// user descriptor's records are all zero).
void DescFieldDefaults(const DescRecord* desc, DescField* rec);
// Drops records 1 to count (record 0 stays).
void DescTruncate(DescRecord* desc, unsigned count);

// Highest record number a descriptor grows to.
constexpr unsigned kDescMaxRecs = 32767;

// Descriptor fields (SQLGetDescField / SQLSetDescField cores). width 'W'
// for UTF-16 texts, else UTF-8. ODBC return codes; errors on the descriptor.
// A numeric column attribute as the agent's extended describe (slot 51)
// gives it for a result column; false when there is none.
bool AgentColumnU32(StmtRecord* s, int column, int16_t id, uint32_t* out);
SQLRETURN DescGetField(DescRecord* desc, int rec, int field, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen,
                       int width);
SQLRETURN DescSetField(DescRecord* desc, int rec, int field, SQLPOINTER value, SQLLEN length, int width);

// Makes a statement's column bindings and row-array settings (ARD), or its
// parameter bindings and parameter-array settings (APD), agree with a
// descriptor that is now in force: 0 or an error row (on the statement).
int StmtApplyARD(StmtRecord* stmt, DescRecord* ard);
int StmtApplyAPD(StmtRecord* stmt, DescRecord* apd);
// Copies a statement's row-array settings into the header of its implicit
// ARD (before a user descriptor stands in for it).
void StmtSaveArdHeader(StmtRecord* stmt);
