// The application's buffers stand where it put them: a column bound
// column-wise with an odd buffer length puts every other row's cell at an
// odd address, and the rows of a packed structure bound row-wise put values
// and their lengths at any address. The driver reads and writes them there
// (fetch, SQLGetData, SQLSetPos, SQLBulkOperations, parameters) and the
// data is right; the sanitizer build tells a misaligned access.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvstmt.h"

namespace alignment_test {

namespace {

using kv::Session;

constexpr SQLULEN kRowset = 3;

// Table a (id INTEGER NOT NULL PRIMARY KEY, w VARCHAR(40), d DATE, x
// FLOAT) with ids 1 to 4.
void Fill(Session& s)
{
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.ExecAll({"CREATE TABLE a (id INTEGER NOT NULL PRIMARY KEY, w VARCHAR(40), d DATE, x FLOAT)",
                           "INSERT INTO a VALUES (1, 'one', {d '2024-01-01'}, 1.5)",
                           "INSERT INTO a VALUES (2, 'two', {d '2024-01-02'}, 2.5)",
                           "INSERT INTO a VALUES (3, 'three', {d '2024-01-03'}, 3.5)",
                           "INSERT INTO a VALUES (4, 'four', {d '2024-01-04'}, 4.5)"}));
}

// The rows of a, "id|w|yyyy-mm-dd|x" in id order.
std::vector<std::string> Rows(Session& s)
{
    std::vector<std::string> out;
    SQLHSTMT h = s.NewStmt();
    if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)"SELECT id, w, d, x FROM a ORDER BY id", SQL_NTS)))
        return {"query failed: " + s.Diag(h).message};
    while (SQL_SUCCEEDED(SQLFetch(h))) {
        std::string row;
        for (SQLUSMALLINT c = 1; c <= 4; ++c) {
            char text[64] = {0};
            SQLLEN len = 0;
            SQLGetData(h, c, SQL_C_CHAR, text, sizeof text, &len);
            row += (c > 1 ? "|" : "") + std::string(len == SQL_NULL_DATA ? "NULL" : text);
        }
        out.push_back(row);
    }
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
}

void PutWide(unsigned char* at, const std::u16string& text)
{
    memcpy(at, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

std::u16string GetWide(const unsigned char* at)
{
    std::u16string out;
    for (;; at += 2) {
        char16_t u;
        memcpy(&u, at, sizeof u);
        if (u == 0)
            return out;
        out += u;
    }
}

template <typename T>
T Get(const unsigned char* at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

template <typename T>
void Put(unsigned char* at, const T& v)
{
    memcpy(at, &v, sizeof v);
}

class Alignment : public ::testing::TestWithParam<SQLULEN> {
protected:
    // A static or keyset-driven cursor that takes changes, kRowset rows a
    // rowset.
    void Open(Session& s, SQLULEN bindType)
    {
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)GetParam(), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)bindType, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s.stmt, (SQLCHAR*)"SELECT id, w, d, x FROM a ORDER BY id", SQL_NTS)))
            << s.Diag().message;
    }

    SQLUSMALLINT status[kRowset] = {};
    alignas(16) unsigned char arena[4096] = {};
};

INSTANTIATE_TEST_SUITE_P(Cursors, Alignment, ::testing::Values(SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN),
                         [](const auto& info) { return info.param == SQL_CURSOR_STATIC ? "static" : "keyset"; });

// Column-wise, every array at an odd address and the wide text's cells of
// an odd length: fetch, SQLGetData, update and add through SQLSetPos.
TEST_P(Alignment, ColumnWiseCellsOfOddLength)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    ASSERT_NO_FATAL_FAILURE(Open(s, SQL_BIND_BY_COLUMN));
    // The cells of the fixed-size types follow at their size.
    constexpr SQLLEN kIdLen = sizeof(SQLINTEGER), kWideLen = 21, kDateLen = sizeof(SQL_DATE_STRUCT),
                     kFloatLen = sizeof(double);
    unsigned char* id = arena + 1;
    unsigned char* wide = arena + 101;
    unsigned char* date = arena + 201;
    unsigned char* x = arena + 301;
    SQLLEN lens[4][kRowset] = {};
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_SLONG, id, 0, lens[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_WCHAR, wide, kWideLen, lens[1]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_TYPE_DATE, date, 0, lens[2]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 4, SQL_C_DOUBLE, x, 0, lens[3]), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    // The wide cells of 21 bytes hold 10 units less the terminator: "three"
    // fits.
    const char16_t* names[] = {u"one", u"two", u"three"};
    for (SQLULEN r = 0; r < kRowset; ++r) {
        EXPECT_EQ(Get<SQLINTEGER>(id + r * kIdLen), static_cast<SQLINTEGER>(r + 1)) << r;
        EXPECT_EQ(GetWide(wide + r * kWideLen), names[r]) << r;
        EXPECT_EQ(Get<SQL_DATE_STRUCT>(date + r * kDateLen).day, r + 1) << r;
        EXPECT_EQ(Get<double>(x + r * kFloatLen), 1.5 + static_cast<double>(r)) << r;
    }
    // SQLGetData to odd addresses, the position on row 2.
    ASSERT_EQ(SQLSetPos(s.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s.stmt, 2, SQL_C_WCHAR, arena + 1001, 31, &len), SQL_SUCCESS);
    EXPECT_EQ(GetWide(arena + 1001), u"two");
    ASSERT_EQ(SQLGetData(s.stmt, 3, SQL_C_TYPE_DATE, arena + 1101, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(Get<SQL_DATE_STRUCT>(arena + 1101).day, 2);
    // New values in the buffers: every row updated.
    for (SQLULEN r = 0; r < kRowset; ++r) {
        PutWide(wide + r * kWideLen, u"n\u00e9w" + std::u16string(1, static_cast<char16_t>(u'a' + r)));
        lens[1][r] = SQL_NTS;
        Put(x + r * kFloatLen, 10.25 * static_cast<double>(r + 1));
    }
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    // Rows 10 to 12 added.
    for (SQLULEN r = 0; r < kRowset; ++r) {
        Put(id + r * kIdLen, static_cast<SQLINTEGER>(10 + r));
        Put(date + r * kDateLen, SQL_DATE_STRUCT{2025, 5, static_cast<SQLUSMALLINT>(10 + r)});
    }
    ASSERT_EQ(SQLSetPos(s.stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    const std::vector<std::string> want = {
        "1|n\xC3\xA9wa|2024-01-01|10.25",  "2|n\xC3\xA9wb|2024-01-02|20.5",   "3|n\xC3\xA9wc|2024-01-03|30.75",
        "4|four|2024-01-04|4.5",           "10|n\xC3\xA9wa|2025-05-10|10.25", "11|n\xC3\xA9wb|2025-05-11|20.5",
        "12|n\xC3\xA9wc|2025-05-12|30.75",
    };
    EXPECT_EQ(Rows(s), want);
}

// Row-wise, rows of a packed structure of odd size: every value and every
// length at an odd or unaligned address. The bulk operations of a cursor
// with bookmarks add and update by bookmark there.
TEST_P(Alignment, RowsOfAPackedStructure)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0), SQL_SUCCESS);
    // Offsets in a row of 91 bytes.
    constexpr size_t kRow = 91, kMark = 1, kMarkLen = 10, kId = 19, kIdLen = 23, kWide = 32, kWideLen = 63, kDate = 72,
                     kDateLen = 79;
    ASSERT_NO_FATAL_FAILURE(Open(s, kRow));
    auto at = [&](SQLULEN r, size_t off) { return arena + 3 + r * kRow + off; };
    auto len = [&](SQLULEN r, size_t off) { return reinterpret_cast<SQLLEN*>(at(r, off)); };
    ASSERT_EQ(SQLBindCol(s.stmt, 0, SQL_C_VARBOOKMARK, at(0, kMark), 8, len(0, kMarkLen)), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_SLONG, at(0, kId), 0, len(0, kIdLen)), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 2, SQL_C_WCHAR, at(0, kWide), 30, len(0, kWideLen)), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 3, SQL_C_TYPE_DATE, at(0, kDate), 0, len(0, kDateLen)), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << s.Diag().message;
    const char16_t* names[] = {u"one", u"two", u"three"};
    for (SQLULEN r = 0; r < kRowset; ++r) {
        EXPECT_EQ(Get<SQLINTEGER>(at(r, kId)), static_cast<SQLINTEGER>(r + 1)) << r;
        EXPECT_EQ(Get<SQLLEN>(at(r, kIdLen)), 4) << r;
        EXPECT_EQ(GetWide(at(r, kWide)), names[r]) << r;
        EXPECT_EQ(Get<SQLLEN>(at(r, kWideLen)), static_cast<SQLLEN>(2 * std::u16string(names[r]).size())) << r;
        EXPECT_EQ(Get<SQL_DATE_STRUCT>(at(r, kDate)).day, r + 1) << r;
    }
    // The rows updated by their bookmarks, then two rows added.
    PutWide(at(0, kWide), u"uno");
    Put<SQLLEN>(at(0, kWideLen), SQL_NTS);
    PutWide(at(2, kWide), u"tr\u00e9s");
    Put<SQLLEN>(at(2, kWideLen), 8);
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    for (SQLULEN r = 0; r < 2; ++r) {
        Put(at(r, kId), static_cast<SQLINTEGER>(20 + r));
        Put<SQLLEN>(at(r, kIdLen), 0);
        PutWide(at(r, kWide), r == 0 ? u"vingt" : u"vingt et un");
        Put<SQLLEN>(at(r, kWideLen), SQL_NTS);
        Put(at(r, kDate), SQL_DATE_STRUCT{2026, 2, static_cast<SQLUSMALLINT>(20 + r)});
        Put<SQLLEN>(at(r, kDateLen), 0);
    }
    ASSERT_EQ(SQLBulkOperations(s.stmt, SQL_ADD), SQL_SUCCESS) << s.Diag().message;
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    const std::vector<std::string> want = {
        "1|uno|2024-01-01|1.5",  "2|two|2024-01-02|2.5",     "3|tr\xC3\xA9s|2024-01-03|3.5",
        "4|four|2024-01-04|4.5", "20|vingt|2026-02-20|NULL", "21|vingt et un|2026-02-21|NULL",
    };
    EXPECT_EQ(Rows(s), want);
}

// Parameters: an array of rows of a packed structure (values and lengths
// at odd addresses), and a wide date text at an odd address.
TEST(AlignmentParams, RowsOfAPackedStructure)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(Fill(s));
    alignas(16) unsigned char arena[1024] = {};
    constexpr size_t kRow = 67, kId = 1, kIdLen = 5, kWide = 13, kWideLen = 43, kDate = 51, kDateLen = 57;
    auto at = [&](SQLULEN r, size_t off) { return arena + r * kRow + off; };
    auto len = [&](size_t off) { return reinterpret_cast<SQLLEN*>(at(0, off)); };
    const char16_t* names[] = {u"p\u00e9", u"q", u"rr"};
    for (SQLULEN r = 0; r < 3; ++r) {
        Put(at(r, kId), static_cast<SQLINTEGER>(30 + r));
        Put<SQLLEN>(at(r, kIdLen), 0);
        PutWide(at(r, kWide), names[r]);
        Put<SQLLEN>(at(r, kWideLen), SQL_NTS);
        Put(at(r, kDate), SQL_DATE_STRUCT{2027, 3, static_cast<SQLUSMALLINT>(1 + r)});
        Put<SQLLEN>(at(r, kDateLen), 0);
    }
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)kRow, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, at(0, kId), 0, len(kIdLen)),
              SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, at(0, kWide), 30, len(kWideLen)),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, at(0, kDate), 0,
                               len(kDateLen)),
              SQL_SUCCESS);
    ASSERT_EQ(s.Exec("INSERT INTO a (id, w, d) VALUES (?, ?, ?)"), SQL_SUCCESS) << s.Diag().message;
    // One wide text for a date, at an odd address.
    SQLFreeStmt(s.stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0), SQL_SUCCESS);
    PutWide(arena + 501, u"2028-04-05");
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_TYPE_DATE, 10, 0, arena + 501, 0, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(s.Exec("UPDATE a SET d = ? WHERE id = 31"), SQL_SUCCESS) << s.Diag().message;
    const std::vector<std::string> want = {
        "1|one|2024-01-01|1.5",         "2|two|2024-01-02|2.5", "3|three|2024-01-03|3.5", "4|four|2024-01-04|4.5",
        "30|p\xC3\xA9|2027-03-01|NULL", "31|q|2028-04-05|NULL", "32|rr|2027-03-03|NULL",
    };
    EXPECT_EQ(Rows(s), want);
}

}  // namespace

}  // namespace alignment_test
