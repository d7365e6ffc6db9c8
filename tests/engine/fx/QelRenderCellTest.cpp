// The render cells of the Solid, Bump and FxGpu groups: the order of their records, the base
// and effect draw loops, the passes of the effect kinds, their states and constants, and the
// groups owning their cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/fx/QelGpuRenderCell.h"
#include "engine/render/QelBumpRenderGroup.h"
#include "engine/render/QelFxGpuRenderGroup.h"
#include "engine/render/QelSolidRenderGroup.h"
#include "engine/render/RenderQueueTestSupport.h"

namespace {

using namespace queuetest;

// Fixture for the cell tests: it adds helpers over the queue fixture that file records on test
// pieces, build groups with their shader looked up, reach a group's cell by index, and read back
// the draws the backend recorded. Most tests clear the call log just before the step they measure,
// so the counts cover only that step.
class QelRenderCellTest : public QueueFixture {
protected:
    // A record for the piece, filed on it (the piece frees it).
    QelRenderMeshItem* Item(TestSubMesh& sub, uint8_t pass = 1) {
        // The record is made with Create and published as the piece's colour entry. Records copied
        // from it (a2, b below) are never published, so those tests remove and destroy them by
        // hand.
        QelRenderMeshItem* item = QelRenderMeshItem::Create();
        item->subMesh = &sub;
        item->shaderId = QelShaderRenderQueue::kMeshShader;
        item->pass = pass;
        // The piece gets the same mesh shader id as the record.
        sub.SetShaderId(QelShaderRenderQueue::kMeshShader);
        sub.PublishRenderEntry(QelSubMesh::kColourEntry, item);
        return item;
    }
    // A group of the kind with its shader looked up, as the queue's render step leaves it.
    template <class Group>
    std::unique_ptr<Group> MakeGroup(int32_t shader) {
        auto group = std::make_unique<Group>();
        // Checked here so that a failed lookup fails the test at once. Otherwise the group would
        // later draw nothing without any error, as AGroupWithoutItsShaderDrawsNothing shows.
        EXPECT_TRUE(group->SetShader(shader));
        group->SetDeclaration(meshMgr->GetShaderDecl().Get(0));
        return group;
    }
    QelGpuRenderCell* Cell(QelContainerRenderGroup& group, int index) {
        // Unchecked cast; the ownership test below shows that each container of these groups is
        // one of the QelGpuRenderCell kinds.
        return static_cast<QelGpuRenderCell*>(group.GetContainer(index));
    }
    // Only the DrawIndexedPrimitive entries of the call log, in call order.
    std::vector<std::string> Draws() const { return CallsWith({"DrawIndexedPrimitive"}); }
};

// The cells exist as soon as a group is constructed, with no shader set: container 0 is the static
// kind and container 1 the animated kind, for each of the three groups.
TEST_F(QelRenderCellTest, EachContainerGroupOwnsItsTwoCellsFromConstruction) {
    QelSolidRenderGroup solid;
    QelBumpRenderGroup bump;
    QelFxGpuRenderGroup fx;
    EXPECT_NE(dynamic_cast<QelStaticSolidRenderCell*>(solid.GetContainer(0)), nullptr);
    EXPECT_NE(dynamic_cast<QelAnimatedSolidRenderCell*>(solid.GetContainer(1)), nullptr);
    EXPECT_NE(dynamic_cast<QelStaticBumpRenderCell*>(bump.GetContainer(0)), nullptr);
    EXPECT_NE(dynamic_cast<QelAnimatedBumpRenderCell*>(bump.GetContainer(1)), nullptr);
    EXPECT_NE(dynamic_cast<QelFxStaticSolidRenderCell*>(fx.GetContainer(0)), nullptr);
    EXPECT_NE(dynamic_cast<QelFxAnimatedSolidRenderCell*>(fx.GetContainer(1)), nullptr);
    // The negative case shows that the dynamic_cast checks tell the two effect kinds apart.
    EXPECT_EQ(dynamic_cast<QelFxAnimatedSolidRenderCell*>(fx.GetContainer(0)), nullptr);
}

// A cell with no records returns 0 and makes no device call, even with a null camera.
TEST_F(QelRenderCellTest, AnEmptyCellAnswers0AndSetsNoState) {
    auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
    Backend()->ClearCalls();
    EXPECT_EQ(solid->GetContainer(0)->Render(camera.get(), 1, 0), 0);
    EXPECT_EQ(solid->GetContainer(0)->Render(nullptr, 1, 0), 0);
    EXPECT_TRUE(Calls().empty());
}

// Going through the group's Render rather than the cell's: the technique is set once. The 2 given
// to Sub shows up as the draw's last argument.
TEST_F(QelRenderCellTest, TheSolidGroupDrawsAQueuedOpaqueMeshThroughItsCellWithTech0) {
    TestMesh& mesh = Mesh(2);
    TestSubMesh& sub = Sub(mesh, 0, 2);
    auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
    solid->Add(Item(sub));
    EXPECT_FALSE(solid->IsEmpty());
    Backend()->ClearCalls();
    solid->Render(camera.get(), 1, 0);
    EXPECT_EQ(CountCalls(".SetTechnique(Tech0)"), 1u);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 2)"}));
    EXPECT_TRUE(Cell(*solid, 0)->GetItems().empty()) << "cleared after the draw";
}

// b is a copy of a, so both records share entity and face set; the vertex and index streams are
// bound only for the first, and each record still gets its own draw.
TEST_F(QelRenderCellTest, TwoItemsOfOneEntityAndFaceSetBindTheStreamsOnceAndDrawTwice) {
    TestMesh& mesh = Mesh(2);
    TestSubMesh& sub = Sub(mesh);
    auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
    QelGpuRenderCell* cell = Cell(*solid, 0);
    QelRenderMeshItem* a = Item(sub);
    QelRenderMeshItem* b = QelRenderMeshItem::Create();
    *b = *a;
    cell->AddItem(a);
    cell->AddItem(b);
    // The cell is called directly, so the test opens the group's shader data itself and closes it
    // after the render.
    solid->GetShaderData()->Begin();
    Backend()->ClearCalls();
    EXPECT_EQ(cell->Render(camera.get(), 0, 0), 2);
    EXPECT_EQ(CountCalls("SetStreamSource"), 1u);
    EXPECT_EQ(CountCalls("SetIndices"), 1u);
    EXPECT_EQ(Draws().size(), 2u);
    EXPECT_EQ(cell->GetItems().size(), 2u) << "without clear-after the records stay";
    solid->GetShaderData()->End();
    // b was never published on the piece, so it must leave the cell before it is destroyed; a
    // stays with the piece.
    cell->RemoveItem(b);
    QelRenderMeshItem::Destroy(b);
}

TEST_F(QelRenderCellTest, AReducedPassDrawsEverySolidItemWithPass0AndLeavesItsPassByte) {
    TestMesh& mesh = Mesh(2);
    TestSubMesh& sub = Sub(mesh);
    auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
    QelRenderMeshItem* item = Item(sub, 3);
    Cell(*solid, 0)->AddItem(item);
    // Shadow mode 0 on the camera is what makes this a reduced pass; the record's pass 3 is
    // neither begun nor overwritten.
    camera->SetShadowMode(0);
    solid->GetShaderData()->Begin();
    Backend()->ClearCalls();
    EXPECT_EQ(Cell(*solid, 0)->Render(camera.get(), 0, 0), 1);
    EXPECT_EQ(CountCalls(".BeginPass(3)"), 0u);
    EXPECT_EQ(item->pass, 3);
    solid->GetShaderData()->End();

    // Same camera state for an effect cell: it returns 0 and issues no draw.
    auto fx = MakeGroup<QelFxGpuRenderGroup>(QelShaderRenderQueue::kFxMeshShader);
    TestMesh& effect = Mesh(16);
    Cell(*fx, 0)->AddItem(Item(Sub(effect)));
    Backend()->ClearCalls();
    EXPECT_EQ(Cell(*fx, 0)->Render(camera.get(), 0, 0), 0) << "effect cells draw nothing in a reduced pass";
    EXPECT_TRUE(Draws().empty());
}

// ItemOrder ranks by pass first, so a (pass 1) goes before c (pass 2). A default record compares
// false both ways against a, and so does a record against itself.
TEST_F(QelRenderCellTest, TheItemOrderComparesPassEntityTextureFaceSetAndSidedness) {
    TestMesh& m1 = Mesh(2);
    TestMesh& m2 = Mesh(2);
    TestSubMesh& s1 = Sub(m1);
    TestSubMesh& s2 = Sub(m1);
    TestSubMesh& s3 = Sub(m2);
    s2.part->m_bTwoSided = 1;
    QelRenderMeshItem* a = Item(s1, 1);
    QelRenderMeshItem* b = Item(s2, 1);
    QelRenderMeshItem* c = Item(s3, 2);
    QelRenderMeshItem none{};
    struct Case {
        const QelRenderMeshItem* x;
        const QelRenderMeshItem* y;
        bool before;
    };
    // Entities and face sets are ranked by their addresses, so the expected answers are computed
    // with std::less instead of being written out.
    const bool entityOrder = std::less<const void*>()(&m1, &m2);
    const bool faceOrder = std::less<const void*>()(s1.part.get(), s2.part.get());
    for (const Case& t : {Case{a, c, true}, Case{c, a, false}, Case{a, &none, false}, Case{&none, a, false},
                          Case{a, a, false}, Case{a, b, faceOrder}, Case{b, a, !faceOrder}}) {
        EXPECT_EQ(QelGpuRenderCell::ItemOrder(t.x, t.y), t.before);
    }
    // d matches a's pass but lies on the other entity, so the entity's address alone decides the
    // order.
    QelRenderMeshItem d{};
    d.subMesh = &s3;
    d.pass = 1;
    EXPECT_EQ(QelGpuRenderCell::ItemOrder(a, &d), entityOrder);

    // Equal records keep their order.
    QelRenderMeshItem* a2 = QelRenderMeshItem::Create();
    *a2 = *a;
    // a2 equals a and comes before it in the input. After sorting it is still before a, which
    // shows the sort is stable; the default record ends up last.
    std::vector<QelRenderMeshItem*> items{c, a2, &none, a};
    QelGpuRenderCell::SortItems(items);
    EXPECT_EQ(items, (std::vector<QelRenderMeshItem*>{a2, a, c, &none}));
    QelRenderMeshItem::Destroy(a2);
}

// Of the two pieces on one entity, the one marked unknown is skipped, so the cell draws 1 of its 2
// records.
TEST_F(QelRenderCellTest, AMergedEntitysPieceItDoesNotKnowIsSkipped) {
    TestMesh& merged = Mesh(21);
    TestSubMesh& known = Sub(merged);
    TestSubMesh& unknown = Sub(merged);
    unknown.known = false;
    auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
    Cell(*solid, 0)->AddItem(Item(known));
    Cell(*solid, 0)->AddItem(Item(unknown));
    solid->GetShaderData()->Begin();
    Backend()->ClearCalls();
    EXPECT_EQ(Cell(*solid, 0)->Render(camera.get(), 1, 0), 1);
    solid->GetShaderData()->End();
}

// This group never had SetShader called, so its cell returns 0 before any draw. No Begin is
// needed.
TEST_F(QelRenderCellTest, AGroupWithoutItsShaderDrawsNothing) {
    TestMesh& mesh = Mesh(2);
    QelSolidRenderGroup solid;
    Cell(solid, 0)->AddItem(Item(Sub(mesh)));
    Backend()->ClearCalls();
    EXPECT_EQ(Cell(solid, 0)->Render(camera.get(), 1, 0), 0);
    EXPECT_TRUE(Draws().empty());
}

// Alpha 0.05 is not drawn and 0.1 is drawn with pass 1, so the cutoff lies between them. With
// overlayA alone the pass is 11, or 4 with bones; with both overlays it is 12. overlayB with bones
// gives pass 5. overlayB also sets the source blend to 5, where the material asked for 2.
TEST_F(QelRenderCellTest, EffectItemsFollowMaterialAlphaAndTheOverlayPasses) {
    auto fx = MakeGroup<QelFxGpuRenderGroup>(QelShaderRenderQueue::kFxMeshShader);
    struct Case {
        float alpha;
        uint16_t bones;
        bool overlayA, overlayB;
        int drawn;
        const char* pass;
    };
    for (const Case& c : {Case{0.05f, 0, false, false, 0, nullptr}, Case{0.1f, 0, false, false, 1, ".BeginPass(1)"},
                          Case{1.0f, 0, true, false, 1, ".BeginPass(11)"}, Case{1.0f, 2, true, false, 1, ".BeginPass(4)"},
                          Case{1.0f, 0, true, true, 1, ".BeginPass(12)"}, Case{1.0f, 2, false, true, 1, ".BeginPass(5)"}}) {
        // Each case builds a new mesh. Clearing the cell at the end of the previous case keeps it
        // from holding a record that ClearScene releases.
        ClearScene();
        TestMesh& mesh = Mesh(16);
        // The bone count is what switches between the two pass numbers of each overlay case.
        mesh.boneCount = c.bones;
        mesh.fxMaterial = QelFxMaterial{};
        mesh.fxMaterial->a = c.alpha;
        mesh.fxMaterial->srcBlend = 2;
        QelRenderMeshItem* item = Item(Sub(mesh));
        item->overlayA = c.overlayA;
        item->overlayB = c.overlayB;
        QelGpuRenderCell* cell = Cell(*fx, 0);
        cell->AddItem(item);
        fx->GetShaderData()->Begin();
        Backend()->ClearCalls();
        EXPECT_EQ(cell->Render(camera.get(), 1, 0), c.drawn) << c.alpha;
        if (c.pass) {
            EXPECT_EQ(CountCalls(c.pass), 1u) << c.pass;
        }
        if (c.overlayB) {
            EXPECT_EQ(CountCalls("SetRenderState(SRCBLEND, 5)"), 1u);
        }
        fx->GetShaderData()->End();
        cell->Clear();
    }
}

// The animated effect cell is container 1. A material pass of -1 begins no pass beyond the state
// block's pass 0, and a pass of 2 begins one more.
TEST_F(QelRenderCellTest, TheAnimatedEffectCellTakesItsPassFromTheMaterial) {
    auto fx = MakeGroup<QelFxGpuRenderGroup>(QelShaderRenderQueue::kFxMeshShader);
    struct Case {
        int32_t pass;
        size_t beginPasses;  // after the state block's pass 0
    };
    for (const Case& c : {Case{-1, 0}, Case{2, 1}}) {
        ClearScene();
        TestMesh& mesh = Mesh(16);
        mesh.fxMaterial = QelFxMaterial{};
        mesh.fxMaterial->pass = c.pass;
        QelGpuRenderCell* cell = Cell(*fx, 1);
        cell->AddItem(Item(Sub(mesh)));
        fx->GetShaderData()->Begin();
        Backend()->ClearCalls();
        EXPECT_EQ(cell->Render(camera.get(), 1, 0), 1);
        EXPECT_EQ(CountCalls(".BeginPass("), 1u + c.beginPasses) << c.pass;
        fx->GetShaderData()->End();
        // The group clears its cells every frame; the records go with the scene.
        cell->Clear();
    }
}

// With the override on, destination blends 5, 7 and 8 are set as 2 and 6 is kept. With it off, 7
// is set as given. Each case expects exactly one DESTBLEND state.
TEST_F(QelRenderCellTest, TheAdditiveBlendOverrideTurnsAlphaDestinationBlendsIntoOne) {
    auto fx = MakeGroup<QelFxGpuRenderGroup>(QelShaderRenderQueue::kFxMeshShader);
    struct Case {
        uint32_t dest;
        bool override;
        uint32_t set;
    };
    for (const Case& c : {Case{5, true, 2}, Case{7, true, 2}, Case{8, true, 2}, Case{6, true, 6}, Case{7, false, 7}}) {
        ClearScene();
        render->m_bAdditiveBlendOverride = c.override;
        TestMesh& mesh = Mesh(16);
        mesh.fxMaterial = QelFxMaterial{};
        mesh.fxMaterial->destBlend = c.dest;
        QelGpuRenderCell* cell = Cell(*fx, 0);
        cell->AddItem(Item(Sub(mesh)));
        fx->GetShaderData()->Begin();
        Backend()->ClearCalls();
        cell->Render(camera.get(), 1, 0);
        EXPECT_EQ(CallsWith({"DESTBLEND"}),
                  std::vector<std::string>{"SetRenderState(DESTBLEND, " + std::to_string(c.set) + ")"})
            << c.dest;
        fx->GetShaderData()->End();
        cell->Clear();
    }
    // The flag lives on the shared render object, so it is put back once the cases are done.
    render->m_bAdditiveBlendOverride = 0;
}

// Records are added as Charlie, Alpha, Bravo, with primitive counts 3, 1 and 2. The draws come out
// as 1, 2, 3, which shows they follow the name order and not the order of adding.
TEST_F(QelRenderCellTest, TheNameIndexWalksEntitiesInNameOrderAndRemoveItemLeavesNoEntry) {
    auto fx = MakeGroup<QelFxGpuRenderGroup>(QelShaderRenderQueue::kFxMeshShader);
    auto* cell = static_cast<QelFxStaticSolidRenderCell*>(Cell(*fx, 0));
    TestMesh& c = Mesh(16, {0, 0, 0}, u"Charlie");
    TestMesh& a = Mesh(16, {0, 0, 0}, u"Alpha");
    TestMesh& b = Mesh(16, {0, 0, 0}, u"Bravo");
    QelRenderMeshItem* ic = Item(Sub(c, 0, 3));
    QelRenderMeshItem* ia = Item(Sub(a, 0, 1));
    QelRenderMeshItem* ib = Item(Sub(b, 0, 2));
    for (QelRenderMeshItem* i : {ic, ia, ib}) cell->AddItem(i);
    fx->GetShaderData()->Begin();
    Backend()->ClearCalls();
    EXPECT_EQ(cell->Render(camera.get(), 0, 0), 3);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 1)",
                                                 "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 2)",
                                                 "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 3)"}));
    EXPECT_EQ(cell->GetIndexedItems(), (std::vector<QelRenderMeshItem*>{ia, ib, ic}));
    // RemoveItem takes the record out of the name index and out of the plain list. The plain list
    // keeps its adding order.
    cell->RemoveItem(ib);
    EXPECT_EQ(cell->GetIndexedItems(), (std::vector<QelRenderMeshItem*>{ia, ic}));
    EXPECT_EQ(cell->GetItems(), (std::vector<QelRenderMeshItem*>{ic, ia}));
    fx->GetShaderData()->End();
}

// Shader model 3 sets the shadow-receive switch and model 2 the vertex-shader-type switch; neither
// model sets the other's switch.
TEST_F(QelRenderCellTest, TheSolidKindsSetTheSwitchesOfTheShaderModel) {
    struct Case {
        uint32_t model;
        const char* present;
        const char* absent;
    };
    // The project effect's names of the two semantics.
    for (const Case& c : {Case{3, ".SetInt(ShadowRecv", ".SetInt(VsType"}, Case{2, ".SetInt(VsType", ".SetInt(ShadowRecv"}}) {
        ClearScene();
        Device().SetShaderModel(c.model);
        auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
        QelRenderMeshItem* item = Item(Sub(Mesh(2)));
        item->receivesShadow = 1;
        Cell(*solid, 0)->AddItem(item);
        solid->GetShaderData()->Begin();
        Backend()->ClearCalls();
        EXPECT_EQ(Cell(*solid, 0)->Render(camera.get(), 1, 0), 1);
        EXPECT_EQ(CountCalls(c.present), 1u) << c.model;
        EXPECT_EQ(CountCalls(c.absent), 0u) << c.model;
        solid->GetShaderData()->End();
    }
    // Model 3 is put back for later tests that share the device.
    Device().SetShaderModel(3);
}

// Pass 40 makes BeginPass fail. The failure is logged once, and the record is still drawn and
// counted.
TEST_F(QelRenderCellTest, AFailedBeginPassIsLoggedAndThePassKept) {
    auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
    Cell(*solid, 0)->AddItem(Item(Sub(Mesh(2)), 40));
    solid->GetShaderData()->Begin();
    EXPECT_EQ(Cell(*solid, 0)->Render(camera.get(), 0, 0), 1) << "drawing goes on";
    EXPECT_EQ(CountLog("QelGpuRenderCell::SetEffectShader rpEffect->BeginPass() Failed ("), 1u);
    solid->GetShaderData()->End();
}

// The sun's shadow map reaches the opaque meshes as it reaches the ground: every lit item
// gets its lookup matrix, and a camera pass of the shadow-map kind also the map and the
// sun's shadow darkness.
TEST_F(QelRenderCellTest, TheSolidCellGivesItsItemsTheShadowMapInAShadowMapPass) {
    // Both modes need the PSM shader; mode 3 is the shadow-map kind, so only it also sets the map
    // texture and the darkness.
    ASSERT_NE(shaders->GetPSM(), nullptr);
    for (int32_t mode : {3, 2}) {
        SCOPED_TRACE(mode);
        ClearScene();
        auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
        Cell(*solid, 0)->AddItem(Item(Sub(Mesh(2))));
        camera->SetShadowMode(mode);
        solid->GetShaderData()->Begin();
        Backend()->ClearCalls();
        EXPECT_EQ(Cell(*solid, 0)->Render(camera.get(), 1, 0), 1);
        EXPECT_EQ(CountCalls(".SetMatrix(ShadowTransform"), 1u);
        // The map's depth texture; the end of the effect clears the slot in either pass.
        EXPECT_EQ(CountCalls(".SetTexture(ShadowMap, tex"), mode == 3 ? 1u : 0u);
        EXPECT_EQ(CountCalls(".SetFloat(ShadowDark"), mode == 3 ? 1u : 0u);
        solid->GetShaderData()->End();
    }
}

// The object effect with the lit constants the solid cells compute, so that the values they
// set can be read back.
const char kLitObject[] =
    "effect 1\n"
    "param float4x4 Wvp : ModelViewProjection\n"
    "param float4 LightDir : LightDirection\n"
    "param float4 HeightAmbient : LightHeightAmbient\n"
    "param float4 Rim : RimLightColorParam\n"
    "param float4 MeshColor : MeshRGBA\n"
    "param float4 PLCount : PointLightCount\n"
    "param float4 PLPos[8] : PointLightPos\n"
    "param float4 PLDiffuse[8] : PointLightDiffuse\n"
    "technique Tech0\npass P0\npass P1\n";

// Fixture whose object effect is kLitObject, so that every lit constant has a parameter to read
// back, plus a skinning effect whose palette holds four bones.
class QelSolidConstantsTest : public QelRenderCellTest {
protected:
    void WriteShaderFiles() override {
        WriteShaderFile(u"object_v3_0.fso", kLitObject);
        // A skinning effect whose palette holds four bones.
        WriteShaderFile(u"skinning1_v3_0.fso", "effect 1\nparam float4x4 Wvp : ModelViewProjection\n"
                                               "param float4x4 Palette[4] : JointPalette\ntechnique Tech0\npass P0\npass P1\n");
    }
    void SetUp() override {
        // The base SetUp comes first; the group's shader is looked up from the files this fixture
        // writes.
        QelRenderCellTest::SetUp();
        solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
        // The camera looks along +z.
        camera->Update();
        const dx::Vector3 view = camera->GetDirection();
        ASSERT_NEAR(view.z, 1.0f, 1e-5f);
        // Distinct channels, so the rim colour 0.7 times the sun's colour is (0.35, 0.175, 0.7,
        // ...) and a swapped channel would show.
        lights->GetSunLight().colour[0] = 0.5f;
        lights->GetSunLight().colour[1] = 0.25f;
        lights->GetSunLight().colour[2] = 1.0f;
        lights->GetSunLight().colour[3] = 1.0f;
    }
    void TearDown() override {
        // The group goes before the base TearDown tears down the render setup it uses.
        solid.reset();
        QelRenderCellTest::TearDown();
    }
    // One frame of the static Solid cell with the record.
    void Draw(QelRenderMeshItem* item) {
        QelGpuRenderCell* cell = Cell(*solid, 0);
        cell->AddItem(item);
        solid->GetShaderData()->Begin();
        Backend()->ClearCalls();
        EXPECT_EQ(cell->Render(camera.get(), 1, 0), 1);
        solid->GetShaderData()->End();
    }
    // The first four floats of the parameter of the semantic.
    std::array<float, 4> Value(const char* semantic) {
        // GetValue copies 16 bytes, that is four floats. Integer parameters are read into the same
        // floats and their bits reinterpreted by the callers.
        std::array<float, 4> out{};
        auto* effect = solid->GetShaderData()->GetFX();
        const auto handle = effect->GetParameterBySemantic(nullptr, semantic);
        EXPECT_NE(handle, nullptr) << semantic;
        if (handle) {
            EXPECT_EQ(effect->GetValue(handle, out.data(), 16), plat::d3d::OK) << semantic;
        }
        return out;
    }
    static void ExpectNear(const std::array<float, 4>& got, const std::array<float, 4>& want, size_t n,
                           const std::string& what) {
        for (size_t k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " [" << k << "]";
    }
    std::unique_ptr<QelSolidRenderGroup> solid;
};

// The direction towards the sun, made never quite vertical, and the ambient from the sun's
// height.
TEST_F(QelSolidConstantsTest, TheLightDirectionAndHeightAmbientFollowTheSun) {
    struct Case {
        dx::Vector3 sun;
    };
    for (const Case& c : {Case{{0.0f, -1.0f, 0.0f}}, Case{{0.0f, 1.0f, 0.0f}}, Case{{0.0f, -3.0f, 0.0f}},
                          Case{{3.0f, -4.0f, 0.0f}}, Case{{0.0f, -1.0f, -1.0f}}, Case{{-2.0f, 1.0f, 2.0f}}}) {
        const std::string what = std::to_string(c.sun.x) + "," + std::to_string(c.sun.y) + "," + std::to_string(c.sun.z);
        ClearScene();
        lights->GetSunLight().direction = c.sun;
        Draw(Item(Sub(Mesh(2))));
        const float length = std::sqrt(c.sun.x * c.sun.x + c.sun.y * c.sun.y + c.sun.z * c.sun.z);
        std::array<float, 4> towards{-c.sun.x / length, -c.sun.y / length, -c.sun.z / length, 1.0f};
        if (c.sun.x == 0.0f && c.sun.z == 0.0f) towards[2] = 0.001f;
        ExpectNear(Value("LightDirection"), towards, 3, "LightDirection " + what);
        const float height = std::max(0.0f, towards[1]) * 0.5f;
        ExpectNear(Value("LightHeightAmbient"), {height * height}, 1, "LightHeightAmbient " + what);
    }
}

// The rim light of characters: 0.7 of the sun's colour, and a strength from how much the view
// faces the flattened sun, the strong rim and the piece's distance, or the node's override.
TEST_F(QelSolidConstantsTest, TheRimLightOfCharactersWithAndWithoutStrongRimAndTheOverride) {
    // The rim is set only with the device's rim on and a character record. Facing is 1 for the
    // flattened sun (0,0,-1) against the +z view, √0.5 half turned and 0 with the sun along the
    // view. Nearness is clamp((120 - d) * 0.02, 0, 1): d 100 gives 0.4, so "facing" expects 1 ×
    // 0.4 × 0.4 = 0.16. At d 200 nearness is 0 and the rim is still set. The override fixes w at
    // 0.5.
    struct Case {
        const char* what;
        uint8_t deviceRim, character, strong, override;
        dx::Vector3 sun;
        float distance;
        bool set;
        float facing, strength;  // the expected w is facing x strength x nearness (override: 0.5)
    };
    const Case cases[] = {
        {"rim off", 0, 1, 0, 0, {0.0f, -1.0f, -1.0f}, 100.0f, false, 0.0f, 0.0f},
        {"not a character", 1, 0, 0, 0, {0.0f, -1.0f, -1.0f}, 100.0f, false, 0.0f, 0.0f},
        {"facing", 1, 1, 0, 0, {0.0f, -1.0f, -1.0f}, 100.0f, true, 1.0f, 0.4f},
        {"strong", 1, 1, 1, 0, {0.0f, -1.0f, -1.0f}, 100.0f, true, 1.0f, 0.6f},
        {"near", 1, 1, 0, 0, {0.0f, -1.0f, -1.0f}, 0.0f, true, 1.0f, 0.4f},
        {"far", 1, 1, 1, 0, {0.0f, -1.0f, -1.0f}, 200.0f, true, 1.0f, 0.6f},
        {"half turned", 1, 1, 0, 0, {-1.0f, -1.0f, -1.0f}, 70.0f, true, std::sqrt(0.5f), 0.4f},
        {"sun behind the view", 1, 1, 1, 0, {0.0f, -1.0f, 1.0f}, 0.0f, true, 0.0f, 0.6f},
        {"override", 1, 1, 0, 1, {0.0f, -1.0f, 1.0f}, 200.0f, true, 0.0f, 0.0f},
        {"override, strong", 1, 1, 1, 1, {-1.0f, -1.0f, -1.0f}, 100.0f, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ClearScene();
        render->m_bRimLight = c.deviceRim;
        QelLight& sun = lights->GetSunLight();
        sun.direction = c.sun;
        TestMesh& mesh = Mesh(2);
        // The override is set on the mesh's owner node, not on the record.
        mesh.GetOwner()->SetRimOverride(c.override);
        TestSubMesh& sub = Sub(mesh);
        sub.SetDistanceSq(c.distance);
        QelRenderMeshItem* item = Item(sub);
        item->character = c.character;
        // secondNode is the strong-rim flag here; it raises the strength from 0.4 to 0.6.
        item->secondNode = c.strong;
        Draw(item);
        EXPECT_EQ(CountCalls("SetVector(Rim)"), c.set ? 1u : 0u) << c.what;
        if (!c.set) continue;
        const float nearness = std::clamp((120.0f - c.distance) * 0.02f, 0.0f, 1.0f);
        const float w = c.override ? 0.5f : c.facing * c.strength * nearness;
        ExpectNear(Value("RimLightColorParam"), {0.7f * sun.colour[0], 0.7f * sun.colour[1], 0.7f * sun.colour[2], w}, 4,
                   c.what);
    }
}

// The entity colour with its alpha, made a little more transparent below 1.
TEST_F(QelSolidConstantsTest, TheMeshColourTakesFourFifthsOfAnAlphaBelowOne) {
    // Only alphas below 1 are scaled: 0.5 gives 0.4, 0.999 gives 0.7992 and 0 stays 0.
    for (float alpha : {1.0f, 0.5f, 0.999f, 0.0f}) {
        ClearScene();
        TestMesh& mesh = Mesh(2);
        const float colour[4] = {0.2f, 0.4f, 0.6f, alpha};
        std::copy(colour, colour + 4, mesh.meshColour);
        Draw(Item(Sub(mesh)));
        ExpectNear(Value("MeshRGBA"), {0.2f, 0.4f, 0.6f, alpha < 1.0f ? alpha * 0.8f : alpha}, 4,
                   "alpha " + std::to_string(alpha));
    }
}

// The point lights by the device's mode: its own light first when switched on, up to five of
// the entity's first list, the second list up to eight in all, and the count in the form of
// the mode.
TEST_F(QelSolidConstantsTest, ThePointLightCountTakesTheFormOfTheModeWithTheDevicesOwnLightFirst) {
    // First-list lights sit at x 1 and second-list lights at x 2, with y the index, so the first
    // position read back tells which list led. The count is the device's own light, plus up to
    // five of the first list, plus the second list, capped at 8. For example 1 + 5 + 4 gives 8, 7
    // + 0 gives 5, and 9 of the second list alone gives 8.
    std::vector<std::unique_ptr<QelLight>> owned;
    auto lightList = [&](size_t n, float x) {
        QelLightList list;
        for (size_t k = 0; k < n; ++k) {
            owned.push_back(std::make_unique<QelLight>());
            owned.back()->position = {x, float(k), 0.0f};
            owned.back()->range = 10.0f;
            list.push_back(owned.back().get());
        }
        return list;
    };
    struct Case {
        int32_t mode;
        uint8_t own;
        size_t first, second;
        uint32_t count;
    };
    const Case cases[] = {
        {1, 0, 2, 1, 3}, {2, 0, 2, 1, 3}, {3, 0, 2, 1, 3}, {1, 1, 2, 1, 4}, {2, 1, 6, 4, 8},
        {3, 1, 6, 4, 8}, {3, 0, 7, 0, 5}, {2, 0, 0, 9, 8}, {1, 0, 0, 0, 0}, {3, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string what = "mode " + std::to_string(c.mode) + ", own " + std::to_string(c.own) + ", lists " +
                                 std::to_string(c.first) + "+" + std::to_string(c.second);
        ClearScene();
        // Mode 1 sets the count as an int. Mode 2 sets it as x of a vector and mode 3 as y.
        render->m_nPointLightOption = c.mode;
        render->m_bSunPointLight = c.own;
        render->m_vSunPointLightPos = {7.0f, 8.0f, 9.0f};
        TestMesh& mesh = Mesh(2);
        // The scene node hands the range lights first; the cells take the point lights first.
        mesh.SetLights(lightList(c.second, 2.0f), lightList(c.first, 1.0f));
        Draw(Item(Sub(mesh)));
        const std::array<float, 4> count = Value("PointLightCount");
        if (c.mode == 1) {
            EXPECT_EQ(CountCalls("SetInt(PLCount)"), 1u) << what;
            int32_t asInt = -1;
            // The int is read back from the bits of the first float.
            std::memcpy(&asInt, count.data(), 4);
            EXPECT_EQ(asInt, int32_t(c.count)) << what;
        } else {
            EXPECT_EQ(CountCalls("SetVector(PLCount)"), 1u) << what;
            const float n = float(c.count);
            ExpectNear(count, c.mode == 2 ? std::array<float, 4>{n, 0.0f} : std::array<float, 4>{0.0f, n}, 2, what);
        }
        // No position array is set when the count is 0.
        EXPECT_EQ(CountCalls("SetVectorArray(PLPos)"), c.count ? 1u : 0u) << what;
        if (c.count == 0) continue;
        const std::array<float, 4> first = Value("PointLightPos");
        // The own light is placed at the device's position (7,8,9) with w 1; otherwise the first
        // light is at x 1, or at x 2 when the first list is empty.
        if (c.own)
            ExpectNear(first, {7.0f, 8.0f, 9.0f, 1.0f}, 4, what + ": the device's own light");
        else
            ExpectNear(first, {c.first ? 1.0f : 2.0f, 0.0f, 0.0f, 1.0f}, 4, what + ": the first list's first light");
    }
}

// An entity with more bones than the effect's palette holds writes the palette's length, not
// past it (the set is refused otherwise and the piece draws with stale bones).
TEST_F(QelSolidConstantsTest, TheBonePaletteHoldsWhatTheEffectsArrayHolds) {
    constexpr int32_t kSkinning1 = 4;
    // Cell 1 of this group takes the skinned piece.
    auto skinned = MakeGroup<QelSolidRenderGroup>(kSkinning1);
    // 10 bones is more than the palette's four; the palette is still set twice per render, and no
    // set is refused.
    for (uint16_t bones : {2, 4, 10}) {
        ClearScene();
        TestMesh& mesh = Mesh(2);
        mesh.boneLinks = true;
        mesh.boneCount = bones;
        QelRenderMeshItem* item = Item(Sub(mesh, 1));
        QelGpuRenderCell* cell = Cell(*skinned, 1);
        cell->AddItem(item);
        skinned->GetShaderData()->Begin();
        Backend()->ClearCalls();
        EXPECT_EQ(cell->Render(camera.get(), 1, 0), 1) << bones;
        EXPECT_EQ(CountCalls(".SetMatrixArray(Palette)"), 2u) << bones << ": before the constants and with them";
        EXPECT_EQ(CountCalls(".SetMatrixArray(Palette) -> INVALIDCALL"), 0u) << bones;
        skinned->GetShaderData()->End();
    }
}

// Without point lights the count is switched off once for the frame.
TEST_F(QelSolidConstantsTest, PointLightsOffSetTheCountTo0) {
    // Mode 0 with the device's own light switched on still gives an int count of 0 and no position
    // array.
    render->m_nPointLightOption = 0;
    render->m_bSunPointLight = 1;
    Draw(Item(Sub(Mesh(2))));
    EXPECT_EQ(CountCalls("SetInt(PLCount)"), 1u);
    EXPECT_EQ(CountCalls("SetVectorArray(PLPos)"), 0u);
    int32_t asInt = -1;
    const std::array<float, 4> count = Value("PointLightCount");
    std::memcpy(&asInt, count.data(), 4);
    EXPECT_EQ(asInt, 0);
}


}  // namespace
