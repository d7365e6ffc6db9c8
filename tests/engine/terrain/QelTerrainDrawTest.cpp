// The terrain's drawing on the recording device and the zone's environment handed to the
// renderer and the light manager.
#include <array>

#include "engine/camera/QelFreeCamera.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/TerrainTestSupport.h"

using namespace terraintest;

namespace {

// Both members last for the whole test, and the checks read the fog, ambient and effect state back
// from them after the terrain's calls.
class TerrainDraw : public PatchFixture {
protected:
    QelRender render;
    QelShaderMgr shaders;
};

TEST_F(TerrainDraw, TheZonesEnvironmentReachesTheRendererTheSunAndTheManager) {
    QelTZone& z = *zone.GetPtr();
    z.m_GlobalAmbient = {0.1f, 0.2f, 0.3f, 0.4f};
    z.m_SunAmbient = {0.5f, 0.5f, 0.6f, 1.0f};
    z.m_SunDiffuse = {0.9f, 0.8f, 0.7f, 1.0f};
    z.m_MaterialDiffuse = {0.6f, 0.6f, 0.6f, 1.0f};
    z.m_MaterialAmbient = {0.4f, 0.4f, 0.4f, 1.0f};
    z.m_MaterialEmissive = {0.1f, 0.2f, 0.0f, 0.5f};
    // Green above 1 and blue below 0 show the clamping when the fog colour is packed into one byte
    // per channel.
    z.m_FogColour = {0.5f, 1.2f, -0.1f, 1.0f};
    z.m_fFogStart = 100.0f;
    // A fog end of 0 is the case edit mode replaces, as the fog-end check in the loop shows.
    z.m_fFogEnd = 0.0f;
    z.m_fEnvValue3 = 3.0f;
    z.m_fEnvValue4 = 4.0f;
    z.m_fEnvValue5 = 555.0f;
    z.m_fEnvValue6 = 666.0f;
    z.m_fEnvValue8 = 12.0f;
    z.m_fEnvValue9 = -34.0f;
    // Applying the zone in both modes and checking the same values each time shows that the fog
    // end is the only value that depends on the mode.
    for (const bool edit : {false, true}) {
        terrain->m_bEditMode = edit ? 1 : 0;
        terrain->ApplyZoneEnvironment();
        EXPECT_EQ(render.GetGlobalAmbient(), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
        const QelLight& sun = lights.GetSunLight();
        // The sun takes the zone's sun diffuse: red 0.9 in its colour, and blue 0.7 in its base
        // colour.
        EXPECT_EQ(sun.colour[0], 0.9f);
        EXPECT_EQ(sun.baseColour[2], 0.7f);
        EXPECT_EQ(sun.colourBlocks[0][2], 0.6f);
        EXPECT_EQ(sun.colourBlocks[1][2], 0.6f);
        // The material reaches a render device that has its device (not this one).
        // r 0.5 gives 128, g past 1 gives 255, b below 0 gives 0.
        EXPECT_EQ(render.GetFogColor(), 0xff80ff00u);
        // The light manager's colour scale reads 1.0 in its second component and keeps the
        // negative -0.1 in its third, where the packed fog colour gave 0.
        EXPECT_EQ(lights.GetColourScale()[1], 1.0f);
        EXPECT_EQ(lights.GetColourScale()[2], -0.1f);
        EXPECT_EQ(render.GetFogStart(), 100.0f);
        // An end of 0 is 1500 in edit mode.
        EXPECT_EQ(render.GetFogEnd(), edit ? 1500.0f : 0.0f);
        EXPECT_EQ(render.m_fFogValue3, 3.0f);
        EXPECT_EQ(render.m_fFogValue4, 4.0f);
        // Environment values 5 and 6 become the patch far distance and both object far distances,
        // and values 8 and 9 become the mark fade's top and bottom.
        EXPECT_EQ(terrain->m_fPatchFarDist, 555.0f);
        EXPECT_EQ(terrain->m_fObjectFarDist, 666.0f);
        EXPECT_EQ(terrain->m_fZoneObjectFarDist, 666.0f);
        EXPECT_EQ(terrain->m_fMarkFadeTop, 12.0f);
        EXPECT_EQ(terrain->m_fMarkFadeBottom, -34.0f);
    }
    plat::d3d::RecordingDevice* calls = device.Backend();
    // The recording device logs the state value in decimal, and 4286643968 is 0xff80ff00.
    EXPECT_FALSE(calls->CallsMatching({"SetRenderState(FOGCOLOR, 4286643968)"}).empty());
}

TEST_F(TerrainDraw, RenderWhileInactiveChangesNoState) {
    QelFreeCamera camera(u"c", world.get());
    terrain->m_bActive = 0;
    plat::d3d::RecordingDevice* calls = device.Backend();
    // Clearing first keeps the setup's calls out of the check, so any recorded call would have
    // come from Render itself.
    calls->ClearCalls();
    terrain->Render(&camera);
    EXPECT_TRUE(calls->Calls().empty());
}

TEST_F(TerrainDraw, HiddenTerrainDrawsNoPatchAndTheFixedPathDrawsNearestFirst) {
    // Four ready patches in the visible set, drawn through the fixed-function path (no
    // terrain effect): each patch's stream is set before its draw.
    QelFreeCamera camera(u"c", world.get());
    std::vector<std::unique_ptr<QelPatch>> patches;
    for (uint32_t r = 0; r < kPatches; ++r)
        for (uint32_t c = 0; c < kPatches; ++c) {
            // Every patch is flat at height 10. Four patches are pushed row by row, so index 3 is
            // patch (1, 1) and index 0 is patch (0, 0).
            patches.push_back(Ready(PatchOn(r, c, [](float, float) { return 10.0f; })));
            patches.back()->m_bIndicesDirty = 1;
        }
    terrain->m_bActive = 1;
    plat::d3d::RecordingDevice* calls = device.Backend();
    auto draws = [&] {
        calls->ClearCalls();
        terrain->Render(&camera);
        // Each drawn patch sets its vertex stream once, so the count of SetStreamSource calls is
        // the count of patches drawn.
        return calls->CallsMatching({"SetStreamSource"}).size();
    };
    for (auto& p : patches) terrain->m_VisiblePatchEntities.insert(p.get());
    terrain->m_bHideTerrain = 1;
    EXPECT_EQ(draws(), 0u);
    terrain->m_bHideTerrain = 0;
    // From the far corner (x 40, z 0): patch (1, 1) is nearest, (0, 0) farthest.
    QelTerrainSceneMgr::SetSortReference({40.0f, 0.0f, 0.0f});
    calls->ClearCalls();
    terrain->Render(&camera);
    std::vector<std::string> vertexBuffers;
    for (const std::string& call : calls->CallsMatching({"SetStreamSource"})) vertexBuffers.push_back(call);
    ASSERT_EQ(vertexBuffers.size(), 4u);
    // The first stream set must name the nearest patch's vertex buffer and the last the farthest
    // one's, matched by the buffer's tag inside the recorded call text.
    EXPECT_EQ(vertexBuffers.front().find(patches[3]->GetVertexBuffer()->Tag()) != std::string::npos, true);
    EXPECT_EQ(vertexBuffers.back().find(patches[0]->GetVertexBuffer()->Tag()) != std::string::npos, true);
}

TEST_F(TerrainDraw, MoreThanTheOldSortBufferAreAllDrawn) {
    QelFreeCamera camera(u"c", world.get());
    std::unique_ptr<QelPatch> one = Ready(Flat());
    one->m_bIndicesDirty = 1;
    // The set holds entities once: many patches that answer the same way.
    std::vector<std::unique_ptr<QelPatch>> many;
    for (int i = 0; i < 1030; ++i) {
        // Default-constructed patches are distinct pointers, so the set ends with 1031 entries,
        // and only `one` went through Ready.
        many.push_back(std::make_unique<QelPatch>());
        terrain->m_VisiblePatchEntities.insert(many.back().get());
    }
    terrain->m_VisiblePatchEntities.insert(one.get());
    terrain->m_bActive = 1;
    plat::d3d::RecordingDevice* calls = device.Backend();
    calls->ClearCalls();
    terrain->Render(&camera);
    // Every entity was walked: the one ready patch among the 1031 drew.
    EXPECT_EQ(calls->CallsMatching({"SetStreamSource"}).size(), 1u);
}

// The terrain effect as a description with what the drawing sets by name.
class ShaderDraw : public TerrainDraw {
protected:
    void SetUp() override {
        shaders.AddSearchDir(nullptr, DataFolder());
        // The file is written after its folder is added to the search path. It is a text
        // description listing the fog and matrix parameters and the two techniques that the draw
        // selects by name.
        dir.MakeFile("terrain_v3_0.fso",
                     "effect 1\nparam float4 vFogColor\nparam float4 vFogParam\nparam float4x4 matWVP\n"
                     "param float4x4 matWV\ntechnique TerrainSplatting\npass P0\ntechnique TerrainMark\npass P0\npass P1\n");
        ASSERT_TRUE(shaders.LoadShader(u"terrain_v3_0.fso", 0));
        ASSERT_TRUE(shaders.LoadShader(u"terrain_v3_0.fso", 23));
        effect = shaders.FindShaderEffect(QelCamera::kTerrainShader);
        ASSERT_TRUE(effect);
        patch = Ready(Flat());
        patch->m_bIndicesDirty = 1;
        terrain->m_VisiblePatchEntities.insert(patch.get());
        terrain->m_bActive = 1;
    }
    // Reads a four-float parameter back out of the effect by name, into an array that starts
    // zeroed.
    std::array<float, 4> Vector(const char* name) {
        std::array<float, 4> v{};
        effect->GetValue(effect->GetParameterByName(nullptr, name), v.data(), sizeof v);
        return v;
    }
    plat::d3dx::Effect* effect = nullptr;
    std::unique_ptr<QelPatch> patch;
};

TEST_F(ShaderDraw, TheFogConstantsComeFromTheRendererAndAnEqualRangeIsOne) {
    QelFreeCamera camera(u"c", world.get());
    // 0x80ff4000 unpacks as alpha 0x80, red 0xff, green 0x40 and blue 0, which gives (1, 64/255,
    // 0, 128/255) in red, green, blue, alpha order.
    render.SetFogColor(0x80ff4000u);
    struct Case {
        float start, end;
        std::array<float, 2> param;
    };
    // Start 100 and end 300 give end/(end - start) = 1.5 and -1/(end - start) = -0.005. Equal
    // start and end use a range of 1, which gives 300 and -1.
    const Case cases[] = {{100.0f, 300.0f, {1.5f, -0.005f}}, {300.0f, 300.0f, {300.0f, -1.0f}}};
    for (const Case& c : cases) {
        render.SetFogStart(c.start);
        render.SetFogEnd(c.end);
        terrain->Render(&camera);
        const std::array<float, 4> colour = Vector("vFogColor");
        EXPECT_FLOAT_EQ(colour[0], 1.0f);
        EXPECT_FLOAT_EQ(colour[1], 64.0f / 255.0f);
        EXPECT_FLOAT_EQ(colour[2], 0.0f);
        EXPECT_FLOAT_EQ(colour[3], 128.0f / 255.0f);
        const std::array<float, 4> param = Vector("vFogParam");
        EXPECT_FLOAT_EQ(param[0], c.param[0]) << c.start << " " << c.end;
        EXPECT_FLOAT_EQ(param[1], c.param[1]);
        EXPECT_FLOAT_EQ(param[2], camera.GetCollectFarDistance());
        EXPECT_FLOAT_EQ(param[3], 0.0f);
    }
    // The clip-plane pass sets the two matrices and leaves the fog as it was.
    render.SetFogStart(0.0f);
    render.SetFogEnd(50.0f);
    terrain->m_bClipPlanePass = 1;
    plat::d3d::RecordingDevice* calls = device.Backend();
    calls->ClearCalls();
    terrain->Render(&camera);
    // Start 0 and end 50 would give 1. The value is still 300 from the last case, so the
    // clip-plane pass left the fog constant unset.
    EXPECT_FLOAT_EQ(Vector("vFogParam")[0], 300.0f);
    bool matrices = false;
    for (const std::string& call : calls->Calls()) {
        EXPECT_EQ(call.find("SetVector(vFog"), std::string::npos) << call;
        matrices = matrices || call.find("SetMatrix(matWV)") != std::string::npos;
    }
    EXPECT_TRUE(matrices);
    terrain->m_bClipPlanePass = 0;
}

TEST_F(ShaderDraw, TerrainMarksWithBothListsEmptyDrawNothing) {
    plat::d3d::RecordingDevice* calls = device.Backend();
    calls->ClearCalls();
    // With no decals and no foot marks, the marks pass makes no device call at all, not even the
    // technique selection.
    terrain->DrawTerrainMarks();
    EXPECT_TRUE(calls->Calls().empty());
}

}  // namespace

