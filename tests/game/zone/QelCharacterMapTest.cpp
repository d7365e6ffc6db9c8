// The zone's owning map of characters: key order whatever the order of arrival, one
// character per key, and the same answers as an ordered map over a long run of arrivals and
// departures.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "game/character/CharacterTestSupport.h"
#include "game/zone/QelCharacterMap.h"

namespace {

using chartest::TestCharacter;

// Walks the map in its own order, collecting the keys. For each entry it also checks that the
// stored character's m_NetKey equals the key it sits under, so every walk checks the pairing as
// well as the order.
std::vector<uint32_t> Keys(const QelCharacterMap& map) {
    std::vector<uint32_t> keys;
    for (const auto& [key, character] : map) {
        EXPECT_EQ(character->m_NetKey, key);
        keys.push_back(key);
    }
    return keys;
}

TEST(QelCharacterMap, WalksInKeyOrderAndKeepsOneCharacterPerKey) {
    QelCharacterMap map;
    // The keys arrive out of order and include both 0 and a key near the top of the range, so the
    // walk must sort the whole span and not just small values.
    for (uint32_t key : {30u, 10u, 0xFFFF0000u, 20u, 0u}) {
        auto [at, placed] = map.emplace(key, std::make_unique<TestCharacter>(key));
        EXPECT_TRUE(placed);
        EXPECT_EQ(at->first, key);
    }
    EXPECT_EQ(Keys(map), (std::vector<uint32_t>{0, 10, 20, 30, 0xFFFF0000u}));

    std::unique_ptr<QelBaseCharacter> second = std::make_unique<TestCharacter>(20);
    // As with std::map, emplace on a key already in use returns the entry that stays there, with
    // false. It must not move from the pointer it refused.
    const auto [at, placed] = map.emplace(20, std::move(second));
    EXPECT_FALSE(placed);
    EXPECT_NE(second, nullptr) << "a refused character stays with the caller";
    EXPECT_NE(at->second.get(), second.get());
    EXPECT_EQ(map.size(), 5u);

    EXPECT_EQ(map.count(10), 1u);
    EXPECT_EQ(map.count(11), 0u);
    EXPECT_EQ(map.find(11), map.end());
    // 0xFFFFFFFF lies above the largest key, 0xFFFF0000. The lookup must give end() and not the
    // last entry.
    EXPECT_EQ(map.find(0xFFFFFFFFu), map.end()) << "past the last key";
    map.erase(map.find(10));
    EXPECT_EQ(Keys(map), (std::vector<uint32_t>{0, 20, 30, 0xFFFF0000u}));
    map.clear();
    EXPECT_TRUE(map.empty());
}

// A std::map of raw pointers serves as the model. Keys fall in 0..299, so repeats are frequent.
// About two steps in three try to place a character and one in three removes. The fixed seed makes
// every run the same.
TEST(QelCharacterMap, AnswersAsAnOrderedMapOverArrivalsAndDepartures) {
    QelCharacterMap map;
    std::map<uint32_t, QelBaseCharacter*> model;
    std::mt19937 random(90);
    for (int step = 0; step < 4000; ++step) {
        const uint32_t key = random() % 300;
        if (random() % 3 != 0) {
            auto character = std::make_unique<TestCharacter>(key);
            QelBaseCharacter* raw = character.get();
            const bool placed = map.emplace(key, std::move(character)).second;
            EXPECT_EQ(placed, model.emplace(key, raw).second);
        } else if (auto it = map.find(key); it != map.end()) {
            // The character found must be the very pointer recorded when it was placed, so nothing
            // was copied or replaced in between.
            EXPECT_EQ(it->second.get(), model.at(key));
            map.erase(it);
            model.erase(key);
        } else {
            EXPECT_EQ(model.count(key), 0u);
        }
    }
    ASSERT_EQ(map.size(), model.size());
    auto expected = model.begin();
    // The two sequences must match pair by pair in order, so key order and ownership are checked
    // together.
    for (const auto& [key, character] : map) {
        EXPECT_EQ(key, expected->first);
        EXPECT_EQ(character.get(), expected->second);
        ++expected;
    }
}

}  // namespace
