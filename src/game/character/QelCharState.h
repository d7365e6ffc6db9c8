#pragma once
// The states of a character. Every character runs up to three states at once, one in each
// layer: movement (category 1000), action (2000) and jump (3000). A state object is embedded
// in its character and bound to three of the character's virtual operations (begin, update,
// end), called through member-function pointers so that a derived class's override is the
// one that runs. The controller that switches them is QelCharStateCtrl.
#include <cstdint>
#include <set>

#include "common/string/MoString.h"

class QelBaseCharacter;
class QelCharStateCtrl;

// The state ids, with their layer in the hundreds.
enum QelCharStateId : uint16_t {
    kCharStateInvalid = 0,
    kCharStateMoveNone = 101,
    kCharStateStay = 102,
    kCharStateMove = 103,
    kCharStateKeyMove = 104,
    kCharStateRearMove = 105,
    kCharStateMoveStop = 106,
    kCharStateMoveSkillUseStip = 107,
    kCharStateFollowMove = 108,
    kCharStateActionNone = 201,
    kCharStateMovableNormalAttack = 202,
    kCharStateSkillCast = 203,
    kCharStateMovableSkillCast = 204,
    kCharStateSkillShoot = 205,
    kCharStateMovableSkillShoot = 206,
    kCharStatePhysicalSkill = 207,
    kCharStateMovablePhysicalSkill = 208,
    kCharStateLongDistSkill = 209,
    kCharStateMovableLongDistSkill = 210,
    kCharStateDead = 211,
    kCharStateStun = 212,
    kCharStateLoot = 213,
    kCharStateMotion = 214,
    kCharStateTransAbleMotion = 215,
    kCharStateKnockback = 216,
    kCharStateJumpNone = 217,
    kCharStateJump = 218,
};

// The layer of an id: 1000, 2000, 3000, or 0 for an id without one (0, 107 and unknown ids).
uint16_t GetStateCategory(uint16_t id);
// The id's name ("Invalid", "MoveNone" ... "Jump"), "UnknownState" for an unknown id.
MoString GetCharStateName(uint16_t id);

// A handler of a state: a virtual operation of the character without arguments.
using QelStateHandler = void (QelBaseCharacter::*)();

// The three handlers a state object is bound to. A derived class's own handlers convert to
// this type with static_cast (QelBaseCharacter is a plain base of every character class).
struct QelStateHandlers {
    QelStateHandler begin = nullptr;
    QelStateHandler update = nullptr;
    QelStateHandler end = nullptr;
};

// Aligned to a cache line: what every frame's update reads (owner, handlers, flags, id)
// then lies in the one line a state costs a frame.
class alignas(64) QelCharState {
public:
    QelCharState() = default;
    QelCharState(const QelCharState&) = delete;
    QelCharState& operator=(const QelCharState&) = delete;

    // The begin handler on the owner; nothing without an owner or a handler. (The
    // controller's own no-state has neither: the controller runs its operations for it.)
    void Begin();
    // The update and end handlers; nothing without an owner or a handler.
    void Update();
    void End();

    // Owner, id (and with it the name), handlers, and both flags set to the leave-default.
    // The controller that runs the state takes the new owner and handlers.
    void Bind(QelBaseCharacter* owner, uint16_t id, const QelStateHandlers& handlers, bool leaveDefault);
    // The id alone, with its name.
    void SetId(uint16_t id);

    uint16_t GetId() const { return m_nId; }
    const MoString& GetName() const { return m_strName; }
    QelBaseCharacter* GetOwner() const { return m_pOwner; }
    const QelStateHandlers& GetHandlers() const { return m_Handlers; }
    bool IsLeavable() const { return m_bLeavable != 0; }
    void SetLeavable(bool on) { m_bLeavable = on ? 1 : 0; }
    bool GetLeaveDefault() const { return m_bLeaveDefault != 0; }
    void ResetLeavable() { m_bLeavable = m_bLeaveDefault; }
    bool IsReEnter() const { return m_bReEnter != 0; }
    void SetReEnter(bool on) { m_bReEnter = on ? 1 : 0; }
    // The ids that may not be requested with check while this state is current.
    std::set<uint16_t>& Blocked() { return m_Blocked; }
    const std::set<uint16_t>& Blocked() const { return m_Blocked; }
    bool Blocks(uint16_t id) const { return m_Blocked.count(id) != 0; }

private:
    friend class QelCharStateCtrl;

    // What every frame's update reads, at the front: owner, handlers, flags and id.
    QelBaseCharacter* m_pOwner = nullptr;
    QelStateHandlers m_Handlers;
    uint8_t m_bLeaveDefault = 1;
    uint8_t m_bLeavable = 1;
    uint8_t m_bReEnter = 0;
    uint16_t m_nId = kCharStateInvalid;
    MoString m_strName = u"Invalid";
    std::set<uint16_t> m_Blocked;
    // The controller that last made the state current; it keeps a copy of the owner and
    // the update handler.
    QelCharStateCtrl* m_pRunner = nullptr;
};
