// A tree's render-interface graphics: CTreeRI::InitGraphics of the core's 20 MB generated tree
// (textures left out) on the recording device with recording off, against copying the tree's
// arrays (the bytes of its file, where they lie) into vertex and index buffers of the same
// sizes, created, locked, filled and unlocked as the render interface does. Reports graphics
// time / copy time as "ratio".
//
// Both sides make their buffers in fresh memory, as a game does for a tree it loads: the heap
// hands its free pages back to the system before each side. Without that the copy's buffers
// took the pages the tree had just let go (its file, freed at the end of its graphics), already
// backed, while the tree's own buffers and staging blocks were backed page by page: the ratio
// then measured the kernel's first touch, not the tree's work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <malloc.h>
#include <vector>

#include "RecordingBenchDevice.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/Memory.h"
#include "vegetation/render/CTreeRI.h"
#include "vegetation/render/DX9.h"
#include "vegtool/SrtGenerate.h"
#include "vegtool/VegTool.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace plat::d3d;

plat::d3d::Device* g_device = nullptr;

void Install(Device* device) {
    g_device = device;
    Dendra::DX9::Install({[] { return g_device; }, [] { return true; }, [] { return false; },
                          &vegtool::CreateTextureDirect, &vegtool::FillTextureColorDirect});
}

// The generated tree in the game's settings, with no texture to find.
const std::vector<uint8_t>& TreeImage() {
    static const std::vector<uint8_t> bytes = [] {
        vegtool::SrtGenerateOptions o;
        o.large = true;
        o.coordSys = 3;
        o.textureConvention = true;
        vegtool::SrtTree t = vegtool::GenerateTree(o);
        for (auto& m : t.materials)
            for (auto& layer : m.layers) layer.clear();
        return vegtool::WriteSrt(t).bytes;
    }();
    return bytes;
}

struct BufferSize {
    uint32_t vertexBytes, indexBytes;
    bool wide;
};

void BM_TreeGraphics(benchmark::State& state) {
    RecordingBenchDevice bench;
    Install(bench.device);
    Dendra::CCoordSys::SetCoordSys(3);
    Dendra::CCore::SetTextureConvention(true);
    const std::vector<uint8_t>& image = TreeImage();
    const Dendra::CArray<Dendra::CStrBuf256> paths;
    double graphics = 0, copy = 0;
    std::vector<BufferSize> sizes;
    for (auto _ : state) {
        auto* tree = Dendra::TrackedNew<Dendra::CTreeRI>();
        uint8_t* block = Dendra::TrackedNewBytes(image.size());
        std::memcpy(block, image.data(), image.size());
        if (!tree->LoadTreeFromImage(block, uint32_t(image.size()), "bench.srt")) state.SkipWithError("no tree");
        // Both sides start from memory handed back to the system: each makes its buffers
        // fresh, as the game makes a tree's, not in pages the other side has just let go.
        malloc_trim(0);
        auto t0 = Clock::now();
        const bool ok = tree->InitGraphics(false, paths, nullptr);
        auto t1 = Clock::now();
        if (!ok) state.SkipWithError("InitGraphics failed");
        graphics += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (sizes.empty()) {
            for (int k = 0; k < Dendra::CTreeRI::NUM_KINDS; ++k) {
                const Dendra::CGeometryBufferRI& g = tree->GeometryBuffer(Dendra::CCore::EGeometryKind(k));
                sizes.push_back({g.NumVertices() * g.VertexSize(), g.NumIndices() * g.IndexSize(), g.IndexSize() == 4});
                if (std::max(sizes.back().vertexBytes, sizes.back().indexBytes) > image.size())
                    state.SkipWithError("a buffer outgrows the tree's arrays");
            }
        }

        // The same bytes into buffers of the same sizes, all kept until the last is filled as
        // the tree keeps its own, and made while the tree still holds its buffers: freeing
        // those first would hand the copy the pages the tree had just touched.
        std::vector<VertexBuffer*> vertexBuffers;
        std::vector<IndexBuffer*> indexBuffers;
        malloc_trim(0);
        auto t2 = Clock::now();
        for (const BufferSize& s : sizes) {
            void* dest = nullptr;
            if (s.vertexBytes > 0) {
                VertexBuffer* vb = nullptr;
                if (Succeeded(bench.device->CreateVertexBuffer(s.vertexBytes, USAGE_WRITEONLY, 0, POOL_MANAGED, &vb,
                                                               nullptr)) &&
                    Succeeded(vb->Lock(0, 0, &dest, 0))) {
                    std::memcpy(dest, image.data(), s.vertexBytes);
                    vb->Unlock();
                }
                vertexBuffers.push_back(vb);
            }
            if (s.indexBytes > 0) {
                IndexBuffer* ib = nullptr;
                if (Succeeded(bench.device->CreateIndexBuffer(s.indexBytes, USAGE_WRITEONLY,
                                                              s.wide ? FMT_INDEX32 : FMT_INDEX16, POOL_MANAGED, &ib,
                                                              nullptr)) &&
                    Succeeded(ib->Lock(0, 0, &dest, 0))) {
                    std::memcpy(dest, image.data(), s.indexBytes);
                    ib->Unlock();
                }
                indexBuffers.push_back(ib);
            }
        }
        auto t3 = Clock::now();
        copy += std::chrono::duration<double>(t3 - t2).count();
        for (VertexBuffer* vb : vertexBuffers)
            if (vb) vb->Release();
        for (IndexBuffer* ib : indexBuffers)
            if (ib) ib->Release();
        Dendra::TrackedDelete(static_cast<Dendra::CTree*>(tree));
        Dendra::CCore::ReleaseGlobals();
    }
    Dendra::DX9::Remove();
    state.counters["ratio"] = copy > 0 ? graphics / copy : 0;
    state.counters["MB"] = double(image.size()) / 1e6;
}
BENCHMARK(BM_TreeGraphics)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
