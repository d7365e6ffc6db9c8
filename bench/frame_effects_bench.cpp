// Goal: the HDR chain and the post-process of one 1024 x 768 frame on the headless OpenGL
// backend (QelHDR::Apply with the glare kind the HDR object starts with, then
// QelPostProcess::Apply, through the project effects) cost at most 1.3 times the same number
// of full-screen passes drawn with one trivial program (a textured quad of the fixed
// pipeline) into the same targets in the same order, with the same copies and fills (the
// resolve of the multisampled scene, the back-buffer copy, the three targets cleared each
// frame). Each iteration ends by reading one texel back, so the pipeline has finished.
// Prints the ratio of the medians of the interleaved runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "engine/render/QelHDR.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/GlDevice.h"
#include "platform/render/RecordingBackend.h"

namespace {

using namespace plat::d3d;

constexpr uint32_t kWidth = 1024, kHeight = 768;

struct QuadVertex {
    float x, y, z, rhw, u, v;
};

struct Stage {
    std::shared_ptr<GlSystem> system;
    std::unique_ptr<ScopedRenderSystem> install;
    std::unique_ptr<enginerun::EngineWindow> window;
    std::unique_ptr<QelRender> render;
    QelRenderWindow* target = nullptr;
    std::unique_ptr<QelWorld> world;
    std::unique_ptr<QelShaderMgr> shaders;
    QelShaderEffect* hdr = nullptr;
    QelShaderEffect* post = nullptr;
    Surface* probe = nullptr;
    std::string error;

    Stage() {
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        system = GlSystem::Open(&error);
        if (!system) return;
        install = std::make_unique<ScopedRenderSystem>(system);
        window = std::make_unique<enginerun::EngineWindow>(kWidth, kHeight);
        render = std::make_unique<QelRender>();
        render->SetHdrEnabled(true);
        target = render->CreateRenderWindow(window->Handle(), u"QelDefRenderWindow", kWidth, kHeight, 32, 60, false,
                                            true, false, false);
        if (!target) {
            error = "no render window";
            return;
        }
        world = std::make_unique<QelWorld>(u"Saldorine World");
        render->SetCurrentWorld(world.get());
        shaders = std::make_unique<QelShaderMgr>();
        shaders->RestoreDeviceObjects();
        if (!shaders->GetHDRTargets().ready) {
            error = "the HDR targets could not be made";
            return;
        }
        hdr = shaders->CreateShaderEffect(QelShaderMgr::kHDREffect);
        post = shaders->CreateShaderEffect(QelShaderMgr::kPostProcessEffect);
        if (!hdr || !post) error = "the frame effects could not be made";
        render->GetDevice()->CreateOffscreenPlainSurface(1, 1, render->GetLuminanceFormat(), POOL_SYSTEMMEM, &probe,
                                                        nullptr);
    }
    ~Stage() {
        if (probe) probe->Release();
        shaders.reset();
        world.reset();
        render.reset();
    }
    Device* D() const { return render->GetDevice(); }
    // Reads the adapted luminance back: the chain's work is done when it arrives.
    void Finish() {
        Surface* level = nullptr;
        if (Succeeded(shaders->GetHDRTargets().adaptedCurrent->GetSurfaceLevel(0, &level))) {
            D()->GetRenderTargetData(level, probe);
            level->Release();
        }
    }
};

std::unique_ptr<Stage> g_stage;

Stage& TheStage() {
    if (!g_stage) g_stage = std::make_unique<Stage>();
    return *g_stage;
}

void Frame_project(benchmark::State& state) {
    Stage& s = TheStage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        s.D()->BeginScene();
        s.hdr->Apply(0);
        s.post->Apply(0);
        s.D()->EndScene();
        s.Finish();
    }
}

// One trivial pass: its target and source, and the work the project's path does on the
// device before it that is not shading: a target filled black, the target cleared after it
// is set, the back buffer copied into the post-process's bright target.
struct Pass {
    Surface* target = nullptr;
    Texture* source = nullptr;
    Surface* fillBefore = nullptr;
    bool clear = false;
    bool copyBackBuffer = false;
};

// The targets of one frame of the project's path in its order: the HDR passes for the
// starting glare kind (four star lines of three passes), the final pass, then the
// post-process's two blur passes and its glow.
std::vector<Surface*> FrameTargets(Stage& s, std::vector<Texture*>* sources) {
    QelHDRTargets& t = s.shaders->GetHDRTargets();
    std::vector<Texture*> order = {t.sceneScaled, t.toneMap[3], t.toneMap[2], t.toneMap[1], t.toneMap[0],
                                   t.adaptedCurrent, t.brightPass, t.starSource, t.bloomSource, t.bloom[2],
                                   t.bloom[1], t.bloom[0]};
    for (int line = 0; line < 4; ++line) {
        order.push_back(t.star[1]);
        order.push_back(t.star[2]);
        order.push_back(t.star[line + 4]);
    }
    order.push_back(t.star[0]);
    std::vector<Surface*> surfaces;
    Texture* previous = t.scene;
    for (Texture* texture : order) {
        Surface* level = nullptr;
        texture->GetSurfaceLevel(0, &level);
        surfaces.push_back(level);
        sources->push_back(previous);
        previous = texture;
    }
    // The final pass, the two blur passes and the glow.
    Surface* back = s.target->GetColorSurface();
    back->AddRef();
    surfaces.push_back(back);
    sources->push_back(t.scene);
    for (int slot : {1, 2}) {
        Texture* pp = s.shaders->GetTexPPRT(slot, nullptr, nullptr, nullptr);
        Surface* level = nullptr;
        pp->GetSurfaceLevel(0, &level);
        surfaces.push_back(level);
        sources->push_back(slot == 1 ? s.shaders->GetTexPPRT(2, nullptr, nullptr, nullptr) : pp);
    }
    back->AddRef();
    surfaces.push_back(back);
    sources->push_back(s.shaders->GetTexPPRT(2, nullptr, nullptr, nullptr));
    return surfaces;
}

// The passes of FrameTargets with the device work the project's path does besides shading:
// the bloom chain fills its last target black before the bloom passes and the star chain its
// merge target before the star lines (QelHDR::RenderBloom, RenderStar); the post-process
// copies the back buffer before its blur and clears the blur target (QelPostProcess).
std::vector<Pass> FramePasses(Stage& s) {
    std::vector<Texture*> sources;
    const std::vector<Surface*> targets = FrameTargets(s, &sources);
    QelHDRTargets& t = s.shaders->GetHDRTargets();
    Surface* bloomLast = nullptr;
    Surface* starMerge = nullptr;
    t.bloom[0]->GetSurfaceLevel(0, &bloomLast);
    t.star[0]->GetSurfaceLevel(0, &starMerge);
    Surface* bloomFirst = nullptr;
    Surface* starFirst = nullptr;
    t.bloom[2]->GetSurfaceLevel(0, &bloomFirst);
    t.star[1]->GetSurfaceLevel(0, &starFirst);
    std::vector<Pass> passes;
    bool starFilled = false;
    for (size_t i = 0; i < targets.size(); ++i) {
        Pass p;
        p.target = targets[i];
        p.source = sources[i];
        if (targets[i] == bloomFirst) p.fillBefore = bloomLast;
        if (targets[i] == starFirst && !starFilled) {
            p.fillBefore = starMerge;
            starFilled = true;
        }
        // The post-process's first blur pass.
        p.copyBackBuffer = p.clear = i + 3 == targets.size();
        passes.push_back(p);
    }
    for (Surface* level : {bloomFirst, starFirst}) level->Release();
    // Each pass that fills holds its own reference to the level it fills.
    for (Pass& p : passes)
        if (p.fillBefore) p.fillBefore->AddRef();
    bloomLast->Release();
    starMerge->Release();
    return passes;
}

void Frame_bare(benchmark::State& state) {
    Stage& s = TheStage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const std::vector<Pass> passes = FramePasses(s);
    Device* d = s.D();
    Surface* brightLevel = nullptr;
    s.shaders->GetTexPPRT(2, nullptr, nullptr, nullptr)->GetSurfaceLevel(0, &brightLevel);
    // The HDR chain first resolves the multisampled scene into the scene texture when the
    // device multisamples its floating-point targets.
    QelHDRTargets& t = s.shaders->GetHDRTargets();
    Surface* sceneLevel = nullptr;
    const bool resolve = s.render->IsFloatTargetMultiSample() && s.render->GetMultiSampleLevel() > 0 &&
                         t.multiSampleScene && Succeeded(t.scene->GetSurfaceLevel(0, &sceneLevel));
    for (auto _ : state) {
        d->BeginScene();
        if (resolve) d->StretchRect(t.multiSampleScene, nullptr, sceneLevel, nullptr, TEXF_NONE);
        d->SetRenderState(RS_ZENABLE, 0);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetFVF(FVF_XYZRHW | FVF_TEX1);
        d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        for (const Pass& p : passes) {
            if (p.fillBefore) d->ColorFill(p.fillBefore, nullptr, 0);
            if (p.copyBackBuffer) d->StretchRect(s.target->GetColorSurface(), nullptr, brightLevel, nullptr, TEXF_LINEAR);
            d->SetRenderTarget(0, p.target);
            if (p.clear) d->Clear(0, nullptr, CLEAR_TARGET, 0xff000000u, 1.0f, 0);
            d->SetTexture(0, p.source);
            SurfaceDesc desc{};
            p.target->GetDesc(&desc);
            const float w = float(desc.Width) - 0.5f, h = float(desc.Height) - 0.5f;
            const QuadVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
                                        {w, -0.5f, 0.5f, 1.0f, 1.0f, 0.0f},
                                        {-0.5f, h, 0.5f, 1.0f, 0.0f, 1.0f},
                                        {w, h, 0.5f, 1.0f, 1.0f, 1.0f}};
            d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
        }
        d->SetTexture(0, nullptr);
        d->SetRenderState(RS_ZENABLE, 1);
        d->EndScene();
        s.Finish();
    }
    if (sceneLevel) sceneLevel->Release();
    brightLevel->Release();
    for (const Pass& p : passes) {
        p.target->Release();
        if (p.fillBefore) p.fillBefore->Release();
    }
}

BENCHMARK(Frame_project)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(Frame_bare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    // The machine's other work moves both times: the ratio is that of the medians of the
    // interleaved runs.
    MedianRatioReporter reporter("ratio of the frame effects to the trivial passes", "Frame_project", "Frame_bare", 3);
    RunInterleaved(argc, argv, reporter);
    g_stage.reset();
    return 0;
}
