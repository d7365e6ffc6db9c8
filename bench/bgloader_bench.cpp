// Loading 300 textures (DDS and PNG) and 300 data files (sounds), about 9 MB, from a
// generated archive through the background loader (terrain requests whose targets are the
// texture and sound resources, until the queue runs empty), against loading the same
// resources one after another on the calling thread. With the throttle off, as while a zone
// loads, the ratio's goal is at most 1.2; with the throttle on the loader pauses between
// requests by design, and that ratio is reported beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "RatioReporter.h"
#include "engine/loading/QelBGTerrain.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/mss/QelSoundRsc.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "imagefixtures/ImageFixtures.h"
#include "mvdtool/MvdWriter.h"
#include "platform/render/RecordingBackend.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

using namespace plat::d3d;

namespace {

// Half the 300 textures are DDS and half PNG.
constexpr int kTextures = 300;
constexpr int kSounds = 300;

// Names built with snprintf are plain ASCII, converted to the engine's UTF-16 strings.
std::u16string Wide(const std::string& s) { return *plat::Utf8ToUtf16(s); }

// One archive, one set of managers and one non-recording device, shared by every benchmark in the
// program.
struct Fixture {
    std::filesystem::path folder;
    QelVDiskMgr disks;
    QelMeshTxtrMgr textures;
    QelSoundRscMgr sounds;
    std::shared_ptr<RecordingSystem> system = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install{system};
    Direct3D* d3d = Direct3DCreate9(SDK_VERSION);
    Device* device = nullptr;
    std::vector<std::u16string> textureNames, soundNames;

    Fixture() {
        // A fixed seed gives the same archive bytes on every run, so times from separate runs can
        // be compared.
        std::mt19937 rng(2011);
        std::vector<mvd::PackEntry> entries;
        for (int i = 0; i < kTextures; ++i) {
            mvd::PackEntry e;
            char name[32];
            // Even indexes become DDS and odd ones PNG, so 150 of each.
            const bool dds = i % 2 == 0;
            std::snprintf(name, sizeof name, dds ? "t%03d.dds" : "t%03d.png", i);
            e.path = u"tex\\" + Wide(name);
            const uint32_t seed = rng();
            if (dds) {
                const uint32_t levels = FullMipCount(256, 256);
                // The pixel pattern depends on the texture's seed, so no two textures have the
                // same bytes.
                e.bytes = fixtures::MakeDds(FMT_DXT1, 256, 256, levels,
                                            fixtures::MakeLevels(FMT_DXT1, 256, 256, levels,
                                                                 [&](uint32_t l, uint32_t x, uint32_t y, uint8_t* p) {
                                                                     p[0] = uint8_t(x * 3 + seed);
                                                                     p[1] = uint8_t(y * 5 + l);
                                                                     p[2] = uint8_t(x ^ y);
                                                                     p[3] = 255;
                                                                 }));
            } else {
                RgbaImage picture;
                picture.Resize(64, 64);
                for (uint32_t y = 0; y < 64; ++y)
                    for (uint32_t x = 0; x < 64; ++x) {
                        uint8_t* p = picture.Row(y) + x * 4;
                        p[0] = uint8_t(x * 4 + seed), p[1] = uint8_t(y * 4), p[2] = uint8_t(x ^ y), p[3] = 255;
                    }
                e.bytes = fixtures::MakePng(picture);
            }
            e.kind = 0;
            textureNames.push_back(Wide(name));
            entries.push_back(std::move(e));
        }
        for (int i = 0; i < kSounds; ++i) {
            mvd::PackEntry e;
            char name[32];
            std::snprintf(name, sizeof name, "s%03d.wav", i);
            e.path = u"snd\\" + Wide(name);
            // Each sound is 8192 random bytes, so the 300 sounds take about 2.4 MB of the archive.
            e.bytes.resize(8192);
            for (auto& b : e.bytes) b = uint8_t(rng());
            e.kind = 0;
            soundNames.push_back(Wide(name));
            entries.push_back(std::move(e));
        }
        std::vector<uint8_t> image;
        std::string error;
        // Entries go into the archive in push order: the textures first, then the sounds.
        mvd::BuildArchive(entries, image, error, 0, mvd::DataForm::kInline);
        // The folder is named by process id, so two runs at the same time don't share a folder.
        folder = std::filesystem::temp_directory_path() /
                 ("qel-bgloader-bench-" + std::to_string(plat::GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "bench.mvd";
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        auto archive = disks.AddVDisk(Wide(file.string()));
        // The search folders match the "tex\" and "snd\" prefixes of the entry paths, so the
        // managers find a resource by its bare name.
        textures.AddSearchDir(archive, u"vdisk root\\tex\\");
        sounds.AddSearchDir(archive, u"vdisk root\\snd\\");

        // A 64 x 64 back buffer is enough because nothing is drawn.
        PresentParameters pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.SwapEffect = SWAPEFFECT_DISCARD;
        pp.Windowed = true;
        d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        system->LastDevice()->SetRecording(false);
        // The device is published so that engine code asking QelRender for it can reach it during
        // loads.
        QelRender::PublishD3DDevice(device);
    }
    // The device is unpublished before it is released, so QelRender never holds a released device;
    // the folder is deleted last.
    ~Fixture() {
        QelRender::PublishD3DDevice(nullptr);
        device->Release();
        d3d->Release();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// The fixture is built on first use, inside the first benchmark, and destroyed at exit after every
// benchmark has run.
Fixture& TheFixture() {
    static Fixture f;
    return f;
}

// Fresh, unloaded resources for one round; deleted at its end.
struct Round {
    // resources[i] loads names[i], with the textures first and then the sounds: 600 in all,
    // deleted when the round ends.
    std::vector<std::unique_ptr<QelRsc>> resources;
    std::vector<std::u16string> names;
    explicit Round(const Fixture& f) {
        for (const auto& n : f.textureNames) {
            resources.push_back(std::make_unique<QelMeshTxtr>());
            names.push_back(n);
        }
        for (const auto& n : f.soundNames) {
            resources.push_back(std::make_unique<QelSoundRsc>());
            names.push_back(n);
        }
    }
};

// Runs after every load queued before it (the queue is not sorted).
class Finish : public QelRscEvent {
public:
    explicit Finish(plat::Event* done) : QelRscEvent(12), done_(done) { SetName(u"finish"); }
    void LogPush() override {}
    bool Execute() override {
        done_->Set();
        return true;
    }

private:
    plat::Event* done_;
};

// Each benchmark uses its own threaded loader. Each iteration queues one request per resource and
// then Finish, and the timed loop blocks until Finish signals.
void ThroughLoader(benchmark::State& state, bool throttle) {
    Fixture& f = TheFixture();
    QelCommonBgLoader loader;
    // The extra sleep and the throttle are the loader's pauses between requests; only the throttle
    // changes between the two project benchmarks.
    loader.SetThreaded(true);
    loader.SetThrottle(throttle);
    loader.SetExtraSleep(1);
    loader.Initialize();
    plat::Event done(false, false);
    for (auto _ : state) {
        Round round(f);
        for (size_t i = 0; i < round.resources.size(); ++i) {
            // Each request carries the resource's bare name as both its name and its file name,
            // and targets that round's resource.
            auto* request = new QelBGTerrain;
            request->SetName(round.names[i]);
            request->SetFileName(round.names[i]);
            request->SetTargetRsc(round.resources[i].get());
            loader.PushRequest(request);
        }
        loader.GetQueue()->Push(new Finish(&done));
        // The thread is woken only after all 601 items are queued.
        loader.Wake();
        done.Wait();
        // Only the first texture and the last sound are checked; a failed round is marked as an
        // error, which RatioReporter leaves out of its ratios.
        if (!round.resources.front()->IsLoaded() || !round.resources.back()->IsLoaded())
            state.SkipWithError("not loaded");
    }
    // After the timed loop the queue is reset, the thread is stopped and joined, so it is gone
    // before the loader is destroyed at the end of the function.
    loader.RequestReset();
    loader.WaitResetDone(plat::kInfinite);
    loader.Terminate();
    loader.WaitForThread();
}

void Loader_project(benchmark::State& state) { ThroughLoader(state, false); }
void ThrottledLoader_project(benchmark::State& state) { ThroughLoader(state, true); }

// The baseline loads the same round's resources one after another with Load on the calling thread.
void Loader_bare(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        Round round(f);
        for (size_t i = 0; i < round.resources.size(); ++i) round.resources[i]->Load(round.names[i]);
        if (!round.resources.front()->IsLoaded() || !round.resources.back()->IsLoaded())
            state.SkipWithError("not loaded");
    }
}

}  // namespace

// Real time is used because the work runs on the loader's thread, which the calling thread's CPU
// time would not count.
BENCHMARK(Loader_project)->Name("Load600/project")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Loader_bare)->Name("Load600/bare")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThrottledLoader_project)->Name("Load600Throttled/project")->Unit(benchmark::kMillisecond)->UseRealTime();
// The same baseline is registered again under the throttled name, so RatioReporter pairs it with
// the throttled loader.
BENCHMARK(Loader_bare)->Name("Load600Throttled/bare")->Unit(benchmark::kMillisecond)->UseRealTime();

// Each round makes and frees 600 resources and their data, so the warm heap keeps page faults from
// swamping the load times.
QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()
