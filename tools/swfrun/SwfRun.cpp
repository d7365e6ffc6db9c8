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
#include "movieplayer/core/GmvHostBoundary.h"
#include "movieplayer/core/GmvMovieClock.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "platform/render/GlDevice.h"
#include "platform/render/RecordingBackend.h"
#include "platform/time/Clock.h"
#include "movieplayer/ime/GmvIME.h"
#include "platform/input/Ime.h"
#include "platform/input/KeyboardLayouts.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "rendershot/RenderShot.h"
#include "toolsupport/InvokeArgs.h"
#include "toolsupport/ToolFiles.h"

namespace swfrun {
namespace {

// Plays one movie headlessly for a set number of frames and reports what it does on two text
// streams. Run reads and sorts the scripted input, then Session::Load gives the loader its states
// (log, FSCommand handler, image maker, PNG, fonts, and a renderer binding when a screenshot is
// asked) and loads the movie. When any input line is an "ime" line, StartInputMethod adds a hidden
// window and an input-method manager. RunFrame then ticks the movie frame by frame, and Run
// delivers each frame's events after that frame has run. Session::State owns every object of the
// run and frees them in a fixed order; the first failure sets the exit status.
const char kUsage[] =
    "usage: swfrun [--frames N] [--input FILE] [--dump FILE] [--screenshot FRAME OUT.png]\n"
    "              [--invoke FRAME PATH FORMAT [ARG...]]... MOVIE.swf\n"
    "  plays MOVIE.swf headless: frame 1, then one tick of the movie's frame time per frame\n"
    "  --frames N      run frames 1 to N (default 1)\n"
    "  --input FILE    events delivered after their frame ran, one a line \"FRAME EVENT ARGS\":\n"
    "                  move X Y, down X Y [left|right|middle], up X Y [left|right|middle],\n"
    "                  wheel X Y DELTA, keydown VK [MODIFIERS], keyup VK, char CODEPOINT,\n"
    "                  ime layout HKL, ime compose TEXT [CURSOR [ATTRS]], ime insert CHAR,\n"
    "                  ime result TEXT, ime end, ime open 0|1, ime mode HEX, ime char CODEPOINT,\n"
    "                  ime candidates SEL PAGESTART PAGESIZE ITEM..., ime close-candidates\n"
    "                  (HKL and HEX hexadecimal; HKL one of 04090409 E0010412 E0010411 E0080404\n"
    "                  E00E0804)\n"
    "  --dump FILE     the display lists after every frame (frames counted from 1)\n"
    "  --screenshot FRAME OUT.png\n"
    "                  frame FRAME drawn on the OpenGL backend at the stage size, as PNG\n"
    "  --invoke FRAME PATH FORMAT [ARG...]\n"
    "                  after frame FRAME, call the function PATH with the ARGs converted as\n"
    "                  FORMAT says (%d %f %hf %s %ls %b); \"invoke: RESULT\" on standard output\n"
    "  trace lines (and invoke: lines) go to standard output, everything else to standard error\n"
    "exit codes: 0 ran (or the movie sent \"quit\"), 2 bad command line or input file, or no\n"
    "            OpenGL context for --screenshot, 3 the movie cannot be opened or loaded\n";

// The log kind that RunLog passes straight to standard output, with no prefix and no newline
// added.
constexpr int kTraceKind = 34;

// State 4: trace lines to standard output unchanged, every other kind prefixed to standard
// error. While the movie loads, the other kinds are held back: a load that fails is told
// in one line, and its first error becomes that line's reason.
class RunLog : public GmvLogSink {
public:
    // Only a reference is kept, so the Streams must outlive the log.
    explicit RunLog(const Streams& streams) : streams_(streams) {}

    // Trace text is written as formatted. Every other kind gets its prefix and a trailing newline
    // if it lacks one, then is either held or written to standard error.
    void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) override {
        std::string text = plat::VFormatToStringA(format, args);
        if (kind == kTraceKind) {
            streams_.out(text);
            return;
        }
        // Only errors logged while holding can become the first error. Once StopHolding has run,
        // firstError_ no longer changes.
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
        // Held text is flushed in one write, in the order it was logged.
        holding_ = false;
        if (!held_.empty()) streams_.err(held_);
        held_.clear();
    }
    // Empty when no error was logged during the load; Load then falls back to other reasons.
    const std::string& FirstError() const { return firstError_; }

private:
    // Kinds without a name are shown by number, so kind 7 gives "log 7: ".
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
    // Starts true, so everything the loader logs from the first call in Load onward is held.
    bool holding_ = true;
    std::string held_;
    std::string firstError_;
};

// State 8: "quit" ends the run after the frame; other commands are shown.
class RunCommands : public GmvCommandHandler {
public:
    explicit RunCommands(const Streams& streams) : streams_(streams) {}
    // A null command counts as empty. For command "fullscreen" with arguments "true" the line is
    // "fscommand: fullscreen true"; empty or null arguments add nothing after the command.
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
    // Read through Session::HasQuit. RunFrame returns false once it is set, so the run stops after
    // the current frame's work.
    bool quit = false;

private:
    const Streams& streams_;
};

// Wraps an object just made with new through GCountedRef::Adopt.
template <class T>
GCountedRef<T> Own(T* object) {
    return GCountedRef<T>::Adopt(object);
}

// The loader's message as a one-line reason: its first line, without the "Error: " the
// loader's texts start with.
std::string Reason(std::string text) {
    // For "Error: \n bad header\nmore", the 7-character prefix goes, then the leading newline and
    // space, then everything from the first newline, giving "bad header".
    if (text.rfind("Error: ", 0) == 0) text.erase(0, 7);
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
    if (const size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    return text;
}

// The movie renderer on a headless OpenGL device of the stage size, for --screenshot.
class Screen {
public:
    // Frees whatever Open managed to make, so a Screen whose Open failed halfway is still torn
    // down. Members then die in reverse order, install_ before system_.
    ~Screen() {
        if (renderer_) renderer_->Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
    }
    // False with the reason when no context or device can be made.
    bool Open(uint32_t width, uint32_t height, std::string* why) {
        using namespace plat::d3d;
        // On failure, GlSystem::Open fills why itself.
        system_ = GlSystem::Open(why);
        if (!system_) return false;
        install_.emplace(system_);
        d3d_ = Direct3DCreate9(SDK_VERSION);
        // With no Direct3D object, the device is left null and the failure is reported below as a
        // missing device.
        device_ = d3d_ ? rendershot::CreateFrameDevice(d3d_, width, height, nullptr) : nullptr;
        if (!device_) {
            *why = "no render device of " + std::to_string(width) + " x " + std::to_string(height);
            return false;
        }
        renderer_ = GRendererD3DxImpl::Create(&deviceLock_);
        // Either no renderer or a failed video-mode setup gives the same reason.
        if (!renderer_ || !renderer_->SetDependentVideoMode(device_, &device_->Parameters(), 13, nullptr)) {
            *why = "the movie renderer does not run on this device";
            return false;
        }
        return true;
    }
    // The renderer binding as the game installs it (edge anti-aliasing on).
    GCountedRef<GmvRenderSettingsState> MakeBinding() {
        // Valid only after Open succeeded, since it uses renderer_.
        return Own(new GmvRenderSettingsState(renderer_, GmvRenderSettingsState::Flag_EdgeAA));
    }
    // Draws the movie's frame and writes it; false with the reason.
    bool Shoot(GmvMovieRoot& root, const std::string& path, std::string* why) {
        using namespace plat::d3d;
        // Each shot starts from opaque black, with depth 1 and stencil 0, so nothing from an
        // earlier draw shows through.
        device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        device_->BeginScene();
        root.DrawFrame();
        device_->EndScene();
        RgbaImage frame;
        if (!rendershot::ReadFrame(device_, &frame)) {
            *why = "cannot read the frame back";
            return false;
        }
        // WritePng may fail without giving a reason; the fallback names the path.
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

}  // namespace

// Everything of one run; what lives in the kernel's heaps goes before the kernel.
struct Session::State {
    // The kernel is made only when none is running yet. A Session created inside a host that
    // already started GSystem uses that one.
    explicit State(const Streams& s) : streams(s) {
        if (!GSystem::IsInitialized()) kernel.emplace();
    }
    // The root is released before the loader and binding it came from. The window is destroyed
    // before the window system stops. The dump file is closed even when the run failed.
    ~State() {
        if (dump) std::fclose(dump);
        if (root) root->Release();
        root = nullptr;
        if (ime) ime->Release();
        if (window) plat::DestroyWindow(window);
        if (windowSystem) {
            plat::ResetKeyboardLayouts();
            plat::StopWindowSystem();
            plat::UnregisterClassW(kImeWindowClass);
        }
        // Done in this order rather than reverse declaration order: the binding goes before the
        // loader, and the log and command handler outlive both.
        binding.Clear();
        loader.reset();
        screen.reset();
        log.Clear();
        commands.Clear();
    }

    const Streams& streams;
    std::optional<GSystem> kernel;
    // Starts at 0 and moves only in RunFrame, so the platform time the movie sees depends only on
    // the frames run.
    plat::TestClock clock{0};
    GmvMovieClock movieTime;
    Options options;
    GCountedRef<RunLog> log;
    GCountedRef<RunCommands> commands;
    std::unique_ptr<GmvLoader> loader;
    std::unique_ptr<Screen> screen;
    GCountedRef<GmvMovieBinding> binding;
    GmvMovieRoot* root = nullptr;
    std::FILE* dump = nullptr;
    // Frames ticked so far; 0 before the first RunFrame.
    uint32_t framesRun = 0;
    // Stays kExitOk until the first failure; once it changes, RunFrame refuses to run.
    int status = kExitOk;
    // The hidden window and input-method manager of runs with "ime" lines.
    static constexpr const char16_t* kImeWindowClass = u"SwfRunImeWindow";
    bool windowSystem = false;
    plat::HWND window = nullptr;
    GmvIME* ime = nullptr;
};

Session::Session(const Streams& streams) : s_(std::make_unique<State>(streams)) {}
Session::~Session() = default;

GmvMovieRoot* Session::Root() const { return s_->root; }
uint32_t Session::FramesRun() const { return s_->framesRun; }
int Session::Status() const { return s_->status; }
// False before Load has made the command handler.
bool Session::HasQuit() const { return s_->commands && s_->commands->quit; }

// Returns 0 on success, or the exit code, which is also kept as the status. The log and command
// handler are assigned before the first read, so every load message is held and can supply the
// reason.
int Session::Load(const Options& options) {
    State& s = *s_;
    s.options = options;
    s.log = Own(new RunLog(s.streams));
    s.commands = Own(new RunCommands(s.streams));
    auto opener = Own(new GmvFileOpener);
    auto zlib = Own(new GmvZlibState);
    auto codec = Own(new GmvJpegCodecState(Own(GmvJpegSystem::Create()).Get()));
    s.loader = std::make_unique<GmvLoader>(opener.Get(), zlib.Get(), codec.Get());
    s.loader->AssignState(State_Log, s.log.Get());
    s.loader->AssignState(State_FSCommandHandler, s.commands.Get());
    s.loader->AssignState(State_ImageMaker, Own(new GmvImageMaker).Get());
    s.loader->AssignState(State_PNG, Own(new GmvPNGState).Get());
    // Device fonts come from the system's faces, as in the game.
    s.loader->AssignState(State_FontProvider, Own(new GmvWin32FontProvider(plat::GetDC(nullptr))).Get());

    // The dump's file is part of the command line: one that cannot be written ends the run
    // before the movie is read.
    if (!options.dumpPath.empty() && !(s.dump = std::fopen(options.dumpPath.c_str(), "wb"))) {
        // errno is read right after fopen fails, before any other call can change it.
        s.streams.err("swfrun: " + options.dumpPath + ": " + toolfiles::WhyUnwritable(options.dumpPath, errno) + "\n");
        return s.status = kExitUsage;
    }
    const std::string& path = options.moviePath;
    auto refuse = [&](const std::string& why) {
        s.streams.err("swfrun: " + path + ": " + why + "\n");
        return s.status = kExitMovie;
    };
    GmvMovieSummary info;
    // Only the header is read here, for the stage size used by the screenshot device and the view
    // frame.
    if (!s.loader->ReadMovieInfo(path.c_str(), &info, false, 0)) {
        // Reasons in order of preference: the first logged error; "not a playable movie" when the
        // path is a regular file; otherwise why the file cannot be read.
        if (!s.log->FirstError().empty()) return refuse(Reason(s.log->FirstError()));
        std::error_code ec;
        return refuse(std::filesystem::is_regular_file(path, ec) ? "not a playable movie" : toolfiles::WhyUnreadable(path));
    }

    if (options.screenshotFrame) {
        s.screen = std::make_unique<Screen>();
        std::string why;
        // The max with 1 keeps a zero or negative stage size from asking for an empty device.
        if (!s.screen->Open(uint32_t(std::max(info.Width, 1)), uint32_t(std::max(info.Height, 1)), &why)) {
            s.streams.err("swfrun: no OpenGL context for --screenshot: " + why + "\n");
            // A missing OpenGL context counts as a command-line failure (2), not as a movie
            // failure.
            return s.status = kExitUsage;
        }
        // Assigned before LoadMovie so the movie is loaded with this renderer.
        s.loader->AssignState(State_RendererBinding, s.screen->MakeBinding().Get());
    }

    GString failure;
    s.binding = s.loader->LoadMovie(path.c_str(), 3, nullptr, &failure);
    if (!s.binding) {
        // The first logged error says why; the loader's failure text only names the stage
        // (the load run, the binding) that failed.
        if (!s.log->FirstError().empty()) return refuse(Reason(s.log->FirstError()));
        // Used only when nothing was logged.
        return refuse(failure.IsEmpty() ? "the movie did not load" : Reason(failure.ToCStr()));
    }
    s.root = GmvMovieRoot::CreateInstance(s.binding.Get(), false);
    if (!s.root) return refuse("no movie could be made from it");
    // A failed load returns before this point, so its held messages are dropped and only the
    // one-line reason is shown.
    s.log->StopHolding();

    // Stage pixels are window pixels.
    GmvViewFrame view;
    // The buffer and the view both take the stage size, so one stage pixel is one window pixel.
    view.BufferWidth = view.Width = info.Width;
    view.BufferHeight = view.Height = info.Height;
    s.root->SetViewFrame(view);
    GmvInputEvent focus;
    focus.type = GmvInputEvent::SetFocus;
    // The movie starts focused, so scripted key and mouse events reach it without a focus event of
    // their own.
    s.root->DeliverEvent(focus);
    return kExitOk;
}

// Returns false with no root, after a failure, or after "quit". Otherwise it returns whether the
// run may go on.
bool Session::RunFrame() {
    State& s = *s_;
    if (!s.root || s.status != kExitOk || HasQuit()) return false;
    const uint32_t frame = ++s.framesRun;
    // Frame 1 is a zero-time tick that shows the movie's first frame.
    if (frame == 1) {
        s.root->Tick(0, 0);
    } else {
        // The platform clock keeps step with movie time, which the frames add up exactly:
        // after N frame times it reads N x frame time, cut to whole milliseconds only then.
        const float frameTime = s.root->GetFrameTime();
        // At 30 frames per second a frame is 33.33 ms. Movie time reads 33, 66 and then 100 after
        // three frames, so the clock advances 33, 33 and 34 and never drifts.
        const uint64_t before = s.movieTime.GetMilliseconds();
        s.clock.Advance(s.movieTime.Advance(frameTime, s.root->GetFrameRate()) - before);
        s.root->Tick(frameTime, 0);
    }
    // Written after the tick, so the dump shows the display list as the frame left it.
    if (s.dump) {
        const std::string lines = DumpDisplayLists(*s.root, frame);
        std::fwrite(lines.data(), 1, lines.size(), s.dump);
    }
    // A Screen exists only when a screenshot frame was given; any other frame is not drawn.
    if (s.screen && frame == s.options.screenshotFrame) {
        std::string why;
        if (!s.screen->Shoot(*s.root, s.options.screenshotPath, &why)) {
            s.streams.err("swfrun: --screenshot: " + why + "\n");
            // A failed shot stops the run with exit code 2.
            s.status = kExitUsage;
            return false;
        }
    }
    // Invocations run after the dump and the screenshot. Several on one frame run in command-line
    // order.
    for (const Invocation& call : s.options.invocations)
        if (call.frame == frame) Invoke(call);
    // A "quit" sent during the tick or an invocation still lets this frame finish. Run then skips
    // this frame's input events, because its loop ends on false.
    return !HasQuit();
}

// Needs a loaded movie. A second call returns true without doing anything.
bool Session::StartInputMethod() {
    State& s = *s_;
    if (!s.root) return false;
    if (s.ime) return true;
    if (!plat::StartWindowSystem(plat::WindowBackendKind::Headless)) {
        s.streams.err("swfrun: no window system for the input method\n");
        return false;
    }
    // Set as soon as the window system is up, so the destructor stops it even if a later step
    // fails.
    s.windowSystem = true;
    std::vector<plat::InstalledLayout> layouts;
    for (const RunnerLayout& l : kRunnerLayouts) layouts.push_back({plat::HKL(l.hkl), l.text, l.imeFile});
    plat::InstallKeyboardLayouts(std::move(layouts));
    plat::WNDCLASSEXW cls;
    cls.lpszClassName = State::kImeWindowClass;
    // The game's window procedure: input-method messages go to the movie first.
    cls.lpfnWndProc = [&s](plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        GmvInputEvent e;
        if (s.root && GmvIME::MakeInputEvent(h, m, w, l, &e) && s.root->DeliverEvent(e) == 2) return 0;
        return plat::DefWindowProcW(h, m, w, l);
    };
    plat::RegisterClassExW(cls);
    s.window = plat::CreateWindowExW(0, State::kImeWindowClass, u"swfrun", plat::WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                     nullptr, 0, 0, nullptr);
    if (!s.window) {
        s.streams.err("swfrun: no window for the input method\n");
        return false;
    }
    // Hidden, but it has the keyboard, as the game's window has when the player types.
    plat::headless::Focus(s.window, true);
    // Owned by State and released in its destructor.
    s.ime = new GmvIME(s.window);
    s.ime->Init(0);
    const std::filesystem::path folder = std::filesystem::path(s.options.moviePath).parent_path();
    // The candidate-list movie is IME.swf in the movie's folder. For "ui/hud.swf" it is
    // "ui/IME.swf"; a bare file name gives "IME.swf".
    s.ime->SetCandidateListPath((folder / "IME.swf").string().c_str());
    s.root->AssignState(State_ImeController, s.ime);
    GmvInputEvent focus;
    focus.type = GmvInputEvent::SetFocus;
    s.root->DeliverEvent(focus);
    // Delivers the messages that creating, focusing and initialising queued, before any scripted
    // step runs.
    PumpWindow();
    return true;
}

// Drains the queue without waiting, so it returns as soon as no message is left.
void Session::PumpWindow() {
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
        plat::TranslateMessage(&m);
        plat::DispatchMessageW(&m);
    }
}

void Session::ApplyImeStep(const ImeStep& step) {
    State& s = *s_;
    // Does nothing before StartInputMethod has made the window.
    if (!s.window) return;
    // Fetched once per step and released after it, only when non-null.
    const plat::HIMC himc = plat::ImmGetContext(s.window);
    switch (step.kind) {
    case ImeStep::Layout: plat::ActivateKeyboardLayout(plat::HKL(step.value), 0); break;
    case ImeStep::Compose: plat::headless::ComposeAttributed(step.text, step.cursor, step.attributes); break;
    case ImeStep::Insert: plat::headless::InsertCharacter(step.text[0]); break;
    case ImeStep::Result: plat::headless::Commit(step.text); break;
    // Ending a composition is done by composing the empty string.
    case ImeStep::End: plat::headless::Compose(u""); break;
    case ImeStep::Open: plat::ImmSetOpenStatus(himc, step.value != 0); break;
    case ImeStep::Mode: {
        uint32_t conversion = 0, sentence = 0;
        // The current conversion mode is replaced by the given value, while the sentence mode read
        // here is kept. "ime mode 9" sets conversion 0x9.
        plat::ImmGetConversionStatus(himc, &conversion, &sentence);
        plat::ImmSetConversionStatus(himc, uint32_t(step.value), sentence);
        break;
    }
    // Posted, not sent; the PumpWindow below delivers it.
    case ImeStep::Char: plat::PostMessageW(s.window, plat::WM_IME_CHAR, plat::WPARAM(step.value), 1); break;
    case ImeStep::Candidates:
        plat::headless::SetCandidates(step.selection, step.pageStart, step.pageSize, step.items);
        break;
    case ImeStep::CloseCandidates: plat::headless::CloseCandidates(); break;
    case ImeStep::None: break;
    }
    if (himc) plat::ImmReleaseContext(s.window, himc);
    // Every step's messages reach the movie before the next event or frame.
    PumpWindow();
}

// The ARGs are converted by FORMAT. A null answer is printed as "null", so every invocation gives
// exactly one line.
void Session::Invoke(const Invocation& call) {
    State& s = *s_;
    const std::vector<GASHostValue> values = toolargs::InvokeValues(call.format, call.args);
    const char* answer = s.root->InvokeTypedText(call.path.c_str(), call.format.c_str(), values);
    s.streams.out(std::string("invoke: ") + (answer ? answer : "null") + "\n");
}


const char* Usage() { return kUsage; }

// A missing or unparsable input file ends the run with 2 before the movie is opened.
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
    Session session(streams);
    // Any non-zero Load status is the run's exit code.
    if (const int status = session.Load(options)) return status;
    const bool inputMethod = std::any_of(events.begin(), events.end(),
                                         [](const ScriptedEvent& e) { return e.ime.kind != ImeStep::None; });
    // The window and input method are made only when some event needs them.
    if (inputMethod && !session.StartInputMethod()) return kExitUsage;
    size_t next = 0;
    while (session.FramesRun() < options.frames && session.RunFrame()) {
        const uint32_t frame = session.FramesRun();
        // Each pass consumes events up to the current frame. Events for frame 0 are skipped, and
        // events for frames after the last one run are never delivered.
        for (; next < events.size() && events[next].frame <= frame; ++next) {
            if (events[next].frame != frame) continue;
            if (events[next].ime.kind != ImeStep::None) session.ApplyImeStep(events[next].ime);
            else session.Root()->DeliverEvent(events[next].event);
        }
    }
    // The run still exits with 0 here, but the missing screenshot is noted on standard error. With
    // no screenshot asked, this never fires.
    if (session.HasQuit() && session.FramesRun() < options.screenshotFrame)
        streams.err("swfrun: the movie quit after frame " + std::to_string(session.FramesRun()) + ", before frame " +
                    std::to_string(options.screenshotFrame) + " to draw\n");
    return session.Status();
}

int RunCommandLine(const std::vector<std::string>& args, const Streams& streams) {
    // Help is given only when it is the sole argument; anywhere else it goes to the parser.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        streams.out(kUsage);
        return kExitOk;
    }
    Options options;
    std::string error;
    if (!ParseCommandLine(args, &options, &error)) {
        // A command-line error is followed by the full usage text.
        streams.err("swfrun: " + error + "\n" + kUsage);
        return kExitUsage;
    }
    return Run(options, streams);
}

}  // namespace swfrun
