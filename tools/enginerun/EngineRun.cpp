#include "enginerun/EngineRun.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/string/MoString.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelApp.h"
#include "engine/core/QelLibMain.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineProfiles.h"
#include "enginerun/EngineWindow.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/File.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/GlDevice.h"
#include "platform/render/PixelFormat.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "toolsupport/ClientFolder.h"
#include "toolsupport/ToolArgs.h"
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

// The world's switch of each name SwitchNames lists, in the same order.
uint8_t QelWorld::* const kSwitchFields[] = {
    &QelWorld::m_bTerrain,    &QelWorld::m_bObject,     &QelWorld::m_bExtraScene, &QelWorld::m_bWorldText,
    &QelWorld::m_bNamePad,    &QelWorld::m_bSky,        &QelWorld::m_bWater,      &QelWorld::m_bNoFogNodes,
    &QelWorld::m_bPostProcessing, &QelWorld::m_bQueueHook1, &QelWorld::m_bQueueHook2, &QelWorld::m_bQueueHook3,
    &QelWorld::m_bWireframe,  &QelWorld::m_bNodeShadow, &QelWorld::m_bBlobShadow,
};

bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParseColor(const std::string& text, uint32_t* out) {
    if (text.size() != 8) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *out = uint32_t(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

}  // namespace

bool WriteBackBufferPng(Device* device, const std::string& path) {
    Surface* back = nullptr;
    if (Failed(device->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back))) return false;
    SurfaceDesc desc{};
    back->GetDesc(&desc);
    Surface* copy = nullptr;
    RgbaImage frame;
    bool read = false;
    if (Succeeded(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, POOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        Succeeded(device->GetRenderTargetData(back, copy)))
        read = ReadRegion(desc.Format, copy->Bits(), copy->Pitch(), desc.Width, desc.Height,
                          Rect{0, 0, int32_t(desc.Width), int32_t(desc.Height)}, &frame);
    if (copy) copy->Release();
    back->Release();
    if (!read) return false;
    // The back buffer has no alpha of its own: the picture is opaque.
    for (size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 0xFF;
    const std::vector<uint8_t> png = fixtures::MakePng(frame);
    return !png.empty() && WriteText(path, std::string(png.begin(), png.end()));
}


EngineStart::EngineStart(const Setup& setup) {
    std::shared_ptr<RenderSystem> system;
    if (setup.opengl) {
        std::string why;
        system = GlSystem::Open(&why);
        if (!system) {
            error_ = "no OpenGL system (" + why + ")";
            return;
        }
    } else {
        recording_ = std::make_shared<RecordingSystem>();
        ApplyProfile(setup.profile, *recording_);
        system = recording_;
    }
    install_ = std::make_unique<ScopedRenderSystem>(system);
    clock_ = std::make_unique<plat::TestClock>(1000);
    window_ = std::make_unique<EngineWindow>(setup.width, setup.height);
    if (!window_->Handle()) {
        error_ = "cannot create the window";
        return;
    }
    // A windowed device takes the window's client size.
    app_ = std::make_unique<QelApp>(window_->Handle());
    MoString folder, name;
    SplitLogPath(setup.logFile, &folder, &name);
    app_->CreateLog(name, folder, setup.echoLog, false);
    app_->InitEngine();
    if (!setup.data.empty()) toolsupport::MountClientFolder(setup.data);
    app_->Initialize();
    // The game's shader loading step, once the device exists.
    if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) shaders->RestoreDeviceObjects();
    QelRender* render = app_->GetRender();
    render->SetDefaultRenderStates();
    render->SetFrameRateShown(setup.frameRateShown);
    render->SetScreenBrightness(setup.brightness);
    app_->Continue();
}

EngineStart::~EngineStart() { app_.reset(); }

const std::vector<std::string>& SwitchNames() {
    static const std::vector<std::string> names = {"terrain", "objects", "extra", "worldtext", "namepads",
                                                   "sky",     "water",   "nofog", "post",      "hook1",
                                                   "hook2",   "hook3",   "wireframe", "nodeshadows", "blobshadows"};
    return names;
}

const char* Usage() {
    return "usage: enginerun [--profile sm3|sm2|ps14|nodevice] [--frames N] [--lose-device-at N]\n"
           "                 [--log FILE] [--calls FILE] [--backend recording|gl] [--opengl]\n"
           "                 [--screenshot FILE.jpg] [--png FILE] [--world NAME] [--camera game|free]\n"
           "                 [--switch NAME=0|1]... [--brightness F] [--size WxH] [--clear AARRGGBB]\n"
           "                 [--data FOLDER]\n"
           "switch names: terrain objects extra worldtext namepads sky water nofog post hook1 hook2\n"
           "              hook3 wireframe nodeshadows blobshadows\n"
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
        } else if (a == "--data") {
            if (!value(&o->data)) return false;
        } else if (a == "--screenshot") {
            if (!value(&o->screenshot)) return false;
        } else if (a == "--opengl") {
            o->opengl = true;
        } else if (a == "--backend") {
            if (!value(&v)) return false;
            if (v != "recording" && v != "gl") {
                *error = "unknown backend " + v;
                return false;
            }
            o->opengl = v == "gl";
        } else if (a == "--png") {
            if (!value(&o->png)) return false;
        } else if (a == "--world") {
            if (!value(&o->world)) return false;
            if (o->world.empty()) {
                *error = "--world needs a name";
                return false;
            }
        } else if (a == "--camera") {
            if (!value(&v)) return false;
            if (v != "game" && v != "free") {
                *error = "unknown camera " + v;
                return false;
            }
            o->freeCamera = v == "free";
        } else if (a == "--switch") {
            if (!value(&v)) return false;
            const size_t eq = v.find('=');
            const std::string name = v.substr(0, eq);
            bool known = false;
            for (const std::string& n : SwitchNames()) known |= n == name;
            if (eq == std::string::npos || !known || (v.substr(eq + 1) != "0" && v.substr(eq + 1) != "1")) {
                *error = "--switch takes NAME=0 or NAME=1 with a switch name, not " + v;
                return false;
            }
            o->switches.emplace_back(name, uint8_t(v.back() - '0'));
        } else if (a == "--brightness") {
            if (!value(&v)) return false;
            if (!ParseFloat(v, &o->brightness)) {
                *error = "--brightness takes a number, not " + v;
                return false;
            }
        } else if (a == "--size") {
            if (!value(&v)) return false;
            if (!toolargs::ParseSize(v, &o->width, &o->height)) {
                *error = "--size takes WxH, not " + v;
                return false;
            }
        } else if (a == "--clear") {
            if (!value(&v)) return false;
            if (!ParseColor(v, &o->clear)) {
                *error = "--clear takes AARRGGBB, not " + v;
                return false;
            }
        } else {
            *error = "unknown argument " + a;
            return false;
        }
    }
    if (!o->png.empty() && !o->opengl) {
        *error = "--png needs --backend gl";
        return false;
    }
    return true;
}

int Run(const Options& options, std::string& err) {
    EngineStart::Setup setup;
    setup.opengl = options.opengl;
    setup.profile = options.profile;
    setup.width = options.width;
    setup.height = options.height;
    setup.logFile = options.logFile;
    setup.data = options.data;
    setup.frameRateShown = options.opengl;
    setup.brightness = options.brightness;
    EngineStart engine(setup);
    if (!engine.Started()) {
        err += "enginerun: " + engine.Error() + "\n";
        return kFailureExit;
    }
    int status = 0;
    {
        QelApp& app = engine.App();
        QelRender* render = app.GetRender();
        plat::TestClock& clock = engine.Clock();

        // The world as the game makes it, with its switches and a camera in viewport 0.
        QelWorld* world = app.GetEngine()->CreateWorld(Wide(options.world));
        for (const auto& [switchName, on] : options.switches)
            for (size_t i = 0; i < SwitchNames().size(); ++i)
                if (SwitchNames()[i] == switchName) world->*kSwitchFields[i] = on;
        QelCamera* camera = nullptr;
        if (options.freeCamera) {
            QelFreeCamera* free = world->GetFreeCamera(u"FirstPerson Camera");
            free->SetPosition({0.0f, 10.0f, -30.0f});
            free->SetLookAt({0.0f, 0.0f, 0.0f});
            camera = free;
        } else {
            QelGameCamera* game = world->GetGameCamera(u"GameCamera");
            game->SetLookAt({0.0f, 0.0f, 0.0f});
            camera = game;
        }
        QelRenderWindow* defaultWindow = app.GetDefaultRenderWindow();
        QelViewport* viewport = defaultWindow->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
        auto channel = [&](int shift) { return float((options.clear >> shift) & 0xFF) / 255.0f; };
        viewport->SetClearColor(channel(16), channel(8), channel(0), channel(24));

        RecordingDevice* backend = engine.RecordingBackend();
        uint64_t shown = 0;
        for (int frame = 0; frame < options.frames; ++frame) {
            if (backend && frame == options.loseDeviceAt) backend->LoseDevice();
            if (backend && options.loseDeviceAt >= 0 && frame == options.loseDeviceAt + 1) backend->AllowReset();
            // 60 frames a second on a millisecond clock.
            const uint64_t next = uint64_t(frame + 1) * 1000 / 60;
            clock.Advance(next - shown);
            shown = next;
            app.Frame();
        }
        // The last frame stays in the back buffer after its present.
        if (!options.screenshot.empty()) {
            const Result r = plat::d3dx::SaveSurfaceToFile(Wide(options.screenshot), plat::d3dx::IFF_JPG,
                                                           defaultWindow->GetColorSurface(), nullptr, nullptr);
            if (Failed(r)) {
                err += "enginerun: cannot write " + options.screenshot + ": " +
                       toolfiles::WhyUnwritable(options.screenshot) + "\n";
                status = kFailureExit;
            }
        }
        if (!options.png.empty() && !WriteBackBufferPng(render->GetDevice(), options.png)) {
            err += "enginerun: cannot write " + options.png + ": " + toolfiles::WhyUnwritable(options.png) + "\n";
            status = kFailureExit;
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
