/*
 * Tests for CMap, an ordered map whose nodes come from an StBlockPool, and for the pool itself.
 * Iteration, lower_bound, find, FindOrInsert and erase are checked against fixed cases and against
 * std::map. The pool hands out integer handles that Address turns into pointers. It grows by 2n +
 * 1 and keeps blocks that are in use across Resize.
 */
#include "vegetation/core/CMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using Dendra::CMap;
using Dendra::StBlockPool;

// Walks the map in iteration order, which the tests expect to be ascending key order.
std::vector<int> Keys(const CMap<int, int>& m) {
    std::vector<int> keys;
    for (auto& node : m) keys.push_back(node.first);
    return keys;
}

TEST(CMap, IteratesInKeyOrderAndFindsLowerBounds) {
    CMap<int, int> m;
    for (int k : {50, 10, 40, 20, 30, -5}) *m.FindOrInsert(k) = k * 2;
    EXPECT_EQ(Keys(m), (std::vector<int>{-5, 10, 20, 30, 40, 50}));
    EXPECT_EQ(m.count(), 6u);
    const struct {
        int key;
        int found;  // 0: end
    } kCases[] = {{-10, -5}, {-5, -5}, {11, 20}, {40, 40}, {41, 50}, {51, 0}};
    for (const auto& c : kCases) {
        auto it = m.lower_bound(c.key);
        if (c.found == 0)
            EXPECT_TRUE(it == m.end()) << c.key;
        else
            EXPECT_EQ(it->first, c.found) << c.key;
    }
    EXPECT_EQ(m.find(30)->second, 60);
    EXPECT_TRUE(m.find(31) == m.end());
    // FindOrInsert returns a pointer to the value, so a repeated key must give the same address
    // that find sees.
    EXPECT_EQ(m.FindOrInsert(30), &m.find(30)->second) << "an existing key is found, not added";
}

TEST(CMap, EraseAnswersTheNextPosition) {
    CMap<int, int> m;
    for (int k = 1; k <= 9; ++k) *m.FindOrInsert(k) = k;
    // erase by iterator returns the following element; erasing the last key, 9, returns end.
    auto it = m.erase(m.find(4));
    EXPECT_EQ(it->first, 5);
    it = m.erase(m.find(9));
    EXPECT_TRUE(it == m.end());
    // Erasing while walking keeps the walk going.
    for (auto i = m.begin(); i != m.end();) {
        if (i->first % 2)
            i = m.erase(i);
        else
            ++i;
    }
    EXPECT_EQ(Keys(m), (std::vector<int>{2, 6, 8}));
}

TEST(CMap, MatchesAnOrderedMapUnderRandomInsertsAndErases) {
    std::mt19937 rng(7);
    CMap<int, int> m;
    std::map<int, int> ref;
    for (int step = 0; step < 20000; ++step) {
        // Keys in 0..499 with two inserts to each erase keep the map mostly full with frequent
        // collisions; the fixed seed 7 makes every run the same.
        const int key = int(rng() % 500);
        if (rng() % 3) {
            *m.FindOrInsert(key) = step;
            ref[key] = step;
        } else {
            // Erasing by key answers whether the key was there, matching std::map's erase count of
            // 1.
            EXPECT_EQ(m.erase(key), ref.erase(key) == 1);
        }
        // A full comparison every 997 steps, starting at step 0, keeps the test fast while still
        // checking order, keys and values.
        if (step % 997 == 0) {
            ASSERT_EQ(m.count(), ref.size());
            auto r = ref.begin();
            for (auto& node : m) {
                ASSERT_EQ(node.first, r->first);
                ASSERT_EQ(node.second, r->second);
                ++r;
            }
        }
    }
    m.clear();
    EXPECT_EQ(m.count(), 0u);
    EXPECT_TRUE(m.begin() == m.end());
    // After clear every pool node must be handed back.
    EXPECT_EQ(m.Pool().NumInUse(), 0u);
}

TEST(CMap, ValuesKeepTheirAddressesWhileThePoolGrows) {
    CMap<int, std::vector<int>> m(10);
    std::map<int, std::vector<int>*> seen;
    std::vector<uint32_t> capacities{m.Pool().Capacity()};
    for (int k = 0; k < 200; ++k) {
        // 7 and 200 share no factor, so the 200 keys are all distinct.
        const int key = k * 7 % 200;
        std::vector<int>* v = m.FindOrInsert(key);
        v->push_back(k);
        seen[key] = v;
        if (capacities.back() != m.Pool().Capacity()) capacities.push_back(m.Pool().Capacity());
        // Each fifth insert erases the smallest live key, giving 40 erases, so 160 nodes are live
        // at the end and the pool stops at 175.
        if (k % 5 == 4) {  // erasing frees nodes the next inserts reuse
            const int gone = seen.begin()->first;
            m.erase(gone);
            seen.erase(gone);
        }
    }
    // Starting from 10, each growth is 2n + 1: 21, 43, 87, 175.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{10, 21, 43, 87, 175}));
    for (auto& [key, address] : seen) {
        ASSERT_TRUE(m.find(key) != m.end()) << key;
        // The address recorded at insert must survive every later pool growth.
        EXPECT_EQ(&m.find(key)->second, address) << key;
    }
}

TEST(StBlockPool, ResizeNeverDropsBlocksInUse) {
    StBlockPool pool(32, 10);
    std::vector<uint32_t> taken;
    for (int i = 0; i < 30; ++i) taken.push_back(pool.Take());
    // Blocks are 32 bytes with room for 10 at first; thirty takes grow the pool 10 to 21 to 43.
    EXPECT_EQ(pool.Capacity(), 43u);
    for (uint32_t h : taken) std::memset(pool.Address(h), 0xAB, 32);
    // Asking for 5 while 30 are taken must succeed without shrinking below what is in use and
    // without touching their bytes.
    EXPECT_TRUE(pool.Resize(5));
    EXPECT_GE(pool.Capacity(), 30u);
    EXPECT_EQ(pool.NumInUse(), 30u);
    for (uint32_t h : taken) EXPECT_EQ(static_cast<uint8_t*>(pool.Address(h))[31], 0xAB);
    EXPECT_TRUE(pool.Resize(100));
    EXPECT_EQ(pool.Capacity(), 100u);
    for (uint32_t h : taken) pool.Return(h);
    EXPECT_TRUE(pool.Resize(20));
    EXPECT_EQ(pool.Capacity(), 20u) << "an unused pool takes exactly the size";
    EXPECT_EQ(pool.NumFree(), 20u);
}

}  // namespace
