// Shapes drawn through display, the mesh cache and the renderer over the recording device
// (recording off): a UI-like scene of 500 drawing-API shapes (panels with borders, buttons,
// bars) for 600 frames, against drawing the same meshes, built once beforehand, straight to
// the renderer. The ratio is the cost of finding each shape's mesh in the cache (goal: 1.3
// or less); the counters say how many tessellations the steady state made (0 is the goal)
// and how much the cache heap holds (within its 8 MB budget).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "RecordingBenchDevice.h"
#include "common/thread/QelThreadLock.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/shape/GmvTessellationWorkspace.h"
#include "platform/render/RecordingBackend.h"

using namespace plat::d3d;

namespace {

constexpr int kShapes = 500;
constexpr int kFrames = 600;

using BenchDevice = RecordingBenchDevice;

// The kernel, a renderer on the device, the mesh cache and 500 shapes laid out on a page.
struct Scene {
    GSysAllocWinAPI alloc;
    GSystem kernel{&alloc};
    BenchDevice d;
    QelThreadLock lock;
    GRendererD3DxImpl* renderer = GRendererD3DxImpl::Create(&lock);
    GmvShapeCacheState* cache = new GmvShapeCacheState(false);
    GmvRenderSettingsState* settings = nullptr;
    GmvShapeRenderContext context;
    std::vector<GmvShapeMeshProvider*> shapes;
    std::vector<GMatrix2D> places;
    GmvViewFrame frame;

    Scene() {
        renderer->SetDependentVideoMode(d.device, &d.pp, 13, nullptr);
        settings = new GmvRenderSettingsState(renderer, GmvRenderSettingsState::Flag_EdgeAA);
        context.Renderer = renderer;
        context.Settings = settings;
        context.CacheState = cache;
        frame.BufferWidth = frame.Width = 1024;
        frame.BufferHeight = frame.Height = 768;
        for (int i = 0; i < kShapes; ++i) {
            auto* s = new GmvShapeMeshProvider();
            const float w = 400.0f + float(i % 7) * 300, h = 200.0f + float(i % 5) * 120;
            s->SetFillStyle(0xFF000000u | uint32_t(i * 2654435761u >> 8));
            if (i % 3 == 0) s->SetLineStyle(20, 0xFF202020, false, 0, 0, 0, 3);
            // A panel with cut corners, or a bar.
            const float c = i % 2 ? 60.0f : 0.0f;
            s->MoveTo(c, 0);
            s->LineTo(w - c, 0);
            s->CurveTo(w, 0, w, c);
            s->LineTo(w, h - c);
            s->CurveTo(w, h, w - c, h);
            s->LineTo(c, h);
            s->CurveTo(0, h, 0, h - c);
            s->LineTo(0, c);
            s->CurveTo(0, 0, c, 0);
            s->FinishPath(false);
            shapes.push_back(s);
            places.push_back(GMatrix2D(1, 0, float(i % 25) * 800, 0, 1, float(i / 25) * 750));
        }
    }
    ~Scene() {
        for (auto* s : shapes) s->Release();
        cache->Release();
        settings->Release();
        renderer->Release();
    }
    void Begin() {
        d.device->BeginScene();
        renderer->StartDisplay(0, frame, 0, 20480, 0, 15360);
    }
    void End() {
        renderer->FinishDisplay();
        d.device->EndScene();
    }
};

void Frames_project(benchmark::State& state) {
    Scene scene;
    auto frameOnce = [&scene] {
        scene.Begin();
        for (size_t i = 0; i < scene.shapes.size(); ++i)
            scene.shapes[i]->Display(&scene.context, scene.places[i], GmvColorTransform(), 0, false);
        scene.End();
        scene.cache->FinishFrame();
    };
    frameOnce();  // the first frame builds every mesh
    const uint32_t built = scene.cache->GetWorkspace()->UseCount;
    for (auto _ : state) frameOnce();
    state.counters["tessellations_after_first"] = double(scene.cache->GetWorkspace()->UseCount - built);
    state.counters["cache_bytes"] = double(scene.cache->GetHeap()->GetFootprint());
    state.counters["meshes"] = double(scene.cache->GetManager()->GetMeshCount());
}

void Frames_bare(benchmark::State& state) {
    Scene scene;
    // The same meshes, built once and drawn directly.
    std::vector<GmvShapeMesh*> meshes;
    for (auto* s : scene.shapes) {
        GmvPackedShapeWithStyles* shape = s->GetShape();
        GRect<float> b;
        shape->ComputeBounds(&b);
        shape->Bounds = b;
        shape->SetSecondBounds(b);
        shape->Flags |= GmvShape::Flag_BoundsValid;
        auto* mesh = new (GMemoryHeap::GetGlobalHeap()->Alloc(sizeof(GmvShapeMesh))) GmvShapeMesh(20, 15, false, 0);
        shape->Tessellate(mesh, 15, &scene.context, shape->GetStrokeExtent());
        meshes.push_back(mesh);
    }
    std::vector<GmvShapeDisplayFrame> frames(scene.shapes.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].Context = &scene.context;
        frames[i].Matrix = scene.places[i];
        scene.shapes[i]->GetShape()->GetStyles(&frames[i].Fills, &frames[i].FillCount, &frames[i].Lines,
                                                &frames[i].LineCount);
    }
    for (auto _ : state) {
        scene.Begin();
        for (size_t i = 0; i < meshes.size(); ++i) meshes[i]->Draw(frames[i], false);
        scene.End();
    }
    for (auto* m : meshes) {
        m->~GmvShapeMesh();
        GMemoryHeap::FreeBlock(m);
    }
}

}  // namespace

BENCHMARK(Frames_project)->Name("Frames/project")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frames_bare)->Name("Frames/bare")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
