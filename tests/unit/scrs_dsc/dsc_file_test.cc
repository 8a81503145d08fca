// The stored-dataset file format: every value type written and read back,
// the exact bytes of the encodings, appends, and reads that refuse damaged
// files.
#include <unistd.h>

#include <vector>

#include "ds_fixture.h"

namespace dsc_file_test {

using namespace dst;

namespace {

struct Files {
    FILE* data;
    FILE* index;
    Files()
    {
        uint32_t n = 0;
        data = DSC_OpenTempFile(&n);
        index = DSC_OpenTempFile(&n);
        EXPECT_NE(data, nullptr);
        EXPECT_NE(index, nullptr);
    }
    ~Files()
    {
        if (data)
            fclose(data);
        if (index)
            fclose(index);
    }
    static std::vector<unsigned char> Bytes(FILE* f)
    {
        fflush(f);
        fseeko(f, 0, SEEK_END);
        std::vector<unsigned char> b(static_cast<size_t>(ftello(f)));
        fseeko(f, 0, SEEK_SET);
        EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
        return b;
    }
    void Patch(FILE* f, off_t at, const void* p, size_t n)
    {
        fseeko(f, at, SEEK_SET);
        ASSERT_EQ(fwrite(p, 1, n, f), n);
        fflush(f);
    }
};

uint32_t Le32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint64_t Le64(const std::vector<unsigned char>& b, size_t at)
{
    return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32;
}

// One column of every storable value type, a row of values, a row of NULLs
// and a row of empty or extreme values.
const std::vector<ColSpec> kAllTypes = {
    {VT_NONE, 0},     {VT_CHAR, 5},      {VT_BIT, 0},       {VT_TINYINT, 0},    {VT_SMALLINT, 0},   {VT_INTEGER, 0},
    {VT_UTINYINT, 0}, {VT_USMALLINT, 0}, {VT_UINTEGER, 0},  {VT_REAL, 0},       {VT_DOUBLE, 0},     {VT_DATE, 0},
    {VT_TIME, 0},     {VT_TIMESTAMP, 0}, {VT_BINARY, 3},    {VT_LONGCHAR, 0},   {VT_LONGBINARY, 0}, {VT_CSTR, 6},
    {VT_VARCHAR8, 6}, {VT_VARCHAR16, 6}, {VT_VARCHAR32, 6}, {VT_VARBIN8, 4},    {VT_VARBIN16, 4},   {VT_VARBIN32, 4},
    {VT_WCHAR, 2},    {VT_WSTR, 3},      {VT_LONGWCHAR, 0}, {VT_WVARCHAR32, 3},
};

void FillAllTypes(Dataset* ds)
{
    const std::string big(100 * 1024, 'L');
    for (uint32_t r = 0; r < 3; ++r) {
        bool empty = r == 2;
        for (uint16_t c = 0; c < ds->col_count; ++c) {
            if (r == 1) {
                SetNull(ds, r, c);
                continue;
            }
            switch (ds->columns[c].type) {
            case VT_NONE:
                SetRaw(ds, r, c, "", 0);
                break;
            case VT_CHAR:
                SetText(ds, r, c, empty ? "" : "abcde");
                break;
            case VT_BIT:
                SetNum<uint8_t>(ds, r, c, empty ? 0 : 1);
                break;
            case VT_TINYINT:
                SetNum<int8_t>(ds, r, c, empty ? -128 : -1);
                break;
            case VT_SMALLINT:
                SetNum<int16_t>(ds, r, c, empty ? -32768 : -2);
                break;
            case VT_INTEGER:
                SetNum<int32_t>(ds, r, c, empty ? INT32_MIN : -3);
                break;
            case VT_UTINYINT:
                SetNum<uint8_t>(ds, r, c, empty ? 255 : 200);
                break;
            case VT_USMALLINT:
                SetNum<uint16_t>(ds, r, c, empty ? 65535 : 40000);
                break;
            case VT_UINTEGER:
                SetNum<uint32_t>(ds, r, c, empty ? UINT32_MAX : 3000000000u);
                break;
            case VT_REAL:
                SetNum<float>(ds, r, c, empty ? -0.0f : 1.5f);
                break;
            case VT_DOUBLE:
                SetNum<double>(ds, r, c, empty ? 1e308 : -2.25);
                break;
            case VT_DATE:
                SetNum(ds, r, c, DS_Date{static_cast<int16_t>(empty ? -4712 : 2024), 2, 29});
                break;
            case VT_TIME:
                SetNum(ds, r, c, DS_Time{23, 59, 58});
                break;
            case VT_TIMESTAMP:
                SetNum(ds, r, c, DS_Timestamp{1999, 12, 31, 23, 59, 59, 999999999});
                break;
            case VT_BINARY:
                SetText(ds, r, c, std::string("\0\xff\x7f", 3));
                break;
            case VT_LONGCHAR:
                SetText(ds, r, c, empty ? "" : big);
                break;
            case VT_LONGBINARY:
                SetText(ds, r, c, empty ? "" : std::string("\0\1\2", 3));
                break;
            case VT_LONGWCHAR:
                SetWide(ds, r, c, empty ? u"" : std::u16string(50 * 1024, u'\u20ac'));
                break;
            case VT_WCHAR:
                SetWide(ds, r, c, u"ab");
                break;
            case VT_WSTR:
            case VT_WVARCHAR32:
                SetWide(ds, r, c, empty ? u"" : u"x\u00e9z");
                break;
            default:
                SetText(ds, r, c, empty ? "" : "abcd");
                break;  // terminated and length-prefixed
            }
        }
    }
}

TEST(DscFile, EveryTypeRoundTrips)
{
    Dataset ds = Make(kAllTypes, 3);
    FillAllTypes(&ds);
    Files f;
    ASSERT_EQ(DS_Serialize(DS_WRITE, f.data, f.index, &ds, 0, 0), 1);
    Dataset back;
    DS_Init(&back, 0);
    ASSERT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, 0, 0), 1);
    ASSERT_EQ(back.col_count, ds.col_count);
    ASSERT_EQ(back.row_count, 3u);
    for (uint16_t c = 0; c < ds.col_count; ++c) {
        EXPECT_EQ(back.columns[c].type, ds.columns[c].type);
        EXPECT_EQ(back.columns[c].width, ds.columns[c].width);
        for (uint32_t r = 0; r < 3; ++r) {
            EXPECT_EQ(back.columns[c].ind[r], ds.columns[c].ind[r]) << "type " << ds.columns[c].type << " row " << r;
            EXPECT_EQ(Get(&back, r, c), Get(&ds, r, c)) << "type " << ds.columns[c].type << " row " << r;
        }
    }
    // Long text values come back terminated, in buffers of their own.
    EXPECT_EQ(static_cast<const char*>(LongPtr(&back, 2, 15))[0], '\0');
    EXPECT_EQ(strlen(static_cast<const char*>(LongPtr(&back, 0, 15))), 100u * 1024);
    DS_Free(&back);

    // A run from the middle, and a count that limits it.
    ASSERT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, 1, 1), 1);
    ASSERT_EQ(back.row_count, 1u);
    EXPECT_EQ(Get(&back, 0, 5), "<NULL>");
    DS_Free(&back);
    ASSERT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, 2, -1), 1);
    EXPECT_EQ(back.row_count, 1u);
    EXPECT_EQ(Get(&back, 0, 15), "");
    DS_Free(&back);
    EXPECT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, 3, 0), 0);  // start = R
    DS_Free(&back);
    EXPECT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, -1, 0), 0);
    DS_Free(&back);
    DS_Free(&ds);
}

TEST(DscFile, ColumnMajorFormRoundTrips)
{
    Dataset ds = Make(kAllTypes, 3);
    FillAllTypes(&ds);
    Files f;
    ASSERT_EQ(DS_SerializeByColumn(DS_WRITE, f.data, &ds), 1);
    Dataset back;
    DS_Init(&back, 0);
    ASSERT_EQ(DS_SerializeByColumn(DS_READ, f.data, &back), 1);
    ASSERT_EQ(back.row_count, 3u);
    for (uint16_t c = 0; c < ds.col_count; ++c)
        for (uint32_t r = 0; r < 3; ++r)
            EXPECT_EQ(Get(&back, r, c), Get(&ds, r, c)) << "column " << c << " row " << r;
    DS_Free(&back);

    // Header 8, descriptor 8, the block's rows 4, then the width of its
    // cells: a width beyond the column's is refused.
    Dataset t = Make({{VT_CSTR, 4}}, 1);
    SetText(&t, 0, 0, "abcd");
    ASSERT_EQ(DS_SerializeByColumn(DS_WRITE, f.data, &t), 1);
    std::vector<unsigned char> b = Files::Bytes(f.data);
    ASSERT_EQ(Le32(b, 20), 5u);
    uint32_t bad = 6;
    f.Patch(f.data, 20, &bad, 4);
    EXPECT_EQ(DS_SerializeByColumn(DS_READ, f.data, &back), 0);
    DS_Free(&back);
    DS_Free(&t);
    DS_Free(&ds);
}

TEST(DscFile, EncodingsAreLittleEndianAndExact)
{
    Dataset ds = Make({{VT_TINYINT, 0}, {VT_UTINYINT, 0}, {VT_LONGCHAR, 0}, {VT_INTEGER, 0}, {VT_VARCHAR16, 6}}, 2);
    SetNum<int8_t>(&ds, 0, 0, -1);
    SetNum<uint8_t>(&ds, 0, 1, 200);
    SetText(&ds, 0, 2, "");  // a long value of length 0
    SetNull(&ds, 0, 3);
    SetText(&ds, 0, 4, "ab");
    SetNum<int8_t>(&ds, 1, 0, 5);
    SetNull(&ds, 1, 1);
    SetNull(&ds, 1, 2);
    SetNum<int32_t>(&ds, 1, 3, 0x01020304);
    SetNull(&ds, 1, 4);
    Files f;
    ASSERT_EQ(DS_Serialize(DS_WRITE, f.data, f.index, &ds, 0, 0), 1);
    std::vector<unsigned char> d = Files::Bytes(f.data);
    const std::vector<unsigned char> want = {
        5,    0,    0,    0,    2,    0, 0,   0,                            // 5 columns, 2 rows
        3,    0,    0,    0,    1,    0, 0,   0,   6, 0, 0, 0, 1, 0, 0, 0,  // descriptors
        15,   0,    0,    0,    16,   0, 0,   0,   5, 0, 0, 0, 4, 0, 0, 0,
        19,   0,    0,    0,    8,    0, 0,   0,   2, 0, 0, 0,  // one block of 2 rows, column by column:
        0,    0,    0,    0,    0xff, 5,                        // indicators, then the cells
        0,    0,    0xff, 0xff, 200,  0,                        // a NULL cell as it lies in memory
        0,    0,    0xff, 0xff, 0,    0, 0,   0,                // a long value of length 0 (no bytes); none for NULL
        0xff, 0xff, 0,    0,    0,    0, 0,   0,   4, 3, 2, 1, 4, 0, 0, 0,
        0,    0,    0xff, 0xff, 2,    0, 'a', 'b', 0, 0, 0, 0};  // cells of 4 bytes: the value's need
    EXPECT_EQ(d, want);
    std::vector<unsigned char> ix = Files::Bytes(f.index);
    ASSERT_EQ(ix.size(), 16u);
    EXPECT_EQ(Le64(ix, 0), 48u);  // the block's offset, first row, rows
    EXPECT_EQ(Le32(ix, 8), 0u);
    EXPECT_EQ(Le32(ix, 12), 2u);
    DS_Free(&ds);

    // Nothing to store: no columns, or no rows.
    Dataset none;
    DS_Init(&none, 0);
    EXPECT_EQ(DS_Serialize(DS_WRITE, f.data, f.index, &none, 0, 0), 0);
    Dataset norows = Make({{VT_INTEGER, 0}}, 2);
    EXPECT_EQ(DS_Serialize(DS_WRITE, f.data, f.index, &norows, 0, 0), 0);
    DS_Free(&norows);
}

Dataset Ints(uint32_t first, uint32_t n)
{
    Dataset ds = Make({{VT_INTEGER, 0}, {VT_CSTR, 12}}, n);
    for (uint32_t i = 0; i < n; ++i) {
        SetNum<int32_t>(&ds, i, 0, static_cast<int32_t>(first + i));
        SetText(&ds, i, 1, NameOf(first + i));
    }
    return ds;
}

TEST(DscFile, AppendsExtendTheStoredDataset)
{
    Files f;
    Dataset base = Ints(0, 5200), more = Ints(5200, 300), last = Ints(5500, 200);
    ASSERT_EQ(DS_Serialize(DS_WRITE, f.data, f.index, &base, 0, 0), 1);
    ASSERT_EQ(DS_AppendRows(f.data, f.index, &more), 1);
    ASSERT_EQ(DS_AppendRows(f.data, f.index, &last), 1);
    std::vector<unsigned char> d = Files::Bytes(f.data);
    EXPECT_EQ(Le32(d, 4), 5700u);
    // The index covers every row once, block after block; an append starts
    // a block of its own.
    std::vector<unsigned char> ix = Files::Bytes(f.index);
    ASSERT_EQ(ix.size() % 16, 0u);
    uint32_t next = 0;
    uint64_t second = 0;
    for (size_t e = 0; e < ix.size(); e += 16) {
        ASSERT_EQ(Le32(ix, e + 8), next);
        if (next == 5500)
            second = Le64(ix, e);
        next += Le32(ix, e + 12);
    }
    EXPECT_EQ(next, 5700u);
    ASSERT_NE(second, 0u);
    const uint32_t n = Le32(d, second);  // the block's rows, their indicators, then the first id
    EXPECT_EQ(Le32(d, second + 4 + 2 * n), 5500u);
    Dataset back;
    DS_Init(&back, 0);
    ASSERT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, 5199, 302), 1);
    ASSERT_EQ(back.row_count, 302u);
    for (uint32_t i = 0; i < 302; ++i) {
        ASSERT_EQ(GetInt(&back, i, 0), static_cast<int32_t>(5199 + i));
        ASSERT_EQ(Get(&back, i, 1), NameOf(5199 + i));
    }
    DS_Free(&back);

    // A Dataset of another layout is not appended.
    Dataset other = Make({{VT_INTEGER, 0}}, 1);
    SetNum<int32_t>(&other, 0, 0, 1);
    EXPECT_EQ(DS_AppendRows(f.data, f.index, &other), 0);
    Dataset wider = Make({{VT_INTEGER, 0}, {VT_CSTR, 13}}, 1);
    SetNum<int32_t>(&wider, 0, 0, 1);
    EXPECT_EQ(DS_AppendRows(f.data, f.index, &wider), 0);
    EXPECT_EQ(Le32(Files::Bytes(f.data), 4), 5700u);
    EXPECT_EQ(Files::Bytes(f.index).size(), ix.size());
    Dataset empty = Ints(0, 0);
    EXPECT_EQ(DS_AppendRows(f.data, f.index, &empty), 1);  // nothing to do
    for (Dataset* p : {&base, &more, &last, &other, &wider, &empty})
        DS_Free(p);
}

TEST(DscFile, DamagedFilesAreRefused)
{
    Dataset ds = Make({{VT_VARCHAR16, 4}, {VT_CSTR, 3}}, 1);
    SetText(&ds, 0, 0, "abcd");
    SetText(&ds, 0, 1, "xyz");
    Files f;
    Dataset back;
    DS_Init(&back, 0);
    // Data file: header 8, descriptors 16, then the block: its rows (24), the
    // first column's cell width (28), indicator (32) and cell (34: u16 length,
    // "abcd"), the second column's cell width (40), indicator (44) and cell
    // (46: "xyz" and its terminator). Index: offset, first row, rows.
    struct Patch {
        bool index;
        off_t at;
        uint32_t value;
    } patches[] = {
        {false, 34, 5},           // a length prefix beyond the cell
        {false, 8, 99},           // an unknown value type
        {false, 12, 1},           // a width too small for the length prefix
        {false, 28, 8},           // cells wider than the column
        {false, 28, 5},           // cells of a width the type cannot have
        {false, 46, 0x217a7978},  // a text without its terminator
        {false, 24, 2},           // a block of other rows than the index says
        {true, 0, 1000},          // a block beyond the end of the data file
        {true, 0, 4},             // a block inside the header
        {true, 12, 2},            // more rows than stored
    };
    for (const auto& p : patches) {
        ASSERT_EQ(DS_Serialize(DS_WRITE, f.data, f.index, &ds, 0, 0), 1);
        ASSERT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, 0, 0), 1);
        DS_Free(&back);
        f.Patch(p.index ? f.index : f.data, p.at, &p.value, 4);
        EXPECT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, 0, 0), 0) << "offset " << p.at;
        DS_Free(&back);
    }
    // A data file cut short.
    ASSERT_EQ(DS_Serialize(DS_WRITE, f.data, f.index, &ds, 0, 0), 1);
    ASSERT_EQ(ftruncate(fileno(f.data), 48), 0);
    EXPECT_EQ(DS_Serialize(DS_READ, f.data, f.index, &back, 0, 0), 0);
    DS_Free(&back);
    DS_Free(&ds);
}

}  // namespace

}  // namespace dsc_file_test
