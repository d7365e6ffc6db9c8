#pragma once
// Fixtures of the world's interface-movie tests: movies compiled from scripts with the SWF
// tools' library, stored in a "FlashUI.mvd" made with the archive writer and mounted for
// movies, the movie player's system, a log state that keeps the movies' trace lines, and a
// world with its movie loader on a recording render device (without an engine window) or in
// a started engine (with one).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/EngineTestSupport.h"
#include "engine/core/QelLibMain.h"
#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/world/QelActionScriptCallback.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "engine/world/WorldTestSupport.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLogSink.h"
#include "platform/input/VirtualKeys.h"
#include "platform/window/Clipboard.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "swf/ScriptMovie.h"

namespace flashtest {

// One movie of the tests: its stage, frame rate and one script per frame; extra tags go
// before the first frame.
using MovieSource = swf::ScriptMovie;

inline std::vector<uint8_t> Compile(const MovieSource& source) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(swf::BuildScriptMovie(source, bytes, error)) << error;
    return bytes;
}

// A script that draws a filled rectangle into a new clip of the root.
inline std::string RectClip(const std::string& name, int depth, int x, int y, int w, int h) {
    const auto n = [](int v) { return std::to_string(v); };
    return "_root.createEmptyMovieClip(\"" + name + "\", " + n(depth) + ");\n" + name + ".beginFill(3355545, 100);\n" +
           name + ".moveTo(" + n(x) + ", " + n(y) + ");\n" + name + ".lineTo(" + n(x + w) + ", " + n(y) + ");\n" +
           name + ".lineTo(" + n(x + w) + ", " + n(y + h) + ");\n" + name + ".lineTo(" + n(x) + ", " + n(y + h) +
           ");\n" + name + ".lineTo(" + n(x) + ", " + n(y) + ");\n" + name + ".endFill();\n";
}

// The movie player's log of the tests: trace lines by themselves, everything else as text.
class KeptLog : public GmvLogSink {
public:
    static constexpr int kTraceKind = 34;
    void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) override {
        std::string text = plat::VFormatToStringA(format, args);
        if (kind != kTraceKind) {
            messages += text;
            return;
        }
        if (!text.empty() && text.back() == '\n') text.pop_back();
        traces.push_back(text);
    }
    std::vector<std::string> TakeTraces() {
        std::vector<std::string> out;
        out.swap(traces);
        return out;
    }
    std::vector<std::string> traces;
    std::string messages;
};

// A handler of the tests: records every command as "command arguments".
class RecordingHandler : public QelActionScriptCallback {
public:
    bool OnActionScriptCallback(QelFlashMovie* movie, const char* command, const char* arguments) override {
        lastMovie = movie;
        calls.push_back(std::string(command ? command : "") + " " + (arguments ? arguments : ""));
        return answer;
    }
    std::vector<std::string> calls;
    QelFlashMovie* lastMovie = nullptr;
    bool answer = false;
};

// The system clipboard's text, as another program would read it.
inline std::optional<std::u16string> SystemClipboardText() {
    if (!plat::OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::u16string> text = plat::GetClipboardData(plat::CF_UNICODETEXT);
    plat::CloseClipboard();
    return text;
}

// The movie player's system, made first and gone last.
struct Kernel {
    GSystem kernel;
};

// Writes "FlashUI.mvd" (movies at "flashui\<name>.swf") and "Icon.mvd" (files at their paths)
// into the folder, mounts them on the process's virtual-disk manager and registers them for
// movies.
class MovieArchives {
public:
    ~MovieArchives() { ClearMovieArchives(); }
    void Mount(const fstest::TempDir& dir, const std::map<std::string, std::vector<uint8_t>>& movies,
               const std::vector<mvd::PackEntry>& icons = {}) {
        std::vector<mvd::PackEntry> entries;
        for (const auto& [name, bytes] : movies)
            entries.push_back(rsc_test::File(u"flashui\\" + std::u16string(name.begin(), name.end()) + u".swf", bytes));
        QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
        ASSERT_NE(disks, nullptr);
        const std::u16string flash = rsc_test::Archive(dir, "FlashUI.mvd", entries);
        ASSERT_FALSE(flash.empty());
        ASSERT_TRUE(disks->AddVDisk(flash));
        const std::u16string icon = rsc_test::Archive(dir, "Icon.mvd", icons.empty() ? std::vector<mvd::PackEntry>{
            rsc_test::File(u"readme.txt", rsc_test::Bytes("icons"))} : icons);
        ASSERT_TRUE(disks->AddVDisk(icon));
        ClearMovieArchives();
        ASSERT_TRUE(RegisterMovieArchive("FlashUI.mvd"));
        ASSERT_TRUE(RegisterMovieArchive("Icon.mvd"));
    }
};

// A world with its movie loader over a recording render device and the movie player's
// renderer, without an engine window; the movies' log is kept.
class FlashWorldFixture : protected Kernel, public worldtest::WorldFixture {
protected:
    std::unique_ptr<QelVDiskMgr> disks = std::make_unique<QelVDiskMgr>();
    fstest::TempDir dir;
    MovieArchives archives;
    GCountedRef<KeptLog> movieLog = GCountedRef<KeptLog>::Adopt(new KeptLog);

    void SetUp() override {
        WorldFixture::SetUp();
        world->InitFlash(&Device());
        ASSERT_NE(world->GetFlashLoader(), nullptr);
        world->GetFlashLoader()->AssignState(State_Log, movieLog.Get());
    }
    void TearDown() override {
        WorldFixture::TearDown();
        ClearMovieArchives();
    }
    void Mount(const std::map<std::string, std::vector<uint8_t>>& movies,
               const std::vector<mvd::PackEntry>& icons = {}) {
        archives.Mount(dir, movies, icons);
    }
    // The engine log's lines that begin with the text.
    std::vector<std::string> LogWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : LogLines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

// The engine started as the game starts it (application object, engine, default window) on
// a recording system, with the movie player's system, and the world the engine root makes.
// The application window hands every message to the world as the game's window does.
class FlashEngineFixture : protected Kernel, public enginetest::EngineFixture {
protected:
    QelWorld* world = nullptr;
    MovieArchives archives;
    GCountedRef<KeptLog> movieLog = GCountedRef<KeptLog>::Adopt(new KeptLog);

    // What a test does between the engine's start and the world's creation.
    virtual void BeforeWorld() {}

    void SetUp() override {
        Start();
        BeforeWorld();
        world = app->GetEngine()->CreateWorld(u"Saldorine World");
        ASSERT_NE(world, nullptr);
        ASSERT_NE(world->GetFlashLoader(), nullptr);
        world->GetFlashLoader()->AssignState(State_Log, movieLog.Get());
        window.SetMessageHook([this](plat::HWND h, uint32_t m, plat::WPARAM w,
                                     plat::LPARAM l) -> std::optional<plat::LRESULT> {
            if (!world) return std::nullopt;
            const int32_t answer = QelWorld::OnGfxMsgProcIME(world, m, w, l, h);
            if (answer == 1) return 0;
            if (answer == 2) return std::nullopt;
            if (world->OnMouseMessage(h, m, w, l)) return 1;
            return std::nullopt;
        });
    }
    void TearDown() override {
        window.SetMessageHook(nullptr);
        world = nullptr;
        EngineFixture::TearDown();
        ClearMovieArchives();
    }
    void Mount(const std::map<std::string, std::vector<uint8_t>>& movies) { archives.Mount(dir, movies); }
    // Takes every waiting message through the window procedure.
    static void Pump() {
        plat::MSG m;
        while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
            plat::TranslateMessage(&m);
            plat::DispatchMessageW(&m);
        }
    }
    // Ctrl with a key, as the player presses them, each step seen by the movies' next frame.
    void CtrlKey(uint8_t key) {
        const std::function<void()> steps[] = {[] { plat::headless::KeyDown(plat::VK_CONTROL); },
                                               [key] { plat::headless::KeyPress(key); },
                                               [] { plat::headless::KeyUp(plat::VK_CONTROL); }};
        for (const auto& step : steps) {
            step();
            Pump();
            clock.Advance(42);
            world->AdvanceFlash();
        }
    }
};

}  // namespace flashtest
