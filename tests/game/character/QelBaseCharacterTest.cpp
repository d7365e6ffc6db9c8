// The character base: its plain fields and operations, the operations the network client's
// playback drives (stay, speed, facing, movement), its resource part and its deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "demobuild/ZoneRows.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/CharacterTestSupport.h"
#include "platform/time/Clock.h"

namespace {

using chartest::TestCharacter;
using B = QelBaseCharacter;

// Each of the six flags starts false and follows its setter both ways. Calling through member
// pointers lets one loop cover every pair.
TEST(QelBaseCharacter, LoadingAndVisibilityPairsAndTheRecordStore) {
    TestCharacter c;
    struct Pair {
        const char* name;
        void (B::*set)(bool);
        bool (B::*get)();
    };
    const Pair pairs[] = {
        {"bg loading", &B::SetBgLoadingState, &B::IsBgLoadingState},
        {"loaded", &B::SetLoadedState, &B::IsLoadedState},
        {"additional", &B::SetAdditionalLoadingState, &B::IsAdditionalLoadingState},
        {"remove ready", &B::SetRemoveReady, &B::IsRemoveReady},
        {"visible ready", &B::SetVisibleReady, &B::IsVisibleReady},
        {"load ready", &B::SetLoadReady, &B::IsLoadReady},
    };
    for (const Pair& p : pairs) {
        EXPECT_FALSE((c.*p.get)()) << p.name;
        (c.*p.set)(true);
        EXPECT_TRUE((c.*p.get)()) << p.name;
        (c.*p.set)(false);
        EXPECT_FALSE((c.*p.get)()) << p.name;
    }
    EXPECT_FALSE(c.IsModelReady());
    EXPECT_FALSE(c.IsPartsReady());
    EXPECT_TRUE(c.CanBeTargeted());
    // The test clock fixes the ticks at 4321, and StampUpdateTick stores that value.
    plat::TestClock clock(4321);
    c.StampUpdateTick();
    EXPECT_EQ(c.GetLastUpdateTick(), 4321u);

    // Queued records keep their order. Keyed entries under one key keep only the last one added,
    // here the one of tens.
    c.QueueRecord({1, 2, 3, 4});
    c.QueueRecord({5, 6, 7, 8});
    c.AddKeyedEntry(9, {9, 9, 9, 9});
    c.AddKeyedEntry(9, {10, 10, 10, 10});
    ASSERT_NE(c.GetRecordStore(), nullptr);
    EXPECT_EQ(c.GetRecordStore()->queue.size(), 2u);
    EXPECT_EQ(c.GetRecordStore()->queue.back(), (B::Record{5, 6, 7, 8}));
    EXPECT_EQ(c.GetRecordStore()->keyed.at(9), (B::Record{10, 10, 10, 10}));
}

TEST(QelBaseCharacter, NamesClassesAndTimes) {
    struct NameCase {
        const char16_t* name;
        const char16_t* shown;
    };
    // A "GM_" at the start or after the first character is cut, and only once, so "GM_GM_Ari"
    // shows "GM_Ari". The stored name is never cut.
    const NameCase names[] = {
        {u"GM_Ari", u"Ari"}, {u"xGM_Ari", u"Ari"}, {u"Ari", u"Ari"}, {u"GM_", u""}, {u"GM_GM_Ari", u"GM_Ari"},
    };
    TestCharacter c;
    for (const NameCase& n : names) {
        c.UpdateDisplayName(n.name);
        EXPECT_EQ(c.m_strName, n.name);
        EXPECT_EQ(c.m_strDisplayName, n.shown);
    }
    // GetCharClass answers the base class until m_nChangedClass is set, then answers that.
    c.SetBaseClass(3);
    EXPECT_EQ(c.GetCharClass(), 3);
    c.m_nChangedClass = 7;
    EXPECT_EQ(c.GetCharClass(), 7);
    // Milliseconds become seconds: 1500 gives 1.5, both for the action time and for the move
    // speed.
    c.SetActionTime(1500);
    EXPECT_FLOAT_EQ(c.m_fActionTime, 1.5f);
    c.SetMoveSpeedFactor(1500);
    EXPECT_FLOAT_EQ(c.GetMoveSpeed(), 1.5f);
    c.SetTypeByte(0xF0);
    EXPECT_EQ(c.m_nTypeValue, 0xF0u);
    c.SetLevel(42);
    EXPECT_EQ(c.m_nLevel, 42);
    EXPECT_EQ(c.GetCharKind(), B::kCharKindOther);
    EXPECT_EQ(c.m_nNameColorIndex, 1);
    EXPECT_EQ(c.GetLiveMarker(), B::kLiveMarker);
}

TEST(QelBaseCharacter, SetProtoCopiesTheRowsActionTime) {
    demobuild::ZoneGameData data;
    data.characters.push_back({0x0501, 7, u"Hero", 1250});
    // Loads a game-data image holding one character row, 0x0501 and 7, with action time 1250. The
    // proto 0x05010007 finds it, and both action times take 1250.
    std::unique_ptr<SfBaseCtrl> store(SfBaseCtrl::LoadImage(WriteGbdImage(demobuild::MakeZoneGameData(data)), {}));
    ASSERT_NE(store, nullptr);
    TestCharacter c;
    c.SetProto(0x05010007);
    EXPECT_EQ(c.m_nProto, 0x05010007u);
    EXPECT_EQ(c.m_nActionTime[0], 1250u);
    EXPECT_EQ(c.m_nActionTime[1], 1250u);
    // A proto without a row keeps the times.
    c.SetProto(0x05010099);
    EXPECT_EQ(c.m_nProto, 0x05010099u);
    EXPECT_EQ(c.m_nActionTime[0], 1250u);
}

TEST(QelBaseCharacter, RequestStayUnlessDeadOrRemoved) {
    using L = QelCharStateCtrl;
    {
        TestCharacter c;
        // The character is walking. After the update it is in Move, so an immediate Stay request
        // marks the walk leavable.
        c.RequestState(&c.GetState(B::kStateMove), false, true, false);
        c.UpdateStates();
        c.RequestStay(true);
        EXPECT_EQ(c.GetPendingState(L::kLayerMove), &c.GetState(B::kStateStay));
        EXPECT_TRUE(c.GetState(B::kStateMove).IsLeavable()) << "immediate marks the walk leavable";
    }
    {
        TestCharacter c;
        // With the removal flag set, RequestStay queues nothing; the dead case below behaves the
        // same.
        c.m_bRemovalFlag = 1;
        c.RequestStay(true);
        EXPECT_EQ(c.GetPendingState(L::kLayerMove), nullptr);
    }
    {
        TestCharacter c;
        c.RequestState(&c.GetState(B::kStateDead), true, false, false);
        c.UpdateStates();
        ASSERT_TRUE(c.IsDead());
        c.RequestStay(true);
        EXPECT_EQ(c.GetPendingState(L::kLayerMove), nullptr);
    }
    {
        // A movable attack finishes its swing: the request waits as if not immediate.
        chartest::TestPlayer p;
        p.leaveOnUpdate = {"ActionNone"};
        p.RequestState(&p.GetState(B::kStateMove), false, true, false);
        p.UpdateStates();
        p.RequestState(&p.GetState(B::kStateMovableNormalAttack), false, true, false);
        p.UpdateStates();
        ASSERT_TRUE(p.IsCurrentState(&p.GetState(B::kStateMovableNormalAttack)));
        // Even an immediate Stay request leaves Move not leavable while the movable normal attack
        // runs, yet Stay is still pending.
        p.RequestStay(true);
        EXPECT_EQ(p.GetPendingState(L::kLayerMove), &p.GetState(B::kStateStay));
        EXPECT_FALSE(p.GetState(B::kStateMove).IsLeavable());
    }
}

TEST(QelBaseCharacter, TheFacingComesFromTheModelNode) {
    TestCharacter c;
    // Without a model node the facing is (0, 0); a fresh node faces (0, -1).
    const B::Vector2 none = c.GetDirection2D();
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    auto* node = new QelSceneNode(u"model", nullptr);
    c.SetCharNode(node);
    const B::Vector2 ahead = c.GetDirection2D();
    EXPECT_NEAR(ahead.x, 0.0f, 1e-6f);
    EXPECT_NEAR(ahead.y, -1.0f, 1e-6f);
    // A quarter turn about the up axis.
    const B::Vector3 up{0.0f, 1.0f, 0.0f};
    node->SetRotationAxisAngle(up, 1.5707964f);
    const B::Vector2 turned = c.GetDirection2D();
    EXPECT_NEAR(std::fabs(turned.x), 1.0f, 1e-5f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
    // SetRotationDir takes the x and y of a direction, and GetDirection2D gives them back.
    node->SetRotationDir(0.6f, 0.8f);
    const B::Vector2 toward = c.GetDirection2D();
    EXPECT_NEAR(toward.x, 0.6f, 1e-5f);
    EXPECT_NEAR(toward.y, 0.8f, 1e-5f);
}

TEST(QelBaseCharacter, UpdateElapsedTakesTheMovePosition) {
    LogCapture log;
    plat::TestClock clock(1000);
    TestCharacter c;
    // Not loading, so the call takes the server position and target yaw, starts the turn at the
    // current tick and sets the rotating flag.
    c.UpdateElapsed(10.0f, 2.0f, 20.0f, 0.5f, 0);
    EXPECT_EQ(c.m_ServerPos.x, 10.0f);
    EXPECT_EQ(c.m_ServerPos.z, 20.0f);
    EXPECT_EQ(c.m_fTargetYaw, 0.5f);
    EXPECT_EQ(c.m_nRotationStart, 1000u);
    EXPECT_EQ(c.m_bRotating, 1);
    EXPECT_EQ(c.calls, (std::vector<std::string>{"Stay"})) << "not loading: the states update at once";
    // The same yaw again does not restart the turn.
    clock.SetTicks(2000);
    c.m_bRotating = 0;
    c.UpdateElapsed(11.0f, 2.0f, 21.0f, 0.5f, 1);
    EXPECT_EQ(c.m_nRotationStart, 1000u);
    EXPECT_EQ(c.m_bRotating, 0);
    EXPECT_EQ(c.m_nStopValue, 1u);
    EXPECT_FALSE(log.Has("ErrSetPos"));
    // A position with negative x writes the ErrSetPos line.
    c.UpdateElapsed(-1.0f, 0.0f, 5.0f, 0.5f, 0);
    EXPECT_TRUE(log.Has("=============QelBaseCharacter::UpdateElapsed() ErrSetPos"));

    // Knocked back, dead, or with the dead flag: nothing is taken.
    for (int which = 0; which < 3; ++which) {
        TestCharacter d;
        if (which == 0) d.RequestState(&d.GetState(B::kStateKnockback), true, false, false);
        if (which == 1) d.RequestState(&d.GetState(B::kStateDead), true, false, false);
        d.UpdateStates();
        if (which == 2) d.m_bDeadFlag = 1;
        // Knockback, Dead or the dead flag each keep the position and the yaw at zero.
        d.UpdateElapsed(5.0f, 5.0f, 5.0f, 1.0f, 1);
        EXPECT_EQ(d.m_ServerPos.x, 0.0f) << which;
        EXPECT_EQ(d.m_fTargetYaw, 0.0f) << which;
    }
}

TEST(QelBaseCharacter, WhileLoadingThePlaceholderFollows) {
    LogCapture log;
    TestCharacter c;
    auto* placeholder = new QelSceneNode(u"placeholder", nullptr);
    c.SetPlaceholderNode(placeholder);
    c.SetBgLoadingState(true);
    // While background loading, the active node is the placeholder, and it takes the whole
    // position, y included.
    EXPECT_EQ(c.QueryActiveNode(), placeholder);
    c.UpdateElapsed(30.0f, 4.0f, 40.0f, 0.0f, 0);
    EXPECT_TRUE(c.calls.empty()) << "no state update while loading";
    EXPECT_EQ(placeholder->GetPosition().x, 30.0f);
    EXPECT_EQ(placeholder->GetPosition().y, 4.0f);
    EXPECT_EQ(placeholder->GetPosition().z, 40.0f);
    // Without a world no height is found, and it says so.
    EXPECT_TRUE(log.Has("rpWorld IsNULL!!"));
    B::Vector3 p{1.0f, 2.0f, 3.0f};
    // While loading, LiftOntoObjects answers 1 and leaves y at 2.
    EXPECT_EQ(c.LiftOntoObjects({1.0f, 0.0f, 0.0f}, p), 1) << "loading: nothing is lifted";
    EXPECT_EQ(p.y, 2.0f);
}

TEST(QelBaseCharacter, TheResourcePartCountsAndNeverDeletes) {
    auto c = std::make_unique<TestCharacter>(5);
    // Load succeeds for any name. Two handles count 2, and both released count 0.
    EXPECT_TRUE(c->Load(u"anything"));
    {
        QelRscHandle<QelRsc> a(c.get());
        QelRscHandle<QelRsc> b = a;
        EXPECT_EQ(c->GetRefCount(), 2);
    }
    EXPECT_EQ(c->GetRefCount(), 0);
    // Deleted by its owner through the one root, nodes included.
    c->SetCharNode(new QelSceneNode(u"model", nullptr));
    // The character and its model node are deleted through a QelBaseCharacter pointer.
    std::unique_ptr<QelBaseCharacter> root = std::move(c);
    root.reset();
}

}  // namespace
