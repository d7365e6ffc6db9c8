// Goal: ratio at most 0.05. Starting a three-minute MP3 music track through the sound manager
// (PlayBGM: the track's image set as a named sample and started, on the sound library's
// loopback output) against decoding the whole track with the same decoder in the same run: a
// start must not decode the track, which plays a slice at a time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "RatioReporter.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "platform/process/Process.h"
#include "platform/sound/SoundDecoder.h"
#include "platform/sound/SoundLibrary.h"
#include "sndtool/SoundFixtures.h"
#include "toolsupport/ClientFolder.h"

namespace {

namespace fs = std::filesystem;

// The track in a folder of its own, written once.
struct Track {
    fs::path folder = fs::temp_directory_path() / ("bgm_bench-" + std::to_string(plat::GetCurrentProcessId()));
    std::vector<uint8_t> bytes;
    Track() {
        sndfix::ToneSpec spec;
        spec.tones = {220.0};
        spec.seconds = 180.0;
        spec.rate = 22050;
        std::string why;
        bytes = sndfix::ToneMp3(spec, true, why);
        fs::create_directories(folder);
        std::ofstream(folder / "track.mp3", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~Track() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

const Track& GetTrack() {
    static const Track track;
    return track;
}

void Start_project(benchmark::State& state) {
    const Track& track = GetTrack();
    plat::soundtest::UseLoopbackOutput(true);
    g_bVDiskOnly = false;
    QelVDiskMgr disks;
    QelSoundRscMgr sounds;
    sounds.AddSearchDir(nullptr, toolsupport::GamePathOfFolder(track.folder.string()));
    QelMssMgr manager;
    manager.PlayBGM(u"track.mp3");  // the resource is read once, as the game's cache keeps it
    manager.StopBGM();
    for (auto _ : state) {
        manager.PlayBGM(u"track.mp3");
        state.PauseTiming();
        manager.StopBGM();
        state.ResumeTiming();
    }
}

void Start_bare(benchmark::State& state) {
    const Track& track = GetTrack();
    for (auto _ : state) {
        auto sound = plat::DecodeSoundImage(track.bytes.data(), track.bytes.size());
        if (!sound) state.SkipWithError("the track did not decode");
        benchmark::DoNotOptimize(sound);
    }
}

}  // namespace

BENCHMARK(Start_project)->Name("Bgm180s/project")->Unit(benchmark::kMillisecond);
BENCHMARK(Start_bare)->Name("Bgm180s/bare")->Unit(benchmark::kMillisecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
