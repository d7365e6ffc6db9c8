// Model frames: X models loaded by the data server with their materials and textures, the
// model path's batch of meshes and its draws, and a model frame choosing that path whatever
// the emitter's render kind.
#include <gtest/gtest.h>

#include <string>

#include "common/file/LogCapture.h"
#include "engine/frk/FrkParticleEmitter.h"
#include "engine/frk/FrkParticleRender.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/Particle.h"
#include "engine/frk/FrkTestSupport.h"
#include "psbtool/XModelWriter.h"

namespace {

using namespace frkeng;

// Three quads, each of its own material: textured by a file the folder has, untextured, and
// textured by a missing file.
xmodel::Model ThreeMaterials() {
    // Leaf supplies the first material with leaf.dds. The quad is then reused for three faces, one
    // per material, which load as six triangles with two in each subset.
    xmodel::Model model = xmodel::Leaf("leaf.dds");
    xmodel::Mesh& m = model.meshes[0];
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.faces = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
    m.normalFaces = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    m.faceMaterials = {0, 1, 2};
    // The plain material has no texture name, so its slot stays empty and no load-failure line is
    // logged for it.
    xmodel::Material plain, missing;
    plain.diffuse = {0.2f, 0.4f, 0.6f, 1.0f};
    missing.diffuse = {0.9f, 0.1f, 0.1f, 0.5f};
    missing.texture = "missing.dds";
    m.materials.push_back(plain);
    m.materials.push_back(missing);
    return model;
}

class FrkModelTest : public FrkFixture {
protected:
    void SetUp() override {
        FrkFixture::SetUp();
        WriteFile("leaf.dds", WhiteDds());
        const std::string text = xmodel::WriteText(ThreeMaterials());
        WriteFile("three.x", {text.begin(), text.end()});
        WriteFile("three_bin.x", xmodel::WriteBinary(ThreeMaterials()));
        // Sixteen header bytes and no body: a file the loader must reject.
        WriteFile("broken.x", {'x', 'o', 'f', ' ', '0', '3', '0', '3', 't', 'z', 'i', 'p', '0', '0', '3', '2'});
        Device().GetDevice()->BeginScene();
    }
    void TearDown() override {
        Device().GetDevice()->EndScene();
        FrkFixture::TearDown();
    }
};

TEST_F(FrkModelTest, ModelsLoadOnceWithAMaterialCopyAndATextureSlotPerSubset) {
    // The text and binary forms of one model must load alike.
    for (const char* name : {"three.x", "three_bin.x"}) {
        LogCapture log;
        FrkModel* model = Server()->LoadModel(name);
        ASSERT_NE(model, nullptr) << name;
        EXPECT_EQ(Server()->LoadModel(name), model) << "kept under its name";
        ASSERT_EQ(model->materialCount, 3u);
        ASSERT_EQ(model->materials.size(), 3u);
        ASSERT_EQ(model->textures.size(), 3u);
        for (const auto& m : model->materials) {
            // Each material's ambient colour is copied from its diffuse colour.
            EXPECT_EQ(m.Ambient.r, m.Diffuse.r);
            EXPECT_EQ(m.Ambient.a, m.Diffuse.a);
        }
        EXPECT_EQ(model->materials[1].Diffuse.g, 0.4f);
        EXPECT_NE(model->textures[0], nullptr);
        EXPECT_EQ(model->textures[1], nullptr) << "no texture named";
        EXPECT_EQ(model->textures[2], nullptr) << "missing everywhere";
        EXPECT_TRUE(log.Has("[FrkDataServer::LoadModel] Load Fail Mesh Texture(missing.dds)"));
        EXPECT_FALSE(log.Has("Load Fail Mesh Texture()"));
        ASSERT_EQ(model->mesh->GetNumFaces(), 6u);
        EXPECT_EQ(model->mesh->CountSubsetFaces(2), 2u);
    }
    // The first entry is three.x, and it keeps all three texture names, the empty one and the
    // missing one included.
    const auto& entry = Server()->Models().front();
    EXPECT_EQ(entry.textureNames, (std::vector<MoString>{u"leaf.dds", u"", u"missing.dds"}));
    EXPECT_EQ(Server()->LoadModel("absent.x"), nullptr);
    EXPECT_EQ(Server()->LoadModel("broken.x"), nullptr);
    // absent.x and broken.x left no entry, so only the two forms of the model remain.
    EXPECT_EQ(Server()->Models().size(), 2u) << "only models that load are kept";
}

TEST_F(FrkModelTest, TheModelPathDrawsEachParticlesMeshScaledAtItsCentre) {
    FrkModel* model = Server()->LoadModel("three.x");
    ASSERT_NE(model, nullptr);
    EmitterDef def = psb::DefaultDef();
    AssetRef frame{};
    // A frame of kind 2 holding the model sends the emitter down the model path; the emitter, glue
    // and node are built by hand with no effect file.
    frame.kind = 2;
    frame.handle = model;
    def.currentFrame = &frame;
    PEmitter emitter{};
    emitter.definition = &def;
    FrkParticleEmitter glue;
    QelFrkNode node{u"node"};
    glue.m_pEmitter = &emitter;
    glue.m_pDefinition = &def;
    glue.m_pOwnerNode = &node;
    FrkModelRender path(&glue);
    Particle a{}, b{};
    a.size = 2.0f;
    b.size = 3.0f;
    b.position[0] = 4.0f;
    b.position[1] = 5.0f;

    // A null emitter or a null particle is refused with -1; both accepted particles return 0 while
    // the batch total counts up to 2.
    EXPECT_EQ(path.AddParticle(nullptr, &a), -1);
    EXPECT_EQ(path.AddParticle(&emitter, nullptr), -1);
    EXPECT_EQ(path.AddParticle(&emitter, &a), 0);
    EXPECT_EQ(path.AddParticle(&emitter, &b), 0);
    EXPECT_EQ(GetFrkModelBatch()->total, 2);
    EXPECT_EQ(GetFrkModelBatch()->entries[1].centre[1], 5.0f);
    EXPECT_EQ(b.position[0], 4.0f) << "the particle's position stays";
    Backend()->ClearCalls();
    // Worked: two entries times three materials give six list draws. The plain material is set
    // once per entry, and z-writes go off and back on twice.
    path.Flush();
    // Two entries of three materials: each material set and its subset drawn.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitiveUP(TRIANGLELIST"), 6u);
    EXPECT_EQ(CountCalls("SetMaterial(0.2, 0.4, 0.6, 1"), 2u);
    EXPECT_EQ(CallsWith({"ALPHABLENDENABLE", "SRCBLEND", "DESTBLEND"}).size(), 6u);
    EXPECT_EQ(CountCalls("ZWRITEENABLE, 0"), 2u);
    EXPECT_EQ(CountCalls("ZWRITEENABLE, 1"), 2u);
    plat::d3d::MatrixValue world{};
    Device().GetDevice()->GetTransform(plat::d3d::TS_WORLD, &world);
    // The world transform left set is the last entry's: b's size of 3 as the scale and its
    // position (4, 5) as the translation.
    EXPECT_EQ(world.m[0][0], 3.0f);
    EXPECT_EQ(world.m[3][0], 4.0f);
    EXPECT_EQ(world.m[3][1], 5.0f);
    EXPECT_EQ(GetFrkModelBatch()->total, 0) << "a flushed batch gives its entries back";
    EXPECT_EQ(path.m_nBatchStart, -1);

    // A full batch refuses the particle.
    GetFrkModelBatch()->total = FrkModelBatch::kEntries;
    EXPECT_EQ(path.AddParticle(&emitter, &a), -1);
    GetFrkModelBatch()->total = 0;
}

TEST_F(FrkModelTest, AModelFrameDrawsMeshesWhateverTheRenderKind) {
    // Kind 0 draws triangle strips elsewhere; with a model frame, the path must switch to mesh
    // list draws instead.
    psb::Section leaves = Emitter("Leaves", 0, 1000.0f);
    psb::Asset frame;
    frame.kind = 2;
    frame.path = "model\\three.x";
    leaves.emitter.lists.frames.push_back(frame);
    WriteEffect("leaves.psb", {leaves});
    QelFrkNode* node = manager->CreateFrkNode("leaves.psb");
    ASSERT_NE(node, nullptr);
    node->Play();
    Backend()->ClearCalls();
    for (int i = 0; i < 10; ++i) {
        node->SetVisibleMark(true);
        manager->Update(0.1f);
    }
    EXPECT_GT(CountCalls("DrawIndexedPrimitiveUP(TRIANGLELIST"), 0u);
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(TRIANGLESTRIP"), 0u) << "no diamonds";
    delete node;
}

}  // namespace

namespace {

// Names of 300 and 5000 characters: nothing is found, nothing overruns, and the node of a
// long name that does load keeps its name whole up to the node name's cut.
TEST_F(FrkModelTest, LongNamesAreLookedUpWhole) {
    // The effect, model and texture loaders each return null for these long names, since no such
    // files exist.
    for (size_t length : {size_t(300), size_t(5000)}) {
        const std::string name(length, 'n');
        EXPECT_EQ(manager->CreateFrkNode((name + ".psb").c_str()), nullptr) << length;
        EXPECT_EQ(Server()->LoadModel((name + ".x").c_str()), nullptr) << length;
        EXPECT_EQ(Server()->LoadTexture((name + ".dds").c_str()), nullptr) << length;
    }
    // 240 characters plus the extension make a 244-character name that does load, and the node
    // keeps all 244.
    const std::string longName = std::string(240, 'f') + ".psb";
    WriteEffect(longName, {Emitter("Long", 1, 2.0f)});
    QelFrkNode* node = manager->CreateFrkNode(longName.c_str());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_strEffectName.size(), longName.size());
    delete node;
}

}  // namespace
