// A game frame of interface movies: 32 movie roots (the game's slot count) of one
// interface-sized movie (a panel, twelve buttons, a moving bar clip and a scripted label
// clip), each fed a pointer move, ticked and drawn through DrawFrame on the recording device
// (recording off), for 600 frames. In the same run the renderer is fed directly what the
// first frame of the movies handed it: the same meshes (vertex and index bytes), matrices,
// styles and displays, in the same order. Reports the time ratio (goal: 3 or less), the share
// of the game's 10 ms tick a frame takes, and the draw calls per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchMovieFile.h"
#include "RatioReporter.h"
#include "RecordingBenchDevice.h"
#include "common/thread/QelThreadLock.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/render/GRendererD3DxTables.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "swf/Movie.h"
#include "swf/ScriptCompiler.h"

namespace {

// Frame spreads the roots over four positions, so eight roots share each quadrant of the buffer.
constexpr int kMovies = 32;
// Both benchmarks run exactly this many iterations. Because Frames/project also runs one untimed
// frame first, the shared frame counter reaches 601 by the end of its run.
constexpr int kFrames = 600;
// Used for tick_share: a frame's seconds divided by 0.010. For example, 600 frames in 3 s take 5
// ms each, which gives 0.5.
constexpr double kTickMs = 10.0;

// Draws a rounded rectangle from (0,0) to (w,h), with corner size c = min(w,h) / 6. Each straight
// edge is shortened by 2c, and a quarter curve joins each pair of edges, so the outline returns to
// (c,0). For a 2000 × 800 button, c is 133.
swf::Tag Rect(uint16_t id, int32_t w, int32_t h, swf::Rgba color, bool border) {
    swf::ShapeTag t;
    t.id = id;
    t.version = 3;
    t.bounds = t.edgeBounds = swf::Rect{0, w, 0, h};
    t.shape.fills = {swf::FillStyle::Solid(color)};
    if (border) t.shape.lines = {swf::LineStyle{40, {20, 20, 20, 255}}};
    const int32_t c = std::min(w, h) / 6;
    // The third argument is 1 only when border is set, which matches the lines list set above.
    t.shape.records = {swf::ShapeRecord::Style(std::nullopt, 1, border ? std::optional<uint32_t>(1) : std::nullopt),
                       swf::ShapeRecord::Move(c, 0),
                       swf::ShapeRecord::Line(w - 2 * c, 0),
                       swf::ShapeRecord::Curve(c, 0, 0, c),
                       swf::ShapeRecord::Line(0, h - 2 * c),
                       swf::ShapeRecord::Curve(0, c, -c, 0),
                       swf::ShapeRecord::Line(-(w - 2 * c), 0),
                       swf::ShapeRecord::Curve(-c, 0, 0, -c),
                       swf::ShapeRecord::Line(0, -(h - 2 * c)),
                       swf::ShapeRecord::Curve(0, -c, c, 0)};
    return swf::DefineShape(t);
}

// The name given here is how the script finds an instance, as with bar and label.
swf::Tag Place(uint16_t id, uint16_t depth, int32_t x, int32_t y, const std::string& name) {
    swf::PlaceTag p;
    p.depth = depth;
    p.characterId = id;
    p.name = name;
    p.matrix = swf::Matrix::Translate(x, y);
    return swf::PlaceObject2(p, 8);
}

// A 512 x 384 panel: buttons in three rows of four, a bar that moves every frame and a
// label clip that a script redraws through its colour.
std::vector<uint8_t> MovieBytes() {
    swf::Movie m;
    m.version = 8;
    // 30 in 8.8 fixed point, which is 30 frames a second. Frame ticks each root by 1/30 s to
    // match.
    m.frameRate = 30 << 8;
    // 512 × 384 pixels at 20 units a pixel gives 10240 × 7680. Every position and size below is
    // scaled the same way.
    m.stage = swf::Rect{0, 512 * 20, 0, 384 * 20};
    m.Add(Rect(1, 500 * 20, 372 * 20, {40, 44, 60, 230}, true));
    m.Add(Rect(2, 100 * 20, 40 * 20, {80, 120, 200, 255}, true));
    m.Add(Rect(3, 100 * 20, 40 * 20, {110, 160, 240, 255}, true));
    m.Add(Rect(4, 100 * 20, 40 * 20, {60, 90, 160, 255}, true));
    m.Add(Rect(5, 300 * 20, 16 * 20, {220, 180, 40, 255}, false));
    swf::ButtonTag b;
    b.id = 6;
    // Shape 2 is shown in the up state (0x01), shape 3 when the pointer is over the button (0x02),
    // and shape 4 in the down state and as the hit area (0x0C). Each shape sits at a depth equal
    // to its id.
    for (auto [shape, states] : {std::pair{2, 0x01}, std::pair{3, 0x02}, std::pair{4, 0x0C}}) {
        swf::ButtonRecord r;
        r.characterId = uint16_t(shape);
        r.states = uint8_t(states);
        r.depth = uint16_t(shape);
        b.records.push_back(r);
    }
    std::string error;
    swf::ButtonCondAction release;
    release.conditions = 0x08;
    swf::CompileScript("_root.clicks++;", swf::CompileOptions{}, release.actions, error);
    b.conditions = {release};
    m.Add(swf::DefineButton(b));
    // Sprite 7 holds a single placement of the 300 × 16 bar shape. It is placed twice, as bar and
    // label, so the two clips differ only through what the script changes on each.
    m.Add(swf::DefineSprite(7, {Place(5, 1, 0, 0, "fill"), swf::ShowFrameTag()}));
    m.Add(Place(1, 1, 120, 120, "panel"));
    // Places the twelve buttons at depths 10 to 21 in four columns and three rows. Each position
    // is x = (16 + col·120)·20 and y = (24 + row·60)·20, so i = 5 (column 1, row 1) lands at
    // (2720, 1680).
    for (int i = 0; i < 12; ++i)
        m.Add(Place(6, uint16_t(10 + i), (16 + (i % 4) * 120) * 20, (24 + (i / 4) * 60) * 20, "b" + std::to_string(i)));
    m.Add(Place(7, 40, 100 * 20, 300 * 20, "bar"));
    m.Add(Place(7, 41, 100 * 20, 340 * 20, "label"));
    std::vector<uint8_t> script;
    // Stops the timeline so that the movie stays on its one frame, then installs handlers that run
    // every tick. Bar's handler advances t and sets _x to 100 + t % 100; label's sets _alpha to 50
    // + t % 50. When t is 7, for example, bar is at 107 and label's alpha is 57.
    swf::CompileScript("stop(); clicks = 0; var t = 0;"
                       "bar.onEnterFrame = function() { this._x = 100 + (++t % 100); };"
                       "label.onEnterFrame = function() { this._alpha = 50 + t % 50; };",
                       swf::CompileOptions{}, script, error);
    m.Add(swf::DoAction(script));
    m.Add(swf::ShowFrameTag());
    std::vector<uint8_t> bytes;
    m.Build(bytes, error);
    return bytes;
}

const std::string& MoviePath() {
    // Written to a file once, because the loader loads by path.
    static const std::string path = WriteBenchMovie("qel_movie_frame_bench.swf", MovieBytes());
    return path;
}

// Passes every call on to the renderer; while capturing, also keeps each call with copies of
// the bytes it points at, so that the same work can be replayed straight to the renderer.
class CapturingBackend : public GRenderBackend {
public:
    using Op = std::function<void(GRenderBackend*)>;
    // target_ receives every call, whether or not capturing is on. This class does not release it.
    explicit CapturingBackend(GRenderBackend* target) : target_(target) {}

    // Keep and CountDraw act only while this flag is set, so ops and drawCalls hold exactly the
    // calls made between turning it on and turning it off.
    bool capturing = false;
    // Each op replays one call on whatever backend it is given. Frames_bare passes the renderer
    // itself.
    std::vector<Op> ops;
    int drawCalls = 0;

    // Capability queries, texture creation, cache drops, counters, statistics and FreeResources
    // are passed straight through and never kept. A replay therefore creates no textures and drops
    // no caches.
    bool QueryCapabilities(GRenderCapabilities* out) override { return target_->QueryCapabilities(out); }
    GRenderTexture* NewTexture() override { return target_->NewTexture(); }
    GRenderTexture* NewVideoTexture() override { return target_->NewVideoTexture(); }
    // [=] copies the view frame that f refers to into the op, so a replay does not read the
    // caller's object.
    void StartDisplay(uint32_t bg, const GmvViewFrame& f, float x0, float x1, float y0, float y1) override {
        Keep([=](GRenderBackend* r) { r->StartDisplay(bg, f, x0, x1, y0, y1); });
        target_->StartDisplay(bg, f, x0, x1, y0, y1);
    }
    void FinishDisplay() override {
        Keep([](GRenderBackend* r) { r->FinishDisplay(); });
        target_->FinishDisplay();
    }
    void SetShapeMatrix(const GMatrix2D& m) override {
        Keep([=](GRenderBackend* r) { r->SetShapeMatrix(m); });
        target_->SetShapeMatrix(m);
    }
    void SetViewerMatrix(const GMatrix2D& m) override {
        Keep([=](GRenderBackend* r) { r->SetViewerMatrix(m); });
        target_->SetViewerMatrix(m);
    }
    void SetColorTransform(const GmvColorTransform& cx) override {
        Keep([=](GRenderBackend* r) { r->SetColorTransform(cx); });
        target_->SetColorTransform(cx);
    }
    void PushBlend(int mode) override {
        Keep([=](GRenderBackend* r) { r->PushBlend(mode); });
        target_->PushBlend(mode);
    }
    void PopBlend() override {
        Keep([](GRenderBackend* r) { r->PopBlend(); });
        target_->PopBlend();
    }
    void SetVertexArray(const void* v, int count, int format, void* cache) override {
        if (capturing) {
            // Copies count × the format's vertex stride; with a 12-byte stride, 100 vertices copy
            // 1200 bytes. The shared_ptr keeps the copy alive for as long as any copy of the op
            // exists. A replay passes the copy with a null cache.
            const size_t bytes = v ? size_t(count) * size_t(grender::VertexStrideOf(format)) : 0;
            auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(v),
                                                               static_cast<const uint8_t*>(v) + bytes);
            ops.push_back([=](GRenderBackend* r) { r->SetVertexArray(v ? copy->data() : nullptr, count, format, nullptr); });
        }
        target_->SetVertexArray(v, count, format, cache);
    }
    void SetIndexArray(const void* i, int count, int format, void* cache) override {
        if (capturing) {
            // Indices are 4 bytes each when format is 2 and 2 bytes otherwise, so 300 indices of
            // format 1 copy 600 bytes.
            const size_t bytes = i ? size_t(count) * (format == 2 ? 4u : 2u) : 0;
            auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(i),
                                                               static_cast<const uint8_t*>(i) + bytes);
            ops.push_back([=](GRenderBackend* r) { r->SetIndexArray(i ? copy->data() : nullptr, count, format, nullptr); });
        }
        target_->SetIndexArray(i, count, format, cache);
    }
    void DropCachedData(void* data, int kind) override { target_->DropCachedData(data, kind); }
    void DrawTriangles(int base, int min, int count, int start, int triangles) override {
        Keep([=](GRenderBackend* r) { r->DrawTriangles(base, min, count, start, triangles); });
        // Triangle, line and textured-quad draws are the three calls that count toward drawCalls.
        CountDraw();
        target_->DrawTriangles(base, min, count, start, triangles);
    }
    void DrawLines(int base, int lines) override {
        Keep([=](GRenderBackend* r) { r->DrawLines(base, lines); });
        CountDraw();
        target_->DrawLines(base, lines);
    }
    void ClearLineStyle() override {
        Keep([](GRenderBackend* r) { r->ClearLineStyle(); });
        target_->ClearLineStyle();
    }
    void SetLineColor(uint32_t argb) override {
        Keep([=](GRenderBackend* r) { r->SetLineColor(argb); });
        target_->SetLineColor(argb);
    }
    void ClearFillStyle() override {
        Keep([](GRenderBackend* r) { r->ClearFillStyle(); });
        target_->ClearFillStyle();
    }
    void SetFillColor(uint32_t argb) override {
        Keep([=](GRenderBackend* r) { r->SetFillColor(argb); });
        target_->SetFillColor(argb);
    }
    void SetFillTexture(const GmvTextureFill* fill) override {
        // The fill is copied by value into the op, and a replay passes the copy's address. has
        // keeps a null fill distinct from a default-constructed one.
        const GmvTextureFill copy = fill ? *fill : GmvTextureFill{};
        const bool has = fill != nullptr;
        Keep([=](GRenderBackend* r) { r->SetFillTexture(has ? &copy : nullptr); });
        target_->SetFillTexture(fill);
    }
    void SetFillVertexBlend(int kind, const GmvTextureFill* t0, const GmvTextureFill* t1,
                            const GmvTextureFill* t2) override {
        // The same copying applies to each of the three fills separately, so any of them can be
        // null on replay.
        const GmvTextureFill c[3] = {t0 ? *t0 : GmvTextureFill{}, t1 ? *t1 : GmvTextureFill{}, t2 ? *t2 : GmvTextureFill{}};
        const bool has[3] = {t0 != nullptr, t1 != nullptr, t2 != nullptr};
        Keep([=](GRenderBackend* r) {
            r->SetFillVertexBlend(kind, has[0] ? &c[0] : nullptr, has[1] ? &c[1] : nullptr, has[2] ? &c[2] : nullptr);
        });
        target_->SetFillVertexBlend(kind, t0, t1, t2);
    }
    void DrawTexturedQuads(const GmvTexturedQuad* list, int size, int start, int count, GRenderTexture* texture,
                           const GMatrix2D& m, void* cache) override {
        if (capturing) {
            // The whole list of size quads is copied, because start and count pick entries within
            // it. texture and m are kept in the op as they were given.
            auto copy = std::make_shared<std::vector<GmvTexturedQuad>>(list, list + size);
            ops.push_back([=](GRenderBackend* r) {
                r->DrawTexturedQuads(copy->data(), size, start, count, texture, m, nullptr);
            });
        }
        CountDraw();
        target_->DrawTexturedQuads(list, size, start, count, texture, m, cache);
    }
    void BeginMaskShape(int mode) override {
        Keep([=](GRenderBackend* r) { r->BeginMaskShape(mode); });
        target_->BeginMaskShape(mode);
    }
    void EndMaskShape() override {
        Keep([](GRenderBackend* r) { r->EndMaskShape(); });
        target_->EndMaskShape();
    }
    void DropMask() override {
        Keep([](GRenderBackend* r) { r->DropMask(); });
        target_->DropMask();
    }
    void ReadDrawCounters(uint32_t* out, bool reset) override { target_->ReadDrawCounters(out, reset); }
    void ReportStatistics(GmvStatisticsBag* bag, bool reset) override { target_->ReportStatistics(bag, reset); }
    void FreeResources() override { target_->FreeResources(); }

private:
    void Keep(Op op) {
        if (capturing) ops.push_back(std::move(op));
    }
    void CountDraw() {
        if (capturing) ++drawCalls;
    }
    GRenderBackend* target_;
};

// The kernel, the device and renderer, the movie loaded once and 32 roots playing it.
struct Slots {
    // Members are built in declaration order. The kernel needs alloc, and renderer's initializer
    // needs lock, so each must be declared after what it uses.
    GSysAllocWinAPI alloc;
    GSystem kernel{&alloc};
    RecordingBenchDevice d;
    QelThreadLock lock;
    GRendererD3DxImpl* renderer = GRendererD3DxImpl::Create(&lock);
    CapturingBackend* capture = nullptr;
    GCountedRef<GmvFileOpener> opener = GCountedRef<GmvFileOpener>::Adopt(new GmvFileOpener);
    GCountedRef<GmvZlibState> zlib = GCountedRef<GmvZlibState>::Adopt(new GmvZlibState);
    std::unique_ptr<GmvLoader> loader;
    GCountedRef<GmvMovieBinding> binding;
    std::vector<GmvMovieRoot*> roots;
    int frame = 0;

    Slots() {
        // The renderer is bound to the recording device and its present parameters before any
        // movie is loaded.
        renderer->SetDependentVideoMode(d.device, &d.pp, 13, nullptr);
        // The capture layer wraps the renderer and is what the render settings give the loader, so
        // every root draws through it.
        capture = new CapturingBackend(renderer);
        loader = std::make_unique<GmvLoader>(opener.Get(), zlib.Get(), nullptr);
        auto* settings = new GmvRenderSettingsState(capture, GmvRenderSettingsState::Flag_EdgeAA);
        loader->AssignState(State_RendererBinding, settings);
        // The local reference is given up once the settings have been assigned.
        settings->Release();
        binding = loader->LoadMovie(MoviePath().c_str(), 3);
        // Without a binding, roots stays empty and both benchmarks skip with an error.
        if (!binding) return;
        GmvViewFrame view;
        view.BufferWidth = 1024;
        view.BufferHeight = 768;
        view.Width = 512;
        view.Height = 384;
        for (int i = 0; i < kMovies; ++i) {
            GmvMovieRoot* root = GmvMovieRoot::CreateInstance(binding.Get());
            // A root that cannot be created is skipped. Fewer than 32 roots makes Frames_project
            // skip.
            if (!root) continue;
            // The roots cycle through the buffer's four 512 × 384 quadrants in the order left top,
            // right top, left bottom, right bottom.
            view.Left = (i % 2) * 512;
            view.Top = (i / 2 % 2) * 384;
            root->SetViewFrame(view);
            // Each root is sent one SetFocus event before any frame runs.
            GmvInputEvent focus;
            focus.type = GmvInputEvent::SetFocus;
            root->DeliverEvent(focus);
            roots.push_back(root);
        }
    }
    ~Slots() {
        // Teardown runs from the roots to the binding and loader, then to capture, and finally to
        // the renderer that capture forwards to.
        for (GmvMovieRoot* r : roots) r->Release();
        binding.Clear();
        loader.reset();
        capture->Release();
        renderer->Release();
    }
    // One game frame: each movie gets a pointer move over its buttons, a tick and a draw.
    void Frame() {
        d.device->BeginScene();
        for (size_t i = 0; i < roots.size(); ++i) {
            GmvInputEvent move;
            move.type = GmvInputEvent::MouseMove;
            // The pointer position depends on both the frame and the root: frame 10, root 3 gives
            // x = (70 + 39) % 512 = 109 and y = (30 + 87) % 384 = 117.
            move.x = float((frame * 7 + int(i) * 13) % 512);
            move.y = float((frame * 3 + int(i) * 29) % 384);
            roots[i]->DeliverEvent(move);
            roots[i]->Tick(1.0f / 30.0f, 0);
            roots[i]->DrawFrame();
        }
        d.device->EndScene();
        ++frame;
    }
};

// A single static Slots is shared by both benchmarks, so Frames_bare replays on the very renderer
// and device that Frames_project drew through.
Slots& SharedSlots() {
    static Slots slots;
    return slots;
}

// What the first frame handed the renderer, kept by the project run for the bare one.
std::vector<CapturingBackend::Op>* g_firstFrame = nullptr;
int g_drawCalls = 0;

void Frames_project(benchmark::State& state) {
    Slots& slots = SharedSlots();
    if (slots.roots.size() != size_t(kMovies)) {
        state.SkipWithError("the movie did not load");
        return;
    }
    // One untimed frame runs with capture on before the timed loop. Its ops become the replay for
    // Frames_bare.
    slots.capture->capturing = true;
    slots.Frame();
    slots.capture->capturing = false;
    // The ops are kept in a function-static vector so that they outlive this function and can be
    // read by Frames_bare.
    static std::vector<CapturingBackend::Op> kept;
    kept = std::move(slots.capture->ops);
    g_firstFrame = &kept;
    g_drawCalls = slots.capture->drawCalls;
    // Timed by hand because tick_share needs the total seconds. kAvgIterations then divides that
    // ratio by the iterations: 1.8 s / 0.01 = 180, and 180 / 600 frames = 0.3.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) slots.Frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["draw_calls_per_frame"] = double(g_drawCalls);
    // A frame's time over the game's 10 ms tick.
    state.counters["tick_share"] =
        benchmark::Counter(seconds / (kTickMs / 1000.0), benchmark::Counter::kAvgIterations);
}

void Frames_bare(benchmark::State& state) {
    Slots& slots = SharedSlots();
    // Frames_bare depends on Frames_project having run earlier in the same process. Registration
    // order puts the project benchmark first.
    if (!g_firstFrame || g_firstFrame->empty()) {
        state.SkipWithError("the project run kept no frame");
        return;
    }
    for (auto _ : state) {
        slots.d.device->BeginScene();
        // The ops are replayed on the renderer directly, bypassing capture, so no movie work runs
        // and nothing is captured again.
        for (const CapturingBackend::Op& op : *g_firstFrame) op(slots.renderer);
        slots.d.device->EndScene();
    }
    state.counters["draw_calls_per_frame"] = double(g_drawCalls);
}

}  // namespace

// Both benchmarks are pinned to 600 iterations, so the ratio compares the same number of frames.
BENCHMARK(Frames_project)->Name("Frames/project")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frames_bare)->Name("Frames/bare")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
