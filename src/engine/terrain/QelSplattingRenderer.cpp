/*
 * Loads and draws a near patch's ground layers in two ways. The fixed-function kind loads each
 * layer's textures and turns alpha map C into per-layer blend textures once. Its Draw then lays
 * layer 0 opaque, blends each later layer over it and may multiply by texture A. The shader kind
 * keeps C and hands layers, alpha map and light map to the terrain effect on each draw. Draw does
 * nothing until LoadVM has set m_bLoaded; Release drops the textures and clears the flag.
 */
#include "engine/terrain/QelSplattingRenderer.h"

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/Device.h"

using namespace plat::d3d;

namespace {

// An empty name or a missing manager answers an empty handle, which callers test as false.
QelRscHandle<QelTerrainTxtr> LoadTerrainTexture(const MoString& name) {
    QelTerrainTxtrMgr* textures = QelTerrainTxtrMgr::GetInstance();
    if (!textures || name.empty()) return {};
    return textures->LoadTxtr(name, false);
}

// Placeholder used for a missing diffuse texture or a missing texture B.
QelRscHandle<QelMeshTxtr> LoadNullTexture() {
    QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance();
    return textures ? textures->LoadTxtr(u"null.bmp", false) : QelRscHandle<QelMeshTxtr>{};
}

// Scales stage 0's texture coordinates by repeat in u and v, so a repeat of 4 tiles the ground
// texture four times where the coordinates run from 0 to 1.
void SetTextureMatrix(Device* device, float repeat) {
    plat::d3dx::Matrix m;
    plat::d3dx::MatrixScaling(&m, repeat, repeat, 1.0f);
    device->SetTransform(TS_TEXTURE0, &m);
}

// Level 0 of a texture copied into a system-memory A8R8G8B8 texture of the same size, under
// the device lock; null when it cannot be read.
Texture* ReadableCopy(Device* device, Texture* source, SurfaceDesc* desc) {
    // desc is filled for the caller as well; MakeBlendTextures sizes the blend textures from it. A
    // zero width or height yields null.
    if (Failed(source->GetLevelDesc(0, desc)) || desc->Width == 0 || desc->Height == 0) return nullptr;
    Texture* copy = nullptr;
    if (Failed(device->CreateTexture(desc->Width, desc->Height, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &copy, nullptr)) ||
        !copy)
        return nullptr;
    Surface* from = nullptr;
    Surface* to = nullptr;
    // r carries the first failure forward, and the conversion is tried only when both surfaces
    // were obtained.
    Result r = source->GetSurfaceLevel(0, &from);
    if (!Failed(r)) r = copy->GetSurfaceLevel(0, &to);
    if (!Failed(r)) {
        QelRender* render = QelRender::GetInstance();
        // The device lock is held only for the surface copy, and only when a QelRender instance
        // exists.
        std::unique_ptr<QelAutoLock> lock;
        if (render) lock = std::make_unique<QelAutoLock>(render->GetDeviceLock(), __FILE__, __LINE__);
        r = plat::d3dx::LoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, plat::d3dx::FILTER_NONE,
                                               0);
    }
    // Both surfaces are released on every path; the copy is returned only if every step succeeded.
    SafeRelease(from);
    SafeRelease(to);
    if (Failed(r)) SafeRelease(copy);
    return copy;
}

}  // namespace

// ---- Fixed-function kind ----------------------------------------------------------------------

QelSplattingRenderer::~QelSplattingRenderer() {
    // Blend textures are raw device textures made by MakeBlendTextures, so they are released by
    // hand here.
    m_bLoaded = 0;
    for (LayerTextures& layer : m_Layers) SafeRelease(layer.blend);
}

BaseTexture* QelSplattingRenderer::DeviceTexture(const QelRscHandle<QelTerrainTxtr>& handle) {
    return handle ? handle->GetTexture() : nullptr;
}

// Texture A serves as the light map; the result is null when A is not loaded.
BaseTexture* QelSplattingRenderer::GetLightMapTexture() const { return DeviceTexture(m_spTextureA); }

void QelSplattingRenderer::LoadLayerTextures(bool fallBack) {
    // Only the first DrawnLayers() entries are loaded. A layer with an empty texture name keeps
    // whatever handles it already had.
    for (uint32_t i = 0; i < DrawnLayers(); ++i) {
        LayerTextures& layer = m_Layers[i];
        const MoString& name = m_SplatInfo.layers[i].texture;
        if (name.empty()) continue;
        layer.diffuse = LoadTerrainTexture(name);
        // Only the fixed-function kind passes fallBack. A missing diffuse is then logged and
        // replaced by null.bmp, which Draw's diffuse lambda uses when diffuse is empty.
        if (!layer.diffuse && fallBack) {
            QelLogWriteError(u"QelLib::QelSplattingRenderer::LoadVM", 469, u"spDiffuseTexture == NULL SetTexture NULL.bmp");
            layer.fallback = LoadNullTexture();
        }
        // The normal-specular texture is derived from the diffuse name and is loaded even when the
        // diffuse load failed.
        layer.normalSpecular = LoadTerrainTexture(QelNormalSpecularName(name));
    }
}

void QelSplattingRenderer::MakeBlendTextures() {
    Device* device = QelRender::GetD3DDevice();
    BaseTexture* base = DeviceTexture(m_spTextureC);
    // Needs a plain 2D texture. With no alpha map, or another resource type, the blend textures
    // are left untouched.
    if (!device || !base || base->GetType() != RTYPE_TEXTURE) return;
    SurfaceDesc desc{};
    Texture* copy = ReadableCopy(device, static_cast<Texture*>(base), &desc);
    if (!copy) return;
    LockedRect from{};
    if (Failed(copy->LockRect(0, &from, nullptr, LOCK_READONLY)) || !from.pBits) {
        SafeRelease(copy);
        return;
    }
    // Layer k takes the alpha map's red, green or blue (bytes 2, 1 and 0 of a pixel).
    for (uint32_t k = 1; k < DrawnLayers(); ++k) {
        LayerTextures& layer = m_Layers[k];
        // The previous blend texture is released first, so reloading does not leak. If creation
        // then fails, the layer gets no new blend texture.
        SafeRelease(layer.blend);
        Texture* blend = nullptr;
        if (Failed(device->CreateTexture(desc.Width, desc.Height, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &blend, nullptr)) ||
            !blend)
            continue;
        LockedRect to{};
        if (!Failed(blend->LockRect(0, &to, nullptr, 0)) && to.pBits) {
            const size_t channel = 3 - k;
            for (uint32_t row = 0; row < desc.Height; ++row) {
                // Rows are stepped by each lock's Pitch rather than Width x 4, because rows may be
                // padded.
                const uint8_t* in = static_cast<const uint8_t*>(from.pBits) + size_t(row) * size_t(from.Pitch);
                uint8_t* out = static_cast<uint8_t*>(to.pBits) + size_t(row) * size_t(to.Pitch);
                for (uint32_t column = 0; column < desc.Width; ++column) {
                    // Colour is white so the layer's diffuse colour passes through unchanged and
                    // only alpha carries the weight. For example, an alpha-map red of 200 gives
                    // layer 1 an alpha of 200, about 78% of layer 1 over what lies beneath.
                    out[column * 4 + 0] = 255;
                    out[column * 4 + 1] = 255;
                    out[column * 4 + 2] = 255;
                    out[column * 4 + 3] = in[column * 4 + channel];
                }
            }
            blend->UnlockRect(0);
        }
        layer.blend = blend;
    }
    copy->UnlockRect(0);
    SafeRelease(copy);
}

bool QelSplattingRenderer::LoadVM(const QelSplatInfo& info) {
    if (m_nLayerCount > kMaxLayerCount) return false;
    m_SplatInfo = info;
    m_nLayerCount = info.layerCount;
    LoadLayerTextures(true);
    if (!m_SplatInfo.nameA.empty()) m_spTextureA = LoadTerrainTexture(m_SplatInfo.nameA);
    if (!m_SplatInfo.nameB.empty()) m_spTextureB = LoadTerrainTexture(m_SplatInfo.nameB);
    // When texture B is missing, null.bmp is held in m_spFallbackB; the fixed-function Draw here
    // reads neither B nor the fallback.
    if (!m_spTextureB) m_spFallbackB = LoadNullTexture();
    // The alpha map is read once into the layers' blend textures.
    if (!m_SplatInfo.nameC.empty()) {
        m_spTextureC = LoadTerrainTexture(m_SplatInfo.nameC);
        MakeBlendTextures();
        // C is dropped once the blend textures exist, so this kind keeps no handle to the alpha
        // map.
        m_spTextureC.Reset();
    }
    m_bLoaded = 1;
    return true;
}

void QelSplattingRenderer::Release() {
    // All kMaxLayers slots are cleared, not only the drawn ones, so layers left from an earlier,
    // larger load are freed too.
    for (uint32_t i = 0; i < QelSplatInfo::kMaxLayers; ++i) {
        LayerTextures& layer = m_Layers[i];
        layer.diffuse.Reset();
        layer.normalSpecular.Reset();
        layer.fallback.Reset();
        SafeRelease(layer.blend);
    }
    m_spTextureA.Reset();
    m_spTextureB.Reset();
    m_spFallbackB.Reset();
    m_nLayerCount = 0;
    m_bLoaded = 0;
}

void QelSplattingRenderer::BeginState() {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    // Stage 0 reads coordinate set 0 through a 2D texture transform, so SetTextureMatrix tiles the
    // ground textures. Stage 1 has no transform, so its blend texture is never scaled.
    device->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    device->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
}

void QelSplattingRenderer::EndState() {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    // Restores the less-than depth test that Draw relaxes to less-or-equal.
    device->SetRenderState(RS_ZFUNC, CMP_LESS);
    device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
}

void QelSplattingRenderer::Draw(uintptr_t, uint32_t vertexCount, uint32_t triangleCount) {
    Device* device = QelRender::GetD3DDevice();
    if (!m_bLoaded || m_nLayerCount > kMaxLayerCount || !device) return;
    auto diffuse = [this](uint32_t i) -> BaseTexture* {
        const LayerTextures& layer = m_Layers[i];
        if (layer.diffuse) return layer.diffuse->GetTexture();
        return layer.fallback ? layer.fallback->GetTexture() : nullptr;
    };
    auto draw = [&] { device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount); };

    BeginState();
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    // Each later pass redraws the same triangles, so less-or-equal lets fragments at equal depth
    // pass.
    device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    auto stageZero = [&] {
        device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        device->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    };
    stageZero();
    device->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    device->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    // Layer 0 is drawn opaque with no blend texture. With zero layers, the pass draws with a null
    // texture.
    device->SetTexture(0, DrawnLayers() > 0 ? diffuse(0) : nullptr);
    device->SetTexture(1, nullptr);
    // The matrix is set again only when a layer's repeat changes. For example, repeats 8, 8, 4 set
    // it for layer 0 and layer 2 only.
    uint32_t lastRepeat = m_SplatInfo.layers[0].repeat;
    SetTextureMatrix(device, float(lastRepeat));
    draw();

    // Each later layer gives diffuse x a + below x (1 - a). Stage 1 passes stage 0's colour
    // through and takes a from the layer's blend texture.
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    stageZero();
    device->SetTextureStageState(1, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(1, TSS_COLORARG1, TA_CURRENT);
    device->SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG1);
    device->SetTextureStageState(1, TSS_ALPHAARG1, TA_TEXTURE);
    // Stage 1 reads the blend texture over the whole patch: its own coordinates.
    device->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    for (uint32_t k = 1; k < DrawnLayers(); ++k) {
        const uint32_t repeat = m_SplatInfo.layers[k].repeat;
        if (repeat != lastRepeat) {
            SetTextureMatrix(device, float(repeat));
            lastRepeat = repeat;
        }
        device->SetTexture(0, diffuse(k));
        device->SetTexture(1, m_Layers[k].blend);
        draw();
    }

    const QelRender* render = QelRender::GetInstance();
    // Runs only when A is loaded and the render's light-map display is on. DESTCOLOR x source + 0
    // multiplies the laid ground by A, which is clamped and not scaled by any repeat.
    if (m_spTextureA && render && render->m_bLightMapDisplay) {
        device->SetRenderState(RS_SRCBLEND, BLEND_DESTCOLOR);
        device->SetRenderState(RS_DESTBLEND, BLEND_ZERO);
        device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
        device->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
        device->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
        device->SetTexture(0, m_spTextureA->GetTexture());
        device->SetTexture(1, nullptr);
        device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        device->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
        // Stage 1 is switched off so a leftover blend texture's alpha cannot affect the multiply
        // pass.
        device->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
        device->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
        draw();
    }
    EndState();
}

// ---- Shader kind ------------------------------------------------------------------------------

QelSplattingRendererFX::~QelSplattingRendererFX() { m_spTextureC.Reset(); }

// Unlike the fixed-function kind, this load does no count check, uses no null.bmp fallback and
// keeps alpha map C for the effect. In edit mode B is not loaded here, because SetSplatTextures
// then binds A as the light map.
bool QelSplattingRendererFX::LoadVM(const QelSplatInfo& info) {
    m_SplatInfo = info;
    m_nLayerCount = info.layerCount;
    LoadLayerTextures(false);
    if (!m_SplatInfo.nameA.empty()) m_spTextureA = LoadTerrainTexture(m_SplatInfo.nameA);
    if (!m_SplatInfo.nameC.empty()) m_spTextureC = LoadTerrainTexture(m_SplatInfo.nameC);
    if (!m_bEdit && !m_SplatInfo.nameB.empty()) m_spTextureB = LoadTerrainTexture(m_SplatInfo.nameB);
    m_bLoaded = 1;
    return true;
}

void QelSplattingRendererFX::Release() {
    // Drops the handles only this kind holds, then everything the base kind holds.
    m_spTextureC.Reset();
    m_spWhite.Reset();
    QelSplattingRenderer::Release();
}

void QelSplattingRendererFX::BeginState() {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    // Stages 0 to 3 each read their own coordinate set without a transform; tiling comes from
    // RenderParameter in the effect.
    for (uint32_t stage = 0; stage < 4; ++stage) {
        device->SetTextureStageState(stage, TSS_TEXCOORDINDEX, stage);
        device->SetTextureStageState(stage, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    }
}

void QelSplattingRendererFX::EndState() {
    if (Device* device = QelRender::GetD3DDevice()) device->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

bool QelSplattingRendererFX::SetSplatTextures(QelShaderData* shader, uint32_t layerCount) {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    // Fails without an effect, without alpha map C, or when the terrain shader is not registered.
    if (!shader || !m_spTextureC || !shaders || !shaders->FindShader(QelCamera::kTerrainShader)) return false;
    float repeat[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Slots past the layer count keep a repeat of 1.
    const uint32_t count = layerCount < 4 ? layerCount : 4;
    for (uint32_t i = 0; i < count; ++i) {
        repeat[i] = float(m_SplatInfo.layers[i].repeat);
        const int32_t diffuseSlot = QelSP::DiffuseMap0 + int32_t(i);
        // A missing diffuse parameter fails the whole setup, except for layer 2, whose texture is
        // set even without the parameter.
        if (!shader->HasParam(diffuseSlot) && i != 2) return false;
        shader->SetTexture(diffuseSlot, DeviceTexture(m_Layers[i].diffuse));
        const int32_t normalSlot = QelSP::NormSpecMap0 + int32_t(i);
        if (shader->HasParam(normalSlot)) shader->SetTexture(normalSlot, DeviceTexture(m_Layers[i].normalSpecular));
    }
    if (!shader->HasParam(QelSP::RenderParameter) || !shader->HasParam(QelSP::AlphaMap)) return false;
    // For example, three layers with repeats 8, 4 and 2 give (8, 4, 2, 1).
    shader->SetVector(QelSP::RenderParameter, {repeat[0], repeat[1], repeat[2], repeat[3]});
    shader->SetTexture(QelSP::AlphaMap, m_spTextureC->GetTexture());
    // Without a LightMap parameter the setup still succeeds, just without a light map.
    if (!shader->HasParam(QelSP::LightMap)) return true;
    if (m_bEdit) {
        shader->SetTexture(QelSP::LightMap, DeviceTexture(m_spTextureA));
        return true;
    }
    // Outside edit mode, B is loaded on first use if LoadVM did not get it. Failing that, a white
    // texture from the shader manager is bound; it is loaded once and kept in m_spWhite.
    if (!m_spTextureB && !m_SplatInfo.nameB.empty()) m_spTextureB = LoadTerrainTexture(m_SplatInfo.nameB);
    if (m_spTextureB && m_spTextureB->GetTexture()) {
        shader->SetTexture(QelSP::LightMap, m_spTextureB->GetTexture());
    } else {
        if (!m_spWhite) m_spWhite = shaders->LoadTxtr(u"White.dds");
        shader->SetTexture(QelSP::LightMap, m_spWhite ? m_spWhite->GetTexture() : nullptr);
    }
    return true;
}

void QelSplattingRendererFX::Draw(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) {
    Device* device = QelRender::GetD3DDevice();
    const QelRender* render = QelRender::GetInstance();
    // For this kind, pass carries the camera.
    QelCamera* camera = reinterpret_cast<QelCamera*>(pass);
    if (!device || !render || !camera) return;
    int32_t number = 0;
    if (m_bEdit) {
        // In edit mode the technique number is 4 with a light map shown and 5 otherwise, plus 2
        // when the second edit display is on, giving 4, 5, 6 or 7.
        number = m_spTextureA && render->m_bLightMapDisplay ? 4 : 5;
        if (render->m_bEditDisplay2) number += 2;
    } else {
        number = QelTerrainGamePass();
    }
    QelShaderData* shader = camera->BeginTerrainTechnique(2, number);
    if (!shader) return;
    QelSetTerrainPointLights(shader, m_pOwner ? m_pOwner->GetPointLights() : nullptr,
                             m_pOwner ? m_pOwner->GetRangeLights() : nullptr);
    // A failed texture setup skips the draw after the technique has begun and the lights are set.
    if (!SetSplatTextures(shader, DrawnLayers())) return;
    shader->CommitChanges();
    device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
}

void QelSplattingRendererFX::DrawLake(uintptr_t, uint32_t vertexCount, uint32_t triangleCount) {
    QelDrawTerrainLake(vertexCount, triangleCount);
}
