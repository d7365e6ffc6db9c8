// Ground particles over a terrain: an indexed quad over flat ground lifted to the ground's top,
// over steep ground laid on it as a decal mesh, each with its indices.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/fx/QelFxParticle.h"
#include "engine/fx/QelFxParticleRenderEntity.h"
#include "engine/terrain/TerrainTestSupport.h"

namespace {

using plat::d3dx::Vector3;
using namespace terraintest;

// A world made current on the render device, its terrain manager on a zone of 2 x 2 patches
// of 4 cells of 5 units (40 by 40 units) whose ground follows `height`.
struct GroundWorld : TerrainFixture {
    QelRender render;
    QelWorld world{u"Ground World"};
    void Open(std::function<float(float, float)> height) {
        zonew::MakeOptions o;
        o.name = u"ground";
        o.rows = o.cols = 2;
        o.cells = 4;
        o.cellSize = 5.0f;
        o.objects = 0;
        o.height = std::move(height);
        WriteZone(o);
        OpenZoneIn(world.GetTerrainSceneMgr(), o);
        ASSERT_TRUE(world.GetTerrainSceneMgr()->GetZone());
        render.SetCurrentWorld(&world);
    }
    ~GroundWorld() override { render.SetCurrentWorld(nullptr); }
};

// A flat particle of 4 x 4 at `at`, through the indexed path; the camera is left out, so the
// vertices stay in world space.
QelFxParticleRenderEntity& Build(QelFxParticleRenderEntity& e, const Vector3& at) {
    e.m_Scale = {1, 1, 1};
    e.m_bModeA = 1;
    e.m_bIndexed = 1;
    QelFxParticleDrawState s;
    s.worldPosition = at;
    s.size[0] = s.size[1] = 4.0f;
    e.BuildParticle(s, nullptr);
    return e;
}

// Over flat ground at height 3 the quad is lifted to the highest of the ground's top and its
// own corners: one below the ground comes up to 3, one above it keeps its height.
TEST_F(GroundWorld, OverFlatGroundTheQuadIsLiftedToTheTop) {
    Open([](float, float) { return 3.0f; });
    struct Case {
        float y, want;
    } cases[] = {{1.0f, 3.0f}, {-20.0f, 3.0f}, {5.0f, 5.0f}};
    for (const Case& c : cases) {
        QelFxParticleRenderEntity e;
        Build(e, {10.0f, c.y, 12.0f});
        ASSERT_EQ(e.GetVertexCount(), 4u) << c.y;
        const float xs[4] = {8, 12, 12, 8}, zs[4] = {14, 14, 10, 10};
        for (int i = 0; i < 4; ++i) {
            const QelFxParticleVertex& v = e.GetVertices()[i];
            EXPECT_NEAR(v.y, c.want, 1e-4f) << c.y << " corner " << i;
            EXPECT_NEAR(v.x, xs[i], 1e-4f) << c.y << " corner " << i;
            EXPECT_NEAR(v.z, zs[i], 1e-4f) << c.y << " corner " << i;
        }
        ASSERT_EQ(e.GetIndexCount(), 6u);
        const uint16_t want[6] = {3, 0, 1, 3, 1, 2};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(e.GetIndices()[i], want[i]);
    }
}

// Over ground that climbs 2 units a unit along x the heights under the quad differ by more
// than 2: the quad becomes a decal mesh on the ground in its place (none of the quad's own
// vertices stay), raised by the particle's height above the ground under its middle, with
// the quad's colour and indices of its own triangles.
TEST_F(GroundWorld, OverSteepGroundTheQuadBecomesADecalMesh) {
    Open([](float x, float) { return 2.0f * x; });
    QelFxParticleRenderEntity e;
    const Vector3 at{20.0f, 45.0f, 20.0f};
    Build(e, at);
    const uint32_t n = e.GetVertexCount();
    ASSERT_GT(n, 4u) << "a decal mesh, not the quad";
    ASSERT_GE(e.GetIndexCount(), 6u);
    ASSERT_EQ(e.GetIndexCount() % 3, 0u);
    for (uint32_t i = 0; i < e.GetIndexCount(); ++i) EXPECT_LT(e.GetIndices()[i], n);
    const float lift = at.y - 2.0f * at.x;
    for (uint32_t i = 0; i < n; ++i) {
        const QelFxParticleVertex& v = e.GetVertices()[i];
        // On the ground, with the decal's small lift above it.
        EXPECT_GE(v.y - lift, 2.0f * v.x - 1e-3f) << "vertex " << i;
        EXPECT_LE(v.y - lift, 2.0f * v.x + 0.5f) << "vertex " << i;
        EXPECT_NEAR(v.x, at.x, 2.0f + 1e-3f) << i;
        EXPECT_NEAR(v.z, at.z, 2.0f + 1e-3f) << i;
        EXPECT_EQ(v.color, 0xFFFFFFFFu) << i;
    }
    // A second particle's decal follows the first one's vertices.
    Build(e, {10.0f, 25.0f, 30.0f});
    EXPECT_GT(e.GetVertexCount(), n + 4u);
    for (uint32_t i = 0; i < e.GetIndexCount(); ++i) EXPECT_LT(e.GetIndices()[i], e.GetVertexCount());
}

}  // namespace
