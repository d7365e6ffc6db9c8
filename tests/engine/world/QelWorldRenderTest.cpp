// The world's per-frame render on the recording device: the camera's transforms, the scene
// between BeginScene and EndScene, the blob shadows and the screen fade.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/camera/QelGameCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/shadow/QelPSMGenerator.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/WorldTestSupport.h"
#include "imagefixtures/ImageFixtures.h"

namespace {

using namespace worldtest;

// Fixture for each render test: it takes the world's game camera, points it at (0, 0, 20) and
// gives it the 1024 by 768 aspect that the screen size checks expect.
class WorldRender : public WorldFixture {
protected:
    QelGameCamera* camera = nullptr;
    void SetUp() override {
        WorldFixture::SetUp();
        camera = world->GetGameCamera(u"GameCamera");
        camera->SetLookAt({0.0f, 0.0f, 20.0f});
        camera->SetAspect(1024.0f / 768.0f);
    }
    // The value of the last SetRenderState of the state before the call at `index`.
    static std::string LastStateBefore(const std::vector<std::string>& calls, size_t index, const std::string& state) {
        // Returned as it stands when no call for the state comes before `index`.
        std::string value = "(not set)";
        // With state "SRCBLEND" the prefix is 25 characters, so "SetRenderState(SRCBLEND, 5)" (27
        // characters) gives substr(25, 27 - 25 - 1), which is "5": the text between the prefix and
        // the closing parenthesis.
        const std::string prefix = "SetRenderState(" + state + ", ";
        // rfind(prefix, 0) == 0 is a starts-with test; later matches overwrite earlier ones, so
        // the last setting before `index` wins; the bound on calls.size() keeps an index past the
        // end in range.
        for (size_t i = 0; i < index && i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) value = calls[i].substr(prefix.size(), calls[i].size() - prefix.size() - 1);
        return value;
    }
};

TEST_F(WorldRender, ADefaultWorldSetsTheCamerasTransformsAndTheDefaultStatesInsideTheScene) {
    // The render device's default render states, as the world must leave them for the scene.
    StartRecording();
    // Recording the device's own default states first gives the exact sequence the world must
    // replay right after BeginScene.
    Device().SetDefaultRenderStates();
    const std::vector<std::string> defaults = Calls();
    ASSERT_FALSE(defaults.empty());

    StartRecording();
    world->Render(camera);
    const std::vector<std::string> calls = Calls();
    std::vector<std::string> expected = {"SetTransform(VIEW)", "SetTransform(PROJECTION)", "TestCooperativeLevel()",
                                         "BeginScene()"};
    expected.insert(expected.end(), defaults.begin(), defaults.end());
    // Being strictly greater keeps the slice below in range and leaves at least one call after the
    // prefix for EndScene.
    ASSERT_GT(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + ptrdiff_t(expected.size())), expected);
    // Then only the world text's overlay and end-of-frame passes (states, nothing to draw in
    // an empty world), EndScene's unbinding of the texture stages, and EndScene.
    for (size_t i = expected.size(); i + 1 < calls.size(); ++i) {
        // The last call is left out of this loop by i + 1 < calls.size() and is checked as
        // EndScene on its own below.
        const bool state = calls[i].rfind("SetTexture(", 0) == 0 || calls[i].rfind("SetRenderState(", 0) == 0 ||
                           calls[i].rfind("SetTextureStageState(", 0) == 0 ||
                           calls[i].rfind("SetSamplerState(", 0) == 0;
        EXPECT_TRUE(state) << calls[i];
    }
    EXPECT_EQ(calls.back(), "EndScene()");

    // The transforms are read back from the device, so the check covers what reached it and not
    // only what was recorded.
    plat::d3d::MatrixValue view{}, projection{};
    Device().GetDevice()->GetTransform(plat::d3d::TS_VIEW, &view);
    Device().GetDevice()->GetTransform(plat::d3d::TS_PROJECTION, &projection);
    EXPECT_TRUE(SameMatrix(view, camera->GetView()));
    EXPECT_TRUE(SameMatrix(projection, camera->GetProjection()));
    EXPECT_EQ(QelWorld::GetScreenWidth(), 1024u);
    EXPECT_EQ(QelWorld::GetScreenHeight(), 768u);
}

// The sky dome follows the view position at the start of the opaque section, with the
// terrain and sky switches both set.
TEST_F(WorldRender, TheSkyFollowsTheViewWithTheTerrainAndSkySwitches) {
    // A stack node stands in as the sky dome, with the terrain manager active and the view at
    // (100, 40, 200); a following dome lands at y 40 - 50 = -10.
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    QelSceneNode dome(u"dome", terrain);
    terrain->m_pSkyDome = &dome;
    terrain->m_bActive = 1;
    terrain->SetViewPos({100.0f, 40.0f, 200.0f});
    struct Case {
        uint8_t terrain, sky;
        bool follows;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
    for (const Case& c : cases) {
        // The dome goes back to the origin before each case, so a case that does not follow cannot
        // pass on the previous case's position.
        dome.SetPosition(0.0f, 0.0f, 0.0f);
        world->m_bTerrain = c.terrain;
        world->m_bSky = c.sky;
        world->Render(camera);
        const plat::d3dx::Vector3 p = dome.GetPosition();
        EXPECT_EQ(p.x, c.follows ? 100.0f : 0.0f) << int(c.terrain) << int(c.sky);
        EXPECT_EQ(p.y, c.follows ? -10.0f : 0.0f) << "50 below the view";
        EXPECT_EQ(p.z, c.follows ? 200.0f : 0.0f);
    }
    // The dome is a local, so the terrain manager's pointer to it is cleared before the test ends.
    terrain->m_pSkyDome = nullptr;
    terrain->m_bActive = 0;
}

TEST_F(WorldRender, ARejectedTransformIsLoggedWithItsResultAndTheFrameGoesOn) {
    struct Case {
        const char* call;
        const char* line;
    };
    // INVALIDCALL is 0x8876086C.
    const Case cases[] = {
        {"SetTransform(VIEW)", "QelRender::SetViewMatrix D3DTS_VIEW (-2005530516)"},
        {"SetTransform(PROJECTION)", "QelRender::SetProjMatrix D3DTS_PROJECTION (-2005530516)"},
    };
    for (const Case& c : cases) {
        log.Reset();
        StartRecording();
        // Only the named call gets the failure result; every other call in the frame goes through
        // normally.
        Backend()->QueueCallResult(c.call, plat::d3d::ERR_INVALIDCALL);
        world->Render(camera);
        // The log prints the result as a signed 32-bit decimal: 0x8876086C is 2289436780, and
        // 2289436780 - 2^32 is -2005530516.
        EXPECT_EQ(CountLog(c.line), 1u) << c.call;
        const std::vector<std::string> calls = Calls();
        // IndexOf matches by prefix, so the first call starting with the name must be the one
        // marked with INVALIDCALL.
        EXPECT_EQ(IndexOf(calls, c.call), IndexOf(calls, std::string(c.call) + " -> INVALIDCALL")) << c.call;
        EXPECT_LT(IndexOf(calls, "BeginScene()"), calls.size()) << c.call;
        EXPECT_EQ(calls.back(), "EndScene()") << c.call;
    }
}

TEST_F(WorldRender, AFailedBeginSceneDrawsNothingAfterIt) {
    // The device is lost and its reset keeps failing, so BeginScene fails.
    Device().SetScreenBrightness(0.5f);
    Backend()->LoseDevice();
    Backend()->AllowReset();
    // Every reset attempt answers DEVICELOST, so the device never comes back within the frame.
    Backend()->resetHook = [](const plat::d3d::PresentParameters&) { return plat::d3d::ERR_DEVICELOST; };
    StartRecording();
    world->Render(camera);
    const std::vector<std::string> calls = Calls();
    // The transforms are still set first, at indices 0 and 1, before the frame finds out the
    // device is lost.
    EXPECT_EQ(IndexOf(calls, "SetTransform(VIEW)"), 0u);
    EXPECT_EQ(IndexOf(calls, "SetTransform(PROJECTION)"), 1u);
    EXPECT_LT(IndexOf(calls, "Reset() -> DEVICELOST"), calls.size());
    // IndexOf returns calls.size() when nothing matches, so each of these must be absent.
    for (const char* drawn : {"BeginScene()", "DrawPrimitiveUP", "EndScene()"})
        EXPECT_EQ(IndexOf(calls, drawn), calls.size()) << drawn;
}

TEST_F(WorldRender, TheCameraTakesShadowMapsOnlyWhenTheDeviceIsSetForThem) {
    // Pairs of (device setting, camera mode after the render): 3 and 2 pass through unchanged,
    // while 1 and 0 both end up as 2.
    const std::pair<int32_t, int32_t> cases[] = {{3, 3}, {2, 2}, {1, 2}, {0, 2}};
    for (const auto& [setting, mode] : cases) {
        Device().m_nShadowMode = setting;
        // Resetting to -1 before each render means the mode read back was set by this frame.
        camera->SetShadowMode(-1);
        world->Render(camera);
        EXPECT_EQ(camera->GetShadowMode(), mode) << setting;
    }
}

TEST_F(WorldRender, TheFadeIsABlackQuadOverTheBackBufferWithTheClampedBrightnessAsAlpha) {
    struct Case {
        float brightness;
        bool quad;
        uint32_t alpha;
    };
    // (1 - b) x 255, truncated; outside 0..1 the brightness is clamped first.
    const Case cases[] = {{1.0f, false, 0}, {0.5f, true, 127}, {0.0f, true, 255}, {-0.5f, true, 255}, {1.5f, false, 0}};
    // The second pass turns every listed switch off and leaves them off, showing the fade is drawn
    // with the whole scene switched off. Tracing the cases: 0.5 gives 127.5, truncated to 127;
    // -0.5 is clamped to 0 and gives 255; 1.5 is clamped to 1, which gives alpha 0 and no quad.
    for (bool switchesOff : {false, true}) {
        if (switchesOff)
            for (uint8_t* s : {&world->m_bTerrain, &world->m_bObject, &world->m_bExtraScene, &world->m_bWorldText,
                               &world->m_bNamePad, &world->m_bSky, &world->m_bWater, &world->m_bNoFogNodes,
                               &world->m_bPostProcessing, &world->m_bNodeShadow, &world->m_bBlobShadow})
                *s = 0;
        for (const Case& c : cases) {
            Device().SetScreenBrightness(c.brightness);
            StartRecording();
            world->Render(camera);
            const std::vector<std::string> calls = Calls();
            // One byte buffer per draw made from user memory, in draw order.
            const std::vector<std::vector<uint8_t>> draws = Backend()->UserVertexData();
            const size_t draw = IndexOf(calls, "DrawPrimitiveUP(");
            if (!c.quad) {
                EXPECT_EQ(draw, calls.size()) << c.brightness;
                EXPECT_TRUE(draws.empty()) << c.brightness;
                continue;
            }
            ASSERT_LT(draw, calls.size()) << c.brightness;
            // A triangle strip of 2 triangles with a 20-byte stride: four vertices, which is 80
            // bytes.
            EXPECT_EQ(calls[draw], "DrawPrimitiveUP(TRIANGLESTRIP, 2, 20)");
            // Searching again from just past the first draw finds nothing, so the fade is the
            // frame's only user-memory draw.
            EXPECT_EQ(IndexOf(calls, "DrawPrimitiveUP(", draw + 1), calls.size()) << "one quad";
            EXPECT_LT(draw, IndexOf(calls, "EndScene()"));
            EXPECT_EQ(LastStateBefore(calls, draw, "ALPHABLENDENABLE"), "1");
            EXPECT_EQ(LastStateBefore(calls, draw, "SRCBLEND"), "5") << "source alpha";
            EXPECT_EQ(LastStateBefore(calls, draw, "DESTBLEND"), "6") << "inverse source alpha";
            EXPECT_EQ(LastStateBefore(calls, draw, "LIGHTING"), "0");
            EXPECT_EQ(LastStateBefore(calls, draw, "ZENABLE"), "0");
            EXPECT_EQ(LastStateBefore(calls, draw, "FOGENABLE"), "0");
            EXPECT_LT(IndexOf(calls, "SetFVF(0x00000044)"), draw) << "pre-transformed position and colour";

            ASSERT_EQ(draws.size(), 1u);
            ASSERT_EQ(draws[0].size(), 80u);
            // Mirrors the 20-byte vertex: four floats of position and rhw, then a 32-bit colour.
            struct Vertex {
                float x, y, z, rhw;
                uint32_t color;
            } v[4];
            std::memcpy(v, draws[0].data(), sizeof v);
            // Strip order is top-left, top-right, bottom-left, bottom-right, each corner moved
            // back half a pixel, so the right edge is 1024 - 0.5 = 1023.5 and the bottom edge is
            // 768 - 0.5 = 767.5.
            const float corners[4][2] = {{-0.5f, -0.5f}, {1023.5f, -0.5f}, {-0.5f, 767.5f}, {1023.5f, 767.5f}};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(v[i].x, corners[i][0]) << c.brightness << " vertex " << i;
                EXPECT_EQ(v[i].y, corners[i][1]) << c.brightness << " vertex " << i;
                EXPECT_EQ(v[i].rhw, 1.0f);
                // Black with the alpha in the top byte: 127 << 24 is 0x7F000000.
                EXPECT_EQ(v[i].color, c.alpha << 24) << c.brightness << " vertex " << i;
            }
        }
    }
}

// The world's blob shadows, drawn through the predefined blob-shadow effect: the shader
// manager, and "shadow01.tga" in the effect textures.
class WorldShadows : public WorldRender {
protected:
    // Holds the archive file that SetUp writes for the effect textures.
    fstest::TempDir textureDir;
    // The managers are owned here so TearDown can destroy them in a set order.
    std::unique_ptr<QelShaderMgr> shaders;
    std::unique_ptr<QelVDiskMgr> disks;
    std::unique_ptr<QelFxTxtrMgr> fx;

    void SetUp() override {
        WorldRender::SetUp();
        // Shader model 3 is set on the device before the predefined shaders are made.
        Device().SetShaderModel(3);
        shaders = std::make_unique<QelShaderMgr>();
        ASSERT_TRUE(shaders->CreatePreDefShader());
        disks = std::make_unique<QelVDiskMgr>();
        fx = std::make_unique<QelFxTxtrMgr>();
        // An archive with two 8 by 8 gradient textures under tex, one of which is shadow01.tga.
        auto archive = disks->AddVDisk(rsc_test::Archive(
            textureDir, "Fx.mvd", {rsc_test::File(u"tex\\shadow01.tga", fixtures::MakeTga32(fixtures::Gradient(8, 8))),
                                   rsc_test::File(u"tex\\shadow02.tga", fixtures::MakeTga32(fixtures::Gradient(8, 8)))}));
        fx->AddSearchDir(archive, u"vdisk root\\tex\\");
        // SetUp stops here if the effect texture manager cannot find the shadow texture through
        // the search dir.
        ASSERT_NE(fx->GetShadow01Texture(), nullptr);
    }
    void TearDown() override {
        // The world goes first, then the managers in the reverse of their creation order, then the
        // fixture's own teardown.
        world.reset();
        fx.reset();
        disks.reset();
        shaders.reset();
        WorldRender::TearDown();
    }
};

TEST_F(WorldShadows, ANodeAskingForABlobShadowGetsOneWithObjectsAndNodeShadowsOn) {
    Device().m_nShadowMode = QelWorld::kBlobShadowMode;
    scenetest::RecordingQueue queue;
    auto* hero = new ShadowNode(u"hero", world->GetSceneMgr(), &queue);
    hero->SetShadowCaster(true);
    // Where the camera looks.
    hero->SetPosition(0.0f, 0.0f, 20.0f);
    world->GetSceneMgr()->GetRoot()->AddChild(hero);
    world->m_bObject = 1;
    // Each pass calls Update before Render, so the node-shadow switch is seen by both.
    for (uint8_t nodeShadows : {1, 0}) {
        world->m_bNodeShadow = nodeShadows;
        world->Update(camera);
        StartRecording();
        world->Render(camera);
        const std::vector<std::string> calls = Calls();
        // The first effect call of the frame has to be the shadow technique, set between
        // BeginScene and EndScene.
        const size_t technique = IndexOf(calls, "effect");
        if (nodeShadows) {
            ASSERT_LT(technique, calls.size());
            EXPECT_NE(calls[technique].find("SetTechnique(TechShadow)"), std::string::npos) << calls[technique];
            EXPECT_LT(IndexOf(calls, "BeginScene()"), technique);
            EXPECT_LT(technique, IndexOf(calls, "EndScene()"));
        } else {
            EXPECT_EQ(technique, calls.size()) << "no shadow drawn";
        }
    }
}

// The sun's shadow map: its pass (the map's viewport inside its border) runs before the
// world's scene only with shadow mode 3 and the objects switch.
TEST_F(WorldShadows, TheShadowMapPassRunsWithShadowMode3AndObjectsOnly) {
    QelLightMgr lights;
    lights.GetSunLight().direction = {0.3f, -1.0f, 0.2f};
    auto* caster = new QelSceneNode(u"crate", world->GetSceneMgr());
    // Where the camera looks; the entity's box is the world box the walk classifies.
    caster->AttachEntity(new scenetest::TestEntity(u"crate.e", 2, {-1, 0, 19}, {1, 2, 21}), true);
    world->GetSceneMgr()->GetRoot()->AddChild(caster);
    // The generator's queue stays unmade here: the test entity is no mesh for it.
    struct Case {
        int32_t mode;
        uint8_t objects;
        bool pass;
    };
    for (const Case& c : {Case{3, 1, true}, Case{2, 1, false}, Case{3, 0, false}}) {
        // The trace reads 31, 21 and 30 for the three cases.
        SCOPED_TRACE(c.mode * 10 + c.objects);
        Device().m_nShadowMode = c.mode;
        world->m_bObject = c.objects;
        world->Update(camera);
        StartRecording();
        world->Render(camera);
        const std::vector<std::string> calls = Calls();
        const size_t pass = IndexOf(calls, "SetViewport(2, 2, 508, 508, 0, 1)");
        if (c.pass) {
            ASSERT_LT(pass, calls.size());
            // The shadow pass's viewport comes before the prefix of the world's own view
            // transform.
            EXPECT_LT(pass, IndexOf(calls, "SetTransform(VIEW"));
            EXPECT_EQ(camera->GetShadowMode(), 3);
        } else {
            EXPECT_EQ(pass, calls.size());
        }
    }
    // With the children gone, remaking the render queue lets the PSM generator make its shadow
    // queue from it.
    world->GetSceneMgr()->GetRoot()->DeleteAllChildNodes();
    world->CreateRenderQueue();
    EXPECT_NE(shaders->GetPSM()->GetShadowQueue(), nullptr) << "made with the world's queue";
}

TEST_F(WorldShadows, TheBlobShadowLiesUnderTheChosenNodeWithItsSwitch) {
    auto* hero = new QelSceneNode(u"hero", world->GetSceneMgr());
    hero->SetPosition(10.0f, 2.0f, -4.0f);
    world->GetSceneMgr()->GetRoot()->AddChild(hero);
    // The blob shadow follows this node, at (10, 2, -4).
    world->m_pBlobShadowNode = hero;
    for (uint8_t blob : {1, 0}) {
        world->m_bBlobShadow = blob;
        StartRecording();
        world->Render(camera);
        const std::vector<std::vector<uint8_t>> draws = Backend()->UserVertexData();
        if (!blob) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        ASSERT_EQ(draws[0].size(), 4u * 20u) << "four 20-byte vertices";
        // Five floats per vertex (x, y, z, u, v), so the last vertex starts at index 15. From (10,
        // 2, -4): 10 - 3.6 = 6.4, 2 - 0.1 = 1.9, -4 - 3.6 = -7.6, then 10 + 3.6 = 13.6 and -4 +
        // 3.6 = -0.4.
        float v[20];
        std::memcpy(v, draws[0].data(), sizeof v);
        // (x - 3.6, y - 0.1, z - 3.6) with uv (0, 1); the last corner (x + 3.6, z + 3.6), uv (1, 0).
        EXPECT_FLOAT_EQ(v[0], 6.4f);
        EXPECT_FLOAT_EQ(v[1], 1.9f);
        EXPECT_FLOAT_EQ(v[2], -7.6f);
        EXPECT_EQ(v[3], 0.0f);
        EXPECT_EQ(v[4], 1.0f);
        EXPECT_FLOAT_EQ(v[15], 13.6f);
        EXPECT_FLOAT_EQ(v[17], -0.4f);
        EXPECT_EQ(v[18], 1.0f);
        EXPECT_EQ(v[19], 0.0f);
        const std::vector<std::string> calls = Calls();
        // Lighting is off before the draw, and the search for it being turned back on starts at
        // the draw.
        EXPECT_LT(IndexOf(calls, "SetRenderState(LIGHTING, 0)"), IndexOf(calls, "DrawPrimitiveUP"));
        EXPECT_LT(IndexOf(calls, "DrawPrimitiveUP"), IndexOf(calls, "SetRenderState(LIGHTING, 1)", IndexOf(calls, "DrawPrimitiveUP")));
    }
    // The node pointer is cleared so the world keeps no link to the hero once the test ends.
    world->m_pBlobShadowNode = nullptr;
}

}  // namespace
