// The render paths: what each writes into the display list and draws, the colour packing,
// the jitter, the world-position rule, the orientation table and the blend modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/frk/FrkParticleEmitter.h"
#include "engine/frk/FrkParticleRender.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/Particle.h"
#include "engine/particles/frkLL.h"
#include "engine/frk/FrkTestSupport.h"
#include "platform/crt/Random.h"

namespace {

using namespace frkeng;
using plat::d3dx::Matrix;
using plat::d3dx::Vector3;

// Layout of one vertex as read back from the display list: position, packed colour, then texture
// coordinates. That is 24 bytes, which matches the stride in the unbind call and the 65532 * 24
// write offset below.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// One emitter's glue and render path around a definition, with particles the test fills.
class FrkRenderTest : public FrkFixture {
protected:
    // The emitter and the glue both point at this definition once SetUp has run, so edits to def
    // in a test reach the render path.
    EmitterDef def = psb::DefaultDef();
    PEmitter emitter{};
    FrkParticleEmitter glue;
    QelFrkNode node{u"node"};
    // Eight particles cover every table below; each test adds only the few it names.
    std::vector<Particle> particles = std::vector<Particle>(8);

    // Each particle gets size 2 and all colour channels 1, which gives a half extent of 1 and a
    // packed colour of 0xFFFFFFFF in the vertex tests. BeginScene comes before any draw, and
    // ClearCalls makes later call counts see only the test's own calls.
    void SetUp() override {
        FrkFixture::SetUp();
        emitter.definition = &def;
        glue.m_pEmitter = &emitter;
        glue.m_pDefinition = &def;
        glue.m_pOwnerNode = &node;
        for (Particle& p : particles) {
            p = Particle{};
            p.size = 2.0f;
            for (float& c : p.colour) c = 1.0f;
        }
        Device().GetDevice()->BeginScene();
        Backend()->ClearCalls();
    }
    // EndScene pairs with the BeginScene in SetUp. The glue's current render path is deleted here
    // because Path hands it to the glue.
    void TearDown() override {
        Device().GetDevice()->EndScene();
        delete glue.m_pRender;
        glue.m_pRender = nullptr;
        FrkFixture::TearDown();
    }
    // Replaces the glue's render path with a new one of the given kind and deletes the old one.
    // The returned pointer is valid until the next Path call or TearDown.
    FrkParticleRender* Path(int32_t kind) {
        delete glue.m_pRender;
        glue.m_pRender = FrkCreateRender(kind, &glue);
        return glue.m_pRender;
    }
    // Locks the whole vertex buffer and copies count vertices from its start. It therefore reads
    // what a path wrote only if the list count was reset to 0 before that path added.
    std::vector<Vertex> Written(size_t count) {
        FrkGeomDisplayList* list = GetFrkGeomDisplayList();
        void* data = nullptr;
        EXPECT_EQ(list->m_pVBDx->Lock(0, 0, &data, 0), plat::d3d::OK);
        std::vector<Vertex> out(count);
        std::memcpy(out.data(), data, count * sizeof(Vertex));
        list->m_pVBDx->Unlock();
        return out;
    }
};

// Compares position only; colour and texture coordinates are checked separately.
void ExpectNear(const Vertex& v, const Vector3& want) {
    EXPECT_NEAR(v.x, want.x, 1e-5f);
    EXPECT_NEAR(v.y, want.y, 1e-5f);
    EXPECT_NEAR(v.z, want.z, 1e-5f);
}

TEST_F(FrkRenderTest, EachPathDrawsWhatItsTableSays) {
    struct Case {
        int32_t kind;
        int particles;
        uint32_t vertices;
        const char* draw;  // null: nothing drawn and the stream unbound
    };
    // Vertices per particle: 4 for kinds 0, 1 and 2, 3 for kind 3, 1 for kind 4. Kind 2 strips
    // give vertices minus 2 triangles (8 to 6). A single kind 2 particle draws nothing and only
    // unbinds stream 0.
    const Case cases[] = {
        {2, 1, 4, nullptr},
        {2, 2, 8, "DrawIndexedPrimitive(TRIANGLESTRIP, 0, 0, 8, 0, 6)"},
        {3, 1, 3, "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 1)"},
        {4, 1, 1, "DrawIndexedPrimitive(POINTLIST, 0, 0, 1, 0, 1)"},
        {0, 2, 8, "DrawIndexedPrimitive(TRIANGLESTRIP, 0, 0, 8, 0, 10)"},
        {1, 1, 4, "DrawIndexedPrimitive(TRIANGLESTRIP, 0, 0, 4, 0, 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        FrkParticleRender* path = Path(c.kind);
        // A return of 0 means the particle was written; -1 means it was refused.
        for (int i = 0; i < c.particles; ++i) ASSERT_EQ(path->AddParticle(&emitter, &particles[size_t(i)]), 0);
        EXPECT_EQ(uint32_t(path->m_nBatchVertices), c.vertices);
        // Clearing here makes the counts below see only what Flush issued.
        Backend()->ClearCalls();
        path->Flush();
        // Flush closes the batch, which shows as a start of -1.
        EXPECT_EQ(path->m_nBatchStart, -1);
        if (c.draw) {
            EXPECT_EQ(CountCalls(c.draw), 1u);
        } else {
            EXPECT_EQ(CountCalls("DrawIndexedPrimitive"), 0u);
            EXPECT_EQ(CountCalls("SetStreamSource(0, null, 0, 24)"), 1u);
        }
        // Every flush, drawing or not, turns depth writes off once and back on once.
        EXPECT_EQ(CountCalls("SetRenderState(ZWRITEENABLE, 0)"), 1u);
        EXPECT_EQ(CountCalls("SetRenderState(ZWRITEENABLE, 1)"), 1u);
        // Resets the list so the next kind writes from vertex 0 again.
        GetFrkGeomDisplayList()->ResetCount();
    }
}

TEST_F(FrkRenderTest, VerticesOfEachPathFromTheAxes) {
    // Identity view (no camera): A1 = up (0,1,0), A2 = right (1,0,0), A3 = forward.
    particles[0].position[0] = 1.0f;
    particles[0].position[1] = 2.0f;
    particles[0].position[2] = 3.0f;
    // Moving the node by 10 on x moves the centre from the particle's (1,2,3) to (11,2,3).
    node.SetPosition(10.0f, 0.0f, 0.0f);
    node.UpdateTransform();
    const Vector3 c{11.0f, 2.0f, 3.0f};
    const float h = 1.0f;  // size 2 x dimension 1 x 0.5
    // p runs along the right axis A2 and q along the up axis A1, each with length h.
    const Vector3 p{h, 0, 0}, q{0, h, 0};
    // Returns a + k * b; with k = -1 it subtracts.
    auto add = [](Vector3 a, Vector3 b, float k = 1.0f) { return Vector3{a.x + k * b.x, a.y + k * b.y, a.z + k * b.z}; };
    struct Case {
        int32_t kind;
        std::vector<Vector3> want;
    };
    const float k = 0.7071f;
    // Kind 0 is a diamond: up, left, right, down. Kind 1 is a square turned 45 degrees, where
    // |p+q| = 1.414 and 0.7071 brings each corner back to distance h = 1. Kind 2 repeats its edge
    // pair. Kind 3 is a triangle: its q offsets (0.577, -0.288, -0.288) and p offsets (0, -0.5,
    // 0.5) both sum to about 0, so the centroid is c.
    const Case cases[] = {
        {0, {add(c, q), add(c, p, -1), add(c, p), add(c, q, -1)}},
        {1, {add(c, add(p, q, -1), k), add(c, add(p, q), -k), add(c, add(p, q), k), add(c, add(q, p, -1), k)}},
        {2, {add(c, p), add(c, p, -1), add(c, p), add(c, p, -1)}},
        {3, {add(c, q, 0.577f), add(add(c, p, -0.5f), q, -0.288f), add(add(c, p, 0.5f), q, -0.288f)}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.kind);
        FrkParticleRender* path = Path(cs.kind);
        Matrix view;
        const FrkAxes axes = FrkOrientationAxes(0, *plat::d3dx::MatrixIdentity(&view), emitter.world);
        path->SetAxes(axes.a1, axes.a2, axes.a3);
        ASSERT_EQ(path->AddParticle(&emitter, &particles[0]), 0);
        path->Flush();
        // Reads only as many vertices as the kind writes for one particle.
        const std::vector<Vertex> v = Written(cs.want.size());
        for (size_t i = 0; i < cs.want.size(); ++i) ExpectNear(v[i], cs.want[i]);
        // White channels with the definition's multipliers pack to all bits set.
        EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
        GetFrkGeomDisplayList()->ResetCount();
    }
}

TEST_F(FrkRenderTest, ColourChannelsWrapAndNaNOrHugeGiveZero) {
    struct Case {
        float value;
        uint32_t want;
    };
    // Channels wrap modulo 256 and truncate: 1.2 * 255 = 306 gives 306 - 256 = 50, 127.5 gives
    // 127, and -1 gives 255. NaN, infinities and values of magnitude 1e20 all pack to 0.
    const Case cases[] = {{1.2f * 255.0f, 50},  {1.0f * 255.0f, 255}, {0.5f * 255.0f, 127},
                          {-1.0f, 255},         {std::nanf(""), 0},   {1e20f, 0},
                          {-1e20f, 0},          {std::numeric_limits<float>::infinity(), 0}};
    for (const Case& c : cases) EXPECT_EQ(FrkPackChannel(c.value), c.want) << c.value;
    const float colour[4] = {1.2f, 0.0f, 1.0f, 1.0f};
    const float mult[4] = {1, 1, 1, 1};
    // Colour (1.2, 0, 1, 1) packs as bytes FF 32 00 FF. Channel 3 goes to the top byte, channel 0
    // (wrapped to 50 = 0x32) to the next, then channel 1, then channel 2.
    EXPECT_EQ(FrkPackColour(colour, mult), 0xFF3200FFu);
}

TEST_F(FrkRenderTest, JitterMovesTheParticleByItsDistance) {
    FrkParticleRender* path = Path(0);
    // AddParticle writes the jitter into the particle's own position, so the test reads it back
    // from the particle.
    particles[0].extra = 0.0f;
    path->AddParticle(&emitter, &particles[0]);
    EXPECT_EQ(particles[0].position[0], 0.0f);
    EXPECT_EQ(particles[0].position[1], 0.0f);
    particles[1].extra = 0.25f;
    path->AddParticle(&emitter, &particles[1]);
    // A jitter of 0.25 moves the particle from the origin by exactly that distance, in whatever
    // direction the random draw gives.
    const float moved = std::hypot(particles[1].position[0], particles[1].position[1], particles[1].position[2]);
    EXPECT_NEAR(moved, 0.25f, 1e-6f);
    path->Flush();
}

TEST_F(FrkRenderTest, WorldPositionKeepsTheBirthPlace) {
    // The point path writes one vertex per particle, so vertex 0 holds the particle's x directly.
    FrkParticleRender* path = Path(4);
    for (bool world : {true, false}) {
        SCOPED_TRACE(world);
        glue.m_bWorldPosition = world;
        // Clearing host makes the particle count as unborn at the start of each run.
        particles[0].host = {};
        node.SetPosition(1.0f, 0.0f, 0.0f);
        node.UpdateTransform();
        path->AddParticle(&emitter, &particles[0]);
        path->Flush();
        GetFrkGeomDisplayList()->ResetCount();
        node.SetPosition(5.0f, 0.0f, 0.0f);
        node.UpdateTransform();
        path->AddParticle(&emitter, &particles[0]);
        path->Flush();
        // With world position set, the particle stays where the node was on its first add (x = 1).
        // Without it, the particle follows the node to x = 5.
        EXPECT_EQ(Written(1)[0].x, world ? 1.0f : 5.0f);
        GetFrkGeomDisplayList()->ResetCount();
    }
}

TEST_F(FrkRenderTest, DisplayListLimitRefusesWhatWouldNotFit) {
    FrkParticleRender* path = Path(0);
    FrkGeomDisplayList* list = GetFrkGeomDisplayList();
    // A diamond needs 4 vertices: 65533 + 4 = 65537 passes the 65536 limit and is refused.
    list->m_nVertexCount = 65533;
    EXPECT_EQ(path->AddParticle(&emitter, &particles[0]), -1);
    list->m_nVertexCount = 65532;
    // Moves the write pointer to vertex 65532, so the accepted diamond lands in the last four
    // slots of the buffer.
    ASSERT_TRUE(list->Lock());
    list->m_pWrite += size_t(65532) * 24;
    EXPECT_EQ(path->AddParticle(&emitter, &particles[0]), 0);
    // 65532 + 4 fills the list exactly; the next diamond is refused.
    EXPECT_EQ(list->m_nVertexCount, 65536);
    EXPECT_EQ(path->AddParticle(&emitter, &particles[1]), -1);
    list->ResetCount();
    // Closes the batch left open by the accepted diamond, whose vertices the reset count no longer
    // holds.
    path->m_nBatchStart = -1;
    // Without an owner nothing is added.
    FrkDiamondRender orphan(nullptr);
    EXPECT_EQ(orphan.AddParticle(&emitter, &particles[0]), -1);
}

TEST_F(FrkRenderTest, RibbonsLongerThanAQuarterOfTheListDraw) {
    FrkParticleRender* path = Path(2);
    // 5000 ribbon particles at 4 vertices each give 20000 vertices, more than 65536 / 4 = 16384.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(path->AddParticle(&emitter, &particles[0]), 0);
    EXPECT_EQ(path->m_nBatchVertices, 20000);
    path->Flush();
    // 20000 strip vertices give 19998 triangles in one draw.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(TRIANGLESTRIP, 0, 0, 20000, 0, 19998)"), 1u);
}

// A path adding an emitter's whole list writes what adding its particles one by one writes:
// the same bytes, batch, jitter draws and birth marks, up to a display list that fills on the
// way.
TEST_F(FrkRenderTest, WholeListAddsWhatEachParticleAdds) {
    frkLL* list = nullptr;
    ASSERT_EQ(frkLLCreate(&list, "LclParticles", nullptr), 0);
    emitter.particles = list;
    // These edits make the rotation offset, the dimension and the second colour multiplier differ
    // from the defaults, so both add routes must apply them.
    def.rotationOffset[0] = 30.0f;
    def.dimension[0] = 1.5f;
    def.colourMultiplier[1] = 0.5f;
    node.SetPosition(3.0f, -1.0f, 2.0f);
    node.UpdateTransform();
    // Spinning and still, jittered and not, with colours and sizes of their own.
    auto fill = [this](std::vector<Particle>& ps) {
        for (size_t i = 0; i < ps.size(); ++i) {
            Particle& p = ps[i] = Particle{};
            p.position[0] = float(i);
            p.position[1] = 0.5f * float(i);
            p.size = 1.0f + 0.25f * float(i);
            // Every third particle does not spin, and every odd one is jittered by 0.125.
            p.angle = i % 3 == 0 ? 0.0f : 0.1f * float(i);
            p.extra = i % 2 ? 0.125f : 0.0f;
            p.colour[0] = 0.1f * float(i);
            p.colour[1] = p.colour[2] = p.colour[3] = 1.0f;
        }
    };
    struct Case {
        int32_t kind;
        bool worldPosition;
        int32_t startCount;  // vertices already in the display list
    };
    // The last three cases start near the 65536 limit, so only part of the list fits. From 65516,
    // 20 free vertices fit five diamonds. From 65531, five points fit. From 65529, seven free
    // vertices fit one 4-vertex ribbon particle.
    const Case cases[] = {{0, false, 0}, {1, true, 0},     {2, false, 0},    {3, true, 0},
                          {4, false, 0}, {0, false, 65516}, {4, true, 65531}, {2, false, 65529}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " world " << c.worldPosition << " from "
                                        << c.startCount);
        glue.m_bWorldPosition = c.worldPosition;
        struct Result {
            std::vector<Particle> particles = std::vector<Particle>(8);
            std::vector<uint8_t> bytes;
            int32_t start = 0, vertices = 0, indices = 0, triangles = 0, count = 0;
        } each, whole;
        // Each run refills its own eight particles and links them into the emitter's list, so both
        // runs start from identical particles.
        for (Result* r : {&each, &whole}) {
            fill(r->particles);
            for (Particle& p : r->particles) frkLLInsert(list, &p, kFrkInsertBack);
            FrkParticleRender* path = Path(c.kind);
            FrkGeomDisplayList* display = GetFrkGeomDisplayList();
            display->ResetCount();
            display->m_nVertexCount = c.startCount;
            ASSERT_TRUE(display->Lock());
            // The write pointer must match the preset count so new vertices land after the
            // pretended contents.
            display->m_pWrite += size_t(c.startCount) * path->GetShape().stride;
            // The same seed before both runs makes the jitter draws match.
            plat::CrtSrand(7);
            if (r == &whole) {
                path->AddParticles(&emitter);
            } else {
                for (Particle& p : r->particles) path->AddParticle(&emitter, &p);
            }
            // The batch counters and the list count are captured before Unlock and before the
            // reset below clears them.
            r->start = path->m_nBatchStart;
            r->vertices = path->m_nBatchVertices;
            r->indices = path->m_nBatchIndices;
            r->triangles = path->m_nTriangles;
            r->count = display->m_nVertexCount;
            display->Unlock();
            const size_t stride = path->GetShape().stride;
            void* data = nullptr;
            ASSERT_EQ(display->m_pVBDx->Lock(0, 0, &data, 0), plat::d3d::OK);
            const uint8_t* from = static_cast<const uint8_t*>(data) + size_t(c.startCount) * stride;
            // Keeps only the bytes this run added, from startCount up to the final count.
            r->bytes.assign(from, from + size_t(r->count - c.startCount) * stride);
            display->m_pVBDx->Unlock();
            display->ResetCount();
            // Resetting the batch and unlinking the particles leaves the list empty and the path
            // closed for the next run.
            path->m_nBatchStart = -1;
            for (Particle& p : r->particles) frkLLUnlink(list, &p);
        }
        // Requiring some output keeps the byte comparison from passing on two empty runs.
        EXPECT_GT(whole.vertices, 0);
        EXPECT_EQ(whole.bytes, each.bytes);
        EXPECT_EQ(whole.start, each.start);
        EXPECT_EQ(whole.vertices, each.vertices);
        EXPECT_EQ(whole.indices, each.indices);
        EXPECT_EQ(whole.triangles, each.triangles);
        EXPECT_EQ(whole.count, each.count);
        for (size_t i = 0; i < each.particles.size(); ++i) {
            // The 12 bytes are the three position floats, which hold the jitter; host holds the
            // birth mark.
            EXPECT_EQ(std::memcmp(whole.particles[i].position, each.particles[i].position, 12), 0) << i;
            EXPECT_EQ(std::memcmp(&whole.particles[i].host, &each.particles[i].host, sizeof(Particle::Host)), 0) << i;
        }
    }
    // The list is detached from the emitter before it is destroyed.
    emitter.particles = nullptr;
    frkLLDestroy(&list);
}

TEST(FrkOrientation, TableOfModes) {
    Matrix view;
    plat::d3dx::MatrixIdentity(&view);
    view._12 = 0.0f;
    // Rows of this world matrix are (0,1,0), (0,0,1) and (1,0,0), so each mode's axes show which
    // rows it takes.
    float m[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        uint32_t flags;
        Vector3 a1, a2, a3;
    };
    // Flag 0x8 takes the world rows in the order 1, 0, 2; 0x10 takes them as 1, 2, 0. Flags 0x20,
    // 0x40, 0x800000 and 0 give the identity view's up, right and forward. When 0x8 and 0x10 are
    // both set, 0x8 decides.
    const Case cases[] = {
        {0x8, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
        {0x10, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {0x20, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {0x40, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {0x800000, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {0x1000000, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}},
        {0x2000000, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {0x8 | 0x10, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const FrkAxes a = FrkOrientationAxes(c.flags, view, m);
        for (auto [got, want] : {std::pair{a.a1, c.a1}, {a.a2, c.a2}, {a.a3, c.a3}}) {
            EXPECT_FLOAT_EQ(got.x, want.x);
            EXPECT_FLOAT_EQ(got.y, want.y);
            EXPECT_FLOAT_EQ(got.z, want.z);
        }
    }
    // Velocity aligned: along the velocity, across it in the view.
    const float velocity[3] = {0, 3, 0};
    // A velocity of length 3 along y comes out as a unit first axis along y.
    const FrkAxes v = FrkVelocityAxes(velocity, view);
    EXPECT_FLOAT_EQ(v.a1.y, 1.0f);
    EXPECT_FLOAT_EQ(v.a2.x, 1.0f);
    // Facing the emitter: the third axis points from the emitter to the particle.
    const float particle[3] = {0, 0, 5}, at[3] = {0, 0, 0};
    // The particle sits 5 along z from the emitter, and the result is a unit axis along z.
    EXPECT_FLOAT_EQ(FrkFacingAxes(particle, at).a3.z, 1.0f);
}

TEST_F(FrkRenderTest, BlendModesSetTheirStates) {
    using namespace plat::d3d;
    // Builds the recorded text of one render state call, with the value in decimal.
    auto rs = [](const char* name, uint32_t value) {
        return std::string("SetRenderState(") + name + ", " + std::to_string(value) + ")";
    };
    auto three = [&](uint32_t op, uint32_t src, uint32_t dest) {
        return std::vector<std::string>{rs("BLENDOP", op), rs("SRCBLEND", src), rs("DESTBLEND", dest)};
    };
    std::vector<std::string> five = three(BLENDOP_ADD, BLEND_ONE, BLEND_INVSRCCOLOR);
    five.push_back(rs("ALPHABLENDENABLE", 1));
    // Modes 0 to 4 each set blend op, source and destination. Mode 5 also enables alpha blending.
    // Mode 6 sets only source and destination, and mode 7 sets nothing.
    const std::vector<std::vector<std::string>> want = {
        three(BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA),
        three(BLENDOP_ADD, BLEND_ONE, BLEND_ONE),
        three(BLENDOP_REVSUBTRACT, BLEND_SRCALPHA, BLEND_ONE),
        three(BLENDOP_ADD, BLEND_ZERO, BLEND_SRCALPHA),
        three(BLENDOP_ADD, BLEND_ZERO, BLEND_SRCCOLOR),
        five,
        {rs("SRCBLEND", BLEND_SRCALPHA), rs("DESTBLEND", BLEND_ONE)},
        {},
    };
    for (size_t mode = 0; mode < want.size(); ++mode) {
        SCOPED_TRACE(mode);
        Backend()->ClearCalls();
        FrkSetBlendMode(int32_t(mode));
        EXPECT_EQ(Calls(), want[mode]);
    }
    // Mode 6 after mode 2 keeps reverse subtract.
    FrkSetBlendMode(2);
    FrkSetBlendMode(6);
    uint32_t op = 0;
    // Reads the device's state back rather than the recorded calls.
    Device().GetDevice()->GetRenderState(plat::d3d::RS_BLENDOP, &op);
    EXPECT_EQ(op, plat::d3d::BLENDOP_REVSUBTRACT);
}

TEST_F(FrkRenderTest, DefaultOrientationPutsDiamondVertexZeroAboveAndFlag10LaysItFlat) {
    FrkParticleRender* path = Path(0);
    // Sets only the diagonal of the emitter's world matrix to 1.
    emitter.world[0] = emitter.world[5] = emitter.world[10] = emitter.world[15] = 1.0f;
    Matrix view;
    plat::d3dx::MatrixIdentity(&view);
    for (uint32_t flags : {0u, 0x10u}) {
        SCOPED_TRACE(flags);
        const FrkAxes a = FrkOrientationAxes(flags, view, emitter.world);
        path->SetAxes(a.a1, a.a2, a.a3);
        path->AddParticle(&emitter, &particles[0]);
        path->Flush();
        const std::vector<Vertex> v = Written(4);
        if (flags == 0) {
            // With flags 0, vertex 0 is the diamond's top: centre at the origin plus the up axis
            // times a half extent of 1.
            EXPECT_FLOAT_EQ(v[0].y, 1.0f);
            EXPECT_FLOAT_EQ(v[0].x, 0.0f);
        } else {
            // Flag 0x10 puts all four vertices at y = 0.
            for (const Vertex& x : v) EXPECT_FLOAT_EQ(x.y, 0.0f);
        }
        GetFrkGeomDisplayList()->ResetCount();
    }
}

}  // namespace
