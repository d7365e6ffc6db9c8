#pragma once
// One square terrain patch of a zone: a resource loaded from its own file (".epa", version
// 6) and an entity the scene graph holds. It keeps the patch's vertex grid, a list of height
// layers per cell (the terrain and the bridges and roofs above it, the MH grid), a grass
// mask per cell, the records of the objects placed on it, its two river meshes and the
// device vertex buffer the drawing uses. Every ground question (heights, layers, masks,
// terrain picks) is answered here for the cell under a point; the terrain scene manager
// finds the patch and converts the coordinates.
//
// Life: built in the manager's array, named, given its zone and place (Init) and read once
// (LoadFile); loaded and made ready (Load, on the terrain loader thread or the main thread)
// when it enters the view window, then handed to the manager; released when idle after it
// left the window (ReleaseIfIdle), keeping its file data.
//
// Threads: Load runs on the loader thread; m_csLoad serialises Load and ReleaseIfIdle, and
// m_csHeight the three height queries, which the path-finding thread also calls. The two
// state flags are atomic since the loader writes them while other threads read them.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/fx/QelFxEffectPtr.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/resource/QelRsc.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelEntity.h"
#include "engine/terrain/QelNodeQueue_BG.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "engine/terrain/QelTZone.h"

class ByteReader;
class ChunkReader;
class QelFrkNode;
class QelPatchRenderer;
class QelQuadTree;
class QelRscEvent;
class QelRiverMesh;
class QelRiverMesh2;
class QelSceneNode;
class QelTerrainSceneMgr;
namespace plat::d3d {
class VertexBuffer;
}

// A triangle of the level-of-detail mesh: a node of a binary triangle tree with its two
// children and its three neighbours (across the base, the left leg and the right leg).
struct QelTessNode {
    QelTessNode* leftChild = nullptr;
    QelTessNode* rightChild = nullptr;
    QelTessNode* baseNeighbour = nullptr;
    QelTessNode* leftNeighbour = nullptr;
    QelTessNode* rightNeighbour = nullptr;
};

// The process-wide pool the tessellation of every patch takes its triangles from; emptied
// (not freed) before each re-tessellation.
class QelTessPool {
public:
    static constexpr uint32_t kSize = 550000;

    QelTessPool();
    // A zeroed node, or null once the pool is used up.
    QelTessNode* Allocate();
    void Reset() { m_nNext = 0; }
    uint32_t GetUsed() const { return m_nNext; }
    uint32_t GetFree() const { return kSize - m_nNext; }

private:
    // Storage for kSize nodes, left as the allocator gives it: each node is zeroed when it is
    // handed out, so the pool (22 MB, made again after every terrain clear) is not zeroed
    // whole, and its pages are touched only as the tessellation reaches them.
    struct FreeStorage {
        void operator()(QelTessNode* nodes) const { ::operator delete(nodes); }
    };
    uint32_t m_nNext = 0;
    std::unique_ptr<QelTessNode, FreeStorage> m_Nodes;
};

// World height + 32767, truncated to 16 bits: the server's height scale. A height beyond the
// 32-bit range saturates before the cut.
uint16_t QelServerHeight(float worldHeight);

// The patch vertex: the device vertex buffer's layout (format 0x1000552, 72 bytes).
struct QelPatchVertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float tex0[2];
    float tex1[2];
    float tex2[2];
    float tex3[2];
    float tex4[3];
};
static_assert(sizeof(QelPatchVertex) == 72);

// One height layer of a cell: the height in server units (world height + 32767), the mask
// (movement kind), a value byte, the town value and a layer value.
struct QelHeightLayerEntry {
    uint16_t height = 0;
    uint8_t mask = 0;
    uint8_t value = 0;
    uint8_t town = 0;
    uint16_t layerValue = 0;
};

// The layers of one cell (of a patch, or of the world grid), in file order.
struct QelMHGridCell {
    uint8_t count = 0;
    std::vector<QelHeightLayerEntry> vMGrid;
};

// One walkable surface at a point: server height, the cell's layer value and mask, and the
// height in world units.
struct QelLayerRecord {
    uint16_t serverHeight = 0;
    uint16_t layerValue = 0;
    uint8_t mask = 0;
    float height = 0.0f;
};

// A pick result: kind (1 free), a second word, the patch's row and column, the grid row and
// column, the mask (0xff none), the hit point and the surface normal.
struct QelPickRecord {
    int32_t kind = 1;
    int32_t second = 0;
    int32_t patchRow = -1;
    int32_t patchCol = -1;
    int32_t gridRow = -1;
    int32_t gridCol = -1;
    uint8_t mask = 0xff;
    plat::d3dx::Vector3 point{0.0f, 0.0f, 0.0f};
    plat::d3dx::Vector3 normal{0.0f, 0.0f, 0.0f};
};

class QelPatch : public QelRsc, public QelEntity {
public:
    static constexpr uint32_t kVertexFormat = 0x1000552;
    static constexpr int32_t kEntityKind = 3;
    static constexpr uint32_t kPickRecords = 32;
    // CheckPick writes no more records than this.
    static constexpr uint32_t kMaxPicks = 64;
    // The LOD table's entries and the deepest node number a base triangle splits to.
    static constexpr uint32_t kLodTableSize = 224;
    static constexpr uint32_t kMaxTessNode = 1024;
    // The LOD threshold the process starts with (terrain-detail level 1).
    static constexpr float kDefaultLodThreshold = 0.06f;
    // Object request priorities: grass and trees, buildings, mesh objects and dummies.
    static constexpr uint32_t kVegetationPriority = 2;
    static constexpr uint32_t kBuildingPriority = 5;
    static constexpr uint32_t kMeshObjectPriority = 100;

    QelPatch();
    ~QelPatch() override;

    // ---- Resource side, in slot order ----
    // The loader's request: under m_csLoad the file (when not loaded), the device resources
    // (when not ready), the hand-over to the manager (when both), the last-use stamp.
    bool Load(const MoString& name) override;
    // The manager's release call (ReleaseIfIdle).
    void Unload() override { ReleaseIfIdle(); }
    // LoadFile.
    void BGLoading(const MoString& name) override { LoadFile(name); }
    // The patch's load distances: the manager's patch far distance, 0.7 of it, 1000, and the
    // centre of the terrain bounds on x and z.
    virtual float GetLoadFarDistance() const;
    virtual float GetLoadNearDistance() const { return GetLoadFarDistance() * 0.7f; }
    virtual float GetLoadRange() const { return 1000.0f; }
    virtual plat::d3dx::Vector3 GetLoadCentre() const;
    virtual void SetLoadHint(uintptr_t, uintptr_t) {}

    // ---- Entity side ----
    int32_t GetType() const override { return kEntityKind; }
    // Names the entity and the resource, and is the patch's file name.
    void SetName(const MoString& name) override;
    // Render, when the patch draws itself (m_bDraw).
    void Apply(uintptr_t pass) override;
    // The extra draw: the terrain bounds box while the render device's bound display is on.
    void DrawOBB() override;
    // The terrain bounds against the ray.
    bool IntersectRay(const Vector3& origin, const Vector3& direction) override;

    // ---- Life ----
    bool Init(int32_t originRow, int32_t patchRow, int32_t patchCol, int32_t originCol, QelTerrainSceneMgr* sceneMgr);
    void SetZone(const QelRscHandle<QelTZone>& zone) { m_rpParentZone = zone; }
    // The name and the file now, without the lock.
    void LoadFile(const MoString& name);
    // Under m_csLoad: releases the device resources when the last use lies longer ago than
    // the manager's release delay (never in edit mode); the file data stays.
    void ReleaseIfIdle();
    bool LoadPatch();
    bool CreateDeviceObjects();
    void ReleaseDeviceObjects();
    // Frees everything loaded.
    void Clear();
    // The loader's answer to an object request of this patch: the object's node, queued for
    // the main thread. Runs on the thread that completes the request, under m_csLoad.
    void PostBGLoading(QelRscEvent* request) override;

    // ---- Placed objects ----
    // A record that arrives after loading (the zone's object file, the game's area effects).
    void AddObject(const QelPatchObjInfo& record);
    // Turns one record into scene content, once: a loader request (queued with useLoader,
    // else run at once) or a node made now.
    void CreateObject(QelPatchObjInfo* record, bool useLoader);
    // A finished object node into the node tree, or a kept one to the manager's object tree.
    void InsertSceneNode(QelSceneNode* node);
    // The per-frame step: the queued nodes inserted, the last-use stamp.
    void ProcessNodeQueue();
    // Drops the object content (not the records); kept nodes stay.
    void ReleaseObjects();
    // Deletes the nodes of kept objects.
    void ReleaseKeptNodes();
    // The finishing step once the patch is loaded: every record made, once.
    void CreateObjects(bool useLoader);
    // Every record not made yet whose far distance is not 0.
    void CreatePendingObjects();
    void QueueNode(QelSceneNode* node);
    QelSceneNode* PopNode();
    bool IsNodeQueueEmpty() { return m_NodeQueue.Empty(); }

    // ---- Level-of-detail mesh ----
    // Releases an idle patch's content (as ReleaseIfIdle) and unlinks both base triangles.
    void ResetTess();
    // Splits the two base triangles for the current viewer.
    void Tessellate();
    // The leaves of both trees as 16-bit indices into the patch's vertices.
    void BuildIndices();
    // Uploads the indices when they changed and hands the patch to its drawing.
    void Render(uintptr_t pass);
    // The inspection view of the height layers, while the render device's draw switch is on.
    void DrawLayerGrid();
    QelTessNode* GetLeftBase() { return &m_LeftBase; }
    QelTessNode* GetRightBase() { return &m_RightBase; }
    // The split test of a triangle centred on cell (cx, cz) with extents dx and dy.
    bool ShouldSplit(int32_t cx, float cz, int32_t dx, int32_t dy) const;

    // The process-wide pool, created by the first successful LoadPatch and freed by the terrain
    // scene manager; null in between.
    static QelTessPool* GetTriPool();
    static void CreateTriPool();
    static void FreeTriPool();
    // The process-wide LOD threshold, and the table every patch constructor fills from it:
    // entry i = trunc(i x threshold). Past its end the table's own rule goes on.
    static float GetLodThreshold();
    static void SetLodThreshold(float threshold);
    static void FillLodTable(float threshold);
    static int32_t LodTableEntry(uint32_t index);

    // ---- Heights, masks and picking ----
    QelPatchVertex* GetVertex(uint32_t row, uint32_t column) const;
    QelMHGridCell* GetCell(uint32_t row, uint32_t column) const;
    bool CalcCellHeight(float x, float z, float* height, uint8_t* mask, plat::d3dx::Vector3* normal) const;
    // The layer records at (x, z): the terrain first, then the object surfaces.
    bool GetHeight(QelLayerRecord* records, float x, float z, uint32_t* count);
    // Two parallel lists of world and server heights.
    bool GetHeight(float x, float z, uint32_t* count, float* worlds, uint16_t* servers);
    // The highest surface.
    bool GetHeight(float x, float z, float* height, plat::d3dx::Vector3* normal, bool* onObject);
    bool GetNearestLayer(plat::d3dx::Vector3* position, uint16_t* serverHeight);
    // The layer whose server height differs least from the target (the first of equals).
    static uint32_t NearestLayerIndex(const uint16_t* servers, uint32_t count, uint16_t target);
    uint8_t GetMask(uint32_t row, uint32_t column) const;
    void SetCellMask(uint32_t row, uint32_t column, uint8_t value);
    void SetCellTown(uint32_t row, uint32_t column, uint8_t value);
    void GetGrassCells(std::vector<std::pair<uint32_t, uint32_t>>* cells, uint32_t channel) const;
    void GetVertexColor(float x, float z, float out[4]) const;
    void GetShadeColor(float x, float z, float out[4]) const;
    // The terrain triangles the ray hits, appended from records[*count] (at most 64 in all),
    // then, with the manager's object picking on, the surfaces of the patch's pick nodes.
    void CheckPick(QelPickRecord* records, uint32_t* count, const Vector3& origin, const Vector3& direction);
    // The nodes of m_PickNodeNames that still have pick geometry, each once.
    void CollectPickNodes(std::vector<QelSceneNode*>* out);
    void PickObjects(QelPickRecord* records, uint32_t* count, const Vector3& origin, const Vector3& direction);
    // The object surfaces under a ray (the manager's candidates along it), with the mode.
    void RayPickObjects(QelPickRecord* records, uint32_t* count, const Vector3& origin, const Vector3& direction,
                        int32_t mode);

    // The height of local cell (r, c) at fractions (fx, fz) and world (x, z), from the
    // vertices alone; false for a missing vertex or a vertical triangle.
    bool CellHeightAt(uint32_t r, uint32_t c, float fx, float fz, float x, float z, float* height,
                      plat::d3dx::Vector3* normal) const;

    bool IsLoaded() const { return m_bLoaded.load(); }
    bool IsDeviceReady() const { return m_bDeviceReady.load(); }
    bool IsReady() const { return IsLoaded() && IsDeviceReady(); }
    const MoString& GetFileName() const { return m_strFileName; }
    QelTerrainSceneMgr* GetSceneMgr() const { return m_pSceneMgr; }
    const QelRscHandle<QelTZone>& GetZone() const { return m_rpParentZone; }
    const QelAABB& GetTerrainBounds() const { return m_TerrainBounds; }
    uint32_t GetCellCount() const { return m_nCellCount; }
    QelQuadTree* GetNodeTree() const { return m_pNodeTree.get(); }
    QelRiverMesh* GetRiver1() const { return m_pWater1.get(); }
    QelRiverMesh2* GetRiver2() const { return m_pWater2.get(); }
    plat::d3d::VertexBuffer* GetVertexBuffer() const { return m_pVB; }
    QelThreadLock& GetLoadLock() { return m_csLoad; }
    QelPatchRenderer* GetRenderer() const { return m_pRenderer.get(); }

    // ---- Members ----
    QelNodeQueue_BG<QelSceneNode> m_NodeQueue;
    QelLightList m_PointLights;
    QelLightList m_RangeLights;
    QelTerrainSceneMgr* m_pSceneMgr = nullptr;
    QelRscHandle<QelTZone> m_rpParentZone;
    MoString m_strFileName;
    std::atomic<bool> m_bLoaded{false};
    std::atomic<bool> m_bDeviceReady{false};
    uint8_t m_bObjectsCreated = 0;
    uint8_t m_bHasPickNodes = 0;
    uint8_t m_bHasLodNodes = 0;
    std::atomic<uint32_t> m_dwLastUse{0};
    uint32_t m_dwFileValue = 0;
    uint32_t m_nVertsX = 0;
    uint32_t m_nVertsZ = 0;
    int32_t m_nOriginRow = -1;
    int32_t m_nOriginCol = -1;
    int32_t m_nPatchRow = -1;
    int32_t m_nPatchCol = -1;
    uint32_t m_nVertexCount = 0;
    std::vector<QelPatchVertex> m_pVertices;
    plat::d3d::VertexBuffer* m_pVB = nullptr;
    std::map<MoString, QelPatchObjInfo> m_Objects;
    // Placed ".cfx" effects. The kept ones go with the objects; a one-shot one goes once it
    // has stopped (at most one a frame), its node taken from the node tree by name. One-shot
    // entries are kept in the order they were made.
    std::vector<QelFxEffectPtr> m_KeptEffects;
    struct OneShotEffect {
        MoString nodeName;
        QelFxEffectPtr effect;
    };
    std::map<uint64_t, OneShotEffect> m_OneShotEffects;
    uint64_t m_nOneShotCount = 0;
    // Placed ".psb" effects: Frk nodes below object nodes of their own, owned here (a node
    // deleted with its effect leaves its parent). Kept ones go with the objects; a one-shot
    // one goes once its node is inactive (at most one a frame), its object node taken from
    // the node tree by name.
    std::vector<QelFrkNode*> m_KeptFrkEffects;
    struct OneShotFrkEffect {
        MoString nodeName;
        QelFrkNode* node = nullptr;
    };
    std::map<uint64_t, OneShotFrkEffect> m_OneShotFrkEffects;
    std::vector<MoString> m_PickNodeNames;
    std::vector<MoString> m_LodNodeNames;
    // The tree collision boxes' objects, each by the name of the node whose entity holds it:
    // an entity keeps a plain pointer, so an object goes only after its node.
    struct CollisionObject {
        MoString nodeName;
        std::unique_ptr<QelExportedMesh> object;
    };
    std::vector<CollisionObject> m_CollisionObjects;
    std::unique_ptr<QelPickRecord[]> m_pRayHits;
    std::unique_ptr<QelPickRecord[]> m_pRayHits2;
    std::unique_ptr<QelMHGridCell[]> m_pMHGrid;
    uint32_t m_nCellCount = 0;
    std::unique_ptr<uint8_t[]> m_pGrassMask;
    std::vector<uint16_t> m_pIndices;
    uint32_t m_nIndexCount = 0;
    uint8_t m_bTessellated = 0;
    uint8_t m_bIndicesDirty = 0;
    QelAABB m_TerrainBounds;
    std::unique_ptr<QelQuadTree> m_pNodeTree;
    float m_fDetailFactor = 0.0f;
    // The two base triangles of the level-of-detail mesh, each the other's base neighbour.
    QelTessNode m_LeftBase;
    QelTessNode m_RightBase;
    QelThreadLock m_csLoad;
    QelThreadLock m_csHeight;
    std::unique_ptr<QelRiverMesh> m_pWater1;
    std::unique_ptr<QelRiverMesh2> m_pWater2;
    // What paints the patch; made by Init, through the manager.
    std::unique_ptr<QelPatchRenderer> m_pRenderer;
    int32_t m_nDetailState = 0;
    uint8_t m_bNodesPending = 0;
    uint16_t m_wGrassTotal = 0;
    uint16_t m_wGrassCounts[8] = {40, 0, 0, 0, 0, 0, 0, 0};
    float m_fGrassParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    MoString m_szNames[4];
    uint8_t m_bDraw = 1;
    // Stored by the manager's SetPatchDrawFlag and SetPatchFlag.
    uint8_t m_bDrawFlag = 0;
    uint8_t m_bPatchFlag = 0;

private:
    // What a version-6 body holds; false when the file is refused.
    bool loadPatch_6(ByteReader bytes);
    void ReadVertices(ChunkReader& walk);
    void ReadObjects(ChunkReader& walk);
    void ReadCells(ChunkReader& walk);
    // The renderer block's sub-chunks into the renderer's description, to its end chunk.
    void ReadRendererBlock(ChunkReader& walk);
    void EndObject(QelPatchObjInfo& record);
    void BuildDefaultGrid();
    // Drops what the file gave (a refused file leaves nothing half-built).
    void FreeFileData();
    // The device resources and the object content of a patch idle for the release delay.
    void ReleaseWhenIdle();
    void TessellateTri(QelTessNode* tri, int32_t leftX, int32_t leftY, int32_t rightX, int32_t rightY, int32_t apexX,
                       int32_t apexY, uint32_t node);
    void SplitTri(QelTessNode* tri);
    void EmitTriIndices(QelTessNode* tri, int32_t leftX, int32_t leftY, int32_t rightX, int32_t rightY, int32_t apexX,
                        int32_t apexY);
    // A new object node named after the record at its position.
    QelSceneNode* MakeObjectNode(const QelPatchObjInfo& record);
    // A tree node's collision boxes (at most 12) from the collision shapes of the tree the
    // record's handle names, while the vegetation renderer still holds that tree.
    void MakeTreeCollision(QelSceneNode* node, uint64_t handle);
    // The collision objects of the tree nodes the node tree holds (not kept), for the caller
    // to delete once those nodes are gone.
    std::vector<CollisionObject> TakeTreeNodeCollision();
    // A placed ".cfx" effect through the effect manager on an object node of its own,
    // attached, started and inserted; nothing when the file does not load.
    void CreateEffectObject(QelPatchObjInfo* record, bool oneShot, bool alwaysUpdateRule);
    // The first stopped one-shot effect (in the order they were made) detached, released and
    // deleted, its node taken out of the node tree and deleted.
    void RetireOneShotEffect();
    // A placed ".psb" effect: a Frk node from the Frk manager on an object node of its own,
    // attached, played and inserted; nothing when the file does not load.
    void CreateFrkObject(QelPatchObjInfo* record, bool oneShot, bool alwaysUpdateRule);
    // The first inactive one-shot Frk node (in the order they were made) deleted with its
    // effect, its object node taken out of the node tree and deleted.
    void RetireOneShotFrkEffect();
    void SubmitRequest(QelRscEvent* request, bool useLoader);
    QelRscEvent* MakeRequest(const QelPatchObjInfo& record, int32_t meshKind, uint32_t priority);
    void RefreshBounds();
    bool IsEditMode() const;
    bool HasWorld() const;
    uint32_t CellsPerSide() const;
    // The cell under (x, z) through the manager.
    bool LocateCell(float x, float z, uint32_t* r, uint32_t* c, float* fx, float* fz) const;
    void ReleaseIndexBuffer();
    void SetFirstEntryField(uint32_t row, uint32_t column, uint8_t QelHeightLayerEntry::*field, uint8_t value);
    // The terrain height at (x, z) (false when the patch is not ready or there is none) and
    // the cell under it, null without one.
    bool HeightAndCell(float x, float z, float* height, plat::d3dx::Vector3* normal,
                       const QelMHGridCell** cell) const;

    // The walk stopped at a chunk size of 1 to 7.
    bool m_bBadChunk = false;
};
