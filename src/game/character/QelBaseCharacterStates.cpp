// The base character's state handlers: the movement layer (stand, walk) and the action
// layer (attacks, casts, shots, death, stun, knock-back). Every NPC kind runs them as they
// stand; the player classes override many. The handlers keep the skill bookkeeping, turn the
// character to its target, switch effects and hand the character back to ActionNone or Stay
// when their animation ends; the movement itself is UpdatePosition's.
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/anim/QelAnimController.h"
#include "engine/anim/QelBipData.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "game/character/QelBaseCharacter.h"
#include "game/character/QelEffectMgr.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

using Vector3 = plat::d3dx::Vector3;

// The effects of the character's effect manager the handlers switch.
constexpr int32_t kEffectDeath = 2;
constexpr int32_t kEffectStun = 24;
constexpr int32_t kEffectCast = 101;

// The frame step the death and knock-back animations play at: 1/30 s for the fixed-rate
// kinds, else 1/60 s.
float DeathFrameStep(uint16_t id) {
    // BeginStateDead and BeginStateKnockback pass m_nCurrentAnimId here. An id from
    // kFixedRateKindFirst to kFixedRateKindLast, both included, gets kFixedFrameStep; any other id
    // gets 1/60 s. EndStateDead applies the same range test when it restores the step.
    return id >= QelAnimController::kFixedRateKindFirst && id <= QelAnimController::kFixedRateKindLast
               ? QelAnimController::kFixedFrameStep
               : 1.0f / 60.0f;
}

}  // namespace

// The handlers that do nothing in the base: the player classes fill them.
#define QEL_EMPTY_HANDLER(name) \
    void QelBaseCharacter::name() {}
// Each use defines one empty member. QEL_EMPTY_STATE(KeyMove) below defines BeginStateKeyMove,
// StateKeyMove and EndStateKeyMove, so a state bound to these runs nothing unless a derived class
// overrides them.
QEL_EMPTY_HANDLER(BeginStateMoveNone)
QEL_EMPTY_HANDLER(EndStateMoveNone)
QEL_EMPTY_HANDLER(EndStateStay)
#define QEL_EMPTY_STATE(name)              \
    QEL_EMPTY_HANDLER(BeginState##name)    \
    QEL_EMPTY_HANDLER(State##name)         \
    QEL_EMPTY_HANDLER(EndState##name)
QEL_EMPTY_STATE(KeyMove)
QEL_EMPTY_STATE(KeyMove2)
QEL_EMPTY_STATE(Move2)
QEL_EMPTY_STATE(Move3)
QEL_EMPTY_STATE(FollowMove)
QEL_EMPTY_STATE(TransAble_Motion)
QEL_EMPTY_STATE(TransAble_Motion2)
QEL_EMPTY_STATE(TransAble_Motion3)
QEL_EMPTY_STATE(TransAble_Motion4)
QEL_EMPTY_HANDLER(BeginStateActionNone)
QEL_EMPTY_HANDLER(EndStateActionNone)
QEL_EMPTY_HANDLER(StateStun)
QEL_EMPTY_HANDLER(EndStateKnockback)
#undef QEL_EMPTY_STATE
#undef QEL_EMPTY_HANDLER

// ---- Movement layer -----------------------------------------------------------------------

void QelBaseCharacter::StateMoveNone() { m_States[kStateMoveNone].SetLeavable(true); }

// Clears the idle-variant bookkeeping that StateStay advances. StateStay calls this again when
// animation 22 ends, so counting restarts from variant 0 with no loops seen.
void QelBaseCharacter::BeginStateStay() {
    // The combat stance stands in its combat idle and shows no idle variants.
    if (m_bCombatStance) return;
    m_nIdleCycles = 0;
    m_bIdleVariant = 0;
}

// Runs each frame while standing. The idle turn comes first; then the handler either waits for
// animation 22 to end or counts loops of the idle animation. It reads the whole layer for a
// single-layer controller, otherwise the lower layer.
void QelBaseCharacter::StateStay() {
    UpdateIdleTurn();
    const uint16_t anim = MoveLayerAnim();
    if (anim == 22) {
        if (m_pAnimController && m_pAnimController->GetLayer(m_pAnimController->IsSingle()
                                                                 ? QelAnimController::kWholeLayer
                                                                 : QelAnimController::kLowerLayer)
                                     .ended)
            BeginStateStay();
        return;
    }
    // Without a controller no loop can be seen, so the counters stay as they are.
    if (!m_pAnimController) return;
    const QelAnimLayer& layer = m_pAnimController->GetLayer(
        m_pAnimController->IsSingle() ? QelAnimController::kWholeLayer : QelAnimController::kLowerLayer);
    // Frames in mid-cycle return here; only a frame whose layer reports a loop counts one cycle.
    if (!layer.looped) return;
    ++m_nIdleCycles;
    // Trace: animation 21 completes a loop, the count goes from 0 to 1, m_bIdleVariant becomes 1
    // and the count drops back to 0. After a loop of 37 the variant becomes 0. Any other animation
    // at count 1 simply keeps counting.
    if (m_nIdleCycles == 1) {
        // A variant just played one cycle: the next one is the other variant.
        if (anim == 21 || anim == 37) {
            m_bIdleVariant = anim == 21 ? 1 : 0;
            m_nIdleCycles = 0;
        }
    } else if (m_nIdleCycles >= 3) {
        m_nIdleCycles = 0;
    }
}

// Points the character along m_MoveDir and drops any turn left over from an earlier move. It also
// stamps the start time and keeps the state from being left until StateMove sees UpdatePosition
// return true.
void QelBaseCharacter::BeginStateMove() {
    SetHeading(m_MoveDir.x, m_MoveDir.y, 0);
    m_fPendingTurn = 0.0f;
    m_fPendingTurnExtra = 0.0f;
    m_nMoveStart = plat::TimeGetTime();
    // The negated comparison also catches zero, negative and NaN speeds; all of them fall back to
    // m_fDefaultMoveSpeed.
    if (!(m_fMoveSpeed > 0.00001f)) m_fMoveSpeed = m_fDefaultMoveSpeed;
    m_States[kStateMove].SetLeavable(false);
}

void QelBaseCharacter::StateMove() {
    // Once UpdatePosition returns true the state stays leavable; no next state is requested here.
    if (UpdatePosition()) m_States[kStateMove].SetLeavable(true);
}

// A turn still pending when the move ends is applied at once, so the heading keeps it. The turn is
// then zeroed, so a later EndStateMove cannot apply it twice.
void QelBaseCharacter::EndStateMove() {
    if (m_fPendingTurn != 0.0f) {
        Rotate(m_fPendingTurn);
        m_fPendingTurn = 0.0f;
    }
    m_nRotatingValue = 0;
}

// ---- Action layer -------------------------------------------------------------------------

void QelBaseCharacter::StateActionNone() { m_States[kStateActionNone].SetLeavable(true); }

void QelBaseCharacter::BeginStateMovableNormalAttack() {
    // Turns to the target and restarts the attack sequence at 0 for this swing.
    FaceTarget(m_nTargetKey);
    m_nAttackSequence = 0;
}

// Each frame reapplies the speed factor and turns to the target. The attack ends when the whole or
// lower layer reports ended; a character without a controller counts as finished on its first
// update.
void QelBaseCharacter::StateMovableNormalAttack() {
    if (m_pAnimController) m_pAnimController->SetSpeed(m_fAnimSpeedFactor);
    FaceTarget(m_nTargetKey);
    bool finished = true;
    if (m_pAnimController)
        finished = m_pAnimController
                       ->GetLayer(m_pAnimController->IsSingle() ? QelAnimController::kWholeLayer
                                                                : QelAnimController::kLowerLayer)
                       .ended != 0;
    if (finished) RequestState(&m_States[kStateActionNone], true, true, false);
}

// Both speed values go back to 1. The target key and all attack values survive only while
// m_bPhysicalKeep is set.
void QelBaseCharacter::EndStateMovableNormalAttack() {
    m_Attack.attackValues[0] = 0;
    m_nAttackTime[1] = 0;
    m_fAnimSpeedFactor = 1.0f;
    if (m_pAnimController) m_pAnimController->SetSpeed(1.0f);
    if (!m_bPhysicalKeep) {
        m_nTargetKey = 0;
        m_Attack.attackValues = {};
    }
}

// Facing is skipped when the target key equals m_NetKey. The cast animation id is taken from the
// attack record, narrowed to 16 bits. The cast effect is switched on for every character kind
// except the player.
void QelBaseCharacter::BeginStateSkillCast() {
    m_bKeepEventLayers = 1;
    if (m_nTargetKey != m_NetKey) FaceTarget(m_nTargetKey);
    m_nCurrentAnimId = uint16_t(m_Attack.castAnimId);
    if (GetCharKind() != kCharKindPlayer && GetEffectMgr()) GetEffectMgr()->SetEffectEnable(kEffectCast, true, false, false);
}

// The target is looked up again each frame, and a living target stays faced. If it is missing or
// dead and neither keep flag is set, the cast is dropped and the state made leavable. Unlike
// StateMovableSkillCast, no next state is requested here.
void QelBaseCharacter::StateSkillCast() {
    if (m_nTargetKey != m_NetKey) {
        QelBaseCharacter* target = FindZoneCharacter(m_nTargetKey);
        if (target && !target->IsDead()) {
            FaceTarget(m_nTargetKey);
        } else if (!m_bKeepTarget[0] && !m_bKeepTarget[1]) {
            // The target is gone: the cast ends at once.
            m_bKeepEventLayers = 0;
            m_bSkillCast = 0;
            m_States[kStateSkillCast].SetLeavable(true);
        }
    }
    // The animation's end also finishes the cast, even on a frame where the target branch already
    // did.
    if (IsActionAnimFinished()) {
        m_bSkillCast = 0;
        m_States[kStateSkillCast].SetLeavable(true);
    }
}

// Both flags are cleared however the cast ended, including a switch away before the animation
// finished.
void QelBaseCharacter::EndStateSkillCast() {
    m_bSkillCast = 0;
    m_bPhysicalKeep = 0;
}

// Starts the same way as BeginStateSkillCast, and also sets the movable-action flag, which the
// shoot handlers clear.
void QelBaseCharacter::BeginStateMovableSkillCast() {
    m_bKeepEventLayers = 1;
    m_bMovableAction = 1;
    if (m_nTargetKey != m_NetKey) FaceTarget(m_nTargetKey);
    m_nCurrentAnimId = uint16_t(m_Attack.castAnimId);
    if (GetCharKind() != kCharKindPlayer && GetEffectMgr()) GetEffectMgr()->SetEffectEnable(kEffectCast, true, false, false);
}

// If either keep flag is set, the target is neither looked up nor faced. Without them, a missing
// or dead target ends the cast at once, and this handler requests ActionNone itself before
// returning.
void QelBaseCharacter::StateMovableSkillCast() {
    if (m_nTargetKey != m_NetKey && !m_bKeepTarget[0] && !m_bKeepTarget[1]) {
        QelBaseCharacter* target = FindZoneCharacter(m_nTargetKey);
        if (!target || target->IsDead()) {
            m_bKeepEventLayers = 0;
            m_bSkillCast = m_bMovableSkillCast = 0;
            m_States[kStateMovableSkillCast].SetLeavable(true);
            RequestState(&m_States[kStateActionNone], true, true, false);
            return;
        }
        FaceTarget(m_nTargetKey);
    }
    if (IsActionAnimFinished()) {
        m_bKeepEventLayers = 0;
        m_bSkillCast = m_bMovableSkillCast = 0;
        m_States[kStateMovableSkillCast].SetLeavable(true);
        RequestState(&m_States[kStateActionNone], true, true, false);
    }
}

void QelBaseCharacter::EndStateMovableSkillCast() {
    m_bSkillCast = m_bMovableSkillCast = 0;
    m_bPhysicalKeep = 0;
}

namespace {

// Whether the action layer's animation time has reached its end.
bool ActionTimeAtEnd(const QelAnimController* controller) {
    // A missing controller counts as ended. The action plays on the upper layer of a split
    // controller or on the whole layer of a single one; for example, time 1.2 with length 1.2
    // already counts as the end.
    if (!controller) return true;
    const QelAnimLayer& layer = controller->GetLayer(controller->IsSingle() ? QelAnimController::kWholeLayer
                                                                             : QelAnimController::kUpperLayer);
    return layer.time >= layer.length;
}

}  // namespace

// The shoot reuses the attack record's shoot animation id; there is no facing here.
void QelBaseCharacter::BeginStateSkillShoot() { m_nCurrentAnimId = uint16_t(m_Attack.shootAnimId); }

// Waits for the action time to reach its end, then clears all four skill flags. It requests
// ActionNone before it marks the state leavable.
void QelBaseCharacter::StateSkillShoot() {
    if (!ActionTimeAtEnd(m_pAnimController)) return;
    m_bSkillShoot = m_bMovableAction = m_bPhysicalSkill = m_bMovablePhysical = 0;
    RequestState(&m_States[kStateActionNone], true, true, false);
    m_States[kStateSkillShoot].SetLeavable(true);
}

void QelBaseCharacter::BeginStateMovableSkillShoot() {
    m_bMovableAction = 1;
    m_nCurrentAnimId = uint16_t(m_Attack.shootAnimId);
}

// Works like StateSkillShoot, but also drops the event layers and leaves m_bMovablePhysical as it
// is.
void QelBaseCharacter::StateMovableSkillShoot() {
    if (!ActionTimeAtEnd(m_pAnimController)) return;
    m_bKeepEventLayers = 0;
    m_bSkillShoot = m_bMovableAction = m_bPhysicalSkill = 0;
    m_States[kStateMovableSkillShoot].SetLeavable(true);
    RequestState(&m_States[kStateActionNone], true, true, false);
}

namespace {

// True when the action layer has a pending state whose id is a or b; false when nothing is
// pending. The character passes itself as the controller.
bool PendingIs(const QelCharStateCtrl& ctrl, uint16_t a, uint16_t b) {
    const QelCharState* pending = ctrl.GetPendingState(QelCharStateCtrl::kLayerAction);
    return pending && (pending->GetId() == a || pending->GetId() == b);
}

}  // namespace

// A kept second target is released for any target other than 0 or m_NetKey. While m_bPhysicalSkill
// is set, the rest is left alone. Event layers survive when a movable cast or shoot is pending,
// and the skill proto and level survive when another shoot is pending. With MovableSkillShoot
// pending, both checks hold and all of them survive.
void QelBaseCharacter::EndStateSkillShoot() {
    if (m_nTargetKey != 0 && m_nTargetKey != m_NetKey && m_bKeepTarget[1]) m_bKeepTarget[1] = 0;
    if (m_bPhysicalSkill) return;
    m_bSkillShoot = 0;
    if (!PendingIs(*this, kCharStateMovableSkillCast, kCharStateMovableSkillShoot)) m_bKeepEventLayers = 0;
    m_bPhysicalKeep = 0;
    if (!PendingIs(*this, kCharStateSkillShoot, kCharStateMovableSkillShoot)) {
        m_Attack.skillProto = 0;
        m_Attack.skillLevel = 0;
    }
}

// Follows the order of EndStateSkillShoot, but clears the movable-action flag instead of
// m_bSkillShoot, and clears only the skill proto while leaving the level.
void QelBaseCharacter::EndStateMovableSkillShoot() {
    if (m_nTargetKey != 0 && m_nTargetKey != m_NetKey && m_bKeepTarget[1]) m_bKeepTarget[1] = 0;
    if (m_bPhysicalSkill) return;
    m_bMovableAction = 0;
    if (!PendingIs(*this, kCharStateMovableSkillCast, kCharStateMovableSkillShoot)) m_bKeepEventLayers = 0;
    m_bPhysicalKeep = 0;
    if (!PendingIs(*this, kCharStateSkillShoot, kCharStateMovableSkillShoot)) m_Attack.skillProto = 0;
}

// Faces the target, takes the shoot animation id and restarts the attack sequence.
void QelBaseCharacter::BeginStatePhysicalSkill() {
    FaceTarget(m_nTargetKey);
    m_nCurrentAnimId = uint16_t(m_Attack.shootAnimId);
    m_nAttackSequence = 0;
}

void QelBaseCharacter::StatePhysicalSkill() {
    FaceTarget(m_nTargetKey);
    // Animation 22 requests ActionNone at once without making the state leavable. The finished
    // check still runs afterwards, so both requests can happen in one update.
    if (m_nCurrentAnimId == 22) {
        m_bPhysicalSkill = 0;
        RequestState(&m_States[kStateActionNone], true, true, false);
    }
    if (IsActionAnimFinished()) {
        m_bPhysicalSkill = 0;
        m_States[kStatePhysicalSkill].SetLeavable(true);
        RequestState(&m_States[kStateActionNone], true, true, false);
    }
}

// However the skill ended, the attack values are zeroed and the two flags are set to 1 and 0.
void QelBaseCharacter::EndStatePhysicalSkill() {
    m_bPhysicalSkill = 0;
    m_bKeepEventLayers = m_bPhysicalKeep = 0;
    m_Attack.attackValues = {};
    m_Attack.flags[0] = 1;
    m_Attack.flags[1] = 0;
}

void QelBaseCharacter::BeginStateMovablePhysicalSkill() {
    m_bMovableAction = 1;
    FaceTarget(m_nTargetKey);
    m_nCurrentAnimId = uint16_t(m_Attack.shootAnimId);
    m_nAttackSequence = 0;
}

// There is no facing while this runs; only the animation's end clears the flags and returns to
// ActionNone.
void QelBaseCharacter::StateMovablePhysicalSkill() {
    if (!IsActionAnimFinished()) return;
    m_bKeepEventLayers = 0;
    m_bMovablePhysical = 0;
    m_States[kStateMovablePhysicalSkill].SetLeavable(true);
    RequestState(&m_States[kStateActionNone], true, true, false);
}

void QelBaseCharacter::EndStateMovablePhysicalSkill() {
    m_bMovablePhysical = 0;
    m_bKeepEventLayers = m_bPhysicalKeep = 0;
    m_Attack.attackValues = {};
    m_Attack.flags[0] = 1;
    m_Attack.flags[1] = 0;
}

void QelBaseCharacter::BeginStateLongDistSkill() { FaceTarget(m_nTargetKey); }

// Facing and speed are applied even while dead, but a dead character never leaves from here. At
// the animation's end, any reserved action is flushed before the return to ActionNone.
void QelBaseCharacter::StateLongDistSkill() {
    FaceTarget(m_nTargetKey);
    if (m_pAnimController) m_pAnimController->SetSpeed(m_fAnimSpeedFactor);
    if (IsDead() || !IsActionAnimFinished()) return;
    m_bLongDist = 0;
    FlushReservedAction();
    m_States[kStateLongDistSkill].SetLeavable(true);
    RequestState(&m_States[kStateActionNone], true, true, false);
}

// Mirrors EndStateMovableNormalAttack, except that it clears the first attack time instead of the
// second, and also clears the long-distance flag.
void QelBaseCharacter::EndStateLongDistSkill() {
    m_fAnimSpeedFactor = 1.0f;
    if (m_pAnimController) m_pAnimController->SetSpeed(1.0f);
    m_Attack.attackValues[0] = 0;
    m_nAttackTime[0] = 0;
    m_bLongDist = 0;
    if (!m_bPhysicalKeep) {
        m_nTargetKey = 0;
        m_Attack.attackValues = {};
    }
}

void QelBaseCharacter::BeginStateMovableLongDistSkill() { FaceTarget(m_nTargetKey); }

// Unlike StateLongDistSkill, a dead character is neither turned nor given the speed factor. The
// animation's end also drops the event layers.
void QelBaseCharacter::StateMovableLongDistSkill() {
    if (IsDead()) return;
    FaceTarget(m_nTargetKey);
    if (m_pAnimController) m_pAnimController->SetSpeed(m_fAnimSpeedFactor);
    if (!IsActionAnimFinished()) return;
    m_bKeepEventLayers = 0;
    m_bMovableLongDist = 0;
    FlushReservedAction();
    m_States[kStateMovableLongDistSkill].SetLeavable(true);
    RequestState(&m_States[kStateActionNone], true, true, false);
}

void QelBaseCharacter::EndStateMovableLongDistSkill() {
    m_fAnimSpeedFactor = 1.0f;
    if (m_pAnimController) m_pAnimController->SetSpeed(1.0f);
    m_Attack.attackValues[0] = 0;
    m_nAttackTime[0] = 0;
    m_bMovableLongDist = 0;
    if (!m_bPhysicalKeep) {
        m_nTargetKey = 0;
        m_Attack.attackValues = {};
    }
}

// Loads the death skeleton, then the death mesh. If either fails, it logs under the caller's name
// and returns false before the node is touched. Only with both loaded are the old meshes released,
// the skeleton replaced and the new meshes created. The controller pointer is then read again from
// the node.
bool QelBaseCharacter::InstallDeathModel(const char16_t* function) {
    if (!m_pCharNode) return false;
    QelBipDataMgr* skeletons = QelBipDataMgr::GetInstance();
    const QelRscHandle<QelBipData> bones =
        skeletons ? skeletons->LoadAs<QelBipData>(m_strDeadBoneFile) : QelRscHandle<QelBipData>();
    if (!bones) {
        QelLogWriteError(function, __LINE__, u"m_strDeadBoneFile Load Fail");
        return false;
    }
    QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    const QelRscHandle<QelMeshData> mesh = meshes ? meshes->LoadMesh(m_strDeadMeshFile) : QelRscHandle<QelMeshData>();
    if (!mesh) {
        QelLogWriteError(function, __LINE__, u"m_strDeadMeshFile Load Fail");
        return false;
    }
    // The normal model gives way: its meshes and skeleton, then the death model's in place.
    const auto hold = HoldCharNode(__FILE__, __LINE__);
    m_pCharNode->ReleaseMeshes();
    m_pCharNode->SetSkeleton(bones);
    m_pCharNode->CreateMeshEntities(mesh, true, 0, 0, false, nullptr);
    m_pAnimController = m_pCharNode->GetAnimController();
    // Stops BeginStateDead and StateDead from installing the model a second time.
    m_bDeathModelInstalled = 1;
    return true;
}

// Locks the state and installs the death model. It also cancels a glide, changes the death
// animation's frame step, lays the corpse on the ground and zeroes both pad HP ratios.
void QelBaseCharacter::BeginStateDead() {
    m_States[kStateDead].SetLeavable(false);
    // While loading in the background, the install is left to StateDead, which tries it each frame
    // until it succeeds or fails once.
    if (!IsBgLoadingState() && m_bUseDeathModel && !m_bDeathModelInstalled)
        InstallDeathModel(u"QelBaseCharacter::BeginStateDead");
    m_bDeadFlag = 1;
    if (m_bGliding) {
        // Death cancels the glide where it was going.
        m_nGlideSkill = m_nGlideTarget = 0;
        m_nGlideLevel = 0;
        m_bGliding = 0;
        // The character is put at the glide's end point before that point is cleared.
        SetCharPosition(m_GlideEnd, true);
        m_GlideEnd = {};
    }
    if (m_bDeathAnimation && !m_bDeathSecond) {
        if (m_pAnimController) {
            // The step saved here is what EndStateDead restores for an animation outside the
            // fixed-rate range.
            m_fSavedFrameStep = m_pAnimController->GetFrameStep();
            m_pAnimController->SetMainFrameStep(DeathFrameStep(m_nCurrentAnimId));
        }
        if (GetEffectMgr()) GetEffectMgr()->SetEffectEnable(kEffectDeath, true, false, false);
    }
    LayCorpse();
    m_fPadHPRatio = m_fPadTargetHPRatio = 0.0f;
}

// Lifts the server position along the facing, then tilts the model to the ground normal below.
// Outcome 1 keeps the model as it is. Outcome 2 takes the normal from a ray cast down onto
// objects. Any other outcome takes it from the terrain at the model's position.
void QelBaseCharacter::LayCorpse() {
    if (!m_pCharNode) return;
    // Ahead along the facing: the move position is no direction.
    Vector3 position = m_ServerPos;
    // The facing is a ground-plane direction, so its y goes into z.
    const int32_t outcome = LiftOntoObjects({m_MoveDir.x, 0.0f, m_MoveDir.y}, position);
    QelTerrainSceneMgr* terrain = Terrain();
    if (!terrain || outcome == 1) return;
    // Starts straight up, a normal that TiltToNormal leaves alone.
    Vector3 normal{0.0f, 1.0f, 0.0f};
    if (outcome == 2) {
        // The ray starts 30 units above the server position: from (10, 5, 20) it goes down from
        // (10, 35, 20).
        const Vector3 from{m_ServerPos.x, m_ServerPos.y + 30.0f, m_ServerPos.z};
        const Vector3 down{0.0f, -1.0f, 0.0f};
        Vector3 hit{};
        terrain->PickObject(from, down, &hit, &normal, 0);
    } else {
        const Vector3& model = m_pCharNode->GetPosition();
        float height = 0.0f;
        uint8_t mask = 0;
        terrain->GetTerrainInfo(model.x, model.z, &height, &mask, &normal);
    }
    TiltToNormal(normal);
}

// Rotates the model about the horizontal axis up x n by acos(n.y). Because n.y is used directly as
// the cosine, n is taken as unit length. Example: n = (0.6, 0.8, 0) gives axis (0, 0, -0.6),
// normalised to (0, 0, -1), and an angle of acos(0.8), about 0.64 rad.
void QelBaseCharacter::TiltToNormal(const Vector3& n) {
    if (!m_pCharNode) return;
    // The axis up x n; a normal straight up (or a degenerate one) leaves the model as it is.
    Vector3 axis{n.z, 0.0f, -n.x};
    const float length = std::sqrt(axis.x * axis.x + axis.z * axis.z);
    // A short axis means n is near vertical. A |n.y| above 1 would put acos outside its domain,
    // and NaN fails both comparisons.
    if (!(length > 0.0001f) || !(std::fabs(n.y) <= 1.0f)) return;
    axis = {axis.x / length, 0.0f, axis.z / length};
    plat::d3dx::Quaternion q{};
    plat::d3dx::QuaternionRotationAxis(&q, &axis, std::acos(n.y));
    const auto hold = HoldCharNode(__FILE__, __LINE__);
    m_pCharNode->SetRotation(q);
}

// Apart from the model retry, only talk NPCs and monsters start to fade, only in a zone with
// corpse fading on, and only once the action layer's time reaches its end.
void QelBaseCharacter::StateDead() {
    // A death model that could not load while the character was loading is tried once more.
    if (m_bUseDeathModel && !m_bDeathModelInstalled && !m_bDeathModelTried && !IsBgLoadingState())
        if (!InstallDeathModel(u"QelBaseCharacter::StateDead")) m_bDeathModelTried = 1;
    const uint8_t kind = GetCharKind();
    const QelGameZone* zone = g_pGameZone;
    if ((kind != kCharKindTalkNpc && kind != kCharKindMonster) || !zone || !zone->m_bCorpseFade) return;
    // A corpse that is already fading is not started again.
    if (m_bFading || m_bFadeToRemove) return;
    if (!ActionTimeAtEnd(m_pAnimController)) return;
    // The corpse fades out once its death animation has played.
    m_bFading = m_bFadeToRemove = 1;
    m_nAlphaStep = -5;
}

// Switches the death effect off and restores the frame step: kFixedFrameStep for a fixed-rate
// animation, otherwise the step saved in BeginStateDead or BeginStateKnockback.
void QelBaseCharacter::EndStateDead() {
    if (GetEffectMgr()) GetEffectMgr()->SetEffectEnable(kEffectDeath, false, false, false);
    if (m_pAnimController)
        m_pAnimController->SetMainFrameStep(m_nCurrentAnimId >= QelAnimController::kFixedRateKindFirst &&
                                                    m_nCurrentAnimId <= QelAnimController::kFixedRateKindLast
                                                ? QelAnimController::kFixedFrameStep
                                                : m_fSavedFrameStep);
}

void QelBaseCharacter::BeginStateStun() {
    // With animation 16 current the stun effect is not switched on; EndStateStun switches it off
    // either way.
    if (m_nCurrentAnimId == 16) return;
    if (GetEffectMgr()) GetEffectMgr()->SetEffectEnable(kEffectStun, true, false, false);
}

void QelBaseCharacter::EndStateStun() {
    if (GetEffectMgr()) GetEffectMgr()->SetEffectEnable(kEffectStun, false, false, false);
}

// Marks the character knocked, locks the state and plays the death effect. It saves the frame step
// as BeginStateDead does, then passes all remaining HP to DecreaseHP; at 0 HP or below, nothing is
// passed.
void QelBaseCharacter::BeginStateKnockback() {
    SetKnockedFlag(true);
    m_States[kStateKnockback].SetLeavable(false);
    if (GetEffectMgr()) GetEffectMgr()->SetEffectEnable(kEffectDeath, true, false, false);
    if (m_pAnimController) {
        m_fSavedFrameStep = m_pAnimController->GetFrameStep();
        m_pAnimController->SetMainFrameStep(DeathFrameStep(m_nCurrentAnimId));
    }
    if (m_nHP > 0) DecreaseHP(m_nHP);
}

// Each frame advances the flight. When UpdateKnockbackFlight returns true, the state becomes
// leavable, Dead is requested and the shake push and knock direction are zeroed.
void QelBaseCharacter::StateKnockback() {
    if (!UpdateKnockbackFlight()) return;
    m_States[kStateKnockback].SetLeavable(true);
    RequestState(&m_States[kStateDead], true, true, true);
    m_HitShakePush = {};
    m_KnockDir = {};
}
