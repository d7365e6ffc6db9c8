#pragma once
// The render queue and group tests' world: a windowed recording device of shader model 3, the
// shader manager with the predefined effects (the project effects), the mesh manager in
// shader skinning with its declarations, the light manager, a free camera, the membrane and
// glow textures in the shader folder, and mesh entities of rqtool's stand-ins with real
// vertex and index buffers, owned by the fixture and removed before the queue goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/scene/QelSceneNode.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/File.h"
#include "platform/fs/FsTestSupport.h"
#include "rqtool/RqDoubles.h"

namespace queuetest {

using namespace rendertest;
using rqtool::TestContainer;
using rqtool::TestEntity;
using rqtool::TestMesh;
using rqtool::TestParticle;
using rqtool::TestSubMesh;
using rqtool::TestVertexBuffer;
namespace dx = plat::d3dx;

// The textures the membrane and glow groups load by name.
inline const char16_t* const kShaderTextures[] = {u"Membrane_wonsi.tga", u"Membrane_odin.tga", u"Membrane_zeus.tga",
                                                  u"Membrane7.tga", u"GlowCube.dds"};

class QueueFixture : public RenderFixture {
protected:
    fstest::TempDir dir;
    std::u16string folder = dir.Game() + u"\\";
    // The shader textures come from the folder on disk.
    rsc_test::VDiskOnly diskToo{false};
    std::unique_ptr<QelMeshMgr> meshMgr;
    std::unique_ptr<QelShaderMgr> shaders;
    std::unique_ptr<QelLightMgr> lights;
    std::unique_ptr<QelFreeCamera> camera;
    std::unique_ptr<QelShaderRenderQueue> queue;
    // Entities and what they hang on; they go before the queue.
    std::vector<std::unique_ptr<QelSceneNode>> nodes;
    std::vector<std::unique_ptr<TestVertexBuffer>> buffers;
    std::vector<std::unique_ptr<QelEntity>> entities;

    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        Device().SetShaderModel(3);
        for (const char16_t* name : kShaderTextures) WriteTexture(name);
        WriteShaderFiles();
        meshMgr = std::make_unique<QelMeshMgr>();
        meshMgr->SetSkinningMode(1);
        meshMgr->CreateShaderDecl();
        shaders = std::make_unique<QelShaderMgr>();
        shaders->AddSearchDir(nullptr, folder);
        ASSERT_TRUE(shaders->CreatePreDefShader());
        lights = std::make_unique<QelLightMgr>();
        camera = std::make_unique<QelFreeCamera>(u"QueueCamera", nullptr);
        camera->SetPosition({0.0f, 0.0f, -100.0f});
        camera->SetLookAt({0.0f, 0.0f, 0.0f});
        camera->Update();
        queue = std::make_unique<QelShaderRenderQueue>();
        // The passes draw inside a scene, as the world's render step does.
        render->GetDevice()->BeginScene();
    }
    void TearDown() override {
        if (render && render->GetDevice()) render->GetDevice()->EndScene();
        ClearScene();
        queue.reset();
        shaders.reset();
        lights.reset();
        meshMgr.reset();
        RenderFixture::TearDown();
    }
    // Effect files of the test's own in the shader folder, which the predefined shaders of
    // their names then load in place of the project effects.
    virtual void WriteShaderFiles() {}
    void WriteShaderFile(const std::u16string& name, const std::string& description) {
        plat::File f;
        ASSERT_TRUE(f.Open(folder + name, "wb"));
        f.Write(description.data(), 1, description.size());
    }

    void ClearScene() {
        entities.clear();
        buffers.clear();
        nodes.clear();
    }

    void WriteTexture(const std::u16string& name) {
        plat::d3d::RgbaImage image;
        image.Resize(2, 2);
        const std::vector<uint8_t> bytes =
            name.ends_with(u".dds") ? fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, 2, 2, 1, std::vector<uint8_t>(16, 0x80))
                                    : fixtures::MakeTga32(image);
        plat::File f;
        ASSERT_TRUE(f.Open(folder + name, "wb"));
        f.Write(bytes.data(), 1, bytes.size());
    }
    // The Direct3D texture the shader manager holds for a name (its tag on the call list).
    std::string TextureTag(const char16_t* name) {
        QelRscHandle<QelShaderTxtr> t = shaders->LoadTxtr(name);
        return t && t->GetTexture() ? t->GetTexture()->Tag() : "none";
    }

    // A node at a position, owned by the fixture.
    QelSceneNode* Node(const dx::Vector3& at = {0.0f, 0.0f, 0.0f}) {
        nodes.push_back(std::make_unique<QelSceneNode>(u"Node" + std::u16string(1, char16_t(u'A' + nodes.size())), nullptr));
        nodes.back()->SetPosition(at);
        nodes.back()->Update(false, true);
        return nodes.back().get();
    }
    // A mesh entity of the type on its own node (at the position), with a vertex buffer of
    // three vertices of the rigid layout.
    TestMesh& Mesh(int32_t type, const dx::Vector3& at = {0.0f, 0.0f, 0.0f}, const MoString& name = u"Mesh") {
        auto mesh = std::make_unique<TestMesh>(type, name);
        buffers.push_back(std::make_unique<TestVertexBuffer>(render->GetDevice(), 3, QelMeshShaderDecl::VertexSize(0)));
        buffers.back()->declaration = meshMgr->GetShaderDecl().Get(0);
        mesh->buffer = buffers.back().get();
        mesh->SetOwner(Node(at));
        mesh->device = render->GetDevice();
        TestMesh& out = *mesh;
        entities.push_back(std::move(mesh));
        return out;
    }
    // A sub-mesh with a part of `triangles` triangles.
    TestSubMesh& Sub(TestMesh& mesh, uint8_t linkGroup = 0, uint16_t triangles = 1) {
        TestSubMesh& sub = mesh.AddSubMesh(linkGroup);
        sub.part = std::make_unique<rqtool::TestPart>(render->GetDevice(), triangles);
        return sub;
    }
    // Test containers in every container group (effect kinds in the FxGpu groups).
    void InstallContainers() { rqtool::InstallTestContainers(*queue); }
    TestContainer* Container(QelContainerRenderGroup& group, int index) {
        return static_cast<TestContainer*>(group.GetContainer(index));
    }
    void Add(QelEntity& entity) { queue->AddEntity(&entity, camera.get(), 1); }
};

}  // namespace queuetest
