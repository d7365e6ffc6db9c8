/*
 * Checks how QelTerrainSceneMgr loads a zone and keeps a window of patches around a centre. Zone
 * files are looked up first in the day or night folder of an archive, then through the zone
 * manager. The window count decides the patch nodes and the patch tree; moving the centre loads
 * entering patches and releases leaving ones. Loaded patches pass through a queue, zone objects
 * are read from a chunked file, and options fan out to every patch. Helpers build archive entries
 * and zone options, record progress and trace output, and count ready patches.
 */
#include <algorithm>
#include <mutex>

#include "engine/core/QelDebugTrace.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelPathFinder.h"
#include "engine/terrain/TerrainTestSupport.h"

using namespace terraintest;
using zonew::Chunk;
using zonew::WChunk;

namespace {

using TerrainMgr = TerrainFixture;

// Filled by the progress callback during SetZone; each test clears it before use.
std::vector<float> g_progress;
void RecordProgress(float p) { g_progress.push_back(p); }

std::string g_prints;
std::mutex g_printsMutex;
// Formats each trace call into a 256-byte buffer and appends it under the mutex, so concurrent
// calls cannot interleave their appends.
void RecordPrint(const char* format, std::span<const plat::FormatArg> args) {
    std::lock_guard<std::mutex> lock(g_printsMutex);
    char text[256];
    plat::VFormatA(text, sizeof text, format, args);
    g_prints += text;
}

// Options for a flat zone of patches x patches, cells per patch side, cells of 4 units and no
// objects; a patch is cells × 4 units wide.
zonew::MakeOptions Options(const std::u16string& name, uint32_t patches, uint32_t cells = 2) {
    zonew::MakeOptions o;
    o.name = name;
    o.rows = o.cols = patches;
    o.cells = cells;
    o.cellSize = 4.0f;
    o.objects = 0;
    o.terrain = zonew::Terrain::kFlat;
    return o;
}

mvd::PackEntry Entry(const std::u16string& path, std::vector<uint8_t> bytes) {
    mvd::PackEntry e;
    e.path = path;
    e.bytes = std::move(bytes);
    return e;
}

// Counts ready patches over the full rows × columns array, not only the visible window.
size_t ReadyCount(const QelTerrainSceneMgr& t) {
    size_t n = 0;
    for (uint32_t i = 0; i < t.m_nPatchRows * t.m_nPatchCols; ++i) n += t.GetPatches()[i].IsReady();
    return n;
}


TEST_F(TerrainMgr, SetZoneReadsTheZoneFromTheDayOrNightFolder) {
    zonew::MakeOptions o = Options(u"plains", 2);
    WriteZone(o);
    // The night folder holds a zone of another cell size.
    zonew::ZoneSet set = zonew::MakeZoneSet(o);
    zonew::ZoneFile night = set.zone;
    night.cellSize = 8.0f;
    // The day entry is spelled "Plains" and the night one "plains", so the lookup must ignore
    // case; the night zone's cell size of 8 shows which folder was read.
    WriteArchive("Ezo.mvd", {Entry(u"day\\Plains.ezo", zonew::ZoneBytes(set.zone)), Entry(u"night\\plains.ezo", zonew::ZoneBytes(night))});
    for (const bool atNight : {false, true}) {
        QelTerrainSceneMgr terrain(nullptr);
        terrain.m_strDataFolder = DataFolder();
        g_progress.clear();
        terrain.m_pfnProgress = RecordProgress;
        // The progress values reported during this call must lie between 20 and 80 and start at
        // 20.
        terrain.SetZone(u"Plains.ezo", atNight);
        ASSERT_TRUE(terrain.GetZone()) << atNight;
        EXPECT_EQ(terrain.GetZone()->GetCellSize(), atNight ? 8.0f : 4.0f);
        EXPECT_EQ(terrain.GetZone()->GetName(), u"Plains.ezo");
        EXPECT_TRUE(terrain.GetZone()->IsLoaded());
        EXPECT_EQ(terrain.GetZone()->m_fSkyUpdate, 60.0f);
        // The loaded zone is the same object the zone manager holds under its name.
        EXPECT_EQ(zones.FindRsc(u"Plains.ezo").GetPtr(), terrain.GetZone().GetPtr()) << "registered with the zone manager";
        EXPECT_EQ(terrain.m_nPatchRows, 2u);
        EXPECT_EQ(terrain.GetPatches()[3].GetFileName(), u"Plains_1_1.epa");
        EXPECT_TRUE(terrain.GetPatches()[3].IsLoaded()) << "every patch reads its file";
        EXPECT_EQ(terrain.m_bActive, 0);
        // The archive mounted for the lookup is gone again once SetZone returns.
        EXPECT_FALSE(disks.FindVDisk(u"Ezo.mvd")) << "unmounted at the end";
        ASSERT_FALSE(g_progress.empty());
        for (float p : g_progress) EXPECT_TRUE(p >= 20.0f && p <= 80.0f) << p;
        EXPECT_EQ(g_progress.front(), 20.0f);
        terrain.ResetRoot();
        EXPECT_FALSE(terrain.GetZone());
        zones.ReleaseAll();
    }
}

TEST_F(TerrainMgr, WithoutTheFolderTheZoneManagerIsAsked) {
    zonew::MakeOptions o = Options(u"hills", 2);
    WriteZone(o);
    // "Ezo.mvd" without the day folder; the zone file is found in the data archive instead.
    zonew::ZoneSet set = zonew::MakeZoneSet(o);
    // The archive has no day folder, so SetZone logs the failed directory once and asks the zone
    // manager, which finds the zone and its patches in the mounted data archive.
    WriteArchive("Ezo.mvd", {Entry(u"other\\hills.ezo", zonew::ZoneBytes(set.zone))});
    std::vector<mvd::PackEntry> data;
    for (const auto& [place, patch] : set.patches)
        data.push_back(Entry(u"zoneterrain\\" + zonew::PatchFileName(o.name, place.first, place.second), zonew::PatchBytes(patch)));
    data.push_back(Entry(u"zoneterrain\\hills.ezo", zonew::ZoneBytes(set.zone)));
    WriteArchive("hills2.mvd", data);
    MountData(u"hills2.mvd");
    QelTerrainSceneMgr terrain(nullptr);
    terrain.m_strDataFolder = DataFolder();
    terrain.SetZone(u"hills.ezo", false);
    EXPECT_EQ(CountLog("SetZone::GetDir Failed !!"), 1u);
    ASSERT_TRUE(terrain.GetZone());
    EXPECT_EQ(terrain.m_nPatchCols, 2u);

    QelTerrainSceneMgr missing(nullptr);
    // A name found nowhere leaves no zone and no patch array, and logs the name with the function
    // and line.
    missing.SetZone(u"nowhere.ezo", false);
    EXPECT_FALSE(missing.GetZone());
    EXPECT_EQ(CountLog("[QelTerrainSceneMgr::SetZone] zone load fail nowhere.ezo"), 1u);
    EXPECT_TRUE(log.Has("Function: QelLib::QelTerrainSceneMgr::SetZone, Line: 963"));
    EXPECT_FALSE(missing.GetPatches());
}

TEST_F(TerrainMgr, ARefusedZoneLeavesTheManagerWithoutAZone) {
    zonew::MakeOptions o = Options(u"bad", 2);
    WriteZone(o);
    zonew::ZoneSet set = zonew::MakeZoneSet(o);
    // A wrong magic number makes the zone reader refuse the file, so nothing is kept or
    // registered.
    set.zone.magic = 0x1234;
    WriteArchive("Ezo.mvd", {Entry(u"day\\bad.ezo", zonew::ZoneBytes(set.zone))});
    QelTerrainSceneMgr terrain(nullptr);
    terrain.m_strDataFolder = DataFolder();
    terrain.SetZone(u"bad.ezo", false);
    EXPECT_FALSE(terrain.GetZone());
    EXPECT_EQ(CountLog("[QelTZone::LoadTZone] INVALID MAGIC NUMBER"), 1u);
    EXPECT_EQ(CountLog("zone load fail bad.ezo"), 1u);
    EXPECT_FALSE(zones.FindRsc(u"bad.ezo"));
}

TEST_F(TerrainMgr, TheSameZoneTwiceFreesOnlyTheMasks) {
    zonew::MakeOptions o = Options(u"same", 2);
    WriteZone(o);
    std::unique_ptr<QelTerrainSceneMgr> terrain = OpenZone(o);
    QelPatch* patches = terrain->GetPatches();
    // Mask bytes and a world grid are set up so the second SetZone of the same name can be seen to
    // free them while keeping the patch array.
    terrain->m_pMaskBytes.assign(16, 1);
    terrain->m_bMaskLoaded = 1;
    ASSERT_TRUE(terrain->CreateWorldGrid());
    terrain->SetZone(u"same.ezo", false);
    EXPECT_EQ(terrain->GetPatches(), patches);
    EXPECT_TRUE(terrain->m_pMaskBytes.empty());
    EXPECT_EQ(terrain->m_bMaskLoaded, 0);
    EXPECT_FALSE(terrain->HasWorldGrid());
}

TEST_F(TerrainMgr, TheWindowCountIsOddAndRebuildsOnlyOnChange) {
    struct Case {
        uint32_t count;
        bool minNine;
        bool edit;
        uint32_t expected;
        uint16_t depth;
    };
    // Even counts round up to odd; the minimum of nine applies outside edit mode only, so 6
    // becomes 9 normally and 7 in edit mode. Depth is 3 for 5 and 7, 4 for 9 and 11.
    const Case cases[] = {{4, false, false, 5, 3}, {6, true, false, 9, 4}, {6, true, true, 7, 3}, {11, false, false, 11, 4}};
    for (const Case& c : cases) {
        QelTerrainSceneMgr terrain(nullptr);
        terrain.m_bMinViewNine = c.minNine;
        terrain.m_bEditMode = c.edit;
        terrain.SetViewPatchCnt(c.count);
        EXPECT_EQ(terrain.m_nViewPatchCnt, c.expected) << c.count;
        EXPECT_EQ(terrain.m_nPatchTreeDepth, c.depth) << c.count;
        // One patch node per window square, count × count, named from the top-left corner.
        EXPECT_EQ(terrain.GetPatchNodes().size(), size_t(c.expected) * c.expected) << c.count;
        EXPECT_EQ(terrain.GetPatchNodes().front()->GetName(), u"PatchNode_0_0_s");
    }
    // Each call logs one line, four in all.
    EXPECT_EQ(CountLog("[QelTerrainSceneMgr::SetViewPatchCnt]"), 4u);
    zonew::MakeOptions o = Options(u"again", 2);
    WriteZone(o);
    std::unique_ptr<QelTerrainSceneMgr> terrain = OpenZone(o);
    // The visible rectangle is poisoned with -7 so a rebuild shows as a new right edge: a window
    // centred on (0, 0) clipped to the 2 x 2 grid ends at 1.
    terrain->SetCenterPatch(0, 0);
    terrain->m_rcVisible = {-7, -7, -7, -7};
    terrain->SetViewPatchCnt(11);
    EXPECT_EQ(terrain->m_bRebuildPatchNodes, 0);
    EXPECT_EQ(terrain->m_rcVisible.right, 1) << "the first call after construction rebuilds";
    terrain->m_rcVisible = {-7, -7, -7, -7};
    terrain->SetViewPatchCnt(11);
    EXPECT_EQ(terrain->m_rcVisible.right, -7) << "the same count a second time changes nothing";
    // 12 rounds up to 13, a different count, so the window is rebuilt.
    terrain->SetViewPatchCnt(12);
    EXPECT_EQ(terrain->m_nViewPatchCnt, 13u);
    EXPECT_EQ(terrain->m_rcVisible.right, 1);
}

TEST_F(TerrainMgr, TheWindowIsClippedToTheGrid) {
    zonew::MakeOptions o = Options(u"wide", 8);
    WriteZone(o);
    QelTerrainSceneMgr terrain(nullptr);
    terrain.m_strDataFolder = DataFolder();
    terrain.SetZone(u"wide.ezo", false);
    ASSERT_TRUE(terrain.GetZone());
    // A window of 11 has a half-width of 5, so centred on (0, 0) it clips to patches 0..5 on each
    // axis, 6 × 6 = 36 patches.
    terrain.SetViewPatchCnt(11);
    terrain.SetCenterPatch(0, 0);
    EXPECT_EQ(terrain.GetVisiblePatches().size(), 36u);
    EXPECT_EQ(terrain.m_rcVisible.left, 0);
    EXPECT_EQ(terrain.m_rcVisible.top, 0);
    EXPECT_EQ(terrain.m_rcVisible.right, 5);
    EXPECT_EQ(terrain.m_rcVisible.bottom, 5);
    std::vector<QelPatch*> visible;
    terrain.GetVisiblePatchList(&visible);
    EXPECT_EQ(visible.size(), 36u);
    // The nodes that carry patches are in the patch tree, whose square is the window's.
    ASSERT_TRUE(terrain.GetPatchTree());
    // A patch is 2 cells of 4 units; the tree side is that times 2 to the power of count / 2, 2^5
    // = 32 for 11.
    const float side = 4.0f * 2.0f;
    EXPECT_EQ(terrain.PatchTreeSide(), side * 32.0f);
    EXPECT_EQ(terrain.GetPatchTree()->GetCenter()[0], 0.0f);
    EXPECT_EQ(terrain.GetPatchTree()->GetCenter()[1], side * 7.0f);
    EXPECT_TRUE(terrain.GetPatchTree()->FindObject(u"PatchNode_0_0_s"));
    // Window squares past the grid carry no patch and stay out of the tree.
    EXPECT_FALSE(terrain.GetPatchTree()->FindObject(u"PatchNode_10_10_s")) << "a node without a patch";
    EXPECT_EQ(terrain.GetPatchNodes()[0]->GetEntityCount(), 1u);
    for (uint32_t count : {5u, 9u}) {
        terrain.SetViewPatchCnt(count);
        EXPECT_EQ(terrain.PatchTreeSide(), side * float(1u << (count / 2))) << count;
    }
}

TEST_F(TerrainMgr, MovingTheCentreLoadsTheEnteringColumnAndReleasesTheLeavingOne) {
    for (const bool edit : {false, true}) {
        zonew::MakeOptions o = Options(u"move", 6);
        WriteZone(o);
        QelTerrainSceneMgr terrain(nullptr);
        terrain.m_bEditMode = edit;
        terrain.m_strDataFolder = DataFolder();
        // A count of 1 before SetZone makes the first window patch (0, 0) alone, so later
        // readiness comes from SetViewPatchCnt and SetCenterPatch.
        terrain.m_nViewPatchCnt = 1;  // the first window is patch (0, 0) alone
        terrain.SetZone(u"move.ezo", false);
        ASSERT_TRUE(terrain.GetZone());
        terrain.SetViewPatchCnt(3);
        terrain.SetCenterPatch(1, 2);
        ASSERT_EQ(terrain.GetVisiblePatches().size(), 9u);
        const size_t before = ReadyCount(terrain);
        // The clock advance lets the patches that leave become idle long enough to be released.
        clock.Advance(20000);
        terrain.SetCenterPatch(2, 2);
        EXPECT_TRUE(terrain.GetPatchByIndex(3, 2)->IsReady()) << "the entering column is loaded";
        // Outside edit mode the leaving column 0 is released, keeping the ready count; in edit
        // mode it stays, adding the three entering patches.
        EXPECT_EQ(!terrain.GetPatchByIndex(0, 2)->IsReady(), !edit) << "the leaving column goes once idle";
        EXPECT_EQ(ReadyCount(terrain), edit ? before + 3 : before) << edit;
        terrain.ResetRoot();
    }
}

TEST_F(TerrainMgr, LoadedPatchesAreTakenOnePerCall) {
    zonew::MakeOptions o = Options(u"queue", 2);
    WriteZone(o);
    std::unique_ptr<QelTerrainSceneMgr> terrain = OpenZone(o);
    QelPatch* patches = terrain->GetPatches();
    terrain->QueueLoadedPatch(&patches[0]);
    terrain->QueueLoadedPatch(&patches[2]);
    // Patches come out in the order queued, one per call, and null once empty.
    EXPECT_EQ(terrain->ProcessLoadedPatch(), &patches[0]);
    EXPECT_EQ(terrain->ProcessLoadedPatch(), &patches[2]);
    EXPECT_EQ(terrain->ProcessLoadedPatch(), nullptr);
    terrain->QueueLoadedPatch(&patches[1]);
    // Clearing drops the queued patch without processing it.
    terrain->ClearLoadedPatches();
    EXPECT_EQ(terrain->ProcessLoadedPatch(), nullptr);
}

TEST_F(TerrainMgr, TheFirstWindowLoadsAtOnceRoundTheStartPosition) {
    zonew::MakeOptions o = Options(u"start", 6);
    WriteZone(o);
    QelTerrainSceneMgr terrain(nullptr);
    terrain.m_strDataFolder = DataFolder();
    terrain.m_nViewPatchCnt = 3;
    // The map position of the centre of patch (4, 1).
    const float size = 8.0f;
    // Map x 12 is 1.5 patches of 8 and map y 36 is 4.5, the centre of patch column 1, row 4; the
    // first window of 3 then spans rows 3 to 5 and columns 0 to 2.
    terrain.m_vStartMapPos = {size * 1.5f, size * 4.5f, 32767.0f};
    g_prints.clear();
    // The hook is set only around SetZone so only its trace lines are recorded.
    SetQelDebugTraceHook(RecordPrint);
    terrain.SetZone(u"start.ezo", false);
    SetQelDebugTraceHook(nullptr);
    EXPECT_NE(g_prints.find(" PatchLoading (6, 6 )\n"), std::string::npos);
    EXPECT_EQ(ReadyCount(terrain), 9u);
    for (uint32_t r = 3; r <= 5; ++r)
        for (uint32_t c = 0; c <= 2; ++c) EXPECT_TRUE(terrain.GetPatchByIndex(c, r)->IsReady()) << r << ", " << c;
    // SetZone itself makes the first nodes, with names ending in "_b" rather than the "_s" of
    // SetViewPatchCnt.
    EXPECT_EQ(terrain.GetPatchNodes().size(), 9u) << "the first nodes are made by SetZone";
    EXPECT_EQ(terrain.GetPatchNodes()[0]->GetName(), u"PatchNode_0_0_b");
}

TEST_F(TerrainMgr, ZoneObjectsInheritAndACutHeaderFailsTheLoad) {
    zonew::ObjectFile file;
    zonew::PatchObject a;
    a.name = u"a";
    a.file = u"a.mmf";
    a.scale = 2.0f;
    a.type = 9;
    a.farDistance = -4.0f;
    zonew::PatchObject b;
    b.name = u"b";
    // b omits these two chunks, so it takes scale and file from the object before it, a.
    b.omit = {0x3028, 0x3021};
    file.objects = {a, b};
    std::vector<WChunk> chunks = zonew::ObjectFileChunks(file);
    std::vector<uint8_t> bytes = zonew::ObjectFileBytes(1, chunks);
    std::vector<uint8_t> cut = bytes;
    // The end of b: ... 0x302a (16 bytes), 0x3030, 0x3040, 0x3063, 0x3031: cut inside its rotation.
    const size_t tail = 8 + 16 + (8 + 4) * 3 + 8;
    cut.resize(bytes.size() - tail + 8 + 8);
    dir.MakeFile("objects.dgp", Text(bytes));
    dir.MakeFile("cut.dgp", Text(cut));
    std::vector<uint8_t> header = bytes;
    // Dropping the last 4 bytes cuts the final chunk header in half.
    header.resize(bytes.size() - 4);  // the last header loses half of its size
    dir.MakeFile("header.dgp", Text(header));
    zones.AddSearchDir(nullptr, DataFolder());
    g_bVDiskOnly = false;
    QelTerrainSceneMgr terrain(nullptr);
    ASSERT_TRUE(terrain.LoadZoneObjects(u"objects.dgp"));
    const auto& objects = terrain.GetZoneObjects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects.at(u"b").scale, 2.0f);
    EXPECT_EQ(objects.at(u"b").file, u"a.mmf");
    EXPECT_EQ(objects.at(u"a").farDistance, -4.0f) << "no type rules here";
    // The cut file still loads, but the unfinished b is dropped, leaving only a.
    EXPECT_TRUE(terrain.LoadZoneObjects(u"cut.dgp"));
    ASSERT_EQ(terrain.GetZoneObjects().size(), 1u) << "b never ends";
    // A cut header fails the whole load and empties the objects already read; a missing file also
    // fails.
    EXPECT_FALSE(terrain.LoadZoneObjects(u"header.dgp"));
    EXPECT_TRUE(terrain.GetZoneObjects().empty());
    EXPECT_FALSE(terrain.LoadZoneObjects(u"missing.dgp"));

}

TEST_F(TerrainMgr, AZoneWithoutItsObjectFileIsSetUpAllTheSame) {
    zonew::MakeOptions o = Options(u"bare", 2);
    o.objects = 3;
    WriteZone(o);
    std::unique_ptr<QelTerrainSceneMgr> terrain = OpenZone(o);
    // The three objects written with the zone are loaded with it.
    EXPECT_EQ(terrain->GetZoneObjects().size(), 3u);
    // A zone named after no ".dgp".
    zonew::ZoneSet set = zonew::MakeZoneSet(o);
    // No "other.dgp" exists, yet SetZone still sets the zone up with no objects.
    WriteArchive("Ezo.mvd", {Entry(u"day\\other.ezo", zonew::ZoneBytes(set.zone))});
    QelTerrainSceneMgr other(nullptr);
    other.m_strDataFolder = DataFolder();
    other.SetZone(u"other.ezo", false);
    ASSERT_TRUE(other.GetZone());
    EXPECT_TRUE(other.GetZoneObjects().empty());
}

TEST_F(TerrainMgr, PatchOptionsReachEveryPatch) {
    zonew::MakeOptions o = Options(u"opts", 2);
    WriteZone(o);
    std::unique_ptr<QelTerrainSceneMgr> terrain = OpenZone(o);
    // Both options reach all four patches of the 2 x 2 zone.
    terrain->SetPatchFlag(3);
    terrain->ShowOrientedBoxes(1);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(terrain->GetPatches()[i].m_bPatchFlag, 3);
        EXPECT_EQ(terrain->GetPatches()[i].m_bDrawFlag, 1);
    }
    EXPECT_TRUE(terrain->IsValidPatch(1, 1));
    EXPECT_FALSE(terrain->IsValidPatch(2, 0));
    ASSERT_NE(terrain->GetPathFinder(), nullptr) << "made with the manager";
    // Aborting is forwarded to the path finder made with the manager, which then reports the abort
    // as set.
    terrain->AbortPathFind();
    EXPECT_TRUE(terrain->GetPathFinder()->IsAbortSet());
}

}  // namespace
