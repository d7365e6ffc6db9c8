/*
 * Checks how the terrain manager reads and writes zone info files and how its HDR getters and
 * setters behave with and without a loaded zone. LoadZoneInfo reads one of two sources. With its
 * last argument true, it reads an archive named ZoneEnv.mvd whose entries sit under an ingame
 * folder. With it false, it reads a loose .ize file in the data folder. SaveZoneInfo writes loose
 * files. The fixture gives a render object a current world that owns the manager under test, and
 * failures are checked through the captured engine log.
 */
#include "engine/terrain/TerrainTestSupport.h"
#include "engine/world/QelWorld.h"

using namespace terraintest;

namespace {

// A render device whose current world holds the terrain manager the info files reach.
class ZoneInfo : public TerrainFixture {
protected:
    // Members are built in declaration order, so the world exists before terrain binds to its
    // manager.
    std::unique_ptr<QelRender> render = std::make_unique<QelRender>();
    std::unique_ptr<QelWorld> world = std::make_unique<QelWorld>(u"info");
    QelTerrainSceneMgr& terrain = *world->GetTerrainSceneMgr();

    ZoneInfo() {
        QelRender::PublishD3DDevice(device.Get());
        render->SetCurrentWorld(world.get());
    }
    // Clears the render's current world first, then frees the world and last the render, the
    // reverse of the setup.
    ~ZoneInfo() override {
        render->SetCurrentWorld(nullptr);
        world.reset();
        render.reset();
    }
    void WriteInfoArchive(const std::vector<mvd::PackEntry>& entries) { WriteArchive("ZoneEnv.mvd", entries); }
    static mvd::PackEntry Info(const std::u16string& path, const zonew::InfoFile& info) {
        mvd::PackEntry e;
        e.path = path;
        e.bytes = zonew::InfoBytes(info);
        return e;
    }
    // Loads a 1 x 1 zone of 4 cells without objects from the temporary data folder. A failed
    // ASSERT only leaves this helper, so the calling test keeps running.
    void SetUpZone() {
        zonew::MakeOptions o;
        o.name = u"plainsA";
        o.rows = o.cols = 1;
        o.cells = 4;
        o.objects = 0;
        WriteZone(o);
        terrain.m_strDataFolder = DataFolder();
        terrain.SetZone(u"plainsA.ezo", false);
        ASSERT_TRUE(terrain.GetZone());
    }
    // Counts log entries whose "Function: " line names function and whose following "Desc: " text
    // starts with desc. The 6 skips the "Desc: " tag, and each search resumes one past the last
    // hit so every entry is counted once.
    size_t ErrorEntries(const std::string& function, const std::string& desc) const {
        const std::string& text = log.Lines();
        size_t n = 0;
        for (size_t at = text.find("Function: " + function); at != std::string::npos;
             at = text.find("Function: " + function, at + 1))
            n += text.compare(text.find("Desc: ", at) + 6, desc.size(), desc) == 0;
        return n;
    }
};


// Only a lowercase .mvd ending is replaced. A bare name gains .ize, and an uppercase .MVD is kept
// in front of the added .ize.
TEST_F(ZoneInfo, NamesDropATrailingMvd) {
    EXPECT_EQ(QelTerrainSceneMgr::ZoneInfoFileName(u"plainsA.mvd"), u"plainsA.ize");
    EXPECT_EQ(QelTerrainSceneMgr::ZoneInfoFileName(u"lobby.mvd"), u"lobby.ize");
    EXPECT_EQ(QelTerrainSceneMgr::ZoneInfoFileName(u"plainsA"), u"plainsA.ize");
    EXPECT_EQ(QelTerrainSceneMgr::ZoneInfoFileName(u"plainsA.MVD"), u"plainsA.MVD.ize");
}

// With no zone loaded, the lobby file sets the manager's defaults through the clamps: middle gray
// 1.5 becomes 1.0 and glare 12 becomes 11, while 0.25, 0.5 and the colour pass as stored.
TEST_F(ZoneInfo, TheLobbyWithoutAZoneChangesOnlyTheDefaults) {
    WriteInfoArchive({Info(u"ingame\\lobby.ize", {0x09090808, 1.5f, 0.25f, 5.0f, 0.5f, 12, 0xff112233})});
    terrain.LoadZoneInfo(u"lobby.mvd", DataFolder(), true);
    EXPECT_EQ(terrain.GetMiddleGray(), 1.0f);
    EXPECT_EQ(terrain.GetLuminanceBlend(), 0.25f);
    EXPECT_EQ(terrain.GetBloomScale(), 3.0f) << "stored as 5 in the file's zone, applied as 3";
    EXPECT_EQ(terrain.GetStarScale(), 0.5f);
    EXPECT_EQ(terrain.GetGlareType(), 11);
    EXPECT_EQ(terrain.GetHDRColour(), 0xff112233u);
    EXPECT_TRUE(disks.FindVDisk(u"ZoneEnv.mvd")) << "the mount is reused by the next load";
}

// With a zone loaded, the file's values go into the zone and the getters read them from there.
// After ResetRoot, the getters give 0.0 and glare 4, so the defaults were never touched.
TEST_F(ZoneInfo, AZoneInfoFileChangesOnlyThatZone) {
    SetUpZone();
    WriteInfoArchive({Info(u"Ingame\\PlainsA.ize", {0x09090808, 0.3f, 0.6f, 2.5f, 0.9f, 5, 0xffeeddcc})});
    terrain.LoadZoneInfo(u"plainsA.mvd", u"", true);
    const QelTZone& zone = *terrain.GetZone().GetPtr();
    EXPECT_EQ(zone.m_fMiddleGray, 0.3f) << "a capitalised folder and name are found";
    EXPECT_EQ(zone.m_fBloomScale, 2.5f);
    EXPECT_EQ(zone.m_nGlareType, 5);
    EXPECT_EQ(terrain.GetMiddleGray(), 0.3f);
    terrain.ResetRoot();
    EXPECT_EQ(terrain.GetMiddleGray(), 0.0f) << "the defaults stayed";
    EXPECT_EQ(terrain.GetGlareType(), 4);
}

// The cases run in order on one manager. The log is reset before the third and fourth calls, so
// each count covers only its own call. A missing archive reports the same text as an empty folder.
TEST_F(ZoneInfo, MissingPiecesAreLoggedOrSilent) {
    // No folder at all.
    terrain.LoadZoneInfo(u"lobby.mvd", u"", true);
    EXPECT_EQ(CountLog("[QelTerrainSceneMgr::LoadZoneInfo] GameDataFolder is empty"), 1u);
    // A zone name without a loaded zone.
    terrain.LoadZoneInfo(u"plainsA.mvd", DataFolder(), true);
    EXPECT_EQ(ErrorEntries("QelLib::QelTerrainSceneMgr::LoadZoneInfo", "[QelTerrainSceneMgr::LoadZoneInfo]  Zone not loaded !!"),
              1u);
    // No "ZoneEnv.mvd".
    log.Reset();
    terrain.LoadZoneInfo(u"lobby.mvd", DataFolder(), true);
    EXPECT_EQ(ErrorEntries("QelLib::QelTerrainSceneMgr::LoadZoneInfo",
                           "[QelTerrainSceneMgr::LoadZoneInfo] GameDataFolder is empty"),
              1u);
    // No "ingame" folder.
    WriteInfoArchive({Info(u"other\\lobby.ize", {0x09090808, 0.7f, 0.5f, 1.0f, 0.8f, 4, 0})});
    log.Reset();
    terrain.LoadZoneInfo(u"lobby.mvd", DataFolder(), true);
    EXPECT_EQ(ErrorEntries("QelLib::QelTerrainSceneMgr::LoadZoneInfo", "[QelTerrainSceneMgr::LoadZoneInfo]  Zone not loaded !!"),
              1u);
    EXPECT_EQ(terrain.GetMiddleGray(), 0.0f);
}

// Only lobby.ize is looked up, so the readable zone.ize beside it does not take its place. The
// middle gray stays at 0.0 because the empty entry is skipped.
TEST_F(ZoneInfo, AnEntryWithoutDataIsPassedOver) {
    mvd::PackEntry damaged = Info(u"ingame\\lobby.ize", {0x09090808, 0.7f, 0.5f, 1.0f, 0.8f, 4, 0});
    damaged.kind = kVDStoreGzip;
    damaged.storeAsGiven = true;  // a gzip member that does not inflate: the entry yields nothing
    damaged.bytes = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0};
    WriteInfoArchive({damaged, Info(u"ingame\\zone.ize", {0x09090808, 0.9f, 0.5f, 1.0f, 0.8f, 4, 0})});
    terrain.LoadZoneInfo(u"lobby.mvd", DataFolder(), true);
    EXPECT_EQ(terrain.GetMiddleGray(), 0.0f);
}

// g_bVDiskOnly ends true whichever value it had before the load and whether the read worked.
TEST_F(ZoneInfo, TheDeveloperPathReadsAndWritesLooseFiles) {
    dir.MakeFile("lobby.ize", Text(zonew::InfoBytes({0x09090808, 0.4f, 0.5f, 1.0f, 0.8f, 2, 0})));
    for (const bool before : {true, false}) {
        g_bVDiskOnly = before;
        terrain.LoadZoneInfo(u"lobby.mvd", DataFolder(), false);
        EXPECT_TRUE(g_bVDiskOnly.load()) << "set after a successful read";
    }
    EXPECT_EQ(terrain.GetMiddleGray(), 0.4f);
    EXPECT_EQ(terrain.GetGlareType(), 2);
    g_bVDiskOnly = false;
    terrain.LoadZoneInfo(u"lobby.mvd", DataFolder() + u"missing\\", false);
    EXPECT_TRUE(g_bVDiskOnly.load()) << "set after a failed read";

    // Saving the lobby writes the manager's current values; a zone writes its own.
    terrain.SetBloomScale(2.25f);
    terrain.SaveZoneInfo(u"lobby.mvd", DataFolder());
    EXPECT_EQ(dir.ReadFile("lobby.ize").size(), kInfoFileBytes);
    QelTZone back;
    const std::string saved = dir.ReadFile("lobby.ize");
    // The 84 saved bytes read back with the bloom of 2.25 set just before and the middle gray of
    // 0.4 kept from the loose-file load.
    back.LoadInGameEnv(ByteReader(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()), false);
    EXPECT_EQ(back.m_fBloomScale, 2.25f);
    EXPECT_EQ(back.m_fMiddleGray, 0.4f);
    terrain.SaveZoneInfo(u"plainsA.mvd", DataFolder());
    EXPECT_FALSE(dir.Exists("plainsA.ize")) << "no zone is loaded";
    EXPECT_EQ(ErrorEntries("QelLib::QelTerrainSceneMgr::SaveZoneInfo", "[QelTerrainSceneMgr::SaveZoneInfo]  Zone not loaded !!"),
              1u);
    SetUpZone();
    terrain.SaveZoneInfo(u"plainsA.mvd", DataFolder());
    EXPECT_EQ(dir.ReadFile("plainsA.ize").size(), kInfoFileBytes);
}

// Middle gray is capped at 1, bloom at 3 and glare at 11, luminance blend and star scale are
// raised to 0, and the colour is stored as given. Once a zone is loaded, the getters read the
// zone's own 0.0 and the setters write into the zone.
TEST_F(ZoneInfo, HdrSettersClampAndFollowTheZone) {
    terrain.SetMiddleGray(2.0f);
    terrain.SetLuminanceBlend(-1.0f);
    terrain.SetBloomScale(4.0f);
    terrain.SetStarScale(-2.0f);
    terrain.SetGlareType(40);
    terrain.SetHDRColour(0x12345678);
    EXPECT_EQ(terrain.GetMiddleGray(), 1.0f);
    EXPECT_EQ(terrain.GetLuminanceBlend(), 0.0f);
    EXPECT_EQ(terrain.GetBloomScale(), 3.0f);
    EXPECT_EQ(terrain.GetStarScale(), 0.0f);
    EXPECT_EQ(terrain.GetGlareType(), 11);
    EXPECT_EQ(terrain.GetHDRColour(), 0x12345678u);
    SetUpZone();
    EXPECT_EQ(terrain.GetMiddleGray(), 0.0f) << "the zone's own value";
    terrain.SetMiddleGray(0.5f);
    EXPECT_EQ(terrain.GetZone()->m_fMiddleGray, 0.5f);
}

}  // namespace
