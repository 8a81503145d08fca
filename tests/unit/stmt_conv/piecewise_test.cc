// Piecewise reads: a long value read in pieces of odd sizes, the source
// advanced by what each piece consumed (as SQLGetData does), must reassemble
// to exactly the whole converted value, each piece reporting the length that
// remained, with no byte written past any buffer.
#include "conv_test.h"

using namespace convtest;

namespace {

// Piece buffer lengths, used in turn; each holds at least one character.
const SQLLEN kPieces[] = {7, 13, 6, 101, 9, 509, 11, 1021, 8, 4093};

// 30 000 bytes of UTF-8 with characters of 1 to 4 bytes (and so surrogate
// pairs in UTF-16), written by the compiler in both encodings: 20 bytes or 12
// UTF-16 units a repetition.
constexpr int kReps = 1500;
std::string LongUtf8()
{
    std::string s;
    for (int i = 0; i < kReps; ++i)
        s += reinterpret_cast<const char*>(u8"a\u00E9\u4E2D\U0001F600 Zz\u00DF\U00010348,");
    return s;
}
std::u16string LongUtf16()
{
    std::u16string s;
    for (int i = 0; i < kReps; ++i)
        s += u"a\u00E9\u4E2D\U0001F600 Zz\u00DF\U00010348,";
    return s;
}

// One conversion of the remaining source into a piece buffer.
using Step = int (*)(const void* src, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* len, uint32_t* err,
                     size_t* used);

int NarrowStep(const void* src, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* len, uint32_t* err,
               size_t* used)
{
    return ConvertCHAR(static_cast<const char*>(src), n, 0, cType, target, bufLen, len, err, 0, 0, used);
}
int WideStep(const void* src, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* len, uint32_t* err,
             size_t* used)
{
    return ConvertWCHAR(static_cast<const char16_t*>(src), n, 0, cType, target, bufLen, len, err, 0, 0, used);
}
int BinaryStep(const void* src, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* len, uint32_t* err,
               size_t* used)
{
    return ConvertBINARY(src, n, 0, cType, target, bufLen, len, err, used);
}

// Reads a source of n bytes in pieces into a target C type and returns the
// reassembled target bytes (terminators dropped). `expected` is the whole
// converted value: each piece must report its remaining length.
std::string ReadInPieces(Step step, const void* source, size_t n, int cType, const std::string& expected)
{
    const size_t term = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
    const auto* src = static_cast<const unsigned char*>(source);
    std::string out;
    size_t pos = 0;
    for (int i = 0;; ++i) {
        SQLLEN bufLen = kPieces[i % std::size(kPieces)];
        Target t(static_cast<size_t>(bufLen), i % 3 == 1 ? 1 : 0);  // some targets at odd addresses
        uint32_t err = 0;
        SQLLEN len = -99;
        size_t used = 0;
        int rc = step(src + pos, n - pos, cType, t.p(), bufLen, &len, &err, &used);
        EXPECT_TRUE(t.GuardIntact()) << "piece " << i;
        EXPECT_EQ(len, static_cast<SQLLEN>(expected.size() - out.size())) << "piece " << i;
        // What the piece holds: up to its terminator for text targets.
        size_t room = rc == 0 ? expected.size() - out.size() : static_cast<size_t>(bufLen) - term;
        std::string piece = t.Bytes(room + term);
        size_t got = room;
        if (term == 1)
            got = piece.find('\0');
        for (size_t k = 0; term == 2 && k + 1 < piece.size(); k += 2)
            if (piece[k] == 0 && piece[k + 1] == 0) {
                got = k;
                break;
            }
        if (got > room) {
            ADD_FAILURE() << "piece " << i << " is not terminated";
            return out;
        }
        out += piece.substr(0, got);
        pos += used;
        if (rc == 0) {
            EXPECT_EQ(pos, n) << "the last piece must consume the rest of the source";
            break;
        }
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(err, ERR_01004);
        EXPECT_GT(used, 0u) << "piece " << i << " made no progress";
        if (used == 0 || i > 100000)
            break;
    }
    return out;
}

std::string HexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char b : bytes) {
        h += digits[b >> 4];
        h += digits[b & 15];
    }
    return h;
}

std::string Widened(const std::string& ascii) { return WideBytes(std::u16string(ascii.begin(), ascii.end())); }

void TextReassembles(const std::string& u8, const std::u16string& u16)
{
    const std::string u16bytes = WideBytes(u16);
    EXPECT_EQ(ReadInPieces(NarrowStep, u8.data(), u8.size(), SQL_C_CHAR, u8), u8);
    EXPECT_EQ(ReadInPieces(NarrowStep, u8.data(), u8.size(), SQL_C_WCHAR, u16bytes), u16bytes);
    EXPECT_EQ(ReadInPieces(WideStep, u16.data(), u16bytes.size(), SQL_C_CHAR, u8), u8);
    EXPECT_EQ(ReadInPieces(WideStep, u16.data(), u16bytes.size(), SQL_C_WCHAR, u16bytes), u16bytes);
    EXPECT_EQ(ReadInPieces(NarrowStep, u8.data(), u8.size(), SQL_C_BINARY, u8), u8);
}

TEST(Piecewise, NonAsciiTextReassemblesExactly)
{
    const std::string u8 = LongUtf8();
    const std::u16string u16 = LongUtf16();
    ASSERT_EQ(u8.size(), 20u * kReps);
    ASSERT_EQ(u16.size(), 12u * kReps);
    TextReassembles(u8, u16);
}

TEST(Piecewise, AsciiTextReassemblesExactly)
{
    std::string ascii;
    for (int i = 0; ascii.size() < 20000; ++i)
        ascii += "row " + std::to_string(i) + ";";
    TextReassembles(ascii, std::u16string(ascii.begin(), ascii.end()));
}

TEST(Piecewise, BinaryReassemblesExactly)
{
    std::string bytes;
    for (size_t i = 0; bytes.size() < 30000; ++i)
        bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
    const std::string hex = HexOf(bytes);

    EXPECT_EQ(ReadInPieces(BinaryStep, bytes.data(), bytes.size(), SQL_C_BINARY, bytes), bytes);
    EXPECT_EQ(ReadInPieces(BinaryStep, bytes.data(), bytes.size(), SQL_C_CHAR, hex), hex);
    EXPECT_EQ(ReadInPieces(BinaryStep, bytes.data(), bytes.size(), SQL_C_WCHAR, Widened(hex)), Widened(hex));
}

// A piece of a long value held elsewhere: the piece fits, more follows.
TEST(Piecewise, PieceOfALongerValue)
{
    const char* text = "abcde";
    char buf[16];
    uint32_t err = 0;
    SQLLEN len = 0;
    EXPECT_EQ(ConvertCHAR(text, 5, 20, SQL_C_CHAR, buf, sizeof buf, &len, &err, 0, 0), 1);
    EXPECT_EQ(err, ERR_01004);
    EXPECT_EQ(len, 20);
    EXPECT_STREQ(buf, "abcde");
    // Converted to UTF-16 the whole length is not known from a piece.
    char16_t wbuf[8];
    err = 0;
    EXPECT_EQ(ConvertCHAR(text, 5, 20, SQL_C_WCHAR, wbuf, sizeof wbuf, &len, &err, 0, 0), 1);
    EXPECT_EQ(len, SQL_NO_TOTAL);
    EXPECT_EQ(std::u16string(wbuf), u"abcde");
    err = 0;
    EXPECT_EQ(ConvertCHAR(text, 5, SQL_NO_TOTAL, SQL_C_CHAR, buf, sizeof buf, &len, &err, 0, 0), 0);
    EXPECT_EQ(len, SQL_NO_TOTAL);
}

}  // namespace
