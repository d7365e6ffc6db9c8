// Truncated and damaged game-data files never crash the loader and never leave a store.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/gamedata/GbdTestTypes.h"

namespace {

using namespace gbdtest;

// Loads the bytes; a store that does load must answer its lookups and is then deleted.
void LoadAndDrop(const std::vector<uint8_t>& bytes, const KeyTable& key) {
    Loaded loaded = LoadBytes(bytes, key);
    if (loaded.store) {
        EXPECT_EQ(SfBDRegistry::Current(), loaded.store);
        for (uint16_t k = 0; k < 16; ++k) SfBaseCtrl::FindRow(k, 0x0600);
        delete loaded.store;
    } else {
        EXPECT_NE(loaded.error.fault, SfBDLoadFault::kNone);
    }
    EXPECT_EQ(SfBDRegistry::Current(), nullptr);
}

TEST(SfBaseCtrlFuzz, EveryTruncationFails) {
    CapturedBoxes quiet;
    for (const KeyTable* key : {&ZeroKey(), &PatternKey()}) {
        const std::vector<uint8_t> whole = WriteGbdImage(SampleFile(), key->data());
        for (size_t size = 0; size < whole.size(); ++size) {
            Loaded loaded = LoadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(size)), *key);
            EXPECT_EQ(loaded.store, nullptr) << size;
            delete loaded.store;
        }
    }
}

TEST(SfBaseCtrlFuzz, BitFlipsNeverCrash) {
    CapturedBoxes quiet;  // a damaged version shows its message box
    std::mt19937 random(20240501);
    for (const KeyTable* key : {&ZeroKey(), &PatternKey()}) {
        const std::vector<uint8_t> whole = WriteGbdImage(SampleFile(), key->data());
        for (int round = 0; round < FuzzRounds(3000); ++round) {
            std::vector<uint8_t> bytes = whole;
            const int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            if (round % 7 == 0) bytes.resize(random() % bytes.size());
            LoadAndDrop(bytes, *key);
        }
    }
}

// Damage aimed at the numbers that size things: block lengths, row and link counts.
TEST(SfBaseCtrlFuzz, HostileLengthsAndCounts) {
    CapturedBoxes quiet;
    std::mt19937 random(77);
    const std::vector<uint8_t> whole = WriteGbdImage(SampleFile(), ZeroKey().data());
    const uint32_t values[] = {0, 1, 7, 8, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 512000, 511999};
    for (int round = 0; round < FuzzRounds(2000); ++round) {
        std::vector<uint8_t> bytes = whole;
        const size_t at = random() % (bytes.size() - 4);
        const uint32_t v = values[random() % std::size(values)];
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
        LoadAndDrop(bytes, ZeroKey());
    }
}

}  // namespace
