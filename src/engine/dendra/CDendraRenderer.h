#pragma once
// The game's trees and grass: the forest render interface with what the world needs around it.
// Tree models are registered once per file as the terrain's patches place them, their
// instances added to the forest; each frame the world hands over the sun and the camera, the
// forest is culled once and its billboards and grass cells brought up to date, and the trees
// and grass are drawn in one pass or in two (the faded trees after the translucent scene).
// The world makes one renderer and owns it.
//
// Threads: the terrain loader's thread adds trees while the main thread culls and draws, so
// AddTree, AddTreeFromPatch and InitGrass take the render device's device lock, the lock the
// world holds around its vegetation step.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/string/MoString.h"
#include "vegetation/camera/CCameraView.h"
#include "vegetation/core/CArray.h"
#include "vegetation/core/StRandom.h"
#include "vegetation/render/CForestRI.h"
#include "vegetation/render/CGrassRI.h"

class QelCamera;
class QelTerrainSceneMgr;
struct QelPatchObjInfo;

namespace Dendra {

// How the device switches alpha to coverage: set by CheckAlphaToCoverageSupport, never
// cleared. The point-size method uses D3DRS_POINTSIZE; the other D3DRS_ADAPTIVETESS_Y.
extern uint8_t g_bAlphaToCoverage;
extern uint8_t g_bAlphaToCoveragePointSize;
// The program's render error code: 3 after a failed tree frame.
extern int32_t g_nRenderErrorCode;

// The settings of one of the eight grass layers.
struct SGrassLayer {
    int32_t m_nLayer = 0;
    float m_afValues[9] = {2.0f, -100.0f, 2000.0f, 0.0f, 1.0f, 20.0f, 25.0f, 5.4f, 10.5f};
};

class CDendraRenderer : public CForestRI {
public:
    enum { kMaxGrassBlades = 3200, kGrassLayers = 8 };

    CDendraRenderer();
    ~CDendraRenderer() override;

    static void CheckAlphaToCoverageSupport();
    // A zone's tree set: its data archive's name less the trailing run of '.', 'm', 'v' and
    // 'd'; its trees lie in "Tree_" + set + ".mvd".
    static MoString TreeSetName(const MoString& dataArchive);
    bool LoadShader(bool reload);
    // A placed tree or grass object: its model registered on first use, one instance added.
    bool AddTree(QelPatchObjInfo* object);
    bool AddTreeFromPatch(QelPatchObjInfo* object);
    void BuildForest();
    // The collision shapes of the tree a record's handle names (AddTree fills it), copied
    // under the device lock while this renderer still holds that tree; false once the tree
    // is gone (ClearForest destroys trees while a finishing patch may still read records).
    bool CopyTreeCollision(uintptr_t handle, std::vector<CCore::SCollisionObject>* out);
    void SetGrassTexture(const char* name);
    bool InitGrass();
    void SetTerrain(QelTerrainSceneMgr* terrain) { m_pTerrain = terrain; }

    // The per-frame steps, in the world's order.
    void SetLightDir(const float* direction);
    void ApplySunLighting(const StMaterialInfo& material);
    void UpdateFrame(QelCamera* camera);
    void UpdateFrame();
    void Render(int32_t pass);
    void SetTreePassStates(int32_t kind);

    void UpdateGrassShading();
    void UploadCamera(QelCamera* camera);
    void UpdateDistanceConstants(float farDistance);
    void ResetDistances();
    void SetInstanceVisible(const float* position, const char16_t* name, bool visible);
    // The blade template: n vertices (4 a blade) with their corner indices, offsets and
    // corner values; a store that cannot grow is filled to its capacity.
    void FillGrassBlades(int32_t n, CArray<SGrassVertex>& store);
    bool SetTextureFolder(const char* folder);
    void RequestRefresh();
    void ResetWind();
    void FlushCellCache();
    void SetGrassRange(float first, float second);
    void ReleaseShaders();
    bool IsShaderReady() const { return m_bShadersReady != 0; }
    void SetShadersReady() { m_bShadersReady = 1; }
    void SetLodRange(float start, float end, float fadeStart, float fadeEnd);
    // The tree-distance setting's values for its slider and the view distance.
    static void TreeDistanceRange(uint16_t slider, float viewDistance, float out[4]);
    bool ClearForest();
    void Destroy();
    // The grass cells refilled this frame from the terrain's grass masks.
    void RefillGrass();

    bool IsForestReady() const { return m_bForestReady != 0; }
    bool IsShaderLoaded() const { return m_bShaderLoaded != 0; }
    bool SupportsFading() const { return m_bForestReady && m_bShadersReady && m_bTreesEnabled; }
    const char* GetTextureFolder() const { return m_strTextureFolder.c_str(); }
    const char* GetGrassTextureName() const { return m_strGrassTexture.c_str(); }
    const float* GetLodSettings() const { return m_afLod; }
    const float* GetDistanceConstants() const { return m_afDistanceConstants; }
    const float* GetGrassShading() const { return m_afGrassShading; }
    CGrassRI& Grass() { return m_cGrass; }
    SGrassCullResults& GrassResults() { return m_sGrassResults; }
    SForestCullResultsRI& CullResults() { return m_sResults; }
    CCameraView& View() { return m_cView; }
    const std::unordered_map<std::string, CTreeRI*>& TreeTable() const { return m_mTrees; }
    CArray<SGrassVertex>& BladeStore() { return m_aBladeStore; }

    // Flags, each a byte.
    uint8_t m_bForestReady = 0;
    uint8_t m_bShaderLoaded = 0;
    uint8_t m_bResetCellCache = 0;
    uint8_t m_bRefillGrass = 0;
    uint8_t m_bViewChanged = 0;
    uint8_t m_bGrassInit = 0;
    uint8_t m_bGrassEnabled = 0;
    uint8_t m_bGrassVisible = 0;
    uint8_t m_bTreesDisabled = 0;
    uint8_t m_bRenderFailed = 0;
    uint8_t m_bDisabled = 0;
    uint8_t m_bRefillAll = 0;
    uint8_t m_bForestDirty = 0;
    uint8_t m_bConstantsChanged = 0;
    uint8_t m_bForestChanged = 0;
    uint8_t m_bRefresh2 = 0;
    uint8_t m_bShadersReady = 0;
    uint8_t m_bTreesEnabled = 1;
    uint8_t m_bRenderInterfaceReady = 0;
    uint8_t m_bGrassCentreFromCamera = 0;
    // What each pass draws.
    uint8_t m_bDrawBranches = 1, m_bDrawFronds = 1, m_bDrawLeafCards = 1, m_bDrawLeafMeshes = 1,
            m_bDrawBillboards = 1;

    float m_afGrassCentre[3] = {0.0f, 0.0f, 0.0f};
    float m_afGrassShading[2] = {0.7f, 1.0f};
    float m_afGrassRange[2] = {0.0f, 0.0f};
    float m_afHeightRange[2] = {0.0f, 0.0f};
    float m_fBladeSpread = 0.26f;
    int64_t m_nUpdateMicroseconds = 0;
    int32_t m_nFrames = 0;

private:
    bool AddTreeLocked(QelPatchObjInfo* object, bool fromPatch);
    void DrawTrees(int32_t pass);
    void DrawGrass();
    bool RefillCell(CGrassCell& cell);

    std::unordered_map<std::string, CTreeRI*> m_mTrees;
    CStrBuf256 m_strShaderFolder;
    CStrBuf256 m_strTextureFolder;
    float m_afLod[4] = {150.0f, 600.0f, 800.0f, 1500.0f};
    float m_afLightDir[3] = {0.0f, 0.0f, 0.0f};
    StMaterialInfo m_sLightMaterial;

    CGrassRI m_cGrass;
    GrassRenderInfo m_sGrassRenderInfo;
    SGrassCullResults m_sGrassResults;
    CArray<CGrassCell*> m_aRefillCells;
    CStrBuf256 m_strGrassTexture;
    SGrassLayer m_asGrassLayers[kGrassLayers];
    CArray<SGrassVertex> m_aBladeStore;
    StRandom m_cRandom;

    int64_t m_nFrequency = 1;
    int64_t m_nStartCount = 0;
    float m_fTime = 0.0f, m_fFrameDelta = 0.0f, m_fPreviousTime = 0.0f;
    float m_afProjection[16] = {};
    float m_afViewMatrix[16] = {};
    float m_afCameraPos[3] = {};
    float m_afLookAt[3] = {};
    CCameraView m_cView;
    SForestCullResultsRI m_sResults;
    CWind m_cOwnWind;

    float m_afDistances[4] = {200.0f, 400.0f, 375.0f, 750.0f};
    float m_fDistanceScale = 1.0f;
    float m_afDefaultDistances[4] = {200.0f, 400.0f, 375.0f, 750.0f};
    float m_fDefaultFar = 3000.0f;
    float m_fDefaultExtra = 0.25f;
    float m_afDistanceConstants[4] = {};
    float m_fExtraConstant = 0.0f;

    QelTerrainSceneMgr* m_pTerrain = nullptr;
};

}  // namespace Dendra
