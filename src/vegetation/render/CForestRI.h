#pragma once
// The forest as the render interface draws it: the render settings, the shader system with
// its techniques and constants, the fallback textures and the bound-texture cache, the
// graphics of every base tree, shadow-map records, the statistics and the per-frame uploads.
#include <cstdint>

#include "vegetation/buffers/CGeometryBufferRI.h"
#include "vegetation/core/CArray.h"
#include "vegetation/core/CMap.h"
#include "vegetation/core/CStrBuf.h"
#include "vegetation/forest/CForest.h"
#include "vegetation/forest/SForestCullResults.h"
#include "vegetation/render/CTreeRI.h"
#include "vegetation/render/SForestCullResultsRI.h"
#include "vegetation/shaders/CShaderLoaderRI.h"
#include "vegetation/textures/CTextureRI.h"

namespace Dendra {

class CCameraView;
class CForestInstance;

struct ForestRenderInfo {
    CStrBuf256 m_strShaderPath;
    int32_t m_nMaxAnisotropy = 0;
    bool m_bHorzBillboardsActive = true;
    float m_fAlphaTestScalar = 0.57f;
    bool m_bZPrePass = false;
    int32_t m_nMaxBillboardImages = 50;
    float m_fShadowFarDistance = 1000.0f;
    float m_fLightScalar = 1.0f;
    StMaterialInfo m_sLightMaterial;
    bool m_bSpecularLighting = false;
    bool m_bTransmissionLighting = false;
    bool m_bDetailTexture = false;
    bool m_bDetailNormalMapping = false;
    bool m_bAmbientContrast = false;
    float m_fTransmissionScalar = 1.0f;
    float m_fFogStart = 2500.0f;
    float m_fFogEnd = 5000.0f;
    float m_afFogColor[3] = {1.0f, 1.0f, 1.0f};
    float m_afTuning1[3] = {0.2f, 0.3f, 0.5f};
    float m_fFogCurveMin = -0.5f;
    float m_fFogCurveMax = 1.0f;
    float m_afTuning2[5] = {1.0f, 1.0f, 0.85f, 0.001f, 200.0f};
    int32_t m_nTuning2 = 0;
    int32_t m_nNumShadowMaps = 3;
    int32_t m_nShadowMapResolution = 1024;
    bool m_bSmoothShadows = false;
    bool m_bFurtherFlag = false;
    bool m_bWindEnabled = true;
    bool m_bFrondRippling = true;
};

// Nine blocks of five counters: 0 branches, 1 fronds, 2 leaf cards, 3 leaf meshes,
// 5 billboards, 7 grass.
struct SForestRenderStats {
    enum { BRANCHES = 0, FRONDS = 1, LEAF_CARDS = 2, LEAF_MESHES = 3, BILLBOARDS = 5, GRASS = 7, NUM_BLOCKS = 9 };
    int32_t m_aanCounts[NUM_BLOCKS][5] = {};
    void Reset() { *this = SForestRenderStats(); }
};

// A shadow map: a small colour target and a depth texture of the map's size.
struct SDepthTexture {
    plat::d3d::Texture* m_pColorTexture = nullptr;
    plat::d3d::Texture* m_pDepthTexture = nullptr;
    plat::d3d::Surface* m_pColorSurface = nullptr;
    plat::d3d::Surface* m_pDepthSurface = nullptr;
    plat::d3d::Surface* m_pSavedColor = nullptr;
    plat::d3d::Surface* m_pSavedDepth = nullptr;
    int32_t m_nWidth = -1;
    int32_t m_nHeight = -1;
    bool m_bCreated = false;

    bool Create(int32_t width, int32_t height);
    void Release();
};

struct SInstanceFade {
    CForestInstance* m_pInstance = nullptr;
    float m_fFade = 1.0f;
};

class CForestRI : public CForest {
public:
    enum ETechniqueSet { TECH_STANDARD = 0, TECH_DEPTH = 1, TECH_SHADOW = 2, NUM_TECHNIQUE_SETS = 3 };
    enum { NUM_TECHNIQUE_KINDS = 5, KIND_BILLBOARDS = 4, MAX_SHADOW_MAPS = 4 };

    // The forest's shader constants, in the order of their lookup table.
    enum EConstant {
        C_MODELVIEWPROJ, C_CAMERA_FACING, C_TREE_POS_SCALE, C_TREE_ROTATION, C_LOD_PROFILE, C_MATERIAL_AMBIENT,
        C_MATERIAL_DIFFUSE, C_MATERIAL_SPECULAR, C_MATERIAL_EMISSIVE, C_MATERIAL_TRANSMISSION, C_MATERIAL_EXTRAS,
        C_LIGHT_DIR, C_FOG_PARAMS, C_FOG_COLOR, C_CAMERA_ANGLES, C_CAMERA_POSITION, C_CAMERA_DIRECTION, C_WIND_DIR,
        C_WIND_TIMES, C_WIND_DISTANCES, C_WIND_LEAVES, C_WIND_GUST, C_WIND_GUST_HINTS, C_WIND_FROND_RIPPLE,
        C_NUM_360_IMAGES, C_CAMERA_AZIMUTH_TRIG, C_360_TEXCOORDS, C_VERT_BB_DIMENSIONS, C_BB_TANGENTS,
        C_HORZ_BB_FADE, C_HORZ_BB_TEXCOORDS, C_HORZ_BB_DIMENSIONS, C_SAMPLER_DIFFUSE, C_PICK_COLOR, C_GLOBAL_ALPHA,
        NUM_CONSTANTS
    };

    CForestRI();
    ~CForestRI() override;

    CTree* CreateTree() override;
    virtual bool ReplaceTree(CTreeRI* oldTree, CTreeRI* newTree, const char* extraTexturePath);

    void SetRenderInfo(const ForestRenderInfo& info) { m_sRenderInfo = info; }
    const ForestRenderInfo& GetRenderInfo() const { return m_sRenderInfo; }

    bool InitGraphics();
    bool LoadShaders();
    void SetLightDirection(float x, float y, float z);
    bool InitTreeGraphics(CTreeRI* tree);

    // The cull, then the billboard slots, vertices and index lists of what changed.
    virtual bool CullAndUpdate(const CCameraView& view, SForestCullResultsRI& results, bool sorted);
    bool UpdateBillboards(SForestCullResultsRI& results);
    void UpdateBillboardVbos(const CTreeCell& cell);
    bool UpdateBillboardIbos(SForestCullResultsRI& results);
    bool RenderBillboards(const SForestCullResultsRI& results, const CCameraView& view);
    // The billboards one instance writes into its tree's slots: 0, 1 or 2.
    int32_t BillboardsPerInstance(const CTreeRI& tree) const;

    // The shader objects go (a lost device); the next InitGraphics loads them again.
    void ReleaseTechniques();

    bool StartRender();
    bool UploadShadowShaderConsts();
    bool UploadViewShaderParameters(const CCameraView& view);
    void ResetCellCache();
    void ResetStats() { m_sStats.Reset(); }

    // The tree passes: selector 0 draws every instance, 1 those not faded, 2 the faded ones.
    bool RenderBranches(const SForestCullResults& results, const CCameraView& view, int32_t selector);
    bool RenderFronds(const SForestCullResults& results, const CCameraView& view, int32_t selector);
    bool RenderLeafMeshes(const SForestCullResults& results, const CCameraView& view, int32_t selector);
    bool RenderLeafCards(const SForestCullResults& results, const CCameraView& view, int32_t selector);
    bool UploadWindShaderConstants(const CWind& wind);
    // The material's constants, and its textures where they differ from those bound; the
    // number of textures bound.
    int32_t BindMaterial(const SMaterialRenderState& material, bool billboard);
    // g_vLodProfile, then the tree's wind.
    bool UploadTreeConstants(const CTreeRI& tree);

    // The forest's wind: advance, the strength back to 0.25, a new global wind.
    void AdvanceWind();
    void ResetWindStrength();
    void SetGlobalWind(const CWind& wind);

    const CArray<CStrBuf256>& Defines() const { return m_aDefines; }
    const CShaderTechniqueRI& Technique(int kind, ETechniqueSet set) const { return m_acTechniques[kind][set]; }
    const CShaderConstantRI& Constant(EConstant c) const { return m_acConstants[c]; }
    static const char* ConstantName(EConstant c);
    const CTextureRI& FallbackTexture(int layer) const { return m_acFallbackTextures[layer]; }
    const SDepthTexture& ShadowMap(int i) const { return m_asShadowMaps[i]; }
    const CGeometryBufferRI& OverlayGeometry() const { return m_cOverlayGeometry; }
    SForestRenderStats& Stats() { return m_sStats; }
    CShaderLoaderRI& ShaderLoader() { return m_cShaderLoader; }

    int32_t m_nTransparencyMode = 0;
    bool m_bTexturingEnabled = true;
    int32_t m_nNumVisibleCells = 0;
    float m_fCullTime = 0.0f;
    bool m_bLeafCardsAsQuads = false;
    CMap<const CForestInstance*, SInstanceFade> m_mInstanceFades;

protected:
    bool RenderGeometryPass(CCore::EGeometryKind kind, const SForestCullResults& results, const CCameraView& view,
                            int32_t selector);
    void ClearBoundTextures();
    const CShaderTechniqueRI* const* StandardTechniques(bool withBillboards);
    bool SearchPathsOf(const CTreeRI* tree, CArray<CStrBuf256>& paths) const;

    ForestRenderInfo m_sRenderInfo;
    CShaderLoaderRI m_cShaderLoader;
    CShaderTechniqueRI m_acTechniques[NUM_TECHNIQUE_KINDS][NUM_TECHNIQUE_SETS];
    CTextureRI m_acBoundTextures[StMaterialInfo::NUM_TEXTURE_LAYERS];
    CArray<CStrBuf256> m_aDefines;
    CShaderConstantRI m_acConstants[NUM_CONSTANTS];
    CShaderConstantRI m_acShadowSamplers[MAX_SHADOW_MAPS];
    CShaderConstantRI m_acShadowConstants[4];  // split, fade, distance, one never set
    SDepthTexture m_asShadowMaps[MAX_SHADOW_MAPS];
    CShaderTechniqueRI m_cOverlayTechnique;
    CShaderConstantRI m_cOverlaySampler;
    CGeometryBufferRI m_cOverlayGeometry;
    CTextureRI m_acFallbackTextures[StMaterialInfo::NUM_TEXTURE_LAYERS];
    SForestRenderStats m_sStats;
    const CShaderTechniqueRI* m_apStandard[CTreeRI::NUM_STANDARD_TECHNIQUES] = {};
};

}  // namespace Dendra
