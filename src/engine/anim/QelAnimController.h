#pragma once
// Plays skeletal animations on the bone nodes of one scene node: on the whole body (layer
// 0) or split into an upper body (layer 1) and a lower body (layer 2) that play different
// animations at once, with cross-fades, overlay records and bone overrides. Time runs on the
// platform's tick count, so the speed does not depend on the frame rate.
//
// Every frame Update advances the layer times, wraps or ends them, and writes every attached
// bone's local position, rotation and scale through the node's setters (so the transform is
// marked dirty and the parent told); while a new animation fades in, the pose is blended
// from the bone's current one.
//
// The bone maps and the overlay list change and are walked under the controller's lock,
// since animations may still load on a loader thread; node lookups go through the
// animation's own lock. Everything else runs where the scene node runs its controllers.
#include <cstdint>
#include <map>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/anim/QelAniData.h"
#include "engine/anim/QelController.h"
#include "engine/resource/QelRscHandle.h"
#include "platform/render/D3DXMath.h"

class QelNode;
class QelBoneNode;

// One animation slot.
struct QelAnimLayer {
    uint8_t fading = 0;
    float time = 0.0f;     // seconds
    float length = 0.0f;   // frame count x frame step, seconds
    uint32_t lastTick = 0;  // ms of the last advance
    uint32_t elapsed = 0;   // ms between the last two advances
    float weight = 1.0f;   // 1.0: the sampled pose is written as it is
    float blendSpeed = 1.0f;  // weight gained per second while fading
    QelRscHandle<QelAniData> animation;
    uint8_t loop = 0;
    uint8_t ended = 0;
    uint8_t looped = 0;
    // The caller's animation kind; 60 to 63 play at a fixed 30 frames per second.
    uint16_t kind = 0;
    // Play does not reset the time.
    uint8_t keepTime = 0;
    float loopStart = 0.0f;

    void Reset() { *this = QelAnimLayer(); }
};

// An extra rotation of one bone: mode 2 replaces the bone's local rotation, any other mode
// sets the bone's extra rotation.
struct QelBoneOverride {
    QelBoneNode* node = nullptr;
    plat::d3dx::Vector3 axis{0.0f, 1.0f, 0.0f};
    float angle = 0.0f;  // radians
    uint32_t mode = 0;
};

class QelAnimController : public QelController {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Quaternion = plat::d3dx::Quaternion;
    using BoneMap = std::map<MoString, QelNode*>;
    using AniHandle = QelRscHandle<QelAniData>;

    enum Layer : int { kWholeLayer = 0, kUpperLayer = 1, kLowerLayer = 2 };
    // What a play request does (the request x play-state table).
    enum Action : uint32_t {
        kActionNoPlay = 0,
        kActionPlayWhole,
        kActionSplitToUpper,
        kActionJoinFromUpper,
        kActionJoinFromLower,
        kActionPlayUpperKeepLower,
        kActionPlayLowerKeepUpper,
    };
    static constexpr uint16_t kNoPauseMark = 0xFFFF;
    // The kinds that play at a fixed 30 frames per second.
    static constexpr uint16_t kFixedRateKindFirst = 60;
    static constexpr uint16_t kFixedRateKindLast = 63;
    static constexpr float kFixedFrameStep = 1.0f / 30.0f;
    // The frame step a lookup uses (and the controller keeps) in place of 0.
    static constexpr float kZeroFrameStepReplacement = 0.01f;
    // The weight layers taken over by a split or a join start fading from.
    static constexpr float kTakeOverWeight = 0.3f;
    static constexpr float kOverrideFadeIn = 0.1f;
    static constexpr float kOverrideFadeOut = 0.2f;

    QelAnimController() = default;
    ~QelAnimController() override = default;

    // ---- Controller operations ----
    uint32_t GetKind() const override { return 0; }
    void Update() override;
    // Stops, clears every track cache and resets the three layers.
    void Reset() override;
    // Restarts the active layers and the overlays (a layer that keeps its time keeps it)
    // and sets playing.
    void Play() override;
    void Stop() override { m_bPlaying = 0; }
    // One pause per whole second of the main layer's time; -1 lasts until Play.
    void Pause(int32_t ms) override;

    // ---- Bones ----
    // A name not yet in the whole-body map is filed; one already there keeps its first
    // node. Then the upper or lower map takes the node (AttachNodeDivide).
    void AttachNode(const MoString& name, QelNode* node);
    // Files the node in the upper or the lower map by the bone's name and its parents' names
    // (a name already in that map keeps its first node), and marks its bone nodes.
    void AttachNodeDivide(const MoString& name, QelNode* node);
    // Takes the name out of the maps, and the bone out of the overrides.
    void DetachNode(const MoString& name);
    void ClearAll();
    // Whether the upper-cased name and the parents make an upper-body bone.
    static bool IsUpperBody(const MoString& name, const QelNode* node);

    // ---- Playing ----
    void PlayAnimation(const AniHandle& animation, uint16_t kind, uint32_t request, bool overlay, bool loop,
                       float startWeight, float blendSpeed);
    void PlayDivided(const AniHandle& lower, const AniHandle& upper, uint16_t lowerKind, uint16_t upperKind,
                     uint32_t request, bool loop, float startWeight, float blendSpeed);
    // Loads the animation through the animation manager and plays it on the whole body
    // (kind 0, request 0, start weight 0, blend speed 1); false when it did not load.
    bool LoadAndPlay(const MoString& name, bool loop);
    // The layer or overlay that plays the animation of that name, or null.
    QelAnimLayer* FindAnimLayer(const MoString& name);
    void SetAniSpeed(int layer, uint32_t framesPerSecond);
    void SetAniSpeedFor(uint32_t framesPerSecond, bool upper);
    void SetMainFrameStep(float step);
    void SetSpeed(float factor) { m_fSpeed = factor; }
    uint16_t GetLayerFrameCount(int layer) const;
    uint16_t GetMainFrameCount() const;

    // ---- Bone overrides ----
    void SetBoneOverrides(const std::vector<QelBoneOverride>& overrides);
    void StartBoneOverrides();
    void ClearBoneOverrides();
    void AddPendingOverrides(const std::vector<QelBoneOverride>& overrides);
    void ClearPendingOverrides() { m_PendingOverrides.clear(); }

    // ---- Layer accessors of the character code ----
    // The main layer's weight: 1.0 while it plays an animation of that kind longer than
    // 1.9 s, else 0.0.
    void UpdateLayerWeight(uint16_t kind);
    // The ended byte of layer 0, 1 or 2; 0 for any other index.
    uint8_t GetLayerFlagA(uint32_t layer) const;
    // Marks the node and the bone nodes reached from it as attached to an animation.
    void MarkBoneNodes(QelNode* node);

    // ---- Key lookups (the tracks hold one key per frame) ----
    void GetPosKey(const QelExportedAniNode& node, float time, Vector3* out);
    void GetRotKey(const QelExportedAniNode& node, float time, Quaternion* out);
    void GetSclKey(const QelExportedAniNode& node, float time, Vector3* out);

    // ---- State ----
    const QelAnimLayer& GetLayer(int layer) const { return m_Layers[layer]; }
    QelAnimLayer& GetLayer(int layer) { return m_Layers[layer]; }
    size_t GetOverlayCount() const { return m_Overlays.size(); }
    const QelAnimLayer& GetOverlay(size_t index) const { return m_Overlays[index]; }
    bool IsSingle() const { return m_bSingle != 0; }
    uint32_t GetPlayState() const { return m_nPlayState; }
    uint32_t GetLastAction() const { return m_nLastAction; }
    float GetFrameStep() const { return m_fFrameStep; }
    float GetSpeed() const { return m_fSpeed; }
    uint16_t GetPauseMark() const { return m_nPauseMark; }
    const BoneMap& GetWholeMap() const { return m_WholeMap; }
    const BoneMap& GetUpperMap() const { return m_UpperMap; }
    const BoneMap& GetLowerMap() const { return m_LowerMap; }
    const std::vector<QelBoneOverride>& GetBoneOverrides() const { return m_Overrides; }
    const std::vector<QelBoneOverride>& GetPendingOverrides() const { return m_PendingOverrides; }
    bool IsOverridePulseArmed() const { return m_bPulseArmed != 0; }

private:
    // The request x play-state table: the action, and the next state.
    static bool LookUpAction(uint32_t request, uint32_t state, Action* action, uint32_t* next);
    // Moves the play state as the table says and answers the action to carry out.
    Action TakeRequest(uint32_t request);
    void DoAction(Action action, const AniHandle& animation, uint16_t kind, bool loop, float startWeight,
                  float blendSpeed);
    void SetLayerAnimation(int layer, const AniHandle& animation, uint16_t kind, bool loop, float startWeight,
                           float blendSpeed);
    // Layer 0 becomes a copy of `from` that takes the new animation without changing its
    // time, length or frame step; the split layers are reset.
    void JoinFrom(int from, const AniHandle& animation, uint16_t kind, bool loop);
    BoneMap& MapOf(int layer);
    static void ClearCaches(const BoneMap& map);
    void ApplyLayer(const QelAnimLayer& layer, const BoneMap& map);
    void ApplyOverrides();
    void RunOverridePulse(uint32_t now);
    // The negative-time line of the key lookups.
    void LogNegativeTime(int line, const char16_t* function) const;
    // The frame position of a time, with the lookups' rules for a negative time and a zero
    // frame step.
    float FramePosition(float time, int line, const char16_t* function);
    template <class Key, class Value>
    void LookUpKey(const std::vector<Key>& keys, float time, int line, const char16_t* function, Value* out);

    BoneMap m_WholeMap;
    BoneMap m_UpperMap;
    BoneMap m_LowerMap;
    QelAnimLayer m_Layers[3];
    std::vector<QelAnimLayer> m_Overlays;
    uint8_t m_bSingle = 1;
    uint32_t m_nPlayState = 1;
    uint32_t m_nLastAction = kActionNoPlay;
    float m_fFrameStep = 0.0f;
    int32_t m_nPauseDuration = 0;
    uint32_t m_nPauseStart = 0;
    uint16_t m_nPauseMark = kNoPauseMark;
    uint8_t m_bPulseArmed = 0;
    uint8_t m_bPulseFadingIn = 1;
    float m_fFadeIn = 0.0f;
    float m_fFadeOut = 0.0f;
    uint32_t m_nPulseStart = 0;
    std::vector<QelBoneOverride> m_Overrides;
    std::vector<QelBoneOverride> m_PendingOverrides;
    float m_fSpeed = 1.0f;
    QelThreadLock m_Lock;
};
