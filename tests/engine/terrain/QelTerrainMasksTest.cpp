// The zone's masks (movement, town, grass) and environment sounds: zones from the zone tool's
// writer, the loaders' hand-over to the world grid and the patches, the sound records and
// their nodes, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/mss/QelMssMgr.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "platform/sound/SoundLibrary.h"
#include "engine/terrain/TerrainTestSupport.h"

namespace {

using namespace terraintest;
using Sounds = std::vector<std::vector<zonew::EnvSoundRecord>>;

// A 2 x 2 zone of 4 cells of 5 units (8 x 8 cells), masks and sounds written.
zonew::MakeOptions Vale(bool night = false) {
    zonew::MakeOptions o;
    o.name = u"vale";
    o.rows = o.cols = 2;
    o.cells = 4;
    o.cellSize = 5.0f;
    // Flat ground and no objects leave only the masks and the sounds to check. Two rows of four
    // cells give the 8 cells per side that kSide holds.
    o.terrain = zonew::Terrain::kFlat;
    o.objects = 0;
    o.night = night;
    return o;
}

constexpr uint32_t kSide = 8;

std::vector<uint8_t> Header(std::vector<uint8_t> cells) {
    // Puts four header bytes in front, so a hand-made file has its cells from offset 4, the offset
    // at which the tests also read the writer's bytes.
    cells.insert(cells.begin(), {1, 0, 0, 0});
    return cells;
}

// Each record sits at z 10 with distances 20 and 300 and value1 7, fields that the record test
// checks are carried over.
zonew::EnvSoundRecord Sound(const std::u16string& name, const std::u16string& file, float x) {
    zonew::EnvSoundRecord e;
    e.name = name;
    e.file = file;
    e.position[0] = x;
    e.position[2] = 10.0f;
    e.distances[0] = 20.0f;
    e.distances[1] = 300.0f;
    e.value1 = 7;
    return e;
}

// A sound manager with a driver (or, with a budget below 24, without one).
struct SoundManager {
    explicit SoundManager(int32_t budget = 64) {
        // The budget is set before the manager is built, so a budget below 24 is already in force
        // when the manager is constructed.
        plat::soundtest::SetSampleBudget(budget);
        manager = std::make_unique<QelMssMgr>();
    }
    ~SoundManager() {
        // The manager is destroyed before the budget returns to 64, so the next test starts from
        // the default.
        manager.reset();
        plat::soundtest::SetSampleBudget(64);
    }
    std::unique_ptr<QelMssMgr> manager;
};

class TerrainMasks : public TerrainFixture {
protected:
    // Error entries of the log (their description lines) holding the text.
    size_t CountErrors(const std::string& text) const {
        size_t n = 0;
        const std::string& all = log.Lines();
        // Counts every occurrence in the whole log text, restarting the search after each match's
        // end so that matches never overlap. For example, 'xx xx' holds 'xx' twice.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
        return n;
    }
    std::unique_ptr<QelTerrainSceneMgr> Open(const zonew::MakeOptions& o) {
        WriteZone(o);
        return OpenZone(o);
    }
    static uint8_t PatchMask(QelTerrainSceneMgr& t, uint32_t row, uint32_t column) {
        // GetPatchByIndex takes the column first. World cell (5, 6) lies in patch index (1, 1), at
        // local cell (1, 2).
        QelPatch* patch = t.GetPatchByIndex(column / 4, row / 4);
        const QelMHGridCell* cell = patch->GetCell(row % 4, column % 4);
        // 0xff is returned when there is no cell or its grid is empty, so a check against 0xff
        // shows that the cell reached nobody.
        return cell && !cell->vMGrid.empty() ? cell->vMGrid[0].mask : 0xff;
    }
    static uint8_t PatchTown(QelTerrainSceneMgr& t, uint32_t row, uint32_t column) {
        QelPatch* patch = t.GetPatchByIndex(column / 4, row / 4);
        const QelMHGridCell* cell = patch->GetCell(row % 4, column % 4);
        return cell && !cell->vMGrid.empty() ? cell->vMGrid[0].town : 0xff;
    }
    static uint8_t WorldMask(QelTerrainSceneMgr& t, uint32_t row, uint32_t column) {
        const QelMHGridCell* cell = t.GetWorldGrid(int32_t(column), int32_t(row));
        return cell && !cell->vMGrid.empty() ? cell->vMGrid[0].mask : 0xff;
    }
    // Replaces one archive of the data folder by these entries.
    void Replace(const std::string& archive, const std::vector<mvd::PackEntry>& entries) { WriteArchive(archive, entries); }
};

TEST_F(TerrainMasks, TheMasksReachTheWorldGridAndThePatches) {
    auto t = Open(Vale());
    ASSERT_TRUE(t->GetZone());
    EXPECT_FALSE(t->HasWorldGrid());
    t->LoadMask(u"vale.msk", false);
    t->LoadTownMask(u"vale.tmk", false);
    t->LoadGrassMask(u"vale.gmk", false);
    EXPECT_EQ(t->m_bMaskLoaded, 1);
    EXPECT_EQ(t->m_bTownMaskLoaded, 1);
    EXPECT_EQ(t->m_bGrassMaskLoaded, 1);
    ASSERT_EQ(t->m_pMaskBytes.size(), kSide * kSide);
    // The movement mask holds one byte per cell and the grass mask eight per cell, so here they
    // are 64 and 512 bytes.
    ASSERT_EQ(t->m_pGrassMaskBytes.size(), kSide * kSide * 8);
    const std::vector<uint8_t> written = zonew::MovementMaskBytes(Vale());
    const std::vector<uint8_t> town = zonew::TownMaskBytes(Vale());
    const std::vector<uint8_t> grass = zonew::GrassMaskBytes(Vale());
    for (uint32_t r = 0; r < kSide; ++r)
        for (uint32_t c = 0; c < kSide; ++c) {
            const uint8_t kind = written[4 + r * kSide + c];
            EXPECT_EQ(WorldMask(*t, r, c), kind) << r << " " << c;
            EXPECT_EQ(PatchMask(*t, r, c), kind) << r << " " << c;
            EXPECT_EQ(PatchTown(*t, r, c), town[4 + r * kSide + c]) << r << " " << c;
            QelPatch* patch = t->GetPatchByIndex(c / 4, r / 4);
            // Grass bytes sit at ((r % 4) * 4 + c % 4) * 8 in the patch and at 4 + (r * 8 + c) * 8
            // in the file. Cell (5, 6) gives offsets 48 and 372.
            EXPECT_EQ(std::memcmp(&patch->m_pGrassMask[((r % 4) * 4 + c % 4) * 8], &grass[4 + (r * kSide + c) * 8], 8), 0);
        }
    // The writer's wall, door and bridge are there.
    EXPECT_EQ(WorldMask(*t, 4, 4), zonew::kMaskDoor);
    EXPECT_EQ(WorldMask(*t, 3, 4), zonew::kMaskWall);
    EXPECT_EQ(WorldMask(*t, 2, 0), zonew::kMaskBridge);
    // A successful grass load logs one line under the loader's name and no failure line.
    EXPECT_EQ(CountLog("[QelLib::QelTerrainSceneMgr::LoadGrassMask]"), 1u);
    EXPECT_EQ(CountLog("Failed GrassMask"), 0u);
    // The archives went again.
    for (const char16_t* archive : {u"Mask.mvd", u"TownMask.mvd", u"GrassMask.mvd"}) EXPECT_FALSE(disks.FindVDisk(archive));
}

TEST_F(TerrainMasks, TheWorldGridIsMadeOnceAndAShortFileLeavesZeros) {
    auto t = Open(Vale());
    t->LoadMask(u"vale.msk", false);
    // Kept so the check after the second load can show that it reuses this same world grid instead
    // of building a new one.
    const QelMHGridCell* first = t->GetWorldGrid(0, 0);
    ASSERT_TRUE(first);
    // A second, short mask: its cells come, the rest are zero; the world grid stays (a cell
    // already given keeps its first kind there, as SetWorldGrid keeps it).
    Replace("Mask.mvd", {{u"day\\vale.msk", Header({9, 9, 9})}});
    t->LoadMask(u"vale.msk", false);
    EXPECT_EQ(t->GetWorldGrid(0, 0), first);
    // The short file fills cells 0 to 2 with 9. From cell 3 onward everything is zero, both in the
    // byte array and on the patches.
    EXPECT_EQ(t->m_pMaskBytes[0], 9);
    EXPECT_EQ(t->m_pMaskBytes[3], 0);
    EXPECT_EQ(PatchMask(*t, 0, 2), 9);
    EXPECT_EQ(PatchMask(*t, 0, 3), 0);
    EXPECT_EQ(PatchMask(*t, 7, 7), 0);

    // A fresh zone reading only the short file.
    auto fresh = std::make_unique<QelTerrainSceneMgr>(nullptr);
    fresh->m_strDataFolder = DataFolder();
    t.reset();
    fresh->SetZone(u"vale.ezo", false);
    fresh->LoadMask(u"vale.msk", false);
    ASSERT_EQ(fresh->m_pMaskBytes.size(), kSide * kSide);
    EXPECT_EQ(std::count(fresh->m_pMaskBytes.begin(), fresh->m_pMaskBytes.end(), uint8_t(0)), int(kSide * kSide - 3));
}

TEST_F(TerrainMasks, ANightZoneWithoutANightMaskUsesTheDayOne) {
    auto t = Open(Vale(true));
    // Only the day folder holds the movement mask, so the night load falls back to it and the door
    // cell appears.
    Replace("Mask.mvd", {{u"day\\vale.msk", zonew::MovementMaskBytes(Vale())}});
    // The town archive has a night folder, but not this zone's file in it.
    Replace("TownMask.mvd", {{u"night\\other.tmk", Header({})}});
    t->LoadMask(u"vale.msk", true);
    EXPECT_EQ(t->m_bMaskLoaded, 1);
    EXPECT_EQ(WorldMask(*t, 4, 4), zonew::kMaskDoor);
    // A missing folder says so; the town mask, cleared at its start, stays unloaded.
    Replace("Mask.mvd", {{u"other\\vale.msk", zonew::MovementMaskBytes(Vale())}});
    t->m_bMaskLoaded = 0;
    t->LoadMask(u"vale.msk", false);
    EXPECT_EQ(CountLog("LoadMask::GetDir Failed !!"), 2u) << "the night folder before, and the day folder now";
    EXPECT_EQ(t->m_bMaskLoaded, 0) << "nothing through the zone manager either";
    // Set to 1 beforehand to show that the town loader clears the flag even though it then finds
    // no file.
    t->m_bTownMaskLoaded = 1;
    t->LoadTownMask(u"vale.tmk", true);
    EXPECT_EQ(t->m_bTownMaskLoaded, 0);
    // The sounds take no day file at night.
    Replace("EnvSound.mvd", {{u"day\\vale.esd", zonew::EnvSoundBytes(zonew::ZoneSounds(Vale()))}, {u"night\\x", {}}});
    SoundManager sound;
    t->LoadEnvSound(u"vale.esd", true);
    EXPECT_TRUE(t->m_EnvSounds.empty());
}

TEST_F(TerrainMasks, CellsOutsideThePatchGridGoToNobody) {
    auto t = Open(Vale());
    // A zone two cells wider than its patches: the extra columns have no patch.
    const uint32_t width = kSide + 2;
    // The zone is ten cells across but has patches for only eight, so columns 8 and 9 of each row
    // have no patch.
    t->m_spZone->m_nCellsX = width;
    std::vector<uint8_t> cells(size_t(width) * kSide, 4);
    Replace("Mask.mvd", {{u"day\\vale.msk", Header(cells)}});
    std::vector<uint8_t> grass(size_t(width) * kSide * 8, 1);
    Replace("GrassMask.mvd", {{u"day\\vale.gmk", Header(grass)}});
    t->LoadMask(u"vale.msk", false);
    t->LoadGrassMask(u"vale.gmk", false);
    EXPECT_EQ(WorldMask(*t, 0, 7), 4);
    EXPECT_EQ(WorldMask(*t, 0, 8), 0xff) << "the world grid does not get it";
    // Two patchless columns in each of the 8 rows give 16 failed grass lines.
    EXPECT_EQ(CountLog("Failed GrassMask!!!"), 2u * kSide);
    // Column 8 maps to patch column 8 / 4 = 2 and local column 8 % 4 = 0. The line for row 0
    // appears once.
    EXPECT_EQ(CountLog("nPatchRow[0] nPatchCol[2] nPatchLocalRow[0] nPatchLocalCol[0]"), 1u);
    // The width goes back to 8, so later code sees the zone as it was written.
    t->m_spZone->m_nCellsX = kSide;
}

TEST_F(TerrainMasks, SoundsBecomeNodesOfTheSoundManager) {
    auto t = Open(Vale());
    {
        // Without a sound manager every sound says so.
        t->LoadEnvSound(u"vale.esd", false);
        // The writer's Vale zone holds eight sounds, so the missing manager is reported eight
        // times.
        EXPECT_EQ(CountErrors("Sound Mgr is Null !!"), 8u);
        EXPECT_TRUE(t->m_EnvSounds.empty());
    }
    SoundManager sound;
    t->LoadEnvSound(u"vale.esd", false);
    ASSERT_EQ(t->m_EnvSounds.size(), 8u);
    EXPECT_EQ(t->m_nLoopingEnvSounds, 8u);
    EXPECT_EQ(t->m_nEnvSoundNumber, 8);
    EXPECT_EQ(CountLog("cur loopEvnSoundSceneNode 8"), 1u);
    QelSceneNode* first = t->m_EnvSounds[0];
    // The first record becomes node snd_0_0_0, carrying object kind 6.
    EXPECT_EQ(first->GetName(), u"snd_0_0_0");
    EXPECT_EQ(static_cast<QelPatchSceneNode*>(first)->m_nObjKind, 6);
    const std::vector<std::vector<zonew::EnvSoundRecord>> written = zonew::ZoneSounds(Vale());
    EXPECT_FLOAT_EQ(first->GetPosition().x, written[0][0].position[0]);
    EXPECT_FALSE(disks.FindVDisk(u"EnvSound.mvd"));
    t->RemoveEnvSound(first);
    EXPECT_EQ(t->m_EnvSounds.size(), 7u);
    // Clearing the remaining nodes also resets the looping count to zero.
    t->ClearEnvSounds();
    EXPECT_TRUE(t->m_EnvSounds.empty());
    EXPECT_EQ(t->m_nLoopingEnvSounds, 0u);
}

TEST_F(TerrainMasks, RecordsCarryTheirFieldsWithinAListOnly) {
    // Patch 0: two lists; the second sound of the first list gives only its name.
    zonew::EnvSoundRecord full = Sound(u"a", u"a.wav", 1.0f);
    full.text1 = u"t1";
    // The first list announces two records: the full record's chunks, then a second record whose
    // only payload chunk is the name b.
    std::vector<zonew::WChunk> list1 = {zonew::Chunk(0x3018, zonew::U32(2))};
    for (auto& c : zonew::EnvSoundChunks(full)) list1[0].children.push_back(c);
    for (auto& c : {zonew::Chunk(0x3019), zonew::Chunk(0x3020, zonew::Str(u"b")), zonew::Chunk(0x3031)})
        list1[0].children.push_back(c);
    zonew::WChunk list2 = zonew::Chunk(0x3018, zonew::U32(1));
    // The second list's name is 300 characters long and comes back cut to 255. The list also
    // carries an extra chunk with a 32-bit payload.
    for (auto& c : {zonew::Chunk(0x3019), zonew::Chunk(0x3020, zonew::Str(std::u16string(300, u'n'))),
                    zonew::Chunk(0x7777, zonew::U32(5)), zonew::Chunk(0x3031)})
        list2.children.push_back(c);
    std::vector<uint8_t> bytes = {1, 0, 0, 0};
    // List 1, then list 2 followed by one more chunk, make up patch 0's data. Patch 1's data
    // follows after them.
    for (const auto& chunks : {list1, std::vector<zonew::WChunk>{list2, zonew::Chunk(0x4011)}}) {
        const std::vector<uint8_t> b = zonew::WriteChunks(chunks);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    const std::vector<uint8_t> second = zonew::EnvSoundBytes({{Sound(u"c", u"c.wav", 3.0f)}});
    // The second file's bytes go in without their four-byte header, as patch 1's data.
    bytes.insert(bytes.end(), second.begin() + 4, second.end());

    struct Seen {
        uint32_t patch;
        QelTerrainSceneMgr::EnvSound record;
    };
    std::vector<Seen> seen;
    // The reader takes the byte range, the patch count, and a callback with its context pointer.
    // It returns how many records it passed on.
    const uint32_t added = QelTerrainSceneMgr::ReadEnvSounds(
        bytes.data(), bytes.size(), 2,
        [](void* p, uint32_t patch, const QelTerrainSceneMgr::EnvSound& e) {
            static_cast<std::vector<Seen>*>(p)->push_back({patch, e});
        },
        &seen);
    ASSERT_EQ(added, 4u);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].record.name, u"b");
    // A record that leaves out a field keeps the previous record's value only within its list. b
    // inherits a.wav, t1 and 7, while the first record of list 2 starts empty.
    EXPECT_EQ(seen[1].record.file, u"a.wav") << "kept within the list";
    EXPECT_EQ(seen[1].record.text1, u"t1");
    EXPECT_EQ(seen[1].record.value1, 7u);
    EXPECT_EQ(seen[2].record.name, std::u16string(255, u'n'));
    EXPECT_EQ(seen[2].record.file, u"") << "a new list starts a fresh record";
    EXPECT_EQ(seen[2].patch, 0u);
    EXPECT_EQ(seen[3].patch, 1u);
    EXPECT_EQ(seen[3].record.file, u"c.wav");
    EXPECT_FLOAT_EQ(seen[3].record.maxDistance, 300.0f);
}

TEST_F(TerrainMasks, SharedRefusedAndEmptySoundsDeleteOnlyTheirOwnNodes) {
    auto t = Open(Vale());
    {
        SoundManager sound;
        // Two sounds of one name share a node; an empty file is refused with its line.
        Replace("EnvSound.mvd", {{u"day\\vale.esd", zonew::EnvSoundBytes({{Sound(u"same", u"a.wav", 1.0f),
                                                                           Sound(u"same", u"b.wav", 2.0f),
                                                                           Sound(u"lonely", u"", 3.0f)},
                                                                          {Sound(u"same", u"", 4.0f)}})}});
        t->LoadEnvSound(u"vale.esd", false);
        ASSERT_EQ(t->m_EnvSounds.size(), 2u);
        EXPECT_EQ(t->m_EnvSounds[0], t->m_EnvSounds[1]);
        EXPECT_EQ(CountErrors("Failed - Add sound node~! -> name[lonely()] / id[3]"), 1u);
        EXPECT_EQ(CountErrors("Failed - Add sound node~! -> name[same()] / id[4]"), 1u);
        // One of the two goes: the node stays for the other.
        t->RemoveEnvSound(t->m_EnvSounds[0]);
        ASSERT_EQ(t->m_EnvSounds.size(), 1u);
        EXPECT_EQ(t->m_EnvSounds[0]->GetName(), u"same");
        t->ClearEnvSounds();
    }
    {
        // A manager without a driver refuses every sound; each node it made goes.
        SoundManager silent(20);
        t->LoadEnvSound(u"vale.esd", false);
        EXPECT_TRUE(t->m_EnvSounds.empty());
        EXPECT_EQ(CountErrors("Failed - Add Env Sound -> name[same(a.wav)] / id[5]"), 1u);
    }
}

// ---- Damaged files ----

TEST_F(TerrainMasks, DamagedMaskFilesLoadWhatTheyHave) {
    auto t = Open(Vale());
    std::vector<uint8_t> good = zonew::MovementMaskBytes(Vale());
    // Sixteen extra 0xee bytes past the real data make the longest cuts over-long files.
    good.resize(good.size() + 16, 0xee);
    std::mt19937 random(77);
    // Every prefix from empty to full is tried, with the same bytes stored under all three names
    // in all three archives, so each loader also reads another loader's format.
    for (size_t length = 0; length <= good.size(); ++length) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(length));
        for (const char* archive : {"Mask.mvd", "TownMask.mvd", "GrassMask.mvd"})
            Replace(archive, {{u"day\\vale.msk", cut}, {u"day\\vale.tmk", cut}, {u"day\\vale.gmk", cut}});
        t->LoadMask(u"vale.msk", false);
        t->LoadTownMask(u"vale.tmk", false);
        t->LoadGrassMask(u"vale.gmk", false);
        ASSERT_EQ(t->m_pMaskBytes.size(), kSide * kSide);
    }
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> flipped = zonew::GrassMaskBytes(Vale());
        // Each round makes eight single-bit flips at random places, and the fixed seed makes the
        // rounds repeat exactly.
        for (int k = 0; k < 8; ++k) flipped[random() % flipped.size()] ^= uint8_t(1u << (random() % 8));
        Replace("GrassMask.mvd", {{u"day\\vale.gmk", flipped}});
        t->LoadGrassMask(u"vale.gmk", false);
        ASSERT_EQ(t->m_pGrassMaskBytes.size(), kSide * kSide * 8);
    }
    // Zone sizes past the caps make no grid.
    std::vector<uint8_t> grid;
    // A 65535 x 65535 grid is refused and leaves the output empty. A zero width is refused too.
    EXPECT_FALSE(QelTerrainSceneMgr::CopyMaskCells(good.data(), good.size(), 65535, 65535, 8, &grid));
    EXPECT_TRUE(grid.empty());
    EXPECT_FALSE(QelTerrainSceneMgr::CopyMaskCells(good.data(), good.size(), 0, 8, 1, &grid));
}

TEST_F(TerrainMasks, DamagedSoundFilesEndWithoutHarm) {
    const std::vector<uint8_t> good = zonew::EnvSoundBytes(zonew::ZoneSounds(Vale()));
    auto count = [](const std::vector<uint8_t>& b, uint64_t patches) {
        return QelTerrainSceneMgr::ReadEnvSounds(b.data(), b.size(), patches, nullptr, nullptr);
    };
    ASSERT_EQ(count(good, 4), 8u);
    uint32_t previous = 0;
    for (size_t length = 0; length <= good.size(); ++length) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(length));
        const uint32_t n = count(cut, 4);
        // A longer prefix never yields fewer records than a shorter one, and never more than the
        // eight written.
        EXPECT_GE(n, previous) << length;
        EXPECT_LE(n, 8u);
        previous = n;
    }
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> flipped = good;
        for (int k = 0; k < 4; ++k) flipped[random() % flipped.size()] ^= uint8_t(1u << (random() % 8));
        EXPECT_LE(count(flipped, 4), 64u);
        // Even with a patch count of 2^40, reading ends when the bytes do, with at most 64
        // records.
        EXPECT_LE(count(flipped, uint64_t(1) << 40), 64u) << "a hostile patch count ends with the data";
    }
    // Counts of 0, 1 and 0xffffffff; a string without its terminator.
    for (uint32_t listed : {0u, 1u, 0xffffffffu}) {
        std::vector<zonew::WChunk> chunks = zonew::EnvSoundSection({Sound(u"x", u"x.wav", 1.0f), Sound(u"y", u"y.wav", 2.0f)});
        chunks[0].payload = zonew::U32(listed);
        std::vector<uint8_t> bytes = {1, 0, 0, 0};
        const std::vector<uint8_t> b = zonew::WriteChunks(chunks);
        bytes.insert(bytes.end(), b.begin(), b.end());
        EXPECT_EQ(count(bytes, 1), listed == 0 ? 0u : listed == 1 ? 1u : 2u) << listed;
    }
    std::vector<uint8_t> open = {1, 0, 0, 0};
    zonew::WChunk list = zonew::Chunk(0x3018, zonew::U32(1));
    // A string written without its terminator makes the reader drop the record, so none is
    // counted.
    list.children = {zonew::Chunk(0x3019), zonew::Chunk(0x3023, zonew::Str(u"unterminated", false))};
    const std::vector<uint8_t> b = zonew::WriteChunks({list});
    open.insert(open.end(), b.begin(), b.end());
    EXPECT_EQ(count(open, 1), 0u);
}

}  // namespace
