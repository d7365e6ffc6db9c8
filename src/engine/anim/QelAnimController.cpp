/*
 * Poses a skeleton from animation data each frame. Update works on one whole-body layer or on
 * upper and lower layers, plus any overlays. It advances them by tick time scaled by speed and
 * handles pausing, fading, looping and ending. It then applies bone overrides, samples each layer
 * onto the bones of its map through ApplyLayer, and finally runs the override pulse. Bones are
 * attached by name into the whole map and, by their ancestry, into the upper or lower map. Each
 * bone caches the track found for the animation last applied to it. The maps, overlays and
 * overrides are changed under m_Lock.
 */
#include "engine/anim/QelAnimController.h"

#include <algorithm>
#include <cmath>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelNode.h"
#include "platform/time/Clock.h"

namespace {

using plat::d3dx::Quaternion;
using plat::d3dx::Vector3;

Quaternion RotationAbout(const Vector3& axis, float angle) {
    Quaternion q;
    plat::d3dx::QuaternionRotationAxis(&q, &axis, angle);
    return q;
}

// The node and every bone node below it recompute their transforms, with the extra
// rotation, in this frame.
void MarkAnimatedSubtree(QelNode* node) {
    node->SetAnimated(true);
    std::vector<QelNode*> bones;
    node->CollectBoneNodes(&bones);
    for (QelNode* bone : bones) bone->SetAnimated(true);
}

// A looping layer of length 0 (an overlay, an animation without frames) stays at 0 rather
// than dividing by the zero length.
float WrapTime(float time, float length) { return length > 0.0f ? std::fmod(time, length) : 0.0f; }

}  // namespace

// ---- The frame --------------------------------------------------------------------------------

void QelAnimController::Update() {
    if (!m_bPlaying) return;
    // Nothing runs until the layers in use have an animation: the whole layer in single mode,
    // otherwise at least one of the upper and lower layers.
    if (m_bSingle ? !m_Layers[kWholeLayer].animation
                  : !m_Layers[kUpperLayer].animation && !m_Layers[kLowerLayer].animation)
        return;
    const uint32_t now = plat::GetTickCount();
    const int first = m_bSingle ? kWholeLayer : kUpperLayer;
    const int last = m_bSingle ? kWholeLayer : kLowerLayer;
    if (m_bPaused) {
        // A duration of -1 keeps the frame stopped while the pause flag is set. Otherwise the
        // pause lasts while the elapsed ticks are at most the duration. Unsigned subtraction keeps
        // the elapsed count right across a wrap of the tick counter.
        if (m_nPauseDuration == -1 || int64_t(m_nPauseDuration) >= int64_t(uint32_t(now - m_nPauseStart))) return;
        // Moving the tick bases to now adds none of the paused time to the layers.
        for (int i = first; i <= last; ++i) m_Layers[i].lastTick = now;
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        for (QelAnimLayer& overlay : m_Overlays) overlay.lastTick = now;
        m_bPaused = 0;
    }

    for (int i = first; i <= last; ++i) {
        QelAnimLayer& layer = m_Layers[i];
        const uint32_t dt = now - layer.lastTick;
        layer.lastTick = now;
        layer.elapsed = dt;
        // Ticks are milliseconds. Example: at speed 2, a 16 ms step adds 0.032 s to the layer
        // time.
        layer.time += float(dt) * 0.001f * m_fSpeed;
        // The fade runs on real time, whatever the speed.
        if (layer.fading) layer.weight += layer.blendSpeed * float(dt) * 0.001f;
    }
    {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        for (QelAnimLayer& overlay : m_Overlays) {
            const uint32_t dt = now - overlay.lastTick;
            overlay.lastTick = now;
            overlay.elapsed = dt;
            overlay.time += float(dt) * 0.001f * m_fSpeed;
        }
    }

    for (int i = first; i <= last; ++i) {
        QelAnimLayer& layer = m_Layers[i];
        // Example: a blendSpeed of 4 takes the weight from 0 to 1 in 250 ms; the weight is then
        // pinned at 1 and the fade ends.
        if (layer.fading && layer.weight >= 1.0f) {
            layer.weight = 1.0f;
            layer.fading = 0;
        }
        if (layer.time > layer.length) {
            m_nPauseMark = kNoPauseMark;
            if (layer.loop) {
                layer.time = WrapTime(layer.time, layer.length);
                layer.looped = 1;
                // After a wrap a loop start shifts the time into the looped section. Example:
                // length 2, loopStart 0.5 and time 2.1 wrap to 0.1 and become 0.6. A shift that
                // would reach the length is not made.
                if (layer.loopStart > 0.0f && layer.length > layer.loopStart + layer.time)
                    layer.time = layer.loopStart + layer.time;
            } else {
                layer.time = layer.length;
                layer.ended = 1;
            }
        } else if (layer.loop) {
            // looped stays set only for the frame in which the wrap happened.
            layer.looped = 0;
        }
    }
    {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        for (auto it = m_Overlays.begin(); it != m_Overlays.end();) {
            if (it->time > it->length) {
                // Non-looping overlays are removed once past their length; looping ones wrap.
                if (!it->loop) {
                    it = m_Overlays.erase(it);
                    continue;
                }
                it->time = WrapTime(it->time, it->length);
            }
            ++it;
        }
    }

    // Overrides come first, so a mode-2 rotation is the pose the layers blend from when their
    // weight is below 1. The upper layer is applied after the lower.
    ApplyOverrides();
    if (m_bSingle) {
        ApplyLayer(m_Layers[kWholeLayer], m_WholeMap);
    } else {
        ApplyLayer(m_Layers[kLowerLayer], m_LowerMap);
        ApplyLayer(m_Layers[kUpperLayer], m_UpperMap);
    }
    RunOverridePulse(now);
}

void QelAnimController::ApplyLayer(const QelAnimLayer& layer, const BoneMap& map) {
    QelAniData* animation = layer.animation.GetPtr();
    if (!animation) return;
    QelAutoLock guard(m_Lock, __FILE__, __LINE__);
    for (const auto& [name, node] : map) {
        if (!node) continue;
        QelNode::AniTrackCache& cache = node->GetAniTrackCache();
        // The track is looked up once per bone per animation; later frames reuse the cached track
        // or the cached miss.
        if (cache.animation != animation) {
            cache.animation = animation;
            cache.track = animation->FindNode(name);
            cache.notFound = cache.track == nullptr;
        }
        if (cache.notFound) continue;
        // A track without keys keeps the bone's current value.
        const Vector3 fromPosition = node->GetPosition();
        const Quaternion fromRotation = node->GetRotation();
        const Vector3 fromScale = node->GetScale();
        Vector3 position = fromPosition, scale = fromScale;
        Quaternion rotation = fromRotation;
        GetPosKey(*cache.track, layer.time, &position);
        GetRotKey(*cache.track, layer.time, &rotation);
        GetSclKey(*cache.track, layer.time, &scale);
        // Weight 0 keeps the current pose, 1 takes the sampled one, and values between blend the
        // two.
        if (layer.weight != 1.0f) {
            plat::d3dx::Vec3Lerp(&position, &fromPosition, &position, layer.weight);
            plat::d3dx::QuaternionSlerp(&rotation, &fromRotation, &rotation, layer.weight);
            plat::d3dx::Vec3Lerp(&scale, &fromScale, &scale, layer.weight);
        }
        node->SetPosition(position);
        node->SetRotation(rotation);
        node->SetScale(scale);
    }
}

void QelAnimController::ApplyOverrides() {
    for (const QelBoneOverride& o : m_Overrides) {
        if (!o.node) continue;
        const Quaternion q = RotationAbout(o.axis, o.angle);
        // Mode 2 replaces the bone's rotation; any other mode sets the extra rotation instead.
        if (o.mode == 2)
            o.node->SetRotation(q);
        else
            o.node->SetBoneExtraRotation(q);
        MarkAnimatedSubtree(o.node);
    }
}

void QelAnimController::RunOverridePulse(uint32_t now) {
    if (!m_bPulseArmed) return;
    // This is seconds since the pulse started. The weight rises from 0 to 1 over m_fFadeIn and
    // then falls back over m_fFadeOut.
    const float t = float(uint32_t(now - m_nPulseStart)) * 0.001f;
    float weight;
    if (m_bPulseFadingIn) {
        weight = t / m_fFadeIn;
        if (weight > 1.0f) {
            weight = 1.0f;
            m_bPulseFadingIn = 0;
        }
    } else {
        // Example: fade-in 0.2, fade-out 0.5 and t = 0.45 give (0.5 - 0.25) / 0.5 = 0.5. Below 0,
        // ClearBoneOverrides is called instead of applying a weight.
        weight = (m_fFadeOut - (t - m_fFadeIn)) / m_fFadeOut;
        if (weight < 0.0f) {
            ClearBoneOverrides();
            return;
        }
    }
    for (const QelBoneOverride& o : m_Overrides) {
        if (!o.node) continue;
        o.node->SetBoneExtraRotation(RotationAbout(o.axis, o.angle * weight));
        MarkAnimatedSubtree(o.node);
    }
}

// ---- Key lookups ------------------------------------------------------------------------------

void QelAnimController::LogNegativeTime(int line, const char16_t* function) const {
    MoString text;
    if (const QelAniData* a = m_Layers[kWholeLayer].animation.GetPtr()) text += u"[FULL_ANI_CTRL] : " + a->GetName();
    if (const QelAniData* a = m_Layers[kUpperLayer].animation.GetPtr())
        text += u" / [UPPER_ANI_CTRL] : " + a->GetName();
    if (const QelAniData* a = m_Layers[kLowerLayer].animation.GetPtr())
        text += u" / [LOWER_ANI_CTRL] : " + a->GetName();
    // The log names the animation of each layer that has one, to show which file asked for a
    // negative time.
    if (text.empty()) text = u"All m_AniCtrlInfo is Null!!";
    QelLogPrintf(u"%d : [%s]  Error Ani file Name : %s", line, MoString(function), text);
}

float QelAnimController::FramePosition(float time, int line, const char16_t* function) {
    if (time < 0.0f) {
        LogNegativeTime(line, function);
        time = 0.0f;
    }
    if (m_fFrameStep == 0.0f) {
        // Only the rotation lookup, which passes 97, writes this error, but every caller gets the
        // replacement step.
        if (line == 97) QelLogWriteError(function, 103, u"m_fFrameSpeed Zero!!");
        // The replacement stays in the member, so later lookups divide by it without logging
        // again.
        m_fFrameStep = kZeroFrameStepReplacement;
    }
    // With one key per frame, the frame position is time over the frame step. Example: 0.5 s at a
    // step of 1/30 s is frame 15.
    return time / m_fFrameStep;
}

template <class Key, class Value>
void QelAnimController::LookUpKey(const std::vector<Key>& keys, float time, int line, const char16_t* function,
                                  Value* out) {
    if (keys.empty()) return;
    // A collapsed constant track holds one key, which is returned whatever the time.
    if (keys.size() == 1) {
        *out = keys[0].value;
        return;
    }
    float f = FramePosition(time, line, function);
    const size_t last = keys.size() - 1;
    // Compared before the conversion, so that no infinite or huge position is converted.
    if (!(f < float(last))) {
        *out = keys[last].value;
        return;
    }
    if (f < 0.0f) f = 0.0f;  // a negative frame step
    // Example: f = 15.25 picks keys 15 and 16 with a fraction of 0.25; equal neighbours are copied
    // without interpolating.
    const size_t i = size_t(f);
    if (qelmodel::SameValue(keys[i].value, keys[i + 1].value)) {
        *out = keys[i].value;
        return;
    }
    qelmodel::Interpolate(keys[i].value, keys[i + 1].value, f - float(i), out);
}

void QelAnimController::GetPosKey(const QelExportedAniNode& node, float time, Vector3* out) {
    LookUpKey(node.posKeys, time, 35, u"QelLib::QelAnimController::GetPosKey", out);
}

void QelAnimController::GetRotKey(const QelExportedAniNode& node, float time, Quaternion* out) {
    LookUpKey(node.rotKeys, time, 97, u"QelLib::QelAnimController::GetRotKey", out);
}

void QelAnimController::GetSclKey(const QelExportedAniNode& node, float time, Vector3* out) {
    LookUpKey(node.sclKeys, time, 167, u"QelLib::QelAnimController::GetSclKey", out);
}

// ---- Bones ------------------------------------------------------------------------------------

void QelAnimController::AttachNode(const MoString& name, QelNode* node) {
    if (!node) return;
    {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        // emplace keeps any node already filed under the name, yet both that node's cache and the
        // new node's cache are cleared.
        const auto [it, inserted] = m_WholeMap.emplace(name, node);
        it->second->ClearAniTrackCache();
        node->ClearAniTrackCache();
    }
    AttachNodeDivide(name, node);
}

void QelAnimController::AttachNodeDivide(const MoString& name, QelNode* node) {
    if (!node) return;
    {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        (IsUpperBody(name, node) ? m_UpperMap : m_LowerMap).emplace(name, node);
    }
    // The node and its bone descendants are flagged as attached after the node is filed.
    MarkBoneNodes(node);
}

bool QelAnimController::IsUpperBody(const MoString& name, const QelNode* node) {
    // Names are compared uppercased, so "Bip01 Spine1" matches "BIP01 SPINE1".
    const MoString upper = ToUpperString(name);
    if (upper == u"BIP01") return false;
    if (upper == u"BIP01 SPINE1") return true;
    // The nearest deciding ancestor wins. A bone that meets the spine bone first is upper body;
    // one that meets a thigh or the root bone first is lower; one that meets none is lower.
    for (const QelNode* p = node ? node->GetParent() : nullptr; p; p = p->GetParent()) {
        const MoString parent = ToUpperString(p->GetName());
        if (parent == u"BIP01 SPINE1") return true;
        if (parent == u"BIP01" || parent == u"BIP01 R THIGH" || parent == u"BIP01 L THIGH") return false;
    }
    return false;
}

void QelAnimController::DetachNode(const MoString& name) {
    QelAutoLock guard(m_Lock, __FILE__, __LINE__);
    std::vector<QelNode*> removed;
    // The name is removed from all three maps; each removed node loses its cached track and is
    // collected, so overrides on it go too.
    for (BoneMap* map : {&m_WholeMap, &m_UpperMap, &m_LowerMap}) {
        const auto it = map->find(name);
        if (it == map->end()) continue;
        if (it->second) {
            it->second->ClearAniTrackCache();
            removed.push_back(it->second);
        }
        map->erase(it);
    }
    // An override must not outlive its bone.
    auto names = [&](const QelBoneOverride& o) {
        return std::find(removed.begin(), removed.end(), static_cast<QelNode*>(o.node)) != removed.end();
    };
    std::erase_if(m_Overrides, names);
    std::erase_if(m_PendingOverrides, names);
}

void QelAnimController::ClearAll() {
    QelAutoLock guard(m_Lock, __FILE__, __LINE__);
    m_WholeMap.clear();
    m_UpperMap.clear();
    m_LowerMap.clear();
    m_Overlays.clear();
}

QelAnimController::BoneMap& QelAnimController::MapOf(int layer) {
    // Any index other than upper or lower selects the whole map.
    return layer == kUpperLayer ? m_UpperMap : layer == kLowerLayer ? m_LowerMap : m_WholeMap;
}

void QelAnimController::ClearCaches(const BoneMap& map) {
    for (const auto& [name, node] : map)
        if (node) node->ClearAniTrackCache();
}

// ---- Layer accessors --------------------------------------------------------------------------

void QelAnimController::UpdateLayerWeight(uint16_t kind) {
    QelAnimLayer& layer = m_Layers[m_bSingle ? kWholeLayer : kUpperLayer];
    const bool playing = layer.animation && !layer.ended;
    // The weight is 1 only for an unended animation of the given kind longer than 1.9; anything
    // else gives 0.
    layer.weight = playing && layer.kind == kind && layer.length > 1.9f ? 1.0f : 0.0f;
}

// Indices 0 to 2 read that layer's ended flag; any other index gives 0.
uint8_t QelAnimController::GetLayerFlagA(uint32_t layer) const { return layer < 3 ? m_Layers[layer].ended : 0; }

void QelAnimController::MarkBoneNodes(QelNode* node) {
    if (!node) return;
    node->SetAnimAttached();
    // Child indices are 16-bit, so at most 65535 children are visited.
    const uint32_t count = std::min<uint32_t>(node->GetChildCount(), UINT16_MAX);
    for (uint32_t i = 0; i < count; ++i) {
        QelNode* child = node->GetChildByIndex(uint16_t(i));
        if (!child) continue;
        if (child->GetNodeType() == QelNode::kNodeBone) {
            MarkBoneNodes(child);
            continue;
        }
        // Of any other child, only its own bone children carry the walk on.
        const uint32_t below = std::min<uint32_t>(child->GetChildCount(), UINT16_MAX);
        for (uint32_t j = 0; j < below; ++j) {
            QelNode* grandchild = child->GetChildByIndex(uint16_t(j));
            if (grandchild && grandchild->GetNodeType() == QelNode::kNodeBone) MarkBoneNodes(grandchild);
        }
    }
}
