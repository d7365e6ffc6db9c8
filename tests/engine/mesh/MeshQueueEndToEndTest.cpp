// The sample figure (skeleton, walk, meshes with their detail variants) from mounted archives
// onto a scene node, played on driven ticks, walked into the shader queue on the recording
// backend and drawn: every sub-mesh of the drawn level reaches the device with its own vertex
// buffer, stride, declaration and face count, and the skinned body's palette is the bone
// matrices the test computes from the figure's bone nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "cfxtool/CfxDemo.h"
#include "engine/anim/QelAnimController.h"
#include "engine/fx/QelFxEffectPtr.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelSimpleRenderQueue.h"
#include "engine/render/QelRenderGroup.h"
#include "engine/mesh/QelFxMaterial.h"
#include "engine/render/RenderQueueTestSupport.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "modeltool/MeshWriter.h"
#include "modeltool/ModelWriter.h"
#include "platform/process/MemoryStatus.h"

namespace {

using namespace queuetest;
using plat::d3dx::Matrix;

class MeshQueueEndToEnd : public QueueFixture {
protected:
    QelVDiskMgr disks;
    std::unique_ptr<QelMeshTxtrMgr> textures;
    std::unique_ptr<QelBipDataMgr> skeletons;
    std::unique_ptr<QelAniDataMgr> animations;

    void SetUp() override {
        QueueFixture::SetUp();
        std::vector<mvd::PackEntry> models, images, motions;
        for (const auto& [name, bytes] : modelw::SampleMeshFiles())
            models.push_back(rsc_test::File(u"bango\\" + std::u16string(name.begin(), name.end()), bytes));
        for (const auto& [name, bytes] : modelw::SampleTextureFiles())
            images.push_back(rsc_test::File(u"bango\\" + std::u16string(name.begin(), name.end()), bytes));
        for (const auto& [name, bytes] : modelw::SampleFiles())
            motions.push_back(rsc_test::File(u"bango\\" + std::u16string(name.begin(), name.end()), bytes));
        meshMgr->SetShaderOn(true);
        meshMgr->AddSearchDir(disks.AddVDisk(rsc_test::Archive(dir, "Model.mvd", models)), u"vdisk root\\bango\\");
        textures = std::make_unique<QelMeshTxtrMgr>();
        textures->AddSearchDir(disks.AddVDisk(rsc_test::Archive(dir, "Texture2.mvd", images)), u"vdisk root\\bango\\");
        const auto archive = disks.AddVDisk(rsc_test::Archive(dir, "Animation.mvd", motions));
        skeletons = std::make_unique<QelBipDataMgr>();
        skeletons->AddSearchDir(archive, u"vdisk root\\bango\\");
        animations = std::make_unique<QelAniDataMgr>();
        animations->AddSearchDir(archive, u"vdisk root\\bango\\");
    }
    void TearDown() override {
        QueueFixture::TearDown();
        animations.reset();
        skeletons.reset();
        textures.reset();
    }

    // The mesh entities below a node, each with the node it hangs on.
    static void Collect(QelNode& node, std::vector<QelMeshEntity*>* out) {
        if (auto* scene = dynamic_cast<QelSceneNode*>(&node))
            for (const auto& [name, entity] : scene->GetEntities())
                if (auto* mesh = dynamic_cast<QelMeshEntity*>(entity)) out->push_back(mesh);
        for (const auto& [name, child] : node.GetChildMap())
            if (child) Collect(*child, out);
    }

    // One frame of the node as the world's update and render steps run it: the camera's view,
    // projection and frustum, the update jobs (the first wait closes the previous frame's posts),
    // the opaque and the translucent pass. The backend records from the queue's clear on.
    void DrawFrame(QelSceneNode& node) {
        camera->Update();
        camera->UpdateProjection();
        camera->UpdateFrustum();
        queue->Clear();
        Backend()->ClearCalls();
        render->WaitForUpdateJobs();
        node.RunUpdateJob(camera.get(), queue.get(), QelCamera::kIntersecting);
        render->WaitForUpdateJobs();
        queue->Render(camera.get(), false, false, false, false, true, 1, 0);
        queue->RenderTransparent(camera.get());
    }
};

TEST_F(MeshQueueEndToEnd, TheWalkingFigureDrawsEverySubMeshWithItsBuffersAndPalette) {
    QelSceneNode model(u"Figure", nullptr);
    ASSERT_TRUE(model.AttachBone(u"figure.mbf"));
    MoString error;
    ASSERT_TRUE(model.LoadMeshEntity(u"figure.mmf", true, 0, 0, true, false, &error)) << plat::Utf16ToUtf8Lossy(error);
    ASSERT_TRUE(model.LoadMeshEntity(u"sword.mmf", true, 0, 0, false, false, &error)) << plat::Utf16ToUtf8Lossy(error);
    ASSERT_TRUE(model.GetAnimController()->LoadAndPlay(u"figure_walk.maf", true));
    model.GetAnimController()->Play();
    model.SetDrawSettingRecursive(1, 255);
    QelSkeletonInst* skeleton = model.GetSkeleton();
    ASSERT_NE(skeleton, nullptr);

    // The level the queue draws: the full one (the variants stay in the node's mask).
    std::vector<QelMeshEntity*> all;
    Collect(model, &all);
    std::vector<QelMeshEntity*> drawn;
    for (QelMeshEntity* e : all)
        if (e->GetDetailLevel() <= 1) drawn.push_back(e);
    ASSERT_GE(drawn.size(), 2u) << "the body and the sword";

    // The bones of the body's palette, by the skeleton file's bone ids.
    const modelw::Skeleton figure = modelw::SampleFigure();
    std::vector<QelBoneNode*> paletteBones;
    for (const modelw::Bone& b : figure.bones) {
        paletteBones.push_back(skeleton->FindBoneByName(b.name));
        ASSERT_NE(paletteBones.back(), nullptr) << plat::Utf16ToUtf8Lossy(b.name);
    }

    std::vector<float> firstPalette;
    bool paletteMoved = false;
    for (uint32_t frame = 1; frame <= 6; ++frame) {
        clock.SetTicks(1000 + frame * 100);
        model.UpdateControllers();
        model.Update(false, true);
        DrawFrame(model);
        const std::vector<std::string> calls = Backend()->Calls();

        // Each draw with the stream, declaration and index buffer set before it.
        struct Draw {
            std::string stream, declaration, indices, call;
        };
        std::vector<Draw> draws;
        std::string stream, declaration, indices;
        for (const std::string& c : calls) {
            if (c.rfind("SetStreamSource(0,", 0) == 0) stream = c;
            if (c.rfind("SetVertexDeclaration(", 0) == 0) declaration = c;
            if (c.rfind("SetIndices(", 0) == 0) indices = c;
            if (c.rfind("DrawIndexedPrimitive(", 0) == 0) draws.push_back({stream, declaration, indices, c});
        }
        size_t expectedDraws = 0;
        for (QelMeshEntity* e : drawn) {
            for (uint16_t i = 0; i < e->GetSubMeshCount(); ++i) {
                QelSubMesh* sub = e->GetSubMesh(i);
                ASSERT_NE(sub, nullptr);
                QelVertexBuffer* vb = e->GetVertexBuffer(*sub);
                ASSERT_NE(vb, nullptr);
                const QelMaterialInfo* part = sub->GetMaterial();
                const std::string wantStream = "SetStreamSource(0, " + vb->GetD3DVertexBuffer()->Tag() + ", 0, " +
                                               std::to_string(vb->GetStride()) + ")";
                const std::string wantDeclaration = "SetVertexDeclaration(" + vb->GetVertexDecl()->Tag() + ")";
                const std::string wantIndices = "SetIndices(" + part->m_pIndexBuffer->Tag() + ")";
                const std::string wantDraw = "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, " +
                                             std::to_string(vb->GetVertexCount()) + ", 0, " +
                                             std::to_string(part->m_nPrimitiveCount) + ")";
                size_t found = 0;
                for (const Draw& d : draws)
                    found += d.stream == wantStream && d.declaration == wantDeclaration && d.indices == wantIndices &&
                             d.call == wantDraw;
                // A skinned piece has the Transparent group's depth pass before its colour.
                const size_t want = sub->GetSkinned() ? 2 : 1;
                EXPECT_EQ(found, want) << "frame " << frame << " " << plat::Utf16ToUtf8Lossy(e->GetName()) << " sub "
                                       << i;
                expectedDraws += want;
            }
        }
        EXPECT_EQ(draws.size(), expectedDraws) << "frame " << frame << ": nothing else is drawn";

        // The body's palette as the skinning effect holds it after the frame: each entry the
        // bone's offset matrix times its world matrix.
        QelMeshEntity* body = nullptr;
        for (QelMeshEntity* e : drawn)
            if (e->GetSubMeshCount() && e->GetSubMesh(0)->GetSkinned()) body = e;
        ASSERT_NE(body, nullptr);
        const int32_t shaderId = body->GetSubMesh(0)->GetShaderId();
        QelShaderData* shader = shaders->FindShader(shaderId);
        ASSERT_NE(shader, nullptr);
        auto* effect = shader->GetFX();
        const auto handle = effect->GetParameterBySemantic(nullptr, "JointPalette");
        ASSERT_NE(handle, nullptr);
        std::vector<float> palette(paletteBones.size() * 16);
        ASSERT_EQ(effect->GetValue(handle, palette.data(), uint32_t(palette.size() * 4)), plat::d3d::OK);
        for (size_t b = 0; b < paletteBones.size(); ++b) {
            Matrix want;
            plat::d3dx::MatrixMultiply(&want, &paletteBones[b]->GetBoneMatrix(), &paletteBones[b]->GetWorldMatrix());
            for (int k = 0; k < 16; ++k)
                ASSERT_NEAR(palette[b * 16 + k], want.m[k / 4][k % 4], 1e-4f)
                    << "frame " << frame << " bone " << plat::Utf16ToUtf8Lossy(figure.bones[b].name) << " [" << k << "]";
        }
        if (firstPalette.empty())
            firstPalette = palette;
        else
            for (size_t k = 0; k < palette.size(); ++k)
                paletteMoved = paletteMoved || std::fabs(palette[k] - firstPalette[k]) > 1e-3f;
    }
    EXPECT_TRUE(paletteMoved) << "the walk moves the bones between frames";
    queue->Clear();
}

// A value the effect holds after the frame, by parameter name or (with `semantic`) by semantic.
template <size_t N>
std::array<float, N> ValueOf(QelShaderData& shader, const char* name, bool semantic = false) {
    std::array<float, N> out{};
    auto* effect = shader.GetFX();
    const auto handle =
        semantic ? effect->GetParameterBySemantic(nullptr, name) : effect->GetParameterByName(nullptr, name);
    EXPECT_NE(handle, nullptr) << name;
    if (handle) {
        EXPECT_EQ(effect->GetValue(handle, out.data(), uint32_t(N * 4)), plat::d3d::OK) << name;
    }
    return out;
}

std::array<float, 16> Flat(const Matrix& m) {
    std::array<float, 16> out{};
    for (int k = 0; k < 16; ++k) out[size_t(k)] = m.m[k / 4][k % 4];
    return out;
}

template <size_t N>
void ExpectNear(const std::array<float, N>& got, const std::array<float, N>& want, const std::string& what) {
    for (size_t k = 0; k < N; ++k) EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " [" << k << "]";
}

class CellsEndToEnd : public MeshQueueEndToEnd {
protected:
    // The cube on its own node at the origin, loaded with the factory type (0 a mesh, 1 an
    // effect mesh) and without a draw setting; its mesh entities.
    static std::vector<QelMeshEntity*> LoadCube(QelSceneNode& node, uint32_t factoryType) {
        MoString error;
        EXPECT_TRUE(node.LoadMeshEntity(u"cube.mmf", false, factoryType, 0, false, false, &error))
            << plat::Utf16ToUtf8Lossy(error);
        node.Update(false, true);
        std::vector<QelMeshEntity*> out;
        Collect(node, &out);
        return out;
    }
    // One frame of the node through the queue's opaque pass, as the world's render step runs
    // it; with `entities` those are handed to the queue as their effect node would hand them,
    // in place of the node's own walk.
    std::vector<std::string> Frame(QelSceneNode& node, QelRenderQueue& q,
                                   const std::vector<QelMeshEntity*>& entities = {}) {
        camera->Update();
        camera->UpdateProjection();
        camera->UpdateFrustum();
        q.Clear();
        render->WaitForUpdateJobs();
        if (entities.empty())
            node.RunUpdateJob(camera.get(), &q, QelCamera::kIntersecting);
        for (QelMeshEntity* e : entities) q.AddEntity(e, camera.get(), 1);
        render->WaitForUpdateJobs();
        Backend()->ClearCalls();
        q.Render(camera.get(), false, false, false, false, true, 1, 0);
        return Backend()->Calls();
    }
    static size_t Count(const std::vector<std::string>& calls, const std::string& needle) {
        size_t n = 0;
        for (const std::string& c : calls) n += c.find(needle) != std::string::npos;
        return n;
    }
    static size_t SubMeshes(const std::vector<QelMeshEntity*>& meshes) {
        size_t n = 0;
        for (const QelMeshEntity* m : meshes) n += m->GetSubMeshCount();
        return n;
    }
};

TEST_F(CellsEndToEnd, TheSampleCubeAndFigureDrawOpaqueThroughTheSolidCellsWithTheirConstants) {
    QelSceneNode cube(u"Cube", nullptr);
    const std::vector<QelMeshEntity*> meshes = LoadCube(cube, 0);
    ASSERT_EQ(meshes.size(), 1u);
    const std::vector<std::string> calls = Frame(cube, *queue);
    QelShaderData* object = shaders->FindShader(QelShaderRenderQueue::kMeshShader);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Count(calls, object->GetFX()->Tag() + ".SetTechnique(Tech0)"), 1u);
    EXPECT_EQ(Count(calls, "DrawIndexedPrimitive("), SubMeshes(meshes)) << "every face of the cube, opaque";
    EXPECT_EQ(Count(calls, "SetRenderState(ALPHABLENDENABLE, 1)"), 0u);

    // The constants as the test computes them from the node and the camera.
    const Matrix world = cube.GetWorldMatrix();
    Matrix wvp;
    plat::d3dx::MatrixMultiply(&wvp, &world, &QelRenderGroup::ViewProjection());
    ExpectNear(ValueOf<16>(*object, "ModelViewProjection", true), Flat(wvp), "ModelViewProjection");
    ExpectNear(ValueOf<16>(*object, "WorldMatrix", true), Flat(world), "WorldMatrix");
    const QelLight& sun = lights->GetSunLight();
    float colour[4];
    meshes[0]->GetMeshColour(colour);
    ExpectNear(ValueOf<4>(*object, "LightDiffuse", true),
               {sun.colour[0] * colour[0], sun.colour[1] * colour[1], sun.colour[2] * colour[2],
                sun.colour[3] * colour[3] * meshes[0]->GetAlphaFloat()},
               "LightDiffuse");
    ExpectNear(ValueOf<1>(*object, "GlobalAlpha", true), {1.0f}, "GlobalAlpha");
    cube.ClearEntities();
    queue->Clear();

    // The figure's skinned body and its sword, without a draw setting: only the cells draw.
    QelSceneNode figure(u"Figure", nullptr);
    ASSERT_TRUE(figure.AttachBone(u"figure.mbf"));
    MoString error;
    ASSERT_TRUE(figure.LoadMeshEntity(u"figure.mmf", true, 0, 0, true, false, &error)) << plat::Utf16ToUtf8Lossy(error);
    ASSERT_TRUE(figure.LoadMeshEntity(u"sword.mmf", true, 0, 0, false, false, &error)) << plat::Utf16ToUtf8Lossy(error);
    figure.Update(false, true);
    std::vector<QelMeshEntity*> all, drawn;
    Collect(figure, &all);
    for (QelMeshEntity* e : all)
        if (e->GetDetailLevel() <= 1) drawn.push_back(e);
    const std::vector<std::string> figureCalls = Frame(figure, *queue);
    EXPECT_EQ(Count(figureCalls, "DrawIndexedPrimitive("), SubMeshes(drawn));
    EXPECT_GE(Count(figureCalls, ".SetTechnique(Tech0)"), 2u) << "the rigid and the skinned Solid groups";
    queue->Clear();
}

// Hiding the entity, or the mesh data it was made from, keeps its faces out of the Solid
// cells' draws while the node still queues it; showing both draws it again.
TEST_F(CellsEndToEnd, AHiddenEntityOrHiddenMeshDataIsQueuedButNotDrawn) {
    QelSceneNode cube(u"Cube", nullptr);
    const std::vector<QelMeshEntity*> meshes = LoadCube(cube, 0);
    ASSERT_EQ(meshes.size(), 1u);
    QelExportedMesh* data = meshes[0]->GetMeshNodeData();
    ASSERT_NE(data, nullptr);
    QelShaderData* object = shaders->FindShader(QelShaderRenderQueue::kMeshShader);
    ASSERT_NE(object, nullptr);
    struct Case {
        uint8_t entity, data;
        bool drawn;
    };
    for (const Case& c : {Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, false}, Case{0, 0, true}}) {
        meshes[0]->SetHidden(c.entity);
        data->SetHidden(c.data);
        const std::vector<std::string> calls = Frame(cube, *queue);
        const std::string which = "entity " + std::to_string(c.entity) + ", data " + std::to_string(c.data);
        EXPECT_EQ(Count(calls, object->GetFX()->Tag() + ".SetTechnique(Tech0)"), 1u) << which << ": still queued";
        EXPECT_EQ(Count(calls, "DrawIndexedPrimitive("), c.drawn ? SubMeshes(meshes) : 0u) << which;
    }
    cube.ClearEntities();
    queue->Clear();
}

TEST_F(CellsEndToEnd, AnEffectMeshDrawsThroughTheFxGpuCellWithItsRenderSettings) {
    QelSceneNode node(u"Glow", nullptr);
    const std::vector<QelMeshEntity*> meshes = LoadCube(node, 1);
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_EQ(meshes[0]->GetType(), 16);
    QelShaderData* fx = shaders->FindShader(QelShaderRenderQueue::kFxMeshShader);
    ASSERT_NE(fx, nullptr);
    struct Case {
        float r, g, b, a, u, v;
    };
    for (const Case& c : {Case{1.0f, 0.5f, 0.25f, 0.75f, 0.1f, 0.2f}, Case{0.2f, 0.4f, 0.6f, 1.0f, 0.5f, 0.0f}}) {
        QelFxMaterial settings;
        settings.r = c.r;
        settings.g = c.g;
        settings.b = c.b;
        settings.a = c.a;
        settings.u = c.u;
        settings.v = c.v;
        meshes[0]->SetFxRenderSettings(settings);
        const std::vector<std::string> calls = Frame(node, *queue, meshes);
        EXPECT_EQ(Count(calls, fx->GetFX()->Tag() + ".SetTechnique(Tech0)"), 1u);
        EXPECT_EQ(Count(calls, "DrawIndexedPrimitive("), SubMeshes(meshes));
        Matrix world, wvp;
        meshes[0]->GetWorldMatrix(&world, *meshes[0]->GetSubMesh(0));
        plat::d3dx::MatrixMultiply(&wvp, &world, &QelRenderGroup::ViewProjection());
        ExpectNear(ValueOf<16>(*fx, "matWVP"), Flat(wvp), "matWVP");
        ExpectNear(ValueOf<4>(*fx, "vTFactor"), {c.r, c.g, c.b, c.a}, "vTFactor");
        ExpectNear(ValueOf<4>(*fx, "vRenderParam"), {0.0f, c.a, c.u, c.v}, "vRenderParam");
    }
    node.ClearEntities();
    queue->Clear();
}

// The demo glow (the cube as its mesh record, colour, alpha and UV tracks, a timed child)
// made by the effect manager from an archive, attached to a scene node, started and walked
// frame by frame: the FxGpu cell draws the cube with the constants the tracks give at each
// frame, the timing keys start and stop the child at their frames, and the effect reports
// stopped once its colour track (here without loop, stopping its node) has ended.
TEST_F(CellsEndToEnd, AnEffectFromTheManagerDrawsItsTracksFrameByFrame) {
    cfx::Effect glow = cfx::DemoGlow();
    cfx::Controller& colour = glow.root->controllers[0];
    ASSERT_EQ(colour.tag, 528u);
    colour.loop = false;
    colour.endStops = true;
    const auto archive = disks.AddVDisk(
        rsc_test::Archive(dir, "Fx.mvd", {rsc_test::File(u"custom\\demo_glow.cfx", cfx::Write(glow).bytes)}));
    QelFxRscMgr effects;
    effects.AddSearchDir(archive, u"vdisk root\\custom\\");
    QelFxManager manager;
    QelFxEffectPtr effect(manager.CreateEffect(u"demo_glow.cfx"));
    ASSERT_TRUE(effect);
    QelSceneNode holder(u"Holder", nullptr);
    ASSERT_TRUE(effect->Attach(&holder));
    effect->Start();
    QelFxSceneNode* root = effect->GetRoot();
    ASSERT_NE(root, nullptr);
    auto* flash = static_cast<QelFxSceneNode*>(root->FindDirectChild(u"flash"));
    ASSERT_NE(flash, nullptr);
    ASSERT_EQ(root->m_MeshEntities.size(), 1u);
    auto* cube = static_cast<QelMeshEntity*>(root->m_MeshEntities[0]);
    ASSERT_EQ(cube->GetType(), 16);
    QelShaderData* fx = shaders->FindShader(QelShaderRenderQueue::kFxMeshShader);
    ASSERT_NE(fx, nullptr);
    const auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
    for (int frame = 1; frame <= 62; ++frame) {
        render->SetElapsedTime(1.0f / 30.0f);
        const std::vector<std::string> calls = Frame(holder, *queue);
        const int32_t flashState = frame < 11 || frame >= 41 ? QelFxSceneNode::kStopped : QelFxSceneNode::kPlaying;
        EXPECT_EQ(flash->m_nPlayState, flashState) << "frame " << frame;
        if (frame >= 60) continue;
        // The keys: colour (1, .2, .2, 1) at 0, (.2, .2, 1, 1) at 30, back at 60; alpha 1, .25,
        // 1; UV (1, 1) to (3, 1) over 60. The local time after the frame is the frame number.
        const float t = float(frame);
        const float f = frame <= 30 ? t / 30.0f : (t - 30.0f) / 30.0f;
        const float r = frame <= 30 ? lerp(1.0f, 0.2f, f) : lerp(0.2f, 1.0f, f);
        const float b = frame <= 30 ? lerp(0.2f, 1.0f, f) : lerp(1.0f, 0.2f, f);
        const float a = frame <= 30 ? lerp(1.0f, 0.25f, f) : lerp(0.25f, 1.0f, f);
        const float u = lerp(1.0f, 3.0f, t / 60.0f);
        const std::string at = " at frame " + std::to_string(frame);
        ExpectNear(std::array<float, 4>{root->m_Settings.colour[0], root->m_Settings.colour[2], root->m_Settings.alpha,
                                        root->m_Settings.uv[0]},
                   {r, b, a, u}, "render settings" + at);
        ASSERT_EQ(Count(calls, fx->GetFX()->Tag() + ".SetTechnique(Tech0)"), 1u) << at;
        EXPECT_EQ(Count(calls, "DrawIndexedPrimitive("), cube->GetSubMeshCount()) << at;
        Matrix world, wvp;
        cube->GetWorldMatrix(&world, *cube->GetSubMesh(0));
        plat::d3dx::MatrixMultiply(&wvp, &world, &QelRenderGroup::ViewProjection());
        ExpectNear(ValueOf<16>(*fx, "matWVP"), Flat(wvp), "matWVP" + at);
        ExpectNear(ValueOf<4>(*fx, "vTFactor"), {r, 0.2f, b, a}, "vTFactor" + at);
        ExpectNear(ValueOf<4>(*fx, "vRenderParam"), {0.0f, a, u, 1.0f}, "vRenderParam" + at);
    }
    EXPECT_TRUE(effect->IsStopped()) << "the colour track ended and stopped the root";
    effect.reset();
    EXPECT_EQ(holder.GetChildCount(), 0u);
    queue->Clear();
}

TEST_F(CellsEndToEnd, WithShadersOffTheFixedCellsDrawTheSameScene) {
    meshMgr->SetSkinningMode(0);
    QelSimpleRenderQueue simple;
    QelSceneNode cube(u"Cube", nullptr);
    const std::vector<QelMeshEntity*> meshes = LoadCube(cube, 0);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->GetType(), 1) << "the processor-skinned kind";
    const std::vector<std::string> calls = Frame(cube, simple);
    EXPECT_EQ(Count(calls, "DrawIndexedPrimitive("), SubMeshes(meshes));
    EXPECT_EQ(Count(calls, ".SetTechnique("), 0u);
    EXPECT_EQ(Count(calls, "SetVertexShader(null)"), 1u);
    simple.Clear();
    cube.ClearEntities();
}


// The figure's three part meshes merged at half and then full detail, drawn as one merged
// entity with its atlas and the palette of its bone map; a second figure wearing the same
// parts takes the atlas by name.
TEST_F(MeshQueueEndToEnd, TheFigurePartsMergeIntoOneEntityWithASharedAtlas) {
    // 3 GiB left of the address space: the atlases at full size.
    plat::SetWorkingSetOverride(uint64_t(1) << 30);
    struct Restore {
        ~Restore() { plat::SetWorkingSetOverride(std::nullopt); }
    } restore;
    QelSceneNode model(u"Figure", nullptr);
    ASSERT_TRUE(model.AttachBone(u"figure.mbf"));
    MoString error;
    ASSERT_TRUE(model.LoadMeshEntity(u"figure_parts.mmf", true, 0, 0, true, false, &error))
        << plat::Utf16ToUtf8Lossy(error);
    ASSERT_TRUE(model.GetAnimController()->LoadAndPlay(u"figure_walk.maf", true));
    model.GetAnimController()->Play();
    model.SetDrawSettingRecursive(1, 255);

    // Level 3 does nothing; the full level without a half one only reloads textures.
    model.MergeMeshEntityByLevel(3, true, false, false);
    model.MergeMeshEntityByLevel(1, true, false, false);
    EXPECT_EQ(model.GetMergedEntityMask(), 0u);

    const size_t atlasesBefore = CountCalls("CreateTexture(512, 256, 5");
    model.MergeMeshEntityByLevel(2, false, true, false);
    auto* half = dynamic_cast<QelMergeMeshEntity*>(model.GetMergedEntity(1));
    ASSERT_NE(half, nullptr) << log.Lines();
    EXPECT_EQ(plat::Utf16ToUtf8Lossy(half->GetName()), "Figure_MergeMeshEntity_LOD_50");
    ASSERT_EQ(half->Infos().size(), 3u);
    ASSERT_EQ(half->GetSubMeshCount(), 1u) << "three parts, one palette";
    QelSubMesh* piece = half->GetSubMesh(0);
    EXPECT_EQ(plat::Utf16ToUtf8Lossy(piece->GetTextureName(QelSubMesh::kDiffuse)), "Merge_body_body_head_");
    ASSERT_NE(piece->GetDiffuseTexture(), nullptr);
    // The body and the legs share the body's checker; the head sits beside it.
    const auto& infos = half->Infos();
    EXPECT_EQ(infos[0].w, 128u);
    EXPECT_EQ(infos[1].duplicate, 1u);
    EXPECT_EQ(infos[1].x, infos[0].x);
    EXPECT_EQ(infos[2].w, 64u);
    EXPECT_EQ(infos[2].x, 128u);
    EXPECT_EQ(CountCalls("CreateTexture(512, 256, 5") - atlasesBefore, 1u) << "one atlas made";
    EXPECT_EQ(half->GetAtlasWidth(0), 512u);
    EXPECT_EQ(half->GetAtlasHeight(0), 256u);
    // The parts are drawn by the merged entity now.
    for (const auto& info : infos) EXPECT_EQ(info.sub->GetEntity()->GetFlag6(), 1u);

    // The full level expects the half one's count and takes its atlas over.
    half->SetStateValue(7);
    model.MergeMeshEntityByLevel(1, false, true, false);
    auto* full = dynamic_cast<QelMergeMeshEntity*>(model.GetMergedEntity(0));
    ASSERT_NE(full, nullptr) << log.Lines();
    EXPECT_EQ(model.GetMergedEntityMask(), 3u);
    EXPECT_EQ(full->GetReuseFlag(0), 1u);
    EXPECT_EQ(full->GetSubMesh(0)->GetDiffuseTexture(), piece->GetDiffuseTexture());
    EXPECT_EQ(CountCalls("CreateTexture(512, 256, 5") - atlasesBefore, 1u) << "no second atlas";

    // Merging the half level again replaces it, carrying its state value, and drops the full
    // one (both existed).
    model.MergeMeshEntityByLevel(2, false, false, false);
    half = dynamic_cast<QelMergeMeshEntity*>(model.GetMergedEntity(1));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetStateValue(), 7u);
    EXPECT_EQ(model.GetMergedEntity(0), nullptr);
    EXPECT_EQ(model.GetMergedEntityMask(), 2u);

    // A second figure with the same parts shares the atlas by name.
    QelSceneNode other(u"Other", nullptr);
    ASSERT_TRUE(other.AttachBone(u"figure.mbf"));
    ASSERT_TRUE(other.LoadMeshEntity(u"figure_parts.mmf", true, 0, 0, true, false, &error));
    other.MergeMeshEntityByLevel(2, false, false, false);
    auto* twin = dynamic_cast<QelMergeMeshEntity*>(other.GetMergedEntity(1));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetSubMesh(0)->GetDiffuseTexture(), half->GetSubMesh(0)->GetDiffuseTexture());
    EXPECT_EQ(CountCalls("CreateTexture(512, 256, 5") - atlasesBefore, 1u);

    // Drawn: the merged piece with its own buffer, its link group's declaration, its atlas and
    // the palette of its bone map.
    model.EnableMergedEntities();
    piece = half->GetSubMesh(0);
    const QelMergeBoneMap& map = *half->GetBoneMaps()[0];
    clock.SetTicks(1300);
    model.UpdateControllers();
    model.Update(false, true);
    DrawFrame(model);
    QelVertexBuffer* vb = half->GetVertexBuffer(*piece);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(half->GetLinkGroup(*piece), 2u);
    EXPECT_GE(CountCalls("SetStreamSource(0, " + vb->GetD3DVertexBuffer()->Tag() + ","), 1u);
    EXPECT_GE(CountCalls("SetVertexDeclaration(" + vb->GetVertexDecl()->Tag() + ")"), 1u);
    EXPECT_GE(CountCalls("SetIndices(" + half->GetMergedIndices()[0]->m_pIndexBuffer->Tag() + ")"), 1u);
    for (const auto& info : half->Infos()) {
        QelVertexBuffer* partBuffer = info.sub->GetEntity()->GetVertexBuffer(*info.sub);
        EXPECT_EQ(CountCalls("SetStreamSource(0, " + partBuffer->GetD3DVertexBuffer()->Tag() + ","), 0u)
            << "the parts are not drawn";
    }
    // The palette the queue hands the piece's draw: one skinning matrix per slot.
    Matrix matrices[64];
    ASSERT_TRUE(half->FillBonePalette(matrices, 64, *piece));
    ASSERT_GT(map.slotCount, 0u);
    std::vector<float> palette(size_t(map.slotCount) * 16);
    for (uint16_t slot = 0; slot < map.slotCount; ++slot)
        for (int k = 0; k < 16; ++k) palette[slot * 16 + k] = matrices[slot].m[k / 4][k % 4];
    for (uint16_t slot = 0; slot < map.slotCount; ++slot) {
        Matrix want;
        plat::d3dx::MatrixMultiply(&want, &map.nodes[slot]->GetBoneMatrix(), &map.nodes[slot]->GetWorldMatrix());
        for (int k = 0; k < 16; ++k) ASSERT_NEAR(palette[slot * 16 + k], want.m[k / 4][k % 4], 1e-4f) << "slot " << slot;
    }
    // The same palette as the skinning effect of the piece's link group holds it after the
    // frame, the merged piece being the only one it drew.
    QelShaderData* shader = shaders->FindShader(piece->GetShaderId());
    ASSERT_NE(shader, nullptr);
    auto* effect = shader->GetFX();
    const auto handle = effect->GetParameterBySemantic(nullptr, "JointPalette");
    ASSERT_NE(handle, nullptr);
    std::vector<float> held(palette.size());
    ASSERT_EQ(effect->GetValue(handle, held.data(), uint32_t(held.size() * 4)), plat::d3d::OK);
    for (size_t k = 0; k < held.size(); ++k)
        ASSERT_NEAR(held[k], palette[k], 1e-4f) << "slot " << k / 16 << " [" << k % 16 << "]";
    queue->Clear();
}

// With both merged entities made, the queue draws the one that the entity's wanted detail
// picks from the node's merged-entity mask: the full one for 0, the half one for 1 and for 2
// (a merge has no third level); a wanted detail outside 0 to 2 filters nothing.
TEST_F(MeshQueueEndToEnd, TheWantedDetailPicksTheFullOrTheHalfMergedEntity) {
    plat::SetWorkingSetOverride(uint64_t(1) << 30);
    struct Restore {
        ~Restore() { plat::SetWorkingSetOverride(std::nullopt); }
    } restore;
    QelSceneNode model(u"Figure", nullptr);
    ASSERT_TRUE(model.AttachBone(u"figure.mbf"));
    MoString error;
    ASSERT_TRUE(model.LoadMeshEntity(u"figure_parts.mmf", true, 0, 0, true, false, &error))
        << plat::Utf16ToUtf8Lossy(error);
    model.SetDrawSettingRecursive(1, 255);
    model.MergeMeshEntityByLevel(2, false, false, false);
    model.MergeMeshEntityByLevel(1, false, false, false);
    auto* full = dynamic_cast<QelMergeMeshEntity*>(model.GetMergedEntity(0));
    auto* half = dynamic_cast<QelMergeMeshEntity*>(model.GetMergedEntity(1));
    ASSERT_NE(full, nullptr) << log.Lines();
    ASSERT_NE(half, nullptr) << log.Lines();
    ASSERT_EQ(model.GetMergedEntityMask(), 3u);
    ASSERT_EQ(full->GetDetailLevel(), 1);
    ASSERT_EQ(half->GetDetailLevel(), 2);
    model.EnableMergedEntities();
    const std::string fullIndices = "SetIndices(" + full->GetMergedIndices()[0]->m_pIndexBuffer->Tag() + ")";
    const std::string halfIndices = "SetIndices(" + half->GetMergedIndices()[0]->m_pIndexBuffer->Tag() + ")";

    const struct {
        int32_t wanted;
        bool full, half;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, true}, {3, true, true}, {-1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("wanted detail " + std::to_string(c.wanted));
        full->SetWantedDetail(c.wanted);
        half->SetWantedDetail(c.wanted);
        model.Update(false, true);
        DrawFrame(model);
        EXPECT_EQ(CountCalls(fullIndices) > 0, c.full) << "the full merged entity";
        EXPECT_EQ(CountCalls(halfIndices) > 0, c.half) << "the half merged entity";
        queue->Clear();
    }
}

}  // namespace
