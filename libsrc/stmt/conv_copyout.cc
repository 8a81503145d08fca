// C type tables and the copy-out of text and bytes into application buffers.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "stmt/conv_internal.h"
#include "util/util.h"

namespace conv {

namespace {

// Moves text, bytes and integers into buffers supplied by the application, and holds the lookups
// that pick a C type for a SQL type. The CopyOut-based functions pass CopyOut the converted size,
// the length to report, the terminator width and a lambda that fills the room it is offered. The
// lambda answers with a Put holding the bytes written and the source elements used, so a long
// value can go out in pieces. Targets may lie at odd addresses, so converted UTF-16 is stored
// either directly or through memcpy, depending on the lowest address bit.
bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 1) == 0; }

// Whole characters of n bytes of UTF-8 into at most maxUnits units at target
// (any alignment). *used gets the bytes converted; returns the units written.
size_t PutUtf8AsUtf16(void* target, const char* src, size_t n, size_t maxUnits, size_t* used)
{
    if (Aligned16(target))
        return utf8_to_utf16(src, n, static_cast<char16_t*>(target), maxUnits, used);
    // A target at an odd address cannot be written through a char16_t pointer, so the text is
    // converted into this aligned chunk and then copied bytewise. A surrogate pair that does not
    // fit at the end of one chunk is simply the first character of the next.
    char16_t chunk[256];
    size_t in = 0, out = 0;
    while (in < n && out < maxUnits) {
        size_t step;
        // The limit is the smaller of the chunk and the units still allowed, so out cannot pass
        // maxUnits.
        size_t units = utf8_to_utf16(src + in, n - in, chunk, std::min(maxUnits - out, std::size(chunk)), &step);
        // No progress, for instance with one unit left and a pair next. Without this exit the loop
        // would repeat the same call forever.
        if (units == 0)
            break;
        memcpy(static_cast<char*>(target) + 2 * out, chunk, 2 * units);
        in += step;
        out += units;
    }
    *used = in;
    return out;
}

// Whether every character is ASCII (then one byte is one UTF-16 unit).
template <class C>
bool AllAscii(const C* s, size_t n)
{
    // ORs all the units together and tests once at the end: 0x41 | 0xC3 gives 0xC3, which is not
    // below 0x80. Empty input leaves 0 and counts as ASCII.
    uint32_t bits = 0;
    for (size_t i = 0; i < n; ++i)
        bits |= static_cast<std::make_unsigned_t<C>>(s[i]);
    return bits < 0x80;
}

// The whole length to report: the converted length when the source holds all
// that remains of the value, SQL_NO_TOTAL when more is held elsewhere.
SQLLEN ConvertedTotal(SQLLEN total, size_t n, size_t convertedBytes)
{
    // A total of 0 means the n elements are the whole value. With total 10 and n 10 the converted
    // length is exact; with total 100 and n 10 the rest has not been converted, so its length
    // cannot be known. A negative total also ends as SQL_NO_TOTAL.
    if (total == 0 || (total > 0 && static_cast<size_t>(total) <= n))
        return static_cast<SQLLEN>(convertedBytes);
    return SQL_NO_TOTAL;
}

// UTF-16 units of the character at src (n units left): 2 for a whole pair.
size_t CharUnits(const char16_t* src, size_t n)
{
    // The n >= 2 test comes first because it guards the read of src[1]. A surrogate without its
    // partner counts as one unit.
    return n >= 2 && src[0] >= 0xD800 && src[0] < 0xDC00 && src[1] >= 0xDC00 && src[1] < 0xE000 ? 2 : 1;
}

}  // namespace

// Precondition: text is pure ASCII, because each byte is widened to one unit without decoding.
// Writes 2 * count bytes and no terminator.
void StoreAsciiAsUnits(void* target, const char* text, size_t count)
{
    if (Aligned16(target)) {
        auto* out = static_cast<char16_t*>(target);
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(text[i]);
        return;
    }
    auto* out = static_cast<char*>(target);
    for (size_t i = 0; i < count; ++i) {
        char16_t u = static_cast<unsigned char>(text[i]);
        memcpy(out + 2 * i, &u, 2);
    }
}

// Stores the low bits of v at the width asked for and does no range check; IntegerTo and
// FloatingTo test the range before they call it. A negative value arrives in two's complement, so
// -1 with 8 bits is stored as 0xFF. A width of 1 still fills a whole byte.
int StoreInteger(void* target, uint64_t v, int bits, SQLLEN* lenOut)
{
    switch (bits) {
    case 1:
    case 8: {
        uint8_t b = static_cast<uint8_t>(v);
        return PutFixed(target, &b, 1, lenOut);
    }
    case 16: {
        uint16_t s = static_cast<uint16_t>(v);
        return PutFixed(target, &s, 2, lenOut);
    }
    case 32: {
        uint32_t l = static_cast<uint32_t>(v);
        return PutFixed(target, &l, 4, lenOut);
    }
    default:
        return PutFixed(target, &v, 8, lenOut);
    }
}

// Tells integer C types from the others by a nonzero bit width in the table. On false neither
// output is written, so callers may read them only after true.
bool IntegerCType(int cType, int* bits, bool* isSigned)
{
    const CTypeFacts* f = FindCType(cType);
    if (f == nullptr || f->bits == 0)
        return false;
    *bits = f->bits;
    *isSigned = f->isSigned;
    return true;
}

int PutText(const char* text, size_t len, Cut cut, bool wide, void* target, SQLLEN bufLen, SQLLEN* lenOut,
            uint32_t* err)
{
    const size_t unit = wide ? 2 : 1;
    const SQLLEN full = static_cast<SQLLEN>(len * unit);
    // Truncation is allowed for any cut but Cut::None. The terminator is one unit wide, and full
    // reports the uncut length in bytes.
    return CopyOut(len * unit, full, unit, false, cut != Cut::None, target, bufLen, lenOut, err, nullptr,
                   [&](size_t room) {
                       size_t keep = std::min(len, room / unit);
                       // Worked with "123.456" and Cut::Fraction: room for 5 keeps "123.4", room
                       // for 4 gives "123." and then loses the dot, and room for 2 would lose a
                       // whole digit, so nothing is written.
                       if (keep < len) {
                           // Characters that must stay: the whole digits, or a timestamp up to its seconds.
                           size_t need = len;
                           const char* dot = static_cast<const char*>(memchr(text, '.', len));
                           // With an exponent the tail of the text sets the magnitude: "1.5e+20"
                           // cut to "1.5" would be another number. need then stays at len and any
                           // cut is refused.
                           bool exponent = memchr(text, 'e', len) || memchr(text, 'E', len);
                           if (cut == Cut::Fraction && dot && !exponent)
                               need = static_cast<size_t>(dot - text);
                           else if (cut == Cut::Timestamp)
                               need = std::min<size_t>(len, 19);
                           if (keep < need)
                               return Put{0, 0, true};
                           // A cut just behind the point would leave it dangling, so it goes too.
                           // The digits before it still satisfy need.
                           if (keep > 0 && text[keep - 1] == '.')
                               --keep;
                       }
                       if (wide)
                           StoreAsciiAsUnits(target, text, keep);
                       else
                           memcpy(target, text, keep);
                       return Put{keep * unit, keep};
                   });
}

}  // namespace conv

using namespace conv;

// Version 3 selects the SQL_C_TYPE_ codes for dates and times and a 64-bit integer for SQL_BIGINT,
// which is text otherwise. SQL_NUMERIC, SQL_DECIMAL and SQL_GUID default to text in both cases.
int16_t DefaultCType(int sqlType, int odbcVersion)
{
    bool v3 = odbcVersion == 3;
    switch (sqlType) {
    case SQL_GUID:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_VARCHAR:
        return SQL_C_CHAR;
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
        return SQL_C_WCHAR;
    case SQL_BIT:
        return SQL_C_BIT;
    case SQL_TINYINT:
        return SQL_C_TINYINT;
    case SQL_BIGINT:
        return v3 ? SQL_C_SBIGINT : SQL_C_CHAR;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
        return SQL_C_BINARY;
    case SQL_INTEGER:
        return SQL_C_LONG;
    case SQL_SMALLINT:
        return SQL_C_SHORT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SQL_C_DOUBLE;
    case SQL_REAL:
        return SQL_C_FLOAT;
    case SQL_DATE:
        return v3 ? SQL_C_TYPE_DATE : SQL_C_DATE;
    case SQL_TIME:
        return v3 ? SQL_C_TYPE_TIME : SQL_C_TIME;
    case SQL_TIMESTAMP:
        return v3 ? SQL_C_TYPE_TIMESTAMP : SQL_C_TIMESTAMP;
    // A code not listed above is handed back unchanged as the C type code.
    default:
        return static_cast<int16_t>(sqlType);
    }
}

// Returns 0 for a code not in the table; ClearTarget relies on that to fall back to the buffer
// length.
int CTypeSize(int cType)
{
    const CTypeFacts* f = FindCType(cType);
    return f != nullptr ? f->size : 0;
}

// Never returns null, so the result can go straight into a %s of Trace.
const char* CTypeName(int cType)
{
    const CTypeFacts* f = FindCType(cType);
    return f != nullptr && f->name != nullptr ? f->name : "(unknown type)";
}

// Settles the C type before conversion. A return of 0 means failure, with the reason in *err if
// err is given; an explicit type normally passes through unchanged.
int ResolveCType(int cType, int sqlType, int odbcVersion, SQLLEN bufLen, uint32_t* err)
{
    if (cType == SQL_C_DEFAULT) {
        // Outside version 3, wide columns default to narrow text, which overrides the SQL_C_WCHAR
        // that DefaultCType would give.
        if (odbcVersion != 3 && (sqlType == SQL_WLONGVARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR))
            return SQL_C_CHAR;
        return DefaultCType(sqlType, odbcVersion == 3 ? 3 : 2);
    }
    // A BIGINT asked for as binary is delivered as a 64-bit integer. Since that path writes a
    // fixed 8 bytes, the buffer length is checked here.
    if (cType == SQL_C_BINARY && sqlType == SQL_BIGINT) {
        if (bufLen < 8) {
            if (err)
                *err = ERR_22003;
            return 0;
        }
        return SQL_C_SBIGINT;
    }
    return cType;
}

// n is what is at hand and total the length of the whole value, with 0 meaning that n is all of
// it. The lambda copies room bytes without comparing against n, so it depends on CopyOut offering
// no more than the size passed to it.
int CopyOutBytes(const void* src, size_t n, SQLLEN total, bool terminate, bool allowTrunc, void* target, SQLLEN bufLen,
                 SQLLEN* lenOut, uint32_t* err, size_t* consumed)
{
    SQLLEN full = total != 0 ? total : static_cast<SQLLEN>(n);
    return CopyOut(n, full, terminate ? 1 : 0, MoreFollows(total, n), allowTrunc, target, bufLen, lenOut, err, consumed,
                   [&](size_t room) {
                       // A cut inside a UTF-8 sequence: the next piece begins with its other bytes.
                       memcpy(target, src, room);
                       return Put{room, room};
                   });
}

int CopyOutNarrowToWide(const char* src, size_t n, SQLLEN total, bool terminate, bool allowTrunc, void* target,
                        SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, size_t* consumed, PieceTail* tail)
{
    // Cleared before anything can fail, so that the caller does not send leftover bytes of an
    // earlier piece.
    if (tail != nullptr)
        tail->len = 0;
    const bool ascii = AllAscii(src, n);
    // Measured without converting, because the length has to be known even when the buffer holds
    // only part of the text.
    size_t units = ascii ? n : utf8_utf16_length(src, n);
    return CopyOut(2 * units, ConvertedTotal(total, n, 2 * units), terminate ? 2 : 0, MoreFollows(total, n), allowTrunc,
                   target, bufLen, lenOut, err, consumed, [&](size_t room) {
                       if (ascii) {
                           size_t keep = std::min(n, room / 2);
                           StoreAsciiAsUnits(target, src, keep);
                           return Put{2 * keep, keep};
                       }
                       size_t used;
                       size_t written = PutUtf8AsUtf16(target, src, n, room / 2, &used);
                       // Example: "ab" and a four-byte character with room for 3 units. The first
                       // call writes 2 units and uses 2 bytes; the pair then fills the third unit
                       // with its high half, giving written 3 and used 6. The whole character
                       // counts as used although its low half is still owed through tail.
                       if (written < room / 2 && used < n) {
                           // One unit left and a pair next: its high half ends the piece.
                           char16_t pair[2];
                           size_t step = 0;
                           size_t units = utf8_to_utf16(src + used, n - used, pair, 2, &step);
                           if (units == 2) {
                               SplitCharacter(static_cast<char*>(target) + 2 * written, 2, pair, 4, tail);
                               ++written;
                               used += step;
                           }
                       }
                       return Put{2 * written, used};
                   });
}

// n, total and the consumed count are in UTF-16 units here, unlike CopyOutWide, which counts
// bytes.
int CopyOutWideToNarrow(const char16_t* src, size_t n, SQLLEN total, bool terminate, bool allowTrunc, void* target,
                        SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, size_t* consumed, PieceTail* tail)
{
    if (tail != nullptr)
        tail->len = 0;
    const bool ascii = AllAscii(src, n);
    size_t bytes = ascii ? n : utf16_utf8_length(src, n);
    return CopyOut(bytes, ConvertedTotal(total, n, bytes), terminate ? 1 : 0, MoreFollows(total, n), allowTrunc, target,
                   bufLen, lenOut, err, consumed, [&](size_t room) {
                       auto* out = static_cast<char*>(target);
                       if (ascii) {
                           size_t keep = std::min(n, room);
                           for (size_t i = 0; i < keep; ++i)
                               out[i] = static_cast<char>(src[i]);
                           return Put{keep, keep};
                       }
                       size_t used;
                       size_t written = utf16_to_utf8(src, n, out, room, &used);
                       // Example: "ab" and U+20AC with room 4. Two bytes are written, the next
                       // character needs 3 and 2 are free, so its first 2 bytes fill the piece and
                       // used becomes 3.
                       if (written < room && used < n) {
                           // The next character does not fit whole: its first bytes end the piece.
                           char enc[4];
                           const size_t units = CharUnits(src + used, n - used);
                           const size_t encLen = utf16_to_utf8(src + used, units, enc, sizeof enc, nullptr);
                           // If the character would have fitted, the converter stopped for a
                           // reason other than space, and the piece ends as it is.
                           if (encLen > room - written) {
                               SplitCharacter(out + written, room - written, enc, encLen, tail);
                               written = room;
                               used += units;
                           }
                       }
                       return Put{written, used};
                   });
}

int CopyOutWide(const char16_t* src, size_t n, SQLLEN total, bool terminate, bool allowTrunc, void* target,
                SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, size_t* consumed)
{
    // n is in bytes; an odd last byte is dropped, so 7 bytes give 3 units.
    size_t units = n / 2;
    SQLLEN full = total != 0 ? total : static_cast<SQLLEN>(2 * units);
    return CopyOut(2 * units, full, terminate ? 2 : 0, MoreFollows(total, 2 * units), allowTrunc, target, bufLen,
                   lenOut, err, consumed, [&](size_t room) {
                       // A cut between the halves of a pair: the next piece begins with the low half.
                       size_t keep = std::min(units, room / 2);
                       memcpy(target, src, 2 * keep);
                       // Both members are bytes, because total and the consumed count are bytes
                       // for this function.
                       return Put{2 * keep, 2 * keep};
                   });
}

int HexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint32_t HexToBytes(uint8_t* target, const char* hex, size_t len)
{
    // Tested before the loop, so hex[i + 1] is always inside the text and an odd length writes
    // nothing. Empty text succeeds and writes nothing.
    if (len % 2 != 0)
        return ERR_22005;
    for (size_t i = 0; i < len; i += 2) {
        int hi = HexDigitValue(static_cast<unsigned char>(hex[i]));
        int lo = HexDigitValue(static_cast<unsigned char>(hex[i + 1]));
        if (hi < 0 || lo < 0)
            return ERR_22005;
        // "4a" gives 4 << 4 | 10, which is 0x4A. When a later pair is bad, the bytes stored before
        // it remain in target.
        target[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return 0;
}

void ClearTarget(void* target, int cType, SQLLEN bufLen)
{
    if (target == nullptr)
        return;
    // The table size wins over bufLen for fixed-size types. SQL_C_GUID and types of size 0 are
    // cleared by bufLen instead, and a bufLen of zero or less then clears nothing.
    size_t size = cType == SQL_C_GUID ? 0 : static_cast<size_t>(CTypeSize(cType));
    if (size == 0)
        size = bufLen > 0 ? static_cast<size_t>(bufLen) : 0;
    memset(target, 0, size);
}
