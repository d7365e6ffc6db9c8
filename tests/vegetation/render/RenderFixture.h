/*
 * Base fixture for the render interface tests. SetUp publishes the recording device through
 * DX9::Install with shader model 3 on and D3D9Ex off, and TearDown removes those services before
 * the base teardown. The installed readers consult g_sRenderState at each call, so Publish can
 * change their answers mid-test.
 */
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
#include "vegtool/VegTool.h"

namespace vegtest {

// What the readers installed by the tests answer.
struct SRenderState {
    plat::d3d::Device* device = nullptr;
    bool shaderModel3 = true;
    bool d3d9Ex = false;
};
inline SRenderState g_sRenderState;

inline void InstallRenderServices(plat::d3d::Device* device, bool d3d9Ex, bool shaderModel3) {
    // The order here follows the struct's fields, which differs from the parameter order.
    g_sRenderState = {device, shaderModel3, d3d9Ex};
    // The lambdas capture nothing and read the global at each call.
    Dendra::DX9::Install({[] { return g_sRenderState.device; }, [] { return g_sRenderState.shaderModel3; },
                          [] { return g_sRenderState.d3d9Ex; }, &vegtool::CreateTextureDirect, &vegtool::FillTextureColorDirect});
}

class RenderTest : public VegetationTest {
protected:
    void SetUp() override {
        VegetationTest::SetUp();
        Publish(false, true);
    }
    void TearDown() override {
        Dendra::DX9::Remove();
        // Cleared so that no device pointer outlives the fixture's device.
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
            // For example, "CreateVertexBuffer(...) = vb#7" loses its suffix. A " = " without a
            // following '#' is kept.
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
