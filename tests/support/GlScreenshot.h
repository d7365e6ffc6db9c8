#pragma once
// Screenshot tests of the OpenGL backend: a headless device of a small size on Mesa's
// software rasteriser (forced, so that a machine with a GPU gives the same pixels), the
// back buffer read back through the device, and a comparison with an image the test
// works out from the rules. A failed comparison writes the actual, expected and
// difference images as PNG files into "screenshots/" beside the test's output.
//
// Where no EGL display can be made the tests skip with the reason; with QEL_REQUIRE_GL=1
// in the environment (CI) that skip is a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "imagefixtures/ImageFixtures.h"
#include "platform/render/Device.h"
#include "platform/render/GlDevice.h"
#include "platform/render/PixelFormat.h"
#include "platform/render/RecordingBackend.h"
#include "support/Required.h"

namespace gltest {

using namespace plat::d3d;

inline void ForceSoftwareRasteriser() {
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

inline bool GlRequired() { return testsupport::RequiredByEnvironment(); }

struct DeviceOptions {
    uint32_t width = 64, height = 64;
    Format backBuffer = FMT_X8R8G8B8;
    bool depth = true;
    Format depthFormat = FMT_D24S8;
    MultiSampleType multisample = MULTISAMPLE_NONE;
    plat::HWND window = nullptr;
};

// A headless OpenGL device installed as the render system for the test's life.
class GlFixture {
public:
    // False (with `why`) when no device can be made.
    bool Open(const DeviceOptions& o, std::string* why) {
        ForceSoftwareRasteriser();
        system_ = GlSystem::Open(why);
        if (!system_) return false;
        install_ = std::make_unique<ScopedRenderSystem>(system_);
        d3d = Direct3DCreate9(SDK_VERSION);
        PresentParameters pp{};
        pp.BackBufferWidth = o.width;
        pp.BackBufferHeight = o.height;
        pp.BackBufferFormat = o.backBuffer;
        pp.SwapEffect = SWAPEFFECT_DISCARD;
        pp.Windowed = true;
        pp.EnableAutoDepthStencil = o.depth;
        pp.AutoDepthStencilFormat = o.depthFormat;
        pp.MultiSampleType = o.multisample;
        pp.hDeviceWindow = o.window;
        pp.PresentationInterval = PRESENT_INTERVAL_IMMEDIATE;
        // Qualified: a test of the same batch may have a Result of its own.
        const plat::d3d::Result r =
            d3d->CreateDevice(0, DEVTYPE_HAL, o.window, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        if (Failed(r) || !device) {
            *why = "CreateDevice failed";
            return false;
        }
        backend = system_->LastDevice();
        return true;
    }
    ~GlFixture() {
        if (device) device->Release();
        if (d3d) d3d->Release();
    }

    Direct3D* d3d = nullptr;
    Device* device = nullptr;
    GlDevice* backend = nullptr;
    GlSystem* System() const { return system_.get(); }

private:
    std::shared_ptr<GlSystem> system_;
    std::unique_ptr<ScopedRenderSystem> install_;
};

// Opens `fixture` or ends the test: skipped with the reason, or failed under QEL_REQUIRE_GL.
#define QEL_OPEN_GL_OR_SKIP(fixture, options)                                                         \
    do {                                                                                              \
        std::string why_;                                                                             \
        if (!(fixture).Open((options), &why_)) {                                                      \
            if (::gltest::GlRequired()) FAIL() << "no OpenGL device: " << why_;                       \
            GTEST_SKIP() << "OpenGL screenshot test skipped: no EGL display or context (" << why_ << ")"; \
        }                                                                                             \
    } while (0)

// A render target's pixels as 8-bit RGBA, read through the device.
inline RgbaImage ReadTarget(Device* device, Surface* target) {
    RgbaImage out;
    SurfaceDesc desc{};
    target->GetDesc(&desc);
    Surface* copy = nullptr;
    if (Failed(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, POOL_SYSTEMMEM, &copy, nullptr)))
        return out;
    if (Succeeded(device->GetRenderTargetData(target, copy)))
        ReadRegion(desc.Format, copy->Bits(), copy->Pitch(), desc.Width, desc.Height,
                   Rect{0, 0, int32_t(desc.Width), int32_t(desc.Height)}, &out);
    copy->Release();
    return out;
}

inline RgbaImage ReadBackBuffer(Device* device) {
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back);
    RgbaImage out = ReadTarget(device, back);
    back->Release();
    return out;
}

// An expected image: every pixel "don't care" until set.
struct Expected {
    RgbaImage image;
    std::vector<uint8_t> care;
    Expected(uint32_t w, uint32_t h) {
        image.Resize(w, h);
        care.assign(size_t(w) * h, 0);
    }
    void Set(uint32_t x, uint32_t y, uint32_t argb) {
        uint8_t* p = image.Row(y) + size_t(x) * 4;
        p[0] = uint8_t(argb >> 16);
        p[1] = uint8_t(argb >> 8);
        p[2] = uint8_t(argb);
        p[3] = uint8_t(argb >> 24);
        care[size_t(y) * image.width + x] = 1;
    }
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb) {
        for (int32_t y = std::max(0, y0); y < std::min<int32_t>(y1, int32_t(image.height)); ++y)
            for (int32_t x = std::max(0, x0); x < std::min<int32_t>(x1, int32_t(image.width)); ++x)
                Set(uint32_t(x), uint32_t(y), argb);
    }
};

inline void WritePng(const std::string& path, const RgbaImage& image) {
    const std::vector<uint8_t> png = fixtures::MakePng(image);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// A PNG file as 8-bit RGB rows top-down; empty when it cannot be read.
inline std::vector<uint8_t> ReadPngRgb(const std::string& path, uint32_t* w, uint32_t* h) {
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path.c_str())) return {};
    p.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, nullptr, rgb.data(), 0, nullptr)) return {};
    *w = p.width;
    *h = p.height;
    return rgb;
}

// Compares red, green and blue (and alpha when `alpha`) of the pixels the expected image
// cares about, within `tolerance` per channel.
inline ::testing::AssertionResult MatchesImage(const RgbaImage& actual, const Expected& expected, int tolerance,
                                               bool alpha = false) {
    const RgbaImage& e = expected.image;
    if (actual.width != e.width || actual.height != e.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << e.width << "x" << e.height;
    RgbaImage diff;
    diff.Resize(e.width, e.height);
    size_t bad = 0;
    std::string first;
    for (uint32_t y = 0; y < e.height; ++y)
        for (uint32_t x = 0; x < e.width; ++x) {
            const uint8_t* a = actual.Row(y) + x * 4;
            const uint8_t* x4 = e.Row(y) + x * 4;
            uint8_t* d = diff.Row(y) + x * 4;
            d[3] = 255;
            if (!expected.care[size_t(y) * e.width + x]) continue;
            bool wrong = false;
            for (int c = 0; c < (alpha ? 4 : 3); ++c) {
                const int delta = std::abs(int(a[c]) - int(x4[c]));
                d[c] = uint8_t(std::min(255, delta * 8));
                wrong = wrong || delta > tolerance;
            }
            if (wrong && bad++ == 0) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "first at (%u, %u): got %u,%u,%u,%u expected %u,%u,%u,%u", x, y, a[0],
                              a[1], a[2], a[3], x4[0], x4[1], x4[2], x4[3]);
                first = buf;
            }
        }
    if (bad == 0) return ::testing::AssertionSuccess();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string stem = std::string("screenshots/") + (info ? std::string(info->test_suite_name()) + "." + info->name() : "image");
    std::filesystem::create_directories("screenshots");
    WritePng(stem + ".actual.png", actual);
    WritePng(stem + ".expected.png", e);
    WritePng(stem + ".diff.png", diff);
    return ::testing::AssertionFailure() << bad << " pixels differ; " << first << "; images in " << stem << ".*.png";
}

}  // namespace gltest
