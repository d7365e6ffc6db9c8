// The fixed-function cells, the simple queue's draw lists, and the weapon traces' buffer and
// drawing.
#include <gtest/gtest.h>

#include "engine/fx/QelFixedRenderCell.h"
#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/render/QelSimpleRenderQueue.h"
#include "engine/render/RenderQueueTestSupport.h"

namespace {

using namespace queuetest;

// The logged calls, filtered to indexed draws, so each entry counts one draw.
class QelFixedRenderCellTest : public QueueFixture {
protected:
    std::vector<std::string> Draws() const { return CallsWith({"DrawIndexedPrimitive"}); }
};

// The opaque, alpha and effect lists exist from construction. The static list is made by the first
// Prepare, and a later Prepare keeps the same object.
TEST_F(QelFixedRenderCellTest, TheSimpleQueueMakesItsListsAndThePrepareStepTheStaticList) {
    QelSimpleRenderQueue simple;
    EXPECT_NE(dynamic_cast<QelFixedSolidRenderCell*>(simple.GetDrawList(QelSimpleRenderQueue::kOpaqueList)), nullptr);
    EXPECT_NE(dynamic_cast<QelFixedAlphaRenderCell*>(simple.GetDrawList(QelSimpleRenderQueue::kAlphaList)), nullptr);
    EXPECT_NE(dynamic_cast<QelFixedFxRenderCell*>(simple.GetDrawList(QelSimpleRenderQueue::kKind17List)), nullptr);
    EXPECT_EQ(simple.GetDrawList(QelSimpleRenderQueue::kStaticList), nullptr);
    simple.Prepare();
    QelSubMeshDrawList* extra = simple.GetDrawList(QelSimpleRenderQueue::kStaticList);
    EXPECT_NE(dynamic_cast<QelFixedExtraRenderCell*>(extra), nullptr);
    simple.Prepare();
    EXPECT_EQ(simple.GetDrawList(QelSimpleRenderQueue::kStaticList), extra) << "made once";
}

// For alpha 128 the reference is 128, and for 200 it is 199. The texture factor carries the alpha
// in its top byte with zero colour: 128 << 24 = 2147483648 and 200 << 24 = 3355443200.
TEST_F(QelFixedRenderCellTest, TheAlphaCellsReferenceFollowsTheEntitysAlpha) {
    struct Case {
        uint16_t alpha;
        const char* ref;
        const char* factor;
    };
    for (const Case& c : {Case{128, "SetRenderState(ALPHAREF, 128)", "SetRenderState(TEXTUREFACTOR, 2147483648)"},
                          Case{200, "SetRenderState(ALPHAREF, 199)", "SetRenderState(TEXTUREFACTOR, 3355443200)"}}) {
        ClearScene();
        TestMesh& mesh = Mesh(1);
        mesh.transparent = true;
        mesh.alpha = c.alpha;
        QelFixedAlphaRenderCell cell;
        cell.Add(&Sub(mesh));
        // Calls are cleared after setup so that only the cell's Draw is counted.
        Backend()->ClearCalls();
        cell.Draw(camera.get());
        EXPECT_EQ(CountCalls(c.ref), 1u) << c.alpha;
        EXPECT_EQ(CountCalls(c.factor), 1u) << c.alpha;
        EXPECT_EQ(Draws().size(), 1u);
    }
}

// The mesh with no fxMaterial is dropped on Add, so two items remain. sa and sb share a squared
// distance of 25, and removing sa takes sb with it.
TEST_F(QelFixedRenderCellTest, EffectItemsAtOneDistanceAreRemovedTogetherAndItemsWithoutAMaterialAreNotKept) {
    QelFixedFxRenderCell cell;
    TestMesh& plain = Mesh(17);
    TestMesh& a = Mesh(17);
    TestMesh& b = Mesh(17);
    a.fxMaterial = QelFxMaterial{};
    b.fxMaterial = QelFxMaterial{};
    TestSubMesh& sa = Sub(a);
    TestSubMesh& sb = Sub(b);
    sa.SetDistanceSq(25.0f);
    sb.SetDistanceSq(25.0f);
    cell.Add(&Sub(plain));
    cell.Add(&sa);
    cell.Add(&sb);
    EXPECT_EQ(cell.GetItems().size(), 2u);
    cell.Remove(&sa);
    EXPECT_TRUE(cell.GetItems().empty());
}

// Distances 10 and 11 keep the two items apart. Both use a default material, so the blend pair is
// set only once. Each channel is clamped to 0 to 1, so r 2 gives 255, g -1 gives 0, b 0.5 gives
// 128 and a 1 gives 255, packed as 0xFFFF0080 = 4294901888 and set for each draw.
TEST_F(QelFixedRenderCellTest, TheEffectCellSetsItsBlendPairOnlyOnAChangeAndClampsItsFactor) {
    QelFixedFxRenderCell cell;
    for (int i = 0; i < 2; ++i) {
        TestMesh& m = Mesh(17);
        m.fxMaterial = QelFxMaterial{};
        m.fxMaterial->r = 2.0f;
        m.fxMaterial->g = -1.0f;
        m.fxMaterial->b = 0.5f;
        m.fxMaterial->a = 1.0f;
        TestSubMesh& s = Sub(m);
        s.SetDistanceSq(float(10 + i));
        cell.Add(&s);
    }
    Backend()->ClearCalls();
    cell.Draw(camera.get());
    EXPECT_EQ(Draws().size(), 2u);
    EXPECT_EQ(CountCalls("SetRenderState(SRCBLEND"), 1u) << "the same pair twice";
    EXPECT_EQ(CountCalls("SetRenderState(TEXTUREFACTOR, 4294901888)"), 2u);
}

// Remove on the extra cell leaves the item in place, and it still draws once.
TEST_F(QelFixedRenderCellTest, RemovingFromTheExtraCellChangesNothing) {
    QelFixedExtraRenderCell cell;
    TestSubMesh& sub = Sub(Mesh(2));
    cell.Add(&sub);
    cell.Remove(&sub);
    EXPECT_EQ(cell.GetItems().size(), 1u);
    Backend()->ClearCalls();
    cell.Draw(camera.get());
    EXPECT_EQ(Draws().size(), 1u);
}

// boneCount 3 makes the mesh skinned. Since it has no skinned buffer, the cell binds the mesh's
// own vertex buffer on stream 0, which is found in the log by its tag.
TEST_F(QelFixedRenderCellTest, ASkinnedEntityWithoutASkinnedBufferDrawsFromItsOwnWithTheIdentity) {
    TestMesh& mesh = Mesh(1, {5.0f, 0.0f, 0.0f});
    mesh.boneCount = 3;
    QelFixedSolidRenderCell cell;
    TestSubMesh& sub = Sub(mesh);
    cell.Add(&sub);
    Backend()->ClearCalls();
    cell.Draw(camera.get());
    const std::string vb = mesh.buffer->GetD3DVertexBuffer()->Tag();
    EXPECT_EQ(CountCalls("SetStreamSource(0, " + vb), 1u);
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(QelFixedRenderCellTest, TheSolidCellSortsByFaceSetAndLightsUpAShadedEntity) {
    TestMesh& mesh = Mesh(1);
    buffers.back()->fvf = QelFixedRenderCell::kFVF;
    QelFixedSolidRenderCell cell;
    TestSubMesh& a = Sub(mesh, 0, 1);
    TestSubMesh& b = Sub(mesh, 0, 2);
    cell.Add(&a);
    cell.Add(&b);
    // Adding a a second time gives three records. Sorting by face set puts a's two records side by
    // side, so indices are set twice, once for each face set.
    cell.Add(&a);
    // The order of the two face sets follows their part addresses, so the expected first draw is
    // chosen at run time. Its last argument is the part's primitive count, 1 for a and 2 for b.
    const bool aFirst = std::less<const void*>()(a.part.get(), b.part.get());
    Backend()->ClearCalls();
    cell.Draw(camera.get());
    EXPECT_EQ(CountCalls("SetIndices"), 2u) << "the two records of one face set in a row";
    EXPECT_EQ(Draws().front(), aFirst ? "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 1)"
                                      : "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 2)");
    // After SetShadingFlag(1), each of the three draws sets the stage-0 colour operation.
    mesh.SetShadingFlag(1);
    Backend()->ClearCalls();
    cell.Draw(camera.get());
    EXPECT_EQ(CountCalls("SetTextureStageState(0, COLOROP, 5)"), 3u) << "modulate-2x for each draw";
}

// ---- Weapon traces ----

class QelKnifeTraceMgrTest : public QueueFixture {
protected:
    QelKnifeTraceMgr mgr;
    void WriteShaderFiles() override { WriteTexture(u"SwordTrace.tga"); }
    // The error entries with the description.
    size_t ErrorEntries(const std::string& desc) const {
        const std::string& text = log.Lines();
        size_t n = 0;
        for (size_t at = text.find("Desc: " + desc); at != std::string::npos; at = text.find("Desc: " + desc, at + 1)) ++n;
        return n;
    }
    // The buffer and the textures go while the device and the shader manager still exist.
    void TearDown() override {
        mgr.Release();
        QueueFixture::TearDown();
    }
};

// The same manager is initialised twice, and each Init asks for a 4000-byte buffer. The
// system-memory mode drops the 0x8 usage flag and asks for pool 2 instead of 1.
TEST_F(QelKnifeTraceMgrTest, InitMakesTheBufferInThePoolOfTheBufferMode) {
    struct Case {
        uint8_t systemMemory;
        const char* call;
    };
    for (const Case& c : {Case{0, "CreateVertexBuffer(4000, 0x00000008, 0x00000000, 1)"},
                          Case{1, "CreateVertexBuffer(4000, 0x00000000, 0x00000000, 2)"}}) {
        render->m_bSystemMemoryBuffers = c.systemMemory;
        Backend()->ClearCalls();
        EXPECT_TRUE(mgr.Init());
        EXPECT_EQ(CountCalls(c.call), 1u) << c.call;
        EXPECT_NE(mgr.GetVertexBuffer(), nullptr);
    }
    render->m_bSystemMemoryBuffers = 0;
    // Failing exactly that call makes Init return false and log one error entry. Release
    // afterwards leaves no buffer.
    Backend()->QueueCallResult("CreateVertexBuffer(4000, 0x00000008, 0x00000000, 1)", plat::d3d::ERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(mgr.Init());
    EXPECT_EQ(ErrorEntries("[QelKnifeTraceMgr::Init] Failed CreateVertexBuffer ("), 1u);
    mgr.Release();
    EXPECT_EQ(mgr.GetVertexBuffer(), nullptr);
}

TEST_F(QelKnifeTraceMgrTest, WithoutTracesRenderSetsNoState) {
    ASSERT_TRUE(mgr.Init());
    Backend()->ClearCalls();
    mgr.Render();
    EXPECT_TRUE(Calls().empty());
}

TEST_F(QelKnifeTraceMgrTest, ATurningTraceIsDrawnAsAStripWithItsTexture) {
    ASSERT_TRUE(mgr.Init());
    const float parameters[4] = {1, 1, 1, 1};
    QelKnifeTrace* trace = mgr.CreateKnifeTrace(parameters);
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(trace->GetTexture(), nullptr) << "SwordTrace.tga from the shader manager";
    trace->SetBladePoints({0, 5, 0}, {0, 1, 0});
    dx::Matrix m;
    dx::MatrixIdentity(&m);
    // The identity start has no turn yet, so the blade's first position draws nothing.
    EXPECT_FALSE(trace->Update(m)) << "no turn yet";
    dx::MatrixRotationZ(&m, 0.1f);
    EXPECT_FALSE(trace->Update(m)) << "the first sample pair draws nothing";
    EXPECT_EQ(trace->GetSampleCount(), 2u);
    dx::MatrixRotationZ(&m, 0.2f);
    // Update returns true once the trace has samples enough to draw, and only then is it queued.
    // After this third position it holds 12 samples.
    if (trace->Update(m)) mgr.AddToDrawList(trace);
    ASSERT_FALSE(mgr.GetDrawList().empty());
    const uint32_t count = trace->GetSampleCount();
    EXPECT_EQ(count, 12u);
    Backend()->ClearCalls();
    mgr.Render();
    // A strip of n vertices makes n - 2 triangles, so 12 samples draw 10.
    EXPECT_EQ(CountCalls("DrawPrimitive(TRIANGLESTRIP, 0, " + std::to_string(count - 2) + ")"),
              1u);
    EXPECT_EQ(CountCalls("SetTexture(0, " + std::string(trace->GetTexture()->Tag()) + ")"), 1u);
    // Render empties the draw list and resets the added count, so the trace must be queued again
    // each frame.
    EXPECT_TRUE(mgr.GetDrawList().empty());
    EXPECT_EQ(mgr.GetAddedCount(), 0u);

    // A failed lock skips the copy with its entry; the draw goes on.
    trace->Update(m);
    dx::MatrixRotationZ(&m, 0.3f);
    if (trace->Update(m)) mgr.AddToDrawList(trace);
    // The queued failure hits the vertex buffer's next Lock, which happens inside this Render.
    Backend()->QueueCallResult("Lock(vb)", plat::d3d::ERR_INVALIDCALL);
    mgr.Render();
    EXPECT_EQ(ErrorEntries("[QelKnifeTraceMgr::updateVB] Lock Fail("), 1u);
}

// Init is not needed here. Other.tga is written by the test, and SetTexture replaces the counted
// handle with one for that file.
TEST_F(QelKnifeTraceMgrTest, SetTextureSwapsTheCountedHandle) {
    WriteTexture(u"Other.tga");
    const float parameters[4] = {1, 1, 1, 1};
    QelKnifeTrace* trace = mgr.CreateKnifeTrace(parameters);
    QelShaderTxtr* first = trace->GetTextureHandle().GetPtr();
    ASSERT_NE(first, nullptr);
    trace->SetTexture(u"Other.tga");
    EXPECT_NE(trace->GetTextureHandle().GetPtr(), first);
    EXPECT_NE(trace->GetTexture(), nullptr);
}

}  // namespace
