// Copy-out helpers and C type tables: truncation rules in the four
// combinations of narrow and UTF-16 text, buffer lengths that cannot hold a
// terminator, hexadecimal decoding, NULL targets, C type resolution.
#include "conv_test.h"

namespace copyout_test {

using namespace convtest;

namespace {

// Runs tables of inputs through the copy-out helpers and C type lookups. In the largest table a
// row picks one of four copy functions by enumerator, and the loop gives it a fresh Target sized
// from the row's buffer length. The return code, diagnostic, reported length and target then go to
// Check, while the consumed source count is compared separately. The remaining tests call the hex,
// clearing and type lookup helpers directly.
enum Fn { Bytes, NarrowToWide, WideToNarrow, Wide };

// A total of 0 makes the reported length come from the source alone. A larger total means the
// source is one piece of a longer value: 10 bytes with total 20 report 20 and 01004 although the
// piece itself fits.
struct CopyCase {
    const char* what;
    Fn fn;
    bool terminate, allowTrunc;
    SQLLEN total;
    SQLLEN bufLen;
    size_t used;  // in the source's units: bytes, or UTF-16 units for WideToNarrow
    Expect e;
};

// "aé中😀": 10 bytes of UTF-8, 5 UTF-16 units.
const std::string kU8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
// The emoji is a surrogate pair, so the 5 units also take 10 bytes. That is why rows in both
// directions expect length 10.
const std::u16string kU16 = u"a\u00E9\u4E2D\U0001F600";

// UTF-16 targets round the buffer down to whole units and give one to the terminator: 11 bytes are
// 5 units, so 4 are text and the last is a lone high surrogate. A narrow target cut at 9 bytes
// likewise keeps 3 of the emoji's 4 bytes. In both cases the split character counts as consumed,
// hence used 10 and 5.
TEST(CopyOut, TruncationRules)
{
    const std::string ten = "0123456789";
    const CopyCase cases[] = {
        {"10 bytes and terminator into 10", Bytes, true, true, 0, 10, 9, {1, ERR_01004, 10, Text("012345678")}},
        {"the same without truncation", Bytes, true, false, 0, 10, 0, {-1, ERR_22003, 0, ""}},
        {"fits", Bytes, true, false, 0, 11, 10, {0, 0, 10, Text(ten)}},
        {"a piece of a longer value", Bytes, false, true, 20, 16, 10, {1, ERR_01004, 20, ten}},
        {"buffer length 0", Bytes, true, true, 0, 0, 0, {1, ERR_01004, 10, ""}},
        {"negative buffer length", Bytes, true, true, 0, -1, 0, {-1, ERR_S1090, 0, ""}},
        {"cut fills the buffer with half a pair",
         NarrowToWide,
         true,
         true,
         0,
         11,
         10,
         {1, ERR_01004, 10, WText(u"a\u00E9\u4E2D\xD83D")}},
        {"UTF-8 into UTF-16, fits", NarrowToWide, true, true, 0, 12, 10, {0, 0, 10, WText(kU16)}},
        {"UTF-16 terminator into 1 byte", NarrowToWide, true, true, 0, 1, 0, {1, ERR_01004, 10, ""}},
        {"only the terminator fits", NarrowToWide, true, true, 0, 3, 0, {1, ERR_01004, 10, WText(u"")}},
        {"more of it elsewhere", NarrowToWide, true, true, 40, 64, 10, {1, ERR_01004, SQL_NO_TOTAL, WText(kU16)}},
        {"UTF-16 into UTF-8, fits", WideToNarrow, true, true, 0, 11, 5, {0, 0, 10, Text(kU8)}},
        {"UTF-16 into UTF-8, cut", WideToNarrow, true, true, 0, 10, 5, {1, ERR_01004, 10, Text(kU8.substr(0, 9))}},
        {"UTF-16 into UTF-8, refused", WideToNarrow, true, false, 0, 10, 0, {-1, ERR_22003, 0, ""}},
        {"UTF-16 copy, fits", Wide, true, true, 0, 12, 10, {0, 0, 10, WText(kU16)}},
        {"UTF-16 copy, pair split", Wide, true, true, 0, 9, 6, {1, ERR_01004, 10, WText(u"a\u00E9\u4E2D")}},
        {"UTF-16 copy, high half ends it",
         Wide,
         true,
         true,
         0,
         10,
         8,
         {1, ERR_01004, 10, WText(u"a\u00E9\u4E2D\xD83D")}},
        {"UTF-16 copy, odd length", Wide, true, true, 0, 7, 4, {1, ERR_01004, 10, WText(u"a\u00E9")}},
        {"UTF-16 copy, 1 byte", Wide, true, true, 0, 1, 0, {1, ERR_01004, 10, ""}},
        {"UTF-16 copy, negative", Wide, true, true, 0, -2, 0, {-1, ERR_S1090, 0, ""}},
    };
    for (const auto& c : cases) {
        // A negative length cast to size_t would become a huge allocation, so it gets an empty
        // target.
        Target t(c.bufLen > 0 ? static_cast<size_t>(c.bufLen) : 0);
        uint32_t err = 0;
        SQLLEN len = -99;
        // No row expects 99, so a function that leaves the count unset fails, even on a refused
        // copy, where 0 is expected.
        size_t used = 99;
        int rc = 0;
        switch (c.fn) {
        case Bytes:
            rc = CopyOutBytes(ten.data(), ten.size(), c.total, c.terminate, c.allowTrunc, t.p(), c.bufLen, &len, &err,
                              &used);
            break;
        case NarrowToWide:
            rc = CopyOutNarrowToWide(kU8.data(), kU8.size(), c.total, c.terminate, c.allowTrunc, t.p(), c.bufLen, &len,
                                     &err, &used);
            break;
        case WideToNarrow:
            // This source length is in UTF-16 units (5), while CopyOutWide below takes bytes (10).
            // The expected used values follow the same units.
            rc = CopyOutWideToNarrow(kU16.data(), kU16.size(), c.total, c.terminate, c.allowTrunc, t.p(), c.bufLen,
                                     &len, &err, &used);
            break;
        case Wide:
            rc = CopyOutWide(kU16.data(), 2 * kU16.size(), c.total, c.terminate, c.allowTrunc, t.p(), c.bufLen, &len,
                             &err, &used);
            break;
        }
        Check(c.what, rc, err, len, t, c.e);
        EXPECT_EQ(used, c.used) << c.what;
        // Both rows with a 1-byte buffer have UTF-16 targets, whose 2-byte terminator cannot fit.
        // A narrow row of length 1 would need a different check.
        if (c.bufLen == 1) {
            EXPECT_TRUE(t.Untouched()) << c.what;
        }
    }
}

TEST(CopyOut, WideTargetAtAnOddAddress)
{
    Target t(64, 1);
    uint32_t err = 0;
    SQLLEN len = 0;
    EXPECT_EQ(CopyOutNarrowToWide(kU8.data(), kU8.size(), 0, true, true, t.p(), 64, &len, &err), 0);
    // Five units and the terminator make 12 bytes, compared as bytes so that the test itself needs
    // no aligned char16_t access.
    EXPECT_EQ(t.Bytes(12), WText(kU16));
    EXPECT_TRUE(t.GuardIntact());
}

TEST(CopyOut, HexDecoding)
{
    uint8_t out[4] = {};
    // The last argument counts hex digits, not output bytes: 4 digits fill out[0] and out[1]. An
    // odd count is refused, as the 3-digit call below shows.
    EXPECT_EQ(HexToBytes(out, "3Fa0", 4), 0u);
    EXPECT_EQ(out[0], 0x3F);
    EXPECT_EQ(out[1], 0xA0);
    EXPECT_EQ(HexToBytes(out, "3G", 2), ERR_22005);
    EXPECT_EQ(HexToBytes(out, " 3", 2), ERR_22005);
    EXPECT_EQ(HexToBytes(out, "3F0", 3), ERR_22005);
    EXPECT_EQ(HexToBytes(out, "", 0), 0u);
    EXPECT_EQ(HexDigitValue('g'), -1);
}

// Text and binary targets are cleared over bufLen, fixed-size types over their own size whatever
// bufLen says.
TEST(CopyOut, ClearTargetOfNull)
{
    struct Case {
        int cType;
        SQLLEN bufLen;
        size_t cleared;
    } cases[] = {
        {SQL_C_CHAR, 10, 10},    {SQL_C_BINARY, 3, 3},   {SQL_C_WCHAR, 0, 0},
        {SQL_C_LONG, 100, 4},    {SQL_C_NUMERIC, 0, 19}, {SQL_C_TYPE_TIMESTAMP, 0, 16},
        {SQL_C_TYPE_DATE, 0, 6}, {SQL_C_GUID, 16, 16},   {SQL_C_SBIGINT, 0, 8},
    };
    for (const auto& c : cases) {
        // Sized to exactly the bytes to be cleared, so clearing 100 bytes for the SQL_C_LONG row
        // instead of 4 would run into the guard.
        Target t(c.cleared);
        ClearTarget(t.p(), c.cType, c.bufLen);
        EXPECT_EQ(t.Bytes(c.cleared), std::string(c.cleared, '\0')) << CTypeName(c.cType);
        EXPECT_TRUE(t.GuardIntact()) << CTypeName(c.cType);
    }
    ClearTarget(nullptr, SQL_C_CHAR, 10);  // no target: nothing happens
}

TEST(CopyOut, CTypeTables)
{
    EXPECT_EQ(DefaultCType(SQL_BIGINT, 3), SQL_C_SBIGINT);
    EXPECT_EQ(DefaultCType(SQL_BIGINT, 2), SQL_C_CHAR);
    EXPECT_EQ(DefaultCType(SQL_DATE, 3), SQL_C_TYPE_DATE);
    EXPECT_EQ(DefaultCType(SQL_DATE, 2), SQL_C_DATE);
    EXPECT_EQ(DefaultCType(SQL_WVARCHAR, 3), SQL_C_WCHAR);
    EXPECT_EQ(DefaultCType(SQL_DECIMAL, 3), SQL_C_CHAR);
    EXPECT_EQ(CTypeSize(SQL_C_NUMERIC), 19);
    // Size 0 marks a type whose length comes from the caller's buffer; the conversion tests rely
    // on it to size their targets.
    EXPECT_EQ(CTypeSize(SQL_C_CHAR), 0);
    EXPECT_EQ(CTypeSize(SQL_C_GUID), 16);
}

// The row field is the expected diagnostic. A refused request resolves to 0, and the buffer length
// decides only the SQL_C_BINARY on BIGINT rows: 8 passes, 4 gives 22003.
TEST(CopyOut, ResolveCType)
{
    struct Case {
        int cType, sqlType, version;
        SQLLEN bufLen;
        int want;
        uint32_t row;
    } cases[] = {
        {SQL_C_DEFAULT, SQL_BIGINT, 3, 0, SQL_C_SBIGINT, 0},
        {SQL_C_DEFAULT, SQL_BIGINT, 2, 0, SQL_C_CHAR, 0},
        {SQL_C_DEFAULT, SQL_WCHAR, 2, 0, SQL_C_CHAR, 0},
        {SQL_C_DEFAULT, SQL_WCHAR, 3, 0, SQL_C_WCHAR, 0},
        {SQL_C_DEFAULT, SQL_TYPE_TIMESTAMP, 3, 0, SQL_C_TYPE_TIMESTAMP, 0},
        // SQL_C_BINARY on BIGINT delivers the 8-byte integer, into 8 bytes at least.
        {SQL_C_BINARY, SQL_BIGINT, 3, 8, SQL_C_SBIGINT, 0},
        {SQL_C_BINARY, SQL_BIGINT, 3, 4, 0, ERR_22003},
        {SQL_C_BINARY, SQL_VARBINARY, 3, 4, SQL_C_BINARY, 0},
        {SQL_C_LONG, SQL_BIGINT, 3, 0, SQL_C_LONG, 0},
    };
    for (const auto& c : cases) {
        uint32_t err = 0;
        EXPECT_EQ(ResolveCType(c.cType, c.sqlType, c.version, c.bufLen, &err), c.want) << c.cType << "/" << c.sqlType;
        EXPECT_EQ(err, c.row);
    }
}

}  // namespace

}  // namespace copyout_test
