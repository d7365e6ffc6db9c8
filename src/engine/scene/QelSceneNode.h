#pragma once
// The node that carries drawable things (node kind 2): named entities, a bounding box that
// follows them and the children, collision boxes for picking, render flags, and the
// node's part of the four walks of a frame: the transform update (with the box), the
// visibility walk that culls against a camera and submits entities to a render queue
// through the worker pool, the shadow walk that hands casters and receivers to the
// shadow-map generator, and the lighting walk.
//
// A scene node belongs to a scene manager (its owner), which its children share, receives
// the blob-shadow requests of its nodes and the entities a node lets go.
//
// A model's node carries meshes: each mesh file loaded onto it (with its detail variants)
// builds one child node per mesh node and one mesh entity per node and level
// (QelSceneNodeMesh.cpp), and its mesh map keeps the files it holds, so none is built twice.
//
// A skinned model's node carries a skeleton: bone nodes below it built from a skeleton file,
// the skeleton instance that finds them and gives the node its bounds and picking boxes, and
// an animation controller (created on first use) that moves them; its per-frame controllers
// run in the visibility step or the collection.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/scene/QelAABB.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelNode.h"
#include "engine/scene/QelOBB.h"
#include "engine/resource/QelRscHandle.h"

class QelSceneMgr;
class QelMeshData;
class QelExportedMesh;
class QelSimpleMesh;
struct QelMeshEntityGroup;
class QelBoneNode;
class QelBipData;
class QelController;
class QelEventController;
class QelAnimController;
class QelSkeletonInst;
class QelMergeMeshEntity;

class QelSceneNode : public QelNode {
public:
    using EntityMap = std::unordered_map<MoString, QelEntity*>;
    // The mesh files on the node by the mesh data's name; holding a handle keeps one loaded.
    using MeshMap = std::unordered_map<MoString, QelRscHandle<QelMeshData>>;

    static constexpr float kDefaultShadowCircleRadius = 8.0f;
    static constexpr uint16_t kDefaultDrawLevel = 220;
    // Squared camera distances below which a node asks for a blob shadow.
    static constexpr float kSkeletonShadowDistanceSq = 60000.0f;
    static constexpr float kDummyShadowDistanceSq = 40000.0f;
    // The render device's shadow mode in which skeleton nodes get blob shadows.
    static constexpr int32_t kBlobShadowMode = 2;
    // The depth of the box the blob shadow's decal is clipped to.
    static constexpr float kShadowDecalDepth = 400.0f;

    // Entity kinds the walks select by.
    enum EntityKind : int32_t {
        kEntityMesh = 1,
        kEntitySkinnedMesh = 2,
        kEntityKind8 = 8,
        kEntityKind9 = 9,
        kEntityKind10 = 10,
        kEntityPlainMesh = 13,
        kEntityTrace = 18,
        kEntityKind19 = 19,
    };

    QelSceneNode(const MoString& name, QelSceneMgr* owner);
    ~QelSceneNode() override;

    // ---- Operations of the node table ----
    void Play() override;
    void Stop() override;
    void Finish() override;
    float GetZoneObjectValue() const override { return m_fZoneObjectValue; }
    QelNode* CreateNode(const MoString& name) override;
    int32_t GetNodeType() const override { return kNodeScene; }
    QelEntity* GetEntityByIndex(uint16_t index) override;
    void SetAmbient(const float colour[4]) override;
    void SetDiffuse(const float colour[4]) override;
    void SetSpecular(const float colour[4]) override;
    void SetMaterial(const plat::d3d::Material& material, bool lock) override;
    // The node update, then the bounding box, always; answers false.
    bool Update(bool fromParent, bool force) override;
    void SetMaterialObjectRecursive(const QelMaterial& material, bool lock) override;
    bool IsShadowCaster() const override { return m_bShadowCaster; }
    bool IsShadowReceiver() const override { return m_bShadowReceiver; }
    void SetShadowReceiver(bool receiver) override { m_bShadowReceiver = receiver; }
    // Culls and submits this node, then posts every child to the worker pool with the clip
    // state it was given. A walk without a render queue culls as usual, submits nothing and
    // runs the children on the calling thread (the pool runs no job without its queue).
    void RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    void CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) override;
    void AddEntitiesShadowMapRecursive(QelPSMGenerator* generator, int32_t clipState) override;
    void RecurResetLights() override;
    void UpdateLightsAndSettingEntities(const QelLightList& rangeLights, const QelLightList& pointLights) override;
    // Stores the mode, unless the node's mode is 9 and the new one 8 or 3 (then nothing
    // changes below it either); reaches drawable children and bone nodes.
    void SetRenderMode(int32_t mode) override;
    void SetRenderFlagRecursive(uint8_t flag) override;
    int32_t GetRenderMode() const override { return m_nRenderMode; }
    bool AllowsRenderA(uint16_t value) const override;
    bool AllowsRenderB(uint16_t value) const override;
    void SetEntityFlagRecursive(uint8_t flag) override;
    bool IsRenderModeTen() const override { return m_nRenderMode == 10; }
    bool HasControllersUpdated() const override { return m_bControllersUpdated; }
    // The first hit in this order: the collision boxes (which decide alone when there are
    // any), the entities, the children.
    QelNode* PickRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    bool IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) override;

    // ---- Operations the scene node adds ----
    virtual void RecalcBoundBox();
    virtual void UpdateCollisionBoxes();
    // Returns whether the walk goes on below the node.
    virtual bool CullAndSubmit(QelCamera* camera, QelRenderQueue* queue, int32_t clipState);
    virtual void UpdateControllers();
    virtual void SetEntityTagRecursive(int32_t tag);
    // The entity joins under its name and the node becomes its owner; a taken name leaves
    // it with the caller (logged). False when it was not attached.
    virtual bool AttachEntity(QelEntity* entity, bool markDirty);
    virtual QelEntity* FindEntity(const MoString& name);
    virtual QelEntity* DetachEntity(const MoString& name);
    virtual void DeleteEntity(const MoString& name);
    virtual void DetachAllEntities();
    // Entities the owner's deferred removal takes belong to it from then on; the others
    // leave the owner's visible list and are deleted here.
    virtual void DeleteAllEntities();
    virtual bool IntersectSquare(const Vector3& origin, const Vector3& direction, Vector3* hitPoint, Vector3* normal,
                                 float* distance);
    virtual bool IntersectRayFaces(const Vector3& origin, const Vector3& direction, float* distance);
    virtual bool TestOBB(const QelOBB& box);
    virtual bool IntersectSquareFaces(const Vector3& c1, const Vector3& c2, const Vector3& c3, const Vector3& c4,
                                      const Vector3& direction, Vector3* hitPoint, Vector3* normal, float* distance);
    virtual void SetDrawSettingRecursive(uint8_t on, uint16_t level);
    virtual void SetDrawValueRecursive(uint8_t value);
    virtual uint8_t GetDrawValue() const { return m_nDrawValue; }
    virtual void SetEntitiesEnabled(bool enabled, bool withBones);
    virtual void OnEntityCreated(QelEntity* entity);
    virtual void StopAnimations();
    virtual bool HasSkeleton() const { return m_pSkeletonInst != nullptr; }
    // The bone nodes of the skeleton data below this node, in ascending bone id: roots below
    // the node, others below the node of their parent's name (a bone without one is skipped
    // with its descendants); each registered with the skeleton instance and attached to the
    // animation controller; then the instance's bone entries.
    virtual void BuildBoneNodes(const QelRscHandle<QelBipData>& data);

    // The event controller of a character's node (null on every other node); not owned.
    QelEventController* GetEventController() const { return m_pEventController; }
    void SetEventController(QelEventController* controller) { m_pEventController = controller; }

    // ---- Skeleton and animation ----
    // The node's animation controller, created on the first call; it lives as long as the
    // node.
    QelAnimController* GetAnimController();
    QelAnimController* FindAnimController() const { return m_pAnimController.get(); }
    // Creates the skeleton instance, or resets the one there (logged), and gives it the data.
    void AttachSkeletonInst(const QelRscHandle<QelBipData>& data);
    // The controller, the instance and the bone nodes of the data. A skeleton already on the
    // node first loses its bone nodes as ReleaseSkeleton takes them.
    void SetSkeleton(const QelRscHandle<QelBipData>& data);
    // The skeleton file through the skeleton manager, then SetSkeleton; false (logged, the
    // controller not created) when it does not load.
    bool AttachBone(const MoString& fileName);
    // Takes the bone nodes off (detached from the controller, deleted with what hangs below
    // them) and deletes the skeleton instance; the controller stays.
    void ReleaseSkeleton();
    QelSkeletonInst* GetSkeleton() const { return m_pSkeletonInst.get(); }
    // The per-axis maximum of the bone boxes' half extents; zero without a skeleton.
    Vector3 GetSkeletonBoxExtent() const;
    // A further controller run each frame with the others (none by default).
    void SetFourthController(QelController* controller) { m_pFourthController = controller; }

    // ---- Meshes (QelSceneNodeMesh.cpp) ----
    // Detail levels: 1 full (the model's file), 2 half ("_5.mmf"), 3 fifth ("_2.mmf"), each
    // file's name the model's with everything from its last "." replaced.
    // The file (with its variants when asked) through the mesh manager, built onto this node
    // (CreateLODMeshEntities when a variant exists, else CreateMeshEntities). `namesOnly` is
    // the entities' attachment without loading textures; `error` receives the entities' and
    // textures' messages. False when the file does not load or nothing could be built.
    bool LoadMeshEntity(const MoString& name, bool attachToAnimation, uint32_t factoryType, int32_t mode,
                        bool loadVariants, bool namesOnly, MoString* error);
    // The mesh built without variants (default level 0) unless the map holds it already.
    bool CreateMeshEntities(const QelRscHandle<QelMeshData>& mesh, bool attachToAnimation, uint32_t factoryType,
                            int32_t mode, bool namesOnly, MoString* error);
    bool CreateLODMeshEntities(const QelRscHandle<QelMeshData>& full, const QelRscHandle<QelMeshData>& half,
                               const QelRscHandle<QelMeshData>& fifth, bool attachToAnimation, uint32_t factoryType,
                               int32_t mode, bool namesOnly, MoString* error);
    // The "_5.mmf" file of the name built as the only level (level 2); false without a "."
    // in the name or when it does not load.
    bool LoadLOD5Mesh(const MoString& name, int32_t mode, bool namesOnly);
    // One child node per mesh node (shared by the levels), placed by the mesh node, below this
    // node or below the node of its parent's name (a skeleton bone included; a node whose
    // parent is not found is skipped), with one entity per present level; false when all
    // three are absent.
    bool BuildMeshNodes(const QelRscHandle<QelMeshData>& full, const QelRscHandle<QelMeshData>& half,
                        const QelRscHandle<QelMeshData>& fifth, int32_t defaultLevel, bool attachToAnimation,
                        uint32_t factoryType, int32_t mode, bool namesOnly, MoString* error);
    // The entities of one level's file, not attached, in a group the caller owns; null when
    // the file does not load or an entity cannot be made.
    QelMeshEntityGroup* CreateMeshEntity(const MoString& meshName, int32_t level, int32_t mode, bool namesOnly);
    // One entity of the record on `target`, made by the factory (type 3 for a record with
    // render value A), named, levelled and given `owner`'s entity mode and skeleton instance.
    bool AttachMeshEntity(QelSceneNode* target, MoString* error, QelExportedMesh* record, QelSceneNode* owner,
                          uint32_t factoryType, int32_t level, bool namesOnly);
    // The part of a mesh node's name after its last "@": the name the animation knows it by.
    static MoString AnimationName(const MoString& meshNodeName);
    // The group's entities onto the child nodes another level of the model built.
    void MergeLODEntity(QelMeshEntityGroup& group);
    // The file (and, for names longer than 4 characters, its variants) taken off the node.
    void DetachMeshEntity(const MoString& name);
    // The child nodes the mesh built, with their subtrees and entities.
    void DeleteMeshNodes(const QelRscHandle<QelMeshData>& mesh);
    // Every mesh taken off, the map emptied, both merged entities deleted.
    void ReleaseMeshes();
    const MeshMap& GetMeshMap() const { return m_MeshMap; }
    // Position-only meshes of the map: kind 2 (HasPositionOnlyMeshes), kind 1.
    bool HasPositionOnlyMeshes() const;
    bool HasSimpleMeshes() const;
    void SetSimpleMeshFlagRecursive(uint8_t flag);
    void CollectFlaggedSimpleMeshes(std::vector<QelSimpleMesh*>* out);
    void CollectSimpleMeshes(std::vector<QelSimpleMesh*>* out);
    // The merged entities drawn in place of the parts (when one exists), or deleted.
    void EnableMergedEntities();
    void ReleaseMergedEntities();
    // A merged entity of the node's subtree at a level: 0 none and 1 full detail (the full
    // one, after a half one exists; at 1 without one only the textures reload), 2 half detail;
    // 3 nothing. On failure both merged entities go and the parts draw again.
    void MergeMeshEntityByLevel(int32_t level, bool force, bool yield, bool simple);
    // Fills `merged` from the part entities (the expected count at full detail: the half
    // entity's infos; refused without a half entity).
    bool MergeMeshEntity(QelMergeMeshEntity* merged, int32_t level, bool force, bool yield, bool simple);
    // One named texture on the merged entities and on every part sub-mesh (not on a
    // never-merge node).
    void ApplyMergedTextures(const MoString& textureName);
    // Each merged entity that exists, the full one first: colour B into its shader vector 2
    // ("HairRGB"), then colour A into its shader vector 1 ("SkinRGB").
    void SetMergedEntityColours(const float colourA[4], const float colourB[4]);
    // Over the type-2 mesh entities of the node and its scene-node descendants: the four
    // textures of those whose flag 6 is set released; the textures of a level reloaded (the
    // diffuse one always, the three others when empty; not on a never-merge node); the four
    // texture names of every sub-mesh.
    void ReleaseMeshTexturesRecursive();
    void ReloadEntityTextures(int32_t level);
    void CollectTextureNames(std::vector<MoString>* names);
    // The file of a detail level (1 the name itself, 2 "_5.mmf", 3 "_2.mmf"); the name
    // itself when it has no ".".
    static MoString LevelFileName(const MoString& name, int32_t level);

    // ---- Entities ----
    uint32_t GetEntityCount() const;
    const EntityMap& GetEntities() const { return m_Entities; }
    void ClearEntities();
    void TakeCreatedEntities(QelEntity** out, uint32_t* count);
    // The entities made since the collection was switched on, handed over and forgotten.
    std::vector<QelEntity*> TakeCreatedEntities() { return std::exchange(m_CreatedEntities, {}); }
    void SetCollectCreatedEntities(bool on) { m_bCollectCreatedEntities = on; }
    float GetRenderParameter() const { return m_fRenderParameter; }
    void SetRenderParameter(uint16_t index, float value);
    // 3 with both merged entities, 2 with only the half-detail one, else 0.
    uint32_t GetMergedEntityMask() const;
    QelEntity* GetMergedEntity(uint32_t index) const;
    // The merged entities of the full and the half detail level, owned by the node.
    void SetMergedEntity(uint32_t index, std::unique_ptr<QelEntity> entity);
    bool UsesMergedEntities() const { return m_bUseMergedEntities; }
    void SetUseMergedEntities(bool on) { m_bUseMergedEntities = on; }
    bool IsMergedIntoAncestor() const { return m_bMergedIntoAncestor; }
    void SetMergedIntoAncestor(bool on) { m_bMergedIntoAncestor = on; }
    bool IsNeverMerge() const { return m_bNeverMerge; }
    void SetNeverMerge(bool on) { m_bNeverMerge = on; }

    // ---- Recursive settings ----
    void SetNodeFlagsRecursive(bool caster, bool receiver);
    void SetZoneObjectValueRecursive(float value);
    void SetEntityOptionRecursive(uint8_t option);
    void SetEntityByteRecursive(uint8_t value);
    void MarkMeshEntitiesRecursive();
    void SetCollisionScaleRecursive(float scale);
    void SetEntityFloatRecursive(float value);
    void SetEntityVectorRecursive(const void* vector);
    void SetEntityPairRecursive(uint32_t value, const void* pointer);

    // ---- Boxes ----
    const QelAABB& GetBoundingBox() const { return m_BoundBox; }
    // The skeleton instance's box when it has bone boxes; else the union of the oriented
    // boxes of the entities and of the drawable children.
    void GetBoundBox(QelOBB* out);
    void GetMeshBound(QelAABB* box);
    std::vector<QelBoxPair>& GetCollisionBoxes() { return m_CollisionBoxes; }
    void AddCollisionBox(const QelOBB& local);
    QelNode* FindBoneChild();

    // ---- Lights and shadows ----
    // The range and point lights that reach the node's box, handed down the subtree.
    void CollectLights();
    // The circular ground shadow under the node, laid by the terrain of the parent's scene
    // manager.
    void DecalShadowCircle();

    // ---- Flags ----
    QelSceneMgr* GetOwner() const { return m_pOwner; }
    bool IsVisible() const { return m_bVisible; }
    // Effect nodes pass the flag down their tree and to their entities.
    virtual void SetVisible(bool on) { m_bVisible = on; }
    bool IsCulled() const { return m_bCulled; }
    void SetCulled(bool on) { m_bCulled = on; }
    bool IsDummyModel() const { return m_bDummyModel; }
    void SetDummyModel(bool on) { m_bDummyModel = on; }
    // The rim-override byte: the mesh cells give the node's characters a fixed rim light.
    bool IsRimOverride() const { return m_bRimOverride != 0; }
    void SetRimOverride(uint8_t on) { m_bRimOverride = on; }
    void SetShadowCaster(bool on) { m_bShadowCaster = on; }
    float GetShadowCircleRadius() const { return m_fShadowCircleRadius; }
    void SetShadowCircleRadius(float radius) { m_fShadowCircleRadius = radius; }
    void SetZoneObjectValue(float value) { m_fZoneObjectValue = value; }
    uint8_t GetRenderFlag() const { return m_nRenderFlag; }
    uint8_t GetDrawSettingOn() const { return m_nDrawSettingOn; }
    uint16_t GetDrawSettingLevel() const { return m_nDrawSettingLevel; }
    uint8_t GetEntityMode() const { return m_nEntityMode; }
    void SetEntityMode(uint8_t mode) { m_nEntityMode = mode; }
    bool HasLodMeshes() const { return m_bHasLodMeshes; }
    void SetHasLodMeshes(bool on) { m_bHasLodMeshes = on; }

protected:
    QelEventController* m_pEventController = nullptr;
    // The dummy-model step of characters: the name pad, the model turned to the camera, and
    // a blob shadow near the camera.
    void RunDummyModelStep(QelCamera* camera, QelRenderQueue* queue, int32_t clipState);
    // The merged entities that exist, the full one first.
    template <class F>
    void ForEachMergedEntity(F&& f) const {
        for (const auto& merged : m_pMergedEntity)
            if (merged) f(merged.get());
    }
    // The entity lock rule of the worker pool: a node without a lock is not changed while
    // jobs run.
    void CheckEntityChangeAllowed() const;
    // The bone nodes of the skeleton instance leave the controller and the graph.
    void RemoveSkeletonBones();
    // Whether the skeleton instance's bone boxes decide the node's bounds and picking.
    bool HasBoneBoxes() const;
    // The mesh entities of the subtree that link the instance forget it (it is going).
    void ForgetSkeletonInEntities(const QelSkeletonInst* skeleton);

    QelSceneMgr* m_pOwner;
    EntityMap m_Entities;
    QelAABB m_BoundBox;
    std::vector<QelBoxPair> m_CollisionBoxes;
    bool m_bHasLodMeshes = false;
    bool m_bDummyModel = false;
    uint8_t m_bRimOverride = 0;
    float m_fZoneObjectValue = 0.0f;
    bool m_bShadowCaster = true;
    bool m_bShadowReceiver = true;
    float m_fShadowCircleRadius = kDefaultShadowCircleRadius;
    bool m_bControllersUpdated = false;
    uint8_t m_nDrawSettingOn = 0;
    uint16_t m_nDrawSettingLevel = kDefaultDrawLevel;
    uint8_t m_nDrawValue = 0;
    bool m_bVisible = true;
    bool m_bCulled = true;
    int32_t m_nRenderMode = 0;
    uint8_t m_nRenderFlag = 0;
    bool m_bCollectCreatedEntities = false;
    std::vector<QelEntity*> m_CreatedEntities;
    std::unique_ptr<QelEntity> m_pMergedEntity[2];
    bool m_bUseMergedEntities = false;
    bool m_bMergedIntoAncestor = false;
    bool m_bNeverMerge = false;
    uint8_t m_nEntityMode = 0;
    float m_fRenderParameter = 0.0f;
    std::unique_ptr<QelAnimController> m_pAnimController;
    std::unique_ptr<QelSkeletonInst> m_pSkeletonInst;
    QelController* m_pFourthController = nullptr;
    MeshMap m_MeshMap;
};
