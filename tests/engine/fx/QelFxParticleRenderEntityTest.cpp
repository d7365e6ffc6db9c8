// The quads a particle render entity builds from a particle's draw state, its limits and the
// answers the render queue's particle pass reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/fx/QelFxParticle.h"
#include "engine/fx/QelFxParticleRenderEntity.h"
#include "engine/scene/SceneTestSupport.h"

namespace {

using plat::d3dx::Matrix;
using plat::d3dx::Vector3;
using scenetest::CameraAt;

constexpr float kEps = 1e-3f;

// The view-space point of a world point.
Vector3 Seen(QelCamera& camera, const Vector3& world) {
    Matrix view;
    camera.GetViewMatrix(&view);
    return qelmath::TransformCoord(world, view);
}

// The four corners of quad `q` relative to `centre`.
std::array<Vector3, 4> Corners(const QelFxParticleRenderEntity& e, int q, const Vector3& centre) {
    std::array<Vector3, 4> out;
    for (int i = 0; i < 4; ++i) {
        const QelFxParticleVertex& v = e.GetVertices()[q * 4 + i];
        out[i] = {v.x - centre.x, v.y - centre.y, v.z - centre.z};
    }
    return out;
}

void ExpectCorners(const std::array<Vector3, 4>& got, const std::array<Vector3, 4>& want) {
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(scenetest::Near(got[i], want[i], kEps)) << "corner " << i << ": " << scenetest::Text(got[i])
                                                           << " wanted " << scenetest::Text(want[i]);
}

QelFxParticleDrawState Particle(const Vector3& at, float w, float h) {
    QelFxParticleDrawState s;
    s.worldPosition = at;
    s.size[0] = w;
    s.size[1] = h;
    return s;
}

TEST(QelFxParticleRenderEntity, CameraFacingBillboardsInTheViewPlane) {
    auto camera = CameraAt({3, 4, -20}, {1, 2, 0});
    const Vector3 at{1, 2, 0};
    struct Case {
        const char* what;
        float roll;
        Vector3 scale;
        std::array<Vector3, 4> corners;
    } cases[] = {
        {"plain", 0, {1, 1, 1}, {{{-10, 5, 0}, {10, 5, 0}, {10, -5, 0}, {-10, -5, 0}}}},
        {"scale 2", 0, {2, 2, 2}, {{{-20, 10, 0}, {20, 10, 0}, {20, -10, 0}, {-20, -10, 0}}}},
        // A quarter turn about the view axis: (x, y) becomes (-y, x).
        {"roll 90", 90, {1, 1, 1}, {{{-5, -10, 0}, {-5, 10, 0}, {5, 10, 0}, {5, -10, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelFxParticleRenderEntity e;
        e.m_Scale = c.scale;
        QelFxParticleDrawState s = Particle(at, 20, 10);
        s.roll = c.roll;
        e.BuildParticle(s, camera.get());
        ASSERT_EQ(e.GetVertexCount(), 4u);
        ExpectCorners(Corners(e, 0, Seen(*camera, at)), c.corners);
        const QelFxParticleVertex* v = e.GetVertices();
        EXPECT_EQ(v[0].u, 0.0f);
        EXPECT_EQ(v[2].u, 1.0f);
        EXPECT_EQ(v[2].v, 1.0f);
        EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    }
}

TEST(QelFxParticleRenderEntity, FlatAndUprightModesTurnAboutY) {
    // Seen from straight above, a flat quad shows its x and z; seen from the side an upright
    // one shows its x and y.
    auto above = CameraAt({0, 50, 0.001f}, {0, 0, 0});
    auto side = CameraAt({0, 0, -30}, {0, 0, 0});
    struct Case {
        const char* what;
        bool modeA;
        float roll;
        QelCamera* camera;
    } cases[] = {{"flat", true, 0, above.get()}, {"flat, roll 90", true, 90, above.get()},
                 {"upright", false, 0, side.get()}, {"upright, roll 90", false, 90, side.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelFxParticleRenderEntity e;
        e.m_Scale = {1, 1, 1};
        e.m_bModeA = c.modeA;
        e.m_bModeB = !c.modeA;
        QelFxParticleDrawState s = Particle({0, 0, 0}, 20, 10);
        s.roll = c.roll;
        e.BuildParticle(s, c.camera);
        ASSERT_EQ(e.GetVertexCount(), 4u);
        // Back to world space: the turn is about the world's y axis in both modes.
        Matrix view, inverse;
        c.camera->GetViewMatrix(&view);
        plat::d3dx::MatrixInverse(&inverse, nullptr, &view);
        std::array<Vector3, 4> world;
        for (int i = 0; i < 4; ++i) {
            const QelFxParticleVertex& v = e.GetVertices()[i];
            world[i] = qelmath::TransformCoord({v.x, v.y, v.z}, inverse);
        }
        if (c.modeA) {
            // Corners (+-10, 0, +-5); a turn about y by 90 puts the long side along z.
            for (const Vector3& p : world) EXPECT_NEAR(p.y, 0.0f, kEps);
            const float spanX = std::fabs(world[0].x - world[1].x) + std::fabs(world[0].x - world[3].x);
            EXPECT_NEAR(spanX, c.roll == 0 ? 20.0f : 10.0f, kEps);
        } else {
            // Upright: the y extent is the height whatever the roll about y.
            EXPECT_NEAR(world[0].y - world[3].y, 10.0f, kEps);
            const float spanX = std::fabs(world[0].x - world[1].x);
            EXPECT_NEAR(spanX, c.roll == 0 ? 20.0f : 0.0f, kEps);
        }
    }
}

TEST(QelFxParticleRenderEntity, TextureRectangleRules) {
    auto camera = CameraAt({0, 0, -30}, {0, 0, 0});
    struct Case {
        int mode;  // 0 billboard, 1 flat, 2 upright
        float rect[4];
        float want[4];
    } cases[] = {
        {0, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {0, {0.25f, 0.5f, 0.75f, 1.0f}, {0.25f, 0.5f, 0.75f, 1.0f}},
        {1, {0.25f, 0.5f, 0.75f, 1.0f}, {0.25f, 0.5f, 0.75f, 1.0f}},
        {2, {0.25f, 0.5f, 0.75f, 1.0f}, {0.25f, 0.5f, 0.75f, 1.0f}},
        // An extent of 1 or more in u gives the whole texture in both modes.
        {1, {0.5f, 0.5f, 1.5f, 0.75f}, {0, 0, 1, 1}},
        {2, {0.0f, 0.25f, 1.0f, 0.5f}, {0, 0, 1, 1}},
        {0, {0.0f, 0.25f, 1.0f, 0.5f}, {0, 0.25f, 1, 0.5f}},
    };
    for (const Case& c : cases) {
        QelFxParticleRenderEntity e;
        e.m_bModeA = c.mode == 1;
        e.m_bModeB = c.mode == 2;
        QelFxParticleDrawState s = Particle({0, 0, 0}, 2, 2);
        std::copy(c.rect, c.rect + 4, s.texRect);
        e.BuildParticle(s, camera.get());
        const QelFxParticleVertex* v = e.GetVertices();
        EXPECT_EQ(v[0].u, c.want[0]) << c.mode;
        EXPECT_EQ(v[0].v, c.want[1]) << c.mode;
        EXPECT_EQ(v[2].u, c.want[2]) << c.mode;
        EXPECT_EQ(v[2].v, c.want[3]) << c.mode;
        EXPECT_EQ(v[1].u, c.want[2]) << c.mode;
        EXPECT_EQ(v[3].v, c.want[3]) << c.mode;
    }
}

TEST(QelFxParticleRenderEntity, VelocityAlignment) {
    // Looking along +z from z = -10: the view only moves points by 10 along z.
    auto camera = CameraAt({0, 0, -10}, {0, 0, 0});
    const float r = std::sqrt(0.5f);
    struct Case {
        const char* what;
        bool keep;
        Vector3 velocity;
        Vector3 corner0;
    } cases[] = {
        // The quad's height runs along the velocity seen across the view direction.
        {"aligned", false, {1, 0, 1}, {5, -10, 10}},
        {"keeps the velocity", true, {1, 0, 1}, {5 * r, -10, 10 + 5 * r}},
        // Straight up is the unaligned quad.
        {"upward", false, {0, 1, 0}, {-10, 5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelFxParticleRenderEntity e;
        e.m_Scale = {1, 1, 1};
        e.m_bAlignToVelocity = 1;
        e.m_bKeepVelocity = c.keep;
        QelFxParticleDrawState s = Particle({0, 0, 0}, 20, 10);
        s.velocity = c.velocity;
        e.BuildParticle(s, camera.get());
        const QelFxParticleVertex& v = e.GetVertices()[0];
        EXPECT_TRUE(scenetest::Near({v.x, v.y, v.z}, c.corner0, kEps)) << scenetest::Text({v.x, v.y, v.z});
    }
}

TEST(QelFxParticleRenderEntity, ColourPacking) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float r, g, b, a;
        uint32_t want;
    } cases[] = {
        {1, 1, 1, 1, 0xFFFFFFFFu},   {2, -1, 0, 5, 0xFFFF0000u},    {0.5f, 0.25f, 0.1f, 0.5f, 0x8080401Au},
        {nan, 1, 1, 1, 0xFF00FFFFu}, {1, 1, 1, nan, 0x00FFFFFFu},   {nan, nan, nan, nan, 0u},
    };
    auto camera = CameraAt({0, 0, -10}, {0, 0, 0});
    for (const Case& c : cases) {
        QelFxParticleRenderEntity e;
        QelFxParticleDrawState s = Particle({0, 0, 0}, 1, 1);
        s.colour[0] = c.r, s.colour[1] = c.g, s.colour[2] = c.b;
        s.alpha = c.a;
        e.BuildParticle(s, camera.get());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(e.GetVertices()[i].color, c.want) << std::hex << c.want;
    }
}

TEST(QelFxParticleRenderEntity, ArraysGrowAndStopAtTheirLimits) {
    QelFxParticleRenderEntity e;
    EXPECT_EQ(e.GetVertexCapacity(), 64u);
    for (int i = 0; i < 16; ++i) ASSERT_NE(e.AddQuad(), nullptr);
    EXPECT_EQ(e.GetVertexCapacity(), 64u);
    // The 65th vertex.
    ASSERT_NE(e.AddQuad(), nullptr);
    EXPECT_EQ(e.GetVertexCapacity(), 128u);

    // No more vertices than the renderer's vertex buffer holds.
    while (e.GetVertexCount() < QelFxParticleRenderEntity::kMaxVertices) ASSERT_NE(e.AddQuad(), nullptr);
    EXPECT_EQ(e.AddQuad(), nullptr);
    EXPECT_EQ(e.AddVertex(), nullptr);
    EXPECT_EQ(e.GetVertexCount(), 16384u);
    auto camera = CameraAt({0, 0, -10}, {0, 0, 0});
    e.BuildParticle(Particle({0, 0, 0}, 1, 1), camera.get());
    EXPECT_EQ(e.GetVertexCount(), 16384u);

    // The index list stops at 24576 entries.
    static const uint16_t six[6] = {3, 0, 1, 3, 1, 2};
    std::vector<uint16_t> many(QelFxParticleRenderEntity::kMaxIndices - 6, 1);
    e.AddIndices(uint32_t(many.size()), many.data(), 0);
    e.AddIndices(6, six, 100);
    EXPECT_EQ(e.GetIndexCount(), 24576u);
    EXPECT_EQ(e.GetIndices()[24570], 103);
    e.AddIndices(6, six, 0);
    EXPECT_EQ(e.GetIndexCount(), 24576u);
}

TEST(QelFxParticleRenderEntity, GroundQuadsWithoutTerrainKeepTheirPlaceAndGetIndices) {
    auto camera = CameraAt({0, 30, -30}, {0, 0, 0});
    QelFxParticleRenderEntity flat, ground;
    for (QelFxParticleRenderEntity* e : {&flat, &ground}) {
        e->m_Scale = {1, 1, 1};
        e->m_bModeA = 1;
    }
    ground.m_bIndexed = 1;
    for (const Vector3& at : {Vector3{0, 0, 0}, Vector3{5, 1, 5}}) {
        flat.BuildParticle(Particle(at, 4, 4), camera.get());
        ground.BuildParticle(Particle(at, 4, 4), camera.get());
    }
    ASSERT_EQ(ground.GetVertexCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        const QelFxParticleVertex &a = flat.GetVertices()[i], &b = ground.GetVertices()[i];
        EXPECT_TRUE(scenetest::Near(Vector3{a.x, a.y, a.z}, Vector3{b.x, b.y, b.z}, kEps)) << i;
    }
    ASSERT_EQ(ground.GetIndexCount(), 12u);
    const uint16_t want[12] = {3, 0, 1, 3, 1, 2, 7, 4, 5, 7, 5, 6};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ground.GetIndices()[i], want[i]);
    EXPECT_EQ(flat.GetIndexCount(), 0u);
}

TEST(QelFxParticleRenderEntity, TheQueuesGetters) {
    QelFxParticleRenderEntity e;
    e.m_nSrcBlend = 5, e.m_nDestBlend = 2, e.m_nColorOp = 4, e.m_nAlphaOp = 3;
    EXPECT_EQ(e.GetType(), 15);
    EXPECT_EQ(e.GetCellCount(), 0u);
    EXPECT_EQ(e.GetTextureId(), 0u);
    EXPECT_EQ(e.GetBlendKind(), 0);
    e.m_bIndexed = 1;
    EXPECT_EQ(e.GetBlendKind(), 1);
    uint32_t keys[4];
    e.GetSortKeys(keys);
    EXPECT_EQ(keys[0], 5u);
    EXPECT_EQ(keys[1], 2u);
    EXPECT_EQ(keys[2], 4u);
    EXPECT_EQ(keys[3], 3u);
    e.AddQuad();
    EXPECT_EQ(e.GetVertexCount(), 4u);
}

}  // namespace

#include "engine/fx/QelFxParticleRender.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelFxTxtr.h"
#include "platform/render/RenderTestDevice.h"

namespace {

// Through the landed particle pass: an entity without texture is skipped, batched quads are
// drawn at the flush and a ground batch after it, with its indices.
TEST(QelFxParticleRenderEntityPass, TheQueueDrawsBatchesAndGroundBatchesInTheirOrder) {
    RecordingDeviceFixture device;
    QelRender render;
    struct PassDevice {
        explicit PassDevice(plat::d3d::Device* d) { QelRender::PublishD3DDevice(d); }
        ~PassDevice() { QelRender::PublishD3DDevice(nullptr); }
    } published(device.device);
    QelFxParticleRender renderer;
    ASSERT_TRUE(renderer.Restore());
    QelFxParticleRenderer::Publish(&renderer);
    // An effect texture holding a device texture, as a loaded one does.
    struct HeldTexture : QelFxTxtr {
        explicit HeldTexture(plat::d3d::BaseTexture* t) { texture_ = t; }
        ~HeldTexture() override { texture_ = nullptr; }
    };
    plat::d3d::Texture* made = nullptr;
    ASSERT_FALSE(plat::d3d::Failed(
        device.device->CreateTexture(4, 4, 1, 0, plat::d3d::FMT_A8R8G8B8, plat::d3d::POOL_MANAGED, &made, nullptr)));
    HeldTexture texture(made);
    auto camera = CameraAt({0, 0, -30}, {0, 0, 0});
    QelFxParticleRenderEntity batched, bare, ground;
    for (QelFxParticleRenderEntity* e : {&batched, &bare, &ground}) {
        e->m_nSrcBlend = 5, e->m_nDestBlend = 2, e->m_nColorOp = 4, e->m_nAlphaOp = 4;
        e->m_pTexture = e == &bare ? nullptr : &texture;
        e->m_bIndexed = e == &ground;
        for (const Vector3& at : {Vector3{0, 0, 0}, Vector3{4, 0, 0}}) e->BuildParticle(Particle(at, 2, 2), camera.get());
    }
    EXPECT_EQ(bare.GetCellCount(), 0u);
    EXPECT_EQ(batched.GetCellCount(), 1u);
    scenetest::RecordingQueue queue;
    for (QelFxParticleRenderEntity* e : {&ground, &bare, &batched}) queue.AddParticleEntity(e);
    // The first frame after a restore only gets the renderer ready.
    if (renderer.Begin()) renderer.End();
    device.backend->ClearCalls();
    queue.RenderOthers(camera.get());
    const std::vector<std::string> draws = device.backend->CallsMatching({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 2u) << ::testing::PrintToString(device.backend->Calls());
    // 8 vertices, 4 triangles each: the quads first, the ground batch after the flush.
    EXPECT_NE(draws[0].find("8, 0, 4)"), std::string::npos) << draws[0];
    EXPECT_NE(draws[1].find("8, 0, 4)"), std::string::npos) << draws[1];
    EXPECT_EQ(ground.GetIndexCount(), 0u) << "drawn once";
    QelFxParticleRenderer::Withdraw(&renderer);
    made->Release();
}

}  // namespace
