#include "enginerun/EngineRun.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/string/MoString.h"
#include "engine/core/QelApp.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderMgr.h"
#include "enginerun/EngineProfiles.h"
#include "enginerun/EngineWindow.h"
#include "platform/fs/File.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/GlDevice.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "toolsupport/ToolFiles.h"

namespace enginerun {

using namespace plat::d3d;

namespace {

bool ParseCount(const std::string& text, int* out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = std::atoi(text.c_str());
    return true;
}

MoString Wide(const std::string& utf8) { return plat::Utf8ToUtf16(utf8).value_or(u""); }

// The engine log's folder (with its separator) and name.
void SplitLogPath(const std::string& path, MoString* folder, MoString* name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *folder = u"";
        *name = Wide(path);
    } else {
        *folder = Wide(path.substr(0, slash + 1));
        *name = Wide(path.substr(slash + 1));
    }
}

bool WriteText(const std::string& path, const std::string& text) {
    plat::File file;
    if (!file.Open(Wide(path), "wb")) return false;
    const bool written = file.Write(text.data(), 1, text.size()) == text.size();
    return file.Close() && written;
}

}  // namespace

const char* Usage() {
    return "usage: enginerun [--profile sm3|sm2|ps14|nodevice] [--frames N] [--lose-device-at N]\n"
           "                 [--log FILE] [--calls FILE] [--opengl] [--screenshot FILE.jpg]\n"
           "exit codes: the engine's (0 shut down, 1 no render window, 2 no pixel shader 2.0);\n"
           "3 a file cannot be written or OpenGL cannot be opened, 64 bad command line\n";
}

bool ParseArgs(const std::vector<std::string>& args, Options* o, bool* help, std::string* error) {
    *help = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            *help = true;
            return true;
        } else if (a == "--profile") {
            if (!value(&v)) return false;
            bool known = false;
            for (const std::string& name : ProfileNames()) known |= name == v;
            if (!known) {
                *error = "unknown profile " + v;
                return false;
            }
            o->profile = v;
        } else if (a == "--frames" || a == "--lose-device-at") {
            if (!value(&v)) return false;
            int n = 0;
            if (!ParseCount(v, &n)) {
                *error = a + " takes a count, not " + v;
                return false;
            }
            (a == "--frames" ? o->frames : o->loseDeviceAt) = n;
        } else if (a == "--log") {
            if (!value(&o->logFile)) return false;
        } else if (a == "--calls") {
            if (!value(&o->callsFile)) return false;
        } else if (a == "--screenshot") {
            if (!value(&o->screenshot)) return false;
        } else if (a == "--opengl") {
            o->opengl = true;
        } else {
            *error = "unknown argument " + a;
            return false;
        }
    }
    return true;
}

int Run(const Options& options, std::string& err) {
    std::shared_ptr<RenderSystem> system;
    std::shared_ptr<RecordingSystem> recording;
    if (options.opengl) {
        std::string why;
        system = GlSystem::Open(&why);
        if (!system) {
            err += "enginerun: no OpenGL system (" + why + ")\n";
            return kFailureExit;
        }
    } else {
        recording = std::make_shared<RecordingSystem>();
        ApplyProfile(options.profile, *recording);
        system = recording;
    }
    ScopedRenderSystem install(system);
    plat::TestClock clock(1000);
    EngineWindow window;
    if (!window.Handle()) {
        err += "enginerun: cannot create the window\n";
        return kFailureExit;
    }

    int status = 0;
    {
        QelApp app(window.Handle());
        MoString folder, name;
        SplitLogPath(options.logFile, &folder, &name);
        app.CreateLog(name, folder, false, false);
        app.InitEngine();
        app.Initialize();
        // The game's shader loading step, once the device exists.
        if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) shaders->RestoreDeviceObjects();
        QelRender* render = app.GetRender();
        render->SetDefaultRenderStates();
        render->SetFrameRateShown(options.opengl);
        app.Continue();

        QelRenderWindow* defaultWindow = app.GetDefaultRenderWindow();
        QelViewport* viewport = defaultWindow->CreateViewport(nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
        viewport->SetClearColor(0.1f, 0.1f, 0.3f, 1.0f);
        RecordingDevice* backend = recording ? recording->LastDevice() : nullptr;
        uint64_t shown = 0;
        for (int frame = 0; frame < options.frames; ++frame) {
            if (backend && frame == options.loseDeviceAt) backend->LoseDevice();
            if (backend && options.loseDeviceAt >= 0 && frame == options.loseDeviceAt + 1) backend->AllowReset();
            // 60 frames a second on a millisecond clock.
            const uint64_t next = uint64_t(frame + 1) * 1000 / 60;
            clock.Advance(next - shown);
            shown = next;
            render->SetViewport(viewport);
            if (render->BeginScene()) render->EndScene();
            if (frame + 1 == options.frames && !options.screenshot.empty()) {
                const Result r = plat::d3dx::SaveSurfaceToFile(Wide(options.screenshot), plat::d3dx::IFF_JPG,
                                                               defaultWindow->GetColorSurface(), nullptr, nullptr);
                if (Failed(r)) {
                    err += "enginerun: cannot write " + options.screenshot + ": " +
                           toolfiles::WhyUnwritable(options.screenshot) + "\n";
                    status = kFailureExit;
                }
            }
            app.Frame();
        }
        if (backend && !options.callsFile.empty()) {
            std::string text;
            for (const std::string& call : backend->Calls()) text += call + "\n";
            if (!WriteText(options.callsFile, text)) {
                err += "enginerun: cannot write " + options.callsFile + ": " +
                       toolfiles::WhyUnwritable(options.callsFile, errno) + "\n";
                status = kFailureExit;
            }
        }
    }
    return status;
}

int RunEngineRun(const std::vector<std::string>& args, std::string& out, std::string& err) {
    Options options;
    bool help = false;
    std::string error;
    if (!ParseArgs(args, &options, &help, &error)) {
        err += "enginerun: " + error + "\n" + Usage();
        return kUsageExit;
    }
    if (help) {
        out += Usage();
        return 0;
    }
    return Run(options, err);
}

}  // namespace enginerun
