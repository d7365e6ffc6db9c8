#pragma once
// Shared pieces of the renderer tests: a recording device (its depth-stencil format and
// capabilities chosen by the test), the renderer attached to it with the render-device lock
// of the test, and helpers to pick calls out of the device's log.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "platform/render/Device.h"
#include "platform/render/RecordingBackend.h"

namespace rendertest {

using namespace plat::d3d;

struct DeviceOptions {
    uint32_t width = 64, height = 32;
    Format depthStencil = FMT_D24S8;  // 0: no depth-stencil surface
};

// A device on a fresh recording system.
struct TestDevice {
    std::shared_ptr<RecordingSystem> system = std::make_shared<RecordingSystem>();
    ScopedRenderSystem install{system};
    Direct3D* d3d = nullptr;
    Device* device = nullptr;
    RecordingDevice* backend = nullptr;
    PresentParameters params{};

    explicit TestDevice(const DeviceOptions& o = {}) {
        // Whatever depth-stencil format the test asks for, the adapter has it.
        if (o.depthStencil) {
            system->SetFormatSupport(RTYPE_SURFACE, USAGE_DEPTHSTENCIL, o.depthStencil, true);
            system->SetDepthStencilMatch(o.depthStencil, true);
        }
        d3d = Direct3DCreate9(SDK_VERSION);
        params.BackBufferWidth = o.width;
        params.BackBufferHeight = o.height;
        params.BackBufferFormat = FMT_X8R8G8B8;
        params.SwapEffect = SWAPEFFECT_DISCARD;
        params.Windowed = true;
        params.EnableAutoDepthStencil = o.depthStencil != 0;
        params.AutoDepthStencilFormat = o.depthStencil;
        d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
        backend = system->LastDevice();
    }
    ~TestDevice() {
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

// The tags the device gave the renderer's objects at an attach ("decl1" -> "decl#3", "vs2",
// "ps5" for kind 5 and "ps24" for its premultiplied twin, "vb", "ib"), read from the
// creation calls in the order the renderer makes them.
inline std::map<std::string, std::string> TagsOfAttach(const std::vector<std::string>& calls, bool videoKinds) {
    std::map<std::string, std::string> tags;
    int decl = 0, vs = 0, ps = 0;
    auto tagOf = [](const std::string& c) { return c.substr(c.rfind("= ") + 2); };
    // The pixel-shader slots in creation order.
    std::vector<int> slots;
    for (int k = 1; k <= 18; ++k) {
        if (k >= 7 && k <= 10 && !videoKinds) continue;
        slots.push_back(k);
        slots.push_back(k + 19);
    }
    for (const auto& c : calls) {
        if (c.find(" = ") == std::string::npos) continue;
        if (c.rfind("CreateVertexDeclaration", 0) == 0) tags["decl" + std::to_string(++decl)] = tagOf(c);
        else if (c.rfind("CreateVertexShader", 0) == 0) tags["vs" + std::to_string(++vs)] = tagOf(c);
        else if (c.rfind("CreatePixelShader", 0) == 0 && size_t(ps) < slots.size())
            tags["ps" + std::to_string(slots[size_t(ps++)])] = tagOf(c);
        else if (c.rfind("CreateVertexBuffer", 0) == 0) tags["vb"] = tagOf(c);
        else if (c.rfind("CreateIndexBuffer", 0) == 0) tags["ib"] = tagOf(c);
    }
    return tags;
}

// Replaces every "{name}" by its tag.
inline std::vector<std::string> WithTags(std::vector<std::string> lines, const std::map<std::string, std::string>& tags) {
    for (auto& line : lines)
        for (size_t open; (open = line.find('{')) != std::string::npos;) {
            const size_t close = line.find('}', open);
            const std::string name = line.substr(open + 1, close - open - 1);
            auto it = tags.find(name);
            line.replace(open, close - open + 1, it == tags.end() ? "?" + name : it->second);
        }
    return lines;
}


class RendererTest : public kerneltest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        renderer = GRendererD3DxImpl::Create(&deviceLock);
    }
    void TearDown() override {
        if (renderer) renderer->Release();
        renderer = nullptr;
        dev.reset();
        KernelTest::TearDown();
    }
    // Makes the device (capabilities may be changed through `caps` first).
    void MakeDevice(const DeviceOptions& o = {}) {
        dev.reset();
        dev = std::make_unique<TestDevice>(o);
    }
    Caps& DeviceCaps() { return dev->system->MutableCaps(); }
    // Attaches the device (made with the defaults when the test made none) and reads the
    // tags of what the attach created.
    bool Attach(uint32_t flags = 13) {
        if (!dev) MakeDevice();
        ClearCalls();
        const bool ok = renderer->SetDependentVideoMode(dev->device, &dev->params, flags, nullptr);
        tags = TagsOfAttach(Calls(), renderer->HasVideoShaders());
        ClearCalls();
        return ok;
    }
    // The scene the game opens around its draws.
    void BeginScene() {
        dev->device->BeginScene();
        ClearCalls();
    }
    // The float constants of a register as the device holds them.
    std::vector<float> VertexConstant(uint32_t reg) const {
        const auto& c = dev->device->State().vertexConstants;
        return std::vector<float>(c.begin() + reg * 4, c.begin() + reg * 4 + 4);
    }
    std::vector<float> PixelConstant(uint32_t reg) const {
        const auto& c = dev->device->State().pixelConstants;
        return std::vector<float>(c.begin() + reg * 4, c.begin() + reg * 4 + 4);
    }
    std::vector<std::string> Expect(std::vector<std::string> lines) const { return WithTags(std::move(lines), tags); }
    std::vector<std::string> Calls() const { return dev->backend->Calls(); }
    void ClearCalls() { dev->backend->ClearCalls(); }
    std::vector<std::string> CallsMatching(std::initializer_list<const char*> prefixes) const {
        return dev->backend->CallsMatching(prefixes);
    }

    QelThreadLock deviceLock;
    std::unique_ptr<TestDevice> dev;
    std::map<std::string, std::string> tags;
    GRendererD3DxImpl* renderer = nullptr;
};

}  // namespace rendertest

