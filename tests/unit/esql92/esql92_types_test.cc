// Data types: what describe reports, the buffer layouts of fetch and
// parameters byte for byte, values that read back exactly, literals, widths.
#include <cmath>

#include "esql_fixture.h"

namespace esql92_types_test {

using namespace esqltest;

namespace {

// Two tests depend on this column order: the expected list of the describe test and the parameter
// list of the layout test follow it one to one. c_nn has to stay last, since both treat the last
// column as the one that is NOT NULL.
const char* kAllTypes =
    "CREATE TABLE PUB.alltypes (c_char CHARACTER(10), c_char1 CHARACTER, c_vc VARCHAR(40), "
    "c_num NUMERIC(10,2), c_dec DECIMAL(5), c_int INTEGER, c_si SMALLINT, c_ti TINYINT, c_bi BIGINT, "
    "c_real REAL, c_float FLOAT, c_dbl DOUBLE PRECISION, c_date DATE, c_time TIME, c_ts TIMESTAMP, "
    "c_bit BIT, c_bin BINARY(8), c_vbin VARBINARY(100), c_nn INTEGER NOT NULL)";

// Describe is compared with the declaration, column by column, and then the table is reached
// through several spellings of its name. The table stays empty, as describe needs no rows.
TEST_F(EsqlTest, DescribeReportsEveryDeclaredType)
{
    c.Ok(kAllTypes);
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("SELECT * FROM alltypes", &cur)) << c.ca.sqlerrm;
    std::vector<Col> cols = c.Describe(cur);
    // length is the size of the fetch buffer in bytes, precision the declared or natural width.
    // CHARACTER(10) gives 11 and 10, one byte more for the closing zero; NUMERIC(10,2) gives 13
    // and DECIMAL(5) gives 8, three more than the precision. CHARACTER without a length counts as
    // one character, and DECIMAL is reported with the type code of NUMERIC.
    struct Want {
        const char* name;
        int32_t type;
        uint32_t length, precision;
        int16_t scale;
    } want[] = {
        {"c_char", 1, 11, 10, 0}, {"c_char1", 1, 2, 1, 0},     {"c_vc", 12, 41, 40, 0},  {"c_num", 2, 13, 10, 2},
        {"c_dec", 2, 8, 5, 0},    {"c_int", 4, 4, 10, 0},      {"c_si", 5, 2, 5, 0},     {"c_ti", -6, 1, 3, 0},
        {"c_bi", -8, 8, 19, 0},   {"c_real", 7, 4, 7, 0},      {"c_float", 8, 8, 15, 0}, {"c_dbl", 8, 8, 15, 0},
        {"c_date", 91, 4, 10, 0}, {"c_time", 92, 6, 8, 0},     {"c_ts", 93, 10, 23, 3},  {"c_bit", -7, 1, 1, 0},
        {"c_bin", -2, 8, 8, 0},   {"c_vbin", -3, 100, 100, 0}, {"c_nn", 4, 4, 10, 0},
    };
    // This has to stop the test on a mismatch, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(std::size(want), cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_TRUE(cols[i].named);
        EXPECT_EQ(want[i].name, cols[i].name);
        EXPECT_EQ(want[i].type, cols[i].type);
        EXPECT_EQ(want[i].length, cols[i].length);
        EXPECT_EQ(want[i].precision, cols[i].precision);
        EXPECT_EQ(want[i].scale, cols[i].scale);
        // Only the last column, c_nn, is declared NOT NULL and reports 0.
        EXPECT_EQ(i + 1 == cols.size() ? 0u : 1u, cols[i].nullable);
        EXPECT_EQ(1, cols[i].updatable);
    }
    // The same columns, named through the schema in every spelling.
    for (const char* q : {"SELECT c_vc FROM PUB.alltypes", "SELECT c_vc FROM \"PUB\".\"ALLTYPES\"",
                          "SELECT ALLTYPES.C_VC FROM alltypes", "SELECT a.c_vc FROM pub.alltypes a"}) {
        // The table was created in lower case, so the quoted "ALLTYPES" shows that names match
        // without regard to case even inside quotes. Type and precision must be those of the
        // column whichever way it was named.
        ASSERT_EQ(0, c.Prepare(q, &cur)) << q << ": " << c.ca.sqlerrm;
        std::vector<Col> one = c.Describe(cur);
        ASSERT_EQ(1u, one.size()) << q;
        EXPECT_EQ(12, one[0].type) << q;
        EXPECT_EQ(40u, one[0].precision) << q;
    }
}

// Type, width, name and value of each expression are checked against a single row, so aggregates
// and plain expressions alike give one value to compare.
TEST_F(EsqlTest, DescribeOfExpressionsGivesTypesAndNoName)
{
    c.Ok("CREATE TABLE t (k INTEGER, n NUMERIC(10,2), f FLOAT, v VARCHAR(40), d DATE)");
    c.Ok("INSERT INTO t VALUES (1, 2.5, 0.5, 'abc', '2024-01-31')");
    // Widths follow from the operands: v || 'xy' is 40 + 2 = 42, and the CASE takes its longer
    // branch, 'yes', for 3. Arithmetic with a NUMERIC column widens to precision 32 and keeps
    // scale 2, so 2.5 * 2 reads "5.00". The scalar subquery is described as VARCHAR of the
    // greatest width although it selects an integer.
    struct Case {
        const char* expr;
        int32_t type;
        uint32_t precision;
        int16_t scale;
        const char* name;  // nullptr: no name
        const char* value;
    } cases[] = {
        {"COUNT(*)", 4, 10, 0, nullptr, "1"},
        {"k + 1", 4, 10, 0, nullptr, "2"},
        {"n * 2", 2, 32, 2, nullptr, "5.00"},
        {"k + n", 2, 32, 2, nullptr, "3.50"},
        {"f / 2", 8, 15, 0, nullptr, "0.25"},
        {"1", 4, 10, 0, nullptr, "1"},
        {"-7", 4, 10, 0, nullptr, "-7"},
        {"1.25", 2, 3, 2, nullptr, "1.25"},
        {"'abcd'", 12, 4, 0, nullptr, "abcd"},
        {"cast(null as varchar(20))", 12, 20, 0, nullptr, "NULL"},
        {"cast (null as varchar)", 12, TPE_MAX_WIDTH, 0, nullptr, "NULL"},
        {"CAST(k AS SMALLINT)", 5, 5, 0, nullptr, "1"},
        {"cast(n as numeric(12,3))", 2, 12, 3, nullptr, "2.500"},
        {"max(v)", 12, 40, 0, nullptr, "abc"},
        {"sum(k)", 4, 10, 0, nullptr, "1"},
        {"avg(k)", 8, 15, 0, nullptr, "1"},
        {"upper(v)", 12, 40, 0, nullptr, "ABC"},
        {"v || 'xy'", 12, 42, 0, nullptr, "abcxy"},
        {"CASE WHEN k > 0 THEN 'yes' ELSE 'no' END", 12, 3, 0, nullptr, "yes"},
        {"k AS alias", 4, 10, 0, "alias", "1"},
        {"k + 1 plus", 4, 10, 0, "plus", "2"},
        {"t.k", 4, 10, 0, "k", "1"},
        {"PUB.t.k", 4, 10, 0, "k", "1"},
        {"d", 91, 10, 0, "d", "2024-01-31"},
        {"(SELECT max(k) FROM t)", 12, TPE_MAX_WIDTH, 0, nullptr, "1"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.expr);
        std::string sql = std::string("SELECT ") + cs.expr + " FROM t";
        tpe_cursor_t cur;
        ASSERT_EQ(0, c.Prepare(sql, &cur)) << c.ca.sqlerrm;
        std::vector<Col> cols = c.Describe(cur);
        ASSERT_EQ(1u, cols.size());
        EXPECT_EQ(cs.type, cols[0].type);
        EXPECT_EQ(cs.precision, cols[0].precision);
        EXPECT_EQ(cs.scale, cols[0].scale);
        // A bare column, qualified or not, carries its own name and an alias carries the alias;
        // other expressions must be flagged as unnamed.
        EXPECT_EQ(cs.name != nullptr, cols[0].named);
        if (cs.name) {
            EXPECT_EQ(cs.name, cols[0].name);
        }
        // The statement is run afresh through Scalar, so the described scale is also seen in the
        // text: CAST(n AS NUMERIC(12,3)) turns 2.5 into "2.500".
        EXPECT_EQ(cs.value, c.Scalar(sql));
    }
}

// A descriptor with too few entries is no error: the call returns 0 and count becomes the needed
// number, negated. The caller then allocates that many and describes again.
TEST_F(EsqlTest, DescribeGrowsTooSmallDescriptorAndDescribesParameters)
{
    c.Ok("CREATE TABLE t (a INTEGER, b VARCHAR(10), c DATE, d NUMERIC(8,3))");
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("SELECT a, b, c FROM t WHERE d > ? AND b LIKE ? AND ? = c AND a IN (?, ?) AND upper(b) = ?",
                           &cur));
    // One entry for three result columns, hence -3.
    PRO_SQLDA* da = PRO_SQLDA_Allocate(1, TPE_DA_OUTPUT);
    ASSERT_EQ(0, tpe_sqldescribe(c.tm, c.db, cur, da, &c.ca));
    EXPECT_EQ(-3, da->count);
    PRO_SQLDA_Deallocate(da);

    da = PRO_SQLDA_Allocate(1, TPE_DA_INPUT);
    ASSERT_EQ(0, tpe_sqldescribe_input(c.tm, c.db, cur, da, &c.ca));
    // The statement has six markers and the descriptor one entry. It is freed and a larger one
    // allocated; a count below zero means the entries are not to be read.
    ASSERT_EQ(-6, da->count);
    PRO_SQLDA_Deallocate(da);
    da = PRO_SQLDA_Allocate(6, TPE_DA_INPUT);
    ASSERT_EQ(0, tpe_sqldescribe_input(c.tm, c.db, cur, da, &c.ca));
    ASSERT_EQ(6, da->count);
    // In marker order: d is NUMERIC, b VARCHAR, c DATE although its marker stands on the left of
    // the comparison, both members of the IN list take the INTEGER of a, and the comparison with
    // upper(b) is VARCHAR.
    int32_t want[] = {2, 12, 91, 4, 4, 12};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(want[i], da->cols[i].type) << i;
    // Scale and precision come from the column compared with, here d NUMERIC(8,3) and then b
    // VARCHAR(10).
    EXPECT_EQ(3, da->cols[0].scale);
    EXPECT_EQ(10u, da->cols[1].precision);
    EXPECT_EQ(TPE_MAX_WIDTH, da->cols[5].precision);  // an expression: unknown, VARCHAR
    uint32_t count = 0;
    EXPECT_EQ(0, PRO_SQLDA_Get_DA_Attribute_dh_u32_t(da, TPE_DA_COUNT, &count, &c.ca));
    EXPECT_EQ(6u, count);
    PRO_SQLDA_Deallocate(da);

    // INSERT and UPDATE parameters take the types of their columns.
    ASSERT_EQ(0, c.Prepare("INSERT INTO PUB.t (d, a) VALUES (?, ?)", &cur));
    da = PRO_SQLDA_Allocate(2, TPE_DA_INPUT);
    ASSERT_EQ(0, tpe_sqldescribe_input(c.tm, c.db, cur, da, &c.ca));
    // The order is that of the column list (d, a), not that of the table: NUMERIC comes first,
    // INTEGER second.
    EXPECT_EQ(2, da->cols[0].type);
    EXPECT_EQ(4, da->cols[1].type);
    ASSERT_EQ(0, c.Prepare("UPDATE t SET c = ?, b = ? WHERE a = ?", &cur));
    ASSERT_EQ(0, tpe_sqldescribe_input(c.tm, c.db, cur, da, &c.ca));
    // The descriptor with two entries is used again for a statement with three parameters, so the
    // count turns negative once more, even though the previous describe had filled it.
    EXPECT_EQ(-3, da->count);
    PRO_SQLDA_Deallocate(da);
}

// Takes ints so that character literals and values up to 0xFF can stand in one list; each is
// reduced to one byte. An empty list gives an empty buffer, used below for elements that are NULL.
std::vector<unsigned char> Bytes(std::initializer_list<int> b)
{
    std::vector<unsigned char> v;
    for (int x : b)
        v.push_back(static_cast<unsigned char>(x));
    return v;
}

// Values go in through parameter buffers and are compared as raw bytes after a fetch, so both
// directions of each layout are fixed. The expected bytes are little-endian: the year 2024 is
// 0x07E8 and appears as E8 07.
TEST_F(EsqlTest, BufferLayoutsByteForByte)
{
    c.Ok(kAllTypes);
    // Two rows through one array execute: values, then all NULL (c_nn aside).
    std::string padded = "9007199254740993";
    // Fifteen blanks before the sixteen digits make 31 characters, which with the closing zero
    // fill the 32-byte buffer. The number is one a double cannot represent, so a detour through
    // floating point would change it.
    padded.insert(0, 31 - padded.size(), ' ');
    // One entry per column of kAllTypes, each with two rows. Element 1 is marked NULL, except for
    // the date, where the zero bytes themselves mean NULL, and c_nn, whose 7 and 8 give the order
    // for the fetch. Binary values start with a four-byte length: {3, 0, 0, 0} is followed by
    // three bytes, and {0, 0, 0, 0} is an empty value, which is not NULL.
    std::vector<Param> ps{
        Param::Text({"abc", ""}, 11).Null(1),
        Param::Text({"z", ""}, 2, TPE_TYPE_CHARACTER).Null(1),
        Param::Text({"h\xc3\xa9llo", ""}, 41).Null(1),
        Param::Text({"12.5", ""}, 20).Null(1),
        Param::Text({"-99999", ""}, 20).Null(1),
        Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {-123456, 0}).Null(1),
        Param::Fixed<int16_t>(TPE_TYPE_SMALLINT, {-2, 0}).Null(1),
        Param::Fixed<int8_t>(TPE_TYPE_TINYINT, {-5, 0}).Null(1),
        Param::Text({padded, ""}, 32).Null(1),
        Param::Fixed<float>(TPE_TYPE_REAL, {1.5f, 0}).Null(1),
        Param::Fixed<double>(TPE_TYPE_FLOAT, {0.1, 0}).Null(1),
        Param::Fixed<double>(TPE_TYPE_FLOAT, {-2.25, 0}).Null(1),
        Param::Raw(TPE_TYPE_DATE, 4, {Bytes({0xE8, 0x07, 2, 29}), Bytes({0, 0, 0, 0})}),  // 0000-00-00 is NULL
        Param::Raw(TPE_TYPE_TIME, 6, {Bytes({23, 59, 58, 0, 0, 0}), Bytes({0, 0, 0, 0, 0, 0})}).Null(1),
        Param::Raw(TPE_TYPE_TIMESTAMP, 10, {Bytes({0xE8, 0x07, 1, 31, 10, 20, 30, 0, 123, 0}), Bytes({})}).Null(1),
        Param::Fixed<uint8_t>(TPE_TYPE_BIT, {1, 0}).Null(1),
        Param::Raw(TPE_TYPE_BINARY, TPE_BINARY_SLOT, {Bytes({3, 0, 0, 0, 1, 2, 0xFF}), Bytes({})}).Null(1),
        Param::Raw(TPE_TYPE_VARBINARY, TPE_BINARY_SLOT, {Bytes({0, 0, 0, 0}), Bytes({})}).Null(1),
        Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {7, 8}),
    };
    // Builds as many markers as there are parameters, so the statement follows the list above.
    std::string marks;
    for (size_t i = 0; i < ps.size(); ++i)
        marks += i ? ", ?" : "?";
    c.Ok("INSERT INTO alltypes VALUES (" + marks + ")", ps);
    EXPECT_EQ(2u, c.ca.sqlrows_affected);

    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("SELECT * FROM alltypes ORDER BY c_nn", &cur));
    std::vector<Col> cols = c.Describe(cur);
    ASSERT_EQ(0, c.Open(cur)) << c.ca.sqlerrm;
    uint32_t got = 0;
    // Three rows are asked for and two exist: the fetch reports the end of the data together with
    // the rows it did deliver, so got must be looked at even when the code is TPE_NOT_FOUND.
    ASSERT_EQ(TPE_NOT_FOUND, c.FetchBlock(cur, cols, 3, &got)) << c.ca.sqlerrm;
    ASSERT_EQ(2u, got);
    // Each column is one array with a fixed distance of elem bytes between rows. Only the first n
    // bytes are compared, as a text or binary value may be shorter than its element.
    auto elem = [&](size_t col, size_t row, size_t n) {
        const unsigned char* p = cols[col].data.data() + row * cols[col].elem;
        return std::vector<unsigned char>(p, p + n);
    };
    EXPECT_EQ(Bytes({'a', 'b', 'c', 0}), elem(0, 0, 4));
    EXPECT_EQ(Bytes({'z', 0}), elem(1, 0, 2));
    EXPECT_EQ(Bytes({'h', 0xC3, 0xA9, 'l', 'l', 'o', 0}), elem(2, 0, 7));
    // NUMERIC is compared as text; the 12.5 that was sent comes back with the scale of the column,
    // two digits.
    EXPECT_EQ("12.50", CellText(cols[3], 0));
    EXPECT_EQ("-99999", CellText(cols[4], 0));
    // -123456 is 0xFFFE1DC0 in two's complement, stored with the low byte first.
    EXPECT_EQ(Bytes({0xC0, 0x1D, 0xFE, 0xFF}), elem(5, 0, 4));
    EXPECT_EQ(Bytes({0xFE, 0xFF}), elem(6, 0, 2));
    EXPECT_EQ(Bytes({0xFB}), elem(7, 0, 1));
    EXPECT_EQ(Bytes({0x01, 0, 0, 0, 0, 0, 0x20, 0}), elem(8, 0, 8));  // 2^53 + 1, exact
    EXPECT_EQ("9007199254740993", CellText(cols[8], 0));
    // 1.5f has the bit pattern 0x3FC00000.
    EXPECT_EQ(Bytes({0, 0, 0xC0, 0x3F}), elem(9, 0, 4));
    double d;
    // Copied out rather than cast, since the byte buffer need not be aligned for a double. The
    // temporary vector lives until the end of the statement, long enough for the copy.
    memcpy(&d, elem(10, 0, 8).data(), 8);
    EXPECT_EQ(0.1, d);
    memcpy(&d, elem(11, 0, 8).data(), 8);
    EXPECT_EQ(-2.25, d);
    EXPECT_EQ(Bytes({0xE8, 0x07, 2, 29}), elem(12, 0, 4));
    EXPECT_EQ(Bytes({23, 59, 58, 0, 0, 0}), elem(13, 0, 6));
    EXPECT_EQ(Bytes({0xE8, 0x07, 1, 31, 10, 20, 30, 0, 123, 0}), elem(14, 0, 10));
    EXPECT_EQ(Bytes({1}), elem(15, 0, 1));
    EXPECT_EQ(Bytes({3, 0, 0, 0, 1, 2, 0xFF}), elem(16, 0, 7));
    // A length of zero, with an indicator of 0 checked below: the empty binary value is kept apart
    // from NULL.
    EXPECT_EQ(Bytes({0, 0, 0, 0}), elem(17, 0, 4));
    EXPECT_EQ(Bytes({7, 0, 0, 0}), elem(18, 0, 4));
    for (size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(0, cols[i].ind[0]) << i;
        // The indicator is -1 for NULL and 0 for a value. In row 1 only the last column, c_nn, has
        // a value.
        EXPECT_EQ(i + 1 == cols.size() ? 0 : -1, cols[i].ind[1]) << i;
    }
}

// A client that fetches a row and then looks it up by those values must find it again. Each column
// holds different values in its two rows, so a match has to return exactly the key of the row the
// value came from.
TEST_F(EsqlTest, FetchedValuesSentBackAsParametersCompareEqual)
{
    c.Ok("CREATE TABLE t (k INTEGER, v VARCHAR(20), n NUMERIC(12,2), n0 NUMERIC(18), r REAL, f FLOAT, "
         "b BIGINT, d DATE, tm TIME, ts TIMESTAMP, bin VARBINARY(10), s SMALLINT, bt BIT)");
    // Values that are easily damaged on the way: a trailing blank, an 18-digit number and a BIGINT
    // beyond the exact range of a double, and 3.3 in a REAL, which has no exact binary form and
    // matches only if both sides were rounded alike. Row 2 adds the empty string, empty binary and
    // the first and last dates.
    c.Ok("INSERT INTO t VALUES (1, 'a b ', 1234567.89, 123456789012345678, 3.3, 0.30000000000000004, "
         "-9223372036854775807, '2024/02/29', '23:59:59', '2024/01/31 10:20:30:005', X'00FF10', -32768, 1)");
    c.Ok("INSERT INTO t VALUES (2, '', 0.01, 0, -1e-3, 1e300, 0, '0001-01-01', '00:00:00', "
         "'9999-12-31 23:59:59.999', X'', 32767, 0)");
    c.Commit();
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare("SELECT * FROM t ORDER BY k", &cur));
    std::vector<Col> cols = c.Describe(cur);
    ASSERT_EQ(0, c.Open(cur));
    uint32_t got;
    ASSERT_EQ(TPE_NOT_FOUND, c.FetchBlock(cur, cols, 10, &got));
    ASSERT_EQ(2u, got);
    // Starts at 1 because column 0 is k, the key each lookup has to return.
    for (size_t col = 1; col < cols.size(); ++col) {
        for (uint32_t row = 0; row < got; ++row) {
            const Col& cc = cols[col];
            const unsigned char* p = cc.data.data() + row * cc.elem;
            // The agent's parameter form of the fetched value.
            Param prm;
            // NUMERIC and BIGINT go back as decimal text. The other types go back in the form in
            // which they were fetched, binary values including their length prefix.
            switch (cc.type) {
            case TPE_TYPE_NUMERIC:
            case TPE_TYPE_BIGINT:
                prm = Param::Text({CellText(cc, row)});
                break;
            case TPE_TYPE_VARCHAR:
                // The text is read up to its closing zero, while the buffer width stays that of
                // the fetched column.
                prm = Param::Text({reinterpret_cast<const char*>(p)}, cc.elem);
                break;
            case TPE_TYPE_BINARY:
            case TPE_TYPE_VARBINARY:
                prm = Param::Raw(cc.type, cc.elem, {std::vector<unsigned char>(p, p + cc.elem)});
                break;
            default:
                prm = Param::Raw(cc.type, cc.elem, {std::vector<unsigned char>(p, p + cc.elem)});
            }
            std::string sql = "SELECT k FROM t WHERE " + cc.name + " = ?";
            // Rows were fetched in the order of k, which starts at 1, so row 0 must be found as
            // "1".
            EXPECT_EQ(std::to_string(row + 1), c.Scalar(sql, {prm}))
                << cc.name << " row " << row << " value " << CellText(cc, row);
        }
    }
}

// Date and time literals are converted according to the column they are stored in or compared
// with. The slash form separates milliseconds with a colon, the ISO form with a point, and both
// must reach the same value.
TEST_F(EsqlTest, DateTimeLiteralsInProgressAndIsoForms)
{
    c.Ok("CREATE TABLE t (k INTEGER, d DATE, tm TIME, ts TIMESTAMP, v VARCHAR(30))");
    c.Ok("INSERT INTO t VALUES (1, '2024/01/31', '10:20:30', '2024/01/31 10:20:30:005', '2024/01/31')");
    // The columns are listed in another order than in the table, so a literal has to be matched to
    // its column by name and not by position. '2024-2-1' is accepted without leading zeros, and .5
    // is half a second, read back as .500.
    c.Ok("INSERT INTO t (ts, d, k, v) VALUES ('2024-02-01 08:00:00.5', '2024-2-1', 2, '2024-02-01')");
    c.Ok("UPDATE t SET tm = '08:00:00' WHERE k = 2");
    EXPECT_EQ((Rows{{"1", "2024-01-31", "10:20:30", "2024-01-31 10:20:30.005", "2024/01/31"},
                    {"2", "2024-02-01", "08:00:00", "2024-02-01 08:00:00.500", "2024-02-01"}}),
              c.Query("SELECT k, d, tm, ts, v FROM t ORDER BY k"));
    // The literal may stand on either side of the comparison, in BETWEEN or in an IN list. The
    // timestamp in the "less than" case equals that of row 2, which is therefore not found.
    struct Case {
        const char* where;
        const char* keys;
    } cases[] = {
        {"d = '2024/01/31'", "1"},
        {"d = '2024-01-31'", "1"},
        {"'2024/02/01' = d", "2"},
        {"d > '2024/01/31'", "2"},
        {"d BETWEEN '2024/01/01' AND '2024/01/31'", "1"},
        {"d IN ('2024/02/01', '2023/01/01')", "2"},
        {"ts = '2024/01/31 10:20:30:005'", "1"},
        {"ts = '2024-01-31 10:20:30.005'", "1"},
        {"ts < '2024/02/01 08:00:00:500'", "1"},
        {"t.tm = '10:20:30'", "1"},
        {"v = '2024/01/31'", "1"},  // character data is left as written
        {"v = '2024-01-31'", ""},
    };
    // The keys found are strung together, so an empty string stands for no row.
    for (const Case& cs : cases) {
        Rows r = c.Query(std::string("SELECT k FROM t WHERE ") + cs.where + " ORDER BY k");
        std::string keys;
        for (auto& row : r)
            keys += row[0];
        EXPECT_EQ(cs.keys, keys) << cs.where;
    }
}

// Too long, out of range and malformed values each have their own code and SQLSTATE. The refused
// cases come first and must leave the table empty for the check at the end.
TEST_F(EsqlTest, ValuesOutsideTheColumnAreRefusedNeverCut)
{
    c.Ok("CREATE TABLE t (v VARCHAR(5), c CHARACTER(2), b VARBINARY(3), s SMALLINT, i INTEGER, n NUMERIC(4,1), "
         "d DATE)");
    // Widths count bytes: three two-byte characters are 6 bytes and too long for VARCHAR(5).
    // NUMERIC(4,1) ends at 999.9, so 1000.0 is out of range. 2023 has no 29 February, and the raw
    // date has month 13. The long names have 33 characters and are refused for tables, columns and
    // indexes alike.
    struct Case {
        std::string sql;
        std::vector<Param> params;
        int32_t code;
        const char* state;
    } cases[] = {
        {"INSERT INTO t (v) VALUES ('abcdef')", {}, TPE_E_TOO_LONG, "22001"},
        {"INSERT INTO t (v) VALUES (?)", {Param::Text({"abcdef"})}, TPE_E_TOO_LONG, "22001"},
        {"INSERT INTO t (v) VALUES (?)", {Param::Text({"\xc3\xa9\xc3\xa9\xc3\xa9"})}, TPE_E_TOO_LONG, "22001"},
        {"UPDATE t SET c = 'xyz'", {}, 0, "00000"},  // no row to update: nothing checked
        {"INSERT INTO t (c) VALUES ('xyz')", {}, TPE_E_TOO_LONG, "22001"},
        {"INSERT INTO t (b) VALUES (X'01020304')", {}, TPE_E_TOO_LONG, "22001"},
        {"INSERT INTO t (b) VALUES (?)",
         {Param::Raw(TPE_TYPE_VARBINARY, 16, {Bytes({4, 0, 0, 0, 1, 2, 3, 4})})},
         TPE_E_TOO_LONG,
         "22001"},
        {"INSERT INTO t (s) VALUES (?)", {Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {70000})}, TPE_E_RANGE, "22003"},
        {"INSERT INTO t (i) VALUES (?)", {Param::Text({"12x"})}, TPE_E_NUMBER, "22018"},
        {"INSERT INTO t (n) VALUES (?)", {Param::Text({"1000.0"})}, TPE_E_RANGE, "22003"},
        {"INSERT INTO t (d) VALUES (?)", {Param::Text({"2023-02-29"})}, TPE_E_DATETIME, "22007"},
        {"INSERT INTO t (d) VALUES (?)",
         {Param::Raw(TPE_TYPE_DATE, 4, {Bytes({0xE7, 0x07, 13, 1})})},
         TPE_E_DATETIME,
         "22007"},
        {"CREATE TABLE w (v VARCHAR(40000))", {}, TPE_E_SYNTAX, "42000"},
        {"CREATE TABLE w (n NUMERIC(5,6))", {}, TPE_E_SYNTAX, "42000"},
        {"CREATE TABLE a23456789012345678901234567890123 (n INTEGER)", {}, TPE_E_SYNTAX, "42000"},
        {"CREATE TABLE w (a23456789012345678901234567890123 INTEGER)", {}, TPE_E_SYNTAX, "42000"},
        {"CREATE INDEX a23456789012345678901234567890123 ON t (v)", {}, TPE_E_SYNTAX, "42000"},
    };
    for (Case& cs : cases) {
        EXPECT_EQ(cs.code, c.Exec(cs.sql, cs.params)) << cs.sql << ": " << c.ca.sqlerrm;
        EXPECT_STREQ(cs.state, c.ca.sqlstate) << cs.sql;
    }
    // Values at the limit go in whole; numbers are rounded to the scale.
    c.Ok("INSERT INTO t (v, c, b, n) VALUES ('abcde', 'xy', X'010203', ?)", {Param::Text({"999.94"})});
    // Two two-byte characters and a "z" make exactly five bytes, the full width of the column.
    c.Ok("INSERT INTO t (v) VALUES (?)", {Param::Text({"\xc3\xa9\xc3\xa9z"})});
    // Only the two accepted rows are there. 999.94 was rounded to one decimal and so still fits
    // NUMERIC(4,1).
    EXPECT_EQ((Rows{{"abcde", "xy", "0x010203", "999.9"}, {"\xc3\xa9\xc3\xa9z", "NULL", "NULL", "NULL"}}),
              c.Query("SELECT v, c, b, n FROM t ORDER BY v"));
}

// Calls the conversion to text directly on hand-made buffers; no connection is needed, hence TEST
// without the fixture.
TEST(EsqlValueText, NumbersAsPlainDecimalText)
{
    // Builds a numeric slot: the tag in byte 0, 'I' for an integer or 'D' for a double, the scale
    // in byte 1 and the value from byte 8. Eight bytes are copied from v whatever its type, so
    // callers must pass an eight-byte type, which is why the cases write int64_t{12} and not 12.
    auto slot = [](char tag, int scale, auto v) {
        std::vector<unsigned char> s(TPE_NUMERIC_SLOT, 0);
        s[0] = static_cast<unsigned char>(tag);
        s[1] = static_cast<unsigned char>(scale);
        memcpy(s.data() + 8, &v, 8);
        return s;
    };
    // size includes the closing zero: "12345.50" has eight characters, fits in 9 and is refused at
    // 8. Negative zero loses its sign, and an unknown tag is refused. The scale is a minimum for
    // doubles: 1.235 with scale 2 keeps its third digit.
    struct Case {
        int32_t type;
        std::vector<unsigned char> src;
        int32_t size;
        const char* text;  // nullptr: refused
    } cases[] = {
        {TPE_TYPE_NUMERIC, slot('I', 2, int64_t{12}), 30, "12.00"},
        {TPE_TYPE_NUMERIC, slot('I', 0, int64_t{-5}), 30, "-5"},
        {TPE_TYPE_NUMERIC, slot('D', 2, 12.5), 30, "12.50"},
        {TPE_TYPE_NUMERIC, slot('D', 2, -0.0), 30, "0.00"},
        {TPE_TYPE_NUMERIC, slot('D', 0, 1e20), 30, "100000000000000000000"},
        {TPE_TYPE_NUMERIC, slot('D', 2, 1.235), 30, "1.235"},  // more digits only when needed to read back
        {TPE_TYPE_NUMERIC, slot('D', 3, 0.000123), 30, "0.000123"},
        {TPE_TYPE_NUMERIC, slot('D', 2, 12345.5), 9, "12345.50"},
        {TPE_TYPE_NUMERIC, slot('D', 2, 12345.5), 8, nullptr},
        {TPE_TYPE_NUMERIC, slot('X', 2, 1.0), 30, nullptr},
        {TPE_TYPE_BIGINT, slot('I', 0, int64_t{0}), 30, "0"},
    };
    for (const Case& cs : cases) {
        char out[64];
        const unsigned char* src = cs.src.data();
        int32_t len = TPE_NUMERIC_SLOT;
        // The BIGINT case replaces its slot by a plain eight-byte integer with the smallest value,
        // whose magnitude has no positive counterpart in 64 bits. Of that table row only type and
        // size are used.
        int64_t big = INT64_MIN;
        if (cs.type == TPE_TYPE_BIGINT) {
            src = reinterpret_cast<const unsigned char*>(&big);
            len = 8;
        }
        int32_t n = tpe_value_to_text(cs.type, len, src, "", 1, cs.size, out);
        if (cs.type == TPE_TYPE_BIGINT) {
            EXPECT_STREQ("-9223372036854775808", out);
            continue;
        }
        if (!cs.text) {
            // A refusal returns -1 and leaves an empty string, so no partial number can be taken
            // for the result.
            EXPECT_EQ(-1, n);
            EXPECT_STREQ("", out);
        } else {
            EXPECT_STREQ(cs.text, out);
            // The return value is the length of the text without the closing zero.
            EXPECT_EQ(static_cast<int32_t>(strlen(cs.text)), n);
        }
    }
}

}  // namespace

}  // namespace esql92_types_test
