#pragma once
// A Frk particle effect placed in the scene graph: a node of type 11 that owns the link to
// its effect in the Frk manager, follows its parent's position, orientation and effect
// scale, keeps a world box of the particles for culling and picking, and plays or stops the
// effect. The scene's visible-entity search marks it visible for the frame; the Frk manager
// clears the mark after its step, and only the emitters of a marked node are drawn.
//
// QelNode::Play, Stop and Finish are the node's start, stop and pause: they reach the
// children too. PlayEffect and StopEffect act on this node's effect alone.
#include <atomic>
#include <cstdint>

#include "engine/scene/QelAABB.h"
#include "engine/scene/QelNode.h"

class FrkEffect;

class QelFrkNode : public QelNode {
public:
    explicit QelFrkNode(const MoString& name);
    // Deletes the effect through the Frk manager when the node has one.
    ~QelFrkNode() override;

    void Play() override;
    void Stop() override;
    void Finish() override;
    QelNode* CreateNode(const MoString& name) override;
    int32_t GetNodeType() const override { return kNodeFrk; }
    bool Update(bool fromParent, bool force) override;
    void RunUpdateJob(QelCamera* camera, QelRenderQueue* queue, int32_t clipState) override;
    void CollectEntities(QelCamera* camera, QelEntitySet* entities, int32_t clipState) override;
    QelNode* PickRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    bool IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) override;

    virtual void SetShowBounds(bool show) { m_bShowBounds = show ? 1 : 0; }
    // The world box as two line strips and four lines, when show-bounds is set.
    virtual void DrawBounds();
    // Ends the effects of the children (Frk children end theirs).
    virtual void EndEffects();
    // Starts the effect: nothing for a playing endless one, a playing finite one restarts;
    // without an effect one is loaded for the effect name.
    virtual void PlayEffect();
    // Deletes the effect through the Frk manager when it has been played.
    virtual void StopEffect();
    // Two operations of the class that do nothing.
    virtual void Reserved1() {}
    virtual void Reserved2() {}

    // False for a null parent ("rpParent is NULL !!!!").
    bool Attach(QelNode* parent);
    void SetEffect(FrkEffect* effect);
    void MakeUniqueName();
    void RecalcBounds();
    void UpdateBounds(bool scaleChanged, bool rotationChanged);
    void UpdateEffectTransform();

    // A linked effect whose life time is 1000 or more.
    bool HasEndlessEffect() const;
    // State 0 (not started) or 2 (finished).
    bool IsInactive() const { return m_nPlayState == 0 || m_nPlayState == 2; }

    bool IsVisibleMark() const { return m_bVisible.load(std::memory_order_relaxed) != 0; }
    void SetVisibleMark(bool visible) { m_bVisible.store(visible ? 1 : 0, std::memory_order_relaxed); }
    const QelAABB& GetWorldBounds() const { return m_WorldBounds; }
    const QelAABB& GetLocalBounds() const { return m_LocalBounds; }
    bool IsShowBounds() const { return m_bShowBounds != 0; }

    FrkEffect* m_pEffect = nullptr;
    // Set by the owner's effect manager while a looping effect is switched off, so that its
    // purge keeps the stopped node.
    int32_t m_nHold = 0;
    int32_t m_nPlayState = 0;
    int32_t m_nEffectId = -1;
    MoString m_strEffectName;

private:
    // The visible-entity search: false when the node is outside and the walk stops here.
    bool MarkVisibility(QelCamera* camera, int32_t* clipState);

    std::atomic<uint8_t> m_bVisible{0};
    float m_fEffectScale = 1.0f;
    float m_fGivenScale = 1.0f;
    Quaternion m_Orientation{0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion m_GivenOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_BoundsPosition{0.0f, 0.0f, 0.0f};
    uint8_t m_bShowBounds = 0;
    QelAABB m_LocalBounds;
    uint8_t m_bNoEffectBounds = 1;
    uint8_t m_bBoundsFromEffect = 0;
    QelAABB m_WorldBounds;
    uint8_t m_bCornersStale = 0;
    uint8_t m_bCornersValid = 0;

public:
    // Whether switching all of an owner's effects off stops this node.
    uint8_t m_bSwitchOff = 1;
};
