// What a zone move derives from a zone's row: the names by their rules, the zone's kind by
// its number and flags, the marks, and the facing at the arrival point.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/gamedata/SfBaseCtrl.h"
#include "demobuild/ZoneRows.h"
#include "game/zone/QelZonePlan.h"

namespace {

using demobuild::ZoneGameData;

// The store is held in a local by each test that uses it, and plans and facings are asked for only
// while it lives. A null store fails the expectation but is still returned.
std::unique_ptr<SfBaseCtrl> Load(const ZoneGameData& data) {
    std::unique_ptr<SfBaseCtrl> store(SfBaseCtrl::LoadImage(WriteGbdImage(demobuild::MakeZoneGameData(data)), {}));
    EXPECT_NE(store, nullptr);
    return store;
}

// Each table pins a name function's output for given inputs, including upper-case and
// extension-less names and an empty one.
TEST(QelZonePlan, NamesFollowTheirRules) {
    struct TreeCase {
        const char16_t* folder;
        const char16_t* set;
    };
    const TreeCase trees[] = {
        {u"plains.mvd", u"plains"}, {u"land.mvd", u"lan"}, {u"dvm.mvd", u""},
        {u"PLAINS.MVD", u"PLAINS.MVD"}, {u"zone001.mvd", u"zone001"}, {u"", u""},
    };
    // Pairs such as "land.mvd" giving "lan" and "dvm.mvd" giving an empty set are expected exactly
    // as listed.
    for (const TreeCase& c : trees) EXPECT_EQ(QelZonePlan::TreeSetName(c.folder), c.set);
    struct MaskCase {
        const char16_t* terrain;
        const char16_t* base;
    };
    const MaskCase masks[] = {
        {u"plains.ezo", u"plains"}, {u"zone.EZO", u"zone.ezo"}, {u"demo.ezo", u"dem"}, {u"Zone001.ezo", u"zone001"},
    };
    // An upper-case ".EZO" is not taken off; the name only comes back in lower case.
    for (const MaskCase& c : masks) EXPECT_EQ(QelZonePlan::MaskBaseName(c.terrain), c.base);
    struct CubeCase {
        const char16_t* folder;
        const char16_t* cube;
    };
    const CubeCase cubes[] = {
        {u"zone111.mvd", u"zone101_cube.dds"}, {u"zone", u"zone"},
        {u"ZONE001.MVD", u"zone001_cube.dds"}, {u"plains", u"plains"},
        {u"a.mvd", u"a_cube.dds"},             {u"zone.mvd", u"zone_0ube.dds"},
        // Without ".mvd" only the sixth character changes, where there is one.
        {u"zonexy", u"zonex0"},                {u"zone1", u"zone1"},
    };
    // Traced from the table: "zone111.mvd" gives "zone101_cube.dds" (its sixth character becomes
    // 0), "ZONE001.MVD" is lowered to "zone001_cube.dds", and "zone.mvd" gives "zone_0ube.dds".
    for (const CubeCase& c : cubes) EXPECT_EQ(QelZonePlan::CubeTextureName(c.folder), c.cube);
}

TEST(QelZonePlan, TheZonesKindFromItsNumberAndRow) {
    ZoneGameData data;
    // Keys just below, inside and above the 100 to 199 band, plus 14, 114 and 15, all with empty
    // flags so only the number decides.
    for (uint16_t key : {99, 100, 199, 200, 14, 114, 15})
        data.zones.push_back({key, false, u"Z", 0, 0, "t.ezo", "t.mvd", {}});
    // Flag word 0x40000 is expected to mark the zone as a raid.
    data.zones.push_back({300, false, u"Raid", 0, 0x40000, "r.ezo", "r.mvd", {}});
    // The second field set to true is expected to make the zone wide-view and special.
    data.zones.push_back({301, true, u"TimeAttack", 0, 0, "a.ezo", "a.mvd", {}});
    auto store = Load(data);
    struct Case {
        uint16_t key;
        bool indoor, raid, wide, special;
    };
    // From the rows: keys 100 to 199 are indoor, 14 and 114 are special but 15 is not, 300 is a
    // raid by its flag, and 301 is wide and special by its row.
    const Case cases[] = {
        {99, false, false, false, false},  {100, true, false, false, false}, {199, true, false, false, false},
        {200, false, false, false, false}, {14, false, false, false, true},  {114, true, false, false, true},
        {15, false, false, false, false},  {300, false, true, false, false}, {301, false, false, true, true},
    };
    for (const Case& c : cases) {
        QelZonePlan plan;
        // Zone keys carry 0x03 in the top byte and the row's key in the low bits.
        ASSERT_TRUE(QelZonePlan::Make(0x03000000u | c.key, &plan)) << c.key;
        EXPECT_EQ(plan.number, c.key);
        EXPECT_EQ(plan.indoor, c.indoor) << c.key;
        EXPECT_EQ(plan.raid, c.raid) << c.key;
        EXPECT_EQ(plan.wideView, c.wide) << c.key;
        EXPECT_EQ(plan.special, c.special) << c.key;
    }
    QelZonePlan plan;
    // The low part 0x3E7 is 999, which has no row.
    EXPECT_FALSE(QelZonePlan::Make(0x030003E7, &plan)) << "no row of that key";
    // A top byte other than 0x03 is refused even though key 14 has a row.
    EXPECT_FALSE(QelZonePlan::Make(0x0500000E, &plan)) << "not a zone";
}

TEST(QelZonePlan, APlanOfTheDemoZone) {
    ZoneGameData data;
    demobuild::ZoneRow a{1, false, u"\uC232", 0x10, 0, "zone001.ezo", "zone001.mvd", {}};
    // The second mark's name holds three raw bytes ending partway through a character; see the
    // expectation below.
    a.marks = {{1, 1, u"\uB9C8\uC744", {}, 0x10000000, 11}, {2, 200, u"", std::string("\xB8\xB6\xC0", 3), 5, 12}};
    data.zones = {a};
    auto store = Load(data);
    QelZonePlan plan;
    ASSERT_TRUE(QelZonePlan::Make(0x03000001, &plan));
    EXPECT_EQ(plan.archive, u"zone001.mvd");
    EXPECT_EQ(plan.treeSet, u"zone001");
    EXPECT_EQ(plan.treeArchive, u"Tree_zone001.mvd");
    // The tree folder is built from the set name "zone001" under the archive root.
    EXPECT_EQ(plan.treeFolder, u"vdisk root\\zone001\\TreeModels");
    EXPECT_EQ(plan.cubeTexture, u"zone001_cube.dds");
    EXPECT_EQ(plan.masks[0], u"zone001.msk");
    EXPECT_EQ(plan.masks[3], u"zone001.gmk");
    // Zone number 1 comes out padded to four digits, "Zone0001", with a trailing backslash.
    EXPECT_EQ(plan.zoneFolder, u"Zone0001\\");
    ASSERT_EQ(plan.marks.size(), 2u);
    EXPECT_EQ(plan.marks[0].name, u"\uB9C8\uC744");
    EXPECT_EQ(plan.marks[0].flags, 0x10000000u);
    EXPECT_EQ(plan.marks[1].index, 200);
    // A name cut in the middle of a character does not convert: it comes out empty.
    EXPECT_EQ(plan.marks[1].name, u"");
    EXPECT_EQ(plan.marks[1].value, 12u);
}

TEST(QelZonePlan, TheFacingLooksAwayFromTheNearestWarpPoint) {
    // The default facing is the unit vector (d, d), about (0.7071, 0.7071).
    const float d = 1.0f / std::sqrt(2.0f);
    {
        // An empty data set gives no warp points at all.
        auto store = Load({});
        const auto f = QelZonePlan::Facing(1, 100.0f, 100.0f);
        EXPECT_NEAR(f.x, d, 1e-6f) << "no warp point: the default";
        EXPECT_NEAR(f.y, d, 1e-6f);
    }
    ZoneGameData data;
    // Read as id, x, y, z, zone. Zone 1 has points at (130, 100), (100, 60) and (500, 500); zone 2
    // has only (101, 100).
    data.warps = {{1, 130, 0, 100, 1}, {2, 100, 0, 60, 1}, {3, 101, 0, 100, 2}, {4, 500, 0, 500, 1}};
    auto store = Load(data);
    // Zone 1: the nearest of its three is 30 away along +x.
    const auto f = QelZonePlan::Facing(1, 100.0f, 100.0f);
    // From (100, 100) the distances are 30, 40 and about 566, so the nearest is (130, 100) and
    // looking away from it gives (-1, 0).
    EXPECT_NEAR(f.x, -1.0f, 1e-6f);
    EXPECT_NEAR(f.y, 0.0f, 1e-6f);
    // On a warp point: no direction to take, the default.
    const auto on = QelZonePlan::Facing(1, 130.0f, 100.0f);
    // Standing exactly on (130, 100) leaves a zero-length direction, so the default comes back.
    EXPECT_NEAR(on.x, d, 1e-6f);
    EXPECT_NEAR(on.y, d, 1e-6f);
    // Zone 2's only warp point.
    const auto two = QelZonePlan::Facing(2, 101.0f, 110.0f);
    // From (101, 110) the point (101, 100) lies 10 below on the second axis, so looking away from
    // it gives (0, 1).
    EXPECT_NEAR(two.x, 0.0f, 1e-6f);
    EXPECT_NEAR(two.y, 1.0f, 1e-6f);
    // A zone without warp points, and extreme positions.
    const auto none = QelZonePlan::Facing(9, 65535.0f, -65535.0f);
    // Zone 9 has no rows in the warp table, and the far position must not break the default.
    EXPECT_NEAR(none.x, d, 1e-6f);
}

}  // namespace
