// The movie renderer's cost per display over the recording device (recording off): 10,000
// glyph-sized textured quads and a 20,000-triangle indexed shape drawn through the renderer,
// against writing the same vertex and index bytes into dynamic buffers of the device and
// issuing the same draw calls directly. The ratio is the renderer's overhead (goal: 2 or
// less).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "RecordingBenchDevice.h"
#include "common/thread/QelThreadLock.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "platform/render/RecordingBackend.h"

using namespace plat::d3d;

namespace {

constexpr int kQuads = 10000;
constexpr int kGrid = 100;  // 100 x 100 cells, two triangles each: 20,000 triangles
// 100 × 100 × 2 = 20,000.
constexpr int kTriangles = kGrid * kGrid * 2;

struct Scene {
    std::vector<GmvTexturedQuad> quads;
    std::vector<int16_t> vertices;  // format 1: x, y
    std::vector<uint16_t> indices;
    Scene() {
        for (int i = 0; i < kQuads; ++i) {
            // Quads form 100 columns 10 apart and rows 7 apart, each 8 by 12. For example, i = 33
            // gives x = 330, y = 0, u = 1/32 and v = 1/16.
            const float x = float(i % 100) * 10, y = float(i / 100) * 7;
            const float u = float(i % 32) / 32, v = float(i / 32 % 16) / 16;
            quads.push_back(GmvTexturedQuad{x, y, x + 8, y + 12, u, v, u + 8.0f / 256, v + 12.0f / 256, 0xFF203040});
        }
        // The grid has 101 × 101 = 10,201 vertices, which fits in 16-bit indices. Coordinates
        // reach 1,000 by 700, which fits in int16.
        for (int y = 0; y <= kGrid; ++y)
            for (int x = 0; x <= kGrid; ++x) {
                vertices.push_back(int16_t(x * 10));
                vertices.push_back(int16_t(y * 7));
            }
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) {
                // a is the top-left corner of a cell, b the one to its right, c the one below and
                // d below-right. For x = 0, y = 0 this gives 0, 1, 101, 102, and the cell's
                // triangles are a, b, c and c, b, d.
                const uint16_t a = uint16_t(y * (kGrid + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kGrid + 1),
                               d = uint16_t(c + 1);
                for (uint16_t i : {a, b, c, c, b, d}) indices.push_back(i);
            }
    }
};

using BenchDevice = RecordingBenchDevice;

void Display_project(benchmark::State& state) {
    GSysAllocWinAPI alloc;
    GSystem kernel(&alloc);
    const Scene scene;
    BenchDevice d;
    QelThreadLock lock;
    GRendererD3DxImpl* renderer = GRendererD3DxImpl::Create(&lock);
    renderer->SetDependentVideoMode(d.device, &d.pp, 13, nullptr);
    // A 256 × 256 page matches the 8/256 and 12/256 texture steps of the quads.
    GImage page(GImageBase::Format_Alpha8, 256, 256);
    GRenderTexture* glyphs = renderer->NewTexture();
    glyphs->InitTexture(&page, 0);
    GmvViewFrame frame;
    frame.BufferWidth = frame.Width = 1024;
    frame.BufferHeight = frame.Height = 768;
    for (auto _ : state) {
        // Each pass is one whole display inside BeginScene and EndScene, framed the same way as
        // the bare side.
        d.device->BeginScene();
        renderer->StartDisplay(0, frame, 0, 1024, 0, 768);
        renderer->DrawTexturedQuads(scene.quads.data(), kQuads, 0, kQuads, glyphs, GMatrix2D(), nullptr);
        renderer->SetFillColor(0xFF808080);
        renderer->SetVertexArray(scene.vertices.data(), int(scene.vertices.size() / 2), 1, nullptr);
        renderer->SetIndexArray(scene.indices.data(), int(scene.indices.size()), 1, nullptr);
        renderer->DrawTriangles(0, 0, int(scene.vertices.size() / 2), 0, kTriangles);
        renderer->FinishDisplay();
        d.device->EndScene();
    }
    glyphs->Release();
    renderer->Release();
}

// Space in a dynamic buffer as an application takes it: front to back without overwriting
// what the device may still read, and from the start again with a discard when full.
struct DynamicCursor {
    uint32_t size, cursor = 0;
    template <class Buffer>
    void* Lock(Buffer* b, uint32_t bytes, uint32_t* offset) {
        void* to = nullptr;
        // Example: with size 786432, cursor 780000 and a request of 23040 bytes, 803040 does not
        // fit. The lock then starts at offset 0 with a discard, and the cursor becomes 23040.
        const bool fits = cursor + bytes <= size;
        *offset = fits ? cursor : 0;
        b->Lock(*offset, bytes, &to, fits ? LOCK_NOOVERWRITE : LOCK_DISCARD);
        cursor = *offset + bytes;
        return to;
    }
};

void Display_bare(benchmark::State& state) {
    const Scene scene;
    BenchDevice d;
    // A quad batch takes 23040 bytes, so 34 batches fit before the vertex space wraps. The 120,000
    // index bytes fit once, so from the second pass on every index lock discards.
    DynamicCursor vertexSpace{786432}, indexSpace{196608};
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    d.device->CreateVertexBuffer(786432, USAGE_WRITEONLY | USAGE_DYNAMIC, 0, POOL_DEFAULT, &vb, nullptr);
    d.device->CreateIndexBuffer(196608, USAGE_WRITEONLY | USAGE_DYNAMIC, FMT_INDEX16, POOL_DEFAULT, &ib, nullptr);
    d.device->SetIndices(ib);
    const uint32_t shapeVertices = uint32_t(scene.vertices.size() / 2);
    for (auto _ : state) {
        d.device->BeginScene();
        // The quads in batches of 192, as six vertices of x, y, u, v and colour each.
        for (int done = 0; done < kQuads; done += 192) {
            // 10,000 quads = 52 × 192 + 16, so there are 53 batches and the last holds 16 quads.
            const int n = std::min(192, kQuads - done);
            uint32_t offset = 0;
            // Each vertex takes 20 bytes: four floats (16 bytes) and a 4-byte colour.
            auto* v = static_cast<uint8_t*>(vertexSpace.Lock(vb, uint32_t(n) * 6 * 20, &offset));
            for (int i = 0; i < n; ++i) {
                const GmvTexturedQuad& q = scene.quads[size_t(done + i)];
                // The corners make the two triangles (X0,Y0) (X1,Y0) (X0,Y1) and (X0,Y1) (X1,Y0)
                // (X1,Y1), in the same order as the shape's a, b, c, c, b, d.
                const float corners[6][4] = {{q.X0, q.Y0, q.U0, q.V0}, {q.X1, q.Y0, q.U1, q.V0},
                                             {q.X0, q.Y1, q.U0, q.V1}, {q.X0, q.Y1, q.U0, q.V1},
                                             {q.X1, q.Y0, q.U1, q.V0}, {q.X1, q.Y1, q.U1, q.V1}};
                for (const auto& c : corners) {
                    std::memcpy(v, c, 16);
                    std::memcpy(v + 16, &q.Color, 4);
                    v += 20;
                }
            }
            vb->Unlock();
            // The stream is bound at the offset where Lock put this batch, so the draw starts at
            // vertex 0 of the stream.
            d.device->SetStreamSource(0, vb, offset, 20);
            d.device->DrawPrimitive(PT_TRIANGLELIST, 0, uint32_t(n) * 2);
        }
        uint32_t vertexOffset = 0, indexOffset = 0;
        // Each shape vertex takes 4 bytes, two int16.
        std::memcpy(vertexSpace.Lock(vb, shapeVertices * 4, &vertexOffset), scene.vertices.data(), shapeVertices * 4);
        vb->Unlock();
        std::memcpy(indexSpace.Lock(ib, uint32_t(scene.indices.size()) * 2, &indexOffset), scene.indices.data(),
                    scene.indices.size() * 2);
        ib->Unlock();
        d.device->SetStreamSource(0, vb, vertexOffset, 4);
        // The start index is indexOffset / 2 because the indices are 16-bit.
        d.device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, shapeVertices, indexOffset / 2, kTriangles);
        d.device->EndScene();
    }
    vb->Release();
    ib->Release();
}

}  // namespace

BENCHMARK(Display_project)->Name("Display/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(Display_bare)->Name("Display/bare")->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
