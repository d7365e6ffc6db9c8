/*
 * Builds a device whose calls go to a fresh RecordingSystem, so tests can read back what was
 * recorded; width and height default to 64 by 32.
 */
#pragma once
// A recording device on a fresh recording system, for tests.
#include <memory>

#include "platform/render/Device.h"
#include "platform/render/RecordingBackend.h"

struct RecordingDeviceFixture {
    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    // Declared after system, so it is built from a live system and torn down only after the
    // destructor has released device and d3d.
    plat::d3d::ScopedRenderSystem install{system};
    plat::d3d::Direct3D* d3d = nullptr;
    plat::d3d::Device* device = nullptr;
    plat::d3d::RecordingDevice* backend = nullptr;

    explicit RecordingDeviceFixture(uint32_t width = 64, uint32_t height = 32) {
        using namespace plat::d3d;
        d3d = Direct3DCreate9(SDK_VERSION);
        PresentParameters pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = FMT_X8R8G8B8;
        pp.SwapEffect = SWAPEFFECT_DISCARD;
        pp.Windowed = true;
        pp.EnableAutoDepthStencil = true;
        pp.AutoDepthStencilFormat = FMT_D24S8;
        d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING | CREATE_MULTITHREADED, &pp,
                          &device);
        backend = system->LastDevice();
        // Empties the log so Calls() shows only the test's own calls.
        if (backend) backend->ClearCalls();
    }
    ~RecordingDeviceFixture() {
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};
