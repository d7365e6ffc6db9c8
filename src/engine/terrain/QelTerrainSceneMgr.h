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
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/string/MoString.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/terrain/QelNodeQueue_BG.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "engine/terrain/QelQuadTree.h"
#include "engine/terrain/QelTZone.h"
#include "platform/render/D3DXMath.h"

class ByteReader;
class QelSceneNode;
class QelShaderTxtr;
class QelWorld;

class QelTerrainSceneMgr : public QelSceneMgr {
public:
    using Vector3 = plat::d3dx::Vector3;
    using ProgressFn = void (*)(float percent);

    // A window with rows (top, bottom) and columns (left, right).
    struct Rect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };
    // A row of the mask-kind table; valid while its id equals its index.
    struct MaskKind {
        uint8_t id = 0;
        std::string name;
        uint32_t flags = 0;
        uint32_t doorId = 0;
    };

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

    explicit QelTerrainSceneMgr(QelWorld* owner);
    ~QelTerrainSceneMgr() override;

    // The terrain manager of the render device's current world, or null.
    static QelTerrainSceneMgr* FromRenderDevice();

    // ---- The base's operations ----
    // The terrain's clear: Destroy, a fresh root, the water reset.
    void ResetRoot() override;
    // The draw flag of every patch, also broadcast through every patch's object tree.
    void ShowOrientedBoxes(uint8_t on) override;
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
    void ClearWater();
    // The path finder comes with the path finding; until then there is none and no search
    // to stop.
    void* GetPathFinder() const { return nullptr; }
    void AbortPathFind() {}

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
    const QelRscHandle<QelTZone>& GetZone() const { return m_spZone; }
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
    // The game's data folder: "Ezo.mvd" is looked for here first, and the zone information
    // is read from here when the caller names no folder.
    MoString m_strDataFolder;
    Vector3 m_vStartMapPos{0.0f, 0.0f, 0.0f};
    ProgressFn m_pfnProgress = nullptr;
    std::vector<uint8_t> m_pMaskBytes;
    uint8_t m_bMaskLoaded = 0;
    float m_fWaterHeight = 1000.0f;
    // The HDR tuning switch of the developer keys.
    uint8_t m_bDeveloperMode = 0;
    // The last terrain pick.
    uint8_t m_bPickValid = 0;
    Vector3 m_vPickPos{0.0f, 0.0f, 0.0f};
    uint8_t m_byPickMaskKind = 0;
    uint8_t m_bSubstituteFileNames = 0;
    std::map<MoString, MoString> m_FileNameSubstitutes;

private:
    // The patch world size: cell size x cells per patch side.
    float PatchWorldSize() const;
    // The zone's cell size, vertex rows less one, map rows and cells per patch side.
    bool ZoneGeometry(float* cellSize, uint32_t* cellsPerPatch, uint32_t* vertexRowsLessOne) const;
    // The patch and the cell inside it under (x, z), with the fractions.
    bool CellOf(float x, float z, uint32_t* patchRow, uint32_t* patchColumn, uint32_t* row, uint32_t* column,
                float* fx, float* fz) const;
    void Report(float percent) const;
    bool LoadZoneFromArchive(const MoString& name, bool night);
    void DetachPatchNodes();
    bool BackgroundLoading() const;
    // The highest surface of a patch at (x, z) as MapToGroundPos reads it.
    bool GroundHeight(float x, float z, float* y) const;
    bool WalkTest(uint8_t kind, bool mode) const;
    bool ReadZoneObjects(ByteReader bytes);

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
    float m_fDefaultMiddleGray = kDefaultMiddleGray;
    float m_fDefaultLuminanceBlend = kDefaultLuminanceBlend;
    float m_fDefaultBloomScale = kDefaultBloomScale;
    float m_fDefaultStarScale = kDefaultStarScale;
    int32_t m_nDefaultGlareType = kDefaultGlareType;
    uint32_t m_dwDefaultHDRColour = kDefaultHDRColour;
};
