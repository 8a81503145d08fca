// The fetch road over a fake agent: forward fetch by blocks, bindings,
// SQLGetData in pieces, rowsets through the cursor library, and the faults
// mended on the way.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fake_agent.h"
#include "kvtest.h"
#include "stmt/stmt_conv.h"
#include "stmt/stmt_desc.h"

namespace fetch_test {

using fake::Cell;
using fake::Col;

namespace {

// Appends to fake::g.rows, so it must run after fake::Stmt is constructed: that constructor clears
// g. Row n holds the integer n and the text "row" followed by n, counting from 1, so a test can
// tell from either column which row it got.
void IntTextResult(int rows)
{
    fake::g.cols = {Col("A", SQL_INTEGER, VT_INTEGER, 4), Col("B", SQL_VARCHAR, VT_CSTR, 20)};
    for (int i = 0; i < rows; ++i) {
        Cell a, b;
        a.i = i + 1;
        b.bytes = "row" + std::to_string(i + 1);
        fake::g.rows.push_back({a, b});
    }
}

TEST(FetchForward, BoundColumnsThenNoDataOnce)
{
    // The statement comes first here and in the tests below, since its constructor empties the
    // shared fake::g that the result is then put into.
    fake::Stmt s;
    IntTextResult(130);
    SQLINTEGER a = 0;
    // Twenty bytes of column width and one for the terminator.
    char b[21];
    SQLLEN la = 0, lb = 0;
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_LONG, &a, 0, &la), 0);
    ASSERT_EQ(StmtBindCol(s.get(), 2, SQL_C_CHAR, b, sizeof b, &lb), 0);
    // Each call moves on by one row, although the agent answers in blocks: 130 rows arrive as 60,
    // 60 and 10.
    for (int i = 1; i <= 130; ++i) {
        ASSERT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_SUCCESS) << i;
        EXPECT_EQ(a, i);
        EXPECT_EQ(std::string(b), "row" + std::to_string(i));
        EXPECT_EQ(lb, static_cast<SQLLEN>(strlen(b)));
    }
    // Blocks of the connection's fetch size (60), read on demand.
    EXPECT_EQ(fake::g.fetchCalls, 3);
    EXPECT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    // The count is taken after the first SQL_NO_DATA, so one more agent call to discover the end
    // would be allowed. From then on both single-row entry points have to answer from the
    // statement's own state.
    int calls = fake::g.fetchCalls;
    EXPECT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(StmtFetchOne(s.get()), SQL_NO_DATA);
    EXPECT_EQ(fake::g.fetchCalls, calls) << "the agent is not asked again after the end";
    // Counts rows delivered, so the calls that ended in SQL_NO_DATA add nothing to it.
    EXPECT_EQ(s->exec->rowsFetched, 130u);
}

// The rows of one block are converted as bound at each fetch, also when a
// binding goes, comes back or moves to another buffer of the same type.
TEST(FetchForward, BindingChangesBetweenRowsOfOneBlockTakeEffect)
{
    fake::Stmt s;
    // Five rows fit in one block of 60, so each change of binding below acts on rows that are
    // already in memory.
    IntTextResult(5);
    SQLINTEGER a = 0;
    char b1[21] = {}, b2[21] = {};
    SQLLEN la = 0, lb = 0;
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_LONG, &a, 0, &la), 0);
    ASSERT_EQ(StmtBindCol(s.get(), 2, SQL_C_CHAR, b1, sizeof b1, &lb), 0);
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(a, 1);
    EXPECT_STREQ(b1, "row1");
    // Column 1 as text.
    char num[8] = {};
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_CHAR, num, sizeof num, &la), 0);
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_STREQ(num, "2");
    // The length describes the delivered text "2", not the 4-byte integer in the cell.
    EXPECT_EQ(la, 1);
    EXPECT_STREQ(b1, "row2");
    // Column 1 unbound: column 2 (now the first binding) still lands in b1.
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_LONG, nullptr, 0, nullptr), 0);
    // A marker value: the fetched row holds 3 in this column, so -1 surviving shows that nothing
    // was written through the old binding.
    a = -1;
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(a, -1);
    EXPECT_STREQ(b1, "row3");
    // Column 2 moved to another buffer of the same type and size.
    ASSERT_EQ(StmtBindCol(s.get(), 2, SQL_C_CHAR, b2, sizeof b2, &lb), 0);
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_STREQ(b1, "row3");
    EXPECT_STREQ(b2, "row4");
    // Column 1 bound again, after column 2, with an indicator of its own.
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_LONG, &a, 0, &la), 0);
    // Starts at a value that a non-null row must overwrite with 0.
    SQLLEN ind = 5;
    // The bindings stand in the order they were made, not by column number. Column 1 was removed
    // and bound again after column 2, so it is now at index 1.
    s->fetch->binds[1].indicator = &ind;
    // The binding was edited in place, without StmtBindCol, so the stamp that marks a change of
    // bindings has to be raised by hand.
    ++s->fetch->bindsStamp;  // as the descriptor's re-binding does
    la = 99;
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(a, 5);
    // Once the two pointers differ, the byte length goes to one and the null indicator, 0 for a
    // value, to the other.
    EXPECT_EQ(la, 4);
    EXPECT_EQ(ind, 0);
    EXPECT_STREQ(b2, "row5");
}

TEST(FetchForward, UnsignedBigintBindingOnDataColumnIsFilled)
{
    fake::Stmt s;
    IntTextResult(2);
    // The target is wider than the cell: 4 bytes of integer become 8, and the reported length is
    // that of the target.
    SQLUBIGINT v = 0;
    SQLLEN len = 0;
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_UBIGINT, &v, 0, &len), 0);
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(len, 8);
}

TEST(FetchForward, VeryWideRowsStillFetchOneRowPerBlock)
{
    fake::Stmt s;
    fake::g.cols = {Col("W", SQL_CHAR, VT_BINARY, 70000)};
    Cell c;
    c.bytes = std::string(70000, 'x');
    fake::g.rows = {{c}, {c}};
    // One row is wider than 65535 bytes, so a plain division would give 0 rows and the fetch could
    // never advance. The result is held at a minimum of 1.
    EXPECT_EQ(RowsPerBlock(fake::g.cols.data(), 1), 1u);
    EXPECT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(StmtFetchOne(s.get()), SQL_NO_DATA);
    // The width limit wins over the connection's fetch size of 60.
    EXPECT_EQ(fake::g.asked[0], 1u);
}

TEST(FetchForward, RowsPerBlockFollowsTheRowWidth)
{
    std::vector<ColDesc> three(3, Col("I", SQL_INTEGER, VT_INTEGER, 4));
    // Each 4-byte column counts as 6 bytes, so three make a row of 18 and 65535 / 18 gives 3640
    // rows.
    EXPECT_EQ(RowsPerBlock(three.data(), 3), 65535u / 18);
    // No columns means a row width of zero; the answer is 0 rows instead of a division by zero.
    EXPECT_EQ(RowsPerBlock(three.data(), 0), 0u);
}

TEST(FetchForward, FetchPriorOnForwardCursorIsRefused)
{
    fake::Stmt s;
    IntTextResult(3);
    EXPECT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_PRIOR, 0), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1106);
    EXPECT_EQ(StmtExtendedFetch(s.get(), SQL_FETCH_FIRST, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1106);
    // The two refusals above leave the cursor where it was, and a forward fetch still works.
    EXPECT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    // Puts the statement back to its state before execution, by hand, so the same call that has
    // just succeeded becomes a sequence error.
    s->state = StmtState::Allocated;
    EXPECT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1010);
}

TEST(FetchForward, MaxRowsEndsTheResult)
{
    fake::Stmt s;
    IntTextResult(100);
    // Smaller than both the result (100 rows) and the fetch size (60), so the end has to come from
    // the limit and not from the agent running out of rows.
    s->options[SO_MAX_ROWS] = 7;
    int n = 0;
    while (StmtFetchOne(s.get()) == SQL_SUCCESS)
        ++n;
    EXPECT_EQ(n, 7);
}

// Gives the raw bytes of a value in the machine's own order, for cell types such as VT_SMALLINT
// and VT_DOUBLE. The fake agent copies Cell::bytes into those cells unchanged; only VT_INTEGER is
// taken from Cell::i.
template <class T>
std::string Bytes(T v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// A bound column of the forward fetch, and SQLGetData, take a straight copy
// for the common pairs of cell type and C type; whatever they deliver
// (buffer, length, indicator, result, message) must be what the general
// conversion delivers for the same cell. With the trace on every cell goes
// through the general conversion: that is the reference.
TEST(FetchForward, BoundCellMatchesTheGeneralConversion)
{
    struct Case {
        const char* what;
        ColDesc col;
        Cell cell;
        int cType;
        // In bytes, also for wide targets. Fixed-size C types pass 0.
        SQLLEN bufLen;
    };
    // The integer argument matters only for VT_INTEGER columns; the fake agent fills the other
    // types from the bytes.
    auto cell = [](std::string bytes, int32_t i = 0) {
        Cell c;
        c.bytes = std::move(bytes);
        c.i = i;
        return c;
    };
    Cell null;
    null.null = true;
    const std::string hello = fake::U16(u"hello");
    // One UTF-16 unit for the accented letter but two bytes in UTF-8, so the converted length
    // differs from the number of units.
    const std::string accented = fake::U16(u"h\u00e9llo");
    // Four UTF-16 units, the middle two a surrogate pair; in UTF-8 it takes 1 + 4 + 1 bytes.
    const std::string pair = fake::U16(u"a\U0001F600b");
    // The buffer sizes sit on the edges. "hello" needs 6 bytes with its terminator, so 6 fits and
    // 5 cuts one character. A buffer of 3 leaves 2 bytes of text, which ends inside the accented
    // letter after "h", and 4 leaves 3, which ends inside the 4-byte character after "a". For wide
    // targets 12 bytes just fit, 11 is an odd size, and 6 leaves two units, which would split the
    // pair.
    const Case cases[] = {
        {"integer", Col("I", SQL_INTEGER, VT_INTEGER, 4), cell("", -7), SQL_C_SLONG, 0},
        {"integer as SQL_C_LONG", Col("I", SQL_INTEGER, VT_INTEGER, 4), cell("", 2147483647), SQL_C_LONG, 0},
        {"integer widened", Col("I", SQL_INTEGER, VT_INTEGER, 4), cell("", -2147483647 - 1), SQL_C_SBIGINT, 0},
        {"integer as text", Col("I", SQL_INTEGER, VT_INTEGER, 4), cell("", 42), SQL_C_CHAR, 8},
        {"smallint", Col("S", SQL_SMALLINT, VT_SMALLINT, 2), cell(Bytes<int16_t>(-300)), SQL_C_SSHORT, 0},
        {"double", Col("D", SQL_DOUBLE, VT_DOUBLE, 8), cell(Bytes(1.25)), SQL_C_DOUBLE, 0},
        {"double as integer", Col("D", SQL_DOUBLE, VT_DOUBLE, 8), cell(Bytes(2.5)), SQL_C_LONG, 0},
        {"real", Col("R", SQL_REAL, VT_REAL, 4), cell(Bytes(0.5F)), SQL_C_FLOAT, 0},
        {"NULL", Col("I", SQL_INTEGER, VT_INTEGER, 4), null, SQL_C_SLONG, 0},
        {"text that fits", Col("T", SQL_VARCHAR, VT_CSTR, 20), cell("hello"), SQL_C_CHAR, 6},
        {"text cut by one", Col("T", SQL_VARCHAR, VT_CSTR, 20), cell("hello"), SQL_C_CHAR, 5},
        {"empty text", Col("T", SQL_VARCHAR, VT_CSTR, 20), cell(""), SQL_C_CHAR, 1},
        {"number as text", Col("N", SQL_NUMERIC, VT_CSTR, 20), cell("12.50"), SQL_C_CHAR, 4},
        {"wide text that fits", Col("W", SQL_WVARCHAR, VT_WSTR, 40), cell(hello), SQL_C_CHAR, 6},
        {"wide text cut by one", Col("W", SQL_WVARCHAR, VT_WSTR, 40), cell(hello), SQL_C_CHAR, 5},
        {"wide text full width", Col("W", SQL_WVARCHAR, VT_WSTR, 10), cell(hello), SQL_C_CHAR, 6},
        {"accented", Col("W", SQL_WVARCHAR, VT_WSTR, 40), cell(accented), SQL_C_CHAR, 20},
        {"accented cut inside", Col("W", SQL_WVARCHAR, VT_WSTR, 40), cell(accented), SQL_C_CHAR, 3},
        {"pair cut inside", Col("W", SQL_WVARCHAR, VT_WSTR, 40), cell(pair), SQL_C_CHAR, 4},
        {"wide into wide", Col("W", SQL_WVARCHAR, VT_WSTR, 40), cell(hello), SQL_C_WCHAR, 12},
        {"wide into wide cut", Col("W", SQL_WVARCHAR, VT_WSTR, 40), cell(hello), SQL_C_WCHAR, 11},
        {"wide pair cut", Col("W", SQL_WVARCHAR, VT_WSTR, 40), cell(pair), SQL_C_WCHAR, 6},
    };
    // What one way of reading the cell delivers.
    struct Out {
        SQLRETURN rc;
        uint32_t error;
        unsigned char buf[32];
        // 99 is neither a length that a case can produce nor SQL_NULL_DATA, so a value that was
        // never written stays visible.
        SQLLEN len = 99, ind = 99;
    };
    enum class Way { Bound, GetData };
    // Runs one case from scratch on a statement of its own, so that no binding, read position or
    // message carries over between the two runs being compared.
    auto read = [](const Case& c, Way way, bool traced) {
        const std::string path = (kv::TempDir() / "unit-fetch-trace.log").string();
        if (traced) {
            // The variable is set only around TraceOpen and removed at once, so later code in this
            // process does not see it.
            setenv("BDX_DEBUGFILE", path.c_str(), 1);
            TraceOpen(TRACE_ODBC);
            unsetenv("BDX_DEBUGFILE");
        }
        fake::Stmt s;
        fake::g.cols = {c.col};
        fake::g.rows = {{c.cell}};
        Out o{};
        // The whole buffer gets a known pattern. The comparison covers all 32 bytes, so a byte
        // written beyond the delivered data shows up as well.
        memset(o.buf, 0xAB, sizeof o.buf);
        o.len = o.ind = 99;
        if (way == Way::Bound) {
            EXPECT_EQ(StmtBindCol(s.get(), 1, c.cType, o.buf, c.bufLen, &o.len), 0);
            // Splits the indicator from the length, which StmtBindCol can only point at the same
            // place. It is the only binding, hence index 0.
            s->fetch->binds[0].indicator = &o.ind;  // as a descriptor may set it
            o.rc = StmtFetchOne(s.get());
        } else {
            // No column is bound here, so the fetch only positions on the row and the conversion
            // under test happens in StmtGetData.
            EXPECT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
            o.rc = StmtGetData(s.get(), 1, c.cType, o.buf, c.bufLen, &o.len);
            // SQLGetData has one pointer for both values; copying it lets the same comparison
            // serve both ways of reading.
            o.ind = o.len;
        }
        // Must be read before the return, since the statement is destroyed with this scope.
        o.error = s->error;
        if (traced) {
            // Without this check a trace that failed to open would go unnoticed, and the straight
            // copy would be compared with itself.
            EXPECT_TRUE(TraceOn());
            TraceClose(TRACE_ODBC);
        }
        return o;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Way way : {Way::Bound, Way::GetData}) {
            SCOPED_TRACE(way == Way::Bound ? "bound" : "SQLGetData");
            // The traced run is the reference; the untraced one may take the straight copy. Both
            // must agree on every field, cut and failed conversions included.
            const Out ref = read(c, way, true);
            const Out got = read(c, way, false);
            EXPECT_EQ(got.rc, ref.rc);
            EXPECT_EQ(got.error, ref.error);
            EXPECT_EQ(memcmp(got.buf, ref.buf, sizeof got.buf), 0);
            EXPECT_EQ(got.len, ref.len);
            EXPECT_EQ(got.ind, ref.ind);
        }
        // The bound column's own indicator.
        const Out bound = read(c, Way::Bound, false);
        EXPECT_EQ(bound.ind, c.cell.null ? SQL_NULL_DATA : 0);
    }
}

TEST(GetData, NullWithAndWithoutIndicator)
{
    fake::Stmt s;
    fake::g.cols = {Col("A", SQL_INTEGER, VT_INTEGER, 4)};
    Cell n;
    n.null = true;
    fake::g.rows = {{n}};
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    SQLINTEGER v = 5;
    SQLLEN ind = 0;
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_LONG, &v, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    // Forgets that column 1 was already read. Otherwise the next call would count as a
    // continuation of a finished column rather than a first read.
    s->fetch->gd = GetDataState{};
    // With no place to report the null, the call has to fail instead of leaving the old value in v
    // to be taken for data.
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_LONG, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_22002);
}

TEST(GetData, PiecesOfTextReassembleExactly)
{
    // Narrow and wide targets over narrow (UTF-8) and wide (UTF-16) cells, with
    // characters outside the BMP; every buffer size from the smallest useful.
    const std::u16string wide = u"a\u00e9\u4e2d\U0001F600b\U00010348c\u00fc\U0001F680";
    // The same nine characters as above, 22 bytes here and 12 units there. The literal is split
    // before "b" and "c" because both are hexadecimal digits and would otherwise be read as part
    // of the \x escape in front of them.
    const std::string utf8 = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"
                             "b\xf0\x90\x8d\x88"
                             "c\xc3\xbc\xf0\x9f\x9a\x80";
    struct Case {
        ValueType vt;
        int cType;
    };
    for (Case c : {Case{VT_CSTR, SQL_C_CHAR}, Case{VT_CSTR, SQL_C_WCHAR}, Case{VT_WSTR, SQL_C_CHAR},
                   Case{VT_WSTR, SQL_C_WCHAR}}) {
        // The smallest size that can hold the longest character and a terminator: 4 + 1 bytes in
        // UTF-8, or a surrogate pair of 4 bytes plus 2 in UTF-16. With less, the read could not
        // get past such a character. Stepping by one also covers odd sizes for wide targets.
        for (SQLLEN buf = c.cType == SQL_C_CHAR ? 5 : 6; buf <= 40; ++buf) {
            fake::Stmt s;
            fake::g.cols = {Col("T", SQL_VARCHAR, c.vt, 40)};
            Cell cell;
            cell.bytes = c.vt == VT_CSTR ? utf8 : fake::U16(wide);
            fake::g.rows = {{cell}};
            ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
            std::string got;
            SQLRETURN rc;
            int pieces = 0;
            char out[64];
            SQLLEN len = 0;
            // The last piece still answers success; only the call after it returns SQL_NO_DATA.
            while ((rc = StmtGetData(s.get(), 1, c.cType, out, buf, &len)) != SQL_NO_DATA) {
                ASSERT_TRUE(SQL_SUCCEEDED(rc)) << "vt " << c.vt << " buf " << buf;
                // Stops a read that makes no progress. Nine characters at one or more per piece
                // stay far below the limit.
                ASSERT_LT(++pieces, 50);
                size_t unit = c.cType == SQL_C_CHAR ? 1 : 2;
                size_t n = 0;
                // The size of a piece is found from its terminator, because on a cut len does not
                // give the size of what was put in the buffer.
                if (c.cType == SQL_C_CHAR)
                    n = strlen(out);
                else
                    while (reinterpret_cast<char16_t*>(out)[n] != 0)
                        ++n;
                got.append(out, n * unit);
            }
            std::string want = c.cType == SQL_C_CHAR ? utf8 : fake::U16(wide);
            EXPECT_EQ(got, want) << "vt " << c.vt << " ctype " << c.cType << " buf " << buf;
        }
    }
}

TEST(GetData, PiecesOfBinary)
{
    fake::Stmt s;
    fake::g.cols = {Col("B", SQL_VARBINARY, VT_LONGBINARY, 300)};
    Cell cell;
    // The values wrap at 256, so the data contains zero bytes and a read that stopped at a
    // terminator would lose the rest.
    for (int i = 0; i < 300; ++i)
        cell.bytes.push_back(static_cast<char>(i));
    fake::g.rows = {{cell}};
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    std::string got;
    char out[64];
    SQLLEN len = 0;
    std::vector<SQLLEN> lens;
    SQLRETURN rc;
    while ((rc = StmtGetData(s.get(), 1, SQL_C_BINARY, out, sizeof out, &len)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc));
        lens.push_back(len);
        // The length reports what was left before the call, so it exceeds the buffer on each piece
        // but the last and has to be capped.
        got.append(out, static_cast<size_t>(std::min<SQLLEN>(len, sizeof out)));
    }
    EXPECT_EQ(got, cell.bytes);
    EXPECT_EQ(lens.front(), 300);
    // The pieces report 300, 236, 172, 108 and 44: four full buffers of 64 and the rest.
    EXPECT_EQ(lens.back(), 300 - 4 * 64);
}

TEST(GetData, RefusesBadTargetsAndLengths)
{
    fake::Stmt s;
    fake::g.cols = {Col("T", SQL_VARCHAR, VT_CSTR, 40)};
    Cell cell;
    cell.bytes = "abcdefghijklmnopqrstuvwxyz";
    fake::g.rows = {{cell}};
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    // Room for seven characters and the terminator, so the first piece is "abcdefg".
    char out[8];
    SQLLEN len = 0;
    // Negative buffer lengths, at bind time and at read time.
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_CHAR, out, -1, &len), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1090);
    // StmtBindCol returns the error code itself, unlike StmtGetData, which returns SQL_ERROR and
    // leaves the code in the statement.
    EXPECT_EQ(StmtBindCol(s.get(), 1, SQL_C_CHAR, out, -5, &len), static_cast<int>(ERR_S1090));
    // A piece, then the continuation into a null target.
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_CHAR, out, sizeof out, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_CHAR, nullptr, sizeof out, &len), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1009);
    // The read goes on where it stopped.
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_CHAR, out, sizeof out, &len), SQL_SUCCESS_WITH_INFO);
    // The second group of seven letters: the refused call with the null target did not move the
    // read position.
    EXPECT_STREQ(out, "hijklmn");
    // Column out of range.
    EXPECT_EQ(StmtGetData(s.get(), 2, SQL_C_CHAR, out, sizeof out, &len), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1002);
}

TEST(GetData, WideTargetOfOneByteWritesNothing)
{
    for (ValueType vt : {VT_CSTR, VT_WSTR}) {
        fake::Stmt s;
        fake::g.cols = {Col("T", SQL_VARCHAR, vt, 10)};
        Cell cell;
        cell.bytes = vt == VT_CSTR ? std::string("abc") : fake::U16(u"abc");
        fake::g.rows = {{cell}};
        ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
        // One byte cannot hold even the wide terminator, so both marker bytes must survive.
        unsigned char out[2] = {0xAA, 0xAA};
        SQLLEN len = 0;
        EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_WCHAR, out, 1, &len), SQL_SUCCESS_WITH_INFO);
        // The warning is the statement's one record, about row 1, column 1.
        ASSERT_EQ(MsgCount(&s->messages), 1u);
        const char* text = GetNthMsg(&s->messages, 1, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(strstr(text, "[SQLSTATE:01004]"), nullptr) << text;
        int64_t row = 0;
        int32_t column = 0;
        ASSERT_TRUE(GetNthMsgPlace(&s->messages, 1, &row, &column));
        EXPECT_EQ(row, 1);
        EXPECT_EQ(column, 1);
        // Three characters of two bytes each. The length is counted in the target's encoding, so
        // the UTF-8 cell gives 6 as well.
        EXPECT_EQ(len, 6);
        EXPECT_EQ(out[0], 0xAA);
        EXPECT_EQ(out[1], 0xAA);
    }
}

TEST(GetData, IntegerTwiceAnswersNoData)
{
    fake::Stmt s;
    IntTextResult(1);
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    SQLINTEGER v = 0;
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 1);
    // A fixed-size value is delivered whole by the first call, which leaves nothing for a second
    // one.
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_LONG, &v, 0, nullptr), SQL_NO_DATA);
}

TEST(Rowset, ColumnWiseRowsetsWithStatusAndCount)
{
    fake::Stmt s;
    IntTextResult(12);
    ASSERT_EQ(StmtSetOption(s.get(), SQL_ROWSET_SIZE, 5), SQL_SUCCESS);
    SQLINTEGER a[5];
    // With column-wise binding the buffer length, 8, is also the distance from one row's text to
    // the next.
    char b[5][8];
    SQLLEN la[5], lb[5];
    SQLUSMALLINT status[5];
    SQLULEN fetched = 0;
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_LONG, a, 0, la), 0);
    ASSERT_EQ(StmtBindCol(s.get(), 2, SQL_C_CHAR, b, 8, lb), 0);
    ASSERT_EQ(StmtSetAttr(s.get(), SQL_ATTR_ROW_STATUS_PTR, status, 0, 'A'), SQL_SUCCESS);
    ASSERT_EQ(StmtSetAttr(s.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0, 'A'), SQL_SUCCESS);
    int next = 1;
    // Twelve rows in rowsets of five. The short last rowset is still a success; the count and the
    // status array tell the caller which entries are filled.
    for (SQLULEN expect : {5u, 5u, 2u}) {
        ASSERT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_SUCCESS);
        ASSERT_EQ(fetched, expect);
        for (SQLULEN i = 0; i < 5; ++i) {
            if (i < expect) {
                EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
                EXPECT_EQ(a[i], next);
                EXPECT_EQ(std::string(b[i]), "row" + std::to_string(next));
                ++next;
            } else {
                EXPECT_EQ(status[i], SQL_ROW_NOROW);
            }
        }
    }
    // SQLGetData reads the first row of the rowset.
    SQLINTEGER v = 0;
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
    // The last rowset holds rows 11 and 12, and SQLGetData starts from its first row.
    EXPECT_EQ(v, 11);
    EXPECT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    // The end of the result also resets the caller's count, so the 2 of the previous rowset does
    // not linger.
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(s->exec->rowsFetched, 12u);
}

TEST(Rowset, RowWiseWithBindOffsetAndShortAgentBatches)
{
    fake::Stmt s;
    IntTextResult(7);
    // A rowset of 4 then takes more than one agent call, and a short answer must not be taken for
    // the end of the result.
    fake::g.maxShort = 2;  // the agent answers at most 2 rows per call
    // With row-wise binding, sizeof(Row) is the distance between rows for both the data and the
    // length pointers.
    struct Row {
        SQLINTEGER a;
        SQLLEN la;
        char b[10];
        SQLLEN lb;
    };
    Row rows[2][4] = {};  // the second set is reached through the bind offset
    SQLLEN offset = sizeof rows[0];
    // Integer attributes travel in the pointer argument itself; the offset attribute below passes
    // a real address.
    ASSERT_EQ(StmtSetAttr(s.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0, 'A'), SQL_SUCCESS);
    ASSERT_EQ(StmtSetAttr(s.get(), SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0, 'A'),
              SQL_SUCCESS);
    ASSERT_EQ(StmtSetAttr(s.get(), SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0, 'A'), SQL_SUCCESS);
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_LONG, &rows[0][0].a, 0, &rows[0][0].la), 0);
    ASSERT_EQ(StmtBindCol(s.get(), 2, SQL_C_CHAR, rows[0][0].b, 10, &rows[0][0].lb), 0);
    ASSERT_EQ(StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[1][i].a, i + 1);
        EXPECT_EQ(std::string(rows[1][i].b), "row" + std::to_string(i + 1));
        EXPECT_EQ(rows[1][i].lb, 4);
        EXPECT_EQ(rows[0][i].a, 0) << "nothing lands at the bound addresses themselves";
    }
    // The offset is read through its pointer at each fetch, so changing the variable is enough to
    // redirect the next rowset; nothing is bound again.
    offset = 0;
    SQLULEN fetched = 0;
    ASSERT_EQ(StmtExtendedFetch(s.get(), SQL_FETCH_NEXT, 0, &fetched, nullptr), SQL_SUCCESS);
    // Seven rows less the four already delivered. The third of them, row 7, therefore lands in
    // rows[0][2].
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(rows[0][2].a, 7);
}

TEST(Rowset, ColumnWiseDefaultTypeStepsByItsSize)
{
    fake::Stmt s;
    IntTextResult(3);
    ASSERT_EQ(StmtSetOption(s.get(), SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
    SQLINTEGER a[3] = {0, 0, 0};
    SQLLEN la[3];
    // Neither a C type nor a length is given, so the step between rows must come from the column's
    // own type: 4 bytes for an integer. With a step of 0 the three rows would all land in a[0].
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_DEFAULT, a, 0, la), 0);
    ASSERT_EQ(StmtExtendedFetch(s.get(), SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 3);
}

TEST(Rowset, ExtendedFetchAfterPartOfABlockIsASequenceError)
{
    fake::Stmt s;
    IntTextResult(10);
    // Leaves nine unread rows in the block, which is what makes the rowset fetch below out of
    // order.
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(StmtExtendedFetch(s.get(), SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1010);
    // The single-row fetch goes on where it was.
    SQLINTEGER v = 0;
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
    // Row 2 follows row 1, so the refused rowset fetch consumed nothing.
    EXPECT_EQ(v, 2);
}

TEST(Rowset, TemporaryStatusArrayThatCannotBeHadIsS1001)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address-space limit below does not combine with the sanitizer's shadow memory";
#else
    // This style starts the test program afresh for the child, so the address space measured below
    // does not depend on earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit holds for the whole process and cannot simply be raised again, so the body runs in
    // a child. Its exit code carries the result: 0 only when the fetch failed with ERR_S1001.
    EXPECT_EXIT(
        {
            fake::Stmt s;
            IntTextResult(3);
            s->cursor->rowsetSize = 0x7FFFFFFF;  // a 4 GiB status array
            // Room for 256 MiB more address space than the process holds.
            long pages = 0;
            if (FILE* f = fopen("/proc/self/statm", "r")) {
                // The first number in statm is the total size of the process in pages; it is
                // multiplied by 4096 below to get bytes.
                if (fscanf(f, "%ld", &pages) != 1)
                    pages = 0;
                fclose(f);
            }
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages) * 4096 + (256u << 20);
            setrlimit(RLIMIT_AS, &lim);
            SQLRETURN rc = StmtFetchScroll(s.get(), SQL_FETCH_NEXT, 0);
            _exit(rc == SQL_ERROR && s->error == ERR_S1001 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

TEST(Rowset, ARowThatDoesNotConvertIsInErrorAndTheOthersArrive)
{
    fake::Stmt s;
    fake::g.cols = {Col("T", SQL_VARCHAR, VT_CSTR, 20)};
    Cell a, b, c;
    a.bytes = "10";
    b.bytes = "not a number";
    c.bytes = "30";
    fake::g.rows = {{a}, {b}, {c}};
    ASSERT_EQ(StmtSetOption(s.get(), SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
    SQLINTEGER v[3] = {0, 0, 0};
    SQLLEN len[3];
    SQLUSMALLINT status[3];
    SQLULEN fetched = 0;
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_LONG, v, 0, len), 0);
    // One bad row among good ones makes the whole call a success with information. The bad row
    // still counts as fetched, and its status entry tells it apart.
    EXPECT_EQ(StmtExtendedFetch(s.get(), SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_22005));
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[2], 30);
    // Every row in error: the fetch fails.
    fake::g.rows = {{b}, {b}};
    // Both sides have to start over: the fake agent's read position here, and the statement's
    // fetch state by the reset that follows. The binding stays in place, which is why the
    // conversion fails again.
    fake::g.pos = 0;
    StmtFetchReset(s.get());
    EXPECT_EQ(StmtExtendedFetch(s.get(), SQL_FETCH_NEXT, 0, &fetched, status), SQL_ERROR);
    EXPECT_EQ(status[0], SQL_ROW_ERROR);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    // Only two rows came for a rowset of three, so the last entry is "no row" and not an error.
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
}

TEST(Rowset, DeletedRowDataColumnsAreLeftAlone)
{
    fake::Stmt s;
    fake::g.cols = {Col("B", SQL_BINARY, VT_BINARY, 4)};
    Cell c;
    c.bytes = "WXYZ";
    fake::g.rows = {{c}, {c}};
    ASSERT_EQ(StmtSetOption(s.get(), SQL_ROWSET_SIZE, 2), SQL_SUCCESS);
    char out[2][4] = {{'-', '-', '-', '-'}, {'-', '-', '-', '-'}};
    SQLLEN len[2] = {0, 0};
    ASSERT_EQ(StmtBindCol(s.get(), 1, SQL_C_BINARY, out, 4, len), 0);
    ASSERT_EQ(StmtExtendedFetch(s.get(), SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
    // The fetch has already filled both rows; clearing them shows which ones the second copy
    // writes.
    memset(out, '-', sizeof out);
    // Marks the second row as deleted directly in the cursor library's cache, since the fake agent
    // has no way to report a deleted row.
    s->cursor->rowsetCache->status[1] = SQL_ROW_DELETED;
    SQLUSMALLINT status[2];
    EXPECT_EQ(CopyRowsetToBindings(s.get(), status, 0, -1), SQL_SUCCESS);
    // The first row being filled again proves that the copy ran, so the untouched second row means
    // something.
    EXPECT_EQ(std::string(out[0], 4), "WXYZ");
    EXPECT_EQ(std::string(out[1], 4), "----") << "a deleted row's data column is left alone";
    EXPECT_EQ(status[1], SQL_ROW_DELETED);
}

TEST(Options, RowsetSizeCursorTypeAndMaxLength)
{
    fake::Stmt s;
    // The constructor leaves the statement executed, and in that state SQL_MAX_LENGTH is refused,
    // as the end of this test shows.
    s->state = StmtState::Allocated;
    EXPECT_EQ(StmtSetOption(s.get(), SQL_ROWSET_SIZE, 0), SQL_SUCCESS);
    // A size of 0 is taken as 1.
    EXPECT_EQ(s->cursor->rowsetSize, 1u);
    EXPECT_EQ(StmtSetOption(s.get(), SQL_ROWSET_SIZE, 500), SQL_SUCCESS_WITH_INFO);
    // The fake agent grants at most 100 and answers ERR_01S02; the cursor has to take over the
    // granted size, not the 500 asked for.
    EXPECT_EQ(s->cursor->rowsetSize, 100u);
    EXPECT_EQ(StmtSetOption(s.get(), SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    EXPECT_EQ(s->cursor->cursorType, static_cast<uint32_t>(SQL_CURSOR_STATIC));
    EXPECT_EQ(StmtSetOption(s.get(), SQL_CURSOR_TYPE, 9), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1024);
    EXPECT_EQ(StmtSetOption(s.get(), SQL_MAX_LENGTH, 100), SQL_SUCCESS_WITH_INFO);
    // A limit below 8192 is raised to 8192, and the caller is told with a warning.
    EXPECT_EQ(s->options[SO_MAX_LENGTH], 8192u);
    EXPECT_EQ(StmtSetOption(s.get(), SQL_MAX_LENGTH, 0), SQL_SUCCESS);
    // The fake agent does not support this option and answers ERR_S1C00. The caller sees a warning
    // rather than a failure, and reading the option back gives 0, not the 30 that never took
    // effect.
    EXPECT_EQ(StmtSetOption(s.get(), SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS_WITH_INFO);
    SQLULEN v = 99;
    EXPECT_EQ(StmtGetAttr(s.get(), SQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(StmtSetOption(s.get(), 4711, 1), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1092);
    s->state = StmtState::Executed;
    // The value itself would be acceptable; it is the executed state that makes the call fail.
    EXPECT_EQ(StmtSetOption(s.get(), SQL_MAX_LENGTH, 10000), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1011);
}

TEST(Options, RowsetSizeRefusedWhileTheBlockHasUnreadRows)
{
    fake::Stmt s;
    IntTextResult(10);
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    EXPECT_EQ(StmtSetOption(s.get(), SQL_ROWSET_SIZE, 5), SQL_SUCCESS_WITH_INFO);
    // The call only warns, so a caller has to look at the size to see that the old one still
    // holds.
    EXPECT_EQ(s->cursor->rowsetSize, 1u);
    // Reads the block to its end; with no unread rows left, the same option is accepted.
    while (StmtFetchOne(s.get()) == SQL_SUCCESS) {
    }
    EXPECT_EQ(StmtSetOption(s.get(), SQL_ROWSET_SIZE, 5), SQL_SUCCESS);
}

TEST(MaxLength, CutKeepsWholeCharacters)
{
    std::vector<ColDesc> cols = {Col("N", SQL_VARCHAR, VT_CSTR, 16), Col("W", SQL_WVARCHAR, VT_WSTR, 16),
                                 Col("B", SQL_VARBINARY, VT_LONGBINARY, 16)};
    Dataset ds{};
    ASSERT_EQ(DS_DefineFromDescs(cols.data(), 3, 1, &ds), 0);
    // Set by hand, as the fake agent's Fetch does: defining the dataset makes room for a row but
    // does not count it as present.
    ds.row_count = 1;
    // "ab" + U+00E9 (2 bytes) + U+1F600 (4 bytes): a cut at 3 or 5 bytes.
    const char narrow[] = "ab\xc3\xa9\xf0\x9f\x98\x80";
    // sizeof includes the terminator, which the cell needs because it is read back as a string.
    memcpy(DS_Cell(&ds.columns[0], 0), narrow, sizeof narrow);
    const std::u16string w = u"ab\U0001F600";
    memcpy(DS_Cell(&ds.columns[1], 0), w.c_str(), 2 * (w.size() + 1));
    DS_LongStore(&ds.columns[2], 0, "0123456789", 10);
    for (auto& c : {0, 1, 2})
        ds.columns[c].ind[0] = 0;
    // Five bytes fall inside the 4-byte character, which takes bytes 5 to 8 of the narrow text.
    // The cut moves back to byte 4, and the accented letter stays whole.
    SCR_CutToMaxLength(&ds, 5);
    EXPECT_STREQ(reinterpret_cast<char*>(DS_Cell(&ds.columns[0], 0)), "ab\xc3\xa9");
    // Wide text is cut by its UTF-8 length: "ab" + U+1F600 takes 6 bytes.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(DS_Cell(&ds.columns[1], 0))), u"ab");
    // Binary data has no characters to protect, so it is cut at exactly the limit.
    EXPECT_EQ(DS_LongGet(&ds.columns[2], 0).length, 5u);
    DS_Free(&ds);
}

TEST(Attributes, DescriptorHandlesAndPointers)
{
    fake::Stmt s;
    DescRecord ard{}, ird{};
    // Handles are plain numbers here. The attribute must return this number and not the address of
    // the record.
    ard.handle = 0x40001;
    ird.handle = 0x40003;
    s->curArd = &ard;
    s->ird = &ird;
    SQLHANDLE h = nullptr;
    SQLINTEGER len = 0;
    EXPECT_EQ(StmtGetAttr(s.get(), SQL_ATTR_APP_ROW_DESC, &h, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(h, reinterpret_cast<SQLHANDLE>(0x40001));
    EXPECT_EQ(len, SQL_IS_POINTER);
    EXPECT_EQ(StmtGetAttr(s.get(), SQL_ATTR_IMP_ROW_DESC, &h, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(h, reinterpret_cast<SQLHANDLE>(0x40003));
    // The implementation descriptor can be read but not replaced.
    EXPECT_EQ(StmtSetAttr(s.get(), SQL_ATTR_IMP_ROW_DESC, &h, 0, 'A'), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1092);
    EXPECT_EQ(StmtSetAttr(s.get(), SQL_ATTR_METADATA_ID, nullptr, 0, 'A'), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_S1C00);
    SQLULEN rows = 0;
    // Only checks that the attribute can be read; its value is not looked at.
    EXPECT_EQ(StmtGetAttr(s.get(), SQL_ATTR_ROW_NUMBER, &rows, 0, nullptr), SQL_SUCCESS);
}

}  // namespace

namespace {

// An implicit ARD linked into the fake statement.
struct WithArd {
    DescRecord ard{};
    // Enters the same record as the statement's own descriptor and as its current one, as if the
    // application had not assigned another.
    explicit WithArd(fake::Stmt& s)
    {
        ard.kind = DESC_ARD;
        ard.alloc = DESC_IMPLICIT;
        ard.stmt = s.get();
        s->ard = &ard;
        s->curArd = &ard;
    }
    // Frees the records hanging off the descriptor; the descriptor itself is a member and goes
    // with this object.
    ~WithArd() { DescDataRelease(&ard); }
};

TEST(ArdRecords, BindingKeepsTheArdInStep)
{
    fake::Stmt s;
    WithArd w(s);
    // The count leaves out record 0, which exists from the start.
    EXPECT_EQ(DescCountRecs(&w.ard), 0u);
    ASSERT_NE(DescGetRec(&w.ard, 0), nullptr) << "record 0 is always there";
    EXPECT_EQ(DescGetRec(&w.ard, 1), nullptr);
    SQLINTEGER v = 0;
    SQLLEN len = 0;
    // Binding column 3 on an empty descriptor has to create records 1 and 2 as well.
    ASSERT_EQ(StmtBindCol(s.get(), 3, SQL_C_LONG, &v, 0, &len), 0);
    EXPECT_EQ(DescCountRecs(&w.ard), 3u);
    const DescField* r3 = DescGetRec(&w.ard, 3);
    EXPECT_EQ(r3->conciseType, SQL_C_LONG);
    EXPECT_EQ(r3->dataPtr, &v);
    EXPECT_EQ(r3->octetLengthPtr, &len);
    // SQLBindCol has a single pointer for length and indicator, so both fields of the record get
    // it.
    EXPECT_EQ(r3->indicatorPtr, &len);
    EXPECT_EQ(DescGetRec(&w.ard, 2)->conciseType, SQL_C_DEFAULT) << "records appended on the way are defaults";
    // Index 0 although it is column 3: the list holds only bound columns, while the descriptor has
    // a record for each column up to the highest.
    EXPECT_EQ(s->fetch->binds[0].bufLen, 4) << "buffer length 0 of a fixed type is its size";
    // A null target unbinds and clears the data pointer.
    ASSERT_EQ(StmtBindCol(s.get(), 3, SQL_C_LONG, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(s->fetch->binds.empty());
    // Unbinding one column removes its binding but keeps its record; StmtUnbindCols below drops
    // the records too.
    EXPECT_EQ(DescGetRec(&w.ard, 3)->dataPtr, nullptr);
    ASSERT_EQ(StmtBindCol(s.get(), 2, SQL_C_LONG, &v, 0, &len), 0);
    StmtUnbindCols(s.get());
    EXPECT_EQ(DescCountRecs(&w.ard), 0u);
}

TEST(ArdRecords, ArdTypeAndNumericPrecisionComeFromTheRecord)
{
    fake::Stmt s;
    WithArd w(s);
    fake::g.cols = {Col("N", SQL_VARCHAR, VT_CSTR, 20)};
    Cell c;
    c.bytes = "123.456";
    fake::g.rows = {{c}};
    ASSERT_EQ(StmtFetchOne(s.get()), SQL_SUCCESS);
    char text[16];
    SQLLEN len = 0;
    // SQL_ARD_TYPE takes the C type from the column's descriptor record. There is none yet, so the
    // call fails, and it leaves the column unread for the second attempt.
    EXPECT_EQ(StmtGetData(s.get(), 1, SQL_ARD_TYPE, text, sizeof text, &len), SQL_ERROR);
    EXPECT_EQ(s->error, ERR_07009);
    // Adds the record without binding the column: it supplies only type, precision and scale,
    // while the target comes from the call.
    ASSERT_EQ(DescGrowRecs(&w.ard, 1), 0);
    DescField* rec = DescGetRec(&w.ard, 1);
    rec->conciseType = SQL_C_NUMERIC;
    rec->precision = 6;
    rec->scale = 2;
    SQL_NUMERIC_STRUCT num{};
    // Accepts a warning as well, because the third decimal is lost at scale 2.
    ASSERT_TRUE(SQL_SUCCEEDED(StmtGetData(s.get(), 1, SQL_ARD_TYPE, &num, sizeof num, &len)));
    EXPECT_EQ(num.precision, 6);
    EXPECT_EQ(num.scale, 2);
    // The magnitude is stored with its lowest byte first: 57 + 48 * 256 = 12345. The value 12345.6
    // is cut, not rounded up to 12346.
    EXPECT_EQ(num.val[0] | (num.val[1] << 8), 12345) << "123.456 at scale 2";
}

}  // namespace

}  // namespace fetch_test
