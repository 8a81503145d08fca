// Helpers of the converter tests: targets with guard bytes, expected bytes of
// fixed-size values, UTF-16 views.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stmt/stmt_conv.h"

namespace convtest {

constexpr unsigned char kFill = 0xCD;
constexpr size_t kGuard = 16;

// An application buffer of `size` bytes followed by guard bytes, all filled
// with kFill. `offset` places it at an odd address (misaligned targets).
struct Target {
    std::vector<unsigned char> mem;
    size_t size;
    size_t offset;
    explicit Target(size_t n, size_t off = 0) : mem(off + n + kGuard, kFill), size(n), offset(off) {}
    void* p() { return mem.data() + offset; }
    bool GuardIntact() const
    {
        for (size_t i = offset + size; i < mem.size(); ++i)
            if (mem[i] != kFill)
                return false;
        return true;
    }
    bool Untouched() const
    {
        for (unsigned char b : mem)
            if (b != kFill)
                return false;
        return true;
    }
    std::string Bytes(size_t n) const { return std::string(mem.begin() + offset, mem.begin() + offset + n); }
};

template <class T>
std::string Raw(T v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// UTF-16 text as the bytes a SQL_C_WCHAR target holds (without terminator).
inline std::string WideBytes(const std::u16string& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), 2 * s.size());
}

// An SQL_NUMERIC_STRUCT from its fields; the magnitude as decimal digits.
inline std::string Numeric(int precision, int scale, int sign, const char* magnitude)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = static_cast<SQLCHAR>(precision);
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = static_cast<SQLCHAR>(sign);
    unsigned __int128 m = 0;
    for (const char* p = magnitude; *p; ++p)
        m = m * 10 + static_cast<unsigned>(*p - '0');
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i)
        n.val[i] = static_cast<SQLCHAR>(m >> (8 * i));
    return Raw(n);
}

inline std::string Date(int y, int m, int d)
{
    DS_Date v{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d)};
    return Raw(v);
}
inline std::string Time(int h, int m, int s)
{
    DS_Time v{static_cast<uint16_t>(h), static_cast<uint16_t>(m), static_cast<uint16_t>(s)};
    return Raw(v);
}
inline std::string Stamp(int y, int mo, int d, int h, int mi, int s, uint32_t f)
{
    DS_Timestamp v{static_cast<int16_t>(y),
                   static_cast<uint16_t>(mo),
                   static_cast<uint16_t>(d),
                   static_cast<uint16_t>(h),
                   static_cast<uint16_t>(mi),
                   static_cast<uint16_t>(s),
                   f};
    return Raw(v);
}

// Text stored with its terminator (narrow or UTF-16).
inline std::string Text(const std::string& s) { return s + std::string(1, '\0'); }
inline std::string WText(const std::u16string& s) { return WideBytes(s) + std::string(2, '\0'); }

// The expected outcome of one conversion. `bytes` is what the target must hold
// at its start (nothing for a failure: the target must stay untouched).
struct Expect {
    int rc;
    uint32_t row;  // row set in the error slot (0: none)
    SQLLEN len;    // through the length pointer (ignored for failures)
    std::string bytes;
};

// Checks one conversion's result, error slot, length, target and guard.
inline void Check(const char* what, int rc, uint32_t err, SQLLEN len, const Target& t, const Expect& e)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(rc, e.rc);
    EXPECT_EQ(err, e.row);
    EXPECT_TRUE(t.GuardIntact()) << "wrote past the buffer";
    if (e.rc < 0) {
        EXPECT_TRUE(t.Untouched()) << "a failed conversion wrote into the target";
        return;
    }
    EXPECT_EQ(len, e.len);
    EXPECT_EQ(t.Bytes(e.bytes.size()), e.bytes);
}

}  // namespace convtest
