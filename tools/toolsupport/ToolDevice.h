#pragma once
// A small windowed device (64 x 64, X8R8G8B8, hardware vertex processing) on a recording
// system of its own, which stays installed while the object lives: what the tools that load
// effects or route pieces through the render queue draw on, with no window and no screen.
// Header-only; a tool includes it from the tools folder.
#include <memory>

#include "platform/render/Device.h"
#include "platform/render/RecordingBackend.h"

namespace tooldevice {

class ScratchDevice {
public:
    ScratchDevice() {
        using namespace plat::d3d;
        d3d_ = Direct3DCreate9(SDK_VERSION);
        PresentParameters pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = FMT_X8R8G8B8;
        pp.SwapEffect = SWAPEFFECT_DISCARD;
        pp.Windowed = true;
        if (d3d_ && Failed(d3d_->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_)))
            device_ = nullptr;
    }
    ~ScratchDevice() {
        plat::d3d::SafeRelease(device_);
        plat::d3d::SafeRelease(d3d_);
    }
    ScratchDevice(const ScratchDevice&) = delete;
    ScratchDevice& operator=(const ScratchDevice&) = delete;

    // The device; null when it could not be made.
    plat::d3d::Device* Get() const { return device_; }
    // What the device records; tests script its results.
    plat::d3d::RecordingDevice* Backend() const { return system_->LastDevice(); }

private:
    std::shared_ptr<plat::d3d::RecordingSystem> system_ = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install_{system_};
    plat::d3d::Direct3D* d3d_ = nullptr;
    plat::d3d::Device* device_ = nullptr;
};

}  // namespace tooldevice
