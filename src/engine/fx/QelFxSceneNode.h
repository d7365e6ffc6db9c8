#pragma once
// The node of an effect tree: a scene node with a controller pool, a play state that runs
// down the tree, the render settings its meshes and particles draw with, mesh records with
// skeletons and animations, and a per-frame effect update run by its own visibility walk.
//
// The scene graph's Play, Stop and Finish slots start, stop and pause the whole subtree
// (Finish pauses: it leaves the children alone). The play state's own operations act on
// this node's state and timing group only: Start, PlayStateStop (named apart from the
// graph's Stop, which it would otherwise hide) and Pause.
#include <map>
#include <memory>
#include <vector>

#include "engine/fx/QelFxChunk.h"
#include "engine/fx/QelFxControllerPool.h"
#include "engine/fx/QelFxPlayGroup.h"
#include "engine/mesh/QelFxMaterial.h"
#include "engine/scene/QelSceneNode.h"

struct QelFxEmitTargets;
class QelFxNodeTimingController;

// What the node's meshes and particles draw with; the mesh controllers write into it.
struct QelFxRenderSettings {
    QelNode* owner = nullptr;
    uint8_t loop = 0;
    float life = 150.0f;
    float size[2] = {3.0f, 3.0f};
    float spare[3] = {1.0f, 1.0f, 1.0f};
    float initial[3] = {0.0f, 1.0f, 0.0f};
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float alpha = 1.0f;
    uint8_t bytes[4] = {0, 0, 0, 0};  // the third is the reserved byte of the record
    uint8_t followRotation = 1;
    uint32_t reservedA = 0;
    uint32_t reservedB = 1;
    uint32_t srcBlend = 3;
    uint32_t destBlend = 2;
    uint32_t colorOp = 4;
    uint32_t alphaOp = 4;
    float uv[2] = {1.0f, 1.0f};

    // The record as the effect cells take it.
    QelFxMaterial ToMaterial() const;
};

// One applied mesh record: skeleton, animation names and mesh.
struct QelFxMeshRecord {
    MoString bone;
    MoStringVector anims;
    MoString mesh;
    bool operator==(const QelFxMeshRecord&) const = default;
};

class QelFxSceneNode : public QelSceneNode, public QelFxControllerPool {
public:
    enum PlayState : int32_t { kPlaying = 0, kStopped = 1, kPaused = 2, kFinished = 4, kEnding = 5 };
    // Record tags of an effect scene node.
    enum : uint32_t {
        kTagNode = 32,
        kTagRootNode = 592,
        kTagEmitter = 48,
        kTagName = 16,
        kTagParent = 17,
        kTagType = 18,
        kTagEnd = 33,
        kTagRoot = 34,
        kTagDesc = 35,
        kTagMeshBegin = 36,
        kTagMeshBone = 37,
        kTagMeshAnim = 38,
        kTagMeshFile = 39,
        kTagMeshApply = 40,
        kTagLoop = 41,
        kTagFollowRot = 42,
        kTagSrcBlend = 515,
        kTagDestBlend = 516,
        kTagColorOp = 517,
        kTagAlphaOp = 518,
        kTagAttachBlock = 577,
        kTagAttachMesh = 578,
        kTagMeshAttached = 579,
        kTagAttachEnd = 580,
        kTagReservedByte = 769,
        kTagReservedA = 770,
        kTagReservedB = 771,
    };
    // The effect meshes' factory type: entities of kinds 16 and 17.
    static constexpr uint32_t kFxMeshFactory = 1;

    QelFxSceneNode(const MoString& name, QelSceneMgr* owner);
    ~QelFxSceneNode() override;

    // ---- The scene graph's slots ----
    void Play() override;
    void Stop() override;
    void Finish() override;
    QelNode* CreateNode(const MoString& name) override;
    int32_t GetNodeType() const override { return kNodeFxScene; }
    // Hands the children on in this walk step: one effect tree is walked by one thread.
    void RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    void CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) override;
    QelNode* PickRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    bool IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    void ApplyFxScale() override { ScaleBounds(); }
    void RecalcBoundBox() override;
    bool CullAndSubmit(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    void UpdateControllers() override;
    void OnEntityCreated(QelEntity* entity) override;
    // Passes the flag to the drawable children and to every entity, then keeps it.
    void SetVisible(bool on) override;

    // ---- The play state ----
    virtual void Start();
    virtual void PlayStateStop();
    virtual void Pause();

    // ---- Operations the effect node adds ----
    virtual void End();
    virtual void Save(QelFxChunkOut& out);
    virtual bool AlwaysTrue() const { return true; }
    virtual void ScaleBounds() {}
    virtual bool IsLooping() const;
    virtual void UpdateEffect();
    virtual void UpdateEffect(float frameSeconds);
    // One effect child per node of a multi-node mesh (re-used by name, hung below the node of
    // its parent's name), placed by the mesh node, holding its entity and, when asked, bound
    // to this node's animation. False when an entity cannot be attached: a node made for it
    // goes again.
    virtual bool CreateMeshNodes(const QelRscHandle<QelMeshData>& mesh, bool attachToAnimation,
                                 MoString* error = nullptr);
    virtual QelFxIController* FindController(const MoString& name) const { return FindByName(name); }
    virtual void CollectControllers(int32_t kind, std::vector<QelFxIController*>& out) const;
    virtual void BeginEnd();
    virtual bool Load(QelFxChunkIn& in, MoString* error);
    using QelNode::SetScale;
    using QelSceneNode::Update;
    using QelFxControllerPool::Update;
    virtual void SetScale(float x, float y, float z);
    virtual void SetUniformScale(float s) { SetScale(s, s, s); }
    virtual void SetControllerValue(float value);
    virtual uint32_t CountParticles() const;
    // The emitter's outputs for its controllers; plain effect nodes have none.
    virtual QelFxEmitTargets* GetEmitTargets() { return nullptr; }

    void MarkAsEffectRoot();
    void RestoreRootName(const MoString& name);
    static void AddToTimingGroup(QelFxSceneNode* root, QelFxNodeTimingController* controller);
    // Hands the render settings to the mesh entities (or, for a node that follows a mesh of
    // its parent, to its entities of kinds 16 and 17).
    void ApplyRenderSettings();
    void SetName(const MoString& name);

    static bool IsEffectType(int32_t type) { return type >= kNodeFxScene && type <= 7; }

    int32_t m_nPlayState = kStopped;
    bool m_bRoot = false;
    bool m_bMeshAttached = false;
    bool m_bKeepRunning = false;
    // A particle emitter child that stops by its own update (a controller's or a particle's
    // stop) stops this node with it. Effect files carry no such setting: the game sets it.
    bool m_bStopWithChild = false;
    // Made by the child factory for a node of a mesh: the mesh record makes it again on
    // loading, so the file holds no record of it (only of the effect nodes below it).
    bool m_bMeshNode = false;
    // What each frame's update reads or its controllers write, beside the play state and the
    // controller list; names and records, read by loading and lookups, after them.
    std::unique_ptr<QelFxPlayGroup> m_pTimingGroup;
    std::vector<QelEntity*> m_MeshEntities;
    QelFxRenderSettings m_Settings;
    MoString m_strClassName = u"QelFxSceneNode";
    MoString m_strDesc;
    MoString m_strParentName;
    std::vector<QelFxMeshRecord> m_MeshRecords;
    MoStringVector m_AttachedMeshNames;
    std::map<MoString, QelFxSceneNode*> m_AttachedNodes;
    MoString m_strBoneFile;

protected:
    // Reads one controller chunk of the node record into the pool (305, 513, 528, 544, 560).
    int LoadController(uint32_t tag, QelFxChunkIn& in, MoString* error);
    bool ApplyMeshRecord(const QelFxMeshRecord& record, MoString* error);
    bool LoadAttachBlock(QelFxChunkIn& in, MoString* error);
    bool CollectInto(QelCamera* camera, QelRenderQueue* queue, QelEntitySet* entities, int32_t clipState);
    // Writes the records of the effect children in name order; a child its mesh made is
    // passed over for the records below it.
    void SaveChildren(QelFxChunkOut& out) const;
};

// Sets the node's scale to (s, s, s) and its effect scale to s.
void QelNodeSetScaleAndFxScale(QelNode* node, float s);
