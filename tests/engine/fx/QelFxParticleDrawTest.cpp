// The particle render object, the beam batch and the effect manager's three helpers, on a
// recording render device.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxParticleBigBuffer.h"
#include "engine/fx/QelFxParticlePool.h"
#include "engine/fx/QelFxParticleRender.h"
#include "engine/mesh/QelBigIBuffer.h"
#include "engine/mesh/QelBigVBuffer.h"
#include "engine/resource/QelFxTxtr.h"
#include "engine/world/WorldTestSupport.h"
#include "platform/render/RenderTestDevice.h"

namespace {

using namespace plat::d3d;

// An effect texture around a texture the test made.
class HeldTxtr : public QelFxTxtr {
public:
    // Stores the given texture in the base class's texture_. Tests add a reference to a texture
    // before wrapping it, alongside the fixture's own reference that TearDown releases.
    explicit HeldTxtr(BaseTexture* texture) { texture_ = texture; }
};

// Makes a 4x4 texture with one level, format A8R8G8B8, in the managed pool. If creation fails the
// EXPECT reports it and null is returned, which TearDown allows for.
BaseTexture* MakeTexture(Device* device) {
    Texture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr), OK);
    return t;
}

// Four vertices of one quad whose x values start at `x`.
std::vector<QelFxParticleVertex> Quads(uint32_t quads, float x = 0.0f) {
    // Despite the note above, this returns `quads` * 4 vertices. Vertex i has x = `x` + i, and
    // every other field is fixed. For example, Quads(2, 50) gives x values 50 to 57, all with
    // colour 0xFF102030.
    std::vector<QelFxParticleVertex> v(quads * 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = {x + float(i), 1.0f, 2.0f, 0xFF102030u, 0.0f, 1.0f};
    return v;
}

// Collects the lines written through the debug screen-text hook, in the order they arrive.
std::vector<std::string> g_ScreenLines;
// Records each line as "column,row format value", with the argument's bits printed as a signed
// 64-bit number.
void CatchScreenLine(int32_t column, int32_t row, const char* format, plat::FormatArg value) {
    g_ScreenLines.push_back(std::to_string(column) + "," + std::to_string(row) + " " + format + " " +
                            std::to_string(int64_t(value.bits)));
}

// A render device with its window (whose effect manager publishes its own renderer), a
// world, and helpers of the test's own.
class ParticleDrawFixture : public worldtest::WorldFixture {
protected:
    // Both textures are made in SetUp and released in TearDown. `other` serves as the second or
    // changed texture.
    BaseTexture* texture = nullptr;
    BaseTexture* other = nullptr;

    // The scene is begun and recording restarted, so the calls of the setup itself do not appear
    // in any test's list.
    void SetUp() override {
        WorldFixture::SetUp();
        texture = MakeTexture(Device().GetDevice());
        other = MakeTexture(Device().GetDevice());
        Device().GetDevice()->BeginScene();
        StartRecording();
    }
    void TearDown() override {
        // The device's current world is cleared before the base TearDown, so the device does not
        // keep pointing at the fixture's world.
        Device().SetCurrentWorld(nullptr);
        Device().GetDevice()->EndScene();
        if (texture) texture->Release();
        if (other) other->Release();
        WorldFixture::TearDown();
    }
    // The switches of the destination-blend rule.
    void SetHdr(bool render, bool hdr, bool worldSet, bool post) {
        // All four switches must be on for destination blends 7 and 8 to become 2 (see the
        // destination-blend test).
        Device().SetRenderEnable(render);
        Device().SetHdrEnabled(hdr);
        Device().SetCurrentWorld(worldSet ? world.get() : nullptr);
        // The world keeps this flag as an integer, so the bool becomes 1 or 0.
        world->m_bPostProcessing = post ? 1 : 0;
    }
    // Returns the recorded calls from index `from` on. The start is clamped to the list size, so
    // an index past the end gives an empty list rather than an invalid range.
    std::vector<std::string> CallsFrom(size_t from) const {
        const std::vector<std::string> all = Calls();
        return {all.begin() + std::min(from, all.size()), all.end()};
    }
};

// ---- The beam batch ----

TEST_F(ParticleDrawFixture, SixQuadsMakeTwoGroupsDrawnInKeyOrderFromTheBufferStart) {
    QelFxParticleBigBuffer batch;
    ASSERT_TRUE(batch.Init());
    EXPECT_TRUE(batch.IsReady());
    HeldTxtr held(texture);
    // The extra reference is the one the wrapped texture holds, next to the fixture's own.
    texture->AddRef();
    batch.SetTexture(&held);
    batch.SetVertexFormat(kQelFxParticleFVF);
    const auto& pattern = QelFxParticleBigBuffer::GetQuadTemplate().indices;
    for (uint32_t q = 0; q < 6; ++q) {
        const std::vector<QelFxParticleVertex> quad = Quads(1, 100.0f * float(q));
        const int32_t base = batch.AddQuad(quad.data());
        // Returned bases are 0, 4, 8, 12 and 16 for the first five quads, then 0 again. A group
        // therefore holds five quads (20 vertices), and the sixth quad starts a second group.
        EXPECT_EQ(base, int32_t(q < 5 ? 4 * q : 0)) << "each group counts its vertices from its first" << q;
        uint16_t six[6];
        // Each quad's indices are the shared quad pattern shifted by the base its own group gave
        // it.
        for (int i = 0; i < 6; ++i) six[i] = uint16_t(pattern[i] + base);
        batch.AddQuadIndices(six);
    }
    batch.CloseGroup();
    // A quad after the last close is not drawn and goes with the reset.
    batch.AddQuad(Quads(1, 900.0f).data());
    const uint16_t late[6] = {3, 0, 1, 3, 1, 2};
    batch.AddQuadIndices(late);
    // Only the two closed groups count; the late quad is not part of a group.
    EXPECT_EQ(batch.GetIndexBatch()->GetGroups().size(), 2u);

    StartRecording();
    batch.Render();
    const std::string vb = batch.GetVertexBatch()->GetVertexBuffer()->Tag();
    const std::string ib = batch.GetIndexBatch()->GetIndexBuffer()->Tag();
    const std::string tex = "SetTexture(0, " + static_cast<Resource*>(texture)->Tag() + ")";
    // These six calls repeat before each group's draw. Textures, shaders, stream and indices are
    // all set again per group.
    const std::vector<std::string> group = {tex,
                                            "SetTexture(1, null)",
                                            "SetVertexShader(null)",
                                            "SetPixelShader(null)",
                                            "SetStreamSource(0, " + vb + ", 0, 24)",
                                            "SetIndices(" + ib + ")"};
    // These states are set once per Render, ahead of every group.
    std::vector<std::string> expected = {"SetRenderState(LIGHTING, 0)",
                                         "SetRenderState(ZWRITEENABLE, 0)",
                                         "SetRenderState(CULLMODE, 1)",
                                         "SetRenderState(ALPHABLENDENABLE, 1)",
                                         "SetRenderState(FOGENABLE, 0)",
                                         "SetTextureStageState(0, COLORARG1, 2)",
                                         "SetTextureStageState(0, COLORARG2, 0)",
                                         "SetTextureStageState(0, COLOROP, 4)",
                                         "SetTextureStageState(0, ALPHAARG1, 2)",
                                         "SetTextureStageState(0, ALPHAARG2, 0)",
                                         "SetTextureStageState(0, ALPHAOP, 4)",
                                         "SetRenderState(SRCBLEND, 2)",
                                         "SetRenderState(DESTBLEND, 2)",
                                         "SetFVF(0x00000142)"};
    // The first group draws 20 vertices as 10 triangles (five quads). The second draws 4 vertices
    // as 2 triangles.
    for (const char* draw : {"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 20, 0, 10)",
                             "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 4, 0, 2)"}) {
        expected.insert(expected.end(), group.begin(), group.end());
        expected.insert(expected.end(), {draw, "SetTexture(0, null)", "SetTexture(1, null)"});
    }
    expected.insert(expected.end(), {"SetRenderState(ALPHABLENDENABLE, 0)", "SetRenderState(LIGHTING, 1)",
                                     "SetRenderState(ZWRITEENABLE, 1)", "SetRenderState(FOGENABLE, 1)",
                                     "SetRenderState(CULLMODE, 3)"});
    EXPECT_EQ(Calls(), expected);

    // The device buffers hold the last group at their start, over the first group's.
    const auto* bytes = reinterpret_cast<const QelFxParticleVertex*>(batch.GetVertexBatch()->GetVertexBuffer()->Bytes());
    // Each group is uploaded from offset 0. The sixth quad (x = 500) therefore overwrote vertices
    // 0 to 3 of the first group. Vertex 4 still holds the second quad of the first group (x =
    // 100), because the second group wrote only four vertices.
    EXPECT_EQ(bytes[0].x, 500.0f);
    EXPECT_EQ(bytes[4].x, 100.0f) << "the first group was uploaded from the start too";
    const auto* indices = reinterpret_cast<const uint16_t*>(batch.GetIndexBatch()->GetIndexBuffer()->Bytes());
    // The second group's indices, with base 0, sit at the start of the index buffer, over the
    // first group's.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{3, 0, 1, 3, 1, 2}));
    // After Render the staged length is 0, so the late, unclosed quad was thrown away.
    EXPECT_EQ(batch.GetVertexBatch()->GetLength(), 0u);
    // Render hands the textures back; the next Render no longer sets any.
    EXPECT_FALSE(batch.AreTexturesGiven());

    // The next render has no group: it sets and restores the states and draws nothing.
    StartRecording();
    batch.Render();
    EXPECT_EQ(CountCalls("Draw"), 0u);
    EXPECT_EQ(CountCalls("SetTexture("), 0u) << "the textures were not given again";
    EXPECT_EQ(Calls().front(), "SetRenderState(LIGHTING, 0)");
    EXPECT_EQ(Calls().back(), "SetRenderState(CULLMODE, 3)");
}

TEST_F(ParticleDrawFixture, ABatchThatIsNotReadyKeepsItsQuadsForTheNextRender) {
    QelFxParticleBigBuffer batch;
    // The next creation of a 512-byte dynamic index buffer fails, so Init cannot finish.
    Backend()->QueueCallResult("CreateIndexBuffer(512, 0x00000008, INDEX16, 2)", ERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(batch.Init());
    EXPECT_FALSE(batch.IsReady());
    // Without its buffers a quad is dropped; the attempt to get ready made them.
    EXPECT_EQ(batch.AddQuad(Quads(1).data()), 0) << "the add itself gets the batch ready";
    EXPECT_TRUE(batch.IsReady());
    const uint16_t six[6] = {3, 0, 1, 3, 1, 2};
    batch.AddQuadIndices(six);
    batch.CloseGroup();

    // Invalidate drops the device buffers and marks the batch not ready. The staged group stays
    // for later, and a second call has nothing left to drop.
    batch.Invalidate();
    EXPECT_FALSE(batch.IsReady());
    batch.Invalidate();  // twice is harmless
    EXPECT_EQ(batch.GetVertexBatch()->GetVertexBuffer(), nullptr);
    StartRecording();
    // With no buffers, the first Render only recreates them and returns without drawing.
    batch.Render();
    EXPECT_TRUE(batch.IsReady()) << "the render only got ready";
    EXPECT_EQ(CountCalls("Draw"), 0u);
    // The second Render draws the group staged before the invalidation: 4 vertices and 2
    // triangles.
    batch.Render();
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 4, 0, 2)"), 1u) << "the kept quad is drawn";

    // Without a device nothing can be made: the quad is dropped.
    batch.Invalidate();
    // With no device published, the batch cannot make its buffers. AddQuad returns -1, and nothing
    // is staged, as the length check confirms.
    QelRender::PublishD3DDevice(nullptr);
    EXPECT_EQ(batch.AddQuad(Quads(1).data()), -1);
    QelRender::PublishD3DDevice(Device().GetDevice());
    EXPECT_EQ(batch.GetVertexBatch()->GetLength(), 0u);
}

TEST_F(ParticleDrawFixture, DestinationAlphaBlendsBecomeOneForGoodOnlyUnderHdrPostProcessing) {
    struct Case {
        const char* name;
        uint32_t dest;
        bool render, hdr, worldSet, post;
        uint32_t drawn;
    };
    // With all four switches on, destinations 7 and 8 become 2 and 6 stays 6. With any single
    // switch off, the destination passes through unchanged.
    const Case cases[] = {
        {"all on, 7", 7, true, true, true, true, 2},      {"all on, 8", 8, true, true, true, true, 2},
        {"all on, 6", 6, true, true, true, true, 6},      {"no post-processing", 8, true, true, true, false, 8},
        {"no world", 8, true, true, false, true, 8},      {"HDR off", 7, true, false, true, true, 7},
        {"not rendering", 8, false, true, true, true, 8},
    };
    HeldTxtr held(texture);
    texture->AddRef();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetHdr(c.render, c.hdr, c.worldSet, c.post);
        QelFxParticleBigBuffer batch;
        ASSERT_TRUE(batch.Init());
        // Source 5 stays as it is; only the destination is subject to the rule.
        batch.SetBlend(5, c.dest);
        batch.Render();
        EXPECT_EQ(batch.GetDestBlend(), c.drawn) << "the field keeps the value drawn";
        SetHdr(true, false, false, false);
        // The second Render runs with the switches off. Because the field already holds the
        // rewritten value, a 2 stays 2.
        batch.Render();
        EXPECT_EQ(batch.GetDestBlend(), c.drawn) << "and keeps it when the switches go off";

        QelFxParticleRender particles;
        // The render object is restored before the switches are set for the case, then begun under
        // them.
        ASSERT_TRUE(particles.Restore());
        SetHdr(c.render, c.hdr, c.worldSet, c.post);
        ASSERT_TRUE(particles.Begin());
        StartRecording();
        const auto quads = Quads(2);
        // The particle render object follows the same rule. Its single flush must set DESTBLEND
        // exactly once, to the value the table expects.
        particles.AddQuads(texture, 5, c.dest, 4, 4, 8, quads.data());
        particles.Flush();
        EXPECT_EQ(CountCalls("SetRenderState(DESTBLEND, " + std::to_string(c.drawn) + ")"), 1u);
        particles.End();
    }
}

TEST_F(ParticleDrawFixture, PointSpritesDrawEveryStagedVertexAsAPoint) {
    QelFxParticleBigBuffer batch;
    ASSERT_TRUE(batch.Init());
    batch.SetVertexFormat(kQelFxParticleFVF);
    // In point-sprite mode each staged vertex is drawn as one point, and no index buffer is used.
    batch.SetPointSprites(true);
    HeldTxtr first(texture), second(other);
    texture->AddRef();
    other->AddRef();
    // The second texture is set before the first. The expected calls below still set stage 0
    // first, then stage 1.
    batch.SetSecondTexture(&second, true);
    batch.SetTexture(&first);
    for (int q = 0; q < 2; ++q) batch.AddQuad(Quads(1).data());
    batch.CloseGroup();
    Device().SetRenderEnable(true);
    StartRecording();
    batch.Render();
    const std::string vb = batch.GetVertexBatch()->GetVertexBuffer()->Tag();
    // Float render states are recorded by their bit pattern, so the expected strings are built the
    // same way.
    const auto bits = [](float f) { return std::to_string(std::bit_cast<uint32_t>(f)); };
    const std::vector<std::string> expected = {
        "SetRenderState(LIGHTING, 0)",
        "SetRenderState(ZWRITEENABLE, 0)",
        "SetRenderState(POINTSPRITEENABLE, 1)",
        "SetRenderState(POINTSCALEENABLE, 1)",
        "SetRenderState(POINTSIZE, " + bits(0.08f) + ")",
        "SetRenderState(POINTSIZE_MIN, 0)",
        "SetRenderState(POINTSCALE_A, 0)",
        "SetRenderState(POINTSCALE_B, 0)",
        "SetRenderState(POINTSCALE_C, " + bits(1.0f) + ")",
        "SetRenderState(ALPHABLENDENABLE, 1)",
        "SetRenderState(SRCBLEND, 2)",
        "SetRenderState(DESTBLEND, 2)",
        "SetTransform(WORLD)",
        "SetTransform(VIEW)",
        "SetFVF(0x00000142)",
        "SetTexture(0, " + static_cast<Resource*>(texture)->Tag() + ")",
        "SetTexture(1, " + static_cast<Resource*>(other)->Tag() + ")",
        "SetStreamSource(0, " + vb + ", 0, 24)",
        "DrawPrimitive(POINTLIST, 0, 8)",
        "SetTexture(0, null)",
        "SetTexture(1, null)",
        "SetRenderState(ALPHABLENDENABLE, 0)",
        "SetRenderState(POINTSPRITEENABLE, 0)",
        "SetRenderState(POINTSCALEENABLE, 0)",
        "SetRenderState(LIGHTING, 1)",
        "SetRenderState(ZWRITEENABLE, 1)",
    };
    EXPECT_EQ(Calls(), expected);
    // Zero uploaded index bytes: the point path never fills the index batch.
    EXPECT_EQ(batch.GetIndexBatch()->GetUploadedBytes(), 0u) << "no index is uploaded";
    EXPECT_FALSE(batch.AreTexturesGiven() || batch.UsesSecondTexture());

    // While the device does not render, nothing happens and the points stay.
    batch.AddQuad(Quads(1).data());
    batch.CloseGroup();
    Device().SetRenderEnable(false);
    StartRecording();
    batch.RenderPointSprites();
    EXPECT_TRUE(Calls().empty());
    // The staged quad is kept: 4 vertices at 24 bytes each give 96 bytes.
    EXPECT_EQ(batch.GetVertexBatch()->GetLength(), 96u);
}

// ---- The particle render object ----

TEST_F(ParticleDrawFixture, TheRenderObjectsBuffersAndItsQuadIndices) {
    QelFxParticleRender particles;
    EXPECT_FALSE(particles.IsReady());
    ASSERT_TRUE(particles.Restore());
    // The vertex buffer is 393216 bytes, which is 16384 vertices of 24 bytes. Each index buffer is
    // 49152 bytes, which is 24576 16-bit indices, or six indices for each of 4096 quads.
    EXPECT_EQ(Backend()->CallsMatching({"Create"}),
              (std::vector<std::string>{
                  "CreateVertexBuffer(393216, 0x00000000, 0x00000142, 2) = " + particles.GetVertexBuffer()->Tag(),
                  "CreateIndexBuffer(49152, 0x00000008, INDEX16, 0) = " + particles.GetQuadIndexBuffer()->Tag(),
                  "CreateIndexBuffer(49152, 0x00000000, INDEX16, 2) = " + particles.GetDynamicIndexBuffer()->Tag()}));
    const auto* q = reinterpret_cast<const uint16_t*>(particles.GetQuadIndexBuffer()->Bytes());
    // The static quad indices repeat 3, 0, 1, 3, 1, 2, shifted by 4 per quad.
    EXPECT_EQ(std::vector<uint16_t>(q, q + 12), (std::vector<uint16_t>{3, 0, 1, 3, 1, 2, 7, 4, 5, 7, 5, 6}));
    // The last quad is number 4095, so its last index is 4095 * 4 + 2 = 16382.
    EXPECT_EQ(q[24575], 4095 * 4 + 2) << "the last quad's last index";

    // A refused creation keeps none of the three.
    particles.Release();
    EXPECT_EQ(particles.GetVertexBuffer(), nullptr);
    // Only the third creation (the dynamic index buffer) fails, yet Restore keeps neither of the
    // first two.
    Backend()->QueueCallResult("CreateIndexBuffer(49152, 0x00000000, INDEX16, 2)", ERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(particles.Restore());
    EXPECT_FALSE(particles.IsReady());
    EXPECT_TRUE(!particles.GetVertexBuffer() && !particles.GetQuadIndexBuffer() && !particles.GetDynamicIndexBuffer());
    // Nor does a quad index buffer that cannot be filled.
    Backend()->QueueCallResult("Lock(ib)", ERR_INVALIDCALL);
    EXPECT_FALSE(particles.Restore());
    EXPECT_TRUE(log.Has("QelFxParticleRender::ReadyParticleIndex() m_pIndexBuffer Lock Failed"));
    EXPECT_EQ(particles.GetVertexBuffer(), nullptr);
}

TEST_F(ParticleDrawFixture, QuadsOfOneTextureAndSettingsAreDrawnInOneDraw) {
    QelFxParticleRender particles;
    g_ScreenLines.clear();
    // The previous hook is kept so the same hook can be put back at the end of the test.
    QelDebugScreenTextHook old = SetQelDebugScreenTextHook(CatchScreenLine);
    // Not ready: the first pass only restores.
    EXPECT_FALSE(particles.Begin());
    EXPECT_TRUE(particles.IsReady());
    StartRecording();
    ASSERT_TRUE(particles.Begin());
    const std::string vb = particles.GetVertexBuffer()->Tag();
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "SetRenderState(LIGHTING, 0)", "SetRenderState(ZWRITEENABLE, 0)",
                           "SetRenderState(CULLMODE, 1)", "SetRenderState(ALPHABLENDENABLE, 1)",
                           "SetRenderState(FOGENABLE, 0)", "SetTextureStageState(0, COLORARG1, 2)",
                           "SetTextureStageState(0, COLORARG2, 0)", "SetTextureStageState(0, ALPHAARG1, 2)",
                           "SetTextureStageState(0, ALPHAARG2, 0)", "SetTextureStageState(1, COLOROP, 1)",
                           "SetTextureStageState(1, ALPHAOP, 1)", "SetTransform(WORLD)", "SetTransform(VIEW)",
                           "SetFVF(0x00000142)", "SetVertexShader(null)", "SetPixelShader(null)",
                           "SetIndices(" + particles.GetQuadIndexBuffer()->Tag() + ")"}));

    const auto a = Quads(2, 0.0f), b = Quads(2, 50.0f);
    StartRecording();
    particles.AddQuads(texture, 5, 6, 4, 4, 8, a.data());
    particles.AddQuads(texture, 5, 6, 4, 4, 8, b.data());
    EXPECT_EQ(CountCalls("Draw"), 0u);
    // Two matching batches of 8 vertices each are held back as one pending batch of 16.
    EXPECT_EQ(particles.GetPendingCount(), 16u);
    particles.Flush();
    // One draw covers the 16 vertices, which make 8 triangles from the static quad indices.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "SetTextureStageState(0, COLOROP, 4)", "SetTextureStageState(0, ALPHAOP, 4)",
                           "SetRenderState(SRCBLEND, 5)", "SetRenderState(DESTBLEND, 6)",
                           "SetTexture(0, " + static_cast<Resource*>(texture)->Tag() + ")",
                           "SetStreamSource(0, " + vb + ", 0, 24)",
                           "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 16, 0, 8)"}));
    const auto* v = reinterpret_cast<const QelFxParticleVertex*>(particles.GetVertexBuffer()->Bytes());
    // The second batch follows the first in the vertex buffer, starting at vertex 8 with x = 50.
    EXPECT_EQ(v[8].x, 50.0f);
    EXPECT_EQ(v[15].color, 0xFF102030u);
    EXPECT_EQ(particles.GetPendingCount(), 0u);

    // A change of texture or of any setting draws what is pending first; the same texture
    // is not set again, the four states are.
    struct Change {
        const char* name;
        BaseTexture* texture;
        uint32_t src, dest, colorOp, alphaOp;
    };
    // Eight vertices are made pending, so the first change has something to draw.
    particles.AddQuads(texture, 5, 6, 4, 4, 8, a.data());
    for (const Change& c : {Change{"source", texture, 2, 6, 4, 4}, Change{"destination", texture, 2, 2, 4, 4},
                            Change{"colour op", texture, 2, 2, 7, 4}, Change{"alpha op", texture, 2, 2, 7, 2},
                            Change{"texture", other, 2, 2, 7, 2}}) {
        StartRecording();
        particles.AddQuads(c.texture, c.src, c.dest, c.colorOp, c.alphaOp, 4, a.data());
        EXPECT_EQ(CountCalls("DrawIndexedPrimitive("), 1u) << c.name;
        // The pending quads still use `texture`, which is already set on stage 0, so no SetTexture
        // call appears until `other` is drawn.
        EXPECT_EQ(CountCalls("SetTexture("), 0u) << c.name << ": the texture drawn is still the first";
        EXPECT_EQ(CountCalls("SetRenderState(SRCBLEND, "), 1u) << c.name;
    }
    StartRecording();
    particles.Flush();
    // The final Flush draws the quads added with `other` and sets it on stage 0.
    EXPECT_EQ(CountCalls("SetTexture(0, " + static_cast<Resource*>(other)->Tag() + ")"), 1u);
    StartRecording();
    // No texture or fewer than 4 vertices: nothing.
    particles.AddQuads(nullptr, 2, 2, 4, 4, 8, a.data());
    // Three vertices are too few for a quad, so this batch is refused just like the one without a
    // texture.
    particles.AddQuads(texture, 2, 2, 4, 4, 3, a.data());
    EXPECT_EQ(particles.GetPendingCount(), 0u);
    particles.Flush();
    EXPECT_TRUE(Calls().empty()) << "fewer than 4 pending draw nothing";

    particles.End();
    SetQelDebugScreenTextHook(old);
    // The hook receives one line with value 7, matching the draws of this pass: the first Flush,
    // the five draws forced by the changes and the Flush after them.
    EXPECT_EQ(g_ScreenLines, std::vector<std::string>{"0,10 Pati Flu.  %3d 7"});
    EXPECT_EQ(CallsFrom(0), (std::vector<std::string>{"SetRenderState(ALPHABLENDENABLE, 0)",
                                                      "SetRenderState(LIGHTING, 0)", "SetRenderState(ZWRITEENABLE, 1)",
                                                      "SetRenderState(FOGENABLE, 1)", "SetRenderState(CULLMODE, 3)",
                                                      "SetTexture(0, null)"}));
}

TEST_F(ParticleDrawFixture, AFullBufferIsDrawnBeforeTheBatchThatWouldPassIt) {
    QelFxParticleRender particles;
    ASSERT_TRUE(particles.Restore());
    ASSERT_TRUE(particles.Begin());
    // 4095 quads are 16380 vertices, four short of the 16384 the buffer holds.
    const auto most = Quads(4095), two = Quads(2, -1.0f);
    particles.AddQuads(texture, 5, 6, 4, 4, 16380, most.data());
    StartRecording();
    // Adding 8 vertices would reach 16388. The 16380 pending are drawn first (8190 triangles), and
    // then the new 8 become the pending batch.
    particles.AddQuads(texture, 5, 6, 4, 4, 8, two.data());  // 16388 would not fit
    EXPECT_EQ(Backend()->CallsMatching({"Draw"}),
              std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 16380, 0, 8190)"});
    EXPECT_EQ(particles.GetPendingCount(), 8u);
    const auto* v = reinterpret_cast<const QelFxParticleVertex*>(particles.GetVertexBuffer()->Bytes());
    // After the forced draw, the new batch is written from the start of the buffer.
    EXPECT_EQ(v[0].x, -1.0f) << "the batch starts the next draw";

    // A failed lock writes its line and leaves the pending count as it was.
    const std::string r = std::to_string(int32_t(ERR_INVALIDCALL));
    Backend()->QueueCallResult("Lock(vb)", ERR_INVALIDCALL);
    particles.AddQuads(texture, 5, 6, 4, 4, 8, two.data());
    EXPECT_TRUE(log.Has("QelFxParticleRender::ReadyParticleVertex m_pVertexBuffer Lock Failed (" + r + ")"));
    EXPECT_TRUE(log.Has("Function: QelLib::QelFxParticleRender::ReadyParticleVertex"));
    // The failed lock keeps the 8 that were pending and adds nothing.
    EXPECT_EQ(particles.GetPendingCount(), 8u);
    // No vertex at all is refused with its line.
    EXPECT_FALSE(particles.ReadyParticleVertex(0, two.data()));
    EXPECT_TRUE(log.Has("nVertexCount == 0"));
    // More vertices than the buffer holds are never written.
    const auto all = Quads(4097);
    // 4097 quads are 16388 vertices, more than the buffer holds, so the write is refused and the
    // pending count does not change.
    EXPECT_FALSE(particles.ReadyParticleVertex(16388, all.data()));
    EXPECT_EQ(particles.GetPendingCount(), 8u);
    particles.End();
}

TEST_F(ParticleDrawFixture, AnIndexedBatchIsDrawnAtOnceFromTheDynamicIndices) {
    QelFxParticleRender particles;
    ASSERT_TRUE(particles.Restore());
    ASSERT_TRUE(particles.Begin());
    const auto quads = Quads(2);
    const uint16_t indices[9] = {0, 1, 2, 0, 2, 3, 4, 5, 6};
    StartRecording();
    struct Case {
        const char* name;
        BaseTexture* texture;
        uint32_t n, m;
    };
    // A missing texture, 3 vertices, or only 2 indices each make the indexed draw do nothing and
    // record no calls.
    for (const Case& c : {Case{"no texture", nullptr, 8, 9}, Case{"3 vertices", texture, 3, 9},
                          Case{"2 indices", texture, 8, 2}}) {
        particles.DrawIndexed(c.texture, 5, 6, 4, 4, c.n, quads.data(), c.m, indices);
        EXPECT_TRUE(Calls().empty()) << c.name;
    }
    // 9 indices make 3 triangles over the 8 vertices. They are written to the dynamic index
    // buffer, which is set only for this draw.
    particles.DrawIndexed(texture, 5, 8, 4, 4, 8, quads.data(), 9, indices);
    const std::string dynamic = particles.GetDynamicIndexBuffer()->Tag();
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "SetTextureStageState(0, COLOROP, 4)", "SetTextureStageState(0, ALPHAOP, 4)",
                           "SetRenderState(SRCBLEND, 5)", "SetRenderState(DESTBLEND, 8)",
                           "SetTexture(0, " + static_cast<Resource*>(texture)->Tag() + ")",
                           "SetIndices(" + dynamic + ")",
                           "SetStreamSource(0, " + particles.GetVertexBuffer()->Tag() + ", 0, 24)",
                           "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 8, 0, 3)"}));
    const auto* written = reinterpret_cast<const uint16_t*>(particles.GetDynamicIndexBuffer()->Bytes());
    EXPECT_EQ(std::vector<uint16_t>(written, written + 9), std::vector<uint16_t>(indices, indices + 9));
    EXPECT_EQ(particles.GetPendingCount(), 0u);
    // The indexed draw counts as one flush and leaves nothing pending.
    EXPECT_EQ(particles.GetFlushCount(), 1);

    // A dynamic index buffer that cannot be locked: its line, and the batch is not drawn.
    StartRecording();
    // The dynamic index buffer's lock fails: the line is logged, no draw happens and nothing is
    // left pending.
    Backend()->QueueCallResult("Lock(" + dynamic + ")", ERR_INVALIDCALL);
    particles.DrawIndexed(texture, 5, 6, 4, 4, 8, quads.data(), 9, indices);
    EXPECT_TRUE(log.Has("QelFxParticleRender::ReadyParticleIndex m_pDynamicIndexBuffer Lock Failed"));
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive("), 0u);
    EXPECT_EQ(particles.GetPendingCount(), 0u);
    particles.End();
}

// ---- The effect manager's helpers ----

struct FxManagerDeviceFixture : ::testing::Test {
    // `f` is built before the constructor body runs, so its device exists by the time it is
    // published.
    RecordingDeviceFixture f;
    LogCapture log;
    // The recording device is published for the fixture's whole lifetime and cleared when the
    // fixture is destroyed.
    FxManagerDeviceFixture() { QelRender::PublishD3DDevice(f.device); }
    ~FxManagerDeviceFixture() override { QelRender::PublishD3DDevice(nullptr); }
};

TEST_F(FxManagerDeviceFixture, TheManagerMakesRestoresAndDeletesItsThreeHelpers) {
    QelFxManager manager;
    EXPECT_EQ(manager.GetParticleRender(), nullptr);
    ASSERT_TRUE(manager.Init());
    QelFxParticleRender* particles = manager.GetParticleRender();
    QelFxParticleBigBuffer* beams = manager.GetParticleBigBuffer();
    ASSERT_TRUE(particles && beams && manager.GetParticlePool());
    // Init publishes the manager's particle render object as the renderer instance.
    EXPECT_EQ(QelFxParticleRenderer::GetInstance(), particles);
    EXPECT_FALSE(particles->IsReady()) << "made with no buffer; its first pass restores it";
    EXPECT_EQ(particles->GetVertexBuffer(), nullptr);
    EXPECT_TRUE(beams->IsReady());
    // The only two creations in Init are the beam batch's vertex and index buffers; the particle
    // buffers wait for Restore.
    EXPECT_EQ(f.backend->CallsMatching({"Create"}).size(), 2u) << "the two big buffers";

    // Restore gives the particle render object its three buffers.
    ASSERT_TRUE(manager.Restore());
    EXPECT_TRUE(particles->IsReady());
    ASSERT_NE(particles->GetVertexBuffer(), nullptr);

    manager.Invalidate();
    EXPECT_TRUE(!particles->GetVertexBuffer() && !particles->GetQuadIndexBuffer() &&
                !particles->GetDynamicIndexBuffer());
    EXPECT_FALSE(beams->IsReady());
    EXPECT_EQ(beams->GetVertexBatch()->GetVertexBuffer(), nullptr);
    EXPECT_EQ(beams->GetIndexBatch()->GetIndexBuffer(), nullptr);

    // A reset whose vertex batch cannot be made: the answer is false and the batch stays
    // not ready, while the particle buffers came back.
    f.backend->QueueCallResult("CreateVertexBuffer(512, 0x00000008, 0x00000142, 2)", ERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(manager.Restore());
    EXPECT_FALSE(beams->IsReady());
    EXPECT_NE(particles->GetVertexBuffer(), nullptr);
    // With no failure queued, a second Restore brings the beam batch back.
    EXPECT_TRUE(manager.Restore());
    EXPECT_TRUE(beams->IsReady());

    manager.Destroy();
    // Destroy clears the published instance and all three helpers, and logs its line.
    EXPECT_EQ(QelFxParticleRenderer::GetInstance(), nullptr);
    EXPECT_TRUE(!manager.GetParticleRender() && !manager.GetParticleBigBuffer() && !manager.GetParticlePool());
    EXPECT_TRUE(log.Has("[QelFxManager::Destroy]"));
    manager.Destroy();  // again: nothing left to do
}

TEST_F(FxManagerDeviceFixture, AnInitWhoseBigBufferCannotBeMadeKeepsItsHelpers) {
    // The beam batch's index buffer cannot be made, so Init returns false and logs both lines. The
    // three helpers stay made, and the particle render object stays published.
    f.backend->QueueCallResult("CreateIndexBuffer(512, 0x00000008, INDEX16, 2)", ERR_OUTOFVIDEOMEMORY);
    QelFxManager manager;
    EXPECT_FALSE(manager.Init());
    EXPECT_TRUE(log.Has("[QelFxManager::Init] Fx Ray failed Init")) << log.Lines();
    EXPECT_TRUE(log.Has("[QelBigIBuffer::Restore] Failed CreateIndexBuffer"));
    ASSERT_TRUE(manager.GetParticleRender() && manager.GetParticleBigBuffer() && manager.GetParticlePool());
    EXPECT_FALSE(manager.GetParticleBigBuffer()->IsReady());
    EXPECT_EQ(QelFxParticleRenderer::GetInstance(), manager.GetParticleRender());
}

TEST(QelFxParticlePool, ReleaseOnAnEmptyPoolLogsEachTime) {
    LogCapture log;
    QelFxParticlePool pool;
    // Each Release on an empty pool writes the same line, so two calls give two lines.
    pool.Release();
    pool.Release();
    const std::vector<std::string> lines = enginetest::MessagesOf(log.Lines());
    EXPECT_EQ(lines, (std::vector<std::string>{"[QelFxParticlePool::Release]", "[QelFxParticlePool::Release]"}));
    EXPECT_EQ(pool.GetCount(), 0);
    // The pool's map and list both stay empty.
    EXPECT_EQ(pool.GetMapSize() + pool.GetListSize(), 0u);
}

}  // namespace
