// Piecewise reads: a long value read in pieces of odd sizes, the source
// advanced by what each piece consumed (as SQLGetData does), must reassemble
// to exactly the whole converted value, each piece reporting the length that
// remained, with no byte written past any buffer.
#include "conv_test.h"

namespace piecewise_test {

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
                     size_t* used, PieceTail* tail);

int NarrowStep(const void* src, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* len, uint32_t* err,
               size_t* used, PieceTail* tail)
{
    return ConvertCHAR(static_cast<const char*>(src), n, 0, cType, target, bufLen, len, err, 0, 0, used, tail);
}
int WideStep(const void* src, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* len, uint32_t* err,
             size_t* used, PieceTail* tail)
{
    return ConvertWCHAR(static_cast<const char16_t*>(src), n, 0, cType, target, bufLen, len, err, 0, 0, used, tail);
}
int BinaryStep(const void* src, size_t n, int cType, void* target, SQLLEN bufLen, SQLLEN* len, uint32_t* err,
               size_t* used, PieceTail* tail)
{
    return ConvertBINARY(src, n, 0, cType, target, bufLen, len, err, used, tail);
}

// Reads a source of n bytes in pieces into a target C type, as SQLGetData
// does (the source advanced by what each piece consumed, the tail of a split
// character delivered first), and returns the reassembled target bytes
// (terminators dropped). `expected` is the whole converted value: each piece
// must report its remaining length, and each cut piece must fill its buffer
// less the terminator. `sizes` are the buffer lengths used in turn.
std::string ReadInPieces(Step step, const void* source, size_t n, int cType, const std::string& expected,
                         const std::vector<SQLLEN>& sizes)
{
    const size_t term = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
    const size_t unit = term == 0 ? 1 : term;
    const auto* src = static_cast<const unsigned char*>(source);
    std::string out;
    size_t pos = 0;
    PieceTail tail;
    for (int i = 0;; ++i) {
        SQLLEN bufLen = sizes[static_cast<size_t>(i) % sizes.size()];
        Target t(static_cast<size_t>(bufLen), i % 3 == 1 ? 1 : 0);  // some targets at odd addresses
        uint32_t err = 0;
        SQLLEN len = -99;
        size_t used = 0;
        int rc =
            PieceWithTail(tail, unit, t.p(), bufLen, &len, &err, [&](void* target, SQLLEN b, SQLLEN* l, PieceTail* tl) {
                return step(src + pos, n - pos, cType, target, b, l, &err, &used, tl);
            });
        EXPECT_TRUE(t.GuardIntact()) << "piece " << i;
        EXPECT_EQ(len, static_cast<SQLLEN>(expected.size() - out.size())) << "piece " << i;
        // A cut piece holds exactly the buffer less its terminator (whole UTF-16 units).
        const size_t room = rc == 0 ? expected.size() - out.size() : (static_cast<size_t>(bufLen) - term) / unit * unit;
        std::string piece = t.Bytes(room + term);
        if (piece.substr(room, term) != std::string(term, '\0')) {
            ADD_FAILURE() << "piece " << i << " (buffer " << bufLen << ") is not full and terminated";
            return out;
        }
        out += piece.substr(0, room);
        pos += used;
        if (rc == 0) {
            EXPECT_EQ(pos, n) << "the last piece must consume the rest of the source";
            EXPECT_EQ(tail.len, 0) << "the last piece must leave no tail";
            break;
        }
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(err, ERR_01004);
        EXPECT_GT(room, 0u) << "piece " << i << " made no progress";
        if (room == 0 || i > 100000)
            break;
    }
    return out;
}

std::string ReadInPieces(Step step, const void* source, size_t n, int cType, const std::string& expected)
{
    return ReadInPieces(step, source, n, cType, expected, std::vector<SQLLEN>(std::begin(kPieces), std::end(kPieces)));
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

// Every buffer length from the terminator plus one to the value's length plus
// one, over texts of 1-, 2-, 3- and 4-byte characters: the pieces join to the
// value, each cut piece full.
TEST(Piecewise, EveryBufferLengthOverEveryCharacterWidth)
{
    const struct {
        const char* what;
        std::string u8;
        std::u16string u16;
    } texts[] = {
        {"1-byte", "abcdefghij", u"abcdefghij"},
        {"2-byte", "\xC3\xA9\xC3\xA8\xC3\xA0\xC3\xBC\xC3\x9F", u"\u00E9\u00E8\u00E0\u00FC\u00DF"},
        {"3-byte", "\xE2\x82\xAC\xE4\xB8\xAD\xE2\x82\xAC", u"\u20AC\u4E2D\u20AC"},
        {"4-byte", "\xF0\x9F\x98\x80\xF0\x90\x8D\x88", u"\U0001F600\U00010348"},
        {"mixed",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
         "abc\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
         "abc",
         u"\u00E9\u20AC\U0001F600abc\u00E9\u20AC\U0001F600abc"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.what);
        const std::string w = WideBytes(t.u16);
        struct Road {
            Step step;
            const void* src;
            size_t n;
            int cType;
            const std::string* want;
        } roads[] = {
            {NarrowStep, t.u8.data(), t.u8.size(), SQL_C_CHAR, &t.u8},
            {NarrowStep, t.u8.data(), t.u8.size(), SQL_C_WCHAR, &w},
            {WideStep, t.u16.data(), w.size(), SQL_C_CHAR, &t.u8},
            {WideStep, t.u16.data(), w.size(), SQL_C_WCHAR, &w},
            {NarrowStep, t.u8.data(), t.u8.size(), SQL_C_BINARY, &t.u8},
            {BinaryStep, t.u8.data(), t.u8.size(), SQL_C_CHAR, nullptr},
            {BinaryStep, t.u8.data(), t.u8.size(), SQL_C_WCHAR, nullptr},
        };
        for (const auto& r : roads) {
            const std::string hex = HexOf(t.u8);
            const std::string want = r.want != nullptr ? *r.want : r.cType == SQL_C_CHAR ? hex : Widened(hex);
            const SQLLEN term = r.cType == SQL_C_CHAR ? 1 : r.cType == SQL_C_WCHAR ? 2 : 0;
            // From the first length with room for one unit (a wide buffer of 3 bytes holds none).
            for (SQLLEN size = term == 2 ? 4 : term + 1; size <= static_cast<SQLLEN>(want.size()) + term; ++size) {
                SCOPED_TRACE("C type " + std::to_string(r.cType) + " buffer " + std::to_string(size));
                EXPECT_EQ(ReadInPieces(r.step, r.src, r.n, r.cType, want, {size}), want);
            }
        }
    }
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

}  // namespace piecewise_test
