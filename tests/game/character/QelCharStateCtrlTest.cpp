// The state controller on the character base: the id table, requests and their refusals,
// both update modes with their side rules, the blocked sets, a derived class's handlers and
// states, and a seeded random run that checks the invariants.
#include <gtest/gtest.h>

#include <random>

#include "game/character/CharacterTestSupport.h"
#include "platform/text/Unicode.h"

namespace {

using chartest::TestCharacter;
using chartest::TestPlayer;
using B = QelBaseCharacter;
using L = QelCharStateCtrl;

// Checks the two free lookups from a numeric id to a name and to a category. Ids outside the
// table, such as 109, 200 and 999, fall back to "UnknownState" with category 0. Ids 0 and 107 have
// names but still report category 0. Ids 217 and 218 sit in the 200s yet report 3000, so the
// category cannot be read off the id's hundreds digit.
TEST(QelCharState, IdsHaveTheirNamesAndLayers) {
    struct Case {
        uint16_t id;
        const char16_t* name;
        uint16_t category;
    };
    const Case cases[] = {
        {0, u"Invalid", 0},
        {101, u"MoveNone", 1000},
        {102, u"Stay", 1000},
        {103, u"Move", 1000},
        {104, u"KeyMove", 1000},
        {105, u"RearMove", 1000},
        {106, u"MoveStop", 1000},
        {107, u"MoveSkillUseStip", 0},
        {108, u"FollowMove", 1000},
        {201, u"ActionNone", 2000},
        {202, u"MovableNormalAttack", 2000},
        {203, u"SkillCast", 2000},
        {204, u"MovableSkillCast", 2000},
        {205, u"SkillShoot", 2000},
        {206, u"MovableSkillShoot", 2000},
        {207, u"PhysicalSkill", 2000},
        {208, u"MovablePhysicalSkill", 2000},
        {209, u"LongDistSkill", 2000},
        {210, u"MovableLongDistSkill", 2000},
        {211, u"Dead", 2000},
        {212, u"Stun", 2000},
        {213, u"Loot", 2000},
        {214, u"Motion", 2000},
        {215, u"TransAble_Motion", 2000},
        {216, u"Knockback", 2000},
        {217, u"JumpNone", 3000},
        {218, u"Jump", 3000},
        {109, u"UnknownState", 0},
        {200, u"UnknownState", 0},
        {999, u"UnknownState", 0},
    };
    // The id is streamed into each expectation so that a failing row names the case it came from.
    for (const Case& c : cases) {
        EXPECT_EQ(GetCharStateName(c.id), c.name) << c.id;
        EXPECT_EQ(GetStateCategory(c.id), c.category) << c.id;
    }
}

// A fresh TestCharacter starts in single-request mode. Movement holds Stay, and both the action
// and jump layers hold the shared no-state. Movement's default is the Stay object itself, not a
// copy.
TEST(QelCharStateCtrl, AFreshCharacterStandsWithNoActionAndNoJumpLayer) {
    TestCharacter npc;
    EXPECT_TRUE(npc.IsSingleRequestMode());
    EXPECT_TRUE(npc.IsStanding());
    EXPECT_EQ(npc.GetCurrentState(L::kLayerAction), npc.GetNoState());
    EXPECT_EQ(npc.GetCurrentState(L::kLayerJump), npc.GetNoState());
    EXPECT_EQ(npc.GetDefaultState(L::kLayerMove), &npc.GetState(B::kStateStay));
    // The objects in their declared order, each with its id, name and leave-default.
    const uint16_t ids[] = {101, 102, 103, 104, 104, 103, 103, 108, 215, 215, 215, 215, 201,
                            202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 216};
    // Indexed in step with ids, so both arrays need at least B::kStateObjects entries. The repeats
    // in ids (104 twice, 103 three times, 215 four times) mean several objects share one id and
    // are told apart only by position.
    const bool leave[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1};
    for (int i = 0; i < B::kStateObjects; ++i) {
        const QelCharState& s = npc.GetState(B::StateObject(i));
        EXPECT_EQ(s.GetId(), ids[i]) << i;
        EXPECT_EQ(s.GetName(), GetCharStateName(ids[i])) << i;
        EXPECT_EQ(s.GetLeaveDefault(), leave[i]) << i;
        // Right after construction each object's leavable flag equals its leave-default; later
        // code may change the flag, but it starts from this value.
        EXPECT_EQ(s.IsLeavable(), leave[i]) << i;
        EXPECT_EQ(s.GetOwner(), &npc) << i;
    }
    // calls collects the name of every handler run, so an empty list shows that building the
    // character begins and ends nothing.
    EXPECT_TRUE(npc.calls.empty()) << "no handler runs while the character is made";
}

// The second RequestState argument is the immediate flag and the last is the re-enter flag. With
// the last one false, requesting the already current Stay only lets its update run. With it true,
// Stay is ended and begun again before its update. In both cases the movement slot is empty
// afterwards.
TEST(QelCharStateCtrl, ReEnterDecidesWhetherTheCurrentStateStartsOver) {
    for (bool perLayer : {false, true}) {
        TestCharacter c;
        // SetDefaultStates with false and three null pointers is what these tests use to switch a
        // character into per-layer mode.
        if (perLayer) c.SetDefaultStates(false, nullptr, nullptr, nullptr);
        QelCharState& stay = c.GetState(B::kStateStay);
        EXPECT_TRUE(c.RequestState(&stay, false, true, false));
        c.UpdateStates();
        EXPECT_EQ(c.calls, (std::vector<std::string>{"Stay"})) << perLayer;
        c.calls.clear();
        EXPECT_TRUE(c.RequestState(&stay, false, true, true));
        c.UpdateStates();
        EXPECT_EQ(c.calls, (std::vector<std::string>{"End Stay", "Begin Stay", "Stay"})) << perLayer;
        EXPECT_EQ(c.GetPendingState(L::kLayerMove), nullptr);
    }
}

// Dead blocks Move (103), so a checked request for it is refused and stores nothing. The same
// request with the second argument true bypasses the check and waits in the slot.
TEST(QelCharStateCtrl, DeadRefusesACheckedMoveButTakesAnImmediateOne) {
    for (bool perLayer : {false, true}) {
        TestCharacter c;
        // Per-layer mode here names ActionNone as the action layer's default, so leaving Dead has
        // somewhere to return.
        if (perLayer) c.SetDefaultStates(false, nullptr, &c.GetState(B::kStateActionNone), nullptr);
        c.RequestState(&c.GetState(B::kStateDead), true, false, false);
        c.UpdateStates();
        ASSERT_TRUE(c.IsDead()) << perLayer;
        QelCharState& move = c.GetState(B::kStateMove);
        // Single-request mode keeps its one pending request in the movement slot.
        const L::Layer slot = L::kLayerMove;
        // A refused request returns false and leaves the slot as it was.
        EXPECT_FALSE(c.RequestState(&move, false, true, false)) << perLayer;
        EXPECT_EQ(c.GetPendingState(slot), nullptr) << perLayer;
        EXPECT_TRUE(c.RequestState(&move, true, true, false)) << perLayer;
        EXPECT_EQ(c.GetPendingState(slot), &move) << perLayer;
        // Stay, Knockback and the no-state pass; a skill does not.
        EXPECT_TRUE(c.RequestState(&c.GetState(B::kStateStay), false, true, false));
        EXPECT_TRUE(c.RequestState(&c.GetState(B::kStateKnockback), false, true, false));
        // SkillCast's id 203 falls inside Dead's blocked range 201..215, built in the blocked-sets
        // test. Stay (102) and Knockback (216) lie outside it.
        EXPECT_FALSE(c.RequestState(&c.GetState(B::kStateSkillCast), false, true, false));
    }
}

// In per-layer mode a state whose id has category 0, here 107, is accepted by RequestState but
// lands in no layer's slot. The next update therefore only runs the current Stay.
TEST(QelCharStateCtrl, PerLayerDropsARequestWithoutLayer) {
    TestCharacter c;
    c.SetDefaultStates(false, nullptr, nullptr, nullptr);
    // orphan is bound to no character; only its id is set, which is all the request routing looks
    // at.
    QelCharState orphan;
    orphan.SetId(kCharStateMoveSkillUseStip);
    EXPECT_TRUE(c.RequestState(&orphan, false, true, false));
    for (int layer = 0; layer < L::kLayers; ++layer) EXPECT_EQ(c.GetPendingState(L::Layer(layer)), nullptr);
    c.UpdateStates();
    EXPECT_EQ(c.calls, (std::vector<std::string>{"Stay"}));
}

// Both requests are queued before one update, but that update carries out only the movement
// change. Then each layer's update handler runs in movement, action, jump order.
TEST(QelCharStateCtrl, PerLayerCarriesOutOneChangePerCallMovementFirst) {
    TestPlayer p;
    p.RequestState(&p.GetState(B::kStateMovableNormalAttack), false, true, false);
    p.RequestState(&p.GetState(B::kStateMove), false, true, false);
    p.UpdateStates();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"End Stay", "Begin Move", "Move", "ActionNone", "JumpNone"}));
    p.calls.clear();
    // ActionNone waits for its own update to make it leavable.
    p.leaveOnUpdate = {"ActionNone"};
    p.UpdateStates();
    p.calls.clear();
    p.UpdateStates();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"End ActionNone", "Begin MovableNormalAttack", "Move",
                                                 "MovableNormalAttack", "JumpNone"}));
    EXPECT_TRUE(p.IsMoving()) << "a movable attack keeps the walk";
}

// One side-rule row: the walking state set up first, the action requested next, and whether the
// walk is expected to end and give way to Stay.
struct SideRuleCase {
    const char* name;
    B::StateObject walk;
    B::StateObject action;
    bool walkEnds;
};

// Once the action begins, a non-movable one ends the walk, and Stay begins and updates in the same
// call. For "cast while walking" the trace is End ActionNone, Begin SkillCast, End Move, Begin
// Stay, Stay, SkillCast, JumpNone. A movable action only lets the walk's update run.
TEST(QelCharStateCtrl, ANonMovableActionPutsTheWalkBackOnStay) {
    const SideRuleCase cases[] = {
        {"cast while walking", B::kStateMove, B::kStateSkillCast, true},
        {"movable cast while walking", B::kStateMove, B::kStateMovableSkillCast, false},
        {"stun while following", B::kStateFollowMove, B::kStateStun, true},
        {"movable shot while walking", B::kStateMove, B::kStateMovableSkillShoot, false},
    };
    // A fresh player per case keeps one case's states and leavable flags out of the next.
    for (const SideRuleCase& c : cases) {
        TestPlayer p;
        // The walk's update call also runs ActionNone's update, which makes it leavable, so the
        // action request can go through on the following update.
        p.leaveOnUpdate = {"ActionNone"};
        p.RequestState(&p.GetState(c.walk), false, true, false);
        p.UpdateStates();
        p.RequestState(&p.GetState(c.action), false, true, false);
        p.calls.clear();
        p.UpdateStates();
        const std::string walk = TestCharacter::ObjectName(c.walk);
        const std::string action = TestCharacter::ObjectName(c.action);
        std::vector<std::string> expected = {"End ActionNone", "Begin " + action};
        if (c.walkEnds) {
            expected.insert(expected.end(), {"End " + walk, "Begin Stay", "Stay"});
        } else {
            expected.push_back(walk);
        }
        expected.insert(expected.end(), {action, "JumpNone"});
        EXPECT_EQ(p.calls, expected) << c.name;
    }
}

// The rule also works the other way. A walk request while SkillCast or the player's Motion is
// current ends that action and begins ActionNone within the same update, before the layers' update
// handlers run.
TEST(QelCharStateCtrl, WalkingEndsACastAndASocialMotion) {
    for (const char* what : {"SkillCast", "Motion"}) {
        TestPlayer p;
        p.leaveOnUpdate = {"ActionNone"};
        p.UpdateStates();
        // Motion is a player-only state kept in playerStates, not one of the base objects, so it
        // is picked separately.
        QelCharState* action = std::string(what) == "Motion" ? &p.playerStates[TestPlayer::kMotion]
                                                            : &p.GetState(B::kStateSkillCast);
        p.RequestState(action, false, true, false);
        p.UpdateStates();
        p.RequestState(&p.GetState(B::kStateMove), false, true, false);
        p.calls.clear();
        p.UpdateStates();
        const std::string name = what;
        EXPECT_EQ(p.calls, (std::vector<std::string>{"End Stay", "Begin Move", "End " + name, "Begin ActionNone",
                                                     "Move", "ActionNone", "JumpNone"}))
            << what;
    }
}

// In single-request mode Move's leave-default is false, so the cast stays pending in the movement
// slot and only Move updates. The no-state appears in calls under its name "Invalid".
TEST(QelCharStateCtrl, SingleRequestActionWaitsForALeavableWalk) {
    TestCharacter npc;
    QelCharState& move = npc.GetState(B::kStateMove);
    npc.RequestState(&move, false, true, false);
    npc.UpdateStates();
    ASSERT_TRUE(npc.IsMoving());
    npc.RequestState(&npc.GetState(B::kStateSkillCast), false, true, false);
    npc.calls.clear();
    npc.UpdateStates();
    // The walk is not leavable yet: the attack waits and both layers update.
    EXPECT_EQ(npc.calls, (std::vector<std::string>{"Move"}));
    EXPECT_EQ(npc.GetPendingState(L::kLayerMove), &npc.GetState(B::kStateSkillCast));
    // Setting the flag directly stands in for the walk's own update making it leavable.
    move.SetLeavable(true);
    npc.calls.clear();
    npc.UpdateStates();
    // The cast takes the action layer and the movement layer drops to the no-state, so only one of
    // the two layers holds a real state.
    EXPECT_EQ(npc.calls,
              (std::vector<std::string>{"End Invalid", "Begin SkillCast", "End Move", "Begin Invalid", "SkillCast"}));
    EXPECT_EQ(npc.GetCurrentState(L::kLayerMove), npc.GetNoState());
    EXPECT_EQ(npc.GetCurrentState(L::kLayerAction), &npc.GetState(B::kStateSkillCast));
    // Back to walking: the movement replaces the no-state and the cast gives way.
    npc.RequestState(&move, false, false, false);
    npc.calls.clear();
    npc.UpdateStates();
    EXPECT_EQ(npc.calls, (std::vector<std::string>{"End Invalid", "Begin Move", "End SkillCast", "Begin Invalid",
                                                   "Move"}));
    EXPECT_EQ(npc.GetCurrentState(L::kLayerAction), npc.GetNoState());
}

// A pending KeyMove that can never pass, because Move never becomes leavable, survives five
// updates. A later FollowMove overwrites it in the slot instead of queuing behind it, while Move
// stays current.
TEST(QelCharStateCtrl, APendingRequestThatNeverGetsThroughIsReplaced) {
    for (bool perLayer : {false, true}) {
        TestCharacter c;
        if (perLayer) c.SetDefaultStates(false, nullptr, nullptr, nullptr);
        QelCharState& move = c.GetState(B::kStateMove);
        c.RequestState(&move, false, true, false);
        c.UpdateStates();
        c.RequestState(&c.GetState(B::kStateKeyMove), false, true, false);
        for (int i = 0; i < 5; ++i) c.UpdateStates();
        EXPECT_EQ(c.GetPendingState(L::kLayerMove), &c.GetState(B::kStateKeyMove)) << perLayer;
        c.RequestState(&c.GetState(B::kStateFollowMove), false, true, false);
        EXPECT_EQ(c.GetPendingState(L::kLayerMove), &c.GetState(B::kStateFollowMove)) << perLayer;
        EXPECT_TRUE(c.IsMoving()) << perLayer;
        // An immediate request marks the walk leavable, and goes through.
        c.RequestState(&c.GetState(B::kStateStay), true, true, false);
        c.UpdateStates();
        // The immediate Stay went through in a single update even though Move was never made
        // leavable by its own handler.
        EXPECT_TRUE(c.IsStanding()) << perLayer;
    }
}

// Dead and Knockback block the same movement ids plus most of 201..215. Knockback's list is built
// from 201..210 and 212..215, leaving out 211 (Dead), so Dead can still replace a Knockback, while
// Dead blocks itself. Move, SkillCast and MovableNormalAttack block nothing.
TEST(QelCharStateCtrl, TheBlockedSetsOfTheBaseAndOfThePlayer) {
    const std::vector<uint16_t> busy = {103, 104, 105, 106, 108, 215, 218};
    std::vector<uint16_t> dead = {101, 103, 104, 105, 106, 108, 218};
    for (uint16_t id = 201; id <= 215; ++id) dead.push_back(id);
    std::vector<uint16_t> knockback = {101, 103, 104, 105, 106, 108, 218};
    for (uint16_t id = 201; id <= 210; ++id) knockback.push_back(id);
    for (uint16_t id = 212; id <= 215; ++id) knockback.push_back(id);
    struct Case {
        B::StateObject object;
        std::vector<uint16_t> blocked;
    };
    const Case cases[] = {
        {B::kStateSkillShoot, busy},   {B::kStatePhysicalSkill, busy}, {B::kStateLongDistSkill, busy},
        {B::kStateStun, busy},         {B::kStateDead, dead},          {B::kStateKnockback, knockback},
        {B::kStateMove, {}},           {B::kStateSkillCast, {}},       {B::kStateMovableNormalAttack, {}},
    };
    TestPlayer p;
    for (const Case& c : cases) {
        // Blocked returns a std::set, so the vectors are converted to sets and the order they were
        // built in does not matter.
        const std::set<uint16_t>& blocked = p.GetState(c.object).Blocked();
        EXPECT_EQ(blocked, std::set<uint16_t>(c.blocked.begin(), c.blocked.end())) << int(c.object);
    }
    EXPECT_EQ(p.playerStates[TestPlayer::kMotion].Blocked(), (std::set<uint16_t>{218}));
    EXPECT_EQ(p.playerStates[TestPlayer::kJump3].Blocked(), (std::set<uint16_t>{103, 104, 105, 106, 108}));
    EXPECT_TRUE(p.playerStates[TestPlayer::kJump].Blocked().empty());

    // A current jump that blocks walking refuses a checked walk in every layer's request.
    p.RequestState(&p.playerStates[TestPlayer::kJump3], false, true, false);
    p.UpdateStates();
    ASSERT_TRUE(p.IsCurrentState(&p.playerStates[TestPlayer::kJump3]));
    EXPECT_FALSE(p.RequestState(&p.GetState(B::kStateMove), false, true, false));
    EXPECT_TRUE(p.RequestState(&p.GetState(B::kStateStay), false, true, false));
}

// A class that overrides a handler of the base: its override is the one that runs.
class Overriding : public TestCharacter {
public:
    // The override records its own label and does not call the base, so "Begin Move" never
    // appears.
    void BeginStateMove() override { calls.push_back("own Begin Move"); }
};

// The control reaches Begin through the virtual override, which runs between ending Stay and
// Move's update.
TEST(QelCharStateCtrl, ADerivedClassOverrideRuns) {
    Overriding c;
    c.RequestState(&c.GetState(B::kStateMove), false, true, false);
    c.UpdateStates();
    EXPECT_EQ(c.calls, (std::vector<std::string>{"End Stay", "own Begin Move", "Move"}));
}

TEST(QelCharStateCtrl, ACurrentStateBoundAgainRunsItsNewHandler) {
    TestCharacter c;
    TestCharacter other;
    // One update first, so Stay is current and past its first update before it is rebound.
    c.UpdateStates();
    c.calls.clear();
    // Stay, current, takes Move's handlers; then it is bound to another character.
    QelCharState& stay = c.GetState(B::kStateStay);
    // Bind replaces the owner, id and handlers of the live, current object, and the next update
    // calls whatever it holds now.
    stay.Bind(&c, kCharStateStay, c.GetState(B::kStateMove).GetHandlers(), true);
    c.UpdateStates();
    EXPECT_EQ(c.calls, (std::vector<std::string>{"Move"}));
    // GetHandlers reads Stay's handlers, which are Move's since the previous Bind. The update
    // therefore runs "Move" on other, and c records nothing.
    stay.Bind(&other, kCharStateStay, c.GetState(B::kStateStay).GetHandlers(), true);
    c.calls.clear();
    c.UpdateStates();
    EXPECT_TRUE(c.calls.empty());
    EXPECT_EQ(other.calls, (std::vector<std::string>{"Move"}));
}

// For the player the jump layer changes first. The movement side rule, run with the jump's id,
// then ends Loot and puts ActionNone back, while Stay keeps its place.
TEST(QelCharStateCtrl, ThePlayerJumpsBesideItsWalk) {
    TestPlayer p;
    p.leaveOnUpdate = {"ActionNone"};
    p.UpdateStates();
    p.RequestState(&p.playerStates[TestPlayer::kLoot], false, true, false);
    p.UpdateStates();
    ASSERT_TRUE(p.IsCurrentState(&p.playerStates[TestPlayer::kLoot]));
    p.RequestState(&p.playerStates[TestPlayer::kJump], false, true, false);
    p.calls.clear();
    p.UpdateStates();
    // The jump ends the looting (the movement side rule runs with the jump's id).
    EXPECT_EQ(p.calls, (std::vector<std::string>{"End JumpNone", "Begin Jump", "End Loot", "Begin ActionNone",
                                                 "Stay", "ActionNone", "Jump"}));
}

// In single-request mode an unbound Jump is accepted into the movement slot. The update then
// discards it without calling any handler, and later requests still go through.
TEST(QelCharStateCtrl, ASingleRequestJumpIsDroppedAndTheHandlersKeepRunning) {
    TestCharacter npc;
    QelCharState jump;
    jump.SetId(kCharStateJump);
    EXPECT_TRUE(npc.RequestState(&jump, false, true, false));
    EXPECT_EQ(npc.GetPendingState(L::kLayerMove), &jump);
    npc.UpdateStates();
    EXPECT_EQ(npc.GetPendingState(L::kLayerMove), nullptr);
    EXPECT_EQ(npc.calls, (std::vector<std::string>{"Stay"}));
    npc.RequestState(&npc.GetState(B::kStateMove), false, true, false);
    npc.UpdateStates();
    EXPECT_TRUE(npc.IsMoving());
}

// Random requests and updates in both modes: no layer is ever empty, single-request mode
// keeps one of movement and action on the no-state, every begin of a layer is followed by
// its end before the layer's next begin, and the leavable flags reset as they should.
class Checked : public TestPlayer {
public:
    // TestPlayer runs per layer by default; passing true with Stay and two no-states switches it
    // to single-request mode.
    explicit Checked(bool perLayer) {
        if (!perLayer) SetDefaultStates(true, &GetState(kStateStay), GetNoState(), GetNoState());
    }
    // The real state open in each layer: its begin seen, its end not yet.
    std::map<int, const QelCharState*> open;
    std::vector<std::string> faults;
    bool pendingAtStart = false;

    // Rebuilds each layer's begin/end pairing from the call names. A begin while another state is
    // open, or an end of a state that is not open, is recorded in faults. Names Find does not
    // know, such as "Invalid", are ignored.
    void Track(bool begin, const std::string& name) {
        const QelCharState* s = Find(name);
        if (!s) return;
        const int layer = LayerOf(s->GetId());
        if (begin) {
            if (open[layer]) faults.push_back("begin " + name + " over " + plat::Utf16ToUtf8Lossy(open[layer]->GetName()));
            open[layer] = s;
        } else {
            if (open[layer] != s) faults.push_back("end " + name + " not open");
            open[layer] = nullptr;
        }
    }
    // Searches the base objects by name, then the seven player names. The first match wins, so
    // objects sharing an id are still told apart by name.
    const QelCharState* Find(const std::string& name) {
        for (int i = 0; i < kStateObjects; ++i)
            if (ObjectName(StateObject(i)) == name) return &GetState(StateObject(i));
        // kPlayer and index are parallel: the i-th name must match the i-th playerStates index.
        static const char* const kPlayer[] = {"Loot", "Jump", "Jump2", "JumpNone", "Jump3", "MoveStop", "Motion"};
        const int index[] = {kLoot, kJump, kJump2, kJumpNone, kJump3, kMoveStop, kMotion};
        for (int i = 0; i < 7; ++i)
            if (name == kPlayer[i]) return &playerStates[index[i]];
        return nullptr;
    }
};

// Fixed seeds make every run draw the same sequence, so a failing step number can be replayed.
TEST(QelCharStateCtrl, RandomRequestsKeepTheInvariants) {
    for (bool perLayer : {false, true}) {
        std::mt19937 rng(perLayer ? 101 : 202);
        Checked c(perLayer);
        // The states current after construction are marked open by hand, since their Begin never
        // ran as a call.
        c.open[QelCharStateCtrl::kLayerMove] = &c.GetState(B::kStateStay);
        if (perLayer) {
            c.open[QelCharStateCtrl::kLayerAction] = &c.GetState(B::kStateActionNone);
            c.open[QelCharStateCtrl::kLayerJump] = &c.playerStates[TestPlayer::kJumpNone];
        }
        std::vector<QelCharState*> states;
        for (int i = 0; i < B::kStateObjects; ++i) states.push_back(&c.GetState(B::StateObject(i)));
        // In single-request mode the player's jumps are the requests the update drops.
        for (QelCharState& s : c.playerStates) states.push_back(&s);
        // On average two steps in three make a request.
        for (int step = 0; step < 6000; ++step) {
            if (rng() % 3 != 0) {
                QelCharState* s = states[rng() % states.size()];
                const uint32_t bits = rng();
                // Three bits of one draw set the immediate, third and re-enter arguments
                // independently.
                c.RequestState(s, bits & 1, bits & 2, bits & 4);
            }
            // Every state gets a fresh one-in-four chance each step to become leavable on its
            // update.
            c.leaveOnUpdate.clear();
            for (QelCharState* s : states)
                if (rng() % 4 == 0) c.leaveOnUpdate.insert(plat::Utf16ToUtf8Lossy(s->GetName()));
            // Current and pending states are captured before the update so that afterwards the
            // test can tell which states a carried-out request replaced.
            const QelCharState* replacedCandidate[3] = {c.GetCurrentState(L::kLayerMove),
                                                         c.GetCurrentState(L::kLayerAction),
                                                         c.GetCurrentState(L::kLayerJump)};
            const bool hadPending[3] = {c.GetPendingState(L::kLayerMove) != nullptr,
                                        c.GetPendingState(L::kLayerAction) != nullptr,
                                        c.GetPendingState(L::kLayerJump) != nullptr};
            c.calls.clear();
            c.UpdateStates();
            // The prefixes are matched at position 0; substr(6) and substr(4) strip "Begin " and
            // "End ".
            for (const std::string& call : c.calls) {
                if (call.rfind("Begin ", 0) == 0) c.Track(true, call.substr(6));
                if (call.rfind("End ", 0) == 0) c.Track(false, call.substr(4));
            }
            for (int layer = 0; layer < L::kLayers; ++layer) {
                const QelCharState* current = c.GetCurrentState(L::Layer(layer));
                ASSERT_NE(current, nullptr);
                // The no-state counts as nothing open, since Track never opens it.
                const QelCharState* expected = current == c.GetNoState() ? nullptr : current;
                ASSERT_EQ(c.open[layer], expected) << "layer " << layer << " step " << step;
                // Per layer, a state a request took out starts again from its leave-default.
                const QelCharState* old = replacedCandidate[layer];
                // The check applies only when a layer had a pending request, its current state
                // changed from a real state that is now current nowhere, and its slot is empty.
                // That state's leavable flag must then be back at its default.
                if (perLayer && hadPending[layer] && old != current && old != c.GetNoState() &&
                    !c.IsCurrentState(old) && c.GetPendingState(L::Layer(layer)) == nullptr) {
                    ASSERT_EQ(old->IsLeavable(), old->GetLeaveDefault()) << "step " << step;
                }
            }
            // In single-request mode at most one of movement and action holds a real state. Jump
            // stays on the no-state because the update drops jump requests.
            if (!perLayer) {
                ASSERT_TRUE(c.GetCurrentState(L::kLayerMove) == c.GetNoState() ||
                            c.GetCurrentState(L::kLayerAction) == c.GetNoState())
                    << "step " << step;
                ASSERT_EQ(c.GetCurrentState(L::kLayerJump), c.GetNoState());
            }
            // gtest builds the streamed message only when the assertion fails, so front() is never
            // read on an empty vector.
            ASSERT_TRUE(c.faults.empty()) << c.faults.front() << " step " << step;
        }
    }
}

}  // namespace
