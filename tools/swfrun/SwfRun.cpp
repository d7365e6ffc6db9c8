// The runner is a host like the game: it installs its own log and FSCommand handler on the
// loader and changes nothing in the player, so what a movie does here it does in the game.
#include "swfrun/SwfRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/thread/QelThreadLock.h"
#include "movieplayer/core/GmvCommandHandler.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "platform/render/GlDevice.h"
#include "platform/render/RecordingBackend.h"
#include "platform/time/Clock.h"
#include "platform/window/WindowSystem.h"
#include "rendershot/RenderShot.h"
#include "toolsupport/ToolFiles.h"

namespace swfrun {
namespace {

const char kUsage[] =
    "usage: swfrun [--frames N] [--input FILE] [--dump FILE] [--screenshot FRAME OUT.png] MOVIE.swf\n"
    "  plays MOVIE.swf headless: frame 1, then one tick of the movie's frame time per frame\n"
    "  --frames N      run frames 1 to N (default 1)\n"
    "  --input FILE    events delivered after their frame ran, one a line \"FRAME EVENT ARGS\":\n"
    "                  move X Y, down X Y [left|right|middle], up X Y [left|right|middle],\n"
    "                  wheel X Y DELTA, keydown VK [MODIFIERS], keyup VK, char CODEPOINT\n"
    "  --dump FILE     the display lists after every frame\n"
    "  --screenshot FRAME OUT.png\n"
    "                  frame FRAME drawn on the OpenGL backend at the stage size, as PNG\n"
    "  trace lines go to standard output, everything else to standard error\n"
    "exit codes: 0 ran (or the movie sent \"quit\"), 2 bad command line or input file, or no\n"
    "            OpenGL context for --screenshot, 3 the movie cannot be opened or loaded\n";

constexpr int kTraceKind = 34;

// State 4: trace lines to standard output unchanged, every other kind prefixed to standard
// error. While the movie loads, the other kinds are held back: a load that fails is told
// in one line, and its first error becomes that line's reason.
class RunLog : public GmvLogSink {
public:
    explicit RunLog(const Streams& streams) : streams_(streams) {}

    void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) override {
        std::string text = plat::VFormatToStringA(format, args);
        if (kind == kTraceKind) {
            streams_.out(text);
            return;
        }
        if (holding_ && kind == LogKind_Error && firstError_.empty()) firstError_ = text;
        text.insert(0, Prefix(kind));
        if (text.back() != '\n') text += '\n';
        if (holding_)
            held_ += text;
        else
            streams_.err(text);
    }

    // From now on messages go out at once; the held ones first.
    void StopHolding() {
        holding_ = false;
        if (!held_.empty()) streams_.err(held_);
        held_.clear();
    }
    const std::string& FirstError() const { return firstError_; }

private:
    static std::string Prefix(int kind) {
        switch (kind) {
        case LogKind_Error: return "error: ";
        case LogKind_Warning: return "warning: ";
        case LogKind_Message: return "message: ";
        case LogKind_ScriptError: return "script error: ";
        case LogKind_ScriptWarning: return "script warning: ";
        default: return "log " + std::to_string(kind) + ": ";
        }
    }

    const Streams& streams_;
    bool holding_ = true;
    std::string held_;
    std::string firstError_;
};

// State 8: "quit" ends the run after the frame; other commands are shown.
class RunCommands : public GmvCommandHandler {
public:
    explicit RunCommands(const Streams& streams) : streams_(streams) {}
    void Callback(MovieImpl*, const char* command, const char* arguments) override {
        const std::string c = command ? command : "";
        if (c == "quit") {
            quit = true;
            return;
        }
        std::string line = "fscommand: " + c;
        if (arguments && *arguments) line += std::string(" ") + arguments;
        streams_.err(line + "\n");
    }
    bool quit = false;

private:
    const Streams& streams_;
};

template <class T>
GCountedRef<T> Own(T* object) {
    return GCountedRef<T>::Adopt(object);
}

// The loader's message as a one-line reason: its first line, without the "Error: " the
// loader's texts start with.
std::string Reason(std::string text) {
    if (text.rfind("Error: ", 0) == 0) text.erase(0, 7);
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
    if (const size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    return text;
}

// The movie renderer on a headless OpenGL device of the stage size, for --screenshot.
class Screen {
public:
    ~Screen() {
        if (renderer_) renderer_->Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
    }
    // False with the reason when no context or device can be made.
    bool Open(uint32_t width, uint32_t height, std::string* why) {
        using namespace plat::d3d;
        system_ = GlSystem::Open(why);
        if (!system_) return false;
        install_.emplace(system_);
        d3d_ = Direct3DCreate9(SDK_VERSION);
        device_ = d3d_ ? rendershot::CreateFrameDevice(d3d_, width, height, nullptr) : nullptr;
        if (!device_) {
            *why = "no render device of " + std::to_string(width) + " x " + std::to_string(height);
            return false;
        }
        renderer_ = GRendererD3DxImpl::Create(&deviceLock_);
        if (!renderer_ || !renderer_->SetDependentVideoMode(device_, &device_->Parameters(), 13, nullptr)) {
            *why = "the movie renderer does not run on this device";
            return false;
        }
        return true;
    }
    // The renderer binding as the game installs it (edge anti-aliasing on).
    GCountedRef<GmvRenderSettingsState> MakeBinding() {
        return Own(new GmvRenderSettingsState(renderer_, GmvRenderSettingsState::Flag_EdgeAA));
    }
    // Draws the movie's frame and writes it; false with the reason.
    bool Shoot(GmvMovieRoot& root, const std::string& path, std::string* why) {
        using namespace plat::d3d;
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        device_->BeginScene();
        root.DrawFrame();
        device_->EndScene();
        RgbaImage frame;
        if (!rendershot::ReadFrame(device_, &frame)) {
            *why = "cannot read the frame back";
            return false;
        }
        if (!rendershot::WritePng(path, frame, why)) {
            if (why->empty()) *why = "cannot write \"" + path + "\"";
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<plat::d3d::GlSystem> system_;
    std::optional<plat::d3d::ScopedRenderSystem> install_;
    plat::d3d::Direct3D* d3d_ = nullptr;
    plat::d3d::Device* device_ = nullptr;
    QelThreadLock deviceLock_;
    GRendererD3DxImpl* renderer_ = nullptr;
};

// Everything of one run that lives in the kernel's heaps, gone before the kernel.
int Play(const Options& options, const std::vector<ScriptedEvent>& events, const Streams& streams) {
    plat::TestClock clock(0);
    auto log = Own(new RunLog(streams));
    auto commands = Own(new RunCommands(streams));
    auto opener = Own(new GmvFileOpener);
    auto zlib = Own(new GmvZlibState);
    auto codec = Own(new GmvJpegCodecState(Own(GmvJpegSystem::Create()).Get()));
    auto loader = std::make_unique<GmvLoader>(opener.Get(), zlib.Get(), codec.Get());
    loader->AssignState(State_Log, log.Get());
    loader->AssignState(State_FSCommandHandler, commands.Get());
    loader->AssignState(State_ImageMaker, Own(new GmvImageMaker).Get());
    loader->AssignState(State_PNG, Own(new GmvPNGState).Get());
    loader->AssignState(State_FontProvider, Own(new GmvWin32FontProvider(plat::GetDC(nullptr))).Get());

    const std::string& path = options.moviePath;
    auto refuse = [&](const std::string& why) {
        streams.err("swfrun: " + path + ": " + why + "\n");
        return kExitMovie;
    };
    GmvMovieSummary info;
    if (!loader->ReadMovieInfo(path.c_str(), &info, false, 0)) {
        if (!log->FirstError().empty()) return refuse(Reason(log->FirstError()));
        std::error_code ec;
        return refuse(std::filesystem::is_regular_file(path, ec) ? "not a playable movie" : toolfiles::WhyUnreadable(path));
    }

    std::unique_ptr<Screen> screen;
    if (options.screenshotFrame) {
        screen = std::make_unique<Screen>();
        std::string why;
        if (!screen->Open(uint32_t(std::max(info.Width, 1)), uint32_t(std::max(info.Height, 1)), &why)) {
            streams.err("swfrun: no OpenGL context for --screenshot: " + why + "\n");
            return kExitUsage;
        }
        loader->AssignState(State_RendererBinding, screen->MakeBinding().Get());
    }

    GString failure;
    GCountedRef<GmvMovieBinding> binding = loader->LoadMovie(path.c_str(), 3, nullptr, &failure);
    if (!binding) {
        if (!failure.IsEmpty()) return refuse(Reason(failure.ToCStr()));
        return refuse(log->FirstError().empty() ? "the movie did not load" : Reason(log->FirstError()));
    }
    GmvMovieRoot* root = GmvMovieRoot::CreateInstance(binding.Get(), false);
    if (!root) return refuse("no movie could be made from it");
    log->StopHolding();

    std::FILE* dump = nullptr;
    if (!options.dumpPath.empty() && !(dump = std::fopen(options.dumpPath.c_str(), "wb")))
        streams.err("swfrun: " + options.dumpPath + ": " + toolfiles::WhyUnwritable(options.dumpPath, errno) + "\n");

    GmvViewFrame view;
    view.BufferWidth = view.Width = info.Width;
    view.BufferHeight = view.Height = info.Height;
    root->SetViewFrame(view);
    GmvInputEvent focus;
    focus.type = GmvInputEvent::SetFocus;
    root->DeliverEvent(focus);

    const float frameTime = root->GetFrameTime();
    const uint64_t frameMs = uint64_t(double(frameTime) * 1000.0);
    int status = kExitOk;
    size_t next = 0;
    uint32_t frame = 1;
    for (; frame <= options.frames; ++frame) {
        if (frame == 1) {
            root->Tick(0, 0);
        } else {
            clock.Advance(frameMs);
            root->Tick(frameTime, 0);
        }
        if (dump) {
            const std::string lines = DumpDisplayLists(*root, frame);
            std::fwrite(lines.data(), 1, lines.size(), dump);
        }
        if (screen && frame == options.screenshotFrame) {
            std::string why;
            if (!screen->Shoot(*root, options.screenshotPath, &why)) {
                streams.err("swfrun: --screenshot: " + why + "\n");
                status = kExitUsage;
                break;
            }
        }
        if (commands->quit) break;
        for (; next < events.size() && events[next].frame <= frame; ++next)
            if (events[next].frame == frame) root->DeliverEvent(events[next].event);
    }
    if (screen && commands->quit && frame < options.screenshotFrame)
        streams.err("swfrun: the movie quit after frame " + std::to_string(frame) + ", before frame " +
                    std::to_string(options.screenshotFrame) + " to draw\n");
    if (dump) std::fclose(dump);
    root->Release();
    binding.Clear();
    loader.reset();
    return status;
}

}  // namespace

const char* Usage() { return kUsage; }

int Run(const Options& options, const Streams& streams) {
    std::vector<ScriptedEvent> events;
    if (!options.inputPath.empty()) {
        std::string text;
        if (!toolfiles::ReadWholeFile(options.inputPath, &text)) {
            streams.err("swfrun: " + options.inputPath + ": " + toolfiles::WhyUnreadable(options.inputPath) + "\n");
            return kExitUsage;
        }
        size_t line = 0;
        std::string error;
        if (!ParseInput(text, &events, &line, &error)) {
            streams.err("swfrun: " + options.inputPath + ":" + std::to_string(line) + ": " + error + "\n");
            return kExitUsage;
        }
        // Events of a frame keep their file order; frames come in order.
        std::stable_sort(events.begin(), events.end(),
                         [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
    }
    std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
    return Play(options, events, streams);
}

int RunCommandLine(const std::vector<std::string>& args, const Streams& streams) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        streams.err(kUsage);
        return kExitOk;
    }
    Options options;
    std::string error;
    if (!ParseCommandLine(args, &options, &error)) {
        streams.err("swfrun: " + error + "\n" + kUsage);
        return kExitUsage;
    }
    return Run(options, streams);
}

}  // namespace swfrun
