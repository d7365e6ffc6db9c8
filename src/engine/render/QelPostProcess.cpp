/*
 * Finishes each frame on devices with pixel shader 2 or better. The steps run in a fixed order: an
 * optional accumulation blend of a history copy over the back buffer, a two-pass blur of a
 * shrunken copy of the frame, additive glow from that blur, and, under water, a rippled redraw of
 * the whole frame. TakeAccumulationRequest and AccumulationAlpha share the change tick and fading
 * flag, and together they decide when the history blend runs and at what strength. apply_2_0 saves
 * the depth surface and every device state first, does its drawing inside a lambda that may stop
 * at any failure, and then always restores the device and releases the surfaces it took.
 */
#include "engine/render/QelPostProcess.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"

using namespace plat::d3d;

namespace {

// A pre-transformed vertex (x, y, z, rhw) with one texture coordinate, matching the FVF_XYZRHW |
// FVF_TEX1 format set before each draw.
struct QuadVertex {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(QuadVertex) == 24);

constexpr uint32_t kOpaqueBlack = 0xff000000u;
constexpr uint32_t kUnderWaterPass = 3;
constexpr float kPi = 3.14159265f;
// Handed to the effect unchanged as vPostProcess.
const plat::d3dx::Vector4 kPostProcessValues{0.082f, 0.33f, 0.54f, 0.036f};

// One quad over the whole current target (a surface of the given size) with the usual
// half-pixel offset.
Result DrawQuad(Device* device, uint32_t width, uint32_t height) {
    // For an 800 by 600 target, the quad runs from -0.5 to 799.5 and from -0.5 to 599.5, with
    // texture coordinates 0 to 1, so each texel lands on a pixel centre.
    const float w = float(width) - 0.5f, h = float(height) - 0.5f;
    const QuadVertex quad[4] = {
        {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
        {w, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
        {-0.5f, h, 0.0f, 1.0f, 0.0f, 1.0f},
        {w, h, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    return device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
}

// Fills the width and height from the surface description; the surface must not be null.
void SurfaceSize(Surface* surface, uint32_t* width, uint32_t* height) {
    SurfaceDesc desc{};
    surface->GetDesc(&desc);
    *width = desc.Width;
    *height = desc.Height;
}

}  // namespace

QelPostProcess::QelPostProcess() : QelShaderEffect(u"QelPostProcess") {}

// The pass argument is not used. On a device below pixel shader 2, nothing is drawn.
void QelPostProcess::Apply(uintptr_t) {
    const QelRender* render = QelRender::GetInstance();
    if (render && render->GetPixelShaderMajor() >= 2) apply_2_0();
}

// A change is taken only when the request flips between zero and non-zero; a move from 1 to 2 is
// ignored. It must also come more than 500 ms after the last change: with the tick at 1000, a
// request at 1400 is refused and one at 1600 is taken. The subtraction is unsigned, so it stays
// correct across the clock's wrap.
bool QelPostProcess::TakeAccumulationRequest(int32_t request, uint32_t now) {
    if ((request != 0) == (m_nAccumulation != 0)) return false;
    if (now - m_nChangeTick <= kSwitchPauseMs) return false;
    m_nChangeTick = now;
    m_bFading = m_nAccumulation != 0 && request == 0;
    m_nAccumulation = request;
    return true;
}

// The same tick serves both ways: it times the blend's growth while accumulation is on and the
// fade once it is off.
bool QelPostProcess::AccumulationAlpha(uint32_t now, uint32_t* alpha) const {
    const uint32_t elapsed = now - m_nChangeTick;
    if (m_nAccumulation) {
        // 225 for the first 22.5 s, then one more every 100 ms, held within a byte.
        *alpha = std::min<uint32_t>(255, std::max<uint32_t>(elapsed / 100, kStartAlpha));
        return true;
    }
    if (!m_bFading || elapsed >= kFadeMs) return false;
    *alpha = (kFadeMs - elapsed) * kStartAlpha / kFadeMs;
    return true;
}

void QelPostProcess::apply_2_0() {
    QelRender* render = QelRender::GetInstance();
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    QelShaderData* effect = shaders ? shaders->FindShader(kShader) : nullptr;
    QelRenderWindow* window = render ? render->GetDefaultWindow() : nullptr;
    if (!device || !effect || !effect->GetFX() || !window) return;
    plat::d3dx::Effect* fx = effect->GetFX();

    // The depth surface is unbound for the whole pass, since Z is off, and rebound at the end
    // step.
    Surface* savedDepth = nullptr;
    device->GetDepthStencilSurface(&savedDepth);
    device->SetDepthStencilSurface(nullptr);
    StateBlock* states = nullptr;
    // One block of all states is captured before anything is changed, so the end step can restore
    // the frame's states in one call.
    if (Succeeded(device->CreateStateBlock(SBT_ALL, &states)) && states) states->Capture();

    // The array is sized by the highest slot. Only slots 0, 1, 2, 3 and 6 get surfaces; the rest
    // stay null and are skipped at release.
    Surface* targets[kHistoryTarget + 1] = {};
    auto run = [&]() {
        for (int32_t slot : {kBackBufferTarget, kBlurTarget, kBrightTarget, kSpareTarget, kHistoryTarget}) {
            Texture* texture = shaders->GetTexPPRT(slot, nullptr, nullptr, nullptr);
            // If any target or its top level is missing, the whole pass is skipped. Any surfaces
            // already taken are still released at the end step.
            if (!texture || Failed(texture->GetSurfaceLevel(0, &targets[slot])) || !targets[slot]) return;
        }
        Surface* backBuffer = window->GetColorSurface();
        if (!backBuffer) return;
        uint32_t width = 0, height = 0;
        SurfaceSize(backBuffer, &width, &height);

        device->SetRenderState(RS_ZENABLE, 0);
        device->SetRenderState(RS_ZWRITEENABLE, 0);
        device->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device->SetRenderState(RS_ALPHATESTENABLE, 0);
        device->SetRenderState(RS_LIGHTING, 0);
        device->SetRenderState(RS_DITHERENABLE, 0);
        device->SetRenderState(RS_SPECULARENABLE, 0);
        for (uint32_t sampler : {0u, 1u}) {
            device->SetSamplerState(sampler, SAMP_MINFILTER, TEXF_LINEAR);
            device->SetSamplerState(sampler, SAMP_MAGFILTER, TEXF_LINEAR);
        }
        // This sets up the accumulation blend: colour comes from the history texture, and alpha
        // comes from the texture factor that is set per frame.
        device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
        device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetFVF(FVF_XYZRHW | FVF_TEX1);
        if (Failed(device->SetRenderTarget(0, backBuffer))) return;

        const uint32_t now = plat::GetTickCount();
        if (TakeAccumulationRequest(render->m_nAccumulation, now)) {
            if (m_nAccumulation) {
                // The history starts as a copy of the current frame, so the first blend mixes the
                // frame with itself rather than with stale contents.
                device->StretchRect(backBuffer, nullptr, targets[kHistoryTarget], nullptr, TEXF_LINEAR);
                QelDebugPrintHook("ACCUM_START:%d\n", int32_t(now));
            } else {
                QelDebugPrintHook("ACCUM_End:%d\n", int32_t(now));
            }
        }
        uint32_t alpha = 0;
        // The history is drawn over the frame at the given alpha and the result is copied back
        // into it, so the history becomes a running blend. At 225, each frame keeps about 225/255
        // of what came before.
        if (AccumulationAlpha(now, &alpha)) {
            device->SetTexture(0, shaders->GetTexPPRT(kHistoryTarget, nullptr, nullptr, nullptr));
            device->SetRenderState(RS_TEXTUREFACTOR, alpha << 24);
            if (Failed(DrawQuad(device, width, height))) return;
            if (Failed(device->StretchRect(backBuffer, nullptr, targets[kHistoryTarget], nullptr, TEXF_LINEAR))) return;
        }

        // The stretch shrinks the frame into the bright target, and the blur works on that smaller
        // copy.
        Result r = device->StretchRect(backBuffer, nullptr, targets[kBrightTarget], nullptr, TEXF_LINEAR);
        if (Failed(r)) {
            QelLogPrintf(u"QelPostProcess::apply_2_0 StretchRect Failed (%d)", int32_t(r));
            return;
        }
        // From here on, both stages modulate colour and take alpha from the texture, for the
        // effect's own passes.
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        for (uint32_t stage : {0u, 1u}) {
            device->SetTextureStageState(stage, TSS_COLOROP, TOP_MODULATE);
            device->SetTextureStageState(stage, TSS_COLORARG1, TA_CURRENT);
            device->SetTextureStageState(stage, TSS_COLORARG2, TA_TEXTURE);
            device->SetTextureStageState(stage, TSS_ALPHAOP, TOP_SELECTARG1);
            device->SetTextureStageState(stage, TSS_ALPHAARG1, TA_TEXTURE);
        }
        r = fx->SetTechnique("PostProcess");
        if (Failed(r)) {
            QelLogPrintf(u"QelPostProcess::apply_2_0 SetTechnique Failed (%d)", int32_t(r));
            return;
        }
        uint32_t passes = 0;
        // Begin is called with flags 0, so the effect may change device states. The FVF is set
        // again after it for that reason.
        fx->Begin(&passes, 0);
        fx->SetVector(fx->GetParameterByName(nullptr, "vPostProcess"), &kPostProcessValues);
        device->SetFVF(FVF_XYZRHW | FVF_TEX1);
        const plat::d3dx::Handle bright = fx->GetParameterByName(nullptr, "BrightMap_Src");
        const plat::d3dx::Handle blur = fx->GetParameterByName(nullptr, "XBlurMap_Src");
        uint32_t blurWidth = 0, blurHeight = 0;
        // Both blur passes draw at the blur target's size, since the bright target is expected to
        // match it.
        SurfaceSize(targets[kBlurTarget], &blurWidth, &blurHeight);

        // Pass 0 reads the bright copy into the cleared blur target, and pass 1 reads that result
        // back into the bright target, so the bright target ends up holding the blurred image.
        fx->BeginPass(0);
        device->SetRenderTarget(0, targets[kBlurTarget]);
        device->Clear(0, nullptr, CLEAR_TARGET, kOpaqueBlack, 1.0f, 0);
        fx->SetTexture(bright, shaders->GetTexPPRT(kBrightTarget, nullptr, nullptr, nullptr));
        fx->CommitChanges();
        DrawQuad(device, blurWidth, blurHeight);
        fx->EndPass();
        fx->BeginPass(1);
        device->SetRenderTarget(0, targets[kBrightTarget]);
        fx->SetTexture(blur, shaders->GetTexPPRT(kBlurTarget, nullptr, nullptr, nullptr));
        fx->CommitChanges();
        DrawQuad(device, blurWidth, blurHeight);
        // The textures are unbound before EndPass, so the targets are not left bound as effect
        // inputs.
        fx->SetTexture(bright, nullptr);
        fx->SetTexture(blur, nullptr);
        fx->EndPass();
        fx->End();

        // The glow: destination x (1 + blurred bright parts).
        device->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device->SetRenderState(RS_SRCBLEND, BLEND_DESTCOLOR);
        device->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        r = device->SetRenderTarget(0, backBuffer);
        if (Failed(r)) {
            QelLogPrintf(u"QelPostProcess::apply_2_0 SetRenderTarget Failed (%d)", int32_t(r));
            return;
        }
        r = device->SetTexture(0, shaders->GetTexPPRT(kBrightTarget, nullptr, nullptr, nullptr));
        if (Failed(r)) {
            QelLogPrintf(u"QelPostProcess::apply_2_0 SetTexture Failed (%d)", int32_t(r));
            return;
        }
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        // The glow quad covers the whole back buffer, stretching the smaller blurred target over
        // it.
        DrawQuad(device, width, height);

        // Under water: the frame rippled through the under-water pass.
        const QelWorld* world = render->GetCurrentWorld();
        const QelExtSceneMgr* ext = world ? world->GetExtSceneMgr() : nullptr;
        if (!ext || !ext->m_bUnderWater) return;
        // The glowing frame is copied into target 0 so the under-water pass can read it while it
        // redraws the back buffer.
        device->StretchRect(backBuffer, nullptr, targets[kBackBufferTarget], nullptr, TEXF_LINEAR);
        // The pass replaces the frame it was copied from: the glow's blend (destination
        // colour x source over a back buffer just cleared to black) would leave it black.
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        fx->Begin(&passes, 0);
        fx->BeginPass(kUnderWaterPass);
        device->SetRenderTarget(0, backBuffer);
        device->Clear(0, nullptr, CLEAR_TARGET, kOpaqueBlack, 1.0f, 0);
        const plat::d3dx::Handle source = fx->GetParameterByName(nullptr, "UnderWater_Src");
        fx->SetTexture(source, shaders->GetTexPPRT(kBackBufferTarget, nullptr, nullptr, nullptr));
        // The wave value is pi divided by the scene's first phase.
        fx->SetFloat(fx->GetParameterByName(nullptr, "g_fWave"), kPi / ext->m_fPhase1);
        fx->SetFloat(fx->GetParameterByName(nullptr, "g_fDistortion"), ext->m_fDistortion);
        fx->CommitChanges();
        DrawQuad(device, width, height);
        fx->SetTexture(source, nullptr);
        fx->EndPass();
        fx->End();
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    };
    // Every early return inside the lambda still reaches the end step below.
    run();

    // The end step, whatever stopped the frame.
    device->SetDepthStencilSurface(savedDepth);
    if (savedDepth) savedDepth->Release();
    if (states) {
        states->Apply();
        states->Release();
    }
    // Each surface taken by GetSurfaceLevel carries a reference, which is released here.
    for (Surface*& surface : targets)
        if (surface) surface->Release();
}
