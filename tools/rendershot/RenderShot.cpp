/*
 * Runs the rendershot command line. It parses the arguments and checks the scene against the scene
 * table. It then opens a GL render system, after an SDL2 window when --window is given, makes a
 * device of the requested size, draws and presents the scene, copies the back buffer into an RGBA
 * image and writes it as a PNG. Shoot fixes the order of setup and teardown: the device and the
 * Direct3D object are released before the PNG is written, and the render system and the window are
 * undone as Shoot returns. A failure adds one line to err and yields exit code 1; a command-line
 * error adds the usage text and yields 2.
 */
#include "rendershot/RenderShot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/render/GlDevice.h"
#include "platform/render/PixelFormat.h"
#include "platform/render/PngEncode.h"
#include "platform/render/RecordingBackend.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "rendershot/RenderScenes.h"
#include "toolsupport/ToolArgs.h"

namespace rendershot {

using namespace plat::d3d;

namespace {

const char* kUsage =
    "usage: rendershot SCENE --size WxH --out FILE.png [--window]\n"
    "       rendershot --list\n"
    "exit codes: 0 drawn, 1 failed (an unknown scene, no device, a file not written), 2 bad\n"
    "command line\n";


// The window of a --window run, on the window system's SDL2 backend.
struct ShotWindow {
    // Stays null without --window, and CreateFrameDevice then makes a headless device.
    plat::HWND hwnd = nullptr;
    bool started = false;
    bool Open(uint32_t w, uint32_t h, std::string* error) {
        if (!plat::StartWindowSystem(plat::WindowBackendKind::Sdl)) {
            *error = "no SDL2 window (no display?)";
            return false;
        }
        // This is set before the window is made, so a failed CreateWindowExW still stops the
        // window system in the destructor.
        started = true;
        plat::WNDCLASSEXW cls{};
        cls.lpszClassName = u"RenderShot";
        // The lambda captures nothing, so it can serve as the window procedure; it passes every
        // message to DefWindowProcW.
        cls.lpfnWndProc = [](plat::HWND h, uint32_t m, plat::WPARAM wp, plat::LPARAM lp) {
            return plat::DefWindowProcW(h, m, wp, lp);
        };
        plat::RegisterClassExW(cls);
        hwnd = plat::CreateWindowExW(0, u"RenderShot", u"rendershot", plat::WS_POPUP, 0, 0, int32_t(w), int32_t(h),
                                     nullptr, 0, 0, nullptr);
        if (!hwnd) {
            *error = "cannot create the window";
            return false;
        }
        plat::ShowWindow(hwnd, plat::SW_SHOW);
        return true;
    }
    // The window is destroyed first, then the window system stops, then the class is unregistered.
    ~ShotWindow() {
        if (hwnd) plat::DestroyWindow(hwnd);
        if (started) {
            plat::StopWindowSystem();
            plat::UnregisterClassW(u"RenderShot");
        }
    }
};

int Shoot(const std::string& scene, uint32_t width, uint32_t height, const std::string& outFile, bool window,
          std::string& err) {
    // Adds one prefixed line to err and yields 1, so each failure is a single return.
    auto fail = [&](const std::string& why) {
        err += "rendershot: " + why + "\n";
        return 1;
    };
    // Declared before the render system, so its destructor runs after the render system's objects
    // are gone.
    ShotWindow shotWindow;
    std::string error;
    if (window && !shotWindow.Open(width, height, &error)) return fail(error);
    std::shared_ptr<GlSystem> system = GlSystem::Open(&error);
    if (!system) return fail("no render device: " + error);
    ScopedRenderSystem install(system);
    Direct3D* d3d = Direct3DCreate9(SDK_VERSION);
    // shotWindow.hwnd is null unless --window was given.
    Device* device = CreateFrameDevice(d3d, width, height, shotWindow.hwnd);
    if (!device) {
        d3d->Release();
        return fail("no render device: CreateDevice failed");
    }
    int status = 0;
    RgbaImage frame;
    // The frame is read only after DrawScene has presented it; a drawing failure skips the
    // readback.
    if (!DrawScene(scene, device, &error)) status = fail(error);
    else if (!ReadFrame(device, &frame)) status = fail("cannot read the frame back");
    // Released on both paths, before any file work.
    device->Release();
    d3d->Release();
    // Only a frame that was drawn and read back is encoded.
    if (status == 0 && !WritePng(outFile, frame, &error)) status = fail(error);
    return status;
}

}  // namespace

Device* CreateFrameDevice(Direct3D* d3d, uint32_t width, uint32_t height, plat::HWND window) {
    PresentParameters pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    // X8R8G8B8 carries no alpha and matches the format ReadFrame copies into.
    pp.BackBufferFormat = FMT_X8R8G8B8;
    pp.SwapEffect = SWAPEFFECT_DISCARD;
    pp.Windowed = true;
    // The automatic D24S8 buffer is the depth buffer the lit-cube scene clears.
    pp.EnableAutoDepthStencil = true;
    pp.AutoDepthStencilFormat = FMT_D24S8;
    pp.hDeviceWindow = window;
    // Immediate presentation keeps Present from waiting for vertical sync.
    pp.PresentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    Device* device = nullptr;
    if (Failed(d3d->CreateDevice(0, DEVTYPE_HAL, window, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device))) return nullptr;
    return device;
}

bool ReadFrame(Device* device, RgbaImage* frame) {
    Surface* back = nullptr;
    Surface* copy = nullptr;
    SurfaceDesc desc{};
    // The back buffer is copied into a system-memory surface of the same size, and ReadRegion
    // converts the full rectangle into RGBA. The && chain stops at the first failure, and copy and
    // back stay null unless created, so the releases below undo only what succeeded.
    bool ok = Succeeded(device->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back)) && back &&
              Succeeded(back->GetDesc(&desc)) &&
              Succeeded(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, FMT_X8R8G8B8, POOL_SYSTEMMEM,
                                                            &copy, nullptr)) &&
              Succeeded(device->GetRenderTargetData(back, copy)) &&
              ReadRegion(FMT_X8R8G8B8, copy->Bits(), copy->Pitch(), desc.Width, desc.Height,
                         Rect{0, 0, int32_t(desc.Width), int32_t(desc.Height)}, frame);
    if (copy) copy->Release();
    if (back) back->Release();
    return ok;
}

bool WritePng(const std::string& path, const RgbaImage& image, std::string* error) {
    std::vector<uint8_t> png;
    // An encoding failure returns before the file is opened, so no file is created.
    if (!plat::d3dx::EncodePng(image, &png)) {
        *error = "cannot write " + path + ": no picture to encode";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    // A short write or a failed close both count as not written; the file is closed whenever it
    // was opened.
    bool written = file && std::fwrite(png.data(), 1, png.size(), file) == png.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

int RunRenderShot(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // --help, -h and --list are recognised only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--list") {
        for (const std::string& name : SceneNames()) out += name + "\n";
        return 0;
    }
    std::string scene, outFile;
    uint32_t width = 0, height = 0;
    bool window = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --size and --out take the next argument only when one exists; as the last argument they
        // reach the final branch and print the usage.
        if (a == "--size" && i + 1 < args.size()) {
            if (!toolargs::ParseSize(args[++i], &width, &height)) {
                err += kUsage;
                return 2;
            }
        } else if (a == "--out" && i + 1 < args.size()) {
            outFile = args[++i];
        } else if (a == "--window") {
            window = true;
        } else if (!a.empty() && a[0] != '-' && scene.empty()) {
            scene = a;
        } else {
            err += kUsage;
            return 2;
        }
    }
    // width starts at 0, so this also catches a missing --size.
    if (scene.empty() || outFile.empty() || width == 0) {
        err += kUsage;
        return 2;
    }
    const std::vector<std::string> names = SceneNames();
    // An unknown scene is rejected with code 1 before any window or device is opened.
    if (std::find(names.begin(), names.end(), scene) == names.end()) {
        err += "rendershot: unknown scene " + scene + "\n";
        return 1;
    }
    return Shoot(scene, width, height, outFile, window, err);
}

}  // namespace rendershot
