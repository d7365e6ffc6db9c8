// Decals: the clipping box, the clipping and the fans, the projection onto a vertex grid, the
// flat quad, the draw vertices, the foot-mark textures, the fade and the two draws, and the
// pools the decals come from.
#include "engine/render/QelDecal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/core/EngineTestSupport.h"
#include "engine/render/QelRender.h"
#include "toolsupport/ToolDevice.h"

namespace {

using V = plat::d3dx::Vector3;

const V kUp{0.0f, 1.0f, 0.0f};
const V kX{1.0f, 0.0f, 0.0f};

float Dot4(const float plane[4], const V& p) { return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3]; }

TEST(QelDecal, SetupGivesTheSixPlanesAndTheRadius) {
    auto d = std::make_unique<QelDecal>();
    const V c{10.0f, 5.0f, -20.0f};
    d->Setup(kX, kUp, 6.0f, 8.0f, c, 2.0f);
    // Second axis N x S = (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    EXPECT_FLOAT_EQ(d->secondAxis[2], -1.0f);
    EXPECT_FLOAT_EQ(d->radius, 5.0f);
    EXPECT_EQ(d->vertexCount, 0u);
    struct Case {
        V p;
        int outside;  // the plane the point is outside of, -1 none
    } cases[] = {
        // Each plane keeps the side its normal points to: the right plane (normal S) cuts
        // what lies beyond the left edge, and so on.
        {c, -1},
        {{13.5f, 5.0f, -20.0f}, 1},  // beyond the right edge
        {{6.5f, 5.0f, -20.0f}, 0},   // beyond the left edge
        {{10.0f, 5.0f, -24.5f}, 3},  // beyond the far edge (T is -z)
        {{10.0f, 5.0f, -15.5f}, 2},
        {{10.0f, 2.5f, -20.0f}, 5},  // deeper than D below
        {{10.0f, 7.5f, -20.0f}, 4},  // higher than D above
        {{13.0f, 7.0f, -16.0f}, -1}, // on the corner: inside
    };
    for (const Case& k : cases)
        for (int plane = 0; plane < 6; ++plane)
            EXPECT_EQ(Dot4(d->planes[plane], k.p) < 0.0f, plane == k.outside) << k.p.x << " " << k.p.y << " " << k.p.z << " plane " << plane;
}

TEST(QelDecal, ClippingAgainstOnePlane) {
    const float plane[4] = {-1.0f, 0.0f, 0.0f, 1.0f};  // inside where x <= 1
    const V in[3] = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f}};
    const QelDecal::Pair pairs[3] = {{0.0f, 0.0f}, {1.0f, 2.0f}, {0.0f, 0.0f}};
    V out[QelDecal::kMaxClipPoints];
    QelDecal::Pair outPairs[QelDecal::kMaxClipPoints];
    ASSERT_EQ(QelDecal::ClipPolygon(in, pairs, plane, 3, out, outPairs), 4u) << "a triangle across one plane is a quad";
    EXPECT_FLOAT_EQ(out[1].x, 1.0f);
    EXPECT_FLOAT_EQ(outPairs[1].b, 1.0f) << "the pair interpolated with the same parameter";
    EXPECT_FLOAT_EQ(out[2].x, 1.0f);
    EXPECT_FLOAT_EQ(out[2].z, 1.0f);
    const float all[4] = {0.0f, 0.0f, 1.0f, 5.0f};
    EXPECT_EQ(QelDecal::ClipPolygon(in, pairs, all, 3, out, outPairs), 3u);
    const float none[4] = {0.0f, 0.0f, 1.0f, -5.0f};
    EXPECT_EQ(QelDecal::ClipPolygon(in, pairs, none, 3, out, outPairs), 0u);
}

TEST(QelDecal, APolygonPast1023VerticesIsRefused) {
    auto d = std::make_unique<QelDecal>();
    const V quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    const QelDecal::Pair pairs[4] = {};
    uint32_t added = 0;
    while (d->AddPolygon(4, quad, pairs)) ++added;
    EXPECT_EQ(added, 255u);
    EXPECT_EQ(d->vertexCount, 1020u);
    EXPECT_EQ(d->triangleCount, 510u);
    EXPECT_TRUE(d->AddPolygon(3, quad, pairs)) << "1023 is still within";
    EXPECT_FALSE(d->AddPolygon(3, quad, pairs));
    EXPECT_EQ(d->vertexCount, 1023u);
    // A fan: (f, f + i - 1, f + i).
    EXPECT_EQ(d->drawIndices[0], 0);
    EXPECT_EQ(d->drawIndices[1], 1);
    EXPECT_EQ(d->drawIndices[2], 2);
    EXPECT_EQ(d->drawIndices[3], 0);
    EXPECT_EQ(d->drawIndices[4], 2);
    EXPECT_EQ(d->drawIndices[5], 3);
    EXPECT_EQ(d->drawIndices[6], 4);
}

// A 4 x 4 grid of 1-unit cells at y = 0, vertices of 12 bytes, rows running towards -z as
// the terrain's do.
std::vector<V> FlatGrid() {
    std::vector<V> grid;
    for (int r = 0; r <= 4; ++r)
        for (int c = 0; c <= 4; ++c) grid.push_back({float(c), 0.0f, 4.0f - float(r)});
    return grid;
}

TEST(QelDecal, ProjectionKeepsTrianglesFacingTheNormal) {
    const std::vector<V> grid = FlatGrid();
    auto d = std::make_unique<QelDecal>();
    d->Setup(kX, kUp, 2.0f, 2.0f, {2.0f, 0.0f, 2.0f}, 1.0f);
    EXPECT_TRUE(d->ProjectOnGrid(0, 5, {2.0f, 0.0f, 2.0f}, 0, 4, grid.data(), sizeof(V)));
    EXPECT_GT(d->triangleCount, 0u);
    for (uint32_t i = 0; i < d->vertexCount; ++i) {
        EXPECT_GE(d->positions[i][0], 1.0f - 1e-5f);
        EXPECT_LE(d->positions[i][0], 3.0f + 1e-5f);
    }
    // Looking from below, every triangle faces away.
    auto below = std::make_unique<QelDecal>();
    below->Setup(kX, {0.0f, -1.0f, 0.0f}, 2.0f, 2.0f, {2.0f, 0.0f, 2.0f}, 1.0f);
    below->ProjectOnGrid(0, 5, {2.0f, 0.0f, 2.0f}, 0, 4, grid.data(), sizeof(V));
    EXPECT_EQ(below->triangleCount, 0u);
    // A square farther than the radius from the centre is skipped.
    auto far = std::make_unique<QelDecal>();
    far->Setup(kX, kUp, 2.0f, 2.0f, {20.0f, 0.0f, 2.0f}, 1.0f);
    far->ProjectOnGrid(0, 5, {20.0f, 0.0f, 2.0f}, 0, 4, grid.data(), sizeof(V));
    EXPECT_EQ(far->triangleCount, 0u);
}

TEST(QelDecal, DrawVerticesAreLiftedAndMapped) {
    auto d = std::make_unique<QelDecal>();
    d->SetupFlat(kX, {10.0f, 2.0f, 10.0f}, 4.0f, 2.0f, kUp);
    ASSERT_EQ(d->vertexCount, 4u);
    ASSERT_EQ(d->triangleCount, 2u);
    // C - A + B, C - A - B, C + A - B, C + A + B with A = (2, 0, 0), B = (0, 0, 1).
    const float want[4][3] = {{8, 2, 11}, {8, 2, 9}, {12, 2, 9}, {12, 2, 11}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(d->drawVertices[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(d->drawVertices[i].y, want[i][1] + 0.3f) << i;
        EXPECT_FLOAT_EQ(d->drawVertices[i].z, want[i][2]) << i;
    }
    // u along the side axis, v along N x S = (0, 0, -1).
    EXPECT_FLOAT_EQ(d->drawVertices[0].u, 0.0f);
    EXPECT_FLOAT_EQ(d->drawVertices[2].u, 1.0f);
    EXPECT_FLOAT_EQ(d->drawVertices[0].v, 0.0f);
    EXPECT_FLOAT_EQ(d->drawVertices[1].v, 1.0f);
    d->BuildDrawVertices(0.5f, 0.25f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(d->drawVertices[2].u, 2.5f);
    EXPECT_FLOAT_EQ(d->drawVertices[1].v, 3.25f);
    const uint16_t quad[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d->drawIndices[i], quad[i]);
    // Tilted 90 degrees towards +x: the extents turn about (0, 1, 0) x N.
    auto tilted = std::make_unique<QelDecal>();
    tilted->SetupFlat(kX, {0.0f, 0.0f, 0.0f}, 4.0f, 2.0f, kX);
    float ys[4];
    for (int i = 0; i < 4; ++i) ys[i] = tilted->positions[i][1];
    EXPECT_NEAR(std::abs(ys[0]), 2.0f, 1e-5f) << "the quad now stands up";
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(tilted->positions[i][0], 0.0f, 1e-5f) << i;
}

TEST(QelFootMark, TheTextureFollowsKindAndTerrainFlag) {
    struct Case {
        const char16_t* base;
        bool terrain;
        int32_t kind;
        const char16_t* file;
    } cases[] = {
        {u"a.dds", false, 3, u"a2.dds"}, {u"a.dds", false, 2, u"a1.dds"}, {u"a.dds", false, 5, u"a4.dds"},
        {u"a.dds", false, 1, u"a"},      {u"a.dds", false, 6, u"a"},      {u"a.dds", true, 0, u"a1.dds"},
        {u"a.dds", true, 1, u"a2.dds"},  {u"a.dds", true, 3, u"a"},       {u"x.y.dds", false, 4, u"x.y3.dds"},
        {u"nodot", false, 3, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(QelFootMark::FootMarkFileName(c.base, c.terrain, c.kind), c.file) << c.kind;
    QelFootMark mark;
    EXPECT_EQ(mark.GetFadeFactor(), 0.8f);
    EXPECT_FALSE(mark.SetFootMarkTexture(kX, u"nodot", kUp, false, 3, 1));
    EXPECT_TRUE(mark.SetFootMarkTexture(kX, u"a.dds", kUp, false, 3, 1));
    EXPECT_EQ(mark.GetFadeFactor(), 1.0f);
    EXPECT_EQ(mark.GetLifetime(), 5.0f);
    EXPECT_EQ(mark.GetKind(), 3);
    EXPECT_EQ(mark.GetSide(), 1);
}

TEST(QelDecal, TheFadeOverTheLifetime) {
    QelDecal plain;
    plain.SetTexture(u"mark.dds", 5.0f);
    QelFootMark mark;
    mark.SetTexture(u"foot.dds", 5.0f);  // the plain set-up: the fade factor stays 0.8
    const float alphas[5] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    for (float a : alphas) {
        ASSERT_TRUE(plain.Update(1.0f));
        EXPECT_NEAR(plain.GetAlpha(), a, 1e-6f);
        ASSERT_TRUE(mark.Update(1.0f));
        EXPECT_NEAR(mark.GetAlpha(), a * 0.8f, 1e-6f);
    }
    EXPECT_FALSE(plain.Update(1.0f)) << "expired at the sixth";
    EXPECT_FALSE(mark.Update(1.0f));
    EXPECT_FALSE(plain.IsAlive());
}

TEST(QelDecal, PooledDecalsGoBackToTheirPoolAndHeapDecalsAreDeleted) {
    QelDecalPool<QelFootMark> pool(2);
    QelFootMark* a = pool.Create();
    QelFootMark* b = pool.Create();
    QelFootMark* c = pool.Create();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pool.GetChunkCount(), 2u) << "grown a chunk at a time";
    EXPECT_EQ(pool.GetInUse(), 3u);
    EXPECT_EQ(a->GetPool(), &pool);
    QelDecal::Release(b);
    EXPECT_EQ(pool.GetInUse(), 2u);
    EXPECT_EQ(pool.Create(), b) << "the block is reused";
    auto* heap = new QelDecal;
    EXPECT_EQ(heap->GetPool(), nullptr);
    QelDecal::Release(heap);  // deleted, never put into the pool
    EXPECT_EQ(pool.GetInUse(), 3u);
    pool.SetChunkLimit(2);
    QelFootMark* d = pool.Create();
    ASSERT_NE(d, nullptr) << "the second chunk has a free block";
    EXPECT_EQ(pool.Create(), nullptr) << "no third chunk";
    for (QelDecal* x : {static_cast<QelDecal*>(a), static_cast<QelDecal*>(b), static_cast<QelDecal*>(c), static_cast<QelDecal*>(d)})
        QelDecal::Release(x);
    EXPECT_EQ(pool.GetInUse(), 0u);
}

TEST(QelDecal, TheDrawsRecordOneIndexedCallFromMemory) {
    LogCapture log;
    auto d = std::make_unique<QelDecal>();
    d->SetupFlat(kX, {0.0f, 0.0f, 0.0f}, 2.0f, 2.0f, kUp);
    d->DrawPlain();
    EXPECT_TRUE(log.Has("Invalid Device"));
    tooldevice::ScratchDevice device;
    QelRender::PublishD3DDevice(device.Get());
    device.Backend()->ClearCalls();
    d->SetTexture(u"mark.dds", 4.0f);
    d->Update(1.0f);
    d->Draw();
    d->DrawPlain();
    const std::vector<std::string> calls = device.Backend()->CallsMatching({"SetRenderState", "DrawIndexedPrimitiveUP", "SetTexture"});
    QelRender::PublishD3DDevice(nullptr);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].rfind("SetTexture(0", 0), 0u) << calls[0];
    // Alpha 0.75 over white.
    EXPECT_NE(calls[1].find(std::to_string(0xbfffffffu)), std::string::npos) << calls[1];
    EXPECT_EQ(calls[2].rfind("DrawIndexedPrimitiveUP", 0), 0u) << calls[2];
    EXPECT_NE(calls[2].find("20"), std::string::npos) << "stride 20: " << calls[2];
    EXPECT_EQ(calls[3], calls[2]) << "the plain draw: the call alone";
    QelDecal empty;
    empty.DrawPlain();
}

}  // namespace
