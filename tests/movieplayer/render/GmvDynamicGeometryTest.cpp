/*
 * Tests how the renderer's dynamic geometry turns vertex and index arrays into device draws. Small
 * vertex arrays are expanded into plain triangle lists, larger ones are uploaded and drawn
 * indexed, and index arrays bigger than the index buffer go in chunks. Other tests cover 32-bit
 * indices, indices outside the arrays, buffer sizes halving when the device refuses them, lost
 * buffers, and the lock cursor. The fixture attaches a recording device, opens a scene, starts a
 * 64x32 display with a white fill and clears the log, so each test sees only its own calls.
 */
#include "movieplayer/render/GmvDynamicGeometry.h"

#include <cstring>

#include "movieplayer/render/RenderTestSupport.h"

using namespace rendertest;

namespace {

class GeometryTest : public RendererTest {
protected:
    // Attach must come first because it makes the device that BeginScene and the display use; the
    // final ClearCalls drops the setup calls from the log.
    void SetUp() override {
        RendererTest::SetUp();
        ASSERT_TRUE(Attach());
        BeginScene();
        GmvViewFrame f;
        f.Width = 64;
        f.Height = 32;
        renderer->StartDisplay(0, f, 0, 64, 0, 32);
        renderer->SetFillColor(0xFFFFFFFF);
        ClearCalls();
    }
    // The display is finished while the renderer and device still exist, because the base TearDown
    // releases the renderer and resets the device.
    void TearDown() override {
        renderer->FinishDisplay();
        RendererTest::TearDown();
    }
    // Keeps only the two draw calls from the device log, in the order they were made.
    std::vector<std::string> Draws() const { return CallsMatching({"DrawIndexedPrimitive", "DrawPrimitive"}); }
};

// Format-3 vertices (x, y, then R, G, B, A) numbered by their x.
std::vector<uint8_t> Vertices(int count) {
    // Each vertex is 8 zeroed bytes: two int16 coordinates, then four colour bytes, of which only
    // alpha (byte 7) is set.
    std::vector<uint8_t> v(size_t(count) * 8, 0);
    for (int i = 0; i < count; ++i) {
        // x = i and y = -i, so an expanded vertex read back from a buffer identifies its source
        // vertex by its x.
        const int16_t xy[2] = {int16_t(i), int16_t(-i)};
        std::memcpy(&v[size_t(i) * 8], xy, 4);
        v[size_t(i) * 8 + 7] = 255;
    }
    return v;
}

// The switch lies between 31 and 32 vertices: 31 gives a DrawPrimitive of the 6 expanded vertices,
// while 32 gives an indexed draw over all 32 uploaded vertices.
TEST_F(GeometryTest, SmallArraysAreExpandedLargerOnesUploaded) {
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5};
    struct Case {
        int vertices;
        std::vector<std::string> draws;
    };
    const Case cases[] = {
        {31, {"DrawPrimitive(TRIANGLELIST, 0, 2)"}},
        {32, {"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 32, 0, 2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertices);
        const auto v = Vertices(c.vertices);
        renderer->SetVertexArray(v.data(), c.vertices, 1, nullptr);
        renderer->SetIndexArray(indices.data(), 6, 1, nullptr);
        // Setting the arrays may log calls; clearing here leaves only what the draw produced.
        ClearCalls();
        // The third argument becomes the draw's vertex count, the fourth its start index and the
        // fifth its triangle count, as the expected calls show.
        renderer->DrawTriangles(0, 0, c.vertices, 0, 2);
        EXPECT_EQ(Draws(), c.draws);
    }
    // The uploaded array is reused by the next draw of it; the index offset counts in
    // 16-bit units from where the indices were put.
    ClearCalls();
    // The last arrays set are the 32-vertex ones, so index 3 and one triangle pass straight to the
    // device.
    renderer->DrawTriangles(0, 0, 32, 3, 1);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 32, 3, 1)"}));
    // Nothing is rebound, because the stream from the previous draw is still in place.
    EXPECT_EQ(CallsMatching({"SetStreamSource"}).size(), 0u);
}

TEST_F(GeometryTest, IndexArraysLargerThanTheBufferGoInChunks) {
    const auto v = Vertices(64);
    // 40000 triangles: 120000 16-bit indices do not fit 196608 bytes; chunks of
    // 196608 / 6 = 32768 triangles.
    std::vector<uint16_t> indices(120000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t(i % 64);
    renderer->SetVertexArray(v.data(), 64, 1, nullptr);
    renderer->SetIndexArray(indices.data(), int(indices.size()), 1, nullptr);
    ClearCalls();
    // 32768 triangles fill one chunk and 40000 - 32768 = 7232 remain for the second.
    renderer->DrawTriangles(0, 0, 64, 0, 40000);
    EXPECT_EQ(renderer->Geometry().GetMethod(), GmvDynamicGeometry::Method_IndexChunks);
    EXPECT_EQ(renderer->Geometry().GetChunk(), 32768);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 64, 0, 32768)",
                                                 "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 64, 0, 7232)"}));
    // The second chunk's indices are the array's from 98304 on.
    const IndexBuffer* ib = dev->device->State().indices;
    uint16_t first;
    std::memcpy(&first, ib->Bytes(), 2);
    EXPECT_EQ(first, uint16_t(98304 % 64));
    uint32_t counters[4];
    renderer->ReadDrawCounters(counters, false);
    // The counter adds up the triangles of both chunks: 32768 + 7232 = 40000.
    EXPECT_EQ(counters[0], 40000u);
}

TEST_F(GeometryTest, ThirtyTwoBitIndicesAreExpandedFromTheirWholeValues) {
    const auto v = Vertices(40);
    // With 16-bit reads, 0x00010023 would be vertex 0x23 (35) and the next index 1.
    const std::vector<uint32_t> indices = {39, 0, 17, 38, 2, 5};
    renderer->SetVertexArray(v.data(), 40, 3, nullptr);
    renderer->SetIndexArray(indices.data(), 6, 2, nullptr);
    renderer->SetFillVertexBlend(0, nullptr, nullptr, nullptr);
    ClearCalls();
    // Even with 40 vertices this array is expanded, so the draw is a DrawPrimitive.
    renderer->DrawTriangles(0, 0, 40, 0, 2);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawPrimitive(TRIANGLELIST, 0, 2)"}));
    const auto& stream = dev->device->State().streams[0];
    ASSERT_EQ(stream.stride, 8u);
    for (size_t i = 0; i < indices.size(); ++i) {
        int16_t x;
        // The i-th expanded vertex sits i * 8 bytes past the stream offset, and its x must equal
        // the whole 32-bit index.
        std::memcpy(&x, stream.buffer->Bytes() + stream.offset + i * 8, 2);
        EXPECT_EQ(x, int16_t(indices[i])) << i;
    }
}

TEST_F(GeometryTest, IndicesOutsideTheArraysAreNeverRead) {
    const auto v = Vertices(8);
    const std::vector<uint16_t> indices = {0, 1, 200};
    renderer->SetVertexArray(v.data(), 8, 3, nullptr);
    renderer->SetIndexArray(indices.data(), 3, 1, nullptr);
    renderer->SetFillVertexBlend(0, nullptr, nullptr, nullptr);
    ClearCalls();
    // More triangles than the index array holds: nothing is drawn.
    renderer->DrawTriangles(0, 0, 8, 0, 2);
    EXPECT_TRUE(Draws().empty());
    // Vertex 200 does not exist: its place in the expansion is zeros.
    renderer->DrawTriangles(0, 0, 8, 0, 1);
    ASSERT_EQ(Draws().size(), 1u);
    const auto& stream = dev->device->State().streams[0];
    // The third expanded vertex occupies bytes 16 to 23. Even its alpha is 0, unlike every vertex
    // that Vertices makes.
    std::vector<uint8_t> third(stream.buffer->Bytes() + stream.offset + 16, stream.buffer->Bytes() + stream.offset + 24);
    EXPECT_EQ(third, std::vector<uint8_t>(8, 0));
}

TEST_F(GeometryTest, BufferSizesHalveOnRefusalAndTheIndexBufferFailureReleasesTheVertexBuffer) {
    GmvDynamicGeometry geometry;
    // Two refusals halve the vertex buffer from 786432 to 393216 and then to 196608, where
    // creation succeeds.
    dev->backend->QueueCallResult("CreateVertexBuffer(786432, 0x00000208, 0x00000000, 0)", ERR_OUTOFVIDEOMEMORY);
    dev->backend->QueueCallResult("CreateVertexBuffer(393216, 0x00000208, 0x00000000, 0)", ERR_OUTOFVIDEOMEMORY);
    ASSERT_TRUE(geometry.Create(dev->device));
    EXPECT_EQ(geometry.GetVertexBufferSize(), 196608u);
    EXPECT_EQ(geometry.GetIndexBufferSize(), 196608u);
    geometry.Release(false);
    // The count is taken after the release, so the check below shows that the failed Create leaves
    // no resource behind.
    const size_t before = dev->device->LiveResourceCount();
    // After the index buffer is refused at 196608, 98304 and 49152, Create gives up and also frees
    // the vertex buffer it had made.
    for (const char* size : {"196608", "98304", "49152"})
        dev->backend->QueueCallResult(std::string("CreateIndexBuffer(") + size + ", 0x00000208, INDEX16, 0)",
                                      ERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(geometry.Create(dev->device));
    EXPECT_EQ(geometry.GetVertexBuffer(), nullptr);
    EXPECT_EQ(geometry.GetVertexBufferSize(), 0u);
    EXPECT_EQ(dev->device->LiveResourceCount(), before);
    // Lost buffers refuse every lock and draw until they are made again.
    ASSERT_TRUE(geometry.Create(dev->device));
    // Releasing with true marks the buffers lost, which is different from the plain release above.
    geometry.Release(true);
    EXPECT_TRUE(geometry.IsLost());
    EXPECT_EQ(geometry.AllocVertices(1, 4), nullptr);
    const auto v = Vertices(40);
    const std::vector<uint16_t> indices = {0, 1, 2};
    geometry.SetVertices(v.data(), 40, 1);
    geometry.SetIndices(indices.data(), 3, 1);
    EXPECT_FALSE(geometry.Prepare(0, 0, 40, 0, 1));
}

TEST_F(GeometryTest, LocksRunFrontToBackThenDiscard) {
    GmvDynamicGeometry geometry;
    ASSERT_TRUE(geometry.Create(dev->device));
    ClearCalls();
    // 1000 vertices of 4 bytes each take 4000 bytes, so the next lock starts at 4000.
    ASSERT_NE(geometry.AllocVertices(1000, 4), nullptr);
    geometry.UnlockVertices();
    EXPECT_EQ(geometry.GetVertexLockOffset(), 0u);
    ASSERT_NE(geometry.AllocVertices(1000, 4), nullptr);
    geometry.UnlockVertices();
    EXPECT_EQ(geometry.GetVertexLockOffset(), 4000u);
    // What does not fit behind the cursor starts over at 0 with a discard.
    ASSERT_NE(geometry.AllocVertices(196000, 4), nullptr);
    geometry.UnlockVertices();
    EXPECT_EQ(geometry.GetVertexLockOffset(), 0u);
    // 196609 * 4 = 786436 bytes exceed the whole 786432-byte buffer.
    EXPECT_EQ(geometry.AllocVertices(196609, 4), nullptr) << "more than the whole buffer";
}

}  // namespace
