// The world's interface movies: 32 loaded movies of an animated movie (a spinning panel and a
// scrolling bar, 24 frames a second) through the world's advance pass and its three display
// passes on the recording render system with call recording off, against the same Tick,
// SetViewFrame, SetBackdropAlpha and DrawFrame calls made on the same movie roots directly;
// goal: the world's passes cost at most 1.1 times the direct calls. Also a movie's load
// through QelWorld::LoadFlash against ReadMovieInfo, LoadMovie and CreateInstance made
// directly, after the first load (which makes the fonts); goal: at most 1.2 times.
// Prints "ratio Passes_project" and "ratio Load_project".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineWindow.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvMemoryParams.h"
#include "movieplayer/render/GRenderBackend.h"
#include "mvdtool/MvdWriter.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"
#include "platform/render/RecordingBackend.h"
#include "platform/time/Clock.h"
#include "swf/ScriptMovie.h"

namespace {

constexpr int kMovies = 32;
constexpr const char* kPath = ".\\FlashUI\\spinner.swf";

// A panel that turns and a bar that scrolls across it, every frame.
std::vector<uint8_t> SpinnerMovie() {
    const char* script =
        "_root.createEmptyMovieClip(\"panel\", 1);\n"
        "panel._x = 200; panel._y = 200;\n"
        "panel.beginFill(3355545, 100);\n"
        "panel.moveTo(-80, -60); panel.lineTo(80, -60); panel.lineTo(80, 60); panel.lineTo(-80, 60);\n"
        "panel.lineTo(-80, -60); panel.endFill();\n"
        "_root.createEmptyMovieClip(\"bar\", 2);\n"
        "bar.beginFill(13142315, 100);\n"
        "bar.moveTo(0, 0); bar.lineTo(120, 0); bar.lineTo(120, 16); bar.lineTo(0, 16); bar.lineTo(0, 0);\n"
        "bar.endFill();\n"
        "_root.onEnterFrame = function () { panel._rotation += 5; bar._x = (bar._x + 7) % 400; };\n";
    swf::ScriptMovie movie;
    movie.width = 640;
    movie.height = 480;
    movie.frames = {script};
    std::vector<uint8_t> bytes;
    std::string error;
    swf::BuildScriptMovie(movie, bytes, error);
    return bytes;
}

// The movie player's system, the render device on a recording window with call recording
// off, "FlashUI.mvd" with the movie in a temporary folder, and a world with its loader.
struct Stage {
    GSystem kernel;
    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install{system};
    plat::TestClock clock{1000};
    enginerun::EngineWindow window{1024, 768};
    QelRender render;
    QelVDiskMgr disks;
    std::filesystem::path folder;
    std::unique_ptr<QelWorld> world;

    Stage() {
        render.CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true, false, false);
        if (plat::d3d::RecordingDevice* device = system->LastDevice()) device->SetRecording(false);
        std::vector<uint8_t> image;
        std::string error;
        mvd::PackEntry entry;
        entry.path = u"flashui\\spinner.swf";
        entry.bytes = SpinnerMovie();
        // The font movie of the process's language (0, Korean), which the first load adds to
        // the font library; the spinner has no fonts of its own to lend, which is all the same.
        mvd::PackEntry fonts = entry;
        fonts.path = u"flashui\\fonts_kr.swf";
        mvd::BuildArchive({entry, fonts}, image, error);
        folder = std::filesystem::temp_directory_path() /
                 ("qel-world-flash-bench-" + std::to_string(plat::GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "FlashUI.mvd";
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        disks.AddVDisk(*plat::Utf8ToUtf16(file.string()));
        ClearMovieArchives();
        RegisterMovieArchive("FlashUI.mvd");
        world = std::make_unique<QelWorld>(u"Saldorine World");
        world->InitFlash(&render);
        // The first load makes the font library and map.
        for (int i = 0; i < kMovies; ++i)
            if (QelFlashMovie* movie = world->LoadFlash("spinner", nullptr, true)) movie->SetDrawGroup(i % 3);
    }
    ~Stage() {
        world.reset();
        ClearMovieArchives();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::vector<QelFlashMovie*> Movies() const {
        std::vector<QelFlashMovie*> out;
        for (QelFlashMovie* m : world->m_FlashMovies)
            if (m) out.push_back(m);
        return out;
    }
};

std::unique_ptr<Stage> g_stage;

Stage& TheStage() {
    if (!g_stage) g_stage = std::make_unique<Stage>();
    return *g_stage;
}

// One game frame of movies: 16 ms later, the advance pass, then the three display passes
// inside a scene.
void Passes_project(benchmark::State& state) {
    Stage& s = TheStage();
    for (auto _ : state) {
        s.clock.Advance(16);
        s.world->AdvanceFlash();
        s.render.BeginScene();
        for (int group = 0; group < 3; ++group) s.world->DisplayFlash(group);
        s.render.EndScene();
    }
}

void Passes_bare(benchmark::State& state) {
    Stage& s = TheStage();
    const std::vector<QelFlashMovie*> movies = s.Movies();
    GmvViewFrame view;
    view.BufferWidth = view.Width = 640;
    view.BufferHeight = view.Height = 480;
    for (auto _ : state) {
        s.clock.Advance(16);
        for (QelFlashMovie* m : movies) m->GetMovieRoot()->Tick(0.016f, 2);
        s.render.BeginScene();
        for (int group = 0; group < 3; ++group)
            for (QelFlashMovie* m : movies) {
                if (m->GetDrawGroup() != group) continue;
                GmvMovieRoot* root = m->GetMovieRoot();
                root->SetViewFrame(view);
                root->SetBackdropAlpha(1.0f);
                root->DrawFrame();
            }
        s.render.EndScene();
    }
}

// A movie into the world's last slot and out again.
void Load_project(benchmark::State& state) {
    Stage& s = TheStage();
    QelFlashMovie* last = s.world->m_FlashMovies[kMovies - 1];
    s.world->ReleaseFlash(last);
    s.world->AdvanceFlash();
    for (auto _ : state) {
        QelFlashMovie* movie = s.world->LoadFlash("spinner", nullptr, true);
        state.PauseTiming();
        s.world->ReleaseFlash(movie);
        s.world->AdvanceFlash();
        state.ResumeTiming();
    }
    s.world->LoadFlash("spinner", nullptr, true);
}

void Load_bare(benchmark::State& state) {
    Stage& s = TheStage();
    GmvLoader* loader = s.world->GetFlashLoader();
    for (auto _ : state) {
        GmvMovieSummary info;
        loader->ReadMovieInfo(kPath, &info, false, 0);
        GCountedRef<GmvMovieBinding> data = loader->LoadMovie(kPath, 3);
        GmvMovieRoot* root = GmvMovieRoot::CreateInstance(data.Get(), GmvMemoryParams(), false);
        root->Tick(0, 0);
        state.PauseTiming();
        root->Release();
        data.Clear();
        state.ResumeTiming();
    }
}

BENCHMARK(Passes_project)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(Passes_bare)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(Load_project)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(Load_bare)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_stage.reset();
    return 0;
}
