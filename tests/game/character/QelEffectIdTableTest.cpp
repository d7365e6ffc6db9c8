// The effect manager's id registry: whatever ids a character registers (running from any first
// id, with gaps, negative, added in any order and taken out again), an id finds exactly the
// entry registered under it.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <vector>

#include "game/character/QelEffectMgr.h"

namespace {

// Distinct effect addresses to register; only compared, never followed.
std::array<char, 64> g_tags;
QelFxUserController* Tag(int32_t i) { return reinterpret_cast<QelFxUserController*>(&g_tags[size_t(i) % g_tags.size()]); }

// Every id from `from` to `to` answers as the reference map does.
void ExpectSame(QelEffectIdTable& table, const std::map<int32_t, QelFxUserController*>& reference, int32_t from,
                int32_t to, const char* name) {
    for (int32_t id = from; id <= to; ++id) {
        const auto it = table.find(id);
        const auto ref = reference.find(id);
        ASSERT_EQ(it != table.end(), ref != reference.end()) << name << " id " << id;
        if (ref == reference.end()) continue;
        EXPECT_EQ(it->first, id) << name;
        EXPECT_EQ(it->second.fx, ref->second) << name << " id " << id;
    }
}

TEST(QelEffectIdTable, AnIdFindsItsOwnEntryWhateverTheIdsAre) {
    struct Case {
        const char* name;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"dense from 0", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"dense from a negative id", {-3, -2, -1, 0, 1}},
        {"dense, added backwards", {9, 8, 7, 6, 5}},
        {"gaps", {2, 3, 7, 8, 20, 21, 22}},
        {"a gap first", {0, 5, 6, 7, 8}},
        {"far apart", {-2000000000, -7, 0, 40, 2000000000}},
        {"one", {12}},
    };
    for (const Case& c : cases) {
        QelEffectIdTable table;
        std::map<int32_t, QelFxUserController*> reference;
        ExpectSame(table, reference, -10, 30, c.name);
        for (size_t i = 0; i < c.ids.size(); ++i) {
            table[c.ids[i]].fx = Tag(int32_t(i));
            reference[c.ids[i]] = Tag(int32_t(i));
            ExpectSame(table, reference, -10, 30, c.name);
        }
        for (int32_t id : c.ids) {
            const auto it = table.find(id);
            ASSERT_NE(it, table.end()) << c.name;
            EXPECT_EQ(it->first, id) << c.name;
        }
        // Taken out from the front: the first id moves, the others are still found.
        table.erase(table.find(reference.begin()->first));
        reference.erase(reference.begin());
        ExpectSame(table, reference, -10, 30, c.name);
        // An entry asked for by its id is the registered one, not a new one.
        for (const auto& [id, fx] : reference) EXPECT_EQ(table[id].fx, fx) << c.name;
        ExpectSame(table, reference, -10, 30, c.name);
    }
}

// Seeded random registrations and removals against an ordered map.
TEST(QelEffectIdTable, RandomRegistrationsAnswerAsAnOrderedMap) {
    std::mt19937 random(8789);
    QelEffectIdTable table;
    std::map<int32_t, QelFxUserController*> reference;
    for (int step = 0; step < 2000; ++step) {
        const int32_t id = int32_t(random() % 40) - 8;
        if (random() % 3 == 0) {
            const auto it = table.find(id);
            ASSERT_EQ(it != table.end(), reference.count(id) == 1) << step;
            if (it != table.end()) table.erase(it);
            reference.erase(id);
        } else {
            table[id].fx = Tag(step);
            reference[id] = Tag(step);
        }
        if (step % 50 == 0) ExpectSame(table, reference, -10, 35, "random");
    }
    ExpectSame(table, reference, -10, 35, "random");
    table.clear();
    ExpectSame(table, {}, -10, 35, "cleared");
}

}  // namespace
