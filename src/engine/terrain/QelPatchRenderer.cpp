/*
 * Picks and drives how one terrain patch is drawn, using either a splatting drawer or a colour-map
 * drawer. Each has a fixed-function and a shader variant, chosen once in the constructor from the
 * device caps. SetUp loads the splat data and colour textures, builds a shade grid from them, then
 * applies the mode; Prepare reapplies the mode only when it changes, and Draw sends each pass to
 * the current drawer. The shade grid is read back from mip level 1 of a texture and guarded by
 * m_Lock, because GetShadeRow and GetShade read it. Free helpers fill the point-light shader
 * block, draw the lake, and derive companion texture names.
 */
#include "engine/terrain/QelPatchRenderer.h"

#include <cmath>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelSplattingRenderer.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/Device.h"

using namespace plat::d3d;

namespace {

// Shaders need pixel shader 2.0; the game kind also wants four texture stages.
bool DeviceHasShaders() {
    // Without a renderer instance this reports no shader support, so the constructor falls back to
    // fixed-function drawers.
    const QelRender* render = QelRender::GetInstance();
    return render && render->HasPixelShader2();
}

// Returns 0 when there is no renderer, which fails the four-stage test for the game kind.
uint32_t DeviceTextureStages() {
    const QelRender* render = QelRender::GetInstance();
    return render ? render->GetCaps().MaxSimultaneousTextures : 0;
}

// The camera of the pass the world is drawing (the drawers reach it the way the patch does:
// the pass value carries it).
QelCamera* PassCamera(uintptr_t pass) { return reinterpret_cast<QelCamera*>(pass); }

}  // namespace

// Packs two flags as bits: the normal-map flag adds 1 and shadow mode 3 adds 2, so both together
// give pass 3 and neither gives 0.
int32_t QelTerrainGamePass() {
    const QelRender* render = QelRender::GetInstance();
    if (!render) return 0;
    return (render->m_bNormalMap ? 1 : 0) + (render->m_nShadowMode == 3 ? 2 : 0);
}

// Replaces everything from the last dot, so "grass.dds" becomes "grass_ns.dds"; a name without a
// dot comes back unchanged.
MoString QelNormalSpecularName(const MoString& name) {
    const size_t dot = name.rfind(u'.');
    if (dot == MoString::npos) return name;
    return name.substr(0, dot) + u"_ns.dds";
}

// Cuts at the last underscore, not the dot, so "zone_01_c.dds" becomes "zone_01_nsmap.dds"; a name
// without an underscore comes back unchanged.
MoString QelColorMapCompanionName(const MoString& name) {
    const size_t cut = name.rfind(u'_');
    if (cut == MoString::npos) return name;
    return name.substr(0, cut) + u"_nsmap.dds";
}

// ---- Shared shader blocks -----------------------------------------------------------------------

void QelSetTerrainPointLights(QelShaderData* shader, const QelLightList* pointLights, const QelLightList* rangeLights) {
    // Fills at most eight slots in this order: the sun light, then up to five point lights, then
    // range lights until the slots run out. Option 0 only zeroes the count.
    const QelRender* render = QelRender::GetInstance();
    if (!shader || !render) return;
    const int32_t mode = render->m_nPointLightOption;
    if (mode == 0) {
        if (shader->HasParam(QelSP::PointLightCount)) shader->SetInt(QelSP::PointLightCount, 0);
        return;
    }
    // With the sun in slot 0 and five point lights in slots 1 to 5, only slots 6 and 7 remain for
    // range lights.
    constexpr uint32_t kSlots = 8;
    constexpr uint32_t kMaxPointLights = 5;
    plat::d3dx::Vector4 position[kSlots]{}, diffuse[kSlots]{}, ambient[kSlots]{}, atten[kSlots]{}, frame[kSlots]{};
    uint32_t count = 0;
    if (render->m_bSunPointLight) {
        const auto& p = render->m_vSunPointLightPos;
        const auto& c = render->m_SunPointLightColour;
        // The sun puts w = 0 in its position where other lights carry their range, and its
        // attenuation and frame entries stay zero.
        position[0] = {p.x, p.y, p.z, 0.0f};
        diffuse[0] = {c[0], c[1], c[2], 1.0f};
        ambient[0] = diffuse[0];
        count = 1;
    }
    auto take = [&](const QelLight* light) {
        position[count] = {light->position.x, light->position.y, light->position.z, light->range};
        diffuse[count] = {light->colour[0], light->colour[1], light->colour[2], 1.0f};
        ambient[count] = {light->colourBlocks[0][0], light->colourBlocks[0][1], light->colourBlocks[0][2], 1.0f};
        atten[count] = {light->channelSelector[0], light->channelSelector[1], light->channelSelector[2],
                        light->channelSelector[3]};
        frame[count] = {light->atlasRect[0], light->atlasRect[1], light->atlasRect[2], light->atlasRect[3]};
        ++count;
    };
    if (pointLights) {
        uint32_t taken = 0;
        for (const QelLight* light : *pointLights) {
            // Both limits are checked before taking, so a sixth point light is dropped even when
            // slots are free.
            if (count >= kSlots || taken >= kMaxPointLights) break;
            // Null entries are skipped and do not count toward the five.
            if (!light) continue;
            take(light);
            ++taken;
        }
    }
    if (rangeLights)
        for (const QelLight* light : *rangeLights) {
            if (count >= kSlots) break;
            if (light) take(light);
        }
    if (shader->HasParam(QelSP::PointLightCount)) {
        // The light manager's switch also empties its collections.
        const QelLightMgr* lights = QelLightMgr::GetInstance();
        // A disabled light manager makes the shader see zero lights, yet the arrays below are
        // still uploaded with the real count.
        const uint32_t shown = lights && !lights->IsEnabled() ? 0 : count;
        // Option 1 sends the count as an int, option 2 in the x of a vector, and higher options in
        // its y.
        if (mode == 1)
            shader->SetInt(QelSP::PointLightCount, int32_t(shown));
        else if (mode == 2)
            shader->SetVector2(QelSP::PointLightCount, float(shown), 0.0f);
        else
            shader->SetVector2(QelSP::PointLightCount, 0.0f, float(shown));
    }
    // With no lights no array is uploaded; only the count set above tells the shader there are
    // none.
    if (count == 0) return;
    shader->SetVectorArray(QelSP::PointLightPos, position, count);
    shader->SetVectorArray(QelSP::PointLightDiffuse, diffuse, count);
    shader->SetVectorArray(QelSP::PointLightAmbient, ambient, count);
    // Options 3 and up also bind the frame texture and send the attenuation and frame arrays.
    if (mode >= 3) {
        if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) {
            const QelRscHandle<QelShaderTxtr> frameTex = shaders->LoadTxtr(u"PLFrame.ncdds");
            shader->SetTexture(QelSP::PLFrameTex, frameTex ? frameTex->GetTexture() : nullptr);
        }
        shader->SetVectorArray(QelSP::PointLightAtten, atten, count);
        shader->SetVectorArray(QelSP::PointLightEnableFrame, frame, count);
    }
}

// Uses the TerrainLakePos technique of the terrain shader and returns quietly if the shader,
// effect or device is missing. End runs only after Begin succeeded.
void QelDrawTerrainLake(uint32_t vertexCount, uint32_t triangleCount) {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    QelShaderData* shader = shaders ? shaders->FindShader(QelCamera::kTerrainShader) : nullptr;
    if (!shader || !shader->GetFX() || !device) return;
    if (!shader->SetTechnique("TerrainLakePos") || !shader->Begin()) return;
    if (shader->BeginPass(0)) {
        // The water's height and alpha slope come from the world's extra scene manager.
        const QelRender* render = QelRender::GetInstance();
        const QelWorld* world = render ? render->GetCurrentWorld() : nullptr;
        // Without a world or extra scene manager the lake parameters are not set, but the draw
        // still happens.
        if (const QelExtSceneMgr* ext = world ? world->GetExtSceneMgr() : nullptr) {
            plat::d3dx::Effect* fx = shader->GetFX();
            fx->SetFloat(fx->GetParameterByName(nullptr, "fLakeHeight"), ext->GetWaterHeight());
            fx->SetFloat(fx->GetParameterByName(nullptr, "fLakeAlphaSlope"), ext->m_fLakeAlphaSlope);
        }
        shader->CommitChanges();
        device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
        shader->EndPass();
    }
    shader->End();
}

// ---- Colour-map drawers -------------------------------------------------------------------------

void QelColorMapRenderer::BeginState() {
    // Makes stage 0 use texture coordinate set 0 and turns texture transforms off on stages 0 and
    // 1.
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    device->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
}

// Turns blending and transforms off again so the draws that follow don't inherit this drawer's
// state.
void QelColorMapRenderer::EndState() {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
}

// After this the fixed-function Draw binds a null texture and the shader Draw draws nothing.
void QelColorMapRenderer::Release() {
    m_spColor.Reset();
    m_spNormal.Reset();
}

// The pass value is ignored. Stage 0 outputs the texture colour alone with alpha disabled and
// blending off.
void QelColorMapRenderer::Draw(uintptr_t, uint32_t vertexCount, uint32_t triangleCount) {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    BeginState();
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    device->SetTexture(0, m_spColor ? m_spColor->GetTexture() : nullptr);
    device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
    EndState();
}

void QelColorMapRendererFX::BeginState() {
    if (Device* device = QelRender::GetD3DDevice()) device->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

// The pass value carries the camera. Nothing is drawn without a colour texture, device or camera;
// technique 1 is begun with the game pass index.
void QelColorMapRendererFX::Draw(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) {
    Device* device = QelRender::GetD3DDevice();
    QelCamera* camera = PassCamera(pass);
    if (!m_spColor || !device || !camera) return;
    QelShaderData* shader = camera->BeginTerrainTechnique(1, QelTerrainGamePass());
    if (!shader) return;
    QelSetTerrainPointLights(shader, m_pOwner->GetPointLights(), m_pOwner->GetRangeLights());
    shader->SetTexture(QelSP::DiffuseMap0, m_spColor->GetTexture());
    const QelRender* render = QelRender::GetInstance();
    // The normal/specular map is bound only when normal mapping is on and the shader has the
    // parameter; if the handle is empty, null is bound.
    if (render && render->m_bNormalMap && shader->HasParam(QelSP::NormSpecMap0))
        shader->SetTexture(QelSP::NormSpecMap0, m_spNormal ? m_spNormal->GetTexture() : nullptr);
    shader->CommitChanges();
    device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
}

void QelColorMapRendererFX::DrawLake(uintptr_t, uint32_t vertexCount, uint32_t triangleCount) {
    // The lake is drawn only when a colour texture is loaded.
    if (m_spColor) QelDrawTerrainLake(vertexCount, triangleCount);
}

// ---- Patch renderer -----------------------------------------------------------------------------

QelPatchRenderer::QelPatchRenderer(Kind kind) : m_bEdit(kind == kEdit ? 1 : 0) {
    // Shader drawers need pixel shader 2.0, and the game kind also needs four texture stages. A
    // ps2.0 device with two stages gives shaders to the edit kind and fixed-function drawers to
    // the game kind.
    const bool shaders = DeviceHasShaders() && (m_bEdit || DeviceTextureStages() >= 4);
    if (shaders) {
        m_pSplatting = std::make_unique<QelSplattingRendererFX>(this);
        m_pColorMap = std::make_unique<QelColorMapRendererFX>(this);
    } else {
        m_pSplatting = std::make_unique<QelSplattingRenderer>(this);
        m_pColorMap = std::make_unique<QelColorMapRenderer>(this);
    }
    // Only the splatting drawer is told about edit mode.
    m_pSplatting->SetEdit(m_bEdit != 0);
}

QelPatchRenderer::~QelPatchRenderer() = default;

bool QelPatchRenderer::IsSplattingCurrent() const { return m_pCurrent == Current::kSplatting; }
bool QelPatchRenderer::IsColorMapCurrent() const { return m_pCurrent == Current::kColorMap; }

void QelPatchRenderer::LoadColorTextures() {
    QelTerrainTxtrMgr* textures = QelTerrainTxtrMgr::GetInstance();
    // Needs a colour drawer, the texture manager and a non-empty nameB; otherwise the current
    // textures are kept.
    if (!m_pColorMap || !textures || m_SplatInfo.nameB.empty()) return;
    bool gridMissing;
    {
        QelAutoLock lock(m_Lock, kLockSite, 738);
        // The grid is checked under the lock because the shade readers may run alongside.
        gridMissing = m_ShadeRows.empty();
    }
    // The first load goes to system memory when textures live in the default pool: the
    // shade grid is read back from it.
    const bool systemMemory = QelRender::IsDefaultPoolTexture() && gridMissing;
    m_pColorMap->SetColorTexture(textures->LoadTxtr(m_SplatInfo.nameB, systemMemory));
    // The companion normal/specular map is loaded with the same memory choice, so
    // CollectTotalMapColorInfo can move both to video memory.
    m_pColorMap->SetNormalTexture(textures->LoadTxtr(QelColorMapCompanionName(m_SplatInfo.nameB), systemMemory));
}

void QelPatchRenderer::ReloadColorTextures() {
    LoadColorTextures();
    // The colour map becomes current even if loading kept old textures or found none.
    m_pCurrent = Current::kColorMap;
}

// Modes 0 and 2 select splatting and modes 1 and 3 reload the colour textures. Mode 4 frees the
// colour textures but still selects the colour map. Any other value leaves the current drawer
// unchanged.
void QelPatchRenderer::ApplyMode(int32_t mode) {
    switch (mode) {
        case 0:
        case 2: m_pCurrent = Current::kSplatting; break;
        case 1:
        case 3: ReloadColorTextures(); break;
        case 4:
            if (m_pColorMap) m_pColorMap->Release();
            m_pCurrent = Current::kColorMap;
            break;
        default: break;
    }
}

void QelPatchRenderer::Prepare(int32_t mode) {
    // Applies on the first call or on a change only, so repeated Prepare(1) loads the colour
    // textures once.
    if (m_pCurrent == Current::kNone || mode != m_nMode) ApplyMode(mode);
    m_nMode = mode;
}

// The order matters: the splat data and the game kind's colour textures must be loaded before the
// shade grid is read from them, and the mode is applied last.
bool QelPatchRenderer::SetUp() {
    if (m_pSplatting) m_pSplatting->LoadVM(m_SplatInfo);
    if (!m_bEdit) LoadColorTextures();
    CollectTotalMapColorInfo();
    ApplyMode(m_nMode);
    m_bActive = 1;
    return true;
}

void QelPatchRenderer::ReleaseDevice() {
    if (m_pSplatting) m_pSplatting->Release();
    if (m_pColorMap) m_pColorMap->Release();
    // Draw and DrawLake do nothing until SetUp runs again.
    m_bActive = 0;
}

void QelPatchRenderer::Draw(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) {
    if (m_bActive && m_pCurrent != Current::kNone) {
        const QelCamera* camera = PassCamera(pass);
        // The colour map draws when it is current, or for a camera whose value is 1 even while
        // splatting is current.
        if (m_pColorMap && (m_pCurrent == Current::kColorMap || (camera && camera->GetValue() == 1)))
            m_pColorMap->Draw(pass, vertexCount, triangleCount);
        else if (m_pSplatting)
            m_pSplatting->Draw(pass, vertexCount, triangleCount);
    }
    // The light lists are cleared after every call, even when nothing was drawn, so they must be
    // set again before each Draw.
    m_pPointLights = nullptr;
    m_pRangeLights = nullptr;
}

// The triangle count comes first here and is passed on in the drawers' order. The camera value
// plays no part in choosing the lake drawer.
void QelPatchRenderer::DrawLake(uint32_t triangleCount, uintptr_t pass, uint32_t vertexCount) {
    if (!m_bActive || m_pCurrent == Current::kNone) return;
    if (m_pCurrent == Current::kColorMap && m_pColorMap)
        m_pColorMap->DrawLake(pass, vertexCount, triangleCount);
    else if (m_pSplatting)
        m_pSplatting->DrawLake(pass, vertexCount, triangleCount);
}

void QelPatchRenderer::SetColorTexture(const QelRscHandle<QelTerrainTxtr>& texture) {
    if (m_pColorMap) m_pColorMap->SetColorTexture(texture);
}

std::vector<uint8_t> QelPatchRenderer::GetShadeRow(uint32_t row) {
    QelAutoLock lock(m_Lock, kLockSite, 738);
    // Returns a copy, or an empty row when the row is out of range or before the grid exists.
    return row < m_ShadeRows.size() ? m_ShadeRows[row] : std::vector<uint8_t>{};
}

uint8_t QelPatchRenderer::GetShade(const QelPatch* patch, float x, float z) {
    // A null patch or zone gives kNoShade; otherwise the lookup runs under the lock.
    if (!patch || !patch->GetZone()) return kNoShade;
    QelAutoLock lock(m_Lock, kLockSite, 738);
    return ShadeHeld(*patch->GetZone().GetPtr(), x, z);
}

// Builds the grid once. The edit kind reads the splatting light map, the game kind its colour
// texture; only 2D textures qualify.
void QelPatchRenderer::CollectTotalMapColorInfo() {
    QelRender* render = QelRender::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    if (!m_pColorMap || !device) return;
    {
        QelAutoLock lock(m_Lock, kLockSite, 738);
        if (!m_ShadeRows.empty()) return;
    }
    BaseTexture* base = nullptr;
    QelRscHandle<QelTerrainTxtr> source;
    if (m_bEdit) {
        base = m_pSplatting ? m_pSplatting->GetLightMapTexture() : nullptr;
    } else {
        source = m_pColorMap->GetColorTexture();
        base = source ? source->GetTexture() : nullptr;
    }
    if (!base || base->GetType() != RTYPE_TEXTURE) return;
    Texture* texture = static_cast<Texture*>(base);
    SurfaceDesc top{};
    if (Failed(texture->GetLevelDesc(0, &top))) return;
    // Half the top level matches mip level 1, so a 512x256 texture gives a 256x128 grid, capped at
    // 65535 per side.
    const uint16_t width = uint16_t(std::min<uint32_t>(top.Width / 2, 0xffff));
    const uint16_t height = uint16_t(std::min<uint32_t>(top.Height / 2, 0xffff));
    {
        QelAutoLock lock(m_Lock, kLockSite, 738);
        m_nShadeWidth = width;
        m_nShadeHeight = height;
        // The grid is filled with 255 and marked not ready. If a later step fails it stays that
        // way, and because the rows are no longer empty it is never rebuilt.
        m_ShadeRows.assign(height, std::vector<uint8_t>(width, 255));
        m_bShadeReady = 0;
    }
    Surface* level1 = nullptr;
    Result r = texture->GetSurfaceLevel(1, &level1);
    if (Failed(r) || !level1) {
        QelLogPrintf(u"QelPatchRenderer::CollectTotalMapColorInfo() (%d)", int32_t(r));
        return;
    }
    Texture* copy = nullptr;
    // Level 1 is copied into a system-memory A8R8G8B8 texture so the CPU can lock and read it.
    r = device->CreateTexture(width, height, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &copy, nullptr);
    if (Failed(r) || !copy) {
        QelLogPrintf(u"QelPatchRenderer::CollectTotalMapColorInfo() QelCreateTexture Failed (%d)", int32_t(r));
        SafeRelease(level1);
        return;
    }
    Surface* target = nullptr;
    r = copy->GetSurfaceLevel(0, &target);
    if (Failed(r) || !target) {
        QelLogPrintf(u"QelPatchRenderer::CollectTotalMapColorInfo() lpDstTex->GetSurfaceLevel Failed (%d)", int32_t(r));
        SafeRelease(level1);
        SafeRelease(copy);
        return;
    }
    {
        std::unique_ptr<QelAutoLock> deviceLock;
        // The device lock is held around the copy only, and only when a renderer exists.
        if (render) deviceLock = std::make_unique<QelAutoLock>(render->GetDeviceLock(), kLockSite, __LINE__);
        r = plat::d3dx::LoadSurfaceFromSurface(target, nullptr, nullptr, level1, nullptr, nullptr,
                                               plat::d3dx::FILTER_NONE, 0);
    }
    if (Failed(r)) {
        QelLogPrintf(u"QelPatchRenderer::CollectTotalMapColorInfo() D3DXLoadSurfaceFromSurface Failed (%d)",
                     int32_t(r));
        SafeRelease(target);
        SafeRelease(level1);
        SafeRelease(copy);
        return;
    }
    LockedRect locked{};
    if (!Failed(copy->LockRect(0, &locked, nullptr, LOCK_READONLY)) && locked.pBits) {
        const uint8_t* bytes = static_cast<const uint8_t*>(locked.pBits);
        // A8R8G8B8 pixels lie in memory as blue, green, red, alpha, so the edit kind reads blue
        // (byte 0) and the game kind alpha (byte 3).
        const size_t channel = m_bEdit ? 0 : 3;
        QelAutoLock lock(m_Lock, kLockSite, 738);
        for (uint32_t row = 0; row < height; ++row) {
            // Rows step by the locked pitch, which can be wider than width * 4.
            const uint8_t* pixel = bytes + size_t(row) * size_t(locked.Pitch);
            for (uint32_t column = 0; column < width; ++column) m_ShadeRows[row][column] = pixel[column * 4 + channel];
        }
        m_bShadeReady = 1;
        copy->UnlockRect(0);
    }
    SafeRelease(target);
    SafeRelease(level1);
    SafeRelease(copy);
    // A texture read back in system memory goes to video memory now.
    if (source && source->IsSystemMemory()) source->ConvertSystemtoVideo();
    if (const QelRscHandle<QelTerrainTxtr>& normal = m_pColorMap->GetNormalTexture();
        normal && normal->IsSystemMemory())
        normal->ConvertSystemtoVideo();
}
