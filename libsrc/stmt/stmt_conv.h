// Value copy-out and typed converters of the statement layer.
//
// Every converter writes one value into an application buffer of a given C
// type. Results: 0 success, 1 success with information (the error slot holds
// the warning row, as a rule 19 = 01004), -1 failure (the slot holds the
// error row). Fixed-size C types are written whole; text and binary targets
// honour the buffer length. Narrow text is UTF-8, wide text UTF-16
// (char16_t); a cut never splits a character.
//
// The optional `consumed` output of the text and binary converters reports
// how many source bytes were delivered into the target, so that piecewise
// SQLGetData continues exactly where the last piece ended.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stmtconv {

// SqlStateTable rows used by the converters.
enum : uint32_t {
    kRowGeneral = 15,       // S1000
    kRowNoMemory = 16,      // S1001
    kRowBadColumn = 17,     // S1002
    kRowTruncated = 19,     // 01004
    kRowInvalidArg = 21,    // S1009
    kRowBadLength = 25,     // S1090
    kRowNotCapable = 43,    // S1C00
    kRowRestricted = 49,    // 07006
    kRowOutOfRange = 58,    // 22003
    kRowBadCharValue = 59,  // 22005
    kRowBadGuidLength = 62, // 22026
    kRowFracTruncated = 104 // 01S07
};

}  // namespace stmtconv

// --- helpers of the statement layer -----------------------------------------
int16_t DefaultCType(int sqlType, int odbcVersion);
int CTypeSize(int cType);
const char *CTypeName(int cType);

// Copy-out of text and bytes with the ODBC truncation rules.
//   src/n       source bytes (narrow) or UTF-16 units (wide sources)
//   piece       what this call delivers of a longer value (position)
//   total       total length of the value (0 = n, -4 = unknown)
int CopyOutBytes(const void *src, int64_t n, int64_t piece, int64_t total, bool terminate, bool allowTrunc,
                 void *target, int64_t bufLen, int64_t *lenOut, uint32_t *err, size_t *consumed = nullptr);
// UTF-8 text into a UTF-16 target; n and total in bytes of UTF-8.
int CopyOutNarrowToWide(const char *src, int64_t n, int64_t total, bool terminate, bool allowTrunc, void *target,
                        int64_t bufLen, int64_t *lenOut, uint32_t *err, size_t *consumed = nullptr);
// UTF-16 text into a UTF-8 target; n and total in UTF-16 units.
int CopyOutWideToNarrow(const char16_t *src, int64_t n, int64_t total, bool terminate, bool allowTrunc,
                        void *target, int64_t bufLen, int64_t *lenOut, uint32_t *err, size_t *consumed = nullptr);
// UTF-16 text into a UTF-16 target; n and total in bytes.
int CopyOutWide(const char16_t *src, int64_t n, int64_t total, bool terminate, bool allowTrunc, void *target,
                int64_t bufLen, int64_t *lenOut, uint32_t *err, size_t *consumed = nullptr);

int HexDigitValue(int c);
void HexToBytes(uint8_t *target, const char *hex, int64_t len);

// --- typed converters --------------------------------------------------------
int ConvertBYTE(uint8_t value, bool isSigned, int cType, void *target, int64_t bufLen, int64_t *lenOut,
                uint32_t *err, int scale, int precision);
int ConvertSHORT(uint16_t value, bool isSigned, int cType, void *target, int64_t bufLen, int64_t *lenOut,
                 uint32_t *err, int scale, int precision);
int ConvertLONG(uint32_t value, bool isSigned, int cType, void *target, int64_t bufLen, int64_t *lenOut,
                uint32_t *err, int scale, int precision);
int ConvertFLOAT(float value, int cType, void *target, int64_t bufLen, int64_t *lenOut, uint32_t *err, int scale,
                 int precision);
int ConvertDOUBLE(double value, int cType, void *target, int64_t bufLen, int64_t *lenOut, uint32_t *err, int scale,
                  int precision);
int ConvertBINARY(const uint8_t *data, int64_t n, int64_t total, int cType, void *target, int64_t bufLen,
                  int64_t *lenOut, uint32_t *err, size_t *consumed = nullptr);
int ConvertDATE(const void *cell, int cType, void *target, int64_t bufLen, int64_t *lenOut, uint32_t *err);
int ConvertTIME(const void *cell, int cType, void *target, int64_t bufLen, int64_t *lenOut, uint32_t *err);
int ConvertTIMESTAMP(const void *cell, int cType, void *target, int64_t bufLen, int64_t *lenOut, int scale,
                     uint32_t *err);
// n and total in bytes of UTF-8.
int ConvertCHAR(const char *text, int64_t n, int64_t total, int cType, void *target, int64_t bufLen,
                int64_t *lenOut, uint32_t *err, int scale, int precision, size_t *consumed = nullptr);
// n and total in bytes of UTF-16.
int ConvertWCHAR(const char16_t *text, int64_t n, int64_t total, int cType, void *target, int64_t bufLen,
                 int64_t *lenOut, uint32_t *err, int scale, int precision, size_t *consumed = nullptr);

int DoubleToNumeric(double value, void *numericOut, int scale, int precision, uint32_t *err);
// Zero-fills a fixed-size target when a value is NULL.
void ClearTarget(void *target, int cType, int64_t bufLen);
