#include "movieplayer/kernel/GmvHashStorage.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "KernelTestSupport.h"

namespace {

using kerneltest::KernelTest;

// Items are numbers; the hash is chosen by the test, so chains can be arranged.
struct Item {
    uint32_t key;
    uint32_t hash;
};
struct ItemHash {
    uint32_t operator()(const Item& i) const { return i.hash; }
    uint32_t operator()(uint32_t) const { return 0; }  // keys are found through FindIndex(key, hash)
};
struct ItemMatch {
    bool operator()(const Item& i, uint32_t key) const { return i.key == key; }
};
using Table = GmvHashStorage<Item, ItemHash, ItemMatch>;

TEST_F(KernelTest, TheTableDoublesAtTheEighthInsert) {
    Table t;
    EXPECT_EQ(t.Capacity(), 0u);
    for (uint32_t k = 0; k < 7; ++k) ASSERT_TRUE(t.Add(Item{k, k * 3}, k * 3));
    EXPECT_EQ(t.Capacity(), 8u) << "seven items fit in eight entries";
    ASSERT_TRUE(t.Add(Item{7, 21}, 21));
    EXPECT_EQ(t.Capacity(), 16u) << "7 x 5 > 8 x 4 before the insert";
    for (uint32_t k = 0; k < 8; ++k) EXPECT_GE(t.FindIndex(k, k * 3), 0) << k;
    EXPECT_EQ(t.FindIndex(99u, 5), -1);
}

TEST_F(KernelTest, RemovingAChainHeadMovesItsSuccessorIn) {
    Table t;
    t.Add(Item{1, 3}, 3);
    t.Add(Item{2, 3 + 8}, 3 + 8);  // same home (3): the newest heads the chain
    const int head = t.FindIndex(2u, 11);
    const int second = t.FindIndex(1u, 3);
    EXPECT_EQ(head, 3);
    EXPECT_NE(second, 3);
    EXPECT_EQ(t.NextIndexAt(3), second);
    EXPECT_TRUE(t.RemoveWithHash(2u, 11));
    EXPECT_EQ(t.FindIndex(1u, 3), 3) << "the second item now sits in the head's entry";
    EXPECT_EQ(t.NextIndexAt(second), Table::kFree);
    EXPECT_EQ(t.Size(), 1u);
    EXPECT_FALSE(t.RemoveWithHash(2u, 11));
}

TEST_F(KernelTest, AMemberOfAnotherChainIsDisplacedAndStaysFound) {
    Table t;
    t.Add(Item{1, 2}, 2);  // chain 2 at entry 2
    t.Add(Item{2, 2}, 2);  // chain 2 grows: its second member takes the next free entry, 3
    ASSERT_EQ(t.HomeAt(3), 2u);
    t.Add(Item{3, 3}, 3);  // home 3 is taken by chain 2's member: it moves away
    EXPECT_EQ(t.FindIndex(3u, 3), 3);
    EXPECT_EQ(t.HomeAt(3), 3u);
    EXPECT_GE(t.FindIndex(1u, 2), 0);
    EXPECT_GE(t.FindIndex(2u, 2), 0);
    EXPECT_NE(t.FindIndex(1u, 2), 3);
    EXPECT_NE(t.FindIndex(2u, 2), 3);
}

// Items behind pointers are read only for a key of the same full hash: a chain of other
// hashes sharing the home costs no item compare, before or after the table grows.
TEST_F(KernelTest, AChainWalkComparesOnlyItemsOfTheKeysHash) {
    static int compares;
    struct CountingMatch {
        bool operator()(const Item& i, uint32_t key) const {
            ++compares;
            return i.key == key;
        }
    };
    GmvHashStorage<Item, ItemHash, CountingMatch> t;
    // Five items of one home (5 in eight and in sixteen entries), hashes all different.
    for (uint32_t k = 0; k < 5; ++k) ASSERT_TRUE(t.Add(Item{k, 5 + k * 64}, 5 + k * 64));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        compares = 0;
        EXPECT_EQ(t.FindIndex(9u, 5 + 9 * 64), -1);
        EXPECT_EQ(compares, 0);
        EXPECT_GE(t.FindIndex(3u, 5 + 3 * 64), 0);
        EXPECT_EQ(compares, 1);
        EXPECT_FALSE(t.RemoveWithHash(4u, 5 + 9 * 64)) << "a key is found only under its own hash";
        EXPECT_EQ(compares, 1);
        ASSERT_TRUE(t.SetCapacity(16));
    }
    EXPECT_TRUE(t.RemoveWithHash(4u, 5 + 4 * 64));
    EXPECT_EQ(t.Size(), 4u);
}

TEST_F(KernelTest, SetCapacityRoundsUpAndZeroFrees) {
    Table t;
    ASSERT_TRUE(t.SetCapacity(9));
    EXPECT_EQ(t.Capacity(), 16u);
    for (uint32_t k = 0; k < 10; ++k) t.Add(Item{k, k * 7919}, k * 7919);
    ASSERT_TRUE(t.SetCapacity(64));
    for (uint32_t k = 0; k < 10; ++k) EXPECT_GE(t.FindIndex(k, k * 7919), 0) << "rebuilt with its hashes";
    size_t visited = 0;
    for (int i = t.Begin(); i != Table::End(); i = t.Next(i)) ++visited;
    EXPECT_EQ(visited, 10u);
    ASSERT_TRUE(t.SetCapacity(0));
    EXPECT_EQ(t.Capacity(), 0u);
    EXPECT_EQ(t.Begin(), Table::End());
}

// A seeded run against std::map, with hashes crowded into few homes.
TEST_F(KernelTest, HashStorageAgreesWithAMap) {
    Table t;
    std::map<uint32_t, uint32_t> model;
    std::mt19937 rng(99);
    for (int step = 0; step < 20000; ++step) {
        const uint32_t key = rng() % 500;
        const uint32_t hash = key % 37;
        if (rng() % 3 == 0) {
            EXPECT_EQ(t.RemoveWithHash(key, hash), model.erase(key) == 1);
        } else if (!model.count(key)) {
            ASSERT_TRUE(t.Add(Item{key, hash}, hash));
            model[key] = hash;
        }
        if (step % 500 == 0) {
            ASSERT_EQ(t.Size(), model.size());
            for (const auto& [k, h] : model) ASSERT_GE(t.FindIndex(k, h), 0) << k;
        }
    }
}

TEST_F(KernelTest, PointerSetsHashLikeTheRegistry) {
    GmvPointerSet<int> set;
    int a, b;
    EXPECT_EQ(GPointerHash()(reinterpret_cast<void*>(0x1040)), uint32_t(0x1040 ^ (0x1040 >> 6)));
    set.Add(&a);
    set.Add(&b);
    EXPECT_NE(set.Find(&a), nullptr);
    EXPECT_TRUE(set.Remove(&a));
    EXPECT_EQ(set.Find(&a), nullptr);
    EXPECT_EQ(set.Size(), 1u);
}

}  // namespace
