// What starts, stops and times the animations of a controller: the play requests with their
// request x play-state table, the layers' animations and speeds, the pause and the bone
// overrides.
#include "common/thread/QelAutoLock.h"
#include "engine/anim/QelAnimController.h"
#include "engine/resource/QelAniDataMgr.h"
#include "platform/time/Clock.h"

namespace {

// The whole seconds of a layer's time, as the pause mark counts them.
uint16_t WholeSeconds(float time) {
    // Negative and NaN times both fail this test and count as 0. Times are capped at 65534, so the
    // result never equals kNoPauseMark (0xFFFF). For example, 3.7 s gives 3.
    if (!(time >= 0.0f)) return 0;
    return time < 65534.0f ? uint16_t(time) : uint16_t(65534);
}

}  // namespace

// ---- Controller operations --------------------------------------------------------------------

void QelAnimController::Reset() {
    // Playing is cleared before the caches and layers are wiped.
    Stop();
    {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        ClearCaches(m_WholeMap);
        ClearCaches(m_UpperMap);
        ClearCaches(m_LowerMap);
    }
    // The layers are reset outside the lock; only the bone maps need it.
    for (QelAnimLayer& layer : m_Layers) layer.Reset();
}

void QelAnimController::Play() {
    m_bPaused = 0;
    const uint32_t now = plat::GetTickCount();
    // A single body restarts only layer 0; a split body restarts layers 1 and 2 and leaves layer 0
    // alone.
    const int first = m_bSingle ? kWholeLayer : kUpperLayer;
    const int last = m_bSingle ? kWholeLayer : kLowerLayer;
    for (int i = first; i <= last; ++i) {
        QelAnimLayer& layer = m_Layers[i];
        // Setting lastTick to now makes the next advance measure from this call, not from the last
        // frame before the stop.
        layer.lastTick = now;
        layer.ended = 0;
        layer.looped = 0;
        if (!layer.keepTime) layer.time = 0.0f;
    }
    {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        for (QelAnimLayer& overlay : m_Overlays) {
            overlay.lastTick = now;
            overlay.ended = 0;
            overlay.looped = 0;
            // Overlays have no keepTime rule and always restart from 0.
            overlay.time = 0.0f;
        }
    }
    // Clearing the mark lets the next Pause take effect at any second, including second 0.
    m_nPauseMark = kNoPauseMark;
    m_bPlaying = 1;
}

void QelAnimController::Pause(int32_t ms) {
    const QelAnimLayer& main = m_Layers[m_bSingle ? kWholeLayer : kUpperLayer];
    const uint16_t seconds = WholeSeconds(main.time);
    // Only the first call in a whole second pauses. With the mark at 2, a call at 2.9 s is ignored
    // and one at 3.1 s pauses again.
    if (seconds == m_nPauseMark) return;
    m_bPaused = 1;
    // A value of -1 is stored as it is; the header says it lasts until Play.
    m_nPauseDuration = ms;
    m_nPauseStart = plat::GetTickCount();
    m_nPauseMark = seconds;
}

// ---- Play requests ----------------------------------------------------------------------------

bool QelAnimController::LookUpAction(uint32_t request, uint32_t state, Action* action, uint32_t* next) {
    struct Cell {
        Action action;
        uint32_t next;
    };
    // Rows: requests 0, 1, 3, 4; columns: play states 0, 1, 2.
    static constexpr Cell kTable[4][3] = {
        {{kActionPlayWhole, 0}, {kActionPlayWhole, 0}, {kActionJoinFromUpper, 0}},
        {{kActionPlayWhole, 1}, {kActionPlayWhole, 1}, {kActionJoinFromLower, 1}},
        {{kActionNoPlay, 2}, {kActionPlayWhole, 1}, {kActionPlayLowerKeepUpper, 2}},
        {{kActionPlayWhole, 0}, {kActionSplitToUpper, 2}, {kActionPlayUpperKeepLower, 2}},
    };
    int row;
    switch (request) {
    case 0: row = 0; break;
    case 1: row = 1; break;
    case 3: row = 2; break;
    case 4: row = 3; break;
    default: return false;
    }
    // Unknown requests (2, or anything above 4) and states above 2 report false, and the caller
    // leaves the state as it is.
    if (state > 2) return false;
    *action = kTable[row][state].action;
    *next = kTable[row][state].next;
    // For example, request 4 in state 1 gives kActionSplitToUpper and moves to state 2, the split
    // body.
    return true;
}

void QelAnimController::PlayAnimation(const AniHandle& animation, uint16_t kind, uint32_t request, bool overlay,
                                      bool loop, float startWeight, float blendSpeed) {
    // A null handle changes nothing, not even the play state.
    if (!animation) return;
    // A non-negative blend speed stored in the animation wins over the caller's value.
    if (animation->GetBlendSpeed() >= 0.0f) blendSpeed = animation->GetBlendSpeed();
    if (overlay) {
        // The overlay record keeps the default weight of 1, kind 0 and no fade, and the request
        // table and play state are not touched.
        QelAnimLayer record;
        record.animation = animation;
        record.loop = loop;
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        m_Overlays.push_back(record);
        return;
    }
    DoAction(TakeRequest(request), animation, kind, loop, startWeight, blendSpeed);
    // States 0 and 1 play on layer 0, and state 2 plays split, so m_bSingle follows the state the
    // table just chose.
    m_bSingle = m_nPlayState == 0 || m_nPlayState == 1;
}

QelAnimController::Action QelAnimController::TakeRequest(uint32_t request) {
    Action action;
    uint32_t next;
    // When the lookup fails, both the state and the last action stay as they were.
    if (LookUpAction(request, m_nPlayState, &action, &next)) {
        m_nPlayState = next;
        m_nLastAction = action;
    }
    // Another request carries the last action out again.
    return Action(m_nLastAction);
}

void QelAnimController::DoAction(Action action, const AniHandle& animation, uint16_t kind, bool loop,
                                 float startWeight, float blendSpeed) {
    switch (action) {
    case kActionPlayWhole:
        SetLayerAnimation(kWholeLayer, animation, kind, loop, startWeight, blendSpeed);
        break;
    case kActionSplitToUpper: {
        QelAnimLayer& lower = m_Layers[kLowerLayer];
        // The copy must come before the reset. The lower body carries on with the whole-body
        // animation and time, fading in from 0.3, and keepTime stops Play from rewinding it.
        lower = m_Layers[kWholeLayer];
        m_Layers[kWholeLayer].Reset();
        lower.fading = 1;
        lower.weight = kTakeOverWeight;
        lower.keepTime = 1;
        {
            QelAutoLock guard(m_Lock, __FILE__, __LINE__);
            // The lower bones now sample a different layer, so their track caches are dropped
            // first.
            ClearCaches(m_LowerMap);
        }
        SetLayerAnimation(kUpperLayer, animation, kind, loop, startWeight, blendSpeed);
        break;
    }
    case kActionJoinFromUpper:
        JoinFrom(kUpperLayer, animation, kind, loop);
        break;
    case kActionJoinFromLower:
        JoinFrom(kLowerLayer, animation, kind, loop);
        break;
    case kActionPlayUpperKeepLower:
        m_Layers[kLowerLayer].keepTime = 1;
        SetLayerAnimation(kUpperLayer, animation, kind, loop, startWeight, blendSpeed);
        break;
    case kActionPlayLowerKeepUpper:
        m_Layers[kUpperLayer].keepTime = 1;
        SetLayerAnimation(kLowerLayer, animation, kind, loop, startWeight, blendSpeed);
        break;
    case kActionNoPlay:
        break;
    }
}

void QelAnimController::JoinFrom(int from, const AniHandle& animation, uint16_t kind, bool loop) {
    QelAnimLayer& whole = m_Layers[kWholeLayer];
    // The source is copied before layers 1 and 2 are reset, since it is one of them. The caller's
    // startWeight and blendSpeed are not used: the weight starts at 0.3 and the blend speed is the
    // one carried over from the source layer.
    whole = m_Layers[from];
    m_Layers[kUpperLayer].Reset();
    m_Layers[kLowerLayer].Reset();
    whole.animation = animation;
    whole.kind = kind;
    whole.loop = loop;
    whole.fading = 1;
    whole.weight = kTakeOverWeight;
    // The pause mark is left as it was.
    whole.keepTime = 1;
    QelAutoLock guard(m_Lock, __FILE__, __LINE__);
    ClearCaches(m_WholeMap);
}

void QelAnimController::PlayDivided(const AniHandle& lower, const AniHandle& upper, uint16_t lowerKind,
                                    uint16_t upperKind, uint32_t request, bool loop, float startWeight,
                                    float blendSpeed) {
    // Both handles are needed. Unlike PlayAnimation, the animation's own blend speed is not
    // consulted.
    if (!lower || !upper) return;
    // Only a request whose action is kActionNoPlay divides here. From the table, that is request 3
    // in state 0, which moves to state 2; an unknown request also qualifies when the last action
    // was kActionNoPlay.
    if (TakeRequest(request) == kActionNoPlay) {
        QelAnimLayer& upperLayer = m_Layers[kUpperLayer];
        // The upper layer takes the whole layer's time and blend speed with the new upper
        // animation. Its length is not recomputed.
        upperLayer = m_Layers[kWholeLayer];
        upperLayer.animation = upper;
        upperLayer.kind = upperKind;
        upperLayer.fading = 1;
        upperLayer.weight = kTakeOverWeight;
        upperLayer.keepTime = 1;
        {
            QelAutoLock guard(m_Lock, __FILE__, __LINE__);
            ClearCaches(m_UpperMap);
        }
        // Layer 0 is reset only after it has been copied into the upper layer.
        m_Layers[kWholeLayer].Reset();
        SetLayerAnimation(kLowerLayer, lower, lowerKind, loop, startWeight, blendSpeed);
    }
    m_bSingle = m_nPlayState == 0 || m_nPlayState == 1;
}

void QelAnimController::SetLayerAnimation(int index, const AniHandle& animation, uint16_t kind, bool loop,
                                          float startWeight, float blendSpeed) {
    QelAnimLayer& layer = m_Layers[index];
    bool keepTime = false;
    if (layer.animation) {
        // Both handles must be non-null; every caller checks the new one. A different name fades
        // in from startWeight at blendSpeed.
        if (layer.animation->GetName() != animation->GetName()) {
            layer.weight = startWeight;
            layer.fading = 1;
            layer.blendSpeed = blendSpeed;
        } else if (loop) {
            // Replaying the same animation with looping on keeps the current time. Without
            // looping, it restarts at 0 and does not fade.
            keepTime = true;
        }
    }
    // A layer that had no animation starts at its current weight: the first animation is
    // not faded in.
    layer.animation = animation;
    layer.kind = kind;
    layer.loop = loop;
    layer.ended = 0;
    layer.looped = 0;
    // keepTime is cleared, so a later Play rewinds this layer.
    layer.keepTime = 0;
    layer.loopStart = 0.0f;
    if (!keepTime) layer.time = 0.0f;
    {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        ClearCaches(MapOf(index));
    }
    // This also sets the frame step shared by all layers, so the last layer to get an animation
    // decides it.
    SetAniSpeed(index, animation->GetFramesPerSecond());
    m_nPauseMark = kNoPauseMark;
}

bool QelAnimController::LoadAndPlay(const MoString& name, bool loop) {
    QelAniDataMgr* manager = QelAniDataMgr::GetInstance();
    if (!manager) return false;
    const AniHandle animation = manager->LoadAs<QelAniData>(name);
    if (!animation) return false;
    // Request 0 plays on the whole body from states 0 and 1, and joins from the upper layer in
    // state 2. Either way the state becomes 0.
    PlayAnimation(animation, 0, 0, false, loop, 0.0f, 1.0f);
    return true;
}

QelAnimLayer* QelAnimController::FindAnimLayer(const MoString& name) {
    auto nameOf = [](const QelAnimLayer& layer) -> const MoString* {
        return layer.animation ? &layer.animation->GetName() : nullptr;
    };
    if (m_bSingle) {
        if (const MoString* own = nameOf(m_Layers[kWholeLayer])) {
            if (*own == name) return &m_Layers[kWholeLayer];
            const size_t dot = own->rfind(u'.');
            // In a single body, the name with its extension replaced also matches; "run.maf"
            // matches "run_upper.maf".
            const MoString upperName = (dot == MoString::npos ? *own : own->substr(0, dot)) + u"_upper.maf";
            if (upperName == name) return &m_Layers[kWholeLayer];
        }
    } else {
        if (const MoString* own = nameOf(m_Layers[kUpperLayer])) {
            if (*own == name) return &m_Layers[kUpperLayer];
            // The "_upper" that ends at the last of the characters _ u p e r, past the fifth.
            const size_t end = own->find_last_of(u"_uper");
            if (end != MoString::npos && end >= 5) {
                MoString plain = *own;
                plain.erase(end - 5, 6);
                if (plain == name) return &m_Layers[kUpperLayer];
            }
        }
        // The lower layer matches only by its exact name.
        if (const MoString* own = nameOf(m_Layers[kLowerLayer]); own && *own == name) return &m_Layers[kLowerLayer];
    }
    QelAutoLock guard(m_Lock, __FILE__, __LINE__);
    // A returned overlay pointer points into the vector, so it holds only until the overlay list
    // grows or is cleared.
    for (QelAnimLayer& overlay : m_Overlays)
        if (const MoString* own = nameOf(overlay); own && *own == name) return &overlay;
    return nullptr;
}

// ---- Speeds and frame counts ------------------------------------------------------------------

void QelAnimController::SetAniSpeed(int index, uint32_t framesPerSecond) {
    // An index outside 0 to 2 changes nothing.
    if (index < kWholeLayer || index > kLowerLayer) return;
    QelAnimLayer& layer = m_Layers[index];
    m_fFrameStep = layer.kind >= kFixedRateKindFirst && layer.kind <= kFixedRateKindLast
                       ? kFixedFrameStep
                       : 1.0f / float(framesPerSecond);
    layer.length = layer.animation ? float(layer.animation->GetFrameCount()) * m_fFrameStep : 0.0f;
}

void QelAnimController::SetAniSpeedFor(uint32_t framesPerSecond, bool upper) {
    // A single body always uses layer 0, whatever `upper` says.
    SetAniSpeed(m_bSingle ? kWholeLayer : upper ? kUpperLayer : kLowerLayer, framesPerSecond);
}

void QelAnimController::SetMainFrameStep(float step) {
    m_fFrameStep = step;
    QelAnimLayer& main = m_Layers[m_bSingle ? kWholeLayer : kUpperLayer];
    // Only the main layer's length follows the new step; the other split layer keeps the length it
    // had.
    main.length = main.animation ? float(main.animation->GetFrameCount()) * step : 0.0f;
}

uint16_t QelAnimController::GetLayerFrameCount(int index) const {
    // Out-of-range indexes and empty layers both report 0 frames.
    if (index < kWholeLayer || index > kLowerLayer) return 0;
    const QelAnimLayer& layer = m_Layers[index];
    return layer.animation ? layer.animation->GetFrameCount() : 0;
}

uint16_t QelAnimController::GetMainFrameCount() const {
    return GetLayerFrameCount(m_bSingle ? kWholeLayer : kUpperLayer);
}

// ---- Bone overrides ---------------------------------------------------------------------------

void QelAnimController::SetBoneOverrides(const std::vector<QelBoneOverride>& overrides) {
    // The set cannot change while a pulse is armed; ClearBoneOverrides disarms it.
    if (m_bPulseArmed) return;
    m_Overrides.clear();
    // Each new set restores the default fade-in and fade-out values.
    m_fFadeIn = kOverrideFadeIn;
    m_fFadeOut = kOverrideFadeOut;
    m_Overrides.insert(m_Overrides.end(), overrides.begin(), overrides.end());
}

void QelAnimController::StartBoneOverrides() {
    // An empty set never arms the pulse.
    if (m_Overrides.empty()) return;
    m_bPulseArmed = 1;
    m_bPulseFadingIn = 1;
    m_nPulseStart = plat::GetTickCount();
}

void QelAnimController::ClearBoneOverrides() {
    m_Overrides.clear();
    m_nPulseStart = 0;
    // The pending list is left as it is.
    m_bPulseArmed = 0;
}

void QelAnimController::AddPendingOverrides(const std::vector<QelBoneOverride>& overrides) {
    // Entries are appended, and duplicates of the same bone are kept.
    m_PendingOverrides.insert(m_PendingOverrides.end(), overrides.begin(), overrides.end());
}
