// Texture creation from a 1024x1024 PNG and a 1024x1024 DXT5 DDS (recording device, managed
// pool, full mip chains) against libpng decoding the same PNG and nothing else. The PNG
// ratio shows what texture creation adds to the bare decode (conversion, mip filtering);
// the DDS case is reported against the same bare decode, as the cost of the common way a
// game texture arrives.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "RatioReporter.h"
#include "engine/render/QelD3DFunc.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/render/RecordingBackend.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// One synthetic 1024x1024 picture encoded twice, as a PNG and as a DXT5 DDS carrying every mip
// level, so both loaders read the same content.
struct Inputs {
    std::vector<uint8_t> png;
    std::vector<uint8_t> dds;
    Inputs() {
        const RgbaImage picture = [] {
            RgbaImage p;
            p.Resize(1024, 1024);
            for (uint32_t y = 0; y < 1024; ++y)
                for (uint32_t x = 0; x < 1024; ++x) {
                    uint8_t* px = p.Row(y) + x * 4;
                    px[0] = uint8_t(x ^ y);
                    px[1] = uint8_t(x + y);
                    px[2] = uint8_t(x * 3);
                    px[3] = 255;
                }
            return p;
        }();
        png = fixtures::MakePng(picture);
        const uint32_t levels = FullMipCount(1024, 1024);
        dds = fixtures::MakeDds(FMT_DXT5, 1024, 1024, levels,
                                fixtures::MakeLevels(FMT_DXT5, 1024, 1024, levels,
                                                     [&](uint32_t l, uint32_t x, uint32_t y, uint8_t* p) {
                                                         // Level l samples the base picture at (x << l, y <<
                                                         // l), one point per texel: at level 2, texel (3, 5)
                                                         // copies the four RGBA bytes of base pixel (12, 20).
                                                         std::memcpy(p, picture.Row(y << l) + (x << l) * 4, 4);
                                                     }));
    }
};

// A function static, so the encoding happens once and outside every timed loop.
const Inputs& GetInputs() {
    static const Inputs inputs;
    return inputs;
}

// Members are initialized in declaration order: the recording system is created, then installed
// for the object's lifetime, then the device is created through it.
struct BenchDevice {
    std::shared_ptr<RecordingSystem> system = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install{system};
    Direct3D* d3d = Direct3DCreate9(SDK_VERSION);
    Device* device = nullptr;
    BenchDevice() {
        PresentParameters pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.SwapEffect = SWAPEFFECT_DISCARD;
        pp.Windowed = true;
        d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        // Recording is turned off so the timed texture creations are not recorded by the device.
        system->LastDevice()->SetRecording(false);
    }
    // Releases the device before the object that created it.
    ~BenchDevice() {
        device->Release();
        d3d->Release();
    }
};

// One device serves every iteration; the DEFAULT size and level arguments let the loader take them
// from the file. A failed creation marks the run as an error, but the loop still goes on.
void CreateTexture(benchmark::State& state, const std::vector<uint8_t>& file) {
    BenchDevice d;
    for (auto _ : state) {
        BaseTexture* t = nullptr;
        QelCreateTextureFromFileInMemoryEx(d.device, file.data(), uint32_t(file.size()), dx::DEFAULT, dx::DEFAULT,
                                           dx::DEFAULT, FMT_UNKNOWN, POOL_MANAGED, dx::DEFAULT, dx::DEFAULT, 0, nullptr,
                                           &t, false);
        if (!t) state.SkipWithError("texture creation failed");
        else t->Release();
    }
}

void Png_project(benchmark::State& state) { CreateTexture(state, GetInputs().png); }
void Dds_project(benchmark::State& state) { CreateTexture(state, GetInputs().dds); }

void Png_bare(benchmark::State& state) {
    const std::vector<uint8_t>& file = GetInputs().png;
    // The output buffer is allocated once, four bytes per pixel, outside the timing.
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    for (auto _ : state) {
        png_image image;
        // The libpng simplified API needs a zeroed png_image with its version set before reading
        // begins.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        image.format = PNG_FORMAT_RGBA;
        // A row stride of 0 tells libpng to derive the stride from the width and the RGBA format.
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK(Png_project)->Name("Png1024/project")->Unit(benchmark::kMillisecond);
BENCHMARK(Png_bare)->Name("Png1024/bare")->Unit(benchmark::kMillisecond);
BENCHMARK(Dds_project)->Name("Dds1024vsPng/project")->Unit(benchmark::kMillisecond);
// The same bare decode is registered a second time, under the DDS case's prefix, so the DDS row
// has a bare counterpart for its ratio.
BENCHMARK(Png_bare)->Name("Dds1024vsPng/bare")->Unit(benchmark::kMillisecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
