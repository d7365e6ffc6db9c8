/*
 * Installs a fresh recording render system for the object's lifetime and creates a windowed 1024 x
 * 768 device on it, with a D24S8 depth buffer, then turns recording off on that device. Members
 * are built in declaration order, so the system is installed before the Direct3D object is
 * created.
 */
#pragma once
// A 1024 x 768 device on a fresh recording system with recording off, for benchmarks that
// draw through the movie player's renderer.
#include <memory>

#include "platform/render/Device.h"
#include "platform/render/RecordingBackend.h"

struct RecordingBenchDevice {
    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install{system};
    plat::d3d::Direct3D* d3d = plat::d3d::Direct3DCreate9(plat::d3d::SDK_VERSION);
    plat::d3d::Device* device = nullptr;
    plat::d3d::PresentParameters pp{};
    RecordingBenchDevice() {
        using namespace plat::d3d;
        pp.BackBufferWidth = 1024;
        pp.BackBufferHeight = 768;
        pp.SwapEffect = SWAPEFFECT_DISCARD;
        pp.Windowed = true;
        pp.EnableAutoDepthStencil = true;
        pp.AutoDepthStencilFormat = FMT_D24S8;
        d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        // LastDevice is the device the system has just made, so only this device stops recording.
        system->LastDevice()->SetRecording(false);
    }
    // Device goes before Direct3D, the reverse of creation; install and system are destroyed after
    // this body.
    ~RecordingBenchDevice() {
        device->Release();
        d3d->Release();
    }
    RecordingBenchDevice(const RecordingBenchDevice&) = delete;
    RecordingBenchDevice& operator=(const RecordingBenchDevice&) = delete;
};
