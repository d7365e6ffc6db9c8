/*
 * Gives state ids their names and layers, and runs a state's handlers on its owner. Names come
 * from a constant table searched in order, and the layer comes from id ranges. Begin, Update and
 * End each call one bound member-function pointer on the owner, and do nothing when either the
 * owner or the pointer is null. Bind sets the owner, id, handlers and both leave flags before
 * telling the state's runner.
 */
#include "game/character/QelCharState.h"

#include "game/character/QelBaseCharacter.h"

namespace {

struct StateName {
    uint16_t id;
    const char16_t* name;
};

constexpr StateName kNames[] = {
    {kCharStateInvalid, u"Invalid"},
    {kCharStateMoveNone, u"MoveNone"},
    {kCharStateStay, u"Stay"},
    {kCharStateMove, u"Move"},
    {kCharStateKeyMove, u"KeyMove"},
    {kCharStateRearMove, u"RearMove"},
    {kCharStateMoveStop, u"MoveStop"},
    {kCharStateMoveSkillUseStip, u"MoveSkillUseStip"},
    {kCharStateFollowMove, u"FollowMove"},
    {kCharStateActionNone, u"ActionNone"},
    {kCharStateMovableNormalAttack, u"MovableNormalAttack"},
    {kCharStateSkillCast, u"SkillCast"},
    {kCharStateMovableSkillCast, u"MovableSkillCast"},
    {kCharStateSkillShoot, u"SkillShoot"},
    {kCharStateMovableSkillShoot, u"MovableSkillShoot"},
    {kCharStatePhysicalSkill, u"PhysicalSkill"},
    {kCharStateMovablePhysicalSkill, u"MovablePhysicalSkill"},
    {kCharStateLongDistSkill, u"LongDistSkill"},
    {kCharStateMovableLongDistSkill, u"MovableLongDistSkill"},
    {kCharStateDead, u"Dead"},
    {kCharStateStun, u"Stun"},
    {kCharStateLoot, u"Loot"},
    {kCharStateMotion, u"Motion"},
    {kCharStateTransAbleMotion, u"TransAble_Motion"},
    {kCharStateKnockback, u"Knockback"},
    {kCharStateJumpNone, u"JumpNone"},
    {kCharStateJump, u"Jump"},
};

}  // namespace

// Examples: 108 gives 1000, 107 gives 0, 216 gives 2000, 217 gives 3000, and 0 gives 0.
uint16_t GetStateCategory(uint16_t id) {
    // 107 is named but belongs to no layer.
    if ((id >= kCharStateMoveNone && id <= kCharStateMoveStop) || id == kCharStateFollowMove) return 1000;
    if (id >= kCharStateActionNone && id <= kCharStateKnockback) return 2000;
    if (id == kCharStateJumpNone || id == kCharStateJump) return 3000;
    return 0;
}

// Linear search over the table; an id not in it, such as 219, gives "UnknownState".
MoString GetCharStateName(uint16_t id) {
    for (const StateName& n : kNames)
        if (n.id == id) return n.name;
    return u"UnknownState";
}

void QelCharState::Begin() {
    if (m_pOwner && m_Handlers.begin) (m_pOwner->*m_Handlers.begin)();
}

void QelCharState::Update() {
    if (m_pOwner && m_Handlers.update) (m_pOwner->*m_Handlers.update)();
}

void QelCharState::End() {
    if (m_pOwner && m_Handlers.end) (m_pOwner->*m_Handlers.end)();
}

void QelCharState::Bind(QelBaseCharacter* owner, uint16_t id, const QelStateHandlers& handlers, bool leaveDefault) {
    m_pOwner = owner;
    SetId(id);
    m_Handlers = handlers;
    // Both leave flags start equal, so ResetLeavable returns to this value.
    m_bLeaveDefault = m_bLeavable = leaveDefault ? 1 : 0;
    // The runner is told last, so it copies the new owner and handlers, not the old ones.
    if (m_pRunner) m_pRunner->OnStateBound(this);
}

void QelCharState::SetId(uint16_t id) {
    m_nId = id;
    // The name is recomputed from the id each time, so the name follows the id.
    m_strName = GetCharStateName(id);
}
