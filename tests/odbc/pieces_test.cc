// Long text read in pieces, as applications join them: every cut piece of
// SQLGetData fills the buffer less its terminator, even when that splits a
// UTF-8 sequence or a surrogate pair, and the next piece goes on from there.
// The same fill holds for a bound column and an output parameter that are
// cut. Every buffer length from the terminator plus one up to the value's
// length plus the terminator, over text of 1-, 2-, 3- and 4-byte characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvstmt.h"

namespace pieces_test {

namespace {

using kv::Session;

const unsigned char kFill = 0xEE;

std::string WideBytes(const std::string& utf8)
{
    std::u16string w = Session::Utf16(utf8);
    return std::string(reinterpret_cast<const char*>(w.data()), 2 * w.size());
}

size_t Term(SQLSMALLINT ctype) { return ctype == SQL_C_CHAR ? 1 : ctype == SQL_C_WCHAR ? 2 : 0; }

// The bytes a cut piece of a buffer of len bytes holds: the buffer less its
// terminator, in whole UTF-16 units for SQL_C_WCHAR.
size_t CutPiece(SQLSMALLINT ctype, SQLLEN len)
{
    const size_t term = Term(ctype);
    if (static_cast<size_t>(len) < term)
        return 0;
    size_t room = static_cast<size_t>(len) - term;
    return ctype == SQL_C_WCHAR ? room & ~size_t{1} : room;
}

// Reads column 1 of the fetched row in pieces of len bytes, taking each cut
// piece to be CutPiece bytes long (as pyodbc and most applications do) and
// the last one its reported length. Checks the terminator and that nothing
// is written past it.
std::string JoinPieces(SQLHSTMT h, SQLSMALLINT ctype, SQLLEN len, size_t total)
{
    const size_t term = Term(ctype);
    std::string got;
    for (size_t call = 0;; ++call) {
        if (call > total + 10) {
            ADD_FAILURE() << "no end after " << call << " pieces";
            return got;
        }
        std::vector<unsigned char> buf(static_cast<size_t>(len) + 8, kFill);
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(h, 1, ctype, buf.data(), len, &ind);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            ADD_FAILURE() << "piece " << call << ": " << kv::StmtState(h);
            return got;
        }
        EXPECT_EQ(ind, static_cast<SQLLEN>(total - got.size())) << "piece " << call;
        size_t n = rc == SQL_SUCCESS ? static_cast<size_t>(ind) : CutPiece(ctype, len);
        if (rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(kv::StmtState(h), "01004");
        }
        for (size_t k = n; k < n + term; ++k)
            if (buf[k] != 0) {
                ADD_FAILURE() << "piece " << call << " of " << len << ": no terminator at " << n;
                return got;
            }
        for (size_t k = n + term; k < buf.size(); ++k)
            if (buf[k] != kFill) {
                ADD_FAILURE() << "piece " << call << " of " << len << " bytes wrote byte " << k;
                return got;
            }
        got.append(reinterpret_cast<const char*>(buf.data()), n);
        if (rc == SQL_SUCCESS)
            break;
    }
    return got;
}

std::string Repeat(const std::string& s, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

const std::string kMixed = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                           "abc";  // "é€😀abc"

// Stores UTF-8 text through a wide parameter (neither driver manager nor
// driver sees it in a locale).
void Insert(Session& s, const char* sql, const std::string& utf8)
{
    std::u16string w = Session::Utf16(utf8);
    SQLLEN len = static_cast<SQLLEN>(2 * w.size());
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 31995, 0, w.data(), len, &len),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
}

// "é€😀abc" repeated to 24 KB, read with the buffers applications use: the
// text comes back unchanged.
TEST(Pieces, LongMixedTextJoinsUnchanged)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (v VARCHAR(31995))"), SQL_SUCCESS) << s.Diag().message;
    const std::string text = Repeat(kMixed, 2000);
    Insert(s, "INSERT INTO t VALUES (?)", text);
    const std::string wide = WideBytes(text);
    const struct {
        SQLSMALLINT ctype;
        SQLLEN len;
    } reads[] = {{SQL_C_CHAR, 100}, {SQL_C_CHAR, 4096}, {SQL_C_WCHAR, 4096}, {SQL_C_WCHAR, 100}, {SQL_C_CHAR, 7}};
    for (const auto& r : reads) {
        SCOPED_TRACE("C type " + std::to_string(r.ctype) + " buffer " + std::to_string(r.len));
        ASSERT_EQ(s.Exec("SELECT v FROM t"), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
        const std::string& want = r.ctype == SQL_C_CHAR ? text : wide;
        std::string got = JoinPieces(s.stmt, r.ctype, r.len, want.size());
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
    }
}

struct Text {
    const char* what;
    std::string utf8;
};

const Text kTexts[] = {
    {"1-byte", "abcdefghijk"},
    {"2-byte", "\xc3\xa9\xc3\xa8\xc3\xa0\xc3\xbc\xc3\x9f\xc3\xb1"},
    {"3-byte", "\xe2\x82\xac\xe4\xb8\xad\xe6\x96\x87\xe2\x82\xac"},
    {"4-byte", "\xf0\x9f\x98\x80\xf0\x90\x8d\x88\xf0\x9f\x98\x81"},
    {"mixed", kMixed + kMixed},
};

// Every buffer length, by SQLGetData in pieces and by a bound column (one
// cut piece: the start of the value), as text, wide text and bytes.
TEST(Pieces, EveryBufferLengthEveryCharacterWidth)
{
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.Exec("CREATE TABLE t (id INTEGER, v VARCHAR(200), b VARBINARY(200))"), SQL_SUCCESS) << s.Diag().message;
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        std::string hex;
        for (unsigned char c : kTexts[i].utf8) {
            hex += "0123456789ABCDEF"[c >> 4];
            hex += "0123456789ABCDEF"[c & 15];
        }
        ASSERT_TRUE(SQL_SUCCEEDED(
            s.ExecUtf8("INSERT INTO t VALUES (" + std::to_string(i) + ", '" + kTexts[i].utf8 + "', X'" + hex + "')")))
            << s.Diag().message;
    }
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        const std::string& text = kTexts[i].utf8;
        std::string hex;
        for (unsigned char c : text) {
            hex += "0123456789ABCDEF"[c >> 4];
            hex += "0123456789ABCDEF"[c & 15];
        }
        const struct {
            const char* col;
            SQLSMALLINT ctype;
            std::string want;
        } reads[] = {
            {"v", SQL_C_CHAR, text}, {"v", SQL_C_WCHAR, WideBytes(text)}, {"b", SQL_C_BINARY, text},
            {"b", SQL_C_CHAR, hex},  {"b", SQL_C_WCHAR, WideBytes(hex)},
        };
        for (const auto& r : reads) {
            const std::string sql = std::string("SELECT ") + r.col + " FROM t WHERE id = " + std::to_string(i);
            const size_t term = Term(r.ctype);
            // From the first length with room for a unit: a 3-byte wide buffer holds none.
            const SQLLEN first = r.ctype == SQL_C_WCHAR ? 4 : static_cast<SQLLEN>(term) + 1;
            for (SQLLEN len = first; len <= static_cast<SQLLEN>(r.want.size() + term); ++len) {
                SCOPED_TRACE(std::string(kTexts[i].what) + " " + r.col + " as C type " + std::to_string(r.ctype) +
                             " buffer " + std::to_string(len));
                ASSERT_EQ(s.Exec(sql), SQL_SUCCESS) << s.Diag().message;
                ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
                EXPECT_TRUE(JoinPieces(s.stmt, r.ctype, len, r.want.size()) == r.want);

                // Bound: the start of the value, the buffer full, the whole length.
                ASSERT_EQ(s.Exec(sql), SQL_SUCCESS);
                std::vector<unsigned char> buf(static_cast<size_t>(len) + 8, kFill);
                SQLLEN ind = 0;
                ASSERT_EQ(SQLBindCol(s.stmt, 1, r.ctype, buf.data(), len, &ind), SQL_SUCCESS);
                SQLRETURN rc = SQLFetch(s.stmt);
                SQLFreeStmt(s.stmt, SQL_UNBIND);
                const bool cut = static_cast<size_t>(len) < r.want.size() + term;
                EXPECT_EQ(rc, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
                EXPECT_EQ(ind, static_cast<SQLLEN>(r.want.size()));
                const size_t n = cut ? CutPiece(r.ctype, len) : r.want.size();
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(buf.data()), n) == r.want.substr(0, n));
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()) + n, term), std::string(term, '\0'));
            }
        }
    }
}

// A cut output parameter fills its buffer less the terminator too.
TEST(Pieces, CutOutputParameterFillsItsBuffer)
{
    Session s;
    ASSERT_TRUE(s.ok);
    const std::string text = kMixed + kMixed;
    ASSERT_EQ(s.ExecUtf8("CREATE PROCEDURE give (OUT r VARCHAR(60)) BEGIN SET r = '" + text + "' END"), SQL_SUCCESS)
        << s.Diag().message;
    for (SQLSMALLINT ctype : {SQL_C_CHAR, SQL_C_WCHAR}) {
        const std::string want = ctype == SQL_C_CHAR ? text : WideBytes(text);
        const size_t term = Term(ctype);
        for (SQLLEN len = ctype == SQL_C_WCHAR ? 4 : 2; len <= static_cast<SQLLEN>(want.size() + term); ++len) {
            SCOPED_TRACE("C type " + std::to_string(ctype) + " buffer " + std::to_string(len));
            std::vector<unsigned char> buf(static_cast<size_t>(len) + 8, kFill);
            SQLLEN ind = 0;
            SQLFreeStmt(s.stmt, SQL_CLOSE);
            SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
            ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_OUTPUT, ctype,
                                       ctype == SQL_C_CHAR ? SQL_VARCHAR : SQL_WVARCHAR, 60, 0, buf.data(), len, &ind),
                      SQL_SUCCESS);
            SQLRETURN rc = SQLExecDirect(s.stmt, (SQLCHAR*)"{call give(?)}", SQL_NTS);
            const bool cut = static_cast<size_t>(len) < want.size() + term;
            EXPECT_EQ(rc, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << s.Diag().message;
            EXPECT_EQ(ind, static_cast<SQLLEN>(want.size()));
            const size_t n = cut ? CutPiece(ctype, len) : want.size();
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(buf.data()), n) == want.substr(0, n));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()) + n, term), std::string(term, '\0'));
            for (size_t k = n + term; k < buf.size(); ++k)
                if (buf[k] != kFill) {
                    ADD_FAILURE() << "byte " << k << " written past the value";
                    break;
                }
        }
    }
}

}  // namespace

}  // namespace pieces_test
