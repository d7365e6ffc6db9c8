#pragma once
// The ground of the current zone: the zone data, the grid of terrain patches, the square
// window of patches kept round the viewer with the scene nodes that carry them and the quad
// tree over those nodes, the world (movement) grid, the mask-kind table and the door states,
// and the zone's placed-object records. The world creates one and keeps it.
//
// SetZone reads a zone (from "Ezo.mvd" in the data folder, else through the zone resource
// manager), builds every patch and reads its file, and loads the first window at once. As
// the window moves, entering patches are requested from the background loader (or loaded in
// the main thread), and leaving ones release their device resources once idle. The loader
// thread hands loaded patches back through a locked queue; the main thread takes one per
// frame (ProcessLoadedPatch).
//
// Threads: everything runs on the main thread except the patch loads; the loaded-patch queue
// is guarded by the manager lock and then its own lock.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/string/MoString.h"
#include "engine/render/QelLakeWater.h"
#include "engine/render/QelSimpleWater.h"
#include "engine/render/QelDecal.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/resource/QelTerrainTxtr.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/terrain/QelNodeQueue_BG.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "engine/terrain/QelQuadTree.h"
#include "engine/terrain/QelTZone.h"
#include "platform/render/D3DXMath.h"

class ByteReader;
class QelCamera;
class QelGameCamera;
class QelPathFinder;
class QelPatchRenderer;
class QelPatchSceneNode;
class QelRenderQueue;
class QelSceneNode;
class QelShaderTxtr;
class QelSky;
class QelWorld;

namespace Dendra {
class CDendraRenderer;
}

class QelTerrainSceneMgr : public QelSceneMgr {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Matrix = plat::d3dx::Matrix;
    using ProgressFn = void (*)(float percent);

    // A window with rows (top, bottom) and columns (left, right).
    struct Rect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };
    // One node met by a ray, with its patch.
    struct RayHit {
        int32_t patchRow = -1;
        int32_t patchCol = -1;
        QelSceneNode* node = nullptr;
    };
    // A row of the mask-kind table; valid while its id equals its index.
    struct MaskKind {
        uint8_t id = 0;
        std::string name;
        uint32_t flags = 0;
        uint32_t doorId = 0;
    };
    // One record of the environment-sound file: the name of its node, the sample, where it
    // sounds and how far, and the fields the file carries that nothing uses.
    struct EnvSound {
        MoString name;
        MoString text1;
        MoString text2;
        MoString file;
        MoString text3;
        uint32_t value1 = 0;
        uint32_t value2 = 0;
        Vector3 position{0.0f, 0.0f, 0.0f};
        uint32_t value3 = 0;
        float minDistance = 0.0f;
        float maxDistance = 0.0f;
        uint32_t value4 = 0;
        uint32_t value5 = 0;
        uint32_t value6 = 0;
    };
    // Called with the patch section's index and each finished record.
    using EnvSoundSink = void (*)(void* context, uint32_t patch, const EnvSound& record);

    static constexpr uint32_t kDefaultViewPatchCnt = 11;
    static constexpr int32_t kNoCentre = 10000;
    static constexpr uint32_t kDefaultReleaseDelayMs = 10000;
    // The loader's priority of a patch request.
    static constexpr uint32_t kPatchRequestPriority = 100000;
    // The lock sites of the loaded-patch queue.
    static constexpr const char* kLockSite = "Terrain\\QelTerrainSceneMgr";
    // The HDR values without a zone: middle grey, luminance blend, bloom and star scale,
    // glare type and tint.
    static constexpr float kDefaultMiddleGray = 0.0f;
    static constexpr float kDefaultLuminanceBlend = 0.5f;
    static constexpr float kDefaultBloomScale = 1.0f;
    static constexpr float kDefaultStarScale = 0.8f;
    static constexpr int32_t kDefaultGlareType = 4;
    static constexpr uint32_t kDefaultHDRColour = 0xffffffff;
    // The ray queries: node records, terrain pick slots, object candidates.
    static constexpr uint32_t kMaxRayHits = 128;
    static constexpr uint32_t kPickSlots = 64;
    static constexpr uint32_t kMaxPickCandidates = 31;
    // The object pick's and the candidates' reach, the node test's first best distance.
    static constexpr float kPickReach = 1000.0f;
    static constexpr float kNodeHitStart = 200.0f;
    // The sky dome's initial scale and the scale that follows the patch size.
    static constexpr float kDefaultSkyScale = 1500.0f;
    static constexpr float kSkyScaleSeven = 7.0f;

    explicit QelTerrainSceneMgr(QelWorld* owner);
    ~QelTerrainSceneMgr() override;

    // The terrain manager of the render device's current world, or null.
    static QelTerrainSceneMgr* FromRenderDevice();

    // ---- The base's operations ----
    // The per-frame update (the patches' queued nodes, the object tree, the view blockers,
    // the game camera, the water limit, the visible search, decals and foot marks). Nothing
    // without a zone.
    void Update(QelCamera* camera) override;
    // The visible search: the patch window moved with the view, patches culled and given
    // their detail state, the incremental re-tessellation, placed objects culled into the
    // render queue.
    void CollectVisible(QelCamera* camera) override;
    // The terrain's clear: Destroy, a fresh root, the water reset.
    void ResetRoot() override;
    // The draw flag of every patch, also broadcast through every patch's object tree.
    void ShowOrientedBoxes(uint8_t on) override;
    // The terrain's draw for the camera the pass value carries.
    void RenderVisible(uintptr_t pass) override;
    // Its own: a byte in every patch, and two broadcasts through the patches' object trees.
    virtual void SetPatchFlag(uint8_t value);
    virtual void SetPatchObjectOption(uint8_t value);
    virtual void SetPatchObjectSelect(uint8_t value);

    // ---- Zone and window ----
    void SetZone(const MoString& name, bool night);
    void Destroy();
    bool LoadZoneObjects(const MoString& name);
    void SetViewPatchCnt(uint32_t count);
    void UpdatePatchList();
    void SetCenterPatch(int32_t column, int32_t row);
    void SetCenterByPos(const Vector3& position);
    void LoadAroundMapPos(const Vector3& mapPos);
    // The side of the patch tree's root: the patch world size x 2^(view count / 2).
    float PatchTreeSide() const;
    void QueueLoadedPatch(QelPatch* patch);
    // Takes at most one loaded patch from the queue.
    QelPatch* ProcessLoadedPatch();
    void ClearLoadedPatches();
    bool IsValidPatch(uint32_t row, uint32_t column) const;
    void GetVisiblePatchList(std::vector<QelPatch*>* out) const;
    // The extra scene manager's water let go (its sea flag cleared), then the zone's water
    // entities deleted.
    void ClearWater();
    // ---- The zone's water (QelTerrainWater.cpp) ----
    // Every water box of the zone through AddWater, in list order; false without boxes.
    bool CreateZoneWater();
    // One body of water: a sea for a box that overhangs the zone on every side, else one
    // pool (a simple-water and a lake entity). A box with a non-finite corner, or one whose
    // sea would need more than kMaxSeaTilesPerSide tiles on a side, adds nothing (logged).
    void AddWater(const Vector3& min, const Vector3& max, float height);
    void CreateSea(const Vector3& min, const Vector3& max, float height);
    const std::vector<std::unique_ptr<QelSimpleWater>>& GetSeaWaters() const { return m_SeaWaters; }
    const std::vector<std::unique_ptr<QelLakeWater>>& GetLakeWaters() const { return m_LakeWaters; }
    // The zone's sky: the sky-box effect (made once, the shader manager's), the node
    // "SkyNode" below the extra scene manager's "Sky" branch with the mesh of the path's file
    // title and ".mmf", scaled for the zone, and the zone's three sky textures on its layers.
    void CreateSky(const MoString& meshPath);
    // The "Sky" branch let go of its entities, the sky made to forget the dome, and the node
    // deleted; nothing without a node.
    void ClearSky();
    QelSky* GetSkyCloud() const { return m_pSkyCloud; }
    static constexpr float kSeaTile = 320.0f;
    // A sea keeps the game camera this far above its surface.
    static constexpr float kSeaCameraRise = 3.0f;
    static constexpr float kSeaDepth = 20.0f;
    static constexpr uint32_t kMaxSeaTilesPerSide = 1024;
    // Every patch of the grid makes its records not made yet whose far distance is not 0.
    void FinishAllPatches();
    // The zone's path finder and its result; AbortPathFind stops a running search.
    QelPathFinder* GetPathFinder() const { return m_pPathFinder.get(); }
    const std::deque<Vector3>* GetPathResult() const;
    void AbortPathFind();
    // The queue the object pass culls into (the world's); null collects into
    // m_VisibleObjectNodes instead.
    void SetRenderQueue(QelRenderQueue* queue) { m_pRenderQueue = queue; }
    QelRenderQueue* GetRenderQueue() const { return m_pRenderQueue; }

    // ---- Per frame ----
    // m_vCameraPos in edit mode, else m_vViewPos.
    const Vector3& GetViewCenterPos() const { return m_bEditMode ? m_vCameraPos : m_vViewPos; }
    void UpdatePatchLods();
    void FadeViewBlockers();
    uint32_t CollectViewBlockers(const Vector3& direction, const Vector3& origin);
    bool CollideGameCamera(QelCamera* view);
    void RestoreGameCamera(QelCamera* view);
    bool RayHitDistance(const Vector3& direction, const Vector3& origin, float* distance);
    // The camera eye and target of the last search (process-wide).
    static const Vector3& GetLastCameraEye();
    static const Vector3& GetLastCameraTarget();
    // The patch budget used after the first refresh frame (process-wide, at least 1).
    static void SetPatchBudget(int32_t budget);

    // ---- Drawing and the zone's environment ----
    // A new patch renderer of the kind the edit mode asks for.
    std::unique_ptr<QelPatchRenderer> CreatePatchRenderer() const;
    // The terrain of one pass seen through the camera: the states, then the patches nearest
    // first through the terrain effect or the fixed-function path.
    void Render(QelCamera* camera);
    void DrawTerrainFixed(QelCamera* camera);
    void DrawTerrainShader(QelCamera* camera);
    // The decals (pass 0) and foot marks (pass 1) through the terrain effect.
    void DrawTerrainMarks();
    // This frame's view blockers opaque again; the list emptied.
    void RestoreViewBlockers();
    // The zone's ambient, sun, material, fog, draw distances and mark fade.
    void ApplyZoneEnvironment();
    void ApplyZoneWater();
    void SetPatchFarDist(float distance) { m_fPatchFarDist = distance; }
    void SetObjectFarDist(float distance) { m_fObjectFarDist = distance; }

    // ---- Decals, foot marks, placed effects, sky ----
    bool AddTerrainDecal(float lifetime, const MoString& texture, const Vector3& position, float width, float length);
    bool AddTerrainFootMark(const Vector3& facing, const Vector3& position, bool a, bool b, bool c, bool d,
                            const MoString& textureSet, float width, float length);
    void UpdateDecals();
    void UpdateFootMarks();
    bool ProjectDecal(QelDecal* decal, const Vector3& position, float width, float length, float depth,
                      bool randomFacing, const Vector3& facing);
    bool ProjectQuadDecal(QelDecal* decal, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                          const Vector3& p3, const float range[4], bool* done, float* groundHeight);
    bool AddWideSkillEffect(const MoString& effect, const Vector3& position);
    void UpdateSkyPos(QelCamera* camera);
    // The dome over the view centre, without drawing: a zone move places it before the first
    // frame, whose lake reflection draws the sky before the frame's own sky step moves it.
    void PlaceSkyDome();
    void ApplySkyScale();
    void UpdateCameraWaterLimit();
    void RemoveEnvSound(QelSceneNode* node);
    void ClearEnvSounds();
    void AddObjectNode(QelSceneNode* node);
    void RebuildObjectTree();
    void ShowObjectTreeBounds(bool value, uint16_t depth);
    void RefreshPatchMeshes();
    void SetNodeColour(QelSceneNode* node, float value);
    bool SetZoneImageShown(bool on);
    // The two process-wide pools of terrain decals and foot marks.
    static QelDecalPool<QelDecal>& DecalPool();
    static QelDecalPool<QelFootMark>& FootMarkPool();
    // The rectangle-circle test of the decal projection (the box's bounds and the point cut to
    // whole numbers; a point exactly r away passes).
    static bool RectReachesCircle(const QelAABB& box, float x, float z, float r);

    // ---- Ray queries ----
    uint32_t CollectRayHits(const Vector3& direction, const Vector3& origin);
    uint32_t CollectRayHitsFiltered(const Vector3& direction, const Vector3& origin);
    bool PickTerrain(const Vector3& direction, const Vector3& origin, QelPickRecord* out, int32_t* value);
    void CollectPatchPickNodes(const Vector3& direction, const Vector3& origin, std::vector<QelSceneNode*>* out);
    bool IsLineBlocked(const Vector3& from, const Vector3& to);
    bool RayHitNodeNearest(QelSceneNode* node, uint32_t* counter, const Vector3& start, const Vector3& end,
                           float* distance);
    bool RayHitNode(QelSceneNode* node, const Vector3& start, const Vector3& end, Vector3* hit);
    bool RayHitNodes(const Vector3& start, const Vector3& end, float* distance);
    // The nodes whose bounds meet the first 1000 units of the ray and whose own ray test hits
    // (at most 31, farthest first), their surfaces into the records from *count.
    void PickObjectCandidates(const Vector3& direction, const Vector3& origin, const std::vector<QelSceneNode*>& nodes,
                              QelPickRecord* records, uint32_t* count, int32_t mode);
    const RayHit* GetRayHits() const { return m_pRayHits.data(); }
    // The point the candidate sorts measure from (process-wide).
    static void SetSortReference(const Vector3& point);
    static const Vector3& GetSortReference();

    // ---- Object picking and surface queries ----
    int32_t PickObject(const Vector3& origin, const Vector3& direction, Vector3* hit, Vector3* normal, uint32_t option);
    int32_t CollideObjects(const Vector3& body, float step, const Vector3& direction, Vector3* surface,
                           uint32_t option1, uint32_t option2);
    bool PickTerrainFromScreen(int32_t x, int32_t y, const Matrix& projection, const Matrix& view, uint32_t width,
                               uint32_t height, QelPickRecord* out, int32_t* value);
    bool PickTerrainAtScreenPoint(Vector3* out, int32_t x, int32_t y, QelCamera* camera);
    void CalMHeight(QelSceneNode* node, QelPickRecord* records, uint32_t* count, const Vector3& origin,
                    const Vector3& direction, bool wantNormal);
    void GetPatchesAround(const Vector3& position, std::vector<QelPatch*>* out) const;
    int32_t FindNearestWalkableCell(const Vector3& position, float* x, float* z, uint8_t* kind, int32_t mode) const;

    // ---- Masks and environment sounds (the zone's "Mask.mvd", "GrassMask.mvd", "TownMask.mvd"
    // and "EnvSound.mvd", from the day or night folder) ----
    void LoadMask(const MoString& fileName, bool night);
    void LoadGrassMask(const MoString& fileName, bool night);
    void LoadTownMask(const MoString& fileName, bool night);
    void LoadEnvSound(const MoString& fileName, bool night);
    // The record's node, its number and its registration with the sound manager.
    void AddSound(const EnvSound& record);
    // The cells of a mask file as the loaders copy them: the u32 header skipped, then at most
    // width x depth x bytesPerCell bytes into a zero-filled grid (a short file leaves zeros).
    // False, with the grid empty, when the grid would pass the zone caps.
    static bool CopyMaskCells(const uint8_t* data, size_t size, uint32_t width, uint32_t depth, uint32_t bytesPerCell,
                              std::vector<uint8_t>* grid);
    // The sound lists of an environment-sound file for `patches` patch sections, each
    // finished record handed to the sink; how many were handed.
    static uint32_t ReadEnvSounds(const uint8_t* data, size_t size, uint64_t patches, EnvSoundSink sink,
                                  void* context);

    // ---- Zone information (".ize") ----
    void LoadZoneInfo(const MoString& name, const MoString& folder, bool fromArchive);
    void SaveZoneInfo(const MoString& name, const MoString& folder);
    // The archive name less ".mvd", then ".ize".
    static MoString ZoneInfoFileName(const MoString& name);

    // ---- HDR values: the zone's when a zone is set, else the manager's defaults ----
    float GetMiddleGray() const;
    void SetMiddleGray(float value);
    float GetLuminanceBlend() const;
    void SetLuminanceBlend(float value);
    float GetBloomScale() const;
    void SetBloomScale(float value);
    float GetStarScale() const;
    void SetStarScale(float value);
    int32_t GetGlareType() const;
    void SetGlareType(int32_t value);
    uint32_t GetHDRColour() const;
    void SetHDRColour(uint32_t value);

    // ---- Positions and heights ----
    bool GetPatchIndex(float x, float z, uint32_t* row, uint32_t* column) const;
    QelPatch* GetPatch(float x, float z) const;
    // The world point (x, z) at the centre of a patch's cell; false without a zone grid.
    bool CellCenter(const QelPatch& patch, uint32_t row, uint32_t column, float* x, float* z) const;
    QelPatch* GetPatchByIndex(uint32_t column, uint32_t row) const;
    bool WorldToCell(float x, float z, uint32_t* row, uint32_t* column, float* fx, float* fz) const;
    QelPatch* GetCellAt(float x, float z, uint32_t* row, uint32_t* column, float* fx, float* fz) const;
    void PatchLocalPos(float x, float z, float* localX, float* localZ) const;
    void WorldToCellIndex(float x, float z, int32_t* row, int32_t* column) const;
    void CellCenterToWorld(int32_t row, int32_t column, float* x, float* z) const;
    void WorldGridToPatchIndex(uint32_t gridRow, uint32_t gridColumn, uint32_t* patchRow, uint32_t* patchColumn) const;
    Vector3 WorldToMapPos(const Vector3& world) const;
    // x kept, z from the map depth, y the highest surface there; false (y not written) when
    // no patch answers a height.
    bool MapToGroundPos(const Vector3& mapPos, Vector3* out) const;
    bool GetGroundPos(const Vector3& world, Vector3* out) const;
    bool GetHeight(float x, float z, uint32_t* count, QelLayerRecord* records) const;
    bool GetTerrainInfo(float x, float z, float* height, uint8_t* mask, Vector3* normal) const;
    std::array<float, 4> GetTerrainColor(float x, float z) const;
    void GetLightmapValue(float x, float z, float out[4]) const;
    bool GetNearestLayer(Vector3* position, uint16_t* serverHeight) const;
    float GetHeightRangeUnder(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                              float* top) const;
    void SetViewPos(const Vector3& position);
    void SetCameraViewPos(const Vector3& position);

    // ---- World grid ----
    // N x N empty cells, N the zone's width in cells (the mask loader calls it when the
    // manager has none); false without a zone or beyond the caps.
    bool CreateWorldGrid();
    QelMHGridCell* GetWorldGrid(int32_t column, int32_t row) const;
    int32_t SetWorldGrid(int32_t column, int32_t row, uint8_t kind);
    bool HasWorldGrid() const { return !m_pWorldGrid.empty(); }

    // ---- Mask kinds and doors ----
    const MaskKind* GetMaskKind(uint32_t kind) const;
    bool HasMaskFlag(uint32_t kind, uint32_t bit) const;
    void ResetMaskKinds();
    // One row of the table, as the game zone fills it after ResetMaskKinds.
    void SetMaskKind(uint8_t kind, uint8_t id, const std::string& name, uint32_t flags, uint32_t doorId);
    void SetDoorState(uint32_t doorId, uint8_t state);
    bool IsDoorPassable(uint32_t kind) const;
    bool GetWalkLayer(float x, float z, float* height, uint16_t* serverHeight, uint8_t* kind, float* colour,
                      bool mode) const;
    bool FindMaskKindCell(uint8_t kind, int32_t* column, int32_t* row) const;
    bool GetPickedMaskKind(uint8_t* kind) const;
    bool GetFileNameSubstitute(const MoString& name, MoString* out) const;

    // ---- Access ----
    QelQuadTree* GetObjectTree() const { return m_pObjectTree.get(); }
    const std::vector<QelSceneNode*>& GetObjectNodes() const { return m_ObjectNodes; }
    const std::vector<QelDecal*>& GetDecals() const { return m_Decals; }
    const std::vector<QelFootMark*>& GetFootMarks() const { return m_FootMarks; }
    const std::vector<QelSceneNode*>& GetViewBlockers() const { return m_ViewBlockers; }
    QelPatch** GetFramePatches() const { return m_ppFramePatches.get(); }
    uint32_t GetFramePatchCount() const { return m_nFramePatches; }
    const QelRscHandle<QelTZone>& GetZone() const { return m_spZone; }
    // A counted copy of the zone handle: the zone stays while the copy is held.
    QelRscHandle<QelTZone> GetTZoneRef() const { return m_spZone; }
    QelPatch* GetPatches() const { return m_pPatches.get(); }
    const std::vector<QelSceneNode*>& GetPatchNodes() const { return m_PatchNodes; }
    const std::vector<std::pair<int32_t, int32_t>>& GetVisiblePatches() const { return m_VisiblePatches; }
    QelQuadTree* GetPatchTree() const { return m_pPatchTree.get(); }
    const std::map<MoString, QelPatchObjInfo>& GetZoneObjects() const { return m_ZoneObjects; }
    bool HasLoadedPatches() { return !m_LoadedPatches.Empty(); }

    // ---- Members ----
    QelRscHandle<QelTZone> m_spZone;
    uint32_t m_nPatchRows = 0;
    uint32_t m_nPatchCols = 0;
    uint32_t m_nViewPatchCnt = kDefaultViewPatchCnt;
    int32_t m_nCenterRow = kNoCentre;
    int32_t m_nCenterCol = kNoCentre;
    Rect m_rcVisible;
    uint16_t m_nPatchTreeDepth = 3;
    uint16_t m_nObjectTreeDepth = 5;
    int32_t m_bRebuildPatchNodes = 1;
    uint32_t m_dwPatchReleaseDelay = kDefaultReleaseDelayMs;
    Vector3 m_vViewPos{0.0f, 0.0f, 0.0f};
    Vector3 m_vCameraPos{0.0f, 0.0f, 0.0f};
    Vector3 m_vLastRefreshPos{0.0f, 0.0f, 0.0f};
    int32_t m_nViewRefreshState = 1;
    int32_t m_nPatchUpdateBudget = -1;
    uint8_t m_bLimitPatchUpdates = 0;
    float m_fPatchFarDist = 1200.0f;
    float m_fObjectFarDist = 800.0f;
    float m_fZoneObjectFarDist = 1200.0f;
    uint8_t m_bActive = 0;
    uint8_t m_bEditMode = 0;
    uint8_t m_bMinViewNine = 0;
    uint8_t m_bCreatePatchObjects = 1;
    uint8_t m_bFadeBlockers = 1;
    uint8_t m_bFadeTrees = 0;
    // The drawing's switches and the terrain marks' fade heights.
    uint8_t m_bHideTerrain = 0;
    uint8_t m_bWireframe = 0;
    uint8_t m_bDebugPatches = 0;
    uint8_t m_bDebugPatches2 = 0;
    // Set around the water reflection's terrain draw: the patches draw their lake pass.
    uint8_t m_bClipPlanePass = 0;
    float m_fMarkFadeTop = 40.0f;
    float m_fMarkFadeBottom = -200.0f;
    // The game's data folder: "Ezo.mvd" is looked for here first, and the zone information
    // is read from here when the caller names no folder.
    MoString m_strDataFolder;
    Vector3 m_vStartMapPos{0.0f, 0.0f, 0.0f};
    ProgressFn m_pfnProgress = nullptr;
    std::vector<uint8_t> m_pMaskBytes;
    uint8_t m_bMaskLoaded = 0;
    std::vector<uint8_t> m_pGrassMaskBytes;
    uint8_t m_bGrassMaskLoaded = 0;
    std::vector<uint8_t> m_pTownMaskBytes;
    uint8_t m_bTownMaskLoaded = 0;
    uint8_t m_bEnvSoundLoaded = 0;
    // The last environment-sound number given (the first sound gets 1).
    int32_t m_nEnvSoundNumber = 0;
    float m_fWaterHeight = 1000.0f;
    // The zone's water entities, hung in the extra scene manager's branches.
    std::vector<std::unique_ptr<QelSimpleWater>> m_SeaWaters;
    std::vector<std::unique_ptr<QelLakeWater>> m_LakeWaters;
    // The HDR tuning switch of the developer keys.
    uint8_t m_bDeveloperMode = 0;
    // The last terrain pick.
    uint8_t m_bPickValid = 0;
    Vector3 m_vPickPos{0.0f, 0.0f, 0.0f};
    uint8_t m_byPickMaskKind = 0;
    uint8_t m_bSubstituteFileNames = 0;
    // How many zone-map marks the game zone wrote into the mask-kind table.
    uint32_t m_nZoneMapMarkCount = 0;
    std::map<MoString, MoString> m_FileNameSubstitutes;
    // The patches' object picking (heights include bridges and roofs).
    uint8_t m_bObjectPicking = 1;
    int32_t m_nPickCell1 = -1;
    int32_t m_nPickCell2 = -1;
    // The visible search.
    uint8_t m_bObjectPass = 1;
    uint8_t m_bUseCameraEye = 0;
    Vector3 m_vBlockCamPos{0.0f, 0.0f, 0.0f};
    Vector3 m_vBlockTargetPos{0.0f, 0.0f, 0.0f};
    float m_fCameraRestoreDist = 0.0f;
    float m_fCameraLastDist = 100.0f;
    QelEntitySet m_VisiblePatchEntities;
    QelEntitySet m_VisibleObjectNodes;
    // The ray tests' reference point and nearest hit.
    Vector3 m_vRayOrigin{0.0f, 0.0f, 0.0f};
    Vector3 m_vRayHit{0.0f, 0.0f, 0.0f};
    // Walked by RayHitNodes; nothing fills it.
    std::vector<QelSceneNode*> m_PickNodes;
    // The sky dome (the zone's sky object sets it) and its scale.
    QelSceneNode* m_pSkyDome = nullptr;
    // The sky-box effect (the shader manager owns it).
    QelSky* m_pSkyCloud = nullptr;
    float m_fSkyScale = kDefaultSkyScale;
    // The environment sounds' nodes (owned) and the looping ones' count.
    std::vector<QelSceneNode*> m_EnvSounds;
    uint32_t m_nLoopingEnvSounds = 0;
    uint8_t m_bZoneImageShown = 0;
    // The inspection view of the height layers: the selection (the first layer skipped, a mask
    // and a layer index, -1 for any), the view switches and the height offset.
    uint8_t m_bSkipFirstLayer = 0;
    int32_t m_nSelectedMask = -1;
    int32_t m_nSelectedLayer = -1;
    uint8_t m_bViewLayerValues = 0;
    uint8_t m_bViewTown = 0;
    uint8_t m_bViewGrass = 0;
    float m_fInspectionOffset = 0.0f;

private:
    // The world's tree renderer when blocking trees fade through it: the fade switch set and
    // the renderer drawing its forest; else null.
    Dendra::CDendraRenderer* FadingTrees() const;
    // A blocking tree node's instance made see-through or solid again.
    static void SetTreeSeeThrough(Dendra::CDendraRenderer* trees, QelSceneNode* node, bool on);
    // The patch world size: cell size x cells per patch side.
    float PatchWorldSize() const;
    // The zone's cell size, vertex rows less one, map rows and cells per patch side.
    bool ZoneGeometry(float* cellSize, uint32_t* cellsPerPatch, uint32_t* vertexRowsLessOne) const;
    // The patch and the cell inside it under (x, z), with the fractions.
    bool CellOf(float x, float z, uint32_t* patchRow, uint32_t* patchColumn, uint32_t* row, uint32_t* column,
                float* fx, float* fz) const;
    void Report(float percent) const;
    // A zone data file: from the archive (mounted from the data folder) under the day or
    // night folder, the day folder too when `dayToo`, else through the zone resource manager.
    // False when neither has it.
    bool ReadZoneDataFile(const char16_t* archive, const MoString& fileName, bool night, bool dayToo,
                          const char16_t* folderFailed, std::vector<uint8_t>* bytes);
    // The patch that holds grid cell (row, column), or null outside the patch grid.
    QelPatch* CellPatch(uint64_t row, uint64_t column, uint32_t* localRow, uint32_t* localColumn) const;
    bool LoadZoneFromArchive(const MoString& name, bool night);
    void DetachPatchNodes();
    bool BackgroundLoading() const;
    // The highest surface of a patch at (x, z) as MapToGroundPos reads it.
    bool GroundHeight(float x, float z, float* y) const;
    bool WalkTest(uint8_t kind, bool mode) const;
    bool ReadZoneObjects(ByteReader bytes);
    // The patch's finishing step, with or without the loader.
    void FinishPatch(QelPatch* patch, bool useLoader);
    QelGameCamera* FindGameCamera(QelCamera* view) const;
    // The height of the highest surface at (x, z); false where no patch answers.
    bool HighestSurface(float x, float z, float* height) const;
    // The visible patches of the frame, nearest the sort reference first (every one of them).
    const std::vector<QelPatch*>& SortVisiblePatches();
    // The window's patches in window order.
    std::vector<QelPatch*> WindowPatches() const;
    void DetailPass();
    void RefreshTessellation();
    void ObjectPass(QelCamera* camera);
    // The patches the ray meets, nearest first (into m_ppSortedPatches); their count.
    uint32_t SortedPatchesOnRay(const Vector3& direction, const Vector3& origin);
    uint32_t CollectHits(const Vector3& direction, const Vector3& origin, bool filtered);
    // Lays the decal on the terrain round (x, z): the projection set, the patches' quadrants,
    // the finish with the range; false when no patch is near.
    bool LayOnPatches(QelDecal* decal, const Vector3& centre, const Vector3& side, const Vector3& normal, float width,
                      float length, float depth, const float range[4]);

    std::unique_ptr<QelPatch[]> m_pPatches;
    std::unique_ptr<QelPatch*[]> m_ppFramePatches;
    std::map<MoString, QelPatchObjInfo> m_ZoneObjects;
    std::vector<std::pair<int32_t, int32_t>> m_VisiblePatches;
    std::vector<QelSceneNode*> m_PatchNodes;
    std::unique_ptr<QelQuadTree> m_pPatchTree;
    QelNodeQueue_BG<QelPatch> m_LoadedPatches;
    std::vector<QelMHGridCell> m_pWorldGrid;
    std::array<MaskKind, 256> m_MaskKinds;
    std::map<uint32_t, uint8_t> m_DoorStates;
    std::array<QelRscHandle<QelShaderTxtr>, 2> m_RiverTiles;
    std::array<QelRscHandle<QelShaderTxtr>, 2> m_LavaTiles;
    std::unique_ptr<QelPathFinder> m_pPathFinder;
    QelRenderQueue* m_pRenderQueue = nullptr;
    uint32_t m_nFramePatches = 0;
    std::vector<QelSceneNode*> m_ViewBlockers;
    std::vector<QelDecal*> m_Decals;
    std::vector<QelFootMark*> m_FootMarks;
    std::unique_ptr<QelQuadTree> m_pObjectTree;
    std::vector<QelSceneNode*> m_ObjectNodes;
    std::vector<QelPatch*> m_ppSortedPatches;
    std::vector<QelPatch*> m_DrawPatches;
    // The draw order's keys: distance, then place in the visible set (kept from frame to frame,
    // so that sorting allocates nothing).
    struct DrawOrderKey {
        float distance;
        uint32_t sequence;
        QelPatch* patch;
    };
    std::vector<DrawOrderKey> m_DrawOrder;
    std::vector<RayHit> m_pRayHits;
    std::vector<QelPickRecord> m_pPickSlots;
    QelRscHandle<QelTerrainTxtr> m_spZoneImage;
    float m_fDefaultMiddleGray = kDefaultMiddleGray;
    float m_fDefaultLuminanceBlend = kDefaultLuminanceBlend;
    float m_fDefaultBloomScale = kDefaultBloomScale;
    float m_fDefaultStarScale = kDefaultStarScale;
    int32_t m_nDefaultGlareType = kDefaultGlareType;
    uint32_t m_dwDefaultHDRColour = kDefaultHDRColour;
};
