#pragma once
// The render interface's tests: the library's globals reset, and a recording device published
// to the library as the engine publishes its own.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/render/D3DXTexture.h"
#include "platform/render/RenderTestDevice.h"
#include "vegetation/VegetationTest.h"
#include "vegetation/render/DX9.h"

namespace vegtest {

// What the engine's texture functions do, straight through the helper library.
inline plat::d3d::Result CreateTextureForTests(plat::d3d::Device* device, const void* data, uint32_t size,
                                               uint32_t width, uint32_t height, uint32_t mipLevels,
                                               plat::d3d::Format format, plat::d3d::Pool pool, uint32_t filter,
                                               uint32_t mipFilter, uint32_t colorKey, plat::d3dx::ImageInfo* info,
                                               plat::d3d::BaseTexture** out) {
    plat::d3d::Texture* texture = nullptr;
    const plat::d3d::Result r = plat::d3dx::CreateTextureFromFileInMemoryEx(
        device, data, size, width, height, mipLevels, 0, format, pool, filter, mipFilter, colorKey, info, nullptr,
        &texture);
    *out = texture;
    return r;
}

inline plat::d3d::Result FillTextureColorForTests(plat::d3d::Texture* texture, uint32_t argb) {
    return plat::d3dx::FillTexture(
        texture,
        [](plat::d3dx::Vector4* out, const plat::d3dx::Vector2*, const plat::d3dx::Vector2*, void* data) {
            const uint32_t c = *static_cast<const uint32_t*>(data);
            *out = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                    float(c >> 24) / 255.0f};
        },
        &argb);
}

// What the readers installed by the tests answer.
struct SRenderState {
    plat::d3d::Device* device = nullptr;
    bool shaderModel3 = true;
    bool d3d9Ex = false;
};
inline SRenderState g_sRenderState;

inline void InstallRenderServices(plat::d3d::Device* device, bool d3d9Ex, bool shaderModel3) {
    g_sRenderState = {device, shaderModel3, d3d9Ex};
    Dendra::DX9::Install({[] { return g_sRenderState.device; }, [] { return g_sRenderState.shaderModel3; },
                          [] { return g_sRenderState.d3d9Ex; }, &CreateTextureForTests, &FillTextureColorForTests});
}

class RenderTest : public VegetationTest {
protected:
    void SetUp() override {
        VegetationTest::SetUp();
        Publish(false, true);
    }
    void TearDown() override {
        Dendra::DX9::Remove();
        g_sRenderState = {};
        VegetationTest::TearDown();
    }
    void Publish(bool d3d9Ex, bool shaderModel3) { InstallRenderServices(m_cDevice.device, d3d9Ex, shaderModel3); }
    plat::d3d::Device* Device() { return m_cDevice.device; }
    std::vector<std::string> Calls() { return m_cDevice.backend->Calls(); }
    std::vector<std::string> CallsMatching(std::initializer_list<const char*> prefixes) {
        return m_cDevice.backend->CallsMatching(prefixes);
    }
    // The calls without the tags of the objects they made (" = vb#7").
    std::vector<std::string> UntaggedCalls(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (std::string c : CallsMatching(prefixes)) {
            const size_t made = c.rfind(" = ");
            if (made != std::string::npos && c.find('#', made) != std::string::npos) c.resize(made);
            out.push_back(c);
        }
        return out;
    }
    void ClearCalls() { m_cDevice.backend->ClearCalls(); }
    static bool HasError(const std::string& text) {
        const auto errors = Errors();
        return std::find(errors.begin(), errors.end(), text) != errors.end();
    }

    RecordingDeviceFixture m_cDevice;
};

}  // namespace vegtest
