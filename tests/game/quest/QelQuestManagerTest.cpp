// The quest-navigation areas: game data from the game-data writer (zone rows with their mark
// links), zone headers and masks from the zone tool's writer in archives of a data folder.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>

#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "demobuild/ZoneRows.h"
#include "engine/resource/QelVDiskMgr.h"
#include "game/quest/QelQuestManager.h"
#include "gbdtool/GbdWriter.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "zonetool/ZoneWriter.h"

namespace {

// Builds quest-navigation areas from generated files. Each test writes zone rows with their marks
// into a game-data image and packs zone headers and cell masks into Ezo.mvd and Mask.mvd in a
// temporary folder. QelQuestManager then mounts the archives, reads each zone's header and mask,
// and keeps the centre of the cells holding each navigation mark's index, per zone. FindMaskArea
// looks an area up by zone key and mark index, and can build the areas itself first. kNavigation
// is the flag that makes a mark a target.
constexpr uint32_t kNavigation = QelQuestManager::kNavigationTarget;

// A zone of 4 x 4 cells of 10 units.
std::vector<uint8_t> ZoneHeader(std::optional<uint32_t> magic = 0x00101010u) {
    // Four by four cells of 10 units make each axis 40 units long, so cell centres fall at 5, 15,
    // 25 and 35.
    zonew::ZoneFile z;
    // Any other magic, such as the 0x1234 used below, makes the zone load fail.
    z.magic = magic;
    z.cellsX = z.cellsZ = 4;
    z.cellsPerPatch = 4;
    z.patchCols = z.patchRows = 1;
    z.cellSize = 10.0f;
    return zonew::ZoneBytes(z);
}

// The mask file: the header, then the rows from the far edge.
std::vector<uint8_t> Mask(const std::vector<uint8_t>& cells) {
    // Cells follow row by row, four bytes per row for this header. For example, byte 6 is row 1
    // from the far edge, column 2, with its centre at x 25 and z 25.
    std::vector<uint8_t> out = {1, 0, 0, 0};
    out.insert(out.end(), cells.begin(), cells.end());
    return out;
}

demobuild::ZoneRow Zone(uint16_t key, const std::string& terrain, std::vector<demobuild::MarkRow> marks) {
    demobuild::ZoneRow z;
    z.key = key;
    z.terrainName = terrain;
    z.dataFolder = "x.mvd";
    z.marks = std::move(marks);
    return z;
}

demobuild::MarkRow Mark(uint16_t key, uint8_t index, uint32_t flags) {
    demobuild::MarkRow m;
    m.key = key;
    m.index = index;
    m.flags = flags;
    m.name = u"mark";
    return m;
}

class QuestAreas : public ::testing::Test {
protected:
    // Captures log lines so a test can check for the invalid-magic message.
    LogCapture log;
    fstest::TempDir dir;
    // The disk manager the build mounts into; tests check afterwards which archives are still
    // mounted.
    QelVDiskMgr disks;
    // Keeps the loaded game data alive for the test, including the zone table 0x0301 that the
    // tests walk.
    std::unique_ptr<SfBaseCtrl> store;
    QelQuestManager quests;

    // Writes the archive under the folder root, replacing any file of that name, which lets the
    // damaged-data test rewrite both archives every round.
    void Archive(const std::string& name, const std::vector<mvd::PackEntry>& entries) {
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(mvd::BuildArchive(entries, image, error)) << error;
        std::ofstream(dir.Root() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    void Data(const std::vector<demobuild::ZoneRow>& zones) {
        demobuild::ZoneGameData data;
        data.zones = zones;
        store.reset(SfBaseCtrl::LoadImage(WriteGbdImage(demobuild::MakeZoneGameData(data)), {}));
        ASSERT_NE(store, nullptr);
    }
    // The trailing slash lets archive names be appended directly, as in Folder() + u"Ezo.mvd".
    MoString Folder() const { return MoString(dir.Root().u16string()) + u"/"; }
};

TEST_F(QuestAreas, EachNavigationKindGetsTheCentreOfItsCells) {
    // Zone 1: kind 5 in cells (0, 0) and (1, 2); kind 6 in cell (3, 3) alone; kind 1 is no
    // navigation target. Zone 2 has no mask file; zone 3 is a field zone read at night.
    Data({Zone(1, "Alpha.ezo", {Mark(10, 5, kNavigation), Mark(11, 6, kNavigation | 1), Mark(12, 1, 0)}),
          Zone(2, "beta.ezo", {Mark(13, 5, kNavigation)}),
          [] {
              demobuild::ZoneRow z = Zone(3, "gamma.ezo", {Mark(14, 2, kNavigation)});
              z.kind = 100;
              return z;
          }()});
    Archive("Ezo.mvd", {{u"day\\alpha.ezo", ZoneHeader()},
                        {u"day\\beta.ezo", ZoneHeader()},
                        {u"night\\gamma.ezo", ZoneHeader()}});
    // For alpha's kind 5, cell centres x 5 and 25 and z 35 and 25 give the area at 15, 30. Kind 6
    // alone gives 35, 5. Gamma's byte 5 is cell (1, 1), hence 15, 25.
    Archive("Mask.mvd", {{u"day\\alpha.msk", Mask({5, 1, 1, 1, 1, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 6})},
                         {u"night\\gamma.msk", Mask({0, 0, 0, 0, 0, 2})}});
    // The data names Alpha.ezo while the archive holds day\alpha.ezo, so the name match ignores
    // letter case.
    quests.BuildMaskAreasFrom(Folder());
    ASSERT_EQ(quests.GetMaskAreas().size(), 3u);
    const QelQuestManager::MaskArea* five = quests.FindMaskArea(1, 5);
    ASSERT_TRUE(five);
    EXPECT_FLOAT_EQ(five->x, 15.0f);
    EXPECT_FLOAT_EQ(five->z, 30.0f);
    const QelQuestManager::MaskArea* six = quests.FindMaskArea(1, 6);
    ASSERT_TRUE(six);
    EXPECT_FLOAT_EQ(six->x, 35.0f);
    EXPECT_FLOAT_EQ(six->z, 5.0f);
    // Kind 1 fills most of alpha's cells, but its mark lacks kNavigation, so it gets no area.
    EXPECT_FALSE(quests.FindMaskArea(1, 1));
    EXPECT_FALSE(quests.FindMaskArea(2, 5)) << "no mask file";
    const QelQuestManager::MaskArea* night = quests.FindMaskArea(3, 2);
    ASSERT_TRUE(night);
    EXPECT_FLOAT_EQ(night->x, 15.0f);
    EXPECT_FLOAT_EQ(night->z, 25.0f);
    // The archives this build mounted went again.
    EXPECT_FALSE(disks.FindVDisk(u"Ezo.mvd"));
    EXPECT_FALSE(disks.FindVDisk(u"Mask.mvd"));
}

TEST_F(QuestAreas, AWrongMagicEndsTheBuildAndKeepsWhatCameBefore) {
    Data({Zone(1, "alpha.ezo", {Mark(10, 5, kNavigation)}), Zone(2, "bad.ezo", {Mark(11, 5, kNavigation)}),
          Zone(3, "gamma.ezo", {Mark(12, 5, kNavigation)})});
    Archive("Ezo.mvd", {{u"day\\alpha.ezo", ZoneHeader()},
                        {u"day\\bad.ezo", ZoneHeader(0x1234u)},
                        {u"day\\gamma.ezo", ZoneHeader()}});
    Archive("Mask.mvd", {{u"day\\alpha.msk", Mask({5})}, {u"day\\bad.msk", Mask({5})}, {u"day\\gamma.msk", Mask({5})}});
    // Zone 2's header fails the magic check and the build stops there, leaving zone 3 without an
    // area although its files are valid.
    quests.BuildMaskAreasFrom(Folder());
    // The zones the table walks before the bad one keep their areas; none after it has one.
    std::vector<uint32_t> before;
    // Which zones come before zone 2 depends on the table's walk order, not on key order, so the
    // test collects them by walking table 0x0301 itself.
    SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
    uint16_t key = 0;
    SfBDRow* row = nullptr;
    for (SfBDHandle* table = SfBaseCtrl::TablePointer(0x0301); table && table->Next(pos, key, row) && key != 2;)
        before.push_back(key);
    ASSERT_EQ(quests.GetMaskAreas().size(), before.size());
    for (uint32_t zone : before) EXPECT_TRUE(quests.FindMaskArea(zone, 5)) << zone;
    EXPECT_TRUE(log.Has("[QelTZone::LoadTZone] INVALID MAGIC NUMBER"));
}

TEST_F(QuestAreas, FindMaskAreaBuildsOnFirstUse) {
    Data({Zone(4, "alpha.ezo", {Mark(10, 7, kNavigation)})});
    Archive("Ezo.mvd", {{u"day\\alpha.ezo", ZoneHeader()}});
    Archive("Mask.mvd", {{u"day\\alpha.msk", Mask({0, 7})}});
    // Without a client property the data folder is empty: the archives are not found.
    EXPECT_FALSE(quests.FindMaskArea(4, 7));
    // An archive mounted already is used and stays mounted.
    ASSERT_TRUE(disks.AddVDisk(Folder() + u"Ezo.mvd"));
    ASSERT_TRUE(disks.AddVDisk(Folder() + u"Mask.mvd"));
    // The failed first lookup does not block a later build. With the archives mounted, this call
    // finds kind 7 at cell (0, 1), centre 15, 35.
    const QelQuestManager::MaskArea* area = quests.FindMaskArea(4, 7);
    ASSERT_TRUE(area);
    EXPECT_FLOAT_EQ(area->x, 15.0f);
    EXPECT_FLOAT_EQ(area->z, 35.0f);
    EXPECT_TRUE(disks.FindVDisk(u"Ezo.mvd"));
    EXPECT_TRUE(disks.FindVDisk(u"Mask.mvd"));
}

TEST_F(QuestAreas, DamagedHeadersAndMasksEndWithoutHarm) {
    Data({Zone(1, "alpha.ezo", {Mark(10, 5, kNavigation), Mark(11, 9, kNavigation)})});
    const std::vector<uint8_t> header = ZoneHeader();
    const std::vector<uint8_t> mask = Mask({5, 9, 5, 9, 9, 5, 9, 5, 5, 5, 5, 5, 9, 9, 9, 9});
    // With a fixed seed, the first 40 rounds cut both files to any length down to empty. The other
    // 80 rounds flip three header bits and one mask bit.
    std::mt19937 random(116);
    for (int round = 0; round < 120; ++round) {
        std::vector<uint8_t> h = header, m = mask;
        if (round < 40) {
            h.resize(random() % (header.size() + 1));
            m.resize(random() % (mask.size() + 1));
        } else {
            for (int k = 0; k < 3; ++k) h[random() % h.size()] ^= uint8_t(1u << (random() % 8));
            m[random() % m.size()] ^= uint8_t(1u << (random() % 8));
        }
        Archive("Ezo.mvd", {{u"day\\alpha.ezo", h}});
        Archive("Mask.mvd", {{u"day\\alpha.msk", m}});
        quests.BuildMaskAreasFrom(Folder());
        // Alpha has two navigation marks, 5 and 9, so whatever the damage, a build keeps at most
        // two areas.
        EXPECT_LE(quests.GetMaskAreas().size(), 2u);
    }
}

}  // namespace
