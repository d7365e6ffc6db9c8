// An effect mesh drawn by the FxGpu group's cell through OpenGL at 256 x 192: the sample cube
// as an effect mesh (factory type 1) fills the middle of the picture, and the colour of the
// render settings it is given tints its red and blue checker texture: red settings keep the
// red squares and blacken the blue ones, blue settings the other way round.
#include <gtest/gtest.h>

#include <functional>

#include "common/file/LogCapture.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/QelFxMaterial.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/scene/QelSceneNode.h"
#include "enginerun/EngineWindow.h"
#include "modeltool/MeshWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "support/GlScreenshot.h"

namespace {

using namespace plat::d3d;

TEST(QelFxCellGl, TheRenderSettingsColourTintsTheEffectMesh) {
    constexpr uint32_t kWidth = 256, kHeight = 192;
    gltest::ForceSoftwareRasteriser();
    std::string why;
    std::shared_ptr<GlSystem> system = GlSystem::Open(&why);
    if (!system) {
        if (gltest::GlRequired()) FAIL() << "no OpenGL system: " << why;
        GTEST_SKIP() << "OpenGL screenshot test skipped: no EGL display or context (" << why << ")";
    }
    ScopedRenderSystem install(system);
    LogCapture log;
    enginerun::EngineWindow window(kWidth, kHeight);
    QelRender render;
    ASSERT_NE(render.CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", kWidth, kHeight, 32, 60, false, true,
                                        false, false),
              nullptr);
    Device* device = render.GetDevice();

    fstest::TempDir dir;
    std::vector<mvd::PackEntry> models, images;
    for (const auto& [name, bytes] : modelw::SampleMeshFiles())
        models.push_back(rsc_test::File(u"bango\\" + std::u16string(name.begin(), name.end()), bytes));
    for (const auto& [name, bytes] : modelw::SampleTextureFiles())
        images.push_back(rsc_test::File(u"bango\\" + std::u16string(name.begin(), name.end()), bytes));
    QelVDiskMgr disks;
    QelMeshMgr meshes;
    meshes.SetSkinningMode(1);
    meshes.SetShaderOn(true);
    meshes.CreateShaderDecl();
    meshes.AddSearchDir(disks.AddVDisk(rsc_test::Archive(dir, "Model.mvd", models)), u"vdisk root\\bango\\");
    QelMeshTxtrMgr textures;
    textures.AddSearchDir(disks.AddVDisk(rsc_test::Archive(dir, "Texture2.mvd", images)), u"vdisk root\\bango\\");
    QelShaderMgr shaders;
    ASSERT_TRUE(shaders.CreatePreDefShader());
    QelLightMgr lights;
    // Close enough that the cube's front face fills the middle of the picture.
    QelFreeCamera camera(u"TintCamera", nullptr);
    camera.SetPosition({0.0f, 0.0f, -4.0f});
    camera.SetLookAt({0.0f, 0.0f, 0.0f});
    camera.SetAspect(float(kWidth) / float(kHeight));
    camera.Update();
    camera.UpdateProjection();
    camera.UpdateFrustum();
    QelShaderRenderQueue queue;

    QelSceneNode node(u"Glow", nullptr);
    MoString error;
    ASSERT_TRUE(node.LoadMeshEntity(u"cube.mmf", false, 1, 0, false, false, &error)) << plat::Utf16ToUtf8Lossy(error);
    node.Update(false, true);
    // The mesh entity on the node or the child node the loader made for it.
    QelMeshEntity* mesh = nullptr;
    std::function<void(QelNode&)> find = [&](QelNode& at) {
        if (auto* scene = dynamic_cast<QelSceneNode*>(&at))
            for (const auto& [name, entity] : scene->GetEntities())
                if (auto* m = dynamic_cast<QelMeshEntity*>(entity)) mesh = m;
        for (const auto& [name, child] : at.GetChildMap())
            if (child) find(*child);
    };
    find(node);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetType(), 16);

    struct Case {
        float r, g, b;
        const char* name;
    };
    for (const Case& c : {Case{1.0f, 0.0f, 0.0f, "red"}, Case{0.0f, 0.0f, 1.0f, "blue"}}) {
        QelFxMaterial settings;
        settings.r = c.r;
        settings.g = c.g;
        settings.b = c.b;
        settings.a = 1.0f;
        mesh->SetFxRenderSettings(settings);
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        // Handed to the queue as its effect node hands it.
        queue.Clear();
        queue.AddEntity(mesh, &camera, 1);
        queue.Render(&camera, false, false, false, false, true, 1, 0);
        device->EndScene();
        const RgbaImage image = gltest::ReadBackBuffer(device);
        ASSERT_EQ(image.width, kWidth);
        // The middle third of the picture: the tinted squares and the ones the tint blackens.
        int reds = 0, blues = 0, lit = 0;
        for (uint32_t y = kHeight / 3; y < 2 * kHeight / 3; ++y)
            for (uint32_t x = kWidth / 3; x < 2 * kWidth / 3; ++x) {
                const uint8_t* p = image.Row(y) + size_t(x) * 4;
                reds += p[0] > 60 && p[2] < 30;
                blues += p[2] > 60 && p[0] < 30;
                lit += p[0] > 0 || p[1] > 0 || p[2] > 0;
            }
        EXPECT_GT(lit, 0) << c.name << ": the effect mesh is drawn";
        if (c.r > 0.0f) {
            EXPECT_GT(reds, 0) << c.name;
            EXPECT_EQ(blues, 0) << c.name;
        } else {
            EXPECT_GT(blues, 0) << c.name;
            EXPECT_EQ(reds, 0) << c.name;
        }
    }
    queue.Clear();
    node.ClearEntities();
}

}  // namespace
