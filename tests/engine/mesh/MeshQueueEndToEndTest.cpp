// The sample figure (skeleton, walk, meshes with their detail variants) from mounted archives
// onto a scene node, played on driven ticks, walked into the shader queue on the recording
// backend and drawn: every sub-mesh of the drawn level reaches the device with its own vertex
// buffer, stride, declaration and face count, and the skinned body's palette is the bone
// matrices the test computes from the figure's bone nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/RenderQueueTestSupport.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "modeltool/MeshWriter.h"
#include "modeltool/ModelWriter.h"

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
        // The camera's refresh as the world's update makes it: view, projection and frustum.
        camera->Update();
        camera->UpdateProjection();
        camera->UpdateFrustum();
        queue->Clear();
        Backend()->ClearCalls();
        // The wait closes the previous frame's posts, as the world's update does.
        render->WaitForUpdateJobs();
        model.RunUpdateJob(camera.get(), queue.get(), QelCamera::kIntersecting);
        render->WaitForUpdateJobs();
        queue->Render(camera.get(), false, false, false, false, true, 1, 0);
        queue->RenderTransparent(camera.get());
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

}  // namespace
