// The item manager's look-ups against plain maps of the same keys, and the usability refresh
// of skill icons against a loop that evaluates the same conditions on the same rows.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "RatioReporter.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "game/item/QelItem.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemTypeIcon.h"
#include "skilltool/SkillFixtures.h"

namespace {

// Items are keyed 0 to 5,999 across all groups, since each of the 2,000 groups holds three keys.
constexpr uint32_t kGroups = 2000;
constexpr uint32_t kItemsPerGroup = 3;
constexpr uint32_t kSkillGroups = 300;

// Group i gets the base id plus i, so the 2,000 groups use consecutive ids and the two benchmarks
// agree on them.
uint32_t GroupProto(uint32_t i) { return 0x06500000u + i; }

// 2,000 groups of three general items.
struct Store {
    Store() {
        for (uint32_t i = 0; i < kGroups; ++i)
            for (uint32_t k = 0; k < kItemsPerGroup; ++k) {
                // The key is unique across the store. For example, group 2, item 1 gets key 2 * 3
                // + 1 = 7.
                const uint32_t key = i * kItemsPerGroup + k;
                items.InsertItem(QelItemFactory::Create(GroupProto(i), key), GroupProto(i));
                // This mirrors the manager in nested maps: the outer map is keyed by group id and
                // the inner map by item key.
                plain[GroupProto(i)][key] = key;
            }
    }
    QelItemManager items;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> plain;
};

void Find_project(benchmark::State& state) {
    // The store is a function-local static, so it is built once on the first run, before the
    // timing loop. Find_bare keeps a separate copy of its own.
    static Store store;
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t group = i % kGroups;
        // The low part of i picks the item within the group. For example, i = 7 gives group 7 and
        // key 7 * 3 + 1 = 22.
        const uint32_t key = group * kItemsPerGroup + i % kItemsPerGroup;
        benchmark::DoNotOptimize(store.items.FindTypeGroup(GroupProto(group)));
        benchmark::DoNotOptimize(store.items.FindItemInTypeGroup(key, GroupProto(group)));
        // A linear congruential step scatters consecutive look-ups over the groups. Unsigned
        // wrap-around here is well defined.
        i = i * 1664525u + 1013904223u;
    }
}

void Find_bare(benchmark::State& state) {
    static Store store;
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t group = i % kGroups;
        const uint32_t key = group * kItemsPerGroup + i % kItemsPerGroup;
        // The outer map is searched twice to match the two manager calls. The second result is
        // dereferenced without an end check, because every GroupProto(0..1999) was inserted.
        const auto at = store.plain.find(GroupProto(group));
        benchmark::DoNotOptimize(at);
        const auto item = store.plain.find(GroupProto(group));
        benchmark::DoNotOptimize(item->second.find(key));
        i = i * 1664525u + 1013904223u;
    }
}

// 300 skill rows with a weapon rule and MP costs, and an icon with one skill for each.
struct Skills {
    Skills() {
        skillfix::GameData data;
        for (uint32_t i = 1; i <= kSkillGroups; ++i) {
            std::vector<uint8_t>& row = data.Skill(0x070a, uint16_t(i), "Skill", 22);
            // Setting bit 0 alone passes the weapon test of the bare loop on every row.
            skillfix::GameData::Put(row, sfskill::kWeaponMask, uint32_t(0x1));
            // With the limit of 150 used below, rows 1 to 150 pass the MP test and rows 151 to 300
            // fail it, so half the icons come out usable.
            skillfix::GameData::Put(row, sfskill::kManaCost, uint32_t(i));
        }
        // The rows must be loaded before the icons are made, and the bare loop reads them back
        // through FindRowByProto.
        SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{});
        for (uint32_t i = 1; i <= kSkillGroups; ++i) items.InsertItem(QelItemFactory::Create(0x070a0000u + i, i), 0x070a0000u + i);
    }
    QelItemManager items;
};

void Usable_project(benchmark::State& state) {
    static Skills skills;
    for (auto _ : state) skills.items.UpdateUsableByKind(QelItem::kSkill, 150, true);
}

void Usable_bare(benchmark::State& state) {
    static Skills skills;
    // The vector has one slot more than the row count, so index i from 1 to 300 fits. Slot 0 stays
    // unused.
    std::vector<uint8_t> usable(kSkillGroups + 1);
    for (auto _ : state) {
        for (uint32_t i = 1; i <= kSkillGroups; ++i) {
            const SfBDRow* row = SfBaseCtrl::FindRowByProto(0x070a0000u + i);
            if (!row) continue;
            const uint32_t flags = sfskill::Flags(*row);
            const uint32_t rule = sfskill::WeaponMask(*row);
            const bool weapon = (rule & 1) && !(rule & 0x8);
            const bool mp = uint32_t(sfskill::ManaCost(*row, 0)) <= 150;
            // A row whose flags carry this bit is never usable, whatever the weapon and MP
            // results.
            usable[i] = uint8_t(weapon && mp && !(flags & 0x40000000));
        }
        // This keeps the stores to `usable` from being optimized away.
        benchmark::DoNotOptimize(usable.data());
    }
}

}  // namespace

BENCHMARK(Find_project)->Name("FindTypeGroup/project");
BENCHMARK(Find_bare)->Name("FindTypeGroup/bare");
BENCHMARK(Usable_project)->Name("UpdateUsableByKind/project");
BENCHMARK(Usable_bare)->Name("UpdateUsableByKind/bare");

QEL_BENCHMARK_MAIN_WITH_RATIOS()
