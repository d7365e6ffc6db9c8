// The sky: the dome's layers and their textures, the effect path's passes, parameters and
// states, the fixed-function dome, and the mirrored sky drawn into post-process target 4
// with the render target bound before given back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/camera/QelGameCamera.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/render/QelLakeWater.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelSky.h"
#include "engine/resource/QelBaseTxtr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/terrain/TerrainTestSupport.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/D3DXEffect.h"

namespace {

using namespace meshtest;
using plat::d3dx::Matrix;

// The sky dome wearing a texture the fixture's archive has (a mesh whose texture is missing
// is not built); the sky then gives its layers their own.
std::vector<uint8_t> DomeBytes() {
    modelw::Mesh mesh = modelw::SkyDomeMesh(1000.0f);
    for (modelw::MeshNode& node : mesh.nodes) node.subMeshes[0].diffuse = u"checker.dds";
    return modelw::WriteMesh(mesh);
}

class SkyFrame : public MeshFixture {
protected:
    std::unique_ptr<QelShaderMgr> shaders;
    std::unique_ptr<QelWorld> world;
    std::unique_ptr<QelSceneNode> dome;
    QelSky* sky = nullptr;
    QelCamera* camera = nullptr;

    void SetUp() override {
        MeshFixture::SetUp();
        WriteFile("skydome_01.mmf", DomeBytes());
        WriteSamples();
        world = std::make_unique<QelWorld>(u"sky");
        camera = world->GetGameCamera(u"GameCamera");
        camera->SetLookAt({0.0f, 100.0f, 50.0f});
        camera->SetPosition({0.0f, 100.0f, 0.0f});
        camera->UpdateProjection();
        dome = std::make_unique<QelSceneNode>(u"SkyNode", nullptr);
        MoString error;
        ASSERT_TRUE(dome->LoadMeshEntity(u"skydome_01.mmf", false, 0, 0, false, false, &error));
        dome->UpdateTransform();
    }
    void TearDown() override {
        dome.reset();
        world.reset();
        shaders.reset();
        MeshFixture::TearDown();
    }
    // The shader manager, with the predefined effects or without.
    void MakeShaders(bool effects) {
        shaders = std::make_unique<QelShaderMgr>();
        if (effects) {
            ASSERT_TRUE(shaders->CreatePreDefShader());
        }
        sky = dynamic_cast<QelSky*>(shaders->CreateShaderEffect(QelShaderMgr::kSkyboxEffect));
        ASSERT_NE(sky, nullptr);
    }
    void RenderInScene() {
        ASSERT_TRUE(plat::d3d::Succeeded(Device().GetDevice()->BeginScene()));
        sky->Render(camera);
        Device().GetDevice()->EndScene();
    }
    float EffectFloat(const char* name) {
        plat::d3dx::Effect* fx = shaders->FindShaderEffect(QelSky::kShader);
        float v = -1.0f;
        fx->GetValue(fx->GetParameterByName(nullptr, name), &v, sizeof(v));
        return v;
    }
    size_t Find(const std::vector<std::string>& calls, const std::string& needle, size_t from = 0) {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].find(needle) != std::string::npos) return i;
        return calls.size();
    }
};


TEST_F(SkyFrame, TheDomesLayersTakeTheirTexturesOrTheDefaults) {
    MakeShaders(true);
    EXPECT_EQ(sky->GetName(), MoString(u"Skybox"));
    EXPECT_EQ(sky->GetBoundBox()->GetMax().y, 100000.0f);
    sky->SetSkyDome(dome.get(), u"", u"cloudsA.dds", u"");
    const char16_t* expected[3] = {u"fieldsky_03.dds", u"cloudsA.dds", u"skydome_layer03.dds"};
    for (size_t i = 0; i < 3; ++i) {
        QelMeshEntity* layer = sky->GetLayer(i);
        ASSERT_NE(layer, nullptr) << i;
        EXPECT_EQ(layer->GetName(), MoString(QelSky::kLayerNodes[i]));
        EXPECT_EQ(layer->GetSubMesh(0)->GetTextureName(QelSubMesh::kDiffuse), MoString(expected[i])) << i;
    }
    // A mesh without the layer nodes leaves them null.
    QelSceneNode cube(u"Cube", nullptr);
    MoString error;
    ASSERT_TRUE(cube.LoadMeshEntity(u"cube.mmf", false, 0, 0, false, false, &error));
    sky->SetSkyDome(&cube, u"", u"", u"");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sky->GetLayer(i), nullptr);
    sky->ForgetDome();
}

TEST_F(SkyFrame, TheCloudSettingDecidesTheCloudPassAndTheFarDistanceComesBack) {
    MakeShaders(true);
    sky->SetSkyDome(dome.get(), u"", u"", u"");
    Device().m_fViewDistance = 960.0f;
    struct Case {
        int32_t cloud;
        size_t drawsPerSky;
        bool pass1;
    };
    for (const Case& c : {Case{0, 1, false}, Case{1, 3, true}}) {
        Device().m_nCloud = c.cloud;
        Backend()->ClearCalls();
        RenderInScene();
        const std::vector<std::string> calls = Calls();
        // The sky, then the mirrored sky.
        EXPECT_EQ(CountCalls("DrawIndexedPrimitive("), 2 * c.drawsPerSky) << c.cloud;
        EXPECT_EQ(Find(calls, ".BeginPass(1)") != calls.size(), c.pass1) << c.cloud;
        EXPECT_EQ(camera->GetFar(), 960.0f) << "the render device's view distance";
        // Pass 0's parameters before the dome's draw; the states of the effect path.
        const size_t pass0 = Find(calls, ".BeginPass(0)");
        const size_t draw = Find(calls, "DrawIndexedPrimitive(", pass0);
        for (const char* p : {"SetVector(vFogParam)", "SetVector(vFogColor)", "SetVector(g_vLightAmbient)",
                              "SetVector(g_vLightDiffuse)", "SetMatrix(matWVP)", "SetVector(matScale)",
                              "SetTexture(srcTex0, "})
            EXPECT_LT(Find(calls, p, pass0), draw) << p;
        EXPECT_LT(Find(calls, "SetRenderState(ZENABLE, 0)"), pass0);
        EXPECT_LT(Find(calls, "SetRenderState(FOGTABLEMODE, 3)", draw), calls.size());
    }
    EXPECT_NE(Find(Calls(), "SetTexture(srcTex1, null)"), Calls().size()) << "the cloud textures unbound";
}

TEST_F(SkyFrame, TheCloudsScrollWithTheTickCountWrappingEveryHundredSeconds) {
    MakeShaders(true);
    sky->SetSkyDome(dome.get(), u"", u"", u"");
    Device().m_nCloud = 1;
    clock.SetTicks(250000 + 4000);
    RenderInScene();
    // The last cloud layer drawn is layer 3, at 5e-6 per tick of (tick mod 100000).
    EXPECT_FLOAT_EQ(EffectFloat("fFlowCloud"), 54000.0f * 5e-6f);
    clock.SetTicks(54000);
    RenderInScene();
    EXPECT_FLOAT_EQ(EffectFloat("fFlowCloud"), 54000.0f * 5e-6f);
}

TEST_F(SkyFrame, WithoutTheSkyEffectOnlyTheDomeIsDrawnFixedFunction) {
    MakeShaders(false);
    sky->SetSkyDome(dome.get(), u"", u"", u"");
    Device().m_nCloud = 1;
    Backend()->ClearCalls();
    RenderInScene();
    EXPECT_EQ(CountCalls(".BeginPass("), 0u);
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive("), 2u) << "the dome and its mirror, no clouds";
    EXPECT_GE(CountCalls("SetFVF("), 1u);
    EXPECT_GE(CountCalls("SetRenderState(CULLMODE, 1)"), 1u);
}

TEST_F(SkyFrame, TheMirroredSkyGoesIntoTargetFourAndTheBoundTargetComesBack) {
    MakeShaders(true);
    sky->SetSkyDome(dome.get(), u"", u"", u"");
    sky->SetReflectionHeight(25.0f);
    plat::d3d::Device* device = Device().GetDevice();
    // A target of the frame's own, as the high-dynamic-range scene target is.
    plat::d3d::Texture* scene = nullptr;
    ASSERT_TRUE(plat::d3d::Succeeded(device->CreateTexture(64, 64, 1, plat::d3d::USAGE_RENDERTARGET,
                                                           plat::d3d::FMT_A8R8G8B8, plat::d3d::POOL_DEFAULT, &scene,
                                                           nullptr)));
    plat::d3d::Surface* sceneSurface = nullptr;
    scene->GetSurfaceLevel(0, &sceneSurface);
    device->SetRenderTarget(0, sceneSurface);
    camera->Update();
    const Matrix view = camera->GetView();
    Backend()->ClearCalls();
    RenderInScene();
    const std::vector<std::string> calls = Calls();
    const size_t noDepth = Find(calls, "SetDepthStencilSurface(null)");
    const size_t clear = Find(calls, "Clear(", noDepth);
    const size_t mirrored = Find(calls, "DrawIndexedPrimitive(", clear);
    const size_t depthBack = Find(calls, "SetDepthStencilSurface(", noDepth + 1);
    EXPECT_LT(noDepth, clear);
    EXPECT_LT(clear, mirrored);
    EXPECT_LT(mirrored, depthBack);
    EXPECT_LT(depthBack, calls.size());
    plat::d3d::Surface* bound = nullptr;
    device->GetRenderTarget(0, &bound);
    EXPECT_EQ(bound, sceneSurface) << "the target bound before, not the back buffer";
    if (bound) bound->Release();
    // The last dome drawn is the mirror: its matrix is the node's world x (R x V) x P.
    Matrix mirror;
    plat::d3dx::MatrixIdentity(&mirror);
    mirror._22 = -1.0f;
    mirror._42 = 50.0f;
    Matrix reflected, worldView, expected;
    plat::d3dx::MatrixMultiply(&reflected, &mirror, &view);
    QelMeshEntity* layer = sky->GetLayer(0);
    Matrix world;
    layer->GetSubMesh(0)->GetNodeWorldMatrix(&world);
    plat::d3dx::MatrixMultiply(&worldView, &world, &reflected);
    // The sky's own projection: the far distance at 10000.
    camera->SetFar(QelSky::kFar);
    camera->UpdateProjection();
    plat::d3dx::MatrixMultiply(&expected, &worldView, &camera->GetProjMatrix());
    plat::d3dx::Effect* fx = shaders->FindShaderEffect(QelSky::kShader);
    Matrix wvp;
    fx->GetValue(fx->GetParameterByName(nullptr, "matWVP"), &wvp, sizeof(wvp));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(wvp.m[r][c], expected.m[r][c], 1e-3f) << r << c;
    const Matrix after = camera->GetView();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(after.m[r][c], view.m[r][c]) << "the view given back";
    sceneSurface->Release();
    scene->Release();
}

// The lake's reflection pass draws the sky the world shows into the lake's reflection target
// under the mirrored camera, before the ground and with the clip plane off (the dome lies far
// beyond the water's far plane); the sky's own mirror into target 4 is not drawn there, and
// the camera keeps the far plane the water's passes set.
TEST_F(SkyFrame, TheLakesReflectionShowsTheSkyUnderTheMirroredCamera) {
    MakeShaders(true);
    shaders->RestoreDeviceObjects();
    ASSERT_NE(shaders->GetLakeReflection(), nullptr);
    QelExtSceneMgr* ext = world->GetExtSceneMgr();
    sky->SetSkyDome(dome.get(), u"", u"", u"");
    ASSERT_TRUE(ext->GetBranch(QelExtSceneMgr::kSky)->AttachEntity(sky, true));
    QelLakeWater lake;
    lake.SetName(u"LakeWater_00");
    QelWaterBox region;
    region.box = QelAABB({-100.0f, 40.0f, -100.0f}, {100.0f, 60.0f, 100.0f});
    region.height = 50.0f;
    lake.SetRegions({region});
    ASSERT_TRUE(ext->GetBranch(QelExtSceneMgr::kLake)->AttachEntity(&lake, true));
    Device().m_nLakeWater = 2;
    Device().m_nCloud = 0;
    camera->SetFar(8000.0f);
    camera->Update();

    struct Case {
        uint8_t skySwitch;
        size_t domes;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
        world->m_bSky = c.skySwitch;
        Backend()->ClearCalls();
        ext->DrawReflection(camera);
        const std::vector<std::string> calls = Calls();
        EXPECT_EQ(CountCalls("DrawIndexedPrimitive("), c.domes) << int(c.skySwitch);
        EXPECT_EQ(camera->GetFar(), 8000.0f);
        if (!c.domes) continue;
        const size_t target = Find(calls, "SetRenderTarget(0, ");
        const size_t clear = Find(calls, "Clear(", target);
        const size_t off = Find(calls, "SetRenderState(CLIPPLANEENABLE, 0)", clear);
        const size_t draw = Find(calls, "DrawIndexedPrimitive(", off);
        const size_t on = Find(calls, "SetRenderState(CLIPPLANEENABLE, 1)", draw);
        const size_t back = Find(calls, "SetRenderTarget(0, ", draw);
        EXPECT_LT(target, clear);
        EXPECT_LT(off, draw);
        EXPECT_LT(draw, on);
        EXPECT_LT(on, back);
        EXPECT_LT(back, calls.size());
        EXPECT_EQ(Find(calls, "SetDepthStencilSurface(null)"), calls.size()) << "no mirror into target 4";
        // The dome's matrix: the node's world x the mirrored camera's view x the sky's projection.
        Matrix world, worldView, expected;
        sky->GetLayer(0)->GetSubMesh(0)->GetNodeWorldMatrix(&world);
        plat::d3dx::MatrixMultiply(&worldView, &world, &ext->GetReflectionView());
        camera->SetFar(QelSky::kFar);
        plat::d3dx::MatrixMultiply(&expected, &worldView, &camera->GetProjMatrix());
        camera->SetFar(8000.0f);
        plat::d3dx::Effect* fx = shaders->FindShaderEffect(QelSky::kShader);
        Matrix wvp;
        fx->GetValue(fx->GetParameterByName(nullptr, "matWVP"), &wvp, sizeof(wvp));
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) EXPECT_NEAR(wvp.m[r][col], expected.m[r][col], 1e-3f) << r << col;
    }
    ext->GetBranch(QelExtSceneMgr::kLake)->DetachAllEntities();
    ext->GetBranch(QelExtSceneMgr::kSky)->DetachAllEntities();
    sky->ForgetDome();
}

TEST_F(SkyFrame, ASkyThatForgotItsDomeDrawsNothing) {
    MakeShaders(true);
    sky->SetSkyDome(dome.get(), u"", u"", u"");
    sky->ForgetDome();
    dome.reset();
    Device().m_nCloud = 1;
    Backend()->ClearCalls();
    RenderInScene();
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive("), 0u);
}

// The terrain manager's sky: made once from the path's file title, scaled for the zone, with
// the zone's textures, following the camera, and cleared.
TEST_F(SkyFrame, TheTerrainMakesItsSkyOnceFromThePathsFileTitleAndClearsIt) {
    MakeShaders(true);
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    QelExtSceneMgr* ext = world->GetExtSceneMgr();
    zonew::ZoneFile z = terraintest::SmallZone(2, 4, 10.0f);
    z.sky1 = u"";
    z.sky2 = u"dusk2.dds";
    z.sky3 = u"dusk3.dds";
    terrain->m_spZone = terraintest::ZoneFrom(zonew::ZoneBytes(z));
    ASSERT_TRUE(terrain->m_spZone);

    // The folder and extension dropped: "skydome_01.mmf".
    terrain->CreateSky(u"a\\b\\skydome_01.xyz");
    QelSceneNode* node = terrain->m_pSkyDome;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetName(), MoString(u"SkyNode"));
    EXPECT_EQ(node->GetParent(), ext->GetBranch(QelExtSceneMgr::kSky));
    EXPECT_EQ(terrain->GetSkyCloud(), sky) << "the shader manager's sky box";
    EXPECT_EQ(sky->GetOwner(), ext->GetBranch(QelExtSceneMgr::kSky));
    EXPECT_EQ(sky->GetDome(), node);
    ASSERT_NE(sky->GetLayer(2), nullptr);
    EXPECT_EQ(sky->GetLayer(0)->GetSubMesh(0)->GetTextureName(QelSubMesh::kDiffuse), MoString(u"fieldsky_03.dds"));
    EXPECT_EQ(sky->GetLayer(1)->GetSubMesh(0)->GetTextureName(QelSubMesh::kDiffuse), MoString(u"dusk2.dds"));
    EXPECT_EQ(sky->GetLayer(2)->GetSubMesh(0)->GetTextureName(QelSubMesh::kDiffuse), MoString(u"dusk3.dds"));
    // The sky scale: 7, the range (trunc(7 / 40) + 1) x 40.
    EXPECT_EQ(terrain->m_fSkyScale, 7.0f);
    EXPECT_EQ(node->GetScale().x, 7.0f);
    EXPECT_EQ(terrain->GetZone()->GetSkyRange(), 40.0f);

    terrain->CreateSky(u"other.mmf");
    EXPECT_EQ(terrain->m_pSkyDome, node) << "made once";

    // The dome follows the view 50 below it, and the sky is drawn once per call.
    terrain->m_bActive = 1;
    camera->SetPosition({30.0f, 200.0f, 40.0f});
    Device().m_nCloud = 0;
    Backend()->ClearCalls();
    ASSERT_TRUE(plat::d3d::Succeeded(Device().GetDevice()->BeginScene()));
    terrain->UpdateSkyPos(camera);
    Device().GetDevice()->EndScene();
    const plat::d3dx::Vector3 at = node->GetWorldPos();
    const plat::d3dx::Vector3 view = terrain->GetViewCenterPos();
    EXPECT_EQ(at.x, view.x);
    EXPECT_EQ(at.y, view.y - 50.0f);
    EXPECT_EQ(CountCalls(".BeginPass(0)"), 2u) << "the sky and its mirror";

    log.Reset();
    terrain->ClearSky();
    EXPECT_EQ(terrain->m_pSkyDome, nullptr);
    EXPECT_EQ(sky->GetDome(), nullptr);
    EXPECT_EQ(sky->GetOwner(), nullptr) << "let go, not deleted";
    EXPECT_EQ(Logged("[QelTerrainSceneMgr::ClearSky]"), 1u);
    terrain->ClearSky();
    EXPECT_EQ(Logged("[QelTerrainSceneMgr::ClearSky]"), 1u) << "nothing without a node";
    // A sky frame after the clear draws nothing (the sanitizers watch the freed dome).
    Backend()->ClearCalls();
    RenderInScene();
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive("), 0u);
}

// A zone move takes the sky down (the dome cleared, then the mesh and texture managers
// released): whichever path drew the last frames, with or without the cloud pass, no device
// reference to a layer's texture is left to outlive it.
TEST_F(SkyFrame, ClearingTheSkyLeavesNoReferenceToItsTextures) {
    // The terrain's dome is the only user of the mesh.
    dome.reset();
    struct Case {
        bool effects;
        int32_t cloud;
    };
    for (const Case& c : {Case{true, 0}, Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(testing::Message() << "effects " << c.effects << ", cloud " << c.cloud);
        world = std::make_unique<QelWorld>(u"sky");
        camera = world->GetGameCamera(u"GameCamera");
        camera->SetPosition({0.0f, 100.0f, 0.0f});
        MakeShaders(c.effects);
        QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
        zonew::ZoneFile z = terraintest::SmallZone(2, 4, 10.0f);
        // Textures the archive has, so that every layer holds a device texture.
        z.sky1 = u"figure.dds";
        z.sky2 = u"blade.dds";
        z.sky3 = u"glow.dds";
        terrain->m_spZone = terraintest::ZoneFrom(zonew::ZoneBytes(z));
        ASSERT_TRUE(terrain->m_spZone);
        terrain->CreateSky(u"skydome_01.mmf");
        ASSERT_NE(sky->GetLayer(2), nullptr);
        for (size_t layer = 0; layer < 3; ++layer)
            ASSERT_NE(sky->GetLayer(layer)->GetSubMesh(0)->GetDiffuseTexture(), nullptr) << layer;

        terrain->m_bActive = 1;
        Device().m_nCloud = c.cloud;
        Backend()->ClearCalls();
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(plat::d3d::Succeeded(Device().GetDevice()->BeginScene()));
            terrain->UpdateSkyPos(camera);
            Device().GetDevice()->EndScene();
        }
        EXPECT_GT(CountCalls("DrawIndexedPrimitive("), 0u);

        log.Reset();
        terrain->ClearSky();
        terrain->m_spZone.Reset();
        meshes->ReleaseAll();
        textures->ReleaseAll();
        EXPECT_EQ(Logged("TexRefCount != 0"), 0u) << log.Lines();
        EXPECT_EQ(QelBaseTxtr::GetLiveCount(), 0) << "every texture gone";
        world.reset();
        shaders.reset();
    }
}

TEST_F(SkyFrame, TheWorldsEndTakesTheSkyNodeBeforeTheRoot) {
    MakeShaders(true);
    WriteFile("dome.mmf", DomeBytes());
    world->GetTerrainSceneMgr()->CreateSky(u"dome.mmf");
    ASSERT_NE(world->GetTerrainSceneMgr()->m_pSkyDome, nullptr);
    world.reset();
    EXPECT_EQ(sky->GetDome(), nullptr);
}

}  // namespace
