// The HDR object's frame: its targets, the pass steps from the scene texture to the back
// buffer, the developer's tuning keys and debug view.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "engine/render/QelHDR.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/input/Keyboard.h"
#include "platform/render/D3DXEffect.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

using namespace plat::d3d;
using plat::d3dx::Vector2;
using plat::d3dx::Vector4;

namespace {

// Pre-transformed position (x, y, z, rhw) plus one texture coordinate. This matches the FVF_XYZRHW
// | FVF_TEX1 format set before each draw, and its 24 bytes are the stride passed to
// DrawPrimitiveUP.
struct QuadVertex {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(QuadVertex) == 24);

// One switch for the whole program, not per object. It is toggled by Shift+F1 in Apply while the
// zone is in developer mode, and read through IsDebugView.
bool g_debugView = false;

// The targets live in the shader manager. With no manager instance this answers null, and every
// pass step then returns kMissing.
QelHDRTargets* Targets() {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    return shaders ? &shaders->GetHDRTargets() : nullptr;
}

Device* D3DDevice() { return QelRender::GetD3DDevice(); }

// Null when the manager, the shader data of kShader or its effect is missing; Apply then does
// nothing and the pass steps answer kMissing.
plat::d3dx::Effect* HDREffect() {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    QelShaderData* data = shaders ? shaders->FindShader(QelHDR::kShader) : nullptr;
    return data ? data->GetFX() : nullptr;
}

// Moves each side one texel inwards, e.g. {0, 0, 342, 194} becomes {1, 1, 341, 193}. As a scissor
// rectangle it keeps passes off the one-texel border that RestoreTextures cleared to black.
Rect Shrunk(Rect r) { return Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}; }

// Addressing is changed only when `clamp` is set; otherwise the sampler keeps whatever U and V
// addressing it had before.
void SetPointSampler(Device* device, uint32_t sampler, bool clamp) {
    device->SetSamplerState(sampler, SAMP_MINFILTER, TEXF_POINT);
    device->SetSamplerState(sampler, SAMP_MAGFILTER, TEXF_POINT);
    if (clamp) {
        device->SetSamplerState(sampler, SAMP_ADDRESSU, TADDRESS_CLAMP);
        device->SetSamplerState(sampler, SAMP_ADDRESSV, TADDRESS_CLAMP);
    }
}

// Only the filters change; addressing stays as the previous pass left it.
void SetLinearSampler(Device* device, uint32_t sampler) {
    device->SetSamplerState(sampler, SAMP_MINFILTER, TEXF_LINEAR);
    device->SetSamplerState(sampler, SAMP_MAGFILTER, TEXF_LINEAR);
}

// One technique over render target 0 with the parameters set before it, committed in each
// pass, and a full-screen quad with `coords` per pass.
Result RunTechnique(plat::d3dx::Effect* fx, const char* technique, const float coords[4]) {
    // Begin and End always come in pairs. A failed draw breaks out of the loop but still reaches
    // End, and the result of that draw is returned. With zero passes the result of Begin is
    // returned.
    Result r = fx->SetTechnique(technique);
    if (Failed(r)) return r;
    uint32_t passes = 0;
    r = fx->Begin(&passes, 0);
    if (Failed(r)) return r;
    for (uint32_t p = 0; p < passes; ++p) {
        fx->BeginPass(p);
        // Pushes the offsets, weights and textures set since the last commit to the device before
        // the quad is drawn.
        fx->CommitChanges();
        r = QelHDR::DrawFullScreenQuad(coords[0], coords[1], coords[2], coords[3]);
        fx->EndPass();
        if (Failed(r)) break;
    }
    fx->End();
    return r;
}

void SetOffsets(plat::d3dx::Effect* fx, const Vector2* offsets, uint32_t count) {
    // The parameter is looked up by name on every call. `count` elements are copied, so callers
    // pass kMaxSamples or kStarSamples arrays of at least that length.
    fx->SetValue(fx->GetParameterByName(nullptr, "g_avSampleOffsets"), offsets, uint32_t(sizeof(Vector2) * count));
}

void SetWeights(plat::d3dx::Effect* fx, const Vector4* weights, uint32_t count) {
    fx->SetValue(fx->GetParameterByName(nullptr, "g_avSampleWeights"), weights, uint32_t(sizeof(Vector4) * count));
}

void SetSource(plat::d3dx::Effect* fx, int index, Texture* texture) {
    // "g_tHDRTex0" has the digit at index 9, so the index replaces it. Only indices 0 to 9 give a
    // name of that pattern; callers use 0 to 7.
    char name[16] = "g_tHDRTex0";
    name[9] = char('0' + index);
    fx->SetTexture(fx->GetParameterByName(nullptr, name), texture);
}

// Render target 0 = level 0 of the texture.
Result TargetLevel(Device* device, Texture* texture) {
    // The reference taken by GetSurfaceLevel is released whether or not binding succeeds. The
    // answer is the result of SetRenderTarget.
    Surface* surface = nullptr;
    Result r = texture->GetSurfaceLevel(0, &surface);
    if (Failed(r)) return r;
    r = device->SetRenderTarget(0, surface);
    surface->Release();
    return r;
}

uint32_t Width(Texture* t) {
    // If GetLevelDesc fails, the zeroed description makes this answer 0.
    SurfaceDesc d{};
    t->GetLevelDesc(0, &d);
    return d.Width;
}

uint32_t Height(Texture* t) {
    SurfaceDesc d{};
    t->GetLevelDesc(0, &d);
    return d.Height;
}

// The high bit of the async key state is set while the key is held down, so the check is true on
// every frame the key stays pressed.
bool KeyDown(int vk) { return (uint16_t(plat::GetAsyncKeyState(vk)) & 0x8000) != 0; }

}  // namespace

// ---- The targets ----

Result QelHDR::ClearRenderTexture(Texture* texture) {
    // Fills with 0, which is black with zero alpha. The answer is the result of taking the level,
    // not of the fill, and it is E_FAIL for a null texture or a missing device.
    Device* device = D3DDevice();
    if (!texture || !device) return E_FAIL;
    Surface* surface = nullptr;
    const Result r = texture->GetSurfaceLevel(0, &surface);
    if (Succeeded(r) && surface) {
        device->ColorFill(surface, nullptr, 0);
        surface->Release();
    }
    return r;
}

void QelHDR::ReleaseTextures(QelHDRTargets& t) {
    // Releases every target of the chain, including the optional multisampled pair, whichever of
    // them were made.
    SafeRelease(t.multiSampleScene);
    SafeRelease(t.multiSampleDepth);
    for (Texture** texture : {&t.scene, &t.sceneScaled, &t.brightPass, &t.starSource, &t.bloomSource,
                              &t.adaptedCurrent, &t.adaptedLast})
        SafeRelease(*texture);
    for (Texture*& texture : t.toneMap) SafeRelease(texture);
    for (Texture*& texture : t.bloom) SafeRelease(texture);
    for (Texture*& texture : t.star) SafeRelease(texture);
    // Marks the set as not ready until RestoreTextures has made every target again.
    t.ready = false;
}

bool QelHDR::RestoreTextures(QelHDRTargets& t) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    QelRenderWindow* window = render ? render->GetDefaultWindow() : nullptr;
    if (!device || !window) return false;
    const uint32_t w = window->GetWidth(), h = window->GetHeight();
    // The sizes come from the default window's client size. Every texture below derives from the
    // crop, except the full-size scene and the fixed luminance maps.
    const QelHDRSizes s = Sizes(w, h);
    render->SetCropSize(s.cropWidth, s.cropHeight);

    // The first depth format usable with the floating-point target: D24X8, D32, D16.
    const Format depths[3] = {FMT_D24X8, FMT_D32, FMT_D16};
    // Maps the order tried (D24X8, D32, D16) to the render device's own index for each format, so
    // D24X8 is its index 2 and D16 its index 0.
    const size_t depthIndex[3] = {2, 1, 0};
    Format depth = FMT_UNKNOWN;
    for (size_t i = 0; i < 3 && depth == FMT_UNKNOWN; ++i)
        if (render->IsFloatTargetDepth(depthIndex[i])) depth = depths[i];
    // Without a usable depth format there can be no multisampled depth surface, so multisampling
    // is turned off before any attempt.
    if (depth == FMT_UNKNOWN) render->SetFloatTargetMultiSample(false);
    if (render->IsFloatTargetMultiSample()) {
        const MultiSampleType ms = render->GetMultiSampleType();
        const uint32_t quality = render->GetMultiSampleQuality();
        // The multisampled scene is full back-buffer size in the same half-float format as the
        // scene texture, so Apply can resolve it with StretchRect.
        if (Failed(device->CreateRenderTarget(w, h, FMT_A16B16G16R16F, ms, quality, false, &t.multiSampleScene,
                                              nullptr))) {
            t.multiSampleScene = nullptr;
            render->SetFloatTargetMultiSample(false);
        } else if (Failed(device->CreateDepthStencilSurface(w, h, depth, ms, quality, true, &t.multiSampleDepth,
                                                            nullptr))) {
            t.multiSampleDepth = nullptr;
            // The scene surface is released too, so the pair is either both present or both absent
            // when multisampling stays on.
            SafeRelease(t.multiSampleScene);
            render->SetFloatTargetMultiSample(false);
        }
    }

    const Format luminance = render->GetLuminanceFormat();
    struct Make {
        Texture** out;
        uint32_t width, height;
        Format format;
    };
    // Exactly kTextures (26) entries, made in this order. The luminance chain uses the render
    // device's luminance format, the bright/bloom chain 8-bit colour, and the scene and stars half
    // floats.
    const Make makes[QelHDRTargets::kTextures] = {
        {&t.scene, w, h, FMT_A16B16G16R16F},
        {&t.sceneScaled, s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.brightPass, s.brightWidth, s.brightHeight, FMT_A8R8G8B8},
        {&t.starSource, s.brightWidth, s.brightHeight, FMT_A8R8G8B8},
        {&t.bloomSource, s.bloomSourceWidth, s.bloomSourceHeight, FMT_A8R8G8B8},
        {&t.adaptedCurrent, 1, 1, luminance},
        {&t.adaptedLast, 1, 1, luminance},
        {&t.toneMap[0], 1, 1, luminance},
        {&t.toneMap[1], 4, 4, luminance},
        {&t.toneMap[2], 16, 16, luminance},
        {&t.toneMap[3], 64, 64, luminance},
        {&t.bloom[1], s.bloomSourceWidth, s.bloomSourceHeight, FMT_A8R8G8B8},
        {&t.bloom[2], s.bloomSourceWidth, s.bloomSourceHeight, FMT_A8R8G8B8},
        {&t.bloom[0], s.bloomWidth, s.bloomHeight, FMT_A8R8G8B8},
        {&t.star[0], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[1], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[2], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[3], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[4], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[5], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[6], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[7], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[8], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[9], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[10], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
        {&t.star[11], s.scaledWidth, s.scaledHeight, FMT_A16B16G16R16F},
    };
    // Stops at the first failure, leaving the textures already made in place; ReleaseTextures
    // frees them.
    for (const Make& m : makes) {
        // A back buffer under 8 pixels has no crop: nothing of the chain can be made.
        if (m.width == 0 || m.height == 0) return false;
        if (Failed(device->CreateTexture(m.width, m.height, 1, USAGE_RENDERTARGET, m.format, POOL_DEFAULT, m.out,
                                         nullptr))) {
            *m.out = nullptr;
            return false;
        }
    }
    // The adapted luminances start at zero, so adaptation begins from black. The bright,
    // star-source and bloom targets start black, so their unwritten borders read black.
    for (Texture* black : {t.adaptedCurrent, t.adaptedLast, t.brightPass, t.starSource, t.bloomSource, t.bloom[0],
                           t.bloom[1], t.bloom[2]})
        ClearRenderTexture(black);
    // Set only when all 26 textures exist.
    t.ready = true;
    return true;
}

// ---- Helpers ----

Result QelHDR::DrawFullScreenQuad(float leftU, float topV, float rightU, float bottomV) {
    // The quad takes its size from whatever is bound as render target 0, so each pass only has to
    // bind its destination.
    Device* device = D3DDevice();
    if (!device) return E_FAIL;
    Surface* target = nullptr;
    Result r = device->GetRenderTarget(0, &target);
    if (Failed(r) || !target) return Failed(r) ? r : E_FAIL;
    SurfaceDesc desc{};
    target->GetDesc(&desc);
    target->Release();
    // Corners sit half a pixel up and left so texel centres meet pixel centres. For a 64-wide
    // target, x runs from -0.5 to 63.5.
    const float w = float(desc.Width) - 0.5f, h = float(desc.Height) - 0.5f;
    const QuadVertex quad[4] = {
        {-0.5f, -0.5f, 0.5f, 1.0f, leftU, topV},
        {w, -0.5f, 0.5f, 1.0f, rightU, topV},
        {-0.5f, h, 0.5f, 1.0f, leftU, bottomV},
        {w, h, 0.5f, 1.0f, rightU, bottomV},
    };
    // Depth testing is switched off for the draw and then set back on, not back to its earlier
    // value.
    device->SetRenderState(RS_ZENABLE, 0);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    r = device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    device->SetRenderState(RS_ZENABLE, 1);
    return r;
}

Result QelHDR::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // An empty or negative size answers E_FAIL without drawing.
    Device* device = D3DDevice();
    if (!device || w <= 0 || h <= 0) return E_FAIL;
    // The same half-pixel shift as DrawFullScreenQuad. For x 10 and w 200, the quad spans 9.5 to
    // 209.5.
    const float l = float(x) - 0.5f, t = float(y) - 0.5f, r = float(x + w) - 0.5f, b = float(y + h) - 0.5f;
    const QuadVertex quad[4] = {
        {l, t, 0.5f, 1.0f, 0.0f, 0.0f},
        {r, t, 0.5f, 1.0f, 1.0f, 0.0f},
        {l, b, 0.5f, 1.0f, 0.0f, 1.0f},
        {r, b, 0.5f, 1.0f, 1.0f, 1.0f},
    };
    // Pre-transformed vertices ignore the viewport but are clipped by it; narrowing it to
    // the rectangle changes nothing of the drawing and lets a program that places its
    // corners by the viewport draw the same rectangle.
    Viewport saved{};
    device->GetViewport(&saved);
    // A negative x or y starts the viewport at 0 while keeping the full w and h.
    const Viewport rect{uint32_t(std::max(0, x)), uint32_t(std::max(0, y)), uint32_t(w), uint32_t(h), 0.0f, 1.0f};
    device->SetViewport(&rect);
    device->SetRenderState(RS_ZENABLE, 0);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    const Result result = device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    device->SetRenderState(RS_ZENABLE, 1);
    // The caller's viewport is restored after the draw.
    device->SetViewport(&saved);
    return result;
}

Rect QelHDR::GetTextureRect(Texture* texture) {
    // Null gives an empty rectangle, which callers then pass on as a rectangle of size zero.
    if (!texture) return Rect{0, 0, 0, 0};
    return Rect{0, 0, int32_t(Width(texture)), int32_t(Height(texture))};
}

Result QelHDR::GetTextureCoords(Texture* source, const Rect* sourceRect, Texture* dest, const Rect* destRect,
                                float coords[4]) {
    // kInvalidArg on a null texture or array; the callers ignore the answer and use the
    // coordinates.
    if (!source || !dest || !coords) return kInvalidArg;
    coords[0] = 0.0f;
    coords[1] = 0.0f;
    coords[2] = 1.0f;
    coords[3] = 1.0f;
    // A source rectangle narrows the range read. For a 66-wide source and left 1, right 65, u runs
    // from 1/66 (about 0.015) to 1 - 1/66 (about 0.985).
    if (sourceRect) {
        const float w = float(Width(source)), h = float(Height(source));
        coords[0] += float(sourceRect->left) / w;
        coords[1] += float(sourceRect->top) / h;
        coords[2] -= (w - float(sourceRect->right)) / w;
        coords[3] -= (h - float(sourceRect->bottom)) / h;
    }
    // A destination rectangle widens the range by the part of the target outside it. The whole
    // quad then carries the source rectangle exactly across the destination rectangle, and the
    // scissor drops the rest.
    if (destRect) {
        const float w = float(Width(dest)), h = float(Height(dest));
        coords[0] -= float(destRect->left) / w;
        coords[1] -= float(destRect->top) / h;
        coords[2] += (w - float(destRect->right)) / w;
        coords[3] += (h - float(destRect->bottom)) / h;
    }
    return OK;
}

bool QelHDR::IsDebugView() { return g_debugView; }
void QelHDR::SetDebugView(bool on) { g_debugView = on; }

// ---- The object ----

QelHDR::QelHDR() : QelShaderEffect(u"QelHDR") {
    // Building the glare library also builds the star library first. m_nGlareIndex stays -1, so
    // the first Apply always copies the terrain's glare kind over kStartGlare.
    if (BuildGlareLibrary() == 0)
        if (const QelGlareDef* def = GetGlareDef(kStartGlare)) m_GlareDef = *def;
}

Result QelHDR::SceneToSceneScaled() {
    QelHDRTargets* t = Targets();
    Device* device = D3DDevice();
    plat::d3dx::Effect* fx = HDREffect();
    QelRender* render = QelRender::GetInstance();
    // Any missing object answers kMissing, which is not a failure code, so Apply continues to the
    // next step.
    if (!t || !device || !fx || !render) return kMissing;
    if (!t->scene) {
        QelLogPrintf(u"[QelHDR::SceneToSceneScaled] g_pShaderMgr->GetHDRTexScene NULL");
        return kMissing;
    }
    if (!t->sceneScaled) return kMissing;
    const uint32_t w = Width(t->scene), h = Height(t->scene);
    const uint32_t cw = render->GetCropWidth(), ch = render->GetCropHeight();
    // The crop is centred in the scene. A 1366 by 768 scene with a 1360 by 768 crop gives {3, 0,
    // 1363, 768}.
    const Rect crop{int32_t((w - cw) / 2), int32_t((h - ch) / 2), int32_t((w - cw) / 2 + cw),
                    int32_t((h - ch) / 2 + ch)};
    float coords[4];
    GetTextureCoords(t->scene, &crop, t->sceneScaled, nullptr, coords);
    Vector2 offsets[kMaxSamples] = {};
    // The offsets are in texels of the full scene, which is the texture this pass samples.
    GetSampleOffsetsDownScale4x4(w, h, offsets);
    SetOffsets(fx, offsets, kMaxSamples);
    Surface* surface = nullptr;
    Result r = t->sceneScaled->GetSurfaceLevel(0, &surface);
    if (Failed(r)) {
        QelLogPrintf(u"[QelHDR::SceneToSceneScaled] GetSurfaceLevel Fail (%d)", int32_t(r));
        return r;
    }
    // Bound while the local reference is held; the reference is released after the technique has
    // run.
    device->SetRenderTarget(0, surface);
    SetSource(fx, 0, t->scene);
    // Point minification with clamping stops the box taps at the scene's edges from wrapping to
    // the other side.
    device->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    device->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    device->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    r = RunTechnique(fx, "DownScale4x4", coords);
    surface->Release();
    return r;
}

Result QelHDR::MeasureLuminance() {
    QelHDRTargets* t = Targets();
    Device* device = D3DDevice();
    plat::d3dx::Effect* fx = HDREffect();
    if (!t || !device || !fx || !t->sceneScaled) return kMissing;
    for (Texture* map : t->toneMap)
        if (!map) return kMissing;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

    // 3 by 3 samples of the scene, averaged into the 64 by 64 map.
    Vector2 offsets[kMaxSamples] = {};
    const float tu = 1.0f / (3.0f * float(Width(t->toneMap[3])));
    const float tv = 1.0f / (3.0f * float(Height(t->toneMap[3])));
    int n = 0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y) offsets[n++] = {float(x) * tu, float(y) * tv};
    SetOffsets(fx, offsets, kMaxSamples);
    Result r = TargetLevel(device, t->toneMap[3]);
    if (Failed(r)) return r;
    // Linear filtering on both samplers lets each of the nine taps blend neighbouring scaled-scene
    // texels.
    SetSource(fx, 0, t->sceneScaled);
    SetLinearSampler(device, 0);
    SetLinearSampler(device, 1);
    r = RunTechnique(fx, "SampleAvgLum", whole);
    if (Failed(r)) return r;

    // Runs 64 → 16, 16 → 4, then 4 → 1. The offsets are sized for the source map (i + 1), and the
    // last pass uses the Exp variant to produce the single average luminance.
    for (int i = 2; i >= 0; --i) {
        GetSampleOffsetsDownScale4x4(Width(t->toneMap[i + 1]), Height(t->toneMap[i + 1]), offsets);
        SetOffsets(fx, offsets, kMaxSamples);
        r = TargetLevel(device, t->toneMap[i]);
        if (Failed(r)) return r;
        SetSource(fx, 0, t->toneMap[i + 1]);
        SetPointSampler(device, 0, false);
        SetPointSampler(device, 1, false);
        // Each pass's result replaces the map; on a failure the smaller maps keep the values of an
        // earlier frame.
        r = RunTechnique(fx, i == 0 ? "ResampleAvgLumExp" : "ResampleAvgLum", whole);
        if (Failed(r)) return r;
    }
    return OK;
}

Result QelHDR::CalculateAdaptation() {
    QelHDRTargets* t = Targets();
    Device* device = D3DDevice();
    plat::d3dx::Effect* fx = HDREffect();
    const QelRender* render = QelRender::GetInstance();
    if (!t || !device || !fx || !render || !t->adaptedCurrent || !t->adaptedLast || !t->toneMap[0]) return kMissing;
    // The swap makes last frame's result the source, so the new value is written into the other
    // texture. Reading and writing the same texture in one pass is thereby avoided.
    std::swap(t->adaptedCurrent, t->adaptedLast);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The adaptation step scales with the render device's elapsed time, so the speed of adaptation
    // does not depend on the frame rate.
    fx->SetFloat(fx->GetParameterByName(nullptr, "g_fElapsedTime"), render->GetElapsedTime());
    const Result r = TargetLevel(device, t->adaptedCurrent);
    if (Failed(r)) return r;
    SetSource(fx, 0, t->adaptedLast);
    // toneMap[0] holds the measured average. When tone mapping is off it keeps the last value
    // measured.
    SetSource(fx, 1, t->toneMap[0]);
    SetPointSampler(device, 0, false);
    SetPointSampler(device, 1, false);
    return RunTechnique(fx, "CalculateAdaptedLum", whole);
}

Result QelHDR::SceneScaledToBrightPass() {
    QelHDRTargets* t = Targets();
    Device* device = D3DDevice();
    plat::d3dx::Effect* fx = HDREffect();
    if (!t || !device || !fx || !t->sceneScaled || !t->brightPass || !t->adaptedCurrent) return kMissing;
    // For a 1360 by 768 crop, the scaled scene 340 by 192 gives source {1, 1, 339, 191}, and the
    // bright target 342 by 194 gives dest {1, 1, 341, 193}.
    const Rect source = Shrunk(GetTextureRect(t->sceneScaled));
    const Rect dest = Shrunk(GetTextureRect(t->brightPass));
    float coords[4];
    GetTextureCoords(t->sceneScaled, &source, t->brightPass, &dest, coords);
    Result r = TargetLevel(device, t->brightPass);
    if (Failed(r)) return r;
    SetSource(fx, 0, t->sceneScaled);
    // The adapted luminance is texture 1, so the filter can judge brightness against the current
    // adaptation.
    SetSource(fx, 1, t->adaptedCurrent);
    device->SetRenderState(RS_SCISSORTESTENABLE, 1);
    device->SetScissorRect(&dest);
    SetPointSampler(device, 0, false);
    SetPointSampler(device, 1, false);
    r = RunTechnique(fx, "BrightPassFilter", coords);
    // The scissor test is turned off again whether the technique succeeded or not.
    device->SetRenderState(RS_SCISSORTESTENABLE, 0);
    return r;
}

namespace {

// A pass from `source` to `dest`, scissored to the destination less its border, with point
// sampling clamped on sampler 0.
Result BorderedPass(plat::d3dx::Effect* fx, Device* device, const char* technique, Texture* source, Texture* dest,
                    const Rect* sourceRect) {
    // Works for any pair of bordered targets. A null sourceRect reads the whole source, border
    // included.
    const Rect destRect = Shrunk(QelHDR::GetTextureRect(dest));
    float coords[4];
    QelHDR::GetTextureCoords(source, sourceRect, dest, &destRect, coords);
    // On failure the scissor state has not been touched yet, so nothing needs restoring.
    Result r = TargetLevel(device, dest);
    if (Failed(r)) return r;
    SetSource(fx, 0, source);
    device->SetRenderState(RS_SCISSORTESTENABLE, 1);
    device->SetScissorRect(&destRect);
    SetPointSampler(device, 0, true);
    r = RunTechnique(fx, technique, coords);
    device->SetRenderState(RS_SCISSORTESTENABLE, 0);
    return r;
}

}  // namespace

Result QelHDR::BrightPassToStarSource() {
    QelHDRTargets* t = Targets();
    Device* device = D3DDevice();
    plat::d3dx::Effect* fx = HDREffect();
    if (!t || !device || !fx || !t->brightPass || !t->starSource) return kMissing;
    Vector2 offsets[kMaxSamples] = {};
    Vector4 weights[kMaxSamples] = {};
    // The bright pass and star source share one size, so offsets for either suit this blur.
    GetSampleOffsetsGaussBlur5x5(Width(t->brightPass), Height(t->brightPass), offsets, weights);
    SetOffsets(fx, offsets, kMaxSamples);
    SetWeights(fx, weights, kMaxSamples);
    return BorderedPass(fx, device, "GaussBlur5x5", t->brightPass, t->starSource, nullptr);
}

Result QelHDR::StarSourceToBloomSource() {
    QelHDRTargets* t = Targets();
    Device* device = D3DDevice();
    plat::d3dx::Effect* fx = HDREffect();
    if (!t || !device || !fx || !t->starSource || !t->bloomSource || !t->brightPass) return kMissing;
    Vector2 offsets[kMaxSamples] = {};
    // The offsets use the bright-pass size, which equals the size of the star source this pass
    // reads. 342 by 194 goes down to a 172 by 98 bloom source.
    GetSampleOffsetsDownScale2x2(Width(t->brightPass), Height(t->brightPass), offsets);
    SetOffsets(fx, offsets, kMaxSamples);
    return BorderedPass(fx, device, "DownScale2x2", t->starSource, t->bloomSource, nullptr);
}

Result QelHDR::RenderBloom() {
    QelHDRTargets* t = Targets();
    Device* device = D3DDevice();
    plat::d3dx::Effect* fx = HDREffect();
    if (!t || !device || !fx || !t->bloomSource) return kMissing;
    for (Texture* bloom : t->bloom)
        if (!bloom) return kMissing;
    // Cleared before the luminance test, so with glare or bloom luminance zero, negative or NaN
    // the final pass reads black bloom.
    ClearRenderTexture(t->bloom[0]);
    if (!(m_GlareDef.glareLuminance > 0.0f) || !(m_GlareDef.bloomLuminance > 0.0f)) return OK;

    Vector2 offsets[kMaxSamples] = {};
    Vector4 weights[kMaxSamples] = {};
    GetSampleOffsetsGaussBlur5x5(Width(t->bloomSource), Height(t->bloomSource), offsets, weights);
    SetOffsets(fx, offsets, kMaxSamples);
    SetWeights(fx, weights, kMaxSamples);
    // First pass: bloomSource is blurred into bloom[2], which has the same size.
    Result r = BorderedPass(fx, device, "GaussBlur5x5", t->bloomSource, t->bloom[2], nullptr);
    if (Failed(r)) return r;

    float line[kMaxSamples] = {};
    GetSampleOffsetsBloom(Width(t->bloom[2]), line, weights);
    // Horizontal taps, so y stays 0. The offsets come from the width of bloom[2], the source of
    // this pass.
    for (int i = 0; i < kMaxSamples; ++i) offsets[i] = {line[i], 0.0f};
    SetOffsets(fx, offsets, kMaxSamples);
    SetWeights(fx, weights, kMaxSamples);
    // Second pass: bloom[2] goes into bloom[1], again scissored inside the border.
    r = BorderedPass(fx, device, "Bloom", t->bloom[2], t->bloom[1], nullptr);
    if (Failed(r)) return r;

    GetSampleOffsetsBloom(Height(t->bloom[1]), line, weights);
    // Vertical taps, from the height of bloom[1].
    for (int i = 0; i < kMaxSamples; ++i) offsets[i] = {0.0f, line[i]};
    SetOffsets(fx, offsets, kMaxSamples);
    SetWeights(fx, weights, kMaxSamples);
    const Rect source = Shrunk(GetTextureRect(t->bloom[1]));
    float coords[4];
    // bloom[0] has no border and is written whole, reading only the inside of bloom[1]. 172 by 98
    // less its border becomes 170 by 96.
    GetTextureCoords(t->bloom[1], &source, t->bloom[0], nullptr, coords);
    r = TargetLevel(device, t->bloom[0]);
    if (Failed(r)) return r;
    SetSource(fx, 0, t->bloom[1]);
    SetPointSampler(device, 0, false);
    return RunTechnique(fx, "Bloom", coords);
}

Result QelHDR::RenderStar() {
    QelHDRTargets* t = Targets();
    Device* device = D3DDevice();
    plat::d3dx::Effect* fx = HDREffect();
    if (!t || !device || !fx || !t->starSource) return kMissing;
    for (Texture* star : t->star)
        if (!star) return kMissing;
    // Cleared first, so a glare kind without stars leaves the final pass a black star texture.
    ClearRenderTexture(t->star[0]);
    if (!(m_GlareDef.glareLuminance > 0.0f) || !(m_GlareDef.starLuminance > 0.0f)) return OK;
    const QelStarDef& star = m_GlareDef.star;
    // The merge takes at most eight lines.
    const int32_t lines = std::min<int32_t>(star.lineCount, 8);
    if (lines <= 0) return OK;
    // The factors only act where blending is enabled; each line below switches it off, and Apply's
    // end step restores both factors.
    device->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    device->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    const uint32_t sw = Width(t->starSource), sh = Height(t->starSource);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

    // Each line ends in star[d + 4], which is why at most eight lines fit the twelve star targets.
    for (int32_t d = 0; d < lines; ++d) {
        Texture* source = t->starSource;
        // star[1] and star[2] alternate as work targets. With 3 passes the sequence is starSource
        // → star[1], star[1] → star[2], star[2] → star[4 + d]; a single pass goes straight to
        // star[4 + d].
        int32_t work = 1;
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        const int32_t passes = star.lines[size_t(d)].passes;
        for (int32_t p = 0; p < passes; ++p) {
            Texture* dest = p == passes - 1 ? t->star[d + 4] : t->star[work];
            Vector2 offsets[kStarSamples];
            Vector4 weights[kStarSamples];
            // Offsets and weights come from the current glare copy, not the library, so a kind
            // picked by the tuning keys takes effect at once.
            StarPassSamples(m_GlareDef, sw, sh, d, p, offsets, weights);
            SetOffsets(fx, offsets, kStarSamples);
            SetWeights(fx, weights, kStarSamples);
            Result r = TargetLevel(device, dest);
            if (Failed(r)) return r;
            SetSource(fx, 0, source);
            SetLinearSampler(device, 0);
            r = RunTechnique(fx, "Star", whole);
            if (Failed(r)) return r;
            // After the last pass this no longer matters, since each line starts again from
            // starSource.
            source = t->star[work];
            work = work == 1 ? 2 : 1;
        }
    }

    // Each line gets an equal share: 4 lines give 0.25 in every channel. Weights past `lines` stay
    // 0.
    const Vector4 share{1.0f / float(lines), 1.0f / float(lines), 1.0f / float(lines), 1.0f / float(lines)};
    Vector4 weights[kMaxSamples] = {};
    for (int32_t i = 0; i < lines; ++i) {
        SetSource(fx, i, t->star[i + 4]);
        // Source i is filtered on sampler i, so the merge expects its textures on samplers 0 to
        // lines - 1.
        SetLinearSampler(device, uint32_t(i));
        weights[i] = share;
    }
    SetWeights(fx, weights, kMaxSamples);
    Result r = TargetLevel(device, t->star[0]);
    if (Succeeded(r)) {
        char technique[32];
        // The technique name carries the line count, e.g. "MergeTextures_4" for four lines.
        std::snprintf(technique, sizeof technique, "MergeTextures_%d", int(lines));
        r = RunTechnique(fx, technique, whole);
    }
    // The star targets are unbound from the effect after the merge, whether it succeeded or not.
    for (int32_t i = 0; i < lines; ++i) SetSource(fx, i, nullptr);
    return r;
}

void QelHDR::TuneWithKeys(QelTerrainSceneMgr* terrain) {
    // Left Shift raises and Left Control lowers; when both are held, Shift wins.
    const bool raise = KeyDown(plat::VK_LSHIFT), lower = KeyDown(plat::VK_LCONTROL);
    struct Value {
        uint8_t key;
        float (QelTerrainSceneMgr::*get)() const;
        void (QelTerrainSceneMgr::*set)(float);
    };
    const Value values[4] = {
        {uint8_t(plat::VK_F1 + 1), &QelTerrainSceneMgr::GetMiddleGray, &QelTerrainSceneMgr::SetMiddleGray},
        {uint8_t(plat::VK_F1 + 2), &QelTerrainSceneMgr::GetLuminanceBlend, &QelTerrainSceneMgr::SetLuminanceBlend},
        {uint8_t(plat::VK_F1 + 3), &QelTerrainSceneMgr::GetBloomScale, &QelTerrainSceneMgr::SetBloomScale},
        {uint8_t(plat::VK_F1 + 4), &QelTerrainSceneMgr::GetStarScale, &QelTerrainSceneMgr::SetStarScale},
    };
    // Each key is read once per frame.
    for (const Value& v : values) {
        // The four keys after F1 each tune one terrain value by 0.01 per frame. The sleep slows
        // the repeat, since a held key counts on every frame.
        if (!KeyDown(v.key) || (!raise && !lower)) continue;
        (terrain->*v.set)((terrain->*v.get)() + (raise ? 0.01f : -0.01f));
        plat::Sleep(10);
    }
    // Shift with the fifth key after F1 steps the glare kind, wrapping from 11 to 0, and copies it
    // at once so Apply does not recopy it.
    if (KeyDown(plat::VK_F1 + 5) && raise) {
        int32_t next = terrain->GetGlareType() + 1;
        if (next >= kGlareKinds) next = 0;
        terrain->SetGlareType(next);
        if (const QelGlareDef* def = GetGlareDef(next)) {
            m_GlareDef = *def;
            m_nGlareIndex = next;
        }
        plat::Sleep(50);
    }
    uint32_t colour = terrain->GetHDRColour();
    const int shifts[3] = {16, 8, 0};
    const char keys[3] = {'R', 'G', 'B'};
    for (int c = 0; c < 3; ++c) {
        if (!KeyDown(keys[c]) || (!raise && !lower)) continue;
        int32_t byte = int32_t((colour >> shifts[c]) & 0xff) + (raise ? 1 : -1);
        byte = std::clamp(byte, 0, 255);
        colour = (colour & ~(0xffu << shifts[c])) | (uint32_t(byte) << shifts[c]);
        terrain->SetHDRColour(colour);
        plat::Sleep(10);
    }
    // Read back after the setters, so the screen line shows what the terrain stored.
    colour = terrain->GetHDRColour();
    if (QelRender* render = QelRender::GetInstance())
        render->SetOneShotLine(
            FormatString(u"Bright(%.2f), Lumin(%.2f), Bloom(%.2f), Star(%.2f)\nColor R(%d) G(%d) B(%d)\nGlareType(%s)",
                         double(terrain->GetMiddleGray()), double(terrain->GetLuminanceBlend()),
                         double(terrain->GetBloomScale()), double(terrain->GetStarScale()),
                         int32_t((colour >> 16) & 0xff), int32_t((colour >> 8) & 0xff), int32_t(colour & 0xff),
                         m_GlareDef.name.data()));
}

void QelHDR::DrawDebugView(plat::d3dx::Effect* fx) {
    QelHDRTargets* t = Targets();
    if (!t) return;
    struct View {
        Texture* texture;
        int32_t x, y, w, h;
        const char* technique;
    };
    // Fixed screen rectangles in pixels. The two 1 by 1 luminance textures use the R32 technique.
    const View views[6] = {
        {t->sceneScaled, 10, 100, 200, 150, "ConfirmTex"},   {t->toneMap[0], 10, 260, 80, 80, "ConfirmTexR32"},
        {t->adaptedCurrent, 100, 260, 80, 80, "ConfirmTexR32"}, {t->brightPass, 220, 100, 200, 150, "ConfirmTex"},
        {t->bloom[0], 220, 260, 200, 150, "ConfirmTex"},     {t->star[0], 220, 420, 200, 150, "ConfirmTex"},
    };
    for (const View& v : views) {
        // A missing texture, a technique that cannot be set or a failed Begin skips only that
        // thumbnail.
        if (!v.texture || Failed(fx->SetTechnique(v.technique))) continue;
        SetSource(fx, 0, v.texture);
        uint32_t passes = 0;
        if (Failed(fx->Begin(&passes, 0))) continue;
        for (uint32_t p = 0; p < passes; ++p) {
            fx->BeginPass(p);
            fx->CommitChanges();
            // Drawn onto the render target bound at the time, which in Apply is the window's
            // colour surface after the final pass.
            DrawRect(v.x, v.y, v.w, v.h);
            fx->EndPass();
        }
        fx->End();
    }
}

void QelHDR::Apply(uintptr_t) {
    QelRender* render = QelRender::GetInstance();
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    plat::d3dx::Effect* fx = HDREffect();
    QelRenderWindow* window = render ? render->GetDefaultWindow() : nullptr;
    // Without HDR enabled or any needed object, nothing runs, not even the end step below.
    if (!device || !render->IsHdrEnabled() || !shaders || !fx || !window) return;
    QelHDRTargets& t = shaders->GetHDRTargets();

    Surface* sceneSurface = nullptr;
    // The frame runs inside a lambda so that every early return still reaches the end step after
    // it.
    auto run = [&]() {
        Result r = OK;
        // The multisampled scene is resolved into the scene texture that the passes read, and the
        // window's depth surface is bound with it.
        if (render->IsFloatTargetMultiSample() && render->GetMultiSampleLevel() > 0) {
            if (!t.scene || !t.multiSampleScene) return;
            r = t.scene->GetSurfaceLevel(0, &sceneSurface);
            if (Succeeded(r)) r = device->StretchRect(t.multiSampleScene, nullptr, sceneSurface, nullptr, TEXF_NONE);
            if (Failed(r)) {
                QelLogPrintf(u"[QelHDR::Apply] StretchRect Error (%d)", int32_t(r));
                return;
            }
            r = device->SetRenderTarget(0, sceneSurface);
            if (Failed(r)) {
                QelLogPrintf(u"[QelHDR::Apply] SetRenderTarget Error (%d)", int32_t(r));
                return;
            }
            r = device->SetDepthStencilSurface(window->GetDepthSurface());
            if (Failed(r)) {
                QelLogPrintf(u"[QelHDR::Apply] SetDepthStencilSurface Error (%d)", int32_t(r));
                return;
            }
        }
        QelWorld* world = render->GetCurrentWorld();
        QelTerrainSceneMgr* terrain = world ? world->GetTerrainSceneMgr() : nullptr;
        if (!terrain) {
            QelLogPrintf(u"[QelHDR::Apply] pTerrainSceneMgr is null");
            return;
        }
        // Tuning and the debug view work only in the zone's developer mode.
        const bool tuning = terrain->m_bDeveloperMode != 0;
        if (tuning) TuneWithKeys(terrain);
        // A glare type outside 0 to 11 is clamped. The definition is copied only when the index
        // changes; if the library is unavailable the index still updates and the old copy stays.
        const int32_t glare = std::clamp<int32_t>(terrain->GetGlareType(), 0, kGlareKinds - 1);
        if (glare != m_nGlareIndex) {
            if (const QelGlareDef* def = GetGlareDef(glare)) m_GlareDef = *def;
            m_nGlareIndex = glare;
        }

        fx->SetFloat(fx->GetParameterByName(nullptr, "g_fMiddleGray"), terrain->GetMiddleGray());
        fx->SetFloat(fx->GetParameterByName(nullptr, "g_fLuminanceLerp"), terrain->GetLuminanceBlend());
        fx->SetFloat(fx->GetParameterByName(nullptr, "g_fBloomScale"), terrain->GetBloomScale());
        fx->SetFloat(fx->GetParameterByName(nullptr, "g_fStarScale"), terrain->GetStarScale());
        const uint32_t colour = terrain->GetHDRColour();
        // For 0x00FF8000 the tint is (1, 128/255 ≈ 0.502, 0, 1).
        const Vector4 tint{float((colour >> 16) & 0xff) / 255.0f, float((colour >> 8) & 0xff) / 255.0f,
                           float(colour & 0xff) / 255.0f, 1.0f};
        fx->SetVector(fx->GetParameterByName(nullptr, "g_vApplyHDRColor"), &tint);
        fx->SetBool(fx->GetParameterByName(nullptr, "g_bEnableToneMap"), m_bToneMap != 0);
        // The blend states are set to a known start before the passes; the end step sets the same
        // values.
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        device->SetRenderState(RS_ALPHATESTENABLE, 0);

        // Only this step stops the frame on failure; the luminance steps below do not.
        r = SceneToSceneScaled();
        if (Failed(r)) {
            QelLogPrintf(u"[QelHDR::Apply] SceneToSceneScaled Error (%d)", int32_t(r));
            return;
        }
        // Without tone mapping the luminance maps are not redrawn, but adaptation still runs on
        // the old average.
        if (m_bToneMap) MeasureLuminance();
        m_bMeasured = 0;
        CalculateAdaptation();
        struct Step {
            Result (QelHDR::*run)();
            const char16_t* failure;
        };
        // The order is required: each step reads what the previous one wrote (bright pass, star
        // source, bloom source, then blooms and stars).
        const Step steps[5] = {
            {&QelHDR::SceneScaledToBrightPass, u"[QelHDR::Apply] SceneScaledToBrightPass Error (%d)"},
            {&QelHDR::BrightPassToStarSource, u"[QelHDR::Apply] BrightPassToStarSource Error (%d)"},
            {&QelHDR::StarSourceToBloomSource, u"[QelHDR::Apply] StarSourceToBloomSource Error (%d)"},
            {&QelHDR::RenderBloom, u"[QelHDR::Apply] RenderBloom Error (%d)"},
            {&QelHDR::RenderStar, u"[QelHDR::Apply] RenderStar Error (%d)"},
        };
        for (const Step& step : steps) {
            r = (this->*step.run)();
            // The first failing step logs and ends the frame before the final pass, so the back
            // buffer gets no HDR image that frame.
            if (Failed(r)) {
                QelLogPrintf(plat::RuntimeFormat(step.failure), int32_t(r));
                return;
            }
        }

        r = fx->SetTechnique("FinalScenePass");
        if (Failed(r)) {
            QelLogPrintf(u"[QelHDR::Apply] SetTechnique FinalScenePass Error (%d)", int32_t(r));
            return;
        }
        // The composite goes into the default window's colour surface.
        device->SetRenderTarget(0, window->GetColorSurface());
        // Texture slots are fixed: 0 scene, 1 bloom, 2 star, 3 adapted luminance. The samplers
        // below match them: point for the scene and luminance, linear for bloom and star.
        Texture* sources[4] = {t.scene, t.bloom[0], t.star[0], t.adaptedCurrent};
        for (int i = 0; i < 4; ++i) {
            // A missing source ends the frame before the final draw.
            if (!sources[i]) return;
            SetSource(fx, i, sources[i]);
        }
        SetPointSampler(device, 0, false);
        SetLinearSampler(device, 1);
        SetLinearSampler(device, 2);
        SetPointSampler(device, 3, false);
        uint32_t passes = 0;
        r = fx->Begin(&passes, 0);
        if (Failed(r)) {
            QelLogPrintf(u"[QelHDR::Apply] Fx Begin Error (%d)", int32_t(r));
            return;
        }
        for (uint32_t p = 0; p < passes; ++p) {
            fx->BeginPass(p);
            fx->CommitChanges();
            DrawFullScreenQuad(0.0f, 0.0f, 1.0f, 1.0f);
            fx->EndPass();
        }
        fx->End();

        if (tuning) {
            // The toggle flips on every frame Shift+F1 is held; the 100 ms sleep slows that.
            if (KeyDown(plat::VK_F1) && KeyDown(plat::VK_LSHIFT)) {
                g_debugView = !g_debugView;
                plat::Sleep(100);
            }
            if (g_debugView) DrawDebugView(fx);
        }
    };
    run();

    // The end step, whatever stopped the frame.
    for (uint32_t stage = 0; stage < 4; ++stage) device->SetTexture(stage, nullptr);
    // Unbinds the effect's four sources so no chain target stays bound. The scene surface
    // reference taken in the multisampled path is released here.
    for (int i = 0; i < 4; ++i) SetSource(fx, i, nullptr);
    if (sceneSurface) sceneSurface->Release();
    // Leaves scissoring and blending off and the blend factors at source alpha / inverse source
    // alpha, whatever step stopped the frame.
    device->SetRenderState(RS_SCISSORTESTENABLE, 0);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
}
