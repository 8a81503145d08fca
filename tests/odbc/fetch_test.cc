// The statement fetch road through unixODBC: SQLBindCol with SQLFetch,
// SQLGetData in pieces, rowsets through SQLFetchScroll and SQLExtendedFetch
// (column-wise and row-wise, bind offsets, row status and rows fetched),
// the end of a result, SQL_ATTR_MAX_ROWS, SQL_ATTR_MAX_LENGTH, a cursor type
// granted as forward-only, NULL values, and a long result read to its end.
// Each test runs in an ODBC 3 and an ODBC 2 environment (unixODBC maps the
// calls differently for each).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kvstmt.h"
#include "kvtest.h"

namespace fetch_test {

namespace {

using kv::Session;

// The parameter is the ODBC version a test hands to its Session. The fixture holds no session of
// its own: a test makes one and passes it to Fill, and a test that loops over sizes makes a new
// one on each pass, since Fill's CREATE TABLE t must find no table t.
class Fetch : public ::testing::TestWithParam<long> {
protected:
    // A session with table t (i INTEGER, s VARCHAR(40), d DOUBLE) holding
    // rows 1..n ("s<i>", i / 2.0).
    void Fill(Session& s, int n)
    {
        // An ASSERT that fails in here ends Fill only; the test that called it runs on with the
        // failure recorded.
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE t (i INTEGER, s VARCHAR(40), d DOUBLE PRECISION)")))
            << s.Diag().message;
        // These variables are bound by address below and read again at each SQLExecute, so the
        // loop only has to change them in place. The loop counter i is itself the first parameter.
        SQLINTEGER i = 0;
        char text[41];
        double d = 0;
        // SQL_NTS lets the driver find the length of each text by its terminator, so this
        // indicator stays the same while the text grows from "s1" to "s150".
        SQLLEN ti = SQL_NTS;
        ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS)
            << s.Diag().message;
        SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr);
        SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text, sizeof text, &ti);
        SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr);
        // With autocommit off, the rows go in as one transaction, ended by SQLEndTran below.
        // Autocommit is then turned on again, so the tests start with it on.
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        for (i = 1; i <= n; ++i) {
            snprintf(text, sizeof text, "s%d", static_cast<int>(i));
            // Halves are exact in binary floating point, so the tests can compare the doubles with
            // ==. Row 25, for example, holds exactly 12.5.
            d = i / 2.0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
        }
        SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
        SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
        // The parameters point at locals of Fill, so they have to be detached before it returns.
        // The close then leaves the statement ready for the test's own query.
        SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
};

TEST_P(Fetch, BindColAndFetchToTheEnd)
{
    Session s(GetParam());
    Fill(s, 25);
    ASSERT_EQ(s.Exec("SELECT i, s, d FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    SQLINTEGER i = 0;
    char text[41];
    double d = 0;
    SQLLEN li = 0, ls = 0, ld = 0;
    // The columns are bound once, after the query has run, and each SQLFetch below writes the next
    // row into the same three variables.
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &i, 0, &li), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &ls), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_DOUBLE, &d, 0, &ld), SQL_SUCCESS);
    for (int n = 1; n <= 25; ++n) {
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << n << " " << s.Diag().message;
        EXPECT_EQ(i, n);
        EXPECT_EQ(std::string(text), "s" + std::to_string(n));
        // The length reported is that of the text alone, without the terminator: 2 for "s9" and 3
        // for "s10".
        EXPECT_EQ(ls, static_cast<SQLLEN>(strlen(text)));
        EXPECT_EQ(d, n / 2.0);
    }
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
    // Asking again past the end must give the same answer, not an error or a row.
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
}

// The rows of one fetched block, with the bindings changed between the
// fetches: each row is converted as bound at its own fetch.
TEST_P(Fetch, BindingsChangedBetweenRowsOfOneBlock)
{
    Session s(GetParam());
    Fill(s, 6);
    ASSERT_EQ(s.Exec("SELECT i, s, d FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    SQLINTEGER i = 0;
    char text[41] = {}, num[16] = {};
    double d = 0;
    SQLLEN li = 0, ls = 0, ld = 0;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &i, 0, &li), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &ls), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_DOUBLE, &d, 0, &ld), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(i, 1);
    EXPECT_STREQ(text, "s1");
    EXPECT_EQ(d, 0.5);
    // Another C type for column 1.
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_CHAR, num, sizeof num, &li), SQL_SUCCESS);
    // Row 2 arrives through the new binding although the driver may already hold the row from the
    // first fetch. The length variable li is shared by both bindings: it held 4 for the integer
    // and now holds 1 for the text "2".
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    EXPECT_STREQ(num, "2");
    EXPECT_EQ(li, 1);
    // A shorter buffer for column 2: the value is cut (01004).
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, 2, &ls), SQL_SUCCESS);
    // Two bytes hold one character and the terminator, so "s3" arrives as "s". The length still
    // tells the whole value, 2, from which an application learns how much it lacks.
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s.Diag().state, "01004");
    EXPECT_STREQ(text, "s");
    EXPECT_EQ(ls, 2);
    // Column 1 unbound, column 3 as text.
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, nullptr, 0, nullptr), SQL_SUCCESS);
    // Column 2 gets its full buffer back; with the 2-byte one, row 4 would be cut and this fetch
    // would end with a warning too.
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &ls), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_CHAR, num, sizeof num, &ld), SQL_SUCCESS);
    // num still holds the text of column 1 from row 3. The dash makes std::stod throw if the fetch
    // leaves the buffer alone. The value is compared as a number, so "2" and "2.0" are both
    // accepted.
    strcpy(num, "-");
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_STREQ(text, "s4");
    EXPECT_EQ(std::stod(num), 2.0);
    // SQL_C_NUMERIC: the scale of the ARD record at each fetch.
    if (GetParam() == SQL_OV_ODBC3) {
        SQL_NUMERIC_STRUCT n{};
        ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_NUMERIC, &n, sizeof n, &ld), SQL_SUCCESS);
        // Precision and scale are not arguments of SQLBindCol, so they are set in the application
        // row descriptor, on the record of column 3.
        SQLHDESC ard = nullptr;
        ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
        // Row 5 has d = 2.5, which with scale 1 is the integer 25. Row 6 has d = 3.0, which with
        // scale 0 is 3. Both fit in val[0], the lowest byte of the number.
        for (int scale : {1, 0}) {
            ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_PRECISION, (SQLPOINTER)10, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_SCALE, (SQLPOINTER)(intptr_t)scale, 0), SQL_SUCCESS);
            // The data pointer has to come last: setting another field of a descriptor record,
            // such as the precision or the scale, unbinds the column, and the pointer binds it
            // again.
            ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_DATA_PTR, &n, 0), SQL_SUCCESS);
            const SQLRETURN rc = SQLFetch(s.stmt);
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << s.Diag().message;
            // Rows 5 and 6: 2.5 with one decimal, then 3 with none.
            EXPECT_EQ(n.scale, scale);
            EXPECT_EQ(n.val[0], scale == 1 ? 25 : 3);
        }
    }
}

// Picks the SQLSTATE to expect, since an ODBC 2 application sees the older S1 states where ODBC 3
// has HY ones.
std::string Odbc3State(long version, const char* v3, const char* v2) { return version == SQL_OV_ODBC3 ? v3 : v2; }

TEST_P(Fetch, GetDataInPiecesReassemblesText)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE u (w VARCHAR(200), b VARBINARY(300))"))) << s.Diag().message;
    // Characters of 1, 2, 3 and 4 UTF-8 bytes, the last ones outside the BMP.
    std::u16string text;
    // One round is 8 UTF-16 units, as the two characters outside the BMP take a surrogate pair
    // each, and 1 + 2 + 3 + 4 + 1 + 4 = 15 bytes in UTF-8. Six rounds make 48 units (96 bytes)
    // wide and 90 bytes narrow.
    for (int k = 0; k < 6; ++k)
        text += u"a\u00e9\u4e2d\U0001F600z\U00010348";
    std::vector<unsigned char> bytes(300);
    // The cast wraps the values at 256, so the bytes run over the whole range. Zero comes up at k
    // = 0 and k = 256, so a driver that treated binary as terminated text would stop short.
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<unsigned char>(k * 7);
    // Both lengths are in bytes, also for the wide text, where each UTF-16 unit counts two. The
    // variables serve as the indicators too, so they must live until SQLExecute.
    SQLLEN tl = static_cast<SQLLEN>(2 * text.size()), bl = static_cast<SQLLEN>(bytes.size());
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO u VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 200, 0, (SQLPOINTER)text.data(), tl, &tl);
    SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 300, 0, bytes.data(), bl, &bl);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);

    for (int ctype : {SQL_C_WCHAR, SQL_C_CHAR}) {
        // The query runs again for each C type, because a column that SQLGetData has read to its
        // end gives only SQL_NO_DATA for the rest of that row.
        ASSERT_EQ(s.Exec("SELECT w, b FROM u"), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
        std::string got;
        // Seven bytes are an awkward size for both types. Narrow text gets at most 6 bytes and a
        // terminator, which can split a UTF-8 character. Wide text has room for 3 whole units, one
        // of them the terminator, so at most 2 units come per piece and the odd byte is left over.
        char piece[7];
        SQLLEN len = 0;
        SQLRETURN rc;
        int pieces = 0;
        while ((rc = SQLGetData(s.stmt, 1, ctype, piece, sizeof piece, &len)) != SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << s.Diag().message;
            // The bound makes a driver that hands out the same piece again and again fail here
            // instead of looping without end.
            ASSERT_LT(++pieces, 200);
            // Every piece but the last is reported as cut; the last one returns SQL_SUCCESS, and
            // only the call after it returns SQL_NO_DATA.
            if (rc == SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(s.Diag().state, "01004");
            }
            if (ctype == SQL_C_CHAR) {
                // A piece may end inside a character. The pieces are joined as bytes, so the
                // halves meet again and only the whole text is compared.
                got += piece;
            } else {
                const char16_t* w = reinterpret_cast<const char16_t*>(piece);
                size_t n = 0;
                // The limit of 3 units keeps the search for the terminator within the 7 bytes of
                // the piece.
                while (n < 3 && w[n] != 0)
                    ++n;
                got.append(piece, 2 * n);
            }
        }
        // With at most 6 bytes or 2 units a piece, the text needs at least 15 narrow or 24 wide
        // pieces. A lower count would mean that the value did not come in pieces of the buffer's
        // size.
        EXPECT_GT(pieces, 10);
        if (ctype == SQL_C_WCHAR) {
            EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size()));
        } else {
            std::string utf8;
            // The same six characters as in the UTF-16 text above, written as UTF-8 bytes.
            for (int k = 0; k < 6; ++k)
                utf8 += "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80z\xf0\x90\x8d\x88";
            EXPECT_EQ(got, utf8);
        }
        // Binary in pieces of 7 bytes: every length reported is what is left.
        std::vector<unsigned char> bin;
        // 300 is 42 times 7 and 6 more, so the lengths reported run 300, 293 and so on down to 6,
        // and the last piece is a short one.
        SQLLEN left = 300;
        while ((rc = SQLGetData(s.stmt, 2, SQL_C_BINARY, piece, sizeof piece, &len)) != SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << s.Diag().message;
            EXPECT_EQ(len, left);
            // The length reported is what was left before the call, not what was copied, so the
            // bytes to take are the smaller of it and the buffer's size. Binary data has no
            // terminator, so all 7 bytes of a full piece are data.
            size_t n = static_cast<size_t>(std::min<SQLLEN>(len, sizeof piece));
            bin.insert(bin.end(), piece, piece + n);
            left -= static_cast<SQLLEN>(n);
        }
        EXPECT_EQ(bin, bytes);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
}

// Bound text of characters of every width, row by row: whole values, a NULL
// through an indicator apart from the length, and values cut inside a
// character (01004, the buffer filled less its terminator, the whole length).
TEST_P(Fetch, BoundTextWholeCutAndWithASeparateIndicator)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE v (k INTEGER, w VARCHAR(40))"))) << s.Diag().message;
    // The second value is a placeholder: row 2 is inserted as NULL through its indicator, and the
    // empty string is not stored.
    const std::u16string values[] = {u"h\u00e9llo", u"", u"plain", u"a\U0001F600b"};
    SQLINTEGER k = 0;
    std::u16string w;
    SQLLEN wl = 0;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO v VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    for (k = 1; k <= 4; ++k) {
        // Assigning to w can move its storage, so the parameter is bound again for each row with
        // the new address and length.
        w = values[k - 1];
        wl = k == 2 ? SQL_NULL_DATA : static_cast<SQLLEN>(2 * w.size());
        SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
        SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, (SQLPOINTER)w.data(), wl, &wl);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    }
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);

    // What one row must give in both C types. The lengths are those of the whole value in bytes,
    // also where the buffer received only a part of it.
    struct Step {
        SQLLEN buffer;  // bytes bound for the row
        SQLRETURN rc;
        std::string narrow;  // SQL_C_CHAR: the buffer's text and the length
        SQLLEN narrowLen;
        std::u16string wide;  // SQL_C_WCHAR
        SQLLEN wideLen;
    };
    // The last two rows are cut by 4-byte buffers. "plain" leaves "pla" and a terminator narrow,
    // or one unit and a terminator wide, with whole lengths 5 and 10. The emoji in the last value
    // takes 4 UTF-8 bytes, of which 2 still fit behind the "a"; the wide value is 4 units, 8
    // bytes, since the emoji is a surrogate pair.
    const Step steps[] = {
        {16, SQL_SUCCESS, "h\xc3\xa9llo", 6, u"h\u00e9llo", 10},
        {16, SQL_SUCCESS, "", SQL_NULL_DATA, u"", SQL_NULL_DATA},
        {4, SQL_SUCCESS_WITH_INFO, "pla", 5, u"p", 10},
        {4, SQL_SUCCESS_WITH_INFO, "a\xf0\x9f", 6, u"a", 8},
    };
    for (int ctype : {SQL_C_CHAR, SQL_C_WCHAR}) {
        SCOPED_TRACE(ctype);
        ASSERT_EQ(s.Exec("SELECT k, w FROM v ORDER BY k"), SQL_SUCCESS) << s.Diag().message;
        alignas(2) char buf[16];
        SQLLEN len = 0, ind = 0;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &k, 0, nullptr), SQL_SUCCESS);
        for (int row = 0; row < 4; ++row) {
            const Step& st = steps[row];
            // Bound anew before each fetch, since the buffer length differs from row to row. This
            // also undoes the separate indicator of the rows before, because SQLBindCol points
            // length and indicator at the same variable.
            ASSERT_EQ(SQLBindCol(s.stmt, 2, ctype, buf, st.buffer, &len), SQL_SUCCESS);
            // Only an ODBC 3 application reaches the row descriptor, so in ODBC 2 the NULL of row
            // 2 is looked for in len.
            if (row < 2 && GetParam() == SQL_OV_ODBC3) {
                // The first rows through an indicator of their own.
                SQLHDESC ard = nullptr;
                ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
                ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &ind, 0), SQL_SUCCESS);
                // Setting the data pointer again after the indicator pointer leaves the record
                // bound to buf with both pointers in force.
                ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, buf, 0), SQL_SUCCESS);
            }
            memset(buf, 0x55, sizeof buf);
            // 77 is no length that occurs here, so a variable the fetch did not write is
            // recognised by it.
            len = ind = 77;
            ASSERT_EQ(SQLFetch(s.stmt), st.rc) << row << " " << s.Diag().message;
            EXPECT_EQ(k, row + 1);
            if (st.rc == SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(s.Diag().state, "01004");
            }
            // Tells whether this row had an indicator of its own, by the same condition as the
            // binding above; the two must change together.
            const bool own = row < 2 && GetParam() == SQL_OV_ODBC3;
            const SQLLEN expected = ctype == SQL_C_CHAR ? st.narrowLen : st.wideLen;
            if (expected == SQL_NULL_DATA) {
                EXPECT_EQ(own ? ind : len, SQL_NULL_DATA);
                if (own) {
                    EXPECT_EQ(len, 77) << "the length is not written for a NULL";
                }
                // For a NULL the content of the buffer is not defined, so neither the text nor the
                // other lengths are compared.
                continue;
            }
            EXPECT_EQ(len, expected);
            if (own) {
                // With a separate indicator, a value that is not NULL writes 0 there, while the
                // length goes to len.
                EXPECT_EQ(ind, 0);
            }
            if (ctype == SQL_C_CHAR) {
                EXPECT_EQ(std::string(buf), st.narrow);
            } else {
                EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), st.wide);
            }
        }
        EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
        // The buffer and its length live only for one pass of the loop, so the columns are unbound
        // before they go out of scope.
        SQLFreeStmt(s.stmt, SQL_UNBIND);
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
}

// Bound text whose lengths and first non-ASCII character fall on either side
// of the widths the copies move at once (8 and 16), into buffers with room to
// spare, buffers it fits exactly, and buffers one unit short (01004: filled
// less the terminator, inside a character too, and the whole length).
TEST_P(Fetch, BoundTextAroundTheCopyWidths)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE x (k INTEGER, w VARCHAR(60))"))) << s.Diag().message;
    std::vector<std::u16string> values;
    // The lengths stand just below, at and just above 8, 16 and 32. The empty value comes first,
    // which the short buffers below rely on.
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48})
        values.push_back(std::u16string(n, u'a'));
    // One accented or wide character at the places a block of 8 or 16 starts
    // or ends, and last (where the short buffer cuts inside it).
    for (size_t at : {0, 7, 8, 15, 16, 17, 40}) {
        // 41 units, so that position 40 is the last character. In UTF-8 the value takes 42 bytes
        // because of the accented letter.
        std::u16string v(41, u'b');
        v[at] = u'\u00e9';
        values.push_back(v);
    }
    // 15 letters and a 2-byte character make 17 bytes, so a narrow buffer one byte short keeps 16
    // bytes and ends with half of the character.
    values.push_back(std::u16string(15, u'c') + u"\u00e9");
    // 16 letters and a 3-byte character make 19 bytes, of which the short narrow buffer keeps 18,
    // two bytes into the character.
    values.push_back(std::u16string(16, u'd') + u"\u4e2d");
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"INSERT INTO x VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER k = 0;
    std::u16string w;
    SQLLEN wl = 0;
    // k is bound once, since its address does not change while the loop counts it up. The text is
    // bound inside the loop, because assigning to w can move its storage.
    SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
    for (k = 0; k < static_cast<SQLINTEGER>(values.size()); ++k) {
        w = values[static_cast<size_t>(k)];
        wl = static_cast<SQLLEN>(2 * w.size());
        SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 60, 0, (SQLPOINTER)w.data(), wl, &wl);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << k << " " << s.Diag().message;
    }
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(s.stmt, SQL_CLOSE);

    // Works unit by unit and knows no surrogate pairs, which is enough because the values here
    // stay within the BMP. U+00E9, for example, takes the two-byte branch: 0xC0 | 3 is 0xC3 and
    // 0x80 | 0x29 is 0xA9. A new value outside the BMP would need a fourth branch.
    auto utf8 = [](const std::u16string& v) {
        std::string out;
        for (char16_t c : v) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    };
    // Spare is one buffer of 256 bytes for every row. Exact has room for the value and its
    // terminator. Short has the size of the value alone, so the terminator pushes out the last
    // unit. Seven letters as narrow text get 8 bytes when exact, and 7 when short, of which 6 are
    // letters.
    enum class Room { Spare, Exact, Short };
    for (int ctype : {SQL_C_CHAR, SQL_C_WCHAR}) {
        for (Room room : {Room::Spare, Room::Exact, Room::Short}) {
            SCOPED_TRACE(std::to_string(ctype) + " room " + std::to_string(static_cast<int>(room)));
            ASSERT_EQ(s.Exec("SELECT k, w FROM x ORDER BY k"), SQL_SUCCESS) << s.Diag().message;
            alignas(2) char buf[256];
            SQLLEN len = 0;
            ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &k, 0, nullptr), SQL_SUCCESS);
            // The roomy binding is made once and kept for the whole result, so this pass also
            // fetches row after row with nothing changed. The other two bind again for each row.
            if (room == Room::Spare) {
                ASSERT_EQ(SQLBindCol(s.stmt, 2, ctype, buf, sizeof buf, &len), SQL_SUCCESS);
            }
            for (size_t row = 0; row < values.size(); ++row) {
                const std::u16string& v = values[row];
                const std::string narrow = utf8(v);
                // The value's bytes in the C type and the size of one unit.
                const size_t unit = ctype == SQL_C_CHAR ? 1 : 2;
                const std::string bytes =
                    ctype == SQL_C_CHAR ? narrow : std::string(reinterpret_cast<const char*>(v.data()), 2 * v.size());
                // An empty value has no unit to cut off. Its row is still fetched, as skipping the
                // fetch would put row out of step with k. It is the first row, so column 2 is not
                // bound yet and the fetch gives no warning.
                if (room == Room::Short && bytes.empty()) {
                    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
                    continue;
                }
                if (room != Room::Spare) {
                    const size_t size = room == Room::Exact ? bytes.size() + unit : bytes.size();
                    ASSERT_EQ(SQLBindCol(s.stmt, 2, ctype, buf, static_cast<SQLLEN>(size), &len), SQL_SUCCESS);
                }
                // The fill is not zero, so the terminator found below must have been written by
                // this fetch.
                memset(buf, 0x55, sizeof buf);
                const SQLRETURN rc = SQLFetch(s.stmt);
                ASSERT_EQ(rc, room == Room::Short ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << row << " " << narrow;
                if (rc == SQL_SUCCESS_WITH_INFO) {
                    EXPECT_EQ(s.Diag().state, "01004");
                }
                EXPECT_EQ(k, static_cast<SQLINTEGER>(row));
                EXPECT_EQ(len, static_cast<SQLLEN>(bytes.size())) << row;
                // When cut, one unit of the buffer goes to the terminator: one byte narrow, two
                // bytes wide. The comparison is by bytes, so it also covers a character cut in
                // half.
                const size_t kept = room == Room::Short ? bytes.size() - unit : bytes.size();
                EXPECT_EQ(std::string(buf, kept), bytes.substr(0, kept)) << row;
                // In wide text the terminator is two zero bytes, so a whole unit is compared.
                EXPECT_EQ(std::string(buf + kept, unit), std::string(unit, '\0')) << row << ": the terminator";
                if (room != Room::Spare) {
                    continue;
                }
                // The fill byte must still stand right behind the terminator. A copy that moves 8
                // or 16 bytes at once and runs over the end of the value would show here.
                EXPECT_EQ(buf[kept + unit], 0x55) << row << ": nothing written after the terminator";
            }
            EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
            SQLFreeStmt(s.stmt, SQL_UNBIND);
            SQLFreeStmt(s.stmt, SQL_CLOSE);
        }
    }
}

// Rows of several blocks (60 rows each) one at a time, with what the
// single-row fetch keeps from row to row changed between fetches, at block
// boundaries too: the buffers, the C type, the bind offset, the row status
// and rows-fetched pointers, the rowset size, an unbound column. Every row
// comes once, in order, as bound at its own fetch.
TEST_P(Fetch, RowsOfSeveralBlocksWithChangesBetweenFetches)
{
    const bool v3 = GetParam() == SQL_OV_ODBC3;
    Session s(GetParam());
    // 150 rows are two full blocks and a half one: rows 1 to 60, 61 to 120 and 121 to 150. The row
    // numbers in the switch below are chosen by these boundaries.
    constexpr int kRows = 150;
    Fill(s, kRows);
    ASSERT_EQ(s.Exec("SELECT i, s, d FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    // Two rows of buffers: the bind offset aims at the second.
    struct Row {
        SQLINTEGER i;
        SQLLEN li;
        char text[41];
        SQLLEN ls;
        double d;
        SQLLEN ld;
    };
    Row rows[2] = {};
    char other[41] = {};
    alignas(2) char wide[82] = {};
    SQLLEN lo = 0;
    SQLUSMALLINT status = 77;
    SQLULEN fetched = 77;
    // The bindings hold addresses in rows[0]. Adding the size of one Row to each of them lands on
    // the same member of rows[1].
    SQLLEN offset = static_cast<SQLLEN>(sizeof(Row));
    auto bindText = [&] {
        ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, rows[0].text, sizeof rows[0].text, &rows[0].ls), SQL_SUCCESS);
    };
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &rows[0].i, 0, &rows[0].li), SQL_SUCCESS);
    bindText();
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_DOUBLE, &rows[0].d, 0, &rows[0].ld), SQL_SUCCESS);
    // Names the buffer that column 2 is bound to at the moment, so that the checks after the fetch
    // look in the right place.
    enum class Text { Row, Other, Wide };
    Text text = Text::Row;
    // dBound and tracked follow what the switch has set: whether column 3 is bound, and whether
    // the status and count pointers are in force.
    bool dBound = true, tracked = false;
    size_t at = 0;  // the Row the bind offset aims at
    for (int n = 1; n <= kRows; ++n) {
        SCOPED_TRACE(n);
        // A case runs before the fetch of its row, so its change must show from that very row on:
        // case 20, for example, is already in force when row 20 arrives.
        switch (n) {
        case 20:  // the row status and the rows fetched from here on
            if (v3) {
                ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
                ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
                tracked = true;
            }
            break;
        case 30:  // a rowset size above 1 while rows of the block are left:
                  // refused (01S02), the size stays 1
            if (v3) {
                // The request succeeds with a warning, so the return code alone does not tell the
                // size in force; it is read back below.
                EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS_WITH_INFO);
                EXPECT_EQ(s.Diag().state, "01S02");
                SQLULEN size = 0;
                ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
                EXPECT_EQ(size, 1u);
            }
            break;
        case 58:  // the bind offset across the block boundary, then none
        case 63:
            // The offset is in force for rows 58 to 62, so the fetch that goes from row 60 to row
            // 61 happens with it set. A null pointer ends it, and row 63 lands in rows[0] again.
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, n == 58 ? &offset : nullptr, 0),
                      SQL_SUCCESS);
            at = n == 58 ? 1 : 0;
            break;
        case 100:  // column 3 unbound
            // A null buffer together with a null indicator releases the column; the row is still
            // fetched, without a value for it.
            ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_DOUBLE, nullptr, 0, nullptr), SQL_SUCCESS);
            dBound = false;
            break;
        case 110:  // wide text across the next block boundary
            ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_WCHAR, wide, sizeof wide, &lo), SQL_SUCCESS);
            text = Text::Wide;
            break;
        case 121:  // other buffers for the text, at the first row of a block
            ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, other, sizeof other, &lo), SQL_SUCCESS);
            text = Text::Other;
            break;
        case 125:
            bindText();
            text = Text::Row;
            break;
        case 130:  // no more row status or rows fetched
            if (v3) {
                ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
                ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
                tracked = false;
            }
            break;
        default:
            break;
        }
        // Every target is cleared before each fetch, so a value left from the row before cannot
        // pass for a new one, and a write to the wrong buffer shows up.
        memset(rows, 0, sizeof rows);
        memset(other, 0, sizeof other);
        memset(wide, 0, sizeof wide);
        // 77 is neither a row status nor a possible count here, so it proves below that the fetch
        // left these two alone while they were not tracked.
        status = 77;
        fetched = 77;
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
        const std::string expected = "s" + std::to_string(n);
        const Row& r = rows[at];
        EXPECT_EQ(r.i, n);
        EXPECT_EQ(r.li, 4);
        EXPECT_EQ(rows[1 - at].i, 0) << "nothing in the Row the offset does not aim at";
        switch (text) {
        case Text::Row:
            EXPECT_EQ(std::string(r.text), expected);
            EXPECT_EQ(r.ls, static_cast<SQLLEN>(expected.size()));
            break;
        case Text::Other:
            EXPECT_EQ(std::string(other), expected);
            EXPECT_EQ(lo, static_cast<SQLLEN>(expected.size()));
            // The former buffer of the column must stay cleared: the row goes to the new binding
            // only.
            EXPECT_EQ(r.text[0], 0);
            break;
        case Text::Wide:
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)),
                      std::u16string(expected.begin(), expected.end()));
            // The length of wide text is in bytes, so "s110" reports 8.
            EXPECT_EQ(lo, static_cast<SQLLEN>(2 * expected.size()));
            break;
        }
        // From row 100 on, column 3 is unbound and d keeps the 0 it was cleared to.
        EXPECT_EQ(r.d, dBound ? n / 2.0 : 0);
        // In ODBC 2 tracked stays false throughout, so there both variables are expected to keep
        // their 77.
        EXPECT_EQ(status, tracked ? SQL_ROW_SUCCESS : 77);
        EXPECT_EQ(fetched, tracked ? 1u : 77u);
    }
    // At the end: no row, and so say the row status and the rows fetched.
    if (v3) {
        // The pointers were taken away before row 130, so they are set again for the fetch past
        // the end.
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
    if (v3) {
        EXPECT_EQ(status, SQL_ROW_NOROW);
        EXPECT_EQ(fetched, 0u);
    }
}

TEST_P(Fetch, NullWithAndWithoutIndicator)
{
    Session s(GetParam());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE n (a INTEGER, b VARCHAR(10))", "INSERT INTO n VALUES (NULL, NULL)"}));
    ASSERT_EQ(s.Exec("SELECT a, b FROM n"), SQL_SUCCESS);
    SQLINTEGER a = 7;
    SQLLEN ia = 0;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &a, 0, &ia), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(ia, SQL_NULL_DATA);
    char b[10];
    // Without an indicator the driver has nowhere to report the NULL, so the call is an error
    // instead of leaving the buffer as it was.
    EXPECT_EQ(SQLGetData(s.stmt, 2, SQL_C_CHAR, b, sizeof b, nullptr), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "22002");
    // Bound without an indicator: the fetch fails with 22002 too.
    ASSERT_EQ(s.Exec("SELECT a FROM n"), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.Diag().state, "22002");
}

TEST_P(Fetch, DefaultCTypeAndRowNumber)
{
    const long v = GetParam();
    Session s(v);
    Fill(s, 3);
    ASSERT_EQ(s.Exec("SELECT s, i FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    SQLSMALLINT sqlType = 0;
    // The type described decides what SQL_C_DEFAULT stands for, and a driver may describe the
    // VARCHAR column as wide or narrow. The test reads it here and does not assume either.
    ASSERT_EQ(SQLDescribeCol(s.stmt, 1, nullptr, 0, nullptr, &sqlType, nullptr, nullptr, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    // No column is bound, so the two fetches only move the cursor to row 2, where SQLGetData then
    // reads.
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    SQLULEN rowNumber = 0;
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_NUMBER, &rowNumber, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rowNumber, 2u);
    // SQL_C_DEFAULT: wide text for a wide column in ODBC 3, narrow text in
    // ODBC 2; an INTEGER column gives a 4-byte integer.
    char buf[32] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_DEFAULT, buf, sizeof buf, &len), SQL_SUCCESS) << s.Diag().message;
    const bool wide = v == SQL_OV_ODBC3 && (sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR);
    if (wide) {
        // "s2" is two UTF-16 units, 4 bytes; as narrow text it is 2.
        EXPECT_EQ(len, 4);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"s2");
    } else {
        EXPECT_EQ(len, 2);
        EXPECT_STREQ(buf, "s2");
    }
    SQLINTEGER i = 0;
    // The buffer length 0 does not matter: an integer has a fixed size, and the length is looked
    // at only for text and binary.
    ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_DEFAULT, &i, 0, &len), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(i, 2);
    EXPECT_EQ(len, 4);
}

// Rowset fetch: SQLFetchScroll (ODBC 3) or SQLExtendedFetch (ODBC 2).
SQLRETURN FetchRowset(long version, SQLHSTMT h, SQLULEN* fetched, SQLUSMALLINT* status)
{
    // In ODBC 3 the count and the status go to the pointers SetRowset stored on the statement, and
    // the two arguments are not used. In ODBC 2 they are passed with each call. A caller must
    // therefore hand the same variables to both functions, or it reads stale values in one of the
    // versions.
    if (version == SQL_OV_ODBC3)
        return SQLFetchScroll(h, SQL_FETCH_NEXT, 0);
    return SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, fetched, status);
}

void SetRowset(long version, SQLHSTMT h, SQLULEN size, SQLULEN* fetched, SQLUSMALLINT* status)
{
    // Only ODBC 3 stores the pointers on the statement, so there the two targets must outlive the
    // fetches and status needs at least size elements. In ODBC 2 just the rowset size is set,
    // through the option that SQLExtendedFetch obeys.
    if (version == SQL_OV_ODBC3) {
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)size, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0), SQL_SUCCESS);
    } else {
        ASSERT_EQ(SQLSetStmtOption(h, SQL_ROWSET_SIZE, size), SQL_SUCCESS);
    }
}

TEST_P(Fetch, ColumnWiseRowsetsOfOneAndFive)
{
    const long v = GetParam();
    // 12 rows come as twelve rowsets of one, or as rowsets of 5, 5 and 2; the last of these has
    // two rows marked as missing.
    for (SQLULEN size : {1u, 5u}) {
        Session s(v);
        Fill(s, 12);
        SQLULEN fetched = 99;
        SQLUSMALLINT status[5];
        SetRowset(v, s.stmt, size, &fetched, status);
        ASSERT_EQ(s.Exec("SELECT i, s FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
        SQLINTEGER i[5];
        // The second dimension must equal the buffer length given to SQLBindCol, because text
        // bound column-wise steps from row to row by that length.
        char text[5][8];
        SQLLEN li[5], ls[5];
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, i, 0, li), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, 8, ls), SQL_SUCCESS);
        int next = 1;
        SQLRETURN rc;
        // A rowset that is only partly filled still returns SQL_SUCCESS, so the loop also takes
        // the last short one and ends with SQL_NO_DATA.
        while ((rc = FetchRowset(v, s.stmt, &fetched, status)) == SQL_SUCCESS) {
            ASSERT_LE(fetched, size);
            for (SQLULEN r = 0; r < size; ++r) {
                if (r < fetched) {
                    EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
                    EXPECT_EQ(i[r], next);
                    EXPECT_EQ(std::string(text[r]), "s" + std::to_string(next));
                    EXPECT_EQ(ls[r], static_cast<SQLLEN>(strlen(text[r])));
                    ++next;
                } else {
                    EXPECT_EQ(status[r], SQL_ROW_NOROW);
                }
            }
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << s.Diag().message;
        // next counts on from 1 after each row checked, so 13 means that 12 rows came.
        EXPECT_EQ(next, 13);
        EXPECT_EQ(FetchRowset(v, s.stmt, &fetched, status), SQL_NO_DATA);
    }
}

// Column-wise, a fixed-length C type steps by its own size whatever buffer
// length the application gave (the whole array's size, often): every row
// lands in its element and nothing past the array is written; SQL_C_DEFAULT
// steps by the size of the type it stands for.
TEST_P(Fetch, ColumnWiseFixedTypesStepByTheirSize)
{
    const long v = GetParam();
    Session s(v);
    Fill(s, 12);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[5];
    SetRowset(v, s.stmt, 5, &fetched, status);
    ASSERT_EQ(s.Exec("SELECT i, d, i FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    // The guard stands directly behind byDefault. If the driver stepped by the length given for
    // that column, 5 times 4 = 20 bytes, the second row would already land on the first byte of
    // the guard.
    struct Guarded {
        SQLINTEGER i[5];
        double d[5];
        SQLINTEGER byDefault[5];
        char guard[256];
    } g;
    // The arrays get the same fill as the guard, so an element the fetch missed holds no plausible
    // row value.
    memset(&g, 'G', sizeof g);
    SQLLEN li[5], ld[5], lx[5];
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, g.i, sizeof g.i, li), SQL_SUCCESS);
    // 999 is no size of anything here; it only has to be ignored, so that the rows still lie 8
    // bytes apart.
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_DOUBLE, g.d, 999, ld), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_DEFAULT, g.byDefault, sizeof g.byDefault, lx), SQL_SUCCESS);
    int next = 1;
    SQLRETURN rc;
    while ((rc = FetchRowset(v, s.stmt, &fetched, status)) == SQL_SUCCESS) {
        for (SQLULEN r = 0; r < fetched; ++r, ++next) {
            EXPECT_EQ(g.i[r], next);
            EXPECT_EQ(g.d[r], next / 2.0);
            EXPECT_EQ(g.byDefault[r], next);
        }
        // Checked after each rowset, the short last one included, so a stray write is reported
        // near the fetch that made it.
        EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(sizeof g.guard, 'G')) << "written past the arrays";
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << s.Diag().message;
    EXPECT_EQ(next, 13);
}

// A fetch writes every bound column, whatever its length buffer held before
// (fresh buffers hold anything; SQL_COLUMN_IGNORE leaves a column out of a
// positioned change, never out of a fetch): the single-row fetch and rowsets
// of forward-only and static cursors, columns copied straight (i, s) and
// converted (d as text).
TEST_P(Fetch, EveryBoundColumnIsWrittenWhateverItsLengthHeld)
{
    const long v = GetParam();
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        for (SQLULEN size : {1u, 5u}) {
            SCOPED_TRACE("cursor type " + std::to_string(type) + " rowset " + std::to_string(size));
            Session s(v);
            Fill(s, 7);
            SQLULEN fetched = 99;
            SQLUSMALLINT status[5];
            // A new statement is used because Fill has already prepared and run s.stmt, while the
            // cursor type is to be set on one that was never prepared.
            SQLHSTMT h = s.NewStmt();
            if (v == SQL_OV_ODBC3)
                ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
            else
                ASSERT_EQ(SQLSetStmtOption(h, SQL_CURSOR_TYPE, type), SQL_SUCCESS);
            // The rowset is set for size 1 too, so that in ODBC 3 both sizes go through the same
            // attributes.
            SetRowset(v, h, size, &fetched, status);
            ASSERT_EQ(s.Exec("SELECT i, s, d FROM t ORDER BY i", h), SQL_SUCCESS) << s.Diag(h).message;
            SQLINTEGER i[5];
            char text[5][8], dtext[5][16];
            SQLLEN li[5], ls[5], ld[5];
            ASSERT_EQ(SQLBindCol(h, 1, SQL_C_LONG, i, 0, li), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(h, 2, SQL_C_CHAR, text, 8, ls), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(h, 3, SQL_C_CHAR, dtext, 16, ld), SQL_SUCCESS);
            int next = 1;
            for (;;) {
                // The buffers are spoiled again before each fetch and for all 5 elements, so the
                // values checked can only come from the fetch just made.
                for (int r = 0; r < 5; ++r) {
                    i[r] = -1;
                    strcpy(text[r], "old");
                    strcpy(dtext[r], "old");
                    li[r] = ls[r] = ld[r] = SQL_COLUMN_IGNORE;
                }
                // Size 1 goes through plain SQLFetch, the single-row way, instead of a rowset of
                // one.
                const SQLRETURN rc = size == 1 ? SQLFetch(h) : FetchRowset(v, h, &fetched, status);
                if (rc == SQL_NO_DATA)
                    break;
                ASSERT_EQ(rc, SQL_SUCCESS) << s.Diag(h).message;
                // In ODBC 2 SQLFetch is given no place for a count, so for single rows the count
                // is taken as 1.
                const SQLULEN got = size == 1 ? 1 : fetched;
                for (SQLULEN r = 0; r < got; ++r, ++next) {
                    ASSERT_EQ(i[r], next);
                    ASSERT_EQ(li[r], static_cast<SQLLEN>(sizeof(SQLINTEGER)));
                    ASSERT_EQ(std::string(text[r]), "s" + std::to_string(next));
                    ASSERT_EQ(ls[r], static_cast<SQLLEN>(strlen(text[r])));
                    // The number is read back from its text, so the test does not depend on how
                    // the driver writes it, such as "1" or "1.0".
                    ASSERT_EQ(strtod(dtext[r], nullptr), next / 2.0) << dtext[r];
                    ASSERT_EQ(ld[r], static_cast<SQLLEN>(strlen(dtext[r])));
                }
            }
            EXPECT_EQ(next, 8);
        }
    }
}

// A row whose value does not convert to its bound C type is in error in the
// row-status array of the single-row fetch too (as in a rowset): text that
// is no number, a number out of the type's range, NULL without an
// indicator. The next fetch brings the next row.
TEST_P(Fetch, RowThatDoesNotConvertIsInError)
{
    const long v = GetParam();
    Session s(v);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE c (k INTEGER, txt VARCHAR(10), big INTEGER, opt INTEGER)",
                           "INSERT INTO c VALUES (1, 'abc', 300, NULL)", "INSERT INTO c VALUES (2, '7', 7, 7)"}));
    // One conversion that fails on row 1 and works on row 2. v2 and v3 are the states expected in
    // the two ODBC versions, and indicator tells whether the column is bound with a length
    // variable.
    struct Case {
        const char* column;
        SQLSMALLINT cType;
        bool indicator;
        const char* v2;
        const char* v3;
    };
    // Row 1 fails in a different way in each case: 'abc' is no number, 300 does not fit in one
    // byte, and the NULL has no indicator. Row 2 holds 7 in all three columns, which converts to
    // either C type.
    const Case cases[] = {
        {"txt", SQL_C_LONG, true, "22005", "22018"},
        {"big", SQL_C_TINYINT, true, "22003", "HY019"},
        {"opt", SQL_C_LONG, false, "22002", "22002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        SQLULEN fetched = 99;
        // A value that is no row status, so that SQL_ROW_ERROR and SQL_ROW_SUCCESS below must have
        // been written by the fetches.
        SQLUSMALLINT status = 0xEEEE;
        // In ODBC 2 the status array is an argument of SQLExtendedFetch, and this test uses
        // SQLFetch; there only the return code and the state are checked.
        if (v == SQL_OV_ODBC3) {
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        }
        ASSERT_EQ(s.Exec(std::string("SELECT k, ") + c.column + " FROM c ORDER BY k"), SQL_SUCCESS) << s.Diag().message;
        SQLINTEGER k = 0;
        // Eight bytes are more than either C type of the cases needs, so one variable serves for
        // both.
        int64_t value = 0;
        SQLLEN len = 0;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &k, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s.stmt, 2, c.cType, &value, 0, c.indicator ? &len : nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(s.stmt), SQL_ERROR);
        EXPECT_EQ(s.Diag().state, v == SQL_OV_ODBC3 ? c.v3 : c.v2) << s.Diag().message;
        if (v == SQL_OV_ODBC3) {
            EXPECT_EQ(status, SQL_ROW_ERROR);
            // The row in error still counts as fetched: the cursor stands on it, and the next
            // fetch goes on to row 2.
            EXPECT_EQ(fetched, 1u);
        }
        ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
        EXPECT_EQ(k, 2);
        if (v == SQL_OV_ODBC3) {
            EXPECT_EQ(status, SQL_ROW_SUCCESS);
        }
        EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
        // The bindings point at locals of this pass, and the next case binds column 2 to another
        // type.
        SQLFreeStmt(s.stmt, SQL_UNBIND);
    }
}

// A row one of whose values was cut (01004) is SQL_ROW_SUCCESS_WITH_INFO in
// the row-status array, in a fetch of one row and in a rowset (forward-only
// and static); the rows without a warning stay SQL_ROW_SUCCESS. ODBC 2 has no
// such status: SQLExtendedFetch reads SQL_ROW_SUCCESS there.
TEST_P(Fetch, RowWithAWarningIsMarkedSo)
{
    Session s(GetParam());
    // The ODBC 2 half needs only one row: 'abcdefgh' does not fit in 4 bytes, so the call as a
    // whole gives a warning while the status of the row says success.
    if (GetParam() != SQL_OV_ODBC3) {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE w (k INTEGER, txt VARCHAR(10))", "INSERT INTO w VALUES (1, 'abcdefgh')"}));
        ASSERT_EQ(SQLSetStmtOption(s.stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
        ASSERT_EQ(s.Exec("SELECT txt FROM w"), SQL_SUCCESS) << s.Diag().message;
        char txt[4] = {};
        SQLLEN len = 0;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_CHAR, txt, sizeof txt, &len), SQL_SUCCESS);
        SQLULEN fetched = 0;
        SQLUSMALLINT status = 0xEEEE;
        ASSERT_EQ(SQLExtendedFetch(s.stmt, SQL_FETCH_NEXT, 0, &fetched, &status), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(status, SQL_ROW_SUCCESS);
        return;
    }
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE w (k INTEGER, txt VARCHAR(10))", "INSERT INTO w VALUES (1, 'ab')",
                           "INSERT INTO w VALUES (2, 'abcdefgh')", "INSERT INTO w VALUES (3, 'cd')"}));
    // Only row 2 is cut. The buffers of 4 bytes take 'ab' and 'cd' whole, but leave 'abc' of
    // 'abcdefgh'.
    const SQLUSMALLINT want[3] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS};
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_FORWARD_ONLY}, SQLULEN{SQL_CURSOR_STATIC}}) {
        for (const SQLULEN size : {SQLULEN{1}, SQLULEN{3}}) {
            SCOPED_TRACE(std::to_string(type) + " rowset " + std::to_string(size));
            SQLHSTMT h = s.NewStmt();
            SQLUSMALLINT status[3] = {0xEEEE, 0xEEEE, 0xEEEE};
            SQLULEN fetched = 0;
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)size, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
            ASSERT_EQ(s.Exec("SELECT k, txt FROM w ORDER BY k", h), SQL_SUCCESS) << s.Diag(h).message;
            SQLINTEGER k[3] = {};
            char txt[3][4] = {};
            SQLLEN lens[3] = {};
            ASSERT_EQ(SQLBindCol(h, 1, SQL_C_LONG, k, 0, nullptr), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(h, 2, SQL_C_CHAR, txt, sizeof txt[0], lens), SQL_SUCCESS);
            // With a rowset of one, each fetch overwrites status[0], so it is compared with the
            // entry of want for the row just read, and the warning must not stick to row 3.
            if (size == 1) {
                for (int r = 0; r < 3; ++r) {
                    const SQLRETURN rc = SQLFetch(h);
                    ASSERT_EQ(rc, r == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << r;
                    EXPECT_EQ(status[0], want[r]) << r;
                }
            } else {
                // One cut row is enough for the whole call to return SQL_SUCCESS_WITH_INFO; only
                // the status array tells which row it was.
                ASSERT_EQ(SQLFetch(h), SQL_SUCCESS_WITH_INFO);
                EXPECT_EQ(s.Diag(h).state, "01004");
                ASSERT_EQ(fetched, 3u);
                for (int r = 0; r < 3; ++r)
                    EXPECT_EQ(status[r], want[r]) << r;
            }
            // The statement goes before the buffers of this pass do, and the next pass sets its
            // cursor type on a new one.
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
}

TEST_P(Fetch, RowsetSizeFromTheConnectionDefaults)
{
    const long v = GetParam();
    if (v == SQL_OV_ODBC3)
        GTEST_SKIP() << "statement options on the connection are ODBC 2";
    Session s(v);
    Fill(s, 7);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(s.dbc, SQL_ROWSET_SIZE, 3)))
        << kv::FirstDiagOf(SQL_HANDLE_DBC, s.dbc).message;
    // The statement the session already has follows too.
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetStmtOption(s.stmt, SQL_ROWSET_SIZE, &size), SQL_SUCCESS);
    EXPECT_EQ(size, 3u);
    SQLHSTMT h = s.NewStmt();
    size = 0;
    ASSERT_EQ(SQLGetStmtOption(h, SQL_ROWSET_SIZE, &size), SQL_SUCCESS);
    ASSERT_EQ(size, 3u);
    ASSERT_EQ(s.Exec("SELECT i FROM t ORDER BY i", h), SQL_SUCCESS) << s.Diag(h).message;
    SQLINTEGER i[3];
    SQLLEN li[3];
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_LONG, i, 0, li), SQL_SUCCESS);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3];
    std::vector<SQLULEN> counts;
    // The last rowset is short but still a success, so 7 rows in rowsets of 3 are counted as 3, 3
    // and 1.
    while (SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &fetched, status) == SQL_SUCCESS)
        counts.push_back(fetched);
    EXPECT_EQ(counts, (std::vector<SQLULEN>{3, 3, 1}));
}

// A connection default above the agent's limit reaches a new statement as
// the size granted, the size its rowsets have.
TEST_P(Fetch, RowsetSizeDefaultAboveTheLimitIsGrantedAsTheLimit)
{
    const long v = GetParam();
    if (v == SQL_OV_ODBC3)
        GTEST_SKIP() << "statement options on the connection are ODBC 2";
    Session s(v);
    Fill(s, 150);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(s.dbc, SQL_ROWSET_SIZE, 500)));
    SQLHSTMT h = s.NewStmt();
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetStmtOption(h, SQL_ROWSET_SIZE, &size), SQL_SUCCESS);
    // The size read back is the one granted, 100, not the 500 asked for, so an application can
    // learn from it how many rows a rowset brings.
    EXPECT_EQ(size, 100u);
    ASSERT_EQ(SQLSetStmtOption(h, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("SELECT i FROM t ORDER BY i", h), SQL_SUCCESS) << s.Diag(h).message;
    // The arrays have room for the 500 rows asked for, so a rowset larger than the one granted
    // would fail the comparison of the counts and not overrun memory.
    std::vector<SQLINTEGER> i(500);
    std::vector<SQLLEN> li(500);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_LONG, i.data(), 0, li.data()), SQL_SUCCESS);
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(500);
    std::vector<SQLULEN> counts;
    while (SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &fetched, status.data()) == SQL_SUCCESS)
        counts.push_back(fetched);
    EXPECT_EQ(counts, (std::vector<SQLULEN>{100, 50}));
}

TEST_P(Fetch, RowWiseRowsetWithBindOffset)
{
    const long v = GetParam();
    Session s(v);
    Fill(s, 7);
    struct Row {
        SQLINTEGER i;
        SQLLEN li;
        char text[12];
        SQLLEN ls;
    };
    // Two rowsets of 4 rows. The first fetch is aimed at rows[1] by the offset, and the second at
    // rows[0] without it.
    Row rows[2][4] = {};
    SQLLEN offset = sizeof rows[0];
    SQLULEN fetched = 0;
    SQLUSMALLINT status[4];
    SetRowset(v, s.stmt, 4, &fetched, status);
    // A bind type other than column-wise is the distance in bytes from one row to the next, here
    // the whole struct with its padding. It applies to the values and to the lengths alike.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("SELECT i, s FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    // Only the addresses in the first Row are bound. The driver adds the offset and r times
    // sizeof(Row), so with the offset set, the text of the third row goes to rows[1][2].text.
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &rows[0][0].i, 0, &rows[0][0].li), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, rows[0][0].text, 12, &rows[0][0].ls), SQL_SUCCESS);
    ASSERT_EQ(FetchRowset(v, s.stmt, &fetched, status), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(fetched, 4u);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rows[1][r].i, r + 1);
        EXPECT_EQ(std::string(rows[1][r].text), "s" + std::to_string(r + 1));
        EXPECT_EQ(rows[1][r].ls, 2);
        // Nothing may arrive at the bound addresses themselves while the offset is in force.
        EXPECT_EQ(rows[0][r].i, 0);
    }
    // The statement holds the address of offset and reads it at each fetch, so changing the
    // variable is enough and nothing has to be bound again.
    offset = 0;
    ASSERT_EQ(FetchRowset(v, s.stmt, &fetched, status), SQL_SUCCESS);
    // Rows 5 to 7 are left, so row 7 is in the third element and the fourth has a status but no
    // row.
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(rows[0][2].i, 7);
    EXPECT_EQ(status[3], SQL_ROW_NOROW);
    EXPECT_EQ(FetchRowset(v, s.stmt, &fetched, status), SQL_NO_DATA);
}

TEST_P(Fetch, PriorOnForwardCursorAndGrantedCursorType)
{
    const long v = GetParam();
    Session s(v);
    Fill(s, 3);
    // A statement that was never prepared: the cursor type can be set, and a
    // static cursor is granted as it is.
    SQLHSTMT h = s.NewStmt();
    SQLRETURN rc = SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
    EXPECT_EQ(rc, SQL_SUCCESS);
    SQLULEN type = 99;
    // The type is read back because a driver may grant another one than was asked for.
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    // A forward-only statement takes NEXT only.
    ASSERT_EQ(s.Exec("SELECT i FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    SQLULEN fetched = 0;
    SQLUSMALLINT status[1];
    // The same backward fetch, in the call each ODBC version has for rowsets.
    if (v == SQL_OV_ODBC3)
        rc = SQLFetchScroll(s.stmt, SQL_FETCH_PRIOR, 0);
    else
        rc = SQLExtendedFetch(s.stmt, SQL_FETCH_PRIOR, 0, &fetched, status);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(s.Diag().state, Odbc3State(v, "HY106", "S1106"));
    // The refused call must not harm the cursor: the statement still delivers its rows.
    EXPECT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
}

TEST_P(Fetch, MaxRowsAndMaxLength)
{
    const long v = GetParam();
    Session s(v);
    Fill(s, 20);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)7, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(s.Exec("SELECT i FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    int n = 0;
    while (SQLFetch(s.stmt) == SQL_SUCCESS)
        ++n;
    EXPECT_EQ(n, 7);
    // 0 means no limit, so the statement is back at the default.
    SQLSetStmtAttr(s.stmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)0, 0);

    SQLHSTMT h = s.NewStmt();
    ASSERT_TRUE(SQL_SUCCEEDED(s.Exec("CREATE TABLE big (v VARCHAR(20000))", h)));
    std::string value(10000, 'x');
    value[8190] = '\xc3';  // a 2-byte character across the cut at 8192
    value[8191] = '\xa9';
    value[8192] = '\xc3';
    value[8193] = '\xa9';
    // Through a parameter: a narrow SQL text reaches a wide driver byte by byte.
    SQLLEN vl = static_cast<SQLLEN>(value.size());
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR*)"INSERT INTO big VALUES (?)", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20000, 0, value.data(), vl, &vl);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(h))) << s.Diag(h).message;
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    SQLFreeStmt(h, SQL_CLOSE);
    // Set before the query runs, so that its result is subject to the limit.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_MAX_LENGTH, (SQLPOINTER)8192, 0), SQL_SUCCESS) << s.Diag(h).message;
    SQLULEN got = 0;
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_MAX_LENGTH, &got, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, 8192u);
    ASSERT_EQ(s.Exec("SELECT v FROM big", h), SQL_SUCCESS) << s.Diag(h).message;
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    std::vector<char> buf(20000);
    SQLLEN len = 0;
    // The result is SQL_SUCCESS, not a warning: a value shortened by SQL_ATTR_MAX_LENGTH counts as
    // whole, and the length reported is 8192, not the 10000 stored.
    ASSERT_EQ(SQLGetData(h, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &len), SQL_SUCCESS);
    EXPECT_EQ(len, 8192);
    std::string text(buf.data());
    EXPECT_EQ(text.size(), 8192u);
    // The kept bytes are 0 to 8191 and end with the pair at 8190 and 8191; the pair starting at
    // 8192 is gone entirely. EXPECT_TRUE with a short tail of the text spares the output two
    // strings of 8192 characters when it fails.
    EXPECT_TRUE(text == value.substr(0, 8192)) << "the cut keeps the whole character: " << text.substr(8180);
}

// SQL_ATTR_MAX_ROWS limits each result of a forward-only statement on its
// own: a result that reached the limit leaves the next one (a catalog
// result, the next result of a parameter set, a new execute) counting from
// the start, with single rows and with rowsets.
TEST_P(Fetch, MaxRowsCountsEachResultFromItsStart)
{
    const long v = GetParam();
    Session s(v);
    Fill(s, 20);
    // Each catalog call must have more than 4 rows to offer, or the limit would not be tested.
    // Table w has 6 columns for SQLColumns, and with t there are 6 tables for SQLTables.
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE w (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER, f INTEGER)",
                           "CREATE TABLE w2 (a INTEGER)", "CREATE TABLE w3 (a INTEGER)", "CREATE TABLE w4 (a INTEGER)",
                           "CREATE TABLE w5 (a INTEGER)"}));
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3];
    // Reads the open result to its end and adds up the rows of its rowsets. With rowsets of 3 and
    // a limit of 4, that is 3 + 1.
    auto rows = [&] {
        SQLULEN n = 0;
        while (SQL_SUCCEEDED(FetchRowset(v, s.stmt, &fetched, status)))
            n += fetched;
        return n;
    };
    auto select = [&] { return SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT i FROM t", SQL_NTS); };
    auto tables = [&] { return SQLTables(s.stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0); };
    auto columns = [&] { return SQLColumns(s.stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"w", SQL_NTS, nullptr, 0); };
    auto types = [&] { return SQLGetTypeInfo(s.stmt, SQL_ALL_TYPES); };
    // The query stands first and last, so the count has to start afresh both from a query to a
    // catalog result and from a catalog result back to a query.
    const std::pair<const char*, std::function<SQLRETURN()>> results[] = {
        {"select", select},        {"SQLTables", tables}, {"SQLColumns", columns},
        {"SQLGetTypeInfo", types}, {"select", select},
    };
    for (SQLULEN size : {1, 3}) {
        SetRowset(v, s.stmt, size, &fetched, status);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)4, 0), SQL_SUCCESS) << s.Diag().message;
        for (const auto& [name, open] : results) {
            SCOPED_TRACE(std::string(name) + ", rowset size " + std::to_string(size));
            ASSERT_EQ(open(), SQL_SUCCESS) << s.Diag().message;
            // 4 for every result: fewer would mean that rows of an earlier result were still
            // counted, more that the limit was not applied.
            EXPECT_EQ(rows(), 4u);
            SQLFreeStmt(s.stmt, SQL_CLOSE);
        }
    }
    if (v != SQL_OV_ODBC3)
        return;
    // Each result of a parameter set.
    SQLINTEGER from[2] = {0, 10};
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, from, 0, nullptr),
              SQL_SUCCESS);
    // The statement still has rowsets of 3 and the limit of 4 from the loop. The two parameter
    // sets select 20 rows (i > 0) and 10 rows (i > 10), so both results are longer than the limit.
    ASSERT_EQ(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT i FROM t WHERE i > ? ORDER BY i", SQL_NTS), SQL_SUCCESS)
        << s.Diag().message;
    EXPECT_EQ(rows(), 4u);
    // Moves from the first result, which has stopped at its limit, to the one of the second
    // parameter set.
    ASSERT_EQ(SQLMoreResults(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(rows(), 4u);
}

// Each warning about a row's values is a diagnostic record of its own, with
// its row of the rowset and its column: a wide value cut (01004) and a
// number's fraction dropped (01S07) in one row give two records, through
// SQLFetch, a rowset of two rows, and SQLGetData.
TEST_P(Fetch, EachWarningOfARowIsItsOwnRecord)
{
    const long v = GetParam();
    Session s(v);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE q (w VARCHAR(20), n NUMERIC(10,3))",
                           "INSERT INTO q VALUES ('abcdefghij', 12.5)", "INSERT INTO q VALUES ('klmnopqrst', 7.25)"}));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // The records of the last call: (state, row, column) each.
    auto records = [&] {
        std::vector<std::string> out;
        // Records are numbered from 1, and the first number without a record ends the list.
        // Reading them does not clear them, so the three fields can be asked for one by one.
        for (SQLSMALLINT i = 1;; ++i) {
            SQLCHAR state[6] = {};
            SQLLEN row = 0;
            SQLINTEGER column = 0;
            if (!SQL_SUCCEEDED(
                    SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, i, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr)))
                break;
            SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, i, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
            SQLGetDiagField(SQL_HANDLE_STMT, s.stmt, i, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
            out.push_back(std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(row) + " " +
                          std::to_string(column));
        }
        return out;
    };
    using Records = std::vector<std::string>;
    // Four units hold 3 characters and the terminator, so each 10-character value is cut, and its
    // whole length is reported as 20 bytes.
    SQLWCHAR w[2][4];
    SQLINTEGER n[2];
    SQLLEN wl[2], nl[2];
    SQLULEN fetched = 0;
    SQLUSMALLINT status[2];
    for (SQLULEN size : {1u, 2u}) {
        SCOPED_TRACE("rowset size " + std::to_string(size));
        SetRowset(v, s.stmt, size, &fetched, status);
        // The order puts 12.5 first and 7.25 second. Both have a fraction, so both rows give the
        // two warnings.
        ASSERT_EQ(s.Exec("SELECT w, n FROM q ORDER BY n DESC"), SQL_SUCCESS) << s.Diag().message;
        ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_WCHAR, w, sizeof w[0], wl), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_LONG, n, 0, nl), SQL_SUCCESS);
        const SQLRETURN rc = size == 1 ? SQLFetch(s.stmt) : FetchRowset(v, s.stmt, &fetched, status);
        ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << s.Diag().message;
        EXPECT_EQ(n[0], 12);
        EXPECT_EQ(wl[0], 20);
        // Row numbers count from 1 within the rowset, and the records come in order of row and
        // then column.
        if (size == 1)
            EXPECT_EQ(records(), (Records{"01004 1 1", "01S07 1 2"}));
        else
            EXPECT_EQ(records(), (Records{"01004 1 1", "01S07 1 2", "01004 2 1", "01S07 2 2"}));
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLFreeStmt(s.stmt, SQL_UNBIND);
    }
    // Back to single rows, so that SQLGetData below has one definite row to read from.
    SetRowset(v, s.stmt, 1, &fetched, status);
    ASSERT_EQ(s.Exec("SELECT w, n FROM q ORDER BY n DESC"), SQL_SUCCESS) << s.Diag().message;
    // Nothing is bound any more, so the fetch converts nothing and gives no warning; the warnings
    // come from the SQLGetData calls.
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(s.stmt, 1, SQL_C_WCHAR, w[0], sizeof w[0], wl), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(records(), (Records{"01004 1 1"}));
    // Each call replaces the records of the one before, so the warning about column 1 is gone when
    // this one is read.
    ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_LONG, n, 0, nl), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(records(), (Records{"01S07 1 2"}));
    EXPECT_EQ(n[0], 12);
}

TEST_P(Fetch, MillionRowsToTheEnd)
{
    const long v = GetParam();
    if (v == SQL_OV_ODBC2)
        GTEST_SKIP() << "one run is enough";
    Session s(v);
    ASSERT_TRUE(s.ok);
    // d holds the ten digits. Joined with itself six times, it gives each number from 0 to 999999
    // once, with one copy of d for each decimal place.
    ASSERT_TRUE(
        s.ExecAll({"CREATE TABLE d (x INTEGER)", "INSERT INTO d VALUES (0)", "INSERT INTO d VALUES (1)",
                   "INSERT INTO d VALUES (2)", "INSERT INTO d VALUES (3)", "INSERT INTO d VALUES (4)",
                   "INSERT INTO d VALUES (5)", "INSERT INTO d VALUES (6)", "INSERT INTO d VALUES (7)",
                   "INSERT INTO d VALUES (8)", "INSERT INTO d VALUES (9)", "CREATE TABLE m (n INTEGER, s VARCHAR(20))",
                   "INSERT INTO m SELECT a.x * 100000 + b.x * 10000 + c.x * 1000 + e.x * 100 + f.x * 10 + "
                   "g.x, 'v' FROM d a, d b, d c, d e, d f, d g"}))
        << s.Diag().message;
    // The query has no ORDER BY, so the test checks only the number of rows and their sum, which
    // do not depend on the order.
    ASSERT_EQ(s.Exec("SELECT n, s FROM m"), SQL_SUCCESS) << s.Diag().message;
    SQLINTEGER n = 0;
    char text[21];
    SQLLEN ln = 0, ls = 0;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_LONG, &n, 0, &ln), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &ls), SQL_SUCCESS);
    // The sum is 499999500000, too large for 32 bits.
    long long rows = 0, sum = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(s.stmt)) == SQL_SUCCESS) {
        ++rows;
        sum += n;
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << s.Diag().message;
    EXPECT_EQ(rows, 1000000);
    // The sum of 0 to 999999. Together with the row count it would show a lost block, or one
    // delivered twice.
    EXPECT_EQ(sum, 999999LL * 1000000 / 2);
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
}

// Runs the tests above once for each version, with v3 or v2 at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Odbc, Fetch, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const auto& info) { return info.param == SQL_OV_ODBC3 ? "v3" : "v2"; });

}  // namespace

}  // namespace fetch_test
