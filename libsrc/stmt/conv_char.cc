// Text cells (UTF-8 and UTF-16) into every C type; GUID text.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "stmt/conv_internal.h"

namespace conv {

namespace {

// The narrow and wide parsers under one name, so that one template serves
// both kinds of text.
int ToNumber(const char* t, size_t n, int64_t lo, int64_t hi, int64_t* out, uint32_t* err)
{
    return CharToNumber(t, n, lo, hi, out, err);
}
int ToNumber(const char16_t* t, size_t n, int64_t lo, int64_t hi, int64_t* out, uint32_t* err)
{
    return WCharToNumber(t, n, lo, hi, out, err);
}
int ToNumber64(const char* t, size_t n, bool s, uint64_t* out, uint32_t* err)
{
    return CharToNumber64(t, n, s, out, err);
}
int ToNumber64(const char16_t* t, size_t n, bool s, uint64_t* out, uint32_t* err)
{
    return WCharToNumber64(t, n, s, out, err);
}
int ToDouble(const char* t, size_t n, double* out, uint32_t* err) { return CharToDecimal(t, n, out, err); }
int ToDouble(const char16_t* t, size_t n, double* out, uint32_t* err) { return WCharToDecimal(t, n, out, err); }
int ToFloat(const char* t, size_t n, float* out, uint32_t* err) { return CharToFloat(t, n, out, err); }
int ToFloat(const char16_t* t, size_t n, float* out, uint32_t* err) { return WCharToFloat(t, n, out, err); }
int ToNumeric(const char* t, size_t n, SQL_NUMERIC_STRUCT* out, int s, int p, uint32_t* err)
{
    return CharToNumeric(t, n, out, s, p, err);
}
int ToNumeric(const char16_t* t, size_t n, SQL_NUMERIC_STRUCT* out, int s, int p, uint32_t* err)
{
    return WCharToNumeric(t, n, out, s, p, err);
}
int ToGuid(const char* t, size_t n, SQLGUID* out, uint32_t* err) { return ParseGuidText(t, n, out, err); }
int ToGuid(const char16_t* t, size_t n, SQLGUID* out, uint32_t* err) { return ParseGuidTextW(t, n, out, err); }

// Runs a parser into a value of type T and stores the value whole when the
// parser succeeds; returns the parser's result.
template <class T, class Parse>
int ParseInto(Parse parse, void* target, SQLLEN* lenOut)
{
    // The parser fills a local value, so a failed parse leaves the target untouched. A positive
    // result still counts as success: the value is stored and the code is passed on.
    T v{};
    int rc = parse(&v);
    if (rc >= 0)
        PutFixed(target, &v, sizeof v, lenOut);
    return rc;
}

// Text of n characters into a fixed-size C type.
template <class C>
int TextToFixed(const C* text, size_t n, int cType, void* target, SQLLEN* lenOut, uint32_t* err, int scale,
                int precision)
{
    int bits;
    bool isSigned;
    int rc;
    // Integer types are settled here, before the switch, because they share one path that depends
    // only on width and signedness.
    if (IntegerCType(cType, &bits, &isSigned)) {
        uint64_t v;
        // The 64-bit types need their own parser: the top of the unsigned range does not fit the
        // int64_t limits used below, and shifting by 64 would be undefined.
        if (bits == 64) {
            rc = ToNumber64(text, n, isSigned, &v, err);
        } else {
            // The limits follow from the width: 8 bits give -128 to 127 when signed and 0 to 255
            // when unsigned. At 32 bits the unsigned maximum, 4294967295, still fits int64_t.
            int64_t lo = isSigned ? -(int64_t{1} << (bits - 1)) : 0;
            int64_t hi = isSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
            int64_t s;
            rc = ToNumber(text, n, lo, hi, &s, err);
            v = static_cast<uint64_t>(s);
        }
        if (rc >= 0)
            StoreInteger(target, v, bits, lenOut);
        return rc;
    }
    switch (cType) {
    case SQL_C_BIT: {
        int64_t v;
        rc = ToNumber(text, n, 0, 1, &v, err);
        if (rc < 0)
            return Fail(err, ERR_22003);  // any failure reads as out of range
        uint8_t b = static_cast<uint8_t>(v);
        PutFixed(target, &b, 1, lenOut);
        return rc;
    }
    case SQL_C_FLOAT:
        return ParseInto<float>([&](float* v) { return ToFloat(text, n, v, err); }, target, lenOut);
    case SQL_C_DOUBLE:
        return ParseInto<double>([&](double* v) { return ToDouble(text, n, v, err); }, target, lenOut);
    case SQL_C_NUMERIC:
        return ParseInto<SQL_NUMERIC_STRUCT>(
            [&](SQL_NUMERIC_STRUCT* v) { return ToNumeric(text, n, v, scale, precision, err); }, target, lenOut);
    case SQL_C_GUID:
        return ParseInto<SQLGUID>([&](SQLGUID* v) { return ToGuid(text, n, v, err); }, target, lenOut);
    // Date and time types are recognised but refused with a code of their own, which keeps them
    // apart from the types that the default branch does not know.
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
        return Fail(err, ERR_S1C00);
    default:
        return Fail(err, ERR_07006);
    }
}

template <class C>
int GuidFromText(const C* s, size_t n, SQLGUID* out, uint32_t* err)
{
    TrimBlanks(s, n);
    // The exact length is what makes the fixed indexes below valid: 32 hex digits plus 4 dashes.
    if (n != 36)
        return Fail(err, ERR_22026);
    // Holds one digit value per entry. The loop skips four of the 36 positions, so k ends at
    // exactly 32 and the array is full when take reads it.
    uint8_t nib[32];
    size_t k = 0;
    for (size_t i = 0; i < 36; ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash) {
            if (s[i] != '-')
                return Fail(err, ERR_22005);
            continue;
        }
        // The ASCII test comes first so that HexDigitValue gets only ASCII codes; any other
        // character becomes -1 and fails like a non-hex letter.
        int v = IsAscii(s[i]) ? HexDigitValue(static_cast<int>(s[i])) : -1;
        if (v < 0)
            return Fail(err, ERR_22005);
        nib[k++] = static_cast<uint8_t>(v);
    }
    // Joins count digits into a number, the first digit being the most significant: 1, 2, A, B
    // give 0x12AB. Eight digits are the most that 32 bits can hold.
    auto take = [&](size_t from, size_t count) {
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v = v << 4 | nib[from + i];
        return v;
    };
    // Output starts only after every character has passed, so a bad text leaves out unchanged. The
    // first three fields are built as numbers, in the machine's own byte order, while Data4 takes
    // its bytes in text order, the last one from digits 30 and 31.
    out->Data1 = take(0, 8);
    out->Data2 = static_cast<uint16_t>(take(8, 4));
    out->Data3 = static_cast<uint16_t>(take(12, 4));
    for (int i = 0; i < 8; ++i)
        out->Data4[i] = static_cast<uint8_t>(take(16 + 2 * i, 2));
    return 0;
}

}  // namespace

}  // namespace conv

using namespace conv;

int ParseGuidText(const char* text, size_t n, SQLGUID* out, uint32_t* err) { return GuidFromText(text, n, out, err); }

int ParseGuidTextW(const char16_t* text, size_t n, SQLGUID* out, uint32_t* err)
{
    return GuidFromText(text, n, out, err);
}

// Writes exactly 36 characters and no terminator, so the cell needs room for 36 bytes and the
// caller must know the length.
void GuidToText(char* cell, const SQLGUID* at)
{
    const auto g = AppRead<SQLGUID>(at);  // an application's buffer, at any address
    // The formatted text takes 37 bytes with its NUL; formatting here first keeps that NUL out of
    // the cell.
    char buf[40];
    snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1),
             g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
             g.Data4[7]);
    memcpy(cell, buf, 36);
}

int ConvertCHAR(const char* text, size_t n, SQLLEN total, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut,
                uint32_t* err, int scale, int precision, size_t* consumed, PieceTail* tail)
{
    // Both progress outputs are cleared before anything can fail, so an error or a fixed-size
    // conversion reports nothing consumed and no tail.
    if (consumed)
        *consumed = 0;
    if (tail)
        tail->len = 0;
    if (Tracing())
        Trace("ConvertCHAR: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    switch (cType) {
    case SQL_C_CHAR:
        return CopyOutBytes(text, n, total, true, true, target, bufLen, lenOut, err, consumed);
    case SQL_C_WCHAR:
        return CopyOutNarrowToWide(text, n, total, true, true, target, bufLen, lenOut, err, consumed, tail);
    case SQL_C_BINARY:
        return CopyOutBytes(text, n, total, false, true, target, bufLen, lenOut, err, consumed);
    default:
        // Only the fixed-size types reject a null target here; the copy functions above receive it
        // as it is.
        if (target == nullptr)
            return Fail(err, ERR_S1009);
        return TextToFixed(text, n, cType, target, lenOut, err, scale, precision);
    }
}

// Here n, total and the consumed count are in bytes, while the narrowing copy and the parsers work
// in 16-bit units, so the branches convert where needed.
int ConvertWCHAR(const char16_t* text, size_t n, SQLLEN total, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut,
                 uint32_t* err, int scale, int precision, size_t* consumed, PieceTail* tail)
{
    if (consumed)
        *consumed = 0;
    if (tail)
        tail->len = 0;
    if (Tracing())
        Trace("ConvertWCHAR: retBufferLength(%ld) to %s", static_cast<long>(bufLen), CTypeName(cType));
    switch (cType) {
    case SQL_C_CHAR: {
        size_t units = 0;
        // Only a positive total is halved. Zero and negative values pass unchanged, since dividing
        // would turn a marker such as -4 into -2.
        int rc = CopyOutWideToNarrow(text, n / 2, total > 0 ? total / 2 : total, true, true, target, bufLen, lenOut,
                                     err, &units, tail);
        // Units go back to source bytes: 5 units read are reported as 10.
        if (consumed)
            *consumed = 2 * units;
        return rc;
    }
    case SQL_C_WCHAR:
        // Unlike the narrowing copy, this one takes the byte counts directly, so its consumed
        // count needs no scaling.
        return CopyOutWide(text, n, total, true, true, target, bufLen, lenOut, err, consumed);
    case SQL_C_BINARY:
        return CopyOutBytes(text, n, total, false, true, target, bufLen, lenOut, err, consumed);
    default:
        if (target == nullptr)
            return Fail(err, ERR_S1009);
        return TextToFixed(text, n / 2, cType, target, lenOut, err, scale, precision);
    }
}

namespace {

// ASCII copy of a number text (blanks kept as they are); false when it holds
// anything else or is longer than the buffer.
template <class C>
bool AsciiNumber(const C* text, size_t n, char* out, size_t size)
{
    // With the caller's 320-byte buffer, 319 characters are the longest text accepted. The output
    // gets no terminator; the caller passes the length along.
    if (n >= size)
        return false;
    for (size_t k = 0; k < n; ++k) {
        // The character is tested at its full width before it is narrowed. Otherwise U+0131, whose
        // low byte is 0x31, would pass for the digit 1.
        auto c = static_cast<std::make_unsigned_t<C>>(text[k]);
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
        out[k] = static_cast<char>(c);
    }
    // An empty text is not a number, so it takes the ordinary text conversion.
    return n > 0;
}

template <class C>
int NumberTextT(const C* text, size_t units, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                size_t* consumed)
{
    char buf[320];
    // -2 is a private answer meaning that the text does not qualify. It is returned before any
    // output is touched, so the callers can start over with the general conversion.
    if (!AsciiNumber(text, units, buf, sizeof buf))
        return -2;
    const bool wide = cType == SQL_C_WCHAR;
    int rc = PutText(buf, units, Cut::Fraction, wide, target, bufLen, lenOut, err);
    if (consumed != nullptr) {
        *consumed = 0;
        // Progress is reported only for result 1 with a real buffer; in the other cases consumed
        // stays 0. The count is found by measuring what was written, then scaled by the source
        // character size: 4 characters from a wide source are 8 bytes, whatever the target's
        // width.
        if (rc == 1 && target != nullptr && bufLen > 0) {  // characters written before the terminator
            size_t k = 0;
            if (wide) {
                uint16_t u = 1;
                // The bound leaves out the terminator's place: a 10-byte buffer holds 5 units, so
                // k stops at 4 at the latest. Each unit is read with memcpy because the target may
                // not be aligned.
                while (k + 1 < static_cast<size_t>(bufLen) / 2 &&
                       (memcpy(&u, static_cast<char*>(target) + 2 * k, 2), u != 0))
                    ++k;
            } else {
                while (k + 1 < static_cast<size_t>(bufLen) && static_cast<char*>(target)[k] != 0)
                    ++k;
            }
            *consumed = k * sizeof(C);
        }
    }
    return rc;
}

}  // namespace

int ConvertNumberText(const char* text, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut, uint32_t* err,
                      size_t* consumed)
{
    // Types other than the two text types get -2 directly and so share the fallback below.
    int rc = cType == SQL_C_CHAR || cType == SQL_C_WCHAR
                 ? NumberTextT(text, n, cType, target, bufLen, lenOut, err, consumed)
                 : -2;
    return rc != -2 ? rc : ConvertCHAR(text, n, 0, cType, target, bufLen, lenOut, err, 0, 0, consumed);
}

int ConvertNumberTextW(const char16_t* text, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* lenOut,
                       uint32_t* err, size_t* consumed)
{
    // The length is halved only for the number path, which counts units; the fallback to
    // ConvertWCHAR takes the byte length unchanged.
    int rc = cType == SQL_C_CHAR || cType == SQL_C_WCHAR
                 ? NumberTextT(text, n / 2, cType, target, bufLen, lenOut, err, consumed)
                 : -2;
    return rc != -2 ? rc : ConvertWCHAR(text, n, 0, cType, target, bufLen, lenOut, err, 0, 0, consumed);
}
