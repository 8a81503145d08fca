// Chained hash table: string and fixed-length keys, replacement, removal with
// the collision count, iteration and the bucket functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "util/util.h"

namespace htable_test {

namespace {

TEST(HashTable, StringKeys)
{
    htable* t = htable_create(0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 1);
    int a = 1, b = 2, c = 3;
    char key[8] = "alpha";
    ASSERT_NE(htable_put(t, key, &a), nullptr);
    strcpy(key, "zzz");  // the table keeps its own copy of the key
    EXPECT_EQ(htable_get(t, "alpha"), &a);
    EXPECT_EQ(htable_get(t, "zzz"), nullptr);
    htable_put(t, "beta", &b);
    EXPECT_EQ(t->collisions, 1u);  // one bucket only
    htable_put(t, "alpha", &c);    // replaces
    EXPECT_EQ(t->entries, 2u);
    EXPECT_EQ(htable_get(t, "alpha"), &c);
    EXPECT_EQ(htable_remove(t, "nothere"), 0);
    EXPECT_EQ(htable_remove(t, "alpha"), 1);
    EXPECT_EQ(t->collisions, 0u);
    EXPECT_EQ(htable_get(t, "alpha"), nullptr);
    EXPECT_EQ(htable_get(t, "beta"), &b);
    htable_destroy(t);

    t = htable_create(-5, 0);
    EXPECT_EQ(t->size, 1);
    htable_destroy(t);
}

// The bucket functions are part of the contract (the cursor library's cache
// and tests elsewhere rely on stable placement).
TEST(HashTable, BucketFunctions)
{
    htable* s = htable_create(101, 0);
    EXPECT_EQ(htable_bucket(s, ""), 0u);
    // "a": h = 97; "ab": 97*8 + 98 = 874 -> 874 % 101 = 66.
    EXPECT_EQ(htable_bucket(s, "a"), 97u);
    EXPECT_EQ(htable_bucket(s, "ab"), 66u);
    // Bytes are signed: 0xFF counts as -1, and a negative sum is negated.
    EXPECT_EQ(htable_bucket(s, "\xFF"), 1u);
    htable_destroy(s);

    htable* f = htable_create(101, 16);
    unsigned char zero[16] = {0};
    EXPECT_EQ(htable_bucket(f, zero), 0u);
    unsigned char one[16] = {1};
    // h = 23, then rotated 16 times: 23 << 16 = 1507328 -> % 101.
    EXPECT_EQ(htable_bucket(f, one), 1507328u % 101u);
    int v = 7;
    htable_put(f, one, &v);
    unsigned char other[16] = {1};
    other[15] = 2;
    EXPECT_EQ(htable_get(f, one), &v);
    EXPECT_EQ(htable_get(f, other), nullptr);  // the whole key length counts
    htable_destroy(f);
}

void Collect(void* value, const void* key, void* arg)
{
    (*static_cast<std::map<std::string, int>*>(arg))[static_cast<const char*>(key)] = *static_cast<int*>(value);
}

TEST(HashTable, ManyEntriesAndForeach)
{
    htable* t = htable_create(7, 0);
    static int values[200];
    char key[16];
    for (int i = 0; i < 200; ++i) {
        values[i] = i;
        snprintf(key, sizeof key, "k%d", i);
        ASSERT_NE(htable_put(t, key, &values[i]), nullptr);
    }
    EXPECT_EQ(t->entries, 200u);
    EXPECT_EQ(t->collisions, 193u);  // every entry after the first of its bucket
    std::map<std::string, int> seen;
    htable_foreach(t, Collect, &seen);
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen["k" + std::to_string(i)], i);

    char stats[128];
    FILE* mem = fmemopen(stats, sizeof stats, "w");
    htable_stats(t, mem);
    fclose(mem);
    EXPECT_STREQ(stats, "size=7, entries=200, colls=193, %full=2857.000000, %coll=96.000000\n");
    htable_destroy(t);
}

}  // namespace

}  // namespace htable_test
