#include "common/util/IdHashMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Map = IdHashMap<int>;

std::vector<uint16_t> WalkKeys(const Map& map) {
    std::vector<uint16_t> keys;
    Map::Position pos = Map::kBeforeStart;
    uint16_t key;
    int value;
    while (map.Next(pos, key, value)) {
        keys.push_back(key);
        EXPECT_EQ(value, key * 10);
    }
    EXPECT_EQ(pos, Map::kEnd);
    return keys;
}

TEST(IdHashMap, BucketsByIdOverSixteen) {
    struct Case {
        uint16_t key;
        uint32_t bucket;
    };
    const Case cases[] = {{0, 0}, {15, 0}, {16, 1}, {128, 8}, {495, 30}, {496, 0}, {65535, 4095 % 31}};
    for (const Case& c : cases) EXPECT_EQ(Map::BucketOf(c.key), c.bucket) << c.key;
}

TEST(IdHashMap, WalksBucketsInOrderNewestFirstWithinABucket) {
    Map map;
    std::vector<uint16_t> expected;
    ASSERT_TRUE(map.Insert(128, 1280));  // first, so insertion order is not bucket order
    for (uint16_t k = 0; k < 32; ++k) ASSERT_TRUE(map.Insert(k, k * 10));
    for (int k = 15; k >= 0; --k) expected.push_back(uint16_t(k));
    for (int k = 31; k >= 16; --k) expected.push_back(uint16_t(k));
    expected.push_back(128);
    EXPECT_EQ(WalkKeys(map), expected);
    EXPECT_EQ(map.Count(), 33u);
}

TEST(IdHashMap, DuplicateInsertKeepsTheFirstValue) {
    Map map;
    EXPECT_TRUE(map.Insert(5, 50));
    EXPECT_FALSE(map.Insert(5, 99));
    int v = 0;
    EXPECT_TRUE(map.Find(5, v));
    EXPECT_EQ(v, 50);
    EXPECT_FALSE(map.Find(21, v)) << "same bucket, other key";
    EXPECT_EQ(map.Count(), 1u);
}

TEST(IdHashMap, EmptyMapWalksNothing) {
    Map map;
    EXPECT_TRUE(WalkKeys(map).empty());
    int v;
    EXPECT_FALSE(map.Find(0, v));
}

TEST(IdHashMap, ManyKeysSurviveThePoolGrowing) {
    Map map;
    for (uint32_t k = 0; k < 1000; ++k) ASSERT_TRUE(map.Insert(uint16_t(k * 7), int(k * 70)));
    for (uint32_t k = 0; k < 1000; ++k) {
        int v = -1;
        ASSERT_TRUE(map.Find(uint16_t(k * 7), v));
        EXPECT_EQ(v, int(k * 70));
    }
    EXPECT_EQ(WalkKeys(map).size(), 1000u);
}

}  // namespace
