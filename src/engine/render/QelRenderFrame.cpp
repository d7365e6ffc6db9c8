// The render device's states and frame calls.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelApp.h"
#include "engine/core/QelLibMain.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "platform/process/MemoryStatus.h"
#include "platform/render/D3DXTexture.h"

using namespace plat::d3d;

// Each channel is clamped to 0..1, scaled by 255 and rounded, then packed alpha, red, green, blue
// from the top byte down; for example (r 1, g 0.5, b 0, a 1) gives 0xFFFF8000, since 0.5 x 255 +
// 0.5 = 128 = 0x80.
uint32_t QelRender::ToD3DColor(float r, float g, float b, float a) {
    auto channel = [](float v) -> uint32_t {
        if (v >= 1.0f) return 255;
        if (v <= 0.0f) return 0;
        return uint32_t(v * 255.0f + 0.5f);
    };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// The same viewport is skipped unless it is marked changed. The viewport and target are recorded
// before the surfaces are checked, so a target lacking a colour or depth surface leaves the
// changed mark set and the next call tries again; a failing device call is only logged, and the
// later steps and ClearChanged still run.
void QelRender::SetViewport(QelViewport* viewport) {
    if (!viewport || !m_pDevice) return;
    if (viewport == m_pCurrentViewport && !viewport->IsChanged()) return;
    m_pCurrentViewport = viewport;
    m_pCurrentTarget = viewport->GetTarget();
    Surface* color = m_pCurrentTarget ? m_pCurrentTarget->GetColorSurface() : nullptr;
    Surface* depth = m_pCurrentTarget ? m_pCurrentTarget->GetDepthSurface() : nullptr;
    if (!color || !depth) return;
    Result r = m_pDevice->SetRenderTarget(0, color);
    if (Failed(r))
        QelLogWriteError(u"QelLib::QelRender::SetViewport", __LINE__, FormatString(u"SetRenderTarget Failed (%d)", r));
    r = m_pDevice->SetDepthStencilSurface(depth);
    if (Failed(r))
        QelLogWriteError(u"QelLib::QelRender::SetViewport", __LINE__,
                         FormatString(u"SetDepthStencilSurface Failed (%d)", r));
    // The depth range is always 0 to 1.
    const Viewport v{uint32_t(viewport->GetX()), uint32_t(viewport->GetY()), uint32_t(viewport->GetWidth()),
                     uint32_t(viewport->GetHeight()), 0.0f, 1.0f};
    r = m_pDevice->SetViewport(&v);
    if (Failed(r))
        QelLogWriteError(u"QelLib::QelRender::SetViewport", __LINE__, FormatString(u"SetViewport Failed (%d)", r));
    viewport->ClearChanged();
}

void QelRender::SetMaterial(const Material& material) {
    if (!m_pDevice) return;
    const Result r = m_pDevice->SetMaterial(&material);
    if (Failed(r)) QelLogPrintf(u"QelRender::SetMaterial (%d)", r);
    // The copy is kept even when the device rejects the material.
    m_Material = material;
}

void QelRender::SetProjMatrix(const MatrixValue& matrix) {
    if (!m_pDevice) return;
    const Result r = m_pDevice->SetTransform(TS_PROJECTION, &matrix);
    if (Failed(r)) QelLogPrintf(u"QelRender::SetProjMatrix D3DTS_PROJECTION (%d)", r);
}

void QelRender::SetViewMatrix(const MatrixValue& matrix) {
    if (!m_pDevice) return;
    const Result r = m_pDevice->SetTransform(TS_VIEW, &matrix);
    if (Failed(r)) QelLogPrintf(u"QelRender::SetViewMatrix D3DTS_VIEW (%d)", r);
}

void QelRender::SetLightEnable() {
    if (!m_pDevice) return;
    const Result r = m_pDevice->SetRenderState(RS_LIGHTING, 1);
    if (Failed(r)) QelLogPrintf(u"QelRender::SetLightEnable (%d)", r);
    m_bLighting = true;
}

void QelRender::DisableLight(uint32_t index) {
    if (m_pDevice) m_pDevice->LightEnable(index, false);
}

void QelRender::SetGlobalAmbient1(float r, float g, float b, float a) {
    // The ambient is stored before the device check, so it is kept when there is no device yet.
    m_Ambient = {r, g, b, a};
    if (!m_pDevice) return;
    const Result hr = m_pDevice->SetRenderState(RS_AMBIENT, ToD3DColor(r, g, b, a));
    if (Failed(hr)) QelLogPrintf(u"QelRender::SetGlobalAmbient1 (%d)", hr);
}

// The flag is stored even without a device. The fog colour, start and end come from the members,
// so they must be set before this call; vertex fog is off and table fog is linear.
void QelRender::SetFogEnable(bool enable) {
    m_bFogEnable = enable;
    if (!m_pDevice) return;
    // Render states take 32-bit integers, so the float start and end are passed by their bit
    // pattern rather than converted.
    auto bits = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    m_pDevice->SetRenderState(RS_FOGENABLE, enable ? 1 : 0);
    m_pDevice->SetRenderState(RS_FOGCOLOR, m_FogColor);
    m_pDevice->SetRenderState(RS_FOGSTART, bits(m_fFogStart));
    m_pDevice->SetRenderState(RS_FOGEND, bits(m_fFogEnd));
    m_pDevice->SetRenderState(RS_FOGVERTEXMODE, FOG_NONE);
    m_pDevice->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
}

void QelRender::SetGammaRamp(int32_t red, int32_t green, int32_t blue) {
    const int32_t values[3] = {red, green, blue};
    uint16_t* channels[3] = {m_GammaRamp.red, m_GammaRamp.green, m_GammaRamp.blue};
    for (int c = 0; c < 3; ++c) {
        // Level is the input x 5.12, at least 50; above 256 half the excess becomes an offset that
        // lifts the ramp's dark end. For example 100 gives 512, so offset 128 and level 256: entry
        // 0 is 128/384 x 65536 = 21845 and entry 255 is 65365. Input 50 gives 256 with no offset,
        // so entry i is i x 256; input 5 gives 25, raised to 50, so entry i is i x 50.
        int32_t level = int32_t(double(values[c]) * 5.12);
        if (level < 50) level = 50;
        int32_t offset = 0;
        if (level > 256) {
            offset = (level - 256) / 2;
            level = 256;
        }
        m_GammaLevels[c] = level;
        for (int32_t i = 0; i < 256; ++i)
            channels[c][i] = uint16_t(double(offset + i) / double(256 + offset) * double(level) * 256.0);
    }
    // The ramp is always computed and stored; ApplyGammaRamp decides whether it reaches the
    // display.
    ApplyGammaRamp();
}

void QelRender::ApplyGammaRamp() {
    // Only a full-screen device with the capability changes the display's ramp.
    if (!m_pDevice || !m_bFullScreen || !m_pHardwareCaps || !m_pHardwareCaps->Has(QelHardwareCaps::kFullScreenGamma))
        return;
    m_pDevice->SetGammaRamp(0, SGR_NO_CALIBRATION, &m_GammaRamp);
}

void QelRender::ApplyTextureFilter() {
    if (!m_pDevice) return;
    for (uint32_t s = 0; s < kPixelSamplers; ++s) {
        // Any value below 2, including 0 and negatives, gives trilinear filtering with anisotropy
        // 1; otherwise minification is anisotropic up to the member's value, while magnification
        // and mips stay linear.
        if (m_nAnisotropy < 2) {
            m_pDevice->SetSamplerState(s, SAMP_MINFILTER, TEXF_LINEAR);
            m_pDevice->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
            m_pDevice->SetSamplerState(s, SAMP_MIPFILTER, TEXF_LINEAR);
            m_pDevice->SetSamplerState(s, SAMP_MAXANISOTROPY, 1);
        } else {
            m_pDevice->SetSamplerState(s, SAMP_MINFILTER, TEXF_ANISOTROPIC);
            m_pDevice->SetSamplerState(s, SAMP_MAGFILTER, TEXF_LINEAR);
            m_pDevice->SetSamplerState(s, SAMP_MIPFILTER, TEXF_LINEAR);
            m_pDevice->SetSamplerState(s, SAMP_MAXANISOTROPY, uint32_t(m_nAnisotropy));
        }
    }
}

void QelRender::SetDefaultRenderStates() {
    if (!m_pDevice) return;
    Device* d = m_pDevice;
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    d->SetRenderState(RS_ALPHAREF, 128);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZENABLE, ZB_TRUE);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_DITHERENABLE, 0);
    d->SetRenderState(RS_SPECULARENABLE, 0);
    d->SetRenderState(RS_FILLMODE, FILL_SOLID);
    d->SetRenderState(RS_POINTSPRITEENABLE, 0);
    d->SetRenderState(RS_POINTSCALEENABLE, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSW, TADDRESS_WRAP);
    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, 0);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    // Fog is switched on here and the flag follows it, whatever SetFogEnable last set.
    d->SetRenderState(RS_FOGENABLE, 1);
    m_bFogEnable = true;
    // Lighting is 0 when m_bPixelShader2 is set and 1 otherwise. The filter is applied last over
    // all kPixelSamplers samplers, while the stage and address states above touch stage 0 only.
    d->SetRenderState(RS_LIGHTING, m_bPixelShader2 ? 0 : 1);
    ApplyTextureFilter();
}

bool QelRender::ClearBuffer(const float color[4], uint32_t flags) {
    if (!m_pDevice) return false;
    // No rectangles means the whole target; depth clears to 1.0 and stencil to 0.
    const Result r =
        m_pDevice->Clear(0, nullptr, flags, ToD3DColor(color[0], color[1], color[2], color[3]), 1.0f, 0);
    if (Failed(r)) {
        QelLogPrintf(u"QelRender::ClearBuffer Failed (%d)", r);
        return false;
    }
    return true;
}

bool QelRender::BeginScene() {
    if (!m_pDevice) return false;
    // The cooperative level is tested only while the device is not already known lost;
    // LostDeviceRestore then decides whether the frame may go on.
    if (!m_bDeviceLost) {
        const Result level = m_pDevice->TestCooperativeLevel();
        if (level == ERR_DEVICELOST || level == ERR_DEVICENOTRESET) m_bDeviceLost = true;
    }
    if (!LostDeviceRestore()) return false;
    // A prepared scene begins without any clear.
    if (m_bScenePrepared) return Succeeded(m_pDevice->BeginScene());
    if (m_pCurrentViewport) {
        // A fixed viewport keeps its colour target and clears only depth and stencil; with no
        // current viewport nothing is cleared.
        const uint32_t flags =
            m_pCurrentViewport->IsFixed() ? CLEAR_ZBUFFER | CLEAR_STENCIL : CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL;
        if (!ClearBuffer(m_pCurrentViewport->GetClearColor().data(), flags)) return false;
    }
    const Result r = m_pDevice->BeginScene();
    if (Failed(r)) {
        QelLogPrintf(u"BeginScene Failed (%d)", r);
        return false;
    }
    return true;
}

void QelRender::EndScene() {
    // The second frame-rate line is the first rectangle shifted 5 right and 10 down.
    m_rcSecond = Rect{m_rcFirst.left + 5, m_rcFirst.top + 10, m_rcFirst.right + 5, m_rcFirst.bottom + 10};
    Rect below = m_rcFirst;
    if (plat::d3dx::Font* font = m_pFonts[1]) {
        const uint32_t color = ToD3DColor(m_TextColor[0], m_TextColor[1], m_TextColor[2], m_TextColor[3]);
        if (m_bShowFrameRate) {
            font->DrawTextW(nullptr, m_strFrameRate.c_str(), -1, &m_rcFirst, 0, color);
            font->DrawTextW(nullptr, m_strSecondLine.c_str(), -1, &m_rcSecond, 0, color);
        }
        // The one-shot text sits 35 below the first rectangle and is drawn whether or not the
        // frame rate is shown. It is then emptied so it shows for one frame only; without font 1
        // it is neither drawn nor emptied.
        below.top += 35;
        below.bottom += 35;
        font->DrawTextW(nullptr, m_strOneShot.c_str(), -1, &below, 0, color);
        m_strOneShot.clear();
    }
    if (m_bMemoryDisplay) DisplayMemeryStatus(below);
    if (m_bSecondDisplay && !m_pDevice) QelLogPrintf(u"[QelRender::DisplayMemeryStatus] Device is NULL");
    if (!m_pDevice) return;
    // Every texture stage the caps report is unbound before EndScene; without caps none are.
    const uint32_t stages = m_pHardwareCaps ? m_pHardwareCaps->textureStages : 0;
    for (uint32_t s = 0; s < stages; ++s) m_pDevice->SetTexture(s, nullptr);
    const Result r = m_pDevice->EndScene();
    if (Failed(r)) QelLogPrintf(u"QelRender::EndScene() Failed (%d)", r);
}

// The shadow pass ends with the same unbinding as EndScene but draws no overlay text.
void QelRender::EndSceneForShadow() {
    if (!m_pDevice) return;
    const uint32_t stages = m_pHardwareCaps ? m_pHardwareCaps->textureStages : 0;
    for (uint32_t s = 0; s < stages; ++s) m_pDevice->SetTexture(s, nullptr);
    const Result r = m_pDevice->EndScene();
    if (Failed(r)) QelLogPrintf(u"QelRender::EndSceneForShadow() Failed (%d)", r);
}

void QelRender::PresentWindows() {
    for (auto& [name, window] : m_Windows) {
        if (!window->IsPresent()) continue;
        // Each presenting window overwrites the lost flag, so after the loop it holds the result
        // of the last one updated; windows that are not presenting leave it as it is.
        m_bDeviceLost = Failed(window->Update());
    }
}

void QelRender::CreateScrMsg() {
    QelLogPrintf(u"[QelRender::CreateScrMsg]");
    // The device lock is held while each screen font is released and recreated from one
    // description. A failed slot is left null, and EndScene and DisplayMemeryStatus draw nothing
    // through a null font 1.
    QelAutoLock lock(m_DeviceLock, __FILE__, __LINE__);
    plat::d3dx::FontDescW desc{};
    desc.Height = 10;
    desc.Width = 8;
    desc.Weight = 300;
    desc.MipLevels = plat::d3dx::DEFAULT;
    desc.Italic = false;
    desc.CharSet = plat::d3dx::DEFAULT_CHARSET;
    for (size_t i = 0; i < kScreenFonts; ++i) {
        SafeRelease(m_pFonts[i]);
        const Result r = plat::d3dx::CreateFontIndirectW(m_pDevice, &desc, &m_pFonts[i]);
        if (Failed(r)) {
            QelLogPrintf(u"QelRender::CreateScrMsg D3DXCreateFontIndirect%d Failed (%d)", int32_t(i + 1), r);
            m_pFonts[i] = nullptr;
        }
    }
}

void QelRender::DisplayMemeryStatus(Rect rect) {
    QelLibMain* engine = QelLibMain::GetInstance();
    plat::d3dx::Font* font = m_pFonts[1];
    if (!engine || !font) return;
    const uint32_t color = ToD3DColor(m_TextColor[0], m_TextColor[1], m_TextColor[2], m_TextColor[3]);
    // The rectangle is a copy: each loader's line goes 20 below the previous one, the first 20
    // below the given rectangle.
    for (const auto& [slot, loader] : engine->GetBgLoaders()) {
        rect.top += 20;
        rect.bottom += 20;
        const MoString line = FormatString(u"[Loader(Type:%d): size %d] Top: %s, Pop: %s", slot,
                                           loader->GetQueueSize(), loader->GetFrontName(), loader->GetCurrentName());
        font->DrawTextW(nullptr, line.c_str(), -1, &rect, 0, color);
    }
}

void QelRender::UpdateFrameTime() { m_fElapsedTime = float(m_Timer.Step()); }

void QelRender::AddFrameSample(const MoString& text) {
    m_strFrameRate = text;
    m_fLastFrame = QelApp::GetFrameRate();
    m_fFrameTotal += m_fLastFrame;
    // Every third sample sets the average and restarts the sum; for 60, 58 and 62 the average
    // becomes 60. Between those, the average keeps its last value.
    if (++m_nFrameSamples == 3) {
        m_fFrameAverage = m_fFrameTotal / 3.0f;
        m_fFrameTotal = 0.0f;
        m_nFrameSamples = 0;
    }
}

void QelRender::GetMemoryUsage(uint32_t* available, uint32_t* used) const {
    plat::MemoryStatusEx memory{};
    plat::GlobalMemoryStatusEx(&memory);
    // Free is total physical memory minus what was in use at start; both outputs are in thousands
    // of bytes, and a null pointer skips its output. For a total of 8,000,000,000, with
    // 2,000,000,000 in use at start and 3,000,000,000 available, available is 6,000,000 and used
    // 3,000,000.
    const int64_t free = int64_t(memory.ullTotalPhys) - int64_t(m_nPhysicalInUseAtStart);
    if (available) *available = uint32_t(free / 1000);
    if (used) *used = uint32_t((free - int64_t(memory.ullAvailPhys)) / 1000);
}
