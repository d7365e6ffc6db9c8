/*
 * A command-line tool with four commands. info and frames start the engine, read a movie from a
 * vdisk archive and build it through the movie player's own source and graph; frames then saves
 * every presented picture with its start time. make writes a fixture AVI. play starts the engine
 * with a window, has the player Start a named movie while MovieClockDriver steps the test clock,
 * and reports the new log lines, frame counts, how playback ended and the mixed sound's levels.
 * Results and messages are appended to `out` and `err`, and the return value is the exit status
 * given in the usage text.
 */
#include "movietool/MovieTool.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "common/file/MoMappedFile.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/core/QelApp.h"
#include "engine/movie/QelMoviePlayer.h"
#include "engine/render/QelRender.h"
#include "enginerun/EngineRun.h"
#include "imagefixtures/ImageFixtures.h"
#include "movietool/MovieClockDriver.h"
#include "movietool/MovieFixtures.h"
#include "platform/movie/DirectShow.h"
#include "platform/process/Process.h"
#include "platform/render/PixelFormat.h"
#include "platform/sound/SoundLibrary.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"
#include "platform/window/MessageQueue.h"
#include "sndtool/SoundFixtures.h"
#include "toolsupport/ClientFolder.h"
#include "toolsupport/LogEcho.h"
#include "toolsupport/ToolPng.h"
#include "toolsupport/ToolArgs.h"
#include "toolsupport/ToolFiles.h"

namespace movietool {
namespace {

namespace fs = std::filesystem;
using namespace plat::dshow;

// The exit statuses listed at the end of kUsageText.
constexpr int kDone = 0, kFault = 1, kUsage = 2;

const char kUsageText[] =
    "usage: movietool info ARCHIVE NAME\n"
    "       movietool frames ARCHIVE NAME DIR\n"
    "       movietool make OUT.avi [--size WxH] [--fps N] [--seconds S] [--tone HZ] [--audio pcm|mp3|none]\n"
    "       movietool play [--data FOLDER] [--size WxH] [--backend recording|gl] [--audio 0|1] [--volume V]\n"
    "                      [--png-at N FILE] [--mix OUT.wav] NAME\n"
    "exit status: 0 done, 1 a file that cannot be read, written or used as asked, 2 bad command line\n";

// Appends the reason, when one is given, then the usage text, and returns kUsage.
int Usage(std::string& err, const std::string& why) {
    if (!why.empty()) err += "movietool: " + why + "\n";
    err += kUsageText;
    return kUsage;
}

// Text that is not valid UTF-8 becomes an empty string.
MoString Wide(const std::string& text) { return plat::Utf8ToUtf16(text).value_or(MoString()); }

// The whole text must be a number within [lo, hi]: "12abc", "inf" and "nan" are refused. Empty
// text is refused first because strtod would leave `end` at its terminator and pass the check.
bool ParseNumber(const std::string& text, double lo, double hi, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The stream state is checked after the write, and errno is read on failure to explain it. The
// message carries the "movietool:" prefix and a newline.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) {
        err += "movietool: " + path + ": " + toolfiles::WhyUnwritable(path, errno) + "\n";
        return false;
    }
    return true;
}

// The engine's log of a run, in the temporary folder, removed afterwards.
struct TempLog {
    // The process id in the name keeps runs happening at the same time from sharing one log. A
    // failed removal is ignored.
    std::string path = (fs::temp_directory_path() / ("movietool-" + std::to_string(plat::GetCurrentProcessId()) + ".log")).string();
    ~TempLog() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// The movie of an archive through the movie player's own source and graph: the player builds
// its graph over the bytes as it does for a movie it plays.
class PlayerGraph {
public:
    // `stream_` reads the mapped file's bytes directly, so `movie` must outlive this object. COM
    // is set up on this thread first; if the source cannot be made, COM is undone at once and
    // Built() stays false. The AddRef holds the source until the destructor has closed the movie.
    PlayerGraph(QelMoviePlayer& player, const MoMappedFile& movie) : player_(player), stream_(movie.GetData(), movie.GetSize()) {
        const AM_MEDIA_TYPE type{MEDIATYPE_Stream, MEDIASUBTYPE_Avi};
        plat::com::CoInitializeEx(nullptr, plat::com::COINIT_APARTMENTTHREADED);
        plat::com::HRESULT hr = plat::com::S_OK;
        source_ = CMemReader::Create(&stream_, &type, &hr);
        if (!source_) {
            plat::com::CoUninitialize();
            return;
        }
        source_->AddRef();
        player_.m_hWnd = QelRender::GetInstance()->GetWindowHandle();
        // The window handle is set before the graph is built, and Built() needs both the filter's
        // rendering and InitMovie to succeed.
        built_ = plat::com::SUCCEEDED(player_.AddFilterRender(source_)) && plat::com::SUCCEEDED(player_.InitMovie());
    }
    ~PlayerGraph() {
        if (!source_) return;
        player_.CloseMovie();
        source_->Release();
    }
    bool Built() const { return built_; }

private:
    QelMoviePlayer& player_;
    CMemStream stream_;
    CMemReader* source_ = nullptr;
    bool built_ = false;
};

// The archive's movie read into `movie`; false with the message written.
bool ReadArchiveMovie(const std::string& archivePath, const std::string& name, MoMappedFile& movie,
                      std::shared_ptr<MoVDFile>& archive, std::string& err) {
    // An existing regular file that fails to open reports the archive's own error; a missing path
    // or a folder reports why it cannot be read. The archive is handed back so it stays open in
    // the caller's scope alongside `movie`.
    archive = std::make_shared<MoVDFile>();
    if (!archive->Open(Wide(archivePath))) {
        const std::string why = fs::exists(archivePath) && !fs::is_directory(archivePath)
                                    ? archive->OpenError()
                                    : toolfiles::WhyUnreadable(archivePath);
        err += "movietool: " + archivePath + ": " + why + "\n";
        return false;
    }
    if (!QelMoviePlayer::ReadMovie(archive.get(), Wide(name), movie)) {
        err += "movietool: " + archivePath + ": no movie " + name + " in vdisk root\\movie\n";
        return false;
    }
    return true;
}

// %g drops trailing zeros: 25 prints as "25" and 29.97 as "29.97".
std::string FormatRate(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", fps);
    return text;
}

// frames needs exactly four arguments and info exactly three. DIR is created before the engine
// starts, so a bad folder fails quickly; the message names times.txt as the first file that would
// be written there.
int RunInfoOrFrames(const std::vector<std::string>& args, std::string& out, std::string& err) {
    const bool frames = args[0] == "frames";
    if (args.size() != (frames ? 4u : 3u)) return Usage(err, std::string(frames ? "frames" : "info") + " takes " +
                                                              (frames ? "ARCHIVE NAME DIR" : "ARCHIVE NAME"));
    const std::string& archivePath = args[1];
    const std::string& name = args[2];
    if (frames) {
        std::error_code ec;
        fs::create_directories(args[3], ec);
        if (!fs::is_directory(args[3], ec)) {
            err += "movietool: " + args[3] + ": " + toolfiles::WhyUnwritable(args[3] + "/times.txt") + "\n";
            return kFault;
        }
    }
    TempLog log;
    enginerun::EngineStart::Setup setup;
    setup.logFile = log.path;
    enginerun::EngineStart engine(setup);
    if (!engine.Started()) {
        err += "movietool: " + engine.Error() + "\n";
        return kFault;
    }
    MoMappedFile movie;
    std::shared_ptr<MoVDFile> archive;
    if (!ReadArchiveMovie(archivePath, name, movie, archive, err)) return kFault;
    QelMoviePlayer& player = *QelMoviePlayer::GetInstance();
    PlayerGraph graph(player, movie);
    movietest::MovieFacts facts;
    // A movie is refused when the graph fails, when Describe fails, or when it has neither
    // pictures nor sound.
    if (!graph.Built() || !movietest::Describe(player.m_pGraph, &facts) || (!facts.width && !facts.audioChannels)) {
        err += "movietool: " + archivePath + ": " + name + ": not a movie the player can render\n";
        return kFault;
    }
    if (!frames) {
        out += "duration " + std::to_string(facts.duration) + "\n";
        out += facts.width ? "size " + std::to_string(facts.width) + "x" + std::to_string(facts.height) + "\n"
                           : std::string("size none\n");
        out += "rate " + FormatRate(facts.framesPerSecond) + "\n";
        out += "frames " + std::to_string(facts.frames) + "\n";
        out += facts.audioChannels ? "audio " + std::to_string(facts.audioChannels) + " " +
                                         std::to_string(facts.audioRate) + "\n"
                                   : std::string("audio none\n");
        return kDone;
    }
    // Every presented frame as a picture of the movie's size, unpaced.
    const std::string dir = args[3];
    // The hook runs on the streaming thread, so `times`, `failed` and `written` are guarded by the
    // mutex.
    std::mutex mutex;
    std::string times, failed;
    uint32_t written = 0;
    // With pacing off, frames are presented as fast as they are decoded rather than at the movie's
    // rate.
    movietest::SetPacing(false);
    movietest::SetFrameHook([&](const movietest::PresentedFrame& f) {
        plat::d3d::RgbaImage picture;
        plat::d3d::Surface* s = f.surface;
        const plat::d3d::Rect movieRect{0, 0, int32_t(f.width), int32_t(f.height)};
        char file[16];
        // Five zero-padded digits: frame 7 is saved as "00007.png".
        std::snprintf(file, sizeof file, "%05u", f.index);
        std::lock_guard lock(mutex);
        // Reads the movie-sized region at the top left of the surface.
        if (!plat::d3d::ReadRegion(s->GetFormat(), s->Bits(), s->Pitch(), s->Width(), s->Height(), movieRect, &picture)) {
            failed = "the frame's surface could not be read";
            return;
        }
        // Byte 3 of each pixel is alpha; it is set opaque for the PNG.
        for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 0xFF;
        std::string why;
        if (!WriteFile(dir + "/" + file + ".png", fixtures::MakePng(picture), why)) failed = why;
        times += std::string(file) + " " + std::to_string(f.start) + "\n";
        ++written;
    });
    // Events are polled with a zero timeout, yielding between polls, until EC_COMPLETE arrives;
    // other events are dropped.
    player.m_pMediaControl->Run();
    int32_t code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (!(plat::com::SUCCEEDED(player.m_pMediaEvent->GetEvent(&code, &p1, &p2, 0)) && code == EC_COMPLETE))
        plat::YieldThread();
    player.m_pMediaControl->Stop();
    // The hook is removed and pacing restored before returning.
    movietest::SetFrameHook(nullptr);
    movietest::SetPacing(true);
    if (!failed.empty()) {
        // Messages from WriteFile already start with "movietool:" and end with a newline; the
        // surface-read message gets the folder prefix here.
        err += failed.rfind("movietool:", 0) == 0 ? failed : "movietool: " + dir + ": " + failed + "\n";
        return kFault;
    }
    // times.txt is written only after every frame went through without a recorded failure.
    if (!WriteFile(dir + "/times.txt", std::vector<uint8_t>(times.begin(), times.end()), err)) return kFault;
    out += "frames " + std::to_string(written) + " in " + dir + "\n";
    return kDone;
}

// Repeated options override earlier ones; exactly one bare argument names the output.
int RunMake(const std::vector<std::string>& args, std::string& out, std::string& err) {
    moviefix::MovieSpec spec;
    std::string path;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool valued = a == "--size" || a == "--fps" || a == "--seconds" || a == "--tone" || a == "--audio";
        if (valued) {
            if (i + 1 >= args.size()) return Usage(err, a + " needs a value");
            const std::string& v = args[++i];
            double n = 0;
            // "641x360" parses but is refused as odd.
            if (a == "--size" && (!toolargs::ParseSize(v, &spec.width, &spec.height) || spec.width % 2 || spec.height % 2))
                return Usage(err, "--size takes an even WxH, not " + v);
            if (a == "--fps") {
                // The rate must be a whole number: "25.5" is refused.
                if (!ParseNumber(v, 1, 120, &n) || n != std::floor(n)) return Usage(err, "bad --fps " + v);
                spec.fps = uint32_t(n);
            }
            if (a == "--seconds") {
                if (!ParseNumber(v, 0.04, 600, &n)) return Usage(err, "bad --seconds " + v);
                spec.seconds = n;
            }
            if (a == "--tone") {
                if (!ParseNumber(v, 20, 20000, &n)) return Usage(err, "bad --tone " + v);
                spec.tone = n;
            }
            if (a == "--audio") {
                if (v == "pcm") spec.audio = moviefix::MovieAudio::kPcm;
                else if (v == "mp3") spec.audio = moviefix::MovieAudio::kMp3;
                else if (v == "none") spec.audio = moviefix::MovieAudio::kNone;
                else return Usage(err, "--audio takes pcm, mp3 or none, not " + v);
            }
        } else if (!a.empty() && a[0] == '-') {
            return Usage(err, "unknown option " + a);
        } else if (path.empty()) {
            path = a;
        } else {
            return Usage(err, "one output file only");
        }
    }
    if (path.empty()) return Usage(err, "make needs OUT.avi");
    std::string why;
    const std::vector<uint8_t> movie = moviefix::MakeMovie(spec, why);
    if (movie.empty()) {
        err += "movietool: " + path + ": " + why + "\n";
        return kFault;
    }
    if (!WriteFile(path, movie, err)) return kFault;
    out += "wrote " + path + " (" + std::to_string(moviefix::MovieFrameCount(spec)) + " frames)\n";
    return kDone;
}

// A `pngAt` of 0 with an empty `png` means no picture is saved; `opengl` false selects the
// recording backend.
struct PlayOptions {
    std::string data = ".";
    uint32_t width = 1024, height = 768;
    bool opengl = false;
    uint8_t audio = 1;
    int32_t volume = 0;
    int pngAt = 0;
    std::string png;
    std::string mix;
    std::string name;
};

// Debug output is captured into `echoed` under a mutex, because engine threads write to it.
// Loopback output lets the driver render the mix itself. The engine lives in the inner scope, so
// it is shut down before the sink is restored and the WAV is written.
int RunPlay(const PlayOptions& o, std::string& out, std::string& err) {
    TempLog log;
    std::mutex echoMutex;
    std::string echoed;
    const plat::DebugSink oldSink = plat::SetDebugOutputSink([&](std::string_view s) {
        std::lock_guard lock(echoMutex);
        echoed += s;
    });
    plat::soundtest::UseLoopbackOutput(true);
    int status = kDone;
    std::vector<int16_t> mix;
    uint32_t rate = 0;
    {
        enginerun::EngineStart::Setup setup;
        setup.opengl = o.opengl;
        setup.width = o.width;
        setup.height = o.height;
        setup.logFile = log.path;
        setup.echoLog = true;
        setup.data = o.data;
        enginerun::EngineStart engine(setup);
        if (!engine.Started()) {
            plat::SetDebugOutputSink(oldSink);
            err += "movietool: " + engine.Error() + "\n";
            return kFault;
        }
        // Moves `seen` past the lines logged during startup, so only lines from the play are
        // reported.
        size_t seen = 0;
        {
            std::lock_guard lock(echoMutex);
            toolsupport::LogLinesSince(echoed, &seen);
        }
        QelMoviePlayer& player = *QelMoviePlayer::GetInstance();
        player.m_bAudioOn = o.audio;
        player.m_nVolume = o.volume;
        std::atomic<bool> pngWritten{false};
        plat::d3d::Device* device = QelRender::GetInstance()->GetDevice();
        // The driver is made before Start because Start blocks until the movie ends. --png-at 1
        // matches the first frame, whose index is 0.
        MovieClockDriver driver(engine.Clock(), player, [&](const movietest::PresentedFrame& f) {
            // The streaming thread draws now: the back buffer holds this frame.
            if (!o.png.empty() && int(f.index) + 1 == o.pngAt) pngWritten = toolpng::WriteBackBufferPng(device, o.png);
        });
        player.Start(Wide(o.name));
        // Start has returned, so the stepping thread can be joined and its mix read.
        driver.Finish();
        mix = driver.Mix();
        rate = driver.MixRate();
        const uint32_t presented = driver.Presented();
        const int64_t fadeoutAt = driver.FadeOutAt();

        std::vector<std::string> lines;
        {
            std::lock_guard lock(echoMutex);
            lines = toolsupport::LogLinesSince(echoed, &seen);
        }
        bool missing = false;
        for (const std::string& line : lines) {
            out += "log " + line + "\n";
            // A log line containing "File Not Find" marks the movie as missing.
            missing |= line.find("File Not Find") != std::string::npos;
        }
        out += "presented " + std::to_string(presented) + "\n";
        out += fadeoutAt < 0 ? std::string("fadeout-at none\n") : "fadeout-at " + std::to_string(fadeoutAt) + "\n";
        plat::MSG msg{};
        // A WM_QUIT is only peeked at, not removed (flag 0), to tell a quit apart from state 3
        // (stopped) and a complete run.
        const bool quit = plat::PeekMessageW(&msg, nullptr, plat::WM_QUIT, plat::WM_QUIT, 0);
        out += std::string("ended ") + (quit ? "quit" : player.GetState() == 3 ? "stopped" : "complete") + "\n";
        // The mix is stereo, so its frame count is half its sample count.
        out += sndfix::FormatLevels(sndfix::Levels(mix.data(), mix.size() / 2, 2));
        if (missing) {
            err += "movietool: " + o.name + ": no such movie in Movie.mvd of " + o.data + "\n";
            status = kFault;
        } else if (!o.png.empty() && !pngWritten) {
            // The PNG failure is blamed on a short movie when fewer frames were presented than
            // asked for; otherwise the reason is why the file cannot be written.
            err += "movietool: " + o.png + ": " +
                   (presented < uint32_t(o.pngAt) ? std::string("the movie has fewer frames")
                                                  : toolfiles::WhyUnwritable(o.png)) +
                   "\n";
            status = kFault;
        }
    }
    plat::SetDebugOutputSink(oldSink);
    if (status == kDone && !o.mix.empty()) {
        // The WAV is written only on success; a rate of 0 falls back to 48000.
        if (!WriteFile(o.mix, sndfix::WaveImage(mix, 2, int(rate ? rate : 48000)), err)) status = kFault;
    }
    return status;
}

// --png-at takes two values, N and FILE, hence the check for i + 2. --volume must be a whole
// number within ±100000.
int ParsePlay(const std::vector<std::string>& args, std::string& out, std::string& err) {
    PlayOptions o;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool valued = a == "--data" || a == "--size" || a == "--backend" || a == "--audio" || a == "--volume" ||
                            a == "--mix" || a == "--png-at";
        if (valued) {
            if (i + 1 >= args.size() || (a == "--png-at" && i + 2 >= args.size())) return Usage(err, a + " needs a value");
            const std::string& v = args[++i];
            double n = 0;
            if (a == "--data") o.data = v;
            if (a == "--mix") o.mix = v;
            if (a == "--size" && !toolargs::ParseSize(v, &o.width, &o.height)) return Usage(err, "--size takes WxH, not " + v);
            if (a == "--backend") {
                if (v != "recording" && v != "gl") return Usage(err, "unknown backend " + v);
                o.opengl = v == "gl";
            }
            if (a == "--audio") {
                if (v != "0" && v != "1") return Usage(err, "--audio takes 0 or 1, not " + v);
                o.audio = uint8_t(v[0] - '0');
            }
            if (a == "--volume") {
                if (!ParseNumber(v, -100000, 100000, &n) || n != std::floor(n)) return Usage(err, "bad --volume " + v);
                o.volume = int32_t(n);
            }
            if (a == "--png-at") {
                if (!ParseNumber(v, 1, 1e9, &n) || n != std::floor(n)) return Usage(err, "bad --png-at " + v);
                o.pngAt = int(n);
                o.png = args[++i];
            }
        } else if (!a.empty() && a[0] == '-') {
            return Usage(err, "unknown option " + a);
        } else if (o.name.empty()) {
            o.name = a;
        } else {
            return Usage(err, "one movie only");
        }
    }
    if (o.name.empty()) return Usage(err, "play needs a movie NAME");
    if (!o.png.empty() && !o.opengl) return Usage(err, "--png-at needs --backend gl");
    return RunPlay(o, out, err);
}

}  // namespace

// Help goes to `out` with status 0. An empty or unknown command prints the usage text to `err`
// with status 2.
int RunMovieTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.empty()) return Usage(err, "no command");
    if (args[0] == "--help" || args[0] == "-h") {
        out += kUsageText;
        return kDone;
    }
    if (args[0] == "info" || args[0] == "frames") return RunInfoOrFrames(args, out, err);
    if (args[0] == "make") return RunMake(args, out, err);
    if (args[0] == "play") return ParsePlay(args, out, err);
    return Usage(err, "unknown command " + args[0]);
}

}  // namespace movietool
