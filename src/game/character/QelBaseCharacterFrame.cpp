// The character's per-frame work and its positioning: the three positions (the move
// position of the server's messages, the logical position and the drawn position of the
// model node), the ground queries, and the short presentation movements that place the
// model elsewhere for a moment (hit shake, knock-back flight, glide), up to the character's
// removal from the screen.
//
// Every "more than N ms passed" compares unsigned differences of the platform clock, so a
// clock that wraps keeps its order.
#include <algorithm>
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/anim/QelAnimController.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "game/character/QelBaseCharacter.h"
#include "game/character/QelEffectMgr.h"
#include "game/character/QelMyCharacter.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

using Vector3 = plat::d3dx::Vector3;

// Squared distance in all three axes, so callers compare against squared limits without a square
// root: 400 means 20 units and 1.0 means 1 unit.
float LengthSq(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The load token of the character's group: players, summon pets, every other kind.
int TokenGroup(uint8_t kind) {
    // The result indexes the zone's m_LoadTokens array in UpdateCharacter, so it must stay within
    // 0 to 2.
    if (kind == QelBaseCharacter::kCharKindPlayer) return 0;
    if (kind == QelBaseCharacter::kCharKindSummonPet) return 1;
    return 2;
}

// A counter that gives the nodes of a fading character names of their own.
uint32_t g_nDisappearCounter = 0;

// Renames a node that has no parent (a parent files its children by name). The node keeps
// its name in a protected field; this names it through a derived class, as the language
// allows for a protected member.
struct NodeNamer : QelNode {
    static void Rename(QelNode& node, const MoString& name) {
        // A node that still has a parent is left under its old name, so Disappear detaches the
        // node before renaming it.
        if (!node.GetParent()) node.*(&NodeNamer::m_strName) = name;
    }
};

// The death fade runs from m_nKnockStart: at 1500 ms the alpha is 0.5, and from 3000 ms on it is
// 0.
constexpr uint32_t kDeathFadeMs = 3000;
// A knock-back flight ends after this many milliseconds even if the character is still sliding.
constexpr uint32_t kKnockMaxMs = 2500;
// A glide whose elapsed time is past this limit is treated as finished (t = 2) instead of using
// the ratio.
constexpr uint32_t kGlideFrozenMs = 999999;

}  // namespace

// The order is ground placement first, then finishing a background load, then rotation, and then
// the per-frame work that reads the positions set before it.
void QelBaseCharacter::UpdateCharacter() {
    UpdatePendingGroundPlacement();
    if (m_pCharNode) {
        QelGameZone* zone = g_pGameZone;
        uint8_t* token = zone ? &zone->m_LoadTokens[TokenGroup(GetCharKind())] : nullptr;
        // With a zone present, a ready load finishes only while its group's token is nonzero. The
        // token is then cleared, so the next character of that group waits while it stays zero.
        // Without a zone there is no gating.
        if (IsLoadReady() && (!token || *token)) {
            PostBGLoading(nullptr);
            SetLoadReady(false);
            ForceRefresh();
            if (token) *token = 0;
        }
    }
    UpdateRotation();
    UpdateFrame();
}

void QelBaseCharacter::UpdateFrame() {
    const uint32_t now = plat::TimeGetTime();
    if (m_pPlaceholderNode) m_pPlaceholderNode->Update(true, true);
    if (m_bHitShake) UpdateHitShakeMoving();
    if (m_pCharNode) {
        // Lights are reset when the logical position has moved more than 20 units from the last
        // check, or when at least 1000 ms have passed since it.
        if (LengthSq(m_Position, m_LightCheckPos) > 400.0f || now - m_nLightCheckTime > 999) {
            m_LightCheckPos = m_Position;
            m_nLightCheckTime = now;
            m_pCharNode->RecurResetLights();
        }
        // Ground shade is recomputed only after the model node has moved more than 1 unit from the
        // last shaded position.
        if (LengthSq(m_pCharNode->GetPosition(), m_ShadePos) > 1.0f) UpdateGroundShade();
        UpdateDamageTint();
        ApplyPendingPlacement();
        if (!IsBgLoadingState() && GetEffectMgr()) GetEffectMgr()->PurgeFinishedEffects();
        UpdateGlide();
        UpdateOscillation();
    }
    UpdateAppearanceFade();
    // A nonzero skip value suppresses the state update for this one frame only, because it is
    // cleared straight after.
    if (!m_nSkipStateUpdate) UpdateStates();
    m_nSkipStateUpdate = 0;
    if (m_pCharStatus) m_pCharStatus->Sweep();
    if (m_bDeathFadeFlag && m_nKnockStart != 0) {
        // The clamp keeps alpha within 0 to 1. For example, 750 ms after the knock start t is
        // 0.25, and the alpha sent to the render parameters is 0.75.
        const float t = std::clamp(float(now - m_nKnockStart) / float(kDeathFadeMs), 0.0f, 1.0f);
        m_fDeathFadeAlpha = 1.0f - t;
        if (m_pCharNode) m_pCharNode->RecurParamForRender(0, m_fDeathFadeAlpha);
        // Once the fade reaches exactly zero, the name pad is hidden as well.
        if (m_fDeathFadeAlpha == 0.0f && m_pNamePadNode) m_pNamePadNode->SetVisible(false);
    }
}

void QelBaseCharacter::UpdatePendingGroundPlacement() {
    // The flag stays set on every early return below, so the placement is retried each frame until
    // all its conditions hold.
    if (!m_bPendingGroundPlacement || !m_pCharNode) return;
    QelTerrainSceneMgr* terrain = Terrain();
    const QelGame* game = QelGame::Instance();
    QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    if (!terrain || !me || !me->GetCharNode()) return;
    const Vector3 model = m_pCharNode->GetPosition();
    QelPatch* patch = terrain->GetPatch(model.x, model.z);
    if (!patch || !patch->IsLoaded()) return;
    QelAABB box;
    patch->CopyBoundBox(&box);
    const Vector3 centre = box.GetCenter();
    const Vector3& mine = me->GetCharNode()->GetPosition();
    const float dx = centre.x - mine.x, dz = centre.z - mine.z;
    // The character is placed only when its patch's centre lies within 600 units of the local
    // character in the XZ plane and the patch is ready.
    if (dx * dx + dz * dz > 600.0f * 600.0f || !patch->IsReady()) return;
    Vector3 ground = model;
    Vector3 hit{}, normal{};
    // The ray starts 30 units above the model and points straight down. An object hit supplies the
    // height; otherwise the terrain's ground position is used.
    const Vector3 from{model.x, model.y + 30.0f, model.z};
    const Vector3 down{0.0f, -1.0f, 0.0f};
    if (terrain->PickObject(from, down, &hit, &normal, 0) != 0)
        ground.y = hit.y;
    else
        terrain->GetGroundPos(model, &ground);
    SetCharPosition(ground, true);
    {
        // The hold object lives only for this block, so it covers just the node update.
        const auto hold = HoldCharNode(__FILE__, __LINE__);
        m_pCharNode->Update(true, true);
    }
    // The flag is cleared only after the node has been placed and updated.
    m_bPendingGroundPlacement = 0;
}

void QelBaseCharacter::UpdateGroundShade() {
    // Talk NPCs never get ground shade, and neither do characters without a model node.
    if (GetCharKind() == kCharKindTalkNpc || !m_pCharNode) return;
    const Vector3 model = m_pCharNode->GetPosition();
    // The shaded position is recorded before the zone and terrain checks, so UpdateFrame does not
    // call back every frame while shading is off. m_fShade keeps its old value in that case.
    m_ShadePos = model;
    const QelGameZone* zone = g_pGameZone;
    QelTerrainSceneMgr* terrain = Terrain();
    if (!terrain || !zone || !zone->m_bCharacterShade) return;
    float height = 0.0f;
    uint8_t mask = 0;
    Vector3 normal{};
    float shade = 1.0f;
    // The lightmap alpha is used only when the model stands within 0.1 of the terrain height on a
    // cell without the carrier flag. In every other case, including a failed terrain query, the
    // shade is 1.0.
    if (terrain->GetTerrainInfo(model.x, model.z, &height, &mask, &normal) && std::fabs(model.y - height) <= 0.1f &&
        !terrain->HasMaskFlag(mask, kCarrierMaskFlag)) {
        float light[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        terrain->GetLightmapValue(model.x, model.z, light);
        shade = light[3];
    }
    m_fShade = shade;
}

bool QelBaseCharacter::UpdatePosition() {
    // A disappearing character reports true without moving.
    if (m_bDisappearing) {
        QelLogPrintf(u"[ERROR] %s Is Disappear Char Non Update Position !!", m_strName);
        return true;
    }
    float height = 0.0f;
    uint8_t attribute = kNoAttribute;
    // The call may set the attribute even when it finds no height. That attribute decides whether
    // the character can be lifted onto a carrier object instead.
    if (GetNextMovingPosHeight(m_ServerPos.x, m_ServerPos.z, &height, &attribute, nullptr, true)) {
        m_ServerPos.y = height;
    } else if (const QelTerrainSceneMgr* terrain = Terrain();
               terrain && m_pCharNode && terrain->HasMaskFlag(attribute, kCarrierMaskFlag)) {
        // Ahead along the facing: the move position is no direction.
        LiftOntoObjects({m_MoveDir.x, 0.0f, m_MoveDir.y}, m_ServerPos);
    }
    if (GetCharKind() == kCharKindMonster && !m_bFootstepsOff && m_pAnimController) {
        // The footstep interval scales with the animation's frame step and has a floor of 50 ms.
        // For example, a step of 0.02 gives 200 ms.
        const uint32_t interval =
            std::max<uint32_t>(50, uint32_t(m_pAnimController->GetFrameStep() * 10000.0f));
        const uint32_t now = plat::TimeGetTime();
        // The footstep sound itself comes with the character's sounds.
        if (now - m_nLastFootstep > interval) m_nLastFootstep = now;
    }
    SetCharPosition(m_ServerPos, true);
    // Only the local character writes its move direction into the zone's facing.
    if (QelGameZone* zone = g_pGameZone; zone && QelGameZone::MyCharacter() == this) zone->m_MyFacing = m_MoveDir;
    return m_nStopValue != 0;
}

bool QelBaseCharacter::UpdateKnockbackFlight() {
    const uint32_t now = plat::TimeGetTime();
    const float dt = float(now - m_nKnockLast);
    m_nKnockLast = now;
    // The distance flown is dt × speed × 0.015, halved once the bounce has been used or turned
    // off. For example, 20 ms at speed 10 gives 3 units, or 1.5 after the bounce.
    float move = dt * m_fKnockSpeed * 0.015f;
    if (!m_bKnockBounce) move *= 0.5f;
    Vector3 next{m_KnockPos.x + move * m_KnockDir.x, m_KnockPos.y, m_KnockPos.z + move * m_KnockDir.z};
    float ground = next.y;
    uint8_t attribute = kNoAttribute;
    // A spot without ground is blocked, unless it lies on a carrier cell and LiftOntoObjects
    // returns 2. In that case the lifted height becomes the ground.
    bool blocked = !GetNextMovingPosHeight(next.x, next.z, &ground, &attribute, nullptr, true);
    if (blocked) {
        const QelTerrainSceneMgr* terrain = Terrain();
        if (terrain && terrain->HasMaskFlag(attribute, kCarrierMaskFlag)) {
            Vector3 lifted = next;
            if (LiftOntoObjects(m_KnockDir, lifted) == 2) {
                blocked = false;
                ground = lifted.y;
            }
        }
    }
    if (blocked) {
        // Nothing to stand on: stay where the flight was, and bounce once.
        next = m_KnockPos;
        ground = m_KnockPos.y;
        // The bounce happens at most once: the direction reverses, the speed halves and the flag
        // is cleared.
        if (m_bKnockBounce) {
            m_KnockDir.x = -m_KnockDir.x;
            m_KnockDir.z = -m_KnockDir.z;
            m_fKnockSpeed *= 0.5f;
            m_bKnockBounce = 0;
        }
    }
    // While not falling, the tracked height follows the highest ground reached. Falling starts
    // once that height is at least 3 above the current ground and the speed is below half the
    // initial speed. From then on the height sinks by dt × fall rate, but never below the ground.
    if (ground > m_fKnockHeight && !m_bKnockFalling) m_fKnockHeight = ground;
    if (m_fKnockHeight >= ground + 3.0f && m_fKnockInitSpeed * 0.5f > m_fKnockSpeed) m_bKnockFalling = 1;
    if (m_bKnockFalling) m_fKnockHeight = std::max(ground, m_fKnockHeight - dt * m_fKnockFallRate);
    // Below 30% of the initial speed, the bounce is no longer available.
    if (m_fKnockInitSpeed * 0.3f > m_fKnockSpeed) m_bKnockBounce = 0;
    // The drawn position always takes the ground height; the tracked height only decides when the
    // flight ends.
    next.y = ground;
    m_KnockPos = next;
    SetCharPosition(m_KnockPos, true);
    const QelGameZone* zone = g_pGameZone;
    const float base = zone ? zone->m_fKnockBrakeBase : 0.0f;
    float brake = base;
    // Braking begins once the speed drops under two thirds of the initial speed. After that the
    // brake factor grows by 0.15 every frame, so the slowdown accelerates.
    if (m_fKnockInitSpeed * (2.0f / 3.0f) > m_fKnockSpeed && !m_bKnockBraking) {
        m_fKnockBrake = zone ? zone->m_fKnockBrakeStart : 1.0f;
        m_bKnockBraking = 1;
    }
    if (m_bKnockBraking) {
        m_fKnockBrake += 0.15f;
        brake = m_fKnockBrake * base;
    }
    // The speed decays in proportion to itself and never goes below zero. For example, with a
    // brake of 0.001 and 20 ms, the speed keeps 98%.
    m_fKnockSpeed = std::max(0.0f, m_fKnockSpeed - dt * m_fKnockSpeed * brake);
    const uint32_t flown = now - m_nKnockStart;
    // The flight ends when the speed is at most 0.2; a falling flight must also have ground
    // reaching the tracked height.
    if ((!m_bKnockFalling && m_fKnockSpeed <= 0.2f) ||
        (m_bKnockFalling && m_fKnockSpeed <= 0.2f && ground >= m_fKnockHeight)) {
        if (!m_bKnockFalling) m_fKnockSpeed = 0.0f;
        return true;
    }
    // Otherwise it ends after 2500 ms, or at once when the strength is zero.
    return flown > kKnockMaxMs || m_fKnockStrength == 0.0f;
}

void QelBaseCharacter::StartKnockbackFlight(const Vector3& direction, float speed, float fallRate, float animLimit,
                                            float strength) {
    // Only the XZ part of the direction is normalised. A zero-length direction leaves the flight
    // standing in place.
    const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    m_KnockDir = length > 0.0f ? Vector3{direction.x / length, 0.0f, direction.z / length} : Vector3{};
    m_KnockPos = m_Position;
    m_fKnockSpeed = m_fKnockInitSpeed = speed;
    m_fKnockHeight = m_Position.y;
    m_fKnockFallRate = fallRate;
    m_fKnockBrake = 0.0f;
    m_bKnockBraking = 0;
    m_bKnockBounce = 1;
    m_bKnockFalling = 0;
    // Both times are equal, so the first update flies with dt = 0.
    m_nKnockLast = m_nKnockStart = plat::TimeGetTime();
    m_fKnockAnimLimit = animLimit;
    m_fKnockStrength = strength;
}

void QelBaseCharacter::StartHitShake(const Vector3& push) {
    // Clearing the started and timed flags makes the next UpdateHitShakeMoving begin a fresh
    // shake.
    m_HitShakePush = push;
    m_bHitShake = 1;
    m_bHitShakeStarted = 0;
    m_bHitShakeTimed = 0;
}

void QelBaseCharacter::UpdateHitShakeMoving() {
    const uint32_t now = plat::TimeGetTime();
    if (!m_bHitShakeTimed) {
        m_nHitShakeLast = now;
        m_bHitShakeTimed = 1;
    }
    // Death ends the shake; m_bHitShake is then zero, so the function returns at the next check.
    if (IsDead()) EndHitShakeMoving();
    const uint32_t dt = now - m_nHitShakeLast;
    if (!m_bHitShake) return;
    if (!m_bHitShakeStarted) {
        // The offset is three times the push, and the remaining length starts at the offset's
        // length with a step of half of it. So a shake with a nonzero push moves back on two
        // frames and ends on the third.
        m_BaseOffset = {m_HitShakePush.x * 3.0f, m_HitShakePush.y * 3.0f, m_HitShakePush.z * 3.0f};
        m_bPendingPlacement = 1;
        m_fHitShakeRemain = std::sqrt(m_BaseOffset.x * m_BaseOffset.x + m_BaseOffset.y * m_BaseOffset.y +
                                      m_BaseOffset.z * m_BaseOffset.z);
        m_fHitShakeStep = m_fHitShakeRemain * 0.5f;
        m_bHitShakeStarted = 1;
        m_nHitShakeLast = now;
        return;
    }
    // Frames with no elapsed time neither move nor count down.
    if (dt == 0) return;
    m_nHitShakeLast = now;
    // The factor is 1 at 25 ms per frame, so the step scales with the frame time.
    const float factor = float(dt) * 40.0f / 1000.0f;
    if (m_fHitShakeRemain > 0.001f && m_pCharNode) {
        // The model moves against the offset in X and Z only; its height is kept.
        Vector3 back{-m_BaseOffset.x, -m_BaseOffset.y, -m_BaseOffset.z};
        const float length = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
        if (length > 0.0f) back = {back.x / length, back.y / length, back.z / length};
        const Vector3 model = m_pCharNode->GetPosition();
        SetCharPosition({model.x + factor * m_fHitShakeStep * back.x, model.y, model.z + factor * m_fHitShakeStep * back.z},
                        true);
        m_fHitShakeRemain -= m_fHitShakeStep;
    } else {
        EndHitShakeMoving();
    }
}

void QelBaseCharacter::EndHitShakeMoving() {
    m_bHitShake = 0;
    m_bHitShakeStarted = 0;
    m_bHitShakeTimed = 0;
    m_bPendingPlacement = 0;
    m_fHitShakeRemain = 0.0f;
    m_HitShakePush = {};
    if (m_ServerPos.x < 0.0f || m_ServerPos.z < 0.0f)
        QelLogWriteError(u"QelBaseCharacter::EndHitShakeMoving", __LINE__, u"QelBaseCharacter::EndHitShakeMoving() ErrSetPos");
    // A server position with zero height takes the model's height before the character is placed
    // there.
    if (m_ServerPos.y == 0.0f && m_pCharNode) m_ServerPos.y = m_pCharNode->GetPosition().y;
    SetCharPosition(m_ServerPos, true);
    m_BaseOffset = {};
    // The cleared offset is flagged for placement, so the pending placement step sees the zero
    // offset.
    m_bPendingPlacement = 1;
}

void QelBaseCharacter::StartGlide(const Vector3& from, const Vector3& end, uint32_t start, uint32_t duration) {
    m_GlideStart = from;
    m_GlideEnd = end;
    m_GlideDelta = {end.x - from.x, end.y - from.y, end.z - from.z};
    m_nGlideStart = start;
    // The duration has a floor of 1 ms, keeping UpdateGlide's division nonzero.
    m_nGlideDuration = std::max<uint32_t>(duration, 1);
    m_bGliding = 1;
}

void QelBaseCharacter::UpdateGlide() {
    if (!m_bGliding || !m_pCharNode) return;
    // A character being removed jumps straight to the glide's end, and the glide state is cleared.
    if (m_bRemovalFlag) {
        m_nGlideLevel = 0;
        m_bGliding = 0;
        m_nGlideSkill = m_nGlideTarget = 0;
        SetCharPosition(m_GlideEnd, true);
        m_GlideEnd = {};
        return;
    }
    const uint32_t now = plat::TimeGetTime();
    // A start still ahead (a push-back starts later) waits for it.
    if (int32_t(now - m_nGlideStart) < 0) return;
    const uint32_t elapsed = now - m_nGlideStart;
    // A glide whose clock ran past the limit (the character was not updated for a long
    // time) ends like one whose time is over, so that its pending shot still goes.
    const float t = elapsed > kGlideFrozenMs ? 2.0f : float(elapsed) / float(m_nGlideDuration);
    // On finishing, both the drawn and the server position become the end point, and the character
    // is requested to stay.
    if (t > 1.0f) {
        m_bGliding = 0;
        RequestState(&m_States[kStateStay], true, true, false);
        SetCharPosition(m_GlideEnd, true);
        m_ServerPos = m_GlideEnd;
        m_GlideEnd = {};
        RequestStay(false);
        // The pending shot goes with the skill messages.
        m_nGlideSkill = m_nGlideTarget = 0;
        m_nGlideLevel = 0;
        return;
    }
    Vector3 point{m_GlideStart.x + m_GlideDelta.x * t, m_GlideStart.y + m_GlideDelta.y * t,
                  m_GlideStart.z + m_GlideDelta.z * t};
    float height = 0.0f;
    uint8_t attribute = kNoAttribute;
    // A point without ground height skips this frame and leaves the model where it was.
    if (!GetNextMovingPosHeight(point.x, point.z, &height, &attribute, nullptr, true)) return;
    point.y = height;
    if (m_pAnimController) {
        const bool whole = m_pAnimController->IsSingle();
        // The animation speed is set on the whole layer for a single animation, otherwise on the
        // lower layer only.
        m_pAnimController->SetAniSpeed(whole ? QelAnimController::kWholeLayer : QelAnimController::kLowerLayer, 80);
    }
    SetCharPosition(point, true);
}

void QelBaseCharacter::MoveToward(const Vector3& target) {
    // The direction is measured from the model node, or from the logical position when there is
    // none. A target on the same spot keeps the old direction.
    const Vector3 model = m_pCharNode ? m_pCharNode->GetPosition() : m_Position;
    const float dx = target.x - model.x, dz = target.z - model.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0f) m_MoveDir = {dx / length, dz / length};
    // Dead or knocked-back characters only turn; they do not enter the move state.
    if (IsDead() || IsKnockbackState()) return;
    // A character that is already moving restarts its move handling instead of requesting the
    // state again.
    if (IsMoving()) {
        BeginStateMove();
        return;
    }
    RequestState(&m_States[kStateMove], false, true, false);
}

void QelBaseCharacter::OnMsgBlink(Vector3 position) {
    // Dead characters ignore the blink.
    if (m_bDeadFlag || IsDead()) return;
    // The stay is requested before the jump; afterwards the drawn and server positions agree.
    RequestStay(true);
    SetCharPosition(position, true);
    m_ServerPos = position;
    if (position.x < 0.0f || position.z < 0.0f)
        QelLogWriteError(u"QelBaseCharacter::OnMsgBlink", __LINE__, u"QelBaseCharacter::OnMsgBlink ErrSetPos");
}

void QelBaseCharacter::Disappear() {
    m_bModelReady = 0;
    if (m_pPlaceholderNode) {
        // The placeholder is detached first, because Rename leaves parented nodes unchanged. The
        // counter suffix gives it a name that differs from its old one.
        if (QelNode* parent = m_pPlaceholderNode->GetParent()) parent->DetachChildNode(m_pPlaceholderNode->GetName());
        NodeNamer::Rename(*m_pPlaceholderNode, m_pPlaceholderNode->GetName() + plat::FormatW(u"_%d", g_nDisappearCounter));
        m_pPlaceholderNode->SetVisible(false);
        // The model node is detached, renamed with the same suffix and re-attached under its new
        // name, so it stays in the scene.
        if (m_pCharNode) {
            QelNode* parent = m_pCharNode->GetParent();
            if (parent) parent->DetachChildNode(m_pCharNode->GetName());
            NodeNamer::Rename(*m_pCharNode, m_pCharNode->GetName() + plat::FormatW(u"_%d", g_nDisappearCounter));
            if (parent) parent->AddChild(m_pCharNode);
        }
        // The counter advances only when a placeholder exists.
        ++g_nDisappearCounter;
    }
    // Without a model node there is nothing to fade.
    if (m_pCharNode && (m_bDeadFlag || IsDead() || IsKnockbackState()) && GetCharKind() != kCharKindPlayer &&
        !m_bNoFade) {
        // They are marked disappearing immediately if already nearly transparent (alpha 10 or
        // less), or if the death fade is already running.
        if (m_nAlpha <= 10 || (m_bDeathFadeFlag && m_nKnockStart != 0)) m_bDisappearing = 1;
        m_bFading = 1;
        m_bDisappearFade = 1;
        m_bFadeToRemove = 0;
        // The alpha falls by 5 per step.
        m_nAlphaStep = -5;
    } else {
        // Every other case disappears at once and drops its pending states.
        m_bDisappearing = 1;
        ClearPendingStates();
    }
    if (m_nTargetKey != 0) {
        // The target's answer to its attacker's removal comes with the hit reactions.
        m_nTargetKey = 0;
    }
}

void QelBaseCharacter::CalculateDistanceBlending() {
    if (!m_pCharNode) {
        QelLogPrintf(u"CalculateDistanceBlending InValid m_pCharNode");
        return;
    }
    // Hidden, culled, loading or disappearing characters keep their current blending.
    if (!m_pCharNode->IsVisible() || m_pCharNode->IsCulled() || IsBgLoadingState() || IsAdditionalLoadingState() ||
        m_bDisappearing)
        return;
    // Blending is reset to opaque. A fading character keeps its current alpha in mode 1; any other
    // becomes fully opaque in mode 0.
    m_bBlending = 0;
    m_nBlendAlpha = 255;
    if (m_bFading)
        SetAlpha(1, m_nAlpha);
    else
        SetAlpha(0, 255);
}
