#pragma once
// The effect object handed to the game: an effect file loaded into a tree of effect nodes
// under one root, attached to a node of the scene graph and played.
//
// The controller owns its root only while it is detached: Attach hands the root to the
// parent's child map and Detach takes it back. A parent deleted with its subtree deletes the
// root too; the controller notices through the root's life token and is then empty and
// detached, so its Release never touches the freed nodes.
#include <atomic>

#include "engine/fx/QelFxChunk.h"
#include "engine/fx/QelFxSceneNode.h"
#include "engine/scene/QelNodeRef.h"

class QelFxOneEffect {
public:
    QelFxOneEffect() = default;
    virtual ~QelFxOneEffect() = default;
    QelFxOneEffect(const QelFxOneEffect&) = delete;
    QelFxOneEffect& operator=(const QelFxOneEffect&) = delete;

    virtual bool LoadFXIntoNode(const MoString& fileName, QelFxSceneNode* root, MoString* error) = 0;
    virtual bool LoadFX(const MoString& fileName, MoString* error) = 0;
    virtual void Save(QelFxChunkOut& out) = 0;
    virtual bool Load(QelFxChunkIn& in, MoString* error) = 0;
    virtual bool Attach(QelNode* parent);
    virtual void Detach() = 0;
    virtual void Release() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void End() = 0;
    virtual void Pause() = 0;
    virtual bool IsStopped() = 0;
    virtual bool IsLooping() = 0;
    virtual bool IsFinished() = 0;

    // Names the root "FxSceneNode_n" from the process-wide counter.
    void RenameRootNode();
    // The root, or null when there is none or it was deleted with its parent.
    QelFxSceneNode* GetRoot();
    QelNode* GetParent() const { return m_Parent.Get(); }
    bool IsAttached();

    bool m_bAttached = false;
    bool m_bPersistent = false;
    bool m_bBoneAttached = false;
    bool m_bHidden = false;
    int32_t m_nPlayMode = 0;
    MoString m_strName;
    MoString m_strAttachNode;
    uint32_t m_nAttachBone = 0;
    bool m_bAttachByIndex = false;
    MoString m_strFileName;

protected:
    // Takes `root` as the effect's root (owned while detached), deleting the old one.
    void SetRoot(QelFxSceneNode* root);
    void DestroyRoot();

    QelNodeRef m_Parent;
    QelFxSceneNode* m_pRoot = nullptr;
    QelNodeRef m_RootRef;

    static std::atomic<uint32_t> s_nRenameCounter;
};

class QelFxUserController : public QelFxOneEffect {
public:
    // Chunk ids of the effect level.
    enum : uint32_t {
        kTagMagic = 1,
        kTagHeaderValue = 2,
        kTagHeaderMarker = 3,
        kTagStop = 4,
        kTagCount = 5,
        kTagHeaderText = 6,
        kTagEffectName = 513,
        kTagEffectBegin = 514,
        kTagEffectEnd = 515,
        kTagAttachNode = 516,
        kTagAttachBone = 517,
        kTagPersistent = 518,
        kTagScale = 519,
        kTagByIndex = 520,
    };

    QelFxUserController() = default;
    ~QelFxUserController() override;

    bool LoadFXIntoNode(const MoString& fileName, QelFxSceneNode* root, MoString* error) override;
    bool LoadFX(const MoString& fileName, MoString* error) override;
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in, MoString* error) override;
    void Detach() override;
    void Release() override;
    void Start() override;
    void Stop() override;
    void End() override;
    void Pause() override;
    bool IsStopped() override;
    bool IsLooping() override;
    bool IsFinished() override;

    // Loads from bytes already in memory (the tools and tests read files this way).
    bool LoadBytes(const void* data, size_t size, MoString* error);

    bool m_bRootSupplied = false;

private:
    // Hangs a freshly read node under its parent by name; false when it found none.
    bool Link(QelFxSceneNode* node);
    void JoinTimingGroup(QelFxSceneNode* node);
    // Reads an effect node record and files the node: as the root, under its parent, or
    // nowhere (dropped). False when the record fails.
    bool ReadNode(QelFxChunkIn& in, MoString* error, bool current);
};
