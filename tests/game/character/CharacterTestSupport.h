/*
 * Provides test characters built on the real character base. TestCharacter overrides every base
 * state's begin, update and end handler through the QEL_BASE_CHARACTER_STATES list, so each call
 * appends a line to calls, and its update handler can set its own state leavable. TestPlayer binds
 * seven more state objects to handlers of its own class and adds blocked ids after the base sets
 * are built. TestMyCharacter stubs the local player's operations and keeps its away requests.
 */
#pragma once
// Characters of the tests on the real character base: every handler records its call, an
// update handler can make its state leavable, and a player-like class adds the player's
// seven state objects with their blocked sets as the player class will.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/character/QelBaseCharacter.h"
#include "game/character/QelMyCharacter.h"

namespace chartest {

class TestCharacter : public QelBaseCharacter {
public:
    explicit TestCharacter(uint32_t key = 0) { m_NetKey = key; }
    // Sound setup is left empty so the tests need no sound data.
    void InitSoundData() override {}
    uint8_t GetCharKind() override { return kind; }

// For each name in the list, BeginStateX, StateX and EndStateX record "Begin X", "X" and "End X".
#define CHARTEST_RECORD(name)                                   \
    void BeginState##name() override { Begin(#name); }         \
    void State##name() override { Tick(#name); }               \
    void EndState##name() override { End(#name); }
    QEL_BASE_CHARACTER_STATES(CHARTEST_RECORD)
#undef CHARTEST_RECORD

    // "Begin X", "X", "End X" in call order.
    std::vector<std::string> calls;
    // The update handler of these states makes its state leavable.
    std::set<std::string> leaveOnUpdate;
    // Returned by GetCharKind; TestPlayer changes it to kCharKindPlayer as the last step of its
    // constructor.
    uint8_t kind = kCharKindOther;

protected:
    // The no-state begin and end are recorded under the name "Invalid".
    void BeginNoState() override { calls.push_back("Begin Invalid"); }
    void EndNoState() override { calls.push_back("End Invalid"); }
    void Begin(const std::string& name) { calls.push_back("Begin " + name); }
    void End(const std::string& name) { calls.push_back("End " + name); }
    // Records the update first. If the name is in leaveOnUpdate, it scans all kStateObjects names
    // for the object of that name and marks it leavable; a name without an object is only
    // recorded.
    void Tick(const std::string& name) {
        calls.push_back(name);
        if (!leaveOnUpdate.count(name)) return;
        for (int32_t i = 0; i < kStateObjects; ++i)
            if (ObjectName(StateObject(i)) == name) GetState(StateObject(i)).SetLeavable(true);
    }

public:
    // The table is built from the same state list as the overrides, in the list's order, and
    // indexed by the object, which must be below kStateObjects.
    static std::string ObjectName(StateObject object) {
        static const char* const kNames[kStateObjects] = {
#define CHARTEST_NAME(name) #name,
            QEL_BASE_CHARACTER_STATES(CHARTEST_NAME)
#undef CHARTEST_NAME
        };
        return kNames[object];
    }
};

// The player's seven state objects, bound with the base's mechanism to handlers of its own
// class, its blocked sets and per-layer mode with Stay, ActionNone and JumpNone.
class TestPlayer : public TestCharacter {
public:
    // kPlayerStates is the count and sizes playerStates. Bound ids need not be distinct: Jump,
    // Jump2 and Jump3 all carry kCharStateJump.
    enum PlayerState { kLoot, kMotion, kJump, kJump2, kJumpNone, kJump3, kMoveStop, kPlayerStates };

    explicit TestPlayer(uint32_t key = 0) : TestCharacter(key) {
        struct Row {
            uint16_t id;
            QelStateHandlers handlers;
        };
        // There is one row per enumerator, in the enum's order, so rows[i] is bound to
        // playerStates[i].
        const Row rows[kPlayerStates] = {
            {kCharStateLoot, Handlers(&TestPlayer::BeginStateLoot, &TestPlayer::StateLoot, &TestPlayer::EndStateLoot)},
            {kCharStateMotion,
             Handlers(&TestPlayer::BeginStateMotion, &TestPlayer::StateMotion, &TestPlayer::EndStateMotion)},
            {kCharStateJump, Handlers(&TestPlayer::BeginStateJump, &TestPlayer::StateJump, &TestPlayer::EndStateJump)},
            {kCharStateJump,
             Handlers(&TestPlayer::BeginStateJump2, &TestPlayer::StateJump2, &TestPlayer::EndStateJump2)},
            {kCharStateJumpNone,
             Handlers(&TestPlayer::BeginStateJumpNone, &TestPlayer::StateJumpNone, &TestPlayer::EndStateJumpNone)},
            {kCharStateJump,
             Handlers(&TestPlayer::BeginStateJump3, &TestPlayer::StateJump3, &TestPlayer::EndStateJump3)},
            {kCharStateMoveStop,
             Handlers(&TestPlayer::BeginStateMoveStop, &TestPlayer::StateMoveStop, &TestPlayer::EndStateMoveStop)},
        };
        // Each object is bound to this player with its id and handlers, passing true as the last
        // Bind argument.
        for (int i = 0; i < kPlayerStates; ++i) playerStates[i].Bind(this, rows[i].id, rows[i].handlers, true);
        // The blocked sets are built only after every object is bound, because the override writes
        // into playerStates.
        TestPlayer::BuildStateTransitionSets();
        // The first argument is false, and the third default is the player's own JumpNone object
        // rather than a base one.
        SetDefaultStates(false, &GetState(kStateStay), &GetState(kStateActionNone), &playerStates[kJumpNone]);
        kind = kCharKindPlayer;
    }
    // The base sets come first. Then Motion refuses Jump, and Jump3 refuses each of the five
    // movement ids listed.
    void BuildStateTransitionSets() override {
        QelBaseCharacter::BuildStateTransitionSets();
        playerStates[kMotion].Blocked().insert(kCharStateJump);
        for (uint16_t id : {kCharStateMove, kCharStateKeyMove, kCharStateRearMove, kCharStateMoveStop,
                            kCharStateFollowMove})
            playerStates[kJump3].Blocked().insert(id);
    }

    virtual void BeginStateLoot() { Begin("Loot"); }
    virtual void StateLoot() { Tick("Loot"); }
    virtual void EndStateLoot() { End("Loot"); }
    virtual void BeginStateMotion() { Begin("Motion"); }
    virtual void StateMotion() { Tick("Motion"); }
    virtual void EndStateMotion() { End("Motion"); }
    virtual void BeginStateJump() { Begin("Jump"); }
    virtual void StateJump() { Tick("Jump"); }
    virtual void EndStateJump() { End("Jump"); }
    virtual void BeginStateJump2() { Begin("Jump2"); }
    virtual void StateJump2() { Tick("Jump2"); }
    virtual void EndStateJump2() { End("Jump2"); }
    virtual void BeginStateJumpNone() { Begin("JumpNone"); }
    virtual void StateJumpNone() { Tick("JumpNone"); }
    virtual void EndStateJumpNone() { End("JumpNone"); }
    virtual void BeginStateJump3() { Begin("Jump3"); }
    virtual void StateJump3() { Tick("Jump3"); }
    virtual void EndStateJump3() { End("Jump3"); }
    virtual void BeginStateMoveStop() { Begin("MoveStop"); }
    virtual void StateMoveStop() { Tick("MoveStop"); }
    virtual void EndStateMoveStop() { End("MoveStop"); }

    // Indexed by PlayerState and bound in the constructor.
    QelCharState playerStates[kPlayerStates];

private:
    // Casts the three member pointers of this class to the base handler type with static_cast, so
    // the base can call them on this object.
    static QelStateHandlers Handlers(void (TestPlayer::*begin)(), void (TestPlayer::*update)(),
                                     void (TestPlayer::*end)()) {
        return {static_cast<QelStateHandler>(begin), static_cast<QelStateHandler>(update),
                static_cast<QelStateHandler>(end)};
    }
};

// A local player of the tests: the character base with the local player's operations.
class TestMyCharacter : public QelMyCharacter {
public:
    explicit TestMyCharacter(uint32_t key = 0) { m_NetKey = key; }
    void InitSoundData() override {}
    // Always the player kind. The operations the tests do not use are empty or answer 0 or false.
    uint8_t GetCharKind() override { return kCharKindPlayer; }
    void ApplyBaseData(const QelCharBaseData&) override {}
    void UpdateSpeedRatio(uint8_t) override {}
    void AddPenalty(const QelPacketView&) override {}
    void AddPenaltyWithTarget(const QelPacketView&) override {}
    void PrepareZoneMove() override {}
    // The away requests, in order.
    void RequestAFK(bool on, const MoString& message) override { afkRequests.emplace_back(on, message); }
    bool HasSkillAura(uint32_t) override { return false; }
    void TurnToDirection(float, float, int32_t) override {}
    void StopForCast(int32_t) override {}
    void SetPendingSkill(uint32_t, uint32_t) override {}
    uint32_t GetRightWeaponProto() override { return 0; }
    bool HasShieldInLeftHand() override { return false; }

    // One pair of on-flag and message per RequestAFK call, oldest first.
    std::vector<std::pair<bool, MoString>> afkRequests;
};

}  // namespace chartest
