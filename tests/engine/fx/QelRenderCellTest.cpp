// The render cells of the Solid, Bump and FxGpu groups: the order of their records, the base
// and effect draw loops, the passes of the effect kinds, their states and constants, and the
// groups owning their cells.
#include <gtest/gtest.h>

#include "engine/fx/QelGpuRenderCell.h"
#include "engine/render/QelBumpRenderGroup.h"
#include "engine/render/QelFxGpuRenderGroup.h"
#include "engine/render/QelSolidRenderGroup.h"
#include "engine/render/RenderQueueTestSupport.h"

namespace {

using namespace queuetest;

class QelRenderCellTest : public QueueFixture {
protected:
    // A record for the piece, filed on it (the piece frees it).
    QelRenderMeshItem* Item(TestSubMesh& sub, uint8_t pass = 1) {
        QelRenderMeshItem* item = QelRenderMeshItem::Create();
        item->subMesh = &sub;
        item->shaderId = QelShaderRenderQueue::kMeshShader;
        item->pass = pass;
        sub.SetShaderId(QelShaderRenderQueue::kMeshShader);
        sub.PublishRenderEntry(QelSubMesh::kColourEntry, item);
        return item;
    }
    // A group of the kind with its shader looked up, as the queue's render step leaves it.
    template <class Group>
    std::unique_ptr<Group> MakeGroup(int32_t shader) {
        auto group = std::make_unique<Group>();
        EXPECT_TRUE(group->SetShader(shader));
        group->SetDeclaration(meshMgr->GetShaderDecl().Get(0));
        return group;
    }
    QelGpuRenderCell* Cell(QelContainerRenderGroup& group, int index) {
        return static_cast<QelGpuRenderCell*>(group.GetContainer(index));
    }
    std::vector<std::string> Draws() const { return CallsWith({"DrawIndexedPrimitive"}); }
};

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
    EXPECT_EQ(dynamic_cast<QelFxAnimatedSolidRenderCell*>(fx.GetContainer(0)), nullptr);
}

TEST_F(QelRenderCellTest, AnEmptyCellAnswers0AndSetsNoState) {
    auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
    Backend()->ClearCalls();
    EXPECT_EQ(solid->GetContainer(0)->Render(camera.get(), 1, 0), 0);
    EXPECT_EQ(solid->GetContainer(0)->Render(nullptr, 1, 0), 0);
    EXPECT_TRUE(Calls().empty());
}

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
    solid->GetShaderData()->Begin();
    Backend()->ClearCalls();
    EXPECT_EQ(cell->Render(camera.get(), 0, 0), 2);
    EXPECT_EQ(CountCalls("SetStreamSource"), 1u);
    EXPECT_EQ(CountCalls("SetIndices"), 1u);
    EXPECT_EQ(Draws().size(), 2u);
    EXPECT_EQ(cell->GetItems().size(), 2u) << "without clear-after the records stay";
    solid->GetShaderData()->End();
    cell->RemoveItem(b);
    QelRenderMeshItem::Destroy(b);
}

TEST_F(QelRenderCellTest, AReducedPassDrawsEverySolidItemWithPass0AndLeavesItsPassByte) {
    TestMesh& mesh = Mesh(2);
    TestSubMesh& sub = Sub(mesh);
    auto solid = MakeGroup<QelSolidRenderGroup>(QelShaderRenderQueue::kMeshShader);
    QelRenderMeshItem* item = Item(sub, 3);
    Cell(*solid, 0)->AddItem(item);
    camera->SetShadowMode(0);
    solid->GetShaderData()->Begin();
    Backend()->ClearCalls();
    EXPECT_EQ(Cell(*solid, 0)->Render(camera.get(), 0, 0), 1);
    EXPECT_EQ(CountCalls(".BeginPass(3)"), 0u);
    EXPECT_EQ(item->pass, 3);
    solid->GetShaderData()->End();

    auto fx = MakeGroup<QelFxGpuRenderGroup>(QelShaderRenderQueue::kFxMeshShader);
    TestMesh& effect = Mesh(16);
    Cell(*fx, 0)->AddItem(Item(Sub(effect)));
    Backend()->ClearCalls();
    EXPECT_EQ(Cell(*fx, 0)->Render(camera.get(), 0, 0), 0) << "effect cells draw nothing in a reduced pass";
    EXPECT_TRUE(Draws().empty());
}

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
    const bool entityOrder = std::less<const void*>()(&m1, &m2);
    const bool faceOrder = std::less<const void*>()(s1.part.get(), s2.part.get());
    for (const Case& t : {Case{a, c, true}, Case{c, a, false}, Case{a, &none, false}, Case{&none, a, false},
                          Case{a, a, false}, Case{a, b, faceOrder}, Case{b, a, !faceOrder}}) {
        EXPECT_EQ(QelGpuRenderCell::ItemOrder(t.x, t.y), t.before);
    }
    QelRenderMeshItem d{};
    d.subMesh = &s3;
    d.pass = 1;
    EXPECT_EQ(QelGpuRenderCell::ItemOrder(a, &d), entityOrder);

    // Equal records keep their order.
    QelRenderMeshItem* a2 = QelRenderMeshItem::Create();
    *a2 = *a;
    std::vector<QelRenderMeshItem*> items{c, a2, &none, a};
    QelGpuRenderCell::SortItems(items);
    EXPECT_EQ(items, (std::vector<QelRenderMeshItem*>{a2, a, c, &none}));
    QelRenderMeshItem::Destroy(a2);
}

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

TEST_F(QelRenderCellTest, AGroupWithoutItsShaderDrawsNothing) {
    TestMesh& mesh = Mesh(2);
    QelSolidRenderGroup solid;
    Cell(solid, 0)->AddItem(Item(Sub(mesh)));
    Backend()->ClearCalls();
    EXPECT_EQ(Cell(solid, 0)->Render(camera.get(), 1, 0), 0);
    EXPECT_TRUE(Draws().empty());
}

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
        ClearScene();
        TestMesh& mesh = Mesh(16);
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
    render->m_bAdditiveBlendOverride = 0;
}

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
    cell->RemoveItem(ib);
    EXPECT_EQ(cell->GetIndexedItems(), (std::vector<QelRenderMeshItem*>{ia, ic}));
    EXPECT_EQ(cell->GetItems(), (std::vector<QelRenderMeshItem*>{ic, ia}));
    fx->GetShaderData()->End();
}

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
    Device().SetShaderModel(3);
}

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

}  // namespace
