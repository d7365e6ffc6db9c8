/*
 * Direct3D 9 render interface for the forest. It turns the render settings into shader defines,
 * loads standard, depth and shadow techniques for each geometry kind, and binds each named
 * constant to one technique's standard shaders. It then uploads fog, light, camera and shadow
 * values for each frame. It also creates shadow-map render targets and overlay quads, gives base
 * trees their texture search paths and standard techniques, and drives the wind and the
 * per-instance fade cache. InitGraphics, which calls LoadShaders, must run before the upload
 * methods, since the constants they write are bound there.
 */
#include "vegetation/render/CForestRI.h"

#include <cmath>
#include <cstring>

#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/Memory.h"
#include "vegetation/forest/CForestInstance.h"
#include "vegetation/render/DX9.h"

namespace Dendra {

using namespace plat::d3d;

namespace {

// Indexed by EConstant; LoadShaders looks names up by constant, so this order must match the enum.
const char* const c_apConstantNames[CForestRI::NUM_CONSTANTS] = {
    "g_mModelViewProj", "g_mCameraFacingMatrix", "g_vTreePosAndScale", "g_vTreeRotation", "g_vLodProfile",
    "g_vMaterialAmbient", "g_vMaterialDiffuse", "g_vMaterialSpecular", "g_vMaterialEmissive",
    "g_vMaterialTransmission", "g_vMaterialExtras", "g_vLightDir", "g_vFogParams", "g_vFogColor", "g_vCameraAngles",
    "g_vCameraPosition", "g_vCameraDirection", "g_vWindDir", "g_vWindTimes", "g_vWindDistances", "g_vWindLeaves",
    "g_vWindGust", "g_vWindGustHints", "g_vWindFrondRipple", "g_fNum360Images", "g_vCameraAzimuthTrig",
    "g_av360TexCoords", "g_vVertBillboardDimensions", "g_avBillboardTangents", "g_fHorzBillboardFade",
    "g_vHorzBillboardTexCoords", "g_vHorzBillboardDimensions", "samDiffuse", "g_vPickColorValue", "g_fGlobalAlpha",
};

// Kind indices of the technique table.
enum { K_BRANCHES = 0, K_FRONDS = 1, K_LEAF_CARDS = 2, K_LEAF_MESHES = 3, K_BILLBOARDS = 4 };

const char* const c_apShaderFiles[CForestRI::NUM_TECHNIQUE_KINDS] = {"Branch.hlsl", "Frond.hlsl", "LeafCard.hlsl",
                                                                     "LeafMesh.hlsl", "Billboard.hlsl"};
const char* const c_apEntries[CForestRI::NUM_TECHNIQUE_KINDS] = {"Branch", "Frond", "LeafCard", "LeafMesh",
                                                                 "Billboard"};

// Nulls the pointer after releasing it, so a second call releases nothing.
template <class T>
void ReleaseInterface(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Defines are kept as flat name/value pairs; a define without a value gets an empty string.
void AddDefine(CArray<CStrBuf256>& defines, const char* name, const char* value = "") {
    defines.push_back(CStrBuf256(name));
    defines.push_back(CStrBuf256(value));
}

void AddDefineInt(CArray<CStrBuf256>& defines, const char* name, int32_t value) {
    CStrBuf256 text;
    text.Format("%d", int(value));
    defines.push_back(CStrBuf256(name));
    defines.push_back(text);
}

}  // namespace

// ---- SDepthTexture ----

bool SDepthTexture::Create(int32_t width, int32_t height) {
    // A second call returns true and leaves the stored size alone. On any failure m_bCreated stays
    // false, so a later call tries again.
    if (m_bCreated) return true;
    m_nWidth = width;
    m_nHeight = height;
    Device* device = DX9::Device();
    if (!device ||
        Failed(device->CreateTexture(1, 1, 1, USAGE_RENDERTARGET, FMT_R5G6B5, POOL_DEFAULT, &m_pColorTexture, nullptr)) ||
        Failed(device->CreateTexture(uint32_t(width), uint32_t(height), 1, USAGE_DEPTHSTENCIL, FMT_D16, POOL_DEFAULT,
                                     &m_pDepthTexture, nullptr))) {
        CCore::SetError("Failed to create DirectX9 render target textures");
        return false;
    }
    if (Failed(m_pColorTexture->GetSurfaceLevel(0, &m_pColorSurface)) ||
        Failed(m_pDepthTexture->GetSurfaceLevel(0, &m_pDepthSurface))) {
        CCore::SetError("Failed to get DirectX9 surfaces");
        return false;
    }
    m_bCreated = true;
    return true;
}

// Surfaces are released before the textures they came from, and clearing the flag lets Create
// build again.
void SDepthTexture::Release() {
    ReleaseInterface(m_pColorSurface);
    ReleaseInterface(m_pDepthSurface);
    ReleaseInterface(m_pColorTexture);
    ReleaseInterface(m_pDepthTexture);
    ReleaseInterface(m_pSavedColor);
    ReleaseInterface(m_pSavedDepth);
    m_bCreated = false;
}

// ---- CForestRI ----

CForestRI::CForestRI() : m_mInstanceFades(10) {}

CForestRI::~CForestRI() {
    ClearBoundTextures();
    ResetCellCache();
    for (SDepthTexture& s : m_asShadowMaps) s.Release();
}

// Out-of-range constants give an empty string.
const char* CForestRI::ConstantName(EConstant c) { return c >= 0 && c < NUM_CONSTANTS ? c_apConstantNames[c] : ""; }

CTree* CForestRI::CreateTree() { return TrackedNew<CTreeRI>(); }

// Every call refills the shared m_apStandard array, so an earlier returned pointer sees the next
// call's contents; false nulls the billboard entry.
const CShaderTechniqueRI* const* CForestRI::StandardTechniques(bool withBillboards) {
    for (int k = 0; k < NUM_TECHNIQUE_KINDS; ++k) m_apStandard[k] = &m_acTechniques[k][TECH_STANDARD];
    // The tree's table runs branches, fronds, leaf cards, leaf meshes, billboards, as ours.
    if (!withBillboards) m_apStandard[KIND_BILLBOARDS] = nullptr;
    return m_apStandard;
}

bool CForestRI::SearchPathsOf(const CTreeRI* tree, CArray<CStrBuf256>& paths) const {
    const char* name = tree->GetName();
    size_t folder = 0;
    for (size_t i = 0; name[i]; ++i)
        if (name[i] == '/' || name[i] == '\\') folder = i + 1;
    CStrBuf256 path;
    path.Assign(std::string_view(name, folder));
    return paths.push_back(path);
}

bool CForestRI::InitGraphics() {
    // A shader failure returns before the fallback textures, shadow maps and overlay are made.
    InitCellSlots();
    if (!LoadShaders()) return false;
    static const uint32_t c_auiFallbacks[StMaterialInfo::NUM_TEXTURE_LAYERS] = {0xFFFFFFFF, 0x7F7FFFFF, 0xFFFFFFFF,
                                                                               0x00000000, 0x7F7FFFFF};
    // Each texture layer gets a one-colour fallback texture from the table above.
    for (int i = 0; i < StMaterialInfo::NUM_TEXTURE_LAYERS; ++i) m_acFallbackTextures[i].LoadColor(c_auiFallbacks[i]);
    bool ok = true;
    const int32_t resolution = m_sRenderInfo.m_nShadowMapResolution;
    // Shadow maps are made only for resolution 1 or more, and at most MAX_SHADOW_MAPS of them. A
    // failed map sets ok false without stopping the rest.
    if (resolution >= 1) {
        const int32_t count = m_sRenderInfo.m_nNumShadowMaps < MAX_SHADOW_MAPS ? m_sRenderInfo.m_nNumShadowMaps
                                                                              : int32_t(MAX_SHADOW_MAPS);
        for (int32_t i = 0; i < count; ++i)
            if (!m_asShadowMaps[i].Create(resolution, resolution)) {
                CCore::SetError("Failed to create %dx%d shadow buffer #%d of %d", int(resolution), int(resolution),
                                int(i), int(count));
                ok = false;
            }
    }
    // The overlay quads that would show the shadow maps in a corner of the screen.
    static const SVertexAttribDesc c_asOverlayFormat[] = {
        {VERTEX_ATTRIB_SEMANTIC_POS, VERTEX_ATTRIB_TYPE_FLOAT, 3},
        {VERTEX_ATTRIB_SEMANTIC_TEXCOORD0, VERTEX_ATTRIB_TYPE_FLOAT, 2},
        {VERTEX_ATTRIB_END, 0, 0},
    };
    // A restore builds the overlay again: the old buffer goes first.
    m_cOverlayGeometry.~CGeometryBufferRI();
    ::new (&m_cOverlayGeometry) CGeometryBufferRI();
    if (m_cOverlayGeometry.SetFormat(c_asOverlayFormat)) {
        for (int i = 0; i < MAX_SHADOW_MAPS; ++i) {
            // Map i gets a quad from x = a to x = b and y 0.015 to 0.315, with vertices x, y, 0,
            // u, v. Map 0 spans 0.97..0.77 and map 1 spans 0.755..0.555, so each quad sits 0.215
            // left of the last.
            const float a = 1.0f - (float(i + 2) * 0.015f + float(i) * 0.2f);
            const float b = 1.0f - (float(i + 1) * 0.215f + 0.015f);
            const float quad[4][5] = {{a, 0.015f, 0, 0, 0}, {a, 0.315f, 0, 0, 1}, {b, 0.015f, 0, 1, 0}, {b, 0.315f, 0, 1, 1}};
            m_cOverlayGeometry.AppendVertices(quad, 4);
        }
        // A format failure leaves the overlay empty without affecting the result.
        m_cOverlayGeometry.EndVertices();
    }
    return ok;
}

bool CForestRI::LoadShaders() {
    // Defines are rebuilt from the current settings on every load.
    m_aDefines.clear();
    m_aDefines.reserve(30);
    const CCoordSys& sys = CCoordSys::Current();
    const ForestRenderInfo& ri = m_sRenderInfo;
    AddDefine(m_aDefines, "DENDRA_DIRECTX9");
    AddDefine(m_aDefines, sys.IsLeftHanded() ? "DENDRA_LHCS" : "DENDRA_RHCS");
    // Y is up when the up axis has any y component.
    AddDefine(m_aDefines, std::fabs(sys.UpAxis().y) > 0.0f ? "DENDRA_Y_UP" : "DENDRA_Z_UP");
    AddDefine(m_aDefines, "DENDRA_WORLD_TRANSLATE");
    if (ri.m_nShadowMapResolution >= 1) {
        AddDefineInt(m_aDefines, "DENDRA_SHADOW_MAP_RES", ri.m_nShadowMapResolution);
        AddDefineInt(m_aDefines, "DENDRA_NUM_SHADOW_MAPS", ri.m_nNumShadowMaps);
    }
    AddDefine(m_aDefines, "DENDRA_SMOOTH_SHADOWS", ri.m_bSmoothShadows ? "true" : "false");
    AddDefineInt(m_aDefines, "DENDRA_MAX_BILLBOARD_IMAGES", ri.m_nMaxBillboardImages);
    if (ri.m_bZPrePass) AddDefine(m_aDefines, "DENDRA_Z_PREPASS");
    if (m_bDirectionalWind) AddDefine(m_aDefines, "DENDRA_DIRECTIONAL_WIND");
    if (ri.m_bFrondRippling) AddDefine(m_aDefines, "DENDRA_FROND_RIPPLING");
    if (ri.m_nMaxAnisotropy >= 1) AddDefineInt(m_aDefines, "DENDRA_MAX_ANISOTROPY", ri.m_nMaxAnisotropy);
    // Transparency mode 0 selects alpha testing.
    if (m_nTransparencyMode == 0) AddDefine(m_aDefines, "DENDRA_ALPHA_TESTING");
    if (ri.m_bHorzBillboardsActive) AddDefine(m_aDefines, "DENDRA_HORZ_BBS_ACTIVE");
    AddDefine(m_aDefines, "DENDRA_SPECULAR_LIGHTING", ri.m_bSpecularLighting ? "true" : "false");
    AddDefine(m_aDefines, "DENDRA_TRANSMISSION_LIGHTING", ri.m_bTransmissionLighting ? "true" : "false");
    AddDefine(m_aDefines, "DENDRA_AMBIENT_CONTRAST", ri.m_bAmbientContrast ? "true" : "false");
    AddDefine(m_aDefines, "DENDRA_DETAIL_TEXTURE", ri.m_bDetailTexture ? "true" : "false");
    AddDefine(m_aDefines, "DENDRA_DETAIL_NORMAL_MAPPING", ri.m_bDetailNormalMapping ? "true" : "false");

    // The loader takes every define before any technique loads.
    if (!m_cShaderLoader.Load(m_aDefines)) {
        CCore::SetError("CForestRI::LoadShaders, shader system failed to initialize");
        return false;
    }
    const CStrBuf256& folder = ri.m_strShaderPath;
    bool ok = true;
    auto load = [&](CShaderTechniqueRI& technique, const char* file, const char* entry, const char* suffix) {
        CStrBuf256 path, vertex, pixel;
        path.Format("%s%s", folder.c_str(), file);
        vertex.Format("%sVertex%s", entry, suffix);
        pixel.Format("%sPixel%s", entry, suffix);
        // Load is called before ok is read, so every technique loads even after an earlier
        // failure.
        ok = technique.Load(m_cShaderLoader, path.c_str(), vertex.c_str(), pixel.c_str()) && ok;
    };
    for (int k = 0; k < NUM_TECHNIQUE_KINDS; ++k) {
        // Loaded again after a reset: techniques not asked for this time hold nothing.
        for (auto& t : m_acTechniques[k]) t.Release();
        load(m_acTechniques[k][TECH_STANDARD], c_apShaderFiles[k], c_apEntries[k], "");
    }
    if (ri.m_bZPrePass)
        for (int k = 0; k < NUM_TECHNIQUE_KINDS; ++k)
            load(m_acTechniques[k][TECH_DEPTH], c_apShaderFiles[k], c_apEntries[k], "_Depth");
    // Shadow techniques are loaded only for the kinds before KIND_BILLBOARDS.
    if (ri.m_nShadowMapResolution >= 1)
        for (int k = 0; k < KIND_BILLBOARDS; ++k)
            load(m_acTechniques[k][TECH_SHADOW], c_apShaderFiles[k], c_apEntries[k], "_Shadow");
    load(m_cOverlayTechnique, "Overlay.hlsl", "Overlay", "");
    ok = m_cOverlaySampler.Init("samOverlay", m_cOverlayTechnique, SHADER_PIXEL) && ok;

    // Each constant in its technique and shaders, when its condition holds; one left out
    // writes nothing.
    struct SLookup {
        // kind picks the technique whose standard shaders resolve the name, shaders the stage
        // mask, and condition whether to bind at all.
        EConstant constant;
        int kind;
        int32_t shaders;
        bool condition;
    };
    const bool wind = m_bDirectionalWind;
    // Each constant is resolved in one technique's standard shaders only; the kind column chooses
    // which.
    const SLookup lookups[NUM_CONSTANTS] = {
        {C_MODELVIEWPROJ, K_BRANCHES, SHADER_VERTEX, true},
        {C_CAMERA_FACING, K_LEAF_CARDS, SHADER_VERTEX, true},
        {C_TREE_POS_SCALE, K_BRANCHES, SHADER_VERTEX, true},
        {C_TREE_ROTATION, K_BRANCHES, SHADER_VERTEX, true},
        {C_LOD_PROFILE, K_BRANCHES, SHADER_VERTEX, true},
        {C_MATERIAL_AMBIENT, K_FRONDS, SHADER_PIXEL, true},
        {C_MATERIAL_DIFFUSE, K_FRONDS, SHADER_PIXEL, true},
        {C_MATERIAL_SPECULAR, K_FRONDS, SHADER_PIXEL, ri.m_bSpecularLighting},
        {C_MATERIAL_EMISSIVE, K_FRONDS, SHADER_PIXEL, ri.m_bTransmissionLighting},
        {C_MATERIAL_TRANSMISSION, K_LEAF_CARDS, SHADER_BOTH, ri.m_bTransmissionLighting},
        {C_MATERIAL_EXTRAS, K_BRANCHES, SHADER_BOTH, true},
        {C_LIGHT_DIR, K_BRANCHES, SHADER_BOTH, true},
        {C_FOG_PARAMS, K_BRANCHES, SHADER_VERTEX, true},
        {C_FOG_COLOR, K_BRANCHES, SHADER_VERTEX, true},
        {C_CAMERA_ANGLES, K_BILLBOARDS, SHADER_VERTEX, true},
        {C_CAMERA_POSITION, K_BRANCHES, SHADER_VERTEX, true},
        {C_CAMERA_DIRECTION, K_BRANCHES, SHADER_BOTH, true},
        {C_WIND_DIR, K_FRONDS, SHADER_VERTEX, wind},
        {C_WIND_TIMES, K_FRONDS, SHADER_VERTEX, wind},
        {C_WIND_DISTANCES, K_FRONDS, SHADER_VERTEX, wind},
        {C_WIND_LEAVES, K_LEAF_CARDS, SHADER_VERTEX, wind},
        {C_WIND_GUST, K_FRONDS, SHADER_VERTEX, wind},
        {C_WIND_GUST_HINTS, K_FRONDS, SHADER_VERTEX, wind},
        {C_WIND_FROND_RIPPLE, K_FRONDS, SHADER_VERTEX, wind && ri.m_bFrondRippling},
        {C_NUM_360_IMAGES, K_BILLBOARDS, SHADER_VERTEX, true},
        {C_CAMERA_AZIMUTH_TRIG, K_BILLBOARDS, SHADER_VERTEX, true},
        {C_360_TEXCOORDS, K_BILLBOARDS, SHADER_VERTEX, true},
        {C_VERT_BB_DIMENSIONS, K_BILLBOARDS, SHADER_VERTEX, true},
        {C_BB_TANGENTS, K_BILLBOARDS, SHADER_VERTEX, true},
        {C_HORZ_BB_FADE, K_BILLBOARDS, SHADER_VERTEX, true},
        {C_HORZ_BB_TEXCOORDS, K_BILLBOARDS, SHADER_VERTEX, ri.m_bHorzBillboardsActive},
        {C_HORZ_BB_DIMENSIONS, K_BILLBOARDS, SHADER_VERTEX, ri.m_bHorzBillboardsActive},
        {C_SAMPLER_DIFFUSE, K_BRANCHES, SHADER_PIXEL, true},
        {C_PICK_COLOR, K_BRANCHES, SHADER_PIXEL, DX9::ShaderModel3()},
        {C_GLOBAL_ALPHA, K_BRANCHES, SHADER_PIXEL, true},
    };
    // The shadow constants and samplers have no names the shaders declare: with shadows on,
    // their writes fail as the frame's shadow step reports.
    for (CShaderConstantRI& c : m_acShadowConstants) {
        if (ri.m_nShadowMapResolution >= 1)
            c.SetUnnamed();
        else
            c.Reset();
    }
    for (const SLookup& l : lookups) {
        CShaderConstantRI& c = m_acConstants[l.constant];
        // Reset before Init, so a constant whose condition no longer holds after a reload keeps no
        // old binding.
        c.Reset();
        if (l.condition) c.Init(c_apConstantNames[l.constant], m_acTechniques[l.kind][TECH_STANDARD], l.shaders);
    }
    return ok;
}

void CForestRI::SetLightDirection(float x, float y, float z) {
    // An exactly equal direction leaves the change flag as it was.
    if (m_afLightDir[0] == x && m_afLightDir[1] == y && m_afLightDir[2] == z) return;
    m_afLightDir[0] = x;
    m_afLightDir[1] = y;
    m_afLightDir[2] = z;
    m_bLightDirChanged = true;
}

bool CForestRI::InitTreeGraphics(CTreeRI* tree) {
    // A null tree fails without setting an error.
    if (!tree) return false;
    CArray<CStrBuf256> paths;
    SearchPathsOf(tree, paths);
    if (!tree->InitGraphics(m_bLeafCardsAsQuads, paths, StandardTechniques(true))) {
        CCore::SetError("CForestRI::InitTreeGraphics, CTreeRI::InitGraphics call failed");
        return false;
    }
    // The billboard system is sized by the visible-cells hint and told whether horizontal
    // billboards are on.
    if (!tree->InitBillboardSystem(GetHint(HINT_MAX_NUM_VISIBLE_CELLS), m_sRenderInfo.m_bHorzBillboardsActive)) {
        CCore::SetError("CForestRI::InitTreeGraphics, CTreeRI::InitBillboardSystem call failed");
        return false;
    }
    return true;
}

bool CForestRI::ReplaceTree(CTreeRI* oldTree, CTreeRI* newTree, const char* extraTexturePath) {
    if (!ChangeTree(oldTree, newTree)) return false;
    // A new tree whose graphics are already set up is kept as it is. Otherwise it is given the
    // extra path after its own folder and no billboard technique, and no billboard system is set
    // up here.
    if (newTree->IsGraphicsInitialized()) return true;
    CArray<CStrBuf256> paths;
    SearchPathsOf(newTree, paths);
    if (extraTexturePath) paths.push_back(CStrBuf256(extraTexturePath));
    if (!newTree->InitGraphics(m_bLeafCardsAsQuads, paths, StandardTechniques(false))) {
        CCore::SetError("CForestRI::ReplaceTree, InitGraphics failed");
        return false;
    }
    return true;
}

void CForestRI::ClearBoundTextures() {
    for (CTextureRI& t : m_acBoundTextures) t.ReleaseTexture();
}

bool CForestRI::StartRender() {
    // Every upload is tried even after one fails; each failure sets its own error and makes the
    // result false.
    bool ok = true;
    if (!UploadShadowShaderConsts()) {
        CCore::SetError("CForestRI::StartRender() failed to set UploadShadowShaderConsts");
        ok = false;
    }
    const ForestRenderInfo& ri = m_sRenderInfo;
    // Fog goes up as end, end - start, -curve minimum and -1 / (curve max - curve min); start 100,
    // end 500 and curve 0..1 give 500, 400, 0, -1.
    if (!m_acConstants[C_FOG_PARAMS].Set4f(ri.m_fFogEnd, ri.m_fFogEnd - ri.m_fFogStart, -ri.m_fFogCurveMin,
                                           -1.0f / (ri.m_fFogCurveMax - ri.m_fFogCurveMin))) {
        CCore::SetError("CForestRI::StartRender() failed to set m_tFogParams.Set4f");
        ok = false;
    }
    if (!m_acConstants[C_FOG_COLOR].Set3fv(ri.m_afFogColor)) {
        CCore::SetError("CForestRI::StartRender() failed to set m_tFogColor.Set3fv");
        ok = false;
    }
    // The shaders receive the opposite of the stored light direction.
    const float light[3] = {-m_afLightDir[0], -m_afLightDir[1], -m_afLightDir[2]};
    if (!m_acConstants[C_LIGHT_DIR].Set3fv(light)) {
        CCore::SetError("CForestRI::StartRender() failed to set m_tLightDir.Set3fv");
        ok = false;
    }
    // Textures bound in the previous frame are forgotten at the start of each frame.
    ClearBoundTextures();
    return ok;
}

bool CForestRI::UploadShadowShaderConsts() {
    if (m_sRenderInfo.m_nShadowMapResolution < 1) return true;
    // The shadow constants are never looked up by name, so these writes fail.
    bool ok = m_acShadowConstants[2].Set1f(m_sRenderInfo.m_fShadowFarDistance);
    // Splits beyond the map count stay 1, and the split vector is written only for more than one
    // map.
    float splits[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t n = m_sRenderInfo.m_nNumShadowMaps;
    if (n > MAX_SHADOW_MAPS) n = MAX_SHADOW_MAPS;
    for (int32_t i = 0; i < n; ++i) splits[i] = m_afShadowSplits[i];
    if (n > 1) ok = m_acShadowConstants[0].Set4fv(splits) && ok;
    // With last split c and d = fade * c, the fade constant gets d, 1 / (d - c) and 1 / (c - d); c
    // = 1 and fade 0.8 give 0.8, -5 and 5.
    const float c = n >= 1 ? m_afShadowSplits[n - 1] : 1.0f;
    const float d = m_fShadowFade * c;
    ok = m_acShadowConstants[1].Set3f(d, 1.0f / (d - c), 1.0f / (c - d)) && ok;
    return ok;
}

bool CForestRI::UploadViewShaderParameters(const CCameraView& view) {
    bool ok = m_acConstants[C_CAMERA_ANGLES].Set4f(view.m_fCameraAzimuth, view.m_fCameraPitch, 0.0f, 0.0f);
    ok = m_acConstants[C_MODELVIEWPROJ].SetMatrix(view.m_afComposite) && ok;
    ok = m_acConstants[C_CAMERA_POSITION].Set3fv(view.m_afCameraPos) && ok;
    ok = m_acConstants[C_CAMERA_DIRECTION].Set3fv(view.m_afCameraDir) && ok;
    // With shadows on, shadow constant 2 takes the view's far distance in place of the shadow far
    // distance written in UploadShadowShaderConsts.
    if (m_sRenderInfo.m_nShadowMapResolution >= 1) ok = m_acShadowConstants[2].Set1f(view.m_fFarDistance) && ok;
    if (!ok) CCore::SetError("CForestRI::UploadViewShaderParameters() failed to upload one or more shader constants");
    return ok;
}

void CForestRI::ResetCellCache() {
    // Each cached fade is set to 1 and its instance's faded flag cleared before the map empties,
    // so no instance stays marked faded without an entry.
    for (auto it = m_mInstanceFades.begin(); it != m_mInstanceFades.end(); ++it) {
        it->second.m_fFade = 1.0f;
        if (it->second.m_pInstance) it->second.m_pInstance->m_bFaded = false;
    }
    m_mInstanceFades.clear();
}

void CForestRI::ReleaseTechniques() {
    for (auto& kind : m_acTechniques)
        for (CShaderTechniqueRI& technique : kind) technique.Release();
    m_cOverlayTechnique.Release();
}

void CForestRI::AdvanceWind() {
    // The global wind and every base tree's wind advance with the same time and directional
    // setting.
    m_cGlobalWind.Advance(m_bDirectionalWind, m_fWindTime);
    for (CTree* tree : m_aBaseTrees) tree->GetWind().Advance(m_bDirectionalWind, m_fWindTime);
}

void CForestRI::ResetWindStrength() {
    m_fWindStrength = 0.25f;
    for (CTree* tree : m_aBaseTrees) tree->GetWind().SetStrength(0.25f);
    m_cGlobalWind.SetStrength(0.25f);
}

void CForestRI::SetGlobalWind(const CWind& wind) {
    m_cGlobalWind = wind;
    for (CTree* tree : m_aBaseTrees) tree->GetWind().SetLeader(&m_cGlobalWind);
    // The copied wind's leader is cleared after the trees are attached, so the global wind follows
    // none.
    m_cGlobalWind.SetLeader(nullptr);
}

}  // namespace Dendra
