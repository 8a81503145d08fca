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
    int16_t conciseType = 0;        // SQL_DESC_CONCISE_TYPE
    void* dataPtr = nullptr;        // SQL_DESC_DATA_PTR
    int16_t dtCode = 0;             // SQL_DESC_DATETIME_INTERVAL_CODE
    uint32_t dtPrecision = 0;       // SQL_DESC_DATETIME_INTERVAL_PRECISION
    SQLLEN* indicatorPtr = nullptr; // SQL_DESC_INDICATOR_PTR
    uint64_t length = 0;            // SQL_DESC_LENGTH
    std::string name;               // SQL_DESC_NAME
    uint32_t radix = 0;             // SQL_DESC_NUM_PREC_RADIX
    int32_t octetLength = 0;        // SQL_DESC_OCTET_LENGTH
    SQLLEN* octetLengthPtr = nullptr;  // SQL_DESC_OCTET_LENGTH_PTR
    int16_t paramType = 0;          // SQL_DESC_PARAMETER_TYPE
    int16_t precision = 0;          // SQL_DESC_PRECISION
    int16_t scale = 0;              // SQL_DESC_SCALE
    int16_t type = 0;               // SQL_DESC_TYPE
    int16_t unnamed = 0;            // SQL_DESC_UNNAMED
};

struct DescData {
    std::vector<DescField> recs = std::vector<DescField>(1);  // record 0 always
};

// The descriptor's data, created on first use; null when memory runs out.
DescData* DescDataOf(DescRecord* desc);
// Frees the data (DescFree calls it).
void DescDataRelease(DescRecord* desc);
// Records after record 0 (SQL_DESC_COUNT).
unsigned DescCountRecs(DescRecord* desc);
// Record n (0 the bookmark record), or null beyond the list.
DescField* DescGetRec(DescRecord* desc, unsigned n);
// Appends default records until the count is at least n: 0, or 16 when
// memory runs out (records appended so far stay).
int DescGrowRecs(DescRecord* desc, unsigned n);
// Defaults of an appended record: in an ARD or APD concise and verbose type
// SQL_C_DEFAULT; in an IPD parameter type SQL_PARAM_INPUT; all else zero (a
// user descriptor's records are all zero).
void DescFieldDefaults(const DescRecord* desc, DescField* rec);
// Drops records 1 to count (record 0 stays).
void DescTruncate(DescRecord* desc, unsigned count);
