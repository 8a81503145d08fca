// stmt/stmt_conv.h: value conversions of the statement layer.
//
// Pure functions that turn one value into an application's C type (the cell
// converters that the column getter dispatches to), the copy-out helpers they
// share, and the value helpers of the parameter builders.
//
// Conventions
//   - Results: 0 success; 1 success with information (the error slot holds
//     the warning row: ERR_01004 or ERR_01S07); -1 failure (the slot holds the
//     error row). The slot is written only when a row is reported, so the
//     warning of an earlier column of the same row is never erased.
//   - Rows are rows of the driver's SQLSTATE table (ODBC 2 form; the
//     diagnostics rewrite them for ODBC 3 applications: 22003 reads HY019,
//     22005 reads 22018).
//   - Fixed-size C types (integers, floating types, bit, numeric, GUID, date,
//     time, timestamp) are written whole whatever the buffer length; their
//     size goes through the length pointer. Text and binary targets honour the
//     buffer length; a negative buffer length is ERR_S1090 with nothing
//     written.
//   - Narrow text is UTF-8, wide text UTF-16 (char16_t). Lengths are real
//     counts: bytes for narrow targets and sources, bytes for SQL_C_WCHAR
//     targets, as ODBC defines them. A cut value fills the buffer less its
//     terminator, even inside a character (applications join the pieces of
//     SQLGetData and take each cut piece to be that long); the length out is
//     the whole converted length of what remained to deliver (SQL_NO_TOTAL
//     when that is not known).
//   - Piecewise reads: the text and binary converters report through
//     `consumed` how many source bytes went into the target, so that the next
//     SQLGetData continues with the source advanced by exactly that much
//     (also across UTF-8 <-> UTF-16 and binary -> hexadecimal conversions).
//     When a piece ends inside a converted character, the character's source
//     counts as consumed and the bytes of it that did not fit are kept in a
//     PieceTail, which the next piece delivers first (PieceWithTail).
//   - `total` is the length of the value from the start of this source when
//     more of it is held elsewhere (a long value delivered in pieces), 0 when
//     the n bytes given are all of it, SQL_NO_TOTAL (-4) when unknown.
//   - Numbers are read and written in the C locale whatever the process
//     locale. Nothing is allocated.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "driver/dataset.h"
#include "driver/sqlstate.h"
#include "stmt/stmt_appbuf.h"

// ---------------------------------------------------------------------------
// C types
// ---------------------------------------------------------------------------

// What the driver knows of each C type of ODBC 3 and 2: the one place these
// facts are written.
struct CTypeFacts {
    int16_t code;       // SQL_C_...
    const char* name;   // for trace lines; null: "(unknown type)"
    uint8_t size;       // bytes of a fixed-length value; 0 text, binary, default
    uint8_t bits;       // width of an integer type; 0 for any other
    bool isSigned;      // of an integer type
    ValueType cell;     // parameter cell type for the C type alone
    uint8_t cellWidth;  // least width of that parameter cell
};

inline constexpr CTypeFacts kCTypes[] = {
    {SQL_C_CHAR, "SQL_C_CHAR", 0, 0, false, VT_CHAR, 1},
    {SQL_C_WCHAR, "SQL_C_WCHAR", 0, 0, false, VT_WCHAR, 2},
    {SQL_C_BINARY, "SQL_C_BINARY", 0, 0, false, VT_VARBIN32, 8},
    {SQL_C_DEFAULT, nullptr, 0, 0, false, VT_CHAR, 1},
    {SQL_C_BIT, "SQL_C_BIT", 1, 0, false, VT_BIT, 1},
    {SQL_C_TINYINT, "SQL_C_TINYINT", 1, 8, true, VT_TINYINT, 1},
    {SQL_C_STINYINT, "SQL_C_STINYINT", 1, 8, true, VT_TINYINT, 1},
    {SQL_C_UTINYINT, "SQL_C_UTINYINT", 1, 8, false, VT_UTINYINT, 1},
    {SQL_C_SHORT, "SQL_C_SHORT", 2, 16, true, VT_SMALLINT, 2},
    {SQL_C_SSHORT, "SQL_C_SSHORT", 2, 16, true, VT_SMALLINT, 2},
    {SQL_C_USHORT, "SQL_C_USHORT", 2, 16, false, VT_USMALLINT, 2},
    {SQL_C_LONG, "SQL_C_LONG", 4, 32, true, VT_INTEGER, 4},
    {SQL_C_SLONG, "SQL_C_SLONG", 4, 32, true, VT_INTEGER, 4},
    {SQL_C_ULONG, "SQL_C_ULONG", 4, 32, false, VT_UINTEGER, 4},
    // 64-bit integers travel to the database as text.
    {SQL_C_SBIGINT, "SQL_C_SBIGINT", 8, 64, true, VT_CHAR, 1},
    {SQL_C_UBIGINT, "SQL_C_UBIGINT", 8, 64, false, VT_CHAR, 1},
    {SQL_C_FLOAT, "SQL_C_FLOAT", 4, 0, false, VT_REAL, 4},
    {SQL_C_DOUBLE, "SQL_C_DOUBLE", 8, 0, false, VT_DOUBLE, 8},
    {SQL_C_NUMERIC, "SQL_C_NUMERIC", 19, 0, false, VT_CHAR, 1},
    {SQL_C_DATE, "SQL_C_DATE", 6, 0, false, VT_DATE, 6},
    {SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE", 6, 0, false, VT_DATE, 6},
    {SQL_C_TIME, "SQL_C_TIME", 6, 0, false, VT_TIME, 6},
    {SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME", 6, 0, false, VT_TIME, 6},
    {SQL_C_TIMESTAMP, "SQL_C_TIMESTAMP", 16, 0, false, VT_TIMESTAMP, 16},
    {SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP", 16, 0, false, VT_TIMESTAMP, 16},
    // A GUID goes to the database as its 36-character text.
    {SQL_C_GUID, "SQL_C_GUID", 16, 0, false, VT_CHAR, 36},
};

// kCTypes by code, for a lookup without a search (it runs for every cell
// converted): the row of each code in [kCTypeLow, kCTypeHigh], -1 for none.
inline constexpr int kCTypeLow = -28;
inline constexpr int kCTypeHigh = 99;
inline constexpr auto kCTypeRows = [] {
    std::array<int8_t, kCTypeHigh - kCTypeLow + 1> rows{};
    for (int8_t& r : rows)
        r = -1;
    // A code outside the range stops the compilation here.
    for (size_t k = 0; k < std::size(kCTypes); ++k)
        rows.at(static_cast<size_t>(kCTypes[k].code - kCTypeLow)) = static_cast<int8_t>(k);
    return rows;
}();

// The facts of a C type; null for an interval or an unknown code.
constexpr const CTypeFacts* FindCType(int cType)
{
    if (cType < kCTypeLow || cType > kCTypeHigh)
        return nullptr;
    const int8_t row = kCTypeRows[static_cast<size_t>(cType - kCTypeLow)];
    return row < 0 ? nullptr : &kCTypes[row];
}

// The C type SQL_C_DEFAULT stands for with an SQL type, for an ODBC 2 or 3
// application.
int16_t DefaultCType(int sqlType, int odbcVersion);
// Size of a fixed-length C type; 0 for text, binary and unknown types.
int CTypeSize(int cType);
// "SQL_C_..." name for trace lines; "(unknown type)" otherwise.
const char* CTypeName(int cType);
// The C type a conversion uses for a requested C type on a column of an SQL
// type: SQL_C_DEFAULT becomes DefaultCType (SQL_C_CHAR for the wide SQL types
// of an ODBC 2 application); SQL_C_BINARY on a BIGINT column delivers the
// 8-byte integer (SQL_C_SBIGINT), which needs a buffer of 8 bytes (else 22003:
// result 0 with the row in *err). Any other C type stands.
int ResolveCType(int cType, int sqlType, int odbcVersion, SQLLEN bufLen, uint32_t* err);

// The target bytes of a character that a cut piece split and did not
// deliver (at most 3 bytes of UTF-8, one UTF-16 unit or one hexadecimal
// digit).
struct PieceTail {
    unsigned char bytes[4] = {};
    uint8_t len = 0;
};

// ---------------------------------------------------------------------------
// Copy-out of text and bytes (truncation rules of ODBC)
//
// `terminate` appends a terminator (1 byte narrow, 2 bytes wide) when it
// fits; `allowTrunc` cuts a value that does not fit (01004) instead of
// failing (22003). A buffer length of 0 stores only the length (01004). When
// total exceeds n (more of the value follows) the result is 01004 too.
// ---------------------------------------------------------------------------

// A cut fills the room before the terminator whole; a character it splits is
// consumed and its undelivered bytes go to *tail (cleared otherwise; may be
// null). Source and target of the same encoding need no tail: the next piece
// starts inside the character.

// Bytes (UTF-8 text when terminating).
int CopyOutBytes(const void* src, size_t n, SQLLEN total, bool terminate, bool allowTrunc, void* target, SQLLEN bufLen,
                 SQLLEN* lenOut, uint32_t* err, size_t* consumed = nullptr);
// UTF-8 (n, total in bytes) into a UTF-16 target (buffer and length out in
// bytes); consumed in bytes of UTF-8.
int CopyOutNarrowToWide(const char* src, size_t n, SQLLEN total, bool terminate, bool allowTrunc, void* target,
                        SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, size_t* consumed = nullptr,
                        PieceTail* tail = nullptr);
// UTF-16 (n, total in units) into a UTF-8 target; consumed in units.
int CopyOutWideToNarrow(const char16_t* src, size_t n, SQLLEN total, bool terminate, bool allowTrunc, void* target,
                        SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, size_t* consumed = nullptr,
                        PieceTail* tail = nullptr);
// UTF-16 into UTF-16, every count in bytes (an odd n ignores the last byte).
int CopyOutWide(const char16_t* src, size_t n, SQLLEN total, bool terminate, bool allowTrunc, void* target,
                SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, size_t* consumed = nullptr);

// One piece of a piecewise read that begins with the tail a previous piece
// left: writes the tail (as much of it as fits before the terminator of
// `unit` bytes, 1 narrow, 2 wide), then `convert(target, bufLen, lenOut,
// tail)` fills the rest and may leave a new tail. The length out counts the
// tail. Without a tail it is `convert` itself.
template <class Fn>
int PieceWithTail(PieceTail& tail, size_t unit, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, Fn convert)
{
    if (tail.len == 0 || bufLen < 0 || target == nullptr)
        return convert(target, bufLen, lenOut, &tail);
    const size_t len = static_cast<size_t>(bufLen);
    const size_t room = len > unit ? (len - unit) / unit * unit : 0;
    const size_t k = room < tail.len ? room : tail.len;
    auto* out = static_cast<unsigned char*>(target);
    for (size_t i = 0; i < k; ++i)
        out[i] = tail.bytes[i];
    SQLLEN rest = 0;
    int r;
    PieceTail next;
    if (k < tail.len) {
        // The tail alone fills the piece: the rest of the value is only measured.
        r = convert(out + k, 0, &rest, &next);
        if (len >= unit)
            for (size_t i = 0; i < unit; ++i)
                out[k + i] = 0;
        for (size_t i = k; i < tail.len; ++i)
            tail.bytes[i - k] = tail.bytes[i];
        if (r >= 0) {
            r = 1;
            if (err)
                *err = ERR_01004;
        }
        if (lenOut && r >= 0)
            AppWrite<SQLLEN>(lenOut, rest == SQL_NO_TOTAL ? SQL_NO_TOTAL : rest + static_cast<SQLLEN>(tail.len));
        tail.len = static_cast<uint8_t>(tail.len - k);
        return r;
    }
    r = convert(out + k, bufLen - static_cast<SQLLEN>(k), &rest, &next);
    if (lenOut && r >= 0)
        AppWrite<SQLLEN>(lenOut, rest == SQL_NO_TOTAL ? SQL_NO_TOTAL : rest + static_cast<SQLLEN>(k));
    tail = next;
    return r;
}

// 0..15 for a hexadecimal digit, -1 for any other character.
int HexDigitValue(int c);
// Decodes len hexadecimal characters into len / 2 bytes (the first digit of a
// pair is the high half). 0, or ERR_22005 for an odd length or a character that
// is not a hexadecimal digit (nothing meaningful is left in target then).
uint32_t HexToBytes(uint8_t* target, const char* hex, size_t len);

// ---------------------------------------------------------------------------
// Cell converters (the column getter dispatches on the cell's ValueType)
// ---------------------------------------------------------------------------

// Narrow text (n, total in bytes) into any C type. Date and time C types are
// S1C00. For SQL_C_NUMERIC, precision 0 takes the digits of the value.
int ConvertCHAR(const char* text, size_t n, SQLLEN total, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut,
                uint32_t* err, int scale, int precision, size_t* consumed = nullptr, PieceTail* tail = nullptr);
// UTF-16 text (n, total and consumed in bytes) into any C type, as ConvertCHAR.
int ConvertWCHAR(const char16_t* text, size_t n, SQLLEN total, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut,
                 uint32_t* err, int scale, int precision, size_t* consumed = nullptr, PieceTail* tail = nullptr);
// A number held as text (the cells of NUMERIC, DECIMAL and BIGINT columns)
// into SQL_C_CHAR or SQL_C_WCHAR: whole digits that do not fit are 22003,
// only dropped fraction digits are a cut (01004). consumed counts the source
// bytes delivered. Text that is not a plain ASCII number goes to
// ConvertCHAR / ConvertWCHAR.
int ConvertNumberText(const char* text, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                      size_t* consumed);
int ConvertNumberTextW(const char16_t* text, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut,
                       uint32_t* err, size_t* consumed);
// Bytes into SQL_C_BINARY (copy) or SQL_C_CHAR / SQL_C_WCHAR (upper-case
// hexadecimal, two characters per byte; consumed counts source bytes).
int ConvertBINARY(const void* data, size_t n, SQLLEN total, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut,
                  uint32_t* err, size_t* consumed = nullptr, PieceTail* tail = nullptr);

// 8-, 16- and 32-bit integer cells, signed or unsigned by the flag.
int ConvertBYTE(uint8_t value, bool isSigned, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                int scale, int precision);
int ConvertSHORT(uint16_t value, bool isSigned, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                 int scale, int precision);
int ConvertLONG(uint32_t value, bool isSigned, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                int scale, int precision);
int ConvertFLOAT(float value, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, int scale,
                 int precision);
int ConvertDOUBLE(double value, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, int scale,
                  int precision);

// DS_Date, DS_Time and DS_Timestamp cells (any alignment). The timestamp
// scale (0..9) is the number of fraction digits that text results keep at
// least.
int ConvertDATE(const void* cell, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err);
int ConvertTIME(const void* cell, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err);
int ConvertTIMESTAMP(const void* cell, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, int scale,
                     uint32_t* err);

// Zero-fills the target of a NULL value: the size of a fixed-size C type, or
// the buffer length (when above 0) for text, binary and GUID targets.
void ClearTarget(void* target, int cType, SQLLEN bufLen);

// ---------------------------------------------------------------------------
// Text parsers (also used by the converters above). 0, 1 (01S07: non-zero
// fraction digits dropped) or -1 with the row set; nothing stored on failure.
// A numeric literal is: blanks, a sign, digits with an optional '.', an
// optional exponent, blanks. Wide forms take lengths in UTF-16 units.
// ---------------------------------------------------------------------------

// The integer part of a numeric literal within [minimum, maximum]: 22005 for
// text that is no number, 22003 outside the range.
int CharToNumber(const char* text, size_t n, int64_t minimum, int64_t maximum, int64_t* out, uint32_t* err);
int WCharToNumber(const char16_t* text, size_t n, int64_t minimum, int64_t maximum, int64_t* out, uint32_t* err);
// The same over the whole signed or unsigned 64-bit range.
int CharToNumber64(const char* text, size_t n, bool isSigned, uint64_t* out, uint32_t* err);
int WCharToNumber64(const char16_t* text, size_t n, bool isSigned, uint64_t* out, uint32_t* err);
// A double; a leading '$' and ',' among the digits are accepted
// ("$1,234.5"); 22003 beyond the double range or for 513 characters and more.
int CharToDecimal(const char* text, size_t n, double* out, uint32_t* err);
int WCharToDecimal(const char16_t* text, size_t n, double* out, uint32_t* err);
// An exact SQL_NUMERIC_STRUCT: magnitude = value x 10^scale (128 bits), fraction
// digits beyond the scale cut (01S07). precision 0 takes the digits of the
// value; 22003 when it needs more digits than the precision (at most 38);
// S1104 for a scale outside 0..precision.
int CharToNumeric(const char* text, size_t n, SQL_NUMERIC_STRUCT* out, int scale, int precision, uint32_t* err);
int WCharToNumeric(const char16_t* text, size_t n, SQL_NUMERIC_STRUCT* out, int scale, int precision, uint32_t* err);
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (blanks around it allowed): 22026
// for another length, 22005 for a misplaced '-' or a character that is not a
// hexadecimal digit.
int ParseGuidText(const char* text, size_t n, SQLGUID* out, uint32_t* err);
int ParseGuidTextW(const char16_t* text, size_t n, SQLGUID* out, uint32_t* err);

// A double as SQL_NUMERIC_STRUCT: the shortest decimal form of the double,
// rounded half away from zero at the scale (01S07 when non-zero digits went);
// NaN and infinities are 22003; precision and scale as CharToNumeric.
int DoubleToNumeric(double value, SQL_NUMERIC_STRUCT* out, int scale, int precision, uint32_t* err);

// ---------------------------------------------------------------------------
// Parameter value helpers
// ---------------------------------------------------------------------------

// Parses a date, time or timestamp for a parameter of SQL type 9/91 (DATE,
// 6-byte DS_Date cell), 10/92 (TIME, DS_Time) or 11/93 (TIMESTAMP, 16-byte
// DS_Timestamp). Accepted, with blanks around: the escape clauses
// {d '...'}, {t '...'}, {ts '...'} and the plain literals YYYY-MM-DD (or
// YYYY/MM/DD), hh:mm:ss and YYYY-MM-DD hh:mm:ss[.fffffffff]; the fraction is
// scaled to nanoseconds. A timestamp stored into a DATE keeps its date, into a
// TIME its time; a date into a TIME is 00:00:00; a time into a TIMESTAMP takes
// today's date. SQL type 0 stores what the text is (cell of 16 bytes). *kind
// (optional) receives the ValueType stored: VT_DATE, VT_TIME or VT_TIMESTAMP.
// 0, ERR_22007 for text that is no valid date or time (the cell is not
// written), ERR_S1009 for another SQL type.
uint32_t ParseDateTimeEscape(void* cell, const char* text, size_t len, int sqlType, ValueType* kind);
// The same for UTF-16 text; len in bytes.
uint32_t ParseDateTimeEscapeW(void* cell, const char16_t* text, size_t len, int sqlType, ValueType* kind);

// The value of an SQL_NUMERIC_STRUCT as the nearest double.
double NumericToDouble(const SQL_NUMERIC_STRUCT* num);
// The exact value of an SQL_NUMERIC_STRUCT as decimal text ("-123.45",
// "0.05", "1200" for a negative scale), terminated. Returns its length; 0 and
// an empty text when it does not fit (NumericTextMax always does).
constexpr size_t NumericTextMax = 176;
size_t NumericToText(const SQL_NUMERIC_STRUCT* num, char* out, size_t size);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper case) into 36 bytes, no
// terminator.
void GuidToText(char* cell, const SQLGUID* guid);
// The decimal text of an SQL_C_SBIGINT or SQL_C_UBIGINT value ("-5": the
// digits alone, no blanks), terminated, as every parameter road sends it.
// Returns its length.
constexpr size_t BigIntTextMax = 24;
size_t BigIntToText(int cType, const void* value, char (&out)[BigIntTextMax]);

// Text parameters reach the database NUL-terminated, so a NUL inside a
// value given with an explicit length cannot be stored. The length to
// store: NULs at the end only pad the value and go; kEmbeddedNul when a
// NUL is followed by other characters (the caller refuses the value with
// 22018 rather than cut it).
constexpr size_t kEmbeddedNul = static_cast<size_t>(-1);
size_t TextLengthToStore(const char* text, size_t bytes);
// The same for UTF-16: units in, units out.
size_t WideLengthToStore(const char16_t* text, size_t units);
