#pragma once
// A render device on a recording system the test scripts, with the headless application
// window, the driven clock and the engine log caught.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/core/EngineTestSupport.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace rendertest {

using namespace plat::d3d;

class RenderFixture : public ::testing::Test {
protected:
    std::shared_ptr<RecordingSystem> system = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install{system};
    plat::TestClock clock{1000};
    enginerun::EngineWindow window{1024, 768};
    LogCapture log;
    std::unique_ptr<QelRender> render;

    // The render device (made on first use) and its default window, windowed at the
    // window's size.
    QelRender& Device() {
        if (!render) render = std::make_unique<QelRender>();
        return *render;
    }
    QelRenderWindow* CreateWindowed(const MoString& name = u"QelDefRenderWindow") {
        return Device().CreateRenderWindow(window.Handle(), name, 1024, 768, 32, 60, false, true, false, false);
    }
    QelRenderWindow* CreateFullScreen(uint32_t width, uint32_t height, uint32_t refresh = 60) {
        return Device().CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", width, height, 32, refresh, true,
                                           true, false, false);
    }
    RecordingDevice* Backend() const { return system->LastDevice(); }
    std::vector<std::string> Calls() const { return Backend()->Calls(); }
    // The calls whose text contains one of the needles, in order.
    std::vector<std::string> CallsWith(std::initializer_list<const char*> needles) const {
        std::vector<std::string> out;
        for (const std::string& c : Backend()->Calls())
            for (const char* n : needles)
                if (c.find(n) != std::string::npos) {
                    out.push_back(c);
                    break;
                }
        return out;
    }
    size_t CountCalls(const std::string& needle) const {
        size_t n = 0;
        for (const std::string& c : Backend()->Calls()) n += c.find(needle) != std::string::npos;
        return n;
    }
    // The engine log's lines so far, each without its stamp.
    std::vector<std::string> LogLines() const { return enginetest::MessagesOf(log.Lines()); }
    size_t CountLog(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : LogLines()) n += l.rfind(text, 0) == 0;
        return n;
    }
    void TearDown() override { render.reset(); }
};

// What the debug-print hook receives for the life of the scope.
struct DebugPrints {
    static inline std::string text;
    static inline std::mutex mutex;
    QelDebugTraceHook previous;
    DebugPrints() {
        text.clear();
        previous = SetQelDebugTraceHook([](const char* format, std::span<const plat::FormatArg> args) {
            std::lock_guard lock(mutex);
            text += plat::VFormatToStringA(format, args);
        });
    }
    ~DebugPrints() { SetQelDebugTraceHook(previous); }
};

}  // namespace rendertest
