/*
 * Base of every game character: binds a fixed table of state objects to its state handlers, fills
 * the sets of state ids those states refuse, and owns the record store, effect manager and status
 * list. The model node, or a placeholder node while background loading runs, carries the character
 * in the scene. Server position updates feed the state machine or move the placeholder onto the
 * terrain. The destructor tears the owned parts down in a fixed order: statuses, effects, scene
 * nodes, records. A live marker is set as the constructor's last step and cleared as the
 * destructor's first.
 */
#include "game/character/QelBaseCharacter.h"

#include <algorithm>
#include <cmath>

#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/scene/QelBoneNode.h"
#include "game/character/QelEffectMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"

namespace {

// One row of the base binding: the state id a state object reports, its three handlers, and the
// leave-default flag passed to Bind.
struct BaseState {
    uint16_t id;
    QelStateHandlers handlers;
    bool leaveDefault;
};

// The binding of the base's state objects, in their declared order: id, handlers and
// leave-default. A class that overrides a handler changes nothing here: the member-function
// pointers dispatch to the override.
#define QEL_HANDLERS(name)                                                                 \
    QelStateHandlers {                                                                     \
        &QelBaseCharacter::BeginState##name, &QelBaseCharacter::State##name,               \
            &QelBaseCharacter::EndState##name                                              \
    }
// Row i binds m_States[i] and answers BaseHandlers(i), so rows must stay in the StateObject order.
// Several objects share one id: two KeyMove, three Move and four TransAbleMotion.
const BaseState kBaseStates[QelBaseCharacter::kStateObjects] = {
    {kCharStateMoveNone, QEL_HANDLERS(MoveNone), true},
    {kCharStateStay, QEL_HANDLERS(Stay), true},
    {kCharStateMove, QEL_HANDLERS(Move), false},
    {kCharStateKeyMove, QEL_HANDLERS(KeyMove), false},
    {kCharStateKeyMove, QEL_HANDLERS(KeyMove2), false},
    {kCharStateMove, QEL_HANDLERS(Move2), false},
    {kCharStateMove, QEL_HANDLERS(Move3), false},
    {kCharStateFollowMove, QEL_HANDLERS(FollowMove), false},
    {kCharStateTransAbleMotion, QEL_HANDLERS(TransAble_Motion), false},
    {kCharStateTransAbleMotion, QEL_HANDLERS(TransAble_Motion2), false},
    {kCharStateTransAbleMotion, QEL_HANDLERS(TransAble_Motion3), false},
    {kCharStateTransAbleMotion, QEL_HANDLERS(TransAble_Motion4), false},
    {kCharStateActionNone, QEL_HANDLERS(ActionNone), false},
    {kCharStateMovableNormalAttack, QEL_HANDLERS(MovableNormalAttack), true},
    {kCharStateSkillCast, QEL_HANDLERS(SkillCast), true},
    {kCharStateMovableSkillCast, QEL_HANDLERS(MovableSkillCast), true},
    {kCharStateSkillShoot, QEL_HANDLERS(SkillShoot), true},
    {kCharStateMovableSkillShoot, QEL_HANDLERS(MovableSkillShoot), true},
    {kCharStatePhysicalSkill, QEL_HANDLERS(PhysicalSkill), true},
    {kCharStateMovablePhysicalSkill, QEL_HANDLERS(MovablePhysicalSkill), true},
    {kCharStateLongDistSkill, QEL_HANDLERS(LongDistSkill), true},
    {kCharStateMovableLongDistSkill, QEL_HANDLERS(MovableLongDistSkill), true},
    {kCharStateDead, QEL_HANDLERS(Dead), false},
    {kCharStateStun, QEL_HANDLERS(Stun), true},
    {kCharStateKnockback, QEL_HANDLERS(Knockback), true},
};
#undef QEL_HANDLERS

// What skill shots, physical and long-distance skills and stuns refuse: walking, following,
// extra motions and jumps.
constexpr uint16_t kBusyBlocked[] = {kCharStateMove,       kCharStateKeyMove,          kCharStateRearMove,
                                     kCharStateMoveStop,   kCharStateFollowMove,       kCharStateTransAbleMotion,
                                     kCharStateJump};

// Removes a node from its parent by name (deleting it), or, without a parent, deletes it
// with everything below it.
void DropNode(QelSceneNode*& node) {
    // A null node is left alone, so releasing twice does no harm.
    if (!node) return;
    // A parent deletes the child through its name, so the child goes when the parent finds it by
    // that name.
    if (QelNode* parent = node->GetParent())
        parent->DeleteChildNode(node->GetName());
    else
        delete node;
    node = nullptr;
}

}  // namespace

QelBaseCharacter::QelBaseCharacter()
    : m_pRecordStore(std::make_unique<RecordStore>()),
      m_pEffectMgr(std::make_unique<QelEffectMgr>(this)),
      m_pCharStatus(std::make_unique<QelCharStatus>(this)) {
    // The virtual base is made before this body runs, at its place in the whole object.
    m_Pin.rsc = static_cast<QelRsc*>(this);
    for (int32_t i = 0; i < kStateObjects; ++i) {
        const BaseState& s = kBaseStates[i];
        m_States[i].Bind(this, s.id, s.handlers, s.leaveDefault);
    }
    // The qualified call runs this class's sets; an override in a derived class is not called from
    // here.
    QelBaseCharacter::BuildStateTransitionSets();
    // Stay is the state a character starts in.
    SetDefaultStates(true, &m_States[kStateStay], GetNoState(), nullptr);
    m_nLiveMarker.store(kLiveMarker, std::memory_order_relaxed);
}

QelBaseCharacter::~QelBaseCharacter() {
    // The marker drops first, so anything that checks it sees a dying character during the steps
    // below.
    m_nLiveMarker.store(0, std::memory_order_relaxed);
    // The statuses stop their effects through the effect manager, so they go first.
    m_pCharStatus.reset();
    if (m_pEffectMgr) {
        m_pEffectMgr->RemoveAllEffects();
        m_pEffectMgr.reset();
    }
    // Only this class's release runs; a derived class's members are already gone at this point.
    QelBaseCharacter::ReleaseCharacter();
    if (m_pRecordStore) {
        m_pRecordStore->keyed.clear();
        m_pRecordStore->queue.clear();
        m_pRecordStore.reset();
    }
}

// These three read the same table the constructor binds from, so a derived class can get back the
// base handlers, leave-default flag or id of any object.
const QelStateHandlers& QelBaseCharacter::BaseHandlers(StateObject object) { return kBaseStates[object].handlers; }

bool QelBaseCharacter::BaseLeaveDefault(StateObject object) { return kBaseStates[object].leaveDefault; }

uint16_t QelBaseCharacter::BaseStateId(StateObject object) { return kBaseStates[object].id; }

void QelBaseCharacter::Release() { DropRef(); }

uint32_t QelBaseCharacter::SetActionSpeed(uint32_t thousandths) {
    // The product of the float constant in double precision, rounded once into the float.
    m_fActionSpeed = float(double(thousandths) * double(0.001f));
    return thousandths;
}

uint16_t QelBaseCharacter::GetBaseCharClass() const {
    const uint16_t value = GetCharClass();
    // Classes 5 and above map to the base class four lower: 5 gives 1 and 8 gives 4; 0 to 4 pass
    // through.
    return value >= 5 ? uint16_t(value - 4) : value;
}

QelNode* QelBaseCharacter::GetAttachNode(const MoString& boneName) const {
    const QelSkeletonInst* skeleton = m_pCharNode ? m_pCharNode->GetSkeleton() : nullptr;
    // An empty name or a missing bone falls back to the model node itself, which is null when no
    // model is loaded.
    if (QelNode* bone = skeleton && !boneName.empty() ? skeleton->FindNode(boneName) : nullptr) return bone;
    return m_pCharNode;
}

QelNode* QelBaseCharacter::GetEffectAttachNode(const QelFxUserController& effect) const {
    // The bone index is tried first; with no such bone the attach name decides.
    if (effect.m_bAttachByIndex) {
        const QelSkeletonInst* skeleton = m_pCharNode ? m_pCharNode->GetSkeleton() : nullptr;
        if (QelNode* bone = skeleton ? skeleton->GetBoneByIndex(uint16_t(effect.m_nAttachBone)) : nullptr) return bone;
    }
    return GetAttachNode(effect.m_strAttachNode);
}

void QelBaseCharacter::CreateNodeLock(QelSceneNode* node) {
    if (node && !node->HasLock()) node->CreateLock();
}

std::optional<QelAutoLock> QelBaseCharacter::HoldCharNode(const char* file, int line) const {
    QelThreadLock* lock = m_pCharNode ? m_pCharNode->GetLock() : nullptr;
    if (!lock) return std::nullopt;
    // The lock is held for as long as the returned optional lives; without a node or a lock
    // nothing is held.
    return std::optional<QelAutoLock>(std::in_place, *lock, file, line);
}

void QelBaseCharacter::BuildStateTransitionSets() {
    // The four busy states refuse the same seven ids.
    for (StateObject object : {kStateSkillShoot, kStatePhysicalSkill, kStateLongDistSkill, kStateStun})
        m_States[object].Blocked().insert(std::begin(kBusyBlocked), std::end(kBusyBlocked));

    // Dead passes only Stay, Knockback, JumpNone and the no-state.
    std::set<uint16_t>& dead = m_States[kStateDead].Blocked();
    for (uint16_t id : {kCharStateMoveNone, kCharStateMove, kCharStateKeyMove, kCharStateRearMove, kCharStateMoveStop,
                        kCharStateFollowMove, kCharStateJump})
        dead.insert(id);
    // The ranges rely on the numeric order of the state ids: every id in a closed range is
    // blocked, so a new id placed inside one is blocked too.
    for (uint16_t id = kCharStateActionNone; id <= kCharStateTransAbleMotion; ++id) dead.insert(id);

    // Knockback passes Stay, Dead, Knockback, JumpNone and the no-state.
    std::set<uint16_t>& knockback = m_States[kStateKnockback].Blocked();
    for (uint16_t id : {kCharStateMoveNone, kCharStateMove, kCharStateKeyMove, kCharStateRearMove, kCharStateMoveStop,
                        kCharStateFollowMove, kCharStateJump})
        knockback.insert(id);
    for (uint16_t id = kCharStateActionNone; id <= kCharStateMovableLongDistSkill; ++id) knockback.insert(id);
    // The two ranges skip the ids between MovableLongDistSkill and Stun, which is where the
    // passable states of the comment above must lie.
    for (uint16_t id = kCharStateStun; id <= kCharStateTransAbleMotion; ++id) knockback.insert(id);
}

void QelBaseCharacter::QueueRecord(const Record& record) {
    // After the destructor has reset the store, records are dropped without notice.
    if (m_pRecordStore) m_pRecordStore->queue.push_back(record);
}

void QelBaseCharacter::AddKeyedEntry(uint32_t key, const Record& record) {
    // A repeated key replaces the earlier record.
    if (m_pRecordStore) m_pRecordStore->keyed[key] = record;
}

void QelBaseCharacter::StampUpdateTick() { m_nLastUpdateTick = plat::GetTickCount(); }

void QelBaseCharacter::ReleaseCharacter() {
    m_bRotating = 0;
    m_bModelReady = 0;
    m_nCurrentAnimId = 0;
    DropNode(m_pCharNode);
    DropNode(m_pPlaceholderNode);
    ResetAttackResults();
    // The name pad and its node went with the model node.
    m_pNamePad = nullptr;
    m_pNamePadNode = nullptr;
    m_pAnimController = nullptr;
}

QelSceneNode* QelBaseCharacter::QueryActiveNode() { return IsBgLoadingState() ? m_pPlaceholderNode : m_pCharNode; }

void QelBaseCharacter::SetDeadFlags(bool removal, bool deathFade) {
    m_bRemovalFlag = removal ? 1 : 0;
    m_bDeathFadeFlag = deathFade ? 1 : 0;
}

void QelBaseCharacter::RequestStay(bool immediate) {
    // A dead character, or one marked for removal, ignores the request.
    if (IsDead() || m_bRemovalFlag) return;
    // An attack on the move finishes its swing before the character stands.
    if (IsCurrentState(&m_States[kStateMovableNormalAttack])) immediate = false;
    RequestState(&m_States[kStateStay], immediate, true, false);
}

void QelBaseCharacter::SetProto(uint32_t proto) {
    m_nProto = proto;
    if (const SfBDRow* row = GetBaseData(proto)) {
        const uint32_t actionTime = row->U32(SfCharRow::kActionTime);
        // An unknown proto is still stored, but the two action times keep their old values.
        m_nActionTime[0] = m_nActionTime[1] = actionTime;
    }
}

void QelBaseCharacter::UpdateDisplayName(const MoString& name) {
    m_strName = name;
    m_strDisplayName = ShownName(name);
}

QelBaseCharacter::Vector2 QelBaseCharacter::GetDirection2D() {
    if (!m_pCharNode) return {0.0f, 0.0f};
    // The lock on the model node is held while its rotation is read.
    const auto hold = HoldCharNode(__FILE__, __LINE__);
    const Quaternion rotation = m_pCharNode->GetWorldRotation();
    plat::d3dx::Matrix turn;
    plat::d3dx::MatrixRotationQuaternion(&turn, &rotation);
    // The model faces −Z; the world rotation turns that axis, and only its XZ part is kept and
    // normalised.
    const Vector3 forward{0.0f, 0.0f, -1.0f};
    Vector3 facing;
    plat::d3dx::Vec3TransformNormal(&facing, &forward, &turn);
    const float length = std::sqrt(facing.x * facing.x + facing.z * facing.z);
    // A facing straight up or down has no horizontal part and gives the zero vector.
    if (length <= 0.0f) return {0.0f, 0.0f};
    return {facing.x / length, facing.z / length};
}

void QelBaseCharacter::UpdateElapsed(float x, float y, float z, float yaw, uint32_t stopValue) {
    // A knocked-back or dead character keeps its last position and yaw.
    if (IsKnockbackState() || IsDead() || m_bDeadFlag) return;
    m_ServerPos = {x, y, z};
    m_nStopValue = stopValue;
    // Only a new yaw restarts the turn, so repeating the same value does not reset the rotation
    // timer.
    if (yaw != m_fLastRequestedYaw) {
        m_fTargetYaw = m_fLastRequestedYaw = yaw;
        m_nRotationStart = plat::TimeGetTime();
        m_bRotating = 1;
    }
    // Negative X or Z is logged but still stored.
    if (x < 0.0f || z < 0.0f)
        QelLogWriteError(u"QelBaseCharacter::UpdateElapsed", __LINE__,
                         u"=============QelBaseCharacter::UpdateElapsed() ErrSetPos");
    if (!IsBgLoadingState()) {
        UpdateStates();
        return;
    }
    if (!m_pPlaceholderNode) return;
    float height = 0.0f;
    uint8_t attribute = kNoAttribute;
    // A walkable layer puts the placeholder at the terrain height.
    if (GetNextMovingPosHeight(x, z, &height, &attribute, nullptr, true)) {
        m_ServerPos.y = height;
    } else if (const QelTerrainSceneMgr* terrain = Terrain();
               terrain && m_pCharNode && terrain->HasMaskFlag(attribute, kCarrierMaskFlag)) {
        const Vector2 facing = GetDirection2D();
        LiftOntoObjects({facing.x, 0.0f, facing.y}, m_ServerPos);
    }
    m_pPlaceholderNode->SetPosition(m_ServerPos);
}

QelTerrainSceneMgr* QelBaseCharacter::Terrain() {
    const QelGame* game = QelGame::Instance();
    const QelWorld* world = game ? game->GetWorld() : nullptr;
    return world ? world->GetTerrainSceneMgr() : nullptr;
}

bool QelBaseCharacter::GetNextMovingPosHeight(float x, float z, float* height, uint8_t* attribute, float surface[4],
                                              bool flag) {
    // The surface values are set to 1 before any check, so a failed lookup still leaves them
    // filled.
    if (surface)
        for (int i = 0; i < 4; ++i) surface[i] = 1.0f;
    const QelGame* game = QelGame::Instance();
    if (!game || !game->GetWorld()) {
        QelLogWriteError(u"QelBaseCharacter::GetNextMovingPosHeight", __LINE__, u"rpWorld IsNULL!!");
        return false;
    }
    const QelTerrainSceneMgr* terrain = Terrain();
    if (!terrain) {
        QelLogWriteError(u"QelBaseCharacter::GetNextMovingPosHeight", __LINE__, u"pTerrain IsNULL");
        return false;
    }
    // Also records which terrain layer was hit in m_nTerrainLayer.
    return terrain->GetWalkLayer(x, z, height, &m_nTerrainLayer, attribute, surface, flag);
}

int32_t QelBaseCharacter::LiftOntoObjects(const Vector3& direction, Vector3& position) {
    // 1 means nothing was changed, 2 that the position was raised onto an object, and 3 passes on
    // pick result 1.
    if (IsBgLoadingState() || !m_pCharNode) return 1;
    QelTerrainSceneMgr* terrain = Terrain();
    if (!terrain) return 1;
    // From 15 above the model's centre towards a point a little ahead of the position.
    const QelAABB& box = m_pCharNode->GetBoundingBox();
    Vector3 from = box.IsEmpty() ? m_pCharNode->GetPosition() : box.GetCenter();
    from.y += 15.0f;
    Vector3 ahead{direction.x, direction.y, direction.z};
    if (const float length = std::sqrt(ahead.x * ahead.x + ahead.y * ahead.y + ahead.z * ahead.z); length > 0.0f)
        ahead = {ahead.x / length, ahead.y / length, ahead.z / length};
    // Only the horizontal part of the direction moves the target: from (0,15,0) towards position
    // (0,0,0) with direction (1,0,0), the ray aims at (0.6,−15,0).
    Vector3 ray{position.x + 0.6f * ahead.x - from.x, position.y - from.y, position.z + 0.6f * ahead.z - from.z};
    const float reach = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
    if (!(reach > 0.0f)) return 1;
    ray = {ray.x / reach, ray.y / reach, ray.z / reach};
    Vector3 hit{0.0f, 0.0f, 0.0f};
    Vector3 normal{0.0f, 1.0f, 0.0f};
    switch (terrain->PickObject(from, ray, &hit, &normal, 0)) {
    case 1: return 3;
    case 2:
        // The hit can only raise the position, never lower it.
        position.y = std::max(position.y, hit.y);
        return 2;
    default: return 1;
    }
}

MoString QelBaseCharacter::ShownName(const MoString& name) {
    // Everything up to and including the first "GM_" is dropped: "GM_Tester" shows as "Tester".
    const size_t at = name.find(u"GM_");
    return at == MoString::npos ? name : name.substr(at + 3);
}

void QelBaseCharacter::ShowTalkBalloon(const MoString& text, bool side) {
    // Nothing is shown without a balloon or with empty text; the balloon stays for five seconds
    // from now.
    if (!m_pTalkBalloon || text.empty()) return;
    const std::array<int16_t, 2> offset = QelGameOption::TalkBalloonOffsets();
    constexpr uint32_t kDisplayMs = 5000;
    m_pTalkBalloon->Init(text, 0xFFFFFFFF, plat::TimeGetTime(), offset[0], offset[1], kDisplayMs, 0, side);
}
