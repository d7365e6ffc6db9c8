// A game-data file with every table of the program's registry, several rows each and links
// between rows of different tables, loaded with the program's own registry.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "common/gamedata/records/RegistryTestSupport.h"
#include "gbdtool/GbdSample.h"

namespace {

using namespace gbdtest;

constexpr uint32_t kRows = 3;

class EveryTable : public ::testing::Test {
protected:
    static Loaded Load(const GbdFile& file) {
        Loaded loaded;
        loaded.store = SfBaseCtrl::LoadImage(WriteGbdImage(file, PatternKey().data()),
                                             Options(PatternKey(), SfBDTypeTable()), &loaded.error);
        return loaded;
    }
    uint16_t Key(uint16_t table, uint32_t row) const { return GbdEveryTableKey(SfBDTypeTable(), kRows, table, row); }
    CapturedLog log;
};

TEST_F(EveryTable, LoadsEveryTableAndBindsEveryLink) {
    const GbdFile file = GbdEveryTableFile(SfBDTypeTable(), kRows, 11);
    ASSERT_EQ(file.sections.size(), 195u);
    Loaded loaded = Load(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    EXPECT_EQ(store->Tables().Count(), 195u);

    // Every row holds the bytes it was written with; each table's own rows only.
    std::map<std::pair<uint8_t, uint16_t>, uint16_t> tableOfKey;  // (group, key) -> table
    for (const GbdSection& section : file.sections) {
        EXPECT_EQ(SfBaseCtrl::TablePointer(section.tableId)->Count(), kRows) << std::hex << section.tableId;
        for (const GbdRow& row : section.rows) {
            const uint16_t key = uint16_t(row.data[0] | row.data[1] << 8);
            tableOfKey[{uint8_t(section.tableId >> 8), key}] = section.tableId;
            const SfBDRow* loadedRow = GetBaseData(uint32_t(section.tableId) << 16 | key);
            ASSERT_NE(loadedRow, nullptr) << std::hex << section.tableId << " " << key;
            EXPECT_EQ(GbdExportRow(*loadedRow), row.data) << std::hex << section.tableId << " " << key;
        }
    }

    // What each link should hold, from the link records in file order.
    std::map<std::tuple<uint16_t, uint16_t, uint8_t>, std::vector<uint16_t>> targets;
    for (const GbdLink& l : file.links)
        if (l.index != kSfBDNoLinkIndex) targets[{l.tableId, l.key, l.index}].push_back(l.targetKey);
    size_t resolved = 0, unresolved = 0;
    for (const auto& [where, keys] : targets) {
        const auto [table, key, index] = where;
        const SfBDRow* row = GetBaseData(uint32_t(table) << 16 | key);
        ASSERT_NE(row, nullptr);
        ASSERT_LT(index, row->LinkCount());
        const SfBDLink* link = row->Link(index);
        const uint8_t group = uint8_t(link->TargetTableId() >> 8);
        std::vector<SfBDRow*> expected;
        for (uint16_t k : keys) {
            const auto t = tableOfKey.find({group, k});
            expected.push_back(t == tableOfKey.end() ? nullptr : GetBaseData(uint32_t(t->second) << 16 | k));
            (expected.back() ? resolved : unresolved) += 1;
        }
        if (dynamic_cast<const SfBDLinkList*>(link)) {
            EXPECT_EQ(Walk(link), expected) << std::hex << table << " " << key << " link " << int(index);
        } else {
            // A single link keeps the last key it was given.
            EXPECT_EQ(static_cast<const SfBDSingleLink*>(link)->GetData(), expected.back())
                << std::hex << table << " " << key << " link " << int(index);
        }
        for (const SfBDRow* r : expected) {
            if (r) {
                EXPECT_EQ(r->TableId() >> 8, group) << "a link reaches only its target group";
            }
        }
    }
    EXPECT_GT(resolved, 2000u);
    EXPECT_GT(unresolved, 50u);
    EXPECT_TRUE(log.Has("link index")) << "the record with index 0xff is reported";
}

// A link to a missing row keeps the key with no row in a list and leaves a single link
// empty; a record with link index 0xff, or one beyond the row's links, is reported and the
// load goes on.
TEST_F(EveryTable, MissingRowsAndLinkIndexes) {
    GbdFile file = GbdEveryTableFile(SfBDTypeTable(), kRows, 3);
    file.links.clear();
    const uint16_t zone = Key(0x0301, 0);
    const uint16_t mask = Key(0x6800, 1);
    file.links = {
        {0x0301, zone, mask, 2},  // the masks list
        {0x0301, zone, 999, 2},   // no mask 999
        {0x0301, zone, mask, 2},  // duplicates stay
        {0x0301, zone, 999, 1},   // no alliance 999: the single link stays empty
        {0x0301, zone, Key(0x1000, 0), 0xFF},
        {0x140b, Key(0x140b, 0), Key(0x8500, 0), 2},  // status effects have links 0 and 1
        {0x0737, Key(0x0737, 0), Key(0x140b, 0), 2},  // 0x0737 collects two links
        {0x7700, Key(0x7700, 0), Key(0x6700, 0), 6},  // 0x7700 has six
        {0x1300, Key(0x1300, 0), 1, 0},               // a table without links
    };
    Loaded loaded = Load(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    SfBDRow* z = GetBaseData(0x03010000u | zone);
    SfBDRow* m = GetBaseData(0x68000000u | mask);
    EXPECT_EQ(Walk(z->Link(2)), (std::vector<SfBDRow*>{m, nullptr, m}));
    EXPECT_EQ(z->Link(2)->Count(), 3u);
    EXPECT_EQ(z->Link(1)->Begin(), 0);
    EXPECT_EQ(z->Link(1)->Count(), 0u);
    EXPECT_EQ(z->Link(0)->Count(), 0u) << "the 0xff record filled nothing";
    EXPECT_EQ(log.CountOf("link index"), 5u);
    EXPECT_TRUE(log.Has(std::string("[ERROR] table 769 index ") + std::to_string(zone) + " link index " +
                        std::to_string(Key(0x1000, 0)) + " 1"));
    for (uint32_t i = 0; i < GetBaseData(0x07370000u | Key(0x0737, 0))->LinkCount(); ++i)
        EXPECT_EQ(GetBaseData(0x07370000u | Key(0x0737, 0))->Link(i)->Count(), 0u);
}

TEST_F(EveryTable, LinksThatTheTablesDescribe) {
    GbdFile file = GbdEveryTableFile(SfBDTypeTable(), kRows, 5);
    file.links.clear();
    const uint16_t cat = Key(0x9500, 1);
    const uint16_t gate = Key(0x8000, 2);
    const uint16_t npcSet = Key(0x6600, 0);
    const uint16_t pc = Key(0x0501, 2);
    const uint16_t skill = Key(0x070a, 0);
    const uint16_t store7700 = Key(0x7700, 0);
    const uint16_t pcRes = Key(0x1e01, 1);
    for (uint8_t i = 0; i < 6; ++i) file.links.push_back({0x7700, store7700, Key(0x6700, i % kRows), i});
    file.links.insert(file.links.end(),
                      {
                          {0x9500, cat, cat, 0},  // a category may name itself through either link
                          {0x9500, cat, cat, 1},
                          {0x8000, gate, gate, 1},  // so may a row of 0x8000
                          {0x6600, npcSet, pc, 0},  // NpcData names a player-character prototype
                          {0x070a, skill, Key(0x7800, 1), 24},
                          {0x070a, skill, Key(0x1436, 2), 2},
                          {0x070a, skill, Key(0x143e, 0), 23},
                          {0x0501, pc, pcRes, 8},                       // CharResPcData
                          {0x6f00, Key(0x6f00, 0), Key(0x160c, 1), 1},  // a target 0x1603 reaches 0x160c
                      });
    Loaded loaded = Load(file);
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    SfBDRow* c = GetBaseData(0x95000000u | cat);
    EXPECT_EQ(Walk(c->Link(0)), std::vector<SfBDRow*>{c});
    EXPECT_EQ(Walk(c->Link(1)), std::vector<SfBDRow*>{c});
    SfBDRow* g = GetBaseData(0x80000000u | gate);
    EXPECT_EQ(Walk(g->Link(1)), std::vector<SfBDRow*>{g});
    EXPECT_EQ(g->Link(0)->Count(), 0u);
    EXPECT_EQ(static_cast<SfBDSingleLink*>(GetBaseData(0x66000000u | npcSet)->Link(0))->GetData(),
              GetBaseData(0x05010000u | pc));
    SfBDRow* s = GetBaseData(0x070a0000u | skill);
    ASSERT_EQ(s->LinkCount(), 27u);
    EXPECT_EQ(Walk(s->Link(24)), std::vector<SfBDRow*>{GetBaseData(0x78000000u | Key(0x7800, 1))});
    EXPECT_EQ(Walk(s->Link(2)), std::vector<SfBDRow*>{GetBaseData(0x14360000u | Key(0x1436, 2))});
    EXPECT_EQ(Walk(s->Link(23)), std::vector<SfBDRow*>{GetBaseData(0x143e0000u | Key(0x143e, 0))});
    SfBDRow* shop = GetBaseData(0x77000000u | store7700);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(shop->Link(i)->Count(), 1u) << i;
    EXPECT_EQ(static_cast<SfBDSingleLink*>(GetBaseData(0x05010000u | pc)->Link(8))->GetData(),
              GetBaseData(0x1e010000u | pcRes));
    EXPECT_EQ(static_cast<SfBDSingleLink*>(GetBaseData(0x6f000000u | Key(0x6f00, 0))->Link(1))->GetData(),
              GetBaseData(0x160c0000u | Key(0x160c, 1)));
    EXPECT_FALSE(log.Has("link index"));
}

// Walks that game code makes over class handles and table pointers.
TEST_F(EveryTable, ClassHandlesHoldTheirFamilies) {
    Loaded loaded = Load(GbdEveryTableFile(SfBDTypeTable(), kRows, 9));
    StorePtr store(loaded.store);
    ASSERT_TRUE(store) << loaded.error.detail;
    auto rowsOfGroup = [](uint8_t group) {
        uint32_t n = 0;
        for (const SfBDTypeEntry& e : SfBDTypeTable())
            if (e.tableId >> 8 == group) n += kRows;
        return n;
    };
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0600)->Count(), rowsOfGroup(0x06)) << "every item";
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0700)->Count(), rowsOfGroup(0x07)) << "every skill";
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x1400)->Count(), rowsOfGroup(0x14)) << "every status effect";
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0500)->Count(), rowsOfGroup(0x05)) << "every character prototype";
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x1600)->Count(), rowsOfGroup(0x16) - kRows) << "all of 0x16 but 0x160e";
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0f00)->Count(), 3 * kRows) << "every motion";
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0301)->Count(), 2 * kRows) << "zones and time-attack zones";
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0302)->Count(), kRows);
    EXPECT_EQ(SfBaseCtrl::TablePointer(0x0302)->Count(), kRows);
    SfBDHandle* none = nullptr;
    EXPECT_EQ(SfBDRegistry::Find(0x0600, &none), 0);
    EXPECT_EQ(none, nullptr);
    // Finding an item, a skill or a status effect by its group.
    EXPECT_EQ(SfBaseCtrl::FindRow(Key(0x068c, 1), 0x0600), GetBaseData(0x068c0000u | Key(0x068c, 1)));
    EXPECT_EQ(SfBaseCtrl::FindRow(Key(0x0737, 0), 0x0700), GetBaseData(0x07370000u | Key(0x0737, 0)));
    EXPECT_EQ(SfBaseCtrl::FindRow(Key(0x1411, 2), 0x1411), GetBaseData(0x14110000u | Key(0x1411, 2)));
}

// Two rows of one group with the same key, registered without the loader's merge: the
// abstract class's handle keeps the row registered first, and each table keeps its own.
TEST(SfBDAbstractClassHandle, KeepsTheFirstRowOfAKey) {
    SfBaseCtrl store(true);
    auto make = [](uint16_t table, uint16_t key) {
        SfBDRow* row = EntryOf(table).factory();
        row->CollectLinks();
        row->Import(GbdPackedRow(*EntryOf(table).cls, key));
        row->InitTableId();
        return row;
    };
    const std::pair<uint16_t, uint16_t> pairs[][2] = {
        {{0x1604, 0x1600}, {0x1605, 0x1600}},
        {{0x0714, 0x0700}, {0x0767, 0x0700}},
        {{0x0f00, 0x0f00}, {0x0f01, 0x0f00}},
        {{0x140b, 0x1400}, {0x1435, 0x1400}},
    };
    for (const auto& pair : pairs) {
        SfBDRow* first = make(pair[0].first, 40);
        SfBDRow* second = make(pair[1].first, 40);
        ASSERT_EQ(SfBaseCtrl::AddRow(first), 1);
        ASSERT_EQ(SfBaseCtrl::AddRow(second), 1);
        EXPECT_EQ(SfBaseCtrl::ClassHandle(pair[0].second)->FindRow(40), first) << std::hex << pair[0].second;
        EXPECT_EQ(SfBaseCtrl::ClassHandle(pair[1].first)->FindRow(40), second);
        EXPECT_EQ(GetBaseData(uint32_t(pair[1].first) << 16 | 40), second);
    }
}

}  // namespace

namespace {

using namespace gbdtest;

// Damaged files with every table of the program's registry: whatever loads answers its
// lookups and link walks; nothing crashes.
TEST(SfBDEveryTableFuzz, BitFlipsNeverCrash) {
    CapturedBoxes quiet;
    CapturedLog log;
    const std::vector<uint8_t> whole = WriteGbdImage(GbdEveryTableFile(SfBDTypeTable(), 1, 4), PatternKey().data());
    std::mt19937 random(915);
    for (int round = 0; round < FuzzRounds(300); ++round) {
        std::vector<uint8_t> bytes = whole;
        const int flips = 1 + int(random() % 6);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        if (round % 9 == 0) bytes.resize(random() % bytes.size());
        SfBDLoadError error;
        StorePtr store(SfBaseCtrl::LoadImage(bytes, Options(PatternKey(), SfBDTypeTable()), &error));
        if (!store) {
            EXPECT_NE(error.fault, SfBDLoadFault::kNone);
            continue;
        }
        store->Tables().ForEach([](uint16_t, const SfBDHandle* handle) {
            handle->ForEach([](uint16_t, const SfBDRow* row) {
                for (uint32_t i = 0; i < row->LinkCount(); ++i) Walk(row->Link(i));
                GbdExportRow(*row);
            });
        });
    }
}

}  // namespace
