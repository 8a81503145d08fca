// Descriptor field reads and writes on descriptors without a statement:
// the guards that the driver manager would otherwise hide (negative counts,
// record numbers above 32767, null value pointers, negative and tiny text
// buffers) and the consistency rules between the type fields.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "stmt/stmt_desc.h"

namespace desc_field_test {

namespace {

struct Desc {
    explicit Desc(uint16_t kind, uint16_t alloc = DESC_EXPLICIT)
    {
        d->tag = kTagDesc;
        d->kind = kind;
        d->alloc = alloc;
    }
    ~Desc()
    {
        DescDataRelease(d.get());
        MsgFreeAll(&d->messages);
    }
    DescRecord* operator->() { return d.get(); }
    DescRecord* get() { return d.get(); }
    std::unique_ptr<DescRecord> d = std::make_unique<DescRecord>();
};

SQLPOINTER V(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

SQLSMALLINT Short(DescRecord* d, int rec, int field)
{
    SQLSMALLINT v = -99;
    EXPECT_EQ(DescGetField(d, rec, field, &v, 2, nullptr, 'A'), SQL_SUCCESS);
    return v;
}

TEST(DescField, CountAndRecordNumberGuards)
{
    Desc d(DESC_USER);
    EXPECT_EQ(DescSetField(d.get(), 0, SQL_DESC_COUNT, V(-1), 0, 'A'), SQL_ERROR);
    EXPECT_EQ(d->error, ERR_07009);
    EXPECT_NE(DescGetRec(d.get(), 0), nullptr) << "record 0 stays";
    EXPECT_EQ(DescSetField(d.get(), 32768, SQL_DESC_CONCISE_TYPE, V(SQL_C_LONG), 0, 'A'), SQL_ERROR);
    EXPECT_EQ(d->error, ERR_07009);
    EXPECT_EQ(DescCountRecs(d.get()), 0u);
    EXPECT_EQ(DescSetField(d.get(), -1, SQL_DESC_CONCISE_TYPE, V(SQL_C_LONG), 0, 'A'), SQL_ERROR);
    // Growing, lowering and reading beyond the count.
    ASSERT_EQ(DescSetField(d.get(), 0, SQL_DESC_COUNT, V(5), 0, 'A'), SQL_SUCCESS);
    EXPECT_EQ(Short(d.get(), 0, SQL_DESC_COUNT), 5);
    ASSERT_EQ(DescSetField(d.get(), 0, SQL_DESC_COUNT, V(2), 0, 'A'), SQL_SUCCESS);
    SQLSMALLINT t = 0;
    EXPECT_EQ(DescGetField(d.get(), 3, SQL_DESC_TYPE, &t, 2, nullptr, 'A'), SQL_NO_DATA);
}

TEST(DescField, NullValuePointersAndTextBuffers)
{
    Desc d(DESC_USER);
    SQLLEN len = 0;
    // Numeric writers with a null value pointer write nothing and succeed.
    EXPECT_EQ(DescGetField(d.get(), 0, SQL_DESC_COUNT, nullptr, 0, &len, 'A'), SQL_SUCCESS);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(DescGetField(d.get(), 0, SQL_DESC_ARRAY_SIZE, nullptr, 0, &len, 'A'), SQL_SUCCESS);
    EXPECT_EQ(len, 8) << "SQLULEN fields are 8 bytes wide";
    // Pointer fields want a pointer-sized buffer.
    void* p = nullptr;
    EXPECT_EQ(DescGetField(d.get(), 0, SQL_DESC_BIND_OFFSET_PTR, &p, 4, nullptr, 'A'), SQL_ERROR);
    EXPECT_EQ(d->error, ERR_S1009);
    EXPECT_EQ(DescGetField(d.get(), 0, SQL_DESC_BIND_OFFSET_PTR, &p, SQL_IS_POINTER, nullptr, 'A'), SQL_SUCCESS);
    EXPECT_EQ(DescGetField(d.get(), 0, SQL_DESC_BIND_OFFSET_PTR, &p, 0, nullptr, 'A'), SQL_SUCCESS);

    // Texts live in implementation descriptors.
    Desc ipd(DESC_IPD, DESC_IMPLICIT);
    ASSERT_EQ(DescSetField(ipd.get(), 1, SQL_DESC_NAME, const_cast<char*>("price"), SQL_NTS, 'A'), SQL_SUCCESS);
    EXPECT_EQ(Short(ipd.get(), 1, SQL_DESC_UNNAMED), SQL_NAMED);
    char buf[8] = "zzzzzzz";
    EXPECT_EQ(DescGetField(ipd.get(), 1, SQL_DESC_NAME, buf, -1, &len, 'A'), SQL_ERROR);
    EXPECT_EQ(ipd->error, ERR_S1090);
    EXPECT_EQ(DescSetField(ipd.get(), 1, SQL_DESC_NAME, const_cast<char*>("x"), -7, 'A'), SQL_ERROR);
    EXPECT_EQ(ipd->error, ERR_S1090);
    // A wide text into a 1-byte buffer: nothing written, 01004.
    EXPECT_EQ(DescGetField(ipd.get(), 1, SQL_DESC_NAME, buf, 1, &len, 'W'), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ipd->error, ERR_01004);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(len, 10);
    // Narrow, cut at 4 bytes: three characters and the terminator.
    EXPECT_EQ(DescGetField(ipd.get(), 1, SQL_DESC_NAME, buf, 4, &len, 'A'), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "pri");
    EXPECT_EQ(len, 5);
    // A wide name is stored as UTF-8.
    const char16_t wide[] = u"\u00e9t\u00e9";
    ASSERT_EQ(DescSetField(ipd.get(), 2, SQL_DESC_NAME, const_cast<char16_t*>(wide), SQL_NTS, 'W'), SQL_SUCCESS);
    char out[16];
    ASSERT_EQ(DescGetField(ipd.get(), 2, SQL_DESC_NAME, out, sizeof out, &len, 'A'), SQL_SUCCESS);
    EXPECT_STREQ(out, "\xc3\xa9t\xc3\xa9");
    // A pair is one character; a lone surrogate is U+FFFD (the length counts
    // bytes, the unit after it is not read).
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, 0xD800, u'x'};
    ASSERT_EQ(DescSetField(ipd.get(), 3, SQL_DESC_NAME, const_cast<char16_t*>(pair), 8, 'W'), SQL_SUCCESS);
    ASSERT_EQ(DescGetField(ipd.get(), 3, SQL_DESC_NAME, out, sizeof out, &len, 'A'), SQL_SUCCESS);
    EXPECT_STREQ(out, "a\xf0\x9f\x98\x80\xef\xbf\xbd");
}

TEST(DescField, TypeFieldsStayConsistent)
{
    Desc d(DESC_USER);
    ASSERT_EQ(DescSetField(d.get(), 1, SQL_DESC_CONCISE_TYPE, V(SQL_TYPE_TIMESTAMP), 0, 'A'), SQL_SUCCESS);
    EXPECT_EQ(Short(d.get(), 1, SQL_DESC_TYPE), SQL_DATETIME);
    EXPECT_EQ(Short(d.get(), 1, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
    EXPECT_EQ(Short(d.get(), 1, SQL_DESC_PRECISION), 6);
    ASSERT_EQ(DescSetField(d.get(), 1, SQL_DESC_DATETIME_INTERVAL_CODE, V(SQL_CODE_TIME), 0, 'A'), SQL_SUCCESS);
    ASSERT_EQ(DescSetField(d.get(), 1, SQL_DESC_TYPE, V(SQL_DATETIME), 0, 'A'), SQL_SUCCESS);
    EXPECT_EQ(Short(d.get(), 1, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIME);
    ASSERT_EQ(DescSetField(d.get(), 1, SQL_DESC_CONCISE_TYPE, V(SQL_NUMERIC), 0, 'A'), SQL_SUCCESS);
    EXPECT_EQ(Short(d.get(), 1, SQL_DESC_PRECISION), 38);
    EXPECT_EQ(Short(d.get(), 1, SQL_DESC_DATETIME_INTERVAL_CODE), 0);
    // Unknown types; a verbose type that is only concise.
    EXPECT_EQ(DescSetField(d.get(), 1, SQL_DESC_CONCISE_TYPE, V(4242), 0, 'A'), SQL_ERROR);
    EXPECT_EQ(DescSetField(d.get(), 1, SQL_DESC_TYPE, V(SQL_TYPE_DATE), 0, 'A'), SQL_ERROR);
    EXPECT_EQ(Short(d.get(), 1, SQL_DESC_CONCISE_TYPE), SQL_NUMERIC);
    // Read-only and unknown fields.
    EXPECT_EQ(DescSetField(d.get(), 1, SQL_DESC_LABEL, V(0), 0, 'A'), SQL_ERROR);
    EXPECT_EQ(DescSetField(d.get(), 1, SQL_DESC_MINIMUM_SCALE, V(0), 0, 'A'), SQL_ERROR);
    EXPECT_EQ(d->error, ERR_IM001);
}

}  // namespace

}  // namespace desc_field_test
