// Descriptors through unixODBC: the implicit ARD, APD, IRD and IPD as views
// of the statement, binding through descriptor fields, user descriptors
// shared by statements and their release, SQLCopyDesc, SQLGetDescRec /
// SQLSetDescRec, and the guards on record numbers and counts.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>

#include "kvstmt.h"
#include "kvtest.h"

namespace desc_test {

namespace {

using kv::Session;

// Each test takes a descriptor handle from a statement or allocates one, writes to it by one route
// (a bind call, a descriptor field, a whole record or a copy) and reads it back by another. Most
// then execute and fetch, so the application's buffers show whether the driver acted on what the
// descriptor holds. The small helpers carry typed field reads and writes and report the
// descriptor's own SQLSTATE on failure. The fixture gives each test its own session and a
// three-row table, whose known values the expectations rest on. Descriptors hold the addresses of
// local buffers, so a buffer has to live until the last execute or fetch that uses it.
SQLHDESC StmtDesc(SQLHSTMT stmt, SQLINTEGER attr)
{
    SQLHDESC d = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(stmt, attr, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    return d;
}

// Reads the diagnostic held on the descriptor handle, not on the statement. Ask for it straight
// after the failing call: ODBC clears a handle's diagnostics when the next function is called on
// that handle.
std::string DescState(SQLHDESC d) { return kv::FirstDiagOf(SQL_HANDLE_DESC, d).state; }

// For fields that are SQLSMALLINT wide; a wider field would write past v. The start value -99
// makes a failed read stand out from the values the tests expect. The check is EXPECT, since
// gtest's ASSERT macros can't be used in a function that returns a value.
SQLSMALLINT Short(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field)
{
    SQLSMALLINT v = -99;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetDescField(d, rec, field, &v, SQL_IS_SMALLINT, nullptr))) << DescState(d);
    return v;
}

// For fields of SQLLEN width, such as lengths. Starting from -99 also catches a short write: on a
// 64-bit little-endian build, 4 stored in the low four bytes alone would leave the high bytes set
// and read back as a large negative number.
SQLLEN Len(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field)
{
    SQLLEN v = -99;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetDescField(d, rec, field, &v, SQL_IS_INTEGER, nullptr))) << DescState(d);
    return v;
}

// Starts from address 1 instead of null, so that a null result proves the driver wrote a null, as
// the checks for a withdrawn data pointer need.
void* Ptr(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field)
{
    void* v = reinterpret_cast<void*>(1);
    EXPECT_EQ(SQLGetDescField(d, rec, field, &v, SQL_IS_POINTER, nullptr), SQL_SUCCESS) << DescState(d);
    return v;
}

// The address itself is what gets stored. The cast drops const merely to fit the ODBC signature.
SQLRETURN SetPtr(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, const void* v)
{
    return SQLSetDescField(d, rec, field, const_cast<void*>(v), SQL_IS_POINTER);
}

// ODBC passes integer fields by value inside the pointer argument, so v is converted to a pointer
// and its address is not taken.
SQLRETURN SetInt(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, SQLLEN v)
{
    return SQLSetDescField(d, rec, field, reinterpret_cast<SQLPOINTER>(v), SQL_IS_INTEGER);
}

// gtest builds a new fixture object for each test, so bindings and descriptors set on s.stmt by
// one test don't reach the next.
class Desc : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body. The rows are easy to tell apart: i is 1
    // to 3, d is half of i, and the texts are 3, 3 and 5 characters long. No column is NOT NULL,
    // which the nullability checks rely on.
    void SetUp() override
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll({"CREATE TABLE t (i INTEGER, s VARCHAR(20), d DOUBLE PRECISION, n NUMERIC(10,2), "
                               "ts TIMESTAMP, b VARBINARY(8))",
                               "INSERT INTO t VALUES (1, 'one', 0.5, 12.25, '2020-01-02 03:04:05', NULL)",
                               "INSERT INTO t VALUES (2, 'two', 1.0, 1.5, NULL, NULL)",
                               "INSERT INTO t VALUES (3, 'three', 1.5, 0, NULL, NULL)"}))
            << s.Diag().message;
    }
    // unixODBC 2.3.11 leaves a connection locked after SQLCopyDesc when the
    // driver is registered with a Threading level (the next descriptor call
    // on it waits forever); named by its library path, the driver runs with
    // unixODBC's default level.
    Session s{SQL_OV_ODBC3, "", "", kv::DriverLibrary()};
};

// Walks one result set row by row and changes the bindings between fetches, so each fetch shows
// the effect of the last descriptor write without a new execute.
TEST_F(Desc, ImplicitArdFollowsBindColAndBindsThroughFields)
{
    SQLHDESC ard = StmtDesc(s.stmt, SQL_ATTR_APP_ROW_DESC);
    SQLINTEGER i = 0;
    SQLLEN ind = 0;
    // The last argument of SQLBindCol serves as both length and indicator pointer, which is why
    // the ARD reports &ind as its indicator pointer below.
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_SLONG, &i, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(Short(ard, 0, SQL_DESC_COUNT), 1);
    EXPECT_EQ(Short(ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
    EXPECT_EQ(Ptr(ard, 1, SQL_DESC_DATA_PTR), &i);
    EXPECT_EQ(Ptr(ard, 1, SQL_DESC_INDICATOR_PTR), &ind);
    EXPECT_EQ(Short(ard, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_AUTO);

    // Column 2 bound through the ARD's fields alone.
    char text[21] = "";
    SQLLEN textLen = 0;
    // The order matters: type and length come first and the data pointer last, because writing one
    // of those fields clears the data pointer again, as shown further down.
    ASSERT_EQ(SetInt(ard, 2, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR), SQL_SUCCESS) << DescState(ard);
    // 21 bytes: the 20 characters of VARCHAR(20) and the terminating null.
    ASSERT_EQ(SetInt(ard, 2, SQL_DESC_OCTET_LENGTH, sizeof text), SQL_SUCCESS);
    ASSERT_EQ(SetPtr(ard, 2, SQL_DESC_OCTET_LENGTH_PTR, &textLen), SQL_SUCCESS);
    // Length and indicator are separate fields of the record. Pointing both at textLen gives what
    // SQLBindCol does with its single pointer.
    ASSERT_EQ(SetPtr(ard, 2, SQL_DESC_INDICATOR_PTR, &textLen), SQL_SUCCESS);
    ASSERT_EQ(SetPtr(ard, 2, SQL_DESC_DATA_PTR, text), SQL_SUCCESS);
    // Writing to record 2 raised the count from 1 to 2; no explicit count was set.
    EXPECT_EQ(Short(ard, 0, SQL_DESC_COUNT), 2);
    ASSERT_EQ(s.Exec("SELECT i, s FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(i, 1);
    EXPECT_STREQ(text, "one");
    // The length excludes the terminator: "one" gives 3.
    EXPECT_EQ(textLen, 3);

    // A field other than the pointers withdraws the data pointer: column 2
    // is skipped from then on; a null data pointer unbinds column 1.
    ASSERT_EQ(SetInt(ard, 2, SQL_DESC_OCTET_LENGTH, 10), SQL_SUCCESS);
    EXPECT_EQ(Ptr(ard, 2, SQL_DESC_DATA_PTR), nullptr);
    ASSERT_EQ(SetPtr(ard, 1, SQL_DESC_DATA_PTR, nullptr), SQL_SUCCESS);
    // This is row 2 (2, 'two'). With both columns unbound the fetch still succeeds and moves on,
    // and the buffers keep the values of row 1.
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(i, 1);
    EXPECT_STREQ(text, "one");

    // Rebind, then COUNT 0 unbinds everything: the buffers stay untouched.
    ASSERT_EQ(SetPtr(ard, 1, SQL_DESC_DATA_PTR, &i), SQL_SUCCESS);
    // The new binding takes effect in the middle of the result, so i goes from 1 straight to 3;
    // the 2 of the second row was not stored.
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(i, 3);
    ASSERT_EQ(SetInt(ard, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
    // No row holds -7, so finding it after the fetch proves that nothing was written.
    i = -7;
    ASSERT_EQ(s.Exec("SELECT i, s FROM t ORDER BY i"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(i, -7);
    // Executing and fetching don't bring records back into an emptied ARD.
    EXPECT_EQ(Short(ard, 0, SQL_DESC_COUNT), 0);
}

// Records 1 and 3 are bound and the count is cut to 1: record 3 goes, record 1 keeps working. The
// first row has d = 0.5, so a d still at -1 shows that column 3 was not stored.
TEST_F(Desc, LoweringCountUnbindsTheRecordsAbove)
{
    SQLHDESC ard = StmtDesc(s.stmt, SQL_ATTR_APP_ROW_DESC);
    SQLINTEGER i = 0;
    double d = 0;
    SQLLEN ind[2] = {0, 0};
    SQLBindCol(s.stmt, 1, SQL_C_SLONG, &i, 0, &ind[0]);
    SQLBindCol(s.stmt, 3, SQL_C_DOUBLE, &d, 0, &ind[1]);
    ASSERT_EQ(SetInt(ard, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
    d = -1;
    ASSERT_EQ(s.Exec("SELECT i, s, d FROM t ORDER BY i"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(i, 1);
    EXPECT_EQ(d, -1);
}

// Row-wise binding puts a value at bound address + offset + row index * sizeof(Row). The offset is
// two rows, so the three fetched rows land in rows[2] to rows[4]. The second one's text goes to
// rows[0].s + 2 * sizeof(Row) + 1 * sizeof(Row), which is rows[3].s.
TEST_F(Desc, RowWiseBindingWithOffsetThroughTheArdHeader)
{
    struct Row {
        SQLINTEGER i;
        SQLLEN iInd;
        char s[21];
        SQLLEN sInd;
    } rows[2 + 3] = {};
    SQLHDESC ard = StmtDesc(s.stmt, SQL_ATTR_APP_ROW_DESC);
    SQLLEN offset = 2 * sizeof(Row);
    ASSERT_EQ(SetInt(ard, 0, SQL_DESC_BIND_TYPE, sizeof(Row)), SQL_SUCCESS);
    // The descriptor keeps the address of offset and the driver reads the value when it fetches,
    // so the variable has to outlive the fetch.
    ASSERT_EQ(SetPtr(ard, 0, SQL_DESC_BIND_OFFSET_PTR, &offset), SQL_SUCCESS);
    ASSERT_EQ(SetInt(ard, 0, SQL_DESC_ARRAY_SIZE, 3), SQL_SUCCESS) << DescState(ard);
    // Both columns are bound to the addresses in rows[0]; the bind type and offset in the header
    // do the rest.
    SQLBindCol(s.stmt, 1, SQL_C_SLONG, &rows[0].i, 0, &rows[0].iInd);
    SQLBindCol(s.stmt, 2, SQL_C_CHAR, rows[0].s, sizeof rows[0].s, &rows[0].sInd);
    // The statement attributes read what the descriptor holds.
    SQLULEN size = 0, bindType = 0;
    // Starts as null and must come back as the address written through the ARD header, not as the
    // offset's value.
    SQLLEN* off = nullptr;
    SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr);
    SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_BIND_TYPE, &bindType, 0, nullptr);
    SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &off, 0, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(bindType, sizeof(Row));
    EXPECT_EQ(off, &offset);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3] = {};
    // The row count and the status array belong to the header of the IRD, not the ARD. These
    // header fields can be written, although the IRD's column records can't.
    SQLHDESC ird = StmtDesc(s.stmt, SQL_ATTR_IMP_ROW_DESC);
    ASSERT_EQ(SetPtr(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &fetched), SQL_SUCCESS);
    ASSERT_EQ(SetPtr(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, status), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("SELECT i, s FROM t ORDER BY i"), SQL_SUCCESS) << s.Diag().message;
    // One call fills the whole rowset of three.
    ASSERT_EQ(SQLFetchScroll(s.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(rows[0].i, 0) << "the offset moved the rows";
    EXPECT_EQ(rows[2].i, 1);
    EXPECT_EQ(rows[4].i, 3);
    EXPECT_STREQ(rows[3].s, "two");
    // The offset applies to the length pointers too: 3 is the length of "two".
    EXPECT_EQ(rows[3].sInd, 3);
}

// One user descriptor stands in for the ARD of two statements: first both fetch into the same
// buffer, then a record change and an unbind reach both, and freeing it gives each statement its
// own ARD back.
TEST_F(Desc, UserArdSharedByTwoStatementsAndFreed)
{
    // A second statement on the same connection. ODBC lets a descriptor be used only by statements
    // of the connection it was allocated on.
    SQLHSTMT other = s.NewStmt();
    ASSERT_NE(other, nullptr);
    // The second statement keeps its own binding in its implicit ARD.
    SQLINTEGER own = 0;
    // This binding stays hidden while the user descriptor is in force. own must keep its 0 until
    // that descriptor is freed.
    ASSERT_EQ(SQLBindCol(other, 1, SQL_C_SLONG, &own, 0, nullptr), SQL_SUCCESS);

    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    SQLINTEGER shared = 0;
    SQLLEN ind = 0;
    // Sets type, length and all pointers of record 1 in one call, so the field-by-field order
    // described for the ARD above is no concern here.
    ASSERT_EQ(SQLSetDescRec(user, 1, SQL_C_SLONG, 0, sizeof shared, 0, 0, &shared, &ind, &ind), SQL_SUCCESS)
        << DescState(user);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS) << kv::StmtState(other);
    EXPECT_EQ(StmtDesc(other, SQL_ATTR_APP_ROW_DESC), user);

    ASSERT_EQ(s.Exec("SELECT i FROM t WHERE i = 2"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(shared, 2);
    // The second statement overwrites the 2 that the first one stored in the same variable.
    ASSERT_EQ(s.Exec("SELECT i FROM t WHERE i = 3", other), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << kv::StmtState(other);
    EXPECT_EQ(shared, 3);
    EXPECT_EQ(own, 0);

    // A field write reaches both statements.
    double d = 0;
    // Record 1 now describes a double. Neither statement sets its attribute again; the next fetch
    // reads the changed record. Null length and indicator pointers will do here because d is not
    // NULL in the rows fetched.
    ASSERT_EQ(SQLSetDescRec(user, 1, SQL_C_DOUBLE, 0, sizeof d, 0, 0, &d, nullptr, nullptr), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("SELECT d FROM t WHERE i = 2", other), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << kv::StmtState(other);
    EXPECT_EQ(d, 1.0);

    // SQL_UNBIND on one statement empties the shared descriptor for both.
    ASSERT_EQ(SQLFreeStmt(other, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(Short(user, 0, SQL_DESC_COUNT), 0);
    d = -1;
    // The other statement is used to show the effect: its row has d = 1.5, yet d stays at -1.
    ASSERT_EQ(s.Exec("SELECT d FROM t WHERE i = 3"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(d, -1);

    // Freed: both statements return to their implicit ARDs, bindings intact.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    // Compares handle values alone; the freed handle is not passed to ODBC again.
    EXPECT_NE(StmtDesc(other, SQL_ATTR_APP_ROW_DESC), user);
    ASSERT_EQ(s.Exec("SELECT i FROM t WHERE i = 1", other), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << kv::StmtState(other);
    // Bound before the user descriptor was set and not bound since, so the 1 arrives through the
    // restored implicit ARD.
    EXPECT_EQ(own, 1);
    ASSERT_EQ(s.Exec("SELECT i FROM t WHERE i = 1"), SQL_SUCCESS);
    // This statement had nothing bound in its implicit ARD, so the fetch succeeds without storing
    // a value.
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
}

TEST_F(Desc, NullAppRowDescRevertsToTheImplicitOne)
{
    SQLHDESC implicit = StmtDesc(s.stmt, SQL_ATTR_APP_ROW_DESC);
    SQLINTEGER i = 0;
    // Bound in the implicit ARD before the user descriptor replaces it, so the later fetch can
    // show that the replacement left it alone.
    SQLBindCol(s.stmt, 1, SQL_C_SLONG, &i, 0, nullptr);
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    // A null handle puts the implicit ARD back in force without freeing the user descriptor, which
    // is set again at the end.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
    (void)implicit;
    ASSERT_EQ(s.Exec("SELECT i FROM t WHERE i = 3"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(i, 3);
    // Left in force: the session's end frees the statement, then the
    // disconnect frees the descriptor.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
}

// The copy takes the records with their buffer addresses, not the buffers. The statement that did
// the binding is not executed here; the other one fetches into i and text through the copied
// addresses.
TEST_F(Desc, CopyArdToAUserDescriptorUsedByAnotherStatement)
{
    SQLINTEGER i = 0;
    char text[21] = "";
    SQLLEN ind[2] = {};
    SQLBindCol(s.stmt, 1, SQL_C_SLONG, &i, 0, &ind[0]);
    SQLBindCol(s.stmt, 2, SQL_C_CHAR, text, sizeof text, &ind[1]);
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    ASSERT_EQ(SQLCopyDesc(StmtDesc(s.stmt, SQL_ATTR_APP_ROW_DESC), user), SQL_SUCCESS) << DescState(user);
    EXPECT_EQ(Short(user, 0, SQL_DESC_COUNT), 2);
    EXPECT_EQ(Ptr(user, 2, SQL_DESC_DATA_PTR), text);
    // 21, the full buffer size given to SQLBindCol, terminator included.
    EXPECT_EQ(Len(user, 2, SQL_DESC_OCTET_LENGTH), static_cast<SQLLEN>(sizeof text));
    SQLHSTMT other = s.NewStmt();
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS) << kv::StmtState(other);
    ASSERT_EQ(s.Exec("SELECT i, s FROM t WHERE i = 3", other), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << kv::StmtState(other);
    EXPECT_EQ(i, 3);
    EXPECT_STREQ(text, "three");
    // Length of "three". The length pointer was copied along with the data pointer.
    EXPECT_EQ(ind[1], 5);
    // Nothing is copied into an IRD.
    EXPECT_EQ(SQLCopyDesc(user, StmtDesc(s.stmt, SQL_ATTR_IMP_ROW_DESC)), SQL_ERROR);
    SQLFreeHandle(SQL_HANDLE_DESC, user);
}

// The statement is prepared and not executed: the IRD describes the result columns from then on.
// Each field is read from the IRD and several again through SQLColAttribute, so the two routes
// can't drift apart.
TEST_F(Desc, IrdFieldsOfEveryColumnType)
{
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT i, s, d, n, ts, b FROM t", SQL_NTS), SQL_SUCCESS);
    SQLHDESC ird = StmtDesc(s.stmt, SQL_ATTR_IMP_ROW_DESC);
    EXPECT_EQ(Short(ird, 0, SQL_DESC_COUNT), 6);
    // The character column is reported as wide by the Unicode driver, with two bytes for each of
    // its 20 characters: 40 against 20.
    const SQLSMALLINT text = kv::Unicode() ? SQL_WVARCHAR : SQL_VARCHAR;
    // The concise type names the exact type, the verbose one its family. They differ for the
    // timestamp alone, where the code tells which datetime it is. The octet length of
    // NUMERIC(10,2) is 12: ten digits, a sign and a decimal point. A timestamp takes 16, the size
    // of its C structure. A precision of -1 means that the field isn't compared.
    struct Case {
        SQLSMALLINT rec, concise, verbose, code;
        SQLLEN octet;
        SQLSMALLINT precision, scale, radix;
        const char* name;
    } cases[] = {
        {1, SQL_INTEGER, SQL_INTEGER, 0, 4, 10, 0, 10, "i"},
        {2, text, text, 0, kv::Unicode() ? 40 : 20, 0, 0, 0, "s"},
        {3, SQL_DOUBLE, SQL_DOUBLE, 0, 8, 15, 0, 2, "d"},
        {4, SQL_DECIMAL, SQL_DECIMAL, 0, 12, 10, 2, 10, "n"},
        {5, SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 16, -1, 0, 0, "ts"},
        {6, SQL_VARBINARY, SQL_VARBINARY, 0, 8, 0, 0, 0, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Short(ird, c.rec, SQL_DESC_CONCISE_TYPE), c.concise);
        EXPECT_EQ(Short(ird, c.rec, SQL_DESC_TYPE), c.verbose);
        EXPECT_EQ(Short(ird, c.rec, SQL_DESC_DATETIME_INTERVAL_CODE), c.code);
        EXPECT_EQ(Len(ird, c.rec, SQL_DESC_OCTET_LENGTH), c.octet);
        // Skips the timestamp, marked with -1, and the double column.
        if (c.precision >= 0 && c.concise != SQL_DOUBLE) {
            EXPECT_EQ(Short(ird, c.rec, SQL_DESC_PRECISION), c.precision);
        }
        EXPECT_EQ(Short(ird, c.rec, SQL_DESC_SCALE), c.scale);
        // The radix is an SQLINTEGER, too wide for Short(). It is 10 for exact numbers, 2 for the
        // double and 0 where no radix applies.
        SQLINTEGER radix = -1;
        SQLGetDescField(ird, c.rec, SQL_DESC_NUM_PREC_RADIX, &radix, 0, nullptr);
        EXPECT_EQ(radix, c.radix);
        char name[32] = "";
        SQLINTEGER len = 0;
        ASSERT_EQ(SQLGetDescField(ird, c.rec, SQL_DESC_NAME, name, sizeof name, &len), SQL_SUCCESS);
        // Case is ignored, so a name folded to upper or lower case still matches.
        EXPECT_STRCASEEQ(name, c.name);
        EXPECT_EQ(Short(ird, c.rec, SQL_DESC_NULLABLE), SQL_NULLABLE);
        // SQLColAttribute answers the same.
        SQLLEN num = -1;
        ASSERT_EQ(SQLColAttribute(s.stmt, c.rec, SQL_DESC_TYPE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        EXPECT_EQ(num, c.verbose);
        ASSERT_EQ(SQLColAttribute(s.stmt, c.rec, SQL_DESC_DATETIME_INTERVAL_CODE, nullptr, 0, nullptr, &num),
                  SQL_SUCCESS);
        EXPECT_EQ(num, c.code);
        for (SQLUSMALLINT field : {SQL_DESC_PRECISION, SQL_DESC_SCALE, SQL_DESC_OCTET_LENGTH, SQL_DESC_NUM_PREC_RADIX,
                                   SQL_DESC_CASE_SENSITIVE}) {
            // The fields in this loop have different widths. Starting from 0 lets a narrow value
            // written to the low bytes of a little-endian SQLLEN compare correctly with num.
            SQLLEN fromIrd = 0;
            ASSERT_EQ(SQLGetDescField(ird, c.rec, field, &fromIrd, sizeof fromIrd, nullptr), SQL_SUCCESS) << field;
            // Reset on each pass, so the answer for the previous field can't pass for this one.
            num = -1;
            ASSERT_EQ(SQLColAttribute(s.stmt, c.rec, field, nullptr, 0, nullptr, &num), SQL_SUCCESS) << field;
            EXPECT_EQ(num, fromIrd) << field;
        }
        ASSERT_EQ(SQLColAttribute(s.stmt, c.rec, SQL_DESC_CASE_SENSITIVE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        EXPECT_EQ(num, c.rec == 2 ? SQL_TRUE : SQL_FALSE);  // the character column
        char local[16] = "x";
        SQLSMALLINT localLen = -1;
        // The buffer starts as "x" and the length as -1, so the empty name and the 0 below must
        // have been written by the call.
        ASSERT_EQ(SQLColAttribute(s.stmt, c.rec, SQL_DESC_LOCAL_TYPE_NAME, local, sizeof local, &localLen, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(local, "");
        EXPECT_EQ(localLen, 0);
    }
    // Precision and scale as ODBC 3 reads them: none for text, none for the
    // scale of a timestamp; the ODBC 2 precision stays the column size.
    SQLLEN num = -1;
    ASSERT_EQ(SQLColAttribute(s.stmt, 2, SQL_DESC_PRECISION, nullptr, 0, nullptr, &num), SQL_SUCCESS);
    EXPECT_EQ(num, 0);
    ASSERT_EQ(SQLColAttribute(s.stmt, 5, SQL_DESC_SCALE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
    EXPECT_EQ(num, 0);
    // The same VARCHAR(20) column gives 0 for SQL_DESC_PRECISION and 20 for the ODBC 2 identifier,
    // so the two must not be treated as one field.
    ASSERT_EQ(SQLColAttribute(s.stmt, 2, SQL_COLUMN_PRECISION, nullptr, 0, nullptr, &num), SQL_SUCCESS);
    EXPECT_EQ(num, 20);
    // Beyond the last column: no data. A name cut to the buffer: 01004.
    SQLSMALLINT v = 0;
    // The IRD has six records. Asking for the seventh gives SQL_NO_DATA, not an error.
    EXPECT_EQ(SQLGetDescField(ird, 7, SQL_DESC_TYPE, &v, 0, nullptr), SQL_NO_DATA);
    char small[2] = "x";
    SQLINTEGER len = 0;
    if (!kv::Unicode()) {  // the driver manager cuts wide texts for the application itself
        // Two bytes hold one character and the terminator, so "ts" is cut. The length still
        // reports the full 2, which tells the caller how large a buffer to supply.
        EXPECT_EQ(SQLGetDescField(ird, 5, SQL_DESC_NAME, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(DescState(ird), "01004");
        EXPECT_EQ(len, 2);
    }
    // Fields of an IRD are read-only; pointer fields are not IRD fields.
    EXPECT_EQ(SetInt(ird, 1, SQL_DESC_CONCISE_TYPE, SQL_CHAR), SQL_ERROR);
    // HY016 refuses a write to an IRD record; HY091 below means that the field doesn't exist for
    // this kind of descriptor.
    EXPECT_EQ(DescState(ird), "HY016");
    void* p = nullptr;
    EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY091");
    // SQLGetDescRec on the IRD: name, type, nullable.
    SQLCHAR name[32];
    SQLSMALLINT nameLen = 0, type = 0, sub = 0, prec = 0, scale = 0, nullable = 0;
    SQLLEN length = 0;
    // Column 5 is the timestamp: the type comes back in its verbose form, with the exact kind in
    // the subtype.
    ASSERT_EQ(SQLGetDescRec(ird, 5, name, sizeof name, &nameLen, &type, &sub, &length, &prec, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(nameLen, 2);
    EXPECT_EQ(type, SQL_DATETIME);
    EXPECT_EQ(sub, SQL_CODE_TIMESTAMP);
    EXPECT_EQ(length, 16);
    // The IRD copied into a user descriptor: types and lengths, no names.
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    // An IRD can be the source of a copy though not its target. The copy is an application
    // descriptor, independent of the statement.
    ASSERT_EQ(SQLCopyDesc(ird, user), SQL_SUCCESS) << DescState(user);
    EXPECT_EQ(Short(user, 0, SQL_DESC_COUNT), 6);
    EXPECT_EQ(Short(user, 5, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(Short(user, 5, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
    EXPECT_EQ(Short(user, 4, SQL_DESC_SCALE), 2);
    EXPECT_EQ(Len(user, 2, SQL_DESC_OCTET_LENGTH), kv::Unicode() ? 40 : 20);
    SQLFreeHandle(SQL_HANDLE_DESC, user);
}

// The table stays empty: preparing the query is enough to describe its column. Both routes to the
// octet length must give 1.
TEST_F(Desc, BitColumnTakesOneByte)
{
    ASSERT_EQ(s.Exec("CREATE TABLE bits (b BIT)"), SQL_SUCCESS) << s.Diag().message;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT b FROM bits", SQL_NTS), SQL_SUCCESS) << s.Diag().message;
    SQLLEN num = -1;
    ASSERT_EQ(SQLColAttribute(s.stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &num), SQL_SUCCESS);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(Len(StmtDesc(s.stmt, SQL_ATTR_IMP_ROW_DESC), 1, SQL_DESC_OCTET_LENGTH), 1);
}

// 0 is a value like any other for the numeric fields of a record: set 2, then
// 0, and 0 reads back.
TEST_F(Desc, ZeroIsStoredInNumericRecordFields)
{
    SQLHDESC ard = StmtDesc(s.stmt, SQL_ATTR_APP_ROW_DESC);
    // The type is set before the other fields because, in ODBC, setting it resets fields such as
    // scale and precision to defaults.
    ASSERT_EQ(SetInt(ard, 1, SQL_DESC_TYPE, SQL_C_NUMERIC), SQL_SUCCESS) << DescState(ard);
    for (SQLSMALLINT field : {SQL_DESC_SCALE, SQL_DESC_PRECISION, SQL_DESC_LENGTH, SQL_DESC_OCTET_LENGTH,
                              SQL_DESC_DATETIME_INTERVAL_PRECISION}) {
        // 2 goes first so that 0 is a real change. If a write of 0 were taken as "not given", the
        // 2 would read back.
        for (SQLLEN value : {2, 0}) {
            ASSERT_EQ(SetInt(ard, 1, field, value), SQL_SUCCESS) << field << ": " << DescState(ard);
            SQLLEN read = -1;
            ASSERT_EQ(SQLGetDescField(ard, 1, field, &read, sizeof read, nullptr), SQL_SUCCESS) << field;
            // A narrow field fills the low bytes alone and leaves the rest of read at the bits of
            // -1. A two-byte 2 gives 0xFFFFFFFFFFFF0002 on 64-bit little-endian; cutting it to the
            // field's own type restores 2.
            if (field == SQL_DESC_SCALE || field == SQL_DESC_PRECISION)
                read = static_cast<SQLSMALLINT>(read);
            else if (field == SQL_DESC_DATETIME_INTERVAL_PRECISION)
                read = static_cast<SQLINTEGER>(read);
            EXPECT_EQ(read, value) << field;
        }
    }
    // SQLSetDescRec with precision and scale 0 after 12 and 2.
    ASSERT_EQ(SQLSetDescRec(ard, 1, SQL_C_NUMERIC, 0, 19, 12, 2, nullptr, nullptr, nullptr), SQL_SUCCESS);
    // Same record, same type: what changes is precision 12 to 0 and scale 2 to 0, so old values
    // left behind would show in the reads below.
    ASSERT_EQ(SQLSetDescRec(ard, 1, SQL_C_NUMERIC, 0, 19, 0, 0, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Short(ard, 1, SQL_DESC_PRECISION), 0);
    EXPECT_EQ(Short(ard, 1, SQL_DESC_SCALE), 0);
}

// Each refused call must leave the descriptor as it was, so the test goes on to bind, fetch and
// read counts with the same handles.
TEST_F(Desc, GuardsOnCountsRecordsAndImplicitHandles)
{
    SQLHDESC ard = StmtDesc(s.stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC apd = StmtDesc(s.stmt, SQL_ATTR_APP_PARAM_DESC);
    // A negative count and a record above 32767 are invalid indices.
    EXPECT_EQ(SetInt(ard, 0, SQL_DESC_COUNT, -1), SQL_ERROR);
    EXPECT_EQ(DescState(ard), "07009");
    EXPECT_EQ(SQLSetDescField(ard, -2, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_LONG, 0), SQL_ERROR);
    // Record 0 is the bookmark column in a row descriptor, but parameters are numbered from 1, so
    // the APD has no such record.
    EXPECT_EQ(SetInt(apd, 0, SQL_DESC_CONCISE_TYPE, SQL_C_LONG), SQL_ERROR);
    EXPECT_EQ(DescState(apd), "07009");
    // A column number above 32767 is refused before any record is made.
    SQLINTEGER i = 0;
    // Column numbers are unsigned in SQLBindCol and record numbers signed in descriptors: 40000
    // cut to 16 signed bits would become -25536.
    EXPECT_EQ(SQLBindCol(s.stmt, 40000, SQL_C_SLONG, &i, 0, nullptr), SQL_ERROR);
    // The failing call was made on the statement, so the state is read there and not from the ARD.
    EXPECT_EQ(kv::StmtState(s.stmt), "07009");
    EXPECT_EQ(Short(ard, 0, SQL_DESC_COUNT), 0);
    // Still usable.
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_SLONG, &i, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(s.Exec("SELECT i FROM t WHERE i = 2"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(i, 2);
    // Implicit descriptors are not freed by the application.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
    // The handle still answers after the refused free, and column 1 is still bound.
    EXPECT_EQ(Short(ard, 0, SQL_DESC_COUNT), 1);
    // Unknown and read-only fields.
    SQLINTEGER v = 0;
    EXPECT_EQ(SQLGetDescField(ard, 1, SQL_DESC_MINIMUM_SCALE, &v, 0, nullptr), SQL_ERROR);
    // The allocation type is set by how the descriptor came to be and can be read, not written.
    EXPECT_EQ(SetInt(ard, 0, SQL_DESC_ALLOC_TYPE, 2), SQL_ERROR);
    EXPECT_EQ(DescState(ard), "HY091");
}

// A parameter is described in two places: the APD holds the application's buffer and C type, the
// IPD the SQL type, size and direction. SQLBindParameter fills both; the field route has to write
// to each.
TEST_F(Desc, ApdAndIpdFollowBindParameterAndBindThroughFields)
{
    SQLHDESC apd = StmtDesc(s.stmt, SQL_ATTR_APP_PARAM_DESC);
    SQLHDESC ipd = StmtDesc(s.stmt, SQL_ATTR_IMP_PARAM_DESC);
    SQL_TIMESTAMP_STRUCT ts{2021, 5, 6, 7, 8, 9, 120000000};
    SQLLEN tsInd = 0;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT i FROM t WHERE i = ? OR ts = ?", SQL_NTS), SQL_SUCCESS);
    // Parameter 2 is bound first, so the count becomes 2 while record 1 is still undescribed. Size
    // 23 and scale 3 are the ones the IPD must keep.
    ASSERT_EQ(
        SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &ts, 0, &tsInd),
        SQL_SUCCESS);
    EXPECT_EQ(Short(apd, 0, SQL_DESC_COUNT), 2);
    EXPECT_EQ(Short(ipd, 2, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(Short(ipd, 2, SQL_DESC_TYPE), SQL_DATETIME);
    // For a timestamp the IPD's precision is the number of fractional digits, 3; the 23 characters
    // are found in the length field.
    EXPECT_EQ(Short(ipd, 2, SQL_DESC_PRECISION), 3);
    EXPECT_EQ(Short(ipd, 2, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_INPUT);
    EXPECT_EQ(Ptr(apd, 2, SQL_DESC_DATA_PTR), &ts);

    // Parameter 1 bound through fields of the APD and IPD.
    SQLINTEGER key = 2;
    ASSERT_EQ(SetInt(ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER), SQL_SUCCESS) << DescState(ipd);
    ASSERT_EQ(SetInt(apd, 1, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS) << DescState(apd);
    // The data pointer comes last and completes the binding of parameter 1.
    ASSERT_EQ(SetPtr(apd, 1, SQL_DESC_DATA_PTR, &key), SQL_SUCCESS) << DescState(apd);
    // Re-applying the descriptor keeps TIMESTAMP(23,3).
    EXPECT_EQ(Short(ipd, 2, SQL_DESC_PRECISION), 3);
    EXPECT_EQ(Len(ipd, 2, SQL_DESC_LENGTH), 23);
    // The indicator is read at execute time, so changing it after the bind makes parameter 2 NULL.
    // A comparison with NULL is not true, which leaves i = 2 as the only match.
    tsInd = SQL_NULL_DATA;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    SQLINTEGER got = 0;
    SQLBindCol(s.stmt, 1, SQL_C_SLONG, &got, 0, nullptr);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ(got, 2);
    // Closes the cursor so that the statement can be executed again; the parameter bindings stay.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // APD COUNT 0 resets the parameters.
    ASSERT_EQ(SetInt(apd, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
    // The query still has two markers and neither has a value now, so the execute must fail.
    EXPECT_FALSE(SQL_SUCCEEDED(SQLExecute(s.stmt)));
    // And SQL_RESET_PARAMS empties the APD.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(Short(apd, 0, SQL_DESC_COUNT), 1);
    ASSERT_EQ(SQLFreeStmt(s.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(Short(apd, 0, SQL_DESC_COUNT), 0);
}

}  // namespace

namespace {

// The user descriptor replaces the APD alone. The SQL type given to SQLBindParameter stays in the
// statement's IPD and serves both the user's key and the statement's own value.
TEST_F(Desc, UserApdBindsParametersAndFreeingItRestoresTheImplicitOnes)
{
    SQLINTEGER own = 1;
    ASSERT_EQ(SQLPrepare(s.stmt, (SQLCHAR*)"SELECT s FROM t WHERE i = ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &own, 0, nullptr),
              SQL_SUCCESS);
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    SQLINTEGER key = 3;
    ASSERT_EQ(SetInt(user, 1, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS) << DescState(user);
    ASSERT_EQ(SetPtr(user, 1, SQL_DESC_DATA_PTR, &key), SQL_SUCCESS) << DescState(user);
    // From here the parameter's value comes from key, 3, which selects "three"; own, still 1, is
    // not used.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_PARAM_DESC, user, 0), SQL_SUCCESS) << s.Diag().message;
    char text[21] = "";
    SQLLEN len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    EXPECT_STREQ(text, "three");
    // Closing the cursor keeps the column binding, so the second execution fetches into text
    // without another SQLBindCol.
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    // Freed: the statement's own parameter binding is back.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s.stmt))) << s.Diag().message;
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.Diag().message;
    // own is 1, so the row is "one": the original binding works without being made again.
    EXPECT_STREQ(text, "one");
}

// An APD that grows, by its count or by a record beyond it, grows the IPD
// of each statement that has it in force: every parameter the application
// describes has its implementation record. A user APD grows the IPD of the
// statement it stands in for; lowering the count leaves the IPD as it is.
TEST_F(Desc, ApdGrowingGrowsTheIpd)
{
    SQLHDESC apd = StmtDesc(s.stmt, SQL_ATTR_APP_PARAM_DESC);
    SQLHDESC ipd = StmtDesc(s.stmt, SQL_ATTR_IMP_PARAM_DESC);
    EXPECT_EQ(Short(ipd, 0, SQL_DESC_COUNT), 0);
    ASSERT_EQ(SetInt(apd, 0, SQL_DESC_COUNT, 4), SQL_SUCCESS) << DescState(apd);
    EXPECT_EQ(Short(ipd, 0, SQL_DESC_COUNT), 4);
    // Record 6 lies beyond the count of 4, so the write raises the APD's count to 6 and the IPD
    // follows.
    ASSERT_EQ(SetInt(apd, 6, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS) << DescState(apd);
    EXPECT_EQ(Short(apd, 0, SQL_DESC_COUNT), 6);
    EXPECT_EQ(Short(ipd, 0, SQL_DESC_COUNT), 6);
    ASSERT_EQ(SetInt(apd, 0, SQL_DESC_COUNT, 2), SQL_SUCCESS) << DescState(apd);
    // After the APD shrinks to 2 the two counts differ, so they can't be assumed equal.
    EXPECT_EQ(Short(ipd, 0, SQL_DESC_COUNT), 6);
    // Not the ARD.
    SQLHDESC ard = StmtDesc(s.stmt, SQL_ATTR_APP_ROW_DESC);
    // 9 is above the IPD's 6, so if the ARD grew the IPD it would show in the next check.
    ASSERT_EQ(SetInt(ard, 0, SQL_DESC_COUNT, 9), SQL_SUCCESS) << DescState(ard);
    EXPECT_EQ(Short(ipd, 0, SQL_DESC_COUNT), 6);

    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    ASSERT_EQ(SetInt(user, 0, SQL_DESC_COUNT, 8), SQL_SUCCESS) << DescState(user);
    EXPECT_EQ(Short(ipd, 0, SQL_DESC_COUNT), 6) << "a user descriptor no statement uses";
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_PARAM_DESC, user, 0), SQL_SUCCESS) << s.Diag().message;
    // Raised again while in force: going from 8 to 10 is a write to the statement's current APD
    // and takes the IPD from 6 or more to 10.
    ASSERT_EQ(SetInt(user, 0, SQL_DESC_COUNT, 10), SQL_SUCCESS) << DescState(user);
    EXPECT_EQ(Short(ipd, 0, SQL_DESC_COUNT), 10);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
}

}  // namespace

}  // namespace desc_test
