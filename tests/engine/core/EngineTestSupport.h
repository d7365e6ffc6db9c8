#pragma once
// Fixtures of the engine start-up tests: a recording render system with an adapter the test
// scripts, the headless application window, the driven clock, and the engine log in a
// temporary folder read back as its message lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/QelApp.h"
#include "engine/core/QelLibMain.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "enginerun/EngineWindow.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"

namespace enginetest {

using namespace plat::d3d;

// The message of a time-stamped log line ("\t (4711) 12/31/24 23:59:58.007  message"), or
// false for another line (banners, error blocks).
inline bool LogMessage(const std::string& line, std::string* message) {
    size_t i = line.find_first_not_of('\t');
    if (i == std::string::npos || line.compare(i, 2, " (") != 0) return false;
    i += 2;
    const size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits || line.compare(i, 2, ") ") != 0) return false;
    i += 2;
    // "MM/DD/YY HH:MM:SS.mmm" and the two blanks before the message.
    static const char kStamp[] = "99/99/99 99:99:99.999  ";
    for (size_t k = 0; kStamp[k]; ++k, ++i) {
        if (i >= line.size()) return false;
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (kStamp[k] == '9' ? !digit : line[i] != kStamp[k]) return false;
    }
    *message = line.substr(i);
    return true;
}

// The messages of the time-stamped lines of a log's text, in order (banners left out).
inline std::vector<std::string> MessagesOf(const std::string& utf8) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = utf8.find("\r\n", start);
        if (end == std::string::npos) end = utf8.size();
        std::string message;
        if (LogMessage(utf8.substr(start, end - start), &message)) out.push_back(message);
        start = end + 2;
    }
    return out;
}

// Whether `wanted` appear in `log` in this order (other lines between them).
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
    size_t at = 0;
    for (const std::string& w : wanted) {
        while (at < log.size() && log[at] != w) ++at;
        if (at == log.size()) return ::testing::AssertionFailure() << "missing or out of order: " << w;
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// The same of a log file's UTF-16LE bytes.
inline std::vector<std::string> LogMessages(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    return MessagesOf(plat::Utf16ToUtf8Lossy(text));
}

// An adapter of shader model 2 with a chosen set of capabilities, on a 1920 by 1080 desktop
// at 60 Hz: mipmap generation and full-screen gamma, no anisotropy, dot product but no cube
// maps, scissor test, stencil increment without decrement and one-sided, no occlusion query,
// no user clip planes, UBYTE4 vertices, four texture stages and 256 vertex constants.
inline void ScriptShaderModel2(RecordingSystem& s) {
    s.SetShaderModel(2);
    Caps& c = s.MutableCaps();
    c.Caps2 = CAPS2_CANAUTOGENMIPMAP | CAPS2_FULLSCREENGAMMA;
    c.MaxAnisotropy = 1;
    c.TextureOpCaps = TEXOPCAPS_DOTPRODUCT3;
    c.TextureCaps = PTEXTURECAPS_POW2;
    c.RasterCaps = PRASTERCAPS_SCISSORTEST;
    c.StencilCaps = STENCILCAPS_INCR;
    c.MaxUserClipPlanes = 0;
    c.DeclTypes = DTCAPS_UBYTE4;
    c.MaxSimultaneousTextures = 4;
    c.MaxVertexShaderConst = 256;
    s.SetOcclusionQueries(false);
    AdapterIdentifier& id = s.MutableIdentifier();
    id.Description = "Test Adapter 9600";
    id.DriverVersion = (int64_t(6) << 48) | (int64_t(14) << 32) | (int64_t(10) << 16) | 6764;
    id.VendorId = 0x1002;
    id.DeviceId = 0x4150;
}

// The engine on a recording system: an application object on a headless window, with its log
// in a temporary folder and the clock driven by the test.
class EngineFixture : public ::testing::Test {
protected:
    std::shared_ptr<RecordingSystem> system = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install{system};
    plat::TestClock clock{1000};
    enginerun::EngineWindow window;
    fstest::TempDir dir;
    std::unique_ptr<QelApp> app;

    // The application constructed with its log, the engine started and the default window
    // made (which ends the process on failure).
    void Start() {
        Construct();
        app->InitEngine();
        app->Initialize();
    }
    void Construct() {
        app = std::make_unique<QelApp>(window.Handle());
        app->CreateLog(u"QelGame.log", dir.Game() + u"\\", false, false);
    }
    // Deletes the application: the engine shuts down and the log is closed.
    void Stop() { app.reset(); }
    std::vector<std::string> Log() const { return LogMessages(dir.ReadFile("QelGame.log")); }
    QelRender* Render() const { return QelRender::GetInstance(); }
    RecordingDevice* Backend() const { return system->LastDevice(); }
    void TearDown() override { app.reset(); }
};

}  // namespace enginetest
