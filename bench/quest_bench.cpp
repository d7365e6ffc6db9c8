// The quest code's two walks over game data.
// QuestTags: converting a 4000-character quest text holding 200 tags of every kind with
// colour on, against copying the same text in one pass and making the same 200 name lookups
// (the row, its name key, the key's local text). Goal: at most 1.5 times the bare side.
// MonstersByLevel: the navigation's monster search (the current zone, then the others) over
// 50,000 NPC placements in 40 zones, against two walks of the same class handle that read
// only each placement's zone key and NPC link. Goal: at most 2 times the bare side.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "RatioReporter.h"
#include "cbdtool/CbdWriter.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/string/MoString.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/quest/QelQuestManager.h"
#include "game/shell/QelGame.h"
#include "platform/text/Unicode.h"
#include "questtool/QuestFixtures.h"

namespace {

using questfix::GameData;

struct TagKind {
    const char16_t* kind;
    uint16_t table;       // the table the fixture writes the row into
    uint16_t handle;      // the class handle the conversion looks the id up in
    uint32_t nameOffset;  // where the row's name key starts
    uint32_t nameBytes;
};
constexpr TagKind kKinds[] = {
    {u"MOTION", questfix::kMotionTable, 0x0F00, 2, 40},
    {u"NPC", questfix::kPlacementTable, 0x6600, 2, 40},
    {u"POSITION", questfix::kPositionTable, 0x6900, 2, 40},
    {u"ITEM", questfix::kItemTable, 0x0600, 2, 40},
    {u"BUFF", questfix::kStatusTable, 0x1400, 2, 40},
    {u"MONPROTO", questfix::kNpcTable, 0x0500, 2, 40},
    {u"MASK", questfix::kMaskTable, 0x6800, 3, 64},
};
constexpr int kTags = 200;
constexpr size_t kTextLength = 4000;

std::string Key(int i) { return "name" + std::to_string(i); }

// Rows 1..29 of every kind, each with its own name key and that key's English text.
struct TagWorld {
    TagWorld() {
        GameData data;
        cbdw::CbdData base;
        questfix::Zone(data, 1);
        for (const TagKind& k : kKinds)
            for (int i = 1; i < 30; ++i) {
                const std::string key = Key(int(k.table) * 100 + i);
                if (k.table == questfix::kMaskTable) {
                    questfix::Mask(data, 1, uint16_t(i), uint8_t(i), key);
                } else if (k.table == questfix::kPlacementTable) {
                    questfix::Placement(data, uint16_t(i), key, 1, 2, 3, 1, std::nullopt);
                } else if (k.table == questfix::kNpcTable) {
                    questfix::Npc(data, uint16_t(i), key, 2, 1);
                } else {
                    questfix::Named(data, k.table, uint16_t(i), key);
                }
                cbdw::NameEntry entry;
                entry.key = plat::Utf8ToUtf16(key).value_or(u"");
                entry.groups[1][0] = u"Name " + entry.key;
                base.npcNames.push_back(entry);
            }
        properties.textLanguage = 2;
        options.language = 2;
        game.CreateExcelData();
        game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(base));
        SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{});
        // 200 tags that walk through the kinds and their rows (about 2,800 characters with the
        // words between them), then plain words up to 4000 characters.
        for (int t = 0; t < kTags; ++t) {
            const TagKind& k = kKinds[t % std::size(kKinds)];
            const uint16_t id = uint16_t(1 + t % 29);
            tags.push_back({&k, id});
            text += u"{" + std::u16string(k.kind) + u"_" + plat::Utf8ToUtf16(std::to_string(id)).value_or(u"") + u"}";
            text += u" by ";
        }
        while (text.size() < kTextLength) text += u"and then walk on. ";
        text.resize(kTextLength);
    }
    ~TagWorld() { SfBaseCtrl::DestroyCurrent(); }

    QelClientProperty properties;
    QelGameOption options;
    QelGame game;
    MoString text;
    std::vector<std::pair<const TagKind*, uint16_t>> tags;
};

void QuestTags_project(benchmark::State& state) {
    TagWorld world;
    MoString out;
    for (auto _ : state) {
        QelQuestManager::ConvertQuestTextTags(out, world.text, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kTags);
}

void QuestTags_bare(benchmark::State& state) {
    TagWorld world;
    MoString out;
    for (auto _ : state) {
        out.clear();
        out.reserve(world.text.size());
        for (char16_t c : world.text) out.push_back(c);
        for (const auto& [kind, id] : world.tags) {
            const SfBDRow* row = SfBaseCtrl::FindRow(id, kind->handle);
            if (!row) continue;
            const std::string key(row->TextField(kind->nameOffset, kind->nameBytes));
            const MoString name = world.game.GetStringLocalData(key.c_str(), false);
            benchmark::DoNotOptimize(name.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kTags);
}

// 50,000 placements in 40 zones over 400 NPC rows: every tenth NPC a monster, at levels 1 to
// 40, so that the search finds a few monsters of the level and walks every placement.
constexpr int kPlacements = 50000;
constexpr int kZones = 40;
constexpr int kNpcs = 400;
constexpr uint8_t kLevel = 7;
constexpr uint16_t kZone = 5;

struct PlacementWorld {
    PlacementWorld() {
        GameData data;
        for (int n = 1; n <= kNpcs; ++n)
            questfix::Npc(data, uint16_t(n), "npc" + std::to_string(n), n % 10 == 0 ? 3 : 2, uint32_t(1 + n % 40));
        for (int p = 1; p <= kPlacements; ++p)
            questfix::Placement(data, uint16_t(p), "", uint16_t(p), 0, uint16_t(p), uint16_t(1 + p % kZones),
                                uint16_t(1 + p % kNpcs));
        properties.textLanguage = 2;
        game.CreateExcelData();
        SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{});
    }
    ~PlacementWorld() { SfBaseCtrl::DestroyCurrent(); }
    QelClientProperty properties;
    QelGameOption options;
    QelGame game;
};

void MonstersByLevel_project(benchmark::State& state) {
    PlacementWorld world;
    constexpr uint32_t kCapacity = 32;
    std::vector<uint32_t> protos(kCapacity);
    std::vector<MoString> names(kCapacity);
    uint32_t found = 0;
    for (auto _ : state) {
        uint32_t count = 0;
        QelQuestManager::CollectMonstersByLevel(true, kZone, kLevel, kCapacity, count, protos.data(), names.data());
        QelQuestManager::CollectMonstersByLevel(false, kZone, kLevel, kCapacity, count, protos.data(), names.data());
        found = count;
        benchmark::DoNotOptimize(protos.data());
    }
    state.counters["monsters"] = found;
    state.SetItemsProcessed(state.iterations() * 2 * kPlacements);
}

void MonstersByLevel_bare(benchmark::State& state) {
    PlacementWorld world;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int walk = 0; walk < 2; ++walk) {
            const SfBDHandle* placements = SfBaseCtrl::ClassHandle(0x6600);
            SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
            uint16_t key = 0;
            SfBDRow* row = nullptr;
            while (placements->Next(pos, key, row)) {
                if (!row) continue;
                sum += row->U16(SfWarpRow::kZone);
                const auto* record = dynamic_cast<const SfBDRecord*>(row);
                const SfBDSingleLink* link = record ? record->SingleMember(SfWarpRow::kNpcLink) : nullptr;
                if (link && link->GetData()) ++sum;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kPlacements);
}

}  // namespace

BENCHMARK(QuestTags_project)->Name("QuestTags/project");
BENCHMARK(QuestTags_bare)->Name("QuestTags/bare");
BENCHMARK(MonstersByLevel_project)->Name("MonstersByLevel/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(MonstersByLevel_bare)->Name("MonstersByLevel/bare")->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
