/*
 * Tests how zone files are read into QelTZone: the grid of both versions, the magic chunk, limits
 * that refuse a zone, each chunk reaching its field, and lights going to the light manager. It
 * also covers water boxes, the mask colour table, damaged chunk sizes and strings, and the in-game
 * block with its clamps, save and reload. Files are built from chunk lists: Version2 prepends the
 * magic chunk, Grid supplies the chunks that make a zone usable, and With appends more. ZoneFrom
 * reads bytes and reports whether the zone is usable, and CountLog counts logged lines.
 */
#include <cmath>

#include "engine/light/QelLight.h"
#include "engine/terrain/TerrainTestSupport.h"

using namespace terraintest;
using zonew::Chunk;
using zonew::WChunk;

namespace {

// A version-2 file of the magic and the given chunks.
std::vector<uint8_t> Version2(std::vector<WChunk> chunks, bool magic = true) {
    // The magic chunk goes first; tests that need it elsewhere or wrong build their chunk list by
    // hand.
    if (magic) chunks.insert(chunks.begin(), Chunk(0x1001, zonew::U32(0x00101010)));
    return zonew::ZoneBytes(2, chunks);
}

// The grid chunks of a usable zone: 4 x 4 patches of 16 cells of 10 units.
std::vector<WChunk> Grid() {
    // 4 patches of 16 cells give 64 cells per side, which is what the no-magic case reads back as
    // m_nCellsX.
    return {Chunk(0x2004, zonew::U32(64)), Chunk(0x2005, zonew::U32(64)), Chunk(0x2006, zonew::U32(16)),
            Chunk(0x2007, zonew::U32(4)),  Chunk(0x2008, zonew::U32(4)),  Chunk(0x2009, zonew::F32({10.0f}))};
}

std::vector<WChunk> With(std::vector<WChunk> chunks, std::vector<WChunk> more) {
    for (WChunk& c : more) chunks.push_back(std::move(c));
    return chunks;
}

using TZone = TerrainFixture;


TEST_F(TZone, ReadsTheGridOfBothVersions) {
    zonew::ZoneFile v1 = SmallZone(4, 32, 10.0f);
    v1.version = 1;
    // The file holds cells + 1 vertices. Reading gives back 128 cells and 32 + 1 = 33 vertices per
    // patch.
    v1.cellsX = 128;  // written as 129 vertices
    v1.cellsZ = 96;
    bool usable = false;
    QelRscHandle<QelTZone> z1 = ZoneFrom(zonew::ZoneBytes(v1), &usable);
    EXPECT_TRUE(usable);
    EXPECT_EQ(z1->m_nVertsX, 129u);
    EXPECT_EQ(z1->m_nCellsX, 128u);
    EXPECT_EQ(z1->m_nCellsZ, 96u);
    EXPECT_EQ(z1->m_nVertsPerPatch, 33u);
    EXPECT_EQ(z1->GetCellSize(), 10.0f);
    EXPECT_EQ(z1->m_fFogEnd, 1200.0f) << "every other field keeps its default";

    QelRscHandle<QelTZone> z2 = ZoneFrom(zonew::ZoneBytes(SmallZone(4, 32, 10.0f)), &usable);
    EXPECT_TRUE(usable);
    EXPECT_EQ(z2->m_nCellsX, 128u);
    EXPECT_EQ(z2->m_nVertsX, 129u);
    EXPECT_EQ(z2->m_nPatchCols, 4u);
    EXPECT_EQ(z2->m_bGridReady, 1);

    // A file without the magic chunk is still accepted, and its grid is read.
    QelRscHandle<QelTZone> noMagic = ZoneFrom(Version2(Grid(), false), &usable);
    EXPECT_TRUE(usable) << "a file without the magic chunk is accepted";
    EXPECT_EQ(noMagic->m_nCellsX, 64u);
}

TEST_F(TZone, AWrongMagicStopsTheReadAndTheZoneIsRefused) {
    // The wrong magic comes after the grid chunks, so the grid is already read, and before a fog
    // chunk that is never reached.
    std::vector<WChunk> chunks = With(Grid(), {Chunk(0x1001, zonew::U32(0x00101011)), Chunk(0x2021, zonew::F32({7.0f}))});
    bool usable = true;
    QelRscHandle<QelTZone> zone = ZoneFrom(zonew::ZoneBytes(2, chunks), &usable);
    EXPECT_FALSE(usable);
    EXPECT_EQ(zone->m_bGridReady, 0);
    EXPECT_EQ(zone->m_nCellsX, 64u) << "what came before the magic stays";
    EXPECT_EQ(zone->m_fFogEnd, 1200.0f) << "nothing after it is read";
    EXPECT_EQ(CountLog("[QelTZone::LoadTZone] INVALID MAGIC NUMBER"), 1u);

    // Through the zone manager: Load answers false.
    dir.MakeFile("bad.ezo", Text(zonew::ZoneBytes(2, chunks)));
    // The search folder needs its trailing backslash for the file name to be appended.
    zones.AddSearchDir(nullptr, dir.Game() + u"\\");
    g_bVDiskOnly = false;
    EXPECT_FALSE(zones.Load(u"bad.ezo"));
    dir.MakeFile("good.ezo", Text(Version2(Grid())));
    QelRscHandle<QelRsc> good = zones.Load(u"good.ezo");
    ASSERT_TRUE(good) << "a zone is found through a search folder";
    EXPECT_TRUE(good->IsLoaded());
    EXPECT_FALSE(zones.Load(u"missing.ezo"));
}

TEST_F(TZone, DerivesTheSkyRangeAndRefreshDistance) {
    zonew::ZoneFile z = SmallZone(2, 64, 10.0f);
    // The value written here is replaced by the derived range.
    z.skyRange = 99.0f;  // no lasting effect
    QelRscHandle<QelTZone> zone = ZoneFrom(zonew::ZoneBytes(z));
    // The patch is 64 cells × 10 = 640. 1000 / 640 truncates to 1, plus 1 gives 2, and 2 × 640 =
    // 1280.
    EXPECT_EQ(zone->GetSkyRange(), 1280.0f) << "(1000 / 640 + 1) x 640";
    EXPECT_EQ(zone->m_fRefreshDistance, 320.0f);
    z.skyScale = 3000.5f;
    z.cellSize = 2.5f;  // patch size 160
    // The patch is 64 × 2.5 = 160. 3000.5 / 160 = 18.75 truncates to 18, plus 1 gives 19, and 19 ×
    // 160 = 3040.
    EXPECT_EQ(ZoneFrom(zonew::ZoneBytes(z))->GetSkyRange(), 3040.0f) << "(3000 / 160 + 1) x 160";
}

TEST_F(TZone, ZonesTheLaterStepsCannotServeAreRefused) {
    struct Case {
        const char* what;
        uint32_t cells;
        float cellSize;
        uint32_t patches;
    };
    const Case cases[] = {
        {"patch size below 1", 4, 0.2f, 2}, {"cells per side 0", 0, 10.0f, 2}, {"cells per side 256", 256, 1.0f, 2},
        {"a negative cell size", 4, -10.0f, 2}, {"257 patch rows", 2, 10.0f, 257},
    };
    for (const Case& c : cases) {
        zonew::ZoneFile z = SmallZone(c.patches, c.cells, c.cellSize);
        bool usable = true;
        QelRscHandle<QelTZone> zone = ZoneFrom(zonew::ZoneBytes(z), &usable);
        EXPECT_FALSE(usable) << c.what;
        EXPECT_EQ(zone->m_bGridReady, 0) << c.what;
    }
    bool usable = true;
    ZoneFrom(zonew::ZoneBytes(3, Grid()), &usable);
    EXPECT_FALSE(usable) << "version 3";
    zonew::ZoneFile widest = SmallZone(2, 255, 1.0f);
    ZoneFrom(zonew::ZoneBytes(widest), &usable);
    EXPECT_TRUE(usable) << "255 cells per side";
}

TEST_F(TZone, EveryChunkReachesItsFieldAndAnEmptyFileKeepsTheDefaults) {
    // The grid alone leaves every other field at its default, as listed.
    QelRscHandle<QelTZone> empty = ZoneFrom(Version2(Grid()));
    EXPECT_EQ(empty->m_GlobalAmbient, (QelTZone::Colour{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(empty->m_FogColour, (QelTZone::Colour{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(empty->m_fEnvValue5, 3000.0f);
    EXPECT_EQ(empty->m_fEnvValue9, -200.0f);
    EXPECT_EQ(empty->m_WaterColour, (QelTZone::Colour{0.118f, 0.236f, 0.197f, 1.0f}));
    EXPECT_EQ(empty->m_WaterValues[3], 45.0f);
    EXPECT_EQ(empty->m_bWaterHeightOverride, 0);
    EXPECT_EQ(empty->m_fFullDetailDistance, 1280.0f);
    EXPECT_EQ(empty->m_fMiddleGray, 0.0f);
    EXPECT_EQ(empty->m_nGlareType, 4);
    EXPECT_EQ(empty->m_dwHDRColour, 0xffffffffu);

    zonew::ZoneFile z = SmallZone(4, 16, 10.0f);
    z.sky1 = u"one.dds";
    z.sky2 = u"two.dds";
    z.sky3 = u"three.dds";
    z.zoneImage = u"map.dds";
    z.grassTexture = u"grass.dds";
    z.skyScale = 2000.0f;
    z.globalAmbient = {0.1f, 0.2f, 0.3f, 0.4f};
    z.materialEmissive = {0.5f, 0.6f, 0.7f, 0.8f};
    // The nine env floats land, in order, in fog start, fog end, then values 3 to 9.
    for (int i = 0; i < 9; ++i) z.env[i] = float(i) + 0.5f;
    for (uint32_t i = 0; i < 8; ++i) z.values2030[i] = 0x100 + i;
    z.value2062 = 6.0f;
    z.waterColour = {0.9f, 0.8f, 0.7f, 0.6f};
    for (int i = 0; i < 11; ++i) z.waterValues[i] = float(i) * 2.0f;
    // Writing an override height also turns the override flag on.
    z.waterHeightOverride = 33.0f;
    z.waterValue11 = 11.0f;
    QelRscHandle<QelTZone> zone = ZoneFrom(zonew::ZoneBytes(z));
    EXPECT_EQ(zone->m_strSkyTexture1, u"one.dds");
    EXPECT_EQ(zone->m_strSkyTexture2, u"two.dds");
    EXPECT_EQ(zone->m_strSkyTexture3, u"three.dds");
    EXPECT_EQ(zone->m_strZoneImage, u"map.dds");
    EXPECT_EQ(zone->m_strGrassTexture, u"grass.dds");
    EXPECT_EQ(zone->GetSkyScale(), 2000.0f);
    EXPECT_EQ(zone->m_GlobalAmbient, (QelTZone::Colour{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(zone->m_MaterialEmissive, (QelTZone::Colour{0.5f, 0.6f, 0.7f, 0.8f}));
    const float env[9] = {zone->m_fFogStart,  zone->m_fFogEnd,    zone->m_fEnvValue3, zone->m_fEnvValue4,
                          zone->m_fEnvValue5, zone->m_fEnvValue6, zone->m_fEnvValue7, zone->m_fEnvValue8,
                          zone->m_fEnvValue9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(env[i], float(i) + 0.5f) << i;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(zone->m_Values2030[i], 0x100 + i);
    EXPECT_EQ(zone->m_fValue2062, 6.0f);
    EXPECT_EQ(zone->m_WaterColour, (QelTZone::Colour{0.9f, 0.8f, 0.7f, 0.6f}));
    for (int i = 0; i < 11; ++i) EXPECT_EQ(zone->m_WaterValues[i], float(i) * 2.0f) << i;
    EXPECT_EQ(zone->m_fWaterHeightOverride, 33.0f);
    EXPECT_EQ(zone->m_bWaterHeightOverride, 1);
    EXPECT_EQ(zone->m_fWaterValue11, 11.0f);
}

TEST_F(TZone, LightsCarryOverFieldsAndTheKindChunkFollowsTheLastStyle) {
    zonew::ZoneLight first;
    first.name = u"first";
    first.colour = {0.25f, 0.5f, 0.75f, 1.0f};
    first.kind = 1;
    first.range = 50.0f;
    first.channel = 6;
    first.second = {0.1f, 0.2f, 0.3f, 0.4f};
    zonew::ZoneLight second = first;
    second.name = u"second";
    second.kind = 7;
    std::vector<WChunk> chunks = Grid();
    for (WChunk& c : zonew::LightChunks(first)) chunks.push_back(c);
    std::vector<WChunk> secondChunks = zonew::LightChunks(second);
    // The second light leaves out its colour and its sun-fixed chunk: the name chunk makes the
    // kind 4 bytes again.
    std::erase_if(secondChunks, [](const WChunk& c) { return c.id == 0x2050 || c.id == 0x2056; });
    // The edited chunk carries a 4-byte 2, yet the light read from it keeps kind 1.
    zonew::FindChunk(secondChunks, 0x2052)->payload = zonew::U32(2);
    for (WChunk& c : secondChunks) chunks.push_back(c);
    zonew::ZoneLight third = first;
    third.name = u"third";
    third.kind = 2;
    for (WChunk& c : zonew::LightChunks(third)) chunks.push_back(c);
    ZoneFrom(Version2(chunks));
    // Range lights are kept in the order they were read.
    const auto& made = lights.GetRangeLights();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]->name, u"first");
    EXPECT_EQ(made[0]->kind, 1);
    EXPECT_EQ(made[0]->range, 50.0f);
    EXPECT_EQ(made[0]->baseRange, 50.0f);
    EXPECT_EQ(made[0]->channelMode, 6);
    EXPECT_EQ(made[0]->colourBlocks[1][2], 0.3f);
    EXPECT_EQ(made[1]->colour[2], 0.75f) << "the second light keeps the first one's colour";
    EXPECT_EQ(made[1]->kind, 1) << "the 4-byte kind is dropped: the kind stays the first light's";
    EXPECT_EQ(made[2]->kind, 2);

    lights.ClearLights();
    third.kind = 7;
    std::vector<WChunk> seven = Grid();
    for (WChunk& c : zonew::LightChunks(third)) seven.push_back(c);
    ZoneFrom(Version2(seven));
    ASSERT_EQ(lights.GetRangeLights().size(), 1u);
    // A kind of 7 is read as 0.
    EXPECT_EQ(lights.GetRangeLights()[0]->kind, 0) << "kinds other than 1 and 2 become 0";
}

TEST_F(TZone, TheSunLightSetsTheFixedFlagAndANormalisedDirection) {
    zonew::ZoneLight sun;
    sun.type = 3;
    // A type-3 light becomes the manager's sun, not a range light, as the empty list below shows.
    sun.sunFixed = 1;
    sun.direction[0] = 0.0f;
    sun.direction[1] = -4.0f;
    sun.direction[2] = 0.0f;
    sun.colour = {0.9f, 0.8f, 0.7f, 1.0f};
    zonew::ZoneFile z = SmallZone(2, 16, 10.0f);
    z.lights = {sun};
    ZoneFrom(zonew::ZoneBytes(z));
    EXPECT_EQ(lights.m_bSunFixed, 1);
    const QelLight& light = lights.GetSunLight();
    // A direction without horizontal part gets z = 0.005 before it is normalised.
    const float length = std::sqrt(16.0f + 0.005f * 0.005f);
    EXPECT_FLOAT_EQ(light.direction.y, -4.0f / length);
    EXPECT_FLOAT_EQ(light.direction.z, 0.005f / length);
    EXPECT_EQ(light.colour[0], 0.9f);
    EXPECT_EQ(light.baseColour[1], 0.8f);
    EXPECT_TRUE(lights.GetRangeLights().empty());

    // A sun whose flag is 0 only clears the manager's flag.
    sun.sunFixed = 0;
    sun.direction[0] = 1.0f;
    z.lights = {sun};
    ZoneFrom(zonew::ZoneBytes(z));
    EXPECT_EQ(lights.m_bSunFixed, 0);
    EXPECT_FLOAT_EQ(lights.GetSunLight().direction.y, -4.0f / length) << "the direction is the one set before";

    // A light-list switch of 0 clears it too; a later fixed sun sets it again.
    sun.sunFixed = 1;
    z.lights = {sun};
    // The switch of 0 clears the preset flag, and the fixed sun read after it sets the flag again.
    z.lightSwitch = 0;
    lights.m_bSunFixed = 1;
    ZoneFrom(zonew::ZoneBytes(z));
    EXPECT_EQ(lights.m_bSunFixed, 1) << "the last of the two wins";
}

TEST_F(TZone, TheMaskColourTableAndWaterBoxes) {
    QelTZone zone;
    struct Case {
        uint32_t index, colour;
    };
    // Index 16 gives the same colour as index 2 and as the first spare colour, and index 255 gives
    // 0.
    const Case cases[] = {{0, 0x40808000}, {1, 0x400000ff}, {2, 0x40ff0000}, {3, 0x40ffff00},
                          {15, 0x40ffff40}, {16, 0x40ff0000}, {255, 0}};
    for (const Case& c : cases) EXPECT_EQ(zone.GetMaskColour(c.index), c.colour) << c.index;
    EXPECT_EQ(zone.m_SpareColours[0], 0x40ff0000u);

    zonew::ZoneFile z = SmallZone(2, 16, 10.0f);
    // A water box from (10, 0, 20) to (30, 5, 40) with water height 12.
    z.waterBoxes = {{{10.0f, 0.0f, 20.0f}, {30.0f, 5.0f, 40.0f}, 0.0f, {0, 1}, 12.0f}};
    QelRscHandle<QelTZone> read = ZoneFrom(zonew::ZoneBytes(z));
    ASSERT_EQ(read->m_WaterBoxes.size(), 1u);
    const QelWaterBox& box = read->m_WaterBoxes[0];
    EXPECT_EQ(box.height, 12.0f);
    EXPECT_EQ(box.box.GetMin().z, 20.0f);
    EXPECT_EQ(box.box.GetMax().x, 30.0f);
    // Contains takes x and z, and counts only points strictly inside, so both x 10 and x 30 are
    // out.
    EXPECT_TRUE(box.Contains(29.9f, 30.0f));
    EXPECT_FALSE(box.Contains(30.0f, 30.0f)) << "strictly inside: max.x itself is out";
    EXPECT_FALSE(box.Contains(10.0f, 30.0f));
    // The point counts as under water only when y is strictly below the height of 12.
    EXPECT_TRUE(box.IsUnderWater(15.0f, 11.0f, 30.0f));
    EXPECT_FALSE(box.IsUnderWater(15.0f, 12.0f, 30.0f));
}

TEST_F(TZone, UnknownChunksGroupsAndDamagedSizes) {
    // Unknown chunks of size 0 (nothing skipped) and 8 (an empty body), and a group.
    std::vector<WChunk> chunks = Grid();
    // A chunk of size 0 skips nothing, and one of the default size 8 is a header alone.
    chunks.push_back(Chunk(0x7777));
    chunks.back().size = 0;
    chunks.push_back(Chunk(0x7778));
    // A chunk inside the group is read like a top-level one, so fog end becomes 900.
    WChunk group = Chunk(0x2058);
    group.children.push_back(Chunk(0x2021, zonew::F32({900.0f})));
    chunks.push_back(group);
    bool usable = false;
    EXPECT_EQ(ZoneFrom(Version2(chunks), &usable)->m_fFogEnd, 900.0f);
    EXPECT_TRUE(usable);

    // Sizes 1 to 7 are smaller than a header. The zone is refused, and the fog chunk after it
    // stays unread.
    for (uint32_t size = 1; size < 8; ++size) {
        std::vector<WChunk> bad = Grid();
        bad.push_back(Chunk(0x7777, zonew::U32(0)));
        bad.back().size = size;
        bad.push_back(Chunk(0x2021, zonew::F32({900.0f})));
        QelRscHandle<QelTZone> zone = ZoneFrom(Version2(bad), &usable);
        EXPECT_FALSE(usable) << size;
        EXPECT_EQ(zone->m_fFogEnd, 1200.0f) << size;
    }
    // A skip past the end ends the read; what came before stays.
    std::vector<WChunk> past = Grid();
    past.push_back(Chunk(0x7777, zonew::U32(0)));
    // A size running past the data ends the read without refusing the zone.
    past.back().size = 4000;
    QelRscHandle<QelTZone> zone = ZoneFrom(Version2(past), &usable);
    EXPECT_TRUE(usable);
    EXPECT_EQ(zone->m_nCellsX, 64u);
}

TEST_F(TZone, LongStringsAreCutAndCutFieldsKeepTheirBytes) {
    std::vector<WChunk> chunks = Grid();
    chunks.push_back(Chunk(0x2010, zonew::Str(std::u16string(300, u'a'))));
    chunks.push_back(Chunk(0x2021, zonew::F32({900.0f})));
    QelRscHandle<QelTZone> zone = ZoneFrom(Version2(chunks));
    // 300 characters are cut to 255. The next chunk is still read, so reading moves on by the
    // chunk's size.
    EXPECT_EQ(zone->m_strSkyTexture1, std::u16string(255, u'a'));
    EXPECT_EQ(zone->m_fFogEnd, 900.0f) << "the chunk after the long string reads as before";

    // The last colour is cut after two of its floats: the other two keep the default.
    std::vector<uint8_t> bytes = Version2(With(Grid(), {Chunk(0x2014, zonew::F32({0.1f, 0.2f, 0.3f, 0.4f}))}));
    // Dropping 8 bytes cuts the last chunk's final two floats. The read gives 0.1 and 0.2, and the
    // defaults of 0.5 remain.
    bytes.resize(bytes.size() - 8);
    zone = ZoneFrom(bytes);
    EXPECT_EQ(zone->m_GlobalAmbient, (QelTZone::Colour{0.1f, 0.2f, 0.5f, 0.5f}));

    // A string without its terminator runs to the end of the data.
    std::vector<WChunk> open = Grid();
    // A string with no terminator is read up to the end of the data.
    open.push_back(Chunk(0x2075, zonew::Str(u"grass", false)));
    EXPECT_EQ(ZoneFrom(Version2(open))->m_strGrassTexture, u"grass");
}

TEST_F(TZone, PatchFileNamesFollowTheFileTitle) {
    QelTZone zone;
    zone.SetName(u"zones\\plainsA.ezo");
    // The name is built from the file title, without folder or extension, then the two numbers
    // joined by underscores, then the .epa extension.
    EXPECT_EQ(zone.GetPatchFileName(2, 5), u"plainsA_2_5.epa");
}

TEST_F(TZone, TheInGameBlockClampsOnReading) {
    struct Case {
        const char* what;
        zonew::InfoFile info;
        float middleGray, bloom;
        int32_t glare;
    };
    // Reading clamps the values: grey to at most 1, glare to 0..11 and bloom to at least 0, while
    // a bloom of 5 is kept.
    const Case cases[] = {
        {"grey above 1", {0x09090808, 1.5f, 0.5f, 1.0f, 0.8f, 4, 0}, 1.0f, 1.0f, 4},
        {"glare below 0", {0x09090808, 0.2f, 0.5f, 1.0f, 0.8f, -3, 0}, 0.2f, 1.0f, 0},
        {"glare above 11", {0x09090808, 0.2f, 0.5f, 1.0f, 0.8f, 12, 0}, 0.2f, 1.0f, 11},
        {"bloom 5 stays 5", {0x09090808, 0.2f, 0.5f, 5.0f, 0.8f, 4, 0}, 0.2f, 5.0f, 4},
        {"bloom below 0", {0x09090808, 0.2f, 0.5f, -1.0f, 0.8f, 4, 0}, 0.2f, 0.0f, 4},
    };
    for (const Case& c : cases) {
        QelTZone zone;
        const std::vector<uint8_t> bytes = zonew::InfoBytes(c.info);
        zone.LoadInGameEnv(ByteReader(bytes.data(), bytes.size()), false);
        EXPECT_EQ(zone.m_fMiddleGray, c.middleGray) << c.what;
        EXPECT_EQ(zone.m_fBloomScale, c.bloom) << c.what;
        EXPECT_EQ(zone.m_nGlareType, c.glare) << c.what;
    }
    QelTZone wrong;
    // The first field differs from the one the cases above use, so nothing is read, grey stays 0,
    // and one line is logged.
    const std::vector<uint8_t> bytes = zonew::InfoBytes({0x09090809, 0.9f, 0.9f, 2.0f, 2.0f, 1, 0});
    wrong.LoadInGameEnv(ByteReader(bytes.data(), bytes.size()), false);
    EXPECT_EQ(wrong.m_fMiddleGray, 0.0f);
    EXPECT_EQ(CountLog("[QelTZone::LoadInGameEnv] INVALID MAGIC NUMBER"), 1u);
}

TEST_F(TZone, SaveInGameEnvWritesTheSevenChunks) {
    QelTZone zone;
    zone.m_fMiddleGray = 0.25f;
    zone.m_fLuminanceBlend = 0.75f;
    zone.m_fBloomScale = 2.0f;
    zone.m_fStarScale = 1.5f;
    zone.m_nGlareType = 7;
    zone.m_dwHDRColour = 0xff102030;
    const std::u16string path = dir.Game(u"out.ize");
    ASSERT_TRUE(zone.SaveInGameEnv(path, false));
    const std::string file = dir.ReadFile("out.ize");
    ASSERT_EQ(file.size(), kInfoFileBytes);
    // Each chunk: id, size 12, four bytes of value, in the order of the table.
    const uint32_t ids[7] = {0x5000, 0x5010, 0x5011, 0x50012, 0x50013, 0x50014, 0x50015};
    // Float fields are compared as their raw 32-bit patterns, in the order the fields were set
    // above.
    const uint32_t values[7] = {0x09090808, 0x3e800000, 0x3f400000, 0x40000000, 0x3fc00000, 7, 0xff102030};
    ByteReader r(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(r.U32(), ids[i]) << i;
        EXPECT_EQ(r.U32(), kInfoChunkBytes) << i;
        EXPECT_EQ(r.U32(), values[i]) << i;
    }
    QelTZone back;
    // Reading the saved block back must give the same six fields.
    back.LoadInGameEnv(ByteReader(reinterpret_cast<const uint8_t*>(file.data()), file.size()), false);
    EXPECT_EQ(back.m_fMiddleGray, 0.25f);
    EXPECT_EQ(back.m_fLuminanceBlend, 0.75f);
    EXPECT_EQ(back.m_fBloomScale, 2.0f);
    EXPECT_EQ(back.m_fStarScale, 1.5f);
    EXPECT_EQ(back.m_nGlareType, 7);
    EXPECT_EQ(back.m_dwHDRColour, 0xff102030u);
    // Saving into a folder that does not exist answers false.
    EXPECT_FALSE(zone.SaveInGameEnv(dir.Game(u"missing\\out.ize"), false));
}

}  // namespace
