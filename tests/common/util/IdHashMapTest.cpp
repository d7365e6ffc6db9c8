#include "common/util/IdHashMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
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

TEST(IdHashMap, EightBucketsRepeatEvery128Keys) {
    Map map(8);
    EXPECT_EQ(map.BucketCount(), 8u);
    for (uint16_t k : {128, 16, 0, 31, 15}) ASSERT_TRUE(map.Insert(k, k * 10));
    // Bucket 0 holds 0, 15 and 128 (newest first), bucket 1 holds 16 and 31.
    EXPECT_EQ(WalkKeys(map), (std::vector<uint16_t>{15, 0, 128, 31, 16}));
    EXPECT_EQ(Map::BucketOf(127, 8), 7u);
}

TEST(IdHashMap, InitBucketsOnlyOnAnEmptyMap) {
    Map map;
    EXPECT_TRUE(map.InitBuckets(8));
    EXPECT_EQ(map.BucketCount(), 8u);
    ASSERT_TRUE(map.Insert(1, 10));
    EXPECT_FALSE(map.InitBuckets(31));
    EXPECT_FALSE(map.InitBuckets(0));
    EXPECT_EQ(map.BucketCount(), 8u);
}

TEST(IdHashMap, RemoveKeepsTheRestInOrderAndReusesNodes) {
    Map map(8);
    for (uint16_t k = 0; k < 4; ++k) ASSERT_TRUE(map.Insert(k, k * 10));
    EXPECT_TRUE(map.Remove(2));
    EXPECT_FALSE(map.Remove(2));
    EXPECT_FALSE(map.Remove(99));
    EXPECT_EQ(WalkKeys(map), (std::vector<uint16_t>{3, 1, 0}));
    EXPECT_TRUE(map.Insert(2, 20));
    EXPECT_EQ(WalkKeys(map), (std::vector<uint16_t>{2, 3, 1, 0}));
    map.RemoveAll();
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_TRUE(WalkKeys(map).empty());
    EXPECT_TRUE(map.Insert(7, 70));
    EXPECT_EQ(WalkKeys(map), (std::vector<uint16_t>{7}));
}

// Large maps find keys through an index beside the chains; it must agree with the chains
// through any mix of inserts and removals.
TEST(IdHashMap, LargeMapsAgreeWithAReferenceUnderInsertsAndRemovals) {
    std::mt19937 random(12345);
    Map map(8);
    std::map<uint16_t, int> reference;
    for (int step = 0; step < 60000; ++step) {
        // Keys from a narrow range collide often, so removal walks long probe runs.
        const uint16_t key = uint16_t(random() % (step < 30000 ? 4096 : 65536));
        if (random() % 3 == 0) {
            EXPECT_EQ(map.Remove(key), reference.erase(key) == 1) << key;
        } else {
            const bool fresh = reference.emplace(key, key * 10).second;
            EXPECT_EQ(map.Insert(key, key * 10), fresh) << key;
        }
        if (step % 5000 == 0) {
            map.RemoveAll();
            reference.clear();
        }
    }
    EXPECT_EQ(map.Count(), reference.size());
    for (uint32_t k = 0; k < 65536; ++k) {
        int v = -1;
        const bool found = map.Find(uint16_t(k), v);
        ASSERT_EQ(found, reference.count(uint16_t(k)) == 1) << k;
        if (found) {
            EXPECT_EQ(v, int(k) * 10);
        }
    }
    // The walk still delivers every key once, bucket by bucket.
    std::vector<uint16_t> walked = WalkKeys(map);
    ASSERT_EQ(walked.size(), reference.size());
    for (size_t i = 1; i < walked.size(); ++i)
        EXPECT_LE(Map::BucketOf(walked[i - 1], 8), Map::BucketOf(walked[i], 8));
}

// Room made ahead (before the first key, part-way, past what is used, after removals) changes
// neither the walk nor what is found: the map agrees with one grown step by step.
TEST(IdHashMap, ReserveChangesNoOrder) {
    struct Case {
        uint32_t reserveAt;  // keys inserted before Reserve
        uint32_t reserve;
        uint32_t keys;
        bool removeFirst;  // a few keys removed before Reserve, so freed nodes are reused
    };
    for (const Case& c : {Case{0, 3000, 3000, false}, Case{0, 10, 3000, false}, Case{40, 5000, 3000, false},
                          Case{20, 20, 20, false}, Case{500, 8000, 2000, true}, Case{0, 65536, 40, false}}) {
        Map grown(8);
        Map reserved(8);
        std::mt19937 random(c.reserve + c.keys);
        std::vector<uint16_t> keys;
        for (uint32_t i = 0; i < c.keys; ++i) keys.push_back(uint16_t(random()));
        for (uint32_t i = 0; i < c.keys; ++i) {
            if (i == c.reserveAt) {
                if (c.removeFirst)
                    for (uint32_t k = 0; k < i; k += 7) {
                        grown.Remove(keys[k]);
                        reserved.Remove(keys[k]);
                    }
                reserved.Reserve(c.reserve);
            }
            EXPECT_EQ(reserved.Insert(keys[i], keys[i] * 10), grown.Insert(keys[i], keys[i] * 10));
        }
        EXPECT_EQ(WalkKeys(reserved), WalkKeys(grown)) << c.reserveAt << " " << c.reserve;
        EXPECT_EQ(reserved.Count(), grown.Count());
        for (uint16_t key : keys) {
            int v = -1;
            EXPECT_EQ(reserved.Find(key, v), grown.Find(key, v)) << key;
        }
        // Removals after the reservation still find every remaining key through the index.
        for (uint32_t k = 1; k < c.keys; k += 3) EXPECT_EQ(reserved.Remove(keys[k]), grown.Remove(keys[k]));
        EXPECT_EQ(WalkKeys(reserved), WalkKeys(grown));
    }
}

}  // namespace
