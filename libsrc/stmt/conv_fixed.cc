// Integer, floating and binary cells into every C type.
#include <charconv>
#include <cmath>

#include "stmt/conv_internal.h"

namespace conv {

namespace {

// Converts integer, floating and binary cells into the C type the application asked for. The entry
// points for integers widen to 64 bits and share IntegerTo, while float and double share
// FloatingTo; both check the range, then store through StoreInteger or PutFixed, write text
// through PutText, or go through DecNum for a numeric struct. Binary cells are copied as bytes or
// written as hexadecimal, using this digit table. That last path can be split over several pieces,
// even between the two digits of a byte.
constexpr char kHex[] = "0123456789ABCDEF";

// An exact integer value (from a cell of up to 32 bits) into a C type. `raw`
// holds the cell's own bytes for SQL_C_BINARY; `numericPrecision` is the
// precision a numeric target gets when none is asked for.
int IntegerTo(int64_t v, const void* raw, size_t rawSize, int numericPrecision, int cType, void* target, SQLLEN bufLen,
              SQLLEN* lenOut, uint32_t* err, int scale, int precision)
{
    int bits;
    bool isSigned;
    if (IntegerCType(cType, &bits, &isSigned)) {
        if (target == nullptr)
            return Fail(err, ERR_S1009);
        // For 8 bits the signed range is -128 to 127 and the unsigned one 0 to 255, so 200 fits
        // only the unsigned type. The test for 64 bits comes before the shift, since shifting by
        // 64 is undefined; a negative value is still refused for an unsigned 64-bit target.
        bool ok = isSigned ? (bits == 64 || (v >= -(int64_t{1} << (bits - 1)) && v < (int64_t{1} << (bits - 1))))
                           : (v >= 0 && (bits == 64 || v < (int64_t{1} << bits)));
        if (!ok)
            return Fail(err, ERR_22003);
        return StoreInteger(target, static_cast<uint64_t>(v), bits, lenOut);
    }
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        char text[24];
        // 24 characters hold any 64-bit value with its sign. to_chars adds no terminator, so the
        // length comes from the returned pointer, and Cut::None keeps digits from being cut off.
        auto r = std::to_chars(text, text + sizeof text, v);
        return PutText(text, static_cast<size_t>(r.ptr - text), Cut::None, cType == SQL_C_WCHAR, target, bufLen, lenOut,
                       err);
    }
    case SQL_C_BINARY:
        return CopyOutBytes(raw, rawSize, 0, false, false, target, bufLen, lenOut, err);
    default:
        break;
    }
    // Checked only now because the text and binary cases hand target on to CopyOut, while
    // everything below stores a fixed-size value.
    if (target == nullptr)
        return Fail(err, ERR_S1009);
    switch (cType) {
    case SQL_C_BIT: {
        // No truncation to a bit: 2 or -1 is out of range.
        if (v != 0 && v != 1)
            return Fail(err, ERR_22003);
        uint8_t b = static_cast<uint8_t>(v);
        return PutFixed(target, &b, 1, lenOut);
    }
    case SQL_C_FLOAT: {
        // May round without a warning, as a float has 24 significant bits: 16777217 becomes
        // 16777216.
        float f = static_cast<float>(v);
        return PutFixed(target, &f, sizeof f, lenOut);
    }
    case SQL_C_DOUBLE: {
        double d = static_cast<double>(v);
        return PutFixed(target, &d, sizeof d, lenOut);
    }
    case SQL_C_NUMERIC: {
        DecNum d;
        // Passes magnitude and sign separately. Negating as unsigned avoids signed overflow: for
        // -5 it is 0 - (2^64 - 5), which is 5.
        DecFromInteger(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), v < 0, &d);
        SQL_NUMERIC_STRUCT num;
        int rc = DecToNumeric(d, scale, precision, numericPrecision, false, &num, err);
        // A negative rc leaves target untouched; any other result, warnings included, stores the
        // struct.
        if (rc >= 0)
            PutFixed(target, &num, sizeof num, lenOut);
        return rc;
    }
    default:
        return Fail(err, ERR_07006);
    }
}

// A floating value into a C type. `f` is the value as float for a float cell
// (whose text and numeric forms use the float's own digits).
int FloatingTo(double v, const float* f, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
               int scale, int precision)
{
    int bits;
    bool isSigned;
    if (IntegerCType(cType, &bits, &isSigned) || cType == SQL_C_BIT) {
        if (target == nullptr)
            return Fail(err, ERR_S1009);
        // A bit is handled as an unsigned integer of width 1, giving limits 0 and 2: 1.9 is stored
        // as 1 with a warning, 2.0 is refused.
        if (cType == SQL_C_BIT) {
            bits = 1;
            isSigned = false;
        }
        // Limits are exclusive powers of two, exact as doubles; NaN fails both tests.
        double t = std::trunc(v);
        double lo = isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
        double hi = std::ldexp(1.0, isSigned ? bits - 1 : bits);
        // The test is on the truncated value, so 127.9 fits a signed byte as 127. -0.5 truncates
        // to negative zero, which compares equal to 0 and passes for unsigned types.
        if (!(t >= lo && t < hi))
            return Fail(err, ERR_22003);
        // Signed targets go through int64_t because converting a negative double straight to an
        // unsigned type is undefined.
        uint64_t u = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(t)) : static_cast<uint64_t>(t);
        StoreInteger(target, u, bits, lenOut);
        // A lost fraction is only a warning; the truncated value has been stored.
        return t != v ? Warn(err, ERR_01S07) : 0;
    }
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        char text[40];
        // The digit count follows the cell's own type. 0.1f with 8 digits prints as "0.1", whereas
        // its double value with 17 would print as "0.10000000149011612".
        auto r = f ? std::to_chars(text, text + sizeof text, *f, std::chars_format::general, 8)
                   : std::to_chars(text, text + sizeof text, v, std::chars_format::general, 17);
        return PutText(text, static_cast<size_t>(r.ptr - text), Cut::Fraction, cType == SQL_C_WCHAR, target, bufLen,
                       lenOut, err);
    }
    case SQL_C_BINARY:
        // Sends the bytes of the cell's own type, 4 for a float and 8 for a double, not the
        // widened value.
        return f ? CopyOutBytes(f, sizeof *f, 0, false, false, target, bufLen, lenOut, err)
                 : CopyOutBytes(&v, sizeof v, 0, false, false, target, bufLen, lenOut, err);
    default:
        break;
    }
    if (target == nullptr)
        return Fail(err, ERR_S1009);
    switch (cType) {
    case SQL_C_FLOAT: {
        float out = f ? *f : static_cast<float>(v);
        // Only a finite value that overflows to infinity is an error. An infinity or NaN already
        // in the cell is stored as it is.
        if (std::isfinite(v) && std::isinf(out))
            return Fail(err, ERR_22003);
        return PutFixed(target, &out, sizeof out, lenOut);
    }
    case SQL_C_DOUBLE:
        return PutFixed(target, &v, sizeof v, lenOut);
    case SQL_C_NUMERIC: {
        DecNum d;
        if (!(f ? DecFromFloat(*f, &d) : DecFromDouble(v, &d)))
            return Fail(err, ERR_22003);
        SQL_NUMERIC_STRUCT num;
        // Unless a precision is asked for, a float gets 7 digits and a double 15.
        int rc = DecToNumeric(d, scale, precision, f ? 7 : 15, true, &num, err);
        if (rc >= 0)
            PutFixed(target, &num, sizeof num, lenOut);
        return rc;
    }
    default:
        return Fail(err, ERR_07006);
    }
}

// Upper-case hexadecimal of `count` bytes, two characters a byte.
void PutHex(const uint8_t* src, size_t count, bool wide, void* target)
{
    // Writes 2 * count bytes, or 4 * count when wide, and no terminator. 0x3F becomes "3F". target
    // may be at any address, as both branches cope with that.
    auto* out = static_cast<char*>(target);
    for (size_t i = 0; i < count; ++i) {
        char pair[2] = {kHex[src[i] >> 4], kHex[src[i] & 0xF]};
        if (wide)
            StoreAsciiAsUnits(out + 4 * i, pair, 2);
        else
            memcpy(out + 2 * i, pair, 2);
    }
}

}  // namespace

}  // namespace conv

using namespace conv;

int ConvertBYTE(uint8_t value, bool isSigned, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                int scale, int precision)
{
    if (Tracing())
        Trace("ConvertBYTE: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    // The same byte is read by its signedness: 0xFF is -1 or 255. The untouched value is passed
    // along too, as the source for SQL_C_BINARY.
    int64_t v = isSigned ? int64_t{static_cast<int8_t>(value)} : int64_t{value};
    return IntegerTo(v, &value, 1, 2, cType, target, bufLen, lenOut, err, scale, precision);
}

int ConvertSHORT(uint16_t value, bool isSigned, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                 int scale, int precision)
{
    int64_t v = isSigned ? int64_t{static_cast<int16_t>(value)} : int64_t{value};
    if (Tracing())
        Trace("ConvertSHORT: value(%ld) to %s", static_cast<long>(v), CTypeName(cType));
    return IntegerTo(v, &value, 2, 4, cType, target, bufLen, lenOut, err, scale, precision);
}

int ConvertLONG(uint32_t value, bool isSigned, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                int scale, int precision)
{
    int64_t v = isSigned ? int64_t{static_cast<int32_t>(value)} : int64_t{value};
    return IntegerTo(v, &value, 4, 9, cType, target, bufLen, lenOut, err, scale, precision);
}

int ConvertFLOAT(float value, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, int scale,
                 int precision)
{
    if (Tracing())
        Trace("ConvertFLOAT: value (%s) to %s", TracedNumber(value).text, CTypeName(cType));
    // The pointer marks a float cell, so text, binary and numeric output use the float itself.
    return FloatingTo(value, &value, cType, target, bufLen, lenOut, err, scale, precision);
}

int ConvertDOUBLE(double value, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err, int scale,
                  int precision)
{
    if (Tracing())
        Trace("ConvertDOUBLE: value (%s) to %s", TracedNumber(value).text, CTypeName(cType));
    // A null pointer tells FloatingTo that v is the cell's own value.
    return FloatingTo(value, nullptr, cType, target, bufLen, lenOut, err, scale, precision);
}

int ConvertBINARY(const void* data, size_t n, SQLLEN total, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut,
                  uint32_t* err, size_t* consumed, PieceTail* tail)
{
    // Both outputs are reset before the type check, so a failure reports nothing used and leaves
    // no old tail behind.
    if (consumed)
        *consumed = 0;
    if (tail)
        tail->len = 0;
    if (Tracing())
        Trace("ConvertBINARY: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    // Unlike the fixed-size cells, binary data may be truncated and fetched in pieces.
    if (cType == SQL_C_BINARY)
        return CopyOutBytes(data, n, total, false, true, target, bufLen, lenOut, err, consumed);
    if (cType != SQL_C_CHAR && cType != SQL_C_WCHAR)
        return Fail(err, ERR_07006);
    const bool wide = cType == SQL_C_WCHAR;
    const size_t perByte = wide ? 4 : 2;  // target bytes per source byte
    SQLLEN whole = total != 0 ? total : static_cast<SQLLEN>(n);
    // SQL_NO_TOTAL is a negative marker and must not be multiplied. A known total of 10 bytes
    // reports 20 narrow or 40 wide.
    SQLLEN full = whole == SQL_NO_TOTAL ? SQL_NO_TOTAL : whole * static_cast<SQLLEN>(perByte);
    return CopyOut(perByte * n, full, wide ? 2 : 1, MoreFollows(total, n), true, target, bufLen, lenOut, err, consumed,
                   [&](size_t room) {
                       // Narrow example with n 3 and room 5: two whole bytes give 4 characters and
                       // a gap of 1. The first digit of the third byte fills it, so written is 5
                       // and count 3.
                       size_t count = std::min(n, room / perByte);
                       PutHex(static_cast<const uint8_t*>(data), count, wide, target);
                       size_t written = perByte * count;
                       // Room for the first digit of the next byte: it ends the piece, the second waits.
                       const size_t gap = wide ? (room - written) & ~size_t{1} : room - written;
                       if (count < n && gap > 0) {
                           unsigned char digits[4];
                           PutHex(static_cast<const uint8_t*>(data) + count, 1, wide, digits);
                           SplitCharacter(static_cast<char*>(target) + written, gap, digits, perByte, tail);
                           written += gap;
                           // The split byte counts as used, so its second digit can reach the
                           // application only through tail.
                           ++count;
                       }
                       return Put{written, count};
                   });
}
