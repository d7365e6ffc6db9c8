// The patch renderer and its drawers: the renderer block of the patch file, the drawer of a
// detail mode, the colour textures, the shade grid read back from the colour map, and the
// fixed-function splatting passes on the recording device.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/camera/QelFreeCamera.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelSplattingRenderer.h"
#include "engine/terrain/TerrainTestSupport.h"
#include "imagefixtures/ImageFixtures.h"

using namespace terraintest;
using zonew::Chunk;
using zonew::WChunk;

namespace {

// A DDS of side x side pixels with its mip levels: colour by level (0xAARRGGBB).
std::vector<uint8_t> Texture(uint32_t side, const std::function<uint32_t(uint32_t level, uint32_t x, uint32_t y)>& argb) {
    // The level count runs down to a 1 x 1 level. A side of 16 gives 5 levels: 16, 8, 4, 2 and 1.
    uint32_t levels = 1;
    while ((side >> levels) > 0) ++levels;
    const std::vector<uint8_t> payload = fixtures::MakeLevels(
        plat::d3d::FMT_A8R8G8B8, side, side, levels, [&](uint32_t l, uint32_t x, uint32_t y, uint8_t* rgba) {
            // Splits the 0xAARRGGBB value into the red, green, blue, alpha byte order that the
            // level callback fills.
            const uint32_t c = argb(l, x, y);
            rgba[0] = uint8_t(c >> 16);
            rgba[1] = uint8_t(c >> 8);
            rgba[2] = uint8_t(c);
            rgba[3] = uint8_t(c >> 24);
        });
    return fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, side, side, levels, payload);
}

// The payload of a layer-name chunk: a u32 index followed by the string.
std::vector<uint8_t> IndexAndName(uint32_t index, const std::u16string& name) {
    std::vector<uint8_t> out = zonew::U32(index);
    const std::vector<uint8_t> text = zonew::Str(name);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Two u32 values back to back. The 0x3057 chunks below use them as a layer index and its repeat
// value.
std::vector<uint8_t> Pair(uint32_t a, uint32_t b) {
    std::vector<uint8_t> out = zonew::U32(a);
    const std::vector<uint8_t> second = zonew::U32(b);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

class PatchRendererTest : public PatchFixture {
protected:
    // The search directories that AddTexture registers are added to this manager.
    QelTerrainTxtrMgr textures;

    // A flat patch whose file carries `block` as its renderer block (ended by 0x3056).
    std::unique_ptr<QelPatch> WithBlock(std::vector<WChunk> block) {
        // The flat patch's own chunks come first. The 0x3052 group is appended last, holding the
        // caller's chunks and then the 0x3056 terminator.
        std::vector<WChunk> chunks = zonew::PatchChunks(Flat());
        WChunk group = Chunk(0x3052);
        group.children = std::move(block);
        group.children.push_back(Chunk(0x3056));
        chunks.push_back(std::move(group));
        return Read(zonew::PatchBytes(6, chunks));
    }
    // The texture manager finds textures in archives: each texture gets one of its own.
    void AddTexture(const std::string& name, const std::vector<uint8_t>& bytes) {
        // Each archive name is derived from the texture name, so several textures in one test do
        // not replace each other's archive.
        const std::string archive = "tex_" + name + ".mvd";
        WriteArchive(archive, {{u"tex\\" + std::u16string(name.begin(), name.end()), bytes}});
        std::shared_ptr<MoVDFile> data = disks.AddVDisk(DataFolder() + std::u16string(archive.begin(), archive.end()));
        ASSERT_TRUE(data);
        textures.AddSearchDir(data, u"vdisk root\\tex\\");
    }
    void WriteTexture(const std::string& name, uint32_t side, uint32_t argb) {
        AddTexture(name, Texture(side, [argb](uint32_t, uint32_t, uint32_t) { return argb; }));
    }
};

// Traced from the cases: the companion name swaps the part after the last underscore for "nsmap",
// and a name with no underscore passes through unchanged. The normal-specular name puts "_ns"
// before the last dot and always ends in ".dds". A name with no dot is unchanged by both.
TEST(PatchRendererNames, CompanionAndNormalSpecularNames) {
    struct Case {
        std::u16string name, companion, normalSpecular;
    } cases[] = {
        {u"a_b_c.dds", u"a_b_nsmap.dds", u"a_b_c_ns.dds"},
        {u"abc.dds", u"abc.dds", u"abc_ns.dds"},
        {u"grass.tga", u"grass.tga", u"grass_ns.dds"},
        {u"a.b.dds", u"a.b.dds", u"a.b_ns.dds"},
        {u"noext", u"noext", u"noext"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QelColorMapCompanionName(c.name), c.companion);
        EXPECT_EQ(QelNormalSpecularName(c.name), c.normalSpecular);
    }
}

// The block mixes valid and stray chunks. 0x3053 is ignored, and 0x3055 sets three layers. 0x3054
// chunks fill slots 0 and 2, while slot 4 lies outside the four slots and is dropped. Of the
// 0x3057 repeat pairs, only (0, 8) lands. 0x3059, 0x3061 and 0x3058 give names A, B and C, which
// differs from their order in the block.
TEST_F(PatchRendererTest, TheRendererBlockFillsTheDescription) {
    WriteTexture("colour_b.dds", 16, 0x80ff0000);
    std::unique_ptr<QelPatch> patch = WithBlock({
        Chunk(0x3053, IndexAndName(7, u"ignored")),
        Chunk(0x3055, zonew::U32(3)),
        Chunk(0x3054, IndexAndName(0, u"zero.dds")),
        Chunk(0x3054, IndexAndName(2, u"two.dds")),
        Chunk(0x3054, IndexAndName(4, u"outside.dds")),
        Chunk(0x3057, Pair(0, 8)),
        Chunk(0x3057, Pair(4, 99)),
        Chunk(0x3077, zonew::U32(5)),  // an unknown id is skipped by its size
        Chunk(0x3059, zonew::Str(u"light.dds")),
        Chunk(0x3058, zonew::Str(u"alpha.dds")),
        Chunk(0x3061, zonew::Str(u"colour_b.dds")),
    });
    ASSERT_TRUE(patch->IsLoaded());
    QelPatchRenderer* renderer = patch->GetRenderer();
    ASSERT_TRUE(renderer);
    const QelSplatInfo& info = renderer->GetSplatInfo();
    EXPECT_EQ(info.layerCount, 3u);
    EXPECT_EQ(info.layers[0].texture, u"zero.dds");
    EXPECT_EQ(info.layers[0].repeat, 8u);
    // No chunk names slot 1, so it stays empty even though it is within the three-layer count.
    EXPECT_EQ(info.layers[1].texture, u"");
    EXPECT_EQ(info.layers[2].texture, u"two.dds");
    // Slot 3 is beyond the count and the index-4 chunks were dropped, so it keeps an empty name
    // and repeat 0.
    EXPECT_EQ(info.layers[3].texture, u"");
    EXPECT_EQ(info.layers[3].repeat, 0u);
    EXPECT_EQ(info.nameA, u"light.dds");
    EXPECT_EQ(info.nameB, u"colour_b.dds");
    EXPECT_EQ(info.nameC, u"alpha.dds");
    // Name B is loaded at once and handed to the colour-map drawer.
    ASSERT_TRUE(renderer->GetColorMap()->GetColorTexture());
    EXPECT_TRUE(renderer->GetColorMap()->GetColorTexture()->GetTexture());
}

// A count of 6 is cut to 4, and the cut is logged exactly once.
TEST_F(PatchRendererTest, MoreThanFourLayersAreKeptAsFourWithALine) {
    std::unique_ptr<QelPatch> patch = WithBlock({Chunk(0x3055, zonew::U32(6))});
    ASSERT_TRUE(patch->GetRenderer());
    EXPECT_EQ(patch->GetRenderer()->GetSplatInfo().layerCount, 4u);
    EXPECT_EQ(CountLog("names 6 ground layers; four are drawn"), 1u);
}

// The checks only require that reading returns and that any description it builds holds at most
// four layers.
TEST_F(PatchRendererTest, DamagedRendererBlocksEndLoadedOrRefused) {
    // Inside an otherwise valid patch file: every prefix of the block, bit flips, hostile
    // counts and layer indexes. The description never holds more than four layers.
    auto check = [&](const std::vector<uint8_t>& bytes) {
        std::unique_ptr<QelPatch> patch = Read(bytes);
        if (QelPatchRenderer* renderer = patch->GetRenderer()) {
            EXPECT_LE(renderer->GetSplatInfo().layerCount, 4u);
        }
    };
    std::vector<WChunk> block = {Chunk(0x3055, zonew::U32(3)),
                                 Chunk(0x3054, IndexAndName(0, u"zero.dds")),
                                 Chunk(0x3054, IndexAndName(3, u"three.dds")),
                                 Chunk(0x3057, Pair(1, 16)),
                                 Chunk(0x3059, zonew::Str(u"light.dds")),
                                 Chunk(0x3058, zonew::Str(u"alpha.dds")),
                                 Chunk(0x3061, zonew::Str(u"colour.dds")),
                                 Chunk(0x3056)};
    std::vector<WChunk> chunks = zonew::PatchChunks(Flat());
    // The size without the block marks where block bytes begin, so truncations and flips touch
    // only the block.
    const size_t before = zonew::PatchBytes(6, chunks).size();
    WChunk group = Chunk(0x3052);
    group.children = block;
    chunks.push_back(group);
    const std::vector<uint8_t> good = zonew::PatchBytes(6, chunks);
    // Every length from the bare patch up to the whole file, each ending at a different byte
    // inside the block.
    for (size_t length = before; length <= good.size(); ++length)
        check(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(length)));
    std::mt19937 random(133);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> flipped = good;
        for (int k = 0; k < 3; ++k) {
            // Three bit flips per round, placed only in block bytes, with a fixed seed so the
            // rounds repeat.
            const size_t at = before + random() % (good.size() - before);
            flipped[at] ^= uint8_t(1u << (random() % 8));
        }
        check(flipped);
    }
    // The same hostile value is used as the count, as the layer index, and as both halves of the
    // repeat pair.
    for (const uint32_t hostile : {0u, 5u, 0x7fffffffu, 0xffffffffu}) {
        std::vector<WChunk> bad = {Chunk(0x3055, zonew::U32(hostile)), Chunk(0x3054, IndexAndName(hostile, u"x.dds")),
                                   Chunk(0x3057, Pair(hostile, hostile)), Chunk(0x3056)};
        std::unique_ptr<QelPatch> patch = WithBlock(bad);
        ASSERT_TRUE(patch->GetRenderer());
        const QelSplatInfo& info = patch->GetRenderer()->GetSplatInfo();
        EXPECT_LE(info.layerCount, 4u) << hostile;
        for (const QelSplatInfo::Layer& layer : info.layers) {
            // An index of 0 is a valid slot. For 5 and above, the name "x.dds" must not reach any
            // slot.
            if (hostile < 4) continue;
            EXPECT_NE(layer.texture, u"x.dds") << hostile;
        }
    }
}

// The patch is set up with no manager, so it builds no renderer. The renderer group then sits
// among the top-level chunks, and loading must still succeed.
TEST_F(PatchRendererTest, WithoutAManagerThePatchHasNoRendererAndTheBlockMeetsTheTopLevel) {
    auto patch = std::make_unique<QelPatch>();
    patch->SetZone(zone);
    patch->Init(0, 0, 0, 0, nullptr);
    EXPECT_FALSE(patch->GetRenderer());
    std::vector<WChunk> chunks = zonew::PatchChunks(Flat());
    WChunk group = Chunk(0x3052);
    group.children = {Chunk(0x3055, zonew::U32(2)), Chunk(0x3056)};
    chunks.push_back(std::move(group));
    dir.MakeFile("alone.epa", Text(zonew::PatchBytes(6, chunks)));
    patch->LoadFile(u"alone.epa");
    EXPECT_TRUE(patch->IsLoaded());
}

// This fixture has no render device, so both kinds get the fixed-function drawers. IsEdit on the
// renderer and on its splatting drawer follows m_bEditMode.
TEST_F(PatchRendererTest, TheKindFollowsTheEditModeAndTheDeviceFixedWithoutARenderDevice) {
    for (const bool edit : {false, true}) {
        terrain->m_bEditMode = edit ? 1 : 0;
        std::unique_ptr<QelPatchRenderer> renderer = terrain->CreatePatchRenderer();
        EXPECT_EQ(renderer->IsEdit(), edit);
        EXPECT_EQ(renderer->GetSplatting()->IsEdit(), edit);
        // No render device: no shaders.
        EXPECT_EQ(dynamic_cast<QelSplattingRendererFX*>(renderer->GetSplatting()), nullptr);
        EXPECT_EQ(dynamic_cast<QelColorMapRendererFX*>(renderer->GetColorMap()), nullptr);
    }
}

TEST_F(PatchRendererTest, PrepareLoadsTheColourTexturesOnlyForANewFarMode) {
    WriteTexture("far_b.dds", 16, 0xff00ff00);
    std::unique_ptr<QelPatch> patch = WithBlock({Chunk(0x3061, zonew::Str(u"far_b.dds"))});
    QelPatchRenderer* renderer = patch->GetRenderer();
    ASSERT_TRUE(renderer);
    QelColorMapRenderer* colour = renderer->GetColorMap();
    // Clearing the texture first means a later non-null value can only come from Prepare loading
    // it.
    colour->SetColorTexture({});
    renderer->Prepare(3);
    EXPECT_TRUE(renderer->IsColorMapCurrent());
    ASSERT_TRUE(colour->GetColorTexture());
    // The same mode again with a current drawer: nothing is loaded.
    colour->SetColorTexture({});
    renderer->Prepare(3);
    EXPECT_FALSE(colour->GetColorTexture());
    // Out of view releases them; far again loads them.
    renderer->Prepare(1);
    EXPECT_TRUE(colour->GetColorTexture());
    renderer->Prepare(4);
    EXPECT_FALSE(colour->GetColorTexture());
    EXPECT_TRUE(renderer->IsColorMapCurrent());
    renderer->Prepare(3);
    EXPECT_TRUE(colour->GetColorTexture());
    // Modes 0 and 9 both make the splatting drawer current, and the mode is stored as given.
    renderer->Prepare(0);
    EXPECT_TRUE(renderer->IsSplattingCurrent());
    renderer->Prepare(9);
    EXPECT_TRUE(renderer->IsSplattingCurrent());
    EXPECT_EQ(renderer->GetMode(), 9);
}

TEST_F(PatchRendererTest, TheShadeGridIsReadFromLevelOneOfTheColourMap) {
    // Level 1 of a 512 x 512 map: alpha = column, blue = row (of that level).
    AddTexture("shade_b.dds", Texture(512, [](uint32_t level, uint32_t x, uint32_t y) {
                   return level == 1 ? (uint32_t(x & 0xff) << 24) | (y & 0xff) : 0x11000022u;
               }));
    std::unique_ptr<QelPatch> patch = WithBlock({Chunk(0x3061, zonew::Str(u"shade_b.dds"))});
    QelPatchRenderer* renderer = patch->GetRenderer();
    ASSERT_TRUE(renderer);
    // Before CollectTotalMapColorInfo has built the grid, every lookup answers kNoShade.
    EXPECT_EQ(renderer->GetShade(patch.get(), 1.0f, 1.0f), QelPatchRenderer::kNoShade) << "no grid yet";
    renderer->CollectTotalMapColorInfo();
    ASSERT_TRUE(renderer->IsShadeReady());
    EXPECT_EQ(renderer->GetShadeWidth(), 256u);
    EXPECT_EQ(renderer->GetShadeHeight(), 256u);
    // The game kind reads alpha.
    EXPECT_EQ(renderer->GetShadeRow(3)[200], 200u);
    // The patch's side in world units. In the cases, x picks the column, so the alpha read equals
    // the column.
    const float side = kCells * kCellSize;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, z;
        uint8_t shade;
    } cases[] = {
        {0.0f, 0.0f, 0},
        {side / 2, 0.0f, 128},
        {side, side, 255},          // the far edges map to the last column
        {side * 0.999f, 0.0f, 255},
        {side * 1.5f, 0.0f, 255},   // outside
        {-1.0f, 0.0f, 255},         // off the patch
        {nan, 0.0f, 255},
        {0.0f, nan, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(renderer->GetShade(patch.get(), c.x, c.z), c.shade) << c.x << ", " << c.z;
    // A null patch answers kNoShade rather than a shade value.
    EXPECT_EQ(renderer->GetShade(nullptr, 1.0f, 1.0f), QelPatchRenderer::kNoShade);
    // The patch answers its shade colour through the renderer.
    float out[4] = {};
    patch->GetShadeColor(side / 2, kDepth, out);
    // Read at x = side / 2 on the edge z = kDepth, the shade of 128 comes back in the first
    // channel scaled to 0..1.
    EXPECT_FLOAT_EQ(out[0], 128.0f / 255.0f);
}

TEST_F(PatchRendererTest, TheEditKindReadsBlueFromItsLightMap) {
    terrain->m_bEditMode = 1;
    // Level 1 of an 8 x 8 map is 4 x 4, with blue = x * 10, so the first row should read 0, 10,
    // 20, 30.
    AddTexture("edit_a.dds", Texture(8, [](uint32_t level, uint32_t x, uint32_t) {
                   return level == 1 ? 0xff000000u | (x * 10) : 0u;
               }));
    std::unique_ptr<QelPatch> patch = WithBlock({Chunk(0x3059, zonew::Str(u"edit_a.dds"))});
    QelPatchRenderer* renderer = patch->GetRenderer();
    ASSERT_TRUE(renderer && renderer->IsEdit());
    // LoadVM is called before collecting, because the edit kind reads its light map (texture A)
    // from the splatting drawer.
    renderer->GetSplatting()->LoadVM(renderer->GetSplatInfo());
    renderer->CollectTotalMapColorInfo();
    ASSERT_TRUE(renderer->IsShadeReady());
    ASSERT_EQ(renderer->GetShadeWidth(), 4u);
    EXPECT_EQ(renderer->GetShadeRow(0), (std::vector<uint8_t>{0, 10, 20, 30}));
}

TEST_F(PatchRendererTest, ACopyThatFailsLeavesTheRowsAtFullShadeWithItsLine) {
    WriteTexture("fail_b.dds", 16, 0x10101010);
    std::unique_ptr<QelPatch> patch = WithBlock({Chunk(0x3061, zonew::Str(u"fail_b.dds"))});
    QelPatchRenderer* renderer = patch->GetRenderer();
    // A 16 x 16 colour map gives an 8 x 8 copy for level 1. The queued error fails that exact
    // CreateTexture call, so the string must match the call the renderer makes.
    device.Backend()->QueueCallResult("CreateTexture(8, 8, 1, 0x00000000, A8R8G8B8, 2)", plat::d3d::ERR_OUTOFVIDEOMEMORY);
    renderer->CollectTotalMapColorInfo();
    EXPECT_FALSE(renderer->IsShadeReady());
    // After the failure, every row is left at 255 and the shade grid is not marked ready.
    EXPECT_EQ(renderer->GetShadeRow(0), std::vector<uint8_t>(8, 255));
    EXPECT_EQ(CountLog("QelPatchRenderer::CollectTotalMapColorInfo() QelCreateTexture Failed"), 1u);
}

// The fixed-function splatting drawer: one draw per layer, the light map last.
class FixedSplatting : public PatchRendererTest {
protected:
    // A game-kind renderer whose own splatting drawer is the one under test.
    QelPatchRenderer owner{QelPatchRenderer::kGame};
    QelSplatInfo info;

    QelSplattingRenderer* Drawer() { return owner.GetSplatting(); }
    // The draws and texture-matrix sets of one Draw, in order.
    std::vector<std::string> Draw() {
        plat::d3d::RecordingDevice* calls = device.Backend();
        calls->ClearCalls();
        // The recorded draw reads DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 9, 0, 8), so 9 and 8
        // appear in its last two arguments.
        Drawer()->Draw(0, 9, 8);
        // No stream is bound here: the device refuses the draws, which are still recorded.
        std::vector<std::string> out;
        for (std::string call : calls->CallsMatching({"DrawIndexedPrimitive", "SetTransform(TEXTURE0)"}))
            out.push_back(call.substr(0, call.find(" -> ")));
        return out;
    }
};

TEST_F(FixedSplatting, OneLayerDrawsTheBaseAndTheLightMapPasses) {
    WriteTexture("one.dds", 8, 0xff102030);
    WriteTexture("light.dds", 8, 0xff808080);
    info.layerCount = 1;
    info.layers[0] = {u"one.dds", 8};
    info.nameA = u"light.dds";
    ASSERT_TRUE(Drawer()->LoadVM(info));
    // The drawer reads its display switches, such as m_bLightMapDisplay, from this render object.
    // With the defaults, the light-map pass is drawn.
    QelRender render;
    const std::string draw = "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 9, 0, 8)";
    EXPECT_EQ(Draw(), (std::vector<std::string>{"SetTransform(TEXTURE0)", draw, draw}));
    // Without the display switch, no light-map pass.
    render.m_bLightMapDisplay = 0;
    EXPECT_EQ(Draw(), (std::vector<std::string>{"SetTransform(TEXTURE0)", draw}));
}

// Repeats of 8, 8 and 16 set the texture matrix before the first layer and again before the third.
// The second layer shares the first one's repeat, so nothing is set for it. The textures need not
// exist for the draws to be made.
TEST_F(FixedSplatting, TheTextureMatrixChangesOnlyWithTheRepeatValue) {
    info.layerCount = 3;
    info.layers[0] = {u"a.dds", 8};
    info.layers[1] = {u"b.dds", 8};
    info.layers[2] = {u"c.dds", 16};
    ASSERT_TRUE(Drawer()->LoadVM(info));
    const std::string draw = "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 9, 0, 8)";
    EXPECT_EQ(Draw(), (std::vector<std::string>{"SetTransform(TEXTURE0)", draw, draw, "SetTransform(TEXTURE0)", draw}));
}

// A missing diffuse texture is logged but still drawn: one matrix set and one draw.
TEST_F(FixedSplatting, AMissingDiffuseTextureIsLoggedAndReleaseStopsTheDraws) {
    info.layerCount = 1;
    info.layers[0] = {u"missing.dds", 1};
    ASSERT_TRUE(Drawer()->LoadVM(info));
    EXPECT_TRUE(log.Has("Function: QelLib::QelSplattingRenderer::LoadVM, Line: 469"));
    EXPECT_TRUE(log.Has("Desc: spDiffuseTexture == NULL SetTexture NULL.bmp"));
    EXPECT_EQ(Draw().size(), 2u);
    // Release empties the layers so Draw does nothing, and a new LoadVM brings the same draws
    // back.
    Drawer()->Release();
    EXPECT_EQ(Drawer()->GetLayerCount(), 0u);
    EXPECT_TRUE(Draw().empty());
    ASSERT_TRUE(Drawer()->LoadVM(info));
    EXPECT_EQ(Draw().size(), 2u);
}

// Layer 0 has no blend texture. Layer k gets the alpha map's channel k - 1, in the order red,
// green, blue.
TEST_F(FixedSplatting, EachFurtherLayerBlendsWithItsChannelOfTheAlphaMap) {
    // Alpha map: red 0x11, green 0x22, blue 0x33.
    WriteTexture("alpha.dds", 4, 0xff112233);
    info.layerCount = 4;
    for (uint32_t k = 0; k < 4; ++k) info.layers[k] = {u"layer.dds", 1};
    info.nameC = u"alpha.dds";
    ASSERT_TRUE(Drawer()->LoadVM(info));
    EXPECT_EQ(Drawer()->GetLayer(0).blend, nullptr);
    const uint8_t expected[4] = {0, 0x11, 0x22, 0x33};
    for (uint32_t k = 1; k < 4; ++k) {
        plat::d3d::Texture* blend = Drawer()->GetLayer(k).blend;
        ASSERT_TRUE(blend) << k;
        plat::d3d::LockedRect locked{};
        ASSERT_FALSE(plat::d3d::Failed(blend->LockRect(0, &locked, nullptr, plat::d3d::LOCK_READONLY)));
        // Byte 3 of the first pixel is its alpha byte in A8R8G8B8 memory order, which is where the
        // channel was copied.
        EXPECT_EQ(static_cast<const uint8_t*>(locked.pBits)[3], expected[k]) << k;
        blend->UnlockRect(0);
    }
}


// The shader drawers on a terrain effect that the test describes: the pass each kind begins,
// what SetSplatTextures hands over or refuses, and the point-light slots.
class ShaderSplatting : public PatchRendererTest {
protected:
    QelRender render;
    QelShaderMgr shaders;
    // The camera holds the terrain effect that the drawers look up when they draw.
    QelFreeCamera camera{u"c", nullptr};
    QelPatchRenderer owner{QelPatchRenderer::kGame};
    QelSplattingRendererFX drawer{&owner};
    QelSplatInfo info;

    // Every parameter the drawers set, less the one named.
    static std::string Description(const std::string& without = "") {
        const char* const lines[] = {
            "param texture D0 : DiffuseMap0",        "param texture D1 : DiffuseMap1",
            "param texture D2 : DiffuseMap2",        "param texture D3 : DiffuseMap3",
            "param texture N0 : NormSpecMap0",       "param float4 Repeat : RenderParameter",
            "param texture Alpha : AlphaMap",        "param texture Light : LightMap",
            "param float4 PLCount : PointLightCount", "param float4 PLPos[8] : PointLightPos",
            "param float4 PLDiffuse[8] : PointLightDiffuse", "param float4 PLAmbient[8] : PointLightAmbient",
            "param float4 PLAtten[8] : PointLightAtten", "param float4 PLFrame[8] : PointLightEnableFrame",
            "param texture PLTex : PLFrameTex",
        };
        std::string d = "effect 1\n";
        for (const char* line : lines)
            if (without.empty() || std::string(line).find(" : " + without) == std::string::npos) d += std::string(line) + "\n";
        d += "technique TerrainSplatting\n";
        // TerrainSplatting gets passes P0 to P7, matching the pass numbers up to 7 that the first
        // test expects. TerrainOneTexture and TerrainLakePos follow it.
        for (int p = 0; p < 8; ++p) d += "pass P" + std::to_string(p) + "\n";
        d += "technique TerrainOneTexture\npass P0\npass P1\npass P2\npass P3\ntechnique TerrainLakePos\npass P0\n";
        return d;
    }
    // The terrain effect (both shader models' ids) from the description; the camera takes it.
    QelShaderData* LoadEffect(const std::string& description) {
        dir.MakeFile("terrain_v3_0.fso", description);
        EXPECT_TRUE(shaders.LoadShader(u"terrain_v3_0.fso", 0));
        EXPECT_TRUE(shaders.LoadShader(u"terrain_v3_0.fso", 23));
        EXPECT_TRUE(camera.InitTerrainShader());
        return shaders.FindShader(QelCamera::kTerrainShader);
    }
    void SetUp() override {
        shaders.AddSearchDir(nullptr, DataFolder());
        WriteTexture("ground.dds", 4, 0xff406080);
        WriteTexture("alpha.dds", 4, 0xff112233);
        WriteTexture("light.dds", 4, 0xff808080);
        WriteTexture("colour.dds", 4, 0xff00ff00);
        info.layerCount = 2;
        info.layers[0] = {u"ground.dds", 8};
        info.layers[1] = {u"ground.dds", 16};
        info.nameA = u"light.dds";
        info.nameB = u"colour.dds";
        info.nameC = u"alpha.dds";
    }
    std::vector<std::string> EffectCalls(const std::string& needle) {
        std::vector<std::string> out;
        for (const std::string& call : device.Backend()->Calls())
            if (call.find(needle) != std::string::npos) out.push_back(call.substr(call.find('.') + 1));
        return out;
    }
    template <size_t N>
    std::array<float, N> Value(const char* name) {
        std::array<float, N> v{};
        plat::d3dx::Effect* effect = shaders.FindShaderEffect(QelCamera::kTerrainShader);
        effect->GetValue(effect->GetParameterByName(nullptr, name), v.data(), sizeof v);
        return v;
    }
    // Counts only the draws that have the fixture's 9-vertex, 8-primitive arguments, made during
    // the given action.
    size_t DrawsOf(const std::function<void()>& action) {
        device.Backend()->ClearCalls();
        action();
        return device.Backend()->CallsMatching({"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 9, 0, 8)"}).size();
    }
    // Draw takes the camera's address, cast to an integer, as its first argument.
    uintptr_t Pass() { return reinterpret_cast<uintptr_t>(&camera); }
};

TEST_F(ShaderSplatting, ThePassFollowsTheKindAndTheDeviceSwitches) {
    LoadEffect(Description());
    struct Case {
        bool edit;
        bool lightMap;     // texture A named and there
        uint8_t lightMapDisplay, editDisplay2, normalMap;
        int32_t shadowMode;
        int32_t pass;
    } cases[] = {
        {false, true, 1, 0, 0, 2, 0}, {false, true, 1, 0, 1, 2, 1}, {false, true, 1, 0, 0, 3, 2},
        {false, true, 1, 1, 1, 3, 3}, {true, true, 1, 0, 0, 3, 4},  {true, true, 0, 0, 0, 3, 5},
        {true, false, 1, 0, 0, 3, 5}, {true, true, 1, 1, 1, 2, 6},  {true, false, 1, 1, 0, 3, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edit " << c.edit << " light map " << c.lightMap << " pass " << c.pass);
        QelSplattingRendererFX fx(&owner);
        fx.SetEdit(c.edit);
        QelSplatInfo description = info;
        if (!c.lightMap) description.nameA.clear();
        ASSERT_TRUE(fx.LoadVM(description));
        render.m_bLightMapDisplay = c.lightMapDisplay;
        render.m_bEditDisplay2 = c.editDisplay2;
        render.m_bNormalMap = c.normalMap;
        render.m_nShadowMode = c.shadowMode;
        EXPECT_EQ(DrawsOf([&] { fx.Draw(Pass(), 9, 8); }), 1u);
        // Every case runs the TerrainSplatting technique, which is number 2 in the description.
        EXPECT_EQ(camera.GetTerrainTechnique(), 2) << "TerrainSplatting";
        EXPECT_EQ(camera.GetTerrainPass(), c.pass);
    }
    // Ending the terrain shader takes the effect off the camera, so the draw that follows finds
    // none and draws nothing.
    camera.EndTerrainShader();
    // Without a terrain effect on the camera nothing is drawn.
    ASSERT_TRUE(drawer.LoadVM(info));
    EXPECT_EQ(DrawsOf([&] { drawer.Draw(Pass(), 9, 8); }), 0u);
}

TEST_F(ShaderSplatting, TheTexturesAndRepeatValuesReachTheEffect) {
    QelShaderData* shader = LoadEffect(Description());
    ASSERT_TRUE(drawer.LoadVM(info));
    device.Backend()->ClearCalls();
    ASSERT_TRUE(drawer.SetSplatTextures(shader, drawer.GetLayerCount()));
    // Two layers fill the first two repeat slots, 8 and 16, and the unused slots hold 1.
    EXPECT_EQ(Value<4>("Repeat"), (std::array<float, 4>{8.0f, 16.0f, 1.0f, 1.0f}));
    const std::string ground = drawer.GetLayer(0).diffuse->GetTexture()->Tag();
    const std::string alpha = drawer.GetTextureC()->GetTexture()->Tag();
    const std::string colour = drawer.GetTextureB()->GetTexture()->Tag();
    // The textures are handed over in the order D0, N0, D1, Alpha, Light. N0 is null because no
    // normal-specular texture was written.
    EXPECT_EQ(EffectCalls("SetTexture("),
              (std::vector<std::string>{"SetTexture(D0, " + ground + ")", "SetTexture(N0, null)",
                                        "SetTexture(D1, " + ground + ")", "SetTexture(Alpha, " + alpha + ")",
                                        "SetTexture(Light, " + colour + ")"}))
        << "the game kind's light map is its colour map";
    // The edit kind hands over its light map (texture A).
    QelSplattingRendererFX edit(&owner);
    edit.SetEdit(true);
    ASSERT_TRUE(edit.LoadVM(info));
    EXPECT_FALSE(edit.GetTextureB()) << "the edit kind loads no colour map";
    device.Backend()->ClearCalls();
    ASSERT_TRUE(edit.SetSplatTextures(shader, 1));
    EXPECT_EQ(EffectCalls("SetTexture(Light"),
              (std::vector<std::string>{"SetTexture(Light, " + edit.GetTextureA()->GetTexture()->Tag() + ")"}));
}

TEST_F(ShaderSplatting, AGameKindWithoutItsColourMapTakesWhiteUntilTheMapIsThere) {
    QelShaderData* shader = LoadEffect(Description());
    // Written into the shader manager's folder, so LoadTxtr below finds the same White.dds that
    // the drawer falls back to.
    dir.MakeFile("White.dds", Text(Texture(4, [](uint32_t, uint32_t, uint32_t) { return 0xffffffffu; })));
    info.nameB = u"late_colour.dds";
    ASSERT_TRUE(drawer.LoadVM(info));
    EXPECT_FALSE(drawer.GetTextureB());
    device.Backend()->ClearCalls();
    ASSERT_TRUE(drawer.SetSplatTextures(shader, 2));
    const QelRscHandle<QelShaderTxtr> white = shaders.LoadTxtr(u"White.dds");
    ASSERT_TRUE(white && white->GetTexture());
    EXPECT_EQ(EffectCalls("SetTexture(Light"),
              (std::vector<std::string>{"SetTexture(Light, " + white->GetTexture()->Tag() + ")"}));
    // Name B is tried again on each call: once the texture is there it is the light map.
    WriteTexture("late_colour.dds", 4, 0xff0000ff);
    device.Backend()->ClearCalls();
    ASSERT_TRUE(drawer.SetSplatTextures(shader, 2));
    ASSERT_TRUE(drawer.GetTextureB());
    EXPECT_EQ(EffectCalls("SetTexture(Light"),
              (std::vector<std::string>{"SetTexture(Light, " + drawer.GetTextureB()->GetTexture()->Tag() + ")"}));
}

TEST_F(ShaderSplatting, SetSplatTexturesRefusesWhatItNeedsAndAllowsAMissingThirdLayer) {
    struct Case {
        std::string without;  // the semantic the effect lacks
        bool alphaMap;        // name C given
        bool result;
    } cases[] = {
        {"", true, true},
        {"", false, false},                 // no alpha map
        {"DiffuseMap0", true, false},
        {"DiffuseMap1", true, false},
        {"DiffuseMap2", true, true},        // the third layer's texture is optional
        {"DiffuseMap3", true, false},
        {"RenderParameter", true, false},
        {"AlphaMap", true, false},
        {"LightMap", true, true},           // no light map to set: done
        {"NormSpecMap0", true, true},
    };
    info.layerCount = 4;
    // Four layers with repeats 1 to 4, so that all four diffuse slots are asked for.
    for (uint32_t k = 0; k < 4; ++k) info.layers[k] = {u"ground.dds", k + 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.without.empty() ? std::string("complete") : c.without);
        // Each case reloads the effect with one semantic left out before a fresh drawer is tried
        // against it.
        QelShaderData* shader = LoadEffect(Description(c.without));
        ASSERT_TRUE(shader);
        QelSplattingRendererFX fx(&owner);
        QelSplatInfo description = info;
        if (!c.alphaMap) description.nameC.clear();
        ASSERT_TRUE(fx.LoadVM(description));
        EXPECT_EQ(fx.SetSplatTextures(shader, 4), c.result);
        // A refused patch is not drawn; an accepted one once.
        EXPECT_EQ(DrawsOf([&] { fx.Draw(Pass(), 9, 8); }), c.result ? 1u : 0u);
        // Takes the effect off the camera after each case, so the next LoadEffect starts without
        // one.
        camera.EndTerrainShader();
    }
    QelSplattingRendererFX fx(&owner);
    ASSERT_TRUE(fx.LoadVM(info));
    // A null shader is refused outright.
    EXPECT_FALSE(fx.SetSplatTextures(nullptr, 4));
}

TEST_F(ShaderSplatting, WithoutThePredefinedTerrainShaderNothingIsSet) {
    // The same effect under another id: the manager has no terrain shader.
    dir.MakeFile("other_v3_0.fso", Description());
    // The same effect is loaded under id 5 and its model-2 counterpart, so it exists but not as
    // the terrain shader.
    ASSERT_TRUE(shaders.LoadShader(u"other_v3_0.fso", 5));
    ASSERT_TRUE(shaders.LoadShader(u"other_v3_0.fso", 5 + QelShaderMgr::kModel2Offset));
    QelShaderData* shader = shaders.FindShader(5);
    ASSERT_TRUE(shader);
    ASSERT_FALSE(shaders.FindShader(QelCamera::kTerrainShader));
    ASSERT_TRUE(drawer.LoadVM(info));
    device.Backend()->ClearCalls();
    EXPECT_FALSE(drawer.SetSplatTextures(shader, 2));
    // The refusal comes before any texture is set.
    EXPECT_TRUE(EffectCalls("SetTexture(").empty());
}

TEST_F(ShaderSplatting, PointLightsFillEightSlotsInOrderAndTheCountFollowsTheMode) {
    QelShaderData* shader = LoadEffect(Description());
    // Six point lights at x = 1..6 and four range lights at x = 11..14.
    std::vector<std::unique_ptr<QelLight>> owned;
    QelLightList points, ranges;
    for (int i = 0; i < 10; ++i) {
        owned.push_back(std::make_unique<QelLight>());
        QelLight& l = *owned.back();
        // The first six lights sit at x = 1 to 6, the other four at 5 + i, which is 11 to 14.
        l.position = {float(i < 6 ? 1 + i : 5 + i), 2.0f, 3.0f};
        l.range = 50.0f;
        l.colour[0] = 0.5f;
        l.colourBlocks[0][1] = 0.25f;
        l.atlasRect[2] = 0.75f;
        (i < 6 ? points : ranges).push_back(&l);
    }
    render.m_vSunPointLightPos = {-1.0f, 9.0f, -1.0f};
    render.m_SunPointLightColour[0] = 1.0f;
    struct Case {
        int32_t mode;
        bool sun;
        size_t pointCount, rangeCount;
        std::array<float, 2> count;  // as the effect holds it (mode 1: an integer in the first)
        std::vector<float> xs;       // the slots' x in order
    } cases[] = {
        {2, false, 3, 0, {3.0f, 0.0f}, {1, 2, 3}},
        {3, false, 6, 4, {0.0f, 8.0f}, {1, 2, 3, 4, 5, 11, 12, 13}},
        {3, true, 6, 4, {0.0f, 8.0f}, {-1, 1, 2, 3, 4, 5, 11, 12}},
        {3, false, 0, 2, {0.0f, 2.0f}, {11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " sun " << c.sun << " " << c.pointCount << " + "
                                        << c.rangeCount);
        render.m_nPointLightOption = c.mode;
        render.m_bSunPointLight = c.sun ? 1 : 0;
        const QelLightList p(points.begin(), points.begin() + std::ptrdiff_t(c.pointCount));
        const QelLightList r(ranges.begin(), ranges.begin() + std::ptrdiff_t(c.rangeCount));
        device.Backend()->ClearCalls();
        QelSetTerrainPointLights(shader, &p, &r);
        EXPECT_EQ(Value<2>("PLCount"), c.count);
        const std::array<float, 32> positions = Value<32>("PLPos");
        const std::array<float, 32> diffuse = Value<32>("PLDiffuse");
        const std::array<float, 32> ambient = Value<32>("PLAmbient");
        const std::array<float, 32> frame = Value<32>("PLFrame");
        for (size_t slot = 0; slot < c.xs.size(); ++slot) {
            EXPECT_EQ(positions[slot * 4], c.xs[slot]) << slot;
            const bool sun = c.sun && slot == 0;
            // The w component holds each light's range of 50, and the sun's slot holds 0.
            EXPECT_EQ(positions[slot * 4 + 3], sun ? 0.0f : 50.0f) << "the range in w, " << slot;
            EXPECT_EQ(diffuse[slot * 4], sun ? 1.0f : 0.5f) << slot;
            EXPECT_EQ(ambient[slot * 4 + 1], sun ? 0.0f : 0.25f) << "the sun's colour is its ambient too, " << slot;
            if (c.mode >= 3) {
                EXPECT_EQ(frame[slot * 4 + 2], sun ? 0.0f : 0.75f) << "the sun has no frame value, " << slot;
            }
        }
        // The arrays carry the filled slots only; the frame block comes with mode 3.
        const std::vector<std::string> arrays = EffectCalls("SetVectorArray(");
        // Mode 3 sets five vector arrays and the frame texture, while mode 2 sets three arrays and
        // no texture.
        EXPECT_EQ(arrays.size(), c.mode >= 3 ? 5u : 3u);
        EXPECT_EQ(EffectCalls("SetTexture(PLTex").size(), c.mode >= 3 ? 1u : 0u);
    }
    // Mode 1: the count as an integer; with the light manager's switch off the count is 0.
    render.m_nPointLightOption = 1;
    render.m_bSunPointLight = 0;
    QelSetTerrainPointLights(shader, &points, &ranges);
    int32_t count = -1;
    // In mode 1 the count is stored as an integer, so its bytes are read back as int32. Ten lights
    // give 8.
    std::memcpy(&count, Value<2>("PLCount").data(), sizeof count);
    EXPECT_EQ(count, 8);
    // With the light manager's switch off, the count written is 0 whatever lists are given.
    lights.SetEnabled(false);
    QelSetTerrainPointLights(shader, &points, &ranges);
    std::memcpy(&count, Value<2>("PLCount").data(), sizeof count);
    EXPECT_EQ(count, 0);
    lights.SetEnabled(true);
    // Mode 0: only the count, 0.
    render.m_nPointLightOption = 0;
    device.Backend()->ClearCalls();
    QelSetTerrainPointLights(shader, &points, &ranges);
    // Mode 0 sets only the integer count and no arrays.
    EXPECT_EQ(EffectCalls("SetInt(PLCount)").size(), 1u);
    EXPECT_TRUE(EffectCalls("SetVectorArray(").empty());
    // The drawer hands the owner's lists over on each draw.
    render.m_nPointLightOption = 2;
    const QelLightList two(points.begin(), points.begin() + 2);
    // The drawer takes the lights from its owner on each draw, so these two point lights give a
    // count of 2 in mode 2.
    owner.SetLights(&two, nullptr);
    ASSERT_TRUE(drawer.LoadVM(info));
    EXPECT_EQ(DrawsOf([&] { drawer.Draw(Pass(), 9, 8); }), 1u);
    EXPECT_EQ(Value<2>("PLCount"), (std::array<float, 2>{2.0f, 0.0f}));
    camera.EndTerrainShader();
}

}  // namespace
