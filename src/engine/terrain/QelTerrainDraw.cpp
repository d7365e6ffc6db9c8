// The terrain's drawing: the patches through the fixed-function path or the terrain effect,
// the terrain marks, the end of the view-blocker fade, and the zone's environment handed to
// the renderer and the light manager.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/camera/QelCamera.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "platform/render/Device.h"

using namespace plat::d3d;
using plat::d3dx::Vector3;
using plat::d3dx::Vector4;

namespace {

// The shader manager's declarations of the terrain and of the terrain marks.
constexpr size_t kTerrainDeclaration = 4;
constexpr size_t kTerrainMarkDeclaration = 5;
// The decals' and foot marks' fixed-function vertex: a position and one texture set.
constexpr uint32_t kMarkFormat = FVF_XYZ | FVF_TEX1;
// The view-blocker fade's see-through level, and the object kind of trees.
constexpr uint16_t kBlockerLevel = 70;
constexpr int32_t kTreeKind = 14;

// 1 / (end - start) with a range of 1 where the two are equal: the constants stay finite.
float InverseRange(float start, float end) {
    // Example: a start of 100 and an end of 500 give 1 / 400 = 0.0025. Equal ends give 1, so the
    // shaders' fog and fade terms stay finite.
    const float range = end - start;
    return 1.0f / (range == 0.0f ? 1.0f : range);
}

// Unpacks an ARGB word into an RGBA vector in 0..1. For example, 0x80FF4000 gives (1, 64/255 ≈
// 0.251, 0, 128/255 ≈ 0.502). The alpha needs no mask because a 32-bit shift by 24 leaves only the
// top byte.
Vector4 FogColourVector(uint32_t argb) {
    return {float((argb >> 16) & 0xff) / 255.0f, float((argb >> 8) & 0xff) / 255.0f, float(argb & 0xff) / 255.0f,
            float(argb >> 24) / 255.0f};
}

uint32_t FogChannel(float value) {
    if (value <= 0.0f) return 0;
    if (value >= 1.0f) return 255;
    return uint32_t(0.5f + 255.0f * value);
}

void SetNamedVector(plat::d3dx::Effect* effect, const char* name, const Vector4& value) {
    // The parameter is looked up by name on every call with no parent handle, so the name has to
    // match a top-level parameter of the effect.
    effect->SetVector(effect->GetParameterByName(nullptr, name), &value);
}

void SetNamedMatrix(plat::d3dx::Effect* effect, const char* name, const plat::d3dx::Matrix& value) {
    effect->SetMatrix(effect->GetParameterByName(nullptr, name), &value);
}

// The world is the identity, so the product is view × projection. This matches the identity world
// transform that Render puts on the device for the fixed-function path.
plat::d3dx::Matrix WorldViewProjection(QelCamera* camera) {
    plat::d3dx::Matrix world, view, wvp;
    plat::d3dx::MatrixIdentity(&world);
    camera->GetViewMatrix(&view);
    const plat::d3dx::Matrix& projection = camera->GetProjMatrix();
    plat::d3dx::MatrixMultiply(&wvp, &world, &view);
    plat::d3dx::MatrixMultiply(&wvp, &wvp, &projection);
    return wvp;
}

}  // namespace

std::unique_ptr<QelPatchRenderer> QelTerrainSceneMgr::CreatePatchRenderer() const {
    // The mode is fixed when the renderer is built; a later change of m_bEditMode does not reach a
    // renderer made before it.
    return std::make_unique<QelPatchRenderer>(m_bEditMode ? QelPatchRenderer::kEdit : QelPatchRenderer::kGame);
}

// Orders the visible patches front to back by the squared horizontal (x, z) distance from the sort
// reference to each box's centre, ignoring height. For example, a reference at x 0, z 0 and a
// centre at x 30, z 40 give a key of 2500. The returned reference is to m_DrawPatches, which the
// next call rebuilds.
const std::vector<QelPatch*>& QelTerrainSceneMgr::SortVisiblePatches() {
    const Vector3& from = GetSortReference();
    auto distance = [&from](const QelPatch* patch) {
        QelAABB box;
        patch->CopyBoundBox(&box);
        const Vector3& n = box.GetMin();
        const Vector3& x = box.GetMax();
        const float dx = (n.x + x.x) * 0.5f - from.x;
        const float dz = (n.z + x.z) * 0.5f - from.z;
        const float d = dx * dx + dz * dz;
        // A damaged box sorts last: a NaN key would break the sort's ordering.
        return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
    };
    // Each patch's distance is worked out once, not at every comparison of the sort. Equal
    // distances keep the visible set's order (the place breaks ties), and the keys' storage is
    // kept from frame to frame: a frame's sort allocates nothing.
    m_DrawOrder.clear();
    uint32_t sequence = 0;
    // Null entries and entities that are not patches are skipped, so the sequence counts patches
    // only.
    for (QelEntity* entity : m_VisiblePatchEntities)
        if (entity && entity->GetType() == QelPatch::kEntityKind) {
            QelPatch* patch = static_cast<QelPatch*>(entity);
            m_DrawOrder.push_back({distance(patch), sequence++, patch});
        }
    // std::sort is not stable, so the sequence is what keeps equal distances in their visible
    // order. Replacing NaN with infinity keeps this comparison a strict weak ordering.
    std::sort(m_DrawOrder.begin(), m_DrawOrder.end(), [](const DrawOrderKey& a, const DrawOrderKey& b) {
        if (a.distance < b.distance) return true;
        if (b.distance < a.distance) return false;
        return a.sequence < b.sequence;
    });
    m_DrawPatches.clear();
    for (const DrawOrderKey& key : m_DrawOrder) m_DrawPatches.push_back(key.patch);
    return m_DrawPatches;
}

// The pass value carries a camera pointer as an integer; Render and the draw paths turn the camera
// back into the same kind of value for QelPatch::Apply.
void QelTerrainSceneMgr::RenderVisible(uintptr_t pass) { Render(reinterpret_cast<QelCamera*>(pass)); }

// Base states are set even when the camera is missing or not drawing; the early return only skips
// the drawing and the closing states.
void QelTerrainSceneMgr::Render(QelCamera* camera) {
    Device* device = QelRender::GetD3DDevice();
    // An inactive manager or a missing device changes no state at all.
    if (!m_bActive || !device) return;
    plat::d3dx::Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    device->SetTransform(TS_WORLD, &identity);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_CULLMODE, CULL_CCW);
    device->SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    device->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    device->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    device->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    device->SetSamplerState(0, SAMP_ADDRESSW, TADDRESS_CLAMP);
    // Stage 0 multiplies the texture by the vertex colour with alpha off, so the patches draw
    // opaque.
    device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    const uint32_t fill = m_bWireframe ? FILL_WIREFRAME : FILL_SOLID;
    device->SetRenderState(RS_FILLMODE, fill);
    if (!camera || !camera->GetDrawFlag()) return;
    if (!m_bHideTerrain) {
        QelShaderMgr* shaders = QelShaderMgr::GetInstance();
        // The effect path runs only when the terrain shader exists and has an effect; otherwise
        // the patches take the fixed-function path.
        const QelShaderData* shader = shaders ? shaders->FindShader(QelCamera::kTerrainShader) : nullptr;
        if (shader && shader->GetFX())
            DrawTerrainShader(camera);
        else
            DrawTerrainFixed(camera);
    }
    // The fill mode is set again after the terrain draw, so the debug grid and later drawing get
    // the wireframe choice whatever the draw paths left.
    device->SetRenderState(RS_FILLMODE, fill);
    device->SetRenderState(RS_LIGHTING, 1);
    // The layer grids are blended over the terrain. SortVisiblePatches rebuilds the order again
    // here, once per call.
    if (m_bDebugPatches || m_bDebugPatches2) {
        device->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        for (QelPatch* patch : SortVisiblePatches()) patch->DrawLayerGrid();
    }
    // These are the states later drawing starts from: stage 0 multiplies the current colour and
    // alpha by the texture, with wrap addressing and lighting on.
    device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_CURRENT);
    device->SetTextureStageState(0, TSS_COLORARG2, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_CURRENT);
    device->SetTextureStageState(0, TSS_ALPHAARG2, TA_TEXTURE);
    device->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    device->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    device->SetRenderState(RS_LIGHTING, 1);
}

// The vertex and pixel shaders are cleared, so the device's fixed pipeline and fixed fog apply to
// the patches and the marks. Fog is turned off again at the end.
void QelTerrainSceneMgr::DrawTerrainFixed(QelCamera* camera) {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetRenderState(RS_FOGENABLE, 1);
    // Stages 0 and 1 are set up the same way, each multiplying its texture into the running colour
    // and alpha.
    for (uint32_t sampler = 0; sampler < 2; ++sampler) {
        device->SetSamplerState(sampler, SAMP_MINFILTER, TEXF_LINEAR);
        device->SetSamplerState(sampler, SAMP_MAGFILTER, TEXF_LINEAR);
        device->SetSamplerState(sampler, SAMP_ADDRESSU, TADDRESS_CLAMP);
        device->SetSamplerState(sampler, SAMP_ADDRESSV, TADDRESS_CLAMP);
        device->SetSamplerState(sampler, SAMP_ADDRESSW, TADDRESS_CLAMP);
        device->SetTextureStageState(sampler, TSS_COLOROP, TOP_MODULATE);
        device->SetTextureStageState(sampler, TSS_COLORARG1, TA_TEXTURE);
        device->SetTextureStageState(sampler, TSS_COLORARG2, TA_CURRENT);
        device->SetTextureStageState(sampler, TSS_ALPHAOP, TOP_MODULATE);
        device->SetTextureStageState(sampler, TSS_ALPHAARG1, TA_TEXTURE);
        device->SetTextureStageState(sampler, TSS_ALPHAARG2, TA_CURRENT);
    }
    // The patch vertex format must be set before the patches draw; the marks below switch to
    // kMarkFormat, so the patches come first.
    device->SetFVF(QelPatch::kVertexFormat);
    for (QelPatch* patch : SortVisiblePatches()) {
        patch->Apply(reinterpret_cast<uintptr_t>(camera));
        if (m_bEditMode) patch->DrawOBB();
    }
    // The marks draw with the depth test off, so they overlay everything drawn before them. Their
    // alpha is the texture alpha times the texture factor. The depth test is turned back on
    // afterwards.
    if (!m_Decals.empty() || !m_FootMarks.empty()) {
        device->SetRenderState(RS_ZENABLE, 0);
        device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        device->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        device->SetTextureStageState(0, TSS_ALPHAARG2, TA_TFACTOR);
        device->SetFVF(kMarkFormat);
        for (QelDecal* decal : m_Decals)
            if (decal) decal->Draw();
        for (QelFootMark* mark : m_FootMarks)
            if (mark) mark->Draw();
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        device->SetRenderState(RS_ZENABLE, 1);
    }
    device->SetRenderState(RS_FOGENABLE, 0);
}

// There are two modes. The clip-plane pass sets only the matrices and draws the patches without
// fog constants or the camera's terrain-shader setup. The normal pass also sets fog, turns the
// renderer's fog off and draws between InitTerrainShader and EndTerrainShader.
void QelTerrainSceneMgr::DrawTerrainShader(QelCamera* camera) {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    QelRender* render = QelRender::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    plat::d3dx::Effect* effect = shaders ? shaders->FindShaderEffect(QelCamera::kTerrainShader) : nullptr;
    if (!effect || !render || !device) return;
    const std::vector<QelPatch*>& patches = SortVisiblePatches();
    // With no visible patches, no effect parameter or device state is touched.
    if (patches.empty()) return;
    const uintptr_t pass = reinterpret_cast<uintptr_t>(camera);
    const plat::d3dx::Matrix wvp = WorldViewProjection(camera);
    if (m_bClipPlanePass) {
        SetNamedMatrix(effect, "matWVP", wvp);
        SetNamedMatrix(effect, "matWV", camera->GetView());
        device->SetVertexDeclaration(shaders->GetDeclaration(kTerrainDeclaration));
        for (QelPatch* patch : patches) patch->Apply(pass);
        return;
    }
    const float start = render->GetFogStart();
    const float end = render->GetFogEnd();
    // vFogParam.x = end / (end - start) and y = -1 / (end - start), so x + y·d = (end - d) / (end
    // - start), which is 1 at start and 0 at end. For example, start 100, end 500 and d 300 give
    // 1.25 - 0.75 = 0.5.
    const float inverse = InverseRange(start, end);
    SetNamedVector(effect, "vFogColor", FogColourVector(render->GetFogColor()));
    // The z component carries the camera's collect far distance; w is 0.
    SetNamedVector(effect, "vFogParam", {end * inverse, -inverse, camera->GetCollectFarDistance(), 0.0f});
    // The renderer's fog is turned off while the effect gets its own fog constants.
    render->SetFogEnable(false);
    SetNamedMatrix(effect, "matWVP", wvp);
    device->SetVertexDeclaration(shaders->GetDeclaration(kTerrainDeclaration));
    // EndTerrainShader runs even when InitTerrainShader fails and no patch is drawn.
    if (camera->InitTerrainShader())
        for (QelPatch* patch : patches) patch->Apply(pass);
    camera->EndTerrainShader();
    if (m_bEditMode)
        for (QelPatch* patch : patches) patch->DrawOBB();
}

// Draws the marks through the effect's TerrainMark technique: pass 0 draws the decals and pass 1
// the foot marks. Depth writes are off, while depth testing is not touched, and culling is off.
// The early returns come before any state change; after drawing, blending is turned off and depth
// writes and CCW culling are restored.
void QelTerrainSceneMgr::DrawTerrainMarks() {
    if (m_Decals.empty() && m_FootMarks.empty()) return;
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    QelRender* render = QelRender::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    plat::d3dx::Effect* effect = shaders ? shaders->FindShaderEffect(QelCamera::kTerrainShader) : nullptr;
    if (!effect || !render || !device) return;
    if (plat::d3d::Failed(effect->SetTechnique("TerrainMark"))) return;
    device->SetVertexDeclaration(shaders->GetDeclaration(kTerrainMarkDeclaration));
    device->SetRenderState(RS_ZWRITEENABLE, 0);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    const float start = render->GetFogStart();
    const float end = render->GetFogEnd();
    const float inverse = InverseRange(start, end);
    const float fade = InverseRange(m_fMarkFadeBottom, m_fMarkFadeTop);
    SetNamedVector(effect, "vFogColor", FogColourVector(render->GetFogColor()));
    // vFogParam.z = -bottom / (top - bottom) and w = 1 / (top - bottom), so z + w·v = (v - bottom)
    // / (top - bottom). For example, bottom 10, top 30 and v 20 give 0.5.
    SetNamedVector(effect, "vFogParam", {end * inverse, -inverse, -m_fMarkFadeBottom * fade, fade});
    uint32_t passes = 0;
    // The reported pass count is not read. A failed BeginPass skips only that pass's marks, and
    // End runs whenever Begin succeeded.
    if (!plat::d3d::Failed(effect->Begin(&passes, 0))) {
        if (!plat::d3d::Failed(effect->BeginPass(0))) {
            for (QelDecal* decal : m_Decals)
                if (decal) decal->DrawShader(effect);
            effect->EndPass();
        }
        if (!plat::d3d::Failed(effect->BeginPass(1))) {
            for (QelFootMark* mark : m_FootMarks)
                if (mark) mark->DrawShader(effect);
            effect->EndPass();
        }
        effect->End();
    }
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_ZWRITEENABLE, 1);
    device->SetRenderState(RS_CULLMODE, CULL_CCW);
}

// Undoes last frame's fading: trees are made solid through the tree renderer and other nodes get
// draw setting 0. The list is cleared even when fading is off.
void QelTerrainSceneMgr::RestoreViewBlockers() {
    if (m_bFadeBlockers) {
        Dendra::CDendraRenderer* trees = FadingTrees();
        for (QelSceneNode* node : m_ViewBlockers) {
            if (!node) continue;
            // Trees fade through the tree renderer, their instances solid again here.
            if (static_cast<QelPatchSceneNode*>(node)->m_nObjKind == kTreeKind) {
                if (trees) SetTreeSeeThrough(trees, node, false);
                continue;
            }
            node->SetDrawSettingRecursive(0, kBlockerLevel);
        }
    }
    m_ViewBlockers.clear();
}

// Copies the zone's lighting, material, fog and distances into the renderer, the sun light and
// this manager. The emissive colour is raised by 0.3 per channel and the specular power is fixed
// at 30.
void QelTerrainSceneMgr::ApplyZoneEnvironment() {
    QelRender* render = QelRender::GetInstance();
    if (!m_spZone || !render) return;
    const QelTZone& zone = *m_spZone.GetPtr();
    render->SetGlobalAmbient1(zone.m_GlobalAmbient[0], zone.m_GlobalAmbient[1], zone.m_GlobalAmbient[2],
                              zone.m_GlobalAmbient[3]);
    QelLightMgr* lights = QelLightMgr::GetInstance();
    if (lights) {
        QelLight& sun = lights->GetSunLight();
        // The sun's ambient colour, current and base, is its first two colour blocks.
        std::copy(zone.m_SunAmbient.begin(), zone.m_SunAmbient.end(), sun.colourBlocks[0]);
        std::copy(zone.m_SunAmbient.begin(), zone.m_SunAmbient.end(), sun.colourBlocks[1]);
        std::copy(zone.m_SunDiffuse.begin(), zone.m_SunDiffuse.end(), sun.colour);
        std::copy(zone.m_SunDiffuse.begin(), zone.m_SunDiffuse.end(), sun.baseColour);
    }
    Material material = render->GetMaterial();
    material.Diffuse = {zone.m_MaterialDiffuse[0], zone.m_MaterialDiffuse[1], zone.m_MaterialDiffuse[2],
                        zone.m_MaterialDiffuse[3]};
    material.Ambient = {zone.m_MaterialAmbient[0], zone.m_MaterialAmbient[1], zone.m_MaterialAmbient[2],
                        zone.m_MaterialAmbient[3]};
    material.Emissive = {zone.m_MaterialEmissive[0] + 0.3f, zone.m_MaterialEmissive[1] + 0.3f,
                         zone.m_MaterialEmissive[2] + 0.3f, 0.0f};
    material.Power = 30.0f;
    render->SetMaterial(material);

    float fog[4];
    // Fog channels are capped at 1 but not raised from below. FogChannel turns negative values
    // into 0, while the light manager's colour scale receives them as they are.
    for (int i = 0; i < 4; ++i) fog[i] = std::min(zone.m_FogColour[size_t(i)], 1.0f);
    if (lights) lights->SetColourScale(fog[0], fog[1], fog[2]);
    // Packs the channels as ARGB. For example, (r 1, g 0.5, b 0, a 1) gives 0xFFFF8000, since 0.5
    // × 255 + 0.5 rounds down to 128 = 0x80.
    const uint32_t word = (FogChannel(fog[3]) << 24) | (FogChannel(fog[0]) << 16) | (FogChannel(fog[1]) << 8) |
                          FogChannel(fog[2]);
    render->SetFogColor(word);
    // The same word also goes to the device's fixed-function fog.
    if (Device* device = QelRender::GetD3DDevice()) device->SetRenderState(RS_FOGCOLOR, word);
    render->SetFogStart(zone.m_fFogStart);
    // In edit mode a zone fog end of 0 becomes 1500; in the game a 0 end is kept, and InverseRange
    // keeps the range finite.
    render->SetFogEnd(zone.m_fFogEnd == 0.0f && m_bEditMode ? 1500.0f : zone.m_fFogEnd);
    render->m_fFogValue3 = zone.m_fEnvValue3;
    render->m_fFogValue4 = zone.m_fEnvValue4;
    m_fPatchFarDist = zone.m_fEnvValue5;
    m_fObjectFarDist = zone.m_fEnvValue6;
    m_fZoneObjectFarDist = zone.m_fEnvValue6;
    ApplySkyScale();
    // The mark fade top and bottom feed vFogParam.z and w in DrawTerrainMarks.
    m_fMarkFadeTop = zone.m_fEnvValue8;
    m_fMarkFadeBottom = zone.m_fEnvValue9;
}

