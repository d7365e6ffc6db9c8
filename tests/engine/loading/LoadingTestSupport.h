#pragma once
// What the loading tests share: an engine log they can read while threads write it,
// targets and a zone lookup that record the calls made into them, the render device's
// window on the headless backend, a recorder of the loader's thread-state markers, and
// waits bounded so that a hang fails the test instead of stalling it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/QelLog.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/loading/QelThreadControl.h"
#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelRsc.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/Unicode.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace loadingtest {

constexpr uint32_t kLimitMs = 60000;

inline std::string Narrow(const MoString& s) { return plat::Utf16ToUtf8Lossy(s); }

// The engine log, read back through the debugger echo; safe while other threads log.
class LogCapture {
public:
    LogCapture() {
        plat::CreateDirectories(u"loading_log_tests\\");
        previous_ = plat::SetDebugOutputSink([this](std::string_view s) {
            std::lock_guard lock(mutex_);
            text_ += s;
        });
        holder_.Create(u"loading.log", u"loading_log_tests\\", true, false);
        PublishMainLogHolder(&holder_);
        std::lock_guard lock(mutex_);
        text_.clear();
    }
    ~LogCapture() {
        PublishMainLogHolder(nullptr);
        holder_.Delete();
        plat::SetDebugOutputSink(previous_);
        plat::DeleteFile(u"loading_log_tests\\loading.log");
    }
    std::string Text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    size_t Count(const std::string& needle) const {
        const std::string text = Text();
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

private:
    QelLogHolder holder_;
    plat::DebugSink previous_;
    mutable std::mutex mutex_;
    std::string text_;
};

// A resource that records every call the requests make into it, in order; `onCall` runs
// inside the call (on the loader thread when a loader runs the request).
class RecordingRsc : public QelRsc {
public:
    explicit RecordingRsc(std::string label = "rsc") : label_(std::move(label)) {}

    bool Load(const MoString& name) override {
        Record("Load " + Narrow(name), nullptr);
        return true;
    }
    void Unload() override {}
    void PostBGLoading(QelRscEvent* request) override { Record("PostBGLoading", request); }
    void SecondBGLoading(QelRscEvent* request) override { Record("SecondBGLoading", request); }
    void AdditionalBGLoading(QelRscEvent* request) override { Record("AdditionalBGLoading", request); }
    // The test owns it: a handle's release only counts down, as for a character.
    void Release() override { DropRef(); }

    std::vector<std::string> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::function<void(const std::string& call, QelRscEvent* request)> onCall;

private:
    void Record(const std::string& call, QelRscEvent* request) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(label_ + " " + call);
        }
        if (onCall) onCall(call, request);
    }

    std::string label_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class RecordingLookup : public QelZoneObjectLookup {
public:
    QelRscPin ResolveCharacter(uint32_t key) override {
        ++finds;
        auto it = objects.find(key);
        if (it == objects.end()) return {};
        return QelRscPin(it->second);
    }
    std::map<uint32_t, QelRsc*> objects;
    std::atomic<int> finds{0};
};

// The render device's window on the headless backend (a render device on a recording
// system made its default window there); the messages posted to it are read back in order.
class RenderWindow {
public:
    RenderWindow() {
        EXPECT_TRUE(plat::StartWindowSystem(plat::WindowBackendKind::Headless));
        plat::WNDCLASSEXW cls;
        cls.lpszClassName = u"LoadingTestWindow";
        cls.lpfnWndProc = [](plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            return plat::DefWindowProcW(h, m, w, l);
        };
        EXPECT_TRUE(plat::RegisterClassExW(cls));
        hwnd = plat::CreateWindowExW(0, u"LoadingTestWindow", u"Render", plat::WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                     nullptr, 0, 0, nullptr);
        EXPECT_NE(hwnd, nullptr);
        render = std::make_unique<QelRender>();
        EXPECT_NE(render->CreateRenderWindow(hwnd, u"QelDefRenderWindow", 320, 240, 32, 60, false, true, false, false),
                  nullptr);
        Take();
    }
    ~RenderWindow() {
        render.reset();
        plat::StopWindowSystem();
        plat::UnregisterClassW(u"LoadingTestWindow");
    }
    // The user and application messages posted so far, in the order they were posted.
    std::vector<uint32_t> Take() {
        std::vector<uint32_t> out;
        plat::MSG m;
        while (plat::PeekMessageW(&m, hwnd, plat::WM_USER, 0xBFFF, plat::PM_REMOVE)) out.push_back(m.message);
        return out;
    }

    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install{system};
    plat::HWND hwnd = nullptr;
    std::unique_ptr<QelRender> render;
};

// Records the loader's thread-state markers; a test may act on one from the loader thread.
class MarkerRecorder {
public:
    MarkerRecorder() {
        Current() = this;
        previous_ = SetQelMarkerHook(&Hook);
    }
    ~MarkerRecorder() {
        SetQelMarkerHook(previous_);
        Current() = nullptr;
    }
    // Waits until `state` has been seen `count` times; false when the limit passed first.
    bool WaitFor(const std::u16string& state, size_t count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(kLimitMs), [&] { return CountLocked(state) >= count; });
    }
    size_t Count(const std::u16string& state) {
        std::lock_guard lock(mutex_);
        return CountLocked(state);
    }
    std::u16string States() {
        std::lock_guard lock(mutex_);
        return states_;
    }
    // Runs on the loader thread, after the state is recorded.
    void SetOnMarker(std::function<void(char16_t state)> action) {
        std::lock_guard lock(mutex_);
        onMarker_ = std::move(action);
    }

private:
    static std::atomic<MarkerRecorder*>& Current() {
        static std::atomic<MarkerRecorder*> current{nullptr};
        return current;
    }
    static void Hook(int32_t, int32_t, const char16_t* state) {
        MarkerRecorder* self = Current().load();
        if (!self || !state) return;
        std::function<void(char16_t)> action;
        {
            std::lock_guard lock(self->mutex_);
            self->states_ += state[0];
            action = self->onMarker_;
        }
        self->cv_.notify_all();
        if (action) action(state[0]);
    }
    size_t CountLocked(const std::u16string& state) const {
        size_t n = 0;
        for (char16_t c : states_) n += c == state[0];
        return n;
    }

    QelMarkerHookFn previous_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::u16string states_;
    std::function<void(char16_t)> onMarker_;
};

// A one-shot gate between two threads, with bounded waits.
class Gate {
public:
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    bool WaitOpen() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(kLimitMs), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Waits for the thread of `control` to end; a thread that does not end within the limit
// fails the test by ending the program, since nothing could join it.
inline void JoinOrDie(QelThreadControl& control, const char* what) {
    plat::Thread* handle = control.GetThreadHandle();
    if (!handle) return;
    if (handle->Wait(kLimitMs) != plat::kWaitObject0) {
        std::fprintf(stderr, "FATAL: %s: the thread did not end within %u ms\n", what, kLimitMs);
        std::fflush(stderr);
        std::abort();
    }
}

}  // namespace loadingtest
