/*
 * Acts as a window backend with no display. Tests and scripts drive it by queuing steps (keys,
 * text, mouse, focus and window events) from the headless functions, and those steps run on the
 * window thread when the backend is pumped. Wait sleeps on a condition variable until a step is
 * queued, Wake is called, or a scripted close or input event falls due. All mutable state lives in
 * one HeadlessState behind its mutex: cursor shape, pointer visibility, clipboard, screen depth,
 * text input and the scripted timings. Tests read this state through the getters at the end.
 */
#include "platform/window/HeadlessBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <mutex>
#include <thread>

#include "platform/input/Keyboard.h"
#include "platform/process/Process.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"
#include "platform/window/Backend.h"
#include "platform/window/TerminationWatch.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInternal.h"

namespace plat {
namespace {

using detail::ShowState;

// How often an "await" of the scripted input looks for its file: the pace of a look, not a
// limit on the wait.
constexpr uint32_t kAwaitLookMs = 20;

struct HeadlessState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> script;
    bool woken = false;
    // 1920 x 1080, 32 bits, 60 Hz until SetDesktop changes it. Start does not reset the desktop or
    // the clipboard, so they carry over between starts.
    DisplayMode desktop{1920, 1080, 32, 60};
    std::optional<std::u16string> clipboard;
    uint32_t cursor = 32512;  // IDC_ARROW
    bool pointerShown = true;
    bool textInput = true;
    RECT textRect{};
    bool captured = false;
    uint32_t depth = 32;
    uint32_t desktopDepth = 32;
    // One entry per accepted ChangeScreenDepth call: the requested bits, or 0 for a return to the
    // desktop depth.
    std::vector<uint32_t> depthChanges;
    // The scripted close (QEL_HEADLESS_CLOSE_MS): after how long, which window, since when.
    std::optional<uint32_t> closeAfterMs;
    HWND closeWindow = nullptr;
    uint32_t shownAt = 0;
    bool closeSent = false;
    // The scripted input (QEL_HEADLESS_INPUT): its events in order, the next one due, the
    // window it goes to, and when its times count from: the window's showing, then the
    // moment the file of the last "await" was seen.
    std::vector<headless::ScriptedInput> input;
    size_t nextInput = 0;
    HWND inputWindow = nullptr;
    uint32_t inputShownAt = 0;
};

// Decimal milliseconds only. u"1500" gives 1500, while u"15s", an empty value or anything above 32
// bits means no scripted close.
std::optional<uint32_t> CloseAfterFromEnvironment() {
    const char* text = std::getenv("QEL_HEADLESS_CLOSE_MS");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(text, &end, 10);
    if (*end || ms > 0xFFFFFFFFul) return std::nullopt;
    return uint32_t(ms);
}

// The script QEL_HEADLESS_INPUT names; none when it is unset or empty. A file that cannot be
// read or holds a line that cannot be read ends the process: a run that was to be driven by
// it would otherwise wait for input that never comes.
std::vector<headless::ScriptedInput> InputFromEnvironment() {
    const char* path = std::getenv("QEL_HEADLESS_INPUT");
    if (!path || !*path) return {};
    std::error_code ec;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file && std::filesystem::file_size(path, ec) > 0) text << file.rdbuf();
    // The regular-file check turns away a directory that the stream might still open. The message
    // goes through OutputDebugStringA and the exit code is 2.
    if (!std::filesystem::is_regular_file(path, ec) || !file) {
        OutputDebugStringA(std::string("QEL_HEADLESS_INPUT: ") + path + ": the file cannot be read\n");
        ExitProcess(2);
    }
    std::vector<headless::ScriptedInput> events;
    size_t line = 0;
    std::string error;
    if (!headless::ParseScriptedInput(text.str(), &events, &line, &error)) {
        // The parser reports the line it stopped at, so the message reads as path:line: cause.
        OutputDebugStringA(std::string("QEL_HEADLESS_INPUT: ") + path + ":" + std::to_string(line) + ": " + error + "\n");
        ExitProcess(2);
    }
    return events;
}

HeadlessState& State() {
    // A function-local static, built on first use and shared by the backend object and the free
    // headless functions.
    static HeadlessState s;
    return s;
}

void Script(std::function<void()> step) {
    HeadlessState& s = State();
    {
        std::lock_guard lock(s.mutex);
        s.script.push_back(std::move(step));
        // woken is set along with the queue so a Wait already sleeping on another thread returns
        // at once.
        s.woken = true;
    }
    s.changed.notify_all();
}

class HeadlessBackend final : public detail::WindowBackend {
public:
    WindowBackendKind Kind() const override { return WindowBackendKind::Headless; }
    bool Start() override {
        HeadlessState& s = State();
        // Each start re-reads both environment variables and the input file and forgets steps left
        // over from a previous run.
        std::lock_guard lock(s.mutex);
        s.script.clear();
        s.woken = false;
        s.cursor = 32512;
        s.pointerShown = true;
        s.textInput = true;
        s.captured = false;
        s.depth = s.desktopDepth = 32;
        s.depthChanges.clear();
        s.closeAfterMs = CloseAfterFromEnvironment();
        s.closeWindow = nullptr;
        s.closeSent = false;
        s.input = InputFromEnvironment();
        s.nextInput = 0;
        s.inputWindow = nullptr;
        StartTerminationWatch();
        return true;
    }
    void Stop() override {
        StopTerminationWatch();
        HeadlessState& s = State();
        std::lock_guard lock(s.mutex);
        // Steps still queued are thrown away without running.
        s.script.clear();
    }

    bool CreateNative(HWND, std::u16string_view, const RECT&, bool) override { return true; }
    void DestroyNative(HWND hwnd) override {
        if (GetActiveWindow() == hwnd) detail::NoteActiveWindow(nullptr);
    }
    void SetTitle(HWND, std::u16string_view) override {}
    void SetPlacement(HWND, const RECT&, bool, bool) override {}

    // Acts as a window manager would: a window shown comes to the front and takes the focus,
    // a window minimised or hidden loses it.
    void SetShowState(HWND hwnd, ShowState state, bool activate) override {
        if (state != ShowState::Hidden) {
            HeadlessState& s = State();
            std::lock_guard lock(s.mutex);
            // Only the first window shown in any non-hidden state, minimised included, is taken
            // for the scripted close and the scripted input. Their clocks start here.
            if (s.closeAfterMs && !s.closeWindow) {
                s.closeWindow = hwnd;
                s.shownAt = TimeGetTime();
            }
            if (!s.input.empty() && !s.inputWindow) {
                s.inputWindow = hwnd;
                s.inputShownAt = TimeGetTime();
            }
        }
        if (state == ShowState::Hidden || state == ShowState::Minimized) {
            detail::OnFocus(hwnd, false);
            return;
        }
        if (!activate) return;
        HWND previous = GetActiveWindow();
        // The window that was active loses the focus first, so no two windows hold it at once.
        if (previous && previous != hwnd) detail::OnFocus(previous, false);
        detail::OnFocus(hwnd, true);
    }

    void Pump() override {
        HeadlessState& s = State();
        // Due input and a due close are themselves queued as steps, so they run in this same
        // drain.
        ScriptDueInput();
        ScriptDueClose();
        for (;;) {
            std::function<void()> step;
            {
                std::lock_guard lock(s.mutex);
                if (s.script.empty()) {
                    s.woken = false;
                    return;
                }
                // Each step is taken out under the lock but run outside it, so a step may queue
                // more steps; those run before Pump returns.
                step = std::move(s.script.front());
                s.script.pop_front();
            }
            step();
        }
    }
    void Wait(uint32_t timeoutMs) override {
        HeadlessState& s = State();
        std::unique_lock lock(s.mutex);
        // A scripted close that is due in time ends the wait then.
        if (s.closeAfterMs && s.closeWindow && !s.closeSent) {
            // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps.
            // Example: close after 1000 ms, shown at 5000, now 5300 gives 700 left, so even an
            // infinite wait becomes 700 ms.
            const uint32_t waited = TimeGetTime() - s.shownAt;
            const uint32_t left = waited >= *s.closeAfterMs ? 0 : *s.closeAfterMs - waited;
            if (left < timeoutMs) timeoutMs = left;
        }
        // So is one for the next scripted event.
        if (s.inputWindow && s.nextInput < s.input.size()) {
            const uint32_t waited = TimeGetTime() - s.inputShownAt;
            const uint32_t due = s.input[s.nextInput].when;
            uint32_t left = waited >= due ? 0 : due - waited;
            // An await whose file is not there yet is looked at again at this pace.
            if (left == 0 && s.input[s.nextInput].kind == headless::ScriptedInput::Kind::Await)
                left = kAwaitLookMs;
            if (left < timeoutMs) timeoutMs = left;
        }
        auto ready = [&] { return s.woken || !s.script.empty(); };
        if (timeoutMs == kInfinite)
            s.changed.wait(lock, ready);
        else
            s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        s.woken = false;
    }
    void Wake() override {
        HeadlessState& s = State();
        {
            std::lock_guard lock(s.mutex);
            s.woken = true;
        }
        s.changed.notify_all();
    }

    DisplayMode Desktop() override {
        std::lock_guard lock(State().mutex);
        return State().desktop;
    }
    uint32_t ScreenDepth() override {
        std::lock_guard lock(State().mutex);
        return State().depth;
    }
    bool ChangeScreenDepth(std::optional<uint32_t> bits) override {
        HeadlessState& s = State();
        std::lock_guard lock(s.mutex);
        // Only a depth of 32 is accepted; no value means going back to the desktop depth.
        if (bits && *bits != 32) return false;
        s.depth = bits.value_or(s.desktopDepth);
        s.depthChanges.push_back(bits.value_or(0));
        return true;
    }
    void WarpMouse(POINT) override {}
    void CaptureMouse(bool on) override {
        std::lock_guard lock(State().mutex);
        State().captured = on;
    }
    void SetCursorShape(uint32_t systemCursor) override {
        std::lock_guard lock(State().mutex);
        State().cursor = systemCursor;
    }
    void ShowPointer(bool show) override {
        std::lock_guard lock(State().mutex);
        State().pointerShown = show;
    }
    bool SetClipboardText(const std::u16string& text) override {
        std::lock_guard lock(State().mutex);
        State().clipboard = text;
        return true;
    }
    std::optional<std::u16string> ClipboardText() override {
        std::lock_guard lock(State().mutex);
        return State().clipboard;
    }
    void SetTextInput(bool on) override {
        std::lock_guard lock(State().mutex);
        State().textInput = on;
    }
    void SetTextInputRect(const RECT& client, HWND) override {
        std::lock_guard lock(State().mutex);
        State().textRect = client;
    }
    void ClearComposition() override {}

private:
    static void StartTerminationWatch() {
        detail::StartTerminationWatch([] {
            Script([] {
                detail::TerminationTaken();
                detail::OnSessionEnding(false);
            });
        });
    }
    static void StopTerminationWatch() { detail::StopTerminationWatch(); }

    // The scripted events whose time has come, in order, to the window shown first.
    static void ScriptDueInput() {
        HeadlessState& s = State();
        std::vector<headless::ScriptedInput> due;
        HWND window = nullptr;
        {
            std::lock_guard lock(s.mutex);
            // Nothing is delivered until a window has been shown.
            if (!s.inputWindow) return;
            // An event is due once its time, counted from inputShownAt, has passed. A due await
            // whose file exists restarts that clock from now. One whose file is missing is stepped
            // back and stops the scan, so nothing after it runs early. Example: key at 100, await,
            // click at 50 sends the key 100 ms after showing and the click 50 ms after the file
            // appears.
            while (s.nextInput < s.input.size() && s.input[s.nextInput].when <= TimeGetTime() - s.inputShownAt) {
                const headless::ScriptedInput& e = s.input[s.nextInput++];
                if (e.kind != headless::ScriptedInput::Kind::Await) {
                    due.push_back(e);
                    continue;
                }
                std::error_code ec;
                if (!std::filesystem::exists(e.file, ec)) {
                    --s.nextInput;
                    break;
                }
                s.inputShownAt = TimeGetTime();
            }
            window = s.inputWindow;
        }
        // Events are delivered outside the lock, in script order.
        for (const headless::ScriptedInput& e : due) headless::DeliverScriptedInput(window, e);
    }
    // The window shown first is closed once its time has come, as the close button would.
    static void ScriptDueClose() {
        HeadlessState& s = State();
        HWND due = nullptr;
        {
            std::lock_guard lock(s.mutex);
            if (!s.closeAfterMs || !s.closeWindow || s.closeSent) return;
            if (TimeGetTime() - s.shownAt < *s.closeAfterMs) return;
            // closeSent makes the close a one-time event even though Pump checks again on every
            // call.
            s.closeSent = true;
            due = s.closeWindow;
        }
        headless::Close(due);
    }
};

// A script that names Shift, Ctrl or Alt generically presses the left-hand key.
uint8_t LeftSide(uint8_t vk) {
    switch (vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    default: return vk;
    }
}

// A negative cursor puts it at the end of the text: u"abc" with -1 gives 3.
int32_t End(const std::u16string& text, int32_t cursor) { return cursor < 0 ? int32_t(text.size()) : cursor; }

}  // namespace

namespace detail {
std::unique_ptr<WindowBackend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }
}  // namespace detail

namespace headless {

void SetDesktop(uint32_t width, uint32_t height, uint32_t refreshRate) {
    std::lock_guard lock(State().mutex);
    State().desktop = DisplayMode{width, height, 32, refreshRate};
}

void SetDesktopDepth(uint32_t bitsPerPixel) {
    std::lock_guard lock(State().mutex);
    State().depth = State().desktopDepth = bitsPerPixel;
}

std::vector<uint32_t> DepthChanges() {
    std::lock_guard lock(State().mutex);
    return State().depthChanges;
}

void KeyDown(uint8_t vk, std::optional<std::u16string> text) {
    vk = LeftSide(vk);
    Script([vk, text] {
        // The scan code and the extended flag are derived from the virtual key, so scripts give
        // only the key.
        detail::OnKey(vk, uint8_t(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)), IsExtendedKey(vk), true, text);
    });
}

void KeyUp(uint8_t vk) {
    vk = LeftSide(vk);
    Script([vk] { detail::OnKey(vk, uint8_t(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)), IsExtendedKey(vk), false, std::nullopt); });
}

void KeyPress(uint8_t vk) {
    // Queues two steps, so the release runs in the same pump as the press.
    KeyDown(vk);
    KeyUp(vk);
}

void Text(const std::u16string& text) {
    Script([text] { detail::OnText(text); });
}

void Compose(const std::u16string& text, int32_t cursor, int32_t selection) {
    Script([text, cursor, selection] { detail::OnTextEditing(text, End(text, cursor), selection); });
}

void Commit(const std::u16string& text) {
    Script([text] { detail::OnText(text); });
}

void ComposeAttributed(const std::u16string& text, int32_t cursor, const std::vector<uint8_t>& attributes,
                       const std::u16string& reading) {
    Script([text, cursor, attributes, reading] {
        detail::OnTextEditingAttributed(text, cursor, attributes, false, reading);
    });
}

void SetCandidates(uint32_t selection, uint32_t pageStart, uint32_t pageSize, const std::vector<std::u16string>& items) {
    Script([=] {
        // The target is the window active when the step runs, not when it was queued; with no
        // active window the step does nothing.
        if (HWND target = GetActiveWindow()) {
            detail::ScriptedCandidates list;
            list.selection = selection;
            list.pageStart = pageStart;
            list.pageSize = pageSize;
            list.items = items;
            detail::SetScriptedCandidates(target, &list);
        }
    });
}

void CloseCandidates() {
    Script([] {
        if (HWND target = GetActiveWindow()) detail::SetScriptedCandidates(target, nullptr);
    });
}

void InsertCharacter(char16_t character) {
    Script([character] { detail::OnTextEditingAttributed(std::u16string(1, character), 0, {}, true); });
}

void MouseMove(HWND hwnd, int32_t x, int32_t y) {
    Script([=] { detail::OnMouseMove(hwnd, POINT{x, y}); });
}

void MouseDown(HWND hwnd, MouseButton button, int32_t x, int32_t y) {
    Script([=] { detail::OnMouseButton(hwnd, button, true, POINT{x, y}); });
}

void MouseUp(HWND hwnd, MouseButton button, int32_t x, int32_t y) {
    Script([=] { detail::OnMouseButton(hwnd, button, false, POINT{x, y}); });
}

void Click(HWND hwnd, MouseButton button, int32_t x, int32_t y) {
    MouseDown(hwnd, button, x, y);
    MouseUp(hwnd, button, x, y);
}

void Wheel(HWND hwnd, int32_t notches, int32_t x, int32_t y) {
    // One notch is one WHEEL_DELTA, so 2 notches report 240.
    Script([=] { detail::OnMouseWheel(hwnd, notches * WHEEL_DELTA, POINT{x, y}); });
}

void RawMotion(int32_t dx, int32_t dy) {
    Script([=] { detail::OnRawMouseMotion(dx, dy); });
}

void Focus(HWND hwnd, bool gained) {
    Script([=] { detail::OnFocus(hwnd, gained); });
}

void Minimize(HWND hwnd) {
    Script([=] {
        // The order differs by direction: minimising reports the state before the focus loss, and
        // restoring gives the focus before reporting the state.
        detail::OnMinimized(hwnd);
        detail::OnFocus(hwnd, false);
    });
}

void Maximize(HWND hwnd) {
    Script([=] {
        detail::OnMaximized(hwnd);
        detail::OnFocus(hwnd, true);
    });
}

void Restore(HWND hwnd) {
    Script([=] {
        detail::OnFocus(hwnd, true);
        detail::OnRestored(hwnd);
    });
}

void MoveResize(HWND hwnd, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Width and height become right and bottom: x 10, w 100 gives left 10, right 110.
    Script([=] { detail::OnMovedOrResized(hwnd, RECT{x, y, x + w, y + h}); });
}

void Close(HWND hwnd) {
    Script([=] { detail::OnCloseRequested(hwnd); });
}

void Expose(HWND hwnd) {
    Script([=] { detail::OnExposed(hwnd); });
}

void EndSession(bool logoff) {
    Script([=] { detail::OnSessionEnding(logoff); });
}

void Power(uint32_t pbtEvent) {
    Script([=] { detail::OnPowerEvent(pbtEvent); });
}

void ExternalClipboard(const std::u16string& text) {
    Script([text] {
        {
            std::lock_guard lock(State().mutex);
            // The clipboard changes as if another program had copied, and the change is then
            // announced.
            State().clipboard = text;
        }
        detail::OnClipboardChanged();
    });
}

namespace {
std::atomic<FrameCapture> g_frameCapture{nullptr};
}  // namespace

// Atomic so a render device may install or remove its capture from any thread.
void SetFrameCapture(FrameCapture capture) { g_frameCapture.store(capture); }

void Shot(const std::string& path) {
    Script([path] {
        std::string why = "no render device draws pixels here (nothing written)";
        const FrameCapture capture = g_frameCapture.load();
        // Without a capture, or when the capture fails with its reason, nothing is written and the
        // reason is logged.
        if (capture && capture(path, &why)) return;
        OutputDebugStringA("shot " + path + ": " + why + "\n");
    });
}

uint32_t CursorShape() {
    std::lock_guard lock(State().mutex);
    return State().cursor;
}

bool PointerShown() {
    std::lock_guard lock(State().mutex);
    return State().pointerShown;
}

bool TextInputOn() {
    std::lock_guard lock(State().mutex);
    return State().textInput;
}

RECT TextInputRect() {
    std::lock_guard lock(State().mutex);
    return State().textRect;
}

bool MouseCaptured() {
    std::lock_guard lock(State().mutex);
    return State().captured;
}

}  // namespace headless
}  // namespace plat
